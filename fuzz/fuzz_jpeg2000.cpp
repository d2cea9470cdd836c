// Fuzzes the JPEG 2000 bitmap: detection, decoding through OpenJPEG and the mapping of components
// to pixels (roles, precisions, subsampling, sYCC) on hostile JP2 files and codestreams. The first
// byte chooses whether a decoded picture is saved again (lossless or lossy) and read back. Errors
// must come back as EJpeg2000Error, never as a crash, a hang or library output.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/images/Jpeg2000Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TOrvelPDFLimits::SetBitmapPixelCap(1 << 18);
  const uint8_t op = data[0];
  plat::TMemoryStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  TJpeg2000Bitmap b;
  try {
    b.LoadFromStream(in);
  } catch (const EJpeg2000Error&) {
    return 0;
  }
  if (b.Empty() || !TOrvelPDFLimits::BitmapFits(b.Width(), b.Height())) std::abort();
  if ((op & 1) && int64_t{b.Width()} * b.Height() <= 4096) {
    b.Lossless = (op & 2) != 0;
    plat::TMemoryStream out;
    try {
      b.SaveToStream(out);
      out.SetPosition(0);
      TJpeg2000Bitmap back;
      back.LoadFromStream(out);
      if (back.Width() != b.Width() || back.Height() != b.Height()) std::abort();
    } catch (const EJpeg2000Error&) {
      std::abort();  // our own files always load
    }
  }
  return 0;
}
