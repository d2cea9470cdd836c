/*
 * Runs a command's work on a worker thread while a local QEventLoop keeps the window painting. An
 * application-wide event filter swallows input and close requests aimed at that window until the
 * worker quits the loop. An exception from the work is caught on the worker, carried back as an
 * exception_ptr and rethrown on the caller's thread after the join.
 */
#include "app/ui/ResponsiveWork.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <thread>

namespace {

// Swallows user input and close requests aimed at one window.
class TInputHold : public QObject {
 public:
  explicit TInputHold(QWidget* Window) : window_(Window) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::Close: {
        auto* w = qobject_cast<QWidget*>(Watched);
        // Children are matched through their top-level window, so clicks on any control inside it
        // are held. Once the window is gone the QPointer is null and nothing is held.
        if (w && window_ && w->window() == window_->window()) {
          Event->ignore();
          return true;
        }
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

void RunWhileResponsive(QWidget* Window, const std::function<void()>& Work) {
  TInputHold hold(Window);
  qApp->installEventFilter(&hold);  // the last one installed sees events first
  QEventLoop loop;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      Work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  qApp->removeEventFilter(&hold);
  if (failure) std::rethrow_exception(failure);
}
