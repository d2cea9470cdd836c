// JBIG2 bitmaps and the region decoding procedures (generic, generic refinement, text).
#include "engine/images/JBIG2Bitmap.h"

#include <algorithm>
#include <cstring>

#include "engine/core/OrvelPDFLimits.h"

namespace {
// Every bitmap counts at least this many pixels against the decoder's total, so that a flood of
// empty symbols is bounded too.
constexpr int64_t kMinBitmapCharge = 64;

// Windows of the generic templates: for rows y-2, y-1 and y the leftmost and rightmost column
// offsets of the pixels that form the context with the default adaptive pixels.
struct TGenericTemplate {
  int L2, R2, L1, R1, L0;  // R0 is always -1
  int ATCount;
  int8_t DefaultAT[8];
  int ATBit[4];
  uint32_t SLTP;
};
const TGenericTemplate kGenericTemplates[4] = {
    {-2, 2, -3, 3, -4, 4, {3, -1, -3, -1, 2, -2, -2, -2}, {4, 10, 11, 15}, 0x9B25},
    {-1, 2, -2, 3, -3, 1, {3, -1, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0}, 0x0795},
    {-1, 1, -2, 2, -2, 1, {2, -1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0}, 0x00E5},
    {0, -1, -3, 2, -4, 1, {2, -1, 0, 0, 0, 0, 0, 0}, {4, 0, 0, 0}, 0x0195},
};

inline int RowPixel(const uint8_t* row, int64_t x, int32_t width) {
  return (row && x >= 0 && x < width) ? row[x] : 0;
}

// Window value of the pixels x+l..x+r of a row (x+r in the lowest bit).
inline uint32_t Window(const uint8_t* row, int64_t x, int l, int r, int32_t width) {
  uint32_t w = 0;
  for (int i = l; i <= r; ++i) w = (w << 1) | static_cast<uint32_t>(RowPixel(row, x + i, width));
  return w;
}

inline int FloorHalf(int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) >> 1); }
}  // namespace

// ---------------------------------------------------------------------------------------------

void TBitmapPointer::SetPointer(int32_t x, int32_t y) {
  FX = x;
  FRow = (y >= 0 && y < FBitmap->Height()) ? FBitmap->Row(y) : nullptr;
}

int TBitmapPointer::NextPixel() {
  int v = RowPixel(FRow, FX, FBitmap->Width());
  ++FX;
  return v;
}

TJBIG2Bitmap* TJBIG2BitmapFactory::NewBitmap(int64_t width, int64_t height, TArithmeticDecoder* arith,
                                             THuffmanDecoder* huffman, TMMRDecoder* mmr) {
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX ||
      (width && height && !TOrvelPDFLimits::BitmapFits(width, height)))
    throw EJBIG2Error("JBIG2: bitmap size over the budget");
  int64_t charge = std::max(width * height, kMinBitmapCharge);
  if (FPixels + charge > 2 * TOrvelPDFLimits::BitmapPixelCap()) throw EJBIG2Error("JBIG2: bitmaps over the budget");
  FPixels += charge;
  FBitmaps.push_back(std::make_unique<TJBIG2Bitmap>(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                                    arith, huffman, mmr, this));
  return FBitmaps.back().get();
}

void TJBIG2BitmapFactory::Release(const TJBIG2Bitmap* bitmap) {
  // The bitmaps released are the ones made last: looked for from the end.
  for (size_t i = FBitmaps.size(); i-- > 0;) {
    if (FBitmaps[i].get() != bitmap) continue;
    FPixels -= std::max(int64_t{bitmap->Width()} * bitmap->Height(), kMinBitmapCharge);
    FBitmaps.erase(FBitmaps.begin() + static_cast<ptrdiff_t>(i));
    return;
  }
}

void TJBIG2BitmapFactory::AddWork(int64_t pixels) {
  FWork += pixels + 1;
  if (FWork > 8 * TOrvelPDFLimits::BitmapPixelCap()) throw EJBIG2Error("JBIG2: drawing work over the budget");
}

