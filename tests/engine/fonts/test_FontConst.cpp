// Lookups of the font constant unit: built-in encodings, glyph names, Unicode values, widths,
// /Differences and the installed font families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "support/TestSupport.h"
#include "engine/core/OrvelPDFLists.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/OrvelPDFFontConst.h"


namespace {

TGlyphNames Filled(std::string_view Text) {
  TGlyphNames names;
  names.fill(std::string(Text));
  return names;
}

}  // namespace

TEST(FontConstEncodings, BuiltInEncodingNamesAndFillRules) {
  struct Case {
    uint8_t encoding;
    int code;
    const char* name;
  } cases[] = {
      // StandardEncoding: the quote codes differ from the ASCII-based encodings.
      {0, 32, "space"}, {0, 39, "quoteright"}, {0, 96, "quoteleft"}, {0, 164, "fraction"},
      {0, 225, "AE"}, {0, 128, ".notdef"}, {0, 0, ".notdef"},
      // MacRomanEncoding.
      {1, 39, "quotesingle"}, {1, 128, "Adieresis"}, {1, 202, "space"}, {1, 219, "currency"},
      {1, 240, ".notdef"}, {1, 198, ".notdef"} /* Delta is no Latin glyph */, {1, 31, ".notdef"},
      // WinAnsiEncoding and its fill rules.
      {2, 32, "space"}, {2, 128, "Euro"}, {2, 127, "bullet"}, {2, 129, "bullet"},
      {2, 160, "space"}, {2, 173, "hyphen"}, {2, 31, ".notdef"}, {2, 0, ".notdef"},
      {2, 33, "exclam"}, {2, 178, "twosuperior"}, {2, 255, "ydieresis"},
      // PDFDocEncoding.
      {3, 0x18, "breve"}, {3, 0x1F, "tilde"}, {3, 0x8A, "minus"}, {3, 0x93, "fi"},
      {3, 0xA0, "Euro"}, {3, 0xAD, ".notdef"}, {3, 0x7F, ".notdef"}, {3, 0xE9, "eacute"},
      // MacExpertEncoding: only the held part of the Expert set.
      {4, 32, "space"}, {4, 97, "Asmall"}, {4, 190, "AEsmall"}, {4, 33, ".notdef"},
      {4, 48, "zerooldstyle"}, {4, 226, "zerosuperior"}, {4, 216, ".notdef"} /* Ydieresissmall */,
      // Symbol.
      {5, 160, "Euro"}, {5, 65, "Alpha"}, {5, 0, ""}, {5, 255, ""}, {5, 127, ""},
      {5, 68, "Delta"}, {5, 32, "space"},
      // Unknown encoding numbers.
      {6, 65, ".notdef"}, {255, 32, ".notdef"},
  };
  for (const auto& c : cases) {
    TGlyphNames names = Filled("junk");
    GetEncodingGlyphNames(c.encoding, names);
    EXPECT_EQ(names[c.code], c.name) << "encoding " << int(c.encoding) << " code " << c.code;
  }
}

TEST(FontConstEncodings, EveryCodeOfAnEncodingIsWritten) {
  for (uint8_t encoding : {0, 1, 2, 3, 4, 5, 9}) {
    TGlyphNames names = Filled("junk");
    GetEncodingGlyphNames(encoding, names);
    int empty = 0;
    for (const auto& n : names) {
      EXPECT_NE(n, "junk") << int(encoding);
      empty += n.empty();
    }
    // Symbol leaves the codes without a glyph empty (256 - 189); the others name every code.
    EXPECT_EQ(empty, encoding == 5 ? 67 : 0) << int(encoding);
  }
}

TEST(FontConstEncodings, SymbolUnicodeNames) {
  TGlyphNames names = Filled("junk");
  GetSymbolUnicodeNames(5, names);
  EXPECT_EQ(names[68], "U+2206");
  EXPECT_EQ(names[97], "U+03B1");
  EXPECT_EQ(names[32], "U+0020");
  EXPECT_EQ(names[160], "U+20AC");
  EXPECT_EQ(names[0], "");
  EXPECT_EQ(names[127], "");
  for (uint8_t other : {0, 2, 4, 6}) {
    names = Filled("junk");
    GetSymbolUnicodeNames(other, names);
    for (const auto& n : names) EXPECT_EQ(n, "") << int(other);
  }
}

