/*
 * Holds a picture as rows of bytes, each padded to a multiple of four bytes, with row 0 at the
 * top. Formats of 1, 4 and 8 bits store palette indices; 24 and 32-bit pixels store blue, green,
 * red. Allocate works out the stride and fills the buffer. SetSize and SetPixelFormat build a new
 * buffer and only then swap it in, so a throw leaves the bitmap as it was. SaveToStream and
 * BmpRowWriter write uncompressed BMP files bottom row first. LoadFromStream checks a BMP file's
 * sizes against the pixel budget and the bytes on hand before it allocates. Colours travel packed
 * as R | G << 8 | B << 16.
 */
#include "platform/Bitmap.h"

#include "platform/Gdi.h"
#include "platform/GdiPlus.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unordered_map>

namespace plat {

// Any format not listed counts as 24 bits.
int BitsPerPixel(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf24bit: return 24;
    case pf32bit: return 32;
  }
  return 24;
}

namespace {

bool IsIndexed(TPixelFormat Format) { return Format == pf1bit || Format == pf4bit || Format == pf8bit; }

// Entries an indexed format can address: 1 << bits, so 2, 16 or 256; 0 for 24 and 32-bit.
size_t PaletteCapacity(TPixelFormat Format) { return IsIndexed(Format) ? size_t{1} << BitsPerPixel(Format) : 0; }

// Red goes in the low byte: (255, 0, 0) packs to 0x0000FF.
uint32_t Pack(uint8_t R, uint8_t G, uint8_t B) { return R | (uint32_t{G} << 8) | (uint32_t{B} << 16); }

// Pixels run from the most significant bits. At 1 bit, X = 10 reads byte 1, bit 7 - 2 = 5. At 4
// bits an even X is the high nibble.
uint8_t ReadIndex(const uint8_t* Row, int32_t X, int Bits) {
  switch (Bits) {
    case 1: return (Row[X >> 3] >> (7 - (X & 7))) & 1;
    case 4: return (Row[X >> 1] >> ((X & 1) ? 0 : 4)) & 0x0F;
    default: return Row[X];
  }
}

// Only the pixel's own bits change; the other pixels sharing the byte keep theirs.
void WriteIndex(uint8_t* Row, int32_t X, int Bits, uint8_t Index) {
  switch (Bits) {
    case 1: {
      uint8_t mask = static_cast<uint8_t>(0x80 >> (X & 7));
      Row[X >> 3] = static_cast<uint8_t>((Index & 1) ? (Row[X >> 3] | mask) : (Row[X >> 3] & ~mask));
      break;
    }
    case 4: {
      int shift = (X & 1) ? 0 : 4;
      Row[X >> 1] = static_cast<uint8_t>((Row[X >> 1] & ~(0x0F << shift)) | ((Index & 0x0F) << shift));
      break;
    }
    default: Row[X] = Index;
  }
}

// Nearest palette entry by squared RGB distance (the first one on ties), cached per colour.
class TNearest {
 public:
  explicit TNearest(const std::vector<TPaletteEntry>& Palette) : palette_(Palette) {}
  // A strict < keeps the first entry on ties. An empty palette gives 0. The palette is held by
  // reference and must outlive this object.
  uint8_t Find(uint32_t Color) {
    auto it = cache_.find(Color);
    if (it != cache_.end()) return it->second;
    int r = Color & 0xFF, g = (Color >> 8) & 0xFF, b = (Color >> 16) & 0xFF;
    int best = 0;
    // Starts above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry
    // always wins the first compare.
    int bestDist = 1 << 30;
    for (size_t i = 0; i < palette_.size(); ++i) {
      int dr = r - palette_[i].Red, dg = g - palette_[i].Green, db = b - palette_[i].Blue;
      int d = dr * dr + dg * dg + db * db;
      if (d < bestDist) { bestDist = d; best = static_cast<int>(i); }
    }
    // The cache stops growing at 65536 colours; colours past that are searched each time.
    if (cache_.size() < 65536) cache_.emplace(Color, static_cast<uint8_t>(best));
    return static_cast<uint8_t>(best);
  }

 private:
  const std::vector<TPaletteEntry>& palette_;
  std::unordered_map<uint32_t, uint8_t> cache_;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void Put16(std::string& s, uint16_t v) { s.push_back(char(v & 0xFF)); s.push_back(char(v >> 8)); }
void Put32(std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF)); }

