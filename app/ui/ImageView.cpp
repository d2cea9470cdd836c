#include "app/ui/ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

ImageView::ImageView(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setFrameShape(QFrame::NoFrame);
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  SetScrollBarsShown(true);
}

void ImageView::Clear() {
  image_ = QImage();
  ClearSelection();
  UpdateScrollBars();
  viewport()->update();
  emit ImageChanged();
}

void ImageView::SetImage(const QImage& Image) {
  image_ = Image;
  selection_ = QRect();
  UpdateScrollBars();
  viewport()->update();
  emit ImageChanged();
}

bool ImageView::LoadFromData(const QByteArray& Bytes, const char* Format) {
  QImage image;
  if (Bytes.isEmpty() || !image.loadFromData(Bytes, Format)) {
    Clear();
    return false;
  }
  SetImage(image);
  return true;
}

void ImageView::SetZoom(double Percent) {
  if (!(Percent > 0) || !std::isfinite(Percent)) return;
  zoom_ = std::min(Percent, 6400.0);
  UpdateScrollBars();
  viewport()->update();
}

void ImageView::FitWidth() {
  if (image_.isNull()) return;
  SetZoom(100.0 * viewport()->width() / image_.width());
}

void ImageView::FitHeight() {
  if (image_.isNull()) return;
  SetZoom(100.0 * viewport()->height() / image_.height());
}

void ImageView::FitImage() {
  if (image_.isNull()) return;
  SetZoom(std::min(100.0 * viewport()->width() / image_.width(), 100.0 * viewport()->height() / image_.height()));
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
  selection_ = image_.isNull() ? QRect() : Rect.normalized().intersected(image_.rect());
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
  if (image_.isNull()) return QSize();
  double f = zoom_ / 100.0;
  return QSize(std::max(1, static_cast<int>(std::lround(image_.width() * f))),
               std::max(1, static_cast<int>(std::lround(image_.height() * f))));
}

void ImageView::UpdateScrollBars() {
  QSize s = ScaledSize();
  QSize v = viewport()->size();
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
  int x = s.width() < v.width() ? (v.width() - s.width()) / 2 : -horizontalScrollBar()->value();
  int y = s.height() < v.height() ? (v.height() - s.height()) / 2 : -verticalScrollBar()->value();
  return QRect(QPoint(x, y), s);
}

QPoint ImageView::ViewportToImage(const QPoint& P) const {
  QRect r = ImageRectInViewport();
  double f = zoom_ / 100.0;
  return QPoint(static_cast<int>(std::floor((P.x() - r.x()) / f)), static_cast<int>(std::floor((P.y() - r.y()) / f)));
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  if (image_.isNull()) return;
  QRect r = ImageRectInViewport();
  if (zoom_ == 100) {
    p.drawImage(r.topLeft(), image_);
  } else {
    p.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 100);
    p.drawImage(r, image_);
  }
  if (!selection_.isEmpty()) {
    double f = zoom_ / 100.0;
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

void ImageView::scrollContentsBy(int, int) { viewport()->update(); }

void ImageView::mousePressEvent(QMouseEvent* Event) {
  if (!selectionEnabled_ || image_.isNull() || Event->button() != Qt::LeftButton) {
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
  selection_ = QRect(anchor_, p).normalized().intersected(image_.rect());
  viewport()->update();
}

void ImageView::mouseReleaseEvent(QMouseEvent* Event) {
  if (!selecting_) return;
  selecting_ = false;
  if (selection_.width() < 2 || selection_.height() < 2) selection_ = QRect();
  viewport()->update();
  emit SelectionChanged();
}
