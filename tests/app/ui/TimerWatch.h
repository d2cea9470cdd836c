#pragma once
// A 10 ms timer on the window's thread that measures how long it waited between its ticks. The wait
// is told twice: as the clock saw it, and less the time the thread was ready to run but the
// processors ran other programs (the scheduler's run-queue delay, from /proc/self/task/<tid>/
// schedstat), which is what the program itself made the timer wait. On a machine shared with
// other builds the first also holds the others' load; the second does not.
#include <QElapsedTimer>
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

class TTimerWatch {
 public:
  // Each is called at every tick (for sampling what the window shows meanwhile).
  explicit TTimerWatch(std::function<void()> OnTick = {}) : onTick_(std::move(OnTick)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    clock_.start();
    Reset();
    timer_.start(10);
  }
  // Forgets what was measured so far (the next wait counts from now).
  void Reset() {
    last_ = clock_.elapsed();
    lastQueued_ = QueuedMs();
    lastCpu_ = ThreadCpuMs();
    longest_ = longestOwn_ = longestOwnBusy_ = 0;
  }
  void Stop() { timer_.stop(); }
  // The longest wait between two ticks as the clock saw it, and less the run-queue delay; how much
  // of the latter the thread was busy (the rest it waited on something).
  int64_t Longest() const { return longest_; }
  int64_t LongestOwn() const { return longestOwn_; }
  int64_t LongestOwnBusy() const { return longestOwnBusy_; }

 private:
  double QueuedMs() const { return ThreadQueuedMs(); }
  void Tick() {
    const int64_t now = clock_.elapsed();
    const double queued = QueuedMs();
    const double cpu = ThreadCpuMs();
    const int64_t wait = now - last_;
    longest_ = std::max(longest_, wait);
    const int64_t own = int64_t(wait - (queued - lastQueued_));
    if (own > longestOwn_) {
      longestOwn_ = own;
      longestOwnBusy_ = int64_t(cpu - lastCpu_);
    }
    last_ = now;
    lastQueued_ = queued;
    lastCpu_ = cpu;
    if (onTick_) onTick_();
  }

  std::function<void()> onTick_;
  QTimer timer_;
  QElapsedTimer clock_;
  int64_t last_ = 0, longest_ = 0, longestOwn_ = 0, longestOwnBusy_ = 0;
  double lastQueued_ = 0, lastCpu_ = 0;
};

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
