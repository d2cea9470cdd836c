// Mode 4 of the drawing surface: cairo loaded at run time (TCairoDLL) drawing on the page bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/images/PDFJPEGImage.h"
#include "engine/render/PDFCairo.h"
#include "engine/render/PDFPicasso.h"
#include "platform/PngCodec.h"

using namespace plat;

namespace {

// The largest picture (in pixels) handed to cairo: 256 MB of 32-bit pixels.
constexpr int64_t CairoMaxImagePixels = int64_t{1} << 26;

// Extracts the 8-bit field that starts at bit Shift and scales it to 0..1. For Packed 0x0000FF80
// and Shift 0 the field is 0x80 = 128, giving 128 / 255 ≈ 0.502.
double Channel(uint32_t Packed, int Shift) { return double((Packed >> Shift) & 0xFF) / 255.0; }

// Opacity for cairo: values outside 0..1 are clamped, and NaN or an infinity counts as fully
// opaque (1), so a broken alpha still draws.
double Alpha01(double A) { return std::isfinite(A) ? std::clamp(A, 0.0, 1.0) : 1.0; }

}  // namespace

// Any earlier cairo session is flushed and freed, and the other modes' objects are dropped, before
// anything new is tried. Every early return below therefore leaves mode PicassoModeNone with no
// surface open.
void TPDFPicasso::BeginCairo(Bitmap& Target, const std::string& LibraryPath, bool WhiteBackground) {
  EndCairo();
  graphics_.reset();
  path_.reset();
  mode_ = PicassoModeNone;
  // The library is held only locally until the surface exists; on any failure it is released when
  // dll leaves scope.
  auto dll = std::make_unique<TCairoDLL>();
  if (!dll->Load(LibraryPath)) return;
  const int32_t w = Target.Width(), h = Target.Height();
  // Each side is kept within 1..32767, which also keeps w * 4 within int for the stride handed to
  // cairo.
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return;
  unsigned char* pixels = nullptr;
  // A 32-bit bitmap whose rows are packed with no padding is drawn on in place, because cairo's
  // RGB24 stride must equal w * 4 here. Any other bitmap gets a shadow copy.
  if (Target.PixelFormat() == pf32bit && Target.Stride() == int64_t{w} * 4) {
    pixels = Target.Memory();
  } else {
    // A 32-bit copy (B, G, R, unused) of the picture, written back by FlushCairo.
    cairoShadow_.assign(size_t(w) * size_t(h) * 4, 0);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* d = cairoShadow_.data() + size_t(y) * size_t(w) * 4;
      if (Target.PixelFormat() == pf24bit) {
        const uint8_t* s = Target.ScanLine(y);
        // 24-bit rows hold B, G, R per pixel, the same order as the first three bytes of cairo's
        // pixel. Each pixel is copied as three bytes, and the fourth stays 0 from the assign.
        for (int32_t x = 0; x < w; ++x, s += 3, d += 4) std::memcpy(d, s, 3);
      } else {
        for (int32_t x = 0; x < w; ++x, d += 4) {
          const uint32_t c = Target.GetPixel(x, y);  // 0x00BBGGRR
          // GetPixel holds red in the low byte, so it is split into blue at d[0], green at d[1]
          // and red at d[2]. For 0x00336699 that gives 0x33, 0x66, 0x99.
          d[0] = uint8_t(c >> 16);
          d[1] = uint8_t(c >> 8);
          d[2] = uint8_t(c);
        }
      }
    }
    pixels = cairoShadow_.data();
  }
  // The surface draws straight into pixels (the bitmap's memory or the shadow), so that buffer
  // must outlive the surface. EndCairo destroys the surface before it clears the shadow.
  void* surface = dll->image_surface_create_for_data(pixels, CairoFormatRGB24, w, h, w * 4);
  // A failed surface is still destroyed and the shadow dropped. Because cairo_ is not yet set, the
  // mode stays PicassoModeNone and dll is released on return.
  if (dll->surface_status(surface) != CairoStatusSuccess) {
    dll->surface_destroy(surface);
    cairoShadow_.clear();
    return;
  }
  cairo_ = std::move(dll);
  cairoBitmap_ = &Target;
  cairoWidth_ = w;
  cairoHeight_ = h;
  // surface_ and context_ are the current target, which groups redirect. cairoSurface_ and
  // cairoContext_ keep the page pair for flushing and teardown.
  cairoSurface_ = surface_ = surface;
  cairoContext_ = context_ = cairo_->create(surface);
  mode_ = PicassoModeCairo;
  // Painting opaque white with the default operator covers the whole surface and replaces whatever
  // the bitmap held.
  if (WhiteBackground) {
    cairo_->set_source_rgba(context_, 1, 1, 1, 1);
    cairo_->paint(context_);
  }
}

