#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/CairoDevice.h"
#include "platform/CairoLibrary.h"
#include "support/TestSupport.h"

using namespace plat;

namespace {

constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Red = 0x0000FF;  // packed 0x00BBGGRR

Bitmap Blank(int w, int h, TPixelFormat f = pf24bit) {
  Bitmap b(w, h, f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, White);
  return b;
}

// Rows of the bitmap as text: '#' for Color, '.' for white, '?' for anything else.
std::string Picture(const Bitmap& b, uint32_t Color) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const uint32_t c = b.GetPixel(x, y);
      s += c == Color ? '#' : c == White ? '.' : '?';
    }
    s += '\n';
  }
  return s;
}

Path Rect(double x, double y, double w, double h) {
  Path p;
  p.Rectangle(x, y, w, h);
  return p;
}

int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

}  // namespace

TEST(CairoDevice, HardEdgesPaintPixelsWhoseCentreIsInside) {
  struct Case {
    const char* name;
    Path path;
    FillRule rule;
    const char* expect;
  } cases[] = {
      {"integer rectangle", Rect(1, 1, 3, 2), FillRule::Winding, "......\n.###..\n.###..\n......\n"},
      // Edges at .4 and .6: centres at .5 decide.
      {"fractional rectangle", Rect(0.6, 0.4, 2.8, 1.2), FillRule::Winding, ".##...\n.##...\n......\n......\n"},
      {"outside the device", Rect(-10, -10, 5, 5), FillRule::Winding, "......\n......\n......\n......\n"},
  };
  for (auto& c : cases) {
    Bitmap b = Blank(6, 4);
    {
      CairoDevice d(b);
      d.SetAntialias(false);
      d.Fill(c.path, c.rule, Paint::SolidColor(0xFFFF0000));
    }
    EXPECT_EQ(Picture(b, Red), c.expect) << c.name;
  }
}

TEST(CairoDevice, FillRulesDifferOnNestedSameDirectionSquares) {
  Path p;
  p.Rectangle(0, 0, 5, 5);
  p.Rectangle(1, 1, 3, 3);  // same direction: winding 2 inside
  for (auto [rule, centre] : {std::pair{FillRule::Winding, Red}, std::pair{FillRule::EvenOdd, White}}) {
    Bitmap b = Blank(5, 5);
    {
      CairoDevice d(b);
      d.SetAntialias(false);
      d.Fill(p, rule, Paint::SolidColor(0xFFFF0000));
    }
    EXPECT_EQ(b.GetPixel(2, 2), centre);
    EXPECT_EQ(b.GetPixel(0, 0), Red);
  }
}

TEST(CairoDevice, AntialiasedEdgeCoverage) {
  // Black over white with the left edge at x = 1.25 and the right at x = 3.5: pixel 1 is 3/4
  // covered, pixel 2 fully, pixel 3 half.
  Bitmap b = Blank(5, 1);
  {
    CairoDevice d(b);
    d.SetAntialias(true);
    d.Fill(Rect(1.25, 0, 2.25, 1), FillRule::Winding, Paint::SolidColor(0xFF000000));
  }
  const int expect[5] = {255, 64, 0, 128, 255};
  for (int x = 0; x < 5; ++x) EXPECT_NEAR(Channel(b.GetPixel(x, 0), 0), expect[x], 3) << x;
}

TEST(CairoDevice, AlphaAndBlendModes) {
  struct Case {
    BlendMode mode;
    uint32_t below, above, expect;  // packed colours
  } cases[] = {
      {BlendMode::Normal, 0x00FFFF, 0xFF0000, 0xFF0000},
      {BlendMode::Multiply, 0x00FFFF /*yellow*/, 0xFFFF00 /*cyan*/, 0x00FF00 /*green*/},
      {BlendMode::Screen, 0x0000FF, 0xFF0000, 0xFF00FF},
      {BlendMode::Darken, 0x808080, 0x4000FF, 0x400080},
      {BlendMode::Difference, 0xFFFFFF, 0x0000FF, 0xFFFF00},
  };
  auto argb = [](uint32_t packed) { return 0xFF000000 | ((packed & 0xFF) << 16) | (packed & 0xFF00) | (packed >> 16); };
  for (auto& c : cases) {
    Bitmap b = Blank(2, 2);
    {
      CairoDevice d(b);
      d.Fill(Rect(0, 0, 2, 2), FillRule::Winding, Paint::SolidColor(argb(c.below)));
      d.SetBlendMode(c.mode);
      d.Fill(Rect(0, 0, 2, 2), FillRule::Winding, Paint::SolidColor(argb(c.above)));
    }
    const uint32_t got = b.GetPixel(1, 1);
    for (int s : {0, 8, 16}) EXPECT_NEAR(Channel(got, s), Channel(c.expect, s), 1) << int(c.mode) << " shift " << s;
  }
  // Half-transparent black over white gives mid grey.
  Bitmap b = Blank(1, 1);
  {
    CairoDevice d(b);
    d.Fill(Rect(0, 0, 1, 1), FillRule::Winding, Paint::SolidColor(0x80000000));
  }
  EXPECT_NEAR(Channel(b.GetPixel(0, 0), 0), 127, 1);
}

TEST(CairoDevice, LinearGradientsPadRepeatAndDegenerateAxis) {
  Paint g;
  g.Type = Paint::Linear;
  g.P0 = {0, 0};
  g.P1 = {4, 0};
  g.Stops = {{0, 0xFF000000}, {1, 0xFFFFFFFF}};
  auto row = [&](const Paint& p) {
    Bitmap b = Blank(8, 1);
    {
      CairoDevice d(b);
      d.Fill(Rect(0, 0, 8, 1), FillRule::Winding, p);
    }
    std::vector<int> v;
    for (int x = 0; x < 8; ++x) v.push_back(Channel(b.GetPixel(x, 0), 0));
    return v;
  };
  std::vector<int> pad = row(g);
  // Pixel centres 0.5, 1.5, 2.5, 3.5 along a 4-pixel axis: 1/8, 3/8, 5/8, 7/8 of the way.
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(pad[x], (2 * x + 1) * 255 / 8, 3) << x;
  for (int x = 4; x < 8; ++x) EXPECT_EQ(pad[x], 255) << x;
  g.Extend = GradientExtend::Repeat;
  std::vector<int> rep = row(g);
  for (int x = 4; x < 8; ++x) EXPECT_NEAR(rep[x], rep[x - 4], 2) << x;
  // No axis: the last colour.
  g.P1 = g.P0;
  for (int v : row(g)) EXPECT_EQ(v, 255);
}

