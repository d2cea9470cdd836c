#pragma once
// General-purpose stream filters: zlib compression and decompression (FlateDecode), the PNG and
// TIFF predictors, ASCII base-85 decoding and encoding, and LZW decoding.
//
// The string routines never raise; on damaged data they return what they could decode. Every
// decoder stops at TOrvelPDFLimits::DecodedStreamCap(): a stream whose decoded size would exceed
// the budget fails as a whole (empty result, status DecodeOverBudget), so a small hostile stream
// cannot exhaust memory.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Stream.h"

// Parameters of the Flate predictors (/DecodeParms of FlateDecode). The defaults are those of
// ISO 32000 (no prediction, one 8-bit colour component, one column).
struct TPDFFlateParms {
  int32_t Predictor = 1;
  int32_t Colors = 1;
  int32_t BitsPerComponent = 8;
  int32_t Columns = 1;
};

// Parameters of LZWDecode. Predictor selects the behaviour; Colors, BitsPerComponent and Columns
// size the predictor rows.
struct TPDFLZWParms {
  int32_t Predictor = 1;
  int32_t Colors = 1;
  int32_t BitsPerComponent = 8;
  int32_t Columns = 1;
};

// How a decoder ended.
enum class TPDFDecodeStatus {
  DecodeComplete,    // the data decoded to its end
  DecodePartial,     // damaged or cut-off data: the result holds what was decoded before that
  DecodeFailed,      // nothing usable (zlib failure, ASCII85 text without "~>"): empty result
  DecodeOverBudget,  // the decoded size would exceed the decoded-stream budget: empty result
};

// Raised by DeflateBuffer and InflateBuffer when zlib fails.
class EPDFFilterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Raised by InflateBuffer when the output would exceed the decoded-stream budget.
class EPDFDecodeBudgetError : public EPDFFilterError {
 public:
  using EPDFFilterError::EPDFFilterError;
};