void TPDFPicasso::FlushCairo() {
  if (mode_ != PicassoModeCairo) return;
  // Cairo's pending drawing is finished first, so the shadow bytes are complete before they are
  // copied back.
  cairo_->surface_flush(cairoSurface_);
  // Only a shadowed bitmap needs copying; a packed 32-bit bitmap already holds cairo's pixels.
  if (!cairoShadow_.empty()) {
    Bitmap& b = *cairoBitmap_;
    for (int32_t y = 0; y < cairoHeight_; ++y) {
      const uint8_t* s = cairoShadow_.data() + size_t(y) * size_t(cairoWidth_) * 4;
      if (b.PixelFormat() == pf24bit) {
        uint8_t* d = b.ScanLine(y);
        for (int32_t x = 0; x < cairoWidth_; ++x, s += 4, d += 3) std::memcpy(d, s, 3);
      } else {
        // This is the inverse of BeginCairo's split: bytes B, G, R are packed back with red in the
        // low byte, so s = {0x33, 0x66, 0x99} gives 0x00336699.
        for (int32_t x = 0; x < cairoWidth_; ++x, s += 4)
          b.SetPixel(x, y, uint32_t(s[2]) | (uint32_t(s[1]) << 8) | (uint32_t(s[0]) << 16));
      }
    }
  }
  // Tells cairo the pixels may have changed outside it, so FlushCairo can be called partway
  // through a page and drawing can continue afterwards.
  cairo_->surface_mark_dirty(cairoSurface_);
}

void TPDFPicasso::EndCairo() {
  if (mode_ != PicassoModeCairo) return;
  FlushCairo();
  // The page is flushed before the context and then the surface are destroyed. The group and mask
  // pointers are only forgotten here, not destroyed.
  cairo_->destroy(cairoContext_);
  cairo_->surface_destroy(cairoSurface_);
  cairoContext_ = cairoSurface_ = context_ = surface_ = nullptr;
  groupSurface_ = groupContext_ = maskSurface_ = maskContext_ = nullptr;
  softMask_ = false;
  cairoShadow_.clear();
  cairoBitmap_ = nullptr;
  mode_ = PicassoModeNone;
  // The library goes last, after every cairo call that needs it.
  cairo_.reset();
}

void TPDFPicasso::CairoSave() {
  // Save and restore act on context_, the current target, so each pair must be matched while the
  // same group is current. Outside cairo mode both do nothing.
  if (mode_ == PicassoModeCairo) cairo_->save(context_);
}

void TPDFPicasso::CairoRestore() {
  if (mode_ == PicassoModeCairo) cairo_->restore(context_);
}

// Any non-finite value marks the current path broken. CairoPaint and CairoEndPath then drop that
// path instead of drawing or clipping with it.
bool TPDFPicasso::CairoCoords(std::initializer_list<double> V) {
  for (double v : V)
    if (!std::isfinite(v)) {
      cairoPathBroken_ = true;
      return false;
    }
  return true;
}

void TPDFPicasso::CairoSetColour(uint32_t Packed, double Alpha) {
  // Red comes from the low byte, then green, then blue, so 0x00FF0000 is pure blue.
  cairo_->set_source_rgba(context_, Channel(Packed, 0), Channel(Packed, 8), Channel(Packed, 16), Alpha01(Alpha));
}