TEST(FontConstGlyphList, NamesToUnicode) {
  struct Case {
    const char* name;
    uint16_t value;
  } cases[] = {
      {"A", 0x0041},
      {"a", 0x0061},           // first entry of the lower-case group
      {"Delta", 0x2206},
      {"minus", 0x2212},       // the glyph list, not the Latin column
      {"dalethatafpatah", 0x05D3},  // a sequence keeps its first code point
      {"Aacute", 0x00C1},
      {"Aacutesmall", 0xF7E1}, // a name that extends another
      {"alpha", 0x03B1},
      {"Alpha", 0x0391},       // case-sensitive
      {"zukatakana", 0x30BA},  // the last entry of the list
      {"zzzz", 0},             // beyond the last entry
      {"Azzzz", 0},            // beyond the end of its group
      {"[bracket", 0},         // a non-letter first byte below 'a'
      {"`grave", 0},
      {".notdef", 0},
      {"", 0},
      {"{", 0},
      {"\xC3\x81", 0},
      {"uni0041", 0},          // not in the list
  };
  for (const auto& c : cases) EXPECT_EQ(GlyphNameToUnicode(c.name), c.value) << c.name;
}

TEST(FontConstGlyphList, UnicodeToWinAnsiAndGlyphName) {
  struct WinCase {
    uint16_t value;
    uint8_t code;
  } win[] = {{0x20AC, 128}, {0x002D, 45}, {0xFB01, 0}, {0x4E00, 0}, {0x0020, 32},
             {0x2212, 0} /* the Latin "minus" row holds U+002D */, {0x00E9, 0xE9}, {0x0000, 0},
             {0x0131, 0} /* dotlessi: not in WinAnsiEncoding */};
  for (const auto& c : win) EXPECT_EQ(UnicodeToWinAnsi(c.value), c.code) << std::hex << c.value;

  struct NameCase {
    uint16_t value;
    const char* name;
  } names[] = {{0x0041, "A"}, {0x002D, "hyphen"}, {0x0020, "space"}, {0x00B5, "mu"},
               {0x03B1, "alpha"} /* from the Symbol set */, {0x2206, "Delta"},
               {0xF8E5, "radicalex"}, {0x4E00, "keep"}, {0x0000, "keep"}};
  for (const auto& c : names) {
    std::string name = "keep";
    UnicodeToGlyphName(c.value, name);
    EXPECT_EQ(name, c.name) << std::hex << c.value;
  }
}

TEST(FontConstGlyphList, NamesToCodesAndUnicode) {
  TGlyphNames names;
  const char* given[] = {"A", "CID:65", "CID:8364", "fi", "Euro", "", "CID:x", "CID:",
                         "CID:70000", "CID:-1", "minus", "hyphen", "CID:45"};
  const char expected[] = {'A', 'A', '\x80', 0, '\x80', 0, 0, 0, 0, 0, 0, '-', '-'};
  for (size_t i = 0; i < std::size(given); ++i) names[i] = given[i];
  TGlyphNames codes = Filled("junk");
  GlyphNamesToCodes(names, codes);
  for (size_t i = 0; i < std::size(given); ++i)
    EXPECT_EQ(codes[i], std::string(1, expected[i])) << given[i];
  EXPECT_EQ(codes[255], std::string(1, '\0'));

  TGlyphChars chars;
  GlyphNamesToUnicode(names, chars);
  EXPECT_EQ(chars[0], u"A");
  EXPECT_EQ(chars[4], u"\u20AC");
  EXPECT_EQ(chars[10], u"\u2212");
  EXPECT_EQ(chars[1], std::u16string(1, u'\0'));  // "CID:65" is no glyph list name
  EXPECT_EQ(chars[5], std::u16string(1, u'\0'));
}

