// Tiling patterns: one period of the pattern cell drawn into a picture with transparency, which
// the surface then repeats over what it paints.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fonts/PDFFontCollection.h"
#include "engine/render/PDFRenderer.h"
#include "platform/CairoDevice.h"

namespace {

// Largest side of a drawn period, in pixels.
constexpr double MaxTileSide = 1024;
// Patterns whose cells use patterns whose cells use patterns...: no deeper than this.
constexpr int32_t MaxTileDepth = 3;

}  // namespace

void TPDFRenderer::DrawPatternTile(const TORVPattern* Pattern, const TPDFMatrix& M, uint32_t Color) {
  if (!Pattern || !Pattern->IsTiling() || IsEPS() || !Surface || !Surface->PaintsPatternPixels()) return;
  // The renderer owns its patterns; the surface sees them as constant.
  TORVPattern* p = nullptr;
  for (const auto& owned : Patterns)
    if (owned.get() == Pattern) p = owned.get();
  // An uncoloured cell is drawn in the colour given with the pattern.
  const bool uncoloured = p && p->PaintType == 2;
  if (!p || (p->TileDrawn && p->TileMatrix == M && (!uncoloured || p->TileColor == Color))) return;
  p->TileDrawn = true;
  p->TileMatrix = M;
  p->TileColor = Color;
  p->Tile.reset();
  if (tileDepth_ >= MaxTileDepth || !MatrixIsFinite(M)) return;

  // The period's size on the device, each side at least one pixel and at most MaxTileSide.
  const double kx = std::hypot(M[0], M[1]), ky = std::hypot(M[2], M[3]);
  const double fw = p->XStep * kx, fh = p->YStep * ky;
  if (!(fw > 0 && fh > 0) || !std::isfinite(fw) || !std::isfinite(fh)) return;
  const int32_t w = int32_t(std::clamp(std::ceil(fw), 1.0, MaxTileSide));
  const int32_t h = int32_t(std::clamp(std::ceil(fh), 1.0, MaxTileSide));
  // Pattern space to tile pixels.
  const double sx = w / p->XStep, sy = h / p->YStep;
  const double x0 = p->TileBox[0], y0 = p->TileBox[1];

  // The cell is drawn on white and on black: where both agree it is opaque; the difference
  // gives its coverage.
  plat::Bitmap layers[2];
  const TPDFGraphicsState savedState = State, savedSaved = SavedState;
  const TPDFMatrix savedCTM = CTM;
  const bool savedInherit = InheritState;
  TPDFDictionary* const savedResources = CurrentResources;
  TPDFFontCollectionData* const savedFont = Fonts() ? Fonts()->Current : nullptr;
  const std::string savedReport = ReportText;
  ++tileDepth_;
  for (int32_t layer = 0; layer < 2; ++layer) {
    layers[layer] = plat::Bitmap(w, h, plat::pf32bit);
    std::memset(layers[layer].Memory(), layer == 0 ? 0xFF : 0x00, size_t(layers[layer].Stride()) * size_t(h));
    {
      plat::CairoDevice device(layers[layer]);
      TPDFPicasso cell;
      cell.BeginGDIPlus(&device, GDIPlusSettings);
      // A cell that spreads beyond its period is drawn again one period to the left and below,
      // so that what it paints there shows at the start of the next period.
      const bool wide = p->TileBox[2] - x0 > p->XStep * 1.0001, tall = p->TileBox[3] - y0 > p->YStep * 1.0001;
      for (int32_t i = 0; i <= (wide ? 1 : 0); ++i)
        for (int32_t j = 0; j <= (tall ? 1 : 0); ++j) {
          CTM = {sx, 0, 0, sy, -(x0 + i * p->XStep) * sx, -(y0 + j * p->YStep) * sy};
          InheritState = uncoloured;
          if (uncoloured) {
            SavedState = TPDFGraphicsState{};
            SavedState.FillColor = SavedState.StrokeColor = Color;
            uncolouredCell_ = true;
          }
          RunContent(&cell, p->TilingStream, p->TilingReference);
          uncolouredCell_ = false;
        }
      device.Flush();
    }
  }
  --tileDepth_;
  State = savedState;
  SavedState = savedSaved;
  CTM = savedCTM;
  InheritState = savedInherit;
  CurrentResources = savedResources;
  if (Fonts()) Fonts()->Current = savedFont;
  ReportText = savedReport;

  auto tile = std::make_shared<plat::Image>(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* onWhite = layers[0].ScanLine(y);
    const uint8_t* onBlack = layers[1].ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* out = tile->Pixel(x, y);
      // Outside the cell's box nothing is painted.
      const double px = x0 + (x + 0.5) / sx, py = y0 + (y + 0.5) / sy;
      const bool inside = (px <= p->TileBox[2] || p->TileBox[2] - x0 > p->XStep) &&
                          (py <= p->TileBox[3] || p->TileBox[3] - y0 > p->YStep);
      int alpha = 0;
      for (int c = 0; c < 3; ++c) alpha = std::max(alpha, 255 - (int(onWhite[4 * x + c]) - int(onBlack[4 * x + c])));
      alpha = inside ? std::clamp(alpha, 0, 255) : 0;
      for (int c = 0; c < 3; ++c)
        out[c] = alpha ? uint8_t(std::clamp((int(onBlack[4 * x + c]) * 255 + alpha / 2) / alpha, 0, 255)) : 0;
      out[3] = uint8_t(alpha);
    }
  }
  p->Tile = std::move(tile);
}
