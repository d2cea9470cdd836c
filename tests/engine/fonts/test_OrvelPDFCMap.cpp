/*
 * Tests the reading of CMap programs into a map from codes to CIDs and Unicode text, the packed
 * binary form and the predefined maps loaded by resource number, and the splitting and decoding of
 * Type 0 strings through named CMaps. A map holds sections grouped by code length and value width,
 * and lookups search them in the order they were added, so the first mapping of a code wins.
 * Parsed poppler-data files are compared code by code with the packed resources, and huge ranges
 * must be held in bounded CPU time instead of being listed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/fonts/ORVBuffer.h"
#include "engine/fonts/OrvelPDFCMap.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace {

// Copies the text into a fresh cursor and runs a new parser, so each call yields an independent
// map.
std::unique_ptr<TOrvelPDFCMap> ParseText(const std::string& Text) {
  TORVBuffer cursor;
  cursor.LoadFromString(std::string(Text));
  return TOrvelPDFCMapParser().Parse(cursor);
}

// A program with the usual frame around the given sections.
std::unique_ptr<TOrvelPDFCMap> ParseSections(const std::string& Sections) {
  // Wraps the sections in the begincmap/endcmap frame, because the parser reads nothing outside
  // it.
  return ParseText("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n" + Sections +
                   "\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
}

struct TUnicodeExpect {
  int32_t CodeLength;
  uint32_t Code;
  std::u16string Text;  // empty: the code is not held
};

struct TUnicodeCase {
  const char* Name;
  std::string Sections;
  std::vector<TUnicodeExpect> Expect;
};

// Checks that LookupUnicode gives the expected text and that HasCode agrees with it, so an empty
// Text asserts that the code is absent.
void CheckUnicode(const TUnicodeCase& c) {
  SCOPED_TRACE(c.Name);
  const auto map = ParseSections(c.Sections);
  for (const TUnicodeExpect& e : c.Expect) {
    SCOPED_TRACE(::testing::Message() << "code length " << e.CodeLength << ", code 0x" << std::hex << e.Code);
    EXPECT_EQ(map->LookupUnicode(e.CodeLength, e.Code), e.Text);
    EXPECT_EQ(map->HasCode(e.CodeLength, e.Code), !e.Text.empty());
  }
}

// Builds bytes from literal values, zeros included, for the packed-form loader.
std::string Packed(std::initializer_list<uint8_t> Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// Path of an Adobe-Japan1 CMap file from poppler-data; every test using it skips when the file is
// absent.
std::string PopplerCMap(const char* Name) {
  return std::string("/usr/share/poppler/cMap/Adobe-Japan1/") + Name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The parser

TEST(CMapParser, ToUnicodeSections) {
  // Worked examples. In <FE> <FF> <00FF>, FF would step the destination past FF, so it keeps
  // U+00FF. In <2714> <272D> <D83CDD10>, 0x272D is 25 past 0x2714, so the low surrogate DD10
  // becomes DD29, giving U+1F129. The malformed ranges are rejected for unequal bound widths, a
  // low above the high, a non-hex digit, a negative number and a bad destination. In the overlap
  // case, 0x41 keeps the bfchar 'a', while 0x42 gets '2' from the range.
  const std::vector<TUnicodeCase> cases = {
      {"bfchar reads only as many pairs as its count",
       "2 beginbfchar\n<0041> <0061>\n<0042> <0062>\n<0043> <0063>\nendbfchar",
       {{2, 0x41, u"a"}, {2, 0x42, u"b"}, {2, 0x43, u""}, {1, 0x41, u""}}},
      {"bfrange steps the last byte and stops at FF",
       "2 beginbfrange\n<20> <22> <0041>\n<FE> <FF> <00FF>\nendbfrange",
       {{1, 0x20, u"A"}, {1, 0x21, u"B"}, {1, 0x22, u"C"}, {1, 0x23, u""}, {1, 0xFE, u"\u00FF"},
        {1, 0xFF, u"\u00FF"}, {2, 0x20, u""}}},
      {"bfrange array form, then the next entry",
       "2 beginbfrange\n<20> <21> [<0041> <0042>]\n<30> <31> <0061>\nendbfrange",
       {{1, 0x20, u"A"}, {1, 0x21, u"B"}, {1, 0x30, u"a"}, {1, 0x31, u"b"}}},
      {"a short array ends at its bracket",
       "2 beginbfrange\n<20> <23> [<0041> <0042>]\n<30> <30> <0043>\nendbfrange",
       {{1, 0x20, u"A"}, {1, 0x21, u"B"}, {1, 0x22, u""}, {1, 0x30, u"C"}}},
      {"a count that is not a number opens the section with no entries",
       "x beginbfchar\n<41> <0061>\nendbfchar\n1 beginbfchar\n<42> <0062>\nendbfchar",
       {{1, 0x41, u""}, {1, 0x42, u"b"}}},
      {"the end keyword closes a section whose count is too large",
       "3 beginbfchar\n<41> <0061>\n<42>\nendbfchar\n1 beginbfchar\n<43> <0063>\nendbfchar",
       {{1, 0x41, u"a"}, {1, 0x42, u""}, {1, 0x43, u"c"}}},
      {"surrogate pairs, single and as a range",
       "1 beginbfchar\n<0001> <D83DDE00>\nendbfchar\n"
       "1 beginbfrange\n<2714> <272D> <D83CDD10>\nendbfrange",
       {{2, 0x0001, u"\U0001F600"}, {2, 0x2714, u"\U0001F110"}, {2, 0x272D, u"\U0001F129"},
        {2, 0x272E, u""}}},
      {"ligature destinations and an odd last digit",
       "2 beginbfchar\n<01> <00660069>\n<02> <00410>\nendbfchar",
       {{1, 0x01, u"fi"}, {1, 0x02, u"A"}}},
      {"the mapping added first wins where entries overlap",
       "1 beginbfchar\n<41> <0061>\nendbfchar\n1 beginbfrange\n<40> <42> <0030>\nendbfrange",
       {{1, 0x40, u"0"}, {1, 0x41, u"a"}, {1, 0x42, u"2"}}},
      {"a one-byte value is one character, a decimal value counts as one",
       "2 beginbfchar\n<41> <C4>\n<42> 66\nendbfchar",
       {{1, 0x41, u"\u00C4"}, {1, 0x42, u"B"}}},
      {"malformed entries are skipped, the rest read",
       "6 beginbfrange\n<20> <2122> <0041>\n<22> <21> <0041>\n<2G> <2G> <0041>\n"
       "<23> <23> -5\n<24> <24> <00ZZ>\n<25> <25> <0045>\nendbfrange",
       {{1, 0x20, u""}, {1, 0x21, u""}, {1, 0x22, u""}, {1, 0x23, u""}, {1, 0x24, u""},
        {1, 0x25, u"E"}}},
      {"hex strings without whitespace between them, comments",
       "%comment 1 beginbfchar\n2 beginbfchar <41><0061>\n<42><0062> endbfchar",
       {{1, 0x41, u"a"}, {1, 0x42, u"b"}}},
  };
  // Each case parses its own map, so no case sees another's entries.
  for (const auto& c : cases) CheckUnicode(c);
}

TEST(CMapParser, WhatLiesOutsideTheCMapIsIgnored) {
  // Before begincmap and after endcmap nothing is read.
  auto map = ParseText("1 beginbfchar <41> <0061> endbfchar begincmap 1 beginbfchar <42> <0062> endbfchar "
                       "endcmap 1 beginbfchar <43> <0063> endbfchar\n");
  EXPECT_FALSE(map->HasCode(1, 0x41));
  EXPECT_EQ(map->LookupUnicode(1, 0x42), u"b");
  EXPECT_FALSE(map->HasCode(1, 0x43));
  // A token or comment that runs to the end of the data is not delivered; what came before stays.
  for (const char* tail : {"<43> <0063", "<43> 99", "% no line end"}) {
    map = ParseText(std::string("begincmap 2 beginbfchar <42> <0062> ") + tail);
    EXPECT_EQ(map->LookupUnicode(1, 0x42), u"b") << tail;
    EXPECT_FALSE(map->HasCode(1, 0x43)) << tail;
  }
  // Empty input still gives a map, one with no sections.
  EXPECT_TRUE(ParseText("")->GetSections().empty());
}

TEST(CMapParser, CIDSectionsAndCodespaceRanges) {
  // Codespace ranges take their byte count from the hex width of their bounds: <8140> is two bytes
  // and <A0> is one.
  const auto map = ParseSections(
      "3 begincodespacerange\n<00> <80>\n<8140> <9FFC>\n<A0> <DF>\nendcodespacerange\n"
      "1 begincidchar\n<8140> 633\nendcidchar\n"
      "3 begincidrange\n<20> <7d> 231\n<8940> <897e> 1219\n<A0> <A0> 70000\nendcidrange\n"
      "1 begincidrange\n<B0> <B1> [ 1 2 ]\n<C0> <C0> 5\nendcidrange\n");
  const auto& ranges = map->GetCodespaceRanges();
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[1].Low, 0x8140u);
  EXPECT_EQ(ranges[1].High, 0x9FFCu);
  EXPECT_EQ(ranges[1].ByteCount, 2);
  EXPECT_EQ(ranges[2].ByteCount, 1);

  // Worked numbers: 0x44 is 36 past 0x20, so 231+36=267; 0x894F is 15 past 0x8940, so
  // 1219+15=1234; 0x897E gives 1219+62=1281. Length 1 misses the two-byte code 0x8140, while
  // length 0 finds it.
  struct {
    int32_t CodeLength;
    uint32_t Code;
    uint16_t CID;
  } const expect[] = {
      {2, 0x8140, 633}, {0, 0x8140, 633}, {1, 0x8140, 0},
      // CIDs go on past 255 and across 256 boundaries.
      {1, 0x20, 231}, {1, 0x44, 267}, {1, 0x7D, 324}, {2, 0x894F, 1234}, {2, 0x897E, 1281},
      // A CID above 65,535 has a four-byte value, which LookupCID does not read.
      {1, 0xA0, 0},
      // The array form of cidrange drops the rest of its section.
      {1, 0xB0, 0}, {1, 0xC0, 0},
  };
  for (const auto& e : expect)
    EXPECT_EQ(map->LookupCID(e.CodeLength, e.Code), e.CID) << std::hex << e.Code;
  // The code is held even though LookupCID gives 0; its four-byte value reads as two UTF-16 units.
  EXPECT_TRUE(map->HasCode(1, 0xA0));
  EXPECT_EQ(map->LookupUnicode(1, 0xA0), std::u16string(u"\u0001\u1170"));  // 70000 = 0x00011170
}

TEST(CMapParser, HugeRangesAreNotExpanded) {
  const double start = orvtest::ThreadCpuSeconds();  // the work done, whatever else runs
  const auto map = ParseSections(
      "2 beginbfrange\n<00000000> <77359400> <0041>\n<00000000> <FFFFFFFF> [<0061> <0062>]\nendbfrange\n"
      "1 begincidrange\n<80000000> <FFFFFFFF> 4294967290\nendcidrange\n");
  // The first range covers 0..0x77359400. Its destination 0041 steps its last byte until FF, so
  // code 0xBE (0x41+0xBE=0xFF) and every later code in the range give U+00FF.
  EXPECT_EQ(map->LookupUnicode(4, 0), u"A");
  EXPECT_EQ(map->LookupUnicode(4, 0xBE), u"\u00FF");
  EXPECT_EQ(map->LookupUnicode(4, 0x77359400), u"\u00FF");  // the 2,000,000,001st code
  // Past the first range the array entries (added later) apply; the array held two destinations.
  EXPECT_EQ(map->LookupUnicode(4, 0x77359401), u"");
  // The CID range stops at the largest four-byte value.
  EXPECT_EQ(map->LookupUnicode(4, 0x80000005), std::u16string(u"\uFFFF\uFFFF"));
  EXPECT_EQ(map->LookupUnicode(4, 0x80000004), std::u16string(u"\uFFFF\uFFFE"));
  EXPECT_EQ(map->LookupUnicode(4, 0xFFFFFFFF), std::u16string(u"\uFFFF\uFFFF"));
  // The sum is 0x77359401 codes from the first bfrange plus 0x80000000 from the cidrange.
  uint64_t codes = 0;
  for (const auto& s : map->GetSections()) codes += s->GetCodeCount();
  EXPECT_EQ(codes, 0x77359401ull + 0x80000000ull);
  // The limit is on the thread's CPU time, so work done by other threads does not count.
  EXPECT_LT(orvtest::ThreadCpuSeconds() - start, 5.0);
}

// Adobe's own CMap files read by the parser give what the generator packed from them.
TEST(CMapParser, AdobeFilesAgreeWithThePackedMaps) {
  // Each Shift-JIS file is parsed and compared with the packed resource of the same name over all
  // one- and two-byte codes.
  for (auto [file, resource] : {std::pair{"90ms-RKSJ-H", CMAP_RESOURCE_90MS_RKSJ_H},
                                std::pair{"90msp-RKSJ-H", CMAP_RESOURCE_90MSP_RKSJ_H}}) {
    if (!std::filesystem::exists(PopplerCMap(file))) GTEST_SKIP() << "poppler-data is not installed";
    SCOPED_TRACE(file);
    const auto parsed = ParseText(orvtest::ReadFileBytes(PopplerCMap(file)));
    const auto packed = LoadPredefinedCMap(resource);
    int compared = 0;
    for (uint32_t code = 0; code < 0x10000; ++code) {
      // Codes below 0x100 are looked up as one-byte codes, the rest as two-byte codes.
      const int32_t length = code < 0x100 ? 1 : 2;
      ASSERT_EQ(parsed->HasCode(length, code), packed->HasCode(length, code)) << std::hex << code;
      ASSERT_EQ(parsed->LookupCID(length, code), packed->LookupCID(length, code)) << std::hex << code;
      compared += packed->HasCode(length, code);
    }
    // 159 one-byte codes plus 7724 two-byte codes, the section sizes that
    // PredefinedMapsHaveTheirShape expects.
    EXPECT_EQ(compared, 159 + 7724);
  }
  // Skips alone when the UCS2 file is missing, after the Shift-JIS files have been compared.
  if (!std::filesystem::exists(PopplerCMap("Adobe-Japan1-UCS2"))) GTEST_SKIP();
  const auto parsed = ParseText(orvtest::ReadFileBytes(PopplerCMap("Adobe-Japan1-UCS2")));
  const auto packed = LoadPredefinedCMap(CMAP_RESOURCE_ADOBE_JAPAN1_UCS2);
  int compared = 0;
  for (uint32_t cid = 0; cid <= 15443; ++cid) {
    std::u16string text = parsed->LookupUnicode(2, cid);
    // The packed table leaves out variation selectors (U+FE00..FE0F, U+E0100..E01EF).
    std::u16string stripped;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] >= 0xFE00 && text[i] <= 0xFE0F) continue;
      // 0xDB40 followed by DD00..DDEF is the surrogate-pair form of U+E0100..E01EF.
      if (text[i] == 0xDB40 && i + 1 < text.size() && text[i + 1] >= 0xDD00 && text[i + 1] <= 0xDDEF) {
        ++i;
        continue;
      }
      stripped.push_back(text[i]);
    }
    ASSERT_EQ(packed->LookupUnicode(2, cid), stripped) << cid;
    compared += !stripped.empty();
  }
  // Requiring text for more than 14,000 CIDs keeps an almost empty parse from passing.
  EXPECT_GT(compared, 14000);
}

// ---------------------------------------------------------------------------------------------
// The packed form and the predefined maps

// The committed blobs are what the generator makes from the installed poppler-data files.
TEST(CMapPacked, CommittedDataMatchesTheGenerator) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is absent";
  if (!std::filesystem::exists(PopplerCMap("Adobe-Japan1-UCS2"))) GTEST_SKIP() << "poppler-data is not installed";
  // Runs the generator in --check mode; a nonzero exit fails, and its output is shown.
  const auto result =
      orvtest::RunTool({"/usr/bin/python3", std::string(ORV_SOURCE_DIR) + "/tools/gen_cmaps.py", "--check"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

TEST(CMapPacked, PredefinedMapsHaveTheirShape) {
  const auto japan1 = LoadPredefinedCMap(CMAP_RESOURCE_ADOBE_JAPAN1_UCS2);
  // Japan1 UCS2 has eight sections of two-byte codes, the i-th with values 2*(i+1) bytes wide,
  // from 2 up to 16.
  ASSERT_EQ(japan1->GetSections().size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const auto& s = *japan1->GetSections()[i];
    EXPECT_EQ(s.GetCodeLength(), 2);
    EXPECT_EQ(s.GetValueWidth(), static_cast<int32_t>(2 * (i + 1)));
    EXPECT_GT(s.GetCodeCount(), 0u);
  }
  // CID 15443 is the last one held.
  EXPECT_TRUE(japan1->HasCode(2, 15443));
  EXPECT_FALSE(japan1->HasCode(2, 15444));
  EXPECT_EQ(japan1->LookupUnicode(2, 0), u"\uFFFD");
  EXPECT_EQ(japan1->LookupUnicode(2, 34), u"A");
  EXPECT_EQ(japan1->LookupUnicode(2, 843), u"\u3042");
  EXPECT_EQ(japan1->LookupUnicode(2, 0xE6), u"0");  // variation selector stripped from 0030 FE00

  struct {
    int32_t Resource;
    uint16_t CIDOf41;
  } const rksj[] = {{CMAP_RESOURCE_90MSP_RKSJ_H, 34}, {CMAP_RESOURCE_90MS_RKSJ_H, 264}};
  // The two Shift-JIS maps agree except for single-byte codes such as 0x41: CID 264 in 90ms and
  // CID 34 in 90msp.
  for (const auto& r : rksj) {
    SCOPED_TRACE(r.Resource);
    const auto map = LoadPredefinedCMap(r.Resource);
    ASSERT_EQ(map->GetSections().size(), 2u);
    const auto& one = *map->GetSections()[0];
    const auto& two = *map->GetSections()[1];
    EXPECT_EQ(one.GetCodeLength(), 1);
    EXPECT_EQ(one.GetCodeCount(), 159u);
    EXPECT_EQ(two.GetCodeLength(), 2);
    EXPECT_EQ(two.GetCodeCount(), 7724u);
    EXPECT_EQ(one.GetValueWidth(), 2);
    EXPECT_EQ(two.GetValueWidth(), 2);
    EXPECT_TRUE(map->HasCode(1, 0x20));
    EXPECT_TRUE(map->HasCode(1, 0xDF));
    EXPECT_FALSE(map->HasCode(1, 0x80));
    EXPECT_TRUE(map->HasCode(2, 0xFC4B));
    EXPECT_FALSE(map->HasCode(2, 0xFC4C));
    EXPECT_EQ(map->LookupCID(2, 0x8140), 633);
    EXPECT_EQ(map->LookupCID(2, 0x82A0), 843);
    EXPECT_EQ(map->LookupCID(0, 0x41), r.CIDOf41);
  }
  // An unknown resource number gives an empty map.
  EXPECT_TRUE(LoadPredefinedCMap(12345)->GetSections().empty());
}

TEST(CMapPacked, LoaderLimitsAndOrder) {
  // A section over a limit stays empty and its data is read as the next header.
  auto map = std::make_unique<TOrvelPDFCMap>();
  // The blob is a section count, then for each section its code length, value width and code count
  // as four-byte little-endian words, followed by its code deltas and then its values. Here the
  // count is 2. The first section claims a code length of 5 and reads no data, so 1, 2, 2 becomes
  // the second section: one-byte codes, two-byte big-endian values, two codes.
  map->LoadFromString(Packed({2, 0, 0, 0, /*over*/ 5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                              /*next*/ 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                              0x41, 0x00, 0x00, 0x22, 0x00, 0x23}));
  ASSERT_EQ(map->GetSections().size(), 2u);
  EXPECT_EQ(map->GetSections()[0]->GetCodeCount(), 0u);
  // Two equal codes (delta 0): the first one's value is the one found.
  EXPECT_EQ(map->LookupCID(1, 0x41), 0x22);

  // Two-byte deltas add up; the stream form reads from the stream's position.
  plat::TMemoryStream stream(Packed({0xEE, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0,
                                     0x40, 0x81, 0x01, 0x00, 0x3F, 0x01, 0x07, 0x08, 0x09}));
  // Past the skipped 0xEE there is one section of two-byte codes with one-byte values and three
  // codes. The little-endian deltas 0x8140, +1 and +0x13F give 0x8140, 0x8141 and 0x8280, followed
  // by the values 7, 8 and 9.
  stream.SetPosition(1);
  map->LoadFromStream(stream);
  EXPECT_EQ(map->LookupUnicode(2, 0x8140), u"\u0007");
  EXPECT_EQ(map->LookupUnicode(2, 0x8141), u"\u0008");
  EXPECT_EQ(map->LookupUnicode(2, 0x8280), u"\u0009");

  // Truncated data ends reading; what came before is kept; an empty blob is an empty map.
  map->LoadFromString(Packed({2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x41, 0x61,
                              1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1, 2}));
  // The second section asks for five codes, but only two bytes follow, so it is kept with no codes
  // while the first keeps 0x41 to 'a'.
  EXPECT_EQ(map->LookupUnicode(1, 0x41), u"a");
  EXPECT_EQ(map->GetSections().back()->GetCodeCount(), 0u);
  map->LoadFromString("");
  EXPECT_TRUE(map->GetSections().empty());
}

