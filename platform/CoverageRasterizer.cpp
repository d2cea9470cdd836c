#include "platform/CoverageRasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plat {

namespace {

// A grid of at most this many cells keeps its buffer for the next path; a larger one frees it.
constexpr size_t KeptCells = size_t{1} << 18;

}  // namespace

void CoverageRasterizer::Line(double X0, double Y0, double X1, double Y1) {
  // The figure's signed area and box, for telling whether its parts may overlap.
  contourArea_ += X0 * Y1 - X1 * Y0;
  contourBox_[0] = std::min({contourBox_[0], X0, X1});
  contourBox_[1] = std::min({contourBox_[1], Y0, Y1});
  contourBox_[2] = std::max({contourBox_[2], X0, X1});
  contourBox_[3] = std::max({contourBox_[3], Y0, Y1});
  if (contourSegments_.size() < MaxSmallContourSegments) contourSegments_.push_back({X0, Y0, X1, Y1});
  else smallOverflow_ = true;
  if (Y0 == Y1) return;  // a level segment changes no row's winding
  ++segments_;
  // A part left of the grid counts as an edge along its left side (the pixels to its right are
  // inside it), a part right of it changes no pixel: the segment is cut where it crosses them.
  const double right = double(width_);
  if (X0 >= right && X1 >= right) return;
  if ((X0 < right) != (X1 < right)) {
    const double y = Y0 + (Y1 - Y0) * ((right - X0) / (X1 - X0));
    if (X0 < right) {
      X1 = right;
      Y1 = y;
    } else {
      X0 = right;
      Y0 = y;
    }
  }
  if ((X0 < 0) != (X1 < 0)) {
    const double y = Y0 + (Y1 - Y0) * ((0 - X0) / (X1 - X0));
    LineInside(std::max(X0, 0.0), Y0, 0, y);
    LineInside(0, y, std::max(X1, 0.0), Y1);
    return;
  }
  LineInside(std::max(X0, 0.0), Y0, std::max(X1, 0.0), Y1);
}

void CoverageRasterizer::LineInside(double X0, double Y0, double X1, double Y1) {
  if (Y0 == Y1) return;
  float dir = 1;
  if (Y0 > Y1) {
    std::swap(X0, X1);
    std::swap(Y0, Y1);
    dir = -1;
  }
  const double top = std::max(Y0, 0.0), bottom = std::min(Y1, double(height_));
  if (!(top < bottom)) return;
  edges_.push_back(Edge{X0, Y0, X1, Y1, dir});
  const double dxdy = (X1 - X0) / (Y1 - Y0);
  const double right = double(width_);
  const size_t rowCells = size_t(width_) + 2;
  double x = X0 + (top - Y0) * dxdy;
  for (int32_t y = int32_t(top); y < height_ && double(y) < bottom; ++y) {
    const double rowTop = std::max(double(y), top), rowBottom = std::min(double(y) + 1, bottom);
    const double dy = rowBottom - rowTop;
    const double next = X0 + (rowBottom - Y0) * dxdy;
    if (dy <= 0) {
      x = next;
      continue;
    }
    const float d = float(dy) * dir;
    const double xa = std::clamp(std::min(x, next), 0.0, right), xb = std::clamp(std::max(x, next), 0.0, right);
    float* row = cells_.data() + rowCells * size_t(y);
    const double fa = std::floor(xa), cb = std::ceil(xb);
    const int32_t ia = int32_t(fa), ib = int32_t(cb);
    if (ib <= ia + 1) {
      // Within one pixel: the area right of the segment's middle.
      const float mid = float(0.5 * (xa + xb) - fa);
      row[ia] += d * (1 - mid);
      row[ia + 1] += d * mid;
    } else {
      // Across several pixels: the trapezoid's area cut at each pixel's side.
      const float s = float(1.0 / (xb - xa));
      const float fracA = float(xa - fa);
      const float a0 = 0.5f * s * (1 - fracA) * (1 - fracA);
      const float fracB = float(xb - cb + 1);
      const float am = 0.5f * s * fracB * fracB;
      row[ia] += d * a0;
      if (ib == ia + 2) {
        row[ia + 1] += d * (1 - a0 - am);
      } else {
        const float a1 = s * (1.5f - fracA);
        row[ia + 1] += d * (a1 - a0);
        for (int32_t i = ia + 2; i < ib - 1; ++i) row[i] += d * s;
        const float a2 = a1 + float(ib - ia - 3) * s;
        row[ib - 1] += d * (1 - a2 - am);
      }
      row[ib] += d * am;
    }
    x = next;
  }
}

