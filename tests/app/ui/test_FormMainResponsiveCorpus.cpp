// The window never waits on a page: while the heaviest corpus pages are drawn (at 100 % and
// 400 %) and while 20 pages of 300 dpi are imported, a 10 ms timer on the window's thread keeps
// its time; rapid key presses end on the last page pressed for, drawn as the engine draws it.
// These run alone, and judge the timer's lateness less the time other programs had the window's
// thread's processor: what the window itself makes it wait.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/core/DocumentSession.h"
#include "app/core/Zoom.h"
#include "app/ui/FormMain.h"
#include "app/ui/ImageView.h"
#include "app/ui/PreviewController.h"
#include "app/ui/RibbonBar.h"
#include "app/ui/ThumbnailList.h"
#include "engine/api/OrvelPDF.h"
#include "platform/Bitmap.h"
#include "support/AppFakes.h"
#include "support/TestSupport.h"
#include "tests/app/ui/TimerWatch.h"
#include "tests/app/ui/WindowAccess.h"

namespace {

// The most the window's thread may work at a stretch, away from its event loop (a 10 ms timer
// would be that late for it). A Release build works 16 ms at most here; the sanitizers take about
// three times as long, and a busy neighbour on the same processor core half as long again.
constexpr qint64 kMostBusyMs = 100;
// The bound of one step's whole time (far above a Release build's, for sanitizer builds).
constexpr int kStepMs = 180000;

// Waits in the window's event loop (as the program does) until no job runs, the session is idle
// and the preview's page is ready.
bool WaitInLoop(const TFormMain& W, int Ms) {
  return apptest::RunUntil([&] { return !W.Jobs().Busy() && !W.Session().Busy() && W.Preview().PageReady(); }, Ms);
}

std::filesystem::path CorpusFile(const char* Name) {
  const auto dir = orvtest::CorpusDir();
  if (!dir) return {};
  const auto file = *dir / "pdfjs" / Name;
  return std::filesystem::exists(file) ? file : std::filesystem::path();
}

struct TWindow {
  orvtest::TempDir Dir;
  FakeEnvironment Fakes;
  std::unique_ptr<TFormMain> W;
  TWindow() {
    const QString exe = QString::fromStdString(Dir.Path().string());
    setenv("XDG_DATA_HOME", (Dir.Path() / "data").c_str(), 1);
    MakeExeFolder(exe);
    W = std::make_unique<TFormMain>(Fakes.Make(exe));
    W->resize(1100, 760);
    W->show();
    QApplication::processEvents();
  }
  ImageView& View() { return *apptest::Find<ImageView>(*W, "ieDisplay"); }
  bool Load(const std::filesystem::path& File) {
    Fakes.Dialogs->OpenAnswers.push_back(QString::fromStdString(File.string()));
    apptest::Find<QAction>(*W, "dxBarLargeButtonLoad")->trigger();
    return WaitInLoop(*W, kStepMs) && W->Session().IsOpen();
  }
  void Zoom(const QString& Text) {
    auto* combo = apptest::Find<QComboBox>(*W, "dxBarComboZoom");
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), Text);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  }
};

// The engine's own drawing of a whole page at Dpi, as the preview shows it.
QImage EngineDrawing(const std::filesystem::path& File, int Page, int Dpi) {
  TOrvelPDF engine;
  if (engine.OpenFile(File.u16string(), u"") != 1) return {};
  plat::Bitmap bitmap;
  int32_t w = 0, h = 0;
  if (engine.RenderPagePart(Dpi, Page, 0, 0, 4096, 4096, bitmap, w, h) != 1) return {};
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.Height(); ++y)
    std::memcpy(image.scanLine(y), bitmap.ScanLine(y), size_t(bitmap.Width()) * 4);
  return image;
}

TEST(FormMainResponsive, TheHeaviestPagesAreDrawnWhileTheWindowKeepsItsTime) {
  ORV_REQUIRE_CORPUS();
  struct Case {
    const char* File;
    int Page;
  } cases[] = {{"issue5567.pdf", 1}, {"tracemonkey.pdf", 11}, {"bug1978317.pdf", 1}};
  TWindow t;
  for (const Case& c : cases) {
    const auto file = CorpusFile(c.File);
    if (file.empty()) {
      std::printf("%s is absent: skipped\n", c.File);
      continue;
    }
    SCOPED_TRACE(c.File);
    QElapsedTimer took;
    took.start();
    apptest::TTimerWatch watch;
    watch.Start();
    ASSERT_TRUE(t.Load(file));
    t.W->Session().SetCurrentPage(c.Page);
    ASSERT_TRUE(WaitInLoop(*t.W, kStepMs));
    const qint64 at100 = took.elapsed();
    t.Zoom("400%");
    ASSERT_TRUE(WaitInLoop(*t.W, kStepMs));
    // The part in view at 400 % was shown; the whole page follows when it fits the budget.
    ASSERT_EQ(t.W->Preview().PreviewDpi(), 288);
    t.Zoom("100%");
    ASSERT_TRUE(WaitInLoop(*t.W, kStepMs));
    watch.Stop();
    EXPECT_EQ(t.W->Preview().PreviewDpi(), 72);
    EXPECT_EQ(t.W->Session().CurrentPage(), c.Page);
    std::printf("%s page %d: shown at 100 %% after %lld ms, all steps %lld ms; %s\n", c.File, c.Page, (long long)at100,
                (long long)took.elapsed(), watch.Told().c_str());
    EXPECT_LE(watch.LongestBusy(), kMostBusyMs) << watch.Told();
  EXPECT_LE(watch.LongestOwn(), apptest::kNeverBlockedMs) << watch.Told();
    EXPECT_TRUE(t.Fakes.Dialogs->Messages.empty()) << t.Fakes.Dialogs->MessageTexts().join("|").toStdString();
  }
}

