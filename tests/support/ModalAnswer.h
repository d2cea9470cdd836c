#pragma once
// Answers the program's own modal dialogs in window tests: a timer waits for the next modal
// dialog of a class to open (inside its exec()) and hands it to a function that fills it in and
// closes it.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

namespace orvtest {

// The state of one expected dialog: whether it came.
struct ModalWatch {
  bool Seen = false;
  // Set to stop waiting (when the dialog is not expected to come).
  bool Cancelled = false;
};

// Calls Answer with the next modal dialog of class T that becomes active within TimeoutMs; the
// answer must close it (accept, reject or a button). The watch tells whether it came.
template <class T>
std::shared_ptr<ModalWatch> WhenModal(std::function<void(T*)> Answer, int TimeoutMs = 10000) {
  auto Watch = std::make_shared<ModalWatch>();
  auto* Timer = new QTimer(qApp);  // freed with the application when never stopped
  auto Left = std::make_shared<int>(TimeoutMs / 10);
  QObject::connect(Timer, &QTimer::timeout, [Timer, Watch, Left, Answer] {
    if (Watch->Cancelled) {
      Timer->stop();
      Timer->deleteLater();
      return;
    }
    if (auto* Dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      Timer->stop();
      Timer->deleteLater();
      Watch->Seen = true;
      Answer(Dialog);
      return;
    }
    if (--*Left <= 0) {
      Timer->stop();
      Timer->deleteLater();
    }
  });
  Timer->start(10);
  return Watch;
}

}  // namespace orvtest
