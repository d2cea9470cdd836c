// The GIF writer: octree colour reduction, nearest-colour mapping and the LZW coder.
#include "engine/images/PDFGIFWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---- TColorQuantizer ----

TColorQuantizer::TColorQuantizer(int32_t MaxColors, int32_t ColorBits)
    : maxColors_(std::clamp(MaxColors, 1, 256)), colorBits_(std::clamp(ColorBits, 1, 8)) {}

// Defined out of line; the tree is freed through the unique_ptr children of each node.
TColorQuantizer::~TColorQuantizer() = default;

// A node at depth colorBits_ is a leaf and counts in leafCount_. A shallower node is pushed onto
// its level's reducible list, so Reduce takes the most recently made node of the deepest level
// first.
std::unique_ptr<TOctreeNode> TColorQuantizer::NewNode(int32_t Level) {
  auto node = std::make_unique<TOctreeNode>();
  if (Level == colorBits_) {
    node->Leaf = true;
    ++leafCount_;
  } else {
    node->NextReducible = reducible_[size_t(Level)];
    reducible_[size_t(Level)] = node.get();
  }
  return node;
}

void TColorQuantizer::AddColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  if (!root_) root_ = NewNode(0);
  TOctreeNode* node = root_.get();
  // One bit per level, most significant first. For (200, 100, 50) at level 0, the bit-7 values 1,
  // 0, 0 give index 4.
  for (int32_t level = 0; !node->Leaf; ++level) {
    const int32_t shift = 7 - level;
    const size_t index = size_t(((Red >> shift) & 1) << 2 | ((Green >> shift) & 1) << 1 | ((Blue >> shift) & 1));
    if (!node->Children[index]) node->Children[index] = NewNode(level + 1);
    node = node->Children[index].get();
  }
  // Sums live only in leaves until Reduce folds them into the parent.
  ++node->PixelCount;
  node->RedSum += Red;
  node->GreenSum += Green;
  node->BlueSum += Blue;
}

bool TColorQuantizer::Reduce() {
  // The search runs from the deepest interior level upward, so the root is folded only when no
  // deeper list holds a node.
  int32_t level = colorBits_ - 1;
  while (level > 0 && reducible_[size_t(level)] == nullptr) --level;
  TOctreeNode* node = reducible_[size_t(level)];
  if (node == nullptr) return false;
  reducible_[size_t(level)] = node->NextReducible;
  node->NextReducible = nullptr;
  int32_t children = 0;
  for (auto& child : node->Children) {
    if (!child) continue;
    // Deeper levels have no reducible nodes left, so every child is a leaf.
    node->PixelCount += child->PixelCount;
    node->RedSum += child->RedSum;
    node->GreenSum += child->GreenSum;
    node->BlueSum += child->BlueSum;
    child.reset();
    ++children;
  }
  node->Leaf = true;
  // Merging n leaf children into one leaf changes the count by 1 - n; three children lower it by
  // two.
  leafCount_ += 1 - children;
  return true;
}

void TColorQuantizer::CollectPalette(TOctreeNode* Node, std::vector<plat::TPaletteEntry>& Palette) {
  // Iterative depth-first walk, children 0 to 7.
  std::vector<TOctreeNode*> stack{Node};
  while (!stack.empty()) {
    TOctreeNode* n = stack.back();
    stack.pop_back();
    if (n->Leaf) {
      // Leaves without pixels and leaves past the 256th are skipped and keep PaletteIndex -1.
      if (Palette.size() >= 256 || n->PixelCount == 0) continue;
      n->PaletteIndex = int32_t(Palette.size());
      // Each entry is the truncated integer mean of the leaf's pixels.
      Palette.push_back({uint8_t(n->RedSum / n->PixelCount), uint8_t(n->GreenSum / n->PixelCount),
                         uint8_t(n->BlueSum / n->PixelCount)});
      continue;
    }
    // Children are pushed in reverse so child 0 is popped first.
    for (int32_t i = 7; i >= 0; --i)
      if (n->Children[size_t(i)]) stack.push_back(n->Children[size_t(i)].get());
  }
}

