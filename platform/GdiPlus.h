#pragma once
// plat::gp: the GDI+ objects and calls the drawing surface uses, over a Device, with GDI+'s
// semantics: float coordinates, anti-aliasing chosen by the smoothing mode, fill modes per path,
// dash lengths in multiples of the pen width, clip paths intersected into the graphics' clip,
// regions that save and restore a clip, images loaded from streams and drawn onto parallelograms.
//
// Images: BMP, PNG, JPEG, TIFF (every directory a frame) and GIF pictures are decoded through the
// imaging codecs (platform/ImageCodec.h), with the embedded colour profile applied when asked;
// encoders write BMP, JPEG, GIF, TIFF and PNG.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Device.h"
#include "platform/ImageCodec.h"
#include "platform/Stream.h"

namespace plat::gp {

// The bitmap's pixels as an opaque 32-bit picture.
Image ImageFromBitmap(const Bitmap& Source);

enum Status : int32_t {
  Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3, WrongState = 8, UnknownImageFormat = 13
};

enum FillMode : int32_t { FillModeAlternate = 0, FillModeWinding = 1 };
enum SmoothingMode : int32_t { SmoothingModeNone = 3, SmoothingModeAntiAlias = 4 };
enum InterpolationMode : int32_t {
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6  // prefiltered: pixels averaged by the area they cover
};
enum PixelOffsetMode : int32_t { PixelOffsetModeHalf = 4 };
enum Unit : int32_t { UnitPixel = 2 };
enum CombineMode : int32_t { CombineModeReplace = 0, CombineModeIntersect = 1 };
enum LineJoin : int32_t { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2 };
enum LineCap : int32_t { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2 };
enum DashCap : int32_t { DashCapFlat = 0, DashCapRound = 2 };
enum WrapMode : int32_t { WrapModeTile = 0, WrapModeClamp = 4 };

struct PointF {
  float X = 0;
  float Y = 0;
};

struct RectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

// A path of figures. Points are counted as GDI+ counts them: a segment that starts where the figure
// ends adds only its further points.
class GraphicsPath {
 public:
  explicit GraphicsPath(FillMode Mode = FillModeAlternate) : mode_(Mode) {}

  FillMode GetFillMode() const { return mode_; }
  void SetFillMode(FillMode Mode) { mode_ = Mode; }
  // The next segment begins a new figure.
  void StartFigure() { newFigure_ = true; }
  void AddLine(float X1, float Y1, float X2, float Y2);
  void AddBezier(float X1, float Y1, float X2, float Y2, float X3, float Y3, float X4, float Y4);
  void CloseFigure();
  int32_t GetPointCount() const { return count_; }

  const Path& Shape() const { return path_; }
  FillRule Rule() const { return mode_ == FillModeWinding ? FillRule::Winding : FillRule::EvenOdd; }

 private:
  void Join(float X, float Y);

  FillMode mode_;
  Path path_;
  int32_t count_ = 0;
  bool newFigure_ = true;
  PointF last_;
};

class Pen {
 public:
  Pen(uint32_t Argb, float Width) : argb_(Argb), width_(Width) {}
  void SetDashArray(std::vector<float> Dashes) { dashes_ = std::move(Dashes); }
  void SetDashOffset(float Offset) { offset_ = Offset; }
  void SetLineJoin(LineJoin Join) { join_ = Join; }
  void SetStartCap(LineCap Cap) { startCap_ = Cap; }
  void SetEndCap(LineCap Cap) { endCap_ = Cap; }
  void SetDashCap(DashCap Cap) { dashCap_ = Cap; }
  void SetMiterLimit(float Limit) { miter_ = Limit; }
  // Paints the stroke with a picture paint in place of the colour.
  void SetSource(std::shared_ptr<const Paint> Source) { source_ = std::move(Source); }
  // The linear map of the pen's space to the device (see StrokeStyle::PenMatrix).
  void SetPenMatrix(double A, double B, double C, double D) {
    pen_[0] = A;
    pen_[1] = B;
    pen_[2] = C;
    pen_[3] = D;
  }
  // The device pen: one cap for both ends (the start cap) and for the dashes.
  StrokeStyle Style() const;

