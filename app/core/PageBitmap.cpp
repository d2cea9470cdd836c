/*
 * PageBitmap wraps plat::Bitmap in one of three kinds: 1-bit with a palette (0 white, 1 black),
 * 8-bit with a grey ramp, or 24-bit colour. The constructor refuses sizes over the budget. Pixel
 * reads, rotation, cropping and comparison each branch on Bilevel, because a 1-bit row packs eight
 * pixels per byte, leftmost in the high bit. Colour pixels are stored in B, G, R order. Every new
 * bitmap starts white, and Rotated90 and Cropped rely on that: they only set black bits.
 */
#include "app/core/PageBitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

bool PageBitmap::FitsBudget(int64_t Width, int64_t Height) {
  if (Width < 1 || Height < 1) return false;
  if (Width > INT32_MAX || Height > INT32_MAX) return false;
  const int64_t budget = plat::Bitmap::PixelBudget();
  // Dividing the budget by Height avoids overflowing Width * Height. The byte limit is then
  // checked at 3 bytes per pixel whatever the kind; it cannot overflow because the first test
  // already holds the product to the budget.
  return Width <= budget / Height && Width * Height * 3 <= plat::Bitmap::MaxBytes;
}

PageBitmap::PageBitmap(int32_t Width, int32_t Height, PageKind Kind) {
  if (!FitsBudget(Width, Height))
    throw EPageBitmapBudget("The image of " + std::to_string(Width) + " x " + std::to_string(Height) +
                            " pixels is larger than the bitmap budget.");
  switch (Kind) {
    case PageKind::Bilevel:
      // Bits set to 0 select palette entry 0, which is white; the grey and colour kinds start at
      // 0xFF, which is also white.
      bmp_ = plat::Bitmap(Width, Height, plat::pf1bit, uint8_t(0));
      bmp_.SetPalette({{255, 255, 255}, {0, 0, 0}});
      break;
    case PageKind::Grey: {
      bmp_ = plat::Bitmap(Width, Height, plat::pf8bit, uint8_t(0xFF));
      std::vector<plat::TPaletteEntry> ramp(256);
      for (int i = 0; i < 256; ++i) ramp[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
      bmp_.SetPalette(std::move(ramp));
      break;
    }
    case PageKind::Colour: bmp_ = plat::Bitmap(Width, Height, plat::pf24bit, uint8_t(0xFF)); break;
  }
}

bool PageBitmap::IsBlack(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return false;
  // Reads bit 7 - X % 8 of byte X / 8; for example, X = 10 reads bit 5 of byte 1.
  if (Bilevel()) return (Row(Y)[X / 8] >> (7 - X % 8)) & 1;
  return Rgb(X, Y) == 0;
}

uint32_t PageBitmap::Rgb(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return 0;
  if (Bilevel()) return IsBlack(X, Y) ? 0 : 0xFFFFFF;
  // The grey level is copied into red, green and blue: 0x80 gives 0x808080.
  if (Grey()) return uint32_t(Row(Y)[X]) * 0x010101u;
  const uint8_t* p = Row(Y) + int64_t{X} * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

PageBitmap PageBitmap::Rotated90(bool Clockwise) const {
  if (Empty()) return {};
  const int32_t w = Width(), h = Height();
  // The sides swap, so w x h becomes h x w, and each target row gathers one source column. For
  // example, turning clockwise with h = 2, target (0, 0) takes source (0, 1), the bottom-left
  // pixel.
  PageBitmap out(h, w, Kind());
  // Target (tx, ty) takes source (sx, sy): clockwise sx = ty, sy = h - 1 - tx; anticlockwise
  // sx = w - 1 - ty, sy = tx.
  for (int32_t ty = 0; ty < w; ++ty) {
    uint8_t* dst = out.Row(ty);
    const int32_t sx = Clockwise ? ty : w - 1 - ty;
    if (Bilevel()) {
      const int shift = 7 - sx % 8;
      const int64_t byte = sx / 8;
      for (int32_t tx = 0; tx < h; ++tx) {
        const int32_t sy = Clockwise ? h - 1 - tx : tx;
        // Only black bits are ORed in, because the new bitmap starts with every bit 0, which is
        // white.
        if ((Row(sy)[byte] >> shift) & 1) dst[tx / 8] |= uint8_t(0x80 >> (tx % 8));
      }
    } else {
      const int n = BytesPerPixel();
      for (int32_t tx = 0; tx < h; ++tx) {
        const int32_t sy = Clockwise ? h - 1 - tx : tx;
        std::memcpy(dst + int64_t{tx} * n, Row(sy) + int64_t{sx} * n, size_t(n));
      }
    }
  }
  return out;
}

PageBitmap PageBitmap::Cropped(const PageRect& Rect) const {
  // The rectangle is clipped to the bitmap using 64-bit values, so Left + Width cannot overflow.
  // For example, Left -5 with Width 20 on a bitmap 10 wide keeps columns 0 to 9. A rectangle that
  // does not overlap the bitmap gives an empty bitmap.
  const int64_t l = std::max<int64_t>(Rect.Left, 0), t = std::max<int64_t>(Rect.Top, 0);
  const int64_t r = std::min<int64_t>(int64_t{Rect.Left} + Rect.Width, Width());
  const int64_t b = std::min<int64_t>(int64_t{Rect.Top} + Rect.Height, Height());
  if (r <= l || b <= t) return {};
  PageBitmap out(int32_t(r - l), int32_t(b - t), Kind());
  for (int64_t y = t; y < b; ++y) {
    const uint8_t* src = Row(int32_t(y));
    uint8_t* dst = out.Row(int32_t(y - t));
    if (Bilevel()) {
      for (int64_t x = l; x < r; ++x)
        if ((src[x / 8] >> (7 - x % 8)) & 1) dst[(x - l) / 8] |= uint8_t(0x80 >> ((x - l) % 8));
    } else {
      // Grey and colour rows are byte-aligned, so each row is copied with a single memcpy.
      std::memcpy(dst, src + l * BytesPerPixel(), size_t((r - l) * BytesPerPixel()));
    }
  }
  return out;
}

bool PageBitmap::operator==(const PageBitmap& Other) const {
  if (Width() != Other.Width() || Height() != Other.Height() || Kind() != Other.Kind()) return false;
  if (Empty()) return true;
  // For bilevel bitmaps, whole bytes are compared first, then the last partial byte is masked to
  // its used high bits, so padding is ignored. For example, width 13 gives full 1, rest 5 and mask
  // 0xF8.
  const int64_t full = Bilevel() ? Width() / 8 : RowBytes();
  const int rest = Bilevel() ? Width() % 8 : 0;
  const uint8_t mask = uint8_t(0xFF00 >> rest);
  for (int32_t y = 0; y < Height(); ++y) {
    if (std::memcmp(Row(y), Other.Row(y), size_t(full)) != 0) return false;
    if (rest && ((Row(y)[full] ^ Other.Row(y)[full]) & mask)) return false;
  }
  return true;
}
