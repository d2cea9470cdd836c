// The font collection: loading once per object number, widths, encodings, CID widths, ToUnicode
// maps, codes, the standard-font aliases and the installed font chosen for a missing font.
#include <chrono>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/fonts/PDFCIDSubstituteRasterizer.h"
#include "engine/fonts/PDFFontCollection.h"
#include "engine/fonts/PDFPredefinedCMap.h"
#include "engine/fonts/PDFTrueTypeRasterizer.h"
#include "engine/fonts/PDFType1Decoder.h"
#include "engine/fonts/PDFType3Rasterizer.h"
#include "FontFixture.h"
#include "FontProgramBuilder.h"
#include "platform/InstalledFonts.h"
#include "support/HeapMeasure.h"
#include "support/RecordingCanvas.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"

using orvtest::TFixtureObject;
using orvtest::TFixturePool;

namespace {

std::string U8(const std::u16string& S) {
  std::string r;
  for (char16_t c : S) r += c < 0x80 ? char(c) : '?';
  return r;
}

struct TCollectionFixture {
  TFixturePool Pool;
  TPDFFontCollection Fonts;
  explicit TCollectionFixture(const std::vector<TFixtureObject>& Objects, bool Rasterizers = false) : Pool(Objects) {
    Fonts.CreateRasterizers = Rasterizers;
  }
  TPDFFontCollectionData* Select(int32_t Number) {
    Fonts.SelectFontByRef(Pool.Ref(Number));
    return Fonts.Current;
  }
};

TEST(FontCollection, FontsSelectedByReferenceAreLoadedOnceAndFoundAgain) {
  TCollectionFixture f({{20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                        {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                        {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}});
  auto* a = f.Select(20);
  auto* b = f.Select(7);
  EXPECT_EQ(f.Select(20), a);
  EXPECT_EQ(f.Select(7), b);
  f.Select(9);
  EXPECT_EQ(f.Fonts.Fonts.size(), 3u);
  EXPECT_EQ(f.Fonts.ObjectNumbers, (std::vector<int32_t>{7, 9, 20}));
  EXPECT_EQ(a->ObjectNumber, 20);
  f.Fonts.SelectFontByNumber(7);
  EXPECT_EQ(f.Fonts.Current, b);
  f.Fonts.SelectFontByNumber(12345);  // not cached: no effect
  EXPECT_EQ(f.Fonts.Current, b);
  // A direct dictionary is loaded at every selection.
  auto* inline1 = PDFCast<TPDFDictionary>(f.Pool.Pool.ParseObject("<< /Subtype /Type1 /BaseFont /Symbol >>"));
  f.Fonts.SelectInlineFont(inline1);
  f.Fonts.SelectInlineFont(inline1);
  EXPECT_EQ(f.Fonts.Fonts.size(), 5u);
  EXPECT_EQ(f.Fonts.Current->ObjectNumber, 0);
}

TEST(FontCollection, SimpleWidthsMissingWidthAndStandardWidths) {
  TCollectionFixture f({{5, "<< /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /LastChar 34 /Widths [250 300] "
                            "/FontDescriptor 6 0 R >>"},
                        {6, "<< /Type /FontDescriptor /Flags 32 /Ascent 0.9 /Descent -212 >>"},
                        {8, "<< /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /LastChar 33 /Widths [/x 400] "
                            "/FontDescriptor 9 0 R >>"},
                        {9, "<< /Type /FontDescriptor /MissingWidth 333 >>"},
                        {10, "<< /Subtype /Type1 /BaseFont /Helvetica-Bold >>"},
                        {11, "<< /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [32 /.notdef "
                             "65 /nosuchglyph] >> >>"}});
  auto* r = f.Select(5);
  EXPECT_EQ(r->Widths[32], 250);
  EXPECT_EQ(r->Widths[33], 300);
  // Codes the /Widths array gives nothing, in its range or outside, take /MissingWidth: 0 when
  // the descriptor has none.
  EXPECT_EQ(r->Widths[34], 0);
  EXPECT_EQ(r->Widths[65], 0);
  EXPECT_EQ(r->Widths[31], 0);
  EXPECT_DOUBLE_EQ(r->Ascent, 900);  // a value of at most 1 is taken as a fraction of the em
  EXPECT_DOUBLE_EQ(r->Descent, -212);
  r = f.Select(8);
  EXPECT_EQ(r->Widths[32], 0);  // not a number
  EXPECT_EQ(r->Widths[33], 400);
  EXPECT_EQ(r->Widths[34], 333);
  EXPECT_EQ(r->Widths[31], 333);
  r = f.Select(10);
  EXPECT_EQ(r->Widths[int('A')], 722);  // Helvetica-Bold A
  EXPECT_EQ(r->Widths[int(' ')], 278);
  EXPECT_EQ(r->FontName, "Helvetica-Bold");  // kept without rasterizers
  EXPECT_EQ(r->GlyphNames[int('A')], "A");
  // Code 32 encoded as a glyph the standard font lacks still advances by the space (word spacing
  // and the gaps between words depend on it); other such codes take the default width.
  r = f.Select(11);
  EXPECT_EQ(r->Widths[32], 250);
  EXPECT_EQ(r->Widths[65], 750);
}

TEST(FontCollection, EncodingsDifferencesAndUnicode) {
  TCollectionFixture f({{5, "<< /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding /WinAnsiEncoding "
                            "/Differences [65 /Alpha /beta 128 /Euro] >> >>"},
                        {6, "<< /Subtype /Type1 /BaseFont /Symbol >>"}});
  auto* r = f.Select(5);
  EXPECT_EQ(r->GlyphNames[65], "Alpha");
  EXPECT_EQ(r->GlyphNames[66], "beta");
  EXPECT_EQ(r->GlyphNames[67], "C");
  EXPECT_EQ(r->GlyphNames[128], "Euro");
  EXPECT_EQ(f.Fonts.CodeToUnicode(65), u"\u0391");
  EXPECT_EQ(f.Fonts.CodeToUnicode(128), u"\u20AC");
  EXPECT_EQ(f.Fonts.CodeToUnicode(300), u"");
  EXPECT_EQ(r->CodeTexts[128], "\x80");
  // Symbol: widths and text come from its glyph names, the glyph keys are Unicode values.
  r = f.Select(6);
  EXPECT_EQ(r->Widths[97], 631);  // alpha
  EXPECT_EQ(r->GlyphNames[97], "U+03B1");
  EXPECT_EQ(f.Fonts.CodeToUnicode(97), u"\u03B1");
}

TEST(FontCollection, StandardFontAliasRows) {
  struct {
    const char* Name;
    int32_t Row;
  } cases[] = {{"Helvetica", 5},      {"Helvetica-Bold", 6}, {"Arial,BoldItalic", 7}, {"Roman", 9},
               {"TimesNewRomanPS-BoldItalicMT", 12}, {"Symbol", 13}, {"ZapfDingbats", 14},
               {"Courier-Oblique", 4}, {"Unknown", 0},  {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(TPDFFontCollection::Base14Row(c.Name), c.Row) << c.Name;
}

// A CID font without a program, of one of the four collections, is drawn with an installed font
// of the collection's language, by CIDs; its encoding's writing mode and /W2 say how text runs.
TEST(FontCollection, CIDFontsWithoutAProgramTakeAFontOfTheirCollection) {
  struct TCase {
    const char* Name;
    std::string Encoding;    // the Type0 font's /Encoding value
    std::string Descendant;  // the CIDFont dictionary
    bool ByCID;
    bool Vertical;
    const char* Predefined;  // the predefined encoding's name, "" for none
    const char* File;        // the installed face's file name ("" when not drawn by CID)
  };
  const std::string japan1 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>";
  const std::vector<TCase> cases = {
      {"Shift-JIS vertical", "/90ms-RKSJ-V", "/Subtype /CIDFontType0 /BaseFont /Ryumin-Light " + japan1, true, true,
       "90ms-RKSJ-V", "ipam.ttf"},
      {"Identity vertical, TrueType", "/Identity-V", "/Subtype /CIDFontType2 /BaseFont /MS-Gothic " + japan1, true,
       true, "", "ipag.ttf"},
      {"Unicode horizontal", "/UniJIS-UCS2-H", "/Subtype /CIDFontType0 /BaseFont /KozMinProVI-Regular " + japan1,
       true, false, "UniJIS-UCS2-H", "ipam.ttf"},
      {"embedded vertical CMap", "9 0 R", "/Subtype /CIDFontType0 /BaseFont /HeiseiKakuGo-W5 " + japan1, true, true,
       "", "ipag.ttf"},
      {"Adobe-Identity", "/Identity-H",
       "/Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>",
       false, false, "", ""},
      {"unknown collection", "/Identity-H",
       "/Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan2) /Supplement 0 >>",
       false, false, "", ""},
  };
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test-V def /WMode 1 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n1 begincidrange <0000> <FFFF> 0 endcidrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCollectionFixture f({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding " + c.Encoding +
                                  " /DescendantFonts [6 0 R] >>"},
                          {6, "<< /Type /Font " + c.Descendant + " >>"},
                          {9, "<< /Type /CMap >>", cmap}},
                         true);
    auto* r = f.Select(5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->SubstituteByCID, c.ByCID);
    EXPECT_EQ(r->Vertical, c.Vertical);
    EXPECT_EQ(r->PredefinedEncoding ? r->PredefinedEncoding->Name() : std::string(), c.Predefined);
    auto* substitute = dynamic_cast<TPDFCIDSubstituteRasterizer*>(r->Rasterizer.get());
    ASSERT_EQ(substitute != nullptr, c.ByCID);
    if (!substitute) continue;
    EXPECT_EQ(substitute->Vertical(), c.Vertical);
    EXPECT_EQ(std::filesystem::path(substitute->Faces().Face.File).filename().string(), c.File);
    // A CID the collection knows draws; one it does not draws nothing.
    orvtest::RecordingCanvas canvas;
    EXPECT_TRUE(substitute->DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, CIDGlyphKey(843)));
    EXPECT_FALSE(canvas.Calls().empty());
    EXPECT_FALSE(substitute->DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, CIDGlyphKey(65000)));
    EXPECT_FALSE(substitute->DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, "GID:843"));
  }
}

