#include "app/core/Zoom.h"

#include "app/core/TextTools.h"

#include <charconv>
#include <cmath>

int32_t ZoomToDpi(int32_t Zoom) { return static_cast<int32_t>(static_cast<int64_t>(Zoom) * 72 / 100); }

int32_t ClampZoom(int64_t Zoom) {
  if (Zoom < MinZoomPercent) return MinZoomPercent;
  if (Zoom > MaxZoomPercent) return MaxZoomPercent;
  return static_cast<int32_t>(Zoom);
}

namespace {
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}
std::optional<int64_t> ParseWide(const std::string& Text) {
  std::string t = Trim(Text);
  const char* b = t.data();
  const char* e = b + t.size();
  if (b != e && *b == '+') ++b;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  if (b == e || ec != std::errc() || end != e) return std::nullopt;
  return v;
}
}  // namespace

std::optional<int32_t> ParseIntText(const std::string& Text) { return ParseInteger(Text); }

std::optional<int32_t> ParseZoomText(const std::string& Text) {
  std::string t = Trim(Text);
  if (!t.empty() && t.back() == '%') t.pop_back();
  // A long run of digits is still a number: clamp instead of refusing it.
  std::string digits = Trim(t);
  auto v = ParseWide(digits);
  if (!v) {
    bool allDigits = !digits.empty();
    for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
    if (!allDigits) return std::nullopt;
    return MaxZoomPercent;
  }
  return ClampZoom(*v);
}

std::optional<int32_t> FitZoom(int32_t Client, double PageSide) {
  if (!(PageSide > 0) || !std::isfinite(PageSide)) return std::nullopt;
  double q = static_cast<double>(Client) * 100.0 / PageSide;
  if (!std::isfinite(q)) return std::nullopt;
  if (q > MaxZoomPercent) return MaxZoomPercent;
  return ClampZoom(static_cast<int64_t>(std::nearbyint(q)));
}
