/*
 * Writes little-endian TIFF files with one strip. TiffRowWriter writes the 8-byte header, then
 * codes each row as it arrives. RGB rows go through TiffLZWCoder; black-and-white rows go through
 * FaxG4Coder after a luminance threshold. Coded bytes reach the stream in 1 MiB batches. Finish
 * appends padding, the sample sizes, the resolutions and the tag directory, then patches the
 * directory's offset into the header. WriteTiffRGB and WriteTiffG4 build the whole file in memory
 * first.
 */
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
    // Writes the low Count bits of Bits, most significant first, starting a new zero byte at every
    // byte boundary.
    for (int i = Count - 1; i >= 0; --i) {
      if (n_ % 8 == 0) out_.push_back('\0');
      if ((Bits >> i) & 1) out_.back() = char(uint8_t(out_.back()) | (0x80 >> (n_ % 8)));
      ++n_;
    }
  }
  // The whole bytes written so far (a partial last byte stays).
  std::string TakeWhole() {
    std::string whole;
    if (n_ % 8 == 0) {
      whole.swap(out_);
    } else {
      // The partial byte is kept at the front, and n_ still counts every bit, so later bits
      // continue inside it.
      whole.assign(out_, 0, out_.size() - 1);
      out_.erase(0, out_.size() - 1);
    }
    return whole;
  }
  // Everything goes out, including a partial last byte whose unused low bits are zero.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  int64_t n_ = 0;
};

void PutRun(TBitWriter& W, bool Black, int32_t Run) {
  // A run is coded as 2560-long makeup codes, then one makeup code for a multiple of 64, then a
  // terminating code for 0..63. For 3000: 2560, then 384, then 56.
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
  // A mode missing from ModeCodes writes nothing.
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
    // A set bit is black, and the most significant bit of each byte is the leftmost pixel.
    const bool black = (Row[x >> 3] >> (7 - (x & 7))) & 1;
    if (black != colour) {
      Out.push_back(x);
      colour = black;
    }
  }
  // The sentinels keep the lookups of b1, b2 and a2 in range after the last real change.
  Out.insert(Out.end(), {Width, Width, Width});
}

}  // namespace

// ---- Group 4 ----

struct FaxG4Coder::TState {
  TBitWriter Bits;
  std::vector<int32_t> Ref, Cur;
};

FaxG4Coder::FaxG4Coder(int32_t Width) : width_(std::max(Width, 0)), state_(std::make_unique<TState>()) {
  // With no changes, only the sentinels are left.
  state_->Ref.assign(3, width_);  // the imaginary all-white line
}

FaxG4Coder::~FaxG4Coder() = default;

void FaxG4Coder::PutRow(const uint8_t* Row) {
  TBitWriter& w = state_->Bits;
  std::vector<int32_t>& ref = state_->Ref;
  std::vector<int32_t>& cur = state_->Cur;
  const int32_t Width = width_;
  Changes(Row, Width, cur);
  // a0 starts just before the row, on an imaginary white pixel.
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
    // Even indices are changes to black, so the parity test picks the first change to the colour
    // opposite a0's.
    const int32_t b1 = ref[bi];
    const int32_t b2 = ref[bi + 1];
    // Pass mode: a0 jumps to b2 and the colour stays the same.
    if (b2 < a1) {
      PutMode(w, fmPass);
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      static const TFaxMode vertical[7] = {fmVL3, fmVL2, fmVL1, fmV0, fmVR1, fmVR2, fmVR3};
      // The index is a1 - b1 + 3, so a1 two pixels left of b1 picks fmVL2.
      PutMode(w, vertical[a1 - b1 + 3]);
      a0 = a1;
      black = !black;
    } else {
      const int32_t a2 = cur[ai + 1];
      // The first run of a row starts at pixel 0, not at the imaginary a0 of -1.
      const int32_t start = std::max(a0, 0);
      PutMode(w, fmHorizontal);
      PutRun(w, black, a1 - start);
      PutRun(w, !black, a2 - a1);
      // Two runs were coded, so the colour after a2 is the current one again.
      a0 = a2;
    }
  }
  // The coded row becomes the reference, and the old reference is overwritten by the next Changes.
  std::swap(ref, cur);
}

