#include "engine/images/ORVCCITTDecoder.h"

#include <algorithm>
#include <cstring>

#include "engine/core/OrvelPDFLimits.h"
#include "platform/FaxCodes.h"

namespace {

const char* const MsgInvalidCode = "Invalid code encountered.";
const char* const MsgEOLInWhite = "EOL code word encountered in White run.";
const char* const MsgEOLInBlack = "EOL code word encountered in Black run.";
const char* const MsgFirst1D = "First scanline must be 1D encoded.";
const char* const MsgInvalid2DG3 = "Invalid code encountered while decoding 2D group 3 compressed data.";
const char* const MsgInvalid2DG4 = "Invalid code encountered while decoding 2D group 4 compressed data.";
const char* const MsgFillOrder = "tag must be either 1 or 2.";
const char* const MsgEOLNotFound = "EOL not found";
const char* const MsgMustBeginWithEOL = "Scanline must begin with EOL code word.";
const char* const MsgFillBitsZero = "All fill bits preceding EOL code must be 0.";
const char* const MsgZeroBeforeEOL = "0 bits expected before EOL";

uint8_t ReverseBits(uint8_t B) {
  B = uint8_t((B & 0xF0) >> 4 | (B & 0x0F) << 4);
  B = uint8_t((B & 0xCC) >> 2 | (B & 0x33) << 2);
  B = uint8_t((B & 0xAA) >> 1 | (B & 0x55) << 1);
  return B;
}

}  // namespace

TORVCCITTDecoder::TORVCCITTDecoder(int32_t Columns, int32_t Rows, int32_t FillOrder, bool ByteAlign,
                                   bool FillBits)
    : columns_(Columns), rows_(Rows), byteAlign_(ByteAlign), fillOrder_(FillOrder), fillBits_(FillBits) {
  if (FillOrder != 1 && FillOrder != 2) throw EInvalidOperation(MsgFillOrder);
  if (Columns < 1 || Rows < 0) throw EInvalidOperation("Invalid image size.");
  // The output is held packed (a bit a pixel): its bytes are within the budget's pixel count.
  if (Rows > 0 && !TOrvelPDFLimits::BitmapFits(RowBytes(), Rows))
    throw EInvalidOperation("Image size exceeds the bitmap budget.");
  // The changes of one row (at most one per pixel) and three sentinels at the width.
  refLine_.assign(size_t(Columns) + 4, Columns);
  codingLine_.assign(size_t(Columns) + 4, Columns);
}

// ---- bit reading ----------------------------------------------------------------------------

void TORVCCITTDecoder::Start(TCCITTByteArray& Output, const std::string& Data) {
  output_ = &Output;
  Output.assign(size_t(OnRow ? RowBytes() : int64_t{rows_} * RowBytes()), 0);
  data_ = Data;
  if (fillOrder_ == 2)
    for (char& c : data_) c = char(ReverseBits(uint8_t(c)));
  bitPos_ = 0;
  bitEnd_ = int64_t(data_.size()) * 8;
  // The imaginary all-white reference line of the first row.
  std::fill(refLine_.begin(), refLine_.end(), columns_);
  refCount_ = 0;
  codingCount_ = 0;
  rowsDone_ = 0;
  overflow_ = false;
  row_ = nullptr;
}

uint8_t* TORVCCITTDecoder::OutputRow(int32_t R) {
  if (!OnRow) return output_->data() + int64_t{R} * RowBytes();
  std::fill(output_->begin(), output_->end(), 0);
  return output_->data();
}

uint32_t TORVCCITTDecoder::Peek(int Count) const {
  // Up to 24 bits from the byte under the position.
  const int64_t byte = bitPos_ >> 3;
  const int64_t size = int64_t(data_.size());
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) {
    w <<= 8;
    if (byte + i < size) w |= uint8_t(data_[size_t(byte + i)]);
  }
  const int shift = int(bitPos_ & 7);
  return (w << shift) >> (32 - Count);
}

