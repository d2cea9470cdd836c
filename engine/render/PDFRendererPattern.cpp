// Tiling patterns, drawn at the resolution of the device they are painted on: one period of the
// cells as a tile the surface repeats (kept for later paintings at the same scale), or, where a
// period is larger than what is painted, the cells that reach the painted pixels straight into a
// picture of those pixels.
#include <algorithm>
#include <cmath>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/fonts/PDFFontCollection.h"
#include "engine/render/PDFRenderer.h"
#include "platform/CairoDevice.h"

namespace {

// Patterns whose cells use patterns whose cells use patterns...: no deeper than this.
constexpr int32_t MaxTileDepth = 3;
// A tile has at most this many pixels (16 MB). A period larger than that is drawn as the cells
// that reach each painting, or at a lower resolution where that would take too many cells.
constexpr double MaxTilePixels = double(int64_t{4} << 20);
// A tile is at most this many pixels a side: the device does not repeat a picture of the largest
// side it takes (32,767 pixels), so a period longer than this is drawn at a lower resolution.
constexpr double MaxTileSide = 16384;
// A tile this small is made for any painting; a larger one only for a painting at least as large
// as the tile, or for a pattern painted at that scale before.
constexpr double SmallTilePixels = double(int64_t{1} << 20);
// At most this many cells are drawn into one picture (where more meet it, a picture of the
// painted pixels gives way to a tile, and of a tile's cells only those painted last are drawn).
constexpr double MaxCellCopies = 4096;

// Whether M keeps the pattern's axes along the device's (mirrored or turned a quarter at most).
bool AlongAxes(const TPDFMatrix& M) {
  const double eps = 1e-9 * std::max({std::fabs(M[0]), std::fabs(M[1]), std::fabs(M[2]), std::fabs(M[3])});
  return (std::fabs(M[1]) <= eps && std::fabs(M[2]) <= eps) || (std::fabs(M[0]) <= eps && std::fabs(M[3]) <= eps);
}

// The range of cells (first and last index along x, then along y) whose boxes meet Window
// (pattern space: left, bottom, right, top), and how many they are.
struct TCellRange {
  double I0 = 0, I1 = -1, J0 = 0, J1 = -1;
  double Count() const { return I1 < I0 || J1 < J0 ? 0 : (I1 - I0 + 1) * (J1 - J0 + 1); }
};

TCellRange CellsMeeting(const TORVPattern& P, const std::array<double, 4>& Window) {
  // A cell whose box only touches the window's edge is left out.
  const double eps = 1e-9;
  TCellRange r;
  r.I0 = std::ceil((Window[0] - P.TileBox[2]) / P.XStep + eps);
  r.I1 = std::floor((Window[2] - P.TileBox[0]) / P.XStep - eps);
  r.J0 = std::ceil((Window[1] - P.TileBox[3]) / P.YStep + eps);
  r.J1 = std::floor((Window[3] - P.TileBox[1]) / P.YStep - eps);
  for (double v : {r.I0, r.I1, r.J0, r.J1})
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return TCellRange{};
  return r;
}

}  // namespace

