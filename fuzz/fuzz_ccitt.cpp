// Fuzzes the fax decoder: Group 3 one- and two-dimensional and Group 4 on hostile data with
// hostile parameters. The first four bytes choose the coding, byte alignment, fill order and the
// size; the rest is the data. Decoding must end without a crash, a hang or a write outside the
// output, and raise nothing but EInvalidOperation.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/images/ORVCCITTDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  TOrvelPDFLimits::SetBitmapPixelCap(1 << 20);
  const uint8_t op = data[0];
  const int32_t columns = 1 + ((int32_t(data[1]) << 4) | (data[2] >> 4));  // 1..4096
  const int32_t rows = 1 + (((data[2] & 0x0F) << 8) | data[3]);             // 1..4096
  const std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
  try {
    TORVCCITTDecoder d(columns, rows, (op & 4) ? 2 : 1, (op & 8) != 0, false);
    TCCITTByteArray out;
    switch (op & 3) {
      case 0: d.Decode1D(out, bytes); break;
      case 1: d.Decode2D(out, bytes); break;
      default: {
        const bool ok = d.DecodeT6(out, bytes);
        if (!ok)
          for (uint8_t b : out)
            if (b) std::abort();  // a failed Group 4 decode leaves the output clear
        break;
      }
    }
    if (int64_t(out.size()) != int64_t{rows} * ((columns + 7) / 8)) std::abort();
  } catch (const EInvalidOperation&) {
  }
  return 0;
}
