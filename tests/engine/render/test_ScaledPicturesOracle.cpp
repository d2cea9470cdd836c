// Pages whose look depends on how pictures are reduced and enlarged, on Type 1 programs kept in
// their segment form, on the widths of codes outside a font's /Widths range and on the constant
// opacity of images, each drawn at 36, 72 and 150 dpi and judged against pdftoppm and mutool:
//  - every page reaches 30 dB against one of them (the project's picture measure);
//  - a thin feature of a picture (a one-pixel line reduced to a half, a third or an eighth, the
//    coloured row of a 1 x 8 picture stretched to a thin band) is judged on its own row or column,
//    which the measure over a whole page would hide: there every pixel is within 48 of mutool's
//    in each channel.
// And the first page of the corpus file TAMReview.pdf at 72 dpi, as the program shows it: the rule
// under its header and the bar of its logo within the same tolerance of mutool's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "support/FontStreams.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PixelOracle.h"

namespace {

// Pages are 288 points square: a whole number of pixels at each resolution (144, 288 and 600).
constexpr int kPage = 288;

// A picture read back as 8-bit R, G, B rows (top row first).
struct TPixels {
  int Width = 0, Height = 0;
  std::string RGB;
  int At(int X, int Y, int Channel) const {
    return uint8_t(RGB[(size_t(Y) * size_t(Width) + size_t(X)) * 3 + size_t(Channel)]);
  }
};

TPixels FromBitmap(const plat::Bitmap& B) {
  TPixels p{B.Width(), B.Height(), {}};
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const uint32_t c = B.GetPixel(x, y);
      p.RGB += char(c & 255);
      p.RGB += char((c >> 8) & 255);
      p.RGB += char((c >> 16) & 255);
    }
  return p;
}

std::string PPMOf(const TPixels& P) {
  return "P6\n" + std::to_string(P.Width) + " " + std::to_string(P.Height) + "\n255\n" + P.RGB;
}

// A thin feature: a row (Row) or a column of device pixels that lies within a rectangle of the
// page (PDF points, lower-left origin). The row or column is the one where mutool's pixels are
// darkest over the rectangle; ours are compared with mutool's along it.
struct TFeature {
  const char* Name;
  bool Row;
  double X0, Y0, X1, Y1;
};

// Checks every feature; PageHeight in points.
void CompareFeatures(const std::vector<TFeature>& Features, const TPixels& Ours, const TPixels& Mutool, double Dpi,
                     double PageHeight) {
  ASSERT_EQ(Ours.Width, Mutool.Width);
  ASSERT_EQ(Ours.Height, Mutool.Height);
  const double k = Dpi / 72;
  for (const TFeature& f : Features) {
    SCOPED_TRACE(f.Name);
    const int c0 = std::max(0, int(std::floor(f.X0 * k))), c1 = std::min(Ours.Width, int(std::ceil(f.X1 * k)));
    const int r0 = std::max(0, int(std::floor((PageHeight - f.Y1) * k)));
    const int r1 = std::min(Ours.Height, int(std::ceil((PageHeight - f.Y0) * k)));
    ASSERT_LT(c0, c1);
    ASSERT_LT(r0, r1);
    // The line: mutool's darkest within the rectangle.
    const int lines = f.Row ? r1 - r0 : c1 - c0, along = f.Row ? c1 - c0 : r1 - r0;
    int best = 0;
    double bestInk = -1;
    for (int l = 0; l < lines; ++l) {
      double ink = 0;
      for (int a = 0; a < along; ++a)
        for (int ch = 0; ch < 3; ++ch)
          ink += 255 - (f.Row ? Mutool.At(c0 + a, r0 + l, ch) : Mutool.At(c0 + l, r0 + a, ch));
      if (ink > bestInk) bestInk = ink, best = l;
    }
    ASSERT_GT(bestInk, 0) << "mutool shows nothing there";
    int worst = 0, worstAt = 0;
    for (int a = 0; a < along; ++a)
      for (int ch = 0; ch < 3; ++ch) {
        const int x = f.Row ? c0 + a : c0 + best, y = f.Row ? r0 + best : r0 + a;
        const int d = std::abs(Ours.At(x, y, ch) - Mutool.At(x, y, ch));
        if (d > worst) worst = d, worstAt = a;
      }
    EXPECT_LE(worst, 48) << (f.Row ? "row " : "column ") << (f.Row ? r0 + best : c0 + best) << ", pixel " << worstAt
                         << " along it";
  }
}

