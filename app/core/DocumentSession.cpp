/*
 * Runs every engine call of the open document on one worker thread and keeps the window's view of
 * that document (page, range, size, permissions) on the calling thread. A request pairs a Work run
 * on the worker with a Done that comes back through the dispatcher, or through returned_ for Pump
 * and WaitIdle. outstanding_ counts a request from Enqueue until its Done has run. generation_
 * rises with Open, Adopt, Opened and Close, so a Done from an older state finds it changed and
 * drops or flags its result, and engineSerial_ ties Run requests to one installed engine.
 */
#include "app/core/DocumentSession.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/core/Paths.h"
#include "engine/api/OrvelPDF.h"
#include "platform/Files.h"
#include "platform/ReplaceFileStream.h"

// The replace error is cleared before the write, so what LastReplaceError reports afterwards
// belongs to this write. Error is 0 only when the write returned 1.
int32_t WriteDocumentFile(TOrvelPDF& Engine, const std::u16string& File, int& Error) {
  plat::ClearLastReplaceError();
  const int32_t written = Engine.WriteFile(File);
  Error = written == 1 ? 0 : plat::LastReplaceError();
  return written;
}

// Example: EACCES gives the first sentence, a blank line, then "You may not write to that folder
// or file (<system text>)."; an unlisted code gives the system text alone with a full stop.
std::u16string SaveFailureMessage(const std::u16string& Target, int Error) {
  std::u16string text = u"The PDF could not be saved to \"" + Target + u"\".";
  const char* why = nullptr;
  switch (Error) {
    case 0: return text;
    case EACCES:
    case EPERM: why = "You may not write to that folder or file"; break;
    case EROFS: why = "That folder is on a disk or share that may only be read"; break;
    case ENOSPC: why = "The disk is full"; break;
    case EDQUOT: why = "Your disk quota is used up"; break;
    case ENOENT: {
      // An existing folder that refuses new files (as /proc does) says "no such file" too.
      std::error_code ec;
      const std::filesystem::path folder = std::filesystem::path(PathToUtf8(Target)).parent_path();
      why = !folder.empty() && std::filesystem::is_directory(folder, ec) ? "That folder does not take new files"
                                                                        : "That folder does not exist";
      break;
    }
    case ENOTDIR: why = "A part of that path is a file, not a folder"; break;
    case EISDIR: why = "That name is a folder"; break;
    default: break;
  }
  // The system's own words always, after the plain ones where there are some.
  const std::string system = plat::SystemErrorMessage(Error);
  const std::string reason = why ? std::string(why) + " (" + system + ")." : system + ".";
  return text + u"\n\n" + Utf8ToText(reason);
}

TDocumentSession::TDocumentSession(TEngineFactory Factory) : factory_(std::move(Factory)) {
  if (!factory_) factory_ = [] { return std::make_unique<TOrvelPDF>(); };
}

// Shutdown joins the worker first, so no queued work is still using engine_ when it is released.
TDocumentSession::~TDocumentSession() {
  Shutdown();
  engine_.reset();
}

void TDocumentSession::SetDispatcher(TDispatcher Dispatcher) {
  std::lock_guard<std::mutex> lock(mutex_);
  dispatcher_ = std::move(Dispatcher);
}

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

// ---- The worker ----

void TDocumentSession::Enqueue(TRequest Request) {
  // Ahead requests join the back of the queue, and any other goes in front of the first queued
  // Ahead one, keeping order among the others. With [N1, A1] queued, N2 makes [N1, N2, A1]. The
  // worker starts with the first request, and after Shutdown nothing is counted or queued.
  std::lock_guard<std::mutex> lock(mutex_);
  if (shutDown_) return;
  ++outstanding_;
  if (Request.Ahead) {
    queue_.push_back(std::move(Request));
  } else {
    auto at = std::find_if(queue_.begin(), queue_.end(), [](const TRequest& R) { return R.Ahead; });
    queue_.insert(at, std::move(Request));
  }
  if (!worker_.joinable()) worker_ = std::thread([this] { WorkerLoop(); });
  wake_.notify_one();
}

