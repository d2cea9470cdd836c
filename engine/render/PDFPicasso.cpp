/*
 * Takes the renderer's path, paint, clip and image calls and sends each one to the back end chosen
 * by mode_: an HTML canvas script (html_), cairo (the Cairo* helpers on context_), a GDI device
 * context (dc_), or GDI+ graphics (graphics_) drawing on Target(). A Begin* call picks the mode
 * and the device, and an EMF+ recorder stands in for the device while a metafile stream is set and
 * not yet finished. A path is built by NewPath, MoveTo, LineTo and CurveTo, then painted by
 * Stroke, Fill or FillStroke, or dropped by EndPath. A Clip before that marks the path as the next
 * clip, which is applied once the path is painted or ended. Colours, opacities, blend mode, dashes
 * and patterns are state that Paint reads at painting time, and SaveGraphics and RestoreGraphics
 * pass handles that are either a cairo depth or an index into savedRegions_.
 */
#include "engine/render/PDFPicasso.h"

#include "platform/WorkMeter.h"
#include "platform/CairoDevice.h"
#include "platform/DisplayList.h"

#include "engine/images/PDFColorManager.h"
#include "engine/render/PDFCairo.h"

#include <algorithm>
#include <cmath>

using namespace plat;

namespace {

// Turns a colour with its low byte in the red position into 0xAARRGGBB, and a non-finite alpha
// counts as opaque. For example, Packed 0x0000FF with alpha 0.5 gives alpha nearbyint(127.5) = 128
// and the result 0x80FF0000.
uint32_t ArgbOf(uint32_t Packed, double Alpha) {
  double a = std::isfinite(Alpha) ? std::clamp(Alpha, 0.0, 1.0) : 1.0;
  const uint32_t alpha = uint32_t(std::nearbyint(a * 255));
  return (alpha << 24) | ((Packed & 0xFF) << 16) | (Packed & 0xFF00) | ((Packed >> 16) & 0xFF);
}

// The renderer hands dashes over lengthened by 0.99 pen widths and gaps shortened by as much;
// the device draws caps outside each dash, so the lengths go back to the page's own. No length
// is negative or not finite, and a list of nothing but zeros is a solid line.
TGPDashArray DeviceDashes(const TGPDashArray& Dashes) {
  TGPDashArray out;
  out.reserve(Dashes.size());
  bool any = false;
  for (size_t i = 0; i < Dashes.size(); ++i) {
    // Even entries are dashes and odd entries are gaps. For example, [3, 2] becomes [2.01, 2.99],
    // and a dash of 0.5 becomes -0.49, which is then stored as 0.
    const float v = Dashes[i] + (i % 2 == 0 ? -0.99f : 0.99f);
    const float d = std::isfinite(v) && v > 0 ? v : 0.0f;
    any = any || d > 0;
    out.push_back(d);
  }
  // An empty list tells Paint to set no dash array at all, so the stroke is solid.
  if (!any) out.clear();
  return out;
}

// The state's blend mode on the device for one painting, Normal again after it (the device keeps
// one mode for every later painting).
class TBlendScope {
 public:
  // Mode 0 is Normal, so the device is left untouched; modes above 15 are clamped to 15 before the
  // cast.
  TBlendScope(Device* Target, uint8_t Mode) : target_(Mode != 0 ? Target : nullptr) {
    if (target_) target_->SetBlendMode(BlendMode(std::min<uint8_t>(Mode, 15)));
  }
  // Runs on every way out of the painting's scope, including an exception, so no later painting
  // inherits the mode.
  ~TBlendScope() {
    if (target_) target_->SetBlendMode(BlendMode::Normal);
  }
  TBlendScope(const TBlendScope&) = delete;
  TBlendScope& operator=(const TBlendScope&) = delete;

 private:
  Device* target_;
};

// NaN and infinities give 0; other values are clamped to 0..1 first, so 0.5 gives nearbyint(127.5)
// = 128.
uint8_t ColourByte(double V) {
  if (!std::isfinite(V)) return 0;
  return uint8_t(std::nearbyint(std::clamp(V, 0.0, 1.0) * 255));
}

}  // namespace

// How pictures are loaded: CMYK pictures through the colour manager's formula, the embedded colour
// profile applied only when asked.
PictureLoadOptions TPDFPicasso::PictureOptions(bool ColorManaged) {
  PictureLoadOptions o;
  o.ColorManaged = ColorManaged;
  // Count is a pixel count: 4 CMYK bytes are read and 3 RGB bytes are written per pixel, with each
  // byte scaled to 0..1 for the colour manager and back.
  o.CmykToRgb = [](const uint8_t* Cmyk, uint8_t* Rgb, size_t Count) {
    const TPDFSimpleColorManager manager;
    for (size_t i = 0; i < Count; ++i) {
      const uint8_t* k = Cmyk + i * 4;
      const TPDFRGB rgb = manager.CMYKToRGB(TPDFCMYK{k[0] / 255.0, k[1] / 255.0, k[2] / 255.0, k[3] / 255.0});
      for (size_t c = 0; c < 3; ++c) Rgb[i * 3 + c] = ColourByte(rgb[c]);
    }
  };
  return o;
}

// Reserves room for 100 saved clip regions before the vector has to reallocate.
TPDFPicasso::TPDFPicasso() { savedRegions_.reserve(100); }

TPDFPicasso::~TPDFPicasso() {
  // Cairo is ended before the metafile is finished, so the recording gets its final bytes last.
  EndCairo();
  try {
    FinishMetafile();
  } catch (const std::exception&) {
    // A surface's end has no way to report; FinishMetafile before it does.
  }
}

// ---- EMF+ recording -------------------------------------------------------------------------

void TPDFPicasso::UseMetafileStream(int32_t Width, int32_t Height, TStream* Stream) {
  // Only stores the stream and size. The recorder is made later by MakeRecorder when a GDI or GDI+
  // surface begins, and the stream pointer is used again in FinishMetafile, so it must stay valid
  // until then.
  metafileStream_ = Stream;
  metafileWidth_ = Width;
  metafileHeight_ = Height;
}

// Returns false without a stream. An existing recorder is reused, and metafileWritten_ is reset
// only when a new recorder is made.
bool TPDFPicasso::MakeRecorder() {
  if (!metafileStream_) return false;
  if (!emfPlus_) {
    // The reference device is a screen of 96 pixels per inch.
    emfPlus_ = std::make_unique<EmfPlusDevice>(metafileWidth_, metafileHeight_, 96.0);
    metafileWritten_ = false;
  }
  return true;
}

