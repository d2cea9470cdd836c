#pragma once
// TJBIG2Bitmap: a bilevel bitmap of one bit a pixel (1 is black), rows packed most significant bit
// first and padded to whole bytes with 0 bits, with the JBIG2 region decoding procedures that fill
// it: generic regions (arithmetic templates 0-3 or MMR), generic refinement regions and text
// regions.
#include <cstdint>
#include <vector>

#include "engine/images/JBIG2Coding.h"

class TJBIG2Bitmap;
class TJBIG2BitmapFactory;

enum TJBIG2CombinationOperator { coOr = 0, coAnd = 1, coXor = 2, coXNor = 3, coReplace = 4 };

// Walks one row of a bitmap for context building: pixels outside the bitmap read 0.
class TBitmapPointer {
 public:
  TBitmapPointer(const TJBIG2Bitmap* bitmap) : FBitmap(bitmap) {}
  void SetPointer(int32_t x, int32_t y);
  // The pixel under the pointer; the pointer then moves one column right.
  int NextPixel();

 private:
  const TJBIG2Bitmap* FBitmap;
  const uint8_t* FRow = nullptr;
  int64_t FX = 0;
};

// The parameters of the text region decoding procedure.
struct TTextRegionParams {
  bool SBHUFF = false;
  bool SBREFINE = false;
  int32_t SBW = 0, SBH = 0;
  uint32_t SBNUMINSTANCES = 0;
  int32_t SBSTRIPS = 1;
  int32_t LOGSBSTRIPS = 0;
  std::vector<TJBIG2Bitmap*> SBSYMS;
  int32_t SBSYMCODELEN = 0;
  const THuffmanTableArray* SBSYMCODES = nullptr;  // nullptr: ids are SBSYMCODELEN raw bits
  int SBDEFPIXEL = 0;
  int SBCOMBOP = coOr;
  bool TRANSPOSED = false;
  int REFCORNER = 1;  // 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
  int32_t SBDSOFFSET = 0;
  const THuffmanTableArray *SBHUFFFS = nullptr, *SBHUFFDS = nullptr, *SBHUFFDT = nullptr,
                           *SBHUFFRDW = nullptr, *SBHUFFRDH = nullptr, *SBHUFFRDX = nullptr,
                           *SBHUFFRDY = nullptr, *SBHUFFRSIZE = nullptr;
  int SBRTEMPLATE = 0;
  int32_t SBRAT[4] = {-1, -1, -1, -1};
  // Huffman coding: the refinement contexts shared by the refinements (made when not given).
  TArithmeticDecoderStats* HuffRefinementStats = nullptr;
};

class TJBIG2Bitmap {
 public:
  TJBIG2Bitmap(int32_t width, int32_t height, TArithmeticDecoder* arith, THuffmanDecoder* huffman,
               TMMRDecoder* mmr, TJBIG2BitmapFactory* factory);
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Bytes a row: (width + 7) / 8.
  int32_t BytesPerRow() const { return FStride; }
  int32_t BitmapNumber = 0;

  int GetPixel(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
    return (Row(static_cast<int32_t>(y))[x >> 3] >> (7 - (x & 7))) & 1;
  }
  void SetPixel(int64_t x, int64_t y, int value) {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
    uint8_t& b = Row(static_cast<int32_t>(y))[x >> 3];
    const uint8_t m = static_cast<uint8_t>(0x80u >> (x & 7));
    b = value ? static_cast<uint8_t>(b | m) : static_cast<uint8_t>(b & ~m);
  }
  // Row y, BytesPerRow() bytes (the bits past the width are 0).
  uint8_t* Row(int32_t y) { return FData.data() + static_cast<size_t>(y) * static_cast<size_t>(FStride); }
  const uint8_t* Row(int32_t y) const { return FData.data() + static_cast<size_t>(y) * static_cast<size_t>(FStride); }
  // Hands the packed rows over (the bitmap is empty afterwards).
  std::vector<uint8_t> TakeData();
  // Bytes a bitmap of this size holds.
  static int64_t SizeInBytes(int64_t width, int64_t height) { return (width + 7) / 8 * height; }

  // Generic region decoding. mmrDataLength: bytes of MMR data (-1: the data ends with an
  // end-of-block code that is consumed). at: 8 signed values (x, y pairs). skip: cells not decoded.
  void ReadBitmap(bool useMMR, int templ, bool typicalPrediction, const TJBIG2Bitmap* skip,
                  const int32_t* at, int64_t mmrDataLength);
  // Generic refinement: pixel (x, y) refines the reference's pixel (x - referenceDX, y - referenceDY).
  // With a clip (left, top, right, bottom, in the reference), the reference's pixels outside it
  // read 0, as if that part of the reference had been taken out on its own.
  void ReadGenericRefinementRegion(int templ, bool typicalPrediction, const TJBIG2Bitmap* reference,
                                   int32_t referenceDX, int32_t referenceDY, const int32_t* at,
                                   const int64_t* referenceClip = nullptr);
  void ReadTextRegion(const TTextRegionParams& p);

  void Combine(const TJBIG2Bitmap& bitmap, int64_t x, int64_t y, int op);
  // The part of this bitmap at (x, y) of the given size (pixels outside read 0).
  TJBIG2Bitmap* Extract(int32_t x, int32_t y, int32_t width, int32_t height) const;
  void Expand(int32_t newHeight, int fill);
  void Clear(int value);
  void CopyRow(int32_t from, int32_t to);

  TArithmeticDecoder* Arith() const { return FArith; }
  TJBIG2BitmapFactory* Factory() const { return FFactory; }

 private:
  void ReadMMR(int64_t mmrDataLength);
  // Sets the padding bits of every row to 0 (after whole bytes were written).
  void ClearPadding(int32_t fromRow = 0);
  int32_t FWidth, FHeight, FStride;
  std::vector<uint8_t> FData;
  TArithmeticDecoder* FArith;
  THuffmanDecoder* FHuffman;
  TMMRDecoder* FMMR;
  TJBIG2BitmapFactory* FFactory;
};

// Makes and owns every bitmap of one stream decoder. The budget is on the bytes held: each bitmap
// holds at most as many bytes as the engine's bitmap budget (TOrvelPDFLimits) counts pixels (so a
// page of 2^31 pixels at the default), and all of them together at most twice that.
class TJBIG2BitmapFactory {
 public:
  // Throws EJBIG2Error when the size is negative or over the budget.
  static bool Fits(int64_t width, int64_t height);
  TJBIG2Bitmap* NewBitmap(int64_t width, int64_t height, TArithmeticDecoder* arith = nullptr,
                          THuffmanDecoder* huffman = nullptr, TMMRDecoder* mmr = nullptr);
  void Clear() { FBitmaps.clear(); FBytes = 0; FWork = 0; }
  // Frees a bitmap no longer used (a region combined into its page, the part of the page a
  // refinement read) and gives its bytes back to the budget; one not made here is left alone.
  void Release(const TJBIG2Bitmap* bitmap);
  // Counts bytes drawn by combining; throws EJBIG2Error past the budget (hostile repetition).
  void AddWork(int64_t bytes);

 private:
  std::vector<std::unique_ptr<TJBIG2Bitmap>> FBitmaps;
  int64_t FBytes = 0;
  int64_t FWork = 0;
};