TEST(CMap, AddMappingGroupsSectionsByLengthAndWidth) {
  TOrvelPDFCMap map;
  // Sections are keyed by code length and value width. 0x20AC and 0x41 share one section of
  // two-byte codes with one-byte values, 0x42 with its two-byte value opens a second, and the
  // one-byte code opens a third.
  map.AddMapping(2, 0x20AC, "\x80");
  map.AddMapping(2, 0x0041, "\x41");
  map.AddMapping(2, 0x0042, std::string("\x00\x42", 2));
  map.AddMapping(1, 0x41, "\x01");
  map.AddMapping(2, 0x0041, "\x02");  // later duplicate: the first stays
  ASSERT_EQ(map.GetSections().size(), 3u);
  EXPECT_EQ(map.LookupCID(2, 0x20AC), 0x80);
  EXPECT_EQ(map.LookupCID(2, 0x41), 0x41);
  EXPECT_EQ(map.LookupCID(0, 0x41), 0x41);  // any length: the first section holding it
  EXPECT_EQ(map.LookupCID(1, 0x41), 0x01);
  // The value bytes 00 42 read as UTF-16 give 'B'.
  EXPECT_EQ(map.LookupUnicode(2, 0x42), u"B");
  // HasCode does not take 0 as any length, unlike LookupCID.
  EXPECT_FALSE(map.HasCode(0, 0x41));
  map.Clear();
  EXPECT_FALSE(map.HasCode(2, 0x41));
}

