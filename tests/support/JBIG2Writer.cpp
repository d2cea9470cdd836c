/*
 * Builds JBIG2 test data: it makes pseudo-random or PBM-read pictures, codes them with an MQ
 * arithmetic coder (generic and refinement regions, symbol dictionaries, text regions), with MMR
 * and with standard or user-defined Huffman tables, and frames the results as segments. Region and
 * dictionary encoders drive one MQEncoder per data part, whose FA, FC, FCT and held byte FB carry
 * across Encode calls until Finish flushes them into bytes. BitWriter collects bits MSB first for
 * MMR, Huffman codes and packed rows. SegmentBytes, PageInfo and RegionInfo write the big-endian
 * headers around the data.
 */
#include "support/JBIG2Writer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engine/images/JBIG2Coding.h"

namespace orvtest {

// The same seed and size always give the same picture: six filled rectangles, four XOR-ed ring
// outlines and w*h/50 single black pixels.
Picture TestPicture(int w, int h, uint32_t seed) {
  Picture p(w, h);
  uint32_t s = seed * 2654435761u + 1;
  // A linear congruential step; each draw yields the 15 bits 16..30 of the state.
  auto rnd = [&]() { s = s * 1103515245u + 12345u; return (s >> 16) & 0x7FFF; };
  for (int k = 0; k < 6; ++k) {  // filled rectangles
    // The `w ? w : 1` guards keep a zero width or height from a modulo by zero.
    int x0 = static_cast<int>(rnd() % (w ? w : 1)), y0 = static_cast<int>(rnd() % (h ? h : 1));
    int x1 = x0 + static_cast<int>(rnd() % (w / 3 + 1)), y1 = y0 + static_cast<int>(rnd() % (h / 3 + 1));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) p.Set(x, y, 1);
  }
  for (int k = 0; k < 4; ++k) {  // circles (outlines)
    int cx = static_cast<int>(rnd() % (w ? w : 1)), cy = static_cast<int>(rnd() % (h ? h : 1));
    int r = 2 + static_cast<int>(rnd() % 12);
    for (int y = cy - r - 1; y <= cy + r + 1; ++y)
      for (int x = cx - r - 1; x <= cx + r + 1; ++x) {
        int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        // Pixels with squared distance from the centre in [(r-1)^2, r^2] form a ring about one
        // pixel thick; XOR makes a ring crossing a rectangle turn white there.
        if (d >= (r - 1) * (r - 1) && d <= r * r) p.Set(x, y, p.Get(x, y) ^ 1);
      }
  }
  // For example a 100 by 50 picture gets 100 noise pixels, which may repeat.
  for (int k = 0; k < w * h / 50; ++k) p.Set(static_cast<int>(rnd() % (w ? w : 1)), static_cast<int>(rnd() % (h ? h : 1)), 1);
  return p;
}

// Accepts only binary PBM ("P4"); on false P is left untouched.
bool ParsePbmPicture(const std::string& bytes, Picture& p) {
  size_t pos = 0;
  // Skips whitespace and '#' comments running to the end of the line, then returns the run of
  // non-space bytes (empty at the end of the input).
  auto token = [&]() {
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    size_t start = pos;
    while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    return bytes.substr(start, pos - start);
  };
  if (token() != "P4") return false;
  int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
  // Exactly one whitespace byte separates the height from the raster, so a raster starting with a
  // byte that looks like space is not lost.
  ++pos;
  size_t bpr = (static_cast<size_t>(w) + 7) / 8;
  // A non-numeric width or height parses to 0 and fails here, as does a raster shorter than bpr
  // rows of h.
  if (w <= 0 || h <= 0 || bytes.size() < pos + bpr * h) return false;
  p = Picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.Set(x, y, (static_cast<unsigned char>(bytes[pos + y * bpr + x / 8]) >> (7 - x % 8)) & 1);
  return true;
}

// ---------------------------------------------------------------------------------------------