bool TPDFPicasso::FinishMetafile() {
  // Runs at most once per recorder, so a later call, including the destructor's, returns false
  // without writing again.
  if (!emfPlus_ || metafileWritten_) return false;
  metafileWritten_ = true;
  // Nothing draws on the recorder from here on.
  graphics_.reset();
  path_.reset();
  dc_.reset();
  if (canvas_ == emfPlus_.get()) canvas_ = nullptr;
  mode_ = PicassoModeNone;
  // The recorder's bytes are taken before the stream is checked, and they are written even when
  // the recorder overflowed; the result is then still false.
  const std::string& bytes = emfPlus_->Finish();
  if (!metafileStream_) return false;
  try {
    metafileStream_->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  } catch (const EStreamError&) {
    return false;
  }
  return !emfPlus_->Overflowed();
}

// The device every back end draws on: an unfinished EMF+ recording first, then a device context
// set by UseDeviceContext, then the canvas.
Device* TPDFPicasso::Target() const {
  // Whoever uses the device finds the clip asked for on it.
  if (mode_ == PicassoModeGDIPlus && graphics_) graphics_->SyncClip();
  if (emfPlus_ && !metafileWritten_) return emfPlus_.get();
  return outsideDC_ ? outsideDC_ : canvas_;
}

// Both a cairo device and a display list count as drawing with cairo; any other device, or none,
// does not.
bool TPDFPicasso::DrawsWithCairo() const {
  plat::Device* target = Target();
  // A recording of the page is played onto a cairo device.
  return dynamic_cast<plat::CairoDevice*>(target) != nullptr || dynamic_cast<plat::DisplayList*>(target) != nullptr;
}

// Shading and tiling patterns are painted as pixel pictures only with GDI+ graphics on a
// cairo-backed device; elsewhere FillBrush and the pen colour are used.
bool TPDFPicasso::PaintsPatternPixels() const {
  return mode_ == PicassoModeGDIPlus && graphics_ && DrawsWithCairo();
}

// ---- targets --------------------------------------------------------------------------------

void TPDFPicasso::BeginGDI(Device* Canvas) {
  EndCairo();
  // Without a canvas, the EMF+ recorder becomes the canvas when a metafile stream was set.
  if (!Canvas && MakeRecorder()) Canvas = emfPlus_.get();
  canvas_ = Canvas;
  graphics_.reset();
  path_.reset();
  // With no canvas and no recording, mode none makes every later path, paint and image call do
  // nothing.
  if (!Canvas) {
    mode_ = PicassoModeNone;
    return;
  }
  mode_ = PicassoModeGDI;
  dc_ = std::make_unique<gdi::DC>(*Canvas);
}

void TPDFPicasso::BeginHTMLCanvas(TStream* Stream) {
  EndCairo();
  graphics_.reset();
  path_.reset();
  dc_.reset();
  mode_ = PicassoModeHTML;
  // The script starts with the colours already set on this surface.
  html_.SetFillColor(fillColor_);
  html_.SetStrokeColor(strokeColor_);
  html_.BeginHTMLCanvas(Stream);
}

void TPDFPicasso::EndHTMLCanvas(int32_t Width, int32_t Height) {
  // Ignored outside HTML mode, so a surface that never began a canvas writes no end.
  if (mode_ == PicassoModeHTML) html_.EndHTMLCanvas(Width, Height);
}

void TPDFPicasso::UseDeviceContext(int32_t /*Width*/, int32_t /*Height*/, Device* DeviceContext) {
  // Width and Height are not used. The device set here takes precedence over canvas_ in Target(),
  // but not over an unfinished recording.
  outsideDC_ = DeviceContext;
}

void TPDFPicasso::BeginGDIPlus(Device* Canvas, const TGDIPlusSettings& Settings) {
  EndCairo();
  settings_ = Settings;
  canvas_ = Canvas;
  mode_ = PicassoModeGDIPlus;
  graphics_.reset();
  // A library loaded by an earlier surface is used as it is; one that failed is tried once more
  // (there the copy beside the program was tried).
  if (GDIPlusLoadState() == GDIPlusNotLoaded) LoadGDIPlus(&settings_.LibraryPath);
  if (GDIPlusLoadState() == GDIPlusLoadFailed) LoadGDIPlus(nullptr);
  // An EMF+ recording is made by the platform's own recorder, library or not.
  const bool recording = MakeRecorder();
  Device* target = Target();
  // Falls back to plain GDI on the same canvas when there is neither a loaded library nor a
  // recording, or when there is no device to draw on.
  if ((!recording && GDIPlusLoadState() != GDIPlusLoaded) || !target) {
    BeginGDI(Canvas);
    return;
  }
  // An encoder id of 0 stands for an encoder that was not found.
  if (!GetEncoderClsid("image/bmp", bmpClsid_)) bmpClsid_ = 0;
  if (!GetEncoderClsid("image/png", pngClsid_)) pngClsid_ = 0;
  // The graphics object is bound to Target(), which is the recorder while one is recording, and
  // not necessarily to Canvas.
  graphics_ = std::make_unique<gp::Graphics>(*target);
  SetQuality(settings_.HighQuality);
  graphics_->SetPageUnit(gp::UnitPixel);
  path_.reset();
}

void TPDFPicasso::SetQuality(bool High) {
  if (!graphics_) return;
  // High quality means anti-aliasing and bicubic image scaling; otherwise no smoothing and
  // nearest-neighbour scaling. The half-pixel offset applies in both cases.
  graphics_->SetSmoothingMode(High ? gp::SmoothingModeAntiAlias : gp::SmoothingModeNone);
  graphics_->SetInterpolationMode(High ? gp::InterpolationModeBicubic : gp::InterpolationModeNearestNeighbor);
  graphics_->SetPixelOffsetMode(gp::PixelOffsetModeHalf);
}

// ---- state ----------------------------------------------------------------------------------

void TPDFPicasso::SetFillColor(uint32_t Color) {
  // Setting a plain colour drops any fill pattern, so Paint and FillBrush use the solid colour
  // from then on.
  fillColor_ = Color;
  fillPattern_ = nullptr;
  html_.SetFillColor(Color);
}

void TPDFPicasso::SetStrokeColor(uint32_t Color) {
  strokeColor_ = Color;
  strokePattern_ = nullptr;
  html_.SetStrokeColor(Color);
}

