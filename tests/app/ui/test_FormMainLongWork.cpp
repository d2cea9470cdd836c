// A long conversion through the real window: Cancel stops it within a second of the program's
// processor time, says nothing and leaves only whole page files; closing the window during it
// keeps the window's thread less than two seconds (the time it took, less the time other programs
// had its processor). Neither verdict grows with the machine's load.
#include <QAction>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/DocumentSession.h"
#include "app/services/BusyCursor.h"
#include "app/ui/JobRunner.h"
#include "engine/api/OrvelPDF.h"
#include "tests/app/ui/LongWorkAccess.h"
#include "tests/app/ui/WindowFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace apptest;

// The corpus's long book (352 pages) being converted to PNG at the resolution offered first, with
// a few pages written.
struct TLongConversion {
  TWindowHarness H;
  fs::path Out, Images;
  bool Ready = false;
  TLongConversion() {
    const auto corpus = orvtest::CorpusDir();
    if (!corpus || !fs::exists(*corpus / "pdfjs" / "freeculture.pdf")) return;
    const fs::path book = H.Dir / "freeculture.pdf";
    fs::copy_file(*corpus / "pdfjs" / "freeculture.pdf", book);
    H.Open();
    if (!H.Load(book)) return;
    EXPECT_EQ(H.Window->Session().PageCount(), 352);
    Out = H.Dir / "out";
    Images = Out / "freeculture_Extracted_Images";
    fs::create_directories(Out);
    H.TakeMessages();
    StartPngConversion(H, Out);
    const TProgressArea area(*H.Window);
    // Under way: a few pages written, the count shown.
    Ready = QTest::qWaitFor([&] { return area.Shown() && area.Value() >= 3; }, 120000);
    if (Ready) {
      EXPECT_EQ(area.Bar()->maximum(), 352);
    }
  }
};

TEST(FormMainLongWork, CancelStopsALongConversionWithinASecondAndLeavesWholeFiles) {
  ORV_REQUIRE_CORPUS();
  TLongConversion c;
  if (!c.H.Window) GTEST_SKIP() << "corpus file missing";
  ASSERT_TRUE(c.Ready);
  TFormMain& w = *c.H.Window;
  const TProgressArea area(w);
  ASSERT_TRUE(area.Cancel()->isEnabled());
  EXPECT_EQ(area.Cancel()->text(), QStringLiteral("Cancel"));
  if (const char* shots = std::getenv("ORV_SHOTS")) w.grab().save(QString::fromLocal8Bit(shots) + "/conversion-progress.png");
  const double cpu = orvtest::ProcessCpuSeconds();
  const TOwnTime took;
  QTest::mouseClick(area.Cancel(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Jobs().Busy(TJobScope::Convert); }, 30000));
  const double work = orvtest::ProcessCpuSeconds() - cpu;
  std::cout << "cancel to end: " << took.Ms() << " ms of the window's own time (" << took.ClockMs()
            << " ms by the clock), " << work << " s of the program's processor time\n";
  EXPECT_LT(work, 1.0 * orvtest::CpuBoundScale());
  // Nothing said (the folder's path was said before the work began), the area gone, the
  // command back.
  QTest::qWait(100);
  EXPECT_EQ(c.H.TakeMessages(), QStringList{QP(c.Images) + "/"});
  EXPECT_FALSE(area.Area->isVisible());
  EXPECT_TRUE(Find<QAction>(w, "dxBarLargeButtonPDFtoImage")->isEnabled());
  const int written = CheckWholePageFiles(c.Images);
  EXPECT_GE(written, 3);
  EXPECT_LT(written, 352);
  EXPECT_EQ(BusyCursorCount(), 0);
}

TEST(FormMainLongWork, ClosingTheWindowDuringALongConversionReturnsWithinTwoSeconds) {
  ORV_REQUIRE_CORPUS();
  TLongConversion c;
  if (!c.H.Window) GTEST_SKIP() << "corpus file missing";
  ASSERT_TRUE(c.Ready);
  const TCloseCost cost = CloseWindow(c.H);
  EXPECT_LT(cost.OwnMs, 2000);
  EXPECT_LT(cost.CpuMs, 2000);
  const int written = CheckWholePageFiles(c.Images);
  EXPECT_GE(written, 3);
  EXPECT_LT(written, 352);
  EXPECT_EQ(c.H.TakeMessages(), QStringList{QP(c.Images) + "/"});
  EXPECT_EQ(BusyCursorCount(), 0);
}

// A save waits its turn on the session's worker behind the preview's work: shown meanwhile, a
// Cancel then drops it (nothing written, nothing said); one not cancelled is written once its turn
// comes, and cannot be cancelled while it writes.
TEST(FormMainLongWork, ASaveWaitingItsTurnIsDroppedByCancel) {
  TWindowHarness h;
  const fs::path file = h.Dir / "doc.pdf";
  orvtest::WriteFileBytes(file, orvtest::WindowPdf({{}, {}}));
  TFormMain& w = h.Open();
  ASSERT_TRUE(h.Load(file));
  h.TakeMessages();
  const TProgressArea area(w);
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    // The worker is held by a request of its own until released.
    std::atomic<bool> release{false};
    w.Session().Run([&release](TOrvelPDF&) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    const fs::path out = h.Dir / (cancel ? "dropped.pdf" : "saved.pdf");
    h.Fakes.Dialogs->SaveAnswers.push_back(QP(out));
    Find<QAction>(w, "dxBarLargeButtonSaveAs")->trigger();
    ASSERT_TRUE(w.Jobs().Busy(TJobScope::Save));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.Shown(); }, 5000));
    EXPECT_EQ(area.Text()->text(), QStringLiteral("Saving..."));
    // The document is not replaced or closed while its save waits; the preview goes on.
    EXPECT_FALSE(Find<QAction>(w, "dxBarLargeButtonLoad")->isEnabled());
    EXPECT_FALSE(Find<QAction>(w, "dxBarLargeButtonClose")->isEnabled());
    EXPECT_FALSE(Find<QAction>(w, "dxBarLargeButtonSaveDoc")->isEnabled());
    EXPECT_TRUE(Find<QAction>(w, "dxBarLargeButtonNext")->isEnabled());
    if (cancel) {
      ASSERT_TRUE(area.Cancel()->isEnabled());
      QTest::mouseClick(area.Cancel(), Qt::LeftButton);
    }
    release = true;
    ASSERT_TRUE(apptest::WaitForJobs(w));
    EXPECT_EQ(fs::exists(out), !cancel);
    if (!cancel) EXPECT_EQ(orvtest::RunTool({"qpdf", "--show-npages", out.string()}).out, "2\n");
    EXPECT_TRUE(h.TakeMessages().isEmpty());  // save says nothing, and a cancelled one neither
    EXPECT_FALSE(area.Area->isVisible());
    EXPECT_TRUE(Find<QAction>(w, "dxBarLargeButtonLoad")->isEnabled());
  }
}

}  // namespace
