/*
 * Geometry for the metafile record writers, all in device pixels. FlattenPath turns a path's
 * operations into polylines, which DashLengths and DashPolylines can then cut into dashes;
 * ClipToConvex clips a polygon to a convex window. GradientBands projects an area onto a
 * gradient's axis and colours each stripe with GradientColorAt at its middle. ClipStack is the
 * only type with state: its items are shared between the current list and the saved lists.
 * PlaceImage and ShrinkImage rearrange picture pixels, and DibHeader, DibBits and Bytes produce
 * little-endian bitmap and record bytes.
 */
#include "platform/MetafileGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::meta {

RectD PathBounds(const Path& Shape) {
  const auto& pts = Shape.Points();
  // Seeded from the first point, so an empty path must return the default rectangle before that.
  if (pts.empty()) return {};
  double x0 = pts[0].X, y0 = pts[0].Y, x1 = x0, y1 = y0;
  for (const PointD& p : pts) {
    x0 = std::min(x0, p.X);
    y0 = std::min(y0, p.Y);
    x1 = std::max(x1, p.X);
    y1 = std::max(y1, p.Y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

RectD Intersect(const RectD& A, const RectD& B) {
  const double x0 = std::max(A.X, B.X), y0 = std::max(A.Y, B.Y);
  const double x1 = std::min(A.X + A.Width, B.X + B.Width), y1 = std::min(A.Y + A.Height, B.Y + B.Height);
  // Width and height are clamped at zero when the rectangles miss: A at x 0..10 and B at 20..30
  // give X 20, width 0.
  return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

std::vector<Polyline> FlattenPath(const Path& Shape, double Tolerance) {
  std::vector<Polyline> out;
  const auto& pts = Shape.Points();
  // Points are consumed in step with the operations: one for a move or a line, three for a cubic,
  // none for a close.
  size_t i = 0;
  PointD start, cur;
  // Returns the polyline to extend. After a close, or when nothing is open, it starts one at the
  // current point (reusing an empty last one) and makes that point the subpath start.
  auto open = [&]() -> Polyline& {
    if (out.empty() || out.back().Closed || out.back().Points.empty()) {
      if (out.empty() || !out.back().Points.empty()) out.emplace_back();
      out.back().Points.push_back(cur);
      start = cur;
    }
    return out.back();
  };
  // A tolerance of zero, negative or NaN falls back to 0.25 pixels.
  const double tol = Tolerance > 0 ? Tolerance : 0.25;
  for (Path::Op op : Shape.Ops()) {
    switch (op) {
      case Path::opMove:
        cur = pts[i++];
        // A move right after a move leaves an open one-point polyline; it is emptied and reused
        // instead of adding another.
        if (!out.empty() && out.back().Points.size() == 1 && !out.back().Closed) out.back().Points.clear();
        if (out.empty() || !out.back().Points.empty()) out.emplace_back();
        out.back().Points.push_back(cur);
        start = cur;
        break;
      case Path::opLine: {
        Polyline& l = open();
        cur = pts[i++];
        l.Points.push_back(cur);
        break;
      }
      case Path::opCubic: {
        Polyline& l = open();
        const PointD p0 = cur, p1 = pts[i], p2 = pts[i + 1], p3 = pts[i + 2];
        i += 3;
        const double ddx = std::max(std::fabs(p0.X - 2 * p1.X + p2.X), std::fabs(p1.X - 2 * p2.X + p3.X));
        const double ddy = std::max(std::fabs(p0.Y - 2 * p1.Y + p2.Y), std::fabs(p1.Y - 2 * p2.Y + p3.Y));
        const double dd = std::hypot(ddx, ddy);
        // Segments grow with the square root of the largest second difference of the control
        // points: dd = 12 at tolerance 0.25 gives ceil(sqrt(9 / 0.25)) = 6.
        double nf = std::ceil(std::sqrt(dd * 0.75 / tol));
        // NaN or infinite control points give a single segment instead of an undefined cast.
        const int n = std::isfinite(nf) ? int(std::clamp(nf, 1.0, 256.0)) : 1;
        // k starts at 1 because p0 is already the polyline's last point; k = n lands exactly on
        // p3.
        for (int k = 1; k <= n; ++k) {
          const double t = double(k) / n, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          l.Points.push_back({a * p0.X + b * p1.X + c * p2.X + d * p3.X, a * p0.Y + b * p1.Y + c * p2.Y + d * p3.Y});
        }
        cur = p3;
        break;
      }
      case Path::opClose:
        // A close without an open, non-empty polyline is ignored; otherwise drawing continues from
        // the subpath start.
        if (!out.empty() && !out.back().Closed && !out.back().Points.empty()) {
          out.back().Closed = true;
          cur = start;
        }
        break;
    }
  }
  // A lone move draws nothing.
  std::erase_if(out, [](const Polyline& l) { return l.Points.size() < 2 && !l.Closed; });
  // A closed one-point subpath survives the first pass; this pass only drops polylines left with
  // no points.
  std::erase_if(out, [](const Polyline& l) { return l.Points.empty(); });
  return out;
}

std::vector<double> DashLengths(const StrokeStyle& Pen, double& OffsetPixels) {
  // Set to zero first, so each return of a solid line leaves it at zero.
  OffsetPixels = 0;
  // Zero, negative or non-finite widths count as 1.
  const double unit = Pen.Width > 0 && std::isfinite(Pen.Width) ? Pen.Width : 1.0;
  std::vector<double> out;
  bool any = false;
  for (double d : Pen.Dashes) {
    if (!std::isfinite(d) || d < 0) return {};
    any = any || d > 0;
    out.push_back(d * unit);
  }
  if (!any) return {};
  if (out.size() % 2) {
    // An odd list repeats once more so that dashes and gaps alternate.
    const size_t n = out.size();
    // {3} at width 2 becomes {6, 6}; {1, 2, 3} becomes {1, 2, 3, 1, 2, 3}, so the second round
    // swaps dashes and gaps.
    for (size_t k = 0; k < n; ++k) out.push_back(out[k]);
  }
  // The offset is in pen widths too; a non-finite one is 0.
  OffsetPixels = std::isfinite(Pen.DashOffset) ? Pen.DashOffset * unit : 0;
  return out;
}

std::vector<Polyline> DashPolylines(const std::vector<Polyline>& Lines, const std::vector<double>& Lengths,
                                    double Offset, size_t MaxPieces) {
  std::vector<Polyline> out;
  // No lengths, or a total that is not positive and finite, leave the lines undashed, returned as
  // given.
  if (Lengths.empty()) return Lines;
  double total = 0;
  for (double d : Lengths) total += d;
  if (!(total > 0) || !std::isfinite(total)) return Lines;
  for (const Polyline& line : Lines) {
    // Where the pattern starts: element idx, with left of it to go.
    double phase = std::isfinite(Offset) ? std::fmod(Offset, total) : 0;
    // fmod keeps the sign of Offset, so a negative phase is moved into [0, total).
    if (phase < 0) phase += total;
    size_t idx = 0;
    // Skips whole elements: lengths {4, 2} and offset 5 leave phase 1 in element 1, a gap with 1
    // pixel to go. Zero-length elements are always skipped here.
    while (phase >= Lengths[idx]) {
      phase -= Lengths[idx];
      idx = (idx + 1) % Lengths.size();
    }
    double left = Lengths[idx] - phase;
    // Even elements are dashes, odd ones gaps.
    bool on = idx % 2 == 0;
    std::vector<PointD> pts = line.Points;
    // Repeating the first point dashes the closing edge as well.
    if (line.Closed && !pts.empty()) pts.push_back(pts.front());
    Polyline piece;
    if (on) piece.Points.push_back(pts.front());
    for (size_t k = 1; k < pts.size(); ++k) {
      const PointD a = pts[k - 1], b = pts[k];
      const double seg = std::hypot(b.X - a.X, b.Y - a.Y);
      double pos = 0;
      // Each pattern boundary inside this segment either ends the current dash at m or starts a
      // new one there. The >= handles a boundary exactly at b in this segment, and a zero-length
      // dash yields two equal points.
      while (seg - pos >= left) {
        pos += left;
        // A zero-length segment has no direction; its boundaries fall on a.
        const double f = seg > 0 ? pos / seg : 0;
        const PointD m{a.X + (b.X - a.X) * f, a.Y + (b.Y - a.Y) * f};
        if (on) {
          piece.Points.push_back(m);
          out.push_back(std::move(piece));
          // Reaching MaxPieces ends all work and returns the dashes made so far.
          if (out.size() >= MaxPieces) return out;
          piece = Polyline();
        } else {
          piece.Points = {m};
        }
        on = !on;
        idx = (idx + 1) % Lengths.size();
        left = Lengths[idx];
      }
      // The unused part of the current element carries into the next segment.
      left -= seg - pos;
      if (on) piece.Points.push_back(b);
    }
    // A dash still open at the end is kept if it spans at least one segment.
    if (on && piece.Points.size() >= 2) out.push_back(std::move(piece));
  }
  return out;
}

namespace {

double Cross(PointD O, PointD A, PointD B) { return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X); }

}  // namespace

std::vector<PointD> ClipToConvex(const std::vector<PointD>& Subject, const std::vector<PointD>& Window) {
  // Returns empty when either polygon has fewer than three points.
  if (Subject.size() < 3 || Window.size() < 3) return {};
  // The window's orientation decides which side of each edge is inside.
  double area = 0;
  for (size_t i = 0; i < Window.size(); ++i) {
    const PointD a = Window[i], b = Window[(i + 1) % Window.size()];
    area += a.X * b.Y - b.X * a.Y;
  }
  // The shoelace sum gives twice the signed area. Its sign flips the cross products so that inside
  // is non-negative whichever way the window winds; a zero area counts as positive.
  const double sign = area >= 0 ? 1 : -1;
  std::vector<PointD> in = Subject, out;
  // Each window edge clips what the previous edges left; the loop stops once nothing is left.
  for (size_t i = 0; i < Window.size() && !in.empty(); ++i) {
    const PointD a = Window[i], b = Window[(i + 1) % Window.size()];
    out.clear();
    for (size_t k = 0; k < in.size(); ++k) {
      const PointD p = in[k], q = in[(k + 1) % in.size()];
      const double dp = sign * Cross(a, b, p), dq = sign * Cross(a, b, q);
      // A point on the edge line (dp = 0) counts as inside.
      if (dp >= 0) out.push_back(p);
      if ((dp >= 0) != (dq >= 0)) {
        // p and q lie on opposite sides, so dp - dq cannot be zero; t is where pq crosses the
        // window edge's line.
        const double t = dp / (dp - dq);
        out.push_back({p.X + (q.X - p.X) * t, p.Y + (q.Y - p.Y) * t});
      }
    }
    in.swap(out);
  }
  // A remainder of fewer than three points, such as a touch at a corner, counts as nothing.
  if (in.size() < 3) return {};
  return in;
}

uint32_t GradientColorAt(const Paint& With, double T) {
  const auto& s = With.Stops;
  // No stops: the paint's single colour.
  if (s.empty()) return With.Argb;
  if (!std::isfinite(T)) T = 0;
  // Repeat wraps T into [0, 1): 2.3 becomes 0.3 and -0.25 becomes 0.75. Any other extension holds
  // the end colours.
  if (With.Extend == GradientExtend::Repeat) T -= std::floor(T);
  if (T <= s.front().Offset) return s.front().Argb;
  if (T >= s.back().Offset) return s.back().Argb;
  for (size_t i = 1; i < s.size(); ++i) {
    // The first stop at or past T, reading the stops as ascending in offset.
    if (T <= s[i].Offset) {
      const double span = s[i].Offset - s[i - 1].Offset;
      // Two stops at the same offset give the later colour.
      const double f = span > 0 ? (T - s[i - 1].Offset) / span : 1;
      uint32_t c = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        const double a = double((s[i - 1].Argb >> sh) & 0xFF), b = double((s[i].Argb >> sh) & 0xFF);
        // Each of the four bytes blends on its own: 0x00 to 0xFF at f = 0.5 gives 127.5, rounded
        // to 128 under the default rounding mode.
        c |= uint32_t(std::nearbyint(a + (b - a) * f)) << sh;
      }
      return c;
    }
  }
  return s.back().Argb;
}

std::vector<GradientBand> GradientBands(const Paint& With, const RectD& Area, int MaxBands) {
  std::vector<GradientBand> out;
  const PointD corners[4] = {{Area.X, Area.Y},
                             {Area.X + Area.Width, Area.Y},
                             {Area.X + Area.Width, Area.Y + Area.Height},
                             {Area.X, Area.Y + Area.Height}};
  const double dx = With.P1.X - With.P0.X, dy = With.P1.Y - With.P0.Y;
  const double len2 = dx * dx + dy * dy;
  // An axis of zero, NaN or infinite length paints the whole area in one band of the last colour.
  if (!(len2 > 0) || !std::isfinite(len2)) {
    const uint32_t last = With.Stops.empty() ? With.Argb : With.Stops.back().Argb;
    out.push_back({{corners[0], corners[1], corners[2], corners[3]}, last});
    return out;
  }
  const double len = std::sqrt(len2);
  // The unit normal of the axis.
  const PointD n{-dy / len, dx / len};
  double t0 = 1e300, t1 = -1e300, s0 = 1e300, s1 = -1e300;
  for (const PointD& c : corners) {
    // t is the corner's position along the axis in gradient lengths, and s its distance across it
    // in pixels. Their ranges give the parallelogram that covers Area.
    const double t = ((c.X - With.P0.X) * dx + (c.Y - With.P0.Y) * dy) / len2;
    const double s = (c.X - With.P0.X) * n.X + (c.Y - With.P0.Y) * n.Y;
    t0 = std::min(t0, t);
    t1 = std::max(t1, t);
    s0 = std::min(s0, s);
    s1 = std::max(s1, s);
  }
  // Pieces of the axis with their colour: the padded ends are one stripe each.
  struct Span {
    double A, B, Mid;
  };
  std::vector<Span> spans;
  const int budget = std::max(1, MaxBands);
  auto cut = [&](double a, double b, int count) {
    for (int k = 0; k < count; ++k) {
      const double u = a + (b - a) * k / count, v = a + (b - a) * (k + 1) / count;
      spans.push_back({u, v, (u + v) / 2});
    }
  };
  // One stripe per pixel along the axis, up to 256 per gradient length.
  const double perUnit = std::clamp(std::ceil(len), 1.0, 256.0);
  if (With.Extend == GradientExtend::Pad) {
    // Mids of -1 here and 2 below lie outside [0, 1], so GradientColorAt gives them the end
    // colours.
    if (t0 < 0) spans.push_back({t0, std::min(0.0, t1), -1});
    const double a = std::max(0.0, t0), b = std::min(1.0, t1);
    // The middle part gets at most budget - 2 stripes, leaving room for the two end ones.
    if (b > a) cut(a, b, int(std::clamp(std::ceil((b - a) * perUnit), 1.0, double(std::max(1, budget - 2)))));
    if (t1 > 1) spans.push_back({std::max(1.0, t0), t1, 2});
  } else {
    // Other extensions cut the whole covered range evenly, up to the budget.
    cut(t0, t1, int(std::clamp(std::ceil((t1 - t0) * perUnit), 1.0, double(budget))));
  }
  const double overlap = 0.5 / len;  // half a pixel along the axis
  for (size_t k = 0; k < spans.size(); ++k) {
    // Each band but the last reaches half a pixel into the next, so no seam is left between them.
    const double a = spans[k].A, b = k + 1 < spans.size() ? spans[k].B + overlap : spans[k].B;
    // Maps axis position t and normal offset s back to a device point.
    auto at = [&](double t, double s) { return PointD{With.P0.X + dx * t + n.X * s, With.P0.Y + dy * t + n.Y * s}; };
    GradientBand band;
    band.Corners = {at(a, s0), at(b, s0), at(b, s1), at(a, s1)};
    band.Argb = GradientColorAt(With, spans[k].Mid);
    out.push_back(std::move(band));
  }
  return out;
}

// ---- clip -----------------------------------------------------------------------------------

void ClipStack::Intersect(const Path& Shape, FillRule Rule) {
  auto item = std::make_shared<Item>();
  item->Shape = Shape;
  item->Rule = Rule;
  // The path is copied and its bounding box cached for Bounds.
  item->Bounds = PathBounds(Shape);
  current_.push_back(std::move(item));
}

// Pushes a copy of the list; the items themselves are shared through their pointers.
void ClipStack::Save() { saved_.push_back(current_); }

bool ClipStack::Restore() {
  if (saved_.empty()) return false;
  // Returns to the list of the matching Save, dropping items intersected since.
  current_ = std::move(saved_.back());
  saved_.pop_back();
  return true;
}

RectD ClipStack::Bounds(double Width, double Height) const {
  RectD r{0, 0, Width, Height};
  // Only bounding boxes are intersected, so the result can be larger than the true clip.
  for (const auto& item : current_) r = meta::Intersect(r, item->Bounds);
  return r;
}

bool ClipStack::Empty(double Width, double Height) const {
  const RectD r = Bounds(Width, Height);
  // Zero, negative or NaN sizes count as empty.
  return !(r.Width > 0 && r.Height > 0);
}

// ---- pictures -------------------------------------------------------------------------------

PlacedImage PlaceImage(const Image& Source, PointD P0, PointD P1, PointD P2, double Opacity, int64_t MaxPixels) {
  PlacedImage out;
  // Rejects an empty picture or one whose buffer holds fewer than Width x Height x 4 bytes.
  if (Source.Empty() || Source.Pixels.size() < size_t(Source.Width) * size_t(Source.Height) * 4) return out;
  for (double v : {P0.X, P0.Y, P1.X, P1.Y, P2.X, P2.Y, Opacity})
    if (!std::isfinite(v)) return out;
  // ux runs along the picture's rows from P0, and uy down its columns.
  const PointD ux{P1.X - P0.X, P1.Y - P0.Y}, uy{P2.X - P0.X, P2.Y - P0.Y};
  const double area = ux.X * uy.Y - ux.Y * uy.X;
  // A degenerate parallelogram draws nothing.
  if (area == 0) return out;
  const double opacity = std::clamp(Opacity, 0.0, 1.0);
  const int32_t w = Source.Width, h = Source.Height;
  // A component counts as zero when it is within 1e-9 of the other component's size plus 1.
  auto tiny = [](double v, double ref) { return std::fabs(v) <= 1e-9 * (std::fabs(ref) + 1); };
  if (tiny(ux.Y, ux.X) && tiny(uy.X, uy.Y)) {
    // Upright: at most mirrored.
    const bool fx = ux.X < 0, fy = uy.Y < 0;
    // A negative ux.X or uy.Y mirrors the copy. Dest takes the smaller edges, so its size is
    // positive.
    out.Dest = {std::min(P0.X, P1.X), std::min(P0.Y, P2.Y), std::fabs(ux.X), std::fabs(uy.Y)};
    out.Pixels = Image(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        std::memcpy(out.Pixels.Pixel(x, y), Source.Pixel(fx ? w - 1 - x : x, fy ? h - 1 - y : y), 4);
  } else if (tiny(ux.X, ux.Y) && tiny(uy.Y, uy.X)) {
    // A quarter turn: picture rows run down the device, picture columns across it.
    const bool fx = uy.X < 0, fy = ux.Y < 0;
    out.Dest = {std::min(P0.X, P2.X), std::min(P0.Y, P1.Y), std::fabs(uy.X), std::fabs(ux.Y)};
    // The output is h wide and w tall, swapped from the source.
    out.Pixels = Image(h, w);
    for (int32_t y = 0; y < w; ++y)
      for (int32_t x = 0; x < h; ++x)
        std::memcpy(out.Pixels.Pixel(x, y), Source.Pixel(fy ? w - 1 - y : y, fx ? h - 1 - x : x), 4);
  } else {
    // Slanted: resampled onto the bounding box, one picture pixel per device pixel, within limits.
    const double xs[4] = {P0.X, P1.X, P2.X, P1.X + uy.X}, ys[4] = {P0.Y, P1.Y, P2.Y, P1.Y + uy.Y};
    const double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    out.Dest = {x0, y0, x1 - x0, y1 - y0};
    // At most MaxPixels, and at most four times the source pixels plus 65536, but never below 1.
    const double limit = double(std::max<int64_t>(1, std::min<int64_t>(MaxPixels, int64_t(w) * h * 4 + 65536)));
    double ow = std::max(1.0, std::ceil(x1 - x0)), oh = std::max(1.0, std::ceil(y1 - y0));
    if (ow * oh > limit) {
      // Both sides shrink by the same factor: 5000 x 5000 over a limit of 2^24 scales by 0.8192 to
      // about 4096 x 4096.
      const double k = std::sqrt(limit / (ow * oh));
      ow = std::max(1.0, std::floor(ow * k));
      oh = std::max(1.0, std::floor(oh * k));
    }
    const int32_t W = int32_t(ow), H = int32_t(oh);
    out.Pixels = Image(W, H);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const double px = x0 + (x + 0.5) * (x1 - x0) / W - P0.X, py = y0 + (y + 0.5) * (y1 - y0) / H - P0.Y;
        // Inverts the parallelogram map by Cramer's rule: u and v are the sample's fractional
        // picture coordinates.
        const double u = (px * uy.Y - py * uy.X) / area, v = (ux.X * py - ux.Y * px) / area;
        if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;  // stays transparent
        // The min keeps a u just under 1 from rounding to w.
        const int32_t sx = std::min(w - 1, int32_t(u * w)), sy = std::min(h - 1, int32_t(v * h));
        std::memcpy(out.Pixels.Pixel(x, y), Source.Pixel(sx, sy), 4);
      }
  }
  // Every fourth byte from index 3 is alpha. HasAlpha is set by any pixel not fully opaque after
  // the opacity is applied.
  for (size_t i = 3; i < out.Pixels.Pixels.size(); i += 4) {
    uint8_t& a = out.Pixels.Pixels[i];
    if (opacity < 1) a = uint8_t(std::nearbyint(a * opacity));
    if (a != 255) out.HasAlpha = true;
  }
  // Valid needs a positive size in both directions.
  out.Valid = out.Dest.Width > 0 && out.Dest.Height > 0;
  return out;
}

Image ShrinkImage(const Image& Source, int32_t MaxWidth, int32_t MaxHeight) {
  // A picture that already fits is returned as it is.
  if (Source.Width <= MaxWidth && Source.Height <= MaxHeight) return Source;
  const int32_t w = std::max(1, std::min(Source.Width, MaxWidth)), h = std::max(1, std::min(Source.Height, MaxHeight));
  Image out(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      std::memcpy(out.Pixel(x, y), Source.Pixel(int32_t(int64_t(x) * Source.Width / w),
                                                int32_t(int64_t(y) * Source.Height / h)), 4);
  return out;
}

// ---- bytes ----------------------------------------------------------------------------------

void Bytes::U16(uint16_t V) {
  // Low byte first.
  data_.push_back(char(V & 0xFF));
  data_.push_back(char(V >> 8));
}

void Bytes::U32(uint32_t V) {
  for (int i = 0; i < 4; ++i) data_.push_back(char((V >> (8 * i)) & 0xFF));
}

void Bytes::F32(float V) {
  uint32_t u;
  // The float's bit pattern is written as an integer.
  std::memcpy(&u, &V, 4);
  U32(u);
}

void Bytes::PatchU32(size_t At, uint32_t V) {
  // Overwrites four bytes written earlier, such as a size known only at the end; At + 3 must
  // already be inside the data.
  for (int i = 0; i < 4; ++i) data_[At + i] = char((V >> (8 * i)) & 0xFF);
}

std::string DibHeader(int32_t Width, int32_t Height, int BitCount) {
  Bytes b;
  // 24-bit rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, padded to 16.
  const uint32_t stride = BitCount == 32 ? uint32_t(Width) * 4 : (uint32_t(Width) * 3 + 3) & ~3u;
  b.U32(40);
  b.I32(Width);
  b.I32(Height);  // positive: rows bottom-up
  b.U16(1);
  b.U16(uint16_t(BitCount));
  b.U32(0);  // BI_RGB
  // The image size is the padded stride times the height.
  b.U32(stride * uint32_t(Height));
  b.I32(3780);
  b.I32(3780);
  // No colour table entries.
  b.U32(0);
  b.U32(0);
  return b.Data();
}

std::string DibBits(const Image& Picture, int BitCount) {
  const int32_t w = Picture.Width, h = Picture.Height;
  const size_t stride = BitCount == 32 ? size_t(w) * 4 : (size_t(w) * 3 + 3) & ~size_t(3);
  std::string out(stride * size_t(h), '\0');
  for (int32_t y = 0; y < h; ++y) {
    // Picture row y goes to stored row h - 1 - y, the bottom-up order the header states.
    char* row = out.data() + stride * size_t(h - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = Picture.Pixel(x, y);
      const unsigned a = p[3];
      if (BitCount == 32) {
        // Premultiplied with rounding: 255 at alpha 128 gives (32640 + 127) / 255 = 128.
        for (int c = 0; c < 3; ++c) row[x * 4 + c] = char((p[c] * a + 127) / 255);
        row[x * 4 + 3] = char(a);
      } else {
        // Over white.
        for (int c = 0; c < 3; ++c) row[x * 3 + c] = char((p[c] * a + 255 * (255 - a) + 127) / 255);
      }
    }
  }
  return out;
}

int32_t ClampRound(double V, double Limit) {
  if (!std::isfinite(V)) return 0;
  // Clamping before the cast keeps the conversion in range.
  return int32_t(std::nearbyint(std::clamp(V, -Limit, Limit)));
}

}  // namespace plat::meta
