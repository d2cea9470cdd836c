// The OCR tab through the main window: a picture drawn here is loaded and read by Tesseract (a
// selection reads only its region), the memo's text commands, saving with the overwrite question,
// and the refusals of pictures that are too large or are not pictures. The recognition runs on a
// worker thread; the window keeps handling events meanwhile and the busy cursor is released on
// every path.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <zlib.h>

#include <functional>

#include "app/services/BusyCursor.h"
#include "app/core/DocumentSession.h"
#include "app/ui/FormMain.h"
#include "tests/app/ui/WindowAccess.h"
#include "app/ui/OcrController.h"
#include "app/ui/ImageView.h"
#include "app/ui/RibbonBar.h"
#include "support/AppFakes.h"
#include "support/TestSupport.h"
#include "tests/app/ui/WindowFixture.h"

namespace {

using orvtest::TempDir;

QString Q(const std::filesystem::path& P) { return QString::fromStdString(P.string()); }

struct OcrWindow {
  TempDir Dir;
  FakeEnvironment Fakes;
  std::unique_ptr<TFormMain> Window;
  explicit OcrWindow(bool RealOcr) {
    setenv("XDG_DATA_HOME", (Dir.Path() / "data").c_str(), 1);
    std::filesystem::create_directories(Dir.Path() / "exe");
    MakeExeFolder(Q(Dir.Path() / "exe"));
    TAppEnvironment Env = Fakes.Make(Q(Dir.Path() / "exe"));
    if (RealOcr) Env.OcrFactory = std::make_shared<TesseractOcrFactory>();
    Window = std::make_unique<TFormMain>(std::move(Env));
    apptest::Find<RibbonBar>(*Window, "Ribbon")->setCurrentIndex(6);  // OCR
  }
  FakeDialogs& Dialogs() { return *Fakes.Dialogs; }
  void Trigger(const char* Action) {
    auto* A = Window->findChild<QAction*>(QString::fromLatin1(Action));
    ASSERT_NE(A, nullptr) << Action;
    A->trigger();
    if (Action != std::string("dxBarLargeButtonOCR")) apptest::WaitForJobs(*Window);
  }
  void LoadImage(const std::filesystem::path& File) {
    Dialogs().OpenAnswers = {Q(File)};
    Trigger("dxBarLargeButtonLoadImage");
  }
  // Runs OCR and waits for its end; the number of timer ticks the window's thread handled while
  // the recognition ran.
  int RunOcr() {
    QSignalSpy Done(&Window->Ocr(), &TOcrController::OcrFinished);
    int Ticks = 0;
    QTimer Tick;
    QObject::connect(&Tick, &QTimer::timeout, [&] { ++Ticks; });
    Tick.start(5);
    Trigger("dxBarLargeButtonOCR");
    EXPECT_TRUE(Window->Ocr().OcrRunning() || Done.count() == 1);
    EXPECT_TRUE(Done.wait(120000));
    EXPECT_FALSE(Window->Ocr().OcrRunning());
    EXPECT_EQ(BusyCursorCount(), 0);
    return Ticks;
  }
  QString Memo() const { return apptest::Find<QPlainTextEdit>(*Window, "MemoDoc")->toPlainText(); }
};

// "HELLO" at the left and "WORLD" at the right, black on white, 300 dpi.
std::filesystem::path DrawHelloWorld(const TempDir& Dir) {
  QImage Image(1200, 240, QImage::Format_RGB32);
  Image.fill(Qt::white);
  Image.setDotsPerMeterX(11811);
  Image.setDotsPerMeterY(11811);
  {
    QPainter P(&Image);
    QFont F(QStringLiteral("DejaVu Sans"));
    F.setPixelSize(72);
    P.setFont(F);
    P.setPen(Qt::black);
    P.drawText(QRect(0, 0, 600, 240), Qt::AlignCenter, QStringLiteral("HELLO"));
    P.drawText(QRect(600, 0, 600, 240), Qt::AlignCenter, QStringLiteral("WORLD"));
  }
  const auto Path = Dir / "hello-world.png";
  EXPECT_TRUE(Image.save(Q(Path), "PNG"));
  return Path;
}

TEST(FormMainOcr, SelectionOrWholeImageIsRead) {
  OcrWindow T(true);
  ASSERT_TRUE(T.Window->StartedOk());
  const auto Picture = DrawHelloWorld(T.Dir);
  T.LoadImage(Picture);
  EXPECT_EQ(T.Window->Ocr().OcrImageFileName(), Q(Picture));
  EXPECT_EQ(apptest::Find<ImageView>(*T.Window, "ieDisplay")->CurrentImage().size(), QSize(1200, 240));
  EXPECT_EQ(apptest::Find<ImageView>(*T.Window, "ieDisplay")->Zoom(), 100);
  EXPECT_EQ(apptest::Find<ImageView>(*T.Window, "ieDisplay")->width(), 500);

  apptest::Find<QPlainTextEdit>(*T.Window, "MemoDoc")->setPlainText("old text");
  apptest::Find<ImageView>(*T.Window, "ieDisplay")->SetSelectionRect(QRect(600, 0, 600, 240));
  const int Ticks = T.RunOcr();
  EXPECT_TRUE(T.Memo().contains("WORLD")) << T.Memo().toStdString();
  EXPECT_FALSE(T.Memo().contains("HELLO")) << T.Memo().toStdString();
  EXPECT_FALSE(T.Memo().contains("old text"));
  EXPECT_GT(Ticks, 0);  // the window handled events while the text was read

  // A second OCR, of the whole picture, replaces the text.
  apptest::Find<ImageView>(*T.Window, "ieDisplay")->ClearSelection();
  T.RunOcr();
  EXPECT_TRUE(T.Memo().contains("HELLO")) << T.Memo().toStdString();
  EXPECT_EQ(T.Memo().count("WORLD"), 1) << T.Memo().toStdString();
  EXPECT_TRUE(T.Dialogs().Messages.empty());
  if (const char* Shots = std::getenv("ORV_SHOTS")) {
    T.Window->show();
    T.Window->grab().save(QString::fromLocal8Bit(Shots) + "/window-ocr.png");
  }
}

TEST(FormMainOcr, FailureShowsAnErrorAndKeepsTheText) {
  OcrWindow T(false);
  ASSERT_TRUE(T.Window->StartedOk());
  T.LoadImage(DrawHelloWorld(T.Dir));
  T.Fakes.Ocr->Last->Text.reset();
  apptest::Find<QPlainTextEdit>(*T.Window, "MemoDoc")->setPlainText("kept");
  T.RunOcr();
  EXPECT_EQ(T.Memo(), "kept");
  ASSERT_EQ(T.Dialogs().Messages.size(), 1u);
  EXPECT_EQ(T.Dialogs().Messages[0].Icon, TMsgDlgType::Error);
  EXPECT_EQ(T.Fakes.Ocr->Last->Prepared, 1);
  // The command works again afterwards.
  T.Fakes.Ocr->Last->Text = QStringLiteral("second");
  T.RunOcr();
  EXPECT_EQ(T.Memo(), "second");
  EXPECT_EQ(T.Fakes.Ocr->Last->Regions.back(), QRect());
}

TEST(FormMainOcr, TextCommands) {
  OcrWindow T(false);
  QPlainTextEdit* Memo = apptest::Find<QPlainTextEdit>(*T.Window, "MemoDoc");

  Memo->setPlainText("one\ntwo\nthree");
  T.Trigger("dxBarLargeButtonRemoveLineBreaks");
  EXPECT_EQ(T.Memo(), "one two three");
  EXPECT_EQ(Memo->blockCount(), 1);

  Memo->setPlainText("copy me\nall");
  T.Trigger("dxBarLargeButtonCopyText");
  EXPECT_EQ(QApplication::clipboard()->text(), "copy me\nall");

  // Save Text: a new file gets CR LF lines in UTF-8.
  Memo->setPlainText(QString::fromUtf8("l\xc3\xa9ne 1\nline 2"));
  const auto File = T.Dir / "out.txt";
  T.Dialogs().SaveAnswers = {Q(File)};
  T.Trigger("dxBarLargeButtonSaveText");
  EXPECT_EQ(orvtest::ReadFileBytes(File), "l\xc3\xa9ne 1\r\nline 2\r\n");
  EXPECT_TRUE(T.Dialogs().Messages.empty());
  ASSERT_EQ(T.Dialogs().FileDialogs.size(), 1u);
  EXPECT_EQ(T.Dialogs().FileDialogs[0].Ask.Filter, "Text Files (*.txt)");
  EXPECT_FALSE(T.Dialogs().FileDialogs[0].Ask.ConfirmOverwrite);

  // Over an existing file: No and Cancel leave it, Yes replaces it.
  Memo->setPlainText("new text");
  for (TModalResult Answer : {TModalResult::No, TModalResult::Cancel, TModalResult::Yes}) {
    T.Dialogs().Messages.clear();
    T.Dialogs().SaveAnswers = {Q(File)};
    T.Dialogs().MessageAnswers = {Answer};
    T.Trigger("dxBarLargeButtonSaveText");
    ASSERT_EQ(T.Dialogs().Messages.size(), 1u);
    EXPECT_EQ(T.Dialogs().Messages[0].Text, "OK to overwrite " + Q(File));
    EXPECT_EQ(T.Dialogs().Messages[0].Icon, TMsgDlgType::Confirmation);
    EXPECT_EQ(T.Dialogs().Messages[0].Buttons, unsigned(mbYes | mbNo | mbCancel));
    EXPECT_EQ(orvtest::ReadFileBytes(File), Answer == TModalResult::Yes ? "new text\r\n" : "l\xc3\xa9ne 1\r\nline 2\r\n");
  }

  // The memo's whole text goes to the word processor; a failure is said.
  T.Dialogs().Messages.clear();
  Memo->setPlainText("first line\nsecond line");
  T.Trigger("dxBarLargeButtonExportText");
  EXPECT_EQ(T.Fakes.WordExport->Texts, (std::vector<std::u16string>{u"first line\nsecond line"}));
  EXPECT_TRUE(T.Dialogs().Messages.empty());
  T.Fakes.WordExport->Fail = true;
  T.Trigger("dxBarLargeButtonExportText");
  EXPECT_EQ(T.Dialogs().MessageTexts(), QStringList{"The word processor could not be started."});
  EXPECT_EQ(T.Dialogs().Messages[0].Icon, TMsgDlgType::Error);

  T.Trigger("dxBarLargeButtonClearText");
  EXPECT_EQ(T.Memo(), "");
}

TEST(FormMainOcr, APageIsReadFromItsDrawingAt300DpiWhateverTheZoom) {
  OcrWindow T(false);
  ASSERT_TRUE(T.Window->StartedOk());
  TFormMain& W = *T.Window;
  auto* Zoom = apptest::Find<QComboBox>(W, "dxBarComboZoom");
  auto* View = apptest::Find<ImageView>(W, "ieDisplay");
  const auto Pdf = T.Dir / "two.pdf";
  orvtest::WriteFileBytes(Pdf, orvtest::WindowPdf({{"/MediaBox [0 0 612 792]", "0 0 1 rg 50 600 200 100 re f"},
                                                   {"/MediaBox [0 0 400 300] /Rotate 90", "0 g 10 10 50 50 re f"}}));
  T.Dialogs().OpenAnswers = {Q(Pdf)};
  T.Trigger("dxBarLargeButtonLoad");
  ASSERT_TRUE(W.Session().IsOpen());
  FakeOcrEngine& Engine = *T.Fakes.Ocr->Last;
  // Whatever the zoom (10 %, 100 %, 400 %, and 1600 % where the preview draws the page a part at
  // a time) the US Letter page at 300 dpi, all of it.
  for (const char* Typed : {"10%", "100%", "400%", "1600%"}) {
    Zoom->lineEdit()->selectAll();
    QTest::keyClicks(Zoom->lineEdit(), Typed);
    QTest::keyClick(Zoom->lineEdit(), Qt::Key_Return);
    apptest::WaitForJobs(W);  // the page drawn
    EXPECT_EQ(View->DrawsParts(), W.Session().ZoomPercent() == 1600);
    T.RunOcr();
    EXPECT_EQ(Engine.ImageSizes.back(), QSize(2550, 3300)) << W.Session().ZoomPercent();
    EXPECT_EQ(Engine.Regions.back(), QRect()) << W.Session().ZoomPercent();
  }
  // A selection at 200 % (144 dpi) maps onto the 300 dpi drawing; so does one on the turned
  // second page (300 x 400 points) at 75 % (54 dpi).
  struct Case {
    int Item;
    bool Next;
    QRect Selection, Read;
    QSize Page;
  } Cases[] = {{7, false, QRect(144, 72, 288, 144), QRect(300, 150, 600, 300), QSize(2550, 3300)},
               {3, true, QRect(9, 18, 27, 36), QRect(50, 100, 150, 200), QSize(1250, 1667)}};
  for (const Case& C : Cases) {
    Zoom->setCurrentIndex(C.Item);
    emit Zoom->activated(C.Item);
    apptest::WaitForJobs(W);
    if (C.Next) T.Trigger("dxBarLargeButtonNext");
    View->SetSelectionRect(C.Selection);
    T.RunOcr();
    EXPECT_EQ(Engine.ImageSizes.back(), C.Page) << W.Session().ZoomPercent();
    EXPECT_EQ(Engine.Regions.back(), C.Read) << W.Session().ZoomPercent();
  }
  // A loaded image is read as it is, though a document is open; a page shown again is read
  // from its drawing again.
  T.LoadImage(DrawHelloWorld(T.Dir));
  T.RunOcr();
  EXPECT_EQ(Engine.ImageSizes.back(), QSize(1200, 240));
  T.Trigger("dxBarLargeButtonFirst");
  T.RunOcr();
  EXPECT_EQ(Engine.ImageSizes.back(), QSize(2550, 3300));
  EXPECT_TRUE(T.Dialogs().Messages.empty()) << T.Dialogs().MessageTexts().join("|").toStdString();
}

// OCR shows its progress in the status bar with a Cancel at its right, as the other long commands
// do, from the drawing of a page to the end of its recognition, its commands greyed meanwhile.
// Cancel (clicked) stops it and changes nothing in the tab. A recognition whose first step cannot
// be stopped (as a library's layout analysis) is let go a moment after Cancel: the commands come
// back before that step ends, its text is dropped when it does, and the next OCR reads with an
// engine of its own.
TEST(FormMainOcr, ProgressAndCancel) {
  OcrWindow T(false);
  ASSERT_TRUE(T.Window->StartedOk());
  TFormMain& W = *T.Window;
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  QPlainTextEdit* Memo = apptest::Find<QPlainTextEdit>(W, "MemoDoc");
  QAction* Ocr = W.findChild<QAction*>("dxBarLargeButtonOCR");
  QAction* Save = W.findChild<QAction*>("dxBarLargeButtonSaveText");
  auto* Status = apptest::Find<QStatusBar>(W, "dxStatusBar");
  // The shown row of the status bar's progress area (nullptr when none).
  auto Row = [&]() -> QWidget* {
    for (QWidget* R : Status->findChildren<QWidget*>("JobProgress"))
      if (R->isVisible()) return R;
    return nullptr;
  };
  const QRegularExpression Counted(QStringLiteral("^Reading the text: \\d+%$"));
  // Starts OCR and clicks Cancel once the row says Shown (a regular expression) and Ready holds.
  auto CancelWhen = [&](const QRegularExpression& Shown, const std::function<bool()>& Ready) {
    QSignalSpy Done(&W.Ocr(), &TOcrController::OcrFinished);
    Ocr->trigger();
    EXPECT_FALSE(Ocr->isEnabled());
    EXPECT_FALSE(Save->isEnabled());
    QString Text;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      QWidget* R = Row();
      Text = R ? R->findChild<QLabel*>("JobProgressText")->text() : QString();
      return Shown.match(Text).hasMatch() && Ready();
    }, 60000)) << Text.toStdString();
    QWidget* R = Row();
    if (!R) return Text;
    auto* Cancel = R->findChild<QPushButton*>("JobCancel");
    EXPECT_TRUE(Cancel->isEnabled());
    // At the right of the bar: nothing follows the progress area.
    EXPECT_GE(Cancel->mapTo(Status, QPoint(Cancel->width(), 0)).x(), Status->width() - 40);
    QTest::mouseClick(Cancel, Qt::LeftButton);
    EXPECT_TRUE(Done.wait(60000));
    EXPECT_EQ(Done.count(), 1);
    return Text;
  };
  auto Unchanged = [&] {
    EXPECT_EQ(Memo->toPlainText(), "kept");
    EXPECT_TRUE(T.Dialogs().Messages.empty()) << T.Dialogs().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(Ocr->isEnabled());
    EXPECT_TRUE(Save->isEnabled());
    EXPECT_EQ(Row(), nullptr);
    EXPECT_EQ(BusyCursorCount(), 0);
  };

  // A loaded picture, and a page of a document (drawn first, then read).
  FakeOcrEngine* Engine = T.Fakes.Ocr->Last;
  Engine->BlockUntilCancelled = true;
  T.LoadImage(DrawHelloWorld(T.Dir));
  Memo->setPlainText("kept");
  const auto Always = [] { return true; };
  CancelWhen(Counted, Always);
  Unchanged();
  const auto Pdf = T.Dir / "one.pdf";
  orvtest::WriteFileBytes(Pdf, orvtest::WindowPdf({{"/MediaBox [0 0 612 792]", "0 0 1 rg 50 600 200 100 re f"}}));
  T.Dialogs().OpenAnswers = {Q(Pdf)};
  T.Trigger("dxBarLargeButtonLoad");
  ASSERT_TRUE(W.Session().IsOpen());
  CancelWhen(Counted, Always);
  Unchanged();
  EXPECT_EQ(Engine->ImageSizes.back(), QSize(2550, 3300));

  // A first step that Cancel cannot stop, cancelled while it runs: let go before it ends.
  Engine->UncancellableMs = 8000;
  const std::shared_ptr<std::atomic<int>> Running = Engine->Running;
  const size_t Engines = T.Fakes.Ocr->Languages.size();
  T.LoadImage(DrawHelloWorld(T.Dir));
  CancelWhen(QRegularExpression(QStringLiteral("^Reading the text")), [&] { return Running->load() == 1; });
  Unchanged();
  EXPECT_EQ(Running->load(), 1) << "the commands waited for the step that cannot be stopped";
  // The next OCR takes a new engine, created off the window's thread (creating one loads the
  // language data), and reads.
  T.RunOcr();
  EXPECT_EQ(T.Fakes.Ocr->Languages.size(), Engines + 1);
  EXPECT_NE(T.Fakes.Ocr->Threads.back(), std::this_thread::get_id());
  EXPECT_EQ(T.Fakes.Ocr->Last->Prepared, 1);
  EXPECT_EQ(Memo->toPlainText(), "recognised text");
  Memo->setPlainText("kept");
  // The recognition let go ends: what it read is dropped.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Running->load() == 0; }, 30000));
  QTest::qWait(200);
  EXPECT_EQ(Memo->toPlainText(), "kept");
}

