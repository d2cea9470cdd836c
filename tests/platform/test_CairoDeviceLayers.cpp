// Transparency on the cairo device: soft masks, layers composited as one object, knockout layers
// and layers read back as pictures. Expected values follow the compositing formulas of the
// transparent imaging model (colours 0..255, one level of rounding allowed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Bitmap.h"
#include "platform/CairoDevice.h"

using namespace plat;

namespace {

Bitmap Filled(int w, int h, uint32_t Packed) {
  Bitmap b(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, Packed);
  return b;
}

Path Rect(double x, double y, double w, double h) {
  Path p;
  p.Rectangle(x, y, w, h);
  return p;
}

// "r,g,b" of a packed 0x00BBGGRR pixel.
std::string RGB(uint32_t c) {
  return std::to_string(c & 255) + "," + std::to_string((c >> 8) & 255) + "," + std::to_string((c >> 16) & 255);
}

// Whether a pixel is within one level of r, g, b in every channel.
::testing::AssertionResult Near(uint32_t c, int r, int g, int b) {
  const int got[3] = {int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255)};
  const int want[3] = {r, g, b};
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 1)
      return ::testing::AssertionFailure() << RGB(c) << " is not " << r << "," << g << "," << b;
  return ::testing::AssertionSuccess();
}

constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t OpaqueRed = 0xFFFF0000, OpaqueBlue = 0xFF0000FF;

}  // namespace

TEST(CairoDeviceLayers, SoftMaskScalesEveryPaintingAndGoesWithNone) {
  auto mask = std::make_shared<AlphaMask>();
  mask->Width = 3;  // narrower than the device: the fourth column reads Outside
  mask->Height = 1;
  mask->Values = {255, 128, 0};
  mask->Outside = 64;
  Bitmap b = Filled(5, 1, White);
  {
    CairoDevice d(b);
    d.SetAntialias(false);
    d.SetSoftMask(mask);
    d.Fill(Rect(0, 0, 4, 1), FillRule::Winding, Paint::SolidColor(OpaqueRed));
    // A stroke and an image go through the same mask.
    StrokeStyle pen;
    pen.Argb = OpaqueRed;
    pen.Width = 1;
    Path line;
    line.MoveTo(4.5, 0);
    line.LineTo(4.5, 1);
    d.Stroke(line, pen);
  }
  EXPECT_TRUE(Near(b.GetPixel(0, 0), 255, 0, 0));
  EXPECT_TRUE(Near(b.GetPixel(1, 0), 255, 127, 127));
  EXPECT_TRUE(Near(b.GetPixel(2, 0), 255, 255, 255));
  EXPECT_TRUE(Near(b.GetPixel(3, 0), 255, 191, 191));
  // The line's pixel lies outside the mask's picture: Outside (64) applies.
  EXPECT_TRUE(Near(b.GetPixel(4, 0), 255, 191, 191));

  Image picture(1, 1);
  picture.Pixel(0, 0)[0] = 255;  // blue
  picture.Pixel(0, 0)[3] = 255;
  Bitmap c = Filled(3, 1, White);
  {
    CairoDevice d(c);
    d.SetSoftMask(mask);
    d.DrawImage(picture, {0, 0}, {3, 0}, {0, 1}, Interpolation::Nearest);
    d.SetSoftMask(nullptr);
    d.Fill(Rect(2, 0, 1, 1), FillRule::Winding, Paint::SolidColor(OpaqueRed));
  }
  EXPECT_TRUE(Near(c.GetPixel(0, 0), 0, 0, 255));
  EXPECT_TRUE(Near(c.GetPixel(1, 0), 127, 127, 255));
  EXPECT_TRUE(Near(c.GetPixel(2, 0), 255, 0, 0));  // no mask any more
}

