// Fuzzes the direct text extractor over content streams with fonts. The input is a run of texts
// separated by "\nendobj\n": the first is the page content, each further one is object 2, 3, ...
// (a text holding "stream\n" becomes a stream whose data follows that word). The page's resources
// name every object as a font (/F1 is object 2, /F2 object 3, ...), and the content is extracted
// as plain text and as positioned lines through one font collection.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFExtractor.h"
#include "engine/fonts/PDFFontCollection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  TPDFStructure pool;
  std::map<int32_t, TPDFObject*> objects;
  pool.OnLookup = [&](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
    const auto it = objects.find(Number);
    return it == objects.end() ? nullptr : it->second;
  };
  std::string_view content;
  int32_t number = 0;
  for (size_t start = 0; start <= input.size() && number < 16;) {
    size_t end = input.find("\nendobj\n", start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view text = input.substr(start, end - start);
    if (++number == 1) {
      content = text;
    } else {
      const size_t body = text.find("stream\n");
      if (body != std::string_view::npos) {
        objects[number] = pool.NewStreamWithDictionary(std::string(text.substr(body + 7)),
                                                       PDFCast<TPDFDictionary>(pool.ParseObject(text.substr(0, body))));
      } else {
        objects[number] = pool.ParseObject(text);
      }
    }
    start = end + 8;
  }
  std::string fonts = "<< /Font << ";
  for (int32_t n = 2; n <= number; ++n) fonts += "/F" + std::to_string(n - 1) + " " + std::to_string(n) + " 0 R ";
  fonts += ">> >>";
  auto* resources = PDFCast<TPDFDictionary>(pool.ParseObject(fonts));

  TPDFFontCollection collection;
  TPDFExtractor extractor(resources, &collection);
  std::u16string text;
  extractor.ExtractText(content, 0, text);
  extractor.ExtractText(content, 2, text);
  return 0;
}
