/*
 * A Device that writes its drawing as EMF records through the writer emf_, with coordinates
 * multiplied by Scale and a world transform that divides them back into pixels. The clip is kept
 * in clip_ and written only when something is drawn: SyncClip replays it into the saved DC level
 * first. Solid fills, linear gradients cut into colour bands, strokes (dashed ones as flattened
 * polylines) and images as StretchDIBits or AlphaBlend each create their brush or pen in one
 * reused slot, select it, draw, and then deselect and delete it. Finish ends the file.
 */
#include "platform/EmfDevice.h"

#include <algorithm>
#include <cmath>

namespace plat {

using meta::Bytes;

namespace {
// Stock objects are selected by index with the high bit set. Brushes and pens each reuse one
// object slot, which is freed after every use.
constexpr uint32_t StockNullBrush = 0x80000005, StockBlackPen = 0x80000007, StockNullPen = 0x80000008;
constexpr uint32_t BrushObject = 1, PenObject = 2;
constexpr double Limit = 1073741823.0;  // logical coordinates stay well inside 32 bits

// Swaps red and blue and drops alpha: 0xFF112233 becomes 0x00332211.
uint32_t ColorRef(uint32_t Argb) { return ((Argb >> 16) & 0xFF) | (Argb & 0xFF00) | ((Argb & 0xFF) << 16); }
}  // namespace

EmfDevice::EmfDevice(int32_t Width, int32_t Height, double Dpi, uint64_t MaxBytes)
    : emf_(Width, Height, Dpi, MaxBytes) {
  // Logical units of a sixteenth of a pixel.
  Bytes xform;
  // The order is eM11, eM12, eM21, eM22, eDx, eDy. Points are written times Scale, so this maps
  // them back onto device pixels.
  for (float f : {1.0f / Scale, 0.0f, 0.0f, 1.0f / Scale, 0.0f, 0.0f}) xform.F32(f);
  emf_.Record(emr::SetWorldTransform, xform);
  Bytes mode;
  mode.U32(1);  // TRANSPARENT background for pens
  emf_.Record(emr::SetBkMode, mode);
  Bytes stretch;
  stretch.U32(3);  // COLORONCOLOR
  emf_.Record(emr::SetStretchBltMode, stretch);
  // The level that holds the clip; a new clip restores it and saves it again.
  emf_.Record(emr::SaveDC);
  emf_.UseHandle(PenObject);
}

const std::string& EmfDevice::Finish() { return emf_.Finish(); }

// Nothing is written once the writer is finished or while the clip leaves no area within the page.
bool EmfDevice::Drawable() const { return !emf_.Finished() && !clip_.Empty(Width(), Height()); }

void EmfDevice::Point(Bytes& B, PointD P) {
  B.I32(meta::ClampRound(P.X * Scale, Limit));
  B.I32(meta::ClampRound(P.Y * Scale, Limit));
}

// Rounds outward: X 1.2 with width 3.5 gives 1 and ceil(4.7) = 5.
void EmfDevice::Bounds(Bytes& B, const RectD& R) {
  // Device pixels, inclusive.
  B.I32(meta::ClampRound(std::floor(R.X), Limit));
  B.I32(meta::ClampRound(std::floor(R.Y), Limit));
  B.I32(meta::ClampRound(std::ceil(R.X + R.Width), Limit));
  B.I32(meta::ClampRound(std::ceil(R.Y + R.Height), Limit));
}

void EmfDevice::SelectStock(uint32_t Index) {
  Bytes b;
  b.U32(Index);
  emf_.Record(emr::SelectObject, b);
}

void EmfDevice::DeleteObject(uint32_t Index) {
  Bytes b;
  b.U32(Index);
  emf_.Record(emr::DeleteObject, b);
}

// The fields are slot, style, colour and hatch. The brush stays selected until the caller selects
// the null brush and deletes the slot.
void EmfDevice::CreateBrush(uint32_t Argb) {
  Bytes b;
  b.U32(BrushObject);
  b.U32(0);  // BS_SOLID
  b.U32(ColorRef(Argb));
  b.U32(0);
  emf_.Record(emr::CreateBrushIndirect, b);
  SelectStock(BrushObject);
}

void EmfDevice::SetFillMode(FillRule Rule) {
  // WINDING is 2 and ALTERNATE is 1. fillMode_ changes only when the record was written, so a
  // failed record is tried again next time.
  const int mode = Rule == FillRule::Winding ? 2 : 1;
  if (mode == fillMode_) return;
  Bytes b;
  b.U32(uint32_t(mode));
  if (emf_.Record(emr::SetPolyFillMode, b)) fillMode_ = mode;
}

// Walks the ops with a separate point index: a move and a line take one point each, a cubic takes
// three and a close takes none.
void EmfDevice::PathRecords(const Path& Shape) {
  emf_.Record(emr::BeginPath);
  const auto& pts = Shape.Points();
  const auto& ops = Shape.Ops();
  size_t i = 0;
  for (size_t k = 0; k < ops.size();) {
    switch (ops[k]) {
      case Path::opMove: {
        Bytes b;
        Point(b, pts[i++]);
        emf_.Record(emr::MoveToEx, b);
        ++k;
        break;
      }
      case Path::opLine:
      case Path::opCubic: {
        // A run of segments of one kind is one record.
        const Path::Op kind = ops[k];
        // Consecutive ops of one kind share a record. For example, line, line, cubic, cubic gives
        // a PolyLineTo with 2 points and then a PolyBezierTo with 6. The cap is tested before each
        // op, so a Bezier record may reach 100002 points.
        const size_t per = kind == Path::opLine ? 1 : 3;
        size_t n = 0;
        // The bounds cover only the run's own points, not the current position it starts from.
        RectD box{pts[i].X, pts[i].Y, 0, 0};
        Bytes points;
        while (k < ops.size() && ops[k] == kind && n < 100000) {
          for (size_t j = 0; j < per; ++j) {
            const PointD p = pts[i++];
            Point(points, p);
            // The far edges are taken before X and Y move, so growing leftward keeps the old right
            // edge.
            const double x1 = std::max(box.X + box.Width, p.X), y1 = std::max(box.Y + box.Height, p.Y);
            box.X = std::min(box.X, p.X);
            box.Y = std::min(box.Y, p.Y);
            box.Width = x1 - box.X;
            box.Height = y1 - box.Y;
          }
          n += per;
          ++k;
        }
        Bytes b;
        Bounds(b, box);
        b.U32(uint32_t(n));
        b.Raw(points.Data());
        emf_.Record(kind == Path::opLine ? emr::PolyLineTo : emr::PolyBezierTo, b);
        break;
      }
      case Path::opClose:
        emf_.Record(emr::CloseFigure);
        ++k;
        break;
    }
  }
  emf_.Record(emr::EndPath);
}

// Each polyline must have at least one point.
void EmfDevice::PolylineRecords(const std::vector<meta::Polyline>& Lines) {
  Path p;
  for (const meta::Polyline& l : Lines) {
    p.MoveTo(l.Points[0].X, l.Points[0].Y);
    for (size_t i = 1; i < l.Points.size(); ++i) p.LineTo(l.Points[i].X, l.Points[i].Y);
    if (l.Closed) p.Close();
  }
  PathRecords(p);
}

// RestoreDC -1 returns to the level the constructor saved, which drops the old clip. SaveDC then
// keeps that clean level for the next change. Each clip path is ANDed in. An empty clip list
// leaves no clip.
void EmfDevice::SyncClip() {
  if (emitted_ == clip_.Items()) return;
  Bytes level;
  level.I32(-1);
  emf_.Record(emr::RestoreDC, level);
  emf_.Record(emr::SaveDC);
  // The restore also brings back the earlier fill mode, so the cache is cleared to force the next
  // SetFillMode to write.
  fillMode_ = 0;
  for (const auto& item : clip_.Items()) {
    SetFillMode(item->Rule);
    PathRecords(item->Shape);
    Bytes mode;
    mode.U32(1);  // RGN_AND
    emf_.Record(emr::SelectClipPath, mode);
  }
  emitted_ = clip_.Items();
}

void EmfDevice::Fill(const Path& Shape, FillRule Rule, const Paint& With) {
  if (Shape.Empty() || !Shape.Finite() || !Drawable()) return;
  if (With.Type == Paint::Linear) {
    FillGradient(Shape, Rule, With);
    return;
  }
  if ((With.Argb >> 24) == 0) return;
  // The clip is written before the path because SyncClip's own BeginPath/EndPath would replace a
  // path already begun.
  SyncClip();
  SetFillMode(Rule);
  CreateBrush(With.Argb);
  PathRecords(Shape);
  Bytes b;
  Bounds(b, meta::PathBounds(Shape));
  emf_.Record(emr::FillPath, b);
  // The null brush is selected first so the slot is not selected when it is deleted.
  SelectStock(StockNullBrush);
  DeleteObject(BrushObject);
}

void EmfDevice::FillGradient(const Path& Shape, FillRule Rule, const Paint& With) {
  for (double v : {With.P0.X, With.P0.Y, With.P1.X, With.P1.Y})
    if (!std::isfinite(v)) return;
  const RectD area = meta::Intersect(meta::PathBounds(Shape), ClipBounds());
  if (!(area.Width > 0 && area.Height > 0)) return;
  const std::vector<meta::Polyline> lines = meta::FlattenPath(Shape, 0.25);
  size_t points = 0;
  for (const auto& l : lines) points += l.Points.size();
  if (points == 0) return;
  // Stripes times points stay within a few million.
  const int bands = int(std::clamp<size_t>(4000000 / points, 1, 1024));
  SyncClip();
  SetFillMode(Rule);
  // The null pen is selected so the band polygons get no outline. The black pen comes back at the
  // end.
  SelectStock(StockNullPen);
  for (const meta::GradientBand& band : meta::GradientBands(With, area, bands)) {
    if ((band.Argb >> 24) == 0) continue;
    Bytes counts, pts;
    uint32_t polys = 0, total = 0;
    for (const auto& l : lines) {
      // Each flattened figure is cut to the band's convex corners. The figure pieces of one band
      // become one PolyPolygon: counts first, then points.
      const std::vector<PointD> part = meta::ClipToConvex(l.Points, band.Corners);
      if (part.empty()) continue;
      counts.U32(uint32_t(part.size()));
      for (const PointD& p : part) Point(pts, p);
      ++polys;
      total += uint32_t(part.size());
    }
    if (polys == 0) continue;
    CreateBrush(band.Argb);
    Bytes b;
    Bounds(b, area);
    b.U32(polys);
    b.U32(total);
    b.Raw(counts.Data());
    b.Raw(pts.Data());
    emf_.Record(emr::PolyPolygon, b);
    SelectStock(StockNullBrush);
    DeleteObject(BrushObject);
  }
  SelectStock(StockBlackPen);
}

void EmfDevice::Stroke(const Path& Shape, const StrokeStyle& Pen) {
  if (Shape.Empty() || !Shape.Finite() || !std::isfinite(Pen.Width) || !Drawable()) return;
  if ((Pen.Argb >> 24) == 0) return;
  double offset = 0;
  const std::vector<double> dashes = meta::DashLengths(Pen, offset);
  std::vector<meta::Polyline> pieces;
  if (!dashes.empty()) {
    pieces = meta::DashPolylines(meta::FlattenPath(Shape, 0.25), dashes, offset);
    if (pieces.empty()) return;
  }
  SyncClip();
  // A width of zero or less makes a cosmetic pen one unit wide. Otherwise it is a geometric pen
  // with cap bits (round 0, square 0x100, flat 0x200) and join bits (round 0, bevel 0x1000, miter
  // 0x2000).
  const bool hairline = !(Pen.Width > 0);
  uint32_t style = 0;
  if (!hairline) {
    style = 0x00010000;  // PS_GEOMETRIC
    style |= Pen.Cap == LineCap::Round ? 0x000 : Pen.Cap == LineCap::Square ? 0x100 : 0x200;
    style |= Pen.Join == LineJoin::Round ? 0x0000 : Pen.Join == LineJoin::Bevel ? 0x1000 : 0x2000;
  }
  Bytes b;
  // The layout is slot, four zero bitmap offsets and sizes, style, width, brush style, colour,
  // hatch and style-entry count.
  b.U32(PenObject);
  b.U32(0);  // no brush bitmap
  b.U32(0);
  b.U32(0);
  b.U32(0);
  b.U32(style);
  // The width is in logical units and is at least 1.
  b.U32(hairline ? 1u : uint32_t(std::max(1, meta::ClampRound(Pen.Width * Scale, Limit))));
  b.U32(0);  // BS_SOLID
  b.U32(ColorRef(Pen.Argb));
  b.U32(0);
  b.U32(0);  // no style entries
  b.U32(0);  // (the one style entry that readers expect room for)
  emf_.Record(emr::ExtCreatePen, b);
  SelectStock(PenObject);
  if (dashes.empty()) PathRecords(Shape);
  else PolylineRecords(pieces);
  Bytes s;
  // The bounds are the path's box, not widened by the pen.
  Bounds(s, meta::PathBounds(Shape));
  emf_.Record(emr::StrokePath, s);
  SelectStock(StockBlackPen);
  DeleteObject(PenObject);
}

void EmfDevice::ClipIntersect(const Path& Shape, FillRule Rule) {
  // Clip paths that are not finite are ignored. The clip reaches the file only at the next
  // SyncClip.
  if (!Shape.Finite()) return;
  clip_.Intersect(Shape, Rule);
}

void EmfDevice::ClipReset() { clip_.Reset(); }

RectD EmfDevice::ClipBounds() const { return clip_.Bounds(Width(), Height()); }

// Save and Restore change only clip_ and write no SaveDC/RestoreDC, so the DC stack keeps just the
// constructor's level.
void EmfDevice::Save() { clip_.Save(); }

void EmfDevice::Restore() { clip_.Restore(); }

void EmfDevice::DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                          double Opacity) {
  if (!Drawable()) return;
  meta::PlacedImage placed = meta::PlaceImage(Source, P0, P1, P2, Opacity);
  if (!placed.Valid) return;
  const Image& img = placed.Pixels;
  const int bits = placed.HasAlpha ? 32 : 24;
  // 24-bit rows are padded to 4 bytes: a width of 5 gives 15 bytes, padded to 16.
  const uint64_t stride = bits == 32 ? uint64_t(img.Width) * 4 : (uint64_t(img.Width) * 3 + 3) & ~uint64_t(3);
  // An image that would not fit marks the writer as overflowed and draws nothing.
  if (stride * uint64_t(img.Height) + 256 > emf_.Room()) {
    emf_.MarkOverflow();
    return;
  }
  const std::string header = meta::DibHeader(img.Width, img.Height, bits);
  const std::string pixels = meta::DibBits(img, bits);
  SyncClip();
  const int32_t x = meta::ClampRound(placed.Dest.X * Scale, Limit), y = meta::ClampRound(placed.Dest.Y * Scale, Limit);
  const int32_t cx = std::max(1, meta::ClampRound(placed.Dest.Width * Scale, Limit));
  const int32_t cy = std::max(1, meta::ClampRound(placed.Dest.Height * Scale, Limit));
  Bytes b;
  Bounds(b, placed.Dest);
  if (!placed.HasAlpha) {
    b.I32(x);
    b.I32(y);
    b.I32(0);
    b.I32(0);
    b.I32(img.Width);
    b.I32(img.Height);
    // 80 is the length of this record's fixed part, so the header and then the pixels follow right
    // after it.
    b.U32(80);
    b.U32(uint32_t(header.size()));
    b.U32(80 + uint32_t(header.size()));
    b.U32(uint32_t(pixels.size()));
    b.U32(0);           // DIB_RGB_COLORS
    b.U32(0x00CC0020);  // SRCCOPY
    b.I32(cx);
    b.I32(cy);
    b.Raw(header);
    b.Raw(pixels);
    emf_.Record(emr::StretchDIBits, b);
  } else {
    b.I32(x);
    b.I32(y);
    b.I32(cx);
    b.I32(cy);
    b.U8(0);    // AC_SRC_OVER
    b.U8(0);
    b.U8(255);  // no constant alpha
    b.U8(1);    // AC_SRC_ALPHA: premultiplied per-pixel alpha
    b.I32(0);
    b.I32(0);
    // Identity source transform, then background colour 0 and DIB_RGB_COLORS.
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) b.F32(f);
    b.U32(0);
    b.U32(0);
    // The fixed part here is 108 bytes long.
    b.U32(108);
    b.U32(uint32_t(header.size()));
    b.U32(108 + uint32_t(header.size()));
    b.U32(uint32_t(pixels.size()));
    b.I32(img.Width);
    b.I32(img.Height);
    b.Raw(header);
    b.Raw(pixels);
    emf_.Record(emr::AlphaBlend, b);
  }
}

}  // namespace plat