void CoverageRasterizer::Cubic(double X0, double Y0, double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  // n straight pieces stay within Tolerance of the curve when 3/4 of its largest second
  // difference over n squared is below it.
  const double ddx = std::max(std::fabs(X0 - 2 * X1 + X2), std::fabs(X1 - 2 * X2 + X3));
  const double ddy = std::max(std::fabs(Y0 - 2 * Y1 + Y2), std::fabs(Y1 - 2 * Y2 + Y3));
  const double dd = std::sqrt(ddx * ddx + ddy * ddy);
  const double pieces = std::ceil(std::sqrt(0.75 * dd / Tolerance));
  const int32_t n = pieces >= MaxCurveSegments ? MaxCurveSegments : std::max(1, int32_t(pieces));
  double px = X0, py = Y0;
  for (int32_t i = 1; i < n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    const double qx = b0 * X0 + b1 * X1 + b2 * X2 + b3 * X3, qy = b0 * Y0 + b1 * Y1 + b2 * Y2 + b3 * Y3;
    Line(px, py, qx, qy);
    px = qx;
    py = qy;
  }
  Line(px, py, X3, Y3);
}

void CoverageRasterizer::StartContour() {
  contourArea_ = 0;
  contourBox_[0] = contourBox_[1] = std::numeric_limits<double>::infinity();
  contourBox_[2] = contourBox_[3] = -std::numeric_limits<double>::infinity();
}

