#include "app/ui/JobRunner.h"

#include <QAction>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <thread>

#include "app/services/BusyCursor.h"

struct TJobRunner::TRunning {
  TJob Job;
  std::thread Thread;
  QString Error;   // set by the worker when Work threw
  bool Threw = false;
};

TJobRunner::TJobRunner(QObject* Parent, std::function<void(const QString&)> ShowError)
    : QObject(Parent), showError_(std::move(ShowError)) {}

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

bool TJobRunner::Start(TJob Job) {
  if (shutDown_ || !Job.Work || Busy(Job.Scope)) return false;
  BeginBusyCursor();
  running_.push_back(std::make_unique<TRunning>());
  TRunning* r = running_.back().get();
  r->Job = std::move(Job);
  UpdateCommands();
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
  r->Thread.join();
  // The commands and the cursor come back before the result is shown: a message box of Done or
  // Failed already sees the window as it is after the job.
  UpdateCommands();
  EndBusyCursor();
  if (!r->Threw) {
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
  for (auto& r : running_)
    if (r->Job.Cancel) r->Job.Cancel();
  while (!running_.empty()) {
    std::unique_ptr<TRunning> r = std::move(running_.front());
    running_.pop_front();
    r->Thread.join();
    UpdateCommands();
    EndBusyCursor();
  }
}
