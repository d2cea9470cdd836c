/*
 * Turns the page surface's path calls into canvas script, one statement per call, written after
 * the head that BeginHTMLCanvas writes. EndHTMLCanvas closes the draw function and adds the canvas
 * element, so every call must come between the two. Each statement is handed to Write, which drops
 * it while no stream is set.
 */
#include "engine/render/PDFHTMLCanvas.h"

#include <initializer_list>

#include "engine/core/OrvelPDFUtils.h"

namespace {

constexpr char PageHead[] =
    "<!DOCTYPE html><html><head><script type=\"text/javascript\">\r\n"
    "function OrvelPDFLibraryDraw() {\r\n"
    "  var canvas = document.getElementById(\"ORVCanvas\");\r\n"
    "  if (canvas.getContext) {\r\n"
    "    var ctx = canvas.getContext(\"2d\");\r\n";

}  // namespace

std::string TPDFHTMLCanvas::NumberText(double Value) { return FormatPDFNumber(3, Value); }

// Channels are taken low byte first, so 0x00BBGGRR comes out red first: 0x00336699 gives red 0x99,
// green 0x66, blue 0x33, that is "#996633".
std::string TPDFHTMLCanvas::ColorText(uint32_t Color) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const uint8_t Channels[3] = {static_cast<uint8_t>(Color), static_cast<uint8_t>(Color >> 8),
                               static_cast<uint8_t>(Color >> 16)};
  std::string S = "#";
  for (uint8_t C : Channels) {
    // High nibble first: the byte 0x9A writes '9' and then 'A'.
    S += Hex[C >> 4];
    S += Hex[C & 15];
  }
  return S;
}

void TPDFHTMLCanvas::Write(const std::string& Text) {
  // Empty text never reaches the stream, so the stream gets no zero-length write.
  if (stream_ && !Text.empty()) stream_->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

void TPDFHTMLCanvas::WritePoints(const char* Call, std::initializer_list<double> Values) {
  // Returns before any formatting, so no text is built while there is no stream.
  if (!stream_) return;
  text_.assign("ctx.");
  text_ += Call;
  text_ += '(';
  // Values are joined by commas with no spaces: moveTo with X and Y gives "ctx.moveTo(X,Y);".
  bool First = true;
  for (double V : Values) {
    if (!First) text_ += ',';
    First = false;
    text_ += NumberText(V);
  }
  text_ += ");";
  Write(text_);
}

void TPDFHTMLCanvas::BeginHTMLCanvas(plat::TStream* Stream) {
  stream_ = Stream;
  // The head is written at once. With a null Stream it is dropped, as is everything after it.
  Write(PageHead);
}

void TPDFHTMLCanvas::EndHTMLCanvas(int32_t Width, int32_t Height) {
  if (!stream_) return;
  // Closes the if block and the function that PageHead opened. Onload runs the draw function only
  // after the canvas element below exists.
  text_.assign("  }\r\n}\r\n</script>\r\n</head><body onload=\"OrvelPDFLibraryDraw()\">\r\n");
  text_ += "<canvas id=\"ORVCanvas\" width=\"" + IntToDecimal(Width) + "\" height=\"" + IntToDecimal(Height) +
           "\"></canvas>\r\n</body></html>";
  Write(text_);
}

void TPDFHTMLCanvas::NewPath() { Write("ctx.beginPath();"); }

void TPDFHTMLCanvas::MoveTo(double X, double Y) {
  WritePoints("moveTo", {X, Y});
  // Only segment ends move the current point. ClosePath and NewPath leave it where it is.
  currentX_ = X;
  currentY_ = Y;
}

void TPDFHTMLCanvas::LineTo(double X, double Y) {
  WritePoints("lineTo", {X, Y});
  currentX_ = X;
  currentY_ = Y;
}

void TPDFHTMLCanvas::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  WritePoints("bezierCurveTo", {X1, Y1, X2, Y2, X3, Y3});
  currentX_ = X3;
  currentY_ = Y3;
}

void TPDFHTMLCanvas::QuadCurveTo(double CX, double CY, double X, double Y) {
  WritePoints("quadraticCurveTo", {CX, CY, X, Y});
  currentX_ = X;
  currentY_ = Y;
}

void TPDFHTMLCanvas::ClosePath() { Write("ctx.closePath();"); }

void TPDFHTMLCanvas::Fill() {
  if (!stream_) return;
  Write("ctx.fillStyle = \"" + ColorText(fillColor_) + "\";ctx.fill();");
}

void TPDFHTMLCanvas::Stroke() {
  if (!stream_) return;
  Write("ctx.strokeStyle = \"" + ColorText(strokeColor_) + "\";ctx.stroke();");
}

void TPDFHTMLCanvas::FillStroke() {
  // Fill comes first, so the stroke is painted over the filled area.
  Fill();
  Stroke();
}

void TPDFHTMLCanvas::DrawGraphic(plat::Graphic*, double, double, double, double, double, double) {}