void TPDFPicasso::SetDashPattern(const TGPDashArray& Dashes, double Phase) {
  // Kept as the renderer gives it; DeviceDashes converts it only when a GDI+ stroke is made.
  dashes_ = Dashes;
  dashPhase_ = Phase;
}

void TPDFPicasso::SetFillRule(uint8_t Rule) {
  // Only 1 (nonzero) and 2 (even-odd) reach the back ends here. Any other value is only stored,
  // and NewPath treats every value other than 1 as even-odd.
  fillRule_ = Rule;
  if (mode_ == PicassoModeCairo && (Rule == 1 || Rule == 2))
    cairo_->set_fill_rule(context_, Rule == 1 ? CairoFillRuleWinding : CairoFillRuleEvenOdd);
  // In GDI+ only a path already begun is changed; a later NewPath takes the rule from fillRule_.
  if (mode_ == PicassoModeGDIPlus && path_) {
    if (Rule == 1) path_->SetFillMode(gp::FillModeWinding);
    else if (Rule == 2) path_->SetFillMode(gp::FillModeAlternate);
  }
}

void TPDFPicasso::SetMatrix(double A, double B, double C, double D, double E, double F) {
  // FillBrush maps an axial pattern's axis to the device through this matrix.
  matrix_ = {A, B, C, D, E, F};
}

uint32_t TPDFPicasso::FillColorARGB() const { return ArgbOf(fillColor_, fillAlpha_); }
uint32_t TPDFPicasso::StrokeColorARGB() const { return ArgbOf(strokeColor_, strokeAlpha_); }

uint8_t TPDFPicasso::Clip(uint8_t Rule) {
  // The clip uses the rule given here for the current path.
  SetFillRule(Rule);
  if (mode_ == PicassoModeGDIPlus || mode_ == PicassoModeCairo) {
    // The clip is applied only when the path is painted or ended. clipChanged_ makes the next
    // SaveGraphics capture a new region; in GDI and HTML modes nothing is recorded.
    clipPending_ = true;
    clipChanged_ = true;
  }
  return mode_;
}

// ---- paths ----------------------------------------------------------------------------------

int32_t TPDFPicasso::GdiCoord(double V) {
  // A non-finite coordinate marks the whole GDI path as broken, so PaintGDI aborts it instead of
  // drawing a point at 0.
  if (!std::isfinite(V)) {
    gdiPathBroken_ = true;
    return 0;
  }
  // Values are clamped to ±2^30 and rounded to nearest with ties to even, so 2.5 gives 2 and 3.5
  // gives 4.
  return int32_t(std::nearbyint(std::clamp(V, -1073741824.0, 1073741824.0)));
}

void TPDFPicasso::NewPath() {
  if (mode_ == PicassoModeHTML) {
    html_.NewPath();
  } else if (mode_ == PicassoModeCairo) {
    const int rule = fillRule_ == 1 ? CairoFillRuleWinding : CairoFillRuleEvenOdd;
    // The mask context follows the main context so that a soft mask sees the same path.
    cairoPathBroken_ = false;
    cairo_->set_fill_rule(context_, rule);
    cairo_->new_path(context_);
    if (softMask_) {
      cairo_->set_fill_rule(maskContext_, rule);
      cairo_->new_path(maskContext_);
    }
  } else if (mode_ == PicassoModeGDI) {
    dc_->BeginPath();
    gdiPathBroken_ = false;
  } else if (mode_ == PicassoModeGDIPlus) {
    // Replaces any unpainted GDI+ path; the rule comes from fillRule_.
    path_ = std::make_unique<gp::GraphicsPath>(fillRule_ == 1 ? gp::FillModeWinding : gp::FillModeAlternate);
  }
}

void TPDFPicasso::MoveTo(double X, double Y) {
  plat::ChargeWork(1);  // a path segment of the page's work
  if (mode_ == PicassoModeHTML) {
    html_.MoveTo(X, Y);
  } else if (mode_ == PicassoModeCairo) {
    // Points that CairoCoords refuses are left out of both contexts.
    if (CairoCoords({X, Y})) {
      cairo_->move_to(context_, X, Y);
      if (softMask_) cairo_->move_to(maskContext_, X, Y);
    }
  } else if (mode_ == PicassoModeGDI) {
    dc_->MoveToEx(GdiCoord(X), GdiCoord(Y));
  } else if (mode_ == PicassoModeGDIPlus && path_) {
    // Adds no point. The figure's first point comes from curX_ and curY_ in the next LineTo or
    // CurveTo.
    path_->StartFigure();
  }
  // The current point is kept in every mode; GDI+ segments and QuadCurveTo start from it.
  curX_ = X;
  curY_ = Y;
}

void TPDFPicasso::LineTo(double X, double Y) {
  plat::ChargeWork(1);  // a path segment of the page's work
  if (mode_ == PicassoModeHTML) {
    html_.LineTo(X, Y);
  } else if (mode_ == PicassoModeCairo) {
    if (CairoCoords({X, Y})) {
      cairo_->line_to(context_, X, Y);
      if (softMask_) cairo_->line_to(maskContext_, X, Y);
    }
  } else if (mode_ == PicassoModeGDI) {
    dc_->LineTo(GdiCoord(X), GdiCoord(Y));
  } else if (mode_ == PicassoModeGDIPlus && path_) {
    // GDI+ lines are given both ends, the start being the current point.
    path_->AddLine(float(curX_), float(curY_), float(X), float(Y));
  }
  curX_ = X;
  curY_ = Y;
}

void TPDFPicasso::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  plat::ChargeWork(1);  // a path segment of the page's work
  if (mode_ == PicassoModeHTML) {
    html_.CurveTo(X1, Y1, X2, Y2, X3, Y3);
  } else if (mode_ == PicassoModeCairo) {
    if (CairoCoords({X1, Y1, X2, Y2, X3, Y3})) {
      cairo_->curve_to(context_, X1, Y1, X2, Y2, X3, Y3);
      if (softMask_) cairo_->curve_to(maskContext_, X1, Y1, X2, Y2, X3, Y3);
    }
  } else if (mode_ == PicassoModeGDI) {
    const gdi::POINT pts[3] = {{GdiCoord(X1), GdiCoord(Y1)}, {GdiCoord(X2), GdiCoord(Y2)}, {GdiCoord(X3), GdiCoord(Y3)}};
    dc_->PolyBezierTo(pts, 3);
  } else if (mode_ == PicassoModeGDIPlus && path_) {
    path_->AddBezier(float(curX_), float(curY_), float(X1), float(Y1), float(X2), float(Y2), float(X3), float(Y3));
  }
  curX_ = X3;
  curY_ = Y3;
}

