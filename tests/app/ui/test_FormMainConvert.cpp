// The conversion commands driven through the real window: page files of every format read back by
// their own tools, the text file against the engine's page texts, the word-processor document
// against the text file, and the refusals of unsound input.
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/core/ConvertTables.h"
#include "app/services/WordExport.h"
#include "engine/api/OrvelPDF.h"
#include "platform/Stream.h"
#include "tests/app/AppPdfFixtures.h"
#include "tests/app/ui/AppWindowHarness.h"
#include "tests/app/ui/WindowAccess.h"
#include "tests/engine/render/PageRenderFixture.h"
#include "app/core/DocumentSession.h"
#include "app/core/Paths.h"

namespace {

namespace fs = std::filesystem;
using apptest::TWindowHarness;

QString QP(const fs::path& P) { return QString::fromStdString(P.string()); }

// Writes Bytes as Doc, opens the window and loads the document; whether it was loaded.
bool OpenWith(TWindowHarness& H, const fs::path& Doc, const std::string& Bytes) {
  orvtest::WriteFileBytes(Doc, Bytes);
  H.Open();
  return H.Load(Doc);
}

void Clean(const orvtest::ToolResult& R, const std::string& What) {
  EXPECT_EQ(R.exit_code, 0) << What << ": " << R.err << R.out;
}

TEST(FormMainConvert, EveryFormatThroughTheWindow) {
  ORV_REQUIRE_CORPUS();
  TWindowHarness h;
  const fs::path src = *orvtest::CorpusDir() / "pdfjs" / "doc_1_3_pages.pdf";
  if (!fs::exists(src)) GTEST_SKIP() << "corpus file missing";
  const fs::path report = h.Dir / "report.pdf";
  fs::copy_file(src, report);
  TFormMain& w = h.Open();
  ASSERT_TRUE(h.Load(report));
  auto* format = w.findChild<QComboBox*>("dxBarComboFormat");
  auto* dpi = w.findChild<QComboBox*>("dxBarComboDPI");
  ASSERT_TRUE(format && dpi);
  EXPECT_EQ(format->currentText(), "JPEG");
  EXPECT_EQ(dpi->currentText(), "96");
  const fs::path out = h.Dir / "out";
  fs::create_directories(out);
  const fs::path images = out / "report_Extracted_Images";
  dpi->setCurrentText("72");
  h.Range("2", "3");
  auto file = [&](int Page, const std::string& Ext) { return (images / ("page" + std::to_string(Page) + "output" + Ext)).string(); };
  for (int f = 0; f <= 10; ++f) {
    SCOPED_TRACE(f);
    format->setCurrentIndex(f);
    h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
    h.Trigger("dxBarLargeButtonPDFtoImage");
    EXPECT_EQ(h.Fakes.Dialogs->FileDialogs.back().Ask.Title, "Please select a folder");
    QStringList messages = h.TakeMessages();
    // "EMF+" and "G4 TIFF" replace the files of "EMF" and "TIFF" once the user says so (the fake
    // answers Yes).
    if (f == 8 || f == 10) {
      ASSERT_FALSE(messages.isEmpty());
      EXPECT_EQ(messages.takeFirst(), "OK to overwrite the 2 files that already exist in " + QP(images));
    }
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QP(images) + "/");
    EXPECT_EQ(messages[1], "The pages were rendered successfully.");
    EXPECT_EQ(h.Fakes.Dialogs->Messages.size(), 0u);
    // "TIFF" and "EMF" share their extension with "G4 TIFF" and "EMF+": read before they are replaced.
    if (f == 7 && orvtest::HaveTool("tiffinfo")) {
      const auto info = orvtest::RunTool({"tiffinfo", file(2, ".tif")});
      Clean(info, "tiffinfo");
      EXPECT_EQ(info.out.find("CCITT Group 4"), std::string::npos) << info.out;
    }
    if (f == 3 && orvtest::HaveTool("emf2svg-conv"))
      Clean(orvtest::RunTool({"emf2svg-conv", "-i", file(2, ".emf"), "-o", (h.Dir / "e.svg").string()}), "emf2svg-conv");
  }
  const std::string ext[] = {".bmp", ".jpg", ".wmf", ".emf", ".eps", ".png", ".gif", ".tif", ".emf", ".html", ".tif"};
  for (int p : {2, 3})
    for (const auto& e : ext) EXPECT_TRUE(fs::exists(images / ("page" + std::to_string(p) + "output" + e))) << p << e;
  EXPECT_FALSE(fs::exists(images / "page1output.png"));
  // The last format written wins for a shared extension: "G4 TIFF" after "TIFF", "EMF+" after "EMF".
  if (orvtest::HaveTool("tiffinfo")) {
    const auto info = orvtest::RunTool({"tiffinfo", file(2, ".tif")});
    Clean(info, "tiffinfo");
    EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos) << info.out;
  }
  if (orvtest::HaveTool("emf2svg-conv")) {
    const auto plus = orvtest::RunTool({"emf2svg-conv", "-p", "-v", "-i", file(3, ".emf"), "-o", (h.Dir / "p.svg").string()});
    Clean(plus, "emf2svg-conv emf+");
    EXPECT_NE(plus.out.find("U_PMR_"), std::string::npos);
  }
  if (orvtest::HaveTool("identify")) {
    const auto r = orvtest::RunTool({"identify", file(2, ".bmp"), file(3, ".gif")});
    Clean(r, "identify");
    EXPECT_NE(r.out.find("BMP3 612x792"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GIF 612x792"), std::string::npos) << r.out;
  }
  if (orvtest::HaveTool("djpeg")) Clean(orvtest::RunTool({"djpeg", "-pnm", "-outfile", "/dev/null", file(2, ".jpg")}), "djpeg");
  if (orvtest::HaveTool("giftopnm")) Clean(orvtest::RunTool({"giftopnm", "-quiet", file(3, ".gif")}), "giftopnm");
  if (orvtest::HaveTool("wmf2svg"))
    Clean(orvtest::RunTool({"wmf2svg", "--inline", "-o", (h.Dir / "w.svg").string(), file(2, ".wmf")}), "wmf2svg");
  if (orvtest::HaveTool("gs"))
    Clean(orvtest::RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=nullpage", file(3, ".eps")}), "gs");
  if (orvtest::HaveTool("node")) {
    const std::string script = R"JS(
const fs = require('fs');
const html = fs.readFileSync(process.argv[2], 'latin1');
const m = html.match(/<script type="text\/javascript">([\s\S]*?)<\/script>/);
const c = html.match(/<canvas id="ORVCanvas" width="(\d+)" height="(\d+)"><\/canvas>/);
let calls = 0;
const ctx = new Proxy({}, {get(t, k) { if (k in t) return t[k]; return () => { calls++; }; }, set(t, k, v) { t[k] = v; return true; }});
global.document = {getElementById: id => id === 'ORVCanvas' ? {getContext: () => ctx} : null};
eval(m[1] + '\nOrvelPDFLibraryDraw();');
console.log(c[1] + 'x' + c[2] + ' ' + (calls > 0));
)JS";
    orvtest::WriteFileBytes(h.Dir / "run.js", script);
    const auto r = orvtest::RunTool({"node", (h.Dir / "run.js").string(), file(2, ".html")});
    Clean(r, "node");
    EXPECT_EQ(r.out, "612x792 true\n");
  }
  // The PNG has the pixels of the engine's own rendering of that page.
  if (orvtest::HaveTool("pngcheck") && orvtest::HaveTool("pngtopnm")) {
    const auto check = orvtest::RunTool({"pngcheck", file(3, ".png")});
    Clean(check, "pngcheck");
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenFile(report.u16string(), u""), 1);
    plat::TMemoryStream stream;
    ASSERT_EQ(engine.RenderPageAsImageStream(72, 3, 5, stream), 1);
    orvtest::WriteFileBytes(h.Dir / "ref.png", stream.Bytes());
    const auto mine = orvtest::RunTool({"pngtopnm", file(3, ".png")});
    const auto ref = orvtest::RunTool({"pngtopnm", (h.Dir / "ref.png").string()});
    ASSERT_EQ(mine.exit_code, 0);
    EXPECT_FALSE(mine.out.empty());
    EXPECT_TRUE(mine.out == ref.out);
  }
}

