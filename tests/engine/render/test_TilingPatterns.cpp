// Tiling patterns drawn at the resolution of the output:
//  - a generated page whose pattern has a period of almost four inches against pdftoppm at 72
//    and 300 dpi and, through a window of the page, at 1200 dpi;
//  - the corpus file tiling-pattern-box.pdf at 300 dpi against pdftoppm;
//  - the cells of a pattern painted many times are drawn once per scale;
//  - matrices and steps that flatten, shrink or blow the pattern up, and cells that overlap
//    without end, stay bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PixelOracle.h"

namespace {

std::string PatternStream(const std::string& Entries, const std::string& Content) {
  return "<< /PatternType 1 /TilingType 1 " + Entries + " /Resources << >> /Length " +
         std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream";
}

// A 288-point page (4 inches) filled with one pattern of a period of 264 x 258 points (1100 x
// 1075 pixels at 300 dpi, 4400 x 4300 at 1200) whose cell holds a grid of one-point lines, a thin
// diagonal, a small checkerboard, a triangle and a disc. Periods and offsets are whole pixels at
// 72, 300 and 1200 dpi. (pdftoppm places the cells of patterns repeated many times a row lower
// than mutool and this renderer do; a large period like this one it draws in place.)
std::string FixturePage() {
  std::string a = "0 0 0.8 RG 1 w 0 0 m 240 240 l S 0 G\n";
  for (int v = 0; v <= 240; v += 12) {
    const std::string h = std::to_string(v) + ".5";
    a += h + " 0 m " + h + " 240 l 0 " + h + " m 240 " + h + " l\n";
  }
  a += "S 0 g\n";
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      if ((i + j) % 2 == 0) a += std::to_string(150 + 3 * i) + " " + std::to_string(170 + 3 * j) + " 3 3 re\n";
  a += "f 0.6 0 0 rg 20 20 m 60 20 l 40 60 l f\n"
       "0 0.5 0 rg 100 100 m 100 127.6 122.4 150 150 150 c 177.6 150 200 127.6 200 100 c "
       "200 72.4 177.6 50 150 50 c 122.4 50 100 72.4 100 100 c f\n";
  return orvtest::OnePagePdf(
      288, 288, "/Pattern cs /A scn 0 0 288 288 re f\n", "<< /Pattern << /A 5 0 R >> >>",
      {PatternStream("/PaintType 1 /BBox [0 0 240 240] /XStep 264 /YStep 258 /Matrix [1 0 0 1 18 12]", a)});
}

struct TWindow {
  int Left = 0, Top = 0, Width = 0, Height = 0;  // 0 x 0: the whole page
};

class TilingOracle : public ::testing::TestWithParam<int> {};

TEST_P(TilingOracle, PageAgreesWithPdftoppm) {
  ORV_REQUIRE_TOOL("pdftoppm");
  if (!std::filesystem::exists(orvtest::PixCmpScript())) GTEST_SKIP() << "the picture measure is absent";
  const int dpi = GetParam();
  // At 1200 dpi a window of 1200 x 1200 pixels over the hairlines, the diagonal, the disc and
  // the edge between two periods of A.
  const TWindow window = dpi == 1200 ? TWindow{2200, 1000, 1200, 1200} : TWindow{};
  const std::string pdf = FixturePage();
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", pdf);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  renderer.WindowLeft = window.Left;
  renderer.WindowTop = window.Top;
  renderer.WindowWidth = window.Width;
  renderer.WindowHeight = window.Height;
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), dpi, bitmap));
  EXPECT_EQ(renderer.ReportText, "");
  orvtest::WriteFileBytes(dir / "ours.ppm", orvtest::BitmapPPM(bitmap));
  std::vector<std::string> args{"pdftoppm", "-r", std::to_string(dpi), "-singlefile"};
  if (window.Width > 0)
    args.insert(args.end(), {"-x", std::to_string(window.Left), "-y", std::to_string(window.Top), "-W",
                             std::to_string(window.Width), "-H", std::to_string(window.Height)});
  args.insert(args.end(), {(dir / "page.pdf").string(), (dir / "poppler").string()});
  const auto p = orvtest::RunTool(args, {}, 120);
  ASSERT_EQ(p.exit_code, 0) << p.err;
  const double db = orvtest::PixCmp(dir / "ours.ppm", dir / "poppler.ppm");
  std::printf("tiling fixture at %d dpi: %.2f dB against pdftoppm\n", dpi, db);
  EXPECT_GE(db, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, TilingOracle, ::testing::Values(72, 300, 1200));

