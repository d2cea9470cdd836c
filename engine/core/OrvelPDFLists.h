#pragma once
// The engine's own lists: a string list of (string, object) pairs with sorted or unsorted order,
// integer lists, a sorted offset list and a paged presence set of 32-bit values.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class TStream;
}

// A list of (string, object) items. The objects are not owned. Comparison is byte order when
// CaseSensitive, else byte order with ASCII letters folded (the same on every machine).
class TOrvelPDFStringList {
 public:
  // Empty, unsorted, case-insensitive, duplicates not accepted.
  TOrvelPDFStringList() = default;
  virtual ~TOrvelPDFStringList() = default;

  // Removes every item and releases the item block.
  void Clear();
  int32_t Add(std::string_view S) { return AddObject(S, nullptr); }
  // Unsorted lists append. Sorted lists insert at the Find position; an equal item keeps the list
  // unchanged and gives its index unless Duplicates is on.
  int32_t AddObject(std::string_view S, void* Obj);
  void AddStrings(const TOrvelPDFStringList& Other);
  // Halving search of a sorted list; Index is the item found (the leftmost one with Duplicates)
  // or the insertion point. Returns whether an equal item exists.
  bool Find(std::string_view S, int32_t& Index) const;
  int32_t IndexOf(std::string_view S) const;
  int32_t IndexOfObject(const void* Obj) const;
  // First item that holds "=" and whose text before the first "=" compares equal to Name.
  int32_t IndexOfName(std::string_view Name) const;
  // The text after "Name=" of that item; empty when none.
  std::string GetValue(std::string_view Name) const;

  // The string at Index; an empty string out of range.
  const std::string& Get(int32_t Index) const;
  void Put(int32_t Index, std::string_view S);
  void* GetObject(int32_t Index) const;
  void PutObject(int32_t Index, void* Obj);
  void Delete(int32_t Index);
  // Index 0..Count; other indexes are ignored.
  void Insert(int32_t Index, std::string_view S) { InsertObject(Index, S, nullptr); }
  void InsertObject(int32_t Index, std::string_view S, void* Obj);

  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  int32_t GetCapacity() const { return capacity_; }
  bool GetSorted() const { return sorted_; }
  // Turning sorting on sorts at once.
  void SetSorted(bool Value);
  bool GetDuplicates() const { return duplicates_; }
  void SetDuplicates(bool Value) { duplicates_ = Value; }
  bool GetCaseSensitive() const { return caseSensitive_; }
  // A sorted list is sorted again under the new comparison.
  void SetCaseSensitive(bool Value);
  void Sort();

  // Every string followed by CR LF.
  std::string GetText() const;
  // Clears the list and adds the lines of Text (CR, LF, CR LF and NUL end a line; the last line is
  // added with or without a line end). An empty text adds one empty item.
  void SetText(std::string_view Text);
  void SaveToStream(plat::TStream& Stream) const;

 protected:
  int32_t Compare(std::string_view A, std::string_view B) const;

 private:
  struct TItem {
    std::string S;
    void* Obj = nullptr;
  };
  void Grow();

  std::vector<TItem> items_;
  int32_t capacity_ = 0;
  bool sorted_ = false;
  bool duplicates_ = false;
  bool caseSensitive_ = false;
};

// A string list with case-sensitive comparison.
class TOrvelPDFCaseSensitiveStringList : public TOrvelPDFStringList {
 public:
  TOrvelPDFCaseSensitiveStringList() { SetCaseSensitive(true); }
};

// A list of 32-bit integers.
class TOrvelPDFIntegerList {
 public:
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // The value at Index; 0 out of range.
  int32_t GetValue(int32_t Index) const;
  void SetValue(int32_t Index, int32_t Value);
  // Appends; returns the new index.
  int32_t Add(int32_t Value);
  void Clear() { items_.clear(); }
  // Ascending.
  void Sort();
  // First index holding Value, -1 when absent.
  int32_t IndexOf(int32_t Value) const;

 private:
  std::vector<int32_t> items_;
};

// Sorted numbers (file offsets) with a look-up of the next larger one. Values are 64-bit so that
// offsets in files above 2 GiB stay exact.
class TSortedNumberList {
 public:
  void Add(int64_t Value);
  void Sort();
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // The first number greater than N; the last number when none is greater; 0 when empty.
  // Sorts first when numbers were added since the last Sort.
  int64_t NextAbove(int64_t N);

 private:
  std::vector<int64_t> items_;
  bool sorted_ = true;
};

// A presence set of unsigned 32-bit values in pages of 65,536 bits (8 KiB), one page per touched
// range of the high 16 bits. Add creates the page it needs; Contains never allocates.
class TORVSortedUniqueIntegerList {
 public:
  // Drops every page.
  void Clear() { pages_.clear(); }
  // Marks Value present; true when it was absent before.
  bool Add(uint32_t Value);
  bool Contains(uint32_t Value) const;

 private:
  using TPage = std::array<uint64_t, 1024>;
  std::vector<std::unique_ptr<TPage>> pages_;
};
