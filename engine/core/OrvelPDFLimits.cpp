/*
 * Sets and checks the process-wide decoding budgets. Each setter stores a relaxed atomic and falls
 * back to the default for values below 1. The pixel cap is also passed to the platform bitmap
 * reader, so both enforce one limit.
 */
#include "engine/core/OrvelPDFLimits.h"

#include "platform/Bitmap.h"

// Keeps the engine's and platform's starting pixel budgets equal at compile time.
static_assert(plat::Bitmap::DefaultPixelBudget == TOrvelPDFLimits::DefaultBitmapPixelCap);

void TOrvelPDFLimits::SetDecodedStreamCap(int64_t Bytes) {
  DecodedStreamCap_.store(Bytes > 0 ? Bytes : DefaultDecodedStreamCap, std::memory_order_relaxed);
}

void TOrvelPDFLimits::SetBitmapPixelCap(int64_t Pixels) {
  BitmapPixelCap_.store(Pixels > 0 ? Pixels : DefaultBitmapPixelCap, std::memory_order_relaxed);
  // The platform's bitmap reader has the same budget.
  plat::Bitmap::SetPixelBudget(BitmapPixelCap());
}

bool TOrvelPDFLimits::BitmapFits(int64_t Width, int64_t Height) {
  if (Width < 1 || Height < 1) return false;
  const int64_t cap = BitmapPixelCap();
  // Floor division keeps the test exact: with cap 100 and Height 7, cap / Height is 14, so Width
  // 14 fits (98) and Width 15 fails (105).
  return Width <= cap / Height;  // Width * Height <= cap without forming the product
}

void TOrvelPDFLimits::Reset() {
  SetDecodedStreamCap(DefaultDecodedStreamCap);
  SetBitmapPixelCap(DefaultBitmapPixelCap);
}