void TPDFPicasso::QuadCurveTo(double CX, double CY, double X, double Y) {
  plat::ChargeWork(1);  // a path segment of the page's work
  if (mode_ == PicassoModeHTML) {
    // The script keeps the quadratic curve as it is.
    html_.QuadCurveTo(CX, CY, X, Y);
    curX_ = X;
    curY_ = Y;
    return;
  }
  // The cubic that equals the quadratic: P0 + 2/3 (C - P0) and C + 1/3 (P - C).
  const double c1x = curX_ + 2.0 / 3.0 * (CX - curX_), c1y = curY_ + 2.0 / 3.0 * (CY - curY_);
  const double c2x = CX + (X - CX) / 3.0, c2y = CY + (Y - CY) / 3.0;
  CurveTo(c1x, c1y, c2x, c2y, X, Y);
}

void TPDFPicasso::ClosePath() {
  if (mode_ == PicassoModeHTML) {
    html_.ClosePath();
  } else if (mode_ == PicassoModeCairo) {
    cairo_->close_path(context_);
    if (softMask_) cairo_->close_path(maskContext_);
  } else if (mode_ == PicassoModeGDI) dc_->CloseFigure();
  else if (mode_ == PicassoModeGDIPlus && path_) path_->CloseFigure();
}

// ---- painting -------------------------------------------------------------------------------

void TPDFPicasso::Stroke() { Paint(pkStroke); }
void TPDFPicasso::Fill() { Paint(pkFill); }
void TPDFPicasso::FillStroke() { Paint(pkFillStroke); }

void TPDFPicasso::PaintGDI(PaintKind Kind) {
  // A path with a non-finite coordinate is discarded whole and nothing is drawn.
  if (gdiPathBroken_) {
    dc_->AbortPath();
    return;
  }
  const bool fill = Kind != pkStroke, stroke = Kind != pkFill;
  // A clear brush or pen keeps the part that is not asked for from painting.
  dc_->CurrentBrush = {fillColor_, fill ? gdi::BrushStyle::Solid : gdi::BrushStyle::Clear};
  int32_t width = 0;
  // A non-finite width gives 0; otherwise the width is clamped to 0..1048576 and rounded.
  if (std::isfinite(lineWidth_)) width = int32_t(std::nearbyint(std::clamp(lineWidth_, 0.0, 1048576.0)));
  dc_->CurrentPen = {strokeColor_, width, stroke ? gdi::PenStyle::Solid : gdi::PenStyle::Clear};
  // The path's own fill rule (the device context starts with even-odd, which fills nonzero paths
  // with holes where they overlap themselves).
  dc_->SetPolyFillMode(fillRule_ == 1 ? gdi::WINDING : gdi::ALTERNATE);
  dc_->EndPath();
  if (Kind == pkFill) dc_->FillPath();
  else if (Kind == pkStroke) dc_->StrokePath();
  else dc_->StrokeAndFillPath();
}

bool TPDFPicasso::FillsCoverage() const {
  // Coverage filling is only a solid fill with no pattern, no blend mode and no clip waiting for
  // this path; otherwise callers must paint by another route.
  if (mode_ != PicassoModeGDIPlus || !graphics_ || fillPattern_ || blendMode_ != 0 || clipPending_) return false;
  const Device* target = Target();
  return target && target->PaintsCoverage();
}

bool TPDFPicasso::Antialiased() const {
  return graphics_ && graphics_->GetSmoothingMode() == gp::SmoothingModeAntiAlias;
}

bool TPDFPicasso::RasterizeCoverage(const plat::Path& Shape, plat::CoverageMask& Into) {
  if (!FillsCoverage()) return false;
  Device* target = Target();
  // The shape is rasterized with the nonzero rule, whatever fillRule_ holds, and anti-aliased only
  // when the graphics object smooths.
  target->SetAntialias(Antialiased());
  return target->RasterizeCoverage(Shape, plat::FillRule::Winding, Into);
}

bool TPDFPicasso::FillCoverage(const plat::CoverageMask& Mask, int32_t X, int32_t Y) {
  if (!FillsCoverage()) return false;
  // The mask is filled at X, Y with the fill colour and its opacity.
  return Target()->FillCoverage(Mask, X, Y, plat::Paint::SolidColor(FillColorARGB()));
}

gp::Brush TPDFPicasso::FillBrush() const {
  const TORVPattern* p = fillPattern_;
  // Only an axial pattern that has been loaded gives a gradient; any other pattern, or none, gives
  // the solid fill colour.
  if (!p || p->State != TORVPattern::AxialLoaded) return gp::Brush::Solid(FillColorARGB());
  const int32_t n = p->GetStopCount();
  auto stopArgb = [&](int32_t k) {
    // Stop channels 0, 1 and 2 become red, green and blue, and the stops are always opaque.
    return 0xFF000000u | (uint32_t(ColourByte(p->GetStopColor(k, 0))) << 16) |
           (uint32_t(ColourByte(p->GetStopColor(k, 1))) << 8) | ColourByte(p->GetStopColor(k, 2));
  };
  // No stops: the fill colour; one stop: its colour (there is no second position to spread to).
  if (n <= 0) return gp::Brush::Solid(FillColorARGB());
  if (n == 1) return gp::Brush::Solid(stopArgb(0));
  // The axis runs from the pattern's coordinates 0,1 to 2,3, mapped to the device by matrix_.
  const TPDFPoint a = TransformPoint(matrix_, {p->GetCoord(0), p->GetCoord(1)});
  const TPDFPoint b = TransformPoint(matrix_, {p->GetCoord(2), p->GetCoord(3)});
  // An axis of no length has no direction to spread the colours along: the last colour.
  if (!(std::isfinite(a.X) && std::isfinite(a.Y) && std::isfinite(b.X) && std::isfinite(b.Y)) ||
      (float(a.X) == float(b.X) && float(a.Y) == float(b.Y)))
    return gp::Brush::Solid(stopArgb(n - 1));
  // Beyond its ends the gradient keeps its end colours (PDF shadings never repeat).
  gp::Brush brush = gp::Brush::Linear({float(a.X), float(a.Y)}, {float(b.X), float(b.Y)}, stopArgb(0),
                                      stopArgb(n - 1), gp::WrapModeClamp);
  if (n > 2) {
    std::vector<uint32_t> colours;
    std::vector<float> positions;
    for (int32_t k = 0; k < n; ++k) {
      colours.push_back(stopArgb(k));
      // Stops are spaced evenly along the axis, so three stops sit at 0, 0.5 and 1.
      positions.push_back(float(k) / float(n - 1));
    }
    brush.SetLinePresetBlend(colours, positions);
  }
  return brush;
}

