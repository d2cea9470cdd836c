// Fuzzes the page drawing surface on a small bitmap: the input chooses the back end and then a list
// of operations (state setters, path slots, painting, clips, clip save and restore, images) with
// numbers that are either small values or raw doubles (NaN, infinities, the extremes). cairo must
// never enter its sticky error state: the program stops when the device had to recover from one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/render/PDFPicasso.h"
#include "platform/CairoDevice.h"

namespace {

// Reads the input front to back and yields zero bytes past the end, so every operation can read
// all its fields.
class Reader {
 public:
  Reader(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A small coordinate (one byte, quarter pixels around the bitmap) or, after a marker byte, raw bits.
  double Number() {
    const uint8_t b = Byte();
    // An ordinary byte b gives (b - 32) / 4, from -8 to 55.5 in quarter steps, so for example 0x40
    // gives 8, the middle of the 16-pixel bitmap. The marker 0xFF is followed by 8 raw bytes read
    // as a double.
    if (b != 0xFF) return (double(b) - 32.0) / 4.0;
    uint8_t bytes[8] = {};
    for (uint8_t& x : bytes) x = Byte();
    double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_, pos_ = 0;
};

// Builds a 3x2 24-bit BMP in which pixel i gets colour i * 0x2A1F3B, and returns its file bytes
// for the DrawImage case.
std::string SmallBmp() {
  plat::Bitmap b(3, 2, plat::pf24bit);
  for (int i = 0; i < 6; ++i) b.SetPixel(i % 3, i / 3, uint32_t(i) * 0x2A1F3Bu);
  plat::TMemoryStream s;
  b.SaveToStream(s);
  return s.TakeBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Reader in(Data, Size);
  plat::Bitmap bitmap(16, 16, plat::pf24bit);
  plat::CairoDevice device(bitmap);
  TPDFPicasso surface;
  // Bit 0 chooses BeginGDIPlus or BeginGDI, and bits 1 to 3 set the three GDI+ settings.
  const uint8_t mode = in.Byte();
  TGDIPlusSettings settings;
  settings.HighQuality = mode & 2;
  settings.KeepImageQuality = mode & 4;
  settings.ClipSwitch = mode & 8;
  if (mode & 1) surface.BeginGDIPlus(&device, settings);
  else surface.BeginGDI(&device);
  static const std::string bmp = SmallBmp();
  TORVPattern pattern(nullptr);
  // One pattern is shared by all operations; setting its state to AxialLoaded directly lets case
  // 18 fill in the geometry and stops without loading any dictionary.
  pattern.State = TORVPattern::AxialLoaded;
  for (int ops = 0; ops < 400 && !in.Done(); ++ops) {
    switch (in.Byte() % 24) {
      case 0: surface.NewPath(); break;
      case 1: surface.MoveTo(in.Number(), in.Number()); break;
      case 2: surface.LineTo(in.Number(), in.Number()); break;
      case 3: {
        // The locals fix the order in which input bytes are read, since function arguments have no
        // set evaluation order.
        const double a = in.Number(), b = in.Number(), c = in.Number(), d = in.Number(), e = in.Number();
        surface.CurveTo(a, b, c, d, e, in.Number());
        break;
      }
      case 4: {
        const double a = in.Number(), b = in.Number(), c = in.Number();
        surface.QuadCurveTo(a, b, c, in.Number());
        break;
      }
      case 5: surface.ClosePath(); break;
      case 6: surface.Fill(); break;
      case 7: surface.Stroke(); break;
      case 8: surface.FillStroke(); break;
      case 9: surface.Clip(in.Byte() % 3); break;
      case 10: surface.EndPath(); break;
      // Restores to the level SaveGraphics just returned, lowered by 0 to 2, so restores to deeper
      // levels are also tried.
      case 11: surface.RestoreGraphics(surface.SaveGraphics() - int32_t(in.Byte() % 3)); break;
      case 12: surface.SetLineWidth(in.Number()); break;
      case 13: {
        TGPDashArray dashes;
        for (int n = in.Byte() % 4; n > 0; --n) dashes.push_back(float(in.Number()));
        surface.SetDashPattern(dashes, in.Number());
        break;
      }
      case 14: surface.SetLineCap(in.Byte() % 4); surface.SetLineJoin(in.Byte() % 4); break;
      case 15: surface.SetMiterLimit(in.Number()); break;
      case 16: surface.SetFillAlpha(in.Number()); surface.SetStrokeAlpha(in.Number()); break;
      // Spreads one byte over the channels: 2 gives 0x020406.
      case 17: surface.SetFillColor(uint32_t(in.Byte()) * 0x010203u); break;
      case 18: {
        pattern.X0 = in.Number();
        pattern.Y0 = in.Number();
        pattern.X1 = in.Number();
        pattern.Y1 = in.Number();
        // Makes 0 to 4 stops, all of the same colour, whose first component comes from the input.
        pattern.Stops.assign(in.Byte() % 5, TPDFRGB{in.Number(), 0.5, 1.0});
        surface.SetFillPattern(&pattern);
        break;
      }
      case 19: {
        const double a = in.Number(), b = in.Number(), c = in.Number(), d = in.Number(), e = in.Number();
        surface.SetMatrix(a, b, c, d, e, in.Number());
        break;
      }
      case 20: surface.FillClipBounds(); break;
      case 21: {
        // A new stream is made for each draw and rewound to 0 so that DrawImage reads the BMP from
        // its start.
        plat::TMemoryStream s;
        s.WriteString(bmp);
        s.SetPosition(0);
        const double a = in.Number(), b = in.Number(), c = in.Number(), d = in.Number(), e = in.Number();
        surface.DrawImage(s, a, b, c, d, e, in.Number());
        break;
      }
      case 22: {
        plat::Bitmap pic(2, 2, plat::pf24bit);
        const double a = in.Number(), b = in.Number(), c = in.Number();
        surface.DrawBitmap(pic, a, b, c, in.Number());
        break;
      }
      case 23: surface.SetFillRule(in.Byte() % 3); break;
    }
  }
  // Any recovery means cairo reached its sticky error state during one of the operations.
  if (device.Recoveries() != 0) std::abort();
  return 0;
}
