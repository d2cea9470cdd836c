// The page rendering entry: output sizes and orientation against pdftoppm and mutool, refused
// sizes, page boxes, file names from templates, the file and stream entries with their failure
// results, and every output format read back by an outside tool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "engine/render/PDFPageTreeRender.h"
#include "engine/render/PDFRenderer.h"
#include "platform/Cancel.h"
#include "support/TestSupport.h"
#include "tests/engine/render/CairoLibrary.h"
#include "tests/engine/render/PageRenderFixture.h"

namespace {

using orvtest::TFixturePage;

struct TLoaded {
  TPDFDocument Doc;
  explicit TLoaded(const std::string& Pdf) { EXPECT_EQ(Doc.LoadFromString(Pdf), TPDFDocument::LoadOk); }
  TPDFPageTree& Tree() { return static_cast<TPDFPageTree&>(*Doc.PageTree); }
};

// Renders page 1 with output kind 0 and the anti-aliasing back end; false when refused.
bool RenderFirst(TLoaded& L, double Dpi, TPDFRenderer& R, int32_t Box = 2) {
  R.Page = L.Doc.PageTree->GetPage(1);
  R.DPI = Dpi;
  R.PageBox = Box;
  R.OutputKind = PDFOutputBitmap;
  R.GDIPlusSettings = {u"", true, true, true, false, 1};
  return R.RenderPage();
}

std::optional<orvtest::RGBImage> OracleRender(const std::string& Tool, const std::string& Pdf, double Dpi) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "p.pdf", Pdf);
  const std::string r = std::to_string(Dpi);
  orvtest::ToolResult t;
  if (Tool == "pdftoppm")
    t = orvtest::RunTool({"pdftoppm", "-r", r, "-cropbox", "-singlefile", (dir / "p.pdf").string()}, {}, 60);
  else
    t = orvtest::RunTool({"mutool", "draw", "-q", "-r", r, "-c", "rgb", "-F", "pnm", "-o", "-", (dir / "p.pdf").string(), "1"},
                         {}, 60);
  if (t.exit_code != 0) return std::nullopt;
  return orvtest::ReadPPM(t.out);
}

// A dark square at the lower left of the page area, so that the orientation shows.
constexpr char kCornerMark[] = "0 g 0 0 m 60 0 l 60 40 l 0 40 l f";

TEST(PageRendering, SizesAndOrientationAgreeWithPdftoppmAndMutool) {
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  struct TCase {
    std::string Dictionary, PagesExtra;
    double Dpi;
    int32_t W, H;
    bool MutoolToo = true;  // mutool turns a /Rotate that is not a multiple of 90 to the nearest one
  } cases[] = {
      {"/MediaBox [0 0 595.3 841.9]", "", 96, 794, 1123},
      {"/MediaBox [0 0 595.3 841.9]", "", 150, 1241, 1754},
      {"/MediaBox [0 0 612 792] /Rotate 90", "", 72, 792, 612},
      {"/MediaBox [0 0 612 792] /Rotate -90", "", 72, 792, 612},
      {"/MediaBox [0 0 612 792] /Rotate 45", "", 72, 612, 792, false},
      {"/MediaBox [0 0 612 792] /Rotate 450", "", 72, 792, 612},
      {"/MediaBox [0 0 612 792] /Rotate 180", "", 50, 425, 550},
      {"/MediaBox [0 0 612 792]", "/Rotate 270", 72, 792, 612},
      {"/MediaBox [0 0 612 792] /CropBox [-10 -10 700 900]", "", 72, 612, 792},
      {"/MediaBox [0 0 612 792] /CropBox [100 50 400 500] /Rotate 90", "", 100, 625, 417},
      {"/MediaBox [612 792 0 0]", "", 72, 612, 792},
      {"/MediaBox [0 0 200 100] /Rotate 270", "", 100, 139, 278},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dictionary + " " + c.PagesExtra + " @" + std::to_string(c.Dpi));
    // The mark sits at the lower left of the crop box where there is one.
    const std::string content =
        c.Dictionary.find("CropBox [100") != std::string::npos ? "1 0 0 1 100 50 cm " + std::string(kCornerMark) : kCornerMark;
    const std::string pdf = orvtest::PagesPdf({{c.Dictionary, content}}, c.PagesExtra);
    TLoaded l(pdf);
    TPDFRenderer r;
    ASSERT_TRUE(RenderFirst(l, c.Dpi, r)) << r.ReportText;
    EXPECT_EQ(r.OutputWidth, c.W);
    EXPECT_EQ(r.OutputHeight, c.H);
    ASSERT_EQ(r.Bitmap.Width(), c.W);
    ASSERT_EQ(r.Bitmap.Height(), c.H);
    const auto ours = orvtest::DarkAreaOf(r.Bitmap);
    for (const std::string tool : {"pdftoppm", "mutool"}) {
      if (tool == "mutool" && !c.MutoolToo) continue;
      const auto theirs = OracleRender(tool, pdf, c.Dpi);
      ASSERT_TRUE(theirs) << tool;
      EXPECT_EQ(theirs->Width, c.W) << tool;
      EXPECT_EQ(theirs->Height, c.H) << tool;
      const auto area = orvtest::DarkAreaOf(*theirs);
      ASSERT_GT(area.Count, 0) << tool;
      EXPECT_NEAR(ours.CX, area.CX, 1.5) << tool;
      EXPECT_NEAR(ours.CY, area.CY, 1.5) << tool;
    }
  }
}

