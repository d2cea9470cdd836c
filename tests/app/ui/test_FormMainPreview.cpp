// The preview: loading, zoom and fitting, navigation and keys, the page range, saving and bad
// input.
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/core/Zoom.h"
#include "app/ui/ImageView.h"
#include "app/ui/JobRunner.h"
#include "app/ui/PreviewController.h"
#include "app/ui/RibbonBar.h"
#include "engine/api/OrvelPDF.h"
#include "support/HeapMeasure.h"
#include "tests/app/ui/WindowFixture.h"
#include "tests/app/ui/WindowAccess.h"
#include "app/core/DocumentSession.h"

namespace orvtest {
namespace {

class FormMainPreview : public WindowTest {
 protected:
  QSize ImageSize() { return apptest::Find<ImageView>(Form(), "ieDisplay")->CurrentImage().size(); }
  int ImageDpi() { return qRound(apptest::Find<ImageView>(Form(), "ieDisplay")->CurrentImage().dotsPerMeterX() * 0.0254); }
  // Types Text into an editable combo (which has the focus, as when the user clicks into it) and
  // presses Return.
  void Type(QComboBox* Combo, const QString& Text) {
    Combo->window()->activateWindow();
    Combo->lineEdit()->setFocus();
    Combo->lineEdit()->selectAll();
    QTest::keyClick(Combo->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(Combo->lineEdit(), Text);
    QTest::keyClick(Combo->lineEdit(), Qt::Key_Return);
    apptest::WaitForJobs(Form());  // the page drawn
  }
  QStringList Items(QComboBox* Combo) {
    QStringList out;
    for (int i = 0; i < Combo->count(); ++i) out << Combo->itemText(i);
    return out;
  }
};

TEST_F(FormMainPreview, LoadShowsPageOneAtTheComboZoomAndFillsThePageCombos) {
  TFormMain& w = Shown();
  QString file = WritePdf("three.pdf", ThreePagePdf());
  Load(file);
  ASSERT_TRUE(w.Session().IsOpen());
  EXPECT_EQ(QString::fromStdU16String(w.Session().FileName()), file);
  EXPECT_EQ(w.Session().CurrentPage(), 1);
  EXPECT_EQ(w.Session().FromPage(), 1);
  EXPECT_EQ(w.Session().ToPage(), 3);
  EXPECT_EQ(w.Session().ZoomPercent(), 100);
  EXPECT_EQ(ImageSize(), QSize(612, 792));
  EXPECT_EQ(ImageDpi(), 72);
  EXPECT_EQ(apptest::Find<ImageView>(w, "ieDisplay")->Zoom(), 100);
  EXPECT_TRUE(apptest::Find<ImageView>(w, "ieDisplay")->ScrollBarsShown());
  for (QComboBox* c : {apptest::Find<QComboBox>(w, "dxBarComboPage"), apptest::Find<QComboBox>(w, "dxBarComboFromPage"), apptest::Find<QComboBox>(w, "dxBarComboToPage")})
    EXPECT_EQ(Items(c), QStringList({"1", "2", "3"}));
  EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboPage")->currentText(), "1");
  EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboFromPage")->currentText(), "1");
  EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboToPage")->currentText(), "3");
  // The dialog as the window asks for it.
  ASSERT_EQ(fakes_.Dialogs->FileDialogs.size(), 1u);
  const TFileDialogSpec& ask = fakes_.Dialogs->FileDialogs[0].Ask;
  EXPECT_EQ(ask.Title, "Open PDF");
  EXPECT_EQ(ask.Filter, "Adobe PDF Files (*.pdf);;All Files (*)");
  EXPECT_EQ(ask.DefaultExt, "pdf");
  EXPECT_TRUE(fakes_.Dialogs->Messages.empty());
}

TEST_F(FormMainPreview, CancelOrBadFilesEndInTheEmptyState) {
  ORV_REQUIRE_TOOL("qpdf");
  TFormMain& w = Shown();
  QString good = WritePdf("good.pdf", ThreePagePdf());
  QString damaged = WritePdf("damaged.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R\nendobj\ntrailer\n<<>>\n");
  QString text = WritePdf("notes.pdf", "plain text, not a PDF\n");
  QString encrypted = QString::fromStdString((dir_ / "locked.pdf").string());
  auto r = RunTool({"qpdf", "--encrypt", "user", "owner", "256", "--", good.toStdString(), encrypted.toStdString()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const QString unreadable = "The PDF could not be opened.";
  struct Case {
    QString File;     // empty: the dialog is cancelled
    QString Message;  // empty: none
  } cases[] = {{QString(), {}},
               {damaged, unreadable},
               {text, unreadable},
               // A file that needs its open password is not a damaged one.
               {encrypted, "The PDF is protected by a password. Use Remove Open Password on the Tools tab to take it off."}};
  for (const Case& c : cases) {
    Load(good);
    ASSERT_TRUE(w.Session().IsOpen());
    fakes_.Dialogs->Messages.clear();
    Load(c.File);
    EXPECT_FALSE(w.Session().IsOpen()) << c.File.toStdString();
    EXPECT_TRUE(QString::fromStdU16String(w.Session().FileName()).isEmpty());
    EXPECT_TRUE(apptest::Find<ImageView>(w, "ieDisplay")->IsEmpty());
    EXPECT_FALSE(apptest::Find<ImageView>(w, "ieDisplay")->ScrollBarsShown());
    EXPECT_EQ(Items(apptest::Find<QComboBox>(w, "dxBarComboPage")), QStringList({"0"}));
    if (!c.Message.isEmpty()) {
      ASSERT_EQ(fakes_.Dialogs->Messages.size(), 1u);
      EXPECT_EQ(fakes_.Dialogs->Messages[0].Text, c.Message);
      EXPECT_EQ(fakes_.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
      EXPECT_EQ(fakes_.Dialogs->Messages[0].Buttons, unsigned(mbOK));
    } else {
      EXPECT_TRUE(fakes_.Dialogs->Messages.empty());
    }
    // Commands do nothing without a document.
    for (QAction* a : {apptest::Find<QAction>(w, "dxBarLargeButtonNext"), apptest::Find<QAction>(w, "dxBarLargeButtonZoomIn"), apptest::Find<QAction>(w, "dxBarLargeButtonFitWidth"),
                       apptest::Find<QAction>(w, "dxBarLargeButtonSaveDoc"), apptest::Find<QAction>(w, "dxBarLargeButtonPrint"), apptest::Find<QAction>(w, "dxBarLargeButtonAllPages")})
      a->trigger();
    EXPECT_TRUE(apptest::Find<ImageView>(w, "ieDisplay")->IsEmpty());
    EXPECT_TRUE(fakes_.Dialogs->PrintOffers.empty());
  }
}

// A page tree whose /Count claims ten billion pages over the one it holds: the window shows that
// page at once, its page combos hold "1" alone, and memory stays small (the peak resident memory
// during the load, from a reset of the process's high-water mark, above what was resident before:
// the sanitizers' own share of the process is not the window's).
TEST_F(FormMainPreview, AFileThatClaimsTenBillionPagesShowsItsOnePage) {
  TFormMain& w = Shown();
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 9999999999 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>");
  const std::string content = "0 0 1 rg 50 600 200 100 re f";
  b.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  std::vector<QString> files{WritePdf("claimed.pdf", b.WithTable("/Root 1 0 R"))};
  const std::filesystem::path corpus = std::filesystem::path(ORV_CORPUS_DIR) / "pdfjs" / "poppler-67295-0.pdf";
  if (std::filesystem::exists(corpus)) files.push_back(QString::fromStdString(corpus.string()));
  const auto statusKb = [](const std::string& Key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(Key + ":", 0) == 0) return std::atol(line.c_str() + Key.size() + 1);
    return 0L;
  };
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from now
    const long before = statusKb("VmRSS");
    const double cpu = orvtest::ProcessCpuSeconds();
    Load(file);
    EXPECT_LT(orvtest::ProcessCpuSeconds() - cpu, 5.0);  // the work done, whatever else runs
    ASSERT_TRUE(w.Session().IsOpen());
    EXPECT_EQ(w.Session().PageCount(), 1);
    EXPECT_EQ(w.Session().ToPage(), 1);
    for (const char* name : {"dxBarComboPage", "dxBarComboFromPage", "dxBarComboToPage"})
      EXPECT_EQ(Items(apptest::Find<QComboBox>(w, name)), QStringList({"1"})) << name;
    EXPECT_EQ(ImageSize(), QSize(612, 792));
    EXPECT_TRUE(fakes_.Dialogs->Messages.empty());
    EXPECT_LT(statusKb("VmHWM") - before, 300 * 1024);
  }
}

TEST_F(FormMainPreview, CloseReturnsToTheEmptyState) {
  TFormMain& w = Shown();
  Load(WritePdf("three.pdf", ThreePagePdf()));
  apptest::TriggerAndWait(w, "dxBarLargeButtonZoomIn");
  apptest::TriggerAndWait(w, "dxBarLargeButtonClose");
  EXPECT_FALSE(w.Session().IsOpen());
  EXPECT_TRUE(QString::fromStdU16String(w.Session().FileName()).isEmpty());
  EXPECT_TRUE(apptest::Find<ImageView>(w, "ieDisplay")->IsEmpty());
  EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboZoom")->currentIndex(), 4);
  for (QComboBox* c : {apptest::Find<QComboBox>(w, "dxBarComboPage"), apptest::Find<QComboBox>(w, "dxBarComboFromPage"), apptest::Find<QComboBox>(w, "dxBarComboToPage")}) {
    EXPECT_EQ(Items(c), QStringList({"0"}));
    EXPECT_EQ(c->currentIndex(), 0);
  }
}

TEST_F(FormMainPreview, ZoomStepsThroughTheComboItems) {
  TFormMain& w = Shown();
  Load(WritePdf("three.pdf", ThreePagePdf()));
  struct Step {
    QAction* Command;
    int Zoom;
    QSize Size;
    int Dpi;
  } steps[] = {{apptest::Find<QAction>(w, "dxBarLargeButtonZoomIn"), 125, {765, 990}, 90},   {apptest::Find<QAction>(w, "dxBarLargeButtonZoomOut"), 100, {612, 792}, 72},
               {apptest::Find<QAction>(w, "dxBarLargeButtonZoomOut"), 75, {459, 594}, 54},    {apptest::Find<QAction>(w, "dxBarLargeButtonZoomOut"), 50, {306, 396}, 36},
               {apptest::Find<QAction>(w, "dxBarLargeButtonZoomOut"), 25, {153, 198}, 18},    {apptest::Find<QAction>(w, "dxBarLargeButtonZoomOut"), 10, {59, 77}, 7},
               {apptest::Find<QAction>(w, "dxBarLargeButtonZoomOut"), 10, {59, 77}, 7},       {apptest::Find<QAction>(w, "dxBarLargeButton100"), 100, {612, 792}, 72}};
  for (const Step& s : steps) {
    s.Command->trigger();
    apptest::WaitForJobs(w);
    EXPECT_EQ(w.Session().ZoomPercent(), s.Zoom);
    EXPECT_EQ(ImageDpi(), s.Dpi) << s.Zoom;
    EXPECT_NEAR(ImageSize().width(), s.Size.width(), 1) << s.Zoom;
    EXPECT_NEAR(ImageSize().height(), s.Size.height(), 1) << s.Zoom;
    EXPECT_EQ(apptest::Find<ImageView>(w, "ieDisplay")->Zoom(), 100);  // shown 1:1
  }
  // At the last item Zoom in stays.
  apptest::Find<QComboBox>(w, "dxBarComboZoom")->setCurrentIndex(8);
  apptest::TriggerAndWait(w, "dxBarLargeButtonZoomIn");
  EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboZoom")->currentIndex(), 8);
}

TEST_F(FormMainPreview, TypedZoomIsPercentClampedAndANonNumberIsRefused) {
  TFormMain& w = Shown();
  Load(WritePdf("three.pdf", ThreePagePdf()));
  Type(apptest::Find<QComboBox>(w, "dxBarComboZoom"), "150");
  EXPECT_EQ(w.Session().ZoomPercent(), 150);
  EXPECT_EQ(ImageSize(), QSize(918, 1188));
  Type(apptest::Find<QComboBox>(w, "dxBarComboZoom"), "50%");
  EXPECT_EQ(w.Session().ZoomPercent(), 50);
  // Typed after a zoom that is not an item: the item the combo still shows ("50%") counts too.
  Type(apptest::Find<QComboBox>(w, "dxBarComboZoom"), "1600");
  EXPECT_EQ(w.Session().ZoomPercent(), 1600);
  Type(apptest::Find<QComboBox>(w, "dxBarComboZoom"), "50");
  EXPECT_EQ(w.Session().ZoomPercent(), 50);
  EXPECT_EQ(ImageSize(), QSize(306, 396));
  Type(apptest::Find<QComboBox>(w, "dxBarComboZoom"), "0");
  EXPECT_EQ(w.Session().ZoomPercent(), MinZoomPercent);
  ASSERT_TRUE(fakes_.Dialogs->Messages.empty()) << fakes_.Dialogs->MessageTexts().join("|").toStdString();
  Type(apptest::Find<QComboBox>(w, "dxBarComboZoom"), "abc");
  EXPECT_EQ(w.Session().ZoomPercent(), MinZoomPercent);  // unchanged
  ASSERT_EQ(fakes_.Dialogs->Messages.size(), 1u) << fakes_.Dialogs->MessageTexts().join("|").toStdString();
  EXPECT_EQ(fakes_.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
  EXPECT_TRUE(fakes_.Dialogs->Messages[0].Text.contains("abc"));
}

// A typed number is the zoom as typed: the field completes nothing into an item ("5" is not
// "50%"); a pick from the list still sets the item's zoom.
TEST_F(FormMainPreview, TypedZoomStaysAsTypedAndPicksStillWork) {
  TFormMain& w = Shown();
  Load(WritePdf("three.pdf", ThreePagePdf()));
  auto* zoom = apptest::Find<QComboBox>(w, "dxBarComboZoom");
  struct TCase {
    const char* Typed;
    int Zoom, Dpi;
  };
  for (const TCase& c : {TCase{"5", 5, 3}, TCase{"15", 15, 10}, TCase{"20", 20, 14}, TCase{"40", 40, 28},
                         TCase{"1", 1, 0}, TCase{"12", 12, 8}}) {
    SCOPED_TRACE(c.Typed);
    Type(zoom, c.Typed);
    EXPECT_EQ(w.Session().ZoomPercent(), c.Zoom);
    EXPECT_EQ(zoom->currentText(), c.Typed);
    if (c.Dpi > 0) {
      EXPECT_EQ(ImageDpi(), c.Dpi);
    }
  }
  EXPECT_TRUE(fakes_.Dialogs->Messages.empty());
  // A pick from the open list.
  zoom->showPopup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return zoom->view()->isVisible(); }, 30000));
  zoom->view()->setCurrentIndex(zoom->model()->index(6, 0));
  QTest::keyClick(zoom->view(), Qt::Key_Return);
  apptest::WaitForJobs(w);  // the page drawn
  EXPECT_EQ(zoom->currentText(), "150%");
  EXPECT_EQ(w.Session().ZoomPercent(), 150);
  EXPECT_EQ(ImageSize(), QSize(918, 1188));
}

TEST_F(FormMainPreview, EveryZoomShowsThePageWholeOrAPartAtATimeWithinTheBudget) {
  TFormMain& w = Shown();
  ImageView& view = *apptest::Find<ImageView>(w, "ieDisplay");
  // The colour of picture pixel P: of the whole picture, or of the part the view holds (an
  // impossible colour when it holds none there).
  auto pixel = [&](QPoint P) -> QRgb {
    if (!view.DrawsParts()) return view.CurrentImage().pixel(P) & 0xFFFFFF;
    if (!view.HeldPartRect().contains(P) || view.HeldPart().isNull()) return 0x123456;
    return view.HeldPart().pixel(P - view.HeldPartRect().topLeft()) & 0xFFFFFF;
  };
  auto scrollTo = [&](bool Right, bool Bottom) {
    view.horizontalScrollBar()->setValue(Right ? view.horizontalScrollBar()->maximum() : 0);
    view.verticalScrollBar()->setValue(Bottom ? view.verticalScrollBar()->maximum() : 0);
    view.viewport()->repaint();
    apptest::WaitForJobs(w);  // the part in view drawn
  };
  // Half-inch black squares in the top-left and bottom-right corners of a US Letter page.
  Load(WritePdf("corners.pdf", WindowPdf({{"/MediaBox [0 0 612 792]", "0 g 0 756 36 36 re f 576 0 36 36 re f"}})));
  for (int zoom : {1, 10, 100, 400, 600, 1000, 1600, 6400}) {
    SCOPED_TRACE(zoom);
    // The drawing held at once stays within the budget: never the 500 MB and more that a whole
    // page takes at 1600 %.
    const int64_t peak = PeakBytes([&] {
      Type(apptest::Find<QComboBox>(w, "dxBarComboZoom"), QString::number(zoom) + "%");  // "1" alone the field completes to "10%"
      scrollTo(false, false);
    });
    EXPECT_LT(peak, int64_t{80} << 20);
    ASSERT_EQ(w.Session().ZoomPercent(), zoom);
    ASSERT_FALSE(view.IsEmpty());
    const int dpi = std::max(ZoomToDpi(zoom), 1);
    const QSize page(int(std::ceil(612.0 * dpi / 72)), int(std::ceil(792.0 * dpi / 72)));
    EXPECT_EQ(view.ImageSize(), page);
    EXPECT_EQ(view.DrawsParts(), page.height() > 4096);
    EXPECT_EQ(w.Preview().PreviewDpi(), dpi);
    if (dpi < 10) continue;  // the squares are under five pixels
    // Just past a square (when that is in view) lies paper.
    const int past = dpi / 2 + 2;
    const bool pastInView = past < view.viewport()->width();
    EXPECT_EQ(pixel(QPoint(2, 2)), 0u);
    if (pastInView) EXPECT_EQ(pixel(QPoint(past, 2)), 0xFFFFFFu);
    scrollTo(true, true);
    EXPECT_EQ(pixel(QPoint(page.width() - 3, page.height() - 3)), 0u);
    if (pastInView) EXPECT_EQ(pixel(QPoint(page.width() - 1 - past, page.height() - 3)), 0xFFFFFFu);
  }
  // A 200-inch page at the largest zoom: 921,600 pixels a side, drawn where it is looked at.
  Load(WritePdf("huge.pdf", WindowPdf({{"/MediaBox [0 0 14400 14400]", "0 0 1 rg 0 0 7200 7200 re f"}})));
  Type(apptest::Find<QComboBox>(w, "dxBarComboZoom"), "100000%");
  EXPECT_EQ(w.Session().ZoomPercent(), MaxZoomPercent);
  EXPECT_TRUE(view.DrawsParts());
  EXPECT_EQ(view.ImageSize(), QSize(921600, 921600));
  EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboPage")->currentText(), "1");
  scrollTo(false, false);
  EXPECT_EQ(pixel(QPoint(5, 5)), 0xFFFFFFu);
  scrollTo(false, true);
  EXPECT_EQ(pixel(QPoint(5, 921600 - 5)), 0x0000FFu);
  EXPECT_TRUE(fakes_.Dialogs->Messages.empty());
  Type(apptest::Find<QComboBox>(w, "dxBarComboZoom"), "2%");  // 1 dpi: whole again
  EXPECT_FALSE(view.DrawsParts());
  EXPECT_EQ(view.CurrentImage().size(), QSize(200, 200));
}

TEST_F(FormMainPreview, FitUsesTheTurnedSideRoundsHalvesToEvenAndKeepsTheCombo) {
  TFormMain& w = Shown();
  Load(WritePdf("three.pdf", ThreePagePdf()));
  const int cw = apptest::Find<ImageView>(w, "ieDisplay")->viewport()->width(), ch = apptest::Find<ImageView>(w, "ieDisplay")->viewport()->height();
  auto fit = [](int client, double side) { return int(std::nearbyint(client * 100.0 / side)); };
  struct Case {
    int Page;
    QAction* Command;
    int Zoom;
    bool ByWidth;
  } cases[] = {
      {1, apptest::Find<QAction>(w, "dxBarLargeButtonFitWidth"), fit(cw, 612), true},  {1, apptest::Find<QAction>(w, "dxBarLargeButtonFitHeight"), fit(ch, 792), false},
      {1, apptest::Find<QAction>(w, "dxBarLargeButtonFitPage"), fit(ch, 792), false},   // upright: Fit Height
      {2, apptest::Find<QAction>(w, "dxBarLargeButtonFitWidth"), fit(cw, 792), true},   // turned: the page height across
      {2, apptest::Find<QAction>(w, "dxBarLargeButtonFitHeight"), fit(ch, 612), false}, {2, apptest::Find<QAction>(w, "dxBarLargeButtonFitPage"), fit(cw, 792), true},
      {3, apptest::Find<QAction>(w, "dxBarLargeButtonFitWidth"), fit(cw, 400), true},
  };
  for (const Case& c : cases) {
    w.Session().SetCurrentPage(c.Page);
    c.Command->trigger();
    apptest::WaitForJobs(w);
    EXPECT_EQ(w.Session().ZoomPercent(), c.Zoom) << "page " << c.Page << " " << c.Command->objectName().toStdString();
    EXPECT_EQ(ImageDpi(), ZoomToDpi(c.Zoom));
    double shown = (c.ByWidth ? ImageSize().width() : ImageSize().height()) * apptest::Find<ImageView>(w, "ieDisplay")->Zoom() / 100.0;
    EXPECT_NEAR(shown, c.ByWidth ? cw : ch, 1.0);
    EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboZoom")->currentText(), "100%");
  }
  // Zoom in continues from the combo's item.
  apptest::TriggerAndWait(w, "dxBarLargeButtonZoomIn");
  EXPECT_EQ(w.Session().ZoomPercent(), 125);
}

TEST_F(FormMainPreview, NavigationClampsAndTypedPagesRenderTheNearestPage) {
  TFormMain& w = Shown();
  Load(WritePdf("three.pdf", ThreePagePdf()));
  struct Step {
    QAction* Command;
    int Page;
    QSize Size;
  } steps[] = {{apptest::Find<QAction>(w, "dxBarLargeButtonPrevious"), 1, {612, 792}}, {apptest::Find<QAction>(w, "dxBarLargeButtonNext"), 2, {792, 612}},
               {apptest::Find<QAction>(w, "dxBarLargeButtonNext"), 3, {400, 300}},     {apptest::Find<QAction>(w, "dxBarLargeButtonNext"), 3, {400, 300}},
               {apptest::Find<QAction>(w, "dxBarLargeButtonFirst"), 1, {612, 792}},    {apptest::Find<QAction>(w, "dxBarLargeButtonLast"), 3, {400, 300}},
               {apptest::Find<QAction>(w, "dxBarLargeButtonPrevious"), 2, {792, 612}}};
  for (const Step& s : steps) {
    s.Command->trigger();
    apptest::WaitForJobs(w);
    EXPECT_EQ(w.Session().CurrentPage(), s.Page);
    EXPECT_EQ(ImageSize(), s.Size) << s.Page;
    EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboPage")->currentText(), QString::number(s.Page));
  }
  // A typed page beyond the document is its nearest page: the one shown, the one the box shows
  // and the one Previous goes back from (also when it is the page shown already).
  auto* box = apptest::Find<QComboBox>(w, "dxBarComboPage");
  struct TTyped {
    const char* Typed;
    int Page;
    QSize Size;
    int AfterPrevious;  // the page after one Previous
  };
  for (const TTyped& t : {TTyped{"99", 3, {400, 300}, 2}, TTyped{"99", 3, {400, 300}, 2}, TTyped{"0", 1, {612, 792}, 1},
                          TTyped{"-4", 1, {612, 792}, 1}, TTyped{"2", 2, {792, 612}, 1}}) {
    SCOPED_TRACE(t.Typed);
    Type(box, t.Typed);
    EXPECT_EQ(w.Session().CurrentPage(), t.Page);
    EXPECT_EQ(ImageSize(), t.Size);
    EXPECT_EQ(box->currentIndex(), t.Page - 1);
    EXPECT_EQ(box->currentText(), QString::number(t.Page));
    apptest::TriggerAndWait(w, "dxBarLargeButtonPrevious");
    EXPECT_EQ(w.Session().CurrentPage(), t.AfterPrevious);
    EXPECT_EQ(box->currentText(), QString::number(t.AfterPrevious));
    apptest::TriggerAndWait(w, "dxBarLargeButtonLast");
  }
  EXPECT_TRUE(fakes_.Dialogs->Messages.empty());
  // Picking an item from the list.
  apptest::Find<QComboBox>(w, "dxBarComboPage")->setCurrentIndex(0);
  emit apptest::Find<QComboBox>(w, "dxBarComboPage")->activated(0);
  EXPECT_EQ(w.Session().CurrentPage(), 1);
}

TEST_F(FormMainPreview, PageRangeFromTheCommandsAndTheCombos) {
  TFormMain& w = Shown();
  Load(WritePdf("three.pdf", ThreePagePdf()));
  apptest::TriggerAndWait(w, "dxBarLargeButtonNext");
  apptest::TriggerAndWait(w, "dxBarLargeButtonSetFromPage");
  EXPECT_EQ(w.Session().FromPage(), 2);
  EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboFromPage")->currentText(), "2");
  apptest::TriggerAndWait(w, "dxBarLargeButtonSetEndPage");
  EXPECT_EQ(w.Session().ToPage(), 2);
  EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboToPage")->currentText(), "2");
  apptest::TriggerAndWait(w, "dxBarLargeButtonAllPages");
  EXPECT_EQ(w.Session().FromPage(), 1);
  EXPECT_EQ(w.Session().ToPage(), 3);
  EXPECT_EQ(apptest::Find<QComboBox>(w, "dxBarComboToPage")->currentText(), "3");
  apptest::Find<QComboBox>(w, "dxBarComboToPage")->setCurrentIndex(1);
  emit apptest::Find<QComboBox>(w, "dxBarComboToPage")->activated(1);
  EXPECT_EQ(w.Session().ToPage(), 2);
  apptest::Find<QComboBox>(w, "dxBarComboFromPage")->lineEdit()->selectAll();
  QTest::keyClicks(apptest::Find<QComboBox>(w, "dxBarComboFromPage")->lineEdit(), "3");
  QTest::keyClick(apptest::Find<QComboBox>(w, "dxBarComboFromPage")->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(w.Session().FromPage(), 3);
  // Refilling the combos does not count as a change.
  apptest::TriggerAndWait(w, "dxBarLargeButtonNext");
  EXPECT_EQ(w.Session().FromPage(), 3);
  EXPECT_EQ(w.Session().ToPage(), 2);
}

TEST_F(FormMainPreview, KeysReachTheWindowBeforeTheViewButNotWhileTyping) {
  TFormMain& w = Shown();
  Load(WritePdf("three.pdf", ThreePagePdf()));
  apptest::Find<ImageView>(w, "ieDisplay")->setFocus();
  struct Key {
    int Code;
    int Page;
    int Zoom;
  } keys[] = {{Qt::Key_Right, 2, 100}, {Qt::Key_Equal, 2, 125}, {Qt::Key_Plus, 2, 150}, {Qt::Key_Minus, 2, 125},
              {Qt::Key_Down, 3, 125},  {Qt::Key_Left, 2, 125},  {Qt::Key_Up, 1, 125},   {Qt::Key_Underscore, 1, 100}};
  for (const Key& k : keys) {
    QTest::keyClick(apptest::Find<ImageView>(w, "ieDisplay"), static_cast<Qt::Key>(k.Code));
    EXPECT_EQ(w.Session().CurrentPage(), k.Page) << k.Code;
    EXPECT_EQ(w.Session().ZoomPercent(), k.Zoom) << k.Code;
  }
  // The keypad's minus is another key.
  QTest::keyClick(apptest::Find<ImageView>(w, "ieDisplay"), Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(w.Session().ZoomPercent(), 100);
  // Typing in the OCR text or a combo's field keeps the keys.
  apptest::Find<RibbonBar>(w, "Ribbon")->setCurrentIndex(apptest::Find<RibbonBar>(w, "Ribbon")->TabIndex("RibbonTabOCR"));
  QApplication::processEvents();
  apptest::Find<QPlainTextEdit>(w, "MemoDoc")->setFocus();
  for (Qt::Key k : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Minus}) QTest::keyClick(apptest::Find<QPlainTextEdit>(w, "MemoDoc"), k);
  EXPECT_EQ(w.Session().CurrentPage(), 1);
  EXPECT_EQ(w.Session().ZoomPercent(), 100);
  EXPECT_EQ(apptest::Find<QPlainTextEdit>(w, "MemoDoc")->toPlainText(), "-");
}

TEST_F(FormMainPreview, AfterEachCommandTheKeysGoToThePreview) {
  TFormMain& w = Shown();
  QString file = WritePdf("three.pdf", ThreePagePdf());
  // The keys reach the preview: the window is the active one and the preview has the focus; a
  // Right sent where the keys go turns the page.
  auto keysAtPreview = [&](const char* After) {
    SCOPED_TRACE(After);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isActiveWindow(); }, 30000));
    ASSERT_EQ(QApplication::focusWidget(), apptest::Find<ImageView>(w, "ieDisplay"))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    const int page = w.Session().CurrentPage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(w.Session().CurrentPage(), std::min(page + 1, 3));
  };
  // A dialog that closed may leave another window (or none) active: Load takes the keyboard back.
  QWidget other;
  other.setWindowTitle("other");
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }, 30000));
  apptest::Find<QComboBox>(w, "dxBarComboZoom")->lineEdit()->setFocus();
  Load(file);
  keysAtPreview("Load");
  // A zoom typed and confirmed with Return, a page picked from the list.
  apptest::Find<QComboBox>(w, "dxBarComboZoom")->lineEdit()->setFocus();
  Type(apptest::Find<QComboBox>(w, "dxBarComboZoom"), "150");
  EXPECT_EQ(w.Session().ZoomPercent(), 150);
  keysAtPreview("a typed zoom");
  apptest::Find<QComboBox>(w, "dxBarComboPage")->setFocus();
  apptest::Find<QComboBox>(w, "dxBarComboPage")->setCurrentIndex(0);
  emit apptest::Find<QComboBox>(w, "dxBarComboPage")->activated(0);
  EXPECT_EQ(w.Session().CurrentPage(), 1);
  keysAtPreview("a picked page");
  // A button of the ribbon clicked while the page combo has the focus.
  apptest::Find<QComboBox>(w, "dxBarComboPage")->lineEdit()->setFocus();
  auto* first = w.findChild<QToolButton*>("dxBarLargeButtonFirstButton");
  ASSERT_NE(first, nullptr);
  QTest::mouseClick(first, Qt::LeftButton);
  EXPECT_EQ(w.Session().CurrentPage(), 1);
  keysAtPreview("First");
  // Close, from another window's keyboard; then a click on the preview takes the keys there.
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }, 30000));
  apptest::Find(w, "dxBarLargeButtonClose")->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.isActiveWindow(); }, 30000));
  EXPECT_EQ(QApplication::focusWidget(), apptest::Find<ImageView>(w, "ieDisplay"));
  Load(file);
  apptest::Find<QComboBox>(w, "dxBarComboZoom")->lineEdit()->setFocus();
  QTest::mouseClick(apptest::Find<ImageView>(w, "ieDisplay")->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  keysAtPreview("a click on the preview");
}

