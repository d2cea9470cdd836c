#pragma once
// A scrolling view of one picture at a zoom (100 = one image pixel per screen pixel), centred
// when smaller than the view, with fitting to the view's width or height and a rubber-band
// selection in image pixels.
#include <QAbstractScrollArea>
#include <QImage>
#include <QRect>

class ImageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* Parent = nullptr);

  void Clear();
  void SetImage(const QImage& Image);
  // Loads an encoded picture (BMP, PNG, JPEG, ...); false and an empty view when it cannot be read.
  bool LoadFromData(const QByteArray& Bytes, const char* Format = nullptr);
  const QImage& CurrentImage() const { return image_; }
  bool IsEmpty() const { return image_.isNull(); }

  double Zoom() const { return zoom_; }
  void SetZoom(double Percent);
  // Zoom so that the image's width (height; the whole image) fills the view.
  void FitWidth();
  void FitHeight();
  void FitImage();

  // Shown scroll bars appear when the image is larger than the view; hidden ones never do.
  void SetScrollBarsShown(bool Shown);
  bool ScrollBarsShown() const { return scrollBarsShown_; }
  void ScrollToTopLeft();

  // Rubber-band selection (left button drag) in image pixels; empty when none.
  void SetSelectionEnabled(bool Enabled) { selectionEnabled_ = Enabled; }
  QRect SelectionRect() const { return selection_; }
  void SetSelectionRect(const QRect& Rect);
  void ClearSelection();

  // Where image pixel (0, 0) is drawn in the viewport, and the drawn size.
  QRect ImageRectInViewport() const;

 signals:
  void ImageChanged();
  void SelectionChanged();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

 private:
  QSize ScaledSize() const;
  void UpdateScrollBars();
  QPoint ViewportToImage(const QPoint& P) const;

  QImage image_;
  double zoom_ = 100;
  bool scrollBarsShown_ = true;
  bool selectionEnabled_ = true;
  bool selecting_ = false;
  QPoint anchor_;
  QRect selection_;
};
