// The metafile record writers: each draws one test page (filled rectangle, dashed line, gradient,
// picture, clip); the EMF and WMF pages are read back by outside converters (emf2svg-conv,
// wmf2svg), rasterised by rsvg-convert and probed for their colours; the EMF+ page is checked by
// emf2svg-conv's record walk and replayed onto a cairo device. Sizes and counts of every file are
// checked by walking the records; hostile sizes stay within the byte limits.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "platform/Bitmap.h"
#include "platform/CairoDevice.h"
#include "platform/EmfDevice.h"
#include "platform/EmfPlusDevice.h"
#include "platform/Metafile.h"
#include "platform/MetafileGeometry.h"
#include "platform/PngCodec.h"
#include "platform/WmfDevice.h"
#include "support/MetafileParse.h"
#include "support/TestSupport.h"

using namespace plat;

namespace {

constexpr int32_t PageW = 200, PageH = 100;

Path Rect(double X, double Y, double W, double H) {
  Path p;
  p.Rectangle(X, Y, W, H);
  return p;
}

// The test page. The clip lets only the left half of the cyan band through.
void DrawTestPage(Device& D) {
  D.Fill(Rect(0, 0, PageW, PageH), FillRule::Winding, Paint::SolidColor(0xFFFFFFFF));
  D.Fill(Rect(10, 10, 50, 40), FillRule::Winding, Paint::SolidColor(0xFFFF0000));
  Path line;
  line.MoveTo(10, 70);
  line.LineTo(190, 70);
  StrokeStyle pen;
  pen.Width = 4;
  pen.Argb = 0xFF0000FF;
  pen.Dashes = {3, 2};  // 12 pixels on, 8 off
  D.Stroke(line, pen);
  Paint g;
  g.Type = Paint::Linear;
  g.P0 = {100, 0};
  g.P1 = {190, 0};
  g.Stops = {{0, 0xFF000000}, {1, 0xFF00FF00}};
  D.Fill(Rect(100, 10, 90, 40), FillRule::Winding, g);
  Image blue(4, 4);
  for (size_t i = 0; i < blue.Pixels.size(); i += 4) {
    blue.Pixels[i] = 255;
    blue.Pixels[i + 3] = 255;
  }
  D.DrawImage(blue, {70, 10}, {90, 10}, {70, 30}, Interpolation::Nearest);
  D.Save();
  D.ClipIntersect(Rect(0, 80, 100, 20), FillRule::Winding);
  D.Fill(Rect(0, 75, 200, 25), FillRule::Winding, Paint::SolidColor(0xFF00FFFF));
  D.Restore();
}

struct Rgb {
  int R, G, B;
};

class Raster {
 public:
  explicit Raster(Bitmap B) : b_(std::move(B)) {}
  Rgb At(int X, int Y) const {
    const uint32_t c = b_.GetPixel(X, Y);
    return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
  }
  const Bitmap& Pixels() const { return b_; }

 private:
  Bitmap b_;
};

bool Near(Rgb A, Rgb B, int Tol) {
  return std::abs(A.R - B.R) <= Tol && std::abs(A.G - B.G) <= Tol && std::abs(A.B - B.B) <= Tol;
}

std::string Show(Rgb C) { return std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B); }

