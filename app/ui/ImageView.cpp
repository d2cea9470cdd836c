/*
 * Draws one picture in a scroll area, either held whole in image_ or, when a part source is set,
 * as the single part held in part_ at partRect_. The zoom, the scroll ranges and the image's place
 * in the viewport all follow from ScaledSize. Painting a picture drawn in parts calls
 * CoverPartInView, which asks the source for a new part when the held one does not cover the view.
 * PartArrived or CompleteImage later replace what is held. Mouse drags turn viewport points into
 * image pixels for the selection.
 */
#include "app/ui/ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {
// The largest part of a picture drawn in parts that is asked for at once, a side (64 MB at most).
constexpr int kMaxPartSide = 4096;
}  // namespace

ImageView::ImageView(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);  // a click takes the keys to the view
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  SetScrollBarsShown(true);
}

void ImageView::Clear() {
  image_ = QImage();
  // Dropping both the whole picture and the part source makes IsEmpty true; ClearSelection signals
  // only if something was selected or being dragged.
  partSource_ = nullptr;
  partSize_ = QSize();
  partRect_ = QRect();
  part_ = QImage();
  askedRect_ = failedRect_ = QRect();
  ClearSelection();
  UpdateScrollBars();
  viewport()->update();
  emit ImageChanged();
}

void ImageView::SetImage(const QImage& Image) {
  partSource_ = nullptr;
  partSize_ = QSize();
  partRect_ = QRect();
  part_ = QImage();
  askedRect_ = failedRect_ = QRect();
  image_ = Image;
  // The selection is dropped here without SelectionChanged, unlike in Clear.
  selection_ = QRect();
  UpdateScrollBars();
  viewport()->update();
  emit ImageChanged();
}

void ImageView::SetPartSource(const QSize& Size, TPartSource Source, const QImage& First) {
  image_ = QImage();
  partSource_ = std::move(Source);
  partSize_ = Size;
  part_ = First;
  // The first part's rectangle is clipped to the picture: a 5000x3000 First for a 4000x4000
  // picture is held as 4000x3000 at the top left.
  partRect_ = First.isNull() ? QRect() : QRect(QPoint(0, 0), First.size()).intersected(QRect(QPoint(0, 0), Size));
  askedRect_ = failedRect_ = QRect();
  selection_ = QRect();
  UpdateScrollBars();
  viewport()->update();
  emit ImageChanged();
}

void ImageView::PartArrived(const QRect& Rect, const QImage& Image) {
  // Only the answer to the pending ask is taken; any other Rect, or an answer after SetImage,
  // Clear or SetPartSource reset askedRect_, is dropped.
  if (!partSource_ || Rect != askedRect_) return;
  askedRect_ = QRect();
  if (Image.isNull()) {
    // A null answer marks Rect as failed, so CoverPartInView does not ask again while the wanted
    // pixels lie inside it; the old part stays shown.
    failedRect_ = Rect;
  } else {
    part_ = Image;
    partRect_ = Rect;
    failedRect_ = QRect();
  }
  viewport()->update();
}

void ImageView::CompleteImage(const QImage& Image) {
  // An image of another size than the picture drawn in parts, or one that comes when no parts are
  // drawn, is ignored; the selection is left as it is.
  if (!partSource_ || Image.size() != partSize_) return;
  partSource_ = nullptr;
  partSize_ = QSize();
  partRect_ = askedRect_ = failedRect_ = QRect();
  part_ = QImage();
  image_ = Image;
  UpdateScrollBars();
  viewport()->update();
}

void ImageView::SetZoom(double Percent) {
  // Zero, negative, NaN and infinite zooms are ignored; larger zooms are capped at 6400 percent.
  if (!(Percent > 0) || !std::isfinite(Percent)) return;
  zoom_ = std::min(Percent, 6400.0);
  UpdateScrollBars();
  viewport()->update();
}

void ImageView::FitWidth() {
  if (IsEmpty()) return;
  // For example, a 1000-pixel wide viewport and a 2000-pixel wide image give a zoom of 50.
  SetZoom(100.0 * viewport()->width() / ImageSize().width());
}

void ImageView::FitHeight() {
  if (IsEmpty()) return;
  SetZoom(100.0 * viewport()->height() / ImageSize().height());
}

