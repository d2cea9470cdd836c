// Page ranges, inserting into a memory stream, and the byte and UTF-16 string helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "engine/core/OrvelPDFUtils.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace {

using Pages = TORVIntegerArray;

// The fields follow ParsePageRange's arguments in order, followed by the expected result and
// pages.
struct RangeCase {
  const char* text;
  int32_t low, high;
  bool sort, allowDup, failDup, failInvalid, failRange;
  bool ok;
  Pages pages;
};

TEST(ParsePageRange, Cases) {
  // Descending ranges are walked downward, duplicates skipped unless allowDup (which overrides
  // failDup), foreign characters dropped unless failInvalid, so "a1" gives 1 and "1 - 3" gives
  // 1..3; text with nothing usable fails, while ",," succeeds empty.
  const RangeCase cases[] = {
      {"1,3-5,9-7", 1, 10, false, false, false, false, false, true, {1, 3, 4, 5, 9, 8, 7}},
      {"1,3-5,9-7", 1, 10, true, false, false, false, false, true, {1, 3, 4, 5, 7, 8, 9}},
      {"1,1,2", 1, 10, false, false, false, false, false, true, {1, 2}},
      {"1,1,2", 1, 10, false, false, true, false, false, false, {}},
      {"1,1,2", 1, 10, false, true, true, false, false, true, {1, 1, 2}},
      {"3-1,2-4", 1, 10, false, true, false, false, false, true, {3, 2, 1, 2, 3, 4}},
      {"a1", 1, 10, false, false, false, true, false, false, {}},
      {"a1", 1, 10, false, false, false, false, false, true, {1}},
      {"1 - 3", 1, 10, false, false, false, false, false, true, {1, 2, 3}},
      {"", 1, 10, false, false, false, false, false, false, {}},
      {"abc", 1, 10, false, false, false, false, false, false, {}},
      {",,", 1, 10, false, false, false, false, false, true, {}},
      // A piece with a part that is not a number is skipped.
      {"5-,-3,1-2-3,7", 1, 10, false, false, false, false, false, true, {7}},
      {"99999999999,2", 1, 10, false, false, false, false, false, true, {2}},
      // Numbers outside Low..High are skipped, or fail the result.
      {"8-12,0", 1, 10, false, false, false, false, false, true, {8, 9, 10}},
      {"8-12", 1, 10, false, false, false, false, true, false, {}},
      {"12-9", 1, 10, false, false, false, false, false, true, {10, 9}},
      {"0-3", 0, 2, false, false, false, false, false, true, {0, 1, 2}},
      {"1-5", 6, 3, false, false, false, false, false, true, {}},
      // Huge ranges are clamped, not walked.
      {"1-2000000000", 1, 10, false, false, false, false, false, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"2000000000-8", 1, 10, false, false, false, false, false, true, {10, 9, 8}},
      {"2147483647-2147483646", 1, 2147483647, false, false, false, false, false, true, {2147483647, 2147483646}},
      {"1-2000000000,1-2000000000", 1, 3, false, true, false, false, false, true, {1, 2, 3, 1, 2, 3}},
      {"1-2000000000", 1, 10, false, false, false, false, true, false, {}},
  };
  for (const RangeCase& c : cases) {
    // Prefilled with 42 so every case also shows the output is cleared, on success and on failure.
    Pages pages = {42};
    EXPECT_EQ(ParsePageRange(c.text, c.low, c.high, c.sort, c.allowDup, c.failDup, c.failInvalid, c.failRange, pages),
              c.ok)
        << c.text;
    EXPECT_EQ(pages, c.pages) << c.text;
  }
  Pages pages;
  // In the UTF-16 overload é counts as a foreign character, dropped or failing like 'a'.
  EXPECT_TRUE(ParsePageRange(u"1,3-4,\u00E9", 1, 10, false, false, false, false, false, pages));
  EXPECT_EQ(pages, (Pages{1, 3, 4}));
  EXPECT_FALSE(ParsePageRange(u"1,3-4,\u00E9", 1, 10, false, false, false, true, false, pages));
}

TEST(ParsePageRange, HugeRangeReturnsAtOnce) {
  Pages pages;
  // Thread CPU time counts only this thread's work, so a busy machine does not fail the bound.
  const double start = orvtest::ThreadCpuSeconds();  // the work done, whatever else runs
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(ParsePageRange("1-2000000000,2000000000-1", 1, 10, false, true, false, false, false, pages));
  const double elapsed = orvtest::ThreadCpuSeconds() - start;
  EXPECT_EQ(pages.size(), 20u);
  EXPECT_LT(elapsed, 1.0);
}

