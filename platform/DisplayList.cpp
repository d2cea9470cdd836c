#include "platform/DisplayList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/CairoDevice.h"
#include "platform/Cancel.h"
#include "platform/MetafileGeometry.h"

namespace plat {

namespace {

// Bytes an operation holds besides its pictures and masks.
constexpr int64_t OpBytes = int64_t(sizeof(void*)) * 24;

int64_t PathBytes(const Path& Shape) {
  return int64_t(Shape.Ops().size()) + int64_t(Shape.Points().size()) * int64_t(sizeof(PointD)) + 64;
}

RectD Intersect(const RectD& A, const RectD& B) {
  const double x1 = std::max(A.X, B.X), y1 = std::max(A.Y, B.Y);
  const double x2 = std::min(A.X + A.Width, B.X + B.Width), y2 = std::min(A.Y + A.Height, B.Y + B.Height);
  if (!(x2 > x1 && y2 > y1)) return {};
  return {x1, y1, x2 - x1, y2 - y1};
}

RectD Union(const RectD& A, const RectD& B) {
  if (!(A.Width > 0 && A.Height > 0)) return B;
  if (!(B.Width > 0 && B.Height > 0)) return A;
  const double x1 = std::min(A.X, B.X), y1 = std::min(A.Y, B.Y);
  const double x2 = std::max(A.X + A.Width, B.X + B.Width), y2 = std::max(A.Y + A.Height, B.Y + B.Height);
  return {x1, y1, x2 - x1, y2 - y1};
}

// The box of a path's points, widened by Pad on every side and moved out to whole pixels.
RectD PaddedBox(const Path& Shape, double Pad) {
  if (Shape.Points().empty() || !Shape.Finite()) return {};
  const RectD b = meta::PathBounds(Shape);
  const double x1 = std::floor(b.X - Pad), y1 = std::floor(b.Y - Pad);
  const double x2 = std::ceil(b.X + b.Width + Pad), y2 = std::ceil(b.Y + b.Height + Pad);
  return {x1, y1, x2 - x1, y2 - y1};
}

Path Moved(const Path& Shape, double DX, double DY) {
  if (DX == 0 && DY == 0) return Shape;
  Path out;
  const std::vector<PointD>& pts = Shape.Points();
  size_t i = 0;
  for (Path::Op op : Shape.Ops()) {
    switch (op) {
      case Path::opMove: out.MoveTo(pts[i].X - DX, pts[i].Y - DY), ++i; break;
      case Path::opLine: out.LineTo(pts[i].X - DX, pts[i].Y - DY), ++i; break;
      case Path::opCubic:
        out.CurveTo(pts[i].X - DX, pts[i].Y - DY, pts[i + 1].X - DX, pts[i + 1].Y - DY, pts[i + 2].X - DX,
                    pts[i + 2].Y - DY);
        i += 3;
        break;
      case Path::opClose: out.Close(); break;
    }
  }
  return out;
}

Paint MovedPaint(const Paint& With, double DX, double DY) {
  Paint p = With;
  p.P0 = {With.P0.X - DX, With.P0.Y - DY};
  p.P1 = {With.P1.X - DX, With.P1.Y - DY};
  p.Origin = {With.Origin.X - DX, With.Origin.Y - DY};
  p.Map[4] = With.Map[4] - DX;
  p.Map[5] = With.Map[5] - DY;
  return p;
}

int64_t PictureBytes(const Paint& With) { return With.Pixels ? int64_t(With.Pixels->Pixels.size()) : 0; }

}  // namespace

DisplayList::DisplayList(int32_t Width, int32_t Height, int64_t ByteLimit)
    : width_(std::max(Width, 0)), height_(std::max(Height, 0)), limit_(ByteLimit), scratchBitmap_(1, 1, pf32bit, 0xFF) {
  clip_ = {0, 0, double(width_), double(height_)};
  scratch_ = std::make_unique<CairoDevice>(scratchBitmap_);
}

DisplayList::~DisplayList() = default;

void DisplayList::GiveUp() {
  complete_ = false;
  std::vector<Op>().swap(ops_);
  makers_.clear();
  heldPictures_.clear();
  heldMasks_.clear();
  bytes_ = 0;
}

bool DisplayList::Add(Op&& O, int64_t Bytes) {
  if (!complete_) return false;
  bytes_ += OpBytes + Bytes;
  if (bytes_ > limit_) {
    GiveUp();
    return false;
  }
  // A drawing widens the box of every layer it lies in.
  if (O.Box.Width > 0 && O.Box.Height > 0)
    for (const OpenLayer& l : layers_) ops_[l.Index].Box = Union(ops_[l.Index].Box, O.Box);
  ops_.push_back(std::move(O));
  return true;
}

RectD DisplayList::Clipped(RectD Box) const { return Intersect(Box, clip_); }

void DisplayList::SetAntialias(bool On) {
  antialias_ = On;
  Op o(OpKind::Antialias);
  o.Flag = On;
  Add(std::move(o), 0);
}

void DisplayList::SetBlendMode(BlendMode Mode) {
  Op o(OpKind::Blend);
  o.Blend = Mode;
  Add(std::move(o), 0);
}

void DisplayList::Fill(const Path& Shape, FillRule Rule, const Paint& With) {
  if (!complete_ || Shape.Empty() || !Shape.Finite()) return;
  Op o(OpKind::Fill);
  o.Rule = Rule;
  o.Box = Clipped(PaddedBox(Shape, 2));
  if (o.Box.Width <= 0) return;  // wholly outside the clip or the page: paints nothing
  int64_t bytes = PathBytes(Shape);
  if (With.Pixels && heldPictures_.emplace(With.Pixels.get(), With.Pixels).second) bytes += PictureBytes(With);
  o.Shape = std::make_shared<const Path>(Shape);
  o.With = std::make_shared<const Paint>(With);
  Add(std::move(o), bytes);
}

void DisplayList::Stroke(const Path& Shape, const StrokeStyle& Pen) {
  if (!complete_ || Shape.Empty() || !Shape.Finite() || !std::isfinite(Pen.Width)) return;
  // As far as a bitmap device lets a stroke reach: half the width times the miter limit, through
  // the pen's own space.
  const double width = Pen.Width > 0 ? std::min(Pen.Width, 1048576.0) : 1.0;
  const double miter = std::isfinite(Pen.MiterLimit) ? std::clamp(Pen.MiterLimit, 1.5, 100.0) : 10.0;
  double penScale = 0;
  for (double v : Pen.PenMatrix) penScale += std::isfinite(v) ? std::fabs(v) : 0;
  const bool identity = Pen.PenMatrix[0] == 1 && Pen.PenMatrix[1] == 0 && Pen.PenMatrix[2] == 0 && Pen.PenMatrix[3] == 1;
  if (identity) penScale = 1;
  Op o(OpKind::Stroke);
  o.Box = Clipped(PaddedBox(Shape, width * miter / 2 * std::max(penScale, 1.0) + 3));
  if (o.Box.Width <= 0) return;
  int64_t bytes = PathBytes(Shape) + int64_t(Pen.Dashes.size() * sizeof(double)) + int64_t(sizeof(StrokeStyle));
  if (Pen.Source && Pen.Source->Pixels && heldPictures_.emplace(Pen.Source->Pixels.get(), Pen.Source->Pixels).second)
    bytes += PictureBytes(*Pen.Source);
  o.Shape = std::make_shared<const Path>(Shape);
  o.Pen = std::make_shared<const StrokeStyle>(Pen);
  Add(std::move(o), bytes);
}

void DisplayList::ClipIntersect(const Path& Shape, FillRule Rule) {
  if (!complete_ || !Shape.Finite()) return;
  Op o(OpKind::Clip);
  o.Rule = Rule;
  o.Shape = std::make_shared<const Path>(Shape);
  // cairo's clip covers the whole pixels the path reaches.
  clip_ = Intersect(clip_, PaddedBox(Shape, 0));
  Add(std::move(o), PathBytes(Shape));
}

void DisplayList::ClipReset() {
  clip_ = {0, 0, double(width_), double(height_)};
  Add(Op(OpKind::ClipReset), 0);
}

RectD DisplayList::ClipBounds() const { return clip_; }

void DisplayList::DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                            double Opacity) {
  if (!complete_ || Source.Empty()) return;
  const PointD P3{P1.X + P2.X - P0.X, P1.Y + P2.Y - P0.Y};
  for (PointD p : {P0, P1, P2, P3})
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return;
  const double x1 = std::floor(std::min({P0.X, P1.X, P2.X, P3.X})) - 2, x2 = std::ceil(std::max({P0.X, P1.X, P2.X, P3.X})) + 2;
  const double y1 = std::floor(std::min({P0.Y, P1.Y, P2.Y, P3.Y})) - 2, y2 = std::ceil(std::max({P0.Y, P1.Y, P2.Y, P3.Y})) + 2;
  Op o(OpKind::Image);
  o.Box = Clipped({x1, y1, x2 - x1, y2 - y1});
  if (o.Box.Width <= 0) return;
  o.Picture = std::make_shared<const Image>(Source);
  o.P0 = P0, o.P1 = P1, o.P2 = P2;
  o.Quality = Quality;
  o.Opacity = Opacity;
  Add(std::move(o), int64_t(Source.Pixels.size()));
}

