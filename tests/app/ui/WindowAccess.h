#pragma once
// Reaching the main window's controls by their control names, and letting its jobs end.
#include <QAction>
#include <QString>
#include <QTest>
#include <QWidget>

#include "app/core/DocumentSession.h"
#include "app/ui/FormMain.h"
#include "app/ui/JobRunner.h"

namespace apptest {

// The control (or action) of the window named Name; nullptr when there is none.
template <class T = QAction>
T* Find(const QWidget& Window, const char* Name) {
  return Window.findChild<T*>(QString::fromLatin1(Name));
}

// Processes the window's events until no job runs and the document session has no request left
// (or Ms passed); true when none runs.
inline bool WaitForJobs(const TFormMain& Window, int Ms = 120000) {
  return QTest::qWaitFor([&] { return !Window.Jobs().Busy() && !Window.Session().Busy(); }, Ms);
}

// Triggers the command Name and lets the jobs it started end.
inline void TriggerAndWait(const TFormMain& Window, const char* Name) {
  if (QAction* a = Find<QAction>(Window, Name)) a->trigger();
  WaitForJobs(Window);
}

}  // namespace apptest