// Rasterises an SVG at the page size with rsvg-convert (over white).
Raster RasteriseSvg(const orvtest::TempDir& Dir, const std::string& Svg) {
  const auto svg = Dir / "page.svg", png = Dir / "page.png";
  orvtest::WriteFileBytes(svg, Svg);
  const auto r = orvtest::RunTool({"rsvg-convert", "-w", std::to_string(PageW), "-h", std::to_string(PageH), "-b",
                                   "white", svg.string(), "-o", png.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  TMemoryStream s(orvtest::ReadFileBytes(png));
  PngPicture pic = DecodePng(s, 1 << 24);
  Bitmap b = pic.Pixels;
  b.SetPixelFormat(pf24bit);
  return Raster(std::move(b));
}

// The probes every reader must see (the clip is not among them: neither converter applies clips).
void ExpectPageColours(const Raster& R, const std::string& Who, int Tol) {
  struct Probe {
    int X, Y;
    Rgb Want;
    const char* What;
  };
  const Probe probes[] = {
      {5, 5, {255, 255, 255}, "background"},  {35, 30, {255, 0, 0}, "filled rectangle"},
      {16, 70, {0, 0, 255}, "first dash"},    {26, 70, {255, 255, 255}, "first gap"},
      {56, 70, {0, 0, 255}, "third dash"},    {80, 20, {0, 0, 255}, "picture"},
      {101, 30, {0, 0, 0}, "gradient start"}, {189, 30, {0, 255, 0}, "gradient end"},
      {50, 92, {0, 255, 255}, "clipped band inside the clip"},
  };
  for (const Probe& p : probes) {
    const Rgb got = R.At(p.X, p.Y);
    EXPECT_TRUE(Near(got, p.Want, Tol)) << Who << ": " << p.What << " at " << p.X << "," << p.Y << " is " << Show(got)
                                        << ", wanted " << Show(p.Want);
  }
  // The gradient climbs from black to green along its axis.
  const int g1 = R.At(110, 30).G, g2 = R.At(145, 30).G, g3 = R.At(180, 30).G;
  EXPECT_LT(g1, g2) << Who;
  EXPECT_LT(g2, g3) << Who;
}

}  // namespace

// ---- geometry ---------------------------------------------------------------------------------

TEST(MetafileGeometry, DashesFollowThePatternFromItsOffset) {
  meta::Polyline l;
  l.Points = {{0, 0}, {10, 0}, {10, 10}};
  struct Case {
    std::vector<double> Lengths;
    double Offset;
    std::vector<std::pair<double, double>> Want;  // dash start and end, as distance along the line
  };
  const Case cases[] = {
      {{4, 2}, 0, {{0, 4}, {6, 10}, {12, 16}, {18, 20}}},
      {{4, 2}, 5, {{1, 5}, {7, 11}, {13, 17}, {19, 20}}},  // starts in a gap
      {{4, 2}, -1, {{1, 5}, {7, 11}, {13, 17}, {19, 20}}},  // the same place as 5
      {{4, 2}, 2, {{0, 2}, {4, 8}, {10, 14}, {16, 20}}},
      {{0, 5}, 0, {{5, 5}, {10, 10}, {15, 15}, {20, 20}}},  // dots (the first at 0 is skipped as it lies on the offset)
  };
  for (const Case& c : cases) {
    const auto dashes = meta::DashPolylines({l}, c.Lengths, c.Offset);
    ASSERT_EQ(dashes.size(), c.Want.size()) << "offset " << c.Offset;
    for (size_t i = 0; i < dashes.size(); ++i) {
      auto along = [](PointD p) { return p.Y > 0 ? 10 + p.Y : p.X; };
      EXPECT_NEAR(along(dashes[i].Points.front()), c.Want[i].first, 1e-9);
      EXPECT_NEAR(along(dashes[i].Points.back()), c.Want[i].second, 1e-9);
    }
  }
  // A dash across the corner keeps the corner point.
  const auto across = meta::DashPolylines({l}, {12, 100}, 0);
  ASSERT_EQ(across.size(), 1u);
  EXPECT_EQ(across[0].Points.size(), 3u);
}

TEST(MetafileGeometry, FlattenedCurvesStayNearTheCurve) {
  Path p;
  p.MoveTo(0, 0);
  p.CurveTo(0, 100, 100, 100, 100, 0);
  p.Close();
  const auto lines = meta::FlattenPath(p, 0.25);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].Closed);
  EXPECT_GT(lines[0].Points.size(), 10u);
  // The curve's top is at (50, 75); the flattened points reach it within the tolerance.
  double top = 0;
  for (PointD q : lines[0].Points) top = std::max(top, q.Y);
  EXPECT_NEAR(top, 75, 0.25);
  // A lone move draws nothing.
  Path m;
  m.MoveTo(5, 5);
  EXPECT_TRUE(meta::FlattenPath(m, 0.25).empty());
}

TEST(MetafileGeometry, GradientBandsCoverTheAreaWithTheRightColours) {
  Paint g;
  g.Type = Paint::Linear;
  g.P0 = {10, 0};
  g.P1 = {20, 0};
  g.Stops = {{0, 0xFF000000}, {1, 0xFFFFFFFF}};
  const auto bands = meta::GradientBands(g, {0, 0, 30, 5}, 100);
  // Padding bands before and after the axis keep the end colours.
  ASSERT_GE(bands.size(), 3u);
  EXPECT_EQ(bands.front().Argb, 0xFF000000u);
  EXPECT_EQ(bands.back().Argb, 0xFFFFFFFFu);
  EXPECT_NEAR(bands.front().Corners[0].X, 0, 1e-9);
  EXPECT_NEAR(bands.back().Corners[1].X, 30, 1e-9);
  // A gradient of no length paints its last colour.
  g.P1 = g.P0;
  const auto flat = meta::GradientBands(g, {0, 0, 30, 5}, 100);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].Argb, 0xFFFFFFFFu);
  // The midpoint colour.
  g.P1 = {20, 0};
  EXPECT_EQ(meta::GradientColorAt(g, 0.5), 0xFF808080u);
}

