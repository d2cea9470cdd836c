#pragma once
// TPDFFontCollection: the font cache of one render, print or text-extraction request. Each font
// resource the content selects is loaded into a TPDFFontCollectionData record once (keyed by the
// object number of its reference) and one record is current. Loading reads the font dictionary:
// encoding and /Differences, widths, descriptor metrics, CID widths and the ToUnicode map; when
// glyph drawing is wanted it also chooses the glyph drawer: an embedded Type 1, CFF or TrueType
// program, the Type3 glyph procedures, or an installed font that stands in for a font that is not
// embedded (found through the installed-font layer's aliases).
//
// Untrusted input: a Type0 font's descendant must be a CIDFont (one level, never another Type0);
// CID width ranges are clamped to 0..65535 and reversed ranges are skipped; an empty font name
// matches no standard-font row.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/OrvelPDFLists.h"
#include "engine/fonts/OrvelPDFFontConst.h"
#include "engine/fonts/PDFFontRasterizer.h"
#include "platform/InstalledFonts.h"

class TPDFObject;
class TPDFArray;
class TPDFDictionary;
class TPDFIndRef;
class TPDFStream;
class TOrvelPDFCMap;
class TPDFPredefinedCMap;

// The UTF-16 code units of a ToUnicode destination.
using TResultCodes = std::vector<int32_t>;
struct TPDFCMapEntry {
  uint16_t Low = 0;
  uint16_t High = 0;
  TResultCodes Destination;
};
using TPDFCMap = std::vector<TPDFCMapEntry>;

// Values by CID from entries read in order, the first entry of a CID winning, kept as disjoint
// ranges: an entry over every CID is one range with one value, not 65,536 entries, and a run of
// single entries (c [w0 w1 ...]) is one range with an array of values, one a CID. Entries are
// gathered with Add and AddRun and made searchable by Finish, which costs O(n log n) in the entry
// count (a run is one entry) plus the values kept, however the entries overlap; Find is a binary
// search. An entry keeps only the CIDs no earlier entry holds, so the values held while gathering
// are at most one a CID, however often the entries name the same CIDs.
template <typename T>
class TPDFCIDRanges {
 public:
  // CIDs Low..High: each takes Values()[Index] (not Stepped), or CID c takes
  // Values()[Index + c - Low] (Stepped: a run of single entries).
  struct TRange {
    uint32_t Low = 0, High = 0;
    uint32_t Index = 0;
    bool Stepped = false;
  };
  // An entry for CIDs Low..High (a reversed range adds nothing).
  void Add(uint32_t Low, uint32_t High, const T& Value) {
    if (Low > High) return;
    const std::vector<TRange> gaps = Cover(Low, High);
    if (gaps.empty()) return;
    for (TRange gap : gaps) {
      gap.Index = uint32_t(values_.size());
      pending_.push_back(gap);
    }
    values_.push_back(Value);
  }
  // A run: CID Low + k takes Run[k] (CIDs past 0xFFFFFFFF are dropped).
  void AddRun(uint32_t Low, const std::vector<T>& Run);
  // Whether earlier entries hold every CID of Low..High (a later entry there adds nothing).
  bool Holds(uint32_t Low, uint32_t High) const {
    auto it = covered_.upper_bound(Low);
    return it != covered_.begin() && std::prev(it)->second >= High;
  }
  void Finish();
  // The value of the first entry that holds CID, or nullptr.
  const T* Find(uint32_t CID) const;
  // The disjoint ranges kept after Finish (neighbours with equal values joined) and their values.
  const std::vector<TRange>& Ranges() const { return ranges_; }
  const std::vector<T>& Values() const { return values_; }

 private:
  // Marks CIDs Low..High as held and gives the parts of them no earlier entry held.
  std::vector<TRange> Cover(uint32_t Low, uint32_t High);

  std::vector<TRange> pending_;
  std::vector<TRange> ranges_;
  std::vector<T> values_;
  std::map<uint32_t, uint32_t> covered_;  // the CIDs held by the entries so far: Low -> High, disjoint
};

