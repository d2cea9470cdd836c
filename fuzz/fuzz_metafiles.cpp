// Fuzzes the metafile record writers: the input chooses the writer (EMF, EMF+, placeable WMF), the
// page size (raw 32-bit values, hostile ones included), a byte limit, then a list of drawing
// operations whose numbers are small values or raw doubles (NaN, infinities, the extremes). Every
// metafile must come out whole: its header totals agree with its records and it ends properly,
// within the byte limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/EmfDevice.h"
#include "platform/EmfPlusDevice.h"
#include "platform/WmfDevice.h"
#include "tests/support/MetafileParse.h"

namespace {

// Reads the input front to back, and every read past the end yields zero bytes, so a short input
// still gives whole operations whose missing fields are zero.
class Reader {
 public:
  Reader(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Takes four bytes big-endian: the bytes 00 00 01 00 give 256, and FF FF FF FF gives -1 after
  // the cast, so page sizes can be negative or huge.
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return int32_t(v);
  }
  // A small coordinate or, after a marker byte, raw bits.
  double Number() {
    const uint8_t b = Byte();
    // An ordinary byte b maps to (b - 32) * 2, from -64 to 444 in steps of 2 (0x20 gives 0, 0x21
    // gives 2). The marker 0xFF is followed by 8 bytes copied into a double as raw bits, which is
    // how NaN, infinities and extremes reach the writers.
    if (b != 0xFF) return (double(b) - 32.0) * 2.0;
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

plat::Path ReadPath(Reader& In) {
  plat::Path p;
  // A path has 0 to 11 segments, and each segment's kind is a byte mod 4.
  const int n = In.Byte() % 12;
  for (int i = 0; i < n; ++i) {
    switch (In.Byte() % 4) {
      case 0: p.MoveTo(In.Number(), In.Number()); break;
      case 1: p.LineTo(In.Number(), In.Number()); break;
      case 2: {
        // The six numbers go into named locals first, because C++ leaves the order of function
        // argument evaluation unspecified; the locals fix which input bytes become which control
        // point.
        const double a = In.Number(), b = In.Number(), c = In.Number(), d = In.Number(), e = In.Number(),
                     f = In.Number();
        p.CurveTo(a, b, c, d, e, f);
        break;
      }
      default: p.Close(); break;
    }
  }
  return p;
}

// Packs four bytes big-endian, so the first byte read ends up in the top 8 bits.
uint32_t Colour(Reader& In) {
  uint32_t c = 0;
  for (int i = 0; i < 4; ++i) c = (c << 8) | In.Byte();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Reader in(Data, Size);
  const uint8_t kind = in.Byte() % 3;
  const int32_t w = in.Int(), h = in.Int();
  const double dpi = in.Number();
  // The byte limit runs from 4096 to 4096 + 255 * 4096 = 1,048,576 bytes; for example, a byte of 3
  // gives 16384.
  const uint64_t limit = 4096 + uint64_t(in.Byte()) * 4096;
  std::unique_ptr<plat::Device> device;
  if (kind == 0) device = std::make_unique<plat::EmfDevice>(w, h, dpi, limit);
  else if (kind == 1) device = std::make_unique<plat::EmfPlusDevice>(w, h, dpi, limit);
  else device = std::make_unique<plat::WmfDevice>(w, h, dpi, limit);
  // Drawing goes through the base Device, and the concrete type is recovered after the loop by a
  // static_cast chosen by the same kind value.
  plat::Device& d = *device;
  int ops = 0;
  // Stops after 200 operations or when the input runs out, whichever comes first.
  while (!in.Done() && ops++ < 200) {
    switch (in.Byte() % 9) {
      case 0: d.Fill(ReadPath(in), in.Byte() & 1 ? plat::FillRule::Winding : plat::FillRule::EvenOdd,
                     plat::Paint::SolidColor(Colour(in)));
        break;
      case 1: {
        plat::Paint g;
        g.Type = plat::Paint::Linear;
        g.P0 = {in.Number(), in.Number()};
        g.P1 = {in.Number(), in.Number()};
        g.Extend = in.Byte() & 1 ? plat::GradientExtend::Repeat : plat::GradientExtend::Pad;
        const int n = in.Byte() % 5;
        double at = 0;
        for (int i = 0; i < n; ++i) {
          // Stop positions build up in steps of 0 to 63/64, so they never decrease but can pass 1;
          // four steps of 63/64 reach 3.9375.
          at += (in.Byte() % 64) / 64.0;
          g.Stops.push_back({at, Colour(in)});
        }
        d.Fill(ReadPath(in), plat::FillRule::Winding, g);
        break;
      }
      case 2: {
        plat::StrokeStyle pen;
        pen.Width = in.Number();
        pen.Argb = Colour(in);
        pen.Cap = plat::LineCap(in.Byte() % 3);
        pen.Join = plat::LineJoin(in.Byte() % 3);
        pen.MiterLimit = in.Number();
        const int n = in.Byte() % 5;
        // Dividing by 16 turns small numbers into dash lengths from -4 to 27.75.
        for (int i = 0; i < n; ++i) pen.Dashes.push_back(in.Number() / 16);
        pen.DashOffset = in.Number();
        d.Stroke(ReadPath(in), pen);
        break;
      }
      case 3: d.ClipIntersect(ReadPath(in), plat::FillRule::EvenOdd); break;
      case 4: d.ClipReset(); break;
      case 5: d.Save(); break;
      case 6: d.Restore(); break;
      case 7: {
        // The image is 1 to 40 pixels per side. Mixing the index times 37 into each pixel keeps
        // the bytes varied even after the input is exhausted and Byte returns 0.
        plat::Image img(1 + in.Byte() % 40, 1 + in.Byte() % 40);
        for (size_t i = 0; i < img.Pixels.size(); ++i) img.Pixels[i] = uint8_t(i * 37 + in.Byte());
        const plat::PointD p0{in.Number(), in.Number()}, p1{in.Number(), in.Number()}, p2{in.Number(), in.Number()};
        d.DrawImage(img, p0, p1, p2, in.Byte() & 1 ? plat::Interpolation::Smooth : plat::Interpolation::Nearest,
                    in.Number());
        break;
      }
      default: d.SetAntialias(in.Byte() & 1); break;
    }
  }
  std::string bytes;
  std::string error;
  // The cast matches the device that kind created, and the test-support parser reports a non-empty
  // Error when the header totals or the records don't hold.
  if (kind == 0) bytes = static_cast<plat::EmfDevice&>(d).Finish(), error = orvtest::ParseEmf(bytes).Error;
  else if (kind == 1) bytes = static_cast<plat::EmfPlusDevice&>(d).Finish(), error = orvtest::ParseEmf(bytes).Error;
  else bytes = static_cast<plat::WmfDevice&>(d).Finish(), error = orvtest::ParseWmf(bytes).Error;
  // A parse error, or output larger than the byte limit given to the device, stops the run.
  if (!error.empty() || bytes.size() > limit) std::abort();
  return 0;
}
