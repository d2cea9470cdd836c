#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/render/PDFPicasso.h"
#include "platform/CairoDevice.h"
#include "platform/RecordingDevice.h"
#include "support/TestSupport.h"
#include "tests/engine/render/CairoLibrary.h"

using namespace plat;

namespace {

constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Red = 0x0000FF;   // packed 0x00BBGGRR
constexpr uint32_t Blue = 0xFF0000;

Bitmap Blank(int w, int h) {
  Bitmap b(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, White);
  return b;
}

std::string Picture(const Bitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const uint32_t c = b.GetPixel(x, y);
      s += c == Red ? 'R' : c == Blue ? 'B' : c == White ? '.' : '?';
    }
    s += '\n';
  }
  return s;
}

void Rect(TPDFPicasso& p, double x, double y, double w, double h) {
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.ClosePath();
}

TGDIPlusSettings Quality(bool high, int32_t clipSwitch = 1) {
  TGDIPlusSettings s;
  s.HighQuality = high;
  s.UseGDIPlus = true;
  s.ClipSwitch = clipSwitch;
  return s;
}

// Keeps the library present for the tests after one that marked it absent.
struct LibraryPresent {
  ~LibraryPresent() {
    SetGDIPlusPresent(true);
    UnloadGDIPlus();
  }
};

bool Contains(const std::vector<std::string>& log, const std::string& what) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
}

}  // namespace

TEST(PDFPicasso, BeginChoosesTheBackEnd) {
  LibraryPresent keep;
  RecordingDevice dev;
  {
    TPDFPicasso p;
    EXPECT_EQ(p.GetMode(), PicassoModeNone);
    p.NewPath();
    Rect(p, 0, 0, 1, 1);
    p.Fill();  // nothing to draw on: nothing happens
    p.BeginGDI(nullptr);
    EXPECT_EQ(p.GetMode(), PicassoModeNone);
    p.BeginGDIPlus(nullptr, Quality(true));
    EXPECT_EQ(p.GetMode(), PicassoModeNone);
  }
  TPDFPicasso gdiSurface;
  gdiSurface.BeginGDI(&dev);
  EXPECT_EQ(gdiSurface.GetMode(), PicassoModeGDI);
  TPDFPicasso plus;
  plus.BeginGDIPlus(&dev, Quality(true));
  EXPECT_EQ(plus.GetMode(), PicassoModeGDIPlus);
  EXPECT_EQ(GDIPlusLoadState(), GDIPlusLoaded);
  // An outside device takes the drawing instead of the canvas.
  RecordingDevice outside;
  TPDFPicasso viaDC;
  viaDC.UseDeviceContext(10, 10, &outside);
  viaDC.BeginGDIPlus(&dev, Quality(true));
  const size_t before = dev.Log.size();
  viaDC.NewPath();
  Rect(viaDC, 0, 0, 2, 2);
  viaDC.Fill();
  EXPECT_EQ(dev.Log.size(), before);
  EXPECT_TRUE(Contains(outside.Log, "fill"));
}

TEST(PDFPicasso, WithoutTheLibraryThePageIsDrawnPlainly) {
  LibraryPresent keep;
  auto render = [](bool present) {
    SetGDIPlusPresent(present);
    UnloadGDIPlus();
    Bitmap b = Blank(8, 6);
    {
      CairoDevice d(b);
      TPDFPicasso p;
      p.BeginGDIPlus(&d, Quality(true));
      EXPECT_EQ(p.GetMode(), present ? PicassoModeGDIPlus : PicassoModeGDI);
      p.SetFillColor(Red);
      p.NewPath();
      Rect(p, 1.3, 1.2, 4.4, 3.1);  // rounded to 1,1 .. 6,4 on the plain back end
      p.Fill();
    }
    return b;
  };
  Bitmap plain = render(false);
  EXPECT_EQ(GDIPlusLoadState(), GDIPlusLoadFailed);
  EXPECT_EQ(Picture(plain), "........\n.RRRRR..\n.RRRRR..\n.RRRRR..\n........\n........\n");
  Bitmap smooth = render(true);
  EXPECT_NE(Picture(smooth).find('?'), std::string::npos);  // anti-aliased edges
}

