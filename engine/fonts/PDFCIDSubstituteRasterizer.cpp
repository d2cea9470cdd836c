/*
 * Draws glyphs of a CID font from an installed face. DrawGlyph parses the glyph key and checks a
 * per-CID cache; on a miss it calls Resolve, which maps the CID to Unicode, picks the proportional
 * or main face, and looks up the glyph. In vertical writing, Resolve then tries three things in
 * turn: the face's vertical substitution, the presentation form from VerticalForms, and the
 * table's fallback placement. ChooseFaces works before construction and picks the faces the
 * constructor takes. SetVertical empties the cache because cached results depend on the writing
 * mode.
 */
#include "engine/fonts/PDFCIDSubstituteRasterizer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "engine/fonts/TTFToVectorConverter.h"

namespace {

// Characters whose vertical writing differs from their horizontal form, with their vertical
// presentation forms (0: none) and how the horizontal form stands in when the face has neither a
// vertical substitution nor the presentation form.
using TPlacement = TPDFInstalledOutlines::TPlacement;
struct TVerticalForm {
  char32_t Horizontal, Form;
  TPlacement Fallback;
};
constexpr TPlacement Turn = TPlacement::Turned, Move = TPlacement::Moved, Keep = TPlacement::Upright;
// Resolve searches this table linearly by horizontal character. For example, U+3001 with no
// vertical substitution and no glyph for U+FE11 is drawn Moved. An entry with Form 0 goes straight
// to its fallback.
constexpr std::array<TVerticalForm, 41> VerticalForms = {{
    {0x2010, 0, Turn},      {0x2013, 0xFE32, Turn}, {0x2014, 0xFE31, Turn}, {0x2015, 0, Turn},
    {0x2025, 0xFE30, Turn}, {0x2026, 0xFE19, Turn}, {0x3001, 0xFE11, Move}, {0x3002, 0xFE12, Move},
    {0x3008, 0xFE3F, Turn}, {0x3009, 0xFE40, Turn}, {0x300A, 0xFE3D, Turn}, {0x300B, 0xFE3E, Turn},
    {0x300C, 0xFE41, Turn}, {0x300D, 0xFE42, Turn}, {0x300E, 0xFE43, Turn}, {0x300F, 0xFE44, Turn},
    {0x3010, 0xFE3B, Turn}, {0x3011, 0xFE3C, Turn}, {0x3014, 0xFE39, Turn}, {0x3015, 0xFE3A, Turn},
    {0x3016, 0xFE17, Turn}, {0x3017, 0xFE18, Turn}, {0x301C, 0, Turn},      {0x30FC, 0, Turn},
    {0xFF01, 0xFE15, Keep}, {0xFF08, 0xFE35, Turn}, {0xFF09, 0xFE36, Turn}, {0xFF0C, 0xFE10, Move},
    {0xFF0D, 0, Turn},      {0xFF0E, 0, Move},      {0xFF1A, 0xFE13, Turn}, {0xFF1B, 0xFE14, Turn},
    {0xFF1D, 0, Turn},      {0xFF1F, 0xFE16, Keep}, {0xFF3B, 0xFE47, Turn}, {0xFF3D, 0xFE48, Turn},
    {0xFF3F, 0xFE33, Turn}, {0xFF5B, 0xFE37, Turn}, {0xFF5C, 0, Turn},      {0xFF5D, 0xFE38, Turn},
    {0xFF5E, 0, Turn},
}};

// Only Text is lowercased, and only ASCII letters, so Word must already be lowercase. For example,
// "HeiseiKakuGo" contains "kaku".
bool ContainsNoCase(std::string_view Text, std::string_view Word) {
  if (Word.size() > Text.size()) return false;
  for (size_t i = 0; i + Word.size() <= Text.size(); ++i) {
    bool same = true;
    for (size_t k = 0; k < Word.size() && same; ++k) {
      char a = Text[i + k];
      if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
      same = a == Word[k];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

// Resolve treats a proportional_ of 0 as having no proportional face.
TPDFCIDSubstituteRasterizer::TPDFCIDSubstituteRasterizer(TCIDCollection Collection, const plat::LanguageFaces& Faces)
    : collection_(Collection),
      faces_(Faces),
      face_(TPDFInstalledOutlines::Shared().FaceNumber(Faces.Face)),
      proportional_(TPDFInstalledOutlines::Shared().FaceNumber(Faces.Proportional)) {}

std::string_view TPDFCIDSubstituteRasterizer::CollectionLanguage(TCIDCollection Collection) {
  switch (Collection) {
    case TCIDCollection::Japan1: return "ja";
    case TCIDCollection::GB1: return "zh-cn";
    case TCIDCollection::CNS1: return "zh-tw";
    case TCIDCollection::Korea1: return "ko";
    default: return {};
  }
}

bool TPDFCIDSubstituteRasterizer::NameWantsSerif(std::string_view Name) {
  // Serif words first: "HeiseiMin" holds "Hei" as well as "Min".
  for (std::string_view w : {"mincho", "ryumin", "song", "ming", "batang", "myeongjo", "serif"})
    if (ContainsNoCase(Name, w)) return true;
  // Case-sensitive abbreviations catch names the words miss. For example, "KozMinPro-Regular" is
  // serif. Checking before the sans words keeps "HeiseiMin" serif.
  if (Name.find("Min") != std::string_view::npos) return true;
  for (std::string_view w : {"gothic", "kaku", "hei", "gulim", "dotum", "sans"})
    if (ContainsNoCase(Name, w)) return false;
  // Checked only after the sans words, so a name holding both "Min" and "Go" is already serif.
  if (Name.find("Go") != std::string_view::npos) return false;
  return true;
}

plat::LanguageFaces TPDFCIDSubstituteRasterizer::ChooseFaces(std::string_view FontName, TCIDCollection Collection) {
  const std::string_view language = CollectionLanguage(Collection);
  if (language.empty()) return {};
  // The font's own name: without a subset tag and a style after a comma; hyphens also read as
  // spaces ("MS-Gothic" is installed as "MS Gothic").
  std::string name(FontName);
  // A subset tag is six uppercase letters and '+', so "ABCDEF+MS-Gothic" becomes "MS-Gothic". The
  // size test keeps at least one character after the tag.
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.erase(0, 7);
  // "MS-Mincho,Bold" becomes "MS-Mincho".
  if (const size_t comma = name.find(','); comma != std::string::npos) name.resize(comma);
  std::string spaced = name;
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  // The exact name is tried first. When it has no hyphens, both candidates are equal and the
  // lookup simply repeats.
  for (const std::string& family : {name, spaced}) {
    if (family.empty()) continue;
    const plat::FontFace own = plat::FindFamilyForLanguage(family, language);
    // A font found under its own name gets no proportional companion.
    if (own.Found()) return plat::LanguageFaces{own, {}};
  }
  return plat::FindLanguageFaces(language, NameWantsSerif(FontName));
}

void TPDFCIDSubstituteRasterizer::SetVertical(bool Vertical) {
  // Cached glyphs and placements were resolved for the old mode, so they are dropped.
  if (Vertical != vertical_) resolved_.clear();
  vertical_ = Vertical;
}

bool TPDFCIDSubstituteRasterizer::Resolve(uint32_t CID, TDrawn& Drawn) {
  const char32_t u = CollectionCIDToUnicode(collection_, CID);
  // 0 marks a CID the collection's table does not map.
  if (u == 0) return false;
  // The proportional Latin of Adobe-Japan1 (CIDs 1 to 230) in its proportional face.
  const bool proportional = collection_ == TCIDCollection::Japan1 && CID >= 1 && CID <= 230 && proportional_ != 0;
  const plat::FontFace& face = proportional ? faces_.Proportional : faces_.Face;
  Drawn.Face = proportional ? proportional_ : face_;
  Drawn.Glyph = plat::GetCharGlyphIndex(face, u);
  Drawn.Placement = TPlacement::Upright;
  // Glyph 0 means the face has no glyph for the character.
  if (Drawn.Glyph == 0) return false;
  if (!vertical_) return true;
  TPDFInstalledOutlines& store = TPDFInstalledOutlines::Shared();
  // VerticalGlyph gives back the same glyph when the face has no vertical substitution for it.
  if (const uint32_t v = store.VerticalGlyph(Drawn.Face, Drawn.Glyph); v != Drawn.Glyph) {
    Drawn.Glyph = v;
    return true;
  }
  const auto form = std::find_if(VerticalForms.begin(), VerticalForms.end(),
                                 [u](const TVerticalForm& F) { return F.Horizontal == u; });
  // A character absent from the table keeps its upright horizontal glyph.
  if (form == VerticalForms.end()) return true;
  if (form->Form != 0) {
    // The presentation form must exist in the same face, else the horizontal glyph is placed by
    // the fallback.
    if (const uint32_t g = plat::GetCharGlyphIndex(face, form->Form); g != 0) {
      Drawn.Glyph = g;
      return true;
    }
  }
  Drawn.Placement = form->Fallback;
  return true;
}

bool TPDFCIDSubstituteRasterizer::DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                                            const std::string& GlyphKey) {
  // The key must be longer than the prefix, so a bare "CID:" is rejected.
  if (GlyphKey.size() <= GlyphKeyCIDPrefix.size() || GlyphKey.compare(0, GlyphKeyCIDPrefix.size(), GlyphKeyCIDPrefix) != 0)
    return false;
  uint32_t cid = 0;
  const char* begin = GlyphKey.data() + GlyphKeyCIDPrefix.size();
  const char* end = GlyphKey.data() + GlyphKey.size();
  const auto r = std::from_chars(begin, end, cid);
  // from_chars stops at the first non-digit, so "CID:12a" fails the end check. Leading zeros are
  // accepted: "CID:0042" gives 42.
  if (r.ec != std::errc() || r.ptr != end || cid > 65535) return false;
  auto it = resolved_.find(cid);
  if (it == resolved_.end()) {
    // The whole cache is dropped at 16384 entries, which bounds its memory.
    if (resolved_.size() >= 16384) resolved_.clear();
    TDrawn drawn;
    // A failed CID is cached with Face 0, so later draws of it skip Resolve.
    if (!Resolve(cid, drawn)) drawn.Face = 0;
    it = resolved_.emplace(cid, drawn).first;
  }
  if (it->second.Face == 0) return false;
  const TPDFInstalledOutlines::TOutline outline =
      TPDFInstalledOutlines::Shared().Outline(it->second.Face, it->second.Glyph, it->second.Placement);
  if (!outline) return false;
  PlayShape(Canvas, *outline, GlyphMatrix(Matrix, X, Y));
  return true;
}