void BitWriter::Bits(uint32_t value, int count) {
  // Bits go out MSB first; a new zero byte is appended whenever FUsed reaches 8, so unwritten bits
  // of the last byte stay 0.
  for (int i = count - 1; i >= 0; --i) {
    if (FUsed == 8) {
      FOut.push_back(0);
      FUsed = 0;
    }
    if ((value >> i) & 1) FOut.back() |= static_cast<uint8_t>(0x80 >> FUsed);
    ++FUsed;
  }
}

// Pads to a byte boundary: the next bit opens a new byte, and nothing is added when the current
// byte is already full.
void BitWriter::Align() { FUsed = 8; }

std::string BitWriter::Bytes() const { return std::string(FOut.begin(), FOut.end()); }

// ---------------------------------------------------------------------------------------------
// MQ encoder (T.88 Annex E, encoder side)

void MQEncoder::Emit(uint8_t b) {
  // One byte is held back in FB so that a later carry (ByteOut) can still be added to it before it
  // is written.
  if (FHaveB) FOut.push_back(FB);
  FB = b;
  FHaveB = true;
}

void MQEncoder::ByteOut() {
  // After a held 0xFF only 7 bits of C go into the next byte (bit stuffing), so FCT becomes 7.
  if (FB == 0xFF && FHaveB) {
    Emit(static_cast<uint8_t>(FC >> 20));
    FC &= 0xFFFFF;
    FCT = 7;
    return;
  }
  // No carry past bit 26: the next 8 bits of C become a byte.
  if (FC < 0x8000000) {
    Emit(static_cast<uint8_t>(FC >> 19));
    FC &= 0x7FFFF;
    FCT = 8;
    return;
  }
  ++FB;  // carry into the held byte
  // A carry that turns the held byte into 0xFF clears the carry bit and stuffs the following byte
  // like the first branch.
  if (FB == 0xFF) {
    FC &= 0x7FFFFFF;
    Emit(static_cast<uint8_t>(FC >> 20));
    FC &= 0xFFFFF;
    FCT = 7;
  } else {
    Emit(static_cast<uint8_t>(FC >> 19));
    FC &= 0x7FFFF;
    FCT = 8;
  }
}

// Doubles A and C until A has bit 15 set again; every FCT shifts a byte is moved out of C.
void MQEncoder::Renorm() {
  do {
    FA <<= 1;
    FC <<= 1;
    if (--FCT == 0) ByteOut();
  } while (!(FA & 0x8000));
}

// Codes one decision with the state index I[cx] and sense Mps[cx]; cx must be a valid index into
// both, and the caller's vectors keep the adapted state for later calls.
void MQEncoder::EncodeIn(std::vector<uint8_t>& I, std::vector<uint8_t>& Mps, uint32_t cx, int bit) {
  const TMQState& st = kMQStates[I[cx]];
  uint32_t qe = st.Qe >> 16;
  if (bit == Mps[cx]) {
    FA -= qe;
    // A still at least 0x8000 means no renormalisation and no state change; otherwise the
    // conditional exchange picks the larger subinterval for the MPS.
    if (!(FA & 0x8000)) {
      if (FA < qe)
        FA = qe;
      else
        FC += qe;
      I[cx] = st.NMPS;
      Renorm();
    } else {
      FC += qe;
    }
  } else {
    // For the LPS the smaller of the two subintervals goes to it (conditional exchange); Switch
    // states flip the MPS sense.
    FA -= qe;
    if (FA < qe)
      FC += qe;
    else
      FA = qe;
    if (st.Switch) Mps[cx] ^= 1;
    I[cx] = st.NLPS;
    Renorm();
  }
}

void MQEncoder::Encode(uint32_t cx, int bit) { EncodeIn(FI, FMps, cx, bit); }

