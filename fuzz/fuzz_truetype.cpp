// Fuzzes the TrueType table parser and the glyph drawer over it: whatever the bytes, loading,
// every look-up and drawing glyphs by every kind of key stay inside the data and the budgets.
// The same bytes are also walked as a native outline buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/fonts/PDFTrueTypeParser.h"
#include "engine/fonts/PDFTrueTypeRasterizer.h"
#include "engine/fonts/TTFToVectorConverter.h"

namespace {

class NullCanvas : public TPDFGenericCanvas {
 public:
  void NewPath() override {}
  void MoveTo(double, double) override { ++calls; }
  void LineTo(double, double) override { ++calls; }
  void CurveTo(double, double, double, double, double, double) override { ++calls; }
  void QuadCurveTo(double, double, double, double) override { ++calls; }
  void ClosePath() override {}
  void Stroke() override {}
  void Fill() override {}
  void FillStroke() override {}
  void DrawGraphic(plat::Graphic*, double, double, double, double, double, double) override {}
  size_t calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  TPDFTrueTypeRasterizer2 rasterizer;
  rasterizer.SetSymbolic(Size > 0 ? Data[0] : 0);
  TPDFTrueTypeParser& parser = rasterizer.Parser();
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
  NullCanvas canvas;
  const TPDFMatrix m = {0.01, 0, 0, 0.01, 0, 0};
  for (int32_t g = 0; g <= count && g < 128; ++g) rasterizer.DrawGlyph(&canvas, m, 0, 0, GIDGlyphKey(static_cast<uint32_t>(g)));
  for (const char* key : {"U+0041", "PS:A", "CID:65", "A", "Adieresis", "space", "GID:99999", "U+zz"})
    rasterizer.DrawGlyph(&canvas, m, 1, 2, key);
  TGlyphNames names;
  TGlyphWidths widths{};
  names[0] = "A";
  names[1] = ".notdef";
  rasterizer.FillWidthsByName(names, widths);

  TTTFToVectorConverter converter;
  converter.ConvertNativeOutline(Data, static_cast<uint32_t>(Size));
  return 0;
}