void TColorQuantizer::AddRow(const uint8_t* Pixels, int32_t Width, int32_t Step) {
  // The tree is cut back to maxColors_ leaves after every row, or until nothing is reducible, so
  // it grows by at most one row's new colours between cuts.
  for (int32_t x = 0; x < Width; ++x, Pixels += Step) AddColor(Pixels[2], Pixels[1], Pixels[0]);
  while (leafCount_ > maxColors_ && Reduce()) {
  }
}

std::vector<plat::TPaletteEntry> TColorQuantizer::TakePalette() {
  std::vector<plat::TPaletteEntry> palette;
  if (root_) CollectPalette(root_.get(), palette);
  colorCount_ = int32_t(palette.size());
  // colorCount_ keeps the real count for TFastColorLookup; the padding is entry 0, or zero entries
  // when no colour was added.
  std::vector<plat::TPaletteEntry> full(palette);
  full.resize(256, palette.empty() ? plat::TPaletteEntry{} : palette[0]);
  // The tree is emptied so the quantizer can take another picture.
  root_.reset();
  reducible_.fill(nullptr);
  leafCount_ = 0;
  return full;
}

plat::Bitmap TColorQuantizer::Quantize(const plat::Bitmap& Source) {
  // The conversion works on a copy, so the source bitmap is never changed.
  plat::Bitmap rgb(Source);
  if (rgb.PixelFormat() != plat::pf24bit) rgb.SetPixelFormat(plat::pf24bit);
  root_.reset();
  reducible_.fill(nullptr);
  leafCount_ = 0;
  const int32_t width = rgb.Width(), height = rgb.Height();
  for (int32_t y = 0; y < height; ++y) AddRow(rgb.ScanLine(y), width, 3);
  const std::vector<plat::TPaletteEntry> full = TakePalette();
  plat::Bitmap result(width, height, plat::pf8bit);
  result.SetPalette(full);
  // A count of at least 1 gives an empty picture's lookup one entry to return.
  TFastColorLookup lookup(full, std::max(colorCount_, 1));
  for (int32_t y = 0; y < height; ++y) lookup.MapRow(rgb.ScanLine(y), width, 3, result.ScanLine(y));
  return result;
}

// ---- TFastColorLookup ----

namespace {
// Five high bits per channel, blue highest: (255, 0, 8) gives 1 * 1024 + 0 * 32 + 31 = 1055.
inline size_t CellOf(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return size_t(Blue >> 3) * 1024 + size_t(Green >> 3) * 32 + size_t(Red >> 3);
}
}  // namespace

TFastColorLookup::TFastColorLookup(const std::vector<plat::TPaletteEntry>& Palette, int32_t Count)
    : entries_(Palette), inverse_(32768, -1), shared_(32768, 0) {
  // Entries at or beyond the clamped count, such as palette padding, are never searched.
  count_ = std::clamp(Count, 0, int32_t(entries_.size()));
  for (int32_t i = 0; i < count_; ++i) {
    const auto& e = entries_[size_t(i)];
    const size_t cell = CellOf(e.Red, e.Green, e.Blue);
    // The first colour in a cell seeds the cache; a second marks the cell shared, so exact colours
    // are checked there before the cached index.
    if (inverse_[cell] == -1)
      inverse_[cell] = int16_t(i);
    else
      shared_[cell] = 1;
  }
}

// Looks for an exact match in shared cells, then the cached index, then a full search. The winner
// is cached for the whole cell, so later colours in that cell reuse it.
uint8_t TFastColorLookup::NearestIndex(uint8_t Red, uint8_t Green, uint8_t Blue) {
  const size_t cell = CellOf(Red, Green, Blue);
  if (shared_[cell]) {
    // Several palette colours share the cell: a colour of the palette keeps its own entry.
    for (int32_t i = 0; i < count_; ++i) {
      const auto& e = entries_[size_t(i)];
      if (e.Red == Red && e.Green == Green && e.Blue == Blue) return uint8_t(i);
    }
  }
  if (inverse_[cell] != -1) return uint8_t(inverse_[cell]);
  // The start value is above any city-block distance (at most 765), and a tie keeps the lower
  // index.
  int32_t best = 196608, bestIndex = 0;
  for (int32_t i = 0; i < count_; ++i) {
    const auto& e = entries_[size_t(i)];
    const int32_t d = std::abs(int32_t(e.Red) - Red) + std::abs(int32_t(e.Green) - Green) + std::abs(int32_t(e.Blue) - Blue);
    if (d < best) {
      best = d;
      bestIndex = i;
    }
  }
  inverse_[cell] = int16_t(bestIndex);
  return uint8_t(bestIndex);
}

