#pragma once
// A scrolling view of one picture at a zoom (100 = one image pixel per screen pixel), centred
// when smaller than the view, with fitting to the view's width or height and a rubber-band
// selection in image pixels.
//
// The picture is held whole, or (when it is too large to hold) drawn in parts: the view asks its
// part source for the part in view, with a margin around it, whenever it paints a place the part
// it holds does not cover, and keeps only that part.
#include <QAbstractScrollArea>
#include <QImage>
#include <QRect>

#include <functional>

class ImageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* Parent = nullptr);

  void Clear();
  void SetImage(const QImage& Image);
  // The picture held whole; a null image when none is, or when it is drawn in parts.
  const QImage& CurrentImage() const { return image_; }
  bool IsEmpty() const { return image_.isNull() && !partSource_; }

  // Gives the part Rect of the picture (within it) as an image of Rect's size; a null image
  // when it cannot be drawn.
  using TPartSource = std::function<QImage(const QRect& Rect)>;
  // Shows a picture of Size pixels drawn in parts by Source; First, when not null, is the part
  // at First.rect() (the top left) drawn already. The selection is cleared.
  void SetPartSource(const QSize& Size, TPartSource Source, const QImage& First = QImage());
  bool DrawsParts() const { return static_cast<bool>(partSource_); }
  // The size of the picture shown (whole or in parts); empty when none.
  QSize ImageSize() const { return partSource_ ? partSize_ : image_.size(); }
  // The part of a picture drawn in parts that the view holds now (where, and its pixels).
  QRect HeldPartRect() const { return partRect_; }
  const QImage& HeldPart() const { return part_; }
  // Of a picture drawn in parts: a part that could not be drawn is asked for again.
  void RetryPart();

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
  // Of a picture drawn in parts: makes the held part cover the picture's pixels in view.
  void CoverPartInView();

  QImage image_;
  TPartSource partSource_;
  QSize partSize_;
  QRect partRect_;  // where the held part lies in the picture (kept when it could not be drawn)
  QImage part_;
  double zoom_ = 100;
  bool scrollBarsShown_ = true;
  bool selectionEnabled_ = true;
  bool selecting_ = false;
  QPoint anchor_;
  QRect selection_;
};