int64_t TORVCCITTDecoder::CountZeros(int64_t Limit) const {
  int64_t n = 0;
  int64_t pos = bitPos_;
  while (n < Limit) {
    if (pos >= bitEnd_) return n + (Limit - n);  // zeros past the end
    const uint8_t b = uint8_t(data_[size_t(pos >> 3)]);
    const int bit = 7 - int(pos & 7);
    if ((pos & 7) == 0 && b == 0 && n + 8 <= Limit) {
      n += 8;
      pos += 8;
      continue;
    }
    if ((b >> bit) & 1) return n;
    ++n;
    ++pos;
  }
  return n;
}

int32_t TORVCCITTDecoder::ReadRun(bool Black) {
  const plat::TFaxRunEntry* table = plat::FaxRunLookup(Black);
  int64_t total = 0;
  for (;;) {
    const uint32_t bits = Peek(13);
    const plat::TFaxRunEntry e = table[bits];
    if (e.Length == 0) {
      if ((bits >> 2) == 0) return RunEOL;  // 11 zeros: an EOL (or fill before one)
      return RunInvalid;
    }
    Skip(e.Length);
    total += e.Run;
    if (e.Run < 64) break;
    // Make-up codes add up; a run far beyond any row is damaged data.
    if (total > int64_t{columns_} + 2560) return RunInvalid;
  }
  return int32_t(std::min<int64_t>(total, int64_t{columns_} + 2560));
}

// ---- rows -----------------------------------------------------------------------------------

void TORVCCITTDecoder::FillBlack(int32_t From, int32_t To) {
  From = std::max(From, 0);
  To = std::min(To, columns_);
  if (From >= To || !row_) return;
  int32_t first = From >> 3, last = (To - 1) >> 3;
  const uint8_t headMask = uint8_t(0xFF >> (From & 7));
  const uint8_t tailMask = uint8_t(0xFF << (7 - ((To - 1) & 7)));
  if (first == last) {
    row_[first] |= uint8_t(headMask & tailMask);
    return;
  }
  row_[first] |= headMask;
  if (last > first + 1) std::memset(row_ + first + 1, 0xFF, size_t(last - first - 1));
  row_[last] |= tailMask;
}

bool TORVCCITTDecoder::AddChange(int32_t Pos) {
  if (Pos >= columns_) return true;
  if (codingCount_ >= columns_) {
    overflow_ = true;
    return false;
  }
  codingLine_[size_t(codingCount_++)] = Pos;
  return true;
}

void TORVCCITTDecoder::EndRow() {
  for (int i = 0; i < 4; ++i) codingLine_[size_t(codingCount_ + i)] = columns_;
  std::swap(refLine_, codingLine_);
  refCount_ = codingCount_;
  codingCount_ = 0;
}

TORVCCITTDecoder::TRowResult TORVCCITTDecoder::DecodeRow1D(bool AlignAtEnd) {
  int32_t a = 0;
  bool black = false;
  while (a < columns_) {
    const int32_t run = ReadRun(black);
    if (run == RunEOL) return rrDone;  // a short row; the EOL starts the next one
    if (run == RunInvalid) return rrStop;
    const int32_t end = int32_t(std::min<int64_t>(int64_t{a} + run, columns_));
    if (black) FillBlack(a, end);
    if (!AddChange(end)) return rrStop;
    a = end;
    black = !black;
  }
  if (AlignAtEnd && byteAlign_) AlignToByte();
  return rrDone;
}

void TORVCCITTDecoder::DecodeUncompressed(int32_t& A0, bool& Black) {
  int32_t pos = std::max(A0, 0);
  bool current = Black;
  auto emit = [&](bool B, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i, ++pos) {
      if (pos >= columns_) {
        pos = columns_;
        return;
      }
      if (B != current) {
        if (!AddChange(pos)) return;
        current = B;
      }
      if (B) FillBlack(pos, pos + 1);
    }
  };
  for (;;) {
    if (overflow_) return;
    const int64_t z = CountZeros(11);
    if (z <= 4) {
      Skip(int(z) + 1);
      emit(false, int32_t(z));
      emit(true, 1);
    } else if (z == 5) {
      Skip(6);
      emit(false, 5);
    } else if (z <= 10) {
      Skip(int(z) + 1);
      const bool t = Peek(1) != 0;
      Skip(1);
      emit(false, int32_t(z - 6));
      if (t != current && pos < columns_) AddChange(pos);
      Black = t;
      A0 = pos;
      return;
    } else {
      throw EInvalidOperation(MsgInvalid2DG4);
    }
  }
}

