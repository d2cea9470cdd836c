#pragma once
// TPDFHTMLCanvas: the HTML5 canvas script back end of the page surface. It writes the page as an
// HTML document whose script draws the page's paths on a canvas element: BeginHTMLCanvas writes
// the head, every canvas slot writes one statement, EndHTMLCanvas writes the end with the canvas
// size. Only paths and their fill and stroke colours reach the script; images (DrawGraphic),
// clipping, transparency, line widths, dashes, caps, joins and the fill rule are not written, so
// the page surface's other setters have nothing to tell this back end.
//
// Coordinates are the device coordinates the renderer passes (pixels of the page at the render
// resolution, y downwards), written with at most 3 decimals, "." as separator and no trailing
// zeros. A coordinate that is not a finite number is written 0, so the script stays valid.
// Nothing but numbers and hexadecimal colours is ever written between the fixed texts, so no
// input can end a string or the script element early.
//
// The stream is the caller's: it is neither owned nor closed; a stream that refuses bytes raises
// plat::EStreamError. Nothing is written before BeginHTMLCanvas or when it was given no stream. A surface freed without EndHTMLCanvas leaves an
// unterminated script.
#include <cstdint>
#include <string>

#include "engine/fonts/PDFGenericCanvas.h"
#include "platform/Stream.h"

class TPDFHTMLCanvas : public TPDFGenericCanvas {
 public:
  TPDFHTMLCanvas() = default;

  // Starts the page on Stream (null: nothing is ever written) and writes the page head.
  void BeginHTMLCanvas(plat::TStream* Stream);
  // Writes the page end: closes the script and adds the canvas element of Width x Height.
  void EndHTMLCanvas(int32_t Width, int32_t Height);

  // Packed colours 0x00BBGGRR (red in the low byte) used by the next Fill and Stroke.
  void SetFillColor(uint32_t Color) { fillColor_ = Color; }
  void SetStrokeColor(uint32_t Color) { strokeColor_ = Color; }
  uint32_t FillColor() const { return fillColor_; }
  uint32_t StrokeColor() const { return strokeColor_; }

  // The end of the last path segment (kept by MoveTo, LineTo, CurveTo and QuadCurveTo).
  double CurrentX() const { return currentX_; }
  double CurrentY() const { return currentY_; }

  // "ctx.beginPath();"
  void NewPath() override;
  // "ctx.moveTo(x,y);"
  void MoveTo(double X, double Y) override;
  // "ctx.lineTo(x,y);"
  void LineTo(double X, double Y) override;
  // "ctx.bezierCurveTo(x1,y1,x2,y2,x3,y3);"
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  // "ctx.quadraticCurveTo(cx,cy,x,y);" (kept quadratic)
  void QuadCurveTo(double CX, double CY, double X, double Y) override;
  // "ctx.closePath();"
  void ClosePath() override;
  // The stroke colour, then "ctx.stroke();".
  void Stroke() override;
  // The fill colour, then "ctx.fill();".
  void Fill() override;
  // Fill's two statements, then Stroke's.
  void FillStroke() override;
  // Pictures are not written.
  void DrawGraphic(plat::Graphic* Picture, double X0, double Y0, double X1, double Y1, double X2,
                   double Y2) override;

  // The text of a colour statement target: "#" and RRGGBB in upper-case hexadecimal, red first.
  static std::string ColorText(uint32_t Color);
  // A coordinate as written: at most 3 decimals, no trailing zeros, 0 for non-finite values.
  static std::string NumberText(double Value);

 private:
  void Write(const std::string& Text);
  void WritePoints(const char* Call, std::initializer_list<double> Values);

  plat::TStream* stream_ = nullptr;
  uint32_t fillColor_ = 0;
  uint32_t strokeColor_ = 0;
  double currentX_ = 0;
  double currentY_ = 0;
  std::string text_;  // the statement being composed (kept to reuse its storage)
};