// An image XObject's stream object text.
std::string ImageObject(const std::string& Dict, const std::string& Samples) {
  return orvtest::StreamObject("/Type /XObject /Subtype /Image " + Dict, Samples);
}

// A white Size x Size picture with its column 21 and its row 37 black (8-bit grey samples, or
// 1-bit samples with 1 white).
std::string CrossSamples(int Size, bool OneBit) {
  std::string s;
  for (int y = 0; y < Size; ++y) {
    std::string row(OneBit ? size_t((Size + 7) / 8) : size_t(Size), OneBit ? '\0' : '\xFF');
    for (int x = 0; x < Size; ++x) {
      const bool black = x == 21 || y == 37;
      if (!OneBit) row[size_t(x)] = black ? '\0' : '\xFF';
      else if (!black) row[size_t(x / 8)] = char(uint8_t(row[size_t(x / 8)]) | (0x80 >> (x % 8)));
    }
    s += row;
  }
  return s;
}

struct TOracleCase {
  const char* Name;
  std::string Content, Resources;
  std::vector<std::string> Extra;
  std::vector<TFeature> Features;
};

// The coloured row of a 1 x 8 Indexed picture (two bits a sample, the last row orange), stretched
// to a band 250 points wide and 5.3 high whose edges fall inside pixels, drawn as an inline image.
TOracleCase IndexedBand() {
  TOracleCase c{"IndexedBand", {}, "<< >>", {}, {}};
  c.Content = "q 250.3 0 0 5.3 19.6 200.2 cm BI /CS [/I /RGB 3 <ecebebecececececedff9933>] /I true /W 1 /H 8 "
              "/BPC 2 ID\n" +
              std::string("\x40\x40\x40\x40\x80\x00\x40\xC0", 8) + "\nEI Q";
  c.Features = {{"the orange row", true, 30, 199, 260, 202}};
  return c;
}

// A 64 x 64 picture with a one-pixel cross as 8-bit grey, 1-bit grey and a red stencil mask, each
// drawn at a half, a third and an eighth of its size in device pixels at Dpi, at fractional places.
TOracleCase ReducedLines(int Dpi) {
  TOracleCase c{"ReducedLines", {}, "<< /XObject << /G 5 0 R /B 6 0 R /S 7 0 R >> >>", {}, {}};
  c.Extra = {ImageObject("/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8", CrossSamples(64, false)),
             ImageObject("/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1", CrossSamples(64, true)),
             ImageObject("/Width 64 /Height 64 /ImageMask true /BitsPerComponent 1", CrossSamples(64, true))};
  const double factors[] = {0.5, 1.0 / 3, 0.125};
  const char* kinds[] = {"G", "B", "S"};
  for (int row = 0; row < 3; ++row)
    for (int kind = 0; kind < 3; ++kind) {
      const double size = 64 * factors[row] * 72 / Dpi;  // points
      const double x = 10.3 + 90 * kind, y = 12.7 + 90 * row, px = size / 64;
      char cm[160];
      std::snprintf(cm, sizeof cm, "q 1 0 0 rg %.5f 0 0 %.5f %.5f %.5f cm /%s Do Q\n", size, size, x, y, kinds[kind]);
      c.Content += cm;
      // Column 21 and row 37 (from the top) of the picture, with a picture pixel of margin.
      c.Features.push_back({"column", false, x + 20 * px, y, x + 23 * px, y + size});
      c.Features.push_back({"row", true, x, y + size - 39 * px, x + size, y + size - 36 * px});
    }
  return c;
}

