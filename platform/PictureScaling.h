#pragma once
// Resampling of 32-bit pictures to the device pixels they cover, one axis at a time.
//
// Along an axis where a device pixel covers more than one picture pixel, the device pixel takes
// the average of the picture pixels it covers, each weighted by how much of it lies inside (area
// averaging), so a feature one picture pixel wide stays visible as a lighter line however much the
// picture is reduced. Along an axis where the picture is enlarged, a device pixel takes the
// picture pixel under its centre (hard pixel edges) or blends the two nearest pixel centres
// (smooth).
//
// Pixels are read premultiplied (B, G, R, A with the colours multiplied by A, as cairo keeps them;
// an opaque picture is that in either form), so colours average by their opacity.
#include <cstdint>
#include <vector>

#include "platform/Device.h"

namespace plat {

// For each of Count device pixels along one axis: the picture pixels it takes and their weights.
class ScaleAxis {
 public:
  // Weights of one device pixel sum to this.
  static constexpr int32_t One = 1 << 14;

  // Device pixel d covers the picture coordinates Start + Step * [d, d + 1] of a line of
  // SourceLength pixels (0 < Step; picture pixel i covers [i, i + 1]). Where Step exceeds 1 the
  // pixels it covers are averaged by area; elsewhere, as Enlarge says, the pixel under the centre
  // is taken (Nearest: the first of the two where the centre lies on their boundary), the two whose
  // centres lie nearest are blended by distance (Smooth), or the pixels are averaged by area all
  // the same (Average). Coordinates outside the line take its edge pixels.
  ScaleAxis(int32_t SourceLength, double Start, double Step, int32_t Count, Interpolation Enlarge);

  int32_t Count() const { return int32_t(first_.size()); }
  int32_t First(int32_t D) const { return first_[size_t(D)]; }
  int32_t Taps(int32_t D) const { return offset_[size_t(D) + 1] - offset_[size_t(D)]; }
  const uint16_t* Weights(int32_t D) const { return weights_.data() + offset_[size_t(D)]; }
  // The largest number of picture pixels one device pixel takes.
  int32_t MaxTaps() const { return maxTaps_; }

 private:
  void Add(int32_t First, const std::vector<double>& Pending);
  std::vector<int32_t> first_;
  std::vector<int32_t> offset_{0};
  std::vector<uint16_t> weights_;
  int32_t maxTaps_ = 0;
};

// The Across.Count() x Down.Count() device pixels of a picture: device pixel (x, y) takes the
// picture pixels (u, v) that Across gives for x and Down gives for y, where picture pixel (u, v)
// is the 4 bytes at Origin + u * StepU + v * StepV (so a flipped or turned picture is read in
// place, with negative or exchanged steps). Its pixels must be premultiplied (or opaque); so are
// the result's. A cancel (Cancel.h) stops it with an empty picture.
Image ResamplePicture(const uint8_t* Origin, int64_t StepU, int64_t StepV, const ScaleAxis& Across,
                      const ScaleAxis& Down);

}  // namespace plat