TEST(MetafileGeometry, ConvexClipKeepsTheInsidePart) {
  const std::vector<PointD> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<PointD> window = {{5, -5}, {20, -5}, {20, 20}, {5, 20}};
  auto part = meta::ClipToConvex(square, window);
  ASSERT_EQ(part.size(), 4u);
  for (PointD p : part) EXPECT_GE(p.X, 5 - 1e-9);
  // The window's orientation does not matter.
  std::vector<PointD> reversed(window.rbegin(), window.rend());
  EXPECT_EQ(meta::ClipToConvex(square, reversed).size(), 4u);
  EXPECT_TRUE(meta::ClipToConvex(square, {{20, 20}, {30, 20}, {30, 30}}).empty());
}

TEST(MetafileGeometry, PicturesAreTurnedAndMirroredExactly) {
  // A 2 x 1 picture: left pixel red, right pixel green.
  Image src(2, 1);
  src.Pixels = {0, 0, 255, 255, 0, 255, 0, 255};
  auto red = [](const Image& I, int X, int Y) { return I.Pixel(X, Y)[2] == 255; };
  struct Case {
    PointD P0, P1, P2;
    RectD Dest;
    int32_t W, H;
    int RedX, RedY;
  };
  const Case cases[] = {
      {{0, 0}, {20, 0}, {0, 10}, {0, 0, 20, 10}, 2, 1, 0, 0},    // upright
      {{20, 0}, {0, 0}, {20, 10}, {0, 0, 20, 10}, 2, 1, 1, 0},   // mirrored left to right
      {{0, 0}, {0, 20}, {-10, 0}, {-10, 0, 10, 20}, 1, 2, 0, 0},  // a quarter turn: the top row runs down
      {{0, 20}, {0, 0}, {10, 20}, {0, 0, 10, 20}, 1, 2, 0, 1},
  };
  for (const Case& c : cases) {
    const meta::PlacedImage p = meta::PlaceImage(src, c.P0, c.P1, c.P2, 1);
    ASSERT_TRUE(p.Valid);
    EXPECT_EQ(p.Pixels.Width, c.W);
    EXPECT_EQ(p.Pixels.Height, c.H);
    EXPECT_NEAR(p.Dest.X, c.Dest.X, 1e-9);
    EXPECT_NEAR(p.Dest.Y, c.Dest.Y, 1e-9);
    EXPECT_NEAR(p.Dest.Width, c.Dest.Width, 1e-9);
    EXPECT_NEAR(p.Dest.Height, c.Dest.Height, 1e-9);
    EXPECT_TRUE(red(p.Pixels, c.RedX, c.RedY));
    EXPECT_FALSE(p.HasAlpha);
  }
  // Slanted: resampled onto the bounding box, transparent outside the parallelogram.
  const meta::PlacedImage s = meta::PlaceImage(src, {0, 0}, {20, 20}, {-10, 10}, 1);
  ASSERT_TRUE(s.Valid);
  EXPECT_TRUE(s.HasAlpha);
  EXPECT_NEAR(s.Dest.X, -10, 1e-9);
  EXPECT_NEAR(s.Dest.Width, 30, 1e-9);
  // No area, or a number that is not one: nothing.
  EXPECT_FALSE(meta::PlaceImage(src, {0, 0}, {10, 0}, {20, 0}, 1).Valid);
  EXPECT_FALSE(meta::PlaceImage(src, {NAN, 0}, {10, 0}, {0, 10}, 1).Valid);
  // Opacity scales the alpha.
  EXPECT_EQ(meta::PlaceImage(src, {0, 0}, {2, 0}, {0, 1}, 0.5).Pixels.Pixel(0, 0)[3], 128);
}

// ---- enhanced metafiles -------------------------------------------------------------------------