bool TPDFPicasso::PaintArea(double Margin, TPDFPixelArea& Area) const {
  // Area is cleared first, so a false result leaves it empty.
  Area = TPDFPixelArea{};
  if (!path_ || !graphics_) return false;
  // The path's control points (a superset of its outline), grown by the margin, within the
  // visible clip.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  // An empty path leaves x0 at 1e300 and x1 at -1e300, which fails the test below.
  for (const plat::PointD& p : path_->Shape().Points()) {
    x0 = std::min(x0, p.X);
    y0 = std::min(y0, p.Y);
    x1 = std::max(x1, p.X);
    y1 = std::max(y1, p.Y);
  }
  gp::RectF clip;
  graphics_->GetVisibleClipBounds(clip);
  if (!std::isfinite(Margin) || Margin < 0) Margin = 0;
  // Grows the box by the margin plus one pixel and cuts it to the visible clip. For example,
  // points spanning x 10.2..20.7 with margin 2 and a clip of 0..100 give 7.2..23.7, so Left is 7
  // and Width is 24 - 7 = 17.
  x0 = std::max(x0 - Margin - 1, double(clip.X));
  y0 = std::max(y0 - Margin - 1, double(clip.Y));
  x1 = std::min(x1 + Margin + 1, double(clip.X) + clip.Width);
  y1 = std::min(y1 + Margin + 1, double(clip.Y) + clip.Height);
  if (!(x1 > x0 && y1 > y0)) return false;
  Area.Left = int32_t(std::floor(x0));
  Area.Top = int32_t(std::floor(y0));
  Area.Width = int32_t(std::ceil(x1)) - Area.Left;
  Area.Height = int32_t(std::ceil(y1)) - Area.Top;
  return Area.Width > 0 && Area.Height > 0;
}

bool TPDFPicasso::ShadingPaint(const TORVPattern* Pattern, const TPDFMatrix& ToDevice, double Margin, double Alpha,
                               plat::Paint& Out) const {
  // False means the caller must use another way of painting. True with no Pixels means there is
  // nothing to paint, and Paint then skips the fill or the stroke.
  if (!path_ || !graphics_ || !PaintsPatternPixels()) return false;
  if (!Pattern || !Pattern->HasShading()) return false;
  Out = plat::Paint();
  Out.Type = plat::Paint::Picture;
  Out.Argb = 0;
  TPDFPixelArea area;
  if (!PaintArea(Margin, area)) return true;  // nothing to paint: an empty picture paints nothing
  const int32_t left = area.Left, top = area.Top;
  const double w = area.Width, h = area.Height;
  // A picture of at most about 4 million samples; larger areas are sampled more coarsely.
  const double scale = std::max(1.0, std::sqrt(w * h / 4e6));
  const int32_t pw = int32_t(std::ceil(w / scale)), ph = int32_t(std::ceil(h / scale));
  auto picture = std::make_shared<plat::Image>();
  if (!Pattern->PaintPixels(ToDevice, left, top, pw, ph, scale, *picture)) return true;
  if (Alpha < 1) {
    const double a = std::isfinite(Alpha) ? std::clamp(Alpha, 0.0, 1.0) : 1.0;
    // Opacity scales only the alpha byte of each 4-byte pixel.
    for (size_t i = 3; i < picture->Pixels.size(); i += 4) picture->Pixels[i] = uint8_t(std::lround(picture->Pixels[i] * a));
  }
  Out.Pixels = std::move(picture);
  Out.Origin = {double(left), double(top)};
  Out.Scale = scale;
  return true;
}

void TPDFPicasso::PaintTiling(const TORVPattern& Pattern, const TPDFMatrix& ToDevice, bool Stroke, double Margin,
                              double Alpha, const std::function<void(const plat::Paint&)>& Draw) {
  Device* target = Target();
  TPDFPixelArea area;
  if (!tilingPainter_ || !target || !PaintArea(Margin, area)) return;
  // Pieces of whole rows, each within the piece size (a single row may be wider).
  const int32_t rows = int32_t(std::clamp<int64_t>(TilingPiecePixels / area.Width, 1, area.Height));
  for (int32_t top = area.Top; top < area.Top + area.Height; top += rows) {
    const TPDFPixelArea piece{area.Left, top, area.Width, std::min(rows, area.Top + area.Height - top)};
    plat::Paint paint;
    bool whole = false;
    // If the painter fails, the pieces still to come are not painted.
    if (!tilingPainter_(Pattern, ToDevice, Stroke, piece, paint, whole)) return;
    if (paint.Type == plat::Paint::Picture && paint.Pixels && !paint.Pixels->Empty()) {
      if (std::isfinite(Alpha) && Alpha < 1) {
        // The pattern's pixels at the painting's opacity (a copy: the picture may be kept).
        auto faded = std::make_shared<plat::Image>(*paint.Pixels);
        const double a = std::max(Alpha, 0.0);
        // A premultiplied picture has all four bytes scaled, and a plain one only its alpha byte.
        const size_t first = faded->Premultiplied ? 0 : 3;
        for (size_t i = 0; i < faded->Pixels.size(); i += 4)
          for (size_t c = first; c < 4; ++c) faded->Pixels[i + c] = uint8_t(std::lround(faded->Pixels[i + c] * a));
        paint.Pixels = std::move(faded);
      }
      // A piece of a larger area paints only its own rows.
      const bool clipped = !whole && piece.Height < area.Height;
      if (clipped) {
        plat::Path rows;
        rows.Rectangle(piece.Left, piece.Top, piece.Width, piece.Height);
        // The clip to the piece's rows is undone after each drawing, so it does not narrow later
        // pieces.
        target->Save();
        target->ClipIntersect(rows, plat::FillRule::Winding);
      }
      Draw(paint);
      if (clipped) target->Restore();
    }
    // When the painter covered the whole area with one picture, no further pieces are asked for.
    if (whole) return;
  }
}

