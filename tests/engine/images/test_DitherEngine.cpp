#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/images/DitherEngine.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace {

struct RGB {
  int R, G, B;
};

plat::Bitmap MakeSource(int W, int H, const std::function<RGB(int X, int Y)>& Pixel) {
  plat::Bitmap B(W, H, plat::pf24bit);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const RGB C = Pixel(X, Y);
      uint8_t* P = B.ScanLine(Y) + X * 3;
      P[0] = static_cast<uint8_t>(C.B);
      P[1] = static_cast<uint8_t>(C.G);
      P[2] = static_cast<uint8_t>(C.R);
    }
  return B;
}

plat::Bitmap Uniform(int W, int H, int Grey) {
  return MakeSource(W, H, [&](int, int) { return RGB{Grey, Grey, Grey}; });
}

// The target bytes as rows of '0'/'1' (any other byte value shows as '?').
std::vector<std::string> Dither(const plat::Bitmap& Source) {
  plat::Bitmap Target(Source.Width(), Source.Height(), plat::pf8bit);
  EXPECT_TRUE(DitherToMonochrome(Source, Target));
  std::vector<std::string> Rows;
  for (int Y = 0; Y < Target.Height(); ++Y) {
    std::string Row;
    for (int X = 0; X < Target.Width(); ++X) {
      const uint8_t V = Target.ScanLine(Y)[X];
      Row += V == 0 ? '0' : V == 1 ? '1' : '?';
    }
    Rows.push_back(Row);
  }
  return Rows;
}

// ---------------------------------------------------------------- the lookup

TEST(Dithering, MonochromeLookupThresholdAndOutputColour) {
  struct Case {
    int R, G, B, Index;
  };
  // 77 R + 150 G + 29 B against 32512 (127 * 256), strictly above for white.
  const Case Cases[] = {
      {128, 128, 128, 1},  // 32768
      {127, 127, 127, 0},  // 32512: equal is not above
      {0, 0, 0, 0},
      {255, 255, 255, 1},
      {255, 0, 0, 0},      // 19635
      {0, 255, 0, 1},      // 38250
      {0, 0, 255, 0},      // 7395
      {255, 0, 255, 0},    // 27030
      {255, 64, 255, 1},   // 36630
  };
  TMonochromeLookup Lookup;
  EXPECT_EQ(Lookup.ColorCount(), 2);
  for (const Case& C : Cases) {
    int32_t OB = -1, OG = -1, OR = -1;
    EXPECT_EQ(Lookup.ColorToIndex(C.R, C.G, C.B, OB, OG, OR), C.Index) << C.R << "," << C.G << "," << C.B;
    const int Level = C.Index ? 255 : 0;
    EXPECT_EQ(OB, Level);
    EXPECT_EQ(OG, Level);
    EXPECT_EQ(OR, Level);
  }
}

// ---------------------------------------------------------------- the serpentine walk

TEST(Dithering, RowsRunSerpentine) {
  TMonochromeLookup Lookup;
  TStuckiDitherer D(5, &Lookup);
  EXPECT_EQ(D.Direction(), 1);
  EXPECT_EQ(D.Column(), 0);
  int32_t B, G, R;
  for (int i = 0; i < 5; ++i) D.DitherPixel(0, 0, 0, B, G, R);
  EXPECT_EQ(D.Column(), 5);
  D.NextRow();
  EXPECT_EQ(D.Direction(), -1);
  EXPECT_EQ(D.Column(), 4);
  for (int i = 0; i < 5; ++i) D.DitherPixel(0, 0, 0, B, G, R);
  EXPECT_EQ(D.Column(), -1);
  // A caller that runs past the edge gets a plain lookup, and nothing is written outside the rows.
  EXPECT_EQ(D.DitherPixel(200, 200, 200, B, G, R), 1);
  EXPECT_EQ(D.Column(), -2);
  D.NextRow();
  EXPECT_EQ(D.Direction(), 1);
  EXPECT_EQ(D.Column(), 0);
}

// ---------------------------------------------------------------- whole bitmaps

// Expected grids computed by hand and with an independent formulation (one error plane over the
// whole image, kernel applied by offsets, errors past the edges dropped). The mixed and grey-60
// grids differ from what a left-to-right-only walk gives, so they pin the serpentine order.
TEST(Dithering, MatchesHandComputedGrids) {
  struct Case {
    const char* Name;
    plat::Bitmap Source;
    std::vector<std::string> Expected;
  };
  const std::vector<Case> Cases = {
      // 127 gives 0 and an error of 127; 8 * 127 / 42 rounds to 24 on the right: 151 gives 1 ...
      {"grey 127", Uniform(6, 4, 127), {"010101", "101010", "010101", "101010"}},
      // One pixel wide: the error only goes down (800 and 400, then 952 and 476 ...).
      {"width 1, grey 100", Uniform(1, 8, 100), {"0", "0", "1", "0", "0", "1", "0", "0"}},
      {"grey 60", Uniform(7, 3, 60), {"0000000", "0000100", "0100010"}},
      {"mixed colours",
       MakeSource(6, 5,
                  [](int X, int Y) {
                    return RGB{(X * 50 + Y * 30) % 256, (X * 20 + 200 - Y * 40 + 256) % 256,
                               (Y * 70 + X * 5) % 256};
                  }),
       {"011000", "101110", "010111", "001101", "001000"}},
      {"single grey 128 pixel", Uniform(1, 1, 128), {"1"}},
      {"single grey 127 pixel", Uniform(1, 1, 127), {"0"}},
  };
  for (const Case& C : Cases) EXPECT_EQ(Dither(C.Source), C.Expected) << C.Name;
}

