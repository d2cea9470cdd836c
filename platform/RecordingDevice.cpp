/*
 * Turns each Device call into one text line appended to Log, and draws nothing. Coordinates,
 * colours and paths are formatted by the static helpers Number, Hex and PathText. ClipBounds
 * reports Bounds when a test set BoundsSet, and the whole device otherwise.
 */
#include "platform/RecordingDevice.h"

#include <charconv>

namespace plat {

std::string RecordingDevice::Number(double V) {
  // Negative zero compares equal to 0, so this assignment turns -0.0 into +0.0.
  if (V == 0) V = 0;  // no "-0"
  char buf[32];
  // to_chars with no format argument writes the shortest form that reads back to the same double,
  // with "." as separator.
  auto r = std::to_chars(buf, buf + sizeof buf, V);
  return std::string(buf, r.ptr);
}

std::string RecordingDevice::Hex(uint32_t V) {
  static const char digits[] = "0123456789abcdef";
  std::string s(8, '0');
  // Digits are written from the last position leftwards, keeping leading zeros, so 0xFF00 gives
  // "0000ff00".
  for (int i = 7; i >= 0; --i, V >>= 4) s[size_t(i)] = digits[V & 0xF];
  return s;
}

namespace {
std::string Pt(PointD P) { return RecordingDevice::Number(P.X) + "," + RecordingDevice::Number(P.Y); }
const char* RuleText(FillRule R) { return R == FillRule::EvenOdd ? "evenodd" : "winding"; }
}  // namespace

std::string RecordingDevice::PathText(const Path& Shape) {
  std::string s;
  size_t i = 0;
  const auto& pts = Shape.Points();
  // Points are consumed in op order: one for a move or line, three for a cubic, none for a close.
  for (Path::Op op : Shape.Ops()) {
    if (!s.empty()) s += ' ';
    switch (op) {
      case Path::opMove: s += "M " + Pt(pts[i++]); break;
      case Path::opLine: s += "L " + Pt(pts[i++]); break;
      case Path::opCubic:
        s += "C " + Pt(pts[i]) + " " + Pt(pts[i + 1]) + " " + Pt(pts[i + 2]);
        i += 3;
        break;
      case Path::opClose: s += "Z"; break;
    }
  }
  return s;
}

void RecordingDevice::SetAntialias(bool On) { Log.push_back(std::string("antialias ") + (On ? "1" : "0")); }

void RecordingDevice::SetBlendMode(BlendMode Mode) {
  // The mode is written as its enum's integer value.
  Log.push_back("blend " + std::to_string(static_cast<int>(Mode)));
}

void RecordingDevice::Fill(const Path& Shape, FillRule Rule, const Paint& With) {
  std::string s = std::string("fill ") + RuleText(Rule) + " " + PathText(Shape);
  if (With.Type == Paint::Solid) {
    s += " solid " + Hex(With.Argb);
  } else {
    s += " linear " + Pt(With.P0) + " " + Pt(With.P1) + (With.Extend == GradientExtend::Pad ? " pad" : " repeat");
    // Stops are written in the Paint's order as offset:colour pairs.
    for (const GradientStop& st : With.Stops) s += " " + Number(st.Offset) + ":" + Hex(st.Argb);
  }
  Log.push_back(s);
}

void RecordingDevice::Stroke(const Path& Shape, const StrokeStyle& Pen) {
  std::string s = "stroke " + PathText(Shape) + " w=" + Number(Pen.Width) + " " + Hex(Pen.Argb) +
                  " cap=" + std::to_string(int(Pen.Cap)) + " join=" + std::to_string(int(Pen.Join)) +
                  " miter=" + Number(Pen.MiterLimit);
  if (!Pen.Dashes.empty()) {
    s += " dash=";
    // Only dashes after the first get a leading comma, so {3, 1.5} gives "dash=3,1.5".
    for (size_t i = 0; i < Pen.Dashes.size(); ++i) s += (i ? "," : "") + Number(Pen.Dashes[i]);
    s += " @" + Number(Pen.DashOffset);
  }
  Log.push_back(s);
}

void RecordingDevice::ClipIntersect(const Path& Shape, FillRule Rule) {
  Log.push_back(std::string("clip ") + RuleText(Rule) + " " + PathText(Shape));
}

void RecordingDevice::ClipReset() { Log.push_back("clipreset"); }

RectD RecordingDevice::ClipBounds() const {
  // The default bounds use the size given to the constructor.
  return BoundsSet ? Bounds : RectD{0, 0, double(width_), double(height_)};
}

void RecordingDevice::DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                                double Opacity) {
  // Any quality other than Nearest or Smooth is logged as " average".
  Log.push_back("image " + std::to_string(Source.Width) + "x" + std::to_string(Source.Height) + " " + Pt(P0) + " " +
                Pt(P1) + " " + Pt(P2) + (Quality == Interpolation::Nearest  ? " nearest"
                 : Quality == Interpolation::Smooth ? " smooth"
                                                    : " average") +
                " alpha=" + Number(Opacity));
  // Each image replaces the previous copy.
  LastImage = Source;
}

void RecordingDevice::Save() { Log.push_back("save"); }
void RecordingDevice::Restore() { Log.push_back("restore"); }

}  // namespace plat
