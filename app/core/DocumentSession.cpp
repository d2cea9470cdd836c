#include "app/core/DocumentSession.h"

#include <algorithm>

#include "engine/api/OrvelPDF.h"

TDocumentSession::TDocumentSession() = default;
TDocumentSession::~TDocumentSession() = default;

void TDocumentSession::AddObserver(IDocumentObserver* Observer) {
  if (std::find(observers_.begin(), observers_.end(), Observer) == observers_.end()) observers_.push_back(Observer);
}

void TDocumentSession::RemoveObserver(IDocumentObserver* Observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), Observer), observers_.end());
}

void TDocumentSession::Tell(unsigned What) {
  // A copy: an observer may remove itself while told.
  const std::vector<IDocumentObserver*> observers = observers_;
  for (IDocumentObserver* o : observers) o->SessionChanged(*this, What);
}

std::unique_ptr<TOrvelPDF> TDocumentSession::OpenInto(std::unique_ptr<TOrvelPDF> Engine, const std::u16string& File,
                                                      int32_t* ErrorCode) {
  if (!Engine) return nullptr;
  if (Engine->OpenFile(File, u"") != 1) {
    if (ErrorCode) *ErrorCode = Engine->LastErrorCode();
    return nullptr;
  }
  return Engine;
}

void TDocumentSession::Adopt(std::unique_ptr<TOrvelPDF> Engine, const std::u16string& File) {
  engine_ = std::move(Engine);
  if (!engine_) {
    Close();
    return;
  }
  fileName_ = File;
  handle_ = engine_->DocumentHandleAt(engine_->CountDocuments());
  page_ = 1;
  from_ = 1;
  to_ = engine_->CountPages();
  Tell(SessionOpened | SessionPage | SessionRange);
}

void TDocumentSession::Close() {
  engine_.reset();
  fileName_.clear();
  handle_ = 0;
  page_ = from_ = to_ = 0;
  Tell(SessionOpened | SessionPage | SessionRange);
}

int32_t TDocumentSession::SelectOpenDocument() {
  if (!engine_) return 0;
  // A handle that no longer names a document of the engine: the one selected now.
  if (!engine_->GetDocumentByHandle(handle_)) handle_ = engine_->HandleOf(engine_->SelectedDocument());
  engine_->MakeDocumentCurrent(handle_);
  return handle_;
}

int32_t TDocumentSession::PageCount() const { return engine_ ? engine_->CountPages() : 0; }

void TDocumentSession::SetCurrentPage(int32_t Page) {
  if (Page == page_) return;
  page_ = Page;
  Tell(SessionPage);
}

void TDocumentSession::SetZoomPercent(int32_t Zoom) {
  if (Zoom == zoom_) return;
  zoom_ = Zoom;
  Tell(SessionZoom);
}

void TDocumentSession::SetFromPage(int32_t Page) { SetRange(Page, to_); }
void TDocumentSession::SetToPage(int32_t Page) { SetRange(from_, Page); }

void TDocumentSession::SetRange(int32_t From, int32_t To) {
  if (From == from_ && To == to_) return;
  from_ = From;
  to_ = To;
  Tell(SessionRange);
}

bool TDocumentSession::GoPrevious() {
  if (!engine_ || page_ <= 1) return false;
  SetCurrentPage(page_ - 1);
  return true;
}

bool TDocumentSession::GoNext() {
  if (!engine_ || page_ >= engine_->CountPages()) return false;
  SetCurrentPage(page_ + 1);
  return true;
}

bool TDocumentSession::GoFirst() {
  if (!engine_ || page_ == 1) return false;
  SetCurrentPage(1);
  return true;
}

bool TDocumentSession::GoLast() {
  if (!engine_) return false;
  const int32_t count = engine_->CountPages();
  if (page_ == count) return false;
  SetCurrentPage(count);
  return true;
}

bool TDocumentSession::IsPageSideways() const {
  if (!engine_) return false;
  engine_->MakePageCurrent(page_);
  const int32_t r = ((engine_->CurrentPageRotation() % 360) + 360) % 360;
  return r == 90 || r == 270;
}