bool DisplayList::PaintsCoverage() const { return scratch_->PaintsCoverage(); }

bool DisplayList::RasterizeCoverage(const Path& Shape, FillRule Rule, CoverageMask& Into) {
  if (!PaintsCoverage()) return false;
  scratch_->SetAntialias(antialias_);
  return scratch_->RasterizeCoverage(Shape, Rule, Into);
}

bool DisplayList::FillCoverage(const CoverageMask& Mask, int32_t X, int32_t Y, const Paint& With) {
  // What a bitmap device refuses is refused alike (the caller then fills the path).
  if (!PaintsCoverage() || With.Type != Paint::Solid) return false;
  if (Mask.Empty()) return true;
  if (Mask.Width > CairoDevice::MaxCoverageSide || Mask.Height > CairoDevice::MaxCoverageSide ||
      Mask.Stride < Mask.Width || Mask.Values.size() < size_t(Mask.Stride) * size_t(Mask.Height))
    return false;
  if (!complete_) return true;
  const double x = double(X) + Mask.Left, y = double(Y) + Mask.Top;
  Op o(OpKind::Coverage);
  o.Box = Clipped({x - 1, y - 1, double(Mask.Width) + 2, double(Mask.Height) + 2});
  if (o.Box.Width <= 0) return true;
  // A mask drawn again (a glyph's) is held once: the one kept for its address, when it is still
  // the same.
  int64_t bytes = 0;
  auto& held = heldMasks_[&Mask];
  if (!held || held->Left != Mask.Left || held->Top != Mask.Top || held->Width != Mask.Width ||
      held->Height != Mask.Height || held->Stride != Mask.Stride || held->Values != Mask.Values) {
    held = std::make_shared<const CoverageMask>(Mask);
    bytes = int64_t(Mask.Values.size());
  }
  o.Mask = held;
  o.X = X, o.Y = Y;
  o.With = std::make_shared<const Paint>(With);
  Add(std::move(o), bytes);
  return true;
}