// The axial gradient of a loaded pattern as the source; false (nothing set) without one.
bool TPDFPicasso::CairoSetPattern(const TORVPattern* Pattern) {
  // Only a pattern in state AxialLoaded with at least one stop is used. A null pattern, any other
  // state or no stops lets the caller fall back to a flat colour.
  if (!Pattern || Pattern->State != TORVPattern::AxialLoaded) return false;
  const int32_t n = Pattern->GetStopCount();
  if (n <= 0) return false;
  double c[4];
  for (int i = 0; i < 4; ++i) c[i] = Pattern->GetCoord(i);
  // The pattern matrix maps user space to pattern space, which is the inverse of matrix_. A matrix
  // with non-finite entries, or one with no inverse (for example a zero scale), leaves the source
  // unset.
  TCairoMatrix m{matrix_[0], matrix_[1], matrix_[2], matrix_[3], matrix_[4], matrix_[5]};
  for (double v : {c[0], c[1], c[2], c[3], m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
    if (!std::isfinite(v)) return false;
  if (cairo_->matrix_invert(&m) != CairoStatusSuccess) return false;
  // Stop components outside 0..1 are clamped, and NaN or an infinity becomes 0.
  auto comp = [&](int32_t i, int k) {
    const double v = Pattern->GetStopColor(i, k);
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  };
  if (c[0] == c[2] && c[1] == c[3]) {
    // No axis to spread the stops along: the last stop's colour.
    cairo_->set_source_rgba(context_, comp(n - 1, 0), comp(n - 1, 1), comp(n - 1, 2), 1);
    return true;
  }
  void* pattern = cairo_->pattern_create_linear(c[0], c[1], c[2], c[3]);
  for (int32_t i = 0; i < n; ++i) {
    // One stop spreads over the whole axis.
    const double offset = n == 1 ? 0.0 : double(i) / double(n - 1);
    // Stops are spaced evenly along the axis: with n = 3 the offsets are 0, 0.5 and 1.
    cairo_->pattern_add_color_stop_rgb(pattern, offset, comp(i, 0), comp(i, 1), comp(i, 2));
  }
  cairo_->pattern_set_matrix(pattern, &m);
  cairo_->set_source(context_, pattern);
  // After set_source the context holds its own reference to the pattern, so the local one is
  // dropped at once.
  cairo_->pattern_destroy(pattern);
  return true;
}

// The SOURCE operator with transparent black sets every mask pixel to alpha 0. It leaves the mask
// context on SOURCE, which CairoPaint sets back to OVER before it fills.
void TPDFPicasso::CairoClearMask() {
  cairo_->set_source_rgba(maskContext_, 0, 0, 0, 0);
  cairo_->set_operator(maskContext_, CairoOperatorSource);
  cairo_->paint(maskContext_);
}

void TPDFPicasso::CairoPaint(PaintKind Kind) {
  // The broken flag is only read here, not cleared.
  if (cairoPathBroken_) {
    // A coordinate that is not a number: the path is dropped (a pending clip with it).
    cairo_->new_path(context_);
    if (softMask_) cairo_->new_path(maskContext_);
    clipPending_ = false;
    return;
  }
  if (Kind != pkStroke) {
    // While a soft mask is active, the mask context's path is filled opaque. The group surface is
    // then painted onto the target through that mask, and the mask is cleared for the next shape.
    if (softMask_) {
      cairo_->set_source_rgba(maskContext_, 0, 0, 0, 1);
      cairo_->set_operator(maskContext_, CairoOperatorOver);
      cairo_->fill(maskContext_);
      cairo_->set_operator(context_, CairoOperatorOver);
      cairo_->set_source_surface(context_, groupSurface_, 0, 0);
      cairo_->mask_surface(context_, maskSurface_, 0, 0);
      CairoClearMask();
    }
    // Only fills set the operator from the blend mode. A pure stroke uses whatever operator the
    // last fill or image left.
    cairo_->set_operator(context_, TCairoDLL::BlendModeToOperator(blendMode_));
    if (!CairoSetPattern(fillPattern_)) CairoSetColour(fillColor_, fillAlpha_);
  }
  if (Kind == pkFill) {
    // A clip requested by W or W* is applied after painting: fill_preserve keeps the path so that
    // clip can use it and then consume it.
    if (clipPending_) {
      cairo_->fill_preserve(context_);
      cairo_->clip(context_);
      clipPending_ = false;
    } else if (cairo_->status(context_) == CairoStatusSuccess) {
      cairo_->fill(context_);
    }
    return;
  }
  // fill_preserve keeps the path so the stroke below draws the same outline.
  if (Kind == pkFillStroke) cairo_->fill_preserve(context_);
  if (!CairoSetPattern(strokePattern_)) CairoSetColour(strokeColor_, strokeAlpha_);
  // Negative widths become 0 and non-finite widths become 1.
  cairo_->set_line_width(context_, std::isfinite(lineWidth_) ? std::max(lineWidth_, 0.0) : 1.0);
  if (clipPending_) {
    cairo_->stroke_preserve(context_);
    cairo_->clip(context_);
    clipPending_ = false;
  } else {
    cairo_->stroke(context_);
  }
}

void TPDFPicasso::CairoEndPath() {
  // Ends a path without painting it. A pending clip is applied unless a coordinate was broken, in
  // which case the path is simply dropped.
  if (clipPending_ && !cairoPathBroken_) {
    cairo_->clip(context_);
  } else {
    cairo_->new_path(context_);
  }
  clipPending_ = false;
  if (softMask_) cairo_->new_path(maskContext_);
}

void TPDFPicasso::CairoFillClipBounds() {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // clip_extents gives the clip's bounding box in user space. The box is rebuilt as a rectangle
  // and filled through the ordinary path calls, so blend mode, pattern and soft mask all apply.
  cairo_->clip_extents(context_, &x1, &y1, &x2, &y2);
  NewPath();
  MoveTo(x1, y1);
  LineTo(x2, y1);
  LineTo(x2, y2);
  LineTo(x1, y2);
  ClosePath();
  Fill();
}

void TPDFPicasso::CairoDrawImage(TStream& Stream) {
  // The picture as PNG data: PNG as it is, a BMP or JPEG picture converted; anything else is not
  // drawn. JPEG data is known by its start-of-image marker FF D8.
  uint8_t head[24] = {};
  TMemoryStream converted;
  TStream* png = &Stream;
  try {
    Stream.SetPosition(0);
    // The first 24 bytes cover the 8-byte PNG signature and the IHDR width and height at bytes
    // 16..23. The stream is rewound for whichever reader follows.
    const int64_t got = Stream.Read(head, sizeof(head));
    Stream.SetPosition(0);
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (got >= 24 && std::memcmp(head, sig, 8) == 0) {
      // The size in the header is checked before cairo allocates the pixels.
      const uint32_t w = (uint32_t(head[16]) << 24) | (uint32_t(head[17]) << 16) | (uint32_t(head[18]) << 8) | head[19];
      const uint32_t h = (uint32_t(head[20]) << 24) | (uint32_t(head[21]) << 16) | (uint32_t(head[22]) << 8) | head[23];
      // The area limit is 2^26 = 67,108,864 pixels, so 8192 x 8192 just fits while 8193 x 8192 is
      // refused.
      if (w == 0 || h == 0 || w > 32767 || h > 32767 || int64_t{w} * int64_t{h} > CairoMaxImagePixels) return;
    } else if (got >= 2 && head[0] == 'B' && head[1] == 'M') {
      Bitmap picture;
      // A BMP is decoded in full and its size checked afterwards.
      picture.LoadFromStream(Stream);
      if (picture.Empty() || picture.Width() > 32767 || picture.Height() > 32767 ||
          int64_t{picture.Width()} * picture.Height() > CairoMaxImagePixels)
        return;
      // Decoded pictures are re-encoded as PNG into converted, so cairo reads every format through
      // its one PNG path.
      EncodePng(picture, converted);
      converted.SetPosition(0);
      png = &converted;
    } else if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
      // The header gives the size, checked before the picture is decoded; CMYK pictures go
      // through the JPEG picture's colour manager.
      TPDFJPEGImage jpeg;
      jpeg.LoadFromStream(Stream);
      if (jpeg.Empty() || jpeg.Width() > 32767 || jpeg.Height() > 32767 ||
          int64_t{jpeg.Width()} * jpeg.Height() > CairoMaxImagePixels)
        return;
      EncodePng(jpeg.GetBitmap(), converted);
      converted.SetPosition(0);
      png = &converted;
    } else {
      return;
    }
  } catch (const std::exception&) {
    // A failure while reading or converting draws nothing.
    return;
  }
  // PngRead pulls bytes from the TStream passed as its closure, which is either the caller's
  // stream or converted.
  void* image = cairo_->image_surface_create_from_png_stream(&TCairoDLL::PngRead, png);
  const int st = cairo_->surface_status(image);
  if (st != CairoStatusNoMemory && st != CairoStatusReadError && st == CairoStatusSuccess) {
    const int w = cairo_->image_surface_get_width(image), h = cairo_->image_surface_get_height(image);
    TCairoMatrix m{matrix_[0], matrix_[1], matrix_[2], matrix_[3], matrix_[4], matrix_[5]};
    // Invertibility is tested on a copy, because matrix_invert overwrites its argument and m is
    // still needed for set_matrix.
    TCairoMatrix probe = m;
    bool finite = w > 0 && h > 0;
    for (double v : matrix_) finite = finite && std::isfinite(v);
    if (finite && cairo_->matrix_invert(&probe) == CairoStatusSuccess) {
      cairo_->set_matrix(context_, &m);
      // Scales the w x h picture into the unit square and flips it vertically: pixel (0, 0) lands
      // at (0, 1) and pixel (w, h) at (1, 0), so the top row ends up at the top of the unit
      // square.
      const TCairoMatrix unit{1.0 / w, 0, 0, -1.0 / h, 0, 1};
      cairo_->transform(context_, &unit);
      cairo_->set_operator(context_, TCairoDLL::BlendModeToOperator(blendMode_));
      cairo_->set_source_surface(context_, image, 0, 0);
      cairo_->paint_with_alpha(context_, Alpha01(fillAlpha_));
      // The identity matrix is restored so that later drawing is not placed through the picture's
      // transform.
      cairo_->identity_matrix(context_);
    }
  }
  // The image surface is destroyed on every path, since cairo returns an error surface even when
  // loading fails.
  cairo_->surface_destroy(image);
}

void TPDFPicasso::CairoDrawPixels(const plat::Image& Picture, double X0, double Y0, double X1, double Y1, double X2,
                                  double Y2) {
  const int32_t w = Picture.Width;
  // Premultiplied pixels are painted without a copy; the others are converted into a temporary
  // buffer first.
  if (Picture.Premultiplied) {
    // Cairo's own form already: painted from where it lies.
    CairoPaintPixels(const_cast<uint8_t*>(Picture.Pixels.data()), Picture.Width, Picture.Height, X0, Y0, X1, Y1, X2, Y2);
    return;
  }
  CairoDrawPixelRows(
      Picture.Width, Picture.Height,
      [&](uint8_t* Pixels, int64_t Stride) {
        // Premultiplied ARGB in native order (B, G, R, A bytes on little-endian machines).
        for (int32_t y = 0; y < Picture.Height; ++y) {
          const uint8_t* s = Picture.Pixels.data() + size_t(y) * size_t(w) * 4;
          uint8_t* d = Pixels + int64_t(y) * Stride;
          for (int32_t i = 0; i < w * 4; i += 4) {
            const uint32_t a = s[i + 3];
            // Each colour byte is scaled by alpha with rounding: 200 at alpha 128 gives (25600 +
            // 127) / 255 = 100.
            d[i] = uint8_t((s[i] * a + 127) / 255);
            d[i + 1] = uint8_t((s[i + 1] * a + 127) / 255);
            d[i + 2] = uint8_t((s[i + 2] * a + 127) / 255);
            d[i + 3] = uint8_t(a);
          }
        }
      },
      X0, Y0, X1, Y1, X2, Y2);
}

void TPDFPicasso::CairoDrawPixelRows(int32_t Width, int32_t Height,
                                     const std::function<void(uint8_t*, int64_t)>& Fill, double X0, double Y0,
                                     double X1, double Y1, double X2, double Y2) {
  const int32_t w = Width, h = Height;
  // (CairoPaintPixels checks the placement; the size is checked before the buffer is made.)
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || int64_t{w} * h > CairoMaxImagePixels) return;
  // The one buffer of the picture: filled by the caller, painted by cairo, freed here.
  const int64_t stride = int64_t(w) * 4;
  // The buffer lives only for this call. CairoPaintPixels destroys its surface and replaces the
  // source before returning, so nothing refers to the buffer afterwards.
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(stride) * size_t(h)]);
  Fill(pixels.get(), stride);
  CairoPaintPixels(pixels.get(), w, h, X0, Y0, X1, Y1, X2, Y2);
}

