// Fuzzes recorded shapes: the input gives a matrix and a list of commands with raw doubles (any bit
// pattern: NaN, infinities, the largest and smallest values). The shape is replayed onto a surface
// that stops the program when a coordinate is not finite. The glyph key readers get the input too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/fonts/PDFFontRasterizer.h"
#include "engine/fonts/PDFGenericShape.h"

namespace {

class FiniteCheckCanvas : public TPDFGenericCanvas {
 public:
  int Calls = 0;
  void NewPath() override { ++Calls; }
  void MoveTo(double X, double Y) override { Check({X, Y}); }
  void LineTo(double X, double Y) override { Check({X, Y}); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Check({X1, Y1, X2, Y2, X3, Y3});
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override { Check({CX, CY, X, Y}); }
  void ClosePath() override { ++Calls; }
  void Stroke() override { ++Calls; }
  void Fill() override { ++Calls; }
  void FillStroke() override { ++Calls; }
  void DrawGraphic(plat::Graphic*, double, double, double, double, double, double) override { std::abort(); }

 private:
  void Check(std::initializer_list<double> Values) {
    ++Calls;
    for (double V : Values)
      if (!std::isfinite(V)) std::abort();
  }
};

class Reader {
 public:
  Reader(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  double Number() {
    uint8_t Bytes[8] = {};
    for (uint8_t& B : Bytes) B = Byte();
    double V;
    std::memcpy(&V, Bytes, sizeof(V));
    return V;
  }

 private:
  const uint8_t* data_;
  size_t size_, pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  (void)GlyphKeyDecimal(Text);
  (void)GlyphKeyHex(Text);

  Reader In(Data, Size);
  TPDFMatrix M;
  for (double& V : M) V = In.Number();
  TPDFGenericShape Shape;
  while (!In.Done()) {
    switch (In.Byte() % 5) {
      case 0: { double X = In.Number(), Y = In.Number(); Shape.MoveTo(X, Y); break; }
      case 1: { double X = In.Number(), Y = In.Number(); Shape.LineTo(X, Y); break; }
      case 2: {
        double P[6];
        for (double& V : P) V = In.Number();
        Shape.CurveTo(P[0], P[1], P[2], P[3], P[4], P[5]);
        break;
      }
      case 3: {
        double P[4];
        for (double& V : P) V = In.Number();
        Shape.QuadCurveTo(P[0], P[1], P[2], P[3]);
        break;
      }
      default: Shape.ClosePath(); break;
    }
  }
  FiniteCheckCanvas Canvas;
  PlayShape(&Canvas, Shape, M);
  PlayShape(&Canvas, Shape, PDFIdentityMatrix);
  // Replaying through the product of the matrix with itself exercises overflow further.
  MultiplyMatrix(M, M, M);
  PlayShape(&Canvas, Shape, M);
  return 0;
}
