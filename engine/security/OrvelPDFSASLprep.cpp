/*
 * SASLprep of a UTF-16 password: code points are mapped, normalized to NFKC, checked against the
 * prohibited, unassigned and bidirectional rules, and returned as UTF-8, or nothing when a rule
 * fails. All tables come from one compressed blob that Tables inflates and parses once, on first
 * use, into vectors. LoadTables leaves Valid false when the blob is cut short, has trailing bytes,
 * lacks its tag or has its decomposition or composition tables out of order, and then every call
 * returns nothing. The lookups are binary searches over those vectors, plus arithmetic for Hangul
 * syllables.
 */
#include "engine/security/OrvelPDFSASLprep.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFTextCodecs.h"

// The generated tables (tools/gen_saslprep.py), embedded by engine/security/CMakeLists.txt.
extern const unsigned char orv_saslprep_tables[];
extern const std::size_t orv_saslprep_tables_size;

namespace {

struct TRange {
  char32_t First, Last;
};
// Every code point from First through Last has combining class Class; code points in no run count
// as class 0.
struct TClassRun {
  char32_t First, Last;
  uint8_t Class;
};
// CodePoint maps to the Length code points that start at Pool[Offset].
struct TDecomposition {
  char32_t CodePoint;
  uint32_t Offset;
  uint8_t Length;
};
struct TComposition {
  // The first code point shifted left 21 bits and ORed with the second, so entries sort by the
  // first code point and then by the second.
  uint64_t Pair;
  char32_t Composite;
};

enum TList { MappedToNothing, MappedToSpace, Prohibited, Unassigned, RandAL, LeftToRight, ListCount };

struct TTables {
  std::vector<TRange> Lists[ListCount];
  std::vector<TClassRun> Classes;
  std::vector<TDecomposition> Decompositions;
  std::vector<char32_t> Pool;
  std::vector<TComposition> Compositions;
  bool Valid = false;
};

// Reads the inflated tables; any read past the end marks the cursor failed.
class TCursor {
 public:
  explicit TCursor(const std::string& Data) : Data_(Data) {}
  // Reads Count bytes, low byte first: the bytes 41 00 01 give 0x010041. A read past the end
  // returns 0 without moving the position.
  uint32_t Bytes(int Count) {
    if (Pos_ + static_cast<std::size_t>(Count) > Data_.size()) {
      Failed = true;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < Count; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(Data_[Pos_++])) << (8 * i);
    return v;
  }
  // A count of entries of EntryBytes each that the remaining data can hold.
  uint32_t Count(std::size_t EntryBytes) {
    const uint32_t n = Bytes(4);
    // Example: with 60 bytes left and EntryBytes 6, at most 10 entries are allowed, so a corrupt
    // count cannot drive a huge reserve or loop.
    if (n > (Data_.size() - std::min(Pos_, Data_.size())) / EntryBytes) Failed = true;
    // Once the cursor has failed, every count is 0, so the remaining loops run no times.
    return Failed ? 0 : n;
  }
  bool AtEnd() const { return Pos_ == Data_.size(); }
  bool Failed = false;