// Scale of a channel taken out of a bit field to 0..255.
struct TField {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit TField(uint32_t Mask) : mask(Mask) {
    // A zero mask returns at once; the shift loop would never end on it.
    if (!mask) return;
    while (!((mask >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
  }
  // Rounds to 0..255. With 5 bits, x = 16 gives (16 * 255 + 15) / 31 = 132. Fields wider than 8
  // bits keep their top 8 bits, so x * 255 cannot overflow.
  uint8_t Get(uint32_t v) const {
    if (!bits) return 0;
    uint32_t x = (v & mask) >> shift;
    uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    if (bits > 8) x >>= (bits - 8), max >>= (bits - 8);
    return static_cast<uint8_t>((x * 255 + max / 2) / max);
  }
};

}  // namespace

// The 8-bit palette is a 6x6x6 cube in steps of 51 plus 40 greys, 256 entries. The greys run from
// 6 to 248, leaving out the black and white the cube already holds. Formats that are not indexed
// get an empty palette.
std::vector<TPaletteEntry> DefaultPalette(TPixelFormat Format) {
  std::vector<TPaletteEntry> p;
  switch (Format) {
    case pf1bit:
      p = {{0, 0, 0}, {255, 255, 255}};
      break;
    case pf4bit:
      p = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
           {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
           {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
      break;
    case pf8bit:
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b)
            p.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51)});
      for (int i = 0; i < 40; ++i) {
        uint8_t v = static_cast<uint8_t>((i + 1) * 255 / 41);
        p.push_back({v, v, v});
      }
      break;
    default:
      break;
  }
  return p;
}

Bitmap::Bitmap(int32_t Width, int32_t Height, TPixelFormat Format) {
  format_ = Format;
  Allocate(Width, Height, Format, data_, stride_);
  width_ = Width;
  height_ = Height;
  palette_ = DefaultPalette(Format);
}

Bitmap::Bitmap(int32_t Width, int32_t Height, TPixelFormat Format, uint8_t Fill) {
  format_ = Format;
  Allocate(Width, Height, Format, data_, stride_, Fill);
  width_ = Width;
  height_ = Height;
  palette_ = DefaultPalette(Format);
}

