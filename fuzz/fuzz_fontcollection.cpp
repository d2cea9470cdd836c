// Fuzzes the font collection: the input is a run of object texts separated by "\nendobj\n"
// (numbered 1, 2, ...; a text holding "stream\n" becomes a stream whose data follows that word).
// Every object is selected as a font by reference (glyph drawers included), its codes and texts
// are read, and every stream's data is parsed as a ToUnicode map.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFFontCollection.h"
#include "fuzz/FuzzObjectRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  TFuzzObjectRun run(input, true, [](std::string_view Stream) {
    bool one = false;
    (void)TPDFFontCollection::ParseToUnicode(Stream, one);
  });
  TPDFStructure& pool = run.Pool;
  const int32_t number = run.Count;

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
