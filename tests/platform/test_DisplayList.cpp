// The recording of a page's drawing that large pages are written from a band at a time: it counts
// the bytes it really holds (so its limit bounds the memory it takes), holds a paint or pen that
// repeats once, and its bands played onto bitmaps are the drawing made on the whole page.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/Bitmap.h"
#include "platform/CairoDevice.h"
#include "platform/DisplayList.h"
#include "support/HeapMeasure.h"

using namespace plat;

namespace {

Path Rect(double X, double Y, double W, double H) {
  Path p;
  p.Rectangle(X, Y, W, H);
  return p;
}

Paint Gradient(double X) {
  Paint p;
  p.Type = Paint::Linear;
  p.P0 = {X, 0};
  p.P1 = {X + 40, 30};
  p.Stops = {{0, 0xFFFF0000u}, {0.3, 0xFF00FF00u}, {0.7, 0xFF0000FFu}, {1, 0xFF808080u}};
  return p;
}

// Small fills as a page of many little shapes gives them: plain colours that vary and a few
// gradients used again and again, with a stroke now and then. Stops when the recording gives up.
void DrawSmallShapes(Device& Into, int32_t Count) {
  const Paint gradients[3] = {Gradient(0), Gradient(100), Gradient(200)};
  StrokeStyle pen;
  pen.Width = 1.5;
  pen.Dashes = {2, 1};
  for (int32_t i = 0; i < Count; ++i) {
    const double x = (i * 7) % 590, y = (i * 13) % 770;
    if (i % 2) Into.Fill(Rect(x, y, 3, 2), FillRule::Winding, Paint::SolidColor(0xFF000000u | uint32_t(i * 2654435761u >> 8)));
    else Into.Fill(Rect(x, y, 4, 3), FillRule::EvenOdd, gradients[i % 3]);
    if (i % 50 == 0) Into.Stroke(Rect(x, y, 9, 9), pen);
    auto* recording = dynamic_cast<DisplayList*>(&Into);
    if (recording && !recording->Complete()) return;
  }
}

}  // namespace

TEST(DisplayList, CountsTheBytesItHoldsAndHoldsFewPerOperation) {
  // 30,000 small fills: what the allocator holds for the recording is what it counts (the count
  // may be a little above), and a small fill costs about what its path and operation take, its
  // repeated gradient held once.
  constexpr int32_t fills = 30000;
  std::unique_ptr<DisplayList> recording;
  const int64_t peak = orvtest::PeakBytes([&] {
    recording = std::make_unique<DisplayList>(612, 792, int64_t{1} << 30);
    DrawSmallShapes(*recording, fills);
  });
  ASSERT_TRUE(recording->Complete());
  EXPECT_GE(recording->Count(), size_t(fills));
  // The one-pixel bitmap the recording makes coverage masks with is not its drawing.
  const int64_t slack = 64 << 10;
  EXPECT_LE(peak, recording->Bytes() + slack) << "held " << peak << ", counted " << recording->Bytes();
  EXPECT_GE(peak + slack, recording->Bytes() * 9 / 10) << "held " << peak << ", counted " << recording->Bytes();
  EXPECT_LT(peak / fills, 200) << peak;
}

TEST(DisplayList, GivesUpBeforeItHoldsMoreThanItsLimit) {
  // A recording limited to 2 MB given far more to record: the most it held stays within the
  // limit, and what it held is given back when it gives up.
  constexpr int64_t limit = int64_t{2} << 20;
  std::unique_ptr<DisplayList> recording;
  const int64_t peak = orvtest::PeakBytes([&] {
    recording = std::make_unique<DisplayList>(612, 792, limit);
    DrawSmallShapes(*recording, 200000);
  });
  EXPECT_FALSE(recording->Complete());
  EXPECT_EQ(recording->Count(), 0u);
  EXPECT_LE(peak, limit + (128 << 10)) << peak;
}

