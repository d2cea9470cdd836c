/*
 * Builds a placeable Windows metafile in memory. The constructor writes the placeable header, the
 * metafile header and the mapping setup, then saves a DC level. Fill, Stroke and DrawImage each
 * first bring the recorded clip up to date (SyncClip), then create, select, use and delete a pen
 * and a brush. Every record goes through Record, which stops adding records once the size limit is
 * near. Finish appends the end record and patches the header's size fields.
 */
#include "platform/WmfDevice.h"

#include <algorithm>
#include <cmath>

namespace plat {

using meta::Bytes;

namespace {
constexpr size_t PlaceableSize = 22, HeaderSize = 18;
// Reorders 0xAARRGGBB into the COLORREF layout 0x00BBGGRR and drops alpha; 0xFF112233 gives
// 0x00332211.
uint32_t ColorRef(uint32_t Argb) { return ((Argb >> 16) & 0xFF) | (Argb & 0xFF00) | ((Argb & 0xFF) << 16); }
}  // namespace

WmfDevice::WmfDevice(int32_t Width, int32_t Height, double Dpi, uint64_t MaxBytes)
    : width_(std::clamp(Width, 1, MaxSide)), height_(std::clamp(Height, 1, MaxSide)),
      maxBytes_(std::clamp<uint64_t>(MaxBytes, 4096, 0xFFFFFFF0u)) {
  // A missing, non-finite or below-1 resolution falls back to 96; it is capped so that the inch
  // value fits 16 bits.
  const double dpi = std::isfinite(Dpi) && Dpi >= 1 ? std::min(Dpi, 65535.0) : 96.0;
  const int32_t side = std::max(width_, height_);
  scale_ = 0;
  // Takes the largest factor that keeps both the page side and the units per inch within 16 bits.
  // A 2000-pixel side at 96 dpi gets 16 (32000 units); a 3000-pixel side gets 8 (24000).
  for (double s : {16.0, 8.0, 4.0, 2.0, 1.0})
    if (side * s <= 32767 && dpi * s <= 65535) {
      scale_ = s;
      break;
    }
  // This is reached only when even factor 1 overflows, so side > 32767: a 65534-pixel side gets
  // 0.5.
  if (scale_ == 0) scale_ = std::min(32767.0 / side, 1.0);
  inch_ = uint16_t(std::clamp(std::nearbyint(dpi * scale_), 1.0, 65535.0));
  const int16_t right = int16_t(std::min(32767.0, std::nearbyint(width_ * scale_)));
  const int16_t bottom = int16_t(std::min(32767.0, std::nearbyint(height_ * scale_)));
  Bytes& b = data_;
  b.U32(wmf::PlaceableKey);
  b.U16(0);
  b.I16(0);
  b.I16(0);
  b.I16(right);
  b.I16(bottom);
  b.U16(inch_);
  b.U32(0);
  uint16_t sum = 0;
  // The checksum XORs the ten 16-bit little-endian words written so far (the first 20 bytes).
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(b.Data()[i]) | (uint8_t(b.Data()[i + 1]) << 8));
  b.U16(sum);
  b.U16(1);       // in memory
  b.U16(9);       // header words
  b.U16(0x0300);  // version
  // Patched by Finish at PlaceableSize + 6 with the word count after the placeable header.
  b.U32(0);       // size in words, patched
  b.U16(2);       // objects at once: a pen and a brush
  b.U32(0);       // largest record, patched
  b.U16(0);
  Bytes mode;
  mode.U16(8);  // MM_ANISOTROPIC
  Record(wmf::SetMapMode, mode);
  Bytes org;
  org.I16(0);
  org.I16(0);
  Record(wmf::SetWindowOrg, org);
  Bytes ext;
  // Window extent parameters are stored y first, then x, as all record parameters here are, in
  // reverse order.
  ext.I16(bottom);
  ext.I16(right);
  Record(wmf::SetWindowExt, ext);
  Bytes bk;
  bk.U16(1);  // TRANSPARENT
  Record(wmf::SetBkMode, bk);
  Bytes stretch;
  stretch.U16(3);  // COLORONCOLOR
  Record(wmf::SetStretchBltMode, stretch);
  // The level that holds the clip.
  Record(wmf::SaveDC, Bytes());
}

