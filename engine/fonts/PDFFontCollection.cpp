// The font collection: records, index, font loading, ToUnicode maps, codes and the choice of an
// installed font for a font that is not embedded.
#include "engine/fonts/PDFFontCollection.h"

#include <algorithm>
#include <numeric>
#include <array>
#include <charconv>
#include <cmath>
#include <queue>

#include <zlib.h>

#include "engine/core/PDFObjects.h"
#include "engine/fonts/ORVBuffer.h"
#include "engine/fonts/OrvelPDFCMap.h"
#include "engine/fonts/PDFCIDSubstituteRasterizer.h"
#include "engine/fonts/PDFPredefinedCMap.h"
#include "engine/fonts/PDFTrueTypeParser.h"
#include "engine/fonts/PDFTrueTypeRasterizer.h"
#include "engine/fonts/PDFType1Decoder.h"
#include "engine/fonts/PDFType3Rasterizer.h"

namespace {

// Whether a font program is a bare CFF program (major version 1, a header of at least 4 bytes,
// an offset size of 1..4) or an OpenType font with CFF outlines.
bool LooksLikeCompactFont(std::string_view Data) {
  if (Data.substr(0, 4) == "OTTO") return true;
  return Data.size() >= 4 && Data[0] == 1 && uint8_t(Data[2]) >= 4 && Data[3] >= 1 && Data[3] <= 4;
}

// The most bytes of a Type 1 cleartext read on their own for its encoding.
constexpr int64_t kCleartextPrefixLimit = int64_t{1} << 20;

// The first Count bytes of a stream's decoded data. Data without a filter, or with FlateDecode
// alone and no parameters, is decoded only that far; other data is decoded whole and cut. Fewer
// bytes when the data ends (or is damaged) before.
std::string DecodedPrefix(const TPDFStream& Stream, size_t Count) {
  TPDFObject* filter = Stream.Dictionary->GetValue("Filter", true);
  if (auto* list = PDFCast<TPDFArray>(filter); list && list->GetCount() == 1) filter = list->GetItem(0);
  if (!filter) return Stream.Data.substr(0, Count);
  auto* name = PDFCast<TPDFName>(filter);
  const bool flate = name && (name->GetValue() == "FlateDecode" || name->GetValue() == "Fl");
  const bool parameters = Stream.Dictionary->GetValue("DecodeParms", true) || Stream.Dictionary->GetValue("DP", true);
  if (!flate || parameters) {
    std::string data = Stream.GetDecodedData();
    data.resize(std::min(data.size(), Count));
    return data;
  }
  std::string out(Count, '\0');
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return {};
  size_t produced = 0, consumed = 0;
  while (produced < Count) {
    const size_t feed = std::min<size_t>(Stream.Data.size() - consumed, 1u << 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Stream.Data.data() + consumed));
    zs.avail_in = uInt(feed);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = uInt(std::min<size_t>(Count - produced, 1u << 16));
    const uInt outBefore = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    consumed += feed - zs.avail_in;
    const size_t made = outBefore - zs.avail_out;
    produced += made;
    if (rc != Z_OK || (made == 0 && feed == zs.avail_in)) break;
  }
  inflateEnd(&zs);
  out.resize(produced);
  return out;
}

// What an embedded font program is by its own bytes, whatever the font dictionary or the file
// key says: TrueType outlines (an sfnt without a 'CFF ' table), a compact program (bare CFF or an
// sfnt with a 'CFF ' table) or a Type 1 program (anything else).
enum class TProgramKind { Type1, Compact, TrueType };

TProgramKind ProgramKindOf(std::string_view Data) {
  const std::string_view tag = Data.substr(0, 4);
  if (tag == "OTTO") return TProgramKind::Compact;
  if (tag == std::string_view("\0\1\0\0", 4) || tag == "true" || tag == "ttcf") {
    TPDFTrueTypeParser parser;
    parser.LoadFromString(std::string(Data));
    return parser.FindTable("CFF ") >= 0 ? TProgramKind::Compact : TProgramKind::TrueType;
  }
  return LooksLikeCompactFont(Data) ? TProgramKind::Compact : TProgramKind::Type1;
}

struct TAliasRow {
  std::string_view Patterns;
  std::string_view Substitute;
};

// Rows 1..14 at index 0..13 (standard font numbers).
constexpr std::array<TAliasRow, 14> AliasRows = {{
    {"Courier*CourierNew*CourierNewPSMT*CourierNewPS*", "CourierNew"},
    {"Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,BoldMT*CourierNewPS,Bold*CourierNewPS,BoldMT,Bold*",
     "CourierNew,Bold"},
    {"Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*CourierNewPS-BoldItalicMT*",
     "CourierNew,BoldItalic"},
    {"Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-ItalicMT*CourierNewPS,ItalicMT,Italic*",
     "CourierNew,Italic"},
    {"Helvetica*Arial*ArialMT*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*", "Arial"},
    {"Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-BoldMT*HelveticaNeue,Bold*", "Arial,Bold"},
    {"Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*Arial,BoldItalic*Arial-BoldItalicMT*",
     "Arial,BoldItalic"},
    {"Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*Arial-ItalicMT*", "Arial,Italic"},
    {"Times-Roman*TimesNewRoman*TimesNewRomanPS*TimesNewRomanPSMT*", "TimesNewRoman"},
    {"Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*TimesNewRomanPS-BoldMT*TimesNewRomanPS,Bold*"
     "TimesNewRomanPS,BoldMT*",
     "TimesNewRoman,Bold"},
    {"Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*TimesNewRomanPS-ItalicMT*",
     "TimesNewRoman,Italic"},
    {"Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*TimesNewRomanPS-BoldItalic*"
     "TimesNewRomanPS-BoldItalicMT*",
     "TimesNewRoman,BoldItalic"},
    {"Symbol*", "Symbol"},
    {"ZapfDingbats*", "ZapfDingbats"},
}};

const std::string& NameValue(TPDFObject* Value) {
  static const std::string empty;
  auto* name = PDFCast<TPDFName>(Value);
  return name ? name->GetValue() : empty;
}

bool NumberValue(TPDFObject* Value, double& Out) {
  auto* n = PDFCast<TPDFNumeric>(Value);
  if (!n || !std::isfinite(n->GetValue())) return false;
  Out = std::clamp(n->GetValue(), -2147483648.0, 2147483647.0);
  return true;
}

int32_t Rounded(double V) { return int32_t(std::nearbyint(std::clamp(V, -2147483648.0, 2147483647.0))); }

void ReplaceAll(std::string& S, std::string_view From, std::string_view To) {
  for (size_t p = S.find(From); p != std::string::npos; p = S.find(From, p + To.size())) S.replace(p, From.size(), To);
}

bool EndsWith(std::string_view S, std::string_view Tail) {
  return S.size() >= Tail.size() && S.substr(S.size() - Tail.size()) == Tail;
}

std::string WithoutSpaces(std::string_view S) {
  std::string r;
  for (char c : S)
    if (c != ' ') r += c;
  return r;
}

int32_t EncodingNumber(std::string_view Name) {
  if (Name == "StandardEncoding") return 0;
  if (Name == "MacRomanEncoding") return 1;
  if (Name == "WinAnsiEncoding") return 2;
  if (Name == "PDFDocEncoding") return 3;
  if (Name == "MacExpertEncoding") return 4;
  return 0;
}

// One byte of the system code page (Windows-1252) for a UTF-16 unit; '?' when it has none.
char ToCodePage(char16_t U) {
  if (U < 0x80) return char(U);
  const uint8_t c = UnicodeToWinAnsi(uint16_t(U));
  return c ? char(c) : '?';
}

void AppendCodePoint(std::u16string& Out, uint32_t CP) {
  if (CP >= 0x10000 && CP <= 0x10FFFF) {
    CP -= 0x10000;
    Out += char16_t(0xD800 + (CP >> 10));
    Out += char16_t(0xDC00 + (CP & 0x3FF));
  } else {
    Out += char16_t(CP & 0xFFFF);
  }
}

// ---- the ToUnicode text reader --------------------------------------------------------------

constexpr int64_t kArrayMark = -2;

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The hexadecimal digits between the next "<" and ">" of Section (consumed), blanks skipped.
// Returns false (Section emptied) when there is no such pair; Digits is empty for "<>" or
// invalid text. With AllowArray a "[" before the first "<" is consumed and reported.
bool ReadHex(std::string_view& Section, std::string& Digits, bool& ArrayMark) {
  ArrayMark = false;
  Digits.clear();
  const size_t lt = Section.find('<'), gt = Section.find('>'), lb = Section.find('[');
  if (lb != std::string_view::npos && (lt == std::string_view::npos || lb < lt)) {
    Section.remove_prefix(lb + 1);
    ArrayMark = true;
    return true;
  }
  if (lt == std::string_view::npos || gt == std::string_view::npos || gt < lt) {
    Section = {};
    return false;
  }
  bool valid = true;
  for (char c : Section.substr(lt + 1, gt - lt - 1)) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    if (HexDigit(c) < 0) valid = false;
    Digits += c;
  }
  if (!valid) Digits.clear();
  Section.remove_prefix(gt + 1);
  return true;
}

