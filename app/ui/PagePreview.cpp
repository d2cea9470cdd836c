#include "app/ui/PagePreview.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <iterator>

#include "app/ui/ImageView.h"
#include "platform/Bitmap.h"

namespace {

// The preview holds a page whole up to this many pixels a side (64 MB at most); a larger page is
// drawn a part at a time.
constexpr int kWholePageSide = 4096;
// The first drawings of pages kept (the page shown, those ahead of it and one or two behind).
constexpr size_t kHeldDrawings = 5;
// The pages drawn ahead of the one shown.
constexpr int kPagesAhead = 3;

// Frees a drawing's bitmap off the window's thread (tens of megabytes at a high zoom).
void FreeBitmap(void* Held) {
  auto* bitmap = static_cast<plat::Bitmap*>(Held);
  if (QThreadPool* pool = QThreadPool::globalInstance(); pool && QCoreApplication::instance())
    pool->start([bitmap] { delete bitmap; });
  else
    delete bitmap;
}

// A bitmap of the engine as an image over the same pixels (B, G, R and 255 in memory are
// QImage::Format_RGB32); the image owns the bitmap.
QImage ImageOverBitmap(plat::Bitmap&& Bitmap, int Dpi) {
  if (Bitmap.Empty() || Bitmap.PixelFormat() != plat::pf32bit) return QImage();
  auto* held = new plat::Bitmap(std::move(Bitmap));
  QImage image(held->Memory(), held->Width(), held->Height(), static_cast<qsizetype>(held->Stride()),
               QImage::Format_RGB32, &FreeBitmap, held);
  const int dpm = qRound(std::max(Dpi, 1) / 0.0254);
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  return image;
}

}  // namespace

TPagePreview::TPagePreview(TDocumentSession& Session, ImageView* View) : session_(Session), view_(View) {}

void TPagePreview::DrawPagePart(int Page, int Dpi, const QRect& Part, TCancelFlag Cancel,
                                std::function<void(const QImage& Image, const QSize& PageSize)> Done) const {
  if (!session_.IsOpen() || Part.isEmpty()) {
    Done(QImage(), QSize());
    return;
  }
  session_.DrawPagePart(Page, Dpi, Part.x(), Part.y(), Part.width(), Part.height(), std::move(Cancel),
                        [Dpi, Done = std::move(Done)](TPageDrawing& D) {
                          if (!D.Drawn) return Done(QImage(), QSize());
                          Done(ImageOverBitmap(std::move(D.Bitmap), Dpi), QSize(D.PageWidth, D.PageHeight));
                        });
}

bool TPagePreview::PageReady() const {
  if (wantPage_ == 0) return true;
  if (shownPage_ != wantPage_ || shownDpi_ != wantDpi_) return false;
  return !view_->DrawsParts() || view_->AskedPartRect().isEmpty();
}

void TPagePreview::Forget() {
  previewDpi_ = 0;
  wantPage_ = wantDpi_ = shownPage_ = shownDpi_ = 0;
  Abandon(true);
}

void TPagePreview::Clear() {
  Forget();
  held_.clear();
}

void TPagePreview::FitWhenShown(bool Width) {
  fitAfter_ = Width ? 1 : 2;
  if (PageReady()) {
    view_->FitSide(Width);
    fitAfter_ = 0;
  }
}

void TPagePreview::Show(int Page, int Dpi) {
  fitAfter_ = 0;
  if (Page == 0) return;
  wantPage_ = Page;
  wantDpi_ = Dpi;
  // Shown again from the start (top left, the zoom's resolution at 100 %).
  shownPage_ = shownDpi_ = 0;
  Abandon(false);
  AskWanted();
}

void TPagePreview::AskWanted() {
  if (wantPage_ == 0) return;
  AskStart(wantPage_, wantDpi_, false);
  for (int i = 1; i <= kPagesAhead && wantPage_ + i <= session_.PageCount(); ++i)
    AskStart(wantPage_ + i, wantDpi_, true);
  ShowWhenHeld();
}

void TPagePreview::Abandon(bool All) {
  for (TCancelFlag* f : {&partAsked_, &wholeAsked_})
    if (*f) {
      **f = true;
      f->reset();
    }
  std::erase_if(asked_, [&](const TAsked& A) {
    const bool keep = !All && A.Dpi == wantDpi_ && A.Page >= wantPage_ && A.Page <= wantPage_ + kPagesAhead;
    if (!keep) *A.Cancel = true;
    return !keep;
  });
}

