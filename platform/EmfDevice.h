#pragma once
// EmfDevice: a Device that records what is drawn on it as an enhanced metafile of plain GDI
// records. Logical units are sixteenths of a pixel (an anisotropic mapping of 16 logical units to
// one device pixel), so shapes keep their sub-pixel positions.
//
// What the records hold:
//   fills       a path with the fill rule and a solid brush; a linear gradient as stripes of solid
//               colour cut to the shape (as plain GDI draws it);
//   strokes     a path with a geometric pen (width, caps, joins); dashes are cut into their pieces;
//   clip        the clip paths intersected into a saved device context, set again after a restore;
//   pictures    stretched device-independent bitmaps, with per-pixel alpha when the picture has any.
// GDI has no transparency for shapes: a colour with alpha 0 draws nothing, any other alpha draws
// opaque. Blend modes and anti-aliasing do not exist in the records and are ignored.
#include <cstdint>
#include <string>

#include "platform/Device.h"
#include "platform/EmfWriter.h"
#include "platform/MetafileGeometry.h"

namespace plat {

class EmfDevice : public Device {
 public:
  static constexpr int32_t Scale = 16;

  EmfDevice(int32_t Width, int32_t Height, double Dpi = 96, uint64_t MaxBytes = EmfWriter::DefaultMaxBytes);

  // Ends the recording (once) and gives the metafile's bytes; later drawing is ignored.
  const std::string& Finish();
  bool Overflowed() const { return emf_.Overflowed(); }

  int32_t Width() const override { return emf_.Width(); }
  int32_t Height() const override { return emf_.Height(); }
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
  bool Drawable() const;
  void SyncClip();
  void SetFillMode(FillRule Rule);
  void PathRecords(const Path& Shape);
  void PolylineRecords(const std::vector<meta::Polyline>& Lines);
  void Bounds(meta::Bytes& B, const RectD& R);
  void SelectStock(uint32_t Index);
  void CreateBrush(uint32_t Argb);
  void DeleteObject(uint32_t Index);
  void Point(meta::Bytes& B, PointD P);
  void FillGradient(const Path& Shape, FillRule Rule, const Paint& With);

  EmfWriter emf_;
  meta::ClipStack clip_;
  meta::ClipStack::List emitted_;
  int fillMode_ = 0;  // 0 unknown, else the record's value
};

}  // namespace plat