int64_t ReadCode(std::string_view& Section, size_t* DigitCount = nullptr) {
  std::string d;
  bool array = false;
  if (!ReadHex(Section, d, array)) return -1;
  if (array) return kArrayMark;
  if (DigitCount) *DigitCount = d.size();
  if (d.empty() || d.size() > 8) return -1;
  int64_t v = 0;
  for (char c : d) v = v * 16 + HexDigit(c);
  return v;
}

// A destination: UTF-16 units (more than 4 digits are cut into groups of 4, a shorter tail
// dropped). Empty when unreadable; ArrayMark for "[".
TResultCodes ReadDestination(std::string_view& Section, bool& ArrayMark) {
  std::string d;
  TResultCodes units;
  if (!ReadHex(Section, d, ArrayMark) || ArrayMark || d.empty()) return units;
  if (d.size() <= 4) {
    int32_t v = 0;
    for (char c : d) v = v * 16 + HexDigit(c);
    units.push_back(v);
    return units;
  }
  for (size_t i = 0; i + 4 <= d.size(); i += 4) {
    int32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v * 16 + HexDigit(d[i + k]);
    units.push_back(v);
  }
  return units;
}

}  // namespace

// ---- records ----------------------------------------------------------------------------------

template <typename T>
std::vector<typename TPDFCIDRanges<T>::TRange> TPDFCIDRanges<T>::Cover(uint32_t Low, uint32_t High) {
  std::vector<TRange> gaps;
  // The held ranges that meet or touch Low..High are joined with it into one; the CIDs between
  // them are the gaps.
  auto it = covered_.upper_bound(Low);
  if (it != covered_.begin()) {
    const auto before = std::prev(it);
    if (uint64_t(before->second) + 1 >= Low) it = before;
  }
  uint64_t pos = Low, low = Low, high = High;
  while (it != covered_.end() && uint64_t(it->first) <= uint64_t(High) + 1) {
    if (it->first > pos) gaps.push_back({uint32_t(pos), uint32_t(std::min<uint64_t>(it->first - 1, High)), 0, false});
    pos = std::max<uint64_t>(pos, uint64_t(it->second) + 1);
    low = std::min<uint64_t>(low, it->first);
    high = std::max<uint64_t>(high, it->second);
    it = covered_.erase(it);
  }
  if (pos <= High) gaps.push_back({uint32_t(pos), High, 0, false});
  covered_[uint32_t(low)] = uint32_t(high);
  return gaps;
}

template <typename T>
void TPDFCIDRanges<T>::AddRun(uint32_t Low, const std::vector<T>& Run) {
  if (Run.empty()) return;
  const uint64_t high = std::min<uint64_t>(uint64_t(Low) + Run.size() - 1, 0xFFFFFFFFu);
  // Only the CIDs no earlier entry holds keep their values.
  for (const TRange& gap : Cover(Low, uint32_t(high))) {
    pending_.push_back({gap.Low, gap.High, uint32_t(values_.size()), gap.High > gap.Low});
    values_.insert(values_.end(), Run.begin() + std::ptrdiff_t(gap.Low - Low),
                   Run.begin() + std::ptrdiff_t(gap.High - Low + 1));
  }
}

template <typename T>
void TPDFCIDRanges<T>::Finish() {
  ranges_.clear();
  // A sweep over the range ends: between two neighbouring ends the CIDs are held by the same
  // entries, and the first of them (the lowest index still open) gives their values.
  std::vector<std::pair<uint64_t, size_t>> starts;  // (Low, entry)
  starts.reserve(pending_.size());
  std::vector<uint64_t> ends;  // every Low and High + 1
  ends.reserve(2 * pending_.size());
  for (size_t i = 0; i < pending_.size(); ++i) {
    starts.push_back({pending_[i].Low, i});
    ends.push_back(pending_[i].Low);
    ends.push_back(uint64_t(pending_[i].High) + 1);
  }
  std::sort(starts.begin(), starts.end());
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> open;
  std::vector<T> kept;  // the values the ranges use, in CID order
  size_t next = 0;
  for (size_t k = 0; k + 1 < ends.size(); ++k) {
    const uint64_t low = ends[k], high = ends[k + 1] - 1;
    while (next < starts.size() && starts[next].first <= low) open.push(starts[next++].second);
    while (!open.empty() && pending_[open.top()].High < low) open.pop();
    if (open.empty()) continue;
    const TRange& entry = pending_[open.top()];
    const size_t from = entry.Index + (entry.Stepped ? size_t(low - entry.Low) : 0);
    TRange* last = ranges_.empty() || ranges_.back().High + 1 != low ? nullptr : &ranges_.back();
    if (!entry.Stepped || low == high) {
      if (last && !last->Stepped && kept[last->Index] == values_[from]) {
        last->High = uint32_t(high);
      } else {
        ranges_.push_back({uint32_t(low), uint32_t(high), uint32_t(kept.size()), false});
        kept.push_back(values_[from]);
      }
    } else if (last && last->Stepped && last->Index + (last->High - last->Low) + 1 == kept.size()) {
      // A run that goes on where the last one ends.
      last->High = uint32_t(high);
      kept.insert(kept.end(), values_.begin() + std::ptrdiff_t(from), values_.begin() + std::ptrdiff_t(from + (high - low) + 1));
    } else {
      ranges_.push_back({uint32_t(low), uint32_t(high), uint32_t(kept.size()), true});
      kept.insert(kept.end(), values_.begin() + std::ptrdiff_t(from), values_.begin() + std::ptrdiff_t(from + (high - low) + 1));
    }
  }
  pending_.clear();
  pending_.shrink_to_fit();
  covered_.clear();
  ranges_.shrink_to_fit();
  kept.shrink_to_fit();
  values_ = std::move(kept);
}

template <typename T>
const T* TPDFCIDRanges<T>::Find(uint32_t CID) const {
  const auto it =
      std::upper_bound(ranges_.begin(), ranges_.end(), CID, [](uint32_t C, const TRange& R) { return C < R.Low; });
  if (it == ranges_.begin()) return nullptr;
  const TRange& r = *(it - 1);
  if (CID > r.High) return nullptr;
  return &values_[r.Index + (r.Stepped ? CID - r.Low : 0)];
}

template class TPDFCIDRanges<int32_t>;
template class TPDFCIDRanges<std::array<double, 3>>;

bool TPDFFontCollectionData::ExplicitCIDWidth(uint32_t CID, double& Width) const {
  if (!CIDWidths) return false;
  const int32_t* w = CIDWidths->Explicit.Find(CID);
  if (!w) return false;
  Width = *w;
  return true;
}

uint32_t TPDFFontCollectionData::CodeToCID(uint32_t Code) const {
  if (!EncodingCMap) return Code;
  int32_t length = OneByteCodes ? 1 : 2;
  // Codes of several lengths: a code above 255 has two bytes; a smaller one is taken as one byte
  // when the map knows it so.
  if (MixedCodeLengths()) length = Code > 0xFF || !EncodingCMap->HasCode(1, Code) ? 2 : 1;
  return CodeToCID(Code, length);
}

uint32_t TPDFFontCollectionData::CodeToCID(uint32_t Code, int32_t Length) const {
  if (!EncodingCMap) return Code;
  return Length > 0 && EncodingCMap->HasCode(Length, Code) ? EncodingCMap->LookupCID(Length, Code) : 0;
}

bool TPDFFontCollectionData::MixedCodeLengths() const {
  if (!EncodingCMap) return false;
  const auto& spaces = EncodingCMap->GetCodespaceRanges();
  for (const TOrvelPDFCodespaceRange& r : spaces)
    if (r.ByteCount != spaces.front().ByteCount) return true;
  return false;
}

bool TPDFFontCollectionData::CIDWidth(uint32_t CID, double& Width) const {
  if (!CIDWidths) return false;
  if (ExplicitCIDWidth(CID, Width)) return true;
  Width = CIDWidths->Default;
  return true;
}

// ---- the collection ---------------------------------------------------------------------------

TPDFFontCollection::TPDFFontCollection() = default;
TPDFFontCollection::~TPDFFontCollection() = default;

TPDFObject* TPDFFontCollection::Resolve(TPDFObject* Value) const {
  if (auto* ref = PDFCast<TPDFIndRef>(Value)) return OnResolve ? OnResolve(ref) : ref->Resolve();
  return Value;
}

std::string TPDFFontCollection::ReadStream(TPDFObject* Value) {
  auto* ref = PDFCast<TPDFIndRef>(Value);
  auto* stream = PDFCast<TPDFStream>(Resolve(Value));
  if (!stream) return {};
  if (ref && OnBeforeStreamRead) OnBeforeStreamRead(stream, ref);
  std::string data = stream->GetDecodedData();
  if (ref && OnAfterStreamRead) OnAfterStreamRead(stream, ref);
  return data;
}

