// The CMap object: sections of single codes and ranges, their lookup index, and the packed form.
#include "engine/fonts/OrvelPDFCMap.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <queue>

#include "platform/Stream.h"

// ---------------------------------------------------------------------------------------------
// TOrvelPDFCMapSection

void TOrvelPDFCMapSection::AddRange(uint32_t Low, uint32_t High, std::string_view Value,
                                    TOrvelPDFCMapStep Step) {
  // A value whose size differs from the width is dropped, because values_ is read as fixed slots
  // of value_width_ bytes indexed by entry number.
  if (Low > High || Value.size() != static_cast<size_t>(value_width_)) return;
  entries_.push_back({Low, High, Step});
  values_.append(Value);
  // Only marks the index; the next Find, GetCodeCount or BuildIndex rebuilds it.
  index_stale_ = true;
}

// The index cuts the code line into disjoint runs, each taking its values from the entry added
// first among those that hold its codes: a sweep over the entries ordered by their first code,
// with the entries that hold the current code in a heap ordered by when they were added.
void TOrvelPDFCMapSection::BuildIndex() const {
  if (!index_stale_) return;
  index_.clear();
  const size_t count = entries_.size();
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [this](uint32_t a, uint32_t b) { return entries_[a].Low < entries_[b].Low; });
  // A min-heap of entry numbers, so the earliest-added entry among those holding current is on
  // top.
  std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> active;
  size_t next = 0;
  // Kept 64-bit so that current can step past UINT32_MAX after a run that ends at the top code.
  uint64_t current = 0;
  for (;;) {
    if (active.empty()) {
      if (next == count) break;
      // With nothing active, current jumps to the next entry's first code, skipping a gap that no
      // entry holds.
      current = std::max<uint64_t>(current, entries_[order[next]].Low);
    }
    while (next < count && entries_[order[next]].Low <= current) active.push(order[next++]);
    while (!active.empty() && entries_[active.top()].High < current) active.pop();
    if (active.empty()) continue;
    const uint32_t winner = active.top();
    uint64_t end = entries_[winner].High;
    // The run stops before the next entry starts, since that entry may have been added earlier and
    // take over; its Low is above current here, so Low - 1 cannot underflow.
    if (next < count) end = std::min<uint64_t>(end, uint64_t{entries_[order[next]].Low} - 1);
    // A run continuing the previous one with the same winner is merged. Example: A = 10..20 added
    // first, B = 5..15 second: runs 5..9 from B, then 10..20 from A; both are popped when current
    // reaches 21.
    if (!index_.empty() && index_.back().Entry == winner && uint64_t{index_.back().High} + 1 == current)
      index_.back().High = static_cast<uint32_t>(end);
    else
      index_.push_back({static_cast<uint32_t>(current), static_cast<uint32_t>(end), winner});
    current = end + 1;
    if (current > UINT32_MAX) break;
  }
  index_.shrink_to_fit();
  index_stale_ = false;
}

bool TOrvelPDFCMapSection::Find(uint32_t Code, std::string* Value) const {
  BuildIndex();
  // Finds the last run starting at or before Code; with runs 5..9 and 10..20, Code 12 lands on
  // 10..20 and Code 3 finds none.
  auto it = std::upper_bound(index_.begin(), index_.end(), Code,
                             [](uint32_t code, const TSegment& s) { return code < s.Low; });
  if (it == index_.begin()) return false;
  --it;
  if (Code > it->High) return false;
  if (Value) *Value = ValueOf(it->Entry, Code);
  return true;
}

uint64_t TOrvelPDFCMapSection::GetCodeCount() const {
  BuildIndex();
  uint64_t total = 0;
  // Runs are disjoint, so summing their lengths counts each code once even where entries overlap.
  for (const TSegment& s : index_) total += uint64_t{s.High} - s.Low + 1;
  return total;
}