// Integer coding with one of the 512-context sets selected by ctxSet. Example: 10 gives sign 0,
// prefix 1 0, then 6 in four bits (0110).
void MQEncoder::EncodeInt(int ctxSet, int32_t value, bool oob) {
  uint32_t prev = 1;
  const size_t base = static_cast<size_t>(ctxSet) * 512;
  auto bit = [&](int b) {
    EncodeIn(FIntI, FIntMps, static_cast<uint32_t>(base + prev), b);
    // PREV keeps its leading 1; once past 255 it keeps bit 8 set and only the latest 8 bits below
    // it.
    prev = prev < 256 ? ((prev << 1) | b) : ((((prev << 1) | b) & 511) | 256);
  };
  auto bits = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
  };
  // Out-of-band is the sign bit 1 with magnitude 0, a pattern the value path never writes since 0
  // is not negative.
  if (oob) {
    bit(1);
    bit(0);
    bits(0, 2);
    return;
  }
  int s = value < 0;
  uint32_t v = s ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  bit(s);
  if (v < 4) { bit(0); bits(v, 2); }
  else if (v < 20) { bit(1); bit(0); bits(v - 4, 4); }
  else if (v < 84) { bit(1); bit(1); bit(0); bits(v - 20, 6); }
  else if (v < 340) { bit(1); bit(1); bit(1); bit(0); bits(v - 84, 8); }
  else if (v < 4436) { bit(1); bit(1); bit(1); bit(1); bit(0); bits(v - 340, 12); }
  else { bit(1); bit(1); bit(1); bit(1); bit(1); bits(v - 4436, 32); }
}

// The identifier's codeLength bits, MSB first, each coded in the context of the bits before it
// with a leading 1, so contexts run up to 2^codeLength - 1.
void MQEncoder::EncodeIAID(int codeLength, uint32_t id) {
  uint32_t prev = 1;
  for (int i = codeLength - 1; i >= 0; --i) {
    int b = (id >> i) & 1;
    EncodeIn(FIdI, FIdMps, prev, b);
    prev = (prev << 1) | static_cast<uint32_t>(b);
  }
}

std::string MQEncoder::Finish() {
  // Picks within [C, C+A) the value with the most trailing one bits before flushing, then shifts
  // out two bytes.
  uint32_t temp = FC + FA;
  FC |= 0xFFFF;
  if (FC >= temp) FC -= 0x8000;
  FC <<= FCT;
  ByteOut();
  FC <<= FCT;
  ByteOut();
  // The stream ends with 0xFF 0xAC; a held 0xFF serves as the first byte of that pair.
  if (FB != 0xFF) Emit(0xFF);
  Emit(0xAC);
  if (FHaveB) FOut.push_back(FB);
  FHaveB = false;
  return std::string(FOut.begin(), FOut.end());
}

// ---------------------------------------------------------------------------------------------
// Generic and refinement region encoders: contexts written out pixel by pixel from the templates.

namespace {
struct Px {
  int dx, dy;
};
// Bit i of the context is the pixel at entry i; entries {99, k} are adaptive pixel k.
const Px kT0[16] = {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {99, 0}, {2, -1}, {1, -1}, {0, -1},
                    {-1, -1}, {-2, -1}, {99, 1}, {99, 2}, {1, -2}, {0, -2}, {-1, -2}, {99, 3}};
const Px kT1[13] = {{-1, 0}, {-2, 0}, {-3, 0}, {99, 0}, {2, -1}, {1, -1}, {0, -1},
                    {-1, -1}, {-2, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}};
const Px kT2[10] = {{-1, 0}, {-2, 0}, {99, 0}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {1, -2}, {0, -2}, {-1, -2}};
const Px kT3[10] = {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {99, 0}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {-3, -1}};

// Bit i of the context is the pixel at offset t[i]; the {99, k} entries read the k-th (dx, dy)
// pair of at, so template 0 uses at[0..7] and the others at[0..1].
uint32_t GenericContext(const Picture& p, int x, int y, int templ, const int* at) {
  const Px* t = templ == 0 ? kT0 : templ == 1 ? kT1 : templ == 2 ? kT2 : kT3;
  int n = templ == 0 ? 16 : templ == 1 ? 13 : 10;
  uint32_t cx = 0;
  for (int i = 0; i < n; ++i) {
    int dx = t[i].dx, dy = t[i].dy;
    if (dx == 99) {
      int k = dy;
      dx = at[2 * k];
      dy = at[2 * k + 1];
    }
    cx |= static_cast<uint32_t>(p.Get(x + dx, y + dy)) << i;
  }
  return cx;
}
}  // namespace

