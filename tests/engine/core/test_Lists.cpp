// The engine's lists: string list order and look-ups, integer lists, the next-offset look-up and
// the paged presence set.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <random>
#include <set>

#include "engine/core/OrvelPDFLists.h"
#include "platform/Stream.h"

// Counts every allocation of the program, so that a test can show that a call allocates nothing.
// Every form of operator new and delete is replaced, so that memory always goes back the way it
// came (malloc/aligned_alloc and free).
namespace {
// Counts each call of Allocate; it is atomic so that increments from threads that allocate at the
// same time are not lost.
std::atomic<long> gAllocations{0};

// A size of zero is raised to 1, because a zero-byte new must still succeed and malloc(0) may give
// null, which AllocateOrThrow would turn into bad_alloc. Alignments up to max_align_t, and the 0
// that plain new passes, go to malloc. Larger ones go to aligned_alloc, whose size must be a
// multiple of the alignment: n = 100 with align = 64 gives (100 + 63) / 64 * 64 = 128.
void* Allocate(std::size_t n, std::size_t align) {
  ++gAllocations;
  if (n == 0) n = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(n);
  return std::aligned_alloc(align, (n + align - 1) / align * align);
}
// Serves the throwing forms of new; the nothrow forms call Allocate directly and hand its null
// back.
void* AllocateOrThrow(std::size_t n, std::size_t align) {
  if (void* p = Allocate(n, align)) return p;
  throw std::bad_alloc();
}
}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Alignment 0 sends the plain forms down the malloc branch of Allocate.
void* operator new(std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a));
}
// free takes memory from both malloc and aligned_alloc, so every delete form can ignore its size
// and alignment arguments.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Copies the items in index order so that a whole list can be compared with one EXPECT_EQ.
std::vector<std::string> Items(const TOrvelPDFStringList& l) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < l.GetCount(); ++i) v.push_back(l.Get(i));
  return v;
}

using Strings = std::vector<std::string>;