// running_ holds the running request's cancel flag so Shutdown can raise it. Done is delivered
// even when Work is empty or threw, because that delivery is what lowers outstanding_.
void TDocumentSession::WorkerLoop() {
  for (;;) {
    TRequest r;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      r = std::move(queue_.front());
      queue_.pop_front();
      if (r.Cancel && *r.Cancel) {
        // Abandoned before it started.
        --outstanding_;
        idle_.notify_all();
        continue;
      }
      working_ = true;
      running_ = r.Cancel;
    }
    try {
      if (r.Work) r.Work();
    } catch (...) {
      // The work's own failure is its to report; the worker goes on.
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      working_ = false;
      running_.reset();
      idle_.notify_all();
    }
    Deliver(std::move(r.Done));
  }
}

// The wrapper lowers outstanding_ only after Done has run. The dispatcher is copied and called
// outside the lock, since the wrapper takes the same lock when it runs.
void TDocumentSession::Deliver(std::function<void()> Done) {
  std::function<void()> back = [this, Done = std::move(Done)] {
    if (Done) Done();
    std::lock_guard<std::mutex> lock(mutex_);
    --outstanding_;
    idle_.notify_all();
  };
  std::unique_lock<std::mutex> lock(mutex_);
  if (dispatcher_) {
    TDispatcher dispatch = dispatcher_;
    lock.unlock();
    dispatch(std::move(back));
    return;
  }
  returned_.push_back(std::move(back));
  idle_.notify_all();
}

// Queued requests are dropped and taken off the count at once, and the running one is told to
// cancel. The thread is joined outside the lock because the worker needs the lock to finish its
// round.
void TDocumentSession::Shutdown() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutDown_ = true;
    stop_ = true;
    outstanding_ -= static_cast<int>(queue_.size());
    queue_.clear();
    if (running_) *running_ = true;
    worker = std::move(worker_);
    wake_.notify_all();
    idle_.notify_all();
  }
  if (worker.joinable()) worker.join();
}

bool TDocumentSession::Busy() const { return outstanding_ > 0; }

// The callbacks are taken out under the lock and run outside it, because each one takes mutex_
// itself to lower outstanding_.
void TDocumentSession::Pump() {
  std::vector<std::function<void()>> back;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    back.swap(returned_);
  }
  for (auto& f : back) f();
}

// Also wakes when returned_ fills, because without a dispatcher the count only falls once Pump has
// run those callbacks.
void TDocumentSession::WaitIdle() {
  for (;;) {
    Pump();
    std::unique_lock<std::mutex> lock(mutex_);
    if (outstanding_ <= 0 || shutDown_) return;
    idle_.wait(lock, [this] { return !returned_.empty() || outstanding_ <= 0 || shutDown_; });
  }
}

// ---- Requests ----

void TDocumentSession::Run(std::function<void(TOrvelPDF& Engine)> Work, std::function<void()> Done, uint64_t Serial) {
  // Serial 0 runs on whatever engine is open; any other serial runs only on the engine installed
  // under that serial. Work meant for a replaced document is skipped, while its Done is still
  // delivered.
  Enqueue({[this, Serial, Work = std::move(Work)] {
             if (Work && SelectOpen() && (Serial == 0 || Serial == engineSerial_)) Work(*engine_);
           },
           std::move(Done), nullptr});
}

std::unique_ptr<TOrvelPDF> TDocumentSession::OpenCopy() const { return OpenCopy(FileName()); }

// Opens a separate engine on File, leaving the session's own engine untouched; an empty name gives
// null without calling the factory.
std::unique_ptr<TOrvelPDF> TDocumentSession::OpenCopy(const std::u16string& File) const {
  if (File.empty()) return nullptr;
  return OpenInto(factory_(), File);
}

std::u16string TDocumentSession::FileName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fileName_;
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

// engine_ is null once Close's request has run, and Ahead requests queued before that request run
// after it, so here they find nothing to do.
bool TDocumentSession::SelectOpen() {
  if (!engine_) return false;
  // A handle that no longer names a document of the engine: the one selected now.
  if (!engine_->GetDocumentByHandle(engineHandle_)) engineHandle_ = engine_->HandleOf(engine_->SelectedDocument());
  engine_->MakeDocumentCurrent(engineHandle_);
  return true;
}