TEST(FormMainConvert, UnsoundValuesAndNamesAreHandled) {
  TWindowHarness h;
  // A document whose name holds "%p".
  const fs::path doc = h.Dir / "odd%pname.pdf";
  ASSERT_TRUE(OpenWith(h, doc, apptest::MakeTextPdf(3, "alpha")));
  TFormMain& w = *h.Window;
  auto* format = w.findChild<QComboBox*>("dxBarComboFormat");
  auto* dpi = w.findChild<QComboBox*>("dxBarComboDPI");
  const fs::path out = h.Dir / "out";
  fs::create_directories(out);
  format->setCurrentIndex(5);
  dpi->setCurrentText("20");
  h.Range("3", "2");  // the engine exchanges reversed bounds
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonPDFtoImage");
  EXPECT_EQ(h.TakeMessages().last().toStdString(), "The pages were rendered successfully.");
  EXPECT_TRUE(fs::exists(out / "odd%pname_Extracted_Images" / "page2output.png"));
  EXPECT_TRUE(fs::exists(out / "odd%pname_Extracted_Images" / "page3output.png"));

  // Refused before anything is made: a giant or a non-numeric DPI, pages beyond the document.
  struct TCase {
    const char *Dpi, *From, *To, *Message;
    TMsgDlgType Type;
  };
  const fs::path other = h.Dir / "other";
  fs::create_directories(other);
  for (const auto& c : std::vector<TCase>{
           {"100000", "1", "2", "Please choose a resolution from 1 to 2400 DPI.", TMsgDlgType::Warning},
           {"0", "1", "2", "Please choose a resolution from 1 to 2400 DPI.", TMsgDlgType::Warning},
           {"9x", "1", "2", "'9x' is not a valid integer value", TMsgDlgType::Error},
           {"96", "1", "2147483647", "Please choose pages from 1 to 3.", TMsgDlgType::Warning},
           {"96", "", "2", "'' is not a valid integer value", TMsgDlgType::Error}}) {
    SCOPED_TRACE(c.Message);
    dpi->setCurrentText(c.Dpi);
    h.Range(c.From, c.To);
    h.Fakes.Dialogs->FolderAnswers.push_back(QP(other));
    h.Trigger("dxBarLargeButtonPDFtoImage");
    ASSERT_EQ(h.Fakes.Dialogs->Messages.size(), 1u);
    EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Text, c.Message);
    EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Icon, c.Type);
    h.Fakes.Dialogs->Messages.clear();
    EXPECT_TRUE(fs::is_empty(other));
  }
  // The text command refuses a page beyond the document at once (no loop over 2^31 pages).
  h.Range("1", "2147483647");
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(other));
  const double cpu = orvtest::ProcessCpuSeconds();
  h.Trigger("dxBarLargeButtonPDFtoTXT");
  EXPECT_LT(orvtest::ProcessCpuSeconds() - cpu, 5.0);  // the work done, whatever else runs
  EXPECT_EQ(h.TakeMessages(), QStringList{"Please choose pages from 1 to 3."});
  EXPECT_TRUE(fs::is_empty(other));
  // Cancelling the folder browser does nothing.
  h.Range("1", "3");
  h.Trigger("dxBarLargeButtonPDFtoImage");
  h.Trigger("dxBarLargeButtonPDFtoTXT");
  EXPECT_TRUE(h.TakeMessages().isEmpty());
}