void TPDFPicasso::CairoPaintPixels(uint8_t* Pixels, int32_t Width, int32_t Height, double X0, double Y0, double X1,
                                   double Y1, double X2, double Y2) {
  const int32_t w = Width, h = Height;
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || int64_t{w} * h > CairoMaxImagePixels) return;
  for (double v : {X0, Y0, X1, Y1, X2, Y2})
    if (!std::isfinite(v)) return;
  // The points give where the picture lands: (X0, Y0) for pixel (0, 0), (X1, Y1) w pixels along
  // the first row, and (X2, Y2) h rows down. For a 100 x 50 picture with X0 = 10, Y0 = 20, X1 =
  // 110, Y1 = 20, X2 = 10, Y2 = 70, the matrix is 1, 0, 0, 1, 10, 20.
  TCairoMatrix m{(X1 - X0) / w, (Y1 - Y0) / w, (X2 - X0) / h, (Y2 - Y0) / h, X0, Y0};
  TCairoMatrix probe = m;
  // A placement whose points lie on one line gives a matrix with no inverse and draws nothing.
  if (cairo_->matrix_invert(&probe) != CairoStatusSuccess) return;
  const int64_t stride = int64_t(w) * 4;
  // ARGB32 takes premultiplied pixels with a stride of w * 4, matching the buffer.
  void* image = cairo_->image_surface_create_for_data(Pixels, CairoFormatARGB32, w, h, int(stride));
  if (cairo_->surface_status(image) == CairoStatusSuccess) {
    cairo_->set_matrix(context_, &m);
    cairo_->set_operator(context_, TCairoDLL::BlendModeToOperator(blendMode_));
    cairo_->set_source_surface(context_, image, 0, 0);
    cairo_->paint_with_alpha(context_, Alpha01(fillAlpha_));
    cairo_->identity_matrix(context_);
    // The source must not outlive the pixels it reads.
    cairo_->set_source_rgba(context_, 0, 0, 0, 1);
  }
  cairo_->surface_destroy(image);
}

