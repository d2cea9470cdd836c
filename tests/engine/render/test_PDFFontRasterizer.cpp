#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/fonts/PDFFontRasterizer.h"
#include "engine/render/PDFGenericShape.h"
#include "support/RecordingCanvas.h"

namespace {

using Calls = std::vector<std::string>;

// A glyph drawer in the way the font programs use the interface: it records the outline of a key
// once, in glyph space, keeps it in a cache and replays it for every later use. Its only glyph is
// "GID:1", a unit square of 1000 units with its lower-left corner at the origin.
class SquareRasterizer : public TPDFFontRasterizer {
 public:
  int Recordings = 0;

  bool DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string& GlyphKey) override {
    auto [It, Added] = cache_.try_emplace(GlyphKey);
    if (Added) {
      ++Recordings;
      if (GlyphKey.starts_with(GlyphKeyGIDPrefix) &&
          GlyphKeyDecimal(std::string_view(GlyphKey).substr(GlyphKeyGIDPrefix.size())) == 1) {
        TPDFGenericShape& S = It->second;
        S.MoveTo(0, 0);
        S.LineTo(1000, 0);
        S.LineTo(1000, 1000);
        S.LineTo(0, 1000);
        S.ClosePath();
      }
    }
    PlayShape(Canvas, It->second, GlyphMatrix(Matrix, X, Y));
    return It->second.Count() > 0;
  }
  double GlyphScale() override { return 1.0; }

 private:
  std::map<std::string, TPDFGenericShape> cache_;
};

TEST(PDFFontRasterizer, GlyphIsMovedInGlyphSpaceThenMappedThroughTheMatrix) {
  SquareRasterizer Font;
  TPDFFontRasterizer& Drawer = Font;
  orvtest::RecordingCanvas Canvas;

  // Size 10 on a page 100 units from the left: one em is 10 units; the pen is 500 glyph units
  // along, so the glyph starts 5 units to the right.
  EXPECT_TRUE(Drawer.DrawGlyph(&Canvas, {0.01, 0, 0, 0.01, 100, 200}, 500, 0, GIDGlyphKey(1)));
  // Turned a quarter: the offset turns with the glyph (offset applied before the matrix).
  EXPECT_TRUE(Drawer.DrawGlyph(&Canvas, {0, 0.01, -0.01, 0, 100, 200}, 500, 0, "GID:1"));
  EXPECT_EQ(Canvas.Calls(), (Calls{"MoveTo 105 200", "LineTo 115 200", "LineTo 115 210", "LineTo 105 210", "ClosePath",
                                   "MoveTo 100 205", "LineTo 100 215", "LineTo 90 215", "LineTo 90 205",
                                   "ClosePath"}));
  EXPECT_EQ(Font.Recordings, 1);  // the second use replays the cached outline

  Canvas.Clear();
  EXPECT_FALSE(Drawer.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, "GID:2"));
  EXPECT_FALSE(Drawer.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, "A"));
  EXPECT_TRUE(Drawer.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, "GID:1"));
  EXPECT_TRUE(Canvas.Calls().empty());
  EXPECT_EQ(Drawer.GlyphScale(), 1.0);
  EXPECT_EQ(Drawer.RenderMode, 0);
}

TEST(PDFFontRasterizer, KeysAreBuiltInTheirFixedForms) {
  EXPECT_EQ(GIDGlyphKey(0), "GID:0");
  EXPECT_EQ(GIDGlyphKey(65535), "GID:65535");
  EXPECT_EQ(CIDGlyphKey(4294967295u), "CID:4294967295");
  EXPECT_EQ(UnicodeGlyphKey(0x41), "U+0041");
  EXPECT_EQ(UnicodeGlyphKey(0x3B1), "U+03B1");
  EXPECT_EQ(UnicodeGlyphKey(0x2206), "U+2206");
  EXPECT_EQ(UnicodeGlyphKey(0xFFFF), "U+FFFF");
  EXPECT_EQ(UnicodeGlyphKey(0x1F600), "U+1F600");
  EXPECT_EQ(PostGlyphKey("uni20AC"), "PS:uni20AC");
  EXPECT_EQ(PostGlyphKey(""), "PS:");
}

TEST(PDFFontRasterizer, KeyNumbersReadOnlyCleanDigits) {
  struct Case {
    const char* Text;
    uint32_t Decimal, Hex;
  };
  const Case Cases[] = {
      {"0", 0, 0},
      {"12", 12, 0x12},
      {"00012", 12, 0x12},
      {"03B1", 0, 0x3B1},
      {"03b1", 0, 0x3B1},
      {"4294967295", 4294967295u, 0},    // hex value above 32 bits
      {"4294967296", 0, 0},              // above 32 bits either way
      {"FFFFFFFF", 0, 0xFFFFFFFFu},
      {"100000000", 100000000, 0},
      {"", 0, 0},
      {"-5", 0, 0},
      {"+5", 0, 0},
      {" 5", 0, 0},
      {"5 ", 0, 0},
      {"12a", 0, 0x12A},
      {"0x41", 0, 0},
      {"G1", 0, 0},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(GlyphKeyDecimal(C.Text), C.Decimal) << '"' << C.Text << '"';
    EXPECT_EQ(GlyphKeyHex(C.Text), C.Hex) << '"' << C.Text << '"';
  }
  EXPECT_EQ(GlyphKeyDecimal(std::string_view("1\0" "2", 3)), 0u);  // an embedded zero byte is no digit
  for (uint32_t V : {0u, 7u, 65535u, 4294967295u}) {
    EXPECT_EQ(GlyphKeyDecimal(std::string_view(GIDGlyphKey(V)).substr(GlyphKeyGIDPrefix.size())), V);
    EXPECT_EQ(GlyphKeyHex(std::string_view(UnicodeGlyphKey(V)).substr(GlyphKeyUnicodePrefix.size())), V);
  }
}

}  // namespace
