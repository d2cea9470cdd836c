#pragma once
// Geometry shared by the metafile record writers (EmfDevice, WmfDevice, EmfPlusDevice): flattening
// and dashing paths, the clip kept as a stack of paths, linear gradients cut into solid bands, and
// pictures brought onto an upright rectangle. Everything works in device pixels.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Device.h"

namespace plat::meta {

// One subpath as straight segments.
struct Polyline {
  std::vector<PointD> Points;
  bool Closed = false;
};

// The bounding box of every point of the path (control points included); zero size when empty.
RectD PathBounds(const Path& Shape);
// The intersection of two rectangles (zero width or height when they do not meet).
RectD Intersect(const RectD& A, const RectD& B);

// Each subpath as straight segments no further than Tolerance pixels from the curves. A cubic is
// cut into at most 256 pieces.
std::vector<Polyline> FlattenPath(const Path& Shape, double Tolerance);

// Dash lengths in pixels from a pen: its lengths (multiples of the pen width) times the width (a
// hairline counts as width 1). Empty for a solid line: no lengths, or a negative, non-finite or
// all-zero one.
std::vector<double> DashLengths(const StrokeStyle& Pen, double& OffsetPixels);
// Cuts the polylines into their dashes (open polylines; a dash of no length keeps two equal
// points). Each subpath starts the pattern anew at Offset. At most MaxPieces dashes are made.
std::vector<Polyline> DashPolylines(const std::vector<Polyline>& Lines, const std::vector<double>& Lengths,
                                    double Offset, size_t MaxPieces = 1000000);

// The part of Subject inside the convex polygon Window (Sutherland-Hodgman); empty when none.
std::vector<PointD> ClipToConvex(const std::vector<PointD>& Subject, const std::vector<PointD>& Window);

// The colour of a linear gradient at axis parameter T (0 at P0, 1 at P1), after its extension.
uint32_t GradientColorAt(const Paint& With, double T);

// A stripe of one colour across a gradient: a parallelogram of four corners.
struct GradientBand {
  std::vector<PointD> Corners;
  uint32_t Argb = 0;
};
// The stripes that paint Area with the linear gradient, each a little wider than its share so that
// neighbours overlap; at most MaxBands of them. A gradient of no length paints its last colour.
std::vector<GradientBand> GradientBands(const Paint& With, const RectD& Area, int MaxBands);

// The clip of a metafile device: the intersection of the paths given since the last reset, with
// a stack for save and restore. Items are shared, so comparing two lists compares pointers.
class ClipStack {
 public:
  struct Item {
    Path Shape;
    FillRule Rule;
    RectD Bounds;
  };
  using List = std::vector<std::shared_ptr<const Item>>;

  void Intersect(const Path& Shape, FillRule Rule);
  void Reset() { current_.clear(); }
  void Save();
  // False without a matching Save.
  bool Restore();
  const List& Items() const { return current_; }
  // The drawable area within a device of the given size.
  RectD Bounds(double Width, double Height) const;
  // Whether nothing at all is drawable.
  bool Empty(double Width, double Height) const;

 private:
  List current_;
  std::vector<List> saved_;
};

// A picture brought onto an upright rectangle of the device: Dest in pixels, Pixels as they are to
// be stretched into it (rows top-down). Turned and mirrored pictures are rearranged exactly; a
// slanted one is resampled onto its bounding box, transparent outside it.
struct PlacedImage {
  Image Pixels;
  RectD Dest;
  bool HasAlpha = false;  // some pixel is not opaque
  bool Valid = false;
};
// Opacity scales the alpha. MaxPixels bounds the picture made for a slanted parallelogram.
PlacedImage PlaceImage(const Image& Source, PointD P0, PointD P1, PointD P2, double Opacity,
                       int64_t MaxPixels = int64_t{1} << 24);
// The picture reduced to at most MaxWidth x MaxHeight pixels (nearest neighbour), or as it is.
Image ShrinkImage(const Image& Source, int32_t MaxWidth, int32_t MaxHeight);

// Little-endian record bytes.
class Bytes {
 public:
  void U8(uint8_t V) { data_.push_back(char(V)); }
  void U16(uint16_t V);
  void I16(int16_t V) { U16(uint16_t(V)); }
  void U32(uint32_t V);
  void I32(int32_t V) { U32(uint32_t(V)); }
  void F32(float V);
  void Raw(const void* Data, size_t Count) { data_.append(static_cast<const char*>(Data), Count); }
  void Raw(const std::string& Data) { data_ += Data; }
  void Pad4() {
    while (data_.size() % 4) data_.push_back(0);
  }
  size_t Size() const { return data_.size(); }
  std::string& Data() { return data_; }
  const std::string& Data() const { return data_; }
  void PatchU32(size_t At, uint32_t V);

 private:
  std::string data_;
};

// A device-independent bitmap: the 40-byte information header and the rows bottom-up, 24 bits per
// pixel (opaque pictures, alpha composed over white) or 32 bits B,G,R,A premultiplied.
std::string DibHeader(int32_t Width, int32_t Height, int BitCount);
std::string DibBits(const Image& Picture, int BitCount);

// Rounds to the nearest integer within +-Limit (NaN gives 0).
int32_t ClampRound(double V, double Limit);

}  // namespace plat::meta
