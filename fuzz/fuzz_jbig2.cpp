// Fuzzes the JBIG2 decoder through TORVJBIG2Decoder::DecodeWithGlobals. An input that starts with
// "GLOB" and a 4-byte big-endian length carries that many bytes of globals first; any other input
// is the page data alone. Decoding either succeeds with a page of the promised size or raises the
// decoder's own error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/images/ORVJBIG2Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A lower budget than the default keeps every run fast; the code paths are the same.
  TOrvelPDFLimits::SetBitmapPixelCap(1 << 20);
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string globals;
  if (input.size() >= 8 && input.compare(0, 4, "GLOB") == 0) {
    uint32_t n = (uint32_t{data[4]} << 24) | (uint32_t{data[5]} << 16) | (uint32_t{data[6]} << 8) | data[7];
    if (n <= input.size() - 8) {
      globals = input.substr(8, n);
      input = input.substr(8 + n);
    }
  }
  TORVJBIG2Decoder d;
  try {
    if (d.DecodeWithGlobals(input, globals)) {
      if (d.Width < 1 || d.Height < 1) std::abort();
      TJBIG2ByteArray row;
      if (!d.GetScanline(d.Height - 1, row) || row.size() != static_cast<size_t>(d.Width)) std::abort();
      for (uint8_t v : row)
        if (v > 1) std::abort();
    }
  } catch (const EJBIG2Error&) {
  }
  return 0;
}
