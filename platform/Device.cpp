/*
 * Builds paths as matching lists of operations and points, tells whether a path is one
 * axis-aligned rectangle, and allocates zero-filled images.
 */
#include "platform/Device.h"

#include <algorithm>
#include <cmath>

namespace plat {

void Path::MoveTo(double X, double Y) {
  ops_.push_back(opMove);
  points_.push_back({X, Y});
}

void Path::LineTo(double X, double Y) {
  ops_.push_back(opLine);
  points_.push_back({X, Y});
}

void Path::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  ops_.push_back(opCubic);
  points_.push_back({X1, Y1});
  points_.push_back({X2, Y2});
  points_.push_back({X3, Y3});
}

void Path::Close() { ops_.push_back(opClose); }

void Path::Clear() {
  ops_.clear();
  points_.clear();
}

void Path::Rectangle(double X, double Y, double W, double H) {
  MoveTo(X, Y);
  LineTo(X + W, Y);
  LineTo(X + W, Y + H);
  LineTo(X, Y + H);
  Close();
}

bool Path::Finite() const {
  for (const PointD& p : points_)
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return false;
  return true;
}

bool Path::IsAxisRectangle(RectD& Box) const {
  if (ops_.empty() || ops_.front() != opMove || ops_.size() > 7) return false;
  PointD corners[6];
  size_t count = 0;
  // Cubics are refused and a close may only come last, so every operation read here has exactly
  // one point and points_[i] belongs to ops_[i].
  for (size_t i = 0; i < ops_.size(); ++i) {
    if (ops_[i] == opClose) {
      if (i + 1 != ops_.size()) return false;
      break;
    }
    if (ops_[i] == opCubic || (ops_[i] == opMove && i > 0)) return false;
    const PointD& p = points_[i];
    // A point repeating the previous one adds no corner.
    if (count > 0 && p.X == corners[count - 1].X && p.Y == corners[count - 1].Y) continue;
    corners[count++] = p;
  }
  // A final line back to the start point is the closing side, so it is not counted as a fifth
  // corner.
  if (count == 5 && corners[4].X == corners[0].X && corners[4].Y == corners[0].Y) count = 4;
  if (count != 4 || !Finite()) return false;
  const PointD &a = corners[0], &b = corners[1], &c = corners[2], &d = corners[3];
  // The sides must alternate horizontal and vertical; e.g. Rectangle(0, 0, 2, 3) gives corners
  // (0,0), (2,0), (2,3), (0,3), which is across, and Box {0, 0, 2, 3}.
  const bool across = a.Y == b.Y && b.X == c.X && c.Y == d.Y && d.X == a.X;
  const bool down = a.X == b.X && b.Y == c.Y && c.X == d.X && d.Y == a.Y;
  if (!across && !down) return false;
  Box = {std::min(a.X, c.X), std::min(a.Y, c.Y), std::fabs(c.X - a.X), std::fabs(c.Y - a.Y)};
  return true;
}

// Negative sizes become 0, giving an empty image without pixels.
Image::Image(int32_t W, int32_t H) : Width(W > 0 ? W : 0), Height(H > 0 ? H : 0) {
  Pixels.assign(size_t(Width) * size_t(Height) * 4, 0);
}

}  // namespace plat