void FaxG4Coder::Finish() {
  // End of facsimile block: two EOLs.
  state_->Bits.Put(FaxEOLBits, FaxEOLLength);
  state_->Bits.Put(FaxEOLBits, FaxEOLLength);
}

std::string FaxG4Coder::TakeWhole() { return state_->Bits.TakeWhole(); }
std::string FaxG4Coder::Take() { return state_->Bits.Take(); }

std::string EncodeFaxG4(const uint8_t* Rows, int32_t Width, int32_t Height, int64_t Stride) {
  FaxG4Coder coder(Width);
  // Rows lie Stride bytes apart, and each needs at least (Width + 7) / 8 bytes.
  for (int32_t y = 0; y < Height; ++y) coder.PutRow(Rows + int64_t{y} * Stride);
  coder.Finish();
  return coder.Take();
}

// ---- LZW ----

TiffLZWCoder::TiffLZWCoder(std::string& Out) : out_(Out), table_(Slots) { Put(Clear); }

void TiffLZWCoder::Put(int32_t Code) {
  // The bits above the low pending_ ones were already written out.
  bits_ = bits_ << width_ | uint32_t(Code);
  pending_ += width_;
  while (pending_ >= 8) {
    pending_ -= 8;
    out_ += char(uint8_t(bits_ >> pending_));
  }
}

// After a code is added: a wider code once the next code needs it (the decoder, a code behind,
// widens one code early), and a clear code once the table is full.
void TiffLZWCoder::Grow() {
  // Raising the generation makes every slot count as empty, without wiping the table.
  if (next_ == Full) {
    Put(Clear);
    ++generation_;
    width_ = 9;
    next_ = First;
  } else if (next_ >= 1 << width_) {
    ++width_;
  }
}

void TiffLZWCoder::Add(const uint8_t* Data, int64_t Size) {
  int64_t i = 0;
  // prefix_ below zero means no string is pending; the pending string carries over between calls,
  // so rows coded one by one share strings.
  if (Size > 0 && prefix_ < 0) prefix_ = Data[i++];
  int32_t prefix = prefix_;
  for (; i < Size; ++i) {
    const uint8_t c = Data[i];
    const uint32_t key = uint32_t(prefix) << 8 | c;
    // A multiplicative hash followed by linear probing; slots of an older generation end the
    // search as empty.
    uint32_t slot = (key * 2654435761u) >> (32 - SlotBits);
    while (table_[slot].Generation == generation_ && table_[slot].Key != key) slot = (slot + 1) & (Slots - 1);
    if (table_[slot].Generation == generation_) {
      prefix = table_[slot].Code;
      continue;
    }
    // The extended string is new: the code of its prefix goes out, the string gets the next code,
    // and the byte starts a new string.
    Put(prefix);
    table_[slot] = {key, generation_, next_++};
    Grow();
    prefix = c;
  }
  prefix_ = prefix;
}

void TiffLZWCoder::Finish() {
  if (prefix_ >= 0) {
    Put(prefix_);
    ++next_;  // the code the decoder adds for the last string
    Grow();
    prefix_ = -1;
  }
  Put(EndOfInformation);
  // The last partial byte is padded with zero bits at its low end.
  if (pending_ > 0) out_ += char(uint8_t(bits_ << (8 - pending_)));
  pending_ = 0;
}

std::string EncodeTiffLZW(const uint8_t* Data, int64_t Size) {
  std::string out;
  // The guess of half the input size is capped at 2^29 bytes, plus a little room.
  out.reserve(size_t(std::min<int64_t>(Size, int64_t{1} << 30) / 2 + 16));
  TiffLZWCoder coder(out);
  coder.Add(Data, Size);
  coder.Finish();
  return out;
}