TJBIG2Bitmap::TJBIG2Bitmap(int32_t width, int32_t height, TArithmeticDecoder* arith, THuffmanDecoder* huffman,
                           TMMRDecoder* mmr, TJBIG2BitmapFactory* factory)
    : FWidth(width), FHeight(height), FData(static_cast<size_t>(width) * static_cast<size_t>(height), 0),
      FArith(arith), FHuffman(huffman), FMMR(mmr), FFactory(factory) {}

void TJBIG2Bitmap::Clear(int value) { std::fill(FData.begin(), FData.end(), static_cast<uint8_t>(value ? 1 : 0)); }

void TJBIG2Bitmap::CopyRow(int32_t from, int32_t to) {
  if (to < 0 || to >= FHeight || FWidth == 0) return;
  if (from < 0 || from >= FHeight)
    std::memset(Row(to), 0, static_cast<size_t>(FWidth));
  else if (from != to)
    std::memcpy(Row(to), Row(from), static_cast<size_t>(FWidth));
}

void TJBIG2Bitmap::Expand(int32_t newHeight, int fill) {
  if (newHeight <= FHeight) return;
  if (FWidth && !TOrvelPDFLimits::BitmapFits(FWidth, newHeight)) throw EJBIG2Error("JBIG2: page size over the budget");
  FData.resize(static_cast<size_t>(FWidth) * static_cast<size_t>(newHeight), static_cast<uint8_t>(fill ? 1 : 0));
  FHeight = newHeight;
}

TJBIG2Bitmap* TJBIG2Bitmap::Extract(int32_t x, int32_t y, int32_t width, int32_t height) const {
  TJBIG2Bitmap* b = FFactory->NewBitmap(width, height);
  for (int32_t r = 0; r < height; ++r) {
    int64_t sy = int64_t{y} + r;
    if (sy < 0 || sy >= FHeight) continue;
    const uint8_t* src = Row(static_cast<int32_t>(sy));
    uint8_t* dst = b->Row(r);
    int64_t c0 = std::max<int64_t>(0, -int64_t{x});
    int64_t c1 = std::min<int64_t>(width, int64_t{FWidth} - x);
    if (c1 > c0) std::memcpy(dst + c0, src + x + c0, static_cast<size_t>(c1 - c0));
  }
  return b;
}