TEST(PageRendering, BoxesAndResolutionEdges) {
  struct TCase {
    std::string Dictionary;
    double Dpi;
    int32_t Box;
    int32_t W, H;
  } cases[] = {
      {"/MediaBox [0 0 612 792]", 0, 2, 9, 11},                                   // DPI 0 renders at 1
      {"/MediaBox [0 0 612 792] /CropBox [700 800 900 1000]", 72, 2, 612, 792},   // disjoint crop box
      {"/MediaBox [0 0 100]", 72, 2, 612, 792},                                    // too short: absent
      {"/MediaBox [0 0 300 200 99]", 72, 1, 300, 200},                             // more than four numbers
      {"/MediaBox [0 0 0 100]", 72, 2, 1, 100},                                   // zero width: 1 point
      {"/MediaBox [0 0 612 792] /TrimBox [10 10 110 210]", 72, 4, 100, 200},
      {"/MediaBox [0 0 612 792] /CropBox [0 0 300 300]", 72, 5, 300, 300},      // no ArtBox: CropBox
      {"/MediaBox [0 0 612 792] /CropBox [0 0 300 300]", 72, 1, 612, 792},
      {"/MediaBox [0 0 32767 1]", 72, 2, 32767, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dictionary);
    TLoaded l(orvtest::PagesPdf({{c.Dictionary, ""}}));
    TPDFRenderer r;
    ASSERT_TRUE(RenderFirst(l, c.Dpi, r, c.Box)) << r.ReportText;
    EXPECT_EQ(r.OutputWidth, c.W);
    EXPECT_EQ(r.OutputHeight, c.H);
  }
}

TEST(PageRendering, OversizedOrUnusablePagesAreRefused) {
  TOrvelPDFLimits::TScope limits;
  struct TCase {
    std::string Dictionary;
    double Dpi;
  } cases[] = {
      {"/MediaBox [0 0 1000000 1000000]", 72},  // within the banded side, over the pixels in all
      {"/MediaBox [0 0 1048577 1]", 72},        // over the banded side
      {"/MediaBox [0 0 20000 20000]", 72},  // within the side limit, over the bitmap budget
      {"/MediaBox [0 0 612 792]", std::numeric_limits<double>::quiet_NaN()},
      {"/MediaBox [0 0 612 792]", std::numeric_limits<double>::infinity()},
      {"/MediaBox [0 0 612 792]", 1e300},
      {"/MediaBox [0 0 612 792]", -96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dictionary + " @" + std::to_string(c.Dpi));
    TLoaded l(orvtest::PagesPdf({{c.Dictionary, kCornerMark}}));
    TPDFRenderer r;
    EXPECT_FALSE(RenderFirst(l, c.Dpi, r));
    EXPECT_FALSE(r.ReportText.empty());
    EXPECT_TRUE(r.Bitmap.Empty());
    // The stream entry reports the failure and writes nothing. (A page only over the bitmap
    // budget is drawn in bands for the formats that take rows: here a format that takes none.)
    const bool overBudgetOnly = c.Dictionary == "/MediaBox [0 0 20000 20000]";
    plat::TMemoryStream out;
    std::string report;
    EXPECT_EQ(RenderPageToStream(l.Tree(), 1, overBudgetOnly ? 11 : 5, c.Dpi, 75, {}, out, report, 2, nullptr), 0);
    EXPECT_FALSE(report.empty());
    EXPECT_EQ(out.GetSize(), 0);
  }
}

