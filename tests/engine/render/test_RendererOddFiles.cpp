// Pages built the way some files outside the corpus are, drawn by the renderer and by pdftoppm and
// mutool at 72 and 150 dpi and compared by the project's picture measure (PSNR in grey): each page
// must reach 30 dB against at least one of the two.
//  - an empty MediaBox ([0 0 0 0]) measures a US Letter page, and an empty CropBox leaves the
//    MediaBox;
//  - an embedded font program of another kind than the font dictionary or its file key names (an
//    OpenType or bare CFF program under a CIDFontType2 or TrueType font, a TrueType program under a
//    Type 1 or CIDFontType0 font) is drawn as what it is;
//  - an image with a soft mask of its own is drawn with that mask, not with the graphics state's
//    (here a luminosity group in CMYK that paints nothing, which would hide the image);
//  - word spacing moves the one-byte code 32 of a composite font, never a two-byte code 32;
//  - a JPEG 2000 picture of grey with an opacity channel (SMaskInData) keeps its opacity.
// The fonts come from the installed Debian font packages; a page whose font is absent is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "support/FontStreams.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

using orvtest::OTFPath;
using orvtest::StreamObject;
using orvtest::TTFPath;

namespace {

std::string ReadFile(const std::string& Path) {
  std::FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) return {};
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  return data;
}

uint32_t BigEndian(const std::string& D, size_t At, int Bytes) {
  uint32_t v = 0;
  for (int i = 0; i < Bytes; ++i) v = v << 8 | uint8_t(D[At + size_t(i)]);
  return v;
}

// The bare CFF program inside an OpenType font (its 'CFF ' table); empty when there is none.
std::string CFFTableOf(const std::string& Font) {
  if (Font.size() < 12) return {};
  const uint32_t tables = BigEndian(Font, 4, 2);
  for (uint32_t i = 0; i < tables && 12 + 16 * (i + 1) <= Font.size(); ++i) {
    const size_t entry = 12 + 16 * size_t(i);
    if (Font.compare(entry, 4, "CFF ") != 0) continue;
    const uint32_t offset = BigEndian(Font, entry + 8, 4), length = BigEndian(Font, entry + 12, 4);
    if (size_t(offset) + length <= Font.size()) return Font.substr(offset, length);
  }
  return {};
}

// A one-page file: the page dictionary's own entries (its box), content, resources and objects
// numbered from 5.
std::string PagePdf(const std::string& Boxes, const std::string& Content, const std::string& Resources,
                    const std::vector<std::string>& Extra) {
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R " + Boxes + " /Contents 4 0 R /Resources " + Resources + " >>");
  b.Add(4, StreamObject("", Content));
  int32_t n = 5;
  for (const auto& e : Extra) b.Add(n++, e);
  return b.WithTable("/Root 1 0 R");
}

// 192 points are 400 pixels at 150 dpi: the page has no fraction of a pixel to place.
const std::string Box = "/MediaBox [0 0 192 192]";
const std::string Descriptor =
    "<< /Type /FontDescriptor /FontName /Embedded /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 "
    "/Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 /";

// A composite font (Identity-H) with the given descendant subtype and program, showing glyphs 36..45.
std::string CompositePage(const std::string& CIDSubtype, const std::string& FileKey, const std::string& FileDict,
                          const std::string& Program) {
  return PagePdf(Box, "BT /F1 20 Tf 10 40 Td <0024002500260027002800290030003100320033> Tj ET",
                 "<< /Font << /F1 5 0 R >> >>",
                 {"<< /Type /Font /Subtype /Type0 /BaseFont /Embedded /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
                  "<< /Type /Font /Subtype /" + CIDSubtype + " /BaseFont /Embedded /CIDSystemInfo << /Registry (Adobe) "
                  "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 600 /CIDToGIDMap /Identity >>",
                  Descriptor + FileKey + " 8 0 R >>", StreamObject(FileDict, Program)});
}

// A simple font (WinAnsi, every width 600) with the given subtype and program.
std::string SimplePage(const std::string& Subtype, const std::string& FileKey, const std::string& FileDict,
                       const std::string& Program) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  return PagePdf(Box, "BT /F1 20 Tf 10 40 Td (Hello AVWa) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                 {"<< /Type /Font /Subtype /" + Subtype + " /BaseFont /Embedded /FirstChar 32 /LastChar 126 /Widths " +
                      widths + "] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
                  Descriptor + FileKey + " 7 0 R >>", StreamObject(FileDict, Program)});
}

struct TOddPage {
  const char* Name;
  std::string Pdf;  // empty: what the page needs is not installed
};