 private:
  uint32_t argb_;
  float width_;
  std::vector<float> dashes_;
  float offset_ = 0;
  LineJoin join_ = LineJoinMiter;
  LineCap startCap_ = LineCapFlat, endCap_ = LineCapFlat;
  DashCap dashCap_ = DashCapFlat;
  float miter_ = 10;
  std::shared_ptr<const Paint> source_;
  double pen_[4] = {1, 0, 0, 1};
};

// A solid brush, a linear gradient brush, or a picture laid pixel for pixel from Origin.
class Brush {
 public:
  static Brush Solid(uint32_t Argb);
  static Brush Linear(PointF P1, PointF P2, uint32_t Argb1, uint32_t Argb2, WrapMode Wrap);
  // A brush that paints a device paint as it is (a picture paint, say).
  static Brush Picture(Paint With);
  // Colours at positions 0..1 (the first 0, the last 1); needs at least two.
  Status SetLinePresetBlend(const std::vector<uint32_t>& Colors, const std::vector<float>& Positions);
  bool HasPresetBlend() const { return preset_; }
  const Paint& DevicePaint() const { return paint_; }

 private:
  Paint paint_;
  bool preset_ = false;
};

// A clip: the intersection of its paths; no path is the infinite region. A copy shares its paths
// with the region it was copied from (a saved clip costs a pointer, however many paths it holds,
// until one of them adds a path), and a rectangle along the axes added to a region whose last
// path is one becomes their intersection in its place: nested rectangle clips stay one rectangle.
class Region {
 public:
  struct Item {
    Path Shape;
    FillRule Rule;
  };
  Region() = default;
  Region(const Region& Other) = default;
  Region(Region&& Other) noexcept = default;
  Region& operator=(const Region& Other);
  Region& operator=(Region&& Other) noexcept;
  ~Region() { MakeInfinite(); }

  bool IsInfinite() const { return !last_; }
  // The paths, first added first.
  std::vector<const Item*> Items() const;
  size_t Count() const { return last_ ? last_->Count : 0; }
  void Add(const Path& Shape, FillRule Rule);
  // The same paths (the same region, or a copy of it).
  bool SameAs(const Region& Other) const { return last_ == Other.last_; }
  // Whether this region is Base with paths added after it: then Added gets those paths, first
  // added first.
  bool Extends(const Region& Base, std::vector<const Item*>& Added) const;
  // Drops the paths (a long chain of them one by one, not by nested destructors).
  void MakeInfinite();

 private:
  struct Node {
    Item Value;
    std::shared_ptr<Node> Before;  // the paths added earlier; never changed once shared
    size_t Count = 1;
    bool Box = false;  // Value is a rectangle along the axes: Bounds
    RectD Bounds;
  };
  std::shared_ptr<Node> last_;
};

// A decoded picture of one or more frames, one of them active.
class GpImage {
 public:
  // Loads a picture from the stream's position. UnknownImageFormat for data it cannot decode
  // (an unknown format, damaged data, a size over the pixel budget). The options choose colour
  // management and the CMYK formula.
  Status Load(TStream& Source);
  Status Load(TStream& Source, const PictureLoadOptions& Options);
  int32_t FrameCount() const { return int32_t(frames_.size()); }
  // Index 0-based; InvalidParameter when out of range.
  Status SelectActiveFrame(int32_t Index);
  const Image& Frame() const { return frames_[size_t(active_)].Pixels; }
  // The active frame with what the file said of it (transparency, its palette picture).
  const PictureFrame& ActiveFrame() const { return frames_[size_t(active_)]; }
  bool Loaded() const { return !frames_.empty(); }
  // Replaces the frames by one picture (for pictures made in memory).
  void Assign(Image Picture);
  // Resolution in dots per inch (from the loaded file; 96 when it gives none).
  double HorizontalResolution() const { return dpiX_; }
  double VerticalResolution() const { return dpiY_; }
  void SetResolution(double DpiX, double DpiY) {
    dpiX_ = DpiX;
    dpiY_ = DpiY;
  }

