// Coding layers of the JBIG2 decoder: reader, MQ decoder, Huffman decoder, MMR decoder.
#include "engine/images/JBIG2Coding.h"

#include <algorithm>
#include <mutex>

// ---------------------------------------------------------------------------------------------
// TStreamReader

uint8_t TStreamReader::ReadByte() {
  // Resetting the bit index makes a later ReadBit start at the top bit of the next byte. Past the
  // data the read gives 0 but still advances the position, saturating at SIZE_MAX, so an overrun
  // stays visible in the position.
  FBitIndex = 7;
  if (FPosition >= FData.size()) {
    if (FPosition < SIZE_MAX) ++FPosition;
    return 0;
  }
  return static_cast<uint8_t>(FData[FPosition++]);
}

// Bits come most significant first. Past the data a bit reads 0 but still advances, so ReadBit and
// ReadByte overrun in the same way.
int TStreamReader::ReadBit() {
  int bit = 0;
  if (FPosition < FData.size()) bit = (static_cast<uint8_t>(FData[FPosition]) >> FBitIndex) & 1;
  if (FBitIndex == 0) {
    FBitIndex = 7;
    ++FPosition;
  } else {
    --FBitIndex;
  }
  return bit;
}

uint32_t TStreamReader::ReadBits(int count) {
  uint32_t v = 0;
  // The first bit read lands highest, so bits 1, 0, 1 give 5. A count above 32 shifts the earliest
  // bits out.
  for (int i = 0; i < count; ++i) v = (v << 1) | static_cast<uint32_t>(ReadBit());
  return v;
}

uint32_t TStreamReader::ReadUInt32() {
  uint32_t v = 0;
  // The value is big-endian: bytes 12 34 56 78 (hex) give 0x12345678.
  for (int i = 0; i < 4; ++i) v = (v << 8) | ReadByte();
  return v;
}

uint16_t TStreamReader::ReadUInt16() {
  // The high byte is read in its own statement because the order in which the two operands of one
  // expression are evaluated is not fixed.
  uint16_t hi = ReadByte();
  return static_cast<uint16_t>((hi << 8) | ReadByte());
}

void TStreamReader::Move(int64_t delta) {
  FBitIndex = 7;
  // The position is clamped to 0..SIZE_MAX instead of wrapping: from position 3, a delta of -10
  // gives 0.
  if (delta < 0 && static_cast<uint64_t>(-delta) > FPosition)
    FPosition = 0;
  else if (delta > 0 && static_cast<uint64_t>(delta) > SIZE_MAX - FPosition)
    FPosition = SIZE_MAX;
  else
    FPosition = static_cast<size_t>(static_cast<int64_t>(FPosition) + delta);
}

void TStreamReader::ConsumeRemainingBits() {
  // This skips the unread rest of a partly read byte. When the reader is already on a byte
  // boundary (index 7), the position is left alone.
  if (FBitIndex != 7) {
    FBitIndex = 7;
    ++FPosition;
  }
}

std::string_view TStreamReader::ReadBytes(size_t count) {
  FBitIndex = 7;
  // Only the bytes that exist are returned, but the position moves by the full count. With 10
  // bytes, position 8 and count 5, two bytes come back and the position becomes 13.
  size_t start = std::min(FPosition, FData.size());
  size_t n = std::min(count, FData.size() - start);
  FPosition = count > SIZE_MAX - FPosition ? SIZE_MAX : FPosition + count;
  return FData.substr(start, n);
}

// ---------------------------------------------------------------------------------------------
// TArithmeticDecoder

size_t GenericContextSize(int templ) {
  // Templates 0, 1 and 2/3 use 16, 13 and 10 context bits; the mask keeps any template value
  // inside the table.
  static const size_t sizes[4] = {1u << 16, 1u << 13, 1u << 10, 1u << 10};
  return sizes[templ & 3];
}

// An odd refinement template uses 10 context bits and an even one uses 13.
size_t RefinementContextSize(int templ) { return (templ & 1) ? (1u << 10) : (1u << 13); }