void TPDFPicasso::PushCairoGroup(bool AlphaOnly, void*& OldSurface, void*& OldContext, void*& NewSurface,
                                 void*& NewContext) {
  // The previous target is handed back so the caller can return to it with SetCairoTarget or
  // RestoreCairoTarget and free the new pair with FreeCairoGroup. Outside cairo mode all four
  // outputs stay null.
  OldSurface = OldContext = NewSurface = NewContext = nullptr;
  if (mode_ != PicassoModeCairo) return;
  OldSurface = surface_;
  OldContext = context_;
  // As large as the page: a group smaller than the target would cut what is drawn beyond it.
  NewSurface = cairo_->surface_create_similar(surface_, AlphaOnly ? CairoContentAlpha : CairoContentColorAlpha,
                                              cairoWidth_, cairoHeight_);
  // From here on, drawing goes to the new group until the target is set back.
  NewContext = cairo_->create(NewSurface);
  surface_ = NewSurface;
  context_ = NewContext;
}

void TPDFPicasso::SetCairoTarget(void* Surface, void* Context) {
  // Null handles are ignored, so a failed push cannot leave the renderer without a target.
  if (mode_ != PicassoModeCairo || !Surface || !Context) return;
  surface_ = Surface;
  context_ = Context;
}

void TPDFPicasso::FreeCairoGroup(void* Surface, void* Context) {
  if (mode_ != PicassoModeCairo) return;
  // The page pair belongs to the surface itself.
  if (Context && Context != cairoContext_) cairo_->destroy(Context);
  if (Surface && Surface != cairoSurface_) cairo_->surface_destroy(Surface);
}

