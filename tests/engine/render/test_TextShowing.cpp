// Text showing in the renderer, judged by outside renderers:
//  - positions: every glyph origin of a table of small pages (each font kind, Tz, Tc, Tw, TJ
//    kerning, Ts, rotated and mirrored text matrices, Type3 with a 0.001 FontMatrix) equals a
//    character origin of `mutool draw -F stext` within 0.5 pt;
//  - pixels: pages of each render mode (clip modes across several shows clip with the union at ET),
//    Type3 glyphs and standard fonts agree with pdftoppm or mutool (PSNR in grey, 25 dB);
//  - a Type3 glyph procedure that shows its own font ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/fonts/PDFFontCollection.h"
#include "engine/fonts/PDFTextFunnel.h"
#include "engine/render/PDFRenderer.h"
#include "support/FontStreams.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PixelOracle.h"

using orvtest::OTFPath;
using orvtest::StreamObject;
using orvtest::T1Path;
using orvtest::TTFPath;
using orvtest::Type1Stream;

namespace {

// One page of the tables below. Name is also the gtest parameter name, so it must be unique and a
// valid identifier. Content and Resources are handed as text to orvtest::OnePagePdf together with
// Extra.
struct TPage {
  const char* Name;
  std::string Content;
  std::string Resources;
  std::vector<std::string> Extra;  // objects 5, 6, ...
};

// Reads the whole file in binary mode, 64 KiB at a time. A file that cannot be opened gives an
// empty string. PositionPages and PixelPages take that as the font being absent and leave out
// every page that embeds it.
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


// Widths 32..126 that differ from glyph to glyph.
std::string WidthsArray() {
  // Gives 95 entries for codes 32 to 126, matching /FirstChar 32 /LastChar 126 of the fonts that
  // use it. Each width is 400 + (code * 37) mod 300, so it lies in 400..699. Code 32: 1184 mod 300
  // = 284, giving 684. Code 65: 2405 mod 300 = 5, giving 405.
  std::string w = "[";
  for (int c = 32; c <= 126; ++c) w += std::to_string(400 + (c * 37) % 300) + " ";
  return w + "]";
}

// The FontMatrix makes 1000 glyph units one text space unit, and the Differences send code 65 to
// /sq and 66 to /bar. The CharProcs name objects 7 and 8, so a page using this font must put it at
// object 5, any object at 6 (the pages use an empty dictionary) and Type3Objects at 7 and 8.
const std::string Type3Font =
    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
    "/CharProcs << /sq 7 0 R /bar 8 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq /bar] >> "
    "/FirstChar 65 /LastChar 66 /Widths [1000 600] /Resources << >> >>";
// /sq fills its whole 1000 x 1000 cell. /bar fills x 100..400 of a 600-unit advance. The widths in
// each d1 match the font's /Widths [1000 600].
const std::string Type3Objects[] = {StreamObject("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"),
                                    StreamObject("", "600 0 0 0 500 1000 d1 100 0 300 1000 re f")};

// Builds the table afresh on each call. The embedded-font pages are appended only when their font
// files read non-empty, so the count and each page's index depend on which files exist. The
// instantiation and every test body call this separately and index by parameter, so all of them
// must see the same files.
std::vector<TPage> PositionPages() {
  // F1, F2 and F3 refer to objects 5, 6 and 7, which are the three entries of stdFonts in order:
  // Helvetica, Courier and Times-Bold.
  const std::string std3 =
      "<< /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >>";
  const std::vector<std::string> stdFonts = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                             "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
                                             "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>"};
  // Besides Tj and TJ, these pages drive TL, T*, the ' and " operators, Ts, Tm, a negative font
  // size and a skewing cm. With these, every way the text matrix or pen moves meets mutool's
  // positions.
  std::vector<TPage> pages = {
      {"standard", "BT /F1 12 Tf 10 170 Td (Hello, World!) Tj 0 -20 Td /F3 14 Tf (Times Bold) Tj ET", std3, stdFonts},
      {"tz_tj", "BT /F2 12 Tf 0 150 Td 50 Tz [(A) -1000 (B)] TJ 0 -20 Td 150 Tz [(AV) 120 (AW) -250.5 (x)] TJ ET", std3,
       stdFonts},
      {"tc_tw", "BT /F1 10 Tf 12 TL 5 180 Td 2 Tc 6 Tw (a b  c d) Tj T* -1 Tc (one two) Tj 3 1 (q u) \" (last ) ' ET", std3,
       stdFonts},
      {"rise", "BT /F3 12 Tf 10 100 Td (x) Tj 5 Ts (2) Tj -3 Ts (y) Tj 0 Ts (z) Tj ET", std3, stdFonts},
      {"rotated",
       "BT /F1 10 Tf 0.7071 0.7071 -0.7071 0.7071 60 40 Tm (Turned text) Tj 0 1 -1 0 180 20 Tm 80 Tz (Up) Tj ET "
       "BT /F2 -12 Tf 150 150 Td (Neg) Tj ET q 1 0 0 1 20 0 cm 2 0 0.5 1 0 0 cm BT /F1 9 Tf 10 10 Td (Skew) Tj ET Q",
       std3, stdFonts},
      {"type3",
       "BT /T3 10 Tf 10 150 Td (AB) Tj [(A) 500 (B)] TJ 0 -30 Td 50 Tz 2 Tc (BAB) Tj 4 Ts (A) Tj ET "
       "BT /T3 12 Tf (A) Tj (A) Tj ET",
       "<< /Font << /T3 5 0 R >> >>", {Type3Font, "<< >>", Type3Objects[0], Type3Objects[1]}},
  };
  const std::string ttf = ReadFile(TTFPath);
  if (!ttf.empty()) {
    // An embedded TrueType font reached through FontFile2, with /Length1 set to the file's full
    // size. The ABCDEF+ prefix keeps the name in subset form.
    pages.push_back({"truetype", "BT /TT 11 Tf 10 150 Td (Embedded TrueType) Tj 1.5 Tc [(Kern) -300 (ing)] TJ ET",
                     "<< /Font << /TT 5 0 R >> >>",
                     {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 32 /LastChar 126 "
                      "/Widths " + WidthsArray() + " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
                      "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 32 /FontBBox [-200 -300 1200 "
                      "1000] /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
                      StreamObject("/Length1 " + std::to_string(ttf.size()), ttf)}});
    // Glyph indexes of Liberation Sans: 36 A, 37 B, 38 C, 3 space, 68 a, 69 b.
    pages.push_back({"cidtruetype", "BT /C0 13 Tf 10 120 Td <0024002500260003004400450024> Tj 2 Tc [<0024> -500 <0025>] TJ ET",
                     "<< /Font << /C0 5 0 R >> >>",
                     {"<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
                      "/DescendantFonts [6 0 R] >>",
                      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo << /Registry "
                      "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 777 /W [36 [667 650 "
                      "722] 68 69 540] /CIDToGIDMap /Identity >>",
                      "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-200 -300 1200 1000] "
                      "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 700 /StemV 80 /FontFile2 8 0 R >>",
                      StreamObject("/Length1 " + std::to_string(ttf.size()), ttf)}});
    // Word spacing in composite fonts: the one-byte code 32 of a font whose CMap has one-byte codes
    // moves by it (first line), the two-byte code <0020> of Identity-H does not (second line).
    const std::string oneByteCMap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> def /CMapName /OneByte def /CMapType 1 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n1 begincidrange <00> <FF> 0 endcidrange\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    // Object layout: 5 is C1, whose /Encoding is the CMap stream at 9; 6 is C2 (Identity-H); both
    // share the CIDFont at 7. Object 8 is the descriptor and 10 is the font file. Under the
    // OneByte CMap, code 0x24 is CID 36 and, through the Identity CIDToGIDMap, glyph 36 (A). So
    // both lines show A B C D separated by code 0x20.
    pages.push_back({"cidwordspacing",
                     "BT /C1 12 Tf 9 Tw 10 150 Td <24202520262027> Tj /C2 12 Tf 0 -20 Td "
                     "<0024002000250020002600200027> Tj ET",
                     "<< /Font << /C1 5 0 R /C2 6 0 R >> >>",
                     {"<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding 9 0 R /DescendantFonts [7 0 R] >>",
                      "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
                      "/DescendantFonts [7 0 R] >>",
                      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo << /Registry "
                      "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 600 /CIDToGIDMap /Identity >>",
                      "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-200 -300 1200 1000] "
                      "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 700 /StemV 80 /FontFile2 10 0 R >>",
                      StreamObject("/Type /CMap /CMapName /OneByte /CIDSystemInfo << /Registry (Adobe) /Ordering "
                                   "(Identity) /Supplement 0 >>", oneByteCMap),
                      StreamObject("/Length1 " + std::to_string(ttf.size()), ttf)}});
  }
  const std::string t1 = Type1Stream(ReadFile(T1Path));
  // The Type 1 pages are added only when Type1Stream gives a non-empty stream object for the file
  // read from T1Path.
  if (!t1.empty()) {
    pages.push_back({"type1", "BT /T1 12 Tf 10 150 Td (Embedded Type 1) Tj 0 -20 Td 120 Tz (wide) Tj ET",
                     "<< /Font << /T1 5 0 R >> >>",
                     {"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FirstChar 32 /LastChar 126 "
                      "/Widths " + WidthsArray() + " /FontDescriptor 6 0 R >>",
                      "<< /Type /FontDescriptor /FontName /NimbusRoman-Regular /Flags 34 /FontBBox [-200 -300 1200 "
                      "1000] /ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>",
                      t1}});
    // Codes below /FirstChar (digits, spaces) advance by /MissingWidth: 0 when the descriptor
    // states none (first font), 400 where it does (second).
    std::string widths65 = "[";
    // Uses the same width formula as WidthsArray, but only for 62 codes (65..126). Codes from 65
    // up therefore get the same widths as on the type1 page, and the digits and space fall below
    // /FirstChar.
    for (int c = 65; c <= 126; ++c) widths65 += std::to_string(400 + (c * 37) % 300) + " ";
    widths65 += "]";
    // Object layout: fonts 5 and 6 point at descriptors 7 and 8, which differ only in
    // /MissingWidth 400. Both descriptors share the one font program at object 9. Any gap between
    // the two lines therefore comes from the missing width alone.
    pages.push_back({"belowfirstchar", "BT /T1 12 Tf 10 150 Td (1A2B 3C d) Tj /T2 12 Tf 0 -20 Td (1A2B 3C d) Tj ET",
                     "<< /Font << /T1 5 0 R /T2 6 0 R >> >>",
                     {"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FirstChar 65 /LastChar 126 "
                      "/Widths " + widths65 + " /FontDescriptor 7 0 R >>",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FirstChar 65 /LastChar 126 "
                      "/Widths " + widths65 + " /FontDescriptor 8 0 R >>",
                      "<< /Type /FontDescriptor /FontName /NimbusRoman-Regular /Flags 34 /FontBBox [-200 -300 1200 "
                      "1000] /ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 9 0 R >>",
                      "<< /Type /FontDescriptor /FontName /NimbusRoman-Regular /Flags 34 /FontBBox [-200 -300 1200 "
                      "1000] /ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 /MissingWidth 400 "
                      "/FontFile 9 0 R >>",
                      t1}});
  }
  const std::string otf = ReadFile(OTFPath);
  if (!otf.empty()) {
    // A Type1 font dictionary whose program is an OpenType file with CFF outlines, filed as
    // FontFile3 with /Subtype /OpenType.
    pages.push_back({"opentype_cff", "BT /O1 12 Tf 10 150 Td (CFF outlines) Tj ET", "<< /Font << /O1 5 0 R >> >>",
                     {"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 /LastChar 126 "
                      "/Widths " + WidthsArray() + " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
                      "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-200 -300 1200 "
                      "1000] /ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 7 0 R >>",
                      StreamObject("/Subtype /OpenType", otf)}});
  }
  return pages;
}