// 4 x 4 colour and grey pictures enlarged 4 and 8 times (at 72 dpi), with and without /Interpolate.
TOracleCase Enlarged() {
  TOracleCase c{"Enlarged", {}, "<< /XObject << /R 5 0 R /RI 6 0 R /G 7 0 R /GI 8 0 R >> >>", {}, {}};
  const std::string rgb("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF"
                        "\x00\x00\x00\xFF\xFF\x00\x00\xFF\xFF\x80\x80\x80"
                        "\xFF\x00\xFF\x40\x40\x40\xFF\xFF\xFF\x00\x00\x00"
                        "\xC8\x64\x00\x00\x00\x00\xFF\xFF\xFF\x00\x64\xC8", 48);
  const std::string grey("\x00\xFF\x00\xFF\xFF\x00\xFF\x00\x00\x80\xFF\x40\xFF\x00\x00\xFF", 16);
  c.Extra = {ImageObject("/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb),
             ImageObject("/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate true", rgb),
             ImageObject("/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", grey),
             ImageObject("/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Interpolate true", grey)};
  const char* names[] = {"R", "RI", "G", "GI"};
  for (int i = 0; i < 4; ++i)
    c.Content += "q 16 0 0 16 " + std::to_string(20 + 60 * i) + " 220 cm /" + names[i] + " Do Q q 32 0 0 32 " +
                 std::to_string(12 + 60 * i) + " 120 cm /" + names[i] + " Do Q\n";
  return c;
}

// The cut of a Type 1 font file: the clear part, the encrypted part and the trailer.
struct TType1Parts {
  std::string Clear, Encrypted, Trailer;
};

TType1Parts CutType1(const std::string& Font) {
  size_t e = Font.find("eexec") + 5;
  while (e < Font.size() && (Font[e] == '\r' || Font[e] == '\n')) ++e;
  size_t t = Font.rfind("cleartomark");
  while (t > e && (Font[t - 1] == '0' || Font[t - 1] == '\n' || Font[t - 1] == '\r')) --t;
  return {Font.substr(0, e), Font.substr(e, t - e), Font.substr(t)};
}

std::string Segment(int Type, const std::string& Data) {
  std::string s = {char(0x80), char(Type)};
  for (int i = 0; i < 4; ++i) s += char((Data.size() >> (8 * i)) & 255);
  return s + Data;
}

// The widths of codes First..Last of the font file's metrics (.afm beside it).
std::string AfmWidths(int First, int Last) {
  std::string afm = orvtest::ReadFileBytes(orvtest::T1Path.substr(0, orvtest::T1Path.size() - 3) + ".afm");
  std::vector<int> w(256, 0);
  for (size_t at = afm.find("\nC "); at != std::string::npos; at = afm.find("\nC ", at + 1)) {
    int code = -1, wx = 0;
    if (std::sscanf(afm.c_str() + at, "\nC %d ; WX %d", &code, &wx) == 2 && code >= 0 && code < 256) w[size_t(code)] = wx;
  }
  std::string out = "[";
  for (int c = First; c <= Last; ++c) out += " " + std::to_string(w[size_t(c)]);
  return out + " ]";
}

// Text in an embedded Type 1 font whose name no substitute matches (so a font drawn with anything
// but its own program shows), the program filed as FontFile: Program, its lengths, and the
// descriptor's extra entries.
TOracleCase Type1Text(const char* Name, const std::string& Text, int First, const std::string& Program,
                      const std::string& Lengths, const std::string& DescriptorExtra) {
  TOracleCase c{Name, {}, "<< /Font << /F1 5 0 R >> >>", {}, {}};
  c.Content = "BT /F1 24 Tf 20 200 Td (" + Text + ") Tj ET BT /F1 13 Tf 20 120 Td (" + Text + " " + Text + ") Tj ET";
  c.Extra = {"<< /Type /Font /Subtype /Type1 /BaseFont /QRSTUV+Quux /FirstChar " + std::to_string(First) +
                 " /LastChar 126 /Widths " + AfmWidths(First, 126) + " /FontDescriptor 6 0 R >>",
             "<< /Type /FontDescriptor /FontName /QRSTUV+Quux /Flags 34 /FontBBox [-168 -281 1000 924] /ItalicAngle 0 "
             "/Ascent 683 /Descent -217 /CapHeight 662 /StemV 80 /FontFile 7 0 R" +
                 DescriptorExtra + " >>",
             orvtest::StreamObject(Lengths, Program)};
  return c;
}

// The program as a PFB file: text, binary and text segments and the end mark; the lengths those
// of its parts.
TOracleCase SegmentedType1() {
  const TType1Parts p = CutType1(orvtest::ReadFileBytes(orvtest::T1Path));
  const std::string pfb = Segment(1, p.Clear) + Segment(2, p.Encrypted) + Segment(1, p.Trailer) + "\x80\x03";
  return Type1Text("SegmentedType1", "Segments 0x80 Fig", 32, pfb,
                   "/Length1 " + std::to_string(p.Clear.size()) + " /Length2 " + std::to_string(p.Encrypted.size()) +
                       " /Length3 " + std::to_string(p.Trailer.size()),
                   "");
}

// Digits and spaces below /FirstChar 65, with /MissingWidth given or not (0 then).
TOracleCase BelowFirstChar(bool Missing) {
  const std::string font = orvtest::ReadFileBytes(orvtest::T1Path);
  const TType1Parts p = CutType1(font);
  TOracleCase c = Type1Text(Missing ? "BelowFirstCharMissingWidth" : "BelowFirstChar", "1A2B 3CD 45", 65, font,
                            "/Length1 " + std::to_string(p.Clear.size()) + " /Length2 " +
                                std::to_string(p.Encrypted.size()) + " /Length3 " + std::to_string(p.Trailer.size()),
                            Missing ? " /MissingWidth 400" : "");
  return c;
}

// A picture with a soft mask of its own, painted with /ca 0.6 over a shading and two overlapping
// squares painted with /ca 0.5.
TOracleCase OpacityOverTransparency() {
  TOracleCase c{"OpacityOverTransparency", {}, {}, {}, {}};
  std::string rgb, alpha;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      rgb += char(x < 8 ? 255 : 0);
      rgb += char(128);
      rgb += char(y < 8 ? 255 : 0);
      alpha += char(255 * (x + y) / 30);
    }
  c.Content = "q /Sh1 sh Q q /GS1 gs 1 0 0 rg 30 30 120 120 re f 0 0 1 rg 90 90 120 120 re f Q "
              "q /GS2 gs 160 0 0 160 60 60 cm /Im1 Do Q";
  c.Resources = "<< /ExtGState << /GS1 << /ca 0.5 >> /GS2 << /ca 0.6 >> >> /Shading << /Sh1 5 0 R >> "
                "/XObject << /Im1 6 0 R >> >>";
  c.Extra = {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 288 288] /Function << /FunctionType 2 /Domain [0 1] "
             "/C0 [1 1 0] /C1 [0 1 1] /N 1 >> /Extend [true true] >>",
             ImageObject("/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 0 R", rgb),
             ImageObject("/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8", alpha)};
  return c;
}