// Writes one record (size in words, function, parameters padded to even). It refuses once
// finished. It also refuses when the record plus the 6-byte end record would pass maxBytes_, which
// sets overflowed_ and drops the record.
bool WmfDevice::Record(uint16_t Function, const Bytes& Params) {
  if (finished_) return false;
  // A 5-byte parameter block gives 6 + 6 = 12 bytes, i.e. 6 words.
  const uint64_t bytes = 6 + ((uint64_t(Params.Size()) + 1) & ~uint64_t(1));
  if (data_.Size() + bytes + 6 > maxBytes_) {
    overflowed_ = true;
    return false;
  }
  const uint32_t words = uint32_t(bytes / 2);
  data_.U32(words);
  data_.U16(Function);
  data_.Raw(Params.Data());
  if (Params.Size() % 2) data_.U8(0);
  maxRecord_ = std::max(maxRecord_, words);
  return true;
}

// Idempotent: repeated calls return the same bytes without appending another end record.
const std::string& WmfDevice::Finish() {
  if (!finished_) {
    data_.U32(3);
    data_.U16(wmf::Eof);
    maxRecord_ = std::max<uint32_t>(maxRecord_, 3);
    finished_ = true;
    data_.PatchU32(PlaceableSize + 6, uint32_t((data_.Size() - PlaceableSize) / 2));
    data_.PatchU32(PlaceableSize + 12, maxRecord_);
  }
  return data_.Data();
}

// Pixel coordinates are scaled into logical units and limited to the signed 16-bit range by
// ClampRound.
int16_t WmfDevice::X(double V) const { return int16_t(meta::ClampRound(V * scale_, 32767)); }

bool WmfDevice::Drawable() const { return !finished_ && !clip_.Empty(width_, height_); }

// Emits clip records only when the clip's bounding box differs from the one last emitted.
// emittedClip_ starts with width -1, marking that nothing has been emitted yet.
void WmfDevice::SyncClip() {
  const RectD r = clip_.Bounds(width_, height_);
  if (r.X == emittedClip_.X && r.Y == emittedClip_.Y && r.Width == emittedClip_.Width &&
      r.Height == emittedClip_.Height)
    return;
  const bool first = emittedClip_.Width < 0;
  const bool whole = r.X <= 0 && r.Y <= 0 && r.X + r.Width >= width_ && r.Y + r.Height >= height_;
  // A whole-page clip on first use needs no record. Otherwise RestoreDC(-1) returns to the level
  // saved in the constructor, which has no clip, and SaveDC keeps a fresh level for the next
  // change.
  if (!(first && whole)) {
    Bytes level;
    level.I16(-1);
    Record(wmf::RestoreDC, level);
    Record(wmf::SaveDC, Bytes());
    // The restore also undoes any poly fill mode set after the save, so the cache is cleared to
    // force SetFillMode to record it again.
    fillMode_ = 0;
    if (!whole) {
      Bytes b;
      // The rectangle is rounded outward (floor at left/top, ceil at right/bottom) and given
      // bottom, right, top, left.
      b.I16(Y(std::ceil(r.Y + r.Height)));
      b.I16(X(std::ceil(r.X + r.Width)));
      b.I16(Y(std::floor(r.Y)));
      b.I16(X(std::floor(r.X)));
      Record(wmf::IntersectClipRect, b);
    }
  }
  emittedClip_ = r;
}

void WmfDevice::SetFillMode(FillRule Rule) {
  const int mode = Rule == FillRule::Winding ? 2 : 1;
  if (mode == fillMode_) return;
  Bytes b;
  b.U16(uint16_t(mode));
  // The cache changes only when the record was written, so a dropped record is tried again next
  // time.
  if (Record(wmf::SetPolyFillMode, b)) fillMode_ = mode;
}

