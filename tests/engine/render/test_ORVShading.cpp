// Shadings read whole and painted pixel by pixel: the colour and coverage of axial and radial
// shadings with and without /Extend, the function-based type through its matrix, mesh triangles
// sharing edges, the colour spaces they evaluate into, /Background and /BBox, and the entries
// that leave a shading unread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/images/PDFColorManager.h"
#include "engine/render/ORVPattern.h"
#include "engine/render/ORVShading.h"
#include "tests/engine/render/RenderObjects.h"

namespace {

using orvtest::RenderObjects;

const char* RedToBlue = "<</FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1>>";

struct TPixel {
  int R, G, B, A;
};

TPixel At(const plat::Image& I, int X, int Y) {
  const uint8_t* P = I.Pixel(X, Y);
  return {P[2], P[1], P[0], P[3]};
}

void ExpectPixel(const plat::Image& I, int X, int Y, TPixel Want, const std::string& Label) {
  const TPixel Got = At(I, X, Y);
  EXPECT_NEAR(Got.R, Want.R, 3) << Label << " at " << X << "," << Y;
  EXPECT_NEAR(Got.G, Want.G, 3) << Label << " at " << X << "," << Y;
  EXPECT_NEAR(Got.B, Want.B, 3) << Label << " at " << X << "," << Y;
  EXPECT_EQ(Got.A, Want.A) << Label << " at " << X << "," << Y;
}

struct TShadingFixture {
  RenderObjects O;
  TPDFSimpleColorManager Manager;
  TORVShading Shading;
  bool Load(const std::string& Dict, const std::string& Data = std::string()) {
    TPDFStream* S = Data.empty() ? nullptr : O.Stream(Dict, Data);
    TPDFDictionary* D = S != nullptr ? S->Dictionary : O.Dict(Dict);
    return Shading.Load(D, S, nullptr, {}, {}, &Manager);
  }
  // Pixel (i, j) samples the shading at the point (i, j).
  plat::Image Paint(int W, int H, bool Background = false, TPDFMatrix M = {1, 0, 0, 1, 0.5, 0.5}) {
    plat::Image I;
    EXPECT_TRUE(Shading.Rasterize(M, 0, 0, W, H, 1, Background, I));
    return I;
  }
};

constexpr TPixel None{0, 0, 0, 0};

TEST(ORVShading, AxialFollowsExtendAndTheFunctionShape) {
  // Red to blue along x from 10 to 30.
  for (const bool Extend : {false, true}) {
    TShadingFixture F;
    ASSERT_TRUE(F.Load(std::string("<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 30 0] /Extend [") +
                       (Extend ? "true true" : "false false") + "] /Function " + RedToBlue + ">>"));
    const plat::Image I = F.Paint(40, 1);
    const std::string Label = Extend ? "extended" : "not extended";
    ExpectPixel(I, 19, 0, {140, 0, 115, 255}, Label);  // t = 0.45
    ExpectPixel(I, 30, 0, {0, 0, 255, 255}, Label);
    ExpectPixel(I, 9, 0, Extend ? TPixel{255, 0, 0, 255} : None, Label);
    ExpectPixel(I, 31, 0, Extend ? TPixel{0, 0, 255, 255} : None, Label);
  }
  // An exponential function with N 2 is not a straight ramp: halfway gives a quarter.
  TShadingFixture F;
  ASSERT_TRUE(F.Load("<</ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 0 100] "
                     "/Function <</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2>> >>"));
  const plat::Image I = F.Paint(1, 100);
  ExpectPixel(I, 0, 50, {64, 64, 64, 255}, "N 2 at 0.5");
}

TEST(ORVShading, RadialTakesTheLargestCircleThroughEachPoint) {
  // Concentric circles of radius 0 to 10 around (10, 10).
  TShadingFixture F;
  ASSERT_TRUE(F.Load(std::string("<</ShadingType 3 /ColorSpace /DeviceRGB /Coords [10 10 0 10 10 10] /Function ") +
                     RedToBlue + ">>"));
  const plat::Image I = F.Paint(30, 20);
  ExpectPixel(I, 15, 10, {128, 0, 128, 255}, "radius 5");
  ExpectPixel(I, 25, 10, None, "beyond the outer circle");
  // Two circles side by side, extended at both ends: the cone of circles covers the area
  // between them and beyond the larger one, but not behind the smaller one. The point (20, 10)
  // lies on the circles of s = 1/3 and s = 3/4: the larger one is taken.
  TShadingFixture G;
  ASSERT_TRUE(G.Load(std::string("<</ShadingType 3 /ColorSpace /DeviceRGB /Coords [10 10 2 30 10 6] "
                                 "/Extend [true true] /Function ") + RedToBlue + ">>"));
  const plat::Image J = G.Paint(60, 20);
  ExpectPixel(J, 20, 10, {64, 0, 191, 255}, "between the circles");
  ExpectPixel(J, 45, 10, {0, 0, 255, 255}, "beyond the end circle");
  ExpectPixel(J, 5, 10, {255, 0, 0, 255}, "inside the cone before the start circle");
  ExpectPixel(J, 0, 12, None, "beside the cone's tip");
}

TEST(ORVShading, FunctionBasedShadingThroughItsMatrixAndDomain) {
  TShadingFixture F;
  F.O.Define(5, F.O.Stream("<</FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]>>", "{ 0 }"));
  ASSERT_TRUE(F.Load("<</ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [20 0 0 10 5 0] "
                     "/Function 5 0 R>>"));
  const plat::Image I = F.Paint(30, 10);
  ExpectPixel(I, 14, 4, {115, 102, 0, 255}, "red x, green y");  // (0.45, 0.4)
  ExpectPixel(I, 2, 4, None, "left of the domain");
  ExpectPixel(I, 27, 4, None, "right of the domain");
}

TEST(ORVShading, TrianglesOnSharedEdgesAndIndexedColours) {
  // Vertices flag x y colour (one byte each); colours are indexes into a table of red, green,
  // blue and white. The second triangle (flag 1) takes the first one's edge BC.
  TShadingFixture F;
  const std::string Data("\0\x00\x00\x00" "\0\x14\x00\x01" "\0\x00\x14\x02" "\1\x14\x14\x03", 16);
  ASSERT_TRUE(F.Load("<</ShadingType 4 /ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFFFF>] "
                     "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 255]>>",
                     Data));
  const plat::Image I = F.Paint(20, 20);
  ExpectPixel(I, 0, 0, {255, 0, 0, 255}, "vertex 0");
  // Colour indexes interpolate and are rounded to the nearest table entry: 2.85 and 0.9.
  ExpectPixel(I, 19, 19, {255, 255, 255, 255}, "second triangle near vertex 3");
  ExpectPixel(I, 12, 3, {0, 255, 0, 255}, "first triangle");
}

TEST(ORVShading, PatchesWithAndWithoutSharedEdgesCoverTheirArea) {
  // Two flat Coons patches (straight sides), the second on the first one's right edge (flag 2),
  // grey levels at the corners.
  std::string Data;
  auto Point = [&](int X, int Y) {
    Data += char(X);
    Data += char(Y);
  };
  Data += '\0';
  const int P1[12][2] = {{0, 0}, {0, 3}, {0, 7}, {0, 10}, {3, 10}, {7, 10}, {10, 10}, {10, 7}, {10, 3}, {10, 0}, {7, 0}, {3, 0}};
  for (const auto& P : P1) Point(P[0], P[1]);
  Data += std::string("\x00\x00\xFF\xFF", 4);  // black along x = 0, white along x = 10
  Data += '\2';
  const int P2[8][2] = {{13, 0}, {17, 0}, {20, 0}, {20, 3}, {20, 7}, {20, 10}, {17, 10}, {13, 10}};
  for (const auto& P : P2) Point(P[0], P[1]);
  Data += std::string("\x00\x00", 2);
  TShadingFixture F;
  ASSERT_TRUE(F.Load("<</ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                     "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]>>",
                     Data));
  const plat::Image I = F.Paint(22, 10);
  ExpectPixel(I, 0, 5, {0, 0, 0, 255}, "first patch, left side");
  ExpectPixel(I, 5, 5, {128, 128, 128, 255}, "first patch, middle");
  ExpectPixel(I, 10, 5, {255, 255, 255, 255}, "the shared edge");
  ExpectPixel(I, 15, 5, {128, 128, 128, 255}, "second patch, middle");
  for (int X = 0; X < 20; ++X)
    for (int Y = 0; Y < 10; ++Y) ASSERT_EQ(At(I, X, Y).A, 255) << "a hole at " << X << "," << Y;
  ExpectPixel(I, 21, 5, None, "beyond the patches");
}