TArithmeticDecoder::TArithmeticDecoder(TStreamReader* reader) : FReader(reader) {
  FGenericStats = std::make_unique<TArithmeticDecoderStats>(GenericContextSize(0));
  FRefinementStats = std::make_unique<TArithmeticDecoderStats>(RefinementContextSize(0));
  for (auto& s : FIntStats) s = std::make_unique<TArithmeticDecoderStats>(512);
  FIAIDStats = std::make_unique<TArithmeticDecoderStats>(2);
}

// Past the data the decoder is fed 0xFF bytes. Each one is counted in FPastEnd, and the reader
// still moves on.
uint8_t TArithmeticDecoder::NextByte() {
  if (FReader->AtEnd()) {
    ++FPastEnd;
    FReader->Move(1);
    return 0xFF;
  }
  return FReader->ReadByte();
}

void TArithmeticDecoder::InitDecoder() {
  // FB is the current byte and FB1 a one-byte lookahead, which ByteIn needs in order to tell
  // stuffed bytes from markers.
  FB = NextByte();
  FB1 = NextByte();
  FC = (FB ^ 0xFF) << 16;
  ByteIn();
  FC <<= 7;
  FCT -= 7;
  FA = 0x80000000u;
}

void TArithmeticDecoder::ByteIn() {
  // After an 0xFF byte, a following byte of 0x8F or less carries only 7 bits, hence the shift by 9
  // and FCT 7. A larger one is a marker that is never consumed, and each such call counts toward
  // FPastEnd.
  if (FB == 0xFF) {
    if (FB1 > 0x8F) {
      FCT = 8;  // a marker: stay on it and feed ones
      ++FPastEnd;
      return;
    }
    FC += 0xFE00 - (FB1 << 9);
    FCT = 7;
  } else {
    FC += 0xFF00 - (FB1 << 8);
    FCT = 8;
  }
  FB = FB1;
  FB1 = NextByte();
}

// The first bit is the sign, then a unary prefix selects a range: 0-3, 4-19, 20-83, 84-339,
// 340-4435, or 4436 up. For example, prefix 10 followed by 0011 gives 3 + 4 = 7.
bool TArithmeticDecoder::DecodeInt(TArithmeticDecoderStats& stats, int32_t& value) {
  uint32_t prev = 1;
  auto bit = [&]() {
    int b = DecodeBit(stats, prev);
    // The context starts at 1 and takes in each bit. Once it reaches 256, it keeps the low 8 bits
    // with bit 8 set, so it stays within the 512 contexts.
    prev = prev < 256 ? ((prev << 1) | b) : ((((prev << 1) | b) & 511) | 256);
    return b;
  };
  auto bits = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<uint32_t>(bit());
    return v;
  };
  int s = bit();
  uint32_t v;
  if (!bit()) v = bits(2);
  else if (!bit()) v = bits(4) + 4;
  else if (!bit()) v = bits(6) + 20;
  else if (!bit()) v = bits(8) + 84;
  else if (!bit()) v = bits(12) + 340;
  else v = bits(32) + 4436u;
  if (s) {
    // A negative zero is the out-of-band value, reported by returning false and leaving value
    // untouched.
    if (v == 0) return false;
    value = static_cast<int32_t>(0u - v);
  } else {
    value = static_cast<int32_t>(v);
  }
  return true;
}

// Starting from 1, after n bits prev lies in [2^n, 2^(n+1)). Removing the leading 1 gives the id:
// for n = 3, bits 1, 0, 1 make 13 - 8 = 5.
uint32_t TArithmeticDecoder::DecodeIAID(int codeLength, TArithmeticDecoderStats& stats) {
  uint32_t prev = 1;
  for (int i = 0; i < codeLength; ++i) {
    int b = DecodeBit(stats, prev);
    prev = (prev << 1) | static_cast<uint32_t>(b);
  }
  return prev - (1u << codeLength);
}

// Contexts of the same size are copied from previous when it is given. Otherwise the current
// contexts are reset if their size fits, and made anew only when the size changes.
static void PrepareStats(std::unique_ptr<TArithmeticDecoderStats>& stats, size_t size,
                         const TArithmeticDecoderStats* previous) {
  if (previous && previous->ContextSize() == size) {
    stats = previous->Copy();
  } else if (stats && stats->ContextSize() == size) {
    stats->Reset();
  } else {
    stats = std::make_unique<TArithmeticDecoderStats>(size);
  }
}