namespace {

// Whether segments AB and CD cross at a point inside both (touching ends do not count).
bool SegmentsCross(const double* A, const double* B) {
  auto side = [](double X0, double Y0, double X1, double Y1, double X, double Y) {
    return (X1 - X0) * (Y - Y0) - (Y1 - Y0) * (X - X0);
  };
  const double d1 = side(B[0], B[1], B[2], B[3], A[0], A[1]), d2 = side(B[0], B[1], B[2], B[3], A[2], A[3]);
  const double d3 = side(A[0], A[1], A[2], A[3], B[0], B[1]), d4 = side(A[0], A[1], A[2], A[3], B[2], B[3]);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

}  // namespace

void CoverageRasterizer::EndContour() {
  // A figure of a few pixels that crosses itself may wind twice over less than a pixel, which the
  // summed coverage cannot show: its segments are checked against each other.
  if (contourArea_ != 0 && contourBox_[2] - contourBox_[0] <= SmallContour &&
      contourBox_[3] - contourBox_[1] <= SmallContour) {
    if (smallOverflow_) {
      selfCrossing_ = true;
    } else {
      const size_t n = contourSegments_.size();
      for (size_t a = 0; a < n && !selfCrossing_; ++a)
        for (size_t b = a + 2; b < n && !selfCrossing_; ++b)
          if (!(a == 0 && b == n - 1)) selfCrossing_ = SegmentsCross(contourSegments_[a].data(), contourSegments_[b].data());
    }
  }
  contourSegments_.clear();
  smallOverflow_ = false;
  // Figures without area (a lone point or a line back and forth) cover nothing.
  if (contourArea_ != 0) {
    if (contours_.size() < MaxContours)
      contours_.push_back(Contour{contourArea_, {contourBox_[0], contourBox_[1], contourBox_[2], contourBox_[3]}});
    else
      manyContours_ = true;  // not compared one by one: taken as overlapping
  }
  StartContour();
}

bool CoverageRasterizer::Rasterize(const Path& Shape, FillRule Rule, double DX, double DY, int32_t Width,
                                   int32_t Height, uint8_t* Out, int32_t Stride) {
  segments_ = 0;
  sampled_ = false;
  edges_.clear();
  contours_.clear();
  manyContours_ = false;
  selfCrossing_ = false;
  contourSegments_.clear();
  smallOverflow_ = false;
  StartContour();
  if (Width <= 0 || Height <= 0 || Stride < Width || int64_t(Width) * Height > MaxPixels) return false;
  if (!Shape.Finite() || !std::isfinite(DX) || !std::isfinite(DY)) return false;
  width_ = Width;
  height_ = Height;
  const size_t rowCells = size_t(Width) + 2;
  const size_t cells = rowCells * size_t(Height);

  const std::vector<PointD>& pts = Shape.Points();
  for (const PointD& p : pts)
    if (!(std::fabs(p.X + DX) <= MaxCoordinate && std::fabs(p.Y + DY) <= MaxCoordinate)) return false;
  if (cells_.size() < cells) cells_.resize(cells, 0.0f);  // the cells are all 0 between paths
  auto px = [&](size_t I) { return pts[I].X + DX; };
  auto py = [&](size_t I) { return pts[I].Y + DY; };
  double startX = 0, startY = 0, curX = 0, curY = 0;
  bool open = false;
  size_t i = 0;
  for (Path::Op op : Shape.Ops()) {
    switch (op) {
      case Path::opMove:
        if (open) Line(curX, curY, startX, startY);  // every figure is closed for filling
        EndContour();
        startX = curX = px(i);
        startY = curY = py(i);
        open = true;
        ++i;
        break;
      case Path::opLine: {
        const double x = px(i), y = py(i);
        ++i;
        if (!open) {
          startX = curX = x;
          startY = curY = y;
          open = true;
          break;
        }
        Line(curX, curY, x, y);
        curX = x;
        curY = y;
        break;
      }
      case Path::opCubic: {
        const double x1 = px(i), y1 = py(i), x2 = px(i + 1), y2 = py(i + 1), x3 = px(i + 2), y3 = py(i + 2);
        i += 3;
        if (!open) {
          startX = curX = x1;
          startY = curY = y1;
          open = true;
        }
        Cubic(curX, curY, x1, y1, x2, y2, x3, y3);
        curX = x3;
        curY = y3;
        break;
      }
      case Path::opClose:
        if (open) {
          Line(curX, curY, startX, startY);
          curX = startX;
          curY = startY;
        }
        EndContour();
        break;
    }
  }
  if (open) Line(curX, curY, startX, startY);
  EndContour();

  // Each row's cells summed from the left give the winding coverage of its pixels; the cells are
  // cleared on the way for the next path.
  const bool evenOdd = Rule == FillRule::EvenOdd;
  // Parts that may overlap: figures winding the same way whose boxes meet (a hole winds against
  // its outline), parts winding either way (a figure crossing itself), or a pixel covered more
  // than once.
  bool overlaps = manyContours_ || selfCrossing_;
  for (size_t a = 0; a < contours_.size() && !overlaps; ++a)
    for (size_t b = a + 1; b < contours_.size() && !overlaps; ++b) {
      const Contour &p = contours_[a], &q = contours_[b];
      overlaps = (p.Area > 0) == (q.Area > 0) && p.Box[0] < q.Box[2] && q.Box[0] < p.Box[2] && p.Box[1] < q.Box[3] &&
                 q.Box[1] < p.Box[3];
    }
  bool positive = false, negative = false;
  for (int32_t y = 0; y < Height; ++y) {
    float* row = cells_.data() + rowCells * size_t(y);
    uint8_t* out = Out + size_t(Stride) * size_t(y);
    float sum = 0;
    for (int32_t x = 0; x < Width; ++x) {
      sum += row[x];
      row[x] = 0;
      positive |= sum > 0.002f;
      negative |= sum < -0.002f;
      float v = std::fabs(sum);
      if (v > 1) {
        overlaps |= v > 1.001f;
        if (evenOdd) {
          v = std::fmod(v, 2.0f);
          if (v > 1) v = 2 - v;
        } else {
          v = 1;
        }
      }
      out[x] = uint8_t(v * 255.0f + 0.5f);
    }
    row[Width] = 0;
    row[Width + 1] = 0;
  }
  // (A path of so many edges over so many rows that the rows of samples would cost more than
  // MaxSampledWork keeps the summed coverage.)
  if ((overlaps || (positive && negative)) &&
      uint64_t(edges_.size()) * uint64_t(height_) * uint64_t(SubRows) <= MaxSampledWork)
    RasterizeSampled(Rule, Out, Stride);
  if (cells_.size() > KeptCells) {
    std::vector<float>().swap(cells_);
    std::vector<Edge>().swap(edges_);
  }
  return true;
}

void CoverageRasterizer::RasterizeSampled(FillRule Rule, uint8_t* Out, int32_t Stride) {
  sampled_ = true;
  const bool evenOdd = Rule == FillRule::EvenOdd;
  const double right = double(width_);
  const float share = 1.0f / SubRows;
  // Edges in order of their top; the active ones are those the sample row passes through.
  std::sort(edges_.begin(), edges_.end(), [](const Edge& A, const Edge& B) { return A.Y0 < B.Y0; });
  std::vector<const Edge*> active;
  size_t next = 0;
  float* row = cells_.data();  // one row of cells, all 0
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t k = 0; k < SubRows; ++k) {
      const double sy = y + (k + 0.5) / SubRows;
      while (next < edges_.size() && edges_[next].Y0 <= sy) active.push_back(&edges_[next++]);
      crossings_.clear();
      size_t kept = 0;
      for (const Edge* e : active) {
        if (e->Y1 <= sy) continue;  // passed: dropped
        active[kept++] = e;
        crossings_.emplace_back(e->X0 + (sy - e->Y0) * (e->X1 - e->X0) / (e->Y1 - e->Y0), e->Dir);
      }
      active.resize(kept);
      std::sort(crossings_.begin(), crossings_.end(),
                [](const std::pair<double, float>& A, const std::pair<double, float>& B) { return A.first < B.first; });
      // Each span the rule keeps adds its share at its start and takes it away at its end, split
      // between the two pixels around the point by where it falls.
      auto add = [&](double X, float V) {
        X = std::clamp(X, 0.0, right);
        const double f = std::floor(X);
        const float frac = float(X - f);
        row[size_t(f)] += V * (1 - frac);
        row[size_t(f) + 1] += V * frac;
      };
      // (Parts right of the grid were not kept: a span open after the last crossing runs to the
      // grid's right side.)
      int32_t winding = 0;
      for (size_t i = 0; i < crossings_.size(); ++i) {
        winding += crossings_[i].second > 0 ? 1 : -1;
        const bool inside = evenOdd ? (winding & 1) != 0 : winding != 0;
        const double end = i + 1 < crossings_.size() ? crossings_[i + 1].first : right;
        if (inside && end > crossings_[i].first) {
          add(crossings_[i].first, share);
          add(end, -share);
        }
      }
    }
    uint8_t* out = Out + size_t(Stride) * size_t(y);
    float sum = 0;
    for (int32_t x = 0; x < width_; ++x) {
      sum += row[x];
      row[x] = 0;
      out[x] = uint8_t(std::clamp(sum, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    row[width_] = 0;
    row[width_ + 1] = 0;
  }
}

}  // namespace plat
