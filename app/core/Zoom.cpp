/*
 * Turns typed zoom texts and page fits into zoom percents kept within
 * MinZoomPercent..MaxZoomPercent, and percents into a rendering resolution. ParseZoomText and
 * FitZoom both end in ClampZoom, so neither can return a zoom outside that range.
 */
#include "app/core/Zoom.h"

#include "app/core/TextTools.h"

#include <cmath>

// The product is taken in 64 bits so a large zoom times 72 cannot overflow 32 bits; 150 gives
// 10800 / 100 = 108.
int32_t ZoomToDpi(int32_t Zoom) { return static_cast<int32_t>(static_cast<int64_t>(Zoom) * 72 / 100); }

int32_t ClampZoom(int64_t Zoom) {
  if (Zoom < MinZoomPercent) return MinZoomPercent;
  if (Zoom > MaxZoomPercent) return MaxZoomPercent;
  return static_cast<int32_t>(Zoom);
}

std::optional<int32_t> ParseZoomText(const std::string& Text) {
  std::string number = Text;
  while (!number.empty() && (number.back() == ' ' || number.back() == '\t')) number.pop_back();
  // Trailing blanks go first, so " 75 % " loses its blank and then its "%", and ParseInteger
  // accepts the " 75 " left over.
  if (!number.empty() && number.back() == '%') number.pop_back();
  // A long run of digits is still a number: clamped instead of refused.
  const std::optional<int32_t> zoom = ParseInteger(number, TIntegerRange::Saturate);
  if (!zoom) return std::nullopt;
  return ClampZoom(*zoom);
}

std::optional<int32_t> FitZoom(int32_t Client, double PageSide) {
  // Written as !(PageSide > 0) so that a NaN side is refused as well.
  if (!(PageSide > 0) || !std::isfinite(PageSide)) return std::nullopt;
  double q = static_cast<double>(Client) * 100.0 / PageSide;
  if (!std::isfinite(q)) return std::nullopt;
  // The upper bound is tested on the double, so a huge quotient is clamped here and never
  // converted to int64.
  if (q > MaxZoomPercent) return MaxZoomPercent;
  // Client 800 over a 612-point side gives 130.72, which rounds to 131.
  return ClampZoom(static_cast<int64_t>(std::nearbyint(q)));
}
