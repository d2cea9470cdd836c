// Stream filters (Flate with predictors, ASCII85, LZW) and the decoding budgets they obey.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/core/OrvelPDFLimits.h"

namespace {

TEST(Limits, DefaultsSettersAndScope) {
  EXPECT_EQ(TOrvelPDFLimits::DecodedStreamCap(), int64_t{256} << 20);
  EXPECT_EQ(TOrvelPDFLimits::BitmapPixelCap(), int64_t{1} << 28);
  {
    TOrvelPDFLimits::TScope keep;
    TOrvelPDFLimits::SetDecodedStreamCap(1000);
    TOrvelPDFLimits::SetBitmapPixelCap(50);
    EXPECT_EQ(TOrvelPDFLimits::DecodedStreamCap(), 1000);
    EXPECT_EQ(TOrvelPDFLimits::BitmapPixelCap(), 50);
    TOrvelPDFLimits::SetDecodedStreamCap(0);  // not a budget: back to the default
    EXPECT_EQ(TOrvelPDFLimits::DecodedStreamCap(), TOrvelPDFLimits::DefaultDecodedStreamCap);
  }
  EXPECT_EQ(TOrvelPDFLimits::DecodedStreamCap(), TOrvelPDFLimits::DefaultDecodedStreamCap);
  EXPECT_EQ(TOrvelPDFLimits::BitmapPixelCap(), TOrvelPDFLimits::DefaultBitmapPixelCap);
}

TEST(Limits, BitmapFitsWithoutOverflow) {
  constexpr int64_t big = std::numeric_limits<int64_t>::max();
  struct Case { int64_t w, h; bool fits; } cases[] = {
      {16384, 16384, true},            // exactly 2^28
      {16385, 16384, false},
      {1, int64_t{1} << 28, true},
      {0, 10, false}, {10, 0, false}, {-1, -1, false},
      {big, big, false},               // the product would overflow 64 bits
      {big, 1, false}, {1, big, false},
      {int64_t{1} << 32, int64_t{1} << 32, false},  // product 2^64 wraps to 0 in 64 bits
  };
  for (const auto& c : cases)
    EXPECT_EQ(TOrvelPDFLimits::BitmapFits(c.w, c.h), c.fits) << c.w << " x " << c.h;
}

}  // namespace
