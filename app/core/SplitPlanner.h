#pragma once
// The plans of the split commands of the window (pure functions over page counts and outline
// items) and the cleaning of bookmark titles used in file names.
#include <cstdint>
#include <string>
#include <vector>

// One file of a split every N pages: its name (no folder) and the page list given to the copy
// ("start-end").
struct TSplitRange {
  std::u16string FileName;
  int32_t First = 0;
  int32_t Last = 0;
  std::u16string PageList;
};
// Pages 1..PageCount in runs of N: Name-start-end.pdf, or Name-start.pdf when N is 1. Empty when N
// is below 1 or there is no page.
std::vector<TSplitRange> PlanSplitEveryN(const std::u16string& Name, int32_t PageCount, int32_t N);

// An outline item as the engine gives it (walk order), and one file of a bookmark split.
struct TBookmarkItem {
  std::u16string Title;
  int32_t Page = 0;  // 0 when the item leads to no page
};
struct TBookmarkSection {
  std::u16string FileName;
  int32_t First = 0;
  int32_t Count = 0;
  int32_t Item = 0;  // 1-based position of the item in walk order; 0 for the pages before the first
};
// The files of a split at every outline item, in the order they are written: for item k with a
// page, Name-title-(k+1).pdf holding its page up to the page before the next item that has a page
// (the last one up to the end); after the first such item, Name.pdf with the pages before it.
// Items without a page are passed over, sections of fewer than one page are skipped and Name.pdf
// is skipped when the first item is on page 1. Titles are cleaned by CleanBookmarkTitle so that
// the whole file name fits MaxFileNameBytes.
std::vector<TBookmarkSection> PlanBookmarkSplit(const std::u16string& Name, int32_t PageCount,
                                                const std::vector<TBookmarkItem>& Items);

// Text with every \ / : * ? " < > | replaced by Replacement.
std::u16string ReplaceFileNameChars(const std::u16string& Text, const std::u16string& Replacement);

// The longest file name the file system takes, in bytes.
constexpr size_t MaxFileNameBytes = 255;
// A bookmark title fit for a file name: carriage returns and line feeds removed, then the
// characters of ReplaceFileNameChars, then the other control characters (C0, DEL, C1) and unpaired
// surrogates; cut at a character boundary to at most MaxBytes bytes of UTF-8.
std::u16string CleanBookmarkTitle(const std::u16string& Title, size_t MaxBytes = MaxFileNameBytes);

// Bytes of a text in UTF-8.
size_t Utf8Length(const std::u16string& Text);