TEST(PDFPicasso, PlainBackEndRoundsAndKeepsTheFillRule) {
  RecordingDevice dev;
  TPDFPicasso p;
  p.BeginGDI(&dev);
  p.SetFillColor(Red);
  p.SetFillAlpha(0.5);  // no alpha on the plain back end
  p.SetFillRule(1);
  p.NewPath();
  p.MoveTo(0.4, 0.6);
  p.QuadCurveTo(3, 3, 6, 0);  // cubic controls (2,2) and (4,2)
  p.LineTo(2.5, 7.5);         // halves to even: 2, 8
  p.Fill();
  ASSERT_FALSE(dev.Log.empty());
  EXPECT_EQ(dev.Log.back(), "fill winding M 0,1 C 2,2 4,2 6,0 L 2,8 solid ffff0000");
  p.SetFillRule(2);
  p.SetStrokeColor(Blue);
  p.SetLineWidth(2.6);
  p.NewPath();
  p.MoveTo(1, 1);
  p.LineTo(4, 1);
  p.FillStroke();
  EXPECT_EQ(dev.Log[dev.Log.size() - 3], "fill evenodd M 1,1 L 4,1 solid ffff0000");
  EXPECT_EQ(dev.Log[dev.Log.size() - 2], "antialias 0");
  EXPECT_EQ(dev.Log.back(), "stroke M 1.5,1.5 L 4.5,1.5 w=3 ff0000ff cap=1 join=1 miter=10");
  // A coordinate that is not a number drops the path.
  const size_t n = dev.Log.size();
  p.NewPath();
  p.MoveTo(NAN, 0);
  p.LineTo(3, 3);
  p.Fill();
  EXPECT_EQ(dev.Log.size(), n);
}

TEST(PDFPicasso, ColoursAsArgb) {
  struct Case {
    uint32_t packed;
    double alpha;
    uint32_t argb;
  } cases[] = {{0x0000FF, 0.5, 0x80FF0000}, {0x123456, 1.0, 0xFF563412}, {0xFFFFFF, 0.0, 0x00FFFFFF},
               {0x000000, 2.0, 0xFF000000}, {0x0000FF, 0.502, 0x80FF0000}};
  for (auto& c : cases) {
    TPDFPicasso p;
    p.SetFillColor(c.packed);
    p.SetFillAlpha(c.alpha);
    p.SetStrokeColor(c.packed);
    p.SetStrokeAlpha(c.alpha);
    EXPECT_EQ(p.FillColorARGB(), c.argb) << std::hex << c.packed << " " << c.alpha;
    EXPECT_EQ(p.StrokeColorARGB(), c.argb);
  }
}