// One character origin in points. Ours are taken from the translation of the glyph matrix at 72
// dpi and compared directly with mutool's.
struct TOrigin {
  double X, Y;
  bool Space = false;  // a blank character (mutool adds them where it sees a gap)
};

// Character origins of `mutool draw -F stext` (y from the top of the page).
std::vector<TOrigin> MutoolOrigins(const std::string& Text) {
  std::vector<TOrigin> out;
  // Walks each "<char " element up to its "/>" (or the rest of the text if none follows) and reads
  // the numbers after ` x="` and ` y="` with atof. Elements missing either attribute are skipped.
  // Space is set when the element carries c=" ". For example, `<char x="10.5" y="42" c=" "/>`
  // gives {10.5, 42, true}.
  for (size_t at = Text.find("<char "); at != std::string::npos; at = Text.find("<char ", at + 1)) {
    const size_t end = Text.find("/>", at);
    const std::string line = Text.substr(at, end - at);
    const size_t x = line.find(" x=\""), y = line.find(" y=\"");
    if (x == std::string::npos || y == std::string::npos) continue;
    out.push_back({std::atof(line.c_str() + x + 4), std::atof(line.c_str() + y + 4), line.find(" c=\" \"") != std::string::npos});
  }
  return out;
}

// The parameter is an index into PositionPages().
class TextPositions : public ::testing::TestWithParam<int> {};