void TFastColorLookup::MapRow(const uint8_t* Pixels, int32_t Width, int32_t Step, uint8_t* Out) {
  for (int32_t x = 0; x < Width; ++x, Pixels += Step) Out[x] = NearestIndex(Pixels[2], Pixels[1], Pixels[0]);
}

// ---- THashTable ----

void THashTable::Clear() { slots_.fill(0xFFFFFFFFu); }

int32_t THashTable::Lookup(uint32_t Key) const {
  // Double hashing: the start comes from the key and the step is Size - h (1 when h is 0), taken
  // backward with wraparound. Insert must walk the same sequence.
  int32_t h = int32_t((Key ^ (Key >> 4)) % Size);
  const int32_t step = h == 0 ? 1 : Size - h;
  for (int32_t probes = 0; probes < Size; ++probes) {
    const uint32_t slot = slots_[size_t(h)];
    // A slot holds key << 12 | code. Prefix codes stay below 4095, so a filled slot never reaches
    // the empty range. An empty slot ends the search because entries are only cleared all at once.
    if (Empty(slot)) return -1;
    if ((slot >> 12) == Key) return int32_t(slot & 0xFFF);
    h -= step;
    if (h < 0) h += Size;
  }
  return -1;
}

void THashTable::Insert(uint32_t Key, int32_t Code) {
  int32_t h = int32_t((Key ^ (Key >> 4)) % Size);
  const int32_t step = h == 0 ? 1 : Size - h;
  for (int32_t probes = 0; probes < Size; ++probes) {
    if (Empty(slots_[size_t(h)])) {
      // Only the low 12 bits of the code are stored.
      slots_[size_t(h)] = Key << 12 | uint32_t(Code & 0xFFF);
      return;
    }
    h -= step;
    if (h < 0) h += Size;
  }
}

// ---- TGIFStream ----

void TGIFStream::PutByte(uint8_t Value) {
  // A block is written as soon as it holds 255 bytes, so count_ never goes past 255.
  block_[size_t(count_++)] = Value;
  if (count_ == 255) WriteBlock();
}

void TGIFStream::WriteBlock() {
  // No zero-length block is written here, since a zero length byte ends the data.
  if (count_ == 0) return;
  const uint8_t length = uint8_t(count_);
  stream_.WriteBuffer(&length, 1);
  stream_.WriteBuffer(block_.data(), count_);
  count_ = 0;
}

void TGIFStream::Finish() {
  WriteBlock();
  const uint8_t zero = 0;
  // The zero-length block terminates the image data.
  stream_.WriteBuffer(&zero, 1);
}

// ---- TAbstractGIFEncoder ----

void TAbstractGIFEncoder::WriteImageData(plat::TStream& Stream, int32_t BitsPerPixel, int32_t HighestColor,
                                         const uint8_t* Pixels, bool Interlace, int32_t Height, int32_t Width) {
  Begin(Stream, BitsPerPixel, HighestColor, Interlace, Height, Width);
  // An empty size or a null buffer still writes the code size byte, the end code and the
  // terminator.
  if (Width > 0 && Height > 0 && Pixels != nullptr) Add(Pixels, int64_t{Width} * Height);
  End();
}

void TAbstractGIFEncoder::Begin(plat::TStream& Stream, int32_t BitsPerPixel, int32_t HighestColor, bool Interlace,
                                int32_t Height, int32_t Width) {
  // Codes start one bit wider than the pixels: for 8 bits, clear is 256, end 257, the first free
  // code 258, the width 9 and the maximum code 511.
  bitsPerPixel_ = std::clamp(BitsPerPixel, 2, 8);
  highestColor_ = HighestColor;
  interlace_ = Interlace;
  width_ = Width;
  height_ = Height;
  const uint8_t codeSize = uint8_t(bitsPerPixel_);
  Stream.WriteBuffer(&codeSize, 1);
  initialBits_ = bitsPerPixel_ + 1;
  bitsPerCode_ = initialBits_;
  maxCode_ = (1 << bitsPerCode_) - 1;
  clearCode_ = 1 << (initialBits_ - 1);
  endCode_ = clearCode_ + 1;
  baseCode_ = clearCode_ + 2;
  nextFree_ = baseCode_;
  bucket_ = 0;
  bucketBits_ = 0;
  clearFlag_ = false;
  // The sub-block writer exists only from Begin to End, so Add and End need a Begin before them.
  out_ = std::make_unique<TGIFStream>(Stream);
}