std::string TOrvelPDFCMapSection::ValueOf(uint32_t Entry, uint32_t Code) const {
  const size_t width = static_cast<size_t>(value_width_);
  std::string value = values_.substr(size_t{Entry} * width, width);
  const TEntry& e = entries_[Entry];
  const uint64_t offset = uint64_t{Code} - e.Low;
  // Width 0 leaves nothing to step, and value.back() would be out of range on the empty value.
  if (offset == 0 || width == 0) return value;
  if (e.Step == TOrvelPDFCMapStep::LastByte) {
    const uint64_t last = static_cast<uint8_t>(value.back()) + offset;
    // Example: last byte 0x41 at offset 2 gives 0x43; 0xFE at offset 5 stops at 0xFF.
    value.back() = static_cast<char>(std::min<uint64_t>(last, 0xFF));
    return value;
  }
  // A big-endian number; it stops at the largest value the width holds.
  const size_t n = std::min<size_t>(width, 8);
  uint64_t number = 0;
  // At most the last eight bytes take part; any bytes before them stay as stored.
  for (size_t i = width - n; i < width; ++i) number = (number << 8) | static_cast<uint8_t>(value[i]);
  // The n == 8 case avoids a 64-bit shift, which the language leaves undefined.
  const uint64_t limit = n == 8 ? UINT64_MAX : (uint64_t{1} << (8 * n)) - 1;
  // Compared as limit - number < offset so the sum cannot wrap. Example: width 2, value 00 FF,
  // offset 3 gives 01 02; FF FE at offset 5 gives FF FF.
  number = (limit - number < offset) ? limit : number + offset;
  for (size_t i = width; i-- > width - n;) {
    value[i] = static_cast<char>(number & 0xFF);
    number >>= 8;
  }
  return value;
}

// ---------------------------------------------------------------------------------------------
// TOrvelPDFCMap

TOrvelPDFCMapSection& TOrvelPDFCMap::SectionFor(int32_t CodeLength, int32_t ValueWidth) {
  // Linear search; a section is reused only when both code length and value width match, so one
  // code length may span several sections of different widths.
  for (auto& s : sections_)
    if (s->GetCodeLength() == CodeLength && s->GetValueWidth() == ValueWidth) return *s;
  sections_.push_back(std::make_unique<TOrvelPDFCMapSection>(CodeLength, ValueWidth));
  return *sections_.back();
}

void TOrvelPDFCMap::AddMapping(int32_t CodeLength, uint32_t Code, std::string_view Value) {
  // A single code always has offset 0 in ValueOf, so the step kind has no effect.
  AddRangeMapping(CodeLength, Code, Code, Value, TOrvelPDFCMapStep::LastByte);
}

void TOrvelPDFCMap::AddRangeMapping(int32_t CodeLength, uint32_t Low, uint32_t High,
                                    std::string_view Value, TOrvelPDFCMapStep Step) {
  // The size cap keeps the cast to int32_t in range, and Low > High is dropped before any section
  // is created for it.
  if (Low > High || Value.size() > static_cast<size_t>(INT32_MAX)) return;
  SectionFor(CodeLength, static_cast<int32_t>(Value.size())).AddRange(Low, High, Value, Step);
}

void TOrvelPDFCMap::AddCodespaceRange(uint32_t Low, uint32_t High, int32_t ByteCount) {
  codespace_ranges_.push_back({Low, High, ByteCount});
}

const TOrvelPDFCMapSection* TOrvelPDFCMap::FindSection(int32_t CodeLength, uint32_t Code,
                                                       std::string* Value) const {
  for (const auto& s : sections_)
    if ((CodeLength == 0 || s->GetCodeLength() == CodeLength) && s->Find(Code, Value)) return s.get();
  return nullptr;
}

