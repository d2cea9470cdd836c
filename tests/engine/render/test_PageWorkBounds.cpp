// A page drawing ends in bounded work and memory whatever its content asks for:
//  - tiling patterns whose cells paint the next pattern, nested three deep, draw no more cells
//    than the page's work budget allows, counted across every level (a tile drawn once and
//    painted again counts its cells once);
//  - forms that each draw the next one twice stop at the budget, and a form drawn again holds no
//    memory after it is drawn (judged by the allocator's peak);
//  - every painting operation of a page counts against the same budget;
//  - a pattern cell thinner than a pixel in one direction paints its average colour along it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "support/HeapMeasure.h"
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

struct TDrawn {
  plat::Bitmap Bitmap;
  std::string Report;
  int64_t Work = 0, Cells = 0;
};

TDrawn Draw(const std::string& Pdf, int64_t WorkLimit, double Dpi = 72) {
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(Pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  if (WorkLimit > 0) renderer.WorkLimit = WorkLimit;
  TDrawn d;
  EXPECT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), Dpi, d.Bitmap));
  d.Report = renderer.ReportText;
  d.Work = renderer.WorkSpent();
  d.Cells = renderer.PatternCellsDrawn();
  return d;
}

// Nested patterns: without a shared budget three levels of 64 x 64 cells are 4096^3 cell
// drawings (two levels of 12 x 12, 144 + 144^2). The cells drawn at every level together stay within
// the page's budget, the page ends with a report, and what was drawn before the budget ran out
// stays drawn. A page within the budget is drawn whole, without a report.
TEST(PageWorkBounds, NestedTilingPatternsShareOneBudget) {
  const int64_t limit = 5000;
  struct Case {
    const char* Name;
    int Levels, Cells;
  } cases[] = {{"three levels of 64 cells a side", 3, 64}, {"two levels of 12 cells a side", 2, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDrawn d = Draw(NestedPatternPage(c.Levels, c.Cells), limit);
    EXPECT_GT(d.Cells, 0);
    EXPECT_LE(d.Cells, limit);
    EXPECT_LE(d.Work, limit + 1);
    EXPECT_NE(d.Report.find("painting operations"), std::string::npos) << d.Report;
  }
  // Within the budget: two levels of 4 cells a side are 16 + 16 x 16 cell drawings, red at the
  // page's lower left corner, no report.
  const TDrawn whole = Draw(NestedPatternPage(2, 4), limit);
  EXPECT_EQ(whole.Report, "");
  EXPECT_EQ(whole.Cells, 16 + 16 * 16);
  EXPECT_EQ(whole.Bitmap.GetPixel(2, 97) & 0xFFFFFF, 0x0000FFu);
}

// A tile drawn once and painted again counts its cells once: 400 fills of a small pattern cost a
// unit each and the tile's one cell once.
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
  EXPECT_EQ(d.Work, 400 + 1 + 1);  // the fills, the cell's run and its own fill
}

// Forms drawing the next one twice: 40 levels would be 2^40 form drawings; the budget ends the
// page after about as many units as it allows, with a report. Twelve levels (4,095 forms, 10,238
// units: a Do and a run each, and the last level's 2,048 fills) draw whole within the default
// budget, far below it.
TEST(PageWorkBounds, DoublingFormsEndAtTheBudget) {
  const TDrawn stopped = Draw(DoublingFormsPage(40), 20000);
  EXPECT_LE(stopped.Work, 20001);
  EXPECT_GE(stopped.Work, 20000);
  EXPECT_NE(stopped.Report.find("painting operations"), std::string::npos) << stopped.Report;
  EXPECT_EQ(stopped.Bitmap.GetPixel(20, 80) & 0xFFFFFF, 0x0000FFu);  // drawn before the budget ran out

  const TDrawn whole = Draw(DoublingFormsPage(12), 0);
  EXPECT_EQ(whole.Report, "");
  EXPECT_EQ(whole.Work, 2 * 4095 + 2048);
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
