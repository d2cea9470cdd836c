/*
 * Every override formats its call into one text line through Log and appends it to calls_ in call
 * order, with numbers written by RecordedNumber so that equal doubles give equal text.
 */
#include "support/RecordingCanvas.h"

#include <charconv>

namespace orvtest {

std::string RecordedNumber(double Value) {
  char Text[64];
  // to_chars without a precision gives the shortest text that reads back as the same double, so
  // 0.1 stays "0.1" and 2.0 becomes "2".
  auto [End, Error] = std::to_chars(Text, Text + sizeof(Text), Value);
  return std::string(Text, End);
}

// Extra goes before the numbers: Log("DrawGraphic", {1, 2}, "3x4") gives "DrawGraphic 3x4 1 2".
void RecordingCanvas::Log(const char* Slot, std::initializer_list<double> Numbers, const std::string& Extra) {
  std::string Line(Slot);
  if (!Extra.empty()) Line += ' ' + Extra;
  for (double V : Numbers) Line += ' ' + RecordedNumber(V);
  calls_.push_back(std::move(Line));
}

void RecordingCanvas::NewPath() { Log("NewPath", {}); }
void RecordingCanvas::MoveTo(double X, double Y) { Log("MoveTo", {X, Y}); }
void RecordingCanvas::LineTo(double X, double Y) { Log("LineTo", {X, Y}); }
void RecordingCanvas::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  Log("CurveTo", {X1, Y1, X2, Y2, X3, Y3});
}
void RecordingCanvas::QuadCurveTo(double CX, double CY, double X, double Y) { Log("QuadCurveTo", {CX, CY, X, Y}); }
void RecordingCanvas::ClosePath() { Log("ClosePath", {}); }
void RecordingCanvas::Stroke() { Log("Stroke", {}); }
void RecordingCanvas::Fill() { Log("Fill", {}); }
void RecordingCanvas::FillStroke() { Log("FillStroke", {}); }

void RecordingCanvas::DrawGraphic(plat::Graphic* Picture, double X0, double Y0, double X1, double Y1, double X2,
                                  double Y2) {
  const std::string Size =
      Picture == nullptr ? "null" : std::to_string(Picture->Width()) + "x" + std::to_string(Picture->Height());
  Log("DrawGraphic", {X0, Y0, X1, Y1, X2, Y2}, Size);
}

}  // namespace orvtest