TEST(CairoDevice, ClipSaveRestoreAndBounds) {
  Bitmap b = Blank(6, 4);
  {
    CairoDevice d(b);
    d.SetAntialias(false);
    d.Save();
    d.ClipIntersect(Rect(1, 1, 2, 2), FillRule::Winding);
    RectD r = d.ClipBounds();
    EXPECT_EQ(r.X, 1);
    EXPECT_EQ(r.Width, 2);
    d.Fill(Rect(0, 0, 6, 4), FillRule::Winding, Paint::SolidColor(0xFFFF0000));
    d.Restore();
    d.Restore();  // below the base: nothing
    EXPECT_EQ(d.ClipBounds().Width, 6);
    d.Fill(Rect(5, 3, 1, 1), FillRule::Winding, Paint::SolidColor(0xFFFF0000));
    EXPECT_EQ(d.Recoveries(), 0);
  }
  EXPECT_EQ(Picture(b, Red), "......\n.##...\n.##...\n.....#\n");
}

TEST(CairoDevice, StrokeWidthsCapsAndDashes) {
  // A horizontal line through row centres y = 1.5, width 1, hard edges: row 1 from x = 1 to 5.
  Bitmap b = Blank(8, 3);
  {
    CairoDevice d(b);
    d.SetAntialias(false);
    Path p;
    p.MoveTo(1, 1.5);
    p.LineTo(6, 1.5);
    StrokeStyle pen;
    pen.Argb = 0xFFFF0000;
    pen.Width = 1;
    d.Stroke(p, pen);
  }
  EXPECT_EQ(Picture(b, Red), "........\n.#####..\n........\n");
  // Dashes in multiples of the width: width 1, dash 2 gap 1 -> on, on, off, on, on, off...
  Bitmap c = Blank(8, 1);
  {
    CairoDevice d(c);
    d.SetAntialias(false);
    Path p;
    p.MoveTo(0, 0.5);
    p.LineTo(8, 0.5);
    StrokeStyle pen;
    pen.Argb = 0xFFFF0000;
    pen.Dashes = {2, 1};
    d.Stroke(p, pen);
  }
  EXPECT_EQ(Picture(c, Red), "##.##.##\n");
  // Square caps reach half the width beyond the ends; round caps of width 3 too.
  Bitmap e = Blank(8, 3);
  {
    CairoDevice d(e);
    d.SetAntialias(false);
    Path p;
    p.MoveTo(2, 1.5);
    p.LineTo(6, 1.5);
    StrokeStyle pen;
    pen.Argb = 0xFFFF0000;
    pen.Width = 2;
    pen.Cap = plat::LineCap::Square;
    d.Stroke(p, pen);
  }
  EXPECT_EQ(Picture(e, Red), ".######.\n.######.\n........\n");
}

TEST(CairoDevice, ImagesOntoParallelograms) {
  Image img(2, 2);
  const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // ARGB
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = img.Pixel(i % 2, i / 2);
    p[0] = uint8_t(colours[i]);
    p[1] = uint8_t(colours[i] >> 8);
    p[2] = uint8_t(colours[i] >> 16);
    p[3] = 0xFF;
  }
  struct Case {
    const char* name;
    PointD p0, p1, p2;
    const char* expect;  // R G B W as letters, '.' white background
  } cases[] = {
      {"scaled", {1, 1}, {5, 1}, {1, 5}, "......\n.RRGG.\n.RRGG.\n.BBWW.\n.BBWW.\n......\n"},
      {"mirrored", {5, 1}, {1, 1}, {5, 5}, "......\n.GGRR.\n.GGRR.\n.WWBB.\n.WWBB.\n......\n"},
      {"upside down", {1, 5}, {5, 5}, {1, 1}, "......\n.BBWW.\n.BBWW.\n.RRGG.\n.RRGG.\n......\n"},
  };
  for (auto& c : cases) {
    Bitmap b(6, 6, pf24bit);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) b.SetPixel(x, y, 0x808080);
    {
      CairoDevice d(b);
      d.SetAntialias(false);
      d.DrawImage(img, c.p0, c.p1, c.p2, Interpolation::Nearest);
    }
    std::string got;
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 6; ++x) {
        switch (b.GetPixel(x, y)) {
          case 0x0000FF: got += 'R'; break;
          case 0x00FF00: got += 'G'; break;
          case 0xFF0000: got += 'B'; break;
          case 0xFFFFFF: got += 'W'; break;
          case 0x808080: got += '.'; break;
          default: got += '?';
        }
      }
      got += '\n';
    }
    EXPECT_EQ(got, c.expect) << c.name;
  }
}

// A picture wider than cairo's largest surface (40,000 x 2 pixels, left half red, right half blue)
// is reduced to fit, not dropped: it still covers its parallelogram with its two halves.
TEST(CairoDevice, PicturesBeyondTheSurfaceLimitAreReducedNotDropped) {
  Image wide(40000, 2);
  for (int32_t y = 0; y < wide.Height; ++y)
    for (int32_t x = 0; x < wide.Width; ++x) {
      uint8_t* p = wide.Pixel(x, y);
      const bool left = x < wide.Width / 2;
      p[0] = left ? 0 : 255;  // B
      p[1] = 0;
      p[2] = left ? 255 : 0;  // R
      p[3] = 255;
    }
  Bitmap b = Blank(8, 4);
  {
    CairoDevice d(b);
    d.SetAntialias(false);
    d.DrawImage(wide, {0, 0}, {8, 0}, {0, 4}, Interpolation::Nearest);
  }
  for (int y = 0; y < 4; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(b.GetPixel(1, y), Red);
    EXPECT_EQ(b.GetPixel(6, y), 0xFF0000u);  // blue
  }
}

