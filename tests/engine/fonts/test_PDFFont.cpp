/*
 * Tests TPDFFont's standard fonts, its encoding maps and its loading of registered font
 * dictionaries, then checks the loaded widths against the glyph advances that `mutool trace`
 * reports for the same file. WidthOf and CodeOf read a loaded font's widths and its
 * Unicode-to-code map, so the expectations need not depend on how those are stored. TLoaded builds
 * a fixture pool from object texts and loads one font from it. CompareWithTrace writes a PDF with
 * one page per font, runs the viewer's trace on it, loads each font from the same bytes and
 * compares widths code by code.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/OrvelPDFFontConst.h"
#include "engine/fonts/PDFFont.h"
#include "FontFixture.h"
#include "support/TestSupport.h"

using orvtest::TFixtureObject;
using orvtest::TFixturePool;

namespace {

// The width the font gives a code (simple fonts) or CID (composite fonts); -1 when it has none.
int32_t WidthOf(const TPDFFont& Font, int32_t Code) {
  // Composite fonts keep Widths from CID 0 even when FirstChar is higher (a /W of [1 [500 600]]
  // gives three entries), so their index is the CID itself; simple fonts count from FirstChar, so
  // code 66 with FirstChar 65 reads entry 1.
  const bool composite = Font.Kind == PDFFontKindCIDType0 || Font.Kind == PDFFontKindCIDType2;
  // The subtraction is done in 64 bits so that a FirstChar near the bottom of the int32 range
  // cannot overflow.
  const int64_t index = composite ? Code : int64_t(Code) - Font.FirstChar;
  // The -1 keeps a code outside the array apart from a stored width of 0, which several cases
  // expect on its own.
  if (index < 0 || index >= static_cast<int64_t>(Font.Widths.size())) return -1;
  return Font.Widths[static_cast<size_t>(index)];
}

// The code a Unicode value maps to through the font's UnicodeMap; -1 when none.
int32_t CodeOf(const TPDFFont& Font, uint16_t Unicode) {
  // HasCode is asked first, so an unmapped value gives -1 whatever LookupCID would return for a
  // miss; both calls take the same first argument.
  if (!Font.UnicodeMap->HasCode(2, Unicode)) return -1;
  return Font.UnicodeMap->LookupCID(2, Unicode);
}

std::string NameValue(const TPDFDictionary* Dict, const char* Key) {
  const auto* name = PDFCast<TPDFName>(Dict->GetValue(Key, true));
  return name ? name->GetValue() : std::string("<none>");
}

int32_t LatinWidth(int32_t Font, std::string_view Glyph) {
  // Both indexes are 1-based: the font number as used by BuildStandardFont (5 is Helvetica) and
  // the glyph's standard index, hence the two minus ones.
  return Base14GlyphWidths[Font - 1][StandardGlyphIndex(Glyph) - 1];
}

// Loads the font object Number of the objects.
struct TLoaded {
  // Pool is declared before Font, and members are built in declaration order, so the pool exists
  // when Font's constructor takes its address.
  TFixturePool Pool;
  TPDFFont Font;
  TLoaded(const std::vector<TFixtureObject>& Objects, int32_t Number)
      : Pool(Objects), Font(&Pool.Pool, "F1") {
    // Loading happens in the constructor, so a TLoaded is ready to be inspected once it exists.
    Font.LoadFromDictionary(Pool.Ref(Number));
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Standard fonts built by the document

TEST(PDFFontStandard, BuildsDictionarySummaryAndReference) {
  struct TCase {
    const char* Name;
    int32_t Number;
    bool WinAnsi;
    int32_t First, Last;
    int32_t Ascent, Descent, Left, Bottom, Right, Top;
  };
  // First is 24 for the WinAnsi fonts and 32 for Symbol and ZapfDingbats; the Widths check then
  // expects Last - First + 1 entries, 232 for codes 24 to 255.
  const TCase cases[] = {
      {"Helvetica", 5, true, 24, 255, 718, -207, -166, -225, 1000, 931},
      {"Courier-Bold", 2, true, 24, 255, 626, -142, -113, -250, 749, 801},
      {"Times-BoldItalic", 12, true, 24, 255, 699, -205, -200, -218, 996, 921},
      {"Symbol", 13, false, 32, 254, 699, -205, -180, -293, 1090, 1010},
      {"ZapfDingbats", 14, false, 32, 254, 699, -205, -180, -293, 1090, 1010},
  };
  TFixturePool pool;
  // Each build registers one new indirect object, so the expected object number goes up by one per
  // case in loop order.
  int32_t expectedNumber = pool.NextNumber;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case uses the same resource name; only the object number tells the built dictionaries
    // apart.
    TPDFFont font(&pool.Pool, "OrvelPDFF1");
    font.BuildStandardFont(c.Name, c.Number);
    EXPECT_EQ(font.Kind, PDFFontKindStandard);
    EXPECT_EQ(font.BaseFontName, c.Name);
    EXPECT_EQ(font.ResourceName, "OrvelPDFF1");
    EXPECT_EQ(font.FirstChar, c.First);
    EXPECT_EQ(font.LastChar, c.Last);
    EXPECT_EQ(font.Widths.size(), size_t(c.Last - c.First + 1));
    EXPECT_EQ(font.Ascent, c.Ascent);
    EXPECT_EQ(font.Descent, c.Descent);
    EXPECT_EQ(font.BBoxLeft, c.Left);
    EXPECT_EQ(font.BBoxBottom, c.Bottom);
    EXPECT_EQ(font.BBoxRight, c.Right);
    EXPECT_EQ(font.BBoxTop, c.Top);

    // The dictionary is registered through the pool's new-indirect event.
    ASSERT_NE(font.FontDictionary, nullptr);
    ASSERT_NE(font.Reference, nullptr);
    EXPECT_EQ(font.Reference->ObjectNumber, expectedNumber++);
    // The reference must resolve to the same dictionary object that the font holds, not to a copy.
    EXPECT_EQ(font.Reference->Resolve(), font.FontDictionary);
    EXPECT_EQ(NameValue(font.FontDictionary, "Type"), "Font");
    EXPECT_EQ(NameValue(font.FontDictionary, "Subtype"), "Type1");
    EXPECT_EQ(NameValue(font.FontDictionary, "BaseFont"), c.Name);
    // Only the WinAnsi fonts get an Encoding entry; Symbol and ZapfDingbats are left with their
    // built-in codes.
    EXPECT_EQ(NameValue(font.FontDictionary, "Encoding"), c.WinAnsi ? "WinAnsiEncoding" : "<none>");
    // A standard font writes no Widths array into its dictionary; the widths live only in the
    // font's Widths member.
    EXPECT_EQ(font.FontDictionary->GetValue("Widths", false), nullptr);
  }
}

TEST(PDFFontStandard, WidthsAndUnicodeMapByCode) {
  TFixturePool pool;
  TPDFFont helvetica(&pool.Pool, "H");
  helvetica.BuildStandardFont("Helvetica", 5);
  TPDFFont timesBold(&pool.Pool, "T");
  timesBold.BuildStandardFont("Times-Bold", 10);
  TPDFFont symbol(&pool.Pool, "S");
  symbol.BuildStandardFont("Symbol", 13);
  TPDFFont dingbats(&pool.Pool, "Z");
  dingbats.BuildStandardFont("ZapfDingbats", 14);

  struct TCase {
    const TPDFFont* Font;
    int32_t Code;
    int32_t Width;
  };
  // Code 24 is inside the standard range but draws nothing, so it reads 0 and not -1; Symbol and
  // ZapfDingbats also have 0 at code 127.
  const TCase widths[] = {
      {&helvetica, 97, LatinWidth(5, "a")},       // 556
      {&helvetica, 128, LatinWidth(5, "Euro")},   // WinAnsi 128 is the Euro
      {&helvetica, 160, LatinWidth(5, "space")},  // no-break space measures as the space
      {&helvetica, 173, LatinWidth(5, "hyphen")},  // soft hyphen draws the hyphen
      {&helvetica, 127, LatinWidth(5, "bullet")},  // WinAnsi's open codes draw the bullet
      {&helvetica, 24, 0},
      {&helvetica, 255, LatinWidth(5, "ydieresis")},
      {&timesBold, 87, 1000},  // W
      {&symbol, 97, 631},      // alpha
      {&symbol, 160, 750},     // Euro
      {&symbol, 127, 0},
      {&dingbats, 32, 278},
      {&dingbats, 0x34, 846},
      {&dingbats, 127, 0},
      {&dingbats, 254, 918},
  };
  for (const TCase& c : widths) {
    SCOPED_TRACE(::testing::Message() << c.Font->BaseFontName << " code " << c.Code);
    EXPECT_EQ(WidthOf(*c.Font, c.Code), c.Width);
  }

  struct TMapCase {
    const TPDFFont* Font;
    uint16_t Unicode;
    int32_t Code;
  };
  // Helvetica maps Unicode through WinAnsi, so alpha is absent; Symbol maps Greek and the Euro to
  // its own codes and has no Latin A or e-acute; ZapfDingbats maps the values 0x34 and 0xFE to the
  // same codes and has no entry for U+2714.
  const TMapCase maps[] = {
      {&helvetica, u'A', 65},   {&helvetica, 0x00E9, 233}, {&helvetica, 0x20AC, 128},
      {&helvetica, 0x2022, 149}, {&helvetica, 0x03B1, -1},
      {&symbol, 0x03B1, 97},    {&symbol, 0x2206, 68},     {&symbol, 0x20AC, 160},
      {&symbol, 0x0391, 65},    {&symbol, u'A', -1},       {&symbol, 0x00E9, -1},
      {&dingbats, 0x34, 0x34},  {&dingbats, 0xFE, 0xFE},   {&dingbats, 0x2714, -1},
  };
  for (const TMapCase& c : maps) {
    SCOPED_TRACE(::testing::Message() << c.Font->BaseFontName << " U+" << std::hex << c.Unicode);
    EXPECT_EQ(CodeOf(*c.Font, c.Unicode), c.Code);
  }
  const auto& symbolSpace = symbol.UnicodeMap->GetCodespaceRanges();
  // The Symbol map has a single one-byte codespace range running from 32 to 254, matching the
  // FirstChar and LastChar of its widths.
  ASSERT_EQ(symbolSpace.size(), 1u);
  EXPECT_EQ(symbolSpace[0].Low, 32u);
  EXPECT_EQ(symbolSpace[0].High, 254u);
  EXPECT_EQ(symbolSpace[0].ByteCount, 1);
}

TEST(PDFFontStandard, StandardWidthsCoverCodes24To255) {
  for (int32_t number = 0; number <= 15; ++number) {
    SCOPED_TRACE(number);
    // StandardWidths is asked for every number from 0 to 15 so that the numbers outside 1 to 14
    // are covered too.
    const TWidthsArray w = TPDFFont::StandardWidths(number);
    // The array always holds codes 24 to 255, so a code is read at index code - 24.
    ASSERT_EQ(w.size(), 232u);
    int32_t nonZero = 0;
    for (int32_t code = 24; code <= 255; ++code) nonZero += w[code - 24] != 0;
    // A number outside 1 to 14 gives an array of zeros rather than failing.
    if (number < 1 || number > 14) {
      EXPECT_EQ(nonZero, 0);
      continue;
    }
    // Codes 24 to 31 draw nothing in any standard font.
    for (int32_t code = 24; code < 32; ++code) EXPECT_EQ(w[code - 24], 0) << code;
    // Fonts 1 to 12 are the WinAnsi fonts: each code from 32 to 255 has a width, 224 in all, and
    // code 160 measures as the space.
    if (number <= 12) {
      // Every WinAnsi code from 32 on draws a glyph.
      EXPECT_EQ(nonZero, 255 - 32 + 1);
      EXPECT_EQ(w[160 - 24], w[32 - 24]);
    } else {
      // For Symbol and ZapfDingbats code 255 draws nothing, and each has its own count of codes
      // with a width.
      EXPECT_EQ(w[255 - 24], 0);
      EXPECT_EQ(nonZero, number == 13 ? 223 - 34 : 202);
    }
  }
}

TEST(PDFFontStandard, SetNameReplacesName) {
  TFixturePool pool;
  TPDFFont font(&pool.Pool, "F");
  // Before BuildStandardFont there is no dictionary, so this call must not fail and leaves nothing
  // behind.
  font.SetName("Nothing");  // no dictionary yet: nothing happens
  font.BuildStandardFont("Courier", 1);
  font.SetName("F1");
  font.SetName("F2");
  EXPECT_EQ(NameValue(font.FontDictionary, "Name"), "F2");
  // Searching the written dictionary for "/F1" shows that the second SetName replaced the Name
  // entry instead of adding one beside it.
  EXPECT_EQ(font.FontDictionary->WriteToString().find("/F1"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Encoding maps

TEST(PDFFontEncoding, BaseEncodingAndDifferences) {
  struct TCase {
    const char* Name;
    const char* Base;
    const char* Differences;  // nullptr: none
    // Each pair gives a Unicode value and the code CodeOf must find for it.
    std::vector<std::pair<uint16_t, int32_t>> Expect;  // Unicode -> code (-1 none)
    int32_t Low, High;
  };
  // In Differences a number sets the current code and each name that follows takes it and moves it
  // on by one: "[1 /alpha /beta 40 /gamma]" puts alpha at 1, beta at 2 and gamma at 40. An empty
  // base acts as WinAnsi, an unknown glyph name removes whatever the code held, a value mapped at
  // two codes is found at the lower one, a fraction such as 255.4 becomes 255, codes below 0 or
  // above 255 are dropped, and items that are neither numbers nor names are skipped.
  const TCase cases[] = {
      {"WinAnsi", "WinAnsiEncoding", nullptr,
       {{u'A', 65}, {0x20AC, 128}, {0x00C4, 196}, {0x00A0, -1}, {0x2212, -1}}, 32, 255},
      {"empty base is WinAnsi", "", nullptr, {{0x20AC, 128}, {0x017D, 142}}, 32, 255},
      {"MacRoman", "MacRomanEncoding", nullptr, {{0x00C4, 128}, {0x20AC, -1}, {0x00A4, 219}}, 32, 255},
      {"Euro over MacRoman", "MacRomanEncoding", "[128 /Euro]", {{0x20AC, 128}, {0x00C4, -1}}, 32, 255},
      {"Euro over WinAnsi", "WinAnsiEncoding", "[128 /Euro]", {{0x20AC, 128}}, 32, 255},
      {"runs advance the code", "WinAnsiEncoding", "[1 /alpha /beta 40 /gamma]",
       {{0x03B1, 1}, {0x03B2, 2}, {0x03B3, 40}, {u'(', -1}}, 1, 255},
      {"unknown name clears the code", "WinAnsiEncoding", "[65 /g123]", {{u'A', -1}, {u'B', 66}}, 32, 255},
      {"shared value: lowest code wins", "WinAnsiEncoding", "[200 /A]", {{u'A', 65}}, 32, 255},
      {"codes outside one byte", "WinAnsiEncoding", "[-1 /alpha /beta 300 /gamma 255.4 /delta /epsilon]",
       {{0x03B1, -1}, {0x03B2, 0}, {0x03B3, -1}, {0x03B4, 255}, {0x03B5, -1}}, 0, 255},
      {"other items are passed over", "WinAnsiEncoding", "[(x) 66 [1] /alpha]", {{0x03B1, 66}}, 32, 255},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh structure, so objects parsed for one case cannot reach the next.
    TPDFStructure pool;
    TPDFFont font(&pool, "F");
    font.BuildEncodingMap(c.Base, c.Differences ? PDFCast<TPDFArray>(pool.ParseObject(c.Differences)) : nullptr);
    for (const auto& [unicode, code] : c.Expect) EXPECT_EQ(CodeOf(font, unicode), code) << std::hex << unicode;
    // The one-byte range starts at 32 unless Differences places a name at a lower code, as 1 or 0
    // above, and always ends at 255.
    const auto& space = font.UnicodeMap->GetCodespaceRanges();
    ASSERT_EQ(space.size(), 1u);
    EXPECT_EQ(space[0].Low, uint32_t(c.Low));
    EXPECT_EQ(space[0].High, uint32_t(c.High));
    EXPECT_EQ(space[0].ByteCount, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Registered font dictionaries

TEST(PDFFontLoad, KindsBySubtypeDescriptorAndDescendant) {
  struct TCase {
    const char* Name;
    std::vector<TFixtureObject> Objects;  // the font is object 10
    uint8_t Kind;
  };
  const std::string descriptor = "<< /Type /FontDescriptor /FontName /X /Ascent 800 /Descent -200 >>";
  const std::string descriptorFile2 = "<< /Type /FontDescriptor /FontName /X /FontFile2 30 0 R >>";
  // A base-14 name without a descriptor gives the standard kind, aliases included; a descriptor or
  // another name keeps Type1; TrueType stays TrueType even with a base-14 name and becomes the
  // embedded kind when its descriptor has FontFile2. A Type0 font takes its kind from its first
  // descendant, whether direct or reached through a referenced array, and an empty list, a missing
  // object, the font itself or a Type0 that points back all give the unknown kind.
  const TCase cases[] = {
      {"base-14 Type1", {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}}, PDFFontKindStandard},
      {"alias of a base-14 font", {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Arial,Bold >>"}}, PDFFontKindStandard},
      {"Type1 with descriptor", {{10, "<< /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 20 0 R >>"}, {20, descriptor}},
       PDFFontKindType1},
      {"Type1, other name", {{10, "<< /Subtype /Type1 /BaseFont /Garamond >>"}}, PDFFontKindType1},
      {"Type1, empty name", {{10, "<< /Subtype /Type1 /BaseFont / >>"}}, PDFFontKindType1},
      {"Type1 without name", {{10, "<< /Subtype /Type1 >>"}}, PDFFontKindType1},
      {"TrueType base-14 name", {{10, "<< /Subtype /TrueType /BaseFont /Arial >>"}}, PDFFontKindTrueType},
      {"TrueType", {{10, "<< /Subtype /TrueType /BaseFont /X /FontDescriptor 20 0 R >>"}, {20, descriptor}},
       PDFFontKindTrueType},
      {"TrueType with FontFile2", {{10, "<< /Subtype /TrueType /FontDescriptor 20 0 R >>"}, {20, descriptorFile2}},
       PDFFontKindTrueTypeEmbedded},
      {"Type3", {{10, "<< /Subtype /Type3 /FirstChar 0 /LastChar 0 /Widths [1] >>"}}, PDFFontKindType3},
      {"MMType1", {{10, "<< /Subtype /MMType1 /BaseFont /Helvetica >>"}}, PDFFontKindUnknown},
      {"no subtype", {{10, "<< /Type /Font /BaseFont /Helvetica >>"}}, PDFFontKindUnknown},
      {"subtype by reference", {{10, "<< /Subtype 11 0 R /BaseFont /X >>"}, {11, "/TrueType"}}, PDFFontKindTrueType},
      {"CIDFontType2 descendant",
       {{10, "<< /Subtype /Type0 /DescendantFonts [20 0 R] >>"}, {20, "<< /Subtype /CIDFontType2 /FontDescriptor 21 0 R >>"},
        {21, descriptorFile2}},
       PDFFontKindCIDType2},
      {"CIDFontType0 descendant, array by reference",
       {{10, "<< /Subtype /Type0 /DescendantFonts 11 0 R >>"}, {11, "[20 0 R]"}, {20, "<< /Subtype /CIDFontType0 >>"}},
       PDFFontKindCIDType0},
      {"direct descendant", {{10, "<< /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType2 >>] >>"}},
       PDFFontKindCIDType2},
      {"empty descendants", {{10, "<< /Subtype /Type0 /DescendantFonts [] >>"}}, PDFFontKindUnknown},
      {"descendant not a dictionary", {{10, "<< /Subtype /Type0 /DescendantFonts [99 0 R] >>"}}, PDFFontKindUnknown},
      {"descendant is the font itself", {{10, "<< /Subtype /Type0 /DescendantFonts [10 0 R] >>"}}, PDFFontKindUnknown},
      {"descendant is a Type0 pointing back",
       {{10, "<< /Subtype /Type0 /DescendantFonts [20 0 R] >>"}, {20, "<< /Subtype /Type0 /DescendantFonts [10 0 R] >>"}},
       PDFFontKindUnknown},
      {"a CID font registered on its own", {{10, "<< /Type /Font /Subtype /CIDFontType2 /W [1 [5]] >>"}},
       PDFFontKindCIDType2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoaded loaded(c.Objects, 10);
    EXPECT_EQ(loaded.Font.Kind, c.Kind);
    // The dictionary is set even when the kind stays unknown.
    EXPECT_NE(loaded.Font.FontDictionary, nullptr);
  }
}

TEST(PDFFontLoad, ReferenceThatIsNoDictionaryLeavesFontEmpty) {
  TFixturePool pool({{5, "[1 2 3]"}});
  TPDFFont font(&pool.Pool, "F");
  font.BuildStandardFont("Helvetica", 5);
  // A reference to an array, one to an object that does not exist, and no reference at all each
  // reset the font built just before.
  for (TPDFIndRef* ref : {pool.Ref(5), pool.Ref(6), static_cast<TPDFIndRef*>(nullptr)}) {
    font.LoadFromDictionary(ref);
    // The reference is kept as given, null included, even though nothing was loaded through it.
    EXPECT_EQ(font.Reference, ref);
    EXPECT_EQ(font.Kind, PDFFontKindUnknown);
    EXPECT_EQ(font.FontDictionary, nullptr);
    EXPECT_TRUE(font.Widths.empty());
    EXPECT_EQ(font.BaseFontName, "");
    EXPECT_EQ(font.Ascent, 0);
    // The Unicode map is emptied, not left holding the Helvetica mapping built before.
    EXPECT_TRUE(font.UnicodeMap->GetSections().empty());
  }
}

TEST(PDFFontLoad, Base14WidthsAndMetricsWithoutDescriptor) {
  // Without own widths: codes 24..255 of the standard font, its metrics, kind 1.
  TLoaded plain({{10, "<< /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"}}, 10);
  // Helvetica-Bold is base-14 number 6, and its widths are exactly that font's standard array for
  // codes 24 to 255.
  EXPECT_EQ(plain.Font.Kind, PDFFontKindStandard);
  EXPECT_EQ(plain.Font.FirstChar, 24);
  EXPECT_EQ(plain.Font.LastChar, 255);
  EXPECT_EQ(plain.Font.Widths, TPDFFont::StandardWidths(6));
  EXPECT_EQ(plain.Font.Ascent, 718);
  EXPECT_EQ(plain.Font.BBoxTop, 962);
  // The WinAnsi encoding places the Euro at 128.
  EXPECT_EQ(CodeOf(plain.Font, 0x20AC), 128);

  // ZapfDingbats widths come from its metrics.
  TLoaded dingbats({{10, "<< /Subtype /Type1 /BaseFont /ZapfDingbats >>"}}, 10);
  EXPECT_EQ(dingbats.Font.Kind, PDFFontKindStandard);
  EXPECT_EQ(WidthOf(dingbats.Font, 0x34), 846);
  EXPECT_EQ(WidthOf(dingbats.Font, 0x6C), 791);

  // With its own widths they hold at its own codes, not shifted to code 24.
  TLoaded own({{10, "<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 35 /Widths [250 300 350 400] >>"}},
              10);
  // Having its own Widths does not change the kind, and the metrics still come from the standard
  // row.
  EXPECT_EQ(own.Font.Kind, PDFFontKindStandard);
  EXPECT_EQ(own.Font.FirstChar, 32);
  EXPECT_EQ(own.Font.LastChar, 35);
  EXPECT_EQ(own.Font.Widths, (TWidthsArray{250, 300, 350, 400}));
  EXPECT_EQ(own.Font.Ascent, 718);
  EXPECT_EQ(WidthOf(own.Font, 32), 250);

  // The last matching alias row wins; an empty name matches none.
  EXPECT_EQ(TPDFFont::Base14Number("Helvetica"), 5);
  EXPECT_EQ(TPDFFont::Base14Number("Roman"), 9);
  EXPECT_EQ(TPDFFont::Base14Number("Arial,BoldMT,Bold"), 5);
  EXPECT_EQ(TPDFFont::Base14Number("Bold"), 10);
  EXPECT_EQ(TPDFFont::Base14Number("ZapfDingbats"), 14);
  EXPECT_EQ(TPDFFont::Base14Number(""), 0);
  EXPECT_EQ(TPDFFont::Base14Number("Helvetica*Arial"), 5);
  // A name with a subset prefix matches no base-14 font here.
  EXPECT_EQ(TPDFFont::Base14Number("ABCDEF+Helvetica"), 0);
}

TEST(PDFFontLoad, DescriptorMetricsFamilyAndBox) {
  struct TCase {
    const char* Name;
    std::string Font;
    std::string Descriptor;
    int32_t Ascent, Descent, Left, Bottom, Right, Top;
    const char* Family;
  };
  // The first case shows halves rounding to the even neighbour: 905.5 gives 906 and -211.5 gives
  // -212. A zero Ascent falls back to the standard font's row (629 for Courier), and a box with
  // only three entries leaves all four at 0. A box entry that is not a number leaves only its own
  // side at 0 ([1 /a 3 4] gives 1, 0, 3, 4), and FontFamily must be a string. A box given by
  // reference is resolved, while an Ascent reference that leads to an array gives 0.
  const TCase cases[] = {
      {"all given", "<< /Subtype /TrueType /BaseFont /X /FontDescriptor 20 0 R >>",
       "<< /Ascent 905.5 /Descent -211.5 /FontBBox [-10 -20 1000 900] /FontFamily (Liberation Sans) >>", 906, -212,
       -10, -20, 1000, 900, "Liberation Sans"},
      {"zero metrics from the base-14 row", "<< /Subtype /TrueType /BaseFont /Courier /FontDescriptor 20 0 R >>",
       "<< /Ascent 0 /FontBBox [1 2 3] >>", 629, -157, 0, 0, 0, 0, ""},
      {"only the missing one", "<< /Subtype /TrueType /BaseFont /Arial,Bold /FontDescriptor 20 0 R >>",
       "<< /Ascent 750 /FontBBox [1 /a 3 4] /FontFamily /NotAString >>", 750, -207, 1, 0, 3, 4, ""},
      {"box by reference", "<< /Subtype /Type1 /BaseFont /Unknown /FontDescriptor 20 0 R >>",
       "<< /FontBBox 21 0 R /Ascent 21 0 R >>", 0, 0, 5, 6, 7, 8, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Objects 20 and 21 are present in every case; only the descriptor text changes.
    TLoaded loaded({{10, c.Font}, {20, c.Descriptor}, {21, "[5 6 7 8]"}}, 10);
    EXPECT_EQ(loaded.Font.Ascent, c.Ascent);
    EXPECT_EQ(loaded.Font.Descent, c.Descent);
    EXPECT_EQ(loaded.Font.BBoxLeft, c.Left);
    EXPECT_EQ(loaded.Font.BBoxBottom, c.Bottom);
    EXPECT_EQ(loaded.Font.BBoxRight, c.Right);
    EXPECT_EQ(loaded.Font.BBoxTop, c.Top);
    EXPECT_EQ(loaded.Font.FontFamily, c.Family);
  }
}

TEST(PDFFontLoad, SimpleWidthsFollowFirstAndLastChar) {
  struct TCase {
    const char* Name;
    std::string Font;
    int32_t First, Last;
    TWidthsArray Widths;
  };
  // Halves round to the even neighbour, so 600.5 gives 600 and 601.5 gives 602. A short array
  // leaves 0 for the codes it does not cover, a long one is cut at LastChar, entries that are not
  // numbers give 0, and references are resolved. A reversed range or a missing LastChar gives no
  // widths, values beyond the int32 range are clamped to its ends, and Type3 widths pass through
  // the font matrix (50 x 0.01 x 1000 = 500) only when the matrix has all six numbers.
  const TCase cases[] = {
      {"exact", "<< /Subtype /TrueType /FirstChar 65 /LastChar 67 /Widths [500 600.5 601.5] >>", 65, 67, {500, 600, 602}},
      {"short array leaves 0", "<< /Subtype /TrueType /FirstChar 65 /LastChar 68 /Widths [500] >>", 65, 68, {500, 0, 0, 0}},
      {"long array is cut", "<< /Subtype /TrueType /FirstChar 65 /LastChar 65 /Widths [1 2 3] >>", 65, 65, {1}},
      {"non-numbers leave 0, references resolve",
       "<< /Subtype /TrueType /FirstChar 0 /LastChar 2 /Widths [/x 11 0 R (y)] >>", 0, 2, {0, 700, 0}},
      {"widths by reference", "<< /Subtype /TrueType /FirstChar 1 /LastChar 2 /Widths 12 0 R >>", 1, 2, {9, 8}},
      {"reversed range", "<< /Subtype /TrueType /FirstChar 10 /LastChar 5 /Widths [1 2] >>", 10, 5, {}},
      {"no LastChar", "<< /Subtype /TrueType /FirstChar 10 /Widths [1 2] >>", 10, 0, {}},
      {"huge values clamp", "<< /Subtype /TrueType /FirstChar 0 /LastChar 1 /Widths [9999999999 -9999999999.5] >>", 0, 1,
       {2147483647, -2147483647 - 1}},
      {"Type3 widths through the font matrix",
       "<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /LastChar 67 /Widths [50 77.5 10] >>", 65, 67,
       {500, 775, 100}},
      {"Type3 without a usable matrix", "<< /Subtype /Type3 /FontMatrix [0.01] /FirstChar 0 /LastChar 0 /Widths [7] >>",
       0, 0, {7}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Objects 11 and 12 are present in every case so that the references inside the Widths entries
    // resolve.
    TLoaded loaded({{10, c.Font}, {11, "700"}, {12, "[9 8]"}}, 10);
    EXPECT_EQ(loaded.Font.FirstChar, c.First);
    EXPECT_EQ(loaded.Font.LastChar, c.Last);
    EXPECT_EQ(loaded.Font.Widths, c.Widths);
  }
}

TEST(PDFFontLoad, HugeCodeRangeStaysBounded) {
  TLoaded loaded({{10, "<< /Subtype /TrueType /FirstChar 0 /LastChar 2147483647 /Widths [600 700] >>"}}, 10);
  // However large the range, the array never grows past PDFFontMaxWidthEntries, and LastChar is
  // lowered to match it.
  EXPECT_EQ(loaded.Font.Widths.size(), size_t(PDFFontMaxWidthEntries));
  EXPECT_EQ(loaded.Font.FirstChar, 0);
  EXPECT_EQ(loaded.Font.LastChar, PDFFontMaxWidthEntries - 1);
  // Only the first two entries come from the array; the rest of the capped range holds 0.
  EXPECT_EQ(loaded.Font.Widths[1], 700);

  // A range spanning the whole int32 range is capped the same way, without overflowing when the
  // count is worked out.
  TLoaded negative({{10, "<< /Subtype /TrueType /FirstChar -2147483648 /LastChar 2147483647 /Widths [1] >>"}}, 10);
  EXPECT_EQ(negative.Font.Widths.size(), size_t(PDFFontMaxWidthEntries));
}

TEST(PDFFontLoad, CIDWidthsFromW) {
  struct TCase {
    const char* Name;
    const char* W;
    int32_t First, Last;
    std::map<int32_t, int32_t> Expect;  // CID -> width (-1: beyond Widths)
    size_t Size;
  };
  // "c [w ...]" gives widths to CIDs from c on, and "c1 c2 w" gives w to each CID from c1 to c2;
  // later entries overwrite earlier ones. CIDs are kept within 0 to 65535, so a range is clipped
  // and one wholly outside is dropped. FirstChar and LastChar are the lowest and highest CIDs that
  // received a width, and Widths holds LastChar + 1 entries. A start with no width after it, or an
  // element of another type, ends the walk; an empty array only sets nothing, and the walk goes on
  // after it.
  const TCase cases[] = {
      {"array form", "[1 [500 600]]", 1, 2, {{0, 0}, {1, 500}, {2, 600}, {3, -1}}, 3},
      {"both forms", "[1 [500 /x 600.4] 10 12 700 5 [1]]", 1, 12, {{2, 0}, {3, 600}, {5, 1}, {10, 700}, {12, 700}}, 13},
      {"later entries overwrite", "[0 9 100 3 [300]]", 0, 9, {{2, 100}, {3, 300}, {9, 100}}, 10},
      {"huge range", "[0 2147483647 432]", 0, 65535, {{0, 432}, {36, 432}, {65535, 432}}, 65536},
      {"range past the last CID", "[65534 70000 1 70000 80000 2]", 65534, 65535, {{65534, 1}, {65535, 1}}, 65536},
      {"array past the last CID", "[65534 [1 2 3 4]]", 65534, 65535, {{65534, 1}, {65535, 2}}, 65536},
      {"negative start", "[-2 [7 8 9] -5 0 4]", 0, 0, {{0, 4}}, 1},
      {"reversed range sets nothing", "[10 5 300 7 [1]]", 7, 7, {{7, 1}, {5, 0}}, 8},
      {"missing width ends the walk", "[1 [5] 3 4]", 1, 1, {{1, 5}, {3, -1}}, 2},
      {"other element ends the walk", "[1 [5] /bad 3 [6]]", 1, 1, {{1, 5}, {3, -1}}, 2},
      {"empty array sets nothing", "[4 [] 2 [3]]", 2, 2, {{2, 3}, {4, -1}}, 3},
      {"enormous numbers", "[9999999999 [1] -9999999999 9999999999 5]", 0, 65535, {{0, 5}, {65535, 5}}, 65536},
      {"one element", "[5]", -1, -1, {{0, -1}}, 0},
      {"nothing usable", "[/a /b]", -1, -1, {{0, -1}}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoaded loaded({{10, "<< /Subtype /Type0 /DescendantFonts [20 0 R] >>"},
                    {20, std::string("<< /Subtype /CIDFontType2 /W ") + c.W + " >>"}},
                   10);
    // With nothing usable, FirstChar and LastChar are -1 and Widths is empty.
    EXPECT_EQ(loaded.Font.FirstChar, c.First);
    EXPECT_EQ(loaded.Font.LastChar, c.Last);
    EXPECT_EQ(loaded.Font.Widths.size(), c.Size);
    for (const auto& [cid, width] : c.Expect) EXPECT_EQ(WidthOf(loaded.Font, cid), width) << "CID " << cid;
  }

  // A descendant with no /W at all behaves the same way.
  TLoaded noW({{10, "<< /Subtype /Type0 /DescendantFonts [20 0 R] >>"}, {20, "<< /Subtype /CIDFontType0 >>"}}, 10);
  EXPECT_EQ(noW.Font.FirstChar, -1);
  EXPECT_EQ(noW.Font.LastChar, -1);
  EXPECT_TRUE(noW.Font.Widths.empty());
}

// A megabyte of overlapping full ranges ("0 65535 1" 100,000 times) costs the entry count, not
// 100,000 x 65,536 stores; the last entry still wins.
TEST(PDFFontLoad, CIDWidthsOfManyOverlappingRangesAreQuick) {
  std::string w = "[";
  for (int i = 0; i < 100000; ++i) w += "0 65535 1 ";
  // These final entries overwrite the ranges before them: CID 7 becomes 9 and CID 65535 becomes 2.
  w += "7 [9] 65535 65535 2]";
  const std::clock_t start = std::clock();  // processor time: a loaded machine does not stretch it
  TLoaded loaded({{10, "<< /Subtype /Type0 /DescendantFonts [20 0 R] >>"},
                  {20, "<< /Subtype /CIDFontType2 /W " + w + " >>"}},
                 10);
  // std::clock counts the processor time of this process, so the limit does not depend on how busy
  // the machine is.
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_LT(seconds, 10.0) << "parsing and reading the widths (sanitizer build; the expansion one CID at a time took minutes)";
  ASSERT_EQ(loaded.Font.Widths.size(), 65536u);
  EXPECT_EQ(loaded.Font.FirstChar, 0);
  EXPECT_EQ(loaded.Font.LastChar, 65535);
  EXPECT_EQ(WidthOf(loaded.Font, 0), 1);
  EXPECT_EQ(WidthOf(loaded.Font, 7), 9);
  EXPECT_EQ(WidthOf(loaded.Font, 8), 1);
  EXPECT_EQ(WidthOf(loaded.Font, 65534), 1);
  EXPECT_EQ(WidthOf(loaded.Font, 65535), 2);
}

TEST(PDFFontLoad, Type0ReadsToUnicodeAndDescendant) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0003> <0041> <0024> <00E9> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  // The ToUnicode CMap maps codes 3 and 0x24 to A and e-acute, and the descendant gives CID 3 a
  // width of 500.
  TLoaded loaded({{10, "<< /Type /Font /Subtype /Type0 /BaseFont /ABC+Foo-Identity-H /Encoding /Identity-H "
                       "/ToUnicode 11 0 R /DescendantFonts [20 0 R] >>"},
                  {11, "<< >>", cmap},
                  {20, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABC+Foo /FontDescriptor 21 0 R "
                       "/W [3 [500]] >>"},
                  {21, "<< /Ascent 900 /Descent -100 /FontFile2 22 0 R /FontFamily (Foo) >>"}},
                 10);
  const TPDFFont& font = loaded.Font;
  EXPECT_EQ(font.Kind, PDFFontKindCIDType2);
  // For a Type0 font the dictionary kept is the descendant's (object 20), and the name and metrics
  // below come from the descendant and its descriptor, not from the Type0 dictionary.
  EXPECT_EQ(font.FontDictionary, loaded.Pool.Objects[20]);
  EXPECT_EQ(font.BaseFontName, "ABC+Foo");
  EXPECT_EQ(font.Ascent, 900);
  EXPECT_EQ(font.FontFamily, "Foo");
  EXPECT_EQ(font.UnicodeMap->LookupUnicode(2, 3), u"A");
  EXPECT_EQ(font.UnicodeMap->LookupUnicode(2, 0x24), u"\u00E9");
  EXPECT_EQ(WidthOf(font, 3), 500);

  // A compressed ToUnicode stream decodes first.
  TFixturePool pool({{10, "<< /Subtype /Type0 /ToUnicode 11 0 R >>"}});
  // The stream is created compressed, so the CMap text has to be decoded before it can be parsed.
  TPDFStream* stream = pool.Pool.NewStream(cmap, true);
  // The stream is registered as object 11 so that the ToUnicode reference in object 10 finds it.
  stream->SetIndirect(11, 0);
  pool.Objects[11] = stream;
  TPDFFont flate(&pool.Pool, "F");
  flate.LoadFromDictionary(pool.Ref(10));
  EXPECT_EQ(flate.UnicodeMap->LookupUnicode(2, 3), u"A");
}

TEST(PDFFontLoad, SimpleFontEncodings) {
  struct TCase {
    const char* Name;
    std::string Encoding;
    uint16_t Unicode;
    int32_t Code;
  };
  // Only the WinAnsi name and an encoding dictionary with Differences build a map; a dictionary
  // without Differences and other encoding names leave it empty. The dictionary reached by
  // reference is object 11, which puts alpha at 65.
  const TCase cases[] = {
      {"WinAnsi name", "/WinAnsiEncoding", 0x20AC, 128},
      {"dictionary with Differences", "<< /BaseEncoding /MacRomanEncoding /Differences [128 /Euro] >>", 0x20AC, 128},
      {"dictionary by reference", "11 0 R", 0x03B1, 65},
      {"dictionary without Differences: map stays empty", "<< /BaseEncoding /WinAnsiEncoding >>", u'A', -1},
      {"other names: map stays empty", "/MacRomanEncoding", u'A', -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoaded loaded({{10, "<< /Subtype /TrueType /BaseFont /X /Encoding " + c.Encoding + " >>"},
                    {11, "<< /Differences [65 /alpha] >>"}},
                   10);
    EXPECT_EQ(CodeOf(loaded.Font, c.Unicode), c.Code);
  }
}

TEST(PDFFontLoad, LoadingAgainStartsFromEmpty) {
  TFixturePool pool({{10, "<< /Subtype /Type1 /BaseFont /Helvetica >>"},
                     {11, "<< /Subtype /TrueType /BaseFont /X /Encoding /MacRomanEncoding >>"}});
  TPDFFont font(&pool.Pool, "F");
  font.LoadFromDictionary(pool.Ref(10));
  ASSERT_EQ(font.Kind, PDFFontKindStandard);
  // Loading a second dictionary into the same font starts over: nothing from the standard
  // Helvetica loaded before remains.
  font.LoadFromDictionary(pool.Ref(11));
  EXPECT_EQ(font.Kind, PDFFontKindTrueType);
  EXPECT_TRUE(font.Widths.empty());
  EXPECT_EQ(font.FirstChar, 0);
  EXPECT_EQ(font.Ascent, 0);
  EXPECT_EQ(font.BBoxTop, 0);
  // The resource name given at construction is not reset by loading.
  EXPECT_EQ(font.ResourceName, "F");
}

TEST(PDFFontLoad, CreatedEmpty) {
  TPDFStructure pool;
  TPDFFont font(&pool, "OrvelPDFFabc");
  EXPECT_EQ(font.Structure, &pool);
  EXPECT_EQ(font.Kind, PDFFontKindUnknown);
  EXPECT_EQ(font.FontDictionary, nullptr);
  EXPECT_EQ(font.Reference, nullptr);
  // The Unicode map and the width lookup exist from construction on, so later code can use them
  // without checking for null.
  ASSERT_NE(font.UnicodeMap, nullptr);
  EXPECT_TRUE(font.UnicodeMap->GetSections().empty());
  ASSERT_NE(font.WidthLookup, nullptr);
  EXPECT_EQ(font.WidthLookup->CodeCount, 0);
  EXPECT_FALSE(font.WidthLookup->Sorted);
  // Each of the font's string lists starts empty and case-sensitive.
  for (const auto& list : font.StringLists) {
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(list.GetCaseSensitive());
  }
}

// ---------------------------------------------------------------------------------------------
// Widths against the text positions of `mutool trace`

namespace {

// One font of an oracle file, shown on a page of its own.
struct TOracleFont {
  std::string Name;
  std::vector<TFixtureObject> Objects;  // the font and what it refers to
  int32_t FontNumber;
  // For Identity-H fonts the code shown is the CID, so the same numbers can be passed to WidthOf.
  std::vector<int32_t> Codes;  // codes (simple fonts) or CIDs (Identity-H fonts) to measure
  // One or two bytes per code, which decides the hex digits HexCode writes for each code.
  int32_t CodeBytes = 1;
  // mupdf keeps matrices in single precision; a glyph space scaled by 1/100 loses about 1 unit.
  double Tolerance = 0.5;
};

std::string HexCode(int32_t Code, int32_t Bytes) {
  char text[8];
  // A code is written as two hex digits or, for two-byte fonts, as four.
  std::snprintf(text, sizeof text, Bytes == 2 ? "%04X" : "%02X", static_cast<unsigned>(Code));
  return text;
}

// Shows every font's codes at size 10 in rows of up to 16 codes, each row ending with one more
// code so that the last measured glyph has a successor; runs `mutool trace` and compares the
// advance between successive glyph origins (x 100 = 1000-unit width) with TPDFFont's width.
void CompareWithTrace(const std::vector<TOracleFont>& Fonts) {
  // Object 1 is the catalog and object 2 the page tree; page i is object 3 + 2i and its content
  // stream the next number, so the font objects must be numbered above these (the base-14 fonts
  // use 101 to 114).
  std::vector<TFixtureObject> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  std::string kids;
  for (size_t i = 0; i < Fonts.size(); ++i) {
    const int32_t page = 3 + 2 * static_cast<int32_t>(i);
    kids += std::to_string(page) + " 0 R ";
    std::string content;
    const auto& codes = Fonts[i].Codes;
    // Rows go down from y 780 in steps of 20; 224 codes, for 32 to 255, make 14 rows.
    for (size_t row = 0; row * 16 < codes.size(); ++row) {
      std::string hex;
      for (size_t k = row * 16; k < std::min(codes.size(), row * 16 + 16); ++k) hex += HexCode(codes[k], Fonts[i].CodeBytes);
      // Repeating the first code at the end of each row gives the row's last measured glyph a
      // successor, so its advance can be read too.
      hex += HexCode(codes.front(), Fonts[i].CodeBytes);
      content += "BT /F1 10 Tf 20 " + std::to_string(780 - 20 * row) + " Td <" + hex + "> Tj ET\n";
    }
    objects.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                                 std::to_string(Fonts[i].FontNumber) + " 0 R >> >> /Contents " +
                                 std::to_string(page + 1) + " 0 R >>"});
    objects.push_back({page + 1, "<< >>", content});
    for (const TFixtureObject& o : Fonts[i].Objects) objects.push_back(o);
  }
  objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Fonts.size()) + " >>"});

  orvtest::TempDir dir;
  const auto path = dir / "fonts.pdf";
  const std::string bytes = orvtest::BuildPdf(objects);
  orvtest::WriteFileBytes(path, bytes);
  const auto trace = orvtest::RunTool({"mutool", "trace", path.string()});
  ASSERT_EQ(trace.exit_code, 0) << trace.err;
  // Each parsed glyph has the page it was on and its x and y origin, which are the only fields the
  // comparison reads.
  const auto glyphs = orvtest::ParseTrace(trace.out);

  // The same file through the whole-file document.
  TPDFDocument document;
  // The document is loaded from the same bytes the viewer traced, so both read the very same font
  // objects.
  ASSERT_EQ(document.LoadFromString(bytes), TPDFDocument::LoadOk);
  for (size_t i = 0; i < Fonts.size(); ++i) {
    const TOracleFont& f = Fonts[i];
    SCOPED_TRACE(f.Name);
    TPDFFont font(&document.Pool, "F1");
    font.LoadFromDictionary(document.Pool.NewIndRef(f.FontNumber, 0));
    // The glyph rows of this page, top row first.
    std::map<double, std::vector<double>, std::greater<>> rows;
    for (const auto& g : glyphs)
      if (g.Page == static_cast<int32_t>(i) + 1) rows[g.Y].push_back(g.X);
    // A row holds at most 16 codes, so there are (n + 15) / 16 rows; 224 codes give 14.
    ASSERT_EQ(rows.size(), (f.Codes.size() + 15) / 16);
    size_t next = 0;
    for (const auto& [y, xs] : rows) {
      const size_t inRow = std::min<size_t>(16, f.Codes.size() - next);
      // Each row also holds the extra successor glyph, hence one more origin than measured codes.
      ASSERT_EQ(xs.size(), inRow + 1) << "row at y " << y;
      for (size_t k = 0; k < inRow; ++k, ++next) {
        // At size 10, an advance of 5.56 units times 100 gives 556, the width in thousandths of
        // the text size.
        const double traced = (xs[k + 1] - xs[k]) * 100.0;
        EXPECT_NEAR(WidthOf(font, f.Codes[next]), traced, f.Tolerance) << "code " << f.Codes[next];
      }
    }
  }
}

std::vector<int32_t> CodeRange(int32_t First, int32_t Last) {
  std::vector<int32_t> codes;
  // The range includes both ends.
  for (int32_t c = First; c <= Last; ++c) codes.push_back(c);
  return codes;
}

// The order gives each name its base-14 number: index + 1, so Helvetica is 5 and ZapfDingbats 14,
// as StandardWidths and BuildStandardFont use.
const char* const Base14Names[14] = {"Courier",          "Courier-Bold",  "Courier-BoldOblique", "Courier-Oblique",
                                     "Helvetica",        "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
                                     "Times-Roman",      "Times-Bold",    "Times-Italic",        "Times-BoldItalic",
                                     "Symbol",           "ZapfDingbats"};

}  // namespace

TEST(PDFFontTrace, Base14WidthsMatchViewer) {
  ORV_REQUIRE_TOOL("mutool");
  std::vector<TOracleFont> fonts;
  for (int32_t number = 1; number <= 14; ++number) {
    const int32_t objectNumber = 100 + number;
    std::string dict = std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + Base14Names[number - 1];
    std::vector<int32_t> codes;
    // The WinAnsi fonts are measured at every code from 32 to 255.
    if (number <= 12) {
      dict += " /Encoding /WinAnsiEncoding >>";
      codes = CodeRange(32, 255);
    } else {
      dict += " >>";
      // The built-in codes that carry a glyph.
      const TWidthsArray w = TPDFFont::StandardWidths(number);
      // Symbol and ZapfDingbats are measured only at the codes whose standard width is not 0; the
      // other codes are not compared.
      for (int32_t c = 32; c <= 254; ++c)
        if (w[c - 24] != 0) codes.push_back(c);
    }
    fonts.push_back({Base14Names[number - 1], {{objectNumber, dict}}, objectNumber, codes});
  }
  // A standard font with its own widths: they hold at its own codes.
  fonts.push_back({"Helvetica with /Widths",
                   {{120, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                          "/FirstChar 32 /LastChar 40 /Widths [111 222 333 444 555 666 777 888 999] >>"}},
                   120,
                   CodeRange(32, 40)});
  // A Type3 font whose glyph space is 1/100 of text space.
  fonts.push_back({"Type3",
                   {{130, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
                          "/CharProcs << /a 131 0 R >> /Encoding << /Type /Encoding /Differences [65 /a /a /a] >> "
                          "/FirstChar 65 /LastChar 67 /Widths [50 77.5 10] /Resources << >> >>"},
                    {131, "<< >>", "50 0 d0 0 0 50 50 re f"}},
                   130,
                   CodeRange(65, 67),
                   1,
                   1.5});
  CompareWithTrace(fonts);
}

TEST(PDFFontTrace, EmbeddedFontWidthsMatchViewer) {
  ORV_REQUIRE_TOOL("mutool");
  const std::filesystem::path file = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  // The test is skipped rather than failed when this font file is not on the machine.
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const std::string ttf = orvtest::ReadFileBytes(file);
  // Length1 gives the length of the unencoded font program that follows in object 201.
  const std::string program = "<< /Length1 " + std::to_string(ttf.size()) + " >>";
  const std::string descriptor =
      "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSansMono /Flags 32 /FontBBox [-558 -375 718 1042] "
      "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 201 0 R >>";
  // The shared descendant text ends with "/W ", so each case appends its own array and closes the
  // dictionary.
  const std::string cidFont =
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSansMono /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 200 0 R /CIDToGIDMap /Identity /DW 1000 /W ";
  // The TrueType case expects 480.4 to be read as 480. The "/W forms" case measures both forms,
  // including the CIDs where a range and an array meet, and the huge range is expected to give 432
  // across CIDs 0 to 65535.
  std::vector<TOracleFont> fonts = {
      {"TrueType",
       {{210, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSansMono /FirstChar 65 /LastChar 70 "
              "/Widths [100 250 333 480.4 612 1234] /Encoding /WinAnsiEncoding /FontDescriptor 200 0 R >>"},
        {200, descriptor},
        {201, program, ttf}},
       210,
       CodeRange(65, 70)},
      {"CIDFontType2 /W forms",
       {{220, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSansMono /Encoding /Identity-H "
              "/DescendantFonts [221 0 R] >>"},
        {221, cidFont + "[1 2 250 36 [500 600] 38 39 777 68 [321 654 987]] >>"}},
       220,
       {1, 2, 36, 37, 38, 39, 68, 69, 70}},
      {"CIDFontType2 huge /W range",
       {{230, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSansMono /Encoding /Identity-H "
              "/DescendantFonts [231 0 R] >>"},
        {231, cidFont + "[0 2147483647 432] >>"}},
       230,
       {0, 1, 36, 1000, 65535},
       2},
  };
  // The second font also shows two-byte CIDs; its CodeBytes is set here because its initializer
  // above stops before that field.
  fonts[1].CodeBytes = 2;
  CompareWithTrace(fonts);

  // The same objects go into a plain fixture pool, so the kind and the capped width count can be
  // checked outside the document as well.
  TFixturePool pool;
  for (const auto& f : fonts)
    for (const auto& o : f.Objects) pool.Add(o);
  TPDFFont trueType(&pool.Pool, "F");
  trueType.LoadFromDictionary(pool.Ref(210));
  // The FontFile2 entry in the shared descriptor makes the simple TrueType font the embedded kind.
  EXPECT_EQ(trueType.Kind, PDFFontKindTrueTypeEmbedded);
  TPDFFont huge(&pool.Pool, "F");
  huge.LoadFromDictionary(pool.Ref(230));
  EXPECT_EQ(huge.Kind, PDFFontKindCIDType2);
  // The range up to 2147483647 is capped at PDFFontMaxWidthEntries entries, just as for a simple
  // font.
  EXPECT_EQ(huge.Widths.size(), size_t(PDFFontMaxWidthEntries));
}
