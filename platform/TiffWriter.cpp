#include "platform/TiffWriter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/FaxCodes.h"

namespace plat {

namespace {

class TBitWriter {
 public:
  void Put(uint32_t Bits, int Count) {
    for (int i = Count - 1; i >= 0; --i) {
      if (n_ % 8 == 0) out_.push_back('\0');
      if ((Bits >> i) & 1) out_.back() = char(uint8_t(out_.back()) | (0x80 >> (n_ % 8)));
      ++n_;
    }
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  int64_t n_ = 0;
};

void PutRun(TBitWriter& W, bool Black, int32_t Run) {
  while (Run >= 2560) {
    const TFaxCode* c = FaxRunCode(Black, 2560);
    W.Put(c->Bits, c->Length);
    Run -= 2560;
  }
  if (Run >= 64) {
    const TFaxCode* c = FaxRunCode(Black, Run / 64 * 64);
    W.Put(c->Bits, c->Length);
    Run %= 64;
  }
  const TFaxCode* c = FaxRunCode(Black, Run);
  W.Put(c->Bits, c->Length);
}

void PutMode(TBitWriter& W, TFaxMode Mode) {
  for (const TFaxCode& c : ModeCodes)
    if (c.Value == Mode) {
      W.Put(c.Bits, c.Length);
      return;
    }
}

// Positions where the colour changes along a row (the pixel before the row is white), then
// three sentinels at the width.
void Changes(const uint8_t* Row, int32_t Width, std::vector<int32_t>& Out) {
  Out.clear();
  bool colour = false;
  for (int32_t x = 0; x < Width; ++x) {
    const bool black = (Row[x >> 3] >> (7 - (x & 7))) & 1;
    if (black != colour) {
      Out.push_back(x);
      colour = black;
    }
  }
  Out.insert(Out.end(), {Width, Width, Width});
}

}  // namespace

std::string EncodeFaxG4(const uint8_t* Rows, int32_t Width, int32_t Height, int64_t Stride) {
  TBitWriter w;
  std::vector<int32_t> ref, cur;
  ref.assign(3, Width);  // the imaginary all-white line
  for (int32_t y = 0; y < Height; ++y) {
    Changes(Rows + int64_t{y} * Stride, Width, cur);
    int32_t a0 = -1;
    bool black = false;
    size_t ai = 0, bi = 0;
    while (a0 < Width) {
      // a1: the next change of the coding line right of a0; b1, b2 on the reference line.
      while (cur[ai] <= a0 && cur[ai] < Width) ++ai;
      const int32_t a1 = cur[ai];
      while (bi > 0 && ref[bi - 1] > a0) --bi;
      // (The three sentinels end the search with both parities.)
      while (ref[bi] <= a0 || (bi & 1) != (black ? 1u : 0u)) ++bi;
      const int32_t b1 = ref[bi];
      const int32_t b2 = ref[bi + 1];
      if (b2 < a1) {
        PutMode(w, fmPass);
        a0 = b2;
      } else if (std::abs(a1 - b1) <= 3) {
        static const TFaxMode vertical[7] = {fmVL3, fmVL2, fmVL1, fmV0, fmVR1, fmVR2, fmVR3};
        PutMode(w, vertical[a1 - b1 + 3]);
        a0 = a1;
        black = !black;
      } else {
        const int32_t a2 = cur[ai + 1];
        const int32_t start = std::max(a0, 0);
        PutMode(w, fmHorizontal);
        PutRun(w, black, a1 - start);
        PutRun(w, !black, a2 - a1);
        a0 = a2;
      }
    }
    std::swap(ref, cur);
  }
  // End of facsimile block: two EOLs.
  w.Put(FaxEOLBits, FaxEOLLength);
  w.Put(FaxEOLBits, FaxEOLLength);
  return w.Take();
}

std::string EncodeTiffLZW(const uint8_t* Data, int64_t Size) {
  constexpr int32_t Clear = 256, EndOfInformation = 257, First = 258, Full = 4094;
  // The string table as a hash of (prefix code, byte) -> code. A generation number per slot
  // empties the table at a clear code without touching its memory.
  constexpr uint32_t Slots = 1 << 13;  // twice the codes, so probes stay short
  struct TSlot {
    uint32_t Key = 0;
    uint32_t Generation = 0;
    int32_t Code = 0;
  };
  std::vector<TSlot> table(Slots);
  uint32_t generation = 1;
  std::string out;
  out.reserve(size_t(std::min<int64_t>(Size, int64_t{1} << 30) / 2 + 16));
  uint64_t bits = 0;  // pending bits, the oldest highest
  int pending = 0;
  int width = 9;
  int32_t next = First;
  auto put = [&](int32_t Code) {
    bits = bits << width | uint32_t(Code);
    pending += width;
    while (pending >= 8) {
      pending -= 8;
      out += char(uint8_t(bits >> pending));
    }
  };
  // After a code is added: a wider code once the next code needs it (the decoder, a code behind,
  // widens one code early), and a clear code once the table is full.
  auto grow = [&] {
    if (next == Full) {
      put(Clear);
      ++generation;
      width = 9;
      next = First;
    } else if (next >= 1 << width) {
      ++width;
    }
  };
  put(Clear);
  if (Size > 0) {
    int32_t prefix = Data[0];
    for (int64_t i = 1; i < Size; ++i) {
      const uint8_t c = Data[i];
      const uint32_t key = uint32_t(prefix) << 8 | c;
      uint32_t slot = (key * 2654435761u) >> (32 - 13);
      while (table[slot].Generation == generation && table[slot].Key != key) slot = (slot + 1) & (Slots - 1);
      if (table[slot].Generation == generation) {
        prefix = table[slot].Code;
        continue;
      }
      put(prefix);
      table[slot] = {key, generation, next++};
      grow();
      prefix = c;
    }
    put(prefix);
    ++next;  // the code the decoder adds for the last string
    grow();
  }
  put(EndOfInformation);
  if (pending > 0) out += char(uint8_t(bits << (8 - pending)));
  return out;
}

namespace {

struct TTag {
  uint16_t Tag, Type;
  uint32_t Count, Value;
};

void Put16(std::string& S, uint16_t V) {
  S += char(V & 0xFF);
  S += char(V >> 8);
}
void Put32(std::string& S, uint32_t V) {
  Put16(S, uint16_t(V & 0xFFFF));
  Put16(S, uint16_t(V >> 16));
}

uint32_t Dpi(double V) {
  if (!(V > 0) || !std::isfinite(V)) return 96;
  return uint32_t(std::clamp(std::lround(V), 1L, 1000000L));
}

// Header, strip, resolutions, then the directory; Extra entries join the fixed ones in tag order.
void WriteFile(uint32_t Width, uint32_t Height, uint16_t Samples, uint16_t Compression, uint16_t Photometric,
               const std::string& Strip, double DpiX, double DpiY, TStream& Target) {
  std::string f = "II";
  Put16(f, 42);
  Put32(f, 0);  // directory offset, patched below
  const uint32_t stripAt = uint32_t(f.size());
  f += Strip;
  if (f.size() % 2) f += '\0';
  const uint32_t bitsAt = uint32_t(f.size());
  if (Samples == 3) {
    Put16(f, 8);
    Put16(f, 8);
    Put16(f, 8);
  }
  const uint32_t resAt = uint32_t(f.size());
  Put32(f, Dpi(DpiX));
  Put32(f, 1);
  Put32(f, Dpi(DpiY));
  Put32(f, 1);
  std::vector<TTag> tags = {
      {256, 4, 1, Width},
      {257, 4, 1, Height},
      {258, 3, Samples, Samples == 3 ? bitsAt : 1u},
      {259, 3, 1, Compression},
      {262, 3, 1, Photometric},
      {273, 4, 1, stripAt},
      {277, 3, 1, Samples},
      {278, 4, 1, Height},
      {279, 4, 1, uint32_t(Strip.size())},
      {282, 5, 1, resAt},
      {283, 5, 1, resAt + 8},
      {284, 3, 1, 1},
  };
  if (Compression == 4) tags.push_back({293, 4, 1, 0});
  tags.push_back({296, 3, 1, 2});
  const uint32_t ifdAt = uint32_t(f.size());
  Put16(f, uint16_t(tags.size()));
  for (const TTag& t : tags) {
    Put16(f, t.Tag);
    Put16(f, t.Type);
    Put32(f, t.Count);
    Put32(f, t.Value);
  }
  Put32(f, 0);
  for (int i = 0; i < 4; ++i) f[size_t(4 + i)] = char((ifdAt >> (8 * i)) & 0xFF);
  Target.WriteString(f);
}

}  // namespace

void WriteTiffRGB(const Image& Picture, double DpiX, double DpiY, TStream& Target) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(Picture.Width) * size_t(Picture.Height) * 3);
  for (int32_t y = 0; y < Picture.Height; ++y)
    for (int32_t x = 0; x < Picture.Width; ++x) {
      const uint8_t* p = Picture.Pixel(x, y);
      rgb.push_back(p[2]);
      rgb.push_back(p[1]);
      rgb.push_back(p[0]);
    }
  WriteFile(uint32_t(Picture.Width), uint32_t(Picture.Height), 3, 5, 2,
            EncodeTiffLZW(rgb.data(), int64_t(rgb.size())), DpiX, DpiY, Target);
}

void WriteTiffG4(const Image& Picture, double DpiX, double DpiY, TStream& Target) {
  const int64_t stride = (int64_t{Picture.Width} + 7) / 8;
  std::vector<uint8_t> rows(size_t(stride * Picture.Height), 0);
  for (int32_t y = 0; y < Picture.Height; ++y)
    for (int32_t x = 0; x < Picture.Width; ++x) {
      const uint8_t* p = Picture.Pixel(x, y);
      const double luminance = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
      if (luminance < 128) rows[size_t(y * stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  WriteFile(uint32_t(Picture.Width), uint32_t(Picture.Height), 1, 4, 0,
            EncodeFaxG4(rows.data(), Picture.Width, Picture.Height, stride), DpiX, DpiY, Target);
}

}  // namespace plat