// The corpus page whose figure is drawn by 63 patterns of one cell each, a period of 2876 points
// (12,000 pixels at 300 dpi), each painted through a small clip.
TEST(TilingCorpus, TilingPatternBoxAt300Dpi) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdftoppm");
  if (!std::filesystem::exists(orvtest::PixCmpScript())) GTEST_SKIP() << "the picture measure is absent";
  const auto file = *orvtest::CorpusDir() / "pdfjs" / "tiling-pattern-box.pdf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is absent";
  orvtest::TempDir dir;
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(orvtest::ReadFileBytes(file)), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 300, bitmap));
  EXPECT_EQ(renderer.ReportText, "");
  // Each pattern's one cell is drawn for its painting only, not as a 12,000-pixel tile.
  EXPECT_EQ(renderer.PatternCellPictures(), 63);
  orvtest::WriteFileBytes(dir / "ours.ppm", orvtest::BitmapPPM(bitmap));
  const auto p = orvtest::RunOracle({"pdftoppm", "-r", "300", "-singlefile", file.string(), (dir / "poppler").string()},
                                    dir.Path(), 120);
  ASSERT_EQ(p.exit_code, 0) << p.err;
  const double db = orvtest::PixCmp(dir / "ours.ppm", dir / "poppler.ppm");
  std::printf("tiling-pattern-box.pdf at 300 dpi: %.2f dB against pdftoppm\n", db);
  EXPECT_GE(db, 30.0);
}

// One pattern filled 24 times on the page and 12 times in a form drawn at half the size: one
// tile for each of the two scales, kept when the page is drawn again. At half the resolution the
// page's fills take the form's tile (the same scale, whole pixels away) and the form's a new one.
// A stroke with the pattern uses the same tile as a fill.
TEST(TilingPatterns, CellsAreDrawnOncePerScale) {
  std::string content = "/Pattern cs /P scn /Pattern CS /P SCN\n";
  for (int i = 0; i < 24; ++i)
    content += std::to_string(4 + (i % 6) * 30) + " " + std::to_string(4 + (i / 6) * 30) + " 20 20 re f\n";
  content += "4 w 0 190 m 200 190 l S\nq 0.5 0 0 0.5 0 100 cm /F Do Q\n";
  std::string form = "/Pattern cs /P scn\n";
  for (int i = 0; i < 12; ++i) form += std::to_string(i * 30) + " 0 20 20 re f\n";
  const std::string pdf = orvtest::OnePagePdf(
      200, 200, content, "<< /Pattern << /P 5 0 R >> /XObject << /F 6 0 R >> >>",
      {PatternStream("/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", "1 0 0 rg 0 0 5 5 re f"),
       "<< /Type /XObject /Subtype /Form /BBox [0 0 400 40] /Resources << /Pattern << /P 5 0 R >> >> /Length " +
           std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"});
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 144, bitmap));
  EXPECT_EQ(renderer.ReportText, "");
  EXPECT_EQ(renderer.PatternCellPictures(), 2);
  // The cells' squares show in the fills: red at the first square's corner, white beside it.
  EXPECT_EQ(bitmap.GetPixel(24, 375), 0x0000FFu);
  EXPECT_EQ(bitmap.GetPixel(34, 375), 0xFFFFFFu);
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 144, bitmap));
  EXPECT_EQ(renderer.PatternCellPictures(), 2);
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
  EXPECT_EQ(renderer.PatternCellPictures(), 3);
  EXPECT_EQ(bitmap.GetPixel(12, 187), 0x0000FFu);
  EXPECT_EQ(bitmap.GetPixel(17, 187), 0xFFFFFFu);
}

