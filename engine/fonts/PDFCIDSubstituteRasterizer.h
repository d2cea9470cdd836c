#pragma once
// TPDFCIDSubstituteRasterizer: draws the glyphs of a CID font that is not embedded with an
// installed font of the font's character collection. A glyph key "CID:" + decimal CID goes
// through the collection's CID -> Unicode table to the installed font's Unicode character map.
// Proportional CIDs (the proportional Latin of Adobe-Japan1) take the proportional companion
// face when one is installed. In vertical writing a character takes the glyph that the face's
// vertical substitution (OpenType 'vrt2' or 'vert') gives it; without one, its vertical
// presentation form when the face has that; else brackets, dashes and the long vowel mark are
// turned a quarter clockwise and the ideographic comma and full stop (and the fullwidth comma
// and full stop) are moved to the upper right of their cell.
//
// Glyph space is 1000 units per em, y upwards. Outlines come from the process's store of
// installed-face outlines (TPDFInstalledOutlines), shared by every font drawn with the same face
// and bounded as a whole.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/fonts/PDFFontRasterizer.h"
#include "engine/fonts/PDFGenericShape.h"
#include "engine/fonts/PDFInstalledOutlines.h"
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

  // What a CID is drawn with: the face (a number of the outline store), the glyph and its
  // placement. False when the collection's table or the face has no glyph for it.
  struct TDrawn {
    uint32_t Face = 0, Glyph = 0;
    TPDFInstalledOutlines::TPlacement Placement = TPDFInstalledOutlines::TPlacement::Upright;
  };
  bool Resolve(uint32_t CID, TDrawn& Drawn);

 private:
  TCIDCollection collection_;
  plat::LanguageFaces faces_;
  uint32_t face_ = 0, proportional_ = 0;  // numbers of the outline store
  bool vertical_ = false;
  // What each CID drawn so far resolved to (a few bytes each; bounded).
  std::unordered_map<uint32_t, TDrawn> resolved_;
};
