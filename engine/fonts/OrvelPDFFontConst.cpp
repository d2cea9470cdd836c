#include "engine/fonts/OrvelPDFFontConst.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLists.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFObjects.h"
#include "engine/resources/Embedded.h"
#include "platform/FontFamilies.h"

ORV_EMBEDDED(orv_glyph_list)
ORV_EMBEDDED(orv_dingbats_fallback)
ORV_EMBEDDED(orv_heisei_widths)

// The record of each standard font as the engine holds it (not regenerated from the AFM files,
// whose bounding boxes and ascents differ in places). ZapfDingbats carries Symbol's record.
const std::array<TBase14FontMetric, 14> Base14FontMetrics = {{
    {-28, -250, 628, 805, 629, -157},     // Courier
    {-113, -250, 749, 801, 626, -142},    // Courier-Bold
    {-56, -250, 868, 801, 626, -142},     // Courier-BoldOblique
    {-28, -250, 742, 805, 629, -157},     // Courier-Oblique
    {-166, -225, 1000, 931, 718, -207},   // Helvetica
    {-170, -228, 1003, 962, 718, -207},   // Helvetica-Bold
    {-174, -228, 1114, 962, 718, -207},   // Helvetica-BoldOblique
    {-170, -225, 1116, 931, 718, -207},   // Helvetica-Oblique
    {-168, -218, 1000, 898, 683, -217},   // Times-Roman
    {-168, -218, 1000, 935, 676, -205},   // Times-Bold
    {-169, -217, 1010, 883, 683, -205},   // Times-Italic
    {-200, -218, 996, 921, 699, -205},    // Times-BoldItalic
    {-180, -293, 1090, 1010, 699, -205},  // Symbol
    {-180, -293, 1090, 1010, 699, -205},  // ZapfDingbats
}};

namespace {

constexpr uint8_t GlyphListFirst = 0x41;  // 'A'
constexpr uint8_t GlyphListLast = 0x7A;   // 'z'
constexpr size_t GlyphListIndexSize = 3 * (GlyphListLast - GlyphListFirst + 1);

// The inflated bytes of an embedded resource (on damaged data, what was decoded before it).
std::string Inflate(std::string_view Packed) { return DecompressString(std::string(Packed)); }

// A Unicode value and the first row (0-based) of a table that holds it, sorted by value.
using TReverseTable = std::vector<std::pair<uint16_t, int16_t>>;

template <typename Values>
TReverseTable BuildReverse(const Values& Unicode) {
  TReverseTable out;
  for (size_t row = 0; row < Unicode.size(); ++row)
    out.emplace_back(static_cast<uint16_t>(Unicode[row]), static_cast<int16_t>(row));
  // By value, then row, so the first row with a value comes first; then keep only that one.
  // (A plain sort of the pairs: the stable sort's temporary buffer is allocated and freed by
  // mismatched calls in this standard library, which the address sanitizer stops on.)
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return a.first == b.first; }),
            out.end());
  return out;
}

int FindReverse(const TReverseTable& Table, uint16_t Value) {
  auto it = std::lower_bound(Table.begin(), Table.end(), Value,
                             [](const auto& e, uint16_t v) { return e.first < v; });
  return it != Table.end() && it->first == Value ? it->second : -1;
}

// Everything built once and then only read.
struct TFontConstState {
  std::string GlyphList;
  TReverseTable LatinByUnicode;
  TReverseTable SymbolByUnicode;
  std::vector<std::pair<std::string_view, int16_t>> SymbolByName;  // sorted by name

  TFontConstState() {
    GlyphList = Inflate(orv::EmbeddedBytes(orv_glyph_list, orv_glyph_list_size));
    // Symbol values are signed in their table but all lie within 16 bits.
    LatinByUnicode = BuildReverse(LatinGlyphUnicode);
    SymbolByUnicode = BuildReverse(SymbolGlyphUnicode);
    for (size_t row = 0; row < SymbolGlyphNames.size(); ++row)
      SymbolByName.emplace_back(SymbolGlyphNames[row], static_cast<int16_t>(row));
    std::sort(SymbolByName.begin(), SymbolByName.end());
  }
};

const TFontConstState& State() {
  static const TFontConstState state;
  return state;
}