namespace {

// Pictures of at least this many bytes get the large-page advice.
constexpr size_t LargePixels = size_t(4) << 20;

// Rounds the start up and the end down to 2 MiB, so only whole large pages inside the buffer get
// advice. A buffer holding no full aligned 2 MiB block gets none.
void AdviseLargePages(void* Data, size_t Bytes) {
  constexpr uintptr_t large = uintptr_t(2) << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(Data) + large - 1) & ~(large - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(Data) + Bytes) & ~(large - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

// Written = false: the bytes are not filled, and only the row padding is zeroed.
Bitmap::Bitmap(int32_t Width, int32_t Height, TPixelFormat Format, TNoFill) {
  format_ = Format;
  Allocate(Width, Height, Format, data_, stride_, 0, false);
  width_ = Width;
  height_ = Height;
  palette_ = DefaultPalette(Format);
}

// Stride is the row's bits rounded up to 32: width 10 at 24 bits is 240 bits, so 8 words or 32
// bytes. The size check divides rather than multiplies, so stride * Height cannot overflow. Stride
// is assigned only after everything else succeeds.
void Bitmap::Allocate(int32_t Width, int32_t Height, TPixelFormat Format, TPixelBuffer& Data, int64_t& Stride,
                      uint8_t Fill, bool Written) const {
  if (Width < 0 || Height < 0) throw EBitmapError("Invalid bitmap size");
  int64_t stride = ((int64_t{Width} * BitsPerPixel(Format) + 31) / 32) * 4;
  if (Height > 0 && stride > MaxBytes / Height) throw EBitmapError("Bitmap too large");
  const size_t bytes = static_cast<size_t>(stride * Height);
  try {
    // The fresh buffer is reserved and advised before resize touches it, because the advice must
    // come before the first write. A buffer whose capacity already fits skips this path.
    if (bytes >= LargePixels && Data.capacity() < bytes) {
      // A page-sized picture: its memory is asked for in large pages where the system gives them,
      // before the first write, so that filling it takes a few hundred page faults fewer (on a
      // 150 dpi page the faults cost as much as the drawing). Where large pages are not on, the
      // advice does nothing.
      TPixelBuffer fresh;
      fresh.reserve(bytes);
      AdviseLargePages(fresh.data(), bytes);
      fresh.resize(bytes);
      Data = std::move(fresh);
    } else if (Written) {
      Data.resize(bytes);
    } else {
      // Swapping with an empty buffer first means resize constructs every byte anew, and none of
      // the old picture is kept.
      TPixelBuffer().swap(Data);
      Data.resize(bytes);
    }
    if (Written) {
      // One memset (a fill through the allocator's construct is a loop of one-byte stores where
      // the compiler does not make it a memset, as in unoptimised and instrumented builds).
      if (bytes > 0) std::memset(Data.data(), Fill, bytes);
    } else {
      // The row padding stays 0 (files written from the bitmap hold no stray bytes there).
      const int64_t used = (int64_t{Width} * BitsPerPixel(Format) + 7) / 8;
      // Width 10 at 1 bit uses 2 of its 4 bytes, so bytes 2 and 3 of each row are zeroed.
      if (used < stride)
        for (int32_t y = 0; y < Height; ++y) std::memset(Data.data() + y * stride + used, 0, size_t(stride - used));
    }
  } catch (const std::bad_alloc&) {
    throw EBitmapError("Out of memory for bitmap");
  }
  Stride = stride;
}

// Rows with the same index are copied, up to the shorter height and narrower stride. No row is
// copied when either width is 0. The new area beyond the old picture holds what Allocate put
// there.
void Bitmap::SetSize(int32_t Width, int32_t Height) {
  if (Width == width_ && Height == height_) return;
  TPixelBuffer data;
  int64_t stride = 0;
  Allocate(Width, Height, format_, data, stride);
  const int32_t rows = (Width > 0 && width_ > 0) ? std::min(Height, height_) : 0;
  int64_t bytes = std::min(stride, stride_);
  for (int32_t y = 0; y < rows; ++y) std::memcpy(data.data() + y * stride, data_.data() + y * stride_, bytes);
  // Bits of the kept bytes that lie beyond a narrower new width are cleared so the row's padding
  // stays 0 (a file written later shows no stray pixels there).
  if (Width < width_) {
    int64_t used = (int64_t{Width} * BitsPerPixel(format_) + 7) / 8;
    for (int32_t y = 0; y < rows; ++y) {
      uint8_t* row = data.data() + y * stride;
      std::memset(row + used, 0, static_cast<size_t>(stride - used));
      // Width 10 at 1 bit gives used 2 and rem 2, so row[1] &= 0xC0 keeps just pixels 8 and 9.
      int rem = static_cast<int>((int64_t{Width} * BitsPerPixel(format_)) % 8);
      if (rem) row[used - 1] &= static_cast<uint8_t>(0xFF << (8 - rem));
    }
  }
  data_ = std::move(data);
  stride_ = stride;
  width_ = Width;
  height_ = Height;
}

// Ignored for 24 and 32-bit. An empty list brings back the default palette; a list that is too
// long is cut, so 20 entries on 4 bits keep 16.
void Bitmap::SetPalette(std::vector<TPaletteEntry> Entries) {
  if (!IsIndexed(format_)) return;
  if (Entries.empty()) Entries = DefaultPalette(format_);
  if (Entries.size() > PaletteCapacity(format_)) Entries.resize(PaletteCapacity(format_));
  palette_ = std::move(Entries);
}

// Coordinates outside the picture, or a format that is not indexed, read as 0.
uint8_t Bitmap::GetIndex(int32_t X, int32_t Y) const {
  if (!IsIndexed(format_) || X < 0 || Y < 0 || X >= width_ || Y >= height_) return 0;
  return ReadIndex(ScanLine(Y), X, BitsPerPixel(format_));
}

void Bitmap::SetIndex(int32_t X, int32_t Y, uint8_t Index) {
  if (!IsIndexed(format_) || X < 0 || Y < 0 || X >= width_ || Y >= height_) return;
  WriteIndex(ScanLine(Y), X, BitsPerPixel(format_), Index);
}

// An index past the palette's end, such as 200 with a 16-entry palette, reads as black (0).
uint32_t Bitmap::GetPixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return 0;
  const uint8_t* row = ScanLine(Y);
  switch (format_) {
    case pf24bit: return Pack(row[3 * X + 2], row[3 * X + 1], row[3 * X]);
    case pf32bit: return Pack(row[4 * X + 2], row[4 * X + 1], row[4 * X]);
    default: {
      uint8_t i = ReadIndex(row, X, BitsPerPixel(format_));
      if (i >= palette_.size()) return 0;
      return Pack(palette_[i].Red, palette_[i].Green, palette_[i].Blue);
    }
  }
}

// Indexed formats build a new TNearest on each call, so no cache carries over between calls. The
// fourth byte of a 32-bit pixel is left alone.
void Bitmap::SetPixel(int32_t X, int32_t Y, uint32_t Color) {
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return;
  uint8_t* row = ScanLine(Y);
  uint8_t r = Color & 0xFF, g = (Color >> 8) & 0xFF, b = (Color >> 16) & 0xFF;
  switch (format_) {
    case pf24bit: row[3 * X] = b; row[3 * X + 1] = g; row[3 * X + 2] = r; break;
    case pf32bit: row[4 * X] = b; row[4 * X + 1] = g; row[4 * X + 2] = r; break;
    default: WriteIndex(row, X, BitsPerPixel(format_), TNearest(palette_).Find(Color & 0xFFFFFF));
  }
}

// format_ changes only after the loop, so GetPixel still reads the old layout. An indexed target
// keeps the old palette if it fits, otherwise it takes the default one. With the same palette,
// indices are copied as they are: 1 to 8 bits keeps the 2 entries. Otherwise each colour is mapped
// to its nearest entry.
void Bitmap::SetPixelFormat(TPixelFormat Format) {
  if (Format == format_) return;
  TPixelBuffer data;
  int64_t stride = 0;
  Allocate(width_, height_, Format, data, stride);
  std::vector<TPaletteEntry> palette;
  if (IsIndexed(Format)) {
    palette = (IsIndexed(format_) && palette_.size() <= PaletteCapacity(Format)) ? palette_ : DefaultPalette(Format);
    if (palette.empty()) palette = DefaultPalette(Format);
  }
  const int srcBits = BitsPerPixel(format_), dstBits = BitsPerPixel(Format);
  const bool keepIndex = IsIndexed(format_) && IsIndexed(Format) && palette == palette_;
  TNearest nearest(palette);
  for (int32_t y = 0; width_ > 0 && y < height_; ++y) {
    const uint8_t* src = ScanLine(y);
    uint8_t* dst = data.data() + y * stride;
    for (int32_t x = 0; x < width_; ++x) {
      if (keepIndex) {
        WriteIndex(dst, x, dstBits, ReadIndex(src, x, srcBits));
        continue;
      }
      uint32_t c = GetPixel(x, y);
      switch (Format) {
        // c holds red in its low byte, so blue, which comes first in memory, is c >> 16.
        case pf24bit: dst[3 * x] = (c >> 16) & 0xFF; dst[3 * x + 1] = (c >> 8) & 0xFF; dst[3 * x + 2] = c & 0xFF; break;
        case pf32bit: dst[4 * x] = (c >> 16) & 0xFF; dst[4 * x + 1] = (c >> 8) & 0xFF; dst[4 * x + 2] = c & 0xFF; break;
        default: WriteIndex(dst, x, dstBits, nearest.Find(c));
      }
    }
  }
  data_ = std::move(data);
  stride_ = stride;
  format_ = Format;
  palette_ = std::move(palette);
}

namespace {

// The file and information headers of a BMP file (40-byte information header, no compression).
std::string BmpHeaders(int32_t Width, int32_t Height, TPixelFormat Format, int64_t Stride, uint32_t Colours,
                       int32_t XPelsPerMeter, int32_t YPelsPerMeter) {
  // Pixels begin after the 14-byte file header, the 40-byte info header and 4 bytes per palette
  // colour: 256 colours gives 1078.
  const uint32_t offBits = 14 + 40 + 4 * Colours;
  const int64_t image = Stride * Height;
  // The file size field has 32 bits, so offBits + image must fit in it.
  if (image > 0xFFFFFFFFll - offBits) throw EBitmapError("Bitmap too large for a BMP file");
  std::string h;
  h.reserve(offBits);
  h += "BM";
  Put32(h, static_cast<uint32_t>(offBits + image));
  Put32(h, 0);
  Put32(h, offBits);
  Put32(h, 40);
  Put32(h, static_cast<uint32_t>(Width));
  // A positive height marks the rows as stored bottom-up.
  Put32(h, static_cast<uint32_t>(Height));
  Put16(h, 1);
  Put16(h, static_cast<uint16_t>(BitsPerPixel(Format)));
  Put32(h, 0);  // BI_RGB
  Put32(h, static_cast<uint32_t>(image));
  Put32(h, static_cast<uint32_t>(XPelsPerMeter));
  Put32(h, static_cast<uint32_t>(YPelsPerMeter));
  Put32(h, Colours);
  Put32(h, 0);
  return h;
}

}  // namespace

// Palette entries are written as blue, green, red, 0. A width of 0 gives stride 0 and no rows are
// written.
void Bitmap::SaveToStream(TStream& Stream) const {
  const uint32_t colours = static_cast<uint32_t>(IsIndexed(format_) ? palette_.size() : 0);
  std::string h = BmpHeaders(width_, height_, format_, stride_, colours, XPelsPerMeter, YPelsPerMeter);
  for (const TPaletteEntry& e : palette_) {
    if (!IsIndexed(format_)) break;
    h.push_back(char(e.Blue));
    h.push_back(char(e.Green));
    h.push_back(char(e.Red));
    h.push_back(0);
  }
  Stream.WriteString(h);
  for (int32_t y = height_ - 1; stride_ > 0 && y >= 0; --y) Stream.WriteBuffer(ScanLine(y), stride_);
}

// Negative sizes become 0. Header with no palette, so pixels start at start_ + 54, the offset
// PutRow and Finish use.
BmpRowWriter::BmpRowWriter(TStream& Target, int32_t Width, int32_t Height, int32_t XPelsPerMeter,
                           int32_t YPelsPerMeter)
    : target_(Target), width_(std::max(Width, 0)), height_(std::max(Height, 0)) {
  stride_ = (int64_t{width_} * 3 + 3) / 4 * 4;
  const std::string h = BmpHeaders(width_, height_, pf24bit, stride_, 0, XPelsPerMeter, YPelsPerMeter);
  start_ = Target.GetPosition();
  Target.WriteString(h);
  row_.assign(size_t(stride_), 0);
}

// Takes 4 bytes per source pixel and keeps the first 3. Rows are expected top first: the first
// call writes the last row of the file. Calls after height rows do nothing. Padding bytes of row_
// stay 0 because only 3 * width bytes are ever copied.
void BmpRowWriter::PutRow(const uint8_t* Pixels) {
  if (rows_ >= height_) return;
  uint8_t* out = row_.data();
  for (int32_t x = 0; x < width_; ++x, Pixels += 4, out += 3) std::memcpy(out, Pixels, 3);
  target_.SetPosition(start_ + 54 + int64_t(height_ - 1 - rows_) * stride_);
  target_.WriteBuffer(row_.data(), stride_);
  ++rows_;
}

// Leaves the stream after the full pixel area, even when fewer rows were put.
void BmpRowWriter::Finish() { target_.SetPosition(start_ + 54 + int64_t{height_} * stride_); }

namespace {
// Shared by every Bitmap; relaxed order, because only the value itself matters.
std::atomic<int64_t> pixelBudget{Bitmap::DefaultPixelBudget};
}  // namespace

int64_t Bitmap::PixelBudget() { return pixelBudget.load(std::memory_order_relaxed); }

void Bitmap::SetPixelBudget(int64_t Pixels) {
  // A value of 0 or less puts back the default budget.
  pixelBudget.store(Pixels > 0 ? Pixels : DefaultPixelBudget, std::memory_order_relaxed);
}

// 26 bytes is the least a file can hold: the 14-byte file header and the smallest, 12-byte, info
// header.
void Bitmap::LoadFromStream(TStream& Stream) {
  const int64_t start = Stream.GetPosition();
  const int64_t avail = Stream.GetSize() - start;
  uint8_t fh[14];
  if (avail < 14 + 12 || Stream.Read(fh, 14) != 14 || fh[0] != 'B' || fh[1] != 'M')
    throw EBitmapError("Not a bitmap");
  const uint32_t offBits = Le32(fh + 10);
  uint8_t sizeBytes[4];
  if (Stream.Read(sizeBytes, 4) != 4) throw EBitmapError("Bitmap data cut short");
  const uint32_t infoSize = Le32(sizeBytes);
  if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
    throw EBitmapError("Unsupported bitmap header");
  uint8_t info[124] = {};
  std::memcpy(info, sizeBytes, 4);
  // info holds 124 bytes, the largest size accepted, so every accepted infoSize fits.
  if (Stream.Read(info + 4, infoSize - 4) != infoSize - 4) throw EBitmapError("Bitmap data cut short");

  int64_t width, height;
  int bits;
  uint32_t compression = 0, clrUsed = 0;
  int32_t xppm = 0, yppm = 0;
  if (infoSize == 12) {
    // The 12-byte header has 16-bit sizes, no compression and no colour count.
    width = Le16(info + 4);
    height = Le16(info + 6);
    bits = Le16(info + 10);
  } else {
    // Read as signed, so a negative height marks rows stored top first.
    width = static_cast<int32_t>(Le32(info + 4));
    height = static_cast<int32_t>(Le32(info + 8));
    bits = Le16(info + 14);
    compression = Le32(info + 16);
    xppm = static_cast<int32_t>(Le32(info + 24));
    yppm = static_cast<int32_t>(Le32(info + 28));
    clrUsed = Le32(info + 32);
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  // height is int64, so negating -2^31 gives 2^31 and is refused here instead of overflowing.
  if (width < 0 || width > INT32_MAX || height > INT32_MAX) throw EBitmapError("Invalid bitmap size");
  // Both sides are below 2^31, so the product stays inside 64 bits.
  if (width * height > PixelBudget()) throw EBitmapError("Bitmap too large");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw EBitmapError("Unsupported bitmap depth");
  // BMP compression codes: 1 RLE8, 2 RLE4, 3 bit fields; run-length is accepted only at its own
  // depth.
  const bool bitFields = compression == 3;
  const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  if (compression != 0 && !rle && !(bitFields && (bits == 16 || bits == 32)))
    throw EBitmapError("Unsupported bitmap compression");

  // Channel masks of 16 and 32-bit pixels: after a 40-byte header they follow it, larger headers
  // hold them.
  uint32_t masks[3] = {0, 0, 0};
  int64_t pos = 14 + infoSize;
  if (bitFields) {
    if (infoSize == 40) {
      uint8_t m[12];
      if (Stream.Read(m, 12) != 12) throw EBitmapError("Bitmap data cut short");
      for (int i = 0; i < 3; ++i) masks[i] = Le32(m + 4 * i);
      pos += 12;
    } else {
      if (infoSize < 52) throw EBitmapError("Unsupported bitmap header");
      for (int i = 0; i < 3; ++i) masks[i] = Le32(info + 40 + 4 * i);
    }
  } else if (bits == 16) {
    // Without bit fields, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8.
    masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0x00FF0000; masks[1] = 0x0000FF00; masks[2] = 0x000000FF;
  }

  std::vector<TPaletteEntry> palette;
  if (bits <= 8) {
    // A count of 0, or one above 1 << bits, means the full 2, 16 or 256.
    size_t count = clrUsed == 0 || clrUsed > (1u << bits) ? (size_t{1} << bits) : clrUsed;
    const int entry = infoSize == 12 ? 3 : 4;
    // Palettes cut short by the pixel offset keep the entries that fit before it.
    if (offBits >= pos) count = std::min<size_t>(count, (offBits - pos) / entry);
    std::string raw(count * entry, '\0');
    if (Stream.Read(raw.data(), static_cast<int64_t>(raw.size())) != static_cast<int64_t>(raw.size()))
      throw EBitmapError("Bitmap data cut short");
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data()) + i * entry;
      palette.push_back({p[2], p[1], p[0]});
    }
    if (palette.empty()) palette = DefaultPalette(bits == 1 ? pf1bit : bits == 4 ? pf4bit : pf8bit);
    pos += static_cast<int64_t>(raw.size());
  }