void TPagePreview::AskStart(int Page, int Dpi, bool Ahead) {
  for (const TDrawn& d : held_)
    if (d.Page == Page && d.Dpi == Dpi) return;
  for (const TAsked& a : asked_)
    if (a.Page == Page && a.Dpi == Dpi) return;
  TAsked a{Page, Dpi, NewCancelFlag()};
  asked_.push_back(a);
  const QSize view = view_->viewport()->size();
  session_.DrawPageStart(Page, Dpi, view.width(), view.height(), kWholePageSide, a.Cancel,
                         [this](TPageDrawing& D) { StartDrawn(D); }, Ahead);
}

void TPagePreview::StartDrawn(TPageDrawing& D) {
  const int dpi = int(D.Dpi);
  std::erase_if(asked_, [&](const TAsked& A) { return A.Page == D.Page && A.Dpi == dpi; });
  TDrawn drawn{D.Page, dpi, D.Drawn ? ImageOverBitmap(std::move(D.Bitmap), dpi) : QImage(),
               QSize(D.PageWidth, D.PageHeight)};
  std::erase_if(held_, [&](const TDrawn& H) { return H.Page == drawn.Page && H.Dpi == drawn.Dpi; });
  held_.push_front(std::move(drawn));
  if (held_.size() > kHeldDrawings) {
    // The oldest goes, unless it is the wanted page's.
    auto victim = std::find_if(held_.rbegin(), held_.rend(),
                               [&](const TDrawn& H) { return H.Page != wantPage_ || H.Dpi != wantDpi_; });
    if (victim != held_.rend()) held_.erase(std::next(victim).base());
  }
  ShowWhenHeld();
}

void TPagePreview::ShowWhenHeld() {
  if (wantPage_ == 0 || (shownPage_ == wantPage_ && shownDpi_ == wantDpi_)) return;
  for (const TDrawn& d : held_)
    if (d.Page == wantPage_ && d.Dpi == wantDpi_) {
      const TDrawn shown = d;  // Present may change what is held
      Present(shown);
      return;
    }
}

void TPagePreview::Present(const TDrawn& D) {
  shownPage_ = D.Page;
  shownDpi_ = D.Dpi;
  view_->Clear();  // and so at the top left again
  view_->SetZoom(100);
  previewDpi_ = 0;
  if (!D.Image.isNull()) {
    previewDpi_ = std::max(D.Dpi, 1);
    if (D.Image.size() == D.PageSize) {
      view_->SetImage(D.Image);
    } else {
      // The rest as the view needs it; the whole page, when it fits, after the part in view.
      view_->SetPartSource(D.PageSize, [this](const QRect& Part) { AskPart(Part); }, D.Image);
      AskWhole();
    }
  }
  if (fitAfter_ != 0) view_->FitSide(fitAfter_ == 1);
  fitAfter_ = 0;
}

void TPagePreview::AskPart(const QRect& Part) {
  if (partAsked_) *partAsked_ = true;
  partAsked_.reset();
  if (shownPage_ == 0) {
    view_->PartArrived(Part, QImage());
    return;
  }
  partAsked_ = NewCancelFlag();
  DrawPagePart(shownPage_, shownDpi_, Part, partAsked_,
               [this, Part](const QImage& Image, const QSize&) { view_->PartArrived(Part, Image); });
}

void TPagePreview::AskWhole() {
  const QSize size = view_->ImageSize();
  if (wholeAsked_ || size.width() > kWholePageSide || size.height() > kWholePageSide) return;
  wholeAsked_ = NewCancelFlag();
  session_.DrawPagePart(shownPage_, shownDpi_, 0, 0, size.width(), size.height(), wholeAsked_,
                        [this, page = shownPage_, dpi = shownDpi_](TPageDrawing& D) {
                          wholeAsked_.reset();
                          if (!D.Drawn || page != shownPage_ || dpi != shownDpi_) return;
                          const QImage whole = ImageOverBitmap(std::move(D.Bitmap), dpi);
                          view_->CompleteImage(whole);
                          // Shown again later: whole at once.
                          for (TDrawn& h : held_)
                            if (h.Page == page && h.Dpi == dpi) h.Image = whole;
                        },
                        true);
}