bool TPDFFontCollection::ReadProgramEncoding(TPDFObject* File, TGlyphNames& Names) {
  auto* ref = PDFCast<TPDFIndRef>(File);
  auto* stream = PDFCast<TPDFStream>(Resolve(File));
  if (!stream) return false;
  auto length = [&](std::string_view Key) -> int64_t {
    double v = 0;
    if (!NumberValue(Resolve(stream->Dictionary->GetValue(Key, false)), v)) return 0;
    return int64_t(std::clamp(v, -1e15, 1e15));
  };
  const int64_t length1 = length("Length1"), length2 = length("Length2"), length3 = length("Length3");
  if (ref && OnBeforeStreamRead) OnBeforeStreamRead(stream, ref);
  // The cleartext is the first /Length1 bytes: a Type 1 program whose first /Length1 bytes hold
  // the whole cleartext, up to "eexec", is read that far and no further.
  std::string program;
  bool whole = true;
  if (length1 > 0 && length2 > 0 && length1 <= kCleartextPrefixLimit) {
    program = DecodedPrefix(*stream, size_t(length1));
    whole = program.size() < size_t(length1) || LooksLikeCompactFont(program) ||
            TPDFType1Decoder::SegmentedProgramStart(program) != std::string_view::npos ||
            program.find("eexec") == std::string::npos;
  }
  if (whole) program = stream->GetDecodedData();
  if (ref && OnAfterStreamRead) OnAfterStreamRead(stream, ref);
  if (program.empty()) return false;
  TPDFType1Decoder decoder;
  if (LooksLikeCompactFont(program)) {
    decoder.ParseCFF(program);
  } else if (!whole) {
    if (!decoder.ReadType1Cleartext(program)) return false;
  } else if (!decoder.ReadType1Encoding(program, length1, length2, length3)) {
    return false;
  }
  decoder.GetEncoding(Names);
  return true;
}

void TPDFFontCollection::CopyEvents(TPDFFontRasterizer& R) const {
  R.OnResolve = OnResolve;
  R.OnBeforeStreamRead = OnBeforeStreamRead;
  R.OnAfterStreamRead = OnAfterStreamRead;
}

void TPDFFontCollection::RebuildIndex() {
  for (; indexed_ < Fonts.size(); ++indexed_) {
    ObjectNumbers.push_back(Fonts[indexed_]->ObjectNumber);
    RecordIndexes.push_back(int32_t(indexed_));
  }
  // Shell sort of the parallel arrays by object number; the gaps end at 1 for every count (two
  // records included), so the index is always sorted.
  const int64_t n = int64_t(ObjectNumbers.size());
  for (int64_t gap = n / 2; gap >= 1; gap /= 2) {
    for (int64_t i = gap; i < n; ++i) {
      const int32_t key = ObjectNumbers[size_t(i)], rec = RecordIndexes[size_t(i)];
      int64_t j = i;
      while (j >= gap && ObjectNumbers[size_t(j - gap)] > key) {
        ObjectNumbers[size_t(j)] = ObjectNumbers[size_t(j - gap)];
        RecordIndexes[size_t(j)] = RecordIndexes[size_t(j - gap)];
        j -= gap;
      }
      ObjectNumbers[size_t(j)] = key;
      RecordIndexes[size_t(j)] = rec;
    }
  }
}

int32_t TPDFFontCollection::IndexOfObjectNumber(int32_t ObjectNumber) const {
  const auto it = std::lower_bound(ObjectNumbers.begin(), ObjectNumbers.end(), ObjectNumber);
  if (it == ObjectNumbers.end() || *it != ObjectNumber) return -1;
  return RecordIndexes[size_t(it - ObjectNumbers.begin())];
}

void TPDFFontCollection::SelectFontByRef(TPDFIndRef* Reference) {
  if (!Reference) return;
  if (const int32_t i = IndexOfObjectNumber(Reference->ObjectNumber); i >= 0) {
    Current = Fonts[size_t(i)].get();
    return;
  }
  const int32_t rec = LoadFont(Reference);
  if (rec < 0) {
    // A font that adds no record of its own selects nothing (no text is drawn with it).
    Current = nullptr;
    return;
  }
  Fonts[size_t(rec)]->ObjectNumber = Reference->ObjectNumber;
  RebuildIndex();
  Current = Fonts[size_t(rec)].get();
}

void TPDFFontCollection::SelectFontByNumber(int32_t ObjectNumber) {
  if (const int32_t i = IndexOfObjectNumber(ObjectNumber); i >= 0) Current = Fonts[size_t(i)].get();
}

void TPDFFontCollection::SelectInlineFont(TPDFDictionary* Dictionary) {
  const int32_t rec = LoadFont(Dictionary);
  Current = rec >= 0 ? Fonts[size_t(rec)].get() : nullptr;
}

int32_t TPDFFontCollection::LoadFont(TPDFObject* Font) { return LoadFontAt(Font, 0); }

int32_t TPDFFontCollection::Base14Row(std::string_view FontName) {
  if (FontName.empty()) return 0;
  const std::string key = std::string(FontName) + "*";
  int32_t row = 0;
  for (size_t i = 0; i < AliasRows.size(); ++i)
    if (AliasRows[i].Patterns.find(key) != std::string_view::npos) row = int32_t(i) + 1;
  return row;
}

TPDFFontCollection::TStandardClone TPDFFontCollection::StandardFontClone(std::string_view FontName) {
  TStandardClone clone;
  std::string_view name = FontName;
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.remove_prefix(7);
  const bool courier = name.substr(0, 7) == "Courier" && name.substr(0, 10) != "CourierNew";
  const bool helvetica = name.substr(0, 9) == "Helvetica" && name.substr(0, 13) != "HelveticaNeue";
  const bool times = name.substr(0, 6) == "Times-" || name.substr(0, 6) == "Times,";
  if (!courier && !helvetica && !times && name != "Symbol") return clone;
  const int32_t row = Base14Row(name);
  if (row < 1 || row > 13) return clone;
  static constexpr std::array<std::string_view, 4> Families = {"Nimbus Mono PS", "Nimbus Sans", "Nimbus Roman",
                                                              "Standard Symbols PS"};
  clone.Family = std::string(Families[size_t(row - 1) / 4]);
  clone.Symbol = row == 13;
  // Rows 1..12 go regular, bold, bold italic, italic for Courier and Helvetica, and regular,
  // bold, italic, bold italic for Times.
  static constexpr std::array<uint8_t, 12> Styles = {0, 1, 3, 2, 0, 1, 3, 2, 0, 1, 2, 3};
  if (row <= 12) {
    clone.Bold = (Styles[size_t(row - 1)] & 1) != 0;
    clone.Italic = (Styles[size_t(row - 1)] & 2) != 0;
  }
  return clone;
}

plat::FontRequest TPDFFontCollection::SubstituteSystemFont(std::string_view FontName, int32_t Flags) {
  plat::FontRequest font;
  std::string name(FontName);
  if (EndsWith(name, "MT")) name.resize(name.size() - 2);
  if (size_t p = name.find("MT-"); p != std::string::npos) name.erase(p, 3);
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.erase(0, 7);
  if (size_t p = name.find('+'); p != std::string::npos) name.resize(p);
  // The longer style suffixes go first, so that "-BoldItalic" and "-BoldOblique" are not cut by
  // the "-Bold" rule into names that no alias row knows.
  ReplaceAll(name, "-BoldItalic", ",BoldItalic");
  ReplaceAll(name, "-BoldOblique", ",BoldItalic");
  ReplaceAll(name, "-Bold", ",Bold");
  ReplaceAll(name, "-Italic", ",Italic");
  ReplaceAll(name, "-Oblique", ",Italic");
  ReplaceAll(name, ",Bold,Bold", ",Bold");
  if (const int32_t row = Base14Row(name); row > 0) name = std::string(AliasRows[size_t(row - 1)].Substitute);
  bool bold = false, italic = false;
  if (EndsWith(name, ",Bold")) {
    name.resize(name.size() - 5);
    bold = true;
  }
  if (EndsWith(name, ",Italic")) {
    name.resize(name.size() - 7);
    italic = true;
  }
  if (EndsWith(name, ",BoldItalic")) {
    name.resize(name.size() - 11);
    bold = italic = true;
  }
  const TOrvelPDFStringList& families = GetFontFamilies(1);
  auto pick = [&](const std::string& Family, bool Bold, bool Italic) {
    font.Name = Family;
    font.Bold = Bold;
    font.Italic = Italic;
  };
  if (!name.empty()) {
    if (bold || italic) {
      for (int32_t i = 0; i < families.GetCount(); ++i) {
        const std::string& f = families.Get(i);
        if (f.empty() || f[0] != name[0]) continue;
        const std::string bare = WithoutSpaces(f);
        if ((bold && bare == name + "Bold") || (italic && bare == name + "Italic")) {
          pick(f, bold, italic);
          return font;
        }
      }
    }
    for (int32_t i = 0; i < families.GetCount(); ++i) {
      const std::string& f = families.Get(i);
      if (f.empty() || f[0] != name[0]) continue;
      if (f == name || WithoutSpaces(f) == name) {
        pick(f, bold, italic);
        return font;
      }
      if (f + "Italic" == name) {
        pick(f, bold, true);
        return font;
      }
    }
  }
  font.Name = "Arial";
  if (Flags & 1) font.Name = "Courier";
  if (Flags & 2) font.Name = "Times New Roman";
  // The fallback keeps the style the name asks for ("Optima-Bold" is drawn bold), as well as
  // the descriptor's italic and force-bold flags.
  font.Bold = bold || (Flags & 0x40000) != 0;
  font.Italic = italic || (Flags & 64) != 0;
  return font;
}