// Matrices and steps at the edges: the page is drawn without a report, the work stays bounded
// (a picture per painting at most) and the fill shows what the cells can show.
TEST(TilingPatterns, DegenerateAndExtremeCells) {
  const std::string huge = "1" + std::string(300, '0');
  struct Case {
    const char* Name;
    std::string Entries;
    std::string Cell;
    uint32_t Expect;  // the colour in the middle of the page (packed 0x00BBGGRR)
    int MaxPictures;
  } cases[] = {
      // Flattened onto a line: nothing is painted.
      {"singular matrix", "/BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1 2 2 4 0 0]", "1 0 0 rg 0 0 10 10 re f",
       0xFFFFFF, 0},
      {"matrix beyond numbers", "/BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [" + huge + " 0 0 " + huge + " 0 0]",
       "1 0 0 rg 0 0 10 10 re f", 0xFFFFFF, 0},
      // Cells far smaller than a pixel: one pixel of their average colour, repeated.
      {"cells of a hundredth of a point", "/BBox [0 0 0.01 0.01] /XStep 0.01 /YStep 0.01",
       "1 0 0 rg 0 0 0.01 0.01 re f", 0x0000FF, 1},
      // A cell larger than the page: drawn once, straight into the painted pixels.
      {"cells of ten million points", "/BBox [0 0 10000000 10000000] /XStep 10000000 /YStep 10000000",
       "1 0 0 rg 0 0 10000000 10000000 re f", 0x0000FF, 1},
      // Boxes overlapping ten thousand cells each way: only the cells painted last (on top).
      {"overlapping cells", "/BBox [0 0 100 100] /XStep 0.01 /YStep 0.01", "1 0 0 rg 0 0 100 100 re f", 0x0000FF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = orvtest::OnePagePdf(100, 100, "/Pattern cs /P scn 0 0 100 100 re f",
                                                "<< /Pattern << /P 5 0 R >> >>",
                                                {PatternStream("/PaintType 1 " + c.Entries, c.Cell)});
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
    TPDFRenderer renderer;
    plat::Bitmap bitmap;
    ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
    EXPECT_EQ(renderer.ReportText, "");
    EXPECT_LE(renderer.PatternCellPictures(), c.MaxPictures);
    const uint32_t got = bitmap.GetPixel(50, 50);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int((got >> shift) & 255), int((c.Expect >> shift) & 255), 8) << std::hex << got;
  }
}

}  // namespace

namespace {

// A stencil mask (an image XObject and an inline image, 2 x 1 samples: the left one marks, the
// right one does not) drawn over a 200 x 100 page with the fill colour set by FillColour.
std::string StencilPage(const std::string& FillColour, const std::string& ExtraResources) {
  const std::string content = FillColour + "\nq 100 0 0 50 0 50 cm /M Do Q\n" +
                              "q 100 0 0 50 0 0 cm BI /W 2 /H 1 /IM true /BPC 1 ID \x40 EI Q\n";
  return orvtest::OnePagePdf(
      200, 100, content, "<< /XObject << /M 5 0 R >> " + ExtraResources + " >>",
      {"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1 /Length 1 >>\n"
       "stream\n\x40\nendstream",
       PatternStream("/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", "1 0 0 rg 0 0 10 10 re f"),
       "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 1 0] /N 1 >> >> >>",
       "<< /Type /ExtGState /ca 0.5 >>"});
}

}  // namespace

// A stencil mask paints the fill colour where it marks: a tiling pattern, a shading pattern or a
// plain colour, through an image XObject and an inline image alike, with the constant opacity.
TEST(TilingPatterns, StencilMasksPaintPatternsWhereTheyMark) {
  const std::string resources = "/Pattern << /T 6 0 R /S 7 0 R >> /ExtGState << /H 8 0 R >>";
  const struct {
    const char* Name;
    const char* Fill;
    uint32_t Marked;  // packed 0x00BBGGRR
  } cases[] = {
      {"tiling pattern", "/Pattern cs /T scn", 0x0000FF},
      {"shading pattern", "/Pattern cs /S scn", 0x00FF00},
      {"plain colour", "0 0 1 rg", 0xFF0000},
      {"shading pattern at half opacity", "/H gs /Pattern cs /S scn", 0x80FF80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(StencilPage(c.Fill, resources)), TPDFDocument::LoadOk);
    TPDFRenderer renderer;
    plat::Bitmap bitmap;
    ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
    EXPECT_EQ(renderer.ReportText, "");
    for (int y : {25, 75}) {
      EXPECT_LE(orvtest::ChannelDistance(bitmap.GetPixel(25, y), c.Marked), 3) << std::hex << bitmap.GetPixel(25, y);
      EXPECT_EQ(bitmap.GetPixel(75, y), 0xFFFFFFu) << y;
    }
  }
}
