// Fuzzes the document font reader: the input is a run of object texts separated by "\nendobj\n"
// (numbered 1, 2, ...; a text holding "stream\n" becomes a stream whose data follows that word),
// and every object is loaded as a font dictionary.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFFont.h"
#include "fuzz/FuzzObjectRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  TFuzzObjectRun run(input, false);
  TPDFStructure& pool = run.Pool;
  auto& objects = run.Objects;
  const int32_t number = run.Count;

  TPDFFont font(&pool, "F");
  for (int32_t n = 1; n <= number; ++n) {
    font.LoadFromDictionary(pool.NewIndRef(n, 0));
    int64_t sum = int64_t(font.FirstChar) + font.LastChar + font.Kind + font.Ascent;
    for (int32_t w : font.Widths) sum += w;
    (void)sum;
    (void)font.UnicodeMap->LookupCID(2, 0x41);
    font.SetName("F1");
    if (const auto* array = PDFCast<TPDFArray>(objects[n])) font.BuildEncodingMap("MacRomanEncoding", array);
  }
  return 0;
}