TEST(PDFPicasso, SmoothBackEndPathsPensAndTheLoneSegment) {
  RecordingDevice dev;
  TPDFPicasso p;
  p.BeginGDIPlus(&dev, Quality(true));
  p.SetStrokeColor(Blue);
  p.SetStrokeAlpha(0.5);
  p.SetLineWidth(2);
  p.SetLineCap(1);
  p.SetLineJoin(2);
  p.SetMiterLimit(4);
  // Dashes arrive as the renderer gives them (dash + 0.99, gap - 0.99 pen widths) and reach the
  // device as the page's own lengths.
  p.SetDashPattern({3.99f, 0.01f}, 0.5);
  p.NewPath();
  p.MoveTo(1, 1);
  p.LineTo(5, 1);
  p.Stroke();
  EXPECT_EQ(dev.Log.back(), "stroke M 1,1 L 5,1 L 5,1 w=2 800000ff cap=1 join=2 miter=4 dash=3,1 @0.5");
  p.SetFillColor(Red);
  p.SetFillRule(1);
  p.NewPath();
  p.MoveTo(0, 0);
  p.QuadCurveTo(3, 3, 6, 0);
  p.MoveTo(10, 10);
  p.LineTo(12, 10);
  p.LineTo(12, 12);
  p.ClosePath();
  p.Fill();
  EXPECT_EQ(dev.Log.back(), "fill winding M 0,0 C 2,2 4,2 6,0 M 10,10 L 12,10 L 12,12 Z solid ffff0000");
  EXPECT_EQ(p.CurrentPoint(), (TPDFPoint{12, 12}));
  // The same lone segment drawn with hard edges paints row 1 from x = 1 to 4 on a bitmap.
  Bitmap b = Blank(7, 3);
  {
    CairoDevice d(b);
    TPDFPicasso q;
    q.BeginGDIPlus(&d, Quality(false));
    q.SetStrokeColor(Red);
    q.SetLineWidth(1);
    q.NewPath();
    q.MoveTo(1, 1.5);
    q.LineTo(5, 1.5);
    q.Stroke();
  }
  EXPECT_EQ(Picture(b), ".......\n.RRRR..\n.......\n");
}

TEST(PDFPicasso, QualityFlagChangesOnlySmoothing) {
  auto render = [](bool high) {
    Bitmap b = Blank(12, 12);
    CairoDevice d(b);
    TPDFPicasso p;
    p.BeginGDIPlus(&d, Quality(high));
    p.SetFillColor(0);
    p.NewPath();
    p.MoveTo(1, 1);
    p.LineTo(11, 3);
    p.LineTo(4, 10.5);
    p.ClosePath();
    p.Fill();
    d.Flush();
    return b;
  };
  Bitmap hard = render(false), soft = render(true);
  int greys = 0, differ = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const uint32_t h = hard.GetPixel(x, y), s = soft.GetPixel(x, y);
      EXPECT_TRUE(h == 0 || h == White);
      if (s != 0 && s != White) ++greys;
      // Away from the edges both agree.
      if ((s == 0 || s == White) && s != h) ++differ;
    }
  EXPECT_GT(greys, 10);
  EXPECT_EQ(differ, 0);
}

TEST(PDFPicasso, ClipEndedWithoutPaintingFollowsTheSwitch) {
  // W n clips only with the switch on; W f clips after filling regardless.
  struct Case {
    int32_t clipSwitch;
    bool paintClip;
    const char* expect;
  } cases[] = {
      {0, false, "BBBBBB\nBBBBBB\nBBBBBB\nBBBBBB\n"},
      {1, false, "......\n.BB...\n.BB...\n......\n"},
      {0x100, false, "BBBBBB\nBBBBBB\nBBBBBB\nBBBBBB\n"},  // only the low byte counts
      {0, true, "......\n.BB...\n.BB...\n......\n"},
  };
  for (auto& c : cases) {
    Bitmap b = Blank(6, 4);
    {
      CairoDevice d(b);
      TPDFPicasso p;
      p.BeginGDIPlus(&d, Quality(false, c.clipSwitch));
      p.SetFillColor(Blue);
      p.NewPath();
      Rect(p, 1, 1, 2, 2);
      p.Clip(1);
      if (c.paintClip) p.Fill();
      else p.EndPath();
      p.NewPath();
      Rect(p, 0, 0, 6, 4);
      p.Fill();
    }
    EXPECT_EQ(Picture(b), c.expect) << c.clipSwitch << " " << c.paintClip;
  }
}

