#pragma once
// A scrolling view of one picture at a zoom (100 = one image pixel per screen pixel), centred
// when smaller than the view, with fitting to the view's width or height and a rubber-band
// selection in image pixels.
//
// The picture is held whole, or (when it is too large to hold) drawn in parts: the view asks its
// part source for the part in view, with a margin around it, whenever it paints a place the part
// it holds does not cover, and keeps only that part. The source answers later (PartArrived): the
// view shows what it holds meanwhile and repaints when the part comes.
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

  // Asks for the part Rect of the picture (within it); the answer comes through PartArrived. A
  // newer ask replaces the older one.
  using TPartSource = std::function<void(const QRect& Rect)>;
  // Shows a picture of Size pixels drawn in parts by Source; First, when not null, is the part
  // at First.rect() (the top left) drawn already. The selection is cleared.
  void SetPartSource(const QSize& Size, TPartSource Source, const QImage& First = QImage());
  // The answer to the last ask for Rect: Image (of Rect's size), or a null image when the part
  // could not be drawn. An answer to an older ask is ignored.
  void PartArrived(const QRect& Rect, const QImage& Image);
  // Replaces the picture drawn in parts by the whole picture, of the same size, keeping the zoom,
  // the scroll position and the selection.
  void CompleteImage(const QImage& Image);
  // The part asked for and not come yet; empty when none.
  QRect AskedPartRect() const { return askedRect_; }
  bool DrawsParts() const { return static_cast<bool>(partSource_); }
  // The size of the picture shown (whole or in parts); empty when none.
  QSize ImageSize() const { return partSource_ ? partSize_ : image_.size(); }
  // The part of a picture drawn in parts that the view holds now (where, and its pixels).
  QRect HeldPartRect() const { return partRect_; }
  const QImage& HeldPart() const { return part_; }

  double Zoom() const { return zoom_; }
  void SetZoom(double Percent);
  // Zoom so that the image's width (height; the whole image) fills the view.
  void FitWidth();
  void FitHeight();
  void FitImage();
  // The room a picture whose side to fit is Across long and whose other side is Along long (any
  // unit) has along that side: the view's width (Width) or height without scroll bars, less the
  // scroll bar that the picture, fitted so, would need across the other side.
  int RoomToFit(bool Width, double Across, double Along) const;
  // Zoom so that the image's width (height) fills that room.
  void FitSide(bool Width);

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
  QRect partRect_;  // where the held part lies in the picture
  QImage part_;
  QRect askedRect_;   // the part asked for, not come yet
  QRect failedRect_;  // a part that could not be drawn: not asked for again while it covers the view
  double zoom_ = 100;
  bool scrollBarsShown_ = true;
  bool selectionEnabled_ = true;
  bool selecting_ = false;
  QPoint anchor_;
  QRect selection_;
};