// A picture handed over premultiplied (as the engine writes it for this device) paints what the
// same picture with its colours as they are paints: half-transparent red, opaque green and a
// transparent pixel over grey; also through the reduction of pictures beyond the surface limit.
TEST(CairoDevice, PremultipliedPicturesPaintAsStraightOnes) {
  for (const int32_t width : {4, 40000}) {
    SCOPED_TRACE(width);
    Image straight(width, 1), premultiplied(width, 1);
    premultiplied.Premultiplied = true;
    for (int32_t x = 0; x < width; ++x) {
      const int part = x * 4 / width;  // 0 red at half, 1 green, 2 clear, 3 blue at a fifth
      const uint8_t bgra[4][4] = {{0, 0, 255, 128}, {0, 255, 0, 255}, {0, 0, 0, 0}, {255, 0, 0, 51}};
      std::copy_n(bgra[part], 4, straight.Pixel(x, 0));
      uint8_t* p = premultiplied.Pixel(x, 0);
      for (int k = 0; k < 3; ++k) p[k] = uint8_t((bgra[part][k] * bgra[part][3] + 127) / 255);
      p[3] = bgra[part][3];
    }
    Bitmap a(8, 2, pf24bit), b(8, 2, pf24bit);
    for (Bitmap* t : {&a, &b}) {
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) t->SetPixel(x, y, 0x808080);
      CairoDevice d(*t);
      d.SetAntialias(false);
      d.DrawImage(t == &a ? straight : premultiplied, {0, 0}, {8, 0}, {0, 2}, Interpolation::Nearest);
    }
    for (int x = 0; x < 8; ++x) {
      SCOPED_TRACE(x);
      for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(a.GetPixel(x, 1), shift), Channel(b.GetPixel(x, 1), shift), 2);
    }
    EXPECT_EQ(b.GetPixel(2, 1), 0x00FF00u);
    EXPECT_EQ(b.GetPixel(4, 1), 0x808080u);
    EXPECT_NEAR(Channel(b.GetPixel(0, 1), 0), 191, 3);  // red over grey at half
  }
}

namespace {

// A white opaque picture Size x Size with black pixels where Black says.
template <typename F>
Image Drawing(int32_t Size, F Black) {
  Image img(Size, Size);
  for (int32_t y = 0; y < Size; ++y)
    for (int32_t x = 0; x < Size; ++x) {
      uint8_t* p = img.Pixel(x, y);
      p[0] = p[1] = p[2] = Black(x, y) ? 0 : 255;
      p[3] = 255;
    }
  return img;
}

}  // namespace

// A line one picture pixel wide, in every kind of placement and by every factor, stays visible
// as a lighter line: each device pixel is the average of the picture pixels it covers.
TEST(CairoDevice, ReducedPicturesAverageThePixelsTheyCover) {
  const Image column = Drawing(48, [](int32_t X, int32_t) { return X == 20; });
  struct Case {
    const char* name;
    double factor;  // device pixels per picture pixel
    int turn;       // 0 straight, 1 mirrored, 2 upside down, 3 quarter turn
  } cases[] = {
      {"half", 0.5, 0}, {"third", 1.0 / 3, 0}, {"eighth", 0.125, 0},
      {"third, mirrored", 1.0 / 3, 1}, {"third, upside down", 1.0 / 3, 2}, {"third, turned", 1.0 / 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double side = 48 * c.factor;
    Bitmap b = Blank(24, 24);
    {
      CairoDevice d(b);
      d.SetAntialias(false);
      const double o = 2, e = 2 + side;
      switch (c.turn) {
        case 0: d.DrawImage(column, {o, o}, {e, o}, {o, e}, Interpolation::Nearest); break;
        case 1: d.DrawImage(column, {e, o}, {o, o}, {e, e}, Interpolation::Nearest); break;
        case 2: d.DrawImage(column, {o, e}, {e, e}, {o, o}, Interpolation::Nearest); break;
        default: d.DrawImage(column, {e, o}, {e, e}, {o, o}, Interpolation::Nearest); break;
      }
    }
    // The line's share of the device pixel that holds it, along the axis it crosses.
    const double darkest = 255 * (1 - c.factor);
    int found = 256;
    const int32_t across = int32_t(2 + side / 2);  // a row (a column when turned) through the picture
    for (int32_t i = 0; i < 24; ++i) {
      const uint32_t px = c.turn == 3 ? b.GetPixel(across, i) : b.GetPixel(i, across);
      found = std::min(found, Channel(px, 8));
    }
    EXPECT_NEAR(found, darkest, 3);
  }
}

// The edges of a picture whose sides lie along the device axes move out to whole pixels: a pixel
// the picture reaches into by more than a trace is painted whole (an edge halfway across a pixel
// no longer leaves it out), one it only touches within rounding is not, and a picture thinner
// than a pixel paints one whole row of its average colour.
TEST(CairoDevice, PictureEdgesCoverTheWholePixelsTheyReach) {
  Image red(2, 2);
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = red.Pixel(i % 2, i / 2);
    p[0] = p[1] = 0;
    p[2] = p[3] = 255;
  }
  struct Case {
    const char* name;
    double x0, x1, y0, y1;
    const char* expect;
  } cases[] = {
      {"half pixels", 1.5, 4.5, 1.5, 3.5, "......\n.####.\n.####.\n.####.\n......\n"},
      {"within rounding of the grid", 0.998, 5.002, 1.998, 3.002, "......\n......\n.####.\n......\n......\n"},
      {"thinner than a pixel", 1.2, 4.6, 2.3, 2.6, "......\n......\n.####.\n......\n......\n"},
  };
  for (const auto& c : cases) {
    Bitmap b = Blank(6, 5);
    {
      CairoDevice d(b);
      d.SetAntialias(false);
      d.DrawImage(red, {c.x0, c.y0}, {c.x1, c.y0}, {c.x0, c.y1}, Interpolation::Nearest);
    }
    EXPECT_EQ(Picture(b, Red), c.expect) << c.name;
  }
}

