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
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Stream.h"

class EJpeg2000Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct opj_image;

// TJpeg2000Decoder: one JPEG 2000 image decoded from memory, optionally at a lower resolution, and
// read out a row at a time in the pixel layout TJpeg2000Bitmap loads (so no second whole copy of
// the picture is made). Open reads the header; Decode decodes the samples (the data must stay
// alive until then); ReadRow converts one row; Release frees the samples. Errors raise
// EJpeg2000Error with the texts of TJpeg2000Bitmap::LoadFromStream.
class TJpeg2000Decoder {
 public:
  TJpeg2000Decoder();
  ~TJpeg2000Decoder();
  TJpeg2000Decoder(const TJpeg2000Decoder&) = delete;
  TJpeg2000Decoder& operator=(const TJpeg2000Decoder&) = delete;

  // Reads the header of a JP2 file or a bare codestream (checked against the bitmap budget, or
  // with SourceCapFactor above 1 against that many times the budget: a caller that decodes the
  // image reduced, whose decoded size Decode checks against the budget itself).
  void Open(const uint8_t* Data, size_t Size, int64_t SourceCapFactor = 1);
  // Decodes the samples. Reduction (1, 2, 4, ...) asks for the image divided by that power of two
  // through the codestream's resolution levels; the largest reduction at most that large the
  // codestream has is applied (never more, so the image stays at least as large as asked for).
  // Returns the reduction applied. The codec and its copy of the data are freed on return.
  int32_t Decode(int32_t Reduction = 1);
  // The image size: the full size after Open, the decoded size after Decode.
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // 1 (grey), 3 (B, G, R) or 4 (B, G, R, opacity or the fourth component) bytes a pixel.
  int32_t BytesPerPixel() const { return bytesPerPixel_; }
  // Bits per sample of the first component (before scaling to bytes).
  int32_t Precision() const { return precision_; }
  // The reduction the last Decode applied (1: full size).
  int32_t Reduction() const { return reduction_; }
  // Row Y (0 <= Y < Height()) as Width() pixels of BytesPerPixel() bytes. In a reduced image
  // each pixel stands for the centre of the block of full-size pixels it covers: a lower
  // resolution of the codestream samples each block near its top-left pixel, so its rows are
  // moved by (Reduction() - 1) / 2 full-size pixels (a bilinear step to the right and down).
  // Rows read in order cost one conversion each.
  void ReadRow(int32_t Y, uint8_t* Out) const;
  // Row Y as the codec gives it (not moved).
  void ReadCodecRow(int32_t Y, uint8_t* Out) const;
  // Frees the decoded samples (ReadRow may not be called after).
  void Release();
  // Marks the image as one of CMYK samples (the image decoder sets it for DeviceCMYK images and
  // converts the four components of such an image as C, M, Y, K); decoding does not depend on it.
  void SetCMYKFlag(bool Flag) { cmyk_ = Flag; }
  bool CMYKFlag() const { return cmyk_; }
  const std::string& Messages() const { return messages_; }

 private:
  void Close();
  struct TCodecState;
  TCodecState* codec_ = nullptr;
  opj_image* image_ = nullptr;
  int32_t width_ = 0, height_ = 0, bytesPerPixel_ = 1, precision_ = 8, reduction_ = 1;
  // Codec rows kept for ReadRow of a reduced image (two rows and the index of the first).
  mutable std::vector<uint8_t> rows_;
  mutable int32_t rowsAt_ = -1;
  bool greyAlpha_ = false, sycc_ = false, cmyk_ = false;
  std::string messages_;
};

class TJpeg2000Bitmap : public plat::Bitmap {
 public:
  TJpeg2000Bitmap() = default;

  // Lossless saving (rate 0); otherwise the rate follows Quality (1..100; other values are
  // clamped into that range).
  bool Lossless = false;
  uint8_t Quality = 80;

  // Kept for callers (the image decoder, which reads JPEG 2000 data through TJpeg2000Decoder,
  // sets the decoder's flag for DeviceCMYK images); loading and saving do not depend on it.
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
