#include "engine/images/ORVJBIG2Decoder.h"

#include "engine/images/JBIG2StreamDecoder.h"

bool TORVJBIG2Decoder::DecodeWithGlobals(const std::string& data, const std::string& globals) {
  Width = 0;
  Height = 0;
  FRows.clear();
  if (data.empty()) return false;
  TJBIG2StreamDecoder decoder;
  if (!globals.empty()) decoder.SetGlobalData(globals);
  decoder.DecodeJBIG2(data);
  if (decoder.GetNumberOfPages() < 1) return false;
  TJBIG2Bitmap* page = decoder.GetPageBitmap();
  if (!page || page->Width() < 1 || page->Height() < 1) return false;
  Width = page->Width();
  Height = page->Height();
  FRows.resize(static_cast<size_t>(Height));
  for (int32_t y = 0; y < Height; ++y) FRows[static_cast<size_t>(y)].assign(page->Row(y), page->Row(y) + Width);
  return true;
}

bool TORVJBIG2Decoder::GetScanline(int32_t row, TJBIG2ByteArray& out) const {
  if (row < 0 || row >= Height) {
    out.assign(static_cast<size_t>(Width), 0);
    return false;
  }
  out = FRows[static_cast<size_t>(row)];
  return true;
}
