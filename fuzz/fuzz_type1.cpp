// Fuzzes the Type 1 program reader: whatever the bytes (a font file, or the same bytes cut into
// FontFile parts by /Length1 and /Length2 taken from the first bytes), reading the cleartext and
// Private parts and drawing every glyph stays inside the data, ends, and keeps its bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/PDFStructure.h"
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

void DrawAll(TPDFType1Decoder& Decoder) {
  NullCanvas Canvas;
  const int32_t Count = Decoder.GlyphCount();
  for (int32_t g = 0; g < Count && g < 2048; ++g) {
    Decoder.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, Decoder.GlyphName(g));
    Decoder.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, GIDGlyphKey(static_cast<uint32_t>(g)));
  }
  Decoder.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, "GID:x");
  TGlyphNames Names;
  Decoder.GetEncoding(Names);
  for (int Code = 0; Code < 256; ++Code) Decoder.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, Names[Code]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  {
    TPDFType1Decoder Decoder;
    Decoder.LoadType1Program(Bytes);
    Decoder.ParseFontProgram();
    Decoder.ParsePrivate();
    DrawAll(Decoder);
  }
  {
    // A FontFile stream: the parts cut where the program's own "eexec" ends, give or take.
    TPDFStructure Pool;
    const size_t Eexec = Bytes.find("eexec");
    const size_t Length1 = Eexec == std::string::npos ? Size / 3 : Eexec + 3 + Size % 5;
    TPDFStream* Stream = Pool.NewStream(std::string(), false);
    Stream->SetRawData(Bytes);
    Stream->Dictionary->SetValue("Length1", Pool.NewNumeric(static_cast<double>(Length1)));
    Stream->Dictionary->SetValue("Length2", Pool.NewNumeric(static_cast<double>(Size - std::min(Size, Length1))));
    Stream->Dictionary->SetValue("Length3", Pool.NewNumeric(0));
    TPDFType1Decoder Decoder;
    Decoder.LoadFontFile(Stream);
    Decoder.ParseFontProgram();
    Decoder.ParsePrivate();
    DrawAll(Decoder);
  }
  return 0;
}
