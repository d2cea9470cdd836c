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
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "app/ui/JobRunner.h"

namespace apptest {

class TTimerWatch {
 public:
  // Each is called at every tick (for sampling what the window shows meanwhile).
  explicit TTimerWatch(std::function<void()> OnTick = {}) : onTick_(std::move(OnTick)) {
    schedstat_ = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/schedstat";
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
    longest_ = longestOwn_ = 0;
  }
  void Stop() { timer_.stop(); }
  // The longest wait between two ticks as the clock saw it, and less the run-queue delay.
  int64_t Longest() const { return longest_; }
  int64_t LongestOwn() const { return longestOwn_; }

 private:
  // Milliseconds this thread spent ready to run but not running, so far (0 when not known).
  double QueuedMs() const {
    std::ifstream in(schedstat_);
    uint64_t cpu = 0, queued = 0;
    if (!(in >> cpu >> queued)) return 0;
    return double(queued) / 1e6;
  }
  void Tick() {
    const int64_t now = clock_.elapsed();
    const double queued = QueuedMs();
    const int64_t wait = now - last_;
    longest_ = std::max(longest_, wait);
    longestOwn_ = std::max(longestOwn_, int64_t(wait - (queued - lastQueued_)));


    last_ = now;
    lastQueued_ = queued;
    if (onTick_) onTick_();
  }

  std::function<void()> onTick_;
  std::string schedstat_;
  QTimer timer_;
  QElapsedTimer clock_;
  int64_t last_ = 0, longest_ = 0, longestOwn_ = 0;
  double lastQueued_ = 0;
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
