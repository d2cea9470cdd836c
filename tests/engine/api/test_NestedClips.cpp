// Nested clips cost no memory per level: a saved graphics state shares its clip with the state it
// came from until it changes it, and a rectangle clipped by a rectangle stays one rectangle, so
// the states saved under thousands of nested rectangle clips hold one rectangle each, and every
// restore sets one rectangle again. (Each saved state held a copy of every clip path above it:
// the square of the depth, 1.4 GB for 4,096 levels.) Heap bytes are counted by replacing operator
// new (support/HeapMeasure.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/api/OrvelPDF.h"
#include "platform/Stream.h"
#include "support/HeapMeasure.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

namespace {

// A page of Depth nested "q x y w h re W n" clips (insets of half a point, 200 apart), a red fill
// of the whole page inside them all, then Depth "Q" and a blue square at the lower left corner.
std::string NestedClipsPage(int Depth) {
  std::string content;
  for (int i = 0; i < Depth; ++i) {
    const double inset = (i % 200) * 0.5;
    content += "q " + std::to_string(50 + inset) + " " + std::to_string(50 + inset) + " " + std::to_string(500 - 2 * inset) +
               " " + std::to_string(700 - 2 * inset) + " re W n\n";
  }
  content += "1 0 0 rg 0 0 612 792 re f\n";
  for (int i = 0; i < Depth; ++i) content += "Q\n";
  content += "0 0 1 rg 0 0 20 20 re f\n";
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  b.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  return b.WithTable("/Root 1 0 R");
}

// The colour (0xRRGGBB) of pixel (X, Y) from the top left of a 24-bit BMP file.
uint32_t BmpPixel(const std::string& Bmp, int32_t X, int32_t Y) {
  const auto u32 = [&](size_t At) {
    return uint32_t(uint8_t(Bmp[At])) | uint32_t(uint8_t(Bmp[At + 1])) << 8 | uint32_t(uint8_t(Bmp[At + 2])) << 16 |
           uint32_t(uint8_t(Bmp[At + 3])) << 24;
  };
  const uint32_t offset = u32(10), width = u32(18), height = u32(22);
  const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  const size_t at = offset + size_t(height - 1 - uint32_t(Y)) * stride + size_t(X) * 3;
  return uint32_t(uint8_t(Bmp[at + 2])) << 16 | uint32_t(uint8_t(Bmp[at + 1])) << 8 | uint8_t(Bmp[at]);
}

// The page drawn at 72 dpi as a BMP, and the most heap bytes held while it was opened and drawn.
int64_t DrawPeak(const std::string& Pdf, std::string& Bmp) {
  return orvtest::PeakBytes([&] {
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenString(Pdf, u""), 1);
    plat::TMemoryStream out;
    ASSERT_EQ(engine.RenderPageAsImageStream(72, 1, 0, out), 1);
    Bmp.assign(out.Bytes().begin(), out.Bytes().end());
  });
}

TEST(NestedClips, SavedStatesShareTheirClipAndRectanglesStayOne) {
  std::string one, deep;
  const int64_t base = DrawPeak(NestedClipsPage(1), one);
  const int64_t peak = DrawPeak(NestedClipsPage(1500), deep);
  std::printf("one clip: peak %.1f MB; 1,500 nested clips: peak %.1f MB\n", base / 1048576.0, peak / 1048576.0);
  EXPECT_LT(peak, base + (int64_t(4) << 20));
  // The fill lies within the innermost rectangle of all (insets up to 99.5 points), the square
  // after the restores is not clipped.
  ASSERT_GT(deep.size(), 54u);
  EXPECT_EQ(BmpPixel(deep, 306, 396), 0xFF0000u);
  EXPECT_EQ(BmpPixel(deep, 152, 396), 0xFF0000u);
  EXPECT_EQ(BmpPixel(deep, 147, 396), 0xFFFFFFu);
  EXPECT_EQ(BmpPixel(deep, 306, 138), 0xFFFFFFu);
  EXPECT_EQ(BmpPixel(deep, 60, 396), 0xFFFFFFu);
  EXPECT_EQ(BmpPixel(deep, 5, 787), 0x0000FFu);
  EXPECT_EQ(BmpPixel(one, 60, 396), 0xFF0000u);
}

}  // namespace
