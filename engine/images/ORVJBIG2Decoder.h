#pragma once
// TORVJBIG2Decoder: decodes page 1 of JBIG2 data (an embedded stream with optional globals, as in
// PDF JBIG2Decode images, or a JBIG2 file). The page is kept at a bit a pixel (rows packed most
// significant bit first, padded to whole bytes, 1 is black), as its regions are decoded.
// Errors on data the decoder refuses leave as EJBIG2Error.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/images/JBIG2Coding.h"

class TORVJBIG2Decoder {
 public:
  bool Decode(const std::string& data) { return DecodeWithGlobals(data, std::string()); }
  bool DecodeWithGlobals(const std::string& data, const std::string& globals);
  // Row `row` as Width bytes of 0/1; a row outside the bitmap gives Width zero bytes and false.
  bool GetScanline(int32_t row, TJBIG2ByteArray& out) const;
  // The packed page: RowBytes() bytes a row, Height rows (the padding bits are 0).
  int64_t RowBytes() const { return (int64_t{Width} + 7) / 8; }
  const std::vector<uint8_t>& Packed() const { return FPacked; }
  // Hands the packed page over (the decoder is empty afterwards).
  std::vector<uint8_t> TakePacked();
  int32_t Width = 0;
  int32_t Height = 0;

 private:
  std::vector<uint8_t> FPacked;
};
