#pragma once
// TIFF files written by the platform's image encoder (what the "image/tiff" encoder of GDI+
// wrote): a colour image as 8-bit RGB with LZW compression, or a bilevel image with CCITT Group 4
// (T.6) compression, each one strip, little-endian, with the resolution in dots per inch.
// Also the Group 4 coder itself, over the shared fax code tables.
#include <cstdint>
#include <string>

#include "platform/Device.h"
#include "platform/Stream.h"

namespace plat {

// Group 4 (T.6) coding of packed bilevel rows (most significant bit first, 1 = black), Stride
// bytes apart, ended by the end-of-facsimile-block code and padded to a byte.
std::string EncodeFaxG4(const uint8_t* Rows, int32_t Width, int32_t Height, int64_t Stride);

// TIFF LZW coding (codes of 9 to 12 bits, most significant bit first, with the clear and
// end-of-information codes), as a TIFF strip holds it.
std::string EncodeTiffLZW(const uint8_t* Data, int64_t Size);

// A 24-bit RGB TIFF of the picture (BGRA pixels; alpha dropped), LZW-compressed.
void WriteTiffRGB(const Image& Picture, double DpiX, double DpiY, TStream& Target);
// A bilevel Group 4 TIFF (WhiteIsZero) of the picture: a pixel is black when its luminance
// (0.299 R + 0.587 G + 0.114 B) is below 128.
void WriteTiffG4(const Image& Picture, double DpiX, double DpiY, TStream& Target);

}  // namespace plat
