#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/Bitmap.h"
#include "platform/CairoDevice.h"
#include "platform/Gdi.h"
#include "platform/GdiPlus.h"
#include "platform/RecordingDevice.h"
#include "platform/WorkMeter.h"

using namespace plat;

namespace {

Bitmap Blank(int w, int h) {
  Bitmap b(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, 0xFFFFFF);
  return b;
}

std::string Picture(const Bitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) s += b.GetPixel(x, y) == 0xFFFFFF ? '.' : '#';
    s += '\n';
  }
  return s;
}

}  // namespace

TEST(GdiVeneer, PathsPensAndFillModes) {
  RecordingDevice dev;
  gdi::DC dc(dev);
  EXPECT_EQ(dc.GetPolyFillMode(), gdi::ALTERNATE);
  EXPECT_EQ(dc.SetPolyFillMode(7), 0);
  EXPECT_EQ(dc.GetPolyFillMode(), gdi::ALTERNATE);
  EXPECT_FALSE(dc.FillPath());  // no path ended
  dc.CurrentBrush.Color = 0x0000FF;
  dc.CurrentPen.Color = 0xFF0000;
  dc.CurrentPen.Width = 0;
  dc.BeginPath();
  dc.MoveToEx(1, 1);
  dc.LineTo(4, 1);
  const gdi::POINT c[3] = {{5, 2}, {5, 3}, {4, 4}};
  EXPECT_FALSE(dc.PolyBezierTo(c, 2));
  EXPECT_TRUE(dc.PolyBezierTo(c, 3));
  dc.CloseFigure();
  dc.EndPath();
  EXPECT_TRUE(dc.StrokeAndFillPath());
  ASSERT_EQ(dev.Log.size(), 4u);
  EXPECT_EQ(dev.Log[1], "fill evenodd M 1,1 L 4,1 C 5,2 5,3 4,4 Z solid ffff0000");
  // Lines through pixel centres; a pen of width 0 is a one-pixel line with flat ends.
  EXPECT_EQ(dev.Log[3], "stroke M 1.5,1.5 L 4.5,1.5 C 5.5,2.5 5.5,3.5 4.5,4.5 Z w=1 ff0000ff cap=0 join=0 miter=10");
  EXPECT_FALSE(dc.StrokePath());  // the path was used up
  // Outside a path LineTo draws at once; wide pens are round.
  dc.CurrentPen.Width = 3;
  dc.MoveToEx(0, 0);
  dc.LineTo(2, 0);
  EXPECT_EQ(dev.Log.back(), "stroke M 0.5,0.5 L 2.5,0.5 w=3 ff0000ff cap=1 join=1 miter=10");
  // Clear pens and brushes paint nothing.
  dc.CurrentPen.Style = gdi::PenStyle::Clear;
  dc.CurrentBrush.Style = gdi::BrushStyle::Clear;
  const size_t n = dev.Log.size();
  dc.BeginPath();
  dc.MoveToEx(0, 0);
  dc.LineTo(3, 3);
  dc.EndPath();
  dc.StrokeAndFillPath();
  EXPECT_EQ(dev.Log.size(), n);
}

TEST(GdiVeneer, PixelsOfLinesAndRectangles) {
  Bitmap b = Blank(7, 5);
  {
    CairoDevice d(b);
    gdi::DC dc(d);
    dc.CurrentBrush.Color = 0;
    dc.CurrentPen.Color = 0;
    // A one-pixel line from (0, 2) to (5, 2): row 2, pixels 0..4 (GDI leaves out the last point).
    dc.MoveToEx(0, 2);
    dc.LineTo(5, 2);
    // A rectangle path (6,0)-(7,4) filled: column 6, rows 0..3.
    dc.CurrentPen.Style = gdi::PenStyle::Clear;
    dc.BeginPath();
    dc.MoveToEx(6, 0);
    dc.LineTo(7, 0);
    dc.LineTo(7, 4);
    dc.LineTo(6, 4);
    dc.EndPath();
    dc.FillPath();
  }
  EXPECT_EQ(Picture(b), "......#\n......#\n#####.#\n......#\n.......\n");
}

TEST(GpVeneer, PointsAreCountedAsTheLibraryCountsThem) {
  struct Case {
    const char* name;
    void (*build)(gp::GraphicsPath&);
    int32_t count;
  } cases[] = {
      {"empty", [](gp::GraphicsPath&) {}, 0},
      {"one line", [](gp::GraphicsPath& p) { p.AddLine(0, 0, 4, 0); }, 2},
      {"joined lines", [](gp::GraphicsPath& p) { p.AddLine(0, 0, 4, 0); p.AddLine(4, 0, 4, 4); }, 3},
      {"gap within a figure", [](gp::GraphicsPath& p) { p.AddLine(0, 0, 4, 0); p.AddLine(5, 0, 5, 4); }, 4},
      {"new figure", [](gp::GraphicsPath& p) { p.AddLine(0, 0, 4, 0); p.StartFigure(); p.AddLine(4, 0, 4, 4); }, 4},
      {"bezier", [](gp::GraphicsPath& p) { p.AddBezier(0, 0, 1, 1, 2, 1, 3, 0); }, 4},
      {"zero-length line added", [](gp::GraphicsPath& p) { p.AddLine(0, 0, 4, 0); p.AddLine(4, 0, 4, 0); }, 3},
  };
  for (auto& c : cases) {
    gp::GraphicsPath p;
    c.build(p);
    EXPECT_EQ(p.GetPointCount(), c.count) << c.name;
  }
}

