/*
 * Implements the helpers shared by the tab controllers: messages captioned with the settings
 * title, permission checks, the folder and overwrite questions, the export to a word processor,
 * and the two ways a command's work runs. StartOnDocument runs Work in a job on a separately
 * opened copy of the document. When no copy opens, its Done hands the same job to StartOnSession.
 * StartOnSession queues Work on the session's worker and starts a job whose own Work only blocks
 * on a TRequestEnd until the worker has run or dropped the request, so the job's scope stays busy
 * that long. A shared TDocumentRef carries the file name, the serial and any opened copy from one
 * step to the next.
 */
#include "app/ui/TabController.h"

#include <QFileInfo>
#include <QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/core/DocumentSession.h"
#include "app/core/JobProgress.h"
#include "app/core/Settings.h"
#include "app/ui/JobRunner.h"
#include "app/ui/StartApplication.h"
#include "engine/api/OrvelPDF.h"

TTabController::TTabController(const TWindowParts& Parts) : QObject(Parts.Window), parts_(Parts) {}

QString TTabController::Title() { return SettingsText(ApplicationTitle); }

TModalResult TTabController::ShowMessage(const QString& Text, TMsgDlgType Icon, unsigned Buttons) {
  return Dialogs().MessageBox(Window(), Title(), Text, Icon, Buttons);
}

TModalResult TTabController::MessageDlg(const QString& Text, TMsgDlgType Type, unsigned Buttons) {
  return Dialogs().MessageDlg(Window(), Text, Type, Buttons);
}

bool TTabController::Permitted(TPermission Permission) {
  if (Session().Permissions().Allows(Permission)) return true;
  MessageDlg(QString::fromStdString(PermissionRefusedMessage(Permission)), TMsgDlgType::Warning);
  return false;
}

std::shared_ptr<TDocumentRef> TTabController::OpenDocument() const {
  if (!Session().IsOpen()) return nullptr;
  auto doc = std::make_shared<TDocumentRef>();
  doc->File = Session().FileName();
  doc->Serial = Session().DocumentSerial();
  return doc;
}

void TTabController::DocumentGone(const TDocumentRef& Document) {
  MessageDlg(QStringLiteral("%1 was closed before the command could work on it: nothing was done.")
                 .arg(QString::fromStdU16String(Document.File)),
             TMsgDlgType::Warning);
}

bool TTabController::StartOnDocument(TJobRunner::TJob Job, std::function<void(TOrvelPDF& Engine)> Work,
                                     std::shared_ptr<TDocumentRef> Document) {
  if (!Document) Document = OpenDocument();
  if (!Document) return false;
  // Set by the job's Work when no copy could be opened, and read by the Done wrapper to choose
  // between the caller's Done and a retry on the session.
  auto onSession = std::make_shared<bool>(false);
  // The copy is of the file that was open when the command was asked for, whatever is open now.
  Job.Work = [Work, onSession, Document, &session = Session()] {
    // The copy is opened only once per TDocumentRef, so a later step given the same Document
    // reuses it instead of opening the file again.
    if (!Document->Copy) Document->Copy = session.OpenCopy(Document->File);
    if (Document->Copy) Work(*Document->Copy);
    else *onSession = true;
  };
  std::function<void()> done = std::move(Job.Done);
  // Taken after Done was moved out, so it carries the scope, progress and other callbacks.
  // StartOnSession replaces its Work, and the caller's Done is put back just before the retry.
  TJobRunner::TJob again = Job;  // the same command on the session's engine
  Job.Done = [this, onSession, again, done, Work, Document]() mutable {
    if (!*onSession) {
      if (done) done();
      return;
    }
    again.Done = done;
    if (again.Progress) again.Progress->Report(0, 0);
    // StartOnSession compares the serial again, so the fallback runs only while the session still
    // holds the same document; otherwise the user gets DocumentGone instead.
    StartOnSession(std::move(again), Work, Document);
  };
  return Jobs().Start(std::move(Job));
}

