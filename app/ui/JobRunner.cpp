#include "app/ui/JobRunner.h"

#include <QAction>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>

#include "app/core/JobProgress.h"
#include "app/services/BusyCursor.h"

namespace {
// How often the window is told the progress of the running jobs.
constexpr int kProgressIntervalMs = 100;
}  // namespace

struct TJobRunner::TRunning {
  TJob Job;
  std::thread Thread;
  QString Error;   // set by the worker when Work threw
  bool Threw = false;
  QString ShownText;  // the progress last told to the window
  int ShownDone = -1, ShownTotal = -1;
  bool ShownCancel = false;
  // Set by the worker when Work has returned, for the bounded waits of Shutdown.
  std::mutex EndMutex;
  std::condition_variable EndedChanged;
  bool Ended = false;
  bool GraceStarted = false;  // a cancelled job that may be let go: its grace runs
};

// The runner as its workers reach it: nullptr once it is gone.
struct TJobRunner::TLink {
  std::mutex Mutex;
  TJobRunner* Runner = nullptr;
};

TJobRunner::TJobRunner(QObject* Parent, std::function<void(const QString&)> ShowError)
    : QObject(Parent), showError_(std::move(ShowError)), link_(std::make_shared<TLink>()) {
  link_->Runner = this;
  progressTimer_.setInterval(kProgressIntervalMs);
  connect(&progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
}

TJobRunner::~TJobRunner() {
  Shutdown();
  std::lock_guard<std::mutex> lock(link_->Mutex);
  link_->Runner = nullptr;
}

void TJobRunner::Register(TJobScope Scope, QObject* Command) {
  if (Scope == TJobScope::None || !Command) return;
  // Commands of dialogs that are gone make room.
  std::erase_if(commands_, [](const TCommand& c) { return c.Object.isNull(); });
  auto it = std::find_if(commands_.begin(), commands_.end(), [&](const TCommand& c) { return c.Object == Command; });
  if (it == commands_.end()) it = commands_.insert(commands_.end(), TCommand{Command, {}, false, true});
  it->Scopes.push_back(Scope);
  UpdateCommands();
}

bool TJobRunner::Busy(TJobScope Scope) const {
  for (const auto& r : running_)
    if (r->Job.Scope == Scope) return true;
  return false;
}

namespace {
bool IsEnabled(QObject* O) {
  if (auto* a = qobject_cast<QAction*>(O)) return a->isEnabled();
  if (auto* w = qobject_cast<QWidget*>(O)) return w->isEnabled();
  return true;
}
void SetEnabled(QObject* O, bool Enabled) {
  if (auto* a = qobject_cast<QAction*>(O)) a->setEnabled(Enabled);
  else if (auto* w = qobject_cast<QWidget*>(O)) w->setEnabled(Enabled);
}
}  // namespace

void TJobRunner::UpdateCommands() {
  for (TCommand& c : commands_) {
    if (!c.Object) continue;
    const bool hold = std::any_of(c.Scopes.begin(), c.Scopes.end(), [this](TJobScope s) { return Busy(s); });
    if (hold == c.Held) continue;
    if (hold) c.WasEnabled = IsEnabled(c.Object);
    SetEnabled(c.Object, hold ? false : c.WasEnabled);
    c.Held = hold;
  }
}

void TJobRunner::JoinEnded() {
  for (std::thread& t : ended_) t.join();
  ended_.clear();
}

bool TJobRunner::Start(TJob Job) {
  if (shutDown_ || !Job.Work || Busy(Job.Scope)) return false;
  JoinEnded();
  BeginBusyCursor();
  running_.push_back(std::make_shared<TRunning>());
  TRunning* r = running_.back().get();
  r->Job = std::move(Job);
  UpdateCommands();
  if (r->Job.Progress) {
    ShowProgress(true);
    progressTimer_.start();
  }
  std::shared_ptr<TRunning> shared = running_.back();
  r->Thread = std::thread([link = link_, shared] {
    // The record lives as long as this thread or its Finish still on its way, so a job let go
    // never leaves a pointer that a later job could take.
    TRunning* r = shared.get();
    try {
      r->Job.Work();
    } catch (const std::exception& e) {
      r->Threw = true;
      r->Error = QString::fromUtf8(e.what());
    } catch (...) {
      r->Threw = true;
    }
    {
      std::lock_guard<std::mutex> lock(r->EndMutex);
      r->Ended = true;
    }
    r->EndedChanged.notify_all();
    // Back to the window's thread; dropped when the runner is gone or has let the job go.
    std::lock_guard<std::mutex> lock(link->Mutex);
    if (TJobRunner* runner = link->Runner)
      QMetaObject::invokeMethod(runner, [runner, shared] { runner->Finish(shared.get()); }, Qt::QueuedConnection);
  });
  return true;
}

std::shared_ptr<TJobRunner::TRunning> TJobRunner::TakeOut(TRunning* Job, bool LetGo) {
  auto it = std::find_if(running_.begin(), running_.end(), [Job](const auto& r) { return r.get() == Job; });
  if (it == running_.end()) return nullptr;
  std::shared_ptr<TRunning> r = std::move(*it);
  running_.erase(it);
  if (LetGo) {
    // The thread keeps the job's record alive until it ends; nothing waits for it any more.
    r->Thread.detach();
    letGo_ = true;
  } else {
    // The work is done, but its thread may still be ending: it is joined later (by the next
    // Start or Shutdown), not while the window waits.
    ended_.push_back(std::move(r->Thread));
  }
  UpdateCommands();
  EndBusyCursor();
  if (r->Job.Progress) emit ProgressEnded(quintptr(r.get()));
  if (std::none_of(running_.begin(), running_.end(), [](const auto& j) { return bool(j->Job.Progress); }))
    progressTimer_.stop();
  return r;
}

void TJobRunner::Finish(TRunning* Job) {
  // The commands, the cursor and the progress area come back before the result is shown: a
  // message box of Done or Failed already sees the window as it is after the job.
  const std::shared_ptr<TRunning> r = TakeOut(Job, false);
  if (!r) return;  // already waited for by Shutdown, or let go
  if (r->Job.Progress && r->Job.Progress->Cancelled()) {
    // The user's wish: no message, whatever the work made of it.
    if (r->Job.Cancelled) r->Job.Cancelled();
  } else if (!r->Threw) {
    if (r->Job.Done) r->Job.Done();
  } else {
    const QString text = r->Error.isEmpty() ? tr("The command failed.") : tr("The command failed: %1").arg(r->Error);
    if (r->Job.Failed) r->Job.Failed(text);
    else if (showError_) showError_(text);
  }
  emit Finished(r->Job.Scope);
}

void TJobRunner::Shutdown() {
  shutDown_ = true;
  progressTimer_.stop();
  for (auto& r : running_) {
    if (r->Job.Progress) r->Job.Progress->Cancel();
    if (r->Job.Cancel) r->Job.Cancel();
  }
  // The jobs that may be let go share one grace from now; the others are waited for.
  const auto graceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCancelGraceMs);
  while (!running_.empty()) {
    std::shared_ptr<TRunning> r = running_.front();
    bool ended = true;
    if (r->Job.MayLetGo) {
      std::unique_lock<std::mutex> lock(r->EndMutex);
      ended = r->EndedChanged.wait_until(lock, graceEnd, [&] { return r->Ended; });
    }
    if (!ended) {
      LetGoOf(r.get(), false);
      continue;
    }
    running_.pop_front();
    r->Thread.join();
    UpdateCommands();
    EndBusyCursor();
    if (r->Job.Progress) emit ProgressEnded(quintptr(r.get()));
  }
  JoinEnded();
}

