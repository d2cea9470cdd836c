#pragma once
// The outlines of installed faces, shared by every font that draws with them: one store per
// process, bounded as a whole by a byte budget (least recently used outlines go first), safe to
// use from several threads at once (engines may run on several). A font that stands in for many
// font objects of a document (forty copies of one Japanese font) keeps one outline per glyph of
// the face, not one per copy. Each face's vertical substitutions (the OpenType 'vrt2' or 'vert'
// feature of its GSUB table) are read once, on first use.
//
// An outline handed out stays valid while the caller holds it, even when the store drops it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fonts/PDFGenericShape.h"
#include "platform/InstalledFonts.h"

// The single substitutions of the vertical writing feature of a GSUB table: 'vrt2' when the font
// has it, else 'vert' (lookups of type 1, directly or through extension lookups; other lookup
// types are passed over). Sorted by glyph; the first lookup that substitutes a glyph wins. A table
// that cannot be read gives what was read before the fault.
std::vector<std::pair<uint16_t, uint16_t>> ReadVerticalSubstitutions(std::string_view GSUB);

class TPDFInstalledOutlines {
 public:
  // How an outline is placed in its em (1000 units, y upwards, the em box from -120 to 880).
  enum class TPlacement : uint8_t {
    Upright = 0,
    Turned = 1,  // a quarter turn clockwise about the middle of the em box
    Moved = 2,   // moved to the opposite corner of the em box (the ideographic comma and full stop)
  };
  using TOutline = std::shared_ptr<const TPDFGenericShape>;

  static constexpr size_t DefaultBudget = size_t(48) << 20;

  // The store of the process.
  static TPDFInstalledOutlines& Shared();

  explicit TPDFInstalledOutlines(size_t Budget = DefaultBudget) : budget_(Budget) {}
  TPDFInstalledOutlines(const TPDFInstalledOutlines&) = delete;
  TPDFInstalledOutlines& operator=(const TPDFInstalledOutlines&) = delete;

  // A number for a face (the same for the same file and index), 0 for a face not found.
  uint32_t FaceNumber(const plat::FontFace& Face);
  // The glyph that vertical writing draws for Glyph in a face: its vertical substitution, or
  // Glyph itself when the face has none.
  uint32_t VerticalGlyph(uint32_t Face, uint32_t Glyph);
  // The outline of a glyph of a face in 1000-unit glyph space, placed as asked; read from the face
  // once and then shared. nullptr for a glyph without an outline (a space, a missing glyph).
  TOutline Outline(uint32_t Face, uint32_t Glyph, TPlacement Placement);

  // A new budget; the least recently used outlines go until the rest fits.
  void SetBudget(size_t Budget);
  size_t Budget() const;
  // Bytes charged for the outlines kept now (never above the budget but for the one just made).
  size_t Bytes() const;
  // Outlines read from faces so far (a count of work, for measuring).
  uint64_t Reads() const { return reads_.load(); }
  // Drops every outline (the faces and their substitutions stay).
  void Clear();

 private:
  struct TFace {
    plat::FontFace Face;
    bool SubstitutionsRead = false;
    std::vector<std::pair<uint16_t, uint16_t>> Vertical;
  };
  struct TEntry {
    uint64_t Key;
    TOutline Shape;  // nullptr: no outline
    size_t Cost;
  };

  static uint64_t KeyOf(uint32_t Face, uint32_t Glyph, TPlacement Placement) {
    return (uint64_t(Face) << 40) | (uint64_t(Placement) << 32) | Glyph;
  }
  TOutline Read(const plat::FontFace& Face, uint32_t Glyph, TPlacement Placement) const;
  void EvictLocked();

  mutable std::mutex lock_;
  size_t budget_;
  size_t bytes_ = 0;
  std::atomic<uint64_t> reads_{0};
  std::vector<TFace> faces_;  // face number - 1
  std::map<std::pair<std::string, int32_t>, uint32_t> faceNumbers_;
  std::list<TEntry> recent_;  // most recently used first
  std::unordered_map<uint64_t, std::list<TEntry>::iterator> index_;
};
