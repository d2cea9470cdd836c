#include "platform/Device.h"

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

Image::Image(int32_t W, int32_t H) : Width(W > 0 ? W : 0), Height(H > 0 ? H : 0) {
  Pixels.assign(size_t(Width) * size_t(Height) * 4, 0);
}

}  // namespace plat