void TArithmeticDecoder::PrepareGenericContexts(int templ, const TArithmeticDecoderStats* previous) {
  PrepareStats(FGenericStats, GenericContextSize(templ), previous);
}

void TArithmeticDecoder::PrepareRefinementContexts(int templ, const TArithmeticDecoderStats* previous) {
  PrepareStats(FRefinementStats, RefinementContextSize(templ), previous);
}

void TArithmeticDecoder::ClearIntegerContexts(int symbolCodeLength) {
  for (auto& s : FIntStats) s->Reset();
  // The IAID contexts need 2^(length+1) entries. The clamp keeps the shift between 1 and 31, so a
  // length of 0 gives 2.
  size_t size = size_t{1} << std::clamp(symbolCodeLength + 1, 1, 31);
  if (FIAIDStats->ContextSize() == size)
    FIAIDStats->Reset();
  else
    FIAIDStats = std::make_unique<TArithmeticDecoderStats>(size);
}

// ---------------------------------------------------------------------------------------------
// Huffman tables

void BuildHuffmanTable(THuffmanTableArray& lines) {
  // The end line stays last; the others are ordered by prefix length (stable), zero lengths last.
  size_t n = lines.size();
  // The end-of-table line (RangeLength -1) is kept out of the sort so it stays last.
  if (n && lines[n - 1].RangeLength == -1) --n;
  std::stable_sort(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n),
                   [](const THuffmanTableLine& a, const THuffmanTableLine& b) {
                     auto key = [](const THuffmanTableLine& l) {
                       // Key 1000 sends unused zero-length lines behind all real ones. The stable
                       // sort keeps the table order among equal lengths.
                       return l.PrefixLength == 0 ? 1000 : l.PrefixLength;
                     };
                     return key(a) < key(b);
                   });
  // Codes are assigned canonically in sorted order: prefix lengths 1, 2, 3, 3 give 0, 10, 110,
  // 111.
  uint32_t code = 0;
  int prevLength = 0;
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    THuffmanTableLine& l = lines[i];
    if (l.PrefixLength == 0) {
      l.PrefixCode = 0;
      continue;
    }
    if (first) {
      code = 0;
      first = false;
    } else {
      code = (code + 1) << (l.PrefixLength - prevLength);
    }
    l.PrefixCode = code;
    prevLength = l.PrefixLength;
  }
}

const THuffmanTableArray& StandardHuffmanTable(int number) {
  static THuffmanTableArray tables[15];
  static std::once_flag once;
  // All 15 tables are built exactly once, even under concurrent first calls. The range check comes
  // after, so a bad number still triggers the build.
  std::call_once(once, [] {
    for (int i = 0; i < 15; ++i) {
      tables[i].assign(kStdHuffmanLines[i], kStdHuffmanLines[i] + kStdHuffmanCounts[i]);
      BuildHuffmanTable(tables[i]);
    }
  });
  if (number < 1 || number > 15) throw EJBIG2Error("JBIG2: no standard Huffman table B." + std::to_string(number));
  return tables[number - 1];
}

bool THuffmanDecoder::DecodeInt(const THuffmanTableArray& table, int32_t& value) {
  uint32_t code = 0;
  int length = 0;
  size_t i = 0;
  // Lines are tried in their (sorted) order; more bits are read as a line's prefix length needs.
  while (i < table.size() && table[i].RangeLength != -1) {
    const THuffmanTableLine& l = table[i];
    if (l.PrefixLength == 0 || l.PrefixLength > 32) {
      ++i;
      continue;
    }
    while (length < l.PrefixLength) {
      code = (code << 1) | static_cast<uint32_t>(FReader->ReadBit());
      ++length;
    }
    if (length == l.PrefixLength && code == l.PrefixCode) {
      // RangeLength -2 marks the out-of-band line and -3 the lower-range line, which counts down
      // from its value by 32 read bits.
      if (l.RangeLength == -2) return false;
      if (l.RangeLength == -3) {
        value = static_cast<int32_t>(static_cast<uint32_t>(l.Value) - FReader->ReadBits(32));
        return true;
      }
      if (l.RangeLength == 0) {
        value = l.Value;
        return true;
      }
      // Range bits are capped at 32 because ReadBits returns 32 bits. For example, a line with
      // value 20, range length 4 and bits 0101 gives 25.
      int rl = std::min(l.RangeLength, 32);
      value = static_cast<int32_t>(static_cast<uint32_t>(l.Value) + FReader->ReadBits(rl));
      return true;
    }
    ++i;
  }
  // Returning false here means no line matched, which callers cannot tell apart from out-of-band.
  return false;
}

