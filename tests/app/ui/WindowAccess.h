#pragma once
// Reaching the main window's controls by their control names, and letting its jobs end.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QString>
#include <QTest>
#include <QWidget>

#include "app/core/DocumentSession.h"
#include "app/ui/FormMain.h"
#include "app/ui/JobRunner.h"
#include "app/ui/PreviewController.h"

namespace apptest {

// The control (or action) of the window named Name; nullptr when there is none.
template <class T = QAction>
T* Find(const QWidget& Window, const char* Name) {
  return Window.findChild<T*>(QString::fromLatin1(Name));
}

// Processes the window's events until no job runs, the document session's worker has nothing
// left to do and the preview shows the page it asked for (or Ms passed); true when all is done.
// The bound only guards against a hang: an instrumented build on a busy machine takes minutes for
// what takes seconds alone.
inline bool WaitForJobs(const TFormMain& Window, int Ms = 600000) {
  return QTest::qWaitFor(
      [&] { return !Window.Jobs().Busy() && !Window.Session().Busy() && Window.Preview().PageReady(); }, Ms);
}

// Triggers the command Name and lets the jobs it started end.
inline void TriggerAndWait(const TFormMain& Window, const char* Name) {
  if (QAction* a = Find<QAction>(Window, Name)) a->trigger();
  WaitForJobs(Window);
}

// Clicks the tab Tab of the ribbon (by its page's name) as the user does.
inline void ClickTab(const TFormMain& Window, const char* Tab) {
  auto* ribbon = Find<QTabWidget>(Window, "Ribbon");
  if (!ribbon) return;
  for (int i = 0; i < ribbon->count(); ++i)
    if (ribbon->widget(i)->objectName() == QLatin1String(Tab))
      QTest::mouseClick(ribbon->tabBar(), Qt::LeftButton, {}, ribbon->tabBar()->tabRect(i).center());
}

// Clicks the ribbon's button of the command Name (on the tab Tab) as the user does.
inline void ClickCommand(const TFormMain& Window, const char* Tab, const char* Name) {
  ClickTab(Window, Tab);
  if (auto* button = Window.findChild<QToolButton*>(QString::fromLatin1(Name) + QStringLiteral("Button")))
    QTest::mouseClick(button, Qt::LeftButton);
}

// Types Text into an editable combo box key by key, in place of what it held.
inline void TypeInto(QComboBox* Combo, const QString& Text) {
  Combo->lineEdit()->setFocus();
  Combo->lineEdit()->selectAll();
  QTest::keyClick(Combo->lineEdit(), Qt::Key_Backspace);
  QTest::keyClicks(Combo->lineEdit(), Text);
}

}  // namespace apptest
