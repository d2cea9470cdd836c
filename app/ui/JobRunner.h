#pragma once
// Every long command of the window (opening, saving and printing the document, converting,
// merging, splitting, encrypting, decrypting, signing, importing, scanning, recognising, exporting)
// runs through one job runner: the work runs on a thread of its own while the window keeps
// painting and taking input; the commands that would touch the same document (the job's scope)
// are disabled meanwhile, so input reaching them is neither swallowed nor replayed later; the busy
// cursor is held until the job ends on whatever path. The result (or the error the work threw)
// comes back to the window's thread. A job may offer a Cancel; closing the window cancels what
// can be cancelled and waits for the rest.
//
// A job with a progress record (TJobProgress) is shown while it runs: the work reports its page or
// file count there from its own thread, and the runner passes it to the window a few times a
// second (ProgressChanged), never once per report. Cancel (CancelJob) asks the work to stop at its
// next page or file; a job the user cancelled ends without its Done or Failed, so nothing is said.
//
// At most one job runs per scope. The document session's engine is used on the session's own
// worker only: a job on the open document works on a copy of it, or waits for its request on that
// worker (TTabController::StartOnDocument, StartOnSession).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <list>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

class QWidget;
class TJobProgress;

enum class TJobScope {
  None,       // commands that touch no document (never disabled)
  Convert,    // the conversions of the open document (on a copy of it)
  Print,      // printing the open document (on a copy)
  Split,      // splitting the open document (on a copy)
  Save,       // saving the open document (the session's own engine)
  MergeList,  // the merge list
  ScanPages,  // the scanned pages and the scanner
  OcrText,    // the OCR image and text
  Tools,      // the files of the password and signature commands
  WordExport, // the word processor started on an exported text
};

class TJobRunner : public QObject {
  Q_OBJECT
 public:
  struct TJob {
    TJobScope Scope = TJobScope::None;
    std::function<void()> Work;                   // off the window's thread
    std::function<void()> Done;                   // then on the window's thread, unless Work threw
    std::function<void()> Cancel;                 // stops Work early (any thread); may be empty
    std::function<void(const QString&)> Failed;   // on the window's thread when Work threw; empty: error box
    // When set, the window shows the job's caption, count and a Cancel button while it runs; Work
    // reports through it and stops once it is cancelled.
    std::shared_ptr<TJobProgress> Progress;
    // On the window's thread, in place of Done or Failed, when the user cancelled the job (for
    // what must be put back); may be empty.
    std::function<void()> Cancelled;
    // The work reaches the window only through state it shares (and the window stops reading when
    // the job is let go): a cancelled job of this kind that has not ended within kCancelGraceMs
    // (a device or library that never returns) is let go. Its commands come back, its Cancelled
    // runs, closing the window does not wait for it, and whatever it does afterwards is dropped.
    bool MayLetGo = false;
  };

  // How long a cancelled job that may be let go has to end before it is.
  static constexpr int kCancelGraceMs = 1000;

  // ShowError shows the error box of a failed job that has no Failed of its own.
  TJobRunner(QObject* Parent, std::function<void(const QString&)> ShowError);
  ~TJobRunner() override;

  // A command (QAction or widget) disabled while a job of Scope runs. A command may be registered
  // for several scopes: it is disabled while a job of any of them runs and comes back as it was
  // when the last of them ends. One that is destroyed is forgotten.
  void Register(TJobScope Scope, QObject* Command);
  // Starts Job; false (nothing started) when a job of its scope runs or the runner was shut down.
  bool Start(TJob Job);
  bool Busy(TJobScope Scope) const;
  bool Busy() const { return !running_.empty(); }
  // Cancels the running jobs that can be cancelled, waits for every job to end (those that may be
  // let go for kCancelGraceMs at most), and refuses new ones. Results that had not reached the
  // window's thread are dropped.
  void Shutdown();
  // The user's Cancel of the job shown as Id (ProgressChanged): its work is asked to stop (its
  // progress record and its Cancel). Nothing when that job has ended.
  void CancelJob(quintptr Id);
  // The user's Cancel of the running job of Scope, for jobs with a Cancel of their own and no
  // progress record (the scan's dialog). Nothing when none runs.
  void CancelScope(TJobScope Scope);
  // Whether a job was let go (its thread may still run): the program then ends without waiting
  // for it.
  bool LetGo() const { return letGo_; }

 signals:
  // A job of Scope ended (after its Done or Failed ran).
  void Finished(TJobScope Scope);
  // The progress of the running job Id: its text ("Converting pages: page 3 of 10"), Done of Total
  // (Total 0: no count known), and whether Cancel can stop it now. The first one shows the job.
  void ProgressChanged(quintptr Id, const QString& Text, int Done, int Total, bool CanCancel);
  // The job Id ended: it is no longer shown (before its Done, Failed or Cancelled runs).
  void ProgressEnded(quintptr Id);

 private:
  struct TRunning;
  struct TLink;
  void Finish(TRunning* Job);
  // Asks the work of Job to stop; a job that may be let go is, when it has not ended by then.
  void CancelRunning(TRunning& Job);
  // Forgets Job, whose thread goes on alone: its commands and the cursor come back.
  void LetGoOf(TRunning* Job, bool Tell);
  // Takes Job out of the running ones (nullptr when it is not among them), its thread kept to be
  // joined later or, with LetGo, left to end alone; the commands, the cursor and the progress area
  // come back.
  std::shared_ptr<TRunning> TakeOut(TRunning* Job, bool LetGo);
  // Disables the commands of the scopes that have a running job and gives the others back.
  void UpdateCommands();
  // Tells the window the progress of the jobs that show one and changed since the last time.
  void ShowProgress(bool Always = false);
  // Joins the threads of the jobs that have ended.
  void JoinEnded();

  std::function<void(const QString&)> showError_;
  // The workers' way back to the window's thread, cut when the runner goes.
  std::shared_ptr<TLink> link_;
  std::list<std::shared_ptr<TRunning>> running_;
  std::vector<std::thread> ended_;  // threads of ended jobs, not joined yet
  struct TCommand {
    QPointer<QObject> Object;
    std::vector<TJobScope> Scopes;
    bool Held = false;        // disabled by a job
    bool WasEnabled = true;   // its state before that
  };
  std::vector<TCommand> commands_;
  QTimer progressTimer_;  // runs while a job shows its progress
  bool shutDown_ = false;
  bool letGo_ = false;
};
