#pragma once
// TPDFJPEGImage: the engine's JPEG picture over libjpeg (IJG 6b interface, library version 62).
// It holds JPEG data, decodes it on demand into a bitmap and encodes a bitmap into JPEG data.
// Users: the JPEG page export (encode at a chosen quality), the image decoder's DCT path for
// DeviceCMYK images (decode, converting CMYK through a colour manager) and the conversion of JPEG
// streams for the cairo surface.
//
// Pixel rows pass in the component order of Windows bitmaps (B, G, R). CMYK pictures are turned
// into RGB through a colour manager of the picture's own (or one the caller supplies); a switch
// takes the CMYK samples as stored instead of inverted. A fatal libjpeg error abandons the
// operation without returning into the library and raises EJPEGError; warnings are ignored.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/images/PDFColorManager.h"
#include "platform/Bitmap.h"
#include "platform/Device.h"
#include "platform/Graphic.h"
#include "platform/Stream.h"

// Raised on a fatal libjpeg error (damaged or unsupported data) and on a picture over the
// engine's bitmap budget; the text is the library's message.
class EJPEGError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The JPEG data shared by pictures assigned from one another.
struct TJPEGData {
  plat::TMemoryStream Data;
  int32_t Height = 0;
  int32_t Width = 0;
  bool Grayscale = false;  // the JPEG colour space is greyscale
};

enum TJPEGPixelFormat : uint8_t { jf24Bit = 0, jf8Bit = 1 };

// Progress of a decode or an encode. Stage 0 starting (0 %), 1 running, 2 ending (100 %, or 0 %
// when an error is leaving). While running, the band of rows decoded since the last notice is
// [BandTop, BandBottom) and Redraw is set when it holds 4 rows or more.
struct TJPEGProgress {
  int Stage = 0;
  int Percent = 0;
  int32_t BandTop = 0;
  int32_t BandBottom = 0;
  bool Redraw = false;
};

class TPDFJPEGImage : public plat::Graphic {
 public:
  // Unit-wide defaults copied into every new picture.
  static inline uint8_t DefaultQuality = 90;
  static inline TJPEGPixelFormat DefaultPixelFormat = jf24Bit;
  static inline bool DefaultProgressive = false;

  TPDFJPEGImage();
  ~TPDFJPEGImage() override;
  TPDFJPEGImage(const TPDFJPEGImage&) = delete;
  TPDFJPEGImage& operator=(const TPDFJPEGImage&) = delete;

  TJPEGPixelFormat PixelFormat = DefaultPixelFormat;
  uint8_t Quality = DefaultQuality;     // 1..100, used when saving
  bool Progressive = DefaultProgressive;  // the data has several scans (information only)
  bool PaletteModified = false;          // set when a decode or a load gave a new palette

  // Called with each progress notice; returning false abandons the operation quietly (a decode
  // keeps what it decoded, an encode leaves the picture with new empty data).
  std::function<bool(const TJPEGProgress&)> OnProgress;
  // Called when the picture changes (data loaded).
  std::function<void()> OnChange;

  // Uses the caller's colour manager (not freed by the picture) for CMYK pictures; null is ignored.
  void SetColorManager(TPDFColorManager* Manager);
  TPDFColorManager& ColorManager() const { return *manager_; }

  // New empty data and a copy of the bitmap; JPEG data is made from it when saved.
  void AssignBitmap(const plat::Bitmap& Source);
  // Shares the other picture's data and copies its bitmap if it has one.
  void Assign(const TPDFJPEGImage& Source);
  // The decoded picture.
  void AssignTo(plat::Bitmap& Destination);

  // The rest of the stream as JPEG data; the header gives size and colour space. Raises
  // EStreamError when the stream cannot be read and EJPEGError when the header cannot.
  void LoadFromStream(plat::TStream& Stream) override;
  // Compresses first when there is no JPEG data, then writes the data's bytes (nothing for a
  // picture without data or bitmap).
  void SaveToStream(plat::TStream& Stream) const override;
  // The data as a 32-bit byte count followed by the bytes (count 0 for no data).
  void ReadData(plat::TStream& Stream);
  void WriteData(plat::TStream& Stream) const;
  // The decoded picture as a Windows BMP file.
  void SaveBitmapToStream(plat::TStream& Stream);

  // Takes CMYK samples as stored from now on and decodes again (once).
  void DecodeUninvertedCMYK();
  // Decodes at 1/ScaleDenom of the full size (1, 2, 4 or 8: the DCT scaling of the decoder, each
  // side rounded up); other values decode at full size. Set before the picture is first decoded.
  int32_t ScaleDenom = 1;
  bool UninvertedCMYK() const { return uninverted_; }

  // The decoded bitmap (decodes when none is held).
  const plat::Bitmap& GetBitmap();
  // The decoded bitmap handed over to the caller (decodes when none is held); the picture holds
  // none afterwards and decodes again when asked.
  plat::Bitmap TakeBitmap();
  // Decodes a colour picture (three channels, or CMYK converted in place as a decode converts
  // it) at 1/ScaleDenom straight into Into as 32-bit pixels B, G, R, 255, the library writing the
  // rows where they stay: no bitmap in between. False, with Into untouched, for a grey picture.
  // Rows the data does not reach are black; errors raise as a decode's do.
  bool DecodeToImage(plat::Image& Into);
  // Takes CMYK samples as stored (or inverted) from the next decode on, without decoding now.
  void SetUninvertedCMYK(bool Uninverted) {
    if (uninverted_ != Uninverted) bitmap_.reset();
    uninverted_ = Uninverted;
  }
  // Encodes the held bitmap into new JPEG data.
  void Compress();

  int32_t Width() const override;
  int32_t Height() const override;
  bool Empty() const override;
  // The size is the data's: these do nothing.
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  // Draws the decoded bitmap (decoding it when none is held, CMYK through the colour manager)
  // stretched into Rect; nothing for an empty picture. A decoding error raises as GetBitmap's.
  void Draw(plat::gdi::DC& Canvas, const plat::TRect& Rect) override;
  // Both hold JPEG data with equal bytes, or neither does and they share one data record.
  bool Equals(const TPDFJPEGImage& Other) const;
  bool Grayscale() const { return data_->Grayscale; }
  const std::string& JPEGBytes() const { return data_->Data.Bytes(); }

 private:
  void NewData();
  void ReadHeader();
  void Decode();
  void ConvertCMYKToRGB(plat::Bitmap& Pixels) const;
  // Width ink pixels of 4 bytes to B, G, R and Alpha in place.
  void ConvertCMYKRow(uint8_t* Pixels, int32_t Width, uint8_t Alpha) const;
  void Changed();

  std::shared_ptr<TJPEGData> data_;
  std::unique_ptr<plat::Bitmap> bitmap_;
  bool uninverted_ = false;
  std::unique_ptr<TPDFSimpleColorManager> ownManager_;
  TPDFColorManager* manager_ = nullptr;
};

// A JPEG file (24-bit colour at Quality, the settings Compress uses, so the same bytes for the
// same pixels) written into Target a row at a time as it is coded: Rows(y) gives row y (0 is the
// top) as Width pixels of 4 bytes B, G, R, unused, asked for in order and read before the next is
// asked for. A side over the format's 65,500 pixels raises EJPEGError before anything is written;
// errors of the library raise EJPEGError, of the stream its own, of Rows whatever it raises.
void WriteJPEGRows(plat::TStream& Target, int32_t Width, int32_t Height, int32_t Quality,
                   const std::function<const uint8_t*(int32_t Row)>& Rows);
