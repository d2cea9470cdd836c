#pragma once
// RecordingDevice: a Device that draws nothing and writes one line of text per operation, with
// device coordinates, so that tests can read what a drawing layer asked for. Numbers are written
// in their shortest round-trip form with "." as decimal separator.
//
//   fill <winding|evenodd> <path> solid <argb hex>
//   fill <rule> <path> linear <x0>,<y0> <x1>,<y1> <pad|repeat> <offset>:<argb>...
//   stroke <path> w=<width> <argb> cap=<0..2> join=<0..2> miter=<limit> [dash=<d>,<d>... @<offset>]
//   clip <rule> <path> | clipreset | antialias <0|1> | blend <0..15> | save | restore
//   image <w>x<h> <x0>,<y0> <x1>,<y1> <x2>,<y2> <nearest|smooth> alpha=<opacity>
// A path is written as "M x,y L x,y C x,y x,y x,y Z".
#include <string>
#include <vector>

#include "platform/Device.h"

namespace plat {

class RecordingDevice : public Device {
 public:
  RecordingDevice(int32_t Width = 100, int32_t Height = 100) : width_(Width), height_(Height) {}

  std::vector<std::string> Log;
  // The last image drawn (a copy), for tests that check what reached the device.
  Image LastImage;

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  void SetAntialias(bool On) override;
  void SetBlendMode(BlendMode Mode) override;
  void Fill(const Path& Shape, FillRule Rule, const Paint& With) override;
  void Stroke(const Path& Shape, const StrokeStyle& Pen) override;
  void ClipIntersect(const Path& Shape, FillRule Rule) override;
  void ClipReset() override;
  RectD ClipBounds() const override;
  void DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                 double Opacity = 1.0) override;
  void Save() override;
  void Restore() override;

  // The bounds that ClipBounds reports (the whole device unless a test sets another).
  RectD Bounds{0, 0, 0, 0};
  bool BoundsSet = false;

  static std::string Number(double V);
  static std::string PathText(const Path& Shape);
  static std::string Hex(uint32_t V);

 private:
  int32_t width_, height_;
};

}  // namespace plat
