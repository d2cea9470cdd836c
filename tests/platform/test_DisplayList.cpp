// The recording of a page's drawing that large pages are written from a band at a time: it counts
// the bytes it really holds (so its limit bounds the memory it takes), holds a paint or pen that
// repeats once (and the pixels of small picture paints once, however many paints have them), and
// its bands played onto bitmaps are the drawing made on the whole page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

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

// The pixels (their colours) of a drawing of W x H recorded and played in bands of BandRows that
// differ from the same drawing drawn whole onto one bitmap.
int64_t BandsDifferFromWhole(int32_t W, int32_t H, const std::function<void(Device&)>& Draw, int32_t BandRows) {
  Bitmap whole(W, H, pf32bit, 0xFF);
  {
    CairoDevice device(whole);
    Draw(device);
  }
  DisplayList recording(W, H, int64_t{64} << 20);
  Draw(recording);
  EXPECT_TRUE(recording.Complete());
  int64_t differing = 0;
  for (int32_t top = 0; top < H; top += BandRows) {
    const int32_t rows = std::min(BandRows, H - top);
    Bitmap band(W, rows, pf32bit, 0xFF);
    {
      CairoDevice device(band);
      recording.Play(device, 0, top);
    }
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < W; ++x)
        differing += std::memcmp(band.ScanLine(y) + 4 * x, whole.ScanLine(top + y) + 4 * x, 3) != 0;
  }
  return differing;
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
  EXPECT_EQ(BandsDifferFromWhole(w, h, draw, 110), 0);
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

namespace {

// A small picture of W x H pixels, its colours from Seed (the first pixel's blue and green are
// Seed's low bytes, so no two seeds below 65,536 give the same picture); opaque unless Alpha is
// below 255.
std::shared_ptr<const Image> SmallPicture(int32_t W, int32_t H, uint32_t Seed, uint8_t Alpha = 255) {
  auto picture = std::make_shared<Image>(W, H);
  for (size_t i = 0; i < picture->Pixels.size(); ++i)
    picture->Pixels[i] = i % 4 == 3 ? Alpha : uint8_t((i * 29 + Seed * 83) % 251);
  picture->Pixels[0] = uint8_t(Seed), picture->Pixels[1] = uint8_t(Seed >> 8);
  return picture;
}

Paint PicturePaint(std::shared_ptr<const Image> Picture, double X, double Y) {
  Paint p;
  p.Type = Paint::Picture;
  p.Argb = 0;
  p.Pixels = std::move(Picture);
  p.Origin = {X, Y};
  return p;
}

}  // namespace

TEST(DisplayList, KeepsTheSamePixelsOfSmallPicturePaintsOnce) {
  // Small fills, each with a picture paint of its own (a new picture every time, as a shading
  // under a small fill is painted): what the allocator holds is what the recording counts, and a
  // fill costs its operation, its path and its paint's head, the pixels counted once for every
  // picture with the same ones (20 looks in the first case) and at three bytes a pixel when
  // opaque (every look new in the others).
  struct Case {
    const char* Name;
    int32_t Looks;  // different pictures among the fills
    uint8_t Alpha;
    int64_t MostPerFill;
  };
  constexpr int32_t fills = 20000;
  // An operation (32), a rectangle (36) with its paint's place (8), the paint's head (48), and
  // the last blocks' room not yet used; a new picture of 7 x 7 adds its length (4), its pixels
  // (147 opaque, 196 not) and its index entry. (A Paint holding an Image of its own took about
  // 500 bytes a fill.)
  const Case cases[] = {{"repeated looks", 20, 255, 145}, {"every look new, opaque", fills, 255, 345},
                        {"every look new, translucent", fills, 128, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<DisplayList> recording;
    const int64_t peak = orvtest::PeakBytes([&] {
      recording = std::make_unique<DisplayList>(612, 792, int64_t{1} << 30);
      for (int32_t i = 0; i < fills; ++i) {
        const double x = (i * 7) % 590, y = (i * 13) % 770;
        recording->Fill(Rect(x, y, 5, 5), FillRule::Winding,
                        PicturePaint(SmallPicture(7, 7, uint32_t(i % c.Looks), c.Alpha), std::floor(x), std::floor(y)));
      }
    });
    ASSERT_TRUE(recording->Complete());
    EXPECT_EQ(recording->Count(), size_t(fills));
    const int64_t slack = 64 << 10;
    EXPECT_LE(peak, recording->Bytes() + slack) << "held " << peak << ", counted " << recording->Bytes();
    EXPECT_GE(peak + slack, recording->Bytes() * 9 / 10) << "held " << peak << ", counted " << recording->Bytes();
    EXPECT_LT(recording->Bytes() / fills, c.MostPerFill) << recording->Bytes();
  }
}

TEST(DisplayList, PicturePaintsPlayedInBandsAreTheWholePage) {
  // Picture paints of every kind the recording keeps in its store or in its table, each filled
  // twice in a row and once more with the same pixels elsewhere, played onto bands whose edges
  // cut through them: every pixel is the one drawn on the whole page. Pictures meet the device
  // one to one (whole-pixel origins, a quarter-turn map), so no sample falls between two pixels.
  constexpr int32_t w = 200, h = 260;
  auto mapped = [](Paint P) {
    P.Mapped = true;
    const double map[6] = {0, 1, -1, 0, P.Origin.X + 9, P.Origin.Y};
    std::copy(std::begin(map), std::end(map), P.Map);
    return P;
  };
  auto repeated = [](Paint P) {
    P.Extend = GradientExtend::Repeat;
    return P;
  };
  auto premultiplied = [](std::shared_ptr<const Image> Picture) {
    auto p = std::make_shared<Image>(*Picture);
    p->Premultiplied = true;
    for (size_t i = 0; i < p->Pixels.size(); i += 4)
      for (size_t c = 0; c < 3; ++c) p->Pixels[i + c] = uint8_t(p->Pixels[i + c] * p->Pixels[i + 3] / 255);
    return std::shared_ptr<const Image>(p);
  };
  std::vector<Paint> paints = {
      PicturePaint(SmallPicture(9, 7, 1), 10, 20),
      PicturePaint(SmallPicture(9, 7, 2, 140), 10, 60),
      PicturePaint(premultiplied(SmallPicture(9, 7, 3, 90)), 10, 100),
      mapped(PicturePaint(SmallPicture(9, 7, 4), 10, 140)),
      repeated(PicturePaint(SmallPicture(4, 3, 5), 10, 180)),
      PicturePaint(SmallPicture(80, 60, 6), 10, 190),  // over the small-picture size: the table
  };
  paints[0].P0 = {3, 4};  // points of its own, kept with the paint
  const std::function<void(Device&)> draw = [&](Device& D) {
    for (const Paint& p : paints) {
      const double x = p.Origin.X, y = p.Origin.Y;
      D.Fill(Rect(x, y, 30, 25), FillRule::Winding, p);
      D.Fill(Rect(x + 2, y + 3, 30, 25), FillRule::Winding, p);
      Paint moved = p;
      moved.Origin = {x + 120, y};
      if (moved.Mapped) moved.Map[4] += 120;
      D.Fill(Rect(x + 120, y, 30, 25), FillRule::EvenOdd, moved);
    }
  };
  EXPECT_EQ(BandsDifferFromWhole(w, h, draw, 37), 0);
}