// Rectangles along the axes clipped by rectangles stay one rectangle (their intersection, empty
// when they miss each other); a copy of a region keeps its paths when the original gains more;
// other paths are kept as they are, and a chain of 200,000 of them goes without deep recursion.
TEST(GpVeneer, RegionsKeepRectanglesAsOneAndShareTheirPaths) {
  const auto rect = [](double X, double Y, double W, double H) {
    Path p;
    p.Rectangle(X, Y, W, H);
    return p;
  };
  Path triangle;
  triangle.MoveTo(0, 0);
  triangle.LineTo(10, 0);
  triangle.LineTo(0, 10);
  triangle.Close();
  Path turned;  // the corners given down the first side, the start repeated, no close
  turned.MoveTo(5, 1);
  turned.LineTo(5, 9);
  turned.LineTo(2, 9);
  turned.LineTo(2, 1);
  turned.LineTo(5, 1);
  RectD box;
  EXPECT_FALSE(triangle.IsAxisRectangle(box));
  ASSERT_TRUE(turned.IsAxisRectangle(box));
  EXPECT_EQ(box.X, 2);
  EXPECT_EQ(box.Width, 3);
  EXPECT_EQ(box.Height, 8);

  gp::Region r;
  r.Add(rect(0, 0, 100, 100), FillRule::EvenOdd);
  const gp::Region saved = r;
  for (int i = 1; i <= 50; ++i) r.Add(rect(i, 2 * i, 200, 200), FillRule::Winding);
  r.Add(turned, FillRule::Winding);
  ASSERT_EQ(r.Count(), 1u);
  // x from 50 (the last offset) to 100 and y from 100 to 100, then no width: an empty rectangle.
  const std::vector<PointD>& corners = r.Items()[0]->Shape.Points();
  ASSERT_EQ(corners.size(), 4u);
  for (const PointD& p : corners) EXPECT_TRUE(p.X == 50 && p.Y == 100) << p.X << "," << p.Y;
  EXPECT_EQ(saved.Count(), 1u);
  ASSERT_TRUE(saved.Items()[0]->Shape.IsAxisRectangle(box));
  EXPECT_EQ(box.Width, 100);

  gp::Region mixed = saved;
  mixed.Add(triangle, FillRule::EvenOdd);
  mixed.Add(rect(5, 5, 10, 10), FillRule::Winding);
  mixed.Add(rect(0, 0, 8, 8), FillRule::Winding);
  ASSERT_EQ(mixed.Count(), 3u);  // the box, the triangle, one box of the two after it
  EXPECT_EQ(mixed.Items()[1]->Rule, FillRule::EvenOdd);
  ASSERT_TRUE(mixed.Items()[2]->Shape.IsAxisRectangle(box));
  EXPECT_EQ(box.X, 5);
  EXPECT_EQ(box.Width, 3);

  gp::Region deep;
  for (int i = 0; i < 200000; ++i) deep.Add(triangle, FillRule::Winding);
  gp::Region copy = deep;
  EXPECT_EQ(copy.Count(), 200000u);
  deep.MakeInfinite();
  EXPECT_TRUE(deep.IsInfinite());
  copy = saved;  // the last holder of the chain lets it go
  EXPECT_EQ(copy.Count(), 1u);
}

// A clip reaches the device when something is drawn: clips set and restored again without a
// drawing between them cost the device nothing (a long chain of clips restored 1,000 times used
// to be applied again each time), a clip grown by a path since the device's adds that path alone,
// and a chain applied again after a restore is charged to the work meter by its points.
TEST(GpVeneer, ClipsReachTheDeviceWhenSomethingIsDrawn) {
  RecordingDevice dev;
  gp::Graphics g(dev);
  auto triangle = [](float D) {
    gp::GraphicsPath p(gp::FillModeWinding);
    p.AddLine(D, D, 100 - D, D);
    p.AddLine(100 - D, D, 50, 100 - D);
    return p;
  };
  for (int i = 0; i < 1000; ++i) g.SetClipPath(triangle(float(i) * 0.01f), gp::CombineModeIntersect);
  gp::Region nested;
  g.GetClip(nested);
  for (int i = 0; i < 1000; ++i) {
    g.SetClipPath(triangle(20), gp::CombineModeIntersect);
    g.SetClipRegion(nested, gp::CombineModeReplace);
  }
  EXPECT_TRUE(dev.Log.empty());

  auto clips = [&dev] {
    int64_t n = 0;
    for (const std::string& line : dev.Log) n += line.rfind("clip", 0) == 0;
    return n;
  };
  const gp::Brush brush = gp::Brush::Solid(0xFF000000);
  plat::WorkMeter meter;
  meter.Open(int64_t{1} << 40, 100 * 100);
  plat::WorkMeterScope scope(&meter);
  EXPECT_EQ(g.FillPath(brush, triangle(30)), gp::Ok);
  EXPECT_EQ(clips(), 1000);  // the chain, once, onto a device that had none
  const int64_t first = meter.Spent();
  dev.Log.clear();
  g.SetClipPath(triangle(20), gp::CombineModeIntersect);
  EXPECT_EQ(g.FillPath(brush, triangle(30)), gp::Ok);
  EXPECT_EQ(clips(), 1);  // one path more
  EXPECT_NE(std::find(dev.Log.begin(), dev.Log.end(), "clip winding M 20,20 L 80,20 L 50,80"), dev.Log.end());
  dev.Log.clear();
  g.SetClipRegion(nested, gp::CombineModeReplace);
  EXPECT_EQ(g.FillPath(brush, triangle(30)), gp::Ok);
  EXPECT_EQ(clips(), 1001);  // back to the chain: reset, then every path again
  EXPECT_GE(meter.Spent() - first, 1000 * 3);  // charged by the points applied again
}

