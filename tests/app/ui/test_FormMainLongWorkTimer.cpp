// A conversion of a hundred pages through the real window runs on a copy of the document while the
// window keeps answering (a 10 ms timer on its thread never waits 50 ms) and the preview keeps
// turning pages; a second conversion is refused meanwhile; the progress area counts the pages.
//
// AddressSanitizer's quarantine of freed memory is shared by every thread: whichever thread frees
// past its limit gives back the oldest blocks, so the window's thread would unmap the page bitmaps
// the conversion freed (tens of milliseconds of system calls in a virtual machine), a cost of the
// sanitizer alone. This program runs without that quarantine; the other window tests keep it.
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/DocumentSession.h"
#include "app/services/BusyCursor.h"
#include "app/ui/JobRunner.h"
#include "tests/app/ui/LongWorkAccess.h"
#include "tests/app/ui/TimerWatch.h"
#include "tests/app/ui/WindowFixture.h"

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }

namespace {

namespace fs = std::filesystem;
using namespace apptest;

TEST(FormMainLongWorkTimer, AHundredPagesConvertWhileTheWindowAnswersAndTheBarCountsThem) {
  TWindowHarness h;
  // Pages of many small squares, so that each takes a little while to draw.
  std::string content;
  for (int i = 0; i < 400; ++i)
    content += "0." + std::to_string(i % 10) + " 0.3 1 rg " + std::to_string(20 + (i % 20) * 28) + " " +
               std::to_string(20 + (i / 20) * 37) + " 20 30 re f\n";
  const fs::path file = h.Dir / "hundred.pdf";
  orvtest::WriteFileBytes(file, orvtest::WindowPdf(std::vector<orvtest::TWindowPage>(100, {"/MediaBox [0 0 612 792]", content})));
  TFormMain& w = h.Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(h.Load(file));
  h.TakeMessages();
  const TProgressArea area(w);
  ASSERT_NE(area.Area, nullptr);
  EXPECT_FALSE(area.Area->isVisible());

  // The timer: the longest wait between its ticks, and what the progress area showed meanwhile.
  std::vector<int> values;
  QStringList texts;
  int maximum = 0;
  QPointer<QProgressBar> bar;
  QPointer<QLabel> text;
  apptest::TTimerWatch timer([&] {
    if (!bar && area.Shown()) {  // the row of the job, once it is there
      bar = area.Bar();
      text = area.Text();
    }
    if (!bar || !bar->isVisible()) return;
    if (values.empty() || values.back() != bar->value()) values.push_back(bar->value());
    if (texts.isEmpty() || texts.back() != text->text()) texts << text->text();
    maximum = bar->maximum();
  });
  const fs::path out = h.Dir / "out";
  fs::create_directories(out);
  StartPngConversion(h, out);
  ASSERT_TRUE(w.Jobs().Busy(TJobScope::Convert));
  timer.Start();
  // The preview goes on meanwhile; a second conversion is refused (its command is disabled).
  QTest::qWait(30);
  auto* next = Find<QAction>(w, "dxBarLargeButtonNext");
  EXPECT_TRUE(next->isEnabled());
  next->trigger();
  EXPECT_EQ(w.Session().CurrentPage(), 2);
  EXPECT_FALSE(Find<QAction>(w, "dxBarLargeButtonPDFtoImage")->isEnabled());
  timer.Reset();
  QElapsedTimer job;
  job.start();
  ASSERT_TRUE(apptest::RunUntilNoJob(w.Jobs(), 600000));
  timer.Stop();
  std::cout << "100 pages to PNG: " << job.elapsed() << " ms; " << timer.Told() << "; " << values.size()
            << " counts shown\n";
  EXPECT_LT(timer.LongestBusy(), 50) << timer.Told();
  EXPECT_LT(timer.LongestOwn(), apptest::kNeverBlockedMs) << timer.Told();
  // The bar counted the pages upwards, with the text saying which page.
  EXPECT_EQ(maximum, 100);
  EXPECT_GE(values.size(), 3u);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  static const QRegularExpression said(QStringLiteral("^Converting pages(: page (\\d+) of 100|\\.\\.\\.)$"));
  for (const QString& t : texts) EXPECT_TRUE(said.match(t).hasMatch()) << t.toStdString();
  EXPECT_FALSE(area.Area->isVisible());
  EXPECT_EQ(h.TakeMessages(), QStringList({QP(out / "hundred_Extracted_Images") + "/",
                                           QStringLiteral("The pages were rendered successfully.")}));
  EXPECT_EQ(CheckWholePageFiles(out / "hundred_Extracted_Images"), 100);
  EXPECT_TRUE(Find<QAction>(w, "dxBarLargeButtonPDFtoImage")->isEnabled());
  EXPECT_EQ(BusyCursorCount(), 0);
}

}  // namespace
