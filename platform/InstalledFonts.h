#pragma once
// Installed fonts over fontconfig and FreeType, in the shapes the font code expects of the
// Windows font calls: a font described by name, weight, slant and character set is resolved to
// a file and face; the font data is fetched with GetFontData's semantics (including those of a
// member of a TrueType collection); and a character's outline comes as a native outline buffer
// (polygon headers and line, quadratic and cubic curve records with 16.16 fixed coordinates).
//
// Windows family names that the PDF standard fonts are substituted with are mapped to installed
// families (see FontAliasTargets). Names from a document reach fontconfig only as values of
// pattern fields, never as pattern text, so ':' or '=' in a name carry no meaning.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// A font as a canvas's font names it.
struct FontRequest {
  std::string Name = "Arial";
  bool Bold = false;
  bool Italic = false;
  int32_t Charset = 1;  // DEFAULT_CHARSET
};

// A resolved font: a file and the face index inside it (0 unless the file is a collection).
struct FontFace {
  std::string File;
  int32_t Index = 0;
  bool Found() const { return !File.empty(); }
};

// GetFontData's failure value.
constexpr uint32_t GDI_ERROR = 0xFFFFFFFFu;

// The installed families tried, in order, for a Windows family name of the alias table
// (Arial, Times New Roman, Courier New, Courier, Symbol, MS UI Gothic, MS Mincho; compared
// without regard to ASCII case); empty for any other name.
std::vector<std::string> FontAliasTargets(std::string_view Name);
// The alias names whose first installed target exists, sorted as the table lists them.
std::vector<std::string> InstalledFontAliases();

// The file and face for a font: an alias name takes its first installed target family; then
// fontconfig sorts the installed fonts for the family, weight, slant (and, for the Japanese
// character set, the language "ja"), and the first sfnt candidate is taken; when that is an
// OpenType font with CFF outlines, a TrueType face of the same family among the candidates
// right after it is taken instead. Fonts of other formats (Type 1, bitmap fonts) are passed
// over, as they have no font data to give. Not found: an empty file name.
FontFace ResolveFont(const FontRequest& Request);

// An installed face of exactly the family Family (compared as fontconfig stores it) in the given
// weight and slant, with CFF outlines in an sfnt (OpenType) file; no alias is applied and no
// other family is taken in its place. Not found (family, style or format missing): an empty
// file name. Meant for fonts whose outlines the caller reads itself, such as the metric-compatible
// clones of the PostScript standard fonts.
FontFace FindCFFFontFace(const std::string& Family, bool Bold, bool Italic);

// Installed faces for text of one language, a fontconfig language tag ("ja", "zh-cn", "zh-tw",
// "ko"), in a serif design (Mincho, Song, Ming, Myeongjo) or a sans design (Gothic, Hei, Dotum).
// Face: the font of the language's usual family of that design (the first of a short list that is
// installed), else of any installed family that covers the language (the design then as it
// comes); not found when no installed font covers the language. Proportional: the proportional
// companion of that family when one is installed (IPAPMincho beside IPAMincho), else not found.
struct LanguageFaces {
  FontFace Face;
  FontFace Proportional;
};
LanguageFaces FindLanguageFaces(std::string_view Language, bool Serif);

// A regular face of exactly the family Family whose fontconfig language set covers Language;
// no alias is applied. Not found: an empty file name.
FontFace FindFamilyForLanguage(const std::string& Family, std::string_view Language);

// GetFontData over the resolved font's file:
//  - Table "ttcf": the size of the whole file when it is a collection, else GDI_ERROR;
//  - Table empty (the whole font): the bytes from the face's own offset table to the end of
//    the file (the whole file for a plain font);
//  - any other tag: that table of the face's directory (GDI_ERROR when it has none).
// With Buffer null the size is returned; otherwise up to Size bytes from Offset are copied and
// their number is returned. A font that cannot be read (no file, not an sfnt font, an Offset
// beyond the data) gives GDI_ERROR.
uint32_t GetFontData(const FontFace& Face, std::string_view Table, uint32_t Offset, void* Buffer, uint32_t Size);

// A 16.16 fixed-point transformation, GDI's MAT2: x' = eM11 x + eM21 y, y' = eM12 x + eM22 y.
struct MAT2 {
  int32_t eM11 = 0x10000, eM12 = 0, eM21 = 0, eM22 = 0x10000;
};

struct GLYPHMETRICS {
  uint32_t gmBlackBoxX = 0, gmBlackBoxY = 0;
  int32_t gmptGlyphOriginX = 0, gmptGlyphOriginY = 0;
  int16_t gmCellIncX = 0, gmCellIncY = 0;
};

// Native outline record kinds.
constexpr uint32_t TT_POLYGON_TYPE = 24;
constexpr uint16_t TT_PRIM_LINE = 1;
constexpr uint16_t TT_PRIM_QSPLINE = 2;
constexpr uint16_t TT_PRIM_CSPLINE = 3;

// The native outline of one character (a UTF-16 code) of a resolved font at SizePixels pixels
// per em, transformed by Transform, without hinting. The buffer holds, per contour, a polygon
// header (cb: 32-bit byte count of the polygon with its records, dwType TT_POLYGON_TYPE, start
// point) and curve records (16-bit type, 16-bit point count, points); each point is two 16.16
// fixed values, each stored as a 16-bit fraction then a signed 16-bit integer part, all
// little-endian. Coordinates are pixels, y upwards from the origin. The curve records of a
// contour end at its start point.
//
// The character is looked up in the font's Unicode character map, else in its symbol map at
// 0xF000 | (Char & 0xFF). Metrics are set whenever the font was read: gmCellIncX is the
// rounded advance. Returns the buffer size (0 for a character without an outline, such as a
// space or a missing character), or GDI_ERROR when the font cannot be read. With Buffer null
// only the size is returned; a Size below the outline's size copies nothing and gives
// GDI_ERROR.
uint32_t GetGlyphOutlineNative(const FontFace& Face, uint32_t SizePixels, uint32_t Char, const MAT2& Transform,
                               GLYPHMETRICS& Metrics, void* Buffer, uint32_t Size);

// The same for a glyph given by its index in the font (0 for an index the font does not have).
uint32_t GetGlyphIndexOutlineNative(const FontFace& Face, uint32_t SizePixels, uint32_t GlyphIndex,
                                    const MAT2& Transform, GLYPHMETRICS& Metrics, void* Buffer, uint32_t Size);

// The glyph index of a character as GetGlyphOutlineNative finds it (the Unicode character map,
// else the symbol map); 0 when the font has none or cannot be read.
uint32_t GetCharGlyphIndex(const FontFace& Face, uint32_t Char);

// The screen's pixels per inch (LOGPIXELSX).
constexpr int32_t ScreenPixelsPerInch = 96;

}  // namespace plat