TEST(FormMainResponsive, RapidKeyPressesEndOnTheLastPageDrawnAsTheEngineDrawsIt) {
  ORV_REQUIRE_CORPUS();
  const auto file = CorpusFile("tracemonkey.pdf");
  if (file.empty()) GTEST_SKIP() << "tracemonkey.pdf is absent";
  TWindow t;
  ASSERT_TRUE(t.Load(file));
  ASSERT_EQ(t.W->Session().PageCount(), 14);
  ImageView& view = t.View();
  view.setFocus();
  apptest::TTimerWatch watch;
  watch.Start();
  for (int i = 0; i < 13; ++i) {
    QTest::keyClick(&view, Qt::Key_Right);
    QElapsedTimer pause;
    pause.start();
    apptest::RunUntil([&] { return pause.elapsed() >= 20; }, 20);
  }
  EXPECT_EQ(t.W->Session().CurrentPage(), 14);
  ASSERT_TRUE(WaitInLoop(*t.W, kStepMs));
  watch.Stop();
  std::printf("13 presses: %s\n", watch.Told().c_str());
  EXPECT_LE(watch.LongestBusy(), kMostBusyMs) << watch.Told();
  EXPECT_LE(watch.LongestOwn(), apptest::kNeverBlockedMs) << watch.Told();
  EXPECT_EQ(apptest::Find<QComboBox>(*t.W, "dxBarComboPage")->currentText(), "14");
  ASSERT_EQ(t.W->Preview().PreviewDpi(), 72);
  ASSERT_FALSE(view.DrawsParts());
  const QImage expected = EngineDrawing(file, 14, 72);
  ASSERT_FALSE(expected.isNull());
  EXPECT_TRUE(view.CurrentImage().convertToFormat(QImage::Format_RGB32) == expected);
}

TEST(FormMainResponsive, TwentyPagesOf300DpiAreImportedWhileTheWindowKeepsItsTime) {
  TWindow t;
  auto* ribbon = apptest::Find<RibbonBar>(*t.W, "Ribbon");
  ribbon->setCurrentIndex(ribbon->TabIndex(QStringLiteral("RibbonTabScantoPDF")));
  QApplication::processEvents();
  // An A4 page at 300 dpi, written once and listed 20 times over.
  QImage page(2480, 3508, QImage::Format_RGB888);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    p.fillRect(200, 200, 1200, 300, Qt::darkBlue);
    p.setPen(QPen(Qt::black, 8));
    for (int y = 700; y < 3300; y += 90) p.drawLine(200, y, 2280, y);
  }
  QStringList files;
  for (int i = 0; i < 20; ++i) {
    const QString name = QString::fromStdString((t.Dir.Path() / ("page" + std::to_string(i) + ".jpg")).string());
    if (i == 0) ASSERT_TRUE(page.save(name, "JPEG", 85));
    else ASSERT_TRUE(QFile::copy(files.front(), name));
    files << name;
  }
  auto* list = t.W->findChild<ThumbnailList*>("ImageEnMView");
  ASSERT_NE(list, nullptr);
  t.Fakes.Dialogs->OpenManyAnswers.push_back(files);
  apptest::TTimerWatch watch;
  watch.Start();
  apptest::Find<QAction>(*t.W, "dxBarLargeButtonImport")->trigger();
  ASSERT_TRUE(apptest::RunUntil([&] { return !t.W->Jobs().Busy() && list->Count() == 20 && list->Pages()->ThumbnailsReady(); },
                                kStepMs));
  QElapsedTimer painted;
  painted.start();
  apptest::RunUntil([&] { return painted.elapsed() >= 100; }, 100);  // the list and the editor painted
  watch.Stop();
  std::printf("20 pages imported: %s\n", watch.Told().c_str());
  EXPECT_LE(watch.LongestBusy(), kMostBusyMs) << watch.Told();
  EXPECT_LE(watch.LongestOwn(), apptest::kNeverBlockedMs) << watch.Told();
  EXPECT_EQ(list->SelectedIndex(), 0);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(list->Pages()->HasThumbnail(i)) << i;
  const QPixmap thumb = list->model()->data(list->model()->index(19, 0), Qt::DecorationRole).value<QPixmap>();
  EXPECT_EQ(thumb.size(), QSize(120, 170));  // 2480 x 3508 within 170 x 170
  EXPECT_TRUE(t.Fakes.Dialogs->Messages.empty()) << t.Fakes.Dialogs->MessageTexts().join("|").toStdString();
}

}  // namespace
