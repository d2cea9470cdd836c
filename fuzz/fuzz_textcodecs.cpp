// Fuzzes the text codecs and the page-range reader with hostile bytes: every converter form and
// policy, the PDF text-string codec, and the invariants that must hold whatever the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/OrvelPDFUtils.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

// Every surrogate is part of a pair.
bool WellFormed(const std::u16string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// Well formed, and every code point valid for the converters (U+FFFD allowed: it maps to itself).
bool Clean(const std::u16string& s) {
  if (!WellFormed(s)) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (cp != 0xFFFD && IsInvalidCodePoint(cp, 0x10FFFF)) return false;
  }
  return true;
}

bool Tagged(const std::u16string& s) {
  return s.size() >= 2 && (s[0] & 0xFF00) == 0xE700 && (s[1] & 0xFF00) == 0xF800;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | data[i + 1] << 8);

  // UTF-8 in: the fixed-policy result is well formed and survives a round trip through UTF-8.
  const std::u16string wide = UTF8ToWide(bytes);
  Check(WellFormed(wide));
  if (!wide.empty() && wide[0] != 0xFEFF && !Tagged(wide)) Check(UTF8ToWide(WideToUTF8(wide)) == wide);

  // Every form and policy; a failure with policy 0 keeps at most the written mark.
  for (int32_t form = 0; form <= 5; ++form)
    for (int32_t bom = 0; bom <= 2; ++bom)
      for (int32_t invalid = 0; invalid <= 4; ++invalid) {
        std::u16string text;
        std::string out;
        const bool ok8 = UTF8ToUTF16(bytes, text, form, bom, invalid);
        if (!ok8 && invalid == ipFail) Check(text.size() <= 1);
        const bool ok16 = UTF16ToUTF8(units, out, form, bom, invalid);
        if (!ok16 && invalid == ipFail) Check(out.size() <= 3);
        UTF16ToUTF16(units, text, form, 5 - form, bom, invalid);
      }

  // PDF text strings: decoding, encoding and decoding again gives the same text.
  const std::u16string decoded = DecodePDFTextString(bytes);
  if (Clean(decoded) && !Tagged(decoded)) Check(DecodePDFTextString(EncodePDFTextString(decoded)) == decoded);
  Check(DecodePDFTextString(EncodePDFTextString(units, true)) == DecodePDFTextString(EncodePDFTextString(units)));

  // Page ranges stay inside Low..High and hold each page once unless repeats are allowed.
  if (size >= 2) {
    const int32_t high = data[0] * 8;
    const bool allowDup = data[1] & 1;
    TORVIntegerArray pages;
    ParsePageRange(bytes.substr(2), 1, high, data[1] & 2, allowDup, data[1] & 4, data[1] & 8, data[1] & 16, pages);
    for (int32_t p : pages) Check(p >= 1 && p <= high);
    if (!allowDup) Check(pages.size() <= static_cast<size_t>(high));
  }
  return 0;
}