bool TPDFRenderer::PaintTilingPattern(const TORVPattern& Pattern, const TPDFMatrix& M, bool Stroke,
                                      const TPDFPixelArea& Area, plat::Paint& Out, bool& Whole) {
  Out = plat::Paint();
  Whole = false;
  const TORVPattern* p = nullptr;
  for (const auto& owned : Patterns)
    if (owned.get() == &Pattern) p = owned.get();
  if (!p || !p->IsTiling() || tileDepth_ >= MaxTileDepth || !MatrixIsFinite(M) || Area.Width <= 0 || Area.Height <= 0)
    return false;
  // The device lengths of a period's sides. A matrix that flattens the pattern onto a line (or
  // nearly) paints nothing.
  const double kx = std::hypot(M[0], M[1]), ky = std::hypot(M[2], M[3]);
  const double fw = p->XStep * kx, fh = p->YStep * ky;
  if (!(fw > 0 && fh > 0) || !std::isfinite(fw) || !std::isfinite(fh) ||
      !(std::fabs(M[0] * M[3] - M[1] * M[2]) > 1e-9 * kx * ky))
    return false;
  TPDFMatrix inverse;
  if (!InvertMatrix(M, inverse)) return false;
  // An uncoloured cell is drawn in the colour given with the pattern.
  const uint32_t colour = p->PaintType == 2 ? (Stroke ? State.StrokePatternColor : State.FillPatternColor) : 0;
  // Within the engine's bitmap budget as well.
  const double budget = std::min(MaxTilePixels, double(TOrvelPDFLimits::BitmapPixelCap()));
  const double areaPixels = double(Area.Width) * double(Area.Height);
  if (areaPixels > double(TOrvelPDFLimits::BitmapPixelCap())) return false;

  // One period at the device's resolution, at least a pixel each way.
  double w = std::max(1.0, std::ceil(fw - 1e-6)), h = std::max(1.0, std::ceil(fh - 1e-6));
  const std::array<double, 4> scale{M[0], M[1], M[2], M[3]};
  auto sameScale = [&](const std::array<double, 4>& S) {
    for (size_t k = 0; k < 4; ++k)
      if (std::fabs(S[k] - scale[k]) > 1e-9 * std::max(kx, ky)) return false;
    return true;
  };
  bool seen = false;
  for (const auto& s : patternScalesSeen_) seen = seen || (s.first == p && sameScale(s.second));
  TPatternTile* kept = nullptr;
  for (TPatternTile& t : patternTiles_)
    if (t.Pattern == p && t.Colour == colour && sameScale({t.Matrix[0], t.Matrix[1], t.Matrix[2], t.Matrix[3]})) {
      // Where pixels meet pixels one to one, a tile drawn for another place serves only when it
      // lies whole pixels away.
      const TPDFPoint a = TransformPoint(t.Matrix, t.Origin), b = TransformPoint(M, t.Origin);
      const double dx = b.X - a.X, dy = b.Y - a.Y;
      if (!AlongAxes(M) || (std::fabs(dx - std::round(dx)) < 1e-6 && std::fabs(dy - std::round(dy)) < 1e-6)) kept = &t;
    }

  if (!kept && !(w * h <= budget && (w * h <= SmallTilePixels || w * h <= areaPixels || seen))) {
    // The cells that reach the area, drawn straight into a picture of it.
    std::array<double, 4> window{1e300, 1e300, -1e300, -1e300};
    for (const TPDFPoint corner : {TPDFPoint{double(Area.Left), double(Area.Top)},
                                   TPDFPoint{double(Area.Left) + Area.Width, double(Area.Top)},
                                   TPDFPoint{double(Area.Left), double(Area.Top) + Area.Height},
                                   TPDFPoint{double(Area.Left) + Area.Width, double(Area.Top) + Area.Height}}) {
      const TPDFPoint q = TransformPoint(inverse, corner);
      window = {std::min(window[0], q.X), std::min(window[1], q.Y), std::max(window[2], q.X), std::max(window[3], q.Y)};
    }
    if (CellsMeeting(*p, window).Count() <= MaxCellCopies) {
      if (!seen) {
        if (patternScalesSeen_.size() >= 256) patternScalesSeen_.clear();
        patternScalesSeen_.emplace_back(p, scale);
      }
      auto picture = std::make_shared<plat::Image>(Area.Width, Area.Height);
      TPDFMatrix toPicture = M;
      toPicture[4] -= Area.Left;
      toPicture[5] -= Area.Top;
      if (!DrawPatternCells(*p, colour, toPicture, window, *picture)) return false;
      Out.Type = plat::Paint::Picture;
      Out.Argb = 0;
      Out.Pixels = std::move(picture);
      Out.Origin = {double(Area.Left), double(Area.Top)};
      Out.Scale = 1;
      return true;
    }
    // Too many cells: a tile at a lower resolution.
  }

  // A period longer than a tile along one axis and shorter than a pixel along the other: the
  // cells are drawn for this painting alone, as a strip at the device's resolution along the long
  // axis over the painted pixels and one pixel across, which holds the cells' average across the
  // short axis, stands for one device pixel and repeats.
  TPatternTile strip;
  const bool longU = !kept && w > MaxTileSide && fh < 1, longV = !kept && h > MaxTileSide && fw < 1;
  if (longU || longV) {
    double lo = 1e300, hi = -1e300;
    for (const TPDFPoint corner : {TPDFPoint{double(Area.Left), double(Area.Top)},
                                   TPDFPoint{double(Area.Left) + Area.Width, double(Area.Top)},
                                   TPDFPoint{double(Area.Left), double(Area.Top) + Area.Height},
                                   TPDFPoint{double(Area.Left) + Area.Width, double(Area.Top) + Area.Height}}) {
      const TPDFPoint q = TransformPoint(inverse, corner);
      lo = std::min(lo, longU ? q.X : q.Y);
      hi = std::max(hi, longU ? q.X : q.Y);
    }
    // Device pixels per pattern unit along the long axis; two pixels to spare at each end.
    const double k = longU ? kx : ky;
    const double span = hi - lo + 4 / k;
    const double n = std::clamp(std::ceil(span * k), 1.0, MaxTileSide), s = span / n;
    if (!std::isfinite(span) || !std::isfinite(s) || !(s > 0)) return false;
    strip.Origin = longU ? TPDFPoint{lo - 2 / k, p->TileBox[1]} : TPDFPoint{p->TileBox[0], lo - 2 / k};
    if (AlongAxes(M)) {
      const TPDFPoint d = TransformPoint(M, strip.Origin);
      strip.Origin = TransformPoint(inverse, {std::floor(d.X), std::floor(d.Y)});
    }
    // Pattern units per strip pixel, and per pixel of the map.
    const double su = longU ? s : p->XStep, sv = longU ? p->YStep : s;
    strip.StepU = longU ? s : 1 / kx;
    strip.StepV = longU ? 1 / ky : s;
    const TPDFMatrix toPicture{1 / su, 0, 0, 1 / sv, -strip.Origin.X / su, -strip.Origin.Y / sv};
    auto picture = std::make_shared<plat::Image>(longU ? int32_t(n) : 1, longU ? 1 : int32_t(n));
    if (!DrawPatternCells(*p, colour, toPicture,
                          {strip.Origin.X, strip.Origin.Y, strip.Origin.X + picture->Width * su,
                           strip.Origin.Y + picture->Height * sv},
                          *picture))
      return false;
    strip.Picture = std::move(picture);
    kept = &strip;
  }

  if (!kept) {
    if (w * h > budget) {
      const double f = std::sqrt(budget / (w * h));
      w = std::max(1.0, std::floor(w * f));
      h = std::max(1.0, std::floor(h * f));
    }
    w = std::min(w, MaxTileSide);
    h = std::min(h, MaxTileSide);
    // The tile shows the period from a corner of the cell's box; where the pattern's axes lie
    // along the device's, from the pattern point nearest to it that falls on a pixel corner.
    TPatternTile t;
    t.Pattern = p;
    t.Matrix = M;
    t.Colour = colour;
    t.Origin = {p->TileBox[0], p->TileBox[1]};
    if (AlongAxes(M)) {
      const TPDFPoint d = TransformPoint(M, t.Origin);
      t.Origin = TransformPoint(inverse, {std::round(d.X), std::round(d.Y)});
    }
    // Pattern units per tile pixel, and per pixel of the map: a period shorter than a pixel is
    // drawn into one pixel, which then stands for one device pixel.
    const double su = p->XStep / w, sv = p->YStep / h;
    t.StepU = fw < 1 ? 1 / kx : su;
    t.StepV = fh < 1 ? 1 / ky : sv;
    const TPDFMatrix toPicture{1 / su, 0, 0, 1 / sv, -t.Origin.X / su, -t.Origin.Y / sv};
    auto picture = std::make_shared<plat::Image>(int32_t(w), int32_t(h));
    if (!DrawPatternCells(*p, colour, toPicture, {t.Origin.X, t.Origin.Y, t.Origin.X + p->XStep, t.Origin.Y + p->YStep},
                          *picture))
      return false;
    t.Picture = std::move(picture);
    // Room in the cache: the tiles used longest ago go.
    const int64_t bytes = int64_t(w) * int64_t(h) * 4;
    while (!patternTiles_.empty() && patternTileBytes_ + bytes > TileCacheBytes) {
      auto oldest = std::min_element(patternTiles_.begin(), patternTiles_.end(),
                                     [](const TPatternTile& A, const TPatternTile& B) { return A.LastUse < B.LastUse; });
      patternTileBytes_ -= int64_t(oldest->Picture->Pixels.size());
      patternTiles_.erase(oldest);
    }
    patternTileBytes_ += bytes;
    patternTiles_.push_back(std::move(t));
    kept = &patternTiles_.back();
  }
  kept->LastUse = ++patternTileClock_;

  // Tile pixel (u, v) lies at the pattern point Origin + (u StepU, v StepV).
  const TPDFPoint o = TransformPoint(M, kept->Origin);
  TPDFMatrix map{M[0] * kept->StepU, M[1] * kept->StepU, M[2] * kept->StepV, M[3] * kept->StepV, o.X, o.Y};
  // The tile repeats: its corner is moved by whole tiles to near the area's corner, where the
  // device's numbers keep their precision.
  TPDFMatrix back;
  if (!InvertMatrix(map, back)) return false;
  const int32_t tw = kept->Picture->Width, th = kept->Picture->Height;
  const TPDFPoint q = TransformPoint(back, {double(Area.Left), double(Area.Top)});
  const double k = std::floor(q.X / tw) * tw, l = std::floor(q.Y / th) * th;
  map[4] += k * map[0] + l * map[2];
  map[5] += k * map[1] + l * map[3];
  if (!MatrixIsFinite(map)) return false;
  Out.Type = plat::Paint::Picture;
  Out.Argb = 0;
  Out.Pixels = kept->Picture;
  Out.Mapped = true;
  std::copy(map.begin(), map.end(), Out.Map);
  Out.Extend = plat::GradientExtend::Repeat;
  Whole = kept != &strip;  // a strip serves this painting's area alone
  return true;
}

