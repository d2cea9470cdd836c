#pragma once
// The JBIG2 stream decoder: reads segment headers (embedded streams with optional globals, and
// JBIG2 files in sequential or random-access organisation), dispatches each segment to its class
// and composes the immediate regions into the page bitmaps.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/images/JBIG2Bitmap.h"

class TJBIG2StreamDecoder;

struct TSegmentHeader {
  uint32_t SegmentNumber = 0;
  int SegmentType = 0;
  bool PageAssociationSizeSet = false;
  uint32_t ReferredToSegmentCount = 0;
  std::vector<uint8_t> RetentionFlags;
  std::vector<uint32_t> ReferredToSegments;
  uint32_t PageAssociation = 0;
  uint32_t DataLength = 0;
};

// Flags words split into their fields (bit positions as in the JBIG2 standard).
struct TPageInformationFlags {
  int DEFAULT_PIXEL_VALUE = 0, DEFAULT_COMBINATION_OPERATOR = 0;
  void SetFlags(uint32_t f) { DEFAULT_PIXEL_VALUE = (f >> 2) & 1; DEFAULT_COMBINATION_OPERATOR = (f >> 3) & 3; }
};
struct TRegionFlags {
  int EXTERNAL_COMBINATION_OPERATOR = 0;
  void SetFlags(uint32_t f) { EXTERNAL_COMBINATION_OPERATOR = f & 7; }
};
struct TGenericRegionFlags {
  int MMR = 0, GB_TEMPLATE = 0, TPGDON = 0;
  void SetFlags(uint32_t f) { MMR = f & 1; GB_TEMPLATE = (f >> 1) & 3; TPGDON = (f >> 3) & 1; }
};
struct TRefinementRegionFlags {
  int GR_TEMPLATE = 0, TPGDON = 0;
  void SetFlags(uint32_t f) { GR_TEMPLATE = f & 1; TPGDON = (f >> 1) & 1; }
};
struct THalftoneRegionFlags {
  int H_MMR = 0, H_TEMPLATE = 0, H_ENABLE_SKIP = 0, H_COMB_OP = 0, H_DEF_PIXEL = 0;
  void SetFlags(uint32_t f) {
    H_MMR = f & 1; H_TEMPLATE = (f >> 1) & 3; H_ENABLE_SKIP = (f >> 3) & 1; H_COMB_OP = (f >> 4) & 7;
    H_DEF_PIXEL = (f >> 7) & 1;
  }
};
struct TPatternDictionaryFlags {
  int HD_MMR = 0, HD_TEMPLATE = 0;
  void SetFlags(uint32_t f) { HD_MMR = f & 1; HD_TEMPLATE = (f >> 1) & 3; }
};
struct TSymbolDictionaryFlags {
  int SD_HUFF = 0, SD_REF_AGG = 0, SD_HUFF_DH = 0, SD_HUFF_DW = 0, SD_HUFF_BM_SIZE = 0, SD_HUFF_AGG_INST = 0,
      BITMAP_CC_USED = 0, BITMAP_CC_RETAINED = 0, SD_TEMPLATE = 0, SD_R_TEMPLATE = 0;
  void SetFlags(uint32_t f) {
    SD_HUFF = f & 1; SD_REF_AGG = (f >> 1) & 1; SD_HUFF_DH = (f >> 2) & 3; SD_HUFF_DW = (f >> 4) & 3;
    SD_HUFF_BM_SIZE = (f >> 6) & 1; SD_HUFF_AGG_INST = (f >> 7) & 1; BITMAP_CC_USED = (f >> 8) & 1;
    BITMAP_CC_RETAINED = (f >> 9) & 1; SD_TEMPLATE = (f >> 10) & 3; SD_R_TEMPLATE = (f >> 12) & 1;
  }
};
struct TTextRegionFlags {
  int SB_HUFF = 0, SB_REFINE = 0, LOG_SB_STRIPES = 0, REF_CORNER = 0, TRANSPOSED = 0, SB_COMB_OP = 0,
      SB_DEF_PIXEL = 0, SB_DS_OFFSET = 0, SB_R_TEMPLATE = 0;
  void SetFlags(uint32_t f) {
    SB_HUFF = f & 1; SB_REFINE = (f >> 1) & 1; LOG_SB_STRIPES = (f >> 2) & 3; REF_CORNER = (f >> 4) & 3;
    TRANSPOSED = (f >> 6) & 1; SB_COMB_OP = (f >> 7) & 3; SB_DEF_PIXEL = (f >> 9) & 1;
    SB_DS_OFFSET = (f >> 10) & 31;
    if (SB_DS_OFFSET & 16) SB_DS_OFFSET -= 32;
    SB_R_TEMPLATE = (f >> 15) & 1;
  }
};
struct TTextRegionHuffmanFlags {
  int SB_HUFF_FS = 0, SB_HUFF_DS = 0, SB_HUFF_DT = 0, SB_HUFF_RDW = 0, SB_HUFF_RDH = 0, SB_HUFF_RDX = 0,
      SB_HUFF_RDY = 0, SB_HUFF_RSIZE = 0;
  void SetFlags(uint32_t f) {
    SB_HUFF_FS = f & 3; SB_HUFF_DS = (f >> 2) & 3; SB_HUFF_DT = (f >> 4) & 3; SB_HUFF_RDW = (f >> 6) & 3;
    SB_HUFF_RDH = (f >> 8) & 3; SB_HUFF_RDX = (f >> 10) & 3; SB_HUFF_RDY = (f >> 12) & 3;
    SB_HUFF_RSIZE = (f >> 14) & 1;
  }
};