TEST(FontConstGlyphList, NamesToText) {
  const struct {
    const char* name;
    std::u16string text;
  } cases[] = {
      {"A", u"A"}, {"bullet", u"\u2022"}, {"lessequal", u"\u2264"}, {"endash", u"\u2013"},
      // Ligatures read as their letters.
      {"ff", u"ff"}, {"fi", u"fi"}, {"fl", u"fl"}, {"ffi", u"ffi"}, {"ffl", u"ffl"}, {"uniFB01", u"fi"},
      // "uni" names in groups of four digits, "u" names of four to six digits.
      {"uni2022", u"\u2022"}, {"uni00660069", u"fi"}, {"uni00e9", u"\u00E9"}, {"u2022", u"\u2022"},
      {"u1D400", u"\U0001D400"}, {"uniD835", u""}, {"u110000", u""}, {"uni202", u""}, {"uni20221", u""},
      {"uniXYZW", u""}, {"u12", u""}, {"uni0000", u""},
      // Components joined by "_", a suffix after "." dropped.
      {"f_f_i", u"ffi"}, {"T_h", u"Th"}, {"a.sc", u"a"}, {"f_i.alt", u"fi"}, {"uni0041.sups", u"A"},
      {"one.oldstyle", u"1"}, {"a_", u""}, {"_", u""}, {"a_unknownname", u""},
      // Nothing for unknown names, empty names and keys that are no glyph names.
      {".notdef", u""}, {"", u""}, {"summationdisplay", u""}, {"CID:65", u""}, {"GID:12", u""}, {"U+0041", u""}};
  for (const auto& c : cases) EXPECT_EQ(GlyphNameToText(c.name), c.text) << c.name;
  TGlyphNames names;
  names[12] = "fi";
  names[15] = "bullet";
  TGlyphChars chars;
  GlyphNamesToText(names, chars);
  EXPECT_EQ(chars[12], u"fi");
  EXPECT_EQ(chars[15], u"\u2022");
  EXPECT_EQ(chars[0], std::u16string(1, u'\0'));
}

TEST(FontConstDifferences, AppliesNumbersAndNames) {
  TPDFStructure pool;
  auto apply = [&](std::string_view Text) {
    TGlyphNames names = Filled(".notdef");
    const auto* array = PDFCast<TPDFArray>(pool.ParseObject(Text));
    EXPECT_NE(array, nullptr) << Text;
    ApplyDifferences(names, array);
    return names;
  };

  TGlyphNames names = apply("[ 32 /a /b 65 /X ]");
  EXPECT_EQ(names[32], "a");
  EXPECT_EQ(names[33], "b");
  EXPECT_EQ(names[34], ".notdef");
  EXPECT_EQ(names[65], "X");

  // Numbers are rounded to the nearest integer, halves to even; other items are skipped without
  // advancing the code.
  names = apply("[ 65.6 /r 69.5 (text) 7 0 R [/in] /s 70.5 /t ]");
  EXPECT_EQ(names[66], "r");
  EXPECT_EQ(names[70], "t");  // 69.5 -> 70 first, then 70.5 -> 70 overwrites
  EXPECT_EQ(names[65], ".notdef");
  EXPECT_EQ(names[71], ".notdef");

  // Codes outside 0..255 write nothing, and names keep counting from there.
  names = apply("[ /zero 254 /x /y /z -2 /m2 /m1 /n0 99999999999 /big 1e300 /huge ]");
  EXPECT_EQ(names[254], "x");
  EXPECT_EQ(names[255], "y");
  EXPECT_EQ(names[0], "n0");  // "zero" went to code 0 first, then -2, -1, 0
  int changed = 0;
  for (const auto& n : names) changed += n != ".notdef";
  EXPECT_EQ(changed, 3);

  // Numbers that are no finite value.
  names = Filled(".notdef");
  TPDFArray* odd = pool.NewArrayOf({pool.NewNumeric(std::numeric_limits<double>::quiet_NaN()),
                                    pool.NewName("nan"),
                                    pool.NewNumeric(-std::numeric_limits<double>::infinity()),
                                    pool.NewName("inf"), pool.NewNumeric(3), pool.NewName("three")});
  ApplyDifferences(names, odd);
  changed = 0;
  for (const auto& n : names) changed += n != ".notdef";
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(names[3], "three");

  names = Filled("keep");
  ApplyDifferences(names, nullptr);
  EXPECT_EQ(names[0], "keep");
}

