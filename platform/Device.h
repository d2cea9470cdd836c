#pragma once
// The drawing core of the platform layer: an abstract device that fills, strokes and clips paths,
// draws images onto parallelograms and paints linear gradients, in device pixels with the origin
// at the upper-left corner and y growing downwards. Pixel (i, j) covers the square from (i, j) to
// (i + 1, j + 1); its centre is (i + 0.5, j + 0.5).
//
// Colours are ARGB values 0xAARRGGBB (alpha in the top byte, not premultiplied). Every operation
// that meets a coordinate, width or matrix entry that is not a finite number does nothing: a device
// never hands such a value to its back end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

struct PointD {
  double X = 0;
  double Y = 0;
  friend bool operator==(const PointD&, const PointD&) = default;
};

struct RectD {
  double X = 0, Y = 0, Width = 0, Height = 0;
};

enum class FillRule : uint8_t { Winding, EvenOdd };

// A path of subpaths made of straight and cubic Bezier segments, in double precision.
class Path {
 public:
  enum Op : uint8_t { opMove, opLine, opCubic, opClose };

  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void Close();
  void Clear();
  // A rectangle as one closed subpath (X, Y) -> (X + W, Y) -> (X + W, Y + H) -> (X, Y + H).
  void Rectangle(double X, double Y, double W, double H);

  bool Empty() const { return ops_.empty(); }
  const std::vector<Op>& Ops() const { return ops_; }
  // Points in order: one for a move or a line, three for a cubic, none for a close.
  const std::vector<PointD>& Points() const { return points_; }
  // Whether every point is a finite number.
  bool Finite() const;
  // Whether the path is one figure of four straight sides along the axes (its interior the same
  // under both fill rules); Box is then that rectangle (width and height not negative).
  bool IsAxisRectangle(RectD& Box) const;

 private:
  std::vector<Op> ops_;
  std::vector<PointD> points_;
};

struct GradientStop {
  double Offset = 0;  // 0..1 along the axis
  uint32_t Argb = 0;
};

// How a gradient continues beyond its end points.
enum class GradientExtend : uint8_t { Pad, Repeat };

struct Image;

// What a fill paints: one colour, a linear gradient along P0 -> P1, or a picture laid on the
// device with its upper-left corner at Origin, each picture pixel covering Scale x Scale device
// pixels (beyond its edges its edge pixels continue, or with Extend Repeat the whole picture
// repeats as a tile; its transparent pixels paint nothing). A picture with Mapped set lies where
// Map takes it instead: picture point (u, v), in pixels from its upper-left corner, at device
// point (Map[0] u + Map[2] v + Map[4], Map[1] u + Map[3] v + Map[5]). A picture whose pixels meet
// the device's one to one is painted pixel for pixel, any other smoothly.
struct Paint {
  enum Kind : uint8_t { Solid, Linear, Picture };
  Kind Type = Solid;
  uint32_t Argb = 0xFF000000;
  PointD P0, P1;
  std::vector<GradientStop> Stops;
  GradientExtend Extend = GradientExtend::Pad;
  std::shared_ptr<const Image> Pixels;  // Picture: B, G, R, A pixels as in Image
  PointD Origin;
  double Scale = 1;
  bool Mapped = false;
  double Map[6] = {1, 0, 0, 1, 0, 0};

  static Paint SolidColor(uint32_t Argb) {
    Paint p;
    p.Argb = Argb;
    return p;
  }
};

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };

struct StrokeStyle {
  double Width = 1;  // device pixels; 0 or less draws a one-pixel hairline
  uint32_t Argb = 0xFF000000;
  LineCap Cap = LineCap::Butt;
  LineJoin Join = LineJoin::Miter;
  double MiterLimit = 10;
  // Dash lengths and the offset into them, both in multiples of the pen width (a hairline counts
  // as width 1). An empty list, or one with a negative, non-finite or all-zero length, draws solid.
  std::vector<double> Dashes;
  double DashOffset = 0;
  // When set (a Picture paint), the stroke paints it in place of Argb.
  std::shared_ptr<const Paint> Source;
  // The pen's shape: Width (and the dashes) are measured in a space that this linear map
  // [a b c d] (x' = a*x + c*y, y' = b*x + d*y) takes to the device, so a pen under a scale that
  // differs by direction draws an ellipse. The identity by default; a singular map draws nothing.
  double PenMatrix[4] = {1, 0, 0, 1};
};

// Separable and non-separable blend modes of PDF, in the PDF order.
enum class BlendMode : uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight,
  Difference, Exclusion, Hue, Saturation, Color, Luminosity
};

// How a picture's pixels meet the device's where it is enlarged: the pixel under each device
// pixel's centre (hard pixel edges), a blend of the nearest ones (smooth), or, for a picture that
// stands for more pixels than it has (one reduced before it is drawn), the average of what each
// device pixel covers, as where it is reduced. A bitmap device averages reductions in every mode.
enum class Interpolation : uint8_t { Nearest, Smooth, Average };

// A picture of 32-bit pixels, each stored B, G, R, A (alpha not premultiplied), rows top-down
// without padding.
struct Image {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
  // B, G and R already multiplied by A (as cairo keeps pixels). Only for a device that takes
  // such pictures (CairoDevice); every other reader expects the colours as they are.
  bool Premultiplied = false;

