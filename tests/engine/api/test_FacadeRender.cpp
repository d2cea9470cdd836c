// The engine interface's render and print methods: page clamping, the kept current page, print
// options and job titles, printer names that are only names, and a real print path through a
// CUPS daemon of the test's own with a file queue of the generic PDF printer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "platform/Printer.h"
#include "platform/Stream.h"
#include "support/CupsQueue.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PageRenderFixture.h"

extern char** environ;

namespace {

using orvtest::TFixturePage;

// Three pages of different widths (100, 200, 300 points), each with a dark frame.
std::string ThreePages() {
  std::vector<TFixturePage> pages;
  for (int w : {100, 200, 300}) pages.push_back({"/MediaBox [0 0 " + std::to_string(w) + " 100]", "0 g 10 10 20 20 re f"});
  return orvtest::PagesPdf(pages);
}

int32_t PngWidth(const std::string& Png) {
  if (Png.size() < 24 || Png.compare(1, 3, "PNG") != 0) return -1;
  return int32_t(uint8_t(Png[16])) << 24 | int32_t(uint8_t(Png[17])) << 16 | int32_t(uint8_t(Png[18])) << 8 |
         int32_t(uint8_t(Png[19]));
}

TEST(FacadeRender, SinglePageClampsAndKeepsTheCurrentPage) {
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenString(ThreePages(), u""), 1);
  ASSERT_EQ(engine.MakePageCurrent(2), 1);
  struct TCase {
    int32_t Page, Width;
  } cases[] = {{0, 100}, {-5, 100}, {1, 100}, {3, 300}, {99, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Page);
    plat::TMemoryStream out;
    ASSERT_EQ(engine.RenderPageAsImageStream(72, c.Page, 5, out), 1) << engine.RenderReport;
    EXPECT_EQ(PngWidth(out.Bytes()), c.Width);
    EXPECT_EQ(engine.CurrentPageNumber(), 2);
  }
  // The DPI scale multiplies the resolution.
  engine.DPIScale = 2;
  plat::TMemoryStream out;
  ASSERT_EQ(engine.RenderPageAsImageStream(72, 1, 5, out), 1);
  EXPECT_EQ(PngWidth(out.Bytes()), 200);
  // A page too large for a bitmap gives 0 and a report.
  engine.DPIScale = 1;
  plat::TMemoryStream big;
  EXPECT_EQ(engine.RenderPageAsImageStream(1e6, 1, 5, big), 0);
  EXPECT_FALSE(engine.RenderReport.empty());
  EXPECT_EQ(engine.CurrentPageNumber(), 2);
}

TEST(FacadeRender, RangeToFilesSwapsAndClamps) {
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenString(ThreePages(), u""), 1);
  struct TCase {
    int32_t First, Last;
    std::vector<std::string> Files;
  } cases[] = {
      {5, 2, {"p2.png", "p3.png"}},
      {0, 1, {"p1.png"}},
      {-3, 0, {}},  // the last page is clamped before the first is raised to 1: nothing
      {2, 2, {"p2.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + ".." + std::to_string(c.Last));
    orvtest::TempDir dir;
    ASSERT_EQ(engine.RenderPageRangeToFiles(96, c.First, c.Last, 5, UTF8ToWide((dir / "p%p.png").string())), 1)
        << engine.RenderReport;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.Files);
  }
  // A folder that does not exist: 0 and a report.
  orvtest::TempDir dir;
  EXPECT_EQ(engine.RenderPageRangeToFiles(96, 1, 1, 5, UTF8ToWide((dir / "none" / "p%p.png").string())), 0);
  EXPECT_FALSE(engine.RenderReport.empty());
}

// Prints through a file printer; the job's PDF and title are returned.
struct TFileJob {
  orvtest::TempDir Dir;
  plat::FilePrinterBackend Backend;
  TFileJob() {
    plat::PrinterCaps c;
    c.Dpi = 150;
    c.PhysicalWidth = c.PageWidth = 1275;  // Letter at 150 dpi, no margins
    c.PhysicalHeight = c.PageHeight = 1650;
    Backend.AddPrinter("Desk", c, (Dir / "job.pdf").string());
    Backend.AddPrinter("a b;touch pwned$(touch pwned2)`touch pwned3`", c, (Dir / "odd.pdf").string());
  }
  int32_t Pages(const std::string& File = "job.pdf") {
    const auto r = orvtest::RunTool({"pdfinfo", (Dir / File).string()});
    const size_t at = r.out.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(r.out.substr(at + 6));
  }
};

