// The scan converter of glyph masks: pixel coverage against the exact area of polygons clipped to
// each pixel, and against cairo's own anti-aliased fill on a table of glyph-like outlines (curves,
// holes, parts that overlap, both fill rules, tiny and huge, between pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/CairoLibrary.h"
#include "platform/CoverageRasterizer.h"

using namespace plat;

namespace {

using Polygon = std::vector<PointD>;

// The area of a polygon (any orientation) inside the unit square at (X, Y), by clipping it to the
// square's four sides in turn.
double AreaInPixel(const Polygon& Shape, int X, int Y) {
  Polygon poly = Shape;
  auto clip = [&](auto Inside, auto Cross) {
    Polygon out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const PointD a = poly[i], b = poly[(i + 1) % poly.size()];
      const bool ia = Inside(a), ib = Inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(Cross(a, b));
    }
    poly = out;
  };
  auto crossX = [](double C) {
    return [C](PointD A, PointD B) { return PointD{C, A.Y + (B.Y - A.Y) * (C - A.X) / (B.X - A.X)}; };
  };
  auto crossY = [](double C) {
    return [C](PointD A, PointD B) { return PointD{A.X + (B.X - A.X) * (C - A.Y) / (B.Y - A.Y), C}; };
  };
  clip([&](PointD P) { return P.X >= X; }, crossX(X));
  clip([&](PointD P) { return P.X <= X + 1; }, crossX(X + 1));
  clip([&](PointD P) { return P.Y >= Y; }, crossY(Y));
  clip([&](PointD P) { return P.Y <= Y + 1; }, crossY(Y + 1));
  double area = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const PointD a = poly[i], b = poly[(i + 1) % poly.size()];
    area += a.X * b.Y - b.X * a.Y;
  }
  return std::fabs(area) / 2;
}

Path PolygonPath(const std::vector<Polygon>& Parts) {
  Path p;
  for (const Polygon& part : Parts) {
    p.MoveTo(part[0].X, part[0].Y);
    for (size_t i = 1; i < part.size(); ++i) p.LineTo(part[i].X, part[i].Y);
    p.Close();
  }
  return p;
}

// A circle of four cubic arcs, clockwise on the page (y down) or the other way.
void Circle(Path& P, double CX, double CY, double R, bool Clockwise) {
  const double k = 0.5522847498 * R;
  const double s = Clockwise ? 1 : -1;
  P.MoveTo(CX + R, CY);
  P.CurveTo(CX + R, CY + s * k, CX + k, CY + s * R, CX, CY + s * R);
  P.CurveTo(CX - k, CY + s * R, CX - R, CY + s * k, CX - R, CY);
  P.CurveTo(CX - R, CY - s * k, CX - k, CY - s * R, CX, CY - s * R);
  P.CurveTo(CX + k, CY - s * R, CX + R, CY - s * k, CX + R, CY);
  P.Close();
}