void TAbstractGIFEncoder::Add(const uint8_t* Pixels, int64_t Count) {
  pixels_ = Pixels;
  // A null buffer or a non-positive count adds nothing. The pointer is dropped after the call, so
  // a run needs to stay valid only during Add.
  pixelsLeft_ = Pixels ? std::max<int64_t>(Count, 0) : 0;
  if (pixelsLeft_ > 0) CompressPixels();
  pixels_ = nullptr;
}

void TAbstractGIFEncoder::End() {
  // The pending string goes out before the end code. End drops the writer, so another image needs
  // a new Begin.
  FinishPixels();
  PutCode(endCode_);
  out_->Finish();
  out_.reset();
}

void TAbstractGIFEncoder::PutCode(int32_t Code) {
  // Codes are packed least significant bit first, above the pending bits. For 9-bit codes 256 then
  // 257, the first byte is 0x00 with 1 bit left, then (257 << 1) | 1 = 515 gives 0x03 with 2 bits
  // left.
  bucket_ = bucketBits_ == 0 ? uint32_t(Code) : (uint32_t(Code) << bucketBits_) | bucket_;
  bucketBits_ += bitsPerCode_;
  while (bucketBits_ >= 8) {
    out_->PutByte(uint8_t(bucket_ & 0xFF));
    bucket_ >>= 8;
    bucketBits_ -= 8;
  }
  // After the end code, the last partial byte is written padded with zero bits.
  if (Code == endCode_ && bucketBits_ > 0) {
    out_->PutByte(uint8_t(bucket_ & 0xFF));
    bucket_ = 0;
    bucketBits_ = 0;
  }
  // Width changes follow the write: a clear code goes out at the old width, then the width returns
  // to initialBits_.
  if (clearFlag_) {
    bitsPerCode_ = initialBits_;
    maxCode_ = (1 << bitsPerCode_) - 1;
    clearFlag_ = false;
  } else if (nextFree_ > maxCode_) {
    ++bitsPerCode_;
    if (bitsPerCode_ >= 12) {
      bitsPerCode_ = 12;
      maxCode_ = 4096;  // the width stops at 12 bits
    } else {
      maxCode_ = (1 << bitsPerCode_) - 1;
    }
  }
}

// ---- TGIFEncoder ----

void TGIFEncoder::ResetTable() {
  // nextFree_ and clearFlag_ are set before the clear code is written, so PutCode resets the width
  // right after writing it.
  table_.Clear();
  nextFree_ = baseCode_;
  clearFlag_ = true;
  PutCode(clearCode_);
}

void TGIFEncoder::CompressPixels() {
  const int64_t total = pixelsLeft_;
  int64_t i = 0;
  // The first pixel of an image is preceded by a clear code and becomes the first prefix; later
  // runs continue the carried prefix.
  if (prefix_ < 0) {
    table_.Clear();
    ResetTable();
    prefix_ = pixels_[i++];
  }
  int32_t prefix = prefix_;
  for (; i < total; ++i) {
    const int32_t c = pixels_[i];
    // The key is the current string's code times 256 plus the next pixel; a hit extends the string
    // without output.
    const uint32_t key = uint32_t(prefix) << 8 | uint32_t(c);
    const int32_t code = table_.Lookup(key);
    if (code >= 0) {
      prefix = code;
      continue;
    }
    PutCode(prefix);
    prefix = c;
    // When nextFree_ reaches 4095, the table is cleared and a clear code is written instead of
    // adding the entry, which keeps codes within 12 bits.
    if (nextFree_ >= 4095) {
      ResetTable();
    } else {
      table_.Insert(key, nextFree_);
      ++nextFree_;
    }
  }
  // The unfinished string carries over between Add calls, so pixels split over several calls are
  // coded as one run.
  prefix_ = prefix;
  pixelsLeft_ = 0;
}