// ---- files ----

namespace {

struct TTag {
  uint16_t Tag, Type;
  uint32_t Count, Value;
};

void Put16(std::string& S, uint16_t V) {
  // The low byte comes first, matching the "II" byte order of the header.
  S += char(V & 0xFF);
  S += char(V >> 8);
}
void Put32(std::string& S, uint32_t V) {
  Put16(S, uint16_t(V & 0xFFFF));
  Put16(S, uint16_t(V >> 16));
}

uint32_t Dpi(double V) {
  // A resolution that is zero, negative, NaN or infinite becomes 96; others are rounded and
  // clamped, so 299.6 becomes 300.
  if (!(V > 0) || !std::isfinite(V)) return 96;
  return uint32_t(std::clamp(std::lround(V), 1L, 1000000L));
}

// Coded bytes gathered before they go to the stream.
constexpr size_t FlushBytes = size_t{1} << 20;

}  // namespace

TiffRowWriter::TiffRowWriter(TStream& Target, TKind Kind, int32_t Width, int32_t Height, double DpiX, double DpiY)
    : target_(Target), kind_(Kind), width_(std::max(Width, 0)), height_(std::max(Height, 0)), dpiX_(DpiX),
      dpiY_(DpiY) {
  // Offsets in the file count from here, and the header patch is placed relative to this position,
  // so the stream need not be at 0.
  start_ = Target.GetPosition();
  std::string h = "II";
  Put16(h, 42);
  Put32(h, 0);  // directory offset, patched when finished
  Target.WriteString(h);
  if (kind_ == tkRGB) {
    lzw_ = std::make_unique<TiffLZWCoder>(coded_);
    // RGB rows take three bytes per pixel; G4 rows take one bit per pixel, rounded up to whole
    // bytes.
    row_.resize(size_t(width_) * 3);
  } else {
    fax_ = std::make_unique<FaxG4Coder>(width_);
    row_.resize((size_t(width_) + 7) / 8);
  }
}

TiffRowWriter::~TiffRowWriter() = default;

void TiffRowWriter::Flush() {
  if (coded_.empty()) return;
  stripBytes_ += int64_t(coded_.size());
  // The strip's size and every offset after it must fit in 32 bits; an oversized picture throws
  // EStreamError.
  if (stripBytes_ > int64_t{0xFFFFFFFF} - 64) throw EStreamError("The picture is too large for a TIFF file");
  target_.WriteString(coded_);
  coded_.clear();
}