TEST(CairoDeviceLayers, LayerIsCompositedAsOneObject) {
  // Red over columns 0-1, blue over 1-2, in a layer at half opacity: the overlap is blue at half
  // over white, as the part that is blue alone; painted without the layer at half alpha each, it
  // would be blue over pink.
  Bitmap b = Filled(4, 1, White);
  {
    CairoDevice d(b);
    d.SetAntialias(false);
    ASSERT_TRUE(d.BeginLayer(LayerKind{}));
    EXPECT_EQ(d.LayerDepth(), 1);
    d.Fill(Rect(0, 0, 2, 1), FillRule::Winding, Paint::SolidColor(OpaqueRed));
    d.Fill(Rect(1, 0, 2, 1), FillRule::Winding, Paint::SolidColor(OpaqueBlue));
    d.EndLayer(0.5, BlendMode::Normal);
    EXPECT_EQ(d.LayerDepth(), 0);
    d.EndLayer(0.5, BlendMode::Normal);  // no layer: nothing happens
  }
  EXPECT_TRUE(Near(b.GetPixel(0, 0), 255, 127, 127));
  EXPECT_TRUE(Near(b.GetPixel(1, 0), 127, 127, 255));
  EXPECT_TRUE(Near(b.GetPixel(2, 0), 127, 127, 255));
  EXPECT_EQ(b.GetPixel(3, 0), White);

  // The layer's blend mode meets what is below the layer: Difference of red over white is cyan,
  // while inside a layer that starts transparent the same painting keeps its red.
  Bitmap c = Filled(2, 1, White);
  {
    CairoDevice d(c);
    d.SetAntialias(false);
    ASSERT_TRUE(d.BeginLayer(LayerKind{}));
    d.SetBlendMode(BlendMode::Difference);
    d.Fill(Rect(0, 0, 1, 1), FillRule::Winding, Paint::SolidColor(OpaqueRed));
    d.SetBlendMode(BlendMode::Normal);
    d.EndLayer(1, BlendMode::Normal);
    d.SetBlendMode(BlendMode::Difference);
    d.Fill(Rect(1, 0, 1, 1), FillRule::Winding, Paint::SolidColor(OpaqueRed));
  }
  EXPECT_TRUE(Near(c.GetPixel(0, 0), 255, 0, 0));
  EXPECT_TRUE(Near(c.GetPixel(1, 0), 0, 255, 255));
}

TEST(CairoDeviceLayers, KnockoutLayersReplaceInsteadOfCompositing) {
  // Isolated: red on columns 0-1, then blue at half alpha on 1-2. The blue replaces the red where
  // it covers, so column 1 shows blue at half over white (not blue over red).
  Bitmap b = Filled(3, 1, White);
  {
    CairoDevice d(b);
    d.SetAntialias(false);
    LayerKind k;
    k.Knockout = true;
    ASSERT_TRUE(d.BeginLayer(k));
    d.Fill(Rect(0, 0, 2, 1), FillRule::Winding, Paint::SolidColor(OpaqueRed));
    d.Fill(Rect(1, 0, 2, 1), FillRule::Winding, Paint::SolidColor(0x800000FF));
    d.EndLayer(1, BlendMode::Normal);
  }
  EXPECT_TRUE(Near(b.GetPixel(0, 0), 255, 0, 0));
  EXPECT_TRUE(Near(b.GetPixel(1, 0), 127, 127, 255)) << RGB(b.GetPixel(1, 0));
  EXPECT_TRUE(Near(b.GetPixel(2, 0), 127, 127, 255));

  // Non-isolated over yellow: two half-alpha blue paintings that overlap on column 1 each meet
  // the yellow below the layer, so the overlap looks like either alone; a soft mask inside the
  // layer takes that share of the pixel instead (column 3: half of the half-blue).
  auto mask = std::make_shared<AlphaMask>();
  mask->Width = 4;
  mask->Height = 1;
  mask->Values = {255, 255, 255, 128};
  Bitmap c = Filled(4, 1, 0x00FFFF);  // yellow
  {
    CairoDevice d(c);
    d.SetAntialias(false);
    LayerKind k;
    k.Knockout = true;
    k.Isolated = false;
    ASSERT_TRUE(d.BeginLayer(k));
    d.Fill(Rect(0, 0, 2, 1), FillRule::Winding, Paint::SolidColor(0x800000FF));
    d.Fill(Rect(1, 0, 2, 1), FillRule::Winding, Paint::SolidColor(0x800000FF));
    d.SetSoftMask(mask);
    d.Fill(Rect(3, 0, 1, 1), FillRule::Winding, Paint::SolidColor(0x800000FF));
    d.SetSoftMask(nullptr);
    d.EndLayer(1, BlendMode::Normal);
  }
  for (int x = 0; x < 3; ++x) EXPECT_TRUE(Near(c.GetPixel(x, 0), 127, 127, 128)) << x;
  EXPECT_TRUE(Near(c.GetPixel(3, 0), 191, 191, 64)) << RGB(c.GetPixel(3, 0));

  // Blend modes: inside a non-isolated knockout layer, cyan multiplied with the yellow below the
  // layer gives green, also where a second cyan overlaps the first; a layer of plain blue
  // composited with Multiply over grey (204) gives dark blue.
  Bitmap e = Filled(3, 1, 0x00FFFF);
  e.SetPixel(2, 0, 0xCCCCCC);
  {
    CairoDevice d(e);
    d.SetAntialias(false);
    LayerKind k;
    k.Knockout = true;
    k.Isolated = false;
    ASSERT_TRUE(d.BeginLayer(k));
    d.SetBlendMode(BlendMode::Multiply);
    d.Fill(Rect(0, 0, 1, 1), FillRule::Winding, Paint::SolidColor(0xFF00FFFF));
    d.Fill(Rect(0, 0, 2, 1), FillRule::Winding, Paint::SolidColor(0xFF00FFFF));
    d.SetBlendMode(BlendMode::Normal);
    d.EndLayer(1, BlendMode::Normal);
    ASSERT_TRUE(d.BeginLayer(k));
    d.Fill(Rect(2, 0, 1, 1), FillRule::Winding, Paint::SolidColor(OpaqueBlue));
    d.EndLayer(1, BlendMode::Multiply);
  }
  EXPECT_TRUE(Near(e.GetPixel(0, 0), 0, 255, 0));
  EXPECT_TRUE(Near(e.GetPixel(1, 0), 0, 255, 0));
  EXPECT_TRUE(Near(e.GetPixel(2, 0), 0, 0, 204)) << RGB(e.GetPixel(2, 0));
}