// A picture of a black and a white pixel enlarged over a row of device pixels: with hard edges
// each device pixel takes the picture pixel under its centre (a centre on their boundary takes
// the first); smoothly, the pixels between the two centres blend them. The opacity scales both.
TEST(CairoDevice, EnlargedPicturesKeepHardEdgesOrBlend) {
  Image pair(2, 1);
  const uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
  std::copy_n(black, 4, pair.Pixel(0, 0));
  std::copy_n(white, 4, pair.Pixel(1, 0));
  struct Case {
    const char* name;
    double width;
    Interpolation quality;
    double opacity;
    std::vector<int> expect;  // green of each device pixel from x = 0
  } cases[] = {
      {"hard", 8, Interpolation::Nearest, 1, {0, 0, 0, 0, 255, 255, 255, 255}},
      {"hard, a centre on the boundary", 7, Interpolation::Nearest, 1, {0, 0, 0, 0, 255, 255, 255, 255}},
      {"smooth", 8, Interpolation::Smooth, 1, {0, 0, 32, 96, 159, 223, 255, 255}},
      {"hard, half opaque over white", 8, Interpolation::Nearest, 0.5, {128, 128, 128, 128, 255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap b = Blank(8, 1);
    {
      CairoDevice d(b);
      d.SetAntialias(false);
      d.DrawImage(pair, {0, 0}, {c.width, 0}, {0, 1}, c.quality, c.opacity);
    }
    std::vector<int> got;
    for (int32_t x = 0; x < 8; ++x) got.push_back(Channel(b.GetPixel(x, 0), 8));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expect[i], 2) << "pixel " << i;
  }
}

// Only the part of a picture within the clip is worked out, and it is the same as the whole
// picture drawn there; a turned picture (not along the axes) reduced by four keeps its line.
TEST(CairoDevice, ClippedAndTurnedReductions) {
  const Image grid = Drawing(64, [](int32_t X, int32_t Y) { return (X * 7 + Y * 3) % 11 == 0; });
  Bitmap whole = Blank(40, 40), part = Blank(40, 40);
  {
    CairoDevice d(whole);
    d.DrawImage(grid, {3.3, 4.6}, {35.1, 4.6}, {3.3, 30.2}, Interpolation::Nearest);
  }
  {
    CairoDevice d(part);
    d.ClipIntersect(Rect(10, 12, 9, 7), FillRule::Winding);
    d.DrawImage(grid, {3.3, 4.6}, {35.1, 4.6}, {3.3, 30.2}, Interpolation::Nearest);
  }
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x < 19 && y >= 12 && y < 19;
      for (int shift : {0, 8, 16})
        ASSERT_NEAR(Channel(part.GetPixel(x, y), shift), Channel(inside ? whole.GetPixel(x, y) : White, shift), 1)
            << x << "," << y;
    }

  const Image line = Drawing(64, [](int32_t X, int32_t) { return X == 30; });
  Bitmap turned = Blank(40, 40);
  {
    CairoDevice d(turned);
    // 64 pixels onto 16 along each side, turned by about 30 degrees.
    d.DrawImage(line, {12, 4}, {25.86, 12}, {4, 17.86}, Interpolation::Nearest);
  }
  int darkest = 255;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) darkest = std::min(darkest, Channel(turned.GetPixel(x, y), 8));
  EXPECT_LT(darkest, 235);  // the line shows (a quarter of black, spread over up to two pixels)
  EXPECT_GT(darkest, 100);  // as a lighter line, not a whole black pixel
}

// Values that put cairo into its sticky error state are kept away: after each, drawing goes on.
TEST(CairoDevice, GuardsKeepCairoOutOfItsErrorState) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Image img(1, 1);
  img.Pixels = {0, 0, 255, 255};
  struct Case {
    const char* name;
    void (*run)(CairoDevice&, const Image&, double, double);
  } cases[] = {
      {"NaN path", [](CairoDevice& d, const Image&, double n, double) {
         Path p;
         p.MoveTo(0, 0);
         p.LineTo(n, 3);
         p.LineTo(3, 3);
         d.Fill(p, FillRule::Winding, Paint::SolidColor(0xFF00FF00));
       }},
      {"infinite stroke width", [](CairoDevice& d, const Image&, double, double i) {
         StrokeStyle pen;
         pen.Width = i;
         d.Stroke(Rect(0, 0, 2, 2), pen);
       }},
      {"negative dash", [](CairoDevice& d, const Image&, double, double) {
         StrokeStyle pen;
         pen.Dashes = {2, -1};
         d.Stroke(Rect(0, 0, 2, 2), pen);
       }},
      {"zero dashes", [](CairoDevice& d, const Image&, double, double) {
         StrokeStyle pen;
         pen.Dashes = {0, 0};
         pen.DashOffset = 1e300;
         d.Stroke(Rect(0, 0, 2, 2), pen);
       }},
      {"singular image", [](CairoDevice& d, const Image& im, double, double) {
         d.DrawImage(im, {0, 0}, {4, 4}, {8, 8}, Interpolation::Smooth);
       }},
      {"nearly singular image", [](CairoDevice& d, const Image& im, double, double) {
         d.DrawImage(im, {-6.25, -3.5}, {0, 0}, {-5.237819084717523e-10, 0}, Interpolation::Smooth);
       }},
      {"NaN image corner", [](CairoDevice& d, const Image& im, double n, double) {
         d.DrawImage(im, {0, 0}, {4, 0}, {0, n}, Interpolation::Smooth);
       }},
      {"restores below base", [](CairoDevice& d, const Image&, double, double) {
         d.Save();
         for (int i = 0; i < 5; ++i) d.Restore();
       }},
      {"huge coordinates", [](CairoDevice& d, const Image&, double, double) {
         d.Fill(Rect(-1e15, -1e15, 2e15, 2e15), FillRule::Winding, Paint::SolidColor(0xFF00FF00));
       }},
      {"NaN gradient", [](CairoDevice& d, const Image&, double n, double) {
         Paint g;
         g.Type = Paint::Linear;
         g.P1 = {n, 0};
         g.Stops = {{0, 0xFF000000}, {n, 0xFFFFFFFF}};
         d.Fill(Rect(0, 0, 2, 2), FillRule::Winding, g);
       }},
      {"NaN clip", [](CairoDevice& d, const Image&, double n, double) {
         d.ClipIntersect(Rect(n, 0, 1, 1), FillRule::Winding);
       }},
  };
  for (auto& c : cases) {
    Bitmap b = Blank(4, 4);
    {
      CairoDevice d(b);
      c.run(d, img, nan, inf);
      d.Fill(Rect(3, 3, 1, 1), FillRule::Winding, Paint::SolidColor(0xFFFF0000));
      EXPECT_EQ(d.Recoveries(), 0) << c.name;
    }
    EXPECT_EQ(b.GetPixel(3, 3), Red) << c.name;
  }
}

TEST(CairoDevice, TargetsOfEveryFormatAndOversizedOnes) {
  for (TPixelFormat f : {pf1bit, pf8bit, pf24bit, pf32bit}) {
    Bitmap b = Blank(4, 2, f);
    {
      CairoDevice d(b);
      ASSERT_TRUE(d.Valid());
      d.SetAntialias(false);
      d.Fill(Rect(0, 0, 2, 2), FillRule::Winding, Paint::SolidColor(0xFF000000));
    }
    EXPECT_EQ(b.GetPixel(0, 1), 0u) << int(f);
    EXPECT_EQ(b.GetPixel(3, 1), White) << int(f);
  }
  Bitmap wide(CairoDevice::MaxSide + 1, 1, pf1bit);
  CairoDevice d(wide);
  EXPECT_FALSE(d.Valid());
  d.Fill(Rect(0, 0, 1, 1), FillRule::Winding, Paint::SolidColor(0xFF000000));  // nothing, no crash
}

// ---- coverage masks ---------------------------------------------------------------------------