// Files of an earlier run in the chosen folder are replaced only after one question (a typed
// confirmation, Yes and No): No writes nothing (not even the folder message), Yes replaces them.
TEST(FormMainConvert, ReplacingFilesIsAskedOnce) {
  TWindowHarness h;
  const fs::path doc = h.Dir / "report.pdf";
  ASSERT_TRUE(OpenWith(h, doc, apptest::MakeTextPdf(3, "alpha")));
  TFormMain& w = *h.Window;
  auto& dialogs = *h.Fakes.Dialogs;
  w.findChild<QComboBox*>("dxBarComboFormat")->setCurrentIndex(5);
  w.findChild<QComboBox*>("dxBarComboDPI")->setCurrentText("20");
  const fs::path out = h.Dir / "out";
  const fs::path images = out / "report_Extracted_Images", texts = out / "report_Extracted_TXT";
  const fs::path txt = texts / "pageoutput.txt";
  auto question = [&](const QString& Text) {
    ASSERT_GE(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, Text);
    EXPECT_TRUE(dialogs.Messages[0].Typed);
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgDlgType::Confirmation);
    EXPECT_EQ(dialogs.Messages[0].Buttons, unsigned(mbYes | mbNo));
  };
  // The first runs ask nothing.
  h.Range("2", "3");
  dialogs.FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonPDFtoImage");
  EXPECT_EQ(h.TakeMessages(), (QStringList{QP(images) + "/", "The pages were rendered successfully."}));
  dialogs.FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonPDFtoTXT");
  EXPECT_EQ(h.TakeMessages(), QStringList{"The pages were extracted successfully."});

  // Pages 1 to 3 meet one file of the earlier run (page 3), pages 3 to 2 both.
  orvtest::WriteFileBytes(images / "page3output.png", "kept");
  orvtest::WriteFileBytes(images / "page2output.png", "kept");
  orvtest::WriteFileBytes(txt, "kept");
  struct TCase {
    const char *From, *To;
    QString Question;
  };
  for (const auto& c : std::vector<TCase>{
           {"1", "3", "OK to overwrite the 2 files that already exist in " + QP(images)},
           {"3", "2", "OK to overwrite the 2 files that already exist in " + QP(images)},
           {"3", "3", "OK to overwrite " + QP(images / "page3output.png")}}) {
    SCOPED_TRACE(c.Question.toStdString());
    h.Range(c.From, c.To);
    dialogs.FolderAnswers.push_back(QP(out));
    dialogs.MessageAnswers.push_back(TModalResult::No);
    h.Trigger("dxBarLargeButtonPDFtoImage");
    question(c.Question);
    EXPECT_EQ(dialogs.Messages.size(), 1u);
    h.TakeMessages();
    EXPECT_FALSE(fs::exists(images / "page1output.png"));
  }
  EXPECT_EQ(orvtest::ReadFileBytes(images / "page3output.png"), "kept");
  h.Range("1", "3");
  dialogs.FolderAnswers.push_back(QP(out));
  dialogs.MessageAnswers.push_back(TModalResult::No);
  h.Trigger("dxBarLargeButtonPDFtoTXT");
  question("OK to overwrite " + QP(txt));
  EXPECT_EQ(dialogs.Messages.size(), 1u);
  h.TakeMessages();
  EXPECT_EQ(orvtest::ReadFileBytes(txt), "kept");

  // Yes replaces them.
  dialogs.FolderAnswers.push_back(QP(out));
  dialogs.MessageAnswers.push_back(TModalResult::Yes);
  h.Trigger("dxBarLargeButtonPDFtoImage");
  question("OK to overwrite the 2 files that already exist in " + QP(images));
  EXPECT_EQ(h.TakeMessages().last(), "The pages were rendered successfully.");
  for (int p = 1; p <= 3; ++p) EXPECT_FALSE(QImage(QP(images / ("page" + std::to_string(p) + "output.png"))).isNull()) << p;
  dialogs.FolderAnswers.push_back(QP(out));
  dialogs.MessageAnswers.push_back(TModalResult::Yes);
  h.Trigger("dxBarLargeButtonPDFtoTXT");
  question("OK to overwrite " + QP(txt));
  EXPECT_EQ(h.TakeMessages().last(), "The pages were extracted successfully.");
  EXPECT_NE(orvtest::ReadFileBytes(txt).find("alpha page 3 words"), std::string::npos);
}