void TPDFPicasso::CairoApplyMask(void* MaskSurface, void* SourceSurface) {
  if (mode_ != PicassoModeCairo || !MaskSurface || !SourceSurface) return;
  // Paints opaque white through the mask first, then the source surface through the same mask,
  // both with the context's current operator.
  cairo_->set_source_rgba(context_, 1, 1, 1, 1);
  cairo_->mask_surface(context_, MaskSurface, 0, 0);
  cairo_->set_source_surface(context_, SourceSurface, 0, 0);
  cairo_->mask_surface(context_, MaskSurface, 0, 0);
}

void TPDFPicasso::BeginCairoSoftMask(void* MaskSurface, void* GroupSurface, bool WhiteSource, void* GroupContext,
                                     void* MaskContext) {
  if (mode_ != PicassoModeCairo || !MaskSurface || !GroupSurface || !GroupContext || !MaskContext) return;
  softMask_ = true;
  // With WhiteSource the group starts as opaque white; otherwise it starts as a copy of the
  // current target, so shapes masked onto it keep the page beneath them. The mask is then cleared.
  if (WhiteSource) cairo_->set_source_rgba(GroupContext, 1, 1, 1, 1);
  else cairo_->set_source_surface(GroupContext, surface_, 0, 0);
  cairo_->paint(GroupContext);
  maskSurface_ = MaskSurface;
  groupSurface_ = GroupSurface;
  groupContext_ = GroupContext;
  maskContext_ = MaskContext;
  CairoClearMask();
}

void TPDFPicasso::RestoreCairoTarget(void* Surface, void* Context) {
  if (mode_ != PicassoModeCairo) return;
  // Soft-mask drawing ends here. The group and mask pointers stay set, but CairoPaint and
  // CairoEndPath read them only while softMask_ is true.
  softMask_ = false;
  SetCairoTarget(Surface, Context);
}
