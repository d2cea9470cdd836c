#include "engine/fonts/PDFInstalledOutlines.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/fonts/TTFToVectorConverter.h"

namespace {

// A bounds-checked big-endian reader over a table.
class TTableReader {
 public:
  explicit TTableReader(std::string_view Data) : data_(Data) {}
  bool U16(size_t At, uint32_t& Value) const {
    if (At > data_.size() || data_.size() - At < 2) return false;
    Value = (uint32_t(uint8_t(data_[At])) << 8) | uint8_t(data_[At + 1]);
    return true;
  }
  bool U32(size_t At, uint32_t& Value) const {
    uint32_t hi = 0, lo = 0;
    if (!U16(At, hi) || !U16(At + 2, lo)) return false;
    Value = (hi << 16) | lo;
    return true;
  }
  bool Tag(size_t At, std::string_view& Value) const {
    if (At > data_.size() || data_.size() - At < 4) return false;
    Value = data_.substr(At, 4);
    return true;
  }

 private:
  std::string_view data_;
};

// The most glyphs a coverage table is walked for (a table of many wide ranges would otherwise
// cost billions of steps); a face has at most 65,536 glyphs.
constexpr size_t kCoverageBudget = size_t(1) << 20;

// Calls Visit(glyph, coverage index) for each glyph of a coverage table, while the budget lasts.
template <typename F>
void WalkCoverage(const TTableReader& R, size_t At, size_t& Budget, F&& Visit) {
  uint32_t format = 0, count = 0;
  if (Budget == 0 || !R.U16(At, format) || !R.U16(At + 2, count)) return;
  if (format == 1) {
    for (uint32_t i = 0; i < count && Budget > 0; ++i, --Budget) {
      uint32_t glyph = 0;
      if (!R.U16(At + 4 + 2 * size_t(i), glyph)) return;
      Visit(glyph, i);
    }
  } else if (format == 2) {
    for (uint32_t i = 0; i < count && Budget > 0; ++i) {
      uint32_t start = 0, end = 0, index = 0;
      const size_t record = At + 4 + 6 * size_t(i);
      if (!R.U16(record, start) || !R.U16(record + 2, end) || !R.U16(record + 4, index)) return;
      --Budget;  // a record costs a step even when its range is empty
      for (uint32_t g = start; g <= end && Budget > 0; ++g, --Budget) Visit(g, index + (g - start));
    }
  }
}

// The substitutions of one single-substitution subtable (format 1: a delta; format 2: a list).
// Glyphs substituted already are kept in Seen: the first substitution of a glyph wins.
void ReadSingleSubstitution(const TTableReader& R, size_t At, size_t& Budget, std::vector<bool>& Seen,
                            std::vector<std::pair<uint16_t, uint16_t>>& Out) {
  auto add = [&](uint32_t Glyph, uint32_t Substitute) {
    if (Seen[Glyph & 0xFFFF]) return;
    Seen[Glyph & 0xFFFF] = true;
    Out.push_back({uint16_t(Glyph), uint16_t(Substitute & 0xFFFF)});
  };
  uint32_t format = 0, coverage = 0;
  if (!R.U16(At, format) || !R.U16(At + 2, coverage)) return;
  if (format == 1) {
    uint32_t delta = 0;
    if (!R.U16(At + 4, delta)) return;
    WalkCoverage(R, At + coverage, Budget, [&](uint32_t Glyph, uint32_t) {
      add(Glyph, Glyph + delta);
    });
  } else if (format == 2) {
    uint32_t count = 0;
    if (!R.U16(At + 4, count)) return;
    WalkCoverage(R, At + coverage, Budget, [&](uint32_t Glyph, uint32_t Index) {
      uint32_t substitute = 0;
      if (Index < count && R.U16(At + 6 + 2 * size_t(Index), substitute)) add(Glyph, substitute);
    });
  }
}

}  // namespace

