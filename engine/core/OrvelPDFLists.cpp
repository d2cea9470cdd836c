/*
 * Implements the engine's lists. The string list keeps (string, object) items in one vector. On a
 * sorted list, AddObject and IndexOf rely on Find's halving search, which assumes the items are in
 * Compare order, so SetSorted and SetCaseSensitive re-sort whenever that order could change. A
 * separate capacity_ count grows in steps through Grow. The number list sorts lazily before a
 * look-up, and the presence set marks one bit per value in pages picked by the value's high 16
 * bits.
 */
#include "engine/core/OrvelPDFLists.h"

#include <algorithm>

#include "engine/core/OrvelPDFUtils.h"
#include "platform/Stream.h"

// ---- TOrvelPDFStringList -------------------------------------------------------------------

namespace {
// Get returns a reference, so its out-of-range result needs an object that outlives every call.
const std::string kEmpty;
}

void TOrvelPDFStringList::Clear() {
  // Swapping with an empty vector releases the storage, which clear() would keep, and capacity_ is
  // reset to match.
  std::vector<TItem>().swap(items_);
  capacity_ = 0;
}

int32_t TOrvelPDFStringList::Compare(std::string_view A, std::string_view B) const {
  return caseSensitive_ ? CompareTextCase(A, B) : CompareTextNoCase(A, B);
}

void TOrvelPDFStringList::Grow() {
  // Steps of 4 up to 8, 16 up to 64, then a quarter: 0 → 4 → 8 → 12 → 28 → 44 → 60 → 76 → 95.
  int32_t delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  capacity_ += delta;
  items_.reserve(static_cast<size_t>(capacity_));
}

int32_t TOrvelPDFStringList::AddObject(std::string_view S, void* Obj) {
  int32_t index = GetCount();
  // Unsorted lists append at Count. Sorted lists insert where Find points; with Duplicates on,
  // that is before the existing equal items.
  if (sorted_) {
    if (Find(S, index) && !duplicates_) return index;
  }
  InsertObject(index, S, Obj);
  return index;
}

void TOrvelPDFStringList::AddStrings(const TOrvelPDFStringList& Other) {
  // Adding a list to itself would insert into the vector the loop is walking, so a copy is added
  // instead.
  if (&Other == this) {
    TOrvelPDFStringList copy = Other;
    AddStrings(copy);
    return;
  }
  for (const TItem& it : Other.items_) AddObject(it.S, it.Obj);
}

bool TOrvelPDFStringList::Find(std::string_view S, int32_t& Index) const {
  bool found = false;
  // On equality the search keeps moving left. With Duplicates on, lo ends on the leftmost equal
  // item. With it off, lo = mid and hi = mid - 1 end the loop at once with Index on the match.
  // Example: for a, b, b, c with Duplicates on, S = b gives 1 and S = bb gives its insertion point
  // 3.
  int32_t lo = 0, hi = GetCount() - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t c = Compare(items_[static_cast<size_t>(mid)].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (!duplicates_) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

int32_t TOrvelPDFStringList::IndexOf(std::string_view S) const {
  if (sorted_) {
    int32_t index;
    return Find(S, index) ? index : -1;
  }
  for (size_t i = 0; i < items_.size(); ++i)
    if (Compare(items_[i].S, S) == 0) return static_cast<int32_t>(i);
  return -1;
}

int32_t TOrvelPDFStringList::IndexOfObject(const void* Obj) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Obj == Obj) return static_cast<int32_t>(i);
  return -1;
}