// Pen and brush always land in slots 0 and 1 because DropObjects deletes both after each drawing;
// the header declares two objects at once.
void WmfDevice::Objects(uint32_t PenArgb, int32_t PenStyle, int16_t PenWidth, uint32_t BrushArgb, bool Brush) {
  // Made objects take the lowest free slots: the pen 0, the brush 1.
  Bytes pen;
  pen.U16(uint16_t(PenStyle));
  pen.I16(PenWidth);
  pen.I16(0);
  pen.U32(ColorRef(PenArgb));
  Record(wmf::CreatePenIndirect, pen);
  Bytes brush;
  brush.U16(Brush ? 0 : 1);  // BS_SOLID or BS_NULL
  brush.U32(ColorRef(BrushArgb));
  brush.U16(0);
  Record(wmf::CreateBrushIndirect, brush);
  for (uint16_t i : {0, 1}) {
    Bytes s;
    s.U16(i);
    Record(wmf::SelectObject, s);
  }
}

void WmfDevice::DropObjects() {
  for (uint16_t i : {0, 1}) {
    Bytes s;
    s.U16(i);
    Record(wmf::DeleteObject, s);
  }
}

void WmfDevice::PolyPolygon(const std::vector<std::vector<PointD>>& Polygons) {
  Bytes b;
  std::vector<const std::vector<PointD>*> use;
  for (const auto& p : Polygons)
    if (p.size() >= 2 && p.size() <= 65535) use.push_back(&p);
  // Polygons with fewer than 2 or more than 65535 points are left out, since counts are 16-bit.
  if (use.empty() || use.size() > 65535) return;
  b.U16(uint16_t(use.size()));
  for (const auto* p : use) b.U16(uint16_t(p->size()));
  for (const auto* p : use)
    for (const PointD& q : *p) {
      b.I16(X(q.X));
      b.I16(Y(q.Y));
    }
  Record(wmf::PolyPolygon, b);
}

void WmfDevice::Fill(const Path& Shape, FillRule Rule, const Paint& With) {
  if (Shape.Empty() || !Shape.Finite() || !Drawable()) return;
  const std::vector<meta::Polyline> lines = meta::FlattenPath(Shape, 0.25);
  if (lines.empty()) return;
  if (With.Type == Paint::Linear) {
    for (double v : {With.P0.X, With.P0.Y, With.P1.X, With.P1.Y})
      if (!std::isfinite(v)) return;
    const RectD area = meta::Intersect(meta::PathBounds(Shape), ClipBounds());
    if (!(area.Width > 0 && area.Height > 0)) return;
    size_t points = 0;
    for (const auto& l : lines) points += l.Points.size();
    // Keeps bands × points near 4,000,000 at most: 10000 flattened points give 400 bands, while
    // 100 points give the cap of 1024.
    const int bands = int(std::clamp<size_t>(4000000 / std::max<size_t>(points, 1), 1, 1024));
    SyncClip();
    SetFillMode(Rule);
    for (const meta::GradientBand& band : meta::GradientBands(With, area, bands)) {
      if ((band.Argb >> 24) == 0) continue;
      std::vector<std::vector<PointD>> parts;
      for (const auto& l : lines) {
        // Each polyline is clipped to the band's convex quadrilateral, so a stripe fills only the
        // shape's part inside it.
        std::vector<PointD> part = meta::ClipToConvex(l.Points, band.Corners);
        if (!part.empty()) parts.push_back(std::move(part));
      }
      if (parts.empty()) continue;
      // Style 5 is a null pen, so only the brush paints the stripe.
      Objects(0, 5, 0, band.Argb, true);  // PS_NULL pen
      PolyPolygon(parts);
      DropObjects();
    }
    return;
  }
  if ((With.Argb >> 24) == 0) return;
  SyncClip();
  SetFillMode(Rule);
  std::vector<std::vector<PointD>> polys;
  for (const auto& l : lines) polys.push_back(l.Points);
  Objects(0, 5, 0, With.Argb, true);
  PolyPolygon(polys);
  DropObjects();
}

