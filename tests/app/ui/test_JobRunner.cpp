// The job runner's progress channel and Cancel, without a window: a job's progress reaches the
// window's thread a few times a second however often the work reports, the user's Cancel stops the
// work and ends the job without its Done, a step that cannot be stopped keeps its Done, and
// shutting down cancels and waits.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/JobProgress.h"
#include "app/services/BusyCursor.h"
#include "app/ui/JobRunner.h"

namespace {

struct TShown {
  quintptr Id = 0;
  QString Text;
  int Done = 0, Total = 0;
  bool CanCancel = false;
};

// A runner and what it told the window.
struct TWatchedRunner {
  TJobRunner Jobs{nullptr, nullptr};
  std::vector<TShown> Shown;
  std::vector<quintptr> Ended;
  TWatchedRunner() {
    QObject::connect(&Jobs, &TJobRunner::ProgressChanged, [this](quintptr Id, const QString& Text, int Done,
                                                                 int Total, bool CanCancel) {
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      Shown.push_back({Id, Text, Done, Total, CanCancel});
    });
    QObject::connect(&Jobs, &TJobRunner::ProgressEnded, [this](quintptr Id) { Ended.push_back(Id); });
  }
};

// Work that reports Steps pages as fast as it can, then waits for Cancel (at most 60 s, so that a
// fault shows as a failure rather than a hang); Stopped tells whether Cancel ended the wait.
std::function<void()> ReportThenWait(std::shared_ptr<TJobProgress> Progress, int Steps, std::atomic<bool>& Waiting,
                                     std::atomic<bool>& Stopped) {
  return [Progress, Steps, &Waiting, &Stopped] {
    for (int i = 0; i <= Steps; ++i) Progress->Report(i, Steps);
    Waiting = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Progress->Cancelled() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Stopped = Progress->Cancelled();
  };
}

TEST(JobRunner, ProgressReachesTheWindowThrottledAndCancelEndsTheJobSilently) {
  TWatchedRunner w;
  auto progress = std::make_shared<TJobProgress>(u"Converting pages");
  std::atomic<bool> waiting{false}, stopped{false};
  bool done = false, cancelled = false;
  TJobRunner::TJob job;
  job.Scope = TJobScope::Convert;
  job.Progress = progress;
  job.Work = ReportThenWait(progress, 200000, waiting, stopped);
  job.Done = [&] { done = true; };
  job.Failed = [&](const QString&) { done = true; };
  job.Cancelled = [&] { cancelled = true; };
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(w.Jobs.Start(std::move(job)));
  // Shown at once, before any report reached the window.
  ASSERT_EQ(w.Shown.size(), 1u);
  const quintptr id = w.Shown[0].Id;
  EXPECT_TRUE(w.Shown[0].CanCancel);
  ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.load(); }, 20000));
  // The last count is shown, then nothing more while the work waits.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.Shown.back().Done == 200000; }, 20000));
  const size_t shown = w.Shown.size();
  QTest::qWait(300);
  EXPECT_EQ(w.Shown.size(), shown);
  // 200,001 reports, at most one shown every tenth of a second (how many tenths the reports took
  // depends on the machine's load, not on the runner).
  EXPECT_LE(qint64(w.Shown.size()), 2 + clock.elapsed() / 100);
  EXPECT_EQ(w.Shown.back().Text, QStringLiteral("Converting pages: page 200000 of 200000"));
  // Cancel: the work stops (rather than waiting out its time), the job ends without Done, the
  // area is told first.
  w.Jobs.CancelJob(id);
  EXPECT_EQ(w.Shown.back().Text, QStringLiteral("Cancelling..."));
  EXPECT_FALSE(w.Shown.back().CanCancel);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Jobs.Busy(); }, 60000));
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(done);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(w.Ended, std::vector<quintptr>{id});
  EXPECT_EQ(BusyCursorCount(), 0);
  // Cancelling a job that has ended changes nothing.
  w.Jobs.CancelJob(id);
}

TEST(JobRunner, AStepThatCannotBeStoppedKeepsItsDone) {
  TWatchedRunner w;
  auto progress = std::make_shared<TJobProgress>(u"Saving");
  progress->SetCancellable(false);
  std::atomic<bool> release{false};
  bool done = false;
  TJobRunner::TJob job;
  job.Scope = TJobScope::Save;
  job.Progress = progress;
  job.Work = [&release] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  job.Done = [&] { done = true; };
  ASSERT_TRUE(w.Jobs.Start(std::move(job)));
  ASSERT_EQ(w.Shown.size(), 1u);
  EXPECT_FALSE(w.Shown[0].CanCancel);
  EXPECT_EQ(w.Shown[0].Text, QStringLiteral("Saving..."));
  EXPECT_EQ(w.Shown[0].Total, 0);  // no count: the bar only shows that it goes on
  w.Jobs.CancelJob(w.Shown[0].Id);
  EXPECT_FALSE(progress->Cancelled());
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Jobs.Busy(); }, 60000));
  EXPECT_TRUE(done);
  EXPECT_EQ(w.Ended.size(), 1u);
}

TEST(JobRunner, ShutdownCancelsTheWorkAndWaits) {
  TWatchedRunner w;
  std::atomic<bool> waiting{false}, stopped{false};
  bool done = false;
  auto progress = std::make_shared<TJobProgress>(u"Printing");
  TJobRunner::TJob job;
  job.Scope = TJobScope::Print;
  job.Progress = progress;
  job.Work = ReportThenWait(progress, 3, waiting, stopped);
  job.Done = [&] { done = true; };
  ASSERT_TRUE(w.Jobs.Start(std::move(job)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.load(); }, 20000));
  w.Jobs.Shutdown();
  EXPECT_TRUE(stopped.load());  // cancelled, not waited out
  EXPECT_FALSE(w.Jobs.Busy());
  EXPECT_TRUE(progress->Cancelled());
  EXPECT_EQ(w.Ended.size(), 1u);
  QTest::qWait(50);
  EXPECT_FALSE(done);
  EXPECT_EQ(BusyCursorCount(), 0);
  // No new job after that.
  TJobRunner::TJob late;
  late.Work = [] {};
  EXPECT_FALSE(w.Jobs.Start(std::move(late)));
}

}  // namespace