TOracleCase CaseFor(int Index, int Dpi) {
  switch (Index) {
    case 0: return IndexedBand();
    case 1: return ReducedLines(Dpi);
    case 2: return Enlarged();
    case 3: return SegmentedType1();
    case 4: return BelowFirstChar(false);
    case 5: return BelowFirstChar(true);
    default: return OpacityOverTransparency();
  }
}
constexpr int kCases = 7;
const char* const kCaseNames[kCases] = {"IndexedBand", "ReducedLines", "Enlarged", "SegmentedType1",
                                        "BelowFirstChar", "BelowFirstCharMissingWidth", "OpacityOverTransparency"};

class ScaledPicturesOracle : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ScaledPicturesOracle, PageAndThinFeaturesAgreeWithTheOutsideRenderers) {
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  if (!std::filesystem::exists(orvtest::PixCmpScript())) GTEST_SKIP() << "the picture measure is absent";
  const auto [index, dpi] = GetParam();
  if (index >= 3 && index <= 5 && !std::filesystem::exists(orvtest::T1Path)) GTEST_SKIP() << orvtest::T1Path << " is absent";
  const TOracleCase c = CaseFor(index, dpi);
  const std::string pdf = orvtest::OnePagePdf(kPage, kPage, c.Content, c.Resources, c.Extra);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", pdf);

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), dpi, bitmap));
  EXPECT_EQ(renderer.ReportText, "");
  const TPixels ours = FromBitmap(bitmap);
  orvtest::WriteFileBytes(dir / "ours.ppm", PPMOf(ours));

  const std::string r = std::to_string(dpi);
  auto p = orvtest::RunTool({"pdftoppm", "-r", r, "-singlefile", (dir / "page.pdf").string(), (dir / "poppler").string()},
                            {}, 60);
  ASSERT_EQ(p.exit_code, 0) << p.err;
  auto m = orvtest::RunTool({"mutool", "draw", "-q", "-r", r, "-c", "rgb", "-o", (dir / "mupdf.ppm").string(),
                             (dir / "page.pdf").string(), "1"},
                            {}, 60);
  ASSERT_EQ(m.exit_code, 0) << m.err;
  const double vsPoppler = orvtest::PixCmp(dir / "ours.ppm", dir / "poppler.ppm");
  const double vsMupdf = orvtest::PixCmp(dir / "ours.ppm", dir / "mupdf.ppm");
  std::printf("%-28s %3d dpi: %.2f dB against pdftoppm, %.2f dB against mutool\n", c.Name, dpi, vsPoppler, vsMupdf);
  EXPECT_GE(std::max(vsPoppler, vsMupdf), 30.0);

  if (!c.Features.empty()) {
    const auto mupdf = orvtest::ReadPPM(orvtest::ReadFileBytes(dir / "mupdf.ppm"));
    ASSERT_TRUE(mupdf);
    CompareFeatures(c.Features, ours, TPixels{mupdf->Width, mupdf->Height, mupdf->Pixels}, dpi, kPage);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, ScaledPicturesOracle,
                         ::testing::Combine(::testing::Range(0, kCases), ::testing::Values(36, 72, 150)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& I) {
                           return std::string(kCaseNames[std::get<0>(I.param)]) + "_" +
                                  std::to_string(std::get<1>(I.param));
                         });

