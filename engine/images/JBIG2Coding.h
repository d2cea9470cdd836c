#pragma once
// The coding layers under the JBIG2 segment decoder: the byte and bit reader over segment data,
// the MQ arithmetic decoder with its context sets and integer procedures, the Huffman decoder with
// the standard tables B.1-B.15, and the MMR (two-dimensional fax) decoder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Raised on JBIG2 data the decoder refuses: unsupported user tables, missing referrals, sizes
// over the budget, symbol ids out of range.
class EJBIG2Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TJBIG2ByteArray = std::vector<uint8_t>;
using TJBIG2IntegerArray = std::vector<int32_t>;

// One state of the MQ coder's probability estimation (Qe already shifted left by 16).
struct TMQState {
  uint32_t Qe;
  uint8_t NMPS;
  uint8_t NLPS;
  uint8_t Switch;
};
extern const TMQState kMQStates[47];

// One line of a Huffman table. RangeLength -1 ends the table, -2 is the out-of-band line,
// -3 a lower-range line (value minus a 32-bit offset).
struct THuffmanTableLine {
  int32_t Value;
  int32_t PrefixLength;
  int32_t RangeLength;
  uint32_t PrefixCode;
};
using THuffmanTableArray = std::vector<THuffmanTableLine>;
extern const THuffmanTableLine* const kStdHuffmanLines[15];
extern const int kStdHuffmanCounts[15];

// A T.4/T.6 code: run length (or mode number), code length in bits, code bits.
struct TFaxCode {
  int32_t Value;
  int32_t Length;
  uint32_t Code;
};
extern const TFaxCode kFaxWhiteCodes[];
extern const int kFaxWhiteCodesCount;
extern const TFaxCode kFaxBlackCodes[];
extern const int kFaxBlackCodesCount;
extern const TFaxCode kFaxModeCodes[];  // 0 P, 1 H, 2 V0, 3-5 VR1-3, 6-8 VL1-3, 9 EXT
extern const int kFaxModeCodesCount;

// Byte and bit reader over data it does not own. Reading past the end yields 0 bytes.
class TStreamReader {
 public:
  TStreamReader() = default;
  explicit TStreamReader(std::string_view data) : FData(data) {}
  uint8_t ReadByte();
  int ReadBit();
  uint32_t ReadBits(int count);
  uint32_t ReadUInt32();
  uint16_t ReadUInt16();
  void Move(int64_t delta);
  void ConsumeRemainingBits();
  std::string_view ReadBytes(size_t count);
  bool AtEnd() const { return FPosition >= FData.size(); }
  size_t Position() const { return FPosition; }
  void SetPosition(size_t position) { FPosition = position; FBitIndex = 7; }
  size_t Size() const { return FData.size(); }
  size_t Remaining() const { return FPosition < FData.size() ? FData.size() - FPosition : 0; }
  std::string_view Data() const { return FData; }

 private:
  std::string_view FData;
  size_t FPosition = 0;
  int FBitIndex = 7;
};

// A set of MQ contexts: each entry is state index * 2 + MPS.
class TArithmeticDecoderStats {
 public:
  explicit TArithmeticDecoderStats(size_t contextSize) : FContexts(contextSize, 0) {}
  void Reset() { std::fill(FContexts.begin(), FContexts.end(), 0); }
  size_t ContextSize() const { return FContexts.size(); }
  uint8_t* Data() { return FContexts.data(); }
  std::unique_ptr<TArithmeticDecoderStats> Copy() const {
    auto c = std::make_unique<TArithmeticDecoderStats>(0);
    c->FContexts = FContexts;
    return c;
  }

 private:
  std::vector<uint8_t> FContexts;
};

enum TIntegerContext {
  icIADH, icIADW, icIAEX, icIAAI, icIADT, icIAFS, icIADS, icIAIT, icIARI, icIARDW, icIARDH,
  icIARDX, icIARDY, icCount
};

// Generic context-set sizes per template.
size_t GenericContextSize(int templ);
size_t RefinementContextSize(int templ);

class TArithmeticDecoder {
 public:
  explicit TArithmeticDecoder(TStreamReader* reader);
  void InitDecoder();
  int DecodeBit(TArithmeticDecoderStats& stats, uint32_t context);
  // Returns false for OOB.
  bool DecodeInt(TArithmeticDecoderStats& stats, int32_t& value);
  bool DecodeInt(TIntegerContext which, int32_t& value) { return DecodeInt(*FIntStats[which], value); }
  uint32_t DecodeIAID(int codeLength, TArithmeticDecoderStats& stats);
  uint32_t DecodeIAID(int codeLength) { return DecodeIAID(codeLength, *FIAIDStats); }
  void PrepareGenericContexts(int templ, const TArithmeticDecoderStats* previous = nullptr);
  void PrepareRefinementContexts(int templ, const TArithmeticDecoderStats* previous = nullptr);
  void ClearIntegerContexts(int symbolCodeLength);
  TArithmeticDecoderStats& GenericStats() { return *FGenericStats; }
  TArithmeticDecoderStats& RefinementStats() { return *FRefinementStats; }
  TArithmeticDecoderStats& IntStats(TIntegerContext which) { return *FIntStats[which]; }
  TStreamReader* Reader() { return FReader; }
  // Bytes past the end of the data that the decoder has asked for (a bound for loops).
  uint64_t BytesPastEnd() const { return FPastEnd; }