namespace {

// A glyph-like shape with curves, a hole and a spike, its origin at (X, Y).
Path GlyphShape(double X, double Y) {
  Path p;
  const double k = 0.5523;  // circle by four cubics
  auto ring = [&](double R, bool Reverse) {
    const double s = Reverse ? -1 : 1;
    p.MoveTo(X + R, Y);
    p.CurveTo(X + R, Y + s * k * R, X + k * R, Y + s * R, X, Y + s * R);
    p.CurveTo(X - k * R, Y + s * R, X - R, Y + s * k * R, X - R, Y);
    p.CurveTo(X - R, Y - s * k * R, X - k * R, Y - s * R, X, Y - s * R);
    p.CurveTo(X + k * R, Y - s * R, X + R, Y - s * k * R, X + R, Y);
    p.Close();
  };
  ring(6.3, false);
  ring(3.1, true);
  p.MoveTo(X + 5, Y - 1);
  p.LineTo(X + 13.7, Y + 0.4);
  p.LineTo(X + 5.2, Y + 1.3);
  p.Close();
  return p;
}

// The largest channel difference, rows SkipRow and columns SkipColumn left out (-1: none).
int MaxDifference(const Bitmap& A, const Bitmap& B, int SkipRow = -1, int SkipColumn = -1) {
  int worst = 0;
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < A.Width(); ++x)
      for (int shift : {0, 8, 16})
        if (y != SkipRow && x != SkipColumn)
        worst = std::max(worst, std::abs(Channel(A.GetPixel(x, y), shift) - Channel(B.GetPixel(x, y), shift)));
  return worst;
}

// The PSNR in dB of the channels of two bitmaps (99 when they are the same).
double Psnr(const Bitmap& A, const Bitmap& B) {
  double sum = 0;
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < A.Width(); ++x)
      for (int shift : {0, 8, 16}) {
        const double d = Channel(A.GetPixel(x, y), shift) - Channel(B.GetPixel(x, y), shift);
        sum += d * d;
      }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * 3 * A.Width() * A.Height() / sum);
}

}  // namespace

// A mask made at the origin's fraction of a pixel and painted at its whole pixel gives what
// filling the shape there gives, through the state the fill would meet. (Where a clip edge
// crosses a pixel the glyph's edge also crosses, a fill takes the coverage of the two shapes'
// intersection and a mask the product of their coverages: those pixels may differ.) Masks
// without anti-aliasing are cairo's own, the same to the step; anti-aliased ones come from our
// own scan converter, the area of each pixel covered, where cairo samples rows of it: edge
// pixels differ by a few steps, at most 52 of 255 (curves are flattened by each at its own
// points), the picture as a whole little.
TEST(CairoDevice, CoverageMasksPaintWhatTheFillPaints) {
  struct Case {
    const char* name;
    bool antialias;
    uint32_t argb;
    bool clip, softMask, knockout, partlyOutside, fractionalClip = false;
  } cases[] = {
      {"anti-aliased", true, 0xFF000000, false, false, false, false},
      {"hard edges", false, 0xFF204080, false, false, false, false},
      {"half transparent colour", true, 0x80FF0000, false, false, false, false},
      {"clipped", true, 0xFF000000, true, false, false, false},
      {"clipped between pixels", true, 0xFF000000, true, false, false, false, true},
      {"soft mask", true, 0xFF0000FF, false, true, false, false},
      {"knockout layer", true, 0xC000FF00, false, false, true, false},
      {"beyond the corner", true, 0xFF000000, false, false, false, true},
  };
  for (const Case& c : cases) {
    for (double fx : {0.0, 0.3125, 0.75}) {
      const int X = c.partlyOutside ? 2 : 17, Y = c.partlyOutside ? 3 : 15;
      const double fy = 1 - fx / 2;
      auto setUp = [&](CairoDevice& D) {
        D.SetAntialias(c.antialias);
        D.Fill(Rect(0, 0, 40, 40), FillRule::Winding, Paint::SolidColor(0xFFC0E0A0));
        if (c.clip) D.ClipIntersect(c.fractionalClip ? Rect(14, 9, 30, 10.25) : Rect(14, 9, 30, 10), FillRule::Winding);
        if (c.softMask) {
          auto mask = std::make_shared<AlphaMask>();
          mask->Width = mask->Height = 40;
          mask->Values.resize(1600);
          for (int i = 0; i < 1600; ++i) mask->Values[size_t(i)] = uint8_t(i * 7);
          D.SetSoftMask(mask);
        }
        if (c.knockout) D.BeginLayer(LayerKind{true, true, false});
      };
      Bitmap filled = Blank(40, 40, pf32bit), masked = Blank(40, 40, pf32bit);
      {
        CairoDevice d(filled);
        setUp(d);
        d.Fill(GlyphShape(X + fx, Y + fy), FillRule::Winding, Paint::SolidColor(c.argb));
        d.Fill(GlyphShape(X + fx + 3, Y + fy), FillRule::Winding, Paint::SolidColor(c.argb));
        if (c.knockout) d.EndLayer(1, BlendMode::Normal);
      }
      {
        CairoDevice d(masked);
        setUp(d);
        ASSERT_TRUE(d.PaintsCoverage());
        CoverageMask mask;
        ASSERT_TRUE(d.RasterizeCoverage(GlyphShape(fx, fy), FillRule::Winding, mask)) << c.name;
        ASSERT_FALSE(mask.Empty());
        EXPECT_EQ(mask.Stride % 4, 0);
        // Anti-aliased masks are made without cairo.
        EXPECT_EQ(d.ConvertedCoverageMasks(), c.antialias ? 1 : 0) << c.name;
        EXPECT_EQ(d.CairoCoverageFills(), c.antialias ? 0 : 1) << c.name;
        EXPECT_TRUE(d.FillCoverage(mask, X, Y, Paint::SolidColor(c.argb)));
        EXPECT_TRUE(d.FillCoverage(mask, X + 3, Y, Paint::SolidColor(c.argb)));
        if (c.knockout) d.EndLayer(1, BlendMode::Normal);
      }
      if (!c.antialias) {
        EXPECT_LE(MaxDifference(filled, masked, c.fractionalClip ? 19 : -1), 1) << c.name << " at phase " << fx;
      } else {
        EXPECT_LE(MaxDifference(filled, masked, c.fractionalClip ? 19 : -1), 52) << c.name << " at phase " << fx;
        EXPECT_GE(Psnr(filled, masked), 40.0) << c.name << " at phase " << fx;
      }
      if (c.fractionalClip) EXPECT_LE(MaxDifference(filled, masked), 64) << c.name << " at phase " << fx;
    }
  }
}

