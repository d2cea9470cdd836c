/*
 * Draws paths, coverage masks and pictures through the loaded cairo library onto one of three
 * targets: a Bitmap, an Image of premultiplied pixels, or a cairo surface the caller owns. A
 * pf32bit bitmap with cairo's stride is drawn where it lies; any other bitmap is copied into
 * shadow_ as RGB24 and Flush copies it back. Fill, Stroke, DrawImage and FillCoverage hand their
 * drawing to PaintObject as a callback, which applies the deferred clips and then lets
 * PaintUnclipped add a soft mask or a knockout layer through cairo groups. BeginLayer pushes a
 * group that EndLayer or EndLayerToImage pops, and Save and Restore keep the device's own settings
 * in step with cairo's saved states. CheckStatus follows most drawing steps and replaces a context
 * that has fallen into error.
 */
#include "platform/CairoDevice.h"
#include "platform/CairoLibrary.h"
#include "platform/MetafileGeometry.h"
#include "platform/PictureScaling.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

// The loaded cairo library; every path into it starts at a constructor that checks CairoLibrary().
const TCairoLibrary& Cairo() { return *CairoLibrary(); }

// cairo turns coordinates into 24.8 fixed-point numbers; values beyond this stay representable
// after cairo's own arithmetic on them.
constexpr double CoordLimit = 4194304.0;
// Largest stroke width handed to cairo: Stroke narrows any wider pen to this.
constexpr double WidthLimit = 1048576.0;
// Largest coefficient of the device-to-picture matrix that MapInverse and DrawImage accept; a
// picture squeezed harder than this is not drawn.
constexpr double MaxSqueeze = 16384.0;
// A picture's side counts as lying along a device axis when it strays from it by less than this
// (pixels); a picture's edge counts as lying on a pixel boundary when it is this close to it.
constexpr double AxisTolerance = 1e-3;
// For example, DrawOnPixelGrid treats a left edge at 10.998 as 11, because floor(10.998 + 1/256)
// is 11.
constexpr double EdgeTolerance = 1.0 / 256;

// Applied to every path point and to gradient ends, so a point at 1e9 is drawn at 4194304.
double ClampCoord(double V) { return std::clamp(V, -CoordLimit, CoordLimit); }

// Argb holds alpha in the high byte, then red, green and blue; 0x80FF0000 gives red 1 and alpha
// 128/255, about 0.502.
void SetArgbSource(cairo_t* cr, uint32_t Argb) {
  Cairo().cairo_set_source_rgba(cr, ((Argb >> 16) & 0xFF) / 255.0, ((Argb >> 8) & 0xFF) / 255.0, (Argb & 0xFF) / 255.0,
                        ((Argb >> 24) & 0xFF) / 255.0);
}

// The same byte layout as SetArgbSource, for one colour stop of a gradient.
void AddStop(cairo_pattern_t* p, double Offset, uint32_t Argb) {
  Cairo().cairo_pattern_add_color_stop_rgba(p, Offset, ((Argb >> 16) & 0xFF) / 255.0, ((Argb >> 8) & 0xFF) / 255.0,
                                    (Argb & 0xFF) / 255.0, ((Argb >> 24) & 0xFF) / 255.0);
}

// Every BlendMode enumerator has a case; a value outside them reaches the final return and draws
// as plain OVER.
cairo_operator_t OperatorOf(BlendMode Mode) {
  switch (Mode) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
  }
  return CAIRO_OPERATOR_OVER;
}

bool Finite(PointD P) { return std::isfinite(P.X) && std::isfinite(P.Y); }

// The box of a path's points (control points included), widened by Pad on every side.
RectD PathBox(const Path& Shape, double Pad) {
  // A path without points gives an empty box; the bounds take in control points, so a curve's box
  // can be larger than the curve itself.
  if (Shape.Points().empty()) return {};
  const RectD box = meta::PathBounds(Shape);
  return {box.X - Pad, box.Y - Pad, box.Width + 2 * Pad, box.Height + 2 * Pad};
}

// A device-sized copy of a surface's pixels (the surface may be a group with a device offset).
cairo_surface_t* CopyOf(cairo_surface_t* Source, int32_t Width, int32_t Height) {
  // The copy is ARGB32 and the device's size, and the caller destroys it; the SOURCE operator
  // replaces its pixels instead of blending onto them.
  cairo_surface_t* copy = Cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  cairo_t* c = Cairo().cairo_create(copy);
  Cairo().cairo_set_source_surface(c, Source, 0, 0);
  Cairo().cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  Cairo().cairo_paint(c);
  Cairo().cairo_destroy(c);
  return copy;
}

}  // namespace

// When the library is missing, the size is 0 or past MaxSide, or cairo refuses the surface, cr_
// stays null and width_ and height_ stay 0. Fill, Stroke, DrawImage and the clip calls test cr_
// first and so do nothing.
CairoDevice::CairoDevice(Bitmap& Target) : bitmap_(&Target), pixels_(true) {
  if (!CairoLibrary()) return;
  const int32_t w = Target.Width(), h = Target.Height();
  if (w <= 0 || h <= 0 || w > MaxSide || h > MaxSide) return;
  // The stride cairo wants for an RGB24 row of this width; the bitmap can only be shared when its
  // own stride is exactly this.
  const int stride = Cairo().cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
  unsigned char* data = nullptr;
  // Shared only when the bitmap already has cairo's layout: 32 bits stored B,G,R,X with the same
  // padded stride, so cairo writes the bitmap's own memory and Flush has nothing to copy back.
  if (Target.PixelFormat() == pf32bit && Target.Stride() == stride) {
    inPlace_ = true;
    data = Target.Memory();
  } else {
    // The zeroed shadow holds the copy cairo draws on; Flush copies it back into the bitmap.
    shadow_.assign(size_t(stride) * size_t(h), 0);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = shadow_.data() + size_t(stride) * size_t(y);
      // A 24-bit row and a cairo RGB24 pixel both order the bytes B,G,R, so the three bytes are
      // copied as they are and the fourth is filled with 0xFF.
      if (Target.PixelFormat() == pf24bit) {
        const uint8_t* src = Target.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
          row[4 * x] = src[3 * x];
          row[4 * x + 1] = src[3 * x + 1];
          row[4 * x + 2] = src[3 * x + 2];
          row[4 * x + 3] = 0xFF;
        }
      } else {
        for (int32_t x = 0; x < w; ++x) {
          // GetPixel returns 0x00BBGGRR, so blue (bits 16 to 23) goes to byte 0 and red (the low
          // byte) goes to byte 2.
          const uint32_t c = Target.GetPixel(x, y);
          row[4 * x] = uint8_t(c >> 16);
          row[4 * x + 1] = uint8_t(c >> 8);
          row[4 * x + 2] = uint8_t(c);
          row[4 * x + 3] = 0xFF;
        }
      }
    }
    data = shadow_.data();
  }
  // cairo does not own this memory: it stays in the bitmap or in shadow_, which therefore must not
  // be reallocated while surface_ lives.
  cairo_surface_t* s = Cairo().cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, w, h, stride);
  if (Cairo().cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    Cairo().cairo_surface_destroy(s);
    shadow_.clear();
    return;
  }
  cairo_t* cr = Cairo().cairo_create(s);
  if (Cairo().cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    Cairo().cairo_destroy(cr);
    Cairo().cairo_surface_destroy(s);
    shadow_.clear();
    return;
  }
  // Members are set only once both the surface and the context are good, so a failure leaves the
  // device inert.
  surface_ = s;
  cr_ = cr;
  width_ = w;
  height_ = h;
}

// inPlace_ is set before any check, so Flush never tries a write-back for an Image target, even
// one that failed to open.
CairoDevice::CairoDevice(Image& Target) : bitmap_(nullptr), pixels_(true) {
  inPlace_ = true;  // drawn where it lies
  if (!CairoLibrary()) return;
  const int32_t w = Target.Width, h = Target.Height;
  // The buffer must hold w*h*4 bytes, and its rows must have exactly cairo's ARGB32 stride, since
  // cairo reads them at that pitch.
  if (w <= 0 || h <= 0 || w > MaxSide || h > MaxSide || Target.Pixels.size() < size_t(w) * size_t(h) * 4) return;
  const int stride = Cairo().cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  if (stride != w * 4) return;
  // Straight alpha becomes premultiplied once, in the image itself, rounded: colour 200 at alpha
  // 128 gives (25600 + 127) / 255 = 100. The flag is then set, so the image stays premultiplied
  // after drawing.
  if (!Target.Premultiplied) {
    for (size_t i = 0; i + 3 < size_t(w) * size_t(h) * 4; i += 4) {
      const unsigned a = Target.Pixels[i + 3];
      for (size_t c = 0; c < 3; ++c) Target.Pixels[i + c] = uint8_t((Target.Pixels[i + c] * a + 127) / 255);
    }
    Target.Premultiplied = true;
  }
  cairo_surface_t* s =
      Cairo().cairo_image_surface_create_for_data(Target.Pixels.data(), CAIRO_FORMAT_ARGB32, w, h, stride);
  if (Cairo().cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    Cairo().cairo_surface_destroy(s);
    return;
  }
  cairo_t* cr = Cairo().cairo_create(s);
  if (Cairo().cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    Cairo().cairo_destroy(cr);
    Cairo().cairo_surface_destroy(s);
    return;
  }
  surface_ = s;
  cr_ = cr;
  width_ = w;
  height_ = h;
}