void EncodeGeneric(MQEncoder& e, const Picture& p, int templ, bool tpgdon, const int* at, const Picture* skip) {
  // The context of the typical-prediction bit for each template.
  static const uint32_t sltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  int ltp = 0;
  for (int y = 0; y < p.H; ++y) {
    // Each row codes whether its "same as the row above" status differs from the previous row's; a
    // row equal to the one above is then not coded at all.
    if (tpgdon) {
      bool same = true;
      for (int x = 0; x < p.W && same; ++x) same = p.Get(x, y) == p.Get(x, y - 1);
      e.Encode(sltp[templ], same != static_cast<bool>(ltp));
      ltp = same;
      if (same) continue;
    }
    for (int x = 0; x < p.W; ++x) {
      // Pixels set in skip are not coded, so the decoder must know them from the same mask.
      if (skip && skip->Get(x, y)) continue;
      e.Encode(GenericContext(p, x, y, templ, at), p.Get(x, y));
    }
  }
}

// The reference pixel for (x, y) is r at (x - dx, y - dy). Template 0 takes 13 context bits with
// adaptive pixels at[0..1] in the picture and at[2..3] in the reference; template 1 takes 10.
void EncodeRefinement(MQEncoder& e, const Picture& p, int templ, bool tpgron, const Picture& r, int dx, int dy,
                      const int* at) {
  int ltp = 0;
  for (int y = 0; y < p.H; ++y) {
    if (tpgron) {
      // Typical when every pixel with a uniform reference neighbourhood equals it.
      bool typical = true;
      for (int x = 0; x < p.W && typical; ++x) {
        int rx = x - dx, ry = y - dy, v = r.Get(rx, ry);
        bool uniform = true;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) uniform = uniform && r.Get(rx + i, ry + j) == v;
        if (uniform && p.Get(x, y) != v) typical = false;
      }
      // The typical-prediction bit's context differs between templates 0 and 1.
      e.Encode(templ == 0 ? 0x0100 : 0x0080, typical != static_cast<bool>(ltp));
      ltp = typical;
    }
    for (int x = 0; x < p.W; ++x) {
      int rx = x - dx, ry = y - dy;
      // While the row is typical, pixels whose 3x3 reference neighbourhood is uniform are not
      // coded; the decoder copies the reference value.
      if (ltp) {
        int v = r.Get(rx, ry);
        bool uniform = true;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) uniform = uniform && r.Get(rx + i, ry + j) == v;
        if (uniform) continue;
      }
      uint32_t cx;
      if (templ == 0) {
        cx = p.Get(x - 1, y) | p.Get(x + 1, y - 1) << 1 | p.Get(x, y - 1) << 2 | p.Get(x + at[0], y + at[1]) << 3 |
             r.Get(rx + 1, ry + 1) << 4 | r.Get(rx, ry + 1) << 5 | r.Get(rx - 1, ry + 1) << 6 | r.Get(rx + 1, ry) << 7 |
             r.Get(rx, ry) << 8 | r.Get(rx - 1, ry) << 9 | r.Get(rx + 1, ry - 1) << 10 | r.Get(rx, ry - 1) << 11 |
             r.Get(rx + at[2], ry + at[3]) << 12;
      } else {
        cx = p.Get(x - 1, y) | p.Get(x + 1, y - 1) << 1 | p.Get(x, y - 1) << 2 | p.Get(x - 1, y - 1) << 3 |
             r.Get(rx + 1, ry + 1) << 4 | r.Get(rx, ry + 1) << 5 | r.Get(rx + 1, ry) << 6 | r.Get(rx, ry) << 7 |
             r.Get(rx - 1, ry) << 8 | r.Get(rx, ry - 1) << 9;
      }
      e.Encode(cx, p.Get(x, y));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Group 4 encoder

namespace {
// A run is written as 2560 makeup codes, then one makeup of a multiple of 64, then a terminating
// code 0..63. Example: 2700 gives 2560, 128, then 12. A length missing from the table aborts.
void RunCode(BitWriter& w, int color, int run) {
  const TFaxCode* codes = color ? kFaxBlackCodes : kFaxWhiteCodes;
  int count = color ? kFaxBlackCodesCount : kFaxWhiteCodesCount;
  auto emit = [&](int value) {
    for (int i = 0; i < count; ++i)
      if (codes[i].Value == value) {
        w.Bits(codes[i].Code, codes[i].Length);
        return;
      }
    std::abort();
  };
  while (run >= 2560) {
    emit(2560);
    run -= 2560;
  }
  if (run >= 64) {
    emit(run / 64 * 64);
    run %= 64;
  }
  emit(run);
}
void Mode(BitWriter& w, int mode) { w.Bits(kFaxModeCodes[mode].Code, kFaxModeCodes[mode].Length); }
// Above the first row and left of the first column counts as white, giving an all-white reference
// line.
int Color(const Picture& p, int y, int x) { return (y < 0 || x < 0) ? 0 : p.Get(x, y); }
// First changing element right of a0 on row y (a change to colour != the previous pixel).
int NextChange(const Picture& p, int y, int a0) {
  // With a0 = -1 the pixel at 0 is compared with the white one left of the row, so a black first
  // pixel is a change at 0.
  int x = a0 + 1;
  while (x < p.W && Color(p, y, x) == Color(p, y, x - 1)) ++x;
  return x;
}
}  // namespace

// Rows are coded against the row above; each starts with a0 = -1 and white. Without eofb the bits
// simply end, padded by zeros in the last byte.
std::string EncodeMMR(const Picture& p, bool eofb) {
  BitWriter w;
  for (int y = 0; y < p.H; ++y) {
    int a0 = -1, color = 0;
    while (a0 < p.W) {
      int a1 = NextChange(p, y, a0);
      int a2 = a1 < p.W ? NextChange(p, y, a1) : p.W;
      int b1 = NextChange(p, y - 1, a0);
      while (b1 < p.W && Color(p, y - 1, b1) == color) b1 = NextChange(p, y - 1, b1);
      int b2 = b1 < p.W ? NextChange(p, y - 1, b1) : p.W;
      // Pass mode: b2 lies left of a1, a0 moves to b2 and the colour stays.
      if (b2 < a1) {
        Mode(w, 0);
        a0 = b2;
      } else if (std::abs(a1 - b1) <= 3) {
        static const int vmode[7] = {8, 7, 6, 2, 3, 4, 5};  // a1 - b1 = -3..3
        Mode(w, vmode[a1 - b1 + 3]);
        a0 = a1;
        color ^= 1;
      } else {
        Mode(w, 1);
        // Horizontal mode: two runs, a0..a1 in the current colour and a1..a2 in the other, with a0
        // = -1 counted from 0.
        int start = a0 < 0 ? 0 : a0;
        RunCode(w, color, a1 - start);
        RunCode(w, color ^ 1, a2 - a1);
        a0 = a2;
      }
    }
  }
  if (eofb) {
    w.Bits(0x001, 12);
    w.Bits(0x001, 12);
  }
  return w.Bytes();
}

// ---------------------------------------------------------------------------------------------

void EncodeHuffman(BitWriter& w, int table, int32_t value, bool oob) {
  // Lines with RangeLength -1 or no prefix are never used; -2 marks the out-of-band line and -3
  // the lower range line.
  const THuffmanTableArray& t = StandardHuffmanTable(table);
  for (const auto& l : t) {
    if (l.RangeLength == -1 || l.PrefixLength == 0) continue;
    if (oob) {
      if (l.RangeLength == -2) {
        w.Bits(l.PrefixCode, l.PrefixLength);
        return;
      }
      continue;
    }
    if (l.RangeLength == -2) continue;
    if (l.RangeLength == -3) {
      if (value <= l.Value) {
        w.Bits(l.PrefixCode, l.PrefixLength);
        // The lower range writes Value - value as 32 bits.
        w.Bits(static_cast<uint32_t>(l.Value - value), 32);
        return;
      }
      continue;
    }
    // The line's top value; range lengths of 32 or more are capped at 2^32 values. Example: Value
    // 4, RangeLength 4 covers 4..19, and 10 is written as the prefix plus 6 in four bits.
    int64_t hi = int64_t{l.Value} + (l.RangeLength >= 32 ? (int64_t{1} << 32) : (int64_t{1} << l.RangeLength)) - 1;
    if (value >= l.Value && value <= hi) {
      w.Bits(l.PrefixCode, l.PrefixLength);
      if (l.RangeLength) w.Bits(static_cast<uint32_t>(value - l.Value), l.RangeLength);
      return;
    }
  }
  std::abort();
}

namespace {
// One line of a user-defined table with its code: kind 0 a range, 1 the lower range, 2 the upper
// range, 3 out-of-band.
struct CodedLine {
  int Kind;
  // The first value of a range line; for the lower range its largest value (Low - 1), for the
  // upper range its smallest (High).
  int64_t Low;
  int PrefixLength, RangeLength;
  uint32_t Code = 0;
};

// Range lines get consecutive intervals from t.Low, each 2^range values wide; the lower and upper
// lines always carry 32-bit offsets.
std::vector<CodedLine> CodeLines(const CodeTable& t) {
  std::vector<CodedLine> lines;
  int64_t low = t.Low;
  for (const auto& [prefix, range] : t.Lines) {
    lines.push_back({0, low, prefix, range});
    low += int64_t{1} << range;
  }
  lines.push_back({1, int64_t{t.Low} - 1, t.LowerPrefix, 32});
  lines.push_back({2, t.High, t.UpperPrefix, 32});
  if (t.OobPrefix > 0) lines.push_back({3, 0, t.OobPrefix, 0});
  // Codes by prefix length, in line order within a length.
  int maxLength = 0;
  for (const auto& l : lines) maxLength = std::max(maxLength, l.PrefixLength);
  std::vector<int> count(static_cast<size_t>(maxLength) + 1, 0);
  for (const auto& l : lines) ++count[static_cast<size_t>(l.PrefixLength)];
  // Lines of prefix length 0 take no code space and keep Code 0.
  count[0] = 0;
  uint32_t first = 0;
  for (int length = 1; length <= maxLength; ++length) {
    // Canonical codes: the first code of a length is (first of the previous length + its count)
    // doubled. Example: lengths 1, 2, 3, 3 give 0, 10, 110, 111.
    first = (first + static_cast<uint32_t>(count[static_cast<size_t>(length) - 1])) << 1;
    uint32_t code = first;
    for (auto& l : lines)
      if (l.PrefixLength == length) l.Code = code++;
  }
  return lines;
}
}  // namespace

std::string CodeTableData(const CodeTable& t) {
  const bool oob = t.OobPrefix > 0;
  // Flag byte: bit 0 the OOB flag, bits 1-3 PrefixBits - 1, bits 4-6 RangeBits - 1.
  std::string out(1, static_cast<char>((oob ? 1 : 0) | ((t.PrefixBits - 1) << 1) | ((t.RangeBits - 1) << 4)));
  out += U32(static_cast<uint32_t>(t.Low)) + U32(static_cast<uint32_t>(t.High));
  BitWriter w;
  for (const auto& [prefix, range] : t.Lines) {
    w.Bits(static_cast<uint32_t>(prefix), t.PrefixBits);
    w.Bits(static_cast<uint32_t>(range), t.RangeBits);
  }
  // The lower and upper lines store only their prefix lengths; their range length is fixed at 32.
  w.Bits(static_cast<uint32_t>(t.LowerPrefix), t.PrefixBits);
  w.Bits(static_cast<uint32_t>(t.UpperPrefix), t.PrefixBits);
  if (oob) w.Bits(static_cast<uint32_t>(t.OobPrefix), t.PrefixBits);
  return out + w.Bytes();
}

void EncodeHuffman(BitWriter& w, const CodeTable& t, int32_t value, bool oob) {
  // The codes are rebuilt on every call; an OOB request matches only the out-of-band line, and a
  // value never does.
  for (const CodedLine& l : CodeLines(t)) {
    if (l.PrefixLength == 0 || (l.Kind == 3) != oob) continue;
    if (oob) {
      w.Bits(l.Code, l.PrefixLength);
      return;
    }
    const bool fits = l.Kind == 1 ? value <= l.Low
                      : l.Kind == 2 ? value >= l.Low
                                    : value >= l.Low && value < l.Low + (int64_t{1} << l.RangeLength);
    if (!fits) continue;
    w.Bits(l.Code, l.PrefixLength);
    // The lower range writes Low - value and the upper range value - Low, both as 32 bits.
    if (l.Kind == 1) w.Bits(static_cast<uint32_t>(l.Low - value), 32);
    else if (l.RangeLength > 0) w.Bits(static_cast<uint32_t>(value - l.Low), l.RangeLength);
    return;
  }
  std::abort();
}

// ---------------------------------------------------------------------------------------------

std::string U32(uint32_t v) {
  // Big-endian, as are all multi-byte fields written here.
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}
std::string U16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; }