TDocumentSession::TPageInfo TDocumentSession::ReadPageInfo(int32_t Page) {
  TPageInfo info;
  if (!SelectOpen()) return info;
  const int32_t count = engine_->CountPages();
  // The page is clamped to 1..count, and to 1 when there are no pages. The rotation is brought
  // into 0..359 first, so -90 and 450 give 270 and 90, both sideways.
  engine_->MakePageCurrent(std::clamp(Page, 1, std::max(count, 1)));
  info.Width = engine_->CurrentPageWidth();
  info.Height = engine_->CurrentPageHeight();
  const int32_t r = ((engine_->CurrentPageRotation() % 360) + 360) % 360;
  info.Sideways = r == 90 || r == 270;
  return info;
}

// Runs on the worker: it installs the engine and reads the page count, first page size and
// permissions there, so the window side receives them as plain values.
void TDocumentSession::TakeEngine(std::unique_ptr<TOrvelPDF> Engine, uint64_t Serial, int32_t& Count,
                                  int32_t& Handle, TPageInfo& First, TDocumentPermissions& Permissions) {
  engine_ = std::move(Engine);
  engineSerial_ = Serial;
  engineHandle_ = engine_->DocumentHandleAt(engine_->CountDocuments());
  Handle = engineHandle_;
  Count = engine_->CountPages();
  First = ReadPageInfo(1);
  Permissions = TDocumentPermissions::Read(*engine_);
}

namespace {
struct TOpenResult {
  bool Opened = false;
  int32_t Error = 0;
  int32_t Count = 0, Handle = 0;
  TDocumentPermissions Permissions;
};
}  // namespace

// generation is taken now and compared in Done. A Close, Adopt or later Open requested in between
// raises generation_, so this Done reports OpenOvertaken and sets no window-side state, even when
// the worker did open the file.
void TDocumentSession::Open(const std::u16string& File, std::function<void(bool Opened, int32_t ErrorCode)> Done) {
  auto result = std::make_shared<TOpenResult>();
  auto first = std::make_shared<TPageInfo>();
  const uint64_t generation = ++generation_;
  const uint64_t serial = ++serials_;
  Enqueue({[this, File, result, first, serial] {
             std::unique_ptr<TOrvelPDF> e = OpenInto(factory_(), File, &result->Error);
             if (!e) return;
             TakeEngine(std::move(e), serial, result->Count, result->Handle, *first, result->Permissions);
             result->Opened = true;
           },
           [this, File, result, first, generation, serial, Done = std::move(Done)] {
             // Closed (or opened again) meanwhile: the later request holds.
             if (generation != generation_) {
               if (Done) Done(false, OpenOvertaken);
               return;
             }
             if (result->Opened) Opened(File, serial, result->Count, result->Handle, *first, result->Permissions);
             if (Done) Done(result->Opened, result->Error);
           },
           nullptr});
}

// A null engine closes the session. The unique_ptr sits in a shared_ptr because the request's
// std::function must be copyable.
void TDocumentSession::Adopt(std::unique_ptr<TOrvelPDF> Engine, const std::u16string& File) {
  if (!Engine) {
    Close();
    return;
  }
  auto held = std::make_shared<std::unique_ptr<TOrvelPDF>>(std::move(Engine));
  auto result = std::make_shared<TOpenResult>();
  auto first = std::make_shared<TPageInfo>();
  const uint64_t generation = ++generation_;
  const uint64_t serial = ++serials_;
  Enqueue({[this, held, result, first, serial] {
             TakeEngine(std::move(*held), serial, result->Count, result->Handle, *first, result->Permissions);
           },
           [this, File, result, first, generation, serial] {
             if (generation == generation_)
               Opened(File, serial, result->Count, result->Handle, *first, result->Permissions);
           },
           nullptr});
}