TEST(PDFPicasso, SavedClipsAreCachedAndRestored) {
  Bitmap b = Blank(6, 4);
  {
    CairoDevice d(b);
    TPDFPicasso p;
    p.BeginGDIPlus(&d, Quality(false));
    const int32_t h1 = p.SaveGraphics();
    EXPECT_EQ(p.SaveGraphics(), h1);  // no clip in between: the same handle, one region
    EXPECT_EQ(p.SavedRegionCount(), 1);
    p.NewPath();
    Rect(p, 0, 0, 2, 2);
    p.Clip(1);
    p.EndPath();
    const int32_t h2 = p.SaveGraphics();
    EXPECT_NE(h2, h1);
    EXPECT_EQ(p.SavedRegionCount(), 2);
    p.SetFillColor(Red);
    p.NewPath();
    Rect(p, 0, 0, 6, 4);
    p.Fill();  // only the clip
    p.RestoreGraphics(h1);
    p.SetFillColor(Blue);
    p.NewPath();
    Rect(p, 5, 3, 1, 1);
    p.Fill();  // outside the old clip: drawn
    p.RestoreGraphics(12345);  // not a handle: nothing
    EXPECT_EQ(TPDFPicasso().SaveGraphics(), 0);  // outside mode 2
  }
  EXPECT_EQ(Picture(b), "RR....\nRR....\n......\n.....B\n");
}

TEST(PDFPicasso, AxialGradientBrushes) {
  RecordingDevice dev;
  TPDFPicasso p;
  p.BeginGDIPlus(&dev, Quality(true));
  TORVPattern a(nullptr);
  a.State = TORVPattern::AxialLoaded;
  p.SetMatrix(2, 0, 0, 1, 5, 0);  // the axis maps to (5,0) -> (25,0)
  struct Case {
    std::vector<TPDFRGB> stops;
    double x1;
    const char* expect;
  } cases[] = {
      {{{1, 0, 0}, {0, 0, 1}}, 10, "linear 5,0 25,0 pad 0:ffff0000 1:ff0000ff"},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 10, "linear 5,0 25,0 pad 0:ffff0000 0.5:ff00ff00 1:ff0000ff"},
      {{{0, 0.5, 1}}, 10, "solid ff0080ff"},              // one stop: its colour
      {{}, 10, "solid 80123456"},                          // no stop: the fill colour
      {{{1, 0, 0}, {0, 0, 1}}, 0, "solid ff0000ff"},      // no axis: the last stop
  };
  for (auto& c : cases) {
    a.Stops = c.stops;
    a.X1 = c.x1;
    p.SetFillColor(0x563412);
    p.SetFillAlpha(0.5);
    p.SetFillPattern(&a);
    p.NewPath();
    Rect(p, 0, 0, 1, 1);
    p.Fill();
    EXPECT_NE(dev.Log.back().find(c.expect), std::string::npos) << dev.Log.back();
  }
  // A pattern that did not load paints the colour.
  a.State = TORVPattern::NotLoaded;
  p.SetFillPattern(&a);
  p.NewPath();
  Rect(p, 0, 0, 1, 1);
  p.Fill();
  EXPECT_NE(dev.Log.back().find("solid 80123456"), std::string::npos);
  // A fill colour set afterwards drops the pattern.
  p.SetFillColor(Red);
  p.NewPath();
  Rect(p, 0, 0, 1, 1);
  p.Fill();
  EXPECT_NE(dev.Log.back().find("solid 80ff0000"), std::string::npos);
}

TEST(PDFPicasso, FillClipBoundsFillsTheClipArea) {
  RecordingDevice dev(20, 10);
  dev.Bounds = {2, 3, 4, 5};
  dev.BoundsSet = true;
  TPDFPicasso p;
  p.BeginGDIPlus(&dev, Quality(true));
  p.SetFillColor(Red);
  p.FillClipBounds();
  EXPECT_EQ(dev.Log.back(), "fill winding M 2,3 L 6,3 L 6,8 L 2,8 Z solid ffff0000");
}

namespace {

// A 2 x 1 BMP: red, then green.
std::string TwoPixelBmp() {
  Bitmap b(2, 1, pf24bit);
  b.SetPixel(0, 0, Red);
  b.SetPixel(1, 0, 0x00FF00);
  TMemoryStream s;
  b.SaveToStream(s);
  return s.TakeBytes();
}

TMemoryStream StreamOf(const std::string& bytes) {
  TMemoryStream s;
  s.WriteString(bytes);
  s.SetPosition(0);
  return s;
}

}  // namespace