std::u16string TOrvelPDFCMap::LookupUnicode(int32_t CodeLength, uint32_t Code) const {
  std::string value;
  // Unlike LookupCID, CodeLength 0 gives empty text here.
  if (CodeLength == 0 || !FindSection(CodeLength, Code, &value)) return {};
  std::u16string text;
  if (value.size() == 1) {
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(value[0])));
    return text;
  }
  text.reserve((value.size() + 1) / 2);
  for (size_t i = 0; i < value.size(); i += 2) {
    const unsigned high = static_cast<uint8_t>(value[i]);
    // Example: value 30 42 31 gives U+3042, then U+3100.
    const unsigned low = i + 1 < value.size() ? static_cast<uint8_t>(value[i + 1]) : 0;
    text.push_back(static_cast<char16_t>((high << 8) | low));
  }
  return text;
}

uint16_t TOrvelPDFCMap::LookupCID(int32_t CodeLength, uint32_t Code) const {
  std::string value;
  if (!FindSection(CodeLength, Code, &value)) return 0;
  if (value.size() == 1) return static_cast<uint8_t>(value[0]);
  if (value.size() == 2)
    return static_cast<uint16_t>((static_cast<uint8_t>(value[0]) << 8) | static_cast<uint8_t>(value[1]));
  return 0;
}

bool TOrvelPDFCMap::HasCode(int32_t CodeLength, uint32_t Code) const {
  // CodeLength 0 answers false here, although FindSection would accept any length.
  return CodeLength != 0 && FindSection(CodeLength, Code, nullptr) != nullptr;
}

void TOrvelPDFCMap::Clear() {
  sections_.clear();
  codespace_ranges_.clear();
}

void TOrvelPDFCMap::BuildIndex() const {
  for (const auto& s : sections_) s->BuildIndex();
}

void TOrvelPDFCMap::LoadFromStream(plat::TStream& Stream) { LoadFromString(Stream.ReadRest()); }