// Called from a Done on the window side: the view goes to page 1 with the whole document as its
// range. generation_ is raised once more, so a page-info or drawing result of the previous
// document is dropped.
void TDocumentSession::Opened(const std::u16string& File, uint64_t Serial, int32_t Count, int32_t Handle,
                              const TPageInfo& First, const TDocumentPermissions& Permissions) {
  ++generation_;
  serial_ = Serial;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fileName_ = File;
  }
  open_ = true;
  handle_ = Handle;
  count_ = Count;
  page_ = 1;
  from_ = 1;
  to_ = Count;
  pageWidth_ = First.Width;
  pageHeight_ = First.Height;
  sideways_ = First.Sideways;
  pageInfoOf_ = 1;
  permissions_ = Permissions;
  edited_ = false;
  Tell(SessionOpened | SessionPage | SessionRange);
}

// The window-side state is cleared at once, while engine_ is released by a queued request, so
// earlier non-Ahead work still finds the engine.
void TDocumentSession::Close() {
  ++generation_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fileName_.clear();
  }
  open_ = false;
  handle_ = 0;
  serial_ = 0;
  count_ = 0;
  page_ = from_ = to_ = 0;
  pageWidth_ = pageHeight_ = 0;
  sideways_ = false;
  pageInfoOf_ = 0;
  permissions_ = TDocumentPermissions();
  edited_ = false;
  Enqueue({[this] {
             engine_.reset();
             engineHandle_ = 0;
             engineSerial_ = 0;
           },
           {}, nullptr});
  Tell(SessionOpened | SessionPage | SessionRange);
}

// page_ is captured, so pageInfoOf_ names the page the size was read for even if the current page
// has moved on meanwhile.
void TDocumentSession::RequestPageInfo() {
  if (!open_) return;
  auto info = std::make_shared<TPageInfo>();
  const int32_t page = page_;
  const uint64_t generation = generation_;
  Enqueue({[this, info, page] { *info = ReadPageInfo(page); },
           [this, info, page, generation] {
             if (generation != generation_) return;
             pageWidth_ = info->Width;
             pageHeight_ = info->Height;
             sideways_ = info->Sideways;
             pageInfoOf_ = page;
           },
           nullptr});
}

void TDocumentSession::DrawPagePart(int32_t Page, double Dpi, int32_t Left, int32_t Top, int32_t Width,
                                    int32_t Height, TCancelFlag Cancel, std::function<void(TPageDrawing& Drawing)> Done,
                                    bool Ahead) {
  Draw(Page, Dpi, {Left, Top, Width, Height}, 0, 0, 0, std::move(Cancel), std::move(Done), Ahead);
}

void TDocumentSession::DrawPageStart(int32_t Page, double Dpi, int32_t ViewWidth, int32_t ViewHeight,
                                     int32_t WholeSide, TCancelFlag Cancel,
                                     std::function<void(TPageDrawing& Drawing)> Done, bool Ahead) {
  Draw(Page, Dpi, {0, 0, WholeSide, WholeSide}, std::max(ViewWidth, 1), std::max(ViewHeight, 1), WholeSide,
       std::move(Cancel), std::move(Done), Ahead);
}