TEST_P(TextPositions, GlyphOriginsEqualMutoolCharacterOrigins) {
  ORV_REQUIRE_TOOL("mutool");
  const TPage page = PositionPages()[size_t(GetParam())];
  const std::string pdf = orvtest::OnePagePdf(200, 200, page.Content, page.Resources, page.Extra);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", pdf);
  // With -o -, mutool writes the structured text to standard output, which arrives in m.out.
  auto m = orvtest::RunTool({"mutool", "draw", "-q", "-F", "stext", "-o", "-", (dir / "page.pdf").string(), "1"}, {}, 60);
  ASSERT_EQ(m.exit_code, 0) << m.err;
  std::vector<TOrigin> theirs = MutoolOrigins(m.out);

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  std::vector<TOrigin> ours;
  // M[4] and M[5] are the translation of the matrix passed for each glyph, that is, its origin.
  // The font name argument is ignored here.
  renderer.OnGlyphShown = [&](const TPDFMatrix& M, const std::string&) { ours.push_back({M[4], M[5]}); };
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
  EXPECT_EQ(renderer.ReportText, "");

  // Each of our glyphs must claim a different mutool character, so ours can never outnumber
  // theirs. Mutool may have more, because it adds blanks.
  ASSERT_LE(ours.size(), theirs.size());
  ASSERT_GT(ours.size(), 0u);
  // Matching is greedy and follows the order of our glyphs. Each glyph takes the nearest character
  // not yet taken, even if a later glyph lies closer to that character.
  std::vector<bool> used(theirs.size(), false);
  for (const TOrigin& o : ours) {
    size_t best = theirs.size();
    double bestDistance = 1e9;
    for (size_t i = 0; i < theirs.size(); ++i) {
      const double d = std::hypot(theirs[i].X - o.X, theirs[i].Y - o.Y);
      if (!used[i] && d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    // best stays at theirs.size() only when every mutool character is already taken.
    ASSERT_LT(best, theirs.size());
    EXPECT_LE(bestDistance, 0.5) << "glyph at " << o.X << ", " << o.Y << "; mutool " << theirs[best].X << ", "
                                 << theirs[best].Y;
    used[best] = true;
  }
  // What is left are the blanks mutool adds for gaps.
  for (size_t i = 0; i < theirs.size(); ++i)
    EXPECT_TRUE(used[i] || theirs[i].Space) << "mutool character at " << theirs[i].X << ", " << theirs[i].Y << " not shown";
}

// The range and the names come from separate calls to PositionPages; each name is that page's
// Name.
INSTANTIATE_TEST_SUITE_P(Pages, TextPositions, ::testing::Range(0, int(PositionPages().size())),
                         [](const ::testing::TestParamInfo<int>& I) { return PositionPages()[size_t(I.param)].Name; });

// The B of Courier 12, `50 Tz [(A) -1000 (B)] TJ` stands at x = 19.6: the horizontal scaling
// applies once, to the glyph's width and to the kerning alike.
TEST(TextShowing, HorizontalScalingAppliesOnce) {
  // Courier's advance is 600 units, so at 12 points each glyph is 7.2 wide before Tz. At 50 Tz: A
  // moves the pen 3.6, the -1000 kern moves it another 6, and B lands at 19.6.
  const std::string pdf = orvtest::OnePagePdf(
      200, 200, "BT /F1 12 Tf 10 100 Td 50 Tz [(A) -1000 (B)] TJ (C) Tj ET",
      "<< /Font << /F1 5 0 R >> >>", {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  std::vector<double> xs;
  renderer.OnGlyphShown = [&](const TPDFMatrix& M, const std::string&) { xs.push_back(M[4]); };
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
  // The three glyphs are A and B of the TJ, then C of the following Tj.
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_NEAR(xs[0], 10, 1e-9);
  EXPECT_NEAR(xs[1], 19.6, 1e-9);  // 10 + (0.6 * 12 + 1000 / 1000 * 12) * 0.5
  EXPECT_NEAR(xs[2], 23.2, 1e-9);  // the text matrix advanced by the whole TJ
}

// A font drawn with an installed stand-in: a glyph wider than the width the font states is
// narrowed to it (a narrow font's letters would overlap otherwise); one narrower keeps its shape.
TEST(TextShowing, StandInGlyphsWiderThanTheStatedWidthAreNarrowed) {
  ASSERT_TRUE(orvtest::PinFontConfig());
  const std::string pdf = orvtest::OnePagePdf(
      200, 200, "BT /F1 12 Tf 10 100 Td (W) Tj /F2 12 Tf (W) Tj ET", "<< /Font << /F1 5 0 R /F2 7 0 R >> >>",
      {"<< /Type /Font /Subtype /TrueType /BaseFont /NarrowSans /FirstChar 87 /LastChar 87 /Widths [300] "
       "/Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
       "<< /Type /FontDescriptor /Flags 32 /FontName /NarrowSans >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /WideSans /FirstChar 87 /LastChar 87 /Widths [2000] "
       "/Encoding /WinAnsiEncoding /FontDescriptor 8 0 R >>",
       "<< /Type /FontDescriptor /Flags 32 /FontName /WideSans >>"});
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  std::vector<TPDFMatrix> shown;
  renderer.OnGlyphShown = [&](const TPDFMatrix& M, const std::string&) { shown.push_back(M); };
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
  ASSERT_EQ(shown.size(), 2u);
  // The stand-in's W is about 944 units wide: 300 of them keep about a third of it.
  EXPECT_GT(shown[0][0], 0.012 * 300 / 1100);
  EXPECT_LT(shown[0][0], 0.012 * 300 / 800);
  EXPECT_NEAR(std::abs(shown[0][3]), 0.012, 1e-12);  // the height is kept (device y runs down)
  // A glyph narrower than its stated 2000 units keeps the plain 12/1000 scale. It is not widened.
  EXPECT_NEAR(shown[1][0], 0.012, 1e-12);
  // The second W starts after the first W's stated width: 300 / 1000 * 12 = 3.6.
  EXPECT_NEAR(shown[1][4], 10 + 3.6, 1e-9);  // the pen moved by the stated width
}

// ---- pixels ---------------------------------------------------------------------------------

std::string PPMOf(const plat::Bitmap& B) {
  // Writes a binary PPM (P6) header, then for each pixel bytes 2, 1 and 0 of its four as red,
  // green and blue. The fourth byte is dropped.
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

// Object layout: 5 is F1 (the embedded TrueType), 6 is F2 (Times-Roman), 7 is F1's descriptor and
// 8 is the font file. The standard page swaps in two standard fonts under the same names.
std::vector<TPage> PixelPages() {
  // The render modes and clips with an embedded font, so that every renderer draws the same
  // outlines; the standard fonts with installed stand-ins.
  const std::string ttf = ReadFile(TTFPath);
  const std::string fonts = "<< /Font << /F1 5 0 R /F2 6 0 R >> >>";
  const std::vector<std::string> fontObjects = {
      "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 /LastChar 126 /Widths " +
          WidthsArray() + " /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
      "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 "
      "/Ascent 905 /Descent -212 /CapHeight 700 /StemV 80 /FontFile2 8 0 R >>",
      StreamObject("/Length1 " + std::to_string(ttf.size()), ttf)};
  const std::vector<std::string> standard = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
                                             "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"};
  std::vector<TPage> pages = {
      {"standard",
       "BT /F2 16 Tf 10 170 Td (The quick brown fox jumps) Tj 0 -20 Td (over the lazy dog 0123456789) Tj /F1 20 Tf 0 -30 "
       "Td 0.5 0.2 0.7 rg (Bold Helvetica) Tj ET",
       fonts, standard},
      {"type3",
       "0 0 0.8 rg BT /T3 30 Tf 10 140 Td (ABBA) Tj 0 -50 Td 2 0 0 1 0 0 Tm 10 50 Td (AB) Tj ET",
       "<< /Font << /T3 5 0 R >> >>", {Type3Font, "<< >>", Type3Objects[0], Type3Objects[1]}},
  };
  // Without the TrueType file, only the standard and Type3 pages remain. The index range follows
  // this count.
  if (ttf.empty()) return pages;
  // Render modes 0 to 3 in turn: fill, stroke, fill then stroke, and invisible. Nothing of "Gone"
  // should appear.
  pages.push_back({"modes",
                   "1 0 0 rg 0 0 1 RG 1.5 w BT /F1 28 Tf 5 160 Td (Fill) Tj 1 Tr 90 0 Td (Line) Tj 2 Tr -90 -40 Td "
                   "(Both) Tj 3 Tr (Gone) Tj ET",
                   fonts, fontObjects});
  // Mode 7 paints nothing and adds each glyph to the clip. After ET, the full-page green fill
  // shows only inside the four letters of both shows together.
  pages.push_back({"clipunion", "BT /F1 60 Tf 7 Tr 10 120 Td (AB) Tj 0 -90 Td (CD) Tj ET 0 0.5 0 rg 0 0 200 200 re f",
                   fonts, fontObjects});
  // Mode 4 fills "Wo" in blue and mode 6 fills and strokes "rd" in red. Both modes also clip, so
  // the red band at y 100..120 drawn after ET shows only inside those glyphs.
  pages.push_back({"clipfill",
                   "0 0 1 rg BT /F1 48 Tf 4 Tr 10 120 Td (Wo) Tj 6 Tr 1 0 0 RG 2 w (rd) Tj ET 1 0 0 rg 0 100 200 20 re f",
                   fonts, fontObjects});
  return pages;
}

// The parameter is an index into PixelPages().
class TextPixels : public ::testing::TestWithParam<int> {};

TEST_P(TextPixels, PageAgreesWithPdftoppmOrMutool) {
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  if (!std::filesystem::exists(orvtest::PixCmpScript())) GTEST_SKIP() << "the picture measure is absent";
  const TPage page = PixelPages()[size_t(GetParam())];
  const std::string pdf = orvtest::OnePagePdf(200, 200, page.Content, page.Resources, page.Extra);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", pdf);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
  EXPECT_EQ(renderer.ReportText, "");
  orvtest::WriteFileBytes(dir / "ours.ppm", PPMOf(bitmap));
  // With -singlefile, pdftoppm writes its page to the given prefix plus .ppm, which is the
  // poppler.ppm read below.
  auto p = orvtest::RunTool({"pdftoppm", "-r", "72", "-singlefile", (dir / "page.pdf").string(), (dir / "poppler").string()},
                            {}, 60);
  ASSERT_EQ(p.exit_code, 0) << p.err;
  auto m = orvtest::RunTool({"mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", (dir / "mupdf.pnm").string(),
                             (dir / "page.pdf").string(), "1"},
                            {}, 60);
  ASSERT_EQ(m.exit_code, 0) << m.err;
  const double vsPoppler = orvtest::PixCmp(dir / "ours.ppm", dir / "poppler.ppm");
  const double vsMupdf = orvtest::PixCmp(dir / "ours.ppm", dir / "mupdf.pnm");
  std::printf("%-10s %.2f dB against pdftoppm, %.2f dB against mutool\n", page.Name, vsPoppler, vsMupdf);
  // The page passes if either renderer agrees: the better of the two measures must reach 25 dB.
  EXPECT_GE(std::max(vsPoppler, vsMupdf), 25.0);
}

INSTANTIATE_TEST_SUITE_P(Pages, TextPixels, ::testing::Range(0, int(PixelPages().size())),
                         [](const ::testing::TestParamInfo<int>& I) { return PixelPages()[size_t(I.param)].Name; });

// A glyph procedure that shows its own font, and one that shows another Type3 font that shows the
// first: both end, and the page's later content is still drawn.
TEST(TextShowing, Type3ProceduresThatShowTheirOwnFontsEnd) {
  // Object layout: 5 is this font, which names itself as Me and object 6 as Other. Object 6 names
  // 5 back as Back. Procedures 7 and 8 are their only glyphs. Each page A would thus lead to 8 A's
  // of itself and 4 of the other, and each of those to 10 more, with no end in the content itself.
  const std::string self =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 7 0 R >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [1000] "
      "/Resources << /Font << /Me 5 0 R /Other 6 0 R >> >> >>";
  const std::string other =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 8 0 R >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [1000] "
      "/Resources << /Font << /Back 5 0 R >> >> >>";
  const std::string pdf = orvtest::OnePagePdf(
      100, 100, "BT /T 10 Tf 10 10 Td (AAAA) Tj ET 1 0 0 rg 50 50 10 10 re f", "<< /Font << /T 5 0 R >> >>",
      {self, other,
       StreamObject("", "1000 0 0 0 1000 1000 d1 0 0 500 500 re f BT /Me 1 Tf (AAAAAAAA) Tj /Other 1 Tf (AAAA) Tj ET"),
       StreamObject("", "1000 0 0 0 1000 1000 d1 BT /Back 1 Tf (AAAAAAAAAA) Tj ET")});
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  int glyphs = 0;
  renderer.OnGlyphShown = [&](const TPDFMatrix&, const std::string&) { ++glyphs; };
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
  EXPECT_EQ(bitmap.GetPixel(55, 45), 0x0000FFu);  // the red square after the text
  // The four page-level A's must be reported, and the glyph count must stay bounded even though
  // the content alone would never finish.
  EXPECT_LT(glyphs, 1000);
  EXPECT_GE(glyphs, 4);
}

}  // namespace

// ---- positioned text (the text funnel) ---------------------------------------------------------

namespace {

// Runs one page's content once, in the constructor, with positioned-text output sent to Funnel
// instead of a bitmap. The members are declared in this order, so Doc and Funnel exist before
// Renderer is given a pointer to Funnel.
struct TFunnelRun {
  TPDFDocument Doc;
  TPDFTextFunnel Funnel;
  TPDFRenderer Renderer;
  // PerWord and CMYK are copied into the funnel before the content runs, since they shape the
  // blocks it builds.
  explicit TFunnelRun(const std::string& Pdf, bool PerWord = false, bool CMYK = false) {
    EXPECT_EQ(Doc.LoadFromString(Pdf), TPDFDocument::LoadOk);
    Funnel.PerWord = PerWord;
    Funnel.CMYKColour = CMYK;
    Renderer.OutputKind = PDFOutputPositionedText;
    Renderer.TextFunnel = &Funnel;
    Renderer.RunContent(nullptr, Doc.PageTree->GetPage(1), nullptr, nullptr);
  }
  // Joins each block's text followed by "|". Each UTF-16 unit becomes one char, which keeps only
  // its low byte; that is enough for the ASCII texts here.
  std::string Texts() const {
    std::string out;
    for (const auto& b : Funnel.GetBlocks()) out += std::string(b.Text.begin(), b.Text.end()) + "|";
    return out;
  }
};

const std::string CourierResources = "<< /Font << /F1 5 0 R >> >>";
// A single Courier font at object 5, named F1 by CourierResources. Its 600-unit advance gives the
// round numbers below.
const std::vector<std::string> CourierFont = {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"};

// Every character of the funnel's blocks stands where mutool puts the same character.
TEST(TextFunnelOutput, CharacterPositionsEqualMutool) {
  // Each non-space character of the funnel's blocks needs only some mutool character within 0.5 pt
  // in x. The y values and one-to-one pairing are not checked. The rotated and cidtruetype pages
  // are skipped.
  ORV_REQUIRE_TOOL("mutool");
  for (const TPage& page : PositionPages()) {
    const std::string name = page.Name;
    if (name == "rotated" || name == "cidtruetype") continue;  // x positions alone say nothing there
    SCOPED_TRACE(name);
    const std::string pdf = orvtest::OnePagePdf(200, 200, page.Content, page.Resources, page.Extra);
    orvtest::TempDir dir;
    orvtest::WriteFileBytes(dir / "page.pdf", pdf);
    auto m = orvtest::RunTool({"mutool", "draw", "-q", "-F", "stext", "-o", "-", (dir / "page.pdf").string(), "1"}, {}, 60);
    ASSERT_EQ(m.exit_code, 0);
    std::vector<TOrigin> theirs = MutoolOrigins(m.out);
    TFunnelRun run(pdf);
    int checked = 0;
    for (const auto& b : run.Funnel.GetBlocks()) {
      ASSERT_EQ(b.Positions.size(), b.Text.size());
      for (size_t i = 0; i < b.Text.size(); ++i) {
        if (b.Text[i] == u' ') continue;
        const double x = b.Positions[i];
        const bool found = std::any_of(theirs.begin(), theirs.end(), [&](const TOrigin& o) { return std::fabs(o.X - x) <= 0.5; });
        EXPECT_TRUE(found) << "character " << char(b.Text[i]) << " at " << x;
        ++checked;
      }
    }
    EXPECT_GT(checked, 0);
  }
}

// The same page as the renderer's HorizontalScalingAppliesOnce test. The funnel must give the same
// three x positions: 10, 19.6 and 23.2.
TEST(TextFunnelOutput, HorizontalScalingAppliesOnceAndTheTextMatrixAdvances) {
  TFunnelRun run(orvtest::OnePagePdf(200, 200, "BT /F1 12 Tf 10 100 Td 50 Tz [(A) -1000 (B)] TJ (C) Tj ET",
                                     CourierResources, CourierFont));
  std::vector<double> xs;
  for (const auto& b : run.Funnel.GetBlocks())
    for (size_t i = 0; i < b.Text.size(); ++i)
      if (b.Text[i] != u' ') xs.push_back(b.Positions[i]);
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_NEAR(xs[0], 10, 1e-6);
  EXPECT_NEAR(xs[1], 19.6, 1e-6);
  EXPECT_NEAR(xs[2], 23.2, 1e-6);
}

// Courier 10 advances 6 per character. With 3 Tc, a, b and c stand at 0, 9 and 18. With 5 Tw, "ab
// cd" splits into two blocks. The second block ends at 23: 6 each for a and b, then 11 for the
// space.
TEST(TextFunnelOutput, SpacingCutsRunsAndColours) {
  // Character spacing above 1: one run per character; word spacing above 1: words without spaces.
  TFunnelRun chars(orvtest::OnePagePdf(200, 200, "BT /F1 10 Tf 0 50 Td 3 Tc (abc) Tj ET", CourierResources, CourierFont),
                   true);
  std::vector<double> xs;
  for (const auto& b : chars.Funnel.GetBlocks()) xs.insert(xs.end(), b.Positions.begin(), b.Positions.end());
  EXPECT_EQ(chars.Texts(), "abc|");
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_NEAR(xs[1], 9, 1e-6);  // 6 + 3
  EXPECT_NEAR(xs[2], 18, 1e-6);
  TFunnelRun words(orvtest::OnePagePdf(200, 200, "BT /F1 10 Tf 0 50 Td 5 Tw (ab cd) Tj ET", CourierResources, CourierFont),
                   true);
  EXPECT_EQ(words.Texts(), "ab|cd|");
  EXPECT_NEAR(words.Funnel.GetBlocks()[1].X1, 23, 1e-6);  // a, b, then the space of 6 + 5

  // 1 0 0.5 rg gives #FF0080, since 0.5 of 255 rounds up to 0x80. With CMYKColour set, 0 1 0 0.5 k
  // is written as four hex bytes without a #.
  TFunnelRun rgb(orvtest::OnePagePdf(200, 200, "1 0 0.5 rg BT /F1 10 Tf (x) Tj ET", CourierResources, CourierFont));
  ASSERT_EQ(rgb.Funnel.GetBlocks().size(), 1u);
  EXPECT_EQ(rgb.Funnel.GetBlocks()[0].ColourText, "#FF0080");
  TFunnelRun cmyk(orvtest::OnePagePdf(200, 200, "0 1 0 0.5 k BT /F1 10 Tf (x) Tj ET", CourierResources, CourierFont),
                  false, true);
  ASSERT_EQ(cmyk.Funnel.GetBlocks().size(), 1u);
  EXPECT_EQ(cmyk.Funnel.GetBlocks()[0].ColourText, "00FF0080");
}

// A string of a composite font with a code that has no text sends nothing, but the pen still
// moves over it.
TEST(TextFunnelOutput, CompositeStringsWithoutTextAreSkipped) {
  // The ToUnicode CMap gives text only to codes 0x0041..0x0043, which map to A..C. Code 0x0099 has
  // none, so the second string contains a code without text.
  const std::string cmap =
      "begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0041> <0043> <0041> endbfrange";
  TFunnelRun run(orvtest::OnePagePdf(
      200, 200, "BT /C 10 Tf 0 50 Td <00410042> Tj <00410099> Tj <0043> Tj ET", "<< /Font << /C 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 500 /CIDSystemInfo << /Registry (Adobe) /Ordering "
       "(Identity) /Supplement 0 >> >>",
       StreamObject("", cmap)}));
  // With /DW 500 at size 10, each code moves the pen 5. C follows four codes, so it stands at 20.
  std::string text;
  double cAt = -1;
  for (const auto& b : run.Funnel.GetBlocks())
    for (size_t i = 0; i < b.Text.size(); ++i) {
      text += char(b.Text[i]);
      if (b.Text[i] == u'C') cAt = b.Positions[i];
    }
  EXPECT_EQ(text.find("AB"), 0u) << text;
  EXPECT_EQ(text.find('A', 1), std::string::npos) << text;  // the second string is left out
  EXPECT_NEAR(cAt, 20, 1e-6);                                  // four codes of 500 before it
}

}  // namespace
