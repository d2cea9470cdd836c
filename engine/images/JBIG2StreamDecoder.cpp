// JBIG2 stream decoder: segment headers, segment classes and page composition.
#include "engine/images/JBIG2StreamDecoder.h"

#include <algorithm>
#include <cstring>

#include "engine/core/OrvelPDFLimits.h"

namespace {
// The 8-byte signature that DecodeJBIG2 compares with the start of the data to tell a standalone
// file from an embedded stream.
const unsigned char kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// Finds the smallest bit count whose power of two reaches n by counting up from 0. For n of 0 or 1
// it returns 0; for n = 5 it tries 1, 2 and 4, then stops at 8 and returns 3. It sizes symbol id
// codes and the number of halftone gray planes.
int CeilLog2(uint64_t n) {
  int bits = 0;
  while ((uint64_t{1} << bits) < n) ++bits;
  return bits;
}

// Every refusal goes through here, so each message carries the "JBIG2: " prefix. Being noreturn
// lets callers such as FindSegment end without a return statement.
[[noreturn]] void Fail(const char* what) { throw EJBIG2Error(std::string("JBIG2: ") + what); }

// Reinterprets the unsigned read as two's complement, so 0xFFFFFFFF becomes -1. This is how region
// offsets and grid origins get their sign.
int32_t ReadInt32(TStreamReader& r) { return static_cast<int32_t>(r.ReadUInt32()); }
// The same for 16 bits: 0xFFFF becomes -1, as the halftone step vector needs.
int16_t ReadInt16(TStreamReader& r) { return static_cast<int16_t>(r.ReadUInt16()); }

const THuffmanTableArray& Std(int n) { return StandardHuffmanTable(n); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Page information

void TPageInformationSegment::ReadSegment() {
  // The fields are read in their fixed order: width, height, the two resolutions, the flags byte,
  // then the 16-bit striping field.
  PageWidth = Reader->ReadUInt32();
  PageHeight = Reader->ReadUInt32();
  XResolution = Reader->ReadUInt32();
  YResolution = Reader->ReadUInt32();
  Flags.SetFlags(Reader->ReadByte());
  PageStriping = Reader->ReadUInt16();
  int64_t height = PageHeight;
  // A height of 0xFFFFFFFF means the height is not known yet. If striping bit 15 is set, the page
  // starts at the stripe size (0x8040 gives 64 rows); otherwise it starts at 0 rows. Regions then
  // grow it through Expand.
  if (PageHeight == 0xFFFFFFFFu) {
    HeightUnknown = true;
    height = (PageStriping & 0x8000) ? (PageStriping & 0x7FFF) : 0;
  }
  // Keeps both sides in the positive int32 range, since region sizes elsewhere are compared and
  // expanded as int32.
  if (PageWidth > 0x7FFFFFFFu || height > 0x7FFFFFFF) Fail("page size over the budget");
  PageBitmap = FDecoder->Factory().NewBitmap(PageWidth, height);
  // The page starts filled with its default pixel; regions are later combined onto it.
  PageBitmap->Clear(Flags.DEFAULT_PIXEL_VALUE);
}

// ---------------------------------------------------------------------------------------------
// Regions

void TRegionSegment::ReadRegionInfo() {
  // Region info is width, height, signed X, signed Y and a flags byte. The size check comes after
  // the flags byte, so the reader has already passed the whole field when it fails.
  uint32_t w = Reader->ReadUInt32();
  uint32_t h = Reader->ReadUInt32();
  RegionX = ReadInt32(*Reader);
  RegionY = ReadInt32(*Reader);
  RegionFlags.SetFlags(Reader->ReadByte());
  if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) Fail("region size over the budget");
  RegionWidth = static_cast<int32_t>(w);
  RegionHeight = static_cast<int32_t>(h);
}

TJBIG2Bitmap* TRegionSegment::NewRegionBitmap(int64_t height) {
  // Only immediate (Inline) regions can be decoded straight into their page; intermediate ones
  // never look it up.
  TPageInformationSegment* page = Inline ? FDecoder->FindPageSegment(Header.PageAssociation) : nullptr;
  const int op = RegionFlags.EXTERNAL_COMBINATION_OPERATOR;
  // Combining a region with OR, XOR or REPLACE onto an untouched all-zero page gives the region
  // itself. So when the region covers the page exactly at the origin, its bitmap can stand in for
  // the page bitmap. The height must be known, so a later Expand cannot be needed first.
  FDecodedAsPage = page && page->PageBitmap && page->Untouched && !page->HeightUnknown && RegionX == 0 &&
                   RegionY == 0 && RegionWidth == page->PageBitmap->Width() && height == page->PageBitmap->Height() &&
                   page->Flags.DEFAULT_PIXEL_VALUE == 0 && (op == coOr || op == coXor || op == coReplace);
  // The old page bitmap is released before the region bitmap is made, so the two are not held at
  // once.
  if (FDecodedAsPage) {
    FDecoder->Factory().Release(page->PageBitmap);
    page->PageBitmap = nullptr;
  }
  TJBIG2Bitmap* bitmap = FDecoder->Factory().NewBitmap(RegionWidth, height, Arith, Huffman, MMR);
  // The page now is the region's bitmap. Clearing Untouched stops a second region from replacing
  // it the same way.
  if (FDecodedAsPage) {
    page->PageBitmap = bitmap;
    page->Untouched = false;
  }
  return bitmap;
}

// A region ends in one of three ways. If it was decoded as the page, nothing is left to do. An
// intermediate region is stored for later refinement. An immediate region is combined onto its
// page and then released.
void TRegionSegment::Finish(TJBIG2Bitmap* bitmap, bool growPage) {
  if (FDecodedAsPage) return;  // the region is the page already
  // Intermediate regions are kept by segment number; FindBitmap hands them to a refinement region
  // that refers to them.
  if (!Inline) {
    bitmap->BitmapNumber = static_cast<int32_t>(Header.SegmentNumber);
    FDecoder->AddBitmap(Header.SegmentNumber, bitmap);
    return;
  }
  TPageInformationSegment* page = FDecoder->FindPageSegment(Header.PageAssociation);
  if (!page || !page->PageBitmap) return;
  // Negative offsets are clamped to 0, so a region at X = -5 is combined starting at column 0.
  int64_t x = std::max<int32_t>(RegionX, 0), y = std::max<int32_t>(RegionY, 0);
  // Generic and refinement regions pass growPage as true; halftone and text regions pass false. An
  // unknown-height page grows to the region's bottom: y = 100 with 50 rows on a 120-row page
  // expands it to 150 rows.
  if (page->HeightUnknown && growPage) {
    int64_t bottom = y + bitmap->Height();
    if (bottom > page->PageBitmap->Height()) {
      if (bottom > 0x7FFFFFFF) Fail("page size over the budget");
      page->PageBitmap->Expand(static_cast<int32_t>(bottom), page->Flags.DEFAULT_PIXEL_VALUE);
      page->Untouched = false;
    }
  }
  // The region's own flags choose the operator used to combine it onto the page.
  page->PageBitmap->Combine(*bitmap, x, y, RegionFlags.EXTERNAL_COMBINATION_OPERATOR);
  page->Untouched = false;
  // An immediate region is in its page now: its own bitmap is not read again.
  FDecoder->Factory().Release(bitmap);
}

// Reads a generic region. The flags byte follows region info; then come signed AT offsets, four
// pairs for template 0 and one pair otherwise. MMR coding has none.
void TGenericRegionSegment::ReadSegment() {
  ReadRegionInfo();
  TGenericRegionFlags flags;
  flags.SetFlags(Reader->ReadByte());
  int32_t at[8] = {0};
  if (!flags.MMR) {
    int n = flags.GB_TEMPLATE == 0 ? 8 : 2;
    for (int i = 0; i < n; ++i) at[i] = static_cast<int8_t>(Reader->ReadByte());
  }
  int64_t height = RegionHeight;
  // Everything left in the segment's data after the header fields is the coded bitmap.
  int64_t dataLength = static_cast<int64_t>(Reader->Size()) - static_cast<int64_t>(Reader->Position());
  // With an unknown data length, readData cut the segment's data just after the end sequence and
  // row count. A row count below the stated height shortens the bitmap: height 1000 with a count
  // of 600 decodes 600 rows.
  if (Header.DataLength == 0xFFFFFFFFu) {
    // The data ends with the end sequence and a 4-byte row count.
    dataLength -= 4;
    std::string_view d = Reader->Data();
    if (d.size() >= 4) {
      size_t p = d.size() - 4;
      uint32_t rows = (static_cast<uint32_t>(static_cast<uint8_t>(d[p])) << 24) |
                      (static_cast<uint32_t>(static_cast<uint8_t>(d[p + 1])) << 16) |
                      (static_cast<uint32_t>(static_cast<uint8_t>(d[p + 2])) << 8) |
                      static_cast<uint32_t>(static_cast<uint8_t>(d[p + 3]));
      if (rows < height) height = rows;
    }
  }
  TJBIG2Bitmap* bitmap = NewRegionBitmap(height);
  // Only arithmetic coding needs its contexts set up and the decoder started; MMR reads straight
  // from the reader.
  if (!flags.MMR) {
    Arith->PrepareGenericContexts(flags.GB_TEMPLATE);
    Arith->InitDecoder();
  }
  // The length is clamped at 0 in case the header fields ran past the end of the data.
  bitmap->ReadBitmap(flags.MMR, flags.GB_TEMPLATE, flags.TPGDON, nullptr, at, std::max<int64_t>(dataLength, 0));
  Finish(bitmap, true);
}

// Reads a refinement region. Its reference is either a stored intermediate region or, with no
// referral, the part of the page under the region.
void TRefinementRegionSegment::ReadSegment() {
  ReadRegionInfo();
  TRefinementRegionFlags flags;
  flags.SetFlags(Reader->ReadByte());
  // The AT offsets stay -1 unless template 0 supplies two signed pairs.
  int32_t at[4] = {-1, -1, -1, -1};
  if (flags.GR_TEMPLATE == 0)
    for (int i = 0; i < 4; ++i) at[i] = static_cast<int8_t>(Reader->ReadByte());
  if (Header.ReferredToSegments.size() > 1) return;  // not decoded
  const TJBIG2Bitmap* reference;
  // Refining the page: the part of the page under the region is the reference (read where it is,
  // pixels outside that part reading 0).
  int32_t dx = 0, dy = 0;
  int64_t clip[4];
  bool clipped = false;
  // A single referral names an intermediate region stored by Finish. FindBitmap fails if there is
  // none.
  if (Header.ReferredToSegments.size() == 1) {
    reference = FDecoder->FindBitmap(Header.ReferredToSegments[0]);
  } else {
    // With no referral the page itself is refined, so it must already exist.
    TPageInformationSegment* page = FDecoder->FindPageSegment(Header.PageAssociation);
    if (!page || !page->PageBitmap) Fail("refinement without a page");
    int32_t x = std::max<int32_t>(RegionX, 0), y = std::max<int32_t>(RegionY, 0);
    // An unknown-height page is grown first, so that the reference covers every row of the region.
    if (page->HeightUnknown && int64_t{y} + RegionHeight > page->PageBitmap->Height()) {
      if (int64_t{y} + RegionHeight > 0x7FFFFFFF) Fail("page size over the budget");
      page->PageBitmap->Expand(y + RegionHeight, page->Flags.DEFAULT_PIXEL_VALUE);
      page->Untouched = false;
    }
    reference = page->PageBitmap;
    // The negative offsets make region pixel (0,0) read page pixel (x,y). The clip holds left,
    // top, x + width and y + height.
    dx = -x;
    dy = -y;
    clip[0] = x, clip[1] = y, clip[2] = int64_t{x} + RegionWidth, clip[3] = int64_t{y} + RegionHeight;
    clipped = true;
  }
  // The bitmap is made directly rather than through NewRegionBitmap. That call could release the
  // page bitmap, which here may be the reference.
  TJBIG2Bitmap* bitmap = FDecoder->Factory().NewBitmap(RegionWidth, RegionHeight, Arith, Huffman, MMR);
  Arith->PrepareRefinementContexts(flags.GR_TEMPLATE);
  Arith->InitDecoder();
  bitmap->ReadGenericRefinementRegion(flags.GR_TEMPLATE, flags.TPGDON, reference, dx, dy, at, clipped ? clip : nullptr);
  Finish(bitmap, true);
}

// ---------------------------------------------------------------------------------------------
// Pattern dictionary and halftone region

void TPatternDictionarySegment::ReadSegment() {
  // Reads a pattern dictionary. Its patterns are decoded as one collective bitmap, grayMax + 1
  // patterns side by side, then cut apart.
  TPatternDictionaryFlags flags;
  flags.SetFlags(Reader->ReadByte());
  Width = Reader->ReadByte();
  Height = Reader->ReadByte();
  uint32_t grayMax = Reader->ReadUInt32();
  if (Width < 1 || Height < 1) Fail("empty pattern size");
  // The collective width is computed in 64 bits. Patterns 4 wide with grayMax 15 give 16 × 4 = 64
  // columns.
  int64_t collectiveWidth = (int64_t{grayMax} + 1) * Width;
  if (collectiveWidth > 0x7FFFFFFF) Fail("pattern dictionary over the budget");
  TJBIG2Bitmap* collective = FDecoder->Factory().NewBitmap(collectiveWidth, Height, Arith, Huffman, MMR);
  // The AT offsets are fixed rather than read; the first one lies minus the pattern width across.
  int32_t at[8] = {-Width, 0, -3, -1, 2, -2, -2, -2};
  if (!flags.HD_MMR) {
    Arith->PrepareGenericContexts(flags.HD_TEMPLATE);
    Arith->InitDecoder();
  }
  // MMR data takes the rest of the segment, however long.
  int64_t mmrLength = static_cast<int64_t>(Reader->Size()) - static_cast<int64_t>(Reader->Position());
  collective->ReadBitmap(flags.HD_MMR, flags.HD_TEMPLATE, false, nullptr, at, std::max<int64_t>(mmrLength, 0));
  Patterns.reserve(static_cast<size_t>(grayMax) + 1);
  // Pattern i is the slice starting at column i × Width of the collective bitmap.
  for (int64_t i = 0; i <= grayMax; ++i)
    Patterns.push_back(collective->Extract(static_cast<int32_t>(i * Width), 0, Width, Height));
}

// Reads a halftone region. After region info come the grid size, the signed 32-bit grid origin and
// the signed 16-bit step vector.
void THalftoneRegionSegment::ReadSegment() {
  ReadRegionInfo();
  THalftoneRegionFlags flags;
  flags.SetFlags(Reader->ReadByte());
  uint32_t gridWidth = Reader->ReadUInt32();
  uint32_t gridHeight = Reader->ReadUInt32();
  int64_t gridX = ReadInt32(*Reader);
  int64_t gridY = ReadInt32(*Reader);
  int64_t stepX = ReadInt16(*Reader);
  int64_t stepY = ReadInt16(*Reader);
  if (Header.ReferredToSegments.empty()) Fail("halftone region without a pattern dictionary");
  auto* dict = dynamic_cast<TPatternDictionarySegment*>(FDecoder->FindSegment(Header.ReferredToSegments[0]));
  if (!dict) Fail("halftone region without a pattern dictionary");
  const auto& patterns = dict->Patterns;
  if (patterns.empty()) Fail("empty pattern dictionary");
  const int64_t numPatterns = static_cast<int64_t>(patterns.size());
  // Gray values need enough bits to index every pattern. Five patterns need 3 bits; a single
  // pattern needs 0 bits, so no plane is decoded and every cell draws pattern 0.
  const int bitsPerGray = CeilLog2(static_cast<uint64_t>(numPatterns));
  // The grid's gray values take 4 bytes a cell.
  if (gridWidth && gridHeight > TOrvelPDFLimits::BitmapPixelCap() / 4 / gridWidth) Fail("halftone grid over the budget");

  // The region starts at its own default pixel; cells are combined onto it.
  TJBIG2Bitmap* region = NewRegionBitmap(RegionHeight);
  region->Clear(flags.H_DEF_PIXEL);
  if (gridWidth == 0 || gridHeight == 0) {
    // No cells: nothing is coded and nothing drawn (an empty side is not walked along the other).
    Finish(region, false);
    return;
  }
  const int64_t pw = dict->Width, ph = dict->Height;
  // Grid coordinates are in 1/256 pixel, and the shift by 8 turns them into pixels. With gridX
  // 512, stepX 1024, m 0 and n 2: (512 + 2048) >> 8 = 10.
  auto cellX = [&](int64_t m, int64_t n) { return (gridX + m * stepY + n * stepX) >> 8; };
  auto cellY = [&](int64_t m, int64_t n) { return (gridY + m * stepX - n * stepY) >> 8; };
  TJBIG2Bitmap* skip = nullptr;
  // A set skip pixel marks a cell whose pattern lies wholly outside the region. Plane decoding and
  // drawing both pass over it.
  if (flags.H_ENABLE_SKIP) {
    skip = FDecoder->Factory().NewBitmap(gridWidth, gridHeight);
    for (int64_t m = 0; m < gridHeight; ++m)
      for (int64_t n = 0; n < gridWidth; ++n) {
        int64_t x = cellX(m, n), y = cellY(m, n);
        if (x + pw <= 0 || x >= RegionWidth || y + ph <= 0 || y >= RegionHeight)
          skip->SetPixel(n, m, 1);
      }
  }
  // One 32-bit gray value per cell, built up bit by bit from the planes.
  std::vector<uint32_t> gray(static_cast<size_t>(gridWidth) * gridHeight, 0);
  if (bitsPerGray > 0) {
    if (!flags.H_MMR) {
      Arith->PrepareGenericContexts(flags.H_TEMPLATE);
      Arith->InitDecoder();
    }
    // For the gray planes only the first AT x differs: 3 for templates 0 and 1, and 2 otherwise.
    int32_t at[8] = {flags.H_TEMPLATE <= 1 ? 3 : 2, -1, -3, -1, 2, -2, -2, -2};
    TJBIG2Bitmap* previous = nullptr;
    // Planes come most significant first. Each plane after the first is XORed with the previous
    // decoded plane before its bits are used. Raw planes 1 then 1 give bits 1 and 0, so the gray
    // value is 2.
    for (int j = bitsPerGray - 1; j >= 0; --j) {
      TJBIG2Bitmap* plane = FDecoder->Factory().NewBitmap(gridWidth, gridHeight, Arith, Huffman, MMR);
      // -1 is passed as the length for the gray planes.
      plane->ReadBitmap(flags.H_MMR, flags.H_TEMPLATE, false, skip, at, -1);
      if (previous) plane->Combine(*previous, 0, 0, coXor);
      for (uint32_t m = 0; m < gridHeight; ++m) {
        const uint8_t* row = plane->Row(static_cast<int32_t>(m));
        uint32_t* g = gray.data() + static_cast<size_t>(m) * gridWidth;
        // Takes bit n of the row, most significant bit of each byte first, and sets it as bit j of
        // the cell's gray value.
        for (uint32_t n = 0; n < gridWidth; ++n) g[n] |= static_cast<uint32_t>((row[n >> 3] >> (7 - (n & 7))) & 1) << j;
      }
      previous = plane;
    }
  }
  // Draws each cell not skipped. A gray value past the last pattern draws the last one: with 5
  // patterns, a 3-bit value of 7 uses pattern 4.
  for (int64_t m = 0; m < gridHeight; ++m)
    for (int64_t n = 0; n < gridWidth; ++n) {
      if (skip && skip->GetPixel(n, m)) continue;
      int64_t g = std::min<int64_t>(gray[static_cast<size_t>(m * gridWidth + n)], numPatterns - 1);
      region->Combine(*patterns[static_cast<size_t>(g)], cellX(m, n), cellY(m, n), flags.H_COMB_OP);
    }
  // Halftone regions never grow an unknown-height page.
  Finish(region, false);
}

// ---------------------------------------------------------------------------------------------
// Symbol dictionary and text region

void TTableSegment::ReadSegment() {
  // A table that does not read is kept empty: only a region or dictionary that uses it fails.
  try {
    // Any EJBIG2Error while reading leaves Table empty. TReferredTables::Next then fails only for
    // a segment that selects this table.
    ReadTable();
  } catch (const EJBIG2Error&) {
    Table.clear();
  }
}

// Builds a user code table from its flags, its low and high bounds, and the prefix and range
// lengths of each line.
void TTableSegment::ReadTable() {
  // Flags: out-of-band line present (bit 0), prefix-length bits - 1 (bits 1-3), range-length bits
  // - 1 (bits 4-6); then the lowest and the highest value of the ranges.
  const uint8_t flags = Reader->ReadByte();
  const bool oob = flags & 1;
  // Both field widths are stored minus 1, so they run from 1 to 8 bits.
  const int prefixBits = ((flags >> 1) & 7) + 1, rangeBits = ((flags >> 4) & 7) + 1;
  const int32_t low = ReadInt32(*Reader), high = ReadInt32(*Reader);
  if (low >= high) Fail("code table without ranges");
  // Each line takes its bits from the segment: a table cannot hold more lines than those bits.
  const uint64_t bitsLeft = uint64_t{Reader->Remaining()} * 8;
  const auto readLength = [&](int bits) {
    // At the end of the data the read fails instead of returning the reader's zero bytes.
    if (Reader->AtEnd()) Fail("code table cut short");
    return static_cast<int32_t>(Reader->ReadBits(bits));
  };
  int64_t current = low;
  // Each line covers 2^range values from current. With low 0, high 10 and ranges 3 then 1, the
  // lines cover 0–7 and 8–9, and the loop ends at 10.
  while (current < high) {
    if (Table.size() * static_cast<uint64_t>(prefixBits + rangeBits) >= bitsLeft) Fail("code table cut short");
    const int32_t prefix = readLength(prefixBits), range = readLength(rangeBits);
    // A range of 32 is still allowed; current is int64, so the shift cannot overflow.
    if (range > 32) Fail("code table range over 32 bits");
    Table.push_back({static_cast<int32_t>(current), prefix, range, 0});
    current += int64_t{1} << range;
  }
  // The lower range (below low, a 32-bit offset down from low - 1), the upper range (from high,
  // 32 bits up) and the out-of-band line.
  Table.push_back({static_cast<int32_t>(int64_t{low} - 1), readLength(prefixBits), -3, 0});
  // The upper-range line starts at high and takes a 32-bit range.
  Table.push_back({high, readLength(prefixBits), 32, 0});
  if (oob) Table.push_back({0, readLength(prefixBits), -2, 0});
  // The end line with range -1 comes last, as BuildHuffmanTable expects.
  Table.push_back({0, 0, -1, 0});
  BuildHuffmanTable(Table);
}

namespace {
// The code tables a region or dictionary refers to, handed out in the order its table selections
// ask for them.
class TReferredTables {
 public:
  // Only table segments count, in referral order; other referred-to segments are passed over.
  TReferredTables(TJBIG2StreamDecoder* decoder, const TSegmentHeader& h) {
    for (uint32_t n : h.ReferredToSegments)
      if (auto* t = dynamic_cast<TTableSegment*>(decoder->FindSegment(n))) Tables.push_back(&t->Table);
  }
  // Each call hands out the next table. The order of the calls therefore decides which user table
  // each selection gets.
  const THuffmanTableArray& Next() {
    if (Used >= Tables.size()) Fail("a user-defined Huffman table is selected but not given");
    if (Tables[Used]->empty()) Fail("a user-defined Huffman table that does not read is selected");
    return *Tables[Used++];
  }