// A cancel may come while a page is drawn, while it is encoded or between pages: whatever it
// meets, every page file left is whole (a JPEG from its start marker to its end marker) and no
// temporary file stays. The cancel is raised after a delay that grows run by run, so that the runs
// together meet every step of a page's work, the encoding (where the encoder stops having written
// nothing) included.
TEST(PageRendering, ACancelAtAnyMomentLeavesOnlyWholePageFiles) {
  std::vector<orvtest::TFixturePage> pages(3, {"/MediaBox [0 0 612 792]", "0.2 0.4 0.8 rg 50 50 500 600 re f " + std::string(kCornerMark)});
  TLoaded l(orvtest::PagesPdf(pages));
  orvtest::TempDir dir;
  int cut = 0;  // runs that a cancel stopped
  for (int run = 0; run < 60; ++run) {
    const std::filesystem::path folder = dir / std::to_string(run);
    std::filesystem::create_directories(folder);
    std::atomic<bool> cancel{false};
    std::string report;
    int32_t result = -1;
    std::thread work([&] {
      plat::CancelScope scope(&cancel);
      result = RenderPagesToFiles(l.Tree(), 1, 3, 150, 1, 90, UTF8ToWide((folder / "p.jpg").string()), {}, false, 0,
                                  report, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::microseconds(run * 2000));
    cancel = true;
    work.join();
    cut += result == 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      SCOPED_TRACE("run " + std::to_string(run) + ": " + e.path().filename().string() + "; " + report);
      EXPECT_EQ(e.path().filename().string().front(), 'p');  // no temporary file
      std::ifstream in(e.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ASSERT_GE(bytes.size(), 4u);
      EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
      EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
    }
  }
  EXPECT_GT(cut, 0);
}

TEST(PageRendering, FileNamesFromTemplates) {
  struct TCase {
    std::u16string Template;
    int32_t Page;
    std::u16string Name;
  } cases[] = {
      {u"page%p.png", 1, u"page1.png"},
      {u"page%p.png", 12, u"page12.png"},
      {u"out.bmp", 2, u"out2.bmp"},
      {u"%p/p%p.gif", 3, u"3/p3.gif"},
      {u"/tmp/shots.v2/out.jpg", 4, u"/tmp/shots.v2/out4.jpg"},  // the extension of the last component
      {u"/tmp/shots.v2/out", 5, u"/tmp/shots.v2/out5"},          // no extension: at the end
      {u"a.b.c.tif", 6, u"a.b.c6.tif"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageFileName(c.Template, c.Page), c.Name);
}

TEST(PageRendering, FileEntryRangeAndFailures) {
  const std::string pdf = orvtest::PagesPdf({{"/MediaBox [0 0 100 50]", kCornerMark},
                                             {"/MediaBox [0 0 100 50]", kCornerMark},
                                             {"/MediaBox [0 0 100 50]", kCornerMark}});
  TLoaded l(pdf);
  orvtest::TempDir dir;
  const std::string base = (dir / "").string();
  auto files = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::string report;
  // Last below first: nothing, success.
  EXPECT_EQ(RenderPagesToFiles(l.Tree(), 3, 2, 72, 5, 75, UTF8ToWide(base + "p%p.png"), {}, false, 0, report,
                               nullptr),
            1);
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(RenderPagesToFiles(l.Tree(), 2, 3, 72, 0, 75, UTF8ToWide(base + "out.bmp"), {}, false, 0, report,
                               nullptr),
            1);
  EXPECT_EQ(files(), (std::vector<std::string>{"out2.bmp", "out3.bmp"}));
  // An unknown format creates the file and writes nothing.
  EXPECT_EQ(RenderPagesToFiles(l.Tree(), 1, 1, 72, 11, 75, UTF8ToWide(base + "x%p.bin"), {}, false, 0, report,
                               nullptr),
            1);
  EXPECT_EQ(std::filesystem::file_size(dir / "x1.bin"), 0u);
  // A folder that does not exist, and a page that does not exist, fail; the first report stays.
  EXPECT_EQ(RenderPagesToFiles(l.Tree(), 1, 1, 72, 5, 75, UTF8ToWide(base + "none/p%p.png"), {}, false, 0,
                               report, nullptr),
            0);
  EXPECT_NE(report.find("cannot be created"), std::string::npos) << report;
  EXPECT_EQ(RenderPagesToFiles(l.Tree(), 3, 4, 72, 5, 75, UTF8ToWide(base + "q%p.png"), {}, false, 0, report,
                               nullptr),
            0);
  EXPECT_EQ(report, "No page");
  EXPECT_TRUE(std::filesystem::exists(dir / "q3.png"));
}

TEST(PageRendering, BmpStreamCarriesResolutionAfterEarlierBytes) {
  TLoaded l(orvtest::PagesPdf({{"/MediaBox [0 0 72 72]", kCornerMark}}));
  for (const auto& [dpi, ppm] : std::vector<std::pair<double, uint32_t>>{{96, 3780}, {300, 11811}}) {
    plat::TMemoryStream out;
    out.WriteString("head");
    std::string report;
    ASSERT_EQ(RenderPageToStream(l.Tree(), 1, 0, dpi, 75, {}, out, report, 2, nullptr), 1);
    const std::string bytes = out.Bytes();
    ASSERT_EQ(bytes.substr(0, 6), "headBM");
    auto le32 = [&](size_t at) {
      return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
             uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(le32(4 + 38), ppm);
    EXPECT_EQ(le32(4 + 42), ppm);
  }
}

TEST(PageRendering, CairoEntryDrawsOnlyTheBitmapFormats) {
  const std::string cairo = orvtest::CairoLibraryPath();
  if (cairo.empty()) GTEST_SKIP() << "cairo is not installed";
  TLoaded l(orvtest::PagesPdf({{"/MediaBox [0 0 144 72] /Rotate 90", kCornerMark}}));
  auto run = [&](int32_t Format, const std::string& Library) {
    plat::TMemoryStream out;
    std::string report;
    EXPECT_EQ(RenderPageToStreamCairo(l.Tree(), 1, Format, 72, 75, Library, out, report, 2, nullptr), 1) << report;
    return out.Bytes();
  };
  // The bitmap: turned by the page's rotation, the mark drawn (at the top left after the turn).
  plat::Bitmap b;
  plat::TMemoryStream bmp(run(0, cairo));
  b.LoadFromStream(bmp);
  ASSERT_EQ(b.Width(), 72);
  ASSERT_EQ(b.Height(), 144);
  EXPECT_EQ(b.GetPixel(5, 5), 0u);
  EXPECT_EQ(b.GetPixel(60, 130), 0xFFFFFFu);
  // A library that cannot be loaded gives a blank page.
  plat::TMemoryStream blank(run(0, "/nonexistent/libcairo.so.2"));
  b.LoadFromStream(blank);
  EXPECT_EQ(b.GetPixel(5, 5), 0xFFFFFFu);
  // EMF+ and HTML write nothing; EPS writes its empty export.
  EXPECT_EQ(run(8, cairo), "");
  EXPECT_EQ(run(9, cairo), "");
  EXPECT_EQ(run(4, cairo), "");
  EXPECT_EQ(run(5, cairo).substr(1, 3), "PNG");
}

}  // namespace
