#pragma once
// WmfDevice: a Device that records what is drawn on it as a placeable Windows metafile: the
// 22-byte placeable header (bounding box, units per inch, checksum), the metafile header and
// 16-bit records. Logical units are a power-of-two fraction of a pixel (up to a sixteenth) chosen
// so that the page fits the 16-bit coordinates; a page too large for that is scaled down.
//
// What the records hold:
//   fills       polygons of the flattened path with the fill rule and a solid brush; a linear
//               gradient as stripes of solid colour cut to the shape;
//   strokes     polylines of the flattened path with a pen of the width, caps and joins; dashes
//               are cut into their pieces;
//   clip        16-bit metafiles clip to rectangles only: the clip is the bounding box of the
//               clip paths;
//   pictures    stretched device-independent bitmaps of 24 bits, transparent parts composed over
//               white (the format has no transparency).
// A colour with alpha 0 draws nothing, any other alpha draws opaque. Blend modes and
// anti-aliasing do not exist in the records and are ignored.
#include <cstdint>
#include <string>

#include "platform/Device.h"
#include "platform/MetafileGeometry.h"

namespace plat {

namespace wmf {
constexpr uint16_t Eof = 0x0000, SaveDC = 0x001E, SetBkMode = 0x0102, SetMapMode = 0x0103, SetPolyFillMode = 0x0106,
                   SetStretchBltMode = 0x0107, RestoreDC = 0x0127, SelectObject = 0x012D, DeleteObject = 0x01F0,
                   SetWindowOrg = 0x020B, SetWindowExt = 0x020C, CreatePenIndirect = 0x02FA,
                   CreateBrushIndirect = 0x02FC, Polyline = 0x0325, IntersectClipRect = 0x0416, PolyPolygon = 0x0538,
                   StretchDIB = 0x0F43;
constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
}  // namespace wmf

class WmfDevice : public Device {
 public:
  static constexpr uint64_t DefaultMaxBytes = uint64_t{1} << 30;
  static constexpr int32_t MaxSide = 1 << 20;

  WmfDevice(int32_t Width, int32_t Height, double Dpi = 96, uint64_t MaxBytes = DefaultMaxBytes);

  // Ends the recording (once) and gives the metafile's bytes; later drawing is ignored.
  const std::string& Finish();
  bool Overflowed() const { return overflowed_; }
  // Logical units per pixel, and per inch (the placeable header's value).
  double UnitsPerPixel() const { return scale_; }
  uint16_t UnitsPerInch() const { return inch_; }

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  void SetAntialias(bool) override {}
  void SetBlendMode(BlendMode) override {}
  void Fill(const Path& Shape, FillRule Rule, const Paint& With) override;
  void Stroke(const Path& Shape, const StrokeStyle& Pen) override;
  void ClipIntersect(const Path& Shape, FillRule Rule) override;
  void ClipReset() override;
  RectD ClipBounds() const override;
  void DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                 double Opacity = 1.0) override;
  void Save() override;
  void Restore() override;

 private:
  bool Record(uint16_t Function, const meta::Bytes& Params);
  bool Drawable() const;
  void SyncClip();
  int16_t X(double V) const;
  int16_t Y(double V) const { return X(V); }
  void SetFillMode(FillRule Rule);
  void Objects(uint32_t PenArgb, int32_t PenStyle, int16_t PenWidth, uint32_t BrushArgb, bool Brush);
  void DropObjects();
  void PolyPolygon(const std::vector<std::vector<PointD>>& Polygons);

  meta::Bytes data_;
  int32_t width_, height_;
  double scale_ = 1;
  uint16_t inch_ = 96;
  uint64_t maxBytes_;
  uint32_t maxRecord_ = 0;
  bool finished_ = false;
  bool overflowed_ = false;
  meta::ClipStack clip_;
  RectD emittedClip_{-1, -1, -1, -1};
  int fillMode_ = 0;
};

}  // namespace plat
