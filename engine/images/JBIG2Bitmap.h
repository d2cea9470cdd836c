#pragma once
// TJBIG2Bitmap: a bilevel bitmap of one byte per pixel (0 or 1, 1 is black) with the JBIG2 region
// decoding procedures that fill it: generic regions (arithmetic templates 0-3 or MMR), generic
// refinement regions and text regions.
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
  int32_t BytesPerRow() const { return (FWidth + 7) / 8; }
  int32_t BitmapNumber = 0;

  int GetPixel(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
    return FData[static_cast<size_t>(y) * FWidth + static_cast<size_t>(x)];
  }
  void SetPixel(int64_t x, int64_t y, int value) {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
    FData[static_cast<size_t>(y) * FWidth + static_cast<size_t>(x)] = static_cast<uint8_t>(value);
  }
  uint8_t* Row(int32_t y) { return FData.data() + static_cast<size_t>(y) * FWidth; }
  const uint8_t* Row(int32_t y) const { return FData.data() + static_cast<size_t>(y) * FWidth; }

  // Generic region decoding. mmrDataLength: bytes of MMR data (-1: the data ends with an
  // end-of-block code that is consumed). at: 8 signed values (x, y pairs). skip: cells not decoded.
  void ReadBitmap(bool useMMR, int templ, bool typicalPrediction, const TJBIG2Bitmap* skip,
                  const int32_t* at, int64_t mmrDataLength);
  void ReadGenericRefinementRegion(int templ, bool typicalPrediction, const TJBIG2Bitmap* reference,
                                   int32_t referenceDX, int32_t referenceDY, const int32_t* at);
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
  int32_t FWidth, FHeight;
  std::vector<uint8_t> FData;
  TArithmeticDecoder* FArith;
  THuffmanDecoder* FHuffman;
  TMMRDecoder* FMMR;
  TJBIG2BitmapFactory* FFactory;
};

// Makes and owns every bitmap of one stream decoder. Each bitmap is within the engine's bitmap
// budget (TOrvelPDFLimits), and all of them together within twice that.
class TJBIG2BitmapFactory {
 public:
  // Throws EJBIG2Error when the size is negative or over the budget.
  TJBIG2Bitmap* NewBitmap(int64_t width, int64_t height, TArithmeticDecoder* arith = nullptr,
                          THuffmanDecoder* huffman = nullptr, TMMRDecoder* mmr = nullptr);
  void Clear() { FBitmaps.clear(); FPixels = 0; FWork = 0; }
  // Frees a bitmap no longer used (a region combined into its page, the part of the page a
  // refinement read) and gives its pixels back to the budget; one not made here is left alone.
  void Release(const TJBIG2Bitmap* bitmap);
  // Counts pixels drawn by combining; throws EJBIG2Error past the budget (hostile repetition).
  void AddWork(int64_t pixels);

 private:
  std::vector<std::unique_ptr<TJBIG2Bitmap>> FBitmaps;
  int64_t FPixels = 0;
  int64_t FWork = 0;
};
