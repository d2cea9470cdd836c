// A part of a page drawn straight into a bitmap: the same pixels as the whole page's drawing at
// that place (also on a turned page and across the page's edge), pages far larger than a bitmap
// may be drawn a part at a time without holding the page, and parts outside the page or of no
// size are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/api/OrvelPDF.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"
#include "support/HeapMeasure.h"
#include "tests/engine/render/PageRenderFixture.h"

namespace {

using orvtest::TFixturePage;

// Drawing that crosses every part asked for below: anti-aliased slanted edges, a stroked curve,
// a half-transparent fill and an inline image scaled up.
const char kDrawing[] =
    "0 0 1 RG 3 w 10 10 m 600 780 l S\n"
    "0.2 0.7 0.3 rg 300 396 m 300 440 330 470 370 470 c 410 470 440 440 440 396 c "
    "440 352 410 322 370 322 c 330 322 300 352 300 396 c f\n"
    "q 0.4 w 1 0 0 RG 50 700 m 200 500 350 750 560 80 c S Q\n"
    "q /GS0 gs 1 0.5 0 rg 100 100 300 250 re f Q\n"
    "q 64 0 0 64 470 370 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID ff0000 00ff00 0000ff ffff00> EI Q\n";

std::string Pages() {
  return orvtest::PagesPdf({{"/MediaBox [0 0 612 792]", kDrawing},
                            {"/MediaBox [0 0 612 792] /Rotate 90", kDrawing},
                            // 200 inches square, a dark square in its top-left and bottom-right corners.
                            {"/MediaBox [0 0 14400 14400]", "0 0 0 rg 0 14300 100 100 re f 14300 0 100 100 re f"}});
}

// How Part differs from the same place of Whole (B, G, R compared): the pixels that differ at all,
// and those where a component differs by more than 32 levels.
struct TDifference {
  int64_t Pixels = 0, Large = 0;
};
TDifference Compare(const plat::Bitmap& Whole, const plat::Bitmap& Part, int32_t Left, int32_t Top) {
  TDifference d;
  for (int32_t y = 0; y < Part.Height(); ++y)
    for (int32_t x = 0; x < Part.Width(); ++x) {
      const uint32_t a = Whole.GetPixel(Left + x, Top + y), b = Part.GetPixel(x, y);
      int32_t largest = 0;
      for (int s = 0; s < 24; s += 8)
        largest = std::max(largest, std::abs(int32_t((a >> s) & 255) - int32_t((b >> s) & 255)));
      d.Pixels += largest > 0;
      d.Large += largest > 32;
    }
  return d;
}

TEST(FacadePagePart, APartIsTheWholeDrawingAtItsPlace) {
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenString(Pages(), u""), 1);
  ASSERT_EQ(engine.MakePageCurrent(3), 1);
  for (int32_t page : {1, 2}) {
    SCOPED_TRACE(page);
    plat::Bitmap whole;
    int32_t w = 0, h = 0;
    ASSERT_EQ(engine.RenderPagePart(150, page, 0, 0, 1 << 30, 1 << 30, whole, w, h), 1) << engine.RenderReport;
    const int32_t across = page == 1 ? 1275 : 1650, down = page == 1 ? 1650 : 1275;
    ASSERT_EQ(whole.Width(), across);
    ASSERT_EQ(whole.Height(), down);
    EXPECT_EQ(w, across);
    EXPECT_EQ(h, down);
    struct TPart {
      int32_t Left, Top, Width, Height;
    } parts[] = {{0, 0, 400, 300},         {37, 853, 517, 211},  {611, 600, 333, 444},
                 {across - 100, down - 80, 400, 300},  // cut at the page's right and bottom edges
                 {-50, -20, 120, 90}};                // and at its left and top edges
    for (const TPart& p : parts) {
      SCOPED_TRACE(std::to_string(p.Left) + "," + std::to_string(p.Top));
      plat::Bitmap part;
      int32_t pw = 0, ph = 0;
      ASSERT_EQ(engine.RenderPagePart(150, page, p.Left, p.Top, p.Width, p.Height, part, pw, ph), 1)
          << engine.RenderReport;
      EXPECT_EQ(pw, across);
      EXPECT_EQ(ph, down);
      const int32_t left = std::max(p.Left, 0), top = std::max(p.Top, 0);
      ASSERT_EQ(part.Width(), std::min(p.Left + p.Width, across) - left);
      ASSERT_EQ(part.Height(), std::min(p.Top + p.Height, down) - top);
      // Moved by whole pixels: the same drawing. The anti-aliased edges of curves and slanted lines
      // may differ by a few levels where the back end's arithmetic rounds otherwise for other
      // coordinates, and where a sample of the scaled image falls exactly between two of its
      // pixels one device line of it may take the other neighbour (at most 133 pixels). A part
      // drawn a pixel off differs along every edge.
      const TDifference d = Compare(whole, part, left, top);
      EXPECT_LE(d.Large, 133) << d.Pixels << " pixels differ";
      EXPECT_LE(d.Pixels * 200, int64_t{part.Width()} * part.Height()) << d.Large << " differ much";
    }
  }
  EXPECT_EQ(engine.CurrentPageNumber(), 3);
}

