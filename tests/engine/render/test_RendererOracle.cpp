// Pages of paths only, drawn by the content-stream interpreter and by pdftoppm and mutool at 72
// and 150 dpi, compared by the project's picture measure (PSNR in grey): each page must reach
// 30 dB (a page may ask less, see Needed) against at least one of the two. The pages cover every
// path, painting and clipping operator, both fill rules, nested q/Q, cm chains, dashes, caps, joins, the colour spaces of the
// colour manager, shadings of every type (as "sh" and as fill and stroke patterns), tiling patterns,
// ExtGState line parameters, transparency and blend modes.
// Blend modes are shown over painted backdrops: the page is drawn on opaque white, so a blend over
// the empty page is taken against white, where PDF takes it against the page group's empty
// (transparent) backdrop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "support/TestSupport.h"
#include "tests/engine/render/CairoLibrary.h"
#include "tests/engine/render/PixelOracle.h"

namespace {

struct OraclePage {
  const char* Name;
  std::string Content;
  std::string Resources;
  std::vector<std::string> Extra;  // objects 5, 6, ...
  // The figure to reach. Smooth shadings with many edges are drawn slightly differently by the
  // two tools themselves (they agree at about 27 dB on those pages): the sound-rendering figure.
  double Needed = 30;
};

// A form XObject with a box, a group dictionary and resources.
std::string FormXObject(const std::string& BBox, const std::string& Content, const std::string& Group,
                        const std::string& Resources) {
  return "<< /Type /XObject /Subtype /Form /BBox [" + BBox + "] /Group " + Group + " /Resources " + Resources +
         " /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream";
}

const std::string Ramp = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

std::vector<OraclePage> Pages() {
  return {
      {"paths",
       "1 0 0 rg 0 0 1 RG 2 w\n"
       "10 10 m 60 10 l 35 50 l h f\n"
       "70 10 m 120 10 l 95 50 l s\n"
       "130 10 m 180 10 l 155 50 l h B\n"
       "10 60 m 40 100 60 60 90 90 c 90 60 l b\n"
       "100 60 m 130 100 150 60 v 180 80 170 100 y S\n"
       "10 110 50 40 re B*\n"
       "70 110 m 180 110 l 180 150 l 70 150 l h 90 120 m 160 120 l 160 140 l 90 140 l h b*\n"
       "0 0 m 200 200 l n\n"
       "0 0.5 0 rg 10 160 180 30 re F 0 0 0 RG 5 w 1 J 100 175 m 100 175 l S\n",
       "<< >>",
       {}},
      {"fillrules",
       "0 0 1 rg 50 190 m 79 100 l 2 155 l 98 155 l 21 100 l h f\n"
       "150 190 m 179 100 l 102 155 l 198 155 l 121 100 l h f*\n"
       "1 0 0 rg 10 10 80 80 re 30 30 40 40 re f\n"
       "110 10 80 80 re 130 30 m 130 70 l 170 70 l 170 30 l h f\n"
       "0 0.6 0 rg 110 10 80 80 re 130 30 40 40 re f*\n",
       "<< >>",
       {}},
      {"clip",
       "q 20 20 100 100 re W n 1 0 0 rg 0 0 200 200 re f Q\n"
       "q 100 100 80 80 re 120 120 40 40 re W* n 0 0 1 rg 0 0 200 200 re f Q\n"
       "q 10 150 m 60 190 l 90 150 l h W n 0 0.5 0 rg 0 130 100 70 re f\n"
       "q 0 0 45 200 re W n 1 1 0 rg 0 0 200 200 re f Q 0 0 0 rg 50 140 10 10 re f Q\n"
       "0.5 g 150 10 40 40 re f\n",
       "<< >>",
       {}},
      {"cm",
       "q 0.7071 0.7071 -0.7071 0.7071 100 100 cm 0 0 1 rg -30 -30 60 60 re f\n"
       "q 0.5 0 0 0.5 0 0 cm 1 0 0 rg -30 -30 60 60 re f 1 0 0 1 40 0 cm 0 1 0 rg -10 -10 20 20 re f Q\n"
       "0 0 0 RG 3 w -50 0 m 50 0 l S Q\n"
       "q 1 0 0 1 10 10 cm 2 0 0 1 0 0 cm 1 0.2 0 1 0 0 cm 0.8 g 0 0 30 30 re f Q\n"
       "q 1 0 0 -1 150 190 cm 0 0.5 1 rg 0 0 40 20 re f Q 0.2 g 10 170 20 20 re f\n",
       "<< >>",
       {}},
      {"dashcapjoin",
       "0 0 0 RG 8 w 0 J 20 180 m 180 180 l S 1 J 20 160 m 180 160 l S 2 J 20 140 m 180 140 l S\n"
       "0 0 1 RG 10 w 0 j 0 J 20 60 m 50 120 l 80 60 l S 1 j 90 60 m 120 120 l 150 60 l S\n"
       "2 j 150 100 m 170 120 l 190 100 l S\n"
       "1 0 0 RG 3 w [12 6] 0 d 0 J 20 40 m 180 40 l S [4] 2 d 20 30 m 180 30 l S\n"
       "[0 8] 0 d 1 J 6 w 20 15 m 180 15 l S [] 0 d\n"
       "0 0.5 0 RG 6 w 0 j 1.5 M 20 80 m 25 100 l 30 80 l S 10 M 40 80 m 45 100 l 50 80 l S\n",
       "<< >>",
       {}},
      // Device colours, ICC-based spaces by their alternates and Separation (CMYK through
      // the colour manager's polynomial, as pdftoppm converts it).
      {"colours",
       "0.3 g 0 150 40 50 re f 0.2 0.6 0.9 rg 40 150 40 50 re f 0.8 0.1 0.3 0.05 k 80 150 40 50 re f\n"
       "0 0 0 1 k 120 150 40 50 re f 1 0 0 0 k 160 150 40 50 re f\n"
       "/Icc3 cs 0.9 0.5 0.1 sc 0 100 40 50 re f /Icc1 cs 0.7 sc 40 100 40 50 re f\n"
       "/Icc4 cs 0.1 0.7 0 0.1 sc 80 100 40 50 re f /SepC cs 0.6 scn 120 100 40 50 re f\n"
       "/SepR cs 0.5 scn 160 100 40 50 re f\n"
       "/DeviceRGB CS 4 w 0 0.7 0.2 SC 10 20 m 190 20 l S /DeviceCMYK CS 0 0 1 0 SC 10 8 m 190 8 l S\n",
       "<< /ColorSpace << /Icc3 [/ICCBased 5 0 R] /Icc1 [/ICCBased 6 0 R] /Icc4 [/ICCBased 7 0 R] "
       "/SepC [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.8 0.9 0] /N 1 >>] "
       "/SepR [/Separation /Other /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0.4 0.2] /N 1 >>] "
       "/Lab [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] >> >>",
       {"<< /N 3 /Length 4 >>\nstream\nnone\nendstream", "<< /N 1 /Length 4 >>\nstream\nnone\nendstream",
        "<< /N 4 /Alternate /DeviceCMYK /Length 4 >>\nstream\nnone\nendstream"}},
      // Lab colours (through the colour manager's D65 conversion).
      {"lab",
       "/Lab cs 60 40 -20 sc 0 0 100 200 re f /Lab cs 80 -30 50 sc 100 0 100 200 re f\n",
       "<< /ColorSpace << /Lab [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] >> >>",
       {}},
      // DeviceN (its CMYK alternate through the simple formula, as mutool converts it), CalGray as
      // DeviceGray, and device colours.
      {"colours2",
       "/Dn cs 0.2 0.9 scn 0 100 100 100 re f /Dn cs 0.7 0.1 scn 100 100 100 100 re f\n"
       "/Cg cs 0.4 sc 0 0 100 100 re f 0.2 0.6 0.9 rg 100 0 100 100 re f\n",
       "<< /ColorSpace << /Dn [/DeviceN [/Cyan /Magenta] /DeviceCMYK 5 0 R] "
       "/Cg [/CalGray << /WhitePoint [0.9505 1 1.089] >>] >> >>",
       {"<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Length 7 >>\nstream\n{ 0 0 }\nendstream"}},
      {"shading",
       "q 10 110 180 80 re W n /Ax sh Q\n"
       "q 1 0 0 1 0 0 cm 10 10 m 100 10 l 55 100 l h W n /AxC sh Q\n"
       "/Pattern cs /P0 scn 110 10 80 80 re f\n",
       "<< /Shading << /Ax << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 190 0] /Extend [true true] "
       "/Function " + Ramp + " >> /AxC << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 10 0 100] "
       "/Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1 0] /C1 [1 0 0 0.2] /N 1 >> >> >> "
       "/Pattern << /P0 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [110 10 190 90] "
       "/Extend [true true] /Function " + Ramp + " >> >> >> >>",
       {}},
      // Radial (extended at the end only), function-based (a calculator function through a
      // matrix), axial with an exponential function and no extension, and a tensor patch in grey.
      {"shading2",
       "q 10 110 80 80 re W n /Rad sh Q\n"
       "q 110 110 80 80 re W n /Fn sh Q\n"
       "/Pattern cs /Exp scn 10 10 80 80 re f\n"
       "/Tensor sh\n",
       "<< /Shading << /Rad << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [40 140 5 55 155 35] "
       "/Extend [false true] /Function " + Ramp + " >> "
       "/Fn << /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [80 0 0 80 110 110] "
       "/Function 5 0 R >> /Tensor 6 0 R >> "
       "/Pattern << /Exp << /PatternType 2 /Matrix [1 0 0 1 10 0] /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
       "/Coords [10 30 60 70] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 0 1] /N 2 >> >> >> >> >>",
       {"<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length 7 >>\nstream\n{ 0.5 }\nendstream",
        "<< /ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 200 0 200 0 1] /Filter /ASCIIHexDecode /Length 75 >>\nstream\n"
        "006E6E698973A36EBE89C3A3B9BEBEC3A3B989BE6EA3738969828282AAAAAAAA8200FF50C8>\nendstream"},
       25},
      // Free-form triangles (a new triangle, then one on its edge), a lattice and two Coons
      // patches (the second on the first one's edge) whose colours go through a function.
      {"meshes",
       "/T4 sh /T5 sh /T6 sh\n",
       "<< /Shading << /T4 5 0 R /T5 6 0 R /T6 7 0 R >> >>",
       {"<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 200 0 200 0 1 0 1 0 1] /Filter /ASCIIHexDecode /Length 49 >>\nstream\n"
        "000A0AFF0000005A0A00FF0000325A0000FF015A5AFFFF00>\nendstream",
        "<< /ShadingType 5 /ColorSpace /DeviceRGB /VerticesPerRow 3 /BitsPerCoordinate 8 /BitsPerComponent 8 "
        "/Decode [0 200 0 200 0 1] /Function " + Ramp + " /Filter /ASCIIHexDecode /Length 37 >>\nstream\n"
        "6E0A00961480BE0AFF6E5A3C9650C8BE5A1E>\nendstream",
        "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 200 0 200 0 1] /Function " + Ramp + " /Filter /ASCIIHexDecode /Length 97 >>\nstream\n"
        "000A6E0A890AA30ABE25C33FC35ABE5AA35A895A6E3F6925690055FFAA0275698F69AA6EAA89AAA3AABE8FC375C332E6>\n"
        "endstream"},
       22},
      // Wide strokes under a scale that differs by direction: the pen is an ellipse, and a stroke
      // with a shading pattern paints the gradient inside it.
      {"patternstroke",
       "q /Pattern CS /Grad SCN 0.3 0 0 0.1 0 0 cm 50 w 100 100 m 300 700 l S Q\n"
       "q 0 0 1 RG 0.1 0 0 0.4 0 0 cm 40 w 1200 60 m 1800 300 l S Q\n",
       "<< /Pattern << /Grad << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
       "/Coords [30 10 90 70] /Extend [true true] /Function " + Ramp + " >> >> >> >>",
       {}},
      // A tiling pattern whose cell (a square and a triangle that leaves the cell's box) is
      // smaller than its period, filling a rectangle, a rotated square (the pattern keeps the
      // page's space) and a wide stroke. Periods and offsets are whole pixels at both
      // resolutions (elsewhere the two tools place the cells differently from each other).
      {"tiling",
       "/Pattern cs /Dots scn 10 10 180 80 re f\n"
       "q 0.8 0.6 -0.6 0.8 100 100 cm /Pattern cs /Dots scn 0 0 60 60 re f Q\n"
       "0 0 1 RG /Pattern CS /Dots SCN 8 w 20 150 m 180 190 l S\n",
       "<< /Pattern << /Dots 5 0 R >> >>",
       {"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 24 /YStep 24 /Matrix [1 0 0 1 36 36] "
        "/Resources << >> /Length 52 >>\nstream\n1 0 0 rg 0 0 8 8 re f 0 0 1 rg 6 6 m 12 6 l 9 12 l f\nendstream"}},
      // An uncoloured tiling pattern painted in two colours of the space under the pattern space.
      // At 150 dpi its cells lie two thirds of a pixel off the pixel grid, where the two tools
      // place them differently from each other (they agree at 21.5 dB) and from the same cells
      // drawn as plain paths: the sound-rendering figure.
      {"uncoloured",
       "/CsP cs 0 0.6 0 /Hatch scn 10 10 180 80 re f 0.8 0 0 /Hatch scn 10 110 180 80 re f\n",
       "<< /ColorSpace << /CsP [/Pattern /DeviceRGB] >> /Pattern << /Hatch 5 0 R >> >>",
       {"<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 12 12] /XStep 12 /YStep 12 /Resources << >> "
        "/Length 32 >>\nstream\n0 0 m 10 10 l 2 w S 0 0 4 4 re f\nendstream"},
       25},
      {"extgstate",
       "/Lines gs 0 0 0 RG 20 170 m 60 190 l 100 170 l S\n"
       "/Half gs 1 0 0 rg 20 100 80 50 re f 0 0 1 rg 60 80 80 50 re f\n"
       "/Opaque gs 0.9 0.6 0.1 rg 0 0 200 75 re f 0.3 0.2 0.8 rg 150 75 50 75 re f\n"
       "/Mul gs 0 0.5 1 rg 10 10 40 25 re f /Scr gs 0 0.5 1 rg 55 10 40 25 re f\n"
       "/Dark gs 0.2 0.9 0.3 rg 100 10 40 25 re f /Diff gs 0.3 0.3 0.9 rg 145 10 40 25 re f\n"
       "/Light gs 0.2 0.9 0.3 rg 10 40 40 25 re f /Excl gs 0.5 0.5 0.5 rg 55 40 40 25 re f\n"
       "/Over gs 0.2 0.9 0.3 rg 100 40 40 25 re f /Hard gs 0.8 0.3 0.6 rg 145 40 40 25 re f\n"
       "/Burn gs 0.2 0.5 0.9 rg 155 80 40 25 re f /Dodge gs 0.2 0.5 0.9 rg 155 115 40 25 re f\n"
       "/Norm gs 0 0 0 rg 120 170 m 140 190 l 160 170 l S\n",
       "<< /ExtGState << /Lines << /Type /ExtGState /LW 9 /LC 1 /LJ 1 /ML 3 >> /Half << /ca 0.5 /CA 0.5 >> "
       "/Opaque << /ca 1 /CA 1 >> /Mul << /BM /Multiply >> /Scr << /BM /Screen >> /Dark << /BM /Darken >> "
       "/Diff << /BM /Difference >> /Light << /BM /Lighten >> /Excl << /BM /Exclusion >> "
       "/Over << /BM /Overlay >> /Hard << /BM /HardLight >> /Burn << /BM /ColorBurn >> /Dodge << /BM /ColorDodge >> "
       "/Norm << /BM /Normal /LW 4 >> >> >>",
       {}},
      // Soft masks: a luminosity mask over a white backdrop with a transfer function (inside the
      // group's box the transferred luminosity, outside it the backdrop's own), and an alpha mask
      // whose group paints at half alpha.
      {"softmask",
       "q /L gs 0.85 0.2 0.1 rg 0 100 200 100 re f Q q /A gs 0 0 1 rg 0 0 200 100 re f Q",
       "<< /ExtGState << /L << /SMask << /S /Luminosity /G 5 0 R /BC [1] /TR 6 0 R >> >> "
       "/A << /SMask << /S /Alpha /G 7 0 R >> >> >> >>",
       {FormXObject("70 130 150 170", "0 g 70 130 40 40 re f 1 g 110 130 40 40 re f",
                    "<< /S /Transparency /CS /DeviceGray >>", "<< >>"),
        "<< /FunctionType 2 /Domain [0 1] /Range [0 1] /C0 [0.25] /C1 [0.75] /N 1 >>",
        FormXObject("0 0 200 100", "/H gs 0 0 0 rg 20 20 100 60 re f 1 0 0 rg 90 30 90 40 re f",
                    "<< /S /Transparency >>", "<< /ExtGState << /H << /ca 0.5 >> >> >>")}},
      // Transparency groups drawn as one object: at half alpha (the overlap is no darker), an
      // isolated knockout group with a soft mask inside (the masked object takes over half of what
      // lies below it in the group), and a group with the Difference blend mode, which leaves its
      // colour as it is over the paper and blends it with a colour below.
      {"groups",
       "q /Half gs /F1 Do Q q /F2 Do Q 0 1 0 rg 100 0 100 100 re f q /Diff gs /F3 Do Q",
       "<< /ExtGState << /Half << /ca 0.5 >> /Diff << /BM /Difference >> >> "
       "/XObject << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >>",
       {FormXObject("0 100 100 200", "1 0 0 rg 10 110 50 50 re f 0 0 1 rg 40 140 50 50 re f",
                    "<< /S /Transparency >>", "<< >>"),
        FormXObject("100 100 200 200", "1 0 0 rg 110 110 50 60 re f /SM gs 0 0 1 rg 140 110 50 60 re f",
                    "<< /S /Transparency /I true /K true >>",
                    "<< /ExtGState << /SM << /SMask << /S /Luminosity /BC [0] /G 8 0 R >> >> >> >>"),
        FormXObject("50 10 150 90", "1 0 0 rg 50 10 100 80 re f", "<< /S /Transparency >>", "<< >>"),
        FormXObject("100 100 200 200", "0.5 g 100 100 100 100 re f", "<< /S /Transparency /CS /DeviceGray >>",
                    "<< >>")}},
  };
}

std::string PPMOf(const plat::Bitmap& B) {
  std::string out = "P6\n" + std::to_string(B.Width()) + " " + std::to_string(B.Height()) + "\n255\n";
  for (int32_t y = 0; y < B.Height(); ++y) {
    const uint8_t* row = B.ScanLine(y);
    for (int32_t x = 0; x < B.Width(); ++x) {
      out += char(row[x * 4 + 2]);
      out += char(row[x * 4 + 1]);
      out += char(row[x * 4 + 0]);
    }
  }
  return out;
}

class RendererOracle : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RendererOracle, PageAgreesWithPdftoppmOrMutool) {
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  if (!std::filesystem::exists(orvtest::PixCmpScript())) GTEST_SKIP() << "the picture measure is absent";
  const auto [index, dpi] = GetParam();
  const OraclePage page = Pages()[size_t(index)];
  SCOPED_TRACE(page.Name);
  const std::string pdf = orvtest::OnePagePdf(200, 200, page.Content, page.Resources, page.Extra);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", pdf);

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  ASSERT_TRUE(doc.PageTree);
  TPDFRenderer renderer;
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), dpi, bitmap));
  EXPECT_EQ(renderer.ReportText, "");
  orvtest::WriteFileBytes(dir / "ours.ppm", PPMOf(bitmap));

  const std::string r = std::to_string(dpi);
  auto p = orvtest::RunTool({"pdftoppm", "-r", r, "-singlefile", (dir / "page.pdf").string(), (dir / "poppler").string()}, {}, 60);
  ASSERT_EQ(p.exit_code, 0) << p.err;
  auto m = orvtest::RunTool({"mutool", "draw", "-q", "-r", r, "-c", "rgb", "-o", (dir / "mupdf.pnm").string(),
                             (dir / "page.pdf").string(), "1"}, {}, 60);
  ASSERT_EQ(m.exit_code, 0) << m.err;
  const double vsPoppler = orvtest::PixCmp(dir / "ours.ppm", dir / "poppler.ppm");
  const double vsMupdf = orvtest::PixCmp(dir / "ours.ppm", dir / "mupdf.pnm");
  const double between = orvtest::PixCmp(dir / "poppler.ppm", dir / "mupdf.pnm");
  std::printf("%-12s %3d dpi: %.2f dB against pdftoppm, %.2f dB against mutool (they agree at %.2f dB)\n", page.Name, dpi,
              vsPoppler, vsMupdf, between);
  EXPECT_GE(std::max(vsPoppler, vsMupdf), page.Needed);
}