TEST(ORVShading, BackgroundAndBBox) {
  TShadingFixture F;
  ASSERT_TRUE(F.Load(std::string("<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Background [0 1 0] "
                                 "/BBox [0 0 5 5] /Function ") + RedToBlue + ">>"));
  const plat::Image Plain = F.Paint(20, 10, false);
  const plat::Image Pattern = F.Paint(20, 10, true);
  ExpectPixel(Plain, 2, 2, {204, 0, 51, 255}, "inside the box");
  ExpectPixel(Plain, 15, 2, None, "outside the shading, no background");
  ExpectPixel(Pattern, 15, 2, None, "outside the box");
  // Inside the box but beyond the shading: the background of a pattern.
  TShadingFixture G;
  ASSERT_TRUE(G.Load(std::string("<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Background [0 1 0] "
                                 "/Function ") + RedToBlue + ">>"));
  ExpectPixel(G.Paint(20, 10, true), 15, 2, {0, 255, 0, 255}, "background");
}

TEST(ORVShading, UnusableEntriesLeaveTheShadingUnread) {
  const std::string Fn = RedToBlue;
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"<</ShadingType 8 /ColorSpace /DeviceRGB /Function " + Fn + ">>", ""},
      {"<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1] /Function " + Fn + ">>", ""},
      {"<</ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 -1 0 0 1] /Function " + Fn + ">>", ""},
      {"<</ShadingType 2 /ColorSpace /Pattern /Coords [0 0 1 0] /Function " + Fn + ">>", ""},
      {"<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0]>>", ""},
      {"<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [" + Fn + "]>>", ""},
      // Meshes: odd bit counts, a Decode array too short, data too short for one triangle.
      {"<</ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 7 /BitsPerComponent 8 /BitsPerFlag 8 "
       "/Decode [0 1 0 1 0 1]>>", std::string(40, '\1')},
      {"<</ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
       "/Decode [0 1 0 1]>>", std::string(40, '\1')},
      {"<</ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
       "/Decode [0 1 0 1 0 1]>>", std::string(8, '\0')},
      {"<</ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 1 "
       "/Decode [0 1 0 1 0 1]>>", std::string(30, '\0')},
      {"<</ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
       "/Decode [0 1 0 1 0 1]>>", std::string("\1") + std::string(40, '\0')},
  };
  for (const auto& [Dict, Data] : Cases) {
    TShadingFixture F;
    EXPECT_FALSE(F.Load(Dict, Data)) << Dict;
    EXPECT_EQ(F.Shading.GetType(), 0) << Dict;
    plat::Image I;
    EXPECT_FALSE(F.Shading.Rasterize(PDFIdentityMatrix, 0, 0, 4, 4, 1, false, I)) << Dict;
  }
  // A singular matrix paints nothing.
  TShadingFixture F;
  ASSERT_TRUE(F.Load("<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function " + Fn + ">>"));
  plat::Image I;
  EXPECT_FALSE(F.Shading.Rasterize({0, 0, 0, 0, 0, 0}, 0, 0, 4, 4, 1, false, I));
}