void DisplayList::Save() {
  kept_.push_back({clip_, antialias_});
  ++depth_;
  Add(Op(OpKind::Save), 0);
}

void DisplayList::Restore() {
  // As a bitmap device: a Restore without a Save does nothing.
  if (depth_ == 0) return;
  --depth_;
  clip_ = kept_.back().Clip;
  antialias_ = kept_.back().Antialias;
  kept_.pop_back();
  Add(Op(OpKind::Restore), 0);
}

bool DisplayList::BeginLayer(const LayerKind& Kind) {
  if (layers_.size() >= CairoDevice::MaxLayers) return false;
  Op o(OpKind::BeginLayer);
  o.Layer = Kind;
  if (!Add(std::move(o), 0)) return true;  // given up: what follows is not recorded either
  layers_.push_back({ops_.size() - 1, depth_, clip_, antialias_});
  if (Kind.Unclipped) clip_ = {0, 0, double(width_), double(height_)};
  return true;
}

void DisplayList::EndLayer(double Opacity, BlendMode Mode) {
  if (layers_.empty()) return;
  // The layer's own Saves end with it.
  while (depth_ > layers_.back().Depth) {
    --depth_;
    kept_.pop_back();
  }
  const OpenLayer l = layers_.back();
  layers_.pop_back();
  clip_ = l.Clip;
  antialias_ = l.Antialias;
  Op o(OpKind::EndLayer);
  o.Opacity = Opacity;
  o.Blend = Mode;
  if (complete_) ops_[l.Index].End = ops_.size();
  Add(std::move(o), 0);
}