std::vector<std::pair<uint16_t, uint16_t>> ReadVerticalSubstitutions(std::string_view GSUB) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  const TTableReader r(GSUB);
  uint32_t major = 0, featureList = 0, lookupList = 0;
  if (!r.U16(0, major) || major != 1 || !r.U16(6, featureList) || !r.U16(8, lookupList)) return out;
  // The lookups of the features tagged 'vrt2', else those tagged 'vert' (in every script).
  uint32_t featureCount = 0, lookupCount = 0;
  if (!r.U16(featureList, featureCount) || !r.U16(lookupList, lookupCount)) return out;
  std::vector<uint32_t> lookups;
  // Feature records may share one feature table: each is read once.
  std::vector<uint32_t> featuresRead;
  for (std::string_view wanted : {"vrt2", "vert"}) {
    for (uint32_t i = 0; i < featureCount; ++i) {
      std::string_view tag;
      uint32_t offset = 0, count = 0;
      const size_t record = size_t(featureList) + 2 + 6 * size_t(i);
      if (!r.Tag(record, tag) || !r.U16(record + 4, offset)) break;
      if (tag != wanted) continue;
      if (std::find(featuresRead.begin(), featuresRead.end(), offset) != featuresRead.end()) continue;
      featuresRead.push_back(offset);
      const size_t feature = size_t(featureList) + offset;
      if (!r.U16(feature + 2, count)) continue;
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t index = 0;
        if (r.U16(feature + 4 + 2 * size_t(k), index) && index < lookupCount) lookups.push_back(index);
      }
    }
    if (!lookups.empty()) break;
  }
  std::sort(lookups.begin(), lookups.end());
  lookups.erase(std::unique(lookups.begin(), lookups.end()), lookups.end());
  size_t budget = kCoverageBudget;
  std::vector<bool> seen(65536, false);
  for (uint32_t index : lookups) {
    uint32_t offset = 0, type = 0, subtables = 0;
    if (!r.U16(size_t(lookupList) + 2 + 2 * size_t(index), offset)) continue;
    const size_t lookup = size_t(lookupList) + offset;
    if (!r.U16(lookup, type) || !r.U16(lookup + 4, subtables)) continue;
    // Every subtable read costs one step of the budget too, so subtables named again and again
    // (or empty ones) cannot make the walk endless.
    for (uint32_t k = 0; k < subtables && budget > 0; ++k, --budget) {
      uint32_t sub = 0;
      if (!r.U16(lookup + 6 + 2 * size_t(k), sub)) break;
      size_t at = lookup + sub;
      uint32_t kind = type;
      if (type == 7) {
        // An extension lookup: the real type and a 32-bit offset from the extension subtable.
        uint32_t format = 0, extended = 0;
        if (!r.U16(at, format) || format != 1 || !r.U16(at + 2, kind) || !r.U32(at + 4, extended)) continue;
        at += extended;
      }
      if (kind == 1) ReadSingleSubstitution(r, at, budget, seen, out);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  return out;
}

TPDFInstalledOutlines& TPDFInstalledOutlines::Shared() {
  static TPDFInstalledOutlines store;
  return store;
}

uint32_t TPDFInstalledOutlines::FaceNumber(const plat::FontFace& Face) {
  if (!Face.Found()) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  const auto key = std::make_pair(Face.File, Face.Index);
  if (const auto it = faceNumbers_.find(key); it != faceNumbers_.end()) return it->second;
  faces_.push_back(TFace{Face, false, {}});
  const uint32_t number = uint32_t(faces_.size());
  faceNumbers_.emplace(key, number);
  return number;
}

uint32_t TPDFInstalledOutlines::VerticalGlyph(uint32_t Face, uint32_t Glyph) {
  plat::FontFace face;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (Face == 0 || Face > faces_.size()) return Glyph;
    const TFace& f = faces_[Face - 1];
    if (f.SubstitutionsRead) {
      const auto it = std::lower_bound(f.Vertical.begin(), f.Vertical.end(), std::make_pair(uint16_t(Glyph), uint16_t(0)));
      return it != f.Vertical.end() && it->first == Glyph ? it->second : Glyph;
    }
    face = f.Face;
  }
  // Read the table outside the lock; a second thread reading it too gives the same result.
  std::string table;
  const uint32_t size = plat::GetFontData(face, "GSUB", 0, nullptr, 0);
  if (size != plat::GDI_ERROR && size > 0) {
    table.resize(size);
    if (plat::GetFontData(face, "GSUB", 0, table.data(), size) != size) table.clear();
  }
  std::vector<std::pair<uint16_t, uint16_t>> vertical = ReadVerticalSubstitutions(table);
  {
    std::lock_guard<std::mutex> guard(lock_);
    TFace& f = faces_[Face - 1];
    if (!f.SubstitutionsRead) {
      f.Vertical = std::move(vertical);
      f.SubstitutionsRead = true;
    }
  }
  return VerticalGlyph(Face, Glyph);
}

