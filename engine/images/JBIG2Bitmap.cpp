// JBIG2 bitmaps and the region decoding procedures (generic, generic refinement, text).
#include "engine/images/JBIG2Bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/OrvelPDFLimits.h"

namespace {
// Every bitmap counts this many bytes against the decoder's total besides its rows, so that a flood
// of empty symbols is bounded too.
constexpr int64_t kBitmapOverhead = 64;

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

// Eight pixels of a packed row from column `bit` on (most significant first); pixels left of the
// row or past its bytes read 0 (the padding bits of a row are 0, so past its width too).
inline uint8_t Bits8(const uint8_t* row, int64_t rowBytes, int64_t bit) {
  const int64_t b = bit >> 3;
  const int s = static_cast<int>(bit & 7);
  const uint32_t hi = (b >= 0 && b < rowBytes) ? row[b] : 0;
  if (s == 0) return static_cast<uint8_t>(hi);
  const uint32_t lo = (b + 1 >= 0 && b + 1 < rowBytes) ? row[b + 1] : 0;
  return static_cast<uint8_t>(((hi << 8) | lo) >> (8 - s));
}

// Sets the pixels from..to-1 of a packed row.
void SetRun(uint8_t* row, int64_t from, int64_t to) {
  if (from >= to) return;
  const int64_t b0 = from >> 3, b1 = (to - 1) >> 3;
  const uint8_t m0 = static_cast<uint8_t>(0xFFu >> (from & 7));
  const uint8_t m1 = static_cast<uint8_t>(0xFFu << (7 - ((to - 1) & 7)));
  if (b0 == b1) {
    row[b0] |= static_cast<uint8_t>(m0 & m1);
    return;
  }
  row[b0] |= m0;
  if (b1 > b0 + 1) std::memset(row + b0 + 1, 0xFF, static_cast<size_t>(b1 - b0 - 1));
  row[b1] |= m1;
}

// A row of pixels a byte each, with a margin of 0 pixels on both sides.
struct TUnpackedRow {
  static constexpr int Margin = 8;
  std::vector<uint8_t> Bytes;
  explicit TUnpackedRow(int64_t width) : Bytes(static_cast<size_t>(width) + 2 * Margin + 8, 0) {}
  // Column 0 of the unpacked row is column x0 of row `row` of b (0 outside b, and outside the
  // clip (left, top, right, bottom) when one is given).
  void Load(const TJBIG2Bitmap& b, int64_t row, int64_t x0, const int64_t* clip = nullptr) {
    static const auto kSpread = [] {
      std::array<uint64_t, 256> t{};
      for (int v = 0; v < 256; ++v) {
        uint8_t px[8];
        for (int i = 0; i < 8; ++i) px[i] = static_cast<uint8_t>((v >> (7 - i)) & 1);
        std::memcpy(&t[static_cast<size_t>(v)], px, 8);
      }
      return t;
    }();
    if (row < 0 || row >= b.Height() || (clip && (row < clip[1] || row >= clip[3]))) {
      std::fill(Bytes.begin(), Bytes.end(), 0);
      return;
    }
    const uint8_t* src = b.Row(static_cast<int32_t>(row));
    const int64_t rowBytes = b.BytesPerRow();
    const int64_t first = x0 - Margin;
    for (size_t i = 0; i + 8 <= Bytes.size(); i += 8) {
      const uint64_t v = kSpread[Bits8(src, rowBytes, first + static_cast<int64_t>(i))];
      std::memcpy(Bytes.data() + i, &v, 8);
    }
    if (clip) {
      const int64_t n = static_cast<int64_t>(Bytes.size());
      const int64_t left = std::clamp<int64_t>(clip[0] - first, 0, n), right = std::clamp<int64_t>(clip[2] - first, 0, n);
      std::fill(Bytes.begin(), Bytes.begin() + left, 0);
      std::fill(Bytes.begin() + std::max(left, right), Bytes.end(), 0);
    }
  }
  // Pixel of column x (relative to x0); x from -Margin to width + Margin - 1.
  const uint8_t* At(int64_t x) const { return Bytes.data() + Margin + x; }
};

inline int FloorHalf(int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) >> 1); }

// The combination operators on eight pixels: d the destination, s the source, m the pixels taken.
template <int Op>
inline uint8_t CombineByte(uint8_t d, uint8_t s, uint8_t m) {
  switch (Op) {
    case coOr: return static_cast<uint8_t>(d | (s & m));
    case coAnd: return static_cast<uint8_t>(d & (s | ~m));
    case coXor: return static_cast<uint8_t>(d ^ (s & m));
    case coXNor: return static_cast<uint8_t>(d ^ (~s & m));
    default: return static_cast<uint8_t>((d & ~m) | (s & m));
  }
}

