// Shading patterns: axial shadings reduced to end points and colour stops, the colour spaces and
// functions they accept, everything that leaves them unloaded, and the stops compared with the
// colours pdftoppm paints at the same places along the axis.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/render/ORVPattern.h"
#include "tests/engine/render/PixelOracle.h"
#include "tests/engine/render/RenderObjects.h"

namespace {

using orvtest::RenderObjects;

std::vector<TPDFRGB> StopsOf(const TORVPattern& P) {
  std::vector<TPDFRGB> Out;
  for (int32_t K = 0; K < P.GetStopCount(); ++K)
    Out.push_back({P.GetStopColor(K, 0), P.GetStopColor(K, 1), P.GetStopColor(K, 2)});
  return Out;
}

void ExpectStops(const std::vector<TPDFRGB>& Got, const std::vector<TPDFRGB>& Want, double Tolerance, const std::string& Label) {
  ASSERT_EQ(Got.size(), Want.size()) << Label;
  for (size_t K = 0; K < Got.size(); ++K)
    for (size_t C = 0; C < 3; ++C) EXPECT_NEAR(Got[K][C], Want[K][C], Tolerance) << Label << " stop " << K << " #" << C;
}

const char* RedToBlue = "<</FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1>>";

TEST(ORVPattern, AxialRGBShadingAndItsEntries) {
  RenderObjects O;
  TPDFSimpleColorManager M;
  TORVPattern P(&M);
  auto* Shading = O.Dict(std::string("<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 20 110 40] /Extend [true false] "
                                     "/Function ") + RedToBlue + ">>");
  P.Load(Shading);
  EXPECT_EQ(P.State, TORVPattern::AxialLoaded);
  EXPECT_EQ(P.Dictionary, Shading);
  ExpectStops(StopsOf(P), {{1, 0, 0}, {0, 0, 1}}, 0, "red to blue");
  const double Coords[] = {10, 20, 110, 40, 0, 0};
  for (int I = 0; I < 6; ++I) EXPECT_EQ(P.GetCoord(I), Coords[I]) << I;
  EXPECT_EQ(P.GetCoord(-1), 0);
  EXPECT_TRUE(P.ExtendStart);
  EXPECT_FALSE(P.ExtendEnd);
  EXPECT_EQ(P.T0, 0);
  EXPECT_EQ(P.T1, 1);
  EXPECT_EQ(P.GetStopColor(0, 3), 0);
  EXPECT_EQ(P.GetStopColor(2, 0), 0);
  EXPECT_EQ(P.GetStopColor(-1, 0), 0);

  // A pattern dictionary with its shading and matrix behind references.
  O.Define(8, Shading);
  O.Define(9, O.Parse("[2 0 0 2 5 6]"));
  TORVPattern Q(&M);
  Q.Load(O.Dict("<</PatternType 2 /Shading 8 0 R /Matrix 9 0 R>>"));
  EXPECT_EQ(Q.State, TORVPattern::AxialLoaded);
  EXPECT_EQ(Q.Matrix, (std::array<double, 6>{2, 0, 0, 2, 5, 6}));
  EXPECT_EQ(Q.GetStopCount(), 2);
  // A matrix that is not six numbers leaves the identity; a tiling pattern loads nothing.
  Q.Load(O.Dict("<</PatternType 2 /Shading 8 0 R /Matrix [2 0 0 2 5]>>"));
  EXPECT_EQ(Q.Matrix, (std::array<double, 6>{1, 0, 0, 1, 0, 0}));
  Q.Load(O.Dict("<</PatternType 1 /Shading 8 0 R>>"));
  EXPECT_EQ(Q.State, TORVPattern::NotLoaded);
  EXPECT_EQ(Q.GetStopCount(), 0);
  Q.Load(nullptr);
  EXPECT_EQ(Q.State, TORVPattern::NotLoaded);
}

TEST(ORVPattern, StopsByFunctionAndColourSpace) {
  RenderObjects O;
  TPDFSimpleColorManager M;
  O.Define(50, O.Stream("<</N 3>>", "profile"));
  O.Define(51, O.Stream("<</N 4 /Alternate /DeviceCMYK>>", "profile"));
  O.Define(52, O.Stream("<</FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [3] /BitsPerSample 8>>",
                        std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff", 9)));
  O.Define(53, O.Stream("<</FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [1] /BitsPerSample 8>>", "\x40\x80\xc0"));
  const TPDFRGB CMYKHalf = M.CMYKToRGB({0.5, 0, 0, 0});
  struct Case {
    const char* Space;
    const char* Function;
    const char* Domain;
    std::vector<TPDFRGB> Stops;
  };
  const Case Cases[] = {
      // Two linear parts stitched at 5 over [0 10]: six stops at 0, 2, 4, 6, 8, 10.
      {"/DeviceRGB",
       "<</FunctionType 3 /Domain [0 10] /Bounds [5] /Encode [0 1 0 1] /Functions ["
       "<</FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0]>> <</FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [0 1 0]>>]>>",
       "[0 10]",
       {{0, 0, 0}, {0.4, 0, 0}, {0.8, 0, 0}, {0, 0.2, 0}, {0, 0.6, 0}, {0, 1, 0}}},
      {"/DeviceCMYK", "<</FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0]>>", "[0 0.5]",
       {{1, 1, 1}, {CMYKHalf[0], CMYKHalf[1], CMYKHalf[2]}}},
      // A sampled function gives Size[0] stops; one sample gives one stop at the Domain start.
      {"[/ICCBased 50 0 R]", "52 0 R", "[0 1]", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"[/ICCBased 51 0 R]", "<</FunctionType 2 /Domain [0 1] /C0 [0 0 0 1] /C1 [0 0 0 1]>>", "[0 1]",
       {{0.1373, 0.1216, 0.1255}, {0.1373, 0.1216, 0.1255}}},
      {"/DeviceRGB", "53 0 R", "[0 1]", {{0x40 / 255.0, 0x80 / 255.0, 0xc0 / 255.0}}},
      // Outputs outside 0..1 are clipped; a function without /Range is accepted when it gives n
      // outputs at 0.
      {"/DeviceRGB",
       "<</FunctionType 3 /Domain [0 1] /Functions [<</FunctionType 2 /Domain [0 1] /C0 [-1 0.5 2] /C1 [0 0 0]>>]>>",
       "[0 1]",
       {{0, 0.5, 1}, {0, 1.0 / 3, 1}, {0, 1.0 / 6, 2.0 / 3}, {0, 0, 0}}},
      // Separation and DeviceN stops come from the spaces' packed colours.
      {"[/Separation /Spot /DeviceRGB <</FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.5 0 0]>>]",
       "<</FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0]>>", "[0 1]", {{0.5, 0, 0}, {1, 1, 1}}},
      {"[/DeviceN [/A /B] /DeviceGray <</FunctionType 4 /Domain [0 1 0 1] /Range [0 1]>>]",
       "<</FunctionType 2 /Domain [0 1] /C0 [0.2 0.4] /C1 [1 0]>>", "[0 1]",
       {{0.4, 0.4, 0.4}, {0, 0, 0}}},
  };
  for (const auto& C : Cases) {
    TORVPattern P(&M);
    P.Load(O.Dict(std::string("<</ShadingType 2 /ColorSpace ") + C.Space + " /Coords [0 0 1 0] /Domain " + C.Domain +
                  " /Function " + C.Function + ">>"));
    EXPECT_EQ(P.State, TORVPattern::AxialLoaded) << C.Space << " " << C.Function;
    ExpectStops(StopsOf(P), C.Stops, 0.5 / 255 + 1e-4, std::string(C.Space) + " " + C.Function);
  }
}

TEST(ORVPattern, StopCountIsBoundedAndClipped) {
  RenderObjects O;
  TPDFSimpleColorManager M;
  TORVPattern P(&M);
  // A sampled function of 100,000 samples (its data missing reads as zeros) gives at most 256 stops.
  P.Load(O.Dict("<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function "
                "<</FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [100000] /BitsPerSample 8>>>>"));
  EXPECT_EQ(P.State, TORVPattern::AxialLoaded);
  EXPECT_EQ(P.GetStopCount(), TORVPattern::MaxStops);
  // Calculator outputs beyond 0..1 and NaN are clipped.
  TPDFStream* Program = O.Stream("<</FunctionType 4 /Domain [0 1] /Range [-5 5 -5 5 -5 5]>>", "{ 3 mul dup -1 sqrt }");
  O.Define(60, Program);
  P.Load(O.Dict("<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 60 0 R>>"));
  EXPECT_EQ(P.State, TORVPattern::AxialLoaded);
  ExpectStops(StopsOf(P), {{0, 0, 0}, {1, 1, 0}}, 0, "clipped");
}

TEST(ORVPattern, UnsupportedShadingsStayUnloaded) {
  RenderObjects O;
  TPDFSimpleColorManager M;
  O.Define(70, O.Stream("<</N 4>>", "profile"));
  O.Define(71, O.Stream("<</N 3 /Alternate /DeviceGray>>", "profile"));
  const std::string F = RedToBlue;
  const std::string Cases[] = {
      "<</ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 1] /Function " + F + ">>",
      "<</ShadingType 4 /ColorSpace /DeviceRGB /Function " + F + ">>",
      "<</ShadingType 7 /ColorSpace /DeviceRGB /Function " + F + ">>",
      "<</ShadingType /Axial /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function " + F + ">>",
      "<</ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function <</FunctionType 2 /Domain [0 1]>>>>",
      "<</ShadingType 2 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /Coords [0 0 1 0] /Function " + F + ">>",
      "<</ShadingType 2 /ColorSpace [/Lab <<>>] /Coords [0 0 1 0] /Function " + F + ">>",
      "<</ShadingType 2 /ColorSpace [/ICCBased 70 0 R] /Coords [0 0 1 0] /Function " + F + ">>",
      "<</ShadingType 2 /ColorSpace [/ICCBased 71 0 R] /Coords [0 0 1 0] /Function " + F + ">>",
      "<</ShadingType 2 /ColorSpace [/ICCBased (garbage)] /Coords [0 0 1 0] /Function " + F + ">>",
      "<</ShadingType 2 /ColorSpace [/DeviceRGB] /Coords [0 0 1 0] /Function " + F + ">>",
      "<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 (x) 0] /Function " + F + ">>",
      "<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [" + F + " " + F + " " + F + "]>>",
      "<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0]>>",
      "<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function <</FunctionType 9>>>>",
      "<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function <</FunctionType 2 /Domain [0 1 0 1] "
      "/C0 [0 0 0]>>>>",
      "<</ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function " + F + ">>",
      "<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function <</FunctionType 3 /Domain [0 1] "
      "/Functions [(no)]>>>>",
  };
  for (const auto& C : Cases) {
    TORVPattern P(&M);
    P.Load(O.Dict(C));
    EXPECT_EQ(P.State, TORVPattern::NotLoaded) << C;
    EXPECT_EQ(P.GetStopCount(), 0) << C;
  }
  // Coords that are not a four-element array leave the coordinates as they are, and load.
  TORVPattern P(&M);
  P.Load(O.Dict("<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [1 2 3] /Function " + F + ">>"));
  EXPECT_EQ(P.State, TORVPattern::AxialLoaded);
  EXPECT_EQ(P.GetCoord(2), 0);

  // A function error while the stops are sampled (here at the last stop) passes on and leaves
  // nothing loaded.
  O.Define(72, O.Stream("<</FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]>>", "{ dup 1 eq { 0 div } if dup dup }"));
  EXPECT_THROW(P.Load(O.Dict("<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 72 0 R>>")), EPDFFunctionError);
  EXPECT_EQ(P.State, TORVPattern::NotLoaded);
  EXPECT_EQ(P.GetStopCount(), 0);
}

// The colour stops against what pdftoppm paints: the shading runs across the page from x = 0 to
// x = Width, so stop k of n sits at pixel column k * (Width - 1) / (n - 1) (pixel centres from 0.5
// to Width - 0.5). RGB stops must match within 2 levels (the renderer samples its own gradient at
// pixel centres, half a pixel off the stop). CMYK stops are compared after the two corner colours
// in which pdftoppm's CMYK conversion differs are moved (ToPdftoppmCMYK).
TEST(ORVPatternOracle, StopsMatchPdftoppmAlongTheAxis) {
  ORV_REQUIRE_TOOL("pdftoppm");
  struct Case {
    const char* Space;
    const char* Function;
    int Tolerance;
  };
  const Case Cases[] = {
      {"/DeviceRGB", "<</FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1>>", 2},
      {"/DeviceRGB",
       "<</FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
       "<</FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 0] /N 1>> <</FunctionType 2 /Domain [0 1] /C0 [0 0.5 0] "
       "/C1 [0.2 0.2 1] /N 2>>]>>",
       2},
      {"/DeviceCMYK", "<</FunctionType 2 /Domain [0 1] /C0 [0 0.2 0.9 0] /C1 [0.8 0.1 0 0.3] /N 1>>", 2},
      {"[/Separation /Spot /DeviceRGB <</FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.1 0.3 0.8] /N 1>>]",
       "<</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1>>", 2},
  };
  const int Width = 201, Band = 10;
  std::string Resources = "<</Shading <<";
  std::string Content;
  int Row = 0;
  for (const auto& C : Cases) {
    Resources += "/Sh" + std::to_string(Row) + " <</ShadingType 2 /ColorSpace " + C.Space + " /Coords [0 0 " +
                 std::to_string(Width) + " 0] /Function " + C.Function + ">> ";
    Content += "q 0 " + std::to_string(Row * Band) + " " + std::to_string(Width) + " " + std::to_string(Band) +
               " re W n /Sh" + std::to_string(Row) + " sh Q\n";
    ++Row;
  }
  Resources += ">> >>";
  const auto Image = orvtest::RenderPage("pdftoppm", orvtest::OnePagePdf(Width, Row * Band, Content, Resources));
  ASSERT_TRUE(Image.has_value());

  RenderObjects O;
  TPDFSimpleColorManager M;
  Row = 0;
  for (const auto& C : Cases) {
    TORVPattern P(&M);
    P.Load(O.Dict(std::string("<</ShadingType 2 /ColorSpace ") + C.Space + " /Coords [0 0 " + std::to_string(Width) +
                  " 0] /Function " + C.Function + ">>"));
    ASSERT_EQ(P.State, TORVPattern::AxialLoaded) << C.Space;
    const int N = P.GetStopCount();
    for (int K = 0; K < N; ++K) {
      const int X = N == 1 ? 0 : K * (Width - 1) / (N - 1);
      const uint32_t Theirs = Image->At(X, Row * Band + Band / 2);
      TPDFRGB Stop{P.GetStopColor(K, 0), P.GetStopColor(K, 1), P.GetStopColor(K, 2)};
      if (std::string(C.Space) == "/DeviceCMYK") {
        // The stop's CMYK value, from the shading's function at the stop.
        const double T = N == 1 ? 0 : static_cast<double>(K) / (N - 1);
        const double Q[4] = {0.8 * T, 0.2 - 0.1 * T, 0.9 - 0.9 * T, 0.3 * T};
        EXPECT_NEAR(Stop[0], M.CMYKToRGB({Q[0], Q[1], Q[2], Q[3]})[0], 1e-9);
        orvtest::ToPdftoppmCMYK(Q[0], Q[1], Q[2], Q[3], Stop.data());
      }
      const uint32_t Ours = M.RGBToColorRef(Stop);
      EXPECT_LE(orvtest::ChannelDistance(Ours, Theirs), C.Tolerance)
          << C.Space << " stop " << K << " of " << N << ": ours " << std::hex << Ours << " theirs " << Theirs;
    }
    ++Row;
  }
}

}  // namespace