 private:
  std::vector<const THuffmanTableArray*> Tables;
  size_t Used = 0;
};

// A table selection: a standard table by its index in the list, or 3 for the next user-defined one.
const THuffmanTableArray& SelectTable(int selection, std::initializer_list<int> standard, TReferredTables& custom) {
  // Selection 3 takes the next user table. Otherwise the selection indexes the list: with {4, 5},
  // selection 1 gives standard table 5, and 2 fails.
  if (selection == 3) return custom.Next();
  if (selection >= static_cast<int>(standard.size())) Fail("bad Huffman table selection");
  return Std(*(standard.begin() + selection));
}

// Collects the exported symbols of the referred-to symbol dictionaries, in order.
std::vector<TJBIG2Bitmap*> ReferredSymbols(TJBIG2StreamDecoder* decoder, const TSegmentHeader& h,
                                           TSymbolDictionarySegment** last) {
  // Concatenates every referred symbol dictionary's exports in referral order. last ends on the
  // last such dictionary, whose contexts may be reused.
  std::vector<TJBIG2Bitmap*> symbols;
  for (uint32_t n : h.ReferredToSegments) {
    TSegment* s = decoder->FindSegment(n);
    if (auto* d = dynamic_cast<TSymbolDictionarySegment*>(s)) {
      symbols.insert(symbols.end(), d->ExportedSymbols.begin(), d->ExportedSymbols.end());
      if (last) *last = d;
    }
  }
  return symbols;
}
}  // namespace

// Reads a symbol dictionary. Symbols come in height classes: a height delta, then width deltas
// until an out-of-band value, with each symbol decoded directly, by aggregation, by refinement, or
// cut from a collective bitmap.
void TSymbolDictionarySegment::ReadSegment() {
  TSymbolDictionaryFlags flags;
  flags.SetFlags(Reader->ReadUInt16());
  int32_t at[8] = {0};
  int32_t rat[4] = {-1, -1, -1, -1};
  // Generic AT offsets exist only with arithmetic coding. Refinement AT offsets exist only with
  // refinement or aggregation and refinement template 0.
  if (!flags.SD_HUFF) {
    int n = flags.SD_TEMPLATE == 0 ? 8 : 2;
    for (int i = 0; i < n; ++i) at[i] = static_cast<int8_t>(Reader->ReadByte());
  }
  if (flags.SD_REF_AGG && flags.SD_R_TEMPLATE == 0)
    for (int i = 0; i < 4; ++i) rat[i] = static_cast<int8_t>(Reader->ReadByte());
  uint32_t numExported = Reader->ReadUInt32();
  uint32_t numNew = Reader->ReadUInt32();

  TSymbolDictionarySegment* lastDict = nullptr;
  std::vector<TJBIG2Bitmap*> symbols = ReferredSymbols(FDecoder, Header, &lastDict);
  const uint64_t numInput = symbols.size();
  // New and input symbols together may not exceed 2^24, which also bounds codeLength at 24.
  if (numInput + numNew > (uint64_t{1} << 24)) Fail("too many symbols");
  if (numExported > numInput + numNew) Fail("more exported symbols than symbols");
  // Symbol ids index input and new symbols together: 3 inputs and 5 new symbols give 8 ids and
  // 3-bit codes.
  const int codeLength = CeilLog2(numInput + numNew);

  const THuffmanTableArray *tableDH = nullptr, *tableDW = nullptr, *tableBMSize = nullptr, *tableAggInst = nullptr;
  std::unique_ptr<TArithmeticDecoderStats> huffRefinementStats;
  // User tables are taken in a fixed order: height, width, bitmap size, then aggregate count.
  if (flags.SD_HUFF) {
    TReferredTables custom(FDecoder, Header);
    tableDH = &SelectTable(flags.SD_HUFF_DH, {4, 5}, custom);
    tableDW = &SelectTable(flags.SD_HUFF_DW, {2, 3}, custom);
    tableBMSize = flags.SD_HUFF_BM_SIZE ? &custom.Next() : &Std(1);
    tableAggInst = flags.SD_HUFF_AGG_INST ? &custom.Next() : &Std(1);
    // In Huffman mode each refinement gets its own arithmetic decoder. This context set carries
    // the refinement contexts from one refinement to the next.
    if (flags.SD_REF_AGG)
      huffRefinementStats = std::make_unique<TArithmeticDecoderStats>(RefinementContextSize(flags.SD_R_TEMPLATE));
  } else {
    // With BITMAP_CC_USED the contexts continue from the last referred dictionary's saved ones
    // instead of starting at zero.
    const bool reuse = flags.BITMAP_CC_USED && lastDict;
    Arith->PrepareGenericContexts(flags.SD_TEMPLATE, reuse ? lastDict->GenericRegionStats.get() : nullptr);
    Arith->PrepareRefinementContexts(flags.SD_R_TEMPLATE, reuse ? lastDict->RefinementRegionStats.get() : nullptr);
    Arith->ClearIntegerContexts(codeLength);
    Arith->InitDecoder();
  }
  const bool huff = flags.SD_HUFF;
  auto decode = [&](TIntegerContext ctx, const THuffmanTableArray* table, int32_t& v) -> bool {
    return huff ? Huffman->DecodeInt(*table, v) : Arith->DecodeInt(ctx, v);
  };
  auto& factory = FDecoder->Factory();
  // In arithmetic mode the budget watches bytes read past the end; in Huffman mode it watches the
  // reader's position.
  TJBIG2StepBudget budget(Reader, huff ? nullptr : Arith);

  std::vector<int32_t> newWidths;
  int64_t hcHeight = 0;
  uint32_t decoded = 0;
  while (decoded < numNew) {
    budget.Step();
    int32_t dh = 0;
    if (!decode(icIADH, tableDH, dh)) Fail("out-of-band height class");
    hcHeight += dh;
    // Class heights accumulate from the deltas and must stay within 0 to 0x7FFFFFFF.
    if (hcHeight < 0 || hcHeight > 0x7FFFFFFF) Fail("bad height class");
    int64_t symWidth = 0, totWidth = 0;
    const uint32_t hcFirst = decoded;
    for (;;) {
      int32_t dw = 0;
      if (!decode(icIADW, tableDW, dw)) break;
      // Checked only after a width decoded in band, so a class may end exactly at numNew.
      if (decoded >= numNew) Fail("too many symbols in a height class");
      budget.Step();
      symWidth += dw;
      // totWidth sums the widths of the class; it is the width of the collective bitmap in Huffman
      // mode.
      totWidth += symWidth;
      if (symWidth < 0 || symWidth > 0x7FFFFFFF || totWidth > 0x7FFFFFFF) Fail("bad symbol width");
      // Huffman mode without aggregation records only widths and pushes null placeholders. The
      // bitmaps are cut from the collective bitmap once the class ends.
      if (huff && !flags.SD_REF_AGG) {
        newWidths.push_back(static_cast<int32_t>(symWidth));
        symbols.push_back(nullptr);
        ++decoded;
        continue;
      }
      TJBIG2Bitmap* bitmap = nullptr;
      if (!flags.SD_REF_AGG) {
        bitmap = factory.NewBitmap(symWidth, hcHeight, Arith, Huffman, MMR);
        bitmap->ReadBitmap(false, flags.SD_TEMPLATE, false, nullptr, at, 0);
      } else {
        int32_t instances = 0;
        if (!decode(icIAAI, tableAggInst, instances)) Fail("out-of-band aggregate count");
        // More than one instance builds the symbol as a small text region. It may use every symbol
        // decoded so far, including earlier ones from this dictionary.
        if (instances > 1) {
          bitmap = factory.NewBitmap(symWidth, hcHeight, Arith, Huffman, MMR);
          TTextRegionParams p;
          p.SBHUFF = huff;
          p.SBREFINE = true;
          p.SBW = static_cast<int32_t>(symWidth);
          p.SBH = static_cast<int32_t>(hcHeight);
          p.SBNUMINSTANCES = static_cast<uint32_t>(instances);
          p.SBSTRIPS = 1;
          p.SBSYMS = symbols;
          p.SBSYMCODELEN = codeLength;
          p.SBDEFPIXEL = 0;
          p.SBCOMBOP = coOr;
          p.TRANSPOSED = false;
          p.REFCORNER = 1;
          p.SBDSOFFSET = 0;
          if (huff) {
            p.SBHUFFFS = &Std(6);
            p.SBHUFFDS = &Std(8);
            p.SBHUFFDT = &Std(11);
            p.SBHUFFRDW = p.SBHUFFRDH = p.SBHUFFRDX = p.SBHUFFRDY = &Std(15);
            p.SBHUFFRSIZE = &Std(1);
            p.HuffRefinementStats = huffRefinementStats.get();
          }
          p.SBRTEMPLATE = flags.SD_R_TEMPLATE;
          std::copy(rat, rat + 4, p.SBRAT);
          bitmap->ReadTextRegion(p);
        } else if (instances == 1) {
          uint32_t id;
          int32_t rdx = 0, rdy = 0;
          if (huff) {
            // In Huffman mode the id is a plain codeLength-bit field.
            id = Huffman->ReadBits(codeLength);
            if (!Huffman->DecodeInt(Std(15), rdx) || !Huffman->DecodeInt(Std(15), rdy)) Fail("bad refinement offset");
          } else {
            id = Arith->DecodeIAID(codeLength);
            if (!Arith->DecodeInt(icIARDX, rdx) || !Arith->DecodeInt(icIARDY, rdy)) Fail("bad refinement offset");
          }
          // The id must name a symbol that has a bitmap.
          if (id >= symbols.size() || !symbols[id]) Fail("symbol id out of range");
          bitmap = factory.NewBitmap(symWidth, hcHeight, Arith, Huffman, MMR);
          if (huff) {
            int32_t size = 0;
            if (!Huffman->DecodeInt(Std(1), size)) Fail("bad refinement size");
            // The refinement data is an arithmetic-coded block of size bytes at the next byte
            // boundary. It is decoded by its own decoder over that slice, and the main reader then
            // moves past it.
            Huffman->SkipToByteBoundary();
            size_t start = Reader->Position();
            std::string_view all = Reader->Data();
            std::string_view sub = start < all.size() ? all.substr(start, static_cast<uint32_t>(size)) : std::string_view();
            TStreamReader subReader(sub);
            TArithmeticDecoder subArith(&subReader);
            subArith.PrepareRefinementContexts(flags.SD_R_TEMPLATE, huffRefinementStats.get());
            subArith.InitDecoder();
            TJBIG2Bitmap* refined = factory.NewBitmap(symWidth, hcHeight, &subArith, nullptr, nullptr);
            refined->ReadGenericRefinementRegion(flags.SD_R_TEMPLATE, false, symbols[id], rdx, rdy, rat);
            *huffRefinementStats = std::move(*subArith.RefinementStats().Copy());
            Reader->Move(static_cast<uint32_t>(size));
            // The refined bitmap is copied into the symbol's bitmap and the temporary one
            // released.
            bitmap->Combine(*refined, 0, 0, coReplace);
            factory.Release(refined);
          } else {
            bitmap->ReadGenericRefinementRegion(flags.SD_R_TEMPLATE, false, symbols[id], rdx, rdy, rat);
          }
        } else {
          Fail("bad aggregate count");
        }
      }
      symbols.push_back(bitmap);
      ++decoded;
    }
    if (huff && !flags.SD_REF_AGG) {
      // The height class's collective bitmap.
      int32_t bmSize = 0;
      if (!Huffman->DecodeInt(*tableBMSize, bmSize)) Fail("bad collective bitmap size");
      Huffman->SkipToByteBoundary();
      TJBIG2Bitmap* collective = factory.NewBitmap(totWidth, hcHeight, Arith, Huffman, MMR);
      // A size of 0 means uncoded rows of whole bytes; otherwise the bitmap is MMR-coded in bmSize
      // bytes.
      if (bmSize == 0) {
        // Rows of whole bytes as the bitmap keeps them (the bits past the width are dropped).
        const int64_t rowBytes = collective->BytesPerRow();
        // Clears the bits past the width in the last byte. A width of 13 leaves 5 bits, so the
        // mask is 0xF8.
        const uint8_t keep = (totWidth & 7) ? static_cast<uint8_t>(0xFFu << (8 - (totWidth & 7))) : 0xFF;
        for (int32_t y = 0; y < hcHeight; ++y) {
          std::string_view row = Reader->ReadBytes(static_cast<size_t>(rowBytes));
          uint8_t* dst = collective->Row(y);
          if (!row.empty()) std::memcpy(dst, row.data(), row.size());
          // The mask applies only when a full row was read; short rows at the end of the data are
          // copied as they are.
          if (rowBytes && static_cast<int64_t>(row.size()) == rowBytes) dst[rowBytes - 1] &= keep;
        }
      } else {
        collective->ReadBitmap(true, 0, false, nullptr, nullptr, static_cast<uint32_t>(bmSize));
      }
      int64_t x = 0;
      // Cuts the class's symbols from the collective bitmap, left to right, into the placeholders
      // at numInput + i.
      for (uint32_t i = hcFirst; i < decoded; ++i) {
        int32_t w = newWidths[i];
        symbols[numInput + i] = collective->Extract(static_cast<int32_t>(x), 0, w, static_cast<int32_t>(hcHeight));
        x += w;
      }
    }
  }
  // Export flags: run lengths alternating, starting with "not exported".
  const uint64_t total = symbols.size();
  // Runs alternate between not exported and exported. With 10 symbols, runs 3 then 7 export
  // symbols 3 to 9.
  uint64_t index = 0;
  int exportFlag = 0;
  uint64_t guard = 0;
  while (index < total) {
    int32_t run = 0;
    // Huffman mode reads each run with standard table 1; arithmetic mode uses the IAEX contexts.
    if (!decode(icIAEX, &Std(1), run) || run < 0 || index + static_cast<uint64_t>(run) > total)
      Fail("bad export run");
    // Runs of zero do not advance index. This cap on the number of runs stops a stream of them
    // from looping forever.
    if (++guard > 2 * total + 4) Fail("bad export runs");
    if (exportFlag)
      for (uint64_t i = index; i < index + static_cast<uint64_t>(run); ++i) ExportedSymbols.push_back(symbols[i]);
    index += static_cast<uint64_t>(run);
    exportFlag ^= 1;
  }
  // With BITMAP_CC_RETAINED the final contexts are kept, for a later dictionary with
  // BITMAP_CC_USED.
  if (!huff && flags.BITMAP_CC_RETAINED) {
    GenericRegionStats = Arith->GenericStats().Copy();
    RefinementRegionStats = Arith->RefinementStats().Copy();
  }
}

// Reads a text region. It gathers the referred symbols, sets up the Huffman tables or arithmetic
// contexts, and hands the rest of the data to ReadTextRegion.
void TTextRegionSegment::ReadSegment() {
  ReadRegionInfo();
  TTextRegionFlags flags;
  flags.SetFlags(Reader->ReadUInt16());
  TTextRegionHuffmanFlags hflags;
  if (flags.SB_HUFF) hflags.SetFlags(Reader->ReadUInt16());
  int32_t rat[4] = {-1, -1, -1, -1};
  if (flags.SB_REFINE && flags.SB_R_TEMPLATE == 0)
    for (int i = 0; i < 4; ++i) rat[i] = static_cast<int8_t>(Reader->ReadByte());
  uint32_t numInstances = Reader->ReadUInt32();

  TTextRegionParams p;
  p.SBSYMS = ReferredSymbols(FDecoder, Header, nullptr);
  const uint64_t numSyms = p.SBSYMS.size();
  // Symbol ids need enough bits to index every referred symbol.
  p.SBSYMCODELEN = CeilLog2(numSyms);
  THuffmanTableArray symbolCodes;
  if (flags.SB_HUFF) {
    TReferredTables custom(FDecoder, Header);
    // User tables are taken in this order: FS, DS, DT, RDW, RDH, RDX, RDY, then RSIZE.
    p.SBHUFFFS = &SelectTable(hflags.SB_HUFF_FS, {6, 7}, custom);
    p.SBHUFFDS = &SelectTable(hflags.SB_HUFF_DS, {8, 9, 10}, custom);
    p.SBHUFFDT = &SelectTable(hflags.SB_HUFF_DT, {11, 12, 13}, custom);
    p.SBHUFFRDW = &SelectTable(hflags.SB_HUFF_RDW, {14, 15}, custom);
    p.SBHUFFRDH = &SelectTable(hflags.SB_HUFF_RDH, {14, 15}, custom);
    p.SBHUFFRDX = &SelectTable(hflags.SB_HUFF_RDX, {14, 15}, custom);
    p.SBHUFFRDY = &SelectTable(hflags.SB_HUFF_RDY, {14, 15}, custom);
    p.SBHUFFRSIZE = hflags.SB_HUFF_RSIZE ? &custom.Next() : &Std(1);
    // The symbol id code lengths, themselves coded with a run-code table.
    THuffmanTableArray runCodes;
    // Thirty-five 4-bit code lengths define the run-code table, whose values run from 0 to 34.
    for (int i = 0; i < 35; ++i)
      runCodes.push_back({i, static_cast<int32_t>(Reader->ReadBits(4)), 0, 0});
    runCodes.push_back({0, 0, -1, 0});
    BuildHuffmanTable(runCodes);
    std::vector<int32_t> lengths;
    lengths.reserve(static_cast<size_t>(numSyms));
    while (lengths.size() < numSyms) {
      int32_t code = 0;
      if (!Huffman->DecodeInt(runCodes, code)) Fail("bad symbol id code lengths");
      int64_t repeat = 1;
      int32_t value = code;
      // 0–31 is a code length. 32 repeats the previous length 3–6 times. 33 gives 3–10 zeros and
      // 34 gives 11–138; for example 34 with extra bits 5 gives 16 zeros.
      if (code == 32) {
        if (lengths.empty()) Fail("bad symbol id code lengths");
        value = lengths.back();
        repeat = 3 + Reader->ReadBits(2);
      } else if (code == 33) {
        value = 0;
        repeat = 3 + Reader->ReadBits(3);
      } else if (code == 34) {
        value = 0;
        repeat = 11 + Reader->ReadBits(7);
      } else if (code > 34) {
        Fail("bad symbol id code lengths");
      }
      // Repeats stop at numSyms, so a run longer than needed is cut short.
      for (int64_t i = 0; i < repeat && lengths.size() < numSyms; ++i) lengths.push_back(value);
    }
    // Symbol i gets the code length lengths[i]; BuildHuffmanTable then assigns the codes.
    for (size_t i = 0; i < lengths.size(); ++i)
      symbolCodes.push_back({static_cast<int32_t>(i), lengths[i], 0, 0});
    symbolCodes.push_back({0, 0, -1, 0});
    BuildHuffmanTable(symbolCodes);
    // The instance data starts at the next byte boundary.
    Reader->ConsumeRemainingBits();
    p.SBSYMCODES = &symbolCodes;
  } else {
    // Arithmetic mode sizes the IAID contexts by the code length. Refinement contexts are prepared
    // only when refinement is on.
    Arith->ClearIntegerContexts(p.SBSYMCODELEN);
    if (flags.SB_REFINE) Arith->PrepareRefinementContexts(flags.SB_R_TEMPLATE);
    Arith->InitDecoder();
  }
  p.SBHUFF = flags.SB_HUFF;
  p.SBREFINE = flags.SB_REFINE;
  p.SBW = RegionWidth;
  p.SBH = RegionHeight;
  p.SBNUMINSTANCES = numInstances;
  p.LOGSBSTRIPS = flags.LOG_SB_STRIPES;
  // The strip count is 2^LOG_SB_STRIPES, so 2 gives 4 strips.
  p.SBSTRIPS = 1 << flags.LOG_SB_STRIPES;
  p.SBDEFPIXEL = flags.SB_DEF_PIXEL;
  p.SBCOMBOP = flags.SB_COMB_OP;
  p.TRANSPOSED = flags.TRANSPOSED;
  p.REFCORNER = flags.REF_CORNER;
  p.SBDSOFFSET = flags.SB_DS_OFFSET;
  p.SBRTEMPLATE = flags.SB_R_TEMPLATE;
  std::copy(rat, rat + 4, p.SBRAT);
  TJBIG2Bitmap* bitmap = NewRegionBitmap(RegionHeight);
  bitmap->ReadTextRegion(p);
  Finish(bitmap, false);
}

// ---------------------------------------------------------------------------------------------
// TJBIG2StreamDecoder

TJBIG2StreamDecoder::TJBIG2StreamDecoder() = default;
TJBIG2StreamDecoder::~TJBIG2StreamDecoder() = default;

// Searches newest first, so a repeated segment number finds the latest one. A missing number fails
// rather than returning null.
TSegment* TJBIG2StreamDecoder::FindSegment(uint32_t number) {
  for (auto it = FSegments.rbegin(); it != FSegments.rend(); ++it)
    if ((*it)->Header.SegmentNumber == number) return it->get();
  Fail("referred-to segment does not exist");
}

// Only intermediate regions stored by Finish are found here.
TJBIG2Bitmap* TJBIG2StreamDecoder::FindBitmap(uint32_t number) {
  auto it = FBitmaps.find(number);
  if (it == FBitmaps.end()) Fail("referred-to bitmap does not exist");
  return it->second;
}

// The newest page information segment (type 48) for the page, or null when there is none.
TPageInformationSegment* TJBIG2StreamDecoder::FindPageSegment(uint32_t page) {
  for (auto it = FSegments.rbegin(); it != FSegments.rend(); ++it)
    if ((*it)->Header.SegmentType == 48 && (*it)->Header.PageAssociation == page)
      return static_cast<TPageInformationSegment*>(it->get());
  return nullptr;
}

// Only page 1 is returned.
TJBIG2Bitmap* TJBIG2StreamDecoder::GetPageBitmap() {
  TPageInformationSegment* page = FindPageSegment(1);
  return page ? page->PageBitmap : nullptr;
}

// The bool marks immediate regions, which Finish combines onto the page: types 6/7, 22/23, 38/39
// and 42/43. Types 4, 20, 36 and 40 are intermediate. Unknown types get TUnsupportedSegment.
std::unique_ptr<TSegment> TJBIG2StreamDecoder::MakeSegment(int type) {
  switch (type) {
    case 0: return std::make_unique<TSymbolDictionarySegment>(this);
    case 4: return std::make_unique<TTextRegionSegment>(this, false);
    case 6: case 7: return std::make_unique<TTextRegionSegment>(this, true);
    case 16: return std::make_unique<TPatternDictionarySegment>(this);
    case 20: return std::make_unique<THalftoneRegionSegment>(this, false);
    case 22: case 23: return std::make_unique<THalftoneRegionSegment>(this, true);
    case 36: return std::make_unique<TGenericRegionSegment>(this, false);
    case 38: case 39: return std::make_unique<TGenericRegionSegment>(this, true);
    case 40: return std::make_unique<TRefinementRegionSegment>(this, false);
    case 42: case 43: return std::make_unique<TRefinementRegionSegment>(this, true);
    case 48: return std::make_unique<TPageInformationSegment>(this);
    case 50: return std::make_unique<TEndOfStripeSegment>(this);
    case 53: return std::make_unique<TTableSegment>(this);
    case 62: return std::make_unique<TExtensionSegment>(this);
    default: return std::make_unique<TUnsupportedSegment>(this);
  }
}

// Returns false when the data is too short for the header, which ends segment reading; a bad
// referral count fails instead.
bool TJBIG2StreamDecoder::ReadSegmentHeader(TStreamReader& reader, TSegmentHeader& h) {
  // Six bytes are the least a header can have: number, flags and count byte.
  if (reader.Remaining() < 6) return false;
  h.SegmentNumber = reader.ReadUInt32();
  uint8_t flags = reader.ReadByte();
  // The low 6 bits are the type; bit 6 selects a 4-byte page association.
  h.SegmentType = flags & 0x3F;
  h.PageAssociationSizeSet = (flags & 0x40) != 0;
  uint8_t countByte = reader.ReadByte();
  uint32_t count = countByte >> 5;
  // A count of 7 means the long form. The count is the low 29 bits of 4 bytes starting at the
  // count byte, hence the step back. Retention flags then take (count + 8) / 8 bytes, so 10
  // referrals take 2 bytes.
  if (count == 7) {
    reader.Move(-1);
    count = reader.ReadUInt32() & 0x1FFFFFFFu;
    uint64_t retentionBytes = (uint64_t{count} + 8) / 8;
    if (retentionBytes > reader.Remaining()) return false;
    std::string_view r = reader.ReadBytes(static_cast<size_t>(retentionBytes));
    h.RetentionFlags.assign(r.begin(), r.end());
  } else if (count > 4) {
    Fail("bad referred-to segment count");
  } else {
    // In the short form the retention flags are the low 5 bits of the count byte.
    h.RetentionFlags.assign(1, countByte & 0x1F);
  }
  h.ReferredToSegmentCount = count;
  // The referral width depends on this segment's own number: 1 byte up to 256, 2 bytes up to
  // 65536, and 4 bytes above.
  const int refSize = h.SegmentNumber <= 256 ? 1 : (h.SegmentNumber <= 65536 ? 2 : 4);
  if (uint64_t{count} * refSize > reader.Remaining()) return false;
  h.ReferredToSegments.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    h.ReferredToSegments[i] = refSize == 1 ? reader.ReadByte() : refSize == 2 ? reader.ReadUInt16() : reader.ReadUInt32();
  h.PageAssociation = h.PageAssociationSizeSet ? reader.ReadUInt32() : reader.ReadByte();
  if (h.SegmentType == 51) {
    // The end-of-file segment ends the reading; its (zero) data length is read where present, as
    // random-access files keep the data of the other segments behind it.
    h.DataLength = reader.Remaining() >= 4 ? reader.ReadUInt32() : 0;
    return true;
  }
  // A header without its data length ends reading, like a truncated header.
  if (reader.Remaining() < 4) return false;
  h.DataLength = reader.ReadUInt32();
  return true;
}

// Each segment gets a fresh reader and decoders over its own data only. TDetach clears the
// segment's pointers to these locals when the call ends, even by an exception.
void TJBIG2StreamDecoder::ReadSegmentData(TSegment& segment, std::string_view data) {
  TStreamReader reader(data);
  TArithmeticDecoder arith(&reader);
  THuffmanDecoder huffman(&reader);
  TMMRDecoder mmr(&reader);
  segment.Reader = &reader;
  segment.Arith = &arith;
  segment.Huffman = &huffman;
  segment.MMR = &mmr;
  struct TDetach {
    TSegment& S;
    ~TDetach() { S.Reader = nullptr; S.Arith = nullptr; S.Huffman = nullptr; S.MMR = nullptr; }
  } detach{segment};
  segment.ReadSegment();
}

namespace {
// Length of an immediate generic region's data of unknown length: up to its end sequence and
// the 4-byte row count behind it (npos when there is none).
size_t ScanGenericRegionLength(std::string_view data) {
  // The generic flags sit at byte 17, after 17 bytes of region info. The scan starts after the AT
  // bytes and looks for the end sequence: 0x0000 for MMR, 0xFFAC for arithmetic coding.
  if (data.size() < 18) return std::string_view::npos;
  uint8_t flags = static_cast<uint8_t>(data[17]);
  bool mmr = flags & 1;
  size_t start = 18 + (mmr ? 0 : ((flags >> 1) & 3) == 0 ? 8 : 2);
  uint8_t e0 = mmr ? 0x00 : 0xFF, e1 = mmr ? 0x00 : 0xAC;
  size_t i = start;
  while (i + 1 < data.size()) {
    uint8_t b0 = static_cast<uint8_t>(data[i]), b1 = static_cast<uint8_t>(data[i + 1]);
    if (b0 == e0 && b1 == e1) {
      // The result covers the 2-byte end sequence and the 4-byte row count after it.
      if (i + 6 > data.size()) return std::string_view::npos;
      return i + 6;
    }
    // A byte equal to the sequence's first byte but not followed by its second skips both bytes.
    i += b0 == e0 ? 2 : 1;
  }
  return std::string_view::npos;
}
}  // namespace

void TJBIG2StreamDecoder::ReadSegments(const std::string_view& data, bool randomAccess, bool embedded) {
  TStreamReader reader(data);
  // The file header is the 8-byte signature and a flags byte. A clear bit 0 means random access; a
  // clear bit 1 means a page count follows, capped at 0x7FFFFFFF.
  if (!embedded) {
    reader.Move(8);
    uint8_t flags = reader.ReadByte();
    FRandomAccess = !(flags & 1);
    randomAccess = FRandomAccess;
    FNumberOfPagesKnown = !(flags & 2);
    if (FNumberOfPagesKnown) FNumberOfPages = static_cast<int>(std::min<uint32_t>(reader.ReadUInt32(), 0x7FFFFFFF));
  }
  // Slices out one segment's data, stores the segment and reads it.
  auto readData = [&](std::unique_ptr<TSegment> seg, size_t start) -> size_t {
    // Returns where the next segment's data starts.
    const TSegmentHeader& h = seg->Header;
    size_t length;
    if (h.DataLength == 0xFFFFFFFFu) {
      // Only immediate generic regions may have an unknown length. Without an end sequence they
      // take the rest of the data.
      if (h.SegmentType != 38 && h.SegmentType != 39) Fail("segment of unknown length");
      length = ScanGenericRegionLength(data.substr(std::min(start, data.size())));
      if (length == std::string_view::npos) length = data.size() - std::min(start, data.size());
    } else {
      length = h.DataLength;
    }
    // A start past the end gives empty data; its reads then yield zero bytes.
    std::string_view segData = start < data.size() ? data.substr(start, length) : std::string_view();
    TSegment* s = seg.get();
    // The segment is stored before it is read, so it stays owned, and findable, when its
    // ReadSegment throws partway.
    FSegments.push_back(std::move(seg));
    ReadSegmentData(*s, segData);
    // The sum saturates at SIZE_MAX instead of wrapping; a later position check then ends the
    // reading.
    return length > SIZE_MAX - start ? SIZE_MAX : start + length;
  };
  // Sequential organisation: each header is followed by its data. Reading stops at the end-of-file
  // segment or an unreadable header.
  if (!randomAccess) {
    while (!reader.AtEnd()) {
      TSegmentHeader h;
      if (!ReadSegmentHeader(reader, h)) break;
      if (h.SegmentType == 51) break;
      auto seg = MakeSegment(h.SegmentType);
      seg->Header = std::move(h);
      size_t next = readData(std::move(seg), reader.Position());
      reader.SetPosition(next);
    }
  } else {
    // Random-access organisation: all headers come first, up to end of file. The data follows in
    // header order.
    std::vector<TSegmentHeader> headers;
    while (!reader.AtEnd()) {
      TSegmentHeader h;
      if (!ReadSegmentHeader(reader, h)) break;
      bool end = h.SegmentType == 51;
      headers.push_back(std::move(h));
      if (end) break;
    }
    size_t position = reader.Position();
    for (auto& h : headers) {
      if (h.SegmentType == 51) break;
      // Stops once the data is used up, leaving the remaining headers unread.
      if (position >= data.size()) break;
      auto seg = MakeSegment(h.SegmentType);
      seg->Header = std::move(h);
      position = readData(std::move(seg), position);
    }
  }
}

// Clears all state from an earlier call before decoding.
void TJBIG2StreamDecoder::DecodeJBIG2(const std::string& data) {
  FNumberOfPages = -1;
  FNumberOfPagesKnown = false;
  FRandomAccess = false;
  FSegments.clear();
  FBitmaps.clear();
  FFactory.Clear();
  FData = data;
  const bool isFile = FData.size() >= 8 && std::memcmp(FData.data(), kFileId, 8) == 0;
  // A stream without the signature is an embedded single page. Its global segments are read first
  // so its referrals can find them, and both are read sequentially without a file header.
  if (!isFile) {
    FNumberOfPages = 1;
    FNumberOfPagesKnown = true;
    if (!FGlobalData.empty()) ReadSegments(FGlobalData, false, true);
    ReadSegments(FData, false, true);
  } else {
    ReadSegments(FData, false, false);
  }
}