void TJBIG2Bitmap::Combine(const TJBIG2Bitmap& bitmap, int64_t x, int64_t y, int op) {
  int64_t c0 = std::max<int64_t>(0, -x), c1 = std::min<int64_t>(bitmap.FWidth, int64_t{FWidth} - x);
  int64_t r0 = std::max<int64_t>(0, -y), r1 = std::min<int64_t>(bitmap.FHeight, int64_t{FHeight} - y);
  if (FFactory) FFactory->AddWork(c1 > c0 && r1 > r0 ? (c1 - c0) * (r1 - r0) : 0);
  if (c1 <= c0 || r1 <= r0) return;
  for (int64_t r = r0; r < r1; ++r) {
    const uint8_t* src = bitmap.Row(static_cast<int32_t>(r)) + c0;
    uint8_t* dst = Row(static_cast<int32_t>(y + r)) + x + c0;
    int64_t n = c1 - c0;
    switch (op) {
      case coOr:
        for (int64_t i = 0; i < n; ++i) dst[i] |= src[i];
        break;
      case coAnd:
        for (int64_t i = 0; i < n; ++i) dst[i] &= src[i];
        break;
      case coXor:
        for (int64_t i = 0; i < n; ++i) dst[i] ^= src[i];
        break;
      case coXNor:
        for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(1 ^ (dst[i] ^ src[i]));
        break;
      default:
        std::memcpy(dst, src, static_cast<size_t>(n));
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Generic region

void TJBIG2Bitmap::ReadBitmap(bool useMMR, int templ, bool typicalPrediction, const TJBIG2Bitmap* skip,
                              const int32_t* at, int64_t mmrDataLength) {
  if (useMMR) {
    ReadMMR(mmrDataLength);
    return;
  }
  if (!FArith) throw EJBIG2Error("JBIG2: no arithmetic decoder");
  if (FWidth == 0) return;  // no pixels: nothing is coded, however many rows
  templ &= 3;
  const TGenericTemplate& t = kGenericTemplates[templ];
  TArithmeticDecoderStats& stats = FArith->GenericStats();
  if (stats.ContextSize() != GenericContextSize(templ)) FArith->PrepareGenericContexts(templ);
  TArithmeticDecoderStats& st = FArith->GenericStats();
  // Adaptive pixels that are not where the windows already look are read one by one.
  int extraCount = 0;
  int32_t extraX[4], extraY[4];
  int extraBit[4];
  uint32_t clearMask = 0;
  for (int i = 0; i < t.ATCount; ++i) {
    int32_t ax = at ? at[2 * i] : t.DefaultAT[2 * i];
    int32_t ay = at ? at[2 * i + 1] : t.DefaultAT[2 * i + 1];
    if (ax != t.DefaultAT[2 * i] || ay != t.DefaultAT[2 * i + 1]) {
      extraX[extraCount] = ax;
      extraY[extraCount] = ay;
      extraBit[extraCount] = t.ATBit[i];
      clearMask |= 1u << t.ATBit[i];
      ++extraCount;
    }
  }
  const int len0 = -t.L0;  // R0 = -1
  const int len1 = t.R1 - t.L1 + 1;
  const int len2 = t.R2 >= t.L2 ? t.R2 - t.L2 + 1 : 0;
  const uint32_t mask0 = (1u << len0) - 1, mask1 = (1u << len1) - 1, mask2 = (1u << len2) - 1;
  const int s1 = len0, s2 = len0 + len1;
  bool ltp = false;
  for (int32_t y = 0; y < FHeight; ++y) {
    if (typicalPrediction) {
      if (FArith->DecodeBit(st, t.SLTP)) ltp = !ltp;
      if (ltp) {
        CopyRow(y - 1, y);
        continue;
      }
    }
    const uint8_t* row1 = y >= 1 ? Row(y - 1) : nullptr;
    const uint8_t* row2 = (y >= 2 && len2) ? Row(y - 2) : nullptr;
    uint8_t* row0 = Row(y);
    const uint8_t* skipRow = skip && y < skip->FHeight ? skip->Row(y) : nullptr;
    uint32_t w2 = len2 ? Window(row2, 0, t.L2, t.R2, FWidth) : 0;
    uint32_t w1 = Window(row1, 0, t.L1, t.R1, FWidth);
    uint32_t w0 = 0;
    for (int32_t x = 0; x < FWidth; ++x) {
      int pixel = 0;
      if (!(skipRow && x < skip->FWidth && skipRow[x])) {
        uint32_t cx = (w2 << s2) | (w1 << s1) | w0;
        if (extraCount) {
          cx &= ~clearMask;
          for (int i = 0; i < extraCount; ++i)
            cx |= static_cast<uint32_t>(GetPixel(int64_t{x} + extraX[i], int64_t{y} + extraY[i])) << extraBit[i];
        }
        pixel = FArith->DecodeBit(st, cx);
        row0[x] = static_cast<uint8_t>(pixel);
      }
      w0 = ((w0 << 1) & mask0) | static_cast<uint32_t>(pixel);
      w1 = ((w1 << 1) & mask1) | static_cast<uint32_t>(RowPixel(row1, int64_t{x} + 1 + t.R1, FWidth));
      if (len2) w2 = ((w2 << 1) & mask2) | static_cast<uint32_t>(RowPixel(row2, int64_t{x} + 1 + t.R2, FWidth));
    }
  }
}

void TJBIG2Bitmap::ReadMMR(int64_t mmrDataLength) {
  if (!FMMR) throw EJBIG2Error("JBIG2: no MMR decoder");
  TMMRDecoder& mmr = *FMMR;
  mmr.Reset();
  const int32_t w = FWidth;
  // Changing positions: even entries turn black, odd ones white; closed by w, w. A row has at
  // most w + 1 of them, and no more than the data has bits (each takes at least one).
  const size_t bits = 8 * static_cast<size_t>(std::min<uint64_t>(mmr.RemainingBytes(), uint64_t{1} << 40)) + 16;
  const size_t capacity = std::min(static_cast<size_t>(w) + 1, bits);
  std::vector<int32_t> ref(FHeight > 0 ? capacity + 2 : 2), cur(FHeight > 0 ? capacity + 2 : 2);
  size_t refCount = 0;
  ref[0] = w;
  ref[1] = w;
  bool failed = false;
  for (int32_t y = 0; y < FHeight && w > 0 && !failed; ++y) {
    size_t n = 0;
    int32_t a0 = -1;
    int color = 0;
    size_t bi = 0;  // search start in ref
    auto push = [&](int32_t pos) {
      if (n >= capacity) return false;
      cur[n++] = pos;
      return true;
    };
    while (a0 < w) {
      // b1: first change on the reference line right of a0 whose new colour is the opposite of color.
      while (bi < refCount && ref[bi] <= a0) ++bi;
      size_t k = bi;
      if (static_cast<int>(k & 1) != color) ++k;
      int32_t b1 = k < refCount ? ref[k] : w;
      int32_t b2 = k + 1 < refCount ? ref[k + 1] : w;
      int code = mmr.Get2DCode();
      int32_t a0p = a0 < 0 ? 0 : a0;
      if (code == 0) {  // pass
        if (b2 < a0p) { failed = true; break; }
        a0 = b2;
        if (a0 >= w) break;
        continue;
      }
      if (code == 1) {  // horizontal
        int64_t run1 = 0, run2 = 0;
        for (int guard = 0; guard < 64; ++guard) {
          int r = color ? mmr.GetBlackCode() : mmr.GetWhiteCode();
          if (r < 0) { failed = true; break; }
          run1 += r;
          if (r < 64) break;
        }
        for (int guard = 0; guard < 64 && !failed; ++guard) {
          int r = color ? mmr.GetWhiteCode() : mmr.GetBlackCode();
          if (r < 0) { failed = true; break; }
          run2 += r;
          if (r < 64) break;
        }
        if (failed) break;
        int32_t a1 = static_cast<int32_t>(std::min<int64_t>(a0p + run1, w));
        int32_t a2 = static_cast<int32_t>(std::min<int64_t>(a1 + run2, w));
        if (!push(a1) || !push(a2)) { failed = true; break; }
        a0 = a2;
        continue;
      }
      if (code >= 2 && code <= 8) {
        static const int kDelta[9] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
        int32_t a1 = b1 + kDelta[code];
        if (a1 < a0p || a1 > w) { failed = true; break; }
        if (!push(a1)) { failed = true; break; }
        a0 = a1;
        color ^= 1;
        continue;
      }
      failed = true;  // extension or no code (end of data, end of block)
      break;
    }
    if (failed && n == 0 && a0 < 0) break;  // nothing of this row: leave it white
    // Write the row.
    uint8_t* row = Row(y);
    std::memset(row, 0, static_cast<size_t>(w));
    int32_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
      int32_t p = std::clamp(cur[i], pos, w);
      if (i & 1) std::memset(row + pos, 1, static_cast<size_t>(p - pos));
      pos = p;
    }
    if (n & 1) std::memset(row + pos, 1, static_cast<size_t>(w - pos));
    // The coding line becomes the reference line.
    std::swap(ref, cur);
    refCount = n;
    ref[refCount] = w;
    ref[refCount + 1] = w;
  }
  if (mmrDataLength < 0) {
    mmr.Get24Bits();
    mmr.SkipTo(-1);
  } else {
    mmr.SkipTo(mmrDataLength);
  }
}

// ---------------------------------------------------------------------------------------------
// Generic refinement region

void TJBIG2Bitmap::ReadGenericRefinementRegion(int templ, bool typicalPrediction, const TJBIG2Bitmap* reference,
                                               int32_t referenceDX, int32_t referenceDY, const int32_t* at) {
  if (!FArith) throw EJBIG2Error("JBIG2: no arithmetic decoder");
  if (!reference) throw EJBIG2Error("JBIG2: refinement without a reference bitmap");
  if (FWidth == 0) return;  // no pixels: nothing is coded, however many rows
  templ &= 1;
  if (FArith->RefinementStats().ContextSize() != RefinementContextSize(templ))
    FArith->PrepareRefinementContexts(templ);
  TArithmeticDecoderStats& st = FArith->RefinementStats();
  const TJBIG2Bitmap& r = *reference;
  int32_t a1x = at ? at[0] : -1, a1y = at ? at[1] : -1, a2x = at ? at[2] : -1, a2y = at ? at[3] : -1;
  const uint32_t ltpContext = templ == 0 ? 0x0100 : 0x0080;
  bool ltp = false;
  // The rows the contexts read, copied with a pixel of margin on each side (0 outside the
  // bitmaps): the previous row of this bitmap and the reference's rows above, at and below the
  // pixel, aligned so that index x + 1 is column x here (x - referenceDX in the reference).
  const size_t padded = static_cast<size_t>(FWidth) + 2;
  std::vector<uint8_t> prev(padded, 0), ref0(padded, 0), ref1(padded, 0), ref2(padded, 0);
  auto copyRow = [](const TJBIG2Bitmap& b, int64_t row, int64_t x0, std::vector<uint8_t>& out) {
    // out[i] is b's pixel (x0 - 1 + i, row).
    std::fill(out.begin(), out.end(), 0);
    if (row < 0 || row >= b.Height()) return;
    const int64_t from = std::max<int64_t>(x0 - 1, 0), to = std::min<int64_t>(x0 - 1 + int64_t(out.size()), b.Width());
    if (from < to) std::memcpy(out.data() + (from - (x0 - 1)), b.Row(static_cast<int32_t>(row)) + from, size_t(to - from));
  };
  for (int32_t y = 0; y < FHeight; ++y) {
    if (typicalPrediction && FArith->DecodeBit(st, ltpContext)) ltp = !ltp;
    const int64_t ry = int64_t{y} - referenceDY;
    copyRow(*this, int64_t{y} - 1, 0, prev);
    copyRow(r, ry - 1, -int64_t{referenceDX}, ref0);
    copyRow(r, ry, -int64_t{referenceDX}, ref1);
    copyRow(r, ry + 1, -int64_t{referenceDX}, ref2);
    uint8_t* row = Row(y);
    const uint8_t *p = prev.data() + 1, *r0 = ref0.data() + 1, *r1 = ref1.data() + 1, *r2 = ref2.data() + 1;
    for (int32_t x = 0; x < FWidth; ++x) {
      const int64_t rx = int64_t{x} - referenceDX;
      if (ltp) {
        const uint8_t v = r1[x];
        if (r0[x - 1] == v && r0[x] == v && r0[x + 1] == v && r1[x - 1] == v && r1[x + 1] == v && r2[x - 1] == v &&
            r2[x] == v && r2[x + 1] == v) {
          row[x] = v;
          continue;
        }
      }
      const uint32_t left = x > 0 ? row[x - 1] : 0;
      uint32_t cx;
      if (templ == 0) {
        cx = left | uint32_t(p[x + 1]) << 1 | uint32_t(p[x]) << 2 |
             static_cast<uint32_t>(GetPixel(int64_t{x} + a1x, int64_t{y} + a1y)) << 3 | uint32_t(r2[x + 1]) << 4 |
             uint32_t(r2[x]) << 5 | uint32_t(r2[x - 1]) << 6 | uint32_t(r1[x + 1]) << 7 | uint32_t(r1[x]) << 8 |
             uint32_t(r1[x - 1]) << 9 | uint32_t(r0[x + 1]) << 10 | uint32_t(r0[x]) << 11 |
             static_cast<uint32_t>(r.GetPixel(rx + a2x, ry + a2y)) << 12;
      } else {
        cx = left | uint32_t(p[x + 1]) << 1 | uint32_t(p[x]) << 2 | uint32_t(p[x - 1]) << 3 | uint32_t(r2[x + 1]) << 4 |
             uint32_t(r2[x]) << 5 | uint32_t(r1[x + 1]) << 6 | uint32_t(r1[x]) << 7 | uint32_t(r1[x - 1]) << 8 |
             uint32_t(r0[x]) << 9;
      }
      row[x] = static_cast<uint8_t>(FArith->DecodeBit(st, cx));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Text region

void TJBIG2Bitmap::ReadTextRegion(const TTextRegionParams& p) {
  Clear(p.SBDEFPIXEL);
  const bool huff = p.SBHUFF;
  if (!huff && !FArith) throw EJBIG2Error("JBIG2: no arithmetic decoder");
  if (huff && !FHuffman) throw EJBIG2Error("JBIG2: no Huffman decoder");
  auto decodeValue = [&](TIntegerContext ctx, const THuffmanTableArray* table, int32_t& v) -> bool {
    if (huff) {
      if (!table) throw EJBIG2Error("JBIG2: missing Huffman table");
      return FHuffman->DecodeInt(*table, v);
    }
    return FArith->DecodeInt(ctx, v);
  };
  auto mustDecode = [&](TIntegerContext ctx, const THuffmanTableArray* table) -> int32_t {
    int32_t v = 0;
    if (!decodeValue(ctx, table, v)) throw EJBIG2Error("JBIG2: unexpected out-of-band value in a text region");
    return v;
  };
  // With Huffman coding each refinement has arithmetic data of its own; the contexts carry over.
  std::unique_ptr<TArithmeticDecoderStats> ownStats;
  TArithmeticDecoderStats* grStats = p.HuffRefinementStats;
  if (huff && p.SBREFINE && (!grStats || grStats->ContextSize() != RefinementContextSize(p.SBRTEMPLATE))) {
    ownStats = std::make_unique<TArithmeticDecoderStats>(RefinementContextSize(p.SBRTEMPLATE));
    grStats = ownStats.get();
  }
  const int64_t strips = p.SBSTRIPS;
  int64_t stript = -int64_t{mustDecode(icIADT, p.SBHUFFDT)} * strips;
  int64_t firsts = 0;
  uint32_t ninstances = 0;
  TJBIG2StepBudget budget(huff ? FHuffman->Reader() : FArith->Reader(), huff ? nullptr : FArith);
  while (ninstances < p.SBNUMINSTANCES) {
    budget.Step();
    int64_t dt = mustDecode(icIADT, p.SBHUFFDT);
    stript += dt * strips;
    bool first = true;
    int64_t curs = 0;
    for (;;) {
      if (first) {
        int64_t dfs = mustDecode(icIAFS, p.SBHUFFFS);
        firsts += dfs;
        curs = firsts;
        first = false;
      } else {
        int32_t ids = 0;
        if (!decodeValue(icIADS, p.SBHUFFDS, ids)) break;
        curs += int64_t{ids} + p.SBDSOFFSET;
        budget.Step();
      }
      if (ninstances >= p.SBNUMINSTANCES) break;
      int64_t curt = 0;
      if (strips != 1) {
        if (huff)
          curt = FHuffman->ReadBits(p.LOGSBSTRIPS);
        else
          curt = mustDecode(icIAIT, nullptr);
      }
      int64_t ti = stript + curt;
      uint32_t id;
      if (huff) {
        if (p.SBSYMCODES) {
          int32_t v = 0;
          if (!FHuffman->DecodeInt(*p.SBSYMCODES, v)) throw EJBIG2Error("JBIG2: bad symbol id code");
          id = static_cast<uint32_t>(v);
        } else {
          id = FHuffman->ReadBits(p.SBSYMCODELEN);
        }
      } else {
        id = FArith->DecodeIAID(p.SBSYMCODELEN);
      }
      if (id >= p.SBSYMS.size() || !p.SBSYMS[id]) throw EJBIG2Error("JBIG2: symbol id out of range");
      int ri = 0;
      if (p.SBREFINE) {
        if (huff)
          ri = FHuffman->ReadBit();
        else {
          int32_t v = 0;
          ri = FArith->DecodeInt(icIARI, v) ? (v != 0) : 0;
        }
      }
      const TJBIG2Bitmap* ib = p.SBSYMS[id];
      if (ri) {
        int32_t rdw = mustDecode(icIARDW, p.SBHUFFRDW);
        int32_t rdh = mustDecode(icIARDH, p.SBHUFFRDH);
        int32_t rdx = mustDecode(icIARDX, p.SBHUFFRDX);
        int32_t rdy = mustDecode(icIARDY, p.SBHUFFRDY);
        int64_t grw = int64_t{ib->Width()} + rdw, grh = int64_t{ib->Height()} + rdh;
        if (grw < 0 || grh < 0) throw EJBIG2Error("JBIG2: negative refined symbol size");
        int32_t dx = FloorHalf(rdw) + rdx, dy = FloorHalf(rdh) + rdy;
        if (huff) {
          int32_t rsize = mustDecode(icIARDW, p.SBHUFFRSIZE);
          FHuffman->SkipToByteBoundary();
          TStreamReader* reader = FHuffman->Reader();
          size_t start = reader->Position();
          std::string_view all = reader->Data();
          std::string_view sub =
              start < all.size() ? all.substr(start, static_cast<uint32_t>(rsize)) : std::string_view();
          TStreamReader subReader(sub);
          TArithmeticDecoder subArith(&subReader);
          subArith.PrepareRefinementContexts(p.SBRTEMPLATE, grStats);
          TJBIG2Bitmap* refined = FFactory->NewBitmap(grw, grh, &subArith, nullptr, nullptr);
          subArith.InitDecoder();
          refined->ReadGenericRefinementRegion(p.SBRTEMPLATE, false, ib, dx, dy, p.SBRAT);
          refined->FArith = nullptr;
          *grStats = std::move(*subArith.RefinementStats().Copy());
          reader->Move(static_cast<uint32_t>(rsize));
          ib = refined;
        } else {
          TJBIG2Bitmap* refined = FFactory->NewBitmap(grw, grh, FArith, FHuffman, FMMR);
          refined->ReadGenericRefinementRegion(p.SBRTEMPLATE, false, ib, dx, dy, p.SBRAT);
          ib = refined;
        }
      }
      const int64_t wi = ib->Width(), hi = ib->Height();
      if (!p.TRANSPOSED && (p.REFCORNER == 2 || p.REFCORNER == 3))
        curs += wi - 1;
      else if (p.TRANSPOSED && (p.REFCORNER == 0 || p.REFCORNER == 2))
        curs += hi - 1;
      const int64_t si = curs;
      int64_t x, y;
      if (!p.TRANSPOSED) {
        x = (p.REFCORNER == 2 || p.REFCORNER == 3) ? si - wi + 1 : si;
        y = (p.REFCORNER == 0 || p.REFCORNER == 2) ? ti - hi + 1 : ti;
      } else {
        x = (p.REFCORNER == 2 || p.REFCORNER == 3) ? ti - wi + 1 : ti;
        y = (p.REFCORNER == 0 || p.REFCORNER == 2) ? si - hi + 1 : si;
      }
      Combine(*ib, x, y, p.SBCOMBOP);
      if (!p.TRANSPOSED && (p.REFCORNER == 0 || p.REFCORNER == 1))
        curs += wi - 1;
      else if (p.TRANSPOSED && (p.REFCORNER == 1 || p.REFCORNER == 3))
        curs += hi - 1;
      ++ninstances;
    }
  }
}