// ---------------------------------------------------------------------------------------------
// Type 0 strings through the predefined maps

TEST(CMapPredefined, SplitCodes) {
  struct {
    const char* Name;
    std::string Bytes;
    bool Result;
    std::vector<uint16_t> Codes;
  } const cases[] = {
      {"90ms-RKSJ-H", "\x41\x82\xA0", true, {0x41, 0x82A0}},
      {"90msp-RKSJ-H", "\xB1\x88\x9F\x20", true, {0xB1, 0x889F, 0x20}},
      // 0x80 is no one-byte code and 0x8041 no two-byte code: both bytes are skipped.
      {"90ms-RKSJ-H", "\x80\x41\x42", true, {0x42}},
      // A last lead byte alone is no code.
      {"90ms-RKSJ-H", "\x41\x82", true, {0x41}},
      {"Identity-H", std::string("\x00\x41\x30\x42\x07", 5), true, {0x0041, 0x3042}},
      {"Identity-V", "\xFF\xFE", true, {0xFFFE}},
      {"UniJIS-UCS2-H", std::string("\x30\x42", 2), true, {0x3042}},
      {"90ms-RKSJ-V", "\x41", false, {}},
      {"", "\x41", false, {}},
  };
  // The stale 0xDEAD must be gone from every result, so the list is replaced, not appended to.
  // Identity-H reads two bytes per code and drops the odd last byte 0x07. 90ms-RKSJ-V and the
  // empty name give false and an empty list.
  for (const auto& c : cases) {
    std::vector<uint16_t> codes = {0xDEAD};
    EXPECT_EQ(SplitCodesByCMap(c.Name, c.Bytes, codes), c.Result) << c.Name;
    EXPECT_EQ(codes, c.Codes) << c.Name;
  }
}