TEST(PDFPicasso, ImagesFramesQualityAndColourKeys) {
  RecordingDevice dev;
  TPDFPicasso p;
  TGDIPlusSettings s = Quality(true);
  p.BeginGDIPlus(&dev, s);
  {
    TMemoryStream in = StreamOf(TwoPixelBmp());
    p.DrawImage(in, 10, 10, 30, 10, 10, 20);
    // Images are drawn with hard edges and nearest sampling unless flag 4; quality comes back after.
    ASSERT_EQ(dev.Log.size(), 2u);
    EXPECT_EQ(dev.Log[0], "antialias 0");
    EXPECT_EQ(dev.Log[1], "image 2x1 10,10 30,10 10,20 nearest alpha=1");
    p.NewPath();
    Rect(p, 0, 0, 1, 1);
    p.Fill();
    EXPECT_EQ(dev.Log[2], "antialias 1");
  }
  {
    TMemoryStream in = StreamOf(TwoPixelBmp());
    p.DrawImageStream(in, 2, false, 0, 0, 4, 4);  // one frame only: nothing
    EXPECT_NE(dev.Log.back().rfind("image", 0), 0u);
    TMemoryStream again = StreamOf(TwoPixelBmp());
    p.DrawImageStream(again, 1, false, 0, 0, 4, 4);
    EXPECT_EQ(dev.Log.back(), "image 2x1 0,0 4,0 0,4 smooth alpha=1");
  }
  {
    TMemoryStream junk = StreamOf("not a picture");
    const size_t n = dev.Log.size();
    p.DrawImage(junk, 0, 0, 1, 0, 0, 1);
    EXPECT_EQ(dev.Log.size(), n);
  }
  {
    // Key red: the first pixel becomes transparent, the second stays.
    TMemoryStream in = StreamOf(TwoPixelBmp());
    p.DrawImageWithColorKey(in, 2, 1, 0x00F00000, 0x00FF1010, 0, 0, 2, 0, 0, 1);
    ASSERT_EQ(dev.LastImage.Width, 2);
    EXPECT_EQ(dev.LastImage.Pixel(0, 0)[3], 0);
    EXPECT_EQ(dev.LastImage.Pixel(1, 0)[3], 255);
  }
  {
    // A bitmap on the smooth back end keeps the smooth quality; flag 4 keeps it for images too.
    TPDFPicasso k;
    s.KeepImageQuality = true;
    k.BeginGDIPlus(&dev, s);
    Bitmap b(3, 2, pf24bit);
    k.DrawGraphic(nullptr, 0, 0, 1, 0, 0, 1);
    k.DrawBitmap(b, 1, 2, 3, 4);
    EXPECT_EQ(dev.Log.back(), "image 3x2 1,2 4,2 1,6 smooth alpha=1");
  }
}

