#pragma once
// Paints a decoded PDF image onto a drawing surface. The decoder (engine/images) cannot see the
// surface interface, which lives in this layer, so the drawing step sits here.
#include <string>

#include "engine/fonts/PDFGenericCanvas.h"
#include "engine/fonts/PDFMatrix.h"
#include "engine/images/PDFImageDecoder.h"
#include "platform/Graphic.h"

// A picture held as PNG file bytes, as the surface takes pictures (through a stream).
class TPDFPNGGraphic : public plat::Graphic {
 public:
  TPDFPNGGraphic(std::string Bytes, int32_t Width, int32_t Height)
      : bytes_(std::move(Bytes)), width_(Width), height_(Height) {}
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  void LoadFromStream(plat::TStream& Stream) override { bytes_ = Stream.ReadRest(); }
  void SaveToStream(plat::TStream& Stream) const override { Stream.WriteString(bytes_); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int32_t width_, height_;
};

// How a picture meets the device pixels where it is enlarged, as page renderers commonly draw
// pictures: smoothly (its pixels blended) when the image asks for it (/Interpolate) or when its
// pixels grow at most SmoothEnlargementLimit times, so that a picture placed at about its own size,
// or a fraction of a pixel off the grid, keeps its look; with hard pixel edges when they grow more;
// averaged by area when the decoder reduced it already (it stands for more pixels than it has).
// Reductions average the pixels in every case (the surface's part).
constexpr double SmoothEnlargementLimit = 2.0;
plat::Interpolation PictureInterpolation(const TPDFImageDecoder& Decoder, const TPDFMatrix& Matrix);

// Draws the decoder's image with Matrix mapping the image's unit square to device space (the first
// image row at the top: unit point (0, 1) is the upper-left corner, (1, 1) the upper-right and
// (0, 0) the lower-left). A stencil is painted in FillColor (0x00BBGGRR). Nothing is drawn when no
// image was decoded; any error while building or drawing is caught and nothing is drawn then.
void DrawImage(const TPDFImageDecoder& Decoder, TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix,
               TPDFColorRef FillColor);
