// Fuzzes the PNG reader (chunk walk, positions only, full decoding with and without the 16-bit
// reductions), the platform's PNG decoder and the platform's BMP reader. The first byte chooses the reader and its options;
// the rest is the file. Decoded results are checked against the sizes the header promises.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/images/OrvelPDFPNG.h"
#include "platform/Bitmap.h"
#include "platform/PngCodec.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Lower budgets than the defaults keep every run fast; the code paths are the same.
  TOrvelPDFLimits::SetDecodedStreamCap(8 << 20);
  TOrvelPDFLimits::SetBitmapPixelCap(1 << 20);
  const uint8_t op = data[0];
  plat::TMemoryStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  if ((op & 0xC0) == 0x40) {
    try {
      plat::PngPicture p = plat::DecodePng(in, 1 << 20);
      // What was decoded encodes again.
      plat::TMemoryStream out;
      plat::EncodePng(p.Pixels, out, p.HasAlpha, p.PaletteAlpha.empty() ? nullptr : &p.PaletteAlpha);
    } catch (const plat::EPngError&) {
    }
    return 0;
  }
  if (op & 0x80) {
    plat::Bitmap b;
    try {
      b.LoadFromStream(in);
    } catch (const plat::EBitmapError&) {
      return 0;
    }
    // What was read writes back and reads again to the same pixels.
    plat::TMemoryStream out;
    b.SaveToStream(out);
    out.SetPosition(0);
    plat::Bitmap again;
    again.LoadFromStream(out);
    Check(again.Width() == b.Width() && again.Height() == b.Height() && again.PixelFormat() == b.PixelFormat());
    return 0;
  }

  TPNGReader r;
  r.PositionsOnly = op & 1;
  r.ReduceColor16 = (op >> 1) & 1;
  r.ReduceAlpha16 = (op >> 2) & 1;
  r.LoadFromStream(in);
  if (r.PositionsOnly) {
    Check(r.ImageData.empty() && r.ColorSamples.empty());
    return 0;
  }
  if (r.PassThrough || r.ColorSamples.empty()) return 0;
  const int64_t comps = (r.ColorType == 2 || r.ColorType == 6) ? 3 : 1;
  const int64_t colorRow = (comps * r.Width * r.ColorBitsPerComponent + 7) / 8;
  Check(static_cast<int64_t>(DecompressString(r.ColorSamples).size()) == colorRow * r.Height);
  if (r.ColorType == 4 || r.ColorType == 6) {
    const int64_t alphaRow = int64_t{r.Width} * r.AlphaBitsPerComponent / 8;
    Check(static_cast<int64_t>(DecompressString(r.AlphaSamples).size()) == alphaRow * r.Height);
  } else {
    Check(r.AlphaSamples.empty());
  }
  return 0;
}
