// The progress record of a long command: counts held to their bounds, percentages of engine calls
// turned into counts, the texts the window shows, and Cancel seen through the engine's flag.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/core/JobProgress.h"
#include "app/core/Paths.h"

namespace {

TEST(JobProgress, CountsAndTexts) {
  struct TCase {
    TJobProgress::TUnit Unit;
    int32_t Done, Total;
    int32_t WantDone, WantTotal;
    const char* Text;
  } cases[] = {
      {TJobProgress::TUnit::Page, 0, 0, 0, 0, "Converting pages..."},
      {TJobProgress::TUnit::Page, 0, 352, 0, 352, "Converting pages: page 1 of 352"},
      {TJobProgress::TUnit::Page, 2, 10, 2, 10, "Converting pages: page 3 of 10"},
      {TJobProgress::TUnit::Page, 10, 10, 10, 10, "Converting pages: page 10 of 10"},
      {TJobProgress::TUnit::Page, 12, 10, 10, 10, "Converting pages: page 10 of 10"},
      {TJobProgress::TUnit::Page, -3, 10, 0, 10, "Converting pages: page 1 of 10"},
      {TJobProgress::TUnit::File, 1, 3, 1, 3, "Converting pages: file 2 of 3"},
      {TJobProgress::TUnit::File, 5, -1, 0, 0, "Converting pages..."},
      {TJobProgress::TUnit::Percent, 0, 100, 0, 100, "Converting pages: 0%"},
      {TJobProgress::TUnit::Percent, 37, 100, 37, 100, "Converting pages: 37%"},
      {TJobProgress::TUnit::Percent, 130, 100, 100, 100, "Converting pages: 100%"},
      {TJobProgress::TUnit::Percent, 3, 0, 0, 0, "Converting pages..."},
  };
  for (const auto& c : cases) {
    TJobProgress p(u"Converting pages", c.Unit);
    p.Report(c.Done, c.Total);
    const auto s = p.State();
    EXPECT_EQ(s.Done, c.WantDone) << c.Text;
    EXPECT_EQ(s.Total, c.WantTotal) << c.Text;
    EXPECT_EQ(PathToUtf8(p.Text()), c.Text);
  }
}

TEST(JobProgress, PercentagesBecomeCounts) {
  TJobProgress p(u"Merging", TJobProgress::TUnit::File);
  struct TCase {
    int32_t Percent, Total, WantDone;
  } cases[] = {{0, 3, 0}, {33, 3, 0}, {34, 3, 1}, {99, 3, 2}, {100, 3, 3}, {250, 3, 3}, {-5, 3, 0}, {50, 0, 0}};
  for (const auto& c : cases) {
    p.ReportPercent(c.Percent, c.Total);
    EXPECT_EQ(p.State().Done, c.WantDone) << c.Percent << " of " << c.Total;
  }
}

TEST(JobProgress, CancelIsSeenThroughTheFlagAndTheText) {
  TJobProgress p(u"Printing");
  p.Report(4, 9);
  EXPECT_FALSE(p.Cancelled());
  EXPECT_FALSE(p.CancelFlag()->load());
  EXPECT_TRUE(p.State().Cancellable);
  // A step that cannot be stopped refuses Cancel; one begun after Cancel is not begun.
  p.SetCancellable(false);
  EXPECT_FALSE(p.State().Cancellable);
  EXPECT_FALSE(p.Cancel());
  EXPECT_FALSE(p.Cancelled());
  p.SetCancellable(true);
  // A worker that waits for the flag, as an engine call does, stops once another thread cancels.
  std::thread worker([&] {
    while (!p.CancelFlag()->load()) std::this_thread::yield();
    p.Report(5, 9);
  });
  EXPECT_TRUE(p.Cancel());
  worker.join();
  EXPECT_TRUE(p.Cancelled());
  EXPECT_FALSE(p.EnterUninterruptible());
  EXPECT_TRUE(p.State().Cancellable);
  EXPECT_TRUE(p.State().Cancelled);
  EXPECT_EQ(p.State().Done, 5);
  EXPECT_EQ(PathToUtf8(p.Text()), "Cancelling...");
}

}  // namespace
