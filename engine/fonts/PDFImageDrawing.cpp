#include "engine/fonts/PDFImageDrawing.h"

void DrawImage(const TPDFImageDecoder& Decoder, TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix,
               TPDFColorRef FillColor) {
  if (!Decoder.Decoded()) return;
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
