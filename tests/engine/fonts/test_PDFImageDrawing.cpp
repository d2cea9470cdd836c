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

}  // namespace