CairoDevice::CairoDevice(_cairo_surface* Surface, int32_t Width, int32_t Height) : bitmap_(nullptr) {
  inPlace_ = true;  // nothing to write back
  // With no library, a surface in error or a size of 0, cr_ stays null and the device draws
  // nothing.
  if (!CairoLibrary() || !Surface || Cairo().cairo_surface_status(Surface) != CAIRO_STATUS_SUCCESS || Width <= 0 || Height <= 0) return;
  cairo_t* cr = Cairo().cairo_create(Surface);
  if (Cairo().cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    Cairo().cairo_destroy(cr);
    return;
  }
  // This reference is the one the destructor releases; the caller's own reference is left alone.
  surface_ = Cairo().cairo_surface_reference(Surface);
  cr_ = cr;
  width_ = Width;
  height_ = Height;
}

// The size is reset along with the surface, so the next RasterizeOnScratch creates a surface
// again.
void CairoDevice::DropScratch() {
  if (scratchCr_) Cairo().cairo_destroy(scratchCr_);
  if (scratch_) Cairo().cairo_surface_destroy(scratch_);
  scratchCr_ = nullptr;
  scratch_ = nullptr;
  scratchWidth_ = scratchHeight_ = 0;
}

// Layers go first because their backdrops are separate surfaces; Flush must run before surface_ is
// destroyed so the shadow pixels reach the bitmap.
CairoDevice::~CairoDevice() {
  DropLayers();
  for (auto& e : maskCache_) Cairo().cairo_surface_destroy(e.second);
  DropScratch();
  Flush();
  if (cr_) Cairo().cairo_destroy(cr_);
  if (surface_) Cairo().cairo_surface_destroy(surface_);
}

void CairoDevice::Flush() {
  if (!surface_) return;
  // Makes sure all of cairo's drawing is in memory before it is read or handed back.
  Cairo().cairo_surface_flush(surface_);
  if (inPlace_) return;
  // The bitmap may have been resized meanwhile: write back only what still fits.
  const int stride = Cairo().cairo_image_surface_get_stride(surface_);
  // A bitmap made smaller meanwhile gets only its remaining rows and columns; a larger one keeps
  // its new pixels as they are.
  const int32_t w = std::min(width_, bitmap_->Width()), h = std::min(height_, bitmap_->Height());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = shadow_.data() + size_t(stride) * size_t(y);
    // The reverse of the constructor's 24-bit copy: bytes 0 to 2 go back unchanged and the fourth
    // byte is dropped.
    if (bitmap_->PixelFormat() == pf24bit) {
      uint8_t* dst = bitmap_->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        dst[3 * x] = row[4 * x];
        dst[3 * x + 1] = row[4 * x + 1];
        dst[3 * x + 2] = row[4 * x + 2];
      }
    } else {
      // Other formats take a 0x00BBGGRR colour through SetPixel; byte 2 of the shadow (red)
      // becomes the low byte.
      for (int32_t x = 0; x < w; ++x)
        bitmap_->SetPixel(x, y, row[4 * x + 2] | (uint32_t(row[4 * x + 1]) << 8) | (uint32_t(row[4 * x]) << 16));
    }
  }
}

