// Fuzzes the JPEG picture: header reading and decoding (24-bit, quantized 8-bit, CMYK with and
// without the inversion switch) of hostile data. The first byte chooses the options; the rest is
// the file. Fatal library errors must come back as EJPEGError, never as a crash or a hang.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/images/PDFJPEGImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // A lower pixel budget than the default keeps every run fast; the code paths are the same.
  TOrvelPDFLimits::SetBitmapPixelCap(1 << 20);
  const uint8_t op = data[0];
  plat::TMemoryStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  TPDFJPEGImage j;
  j.PixelFormat = (op & 1) ? jf8Bit : jf24Bit;
  try {
    j.LoadFromStream(in);
    if (op & 2) j.DecodeUninvertedCMYK();
    const plat::Bitmap& b = j.GetBitmap();
    if (!b.Empty() && (b.Width() != j.Width() || b.Height() != j.Height())) std::abort();
  } catch (const EJPEGError&) {
  }
  return 0;
}