void TGIFEncoder::FinishPixels() {
  // prefix_ returns to -1 so the next image starts with a clear code.
  if (prefix_ >= 0) PutCode(prefix_);
  prefix_ = -1;
}

// ---- TPDFGIFWriter ----

void TPDFGIFWriter::AssignBitmap(const plat::Bitmap& Source) {
  reduced_ = plat::Bitmap();
  TColorQuantizer quantizer(256, 8);
  reduced_ = quantizer.Quantize(Source);
  width_ = reduced_.Width();
  height_ = reduced_.Height();
  // The palette is cleared first, so entries the bitmap's palette lacks stay zero.
  palette_.fill({});
  const auto& p = reduced_.Palette();
  for (size_t i = 0; i < p.size() && i < 256; ++i) palette_[i] = p[i];
}

namespace {
// Little-endian, the byte order of GIF's 16-bit fields.
void Put16(std::string& Out, int32_t V) {
  Out.push_back(char(V & 0xFF));
  Out.push_back(char((V >> 8) & 0xFF));
}
}  // namespace

namespace {

// Both sides must be non-zero and fit GIF's 16-bit fields.
bool GIFSize(int32_t Width, int32_t Height) { return Width > 0 && Height > 0 && Width <= 65535 && Height <= 65535; }

// The header, the screen and image descriptors and the local colour table.
std::string GIFHead(int32_t Width, int32_t Height, const plat::TPaletteEntry* Palette) {
  // The screen and the image share the picture's size at offset 0, 0. The colour table always
  // takes 256 entries from Palette.
  std::string head = "GIF87a";
  Put16(head, Width);
  Put16(head, Height);
  head += '\x70';
  head += '\0';
  head += '\0';
  head += '\x2C';
  Put16(head, 0);
  Put16(head, 0);
  Put16(head, Width);
  Put16(head, Height);
  head += '\x87';
  for (int i = 0; i < 256; ++i) {
    head += char(Palette[i].Red);
    head += char(Palette[i].Green);
    head += char(Palette[i].Blue);
  }
  return head;
}

void PutTrailer(plat::TStream& Stream) {
  const uint8_t trailer = 0x3B;
  Stream.WriteBuffer(&trailer, 1);
}

}  // namespace

bool TPDFGIFWriter::SaveToStream(plat::TStream& Stream) const {
  if (!GIFSize(width_, height_)) return false;
  Stream.WriteString(GIFHead(width_, height_, palette_.data()));
  // The encoder reads the pixels as one run of rows without padding.
  std::vector<uint8_t> pixels(size_t(width_) * size_t(height_));
  // Each row is copied without its scan-line padding, width bytes apiece.
  for (int32_t y = 0; y < height_; ++y)
    std::memcpy(pixels.data() + size_t(y) * size_t(width_), reduced_.ScanLine(y), size_t(width_));
  TGIFEncoder encoder;
  // The pixels are 8 bits and not interlaced, matching the 256-entry table in the header.
  encoder.WriteImageData(Stream, 8, 255, pixels.data(), false, height_, width_);
  PutTrailer(Stream);
  return true;
}

bool TPDFGIFWriter::WriteRows(plat::TStream& Stream, int32_t Width, int32_t Height, const TRowSource& Rows) {
  if (!GIFSize(Width, Height)) return false;
  TColorQuantizer quantizer(256, 8);
  // The first pass builds the palette, so Rows must return the same pixels when asked again in the
  // second pass.
  for (int32_t y = 0; y < Height; ++y) quantizer.AddRow(Rows(y), Width, 4);
  const std::vector<plat::TPaletteEntry> palette = quantizer.TakePalette();
  TFastColorLookup lookup(palette, std::max(quantizer.ColorCount(), 1));
  Stream.WriteString(GIFHead(Width, Height, palette.data()));
  TGIFEncoder encoder;
  encoder.Begin(Stream, 8, 255, false, Height, Width);
  std::vector<uint8_t> indices(size_t(Width), 0);
  for (int32_t y = 0; y < Height; ++y) {
    lookup.MapRow(Rows(y), Width, 4, indices.data());
    // The encoder carries the open string from row to row, so the coded data is the same as coding
    // the whole picture at once.
    encoder.Add(indices.data(), Width);
  }
  encoder.End();
  PutTrailer(Stream);
  return true;
}