// cairo's anti-aliased fill of the path on an 8-bit picture.
std::vector<uint8_t> CairoCoverage(const Path& Shape, FillRule Rule, int W, int H) {
  const TCairoLibrary& c = *CairoLibrary();
  cairo_surface_t* s = c.cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
  cairo_t* cr = c.cairo_create(s);
  c.cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  c.cairo_set_fill_rule(cr, Rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  size_t i = 0;
  const auto& pts = Shape.Points();
  for (Path::Op op : Shape.Ops()) {
    switch (op) {
      case Path::opMove: c.cairo_move_to(cr, pts[i].X, pts[i].Y); ++i; break;
      case Path::opLine: c.cairo_line_to(cr, pts[i].X, pts[i].Y); ++i; break;
      case Path::opCubic:
        c.cairo_curve_to(cr, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X, pts[i + 2].Y);
        i += 3;
        break;
      case Path::opClose: c.cairo_close_path(cr); break;
    }
  }
  c.cairo_fill(cr);
  c.cairo_surface_flush(s);
  std::vector<uint8_t> out(size_t(W) * size_t(H));
  const uint8_t* data = c.cairo_image_surface_get_data(s);
  const int stride = c.cairo_image_surface_get_stride(s);
  for (int y = 0; y < H; ++y) std::copy_n(data + size_t(stride) * size_t(y), W, out.begin() + ptrdiff_t(W) * y);
  c.cairo_destroy(cr);
  c.cairo_surface_destroy(s);
  return out;
}

// A close reference of the coverage: the path flattened finely, 64 rows of samples a pixel, each
// with the exact horizontal extent of the spans the rule keeps.
std::vector<uint8_t> FineCoverage(const Path& Shape, FillRule Rule, int W, int H) {
  struct Seg {
    double x0, y0, x1, y1;
  };
  std::vector<Seg> segs;
  PointD start, cur;
  size_t i = 0;
  const auto& pts = Shape.Points();
  auto line = [&](PointD To) {
    segs.push_back({cur.X, cur.Y, To.X, To.Y});
    cur = To;
  };
  for (Path::Op op : Shape.Ops()) {
    switch (op) {
      case Path::opMove:
        line(start);
        start = cur = pts[i++];
        break;
      case Path::opLine: line(pts[i++]); break;
      case Path::opCubic: {
        const PointD p0 = cur, p1 = pts[i], p2 = pts[i + 1], p3 = pts[i + 2];
        i += 3;
        for (int k = 1; k <= 400; ++k) {
          const double t = k / 400.0, u = 1 - t;
          line({u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X,
                u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y});
        }
        break;
      }
      case Path::opClose: line(start); break;
    }
  }
  line(start);
  std::vector<double> acc(size_t(W) + 2);
  std::vector<uint8_t> out(size_t(W) * size_t(H));
  constexpr int Rows = 64;
  for (int y = 0; y < H; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    for (int k = 0; k < Rows; ++k) {
      const double sy = y + (k + 0.5) / Rows;
      std::vector<std::pair<double, int>> xs;
      for (const Seg& s : segs)
        if ((s.y0 <= sy) != (s.y1 <= sy))
          xs.emplace_back(s.x0 + (sy - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0), s.y1 > s.y0 ? 1 : -1);
      std::sort(xs.begin(), xs.end());
      int winding = 0;
      for (size_t j = 0; j + 1 < xs.size(); ++j) {
        winding += xs[j].second;
        if (Rule == FillRule::EvenOdd ? (winding & 1) == 0 : winding == 0) continue;
        for (int x = std::max(0, int(std::floor(xs[j].first))); x < W && x < xs[j + 1].first; ++x)
          acc[size_t(x)] += std::max(0.0, std::min<double>(x + 1, xs[j + 1].first) - std::max<double>(x, xs[j].first)) / Rows;
      }
    }
    for (int x = 0; x < W; ++x) out[size_t(y) * size_t(W) + size_t(x)] = uint8_t(std::lround(std::min(1.0, acc[size_t(x)]) * 255));
  }
  return out;
}

int Worst(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  int worst = 0;
  for (size_t k = 0; k < A.size(); ++k) worst = std::max(worst, std::abs(int(A[k]) - int(B[k])));
  return worst;
}

double Psnr(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  double sum = 0;
  for (size_t i = 0; i < A.size(); ++i) sum += (double(A[i]) - B[i]) * (double(A[i]) - B[i]);
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(A.size())));
}

}  // namespace

// Straight-sided figures that do not overlap themselves: every pixel is the exact area of the
// figure inside it (within rounding), under both rules, wherever the corners fall.
TEST(CoverageRasterizer, PolygonsCoverTheirExactAreaInEachPixel) {
  struct Case {
    const char* name;
    std::vector<Polygon> parts;  // holes wind against their outline
    int w, h;
  } cases[] = {
      {"square between pixels", {{{1.3, 1.7}, {6.1, 1.7}, {6.1, 5.2}, {1.3, 5.2}}}, 8, 7},
      {"triangle", {{{0.5, 0.25}, {9.75, 3.5}, {2.25, 8.9}}}, 11, 10},
      {"steep sliver", {{{3.1, 0}, {3.4, 0}, {4.9, 12}, {4.7, 12}}}, 8, 12},
      {"flat sliver", {{{0, 3.1}, {15, 3.3}, {15, 3.45}, {0, 3.2}}}, 16, 6},
      {"tiny", {{{2.2, 2.3}, {2.5, 2.3}, {2.5, 2.45}, {2.2, 2.45}}}, 5, 5},
      {"ring with a hole", {{{1, 1}, {11, 1}, {11, 11}, {1, 11}}, {{3.5, 3.25}, {3.5, 8.75}, {8.5, 8.75}, {8.5, 3.25}}}, 13, 13},
      {"reaching past the left side", {{{-4, 1}, {5.5, 2.5}, {-4, 6}}}, 7, 8},
      {"huge", {{{0.5, 0.5}, {899.25, 40.5}, {450.75, 899.5}}}, 900, 900},
  };
  CoverageRasterizer r;
  for (const Case& c : cases) {
    for (FillRule rule : {FillRule::Winding, FillRule::EvenOdd}) {
      std::vector<uint8_t> out(size_t(c.w) * size_t(c.h), 0xAA);
      ASSERT_TRUE(r.Rasterize(PolygonPath(c.parts), rule, 0, 0, c.w, c.h, out.data(), c.w)) << c.name;
      EXPECT_FALSE(r.Sampled()) << c.name;
      int worst = 0;
      const int step = c.w > 100 ? 7 : 1;  // every pixel of the small ones, a lattice of the huge one
      for (int y = 0; y < c.h; y += step)
        for (int x = 0; x < c.w; x += step) {
          double area = AreaInPixel(c.parts[0], x, y);
          for (size_t k = 1; k < c.parts.size(); ++k) area -= AreaInPixel(c.parts[k], x, y);
          worst = std::max(worst, std::abs(int(out[size_t(y) * size_t(c.w) + size_t(x)]) - int(std::lround(area * 255))));
        }
      EXPECT_LE(worst, 1) << c.name << (rule == FillRule::EvenOdd ? " (even-odd)" : " (non-zero)");
    }
  }
}