bool TPDFFontCollection::ItemNumber(const TPDFArray* Array, int32_t Index, double& Value) const {
  if (Array->GetNumber(Index, Value)) return true;
  return !Array->IsPacked() && NumberValue(Resolve(Array->GetItem(Index)), Value);
}

std::unique_ptr<TPDFCIDWidths> TPDFFontCollection::ParseCIDWidths(TPDFObject* W, int32_t DW) {
  auto widths = std::make_unique<TPDFCIDWidths>();
  widths->Default = DW;
  auto* array = PDFCast<TPDFArray>(Resolve(W));
  const int32_t count = array ? array->GetCount() : 0;
  // Walks the entries: Entry(low, high, width) for c_first c_last w (CIDs within 0..65535), and
  // Entry(low, high, run) for each run of numbers in c [w0 w1 ...] (an item that is no number sets
  // no width and ends a run).
  std::vector<int32_t> run;
  auto walk = [&](auto&& Entry) {
    int32_t a = 0;
    while (a < count - 1) {
      double c = 0;
      if (!ItemNumber(array, a, c) || !std::isfinite(c)) break;
      double last = 0;
      if (ItemNumber(array, a + 1, last)) {
        double w = 0;
        if (!(a < count - 2 && ItemNumber(array, a + 2, w))) break;
        if (std::isfinite(last)) {
          const int64_t first = int64_t(std::clamp(std::trunc(c), -1.0, 65536.0));
          const int64_t high = int64_t(std::clamp(std::trunc(last), -1.0, 65535.0));
          if (first <= high && high >= 0) Entry(uint32_t(std::max<int64_t>(first, 0)), uint32_t(high), Rounded(w), nullptr);
        }
        a += 3;
      } else if (auto* list = PDFCast<TPDFArray>(Resolve(array->GetItem(a + 1)))) {
        const double first = std::trunc(std::clamp(c, -1e9, 1e9));
        const int32_t skip = first < 0 ? int32_t(std::min<double>(-first, list->GetCount())) : 0;
        const int32_t upto = int32_t(std::clamp(65536 - first, 0.0, double(list->GetCount())));
        int32_t runStart = skip;
        for (int32_t k = skip; k <= upto; ++k) {
          double w = 0;
          if (k < upto && ItemNumber(list, k, w)) {
            run.push_back(Rounded(w));
            continue;
          }
          if (!run.empty())
            Entry(uint32_t(first + runStart), uint32_t(first + runStart + run.size() - 1), 0, &run);
          run.clear();
          runStart = k + 1;
        }
        a += 2;
      } else {
        break;
      }
    }
  };
  // Entries are taken in the order of their first CIDs: a CID belongs to the last entry that
  // starts at or below it, when that entry reaches it, so an entry ends where one that starts
  // later begins ([32 [719] 0 180 719] leaves CIDs 33..180 to the default width, as other
  // readers draw them); of entries that start at the same CID the first listed holds it. The
  // first walk finds where each entry ends; the second adds what each keeps (disjoint ranges).
  std::vector<uint32_t> starts;
  walk([&](uint32_t Low, uint32_t, int32_t, const std::vector<int32_t>*) { starts.push_back(Low); });
  std::vector<uint32_t> sorted = starts;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<bool> started(sorted.size(), false);
  walk([&](uint32_t Low, uint32_t High, int32_t Width, const std::vector<int32_t>* Run) {
    const size_t at = size_t(std::lower_bound(sorted.begin(), sorted.end(), Low) - sorted.begin());
    if (started[at]) return;  // an earlier entry starts at the same CID
    started[at] = true;
    if (at + 1 < sorted.size()) High = std::min(High, sorted[at + 1] - 1);
    if (!Run) {
      widths->Explicit.Add(Low, High, Width);
    } else {
      std::vector<int32_t> kept(Run->begin(), Run->begin() + std::ptrdiff_t(High - Low + 1));
      widths->Explicit.AddRun(Low, kept);
    }
  });
  widths->Explicit.Finish();
  return widths;
}

void TPDFFontCollection::ParseVerticalMetrics(TPDFObject* W2, TPDFFontCollectionData& Record) {
  auto* array = PDFCast<TPDFArray>(Resolve(W2));
  if (!array) return;
  auto add = [&](double First, double Last, double W1Y, double VX, double VY) {
    if (!std::isfinite(W1Y) || !std::isfinite(VX) || !std::isfinite(VY)) return;
    const int64_t first = int64_t(std::clamp(First, -1.0, 65536.0)), last = int64_t(std::clamp(Last, -1.0, 65535.0));
    if (first <= last && last >= 0)
      Record.VerticalMetrics.Add(uint32_t(std::max<int64_t>(first, 0)), uint32_t(last), {W1Y, VX, VY});
  };
  // [c [w1y vx vy ...]] or [c_first c_last w1y vx vy]; anything else ends the walk. A range is
  // kept as one entry, so the walk costs the array's length whatever the ranges cover.
  const int32_t count = array->GetCount();
  int32_t a = 0;
  std::vector<std::array<double, 3>> run;
  while (a < count - 1) {
    double c = 0;
    if (!ItemNumber(array, a, c) || !std::isfinite(c)) break;
    c = std::trunc(std::clamp(c, -1.0, 65536.0));
    double last = 0;
    if (ItemNumber(array, a + 1, last)) {
      if (!std::isfinite(last) || a + 4 >= count) break;
      double v[3] = {0, 0, 0};
      bool ok = true;
      for (int32_t j = 0; j < 3; ++j) ok = ItemNumber(array, a + 2 + j, v[j]) && ok;
      if (!ok) break;
      add(c, std::trunc(last), v[0], v[1], v[2]);
      a += 5;
    } else if (auto* items = PDFCast<TPDFArray>(Resolve(array->GetItem(a + 1)))) {
      // c [w1y vx vy ...]: CIDs c, c + 1, ... (those within 0..65535), kept as runs of triples (a
      // triple that is not finite sets nothing and ends a run; an item that is no number is 0).
      const int32_t triples = items->GetCount() / 3;
      const int32_t skip = c < 0 ? std::min(1, triples) : 0;
      const int32_t upto = int32_t(std::clamp(65536 - c, 0.0, double(triples)));
      int32_t runStart = skip;
      for (int32_t k = skip; k <= upto; ++k) {
        std::array<double, 3> v{0, 0, 0};
        if (k < upto) {
          for (int32_t j = 0; j < 3; ++j) ItemNumber(items, 3 * k + j, v[j]);
          if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) {
            run.push_back(v);
            continue;
          }
        }
        Record.VerticalMetrics.AddRun(uint32_t(c + runStart), run);
        run.clear();
        runStart = k + 1;
      }
      a += 2;
    } else {
      break;
    }
  }
  Record.VerticalMetrics.Finish();
}

void TPDFFontCollectionData::VerticalMetricsOf(uint32_t CID, double HorizontalWidth, double& W1Y, double& VX,
                                               double& VY) const {
  if (const std::array<double, 3>* v = VerticalMetrics.Find(CID)) {
    W1Y = (*v)[0];
    VX = (*v)[1];
    VY = (*v)[2];
    return;
  }
  W1Y = DefaultVerticalAdvance;
  VX = HorizontalWidth / 2;
  VY = DefaultVerticalY;
}