// Masks painted straight into the pixels (no layer, no soft mask, the Normal blend mode, a clip
// of whole pixels) are byte for byte what cairo paints through the same mask and clip, on a
// bitmap and on a transparent picture, for opaque and translucent colours, and partly off the
// device or the clip; the rest still goes through cairo.
TEST(CairoDevice, CoverageMasksPaintedStraightAreCairosOwn) {
  const TCairoLibrary& cairo = *CairoLibrary();
  struct Case {
    const char* name;
    bool picture;  // a transparent picture (premultiplied colours) instead of a bitmap
    uint32_t argb;
    std::vector<std::array<double, 4>> clip;  // rectangles, one path; none: no clip
    int x, y;
    bool inked = true;
  } cases[] = {
      {"opaque, no clip", false, 0xFF102030, {}, 5, 7},
      {"translucent", false, 0x80C04020, {}, 5, 7},
      {"nearly transparent", false, 0x03FFFFFF, {}, 5, 7},
      {"clipped to a rectangle", false, 0xFF000000, {{{8, 9, 11, 6}}}, 5, 7},
      {"clipped to two rectangles", false, 0xB0206040, {{{0, 0, 12, 12}}, {{18, 14, 20, 30}}}, 5, 7},
      {"partly off the device", false, 0xFF00FF00, {}, -9, 33},
      {"wholly clipped away", false, 0xFF000000, {{{30, 30, 4, 4}}}, 0, 0, false},
      {"picture, translucent", true, 0x9040A0F0, {{{2, 2, 30, 30}}}, 4, 6},
  };
  // A mask of every coverage value, fully covered and empty runs included.
  CoverageMask mask;
  mask.Left = -2;
  mask.Top = 1;
  mask.Width = 23;
  mask.Height = 19;
  mask.Stride = 24;
  mask.Values.resize(size_t(mask.Stride) * size_t(mask.Height));
  for (size_t i = 0; i < mask.Values.size(); ++i) mask.Values[i] = i % 5 == 0 ? 255 : i % 7 == 0 ? 0 : uint8_t(i * 37);
  for (const Case& c : cases) {
    // The same background, random but premultiplied on the picture, under both paintings.
    const int w = 40, h = 40;
    std::vector<uint8_t> background(size_t(w) * h * 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < background.size(); i += 4) {
      for (int k = 0; k < 4; ++k) background[i + size_t(k)] = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
      if (c.picture)
        for (int k = 0; k < 3; ++k) background[i + size_t(k)] = std::min(background[i + size_t(k)], background[i + 3]);
    }
    std::vector<uint8_t> reference = background;
    {
      const cairo_format_t format = c.picture ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
      cairo_surface_t* s = cairo.cairo_image_surface_create_for_data(reference.data(), format, w, h, w * 4);
      cairo_t* cr = cairo.cairo_create(s);
      for (const auto& r : c.clip) cairo.cairo_rectangle(cr, r[0], r[1], r[2], r[3]);
      if (!c.clip.empty()) cairo.cairo_clip(cr);
      cairo.cairo_set_source_rgba(cr, ((c.argb >> 16) & 255) / 255.0, ((c.argb >> 8) & 255) / 255.0,
                                  (c.argb & 255) / 255.0, (c.argb >> 24) / 255.0);
      cairo_surface_t* m = cairo.cairo_image_surface_create_for_data(mask.Values.data(), CAIRO_FORMAT_A8, mask.Width,
                                                                     mask.Height, mask.Stride);
      cairo.cairo_mask_surface(cr, m, c.x + mask.Left, c.y + mask.Top);
      cairo.cairo_surface_flush(s);
      cairo.cairo_surface_destroy(m);
      cairo.cairo_destroy(cr);
      cairo.cairo_surface_destroy(s);
    }
    std::vector<uint8_t> painted;
    Bitmap bitmap(w, h, pf32bit);
    Image picture(w, h);
    picture.Premultiplied = true;
    {
      std::unique_ptr<CairoDevice> d;
      if (c.picture) {
        picture.Pixels = background;
        d = std::make_unique<CairoDevice>(picture);
      } else {
        for (int y = 0; y < h; ++y) std::memcpy(bitmap.ScanLine(y), background.data() + size_t(y) * w * 4, size_t(w) * 4);
        d = std::make_unique<CairoDevice>(bitmap);
      }
      if (!c.clip.empty()) {
        Path clip;
        for (const auto& r : c.clip) clip.Rectangle(r[0], r[1], r[2], r[3]);
        d->ClipIntersect(clip, FillRule::Winding);
      }
      ASSERT_TRUE(d->FillCoverage(mask, c.x, c.y, Paint::SolidColor(c.argb))) << c.name;
      EXPECT_EQ(d->DirectCoveragePaints(), 1) << c.name;
      EXPECT_EQ(d->CairoCoveragePaints(), 0) << c.name;
      d->Flush();
    }
    if (c.picture) {
      painted = picture.Pixels;
    } else {
      painted.resize(background.size());
      for (int y = 0; y < h; ++y) std::memcpy(painted.data() + size_t(y) * w * 4, bitmap.ScanLine(y), size_t(w) * 4);
    }
    int differ = 0;
    for (size_t i = 0; i < painted.size(); ++i)
      if ((c.picture || i % 4 != 3) && painted[i] != reference[i]) ++differ;
    EXPECT_EQ(differ, 0) << c.name;
    EXPECT_EQ(painted != background, c.inked) << c.name;
  }

  // What only cairo can paint: a clip edge inside a pixel, a soft mask, another blend mode, a
  // layer.
  struct Through {
    const char* name;
    std::function<void(CairoDevice&)> setUp;
  } through[] = {
      {"clip between pixels", [](CairoDevice& D) { D.ClipIntersect(Rect(3.5, 2, 20, 20), FillRule::Winding); }},
      {"soft mask",
       [](CairoDevice& D) {
         auto m = std::make_shared<AlphaMask>();
         m->Width = m->Height = 40;
         m->Values.assign(1600, 128);
         D.SetSoftMask(m);
       }},
      {"multiply", [](CairoDevice& D) { D.SetBlendMode(BlendMode::Multiply); }},
      {"layer", [](CairoDevice& D) { D.BeginLayer(LayerKind{}); }},
  };
  for (const Through& t : through) {
    Bitmap b = Blank(40, 40, pf32bit);
    CairoDevice d(b);
    t.setUp(d);
    EXPECT_TRUE(d.FillCoverage(mask, 5, 7, Paint::SolidColor(0xFF000000))) << t.name;
    EXPECT_EQ(d.DirectCoveragePaints(), 0) << t.name;
    EXPECT_EQ(d.CairoCoveragePaints(), 1) << t.name;
  }
  // The clip that a Restore brings back is the one the next mask meets.
  Bitmap b = Blank(40, 40, pf32bit);
  {
    CairoDevice d(b);
    d.Save();
    d.ClipIntersect(Rect(0, 0, 2, 2), FillRule::Winding);
    EXPECT_TRUE(d.FillCoverage(mask, 5, 7, Paint::SolidColor(0xFF000000)));
    d.Restore();
    EXPECT_TRUE(d.FillCoverage(mask, 5, 7, Paint::SolidColor(0xFF000000)));
    EXPECT_EQ(d.DirectCoveragePaints(), 2);
  }
  EXPECT_NE(b.GetPixel(10, 10), White);
}