// A valid 1-bit PNG of Width x Height white pixels, written row by row through zlib.
void WriteBlankPng(const std::filesystem::path& Path, uint32_t Width, uint32_t Height) {
  auto Chunk = [](std::string& Out, const char* Type, const std::string& Data) {
    auto Be32 = [&](uint32_t V) {
      for (int S = 24; S >= 0; S -= 8) Out += static_cast<char>((V >> S) & 0xFF);
    };
    Be32(static_cast<uint32_t>(Data.size()));
    std::string Body = std::string(Type, 4) + Data;
    Out += Body;
    Be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Body.data()), static_cast<uInt>(Body.size()))));
  };
  std::string Ihdr;
  for (uint32_t V : {Width, Height})
    for (int S = 24; S >= 0; S -= 8) Ihdr += static_cast<char>((V >> S) & 0xFF);
  Ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // 1-bit grey
  const std::string Row = std::string(1, '\0') + std::string((Width + 7) / 8, '\xFF');
  z_stream Z{};
  deflateInit(&Z, 9);
  std::string Compressed;
  std::vector<char> Buffer(1 << 16);
  for (uint32_t Y = 0; Y < Height; ++Y) {
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Row.data()));
    Z.avail_in = static_cast<uInt>(Row.size());
    const int Flush = Y + 1 == Height ? Z_FINISH : Z_NO_FLUSH;
    do {
      Z.next_out = reinterpret_cast<Bytef*>(Buffer.data());
      Z.avail_out = static_cast<uInt>(Buffer.size());
      deflate(&Z, Flush);
      Compressed.append(Buffer.data(), Buffer.size() - Z.avail_out);
    } while (Z.avail_out == 0 || (Flush == Z_FINISH && Z.avail_in != 0));
  }
  deflateEnd(&Z);
  std::string Png = "\x89PNG\r\n\x1a\n";
  Chunk(Png, "IHDR", Ihdr);
  Chunk(Png, "IDAT", Compressed);
  Chunk(Png, "IEND", "");
  orvtest::WriteFileBytes(Path, Png);
}

