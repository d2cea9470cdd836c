// Fuzzes PDF functions: the input is a function dictionary in PDF syntax, a line "stream", then
// the stream data. Objects 1 to 9 refer to the same parsed value, so /Functions arrays of
// references build cycles and shared parts. An input holding a line "endobj" gives object 1 the
// text before it (in the same form) and the function is the text after it. The function is evaluated at a few points; an
// evaluation may fail only with EPDFFunctionError.
#include <cstdint>
#include <string>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFStructure.h"
#include "engine/render/PDFFunction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOrvelPDFLimits::SetDecodedStreamCap(8 << 20);
  std::string text(reinterpret_cast<const char*>(data), size);
  TPDFStructure pool;
  const auto parse = [&pool](const std::string& Text) {
    const size_t split = Text.find("\nstream\n");
    TPDFObject* parsed = pool.ParseObject(Text.substr(0, split));
    if (split != std::string::npos) {
      if (auto* dict = PDFCast<TPDFDictionary>(parsed)) parsed = pool.NewStreamWithDictionary(Text.substr(split + 8), dict);
    }
    return parsed;
  };
  TPDFObject* first = nullptr;
  const size_t cut = text.find("\nendobj\n");
  if (cut != std::string::npos) {
    first = parse(text.substr(0, cut));
    text = text.substr(cut + 8);
  }
  TPDFObject* value = parse(text);
  pool.OnLookup = [value, first](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
    if (number == 1 && first != nullptr) return first;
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