// The walk as the rule reads: every number from A to B, one at a time.
bool WalkPageRange(const std::string& text, int32_t low, int32_t high, bool sort, bool allowDup, bool failDup,
                   bool failInvalid, bool failRange, Pages& pages) {
  pages.clear();
  std::string kept;
  for (char c : text) {
    // Keeps only digits, commas and dashes, so "1 - 3" becomes "1-3".
    if (std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '-') kept.push_back(c);
    else if (failInvalid) return false;
  }
  if (kept.empty()) return false;
  auto number = [](const std::string& s) -> int64_t {
    // Returns -1 for an empty or non-digit part, such as "2-3" left from "1-2-3", more than 18
    // digits, which keeps stoll in range, or a value above INT32_MAX, such as "99999999999".
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    const int64_t v = std::stoll(s);
    return v > 2147483647 ? -1 : v;
  };
  size_t start = 0;
  // The <= bound visits the piece after the last comma too, even when empty; comma is clamped to
  // the end when no comma remains.
  while (start <= kept.size()) {
    size_t comma = std::min(kept.find(',', start), kept.size());
    std::string piece = kept.substr(start, comma - start);
    start = comma + 1;
    size_t dash = piece.find('-');
    int64_t a = number(piece.substr(0, dash));
    int64_t b = dash == std::string::npos ? a : number(piece.substr(dash + 1));
    if (a < 0 || b < 0) continue;
    // Steps by one toward b and breaks after handling b, so both ends are included: "9-7" visits
    // 9, 8, 7.
    for (int64_t n = a;; n += a <= b ? 1 : -1) {
      bool skip = false;
      if (n < low || n > high) {
        // The comma expression clears the pages, then returns false.
        if (failRange) return pages.clear(), false;
        skip = true;
      } else if (!allowDup && std::find(pages.begin(), pages.end(), n) != pages.end()) {
        if (failDup) return pages.clear(), false;
        skip = true;
      }
      if (!skip) pages.push_back(static_cast<int32_t>(n));
      if (n == b) break;
    }
  }
  if (sort) std::sort(pages.begin(), pages.end());
  return true;
}

TEST(ParsePageRange, AgreesWithTheStepByStepWalk) {
  std::mt19937 rng(99);
  const char alphabet[] = "0123456789,,--x";
  // Five bits of f drive the five flags, so each run tries every combination at random.
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int len = static_cast<int>(rng() % 14);
    int digits = 0;
    for (int k = 0; k < len; ++k) {
      // Numbers of up to three digits keep the step-by-step walk short.
      char c = alphabet[rng() % (sizeof alphabet - 1)];
      digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
      if (digits <= 3) text.push_back(c);
    }
    // Low runs 0..4 and High 0..39, so High below Low occurs and every number is out of range.
    const int32_t low = static_cast<int32_t>(rng() % 5), high = static_cast<int32_t>(rng() % 40);
    const unsigned f = rng();
    Pages mine, walk;
    const bool a = ParsePageRange(text, low, high, f & 1, f & 2, f & 4, f & 8, f & 16, mine);
    const bool b = WalkPageRange(text, low, high, f & 1, f & 2, f & 4, f & 8, f & 16, walk);
    ASSERT_EQ(a, b) << text << " " << low << ".." << high << " flags " << (f & 31);
    ASSERT_EQ(mine, walk) << text << " " << low << ".." << high << " flags " << (f & 31);
  }
}

// The offset is clamped to the data (99 inserts at the end, -5 at the start); a position at or
// past the offset moves by the inserted length, one before it stays.
TEST(InsertIntoStream, MovesTheTailAndThePosition) {
  struct Case {
    int64_t offset, position;
    const char* bytes;
    int64_t newPosition;
  };
  const Case cases[] = {
      {2, 1, "abXYcdef", 1}, {2, 2, "abXYcdef", 4}, {2, 6, "abXYcdef", 8},
      {0, 0, "XYabcdef", 2}, {6, 3, "abcdefXY", 3}, {99, 6, "abcdefXY", 8}, {-5, 6, "XYabcdef", 8},
  };
  for (const Case& c : cases) {
    plat::TMemoryStream s(std::string("abcdef"));
    s.SetPosition(c.position);
    InsertIntoStream(s, "XY", c.offset);
    EXPECT_EQ(s.Bytes(), c.bytes) << c.offset << " " << c.position;
    EXPECT_EQ(s.GetPosition(), c.newPosition) << c.offset << " " << c.position;
  }
  // A tail and an insert larger than one copy block.
  std::mt19937 rng(5);
  // 300000 and 70001 bytes exceed one copy block; the position 200000 lies after offset 12345, so
  // it ends at 270001.
  std::string data(300000, '\0'), bytes(70001, '\0');
  for (char& ch : data) ch = static_cast<char>(rng());
  for (char& ch : bytes) ch = static_cast<char>(rng());
  plat::TMemoryStream s(data);
  s.SetPosition(200000);
  InsertIntoStream(s, bytes, 12345);
  data.insert(12345, bytes);
  EXPECT_TRUE(s.Bytes() == data);
  EXPECT_EQ(s.GetPosition(), 270001);
}

