#pragma once
// The commands of a tab's controller, made from one table: each row gives the action's field in
// the controller, its object name (the control name), caption, shortcut, hint (the caption without
// "&" when none is given), standard icon, the job scope whose jobs disable it, and the handler it
// triggers. The actions belong to the window, so they are found by their object names there.
#include <QAction>
#include <QKeySequence>
#include <QStyle>
#include <QWidget>

#include <initializer_list>

#include "app/ui/JobRunner.h"
#include "app/ui/RibbonBar.h"

template <class C>
struct TCommandRow {
  QAction* C::*Field;
  const char* Name;
  const char* Caption;
  QKeySequence Keys;
  const char* Hint;  // nullptr: the caption without "&"
  QStyle::StandardPixmap Icon;
  TJobScope Scope;
  void (C::*Handler)();
};

// Makes the actions of Rows for Owner. A handler is not run while a job of its scope runs (the
// action is disabled then; this also holds for a key that reaches the handler another way).
template <class C>
void MakeCommands(C* Owner, QWidget* Window, TJobRunner& Jobs, std::initializer_list<TCommandRow<C>> Rows) {
  for (const TCommandRow<C>& row : Rows) {
    QAction* a = RibbonBar::NewAction(Window, QString::fromLatin1(row.Name), QString::fromLatin1(row.Caption), row.Keys);
    if (row.Hint) a->setToolTip(QString::fromLatin1(row.Hint));
    a->setIcon(Window->style()->standardIcon(row.Icon));
    if (!row.Keys.isEmpty()) Window->addAction(a);  // the shortcut works whichever tab is shown
    Owner->*(row.Field) = a;
    const TJobScope scope = row.Scope;
    auto handler = row.Handler;
    QObject::connect(a, &QAction::triggered, Owner, [Owner, handler, scope, &Jobs] {
      if (scope != TJobScope::None && Jobs.Busy(scope)) return;
      (Owner->*handler)();
    });
    Jobs.Register(scope, a);
  }
}