void TJobRunner::CancelRunning(TRunning& Job) {
  if (Job.Job.Cancel) Job.Job.Cancel();
  if (!Job.Job.MayLetGo || Job.GraceStarted) return;
  Job.GraceStarted = true;
  // The job itself is watched, not its address: a job started after this one ended may be given
  // the same memory.
  std::weak_ptr<TRunning> job;
  for (const auto& r : running_)
    if (r.get() == &Job) job = r;
  QTimer::singleShot(kCancelGraceMs, this, [this, job] {
    if (const auto r = job.lock()) LetGoOf(r.get(), true);
  });
}

void TJobRunner::LetGoOf(TRunning* Job, bool Tell) {
  const std::shared_ptr<TRunning> r = TakeOut(Job, true);
  if (!r || !Tell) return;
  if (r->Job.Cancelled) r->Job.Cancelled();
  emit Finished(r->Job.Scope);
}

void TJobRunner::CancelJob(quintptr Id) {
  for (auto& r : running_) {
    if (quintptr(r.get()) != Id || !r->Job.Progress) continue;
    if (r->Job.Progress->Cancelled() || !r->Job.Progress->Cancel()) return;  // not now
    ShowProgress();
    CancelRunning(*r);
    return;
  }
}

void TJobRunner::CancelScope(TJobScope Scope) {
  for (auto& r : running_)
    if (r->Job.Scope == Scope) {
      CancelRunning(*r);
      return;
    }
}

void TJobRunner::ShowProgress(bool Always) {
  for (auto& r : running_) {
    if (!r->Job.Progress) continue;
    const TJobProgress::TState state = r->Job.Progress->State();
    const QString text = QString::fromStdU16String(r->Job.Progress->Text());
    const bool canCancel = state.Cancellable && !state.Cancelled;
    if (!Always && text == r->ShownText && state.Done == r->ShownDone && state.Total == r->ShownTotal &&
        canCancel == r->ShownCancel)
      continue;
    r->ShownText = text;
    r->ShownDone = state.Done;
    r->ShownTotal = state.Total;
    r->ShownCancel = canCancel;
    emit ProgressChanged(quintptr(r.get()), text, state.Done, state.Total, canCancel);
  }
}
