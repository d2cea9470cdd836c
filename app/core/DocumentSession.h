#pragma once
// The document of the window's preview: the engine that holds it, the open file's name and the
// handle of its document in that engine, the current page, the zoom and the from/to page range.
// The window and the tab controllers observe it: every change is told to every observer, with
// what changed. Plain C++ (no widgets), so its rules are tested as a table.
//
// The session is the one door to its engine: the engine lives on a worker thread of the session's
// own, which runs the requests (opening, drawing, the commands' work) one after another in the
// order they came; a request that arrives while another runs waits its turn. What the window reads
// often (page count, the current page's size and turn, file name, handle) is kept by the session,
// computed on the worker, so the window's thread never calls the engine. The completions of the
// requests come back through the dispatcher the owner installs (the window posts them to its
// thread); without one they wait until Pump or WaitIdle runs them on the caller's thread.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/DocumentPermissions.h"
#include "platform/Bitmap.h"

class TOrvelPDF;

// What changed (a mask).
enum TSessionChange : unsigned {
  SessionOpened = 1,   // a document was opened (or the session was closed): everything changed
  SessionPage = 2,     // the current page
  SessionZoom = 4,     // the zoom percent
  SessionRange = 8,    // the from-page or the to-page
};

class TDocumentSession;

class IDocumentObserver {
 public:
  virtual ~IDocumentObserver() = default;
  virtual void SessionChanged(const TDocumentSession& Session, unsigned What) = 0;
};

// Set to abandon a request: one that has not started is dropped (its completion never runs); a
// drawing that runs stops at the next content operator it reaches.
using TCancelFlag = std::shared_ptr<std::atomic<bool>>;
inline TCancelFlag NewCancelFlag() { return std::make_shared<std::atomic<bool>>(false); }

// A part of a page drawn by the worker.
struct TPageDrawing {
  bool Drawn = false;
  plat::Bitmap Bitmap;           // 32 bits a pixel (B, G, R, 255), top-down; the part cut to the page
  int32_t PageWidth = 0;         // the whole page's size in pixels at the drawing's resolution
  int32_t PageHeight = 0;
  int32_t Page = 0, Left = 0, Top = 0;  // what was asked for
  double Dpi = 0;
};

// Writes the engine's selected document to File (TOrvelPDF::WriteFile: 1 or 0); after a failure
// Error receives the system's error (errno) that refused the write, 0 when the system refused
// nothing (the engine failed for a reason of its own). On the engine's thread.
int32_t WriteDocumentFile(TOrvelPDF& Engine, const std::u16string& File, int& Error);
// The message of a save to Target that failed with the system's error Error (0: none known):
// "The PDF could not be saved to "<Target>"." followed, after a blank line, by why.
std::u16string SaveFailureMessage(const std::u16string& Target, int Error);

class TDocumentSession {
 public:
  using TDispatcher = std::function<void(std::function<void()>)>;
  using TEngineFactory = std::function<std::unique_ptr<TOrvelPDF>()>;

  // Factory makes the engines (the open document's and the copies); empty: new TOrvelPDF.
  explicit TDocumentSession(TEngineFactory Factory = {});
  // Shuts the worker down.
  ~TDocumentSession();
  TDocumentSession(const TDocumentSession&) = delete;
  TDocumentSession& operator=(const TDocumentSession&) = delete;

  // How completions reach the owner's thread (called from the worker); install before the first
  // request.
  void SetDispatcher(TDispatcher Dispatcher);

  void AddObserver(IDocumentObserver* Observer);
  void RemoveObserver(IDocumentObserver* Observer);

