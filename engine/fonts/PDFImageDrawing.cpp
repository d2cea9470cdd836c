#include "engine/fonts/PDFImageDrawing.h"

#include <algorithm>
#include <cmath>

plat::Interpolation PictureInterpolation(const TPDFImageDecoder& Decoder, const TPDFMatrix& Matrix) {
  // A picture the decoder reduced stands for more pixels than it has: it is averaged as a reduced
  // one is, whatever its last step.
  if (Decoder.ReduceFactor() > 1) return plat::Interpolation::Average;
  if (Decoder.Interpolate()) return plat::Interpolation::Smooth;
  if (Decoder.Width() <= 0 || Decoder.Height() <= 0) return plat::Interpolation::Nearest;
  const TPDFMatrix& M = Matrix;
  // The device pixels along the picture's width and height: for a picture whose sides lie along
  // the device axes, the whole pixels the surface lays it over (its edges moved out to them).
  auto whole = [](double A, double B) {
    const double lo = std::floor(std::min(A, B) + 1.0 / 256), hi = std::ceil(std::max(A, B) - 1.0 / 256);
    return std::max(1.0, hi - lo);
  };
  double across = std::hypot(M[0], M[1]), down = std::hypot(M[2], M[3]);
  if (std::fabs(M[1]) < 1e-3 && std::fabs(M[2]) < 1e-3) {
    across = whole(M[4], M[4] + M[0]);
    down = whole(M[5], M[5] + M[3]);
  } else if (std::fabs(M[0]) < 1e-3 && std::fabs(M[3]) < 1e-3) {
    across = whole(M[5], M[5] + M[1]);
    down = whole(M[4], M[4] + M[2]);
  }
  return std::max(across / Decoder.Width(), down / Decoder.Height()) <= SmoothEnlargementLimit + 1e-9
             ? plat::Interpolation::Smooth
             : plat::Interpolation::Nearest;
}

void DrawImage(const TPDFImageDecoder& Decoder, TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix,
               TPDFColorRef FillColor) {
  if (!Decoder.Decoded()) return;
  Canvas.SetPictureInterpolation(PictureInterpolation(Decoder, Matrix));
  try {
    const TPDFMatrix& M0 = Matrix;
    // A decoder that keeps the device's 32-bit picture hands it over as it is.
    if (!Decoder.Picture().Empty() &&
        Canvas.DrawPixels(Decoder.Picture(), M0[2] + M0[4], M0[3] + M0[5], M0[0] + M0[2] + M0[4],
                          M0[1] + M0[3] + M0[5], M0[4], M0[5]))
      return;
    // Straight into the surface's buffer where it can take pixel rows: no picture in between.
    if (Canvas.DrawPixelRows(
            Decoder.Width(), Decoder.Height(),
            [&](uint8_t* Pixels, int64_t Stride, bool Premultiplied) {
              Decoder.WritePixels(Pixels, Stride, FillColor, Premultiplied);
            },
            M0[2] + M0[4], M0[3] + M0[5], M0[0] + M0[2] + M0[4], M0[1] + M0[3] + M0[5], M0[4], M0[5]))
      return;
    {
      const plat::Image pixels = Decoder.BuildPicture(FillColor);
      if (pixels.Empty()) return;
      if (Canvas.DrawPixels(pixels, M0[2] + M0[4], M0[3] + M0[5], M0[0] + M0[2] + M0[4], M0[1] + M0[3] + M0[5], M0[4],
                            M0[5]))
        return;
    }
    std::string png = Decoder.BuildImageStream(FillColor);
    if (png.empty()) return;
    TPDFPNGGraphic picture(std::move(png), Decoder.Width(), Decoder.Height());
    const TPDFMatrix& M = Matrix;
    // Upper-left (0, 1), upper-right (1, 1), lower-left (0, 0).
    Canvas.DrawGraphic(&picture, M[2] + M[4], M[3] + M[5], M[0] + M[2] + M[4], M[1] + M[3] + M[5], M[4], M[5]);
  } catch (...) {
    // Drawing failures are the image's alone: the page goes on.
  }
}
