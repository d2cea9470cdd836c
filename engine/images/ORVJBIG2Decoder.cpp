/*
 * Decodes JBIG2 data, with optional globals, through the stream decoder and keeps page 1 as packed
 * rows with its Width and Height. TakePacked hands those rows over; GetScanline unpacks one row to
 * a byte a pixel.
 */
#include "engine/images/ORVJBIG2Decoder.h"

#include "engine/images/JBIG2StreamDecoder.h"

bool TORVJBIG2Decoder::DecodeWithGlobals(const std::string& data, const std::string& globals) {
  Width = 0;
  Height = 0;
  // Swapping with an empty vector frees the old page, so any false return leaves zero sizes and no
  // data.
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
  // The page's rows are packed already: they are handed over as they are.
  FPacked = page->TakeData();
  return true;
}

std::vector<uint8_t> TORVJBIG2Decoder::TakePacked() {
  std::vector<uint8_t> out;
  out.swap(FPacked);
  // With zero sizes, a later GetScanline returns false instead of reading the moved-out buffer.
  Width = Height = 0;
  return out;
}

bool TORVJBIG2Decoder::GetScanline(int32_t row, TJBIG2ByteArray& out) const {
  out.assign(static_cast<size_t>(Width), 0);
  if (row < 0 || row >= Height) return false;
  const uint8_t* s = FPacked.data() + size_t(int64_t{row} * RowBytes());
  // Pixel x sits in byte x >> 3, most significant bit first: x = 10 reads byte 1, shifted right by
  // 5.
  for (int32_t x = 0; x < Width; ++x) out[size_t(x)] = uint8_t((s[x >> 3] >> (7 - (x & 7))) & 1);
  return true;
}
