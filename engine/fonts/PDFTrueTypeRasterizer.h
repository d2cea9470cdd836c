#pragma once
// Two glyph drawers for TrueType fonts.
//
// TPDFTrueTypeRasterizer2 draws glyphs from the glyf outlines of a TrueType program: an
// embedded font program (through Parser().LoadFromString), the fallback dingbat font, or the
// data of an installed font (LoadSystemFont). It resolves the renderer's glyph key to a glyph
// index through the cmap subtables and post names (once per key), records the outline once per
// glyph index in glyph space (1000 units per em, y upwards) and replays it through the text
// matrix: keys that resolve to the same glyph (every code of a font without a cmap that maps
// them, say) share one outline.
//
// TPDFSimpleTrueTypeRasterizer draws glyphs of an installed font from the platform's native
// outlines without reading the font file; its keys "GID:n" and "CID:n" name a UTF-16 character.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/fonts/OrvelPDFFontConst.h"
#include "engine/fonts/PDFFontRasterizer.h"
#include "engine/fonts/PDFTrueTypeParser.h"
#include "engine/fonts/PDFGenericShape.h"
#include "platform/InstalledFonts.h"

class TPDFTrueTypeRasterizer2 : public TPDFFontRasterizer {
 public:
  // Nesting depth up to which composite glyphs draw their composite components.
  static constexpr int MaxCompositeDepth = 8;
  // The most glyphs (the glyph itself and its components at every level) one outline visits.
  static constexpr int32_t MaxGlyphVisits = 4096;
  // The most outline points one glyph draws, components included (a component that would pass
  // it is left out).
  static constexpr int64_t MaxGlyphPoints = 65536;
  // The largest installed font data read (100 MiB); a larger font is replaced by "Arial".
  static constexpr uint32_t MaxSystemFontSize = 104857600;

  TPDFTrueTypeRasterizer2() = default;

  // The installed font that LoadSystemFont reads (name, style, character set).
  plat::FontRequest& Font() { return font_; }
  // The symbolic flag becomes bit value 4 (the Symbolic flag of a font descriptor's Flags).
  void SetSymbolic(int32_t Flags) { symbolic_ = (Flags & 4) != 0; }
  bool Symbolic() const { return symbolic_; }

  // Fills the parser from the installed font that Font() describes.
  void LoadSystemFont();
  // Fills the parser from a resolved installed font face (the part of LoadSystemFont after the
  // font was resolved).
  void LoadSystemFontFace(const plat::FontFace& Face);

  // For each of the 256 names that the post table names, the glyph's advance (1000-unit);
  // the other entries (and empty names) are left as they are.
  void FillWidthsByName(const TGlyphNames& Names, TGlyphWidths& Widths) const;

  bool DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string& GlyphKey) override;
  double GlyphScale() override { return 1.0; }

  // The glyph index a key resolves to (0 when nothing matches).
  int32_t ResolveGlyphKey(const std::string& GlyphKey) const;
  // "GID:" + the glyph index the key resolves to (the first resolution is kept for the key).
  std::string OutlineKey(const std::string& GlyphKey) override;

  TPDFTrueTypeParser& Parser() { return parser_; }
  const TPDFTrueTypeParser& Parser() const { return parser_; }
  // Whether the installed font's data carries a 'CFF ' table; the data is then kept for the
  // CFF reader.
  bool CFFFlag() const { return cff_; }
  const std::string& FontData() const { return fontData_; }
  // The number of glyph outlines recorded so far (one per glyph index drawn).
  size_t CachedShapeCount() const { return shapes_.size(); }

 private:
  void BuildGlyph(TPDFGenericShape& Shape, int32_t Glyph, const TPDFMatrix& Transform, int Depth,
                  int32_t& Visits, int64_t& Points) const;
  void DrawSimpleOutline(TPDFGenericShape& Shape, const TPDFTTglyfTable& Glyph, const TPDFMatrix& Transform) const;
  int32_t LookupCode(int32_t Subtable, uint32_t Code, bool Last, bool LowByte) const;
  // The cmap record that maps Unicode values: the Windows Unicode table, else one of the Unicode
  // platform; -1 when the font has neither.
  int32_t UnicodeSubtable() const;
  // The last table of the Unicode platform (encodings 0..4) that holds entries, or -1.
  int32_t UnicodePlatformSubtable() const;
  // The Macintosh Roman cmap record, the language-neutral one first; -1 when none.
  int32_t MacRomanSubtable() const;
  // The glyph index of a key, resolved on its first use and kept.
  int32_t GlyphOfKey(const std::string& GlyphKey);

  bool symbolic_ = false;
  TPDFTrueTypeParser parser_;
  std::unordered_map<std::string, int32_t> glyphs_;  // glyph key -> glyph index
  std::unordered_map<int32_t, std::unique_ptr<TPDFGenericShape>> shapes_;  // glyph index -> outline
  plat::FontRequest font_;
  bool cff_ = false;
  std::string fontData_;
};

class TPDFSimpleTrueTypeRasterizer : public TPDFFontRasterizer {
 public:
  // The installed font whose outlines are drawn.
  plat::FontRequest& Font() { return font_; }

  // Draws the character that a "CID:" or "GID:" key names; True when the key carried a
  // character number above 0.
  bool DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string& GlyphKey) override;
  double GlyphScale() override { return 1.0; }

 private:
  plat::FontRequest font_;
};