void TPDFPicasso::Paint(PaintKind Kind) {
  if (mode_ == PicassoModeHTML) {
    if (Kind == pkFill) html_.Fill();
    else if (Kind == pkStroke) html_.Stroke();
    else html_.FillStroke();
    return;
  }
  if (mode_ == PicassoModeCairo) {
    CairoPaint(Kind);
    return;
  }
  if (mode_ == PicassoModeGDI) {
    PaintGDI(Kind);
    return;
  }
  // Mode none, or GDI+ without a begun path, paints nothing.
  if (mode_ != PicassoModeGDIPlus || !path_) return;
  // A lone segment gets a zero-length one at its end so that it is drawn.
  if (path_->GetPointCount() == 2) path_->AddLine(float(curX_), float(curY_), float(curX_), float(curY_));
  // The blend mode of the state applies to this painting only.
  const TBlendScope blend(Target(), blendMode_);
  // Tiling patterns are painted with the cells the renderer draws for them.
  const bool tiledFill = fillPattern_ && fillPattern_->IsTiling() && PaintsPatternPixels();
  const bool tiledStroke = strokePattern_ && strokePattern_->IsTiling() && PaintsPatternPixels();
  // The fill is painted before the stroke, so the stroke lies on top.
  if (Kind != pkStroke) {
    plat::Paint shading;
    if (tiledFill) {
      PaintTiling(*fillPattern_, fillPatternMatrix_, false, 0, fillAlpha_,
                  [&](const plat::Paint& With) { graphics_->FillPath(gp::Brush::Picture(With), *path_); });
    } else if (ShadingPaint(fillPattern_, fillPatternMatrix_, 0, fillAlpha_, shading)) {
      if (shading.Pixels) graphics_->FillPath(gp::Brush::Picture(shading), *path_);
    } else {
      graphics_->FillPath(FillBrush(), *path_);
    }
  }
  // How far a stroke reaches beyond its path's points.
  const double strokeMargin = std::max(lineWidth_, 1.0) * std::max(miterLimit_, 1.5) / 2 *
                              std::max(1.0, std::hypot(std::hypot(penMatrix_[0], penMatrix_[1]),
                                                       std::hypot(penMatrix_[2], penMatrix_[3])));
  plat::Paint strokeShading;
  const bool shadedStroke = Kind != pkFill && !tiledStroke &&
                            ShadingPaint(strokePattern_, strokePatternMatrix_, strokeMargin, strokeAlpha_, strokeShading);
  // A shaded stroke with nothing to paint is dropped, and the fill (if any) stands alone.
  if (shadedStroke && !strokeShading.Pixels) Kind = pkFill;
  if (Kind != pkFill) {
    gp::Pen pen(StrokeColorARGB(), float(lineWidth_));
    if (shadedStroke) pen.SetSource(std::make_shared<const plat::Paint>(std::move(strokeShading)));
    // The pen is shaped by the pen matrix, not by the graphics transform.
    pen.SetPenMatrix(penMatrix_[0], penMatrix_[1], penMatrix_[2], penMatrix_[3]);
    const TGPDashArray dashes = DeviceDashes(dashes_);
    if (!dashes.empty()) {
      pen.SetDashArray(dashes);
      pen.SetDashOffset(float(dashPhase_));
    }
    // Join 1 is round, 2 is bevel and any other value is miter; cap 1 is round, 2 is square and
    // any other value is flat.
    pen.SetLineJoin(lineJoin_ == 1 ? gp::LineJoinRound : lineJoin_ == 2 ? gp::LineJoinBevel : gp::LineJoinMiter);
    const gp::LineCap cap = lineCap_ == 1 ? gp::LineCapRound : lineCap_ == 2 ? gp::LineCapSquare : gp::LineCapFlat;
    pen.SetStartCap(cap);
    pen.SetEndCap(cap);
    pen.SetDashCap(lineCap_ == 1 ? gp::DashCapRound : gp::DashCapFlat);
    pen.SetMiterLimit(float(miterLimit_));
    if (tiledStroke) {
      PaintTiling(*strokePattern_, strokePatternMatrix_, true, strokeMargin, strokeAlpha_, [&](const plat::Paint& With) {
        pen.SetSource(std::make_shared<const plat::Paint>(With));
        graphics_->DrawPath(pen, *path_);
      });
    } else {
      graphics_->DrawPath(pen, *path_);
    }
  }
  // The clip from this path takes effect after its own painting, so the painting itself is not cut
  // by it.
  ApplyPendingClip();
  // The path is gone afterwards, and further segments need a NewPath.
  path_.reset();
}

void TPDFPicasso::ApplyPendingClip() {
  if (!clipPending_) return;
  graphics_->SetClipPath(*path_, gp::CombineModeIntersect);
  // 0 marks the live clip as matching no saved region, so the next RestoreGraphics sets a region
  // again.
  currentRegion_ = 0;
  clipPending_ = false;
}

void TPDFPicasso::EndPath() {
  if (mode_ == PicassoModeCairo) {
    CairoEndPath();
    return;
  }
  if (mode_ == PicassoModeGDI) {
    dc_->AbortPath();
    return;
  }
  // Only GDI+ with a begun path has anything to end here; GDI aborts its path without painting.
  if (mode_ != PicassoModeGDIPlus || !path_) return;
  if (path_->GetPointCount() == 2) path_->AddLine(float(curX_), float(curY_), float(curX_), float(curY_));
  if (clipPending_) {
    // A pending clip is set only when the low byte of ClipSwitch is nonzero; it is cleared either
    // way.
    if ((settings_.ClipSwitch & 0xFF) != 0) graphics_->SetClipPath(*path_, gp::CombineModeIntersect);
    currentRegion_ = 0;
    clipPending_ = false;
  }
  path_.reset();
}

int32_t TPDFPicasso::SaveGraphics() {
  if (mode_ == PicassoModeCairo) {
    // The renderer's q: the handle is the depth before this save.
    CairoSave();
    // The handle is the depth before this save, so restoring to it undoes this save and every save
    // after it.
    return cairoDepth_++;
  }
  if (mode_ != PicassoModeGDIPlus) return 0;
  // Without a clip change since the last save, the same handle is returned, so two such saves
  // share one region.
  if (!clipChanged_) return currentRegion_;
  clipChanged_ = false;
  gp::Region region;
  graphics_->GetClip(region);
  savedRegions_.push_back(std::move(region));
  // Handles count from 1. Mode none, GDI and HTML get 0, which RestoreGraphics ignores.
  currentRegion_ = int32_t(savedRegions_.size());
  return currentRegion_;
}