// WholeSide > 0 lets the worker choose. It draws the whole square when the page at Dpi fits it and
// covers at most four views, and otherwise a part of 5/4 of the view plus 1. Example: a 612 by 792
// page at 144 DPI is 1224 by 1584; with WholeSide 2048 and an 800 by 600 view, the area 1,938,816
// exceeds 1,920,000, so the part is 1001 by 751.
void TDocumentSession::Draw(int32_t Page, double Dpi, std::array<int32_t, 4> Part, int32_t ViewWidth,
                            int32_t ViewHeight, int32_t WholeSide, TCancelFlag Cancel,
                            std::function<void(TPageDrawing& Drawing)> Done, bool Ahead) {
  if (!open_) return;
  if (!Cancel) Cancel = NewCancelFlag();
  auto drawing = std::make_shared<TPageDrawing>();
  drawing->Page = Page;
  drawing->Dpi = Dpi;
  const uint64_t generation = generation_;
  TRequest request;
  request.Work = [this, drawing, Part, ViewWidth, ViewHeight, WholeSide, Cancel]() mutable {
    if (!SelectOpen()) return;
    if (WholeSide > 0) {
      // The page's size at Dpi (from its MediaBox; the drawn box is at most as large) chooses.
      const TPageInfo info = ReadPageInfo(drawing->Page);
      const double w = info.Width * drawing->Dpi / 72, h = info.Height * drawing->Dpi / 72;
      const bool whole = std::max(w, h) <= WholeSide && w * h <= 4.0 * ViewWidth * ViewHeight;
      if (!whole) {
        Part[2] = std::min(ViewWidth * 5 / 4 + 1, WholeSide);
        Part[3] = std::min(ViewHeight * 5 / 4 + 1, WholeSide);
      }
    }
    drawing->Left = Part[0];
    drawing->Top = Part[1];
    // The flag is lent to the engine for this call only and cleared afterwards; the lambda's copy
    // of Cancel keeps it alive meanwhile.
    engine_->RenderCancel = Cancel.get();
    drawing->Drawn = engine_->RenderPagePart(drawing->Dpi, drawing->Page, Part[0], Part[1], Part[2], Part[3],
                                             drawing->Bitmap, drawing->PageWidth, drawing->PageHeight) == 1;
    engine_->RenderCancel = nullptr;
  };
  // A cancelled drawing, or one without Done, only hands its bitmap to the worker. A drawing from
  // an older generation still reaches Done, but with Drawn false and its pixels already handed
  // away.
  request.Done = [this, drawing, Cancel, generation, Done = std::move(Done)] {
    if (*Cancel || !Done || generation != generation_) {
      // Not wanted: its pixels are freed by the worker, not by the window's thread.
      FreeOnWorker(std::move(drawing->Bitmap));
      if (*Cancel || !Done) return;
      drawing->Drawn = false;
    }
    Done(*drawing);
    FreeOnWorker(std::move(drawing->Bitmap));  // whatever Done left
  };
  request.Cancel = Cancel;
  request.Ahead = Ahead;
  Enqueue(std::move(request));
}

// Queued as Ahead, so the freeing runs after every request queued so far. The shared_ptr lets the
// bitmap travel inside a copyable std::function.
void TDocumentSession::FreeOnWorker(plat::Bitmap&& Bitmap) {
  if (Bitmap.Empty()) return;
  auto held = std::make_shared<plat::Bitmap>(std::move(Bitmap));
  TRequest request;
  request.Work = [held]() mutable { held.reset(); };
  request.Ahead = true;
  Enqueue(std::move(request));
  // Refused after the shutdown: freed here then.
}

// ---- Values ----

void TDocumentSession::SetCurrentPage(int32_t Page) {
  // Equal values tell nobody; a new page asks the worker for its size before observers hear of it.
  if (Page == page_) return;
  page_ = Page;
  RequestPageInfo();
  Tell(SessionPage);
}

void TDocumentSession::SetZoomPercent(int32_t Zoom) {
  if (Zoom == zoom_) return;
  zoom_ = Zoom;
  Tell(SessionZoom);
}

void TDocumentSession::SetFromPage(int32_t Page) { SetRange(Page, to_); }
void TDocumentSession::SetToPage(int32_t Page) { SetRange(from_, Page); }

// Both bounds are stored as given, with no clamping to the page count.
void TDocumentSession::SetRange(int32_t From, int32_t To) {
  if (From == from_ && To == to_) return;
  from_ = From;
  to_ = To;
  Tell(SessionRange);
}

// Each Go method returns false when no document is open or the page is already at the edge it
// moves toward, and true after moving.
bool TDocumentSession::GoPrevious() {
  if (!open_ || page_ <= 1) return false;
  SetCurrentPage(page_ - 1);
  return true;
}

bool TDocumentSession::GoNext() {
  if (!open_ || page_ >= count_) return false;
  SetCurrentPage(page_ + 1);
  return true;
}

bool TDocumentSession::GoFirst() {
  if (!open_ || page_ == 1) return false;
  SetCurrentPage(1);
  return true;
}

bool TDocumentSession::GoLast() {
  if (!open_ || page_ == count_) return false;
  SetCurrentPage(count_);
  return true;
}