int ImageView::RoomToFit(bool Width, double Across, double Along) const {
  QSize full = viewport()->size();
  // The viewport excludes shown scroll bars, so their size is added back to get the whole area.
  if (verticalScrollBar()->isVisible()) full.rwidth() += verticalScrollBar()->width();
  if (horizontalScrollBar()->isVisible()) full.rheight() += horizontalScrollBar()->height();
  int room = Width ? full.width() : full.height();
  const int other = Width ? full.height() : full.width();
  // If the other side, fitted to the full room, would overflow, a scroll bar appears across it and
  // its extent is taken from the room. Fitting the width in 800x600 with a 1000x1500 picture gives
  // 1500*800/1000 = 1200 > 600, so the vertical bar's width is subtracted.
  if (scrollBarsShown_ && Across > 0 && Along * room / Across > other)
    room -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // At least 1, so the zoom derived from it stays positive and SetZoom accepts it.
  return std::max(room, 1);
}

void ImageView::FitSide(bool Width) {
  if (IsEmpty()) return;
  const QSize size = ImageSize();
  const double across = Width ? size.width() : size.height(), along = Width ? size.height() : size.width();
  SetZoom(100.0 * RoomToFit(Width, across, along) / across);
}

void ImageView::FitImage() {
  if (IsEmpty()) return;
  const QSize size = ImageSize();
  // The smaller of the two ratios makes the whole image fit both ways.
  SetZoom(std::min(100.0 * viewport()->width() / size.width(), 100.0 * viewport()->height() / size.height()));
}

void ImageView::SetScrollBarsShown(bool Shown) {
  scrollBarsShown_ = Shown;
  Qt::ScrollBarPolicy p = Shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(p);
  setVerticalScrollBarPolicy(p);
  UpdateScrollBars();
}

void ImageView::ScrollToTopLeft() {
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
}

void ImageView::SetSelectionRect(const QRect& Rect) {
  selection_ = IsEmpty() ? QRect() : Rect.normalized().intersected(QRect(QPoint(0, 0), ImageSize()));
  viewport()->update();
  emit SelectionChanged();
}

void ImageView::ClearSelection() {
  if (selection_.isNull() && !selecting_) return;
  selection_ = QRect();
  selecting_ = false;
  viewport()->update();
  emit SelectionChanged();
}

QSize ImageView::ScaledSize() const {
  if (IsEmpty()) return QSize();
  const double f = zoom_ / 100.0;
  const QSize size = ImageSize();
  // Each side is rounded and kept at 1 pixel or more, so a 3-pixel side at 10 percent is drawn 1
  // pixel wide, not 0.
  return QSize(std::max(1, static_cast<int>(std::lround(size.width() * f))),
               std::max(1, static_cast<int>(std::lround(size.height() * f))));
}

void ImageView::UpdateScrollBars() {
  QSize s = ScaledSize();
  QSize v = viewport()->size();
  // The range is how far the scaled image exceeds the viewport, or 0 when it fits. A 3000-pixel
  // wide image at 50 percent in an 800-pixel viewport scrolls from 0 to 700.
  horizontalScrollBar()->setRange(0, std::max(0, s.width() - v.width()));
  verticalScrollBar()->setRange(0, std::max(0, s.height() - v.height()));
  horizontalScrollBar()->setPageStep(v.width());
  verticalScrollBar()->setPageStep(v.height());
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
}

QRect ImageView::ImageRectInViewport() const {
  QSize s = ScaledSize();
  QSize v = viewport()->size();
  // A side smaller than the viewport is centred and ignores its scroll bar; a larger side starts
  // at minus the scroll value.
  int x = s.width() < v.width() ? (v.width() - s.width()) / 2 : -horizontalScrollBar()->value();
  int y = s.height() < v.height() ? (v.height() - s.height()) / 2 : -verticalScrollBar()->value();
  return QRect(QPoint(x, y), s);
}

QPoint ImageView::ViewportToImage(const QPoint& P) const {
  QRect r = ImageRectInViewport();
  double f = zoom_ / 100.0;
  // Using floor rather than truncation makes points left of or above the image give negative
  // pixels, which the selection then clips away.
  return QPoint(static_cast<int>(std::floor((P.x() - r.x()) / f)), static_cast<int>(std::floor((P.y() - r.y()) / f)));
}