// The horizontal widths of a CID font: /DW and the /W entries.
struct TPDFCIDWidths {
  int32_t Default = 1000;
  TPDFCIDRanges<int32_t> Explicit;
};

using TPDFCharsetDisplay = std::array<std::string, 256>;
using TPDFCharsetNames = std::array<std::string, 256>;
using TPDFCharsetWide = std::array<std::u16string, 256>;

class TPDFFontCollectionData {
 public:
  int32_t ObjectNumber = 0;
  TGlyphWidths Widths{};
  TPDFCharsetDisplay CodeTexts;
  std::string FontName;
  std::unique_ptr<TPDFFontRasterizer> Rasterizer;
  TPDFCharsetNames GlyphNames;
  bool Composite = false;
  // The default width and the /W entries (the first entry of a CID wins); none for simple fonts.
  std::unique_ptr<TPDFCIDWidths> CIDWidths;
  double Ascent = 0, Descent = 0;
  TPDFCharsetDisplay DisplayTexts;
  TPDFCharsetWide UnicodeTexts;
  TPDFCMap ToUnicode;
  int32_t FirstChar = 0, LastChar = 0;
  std::string CIDToGIDMap;
  bool OneByteCodes = false;
  std::string EncodingName;
  std::string CIDSystemInfo;
  // The embedded encoding CMap of a composite font (codes to CIDs), or none.
  std::shared_ptr<const TOrvelPDFCMap> EncodingCMap;
  // The glyph drawer is an installed font standing in for a font that is not embedded. For a
  // composite font its glyph indexes say nothing of the CIDs, so glyphs are found by the codes'
  // Unicode values.
  bool Substituted = false;
  // A Type 1 program's FontMatrix beyond its scale (skew, unequal axes, offset), applied to each
  // glyph before the text matrix; identity for every other font.
  TPDFMatrix ProgramMatrix = PDFIdentityMatrix;
  // The CID of a code: through the embedded encoding CMap when there is one, else the code.
  uint32_t CodeToCID(uint32_t Code) const;

  // The predefined encoding that a composite font names (other than the Identity ones), or
  // none: drawing splits the strings into codes and maps them to CIDs by it.
  const TPDFPredefinedCMap* PredefinedEncoding = nullptr;
  // Vertical writing: an encoding of writing mode 1 (Identity-V, a predefined vertical encoding,
  // or an embedded one that says so).
  bool Vertical = false;
  // The glyph drawer is an installed font of the font's character collection, which draws
  // glyphs by "CID:" keys.
  bool SubstituteByCID = false;
  // The vertical metrics of a CID font: /DW2 (position vector y, vertical displacement) and the
  // /W2 entries by CID (displacement w1y, position vector vx and vy). /W2 is read only for a
  // font that writes vertically.
  double DefaultVerticalY = 880, DefaultVerticalAdvance = -1000;
  TPDFCIDRanges<std::array<double, 3>> VerticalMetrics;
  // The vertical displacement and the position vector of a CID; a CID without a /W2 entry takes
  // /DW2 and half its horizontal width as vx.
  void VerticalMetricsOf(uint32_t CID, double HorizontalWidth, double& W1Y, double& VX, double& VY) const;

  // The width of a CID from CIDWidths (its /W entry, else the default); false when the record
  // has no CID widths.
  bool CIDWidth(uint32_t CID, double& Width) const;
  // The same lookup without falling back to the default.
  bool ExplicitCIDWidth(uint32_t CID, double& Width) const;
};

class TPDFFontCollection {
 public:
  TPDFFontCollection();
  ~TPDFFontCollection();
  TPDFFontCollection(const TPDFFontCollection&) = delete;
  TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

