#pragma once
// plat::gdi: the path calls of a GDI device context over a Device, with GDI's semantics:
// integer coordinates, no anti-aliasing, no clipping, a polygon fill mode that starts as
// ALTERNATE (even-odd), solid pens and brushes that can be switched off.
//
// Geometry: a fill covers the pixels whose centres lie inside the path, so a rectangle path from
// (0, 0) to (4, 4) paints the 4 x 4 pixels 0..3 (right and bottom edges excluded). A line is drawn
// through pixel centres: integer coordinates name a pixel, so a line from (0, 2) to (5, 2) paints
// row 2. Pens of width 0 or 1 are one-pixel lines with flat ends; wider pens have round ends and
// joins, as GDI's geometric solid pens.
#include <cstdint>

#include "platform/Device.h"

namespace plat::gdi {

struct POINT {
  int32_t X = 0;
  int32_t Y = 0;
};

constexpr int32_t ALTERNATE = 1;
constexpr int32_t WINDING = 2;

enum class PenStyle : uint8_t { Solid, Clear };
enum class BrushStyle : uint8_t { Solid, Clear };

// Colours are packed 0x00BBGGRR.
struct Pen {
  uint32_t Color = 0;
  int32_t Width = 1;
  PenStyle Style = PenStyle::Solid;
};

struct Brush {
  uint32_t Color = 0xFFFFFF;
  BrushStyle Style = BrushStyle::Solid;
};

// The ARGB value of a packed colour, fully opaque.
uint32_t ArgbOfColor(uint32_t Color);

class DC {
 public:
  explicit DC(Device& Target) : device_(&Target) {}

  Device& Target() { return *device_; }

  Pen CurrentPen;
  Brush CurrentBrush;

  // Returns the previous mode, or 0 (and changes nothing) for a value other than ALTERNATE or WINDING.
  int32_t SetPolyFillMode(int32_t Mode);
  int32_t GetPolyFillMode() const { return fillMode_; }

  // Path construction. BeginPath drops any earlier path; MoveToEx, LineTo and PolyBezierTo add to
  // the open path, or outside a path only move (MoveToEx) or draw at once with the pen (LineTo).
  bool BeginPath();
  bool MoveToEx(int32_t X, int32_t Y);
  bool LineTo(int32_t X, int32_t Y);
  // Count points, a multiple of 3: control, control, end for each curve.
  bool PolyBezierTo(const POINT* Points, int32_t Count);
  bool CloseFigure();
  bool EndPath();
  // Drops the path being built or ended.
  bool AbortPath();
  // Painting a path ended by EndPath; the path is used up. False when there is none.
  bool FillPath();
  bool StrokePath();
  bool StrokeAndFillPath();

  // Draws the picture stretched into the rectangle with nearest-neighbour sampling. Right < Left or
  // Bottom < Top mirrors the picture.
  void StretchDraw(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, const Image& Picture);

  POINT CurrentPosition() const { return current_; }

 private:
  void StrokeWithPen(const Path& Shape);
  void FillWithBrush(const Path& Shape);

  Device* device_;
  Path path_;
  bool building_ = false;
  bool ready_ = false;
  POINT current_;
  int32_t fillMode_ = ALTERNATE;
};

}  // namespace plat::gdi