// A clip of many parts (a grid of 900 dots) paints what cairo paints under the same clip given
// whole, for fills, strokes, masks and pictures, nested in a second clip, inside a layer and
// after a Restore; each object meets only the dots near it, and an object that no dot is near is
// not painted at all.
TEST(CairoDevice, ClipsOfManyPartsClipEachObjectByThePartsNearIt) {
  Path dots;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j) {
      const double cx = 3.3 + 6.1 * i, cy = 2.7 + 6.2 * j, r = 1.9;
      dots.MoveTo(cx + r, cy);
      dots.CurveTo(cx + r, cy + r * 0.55, cx + r * 0.55, cy + r, cx, cy + r);
      dots.CurveTo(cx - r * 0.55, cy + r, cx - r, cy + r * 0.55, cx - r, cy);
      dots.CurveTo(cx - r, cy - r * 0.55, cx - r * 0.55, cy - r, cx, cy - r);
      dots.CurveTo(cx + r * 0.55, cy - r, cx + r, cy - r * 0.55, cx + r, cy);
      dots.Close();
    }
  const int w = 190, h = 190;
  // 400 small squares over the dots, each on a handful of them, one far off every dot; a
  // stroke across, a glyph mask and a picture.
  auto paint = [&](CairoDevice& D) {
    for (int k = 0; k < 400; ++k)
      D.Fill(Rect(2 + (k % 20) * 9.3, 1.5 + (k / 20) * 9.1, 4.5, 3.7), FillRule::Winding,
             Paint::SolidColor(0xFF000000 | (uint32_t(k) * 2654435761u >> 8)));
    D.Fill(Rect(186.5, 186.5, 2, 2), FillRule::Winding, Paint::SolidColor(0xFF000000));
    StrokeStyle pen;
    pen.Width = 2.5;
    Path line;
    line.MoveTo(5, 180);
    line.LineTo(185, 20);
    D.Stroke(line, pen);
    CoverageMask mask;
    if (D.RasterizeCoverage(Rect(0.25, 0.5, 11, 9), FillRule::Winding, mask))
      D.FillCoverage(mask, 150, 160, Paint::SolidColor(0xC0FF0000));
    Image picture(4, 4);
    for (size_t i = 0; i < picture.Pixels.size(); ++i) picture.Pixels[i] = uint8_t(i * 37 | 3);
    for (size_t i = 3; i < picture.Pixels.size(); i += 4) picture.Pixels[i] = 255;
    D.DrawImage(picture, {100, 100}, {140, 100}, {100, 140}, Interpolation::Nearest);
  };
  struct Case {
    const char* name;
    bool nested, layer, restored;
  } cases[] = {{"alone", false, false, false},
               {"in a second clip", true, false, false},
               {"in a layer", false, true, false},
               {"restored away", false, false, true}};
  for (const Case& c : cases) {
    Bitmap ours = Blank(w, h, pf32bit), whole = Blank(w, h, pf32bit);
    int64_t applied = 0;
    for (Bitmap* b : {&ours, &whole}) {
      CairoDevice d(*b);
      if (b == &whole) d.SetDeferredClipParts(SIZE_MAX);
      d.Save();
      d.ClipIntersect(dots, FillRule::EvenOdd);
      if (c.nested) d.ClipIntersect(Rect(20, 15.5, 120, 140), FillRule::Winding);
      if (c.layer) d.BeginLayer(LayerKind{});
      if (c.restored) d.Restore();
      paint(d);
      if (c.layer) d.EndLayer(0.75, BlendMode::Normal);
      if (b == &ours) applied = d.DeferredClipPartsApplied();
      else EXPECT_EQ(d.DeferredClipPartsApplied(), 0) << c.name;
    }
    EXPECT_LE(MaxDifference(ours, whole), 1) << c.name;
    EXPECT_NE(Picture(ours, White), Picture(Blank(w, h, pf32bit), White)) << c.name << ": nothing was painted";
    if (c.restored) {
      EXPECT_EQ(applied, 0) << c.name;
    } else {
      // Each square meets at most 9 dots; the stroke, mask, picture and the layer's composite
      // (which meets them all) add the rest: far fewer than 900 for each of 400 objects.
      EXPECT_GT(applied, 400) << c.name;
      EXPECT_LT(applied, 400 * 9 + 4 * 900) << c.name;
    }
    // The far square is not painted where no dot is.
    if (!c.restored) EXPECT_EQ(ours.GetPixel(187, 187), White) << c.name;
  }
}

TEST(CairoDevice, CoverageMasksOfEmptyHugeAndFarShapes) {
  Bitmap b = Blank(20, 20, pf32bit);
  CairoDevice d(b);
  d.SetAntialias(true);
  CoverageMask mask;
  // Nothing to cover: an empty mask that paints nothing.
  EXPECT_TRUE(d.RasterizeCoverage(Path(), FillRule::Winding, mask));
  EXPECT_TRUE(mask.Empty());
  EXPECT_TRUE(d.RasterizeCoverage(Rect(2, 2, 0, 5), FillRule::Winding, mask));
  EXPECT_TRUE(mask.Empty());
  EXPECT_TRUE(d.FillCoverage(mask, 5, 5, Paint::SolidColor(0xFF000000)));
  // Too large for a mask: the caller fills the path.
  EXPECT_FALSE(d.RasterizeCoverage(Rect(0, 0, CairoDevice::MaxCoverageSide + 10, 4), FillRule::Winding, mask));
  Path broken;
  broken.MoveTo(0, 0);
  broken.LineTo(std::numeric_limits<double>::quiet_NaN(), 1);
  EXPECT_FALSE(d.RasterizeCoverage(broken, FillRule::Winding, mask));
  // A mask painted far off the device, or with a paint that is not a colour.
  ASSERT_TRUE(d.RasterizeCoverage(Rect(0.5, 0.5, 3, 3), FillRule::Winding, mask));
  EXPECT_EQ(mask.Width, 4);
  EXPECT_EQ(mask.Height, 4);
  EXPECT_TRUE(d.FillCoverage(mask, 1 << 30, -(1 << 30), Paint::SolidColor(0xFF000000)));
  Paint gradient;
  gradient.Type = Paint::Linear;
  EXPECT_FALSE(d.FillCoverage(mask, 1, 1, gradient));
  d.Flush();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(b.GetPixel(x, y), White) << x << "," << y;
  EXPECT_EQ(d.Recoveries(), 0);
}