 private:
  const std::string& Data_;
  std::size_t Pos_ = 0;
};

TTables LoadTables() {
  TTables t;
  TPDFDecodeStatus status = TPDFDecodeStatus::DecodeComplete;
  const std::string data = DecompressString(
      std::string(reinterpret_cast<const char*>(orv_saslprep_tables), orv_saslprep_tables_size), &status);
  // An incomplete inflation or a missing SPR1 tag returns the default tables, with Valid false.
  if (status != TPDFDecodeStatus::DecodeComplete || data.compare(0, 4, "SPR1") != 0) return t;
  TCursor c(data);
  c.Bytes(4);
  for (auto& list : t.Lists) {
    const uint32_t n = c.Count(6);
    list.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      const char32_t first = c.Bytes(3);
      list.push_back({first, static_cast<char32_t>(c.Bytes(3))});
    }
  }
  const uint32_t runs = c.Count(7);
  for (uint32_t i = 0; i < runs; ++i) {
    const char32_t first = c.Bytes(3);
    const char32_t last = c.Bytes(3);
    t.Classes.push_back({first, last, static_cast<uint8_t>(c.Bytes(1))});
  }
  // Four bytes is only the fixed part of an entry, because the pool code points follow it, so this
  // loop also stops on Failed.
  const uint32_t decompositions = c.Count(4);
  for (uint32_t i = 0; i < decompositions && !c.Failed; ++i) {
    const char32_t cp = c.Bytes(3);
    const uint8_t length = static_cast<uint8_t>(c.Bytes(1));
    // Offset is the pool size before this entry's code points are appended, so it points at them.
    t.Decompositions.push_back({cp, static_cast<uint32_t>(t.Pool.size()), length});
    for (uint8_t k = 0; k < length; ++k) t.Pool.push_back(c.Bytes(3));
  }
  const uint32_t compositions = c.Count(9);
  for (uint32_t i = 0; i < compositions; ++i) {
    const uint64_t first = c.Bytes(3);
    const uint64_t second = c.Bytes(3);
    t.Compositions.push_back({first << 21 | second, static_cast<char32_t>(c.Bytes(3))});
  }
  // Binary searches below need sorted tables; the generator writes them so.
  const auto byCode = [](const TDecomposition& a, const TDecomposition& b) { return a.CodePoint < b.CodePoint; };
  const auto byPair = [](const TComposition& a, const TComposition& b) { return a.Pair < b.Pair; };
  t.Valid = !c.Failed && c.AtEnd() && std::is_sorted(t.Decompositions.begin(), t.Decompositions.end(), byCode) &&
            std::is_sorted(t.Compositions.begin(), t.Compositions.end(), byPair);
  return t;
}

const TTables& Tables() {
  // A function-local static: the tables are built once, on the first call, and C++11 makes that
  // initialization thread-safe.
  static const TTables tables = LoadTables();
  return tables;
}

bool InList(const TTables& T, TList List, char32_t C) {
  const auto& v = T.Lists[List];
  // Finds the first range that starts above C; only the range before it can hold C. With ranges
  // 20-2F and 40-4F, 45 lands in 40-4F, while 35 falls past 2F.
  auto it = std::upper_bound(v.begin(), v.end(), C, [](char32_t c, const TRange& r) { return c < r.First; });
  return it != v.begin() && C <= std::prev(it)->Last;
}

uint8_t CombiningClass(const TTables& T, char32_t C) {
  auto it = std::upper_bound(T.Classes.begin(), T.Classes.end(), C,
                             [](char32_t c, const TClassRun& r) { return c < r.First; });
  return it != T.Classes.begin() && C <= std::prev(it)->Last ? std::prev(it)->Class : 0;
}

// Hangul syllables (Unicode 3.2, 3.12): decomposed and composed by arithmetic.
constexpr char32_t SBase = 0xAC00, LBase = 0x1100, VBase = 0x1161, TBase = 0x11A7;
// NCount is 588 and SCount is 11172, the number of precomposed syllables from SBase.
constexpr char32_t LCount = 19, VCount = 21, TCount = 28, NCount = VCount * TCount, SCount = LCount * NCount;

void Decompose(const TTables& T, char32_t C, std::vector<char32_t>& Out) {
  // Example: U+AC01 gives s = 1, hence U+1100 and U+1161, plus U+11A8 because 1 % 28 is 1.
  if (C >= SBase && C < SBase + SCount) {
    const char32_t s = C - SBase;
    Out.push_back(LBase + s / NCount);
    Out.push_back(VBase + (s % NCount) / TCount);
    if (s % TCount != 0) Out.push_back(TBase + s % TCount);
    return;
  }
  auto it = std::lower_bound(T.Decompositions.begin(), T.Decompositions.end(), C,
                             [](const TDecomposition& d, char32_t c) { return d.CodePoint < c; });
  if (it == T.Decompositions.end() || it->CodePoint != C) {
    Out.push_back(C);
    return;
  }
  // Table entries are appended as stored, without being decomposed again.
  Out.insert(Out.end(), T.Pool.begin() + it->Offset, T.Pool.begin() + it->Offset + it->Length);
}

// The primary composite of First followed by Second, or 0.
char32_t Compose(const TTables& T, char32_t First, char32_t Second) {
  // A leading jamo and a vowel jamo form an LV syllable: U+1100 with U+1161 gives U+AC00.
  if (First >= LBase && First < LBase + LCount && Second >= VBase && Second < VBase + VCount)
    return SBase + ((First - LBase) * VCount + (Second - VBase)) * TCount;
  // An LV syllable, which has no trailing part, takes a trailing jamo; TBase itself is excluded,
  // so U+AC00 with U+11A8 gives U+AC01.
  if (First >= SBase && First < SBase + SCount && (First - SBase) % TCount == 0 && Second > TBase &&
      Second < TBase + TCount)
    return First + (Second - TBase);
  const uint64_t pair = static_cast<uint64_t>(First) << 21 | Second;
  auto it = std::lower_bound(T.Compositions.begin(), T.Compositions.end(), pair,
                             [](const TComposition& c, uint64_t p) { return c.Pair < p; });
  return it != T.Compositions.end() && it->Pair == pair ? it->Composite : 0;
}