// A resolution typed into the DPI box is used as typed: the box completes nothing into an item
// ("15" is not "150").
TEST(FormMainConvert, TypedResolutionStaysAsTyped) {
  TWindowHarness h;
  const fs::path doc = h.Dir / "report.pdf";
  ASSERT_TRUE(OpenWith(h, doc, apptest::MakeTextPdf(1, "alpha")));
  TFormMain& w = *h.Window;
  w.findChild<QComboBox*>("dxBarComboFormat")->setCurrentIndex(5);
  auto* dpi = w.findChild<QComboBox*>("dxBarComboDPI");
  const fs::path out = h.Dir / "out";
  const fs::path page = out / "report_Extracted_Images" / "page1output.png";
  for (const char* typed : {"15", "7", "5", "30"}) {
    SCOPED_TRACE(typed);
    dpi->lineEdit()->setFocus();
    dpi->lineEdit()->selectAll();
    QTest::keyClick(dpi->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(dpi->lineEdit(), typed);
    EXPECT_EQ(dpi->currentText(), typed);
    fs::remove_all(out);
    h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
    h.Trigger("dxBarLargeButtonPDFtoImage");
    EXPECT_EQ(h.TakeMessages().last(), "The pages were rendered successfully.");
    // A page of 612 x 792 points.
    const QImage image(QP(page));
    EXPECT_NEAR(image.width(), 612 * std::stoi(typed) / 72.0, 1);
  }
}

// Two pages: the first a blue square, the second forms nested deeper than a page may draw them.
std::string DeepFormsPdf() {
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R /Resources << >> >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R /Resources << /XObject << /F 7 0 R "
           ">> >> >>");
  const std::string fill = "0 0 1 rg 10 10 50 50 re f", use = "/F Do";
  b.Add(5, "<< /Length " + std::to_string(fill.size()) + " >>\nstream\n" + fill + "\nendstream");
  b.Add(6, "<< /Length " + std::to_string(use.size()) + " >>\nstream\n" + use + "\nendstream");
  constexpr int Depth = 300;
  for (int k = 0; k < Depth; ++k) {
    const std::string content = k + 1 < Depth ? use : fill;
    const std::string resources = k + 1 < Depth ? "<< /XObject << /F " + std::to_string(8 + k) + " 0 R >> >>" : "<< >>";
    b.Add(7 + k, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + resources + " /Length " +
                     std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  return b.WithTable("/Root 1 0 R");
}

TEST(FormMainConvert, APageThatCannotBeRenderedSaysWhy) {
  // Page 2 cannot be drawn, or its drawing stops before its end: over 15,000 inches wide (at 72 dpi
  // more pixels a side than a page may have), or forms nested deeper than a page may draw them. The
  // command shows the failure with the error icon and the engine's reason; page 1 is written and
  // page 2 leaves no file (a page cut short is not passed off as the page).
  struct TCase {
    const char* Name;
    std::string Pdf;
    QString Reason;
  } const cases[] = {
      {"wide", orvtest::PagesPdf({{"/MediaBox [0 0 612 792]", "0 0 1 rg 100 100 200 200 re f"},
                                  {"/MediaBox [0 0 1100000 792]", "0 0 1 rg 100 100 200 200 re f"}}),
       "The page is too large: more than 1048576 pixels a side."},
      {"deep", DeepFormsPdf(),
       "The page nests forms, patterns or glyphs more than 256 deep; what comes after them is not drawn."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWindowHarness h;
    const fs::path doc = h.Dir / (std::string(c.Name) + ".pdf");
    orvtest::WriteFileBytes(doc, c.Pdf);
    TFormMain& w = h.Open();
    ASSERT_TRUE(h.Load(doc));
    w.findChild<QComboBox*>("dxBarComboFormat")->setCurrentIndex(5);
    w.findChild<QComboBox*>("dxBarComboDPI")->setCurrentText("72");
    h.Range("1", "2");
    const fs::path out = h.Dir / "out";
    h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
    h.Trigger("dxBarLargeButtonPDFtoImage");
    ASSERT_EQ(h.Fakes.Dialogs->Messages.size(), 2u);
    const auto& failed = h.Fakes.Dialogs->Messages[1];
    EXPECT_EQ(failed.Icon, TMsgDlgType::Error);
    EXPECT_EQ(failed.Caption, h.Fakes.Dialogs->Messages[0].Caption);  // the application title
    EXPECT_EQ(failed.Text, "The pages were not rendered successfully.\n\n" + c.Reason);
    const fs::path images = out / (std::string(c.Name) + "_Extracted_Images");
    EXPECT_TRUE(fs::exists(images / "page1output.png"));
    EXPECT_FALSE(fs::exists(images / "page2output.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(images), fs::directory_iterator()), 1);
  }
}

TEST(FormMainConvert, TextFileAndWordDocument) {
  TWindowHarness h;
  const fs::path doc = h.Dir / "report.pdf";
  orvtest::WriteFileBytes(doc, apptest::MakeTextPdf(5, "alpha"));
  // A real export into a folder of the test, opened by a stand-in that records its arguments.
  const fs::path opener = h.Dir / "opener";
  orvtest::WriteFileBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (h.Dir / "opener.argv").string() + "\"\n");
  ::chmod(opener.c_str(), 0755);
  auto exporter = std::make_shared<TWordExport>((h.Dir / "exports").u16string(), opener.string());
  TFormMain& w = h.Open();
  (void)w;
  ASSERT_TRUE(h.Load(doc));
  h.Window->Env().WordExport = exporter;
  const fs::path out = h.Dir / "out";
  const fs::path txt = out / "report_Extracted_TXT" / "pageoutput.txt";
  TOrvelPDF engine;
  std::u16string joined;
  for (int p = 2; p <= 5; ++p) joined += engine.ReadPageTextFromFile(doc.u16string(), u"", p, 0);
  ASSERT_FALSE(joined.empty());
  for (int run = 0; run < 2; ++run) {  // the second run replaces the file once the user says so
    h.Range("5", "2");
    h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
    h.Trigger("dxBarLargeButtonPDFtoTXT");
    QStringList want{"The pages were extracted successfully."};
    if (run == 1) want.prepend("OK to overwrite " + QP(txt));
    EXPECT_EQ(h.TakeMessages(), want);
    EXPECT_EQ(orvtest::ReadFileBytes(txt), PathToUtf8(joined) + "\r\n");
  }
  EXPECT_EQ(h.Fakes.Dialogs->Messages.size(), 0u);
  EXPECT_NE(orvtest::ReadFileBytes(txt).find("alpha page 2 words"), std::string::npos);

  // Export to Word: the same pages in a .docx opened by the word processor; no message.
  h.Trigger("dxBarLargeButtonExporttoWord");
  EXPECT_TRUE(h.TakeMessages().isEmpty());
  const std::string docx = exporter->LastFile();
  ASSERT_FALSE(docx.empty());
  QElapsedTimer t;
  t.start();
  while (orvtest::ReadFileBytes(h.Dir / "opener.argv").empty() && t.elapsed() < 60000) QTest::qWait(50);
  EXPECT_EQ(orvtest::ReadFileBytes(h.Dir / "opener.argv"), docx + "\n");
  if (orvtest::HaveTool("unzip")) {
    EXPECT_EQ(orvtest::RunTool({"unzip", "-t", docx}).exit_code, 0);
  }
  if (orvtest::HaveTool("pandoc") && fs::exists(orvtest::TextCmpScript())) {
    const auto plain = orvtest::RunTool({"pandoc", "-f", "docx", "-t", "plain", docx});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    orvtest::WriteFileBytes(h.Dir / "docx.txt", plain.out);
    EXPECT_DOUBLE_EQ(orvtest::TextCmp(h.Dir / "docx.txt", txt, 60), 1.0);
  }
  // A word processor that cannot be started shows an error.
  auto failing = std::make_shared<FakeWordExport>();
  failing->Fail = true;
  h.Window->Env().WordExport = failing;
  h.Trigger("dxBarLargeButtonExporttoWord");
  ASSERT_EQ(h.Fakes.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Text, "The word processor could not be started.");
  EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
}

TEST(FormMainConvert, DocumentsWithoutText) {
  TWindowHarness h;
  const fs::path blank = h.Dir / "pictures.pdf";
  orvtest::WriteFileBytes(blank, apptest::MakeTextPdf(2, "none", {}, false, false));
  TFormMain& w = h.Open();
  ASSERT_TRUE(h.Load(blank));
  const fs::path out = h.Dir / "out";
  h.Range("1", "2");
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonPDFtoTXT");
  EXPECT_EQ(h.TakeMessages(), QStringList{"The pages were not extracted successfully."});
  EXPECT_EQ(orvtest::ReadFileBytes(out / "pictures_Extracted_TXT" / "pageoutput.txt"), "\r\n");

  // A document opened with its password: the text is read with the empty password, so none, and
  // the reason is given.
  ORV_REQUIRE_TOOL("qpdf");
  const fs::path plain = h.Dir / "plain.pdf";
  const fs::path locked = h.Dir / "locked.pdf";
  orvtest::WriteFileBytes(plain, apptest::MakeTextPdf(2, "secret"));
  ASSERT_EQ(orvtest::RunTool({"qpdf", "--encrypt", "user", "owner", "256", "--", plain.string(), locked.string()}).exit_code, 0);
  auto engine = std::make_unique<TOrvelPDF>();
  ASSERT_EQ(engine->OpenFile(locked.u16string(), u"user"), 1);
  w.Session().Adopt(std::move(engine), locked.u16string());
  apptest::WaitForJobs(w);  // the session takes the engine on its worker
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonPDFtoTXT");
  // The pages could not be read at all: the message says why (the text file is written all the same).
  EXPECT_EQ(h.TakeMessages(),
            QStringList{"The pages were not extracted successfully.\n\nThe file is protected by a password."});
  EXPECT_EQ(orvtest::ReadFileBytes(out / "locked_Extracted_TXT" / "pageoutput.txt"), "\r\n");
  // Its pages still render (the open document is decrypted).
  w.findChild<QComboBox*>("dxBarComboFormat")->setCurrentIndex(0);
  w.findChild<QComboBox*>("dxBarComboDPI")->setCurrentText("10");
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonPDFtoImage");
  EXPECT_EQ(h.TakeMessages().last().toStdString(), "The pages were rendered successfully.");
  EXPECT_TRUE(fs::exists(out / "locked_Extracted_Images" / "page2output.bmp"));
}

}  // namespace
