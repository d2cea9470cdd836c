// Long commands run as jobs: the window keeps painting, the commands that touch the same document
// are disabled (a second click is dropped, never replayed later), a failed job shows its error and
// the window goes on, and closing the window during a job ends it without hanging.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <future>
#include <iostream>
#include <sys/stat.h>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/core/DocumentSession.h"
#include "app/services/BusyCursor.h"
#include "app/services/WordExport.h"
#include "app/ui/FormMain.h"
#include "app/ui/JobRunner.h"
#include "app/ui/OcrController.h"
#include "app/ui/RibbonBar.h"
#include "support/AppFakes.h"
#include "support/CupsQueue.h"
#include "support/SaneTestBackend.h"
#include "support/TestSupport.h"
#include "tests/app/ui/TimerWatch.h"
#include "tests/app/ui/WindowAccess.h"
#include "tests/app/ui/WindowFixture.h"

namespace orvtest {
namespace {

using apptest::Find;
using apptest::WaitForJobs;

QString Q(const std::filesystem::path& P) { return QString::fromStdString(P.string()); }

// A window on its tab TabName, shown, with Adjust applied to its environment first.
struct JobWindow {
  TempDir Dir;
  FakeEnvironment Fakes;
  std::unique_ptr<TFormMain> W;
  explicit JobWindow(const char* TabName, std::function<void(TAppEnvironment&)> Adjust = nullptr) {
    setenv("XDG_DATA_HOME", (Dir.Path() / "data").c_str(), 1);
    std::filesystem::create_directories(Dir.Path() / "exe");
    MakeExeFolder(Q(Dir.Path() / "exe"));
    TAppEnvironment env = Fakes.Make(Q(Dir.Path() / "exe"));
    if (Adjust) Adjust(env);
    W = std::make_unique<TFormMain>(env);
    W->resize(1200, 800);
    W->show();
    auto* ribbon = Find<RibbonBar>(*W, "Ribbon");
    ribbon->setCurrentIndex(ribbon->TabIndex(QString::fromLatin1(TabName)));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    Fakes.Dialogs->Messages.clear();
  }
  // The ribbon button of a command.
  QToolButton* Button(const char* Command) const {
    return Find<QToolButton>(*W, (std::string(Command) + "Button").c_str());
  }
  // Imports Count large pictures into the scan list.
  void ImportPictures(int Count) {
    QStringList files;
    for (int i = 0; i < Count; ++i) {
      QImage img(1700, 2200, QImage::Format_RGB32);
      img.fill(QColor(40 * i % 256, 120, 200));
      QPainter p(&img);
      for (int y = 0; y < 2200; y += 40) p.drawLine(0, y, 1700, (y * 7) % 2200);
      p.end();
      const QString f = Q(Dir.Path() / ("page" + std::to_string(i) + ".png"));
      EXPECT_TRUE(img.save(f));
      files << f;
    }
    Fakes.Dialogs->OpenManyAnswers.push_back(files);
    apptest::TriggerAndWait(*W, "dxBarLargeButtonImport");
  }
};

// Two clicks on a command whose job is running: the second lands on a disabled button.
void ClickTwiceDuringTheJob(JobWindow& J, const char* Command) {
  QToolButton* button = J.Button(Command);
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(J.W->Jobs().Busy(TJobScope::ScanPages));
  EXPECT_FALSE(Find<QAction>(*J.W, Command)->isEnabled());
  EXPECT_FALSE(button->isEnabled());
  QTest::qWait(20);  // the window goes on meanwhile
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobs(*J.W));
  QTest::qWait(300);  // nothing held back comes later
  EXPECT_TRUE(Find<QAction>(*J.W, Command)->isEnabled());
  EXPECT_EQ(BusyCursorCount(), 0);
}

TEST(FormMainJobs, TwoClicksOnSendPdfDuringTheWriteMailOnce) {
  JobWindow J("RibbonTabScantoPDF");
  J.ImportPictures(3);
  ClickTwiceDuringTheJob(J, "dxBarLargeButtonSend");
  EXPECT_EQ(J.Fakes.Mailer->Sent.size(), 1u);
  EXPECT_TRUE(J.Fakes.Dialogs->Messages.empty());
}

TEST(FormMainJobs, TwoClicksOnSavePdfAskForOneFolder) {
  JobWindow J("RibbonTabScantoPDF");
  J.ImportPictures(3);
  const auto out = J.Dir.Path() / "out";
  std::filesystem::create_directories(out);
  // The folder dialog answers at once; the write is the job.
  J.Fakes.Dialogs->FolderAnswers = {Q(out), Q(out)};
  ClickTwiceDuringTheJob(J, "dxBarLargeButtonSave");
  int folders = 0;
  for (const auto& d : J.Fakes.Dialogs->FileDialogs) folders += d.Kind == "folder";
  EXPECT_EQ(folders, 1);
  EXPECT_TRUE(std::filesystem::exists(out / "Scaned_PDF.pdf"));
  EXPECT_FALSE(std::filesystem::exists(out / "Scaned_PDF(1).pdf"));
  EXPECT_EQ(J.Fakes.Dialogs->MessageTexts(), QStringList{"The pages were saved successfully."});
}

TEST(FormMainJobs, ALongPrintLeavesTheWindowRepaintingAndPrintDisabled) {
  CupsQueue queue;
  if (!queue.Why().empty()) GTEST_SKIP() << queue.Why();
  JobWindow J("RibbonTabHome", [](TAppEnvironment& Env) { Env.Printers = std::make_shared<CupsPrinterList>(); });
  // Pages of many small squares, so that drawing them all takes a while.
  std::string content;
  for (int i = 0; i < 600; ++i)
    content += "0." + std::to_string(i % 10) + " 0 1 rg " + std::to_string(20 + (i % 30) * 19) + " " +
               std::to_string(20 + (i / 30) * 37) + " 15 30 re f\n";
  std::vector<TWindowPage> pages(300, TWindowPage{"/MediaBox [0 0 612 792]", content});
  const auto file = J.Dir.Path() / "long.pdf";
  WriteFileBytes(file, WindowPdf(pages));
  J.Fakes.Dialogs->OpenAnswers.push_back(Q(file));
  apptest::TriggerAndWait(*J.W, "dxBarLargeButtonLoad");
  ASSERT_EQ(J.W->Session().PageCount(), 300);

  QAction* print = Find<QAction>(*J.W, "dxBarLargeButtonPrint");
  J.Fakes.Dialogs->PrintAnswers.push_back(TPrintRangeChoice{QString(), 1, 300});
  // A timer on the window's thread: the longest wait between its ticks while the job runs (less
  // the time other programs held the processors), and whether the print command was ever enabled
  // meanwhile.
  bool enabledMeanwhile = false;
  apptest::TTimerWatch timer([&] {
    if (J.W->Jobs().Busy(TJobScope::Print) && print->isEnabled()) enabledMeanwhile = true;
  });
  timer.Start();
  print->trigger();  // asks the printers and the pages, then starts the job
  ASSERT_TRUE(J.W->Jobs().Busy(TJobScope::Print)) << J.Fakes.Dialogs->MessageTexts().join("\n").toStdString();
  QElapsedTimer job;
  job.start();
  timer.Reset();
  ASSERT_TRUE(apptest::RunUntilNoJob(J.W->Jobs(), 600000));
  timer.Stop();
  std::cout << "print job: " << job.elapsed() << " ms; " << timer.Told() << "\n";
  EXPECT_LT(timer.LongestBusy(), 100) << timer.Told();
  EXPECT_LT(timer.LongestOwn(), apptest::kNeverBlockedMs) << timer.Told();
  EXPECT_FALSE(enabledMeanwhile);
  EXPECT_TRUE(print->isEnabled());
  ASSERT_TRUE(queue.WaitForJob());
  EXPECT_EQ(RunTool({"qpdf", "--show-npages", queue.Output().string()}).out, "300\n");
}

// A scanner whose acquisition throws.
class ThrowingScanner : public SaneScanner {
 public:
  ScanOutcome Acquire(const ScanRequest&, const std::function<void(PageBitmap)>&,
                      const std::function<void(int, int)>&) override {
    throw std::runtime_error("the device fell over");
  }
};

TEST(FormMainJobs, AnExceptionInAJobShowsAnErrorAndTheWindowGoesOn) {
  JobWindow J("RibbonTabScantoPDF", [](TAppEnvironment& Env) { Env.Scanner = std::make_shared<ThrowingScanner>(); });
  J.Fakes.ScanChoices->push_back(ScanRequest{"test:0", "Gray", 50, "", {}});
  apptest::TriggerAndWait(*J.W, "dxBarLargeButtonScan");
  ASSERT_EQ(J.Fakes.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(J.Fakes.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
  EXPECT_TRUE(J.Fakes.Dialogs->Messages[0].Text.contains("the device fell over"));
  EXPECT_EQ(BusyCursorCount(), 0);
  EXPECT_TRUE(Find<QAction>(*J.W, "dxBarLargeButtonScan")->isEnabled());
  // The window goes on: the next command runs.
  J.ImportPictures(1);
  EXPECT_EQ(J.Fakes.Dialogs->Messages.size(), 1u);
  EXPECT_TRUE(Find<QAction>(*J.W, "dxBarLargeButtonSave")->isEnabled());
}

// Closes the window while the job that Start began still runs; the time the close took, less the
// time other programs had the window's thread's processor.
qint64 CloseDuring(JobWindow& J, TJobScope Scope, const std::function<void()>& Start) {
  Start();
  // Let the job get going.
  QTest::qWait(300);
  EXPECT_TRUE(J.W->Jobs().Busy(Scope));
  const apptest::TOwnTime took;
  J.W->close();
  J.W.reset();
  return took.Ms();
}

TEST(FormMainJobs, ClosingTheWindowDuringOcrReturnsSoon) {
  JobWindow J("RibbonTabOCR");
  J.Fakes.Ocr->Last->BlockUntilCancelled = true;
  QImage picture(800, 600, QImage::Format_RGB32);
  picture.fill(Qt::white);
  const auto file = J.Dir.Path() / "picture.png";
  ASSERT_TRUE(picture.save(Q(file)));
  J.Fakes.Dialogs->OpenAnswers.push_back(Q(file));
  apptest::TriggerAndWait(*J.W, "dxBarLargeButtonLoadImage");
  const qint64 ms = CloseDuring(J, TJobScope::OcrText, [&] { Find<QAction>(*J.W, "dxBarLargeButtonOCR")->trigger(); });
  EXPECT_LT(ms, 5000);
  EXPECT_EQ(BusyCursorCount(), 0);
}

TEST(FormMainJobs, ClosingTheWindowDuringAScanReturnsSoon) {
  ORV_REQUIRE_TOOL("scanimage");
  JobWindow J("RibbonTabScantoPDF");
  // Uncancelled, this scan takes some 14 s.
  J.Fakes.ScanChoices->push_back(
      ScanRequest{"test:0", "Gray", 600, "", {{"read-delay", "yes"}, {"read-delay-duration", "200000"}}});
  const qint64 ms =
      CloseDuring(J, TJobScope::ScanPages, [&] { Find<QAction>(*J.W, "dxBarLargeButtonScan")->trigger(); });
  EXPECT_LT(ms, 5000);
  EXPECT_EQ(BusyCursorCount(), 0);
}

TEST(FormMainJobs, ACommandOfTwoScopesComesBackAsItWasWhenTheLastOfThemEnds) {
  TJobRunner jobs(nullptr, nullptr);
  QAction both, disabledBefore;
  disabledBefore.setEnabled(false);
  for (QAction* a : {&both, &disabledBefore}) {
    jobs.Register(TJobScope::Convert, a);
    jobs.Register(TJobScope::WordExport, a);
  }
  std::promise<void> endConvert, endExport;
  auto start = [&](TJobScope Scope, std::promise<void>& End) {
    TJobRunner::TJob job;
    job.Scope = Scope;
    job.Work = [f = End.get_future().share()] { f.wait(); };
    return jobs.Start(std::move(job));
  };
  // Either order of ending.
  for (bool convertFirst : {true, false}) {
    endConvert = {};
    endExport = {};
    ASSERT_TRUE(start(TJobScope::Convert, endConvert));
    ASSERT_TRUE(start(TJobScope::WordExport, endExport));
    EXPECT_FALSE(both.isEnabled());
    (convertFirst ? endConvert : endExport).set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.Busy(convertFirst ? TJobScope::Convert : TJobScope::WordExport); }, 60000));
    EXPECT_FALSE(both.isEnabled()) << convertFirst;
    (convertFirst ? endExport : endConvert).set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.Busy(); }, 60000));
    EXPECT_TRUE(both.isEnabled()) << convertFirst;
    EXPECT_FALSE(disabledBefore.isEnabled()) << convertFirst;
  }
}

