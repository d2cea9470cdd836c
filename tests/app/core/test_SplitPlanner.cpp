// The plans of the split commands: runs of N pages, sections at outline items, and bookmark titles
// made fit for file names.
#include <gtest/gtest.h>

#include "app/core/SplitPlanner.h"

namespace {

// Expected result for one run of PlanSplitEveryN: the file name and the page list that the run
// copies.
struct TRun {
  std::u16string File;
  std::u16string List;
};

// Runs are cut from page 1 onward, N pages each, and the last run takes what is left: 25 pages
// with N=10 gives 1-10, 11-20 and 21-25.
TEST(SplitPlanner, EveryNPages) {
  struct TCase {
    int32_t Pages, N;
    std::vector<TRun> Want;
  };
  // With N=1 each file name carries one number ("name-7.pdf"), but the page list still spells the
  // run "7-7". A one-page run with a larger N keeps both numbers ("name-1-1.pdf" in the 1-page
  // case).
  std::vector<TRun> ones;
  for (int i = 1; i <= 25; ++i) {
    const std::string n = std::to_string(i);
    // Widening the digits one by one is enough because std::to_string yields only ASCII here.
    const std::u16string u(n.begin(), n.end());
    ones.push_back({u"name-" + u + u".pdf", u + u"-" + u});
  }
  const std::vector<TCase> cases = {
      {25, 10, {{u"name-1-10.pdf", u"1-10"}, {u"name-11-20.pdf", u"11-20"}, {u"name-21-25.pdf", u"21-25"}}},
      {25, 1, ones},
      {25, 30, {{u"name-1-25.pdf", u"1-25"}}},
      {20, 10, {{u"name-1-10.pdf", u"1-10"}, {u"name-11-20.pdf", u"11-20"}}},
      {1, 2, {{u"name-1-1.pdf", u"1-1"}}},
      // N below 1 or no page: nothing (a run of 0 pages would never end).
      {25, 0, {}},
      {25, -3, {}},
      {0, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Pages) + " every " + std::to_string(c.N));
    const auto plan = PlanSplitEveryN(u"name", c.Pages, c.N);
    // ASSERT stops before the loop indexes past the shorter of the two vectors.
    ASSERT_EQ(plan.size(), c.Want.size());
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_TRUE(plan[i].FileName == c.Want[i].File) << i;
      EXPECT_TRUE(plan[i].PageList == c.Want[i].List) << i;
    }
  }
  // A huge N near the 32-bit limit does not overflow.
  const auto big = PlanSplitEveryN(u"n", 3, 2147483647);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_TRUE(big[0].PageList == u"1-3");
}

// Each item opens a section that reaches the page before the next section. Pages before the first
// usable item go to "name.pdf", which is listed after the first item's section. Item files are
// numbered from 2 in item order. For example, 20 pages with items at 3, 8 and 12 give Intro 3-7,
// name.pdf 1-2, Part 8-11 and End 12-20.
TEST(SplitPlanner, BookmarkSections) {
  struct TSection {
    std::u16string File;
    // First is the section's first page (1-based) and Count is its number of pages.
    int32_t First, Count;
  };
  struct TCase {
    const char* What;
    int32_t Pages;
    std::vector<TBookmarkItem> Items;
    std::vector<TSection> Want;
  };
  const std::vector<TCase> cases = {
      {"three top-level items",
       20,
       {{u"Intro", 3}, {u"Part: A/B", 8}, {u"End", 12}},
       {{u"name-Intro-2.pdf", 3, 5}, {u"name.pdf", 1, 2}, {u"name-Part AB-3.pdf", 8, 4}, {u"name-End-4.pdf", 12, 9}}},
      {"a child between its parent and the next sibling",
       10,
       {{u"One", 2}, {u"One.a", 4}, {u"Two", 7}},
       {{u"name-One-2.pdf", 2, 2}, {u"name.pdf", 1, 1}, {u"name-One.a-3.pdf", 4, 3}, {u"name-Two-4.pdf", 7, 4}}},
      {"first item on page 1: no name.pdf",
       5,
       {{u"A", 1}, {u"B", 3}},
       {{u"name-A-2.pdf", 1, 2}, {u"name-B-3.pdf", 3, 3}}},
      {"pages that do not increase: the empty section is skipped",
       10,
       {{u"A", 5}, {u"B", 3}, {u"C", 8}},
       {{u"name.pdf", 1, 4}, {u"name-B-3.pdf", 3, 5}, {u"name-C-4.pdf", 8, 3}}},
      {"two items on one page: the first is empty",
       6,
       {{u"A", 2}, {u"B", 2}},
       {{u"name.pdf", 1, 1}, {u"name-B-3.pdf", 2, 5}}},
      {"an item without a page is passed over and keeps its number",
       10,
       {{u"A", 3}, {u"Nowhere", 0}, {u"C", 6}},
       {{u"name-A-2.pdf", 3, 3}, {u"name.pdf", 1, 2}, {u"name-C-4.pdf", 6, 5}}},
      {"a page beyond the document is passed over", 4, {{u"A", 9}, {u"B", 2}}, {{u"name-B-3.pdf", 2, 3}, {u"name.pdf", 1, 1}}},
      {"no items", 4, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Items are given flat with their pages. A child is just the next item in order.
    const auto plan = PlanBookmarkSplit(u"name", c.Pages, c.Items);
    ASSERT_EQ(plan.size(), c.Want.size());
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_TRUE(plan[i].FileName == c.Want[i].File) << i;
      EXPECT_EQ(plan[i].First, c.Want[i].First) << i;
      EXPECT_EQ(plan[i].Count, c.Want[i].Count) << i;
    }
  }
}