TEST(PDFPicasso, PicturesAreDrawnWhereTheyLieInTheFormTheDeviceTakes) {
  // Two pixels: red at half opacity, opaque blue; as they are and premultiplied.
  Image plain(2, 1), pre(2, 1);
  plain.Pixels = {0, 0, 255, 128, 255, 0, 0, 255};
  pre.Pixels = {0, 0, 128, 128, 255, 0, 0, 255};
  pre.Premultiplied = true;
  // A device that takes plain pictures gets the premultiplied one's colours undone.
  {
    RecordingDevice dev(10, 10);
    TPDFPicasso p;
    p.BeginGDIPlus(&dev, Quality(true));
    bool premultiplied = true;
    EXPECT_TRUE(p.TakesPictures(premultiplied));
    EXPECT_FALSE(premultiplied);
    for (const Image* picture : {&plain, &pre}) {
      ASSERT_TRUE(p.DrawPixels(*picture, 0, 0, 2, 0, 0, 1));
      EXPECT_FALSE(dev.LastImage.Premultiplied);
      EXPECT_TRUE(dev.LastImage.Pixels == plain.Pixels);
    }
  }
  // On cairo (the device, and the surface over the library) both forms paint the same pixels.
  const std::string cairo = orvtest::CairoLibraryPath();
  for (int mode : {2, 4}) {
    if (mode == 4 && cairo.empty()) continue;
    SCOPED_TRACE(mode);
    std::vector<uint32_t> got[2];
    for (int i = 0; i < 2; ++i) {
      Bitmap b = Blank(2, 1);
      {
        std::unique_ptr<CairoDevice> d;
        TPDFPicasso p;
        if (mode == 2) {
          d = std::make_unique<CairoDevice>(b);
          p.BeginGDIPlus(d.get(), Quality(true));
        } else {
          p.BeginCairo(b, cairo, false);
        }
        bool premultiplied = false;
        EXPECT_TRUE(p.TakesPictures(premultiplied));
        EXPECT_TRUE(premultiplied);
        ASSERT_TRUE(p.DrawPixels(i ? pre : plain, 0, 0, 2, 0, 0, 1));
        if (d) d->Flush();
      }
      got[i] = {b.GetPixel(0, 0), b.GetPixel(1, 0)};
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0][1], Blue);
    EXPECT_EQ(got[0][0] & 0xFF, 0xFFu);  // half red over white
    EXPECT_NEAR(int((got[0][0] >> 8) & 0xFF), 127, 2);
  }
}

TEST(PDFPicasso, PlainBackEndStretchesBitmapsToRoundedRectangles) {
  Bitmap pic(2, 1, pf24bit);
  pic.SetPixel(0, 0, Red);
  pic.SetPixel(1, 0, Blue);
  Bitmap b = Blank(6, 3);
  {
    CairoDevice d(b);
    TPDFPicasso p;
    p.BeginGDI(&d);
    p.DrawBitmap(pic, 0.6, 0.5, 4.4, 1.2);  // left 1, top 0 (0.5 halves to even), right 5, bottom 2
    TMemoryStream in = StreamOf(TwoPixelBmp());
    p.DrawImage(in, 0, 0, 6, 0, 0, 3);  // not on the plain back end
  }
  EXPECT_EQ(Picture(b), ".RRBB.\n.RRBB.\n......\n");
}

TEST(PDFPicasso, EncodersAndConversion) {
  uint32_t id = 77;
  EXPECT_FALSE(GetEncoderClsid("image/BMP", id));  // letter case counts
  EXPECT_EQ(id, 77u);
  ASSERT_TRUE(GetEncoderClsid("image/bmp", id));
  RecordingDevice dev;
  TPDFPicasso p;
  TMemoryStream in = StreamOf(TwoPixelBmp()), out;
  EXPECT_FALSE(p.ConvertImage(in, out, id));  // not begun
  p.BeginGDIPlus(&dev, Quality(true));
  ASSERT_TRUE(p.ConvertImage(in, out, id));
  out.SetPosition(0);
  Bitmap back;
  back.LoadFromStream(out);
  EXPECT_EQ(back.GetPixel(0, 0), Red);
  EXPECT_EQ(back.GetPixel(1, 0), 0x00FF00u);
  TMemoryStream in2 = StreamOf(TwoPixelBmp()), out2;
  ASSERT_TRUE(p.SaveAsCCITT4TIFF(in2, out2));
  EXPECT_EQ(out2.Bytes().substr(0, 4), std::string("II*\0", 4));
  const std::string& tiff = out2.Bytes();
  // The directory names Group 4 compression (tag 259, SHORT, value 4).
  EXPECT_NE(tiff.find(std::string("\x03\x01\x03\x00\x01\x00\x00\x00\x04\x00", 10)), std::string::npos);
}