TEST(FormMainJobs, AWordProcessorThatKeepsRunningHoldsOnlyTheExportsAndTheWindowStillCloses) {
  TempDir Tools;
  // An opener that records its call and then stays, as the word processor itself does with some
  // desktops.
  const auto opener = Tools.Path() / "opener";
  WriteFileBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (Tools.Path() / "argv").string() +
                             "\"\nexec >/dev/null 2>&1 </dev/null\nsleep 20\n");
  ::chmod(opener.c_str(), 0755);
  JobWindow J("RibbonTabOCR", [&](TAppEnvironment& Env) {
    Env.WordExport = std::make_shared<TWordExport>((Tools.Path() / "exports").u16string(), opener.string());
  });
  Find<QPlainTextEdit>(*J.W, "MemoDoc")->setPlainText("some words");
  const qint64 ms = CloseDuring(J, TJobScope::WordExport, [&] {
    Find<QAction>(*J.W, "dxBarLargeButtonExportText")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ReadFileBytes(Tools.Path() / "argv").empty(); }, 60000));
    // Both export commands wait for the word processor; the text and the other tabs do not.
    for (const char* held : {"dxBarLargeButtonExportText", "dxBarLargeButtonExporttoWord"})
      EXPECT_FALSE(Find<QAction>(*J.W, held)->isEnabled()) << held;
    for (const char* free : {"dxBarLargeButtonClearText", "dxBarLargeButtonSaveText", "dxBarLargeButtonLoad"})
      EXPECT_TRUE(Find<QAction>(*J.W, free)->isEnabled()) << free;
    EXPECT_TRUE(Find<QPlainTextEdit>(*J.W, "MemoDoc")->isEnabled());
  });
  EXPECT_LT(ms, 5000);
  EXPECT_EQ(BusyCursorCount(), 0);
  EXPECT_TRUE(J.Fakes.Dialogs->Messages.empty());
}

}  // namespace
}  // namespace orvtest