std::string SegmentBytes(const SegmentSpec& s) {
  std::string out = U32(s.Number);
  bool bigPage = s.Page > 255;
  out += static_cast<char>(s.Type | (bigPage ? 0x40 : 0));
  // The count of referred segments goes in bits 5-7 of this byte, so it holds counts up to 7.
  out += static_cast<char>(s.Referred.size() << 5);
  for (uint32_t r : s.Referred) {
    // The width of each referred number follows this segment's own number: 1 byte up to 256, 2 up
    // to 65536, else 4.
    if (s.Number <= 256)
      out += static_cast<char>(r);
    else if (s.Number <= 65536)
      out += U16(static_cast<uint16_t>(r));
    else
      out += U32(r);
  }
  out += bigPage ? U32(s.Page) : std::string(1, static_cast<char>(s.Page));
  // UnknownLength writes 0xFFFFFFFF in place of the data length.
  out += U32(s.UnknownLength ? 0xFFFFFFFFu : static_cast<uint32_t>(s.Data.size()));
  return out + s.Data;
}

std::string PageInfo(uint32_t w, uint32_t h, int defaultPixel, uint16_t striping) {
  // Width, height, two zero words, a flag byte with bit 2 set for defaultPixel, and the 16-bit
  // striping field.
  return U32(w) + U32(h) + U32(0) + U32(0) + std::string(1, static_cast<char>(defaultPixel ? 4 : 0)) + U16(striping);
}

