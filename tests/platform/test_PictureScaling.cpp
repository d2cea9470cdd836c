// Resampling pictures to device pixels: the weights of one axis (area averaging where a device
// pixel covers several picture pixels; where it covers less than one, the pixel under the centre,
// the two nearest blended, or still the area for a picture reduced before), and whole pictures
// read in place (flipped, turned) with their colours averaged by opacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PictureScaling.h"

using namespace plat;

namespace {

// The taps of device pixel D as "first:w,w,..." with the weights in 1/One units rounded to 1/1000.
std::string TapsOf(const ScaleAxis& A, int32_t D) {
  std::string s = std::to_string(A.First(D)) + ":";
  for (int32_t k = 0; k < A.Taps(D); ++k) {
    if (k) s += ",";
    s += std::to_string((A.Weights(D)[k] * 1000 + ScaleAxis::One / 2) / ScaleAxis::One);
  }
  return s;
}

}  // namespace

TEST(PictureScaling, AxisWeights) {
  struct Case {
    const char* name;
    int32_t source;
    double start, step;
    int32_t count;
    Interpolation enlarge;
    std::vector<std::string> expect;
  } cases[] = {
      {"three pixels into one", 3, 0, 3, 1, Interpolation::Nearest, {"0:333,333,333"}},
      {"three into two: a pixel shared", 3, 0, 1.5, 2, Interpolation::Nearest, {"0:667,333", "1:333,667"}},
      {"from inside the line", 6, 1.5, 2, 2, Interpolation::Nearest, {"1:250,500,250", "3:250,500,250"}},
      {"past the end: the edge pixel", 2, 1, 2, 2, Interpolation::Nearest, {"1:1000", "1:1000"}},
      {"nearest, doubled", 2, 0, 0.5, 4, Interpolation::Nearest, {"0:1000", "0:1000", "1:1000", "1:1000"}},
      // Centre 1.5 of 3 device pixels over 2 picture pixels lies on their boundary: the first.
      {"nearest, a centre on a boundary", 2, 0, 2.0 / 3, 3, Interpolation::Nearest, {"0:1000", "0:1000", "1:1000"}},
      {"smooth, doubled", 2, 0, 0.5, 4, Interpolation::Smooth, {"0:1000", "0:750,250", "0:250,750", "1:1000"}},
      {"one to one", 3, 0, 1, 3, Interpolation::Smooth, {"0:1000", "1:1000", "2:1000"}},
      // A picture reduced before it is drawn keeps being averaged where its last step enlarges.
      {"averaged, enlarged", 2, 0, 2.0 / 3, 3, Interpolation::Average, {"0:1000", "0:500,500", "1:1000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScaleAxis a(c.source, c.start, c.step, c.count, c.enlarge);
    ASSERT_EQ(a.Count(), c.count);
    std::vector<std::string> got;
    for (int32_t d = 0; d < a.Count(); ++d) {
      int32_t sum = 0;
      for (int32_t k = 0; k < a.Taps(d); ++k) sum += a.Weights(d)[k];
      EXPECT_EQ(sum, ScaleAxis::One) << d;
      got.push_back(TapsOf(a, d));
    }
    EXPECT_EQ(got, c.expect);
  }
}

// A black column one pixel wide in a white 9 x 9 picture, reduced to 3 x 3, is a column of the
// third of black in the device pixel that covers it; read turned (the steps exchanged) it is a
// row, and read flipped it is the same column from the other side.
TEST(PictureScaling, ReducedLinesStayVisibleWhateverTheReading) {
  Image p(9, 9);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      uint8_t* px = p.Pixel(x, y);
      px[0] = px[1] = px[2] = x == 4 ? 0 : 255;
      px[3] = 255;
    }
  const ScaleAxis third(9, 0, 3, 3, Interpolation::Nearest);
  struct Case {
    const char* name;
    const uint8_t* origin;
    int64_t stepU, stepV;
    bool row;  // the line runs across (a row) rather than down
  } cases[] = {
      {"straight", p.Pixel(0, 0), 4, 9 * 4, false},
      {"mirrored", p.Pixel(8, 0), -4, 9 * 4, false},
      {"turned", p.Pixel(0, 0), 9 * 4, 4, true},
      {"turned and flipped", p.Pixel(0, 8), -9 * 4, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out = ResamplePicture(c.origin, c.stepU, c.stepV, third, third);
    ASSERT_EQ(out.Width, 3);
    ASSERT_EQ(out.Height, 3);
    EXPECT_TRUE(out.Premultiplied);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        const bool onLine = (c.row ? y : x) == 1;
        EXPECT_NEAR(out.Pixel(x, y)[1], onLine ? 170 : 255, 1) << x << "," << y;
        EXPECT_EQ(out.Pixel(x, y)[3], 255);
      }
  }
}

// Colours average by their opacity: a transparent red pixel beside an opaque blue one gives blue
// at half opacity, with no red in it.
TEST(PictureScaling, ColoursAverageByOpacity) {
  Image p(2, 1);
  p.Premultiplied = true;
  const uint8_t clearRed[4] = {0, 0, 0, 0}, blue[4] = {255, 0, 0, 255};  // B, G, R, A premultiplied
  std::copy_n(clearRed, 4, p.Pixel(0, 0));
  std::copy_n(blue, 4, p.Pixel(1, 0));
  const Image out = ResamplePicture(p.Pixel(0, 0), 4, 8, ScaleAxis(2, 0, 2, 1, Interpolation::Nearest),
                                    ScaleAxis(1, 0, 1, 1, Interpolation::Nearest));
  ASSERT_EQ(out.Width, 1);
  const uint8_t* q = out.Pixel(0, 0);
  EXPECT_NEAR(q[3], 128, 1);
  EXPECT_NEAR(q[0], 128, 1);
  EXPECT_EQ(q[1], 0);
  EXPECT_EQ(q[2], 0);
}