void TiffRowWriter::PutRow(const uint8_t* Pixels) {
  // Rows beyond the height given to the constructor are ignored.
  if (rows_ >= height_) return;
  ++rows_;
  if (kind_ == tkRGB) {
    uint8_t* out = row_.data();
    for (int32_t x = 0; x < width_; ++x, Pixels += 4, out += 3) {
      // Each input pixel takes 4 bytes; bytes 2, 1 and 0 are written in that order, and the fourth
      // is dropped.
      out[0] = Pixels[2];
      out[1] = Pixels[1];
      out[2] = Pixels[0];
    }
    lzw_->Add(row_.data(), int64_t(row_.size()));
  } else {
    std::fill(row_.begin(), row_.end(), uint8_t(0));
    for (int32_t x = 0; x < width_; ++x, Pixels += 4) {
      // For example, a pixel of 100 in all three channels has luminance 100, below 128, so it
      // becomes black.
      const double luminance = 0.299 * Pixels[2] + 0.587 * Pixels[1] + 0.114 * Pixels[0];
      if (luminance < 128) row_[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    fax_->PutRow(row_.data());
    // Only whole bytes are taken, and the partial one stays in the coder.
    coded_ += fax_->TakeWhole();
  }
  if (coded_.size() >= FlushBytes) Flush();
}

// Header, strip, resolutions, then the directory; the G4 kind adds its options tag in tag order.
void TiffRowWriter::Finish() {
  if (kind_ == tkRGB) {
    lzw_->Finish();
  } else {
    fax_->Finish();
    coded_ += fax_->Take();
  }
  Flush();
  const uint32_t stripAt = 8;
  std::string f;
  // A zero byte keeps the values and directory at even offsets: a 101-byte strip ends at 109, so
  // the values start at 110.
  if ((8 + stripBytes_) % 2) f += '\0';
  const uint32_t tailAt = uint32_t(8 + stripBytes_);
  const uint32_t bitsAt = tailAt + uint32_t(f.size());
  const uint16_t samples = kind_ == tkRGB ? 3 : 1;
  // Three sample sizes need their own bytes; the G4 kind's single value goes in the tag itself.
  if (samples == 3) {
    Put16(f, 8);
    Put16(f, 8);
    Put16(f, 8);
  }
  const uint32_t resAt = tailAt + uint32_t(f.size());
  // Each resolution is written as the rational dpi/1, with X at resAt and Y 8 bytes later.
  Put32(f, Dpi(dpiX_));
  Put32(f, 1);
  Put32(f, Dpi(dpiY_));
  Put32(f, 1);
  const uint16_t compression = kind_ == tkRGB ? 5 : 4;
  std::vector<TTag> tags = {
      {256, 4, 1, uint32_t(width_)},
      {257, 4, 1, uint32_t(height_)},
      {258, 3, samples, samples == 3 ? bitsAt : 1u},
      {259, 3, 1, compression},
      {262, 3, 1, uint16_t(kind_ == tkRGB ? 2 : 0)},
      {273, 4, 1, stripAt},
      {277, 3, 1, samples},
      {278, 4, 1, uint32_t(height_)},
      {279, 4, 1, uint32_t(stripBytes_)},
      {282, 5, 1, resAt},
      {283, 5, 1, resAt + 8},
      {284, 3, 1, 1},
  };
  // This entry is appended before the last one, which keeps the tag numbers in ascending order.
  if (compression == 4) tags.push_back({293, 4, 1, 0});
  tags.push_back({296, 3, 1, 2});
  // The directory starts right after the values, which all have even length, so its offset stays
  // even.
  const uint32_t ifdAt = tailAt + uint32_t(f.size());
  Put16(f, uint16_t(tags.size()));
  for (const TTag& t : tags) {
    Put16(f, t.Tag);
    Put16(f, t.Type);
    Put32(f, t.Count);
    Put32(f, t.Value);
  }
  // A zero offset means no further directory follows.
  Put32(f, 0);
  target_.WriteString(f);
  const int64_t end = target_.GetPosition();
  std::string at;
  Put32(at, ifdAt);
  // The header patch lands 4 bytes past the file's start, and the position then goes back to the
  // end, after the whole file.
  target_.SetPosition(start_ + 4);
  target_.WriteString(at);
  target_.SetPosition(end);
}

namespace {

void WriteTiff(const Image& Picture, TiffRowWriter::TKind Kind, double DpiX, double DpiY, TStream& Target) {
  // Written in memory first: the caller's stream gets the file whole or nothing.
  TMemoryStream file;
  TiffRowWriter w(file, Kind, Picture.Width, Picture.Height, DpiX, DpiY);
  // Each row is handed over as its first pixel, from which PutRow reads Width pixels of 4 bytes.
  for (int32_t y = 0; y < Picture.Height; ++y) w.PutRow(Picture.Pixel(0, y));
  w.Finish();
  // The caller's stream gets the finished bytes in one write.
  Target.WriteString(file.Bytes());
}

}  // namespace

void WriteTiffRGB(const Image& Picture, double DpiX, double DpiY, TStream& Target) {
  WriteTiff(Picture, TiffRowWriter::tkRGB, DpiX, DpiY, Target);
}

void WriteTiffG4(const Image& Picture, double DpiX, double DpiY, TStream& Target) {
  WriteTiff(Picture, TiffRowWriter::tkG4, DpiX, DpiY, Target);
}

}  // namespace plat