bool TPDFRenderer::DrawPatternCells(const TORVPattern& P, uint32_t Colour, const TPDFMatrix& ToPicture,
                                    const std::array<double, 4>& Window, plat::Image& Out) {
  TCellRange cells = CellsMeeting(P, Window);
  if (cells.Count() == 0) return true;
  // Cells whose boxes overlap without end: only those painted last (which lie on top).
  const double side = std::floor(std::sqrt(MaxCellCopies));
  if (cells.Count() > MaxCellCopies) {
    cells.I0 = std::max(cells.I0, cells.I1 - side + 1);
    cells.J0 = std::max(cells.J0, cells.J1 - side + 1);
  }
  plat::CairoDevice device(Out);
  if (!device.Valid()) return false;
  ++patternCellPictures_;
  TPDFPicasso cell;
  cell.BeginGDIPlus(&device, GDIPlusSettings);

  const bool uncoloured = P.PaintType == 2;
  const TPDFGraphicsState savedState = State, savedSaved = SavedState;
  const TPDFMatrix savedCTM = CTM;
  const bool savedInherit = InheritState;
  TPDFDictionary* const savedResources = CurrentResources;
  TPDFFontCollectionData* const savedFont = Fonts() ? Fonts()->Current : nullptr;
  const std::string savedReport = ReportText;
  ++tileDepth_;
  for (double j = cells.J0; j <= cells.J1 && !meter_.Exhausted(); ++j)
    for (double i = cells.I0; i <= cells.I1 && !meter_.Exhausted(); ++i) {
      // Each cell is a run of its own, charged to the page's work (once for a tile that is
      // painted again). With no unit left the budget runs out here.
      if (meter_.Spent() >= WorkLimit) {
        ChargeWork(1);
        break;
      }
      // The cell moved by whole steps, clipped to its box.
      MultiplyMatrix(CTM, {1, 0, 0, 1, i * P.XStep, j * P.YStep}, ToPicture);
      const int32_t token = cell.SaveGraphics();
      const double x0 = P.TileBox[0], y0 = P.TileBox[1], x1 = P.TileBox[2], y1 = P.TileBox[3];
      const TPDFPoint a = TransformPoint(CTM, {x0, y0}), b = TransformPoint(CTM, {x0, y1}),
                      c = TransformPoint(CTM, {x1, y1}), d = TransformPoint(CTM, {x1, y0});
      cell.NewPath();
      cell.MoveTo(a.X, a.Y);
      cell.LineTo(b.X, b.Y);
      cell.LineTo(c.X, c.Y);
      cell.LineTo(d.X, d.Y);
      cell.ClosePath();
      cell.Clip(2);
      cell.EndPath();
      InheritState = uncoloured;
      if (uncoloured) {
        SavedState = TPDFGraphicsState{};
        SavedState.FillColor = SavedState.StrokeColor = Colour;
        uncolouredCell_ = true;
      }
      ++patternCellsDrawn_;
      RunContent(&cell, P.TilingStream, P.TilingReference);
      uncolouredCell_ = false;
      cell.RestoreGraphics(token);
    }
  --tileDepth_;
  State = savedState;
  SavedState = savedSaved;
  CTM = savedCTM;
  InheritState = savedInherit;
  CurrentResources = savedResources;
  if (Fonts()) Fonts()->Current = savedFont;
  // The cells' runs keep the page's first report; the budget's, once it ran out, is that one.
  if (!meter_.Exhausted() || !savedReport.empty()) ReportText = savedReport;
  device.Flush();
  // Cells the budget left out: the picture is not painted (nor kept as a tile).
  return !meter_.Exhausted();
}

void TPDFRenderer::UseTilingPainter() {
  Surface->SetTilingPainter([this](const TORVPattern& Pattern, const TPDFMatrix& ToDevice, bool Stroke,
                                   const TPDFPixelArea& Area, plat::Paint& Out, bool& Whole) {
    return PaintTilingPattern(Pattern, ToDevice, Stroke, Area, Out, Whole);
  });
}