int SymbolRowOfName(std::string_view Name) {
  const auto& table = State().SymbolByName;
  auto it = std::lower_bound(table.begin(), table.end(), Name,
                             [](const auto& e, std::string_view n) { return e.first < n; });
  return it != table.end() && it->first == Name ? it->second : -1;
}

// The family lists asked for so far, one per character set.
struct TFamilyCache {
  std::mutex Lock;
  std::vector<std::pair<int32_t, std::unique_ptr<TOrvelPDFStringList>>> Lists;
};

TFamilyCache& FamilyCache() {
  static TFamilyCache cache;
  return cache;
}

const std::array<int32_t, LatinGlyphCount>* LatinColumn(uint8_t Encoding) {
  switch (Encoding) {
    case 0: return &StandardEncodingCodes;
    case 1: return &MacRomanEncodingCodes;
    case 2: return &WinAnsiEncodingCodes;
    case 3: return &PDFDocEncodingCodes;
    default: return nullptr;
  }
}

}  // namespace

void GetEncodingGlyphNames(uint8_t Encoding, TGlyphNames& Names) {
  if (Encoding == 5) {
    for (auto& n : Names) n.clear();
    for (int row = 0; row < SymbolGlyphCount; ++row) {
      const int32_t code = SymbolEncodingCodes[row];
      if (code >= 0 && code <= 255) Names[code] = SymbolGlyphNames[row];
    }
    return;
  }
  std::array<int, 256> rows{};  // 1-based row per code, 0 for none
  if (const auto* column = LatinColumn(Encoding)) {
    for (int row = 0; row < LatinGlyphCount; ++row) {
      const int32_t code = (*column)[row];
      if (code >= 0 && code <= 255) rows[code] = row + 1;
    }
  } else if (Encoding == 4) {
    for (int row = 0; row < ExpertGlyphCount; ++row) {
      const int32_t code = MacExpertEncodingCodes[row];
      if (code >= 0 && code <= 255) rows[code] = row + 1;
    }
  }
  for (int code = 0; code < 256; ++code) {
    std::string_view name;
    if (rows[code] > 0) {
      name = Encoding == 4 ? ExpertGlyphNames[rows[code] - 1] : LatinGlyphNames[rows[code] - 1];
    } else if (Encoding == 2) {
      name = code < 33 ? ".notdef" : code == 160 ? "space" : code == 173 ? "hyphen" : "bullet";
    } else if (Encoding == 1) {
      name = code == 202 ? "space" : ".notdef";
    } else {
      name = ".notdef";
    }
    Names[code] = name;
  }
}

void GetSymbolUnicodeNames(uint8_t Encoding, TGlyphNames& Names) {
  for (auto& n : Names) n.clear();
  if (Encoding != 5) return;
  for (int row = 0; row < SymbolGlyphCount; ++row) {
    const int32_t code = SymbolEncodingCodes[row];
    if (code >= 0 && code <= 255) Names[code] = "U+" + IntToHexStr(SymbolGlyphUnicode[row], 4);
  }
}

void GlyphNamesToCodes(const TGlyphNames& Names, TGlyphNames& Codes) {
  for (int i = 0; i < 256; ++i) {
    const std::string& name = Names[i];
    uint8_t code = UnicodeToWinAnsi(GlyphNameToUnicode(name));
    if (code == 0 && name.size() >= 4 && name.compare(0, 4, "CID:") == 0) {
      // The number comes from the file: text that is no number, or a number that is no 16-bit
      // value, gives no code rather than an error or a wrapped value.
      int32_t value;
      if (TryStrToInt(std::string_view(name).substr(4), value) && value >= 0 && value <= 0xFFFF)
        code = UnicodeToWinAnsi(static_cast<uint16_t>(value));
    }
    Codes[i] = std::string(1, static_cast<char>(code));
  }
}

void GlyphNamesToUnicode(const TGlyphNames& Names, TGlyphChars& Chars) {
  for (int i = 0; i < 256; ++i) Chars[i] = std::u16string(1, static_cast<char16_t>(GlyphNameToUnicode(Names[i])));
}

