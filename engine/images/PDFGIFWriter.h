#pragma once
// TPDFGIFWriter: a rendered page as a GIF file (GIF87a, one image, a local table of 256 colours,
// variable-width LZW). The page's 24-bit pixels are reduced to at most 256 colours by an octree
// quantizer (TColorQuantizer), every pixel is mapped to the palette through a cached nearest-colour
// table (TFastColorLookup), and the indices are LZW-coded (TGIFEncoder with its string table
// THashTable, data sub-blocks through TGIFStream).
//
// Palette entries beyond the colours the octree found are copies of entry 0 and never take part in
// the nearest-colour search, so no pixel is mapped to a colour that is not in the picture. A colour
// that is in the palette always maps to its own entry (the 5-5-5 cell cache is asked only for
// colours the palette does not hold), so a picture of at most 256 colours keeps every colour.
// GIF stores 16-bit sizes: a picture wider or taller than 65,535 pixels is refused.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Stream.h"

class TOctreeNode {
 public:
  bool Leaf = false;
  // 64-bit sums: a large page of one colour would overflow 32 bits.
  uint64_t PixelCount = 0;
  uint64_t RedSum = 0, GreenSum = 0, BlueSum = 0;
  TOctreeNode* NextReducible = nullptr;
  std::array<std::unique_ptr<TOctreeNode>, 8> Children;
  int32_t PaletteIndex = -1;
};

class TColorQuantizer {
 public:
  TColorQuantizer(int32_t MaxColors, int32_t ColorBits);
  ~TColorQuantizer();
  TColorQuantizer(const TColorQuantizer&) = delete;
  TColorQuantizer& operator=(const TColorQuantizer&) = delete;

  // A new 8-bit bitmap of the same size with a 256-entry palette: the octree's colours in
  // depth-first order, the rest copies of entry 0. The source is read as 24-bit colour.
  plat::Bitmap Quantize(const plat::Bitmap& Source);
  // The same a row at a time: AddRow for every row in order (Width pixels, Step bytes apart,
  // B, G, R first), then TakePalette for the 256 entries (which empties the tree).
  void AddRow(const uint8_t* Pixels, int32_t Width, int32_t Step);
  std::vector<plat::TPaletteEntry> TakePalette();
  // Number of colours of the last Quantize.
  int32_t ColorCount() const { return colorCount_; }

 private:
  void AddColor(uint8_t Red, uint8_t Green, uint8_t Blue);
  bool Reduce();
  void CollectPalette(TOctreeNode* Node, std::vector<plat::TPaletteEntry>& Palette);
  std::unique_ptr<TOctreeNode> NewNode(int32_t Level);

  std::unique_ptr<TOctreeNode> root_;
  int32_t leafCount_ = 0;
  std::array<TOctreeNode*, 8> reducible_{};
  int32_t maxColors_;
  int32_t colorBits_;
  int32_t colorCount_ = 0;
};

class TFastColorLookup {
 public:
  // Palette: the entries to search (the first Count are real colours).
  TFastColorLookup(const std::vector<plat::TPaletteEntry>& Palette, int32_t Count);
  uint8_t NearestIndex(uint8_t Red, uint8_t Green, uint8_t Blue);
  // NearestIndex of each of Width pixels Step bytes apart (B, G, R first) into Out.
  void MapRow(const uint8_t* Pixels, int32_t Width, int32_t Step, uint8_t* Out);

 private:
  std::vector<plat::TPaletteEntry> entries_;
  std::vector<int16_t> inverse_;  // 32,768 cells of 5 bits per channel, -1 unknown
  std::vector<uint8_t> shared_;   // cells that hold more than one palette colour
  int32_t count_ = 0;
};

// The LZW string table: 8,009 slots of key << 12 | code.
class THashTable {
 public:
  static constexpr int32_t Size = 8009;
  THashTable() { Clear(); }
  void Clear();
  // The code stored for Key, or -1.
  int32_t Lookup(uint32_t Key) const;
  void Insert(uint32_t Key, int32_t Code);