std::vector<TOddPage> OddPages() {
  const std::string ttf = ReadFile(TTFPath), otf = ReadFile(OTFPath), cff = CFFTableOf(otf);
  auto need = [](const std::string& Font, std::string Pdf) { return Font.empty() ? std::string() : Pdf; };
  const std::string square = "1 0 0 rg 10 10 100 100 re f 0 0 1 rg 300 500 200 200 re f";
  // A 128 x 128 RGB picture and a soft mask of its own, placed on whole pixels at 72 and 150 dpi
  // and large enough that 150 dpi hardly enlarges it (the outside renderers smooth an enlarged
  // picture and draw the pixels its edges cross; the renderer does neither).
  std::string picture, mask;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      picture += {char(x * 2), char(y * 2), char(128)};
      mask += char(255 - (x + y) * 3 / 4);
    }
  // A composite font whose CMap has one-byte codes (CID = code, glyph = CID).
  const std::string oneByteCMap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> def /CMapName /OneByte def /CMapType 1 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n1 begincidrange <00> <FF> 0 endcidrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  return {
      {"emptymediabox", PagePdf("/MediaBox [0 0 0 0]", square, "<< >>", {})},
      {"emptycropbox", PagePdf("/MediaBox [0 0 200 150] /CropBox [0 0 0 0]", square, "<< >>", {})},
      {"cidtype2_opentype_cff", need(otf, CompositePage("CIDFontType2", "FontFile3", "/Subtype /OpenType", otf))},
      {"cidtype2_bare_cff", need(cff, CompositePage("CIDFontType2", "FontFile3", "/Subtype /CIDFontType0C", cff))},
      {"cidtype2_opentype_truetype", need(ttf, CompositePage("CIDFontType2", "FontFile3", "/Subtype /OpenType", ttf))},
      {"cidtype0_truetype", need(ttf, CompositePage("CIDFontType0", "FontFile2", "", ttf))},
      {"type1_opentype_truetype", need(ttf, SimplePage("Type1", "FontFile3", "/Subtype /OpenType", ttf))},
      {"type1_truetype", need(ttf, SimplePage("Type1", "FontFile2", "", ttf))},
      {"truetype_bare_cff", need(cff, SimplePage("TrueType", "FontFile3", "/Subtype /Type1C", cff))},
      {"truetype_opentype_cff", need(otf, SimplePage("TrueType", "FontFile3", "/Subtype /OpenType", otf))},
      {"image_smask_over_state_smask",
       PagePdf(Box, "0 0 1 rg 0 0 192 24 re f q /G gs 168 0 0 168 12 12 cm /Im Do Q",
               "<< /XObject << /Im 5 0 R >> /ExtGState << /G 6 0 R >> >>",
               {StreamObject("/Type /XObject /Subtype /Image /Width 128 /Height 128 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /SMask 8 0 R", picture),
                "<< /Type /ExtGState /SMask << /S /Luminosity /G 7 0 R >> >>",
                StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
                             "/CS /DeviceCMYK >>", ""),
                StreamObject("/Type /XObject /Subtype /Image /Width 128 /Height 128 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8", mask)})},
      // The first line's font has one-byte codes (code 32 moves by the word spacing), the second's
      // two-byte codes (<0020> does not).
      {"wordspacing_composite",
       need(ttf, PagePdf(Box, "BT /F1 20 Tf 30 Tw 10 120 Td (\x24\x20\x25\x20\x26\x20\x27) Tj "
                              "/F2 20 Tf 0 -40 Td <0024002000250020002600200027> Tj ET",
                         "<< /Font << /F1 5 0 R /F2 6 0 R >> >>",
                         {"<< /Type /Font /Subtype /Type0 /BaseFont /Embedded /Encoding 9 0 R /DescendantFonts [7 0 R] >>",
                          "<< /Type /Font /Subtype /Type0 /BaseFont /Embedded /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
                          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Embedded /CIDSystemInfo << /Registry (Adobe) "
                          "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 600 /CIDToGIDMap /Identity >>",
                          Descriptor + "FontFile2 10 0 R >>",
                          StreamObject("/Type /CMap /CMapName /OneByte /CIDSystemInfo << /Registry (Adobe) /Ordering "
                                       "(Identity) /Supplement 0 >>", oneByteCMap),
                          StreamObject("", ttf)}))},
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