TPDFCMap TPDFFontCollection::ParseToUnicode(std::string_view Text, bool& OneByteCodes) {
  OneByteCodes = false;
  TPDFCMap result;
  const size_t begin = Text.find("begincodespacerange");
  if (begin == std::string_view::npos) return result;
  const size_t end = Text.find("endcodespacerange", begin);
  if (end == std::string_view::npos) return result;
  std::string_view space = Text.substr(begin + 19, end - begin - 19);
  size_t digits = 0;
  const int64_t first = ReadCode(space, &digits);
  OneByteCodes = digits == 2;
  const int64_t second = ReadCode(space);
  if (first < 0 || second < 0) {
    OneByteCodes = false;
    return result;
  }
  std::string_view rest = Text.substr(end + 17);
  for (;;) {
    const size_t range = rest.find("beginbfrange"), chars = rest.find("beginbfchar");
    if (range == std::string_view::npos && chars == std::string_view::npos) break;
    if (range < chars) {
      const size_t stop = rest.find("endbfrange", range);
      if (stop == std::string_view::npos) break;  // a section without its end ends the parse
      std::string_view section = rest.substr(range + 12, stop - range - 12);
      for (;;) {
        const int64_t low = ReadCode(section);
        if (low < 0) break;
        const int64_t high = ReadCode(section);
        if (high < 0) break;
        bool array = false;
        TResultCodes dest = ReadDestination(section, array);
        if (array) {
          // One destination per code, in order, up to the closing bracket.
          int64_t code = low;
          for (;;) {
            const size_t close = section.find(']'), lt = section.find('<');
            if (lt == std::string_view::npos || (close != std::string_view::npos && close < lt)) {
              if (close != std::string_view::npos) section.remove_prefix(close + 1);
              break;
            }
            bool inner = false;
            TResultCodes d = ReadDestination(section, inner);
            if (code <= high && code <= 65535 && !d.empty() && d[0] < 65535)
              result.push_back({uint16_t(code), uint16_t(code), std::move(d)});
            ++code;
          }
          continue;
        }
        if (dest.empty()) break;
        if (low <= 65535 && high <= 65535) result.push_back({uint16_t(low), uint16_t(high), std::move(dest)});
      }
      rest.remove_prefix(stop + 10);
    } else {
      size_t stop = rest.find("endbfchar", chars);
      size_t stopLength = 9;
      if (stop == std::string_view::npos) {
        stop = rest.find("endcmap", chars);
        stopLength = 7;
      }
      if (stop == std::string_view::npos) break;
      std::string_view section = rest.substr(chars + 11, stop - chars - 11);
      for (;;) {
        const int64_t code = ReadCode(section);
        if (code < 0) break;
        bool array = false;
        TResultCodes dest = ReadDestination(section, array);
        if (dest.empty() || dest[0] < 0) break;
        if (code <= 65535) result.push_back({uint16_t(code), uint16_t(code), std::move(dest)});
      }
      rest.remove_prefix(stop + stopLength);
    }
  }
  return result;
}

std::u16string CMapEntryText(const TPDFCMapEntry& Entry, uint32_t Code) {
  std::u16string out;
  const auto& units = Entry.Destination;
  if (units.empty()) return out;
  const uint32_t offset = Code >= Entry.Low ? Code - Entry.Low : 0;
  size_t lastStart = units.size() - 1;
  uint32_t last = uint32_t(units.back()) & 0xFFFF;
  if (units.size() >= 2) {
    const uint32_t hi = uint32_t(units[units.size() - 2]) & 0xFFFF;
    if (hi >= 0xD800 && hi <= 0xDBFF && last >= 0xDC00 && last <= 0xDFFF) {
      last = 0x10000 + ((hi - 0xD800) << 10) + (last - 0xDC00);
      lastStart = units.size() - 2;
    }
  }
  for (size_t i = 0; i < lastStart; ++i) out += char16_t(units[i] & 0xFFFF);
  AppendCodePoint(out, last + offset);
  return out;
}

std::vector<uint16_t> TPDFFontCollection::StringToCodes(std::string_view Bytes) const {
  std::vector<uint16_t> codes;
  if (Bytes.empty() || !Current) return codes;
  const TPDFFontCollectionData& r = *Current;
  if (r.MixedCodeLengths()) {
    // An embedded encoding whose codespace mixes code lengths: split by its ranges.
    size_t at = 0;
    uint32_t code = 0;
    int32_t length = 0;
    while (NextCodespaceCode(r.EncodingCMap->GetCodespaceRanges(), Bytes, at, code, length))
      codes.push_back(uint16_t(code));
    return codes;
  }
  if (r.OneByteCodes) {
    codes.reserve(Bytes.size());
    for (unsigned char c : Bytes) codes.push_back(c);
    return codes;
  }
  if (r.ToUnicode.empty() && !r.CIDSystemInfo.empty() && SplitCodesByCMap(r.EncodingName, Bytes, codes)) return codes;
  codes.clear();
  codes.reserve(Bytes.size() / 2);
  for (size_t i = 0; i + 1 < Bytes.size(); i += 2)
    codes.push_back(uint16_t((uint8_t(Bytes[i]) << 8) | uint8_t(Bytes[i + 1])));
  return codes;
}

std::u16string TPDFFontCollection::CodeToUnicode(uint32_t Code) const {
  if (!Current) return {};
  const TPDFFontCollectionData& r = *Current;
  if (r.Composite) {
    for (const TPDFCMapEntry& e : r.ToUnicode)
      if (e.Low <= Code && Code <= e.High) return CMapEntryText(e, Code);
    if (r.ToUnicode.empty() && !r.CIDSystemInfo.empty())
      return CIDToUnicodeJapan(r.EncodingName, r.CIDSystemInfo, uint16_t(Code));
    return {};
  }
  if (Code > 255) return {};
  const std::u16string& t = r.UnicodeTexts[Code];
  if (t.size() == 1 && t[0] == 0) return std::u16string(1, char16_t(Code));
  return t;
}

// ---- loading ----------------------------------------------------------------------------------

