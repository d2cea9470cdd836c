/*
 * Implements a GDI+-like drawing layer on a Device: paths that count their points, pens and
 * brushes turned into device stroke styles and paints, images loaded, saved and drawn through
 * parallelograms, and a clip kept as a Region. The clip of Graphics is recorded in clip_ and
 * reaches the device lazily. Each drawing call runs ApplyQuality, whose SyncClip compares clip_
 * with applied_, the clip the device holds. It then either intersects only the items added since,
 * or resets the device clip and applies them all. Regions are chains of shared nodes, so copies
 * share their history and are compared by node identity.
 */
#include "platform/GdiPlus.h"

#include <algorithm>
#include <cmath>

#include "platform/Bitmap.h"
#include "platform/TiffWriter.h"
#include "platform/WorkMeter.h"

namespace plat::gp {

// ---- paths ----------------------------------------------------------------------------------

void GraphicsPath::Join(float X, float Y) {
  // A new figure, or an empty path, starts with a move. Otherwise the point joins the figure by a
  // line, which is left out when it repeats the last point, so segments that meet add no extra
  // point.
  if (newFigure_ || path_.Empty()) {
    path_.MoveTo(X, Y);
    ++count_;
    newFigure_ = false;
  } else if (X != last_.X || Y != last_.Y) {
    path_.LineTo(X, Y);
    ++count_;
  }
  last_ = {X, Y};
}

void GraphicsPath::AddLine(float X1, float Y1, float X2, float Y2) {
  Join(X1, Y1);
  path_.LineTo(X2, Y2);
  ++count_;
  last_ = {X2, Y2};
}

void GraphicsPath::AddBezier(float X1, float Y1, float X2, float Y2, float X3, float Y3, float X4, float Y4) {
  Join(X1, Y1);
  path_.CurveTo(X2, Y2, X3, Y3, X4, Y4);
  count_ += 3;
  last_ = {X4, Y4};
}

void GraphicsPath::CloseFigure() {
  if (path_.Empty() || newFigure_) return;
  path_.Close();
  // The next line or curve then begins its own figure with a move.
  newFigure_ = true;
}

// ---- pens and brushes -----------------------------------------------------------------------

StrokeStyle Pen::Style() const {
  StrokeStyle s;
  s.Argb = argb_;
  s.Width = width_;
  // The stroke style takes its cap from startCap_; any value other than round or square gives butt
  // ends.
  s.Cap = startCap_ == LineCapRound ? plat::LineCap::Round
          : startCap_ == LineCapSquare ? plat::LineCap::Square
                                       : plat::LineCap::Butt;
  s.Join = join_ == LineJoinRound ? plat::LineJoin::Round
           : join_ == LineJoinBevel ? plat::LineJoin::Bevel
                                    : plat::LineJoin::Miter;
  s.MiterLimit = miter_;
  s.Dashes.assign(dashes_.begin(), dashes_.end());
  s.DashOffset = offset_;
  s.Source = source_;
  for (int i = 0; i < 4; ++i) s.PenMatrix[i] = pen_[i];
  return s;
}

Brush Brush::Solid(uint32_t Argb) {
  Brush b;
  b.paint_ = Paint::SolidColor(Argb);
  return b;
}

Brush Brush::Picture(Paint With) {
  Brush b;
  b.paint_ = std::move(With);
  return b;
}

Brush Brush::Linear(PointF P1, PointF P2, uint32_t Argb1, uint32_t Argb2, WrapMode Wrap) {
  Brush b;
  b.paint_.Type = Paint::Linear;
  b.paint_.P0 = {P1.X, P1.Y};
  b.paint_.P1 = {P2.X, P2.Y};
  b.paint_.Stops = {{0.0, Argb1}, {1.0, Argb2}};
  // WrapModeTile repeats the gradient beyond the two points; every other wrap mode pads with the
  // end colours.
  b.paint_.Extend = Wrap == WrapModeTile ? GradientExtend::Repeat : GradientExtend::Pad;
  return b;
}

Status Brush::SetLinePresetBlend(const std::vector<uint32_t>& Colors, const std::vector<float>& Positions) {
  // Only a linear brush takes a preset blend, and it needs at least two colours with one position
  // each; the positions replace the two end stops as given.
  if (paint_.Type != Paint::Linear || Colors.size() < 2 || Colors.size() != Positions.size()) return InvalidParameter;
  paint_.Stops.clear();
  for (size_t i = 0; i < Colors.size(); ++i) paint_.Stops.push_back({double(Positions[i]), Colors[i]});
  preset_ = true;
  return Ok;
}

// ---- images ---------------------------------------------------------------------------------

Image ImageFromBitmap(const Bitmap& Source) {
  Image img(Source.Width(), Source.Height());
  for (int32_t y = 0; y < Source.Height(); ++y)
    for (int32_t x = 0; x < Source.Width(); ++x) {
      const uint32_t c = Source.GetPixel(x, y);
      // The low byte of GetPixel goes to byte 2 and bits 16-23 to byte 0, matching the blue,
      // green, red, alpha order the colour key reads; alpha is always opaque.
      uint8_t* p = img.Pixel(x, y);
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      p[3] = 0xFF;
    }
  return img;
}

Status GpImage::Load(TStream& Source) { return Load(Source, PictureLoadOptions()); }

Status GpImage::Load(TStream& Source, const PictureLoadOptions& Options) {
  DecodedPicture picture;
  try {
    picture = LoadPicture(Source, Options);
  } catch (const std::exception&) {
    // Any exception from the decoder is reported as an unknown format, and the frames held before
    // stay as they were.
    return UnknownImageFormat;
  }
  frames_ = std::move(picture.Frames);
  active_ = 0;
  dpiX_ = picture.DpiX;
  dpiY_ = picture.DpiY;
  return Ok;
}

Status GpImage::SelectActiveFrame(int32_t Index) {
  if (Index < 0 || Index >= FrameCount()) return InvalidParameter;
  active_ = Index;
  return Ok;
}

void GpImage::Assign(Image Picture) {
  frames_.clear();
  PictureFrame f;
  f.Pixels = std::move(Picture);
  for (size_t i = 3; i < f.Pixels.Pixels.size() && !f.HasAlpha; i += 4) f.HasAlpha = f.Pixels.Pixels[i] != 0xFF;
  frames_.push_back(std::move(f));
  active_ = 0;
}

constexpr uint32_t BmpEncoderId = 1, TiffEncoderId = 2, PngEncoderId = 3, JpegEncoderId = 4, GifEncoderId = 5;
constexpr int32_t JpegEncoderQuality = 75;

const std::vector<EncoderInfo>& ImageEncoders() {
  static const std::vector<EncoderInfo> encoders = {{"image/bmp", BmpEncoderId},
                                                    {"image/jpeg", JpegEncoderId},
                                                    {"image/gif", GifEncoderId},
                                                    {"image/tiff", TiffEncoderId},
                                                    {"image/png", PngEncoderId}};
  return encoders;
}

Status SaveImage(const GpImage& Picture, uint32_t EncoderId, TStream& Target) {
  return SaveImage(Picture, EncoderId, Target, EncoderParameters());
}

Status SaveImage(const GpImage& Picture, uint32_t EncoderId, TStream& Target, const EncoderParameters& Parameters) {
  if (!Picture.Loaded()) return InvalidParameter;
  if (EncoderId == TiffEncoderId) {
    const bool g4 = Parameters.Compression == EncoderValueCompressionCCITT4;
    // CCITT group 4 needs a colour depth of one bit; any other TIFF must ask for LZW compression,
    // which writes RGB.
    if (g4 ? Parameters.ColorDepth != 1 : Parameters.Compression != EncoderValueCompressionLZW) return InvalidParameter;
    try {
      if (g4) WriteTiffG4(Picture.Frame(), Picture.HorizontalResolution(), Picture.VerticalResolution(), Target);
      else WriteTiffRGB(Picture.Frame(), Picture.HorizontalResolution(), Picture.VerticalResolution(), Target);
    } catch (const std::exception&) {
      return GenericError;
    }
    return Ok;
  }
  if (EncoderId == PngEncoderId || EncoderId == JpegEncoderId || EncoderId == GifEncoderId) {
    // These encoders take no parameters.
    if (Parameters.Compression != EncoderParameters().Compression || Parameters.ColorDepth != EncoderParameters().ColorDepth)
      return InvalidParameter;
    try {
      if (EncoderId == PngEncoderId)
        WritePicturePng(Picture.ActiveFrame(), Picture.HorizontalResolution(), Picture.VerticalResolution(), Target);
      else if (EncoderId == JpegEncoderId)
        WritePictureJpeg(Picture.ActiveFrame(), Picture.HorizontalResolution(), Picture.VerticalResolution(),
                         JpegEncoderQuality, Target);
      else
        WritePictureGif(Picture.ActiveFrame(), Target);
    } catch (const std::exception&) {
      return GenericError;
    }
    return Ok;
  }
  if (EncoderId != BmpEncoderId) return InvalidParameter;
  // A palette picture keeps its palette; others go out as 24-bit pixels.
  const Image& f = Picture.Frame();
  Bitmap b;
  if (!Picture.ActiveFrame().Indexed.Empty()) {
    b = Picture.ActiveFrame().Indexed;
  } else {
    b = Bitmap(f.Width, f.Height, pf24bit);
    for (int32_t y = 0; y < f.Height; ++y) {
      const uint8_t* src = f.Pixel(0, y);
      uint8_t* dst = b.ScanLine(y);
      // The first three bytes of each pixel are copied in their order, and alpha is dropped.
      for (int32_t x = 0; x < f.Width; ++x, src += 4, dst += 3) std::copy_n(src, 3, dst);
    }
  }
  // Dots per inch become pixels per metre, capped at 1e6 dpi so the result fits an int32. For
  // example, 96 dpi gives 96 / 0.0254 = 3779.5, rounded to 3780. A resolution that is zero,
  // negative or not finite gives 0.
  auto ppm = [](double Dpi) { return std::isfinite(Dpi) && Dpi > 0 ? int32_t(std::lround(std::min(Dpi, 1e6) / 0.0254)) : 0; };
  b.XPelsPerMeter = ppm(Picture.HorizontalResolution());
  b.YPelsPerMeter = ppm(Picture.VerticalResolution());
  try {
    b.SaveToStream(Target);
  } catch (const std::exception&) {
    return GenericError;
  }
  return Ok;
}

// ---- graphics -------------------------------------------------------------------------------

Status Graphics::SetSmoothingMode(int32_t Mode) {
  if (Mode != SmoothingModeNone && Mode != SmoothingModeAntiAlias) return InvalidParameter;
  // A clip set before takes the smoothing it was set with.
  if (Mode != smoothing_) SyncClip();
  smoothing_ = Mode;
  return Ok;
}

Status Graphics::SetInterpolationMode(int32_t Mode) {
  if (Mode != InterpolationModeBicubic && Mode != InterpolationModeNearestNeighbor &&
      Mode != InterpolationModeHighQualityBilinear)
    return InvalidParameter;
  interpolation_ = Mode;
  return Ok;
}

// Pixel centres at half pixels and pixel units are how the device works already.
Status Graphics::SetPixelOffsetMode(int32_t Mode) { return Mode == PixelOffsetModeHalf ? Ok : InvalidParameter; }
Status Graphics::SetPageUnit(int32_t PageUnit) { return PageUnit == UnitPixel ? Ok : InvalidParameter; }

void Graphics::ApplyQuality() {
  SyncClip();
  // SyncClip sets anti-aliasing for the clip it applies, so the drawing mode is set again after
  // it.
  device_->SetAntialias(smoothing_ == SmoothingModeAntiAlias);
}

Status Graphics::FillPath(const Brush& With, const GraphicsPath& Shape) {
  ApplyQuality();
  device_->Fill(Shape.Shape(), Shape.Rule(), With.DevicePaint());
  return Ok;
}

Status Graphics::DrawPath(const Pen& With, const GraphicsPath& Shape) {
  ApplyQuality();
  device_->Stroke(Shape.Shape(), With.Style());
  return Ok;
}

Region& Region::operator=(const Region& Other) {
  Region copy(Other);
  // Copy and swap: the copy's nodes move in, and the old chain leaves with the temporary.
  std::swap(last_, copy.last_);
  return *this;
}

Region& Region::operator=(Region&& Other) noexcept {
  if (this != &Other) {
    MakeInfinite();
    last_ = std::move(Other.last_);
  }
  return *this;
}

void Region::MakeInfinite() {
  std::shared_ptr<Node> node = std::move(last_);
  // Nodes are released one at a time from the newest while this region holds the only reference,
  // so a long chain is not destroyed by nested destructor calls. The walk stops at the first node
  // another region shares, and that region keeps it. Afterwards last_ is empty, the region with no
  // items.
  while (node && node.use_count() == 1) {
    std::shared_ptr<Node> before = std::move(node->Before);
    node = std::move(before);
  }
}

std::vector<const Region::Item*> Region::Items() const {
  std::vector<const Item*> items;
  items.reserve(Count());
  for (const Node* node = last_.get(); node; node = node->Before.get()) items.push_back(&node->Value);
  // The chain runs from newest to oldest, so the list is reversed to give the items in the order
  // they were added.
  std::reverse(items.begin(), items.end());
  return items;
}

void Region::Add(const Path& Shape, FillRule Rule) {
  auto node = std::make_shared<Node>();
  RectD box;
  // Two axis-aligned rectangles in a row collapse into one node holding their intersection, which
  // replaces the previous box and keeps its count. For example, (0,0,10,10) then (5,5,10,10) give
  // (5,5,5,5), and disjoint boxes (0,0,10,10) and (20,0,5,5) give (20,0,0,5).
  if (Shape.IsAxisRectangle(box)) {
    node->Box = true;
    if (last_ && last_->Box) {
      const RectD& was = last_->Bounds;
      const double left = std::max(was.X, box.X), top = std::max(was.Y, box.Y);
      const double right = std::max(left, std::min(was.X + was.Width, box.X + box.Width));
      const double bottom = std::max(top, std::min(was.Y + was.Height, box.Y + box.Height));
      box = {left, top, right - left, bottom - top};
      node->Before = last_->Before;
    } else {
      node->Before = last_;
    }
    node->Bounds = box;
    node->Value.Shape.Rectangle(box.X, box.Y, box.Width, box.Height);
    // A rectangle fills the same under either rule, so its node always uses Winding.
    node->Value.Rule = FillRule::Winding;
  } else {
    node->Value = {Shape, Rule};
    node->Before = last_;
  }
  node->Count = node->Before ? node->Before->Count + 1 : 1;
  last_ = std::move(node);
}

bool Region::Extends(const Region& Base, std::vector<const Item*>& Added) const {
  Added.clear();
  // This region extends Base when stepping back the difference in counts from its newest node
  // lands exactly on Base's newest node. A region whose last box Add merged therefore no longer
  // extends a base that ended at the unmerged box.
  if (Count() < Base.Count()) return false;
  const Node* node = last_.get();
  for (size_t n = Count() - Base.Count(); n > 0; --n, node = node->Before.get()) Added.push_back(&node->Value);
  if (node != Base.last_.get()) return false;
  std::reverse(Added.begin(), Added.end());
  return true;
}

Status Graphics::SetClipPath(const GraphicsPath& Shape, CombineMode Mode) {
  // Replace drops the whole clip before adding, while Intersect only adds and so narrows it.
  // Nothing reaches the device until the next SyncClip.
  if (Mode == CombineModeReplace) clip_.MakeInfinite();
  else if (Mode != CombineModeIntersect) return InvalidParameter;
  clip_.Add(Shape.Shape(), Shape.Rule());
  return Ok;
}

Status Graphics::GetClip(Region& Into) const {
  // The copy shares the nodes of clip_, so restoring it through SetClipRegion lets SyncClip see
  // the device clip as unchanged or extended.
  Into = clip_;
  return Ok;
}

Status Graphics::SetClipRegion(const Region& From, CombineMode Mode) {
  if (Mode != CombineModeReplace) return InvalidParameter;
  clip_ = From;
  return Ok;
}

void Graphics::SyncClip() const {
  if (clip_.SameAs(applied_)) return;
  std::vector<const Region::Item*> added;
  // When applied_ is a prefix of clip_, only the added items are intersected; otherwise the device
  // clip is reset and every item is applied again, oldest first.
  const bool grows = clip_.Extends(applied_, added);
  if (!grows) {
    device_->ClipReset();
    added = clip_.Items();
  }
  device_->SetAntialias(smoothing_ == SmoothingModeAntiAlias);
  int64_t points = 0;
  for (const Region::Item* item : added) {
    device_->ClipIntersect(item->Shape, item->Rule);
    // Each item is charged its point count plus one, so an item of 4 points counts 5.
    points += int64_t(item->Shape.Points().size()) + 1;
  }
  // A clip path the device had already (given again after a restore) is work the page asks for.
  if (!grows) ChargeWork(points);
  applied_ = clip_;
}

void Graphics::LayerBegun(bool Unclipped) {
  layerClips_.push_back(applied_);
  // With applied_ empty, every clip extends it, so the next SyncClip intersects all of clip_
  // without a device reset and without charging work.
  if (Unclipped) applied_.MakeInfinite();
}

void Graphics::LayerEnded() {
  if (layerClips_.empty()) return;
  // The clip the device held before the layer becomes current again; an end without a matching
  // begin is ignored.
  applied_ = std::move(layerClips_.back());
  layerClips_.pop_back();
}

Status Graphics::GetVisibleClipBounds(RectF& Bounds) const {
  SyncClip();
  const RectD r = device_->ClipBounds();
  Bounds = {float(r.X), float(r.Y), float(r.Width), float(r.Height)};
  return Ok;
}

Status Graphics::DrawImagePointsRect(const GpImage& Picture, const PointF Points[3], int32_t SrcX, int32_t SrcY,
                                     int32_t SrcWidth, int32_t SrcHeight, const ImageAttributes* Attributes) {
  if (!Picture.Loaded() || !Points) return InvalidParameter;
  const Image& frame = Picture.Frame();
  // The part of the source rectangle that lies on the picture.
  if (SrcWidth <= 0 || SrcHeight <= 0 || SrcX < 0 || SrcY < 0 || SrcX >= frame.Width || SrcY >= frame.Height)
    return InvalidParameter;
  // The size is computed in 64 bits so that SrcX + SrcWidth cannot overflow, and the rectangle is
  // cut at the picture's right and bottom edges.
  const int32_t w = std::min<int64_t>(SrcWidth, int64_t(frame.Width) - SrcX);
  const int32_t h = std::min<int64_t>(SrcHeight, int64_t(frame.Height) - SrcY);
  const bool whole = SrcX == 0 && SrcY == 0 && w == frame.Width && h == frame.Height;
  const bool keyed = Attributes && Attributes->HasColorKey;
  Image part;
  // A copy is made for a sub-rectangle and for colour keying, so the key never changes the loaded
  // frame.
  if (!whole || keyed) {
    part = Image(w, h);
    for (int32_t y = 0; y < h; ++y)
      std::copy_n(frame.Pixel(SrcX, SrcY + y), size_t(w) * 4, part.Pixel(0, y));
    if (keyed) {
      auto channel = [](uint32_t v, int shift) { return int((v >> shift) & 0xFF); };
      const uint32_t lo = Attributes->Low, hi = Attributes->High;
      for (size_t i = 0; i + 3 < part.Pixels.size(); i += 4) {
        const int b = part.Pixels[i], g = part.Pixels[i + 1], r = part.Pixels[i + 2];
        // A pixel becomes transparent when each of red, green and blue lies within that channel's
        // bytes of Low and High, both bounds included.
        if (r >= channel(lo, 16) && r <= channel(hi, 16) && g >= channel(lo, 8) && g <= channel(hi, 8) &&
            b >= channel(lo, 0) && b <= channel(hi, 0))
          part.Pixels[i + 3] = 0;
      }
    }
  }
  // The parallelogram covers the source rectangle as clipped to the picture.
  const PointD p0{Points[0].X, Points[0].Y};
  // The unit vectors use the requested source size, so a rectangle cut to the picture keeps its
  // scale. For example, source 200 x 100 on a 100 x 100 picture with Points (0,0), (400,0),
  // (0,100) gives ux (2,0), w 100 and p1 (200,0).
  const PointD ux{(double(Points[1].X) - Points[0].X) / SrcWidth, (double(Points[1].Y) - Points[0].Y) / SrcWidth};
  const PointD uy{(double(Points[2].X) - Points[0].X) / SrcHeight, (double(Points[2].Y) - Points[0].Y) / SrcHeight};
  const PointD p1{p0.X + ux.X * w, p0.Y + ux.Y * w};
  const PointD p2{p0.X + uy.X * h, p0.Y + uy.Y * h};
  ApplyQuality();
  device_->DrawImage(whole && !keyed ? frame : part, p0, p1, p2, DeviceInterpolation(),
                     Attributes ? Attributes->Opacity : 1.0);
  return Ok;
}

Interpolation Graphics::DeviceInterpolation() const {
  switch (interpolation_) {
    case InterpolationModeNearestNeighbor: return Interpolation::Nearest;
    case InterpolationModeHighQualityBilinear: return Interpolation::Average;
    default: return Interpolation::Smooth;
  }
}

Status Graphics::DrawPicture(const Image& Picture, const PointF Points[3], const ImageAttributes* Attributes) {
  if (Picture.Empty() || !Points) return InvalidParameter;
  if (Attributes && Attributes->HasColorKey) return InvalidParameter;
  ApplyQuality();
  device_->DrawImage(Picture, {Points[0].X, Points[0].Y}, {Points[1].X, Points[1].Y}, {Points[2].X, Points[2].Y},
                     DeviceInterpolation(), Attributes ? Attributes->Opacity : 1.0);
  return Ok;
}

Status Graphics::DrawImagePoints(const GpImage& Picture, const PointF Points[3]) {
  if (!Picture.Loaded()) return InvalidParameter;
  return DrawImagePointsRect(Picture, Points, 0, 0, Picture.Frame().Width, Picture.Frame().Height, nullptr);
}

Status Graphics::DrawImageRect(const GpImage& Picture, float X, float Y, float Width, float Height) {
  // The three points are the upper-left, upper-right and lower-left corners of the target.
  const PointF pts[3] = {{X, Y}, {X + Width, Y}, {X, Y + Height}};
  return DrawImagePoints(Picture, pts);
}

}  // namespace plat::gp
