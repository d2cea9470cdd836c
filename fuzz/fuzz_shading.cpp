// Fuzzes colour spaces and shadings: the input is one PDF value (a colour-space array or a
// pattern or shading dictionary), with an optional line "stream" followed by the data of a stream
// that objects 1 to 9 refer to (a tint transform or function program). Arrays are loaded as
// Lab, Separation and DeviceN spaces and converted at a few tints; dictionaries are loaded as
// patterns. A conversion may fail only with EPDFFunctionError.
#include <cstdint>
#include <string>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFStructure.h"
#include "engine/render/ORVPattern.h"
#include "engine/render/PDFColorSpaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOrvelPDFLimits::SetDecodedStreamCap(8 << 20);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find("\nstream\n");
  TPDFStructure pool;
  TPDFObject* value = pool.ParseObject(text.substr(0, split));
  TPDFObject* target = value;
  if (split != std::string::npos) {
    const size_t dict_end = text.find('\n', split + 8);
    TPDFDictionary* dict = PDFCast<TPDFDictionary>(pool.ParseObject(text.substr(split + 8, dict_end - split - 8)));
    target = pool.NewStreamWithDictionary(dict_end == std::string::npos ? std::string() : text.substr(dict_end + 1), dict);
  }
  pool.OnLookup = [target](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
    return number >= 1 && number <= 9 ? target : nullptr;
  };
  TPDFSimpleColorManager manager;
  const double tints[] = {0, 0.5, 1, -3, 1e9};
  try {
    if (auto* array = PDFCast<TPDFArray>(value)) {
      TPDFLabColorSpace lab;
      lab.Load(array);
      lab.ToColorRef({50, 20, -20}, &manager);
      TPDFSeparationColorSpace separation(&manager);
      separation.Load(array, "/CS0");
      TPDFDeviceNColorSpace devicen(&manager);
      devicen.Load(array, "/CS1");
      for (double t : tints) {
        separation.SetTint(t);
        devicen.SetTints(TPDFDeviceNColor(static_cast<size_t>(devicen.GetColorantCount() & 15), t));
      }
    } else if (auto* dict = PDFCast<TPDFDictionary>(value)) {
      TORVPattern pattern(&manager);
      pattern.Load(dict);
      for (int32_t k = -1; k <= pattern.GetStopCount(); ++k) pattern.GetStopColor(k, k & 3);
    }
  } catch (const EPDFFunctionError&) {
  }
  return 0;
}
