#include "platform/EmfPlusDevice.h"

#include <algorithm>
#include <cmath>

#include "platform/Bitmap.h"
#include "platform/PngCodec.h"

namespace plat {

using meta::Bytes;

namespace {

// Object slot 0 stays empty: a picture record names slot 0 when it uses no image attributes.
constexpr uint8_t PathId = 1, PenId = 2, BrushId = 3, ImageId = 4, ClipPathId = 5;
constexpr uint32_t UnitPixel = 2;
// Path point types.
constexpr uint8_t PointStart = 0, PointLine = 1, PointBezier = 3, PointClose = 0x80;

float F(double V) {
  if (!std::isfinite(V)) return 0;
  return float(std::clamp(V, -1e30, 1e30));
}

void BrushVersion(Bytes& B, uint32_t Type) {
  B.U32(emfplus::Version);
  B.U32(Type);
}

// A linear gradient brush for Paint over Area: a rectangle from P0 along the axis, one axis length
// wide, turned by the brush transform; preset colours give the stops. Where Area reaches beyond
// the axis, the rectangle is lengthened and the stops moved, so that the end colours continue.
void LinearBrush(Bytes& B, const Paint& With, const RectD& Area) {
  const double dx = With.P1.X - With.P0.X, dy = With.P1.Y - With.P0.Y;
  const double len2 = dx * dx + dy * dy;
  double t0 = 0, t1 = 1;
  const PointD corners[4] = {{Area.X, Area.Y},
                             {Area.X + Area.Width, Area.Y},
                             {Area.X + Area.Width, Area.Y + Area.Height},
                             {Area.X, Area.Y + Area.Height}};
  for (const PointD& c : corners) {
    const double t = ((c.X - With.P0.X) * dx + (c.Y - With.P0.Y) * dy) / len2;
    if (With.Extend == GradientExtend::Pad) {
      t0 = std::min(t0, t);
      t1 = std::max(t1, t);
    }
  }
  std::vector<std::pair<double, uint32_t>> stops;
  const auto& s = With.Stops;
  if (With.Extend == GradientExtend::Pad) {
    stops.push_back({0.0, s.front().Argb});
    for (const GradientStop& st : s) stops.push_back({(std::clamp(st.Offset, 0.0, 1.0) - t0) / (t1 - t0), st.Argb});
    stops.push_back({1.0, s.back().Argb});
  } else {
    for (const GradientStop& st : s) stops.push_back({std::clamp(st.Offset, 0.0, 1.0), st.Argb});
    if (stops.front().first > 0) stops.insert(stops.begin(), {0.0, s.front().Argb});
    if (stops.back().first < 1) stops.push_back({1.0, s.back().Argb});
  }
  // Positions never go back.
  for (size_t i = 1; i < stops.size(); ++i) stops[i].first = std::max(stops[i].first, stops[i - 1].first);
  stops.front().first = 0;
  stops.back().first = 1;
  BrushVersion(B, 4);  // LinearGradient
  B.U32(0x02 | 0x04);  // a transform and preset colours
  B.I32(0);  // tile: padding is drawn by the lengthened rectangle
  // The rectangle in brush space is the unit square; the transform maps it onto the axis.
  B.F32(0);
  B.F32(0);
  B.F32(1);
  B.F32(1);
  B.U32(stops.front().second);
  B.U32(stops.back().second);
  B.U32(0);
  B.U32(0);
  const PointD a{With.P0.X + dx * t0, With.P0.Y + dy * t0};
  const double ex = dx * (t1 - t0), ey = dy * (t1 - t0);
  for (double v : {ex, ey, -ey, ex, a.X, a.Y}) B.F32(F(v));
  B.U32(uint32_t(stops.size()));
  for (const auto& st : stops) B.F32(F(st.first));
  for (const auto& st : stops) B.U32(st.second);
}

}  // namespace

EmfPlusDevice::EmfPlusDevice(int32_t Width, int32_t Height, double Dpi, uint64_t MaxBytes)
    : emf_(Width, Height, Dpi, MaxBytes) {
  const uint32_t dpi = uint32_t(std::isfinite(Dpi) && Dpi >= 1 ? std::min(std::nearbyint(Dpi), 1e6) : 96);
  Bytes h;
  h.U32(emfplus::Version);
  h.U32(1);  // the reference device was a display
  h.U32(dpi);
  h.U32(dpi);
  PlusRecord(emfplus::Header, 0, h);
  Bytes scale;
  scale.F32(1.0f);
  PlusRecord(emfplus::SetPageTransform, UnitPixel, scale);
  PlusRecord(emfplus::SetPixelOffsetMode, 4, Bytes());  // half
  SyncState(false);
}

bool EmfPlusDevice::PlusRecord(uint16_t Type, uint16_t Flags, const Bytes& Data) {
  Bytes c;
  const uint32_t size = 12 + uint32_t((Data.Size() + 3) & ~size_t(3));
  c.U32(4 + size);
  c.U32(emfplus::CommentId);
  c.U16(Type);
  c.U16(Flags);
  c.U32(size);
  c.U32(uint32_t(size - 12));
  c.Raw(Data.Data());
  c.Pad4();
  return emf_.Record(emr::Comment, c);
}

bool EmfPlusDevice::DefineObject(uint8_t Id, uint8_t Kind, const Bytes& Data) {
  const uint16_t flags = uint16_t(Id | (uint16_t(Kind) << 8));
  const std::string& d = Data.Data();
  if (d.size() <= emfplus::MaxObjectChunk) return PlusRecord(emfplus::Object, flags, Data);
  if (d.size() + 4096 > emf_.Room()) {
    emf_.MarkOverflow();
    return false;
  }
  // Continued: every record but the last has the continue flag and the whole object's size.
  for (size_t at = 0; at < d.size(); at += emfplus::MaxObjectChunk) {
    const size_t n = std::min(emfplus::MaxObjectChunk, d.size() - at);
    const bool last = at + n == d.size();
    Bytes chunk;
    if (!last) chunk.U32(uint32_t(d.size()));
    chunk.Raw(d.data() + at, n);
    if (!PlusRecord(emfplus::Object, uint16_t(flags | (last ? 0 : 0x8000)), chunk)) return false;
  }
  return true;
}

bool EmfPlusDevice::DefinePath(uint8_t Id, const Path& Shape) {
  const auto& pts = Shape.Points();
  Bytes points, types;
  uint32_t count = 0;
  size_t i = 0;
  bool open = false;
  for (Path::Op op : Shape.Ops()) {
    switch (op) {
      case Path::opMove:
        points.F32(F(pts[i].X));
        points.F32(F(pts[i].Y));
        types.U8(PointStart);
        ++i;
        ++count;
        open = true;
        break;
      case Path::opLine:
        if (!open) return false;
        points.F32(F(pts[i].X));
        points.F32(F(pts[i].Y));
        types.U8(PointLine);
        ++i;
        ++count;
        break;
      case Path::opCubic:
        if (!open) return false;
        for (int k = 0; k < 3; ++k) {
          points.F32(F(pts[i].X));
          points.F32(F(pts[i].Y));
          types.U8(PointBezier);
          ++i;
          ++count;
        }
        break;
      case Path::opClose:
        if (count > 0) {
          std::string& t = types.Data();
          t.back() = char(uint8_t(t.back()) | PointClose);
        }
        open = false;
        break;
    }
  }
  if (count == 0) return false;
  Bytes b;
  b.U32(emfplus::Version);
  b.U32(count);
  b.U32(0);  // float points, absolute
  b.Raw(points.Data());
  b.Raw(types.Data());
  b.Pad4();
  return DefineObject(Id, emfplus::ObjectPath, b);
}

void EmfPlusDevice::SyncState(bool Antialias) {
  if (int(Antialias) != emittedAntialias_) {
    // Smoothing mode in bits 1..7, on/off in bit 0.
    const uint16_t flags = Antialias ? uint16_t((4 << 1) | 1) : uint16_t(3 << 1);
    if (PlusRecord(emfplus::SetAntiAliasMode, flags, Bytes())) emittedAntialias_ = int(Antialias);
  }
  if (emitted_ == clip_.Items()) return;
  PlusRecord(emfplus::ResetClip, 0, Bytes());
  for (const auto& item : clip_.Items()) {
    if (!DefinePath(ClipPathId, item->Shape)) continue;
    // Combine mode intersect (1) in bits 8..11.
    PlusRecord(emfplus::SetClipPath, uint16_t((1 << 8) | ClipPathId), Bytes());
  }
  emitted_ = clip_.Items();
}

bool EmfPlusDevice::Drawable() const { return !emf_.Finished() && !clip_.Empty(Width(), Height()); }

const std::string& EmfPlusDevice::Finish() {
  if (!emf_.Finished()) PlusRecord(emfplus::EndOfFile, 0, Bytes());
  return emf_.Finish();
}

void EmfPlusDevice::Fill(const Path& Shape, FillRule Rule, const Paint& With) {
  if (Shape.Empty() || !Shape.Finite() || !Drawable()) return;
  SyncState(antialias_);
  bool solid = With.Type == Paint::Solid || With.Stops.empty();
  uint32_t colour = With.Type == Paint::Solid ? With.Argb : With.Stops.empty() ? With.Argb : 0;
  if (!solid) {
    for (double v : {With.P0.X, With.P0.Y, With.P1.X, With.P1.Y})
      if (!std::isfinite(v)) return;
    const double dx = With.P1.X - With.P0.X, dy = With.P1.Y - With.P0.Y;
    if (!(dx * dx + dy * dy > 1e-12) || With.Stops.size() == 1) {
      // No axis to spread along, or nothing to spread: the last colour.
      solid = true;
      colour = With.Stops.back().Argb;
    }
  }
  if (solid && (colour >> 24) == 0) return;
  if (!DefinePath(PathId, Shape)) return;
  // A path object carries no fill mode: readers fill it alternate (even-odd), which differs from
  // winding only where a path overlaps itself.
  Bytes b;
  if (solid) {
    b.U32(colour);
    PlusRecord(emfplus::FillPath, uint16_t(0x8000 | PathId), b);
  } else {
    Bytes brush;
    LinearBrush(brush, With, meta::PathBounds(Shape));
    if (!DefineObject(BrushId, emfplus::ObjectBrush, brush)) return;
    b.U32(BrushId);
    PlusRecord(emfplus::FillPath, PathId, b);
  }
}

void EmfPlusDevice::Stroke(const Path& Shape, const StrokeStyle& Pen) {
  if (Shape.Empty() || !Shape.Finite() || !std::isfinite(Pen.Width) || !Drawable()) return;
  if ((Pen.Argb >> 24) == 0) return;
  SyncState(antialias_);
  if (!DefinePath(PathId, Shape)) return;
  Bytes p;
  p.U32(emfplus::Version);
  p.U32(0);
  double offset = 0;
  const std::vector<double> dashes = meta::DashLengths(Pen, offset);
  uint32_t flags = 0x02 | 0x04 | 0x08 | 0x10;  // start cap, end cap, join, miter limit
  if (!dashes.empty()) flags |= 0x20 | 0x40 | 0x80 | 0x100;  // line style, dash cap, offset, dashes
  p.U32(flags);
  p.U32(UnitPixel);
  // A hairline is one pixel wide.
  const double width = Pen.Width > 0 ? Pen.Width : 1.0;
  p.F32(F(width));
  const int32_t cap = Pen.Cap == LineCap::Round ? 2 : Pen.Cap == LineCap::Square ? 1 : 0;
  p.I32(cap);
  p.I32(cap);
  p.I32(Pen.Join == LineJoin::Round ? 2 : Pen.Join == LineJoin::Bevel ? 1 : 0);
  p.F32(F(std::isfinite(Pen.MiterLimit) && Pen.MiterLimit >= 1 ? Pen.MiterLimit : 10));
  if (!dashes.empty()) {
    p.I32(5);  // custom
    p.I32(Pen.Cap == LineCap::Round ? 2 : 0);
    p.F32(F(offset / width));
    p.U32(uint32_t(dashes.size()));
    for (double d : dashes) p.F32(F(std::max(d / width, 1e-4)));
  }
  BrushVersion(p, 0);
  p.U32(Pen.Argb);
  if (!DefineObject(PenId, emfplus::ObjectPen, p)) return;
  Bytes b;
  b.U32(PenId);
  PlusRecord(emfplus::DrawPath, PathId, b);
}

void EmfPlusDevice::ClipIntersect(const Path& Shape, FillRule Rule) {
  if (!Shape.Finite()) return;
  clip_.Intersect(Shape, Rule);
}

void EmfPlusDevice::ClipReset() { clip_.Reset(); }

RectD EmfPlusDevice::ClipBounds() const { return clip_.Bounds(Width(), Height()); }

void EmfPlusDevice::Save() {
  clip_.Save();
  savedAntialias_.push_back(antialias_);
}

void EmfPlusDevice::Restore() {
  if (!clip_.Restore()) return;
  antialias_ = savedAntialias_.back();
  savedAntialias_.pop_back();
}

void EmfPlusDevice::DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                              double Opacity) {
  if (!Drawable() || Source.Empty()) return;
  for (double v : {P0.X, P0.Y, P1.X, P1.Y, P2.X, P2.Y, Opacity})
    if (!std::isfinite(v)) return;
  if ((P1.X - P0.X) * (P2.Y - P0.Y) - (P1.Y - P0.Y) * (P2.X - P0.X) == 0) return;
  if (Source.Pixels.size() < size_t(Source.Width) * size_t(Source.Height) * 4) return;
  // Raw pixels bound what the compressed picture can take.
  if (uint64_t(Source.Width) * uint64_t(Source.Height) * 4 + 65536 > emf_.Room()) {
    emf_.MarkOverflow();
    return;
  }
  SyncState(antialias_);
  const int interpolation = Quality == Interpolation::Nearest ? 5 : 4;
  if (interpolation != emittedInterpolation_ && PlusRecord(emfplus::SetInterpolationMode, uint16_t(interpolation), Bytes()))
    emittedInterpolation_ = interpolation;
  // The picture as PNG, its alpha scaled by the opacity.
  const double opacity = std::clamp(Opacity, 0.0, 1.0);
  Bitmap bmp(Source.Width, Source.Height, pf32bit);
  bool alpha = false;
  for (int32_t y = 0; y < Source.Height; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    const uint8_t* src = Source.Pixel(0, y);
    for (int32_t x = 0; x < Source.Width; ++x) {
      row[x * 4] = src[x * 4];
      row[x * 4 + 1] = src[x * 4 + 1];
      row[x * 4 + 2] = src[x * 4 + 2];
      const uint8_t a = uint8_t(std::nearbyint(src[x * 4 + 3] * opacity));
      row[x * 4 + 3] = a;
      alpha = alpha || a != 255;
    }
  }
  TMemoryStream png;
  try {
    EncodePng(bmp, png, alpha);
  } catch (const std::exception&) {
    return;
  }
  Bytes img;
  img.U32(emfplus::Version);
  img.U32(1);  // bitmap
  img.I32(Source.Width);
  img.I32(Source.Height);
  img.I32(0);           // stride: not used for compressed data
  img.U32(0x0026200A);  // 32 bits per pixel ARGB
  img.U32(1);           // compressed
  img.Raw(png.Bytes());
  img.Pad4();
  if (!DefineObject(ImageId, emfplus::ObjectImage, img)) return;
  Bytes d;
  d.U32(0);  // no image attributes: slot 0 is never defined
  d.I32(int32_t(UnitPixel));
  d.F32(0);
  d.F32(0);
  d.F32(float(Source.Width));
  d.F32(float(Source.Height));
  d.U32(3);
  for (PointD p : {P0, P1, P2}) {
    d.F32(F(p.X));
    d.F32(F(p.Y));
  }
  PlusRecord(emfplus::DrawImagePoints, ImageId, d);
}

}  // namespace plat
