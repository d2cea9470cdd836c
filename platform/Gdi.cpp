/*
 * Keeps the GDI path state of a DC. building_ is true between BeginPath and EndPath, and ready_ is
 * true after EndPath until a paint call or AbortPath uses the path. current_ is the pen position,
 * and every move, line and curve updates it. Painting turns GDI pens and brushes into device
 * strokes and fills with anti-aliasing off, and pen strokes are shifted half a pixel onto pixel
 * centres.
 */
#include "platform/Gdi.h"

namespace plat::gdi {

uint32_t ArgbOfColor(uint32_t Color) {
  // The red low byte moves to bits 16-23 and blue to bits 0-7, so 0x000000FF (red) becomes
  // 0xFFFF0000.
  return 0xFF000000u | ((Color & 0xFF) << 16) | (Color & 0xFF00) | ((Color >> 16) & 0xFF);
}

int32_t DC::SetPolyFillMode(int32_t Mode) {
  if (Mode != ALTERNATE && Mode != WINDING) return 0;
  const int32_t old = fillMode_;
  fillMode_ = Mode;
  return old;
}

bool DC::BeginPath() {
  path_.Clear();
  building_ = true;
  // A path ended earlier can no longer be painted once a new one begins.
  ready_ = false;
  return true;
}

bool DC::MoveToEx(int32_t X, int32_t Y) {
  current_ = {X, Y};
  if (building_) path_.MoveTo(X, Y);
  return true;
}

bool DC::LineTo(int32_t X, int32_t Y) {
  if (building_) {
    // A line as the first element starts the figure at the current position, as GDI's LineTo draws
    // from there.
    if (path_.Empty()) path_.MoveTo(current_.X, current_.Y);
    path_.LineTo(X, Y);
  } else {
    Path line;
    line.MoveTo(current_.X, current_.Y);
    line.LineTo(X, Y);
    StrokeWithPen(line);
  }
  current_ = {X, Y};
  return true;
}

bool DC::PolyBezierTo(const POINT* Points, int32_t Count) {
  if (!Points || Count < 0 || Count % 3 != 0) return false;
  Path outside;
  // Outside a path, the curves build a temporary path that is stroked at once with the pen.
  Path& target = building_ ? path_ : outside;
  if (target.Empty()) target.MoveTo(current_.X, current_.Y);
  for (int32_t i = 0; i < Count; i += 3) {
    target.CurveTo(Points[i].X, Points[i].Y, Points[i + 1].X, Points[i + 1].Y, Points[i + 2].X, Points[i + 2].Y);
    current_ = Points[i + 2];
  }
  if (!building_) StrokeWithPen(outside);
  return true;
}

bool DC::CloseFigure() {
  // Closing needs an open path that already has a point.
  if (!building_ || path_.Empty()) return false;
  path_.Close();
  return true;
}

bool DC::EndPath() {
  if (!building_) return false;
  building_ = false;
  ready_ = true;
  return true;
}

bool DC::AbortPath() {
  path_.Clear();
  building_ = false;
  ready_ = false;
  return true;
}

void DC::FillWithBrush(const Path& Shape) {
  if (CurrentBrush.Style != BrushStyle::Solid) return;
  device_->SetAntialias(false);
  device_->Fill(Shape, fillMode_ == WINDING ? FillRule::Winding : FillRule::EvenOdd,
                Paint::SolidColor(ArgbOfColor(CurrentBrush.Color)));
}

void DC::StrokeWithPen(const Path& Shape) {
  if (CurrentPen.Style != PenStyle::Solid) return;
  // Lines run through pixel centres: shift by half a pixel.
  Path shifted;
  // i walks Points() in step with Ops(): one point for a move or line, three for a curve, none for
  // a close.
  size_t i = 0;
  const auto& pts = Shape.Points();
  for (Path::Op op : Shape.Ops()) {
    switch (op) {
      case Path::opMove: shifted.MoveTo(pts[i].X + 0.5, pts[i].Y + 0.5); ++i; break;
      case Path::opLine: shifted.LineTo(pts[i].X + 0.5, pts[i].Y + 0.5); ++i; break;
      case Path::opCubic:
        shifted.CurveTo(pts[i].X + 0.5, pts[i].Y + 0.5, pts[i + 1].X + 0.5, pts[i + 1].Y + 0.5, pts[i + 2].X + 0.5,
                        pts[i + 2].Y + 0.5);
        i += 3;
        break;
      case Path::opClose: shifted.Close(); break;
    }
  }
  StrokeStyle pen;
  pen.Argb = ArgbOfColor(CurrentPen.Color);
  // Width 0 counts as 1, so every thin pen draws one pixel wide.
  if (CurrentPen.Width <= 1) {
    pen.Width = 1;
    pen.Cap = LineCap::Butt;
    pen.Join = LineJoin::Miter;
  } else {
    pen.Width = CurrentPen.Width;
    pen.Cap = LineCap::Round;
    pen.Join = LineJoin::Round;
  }
  device_->SetAntialias(false);
  device_->Stroke(shifted, pen);
}

bool DC::FillPath() {
  if (!ready_) return false;
  ready_ = false;
  FillWithBrush(path_);
  path_.Clear();
  return true;
}

bool DC::StrokePath() {
  if (!ready_) return false;
  ready_ = false;
  StrokeWithPen(path_);
  path_.Clear();
  return true;
}

bool DC::StrokeAndFillPath() {
  if (!ready_) return false;
  ready_ = false;
  FillWithBrush(path_);
  StrokeWithPen(path_);
  path_.Clear();
  return true;
}

void DC::StretchDraw(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, const Image& Picture) {
  if (Picture.Empty() || Left == Right || Top == Bottom) return;
  device_->SetAntialias(false);
  device_->DrawImage(Picture, {double(Left), double(Top)}, {double(Right), double(Top)},
                     {double(Left), double(Bottom)}, Interpolation::Nearest);
}

}  // namespace plat::gdi