std::string RegionInfo(uint32_t w, uint32_t h, int32_t x, int32_t y, int op) {
  // Negative x and y go out as their two's-complement bits.
  return U32(w) + U32(h) + U32(static_cast<uint32_t>(x)) + U32(static_cast<uint32_t>(y)) +
         std::string(1, static_cast<char>(op));
}

// One bit per pixel, each row padded to whole bytes, the raster layout ParsePbmPicture reads.
std::string PackRows(const Picture& p) {
  BitWriter w;
  for (int y = 0; y < p.H; ++y) {
    for (int x = 0; x < p.W; ++x) w.Bits(p.Get(x, y), 1);
    w.Align();
  }
  return w.Bytes();
}

std::string ATBytes(const int* at, int n) {
  std::string s;
  // Each coordinate as one signed byte.
  for (int i = 0; i < n; ++i) s += static_cast<char>(static_cast<int8_t>(at[i]));
  return s;
}

const int kDefaultAT[4][8] = {{3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}, {2, -1}};

// Symbol dictionary with arithmetic coding: height classes in increasing height.
std::string ArithSymbolDictionary(const std::vector<Picture>& glyphs, int templ) {
  MQEncoder e;
  int prevH = 0;
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(glyphs.size()); ++i) order.push_back(i);
  // The glyphs are already ordered by height; each height forms one class.
  size_t i = 0;
  while (i < order.size()) {
    int h = glyphs[i].H;
    // The first class's height delta is taken from 0; each class then codes width deltas from 0
    // and ends with an out-of-band width delta.
    e.EncodeInt(kIADH, h - prevH);
    prevH = h;
    int prevW = 0;
    while (i < order.size() && glyphs[i].H == h) {
      e.EncodeInt(kIADW, glyphs[i].W - prevW);
      prevW = glyphs[i].W;
      EncodeGeneric(e, glyphs[i], templ, false, kDefaultAT[templ]);
      ++i;
    }
    e.EncodeInt(kIADW, 0, true);
  }
  // Export runs: none skipped, then every glyph exported.
  e.EncodeInt(kIAEX, 0);
  e.EncodeInt(kIAEX, static_cast<int32_t>(glyphs.size()));
  // The template sits in bits 10-11; all other flag bits are 0. The glyph count follows twice.
  std::string flags = U16(static_cast<uint16_t>(templ << 10));
  return flags + ATBytes(kDefaultAT[templ], templ == 0 ? 8 : 2) + U32(static_cast<uint32_t>(glyphs.size())) +
         U32(static_cast<uint32_t>(glyphs.size())) + e.Finish();
}