  std::vector<int32_t> ObjectNumbers;
  std::vector<int32_t> RecordIndexes;
  std::vector<std::unique_ptr<TPDFFontCollectionData>> Fonts;
  TPDFResolveEvent OnResolve;
  TPDFStreamReadEvent OnBeforeStreamRead;
  TPDFStreamReadEvent OnAfterStreamRead;
  TPDFFontCollectionData* Current = nullptr;
  bool CreateRasterizers = false;
  bool FunnelMode = false;

  // Makes the font of an indirect reference current (loaded on first use).
  void SelectFontByRef(TPDFIndRef* Reference);
  // Makes a cached record current; no effect when the number is not cached.
  void SelectFontByNumber(int32_t ObjectNumber);
  // Loads a direct font dictionary on every call and makes its record current.
  void SelectInlineFont(TPDFDictionary* Dictionary);
  // Appends the record(s) of one font resource (a reference or a dictionary). Returns the index of
  // the record that the font selects, or -1 when it adds none.
  int32_t LoadFont(TPDFObject* Font);

  // The codes of a string for the current composite font.
  std::vector<uint16_t> StringToCodes(std::string_view Bytes) const;
  // The Unicode text of one code of the current font.
  std::u16string CodeToUnicode(uint32_t Code) const;
  // Parses a ToUnicode (or encoding) CMap program.
  static TPDFCMap ParseToUnicode(std::string_view CMapText, bool& OneByteCodes);
  // The CID widths of a /W array (entries resolved) with the default width DW (CIDs clamped to
  // 0..65535; the first entry of a CID wins).
  std::unique_ptr<TPDFCIDWidths> ParseCIDWidths(TPDFObject* W, int32_t DW);
  // The /W2 entries of a CID font into Record (CIDs clamped to 0..65535; the first entry of a
  // CID wins, as in /W).
  void ParseVerticalMetrics(TPDFObject* W2, TPDFFontCollectionData& Record);
  // Item Index of Array as a number (a packed array's without making its objects; a reference
  // resolved); false when it is none.
  bool ItemNumber(const TPDFArray* Array, int32_t Index, double& Value) const;

  // The installed font that stands in for a font name with descriptor Flags.
  static plat::FontRequest SubstituteSystemFont(std::string_view FontName, int32_t Flags);
  // The metric-compatible clone drawn for a PostScript standard font name (Courier, Helvetica,
  // Times and Symbol with their style forms, a subset tag allowed): the installed family and the
  // style of its row. Other names, the Windows ones (Arial, TimesNewRoman, CourierNew) among them,
  // give an empty family.
  struct TStandardClone {
    std::string Family;
    bool Bold = false;
    bool Italic = false;
    bool Symbol = false;  // the symbol font's clone
  };
  static TStandardClone StandardFontClone(std::string_view FontName);
  // The standard-font row 1..14 whose aliases name the font (the last matching row), 0 for none.
  static int32_t Base14Row(std::string_view FontName);
  // The index of the record of an object number, -1 when not cached.
  int32_t IndexOfObjectNumber(int32_t ObjectNumber) const;

  // Deepest /DescendantFonts nesting followed (a descendant is a CIDFont, so one level).
  static constexpr int32_t MaxDescendantDepth = 1;

 private:
  TPDFObject* Resolve(TPDFObject* Value) const;
  std::string ReadStream(TPDFObject* Value);
  int32_t LoadFontAt(TPDFObject* Font, int32_t Depth);
  // The 256 glyph names of an embedded program's own encoding (a Type 1 FontFile's cleartext
  // /Encoding, or a compact program's encoding and charset), read without its glyphs; false, with
  // Names unchanged, when the program gives none.
  bool ReadProgramEncoding(TPDFObject* File, TGlyphNames& Names);
  void RebuildIndex();
  void CopyEvents(TPDFFontRasterizer& Rasterizer) const;

  size_t indexed_ = 0;  // records already in the index
};

// The UTF-16 text of a ToUnicode entry for a code inside its range: the destination with the
// offset (Code - Low) added to its last character (a surrogate pair counts as one character).
std::u16string CMapEntryText(const TPDFCMapEntry& Entry, uint32_t Code);
