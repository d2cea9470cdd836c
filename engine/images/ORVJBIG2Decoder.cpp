#include "engine/images/ORVJBIG2Decoder.h"

#include "engine/images/JBIG2StreamDecoder.h"

bool TORVJBIG2Decoder::DecodeWithGlobals(const std::string& data, const std::string& globals) {
  Width = 0;
  Height = 0;
  std::vector<uint8_t>().swap(FPacked);
  if (data.empty()) return false;
  TJBIG2StreamDecoder decoder;
  if (!globals.empty()) decoder.SetGlobalData(globals);
  decoder.DecodeJBIG2(data);
  if (decoder.GetNumberOfPages() < 1) return false;
  TJBIG2Bitmap* page = decoder.GetPageBitmap();
  if (!page || page->Width() < 1 || page->Height() < 1) return false;
  Width = page->Width();
  Height = page->Height();
  const int64_t rowBytes = RowBytes();
  FPacked.assign(size_t(rowBytes * Height), 0);
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* s = page->Row(y);
    uint8_t* d = FPacked.data() + size_t(y * rowBytes);
    int32_t x = 0;
    for (; x + 8 <= Width; x += 8, s += 8)
      *d++ = uint8_t((s[0] & 1) << 7 | (s[1] & 1) << 6 | (s[2] & 1) << 5 | (s[3] & 1) << 4 | (s[4] & 1) << 3 |
                     (s[5] & 1) << 2 | (s[6] & 1) << 1 | (s[7] & 1));
    for (int bit = 7; x < Width; ++x, ++s, --bit) *d |= uint8_t((*s & 1) << bit);
  }
  return true;
}

std::vector<uint8_t> TORVJBIG2Decoder::TakePacked() {
  std::vector<uint8_t> out;
  out.swap(FPacked);
  Width = Height = 0;
  return out;
}

bool TORVJBIG2Decoder::GetScanline(int32_t row, TJBIG2ByteArray& out) const {
  out.assign(static_cast<size_t>(Width), 0);
  if (row < 0 || row >= Height) return false;
  const uint8_t* s = FPacked.data() + size_t(int64_t{row} * RowBytes());
  for (int32_t x = 0; x < Width; ++x) out[size_t(x)] = uint8_t((s[x >> 3] >> (7 - (x & 7))) & 1);
  return true;
}
