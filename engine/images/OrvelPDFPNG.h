#pragma once
// The engine's PNG unit (ISO/IEC 15948).
//
// TPNGWriter turns a bitmap, optionally with an alpha mask, a transparent colour or an ICC
// profile, into a PNG file: 8-bit RGB or RGBA, one IDAT chunk, filter None. The page export
// writes PNG pages with it, and the image decoder and drawing surfaces hand images with masks to
// the platform's imaging as in-memory PNG streams.
//
// TPNGReader walks the chunks of a PNG file and records where the palette, the transparency
// chunk and the first image-data chunk lie (positions-only mode, used to patch the palette of a
// PNG made for a stencil mask). Its full decoding turns a PNG into the sample streams of a PDF
// image: zlib-compressed colour samples plus zlib-compressed alpha samples, or the untouched
// compressed image data where that can stand as it is (to be read with the PNG predictors).
//
// Neither class reports errors through its result: a file that cannot be read leaves the fields
// at their defaults. Sizes from the file are checked against the data and the engine's decoding
// budgets (TOrvelPDFLimits) before anything is allocated; an image over budget is not decoded.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Stream.h"

// Raised by TPNGWriter::SaveToStream when the image data cannot be compressed (a resource
// failure); nothing is written then.
class EPNGError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPNGWriter {
 public:
  // Writes the bitmap as 24 bits per pixel; no alpha, no transparent colour, no profile,
  // resolution 0. A 24- or 32-bit bitmap is read where it is (it must outlive the writer and stay
  // unchanged); another format is copied and converted.
  explicit TPNGWriter(const plat::Bitmap& Source);
  // The same for a bitmap handed over (a temporary): the writer keeps it.
  explicit TPNGWriter(plat::Bitmap&& Source);
  // A picture of Width x Height pixels whose rows Rows gives, one at a time from the top: row R
  // as 32-bit pixels (blue, green, red, unused), valid until the next call. A picture drawn in
  // bands is written so without being held whole. Rows may throw; SaveToStream then fails as
  // for a compression failure.
  using TRowSource = std::function<const uint8_t*(int32_t Row)>;
  TPNGWriter(int32_t Width, int32_t Height, TRowSource Rows);
  TPNGWriter(const TPNGWriter&) = delete;
  TPNGWriter& operator=(const TPNGWriter&) = delete;

  // Resolution written into pHYs (dots per inch; values below 0 count as 0).
  void SetResolution(int32_t Dpi) { resolution_ = Dpi; }
  // Packed colour 0x00BBGGRR written as the tRNS colour of an RGB file (ignored when an alpha
  // mask is held, since tRNS is not allowed with colour type 6).
  void SetTransparentColor(uint32_t Color);
  // Alpha from the first byte (blue) of each pixel of the mask forced to 24 bits, complemented
  // when Invert is set. The mask keeps its own size and is sampled to the bitmap's size. A null
  // or empty mask is ignored.
  void SetAlphaMask(const plat::Bitmap* Mask, bool Invert);
  // Profile bytes, written compressed into iCCP under the name "ORVProfile". An empty profile
  // holds none.
  void SetICCProfile(const std::string& Profile);

  // Writes signature, IHDR, pHYs, tRNS (transparent colour without mask), iCCP (profile), one
  // IDAT and IEND. A stream written at its end takes the image data as it is compressed (the
  // picture is not held compressed whole); a failure then cuts it back to where it started.
  void SaveToStream(plat::TStream& Stream) const;

  // Image data (filter bytes included) of at least this many bytes is compressed in pieces on
  // several threads; smaller pictures (a page up to about 200 dpi) in one piece on the calling
  // thread, which takes less processor time: no piece is primed again with the data before it,
  // and no large buffer is made for a piece.
  static constexpr size_t ParallelMinBytes = size_t{8} << 20;

 private:
  int32_t resolution_ = 0;
  const plat::Bitmap* source_ = nullptr;  // the bitmap written: the caller's or converted_
  TRowSource rows_;                       // or the rows of a picture given a row at a time
  int32_t width_ = 0, height_ = 0;        // that picture's size
  plat::Bitmap converted_;
  bool alpha_ = false;
  std::vector<std::vector<uint8_t>> alphaRows_;
  bool transparency_ = false;
  uint32_t transparentColor_ = 0;
  std::string iccProfile_;  // compressed
};

class TPNGReader {
 public:
  TPNGReader() = default;

  // Reads the chunks from the stream's position; then, unless PositionsOnly is set, decodes the
  // image when it is decodable (compression and filter method 0, non-zero size, image data).
  void LoadFromStream(plat::TStream& Stream);
  // Fills ColorSamples and AlphaSamples from ImageData (see the fields).
  void DecodeImage();

  // From IHDR.
  uint32_t Width = 0;
  uint32_t Height = 0;
  int32_t BitDepth = 0;
  // Bits per component of the results: the bit depth, or 8 after a 16-to-8 reduction.
  int32_t ColorBitsPerComponent = 0;
  int32_t AlphaBitsPerComponent = 0;
  uint8_t ColorType = 0;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;

  int32_t PaletteCount = 0;   // PLTE length div 3
  std::string Palette;        // PLTE data as stored (R G B triples)
  std::string Transparency;   // tRNS data as stored
  std::string ImageData;      // the IDAT data joined (compressed)

  // Results of DecodeImage: zlib streams of the colour samples (palette indices for palette
  // images) and of the alpha samples (empty without alpha), rows packed to whole bytes. With
  // PassThrough set, ColorSamples is ImageData itself (compressed, with PNG filter bytes).
  std::string ColorSamples;
  std::string AlphaSamples;

  // Resolution in dots per inch from pHYs (96 x 96 without one).
  int32_t HorizontalResolution = 96;
  int32_t VerticalResolution = 96;

  uint8_t PassThrough = 0;    // set by DecodeImage when ColorSamples is the untouched image data
  uint8_t ReduceColor16 = 0;  // option: 16-bit colour samples are cut to 8 bits
  uint8_t ReduceAlpha16 = 0;  // option: 16-bit alpha samples are cut to 8 bits
  uint8_t PositionsOnly = 0;  // option: image data is not collected and nothing is decoded

  // Stream positions: the first byte of the PLTE data; the length field of the tRNS chunk and of
  // the first IDAT chunk (0 when absent).
  int64_t PaletteOffset = 0;
  int64_t TransparencyOffset = 0;
  int64_t ImageDataOffset = 0;
};
