#pragma once
// PNG files through libpng for the platform's imaging (what the Windows imaging service decoded
// and encoded). Palette pictures stay indexed with their own bit depth and palette, so a 1-bit
// picture with two colours goes out as a 1-bit PNG with exactly two palette entries and comes back
// the same way.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Stream.h"

namespace plat {

// Raised on PNG data libpng refuses (damaged, cut short, over the pixel limit).
class EPngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PngPicture {
  // Palette files of 1, 4 and 8 bits keep their depth (2-bit files become 4-bit) and palette;
  // grey files without transparency become 8-bit with a 256-level grey palette; RGB files become
  // 24-bit; files with an alpha channel, or grey and RGB files with a tRNS colour, become 32-bit
  // B,G,R,A. 16-bit samples are cut to their high byte. The resolution (pixels per metre) comes
  // from pHYs when its unit is the metre.
  Bitmap Pixels;
  bool HasAlpha = false;                // the fourth byte of the 32-bit pixels is alpha
  std::vector<uint8_t> PaletteAlpha;    // tRNS of a palette file, one entry per palette entry
  std::string IccProfile;               // the iCCP profile, uncompressed
};

// Decodes the PNG file at the stream's position. Pictures of more than MaxPixels pixels are
// refused before their pixels are allocated.
PngPicture DecodePng(TStream& Source, int64_t MaxPixels);

// Encodes a bitmap: indexed bitmaps as palette files of the same depth with their palette (and a
// tRNS chunk from PaletteAlpha when it is given), 24-bit bitmaps as RGB, 32-bit bitmaps as RGBA
// when Alpha is set (the fourth byte) and as RGB otherwise. pHYs is written when the bitmap has a
// resolution.
void EncodePng(const Bitmap& Picture, TStream& Target, bool Alpha = false,
               const std::vector<uint8_t>* PaletteAlpha = nullptr);

}  // namespace plat
