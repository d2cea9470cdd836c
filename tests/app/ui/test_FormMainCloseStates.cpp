// Closing the window is over within two seconds of the window's own time in the states where it
// used to wait longer: midway through a conversion of thousands of pages, during a page image at a
// high resolution in a window that has worked for a while, and right after a typed zoom was refused
// with its message. What is judged is what the program controls: how long the window's thread
// was kept from going on (the time it took less the time other programs had its processor), and
// the processor time it spent.
#include <QComboBox>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "app/core/DocumentSession.h"
#include "app/services/BusyCursor.h"
#include "app/ui/FormMain.h"
#include "app/ui/JobRunner.h"
#include "tests/app/ui/AppWindowHarness.h"
#include "tests/app/ui/LongWorkAccess.h"
#include "tests/app/ui/TimerWatch.h"
#include "tests/app/ui/WindowAccess.h"
#include "tests/app/ui/WindowFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace apptest;

// The most a close may keep the window's thread.
constexpr int64_t kCloseMs = 2000;

// Pages of text and shapes.
std::string BookPdf(int Pages) {
  std::vector<orvtest::TWindowPage> pages;
  for (int p = 1; p <= Pages; ++p) {
    std::string content;
    for (int i = 0; i < 20; ++i)
      content += "0." + std::to_string(i % 10) + " 0.4 0." + std::to_string((i * 7) % 10) + " rg " +
                 std::to_string((i * 37 + p) % 500) + " " + std::to_string((i * 53) % 600) + " 120 90 re f\n";
    pages.push_back({"/MediaBox [0 0 612 792]", content});
  }
  return orvtest::WindowPdf(pages);
}

TEST(FormMainCloseStates, MidwayThroughAConversionOfThousandsOfPages) {
  TWindowHarness h;
  const fs::path doc = h.Dir / "book.pdf";
  orvtest::WriteFileBytes(doc, BookPdf(3000));
  h.Open();
  ASSERT_TRUE(h.Load(doc));
  const fs::path out = h.Dir / "out";
  fs::create_directories(out);
  h.ConvertByClicks(out, 1, "96");
  const TProgressArea area(*h.Window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return area.Shown() && area.Value() >= 40; }, 600000));
  EXPECT_EQ(area.Bar()->maximum(), 3000);
  // The close stops the conversion within its page and does not wait for the disk to take the
  // pages written (a flush of the whole file system: seconds on a disk that other programs use).
  const TCloseCost cost = CloseWindow(h);
  EXPECT_EQ(cost.Flushes, 0);
  EXPECT_LT(cost.OwnMs, kCloseMs);
  EXPECT_LT(cost.CpuMs, kCloseMs);
  EXPECT_EQ(BusyCursorCount(), 0);
  size_t written = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out / "book_Extracted_Images")) ++written;
  EXPECT_GE(written, 40u);
  EXPECT_LT(written, 3000u);
}

TEST(FormMainCloseStates, DuringPageImagesAt1400DpiAfterLongWork) {
  TWindowHarness h;
  const fs::path book = h.Dir / "book.pdf", pages = h.Dir / "pages.pdf";
  orvtest::WriteFileBytes(book, BookPdf(12));
  orvtest::WriteFileBytes(pages, orvtest::WindowPdf({{}, {}, {}, {}}));
  TFormMain& w = h.Open();
  // A window that has worked for a while: pages turned and zoomed, a conversion written.
  ASSERT_TRUE(h.Load(book));
  for (int i = 0; i < 10; ++i) QTest::keyClick(&w, Qt::Key_Right);
  for (int i = 0; i < 4; ++i) QTest::keyClick(&w, Qt::Key_Equal);
  ASSERT_TRUE(WaitForJobs(w));
  for (int i = 0; i < 4; ++i) QTest::keyClick(&w, Qt::Key_Minus);
  ASSERT_TRUE(WaitForJobs(w));
  const fs::path out = h.Dir / "out";
  fs::create_directories(out);
  h.ConvertByClicks(out, 1, "96");
  ASSERT_TRUE(WaitForJobs(w));
  ASSERT_EQ(h.TakeMessages().last(), "The pages were rendered successfully.");
  // Then pages at 1400 dpi as PNG (tens of megabytes each for the disk to take), closed once the
  // first is written, while the next is made.
  ASSERT_TRUE(h.Load(pages));
  h.ConvertByClicks(out, 5, "1400");
  const TProgressArea area(w);
  ASSERT_TRUE(QTest::qWaitFor([&] { return area.Shown() && area.Value() >= 1; }, 600000));
  ASSERT_TRUE(w.Jobs().Busy(TJobScope::Convert));
  const TCloseCost cost = CloseWindow(h);
  EXPECT_EQ(cost.Flushes, 0);
  EXPECT_LT(cost.OwnMs, kCloseMs);
  EXPECT_LT(cost.CpuMs, kCloseMs);
  const int written = CheckWholePageFiles(out / "pages_Extracted_Images");
  EXPECT_GE(written, 1);
  EXPECT_LT(written, 4);
}

TEST(FormMainCloseStates, RightAfterATypedZoomWasRefused) {
  TWindowHarness h;
  const fs::path doc = h.Dir / "book.pdf";
  orvtest::WriteFileBytes(doc, BookPdf(30));
  TFormMain& w = h.Open();
  ASSERT_TRUE(h.Load(doc));
  auto* zoom = Find<QComboBox>(w, "dxBarComboZoom");
  TypeInto(zoom, "abc");
  QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
  ASSERT_EQ(h.TakeMessages(), QStringList{"'abc' is not a valid integer value."});
  const TCloseCost cost = CloseWindow(h);
  EXPECT_LT(cost.OwnMs, kCloseMs);
  EXPECT_LT(cost.CpuMs, kCloseMs);
}

// The window leaves the screen before the close waits for anything: the jobs it stops and the
// documents it lets go end behind it.
TEST(FormMainCloseStates, TheWindowLeavesTheScreenBeforeItsJobsEnd) {
  TWindowHarness h;
  TFormMain& w = h.Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  bool shownWhenStopped = true;
  TJobRunner::TJob job;
  job.Scope = TJobScope::Convert;
  job.Work = [stop] {
    while (!*stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  job.Cancel = [stop, &w, &shownWhenStopped] {
    shownWhenStopped = w.isVisible();
    *stop = true;
  };
  ASSERT_TRUE(w.Jobs().Start(std::move(job)));
  w.close();
  EXPECT_FALSE(shownWhenStopped);
  EXPECT_FALSE(w.Jobs().Busy());
  h.Window.reset();
}

}  // namespace