// ---------------------------------------------------------------------------------------------
// TMMRDecoder

namespace {
// Run codes are looked up 13 bits at a time and mode codes 7 bits at a time.
constexpr int kRunBits = 13;
constexpr int kModeBits = 7;

std::vector<int32_t> BuildFaxLookup(const TFaxCode* codes, int count, int bits, const TFaxCode* extra,
                                    int extraCount) {
  // Each code fills every entry that starts with it, storing value << 5 | length; -1 marks bit
  // patterns that are no code. Code 0111 of length 4 in a 7-bit table fills entries 56 to 63.
  std::vector<int32_t> t(size_t{1} << bits, -1);
  auto add = [&](const TFaxCode& c) {
    int shift = bits - c.Length;
    uint32_t base = c.Code << shift;
    for (uint32_t k = 0; k < (1u << shift); ++k) t[base + k] = (c.Value << 5) | c.Length;
  };
  for (int i = 0; i < count; ++i) add(codes[i]);
  for (int i = 0; i < extraCount; ++i) add(extra[i]);
  return t;
}

struct TFaxLookups {
  std::vector<int32_t> White, Black, Mode;
};

const TFaxLookups& FaxLookups() {
  // A static local is initialised once, so the tables are built on first use only.
  static const TFaxLookups lookups = [] {
    TFaxLookups l;
    l.White = BuildFaxLookup(kFaxWhiteCodes, kFaxWhiteCodesCount, kRunBits, nullptr, 0);
    l.Black = BuildFaxLookup(kFaxBlackCodes, kFaxBlackCodesCount, kRunBits, nullptr, 0);
    l.Mode = BuildFaxLookup(kFaxModeCodes, kFaxModeCodesCount, kModeBits, nullptr, 0);
    return l;
  }();
  return lookups;
}
}  // namespace

void TMMRDecoder::Reset() {
  // MMR decoding counts bits from a byte start of its own, independent of the reader's bit index.
  // The start is clamped to the data size.
  FStart = std::min(FReader->Position(), FReader->Size());
  FBitPos = 0;
}

uint32_t TMMRDecoder::Peek(int count) const {
  std::string_view d = FReader->Data();
  // Peek reads without consuming anything, and bits past the data read 0.
  uint64_t pos = FStart * 8 + FBitPos;
  uint32_t v = 0;
  for (int i = 0; i < count; ++i, ++pos) {
    uint64_t byte = pos >> 3;
    int bit = byte < d.size() ? (static_cast<uint8_t>(d[byte]) >> (7 - (pos & 7))) & 1 : 0;
    v = (v << 1) | static_cast<uint32_t>(bit);
  }
  return v;
}

int TMMRDecoder::Lookup(const std::vector<int32_t>& table, int bits) {
  // On an unknown pattern no bits are consumed and -1 is returned; otherwise the code's length is
  // consumed.
  int32_t e = table[Peek(bits)];
  if (e < 0) return -1;
  FBitPos += static_cast<uint64_t>(e & 31);
  return e >> 5;
}

int TMMRDecoder::Get2DCode() { return Lookup(FaxLookups().Mode, kModeBits); }
int TMMRDecoder::GetWhiteCode() { return Lookup(FaxLookups().White, kRunBits); }
int TMMRDecoder::GetBlackCode() { return Lookup(FaxLookups().Black, kRunBits); }

uint32_t TMMRDecoder::Get24Bits() {
  // All 24 bits are consumed even when they run past the data.
  uint32_t v = Peek(24);
  FBitPos += 24;
  return v;
}

void TMMRDecoder::SkipTo(int64_t length) {
  // With a known length the reader goes to the start plus that length. Otherwise the consumed bits
  // are rounded up to whole bytes, so 21 bits move it 3 bytes.
  if (length >= 0)
    FReader->SetPosition(FStart + static_cast<size_t>(length));
  else
    FReader->SetPosition(FStart + static_cast<size_t>((FBitPos + 7) / 8));
}
