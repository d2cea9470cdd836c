// One page onto a bitmap: the page box (CropBox within the MediaBox), the page's rotation, the
// bitmap size at the resolution, the device matrix, a white background, and the content run on an
// anti-aliasing surface over the bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/render/PDFRenderer.h"
#include "platform/CairoDevice.h"

namespace {

using TBox = std::array<double, 4>;  // x1, y1, x2, y2 with x1 <= x2 and y1 <= y2

std::optional<TBox> BoxOf(TPDFObject* Value, const TPDFRenderer& R) {
  auto* array = PDFCast<TPDFArray>(Value);
  if (!array || array->GetCount() != 4) return std::nullopt;
  TBox b{};
  for (int32_t i = 0; i < 4; ++i) {
    auto* n = PDFCast<TPDFNumeric>(R.Resolve(array->GetItem(i)));
    if (!n || !std::isfinite(n->GetValue())) return std::nullopt;
    b[size_t(i)] = n->GetValue();
  }
  if (b[0] > b[2]) std::swap(b[0], b[2]);
  if (b[1] > b[3]) std::swap(b[1], b[3]);
  return b;
}

// Pixels for a length in points: rounded, one more when the rounding cut the page short, at least 1.
int64_t PixelsFor(double Length) {
  double v = std::nearbyint(Length);
  if (v < Length) v += 1;
  return v < 1 ? 1 : int64_t(std::min(v, 1e12));
}

}  // namespace

bool TPDFRenderer::RenderPageToBitmap(TPDFDictionary* PageDictionary, double Resolution, plat::Bitmap& Target) {
  ReportText.clear();
  if (!PageDictionary) {
    ReportText = "No page";
    return false;
  }
  Page = PageDictionary;
  DPI = std::isfinite(Resolution) && Resolution > 0 ? Resolution : 1;
  OutputKind = PDFOutputBitmap;

  TBox box = BoxOf(FindInherited(PageDictionary, "MediaBox"), *this).value_or(TBox{0, 0, 612, 792});
  if (auto crop = BoxOf(FindInherited(PageDictionary, "CropBox"), *this)) {
    const TBox c{std::max(crop->at(0), box[0]), std::max(crop->at(1), box[1]), std::min(crop->at(2), box[2]),
                 std::min(crop->at(3), box[3])};
    // A crop box outside the media box leaves the media box.
    if (c[0] < c[2] && c[1] < c[3]) box = c;
  }
  int64_t rotate = 0;
  if (auto* r = PDFCast<TPDFNumeric>(FindInherited(PageDictionary, "Rotate")); r && std::isfinite(r->GetValue())) {
    rotate = int64_t(std::clamp(r->GetValue(), -1e9, 1e9));
    rotate -= rotate % 90;
    rotate = ((rotate % 360) + 360) % 360;
  }
  const double scale = DPI / 72.0;
  const double w = (box[2] - box[0]) * scale, h = (box[3] - box[1]) * scale;
  if (!std::isfinite(w) || !std::isfinite(h)) {
    ReportText = "Page size is not finite";
    return false;
  }
  int64_t pw = PixelsFor(w), ph = PixelsFor(h);
  if (rotate == 90 || rotate == 270) std::swap(pw, ph);
  if (pw > plat::CairoDevice::MaxSide || ph > plat::CairoDevice::MaxSide || pw * ph > TOrvelPDFLimits::BitmapPixelCap()) {
    ReportText = "Page too large for a bitmap: " + std::to_string(pw) + " x " + std::to_string(ph) + " pixels";
    return false;
  }
  OutputWidth = int32_t(pw);
  OutputHeight = int32_t(ph);
  Target = plat::Bitmap(OutputWidth, OutputHeight, plat::pf32bit);
  std::memset(Target.Memory(), 0xFF, size_t(Target.Stride()) * size_t(OutputHeight));

  // Device pixels have y down; the box's lower-left corner goes to the corner the rotation gives.
  TPDFMatrix device;
  switch (rotate) {
    case 90: device = {0, scale, scale, 0, 0, 0}; break;
    case 180: device = {-scale, 0, 0, scale, w, 0}; break;
    case 270: device = {0, -scale, -scale, 0, h, w}; break;
    default: device = {scale, 0, 0, -scale, 0, h}; break;
  }
  MultiplyMatrix(CTM, TPDFMatrix{1, 0, 0, 1, -box[0], -box[1]}, device);
  BaseMatrix = CTM;

  plat::CairoDevice canvas(Target);
  TPDFPicasso picasso;
  TGDIPlusSettings settings = GDIPlusSettings;
  settings.HighQuality = true;
  settings.UseGDIPlus = true;
  settings.ClipSwitch = 1;
  if (!CairoLibrary.empty()) {
    canvas.Flush();
    picasso.BeginCairo(Target, CairoLibrary, false);
    if (picasso.GetMode() == PicassoModeCairo) RunContent(&picasso, PageDictionary, nullptr, nullptr);
    picasso.FlushCairo();
    return true;
  }
  picasso.BeginGDIPlus(&canvas, settings);
  RunContent(&picasso, PageDictionary, nullptr, nullptr);
  canvas.Flush();
  return true;
}
