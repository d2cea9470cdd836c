#pragma once
// TPDFGenericShape: a recorded path. A glyph rasterizer records the outline of a glyph once, in
// glyph space, keeps it per glyph key and replays it through the current text matrix with
// PlayShape for every later use of that glyph.
//
// Recording only appends; there is no operation to clear or shorten a shape, and a replay neither
// copies nor changes it, so one shape may be replayed any number of times through different
// matrices.
//
// Hostile outlines: a shape holds at most MaxCommands() records (the decoding budget of
// TOrvelPDFLimits in bytes); commands beyond that are ignored. Storage grows geometrically, so
// recording n commands costs O(n). A replay never hands a surface a coordinate that is not a
// finite number: a subpath with a point that does not map to a finite device point is left out
// whole (see PlayShape).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fonts/PDFGenericCanvas.h"
#include "engine/fonts/PDFMatrix.h"

// Command kinds and the points they use.
constexpr uint8_t PDFShapeMoveTo = 1;       // P1 = the point
constexpr uint8_t PDFShapeLineTo = 2;       // P1 = the end point
constexpr uint8_t PDFShapeCurveTo = 3;      // P1, P2 control points, P3 end point
constexpr uint8_t PDFShapeQuadCurveTo = 4;  // P1 = control point, P2 = end point
constexpr uint8_t PDFShapeClosePath = 5;    // no point

// One recorded command; points a kind does not use stay (0, 0).
struct TPDFShapeCommand {
  uint8_t Kind = 0;
  TPDFPoint P1, P2, P3;
};

class TPDFGenericShape {
 public:
  // An empty shape with room for 20 commands.
  TPDFGenericShape();

  // Each appends one command of its kind.
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void QuadCurveTo(double CX, double CY, double X, double Y);
  void ClosePath();

  // Number of commands recorded.
  int32_t Count() const { return static_cast<int32_t>(commands_.size()); }
  // Command Index (0 <= Index < Count()).
  const TPDFShapeCommand& Command(int32_t Index) const { return commands_.at(static_cast<size_t>(Index)); }

  // The largest number of commands a shape records.
  static int32_t MaxCommands();

  // Gives back the storage beyond the commands recorded (for a shape that is kept long).
  void ShrinkToFit() { commands_.shrink_to_fit(); }
  // The bytes the shape holds.
  size_t Bytes() const { return sizeof(*this) + commands_.capacity() * sizeof(TPDFShapeCommand); }

 private:
  friend void PlayShape(TPDFGenericCanvas* Canvas, const TPDFGenericShape& Shape, const TPDFMatrix& Matrix);

  void Append(uint8_t Kind, TPDFPoint P1, TPDFPoint P2, TPDFPoint P3);

  std::vector<TPDFShapeCommand> commands_;
  // The largest absolute coordinate of any recorded point; infinity once a point was not finite.
  double extent_ = 0;
};

// Replays every command of Shape, in recorded order, onto Canvas, each point mapped through
// Matrix with TransformPoint: MoveTo, LineTo, CurveTo, QuadCurveTo (control point first) and
// ClosePath. A replay never starts a path or paints: the caller calls NewPath before and a
// painting slot after. A null Canvas receives nothing.
//
// When a mapped point is not finite (a matrix or recorded point that is NaN or infinite, or a
// product that overflows), the subpath holding it -- from its MoveTo up to the next MoveTo --
// is left out and the other subpaths are replayed as usual.
void PlayShape(TPDFGenericCanvas* Canvas, const TPDFGenericShape& Shape, const TPDFMatrix& Matrix);