 private:
  void ByteIn();
  uint8_t NextByte();
  TStreamReader* FReader;
  uint32_t FA = 0x80000000u;
  uint32_t FC = 0;
  uint32_t FB = 0;
  uint32_t FB1 = 0;
  int FCT = 0;
  uint64_t FPastEnd = 0;
  std::unique_ptr<TArithmeticDecoderStats> FGenericStats;
  std::unique_ptr<TArithmeticDecoderStats> FRefinementStats;
  std::unique_ptr<TArithmeticDecoderStats> FIntStats[icCount];
  std::unique_ptr<TArithmeticDecoderStats> FIAIDStats;
};

// Decodes one bit in a context (the MQ DECODE procedure with its exchanges and renormalisation);
// inline, as the region procedures call it for every pixel.
inline int TArithmeticDecoder::DecodeBit(TArithmeticDecoderStats& stats, uint32_t context) {
  uint8_t& cx = stats.Data()[context];
  int index = cx >> 1;
  int mps = cx & 1;
  const TMQState& st = kMQStates[index];
  uint32_t qe = st.Qe;
  int bit;
  FA -= qe;
  if (FC < FA) {
    if (FA & 0x80000000u) return mps;
    // MPS exchange
    if (FA < qe) {
      bit = 1 - mps;
      if (st.Switch) mps = 1 - mps;
      cx = static_cast<uint8_t>((st.NLPS << 1) | mps);
    } else {
      bit = mps;
      cx = static_cast<uint8_t>((st.NMPS << 1) | mps);
    }
  } else {
    FC -= FA;
    // LPS exchange
    if (FA < qe) {
      bit = mps;
      cx = static_cast<uint8_t>((st.NMPS << 1) | mps);
    } else {
      bit = 1 - mps;
      if (st.Switch) mps = 1 - mps;
      cx = static_cast<uint8_t>((st.NLPS << 1) | mps);
    }
    FA = qe;
  }
  do {
    if (FCT == 0) ByteIn();
    FA <<= 1;
    FC <<= 1;
    --FCT;
  } while (!(FA & 0x80000000u));
  return bit;
}

// Bounds the loops of the text region and symbol dictionary procedures by their data: a loop
// that goes on well after its data has ended, or far longer than its data could code, raises
// EJBIG2Error instead of running on.
class TJBIG2StepBudget {
 public:
  TJBIG2StepBudget(const TStreamReader* reader, const TArithmeticDecoder* arith)
      : FReader(reader), FArith(arith), FLimit(65536 + 256 * static_cast<uint64_t>(reader ? reader->Size() : 0)) {}
  void Step() {
    if (++FSteps > FLimit || (FArith && FArith->BytesPastEnd() > 4096) ||
        (!FArith && FReader && FReader->Position() > FReader->Size() + 16))
      throw EJBIG2Error("JBIG2: the data ended before its symbols or instances");
  }

 private:
  const TStreamReader* FReader;
  const TArithmeticDecoder* FArith;
  uint64_t FLimit;
  uint64_t FSteps = 0;
};

// Standard table by number 1..15 (already built, codes assigned).
const THuffmanTableArray& StandardHuffmanTable(int number);
// Assigns the prefix codes of a table (lines in any order, end line last).
void BuildHuffmanTable(THuffmanTableArray& lines);

class THuffmanDecoder {
 public:
  explicit THuffmanDecoder(TStreamReader* reader) : FReader(reader) {}
  // False for OOB (an out-of-band line, or no line matching).
  bool DecodeInt(const THuffmanTableArray& table, int32_t& value);
  int ReadBit() { return FReader->ReadBit(); }
  uint32_t ReadBits(int count) { return FReader->ReadBits(count); }
  void SkipToByteBoundary() { FReader->ConsumeRemainingBits(); }
  TStreamReader* Reader() { return FReader; }

 private:
  TStreamReader* FReader;
};

// Two-dimensional (T.6) decoder over the reader, used for MMR-coded bitmaps.
class TMMRDecoder {
 public:
  explicit TMMRDecoder(TStreamReader* reader) : FReader(reader) {}
  // Starts MMR data at the reader's position.
  void Reset();
  // Mode number (0 P, 1 H, 2 V0, 3-5 VR1-3, 6-8 VL1-3, 9 EXT), -1 when no code matches.
  int Get2DCode();
  // Run length of one code (make-up or terminating), -1 when no code matches.
  int GetWhiteCode();
  int GetBlackCode();
  uint32_t Get24Bits();
  // Ends the MMR data: with a length of 0 or more the reader moves to where that many bytes
  // from the start end; with -1 to the byte after the last bit consumed.
  void SkipTo(int64_t length);
  // Bytes of data from the start of the MMR data to the end.
  uint64_t RemainingBytes() const { return FReader->Size() > FStart ? FReader->Size() - FStart : 0; }
  // Whether every bit of the data has been consumed.
  bool Exhausted() const { return FBitPos >= (FReader->Size() - FStart) * 8; }

 private:
  uint32_t Peek(int count) const;
  int Lookup(const std::vector<int32_t>& table, int bits);
  TStreamReader* FReader;
  size_t FStart = 0;
  uint64_t FBitPos = 0;
};