int32_t TPDFFontCollection::LoadFontAt(TPDFObject* Font, int32_t Depth) {
  auto* fontRef = PDFCast<TPDFIndRef>(Font);
  auto* dict = PDFCast<TPDFDictionary>(Resolve(Font));

  TGlyphNames names;
  GetEncodingGlyphNames(0, names);
  std::string fontName = "Arial";
  std::unique_ptr<TPDFFontRasterizer> rasterizer;
  // A PostScript standard font is drawn with its installed metric-compatible clone (a CFF
  // program); false (nothing loaded) when the name is no such font or the clone is not installed.
  auto loadStandardClone = [&](std::string_view Name, bool LatinOnly) {
    const TStandardClone clone = StandardFontClone(Name);
    if (clone.Family.empty() || (LatinOnly && clone.Symbol)) return false;
    const plat::FontFace face = plat::FindCFFFontFace(clone.Family, clone.Bold, clone.Italic);
    if (!face.Found()) return false;
    TPDFTrueTypeRasterizer2 reader;
    reader.LoadSystemFontFace(face);
    if (!reader.CFFFlag()) return false;
    auto decoder = std::make_unique<TPDFType1Decoder>();
    CopyEvents(*decoder);
    if (!decoder->ParseCFF(reader.FontData())) return false;
    rasterizer = std::move(decoder);
    return true;
  };
  double ascent = 0, descent = 0;
  int32_t flags = 0;
  std::unique_ptr<TPDFCIDWidths> cidWidths;
  TGlyphWidths widths{};
  int32_t firstChar = 0, lastChar = 0;
  std::string cidToGid, cidSystemInfo;
  std::string subtype;
  bool encodingOneByte = false;
  std::shared_ptr<const TOrvelPDFCMap> encodingCMap;
  std::string type0EncodingName;
  int32_t descendantRecord = -1;
  // Names that give widths and Unicode where the glyph keys differ from them (Symbol).
  std::unique_ptr<TGlyphNames> textNames;
  TPDFArray* asideDifferences = nullptr;
  int32_t encodingNumber = 0;
  int32_t standardWidths = 0;
  bool symbolWidths = false;
  bool embedded = false;
  bool substituted = false;
  bool encodingVertical = false;
  bool cidSubstitute = false;
  double defaultVerticalY = 880, defaultVerticalAdvance = -1000;
  TPDFDictionary* descendantDict = nullptr;  // a Type0 font's CIDFont

  if (dict) {
    auto* descriptor = PDFCast<TPDFDictionary>(Resolve(dict->GetValue("FontDescriptor", false)));
    subtype = NameValue(Resolve(dict->GetValue("Subtype", false)));
    // The default of 750 is a width in 1000-unit space; a Type3 font's widths are in its own
    // glyph space, where codes without a width take none.
    double missing = subtype == "Type3" ? 0 : 750;
    bool statedMissing = false;
    if (descriptor) {
      double mw = 0;
      if (NumberValue(Resolve(descriptor->GetValue("MissingWidth", false)), mw)) {
        missing = mw;
        statedMissing = true;
      }
      double f = 0;
      if (NumberValue(Resolve(descriptor->GetValue("Flags", false)), f)) flags = Rounded(f);
    }
    widths.fill(missing);
    if (auto* base = PDFCast<TPDFName>(Resolve(dict->GetValue("BaseFont", false)))) fontName = base->GetValue();

    TPDFObject* encoding = dict->GetValue("Encoding", false);
    TPDFObject* encodingValue = Resolve(encoding);
    bool encodingName = false;
    TPDFArray* differences = nullptr;
    if (auto* n = PDFCast<TPDFName>(encodingValue)) {
      encodingNumber = EncodingNumber(n->GetValue());
      encodingName = true;
      type0EncodingName = n->GetValue();
    } else if (auto* e = PDFCast<TPDFDictionary>(encodingValue)) {
      if (auto* b = PDFCast<TPDFName>(Resolve(e->GetValue("BaseEncoding", false)))) {
        encodingNumber = EncodingNumber(b->GetValue());
        encodingName = true;
      }
      differences = PDFCast<TPDFArray>(Resolve(e->GetValue("Differences", false)));
    } else if (auto* cmapStream = PDFCast<TPDFStream>(encodingValue)) {
      double wmode = 0;
      if (NumberValue(Resolve(cmapStream->Dictionary->GetValue("WMode", false)), wmode)) encodingVertical = wmode == 1;
      std::string text = ReadStream(encoding);
      if (text.find("/WMode 1") != std::string::npos) encodingVertical = true;
      ParseToUnicode(text, encodingOneByte);
      if (subtype == "Type0") {
        TORVBuffer cursor;
        cursor.LoadFromString(std::move(text));
        std::unique_ptr<TOrvelPDFCMap> map = TOrvelPDFCMapParser().Parse(cursor);
        if (map && !map->GetSections().empty()) {
          map->BuildIndex();
          encodingCMap = std::move(map);
        }
      }
    }
    GetEncodingGlyphNames(uint8_t(encodingNumber), names);

    // A TrueType program (glyph outlines of an sfnt) as the rasterizer; in a TrueType font the
    // symbolic flag makes codes name glyphs through the font's own character maps.
    auto loadTrueTypeProgram = [&](const std::string& Data) {
      auto tt = std::make_unique<TPDFTrueTypeRasterizer2>();
      CopyEvents(*tt);
      tt->Parser().LoadFromString(Data);
      if (subtype == "TrueType" || subtype == "CIDFontType2") {
        tt->SetSymbolic(flags);
        if (tt->Symbolic()) {
          for (int c = 0; c < 256; ++c) names[size_t(c)] = CIDGlyphKey(uint32_t(c));
          asideDifferences = differences;
          if (!FunnelMode) differences = nullptr;
        }
      }
      rasterizer = std::move(tt);
    };
    // A compact program (bare CFF, or an sfnt with a 'CFF ' table) as the rasterizer.
    // The decoded program is taken over by the decoder, not copied.
    auto loadCompactProgram = [&](std::string&& Data) {
      auto decoder = std::make_unique<TPDFType1Decoder>();
      CopyEvents(*decoder);
      decoder->ParseCFF(std::move(Data));
      return decoder;
    };
    // A compact program of a Type 1 family font draws the font when it gives glyphs; one that
    // decodes to nothing (a cut or empty program) leaves the font to a substitute, as a font
    // without a program is drawn.
    auto useCompactProgram = [&](std::unique_ptr<TPDFType1Decoder> Decoder) {
      if (Decoder->GlyphCount() < 1) return;
      if (!encodingName) Decoder->GetEncoding(names);
      rasterizer = std::move(Decoder);
    };

    int32_t base14 = 0;
    if (subtype == "Type1" || subtype == "MMType1" || subtype == "CIDFontType0") {
      if (descriptor) {
        TPDFObject* file = descriptor->GetValue("FontFile", false);
        TPDFObject* file2 = descriptor->GetValue("FontFile2", false);
        TPDFObject* file3 = descriptor->GetValue("FontFile3", false);
        embedded = PDFCast<TPDFStream>(Resolve(file)) || PDFCast<TPDFStream>(Resolve(file3)) ||
                   PDFCast<TPDFStream>(Resolve(file2));
        if (CreateRasterizers) {
          if (auto* stream = PDFCast<TPDFStream>(Resolve(file))) {
            auto decoder = std::make_unique<TPDFType1Decoder>();
            CopyEvents(*decoder);
            auto* ref = PDFCast<TPDFIndRef>(file);
            if (ref && OnBeforeStreamRead) OnBeforeStreamRead(stream, ref);
            const std::string program = stream->GetDecodedData();
            // A compact (CFF or OpenType) program filed as a Type 1 font file is read as what it is.
            const TProgramKind kind = ProgramKindOf(program);
            bool loaded = false;
            if (kind == TProgramKind::Compact) {
              decoder->ParseCFF(program);
            } else if (kind == TProgramKind::Type1) {
              loaded = decoder->LoadFontFile(stream, program);  // the data decoded above
              // A program kept as a whole font file (segment headers of the binary form, or lengths
              // that do not cut it) is cut by its own markers instead.
              if (!loaded || TPDFType1Decoder::SegmentedProgramStart(program) != std::string_view::npos)
                loaded = decoder->LoadType1Program(program);
            }
            if (ref && OnAfterStreamRead) OnAfterStreamRead(stream, ref);
            if (kind == TProgramKind::TrueType) {
              loadTrueTypeProgram(program);
            } else {
              if (loaded) {
                decoder->ParseFontProgram();
                decoder->ParsePrivate();
              }
              // A program that gives no glyph at all (one that cannot be read) draws nothing: the
              // font is then drawn with a substitute, as a font without a program is.
              if (decoder->GlyphCount() > 0) {
                if (!encodingName || (flags & 4)) decoder->GetEncoding(names);
                rasterizer = std::move(decoder);
              }
            }
          }
          // FontFile3 holds a CFF program or an OpenType font; one with TrueType outlines is
          // drawn as TrueType.
          if (PDFCast<TPDFStream>(Resolve(file3))) {
            std::string program = ReadStream(file3);
            if (ProgramKindOf(program) == TProgramKind::TrueType) {
              loadTrueTypeProgram(program);
            } else {
              useCompactProgram(loadCompactProgram(std::move(program)));
            }
          }
          // Only a TrueType program (FontFile2) is embedded: drawn as what it is.
          if (!rasterizer && PDFCast<TPDFStream>(Resolve(file2))) {
            std::string program = ReadStream(file2);
            if (ProgramKindOf(program) == TProgramKind::Compact) {
              useCompactProgram(loadCompactProgram(std::move(program)));
            } else if (!program.empty()) {
              loadTrueTypeProgram(program);
            }
          }
        } else {
          // Text alone: the glyph names come from the program's own encoding all the same (read
          // from its cleartext or its CFF encoding and charset, without its glyphs), so that the
          // codes of a font without a named encoding, or of a symbolic one, read as the glyphs
          // drawn for them.
          if (subtype != "CIDFontType0" && (!encodingName || (flags & 4))) ReadProgramEncoding(file, names);
          // A compact program (FontFile3) gives its encoding as drawing takes it.
          if (PDFCast<TPDFStream>(Resolve(file3))) {
            std::string program = ReadStream(file3);
            if (ProgramKindOf(program) != TProgramKind::TrueType) {
              auto decoder = loadCompactProgram(std::move(program));
              if (!encodingName) decoder->GetEncoding(names);
              rasterizer = std::move(decoder);
            }
          }
        }
      } else {
        base14 = Base14Row(fontName);
        if (base14 >= 1) {
          ascent = Base14FontMetrics[size_t(base14 - 1)].Ascent;
          descent = Base14FontMetrics[size_t(base14 - 1)].Descent;
          if (CreateRasterizers) {
            auto tt = std::make_unique<TPDFTrueTypeRasterizer2>();
            CopyEvents(*tt);
            if (base14 == 14) {
              fontName = "DBNDingbats";
              tt->Parser().LoadFromString(GetFallbackTrueTypeFont());
              rasterizer = std::move(tt);
            } else if (loadStandardClone(fontName, false)) {
              fontName = std::string(AliasRows[size_t(base14 - 1)].Substitute);
            } else {
              fontName = std::string(AliasRows[size_t(base14 - 1)].Substitute);
              tt->Font() = SubstituteSystemFont(fontName, flags);
              tt->LoadSystemFont();
              if (tt->CFFFlag()) {
                auto decoder = std::make_unique<TPDFType1Decoder>();
                CopyEvents(*decoder);
                decoder->ParseCFF(tt->FontData());
                rasterizer = std::move(decoder);
              } else {
                rasterizer = std::move(tt);
              }
            }
          }
        }
      }
    } else if (subtype == "TrueType" || subtype == "CIDFontType2") {
      // The TrueType program (FontFile2); without one, a CFF or OpenType program (FontFile3) or a
      // Type 1 program (FontFile) filed under this font is drawn as what it is.
      TPDFObject* file = nullptr;
      std::string_view fileKey;
      if (descriptor)
        for (std::string_view key : {"FontFile2", "FontFile3", "FontFile"})
          if (TPDFObject* value = descriptor->GetValue(key, false); PDFCast<TPDFStream>(Resolve(value))) {
            file = value;
            fileKey = key;
            break;
          }
      embedded = file != nullptr;
      if (file && CreateRasterizers) {
        std::string data = ReadStream(file);
        TProgramKind kind = ProgramKindOf(data);
        // A FontFile2 program is TrueType unless it is plainly compact.
        if (fileKey == "FontFile2" && kind == TProgramKind::Type1) kind = TProgramKind::TrueType;
        if (!data.empty()) {
          if (kind == TProgramKind::TrueType) {
            loadTrueTypeProgram(data);
          } else if (kind == TProgramKind::Compact) {
            rasterizer = loadCompactProgram(std::move(data));
          } else if (auto decoder = std::make_unique<TPDFType1Decoder>(); decoder->LoadType1Program(data)) {
            CopyEvents(*decoder);
            decoder->ParseFontProgram();
            decoder->ParsePrivate();
            rasterizer = std::move(decoder);
          }
        }
      }
    } else if (subtype == "Type3") {
      if (CreateRasterizers) {
        auto t3 = std::make_unique<TPDFType3Rasterizer>();
        CopyEvents(*t3);
        t3->Load(dict);
        rasterizer = std::move(t3);
      }
    } else if (subtype == "Type0") {
      auto* descendants = PDFCast<TPDFArray>(Resolve(dict->GetValue("DescendantFonts", false)));
      if (Depth < MaxDescendantDepth && descendants && descendants->GetCount() == 1) {
        // The descendant must be a CIDFont: a Type0 (or anything else) there would nest without end.
        TPDFObject* item = descendants->GetItem(0);
        if (auto* d = PDFCast<TPDFDictionary>(Resolve(item))) {
          const std::string& sub = NameValue(Resolve(d->GetValue("Subtype", false)));
          if (sub == "CIDFontType0" || sub == "CIDFontType2") {
            descendantRecord = LoadFontAt(item, Depth + 1);
            descendantDict = d;
          }
        }
      }
    }

    // The character collection of a CID font: registry "-" ordering "-" supplement.
    if (subtype == "CIDFontType0" || subtype == "CIDFontType2") {
      if (auto* info = PDFCast<TPDFDictionary>(Resolve(dict->GetValue("CIDSystemInfo", false)))) {
        auto text = [&](std::string_view Key) {
          auto* s = PDFCast<TPDFString>(Resolve(info->GetValue(Key, false)));
          return s ? s->GetValue() : std::string();
        };
        double supplement = 0;
        const bool hasSupplement = NumberValue(Resolve(info->GetValue("Supplement", false)), supplement);
        cidSystemInfo = text("Registry") + "-" + text("Ordering") + "-" +
                        (hasSupplement ? std::to_string(Rounded(supplement)) : std::string());
      }
    }

    // A CID font without a program (or with one that gives no glyph): an installed font of its
    // character collection, found by the font's own name or by the design that name asks for.
    if (CreateRasterizers && !rasterizer && (subtype == "CIDFontType0" || subtype == "CIDFontType2")) {
      if (const TCIDCollection collection = CIDCollectionOf(cidSystemInfo); collection != TCIDCollection::None) {
        const plat::LanguageFaces faces = TPDFCIDSubstituteRasterizer::ChooseFaces(fontName, collection);
        if (faces.Face.Found()) {
          auto substitute = std::make_unique<TPDFCIDSubstituteRasterizer>(collection, faces);
          CopyEvents(*substitute);
          rasterizer = std::move(substitute);
          cidSubstitute = substituted = true;
        }
      }
    }

    // The Japanese font of the Heisei name, without a program.
    if (!rasterizer && (subtype == "Type1" || subtype == "MMType1" || subtype == "CIDFontType0") &&
        fontName.compare(0, 15, "HeiseiKakuGo-W5") == 0) {
      auto simple = std::make_unique<TPDFSimpleTrueTypeRasterizer>();
      CopyEvents(*simple);
      const TOrvelPDFStringList& japanese = GetFontFamilies(128);
      std::string family;
      if (japanese.IndexOf("MS UI Gothic") >= 0) family = "MS UI Gothic";
      else if (japanese.IndexOf("MS Mincho") >= 0) family = "MS Mincho";
      else if (japanese.GetCount() > 0) family = japanese.Get(0);
      simple->Font().Name = family.empty() ? "MS UI Gothic" : family;
      simple->Font().Charset = 128;
      const std::string style = fontName.substr(15);
      simple->Font().Bold = style == ",Bold" || style == ",BoldItalic";
      simple->Font().Italic = style == ",Italic" || style == ",BoldItalic";
      rasterizer = std::move(simple);
    }

    if (descriptor) {
      double v = 0;
      if (NumberValue(Resolve(descriptor->GetValue("Ascent", false)), v)) {
        const int32_t r = Rounded(v);
        ascent = r <= 1 ? v * 1000 : r;
      }
      if (NumberValue(Resolve(descriptor->GetValue("Descent", false)), v)) {
        const int32_t r = Rounded(v);
        descent = std::abs(r) <= 1 ? v * 1000 : r;
      }
    }

    // A simple font named as a Latin standard font, with a descriptor but no program.
    if (CreateRasterizers && !rasterizer && (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") &&
        loadStandardClone(fontName, true))
      substituted = true;
    if (CreateRasterizers && !rasterizer && subtype != "Type0") {
      substituted = true;
      auto tt = std::make_unique<TPDFTrueTypeRasterizer2>();
      CopyEvents(*tt);
      tt->Font() = SubstituteSystemFont(fontName, flags);
      tt->LoadSystemFont();
      if (tt->CFFFlag()) {
        auto decoder = std::make_unique<TPDFType1Decoder>();
        CopyEvents(*decoder);
        decoder->ParseCFF(tt->FontData());
        rasterizer = std::move(decoder);
      } else {
        // A font that states its widths and the width of the codes it leaves out keeps them: the
        // substitute's own advances would move the text.
        if (!statedMissing || !PDFCast<TPDFArray>(Resolve(dict->GetValue("Widths", false))))
          tt->FillWidthsByName(names, widths);
        rasterizer = std::move(tt);
      }
    }

    // A standard font named without widths of its own takes the standard widths, whether or
    // not it has a descriptor.
    if (base14 == 0 && !embedded && !PDFCast<TPDFArray>(Resolve(dict->GetValue("Widths", false))) &&
        subtype != "Type3" && subtype != "Type0" && subtype != "CIDFontType0" && subtype != "CIDFontType2") {
      if (const int32_t row = Base14Row(fontName); row >= 1 && row <= 12) standardWidths = row;
      else if (row == 13) symbolWidths = true;
    }
    ApplyDifferences(names, differences);
    // An embedded TrueType program whose character maps do not know a glyph name often maps the
    // font's own codes (a subset font's Macintosh or symbol table): such codes name their glyph
    // by index.
    if (embedded && subtype == "TrueType" && !textNames) {
      if (auto* tt = dynamic_cast<TPDFTrueTypeRasterizer2*>(rasterizer.get()); tt && !tt->Symbolic()) {
        for (uint32_t c = 0; c < 256; ++c) {
          if (names[c].empty() || tt->ResolveGlyphKey(names[c]) != 0) continue;
          tt->SetSymbolic(4);
          const int32_t g = tt->ResolveGlyphKey(CIDGlyphKey(c));
          tt->SetSymbolic(0);
          if (g > 0) names[c] = GIDGlyphKey(uint32_t(g));
        }
      }
    }
    if (standardWidths > 0) GetBase14Widths(standardWidths, names, widths);
    // An embedded simple font without /Widths: the advances of its own program.
    if (embedded && rasterizer && (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") &&
        !PDFCast<TPDFArray>(Resolve(dict->GetValue("Widths", false)))) {
      if (auto* program = dynamic_cast<TPDFType1Decoder*>(rasterizer.get())) {
        const double scale = program->GlyphScale();
        for (size_t c = 0; c < 256; ++c) {
          double advance = 0;
          if (!names[c].empty() && program->GlyphAdvance(names[c], advance) && std::isfinite(advance))
            widths[c] = advance * scale;
        }
      } else if (auto* tt = dynamic_cast<TPDFTrueTypeRasterizer2*>(rasterizer.get())) {
        tt->FillWidthsByName(names, widths);
      }
    }
    if (symbolWidths) {
      TGlyphNames symbol;
      GetEncodingGlyphNames(5, symbol);
      ApplyDifferences(symbol, differences);
      GetBase14Widths(13, symbol, widths);
    }
    if (base14 == 13) {
      // Symbol: widths and Unicode come from the glyph names; the keys name Unicode values of
      // the installed symbol font.
      textNames = std::make_unique<TGlyphNames>();
      GetEncodingGlyphNames(5, *textNames);
      ApplyDifferences(*textNames, differences);
      GetBase14Widths(13, *textNames, widths);
      if (dynamic_cast<TPDFType1Decoder*>(rasterizer.get())) {
        // The standard symbol clone knows the glyphs by their names.
        names = *textNames;
      } else if (!differences) {
        GetSymbolUnicodeNames(5, names);
      } else {
        for (int c = 0; c < 256; ++c) {
          const uint16_t u = GlyphNameToUnicode((*textNames)[size_t(c)]);
          names[size_t(c)] = u ? UnicodeGlyphKey(u) : std::string();
        }
      }
    } else if (base14 >= 1) {
      GetBase14Widths(base14, names, widths);
    }

    if (subtype == "CIDFontType0" || subtype == "CIDFontType2") {
      double dw = 1000;
      int32_t dwValue = 1000;
      if (NumberValue(Resolve(dict->GetValue("DW", false)), dw)) dwValue = Rounded(dw);
      if (subtype == "CIDFontType0" && fontName.compare(0, 15, "HeiseiKakuGo-W5") == 0) {
        cidWidths = std::make_unique<TPDFCIDWidths>();
        cidWidths->Default = dwValue;
        const std::string table = GetHeiseiWidthTable();
        for (size_t r = 0; r + 513 <= table.size(); r += 513) {
          const uint32_t high = uint8_t(table[r]);
          for (uint32_t low = 0; low < 256; ++low) {
            const uint32_t w = (uint32_t(uint8_t(table[r + 1 + 2 * low])) << 8) | uint8_t(table[r + 2 + 2 * low]);
            if (w != 0) cidWidths->Explicit.Add(high * 256 + low, high * 256 + low, int32_t(w));
          }
        }
        cidWidths->Explicit.Finish();
      } else {
        cidWidths = ParseCIDWidths(dict->GetValue("W", false), dwValue);
      }
      // A CIDFontType0 whose program finds glyphs by index (a compact program that is not
      // CID-keyed, or a TrueType one) maps CIDs to them through its map as a CIDFontType2 does.
      const auto* compact = dynamic_cast<const TPDFType1Decoder*>(rasterizer.get());
      const bool byIndex = (compact && compact->GetFontKind() != TPDFType1Decoder::FontKindType1 &&
                            !compact->IsCIDKeyed()) ||
                           dynamic_cast<const TPDFTrueTypeRasterizer2*>(rasterizer.get());
      if (subtype == "CIDFontType2" || (byIndex && embedded))
        cidToGid = ReadStream(dict->GetValue("CIDToGIDMap", false));
      if (auto* dw2 = PDFCast<TPDFArray>(Resolve(dict->GetValue("DW2", false))); dw2 && dw2->GetCount() == 2) {
        double vy = 0, w1y = 0;
        if (NumberValue(Resolve(dw2->GetItem(0)), vy) && NumberValue(Resolve(dw2->GetItem(1)), w1y) &&
            std::isfinite(vy) && std::isfinite(w1y)) {
          defaultVerticalY = vy;
          defaultVerticalAdvance = w1y;
        }
      }
    } else if (subtype != "Type0") {
      double fc = 0, lc = 0;
      auto* w = PDFCast<TPDFArray>(Resolve(dict->GetValue("Widths", false)));
      if (NumberValue(Resolve(dict->GetValue("FirstChar", false)), fc) &&
          NumberValue(Resolve(dict->GetValue("LastChar", false)), lc) && w) {
        firstChar = Rounded(fc);
        lastChar = std::min(Rounded(lc), 255);
        // Codes the array gives no width (outside FirstChar..LastChar, or past its end) advance by
        // MissingWidth, 0 when the descriptor states none (whatever a substituted program's own
        // advances or the 750 above say).
        widths.fill(statedMissing ? missing : 0);
        for (int32_t i = 0; i < w->GetCount(); ++i) {
          const int64_t code = int64_t(firstChar) + i;
          if (code > lastChar) break;
          if (code < 0) continue;
          double v = 0;
          widths[size_t(code)] = NumberValue(Resolve(w->GetItem(i)), v) ? v : 0;
        }
      }
    }
  }

  // The record the font selects.
  int32_t record = -1;
  if (subtype == "Type0") {
    if (descendantRecord < 0) return -1;
    record = descendantRecord;
    TPDFFontCollectionData& r = *Fonts[size_t(record)];
    r.Composite = true;
    r.EncodingName = PDFCast<TPDFName>(Resolve(dict->GetValue("Encoding", false))) ? type0EncodingName : std::string();
    r.OneByteCodes = encodingOneByte;
    r.EncodingCMap = std::move(encodingCMap);
    // A named encoding other than Identity splits and maps codes by its predefined CMap when
    // glyphs are drawn; its writing mode (or an embedded CMap's) says whether text runs down.
    r.PredefinedEncoding = nullptr;
    r.Vertical = encodingVertical;
    if (!r.EncodingCMap && !r.EncodingName.empty()) {
      r.PredefinedEncoding = TPDFPredefinedCMap::Find(r.EncodingName);
      r.Vertical = r.EncodingName == "Identity-V" || (r.PredefinedEncoding && r.PredefinedEncoding->WMode() == 1);
    }
    if (auto* substitute = dynamic_cast<TPDFCIDSubstituteRasterizer*>(r.Rasterizer.get()))
      substitute->SetVertical(r.Vertical);
    // The vertical metrics are read only where text runs down.
    if (r.Vertical && descendantDict) ParseVerticalMetrics(descendantDict->GetValue("W2", false), r);
  } else {
    auto r = std::make_unique<TPDFFontCollectionData>();
    r->ObjectNumber = fontRef ? fontRef->ObjectNumber : 0;
    r->Widths = widths;
    GlyphNamesToCodes(textNames ? *textNames : names, r->CodeTexts);
    r->FontName = fontName;
    r->Rasterizer = std::move(rasterizer);
    for (size_t c = 0; c < 256; ++c) r->GlyphNames[c] = names[c];
    r->CIDWidths = std::move(cidWidths);
    r->Ascent = ascent;
    r->Descent = descent;
    r->FirstChar = firstChar;
    r->LastChar = lastChar;
    r->CIDToGIDMap = std::move(cidToGid);
    r->CIDSystemInfo = cidSystemInfo;
    r->Substituted = substituted;
    // A substitute's own advances, to fit its glyphs to the widths the font states.
    if (auto* tt = dynamic_cast<TPDFTrueTypeRasterizer2*>(r->Rasterizer.get()); tt && substituted)
      tt->FillWidthsByName(names, r->SubstituteWidths);
    r->SubstituteByCID = cidSubstitute;
    r->DefaultVerticalY = defaultVerticalY;
    r->DefaultVerticalAdvance = defaultVerticalAdvance;
    if (auto* program = dynamic_cast<TPDFType1Decoder*>(r->Rasterizer.get());
        program && program->GetFontKind() == TPDFType1Decoder::FontKindType1 && program->GetFontDictionary()) {
      // The glyph drawer scales by FontMatrix[0] x 1000; the rest of the matrix is kept here.
      auto* m = PDFCast<TPDFArray>(Resolve(program->GetFontDictionary()->GetValue("FontMatrix", false)));
      const double scale = program->GlyphScale();
      if (m && m->GetCount() == 6 && scale != 0) {
        TPDFMatrix fm{};
        bool ok = true;
        for (int32_t i = 0; i < 6; ++i) ok = ok && NumberValue(Resolve(m->GetItem(i)), fm[size_t(i)]);
        if (ok) {
          TPDFMatrix extra;
          for (size_t i = 0; i < 6; ++i) extra[i] = fm[i] * 1000.0 / (i < 4 ? scale : 1.0);
          // Offsets are in 1000-unit space after the scale: fm[4] x 1000.
          if (MatrixIsFinite(extra) && extra != PDFIdentityMatrix) r->ProgramMatrix = extra;
        }
      }
    }
    Fonts.push_back(std::move(r));
    record = int32_t(Fonts.size()) - 1;
  }

  // Unicode tables of the record.
  TPDFFontCollectionData& r = *Fonts[size_t(record)];
  TGlyphNames unicodeNames = textNames ? *textNames : names;
  std::string toUnicode;
  if (dict) toUnicode = ReadStream(dict->GetValue("ToUnicode", false));
  if (!toUnicode.empty()) {
    bool one = false;
    r.ToUnicode = ParseToUnicode(toUnicode, one);
    // A composite font's code length comes from its encoding CMap: a named (predefined) CMap
    // keeps its own, whatever codespace the ToUnicode map declares.
    const bool namedEncoding = r.Composite && !r.EncodingName.empty();
    if (!r.OneByteCodes && !namedEncoding) r.OneByteCodes = one;
  } else if (asideDifferences) {
    GetEncodingGlyphNames(uint8_t(encodingNumber), unicodeNames);
    ApplyDifferences(unicodeNames, asideDifferences);
  }
  TGlyphNames display;
  GlyphNamesToCodes(unicodeNames, display);
  TGlyphChars chars;
  GlyphNamesToText(unicodeNames, chars);
  for (size_t c = 0; c < 256; ++c) {
    r.DisplayTexts[c] = display[c];
    r.UnicodeTexts[c] = chars[c];
  }
  for (const TPDFCMapEntry& e : r.ToUnicode) {
    if (e.Low > 255) continue;
    const uint32_t high = std::min<uint32_t>(e.High, 255);
    for (uint32_t c = e.Low; c <= high; ++c) {
      std::u16string text = CMapEntryText(e, c);
      std::string bytes;
      for (char16_t u : text) bytes += ToCodePage(u);
      r.DisplayTexts[c] = std::move(bytes);
      r.UnicodeTexts[c] = std::move(text);
    }
  }
  if (std::all_of(r.DisplayTexts.begin(), r.DisplayTexts.end(), [](const std::string& s) { return s.empty(); })) {
    for (size_t c = 0; c < 256; ++c) {
      r.DisplayTexts[c] = std::string(1, char(c));
      r.UnicodeTexts[c] = std::u16string(1, char16_t(c));
    }
  }
  return record;
}