void WmfDevice::Stroke(const Path& Shape, const StrokeStyle& Pen) {
  if (Shape.Empty() || !Shape.Finite() || !std::isfinite(Pen.Width) || !Drawable()) return;
  if ((Pen.Argb >> 24) == 0) return;
  std::vector<meta::Polyline> lines = meta::FlattenPath(Shape, 0.25);
  double offset = 0;
  const std::vector<double> dashes = meta::DashLengths(Pen, offset);
  if (!dashes.empty()) lines = meta::DashPolylines(lines, dashes, offset);
  if (lines.empty()) return;
  SyncClip();
  int32_t style = 0;  // PS_SOLID
  // Cap bits: round 0, square 0x100, otherwise flat 0x200. Join bits: round 0, bevel 0x1000,
  // otherwise miter 0x2000.
  style |= Pen.Cap == LineCap::Round ? 0x000 : Pen.Cap == LineCap::Square ? 0x100 : 0x200;
  style |= Pen.Join == LineJoin::Round ? 0x0000 : Pen.Join == LineJoin::Bevel ? 0x1000 : 0x2000;
  // A zero or negative width draws as 1 pixel, and the logical width is never below 1 unit.
  const double w = Pen.Width > 0 ? Pen.Width : 1.0;
  const int16_t width = int16_t(std::max(1, meta::ClampRound(w * scale_, 32767)));
  Objects(Pen.Argb, style, width, 0, false);
  for (const auto& l : lines) {
    std::vector<PointD> pts = l.Points;
    // Closed polylines repeat their first point, since a Polyline record does not close itself.
    if (l.Closed) pts.push_back(pts.front());
    if (pts.size() > 65535) pts.resize(65535);
    Bytes b;
    b.I16(int16_t(pts.size()));
    for (const PointD& q : pts) {
      b.I16(X(q.X));
      b.I16(Y(q.Y));
    }
    if (pts.size() <= 32767) Record(wmf::Polyline, b);
  }
  DropObjects();
}

// Clip and Save/Restore only change the clip stack; SyncClip records its bounding box at the next
// drawing.
void WmfDevice::ClipIntersect(const Path& Shape, FillRule Rule) {
  if (!Shape.Finite()) return;
  clip_.Intersect(Shape, Rule);
}

void WmfDevice::ClipReset() { clip_.Reset(); }

RectD WmfDevice::ClipBounds() const { return clip_.Bounds(width_, height_); }

void WmfDevice::Save() { clip_.Save(); }

void WmfDevice::Restore() { clip_.Restore(); }

void WmfDevice::DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                          double Opacity) {
  if (!Drawable()) return;
  meta::PlacedImage placed = meta::PlaceImage(Source, P0, P1, P2, Opacity);
  if (!placed.Valid) return;
  const Image img = meta::ShrinkImage(placed.Pixels, 32767, 32767);
  // DIB rows are 3 bytes per pixel padded to 4: width 10 gives 32 bytes. The size is checked
  // before the bitmap is built, with 256 bytes allowed for the rest of the record.
  const uint64_t stride = (uint64_t(img.Width) * 3 + 3) & ~uint64_t(3);
  if (data_.Size() + stride * uint64_t(img.Height) + 256 > maxBytes_) {
    overflowed_ = true;
    return;
  }
  SyncClip();
  Bytes b;
  // StretchDIB parameters follow in reverse order: source height, width, y, x, then destination
  // height, width, y, x, then the bitmap header and bits.
  b.U32(0x00CC0020);  // SRCCOPY
  b.U16(0);           // DIB_RGB_COLORS
  b.I16(int16_t(img.Height));
  b.I16(int16_t(img.Width));
  b.I16(0);
  b.I16(0);
  b.I16(int16_t(std::max(1, meta::ClampRound(placed.Dest.Height * scale_, 32767))));
  b.I16(int16_t(std::max(1, meta::ClampRound(placed.Dest.Width * scale_, 32767))));
  b.I16(Y(placed.Dest.Y));
  b.I16(X(placed.Dest.X));
  b.Raw(meta::DibHeader(img.Width, img.Height, 24));
  b.Raw(meta::DibBits(img, 24));
  Record(wmf::StretchDIB, b);
}

}  // namespace plat
