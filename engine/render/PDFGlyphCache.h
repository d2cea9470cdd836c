#pragma once
// TPDFGlyphCache: coverage masks of drawn glyphs, so that a glyph shown again at the same size and
// slant is painted from its mask instead of being filled as a path once more.
//
// A mask is made for one glyph drawer (its serial number), one glyph key, one linear part of the
// glyph-to-device matrix and one sub-pixel phase of the glyph origin: the origin's fraction of a
// pixel is taken to the nearest sixteenth of a pixel on each axis (PhaseStepsX, PhaseStepsY). The
// glyph is drawn with its origin at that fraction, and the mask is painted at the origin's whole
// pixel, so a glyph lies at most 1/32 pixel away from where its path would be filled (coarser
// grids gave more hits but moved text pages measurably away from the reference renderers).
//
// The cache keeps at most Budget bytes of masks (their values plus a fixed charge per entry) and
// forgets the least recently used ones first. It belongs to one renderer (not shared between
// threads) and lives as long as the renderer does, across the pages that renderer draws.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/fonts/PDFMatrix.h"
#include "platform/Device.h"

class TPDFGlyphCache {
 public:
  // Steps of the sub-pixel grid per pixel on each axis.
  static constexpr int32_t PhaseStepsX = 16;
  static constexpr int32_t PhaseStepsY = 16;
  // Glyphs larger than this many device pixels per em (on either axis) are not cached.
  static constexpr double MaxEmPixels = 256;
  static constexpr size_t DefaultBudget = size_t(4) << 20;
  // What an entry costs beyond its mask values (key, list node, hash node).
  static constexpr size_t EntryOverhead = 128;

  struct TKey {
    uint64_t Font = 0;
    std::string Glyph;
    uint32_t Linear[4] = {};  // the matrix's a, b, c, d as float bits
    uint8_t PhaseX = 0, PhaseY = 0;
    bool Antialias = true;
    friend bool operator==(const TKey&, const TKey&) = default;
  };

  // Where a glyph whose glyph-to-device matrix is Matrix goes: the key (with the glyph drawer's
  // serial and the glyph key), the whole device pixel of its origin, and the matrix to draw the
  // mask with (the linear part of Matrix, the translation the origin's phase). False when the
  // glyph is not to be cached (a matrix that is not finite, an origin far off the device, a size
  // over MaxEmPixels for an em of EmUnits glyph units).
  static bool Place(const TPDFMatrix& Matrix, double EmUnits, uint64_t Font, std::string_view Glyph, bool Antialias,
                    TKey& Key, int32_t& X, int32_t& Y, TPDFMatrix& MaskMatrix);

  explicit TPDFGlyphCache(size_t Budget = DefaultBudget) : budget_(Budget) {}
  TPDFGlyphCache(const TPDFGlyphCache&) = delete;
  TPDFGlyphCache& operator=(const TPDFGlyphCache&) = delete;

  // The mask kept for Key (made the most recently used), or nullptr.
  const plat::CoverageMask* Find(const TKey& Key);
  // Keeps Mask under Key and returns the kept mask (valid until the next Add or Clear). A mask
  // whose cost alone exceeds the budget is not kept: nullptr.
  const plat::CoverageMask* Add(const TKey& Key, plat::CoverageMask Mask);
  void Clear();
  // A new budget; the least recently used entries go until the rest fits.
  void SetBudget(size_t Budget);

  size_t Budget() const { return budget_; }
  // Bytes charged for the entries kept now (never above Budget()).
  size_t Bytes() const { return bytes_; }
  size_t Count() const { return entries_.size(); }
  // Masks looked up and found, and masks made, since the cache was created.
  uint64_t Hits() const { return hits_; }
  uint64_t Misses() const { return misses_; }

 private:
  struct THash {
    size_t operator()(const TKey& K) const;
  };
  struct TEntry {
    TKey Key;
    plat::CoverageMask Mask;
  };
  // Forgets the least recently used entries until at most Keep bytes are charged.
  void Evict(size_t Keep);
  static size_t Cost(const TEntry& E) { return E.Mask.Bytes() + E.Key.Glyph.size() + EntryOverhead; }

  size_t budget_;
  size_t bytes_ = 0;
  uint64_t hits_ = 0, misses_ = 0;
  std::list<TEntry> entries_;  // most recently used first
  std::unordered_map<TKey, std::list<TEntry>::iterator, THash> index_;
};
