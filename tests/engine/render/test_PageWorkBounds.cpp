// A page drawing ends in bounded work and memory whatever its content asks for:
//  - tiling patterns whose cells paint the next pattern, nested three deep, draw no more cells
//    than the page's work budget allows, counted across every level (a tile drawn once and
//    painted again counts its cells once);
//  - forms that each draw the next one twice stop at the budget, and a form drawn again holds no
//    memory after it is drawn (judged by the allocator's peak);
//  - the budget is one meter for the page, charged by cost: work that paints nothing (saves and
//    restores, clips applied again, masks made, function steps) counts, and a page drawn band by
//    band has one budget for all its bands;
//  - work that used to cost far more than its result (an empty soft-mask group, a string running
//    far off the page, a costly calculator function over a shading) stays small;
//  - a pattern cell thinner than a pixel in one direction paints its average colour along it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/ORVShading.h"
#include "support/HeapMeasure.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PixelOracle.h"

namespace {

std::string PatternStream(const std::string& Entries, const std::string& Content) {
  return "<< /PatternType 1 /PaintType 1 /TilingType 1 " + Entries + " /Length " + std::to_string(Content.size()) +
         " >>\nstream\n" + Content + "\nendstream";
}

std::string FormStream(const std::string& Resources, const std::string& Content) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + Resources + " /Length " +
         std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream";
}

// A 100-point page filled with pattern 5, whose cell fills its box with pattern 6, and so on
// Levels deep; the last cell is a small red square. Each pattern has a period of 3000 points and
// a box of Cells periods, so Cells x Cells cells meet the page (and every cell's box covers all of
// it) at every level.
std::string NestedPatternPage(int Levels, int Cells) {
  const std::string box = std::to_string(3000 * Cells);
  std::vector<std::string> patterns;
  for (int level = 0; level < Levels; ++level) {
    const bool last = level == Levels - 1;
    const std::string resources = last ? "<< >>" : "<< /Pattern << /P " + std::to_string(6 + level) + " 0 R >> >>";
    const std::string content = last ? "1 0 0 rg 0 0 10 10 re f" : "/Pattern cs /P scn 0 0 " + box + " " + box + " re f";
    patterns.push_back(PatternStream("/BBox [0 0 " + box + " " + box + "] /XStep 3000 /YStep 3000 /Resources " +
                                         resources,
                                     content));
  }
  return orvtest::OnePagePdf(100, 100, "/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P 5 0 R >> >>",
                             patterns);
}

// Forms that each draw the next one twice (once when Twice is false), Levels deep (form 5 is
// drawn by the page), the last one filling a red square: 2^Levels - 1 forms drawn.
std::string DoublingFormsPage(int Levels, bool Twice = true) {
  std::vector<std::string> forms;
  for (int level = 0; level < Levels; ++level) {
    if (level == Levels - 1) forms.push_back(FormStream("<< >>", "1 0 0 rg 10 10 20 20 re f"));
    else forms.push_back(FormStream("<< /XObject << /N " + std::to_string(6 + level) + " 0 R >> >>",
                                    Twice ? "/N Do /N Do" : "/N Do"));
  }
  return orvtest::OnePagePdf(100, 100, "/N Do", "<< /XObject << /N 5 0 R >> >>", forms);
}

// The report of a page that ran out of its work budget.
constexpr const char* BudgetReport = "units of drawing work";

struct TDrawn {
  plat::Bitmap Bitmap;
  std::string Report;
  int64_t Work = 0, Cells = 0;
  bool Drawn = false;
};