void TPDFPicasso::RestoreGraphics(int32_t Handle) {
  if (mode_ == PicassoModeCairo) {
    // The renderer's Q: back to the depth the handle was saved at.
    if (Handle < 0) return;
    // Handle 2 at depth 5 makes three cairo restores.
    while (cairoDepth_ > Handle) {
      CairoRestore();
      --cairoDepth_;
    }
    return;
  }
  if (mode_ != PicassoModeGDIPlus) return;
  if (Handle <= 0 || Handle > int32_t(savedRegions_.size())) return;  // not a handle of this surface
  // The clips saved after this one were saved by states restored already: they go.
  savedRegions_.erase(savedRegions_.begin() + Handle, savedRegions_.end());
  // The live clip already is this region, so nothing is set.
  if (Handle == currentRegion_) return;
  currentRegion_ = Handle;
  graphics_->SetClipRegion(savedRegions_[size_t(Handle - 1)], gp::CombineModeReplace);
}

void TPDFPicasso::FillClipBounds() {
  // The script has no clip to fill.
  if (mode_ == PicassoModeHTML) return;
  if (mode_ == PicassoModeCairo) {
    CairoFillClipBounds();
    return;
  }
  if (mode_ == PicassoModeGDIPlus) {
    gp::RectF r;
    graphics_->GetVisibleClipBounds(r);
    // The visible clip's bounds become a rectangle that Fill paints with the fill colour or
    // pattern; in GDI mode Fill paints the path current on the DC.
    path_ = std::make_unique<gp::GraphicsPath>(gp::FillModeWinding);
    path_->AddLine(r.X, r.Y, r.X + r.Width, r.Y);
    path_->AddLine(r.X + r.Width, r.Y, r.X + r.Width, r.Y + r.Height);
    path_->AddLine(r.X + r.Width, r.Y + r.Height, r.X, r.Y + r.Height);
    path_->CloseFigure();
  }
  Fill();
}

// ---- images ---------------------------------------------------------------------------------

void TPDFPicasso::DrawBitmap(const Bitmap& Picture, double X, double Y, double Width, double Height) {
  if (Picture.Empty()) return;
  if (mode_ == PicassoModeGDI) {
    if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Width) || !std::isfinite(Height)) return;
    // The corners are rounded separately, so the size can differ by a pixel from Width and Height.
    const int32_t l = GdiCoord(X), t = GdiCoord(Y), r = GdiCoord(X + Width), b = GdiCoord(Y + Height);
    dc_->StretchDraw(l, t, r, b, gp::ImageFromBitmap(Picture));
  } else if (mode_ == PicassoModeGDIPlus) {
    TMemoryStream bmp;
    // The bitmap is passed through an encoded memory stream, so GDI+ loads it as any other image.
    Picture.SaveToStream(bmp);
    bmp.SetPosition(0);
    gp::GpImage image;
    // A bitmap that does not load is skipped silently.
    if (image.Load(bmp) != gp::Ok) return;
    const TBlendScope blend(Target(), blendMode_);
    graphics_->DrawImageRect(image, float(X), float(Y), float(Width), float(Height));
  }
}

void TPDFPicasso::DrawImageStream(TStream& Stream, int32_t FrameNumber, bool ColorManaged, double X, double Y,
                                  double Width, double Height) {
  if (mode_ != PicassoModeGDIPlus) return;
  gp::GpImage image;
  if (image.Load(Stream, PictureOptions(ColorManaged)) != gp::Ok) return;
  // Frame numbers count from 1; 1 or less draws the first frame.
  if (FrameNumber > 1 && SelectImagePage(image, FrameNumber) != gp::Ok) return;
  const TBlendScope blend(Target(), blendMode_);
  graphics_->DrawImageRect(image, float(X), float(Y), float(Width), float(Height));
}

void TPDFPicasso::SetPictureQuality() {
  // With KeepImageQuality the path settings are used for pictures too.
  if (settings_.KeepImageQuality) return;
  graphics_->SetSmoothingMode(gp::SmoothingModeNone);
  switch (pictureInterpolation_) {
    case plat::Interpolation::Nearest: graphics_->SetInterpolationMode(gp::InterpolationModeNearestNeighbor); break;
    case plat::Interpolation::Smooth: graphics_->SetInterpolationMode(gp::InterpolationModeBicubic); break;
    case plat::Interpolation::Average: graphics_->SetInterpolationMode(gp::InterpolationModeHighQualityBilinear); break;
  }
  // Callers put the path quality back with SetQuality after drawing.
  graphics_->SetPixelOffsetMode(gp::PixelOffsetModeHalf);
}

void TPDFPicasso::DrawLoadedImage(gp::GpImage& Image, double X0, double Y0, double X1, double Y1, double X2,
                                  double Y2, const gp::ImageAttributes* Attributes, int32_t SrcWidth,
                                  int32_t SrcHeight) {
  SetPictureQuality();
  // The three points place the picture's corners on the device.
  const gp::PointF pts[3] = {{float(X0), float(Y0)}, {float(X1), float(Y1)}, {float(X2), float(Y2)}};
  // Pictures are painted with the constant opacity of fills, as every other painting is.
  gp::ImageAttributes attributes = Attributes ? *Attributes : gp::ImageAttributes();
  attributes.Opacity = PictureOpacity();
  const TBlendScope blend(Target(), blendMode_);
  // With attributes the source is SrcWidth by SrcHeight from the top left corner; without them it
  // is the whole frame, and an image that is not loaded draws nothing.
  if (Attributes) graphics_->DrawImagePointsRect(Image, pts, 0, 0, SrcWidth, SrcHeight, &attributes);
  else if (Image.Loaded())
    graphics_->DrawImagePointsRect(Image, pts, 0, 0, Image.Frame().Width, Image.Frame().Height, &attributes);
  SetQuality(settings_.HighQuality);
}

double TPDFPicasso::PictureOpacity() const {
  // A non-finite fill opacity counts as opaque; other values are clamped to 0..1.
  return std::isfinite(fillAlpha_) ? std::clamp(fillAlpha_, 0.0, 1.0) : 1.0;
}

void TPDFPicasso::DrawImage(TStream& Stream, double X0, double Y0, double X1, double Y1, double X2, double Y2) {
  if (mode_ == PicassoModeCairo) {
    // Cairo draws from the stream alone; the points are not passed on.
    CairoDrawImage(Stream);
    return;
  }
  if (mode_ != PicassoModeGDIPlus) return;
  gp::GpImage image;
  if (image.Load(Stream, PictureOptions(false)) != gp::Ok) return;
  DrawLoadedImage(image, X0, Y0, X1, Y1, X2, Y2, nullptr, 0, 0);
}

