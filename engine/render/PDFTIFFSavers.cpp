/*
 * Saves a page bitmap as TIFF. The bitmap is first serialised as a BMP whose resolution fields are
 * patched for the requested dots per inch. A TPDFPicasso started on a canvas over the bitmap then
 * re-encodes that BMP, and the result is written to the caller's stream only when encoding
 * succeeds.
 */
#include "engine/render/PDFTIFFSavers.h"

#include <algorithm>
#include <cmath>

#include "engine/render/PDFPicasso.h"
#include "platform/CairoDevice.h"

int32_t TIFFPelsPerMeter(double Dpi) {
  // At 96 dpi this gives 96000 / 25.4 = 3779.53, rounded to 3780. NaN or infinite input yields 0,
  // and negative values clamp to 0.
  const double v = std::nearbyint(Dpi * 1000.0 / 25.4);
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(v, 0.0, 2147483647.0));
}

namespace {

// The bitmap as a BMP in memory, its resolution fields (offsets 38 and 42) set for Dpi.
plat::TMemoryStream BmpOf(const plat::Bitmap& Picture, double Dpi) {
  plat::TMemoryStream bmp;
  Picture.SaveToStream(bmp);
  // The size check keeps the writes inside the header, since bytes 38 to 45 must exist. Each value
  // is stored little-endian.
  if (Dpi > 0 && bmp.Bytes().size() >= 46) {
    const int32_t ppm = TIFFPelsPerMeter(Dpi);
    for (int at : {38, 42})
      for (int i = 0; i < 4; ++i) bmp.Memory()[at + i] = char((uint32_t(ppm) >> (8 * i)) & 0xFF);
  }
  bmp.SetPosition(0);
  return bmp;
}

}  // namespace

void SaveBitmapAsTIFF(plat::Bitmap& Picture, plat::TStream& Stream, const TGDIPlusSettings& Settings, double Dpi) {
  plat::TMemoryStream bmp = BmpOf(Picture, Dpi);
  plat::CairoDevice canvas(Picture);
  TPDFPicasso picasso;
  picasso.BeginGDIPlus(&canvas, Settings);
  uint32_t tiff = 0;
  if (!GetEncoderClsid("image/tiff", tiff)) return;
  // Encoded in memory first, so that a failed conversion writes nothing.
  plat::TMemoryStream out;
  if (picasso.ConvertImage(bmp, out, tiff)) Stream.WriteString(out.Bytes());
}

void SaveBitmapAsCCITT4TIFF(plat::Bitmap& Picture, plat::TStream& Stream, const TGDIPlusSettings& Settings,
                            double Dpi) {
  plat::TMemoryStream bmp = BmpOf(Picture, Dpi);
  plat::CairoDevice canvas(Picture);
  TPDFPicasso picasso;
  picasso.BeginGDIPlus(&canvas, Settings);
  plat::TMemoryStream out;
  if (picasso.SaveAsCCITT4TIFF(bmp, out)) Stream.WriteString(out.Bytes());
}

bool TIFFEncoderOffered(const TGDIPlusSettings& Settings) {
  // The 1x1 bitmap only gives BeginGDIPlus a canvas to start on.
  plat::Bitmap one(1, 1, plat::pf32bit, 0xFF);
  plat::CairoDevice canvas(one);
  TPDFPicasso picasso;
  picasso.BeginGDIPlus(&canvas, Settings);
  uint32_t tiff = 0;
  return picasso.GetMode() == PicassoModeGDIPlus && GetEncoderClsid("image/tiff", tiff);
}

double TIFFFileDpi(double Dpi) {
  const int32_t ppm = Dpi > 0 ? TIFFPelsPerMeter(Dpi) : 0;
  // Reads the rounded value back, so 96 dpi reports 3780 * 0.0254 = 96.012. A Dpi too small to
  // round to one pel per metre also reports 96.
  return ppm > 0 ? ppm * 0.0254 : 96.0;
}
