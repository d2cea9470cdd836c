// Fuzzes the font collection: the input is a run of object texts separated by "\nendobj\n"
// (numbered 1, 2, ...; a text holding "stream\n" becomes a stream whose data follows that word).
// Every object is selected as a font by reference (glyph drawers included), its codes and texts
// are read, and every stream's data is parsed as a ToUnicode map.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFFontCollection.h"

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
      bool one = false;
      (void)TPDFFontCollection::ParseToUnicode(text.substr(body + 7), one);
    } else {
      value = pool.ParseObject(text);
    }
    value->SetIndirect(number + 1, 0);
    objects[++number] = value;
    start = end + 8;
  }

  TPDFFontCollection fonts;
  fonts.CreateRasterizers = true;
  for (int32_t n = 1; n <= number; ++n) {
    fonts.SelectFontByRef(pool.NewIndRef(n, 0));
    if (!fonts.Current) continue;
    for (uint16_t c : fonts.StringToCodes("\x00\x41\x01\x02\xFF\xFE\x20"))
      (void)fonts.CodeToUnicode(c);
    double w = 0;
    (void)fonts.Current->CIDWidth(65, w);
  }
  return 0;
}