// Combines the source columns whose destination columns are d0..d1-1 (source column = destination
// column - x) of `rows` rows.
template <int Op>
void CombineRows(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride, int64_t rows, int64_t x,
                 int64_t d0, int64_t d1) {
  const int64_t k0 = d0 >> 3, k1 = (d1 - 1) >> 3;
  const uint8_t m0 = static_cast<uint8_t>(0xFFu >> (d0 & 7));
  const uint8_t m1 = static_cast<uint8_t>(0xFFu << (7 - ((d1 - 1) & 7)));
  const bool aligned = (x & 7) == 0;
  for (int64_t r = 0; r < rows; ++r, dst += dstStride, src += srcStride) {
    if (k0 == k1) {
      dst[k0] = CombineByte<Op>(dst[k0], Bits8(src, srcStride, 8 * k0 - x), static_cast<uint8_t>(m0 & m1));
      continue;
    }
    dst[k0] = CombineByte<Op>(dst[k0], Bits8(src, srcStride, 8 * k0 - x), m0);
    if (aligned) {
      // Whole source bytes: the destination byte k is the source byte k - x / 8.
      const uint8_t* s = src + (k0 + 1 - (x >> 3));
      for (int64_t k = k0 + 1; k < k1; ++k, ++s) dst[k] = CombineByte<Op>(dst[k], *s, 0xFF);
    } else {
      // Source bytes straddle two: both are inside the row for every byte between the ends.
      const int sh = static_cast<int>(x & 7);
      const uint8_t* s = src + ((8 * (k0 + 1) - x) >> 3);
      for (int64_t k = k0 + 1; k < k1; ++k, ++s)
        dst[k] = CombineByte<Op>(dst[k], static_cast<uint8_t>(((uint32_t{s[0]} << 8) | s[1]) >> sh), 0xFF);
    }
    dst[k1] = CombineByte<Op>(dst[k1], Bits8(src, srcStride, 8 * k1 - x), m1);
  }
}
}  // namespace

// ---------------------------------------------------------------------------------------------

void TBitmapPointer::SetPointer(int32_t x, int32_t y) {
  FX = x;
  FRow = (y >= 0 && y < FBitmap->Height()) ? FBitmap->Row(y) : nullptr;
}

int TBitmapPointer::NextPixel() {
  int v = (FRow && FX >= 0 && FX < FBitmap->Width()) ? (FRow[FX >> 3] >> (7 - (FX & 7))) & 1 : 0;
  ++FX;
  return v;
}

bool TJBIG2BitmapFactory::Fits(int64_t width, int64_t height) {
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return false;
  return TJBIG2Bitmap::SizeInBytes(width, height) <= TOrvelPDFLimits::BitmapPixelCap();
}

TJBIG2Bitmap* TJBIG2BitmapFactory::NewBitmap(int64_t width, int64_t height, TArithmeticDecoder* arith,
                                             THuffmanDecoder* huffman, TMMRDecoder* mmr) {
  if (!Fits(width, height)) throw EJBIG2Error("JBIG2: bitmap size over the budget");
  const int64_t charge = TJBIG2Bitmap::SizeInBytes(width, height) + kBitmapOverhead;
  if (FBytes + charge > 2 * TOrvelPDFLimits::BitmapPixelCap()) throw EJBIG2Error("JBIG2: bitmaps over the budget");
  FBytes += charge;
  FBitmaps.push_back(std::make_unique<TJBIG2Bitmap>(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                                    arith, huffman, mmr, this));
  return FBitmaps.back().get();
}

void TJBIG2BitmapFactory::Release(const TJBIG2Bitmap* bitmap) {
  // The bitmaps released are the ones made last: looked for from the end.
  for (size_t i = FBitmaps.size(); i-- > 0;) {
    if (FBitmaps[i].get() != bitmap) continue;
    FBytes -= TJBIG2Bitmap::SizeInBytes(bitmap->Width(), bitmap->Height()) + kBitmapOverhead;
    FBitmaps.erase(FBitmaps.begin() + static_cast<ptrdiff_t>(i));
    return;
  }
}

void TJBIG2BitmapFactory::AddWork(int64_t bytes) {
  FWork += bytes + 1;
  if (FWork > 8 * TOrvelPDFLimits::BitmapPixelCap()) throw EJBIG2Error("JBIG2: drawing work over the budget");
}