TEST(FontConstWidths, Base14WidthsByName) {
  TGlyphNames names = Filled("");
  names[0] = "W";
  names[1] = "a";
  names[2] = "Euro";
  names[3] = "alpha";  // outside the Latin set
  names[4] = "minus";
  struct Case {
    int font;
    double w, a, euro, alpha, minus;
  } cases[] = {
      {1, 600, 600, 600, 750, 600},  {5, 944, 556, 556, 750, 584},  {8, 944, 556, 556, 750, 584},
      {9, 944, 444, 500, 750, 564},  {10, 1000, 500, 500, 750, 570}, {11, 833, 500, 500, 750, 675},
      {12, 889, 500, 500, 750, 606}, {13, 750, 750, 750, 631, 549},
  };
  for (const auto& c : cases) {
    TGlyphWidths widths;
    widths.fill(-1);
    GetBase14Widths(c.font, names, widths);
    EXPECT_EQ(widths[0], c.w) << c.font;
    EXPECT_EQ(widths[1], c.a) << c.font;
    EXPECT_EQ(widths[2], c.euro) << c.font;
    EXPECT_EQ(widths[3], c.alpha) << c.font;
    EXPECT_EQ(widths[4], c.minus) << c.font;
    EXPECT_EQ(widths[255], 750) << c.font;  // the empty name
  }
  for (int font : {0, 14, 15, -1}) {
    TGlyphWidths widths;
    widths.fill(-1);
    GetBase14Widths(font, names, widths);
    for (double w : widths) EXPECT_EQ(w, -1) << font;
  }
}

TEST(FontConstWidths, StandardGlyphIndex) {
  struct Case {
    const char* name;
    int32_t index;
  } cases[] = {{"A", 1}, {"AE", 2}, {"zero", 229}, {"a", 63}, {"Alpha", 0}, {"", 0},
               {"zero ", 0}, {"ZERO", 0}, {"Euro", 19}, {"minus", 0}};
  for (const auto& c : cases) {
    const int32_t got = StandardGlyphIndex(c.name);
    if (std::string_view(c.name) == "minus") {
      ASSERT_GT(got, 0);  // a Latin name; its row is wherever byte order puts it
      EXPECT_EQ(LatinGlyphNames[got - 1], "minus");
    } else {
      EXPECT_EQ(got, c.index) << c.name;
    }
  }
}

TEST(FontConstFamilies, InstalledFamiliesPerCharset) {
  ORV_REQUIRE_TOOL("fc-list");
  // Oracle: the families fontconfig reports (first name of each font).
  auto listed = [](const std::vector<std::string>& argv) {
    std::set<std::string> families;
    auto r = orvtest::RunTool(argv);
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      std::string first = line.substr(0, line.find(','));
      if (!first.empty()) families.insert(first);
    }
    return families;
  };
  const std::set<std::string> all = listed({"fc-list", ":", "family"});
  const std::set<std::string> japanese = listed({"fc-list", ":lang=ja", "family"});

  const TOrvelPDFStringList& every = GetFontFamilies(1);
  const TOrvelPDFStringList& ja = GetFontFamilies(128);
  EXPECT_EQ(&GetFontFamilies(1), &every);  // cached
  EXPECT_TRUE(every.GetSorted());
  for (int i = 1; i < every.GetCount(); ++i)
    EXPECT_LT(CompareTextNoCase(every.Get(i - 1), every.Get(i)), 0) << every.Get(i);
  // Names that fit an 8-bit face name (plain ASCII, at most 31 bytes) are all listed.
  for (const auto& family : all) {
    const bool plain = std::all_of(family.begin(), family.end(),
                                   [](char c) { return c >= 0x20 && c <= 0x7E; });
    if (plain && family.size() < 32) {
      EXPECT_GE(every.IndexOf(family), 0) << family;
    }
  }
  EXPECT_EQ(ja.GetCount() > 0, !japanese.empty());
  for (int i = 0; i < ja.GetCount(); ++i) EXPECT_GE(every.IndexOf(ja.Get(i)), 0) << ja.Get(i);
  if (japanese.count("IPAGothic")) {
    EXPECT_GE(ja.IndexOf("ipagothic"), 0);  // case-insensitive list
  }
  if (all.count("DejaVu Sans") && !japanese.count("DejaVu Sans")) {
    EXPECT_LT(ja.IndexOf("DejaVu Sans"), 0);
  }

  EXPECT_EQ(GetFontFamilies(77).GetCount(), 0);  // no such character set
  // Finalization drops the cached lists; the next call lists the families again.
  const int jaCount = ja.GetCount();
  FinalizeFontConst();
  EXPECT_EQ(GetFontFamilies(128).GetCount(), jaCount);
}
