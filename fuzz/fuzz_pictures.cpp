// Fuzzes the picture loaders of the imaging layer (BMP, PNG, JPEG, TIFF, GIF, with and without
// colour management) and the encoders fed with what they decoded. The first byte chooses the
// options and the encoder; the rest is the file. Decoded frames are checked against their sizes,
// and what an encoder writes must load again with the same size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ImageCodec.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t op = data[0];
  plat::PictureLoadOptions options;
  // A small budget keeps every run fast; the code paths are those of the default budget.
  options.MaxPixels = 1 << 20;
  options.MaxFrames = 64;
  options.ColorManaged = op & 1;
  plat::DecodedPicture picture;
  try {
    picture = plat::LoadPicture(std::string(reinterpret_cast<const char*>(data + 1), size - 1), options);
  } catch (const plat::EPictureError&) {
    return 0;
  }
  Check(!picture.Frames.empty() && picture.DpiX > 0 && picture.DpiY > 0);
  int64_t pixels = 0;
  for (const plat::PictureFrame& f : picture.Frames) {
    Check(f.Pixels.Width > 0 && f.Pixels.Height > 0);
    Check(f.Pixels.Pixels.size() == size_t(f.Pixels.Width) * size_t(f.Pixels.Height) * 4);
    Check(f.Indexed.Empty() || (f.Indexed.Width() == f.Pixels.Width && f.Indexed.Height() == f.Pixels.Height));
    pixels += int64_t{f.Pixels.Width} * f.Pixels.Height;
  }
  Check(pixels <= options.MaxPixels);
  const plat::PictureFrame& first = picture.Frames.front();
  plat::TMemoryStream out;
  try {
    switch ((op >> 1) & 3) {
      case 0: return 0;
      case 1: plat::WritePicturePng(first, picture.DpiX, picture.DpiY, out); break;
      case 2: plat::WritePictureJpeg(first, picture.DpiX, picture.DpiY, 75, out); break;
      case 3: plat::WritePictureGif(first, out); break;
    }
  } catch (const plat::EPictureError&) {
    std::abort();  // a decoded frame is always writable
  }
  out.SetPosition(0);
  const plat::DecodedPicture again = plat::LoadPicture(out, options);
  Check(again.Frames.size() == 1 && again.Frames[0].Pixels.Width == first.Pixels.Width &&
        again.Frames[0].Pixels.Height == first.Pixels.Height);
  return 0;
}
