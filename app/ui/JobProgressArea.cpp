/*
 * Keeps one row of widgets per job id in shown_, created on the first ProgressChanged for that id
 * and removed on ProgressEnded. The area is shown while any row exists. Each update finds the
 * row's label, bar and button by their object names.
 */
#include "app/ui/JobProgressArea.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/ui/JobRunner.h"

TJobProgressArea::TJobProgressArea(TJobRunner& Jobs, QWidget* Parent)
    : QWidget(Parent), jobs_(Jobs), rows_(new QHBoxLayout(this)) {
  setObjectName(QStringLiteral("JobProgressArea"));
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(12);
  hide();
  connect(&jobs_, &TJobRunner::ProgressChanged, this, &TJobProgressArea::Changed);
  connect(&jobs_, &TJobRunner::ProgressEnded, this, &TJobProgressArea::Ended);
}

void TJobProgressArea::Changed(quintptr Id, const QString& Text, int Done, int Total, bool CanCancel) {
  QWidget* row = shown_.value(Id);
  if (!row) {
    row = new QWidget(this);
    row->setObjectName(QStringLiteral("JobProgress"));
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    auto* text = new QLabel(row);
    text->setObjectName(QStringLiteral("JobProgressText"));
    auto* bar = new QProgressBar(row);
    bar->setObjectName(QStringLiteral("JobProgressBar"));
    bar->setFixedWidth(180);
    bar->setTextVisible(false);
    auto* cancel = new QPushButton(tr("Cancel"), row);
    cancel->setObjectName(QStringLiteral("JobCancel"));
    cancel->setFocusPolicy(Qt::NoFocus);  // the keys stay with the preview
    // The button passes the job's id back to the runner, which may decline to cancel that job at
    // that moment.
    connect(cancel, &QPushButton::clicked, this, [this, Id] { jobs_.CancelJob(Id); });
    box->addWidget(text);
    box->addWidget(bar);
    box->addWidget(cancel);
    rows_->addWidget(row);
    shown_.insert(Id, row);
    show();
  }
  row->findChild<QLabel*>(QStringLiteral("JobProgressText"))->setText(Text);
  auto* bar = row->findChild<QProgressBar*>(QStringLiteral("JobProgressBar"));
  // Without a count the bar only shows that the work goes on.
  bar->setRange(0, Total > 0 ? Total : 0);
  if (Total > 0) bar->setValue(Done);
  row->findChild<QPushButton*>(QStringLiteral("JobCancel"))->setEnabled(CanCancel);
}

void TJobProgressArea::Ended(quintptr Id) {
  QWidget* row = shown_.take(Id);
  if (!row) return;
  row->hide();
  // The row is hidden at once and deleted later from the event loop.
  row->deleteLater();
  if (shown_.isEmpty()) hide();
}