TORVCCITTDecoder::TRowResult TORVCCITTDecoder::DecodeRow2D(bool G4) {
  const plat::TFaxModeEntry* modes = plat::FaxModeLookup();
  int32_t a0 = -1;
  bool black = false;
  size_t idx = 0;
  const int32_t* ref = refLine_.data();
  while (a0 < columns_) {
    const int32_t a0p = std::max(a0, 0);
    const plat::TFaxModeEntry m = modes[Peek(7)];
    if (m.Length == 0) {
      if (G4) return rrDone;  // not a mode code: the row ends here, nothing consumed
      throw EInvalidOperation(MsgInvalid2DG3);
    }
    // b1: the first change of the reference line right of a0 to the colour opposite a0's;
    // b2: the next change after it. The sentinels at the width end every search.
    while (idx > 0 && ref[idx - 1] > a0) --idx;
    while (ref[idx] <= a0 || (idx & 1) != (black ? 1u : 0u)) ++idx;
    const int32_t b1 = ref[idx];
    const int32_t b2 = ref[idx + 1];
    switch (m.Mode) {
      case plat::fmPass:
        Skip(m.Length);
        if (black) FillBlack(a0p, b2);
        a0 = std::min(b2, columns_);
        break;
      case plat::fmHorizontal: {
        Skip(m.Length);
        const int32_t r1 = ReadRun(black);
        if (r1 == RunEOL) throw EInvalidOperation(black ? MsgEOLInBlack : MsgEOLInWhite);
        if (r1 == RunInvalid) throw EInvalidOperation(MsgInvalidCode);
        const int32_t r2 = ReadRun(!black);
        if (r2 == RunEOL) throw EInvalidOperation(!black ? MsgEOLInBlack : MsgEOLInWhite);
        if (r2 == RunInvalid) throw EInvalidOperation(MsgInvalidCode);
        const int32_t a1 = int32_t(std::min<int64_t>(int64_t{a0p} + r1, columns_));
        const int32_t a2 = int32_t(std::min<int64_t>(int64_t{a1} + r2, columns_));
        if (black) FillBlack(a0p, a1);
        else FillBlack(a1, a2);
        if (!AddChange(a1) || !AddChange(a2)) return rrStop;
        a0 = a2;
        break;
      }
      case plat::fmExtension: {
        if (!G4) throw EInvalidOperation(MsgInvalid2DG3);
        if (Peek(10) != 0x00F) throw EInvalidOperation(MsgInvalid2DG4);  // 0000001 111
        Skip(10);
        DecodeUncompressed(a0, black);
        if (overflow_) return rrStop;
        break;
      }
      default: {
        int32_t d = 0;
        switch (m.Mode) {
          case plat::fmVR1: d = 1; break;
          case plat::fmVR2: d = 2; break;
          case plat::fmVR3: d = 3; break;
          case plat::fmVL1: d = -1; break;
          case plat::fmVL2: d = -2; break;
          case plat::fmVL3: d = -3; break;
          default: break;
        }
        int32_t a1 = b1 + d;
        if (a1 < a0p) throw EInvalidOperation(G4 ? MsgInvalid2DG4 : MsgInvalid2DG3);
        a1 = std::min(a1, columns_);
        Skip(m.Length);
        if (black) FillBlack(a0p, a1);
        if (!AddChange(a1)) return rrStop;
        black = !black;
        a0 = a1;
        break;
      }
    }
  }
  return rrDone;
}

// ---- the three codings ----------------------------------------------------------------------

