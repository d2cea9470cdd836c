#include "engine/fonts/PDFFont.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/ORVBuffer.h"
#include "engine/fonts/OrvelPDFFontConst.h"

namespace {

// Alias rows of the 14 base fonts, in base-14 number order. A /BaseFont name stands for a row
// when the name followed by "*" occurs in the row's text; the last matching row wins.
constexpr std::array<std::string_view, 14> Base14AliasRows = {
    "Courier*CourierNew*CourierNewPSMT*CourierNewPS*",
    "Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,BoldMT*CourierNewPS,Bold*"
    "CourierNewPS,BoldMT,Bold*",
    "Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*"
    "CourierNewPS-BoldItalicMT*",
    "Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-ItalicMT*"
    "CourierNewPS,ItalicMT,Italic*",
    "Helvetica*Arial*ArialMT*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*",
    "Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-BoldMT*HelveticaNeue,Bold*",
    "Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*Arial,BoldItalic*"
    "Arial-BoldItalicMT*",
    "Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*Arial-ItalicMT*",
    "Times-Roman*TimesNewRoman*TimesNewRomanPS*TimesNewRomanPSMT*",
    "Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*TimesNewRomanPS-BoldMT*"
    "TimesNewRomanPS,Bold*TimesNewRomanPS,BoldMT*",
    "Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*"
    "TimesNewRomanPS-ItalicMT*",
    "Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*TimesNewRomanPS-BoldItalic*"
    "TimesNewRomanPS-BoldItalicMT*",
    "Symbol*",
    "ZapfDingbats*",
};

constexpr int32_t StandardFirstCode = 24;
constexpr int32_t StandardLastCode = 255;
constexpr int32_t BuiltInFirstCode = 32;  // Symbol and ZapfDingbats: codes 32..254
constexpr int32_t BuiltInLastCode = 254;

// Rounded to the nearest integer (halves to even), clamped to the 32-bit range; NaN gives 0.
int32_t RoundToInt32(double Value) {
  if (std::isnan(Value)) return 0;
  const double r = std::nearbyint(Value);
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// The same to 64 bits, for positions that are compared with a range before use.
int64_t RoundToInt64(double Value) {
  if (std::isnan(Value)) return 0;
  const double r = std::nearbyint(Value);
  constexpr double Limit = 9.0e18;
  if (r <= -Limit) return static_cast<int64_t>(-Limit);
  if (r >= Limit) return static_cast<int64_t>(Limit);
  return static_cast<int64_t>(r);
}

// One step of reference resolution (array items are not resolved by the containers).
TPDFObject* ResolveOnce(TPDFObject* Obj) {
  if (auto* ref = PDFCast<TPDFIndRef>(Obj)) return ref->Resolve();
  return Obj;
}

std::string NameText(const TPDFObject* Obj) {
  const auto* name = PDFCast<TPDFName>(Obj);
  return name != nullptr ? name->GetValue() : std::string();
}

const TPDFNumeric* NumberItem(const TPDFArray* Array, int32_t Index) {
  return PDFCast<TPDFNumeric>(ResolveOnce(Array->GetItem(Index)));
}

}  // namespace

TPDFFont::TPDFFont(TPDFStructure* Structure, std::string ResourceName)
    : Structure(Structure),
      ResourceName(std::move(ResourceName)),
      UnicodeMap(std::make_unique<TOrvelPDFCMap>()),
      WidthLookup(std::make_unique<TOrvelPDFWidthLookup>()) {}

TPDFFont::~TPDFFont() = default;

void TPDFFont::ResetSummary() {
  BaseFontName.clear();
  FontFamily.clear();
  Reference = nullptr;
  Kind = PDFFontKindUnknown;
  Widths.clear();
  FirstChar = LastChar = 0;
  Ascent = Descent = 0;
  BBoxLeft = BBoxTop = BBoxRight = BBoxBottom = 0;
  FontDictionary = nullptr;
  UnicodeMap = std::make_unique<TOrvelPDFCMap>();
}

int32_t TPDFFont::Base14Number(std::string_view BaseFontName) {
  if (BaseFontName.empty()) return 0;
  std::string pattern(BaseFontName);
  pattern += '*';
  int32_t found = 0;
  for (int32_t row = 0; row < 14; ++row)
    if (Base14AliasRows[row].find(pattern) != std::string_view::npos) found = row + 1;
  return found;
}

TWidthsArray TPDFFont::StandardWidths(int32_t Number) {
  TWidthsArray widths(StandardLastCode - StandardFirstCode + 1, 0);
  if (Number >= 1 && Number <= 12) {
    // The glyph names of WinAnsiEncoding, with its fill rules for the codes the Latin set leaves
    // open (160 space, 173 hyphen, the other open codes from 33 on bullet), so every code that a
    // viewer draws with a glyph measures that glyph.
    TGlyphNames names;
    GetEncodingGlyphNames(2, names);
    const auto& row = Base14GlyphWidths[Number - 1];
    for (int32_t code = StandardFirstCode; code <= StandardLastCode; ++code) {
      const int32_t index = StandardGlyphIndex(names[code]);
      if (index > 0) widths[code - StandardFirstCode] = row[index - 1];
    }
  } else if (Number == 13) {
    for (int32_t i = 0; i < SymbolGlyphCount; ++i) {
      const int32_t code = SymbolEncodingCodes[i];
      if (code >= BuiltInFirstCode && code <= BuiltInLastCode) widths[code - StandardFirstCode] = SymbolGlyphWidths[i];
    }
  } else if (Number == 14) {
    for (int32_t i = 0; i < ZapfDingbatsWidthCount; ++i)
      widths[BuiltInFirstCode - StandardFirstCode + i] = ZapfDingbatsWidths[i];
  }
  return widths;
}

void TPDFFont::SetBase14Metrics(int32_t Number) {
  if (Number < 1 || Number > 14) return;
  const TBase14FontMetric& m = Base14FontMetrics[Number - 1];
  Ascent = m.Ascent;
  Descent = m.Descent;
  BBoxLeft = m.llx;
  BBoxBottom = m.lly;
  BBoxRight = m.urx;
  BBoxTop = m.ury;
}

void TPDFFont::BuildStandardFont(std::string_view Name, int32_t Number) {
  ResetSummary();
  BaseFontName = std::string(Name);
  TPDFDictionary* dict = Structure->NewDictionary();
  dict->SetValue("Type", Structure->NewName("Font"));
  dict->SetValue("Subtype", Structure->NewName("Type1"));
  dict->SetValue("BaseFont", Structure->NewName(BaseFontName));

  if (Name == "Symbol" || Name == "ZapfDingbats") {
    const bool symbol = Name == "Symbol";
    FirstChar = BuiltInFirstCode;
    LastChar = BuiltInLastCode;
    const TWidthsArray all = StandardWidths(symbol ? 13 : 14);
    Widths.assign(all.begin() + (BuiltInFirstCode - StandardFirstCode),
                  all.begin() + (BuiltInLastCode - StandardFirstCode + 1));
    UnicodeMap->AddCodespaceRange(BuiltInFirstCode, BuiltInLastCode, 1);
    if (symbol) {
      for (int32_t i = 0; i < SymbolGlyphCount; ++i) {
        const int32_t code = SymbolEncodingCodes[i];
        if (code < 0 || code > 255) continue;
        UnicodeMap->AddMapping(2, static_cast<uint32_t>(SymbolGlyphUnicode[i]), std::string(1, static_cast<char>(code)));
      }
    } else {
      for (int32_t code = BuiltInFirstCode; code <= BuiltInLastCode; ++code)
        UnicodeMap->AddMapping(2, static_cast<uint32_t>(code), std::string(1, static_cast<char>(code)));
    }
  } else {
    dict->SetValue("Encoding", Structure->NewName("WinAnsiEncoding"));
    FirstChar = StandardFirstCode;
    LastChar = StandardLastCode;
    Widths = StandardWidths(Number);
    BuildEncodingMap("WinAnsiEncoding", nullptr);
  }
  SetBase14Metrics(Number);

  int32_t number = 0;
  int32_t generation = 0;
  if (Structure->OnNewIndirect) Structure->OnNewIndirect(dict, number, generation);
  Reference = Structure->NewIndRef(number, generation);
  FontDictionary = dict;
  Kind = PDFFontKindStandard;
}

void TPDFFont::BuildEncodingMap(std::string_view BaseEncoding, const TPDFArray* Differences) {
  UnicodeMap = std::make_unique<TOrvelPDFCMap>();
  std::array<uint16_t, 256> unicode{};
  int32_t lowest = 256;
  int32_t highest = 0;
  const auto track = [&](int64_t code) {
    lowest = std::min<int64_t>(lowest, code);
    highest = std::max<int64_t>(highest, code);
  };

  const auto& column = BaseEncoding == "MacRomanEncoding" ? MacRomanEncodingCodes : WinAnsiEncodingCodes;
  for (int32_t row = 0; row < LatinGlyphCount; ++row) {
    const int32_t code = column[row];
    if (code < 0 || code > 255) continue;
    unicode[code] = LatinGlyphUnicode[row];
    track(code);
  }

  if (Differences != nullptr) {
    int64_t code = 0;
    for (int32_t i = 0; i < Differences->GetCount(); ++i) {
      const TPDFObject* item = Differences->GetItem(i);
      if (const auto* number = PDFCast<TPDFNumeric>(item)) {
        code = RoundToInt64(number->GetValue());
      } else if (const auto* name = PDFCast<TPDFName>(item)) {
        // Codes outside one byte name no glyph of a simple font and are passed over.
        if (code >= 0 && code <= 255) {
          unicode[code] = GlyphNameToUnicode(name->GetValue());
          track(code);
        }
        if (code < std::numeric_limits<int64_t>::max()) ++code;
      }
    }
  }

  if (lowest <= highest) UnicodeMap->AddCodespaceRange(static_cast<uint32_t>(lowest), static_cast<uint32_t>(highest), 1);
  for (int32_t code = 0; code < 256; ++code)
    if (unicode[code] != 0) UnicodeMap->AddMapping(2, unicode[code], std::string(1, static_cast<char>(code)));
}

void TPDFFont::SetName(std::string_view Name) {
  if (FontDictionary == nullptr) return;
  FontDictionary->SetValue("Name", Structure->NewName(std::string(Name)));
}

void TPDFFont::ReadDescriptor(const TPDFDictionary* Descriptor) {
  Ascent = Descriptor->GetInteger("Ascent", 0);
  Descent = Descriptor->GetInteger("Descent", 0);
  if (Ascent == 0 || Descent == 0) {
    const int32_t row = Base14Number(BaseFontName);
    if (row > 0) {
      const TBase14FontMetric& m = Base14FontMetrics[row - 1];
      if (Ascent == 0) Ascent = m.Ascent;
      if (Descent == 0) Descent = m.Descent;
    }
  }
  if (const auto* family = PDFCast<TPDFString>(Descriptor->GetValue("FontFamily", true))) FontFamily = family->GetValue();
  if (const auto* box = PDFCast<TPDFArray>(Descriptor->GetValue("FontBBox", true)); box && box->GetCount() == 4) {
    int32_t* fields[4] = {&BBoxLeft, &BBoxBottom, &BBoxRight, &BBoxTop};
    for (int32_t i = 0; i < 4; ++i)
      if (const auto* n = NumberItem(box, i)) *fields[i] = RoundToInt32(n->GetValue());
  }
  if (Kind == PDFFontKindTrueType && Descriptor->GetValue("FontFile2", false) != nullptr) Kind = PDFFontKindTrueTypeEmbedded;
}

void TPDFFont::ReadSimpleWidths(const TPDFArray* WidthArray, bool Type3) {
  // A Type3 font's widths are in its own glyph space; the font matrix takes them to text space
  // (1/1000 of an em for every other font).
  double scale = 1.0;
  if (Type3) {
    if (const auto* matrix = PDFCast<TPDFArray>(FontDictionary->GetValue("FontMatrix", true));
        matrix && matrix->GetCount() == 6) {
      if (const auto* a = NumberItem(matrix, 0); a && std::isfinite(a->GetValue())) scale = a->GetValue() * 1000.0;
    }
  }
  const int64_t span = int64_t(LastChar) - int64_t(FirstChar) + 1;
  const int64_t count = std::clamp<int64_t>(span, 0, PDFFontMaxWidthEntries);
  // Codes past the last entry that widths can hold are not part of the font's range.
  if (span > count) LastChar = static_cast<int32_t>(int64_t(FirstChar) + count - 1);
  Widths.assign(static_cast<size_t>(count), 0);
  const int32_t filled = static_cast<int32_t>(std::min<int64_t>(count, WidthArray->GetCount()));
  for (int32_t i = 0; i < filled; ++i)
    if (const auto* n = NumberItem(WidthArray, i)) Widths[i] = RoundToInt32(n->GetValue() * scale);
}

void TPDFFont::ReadCIDWidths(const TPDFArray* W) {
  FirstChar = LastChar = -1;
  Widths.clear();
  // The entries are gathered as ranges first and painted afterwards, last entry first, each CID
  // once: a later entry overwrites an earlier one, and a /W of many overlapping ranges (a megabyte
  // of "0 65535 1") costs its entry count plus the table size, not the sum of the range lengths.
  struct TRange {
    int64_t Low, High, Start;
    const TPDFArray* List;  // c [w0 w1 ...]: the widths by CID - Start; nullptr for c_first c_last w
    int32_t Width;
  };
  std::vector<TRange> ranges;
  const auto noteRange = [&](int64_t First, int64_t Last) {
    if (FirstChar < 0 || First < FirstChar) FirstChar = static_cast<int32_t>(First);
    if (Last > LastChar) LastChar = static_cast<int32_t>(Last);
  };

  const int32_t count = W->GetCount();
  int32_t i = 0;
  while (i + 1 < count) {
    const auto* first = NumberItem(W, i);
    if (first == nullptr) break;
    const int64_t start = RoundToInt64(first->GetValue());
    TPDFObject* next = ResolveOnce(W->GetItem(i + 1));
    if (const auto* list = PDFCast<TPDFArray>(next)) {
      // c [w0 w1 ...]: CIDs c, c + 1, ... (those within 0..65535).
      const int64_t low = std::max<int64_t>(start, 0);
      const int64_t high = std::min<int64_t>(start + int64_t(list->GetCount()) - 1, PDFFontMaxCID);
      if (low <= high) {
        ranges.push_back({low, high, start, list, 0});
        noteRange(low, high);
      }
      i += 2;
    } else if (const auto* last = PDFCast<TPDFNumeric>(next)) {
      // c_first c_last w: every CID of the range (clamped to 0..65535; a reversed range sets nothing).
      const auto* width = i + 2 < count ? NumberItem(W, i + 2) : nullptr;
      if (width == nullptr) break;
      const int64_t low = std::max<int64_t>(start, 0);
      const int64_t high = std::min<int64_t>(RoundToInt64(last->GetValue()), PDFFontMaxCID);
      if (low <= high) {
        ranges.push_back({low, high, start, nullptr, RoundToInt32(width->GetValue())});
        noteRange(low, high);
      }
      i += 3;
    } else {
      break;
    }
  }
  if (LastChar < 0) return;

  const size_t size = static_cast<size_t>(LastChar) + 1;
  Widths.assign(size, 0);
  // Unset[c]: the first CID at or after c that no later entry has set yet (size: none).
  std::vector<uint32_t> unset(size + 1);
  for (size_t c = 0; c <= size; ++c) unset[c] = static_cast<uint32_t>(c);
  const auto firstUnset = [&](size_t c) {
    size_t root = c;
    while (unset[root] != root) root = unset[root];
    while (unset[c] != root) {
      const size_t up = unset[c];
      unset[c] = static_cast<uint32_t>(root);
      c = up;
    }
    return root;
  };
  for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
    for (size_t cid = firstUnset(static_cast<size_t>(r->Low)); cid <= static_cast<size_t>(r->High);
         cid = firstUnset(cid + 1)) {
      if (r->List != nullptr) {
        // A packed list (a long run of widths) is read without making its numbers' objects.
        const auto index = static_cast<int32_t>(static_cast<int64_t>(cid) - r->Start);
        double width = 0;
        if (!r->List->GetNumber(index, width))
          if (const auto* n = NumberItem(r->List, index)) width = n->GetValue();
        Widths[cid] = RoundToInt32(width);
      } else {
        Widths[cid] = r->Width;
      }
      unset[cid] = static_cast<uint32_t>(cid + 1);
    }
  }
}

