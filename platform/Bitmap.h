#pragma once
// Device-independent bitmaps of the platform layer: 1, 4 and 8 bits per pixel with a palette,
// 24 bits per pixel stored B,G,R and 32 bits per pixel stored B,G,R,X. Rows are kept top-down,
// each padded to a multiple of 4 bytes (the Windows DIB layout, so a pf32bit bitmap is directly a
// cairo RGB24 image). Reads and writes Windows BMP files; the writer always uses the 40-byte
// information header, so the pixels-per-metre fields sit at byte offsets 38 and 42 of the file.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Graphic.h"
#include "platform/Stream.h"

namespace plat {

enum TPixelFormat : uint8_t { pf1bit, pf4bit, pf8bit, pf24bit, pf32bit };

// Allocator of byte buffers whose bytes are left as they are on a growing resize (no zeroing):
// for pixel buffers that are written whole right after they are made.
template <typename T>
struct TNoInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TNoInitAllocator<U>;
  };
  TNoInitAllocator() = default;
  template <typename U>
  TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* P) noexcept {
    ::new (static_cast<void*>(P)) U;
  }
  template <typename U, typename... A>
  void construct(U* P, A&&... Args) {
    ::new (static_cast<void*>(P)) U(std::forward<A>(Args)...);
  }
};
using TPixelBuffer = std::vector<uint8_t, TNoInitAllocator<uint8_t>>;

// Tag of the bitmap constructor that leaves the pixels unwritten.
struct TNoFill {};
inline constexpr TNoFill NoFill{};

// Bits per pixel of a format (1, 4, 8, 24 or 32).
int BitsPerPixel(TPixelFormat Format);

struct TPaletteEntry {
  uint8_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TPaletteEntry&) const = default;
};

// Raised on resource failures (a size that cannot be allocated) and on BMP data that cannot be
// read (not a bitmap, an unsupported kind, data cut short).
class EBitmapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Bitmap : public Graphic {
 public:
  // Largest pixel buffer one bitmap may allocate; callers with a decoding budget check theirs
  // first, this only keeps a size arithmetic slip from asking for absurd memory.
  static constexpr int64_t MaxBytes = int64_t{1} << 32;
  // Largest number of pixels (width x height) of a picture read from a file (LoadFromStream),
  // checked before anything is allocated. The engine's limits unit keeps it equal to its bitmap
  // budget; values below 1 restore the default (2^28).
  static constexpr int64_t DefaultPixelBudget = int64_t{1} << 28;
  static int64_t PixelBudget();
  static void SetPixelBudget(int64_t Pixels);

  Bitmap() = default;
  Bitmap(int32_t Width, int32_t Height, TPixelFormat Format = pf24bit);
  // The same with every byte of the pixel data set to Fill (one pass over the memory).
  Bitmap(int32_t Width, int32_t Height, TPixelFormat Format, uint8_t Fill);
  // The same with the pixels left unwritten (only the padding at the end of each row is 0): for
  // a caller that writes every pixel of every row before the bitmap is read. Saves the pass over
  // the memory that zeroing takes.
  Bitmap(int32_t Width, int32_t Height, TPixelFormat Format, TNoFill);

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  TPixelFormat PixelFormat() const { return format_; }
  bool Empty() const override { return width_ == 0 || height_ == 0; }

  // New size; the overlapping part of the picture is kept, new pixels are 0. Negative sizes and
  // sizes over MaxBytes raise EBitmapError.
  void SetSize(int32_t Width, int32_t Height);
  void SetWidth(int32_t Width) override { SetSize(Width, height_); }
  void SetHeight(int32_t Height) override { SetSize(width_, Height); }
  // Converts the pixels. To an indexed format: the current palette is used when it fits the new
  // format, else the format's default palette (1 bit: black and white; 4 bits: the 16 standard
  // colours; 8 bits: a 6x6x6 colour cube and a grey ramp); each pixel takes the nearest entry by
  // RGB distance, and indexed pixels whose palette fits keep their index. From an indexed format
  // the palette is expanded. 32 to 24 bits drops the fourth byte; 24 to 32 bits sets it to 0.
  void SetPixelFormat(TPixelFormat Format);

