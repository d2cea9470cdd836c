#pragma once
// Anti-aliased coverage of a filled path, as glyph masks need it: every pixel gets the area of it
// that the path covers (under the non-zero or the even-odd rule), computed exactly for the
// straight segments the curves are flattened into (within a tenth of a pixel, as a cairo fill
// flattens them). Each segment adds its signed area to the cells of the rows it crosses; a pass
// along each row sums them into the winding coverage of each pixel, which the fill rule folds into
// 0..1. That is exact wherever the parts of the path do not overlap (holes winding against their
// outline, as in glyphs). Where parts overlap, the rule applied to a pixel's summed coverage
// would be wrong, so a path that may overlap itself (figures winding the same way whose boxes
// meet, parts winding both ways, or a pixel covered more than once) is converted again by rows
// of samples: SubRows rows a pixel, each with the exact horizontal extent of the spans the fill
// rule keeps along it. A figure crossing itself is found by its pixels covered more than once or
// by parts winding both ways, and, when it spans at most a few pixels, by its segments crossing.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/Device.h"

namespace plat {

class CoverageRasterizer {
 public:
  // Curves are flattened into segments that stay within this distance (pixels) of them.
  static constexpr double Tolerance = 0.1;
  // The most segments one cubic is cut into.
  static constexpr int32_t MaxCurveSegments = 1024;

  // The coverage of Shape moved by (DX, DY) on a Width x Height grid of pixels, pixel (x, y)
  // spanning [x, x + 1) x [y, y + 1), as bytes 0..255 (rows Stride bytes apart, Out at least
  // Stride * Height bytes). What lies outside the grid adds nothing to it, except that a part to
  // the left of the grid still counts for the pixels to its right. False, with nothing written,
  // for a grid that is empty or too large, or for points that are not finite numbers or lie farther
  // than MaxCoordinate from the grid's corner.
  bool Rasterize(const Path& Shape, FillRule Rule, double DX, double DY, int32_t Width, int32_t Height,
                 uint8_t* Out, int32_t Stride);

  // The farthest a point may lie from the grid's corner (pixels), as on a cairo surface.
  static constexpr double MaxCoordinate = 4194304.0;
  // Rows of samples a pixel for paths whose parts overlap, and the most edge visits (edges times
  // rows of samples) spent on them: a larger path keeps its summed coverage.
  static constexpr int32_t SubRows = 16;
  static constexpr uint64_t MaxSampledWork = uint64_t{1} << 26;
  // The most pixels of one grid.
  static constexpr int64_t MaxPixels = int64_t{1} << 22;
  // Segments added by the last Rasterize (the work it did, for tests and meters).
  int64_t Segments() const { return segments_; }
  // Whether the last Rasterize converted the path again by rows of samples.
  bool Sampled() const { return sampled_; }

 private:
  struct Edge {
    double X0, Y0, X1, Y1;  // Y0 < Y1
    float Dir;              // +1 downwards as drawn, -1 upwards
  };
  struct Contour {
    double Area;    // twice the signed area
    double Box[4];  // left, top, right, bottom
  };
  // A segment of the path: counted in the figure's area and box, cut at the grid's sides.
  void Line(double X0, double Y0, double X1, double Y1);
  void LineInside(double X0, double Y0, double X1, double Y1);
  void StartContour();
  void EndContour();
  // The coverage by rows of samples, from the edges kept by Line.
  void RasterizeSampled(FillRule Rule, uint8_t* Out, int32_t Stride);
  void Cubic(double X0, double Y0, double X1, double Y1, double X2, double Y2, double X3, double Y3);

  std::vector<float> cells_;  // (width_ + 2) cells a row: signed area and cover changes
  int32_t width_ = 0, height_ = 0;
  int64_t segments_ = 0;
  bool sampled_ = false;
  std::vector<Edge> edges_;  // the segments of the path being converted, within the grid's rows
  std::vector<std::pair<double, float>> crossings_;
  std::vector<Contour> contours_;
  double contourArea_ = 0, contourBox_[4] = {};
  static constexpr size_t MaxContours = 256;
  bool manyContours_ = false;
  // The segments of the figure being read, while it may still be small (up to SmallContour
  // pixels across), and whether one small figure crossed itself.
  static constexpr double SmallContour = 4;
  static constexpr size_t MaxSmallContourSegments = 64;
  std::vector<std::array<double, 4>> contourSegments_;
  bool smallOverflow_ = false, selfCrossing_ = false;
};

}  // namespace plat
