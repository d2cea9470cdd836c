/*
 * Decodes, once, a compressed bundle of predefined CMaps embedded in the program into maps from
 * character codes of a given byte length to CIDs or Unicode values. TPredefinedCMapStore owns
 * every map. Maps are found by name through TPDFPredefinedCMap::Find, while maps marked as
 * per-collection Unicode tables are reached only through CollectionCIDToUnicode. A map may name a
 * parent: NextCode takes the code space of the nearest map in the chain that has one, and Lookup
 * searches a map's own ranges before its parent's. The store is built on first use and only read
 * afterwards.
 */
#include "engine/fonts/PDFPredefinedCMap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/resources/Embedded.h"

// Declares the embedded bundle orv_cid_cmaps and its size, which the store's constructor reads
// through orv::EmbeddedBytes.
ORV_EMBEDDED(orv_cid_cmaps)

// Reads the bundle once. Every count and offset is checked against the data: a bundle that does
// not read as written leaves the maps it could not read out.
class TPredefinedCMapStore {
 public:
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const TPredefinedCMapStore& Get() {
    static const TPredefinedCMapStore store;
    return store;
  }
  const TPDFPredefinedCMap* Find(std::string_view Name) const {
    const auto it = byName_.find(std::string(Name));
    return it == byName_.end() ? nullptr : it->second;
  }
  // Any collection number outside 0 to 3 gives nullptr.
  const TPDFPredefinedCMap* Unicode(TCIDCollection C) const {
    const int32_t i = static_cast<int32_t>(C);
    return i >= 0 && i < 4 ? unicode_[size_t(i)] : nullptr;
  }

 private:
  // A little-endian reader limited to the bytes from Pos to End. A failed read returns 0 and the
  // flag never clears, so callers check Ok once after a group of reads.
  class TReader {
   public:
    TReader(std::string_view Data, size_t Pos, size_t End) : data_(Data), pos_(Pos), end_(std::min(End, Data.size())) {}
    bool Ok() const { return ok_; }
    uint8_t Byte() {
      if (pos_ >= end_) {
        ok_ = false;
        return 0;
      }
      return static_cast<uint8_t>(data_[pos_++]);
    }
    uint32_t U32() {
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v |= uint32_t(Byte()) << (8 * k);
      return v;
    }
    // Seven bits per byte, low group first, while the top bit is set: bytes 0xAC 0x02 give 0x2C +
    // (2 << 7) = 300. More than ten bytes, or running out of data, fails.
    uint64_t Varint() {
      uint64_t v = 0;
      for (int shift = 0; shift < 64; shift += 7) {
        const uint8_t b = Byte();
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80) || !ok_) return v;
      }
      ok_ = false;
      return 0;
    }
    // 0, 1, 2 and 3 decode to 0, -1, 1 and -2.
    int64_t Zigzag() {
      const uint64_t v = Varint();
      return (v & 1) ? -int64_t(v >> 1) - 1 : int64_t(v >> 1);
    }
    // One length byte, then that many bytes, so a text holds at most 255 bytes.
    std::string Text() {
      const uint8_t n = Byte();
      if (!ok_ || n > end_ - pos_) {
        ok_ = false;
        return {};
      }
      std::string s(data_.substr(pos_, n));
      pos_ += n;
      return s;
    }

   private:
    std::string_view data_;
    size_t pos_, end_;
    bool ok_ = true;
  };

  TPredefinedCMapStore() {
    std::string data;
    try {
      const std::string_view packed = orv::EmbeddedBytes(orv_cid_cmaps, orv_cid_cmaps_size);
      data = InflateBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    } catch (const EPDFFilterError&) {
      return;
    }
    // A bundle that fails to inflate, is too short or lacks the OCM1 mark leaves the store empty,
    // and every lookup then gives nullptr.
    if (data.size() < 8 || data.compare(0, 4, "OCM1") != 0) return;
    TReader header(data, 4, data.size());
    const uint32_t count = header.U32();
    if (count > 4096) return;
    struct TEntry {
      std::string Parent;
      uint8_t Kind = 0;
    };
    std::vector<TEntry> entries;
    for (uint32_t i = 0; i < count && header.Ok(); ++i) {
      auto map = std::make_unique<TPDFPredefinedCMap>();
      map->name_ = header.Text();
      TEntry e;
      e.Parent = header.Text();
      map->wmode_ = header.Byte() == 1 ? 1 : 0;
      e.Kind = header.Byte();
      const uint8_t collection = header.Byte();
      const uint32_t offset = header.U32(), length = header.U32();
      // A damaged header stops the reading, because later entries cannot be located; a damaged
      // body drops only its own map. entries and maps_ are pushed together, so their indexes
      // match.
      if (!header.Ok() || collection > 3 || offset > data.size() || length > data.size() - offset) break;
      map->collection_ = static_cast<TCIDCollection>(collection);
      if (!ReadBody(TReader(data, offset, size_t(offset) + length), *map)) continue;
      entries.push_back(e);
      maps_.push_back(std::move(map));
    }
    for (size_t i = 0; i < maps_.size(); ++i) {
      TPDFPredefinedCMap& map = *maps_[i];
      // Kind 1 is a collection's CID-to-Unicode table: the first one per collection is kept, and
      // it is not found by name. Of several maps with one name, emplace keeps the first.
      if (entries[i].Kind == 1) {
        if (!unicode_[size_t(map.collection_)]) unicode_[size_t(map.collection_)] = &map;
        continue;
      }
      byName_.emplace(map.name_, &map);
    }
    // Parents are found by name; a chain that would come back to a map is cut there.
    for (size_t i = 0; i < maps_.size(); ++i) {
      if (entries[i].Kind == 1 || entries[i].Parent.empty()) continue;
      const TPDFPredefinedCMap* parent = Find(entries[i].Parent);
      // The candidate's chain is followed as linked so far. Reaching this map would close a loop,
      // so the map then gets no parent.
      for (const TPDFPredefinedCMap* p = parent; p; p = p->parent_)
        if (p == maps_[i].get()) parent = nullptr;
      maps_[i]->parent_ = parent;
    }
  }

  static bool ReadBody(TReader R, TPDFPredefinedCMap& Map) {
    const uint64_t spaces = R.Varint();
    if (!R.Ok() || spaces > 64) return false;
    for (uint64_t i = 0; i < spaces; ++i) {
      TOrvelPDFCodespaceRange r;
      r.ByteCount = R.Byte();
      const uint64_t low = R.Varint(), high = R.Varint();
      if (!R.Ok() || r.ByteCount < 1 || r.ByteCount > 4 || low > high || high > 0xFFFFFFFFu) return false;
      r.Low = uint32_t(low);
      r.High = uint32_t(high);
      Map.codespace_.push_back(r);
    }
    const uint64_t count = R.Varint();
    if (!R.Ok() || count > 1000000) return false;
    Map.ranges_.reserve(size_t(count));
    // Each range reads as: byte count; Low as a delta from the previous Low (reset when the byte
    // count changes); High - Low; Value as a zigzag delta from the previous Value. (2, 0x20, 0x5E,
    // +1) then (2, 0x60, 0x10, +95) give 0x20-0x7E from 1 and 0x80-0x90 from 96.
    uint8_t lastBytes = 0;
    uint64_t low = 0;
    int64_t value = 0;
    for (uint64_t i = 0; i < count; ++i) {
      TPDFPredefinedCMap::TRange r;
      r.Bytes = R.Byte();
      if (r.Bytes != lastBytes) low = 0;
      low += R.Varint();
      const uint64_t span = R.Varint();
      value += R.Zigzag();
      if (!R.Ok() || r.Bytes < 1 || r.Bytes > 4 || low + span > 0xFFFFFFFFu || value < 0 || value > 0x10FFFF)
        return false;
      r.Low = uint32_t(low);
      r.High = uint32_t(low + span);
      r.Value = uint32_t(value);
      // Sorted and apart, as the generator writes them; anything else is not the bundle.
      if (!Map.ranges_.empty()) {
        const TPDFPredefinedCMap::TRange& p = Map.ranges_.back();
        if (r.Bytes < p.Bytes || (r.Bytes == p.Bytes && r.Low <= p.High)) return false;
      }
      lastBytes = r.Bytes;
      Map.ranges_.push_back(r);
    }
    return true;
  }

  std::vector<std::unique_ptr<TPDFPredefinedCMap>> maps_;
  std::map<std::string, const TPDFPredefinedCMap*> byName_;
  const TPDFPredefinedCMap* unicode_[4] = {nullptr, nullptr, nullptr, nullptr};
};