// The same pages drawn through cairo loaded at run time (the cairo back end). Its strokes take no
// caps, joins, dashes or miter limit, so the pages that show those are left out.
TEST_P(RendererOracle, CairoBackEndAgreesWithPdftoppmOrMutool) {
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  if (!std::filesystem::exists(orvtest::PixCmpScript())) GTEST_SKIP() << "the picture measure is absent";
  const std::string cairo = orvtest::CairoLibraryPath();
  if (cairo.empty()) GTEST_SKIP() << "libcairo.so.2 is not installed";
  const auto [index, dpi] = GetParam();
  const OraclePage page = Pages()[size_t(index)];
  if (std::string(page.Name) == "dashcapjoin" || std::string(page.Name) == "extgstate")
    GTEST_SKIP() << "line caps, joins and dashes are not drawn by the cairo back end";
  if (std::string(page.Name) == "shading2" || std::string(page.Name) == "meshes" ||
      std::string(page.Name) == "patternstroke" || std::string(page.Name) == "tiling" ||
      std::string(page.Name) == "uncoloured")
    GTEST_SKIP() << "the cairo back end paints axial shadings only, and no tiling patterns";
  if (std::string(page.Name) == "softmask" || std::string(page.Name) == "groups")
    GTEST_SKIP() << "soft masks and groups drawn as one object are made by the anti-aliasing back end only";
  SCOPED_TRACE(page.Name);
  const std::string pdf = orvtest::OnePagePdf(200, 200, page.Content, page.Resources, page.Extra);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", pdf);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  renderer.CairoLibrary = cairo;
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), dpi, bitmap));
  orvtest::WriteFileBytes(dir / "ours.ppm", PPMOf(bitmap));
  const std::string r = std::to_string(dpi);
  auto m = orvtest::RunTool({"mutool", "draw", "-q", "-r", r, "-c", "rgb", "-o", (dir / "mupdf.pnm").string(),
                             (dir / "page.pdf").string(), "1"}, {}, 60);
  ASSERT_EQ(m.exit_code, 0) << m.err;
  auto p = orvtest::RunTool({"pdftoppm", "-r", r, "-singlefile", (dir / "page.pdf").string(), (dir / "poppler").string()}, {}, 60);
  ASSERT_EQ(p.exit_code, 0) << p.err;
  const double vsPoppler = orvtest::PixCmp(dir / "ours.ppm", dir / "poppler.ppm");
  const double vsMupdf = orvtest::PixCmp(dir / "ours.ppm", dir / "mupdf.pnm");
  std::printf("cairo %-12s %3d dpi: %.2f dB against pdftoppm, %.2f dB against mutool\n", page.Name, dpi, vsPoppler,
              vsMupdf);
  EXPECT_GE(std::max(vsPoppler, vsMupdf), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Pages, RendererOracle,
                         ::testing::Combine(::testing::Range(0, int(Pages().size())), ::testing::Values(72, 150)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& I) {
                           return std::string(Pages()[size_t(std::get<0>(I.param))].Name) + "_" +
                                  std::to_string(std::get<1>(I.param));
                         });

// A library without cairo's names: the page is left blank (white), nothing is called.
TEST(RendererCairo, UnusableLibraryGivesABlankPage) {
  const std::string pdf = orvtest::OnePagePdf(50, 50, "1 0 0 rg 0 0 50 50 re f", "<< >>", {});
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  for (const std::string& lib : {orvtest::ZlibLibraryPath(), std::string("/nonexistent/libcairo.so.2")}) {
    if (lib.empty()) continue;
    TPDFRenderer renderer;
    renderer.CairoLibrary = lib;
    plat::Bitmap bitmap;
    ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
    ASSERT_EQ(bitmap.Width(), 50);
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      for (int32_t x = 0; x < bitmap.Width(); ++x) ASSERT_EQ(bitmap.GetPixel(x, y), 0xFFFFFFu) << lib;
  }
}

}  // namespace