namespace {

// A one-page PDF of Size x Size points whose content is Content.
std::string OnePagePdf(int Size, const std::string& Content) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(Size) + " " + std::to_string(Size) +
          "] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Grey values of a binary PGM (P5) image.
std::vector<int> ReadPgm(const std::string& data, int& w, int& h) {
  std::vector<int> v;
  size_t pos = 0;
  auto token = [&]() {
    while (pos < data.size() && std::isspace(uint8_t(data[pos]))) ++pos;
    size_t start = pos;
    while (pos < data.size() && !std::isspace(uint8_t(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  if (token() != "P5") return v;
  w = std::stoi(token());
  h = std::stoi(token());
  token();
  ++pos;
  for (size_t i = pos; i < data.size(); ++i) v.push_back(uint8_t(data[i]));
  return v;
}

}  // namespace

// The same paths rendered by mutool at 72 dpi (one pixel per point) and by the anti-aliasing back
// end: grey values agree within the coverage steps of the two rasterizers. (mutool's coverage is
// the area inside the path, as ours; pdftoppm widens edges that touch pixels, by up to 32 levels.)
TEST(PDFPicasso, AntialiasedPathsAgreeWithMutool) {
  ORV_REQUIRE_TOOL("mutool");
  const int size = 32;
  // A triangle, a nonzero star (no hole) and a curve, filled black on the white page.
  const std::string content =
      "0 g 3 3 m 29 8 l 10 28 l h f "
      "16 30 m 19.5 20 l 30 20 l 21.5 14 l 25 4 l 16 10 l 7 4 l 10.5 14 l 2 20 l 12.5 20 l h f "
      "2 2 m 10 30 20 -10 30 6 c 30 2 l h f";
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "p.pdf", OnePagePdf(size, content));
  auto r = orvtest::RunTool(
      {"mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", (dir / "out.pgm").string(), (dir / "p.pdf").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string pgm = orvtest::ReadFileBytes(dir / "out.pgm");
  int w = 0, h = 0;
  std::vector<int> oracle = ReadPgm(pgm, w, h);
  ASSERT_EQ(w, size);
  ASSERT_EQ(h, size);
  ASSERT_EQ(oracle.size(), size_t(size * size));

  Bitmap b = Blank(size, size);
  {
    CairoDevice d(b);
    TPDFPicasso p;
    p.BeginGDIPlus(&d, Quality(true));
    p.SetFillColor(0);
    auto Y = [&](double y) { return size - y; };
    p.SetFillRule(1);
    p.NewPath();
    p.MoveTo(3, Y(3));
    p.LineTo(29, Y(8));
    p.LineTo(10, Y(28));
    p.ClosePath();
    p.Fill();
    const double star[10][2] = {{16, 30}, {19.5, 20}, {30, 20}, {21.5, 14}, {25, 4},
                                {16, 10}, {7, 4},     {10.5, 14}, {2, 20}, {12.5, 20}};
    p.NewPath();
    p.MoveTo(star[0][0], Y(star[0][1]));
    for (int i = 1; i < 10; ++i) p.LineTo(star[i][0], Y(star[i][1]));
    p.ClosePath();
    p.Fill();
    p.NewPath();
    p.MoveTo(2, Y(2));
    p.CurveTo(10, Y(30), 20, Y(-10), 30, Y(6));
    p.LineTo(30, Y(2));
    p.ClosePath();
    p.Fill();
  }
  int maxDiff = 0;
  double sum = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int ours = int(b.GetPixel(x, y) & 0xFF);
      const int d = std::abs(ours - oracle[size_t(y * size + x)]);
      maxDiff = std::max(maxDiff, d);
      sum += d;
    }
  // Measured: max 21, mean 0.55 (a hole in the star, or a half-pixel shift, gives means above 5).
  EXPECT_LE(maxDiff, 28);
  EXPECT_LE(sum / (size * size), 1.0);
  std::printf("mutool comparison: max %d, mean %.3f\n", maxDiff, sum / (size * size));
}