// Compression levels by index: store, fastest, zlib's default, best.
enum TPDFCompressionLevel : int32_t { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

// A zlib stream (header and Adler-32) of Bytes at the default level; empty for empty input and on
// any failure.
std::string CompressString(const std::string& Bytes);
// The inflated bytes of a zlib stream. Empty for empty input, on zlib failures other than damaged
// data, and over the budget; for damaged or cut-off data, the bytes decoded before the damage.
// SizeHint (when above 0) is the size the caller expects: the output is made that large at once
// (it still grows past it, and a hint far above the data is cut). Output of unknown size grows
// without a second copy of what was decoded before the end, where it is joined once. A cancel
// (platform/Cancel.h) raised while it inflates is thrown as plat::Cancelled.
std::string DecompressString(const std::string& Bytes, TPDFDecodeStatus* Status = nullptr, int64_t SizeHint = 0);

// The same on memory blocks; the result string is the new block and its size. Both raise
// EPDFFilterError when zlib fails (InflateBuffer: EPDFDecodeBudgetError over the budget); damaged
// or cut-off input to InflateBuffer gives the output decoded so far (status DecodePartial).
std::string DeflateBuffer(const void* Block, int64_t Size, TPDFCompressionLevel Level = clDefault);
std::string InflateBuffer(const void* Block, int64_t Size, TPDFDecodeStatus* Status = nullptr, int64_t SizeHint = 0);
// Outputs of InflateBuffer that went on into a reserved region (past half a megabyte), in the whole
// process so far (read by tests).
uint64_t InflateRegionsMade();

// Decoded bytes read a piece at a time, for callers that use the output as it comes (image rows)
// and never hold it whole. The readers below decode a block of memory that must outlive them, and
// give exactly the bytes of the matching whole-data routine, damaged data included.
class TPDFByteReader {
 public:
  virtual ~TPDFByteReader() = default;
  // Writes up to Count bytes to Out and returns how many: fewer only at the end of the data.
  virtual int64_t Read(void* Out, int64_t Count) = 0;
};

// Inflates a zlib stream a piece at a time (DecompressString's bytes; the stream's Adler-32 is
// not checked, so a stream whose checksum alone is wrong ends complete).
class TPDFInflateReader : public TPDFByteReader {
 public:
  TPDFInflateReader(const void* Block, int64_t Size);
  ~TPDFInflateReader();
  TPDFInflateReader(const TPDFInflateReader&) = delete;
  TPDFInflateReader& operator=(const TPDFInflateReader&) = delete;
  // Writes up to Count bytes to Out and returns how many: fewer only at the end of the stream,
  // at damaged data or on a zlib failure (Status tells which).
  int64_t Read(void* Out, int64_t Count) override;
  TPDFDecodeStatus Status() const { return status_; }

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  TPDFDecodeStatus status_;
};

// Inflates Bytes, then undoes the predictor of FlateParms: 2 (TIFF horizontal differencing) or
// 10 and above (PNG filters, one filter byte per row). Parameters of 0 or less, and predictors
// other than these, leave the inflated data as it is.
std::string DecodeFlatePredictor(const std::string& Bytes, const TPDFFlateParms& FlateParms,
                                 TPDFDecodeStatus* Status = nullptr, int64_t SizeHint = 0);

// Undoes one PNG row filter (the row's filter byte: 0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth; other
// values leave the row) in place. Prev is the decoded previous row of the same Length, nullptr for
// the first row (all zero); Unit is the bytes per complete pixel, at least 1. The one
// implementation of PNG unfiltering: Flate/LZW predictors and the PNG reader use it.
void UnfilterPNGRow(uint8_t Filter, uint8_t* Row, const uint8_t* Prev, size_t Length, size_t Unit);

// Undoes the TIFF predictor (2) on one row of RowLength bytes: Colors samples of BitsPerComponent
// bits a pixel, Columns pixels (the row of UndoPredictor).
void UndoTIFFPredictorRow(uint8_t* Row, int64_t RowLength, int32_t Colors, int32_t BitsPerComponent, int32_t Columns);

// Undoes a predictor on already-decompressed data (used after Flate and LZW). For PNG predictors
// the rows are cut from the data and a partial last row is dropped; for the TIFF predictor
// (Predictor 2) a partial last row is dropped when KeepPartialRow is false and left unchanged
// when it is true. Invalid parameters return Data unchanged.
std::string UndoPredictor(const std::string& Data, int32_t Predictor, int32_t Colors,
                          int32_t BitsPerComponent, int32_t Columns, bool KeepPartialRow = false);

// ASCII base-85. Decoding ignores bytes outside "!".."u", "z" and "~", needs the closing "~>"
// (without it the result is empty), and gives four zero bytes for an out-of-range group.
std::string ASCII85Decode(const std::string& Text, TPDFDecodeStatus* Status = nullptr);
// ASCII85Decode's bytes a piece at a time (no budget: the caller reads what it needs). With
// EndOptional, text that holds no "~>" at all decodes to its end, as if "~>" followed it.
class TPDFASCII85Reader : public TPDFByteReader {
 public:
  TPDFASCII85Reader(const void* Block, int64_t Size, bool EndOptional = false);
  int64_t Read(void* Out, int64_t Count) override;
  // False when the text does not end with "~>" (nothing is read then).
  bool Terminated() const { return end_ >= 0; }
  // The bytes the text decodes to.
  int64_t DecodedSize() const { return decodedSize_; }

 private:
  const uint8_t* text_;
  int64_t pos_ = 0, end_ = -1, decodedSize_ = 0;
  uint8_t group_[4] = {};
  int32_t groupAt_ = 0, groupLength_ = 0;
  int32_t zLeft_ = 0;  // "!" still to come of a "z"
};

// ASCIIHexDecode a piece at a time: hexadecimal digit pairs up to ">" or the end, other bytes
// skipped, an odd last digit followed by 0.
class TPDFASCIIHexReader : public TPDFByteReader {
 public:
  TPDFASCIIHexReader(const void* Block, int64_t Size) : text_(static_cast<const char*>(Block)), size_(Size) {}
  int64_t Read(void* Out, int64_t Count) override;