void ImageView::CoverPartInView() {
  const QRect r = ImageRectInViewport();
  const QRect view = QRect(QPoint(0, 0), viewport()->size()).intersected(r);
  // Nothing is asked while no pixel of the picture is in the viewport.
  if (view.isEmpty()) return;
  // The picture's pixels in view, then a margin of a quarter of the view around them, so that
  // scrolling a little needs no new part.
  const double f = zoom_ / 100.0;
  const QRect picture(QPoint(0, 0), partSize_);
  const int x1 = static_cast<int>(std::floor((view.left() - r.x()) / f));
  const int y1 = static_cast<int>(std::floor((view.top() - r.y()) / f));
  const int x2 = static_cast<int>(std::ceil((view.right() + 1 - r.x()) / f));
  const int y2 = static_cast<int>(std::ceil((view.bottom() + 1 - r.y()) / f));
  // The floor and ceil make the wanted rectangle cover every picture pixel that is even partly in
  // view. The two-point QRect form is inclusive, hence the minus one.
  const QRect want = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)).intersected(picture);
  // No ask is made when the held part, the pending ask or a failed part already covers what is
  // wanted.
  if (want.isEmpty() || (!part_.isNull() && partRect_.contains(want)) || askedRect_.contains(want) ||
      failedRect_.contains(want))
    return;
  // The margin is a quarter of the wanted side, lowered so that side plus margins stays within
  // kMaxPartSide. A 1000-pixel want gets 250 each side; a 3600-pixel want gets (4096-3600)/2 =
  // 248; a want over 4096 gets 0.
  const int mx = std::clamp((kMaxPartSide - want.width()) / 2, 0, want.width() / 4);
  const int my = std::clamp((kMaxPartSide - want.height()) / 2, 0, want.height() / 4);
  QRect ask = want.adjusted(-mx, -my, mx, my).intersected(picture);
  // The ask is cut to kMaxPartSide each way, keeping its top left corner, so a wider want is only
  // partly covered.
  ask.setWidth(std::min(ask.width(), kMaxPartSide));
  ask.setHeight(std::min(ask.height(), kMaxPartSide));
  // The part held is shown until the new one comes.
  askedRect_ = ask;
  // The source is called during painting, and its answer comes later through PartArrived, which
  // repaints.
  partSource_(ask);
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  if (IsEmpty()) return;
  QRect r = ImageRectInViewport();
  const double f = zoom_ / 100.0;
  // With a part source, only the held part is drawn, placed at partRect_ scaled by the zoom;
  // otherwise the whole image fills r.
  const QImage& shown = partSource_ ? part_ : image_;
  if (partSource_) CoverPartInView();
  QRectF target = r;
  if (partSource_)
    target = QRectF(r.x() + partRect_.x() * f, r.y() + partRect_.y() * f, partRect_.width() * f,
                    partRect_.height() * f);
  if (shown.isNull()) {
    // nothing drawn here
  } else if (zoom_ == 100) {
    p.drawImage(target.topLeft(), shown);
  } else {
    // Smooth filtering is used only when zooming out; zoomed-in pixels stay sharp.
    p.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 100);
    p.drawImage(target, shown);
  }
  if (!selection_.isEmpty()) {
    // The selection is in image pixels, so it is scaled and offset like the image.
    QRectF s(r.x() + selection_.x() * f, r.y() + selection_.y() * f, selection_.width() * f, selection_.height() * f);
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.setBrush(QColor(0, 120, 215, 40));
    p.drawRect(s);
  }
}

void ImageView::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollBars();
}

// Painting places the image from the scroll values itself, so scrolling only needs a repaint.
void ImageView::scrollContentsBy(int, int) { viewport()->update(); }

void ImageView::mousePressEvent(QMouseEvent* Event) {
  setFocus(Qt::MouseFocusReason);
  // Focus is taken in every case. Other buttons, a disabled selection or an empty view go to the
  // base class.
  if (!selectionEnabled_ || IsEmpty() || Event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(Event);
    return;
  }
  selecting_ = true;
  anchor_ = ViewportToImage(Event->position().toPoint());
  selection_ = QRect();
  viewport()->update();
}

void ImageView::mouseMoveEvent(QMouseEvent* Event) {
  if (!selecting_) return;
  QPoint p = ViewportToImage(Event->position().toPoint());
  // The rectangle runs from the anchor to the pointer and is clipped to the picture, so a drag
  // past the edge stops there.
  selection_ = QRect(anchor_, p).normalized().intersected(QRect(QPoint(0, 0), ImageSize()));
  viewport()->update();
}

void ImageView::mouseReleaseEvent(QMouseEvent* Event) {
  if (!selecting_) return;
  selecting_ = false;
  // A selection under 2 pixels either way counts as a click and is dropped; SelectionChanged is
  // emitted on every release that ends a drag.
  if (selection_.width() < 2 || selection_.height() < 2) selection_ = QRect();
  viewport()->update();
  emit SelectionChanged();
}
