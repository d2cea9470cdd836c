#include "platform/PictureScaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Cancel.h"

namespace plat {

ScaleAxis::ScaleAxis(int32_t SourceLength, double Start, double Step, int32_t Count, Interpolation Enlarge) {
  const int32_t n = std::max(SourceLength, 1);
  Count = std::max(Count, 0);
  first_.reserve(size_t(Count));
  offset_.reserve(size_t(Count) + 1);
  std::vector<double> pending;
  auto pixel = [n](double V) { return int32_t(std::clamp(std::floor(V), 0.0, double(n - 1))); };
  for (int32_t d = 0; d < Count; ++d) {
    pending.clear();
    int32_t first = 0;
    if (Step > 1 || Enlarge == Interpolation::Average) {
      // Area: the share of each picture pixel inside [a, b].
      const double a = std::clamp(Start + Step * d, 0.0, double(n));
      const double b = std::clamp(Start + Step * (d + 1), 0.0, double(n));
      if (!(b - a > 1e-9)) {
        first = pixel(a >= n ? n - 1 : a);
        pending.push_back(1);
      } else {
        first = pixel(a);
        const int32_t last = std::clamp(int32_t(std::ceil(b)) - 1, first, n - 1);
        for (int32_t i = first; i <= last; ++i) pending.push_back(std::min(b, double(i + 1)) - std::max(a, double(i)));
      }
    } else if (Enlarge == Interpolation::Nearest) {
      // The pixel under the centre; a centre on the boundary of two pixels takes the first of
      // them (boundaries met within rounding count as met exactly).
      double s = Start + Step * (d + 0.5);
      if (std::fabs(s - std::nearbyint(s)) < 1e-7) s = std::nearbyint(s);
      first = pixel(std::ceil(s) - 1);
      pending.push_back(1);
    } else {
      // The two pixel centres around the device pixel's centre, blended by distance.
      const double s = Start + Step * (d + 0.5) - 0.5;
      const double base = std::floor(s);
      if (base < 0 || base >= n - 1) {
        first = pixel(base < 0 ? 0 : s);
        pending.push_back(1);
      } else {
        first = int32_t(base);
        pending.push_back(1 - (s - base));
        pending.push_back(s - base);
      }
    }
    Add(first, pending);
  }
}

void ScaleAxis::Add(int32_t First, const std::vector<double>& Pending) {
  // Fixed-point weights summing to One exactly: each is the step of the rounded running sum, so
  // the rounding never piles up (however many pixels share a device pixel) and none is negative;
  // zero weights at either end are left out.
  double total = 0;
  for (double w : Pending) total += std::max(w, 0.0);
  std::vector<int32_t> q(Pending.size(), 0);
  if (total > 0) {
    double running = 0;
    int32_t before = 0;
    for (size_t i = 0; i < Pending.size(); ++i) {
      running += std::max(Pending[i], 0.0);
      const int32_t upTo = i + 1 == Pending.size() ? One : int32_t(std::lround(running / total * One));
      q[i] = upTo - before;
      before = upTo;
    }
  } else {
    q[0] = One;
  }
  size_t lo = 0, hi = q.size();
  while (lo + 1 < hi && q[lo] == 0) ++lo;
  while (hi > lo + 1 && q[hi - 1] == 0) --hi;
  first_.push_back(First + int32_t(lo));
  for (size_t i = lo; i < hi; ++i) weights_.push_back(uint16_t(q[i]));
  offset_.push_back(int32_t(weights_.size()));
  maxTaps_ = std::max(maxTaps_, int32_t(hi - lo));
}

Image ResamplePicture(const uint8_t* Origin, int64_t StepU, int64_t StepV, const ScaleAxis& Across,
                      const ScaleAxis& Down) {
  const int32_t w = Across.Count(), h = Down.Count();
  Image out(w, h);
  out.Premultiplied = true;
  if (out.Empty()) return out;
  if (Across.MaxTaps() == 1 && Down.MaxTaps() == 1) {
    // One picture pixel for each device pixel (an enlargement with hard edges): copied.
    for (int32_t y = 0; y < h; ++y) {
      if ((y & 255) == 0 && CancelRequested()) return Image();
      const uint8_t* line = Origin + int64_t(Down.First(y)) * StepV;
      uint8_t* o = out.Pixel(0, y);
      for (int32_t x = 0; x < w; ++x) std::memcpy(o + size_t(x) * 4, line + int64_t(Across.First(x)) * StepU, 4);
    }
    return out;
  }
  // Picture rows filtered across (16 bits a channel: the value times 256), kept in a ring while
  // later device rows still need them; device rows take picture rows in ascending order and share
  // at most two with the row before, so three slots keep every row that is used again. (A slot a
  // tap of a strong reduction, up to thousands of rows, would hold that many device-wide rows.)
  const int32_t slots = std::min(Down.MaxTaps() + 1, 3);
  const size_t rowValues = size_t(w) * 4;
  std::vector<uint16_t> rows(size_t(slots) * rowValues);
  std::vector<int64_t> rowOf(size_t(slots), -1);
  auto filtered = [&](int32_t V) -> const uint16_t* {
    const size_t slot = size_t(V % slots);
    uint16_t* r = rows.data() + slot * rowValues;
    if (rowOf[slot] == V) return r;
    rowOf[slot] = V;
    const uint8_t* line = Origin + int64_t(V) * StepV;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t taps = Across.Taps(x);
      const uint16_t* wt = Across.Weights(x);
      const uint8_t* p = line + int64_t(Across.First(x)) * StepU;
      uint16_t* o = r + size_t(x) * 4;
      if (taps == 1) {
        o[0] = uint16_t(p[0] << 8), o[1] = uint16_t(p[1] << 8), o[2] = uint16_t(p[2] << 8), o[3] = uint16_t(p[3] << 8);
        continue;
      }
      uint32_t b = 32, g = 32, rr = 32, a = 32;
      for (int32_t k = 0; k < taps; ++k, p += StepU) {
        const uint32_t f = wt[k];
        b += f * p[0], g += f * p[1], rr += f * p[2], a += f * p[3];
      }
      o[0] = uint16_t(b >> 6), o[1] = uint16_t(g >> 6), o[2] = uint16_t(rr >> 6), o[3] = uint16_t(a >> 6);
    }
    return r;
  };
  std::vector<uint32_t> sums(rowValues);
  for (int32_t y = 0; y < h; ++y) {
    // A cancel stops the work: an empty picture, which draws nothing.
    if ((y & 63) == 0 && CancelRequested()) return Image();
    const int32_t taps = Down.Taps(y), first = Down.First(y);
    const uint16_t* wt = Down.Weights(y);
    uint8_t* o = out.Pixel(0, y);
    if (taps == 1) {
      const uint16_t* r = filtered(first);
      for (size_t i = 0; i < rowValues; ++i) o[i] = uint8_t(std::min<uint32_t>(255, (uint32_t(r[i]) + 128) >> 8));
      continue;
    }
    std::fill(sums.begin(), sums.end(), 1u << 21);
    for (int32_t k = 0; k < taps; ++k) {
      const uint16_t* r = filtered(first + k);
      const uint32_t f = wt[k];
      for (size_t i = 0; i < rowValues; ++i) sums[i] += f * r[i];
    }
    for (size_t i = 0; i < rowValues; ++i) o[i] = uint8_t(std::min<uint32_t>(255, sums[i] >> 22));
  }
  return out;
}

}  // namespace plat