// A device over a surface of the caller (a printed page) keeps its vectors: no masks.
TEST(CairoDevice, CoverageMasksOnlyOnBitmaps) {
  ASSERT_NE(CairoLibrary(), nullptr);
  _cairo_surface* s = CairoLibrary()->cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10);
  {
    CairoDevice d(s, 10, 10);
    ASSERT_TRUE(d.Valid());
    EXPECT_FALSE(d.PaintsCoverage());
    CoverageMask mask;
    EXPECT_FALSE(d.RasterizeCoverage(Rect(1, 1, 2, 2), FillRule::Winding, mask));
  }
  CairoLibrary()->cairo_surface_destroy(s);
  Bitmap b = Blank(4, 4);
  EXPECT_TRUE(CairoDevice(b).PaintsCoverage());
}

// A transparent picture as the target: what is painted is kept premultiplied with its alpha, the
// rest stays clear; a picture handed over with straight colours is converted first.
TEST(CairoDevice, TransparentPictureTargets) {
  Image img(3, 1);
  {
    CairoDevice d(img);
    ASSERT_TRUE(d.Valid());
    EXPECT_TRUE(d.PaintsCoverage());
    d.SetAntialias(false);
    d.Fill(Rect(0, 0, 1, 1), FillRule::Winding, Paint::SolidColor(0x80FF0000));  // red at half
    d.Fill(Rect(1, 0, 1, 1), FillRule::Winding, Paint::SolidColor(0xFF00FF00));
    d.Flush();
  }
  EXPECT_TRUE(img.Premultiplied);
  const uint8_t* p = img.Pixel(0, 0);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  EXPECT_NEAR(p[2], 128, 1);
  EXPECT_NEAR(p[3], 128, 1);
  EXPECT_EQ(std::vector<uint8_t>(img.Pixel(1, 0), img.Pixel(1, 0) + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(img.Pixel(2, 0), img.Pixel(2, 0) + 4), (std::vector<uint8_t>{0, 0, 0, 0}));

  Image straight(1, 1);
  const uint8_t half[4] = {0, 0, 255, 128};
  std::copy_n(half, 4, straight.Pixel(0, 0));
  { CairoDevice d(straight); }
  EXPECT_TRUE(straight.Premultiplied);
  EXPECT_NEAR(straight.Pixel(0, 0)[2], 128, 1);
  // A picture without pixels, or one too wide for cairo, gives a device that draws nothing.
  Image none;
  EXPECT_FALSE(CairoDevice(none).Valid());
  Image wide(CairoDevice::MaxSide + 1, 1);
  EXPECT_FALSE(CairoDevice(wide).Valid());
}

// A picture laid by a map and repeated as a tile: where its pixels meet the device's one to one
// (moved by whole pixels, mirrored or turned a quarter) each device pixel is one picture pixel;
// a map that does not keep the pixels apart blends them.
TEST(CairoDevice, RepeatedMappedPictures) {
  // 2 x 2: red, green / blue, clear (premultiplied).
  auto tile = std::make_shared<Image>(2, 2);
  tile->Premultiplied = true;
  const uint8_t px[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 0}};
  for (int i = 0; i < 4; ++i) std::copy_n(px[i], 4, tile->Pixel(i % 2, i / 2));
  auto letter = [](uint32_t c) {
    return c == 0x0000FF ? 'r' : c == 0x00FF00 ? 'g' : c == 0xFF0000 ? 'b' : c == White ? '.' : '?';
  };
  struct Case {
    const char* Name;
    double Map[6];
    const char* Expect;
  } cases[] = {
      {"moved one pixel right", {1, 0, 0, 1, 1, 0}, "grgrgr\n.b.b.b\ngrgrgr\n"},
      {"moved by whole tiles", {1, 0, 0, 1, -40, 6}, "rgrgrg\nb.b.b.\nrgrgrg\n"},
      {"mirrored upwards", {1, 0, 0, -1, 0, 3}, "rgrgrg\nb.b.b.\nrgrgrg\n"},
      {"turned a quarter", {0, 1, 1, 0, 0, 0}, "rbrbrb\ng.g.g.\nrbrbrb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bitmap b = Blank(6, 3);
    {
      CairoDevice d(b);
      d.SetAntialias(false);
      Paint paint;
      paint.Type = Paint::Picture;
      paint.Pixels = tile;
      paint.Mapped = true;
      std::copy_n(c.Map, 6, paint.Map);
      paint.Extend = GradientExtend::Repeat;
      d.Fill(Rect(0, 0, 6, 3), FillRule::Winding, paint);
    }
    std::string got;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 6; ++x) got += letter(b.GetPixel(x, y));
      got += '\n';
    }
    EXPECT_EQ(got, c.Expect);
  }
  // Half a pixel away: blended (neither of the two colours alone).
  Bitmap b = Blank(4, 1);
  {
    CairoDevice d(b);
    Paint paint;
    paint.Type = Paint::Picture;
    paint.Pixels = tile;
    paint.Mapped = true;
    const double map[6] = {1, 0, 0, 1, 0.5, 0};
    std::copy_n(map, 6, paint.Map);
    paint.Extend = GradientExtend::Repeat;
    d.Fill(Rect(0, 0, 4, 1), FillRule::Winding, paint);
  }
  EXPECT_GT(Channel(b.GetPixel(1, 0), 0), 40);
  EXPECT_GT(Channel(b.GetPixel(1, 0), 8), 40);
  // Maps that are not a placement paint nothing.
  for (const auto& map : {std::array<double, 6>{1, 1, 1, 1, 0, 0}, std::array<double, 6>{1, 0, 0, 1, NAN, 0},
                          std::array<double, 6>{1e-9, 0, 0, 1e-9, 0, 0}, std::array<double, 6>{1, 0, 0, 1, 1e12, 0}}) {
    Bitmap w = Blank(2, 2);
    {
      CairoDevice d(w);
      Paint paint;
      paint.Type = Paint::Picture;
      paint.Pixels = tile;
      paint.Mapped = true;
      std::copy_n(map.begin(), 6, paint.Map);
      d.Fill(Rect(0, 0, 2, 2), FillRule::Winding, paint);
      EXPECT_EQ(d.Recoveries(), 0);
    }
    EXPECT_EQ(Picture(w, Red), "..\n..\n");
  }
}
