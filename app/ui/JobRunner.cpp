#include "app/ui/JobRunner.h"

#include <QAction>
#include <QWidget>

#include <algorithm>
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
};

TJobRunner::TJobRunner(QObject* Parent, std::function<void(const QString&)> ShowError)
    : QObject(Parent), showError_(std::move(ShowError)) {
  progressTimer_.setInterval(kProgressIntervalMs);
  connect(&progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
}

TJobRunner::~TJobRunner() { Shutdown(); }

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
  running_.push_back(std::make_unique<TRunning>());
  TRunning* r = running_.back().get();
  r->Job = std::move(Job);
  UpdateCommands();
  if (r->Job.Progress) {
    ShowProgress(true);
    progressTimer_.start();
  }
  r->Thread = std::thread([this, r] {
    try {
      r->Job.Work();
    } catch (const std::exception& e) {
      r->Threw = true;
      r->Error = QString::fromUtf8(e.what());
    } catch (...) {
      r->Threw = true;
    }
    // Back to the window's thread; dropped when the runner is gone.
    QMetaObject::invokeMethod(this, [this, r] { Finish(r); }, Qt::QueuedConnection);
  });
  return true;
}

void TJobRunner::Finish(TRunning* Job) {
  auto it = running_.begin();
  while (it != running_.end() && it->get() != Job) ++it;
  if (it == running_.end()) return;  // already waited for by Shutdown
  std::unique_ptr<TRunning> r = std::move(*it);
  running_.erase(it);
  // The work is done, but its thread may still be ending: it is joined later (by the next Start
  // or Shutdown), not while the window waits.
  ended_.push_back(std::move(r->Thread));
  // The commands, the cursor and the progress area come back before the result is shown: a
  // message box of Done or Failed already sees the window as it is after the job.
  UpdateCommands();
  EndBusyCursor();
  if (r->Job.Progress) emit ProgressEnded(quintptr(r.get()));
  if (std::none_of(running_.begin(), running_.end(), [](const auto& j) { return bool(j->Job.Progress); }))
    progressTimer_.stop();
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
  while (!running_.empty()) {
    std::unique_ptr<TRunning> r = std::move(running_.front());
    running_.pop_front();
    r->Thread.join();
    UpdateCommands();
    EndBusyCursor();
    if (r->Job.Progress) emit ProgressEnded(quintptr(r.get()));
  }
  JoinEnded();
}

void TJobRunner::CancelJob(quintptr Id) {
  for (auto& r : running_) {
    if (quintptr(r.get()) != Id || !r->Job.Progress) continue;
    if (r->Job.Progress->Cancelled() || !r->Job.Progress->Cancel()) return;  // not now
    if (r->Job.Cancel) r->Job.Cancel();
    ShowProgress();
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
