/*
 * Builds the file lists of the split commands from page counts and outline items, and makes
 * bookmark titles fit for file names. The length of a name is counted in UTF-8 bytes from its
 * UTF-16 units through CharBytes. PlanBookmarkSplit uses this count to give each title only the
 * room that the rest of the file name leaves. Nothing here touches the engine or the disk.
 */
#include "app/core/SplitPlanner.h"

#include <string>

namespace {

std::u16string Number(int64_t V) {
  // to_string gives ASCII digits, which widen unit for unit.
  const std::string s = std::to_string(V);
  return std::u16string(s.begin(), s.end());
}

bool IsHigh(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLow(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// UTF-8 bytes of the character at I (and its length in units).
size_t CharBytes(const std::u16string& T, size_t I, size_t& Units) {
  const char16_t c = T[I];
  Units = 1;
  // A high surrogate followed by a low one is one character of 4 bytes. An unpaired surrogate
  // falls through to the last case and counts as 3.
  if (IsHigh(c) && I + 1 < T.size() && IsLow(T[I + 1])) {
    Units = 2;
    return 4;
  }
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  return 3;
}

}  // namespace

size_t Utf8Length(const std::u16string& Text) {
  size_t n = 0;
  for (size_t i = 0; i < Text.size();) {
    size_t units = 1;
    n += CharBytes(Text, i, units);
    i += units;
  }
  return n;
}

std::vector<TSplitRange> PlanSplitEveryN(const std::u16string& Name, int32_t PageCount, int32_t N) {
  std::vector<TSplitRange> plan;
  if (N < 1 || PageCount < 1) return plan;
  // start is 64-bit so that adding N near the int32 limit cannot overflow. With PageCount 10 and N
  // 4 the runs are 1-4, 5-8 and 9-10. The page list is "start-end" even when N is 1, as in "3-3".
  for (int64_t start = 1; start <= PageCount; start += N) {
    const int64_t end = std::min<int64_t>(PageCount, start + int64_t(N) - 1);
    TSplitRange r;
    r.First = int32_t(start);
    r.Last = int32_t(end);
    r.PageList = Number(start) + u"-" + Number(end);
    r.FileName = N == 1 ? Name + u"-" + Number(start) + u".pdf" : Name + u"-" + Number(start) + u"-" + Number(end) + u".pdf";
    plan.push_back(std::move(r));
  }
  return plan;
}

std::u16string ReplaceFileNameChars(const std::u16string& Text, const std::u16string& Replacement) {
  static const std::u16string bad = u"\\/:*?\"<>|";
  std::u16string out;
  for (char16_t c : Text) {
    if (bad.find(c) != std::u16string::npos) out += Replacement;
    else out += c;
  }
  return out;
}

std::u16string CleanBookmarkTitle(const std::u16string& Title, size_t MaxBytes) {
  std::u16string t;
  for (char16_t c : Title)
    if (c != u'\r' && c != u'\n') t += c;
  t = ReplaceFileNameChars(t, u"");
  std::u16string out;
  size_t bytes = 0;
  for (size_t i = 0; i < t.size();) {
    const char16_t c = t[i];
    size_t units = 1;
    const size_t n = CharBytes(t, i, units);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool lone = units == 1 && (IsHigh(c) || IsLow(c));
    if (!control && !lone) {
      // Cutting stops at the first character that does not fit; a later, shorter character is not
      // taken.
      if (bytes + n > MaxBytes) break;
      out.append(t, i, units);
      bytes += n;
    }
    i += units;
  }
  return out;
}

std::vector<TBookmarkSection> PlanBookmarkSplit(const std::u16string& Name, int32_t PageCount,
                                                const std::vector<TBookmarkItem>& Items) {
  std::vector<TBookmarkSection> plan;
  if (PageCount < 1) return plan;
  // Only items whose page lies in 1..PageCount take part, both as the start of a section and as
  // the item that ends the section before it.
  auto valid = [&](size_t i) { return Items[i].Page >= 1 && Items[i].Page <= PageCount; };
  bool first = true;
  for (size_t k = 0; k < Items.size(); ++k) {
    if (!valid(k)) continue;
    const int32_t start = Items[k].Page;
    size_t next = k + 1;
    while (next < Items.size() && !valid(next)) ++next;
    // count can be 0 or negative when the next item points to an earlier page; such a section is
    // skipped.
    const int64_t count = next < Items.size() ? int64_t(Items[next].Page) - start : int64_t(PageCount) - start + 1;
    if (count >= 1) {
      // The number is the 0-based position plus 2, so the first item gives 2. The name with an
      // empty title is measured so that the title gets only the bytes left under MaxFileNameBytes.
      const std::u16string number = Number(int64_t(k) + 2);
      const std::u16string fixed = Name + u"-" + u"-" + number + u".pdf";
      const size_t used = Utf8Length(fixed);
      const size_t room = used < MaxFileNameBytes ? MaxFileNameBytes - used : 0;
      TBookmarkSection s;
      s.FileName = Name + u"-" + CleanBookmarkTitle(Items[k].Title, room) + u"-" + number + u".pdf";
      s.First = start;
      s.Count = int32_t(count);
      s.Item = int32_t(k) + 1;
      plan.push_back(std::move(s));
    }
    // This runs for the first item with a page even when that item's own section was skipped. With
    // 10 pages and items A on page 3 and B on page 7, the plan is Name-A-2.pdf (3..6), then
    // Name.pdf (1..2), then Name-B-3.pdf (7..10).
    if (first) {
      first = false;
      if (start > 1) plan.push_back(TBookmarkSection{Name + u".pdf", 1, start - 1, 0});
    }
  }
  return plan;
}