 private:
  const char* text_;
  int64_t size_, pos_ = 0;
};

// RunLengthDecode a piece at a time: a length byte L < 128 copies the next L + 1 bytes (as many as
// there are), 128 ends the data, L > 128 repeats the next byte 257 - L times.
class TPDFRunLengthReader : public TPDFByteReader {
 public:
  TPDFRunLengthReader(const void* Block, int64_t Size) : data_(static_cast<const uint8_t*>(Block)), size_(Size) {}
  int64_t Read(void* Out, int64_t Count) override;

 private:
  const uint8_t* data_;
  int64_t size_, pos_ = 0;
  int64_t literal_ = 0, repeat_ = 0;  // bytes left of the current run
  uint8_t repeated_ = 0;
  bool ended_ = false;
};
// Encodes Input (from its start) to Output: "z" for a full group of zero bytes, CR LF after a
// line longer than 70 characters, "~>" at the end.
void ASCII85Encode(plat::TStream& Input, plat::TStream& Output);
std::string ASCII85EncodeString(const std::string& Bytes);

// LZW decoding (LZWDecode and TIFF-style LZW), 9 to 12 bit codes.
class TPDFLZWDecompressor {
 public:
  TPDFLZWDecompressor();  // most significant bit first, initial code size 9, EarlyChange off

  uint8_t FillOrder = 1;         // 1: most significant bit first; 0: least significant bit first
  uint8_t EarlyChange = 0;       // 1: the code size grows one code early (the PDF default)
  int32_t InitialCodeSize = 9;   // 3..12; other values are taken as 9

  // Decodes Bytes, then undoes the predictor of LZWParms (2: TIFF, 10 and above: PNG).
  std::string Decode(const std::string& Bytes, const TPDFLZWParms& LZWParms);
  // Decode without a predictor.
  std::string DecodeString(const std::string& Bytes);

  // How the last Decode ended: DecodeComplete at an end code, DecodePartial when the input ran
  // out first, DecodeOverBudget when the output would exceed the decoded-stream budget.
  TPDFDecodeStatus LastStatus() const { return status_; }

  // Decoding a step at a time (Decode and TPDFLZWReader use it): Begin over a block that outlives
  // the decoding, then Next gives each decoded string in turn (valid until the next call), nullptr
  // at the end (LastStatus then tells how it ended).
  void Begin(const uint8_t* Data, int64_t Size);
  const std::string* Next();

 private:
  static constexpr int kTableSize = 4096;

  int32_t ReadCode();
  void ResetCodeSize();

  const uint8_t* input_ = nullptr;
  int64_t inputBits_ = 0;   // number of data bits
  int64_t inputPos_ = 0;    // byte position (0-based)
  int32_t bitPos_ = 0;      // 0..7
  int32_t codeSize_ = 9;
  int32_t bitMask_ = 511;
  int32_t clearCode_ = 256;
  int32_t endCode_ = 257;
  int32_t nextCode_ = 258;
  int32_t changeCode_ = 511;
  std::vector<std::string> table_;  // kTableSize entries
  bool ranOut_ = false;      // the input ended before an end code
  TPDFDecodeStatus status_ = TPDFDecodeStatus::DecodeComplete;
  bool first_ = true, ended_ = true;
  int32_t prev_ = 0;
};

// LZWDecode a piece at a time (TPDFLZWDecompressor::DecodeString's bytes; no budget).
class TPDFLZWReader : public TPDFByteReader {
 public:
  TPDFLZWReader(const void* Block, int64_t Size, uint8_t EarlyChange);
  int64_t Read(void* Out, int64_t Count) override;
  TPDFDecodeStatus Status() const { return lzw_.LastStatus(); }

 private:
  TPDFLZWDecompressor lzw_;
  const std::string* pending_ = nullptr;  // the current string and how much of it is given
  size_t pendingAt_ = 0;
};