std::shared_ptr<const AlphaMask> DisplayList::EndLayerToMask(MaskMaker Make) {
  if (layers_.empty() || !Make) return nullptr;
  const size_t begin = layers_.back().Index;
  EndLayer(1, BlendMode::Normal);
  if (!complete_) return nullptr;
  // The layer is always drawn, and so are the layers it lies in: what it gives outside its
  // content matters too, and the mask may be set after them.
  const RectD page{0, 0, double(width_), double(height_)};
  ops_[begin].Box = page;
  for (const OpenLayer& l : layers_) ops_[l.Index].Box = page;
  Op& end = ops_.back();
  end.Kind = OpKind::EndMask;
  end.MaskIndex = makers_.size();
  makers_.push_back(std::move(Make));
  auto standIn = std::make_shared<const AlphaMask>();
  standIns_[standIn.get()] = end.MaskIndex;
  standInsHeld_.push_back(standIn);
  return standIn;
}

bool DisplayList::EndLayerToImage(Image& Into) {
  (void)Into;
  GiveUp();
  return false;
}

void DisplayList::SetSoftMask(std::shared_ptr<const AlphaMask> Mask) {
  if (!Mask) {
    Add(Op(OpKind::NoMask), 0);
    return;
  }
  const auto standIn = standIns_.find(Mask.get());
  if (standIn == standIns_.end()) {
    GiveUp();
    return;
  }
  Op o(OpKind::SetMask);
  o.MaskIndex = standIn->second;
  Add(std::move(o), 0);
}

void DisplayList::Play(Device& Target, int32_t Left, int32_t Top) const {
  if (!complete_) return;
  const RectD part{double(Left), double(Top), double(Target.Width()), double(Target.Height())};
  const double dx = Left, dy = Top;
  auto outside = [&](const RectD& Box) { return !(Intersect(Box, part).Width > 0); };
  std::vector<std::shared_ptr<const AlphaMask>> masks(makers_.size());
  for (size_t i = 0; i < ops_.size(); ++i) {
    if ((i & 1023) == 0 && CancelRequested()) return;
    const Op& o = ops_[i];
    switch (o.Kind) {
      case OpKind::Antialias: Target.SetAntialias(o.Flag); break;
      case OpKind::Blend: Target.SetBlendMode(o.Blend); break;
      case OpKind::Fill:
        if (!outside(o.Box)) Target.Fill(Moved(*o.Shape, dx, dy), o.Rule, MovedPaint(*o.With, dx, dy));
        break;
      case OpKind::Stroke:
        if (!outside(o.Box)) {
          if (o.Pen->Source) {
            StrokeStyle pen = *o.Pen;
            pen.Source = std::make_shared<const Paint>(MovedPaint(*o.Pen->Source, dx, dy));
            Target.Stroke(Moved(*o.Shape, dx, dy), pen);
          } else {
            Target.Stroke(Moved(*o.Shape, dx, dy), *o.Pen);
          }
        }
        break;
      case OpKind::Clip: Target.ClipIntersect(Moved(*o.Shape, dx, dy), o.Rule); break;
      case OpKind::ClipReset: Target.ClipReset(); break;
      case OpKind::Image:
        if (!outside(o.Box))
          Target.DrawImage(*o.Picture, {o.P0.X - dx, o.P0.Y - dy}, {o.P1.X - dx, o.P1.Y - dy}, {o.P2.X - dx, o.P2.Y - dy},
                           o.Quality, o.Opacity);
        break;
      case OpKind::Coverage:
        if (!outside(o.Box)) Target.FillCoverage(*o.Mask, o.X - Left, o.Y - Top, *o.With);
        break;
      case OpKind::Save: Target.Save(); break;
      case OpKind::Restore: Target.Restore(); break;
      case OpKind::BeginLayer:
        // A layer whose content paints nothing here is passed over whole (an empty layer
        // composites to nothing); one not ended runs to the end of the recording.
        if (outside(o.Box) && o.End > i) {
          i = o.End;
          break;
        }
        Target.BeginLayer(o.Layer);
        break;
      case OpKind::EndLayer: Target.EndLayer(o.Opacity, o.Blend); break;
      case OpKind::NoMask: Target.SetSoftMask(nullptr); break;
      case OpKind::EndMask: {
        Image picture;
        if (Target.EndLayerToImage(picture)) masks[o.MaskIndex] = makers_[o.MaskIndex](picture, Left, Top);
        break;
      }
      case OpKind::SetMask: Target.SetSoftMask(masks[o.MaskIndex]); break;
    }
  }
}

}  // namespace plat