namespace {

// Set once a request queued on the session's worker has run, or when it is dropped unrun (its
// work, which holds the last reference, is destroyed).
class TRequestEnd {
 public:
  void Set() {
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate makes a Set that came before Wait count, and sends spurious wake-ups back to
    // waiting.
    changed_.wait(hold, [this] { return ended_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// Held only by the lambda queued on the session's worker. If that lambda is destroyed without
// running, the destructor still sets the end, so the waiting job is released.
class TEndWhenGone {
 public:
  explicit TEndWhenGone(std::shared_ptr<TRequestEnd> End) : end_(std::move(End)) {}
  TEndWhenGone(const TEndWhenGone&) = delete;
  TEndWhenGone& operator=(const TEndWhenGone&) = delete;
  ~TEndWhenGone() { end_->Set(); }

 private:
  std::shared_ptr<TRequestEnd> end_;
};

}  // namespace

bool TTabController::StartOnSession(TJobRunner::TJob Job, std::function<void(TOrvelPDF& Engine)> Work,
                                    std::shared_ptr<TDocumentRef> Document) {
  // Checked before anything is queued, so a command whose scope is still busy refuses without
  // touching the session.
  if (Jobs().Busy(Job.Scope)) return false;
  // A different serial means the document was closed or replaced since the command was asked for.
  if (Document && Session().DocumentSerial() != Document->Serial) {
    DocumentGone(*Document);
    return false;
  }
  const uint64_t serial = Document ? Document->Serial : Session().DocumentSerial();
  auto end = std::make_shared<TRequestEnd>();
  auto ran = std::make_shared<bool>(false);
  std::shared_ptr<TJobProgress> progress = Job.Progress;
  // The job thread only waits here; the real work runs on the session's worker.
  Job.Work = [end] { end->Wait(); };
  if (Document) {
    // The document closed before the worker came to the request: said in place of the result.
    Job.Done = [this, ran, Document, done = std::move(Job.Done)] {
      // ran stays false when the worker dropped the request unrun, so the user hears that the
      // document is gone instead of the caller's Done.
      if (!*ran) DocumentGone(*Document);
      else if (done) done();
    };
  }
  // When the runner refuses the job, nothing is queued on the session.
  if (!Jobs().Start(std::move(Job))) return false;
  // The job runs (and holds its commands) until the worker is done with the request. The request
  // is done on the document open when it was asked for, not on one opened later.
  Session().Run(
      [Work, end, ran, gone = std::make_shared<TEndWhenGone>(end), progress](TOrvelPDF& Engine) {
        *ran = true;
        // A cancel seen here skips Work, but the request still counts as run and still ends the
        // job.
        if (!progress || !progress->Cancelled()) Work(Engine);
        // Setting the end here as well as in TEndWhenGone's destructor does no harm, because Set
        // only turns ended_ true.
        end->Set();
      },
      {}, serial);
  return true;
}

QString TTabController::ChooseFolder() {
  return Dialogs().BrowseForFolder(Window(), QStringLiteral("Please select a folder"));
}

bool TTabController::MayReplace(const std::vector<std::u16string>& Existing) {
  if (Existing.empty()) return true;
  const QString first = QString::fromStdU16String(Existing.front());
  // One existing file is named in full. Several are given by their count and the folder of the
  // first; for example, 3 files in C:\Out give "OK to overwrite the 3 files that already exist in
  // C:/Out".
  const QString question = Existing.size() == 1
                               ? QStringLiteral("OK to overwrite %1").arg(first)
                               : QStringLiteral("OK to overwrite the %1 files that already exist in %2")
                                     .arg(Existing.size())
                                     .arg(QFileInfo(first).absolutePath());
  return MessageDlg(question, TMsgDlgType::Confirmation, mbYes | mbNo) == TModalResult::Yes;
}

void TTabController::ExportToWord(std::u16string Text) {
  struct TOutcome {
    TExportStop Stop;
    std::u16string Error;
    bool Exported = false;
  };
  // Shared by Work, Cancel and Done, which may run on different threads at different times.
  auto outcome = std::make_shared<TOutcome>();
  TJobRunner::TJob job;
  job.Scope = TJobScope::WordExport;
  job.Work = [exporter = Env().WordExport, outcome, text = std::move(Text)] {
    // With no exporter, Exported stays false and Error stays empty, so Done shows the "could not
    // be started" message.
    outcome->Exported = exporter && exporter->ExportText(text, outcome->Error, outcome->Stop);
  };
  // Stops the exporter's wait, so closing the window does not hang on the word processor.
  job.Cancel = [outcome] { outcome->Stop.Stop(); };
  job.Done = [this, outcome] {
    if (outcome->Exported) return;
    MessageDlg(outcome->Error.empty() ? QStringLiteral("The word processor could not be started.")
                                      : QString::fromStdU16String(outcome->Error),
               TMsgDlgType::Error);
  };
  Jobs().Start(std::move(job));
}