TCIDCollection CIDCollectionOf(std::string_view Info) {
  // Registry "Adobe", then the ordering; the supplement does not matter.
  if (Info.starts_with("Adobe-Japan1-")) return TCIDCollection::Japan1;
  if (Info.starts_with("Adobe-GB1-")) return TCIDCollection::GB1;
  if (Info.starts_with("Adobe-CNS1-")) return TCIDCollection::CNS1;
  if (Info.starts_with("Adobe-Korea1-")) return TCIDCollection::Korea1;
  return TCIDCollection::None;
}

const TPDFPredefinedCMap* TPDFPredefinedCMap::Find(std::string_view Name) {
  return TPredefinedCMapStore::Get().Find(Name);
}

bool TPDFPredefinedCMap::NextCode(std::string_view Bytes, size_t& Pos, uint32_t& Code, int32_t& Length) const {
  const TPDFPredefinedCMap* spaces = this;
  while (spaces->codespace_.empty() && spaces->parent_) spaces = spaces->parent_;
  return NextCodespaceCode(spaces->codespace_, Bytes, Pos, Code, Length);
}

// upper_bound finds the first range ordered after (Length, Code); only the range before it can
// hold the code. A 2-byte range 0x8140-0x817E with Value 633 maps code 0x8142 to 635.
bool TPDFPredefinedCMap::Lookup(uint32_t Code, int32_t Length, uint32_t& Value) const {
  for (const TPDFPredefinedCMap* m = this; m; m = m->parent_) {
    const auto it = std::upper_bound(m->ranges_.begin(), m->ranges_.end(), std::make_pair(Length, Code),
                                     [](const std::pair<int32_t, uint32_t>& K, const TRange& R) {
                                       return K.first < R.Bytes || (K.first == R.Bytes && K.second < R.Low);
                                     });
    if (it != m->ranges_.begin()) {
      const TRange& r = *(it - 1);
      if (r.Bytes == Length && Code >= r.Low && Code <= r.High) {
        Value = r.Value + (Code - r.Low);
        return true;
      }
    }
  }
  return false;
}

// 0 stands for no mapping: a length below 1, an unmapped code, or a value above 65535.
uint32_t TPDFPredefinedCMap::LookupCID(uint32_t Code, int32_t Length) const {
  uint32_t cid = 0;
  if (Length < 1 || !Lookup(Code, Length, cid) || cid > 65535) return 0;
  return cid;
}

// The Unicode tables are keyed by CID as a 2-byte code.
char32_t CollectionCIDToUnicode(TCIDCollection Collection, uint32_t CID) {
  const TPDFPredefinedCMap* table = TPredefinedCMapStore::Get().Unicode(Collection);
  uint32_t u = 0;
  if (!table || CID > 0xFFFF || !table->Lookup(CID, 2, u) || u > 0x10FFFF) return 0;
  return char32_t(u);
}
