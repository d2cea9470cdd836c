// Fuzzes PDF functions: the input is a function dictionary in PDF syntax, a line "stream", then
// the stream data. Objects 1 to 9 refer to the same parsed value, so /Functions arrays of
// references build cycles and shared parts. The function is evaluated at a few points; an
// evaluation may fail only with EPDFFunctionError.
#include <cstdint>
#include <string>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFStructure.h"
#include "engine/render/PDFFunction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOrvelPDFLimits::SetDecodedStreamCap(8 << 20);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find("\nstream\n");
  TPDFStructure pool;
  TPDFObject* value = pool.ParseObject(text.substr(0, split));
  if (split != std::string::npos) {
    if (auto* dict = PDFCast<TPDFDictionary>(value))
      value = pool.NewStreamWithDictionary(text.substr(split + 8), dict);
  }
  pool.OnLookup = [value](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
    return number >= 1 && number <= 9 ? value : nullptr;
  };
  auto function = CreatePDFFunction(value, {});
  if (function == nullptr) return 0;
  const double points[] = {0, 0.5, 1, -1, 1e6};
  for (double x : points) {
    TPDFDoubleArray in(static_cast<size_t>(function->GetInputCount() > 0 ? function->GetInputCount() : 1), x), out;
    try {
      function->Evaluate(in, out);
    } catch (const EPDFFunctionError&) {
    }
  }
  return 0;
}