TEST(FacadePagePart, APageLargerThanABitmapIsDrawnAPartAtATime) {
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenString(Pages(), u""), 1);
  // 200 inches at 4608 dpi: 921,600 pixels a side, far beyond one bitmap.
  plat::TMemoryStream stream;
  EXPECT_EQ(engine.RenderPageAsImageStream(4608, 3, 0, stream), 0);  // the whole page: refused
  int32_t w = 0, h = 0;
  struct TCase {
    int32_t Left, Top;
    bool DarkTopLeft;  // the part's first pixel lies in a dark corner square
  } cases[] = {{0, 0, true}, {921600 - 1000, 921600 - 700, true}, {460000, 460000, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Left);
    plat::Bitmap part;
    int64_t peak = orvtest::PeakBytes([&] {
      ASSERT_EQ(engine.RenderPagePart(4608, 3, c.Left, c.Top, 1000, 700, part, w, h), 1) << engine.RenderReport;
    });
    EXPECT_EQ(w, 921600);
    EXPECT_EQ(h, 921600);
    ASSERT_EQ(part.Width(), 1000);
    ASSERT_EQ(part.Height(), 700);
    EXPECT_EQ(part.GetPixel(10, 10) & 0xFFFFFF, c.DarkTopLeft ? 0u : 0xFFFFFFu);
    EXPECT_EQ(part.GetPixel(999, 699) & 0xFFFFFF, c.DarkTopLeft ? 0u : 0xFFFFFFu);
    // The part, not the page: 2.8 MB of pixels.
    EXPECT_LT(peak, int64_t{12} << 20);
  }
}

TEST(FacadePagePart, PartsOutsideThePageOrOfNoSizeAreRefused) {
  TOrvelPDF engine;
  plat::Bitmap part;
  int32_t w = -1, h = -1;
  ASSERT_EQ(engine.OpenString(Pages(), u""), 1);
  struct TCase {
    int32_t Left, Top, Width, Height;
  } cases[] = {{612, 0, 10, 10}, {0, 792, 10, 10}, {-20, 0, 20, 10}, {0, 0, 0, 10}, {0, 0, 10, -1},
               {0, 0, 40000, 10}};  // the last: a part wider than any bitmap (at 64 times 72 dpi)
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Left) + "," + std::to_string(c.Top) + " " + std::to_string(c.Width));
    EXPECT_EQ(engine.RenderPagePart(72 * 64, 1, c.Left * 64, c.Top * 64, c.Width, c.Height, part, w, h), 0);
    EXPECT_FALSE(engine.RenderReport.empty());
  }
}

}  // namespace
