// Fuzzes the CFF program reader: whatever the bytes (a bare CFF program or an OpenType font),
// reading the INDEXes, DICTs, charset, encoding and FDSelect and drawing every glyph stays
// inside the data, ends, and keeps its bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/fonts/PDFType1Decoder.h"

namespace {

class NullCanvas : public TPDFGenericCanvas {
 public:
  void NewPath() override {}
  void MoveTo(double, double) override {}
  void LineTo(double, double) override {}
  void CurveTo(double, double, double, double, double, double) override {}
  void QuadCurveTo(double, double, double, double) override {}
  void ClosePath() override {}
  void Stroke() override {}
  void Fill() override {}
  void FillStroke() override {}
  void DrawGraphic(plat::Graphic*, double, double, double, double, double, double) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  TPDFType1Decoder Decoder;
  Decoder.ParseCFF(Bytes);
  NullCanvas Canvas;
  const int32_t Count = Decoder.GlyphCount();
  for (int32_t g = 0; g < Count && g < 2048; ++g) {
    Decoder.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, Decoder.GlyphName(g));
    Decoder.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, GIDGlyphKey(static_cast<uint32_t>(g)));
    double Advance = 0;
    Decoder.GlyphAdvance(GIDGlyphKey(static_cast<uint32_t>(g)), Advance);
  }
  TGlyphNames Names;
  Decoder.GetEncoding(Names);
  for (int Code = 0; Code < 256; ++Code) Decoder.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, Names[Code]);
  return 0;
}