// Glyph-like outlines against cairo's fill: curves, holes wound either way, parts that overlap
// and figures crossing themselves, under both rules, at several sizes and sub-pixel phases.
TEST(CoverageRasterizer, OutlinesMatchCairosFill) {
  ASSERT_NE(CairoLibrary(), nullptr) << CairoLibraryError();
  struct Case {
    const char* name;
    std::function<void(Path&, double)> make;  // the outline at a scale
    bool overlaps;                            // converted again by rows of samples
  };
  const std::vector<Case> cases = {
      {"ring, hole against", [](Path& p, double s) { Circle(p, 10 * s, 10 * s, 8 * s, true); Circle(p, 10 * s, 10 * s, 4 * s, false); }, false},
      {"ring, hole along", [](Path& p, double s) { Circle(p, 10 * s, 10 * s, 8 * s, true); Circle(p, 10 * s, 10 * s, 4 * s, true); }, true},
      {"two discs overlapping", [](Path& p, double s) { Circle(p, 7 * s, 10 * s, 5.5 * s, true); Circle(p, 13 * s, 10 * s, 5.5 * s, true); }, true},
      {"the same disc twice", [](Path& p, double s) { Circle(p, 10 * s, 10 * s, 6.3 * s, true); Circle(p, 10 * s, 10 * s, 6.3 * s, true); }, true},
      {"crossing itself", [](Path& p, double s) {
         p.MoveTo(2 * s, 2 * s);
         p.CurveTo(20 * s, 2 * s, 2 * s, 18 * s, 18 * s, 18 * s);
         p.LineTo(18 * s, 3 * s);
         p.LineTo(3 * s, 17 * s);
         p.Close();
       }, true},
      {"star", [](Path& p, double s) {
         for (int i = 0; i < 5; ++i) {
           const double a = -M_PI / 2 + i * 4 * M_PI / 5;
           const double x = 10 * s + 8.7 * s * std::cos(a), y = 10.5 * s + 8.7 * s * std::sin(a);
           if (i == 0) p.MoveTo(x, y); else p.LineTo(x, y);
         }
         p.Close();
       }, true},
      {"open figure closed for filling", [](Path& p, double s) {
         p.MoveTo(3 * s, 3 * s);
         p.CurveTo(17 * s, 1 * s, 19 * s, 16 * s, 4 * s, 17 * s);
       }, false},
  };
  CoverageRasterizer r;
  for (const Case& c : cases) {
    for (double scale : {0.12, 0.6, 1.0, 45.0}) {
      for (double phase : {0.0, 0.37, 0.81}) {
        for (FillRule rule : {FillRule::Winding, FillRule::EvenOdd}) {
          Path p;
          c.make(p, scale);
          const int side = int(std::ceil(20 * scale + 2));
          Path moved;
          // The outline moved by the phase, as the caller moves a glyph onto its grid.
          size_t i = 0;
          const auto& pts = p.Points();
          for (Path::Op op : p.Ops()) {
            switch (op) {
              case Path::opMove: moved.MoveTo(pts[i].X + phase, pts[i].Y + phase); ++i; break;
              case Path::opLine: moved.LineTo(pts[i].X + phase, pts[i].Y + phase); ++i; break;
              case Path::opCubic:
                moved.CurveTo(pts[i].X + phase, pts[i].Y + phase, pts[i + 1].X + phase, pts[i + 1].Y + phase,
                              pts[i + 2].X + phase, pts[i + 2].Y + phase);
                i += 3;
                break;
              case Path::opClose: moved.Close(); break;
            }
          }
          std::vector<uint8_t> ours(size_t(side) * size_t(side));
          ASSERT_TRUE(r.Rasterize(p, rule, phase, phase, side, side, ours.data(), side));
          const std::vector<uint8_t> theirs = CairoCoverage(moved, rule, side, side);
          const std::string what = std::string(c.name) + " at scale " + std::to_string(scale) + " phase " +
                                   std::to_string(phase) + (rule == FillRule::EvenOdd ? " even-odd" : " non-zero");
          // cairo samples rows of each pixel (edges along the rows differ by a few steps) and
          // flattens curves within a tenth of a pixel: an edge pixel may differ by 52 of 255; the
          // picture as a whole by little (cairo itself is 34 to 45 dB from the close reference on
          // the small pictures).
          EXPECT_LE(Worst(ours, theirs), 52) << what;
          EXPECT_GE(Psnr(ours, theirs), 34.0) << what;
          // Against the close reference (small pictures: it is slow): within our flattening (its
          // chords lie at most a tenth of a pixel inside the curve: at most 26 of 255 a pixel;
          // cairo's fill is 34 to 45 dB from the reference here, ours likewise).
          if (side <= 32) {
            const std::vector<uint8_t> fine = FineCoverage(moved, rule, side, side);
            EXPECT_LE(Worst(ours, fine), 30) << what;
            EXPECT_GE(Psnr(ours, fine), 33.0) << what;
          }
          if (c.overlaps) {
            EXPECT_TRUE(r.Sampled()) << what;
          } else {
            EXPECT_FALSE(r.Sampled()) << what;
          }
        }
      }
    }
  }
}