  const int64_t srcStride = ((width * bits + 31) / 32) * 4;
  // An offset of 0 means the pixels follow the palette.
  const int64_t pixelStart = offBits ? int64_t{offBits} : pos;
  if (pixelStart > avail) throw EBitmapError("Bitmap data cut short");
  if (rle) {
    // Every two bytes of run-length data give at most 255 pixels: a size the data cannot fill is
    // refused before anything is allocated (pictures that skip most of their area with position
    // jumps are refused too). Rows are bottom-up; run-length files cannot be top-down.
    if (topDown || width * height > (avail - pixelStart) * 128) throw EBitmapError("Invalid run-length bitmap");
  } else if (height > 0 && srcStride > (avail - pixelStart) / height) {  // srcStride * height, unformed
    throw EBitmapError("Bitmap data cut short");
  }
  Stream.SetPosition(start + pixelStart);

  // 16-bit and bit-field 32-bit files are stored as 24-bit, one channel at a time through TField.
  const TPixelFormat format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit
                              : (bits == 32 && !bitFields) ? pf32bit : pf24bit;
  Bitmap out(static_cast<int32_t>(width), static_cast<int32_t>(height), format);
  // The file's palette replaces the default, even one trimmed by the pixel offset.
  if (bits <= 8) out.palette_ = std::move(palette);
  out.XPelsPerMeter = xppm;
  out.YPelsPerMeter = yppm;
  if (rle) {
    out.DecodeRunLength(Stream.ReadRest(), bits);
    *this = std::move(out);
    return;
  }
  if (width == 0 || height == 0) {
    *this = std::move(out);
    return;
  }
  std::vector<uint8_t> row(static_cast<size_t>(srcStride));  // at most the data's size
  const TField fr(masks[0]), fg(masks[1]), fb(masks[2]);
  for (int64_t i = 0; i < height; ++i) {
    if ( Stream.Read(row.data(), srcStride) != srcStride) throw EBitmapError("Bitmap data cut short");
    uint8_t* dst = out.ScanLine(static_cast<int32_t>(topDown ? i : height - 1 - i));
    if (bits == 16 || (bits == 32 && bitFields)) {
      for (int64_t x = 0; x < width; ++x) {
        uint32_t v = bits == 16 ? Le16(row.data() + 2 * x) : Le32(row.data() + 4 * x);
        dst[3 * x] = fb.Get(v);
        dst[3 * x + 1] = fg.Get(v);
        dst[3 * x + 2] = fr.Get(v);
      }
    } else {
      // In the remaining cases the bitmap has the file's depth, so its stride equals srcStride and
      // the row copies whole.
      std::memcpy(dst, row.data(), static_cast<size_t>(out.stride_));
    }
  }
  *this = std::move(out);
}