// Add returns the index where the item lands: "m" goes to 0, "c" goes before it at 0, "x" goes
// after both at 2, and "abc" goes first at 0.
TEST(StringList, SortedAddKeepsOrderAndRefusesEqualItems) {
  TOrvelPDFStringList l;
  l.SetSorted(true);
  EXPECT_EQ(l.Add("m"), 0);
  EXPECT_EQ(l.Add("c"), 0);
  EXPECT_EQ(l.Add("x"), 2);
  EXPECT_EQ(l.Add("abc"), 0);
  // Case-insensitive: ABC equals abc, so the list keeps one item and gives its index.
  EXPECT_EQ(l.Add("ABC"), 0);
  EXPECT_EQ(Items(l), (Strings{"abc", "c", "m", "x"}));
  EXPECT_EQ(l.IndexOf("M"), 2);
  EXPECT_EQ(l.IndexOf("n"), -1);

  // With Duplicates the equal item goes before its equals, and Find gives the leftmost.
  TOrvelPDFStringList d;
  d.SetSorted(true);
  d.SetDuplicates(true);
  for (const char* s : {"b", "a", "B", "c", "b"}) d.Add(s);
  ASSERT_EQ(d.GetCount(), 5);
  int32_t index = -1;
  // The list now reads a, b, B, b, c, so the leftmost equal of "b" is at 1.
  EXPECT_TRUE(d.Find("b", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(d.Find("bb", index));
  // On a miss, index is where the item would go: "bb" sorts after all three b's and before "c", at
  // 4.
  EXPECT_EQ(index, 4);
  EXPECT_EQ(d.Add("B"), 1);

  // The case-sensitive list keeps both, in byte order.
  TOrvelPDFCaseSensitiveStringList cs;
  cs.SetSorted(true);
  cs.Add("abc");
  cs.Add("ABC");
  // Byte order puts "ABC" first because 'A' (0x41) is below 'a' (0x61).
  EXPECT_EQ(Items(cs), (Strings{"ABC", "abc"}));
  EXPECT_EQ(cs.IndexOf("Abc"), -1);
}

TEST(StringList, UnsortedLookUpsAndNames) {
  TOrvelPDFStringList l;
  int a = 1, b = 2;
  l.Add("Key=Value");
  l.AddObject("other", &a);
  l.Add("k2=a=b");
  l.AddObject("Hello", &b);
  EXPECT_EQ(l.IndexOf("hello"), 3);
  EXPECT_EQ(l.IndexOfObject(&b), 3);
  // "Key=Value" was added without an object, so its object slot is null and it is the first match.
  EXPECT_EQ(l.IndexOfObject(nullptr), 0);
  EXPECT_EQ(l.GetObject(1), &a);
  EXPECT_EQ(l.IndexOfName("KEY"), 0);
  EXPECT_EQ(l.GetValue("key"), "Value");
  // The value is split off at the first "=" only; "other" has no "=", so its value is empty.
  EXPECT_EQ(l.GetValue("k2"), "a=b");
  EXPECT_EQ(l.GetValue("other"), "");
  EXPECT_EQ(l.IndexOfName("x"), -1);

  TOrvelPDFCaseSensitiveStringList cs;
  cs.Add("Key=1");
  EXPECT_EQ(cs.GetValue("key"), "");
  EXPECT_EQ(cs.GetValue("Key"), "1");

  // Turning sorting on sorts at once.
  l.SetSorted(true);
  EXPECT_EQ(Items(l), (Strings{"Hello", "k2=a=b", "Key=Value", "other"}));
  // Sorting moves each object with its string, so "Hello" takes &b to index 0.
  EXPECT_EQ(l.GetObject(0), &b);
}

TEST(StringList, OutOfRangeIndexesAreIgnored) {
  TOrvelPDFStringList l;
  l.Add("a");
  l.Add("b");
  l.Put(2, "x");
  l.Put(-1, "x");
  l.PutObject(5, &l);
  l.Delete(2);
  l.Delete(-1);
  l.Insert(3, "x");
  l.Insert(-1, "x");
  EXPECT_EQ(Items(l), (Strings{"a", "b"}));
  EXPECT_EQ(l.Get(2), "");
  EXPECT_EQ(l.Get(-1), "");
  EXPECT_EQ(l.GetObject(2), nullptr);
  // Insert at index == count appends, unlike Put at index 2 earlier, which was ignored. The trace
  // is a, b, c, then z, a, b, c, then z, A, b, c, and after Delete(2) z, A, c.
  l.Insert(2, "c");
  l.Insert(0, "z");
  l.Put(1, "A");
  l.Delete(2);
  EXPECT_EQ(Items(l), (Strings{"z", "A", "c"}));
  // Adding the list to itself appends its three items once rather than without end.
  l.AddStrings(l);
  EXPECT_EQ(Items(l), (Strings{"z", "A", "c", "z", "A", "c"}));
  l.Clear();
  EXPECT_EQ(l.GetCount(), 0);
  // Clear frees the storage as well as the items.
  EXPECT_EQ(l.GetCapacity(), 0);
}

TEST(StringList, TextInAndOut) {
  struct Case {
    std::string text;
    Strings items;
  };
  // CR LF, a lone LF, a lone CR and a NUL each end a line. A break at the very end adds no empty
  // item, yet empty text gives one empty item, and "a\n\r" reads as two breaks.
  const Case cases[] = {
      {"one\r\ntwo\nthree", {"one", "two", "three"}},
      {"a\r\n", {"a"}},
      {"", {""}},
      {"\r\n", {""}},
      {"a\rb", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {std::string("a\0b", 3), {"a", "b"}},
      {"a\n\r", {"a", ""}},
  };
  for (const Case& c : cases) {
    TOrvelPDFStringList l;
    l.Add("stale");
    // SetText replaces the "stale" item rather than appending to it.
    l.SetText(c.text);
    EXPECT_EQ(Items(l), c.items) << testing::PrintToString(c.text);
  }
  TOrvelPDFStringList l;
  l.SetText("x\ny");
  // Every item, the last included, ends with CR LF.
  EXPECT_EQ(l.GetText(), "x\r\ny\r\n");
  plat::TMemoryStream s;
  s.WriteString(">");
  l.SaveToStream(s);
  // SaveToStream writes after what the stream already holds.
  EXPECT_EQ(s.Bytes(), ">x\r\ny\r\n");
}

TEST(StringList, CapacityGrowsGeometrically) {
  TOrvelPDFStringList l;
  int growths = 0, last = 0;
  for (int i = 0; i < 100000; ++i) {
    l.Add("x");
    if (l.GetCapacity() != last) ++growths;
    last = l.GetCapacity();
    ASSERT_GE(l.GetCapacity(), l.GetCount());
  }
  // A constant growth factor such as 2 passes 100000 in about 17 changes, while a fixed step would
  // need far more than 60.
  EXPECT_LT(growths, 60);
}

TEST(IntegerList, AddSortIndexOf) {
  TOrvelPDFIntegerList l;
  for (int v : {5, -3, 9, 5}) l.Add(v);
  // Before sorting, IndexOf gives the first occurrence; after sorting to -3, 5, 5, 9 it gives 1.
  // GetValue past the end reads 0.
  EXPECT_EQ(l.IndexOf(5), 0);
  EXPECT_EQ(l.IndexOf(7), -1);
  l.Sort();
  EXPECT_EQ(l.GetValue(0), -3);
  EXPECT_EQ(l.GetValue(3), 9);
  EXPECT_EQ(l.GetValue(4), 0);
  EXPECT_EQ(l.IndexOf(5), 1);
}

TEST(SortedNumberList, NextAbove) {
  struct Case {
    std::vector<int64_t> values;
    int64_t n;
    int64_t next;
  };
  // NextAbove gives the smallest value above n. With none above, it gives the largest value, or n
  // itself when n is the largest. It gives 0 for an empty list, and values beyond 32 bits keep
  // their size.
  const Case cases[] = {
      {{1, 4, 9}, 5, 9},  {{1, 4}, 5, 4},       {{}, 5, 0},         {{9, 1, 4}, 0, 1},
      {{1, 4, 9}, 9, 9},  {{4, 1, 4, 9}, 4, 9}, {{1, 4, 9}, -7, 1}, {{100, 5000000000LL, 7}, 100, 5000000000LL},
  };
  for (const Case& c : cases) {
    TSortedNumberList l;
    for (int64_t v : c.values) l.Add(v);
    l.Sort();
    EXPECT_EQ(l.NextAbove(c.n), c.next) << c.n;
  }
  // Adding after a sort still answers from sorted numbers.
  TSortedNumberList l;
  l.Add(10);
  l.Sort();
  l.Add(3);
  EXPECT_EQ(l.NextAbove(3), 10);
  EXPECT_EQ(l.NextAbove(0), 3);
}

TEST(PresenceSet, AddContainsAndClear) {
  TORVSortedUniqueIntegerList set;
  // The values sit on both sides of 64, of 65536 and of the 32-bit sign bit, plus both ends of the
  // range. Add is true only the first time.
  const uint32_t values[] = {0, 1, 63, 64, 65535, 65536, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  for (uint32_t v : values) {
    EXPECT_FALSE(set.Contains(v)) << v;
    EXPECT_TRUE(set.Add(v)) << v;
    EXPECT_FALSE(set.Add(v)) << v;
    EXPECT_TRUE(set.Contains(v)) << v;
  }
  // Neighbours of the stored values must not read as present.
  for (uint32_t v : {2u, 62u, 65534u, 65537u, 0xFFFFFFFEu}) EXPECT_FALSE(set.Contains(v)) << v;
  // Agrees with a reference set on random values.
  std::mt19937 rng(3);
  std::set<uint32_t> ref(std::begin(values), std::end(values));
  for (int i = 0; i < 20000; ++i) {
    // A quarter of the draws span the full 32 bits, and the rest stay below 200000 so that repeats
    // are common and both results of Add get checked. The fixed seed makes the run repeatable.
    uint32_t v = rng() % 4 == 0 ? rng() : rng() % 200000;
    if (rng() % 2) EXPECT_EQ(set.Add(v), ref.insert(v).second);
    else EXPECT_EQ(set.Contains(v), ref.count(v) == 1);
  }
  // After Clear the top value is absent and can be added again.
  set.Clear();
  EXPECT_FALSE(set.Contains(0xFFFFFFFFu));
  EXPECT_TRUE(set.Add(0xFFFFFFFFu));
}

TEST(PresenceSet, LookUpNeverAllocates) {
  TORVSortedUniqueIntegerList set;
  set.Add(5);
  std::mt19937 rng(11);
  // The counter is read before the look-ups; most of the 100000 random Contains calls miss, and
  // any allocation among them would change the count.
  const long before = gAllocations.load();
  int found = 0;
  for (int i = 0; i < 100000; ++i) found += set.Contains(rng());
  found += set.Contains(5);
  EXPECT_EQ(gAllocations.load(), before);
  // The hit on 5 shows that the look-ups really ran.
  EXPECT_GE(found, 1);
  // The counter does count: an Add on a new page allocates.
  set.Add(0xABCD0000u);
  EXPECT_GT(gAllocations.load(), before);
}

}  // namespace