TEST_F(FormMainPreview, SaveAppendsPdfUnlessTheNameEndsInLowerCasePdf) {
  ORV_REQUIRE_TOOL("qpdf");
  TFormMain& w = Shown();
  const std::string bytes = ThreePagePdf();
  QString upper = WritePdf("report.PDF", bytes);
  Load(upper);
  apptest::TriggerAndWait(w, "dxBarLargeButtonSaveDoc");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "report.PDF.pdf"));
  EXPECT_EQ(ReadFileBytes(dir_ / "report.PDF"), bytes);  // the opened file is left alone
  auto check = RunTool({"qpdf", "--check", (dir_ / "report.PDF.pdf").string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // A .pdf name is written over.
  QString lower = WritePdf("plain.pdf", bytes);
  Load(lower);
  apptest::TriggerAndWait(w, "dxBarLargeButtonSaveDoc");
  EXPECT_NE(ReadFileBytes(dir_ / "plain.pdf"), bytes);
  EXPECT_EQ(RunTool({"qpdf", "--check", (dir_ / "plain.pdf").string()}).exit_code, 0);
  EXPECT_TRUE(fakes_.Dialogs->Messages.empty());
}

TEST_F(FormMainPreview, SaveAsWritesAFileQpdfAcceptsAndAFailedSaveTellsAndKeepsTheOriginal) {
  ORV_REQUIRE_TOOL("qpdf");
  TFormMain& w = Shown();
  const std::string bytes = ThreePagePdf();
  QString original = WritePdf("orig.pdf", bytes);
  Load(original);
  // Cancelled: nothing written.
  apptest::TriggerAndWait(w, "dxBarLargeButtonSaveAs");
  ASSERT_EQ(fakes_.Dialogs->FileDialogs.back().Kind, "save");
  EXPECT_EQ(fakes_.Dialogs->FileDialogs.back().Ask.Filter, "PDF Files (*.pdf)");
  EXPECT_TRUE(fakes_.Dialogs->FileDialogs.back().Ask.ConfirmOverwrite);
  // A name without ".pdf" gets it.
  fakes_.Dialogs->SaveAnswers.push_back(QString::fromStdString((dir_ / "copy").string()));
  apptest::TriggerAndWait(w, "dxBarLargeButtonSaveAs");
  ASSERT_TRUE(std::filesystem::exists(dir_ / "copy.pdf"));
  auto check = RunTool({"qpdf", "--check", (dir_ / "copy.pdf").string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(RunTool({"qpdf", "--show-npages", (dir_ / "copy.pdf").string()}).out, "3\n");
  EXPECT_TRUE(fakes_.Dialogs->Messages.empty());
  // A folder that cannot exist (a file stands in its place), even for root.
  WriteFileBytes(dir_ / "blocker", "not a folder");
  fakes_.Dialogs->SaveAnswers.push_back(QString::fromStdString((dir_ / "blocker/out.pdf").string()));
  apptest::TriggerAndWait(w, "dxBarLargeButtonSaveAs");
  ASSERT_EQ(fakes_.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(fakes_.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
  EXPECT_TRUE(fakes_.Dialogs->Messages[0].Text.contains("blocker/out.pdf"));
  EXPECT_EQ(ReadFileBytes(dir_ / "orig.pdf"), bytes);
  EXPECT_EQ(ReadFileBytes(dir_ / "blocker"), "not a folder");
  // A target that is a folder cannot be replaced: it stays, and so does the opened file.
  std::filesystem::create_directories(dir_ / "taken.pdf");
  fakes_.Dialogs->SaveAnswers.push_back(QString::fromStdString((dir_ / "taken.pdf").string()));
  apptest::TriggerAndWait(w, "dxBarLargeButtonSaveAs");
  EXPECT_EQ(fakes_.Dialogs->Messages.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken.pdf"));
  EXPECT_EQ(ReadFileBytes(dir_ / "orig.pdf"), bytes);
}

TEST_F(FormMainPreview, ASaveThatCannotBeWrittenWholeKeepsTheFileAndTellsTheUser) {
  TFormMain& w = Shown();
  const std::string bytes = ThreePagePdf();
  QString file = WritePdf("kept.pdf", bytes);
  Load(file);
  // Files may grow to 300 bytes only (as a full disk would stop them), for root as well.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 300;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  apptest::TriggerAndWait(w, "dxBarLargeButtonSaveDoc");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(ReadFileBytes(dir_ / "kept.pdf"), bytes);
  ASSERT_EQ(fakes_.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(fakes_.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
  EXPECT_TRUE(fakes_.Dialogs->Messages[0].Text.contains("kept.pdf"));
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
    if (e.path().filename().string().find("kept") != std::string::npos) ++entries;
  EXPECT_EQ(entries, 1);
  // With room again the same command saves.
  apptest::TriggerAndWait(w, "dxBarLargeButtonSaveDoc");
  EXPECT_EQ(fakes_.Dialogs->Messages.size(), 1u);
  EXPECT_NE(ReadFileBytes(dir_ / "kept.pdf"), bytes);
}

}  // namespace
}  // namespace orvtest
