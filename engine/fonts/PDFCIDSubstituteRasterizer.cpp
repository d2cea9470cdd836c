#include "engine/fonts/PDFCIDSubstituteRasterizer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "engine/fonts/TTFToVectorConverter.h"

namespace {

// Horizontal characters and their vertical presentation forms.
constexpr std::array<std::pair<char32_t, char32_t>, 33> VerticalForms = {{
    {0x2013, 0xFE32}, {0x2014, 0xFE31}, {0x2025, 0xFE30}, {0x2026, 0xFE19}, {0x3001, 0xFE11},
    {0x3002, 0xFE12}, {0x3008, 0xFE3F}, {0x3009, 0xFE40}, {0x300A, 0xFE3D}, {0x300B, 0xFE3E},
    {0x300C, 0xFE41}, {0x300D, 0xFE42}, {0x300E, 0xFE43}, {0x300F, 0xFE44}, {0x3010, 0xFE3B},
    {0x3011, 0xFE3C}, {0x3014, 0xFE39}, {0x3015, 0xFE3A}, {0x3016, 0xFE17}, {0x3017, 0xFE18},
    {0xFF01, 0xFE15}, {0xFF08, 0xFE35}, {0xFF09, 0xFE36}, {0xFF0C, 0xFE10}, {0xFF1A, 0xFE13},
    {0xFF1B, 0xFE14}, {0xFF1F, 0xFE16}, {0xFF3B, 0xFE47}, {0xFF3D, 0xFE48}, {0xFF3F, 0xFE33},
    {0xFF5B, 0xFE37}, {0xFF5D, 0xFE38}, {0xFF5E, 0},
}};

// Characters without a vertical form that vertical text shows turned a quarter clockwise.
constexpr std::array<char32_t, 9> TurnedInVertical = {0x2010, 0x2015, 0x301C, 0x30FC, 0xFF0D,
                                                      0xFF1D, 0xFF5C, 0xFF5E, 0xFF70};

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

// Whether the installed font has an outline for the character (read at 1000 pixels per em).
bool ReadOutline(const plat::FontFace& Face, char32_t Character, std::vector<uint8_t>& Buffer) {
  plat::GLYPHMETRICS metrics;
  const plat::MAT2 identity;
  const uint32_t size = plat::GetGlyphOutlineNative(Face, 1000, uint32_t(Character), identity, metrics, nullptr, 0);
  if (size == 0 || size == plat::GDI_ERROR) return false;
  Buffer.assign(size, 0);
  return plat::GetGlyphOutlineNative(Face, 1000, uint32_t(Character), identity, metrics, Buffer.data(), size) == size;
}

}  // namespace

TPDFCIDSubstituteRasterizer::TPDFCIDSubstituteRasterizer(TCIDCollection Collection, const plat::LanguageFaces& Faces)
    : collection_(Collection), faces_(Faces) {}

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
  if (Name.find("Min") != std::string_view::npos) return true;
  for (std::string_view w : {"gothic", "kaku", "hei", "gulim", "dotum", "sans"})
    if (ContainsNoCase(Name, w)) return false;
  if (Name.find("Go") != std::string_view::npos) return false;
  return true;
}

plat::LanguageFaces TPDFCIDSubstituteRasterizer::ChooseFaces(std::string_view FontName, TCIDCollection Collection) {
  const std::string_view language = CollectionLanguage(Collection);
  if (language.empty()) return {};
  // The font's own name: without a subset tag and a style after a comma; hyphens also read as
  // spaces ("MS-Gothic" is installed as "MS Gothic").
  std::string name(FontName);
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.erase(0, 7);
  if (const size_t comma = name.find(','); comma != std::string::npos) name.resize(comma);
  std::string spaced = name;
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  for (const std::string& family : {name, spaced}) {
    if (family.empty()) continue;
    const plat::FontFace own = plat::FindFamilyForLanguage(family, language);
    if (own.Found()) return plat::LanguageFaces{own, {}};
  }
  return plat::FindLanguageFaces(language, NameWantsSerif(FontName));
}

void TPDFCIDSubstituteRasterizer::SetVertical(bool Vertical) {
  if (Vertical != vertical_) cache_.clear();
  vertical_ = Vertical;
}

char32_t TPDFCIDSubstituteRasterizer::DrawnCharacter(uint32_t CID, bool& Turned) const {
  Turned = false;
  const char32_t u = CollectionCIDToUnicode(collection_, CID);
  if (u == 0 || !vertical_) return u;
  for (const auto& [horizontal, vertical] : VerticalForms)
    if (horizontal == u && vertical != 0) return vertical;
  Turned = std::find(TurnedInVertical.begin(), TurnedInVertical.end(), u) != TurnedInVertical.end();
  return u;
}

bool TPDFCIDSubstituteRasterizer::BuildShape(uint32_t CID, TPDFGenericShape& Shape) const {
  bool turned = false;
  const char32_t drawn = DrawnCharacter(CID, turned);
  if (drawn == 0) return false;
  // The proportional Latin of Adobe-Japan1 (CIDs 1 to 230) in its proportional face.
  const bool proportional = collection_ == TCIDCollection::Japan1 && CID >= 1 && CID <= 230;
  const plat::FontFace& face = proportional && faces_.Proportional.Found() ? faces_.Proportional : faces_.Face;
  std::vector<uint8_t> outline;
  bool found = ReadOutline(face, drawn, outline);
  if (!found && drawn != CollectionCIDToUnicode(collection_, CID)) {
    // The font lacks the vertical form: the horizontal character.
    found = ReadOutline(face, CollectionCIDToUnicode(collection_, CID), outline);
  }
  if (!found) return false;
  TTTFToVectorConverter converter;
  converter.ConvertNativeOutline(outline.data(), uint32_t(outline.size()));
  if (!turned) {
    converter.AppendToShape(Shape);
    return true;
  }
  // A quarter turn clockwise about the middle of the em box (x 0..1000, y -120..880).
  converter.AppendToShape(Shape, [](const TFontPoint& P) {
    constexpr double cx = 500, cy = 380;
    return TFontPoint{cx + (P.Y - cy), cy - (P.X - cx)};
  });
  return true;
}

bool TPDFCIDSubstituteRasterizer::DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                                            const std::string& GlyphKey) {
  if (GlyphKey.size() <= GlyphKeyCIDPrefix.size() || GlyphKey.compare(0, GlyphKeyCIDPrefix.size(), GlyphKeyCIDPrefix) != 0)
    return false;
  uint32_t cid = 0;
  const char* begin = GlyphKey.data() + GlyphKeyCIDPrefix.size();
  const char* end = GlyphKey.data() + GlyphKey.size();
  const auto r = std::from_chars(begin, end, cid);
  if (r.ec != std::errc() || r.ptr != end || cid > 65535) return false;
  auto it = cache_.find(cid);
  if (it == cache_.end()) {
    // A page of one font draws a few thousand CIDs at most; the cache is bounded all the same.
    if (cache_.size() >= 8192) cache_.clear();
    TPDFGenericShape shape;
    const bool found = BuildShape(cid, shape);
    it = cache_.emplace(cid, std::make_pair(found, std::move(shape))).first;
  }
  if (!it->second.first) return false;
  PlayShape(Canvas, it->second.second, GlyphMatrix(Matrix, X, Y));
  return true;
}