TEST(EmfDevice, RecordsAgreeWithTheHeader) {
  EmfDevice d(PageW, PageH, 96);
  DrawTestPage(d);
  const std::string bytes = d.Finish();
  const orvtest::ParsedEmf emf = orvtest::ParseEmf(bytes);
  ASSERT_EQ(emf.Error, "");
  EXPECT_FALSE(d.Overflowed());
  // Handles: the brush and the pen slots, and the reserved slot 0.
  EXPECT_EQ(orvtest::Le16(bytes, 56), 3);
  // Frame: the page at 96 pixels per inch, in hundredths of a millimetre.
  EXPECT_NEAR(int32_t(orvtest::Le32(bytes, 32)), 5292, 2);
  // The clipped fill is preceded by its clip: a clip path selected with RGN_AND, after the saved
  // level was restored.
  bool clipped = false;
  for (size_t i = 0; i + 1 < emf.Records.size(); ++i)
    if (emf.Records[i].Type == 67) {
      EXPECT_EQ(orvtest::Le32(emf.Records[i].Data, 0), 1u);
      clipped = true;
    }
  EXPECT_TRUE(clipped);
  // Drawing after the end is ignored.
  d.Fill(Rect(0, 0, 10, 10), FillRule::Winding, Paint::SolidColor(0xFF000000));
  EXPECT_EQ(d.Finish(), bytes);
}