int32_t TOrvelPDFStringList::IndexOfName(std::string_view Name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string& s = items_[i].S;
    size_t eq = s.find('=');
    if (eq != std::string::npos && Compare(std::string_view(s).substr(0, eq), Name) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

std::string TOrvelPDFStringList::GetValue(std::string_view Name) const {
  int32_t i = IndexOfName(Name);
  if (i < 0) return {};
  const std::string& s = items_[static_cast<size_t>(i)].S;
  // Only the first "=" splits the item: "a=b=c" with Name "a" gives "b=c".
  return s.substr(s.find('=') + 1);
}

const std::string& TOrvelPDFStringList::Get(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return kEmpty;
  return items_[static_cast<size_t>(Index)].S;
}

void TOrvelPDFStringList::Put(int32_t Index, std::string_view S) {
  if (Index >= 0 && Index < GetCount()) items_[static_cast<size_t>(Index)].S.assign(S);
}

void* TOrvelPDFStringList::GetObject(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return items_[static_cast<size_t>(Index)].Obj;
}

void TOrvelPDFStringList::PutObject(int32_t Index, void* Obj) {
  if (Index >= 0 && Index < GetCount()) items_[static_cast<size_t>(Index)].Obj = Obj;
}

void TOrvelPDFStringList::Delete(int32_t Index) {
  if (Index >= 0 && Index < GetCount()) items_.erase(items_.begin() + Index);
}

void TOrvelPDFStringList::InsertObject(int32_t Index, std::string_view S, void* Obj) {
  // Index == Count appends. Sorted order is not checked here; AddObject passes the right position
  // for sorted lists.
  if (Index < 0 || Index > GetCount()) return;
  if (GetCount() >= capacity_) Grow();
  items_.insert(items_.begin() + Index, TItem{std::string(S), Obj});
}

void TOrvelPDFStringList::SetSorted(bool Value) {
  if (Value && !sorted_) Sort();
  sorted_ = Value;
}

void TOrvelPDFStringList::SetCaseSensitive(bool Value) {
  if (Value == caseSensitive_) return;
  caseSensitive_ = Value;
  // The new comparison may order items differently: "B" comes before "a" case-sensitively but
  // after it when folded. Find would miss items without this re-sort.
  if (sorted_) Sort();
}

void TOrvelPDFStringList::Sort() {
  // The sort is stable, so equal items keep their relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const TItem& a, const TItem& b) { return Compare(a.S, b.S) < 0; });
}

std::string TOrvelPDFStringList::GetText() const {
  size_t n = 0;
  for (const TItem& it : items_) n += it.S.size() + 2;
  std::string text;
  text.reserve(n);
  for (const TItem& it : items_) {
    text += it.S;
    text += "\r\n";
  }
  return text;
}

void TOrvelPDFStringList::SetText(std::string_view Text) {
  // Lines go through Add. On a sorted list they land in order, and with Duplicates off, repeats
  // are dropped.
  Clear();
  if (Text.empty()) {
    Add("");
    return;
  }
  size_t i = 0;
  while (i < Text.size()) {
    size_t start = i;
    while (i < Text.size() && Text[i] != '\r' && Text[i] != '\n' && Text[i] != '\0') ++i;
    Add(Text.substr(start, i - start));
    // A final line end adds no empty item: "a\n" gives one item, and "a\n\n" gives "a" and "".
    if (i < Text.size()) {
      if (Text[i] == '\0') {
        ++i;
        continue;
      }
      if (Text[i] == '\r') ++i;
      if (i < Text.size() && Text[i] == '\n') ++i;
    }
  }
}

void TOrvelPDFStringList::SaveToStream(plat::TStream& Stream) const { Stream.WriteString(GetText()); }

// ---- TOrvelPDFIntegerList ------------------------------------------------------------------

int32_t TOrvelPDFIntegerList::GetValue(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return 0;
  return items_[static_cast<size_t>(Index)];
}

void TOrvelPDFIntegerList::SetValue(int32_t Index, int32_t Value) {
  if (Index >= 0 && Index < GetCount()) items_[static_cast<size_t>(Index)] = Value;
}

int32_t TOrvelPDFIntegerList::Add(int32_t Value) {
  items_.push_back(Value);
  return GetCount() - 1;
}

void TOrvelPDFIntegerList::Sort() { std::sort(items_.begin(), items_.end()); }

int32_t TOrvelPDFIntegerList::IndexOf(int32_t Value) const {
  auto it = std::find(items_.begin(), items_.end(), Value);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

// ---- TSortedNumberList ---------------------------------------------------------------------

void TSortedNumberList::Add(int64_t Value) {
  // sorted_ stays true while values arrive in non-decreasing order, so NextAbove sorts only after
  // an out-of-order Add.
  if (!items_.empty() && Value < items_.back()) sorted_ = false;
  items_.push_back(Value);
}

void TSortedNumberList::Sort() {
  std::sort(items_.begin(), items_.end());
  sorted_ = true;
}

int64_t TSortedNumberList::NextAbove(int64_t N) {
  if (items_.empty()) return 0;
  if (!sorted_) Sort();
  // For 10, 20, 30: N = 15 gives 20, N = 20 gives 30, and N = 35 falls back to 30.
  auto it = std::upper_bound(items_.begin(), items_.end(), N);
  return it == items_.end() ? items_.back() : *it;
}

// ---- TORVSortedUniqueIntegerList -----------------------------------------------------------

bool TORVSortedUniqueIntegerList::Add(uint32_t Value) {
  // Value 0x00012345 gives page 1 and low half 0x2345 = 9029, so word 9029 >> 6 = 141 and bit 9029
  // & 63 = 5.
  const size_t page = Value >> 16;
  if (page >= pages_.size()) pages_.resize(page + 1);
  // New slots from resize hold empty pointers. TPage{} zero-fills the page, so every value in it
  // starts absent.
  if (!pages_[page]) pages_[page] = std::make_unique<TPage>(TPage{});
  uint64_t& word = (*pages_[page])[(Value & 0xFFFF) >> 6];
  const uint64_t bit = uint64_t{1} << (Value & 63);
  const bool absent = (word & bit) == 0;
  word |= bit;
  return absent;
}

bool TORVSortedUniqueIntegerList::Contains(uint32_t Value) const {
  const size_t page = Value >> 16;
  if (page >= pages_.size() || !pages_[page]) return false;
  return ((*pages_[page])[(Value & 0xFFFF) >> 6] >> (Value & 63)) & 1;
}