void TORVCCITTDecoder::Decode1D(TCCITTByteArray& Output, const std::string& Data) {
  Start(Output, Data);
  for (int32_t r = 0; r < rows_; ++r) {
    if (AtEnd()) break;
    // An optional EOL, possibly after zero fill bits. With byte alignment the row data starts
    // on a byte boundary: after the EOL when there is one, else after the previous row (the
    // padding zeros of an aligned row end merge with the zeros of an EOL that follows).
    const int64_t z = CountZeros(bitEnd_ - bitPos_ + 1);
    if (z >= 11 && bitPos_ + z < bitEnd_) Skip(int(z) + 1);
    if (byteAlign_) AlignToByte();
    if (AtEnd()) break;
    row_ = OutputRow(r);
    codingCount_ = 0;
    const TRowResult result = DecodeRow1D(false);
    EndRow();
    HandOver(r);  // a row that stops keeps what was decoded of it
    if (result == rrStop) break;
    rowsDone_ = r + 1;
  }
  row_ = nullptr;
}

void TORVCCITTDecoder::Decode2D(TCCITTByteArray& Output, const std::string& Data) {
  Start(Output, Data);
  bool firstEOL = true;
  for (int32_t r = 0; r < rows_; ++r) {
    // Every row starts with an EOL (after zero fill bits) and the one-bit tag.
    const int64_t z = CountZeros(bitEnd_ - bitPos_ + 1);
    if (bitPos_ + z >= bitEnd_) throw EInvalidOperation(MsgEOLNotFound);
    if (z < 11) {
      // Not at an EOL: is there one further on at all?
      bool later = false;
      for (int64_t p = bitPos_ + 1, zeros = 0; p < bitEnd_; ++p) {
        const bool bit = (uint8_t(data_[size_t(p >> 3)]) >> (7 - (p & 7))) & 1;
        if (!bit) ++zeros;
        else if (zeros >= 11) { later = true; break; }
        else zeros = 0;
      }
      if (!later) throw EInvalidOperation(MsgEOLNotFound);
      if (!fillBits_) throw EInvalidOperation(MsgMustBeginWithEOL);
      // With fill bits, the non-zero bits lie in the fill: in the byte of the position, or in a
      // later whole byte before the EOL.
      throw EInvalidOperation((bitPos_ & 7) != 0 ? MsgFillBitsZero : MsgZeroBeforeEOL);
    }
    Skip(int(z) + 1);
    if (firstEOL) {
      // Fill bits are in use when the first EOL ends on a byte boundary after extra zeros.
      fillBits_ = z > 11 && (bitPos_ & 7) == 0;
      firstEOL = false;
    }
    const bool oneD = Peek(1) != 0;
    Skip(1);
    if (r == 0 && !oneD) throw EInvalidOperation(MsgFirst1D);
    row_ = OutputRow(r);
    codingCount_ = 0;
    TRowResult result;
    if (oneD) {
      result = DecodeRow1D(true);
      if (result == rrStop && !overflow_) {
        row_ = nullptr;
        throw EInvalidOperation(MsgInvalidCode);
      }
    } else {
      result = DecodeRow2D(false);
    }
    EndRow();
    HandOver(r);
    if (result == rrStop) break;
    rowsDone_ = r + 1;
  }
  row_ = nullptr;
}

bool TORVCCITTDecoder::DecodeT6(TCCITTByteArray& Output, const std::string& Data, bool KeepRows) {
  Start(Output, Data);
  const int64_t rowBytes = RowBytes();
  try {
    for (int32_t r = 0; r < rows_; ++r) {
      row_ = OutputRow(r);
      codingCount_ = 0;
      const TRowResult result = DecodeRow2D(true);
      EndRow();
      if (byteAlign_) AlignToByte();
      if (result == rrStop) {
        HandOver(r);
        break;
      }
      rowsDone_ = r + 1;
      HandOver(r);
    }
  } catch (const EInvalidOperation&) {
    row_ = nullptr;
    if (OnRow) {
      if (!KeepRows) rowsDone_ = 0;
      return false;  // the rows handed over stay with the caller
    }
    if (KeepRows) {
      // The damaged row and those after it stay white.
      const auto done = std::min<int64_t>(int64_t(rowsDone_) * rowBytes, int64_t(Output.size()));
      std::fill(Output.begin() + done, Output.end(), 0);
    } else {
      std::fill(Output.begin(), Output.end(), 0);
      rowsDone_ = 0;
    }
    return false;
  }
  row_ = nullptr;
  return true;
}