  Image() = default;
  Image(int32_t W, int32_t H);
  bool Empty() const { return Width <= 0 || Height <= 0; }
  uint8_t* Pixel(int32_t X, int32_t Y) { return Pixels.data() + (size_t(Y) * size_t(Width) + size_t(X)) * 4; }
  const uint8_t* Pixel(int32_t X, int32_t Y) const {
    return Pixels.data() + (size_t(Y) * size_t(Width) + size_t(X)) * 4;
  }
};

// A coverage value for every device pixel, rows top-down: 255 lets a painting through whole, 0
// hides it. A soft mask of the transparent imaging model, fixed in device space.
struct AlphaMask {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Values;
  // The value at a pixel; pixels outside the picture read as Outside.
  uint8_t At(int32_t X, int32_t Y) const {
    return X < 0 || Y < 0 || X >= Width || Y >= Height ? Outside : Values[size_t(Y) * size_t(Width) + size_t(X)];
  }
  uint8_t Outside = 0;
};

// The coverage of a shape as 8-bit values (255: the pixel lies wholly inside), rows top-down
// Stride bytes apart (a multiple of 4). Value (0, 0) belongs to the pixel at (Left, Top) relative
// to where the picture is painted. Empty when the shape covers no pixel.
struct CoverageMask {
  int32_t Left = 0, Top = 0;
  int32_t Width = 0, Height = 0, Stride = 0;
  std::vector<uint8_t> Values;
  bool Empty() const { return Width <= 0 || Height <= 0; }
  size_t Bytes() const { return Values.size(); }
};

// How a transparency layer treats what lies below it and the objects painted into it.
struct LayerKind {
  // Knockout: each object replaces what earlier objects of the layer painted where it covers
  // (its coverage and the soft mask are the share it takes), instead of being composited over it.
  bool Knockout = false;
  // For knockout layers: an object painted with a blend mode is blended with the pixels below the
  // layer as they were when the layer began (non-isolated), or with nothing (isolated).
  bool Isolated = true;
  // Ignore the clip in force: the layer covers the whole device (used to compute soft masks that
  // outlive the clip).
  bool Unclipped = false;
};

class Device {
 public:
  virtual ~Device() = default;

  // Size in pixels.
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;

  // Anti-aliased edges (true) or hard pixel edges, where a pixel is painted when its centre lies
  // inside the shape (false).
  virtual void SetAntialias(bool On) = 0;
  virtual void SetBlendMode(BlendMode Mode) = 0;

  virtual void Fill(const Path& Shape, FillRule Rule, const Paint& With) = 0;
  virtual void Stroke(const Path& Shape, const StrokeStyle& Pen) = 0;
  // Intersects the clip with the path's interior; ClipReset makes the whole device drawable.
  virtual void ClipIntersect(const Path& Shape, FillRule Rule) = 0;
  virtual void ClipReset() = 0;
  // The bounding box of the drawable area, within the device.
  virtual RectD ClipBounds() const = 0;

  // Draws Source mapped onto the parallelogram with P0 at the upper-left corner of the picture,
  // P1 at its upper-right corner and P2 at its lower-left corner; Opacity 0..1 scales its alpha.
  // A parallelogram of zero area draws nothing.
  virtual void DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                         double Opacity = 1.0) = 0;

  // Coverage masks (glyphs drawn once and painted many times). A device that paints pixels says
  // so with PaintsCoverage; the others (metafiles, printed pages) return false from all three, and
  // the caller fills the path instead.
  //
  // RasterizeCoverage computes the coverage that Fill would give the shape with the current
  // anti-aliasing switch (nothing is painted); FillCoverage then paints With through it, the
  // mask's origin at device pixel (X, Y), as Fill would paint the shape moved by (X, Y): through
  // the clip, the blend mode, the soft mask and the innermost layer. Only solid colours.
  virtual bool PaintsCoverage() const { return false; }
  virtual bool RasterizeCoverage(const Path& Shape, FillRule Rule, CoverageMask& Into) {
    (void)Shape;
    (void)Rule;
    (void)Into;
    return false;
  }
  virtual bool FillCoverage(const CoverageMask& Mask, int32_t X, int32_t Y, const Paint& With) {
    (void)Mask;
    (void)X;
    (void)Y;
    (void)With;
    return false;
  }

  // Keeps the clip, the blend mode and the anti-aliasing switch; Restore brings back the last
  // kept state. A Restore without a matching Save does nothing.
  virtual void Save() = 0;
  virtual void Restore() = 0;

  // Transparency. A device that has no layers returns false from BeginLayer and draws the layer's
  // content straight onto what lies below (the default); EndLayer and EndLayerToImage then do
  // nothing.
  //
  // BeginLayer starts a transparent layer as large as the device (within the clip unless asked
  // otherwise); painting goes into it until the matching EndLayer, which composites it onto what
  // lay below with its alpha scaled by Opacity, through the blend mode and through the soft mask
  // that was in force when the layer began. Inside the layer no soft mask is in force until one
  // is set. EndLayerToImage ends the layer without compositing and gives its pixels instead
  // (device-sized; B, G, R, A not premultiplied; transparent where nothing was painted).
  virtual bool BeginLayer(const LayerKind& Kind) {
    (void)Kind;
    return false;
  }
  virtual void EndLayer(double Opacity, BlendMode Mode) {
    (void)Opacity;
    (void)Mode;
  }
  virtual bool EndLayerToImage(Image& Into) {
    (void)Into;
    return false;
  }
  // The soft mask every later fill, stroke and image passes through (none: nullptr). A mask of
  // another size than the device counts its missing pixels as its Outside value.
  virtual void SetSoftMask(std::shared_ptr<const AlphaMask> Mask) { (void)Mask; }
};

}  // namespace plat