  // ---- Requests (from the owner's thread) ----
  // Queues Work on the worker, in order with every other request; Done then runs on the owner's
  // thread. Work is not run when no document is open, nor, when Serial is given (not 0), when the
  // open document is not the one of that DocumentSerial (Done still runs). Work finds the open
  // document selected in Engine. Work reports its own failures: an exception escaping it is
  // dropped (Done still runs).
  void Run(std::function<void(TOrvelPDF& Engine)> Work, std::function<void()> Done = {}, uint64_t Serial = 0);
  // A new engine (from the factory) with the open file opened in it; nullptr when no document is
  // open or it cannot be opened. Any thread: for long work that runs on a copy.
  std::unique_ptr<TOrvelPDF> OpenCopy() const;
  // The same of File (the file of a document that was open when a command was asked for).
  std::unique_ptr<TOrvelPDF> OpenCopy(const std::u16string& File) const;
  // Drops the queued requests (their completions never run), asks the running drawing to stop,
  // and waits for the worker to end; later requests are refused. Returns as soon as the request
  // that runs ends.
  void Shutdown();
  // Requests queued, running, or whose completion has not run yet.
  bool Busy() const;
  // Without a dispatcher: runs the completions that came back (on the caller's thread).
  void Pump();
  // Without a dispatcher: waits until no request is left and their completions ran.
  void WaitIdle();

  // Opens File in a new engine on the worker; when it opened, it becomes the open document (page 1,
  // range 1 .. page count, the zoom kept; the observers are told) before Done runs with true; on
  // failure nothing changes and Done gets false with the engine's error code, or with
  // OpenOvertaken when the session was closed or opened again before the open ended (that holds).
  static constexpr int32_t OpenOvertaken = -1;
  void Open(const std::u16string& File, std::function<void(bool Opened, int32_t ErrorCode)> Done = {});
  // Opens File into Engine (a new engine, off the window's thread if need be); the engine when
  // the file opened, nothing otherwise (then ErrorCode, when given, receives the engine's error
  // code of the failed open). Touches no session.
  static std::unique_ptr<TOrvelPDF> OpenInto(std::unique_ptr<TOrvelPDF> Engine, const std::u16string& File,
                                             int32_t* ErrorCode = nullptr);
  // Makes Engine's selected document the open one as Open does (on the worker; the observers are
  // told when it was taken).
  void Adopt(std::unique_ptr<TOrvelPDF> Engine, const std::u16string& File);
  // No document any more (the engine is freed on the worker after the requests before).
  void Close();

  // Draws the part (Left, Top, Width, Height; pixels of the whole page at Dpi) of Page on the
  // worker; Done gets it on the owner's thread unless Cancel was set meanwhile (a drawing of a
  // document closed meanwhile comes back not drawn). A request whose Cancel is set before it
  // starts is dropped. A drawing ahead of need (Ahead) waits behind every
  // other request, also those that come after it.
  void DrawPagePart(int32_t Page, double Dpi, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                    TCancelFlag Cancel, std::function<void(TPageDrawing& Drawing)> Done, bool Ahead = false);
  // As DrawPagePart, of the first part a view of ViewWidth x ViewHeight pixels shows of Page: the
  // whole page when it is at most WholeSide pixels a side and at most four views large, else its
  // top left part of the view's size and a quarter more.
  void DrawPageStart(int32_t Page, double Dpi, int32_t ViewWidth, int32_t ViewHeight, int32_t WholeSide,
                     TCancelFlag Cancel, std::function<void(TPageDrawing& Drawing)> Done, bool Ahead = false);

  // ---- Kept values (owner's thread) ----
  bool IsOpen() const { return open_; }
  std::u16string FileName() const;
  // The open document's handle in the engine, recorded when it was opened: the splits and the
  // properties work on it whatever other documents the engine holds.
  int32_t DocumentHandle() const { return handle_; }
  // Names the open document: a number no other document opened in this session had; 0 when none
  // is open. A command keeps it to work on the document it was asked for and no other.
  uint64_t DocumentSerial() const { return open_ ? serial_ : 0; }
  int32_t PageCount() const { return open_ ? count_ : 0; }
  // The current page's MediaBox size in points and whether it is turned by 90 or 270 degrees, as
  // last learnt from the worker (the previous page's until the current one's arrive).
  double CurrentPageWidth() const { return pageWidth_; }
  double CurrentPageHeight() const { return pageHeight_; }
  bool IsPageSideways() const { return sideways_; }
  // Whether the values above are the current page's.
  bool PageSizeKnown() const { return open_ && pageInfoOf_ == page_; }
  // What the open document's owner permits, read when it was opened (nothing is restricted when
  // no document is open).
  const TDocumentPermissions& Permissions() const { return permissions_; }
  // Whether the document was changed in the properties dialog since it was opened.
  bool Edited() const { return edited_; }
  void NoteEdited() { edited_ = open_; }