TEST(EmfDevice, ConverterReadsThePageWithTheRightColours) {
  ORV_REQUIRE_TOOL("emf2svg-conv");
  ORV_REQUIRE_TOOL("rsvg-convert");
  orvtest::TempDir dir;
  EmfDevice d(PageW, PageH, 96);
  DrawTestPage(d);
  orvtest::WriteFileBytes(dir / "page.emf", d.Finish());
  const auto r = orvtest::RunTool({"emf2svg-conv", "-i", (dir / "page.emf").string(), "-o", (dir / "out.svg").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Its record walk finds nothing damaged.
  const auto v = orvtest::RunTool({"emf2svg-conv", "-v", "-i", (dir / "page.emf").string(), "-o", "/dev/null"});
  EXPECT_EQ(v.out.find("corruption"), std::string::npos);
  ExpectPageColours(RasteriseSvg(dir, orvtest::ReadFileBytes(dir / "out.svg")), "emf2svg", 8);
}

TEST(EmfDevice, SizeLimitKeepsTheFileWhole) {
  // A small limit: the first records fit, the rest are refused; the file still ends properly.
  EmfDevice d(PageW, PageH, 96, 4096);
  for (int i = 0; i < 200; ++i) d.Fill(Rect(i, i, 10, 10), FillRule::EvenOdd, Paint::SolidColor(0xFF102030));
  Image big(200, 200);
  for (size_t i = 3; i < big.Pixels.size(); i += 4) big.Pixels[i] = 255;
  d.DrawImage(big, {0, 0}, {100, 0}, {0, 100}, Interpolation::Nearest);
  const std::string bytes = d.Finish();
  EXPECT_TRUE(d.Overflowed());
  EXPECT_LE(bytes.size(), 4096u);
  EXPECT_EQ(orvtest::ParseEmf(bytes).Error, "");
  // Hostile page sizes are clamped, and nothing is allocated per pixel.
  EmfDevice huge(INT32_MAX, -5, 0);
  EXPECT_EQ(huge.Width(), EmfWriter::MaxSide);
  EXPECT_EQ(huge.Height(), 1);
  huge.Fill(Rect(1e12, -1e12, 1e13, 5), FillRule::Winding, Paint::SolidColor(0xFF000000));
  EXPECT_EQ(orvtest::ParseEmf(huge.Finish()).Error, "");
}

// ---- EMF+ ---------------------------------------------------------------------------------------

TEST(EmfPlusDevice, RecordsAgreeAndEndBeforeTheMetafile) {
  EmfPlusDevice d(PageW, PageH, 96);
  DrawTestPage(d);
  const orvtest::ParsedEmf emf = orvtest::ParseEmf(d.Finish());
  ASSERT_EQ(emf.Error, "");
  ASSERT_GE(emf.Plus.size(), 3u);
  // The EMF+ header comes first (in the first record after the metafile header), EndOfFile last,
  // in the record just before the metafile's end.
  EXPECT_EQ(emf.Plus.front().Type, emfplus::Header);
  EXPECT_EQ(emf.Plus.front().EmfIndex, 1u);
  EXPECT_EQ(orvtest::Le32(emf.Plus.front().Data, 0), emfplus::Version);
  EXPECT_EQ(emf.Plus.back().Type, emfplus::EndOfFile);
  EXPECT_EQ(emf.Plus.back().EmfIndex, emf.Records.size() - 2);
  // Nothing but comments between the header and the end: an EMF+ only recording.
  for (size_t i = 1; i + 1 < emf.Records.size(); ++i) EXPECT_EQ(emf.Records[i].Type, 70u);
  // Every kind of record the page needs is there.
  std::map<uint16_t, int> kinds;
  for (const auto& r : emf.Plus) ++kinds[r.Type];
  for (uint16_t t : {emfplus::FillPath, emfplus::DrawPath, emfplus::SetClipPath, emfplus::ResetClip,
                     emfplus::DrawImagePoints, emfplus::Object})
    EXPECT_GT(kinds[t], 0) << std::hex << t;
}

TEST(EmfPlusDevice, ReplayedRecordsShowThePage) {
  EmfPlusDevice d(PageW, PageH, 96);
  DrawTestPage(d);
  const orvtest::ParsedEmf emf = orvtest::ParseEmf(d.Finish());
  ASSERT_EQ(emf.Error, "");
  Bitmap target(PageW, PageH, pf24bit);
  {
    CairoDevice cairo(target);
    orvtest::EmfPlusReplay(cairo).Play(emf.Plus);
    cairo.Flush();
  }
  const Raster r(target);
  ExpectPageColours(r, "replay", 8);
  // Here the clip is applied: the band's right half stays white.
  EXPECT_TRUE(Near(r.At(150, 92), {255, 255, 255}, 8)) << Show(r.At(150, 92));
  EXPECT_TRUE(Near(r.At(50, 77), {255, 255, 255}, 8)) << Show(r.At(50, 77));
}

TEST(EmfPlusDevice, ConverterWalksTheRecordsWithoutComplaint) {
  ORV_REQUIRE_TOOL("emf2svg-conv");
  orvtest::TempDir dir;
  EmfPlusDevice d(PageW, PageH, 96);
  DrawTestPage(d);
  orvtest::WriteFileBytes(dir / "page.emf", d.Finish());
  const auto r = orvtest::RunTool({"emf2svg-conv", "-p", "-v", "-i", (dir / "page.emf").string(), "-o",
                                   (dir / "out.svg").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("corruption"), std::string::npos);
  EXPECT_NE(r.out.find("U_PMR_FillPath"), std::string::npos);
  EXPECT_NE(r.out.find("U_PMR_EndOfFile"), std::string::npos);
}

TEST(EmfPlusDevice, LargeObjectsAreContinuedOverRecords) {
  // A picture of noise: its PNG is far larger than one object record holds.
  Image noise(300, 300);
  uint32_t seed = 12345;
  for (auto& b : noise.Pixels) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 24);
  }
  for (size_t i = 3; i < noise.Pixels.size(); i += 4) noise.Pixels[i] = 255;
  EmfPlusDevice d(PageW, PageH, 96);
  d.DrawImage(noise, {0, 0}, {300, 0}, {0, 300}, Interpolation::Nearest);
  const orvtest::ParsedEmf emf = orvtest::ParseEmf(d.Finish());
  ASSERT_EQ(emf.Error, "");
  size_t continued = 0, total = 0;
  for (const auto& r : emf.Plus)
    if (r.Type == emfplus::Object && ((r.Flags >> 8) & 0x7F) == emfplus::ObjectImage) {
      EXPECT_LE(r.Data.size(), 65020u);
      if (r.Flags & 0x8000) {
        ++continued;
        total = orvtest::Le32(r.Data, 0);
      }
    }
  EXPECT_GE(continued, 2u);
  EXPECT_GT(total, 300u * 300u * 3u);
  // The pieces put together give the picture back.
  Bitmap target(300, 300, pf24bit);
  {
    CairoDevice cairo(target);
    orvtest::EmfPlusReplay(cairo).Play(emf.Plus);
    cairo.Flush();
  }
  const uint8_t* p = noise.Pixel(123, 45);
  EXPECT_EQ(target.GetPixel(123, 45), uint32_t(p[2]) | (uint32_t(p[1]) << 8) | (uint32_t(p[0]) << 16));
}

// ---- placeable metafiles ------------------------------------------------------------------------

TEST(WmfDevice, HeaderAndRecordsAgree) {
  WmfDevice d(PageW, PageH, 96);
  DrawTestPage(d);
  const orvtest::ParsedWmf wmf = orvtest::ParseWmf(d.Finish());
  ASSERT_EQ(wmf.Error, "");
  // Sixteen logical units per pixel fit a 200 x 100 page.
  EXPECT_EQ(d.UnitsPerPixel(), 16);
  EXPECT_EQ(wmf.Inch, 96 * 16);
  EXPECT_EQ(wmf.Box[2], PageW * 16);
  EXPECT_EQ(wmf.Box[3], PageH * 16);
  // The clipped band is preceded by its clip rectangle (bottom, right, top, left).
  bool clipped = false;
  for (const auto& r : wmf.Records)
    if (r.Function == wmf::IntersectClipRect) {
      EXPECT_EQ(int16_t(orvtest::Le16(r.Params, 0)), 100 * 16);
      EXPECT_EQ(int16_t(orvtest::Le16(r.Params, 2)), 100 * 16);
      EXPECT_EQ(int16_t(orvtest::Le16(r.Params, 4)), 80 * 16);
      EXPECT_EQ(int16_t(orvtest::Le16(r.Params, 6)), 0);
      clipped = true;
    }
  EXPECT_TRUE(clipped);
}

TEST(WmfDevice, LargePagesFitTheSixteenBitCoordinates) {
  // 40000 pixels do not fit even at one unit per pixel: the page is scaled down.
  WmfDevice d(40000, 100, 600);
  EXPECT_LT(d.UnitsPerPixel(), 1);
  d.Fill(Rect(0, 0, 40000, 100), FillRule::Winding, Paint::SolidColor(0xFF000000));
  const orvtest::ParsedWmf wmf = orvtest::ParseWmf(d.Finish());
  ASSERT_EQ(wmf.Error, "");
  EXPECT_EQ(wmf.Box[2], 32767);
  EXPECT_EQ(wmf.Inch, std::nearbyint(600 * d.UnitsPerPixel()));
  // A size limit keeps the file whole.
  WmfDevice small(PageW, PageH, 96, 4096);
  for (int i = 0; i < 200; ++i) small.Fill(Rect(i, 0, 5, 5), FillRule::Winding, Paint::SolidColor(0xFF000000));
  EXPECT_TRUE(small.Overflowed());
  const std::string bytes = small.Finish();
  EXPECT_LE(bytes.size(), 4096u);
  EXPECT_EQ(orvtest::ParseWmf(bytes).Error, "");
}

TEST(WmfDevice, ConverterReadsThePageWithTheRightColours) {
  ORV_REQUIRE_TOOL("wmf2svg");
  ORV_REQUIRE_TOOL("rsvg-convert");
  orvtest::TempDir dir;
  WmfDevice d(PageW, PageH, 96);
  DrawTestPage(d);
  orvtest::WriteFileBytes(dir / "page.wmf", d.Finish());
  const auto r = orvtest::RunTool({"wmf2svg", "--inline", "-o", (dir / "out.svg").string(), (dir / "page.wmf").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string svg = orvtest::ReadFileBytes(dir / "out.svg");
  // The converter's SVG names the xlink prefix without declaring it, and places pictures twice
  // (by their attributes and again by a transform): declare the prefix, drop the transform.
  svg = std::regex_replace(svg, std::regex("<svg "), "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" ");
  svg = std::regex_replace(svg, std::regex("(<image[^>]*?)\\s*transform=\"[^\"]*\""), "$1");
  // It names colours by the nearest colour name, so the gradient comes out in steps.
  ExpectPageColours(RasteriseSvg(dir, svg), "wmf2svg", 8);
}

// ---- the metafile picture -----------------------------------------------------------------------

TEST(Metafile, CanvasMakesTheKindAskedForAndLoadsBack) {
  for (bool enhanced : {true, false}) {
    Metafile m;
    m.SetEnhanced(enhanced);
    m.SetSize(120, 80);
    Device* canvas = m.BeginCanvas();
    ASSERT_NE(canvas, nullptr);
    canvas->Fill(Rect(10, 10, 20, 20), FillRule::Winding, Paint::SolidColor(0xFF00FF00));
    EXPECT_TRUE(m.EndCanvas());
    EXPECT_FALSE(m.Empty());
    if (enhanced) EXPECT_EQ(orvtest::ParseEmf(m.Bytes()).Error, "");
    else EXPECT_EQ(orvtest::ParseWmf(m.Bytes()).Error, "");
    TMemoryStream s;
    m.SaveToStream(s);
    s.SetPosition(0);
    Metafile back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.Enhanced(), enhanced);
    EXPECT_EQ(back.Width(), 120);
    EXPECT_EQ(back.Height(), 80);
    EXPECT_EQ(back.Bytes(), m.Bytes());
  }
  Metafile none;
  EXPECT_FALSE(none.EndCanvas());
  TMemoryStream junk(std::string(100, 'x'));
  EXPECT_THROW(none.LoadFromStream(junk), EStreamError);
}
