#pragma once
// TPDFGenericCanvas: the abstract drawing surface for paths and pictures. The content-stream
// renderer and the glyph rasterizers build paths and paint them through it without knowing the
// target; the page surface (bitmaps, metafiles, canvas script, cairo) and the EPS writer
// implement it.
//
// Coordinates are device coordinates of the surface (pixels for bitmap and metafile targets,
// points for EPS). Colours, line widths, dashes, clipping and the current matrix are not part of
// this interface: each implementation has its own setters, which the renderer calls directly.
#include <functional>

#include "platform/Device.h"
#include "platform/Graphic.h"

class TPDFGenericCanvas {
 public:
  virtual ~TPDFGenericCanvas() = default;

  // Starts a new, empty path.
  virtual void NewPath() = 0;
  // Starts a subpath at (X, Y).
  virtual void MoveTo(double X, double Y) = 0;
  // Straight segment from the current point to (X, Y).
  virtual void LineTo(double X, double Y) = 0;
  // Cubic Bezier segment: two control points, then the end point.
  virtual void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) = 0;
  // Quadratic Bezier segment: the control point, then the end point.
  virtual void QuadCurveTo(double CX, double CY, double X, double Y) = 0;
  // Closes the current subpath.
  virtual void ClosePath() = 0;
  // Strokes the current path with the surface's stroke state.
  virtual void Stroke() = 0;
  // Fills the current path with the surface's fill state.
  virtual void Fill() = 0;
  // Fills, then strokes, the same path.
  virtual void FillStroke() = 0;
  // Draws the picture through the parallelogram with (X0, Y0) at the picture's upper-left corner,
  // (X1, Y1) at its upper-right corner and (X2, Y2) at its lower-left corner.
  virtual void DrawGraphic(plat::Graphic* Picture, double X0, double Y0, double X1, double Y1,
                           double X2, double Y2) = 0;
  // True when DrawPixels draws a picture where it lies (no copy of it is made), with Premultiplied
  // telling the form the surface takes it in best: colours multiplied by their alpha or not (a
  // picture in the other form is still drawn, converted on the way).
  virtual bool TakesPictures(bool& Premultiplied) const {
    Premultiplied = false;
    return false;
  }
  // Draws 32-bit pixels through the same parallelogram without encoding them first. False when
  // the surface cannot (the caller then hands the picture to DrawGraphic).
  virtual bool DrawPixels(const plat::Image& /*Picture*/, double /*X0*/, double /*Y0*/, double /*X1*/,
                          double /*Y1*/, double /*X2*/, double /*Y2*/) {
    return false;
  }
  // Draws a Width x Height picture through the same parallelogram, its pixels written by Fill
  // straight into the buffer the surface draws from (B, G, R, A, Stride bytes a row, the colours
  // premultiplied by A when Premultiplied says so). False when the surface cannot (the caller then
  // uses DrawPixels).
  virtual bool DrawPixelRows(int32_t /*Width*/, int32_t /*Height*/,
                             const std::function<void(uint8_t* Pixels, int64_t Stride, bool Premultiplied)>& /*Fill*/,
                             double /*X0*/,
                             double /*Y0*/, double /*X1*/, double /*Y1*/, double /*X2*/, double /*Y2*/) {
    return false;
  }
  // How the pictures drawn next meet the surface's pixels where they are enlarged (hard pixel
  // edges, smoothly blended, or averaged as a picture reduced before). A surface without the choice
  // ignores it.
  virtual void SetPictureInterpolation(plat::Interpolation /*Quality*/) {}
};
