#pragma once
// TORVCCITTDecoder: decodes CCITT facsimile data (a PDF image's CCITTFaxDecode stream) into a
// packed bilevel bitmap. Group 3 one-dimensional (modified Huffman, K = 0), Group 3
// two-dimensional (K > 0) and Group 4 (K < 0, with the uncompressed mode), as ITU-T T.4 and T.6
// define them.
//
// Output rows are packed most significant bit first and padded to whole bytes; a black pixel is
// 1, a white pixel 0 (BlackIs1 and the Decode array are the caller's affair). The output is
// sized to rows x ((columns + 7) / 8) bytes and zero-filled by every decode.
//
// Damaged data: Decode1D stops silently at the first coding error and keeps what it decoded;
// Decode2D raises EInvalidOperation (the output keeps what was decoded); DecodeT6 clears the
// whole output and returns false. Decoding never writes outside the output, and a row whose
// changing elements would pass its width ends the decoding (a row with exactly as many changes as
// pixels, such as a one-pixel checkerboard, is valid).
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Raised by the fax decoder on damaged data and on a size over the bitmap budget.
class EInvalidOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TCCITTByteArray = std::vector<uint8_t>;
using TCCITTIntegerArray = std::vector<int32_t>;

class TORVCCITTDecoder {
 public:
  // Fill order 1: bits are taken from the most significant bit of each byte first; 2: from the
  // least significant first. Raises EInvalidOperation for columns below 1, negative rows, a
  // fill order other than 1 and 2 ("tag must be either 1 or 2.") and an output whose bytes pass
  // the engine's bitmap budget (its pixel count, taken as bytes of the packed rows).
  TORVCCITTDecoder(int32_t Columns, int32_t Rows, int32_t FillOrder, bool ByteAlign, bool FillBits);

  // Group 3 one-dimensional. Never fails.
  void Decode1D(TCCITTByteArray& Output, const std::string& Data);
  // Group 3 two-dimensional. Raises EInvalidOperation on coding errors.
  void Decode2D(TCCITTByteArray& Output, const std::string& Data);
  // Group 4. False on any coding error, with the whole output zero, or, with KeepRows, with the
  // rows finished before the damage kept (the tolerant reading of the image decoder's fallback).
  bool DecodeT6(TCCITTByteArray& Output, const std::string& Data, bool KeepRows = false);

  // When set, every decode hands each row to OnRow (its number and its packed bits) as soon as it is
  // decoded, and the output holds that one row only: the picture is never held whole. Rows come in
  // order from 0; a damaged row ends them (Group 4 with KeepRows: the damaged row is not handed
  // over; Group 3: the row decoded as far as it goes is).
  std::function<void(int32_t Row, const uint8_t* Bits)> OnRow;

  int32_t Columns() const { return columns_; }
  int32_t Rows() const { return rows_; }
  int64_t RowBytes() const { return (int64_t{columns_} + 7) / 8; }
  // Rows finished by the last decode (those after it stay white).
  int32_t RowsDecoded() const { return rowsDone_; }

 private:
  // Bit reading (bits past the end read as 0).
  void Start(TCCITTByteArray& Output, const std::string& Data);
  uint32_t Peek(int Count) const;
  void Skip(int Count) { bitPos_ += Count; }
  bool AtEnd() const { return bitPos_ >= bitEnd_; }
  void AlignToByte() { bitPos_ = (bitPos_ + 7) & ~int64_t{7}; }
  // The output row R is written into (cleared first when the rows are handed over one by one).
  uint8_t* OutputRow(int32_t R);
  // Hands the row just decoded to OnRow (when set).
  void HandOver(int32_t R) {
    if (OnRow) OnRow(R, output_->data());
  }
  // Number of zero bits from the position (up to Limit).
  int64_t CountZeros(int64_t Limit) const;

  // A run of one colour: its length, RunEOL when an EOL stands where a code was expected (not
  // consumed), RunInvalid for bits that start no code.
  static constexpr int32_t RunEOL = -2;
  static constexpr int32_t RunInvalid = -1;
  int32_t ReadRun(bool Black);

  // Sets the pixels [From, To) of the current row black.
  void FillBlack(int32_t From, int32_t To);
  // Records a change at Pos in the coding line; false when the list would pass the width.
  bool AddChange(int32_t Pos);
  // Finishes the coding line (sentinels) and makes it the reference line.
  void EndRow();

  enum TRowResult { rrDone, rrStop };
  // One-dimensional row; rrStop on an invalid code. AlignAtEnd: a full row moves the position
  // to a byte boundary when the byte-align flag is set.
  TRowResult DecodeRow1D(bool AlignAtEnd);
  // Two-dimensional row against the reference line. G4 selects the Group 4 rules.
  TRowResult DecodeRow2D(bool G4);
  void DecodeUncompressed(int32_t& A0, bool& Black);

  int32_t columns_ = 0;
  int32_t rows_ = 0;
  bool byteAlign_ = false;
  int32_t fillOrder_ = 1;
  bool fillBits_ = false;

  std::string data_;
  int64_t bitPos_ = 0;
  int64_t bitEnd_ = 0;

  TCCITTIntegerArray refLine_, codingLine_;
  int32_t refCount_ = 0, codingCount_ = 0;
  uint8_t* row_ = nullptr;
  TCCITTByteArray* output_ = nullptr;
  int32_t rowsDone_ = 0;
  bool overflow_ = false;
};