TEST(ByteStrings, SearchTrimCopyCase) {
  // PosStr returns a 1-based index, or 0 when the needle is empty, absent or longer than the text.
  EXPECT_EQ(PosStr("c", "abcabc"), 3);
  EXPECT_EQ(PosStr("", "abc"), 0);
  EXPECT_EQ(PosStr("x", "abc"), 0);
  EXPECT_EQ(PosStr("abcd", "abc"), 0);
  EXPECT_EQ(PosStrW(u"\u00E9t", u"\u00E9t\u00E9"), 1);
  // The explicit length keeps the trailing NUL; TrimStr strips control bytes and spaces but leaves
  // 0xA0, and TrimSpacesW strips only spaces, keeping the tab.
  EXPECT_EQ(TrimStr(std::string(" \t\x01" "a b\r\n\0", 9)), "a b");
  EXPECT_EQ(TrimStr("\xA0x\xA0"), "\xA0x\xA0");
  EXPECT_EQ(TrimSpacesW(u"  a\t "), u"a\t");
  EXPECT_EQ(TrimSpacesW(u"   "), u"");

  struct Copy {
    int64_t start, count;
    const char* out;
  };
  // Start is 1-based; a start below 1 reads from the first character, a count past the end stops
  // there, and a start past the end or a count of 0 or less gives nothing.
  for (const Copy& c : {Copy{2, 3, "ell"}, Copy{0, 2, "he"}, Copy{-9, 2, "he"}, Copy{4, 10, "lo"}, Copy{6, 1, ""},
                        Copy{2, -1, ""}, Copy{1, 0, ""}}) {
    EXPECT_EQ(CopySubText("hello", c.start, c.count), c.out) << c.start << " " << c.count;
    std::u16string w = CopySubText(u"hello", c.start, c.count);
    EXPECT_EQ(std::string(w.begin(), w.end()), c.out);
  }
  // Case changes and comparisons touch only ASCII letters; 0xE9 compares above 'z', and a shorter
  // prefix sorts first.
  EXPECT_EQ(UpperCaseStr("abz-\xE9"), "ABZ-\xE9");
  EXPECT_EQ(CompareTextNoCase("ABC", "abc"), 0);
  EXPECT_LT(CompareTextNoCase("abc", "ABD"), 0);
  EXPECT_LT(CompareTextNoCase("ab", "abc"), 0);
  EXPECT_GT(CompareTextNoCase("b", "A"), 0);
  EXPECT_GT(CompareTextNoCase("\xE9", "z"), 0);
}

TEST(ByteStrings, Replace) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    int flags;
    const char* out;
  };
  // Without rfReplaceAll only the first match changes; matches never overlap ("aaa" gives "ba");
  // an empty pattern changes nothing; inserted text is not searched again ("x" to "xx").
  const Case cases[] = {
      {"aXbxc", "x", "-", 0, "aXb-c"},
      {"axbxc", "x", "-", 0, "a-bxc"},
      {"axbxc", "x", "-", rfReplaceAll, "a-b-c"},
      {"aXbxc", "x", "-", rfIgnoreCase, "a-bxc"},
      {"aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase, "a-b-c"},
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"abc", "", "-", rfReplaceAll, "abc"},
      {"abc", "b", "", rfReplaceAll, "ac"},
      {"x", "x", "xx", rfReplaceAll, "xx"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceStr(c.text, c.from, c.to, c.flags), c.out) << c.text << " " << c.flags;
  // Unlike UpperCaseStr, the wide variant folds É and é together when ignoring case.
  EXPECT_EQ(ReplaceStrW(u"\u00C9t\u00C9 \u00E9t\u00E9", u"\u00E9", u"e", rfReplaceAll | rfIgnoreCase), u"ete ete");
  EXPECT_EQ(ReplaceStrW(u"\u00C9t\u00C9 \u00E9t\u00E9", u"\u00E9", u"e", rfReplaceAll), u"\u00C9t\u00C9 ete");
  EXPECT_EQ(ReplaceStrW(u"ABab", u"b", u"", rfIgnoreCase), u"Aab");
  // The index is 1-based: 1 inserts before the first unit, 3 before 'c', past the end appends, and
  // 0 or less prepends.
  EXPECT_EQ(InsertStrW(u"X", u"abc", 1), u"Xabc");
  EXPECT_EQ(InsertStrW(u"X", u"abc", 3), u"abXc");
  EXPECT_EQ(InsertStrW(u"X", u"abc", 4), u"abcX");
  EXPECT_EQ(InsertStrW(u"X", u"abc", 99), u"abcX");
  EXPECT_EQ(InsertStrW(u"X", u"abc", -3), u"Xabc");
}

}  // namespace
