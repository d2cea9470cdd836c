#include "engine/render/PDFGlyphCache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// Origins beyond this many pixels from the device's corner are drawn as paths (and a whole
// pixel of them still fits an int32_t).
constexpr double MaxOrigin = 1 << 24;

// The step of the sub-pixel grid nearest to the fraction of V, with V's whole pixel (the next
// pixel when the fraction rounds up to a whole one).
void Quantise(double V, int32_t Steps, int32_t& Whole, uint8_t& Phase) {
  double whole = std::floor(V);
  double step = std::nearbyint((V - whole) * Steps);
  if (step >= Steps) {
    whole += 1;
    step = 0;
  }
  Whole = int32_t(whole);
  Phase = uint8_t(step);
}

}  // namespace

bool TPDFGlyphCache::Place(const TPDFMatrix& Matrix, double EmUnits, uint64_t Font, std::string_view Glyph,
                           bool Antialias, TKey& Key, int32_t& X, int32_t& Y, TPDFMatrix& MaskMatrix) {
  for (double v : Matrix)
    if (!std::isfinite(v)) return false;
  const double em = EmUnits * std::max(std::hypot(Matrix[0], Matrix[1]), std::hypot(Matrix[2], Matrix[3]));
  if (!(em > 0) || em > MaxEmPixels) return false;
  if (std::fabs(Matrix[4]) > MaxOrigin || std::fabs(Matrix[5]) > MaxOrigin) return false;
  Key.Font = Font;
  Key.Glyph.assign(Glyph);
  for (int i = 0; i < 4; ++i) Key.Linear[i] = std::bit_cast<uint32_t>(float(Matrix[size_t(i)]));
  Key.Antialias = Antialias;
  Quantise(Matrix[4], PhaseStepsX, X, Key.PhaseX);
  Quantise(Matrix[5], PhaseStepsY, Y, Key.PhaseY);
  // The mask is drawn with the float values of the key, so that every glyph that shares the key
  // gets the same mask whichever of them made it.
  for (int i = 0; i < 4; ++i) MaskMatrix[size_t(i)] = double(std::bit_cast<float>(Key.Linear[i]));
  MaskMatrix[4] = double(Key.PhaseX) / PhaseStepsX;
  MaskMatrix[5] = double(Key.PhaseY) / PhaseStepsY;
  return true;
}

size_t TPDFGlyphCache::THash::operator()(const TKey& K) const {
  size_t h = std::hash<std::string_view>{}(K.Glyph);
  auto mix = [&h](uint64_t V) { h ^= size_t(V) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  mix(K.Font);
  mix((uint64_t(K.Linear[0]) << 32) | K.Linear[1]);
  mix((uint64_t(K.Linear[2]) << 32) | K.Linear[3]);
  mix((uint64_t(K.PhaseX) << 16) | (uint64_t(K.PhaseY) << 8) | uint64_t(K.Antialias));
  return h;
}

const plat::CoverageMask* TPDFGlyphCache::Find(const TKey& Key) {
  auto it = index_.find(Key);
  if (it == index_.end()) return nullptr;
  ++hits_;
  if (it->second != entries_.begin()) entries_.splice(entries_.begin(), entries_, it->second);
  return &it->second->Mask;
}

const plat::CoverageMask* TPDFGlyphCache::Add(const TKey& Key, plat::CoverageMask Mask) {
  ++misses_;
  auto old = index_.find(Key);
  if (old != index_.end()) {
    bytes_ -= Cost(*old->second);
    entries_.erase(old->second);
    index_.erase(old);
  }
  TEntry entry{Key, std::move(Mask)};
  const size_t cost = Cost(entry);
  if (cost > budget_) return nullptr;
  Evict(budget_ - cost);
  entries_.push_front(std::move(entry));
  index_.emplace(Key, entries_.begin());
  bytes_ += cost;
  return &entries_.front().Mask;
}

void TPDFGlyphCache::Evict(size_t Keep) {
  while (bytes_ > Keep && !entries_.empty()) {
    bytes_ -= Cost(entries_.back());
    index_.erase(entries_.back().Key);
    entries_.pop_back();
  }
}

void TPDFGlyphCache::SetBudget(size_t Budget) {
  budget_ = Budget;
  Evict(budget_);
}

void TPDFGlyphCache::Clear() {
  index_.clear();
  entries_.clear();
  bytes_ = 0;
}