TJBIG2Bitmap::TJBIG2Bitmap(int32_t width, int32_t height, TArithmeticDecoder* arith, THuffmanDecoder* huffman,
                           TMMRDecoder* mmr, TJBIG2BitmapFactory* factory)
    : FWidth(width), FHeight(height), FStride(static_cast<int32_t>((int64_t{width} + 7) / 8)),
      FData(static_cast<size_t>(FStride) * static_cast<size_t>(height), 0),
      FArith(arith), FHuffman(huffman), FMMR(mmr), FFactory(factory) {}

std::vector<uint8_t> TJBIG2Bitmap::TakeData() {
  std::vector<uint8_t> out;
  out.swap(FData);
  FWidth = FHeight = FStride = 0;
  return out;
}

void TJBIG2Bitmap::ClearPadding(int32_t fromRow) {
  if ((FWidth & 7) == 0 || FStride == 0) return;
  const uint8_t keep = static_cast<uint8_t>(0xFFu << (8 - (FWidth & 7)));
  for (int32_t y = std::max(fromRow, 0); y < FHeight; ++y) Row(y)[FStride - 1] &= keep;
}

void TJBIG2Bitmap::Clear(int value) {
  std::fill(FData.begin(), FData.end(), static_cast<uint8_t>(value ? 0xFF : 0));
  if (value) ClearPadding();
}

void TJBIG2Bitmap::CopyRow(int32_t from, int32_t to) {
  if (to < 0 || to >= FHeight || FStride == 0) return;
  if (from < 0 || from >= FHeight)
    std::memset(Row(to), 0, static_cast<size_t>(FStride));
  else if (from != to)
    std::memcpy(Row(to), Row(from), static_cast<size_t>(FStride));
}

void TJBIG2Bitmap::Expand(int32_t newHeight, int fill) {
  if (newHeight <= FHeight) return;
  if (FWidth && !TJBIG2BitmapFactory::Fits(FWidth, newHeight)) throw EJBIG2Error("JBIG2: page size over the budget");
  const int32_t oldHeight = FHeight;
  FData.resize(static_cast<size_t>(FStride) * static_cast<size_t>(newHeight), static_cast<uint8_t>(fill ? 0xFF : 0));
  FHeight = newHeight;
  if (fill) ClearPadding(oldHeight);
}

TJBIG2Bitmap* TJBIG2Bitmap::Extract(int32_t x, int32_t y, int32_t width, int32_t height) const {
  TJBIG2Bitmap* b = FFactory->NewBitmap(width, height);
  if (width == 0) return b;
  for (int32_t r = 0; r < height; ++r) {
    int64_t sy = int64_t{y} + r;
    if (sy < 0 || sy >= FHeight) continue;
    const uint8_t* src = Row(static_cast<int32_t>(sy));
    uint8_t* dst = b->Row(r);
    if ((x & 7) == 0 && x >= 0 && int64_t{x} / 8 + b->FStride <= FStride) {
      std::memcpy(dst, src + x / 8, static_cast<size_t>(b->FStride));
    } else {
      for (int64_t k = 0; k < b->FStride; ++k) dst[k] = Bits8(src, FStride, int64_t{x} + 8 * k);
    }
  }
  b->ClearPadding();
  return b;
}

