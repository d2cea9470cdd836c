#pragma once
// PageBitmap: one page image of the scan list. Bilevel (1 bit per pixel, rows MSB-first, a set
// bit is black and a clear bit white, as scanners deliver line art and as the image-pages writer
// codes it with CCITT), grey (8 bits per pixel, 0 black to 255 white, as scanners deliver grey
// scans) or colour (24 bits per pixel stored B, G, R). Rows are top-down. The pixels live in a
// platform bitmap (pf1bit with the palette {white, black}, pf8bit with a grey ramp, or pf24bit),
// so handing a page to the writer is a copy. Rotation and cropping are done here, row by row, so
// a page keeps its kind (a bilevel page stays open to Group 3/4 coding, a grey page is never
// widened to three samples).
//
// A page read from a JPEG file may keep that file's coded bytes (SourceJPEG), so the writer can
// store them as they are instead of coding the pixels again. Rotation and cropping give pages
// without them; code that changes the pixels of a page through Row() must clear them.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Bitmap.h"

// Raised when a page would exceed the bitmap budget (plat::Bitmap::PixelBudget()) or has an
// invalid size; nothing is allocated then.
class EPageBitmapBudget : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PageRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

enum class PageKind { Bilevel, Grey, Colour };

class PageBitmap {
 public:
  PageBitmap() = default;
  // A white page of the given size. Raises EPageBitmapBudget when Width x Height is over the
  // budget or a side is below 1.
  PageBitmap(int32_t Width, int32_t Height, PageKind Kind);
  PageBitmap(int32_t Width, int32_t Height, bool Bilevel)
      : PageBitmap(Width, Height, Bilevel ? PageKind::Bilevel : PageKind::Colour) {}

  // True when Width x Height pixels fit the bitmap budget (and both sides are at least 1).
  static bool FitsBudget(int64_t Width, int64_t Height);

  int32_t Width() const { return bmp_.Width(); }
  int32_t Height() const { return bmp_.Height(); }
  bool Empty() const { return bmp_.Empty(); }
  PageKind Kind() const {
    return bmp_.PixelFormat() == plat::pf1bit ? PageKind::Bilevel
           : bmp_.PixelFormat() == plat::pf8bit ? PageKind::Grey
                                                : PageKind::Colour;
  }
  bool Bilevel() const { return Kind() == PageKind::Bilevel; }
  bool Grey() const { return Kind() == PageKind::Grey; }

  // Row Y, top-down: (Width + 7) / 8 bytes when bilevel (1 = black), Width bytes when grey,
  // Width * 3 bytes B, G, R when colour (rows are padded; the padding is not part of the picture).
  uint8_t* Row(int32_t Y) { return bmp_.ScanLine(Y); }
  const uint8_t* Row(int32_t Y) const { return bmp_.ScanLine(Y); }
  int64_t RowBytes() const { return bmp_.RowBytes(); }

  // Black (bilevel, or a grey or colour pixel of 0) or the pixel's colour as 0x00RRGGBB;
  // out-of-range coordinates give 0.
  bool IsBlack(int32_t X, int32_t Y) const;
  uint32_t Rgb(int32_t X, int32_t Y) const;

  // The page turned by 90 degrees: clockwise or anticlockwise.
  PageBitmap Rotated90(bool Clockwise) const;
  // The part inside Rect (clipped to the page); an empty intersection gives an empty page.
  PageBitmap Cropped(const PageRect& Rect) const;

  // The pixels as a platform bitmap (pf1bit {white, black}, pf8bit grey or pf24bit), for the writer.
  const plat::Bitmap& Bitmap() const { return bmp_; }

  // The JPEG file the pixels were decoded from (its whole bytes), or null.
  const std::shared_ptr<const std::string>& SourceJPEG() const { return jpeg_; }
  void SetSourceJPEG(std::shared_ptr<const std::string> Bytes) { jpeg_ = std::move(Bytes); }

  // Same size, kind and pixels (the source JPEG bytes are not compared).
  bool operator==(const PageBitmap& Other) const;

 private:
  int BytesPerPixel() const { return Grey() ? 1 : 3; }

  plat::Bitmap bmp_;
  std::shared_ptr<const std::string> jpeg_;
};
