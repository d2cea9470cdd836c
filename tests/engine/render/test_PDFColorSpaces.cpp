// Colour manager and the Lab, Separation and DeviceN colour spaces: the conversion formulas on
// worked values, the PostScript colour texts, the memos, hostile arrays, and the packed colours
// compared with what outside renderers paint for the same colours.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/render/PDFColorSpaces.h"
#include "tests/engine/render/PixelOracle.h"
#include "tests/engine/render/RenderObjects.h"

namespace {

using orvtest::RenderObjects;

uint32_t R(uint32_t C) { return C & 255; }
uint32_t G(uint32_t C) { return (C >> 8) & 255; }
uint32_t B(uint32_t C) { return (C >> 16) & 255; }

TEST(PDFColorManager, CMYKBothFormsAndPacking) {
  TPDFSimpleColorManager M;
  struct Case {
    TPDFCMYK CMYK;
    bool Polynomial;
    TPDFRGB RGB;
  };
  const Case Cases[] = {
      {{0, 0, 0, 1}, true, {0.1373, 0.1216, 0.1255}},
      {{0, 0, 0, 1}, false, {0, 0, 0}},
      {{1, 0, 0, 0}, true, {0, 0.6784, 0.9373}},
      {{1, 0, 0, 0}, false, {0, 1, 1}},
      {{0, 0, 0, 0}, true, {1, 1, 1}},
      {{0.5, 0.25, 0, 0.5}, false, {0.25, 0.375, 0.5}},
      // Neither form clips: inputs past 1 give results below 0.
      {{2, 0, 0, 0}, true, {-1, 0.3568, 0.8746}},
  };
  for (const auto& C : Cases) {
    M.PolynomialCMYK = C.Polynomial;
    const TPDFRGB Out = M.CMYKToRGB(C.CMYK);
    for (int I = 0; I < 3; ++I) EXPECT_NEAR(Out[I], C.RGB[I], 1e-4) << C.CMYK[0] << " " << C.CMYK[3] << " #" << I;
  }

  // Clipped, then rounded halves to even: 127.5 becomes 128.
  EXPECT_EQ(M.RGBToColorRef({1.2, -0.1, 0.5}), 8388863u);
  EXPECT_EQ(M.RGBToColorRef({NAN, INFINITY, -INFINITY}), 0x00FF00u);
}

// The polynomial against pdftoppm's DeviceCMYK fills over a 5 x 5 x 5 x 5 grid of values: equal
// within 1 level once the two corner colours in which pdftoppm differs are moved (see
// ToPdftoppmCMYK), which shows the same multilinear blend everywhere else.
TEST(PDFColorManager, PolynomialAgainstPdftoppmGrid) {
  ORV_REQUIRE_TOOL("pdftoppm");
  const double Steps[] = {0, 0.25, 0.5, 0.75, 1};
  std::vector<TPDFCMYK> Cells;
  for (double C : Steps)
    for (double M : Steps)
      for (double Y : Steps)
        for (double K : Steps) Cells.push_back({C, M, Y, K});
  std::string Content;
  for (size_t I = 0; I < Cells.size(); ++I)
    Content += PSColorNumber(Cells[I][0]) + PSColorNumber(Cells[I][1]) + PSColorNumber(Cells[I][2]) +
               PSColorNumber(Cells[I][3]) + "k " + std::to_string(I % 25 * 4) + " " + std::to_string(I / 25 * 4) +
               " 4 4 re f\n";
  const auto Image = orvtest::RenderPage("pdftoppm", orvtest::OnePagePdf(100, 100, Content, "<<>>"));
  ASSERT_TRUE(Image.has_value());
  TPDFSimpleColorManager M;
  for (size_t I = 0; I < Cells.size(); ++I) {
    const auto& Q = Cells[I];
    TPDFRGB RGB = M.CMYKToRGB(Q);
    orvtest::ToPdftoppmCMYK(Q[0], Q[1], Q[2], Q[3], RGB.data());
    const int D = orvtest::ChannelDistance(M.RGBToColorRef(RGB), Image->At(static_cast<int>(I % 25 * 4 + 2),
                                                                            static_cast<int>(I / 25 * 4 + 2)));
    EXPECT_LE(D, 1) << Q[0] << " " << Q[1] << " " << Q[2] << " " << Q[3];
  }
}

TEST(PDFColorManager, LabAndWhitePoint) {
  TPDFSimpleColorManager M;
  TPDFRGB White = M.LabToRGB({100, 0, 0});
  EXPECT_EQ(White[0], 1);
  EXPECT_EQ(White[1], 1);
  EXPECT_GT(White[2], 0.99);
  EXPECT_LT(White[2], 1);
  EXPECT_EQ(M.RGBToColorRef(White), 0xFFFFFFu);
  EXPECT_EQ(M.RGBToColorRef(M.LabToRGB({0, 0, 0})), 0u);
  EXPECT_EQ(M.RGBToColorRef(M.LabToRGB({NAN, NAN, NAN})), 0u);
  // L* above 100 counts as 100; a* and b* are held to the manager's range.
  EXPECT_EQ(M.LabToRGB({150, 0, 0}), White);
  M.SetLabRange(-10, 10, -10, 10);
  EXPECT_EQ(M.LabToRGB({50, 100, -100}), M.LabToRGB({50, 10, -10}));

  struct Case {
    double X, Y, Z;
    bool Accepted;
  };
  const Case Cases[] = {{0.9642, 1, 0.8249, true}, {0.9642, 0.5, 0.8249, false}, {0, 1, 1, false}, {1, 1, -1, false}};
  for (const auto& C : Cases) {
    M.SetWhitePoint(2, 1, 2);
    EXPECT_EQ(M.SetWhitePoint(C.X, C.Y, C.Z), C.Accepted);
    EXPECT_DOUBLE_EQ(M.Xw, C.Accepted ? C.X : 0.9505);
    EXPECT_DOUBLE_EQ(M.Yw, 1.0);
    EXPECT_DOUBLE_EQ(M.Zw, C.Accepted ? C.Z : 1.089);
  }
}

TEST(PDFLabColorSpace, LoadScaleAndConversion) {
  RenderObjects O;
  TPDFLabColorSpace Lab;
  Lab.Load(O.Array("[/Lab <</WhitePoint [0.9642 1 0.8249] /Range [-50 50 0 80]>>]"));
  EXPECT_DOUBLE_EQ(Lab.Xw, 0.9642);
  EXPECT_DOUBLE_EQ(Lab.BMax, 80);
  EXPECT_DOUBLE_EQ(Lab.ScaleA(255, 255), 50);
  EXPECT_DOUBLE_EQ(Lab.ScaleB(0, 255), 0);
  EXPECT_DOUBLE_EQ(Lab.ScaleA(3, 0), -50);  // no division by a zero maximum

  // Malformed entries keep the defaults; a missing dictionary loads nothing.
  TPDFLabColorSpace Bad;
  Bad.Load(O.Array("[/Lab <</WhitePoint [1 1] /Range [0 1 2 (x)]>>]"));
  EXPECT_EQ(Bad.Xw, 0);
  EXPECT_EQ(Bad.AMin, -100);
  EXPECT_EQ(Bad.BMax, 100);
  TPDFLabColorSpace Empty;
  Empty.Load(O.Array("[/Lab]"));
  Empty.Load(O.Array("[/Lab 9 0 R]"));
  EXPECT_EQ(Empty.AMax, 0);

  // The conversion uses the space's range (set into the manager) and the D65 white point.
  TPDFSimpleColorManager M;
  const uint32_t Color = Lab.ToColorRef({60, 90, -20}, &M);
  EXPECT_DOUBLE_EQ(M.AMax, 50);
  EXPECT_DOUBLE_EQ(M.BMin, 0);
  EXPECT_DOUBLE_EQ(M.Xw, 0.9505);
  TPDFSimpleColorManager Reference;
  Reference.SetLabRange(-50, 50, 0, 80);
  EXPECT_EQ(Color, Reference.RGBToColorRef(Reference.LabToRGB({60, 50, 0})));
}

// A Separation space from its array text; the tint transform may be an indirect object.
std::unique_ptr<TPDFSeparationColorSpace> Separation(RenderObjects& O, TPDFColorManager* M, const std::string& Array) {
  auto S = std::make_unique<TPDFSeparationColorSpace>(M);
  S->Load(O.Array(Array), "/CS0");
  return S;
}

TEST(PDFSeparationColorSpace, ColoursAndTextsByAlternate) {
  RenderObjects O;
  TPDFSimpleColorManager M;
  O.Define(20, O.Stream("<</N 3>>", "profile"));
  O.Define(21, O.Stream("<</N 4 /Alternate /DeviceGray>>", "profile"));
  O.Define(22, O.Stream("<</N 2>>", "profile"));
  struct Case {
    const char* Array;
    double Tint;
    uint32_t Color;
    const char* Text;
  };
  const Case Cases[] = {
      {"[/Separation /Spot /DeviceCMYK <</FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.2 1 0 0.1]>>]", 0.5,
       M.RGBToColorRef(M.CMYKToRGB({0.1, 0.5, 0, 0.05})), "0.2 1 0 0.1 (Spot) findcmykcustomcolor 0.5 setcustomcolor"},
      // RGB outputs beyond 0..1 (no /Range) are clipped when packed, and written as they are.
      {"[/Separation /R /DeviceRGB <</FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [2 1 -1]>>]", 0.5,
       PackColorRef(255, 128, 0), "1 0.5 -0.5 setrgbcolor"},
      {"[/Separation /R /CalRGB <</FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1]>>]", 0.2,
       PackColorRef(51, 51, 51), "0.2 0.2 0.2 setrgbcolor"},
      {"[/Separation /G /DeviceGray <</FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0]>>]", 0.6,
       PackColorRef(102, 102, 102), "0.4 0.4 0.4 setrgbcolor"},
      {"[/Separation /G /DeviceGray <</FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 3>>]", 0.3333,
       PackColorRef(246, 246, 246), "0.963 0.963 0.963 setrgbcolor"},
      // ICCBased alternates by /N, or by their /Alternate.
      {"[/Separation /I [/ICCBased 20 0 R] <</FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [0 0 1]>>]", 1,
       PackColorRef(0, 0, 255), "0 0 1 setrgbcolor"},
      {"[/Separation /I [/ICCBased 21 0 R] <</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1]>>]", 1,
       0xFFFFFFu, "1 1 1 setrgbcolor"},
      // An ICC stream that says nothing usable stays "ICCBased", which serves three outputs.
      {"[/Separation /I [/ICCBased 22 0 R] <</FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0]>>]", 1,
       PackColorRef(255, 0, 0), "1 0 0 setrgbcolor"},
      {"[/Separation /I [/ICCBased (not a stream)] <</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1]>>]", 1, 0,
       "0.5 setgray"},
      // A stitching transform without /Range: its outputs are counted by evaluating it.
      {"[/Separation /S /DeviceRGB <</FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions ["
       "<</FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 1]>>]>>]",
       1, PackColorRef(0, 0, 255), "0 0 1 setrgbcolor"},
      // Failures: no transform, two inputs, outputs that match no alternate, an unknown alternate.
      {"[/Separation /X /DeviceCMYK]", 0.5, 0, "0.5 setgray"},
      {"[/Separation /X /DeviceGray <</FunctionType 2 /Domain [0 1 0 1] /C0 [0] /C1 [1]>>]", 0.5, 0, "0.5 setgray"},
      {"[/Separation /X /DeviceCMYK <</FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1]>>]", 0.5, 0, "0.5 setgray"},
      {"[/Separation /X /Indexed <</FunctionType 2 /Domain [0 1]>>]", 0.5, 0, "0.5 setgray"},
      {"[/Separation]", 0.5, 0, "0.5 setgray"},
  };
  for (const auto& C : Cases) {
    auto S = Separation(O, &M, C.Array);
    S->SetTint(C.Tint);
    EXPECT_EQ(S->GetColor(), C.Color) << C.Array << " " << std::hex << S->GetColor();
    EXPECT_EQ(S->GetPSColor(), C.Text) << C.Array;
  }

  // A colorant name cannot end the PostScript string or start a new line.
  auto Hostile = Separation(O, &M, "[/Separation /a#29#28b#0Ac#5C /DeviceCMYK <</FunctionType 2 /Domain [0 1] "
                                   "/C0 [0 0 0 0] /C1 [0 0 0 1]>>]");
  EXPECT_EQ(Hostile->GetColorantName(), "a)(b\nc\\");
  Hostile->SetTint(1);
  EXPECT_EQ(Hostile->GetPSColor(), "0 0 0 1 (a\\)\\(b\\012c\\\\) findcmykcustomcolor 1 setcustomcolor");
  EXPECT_EQ(Hostile->GetResourceKey(), "/CS0");
}

TEST(PDFSeparationColorSpace, LabAlternateUsesItsOwnRange) {
  RenderObjects O;
  TPDFSimpleColorManager M;
  auto Narrow = Separation(O, &M, "[/Separation /L [/Lab <</WhitePoint [0.9505 1 1.089] /Range [-10 10 -10 10]>>] "
                                  "<</FunctionType 2 /Domain [0 1] /C0 [50 80 80] /C1 [50 80 80]>>]");
  auto Wide = Separation(O, &M, "[/Separation /L [/Lab <</WhitePoint [0.9505 1 1.089]>>] "
                                "<</FunctionType 2 /Domain [0 1] /C0 [50 80 80] /C1 [50 80 80]>>]");
  ASSERT_NE(Narrow->GetLabSpace(), nullptr);
  Wide->SetTint(1);
  const uint32_t WideColor = Wide->GetColor();
  Narrow->SetTint(1);
  const uint32_t NarrowColor = Narrow->GetColor();
  // The same answer whatever was converted before, and each with its own range.
  auto WideAgain = Separation(O, &M, "[/Separation /L [/Lab <</WhitePoint [0.9505 1 1.089]>>] "
                                     "<</FunctionType 2 /Domain [0 1] /C0 [50 80 80] /C1 [50 80 80]>>]");
  WideAgain->SetTint(1);
  EXPECT_EQ(WideAgain->GetColor(), WideColor);
  TPDFSimpleColorManager Reference;
  Reference.SetLabRange(-10, 10, -10, 10);
  EXPECT_EQ(NarrowColor, Reference.RGBToColorRef(Reference.LabToRGB({50, 10, 10})));
  Reference.SetLabRange(-100, 100, -100, 100);
  EXPECT_EQ(WideColor, Reference.RGBToColorRef(Reference.LabToRGB({50, 80, 80})));
  EXPECT_NE(NarrowColor, WideColor);
  // The text carries the converted R, G, B.
  const TPDFRGB RGB = Reference.LabToRGB({50, 80, 80});
  EXPECT_EQ(WideAgain->GetPSColor(), PSColorNumber(RGB[0]) + PSColorNumber(RGB[1]) + PSColorNumber(RGB[2]) + "setrgbcolor");
}

TEST(PDFSeparationColorSpace, MemoAndErrors) {
  RenderObjects O;
  TPDFSimpleColorManager M;
  // The transform is a referenced calculator stream; a repeated tint is answered from the memo.
  O.Define(30, O.Stream("<</FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]>>", "{ dup dup }"));
  auto S = Separation(O, &M, "[/Separation /C /DeviceRGB 30 0 R]");
  S->SetTint(0.25);
  S->SetTint(0.25);
  EXPECT_EQ(S->GetMemoCount(), 1u);
  S->SetTint(0.5);
  EXPECT_EQ(S->GetColor(), PackColorRef(128, 128, 128));
  S->SetTint(0.25);
  EXPECT_EQ(S->GetColor(), PackColorRef(64, 64, 64));
  EXPECT_EQ(S->GetMemoCount(), 2u);
  // Tints that differ below the text's 3 decimals are still distinct tints.
  S->SetTint(0.2500001);
  EXPECT_EQ(S->GetMemoCount(), 3u);

  // The memo is bounded: distinct tints beyond the limit start it again.
  for (size_t I = 0; I < TPDFSeparationColorSpace::MemoLimit + 10; ++I) S->SetTint(static_cast<double>(I) / 1e6);
  EXPECT_LE(S->GetMemoCount(), TPDFSeparationColorSpace::MemoLimit);
  EXPECT_EQ(S->GetColor(), M.RGBToColorRef({(TPDFSeparationColorSpace::MemoLimit + 9) / 1e6,
                                            (TPDFSeparationColorSpace::MemoLimit + 9) / 1e6,
                                            (TPDFSeparationColorSpace::MemoLimit + 9) / 1e6}));

  // A transform that fails raises the function error and remembers nothing.
  O.Define(31, O.Stream("<</FunctionType 4 /Domain [0 1] /Range [0 1]>>", "{ 0 div }"));
  auto F = Separation(O, &M, "[/Separation /C /DeviceGray 31 0 R]");
  EXPECT_THROW(F->SetTint(0.5), EPDFFunctionError);
  EXPECT_EQ(F->GetMemoCount(), 0u);
}

std::unique_ptr<TPDFDeviceNColorSpace> DeviceN(RenderObjects& O, TPDFColorManager* M, const std::string& Array) {
  auto S = std::make_unique<TPDFDeviceNColorSpace>(M);
  S->Load(O.Array(Array), "/CS1");
  return S;
}

TEST(PDFDeviceNColorSpace, ColoursTextsAndMemo) {
  RenderObjects O;
  TPDFSimpleColorManager M;
  O.Define(40, O.Stream("<</FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]>>", "{ 0 0 }"));
  auto S = DeviceN(O, &M, "[/DeviceN [/Cyan /Magenta] /DeviceCMYK 40 0 R]");
  EXPECT_EQ(S->GetNames(), "[Cyan,Magenta]");
  EXPECT_EQ(S->GetColorantCount(), 2);
  S->SetTints({0.3, 0.6});
  // The simple complement formula, not the polynomial.
  EXPECT_EQ(S->GetColor(), PackColorRef(178, 102, 255));  // 178.5 to even
  EXPECT_EQ(S->GetPSColor(), "1 0.6 0 0 ([Cyan,Magenta]) findcmykcustomcolor 0.3 0.6 setcustomcolor");
  // A vector of the wrong length gives the default.
  S->SetTints({0.3});
  EXPECT_EQ(S->GetColor(), 0u);
  EXPECT_EQ(S->GetPSColor(), "0.5 setgray");

  // Names that are not names are skipped in the text but counted.
  auto T = DeviceN(O, &M, "[/DeviceN [/A 5 /B] /DeviceGray <</FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1]>>]");
  EXPECT_EQ(T->GetNames(), "[A,B]");
  EXPECT_EQ(T->GetColorantCount(), 3);
  auto U = DeviceN(O, &M, "[/DeviceN /All /DeviceGray]");
  EXPECT_EQ(U->GetColorantCount(), 0);
  U->SetTints({});
  EXPECT_EQ(U->GetPSColor(), "0.5 setgray");

  // The memo is keyed by the text of the vector and starts again after 1001 entries.
  auto Gray = DeviceN(O, &M, "[/DeviceN [/K] /DeviceGray <</FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0]>>]");
  Gray->SetTints({0.25});
  Gray->SetTints({0.2501});  // the same text "0.25 "
  EXPECT_EQ(Gray->GetMemoCount(), 1u);
  for (int I = 1; I <= 1000; ++I) Gray->SetTints({1 + I / 1000.0});
  EXPECT_EQ(Gray->GetMemoCount(), 1001u);
  Gray->SetTints({3});
  EXPECT_EQ(Gray->GetMemoCount(), 1u);
  EXPECT_EQ(Gray->GetColor(), 0u);  // 1 - 3 clipped to 0
  EXPECT_EQ(Gray->GetPSColor(), "-2 -2 -2 setrgbcolor");
}

// Packed colours against what outside renderers paint for the same colour spaces. pdftoppm
// converts through the tint transform and then the alternate space: its RGB and gray results are
// exact arithmetic, and its CMYK conversion is our polynomial with two corner colours changed
// (ToPdftoppmCMYK), so with that change every cell must agree within 1 level of rounding. For
// CMYK alternates the transform's outputs are taken from our function, which also checks our
// calculator against pdftoppm's. DeviceN CMYK colours use the complement formula, which no
// installed renderer uses for spot colours (mutool blends spot colours from their full-tint
// equivalent), so the complement formula is checked against mutool on plain DeviceCMYK fills where
// it agrees with mutool's own formula (1 - min(1, C + K)): with K = 0 and at the corners (Debian's
// mutool has no colour management).
TEST(PDFColorSpacesOracle, PackedColoursMatchOutsideRenderers) {
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  enum TKind { Spot, TransformOutputs, DeviceCMYK };
  struct Cell {
    TKind Kind;
    const char* Space;  // the colour-space array (Spot, TransformOutputs)
    std::vector<double> Values;
    int Tolerance;
  };
  const Cell Cells[] = {
      {Spot, "[/Separation /Spot /DeviceCMYK <</FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.9 0.3 0.05] /N 1>>]",
       {0.5}, 1},
      {Spot, "[/Separation /Spot /DeviceCMYK <</FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.2 0.4 0.6 0.1] /N 1>>]",
       {1}, 1},
      {Spot, "[/Separation /Spot /DeviceCMYK <</FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.9 0.8 0] /N 1>>]",
       {0.8}, 1},
      {Spot, "[/Separation /Spot /DeviceCMYK <</FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1>>]", {1}, 1},
      {Spot, "[/Separation /Spot /DeviceCMYK <</FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1>>]", {1}, 1},
      {Spot, "[/Separation /Spot /DeviceCMYK <</FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 0 0] /N 1>>]", {1}, 1},
      {Spot, "[/Separation /R /DeviceRGB <</FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [2 1 -1] /N 1>>]", {0.5}, 1},
      {Spot, "[/Separation /R /DeviceRGB <</FunctionType 2 /Domain [0 1] /C0 [0.1 0.2 0.3] /C1 [0.9 0.7 0.5] /N 2>>]",
       {0.7}, 1},
      {Spot, "[/Separation /G /DeviceGray <</FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1>>]", {0.6}, 1},
      {Spot, "[/DeviceN [/A /B] /DeviceRGB 6 0 R]", {0.25, 0.5}, 1},
      {Spot, "[/DeviceN [/A /B /C] /DeviceGray 7 0 R]", {0.2, 0.9, 0.5}, 1},
      {TransformOutputs, "[/DeviceN [/A /B] /DeviceCMYK 5 0 R]", {0.3, 0.7}, 1},
      {TransformOutputs, "[/DeviceN [/A /B] /DeviceCMYK 5 0 R]", {0.9, 0.2}, 1},
      {DeviceCMYK, "", {0.3, 0.6, 0.1, 0}, 1},
      {DeviceCMYK, "", {1, 1, 0, 0}, 1},
      {DeviceCMYK, "", {1, 0, 0, 0}, 1},
      {DeviceCMYK, "", {0, 0, 0, 1}, 1},
  };
  // Calculator tint transforms, objects 5 to 7 of the file and of our pool.
  const std::vector<std::pair<std::string, std::string>> Programs = {
      {"/Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 2 copy mul 3 1 roll exch 0.5 mul 0 }"},
      {"/Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 2 div 3 1 roll }"},
      {"/Domain [0 1 0 1 0 1] /Range [0 1]", "{ 2 index 0.5 gt { add 2 div exch pop } { pop pop } ifelse }"},
  };
  std::vector<std::string> Extra;
  RenderObjects O;
  for (size_t I = 0; I < Programs.size(); ++I) {
    const auto& [Dict, Code] = Programs[I];
    Extra.push_back("<</FunctionType 4 " + Dict + " /Length " + std::to_string(Code.size()) + ">>\nstream\n" + Code +
                    "\nendstream");
    O.Define(static_cast<int32_t>(5 + I), O.Stream("<</FunctionType 4 " + Dict + ">>", Code));
  }
  std::string Resources = "<</ColorSpace <<";
  std::string Content;
  const int Count = static_cast<int>(std::size(Cells));
  for (int I = 0; I < Count; ++I) {
    std::string Values;
    for (double V : Cells[I].Values) Values += PSColorNumber(V);
    if (Cells[I].Kind == DeviceCMYK) {
      Content += Values + "k ";
    } else {
      Resources += "/CS" + std::to_string(I) + " " + Cells[I].Space + " ";
      Content += "/CS" + std::to_string(I) + " cs " + Values + "scn ";
    }
    Content += std::to_string(I * 20) + " 0 20 20 re f\n";
  }
  Resources += ">> >>";
  const std::string Pdf = orvtest::OnePagePdf(Count * 20, 20, Content, Resources, Extra);
  const auto Poppler = orvtest::RenderPage("pdftoppm", Pdf);
  const auto Mupdf = orvtest::RenderPage("mutool", Pdf);
  ASSERT_TRUE(Poppler.has_value());
  ASSERT_TRUE(Mupdf.has_value());

  TPDFSimpleColorManager M;
  for (int I = 0; I < Count; ++I) {
    const Cell& C = Cells[I];
    uint32_t Ours = 0;
    const orvtest::RGBImage* Image = &*Poppler;
    if (C.Kind == Spot && C.Values.size() == 1) {
      auto S = Separation(O, &M, C.Space);
      S->SetTint(C.Values[0]);
      Ours = S->GetColor();
      if (S->GetAlternateName() == "DeviceCMYK") {
        TPDFDoubleArray Out;
        S->GetTintTransform()->Evaluate({C.Values[0]}, Out);
        ASSERT_EQ(Out.size(), 4u);
        TPDFRGB RGB = M.CMYKToRGB({Out[0], Out[1], Out[2], Out[3]});
        EXPECT_EQ(Ours, M.RGBToColorRef(RGB));
        orvtest::ToPdftoppmCMYK(Out[0], Out[1], Out[2], Out[3], RGB.data());
        Ours = M.RGBToColorRef(RGB);
      }
    } else if (C.Kind == Spot) {
      auto S = DeviceN(O, &M, C.Space);
      S->SetTints(C.Values);
      Ours = S->GetColor();
    } else if (C.Kind == TransformOutputs) {
      auto S = DeviceN(O, &M, C.Space);
      ASSERT_NE(S->GetTintTransform(), nullptr);
      TPDFDoubleArray Out;
      S->GetTintTransform()->Evaluate(C.Values, Out);
      ASSERT_EQ(Out.size(), 4u);
      TPDFRGB RGB = M.CMYKToRGB({Out[0], Out[1], Out[2], Out[3]});
      orvtest::ToPdftoppmCMYK(Out[0], Out[1], Out[2], Out[3], RGB.data());
      Ours = M.RGBToColorRef(RGB);
    } else {
      TPDFSimpleColorManager Simple;
      Simple.PolynomialCMYK = false;
      Ours = Simple.RGBToColorRef(Simple.CMYKToRGB({C.Values[0], C.Values[1], C.Values[2], C.Values[3]}));
      Image = &*Mupdf;
    }
    const uint32_t Theirs = Image->At(I * 20 + 10, 10);
    EXPECT_LE(orvtest::ChannelDistance(Ours, Theirs), C.Tolerance)
        << "cell " << I << " " << C.Space << ": ours " << R(Ours) << "," << G(Ours) << "," << B(Ours) << " theirs "
        << R(Theirs) << "," << G(Theirs) << "," << B(Theirs);
  }
}

}  // namespace