namespace {

class TPackedReader {
 public:
  explicit TPackedReader(std::string_view Data) : data_(Data) {}
  size_t Remaining() const { return data_.size() - pos_; }
  // Little-endian: the byte at the position ends up least significant. Nothing is consumed when
  // fewer than Size bytes remain.
  bool ReadUInt(size_t Size, uint32_t& Value) {
    if (Remaining() < Size) return false;
    Value = 0;
    for (size_t i = Size; i-- > 0;) Value = (Value << 8) | static_cast<uint8_t>(data_[pos_ + i]);
    pos_ += Size;
    return true;
  }
  std::string_view Take(size_t Size) {
    // substr cuts Size to what remains, so Take may return fewer bytes than asked.
    std::string_view bytes = data_.substr(pos_, Size);
    pos_ += bytes.size();
    return bytes;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace

void TOrvelPDFCMap::LoadFromString(std::string_view Packed) {
  Clear();
  TPackedReader reader(Packed);
  uint32_t section_count = 0;
  // Data too short for the count leaves the map empty.
  if (!reader.ReadUInt(4, section_count)) return;
  for (uint32_t s = 0; s < section_count; ++s) {
    uint32_t code_length = 0, value_width = 0, count = 0;
    if (!reader.ReadUInt(4, code_length) || !reader.ReadUInt(4, value_width) || !reader.ReadUInt(4, count))
      break;
    // The section is created before the limits are checked, so sections_ keeps the packed order
    // even for a section left empty.
    sections_.push_back(std::make_unique<TOrvelPDFCMapSection>(static_cast<int32_t>(code_length),
                                                               static_cast<int32_t>(value_width)));
    if (code_length > 4 || value_width > 64 || count > 65535) continue;  // left empty, not consumed
    const size_t delta_size = code_length == 1 ? 1 : code_length == 2 ? 2 : 4;
    // Guarantees every ReadUInt and Take below has its bytes; e.g. count 3 with 2-byte deltas and
    // 2-byte values needs 12 bytes.
    if (reader.Remaining() < size_t{count} * (delta_size + value_width)) break;
    std::vector<uint32_t> codes(count);
    uint32_t code = 0;
    // All deltas precede all values, so the codes are gathered before any entry is added.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t delta = 0;
      reader.ReadUInt(delta_size, delta);
      code += delta;  // wraps like the 32-bit sum it is
      codes[i] = code;
    }
    TOrvelPDFCMapSection& section = *sections_.back();
    for (uint32_t i = 0; i < count; ++i)
      section.AddRange(codes[i], codes[i], reader.Take(value_width), TOrvelPDFCMapStep::LastByte);
  }
  BuildIndex();
}

bool NextCodespaceCode(const std::vector<TOrvelPDFCodespaceRange>& Codespace, std::string_view Bytes, size_t& Pos,
                       uint32_t& Code, int32_t& Length) {
  if (Pos >= Bytes.size()) return false;
  const std::vector<TOrvelPDFCodespaceRange>& codespace = Codespace;
  // The byte at a place of a code must lie between that byte of the range's bounds.
  auto within = [](const TOrvelPDFCodespaceRange& R, uint32_t Value, int32_t Count) {
    // Compares byte by byte, not as numbers: with range 8140..9FFC, bytes 82 20 fail since 0x20 <
    // 0x40, though 0x8220 lies between the bounds.
    for (int32_t k = 0; k < Count; ++k) {
      const int32_t shift = 8 * (R.ByteCount - 1 - k);
      const uint32_t b = (Value >> shift) & 0xFF;
      if (b < ((R.Low >> shift) & 0xFF) || b > ((R.High >> shift) & 0xFF)) return false;
    }
    return true;
  };
  uint32_t value = 0;
  // Tries 1 to 4 bytes, the value gaining one byte each time, and takes the first length that a
  // range of that byte count accepts, so shorter codes win.
  for (int32_t n = 1; n <= 4 && Pos + size_t(n) <= Bytes.size(); ++n) {
    value = (value << 8) | static_cast<uint8_t>(Bytes[Pos + size_t(n) - 1]);
    for (const TOrvelPDFCodespaceRange& r : codespace)
      if (r.ByteCount == n && within(r, value, n)) {
        Code = value;
        Length = n;
        Pos += size_t(n);
        return true;
      }
  }
  // No range takes the bytes: the shortest range whose first byte fits says how many to skip;
  // when none does, the shortest range of all (so that a UTF-16 surrogate under a UCS-2
  // encoding, whose first byte no range takes, is passed over as one two-byte code and the
  // codes after it are read in step).
  const uint32_t first = static_cast<uint8_t>(Bytes[Pos]);
  int32_t skip = 0, shortest = 0;
  for (const TOrvelPDFCodespaceRange& r : codespace) {
    // Skipping these also keeps the shifts below between 0 and 24 bits.
    if (r.ByteCount < 1 || r.ByteCount > 4) continue;  // a range no code can have
    if (shortest == 0 || r.ByteCount < shortest) shortest = r.ByteCount;
    if ((skip == 0 || r.ByteCount < skip) && first >= ((r.Low >> (8 * (r.ByteCount - 1))) & 0xFF) &&
        first <= ((r.High >> (8 * (r.ByteCount - 1))) & 0xFF))
      skip = r.ByteCount;
  }
  // Example: with ranges 00..80 (1 byte) and 8140..9FFC (2 bytes), bytes 82 20 give Code 0x8220,
  // Length 0, and Pos advanced by 2.
  if (skip == 0) skip = shortest > 0 ? shortest : 1;
  // Cut to the bytes that remain, so Pos never passes the end of Bytes.
  const size_t n = std::min(size_t(skip), Bytes.size() - Pos);
  Code = 0;
  for (size_t k = 0; k < n; ++k) Code = (Code << 8) | static_cast<uint8_t>(Bytes[Pos + k]);
  Length = 0;  // no code of the encoding
  Pos += n;
  return true;
}