TPDFInstalledOutlines::TOutline TPDFInstalledOutlines::Read(const plat::FontFace& Face, uint32_t Glyph,
                                                            TPlacement Placement) const {
  plat::GLYPHMETRICS metrics;
  const plat::MAT2 identity;
  const uint32_t size = plat::GetGlyphIndexOutlineNative(Face, 1000, Glyph, identity, metrics, nullptr, 0);
  if (size == 0 || size == plat::GDI_ERROR) return nullptr;
  std::vector<uint8_t> buffer(size);
  if (plat::GetGlyphIndexOutlineNative(Face, 1000, Glyph, identity, metrics, buffer.data(), size) != size) return nullptr;
  TTTFToVectorConverter converter;
  converter.ConvertNativeOutline(buffer.data(), size);
  auto shape = std::make_shared<TPDFGenericShape>();
  switch (Placement) {
    case TPlacement::Upright:
      converter.AppendToShape(*shape);
      break;
    case TPlacement::Turned:
      // A quarter turn clockwise about the middle of the em box (x 0..1000, y -120..880).
      converter.AppendToShape(*shape, [](const TFontPoint& P) {
        constexpr double cx = 500, cy = 380;
        return TFontPoint{cx + (P.Y - cy), cy - (P.X - cx)};
      });
      break;
    case TPlacement::Moved: {
      // The middle of the outline's box goes to the point opposite it across the em box's middle:
      // a mark at the lower left of a horizontal cell sits at the upper right of a vertical one.
      double left = std::numeric_limits<double>::max(), right = -left, bottom = left, top = -left;
      auto note = [&](const TFontPoint& P) {
        left = std::min(left, P.X), right = std::max(right, P.X);
        bottom = std::min(bottom, P.Y), top = std::max(top, P.Y);
      };
      const TFontCurveCollection& curves = converter.Curves();
      for (const TFontPoint& p : curves.StartPoints) note(p);
      for (const auto& contour : curves.Parts)
        for (const TFontPart& part : contour) {
          if (const auto* line = std::get_if<TFontLine>(&part)) {
            note(line->EndPoint);
          } else {
            const auto& c = std::get<TFontSpline>(part);
            note(c.FirstControl), note(c.SecondControl), note(c.EndPoint);
          }
        }
      const double dx = left <= right ? 1000 - (left + right) : 0, dy = bottom <= top ? 760 - (bottom + top) : 0;
      converter.AppendToShape(*shape, [dx, dy](const TFontPoint& P) { return TFontPoint{P.X + dx, P.Y + dy}; });
      break;
    }
  }
  shape->ShrinkToFit();
  return shape;
}

TPDFInstalledOutlines::TOutline TPDFInstalledOutlines::Outline(uint32_t Face, uint32_t Glyph, TPlacement Placement) {
  const uint64_t key = KeyOf(Face, Glyph, Placement);
  plat::FontFace face;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (Face == 0 || Face > faces_.size()) return nullptr;
    if (const auto it = index_.find(key); it != index_.end()) {
      recent_.splice(recent_.begin(), recent_, it->second);
      return it->second->Shape;
    }
    face = faces_[Face - 1].Face;
  }
  // Read outside the lock (the face itself is read under the platform's own lock).
  TOutline shape = Read(face, Glyph, Placement);
  ++reads_;
  // A glyph without an outline is remembered at the cost of its entry.
  const size_t cost = 64 + (shape ? shape->Bytes() : 0);
  std::lock_guard<std::mutex> guard(lock_);
  if (const auto it = index_.find(key); it != index_.end()) return it->second->Shape;  // another thread's
  recent_.push_front(TEntry{key, shape, cost});
  index_.emplace(key, recent_.begin());
  bytes_ += cost;
  EvictLocked();
  return shape;
}

void TPDFInstalledOutlines::EvictLocked() {
  // The newest entry stays even when it alone exceeds the budget: its caller draws it now.
  while (bytes_ > budget_ && recent_.size() > 1) {
    const TEntry& last = recent_.back();
    bytes_ -= last.Cost;
    index_.erase(last.Key);
    recent_.pop_back();
  }
}

void TPDFInstalledOutlines::SetBudget(size_t Budget) {
  std::lock_guard<std::mutex> guard(lock_);
  budget_ = Budget;
  EvictLocked();
}

size_t TPDFInstalledOutlines::Budget() const {
  std::lock_guard<std::mutex> guard(lock_);
  return budget_;
}

size_t TPDFInstalledOutlines::Bytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return bytes_;
}

void TPDFInstalledOutlines::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  recent_.clear();
  index_.clear();
  bytes_ = 0;
}
