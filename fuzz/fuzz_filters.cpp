// Fuzzes the stream filters: inflate with predictors, LZW with its options, ASCII85 decoding,
// and checks the round trips of the encoders. The first byte chooses the filter and its options;
// the rest is the data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // A lower budget than the default keeps every run fast; the code paths are the same.
  TOrvelPDFLimits::SetDecodedStreamCap(8 << 20);
  const uint8_t op = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // Predictor parameters from the last bytes (kept in the data too): signed, so that zero,
  // negative and huge values all occur.
  auto param = [&](size_t back) -> int32_t {
    if (bytes.size() < back) return 1;
    const auto b = static_cast<int8_t>(bytes[bytes.size() - back]);
    return b == -128 ? INT32_MAX : b;
  };
  const int32_t predictors[] = {1, 2, 10, 11, 12, 13, 14, 15};

  switch (op % 4) {
    case 0: {  // inflate, then a predictor
      TPDFFlateParms parms;
      parms.Predictor = predictors[(op >> 2) % 8];
      parms.Colors = param(1);
      parms.BitsPerComponent = param(2);
      parms.Columns = param(3);
      TPDFDecodeStatus status;
      const std::string out = DecodeFlatePredictor(bytes, parms, &status);
      Check(static_cast<int64_t>(out.size()) <= TOrvelPDFLimits::DecodedStreamCap());
      break;
    }
    case 1: {  // LZW with every option; one decoder for all runs, as state must not leak between calls
      static TPDFLZWDecompressor lzw;
      lzw.FillOrder = (op >> 2) & 1;
      lzw.EarlyChange = (op >> 3) & 1;
      lzw.InitialCodeSize = (op >> 4) % 8 == 0 ? 9 : 2 + (op >> 4) % 12;
      TPDFLZWParms parms;
      parms.Predictor = predictors[(op >> 5) % 8];
      parms.Colors = param(1);
      parms.BitsPerComponent = param(2);
      parms.Columns = param(3);
      const std::string out = lzw.Decode(bytes, parms);
      Check(static_cast<int64_t>(out.size()) <= TOrvelPDFLimits::DecodedStreamCap());
      break;
    }
    case 2: {  // ASCII85 decoding of arbitrary text
      TPDFDecodeStatus status;
      const std::string out = ASCII85Decode(bytes, &status);
      Check(out.size() <= 4 * bytes.size());
      break;
    }
    case 3: {  // encoders: ASCII85 and deflate round trips
      Check(ASCII85Decode(ASCII85EncodeString(bytes)) == bytes);
      const std::string packed = CompressString(bytes);
      TPDFDecodeStatus status;
      Check(DecompressString(packed, &status) == bytes);
      Check(bytes.empty() || status == TPDFDecodeStatus::DecodeComplete);
      break;
    }
  }
  return 0;
}