TEST(FacadeRender, PrintOptionsTitlesAndPageRange) {
  ORV_REQUIRE_TOOL("pdfinfo");
  TOrvelPDF engine;
  std::vector<TFixturePage> ten(10, TFixturePage{"/MediaBox [0 0 612 792]", "0 g 100 100 200 200 re f"});
  ASSERT_EQ(engine.OpenString(orvtest::PagesPdf(ten), u""), 1);
  ASSERT_EQ(engine.MakePageCurrent(7), 1);
  EXPECT_EQ(engine.PackPrintOptions(3, 1, u"Quarterly report"), 115219);
  EXPECT_EQ(engine.PackPrintOptions(1, 0, u"Second"), 1 | (451 << 8));
  TFileJob job;
  struct TCase {
    int32_t First, Last, Options;
    int32_t Pages;
    std::string Title;
  } cases[] = {
      {4, 2, 0, 1, "Orvel PDF Library Document"},  // last below first: the first page only
      {0, 3, 115219, 3, "Quarterly report"},
      {9, 99, 1 | (451 << 8), 2, "Second"},
      {1, 1, 16 | (460 << 8), 1, "Orvel PDF Library Document"},  // an index with no title
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + ".." + std::to_string(c.Last));
    plat::Printer printer(&job.Backend);
    ASSERT_TRUE(printer.SetPrinter("Desk"));
    EXPECT_EQ(engine.PrintPageRange(printer, c.First, c.Last, c.Options), 1) << engine.RenderReport;
    EXPECT_EQ(job.Pages(), c.Pages);
    EXPECT_EQ(job.Backend.LastTitle, c.Title);
    EXPECT_EQ(engine.CurrentPageNumber(), 7);
  }
  // A printer without a job target cannot start.
  plat::Printer none(&job.Backend);
  EXPECT_EQ(engine.PrintPageRange(none, 1, 1, 0), 0);
}

TEST(FacadeRender, PrinterNamesAreOnlyNames) {
  TFileJob job;
  plat::SetDefaultPrinterBackend(&job.Backend);
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenString(ThreePages(), u""), 1);
  const std::u16string odd = u"a b;touch pwned$(touch pwned2)`touch pwned3`";
  const int cwd = ::open(".", O_RDONLY);
  ASSERT_EQ(::chdir(job.Dir.Path().c_str()), 0);
  struct TCase {
    std::u16string Name;
    bool Exists;
  } cases[] = {{u"Desk", true}, {odd, true}, {u"Desk; touch pwned", false}, {u"$(touch pwned)", false}, {u"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUTF8(c.Name));
    EXPECT_EQ(engine.PrinterExists(c.Name), c.Exists);
    EXPECT_EQ(engine.PrintPagesOnPrinter(c.Name, 1, 1, 0), c.Exists ? 1 : 0);
  }
  EXPECT_EQ(job.Pages("odd.pdf"), 1);
  for (const char* f : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(std::filesystem::exists(job.Dir / f)) << f;
  ASSERT_EQ(::fchdir(cwd), 0);
  ::close(cwd);
  plat::SetDefaultPrinterBackend(nullptr);
}

// ---- A real print path: a CUPS daemon with a file queue ----

// Printing reports its progress by pages; a Cancel asked during a report drops the job before the
// next page: failure, and nothing reaches the printer.
TEST(FacadeRender, PrintingReportsPagesAndStopsOnCancel) {
  ORV_REQUIRE_TOOL("pdfinfo");
  TOrvelPDF engine;
  std::vector<TFixturePage> four(4, TFixturePage{"/MediaBox [0 0 612 792]", "0 g 100 100 200 200 re f"});
  ASSERT_EQ(engine.OpenString(orvtest::PagesPdf(four), u""), 1);
  TFileJob job;
  std::vector<int32_t> reports;
  std::atomic<bool> cancel{false};
  int32_t stopAt = -1;  // the report that asks to stop (-1: none)
  engine.CancelFlag = &cancel;
  engine.OnProgress = [&](int32_t V) {
    reports.push_back(V);
    if (int32_t(reports.size()) == stopAt) cancel = true;
  };
  plat::Printer printer(&job.Backend);
  ASSERT_TRUE(printer.SetPrinter("Desk"));
  EXPECT_EQ(engine.PrintPageRange(printer, 1, 4, 0), 1) << engine.RenderReport;
  EXPECT_EQ(reports, (std::vector<int32_t>{0, 25, 50, 75, 100}));
  EXPECT_EQ(job.Pages(), 4);

  std::filesystem::remove(job.Dir / "job.pdf");
  reports.clear();
  stopAt = 2;  // during the second page
  EXPECT_EQ(engine.PrintPageRange(printer, 1, 4, 0), 0);
  EXPECT_EQ(reports, (std::vector<int32_t>{0, 25}));
  EXPECT_FALSE(std::filesystem::exists(job.Dir / "job.pdf"));
  // The printer takes the next job.
  cancel = false;
  stopAt = -1;
  EXPECT_EQ(engine.PrintPageRange(printer, 2, 3, 0), 1) << engine.RenderReport;
  EXPECT_EQ(job.Pages(), 2);
}

class CupsPrinting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { queue_ = std::make_unique<orvtest::CupsQueue>(); }
  static void TearDownTestSuite() { queue_.reset(); }

  void SetUp() override {
    if (!queue_->Why().empty()) GTEST_SKIP() << queue_->Why();
  }

  static bool WaitForJob(const std::filesystem::path&) { return queue_->WaitForJob(); }

  static inline std::unique_ptr<orvtest::CupsQueue> queue_;
};

