#pragma once
// TPDFCIDSubstituteRasterizer: draws the glyphs of a CID font that is not embedded with an
// installed font of the font's character collection. A glyph key "CID:" + decimal CID goes
// through the collection's CID -> Unicode table to the installed font's Unicode character map.
// Proportional CIDs (the proportional Latin of Adobe-Japan1) take the proportional companion
// face when one is installed; in vertical writing, the characters that have vertical forms
// (brackets, the ideographic comma and full stop, ...) take those forms, and the long vowel mark
// and the dashes, which have none, are turned upright by a quarter turn.
//
// Glyph space is 1000 units per em, y upwards. Each CID's outline is read from the installed font
// once and replayed from a cache.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/fonts/PDFFontRasterizer.h"
#include "engine/fonts/PDFGenericShape.h"
#include "engine/fonts/PDFPredefinedCMap.h"
#include "platform/InstalledFonts.h"

class TPDFCIDSubstituteRasterizer : public TPDFFontRasterizer {
 public:
  TPDFCIDSubstituteRasterizer(TCIDCollection Collection, const plat::LanguageFaces& Faces);

  // The fontconfig language of a collection's text ("ja", "zh-cn", "zh-tw", "ko"), empty for none.
  static std::string_view CollectionLanguage(TCIDCollection Collection);
  // Whether a font name asks for a serif design (Mincho, Song, Ming, Myeongjo, Batang) rather
  // than a sans one (Gothic, Kaku Gothic, Hei, Gulim, Dotum); a name that says neither: serif.
  static bool NameWantsSerif(std::string_view FontName);
  // The installed face that stands in for a CID font of a collection: a font installed under the
  // font's own name that covers the collection's language, else the language's font of the
  // design the name asks for. Neither: Face not found.
  static plat::LanguageFaces ChooseFaces(std::string_view FontName, TCIDCollection Collection);

  void SetVertical(bool Vertical);
  bool Vertical() const { return vertical_; }
  TCIDCollection Collection() const { return collection_; }
  const plat::LanguageFaces& Faces() const { return faces_; }

  // Key "CID:" + decimal CID. False, drawing nothing, for other keys, for a CID the collection's
  // table does not know, and for a character the installed font has no outline for.
  bool DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string& GlyphKey) override;
  double GlyphScale() override { return 1.0; }

  // The character a CID is drawn with (after the vertical forms), and whether it is turned; 0
  // when the table has none.
  char32_t DrawnCharacter(uint32_t CID, bool& Turned) const;

 private:
  bool BuildShape(uint32_t CID, TPDFGenericShape& Shape) const;

  TCIDCollection collection_;
  plat::LanguageFaces faces_;
  bool vertical_ = false;
  // The outline of each CID drawn, and whether it had one.
  std::unordered_map<uint32_t, std::pair<bool, TPDFGenericShape>> cache_;
};