TEST(CairoDeviceLayers, LayerReadBackIsDeviceSizedAndMayIgnoreTheClip) {
  Bitmap b = Filled(4, 2, White);
  CairoDevice d(b);
  d.SetAntialias(false);
  d.ClipIntersect(Rect(0, 0, 1, 1), FillRule::Winding);
  for (bool unclipped : {false, true}) {
    LayerKind k;
    k.Unclipped = unclipped;
    ASSERT_TRUE(d.BeginLayer(k));
    d.Fill(Rect(0, 0, 2, 1), FillRule::Winding, Paint::SolidColor(0x80FF0000));
    Image picture;
    ASSERT_TRUE(d.EndLayerToImage(picture));
    ASSERT_EQ(picture.Width, 4);
    ASSERT_EQ(picture.Height, 2);
    const uint8_t* p = picture.Pixel(0, 0);
    EXPECT_EQ(p[2], 255);  // red, not premultiplied
    EXPECT_NEAR(p[3], 128, 1);
    EXPECT_EQ(picture.Pixel(1, 0)[3], unclipped ? p[3] : 0) << unclipped;
    EXPECT_EQ(picture.Pixel(3, 1)[3], 0);
  }
  // Reading back painted nothing on the device, and the clip is still there.
  d.Fill(Rect(0, 0, 4, 2), FillRule::Winding, Paint::SolidColor(OpaqueBlue));
  d.Flush();
  EXPECT_EQ(b.GetPixel(0, 0), 0xFF0000u);
  EXPECT_EQ(b.GetPixel(1, 0), White);
  Image none;
  EXPECT_FALSE(d.EndLayerToImage(none));  // no layer open
}

TEST(CairoDeviceLayers, LayersAreBoundedAndSavesInsideThemAreUnwound) {
  Bitmap b = Filled(2, 2, White);
  {
    CairoDevice d(b);
    int begun = 0;
    while (begun < int(CairoDevice::MaxLayers) + 10 && d.BeginLayer(LayerKind{})) ++begun;
    EXPECT_EQ(begun, int(CairoDevice::MaxLayers));
    d.Save();  // left open inside the innermost layer
    for (int i = 0; i < begun; ++i) d.EndLayer(1, BlendMode::Normal);
    EXPECT_EQ(d.LayerDepth(), 0);
    d.Fill(Rect(0, 0, 2, 2), FillRule::Winding, Paint::SolidColor(OpaqueRed));
    EXPECT_EQ(d.Recoveries(), 0);
  }
  EXPECT_EQ(b.GetPixel(1, 1), 0x0000FFu);
}
