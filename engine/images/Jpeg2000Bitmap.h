#pragma once
// TJpeg2000Bitmap: a bitmap that loads a JPEG 2000 image (a JP2 file or a bare J2K codestream)
// through OpenJPEG and saves itself as a JP2 file.
//
// Loading maps the decoded components to the bytes of 8-, 24- or 32-bit pixels (B, G, R, fourth
// byte) by their role: red, green and blue of an sRGB image, the luminance of a greyscale one,
// Y, Cb and Cr of an sYCC image (converted to RGB), an opacity channel to the fourth byte, and
// components of no known role in reverse order. Samples of other precisions are scaled to bytes;
// subsampled components are replicated. Library messages are kept (LastMessages), never printed.
// Errors raise EJpeg2000Error, and a failed load leaves the bitmap as it was.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Stream.h"

class EJpeg2000Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TJpeg2000Bitmap : public plat::Bitmap {
 public:
  TJpeg2000Bitmap() = default;

  // Lossless saving (rate 0); otherwise the rate follows Quality (1..100; other values are
  // clamped into that range).
  bool Lossless = false;
  uint8_t Quality = 80;

  // Kept for callers (the image decoder sets it for DeviceCMYK images); loading and saving do not
  // depend on it.
  void SetCMYKFlag(bool Flag) { cmyk_ = Flag; }
  bool CMYKFlag() const { return cmyk_; }

  // Decodes the JPEG 2000 data from the stream's position to its end; the stream is left at its
  // end. "Unknown JPEG 2000 file type" or "JPEG 2000 image decoding failed" (also for an image
  // over the engine's bitmap budget).
  void LoadFromStream(plat::TStream& Stream) override;
  // Writes the bitmap as a JP2 file: 24-bit pixels as three components, 32-bit as four (the
  // fourth an opacity channel); other formats are converted to 24 bits first.
  void SaveToStream(plat::TStream& Stream) const override;

  // The rate of one quality layer for Components components of a Width x Height image (0 when
  // lossless): x / (x * 100 / (115 - quality)^2 + 550 + 142 * (components - 1)), x = W * H * C,
  // in single precision.
  static float CompressionRate(int32_t Width, int32_t Height, int32_t Components, uint8_t Quality, bool Lossless);

  // Bits per sample of the first component of the last loaded image (before scaling to bytes).
  int32_t Precision() const { return precision_; }

  // The error, warning and information texts the library gave during the last load or save.
  const std::string& LastMessages() const { return messages_; }

 private:
  bool cmyk_ = false;
  int32_t precision_ = 8;
  mutable std::string messages_;
};
