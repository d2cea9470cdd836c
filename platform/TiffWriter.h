#pragma once
// TIFF files written by the platform's image encoder (what the "image/tiff" encoder of GDI+
// wrote): a colour image as 8-bit RGB with LZW compression, or a bilevel image with CCITT Group 4
// (T.6) compression, each one strip, little-endian, with the resolution in dots per inch.
// Also the Group 4 coder itself, over the shared fax code tables.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Stream.h"

namespace plat {

// Group 4 (T.6) coding of packed bilevel rows (most significant bit first, 1 = black), Stride
// bytes apart, ended by the end-of-facsimile-block code and padded to a byte.
std::string EncodeFaxG4(const uint8_t* Rows, int32_t Width, int32_t Height, int64_t Stride);

// TIFF LZW coding (codes of 9 to 12 bits, most significant bit first, with the clear and
// end-of-information codes), as a TIFF strip holds it.
std::string EncodeTiffLZW(const uint8_t* Data, int64_t Size);

// Group 4 coding a row at a time: the same code as EncodeFaxG4 of the rows put.
class FaxG4Coder {
 public:
  explicit FaxG4Coder(int32_t Width);
  ~FaxG4Coder();
  // One packed row of Width pixels (most significant bit first, 1 = black).
  void PutRow(const uint8_t* Row);
  // The end-of-facsimile-block code.
  void Finish();
  // The whole bytes coded so far (a byte still being filled stays); Take: everything, the last
  // byte padded (after Finish).
  std::string TakeWhole();
  std::string Take();

 private:
  struct TState;
  int32_t width_;
  std::unique_ptr<TState> state_;
};

// TIFF LZW coding fed a piece at a time: the same code as EncodeTiffLZW of the pieces joined.
// The coded bytes are appended to Out, which the caller may empty between calls.
class TiffLZWCoder {
 public:
  explicit TiffLZWCoder(std::string& Out);
  void Add(const uint8_t* Data, int64_t Size);
  // The last string, the end-of-information code and the padding of the last byte.
  void Finish();

 private:
  static constexpr int32_t Clear = 256, EndOfInformation = 257, First = 258, Full = 4094;
  // The string table as a hash of (prefix code, byte) -> code. A generation number per slot
  // empties the table at a clear code without touching its memory.
  static constexpr int SlotBits = 13;
  static constexpr uint32_t Slots = 1u << SlotBits;  // twice the codes, so probes stay short
  struct TSlot {
    uint32_t Key = 0;
    uint32_t Generation = 0;
    int32_t Code = 0;
  };
  void Put(int32_t Code);
  void Grow();

  std::string& out_;
  std::vector<TSlot> table_;
  uint32_t generation_ = 1;
  uint64_t bits_ = 0;  // pending bits, the oldest highest
  int pending_ = 0;
  int width_ = 9;
  int32_t next_ = First;
  int32_t prefix_ = -1;  // the string being matched; -1 before the first byte
};

// A TIFF of one strip written a row at a time, top row first, straight into Target from its
// position: the coded strip goes out as it is made (never held whole), and the header's
// directory offset is written by seeking back when the file is finished. Rows are Width pixels
// of 4 bytes (B, G, R, unused). The file is the one WriteTiffRGB or WriteTiffG4 writes for the
// same pixels. Stream errors raise; a strip that would pass the 4 GiB offsets of the format
// raises EStreamError.
class TiffRowWriter {
 public:
  enum TKind : uint8_t { tkRGB, tkG4 };
  TiffRowWriter(TStream& Target, TKind Kind, int32_t Width, int32_t Height, double DpiX, double DpiY);
  ~TiffRowWriter();
  TiffRowWriter(const TiffRowWriter&) = delete;
  TiffRowWriter& operator=(const TiffRowWriter&) = delete;
  // The next row (rows past Height are ignored).
  void PutRow(const uint8_t* Pixels);
  // The rest of the strip, the resolutions and the directory; the stream is left at the file's end.
  void Finish();

 private:
  void Flush();

  TStream& target_;
  TKind kind_;
  int32_t width_, height_;
  double dpiX_, dpiY_;
  int64_t start_ = 0;
  int32_t rows_ = 0;
  int64_t stripBytes_ = 0;
  std::string coded_;  // coded bytes not yet written
  std::vector<uint8_t> row_;
  std::unique_ptr<TiffLZWCoder> lzw_;
  std::unique_ptr<FaxG4Coder> fax_;
};

// A 24-bit RGB TIFF of the picture (BGRA pixels; alpha dropped), LZW-compressed.
void WriteTiffRGB(const Image& Picture, double DpiX, double DpiY, TStream& Target);
// A bilevel Group 4 TIFF (WhiteIsZero) of the picture: a pixel is black when its luminance
// (0.299 R + 0.587 G + 0.114 B) is below 128.
void WriteTiffG4(const Image& Picture, double DpiX, double DpiY, TStream& Target);

}  // namespace plat