TEST(DisplayList, BandsPlayedAreTheDrawingOfTheWholePage) {
  // Fills with shared paints (rectangles and a curved shape), dashed strokes, clips, a picture and
  // a half-transparent layer, played onto three bands whose edges cut through them: every pixel's
  // colour is the same.
  constexpr int32_t w = 240, h = 300;
  Image picture(5, 4);
  for (size_t i = 0; i < picture.Pixels.size(); ++i) picture.Pixels[i] = uint8_t(i * 37 | 3);
  const std::function<void(Device&)> draw = [&](Device& D) {
    DrawSmallShapes(D, 400);
    D.Save();
    D.ClipIntersect(Rect(20.5, 90.25, 150, 120), FillRule::Winding);
    D.Fill(Rect(0, 0, w, h), FillRule::Winding, Gradient(30));
    // Scaled by whole numbers, on whole pixels: no sample falls between two of the picture's.
    D.DrawImage(picture, {30, 95}, {130, 95}, {30, 175}, Interpolation::Nearest, 0.8);
    D.Restore();
    Path curve;
    curve.MoveTo(200, 20);
    curve.CurveTo(260, 90, 120, 160, 210.5, 250.25);
    curve.LineTo(150, 120);
    curve.Close();
    D.Fill(curve, FillRule::EvenOdd, Paint::SolidColor(0xFF10C0C0u));
    D.BeginLayer(LayerKind{});
    D.Fill(Rect(60, 80, 100, 60), FillRule::Winding, Paint::SolidColor(0xFF2040E0u));
    D.EndLayer(0.5, BlendMode::Multiply);
  };
  Bitmap whole(w, h, pf32bit, 0xFF);
  {
    CairoDevice device(whole);
    draw(device);
  }
  DisplayList recording(w, h, int64_t{64} << 20);
  draw(recording);
  ASSERT_TRUE(recording.Complete());
  int64_t differing = 0;
  for (int32_t top = 0; top < h; top += 110) {
    const int32_t rows = std::min(110, h - top);
    Bitmap band(w, rows, pf32bit, 0xFF);
    {
      CairoDevice device(band);
      recording.Play(device, 0, top);
    }
    // The colours (B, G, R) of every pixel.
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < w; ++x)
        differing += std::memcmp(band.ScanLine(y) + 4 * x, whole.ScanLine(top + y) + 4 * x, 3) != 0;
  }
  EXPECT_EQ(differing, 0);
}

TEST(DisplayList, ABandMakesOnlyTheSoftMasksDrawnThroughInIt) {
  // Two soft masks made from groups (their pixels' red as the mask), one drawn through near the
  // top and one near the bottom of the page, the second group inside a layer: each band makes
  // only the mask that something in it is drawn through, and the bands are the page drawn whole.
  constexpr int32_t w = 200, h = 300;
  int32_t made = 0;
  const DisplayList::MaskMaker maker = [&](const Image& Picture, int32_t, int32_t) {
    ++made;
    auto mask = std::make_shared<AlphaMask>();
    mask->Width = Picture.Width, mask->Height = Picture.Height;
    mask->Values.resize(size_t(Picture.Width) * size_t(Picture.Height));
    for (size_t i = 0; i < mask->Values.size(); ++i) mask->Values[i] = Picture.Pixels[i * 4 + 2];
    return std::shared_ptr<const AlphaMask>(mask);
  };
  // The mask of a group of a red box over (X, Y), made on Into (a recording, or a bitmap device).
  auto group = [&](Device& Into, double Y) -> std::shared_ptr<const AlphaMask> {
    Into.BeginLayer(LayerKind{false, true, true});
    Into.Fill(Rect(20, Y, 120, 30), FillRule::Winding, Paint::SolidColor(0xFFFF0000u));
    if (auto* recording = dynamic_cast<DisplayList*>(&Into)) return recording->EndLayerToMask(maker);
    Image picture;
    if (!Into.EndLayerToImage(picture)) return nullptr;
    return maker(picture, 0, 0);
  };
  const std::function<void(Device&)> draw = [&](Device& D) {
    D.Fill(Rect(0, 0, w, h), FillRule::Winding, Gradient(10));
    D.SetSoftMask(group(D, 15));
    D.Fill(Rect(10, 10, 150, 50), FillRule::Winding, Paint::SolidColor(0xFF00A000u));
    D.SetSoftMask(nullptr);
    D.BeginLayer(LayerKind{});
    const auto low = group(D, 250);
    D.EndLayer(1, BlendMode::Normal);
    D.SetSoftMask(low);
    D.Fill(Rect(10, 240, 150, 50), FillRule::Winding, Paint::SolidColor(0xFF0000A0u));
    D.SetSoftMask(nullptr);
  };
  Bitmap whole(w, h, pf32bit, 0xFF);
  {
    CairoDevice device(whole);
    draw(device);
  }
  DisplayList recording(w, h, int64_t{64} << 20);
  draw(recording);
  ASSERT_TRUE(recording.Complete());
  made = 0;
  int64_t differing = 0;
  for (int32_t top = 0; top < h; top += 100) {
    Bitmap band(w, 100, pf32bit, 0xFF);
    {
      CairoDevice device(band);
      recording.Play(device, 0, top);
    }
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < w; ++x)
        differing += std::memcmp(band.ScanLine(y) + 4 * x, whole.ScanLine(top + y) + 4 * x, 3) != 0;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(made, 2);  // the top mask for the first band, the bottom one for the last
}