TEST(CMapPredefined, CIDToUnicodeJapan) {
  struct {
    const char* Name;
    const char* Ordering;
    uint16_t Code;
    std::u16string Text;
  } const cases[] = {
      {"Identity-H", "Adobe-Japan1-6", 34, u"A"},
      {"Identity-V", "Adobe-Japan1-2", 843, u"\u3042"},
      {"Identity-H", "Adobe-Identity-0", 34, u"\""},
      {"90ms-RKSJ-H", "Adobe-Japan1-2", 0x82A0, u"\u3042"},
      {"90ms-RKSJ-H", "Adobe-Japan1-2", 0x41, u"A"},   // CID 264, half-width A
      {"90msp-RKSJ-H", "Adobe-Japan1-2", 0x41, u"A"},  // CID 34
      {"90ms-RKSJ-H", "Adobe-Japan1-2", 0x8000, u"\uFFFD"},  // unmapped: CID 0
      {"90ms-RKSJ-H", "Adobe-Identity-0", 0x82A0, u"\u82A0"},  // the code, not the CID
      // UniJIS-UCS2-H codes are UCS-2 values, not CIDs (CID 12354 would be U+308D).
      {"UniJIS-UCS2-H", "Adobe-Japan1-6", 0x3042, u"\u3042"},
      {"Identity-H", "Adobe-GB1-5", 34, u""},
      {"Identity-H", "Adobe-Japan1", 34, u""},
      {"UniGB-UCS2-H", "Adobe-Japan1-6", 34, u""},
  };
  // With an Adobe-Japan1-n ordering, the code goes through the named CMap to a CID and then to
  // text: 0x82A0 gives CID 843, then U+3042. With Adobe-Identity-0 the code is the text, so 34
  // gives U+0022. A Japan1 ordering without a supplement number, another ordering or a
  // non-Japanese CMap gives empty text.
  for (const auto& c : cases)
    EXPECT_EQ(CIDToUnicodeJapan(c.Name, c.Ordering, c.Code), c.Text) << c.Name << " " << c.Ordering << " " << c.Code;
}
