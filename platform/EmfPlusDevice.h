#pragma once
// EmfPlusDevice: a Device that records what is drawn on it as an EMF+ metafile (EMF+ records
// only, carried in comment records of an enhanced metafile). Coordinates are pixels (page unit
// pixel, scale 1) as 32-bit floats, colours keep their alpha.
//
// What the records hold:
//   fills       a path object and a solid colour, or a linear gradient brush object (preset
//               colours along the axis, stretched so that the shape lies within it: the end
//               colours continue beyond the ends);
//   strokes     a path object and a pen object (width, caps, joins, miter limit, dashes in pen
//               widths with their offset);
//   clip        clip paths intersected into the clip; ResetClip and the saved paths again after a
//               restore;
//   pictures    a bitmap object holding PNG data, drawn onto the parallelogram of three points.
// Objects longer than one record holds are continued over several records. Blend modes do not
// exist in EMF+ and are ignored; path objects carry no fill mode, so readers fill them even-odd.
#include <cstdint>
#include <string>

#include "platform/Device.h"
#include "platform/EmfWriter.h"
#include "platform/MetafileGeometry.h"

namespace plat {

namespace emfplus {
constexpr uint16_t Header = 0x4001, EndOfFile = 0x4002, Object = 0x4008, FillPath = 0x4014, DrawPath = 0x4015,
                   DrawImagePoints = 0x401B, SetAntiAliasMode = 0x401E, SetInterpolationMode = 0x4021,
                   SetPixelOffsetMode = 0x4022, SetPageTransform = 0x4030, ResetClip = 0x4031,
                   SetClipPath = 0x4033;
constexpr uint32_t Version = 0xDBC01002;
constexpr uint32_t CommentId = 0x2B464D45;  // "EMF+"
// Object kinds in the flags of an object record.
constexpr uint8_t ObjectBrush = 1, ObjectPen = 2, ObjectPath = 3, ObjectImage = 5;
// Most object bytes one object record carries.
constexpr size_t MaxObjectChunk = 65020 - 16;
}  // namespace emfplus

class EmfPlusDevice : public Device {
 public:
  EmfPlusDevice(int32_t Width, int32_t Height, double Dpi = 96, uint64_t MaxBytes = EmfWriter::DefaultMaxBytes);

  // Ends the recording (once): the EMF+ end-of-file record, then the metafile's own end; gives
  // the bytes. Later drawing is ignored.
  const std::string& Finish();
  bool Overflowed() const { return emf_.Overflowed(); }

  int32_t Width() const override { return emf_.Width(); }
  int32_t Height() const override { return emf_.Height(); }
  void SetAntialias(bool On) override { antialias_ = On; }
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
  bool PlusRecord(uint16_t Type, uint16_t Flags, const meta::Bytes& Data);
  bool DefineObject(uint8_t Id, uint8_t Kind, const meta::Bytes& Data);
  bool DefinePath(uint8_t Id, const Path& Shape);
  void SyncState(bool Antialias);

  EmfWriter emf_;
  meta::ClipStack clip_;
  meta::ClipStack::List emitted_;
  bool antialias_ = false;
  int emittedAntialias_ = -1;
  int emittedInterpolation_ = -1;
  std::vector<bool> savedAntialias_;
};

}  // namespace plat
