/*
 * Builds and reads the glyph keys that the font rasterizers share, and supplies each glyph
 * drawer's process-wide serial number and its glyph matrix.
 */
#include "engine/fonts/PDFFontRasterizer.h"

#include <atomic>
#include <charconv>

uint64_t TPDFFontRasterizer::NextSerial() {
  // Relaxed ordering is enough because serials need only be unique across threads. Nothing else is
  // published with them.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

TPDFMatrix TPDFFontRasterizer::GlyphMatrix(const TPDFMatrix& Matrix, double X, double Y) {
  TPDFMatrix Result;
  MultiplyMatrix(Result, TPDFMatrix{1, 0, 0, 1, X, Y}, Matrix);
  return Result;
}

namespace {

// std::to_chars writes lower-case hex, so the digits are upper-cased and zero-padded in front to
// MinDigits. For example, 0x3B1 in base 16 with 4 digits gives "3b1", which becomes "03B1".
// Sixteen bytes hold any uint32_t in base 10 or 16.
std::string NumberKey(std::string_view Prefix, uint32_t Value, int Base, int MinDigits) {
  char Digits[16];
  auto [End, Error] = std::to_chars(Digits, Digits + sizeof(Digits), Value, Base);
  std::string Key(Prefix);
  for (auto Length = End - Digits; Length < MinDigits; ++Length) Key += '0';
  for (const char* p = Digits; p != End; ++p)
    Key += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
  return Key;
}

uint32_t ReadNumber(std::string_view Text, int Base) {
  // Every character must be a digit: from_chars alone stops at the first other one.
  uint32_t Value = 0;
  auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  // Overflow (result_out_of_range), no digits, or a trailing non-digit all give 0. For example,
  // "12x" gives 0, not 12.
  if (Error != std::errc() || End != Text.data() + Text.size()) return 0;
  return Value;
}

}  // namespace

std::string GIDGlyphKey(uint32_t Index) { return NumberKey(GlyphKeyGIDPrefix, Index, 10, 1); }

std::string CIDGlyphKey(uint32_t Code) { return NumberKey(GlyphKeyCIDPrefix, Code, 10, 1); }

std::string UnicodeGlyphKey(uint32_t Value) { return NumberKey(GlyphKeyUnicodePrefix, Value, 16, 4); }

std::string PostGlyphKey(std::string_view Name) {
  std::string Key(GlyphKeyPostPrefix);
  Key += Name;
  return Key;
}

uint32_t GlyphKeyDecimal(std::string_view Text) { return ReadNumber(Text, 10); }

uint32_t GlyphKeyHex(std::string_view Text) { return ReadNumber(Text, 16); }