// One segment: its header and, while it is read, the reader and coders over its data.
class TSegment {
 public:
  explicit TSegment(TJBIG2StreamDecoder* decoder) : FDecoder(decoder) {}
  virtual ~TSegment() = default;
  virtual void ReadSegment() = 0;
  TSegmentHeader Header;
  // Set while the segment is read.
  TStreamReader* Reader = nullptr;
  TArithmeticDecoder* Arith = nullptr;
  THuffmanDecoder* Huffman = nullptr;
  TMMRDecoder* MMR = nullptr;

 protected:
  TJBIG2StreamDecoder* FDecoder;
};

class TPageInformationSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment() override;
  uint32_t PageWidth = 0, PageHeight = 0, XResolution = 0, YResolution = 0;
  uint16_t PageStriping = 0;
  TPageInformationFlags Flags;
  TJBIG2Bitmap* PageBitmap = nullptr;
  bool HeightUnknown = false;
  // Nothing is drawn on the page yet (it holds its default pixel everywhere).
  bool Untouched = true;
};

class TEndOfStripeSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment() override {}
};

class TExtensionSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment() override {}
};

// A Huffman table defined in the data (a code table segment), for the regions and dictionaries
// that refer to it.
class TTableSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment() override;
  THuffmanTableArray Table;  // prefix codes assigned; empty when the segment does not read

 private:
  void ReadTable();
};

// Segments the decoder keeps but does not decode (profiles, reserved types).
class TUnsupportedSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment() override {}
};

class TSymbolDictionarySegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment() override;
  std::vector<TJBIG2Bitmap*> ExportedSymbols;
  std::unique_ptr<TArithmeticDecoderStats> GenericRegionStats, RefinementRegionStats;
};

class TPatternDictionarySegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment() override;
  std::vector<TJBIG2Bitmap*> Patterns;
  int32_t Width = 0, Height = 0;
};

class TRegionSegment : public TSegment {
 public:
  TRegionSegment(TJBIG2StreamDecoder* decoder, bool inlineImage) : TSegment(decoder), Inline(inlineImage) {}
  void ReadRegionInfo();
  bool Inline;
  int32_t RegionWidth = 0, RegionHeight = 0, RegionX = 0, RegionY = 0;
  TRegionFlags RegionFlags;

 protected:
  // The bitmap a region is decoded into, of its width and the given height. The first region of a
  // blank page that covers all of it, drawn with OR, XOR or REPLACE onto white, is the page: it is
  // decoded where the page is (the blank page's bitmap is freed first), so that the page and a
  // region of its size are not held together.
  TJBIG2Bitmap* NewRegionBitmap(int64_t height);
  // Immediate regions go into the page, intermediate ones into the decoder's bitmap list.
  void Finish(TJBIG2Bitmap* bitmap, bool growPage);

 private:
  bool FDecodedAsPage = false;
};

class TGenericRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment() override;
};

class TRefinementRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment() override;
};

class THalftoneRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment() override;
};

class TTextRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment() override;
};

class TJBIG2StreamDecoder {
 public:
  TJBIG2StreamDecoder();
  ~TJBIG2StreamDecoder();
  void SetGlobalData(const std::string& data) { FGlobalData = data; }
  // Decodes the segments; raises EJBIG2Error on data the decoder refuses.
  void DecodeJBIG2(const std::string& data);
  int GetNumberOfPages() const { return FNumberOfPages; }
  // The bitmap of page 1 (nullptr without a page information segment for it).
  TJBIG2Bitmap* GetPageBitmap();
  TPageInformationSegment* FindPageSegment(uint32_t page);
  TSegment* FindSegment(uint32_t number);
  TJBIG2Bitmap* FindBitmap(uint32_t number);
  void AddBitmap(uint32_t number, TJBIG2Bitmap* bitmap) { FBitmaps[number] = bitmap; }
  TJBIG2BitmapFactory& Factory() { return FFactory; }

 private:
  void ReadSegments(const std::string_view& data, bool randomAccess, bool embedded);
  bool ReadSegmentHeader(TStreamReader& reader, TSegmentHeader& h);
  void ReadSegmentData(TSegment& segment, std::string_view data);
  std::unique_ptr<TSegment> MakeSegment(int type);
  std::vector<std::unique_ptr<TSegment>> FSegments;
  std::map<uint32_t, TJBIG2Bitmap*> FBitmaps;
  int FNumberOfPages = -1;
  bool FNumberOfPagesKnown = false;
  bool FRandomAccess = false;
  std::string FGlobalData;
  std::string FData;
  TJBIG2BitmapFactory FFactory;
};