  // Bytes of one stored row (padded to 4) and of the used part of a row.
  int64_t Stride() const { return stride_; }
  int64_t RowBytes() const { return (int64_t{width_} * BitsPerPixel(format_) + 7) / 8; }
  // Row Y (0 is the top row). Y must be in 0..Height-1.
  uint8_t* ScanLine(int32_t Y) { return data_.data() + int64_t{Y} * stride_; }
  const uint8_t* ScanLine(int32_t Y) const { return data_.data() + int64_t{Y} * stride_; }
  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }

  // The palette of an indexed bitmap (1..2^bits entries); empty for 24 and 32 bits.
  const std::vector<TPaletteEntry>& Palette() const { return palette_; }
  // Sets the palette of an indexed bitmap (entries beyond 2^bits are dropped; an empty palette
  // gives the default one). Ignored for 24 and 32 bits.
  void SetPalette(std::vector<TPaletteEntry> Entries);

  // Packed colour of a pixel, 0x00BBGGRR (red in the low byte); indexed pixels through the
  // palette. Out-of-range coordinates give 0 and are ignored by SetPixel.
  uint32_t GetPixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, uint32_t Color);
  // Index of an indexed pixel (0 for other formats or out of range).
  uint8_t GetIndex(int32_t X, int32_t Y) const;
  void SetIndex(int32_t X, int32_t Y, uint8_t Index);

  // Resolution kept with the bitmap and written into BMP headers (pixels per metre, 0: unknown).
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;

  // Copies another bitmap (size, format, pixels, palette, resolution).
  void Assign(const Bitmap& Source) { *this = Source; }

  // Writes a BMP file: 14-byte file header, 40-byte information header, the palette of an indexed
  // bitmap, then the rows bottom-up, uncompressed.
  void SaveToStream(TStream& Stream) const override;
  // Reads a BMP file from the stream's position: information headers of 12, 40, 52, 56, 108 or
  // 124 bytes; uncompressed 1, 4, 8, 16, 24 and 32 bits, bit-field 16 and 32 bits (16 bits
  // become 24-bit pixels) and run-length 4 and 8 bits; bottom-up and top-down rows. Raises EBitmapError for anything else or
  // data cut short; the bitmap is unchanged then.
  void LoadFromStream(TStream& Stream) override;
  // Draws the pixels stretched into the rectangle (no file in between).
  void Draw(gdi::DC& Canvas, const TRect& Rect) override;

 private:
  void Allocate(int32_t Width, int32_t Height, TPixelFormat Format, TPixelBuffer& Data, int64_t& Stride,
                uint8_t Fill = 0, bool Written = true) const;
  void DecodeRunLength(const std::string& Data, int Bits);

  int32_t width_ = 0, height_ = 0;
  TPixelFormat format_ = pf24bit;
  int64_t stride_ = 0;
  TPixelBuffer data_;
  std::vector<TPaletteEntry> palette_;
};

// A 24-bit BMP file written a row at a time, top row first, from rows of Width pixels of 4 bytes
// (B, G, R, unused): the file Bitmap::SaveToStream writes for those pixels at 24 bits with the
// given resolution, each row put at its place in the bottom-up file by seeking (from the stream's
// position when made). A picture over the format's 4 GiB raises EBitmapError before anything is
// written; stream errors raise.
class BmpRowWriter {
 public:
  BmpRowWriter(TStream& Target, int32_t Width, int32_t Height, int32_t XPelsPerMeter, int32_t YPelsPerMeter);
  // The next row (rows past Height are ignored).
  void PutRow(const uint8_t* Pixels);
  // Leaves the stream at the file's end.
  void Finish();

 private:
  TStream& target_;
  int32_t width_, height_;
  int64_t start_ = 0, stride_ = 0;
  int32_t rows_ = 0;
  std::vector<uint8_t> row_;
};

// Default palette of an indexed format (see SetPixelFormat).
std::vector<TPaletteEntry> DefaultPalette(TPixelFormat Format);

}  // namespace plat
