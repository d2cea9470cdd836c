#pragma once
// The engine's constant font knowledge and the small lookups over it: the Latin character set
// with its codes in the four standard single-byte encodings, the Expert and Symbol sets, the
// widths and metrics of the 14 standard fonts, the Adobe Glyph List (glyph name to Unicode), the
// installed font families per character set, and two data blobs of the font loader (a fallback
// dingbat TrueType font and a width table for "HeiseiKakuGo-W5").
//
// Built-in encoding numbers: 0 StandardEncoding, 1 MacRomanEncoding, 2 WinAnsiEncoding,
// 3 PDFDocEncoding, 4 MacExpertEncoding, 5 the Symbol font's built-in encoding.
// Standard font numbers: 1 Courier, 2 Courier-Bold, 3 Courier-BoldOblique, 4 Courier-Oblique,
// 5 Helvetica, 6 Helvetica-Bold, 7 Helvetica-BoldOblique, 8 Helvetica-Oblique, 9 Times-Roman,
// 10 Times-Bold, 11 Times-Italic, 12 Times-BoldItalic, 13 Symbol, 14 ZapfDingbats.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TOrvelPDFStringList;
class TPDFArray;

inline constexpr int LatinGlyphCount = 229;
inline constexpr int ExpertGlyphCount = 93;
inline constexpr int SymbolGlyphCount = 189;
inline constexpr int ZapfDingbatsWidthCount = 223;  // codes 32..254

// Latin set: rows 1..229 (index 0..228), names in ascending byte order. A name's 1-based row is
// its standard index.
extern const std::array<std::string_view, LatinGlyphCount> LatinGlyphNames;
// The Unicode value of each name as in the glyph list, except "minus" U+002D.
extern const std::array<uint16_t, LatinGlyphCount> LatinGlyphUnicode;
// The code of each name in the encoding, -1 where the encoding lacks the glyph (ISO 32000-1
// Annex D).
extern const std::array<int32_t, LatinGlyphCount> StandardEncodingCodes;
extern const std::array<int32_t, LatinGlyphCount> MacRomanEncodingCodes;
extern const std::array<int32_t, LatinGlyphCount> WinAnsiEncodingCodes;
extern const std::array<int32_t, LatinGlyphCount> PDFDocEncodingCodes;

// Expert set: the first 70 and the last 23 names of the 165 in byte order, with their
// MacExpertEncoding codes.
extern const std::array<std::string_view, ExpertGlyphCount> ExpertGlyphNames;
extern const std::array<int32_t, ExpertGlyphCount> MacExpertEncodingCodes;

// Symbol set: the glyphs of the Symbol font's built-in encoding, with their widths (1000-unit),
// codes (32..254) and Unicode values.
extern const std::array<std::string_view, SymbolGlyphCount> SymbolGlyphNames;
extern const std::array<int32_t, SymbolGlyphCount> SymbolGlyphWidths;
extern const std::array<int32_t, SymbolGlyphCount> SymbolEncodingCodes;
extern const std::array<int32_t, SymbolGlyphCount> SymbolGlyphUnicode;

// Advance widths (1000-unit) of the Latin glyphs in standard fonts 1..12: [font - 1][row - 1].
extern const std::array<std::array<int32_t, LatinGlyphCount>, 12> Base14GlyphWidths;
// ZapfDingbats advance widths by code 32..254 ([code - 32]), 0 where the font has no glyph.
extern const std::array<int32_t, ZapfDingbatsWidthCount> ZapfDingbatsWidths;

struct TBase14FontMetric {
  int32_t llx, lly, urx, ury;  // font bounding box
  int32_t Ascent, Descent;
};
// Standard fonts 1..14 at index 0..13.
extern const std::array<TBase14FontMetric, 14> Base14FontMetrics;

using TGlyphNames = std::array<std::string, 256>;
using TGlyphChars = std::array<std::u16string, 256>;
using TGlyphWidths = std::array<double, 256>;

// The 256 glyph names of built-in encoding 0..5; unknown encodings give ".notdef" everywhere.
void GetEncodingGlyphNames(uint8_t Encoding, TGlyphNames& Names);
// Every entry emptied; for encoding 5 each Symbol code gets "U+" and its Unicode value in at
// least four upper-case hexadecimal digits.
void GetSymbolUnicodeNames(uint8_t Encoding, TGlyphNames& Names);
// One single-byte code per glyph name (its WinAnsiEncoding code, byte 0 when none); a name
// "CID:" followed by a decimal number gives the WinAnsi code of that Unicode value.
void GlyphNamesToCodes(const TGlyphNames& Names, TGlyphNames& Codes);
// One character per name: GlyphNameToUnicode of it (U+0000 for an unknown name).
void GlyphNamesToUnicode(const TGlyphNames& Names, TGlyphChars& Chars);
// The text of a glyph name as text extraction gives it: the glyph list's value, a Latin ligature
// (U+FB00..U+FB06: ff, fi, fl, ffi, ffl, long s t, st) as its letters; else a "uni" name of
// groups of four hexadecimal digits, or a "u" name of four to six, as those values (surrogate
// values and values past U+10FFFF give nothing); else the parts of a name joined by "_", each
// read the same way; a suffix from the first "." on is dropped first (".notdef" gives nothing).
// Empty when the name gives no text.
std::u16string GlyphNameToText(std::string_view Name);
// One text per name: GlyphNameToText of it, U+0000 alone for a name that gives none.
void GlyphNamesToText(const TGlyphNames& Names, TGlyphChars& Chars);
// Applies a /Differences array: a number sets the current code (rounded to the nearest integer),
// a name is stored at the current code and advances it, other items are ignored. Codes outside
// 0..255 store nothing. A missing array changes nothing.
void ApplyDifferences(TGlyphNames& Names, const TPDFArray* Differences);
// Widths of 256 glyph names in standard font 1..13; unknown names 750; other fonts leave
// Widths untouched.
void GetBase14Widths(int32_t Font, const TGlyphNames& Names, TGlyphWidths& Widths);
// The 1-based Latin row of a name (exact match), 0 when it is not a Latin name.
int32_t StandardGlyphIndex(std::string_view Name);
// The glyph list's value for a name, 0 when absent.
uint16_t GlyphNameToUnicode(std::string_view Name);
// The Latin name of the first Latin row with the value, else the Symbol name of the first Symbol
// row with it; when neither has it Name is left as it was.
void UnicodeToGlyphName(uint16_t Value, std::string& Name);
// The WinAnsiEncoding code of the first Latin row with the value, 0 when none.
uint8_t UnicodeToWinAnsi(uint16_t Value);
// The installed font families for a Windows character set number (1 every family, 128
// Japanese, ...), sorted case-insensitively. The list is owned by the unit and kept.
const TOrvelPDFStringList& GetFontFamilies(int32_t Charset);
// The inflated fallback dingbat TrueType font.
std::string GetFallbackTrueTypeFont();
// The inflated glyph list (index of 58 group offsets, then the packed entries).
const std::string& GlyphList();
// The width table of "HeiseiKakuGo-W5": zlib-compressed as embedded, and inflated (513-byte
// records: a high byte, then 256 big-endian 16-bit widths for the low bytes 0..255).
std::string_view HeiseiWidthTable();
std::string GetHeiseiWidthTable();

// Loads the glyph list and the reverse Unicode tables (done on first use as well); finalization
// frees the cached family lists.
void InitializeFontConst();
void FinalizeFontConst();

