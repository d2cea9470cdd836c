#pragma once
// A drawing surface for tests: it draws nothing and keeps one line of text per call, the slot
// name followed by its numbers in shortest round-trip form ("MoveTo 1 2", "CurveTo 1 2 3 4 5 6",
// "Fill"), so a test compares what reached the surface exactly.
#include <string>
#include <vector>

#include "engine/fonts/PDFGenericCanvas.h"

namespace orvtest {

class RecordingCanvas : public TPDFGenericCanvas {
 public:
  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void QuadCurveTo(double CX, double CY, double X, double Y) override;
  void ClosePath() override;
  void Stroke() override;
  void Fill() override;
  void FillStroke() override;
  // Logged as "DrawGraphic <width>x<height> x0 y0 x1 y1 x2 y2" ("DrawGraphic null ..." for none).
  void DrawGraphic(plat::Graphic* Picture, double X0, double Y0, double X1, double Y1, double X2,
                   double Y2) override;

  const std::vector<std::string>& Calls() const { return calls_; }
  void Clear() { calls_.clear(); }

 private:
  void Log(const char* Slot, std::initializer_list<double> Numbers, const std::string& Extra = {});
  std::vector<std::string> calls_;
};

// A number in the recording's form: the shortest text that reads back as the same double.
std::string RecordedNumber(double Value);

}  // namespace orvtest