// The page drawn at Dpi with a work limit (0: the default). A page that runs out of its budget
// fails, its picture (what was drawn before) kept here all the same.
TDrawn Draw(const std::string& Pdf, int64_t WorkLimit, double Dpi = 72) {
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(Pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  if (WorkLimit > 0) renderer.WorkLimit = WorkLimit;
  TDrawn d;
  renderer.Page = doc.PageTree->GetPage(1);
  renderer.DPI = Dpi;
  renderer.OutputKind = PDFOutputBitmap;
  renderer.GDIPlusSettings.HighQuality = renderer.GDIPlusSettings.UseGDIPlus = true;
  renderer.GDIPlusSettings.ClipSwitch = 1;
  d.Drawn = renderer.RenderPage();
  d.Bitmap = std::move(renderer.Bitmap);
  d.Report = renderer.ReportText;
  d.Work = renderer.WorkSpent();
  d.Cells = renderer.PatternCellsDrawn();
  EXPECT_EQ(d.Drawn, d.Report.find(BudgetReport) == std::string::npos) << d.Report;
  return d;
}

// Nested patterns: without a shared budget three levels of 64 x 64 cells are 4096^3 cell
// drawings (two levels of 12 x 12, 144 + 144^2). The cells drawn at every level together stay within
// the page's budget (each costs its run, its operators and paths), the page fails with a report,
// and what was drawn before the budget ran out stays drawn. A page within the budget is drawn
// whole, without a report.
TEST(PageWorkBounds, NestedTilingPatternsShareOneBudget) {
  const int64_t limit = 20000;
  struct Case {
    const char* Name;
    int Levels, Cells;
  } cases[] = {{"three levels of 64 cells a side", 3, 64}, {"two levels of 12 cells a side", 2, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDrawn d = Draw(NestedPatternPage(c.Levels, c.Cells), limit);
    EXPECT_GT(d.Cells, 0);
    EXPECT_LE(d.Cells, limit);
    EXPECT_LE(d.Work, limit + 100);
    EXPECT_FALSE(d.Drawn);
    EXPECT_NE(d.Report.find(BudgetReport), std::string::npos) << d.Report;
  }
  // Within the budget: two levels of 4 cells a side are 16 + 16 x 16 cell drawings, red at the
  // page's lower left corner, no report.
  const TDrawn whole = Draw(NestedPatternPage(2, 4), limit);
  EXPECT_EQ(whole.Report, "");
  EXPECT_EQ(whole.Cells, 16 + 16 * 16);
  EXPECT_EQ(whole.Bitmap.GetPixel(2, 97) & 0xFFFFFF, 0x0000FFu);
}

// A tile drawn once and painted again counts its cells once: 400 fills of a small pattern cost
// what 400 fills of a colour cost, and the tile's one cell once (its run, operators and paths).
TEST(PageWorkBounds, ReusedTileCountsItsCellsOnce) {
  std::string content = "/Pattern cs /P scn\n";
  for (int i = 0; i < 400; ++i)
    content += std::to_string((i % 20) * 5) + " " + std::to_string((i / 20) * 5) + " 4 4 re f\n";
  const std::string pdf = orvtest::OnePagePdf(100, 100, content, "<< /Pattern << /P 5 0 R >> >>",
                                              {PatternStream("/BBox [0 0 2 2] /XStep 2 /YStep 2 /Resources << >>",
                                                             "1 0 0 rg 0 0 1 1 re f")});
  const TDrawn d = Draw(pdf, 0);
  EXPECT_EQ(d.Report, "");
  EXPECT_EQ(d.Cells, 1);
  std::string plainContent = content;
  plainContent.replace(0, plainContent.find('\n'), "1 0 0 rg");
  const TDrawn plain = Draw(orvtest::OnePagePdf(100, 100, plainContent, "<< >>", {}), 0);
  EXPECT_GT(plain.Work, 400 * 5);  // a fill, a rectangle's operator and its segments each
  EXPECT_LE(d.Work - plain.Work, 40);
}

// Forms drawing the next one twice: 40 levels would be 2^40 form drawings; the budget ends the
// page after about as many units as it allows, with a report. Twelve levels (4,095 forms: a Do
// and a run each, and the last level's 2,048 fills with their rectangles) draw whole within the
// default budget, far below it.
TEST(PageWorkBounds, DoublingFormsEndAtTheBudget) {
  const TDrawn stopped = Draw(DoublingFormsPage(40), 20000);
  EXPECT_LE(stopped.Work, 20000 + 100);
  EXPECT_GT(stopped.Work, 20000);
  EXPECT_FALSE(stopped.Drawn);
  EXPECT_EQ(stopped.Bitmap.GetPixel(20, 80) & 0xFFFFFF, 0x0000FFu);  // drawn before the budget ran out

  const TDrawn whole = Draw(DoublingFormsPage(12), 0);
  EXPECT_EQ(whole.Report, "");
  EXPECT_GE(whole.Work, 2 * 4095 + 2048 * 3);
  EXPECT_LE(whole.Work, 4095 * 16);
  EXPECT_LT(whole.Work * 100, TPDFRenderer::DefaultWorkLimit);
}

// A form drawn again costs no lasting memory: the most bytes held while drawing 2^14 - 1 forms
// nested 14 deep is about what drawing 14 forms as deep holds (it was some kilobytes more for each
// form drawn, kept to the page's end).
TEST(PageWorkBounds, FormsDrawnAgainHoldNoMemory) {
  auto peak = [](bool Twice) {
    const std::string pdf = DoublingFormsPage(14, Twice);
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
    TPDFRenderer renderer;
    TPDFDictionary* page = doc.PageTree->GetPage(1);
    plat::Bitmap bitmap;
    // A first drawing loads what the page uses once (streams decoded, fonts, resources).
    EXPECT_TRUE(renderer.RenderPageToBitmap(page, 72, bitmap));
    return orvtest::PeakBytes([&] { EXPECT_TRUE(renderer.RenderPageToBitmap(page, 72, bitmap)); });
  };
  const int64_t few = peak(false), many = peak(true);
  std::printf("peak heap: %lld bytes for 14 forms, %lld for 16,383\n", (long long)few, (long long)many);
  EXPECT_LT(many - few, 256 * 1024);
}

// A stream of Content with its dictionary's Entries, Flate-compressed.
std::string CompressedStream(const std::string& Entries, const std::string& Content) {
  uLongf size = compressBound(uLong(Content.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(Content.data()),
                      uLong(Content.size()), 9),
            Z_OK);
  packed.resize(size);
  return "<< " + Entries + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed +
         "\nendstream";
}

std::string Repeated(const std::string& Piece, int Times) {
  std::string out;
  for (int i = 0; i < Times; ++i) out += Piece;
  return out;
}

// A calculator function x y -> r g b of about Tokens tokens (a chain of adds and multiplies).
std::string CalculatorFunction(int Tokens) {
  return CompressedStream("/FunctionType 4 /Domain [0 612 0 792] /Range [0 1 0 1 0 1]",
                          "{ exch " + Repeated("0.5 mul 0.25 add ", (Tokens - 8) / 4) + "exch dup 0.5 mul }");
}

// Work that paints little or nothing is counted: each page below costs far more than 200,000
// units though it paints a few shapes (before, each was a few hundred painting operations):
// saves and restores run again and again in forms, soft masks made at a new matrix each time (a
// page of pixels each), a long clip applied again after each restore, a calculator function
// evaluated over a shading, the pixels of a large picture decoded. Each page fails with the
// budget's report.
TEST(PageWorkBounds, WorkThatPaintsNothingIsCounted) {
  std::vector<std::string> forms;
  for (int level = 0; level < 7; ++level)
    forms.push_back(level == 6 ? CompressedStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << >>",
                                                  Repeated("q Q ", 2048))
                               : FormStream("<< /XObject << /N " + std::to_string(6 + level) + " 0 R >> >>",
                                            "/N Do /N Do"));
  std::string masks;
  for (int i = 0; i < 100; ++i)
    masks += "q 1 0 0 1 " + std::to_string(i) + " 0 cm /G gs 0 0 1 rg 10 10 20 20 re f Q\n";
  std::string clips;
  for (int i = 0; i < 2000; ++i) clips += "0 0 m 612 0 l 306 " + std::to_string(792 - i * 0.1) + " l h W n\n";
  clips += Repeated("q 100 100 m 500 100 l 306 600 l h W n 0 0 1 rg 200 200 5 5 re f Q 300 300 5 5 re f\n", 200);
  const std::string image = CompressedStream("/Type /XObject /Subtype /Image /Width 4000 /Height 4000 "
                                             "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                             std::string(size_t(4000) * 4000, '\x80'));
  struct Case {
    const char* Name;
    std::string Pdf;
  } cases[] = {
      {"saves and restores in forms", orvtest::OnePagePdf(100, 100, "/N Do", "<< /XObject << /N 5 0 R >> >>", forms)},
      {"soft masks at moving matrices",
       orvtest::OnePagePdf(612, 792, masks, "<< /ExtGState << /G 6 0 R >> >>",
                           {FormStream("<< >>", "1 1 1 rg 0 0 50 50 re f").insert(2, " /Group << /S /Transparency >>"),
                            "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 5 0 R >> >>"})},
      {"a long clip applied again", orvtest::OnePagePdf(612, 792, clips, "<< >>")},
      {"a calculator function over a shading",
       orvtest::OnePagePdf(612, 792, "/S sh", "<< /Shading << /S 6 0 R >> >>",
                           {CalculatorFunction(2000),
                            "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 612 0 792] /Function 5 0 R >>"})},
      {"a large picture decoded",
       orvtest::OnePagePdf(100, 100, "q 100 0 0 100 0 0 cm /I Do Q", "<< /XObject << /I 5 0 R >> >>", {image})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDrawn d = Draw(c.Pdf, 200000);
    EXPECT_FALSE(d.Drawn);
    EXPECT_GT(d.Work, 200000);
    EXPECT_NE(d.Report.find(BudgetReport), std::string::npos) << d.Report;
  }
}

// A page drawn in bands has one budget for all of them: when its recording is refused each band
// runs the content again, and the runs together are charged to the page (each band used to start
// a budget of its own). Played from a recording, the bands cost the one run that recorded it.
TEST(PageWorkBounds, BandsOfAPageShareOneBudget) {
  const std::string pdf = orvtest::OnePagePdf(612, 792, Repeated("q Q ", 30000) + "1 0 0 rg 0 0 612 792 re f", "<< >>");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  auto prepare = [&](TPDFRenderer& R) {
    R.Page = doc.PageTree->GetPage(1);
    R.DPI = 150;
    R.OutputKind = PDFOutputBitmap;
    R.GDIPlusSettings.HighQuality = R.GDIPlusSettings.UseGDIPlus = true;
  };
  TPDFRenderer whole;
  prepare(whole);
  ASSERT_TRUE(whole.RenderPage()) << whole.ReportText;
  const int64_t once = whole.WorkSpent();
  ASSERT_GT(once, 60000);

  // The bands in turn until one fails; true when all of them were drawn.
  auto bands = [&](TPDFRenderer& R, int32_t& Count) {
    Count = 0;
    for (R.BandTop = 0;; R.BandTop += R.BandRows) {
      if (!R.RenderPage()) return false;
      ++Count;
      if (R.BandRows <= 0 || R.BandTop + R.BandRows >= R.OutputHeight) return true;
    }
  };
  int32_t count = 0;
  TPDFRenderer unrecorded;
  prepare(unrecorded);
  unrecorded.Banded = true;
  unrecorded.BandRecordingLimit = 0;
  unrecorded.WorkLimit = once * 5 / 2;
  EXPECT_FALSE(bands(unrecorded, count));
  EXPECT_GE(count, 1);
  EXPECT_GT(unrecorded.PageContentRuns, 2);
  EXPECT_GT(unrecorded.WorkSpent(), once * 5 / 2);
  EXPECT_NE(unrecorded.ReportText.find(BudgetReport), std::string::npos) << unrecorded.ReportText;

  TPDFRenderer recorded;
  prepare(recorded);
  recorded.Banded = true;
  recorded.WorkLimit = once * 5 / 2;
  EXPECT_TRUE(bands(recorded, count)) << recorded.ReportText;
  EXPECT_GE(count, 2);
  EXPECT_EQ(recorded.PageContentRuns, 1);
  EXPECT_LE(recorded.WorkSpent(), once + once / 10);
}

// A function-based shading whose calculator function runs 10,000 tokens is evaluated at fewer
// points (in larger blocks): its steps stay within the shading's step budget (all 262,144 points
// of a page-sized shading would be 2.6 billion steps), and every evaluation is charged.
TEST(PageWorkBounds, CostlyShadingFunctionIsEvaluatedWithinItsStepBudget) {
  const TDrawn d = Draw(orvtest::OnePagePdf(612, 792, "/S sh", "<< /Shading << /S 6 0 R >> >>",
                                            {CalculatorFunction(10000),
                                             "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 612 0 792] "
                                             "/Function 5 0 R >>"}),
                        0);
  EXPECT_TRUE(d.Drawn) << d.Report;
  const int64_t perEvaluation = 10000 / plat::WorkMeter::FunctionStepsPerUnit;
  EXPECT_GE(d.Work, TORVShading::MinFunctionEvaluations * perEvaluation);
  EXPECT_LE(d.Work, TORVShading::FunctionStepBudget / plat::WorkMeter::FunctionStepsPerUnit + 100000);
  // The colour at a pixel: x y -> (y, x halved...) through the chain; the page is painted, not
  // left white.
  EXPECT_NE(d.Bitmap.GetPixel(300, 400) & 0xFFFFFF, 0xFFFFFFu);
}

// Soft masks made from a group that draws nothing, each at a new matrix: the mask is one value
// everywhere (the backdrop's luminosity: black hides the fill, white shows it), made without a
// page-sized picture of the group (the most bytes held are those of the page drawn without the
// masks, give or take far less than one page of pixels, which each mask used to cost).
TEST(PageWorkBounds, EmptyMaskGroupsMakeNoPagePicture) {
  struct Case {
    const char* Name;
    std::string Backdrop;
    uint32_t Expect;
  } cases[] = {{"black backdrop hides the fill", "", 0xFFFFFF}, {"white backdrop shows it", "/BC [1 1 1]", 0xFF0000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The page drawn twice, the second time measured; with the masks or without them.
    auto peak = [&](bool Masks, uint32_t& Pixel) {
      std::string content;
      for (int i = 0; i < 200; ++i)
        content += "q 1 0 0 1 " + std::to_string(i * 0.01) + " 0 cm " + (Masks ? "/G gs" : "") +
                   " 0 0 1 rg 100 100 200 200 re f Q\n";
      const std::string pdf = orvtest::OnePagePdf(
          612, 792, content, "<< /ExtGState << /G 6 0 R >> >>",
          {"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency >> /Length 0 >>\nstream\n\nendstream",
           "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity " + c.Backdrop + " /G 5 0 R >> >>"});
      TPDFDocument doc;
      EXPECT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
      TPDFRenderer renderer;
      plat::Bitmap bitmap;
      TPDFDictionary* page = doc.PageTree->GetPage(1);
      EXPECT_TRUE(renderer.RenderPageToBitmap(page, 72, bitmap)) << renderer.ReportText;
      Pixel = bitmap.GetPixel(200, 592) & 0xFFFFFF;
      return orvtest::PeakBytes([&] { EXPECT_TRUE(renderer.RenderPageToBitmap(page, 72, bitmap)); });
    };
    uint32_t masked = 0, plain = 0;
    const int64_t withMasks = peak(true, masked), without = peak(false, plain);
    EXPECT_EQ(masked, c.Expect);
    std::printf("peak heap: %lld bytes with 200 empty-group masks, %lld without\n", (long long)withMasks, (long long)without);
    EXPECT_LT(withMasks - without, 612 * 792 / 4);
  }
}

// A string running far off the page (400,000 letters at 200 points: 53 million pixels long) draws
// its first letters and holds no outlines of the rest: they used to be gathered into one path
// (hundreds of megabytes for a 10 MB string). Every glyph is charged.
TEST(PageWorkBounds, GlyphsFarOffThePageAreNotGathered) {
  const std::string pdf = orvtest::OnePagePdf(612, 792, "BT /F 200 Tf 10 400 Td (" + std::string(400000, 'H') + ") Tj ET",
                                              "<< /Font << /F 5 0 R >> >>",
                                              {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  plat::Bitmap bitmap;
  TPDFDictionary* page = doc.PageTree->GetPage(1);
  ASSERT_TRUE(renderer.RenderPageToBitmap(page, 72, bitmap)) << renderer.ReportText;
  EXPECT_GE(renderer.WorkSpent(), 400000);
  const int64_t peak = orvtest::PeakBytes([&] { EXPECT_TRUE(renderer.RenderPageToBitmap(page, 72, bitmap)); });
  std::printf("peak heap: %lld bytes for 400,000 letters mostly off the page\n", (long long)peak);
  EXPECT_LT(peak, 8 << 20);
  // The first H's left stem, 10 points in and 400 up (bitmap rows run down).
  int dark = 0;
  for (int y = 250; y < 380; ++y)
    for (int x = 10; x < 150; ++x) dark += (bitmap.GetPixel(x, y) & 0xFF) < 128;
  EXPECT_GT(dark, 1000);
}

// A cell thinner than a pixel one way (a millionth of a pixel, or a thousandth) and long the
// other, its first half red: the page shows the red half, as pdftoppm and mutool paint it, both
// ways up. A cell half red across its thin direction paints the average of red and white.
TEST(PageWorkBounds, CellsThinnerThanAPixelPaintTheirAverage) {
  struct Case {
    const char* Name;
    std::string Entries, Cell;
    uint32_t Expect;
  } cases[] = {
      {"1,000,000 x 0.001", "/BBox [0 0 1000000 0.001] /XStep 1000000 /YStep 0.001", "1 0 0 rg 0 0 500000 0.001 re f",
       0x0000FF},
      {"0.001 x 1,000,000", "/BBox [0 0 0.001 1000000] /XStep 0.001 /YStep 1000000", "1 0 0 rg 0 0 0.001 500000 re f",
       0x0000FF},
      {"1,000,000 x 0.000001", "/BBox [0 0 1000000 0.000001] /XStep 1000000 /YStep 0.000001",
       "1 0 0 rg 0 0 500000 0.000001 re f", 0x0000FF},
      {"half red across 0.001", "/BBox [0 0 1000000 0.001] /XStep 1000000 /YStep 0.001",
       "1 0 0 rg 0 0 500000 0.0005 re f", 0x8080FF},
      {"half red across 0.001 upright", "/BBox [0 0 0.001 1000000] /XStep 0.001 /YStep 1000000",
       "1 0 0 rg 0 0 0.0005 500000 re f", 0x8080FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf =
        orvtest::OnePagePdf(100, 100, "/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P 5 0 R >> >>",
                            {PatternStream(c.Entries + " /Resources << >>", c.Cell)});
    for (double dpi : {72.0, 150.0}) {
      const TDrawn d = Draw(pdf, 0, dpi);
      EXPECT_EQ(d.Report, "");
      for (const auto& [x, y] : {std::pair{0.5, 0.5}, std::pair{0.1, 0.9}, std::pair{0.9, 0.1}}) {
        const uint32_t got = d.Bitmap.GetPixel(int32_t(x * d.Bitmap.Width()), int32_t(y * d.Bitmap.Height()));
        EXPECT_LE(orvtest::ChannelDistance(got, c.Expect), 8) << std::hex << got << " at " << dpi << " dpi";
      }
    }
  }
}

}  // namespace