 private:
  std::vector<PictureFrame> frames_;
  int32_t active_ = 0;
  double dpiX_ = 96, dpiY_ = 96;
};

// Image attributes: a colour key makes every pixel whose red, green and blue each lie between those
// of Low and High (ARGB values) transparent; Opacity (0..1) scales every pixel's alpha (the alpha
// row of a colour matrix).
struct ImageAttributes {
  bool HasColorKey = false;
  uint32_t Low = 0, High = 0;
  double Opacity = 1;
  void SetColorKeys(uint32_t LowArgb, uint32_t HighArgb) {
    HasColorKey = true;
    Low = LowArgb;
    High = HighArgb;
  }
};

// The image encoders there are: MIME type and an identifier (never 0).
struct EncoderInfo {
  std::string MimeType;
  uint32_t Id;
};
const std::vector<EncoderInfo>& ImageEncoders();
// Encoder parameters: the TIFF encoder's compression (EncoderValueCompressionLZW, the default for
// colour, or EncoderValueCompressionCCITT4) and colour depth (1 with CCITT4).
enum EncoderValue : int32_t { EncoderValueCompressionLZW = 2, EncoderValueCompressionCCITT4 = 4 };
struct EncoderParameters {
  int32_t Compression = EncoderValueCompressionLZW;
  int32_t ColorDepth = 24;
};
// Writes the active frame with the encoder of that identifier; InvalidParameter for an unknown one
// or parameters that encoder does not take. Encoders: "image/bmp", "image/jpeg" (quality 75),
// "image/gif", "image/tiff" (colour LZW, or bilevel CCITT Group 4 with compression CCITT4 and
// colour depth 1), "image/png" (a palette picture keeps its depth and palette).
Status SaveImage(const GpImage& Picture, uint32_t EncoderId, TStream& Target);
Status SaveImage(const GpImage& Picture, uint32_t EncoderId, TStream& Target, const EncoderParameters& Parameters);

class Graphics {
 public:
  explicit Graphics(Device& Target) : device_(&Target) {}

  Status SetSmoothingMode(int32_t Mode);
  Status SetInterpolationMode(int32_t Mode);
  Status SetPixelOffsetMode(int32_t Mode);
  Status SetPageUnit(int32_t PageUnit);
  int32_t GetSmoothingMode() const { return smoothing_; }
  int32_t GetInterpolationMode() const { return interpolation_; }

  Status FillPath(const Brush& With, const GraphicsPath& Shape);
  Status DrawPath(const Pen& With, const GraphicsPath& Shape);

  Status SetClipPath(const GraphicsPath& Shape, CombineMode Mode);
  Status GetClip(Region& Into) const;
  Status SetClipRegion(const Region& From, CombineMode Mode);
  Status GetVisibleClipBounds(RectF& Bounds) const;
  // The clip is handed to the device when something is drawn (or the device is asked for), not
  // when it is set: a clip set and restored again without drawing in between costs the device
  // nothing, and a clip that grows by a path since the device's was set adds only that path. A
  // caller that uses the device itself calls SyncClip first. Clip paths applied again are charged
  // to the current work meter.
  void SyncClip() const;
  // The device began a layer (Unclipped: without the clip), or ended one, which brings back the
  // device's clip of when it began.
  void LayerBegun(bool Unclipped);
  void LayerEnded();

  // Draws the source rectangle (whole pixels) of the active frame onto the parallelogram Points[0]
  // upper-left, Points[1] upper-right, Points[2] lower-left.
  Status DrawImagePointsRect(const GpImage& Picture, const PointF Points[3], int32_t SrcX, int32_t SrcY,
                             int32_t SrcWidth, int32_t SrcHeight, const ImageAttributes* Attributes);
  Status DrawImagePoints(const GpImage& Picture, const PointF Points[3]);
  // The whole picture onto the same parallelogram, handed to the device where it lies (no copy).
  Status DrawPicture(const Image& Picture, const PointF Points[3], const ImageAttributes* Attributes = nullptr);
  Status DrawImageRect(const GpImage& Picture, float X, float Y, float Width, float Height);

 private:
  void ApplyQuality();
  Interpolation DeviceInterpolation() const;

  Device* device_;
  int32_t smoothing_ = SmoothingModeNone;
  int32_t interpolation_ = InterpolationModeNearestNeighbor;
  Region clip_;             // the clip asked for
  mutable Region applied_;  // the clip the device has
  std::vector<Region> layerClips_;  // the device's clip when each open layer began
};

}  // namespace plat::gp