TEST(FormMainOcr, PicturesThatCannotBeLoaded) {
  OcrWindow T(false);
  const auto Picture = DrawHelloWorld(T.Dir);
  T.LoadImage(Picture);
  const QImage Shown = apptest::Find<ImageView>(*T.Window, "ieDisplay")->CurrentImage();

  const auto Huge = T.Dir / "huge.png";
  WriteBlankPng(Huge, 20000, 20000);
  const auto Text = T.Dir / "notes.png";
  orvtest::WriteFileBytes(Text, "this is not a picture\n");
  const auto Empty = T.Dir / "empty.jpg";
  orvtest::WriteFileBytes(Empty, "");
  for (const auto& File : {Huge, Text, Empty}) {
    T.Dialogs().Messages.clear();
    // Refused without decoding the picture: little work (the processors' time, which other
    // programs on the machine do not add to).
    const double Cpu = orvtest::ProcessCpuSeconds();
    T.LoadImage(File);
    EXPECT_LT(orvtest::ProcessCpuSeconds() - Cpu, 5.0) << File;
    ASSERT_EQ(T.Dialogs().Messages.size(), 1u) << File;
    EXPECT_EQ(T.Dialogs().Messages[0].Icon, TMsgDlgType::Error);
    EXPECT_EQ(apptest::Find<ImageView>(*T.Window, "ieDisplay")->CurrentImage(), Shown) << File;
    EXPECT_EQ(T.Window->Ocr().OcrImageFileName(), Q(Picture));
    EXPECT_EQ(BusyCursorCount(), 0);
  }
  EXPECT_TRUE(T.Dialogs().Messages[0].Text.contains("could not be loaded"));

  // Without a picture OCR does nothing.
  apptest::Find<ImageView>(*T.Window, "ieDisplay")->Clear();
  apptest::Find<QPlainTextEdit>(*T.Window, "MemoDoc")->setPlainText("kept");
  T.Trigger("dxBarLargeButtonOCR");
  EXPECT_FALSE(T.Window->Ocr().OcrRunning());
  EXPECT_EQ(apptest::Find<QPlainTextEdit>(*T.Window, "MemoDoc")->toPlainText(), "kept");
  EXPECT_EQ(BusyCursorCount(), 0);
}

}  // namespace