// NFKC: compatibility decomposition, canonical order, canonical composition.
std::vector<char32_t> NormalizeNFKC(const TTables& T, const std::vector<char32_t>& Text) {
  std::vector<char32_t> d;
  d.reserve(Text.size());
  for (char32_t c : Text) Decompose(T, c, d);
  // Each run of non-starters is stable-sorted by class, so characters of equal class keep their
  // order.
  for (std::size_t i = 0; i < d.size();) {
    if (CombiningClass(T, d[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < d.size() && CombiningClass(T, d[end]) != 0) ++end;
    std::stable_sort(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](char32_t a, char32_t b) { return CombiningClass(T, a) < CombiningClass(T, b); });
    i = end;
  }
  if (d.empty()) return d;
  std::size_t starter = 0, kept = 1;
  // The value is 256 when the text opens with a non-starter, which blocks composition until the
  // first starter resets it.
  int lastClass = CombiningClass(T, d[0]) == 0 ? 0 : 256;
  for (std::size_t i = 1; i < d.size(); ++i) {
    const char32_t c = d[i];
    const int cls = CombiningClass(T, c);
    const char32_t composite = Compose(T, d[starter], c);
    // A character joins the last starter if it directly follows that starter (lastClass 0) or if
    // the last kept character has a lower class than its own.
    if (composite != 0 && (lastClass < cls || lastClass == 0)) {
      // The composed character is dropped: kept does not advance and lastClass stays the same.
      d[starter] = composite;
      continue;
    }
    if (cls == 0) starter = kept;
    lastClass = cls;
    d[kept++] = c;
  }
  d.resize(kept);
  return d;
}

}  // namespace

std::optional<std::string> SASLprep(std::u16string_view Text, TSASLprepUse Use) {
  const TTables& t = Tables();
  if (!t.Valid) return std::nullopt;
  // 1. Code points, mapped: non-ASCII spaces to SPACE, the characters mapped to nothing dropped.
  // An unpaired surrogate stays a surrogate code, which is prohibited output.
  std::vector<char32_t> mapped;
  mapped.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char32_t c = Text[i];
    // A valid surrogate pair becomes one code point: D83D DE00 gives U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00);
    // U+200B is in both lists: it is a space, as ICU's profile and other PDF software take it.
    if (InList(t, MappedToSpace, c)) mapped.push_back(U' ');
    else if (!InList(t, MappedToNothing, c)) mapped.push_back(c);
  }
  // 2. NFKC.
  const std::vector<char32_t> normal = NormalizeNFKC(t, mapped);
  // 3. Prohibited output, and unassigned code points in a stored string.
  bool randAL = false, leftToRight = false;
  // For empty text randAL stays false, so front() and back() below are reached only when
  // characters are present.
  for (char32_t c : normal) {
    if (InList(t, Prohibited, c)) return std::nullopt;
    // A query string may hold unassigned code points; a stored one may not.
    if (Use == TSASLprepUse::Stored && InList(t, Unassigned, c)) return std::nullopt;
    randAL = randAL || InList(t, RandAL, c);
    leftToRight = leftToRight || InList(t, LeftToRight, c);
  }
  // 4. Bidirectional text: right-to-left characters exclude left-to-right ones and must open and
  // close the text.
  if (randAL && (leftToRight || !InList(t, RandAL, normal.front()) || !InList(t, RandAL, normal.back())))
    return std::nullopt;
  // UTF-8 through UTF-16 (prohibited output includes everything the converter would replace).
  std::u16string units;
  units.reserve(normal.size());
  // Encodes back to UTF-16: U+1F600 becomes D83D DE00.
  for (char32_t c : normal) {
    if (c < 0x10000) {
      units += static_cast<char16_t>(c);
    } else {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  std::string out;
  UTF16ToUTF8(units, out, ufUTF16LE, bomConvert, ipReplace);
  return out;
}