namespace {

void AppendScalar(std::u16string& Out, uint32_t Value) {
  // The Latin ligatures read as their letters, as other extractors give them.
  static constexpr std::u16string_view Ligatures[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
  if (Value >= 0xFB00 && Value <= 0xFB06) {
    Out += Ligatures[Value - 0xFB00];
  } else if (Value >= 0x10000) {
    Value -= 0x10000;
    Out += static_cast<char16_t>(0xD800 + (Value >> 10));
    Out += static_cast<char16_t>(0xDC00 + (Value & 0x3FF));
  } else {
    Out += static_cast<char16_t>(Value);
  }
}

// The value of Digits as hexadecimal, false when a character is no hexadecimal digit.
bool HexValue(std::string_view Digits, uint32_t& Value) {
  Value = 0;
  for (char C : Digits) {
    int D = -1;
    if (C >= '0' && C <= '9') D = C - '0';
    else if (C >= 'A' && C <= 'F') D = C - 'A' + 10;
    else if (C >= 'a' && C <= 'f') D = C - 'a' + 10;
    if (D < 0) return false;
    Value = Value * 16 + static_cast<uint32_t>(D);
  }
  return true;
}

bool UsableScalar(uint32_t Value) { return Value > 0 && Value <= 0x10FFFF && (Value < 0xD800 || Value > 0xDFFF); }

// One component of a glyph name (no "_", no suffix).
bool ComponentText(std::string_view Name, std::u16string& Out) {
  if (Name.empty()) return false;
  if (const uint16_t Value = GlyphNameToUnicode(Name); Value != 0) {
    AppendScalar(Out, Value);
    return true;
  }
  if (Name.size() >= 7 && (Name.size() - 3) % 4 == 0 && Name.compare(0, 3, "uni") == 0) {
    std::u16string Text;
    for (size_t At = 3; At < Name.size(); At += 4) {
      uint32_t Value = 0;
      if (!HexValue(Name.substr(At, 4), Value) || !UsableScalar(Value)) return false;
      AppendScalar(Text, Value);
    }
    Out += Text;
    return true;
  }
  if (Name.size() >= 5 && Name.size() <= 7 && Name[0] == 'u') {
    uint32_t Value = 0;
    if (!HexValue(Name.substr(1), Value) || !UsableScalar(Value)) return false;
    AppendScalar(Out, Value);
    return true;
  }
  return false;
}

}  // namespace

std::u16string GlyphNameToText(std::string_view Name) {
  std::u16string Text;
  if (const uint16_t Value = GlyphNameToUnicode(Name); Value != 0) {
    AppendScalar(Text, Value);
    return Text;
  }
  Name = Name.substr(0, Name.find('.'));
  for (size_t Start = 0; Start <= Name.size();) {
    size_t End = Name.find('_', Start);
    if (End == std::string_view::npos) End = Name.size();
    if (!ComponentText(Name.substr(Start, End - Start), Text)) return {};
    Start = End + 1;
  }
  return Text;
}

void GlyphNamesToText(const TGlyphNames& Names, TGlyphChars& Chars) {
  for (int i = 0; i < 256; ++i) {
    Chars[i] = GlyphNameToText(Names[i]);
    if (Chars[i].empty()) Chars[i] = std::u16string(1, u'\0');
  }
}

void ApplyDifferences(TGlyphNames& Names, const TPDFArray* Differences) {
  if (!Differences) return;
  // Far enough outside 0..255 that advancing never brings it back into the table.
  constexpr int64_t Outside = int64_t(1) << 40;
  int64_t code = 0;
  for (int32_t i = 0; i < Differences->GetCount(); ++i) {
    const TPDFObject* item = Differences->GetItem(i);
    if (const auto* number = PDFCast<TPDFNumeric>(item)) {
      const double r = std::nearbyint(number->GetValue());
      code = std::isfinite(r) && std::fabs(r) < double(Outside) ? static_cast<int64_t>(r) : Outside;
    } else if (const auto* name = PDFCast<TPDFName>(item)) {
      if (code >= 0 && code <= 255) Names[code] = name->GetValue();
      if (code < Outside) ++code;
    }
  }
}

void GetBase14Widths(int32_t Font, const TGlyphNames& Names, TGlyphWidths& Widths) {
  if (Font >= 1 && Font <= 12) {
    const auto& row = Base14GlyphWidths[Font - 1];
    for (int i = 0; i < 256; ++i) {
      int32_t index = StandardGlyphIndex(Names[i]);
      // Code 32 encoded as a glyph the font does not have (often .notdef) still advances by the
      // space: word spacing applies to it, and text written with it keeps its gaps.
      if (index == 0 && i == 32) index = StandardGlyphIndex("space");
      Widths[i] = index > 0 ? row[index - 1] : 750;
    }
  } else if (Font == 13) {
    for (int i = 0; i < 256; ++i) {
      const int row = SymbolRowOfName(Names[i]);
      Widths[i] = row >= 0 ? SymbolGlyphWidths[row] : 750;
    }
  }
}

int32_t StandardGlyphIndex(std::string_view Name) {
  // The names are held in ascending byte order.
  auto it = std::lower_bound(LatinGlyphNames.begin(), LatinGlyphNames.end(), Name);
  return it != LatinGlyphNames.end() && *it == Name
             ? static_cast<int32_t>(it - LatinGlyphNames.begin()) + 1
             : 0;
}

uint16_t GlyphNameToUnicode(std::string_view Name) {
  if (Name.empty()) return 0;
  const auto first = static_cast<uint8_t>(Name[0]);
  if (first < GlyphListFirst || first > GlyphListLast) return 0;
  const std::string& data = State().GlyphList;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const size_t size = data.size();
  if (size < GlyphListIndexSize) return 0;
  const size_t slot = 3 * size_t(first - GlyphListFirst);
  const size_t offset = bytes[slot] | size_t(bytes[slot + 1]) << 8 | size_t(bytes[slot + 2]) << 16;
  if (offset == 0) return 0;
  size_t pos = offset - 1;
  while (pos < size) {
    const size_t n = bytes[pos];
    if (n == 0 || pos + 1 + n + 2 > size) return 0;
    const std::string_view entry(data.data() + pos + 1, n);
    if (entry[0] != Name[0]) return 0;
    if (entry == Name) return static_cast<uint16_t>(bytes[pos + 1 + n] | bytes[pos + 2 + n] << 8);
    pos += 1 + n + 2;
  }
  return 0;
}

void UnicodeToGlyphName(uint16_t Value, std::string& Name) {
  const TFontConstState& state = State();
  if (int row = FindReverse(state.LatinByUnicode, Value); row >= 0) {
    Name = LatinGlyphNames[row];
  } else if (int srow = FindReverse(state.SymbolByUnicode, Value); srow >= 0) {
    Name = SymbolGlyphNames[srow];
  }
}

uint8_t UnicodeToWinAnsi(uint16_t Value) {
  const int row = FindReverse(State().LatinByUnicode, Value);
  if (row < 0) return 0;
  const int32_t code = WinAnsiEncodingCodes[row];
  return code > 0 && code <= 255 ? static_cast<uint8_t>(code) : 0;
}

const TOrvelPDFStringList& GetFontFamilies(int32_t Charset) {
  TFamilyCache& cache = FamilyCache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  for (const auto& [charset, list] : cache.Lists)
    if (charset == Charset) return *list;
  auto list = std::make_unique<TOrvelPDFStringList>();  // case-insensitive
  for (const std::string& family : plat::ListFontFamilies(Charset)) {
    if (list->GetCount() > 0 && CompareTextNoCase(list->Get(list->GetCount() - 1), family) == 0)
      continue;
    list->Add(family);
  }
  list->SetSorted(true);
  cache.Lists.emplace_back(Charset, std::move(list));
  return *cache.Lists.back().second;
}

std::string GetFallbackTrueTypeFont() {
  return Inflate(orv::EmbeddedBytes(orv_dingbats_fallback, orv_dingbats_fallback_size));
}

const std::string& GlyphList() { return State().GlyphList; }

std::string_view HeiseiWidthTable() { return orv::EmbeddedBytes(orv_heisei_widths, orv_heisei_widths_size); }

std::string GetHeiseiWidthTable() { return Inflate(HeiseiWidthTable()); }

void InitializeFontConst() { State(); }

void FinalizeFontConst() {
  TFamilyCache& cache = FamilyCache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  cache.Lists.clear();
}

