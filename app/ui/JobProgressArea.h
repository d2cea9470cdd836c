#pragma once
// The window's progress area: one row per running job that shows its progress (the job's text
// with its page or file count, a progress bar and a "Cancel" button), hidden while no such job
// runs. It follows the job runner's progress signals; Cancel goes back to the runner.
//
// Object names: the area "JobProgressArea"; in each row "JobProgressText" (the text),
// "JobProgressBar" and "JobCancel".
#include <QHash>
#include <QWidget>

class QHBoxLayout;
class TJobRunner;

class TJobProgressArea : public QWidget {
  Q_OBJECT
 public:
  TJobProgressArea(TJobRunner& Jobs, QWidget* Parent);

 private:
  void Changed(quintptr Id, const QString& Text, int Done, int Total, bool CanCancel);
  void Ended(quintptr Id);

  TJobRunner& jobs_;
  QHBoxLayout* rows_;
  QHash<quintptr, QWidget*> shown_;
};