TEST_F(CupsPrinting, PrintsFittedAndRotatedThroughTheQueue) {
  ORV_REQUIRE_TOOL("pdfinfo");
  ORV_REQUIRE_TOOL("pdftoppm");
  TOrvelPDF engine;
  EXPECT_TRUE(engine.PrinterExists(u"OrvTest"));
  EXPECT_FALSE(engine.PrinterExists(u"OrvTest; touch x"));
  plat::PrinterCaps caps;
  ASSERT_TRUE(plat::CupsBackend().Query("OrvTest", caps));
  const auto out = queue_->Output();

  // A landscape page with a dark bar along its top edge, fitted and turned onto the sheet.
  const std::string pdf =
      orvtest::PagesPdf({{"/MediaBox [0 0 792 612]", "0 g 0 562 792 50 re f 0.5 g 380 280 40 40 re f"}});
  ASSERT_EQ(engine.OpenString(pdf, u""), 1);
  const int32_t options = engine.PackPrintOptions(1, 1, u"Orvel test job");
  std::filesystem::remove(out);
  ASSERT_EQ(engine.PrintPagesOnPrinter(u"OrvTest", 1, 1, options), 1) << engine.RenderReport;
  ASSERT_TRUE(WaitForJob(out)) << orvtest::ReadFileBytes(queue_->Folder() / "log/error_log");
  const auto info = orvtest::RunTool({"pdfinfo", out.string()});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
  // The sheet is the queue's media.
  const double sheetW = caps.PhysicalWidth * 72.0 / caps.Dpi, sheetH = caps.PhysicalHeight * 72.0 / caps.Dpi;
  const size_t at = info.out.find("Page size:");
  ASSERT_NE(at, std::string::npos);
  double w = 0, h = 0;
  ASSERT_EQ(std::sscanf(info.out.c_str() + at, "Page size: %lf x %lf", &w, &h), 2);
  EXPECT_NEAR(w, sheetW, 1.0);
  EXPECT_NEAR(h, sheetH, 1.0);
  EXPECT_LT(w, h);  // portrait media
  const auto picture = orvtest::RunTool({"pdftoppm", "-r", "36", "-singlefile", out.string()});
  ASSERT_EQ(picture.exit_code, 0) << picture.err;
  const auto image = orvtest::ReadPPM(picture.out);
  ASSERT_TRUE(image);
  // The bar (the page's top edge) runs down the sheet's left side after the quarter turn: the dark
  // area is tall and narrow and lies at the left; the grey square sits at the sheet's centre.
  const auto dark = orvtest::DarkAreaOf(*image);
  ASSERT_GT(dark.Count, 0);
  EXPECT_GT(dark.Y2 - dark.Y1, 4 * (dark.X2 - dark.X1));
  EXPECT_LT(dark.X2, image->Width / 4);
  // Fitted: the page fills the sheet's width or height (less the printable margins).
  EXPECT_GT(dark.Y2 - dark.Y1, int(0.8 * image->Height));
  const uint32_t centre = image->At(image->Width / 2, image->Height / 2);
  EXPECT_NEAR(int(centre & 255), 128, 30);

  // A page of a public corpus file: the content is there.
  if (auto dir = orvtest::CorpusDir(); dir && std::filesystem::exists(*dir / "pdfjs/160F-2019.pdf")) {
    ASSERT_EQ(engine.OpenFile(UTF8ToWide((*dir / "pdfjs/160F-2019.pdf").string()), u""), 1);
    std::filesystem::remove(out);
    ASSERT_EQ(engine.PrintPagesOnPrinter(u"OrvTest", 1, 1, engine.PackPrintOptions(1, 0, u"Corpus page")), 1)
        << engine.RenderReport;
    ASSERT_TRUE(WaitForJob(out));
    const auto r = orvtest::RunTool({"pdftoppm", "-r", "36", "-singlefile", out.string()});
    ASSERT_EQ(r.exit_code, 0);
    const auto page = orvtest::ReadPPM(r.out);
    ASSERT_TRUE(page);
    EXPECT_GT(orvtest::DarkAreaOf(*page).Count, 500);
  }
}

}  // namespace