// Two bytes with a non-zero count repeat a value. Escape 0 0 ends the line, 0 1 ends the picture,
// 0 2 dx dy jumps, and 0 n copies n literal pixels. In RLE4, 03 21 gives indices 2, 1, 2.
void Bitmap::DecodeRunLength(const std::string& Data, int Bits) {
  // Runs and absolute groups as BMP files store them (RLE8, RLE4). Pixels the data does not
  // reach stay index 0; data that leaves the picture ends the decoding there.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t n = Data.size();
  size_t i = 0;
  int64_t x = 0, line = 0;  // line 0 is the bottom row
  auto put = [&](uint8_t index) {
    if (x < width_ && line < height_) WriteIndex(ScanLine(static_cast<int32_t>(height_ - 1 - line)), static_cast<int32_t>(x), Bits, index);
    ++x;
  };
  while (i + 1 < n && line < height_) {
    uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count) {
      // Runs stop at the end of the row; pixels past it are dropped and the next pair is read.
      for (int k = 0; k < count && x < width_; ++k)
        put(Bits == 8 ? value : static_cast<uint8_t>((k & 1) ? value & 0x0F : value >> 4));
      continue;
    }
    if (value == 0) { x = 0; ++line; continue; }
    if (value == 1) break;
    if (value == 2) {
      if (i + 1 >= n) break;
      x += p[i];
      // A jump past the top row ends the loop through line < height_.
      line += p[i + 1];
      i += 2;
      continue;
    }
    const size_t bytes = Bits == 8 ? value : (value + 1u) / 2;
    if (i + bytes > n) break;
    for (int k = 0; k < value; ++k)
      put(Bits == 8 ? p[i + k] : static_cast<uint8_t>((k & 1) ? p[i + k / 2] & 0x0F : p[i + k / 2] >> 4));
    // Literal groups are padded to an even byte count: 3 RLE8 pixels take 3 bytes plus 1.
    i += bytes + (bytes & 1);
  }
}

// Nothing is drawn for an empty bitmap.
void Bitmap::Draw(gdi::DC& Canvas, const TRect& Rect) {
  if (!Empty()) Canvas.StretchDraw(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, gp::ImageFromBitmap(*this));
}

}  // namespace plat
