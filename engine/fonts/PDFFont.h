#pragma once
// The document-side font: a font resource that a whole-file document keeps in its font list, either
// a standard font it builds (one of the 14 base fonts, written as a new font dictionary) or a font
// dictionary of the file it registers. A TPDFFont holds the reference of the font dictionary and a
// summary of the font (kind, code range, widths, metrics, family) and a map from Unicode values to
// the font's codes that text writers use. It draws nothing: rendering has its own font collection.
//
// Widths are in 1000-unit glyph space. Simple fonts: Widths[i] is the width of code FirstChar + i.
// Composite fonts: Widths[i] is the width of CID i (0 where /W gives none).
//
// Hostile input: the font dictionary is read as it is; nothing recurses (a Type0 font's first
// descendant is read one level deep and never as a Type0 font again), simple-font widths hold at
// most 65,536 codes and CIDs outside 0..65,535 are ignored, so no entry of a file can make the
// widths larger than 65,536 entries.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/OrvelPDFLists.h"
#include "engine/fonts/OrvelPDFCMap.h"

class TPDFStructure;
class TPDFIndRef;
class TPDFDictionary;
class TPDFArray;

using TWidthsArray = std::vector<int32_t>;

// Font kinds (TPDFFont::Kind).
constexpr uint8_t PDFFontKindUnknown = 0;
constexpr uint8_t PDFFontKindStandard = 1;         // one of the 14 base fonts, not embedded
constexpr uint8_t PDFFontKindTrueType = 2;
constexpr uint8_t PDFFontKindTrueTypeEmbedded = 3;  // TrueType with a /FontFile2 program
constexpr uint8_t PDFFontKindType1 = 5;
constexpr uint8_t PDFFontKindType3 = 7;
constexpr uint8_t PDFFontKindCIDType0 = 8;  // composite font with a CIDFontType0 descendant
constexpr uint8_t PDFFontKindCIDType2 = 9;  // composite font with a CIDFontType2 descendant

// The largest number of entries Widths can get from a file, and the largest CID /W may set.
constexpr int32_t PDFFontMaxWidthEntries = 65536;
constexpr int32_t PDFFontMaxCID = 65535;

// A code-to-width table kept with each font; created empty and not filled by the engine.
class TOrvelPDFWidthLookup {
 public:
  int32_t CodeCount = 0;
  bool Sorted = false;
  std::vector<uint16_t> Codes;
  std::vector<int32_t> CodeWidths;
};

class TPDFFont {
 public:
  // Kind 0, no dictionary, empty lists, an empty Unicode map and an empty width lookup.
  TPDFFont(TPDFStructure* Structure, std::string ResourceName);
  ~TPDFFont();
  TPDFFont(const TPDFFont&) = delete;
  TPDFFont& operator=(const TPDFFont&) = delete;

  // Builds a new standard font dictionary (/Type /Font /Subtype /Type1 /BaseFont /Name, and
  // /Encoding /WinAnsiEncoding except for Symbol and ZapfDingbats) in the pool, registers it as a
  // new indirect object through the pool's OnNewIndirect event and fills the summary. Number is
  // the base-14 number 1..14 (1 Courier .. 12 Times-BoldItalic, 13 Symbol, 14 ZapfDingbats) and
  // Name its BaseFont text; a number outside 1..14 gives zero widths and metrics.
  void BuildStandardFont(std::string_view Name, int32_t Number);

  // Fills the font from the font dictionary that Reference resolves to (through the pool). A
  // reference that does not resolve to a dictionary leaves the font empty (kind 0).
  //
  // For a Type0 font the summary is read from its first descendant (which becomes FontDictionary)
  // and UnicodeMap holds the font's /ToUnicode CMap as parsed (code to Unicode). For simple fonts
  // UnicodeMap maps Unicode values to one-byte codes (BuildEncodingMap) when /Encoding is
  // /WinAnsiEncoding or a dictionary with /Differences.
  //
  // A standard font named by /BaseFont without /FontDescriptor takes the base-14 widths for codes
  // 24..255 unless it carries its own /Widths, which then hold at the dictionary's own codes.
  // Type3 widths are scaled by the font matrix into 1000-unit space.
  void LoadFromDictionary(TPDFIndRef* FontReference);

  // Sets /Name of the font dictionary to a new name object (nothing without a dictionary).
  void SetName(std::string_view Name);

  // Rebuilds UnicodeMap from a one-byte encoding: the Latin glyphs at their MacRoman codes when
  // BaseEncoding is "MacRomanEncoding", else at their WinAnsi codes, then /Differences on top. The
  // map's codespace is the lowest..highest code met (one-byte codes); each code with a Unicode
  // value is mapped from that value (two-byte source; the lowest code wins for a shared value).
  void BuildEncodingMap(std::string_view BaseEncoding, const TPDFArray* Differences);

  // Widths of codes 24..255 (232 entries, [code - 24]) of standard font Number in WinAnsiEncoding
  // order for fonts 1..12, by the fonts' built-in codes 32..254 for 13 and 14; 0 where the font
  // has no glyph for a code and for numbers outside 1..14.
  static TWidthsArray StandardWidths(int32_t Number);

  // The base-14 number 1..14 that a /BaseFont name stands for (the last matching alias row, see
  // the .cpp), 0 when none; an empty name matches no row.
  static int32_t Base14Number(std::string_view BaseFontName);

  TPDFStructure* Structure;  // not owned
  std::string ResourceName;  // the key under which the font goes into resource dictionaries
  std::string BaseFontName;
  std::string FontFamily;
  TPDFIndRef* Reference = nullptr;  // pooled, not owned
  uint8_t Kind = PDFFontKindUnknown;
  TWidthsArray Widths;
  int32_t FirstChar = 0;
  int32_t LastChar = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t BBoxLeft = 0;    // llx
  int32_t BBoxTop = 0;     // ury
  int32_t BBoxRight = 0;   // urx
  int32_t BBoxBottom = 0;  // lly
  // The font dictionary (for a Type0 font its first descendant); pooled, not owned.
  TPDFDictionary* FontDictionary = nullptr;
  // Two case-sensitive string lists kept with the font; created empty and not filled by the engine.
  std::array<TOrvelPDFCaseSensitiveStringList, 2> StringLists;
  std::unique_ptr<TOrvelPDFCMap> UnicodeMap;
  std::unique_ptr<TOrvelPDFWidthLookup> WidthLookup;

 private:
  void ResetSummary();
  void SetBase14Metrics(int32_t Number);
  void ReadDescriptor(const TPDFDictionary* Descriptor);
  void ReadSimpleWidths(const TPDFArray* WidthArray, bool Type3);
  void ReadCIDWidths(const TPDFArray* W);
};