// What cannot be converted is refused without writing; what lies outside the grid adds nothing,
// and the buffers left by a large grid do not disturb the next path.
TEST(CoverageRasterizer, RefusalsAndWhatLiesOutsideTheGrid) {
  CoverageRasterizer r;
  std::vector<uint8_t> out(64, 7);
  Path square = PolygonPath({{{1, 1}, {5, 1}, {5, 5}, {1, 5}}});
  EXPECT_FALSE(r.Rasterize(square, FillRule::Winding, 0, 0, 0, 8, out.data(), 8));
  EXPECT_FALSE(r.Rasterize(square, FillRule::Winding, 0, 0, 8, 8, out.data(), 4));  // stride below the width
  EXPECT_FALSE(r.Rasterize(square, FillRule::Winding, 0, 0, 1 << 16, 1 << 16, out.data(), 1 << 16));
  Path broken;
  broken.MoveTo(0, 0);
  broken.LineTo(std::numeric_limits<double>::quiet_NaN(), 3);
  EXPECT_FALSE(r.Rasterize(broken, FillRule::Winding, 0, 0, 8, 8, out.data(), 8));
  Path far = PolygonPath({{{0, 0}, {1e12, 0}, {1e12, 5}}});
  EXPECT_FALSE(r.Rasterize(far, FillRule::Winding, 0, 0, 8, 8, out.data(), 8));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 7; }));

  // Above, below and right of the grid: nothing; a figure wholly left of it (a band cut from a
  // wider shape) leaves its rows covered only when it spans the grid's left side.
  for (const Polygon& outside : {Polygon{{1, -9}, {6, -9}, {6, -2}}, Polygon{{1, 12}, {6, 12}, {6, 19}},
                                 Polygon{{9, 1}, {15, 1}, {15, 6}}, Polygon{{-9, 1}, {-2, 1}, {-2, 6}, {-9, 6}}}) {
    ASSERT_TRUE(r.Rasterize(PolygonPath({outside}), FillRule::Winding, 0, 0, 8, 8, out.data(), 8));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; }));
  }
  ASSERT_TRUE(r.Rasterize(PolygonPath({{{-9, 2}, {4, 2}, {4, 4}, {-9, 4}}}), FillRule::Winding, 0, 0, 8, 8, out.data(), 8));
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(out[size_t(2 * 8 + x)], x < 4 ? 255 : 0) << x;
    EXPECT_EQ(out[size_t(5 * 8 + x)], 0) << x;
  }

  // A huge grid, then a small one: the same as on a fresh converter.
  std::vector<uint8_t> big(size_t(1000) * 1000);
  Path disc;
  Circle(disc, 500, 500, 480, true);
  ASSERT_TRUE(r.Rasterize(disc, FillRule::Winding, 0, 0, 1000, 1000, big.data(), 1000));
  EXPECT_EQ(big[500 * 1000 + 500], 255);
  EXPECT_EQ(big[5 * 1000 + 5], 0);
  std::vector<uint8_t> again(64), fresh(64);
  ASSERT_TRUE(r.Rasterize(square, FillRule::EvenOdd, 0.5, 0.25, 8, 8, again.data(), 8));
  CoverageRasterizer other;
  ASSERT_TRUE(other.Rasterize(square, FillRule::EvenOdd, 0.5, 0.25, 8, 8, fresh.data(), 8));
  EXPECT_EQ(again, fresh);
}