void TPDFPicasso::DrawImageWithColorKey(TStream& Stream, int32_t SourceWidth, int32_t SourceHeight, uint32_t Low,
                                        uint32_t High, double X0, double Y0, double X1, double Y1, double X2,
                                        double Y2) {
  if (mode_ != PicassoModeGDIPlus) return;
  gp::GpImage image;
  if (image.Load(Stream, PictureOptions(false)) != gp::Ok) return;
  gp::ImageAttributes attributes;
  // Colours from Low to High are keyed out of the picture.
  attributes.SetColorKeys(Low, High);
  DrawLoadedImage(image, X0, Y0, X1, Y1, X2, Y2, &attributes, SourceWidth, SourceHeight);
}

void TPDFPicasso::DrawGraphic(Graphic* Picture, double X0, double Y0, double X1, double Y1, double X2, double Y2) {
  if (mode_ != PicassoModeGDIPlus || !Picture || Picture->Empty()) return;
  TMemoryStream data;
  try {
    // A graphic that cannot save itself is skipped.
    Picture->SaveToStream(data);
  } catch (const std::exception&) {
    return;
  }
  data.SetPosition(0);
  gp::GpImage image;
  if (image.Load(data, PictureOptions(false)) != gp::Ok) return;
  DrawLoadedImage(image, X0, Y0, X1, Y1, X2, Y2, nullptr, 0, 0);
}

bool TPDFPicasso::DrawPixelRows(int32_t Width, int32_t Height,
                                const std::function<void(uint8_t* Pixels, int64_t Stride, bool Premultiplied)>& Fill,
                                double X0, double Y0, double X1, double Y1, double X2, double Y2) {
  if (mode_ == PicassoModeCairo) {
    // Cairo always takes premultiplied rows.
    CairoDrawPixelRows(
        Width, Height, [&](uint8_t* Pixels, int64_t Stride) { Fill(Pixels, Stride, true); }, X0, Y0, X1, Y1, X2, Y2);
    return true;
  }
  if (mode_ != PicassoModeGDIPlus) return false;
  // An empty size draws nothing and never calls Fill, but still counts as handled; any mode other
  // than cairo or GDI+ returns false.
  if (Width <= 0 || Height <= 0) return true;
  // The one picture of the drawing: written here and handed over to the device, not copied (in
  // cairo's premultiplied form when the device is cairo's).
  plat::Image picture(Width, Height);
  picture.Premultiplied = DrawsWithCairo();
  // Rows are 4 bytes a pixel with no padding, so the stride is Width × 4.
  Fill(picture.Pixels.data(), int64_t(Width) * 4, picture.Premultiplied);
  gp::GpImage image;
  image.Assign(std::move(picture));
  DrawLoadedImage(image, X0, Y0, X1, Y1, X2, Y2, nullptr, 0, 0);
  return true;
}

bool TPDFPicasso::TakesPictures(bool& Premultiplied) const {
  // Premultiplied tells callers which form of pixel to build for this surface.
  Premultiplied = mode_ == PicassoModeCairo ||
                  (mode_ == PicassoModeGDIPlus && DrawsWithCairo());
  return mode_ == PicassoModeCairo || mode_ == PicassoModeGDIPlus;
}

bool TPDFPicasso::DrawPixels(const plat::Image& Picture, double X0, double Y0, double X1, double Y1, double X2,
                             double Y2) {
  if (Picture.Empty()) return true;
  if (mode_ == PicassoModeCairo) {
    CairoDrawPixels(Picture, X0, Y0, X1, Y1, X2, Y2);
    return true;
  }
  // GDI gets false so the caller draws another way; mode none and HTML report true and draw
  // nothing.
  if (mode_ != PicassoModeGDIPlus) return mode_ != PicassoModeGDI;
  // The device draws the picture where it lies; a premultiplied one only goes to a device that
  // takes that form (any other gets the colours as they are).
  if (Picture.Premultiplied && !DrawsWithCairo()) {
    plat::Image plain(Picture.Width, Picture.Height);
    for (size_t i = 0; i + 3 < Picture.Pixels.size() && i + 3 < plain.Pixels.size(); i += 4) {
      const uint32_t a = Picture.Pixels[i + 3];
      for (int k = 0; k < 3; ++k)
        plain.Pixels[i + k] = a ? uint8_t(std::min<uint32_t>(255, (Picture.Pixels[i + k] * 255 + a / 2) / a)) : 0;
      plain.Pixels[i + 3] = uint8_t(a);
    }
    // The plain copy is drawn by the same method, which now takes the direct branch.
    return DrawPixels(plain, X0, Y0, X1, Y1, X2, Y2);
  }
  SetPictureQuality();
  const gp::PointF pts[3] = {{float(X0), float(Y0)}, {float(X1), float(Y1)}, {float(X2), float(Y2)}};
  gp::ImageAttributes attributes;
  attributes.Opacity = PictureOpacity();
  const TBlendScope blend(Target(), blendMode_);
  graphics_->DrawPicture(Picture, pts, &attributes);
  SetQuality(settings_.HighQuality);
  return true;
}

bool TPDFPicasso::ConvertImage(TStream& Source, TStream& Target, uint32_t EncoderClsid) {
  // Only a GDI+ surface converts. EncoderClsid may be one of the ids found in BeginGDIPlus.
  if (mode_ != PicassoModeGDIPlus) return false;
  gp::GpImage image;
  if (image.Load(Source, PictureOptions(false)) != gp::Ok) return false;
  return gp::SaveImage(image, EncoderClsid, Target) == gp::Ok;
}

bool TPDFPicasso::SaveAsCCITT4TIFF(TStream& Source, TStream& Target) {
  if (mode_ != PicassoModeGDIPlus) return false;
  uint32_t tiff = 0;
  if (!GetEncoderClsid("image/tiff", tiff)) return false;
  gp::GpImage image;
  if (image.Load(Source, PictureOptions(false)) != gp::Ok) return false;
  gp::EncoderParameters g4;
  g4.Compression = gp::EncoderValueCompressionCCITT4;
  // A one-bit picture compressed as CCITT group 4; false when there is no TIFF encoder, the source
  // does not load, or saving fails.
  g4.ColorDepth = 1;
  return gp::SaveImage(image, tiff, Target, g4) == gp::Ok;
}
