// Recognition of whole pages through the OCR tab against the tesseract command line: English
// text pages of the public corpus are drawn at 300 dpi by the engine, loaded as the OCR picture
// and read; the memo's words are measured against pdftotext's with the shared word measure, as
// are the words the command line reads from the same PNG. The window must read as well as the
// command line does (within 0.02 on every page) and reach 0.9 on most pages.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QSignalSpy>

#include <cstdio>
#include <memory>

#include "app/core/DocumentSession.h"
#include "app/ui/FormMain.h"
#include "app/ui/PreviewController.h"
#include "tests/app/ui/WindowAccess.h"
#include "app/ui/OcrController.h"
#include "app/ui/ImageView.h"
#include "app/ui/RibbonBar.h"
#include "engine/api/OrvelPDF.h"
#include "platform/Stream.h"
#include "support/AppFakes.h"
#include "support/TestSupport.h"

namespace {

using orvtest::TempDir;

QString Q(const std::filesystem::path& P) { return QString::fromStdString(P.string()); }

// Pages chosen once from the corpus: English running text, 50 words or more, where pdftotext and
// mutool agree. The conditions are checked again here; a page that no longer meets them is left
// out and said so.
struct PageRef {
  const char* File;
  int Page;
};
constexpr PageRef kPages[] = {
    {"pdfjs/TAMReview.pdf", 1}, {"pdfjs/issue13201.pdf", 1},        {"pdfjs/issue6132.pdf", 1},
    {"pdfjs/issue918.pdf", 1},  {"pdfjs/pdfjs_wikipedia.pdf", 1},
};

int AsciiPercent(const std::string& Text) {
  if (Text.empty()) return 0;
  size_t Ascii = 0;
  for (unsigned char C : Text) Ascii += C < 0x80;
  return static_cast<int>(Ascii * 100 / Text.size());
}

// The window over fake dialogs with the real recognition, its files in a folder of its own.
struct TesseractWindow {
  TempDir Dir;
  FakeEnvironment Fakes;
  std::unique_ptr<TFormMain> Window;
  TesseractWindow() {
    setenv("XDG_DATA_HOME", (Dir.Path() / "data").c_str(), 1);
    std::filesystem::create_directories(Dir.Path() / "exe");
    MakeExeFolder(Q(Dir.Path() / "exe"));
    TAppEnvironment Env = Fakes.Make(Q(Dir.Path() / "exe"));
    Env.OcrFactory = std::make_shared<TesseractOcrFactory>();
    Window = std::make_unique<TFormMain>(std::move(Env));
  }
};

TEST(FormMainOcrCorpus, PagesReadAsTheCommandLineReadsThem) {
  ORV_REQUIRE_CORPUS();
  for (const char* Tool : {"tesseract", "pdftotext", "mutool", "python3"}) ORV_REQUIRE_TOOL(Tool);
  if (!std::filesystem::exists(orvtest::TextCmpScript())) GTEST_SKIP() << "the word measure is absent";
  // Tesseract's OpenMP threads spin while they wait: one thread keeps a page to seconds on a busy
  // machine. Set before the library starts when run by ctest; here for the command line.
  setenv("OMP_THREAD_LIMIT", "1", 0);
  TesseractWindow T;
  TempDir& Dir = T.Dir;
  FakeEnvironment& Fakes = T.Fakes;
  TFormMain& W = *T.Window;
  ASSERT_TRUE(W.StartedOk());

  int Measured = 0, Good = 0;
  for (const PageRef& Ref : kPages) {
    const auto File = *orvtest::CorpusDir() / Ref.File;
    if (!std::filesystem::exists(File)) continue;
    const std::string Tag = std::string(Ref.File) + " page " + std::to_string(Ref.Page);
    const std::string P = std::to_string(Ref.Page);
    const auto Base = Dir.Path() / ("p" + std::to_string(Measured + 1));
    const auto Reference = Base.string() + "-pdftotext.txt", Mu = Base.string() + "-mutool.txt";
    const auto Png = Base.string() + ".png", Memo = Base.string() + "-memo.txt", Cli = Base.string() + "-cli.txt";

    // The reference text, and whether the page still qualifies.
    ASSERT_EQ(orvtest::RunTool({"pdftotext", "-f", P, "-l", P, "-enc", "UTF-8", File.string(), Reference}).exit_code, 0);
    ASSERT_EQ(orvtest::RunTool({"mutool", "draw", "-q", "-F", "txt", "-o", Mu, File.string(), P}).exit_code, 0);
    const std::string Text = orvtest::ReadFileBytes(Reference);
    const double Agree = orvtest::TextCmp(Reference, Mu, 60);
    if (orvtest::WordCount(Text) < 50 || AsciiPercent(Text) < 95 || Agree < 0.95) {
      std::printf("left out %s: %d words, %d%% ASCII, pdftotext/mutool %.2f\n", Tag.c_str(), orvtest::WordCount(Text),
                  AsciiPercent(Text), Agree);
      continue;
    }

    // The page drawn at 300 dpi by the engine, then loaded and read in the window.
    {
      TOrvelPDF Engine;
      ASSERT_EQ(Engine.OpenFile(QString::fromStdString(File.string()).toStdU16String(), u""), 1) << Tag;
      plat::TMemoryStream Stream;
      ASSERT_EQ(Engine.RenderPageAsImageStream(300, Ref.Page, 5, Stream), 1) << Tag;
      orvtest::WriteFileBytes(Png, Stream.Bytes());
    }
    Fakes.Dialogs->OpenAnswers = {QString::fromStdString(Png)};
    W.findChild<QAction*>("dxBarLargeButtonLoadImage")->trigger();
    ASSERT_EQ(W.Ocr().OcrImageFileName(), QString::fromStdString(Png)) << Tag;
    EXPECT_EQ(qRound(apptest::Find<ImageView>(W, "ieDisplay")->CurrentImage().dotsPerMeterX() * 0.0254), 300) << Tag;
    QSignalSpy Done(&W.Ocr(), &TOcrController::OcrFinished);
    W.findChild<QAction*>("dxBarLargeButtonOCR")->trigger();
    ASSERT_TRUE(Done.wait(300000)) << Tag;
    orvtest::WriteFileBytes(Memo, apptest::Find<QPlainTextEdit>(W, "MemoDoc")->toPlainText().toStdString());

    // The command line on the same picture.
    const orvtest::ToolResult Read = orvtest::RunTool({"tesseract", Png, "-"}, {}, 300);
    ASSERT_EQ(Read.exit_code, 0) << Read.err;
    orvtest::WriteFileBytes(Cli, Read.out);

    const double FMemo = orvtest::TextCmp(Memo, Reference, 60);
    const double FCli = orvtest::TextCmp(Cli, Reference, 60);
    std::printf("%s: window %.2f, command line %.2f (pdftotext/mutool %.2f, %d words)\n", Tag.c_str(), FMemo, FCli,
                Agree, orvtest::WordCount(Text));
    EXPECT_GE(FMemo, 0) << Tag;
    EXPECT_LE(std::abs(FMemo - FCli), 0.02 + 1e-9) << Tag;
    ++Measured;
    Good += FMemo >= 0.9;
  }
  std::printf("%d pages measured, %d at 0.9 or more\n", Measured, Good);
  ASSERT_GE(Measured, 4);  // of the five pages
  EXPECT_GT(2 * Good, Measured);
  EXPECT_TRUE(Fakes.Dialogs->Messages.empty());
}

// A page of an opened document is read from its drawing at 300 dpi whatever the preview's zoom:
// at 25 %, 100 % and 400 % the memo reads as well as the command line reads the page drawn at
// 300 dpi by the engine.
TEST(FormMainOcrCorpus, AnOpenedPageReadsTheSameAtEveryZoom) {
  ORV_REQUIRE_CORPUS();
  for (const char* Tool : {"tesseract", "pdftotext", "python3"}) ORV_REQUIRE_TOOL(Tool);
  if (!std::filesystem::exists(orvtest::TextCmpScript())) GTEST_SKIP() << "the word measure is absent";
  const auto File = *orvtest::CorpusDir() / "pdfjs/TAMReview.pdf";
  if (!std::filesystem::exists(File)) GTEST_SKIP() << File << " is absent";
  setenv("OMP_THREAD_LIMIT", "1", 0);
  TesseractWindow T;
  TempDir& Dir = T.Dir;
  FakeEnvironment& Fakes = T.Fakes;
  TFormMain& W = *T.Window;
  ASSERT_TRUE(W.StartedOk());
  QApplication::processEvents();  // the window shows itself (at 100 %)

  const std::string Reference = (Dir.Path() / "pdftotext.txt").string();
  ASSERT_EQ(orvtest::RunTool({"pdftotext", "-f", "1", "-l", "1", "-enc", "UTF-8", File.string(), Reference}).exit_code, 0);
  // The command line on the page drawn at 300 dpi.
  const std::string Png = (Dir.Path() / "page.png").string(), Cli = (Dir.Path() / "cli.txt").string();
  {
    TOrvelPDF Engine;
    ASSERT_EQ(Engine.OpenFile(QString::fromStdString(File.string()).toStdU16String(), u""), 1);
    plat::TMemoryStream Stream;
    ASSERT_EQ(Engine.RenderPageAsImageStream(300, 1, 5, Stream), 1);
    orvtest::WriteFileBytes(Png, Stream.Bytes());
  }
  const orvtest::ToolResult Read = orvtest::RunTool({"tesseract", Png, "-"}, {}, 300);
  ASSERT_EQ(Read.exit_code, 0) << Read.err;
  orvtest::WriteFileBytes(Cli, Read.out);
  const double FCli = orvtest::TextCmp(Cli, Reference, 60);

  Fakes.Dialogs->OpenAnswers = {QString::fromStdString(File.string())};
  apptest::TriggerAndWait(W, "dxBarLargeButtonLoad");
  ASSERT_TRUE(W.Session().IsOpen());
  auto* Ribbon = apptest::Find<RibbonBar>(W, "Ribbon");
  Ribbon->setCurrentIndex(Ribbon->TabIndex("RibbonTabOCR"));
  auto* ZoomCombo = apptest::Find<QComboBox>(W, "dxBarComboZoom");
  for (int Item : {1, 4, 8}) {  // 25 %, 100 %, 400 %
    ZoomCombo->setCurrentIndex(Item);
    emit ZoomCombo->activated(Item);
    apptest::WaitForJobs(W);  // the page drawn
    const int Zoom = W.Session().ZoomPercent();
    ASSERT_EQ(W.Preview().PreviewDpi(), Zoom * 72 / 100);
    QSignalSpy Done(&W.Ocr(), &TOcrController::OcrFinished);
    W.findChild<QAction*>("dxBarLargeButtonOCR")->trigger();
    ASSERT_TRUE(Done.wait(300000)) << Zoom;
    const std::string Memo = (Dir.Path() / ("memo-" + std::to_string(Zoom) + ".txt")).string();
    orvtest::WriteFileBytes(Memo, apptest::Find<QPlainTextEdit>(W, "MemoDoc")->toPlainText().toStdString());
    const double FMemo = orvtest::TextCmp(Memo, Reference, 60);
    std::printf("TAMReview.pdf page 1 at %d %%: window %.3f, command line %.3f\n", Zoom, FMemo, FCli);
    EXPECT_GE(FMemo, 0.9) << Zoom;
    EXPECT_LE(std::abs(FMemo - FCli), 0.02 + 1e-9) << Zoom;
  }
  EXPECT_TRUE(Fakes.Dialogs->Messages.empty()) << Fakes.Dialogs->MessageTexts().join("|").toStdString();
}

}  // namespace
