#pragma once
// The window's timing tests: a timer on the window's thread and how long the program kept that
// thread from its event loop (the scheduler's run-queue delay, from /proc/self/task/<tid>/
// schedstat, taken away: on a machine shared with other builds the clock holds their load too).
#include <QElapsedTimer>
#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "app/ui/JobRunner.h"
#include "support/EventTimes.h"

namespace apptest {

// Milliseconds the calling thread spent ready to run but not running (the scheduler's run-queue
// delay, from /proc/self/task/<tid>/schedstat), so far; 0 when the system does not tell.
inline double ThreadQueuedMs() {
  std::ifstream in("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/schedstat");
  uint64_t cpu = 0, queued = 0;
  if (!(in >> cpu >> queued)) return 0;
  return double(queued) / 1e6;
}

// The processor time the calling thread has used so far, in ms.
inline double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

// The time the calling thread took for something, less the time it waited for a processor that
// other programs had: what the code itself spent, working or waiting on its own threads and
// locks. On a quiet machine it is the clock's time; beside other work it does not grow with their
// load. Started on construction; read on the same thread.
class TOwnTime {
 public:
  TOwnTime() : queued_(ThreadQueuedMs()) { clock_.start(); }
  int64_t Ms() const { return clock_.elapsed() - int64_t(ThreadQueuedMs() - queued_); }
  int64_t ClockMs() const { return clock_.elapsed(); }

 private:
  QElapsedTimer clock_;
  double queued_;
};

// A 10 ms timer on the window's thread, and how long the thread was kept from its event loop.
// Longest(): the longest wait between two ticks as the clock saw it (other programs on a busy
// machine, and a virtual machine's late timers, lengthen it). LongestOwn(): the longest stretch
// from the thread's waking in its event loop to its next wait there (the event dispatcher's awake
// and aboutToBlock), less the time in between that it was ready to run but other programs had the
// processor: how long events waited for the program, working or blocked on its own threads and
// locks (the latter also grows when those threads wait for a processor). LongestBusy(): the most
// the thread worked in one such stretch, which other programs do not lengthen: what the timing
// tests judge, with LongestOwn() under kNeverBlockedMs. The thread must wait in an event loop
// (RunUntil, RunUntilNoJob), as the program does, not in a sleep.
// LongestBusy() is measured per event (the tests' application times each event the window's thread
// handles, EventTimes.h), not per stretch: a stretch handles every event that piled up while the
// thread was away, more of them the busier the machine, so its processor time grows with the
// load though no event takes longer. One event's processor time is the program's own work.
// The longest the window's thread may be kept from its event loop at all: it never waits on a
// whole drawing or job (seconds), however busy the machine.
constexpr int64_t kNeverBlockedMs = 3000;

class TTimerWatch {
 public:
  // Each is called at every tick (for sampling what the window shows meanwhile).
  explicit TTimerWatch(std::function<void()> OnTick = {}) : onTick_(std::move(OnTick)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    if (auto* loop = QAbstractEventDispatcher::instance()) {
      QObject::connect(loop, &QAbstractEventDispatcher::awake, &timer_, [this] { Awake(); });
      QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, &timer_, [this] { AboutToBlock(); });
    }
  }
  ~TTimerWatch() { SetEventTimeSink(nullptr); }
  TTimerWatch(const TTimerWatch&) = delete;
  TTimerWatch& operator=(const TTimerWatch&) = delete;
  void Start() {
    clock_.start();
    Reset();
    SetEventTimeSink(&eventSink_);
    timer_.start(10);
  }
  // Forgets what was measured so far (the next wait counts from now).
  void Reset() {
    last_ = clock_.elapsed();
    longest_ = longestOwn_ = longestBusy_ = 0;
    longestEvent_.clear();
    Awake(true);
  }
  void Stop() {
    AboutToBlock();
    SetEventTimeSink(nullptr);
    timer_.stop();
  }
  int64_t Longest() const { return longest_; }
  int64_t LongestOwn() const { return longestOwn_; }
  int64_t LongestBusy() const { return longestBusy_; }
  // What was measured, for the test's output.
  std::string Told() const {
    return "the timer's longest wait " + std::to_string(longest_) + " ms by the clock; the window's thread kept from its "
           "event loop " + std::to_string(longestOwn_) + " ms at most, less the time other programs had the processor; "
           "the most it worked on one event " + std::to_string(longestBusy_) + " ms (" + longestEvent_ + ")";
  }

 private:
  void Awake(bool Always = false) {
    if (!waiting_ && !Always) return;
    waiting_ = false;
    stretchStart_ = clock_.isValid() ? clock_.elapsed() : 0;
    stretchQueued_ = ThreadQueuedMs();
  }
  void AboutToBlock() {
    if (waiting_ || !clock_.isValid()) return;
    waiting_ = true;
    longestOwn_ = std::max<int64_t>(longestOwn_, clock_.elapsed() - stretchStart_ - int64_t(ThreadQueuedMs() - stretchQueued_));
  }
  void Tick() {
    const int64_t now = clock_.elapsed();
    longest_ = std::max<int64_t>(longest_, now - last_);
    last_ = now;
    if (onTick_) onTick_();
  }

  std::function<void()> onTick_;
  const TEventTimeSink eventSink_ = [this](double CpuMs, const char* ReceiverClass, int EventType) {
    if (int64_t(CpuMs) <= longestBusy_) return;
    longestBusy_ = int64_t(CpuMs);
    longestEvent_ = std::string(ReceiverClass) + ", event type " + std::to_string(EventType);
  };
  std::string longestEvent_;
  QTimer timer_;
  QElapsedTimer clock_;
  int64_t last_ = 0, longest_ = 0, longestOwn_ = 0, longestBusy_ = 0;
  bool waiting_ = false;
  int64_t stretchStart_ = 0;
  double stretchQueued_ = 0;
};

// Runs the window's event loop (the thread waits in it for events, as the program does) until
// Done() holds or Ms passed; Done() is asked every 5 ms. True when it holds.
inline bool RunUntil(const std::function<bool()>& Done, int Ms) {
  if (Done()) return true;
  QEventLoop loop;
  QTimer limit, poll;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (Done()) loop.quit();
  });
  limit.start(Ms);
  poll.start(5);
  loop.exec();
  return Done();
}

// Runs the window's event loop (as the program does: the thread sleeps until an event comes, never
// in between) until no job runs or Ms passed; true when none runs.
inline bool RunUntilNoJob(const TJobRunner& Jobs, int Ms) {
  if (!Jobs.Busy()) return true;
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&Jobs, &TJobRunner::Finished, &loop, [&] {
    if (!Jobs.Busy()) loop.quit();
  });
  limit.start(Ms);
  loop.exec();
  return !Jobs.Busy();
}

}  // namespace apptest