 private:
  static bool Empty(uint32_t Slot) { return Slot >= 0xFFFFF000u; }
  std::array<uint32_t, Size> slots_;
};

// Data sub-blocks: a length byte (1..255) and that many bytes.
class TGIFStream {
 public:
  explicit TGIFStream(plat::TStream& Stream) : stream_(Stream) {}
  void PutByte(uint8_t Value);
  // Writes the pending block and the 0 terminator.
  void Finish();

 private:
  void WriteBlock();
  plat::TStream& stream_;
  std::array<uint8_t, 255> block_{};
  int32_t count_ = 0;
};

class TAbstractGIFEncoder {
 public:
  virtual ~TAbstractGIFEncoder() = default;
  // Writes the code size byte, the sub-blocks and the terminator for Height rows of Width
  // one-byte pixels.
  void WriteImageData(plat::TStream& Stream, int32_t BitsPerPixel, int32_t HighestColor, const uint8_t* Pixels,
                      bool Interlace, int32_t Height, int32_t Width);
  // The same in pieces: Begin, Add for each run of pixels in order, End.
  void Begin(plat::TStream& Stream, int32_t BitsPerPixel, int32_t HighestColor, bool Interlace, int32_t Height,
             int32_t Width);
  void Add(const uint8_t* Pixels, int64_t Count);
  void End();

 protected:
  virtual void PutCode(int32_t Code);
  virtual void ResetTable() = 0;
  // Codes the pixelsLeft_ pixels at pixels_, carrying the string being matched to the next run.
  virtual void CompressPixels() = 0;
  // Codes the string still being matched.
  virtual void FinishPixels() = 0;

  int32_t bitsPerPixel_ = 8;
  int32_t width_ = 0, height_ = 0;
  bool interlace_ = false;
  const uint8_t* pixels_ = nullptr;
  int32_t initialBits_ = 9;
  int32_t bitsPerCode_ = 9;
  int32_t maxCode_ = 511;
  int32_t clearCode_ = 256;
  int32_t endCode_ = 257;
  int32_t baseCode_ = 258;
  uint32_t bucket_ = 0;
  int32_t bucketBits_ = 0;
  int64_t pixelsLeft_ = 0;
  bool clearFlag_ = false;
  int32_t highestColor_ = 255;
  int32_t nextFree_ = 258;
  std::unique_ptr<TGIFStream> out_;
};

class TGIFEncoder : public TAbstractGIFEncoder {
 protected:
  void ResetTable() override;
  void CompressPixels() override;
  void FinishPixels() override;

 private:
  THashTable table_;
  int32_t prefix_ = -1;  // -1 before the first pixel
};

class TPDFGIFWriter {
 public:
  // Reduces the bitmap (read as 24-bit colour) to 256 colours and keeps the result.
  void AssignBitmap(const plat::Bitmap& Source);
  // Writes the GIF file; false (nothing written) without a picture or when a side is over 65,535
  // pixels. Stream errors raise plat::EStreamError.
  bool SaveToStream(plat::TStream& Stream) const;
  // The file of a picture given a row at a time (Rows(y): Width pixels of 4 bytes B, G, R,
  // unused), each row asked for twice, top to bottom: once for the palette, then for the coding.
  // The same file as AssignBitmap and SaveToStream of those pixels, without holding the picture.
  // False (nothing written) when a side is over 65,535 pixels.
  using TRowSource = std::function<const uint8_t*(int32_t Row)>;
  static bool WriteRows(plat::TStream& Stream, int32_t Width, int32_t Height, const TRowSource& Rows);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const plat::Bitmap& Reduced() const { return reduced_; }

 private:
  int32_t width_ = 0, height_ = 0;
  plat::Bitmap reduced_;
  std::array<plat::TPaletteEntry, 256> palette_{};
};
