// Fuzzes the TrueType table parser: whatever the bytes, loading and every look-up stay inside
// the data and the parser's budgets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/fonts/PDFTrueTypeParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  TPDFTrueTypeParser parser;
  parser.LoadFromString(bytes);
  (void)parser.CFFTableOffset();
  for (int32_t i = -1; i <= static_cast<int32_t>(parser.Cmap().encodingRecords.size()); ++i) {
    TPDFTTEncodingRecord rec;
    parser.GetCmapSubtable(i, rec);
    (void)parser.FindCmapSubtable(rec.platformID, rec.encodingID);
  }
  const int32_t count = parser.GlyphCount();
  for (int32_t g = -1; g <= count && g < 4096; ++g) {
    TPDFTTglyfTable glyph;
    parser.GetGlyph(g, glyph);
    (void)parser.GlyphAdvance(g);
  }
  (void)parser.FindGlyphName("A");
  return 0;
}