TEST(SplitPlanner, TitlesForFileNames) {
  EXPECT_TRUE(ReplaceFileNameChars(u"a\\b/c:d*e?f\"g<h>i|j", u"") == u"abcdefghij");
  EXPECT_TRUE(ReplaceFileNameChars(u"a/b", u"_") == u"a_b");
  struct TCase {
    std::u16string In, Out;
  };
  // CleanBookmarkTitle also drops C0 controls, NUL, DEL, C1 controls such as U+0085 and unpaired
  // surrogates. Valid non-ASCII text, surrogate pairs and ".." stay as they are.
  const std::vector<TCase> cases = {
      {u"Part: A/B", u"Part AB"},
      {u"Line\r\nbreak\n", u"Linebreak"},
      {u"Tab\tand\x01" u"bell\x7f" u"del\x85", u"Tabandbelldel"},
      {std::u16string(u"nul\0x", 5), u"nulx"},
      {u"caf\u00e9 \U0001F600", u"caf\u00e9 \U0001F600"},
      {u"lone\xD800x\xDC00", u"lonex"},
      {u"..", u".."},
  };
  for (const auto& c : cases) EXPECT_TRUE(CleanBookmarkTitle(c.In) == c.Out);

  // Cut at the byte limit on a character boundary.
  std::u16string longTitle;
  // 200 two-byte characters make 400 UTF-8 bytes, and the default cut leaves 127 whole characters,
  // which is 254 bytes.
  for (int i = 0; i < 200; ++i) longTitle += u"\u00e9";  // two bytes each
  const auto cut = CleanBookmarkTitle(longTitle);
  EXPECT_EQ(Utf8Length(cut), 254u);
  // With a limit of 5, "ab" plus a four-byte emoji would need 6 bytes, so the emoji is dropped
  // whole and 2 bytes remain.
  EXPECT_EQ(Utf8Length(CleanBookmarkTitle(u"ab\U0001F600", 5)), 2u);

  // The whole file name fits 255 bytes, the number and extension kept.
  std::u16string huge(400, u'x');
  // The item is on page 1, so there is no name.pdf and the single file is numbered 2. "report-" (7
  // bytes) and "-2.pdf" (6 bytes) are kept, leaving 242 bytes of the 400-byte title.
  const auto plan = PlanBookmarkSplit(u"report", 3, {{huge, 1}});
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(Utf8Length(plan[0].FileName), 255u);
  EXPECT_TRUE(plan[0].FileName.substr(0, 7) == u"report-");
  EXPECT_TRUE(plan[0].FileName.substr(plan[0].FileName.size() - 6) == u"-2.pdf");
}

}  // namespace
