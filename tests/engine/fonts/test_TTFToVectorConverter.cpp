// Installed-font outlines: the native outline walk on hand-built buffers (quadratic records to
// cubic parts, fixed-point values, damaged buffers) and on installed fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "engine/fonts/TTFToVectorConverter.h"
#include "support/PinnedFonts.h"

namespace {

struct Buf {
  std::vector<uint8_t> b;
  void u16(uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
  void u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
  void fixed(double v) {
    const int32_t f = static_cast<int32_t>(std::lround(v * 65536));
    u32(static_cast<uint32_t>(f));
  }
  void pt(double x, double y) { fixed(x); fixed(y); }
  size_t polygon = 0;
  void Start(double x, double y) { polygon = b.size(); u32(0); u32(24); pt(x, y); }
  void End() { const uint32_t cb = static_cast<uint32_t>(b.size() - polygon); for (int k = 0; k < 4; ++k) b[polygon + k] = (cb >> (8 * k)) & 0xFF; }
  void Record(uint16_t type, std::initializer_list<std::pair<double, double>> pts) {
    u16(type);
    u16(static_cast<uint32_t>(pts.size()));
    for (auto [x, y] : pts) pt(x, y);
  }
};

TEST(TTFToVectorConverter, QuadraticRecordsBecomeCubicParts) {
  Buf b;
  b.Start(0, 0);
  b.Record(2, {{0, 10}, {10, 10}, {10, 0}});
  b.Record(1, {{5, -5}, {0, 0}});
  b.Record(2, {{1, 1}});  // fewer than two points: nothing
  b.Record(3, {{1, 1}, {2, 2}, {3, 3}});  // cubic records add nothing
  b.End();
  b.Start(-0.5, 100);
  b.Record(1, {{1, 100}});
  b.End();
  b.u32(0);  // trailing bytes shorter than a header are not a polygon
  TTTFToVectorConverter c;
  c.ConvertNativeOutline(b.b.data(), static_cast<uint32_t>(b.b.size()));
  const auto& cv = c.Curves();
  ASSERT_EQ(cv.StartPoints.size(), 2u);
  EXPECT_EQ(cv.StartPoints[1], (TFontPoint{-0.5, 100}));
  ASSERT_EQ(cv.Parts[0].size(), 4u);
  const auto& s1 = std::get<TFontSpline>(cv.Parts[0][0]);
  const auto& s2 = std::get<TFontSpline>(cv.Parts[0][1]);
  EXPECT_DOUBLE_EQ(s1.FirstControl.X, 0);
  EXPECT_DOUBLE_EQ(s1.FirstControl.Y, 20.0 / 3);
  EXPECT_DOUBLE_EQ(s1.SecondControl.X, 5.0 / 3);
  EXPECT_DOUBLE_EQ(s1.SecondControl.Y, 10);
  EXPECT_EQ(s1.EndPoint, (TFontPoint{5, 10}));
  EXPECT_DOUBLE_EQ(s2.FirstControl.X, 25.0 / 3);
  EXPECT_DOUBLE_EQ(s2.FirstControl.Y, 10);
  EXPECT_DOUBLE_EQ(s2.SecondControl.X, 10);
  EXPECT_DOUBLE_EQ(s2.SecondControl.Y, 20.0 / 3);
  EXPECT_EQ(s2.EndPoint, (TFontPoint{10, 0}));
  EXPECT_EQ(std::get<TFontLine>(cv.Parts[0][2]).EndPoint, (TFontPoint{5, -5}));
  EXPECT_EQ(std::get<TFontLine>(cv.Parts[0][3]).EndPoint, (TFontPoint{0, 0}));
  ASSERT_EQ(cv.Parts[1].size(), 1u);
  // A FIXED of integer part -1 and fraction 0x8000 is -0.5.
  Buf f;
  f.Start(0, 0);
  f.u16(1);
  f.u16(1);
  f.u16(0x8000);
  f.u16(0xFFFF);
  f.u16(0);
  f.u16(3);
  f.End();
  TTTFToVectorConverter g;
  g.ConvertNativeOutline(f.b.data(), static_cast<uint32_t>(f.b.size()));
  ASSERT_EQ(g.Curves().StartPoints.size(), 1u);
  ASSERT_EQ(g.Curves().Parts[0].size(), 1u);
  EXPECT_EQ(std::get<TFontLine>(g.Curves().Parts[0][0]).EndPoint, (TFontPoint{-0.5, 3}));
}

TEST(TTFToVectorConverter, DamagedBuffersAreBounded) {
  Buf good;
  good.Start(0, 0);
  good.Record(1, {{1, 1}, {2, 2}});
  good.End();
  good.u32(0);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    size_t contours, parts;
  };
  const std::vector<Case> cases = {
      {"intact", [](auto&) {}, 1, 2},
      {"not a polygon", [](auto& b) { b[4] = 25; }, 0, 0},
      {"cb below a header", [](auto& b) { b[0] = 8; }, 0, 0},
      {"cb past the end", [](auto& b) { b[0] = 200; }, 0, 0},
      {"record count past the polygon", [](auto& b) { b[18] = 9; }, 1, 0},
      {"zero cb", [](auto& b) { b[0] = 0; }, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good.b;
    c.spoil(b);
    TTTFToVectorConverter conv;
    conv.ConvertNativeOutline(b.data(), static_cast<uint32_t>(b.size()));
    ASSERT_EQ(conv.Curves().StartPoints.size(), c.contours) << c.what;
    if (c.contours) EXPECT_EQ(conv.Curves().Parts[0].size(), c.parts) << c.what;
  }
  // Every cut of the buffer stays inside it.
  for (size_t len = 0; len <= good.b.size(); ++len) {
    TTTFToVectorConverter conv;
    std::vector<uint8_t> cut(good.b.begin(), good.b.begin() + static_cast<long>(len));
    conv.ConvertNativeOutline(cut.data(), static_cast<uint32_t>(cut.size()));
  }
}

TEST(TTFToVectorConverter, InstalledCharacters) {
  if (!std::filesystem::exists("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"))
    GTEST_SKIP() << "pinned fonts are not installed";
  TTTFToVectorConverter c;
  EXPECT_EQ(c.Font().Name, "Arial");
  EXPECT_EQ(c.FontSize(), 28);
  // "I" of a sans-serif font: one contour of straight parts, inside its 37-pixel em.
  c.ConvertGlyph('I');
  ASSERT_EQ(c.Curves().StartPoints.size(), 1u);
  for (const TFontPart& p : c.Curves().Parts[0]) EXPECT_TRUE(std::holds_alternative<TFontLine>(p));
  EXPECT_EQ(c.CharacterAdvance(), 10);  // 278/1000 of 37 pixels
  // A second character adds its contours to the first's.
  c.ConvertGlyph('O');
  ASSERT_EQ(c.Curves().StartPoints.size(), 3u);
  for (const TFontPart& p : c.Curves().Parts[1]) EXPECT_TRUE(std::holds_alternative<TFontSpline>(p));
  // A space: no contour, an advance.
  TTTFToVectorConverter s;
  s.SetFont(plat::FontRequest{"Times New Roman", false, false, 1}, 750);
  s.ConvertGlyph(' ');
  EXPECT_TRUE(s.Curves().StartPoints.empty());
  EXPECT_EQ(s.CharacterAdvance(), 250);
  // A Japanese character of the installed Gothic font at 750 points (1000 pixels per em).
  TTTFToVectorConverter j;
  j.SetFont(plat::FontRequest{"MS UI Gothic", false, false, 128}, 750);
  j.ConvertGlyph(0x3042);
  EXPECT_GE(j.Curves().StartPoints.size(), 2u);
  EXPECT_EQ(j.CharacterAdvance(), 1000);
}

}  // namespace
