#include <gtest/gtest.h>

#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFImageDrawing.h"

namespace {

// Records the pictures and corners handed to the surface.
class RecordingCanvas : public TPDFGenericCanvas {
 public:
  void NewPath() override {}
  void MoveTo(double, double) override {}
  void LineTo(double, double) override {}
  void CurveTo(double, double, double, double, double, double) override {}
  void QuadCurveTo(double, double, double, double) override {}
  void ClosePath() override {}
  void Stroke() override {}
  void Fill() override {}
  void FillStroke() override {}
  void DrawGraphic(plat::Graphic* Picture, double X0, double Y0, double X1, double Y1, double X2, double Y2) override {
    plat::TMemoryStream s;
    Picture->SaveToStream(s);
    png = std::string(s.Memory(), size_t(s.GetSize()));
    corners = {X0, Y0, X1, Y1, X2, Y2};
    ++calls;
  }
  int calls = 0;
  std::string png;
  std::vector<double> corners;
};

TEST(PDFImageDrawing, CornersFollowTheMatrixAndStencilsTakeTheFillColour) {
  TPDFStructure pool;
  auto* d = PDFCast<TPDFDictionary>(pool.ParseObject("<< /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1 >>"));
  TPDFImageDecoder decoder;
  ASSERT_TRUE(decoder.LoadImageXObject(pool.NewStreamWithDictionary(std::string(1, char(0x40)), d)));
  RecordingCanvas canvas;
  DrawImage(decoder, canvas, {100, 0, 0, 50, 10, 20}, PackColorRef(255, 0, 0));
  ASSERT_EQ(canvas.calls, 1);
  // Upper-left = (0, 1), upper-right = (1, 1), lower-left = (0, 0) through the matrix.
  EXPECT_EQ(canvas.corners, (std::vector<double>{10, 70, 110, 70, 10, 20}));
  EXPECT_EQ(canvas.png.substr(1, 3), "PNG");
  EXPECT_EQ(canvas.png, decoder.BuildImageStream(PackColorRef(255, 0, 0)));
  EXPECT_NE(canvas.png, decoder.BuildImageStream(PackColorRef(0, 0, 255)));

  // Nothing decoded: nothing drawn.
  TPDFImageDecoder empty;
  RecordingCanvas none;
  DrawImage(empty, none, {1, 0, 0, 1, 0, 0}, 0);
  EXPECT_EQ(none.calls, 0);
}

// How a picture is enlarged, by the image and by where it lands: smoothly up to twice its pixels
// (counted in the whole device pixels an upright picture is laid over), with hard edges beyond,
// smoothly whatever the size where the image asks for it, and averaged where the decoder reduced it.
TEST(PDFImageDrawing, PictureInterpolationByImageAndPlacement) {
  struct Case {
    const char* name;
    const char* dict;
    double target;  // the device size the decoder is told of (0: none)
    TPDFMatrix matrix;
    plat::Interpolation expect;
  } cases[] = {
      {"twice, on the grid", "", 0, {8, 0, 0, 8, 10, 20}, plat::Interpolation::Smooth},
      // 8 pixels from 10.5 reach into 9 device pixels: more than twice.
      {"twice, off the grid", "", 0, {8, 0, 0, 8, 10.5, 20}, plat::Interpolation::Nearest},
      {"four times", "", 0, {16, 0, 0, 16, 10, 20}, plat::Interpolation::Nearest},
      {"four times, asked smooth", "/Interpolate true", 0, {16, 0, 0, 16, 10, 20}, plat::Interpolation::Smooth},
      {"turned a quarter, one and a half times", "", 0, {0, 6, -6, 0, 30, 20}, plat::Interpolation::Smooth},
      {"flipped, three times", "", 0, {-12, 0, 0, -12, 40, 40}, plat::Interpolation::Nearest},
      {"slanted, three times", "", 0, {10, 6, -6, 10, 30, 20}, plat::Interpolation::Nearest},
      // A 64-pixel picture drawn over 4 pixels is decoded at 8: its last step enlarges nothing.
      {"reduced by the decoder", "", 4, {4, 0, 0, 4, 10, 20}, plat::Interpolation::Average},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFStructure pool;
    const bool large = c.target > 0;
    const std::string size = large ? "/Width 64 /Height 64" : "/Width 4 /Height 4";
    auto* d = PDFCast<TPDFDictionary>(
        pool.ParseObject("<< " + size + " /ColorSpace /DeviceGray /BitsPerComponent 8 " + c.dict + " >>"));
    TPDFImageDecoder decoder;
    if (large) decoder.SetTargetSize(c.target, c.target);
    ASSERT_TRUE(decoder.LoadImageXObject(pool.NewStreamWithDictionary(std::string(large ? 64 * 64 : 16, '\x80'), d)));
    EXPECT_EQ(PictureInterpolation(decoder, c.matrix), c.expect);
  }
}

}  // namespace
