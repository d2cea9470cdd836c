// main() of the tests of the program's services and window: one QApplication for the whole run,
// on the offscreen platform unless QT_QPA_PLATFORM names another, with the C locale so that no
// number or date goes through a decimal comma. Its notify measures the processor time of each
// event of the window's thread for the timing tests (EventTimes.h).
#include <QApplication>
#include <QLocale>
#include <QThread>

#include <time.h>

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/EventTimes.h"

namespace {

const apptest::TEventTimeSink* eventTimeSink = nullptr;
int deliveryDepth = 0;  // of the window's thread

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

// Counts the window's thread's delivery depth while it lives.
struct TDelivery {
  TDelivery() { ++deliveryDepth; }
  ~TDelivery() { --deliveryDepth; }
};

class TTestApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* Receiver, QEvent* Event) override {
    if (QThread::currentThread() != thread()) return QApplication::notify(Receiver, Event);
    const apptest::TEventTimeSink* sink = deliveryDepth == 0 ? eventTimeSink : nullptr;
    // Read before the delivery, which may delete the receiver or the event.
    const char* receiverClass = sink != nullptr && Receiver != nullptr ? Receiver->metaObject()->className() : "";
    const int eventType = sink != nullptr && Event != nullptr ? int(Event->type()) : 0;
    const double start = sink != nullptr ? ThreadCpuMs() : 0;
    bool handled = false;
    {
      const TDelivery delivery;
      handled = QApplication::notify(Receiver, Event);
    }
    // A sink removed or replaced meanwhile is not called.
    if (sink != nullptr && sink == eventTimeSink) (*sink)(ThreadCpuMs() - start, receiverClass, eventType);
    return handled;
  }
};

}  // namespace

namespace apptest {
void SetEventTimeSink(const TEventTimeSink* Sink) { eventTimeSink = Sink; }
}  // namespace apptest

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TTestApplication app(argc, argv);
  std::setlocale(LC_ALL, "C");
  QLocale::setDefault(QLocale::c());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