void TPDFFont::LoadFromDictionary(TPDFIndRef* FontReference) {
  ResetSummary();
  Reference = FontReference;
  auto* dict = PDFCast<TPDFDictionary>(FontReference != nullptr ? FontReference->Resolve() : nullptr);
  if (dict == nullptr) return;
  FontDictionary = dict;

  // 1. Subtype; a Type0 font is summarised from its first descendant (read once, never followed
  //    further, so a descendant that is a Type0 font or the font itself ends as kind 0).
  std::string subtype = NameText(dict->GetValue("Subtype", true));
  if (subtype == "Type0") {
    if (const auto* toUnicode = PDFCast<TPDFStream>(dict->GetValue("ToUnicode", true))) {
      TORVBuffer cursor;
      cursor.LoadFromString(toUnicode->GetDecodedData());
      UnicodeMap = TOrvelPDFCMapParser().Parse(cursor);
    }
    if (const auto* descendants = PDFCast<TPDFArray>(dict->GetValue("DescendantFonts", true));
        descendants && descendants->GetCount() > 0) {
      if (auto* descendant = PDFCast<TPDFDictionary>(ResolveOnce(descendants->GetItem(0)))) {
        FontDictionary = descendant;
        subtype = NameText(descendant->GetValue("Subtype", true));
      }
    }
  }
  TPDFDictionary* font = FontDictionary;

  // 2. Encoding (simple fonts).
  TPDFObject* encoding = font->GetValue("Encoding", true);
  if (NameText(encoding) == "WinAnsiEncoding") {
    BuildEncodingMap("WinAnsiEncoding", nullptr);
  } else if (const auto* encodingDict = PDFCast<TPDFDictionary>(encoding)) {
    if (const auto* differences = PDFCast<TPDFArray>(encodingDict->GetValue("Differences", true)))
      BuildEncodingMap(NameText(encodingDict->GetValue("BaseEncoding", true)), differences);
  }

  // 3. Name and code range.
  BaseFontName = NameText(font->GetValue("BaseFont", true));
  if (const auto* n = PDFCast<TPDFNumeric>(font->GetValue("FirstChar", true))) FirstChar = RoundToInt32(n->GetValue());
  if (const auto* n = PDFCast<TPDFNumeric>(font->GetValue("LastChar", true))) LastChar = RoundToInt32(n->GetValue());

  const auto* descriptor = PDFCast<TPDFDictionary>(font->GetValue("FontDescriptor", true));
  const auto* widthArray = PDFCast<TPDFArray>(font->GetValue("Widths", true));

  // 4. A standard font named by /BaseFont alone takes the base-14 widths and metrics; its own
  //    /Widths, when it has them, hold at its own /FirstChar and /LastChar instead (step 6).
  if (descriptor == nullptr && subtype == "Type1") {
    const int32_t row = Base14Number(BaseFontName);
    if (row > 0) {
      if (widthArray == nullptr) {
        FirstChar = StandardFirstCode;
        LastChar = StandardLastCode;
        Widths = StandardWidths(row);
      }
      SetBase14Metrics(row);
      Kind = PDFFontKindStandard;
    }
  }

  // 5. Kind by subtype.
  if (Kind == PDFFontKindUnknown) {
    if (subtype == "Type1") Kind = PDFFontKindType1;
    else if (subtype == "TrueType") Kind = PDFFontKindTrueType;
    else if (subtype == "Type3") Kind = PDFFontKindType3;
    else if (subtype == "CIDFontType0") Kind = PDFFontKindCIDType0;
    else if (subtype == "CIDFontType2") Kind = PDFFontKindCIDType2;
  }

  if (descriptor != nullptr) ReadDescriptor(descriptor);

  // 6. Simple-font widths.
  if (widthArray != nullptr) ReadSimpleWidths(widthArray, subtype == "Type3");

  // 7. CID widths of a composite font (-1 and no entries without /W entries).
  if (Kind == PDFFontKindCIDType0 || Kind == PDFFontKindCIDType2) {
    const auto* w = PDFCast<TPDFArray>(font->GetValue("W", true));
    if (w != nullptr && w->GetCount() > 1) {
      ReadCIDWidths(w);
    } else {
      FirstChar = LastChar = -1;
      Widths.clear();
    }
  }
}