TEST(ORVShading, PatternsReadTheirShadingWholeAndKnowTheirSpace) {
  RenderObjects O;
  TPDFSimpleColorManager Manager;
  // A pattern whose radial shading is behind a reference; a bare mesh shading in a stream.
  O.Define(7, O.Dict(std::string("<</ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 1] /Function ") +
                     RedToBlue + ">>"));
  TORVPattern P(&Manager);
  P.Load(O.Dict("<</PatternType 2 /Matrix [2 0 0 2 5 5] /Shading 7 0 R>>"));
  EXPECT_TRUE(P.HasShading());
  EXPECT_TRUE(P.IsPattern);
  EXPECT_EQ(P.State, TORVPattern::NotLoaded);  // the axial stops are for axial shadings only
  EXPECT_EQ(P.Shading->GetType(), 3);

  TPDFStream* Mesh = O.Stream("<</ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                              "/BitsPerFlag 8 /Decode [0 1 0 1 0 1]>>",
                              std::string(12, '\0'));
  TORVPattern S(&Manager);
  S.Load(Mesh, nullptr);
  EXPECT_TRUE(S.HasShading());
  EXPECT_FALSE(S.IsPattern);
  EXPECT_EQ(S.Dictionary, Mesh->Dictionary);
}

}  // namespace