TEST(Dithering, BlackAndWhiteStayPureAndGreysKeepTheirMean) {
  for (const std::string& Row : Dither(Uniform(9, 7, 0))) EXPECT_EQ(Row, std::string(9, '0'));
  for (const std::string& Row : Dither(Uniform(9, 7, 255))) EXPECT_EQ(Row, std::string(9, '1'));

  // A uniform grey sets about Grey/255 of the pixels (the error is diffused, not lost).
  for (int Grey : {32, 64, 127, 128, 192, 230}) {
    const int N = 64;
    int Ones = 0;
    for (const std::string& Row : Dither(Uniform(N, N, Grey)))
      for (char C : Row) Ones += C == '1';
    EXPECT_NEAR(Ones / double(N * N), Grey / 255.0, 0.02) << "grey " << Grey;
  }
}

TEST(Dithering, RejectsMismatchedBitmapsAndKeepsTheTarget) {
  const plat::Bitmap Source = Uniform(4, 3, 200);
  struct Case {
    const char* Name;
    plat::Bitmap Source, Target;
  };
  const std::vector<Case> Cases = {
      {"source not 24-bit", plat::Bitmap(4, 3, plat::pf32bit), plat::Bitmap(4, 3, plat::pf8bit)},
      {"target not 8-bit", Source, plat::Bitmap(4, 3, plat::pf24bit)},
      {"target 1-bit", Source, plat::Bitmap(4, 3, plat::pf1bit)},
      {"width differs", Source, plat::Bitmap(5, 3, plat::pf8bit)},
      {"height differs", Source, plat::Bitmap(4, 2, plat::pf8bit)},
  };
  for (Case C : Cases) {
    if (C.Target.Height() > 0) std::fill(C.Target.Memory(), C.Target.Memory() + C.Target.Stride() * C.Target.Height(), 7);
    const plat::Bitmap Before = C.Target;
    EXPECT_FALSE(DitherToMonochrome(C.Source, C.Target)) << C.Name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(C.Target.Memory()), C.Target.Stride() * C.Target.Height()),
              std::string(reinterpret_cast<const char*>(Before.Memory()), Before.Stride() * Before.Height()))
        << C.Name;
  }

  plat::Bitmap EmptySource(0, 5, plat::pf24bit), EmptyTarget(0, 5, plat::pf8bit);
  EXPECT_TRUE(DitherToMonochrome(EmptySource, EmptyTarget));

  // Over the pixel budget: refused before any work.
  TOrvelPDFLimits::TScope Keep;
  TOrvelPDFLimits::SetBitmapPixelCap(11);
  plat::Bitmap Target(4, 3, plat::pf8bit);
  EXPECT_FALSE(DitherToMonochrome(Source, Target));
  TOrvelPDFLimits::SetBitmapPixelCap(12);
  EXPECT_TRUE(DitherToMonochrome(Source, Target));
}

// ImageMagick as the oracle of the picture: the dithered grey ramp, written as a two-entry
// palette BMP, is bilevel, and blurred it matches the blurred source.
TEST(Dithering, DitheredRampLooksLikeTheRamp) {
  ORV_REQUIRE_TOOL("convert");
  ORV_REQUIRE_TOOL("compare");
  ORV_REQUIRE_TOOL("identify");
  const int W = 128, H = 48;
  const plat::Bitmap Source = MakeSource(W, H, [&](int X, int) {
    const int V = X * 255 / (W - 1);
    return RGB{V, V, V};
  });
  plat::Bitmap Target(W, H, plat::pf8bit);
  ASSERT_TRUE(DitherToMonochrome(Source, Target));
  Target.SetPalette({{0, 0, 0}, {255, 255, 255}});
  Target.SetPixelFormat(plat::pf1bit);

  orvtest::TempDir Dir;
  const auto Save = [&](const plat::Bitmap& B, const std::string& Name) {
    plat::TMemoryStream S;
    B.SaveToStream(S);
    S.SetPosition(0);
    orvtest::WriteFileBytes(Dir / Name, S.ReadRest());
    return (Dir / Name).string();
  };
  const std::string Src = Save(Source, "ramp.bmp"), Out = Save(Target, "dithered.bmp");

  const auto Type = orvtest::RunTool({"identify", "-format", "%[type] %k", Out});
  ASSERT_EQ(Type.exit_code, 0) << Type.err;
  EXPECT_EQ(Type.out, "Bilevel 2");

  const std::string A = (Dir / "a.png").string(), B = (Dir / "b.png").string();
  for (const auto& [In, To] : {std::pair{Src, A}, std::pair{Out, B}}) {
    const auto R = orvtest::RunTool({"convert", In, "-colorspace", "Gray", "-blur", "0x3", To});
    ASSERT_EQ(R.exit_code, 0) << R.err;
  }
  // Crop the 6-pixel border where the blur sees the edge.
  const auto R = orvtest::RunTool({"compare", "-metric", "RMSE", A + "[116x36+6+6]", B + "[116x36+6+6]", "null:"});
  ASSERT_NE(R.exit_code, -1);
  const auto Open = R.err.find('(');
  ASSERT_NE(Open, std::string::npos) << R.err;
  const double Rmse = std::atof(R.err.c_str() + Open + 1);
  EXPECT_LT(Rmse, 0.05) << R.err;
}

}  // namespace