void CairoDevice::CheckStatus() {
  // cairo errors are sticky: once cr_ is in error it ignores every later drawing call until it is
  // replaced.
  if (!cr_ || Cairo().cairo_status(cr_) == CAIRO_STATUS_SUCCESS) return;
  // A sticky error: start a fresh context on the same pixels.
  Cairo().cairo_destroy(cr_);
  // A new context has no saved states, clip, groups or settings of its own. The save depth, the
  // kept settings, the layers and the deferred clips go with the old one, and the antialias and
  // blend settings are applied again. recoveries_ counts how often this happens.
  cr_ = Cairo().cairo_create(surface_);
  depth_ = 0;
  kept_.clear();
  DropLayers();
  ClipChanged();
  deferred_.clear();
  deferredFloor_ = 0;
  ++recoveries_;
  Cairo().cairo_set_antialias(cr_, antialias_ ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  Cairo().cairo_set_operator(cr_, OperatorOf(blend_));
}

void CairoDevice::SetAntialias(bool On) {
  // Kept in antialias_ so that CheckStatus can apply it again to a new context.
  antialias_ = On;
  if (cr_) Cairo().cairo_set_antialias(cr_, On ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CairoDevice::SetBlendMode(BlendMode Mode) {
  // A value cast from outside the enumeration becomes Normal, as EndLayer does too.
  if (static_cast<uint8_t>(Mode) > static_cast<uint8_t>(BlendMode::Luminosity)) Mode = BlendMode::Normal;
  blend_ = Mode;
  if (cr_) Cairo().cairo_set_operator(cr_, OperatorOf(Mode));
}

void CairoDevice::AppendPath(const Path& Shape) { AppendPathTo(cr_, Shape, 0, 0); }

void CairoDevice::AppendPathTo(cairo_t* Context, const Path& Shape, double DX, double DY) {
  // Starts a new path, so whatever path was current is discarded.
  Cairo().cairo_new_path(Context);
  const std::vector<PointD>& pts = Shape.Points();
  auto x = [&](size_t I) { return ClampCoord(pts[I].X + DX); };
  auto y = [&](size_t I) { return ClampCoord(pts[I].Y + DY); };
  size_t i = 0;
  bool open = false;
  // Points are used in order: one for each move or line, three for each cubic and none for a
  // close; the op list and point list must agree in that way.
  for (Path::Op op : Shape.Ops()) {
    switch (op) {
      case Path::opMove:
        Cairo().cairo_move_to(Context, x(i), y(i));
        ++i;
        open = true;
        break;
      case Path::opLine:
        // A segment without a start point starts from its own end point, as a move would.
        if (open)
          Cairo().cairo_line_to(Context, x(i), y(i));
        else
          Cairo().cairo_move_to(Context, x(i), y(i));
        open = true;
        ++i;
        break;
      case Path::opCubic:
        // A curve without a current point starts at its first control point.
        if (!open) Cairo().cairo_move_to(Context, x(i), y(i));
        Cairo().cairo_curve_to(Context, x(i), y(i), x(i + 1), y(i + 1), x(i + 2), y(i + 2));
        open = true;
        i += 3;
        break;
      case Path::opClose:
        // A close before any point is ignored. After a close, open stays true, since cairo's
        // current point is then the start of the closed subpath.
        if (open) Cairo().cairo_close_path(Context);
        break;
    }
  }
}

namespace {

// A picture paint as a cairo source: premultiplied pixels (the picture's own when it keeps them so,
// else a copy kept in Data while the pattern lives), placed by the paint's origin and scale or by
// its map, its edge pixels continued beyond it or the whole picture repeated. Make is false when
// the picture is empty, too large or misplaced.
struct PictureSource {
  // The premultiplied copy of the picture, used when the picture's own pixels cannot be lent to
  // cairo; it must outlive Surface.
  std::vector<uint8_t> Data;
  cairo_surface_t* Surface = nullptr;
  cairo_pattern_t* Pattern = nullptr;
  // The pattern is destroyed before the surface it holds, and the surface is finished so that
  // cairo lets go of the pixel pointer before Data goes away.
  ~PictureSource() {
    if (Pattern) Cairo().cairo_pattern_destroy(Pattern);
    if (Surface) {
      Cairo().cairo_surface_finish(Surface);
      Cairo().cairo_surface_destroy(Surface);
    }
  }
  // Device to picture for a mapped paint; false when the map is not a usable placement.
  static bool MapInverse(const Paint& With, cairo_matrix_t& Inverse, bool& OneToOne) {
    for (double v : With.Map)
      if (!std::isfinite(v)) return false;
    if (std::fabs(With.Map[4]) > CoordLimit || std::fabs(With.Map[5]) > CoordLimit) return false;
    Cairo().cairo_matrix_init(&Inverse, With.Map[0], With.Map[1], With.Map[2], With.Map[3], With.Map[4], With.Map[5]);
    const double det = Inverse.xx * Inverse.yy - Inverse.xy * Inverse.yx;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    if (Cairo().cairo_matrix_invert(&Inverse) != CAIRO_STATUS_SUCCESS) return false;
    for (double v : {Inverse.xx, Inverse.yx, Inverse.xy, Inverse.yy, Inverse.x0, Inverse.y0})
      if (!std::isfinite(v)) return false;
    // cairo's compositor takes the picture's transformation in 16.16 fixed-point numbers.
    for (double v : {Inverse.xx, Inverse.yx, Inverse.xy, Inverse.yy})
      if (std::fabs(v) > MaxSqueeze) return false;
    // One to one: each picture pixel is a device pixel (a quarter turn or a mirror at most) and
    // the picture's corner lies on a pixel corner.
    auto whole = [](double V) { return std::fabs(V - std::round(V)) < 1e-6; };
    auto unit = [](double V) { return std::fabs(std::fabs(V) - 1) < 1e-9; };
    auto zero = [](double V) { return std::fabs(V) < 1e-9; };
    const double* m = With.Map;
    // For example, {1,0,0,1,10,20} and the quarter turn {0,1,-1,0,5,0} are one to one;
    // {2,0,0,2,0,0} and {1,0,0,1,0.5,0} are not.
    OneToOne = ((unit(m[0]) && unit(m[3]) && zero(m[1]) && zero(m[2])) ||
                (zero(m[0]) && zero(m[3]) && unit(m[1]) && unit(m[2]))) &&
               whole(m[4]) && whole(m[5]);
    return true;
  }
  // Fails, leaving the destructor to free whatever was made, when there is no picture, it is empty
  // or past MaxSide, its buffer is short, or its placement is unusable.
  bool Make(const Paint& With) {
    const Image* source = With.Pixels.get();
    if (!source || source->Empty() || source->Width > CairoDevice::MaxSide || source->Height > CairoDevice::MaxSide)
      return false;
    if (source->Pixels.size() < size_t(source->Width) * size_t(source->Height) * 4) return false;
    cairo_matrix_t m;
    bool oneToOne = false;
    if (With.Mapped) {
      if (!MapInverse(With, m, oneToOne)) return false;
    } else {
      // Without a map, the origin must lie within 1e6 and the scale between 1e-3 and 1e3.
      if (!std::isfinite(With.Origin.X) || !std::isfinite(With.Origin.Y) || std::fabs(With.Origin.X) > 1e6 ||
          std::fabs(With.Origin.Y) > 1e6 || !std::isfinite(With.Scale) || With.Scale < 1e-3 || With.Scale > 1e3)
        return false;
      // Device point d shows picture point (d - Origin) / Scale.
      Cairo().cairo_matrix_init(&m, 1 / With.Scale, 0, 0, 1 / With.Scale, -With.Origin.X / With.Scale,
                                -With.Origin.Y / With.Scale);
      // At one to one, nearest-pixel sampling keeps the picture sharp; any other scale is sampled
      // bilinearly.
      oneToOne = With.Scale == 1;
    }
    const int stride = Cairo().cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, source->Width);
    unsigned char* pixels = nullptr;
    // Borrowed when it already has cairo's form: premultiplied with rows of exactly Width*4 bytes.
    if (source->Premultiplied && stride == source->Width * 4) {
      // cairo only reads a source's pixels.
      pixels = const_cast<uint8_t*>(source->Pixels.data());
    } else {
      Data.assign(size_t(stride) * size_t(source->Height), 0);
      for (int32_t y = 0; y < source->Height; ++y) {
        uint8_t* row = Data.data() + size_t(stride) * size_t(y);
        // Premultiplied rows are copied unchanged; straight ones are multiplied by their alpha
        // with the same rounding as the Image constructor.
        if (source->Premultiplied) {
          std::memcpy(row, source->Pixel(0, y), size_t(source->Width) * 4);
          continue;
        }
        for (int32_t x = 0; x < source->Width; ++x) {
          const uint8_t* p = source->Pixel(x, y);
          const unsigned a = p[3];
          row[4 * x] = uint8_t((p[0] * a + 127) / 255);
          row[4 * x + 1] = uint8_t((p[1] * a + 127) / 255);
          row[4 * x + 2] = uint8_t((p[2] * a + 127) / 255);
          row[4 * x + 3] = uint8_t(a);
        }
      }
      pixels = Data.data();
    }
    Surface = Cairo().cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, source->Width, source->Height,
                                                          stride);
    if (Cairo().cairo_surface_status(Surface) != CAIRO_STATUS_SUCCESS) return false;
    Pattern = Cairo().cairo_pattern_create_for_surface(Surface);
    Cairo().cairo_pattern_set_matrix(Pattern, &m);
    Cairo().cairo_pattern_set_filter(Pattern, oneToOne ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    // Beyond the picture, PAD continues its edge pixels and REPEAT tiles it.
    Cairo().cairo_pattern_set_extend(Pattern,
                                     With.Extend == GradientExtend::Repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    return Cairo().cairo_pattern_status(Pattern) == CAIRO_STATUS_SUCCESS;
  }
};

}  // namespace

// Draws nothing for an empty or non-finite path, a picture paint that cannot be made, or an
// unusable linear gradient. Any other paint type fills with With.Argb.
void CairoDevice::Fill(const Path& Shape, FillRule Rule, const Paint& With) {
  if (!cr_ || Shape.Empty() || !Shape.Finite()) return;
  PictureSource picture;
  if (With.Type == Paint::Picture && !picture.Make(With)) return;
  cairo_pattern_t* gradient = nullptr;
  uint32_t solid = With.Argb;
  if (With.Type == Paint::Linear) {
    if (With.Stops.empty() || !Finite(With.P0) || !Finite(With.P1)) return;
    for (const GradientStop& s : With.Stops)
      if (!std::isfinite(s.Offset)) return;
    const double dx = With.P1.X - With.P0.X, dy = With.P1.Y - With.P0.Y;
    // The negated comparison also catches NaN. For example, P0 equal to P1 (or a single stop)
    // fills with the last stop's colour.
    if (With.Stops.size() == 1 || !(dx * dx + dy * dy > 1e-18) || !std::isfinite(dx * dx + dy * dy)) {
      // No axis to spread the colours along: the last colour.
      solid = With.Stops.back().Argb;
    } else {
      gradient = Cairo().cairo_pattern_create_linear(ClampCoord(With.P0.X), ClampCoord(With.P0.Y), ClampCoord(With.P1.X),
                                             ClampCoord(With.P1.Y));
      // Offsets outside 0..1 are clamped, so a stop at 1.5 counts as a stop at 1.
      for (const GradientStop& s : With.Stops) AddStop(gradient, std::clamp(s.Offset, 0.0, 1.0), s.Argb);
      Cairo().cairo_pattern_set_extend(gradient,
                               With.Extend == GradientExtend::Repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    }
  }
  PaintObject(
      [&](bool ShapeOnly) {
        if (ShapeOnly) Cairo().cairo_set_source_rgb(cr_, 0, 0, 0);
        else if (picture.Pattern) Cairo().cairo_set_source(cr_, picture.Pattern);
        else if (gradient) Cairo().cairo_set_source(cr_, gradient);
        else SetArgbSource(cr_, solid);
        AppendPath(Shape);
        Cairo().cairo_set_fill_rule(cr_, Rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        Cairo().cairo_fill(cr_);
      },
      PathBox(Shape, 1));
  if (gradient) Cairo().cairo_pattern_destroy(gradient);
  // Setting a plain colour as the source drops the context's reference to the pattern. The
  // gradient has just been destroyed, and the picture is destroyed when this method returns.
  if (gradient || picture.Pattern) Cairo().cairo_set_source_rgb(cr_, 0, 0, 0);
  CheckStatus();
}

// Returns false when the device cannot paint coverage, the path is not finite or the box is too
// big; the caller then draws some other way. It returns true with an empty mask for an empty path
// or when no pixel is touched.
bool CairoDevice::RasterizeCoverage(const Path& Shape, FillRule Rule, CoverageMask& Into) {
  Into = CoverageMask{};
  if (!PaintsCoverage() || !Shape.Finite()) return false;
  if (Shape.Empty()) return true;
  const RectD box = meta::PathBounds(Shape);
  // One pixel of margin: anti-aliased edges reach into the pixels the box touches.
  const double left = std::floor(box.X) - 1, top = std::floor(box.Y) - 1;
  const double right = std::ceil(box.X + box.Width) + 1, bottom = std::ceil(box.Y + box.Height) + 1;
  // Written in negated form so that NaN bounds are refused too.
  if (!(right - left <= MaxCoverageSide && bottom - top <= MaxCoverageSide) || std::fabs(left) > CoordLimit ||
      std::fabs(top) > CoordLimit)
    return false;
  const int32_t w = int32_t(right - left), h = int32_t(bottom - top);
  const uint8_t* data = nullptr;
  int32_t stride = 0;
  if (antialias_) {
    // Anti-aliased masks come from our own scan converter (the area of each pixel covered).
    stride = w;
    // The grid only grows here; it is shrunk again at the end of the method only when it gets too
    // large.
    if (coverageGrid_.size() < size_t(w) * size_t(h)) coverageGrid_.resize(size_t(w) * size_t(h));
    // The offsets -left and -top put the box's widened corner at the grid's first byte.
    if (!coverage_.Rasterize(Shape, Rule, -left, -top, w, h, coverageGrid_.data(), stride)) return false;
    data = coverageGrid_.data();
    ++convertedMasks_;
  } else {
    // Masks without anti-aliasing sample each pixel's centre as cairo does.
    data = RasterizeOnScratch(Shape, Rule, left, top, w, h, stride);
    if (!data) return false;
    ++cairoFills_;
  }
  // Only the rows and columns the shape reaches are kept.
  int32_t x1 = w, x2 = -1, y1 = h, y2 = -1;
  for (int32_t yy = 0; yy < h; ++yy) {
    const uint8_t* row = data + size_t(stride) * size_t(yy);
    for (int32_t xx = 0; xx < w; ++xx)
      if (row[xx]) {
        x1 = std::min(x1, xx);
        x2 = std::max(x2, xx);
        y1 = std::min(y1, yy);
        y2 = yy;
      }
  }
  if (x2 >= 0) {
    Into.Left = int32_t(left) + x1;
    Into.Top = int32_t(top) + y1;
    Into.Width = x2 - x1 + 1;
    Into.Height = y2 - y1 + 1;
    // For example, a mask 5 pixels wide gets rows of 8 bytes.
    Into.Stride = (Into.Width + 3) & ~3;  // as cairo lays out A8 rows
    Into.Values.assign(size_t(Into.Stride) * size_t(Into.Height), 0);
    for (int32_t yy = 0; yy < Into.Height; ++yy)
      std::memcpy(Into.Values.data() + size_t(Into.Stride) * size_t(yy),
                  data + size_t(stride) * size_t(y1 + yy) + size_t(x1), size_t(Into.Width));
  }
  // A large grid is not kept for the next glyph.
  if (coverageGrid_.size() > KeptCoverageGrid) std::vector<uint8_t>().swap(coverageGrid_);
  return true;
}

// Fills without anti-aliasing on a reusable A8 surface. The pointer returned points into scratch_:
// it stays valid until the next call or DropScratch, and its row pitch is the Stride set here, not
// W.
const uint8_t* CairoDevice::RasterizeOnScratch(const Path& Shape, FillRule Rule, double Left, double Top, int32_t W,
                                               int32_t H, int32_t& Stride) {
  if (W > scratchWidth_ || H > scratchHeight_) {
    // The surface grows to at least 64 pixels a side and never below its current size, so smaller
    // masks after a large one reuse it.
    const int32_t width = std::max(W, std::max(scratchWidth_, 64));
    const int32_t height = std::max(H, std::max(scratchHeight_, 64));
    DropScratch();
    scratchWidth_ = width;
    scratchHeight_ = height;
    scratch_ = Cairo().cairo_image_surface_create(CAIRO_FORMAT_A8, scratchWidth_, scratchHeight_);
    scratchCr_ = Cairo().cairo_create(scratch_);
    if (Cairo().cairo_status(scratchCr_) != CAIRO_STATUS_SUCCESS) {
      DropScratch();
      return nullptr;
    }
  }
  // The scratch picture's corner is the box's corner; what earlier masks left there is cleared.
  Cairo().cairo_surface_flush(scratch_);
  uint8_t* data = Cairo().cairo_image_surface_get_data(scratch_);
  Stride = Cairo().cairo_image_surface_get_stride(scratch_);
  // Only the W by H corner that this mask uses is cleared, since only that corner is read back.
  for (int32_t yy = 0; yy < H; ++yy) std::memset(data + size_t(Stride) * size_t(yy), 0, size_t(W));
  Cairo().cairo_surface_mark_dirty(scratch_);
  cairo_t* c = scratchCr_;
  // Set on every call because the scratch context is shared by every mask.
  Cairo().cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
  Cairo().cairo_set_fill_rule(c, Rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // Whole-pixel moves keep cairo's fixed-point coverage the same as on the device.
  AppendPathTo(c, Shape, -Left, -Top);
  Cairo().cairo_fill(c);
  if (Cairo().cairo_status(c) != CAIRO_STATUS_SUCCESS) {
    // A context in error draws nothing more: the next mask makes a new one.
    DropScratch();
    return nullptr;
  }
  Cairo().cairo_surface_flush(scratch_);
  return data;
}

// Only solid paints are taken; false tells the caller to draw the shape some other way. A mask
// with no pixels counts as done.
bool CairoDevice::FillCoverage(const CoverageMask& Mask, int32_t X, int32_t Y, const Paint& With) {
  if (!PaintsCoverage() || With.Type != Paint::Solid) return false;
  if (Mask.Empty()) return true;
  if (Mask.Width > MaxCoverageSide || Mask.Height > MaxCoverageSide || Mask.Stride < Mask.Width ||
      Mask.Values.size() < size_t(Mask.Stride) * size_t(Mask.Height))
    return false;
  // Computed in double so that a large X plus Left cannot overflow an int.
  const double x = double(X) + Mask.Left, y = double(Y) + Mask.Top;
  // Wholly outside the device: nothing to paint.
  if (x >= width_ || y >= height_ || x + Mask.Width <= 0 || y + Mask.Height <= 0) return true;
  // Tries writing straight into the surface memory first; the counters record which way each mask
  // went.
  if (FillCoverageDirect(Mask, X, Y, With.Argb)) {
    ++directPaints_;
    return true;
  }
  ++cairoPaints_;
  // The surface wraps the mask's bytes without copying them and is destroyed before the method
  // returns.
  cairo_surface_t* s = Cairo().cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(Mask.Values.data()), CAIRO_FORMAT_A8, Mask.Width, Mask.Height, Mask.Stride);
  if (Cairo().cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    Cairo().cairo_surface_destroy(s);
    return false;
  }
  PaintObject(
      [&](bool ShapeOnly) {
        if (ShapeOnly) Cairo().cairo_set_source_rgb(cr_, 0, 0, 0);
        else SetArgbSource(cr_, With.Argb);
        Cairo().cairo_mask_surface(cr_, s, x, y);
      },
      RectD{x, y, double(Mask.Width), double(Mask.Height)});
  Cairo().cairo_surface_destroy(s);
  CheckStatus();
  return true;
}

namespace {

// Each byte of X times A / 255, rounded as cairo's pixel library rounds it (two bytes at a time).
inline uint32_t MulBytes(uint32_t X, uint32_t A) {
  // The red and blue bytes are multiplied together in one word, then alpha and green; each 16-bit
  // lane is rounded. For example, X 0xFF and A 0x80 give (32640 + 128 + 128) >> 8 = 128.
  uint32_t rb = (X & 0x00FF00FFu) * A + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((X >> 8) & 0x00FF00FFu) * A + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// Each byte of X times A / 255 plus the byte of Y, saturated at 255.
inline uint32_t MulBytesAdd(uint32_t X, uint32_t A, uint32_t Y) {
  const uint32_t m = MulBytes(X, A);
  uint32_t rb = (m & 0x00FF00FFu) + (Y & 0x00FF00FFu);
  // A lane whose sum passes 255 has its bit 8 set, and 0x0100 - 1 = 0xFF then fills the byte with
  // ones; without a carry only bit 8 is set, and the mask removes it. For example, 200 + 100 =
  // 0x12C becomes 0xFF.
  rb |= 0x01000100u - ((rb >> 8) & 0x00FF00FFu);
  uint32_t ag = ((m >> 8) & 0x00FF00FFu) + ((Y >> 8) & 0x00FF00FFu);
  ag |= 0x01000100u - ((ag >> 8) & 0x00FF00FFu);
  return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

// A colour component times the alpha as cairo hands a solid source to its pixel library: in
// 16 bits, rounded, then the high byte.
inline uint32_t PremultipliedByte(uint32_t Component, uint32_t Alpha) {
  // For example, component 255 at alpha 128 gives 32896.5, truncated to 32896, whose high byte is
  // 128.
  return uint32_t(uint16_t(Component / 255.0 * (Alpha / 255.0) * 65535.0 + 0.5)) >> 8;
}

}  // namespace

bool CairoDevice::ClipRectangles() {
  // The answer is kept in clipForm_, and only the value Unknown makes it be worked out again.
  if (clipForm_ != ClipForm::Unknown) return clipForm_ == ClipForm::Rectangles;
  clipForm_ = ClipForm::Other;
  clipRects_.clear();
  cairo_rectangle_list_t* list = Cairo().cairo_copy_clip_rectangle_list(cr_);
  if (!list) return false;
  // The clip counts as rectangles only when cairo can list it as rectangles whose edges all lie on
  // whole pixels. Each rectangle is clamped to the device, and empty ones are dropped; an empty
  // list means nothing is visible.
  bool whole = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles >= 0;
  for (int i = 0; whole && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    const double x2 = r.x + r.width, y2 = r.y + r.height;
    whole = std::isfinite(x2) && std::isfinite(y2) && r.x == std::floor(r.x) && r.y == std::floor(r.y) &&
            x2 == std::floor(x2) && y2 == std::floor(y2);
    if (!whole) break;
    const PixelRect p{int32_t(std::clamp(r.x, 0.0, double(width_))), int32_t(std::clamp(r.y, 0.0, double(height_))),
                      int32_t(std::clamp(x2, 0.0, double(width_))), int32_t(std::clamp(y2, 0.0, double(height_)))};
    if (p.X2 > p.X1 && p.Y2 > p.Y1) clipRects_.push_back(p);
  }
  Cairo().cairo_rectangle_list_destroy(list);
  if (!whole) {
    clipRects_.clear();
    return false;
  }
  clipForm_ = ClipForm::Rectangles;
  return true;
}

bool CairoDevice::FillCoverageDirect(const CoverageMask& Mask, int32_t X, int32_t Y, uint32_t Argb) {
  // Matches cairo's OVER with an A8 mask only when nothing else would change the result: a pixel
  // target, no painting in progress, no open layer, no soft mask, normal blending and no deferred
  // clips.
  if (!pixels_ || painting_ || !layers_.empty() || maskSurface_ || blend_ != BlendMode::Normal || HasDeferredClips())
    return false;
  const cairo_format_t format = Cairo().cairo_image_surface_get_format(surface_);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return false;
  if (!ClipRectangles()) return false;
  const uint32_t a = Argb >> 24;
  // A fully transparent colour changes nothing.
  if (a == 0) return true;
  // The solid colour as one premultiplied ARGB word, rounded the way cairo rounds it.
  const uint32_t src = (a << 24) | (PremultipliedByte((Argb >> 16) & 0xFF, a) << 16) |
                       (PremultipliedByte((Argb >> 8) & 0xFF, a) << 8) | PremultipliedByte(Argb & 0xFF, a);
  // The mask's place on the device, in 64 bits (X and Y may lie far off).
  const int64_t left = int64_t(X) + Mask.Left, top = int64_t(Y) + Mask.Top;
  unsigned char* data = nullptr;
  int64_t stride = 0;
  for (const PixelRect& r : clipRects_) {
    const int64_t x1 = std::max<int64_t>(r.X1, left), x2 = std::min<int64_t>(r.X2, left + Mask.Width);
    const int64_t y1 = std::max<int64_t>(r.Y1, top), y2 = std::min<int64_t>(r.Y2, top + Mask.Height);
    if (x1 >= x2 || y1 >= y2) continue;
    // The surface is flushed and its memory fetched only once, when the first rectangle actually
    // overlaps the mask.
    if (!data) {
      Cairo().cairo_surface_flush(surface_);
      data = Cairo().cairo_image_surface_get_data(surface_);
      stride = Cairo().cairo_image_surface_get_stride(surface_);
      if (!data) return false;
    }
    for (int64_t yy = y1; yy < y2; ++yy) {
      const uint8_t* m = Mask.Values.data() + size_t(yy - top) * size_t(Mask.Stride) + size_t(x1 - left);
      uint32_t* d = reinterpret_cast<uint32_t*>(data + size_t(yy) * size_t(stride)) + x1;
      for (int64_t n = x2 - x1; n > 0; --n, ++m, ++d) {
        const uint32_t c = *m;
        if (c == 0) continue;
        // The colour is scaled by the coverage, then drawn over the pixel: dest * (255 - alpha) /
        // 255 + source. An opaque colour at full coverage simply replaces the pixel.
        const uint32_t s = c == 0xFF ? src : MulBytes(src, c);
        const uint32_t inverse = ~s >> 24;
        *d = inverse == 0 ? s : MulBytesAdd(*d, inverse, s);
      }
    }
    // Tells cairo these pixels changed behind its back, so any copy of them it keeps is dropped.
    Cairo().cairo_surface_mark_dirty_rectangle(surface_, int(x1), int(y1), int(x2 - x1), int(y2 - y1));
  }
  return true;
}

void CairoDevice::Stroke(const Path& Shape, const StrokeStyle& Pen) {
  if (!cr_ || Shape.Empty() || !Shape.Finite() || !std::isfinite(Pen.Width)) return;
  // A width of 0 or below draws 1 pixel wide.
  const double width = Pen.Width > 0 ? std::min(Pen.Width, WidthLimit) : 1.0;
  Cairo().cairo_set_line_width(cr_, width);
  Cairo().cairo_set_line_cap(cr_, Pen.Cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                          : Pen.Cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
  Cairo().cairo_set_line_join(cr_, Pen.Join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                           : Pen.Join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                         : CAIRO_LINE_JOIN_MITER);
  // A miter limit below 1 or not finite becomes 10.
  Cairo().cairo_set_miter_limit(cr_, std::isfinite(Pen.MiterLimit) && Pen.MiterLimit >= 1 ? Pen.MiterLimit : 10.0);
  bool dashed = !Pen.Dashes.empty();
  double total = 0;
  // Dash lengths are counted in pen widths: {3, 1} at width 2 gives 6 on and 2 off. A negative or
  // non-finite entry, or a total of 0, turns dashing off.
  for (double d : Pen.Dashes) {
    if (!std::isfinite(d) || d < 0) dashed = false;
    else total += d;
  }
  if (!(total > 0) || !std::isfinite(total * width)) dashed = false;
  if (dashed) {
    std::vector<double> lengths;
    lengths.reserve(Pen.Dashes.size());
    for (double d : Pen.Dashes) lengths.push_back(d * width);
    const double offset = std::isfinite(Pen.DashOffset) ? Pen.DashOffset * width : 0.0;
    Cairo().cairo_set_dash(cr_, lengths.data(), int(lengths.size()), std::isfinite(offset) ? offset : 0.0);
  } else {
    Cairo().cairo_set_dash(cr_, nullptr, 0, 0);
  }
  PictureSource picture;
  // A picture pen that cannot be made draws nothing, and the dash is cleared so it does not carry
  // over to the next stroke.
  if (Pen.Source && Pen.Source->Type == Paint::Picture && !picture.Make(*Pen.Source)) {
    Cairo().cairo_set_dash(cr_, nullptr, 0, 0);
    return;
  }
  // The pen's own space: cairo takes the width and dashes in the space current at stroke time
  // (the path is already in device coordinates and the source is locked where it was set).
  const double* pm = Pen.PenMatrix;
  // Only the linear part of PenMatrix is used; its translation is ignored.
  const bool penSpace = !(pm[0] == 1 && pm[1] == 0 && pm[2] == 0 && pm[3] == 1);
  double penScale = 1;
  if (penSpace) {
    const double det = pm[0] * pm[3] - pm[1] * pm[2];
    bool usable = std::isfinite(det) && std::fabs(det) > 1e-12;
    for (int i = 0; i < 4; ++i) usable = usable && std::isfinite(pm[i]) && std::fabs(pm[i]) < 1e6;
    // A pen matrix that is singular or past 1e6 draws nothing.
    if (!usable) {
      Cairo().cairo_new_path(cr_);
      Cairo().cairo_set_dash(cr_, nullptr, 0, 0);
      return;
    }
    // The sum of the absolute coefficients bounds how far the matrix can stretch the width:
    // diag(2, 0.5) gives 2.5.
    penScale = std::fabs(pm[0]) + std::fabs(pm[1]) + std::fabs(pm[2]) + std::fabs(pm[3]);
  }
  // Only for the painting box: the miter factor is kept between 1.5 and 100, whatever limit cairo
  // was given.
  const double miter = std::isfinite(Pen.MiterLimit) ? std::clamp(Pen.MiterLimit, 1.5, 100.0) : 10.0;
  PaintObject(
      [&](bool ShapeOnly) {
        if (ShapeOnly) Cairo().cairo_set_source_rgb(cr_, 0, 0, 0);
        else if (picture.Pattern) Cairo().cairo_set_source(cr_, picture.Pattern);
        else SetArgbSource(cr_, Pen.Argb);
        AppendPath(Shape);
        cairo_matrix_t saved;
        Cairo().cairo_get_matrix(cr_, &saved);
        // The path was appended in device space before the matrix is set, and cairo stores points
        // as they are added, so only the width and the dashes follow the pen matrix. The saved
        // matrix is put back at once.
        if (penSpace) {
          cairo_matrix_t m;
          Cairo().cairo_matrix_init(&m, pm[0], pm[1], pm[2], pm[3], 0, 0);
          Cairo().cairo_set_matrix(cr_, &m);
        }
        Cairo().cairo_stroke(cr_);
        if (penSpace) Cairo().cairo_set_matrix(cr_, &saved);
      },
      PathBox(Shape, width * miter / 2 * penScale + 2));
  Cairo().cairo_set_dash(cr_, nullptr, 0, 0);
  if (picture.Pattern) Cairo().cairo_set_source_rgb(cr_, 0, 0, 0);
  CheckStatus();
}

void CairoDevice::ClipIntersect(const Path& Shape, FillRule Rule) {
  if (!cr_ || !Shape.Finite()) return;
  // Paths with at least deferAt_ moves are not handed to cairo. They are kept as deferred clips,
  // and PaintObject applies only the parts near each object it draws.
  if (size_t(std::count(Shape.Ops().begin(), Shape.Ops().end(), Path::opMove)) >= deferAt_) {
    // Cut into its parts at each move (a segment before the first move starts a part too).
    DeferredClip clip;
    clip.Rule = Rule;
    const std::vector<PointD>& pts = Shape.Points();
    size_t i = 0;
    for (Path::Op op : Shape.Ops()) {
      // For example, the ops L M L M L give three parts: [L], [M L] and [M L].
      if (op == Path::opMove || clip.Parts.empty()) clip.Parts.emplace_back();
      Path& part = clip.Parts.back();
      switch (op) {
        case Path::opMove: part.MoveTo(pts[i].X, pts[i].Y); ++i; break;
        case Path::opLine: part.LineTo(pts[i].X, pts[i].Y); ++i; break;
        case Path::opCubic:
          part.CurveTo(pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X, pts[i + 2].Y);
          i += 3;
          break;
        case Path::opClose: part.Close(); break;
      }
    }
    bool first = true;
    for (const Path& part : clip.Parts) {
      // Boxes runs parallel to Parts, with an empty box for a part without points; Bounds is the
      // union of the non-empty boxes.
      const RectD box = part.Points().empty() ? RectD{} : meta::PathBounds(part);
      clip.Boxes.push_back(box);
      if (part.Points().empty()) continue;
      if (first) {
        clip.Bounds = box;
        first = false;
      } else {
        const double x1 = std::min(clip.Bounds.X, box.X), y1 = std::min(clip.Bounds.Y, box.Y);
        const double x2 = std::max(clip.Bounds.X + clip.Bounds.Width, box.X + box.Width);
        const double y2 = std::max(clip.Bounds.Y + clip.Bounds.Height, box.Y + box.Height);
        clip.Bounds = {x1, y1, x2 - x1, y2 - y1};
      }
    }
    deferred_.push_back(std::move(clip));
    ClipChanged();
    return;
  }
  AppendPath(Shape);
  Cairo().cairo_set_fill_rule(cr_, Rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  Cairo().cairo_clip(cr_);
  ClipChanged();
  CheckStatus();
}

void CairoDevice::ClipReset() {
  if (cr_) Cairo().cairo_reset_clip(cr_);
  // Deferred clips below deferredFloor_ are kept, since they belong outside the current unclipped
  // layer and apply again once it ends.
  deferred_.resize(std::min(deferred_.size(), deferredFloor_));
  ClipChanged();
}

RectD CairoDevice::ClipBounds() const {
  if (!cr_) return {};
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Cairo().cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  // Each deferred clip that is in force narrows cairo's clip extents by its Bounds.
  for (size_t k = deferredFloor_; k < deferred_.size(); ++k) {
    const RectD& b = deferred_[k].Bounds;
    x1 = std::max(x1, b.X);
    y1 = std::max(y1, b.Y);
    x2 = std::min(x2, b.X + b.Width);
    y2 = std::min(y2, b.Y + b.Height);
  }
  x1 = std::clamp(x1, 0.0, double(width_));
  x2 = std::clamp(x2, 0.0, double(width_));
  y1 = std::clamp(y1, 0.0, double(height_));
  y2 = std::clamp(y2, 0.0, double(height_));
  // Clamped to the device; an empty intersection gives a width or height of 0.
  return {x1, y1, std::max(0.0, x2 - x1), std::max(0.0, y2 - y1)};
}

namespace {

// A picture with a side over cairo's limit, reduced by whole factors (each new pixel the average of
// the block it stands for, colours weighted by their alpha) until both sides fit. The picture
// still covers the same parallelogram, so only its detail is lost, which a page at any sensible
// resolution could not show anyway.
Image ReducedToFit(const Image& Source, int32_t MaxSide) {
  // The factors are the sides divided by MaxSide, rounded up. For example, a side of 2500 against
  // a limit of 1000 gives a factor of 3 and 834 new pixels, the last of them averaging a single
  // column.
  const int32_t fx = (Source.Width + MaxSide - 1) / MaxSide, fy = (Source.Height + MaxSide - 1) / MaxSide;
  Image out((Source.Width + fx - 1) / fx, (Source.Height + fy - 1) / fy);
  out.Premultiplied = Source.Premultiplied;  // premultiplied colours average without weights
  for (int32_t y = 0; y < out.Height; ++y)
    for (int32_t x = 0; x < out.Width; ++x) {
      uint64_t sum[4] = {0, 0, 0, 0}, n = 0;
      for (int32_t sy = y * fy; sy < std::min(Source.Height, (y + 1) * fy); ++sy)
        for (int32_t sx = x * fx; sx < std::min(Source.Width, (x + 1) * fx); ++sx) {
          const uint8_t* p = Source.Pixel(sx, sy);
          // Straight colours are weighted by alpha, so transparent pixels do not darken their
          // neighbours; premultiplied ones are already weighted.
          for (int c = 0; c < 3; ++c) sum[c] += Source.Premultiplied ? uint64_t(p[c]) : uint64_t(p[c]) * p[3];
          sum[3] += p[3];
          ++n;
        }
      uint8_t* q = out.Pixel(x, y);
      for (int c = 0; c < 3; ++c)
        q[c] = Source.Premultiplied ? uint8_t(n ? (sum[c] + n / 2) / n : 0)
                                    : sum[3] ? uint8_t((sum[c] + sum[3] / 2) / sum[3]) : 0;
      // Alpha is the plain average over the block, rounded.
      q[3] = n ? uint8_t((sum[3] + n / 2) / n) : 0;
    }
  return out;
}

// The picture's pixels with the colours multiplied by alpha, as cairo reads them; empty when the
// picture is in that form already (premultiplied, or opaque throughout).
Image PremultipliedForm(const Image& Source) {
  if (Source.Premultiplied) return {};
  const size_t n = size_t(Source.Width) * size_t(Source.Height) * 4;
  bool opaque = true;
  // Stops at the first pixel that is not fully opaque; a picture opaque throughout needs no copy.
  for (size_t i = 3; opaque && i < n; i += 4) opaque = Source.Pixels[i] == 0xFF;
  if (opaque) return {};
  Image out(Source.Width, Source.Height);
  out.Premultiplied = true;
  for (size_t i = 0; i < n; i += 4) {
    const unsigned a = Source.Pixels[i + 3];
    for (size_t c = 0; c < 3; ++c) out.Pixels[i + c] = uint8_t((Source.Pixels[i + c] * a + 127) / 255);
    out.Pixels[i + 3] = uint8_t(a);
  }
  return out;
}

}  // namespace

// P0 is where the picture's top-left corner lands, P1 the end of its top row and P2 the bottom of
// its left column. The picture fills the parallelogram these three points span.
void CairoDevice::DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                            double Opacity) {
  if (!cr_ || Source.Empty()) return;
  if (Source.Pixels.size() < size_t(Source.Width) * size_t(Source.Height) * 4) return;
  if (Source.Width > MaxSide || Source.Height > MaxSide) {
    // The reduced picture fits within MaxSide, so this calls itself only once.
    DrawImage(ReducedToFit(Source, MaxSide), P0, P1, P2, Quality, Opacity);
    return;
  }
  if (!Finite(P0) || !Finite(P1) || !Finite(P2) || !std::isfinite(Opacity)) return;
  cairo_matrix_t m;
  // Per-pixel steps of the picture's columns and rows. For example, a picture 100 by 50 with P0
  // (10,10), P1 (210,10) and P2 (10,110) gives xx 2, yy 2 and a translation of (10,10).
  Cairo().cairo_matrix_init(&m, (P1.X - P0.X) / Source.Width, (P1.Y - P0.Y) / Source.Width, (P2.X - P0.X) / Source.Height,
                    (P2.Y - P0.Y) / Source.Height, P0.X, P0.Y);
  const double det = m.xx * m.yy - m.xy * m.yx;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  cairo_matrix_t inverse = m;
  if (Cairo().cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;
  for (double v : {inverse.xx, inverse.yx, inverse.xy, inverse.yy, inverse.x0, inverse.y0})
    if (!std::isfinite(v)) return;
  // cairo hands the picture's transformation to its compositor in 16.16 fixed-point numbers: a
  // mapping that squeezes more than MaxSqueeze picture pixels into one device pixel does not fit
  // (and draws less than a pixel's width in that direction anyway).
  for (double v : {inverse.xx, inverse.yx, inverse.xy, inverse.yy})
    if (std::fabs(v) > MaxSqueeze) return;

  // On a bitmap, a picture turned or slanted on the device and shown with fewer pixels than it
  // has is first reduced by area to about the pixels it covers along each of its sides, then
  // drawn smoothly (each device pixel then blends the reduced pixels it meets).
  const double across = std::hypot(P1.X - P0.X, P1.Y - P0.Y), down = std::hypot(P2.X - P0.X, P2.Y - P0.Y);
  const bool straight = std::fabs(P1.Y - P0.Y) < AxisTolerance && std::fabs(P2.X - P0.X) < AxisTolerance;
  const bool turned = std::fabs(P1.X - P0.X) < AxisTolerance && std::fabs(P2.Y - P0.Y) < AxisTolerance;
  // The sides' device lengths, rounded up and kept between 1 and the picture's size; the 1e-4
  // makes a side of 100.00001 count as 100. For example, a side 37.5 long on a picture 100 wide
  // gives 38.
  const int32_t reducedW = int32_t(std::clamp(std::ceil(across - 1e-4), 1.0, double(Source.Width)));
  const int32_t reducedH = int32_t(std::clamp(std::ceil(down - 1e-4), 1.0, double(Source.Height)));
  // Averaging is done on premultiplied pixels. The reduced picture is no larger than its sides, so
  // the call this makes does not reduce it again.
  if (pixels_ && !straight && !turned && (reducedW < Source.Width || reducedH < Source.Height)) {
    const int32_t w = reducedW, h = reducedH;
    const Image premultiplied = PremultipliedForm(Source);
    const Image& pixels = premultiplied.Empty() ? Source : premultiplied;
    DrawImage(ResamplePicture(pixels.Pixels.data(), 4, int64_t(Source.Width) * 4,
                              ScaleAxis(Source.Width, 0, double(Source.Width) / w, w, Interpolation::Average),
                              ScaleAxis(Source.Height, 0, double(Source.Height) / h, h, Interpolation::Average)),
              P0, P1, P2, Interpolation::Smooth, Opacity);
    return;
  }

  // cairo wants premultiplied alpha. A premultiplied or opaque picture is that already: cairo
  // reads its pixels where they are (it never writes to a source), without a copy.
  const Image premultiplied = PremultipliedForm(Source);
  const uint8_t* pixels = premultiplied.Empty() ? Source.Pixels.data() : premultiplied.Pixels.data();
  const int64_t stride = int64_t(Source.Width) * 4;
  // On a bitmap, pictures that lie along the axes are resampled to whole device pixels rather than
  // handed to cairo's filter.
  if (pixels_ && (straight || turned)) {
    DrawOnPixelGrid(pixels, Source.Width, Source.Height, P0, P1, P2, straight, Quality, Opacity);
    return;
  }
  Path frame;
  frame.MoveTo(P0.X, P0.Y);
  frame.LineTo(P1.X, P1.Y);
  // The fourth corner, P1 + P2 - P0, closes the parallelogram.
  frame.LineTo(P1.X + P2.X - P0.X, P1.Y + P2.Y - P0.Y);
  frame.LineTo(P2.X, P2.Y);
  frame.Close();
  // A surface of the caller (a printed page) keeps the picture's pixels and asks for smoothing as
  // the best it has; a bitmap blends the two nearest pixels of each direction.
  const cairo_filter_t smooth = pixels_ ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_BEST;
  // The pattern's matrix is the device-to-picture inverse, as cairo expects.
  PaintPicture(pixels, Source.Width, Source.Height, stride, inverse,
               Quality == Interpolation::Nearest ? CAIRO_FILTER_NEAREST : smooth, frame, Opacity);
}

void CairoDevice::DrawOnPixelGrid(const uint8_t* Pixels, int32_t Width, int32_t Height, PointD P0, PointD P1,
                                  PointD P2, bool Straight, Interpolation Quality, double Opacity) {
  // The device box of the picture, its sides moved out to whole pixels: every pixel the picture
  // covers by more than a trace is painted whole, and the picture is stretched over those pixels
  // (an edge halfway across a pixel no longer leaves that pixel out).
  const PointD P3{P1.X + P2.X - P0.X, P1.Y + P2.Y - P0.Y};
  const double x0 = std::min({P0.X, P1.X, P2.X, P3.X}), x1 = std::max({P0.X, P1.X, P2.X, P3.X});
  const double y0 = std::min({P0.Y, P1.Y, P2.Y, P3.Y}), y1 = std::max({P0.Y, P1.Y, P2.Y, P3.Y});
  // For example, corners from x 10.3 to 20.7 cover device columns 10 to 20, so left 10 and right
  // 21.
  const double left = std::floor(x0 + EdgeTolerance), top = std::floor(y0 + EdgeTolerance);
  // At least one pixel on each axis, even for a picture thinner than a pixel.
  const double right = std::max(left + 1, std::ceil(x1 - EdgeTolerance));
  const double bottom = std::max(top + 1, std::ceil(y1 - EdgeTolerance));
  // Only the pixels within the clip are worked out.
  const RectD clip = ClipBounds();
  const double wl = std::max(left, std::floor(clip.X)), wr = std::min(right, std::ceil(clip.X + clip.Width));
  const double wt = std::max(top, std::floor(clip.Y)), wb = std::min(bottom, std::ceil(clip.Y + clip.Height));
  // Nothing is drawn when the picture lies wholly outside the clip.
  if (!(wl < wr && wt < wb)) return;

  // Along the device's x axis run the picture's columns (straight) or its rows (turned), first
  // to last or the other way; likewise along y.
  const bool flipX = Straight ? P1.X < P0.X : P2.X < P0.X;
  const bool flipY = Straight ? P2.Y < P0.Y : P1.Y < P0.Y;
  const int32_t nx = Straight ? Width : Height, ny = Straight ? Height : Width;
  // Picture pixels per device pixel along each device axis.
  const double stepX = nx / (right - left), stepY = ny / (bottom - top);
  Path frame;
  frame.Rectangle(wl, wt, wr - wl, wb - wt);
  // The device pixels worked out here (the clip's part of them), then painted one to one.
  int64_t stepU = Straight ? 4 : int64_t(Width) * 4, stepV = Straight ? int64_t(Width) * 4 : 4;
  const uint8_t* origin = Pixels;
  // A flipped axis starts at its last pixel and steps backwards.
  if (flipX) origin += (nx - 1) * stepU, stepU = -stepU;
  if (flipY) origin += (ny - 1) * stepV, stepV = -stepV;
  // The grid covers only the clip's part of the box, starting (wl - left) * stepX picture pixels
  // in along x, and likewise along y.
  const Image grid = ResamplePicture(origin, stepU, stepV,
                                     ScaleAxis(nx, (wl - left) * stepX, stepX, int32_t(wr - wl), Quality),
                                     ScaleAxis(ny, (wt - top) * stepY, stepY, int32_t(wb - wt), Quality));
  if (grid.Empty()) return;  // cancelled
  cairo_matrix_t inverse;
  // A pure translation: grid pixel (0,0) lands on device pixel (wl, wt), one to one, sampled
  // nearest.
  Cairo().cairo_matrix_init(&inverse, 1, 0, 0, 1, -wl, -wt);
  PaintPicture(grid.Pixels.data(), grid.Width, grid.Height, int64_t(grid.Width) * 4, inverse, CAIRO_FILTER_NEAREST,
               frame, Opacity);
}

// Pixels is only borrowed: the surface is finished before this returns, so cairo keeps no pointer
// to it.
void CairoDevice::PaintPicture(const uint8_t* Pixels, int32_t Width, int32_t Height, int64_t Stride,
                               const cairo_matrix_t& Inverse, int Filter, const Path& Frame, double Opacity) {
  cairo_surface_t* img = Cairo().cairo_image_surface_create_for_data(const_cast<uint8_t*>(Pixels), CAIRO_FORMAT_ARGB32,
                                                                     Width, Height, int(Stride));
  if (Cairo().cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    Cairo().cairo_surface_destroy(img);
    return;
  }
  cairo_pattern_t* pat = Cairo().cairo_pattern_create_for_surface(img);
  Cairo().cairo_pattern_set_matrix(pat, &Inverse);
  Cairo().cairo_pattern_set_filter(pat, cairo_filter_t(Filter));
  // Pixels at the edges of the picture keep their colour up to the frame's sides.
  Cairo().cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  PaintObject(
      [&](bool ShapeOnly) {
        // The save and restore keep the frame's clip local to this one paint.
        Cairo().cairo_save(cr_);
        AppendPath(Frame);
        // For coverage only, the frame is filled in black; otherwise the picture is painted at the
        // clamped opacity within the frame's clip.
        if (ShapeOnly) {
          Cairo().cairo_set_source_rgb(cr_, 0, 0, 0);
          Cairo().cairo_fill(cr_);
        } else {
          Cairo().cairo_clip(cr_);
          Cairo().cairo_set_source(cr_, pat);
          Cairo().cairo_paint_with_alpha(cr_, std::clamp(Opacity, 0.0, 1.0));
        }
        Cairo().cairo_restore(cr_);
      },
      PathBox(Frame, 1));
  Cairo().cairo_pattern_destroy(pat);
  Cairo().cairo_surface_finish(img);
  Cairo().cairo_surface_destroy(img);
  CheckStatus();
}

void CairoDevice::Save() {
  if (!cr_) return;
  Cairo().cairo_save(cr_);
  // Each entry matches one cairo save, and Restore pops them in step.
  kept_.push_back({antialias_, blend_, deferred_.size()});
  ++depth_;
}

void CairoDevice::Restore() {
  // A Restore without a matching Save is ignored.
  if (!cr_ || depth_ == 0) return;
  Cairo().cairo_restore(cr_);
  ClipChanged();
  --depth_;
  antialias_ = kept_.back().Antialias;
  blend_ = kept_.back().Blend;
  // Deferred clips added since the matching Save are dropped, just as cairo_restore drops its own
  // clip.
  deferred_.resize(std::min(deferred_.size(), kept_.back().Deferred));
  kept_.pop_back();
  CheckStatus();
}

// ---- transparency ------------------------------------------------------------------------------

void CairoDevice::DropLayers() {
  // The backdrop copies are the only resources here that the device owns on top of cairo's groups.
  for (Layer& l : layers_)
    if (l.Backdrop) Cairo().cairo_surface_destroy(l.Backdrop);
  layers_.clear();
  painting_ = false;
}

void CairoDevice::SetSoftMask(std::shared_ptr<const AlphaMask> Mask) {
  // Each mask is converted to a device-sized A8 surface once and kept. Up to four are kept, found
  // by pointer, with the oldest destroyed to make room; the cache also keeps the masks themselves
  // alive.
  if (Mask == mask_) return;
  mask_ = std::move(Mask);
  maskSurface_ = nullptr;
  // Without a mask, or without a surface, no soft mask applies.
  if (!mask_ || !surface_) return;
  for (auto& e : maskCache_)
    if (e.first == mask_) {
      maskSurface_ = e.second;
      return;
    }
  cairo_surface_t* a8 = Cairo().cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_);
  if (Cairo().cairo_surface_status(a8) != CAIRO_STATUS_SUCCESS) {
    Cairo().cairo_surface_destroy(a8);
    return;
  }
  Cairo().cairo_surface_flush(a8);
  unsigned char* data = Cairo().cairo_image_surface_get_data(a8);
  const int stride = Cairo().cairo_image_surface_get_stride(a8);
  const AlphaMask& m = *mask_;
  // A mask of the device's size is copied row by row. Otherwise each pixel it does not cover, or
  // all pixels when its buffer is short, takes the Outside value.
  const bool whole = m.Width == width_ && m.Height == height_ && m.Values.size() >= size_t(width_) * size_t(height_);
  for (int32_t y = 0; y < height_; ++y) {
    unsigned char* row = data + size_t(stride) * size_t(y);
    if (whole) std::memcpy(row, m.Values.data() + size_t(y) * size_t(width_), size_t(width_));
    else
      for (int32_t x = 0; x < width_; ++x)
        row[x] = x < m.Width && y < m.Height && m.Values.size() >= size_t(m.Width) * size_t(m.Height)
                     ? m.Values[size_t(y) * size_t(m.Width) + size_t(x)]
                     : m.Outside;
  }
  Cairo().cairo_surface_mark_dirty(a8);
  if (maskCache_.size() >= 4) {
    Cairo().cairo_surface_destroy(maskCache_.front().second);
    maskCache_.erase(maskCache_.begin());
  }
  maskCache_.emplace_back(mask_, a8);
  maskSurface_ = a8;
}

cairo_pattern_t* CairoDevice::MaskPattern(double Opacity) {
  // Without a soft mask this returns null, and EndLayer then paints at plain opacity.
  if (!maskSurface_) return nullptr;
  // At full opacity the mask surface itself serves; below it, an alpha group holds the mask scaled
  // by Opacity. The caller destroys the pattern either way.
  if (Opacity >= 1) return Cairo().cairo_pattern_create_for_surface(maskSurface_);
  Cairo().cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
  Cairo().cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  Cairo().cairo_set_source_surface(cr_, maskSurface_, 0, 0);
  Cairo().cairo_paint_with_alpha(cr_, Opacity);
  return Cairo().cairo_pop_group(cr_);
}

bool CairoDevice::ApplyDeferredClips(RectD Extents) {
  // Within a pixel of the object: anti-aliased coverage is taken pixel by pixel.
  const double x1 = Extents.X - 1, y1 = Extents.Y - 1;
  const double x2 = Extents.X + Extents.Width + 1, y2 = Extents.Y + Extents.Height + 1;
  Path near;
  for (size_t k = deferredFloor_; k < deferred_.size(); ++k) {
    const DeferredClip& clip = deferred_[k];
    near.Clear();
    for (size_t i = 0; i < clip.Parts.size(); ++i) {
      const RectD& b = clip.Boxes[i];
      if (clip.Parts[i].Points().empty() || b.X > x2 || b.Y > y2 || b.X + b.Width < x1 || b.Y + b.Height < y1) continue;
      const Path& part = clip.Parts[i];
      ++partsApplied_;
      const std::vector<PointD>& pts = part.Points();
      size_t j = 0;
      for (Path::Op op : part.Ops()) {
        switch (op) {
          case Path::opMove: near.MoveTo(pts[j].X, pts[j].Y); ++j; break;
          case Path::opLine: near.LineTo(pts[j].X, pts[j].Y); ++j; break;
          case Path::opCubic:
            near.CurveTo(pts[j].X, pts[j].Y, pts[j + 1].X, pts[j + 1].Y, pts[j + 2].X, pts[j + 2].Y);
            j += 3;
            break;
          case Path::opClose: near.Close(); break;
        }
      }
    }
    // A clip with no part near the object leaves the object wholly outside it, so false means
    // nothing is drawn.
    if (near.Empty()) return false;
    AppendPath(near);
    Cairo().cairo_set_fill_rule(cr_, clip.Rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    Cairo().cairo_clip(cr_);
  }
  return true;
}

void CairoDevice::PaintObject(const std::function<void(bool)>& Draw, RectD Extents) {
  if (!HasDeferredClips()) {
    PaintUnclipped(Draw, Extents);
    return;
  }
  // The save and restore take the deferred clips off again once the object is drawn.
  Cairo().cairo_save(cr_);
  if (ApplyDeferredClips(Extents)) PaintUnclipped(Draw, Extents);
  Cairo().cairo_restore(cr_);
}

void CairoDevice::PaintUnclipped(const std::function<void(bool)>& Draw, RectD Extents) {
  const bool knockout = !layers_.empty() && layers_.back().Kind.Knockout;
  // Plain drawing when there is neither a soft mask nor a knockout layer, and also when a paint is
  // already under way, so nested calls do not stack up groups.
  if ((!maskSurface_ && !knockout) || painting_) {
    Draw(false);
    return;
  }
  // The work is limited to the object's box on the device.
  const double x1 = std::floor(std::clamp(Extents.X, 0.0, double(width_)));
  const double y1 = std::floor(std::clamp(Extents.Y, 0.0, double(height_)));
  const double x2 = std::ceil(std::clamp(Extents.X + Extents.Width, 0.0, double(width_)));
  const double y2 = std::ceil(std::clamp(Extents.Y + Extents.Height, 0.0, double(height_)));
  // An object wholly off the device is not drawn.
  if (!(x2 > x1 && y2 > y1)) return;
  painting_ = true;
  const cairo_operator_t op = OperatorOf(blend_);
  const Layer* layer = layers_.empty() ? nullptr : &layers_.back();
  Cairo().cairo_save(cr_);
  Cairo().cairo_new_path(cr_);
  Cairo().cairo_rectangle(cr_, x1, y1, x2 - x1, y2 - y1);
  Cairo().cairo_clip(cr_);
  // The object alone; in a non-isolated knockout layer an object with a blend mode is blended
  // with the pixels that were below the layer when it began, and takes over with that result.
  Cairo().cairo_push_group_with_content(cr_, CAIRO_CONTENT_COLOR_ALPHA);
  // The group starts as a copy of the backdrop, and the object is blended onto it with the blend
  // operator.
  if (knockout && layer->Backdrop && blend_ != BlendMode::Normal) {
    Cairo().cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    Cairo().cairo_set_source_surface(cr_, layer->Backdrop, 0, 0);
    Cairo().cairo_paint(cr_);
    Cairo().cairo_set_operator(cr_, op);
  } else {
    Cairo().cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  }
  Draw(false);
  cairo_pattern_t* colour = Cairo().cairo_pop_group(cr_);
  // Without knockout, the object's group is composited through the soft mask with the blend
  // operator.
  if (!knockout) {
    Cairo().cairo_set_source(cr_, colour);
    Cairo().cairo_set_operator(cr_, op);
    Cairo().cairo_mask_surface(cr_, maskSurface_, 0, 0);
  } else {
    // The object's coverage, times the soft mask, is the share of each pixel it takes over.
    Cairo().cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
    Cairo().cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    // Knockout: the object's coverage, cut down by the soft mask, is the mask through which the
    // group replaces (SOURCE) what lies beneath, so earlier objects of the layer do not show
    // through.
    Draw(true);
    if (maskSurface_) {
      Cairo().cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_IN);
      Cairo().cairo_set_source_surface(cr_, maskSurface_, 0, 0);
      Cairo().cairo_paint(cr_);
    }
    cairo_pattern_t* shape = Cairo().cairo_pop_group(cr_);
    Cairo().cairo_set_source(cr_, colour);
    Cairo().cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    Cairo().cairo_mask(cr_, shape);
    Cairo().cairo_pattern_destroy(shape);
  }
  Cairo().cairo_pattern_destroy(colour);
  Cairo().cairo_restore(cr_);
  painting_ = false;
}

bool CairoDevice::BeginLayer(const LayerKind& Kind) {
  // Refused while a paint is under way or when no more layers fit; it also returns false when
  // CheckStatus has just dropped every layer.
  if (!cr_ || painting_ || LayersFull()) return false;
  Layer l;
  l.Kind = Kind;
  l.OuterMask = mask_;
  l.Depth = depth_;
  l.Deferred = deferred_.size();
  l.Floor = deferredFloor_;
  // An unclipped layer resets cairo's clip, and the floor keeps the outer deferred clips out of
  // force inside it.
  if (Kind.Unclipped) deferredFloor_ = deferred_.size();
  Cairo().cairo_save(cr_);
  ClipChanged();
  if (Kind.Unclipped) Cairo().cairo_reset_clip(cr_);
  // A non-isolated knockout layer keeps a copy of what lies beneath it, for PaintUnclipped's blend
  // modes.
  if (Kind.Knockout && !Kind.Isolated) l.Backdrop = CopyOf(Cairo().cairo_get_group_target(cr_), width_, height_);
  Cairo().cairo_push_group_with_content(cr_, CAIRO_CONTENT_COLOR_ALPHA);
  layers_.push_back(std::move(l));
  // Inside a layer no soft mask applies; the outer one is kept in OuterMask and restored at the
  // end.
  SetSoftMask(nullptr);
  CheckStatus();
  return !layers_.empty();
}

void CairoDevice::EndLayer(double Opacity, BlendMode Mode) {
  if (!cr_ || layers_.empty() || painting_) return;
  while (depth_ > layers_.back().Depth) Restore();
  // A Restore can trigger CheckStatus, which drops every layer.
  if (layers_.empty()) return;
  Layer l = std::move(layers_.back());
  layers_.pop_back();
  cairo_pattern_t* content = Cairo().cairo_pop_group(cr_);
  // Undoes the save BeginLayer made, so the clip from before the layer is in force again.
  Cairo().cairo_restore(cr_);
  ClipChanged();
  deferred_.resize(std::min(deferred_.size(), l.Deferred));
  deferredFloor_ = l.Floor;
  SetSoftMask(l.OuterMask);
  if (!std::isfinite(Opacity)) Opacity = 1;
  Opacity = std::clamp(Opacity, 0.0, 1.0);
  if (static_cast<uint8_t>(Mode) > static_cast<uint8_t>(BlendMode::Luminosity)) Mode = BlendMode::Normal;
  const bool clipped = HasDeferredClips();
  if (clipped) Cairo().cairo_save(cr_);
  // The layer is composited with the outer soft mask, the opacity, the blend mode and whatever
  // deferred clips meet the device.
  if (!clipped || ApplyDeferredClips(RectD{0, 0, double(width_), double(height_)})) {
    Cairo().cairo_set_source(cr_, content);
    Cairo().cairo_set_operator(cr_, OperatorOf(Mode));
    if (cairo_pattern_t* m = MaskPattern(Opacity)) {
      Cairo().cairo_mask(cr_, m);
      Cairo().cairo_pattern_destroy(m);
    } else {
      Cairo().cairo_paint_with_alpha(cr_, Opacity);
    }
  }
  if (clipped) Cairo().cairo_restore(cr_);
  // The source is reset to a plain colour, dropping the group pattern, and the device's own blend
  // operator is applied again.
  Cairo().cairo_set_source_rgb(cr_, 0, 0, 0);
  Cairo().cairo_set_operator(cr_, OperatorOf(blend_));
  Cairo().cairo_pattern_destroy(content);
  if (l.Backdrop) Cairo().cairo_surface_destroy(l.Backdrop);
  CheckStatus();
}

// Like EndLayer, but nothing is drawn on the device: the layer's pixels go into Into, with no
// opacity, soft mask or deferred clip applied. Into is left unchanged when cairo fails.
bool CairoDevice::EndLayerToImage(Image& Into) {
  if (!cr_ || layers_.empty() || painting_) return false;
  while (depth_ > layers_.back().Depth) Restore();
  if (layers_.empty()) return false;
  Layer l = std::move(layers_.back());
  layers_.pop_back();
  cairo_pattern_t* content = Cairo().cairo_pop_group(cr_);
  Cairo().cairo_restore(cr_);
  ClipChanged();
  deferred_.resize(std::min(deferred_.size(), l.Deferred));
  deferredFloor_ = l.Floor;
  SetSoftMask(l.OuterMask);
  if (l.Backdrop) Cairo().cairo_surface_destroy(l.Backdrop);
  cairo_surface_t* img = Cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  cairo_t* c = Cairo().cairo_create(img);
  Cairo().cairo_set_source(c, content);
  Cairo().cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  Cairo().cairo_paint(c);
  Cairo().cairo_destroy(c);
  Cairo().cairo_pattern_destroy(content);
  Cairo().cairo_surface_flush(img);
  const bool ok = Cairo().cairo_surface_status(img) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    Into = Image(width_, height_);
    const unsigned char* data = Cairo().cairo_image_surface_get_data(img);
    const int stride = Cairo().cairo_image_surface_get_stride(img);
    for (int32_t y = 0; y < height_; ++y) {
      const unsigned char* row = data + size_t(stride) * size_t(y);
      for (int32_t x = 0; x < width_; ++x) {
        const uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
        const unsigned a = v >> 24;
        uint8_t* p = Into.Pixel(x, y);
        p[3] = uint8_t(a);
        if (a == 0) {
          p[0] = p[1] = p[2] = 0;
          continue;
        }
        // Back to straight alpha, rounded and capped at 255: a stored 64 at alpha 128 gives (16320
        // + 64) / 128 = 128. The bytes are taken from cairo's 32-bit word, low byte first.
        p[0] = uint8_t(std::min(255u, ((v & 0xFF) * 255 + a / 2) / a));
        p[1] = uint8_t(std::min(255u, (((v >> 8) & 0xFF) * 255 + a / 2) / a));
        p[2] = uint8_t(std::min(255u, (((v >> 16) & 0xFF) * 255 + a / 2) / a));
      }
    }
  }
  Cairo().cairo_surface_destroy(img);
  CheckStatus();
  return ok;
}

}  // namespace plat