  int32_t CurrentPage() const { return page_; }
  int32_t ZoomPercent() const { return zoom_; }
  int32_t FromPage() const { return from_; }
  int32_t ToPage() const { return to_; }
  // Each tells the observers when the value changed.
  void SetCurrentPage(int32_t Page);
  void SetZoomPercent(int32_t Zoom);
  void SetFromPage(int32_t Page);
  void SetToPage(int32_t Page);
  void SetRange(int32_t From, int32_t To);

  // The page moves of the navigation commands; false (nothing changed) where they do nothing: no
  // document, already at the first or last page.
  bool GoPrevious();
  bool GoNext();
  bool GoFirst();
  bool GoLast();

 private:
  struct TRequest {
    std::function<void()> Work;     // on the worker
    std::function<void()> Done;     // then on the owner's thread
    TCancelFlag Cancel;             // set: dropped before it starts
    bool Ahead = false;             // waits behind the requests that are not
  };
  struct TPageInfo {
    double Width = 0, Height = 0;
    bool Sideways = false;
  };
  void Tell(unsigned What);
  void Enqueue(TRequest Request);
  void WorkerLoop();
  void Deliver(std::function<void()> Done);
  // Frees a drawing's pixels on the worker (after what is queued).
  void FreeOnWorker(plat::Bitmap&& Bitmap);
  // On the worker: makes the open document the engine's selected one; false when none.
  bool SelectOpen();
  // On the worker: the size and turn of Page of the open document.
  TPageInfo ReadPageInfo(int32_t Page);
  // Asks the worker for the current page's size and turn.
  void RequestPageInfo();
  // On the worker: Engine becomes the open one; its page count and handle.
  void TakeEngine(std::unique_ptr<TOrvelPDF> Engine, uint64_t Serial, int32_t& Count, int32_t& Handle,
                  TPageInfo& First, TDocumentPermissions& Permissions);
  void Opened(const std::u16string& File, uint64_t Serial, int32_t Count, int32_t Handle, const TPageInfo& First,
              const TDocumentPermissions& Permissions);
  // A drawing of Part (left, top, width, height); with WholeSide above 0 the worker chooses the
  // part as DrawPageStart says.
  void Draw(int32_t Page, double Dpi, std::array<int32_t, 4> Part, int32_t ViewWidth, int32_t ViewHeight,
            int32_t WholeSide, TCancelFlag Cancel, std::function<void(TPageDrawing& Drawing)> Done, bool Ahead);

  TEngineFactory factory_;
  // ---- The worker's (touched on the worker only, or after it ended) ----
  std::unique_ptr<TOrvelPDF> engine_;
  int32_t engineHandle_ = 0;
  uint64_t engineSerial_ = 0;  // the serial of the document engine_ holds
  // ---- Shared ----
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<TRequest> queue_;
  std::vector<std::function<void()>> returned_;  // completions waiting for Pump (no dispatcher)
  TDispatcher dispatcher_;
  TCancelFlag running_;      // the cancel flag of the request that runs (may be null)
  bool working_ = false;
  bool stop_ = false;
  bool shutDown_ = false;
  std::atomic<int> outstanding_{0};  // requests whose completion has not run
  std::thread worker_;
  std::u16string fileName_;  // under mutex_: read by OpenCopy on any thread
  // ---- The owner's thread ----
  bool open_ = false;
  int32_t handle_ = 0;
  uint64_t serial_ = 0;   // the open document's
  uint64_t serials_ = 0;  // the serials given so far
  int32_t count_ = 0;
  int32_t page_ = 0, zoom_ = 100, from_ = 0, to_ = 0;
  double pageWidth_ = 0, pageHeight_ = 0;
  bool sideways_ = false;
  int32_t pageInfoOf_ = 0;
  TDocumentPermissions permissions_;
  bool edited_ = false;
  uint64_t generation_ = 0;  // counts opens and closes: late answers for another document are dropped
  std::vector<IDocumentObserver*> observers_;
};