TEST(GpVeneer, RegionsReplayTheirClipsAndKeysMakePixelsTransparent) {
  RecordingDevice dev;
  gp::Graphics g(dev);
  gp::GraphicsPath a(gp::FillModeWinding), b;
  a.AddLine(0, 0, 4, 0);
  a.AddLine(4, 0, 4, 4);
  b.AddLine(1, 1, 3, 1);
  b.AddLine(3, 1, 3, 3);
  gp::Region none;
  g.GetClip(none);
  EXPECT_TRUE(none.IsInfinite());
  g.SetClipPath(a, gp::CombineModeIntersect);
  gp::Region one;
  g.GetClip(one);
  g.SetClipPath(b, gp::CombineModeIntersect);
  gp::RectF bounds;
  g.GetVisibleClipBounds(bounds);  // the device is asked: it gets the clip first
  dev.Log.clear();
  g.SetClipRegion(one, gp::CombineModeReplace);
  EXPECT_TRUE(dev.Log.empty());  // nothing drawn yet
  g.GetVisibleClipBounds(bounds);
  ASSERT_EQ(dev.Log.size(), 3u);
  EXPECT_EQ(dev.Log[0], "clipreset");
  EXPECT_EQ(dev.Log[2], "clip winding M 0,0 L 4,0 L 4,4");
  dev.Log.clear();
  g.SetClipRegion(none, gp::CombineModeReplace);
  g.GetVisibleClipBounds(bounds);
  EXPECT_EQ(dev.Log, std::vector<std::string>({"clipreset", "antialias 0"}));

  // A 3 x 1 picture drawn through a colour key and a source rectangle that runs off the picture.
  Image img(3, 1);
  const uint8_t px[12] = {0, 0, 200, 255, 0, 0, 250, 255, 10, 10, 10, 255};  // B,G,R,A
  std::copy(px, px + 12, img.Pixels.begin());
  gp::GpImage picture;
  picture.Assign(img);
  gp::ImageAttributes keys;
  keys.SetColorKeys(0x00C80000, 0x00FF0505);  // red 200..255, green and blue 0..5
  const gp::PointF pts[3] = {{0, 0}, {40, 0}, {0, 10}};
  EXPECT_EQ(g.DrawImagePointsRect(picture, pts, 1, 0, 4, 1, &keys), gp::Ok);
  // Only the two pixels on the picture are drawn, over the part of the parallelogram they cover.
  EXPECT_EQ(dev.Log.back(), "image 2x1 0,0 20,0 0,10 nearest alpha=1");
  EXPECT_EQ(dev.LastImage.Pixel(0, 0)[3], 0);
  EXPECT_EQ(dev.LastImage.Pixel(1, 0)[3], 255);
  EXPECT_EQ(g.DrawImagePointsRect(picture, pts, 3, 0, 1, 1, nullptr), gp::InvalidParameter);

  // An opacity in the attributes scales the picture's alpha; the high-quality bilinear mode asks
  // the device to average the pixels. A picture drawn where it lies takes the same attributes.
  gp::ImageAttributes half;
  half.Opacity = 0.5;
  g.SetInterpolationMode(gp::InterpolationModeHighQualityBilinear);
  EXPECT_EQ(g.DrawImagePointsRect(picture, pts, 0, 0, 3, 1, &half), gp::Ok);
  EXPECT_EQ(dev.Log.back(), "image 3x1 0,0 40,0 0,10 average alpha=0.5");
  g.SetInterpolationMode(gp::InterpolationModeBicubic);
  EXPECT_EQ(g.DrawPicture(img, pts, &half), gp::Ok);
  EXPECT_EQ(dev.Log.back(), "image 3x1 0,0 40,0 0,10 smooth alpha=0.5");
  EXPECT_EQ(g.DrawPicture(img, pts, &keys), gp::InvalidParameter);
}