void TJBIG2Bitmap::Combine(const TJBIG2Bitmap& bitmap, int64_t x, int64_t y, int op) {
  int64_t c0 = std::max<int64_t>(0, -x), c1 = std::min<int64_t>(bitmap.FWidth, int64_t{FWidth} - x);
  int64_t r0 = std::max<int64_t>(0, -y), r1 = std::min<int64_t>(bitmap.FHeight, int64_t{FHeight} - y);
  if (FFactory) FFactory->AddWork(c1 > c0 && r1 > r0 ? ((c1 - c0 + 7) / 8 + 1) * (r1 - r0) : 0);
  if (c1 <= c0 || r1 <= r0) return;
  uint8_t* dst = Row(static_cast<int32_t>(y + r0));
  const uint8_t* src = bitmap.Row(static_cast<int32_t>(r0));
  const int64_t rows = r1 - r0, d0 = x + c0, d1 = x + c1;
  switch (op) {
    case coOr: CombineRows<coOr>(dst, FStride, src, bitmap.FStride, rows, x, d0, d1); break;
    case coAnd: CombineRows<coAnd>(dst, FStride, src, bitmap.FStride, rows, x, d0, d1); break;
    case coXor: CombineRows<coXor>(dst, FStride, src, bitmap.FStride, rows, x, d0, d1); break;
    case coXNor: CombineRows<coXNor>(dst, FStride, src, bitmap.FStride, rows, x, d0, d1); break;
    default: CombineRows<coReplace>(dst, FStride, src, bitmap.FStride, rows, x, d0, d1); break;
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
  // The two rows above are read where they are: the pixel of column c is bit 7 - (c & 7) of byte
  // c >> 3 (0 left of the row, past its bytes, and above the bitmap).
  const uint64_t rowBits = static_cast<uint64_t>(FStride) * 8;
  auto bitOf = [rowBits](const uint8_t* p, int64_t c) -> uint32_t {
    return (p && static_cast<uint64_t>(c) < rowBits) ? (p[c >> 3] >> (7 - (c & 7))) & 1u : 0u;
  };
  auto window = [&](const uint8_t* p, int l, int r) {
    uint32_t w = 0;
    for (int i = l; i <= r; ++i) w = (w << 1) | bitOf(p, i);
    return w;
  };
  bool ltp = false;
  for (int32_t y = 0; y < FHeight; ++y) {
    if (typicalPrediction) {
      if (FArith->DecodeBit(st, t.SLTP)) ltp = !ltp;
      if (ltp) {
        CopyRow(y - 1, y);
        continue;
      }
    }
    const uint8_t* p1 = y >= 1 ? Row(y - 1) : nullptr;
    const uint8_t* p2 = y >= 2 ? Row(y - 2) : nullptr;
    uint8_t* row0 = Row(y);
    std::memset(row0, 0, static_cast<size_t>(FStride));
    const uint8_t* skipRow = skip && y < skip->FHeight ? skip->Row(y) : nullptr;
    const int32_t skipWidth = skipRow ? skip->FWidth : 0;
    uint32_t w2 = len2 ? window(p2, t.L2, t.R2) : 0;
    uint32_t w1 = window(p1, t.L1, t.R1);
    uint32_t w0 = 0;
    for (int32_t x = 0; x < FWidth; ++x) {
      uint32_t pixel = 0;
      if (!(skipRow && x < skipWidth && ((skipRow[x >> 3] >> (7 - (x & 7))) & 1))) {
        uint32_t cx = (w2 << s2) | (w1 << s1) | w0;
        if (extraCount) {
          cx &= ~clearMask;
          for (int i = 0; i < extraCount; ++i)
            cx |= static_cast<uint32_t>(GetPixel(int64_t{x} + extraX[i], int64_t{y} + extraY[i])) << extraBit[i];
        }
        pixel = static_cast<uint32_t>(FArith->DecodeBit(st, cx));
        if (pixel) row0[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
      }
      w0 = ((w0 << 1) & mask0) | pixel;
      w1 = ((w1 << 1) & mask1) | bitOf(p1, int64_t{x} + 1 + t.R1);
      if (len2) w2 = ((w2 << 1) & mask2) | bitOf(p2, int64_t{x} + 1 + t.R2);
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
    // Write the row: the runs between a change to black and the next change to white.
    uint8_t* row = Row(y);
    std::memset(row, 0, static_cast<size_t>(FStride));
    int32_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
      int32_t p = std::clamp(cur[i], pos, w);
      if (i & 1) SetRun(row, pos, p);
      pos = p;
    }
    if (n & 1) SetRun(row, pos, w);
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
                                               int32_t referenceDX, int32_t referenceDY, const int32_t* at,
                                               const int64_t* referenceClip) {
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
  // Template 0's adaptive pixels where the windows below already look: (-1, -1) of this bitmap
  // and (-1, -1) of the reference; elsewhere they are read one by one.
  const bool at1Window = a1x == -1 && a1y == -1, at2Window = a2x == -1 && a2y == -1;
  bool ltp = false;
  // The rows the contexts read, a byte a pixel with a margin (0 outside the bitmaps): the previous
  // row of this bitmap and the reference's rows above, at and below the pixel, aligned so that
  // index i is column c0 + i here (c0 + i - referenceDX in the reference), for a part of the row
  // of at most kPart columns starting at c0 (so that what is unpacked stays small however wide the
  // bitmap). When a row is one part, the reference rows move down one a row: only the lowest is
  // unpacked again.
  constexpr int64_t kPart = 16384;
  const int64_t part = std::min<int64_t>(FWidth, kPart);
  const bool onePart = FWidth <= kPart;
  TUnpackedRow prev(part), ref0(part), ref1(part), ref2(part);
  const int64_t rx0 = -int64_t{referenceDX};
  const int64_t* clip = referenceClip;
  auto refPixel = [&](int64_t x, int64_t y) {
    if (clip && (x < clip[0] || y < clip[1] || x >= clip[2] || y >= clip[3])) return 0;
    return r.GetPixel(x, y);
  };
  if (onePart) {
    ref1.Load(r, -int64_t{referenceDY} - 1, rx0, clip);
    ref2.Load(r, -int64_t{referenceDY}, rx0, clip);
  }
  for (int32_t y = 0; y < FHeight; ++y) {
    if (typicalPrediction && FArith->DecodeBit(st, ltpContext)) ltp = !ltp;
    const int64_t ry = int64_t{y} - referenceDY;
    uint8_t* row = Row(y);
    std::memset(row, 0, static_cast<size_t>(FStride));
    uint32_t left = 0;
    for (int64_t c0 = 0; c0 < FWidth; c0 += kPart) {
      const int64_t c1 = std::min<int64_t>(FWidth, c0 + kPart);
      prev.Load(*this, int64_t{y} - 1, c0);
      if (onePart) {
        std::swap(ref0.Bytes, ref1.Bytes);
        std::swap(ref1.Bytes, ref2.Bytes);
        ref2.Load(r, ry + 1, rx0, clip);
      } else {
        ref0.Load(r, ry - 1, rx0 + c0, clip);
        ref1.Load(r, ry, rx0 + c0, clip);
        ref2.Load(r, ry + 1, rx0 + c0, clip);
      }
      const uint8_t *p = prev.At(0), *r0 = ref0.At(0), *r1 = ref1.At(0), *r2 = ref2.At(0);
      // Windows of three pixels, columns x - 1, x, x + 1 (x + 1 in the lowest bit), of the row
      // above and of the three reference rows; moved one column right a pixel.
      uint32_t wp = uint32_t(p[-1]) << 2 | uint32_t(p[0]) << 1 | p[1];
      uint32_t w0 = uint32_t(r0[-1]) << 2 | uint32_t(r0[0]) << 1 | r0[1];
      uint32_t w1 = uint32_t(r1[-1]) << 2 | uint32_t(r1[0]) << 1 | r1[1];
      uint32_t w2 = uint32_t(r2[-1]) << 2 | uint32_t(r2[0]) << 1 | r2[1];
      for (int64_t i = 0, n = c1 - c0; i < n; ++i) {
        const int64_t x = c0 + i;
        uint32_t pixel;
        if (ltp && w0 == w1 && w1 == w2 && (w1 == 0 || w1 == 7)) {
          // The reference is one colour all around the pixel: the pixel is that colour.
          pixel = w1 & 1;
        } else {
          uint32_t cx;
          if (templ == 0) {
            // left, p[x + 1], p[x], AT1, r2[x + 1], r2[x], r2[x - 1], r1[x + 1], r1[x], r1[x - 1],
            // r0[x + 1], r0[x], AT2 (bits 0 to 12); the default AT1 is p[x - 1], AT2 r0[x - 1].
            cx = left | wp << 1 | w2 << 4 | w1 << 7 | w0 << 10;
            if (!at1Window) cx = (cx & ~(1u << 3)) | static_cast<uint32_t>(GetPixel(x + a1x, int64_t{y} + a1y)) << 3;
            if (!at2Window)
              cx = (cx & ~(1u << 12)) | static_cast<uint32_t>(refPixel(x - referenceDX + a2x, ry + a2y)) << 12;
          } else {
            // left, p[x + 1], p[x], p[x - 1], r2[x + 1], r2[x], r1[x + 1], r1[x], r1[x - 1], r0[x].
            cx = left | wp << 1 | (w2 & 3) << 4 | w1 << 6 | ((w0 >> 1) & 1) << 9;
          }
          pixel = static_cast<uint32_t>(FArith->DecodeBit(st, cx));
        }
        if (pixel) row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
        left = pixel;
        wp = ((wp << 1) & 7) | p[i + 2];
        w0 = ((w0 << 1) & 7) | r0[i + 2];
        w1 = ((w1 << 1) & 7) | r1[i + 2];
        w2 = ((w2 << 1) & 7) | r2[i + 2];
      }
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
      // A refined instance is drawn once: its bitmap goes at once.
      if (ib != p.SBSYMS[id]) FFactory->Release(ib);
      if (!p.TRANSPOSED && (p.REFCORNER == 0 || p.REFCORNER == 1))
        curs += wi - 1;
      else if (p.TRANSPOSED && (p.REFCORNER == 1 || p.REFCORNER == 3))
        curs += hi - 1;
      ++ninstances;
    }
  }
}