// Text region with arithmetic coding, top-left reference corner, one strip per T.
std::string ArithTextRegion(int w, int h, const std::vector<Picture>& glyphs, const std::vector<TextInstance>& inst,
                            int codeLength) {
  MQEncoder e;
  // Instances must be grouped by T; each group becomes one strip whose T is coded as a delta from
  // the previous one.
  e.EncodeInt(kIADT, 0);  // STRIPT = 0
  int stript = 0, firsts = 0;
  size_t i = 0;
  while (i < inst.size()) {
    int t = inst[i].T;
    e.EncodeInt(kIADT, t - stript);
    stript = t;
    bool first = true;
    int curs = 0;
    while (i < inst.size() && inst[i].T == t) {
      if (first) {
        // The first S of a strip is a delta from the previous strip's first S; later ones are
        // deltas from the previous glyph's right edge.
        e.EncodeInt(kIAFS, inst[i].S - firsts);
        firsts = inst[i].S;
        first = false;
      } else {
        e.EncodeInt(kIADS, inst[i].S - curs);
      }
      e.EncodeIAID(codeLength, static_cast<uint32_t>(inst[i].Id));
      // Example: a glyph at S = 5 of width 4 leaves curs 8, so a next glyph at S = 10 codes 2.
      curs = inst[i].S + glyphs[inst[i].Id].W - 1;
      ++i;
    }
    // An out-of-band S delta closes the strip.
    e.EncodeInt(kIADS, 0, true);
  }
  uint16_t flags = 1 << 4;  // REF_CORNER top-left
  return RegionInfo(w, h, 0, 0, 0) + U16(flags) + U32(static_cast<uint32_t>(inst.size())) + e.Finish();
}
}  // namespace orvtest