// /W2 and /DW2: both forms of entries, the first entry of a CID winning, ranges clamped, and
// entries that cannot be read ending the walk.
TEST(FontCollection, VerticalMetricsFromW2) {
  struct TCase {
    std::string Entries;
    std::vector<std::pair<uint32_t, std::array<double, 3>>> Expect;  // CID -> (w1y, vx, vy) at width 600
  };
  const std::vector<TCase> cases = {
      {"/W2 [7887 [-500 250 700 -400 200 600] 100 102 -900 400 800 101 101 1 2 3] /DW2 [900 -1100]",
       {{7887, {-500, 250, 700}}, {7888, {-400, 200, 600}}, {101, {-900, 400, 800}}, {5, {-1100, 300, 900}}}},
      {"/W2 [65534 70000 -1 2 3 (x) 5 5 1 1 1]", {{65535, {-1, 2, 3}}, {5, {-1000, 300, 880}}}},
      {"/W2 [1 [-10 20]] /DW2 [1]", {{1, {-1000, 300, 880}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Entries);
    TCollectionFixture f({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-V /DescendantFonts [6 0 R] >>"},
                          {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X " + c.Entries + " >>"}});
    auto* r = f.Select(5);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->Vertical);
    for (const auto& [cid, v] : c.Expect) {
      double w1y = 0, vx = 0, vy = 0;
      r->VerticalMetricsOf(cid, 600, w1y, vx, vy);
      EXPECT_EQ(w1y, v[0]) << cid;
      EXPECT_EQ(vx, v[1]) << cid;
      EXPECT_EQ(vy, v[2]) << cid;
    }
  }
}

// A /W2 of thousands of ranges over every CID is read in bounded time: the first entries count.
TEST(FontCollection, VerticalMetricsOfManyOverlappingRangesEndInTime) {
  std::string w2 = "/W2 [0 65535 -7 8 9";
  for (int i = 0; i < 3000; ++i) w2 += " 0 65534 1 2 3";
  TCollectionFixture f({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-V /DescendantFonts [6 0 R] >>"},
                        {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X " + w2 + "] >>"}});
  const double start = orvtest::ThreadCpuSeconds();  // the work done, whatever else runs
  auto* r = f.Select(5);
  EXPECT_LT(orvtest::ThreadCpuSeconds() - start, 5.0);
  ASSERT_TRUE(r);
  double w1y = 0, vx = 0, vy = 0;
  r->VerticalMetricsOf(40000, 600, w1y, vx, vy);
  EXPECT_EQ(w1y, -7);
  EXPECT_EQ(vy, 9);
}

// /W and /W2 ranges over every CID are kept as a few ranges, not an entry per CID; the first
// entry of a CID wins over the ranges around it; /W2 is read only for a font written vertically.
TEST(FontCollection, RangesOverEveryCIDStayRangesAndW2IsReadOnlyForVerticalText) {
  for (const char* encoding : {"Identity-V", "Identity-H"}) {
    SCOPED_TRACE(encoding);
    const bool vertical = std::string(encoding) == "Identity-V";
    TCollectionFixture f({{5, std::string("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /") + encoding +
                                  " /DescendantFonts [6 0 R] >>"},
                          {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /W [7 [300] 0 65535 900 5 [700]] "
                              "/W2 [0 65535 -1000 500 880 7 [-900 450 800] 0 70000 -1 2 3] >>"}});
    auto* r = f.Select(5);
    ASSERT_TRUE(r && r->CIDWidths);
    EXPECT_EQ(r->Vertical, vertical);
    // 0..6 at 900, 7 at 300, 8..65535 at 900: the later entries for 5 and the ranges add nothing.
    EXPECT_EQ(r->CIDWidths->Explicit.Ranges().size(), 3u);
    for (const auto& [cid, width] : std::vector<std::pair<uint32_t, double>>{{0, 900}, {5, 900}, {7, 300}, {65535, 900}}) {
      double w = 0;
      ASSERT_TRUE(r->CIDWidth(cid, w));
      EXPECT_EQ(w, width) << cid;
    }
    EXPECT_EQ(r->VerticalMetrics.Ranges().size(), vertical ? 1u : 0u);
    double w1y = 0, vx = 0, vy = 0;
    r->VerticalMetricsOf(7, 600, w1y, vx, vy);
    EXPECT_EQ(w1y, vertical ? -1000 : -1000);
    EXPECT_EQ(vx, vertical ? 500 : 300);
  }
}

// A /W that names one list of 65,536 widths 300 times keeps one width a CID, the first entry's:
// the later entries are not copied (each copy of the list used to be held until the end, 300 x
// 256 KB), judged by the most bytes held while the font is read. Where lists and ranges overlap,
// the first entry that names a CID gives its width.
TEST(FontCollection, WidthListsNamedAgainKeepOneWidthACID) {
  std::string list = "[";
  for (int c = 0; c < 65536; ++c) list += std::to_string(300 + c % 400) + " ";
  list += "]";
  std::string w = "[";
  for (int i = 0; i < 300; ++i) w += "0 7 0 R ";
  w += "]";
  TCollectionFixture f({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
                        {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /W " + w + " >>"},
                        {7, list}});
  TPDFFontCollectionData* r = nullptr;
  const int64_t peak = orvtest::PeakBytes([&] { r = f.Select(5); });
  ASSERT_TRUE(r && r->CIDWidths);
  std::printf("peak heap: %lld bytes\n", (long long)peak);
  EXPECT_LT(peak, 4 << 20);
  EXPECT_LE(r->CIDWidths->Explicit.Values().size(), 65536u);
  for (uint32_t cid : {0u, 399u, 400u, 65535u}) {
    double width = 0;
    ASSERT_TRUE(r->CIDWidth(cid, width));
    EXPECT_EQ(width, 300 + cid % 400) << cid;
  }

  TCollectionFixture overlap({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
                              {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 999 "
                                  "/W [2 [20 21 22] 0 [0 1 2 3 4 5] 4 6 44 1 [10 11] 8 [80]] >>"}});
  auto* o = overlap.Select(5);
  ASSERT_TRUE(o && o->CIDWidths);
  const std::vector<std::pair<uint32_t, double>> expected = {{0, 0},  {1, 1},  {2, 20}, {3, 21}, {4, 22},
                                                             {5, 5},  {6, 44}, {7, 999}, {8, 80}, {9, 999}};
  for (const auto& [cid, width] : expected) {
    double got = 0;
    o->CIDWidth(cid, got);
    EXPECT_EQ(got, width) << cid;
  }
}

// Runs of single entries (c [w0 w1 ...] in /W, c [w1y vx vy ...] in /W2) are kept as one range
// with an array of values, one a CID (no range or object per CID), and the first entry of a CID
// still wins over the runs and ranges around it.
TEST(FontCollection, RunsOfSingleEntriesStayArraysOfValues) {
  std::string widths, vertical;
  for (int c = 0; c < 3000; ++c) {
    widths += std::to_string(100 + c % 50) + " ";
    vertical += std::to_string(-1000 + c % 50) + " 500 880 ";
  }
  TCollectionFixture f({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-V /DescendantFonts [6 0 R] >>"},
                        {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /W [10 [7 8 /Bad 9] 0 [" + widths +
                                "] 5 10 999 65534 [1 2 3]] /W2 [2 [-1 2 3] 0 [" + vertical + "]] >>"}});
  auto* r = f.Select(5);
  ASSERT_TRUE(r && r->CIDWidths);
  // CIDs 10, 11 and 13 from the first run, 12 from the second (the first sets none there).
  const std::vector<std::pair<uint32_t, double>> expected = {
      {0, 100}, {9, 109}, {10, 7}, {11, 8}, {12, 112}, {13, 9}, {14, 114}, {2999, 149}, {3000, 1000}, {65534, 1}, {65535, 2}};
  for (const auto& [cid, width] : expected) {
    double w = 0;
    ASSERT_TRUE(r->CIDWidth(cid, w));
    EXPECT_EQ(w, width) << cid;
  }
  EXPECT_LE(r->CIDWidths->Explicit.Ranges().size(), 8u);
  EXPECT_LE(r->CIDWidths->Explicit.Values().size(), 3002u);  // a value a CID, none for what later entries lose
  double w1y = 0, vx = 0, vy = 0;
  r->VerticalMetricsOf(2, 600, w1y, vx, vy);
  EXPECT_EQ(w1y, -1);
  r->VerticalMetricsOf(2999, 600, w1y, vx, vy);
  EXPECT_EQ(w1y, -1000 + 2999 % 50);
  EXPECT_EQ(vy, 880);
  r->VerticalMetricsOf(3000, 600, w1y, vx, vy);
  EXPECT_EQ(vx, 300);  // no entry: half the width
  EXPECT_LE(r->VerticalMetrics.Ranges().size(), 3u);
  EXPECT_EQ(r->VerticalMetrics.Values().size(), 3000u);
}

TEST(FontCollection, SubstitutedInstalledFonts) {
  struct {
    const char* Name;
    int32_t Flags;
    const char* Family;
    bool Bold, Italic;
  } cases[] = {
      {"ABCDEF+Arial-BoldMT", 0, "Arial", true, false},
      {"Helvetica-Bold", 0, "Arial", true, false},
      {"Helvetica-BoldOblique", 0, "Arial", true, true},
      {"Times-Italic", 2 | 64, "Times New Roman", false, true},
      {"TimesNewRoman,Italic", 0, "Times New Roman", false, true},
      {"CourierNewPSMT", 0, "Courier New", false, false},
      {"NoSuchFont", 0, "Arial", false, false},
      {"NoSuchFont", 1, "Courier", false, false},
      {"NoSuchFont,Bold", 2 | 1 | 64, "Times New Roman", false, true},
  };
  for (const auto& c : cases) {
    const plat::FontRequest r = TPDFFontCollection::SubstituteSystemFont(c.Name, c.Flags);
    EXPECT_EQ(r.Name, c.Family) << c.Name;
    EXPECT_EQ(r.Bold, c.Bold) << c.Name;
    EXPECT_EQ(r.Italic, c.Italic) << c.Name;
  }
}

TEST(FontCollection, CIDWidthsFromTheWArray) {
  TCollectionFixture f({{5, "<< /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
                        {6, "<< /Subtype /CIDFontType2 /BaseFont /X /DW 900 /W [1 [500 600] 10 12 700 1 1 999 "
                            "20 10 5 60000 2000000000 3] /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                            "/Supplement 0 >> >>"}});
  auto* r = f.Select(5);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Composite);
  EXPECT_EQ(r->ObjectNumber, 5);
  EXPECT_EQ(r->EncodingName, "Identity-H");
  EXPECT_EQ(r->CIDSystemInfo, "Adobe-Identity-0");
  struct {
    uint32_t Cid;
    double Width;
  } cases[] = {{1, 500}, {2, 600}, {10, 700}, {12, 700}, {13, 900}, {0, 900}, {15, 900}, {60000, 3}, {65535, 3}};
  for (const auto& c : cases) {
    double w = 0;
    ASSERT_TRUE(r->CIDWidth(c.Cid, w)) << c.Cid;
    EXPECT_EQ(w, c.Width) << c.Cid;  // the first entry of CID 1 wins; the reversed range adds nothing
  }
  EXPECT_LE(r->CIDWidths->Explicit.Ranges().size(), 8u);
  // Widths listed only up to a low CID, or none: the CIDs above the highest listed take /DW.
  const struct {
    const char* W;
    std::vector<std::pair<uint32_t, double>> Widths;
  } lists[] = {{"/W [3 [250] 7 7 300]", {{3, 250}, {4, 800}, {7, 300}, {8, 800}, {65535, 800}}},
               {"", {{0, 800}, {1, 800}, {65535, 800}}},
               {"/W [0 [100]]", {{0, 100}, {1, 800}}}};
  for (const auto& l : lists) {
    TCollectionFixture g({{5, "<< /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
                          {6, std::string("<< /Subtype /CIDFontType2 /BaseFont /X /DW 800 ") + l.W + " >>"}});
    auto* font = g.Select(5);
    ASSERT_TRUE(font) << l.W;
    for (const auto& [cid, width] : l.Widths) {
      double w = 0;
      ASSERT_TRUE(font->CIDWidth(cid, w)) << l.W << " " << cid;
      EXPECT_EQ(w, width) << l.W << " " << cid;
    }
  }
  EXPECT_EQ(f.Fonts.StringToCodes(std::string("\x00\x41\x01\x02\x07", 5)), (std::vector<uint16_t>{0x41, 0x102}));
  EXPECT_EQ(f.Fonts.CodeToUnicode(0x41), u"A");  // Adobe-Identity without ToUnicode: the code
}

TEST(FontCollection, Type0FontsWithoutAUsableDescendantSelectNothing) {
  TCollectionFixture f({{5, "<< /Subtype /Type0 /DescendantFonts [5 0 R] >>"},
                        {6, "<< /Subtype /Type0 /DescendantFonts [7 0 R] >>"},
                        {7, "<< /Subtype /Type0 /DescendantFonts [6 0 R] >>"},
                        {8, "<< /Subtype /Type0 /DescendantFonts [9 0 R 9 0 R] >>"},
                        {9, "<< /Subtype /CIDFontType2 >>"},
                        {10, "<< /Subtype /Type1 /BaseFont /Courier >>"}});
  auto* courier = f.Select(10);
  for (int32_t n : {5, 6, 8}) {
    f.Select(10);
    EXPECT_EQ(f.Select(n), nullptr) << n;
  }
  EXPECT_EQ(courier->ObjectNumber, 10);
  EXPECT_FALSE(courier->Composite);
}

TEST(FontCollection, ToUnicodeMaps) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
      "endcodespacerange 2 beginbfrange <0041> <0043> <0061> <0050> <0052> [<0078> <D835DC00> <00660069>] endbfrange "
      "2 beginbfchar <0005> <20AC> <0006> <D835DC00> endbfchar 1 beginbfrange <0100> <0102> <D835DC00> endbfrange "
      "endcmap";
  TCollectionFixture f({{5, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [6 0 R] /ToUnicode 7 0 R >>"},
                        {6, "<< /Subtype /CIDFontType0 /BaseFont /X >>"},
                        {7, "<< >>", cmap}});
  auto* r = f.Select(5);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->OneByteCodes);
  struct {
    uint32_t Code;
    std::u16string Text;
  } cases[] = {{0x41, u"a"},         {0x42, u"b"},           {0x43, u"c"},         {0x44, u""},
               {0x50, u"x"},         {0x51, u"\U0001D400"},  {0x52, u"fi"},        {5, u"\u20AC"},
               {6, u"\U0001D400"},   {0x101, u"\U0001D401"}};
  for (const auto& c : cases) EXPECT_EQ(f.Fonts.CodeToUnicode(c.Code), c.Text) << c.Code;

  bool one = false;
  auto m = TPDFFontCollection::ParseToUnicode("begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> "
                                              "<0042> endbfchar",
                                              one);
  EXPECT_TRUE(one);
  ASSERT_EQ(m.size(), 1u);
  // Damaged texts end the parse without a hang.
  for (std::string bad : {"begincodespacerange <zz> <FF> endcodespacerange", "begincodespacerange",
                          "begincodespacerange <00> <FF> endcodespacerange beginbfrange <41> <42> <0041>",
                          "begincodespacerange <00> <FF> endcodespacerange beginbfchar <41> <00"}) {
    auto r2 = TPDFFontCollection::ParseToUnicode(bad, one);
    EXPECT_TRUE(r2.empty()) << bad;
  }
}

TEST(FontCollection, SimpleFontToUnicodeOverridesTheEncoding) {
  const std::string cmap =
      "begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <41> <43> <0061> endbfrange";
  TCollectionFixture f({{5, "<< /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>"}, {6, "<< >>", cmap}});
  auto* r = f.Select(5);
  EXPECT_EQ(f.Fonts.CodeToUnicode(0x42), u"b");
  EXPECT_EQ(r->DisplayTexts[0x42], "b");
  EXPECT_EQ(f.Fonts.CodeToUnicode(0x44), u"D");
}

TEST(FontCollection, RasterizersForEachFontKind) {
  TCollectionFixture f({{5, "<< /Subtype /Type1 /BaseFont /Arial >>"},
                        {6, "<< /Subtype /Type1 /BaseFont /ZapfDingbats >>"},
                        {7, "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 8 0 R /A 9 0 R "
                            "/b (direct) >> /Encoding << /Differences [97 /a /A] >> /FirstChar 97 /LastChar 98 "
                            "/Widths [1000 500] >>"},
                        {8, "<< >>", "0 0 1000 1000 re f"},
                        {9, "<< >>", "0 0 500 500 re f"},
                        {10, "<< /Subtype /TrueType /BaseFont /Missing-Bold /FontDescriptor 11 0 R >>"},
                        {11, "<< /Flags 32 >>"},
                        {12, "<< /Subtype /TrueType /BaseFont /Arial-ItalicMT /FirstChar 32 /LastChar 32 "
                             "/Widths [278] /FontDescriptor 13 0 R >>"},
                        {13, "<< /Flags 32 /MissingWidth 750 >>"},
                        {14, "<< /Subtype /TrueType /BaseFont /Arial-BoldMT /FirstChar 65 /LastChar 66 "
                             "/Widths [700] /FontDescriptor 15 0 R >>"},
                        {15, "<< /Flags 32 >>"}},
                       true);
  auto* r = f.Select(5);
  EXPECT_EQ(r->FontName, "Arial");
  ASSERT_TRUE(r->Rasterizer);
  auto* tt = dynamic_cast<TPDFTrueTypeRasterizer2*>(r->Rasterizer.get());
  ASSERT_TRUE(tt);
  EXPECT_GT(tt->Parser().GlyphCount(), 100);
  EXPECT_GT(tt->ResolveGlyphKey("A"), 0);

  r = f.Select(6);
  EXPECT_EQ(r->FontName, "DBNDingbats");
  ASSERT_TRUE(dynamic_cast<TPDFTrueTypeRasterizer2*>(r->Rasterizer.get()));

  r = f.Select(7);
  auto* t3 = dynamic_cast<TPDFType3Rasterizer*>(r->Rasterizer.get());
  ASSERT_TRUE(t3);
  EXPECT_EQ(t3->FontMatrix, (TPDFMatrix{0.001, 0, 0, 0.001, 0, 0}));
  EXPECT_EQ(t3->GetCharProc("a"), "0 0 1000 1000 re f");
  EXPECT_EQ(t3->GetCharProc("A"), "0 0 500 500 re f");  // names differ by case only
  EXPECT_EQ(t3->GetCharProc("b"), "");                  // a direct value gives an empty procedure
  EXPECT_EQ(t3->GetCharProc("c"), "");
  EXPECT_EQ(r->GlyphNames[98], "A");
  EXPECT_EQ(r->Widths[97], 1000);
  EXPECT_EQ(t3->GlyphScale(), 1.0);

  // A missing font: an installed font, widths from it where the font gives none.
  r = f.Select(10);
  ASSERT_TRUE(r->Rasterizer);
  EXPECT_GT(r->Widths[int('A')], 500);
  EXPECT_LT(r->Widths[int('A')], 800);
  // A missing font that states its widths and a MissingWidth keeps them: the installed font's
  // advances would move the letters away from where the document puts them.
  r = f.Select(12);
  ASSERT_TRUE(r->Rasterizer);
  EXPECT_EQ(r->Widths[32], 278);
  EXPECT_EQ(r->Widths[int('H')], 750);
  EXPECT_EQ(r->Widths[int('l')], 750);
  // Without a MissingWidth, the codes the font gives no width advance by none, not by the
  // installed font's own advances.
  r = f.Select(14);
  ASSERT_TRUE(r->Rasterizer);
  EXPECT_EQ(r->Widths[int('A')], 700);
  EXPECT_EQ(r->Widths[int('B')], 0);
  EXPECT_EQ(r->Widths[int(' ')], 0);
  EXPECT_EQ(r->Widths[int('z')], 0);
}

TEST(FontCollection, StandardFontClones) {
  struct {
    const char* Name;
    const char* Family;
    bool Bold, Italic;
  } cases[] = {
      {"Times-Roman", "Nimbus Roman", false, false},       {"Times-Bold", "Nimbus Roman", true, false},
      {"Times-Italic", "Nimbus Roman", false, true},       {"Times-BoldItalic", "Nimbus Roman", true, true},
      {"Helvetica", "Nimbus Sans", false, false},          {"Helvetica-Oblique", "Nimbus Sans", false, true},
      {"Helvetica,BoldItalic", "Nimbus Sans", true, true}, {"ABCDEF+Helvetica-Bold", "Nimbus Sans", true, false},
      {"Courier", "Nimbus Mono PS", false, false},         {"Courier-BoldOblique", "Nimbus Mono PS", true, true},
      {"Courier-Oblique", "Nimbus Mono PS", false, true},  {"Symbol", "Standard Symbols PS", false, false},
      // Names of other typefaces keep their own substitutes.
      {"Arial", "", false, false},                         {"Arial-BoldMT", "", false, false},
      {"TimesNewRoman", "", false, false},                 {"CourierNew", "", false, false},
      {"HelveticaNeue-Roman", "", false, false},           {"Roman", "", false, false},
      {"ZapfDingbats", "", false, false},                  {"TimesTen-Roman", "", false, false},
      {"", "", false, false},
  };
  for (const auto& c : cases) {
    const TPDFFontCollection::TStandardClone r = TPDFFontCollection::StandardFontClone(c.Name);
    EXPECT_EQ(r.Family, c.Family) << c.Name;
    EXPECT_EQ(r.Bold, c.Bold) << c.Name;
    EXPECT_EQ(r.Italic, c.Italic) << c.Name;
  }
}

TEST(FontCollection, StandardFontsDrawWithTheirInstalledClones) {
  if (!plat::FindCFFFontFace("Nimbus Roman", false, false).Found())
    GTEST_SKIP() << "the standard-font clones are not installed";
  TCollectionFixture f({{5, "<< /Subtype /Type1 /BaseFont /Times-Roman >>"},
                        {6, "<< /Subtype /Type1 /BaseFont /Helvetica-BoldOblique /FontDescriptor 7 0 R >>"},
                        {7, "<< /Flags 32 >>"},
                        {8, "<< /Subtype /Type1 /BaseFont /Symbol >>"},
                        {9, "<< /Subtype /Type1 /BaseFont /Arial >>"}},
                       true);
  auto* r = f.Select(5);
  auto* program = dynamic_cast<TPDFType1Decoder*>(r->Rasterizer.get());
  ASSERT_TRUE(program);
  EXPECT_EQ(program->GetFontKind(), TPDFType1Decoder::FontKindCFF);
  EXPECT_GT(program->GlyphCount(), 200);
  // The widths stay those of the standard metrics, so the text keeps its positions.
  EXPECT_EQ(r->Widths[int('A')], 722);
  EXPECT_EQ(r->Widths[int('a')], 444);
  orvtest::RecordingCanvas canvas;
  EXPECT_TRUE(program->DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, r->GlyphNames[int('A')]));
  EXPECT_FALSE(canvas.Calls().empty());
  // A descriptor without a program: the clone in the named style.
  r = f.Select(6);
  program = dynamic_cast<TPDFType1Decoder*>(r->Rasterizer.get());
  ASSERT_TRUE(program);
  EXPECT_EQ(r->Widths[int('A')], 722);  // Helvetica-BoldOblique A
  // Symbol: the clone is addressed by glyph names; widths and text are unchanged.
  r = f.Select(8);
  ASSERT_TRUE(dynamic_cast<TPDFType1Decoder*>(r->Rasterizer.get()));
  EXPECT_EQ(r->GlyphNames[97], "alpha");
  EXPECT_EQ(r->Widths[97], 631);
  EXPECT_EQ(f.Fonts.CodeToUnicode(97), u"\u03B1");
  orvtest::RecordingCanvas symbolCanvas;
  EXPECT_TRUE(r->Rasterizer->DrawGlyph(&symbolCanvas, PDFIdentityMatrix, 0, 0, r->GlyphNames[97]));
  EXPECT_FALSE(symbolCanvas.Calls().empty());
  // Arial is another typeface: its installed substitute is unchanged.
  r = f.Select(9);
  EXPECT_TRUE(dynamic_cast<TPDFTrueTypeRasterizer2*>(r->Rasterizer.get()));
}

TEST(FontCollection, CompactProgramsFiledAsType1FontFiles) {
  // A bare CFF program (or an OpenType one) under /FontFile is read as CFF.
  orvtest::CFFBuilder b;
  b.Glyphs = {"endchar", "0 0 rmoveto 500 0 rlineto 0 500 rlineto endchar"};
  b.Charset = std::string("\x00\x00\x22", 3);  // glyph 1 is SID 34: "A"
  const std::string program = b.Build();
  TCollectionFixture f({{5, "<< /Subtype /Type1 /BaseFont /ABCDEF+Test /FontDescriptor 6 0 R >>"},
                        {6, "<< /Flags 32 /FontFile 7 0 R >>"},
                        {7, "<< >>", program}},
                       true);
  auto* r = f.Select(5);
  auto* decoder = dynamic_cast<TPDFType1Decoder*>(r->Rasterizer.get());
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->GetFontKind(), TPDFType1Decoder::FontKindCFF);
  ASSERT_EQ(decoder->GlyphCount(), 2);
  orvtest::RecordingCanvas canvas;
  EXPECT_TRUE(decoder->DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, r->GlyphNames[int('A')]));
  EXPECT_FALSE(canvas.Calls().empty());
}

// A /FontFile that gives no glyph (not a readable program) does not leave the text undrawn: the
// font is drawn with an installed substitute, as a font without a program is.
TEST(FontCollection, UnreadableType1ProgramsFallBackToASubstitute) {
  TCollectionFixture f({{5, "<< /Subtype /Type1 /BaseFont /ABCDEF+Test /FirstChar 65 /LastChar 65 /Widths [600] "
                            "/FontDescriptor 6 0 R >>"},
                        {6, "<< /Flags 32 /FontFile 7 0 R >>"},
                        {7, "<< /Length1 10 /Length2 20 /Length3 0 >>", "%!PS-AdobeFont-1.0: no program follows"}},
                       true);
  auto* r = f.Select(5);
  ASSERT_TRUE(r->Rasterizer);
  EXPECT_FALSE(dynamic_cast<TPDFType1Decoder*>(r->Rasterizer.get()));
  orvtest::RecordingCanvas canvas;
  EXPECT_TRUE(r->Rasterizer->DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, r->GlyphNames[int('A')]));
  EXPECT_FALSE(canvas.Calls().empty());
  EXPECT_EQ(r->Widths[int('A')], 600);
}

// Text alone (no glyph drawers) takes an embedded program's own encoding where drawing does: for
// a font without a named encoding, or a symbolic one; the codes the program's array leaves out
// are .notdef. Widths and Unicode of the codes follow the glyphs the program names.
TEST(FontCollection, TextReadsTheEncodingOfEmbeddedPrograms) {
  orvtest::Type1Builder t1;
  t1.Encoding = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 12 /fi put\n"
                "dup 15 /bullet put\ndup 58 /period put\ndup 65 /A put\nreadonly def\n";
  t1.Glyphs = {{".notdef", "0 250 hsbw endchar"}, {"A", "0 600 hsbw endchar"}, {"fi", "0 500 hsbw endchar"}};
  const std::string file = t1.File();
  const std::string lengths = "/Length1 " + std::to_string(t1.Cleartext().size()) + " /Length2 " +
                              std::to_string(t1.Encrypted().size()) + " /Length3 " +
                              std::to_string(t1.Trailer().size());
  // A CFF program with its own encoding: code 12 is glyph 1 ("fi", a custom string).
  orvtest::CFFBuilder cff;
  cff.Glyphs = {"endchar", "endchar"};
  cff.Strings = {"fi"};
  cff.Charset = std::string("\x00\x01\x87", 3);        // glyph 1 is SID 391, the first string
  cff.Encoding = std::string("\x00\x01\x0c", 3);       // format 0: one code, 12, for glyph 1
  for (bool rasterizers : {false, true}) {
    SCOPED_TRACE(rasterizers);
    TCollectionFixture f({{5, "<< /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 /FontDescriptor 6 0 R >>"},
                          {6, "<< /Flags 4 /FontFile 7 0 R >>"},
                          {7, "<< " + lengths + " >>", file},
                          // Symbolic with a named encoding: the program's encoding all the same.
                          {8, "<< /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 /Encoding /WinAnsiEncoding "
                              "/FontDescriptor 6 0 R >>"},
                          // Not symbolic and a named encoding: the named encoding.
                          {9, "<< /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /Encoding /WinAnsiEncoding "
                              "/FontDescriptor 10 0 R >>"},
                          {10, "<< /Flags 32 /FontFile 7 0 R >>"},
                          // Differences apply over the program's encoding.
                          {11, "<< /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /Encoding << /Differences [65 /B] >> "
                               "/FontDescriptor 10 0 R >>"},
                          // A whole font file without lengths is cut at "eexec".
                          {12, "<< /Subtype /Type1 /BaseFont /ABCDEF+CMMI10 /FontDescriptor 13 0 R >>"},
                          {13, "<< /Flags 4 /FontFile 14 0 R >>"},
                          {14, "<< >>", file},
                          {15, "<< /Subtype /Type1 /BaseFont /ABCDEF+Test /FontDescriptor 16 0 R >>"},
                          {16, "<< /Flags 4 /FontFile3 17 0 R >>"},
                          {17, "<< /Subtype /Type1C >>", cff.Build()},
                          // Compressed: the cleartext is inflated on its own.
                          {18, "<< /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 /FontDescriptor 19 0 R >>"},
                          {19, "<< /Flags 4 /FontFile 20 0 R >>"},
                          {20, "<< /Filter /FlateDecode " + lengths + " >>", CompressString(file)},
                          // Lengths that do not cut the program: cut at "eexec" as drawing cuts it.
                          {21, "<< /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 /FontDescriptor 22 0 R >>"},
                          {22, "<< /Flags 4 /FontFile 23 0 R >>"},
                          {23, "<< /Filter [/FlateDecode] /Length1 20 /Length2 100 /Length3 100000000 >>", CompressString(file)}},
                         rasterizers);
    for (int32_t number : {5, 8, 12, 18, 21}) {
      SCOPED_TRACE(number);
      auto* r = f.Select(number);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->GlyphNames[12], "fi");
      EXPECT_EQ(r->GlyphNames[15], "bullet");
      EXPECT_EQ(r->GlyphNames[58], "period");
      EXPECT_EQ(r->GlyphNames[32], ".notdef");
      EXPECT_EQ(f.Fonts.CodeToUnicode(12), u"fi");
      EXPECT_EQ(f.Fonts.CodeToUnicode(15), u"\u2022");
      EXPECT_EQ(f.Fonts.CodeToUnicode(58), u".");
      EXPECT_EQ(f.Fonts.CodeToUnicode(65), u"A");
      // No code of the font reads as a blank.
      for (size_t c = 0; c < 256; ++c) EXPECT_NE(r->CodeTexts[c], " ") << c;
    }
    auto* r = f.Select(9);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GlyphNames[58], "colon");
    EXPECT_EQ(r->GlyphNames[32], "space");
    r = f.Select(11);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GlyphNames[65], "B");
    EXPECT_EQ(r->GlyphNames[15], "bullet");
    r = f.Select(15);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GlyphNames[12], "fi");
    EXPECT_EQ(f.Fonts.CodeToUnicode(12), u"fi");
  }
}

TEST(FontCollection, Type3FontMatrixWithANonNumericElementKeepsTheIdentityEntry) {
  TFixturePool pool({{5, "<< /Subtype /Type3 /FontMatrix [0.5 /x 0 0.5 1 2] >>"},
                     {6, "<< /Subtype /Type3 /FontMatrix [0.5 0 0 0.5 1] >>"}});
  TPDFType3Rasterizer t3;
  t3.Load(PDFCast<TPDFDictionary>(pool.Objects[5]));
  EXPECT_EQ(t3.FontMatrix, (TPDFMatrix{0.5, 0, 0, 0.5, 1, 2}));
  t3.Load(PDFCast<TPDFDictionary>(pool.Objects[6]));
  EXPECT_EQ(t3.FontMatrix, PDFIdentityMatrix);
}

}  // namespace

namespace {

// An embedded encoding CMap maps codes to CIDs (widths and glyphs go by CID); its codespace gives
// the code length.
TEST(FontCollection, EmbeddedEncodingCMapsMapCodesToCIDs) {
  const std::string cmap =
      "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidchar <0020> 1 endcidchar "
      "1 begincidrange <0041> <0050> 19 endcidrange endcmap";
  TCollectionFixture f({{5, "<< /Subtype /Type0 /Encoding 7 0 R /DescendantFonts [6 0 R] >>"},
                        {6, "<< /Subtype /CIDFontType2 /W [19 [600 610] 1 [250]] /DW 1000 >>"},
                        {7, "<< /Type /CMap >>", cmap}});
  auto* r = f.Select(5);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->OneByteCodes);
  EXPECT_EQ(f.Fonts.StringToCodes(std::string("\x00\x41\x00\x42\x00\x20", 6)), (std::vector<uint16_t>{0x41, 0x42, 0x20}));
  struct {
    uint32_t Code, Cid;
    double Width;
  } cases[] = {{0x41, 19, 600}, {0x42, 20, 610}, {0x20, 1, 250}, {0x50, 34, 1000}, {0x60, 0, 1000}};
  for (const auto& c : cases) {
    EXPECT_EQ(r->CodeToCID(c.Code), c.Cid) << c.Code;
    double w = 0;
    ASSERT_TRUE(r->CIDWidth(r->CodeToCID(c.Code), w));
    EXPECT_EQ(w, c.Width) << c.Code;
  }
}

}  // namespace