// Draws the page at Dpi with the renderer, pdftoppm and mutool; ours must reach 30 dB against one.
void ExpectAgreement(const std::string& Name, const std::string& Pdf, int Dpi) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", Pdf);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(Pdf), TPDFDocument::LoadOk);
  ASSERT_TRUE(doc.PageTree);
  TPDFRenderer renderer;
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), Dpi, bitmap));
  EXPECT_EQ(renderer.ReportText, "");
  orvtest::WriteFileBytes(dir / "ours.ppm", PPMOf(bitmap));

  const std::string r = std::to_string(Dpi);
  auto p = orvtest::RunTool({"pdftoppm", "-r", r, "-singlefile", (dir / "page.pdf").string(), (dir / "poppler").string()}, {}, 60);
  ASSERT_EQ(p.exit_code, 0) << p.err;
  auto m = orvtest::RunTool({"mutool", "draw", "-q", "-r", r, "-c", "rgb", "-o", (dir / "mupdf.pnm").string(),
                             (dir / "page.pdf").string(), "1"}, {}, 60);
  ASSERT_EQ(m.exit_code, 0) << m.err;
  const double vsPoppler = orvtest::PixCmp(dir / "ours.ppm", dir / "poppler.ppm");
  const double vsMupdf = orvtest::PixCmp(dir / "ours.ppm", dir / "mupdf.pnm");
  const double between = orvtest::PixCmp(dir / "poppler.ppm", dir / "mupdf.pnm");
  std::printf("%-30s %3d dpi: %dx%d, %.2f dB against pdftoppm, %.2f dB against mutool (they agree at %.2f dB)\n",
              Name.c_str(), Dpi, bitmap.Width(), bitmap.Height(), vsPoppler, vsMupdf, between);
  EXPECT_GE(std::max(vsPoppler, vsMupdf), 30.0);
}

bool OutsideRenderersPresent() {
  return orvtest::HaveTool("pdftoppm") && orvtest::HaveTool("mutool") &&
         std::filesystem::exists(orvtest::PixCmpScript());
}

class RendererOddFiles : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RendererOddFiles, PageAgreesWithPdftoppmOrMutool) {
  if (!OutsideRenderersPresent()) GTEST_SKIP() << "pdftoppm, mutool or the picture measure is absent";
  const auto [index, dpi] = GetParam();
  const TOddPage page = OddPages()[size_t(index)];
  if (page.Pdf.empty()) GTEST_SKIP() << "a font the page needs is not installed";
  SCOPED_TRACE(page.Name);
  ExpectAgreement(page.Name, page.Pdf, dpi);
}

// A JPEG 2000 picture of grey with an opacity channel (SMaskInData): the opacity is its soft mask.
// The picture is made here (a PNG with grey and alpha, compressed by opj_compress, which writes the
// channel definition that marks the opacity).
TEST(RendererOddFiles, JpegTwoThousandGreyWithOpacity) {
  if (!OutsideRenderersPresent()) GTEST_SKIP() << "pdftoppm, mutool or the picture measure is absent";
  ORV_REQUIRE_TOOL("convert");
  ORV_REQUIRE_TOOL("opj_compress");
  orvtest::TempDir dir;
  std::string pam = "P7\nWIDTH 64\nHEIGHT 48\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const int d2 = (x - 32) * (x - 32) + (y - 24) * (y - 24);
      pam += {char(x * 4), char(std::max(0, 255 - d2 / 4))};
    }
  orvtest::WriteFileBytes(dir / "picture.pam", pam);
  auto c = orvtest::RunTool({"convert", (dir / "picture.pam").string(), (dir / "picture.png").string()}, {}, 60);
  ASSERT_EQ(c.exit_code, 0) << c.err;
  auto o = orvtest::RunTool({"opj_compress", "-i", (dir / "picture.png").string(), "-o", (dir / "picture.jp2").string()}, {}, 60);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const std::string jp2 = orvtest::ReadFileBytes(dir / "picture.jp2");
  ASSERT_NE(jp2.find("cdef"), std::string::npos) << "no channel definition: the opacity is not marked";
  for (const std::string& colourSpace : {std::string(), std::string("/ColorSpace /DeviceGray /BitsPerComponent 8 ")}) {
    const std::string pdf = PagePdf(
        Box, "0 0.6 0 rg 0 0 96 192 re f 0 0 0 rg 96 0 96 96 re f q 168 0 0 168 12 12 cm /Im Do Q",
        "<< /XObject << /Im 5 0 R >> >>",
        {StreamObject("/Type /XObject /Subtype /Image /Width 64 /Height 48 /Filter /JPXDecode " + colourSpace +
                          "/SMaskInData 1", jp2)});
    for (int dpi : {72, 150}) ExpectAgreement(colourSpace.empty() ? "jpx_grey_opacity" : "jpx_grey_opacity_cs", pdf, dpi);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, RendererOddFiles,
                         ::testing::Combine(::testing::Range(0, int(OddPages().size())), ::testing::Values(72, 150)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& I) {
                           return std::string(OddPages()[size_t(std::get<0>(I.param))].Name) + "_" +
                                  std::to_string(std::get<1>(I.param));
                         });

}  // namespace