// TAMReview.pdf, page 1 at 72 dpi, drawn as the engine interface draws a page for the window and
// for "PDF to Image" (anti-aliased, pictures in the surface's own way): the orange rule under the
// header (an inline 1 x 8 picture stretched over the page's width and 5.3 points high) and the bar
// between the logo's character and its word (one pixel of a 161 x 47 picture drawn at about two
// thirds of its size).
TEST(ScaledPicturesCorpus, TAMReviewRuleAndLogoBar) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("mutool");
  const auto file = *orvtest::CorpusDir() / "pdfjs" / "TAMReview.pdf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is absent";
  orvtest::TempDir dir;
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(orvtest::ReadFileBytes(file)), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
  auto m = orvtest::RunOracle({"mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", (dir / "mupdf.ppm").string(),
                               file.string(), "1"},
                              dir.Path(), 120);
  ASSERT_EQ(m.exit_code, 0) << m.err;
  const auto mupdf = orvtest::ReadPPM(orvtest::ReadFileBytes(dir / "mupdf.ppm"));
  ASSERT_TRUE(mupdf);
  // The page is 842 points high; the rule lies at 767.5 to 772.8, the logo at 772.8 to 804 with its
  // bar near x = 96.
  CompareFeatures({{"the rule's orange band", true, 80, 766, 530, 770}, {"the logo's bar", false, 94, 773, 99, 804}},
                  FromBitmap(bitmap), TPixels{mupdf->Width, mupdf->Height, mupdf->Pixels}, 72, 842);
}

}  // namespace
