#pragma once
// EmfWriter: the container of an enhanced metafile. It writes the header record, appends the
// records a device gives it and, on Finish, the end-of-file record, then fills the header's
// totals (bytes, record count, object handles). A metafile never grows past its byte limit: a
// record that would pass it is refused and the writer remembers the loss.
#include <cstdint>
#include <string>

#include "platform/MetafileGeometry.h"

namespace plat {

// Record types of enhanced metafiles used by the writers.
namespace emr {
constexpr uint32_t Header = 1, Polygon = 3, Polyline = 4, PolyBezierTo = 5, PolyLineTo = 6, PolyPolygon = 8,
                   SetWindowExtEx = 9, SetWindowOrgEx = 10, SetViewportExtEx = 11, SetViewportOrgEx = 12,
                   Eof = 14, SetMapMode = 17, SetBkMode = 18, SetPolyFillMode = 19, SetStretchBltMode = 21,
                   MoveToEx = 27, SaveDC = 33, RestoreDC = 34, SetWorldTransform = 35, SelectObject = 37, CreateBrushIndirect = 39,
                   DeleteObject = 40, LineTo = 54, BeginPath = 59, EndPath = 60, CloseFigure = 61, FillPath = 62,
                   StrokeAndFillPath = 63, StrokePath = 64, SelectClipPath = 67, Comment = 70,
                   StretchDIBits = 81, ExtCreatePen = 95, AlphaBlend = 114;
}  // namespace emr

class EmfWriter {
 public:
  static constexpr uint64_t DefaultMaxBytes = uint64_t{1} << 30;

  // Width and Height in pixels (clamped to 1..MaxSide), Dpi the resolution that gives the picture
  // its physical size (the frame).
  static constexpr int32_t MaxSide = 1 << 20;
  EmfWriter(int32_t Width, int32_t Height, double Dpi, uint64_t MaxBytes = DefaultMaxBytes);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // Appends a record of the type with the payload (padded to 4 bytes). False, and nothing written,
  // after Finish or when the record would take the metafile past its limit.
  bool Record(uint32_t Type, const meta::Bytes& Payload);
  bool Record(uint32_t Type);
  // The object handles the header announces: the highest index used plus one.
  void UseHandle(uint32_t Index);

  // Ends the metafile (once) and gives its bytes.
  const std::string& Finish();
  bool Finished() const { return finished_; }
  // Whether a record was refused for the size limit.
  bool Overflowed() const { return overflowed_; }
  // Notes that something was left out for the size limit.
  void MarkOverflow() { overflowed_ = true; }
  uint32_t RecordCount() const { return records_; }
  uint64_t Size() const { return data_.Size(); }
  // How many more bytes a record may have.
  uint64_t Room() const { return finished_ || data_.Size() + 28 > maxBytes_ ? 0 : maxBytes_ - data_.Size() - 28; }

 private:
  meta::Bytes data_;
  int32_t width_, height_;
  uint64_t maxBytes_;
  uint32_t records_ = 0;
  uint32_t handles_ = 1;
  bool finished_ = false;
  bool overflowed_ = false;
};

}  // namespace plat
