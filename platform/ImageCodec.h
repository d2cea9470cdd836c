#pragma once
// The platform's picture codecs (what the Windows imaging service decoded and encoded): BMP (own
// reader), PNG (libpng), JPEG (libjpeg), TIFF (libtiff, one frame per directory) and GIF
// (giflib, one frame per image, composed on the logical screen) are read into 32-bit frames; PNG,
// JPEG, GIF (and, through TiffWriter, TIFF and BMP) are written.
//
// Pictures are outside data: every size is checked against the pixel budget before pixels are
// allocated (the budget counts the pixels of all frames together), and damaged data raises
// EPictureError, never more.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Device.h"
#include "platform/Stream.h"

namespace plat {

class EPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PictureFormat : uint8_t { Unknown, BMP, PNG, JPEG, TIFF, GIF };

// The format the first bytes announce.
PictureFormat SniffPicture(const void* Data, size_t Size);

// Turns Count CMYK pixels (C, M, Y, K bytes, 0 no ink, 255 full ink) into R, G, B bytes.
using CmykConverter = std::function<void(const uint8_t* Cmyk, uint8_t* Rgb, size_t Count)>;
// The plain formula: R = (255 - C)(255 - K) / 255, and likewise G from M and B from Y.
void SimpleCmykToRgb(const uint8_t* Cmyk, uint8_t* Rgb, size_t Count);

struct PictureLoadOptions {
  // Largest number of pixels of all frames together; below 1 means Bitmap::PixelBudget().
  int64_t MaxPixels = 0;
  // Converts the samples through the embedded ICC profile (PNG iCCP, JPEG APP2, TIFF tag 34675)
  // to sRGB; when clear, or when the profile cannot be used, the samples are taken as they are.
  bool ColorManaged = false;
  // CMYK JPEG samples (after the Adobe inversion) to RGB; SimpleCmykToRgb when empty.
  CmykConverter CmykToRgb;
  // Most frames read from one file (TIFF directories, GIF images).
  int32_t MaxFrames = 4096;
};

struct PictureFrame {
  Image Pixels;            // B, G, R, A; alpha 255 where the picture is opaque
  bool HasAlpha = false;   // some pixel is not opaque
  // The palette picture itself when the file held one without transparency (BMP, PNG and
  // bilevel TIFF): kept so that it can be written again with its own depth and palette.
  Bitmap Indexed;
};

struct DecodedPicture {
  PictureFormat Format = PictureFormat::Unknown;
  std::vector<PictureFrame> Frames;
  double DpiX = 96, DpiY = 96;  // from the file, 96 when it gives none
  std::string IccProfile;       // the embedded profile, as stored
};

// Reads the picture from the stream's position to its end. Raises EPictureError for an unknown
// format, damaged data, or sizes over the budget.
DecodedPicture LoadPicture(TStream& Source, const PictureLoadOptions& Options = {});
DecodedPicture LoadPicture(const std::string& Bytes, const PictureLoadOptions& Options = {});

// Writers of one frame. PNG: the indexed picture when there is one (same depth and palette),
// else RGBA when HasAlpha, else RGB. JPEG: baseline, the given quality, alpha dropped. GIF: 8-bit
// palette of the picture's own colours when there are 256 or fewer, else of the nearest entries
// of a 6x6x6 colour cube and grey ramp; alpha dropped. Resolution written where the format has
// one. Raise EPictureError when the writer fails.
void WritePicturePng(const PictureFrame& Frame, double DpiX, double DpiY, TStream& Target);
void WritePictureJpeg(const PictureFrame& Frame, double DpiX, double DpiY, int32_t Quality, TStream& Target);
void WritePictureGif(const PictureFrame& Frame, TStream& Target);

}  // namespace plat
