#include "engine/fonts/PDFGenericShape.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "engine/core/OrvelPDFLimits.h"

namespace {

constexpr size_t InitialCapacity = 20;

int PointsUsed(uint8_t Kind) {
  switch (Kind) {
    case PDFShapeMoveTo:
    case PDFShapeLineTo: return 1;
    case PDFShapeCurveTo: return 3;
    case PDFShapeQuadCurveTo: return 2;
    default: return 0;
  }
}

bool PointIsFinite(const TPDFPoint& P) { return std::isfinite(P.X) && std::isfinite(P.Y); }

// Whether every point whose coordinates lie within [-Extent, Extent] maps to a finite point. The
// bound mirrors the evaluation order of TransformPoint with absolute values; rounding is
// monotone, so no mapped coordinate exceeds it.
bool MapsToFinite(const TPDFMatrix& M, double Extent) {
  if (!MatrixIsFinite(M) || !std::isfinite(Extent)) return false;
  const double BX = std::fabs(M[0]) * Extent + std::fabs(M[2]) * Extent + std::fabs(M[4]);
  const double BY = std::fabs(M[1]) * Extent + std::fabs(M[3]) * Extent + std::fabs(M[5]);
  return std::isfinite(BX) && std::isfinite(BY);
}

bool CommandMapsToFinite(const TPDFShapeCommand& C, const TPDFMatrix& M) {
  const int Used = PointsUsed(C.Kind);
  const TPDFPoint* Points[3] = {&C.P1, &C.P2, &C.P3};
  for (int i = 0; i < Used; ++i)
    if (!PointIsFinite(TransformPoint(M, *Points[i]))) return false;
  return true;
}

void Replay(TPDFGenericCanvas& Canvas, const TPDFShapeCommand& C, const TPDFMatrix& M) {
  switch (C.Kind) {
    case PDFShapeMoveTo: {
      const TPDFPoint P = TransformPoint(M, C.P1);
      Canvas.MoveTo(P.X, P.Y);
      break;
    }
    case PDFShapeLineTo: {
      const TPDFPoint P = TransformPoint(M, C.P1);
      Canvas.LineTo(P.X, P.Y);
      break;
    }
    case PDFShapeCurveTo: {
      const TPDFPoint P1 = TransformPoint(M, C.P1);
      const TPDFPoint P2 = TransformPoint(M, C.P2);
      const TPDFPoint P3 = TransformPoint(M, C.P3);
      Canvas.CurveTo(P1.X, P1.Y, P2.X, P2.Y, P3.X, P3.Y);
      break;
    }
    case PDFShapeQuadCurveTo: {
      const TPDFPoint P1 = TransformPoint(M, C.P1);
      const TPDFPoint P2 = TransformPoint(M, C.P2);
      Canvas.QuadCurveTo(P1.X, P1.Y, P2.X, P2.Y);
      break;
    }
    case PDFShapeClosePath: Canvas.ClosePath(); break;
    default: break;
  }
}

}  // namespace

TPDFGenericShape::TPDFGenericShape() { commands_.reserve(InitialCapacity); }

int32_t TPDFGenericShape::MaxCommands() {
  const int64_t Records = TOrvelPDFLimits::DecodedStreamCap() / static_cast<int64_t>(sizeof(TPDFShapeCommand));
  return static_cast<int32_t>(std::clamp<int64_t>(Records, 0, std::numeric_limits<int32_t>::max()));
}

void TPDFGenericShape::Append(uint8_t Kind, TPDFPoint P1, TPDFPoint P2, TPDFPoint P3) {
  if (commands_.size() >= static_cast<size_t>(MaxCommands())) return;
  commands_.push_back(TPDFShapeCommand{Kind, P1, P2, P3});
  const int Used = PointsUsed(Kind);
  const TPDFPoint* Points[3] = {&P1, &P2, &P3};
  for (int i = 0; i < Used; ++i) {
    if (!PointIsFinite(*Points[i])) {
      extent_ = std::numeric_limits<double>::infinity();
      return;
    }
    extent_ = std::max({extent_, std::fabs(Points[i]->X), std::fabs(Points[i]->Y)});
  }
}

void TPDFGenericShape::MoveTo(double X, double Y) { Append(PDFShapeMoveTo, {X, Y}, {}, {}); }

void TPDFGenericShape::LineTo(double X, double Y) { Append(PDFShapeLineTo, {X, Y}, {}, {}); }

void TPDFGenericShape::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  Append(PDFShapeCurveTo, {X1, Y1}, {X2, Y2}, {X3, Y3});
}

void TPDFGenericShape::QuadCurveTo(double CX, double CY, double X, double Y) {
  Append(PDFShapeQuadCurveTo, {CX, CY}, {X, Y}, {});
}

void TPDFGenericShape::ClosePath() { Append(PDFShapeClosePath, {}, {}, {}); }

void PlayShape(TPDFGenericCanvas* Canvas, const TPDFGenericShape& Shape, const TPDFMatrix& Matrix) {
  if (Canvas == nullptr) return;
  const std::vector<TPDFShapeCommand>& Commands = Shape.commands_;
  // Usual case: the shape's extent bounds every mapped point, one pass.
  if (MapsToFinite(Matrix, Shape.extent_)) {
    for (const TPDFShapeCommand& C : Commands) Replay(*Canvas, C, Matrix);
    return;
  }
  // Some point may not map to a finite point: each subpath (a MoveTo and what follows it up to
  // the next MoveTo; the commands before the first MoveTo form one too) is checked first and
  // replayed only when all of its points map to finite points.
  const size_t Count = Commands.size();
  size_t Start = 0;
  while (Start < Count) {
    size_t End = Start + 1;
    while (End < Count && Commands[End].Kind != PDFShapeMoveTo) ++End;
    bool Finite = true;
    for (size_t i = Start; i < End && Finite; ++i) Finite = CommandMapsToFinite(Commands[i], Matrix);
    if (Finite)
      for (size_t i = Start; i < End; ++i) Replay(*Canvas, Commands[i], Matrix);
    Start = End;
  }
}
