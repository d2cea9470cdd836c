// Fuzzes the document font reader: the input is a run of object texts separated by "\nendobj\n"
// (numbered 1, 2, ...; a text holding "stream\n" becomes a stream whose data follows that word),
// and every object is loaded as a font dictionary.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  TPDFStructure pool;
  std::map<int32_t, TPDFObject*> objects;
  pool.OnLookup = [&](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
    const auto it = objects.find(Number);
    return it == objects.end() ? nullptr : it->second;
  };
  int32_t number = 0;
  for (size_t start = 0; start <= input.size() && number < 32;) {
    size_t end = input.find("\nendobj\n", start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view text = input.substr(start, end - start);
    TPDFObject* value;
    const size_t body = text.find("stream\n");
    if (body != std::string_view::npos) {
      value = pool.NewStreamWithDictionary(std::string(text.substr(body + 7)),
                                           PDFCast<TPDFDictionary>(pool.ParseObject(text.substr(0, body))));
    } else {
      value = pool.ParseObject(text);
    }
    objects[++number] = value;
    start = end + 8;
  }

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
