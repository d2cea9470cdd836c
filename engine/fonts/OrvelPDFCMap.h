#pragma once
// CMaps: the engine's own CMap object, the parser of CMap programs (ToUnicode streams and
// code-to-CID maps), and the three predefined packed Japanese CMaps with their lookups.
//
// A map is a list of sections, each holding the mappings of one code length and one value width.
// A section keeps single codes and whole ranges as entries (a range of two billion codes costs one
// entry); when several entries hold a code, the one added first gives its value.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class TStream;
}

class TORVBuffer;

// How the value of a range moves on from one code to the next.
enum class TOrvelPDFCMapStep : uint8_t {
  // The last value byte grows by one per code and stays at 0xFF once it gets there; the bytes
  // before it never change (hex destinations of CMap programs).
  LastByte,
  // The value is a big-endian number that grows by one per code (decimal destinations, CIDs).
  Number,
};

// All mappings of one code length and one value width.
class TOrvelPDFCMapSection {
 public:
  TOrvelPDFCMapSection(int32_t CodeLength, int32_t ValueWidth)
      : code_length_(CodeLength), value_width_(ValueWidth) {}

  int32_t GetCodeLength() const { return code_length_; }
  int32_t GetValueWidth() const { return value_width_; }

  // Adds the codes Low..High (nothing when Low > High); Value (ValueWidth bytes) is the value of
  // Low, the values of the later codes follow from Step.
  void AddRange(uint32_t Low, uint32_t High, std::string_view Value, TOrvelPDFCMapStep Step);

  // Whether the section holds Code; when it does and Value is given, the value of the entry added
  // first among those that hold the code.
  bool Find(uint32_t Code, std::string* Value = nullptr) const;

  // Entries as added (a single code or a range each), and the number of distinct codes held.
  size_t GetEntryCount() const { return entries_.size(); }
  uint64_t GetCodeCount() const;

  // Builds the lookup index now (it is otherwise built by the first lookup after a change).
  void BuildIndex() const;

 private:
  struct TEntry {
    uint32_t Low;
    uint32_t High;
    TOrvelPDFCMapStep Step;
  };
  // A run of codes whose values all come from one entry.
  struct TSegment {
    uint32_t Low;
    uint32_t High;
    uint32_t Entry;
  };

  std::string ValueOf(uint32_t Entry, uint32_t Code) const;

  int32_t code_length_;
  int32_t value_width_;
  std::vector<TEntry> entries_;  // in the order added
  std::string values_;           // value_width_ bytes per entry: the value of its first code
  // Disjoint, ascending; rebuilt when stale.
  mutable std::vector<TSegment> index_;
  mutable bool index_stale_ = false;
};

struct TOrvelPDFCodespaceRange {
  uint32_t Low = 0;
  uint32_t High = 0;
  int32_t ByteCount = 0;
};

class TOrvelPDFCMap {
 public:
  TOrvelPDFCMap() = default;
  TOrvelPDFCMap(const TOrvelPDFCMap&) = delete;
  TOrvelPDFCMap& operator=(const TOrvelPDFCMap&) = delete;

  // Maps one code of CodeLength bytes to a copy of Value (in the first section created for that
  // code length and value width; a new section when there is none).
  void AddMapping(int32_t CodeLength, uint32_t Code, std::string_view Value);
  // Maps the codes Low..High in one entry; Value is the value of Low.
  void AddRangeMapping(int32_t CodeLength, uint32_t Low, uint32_t High, std::string_view Value,
                       TOrvelPDFCMapStep Step);
  void AddCodespaceRange(uint32_t Low, uint32_t High, int32_t ByteCount);

  // The value of Code in the first section of CodeLength that holds it, as text: a one-byte value
  // is one character of that value, wider values are UTF-16BE (an odd last byte is the high byte
  // of a last character). Empty when no section holds the code.
  std::u16string LookupUnicode(int32_t CodeLength, uint32_t Code) const;
  // The value of Code (CodeLength 0: any length) as a one- or two-byte big-endian number; 0 for
  // other value widths and for codes no section holds.
  uint16_t LookupCID(int32_t CodeLength, uint32_t Code) const;
  bool HasCode(int32_t CodeLength, uint32_t Code) const;

  // Clears the map and reads a packed CMap from the stream's position (see LoadFromString).
  void LoadFromStream(plat::TStream& Stream);
  // Clears the map and reads a packed CMap: a little-endian u32 section count, then per section the
  // u32 code length (at most 4), u32 value width (at most 64), u32 count (at most 65,535), the code
  // deltas (1, 2 or 4 bytes each by code length; code i is the sum of deltas 0..i) and the values.
  // A section over a limit stays empty and its data is not consumed; reading stops at a section
  // the data cannot hold.
  void LoadFromString(std::string_view Packed);
  void Clear();

  const std::vector<std::unique_ptr<TOrvelPDFCMapSection>>& GetSections() const { return sections_; }
  const std::vector<TOrvelPDFCodespaceRange>& GetCodespaceRanges() const { return codespace_ranges_; }

  // Builds the lookup index of every section, so that later lookups only read.
  void BuildIndex() const;

 private:
  TOrvelPDFCMapSection& SectionFor(int32_t CodeLength, int32_t ValueWidth);
  const TOrvelPDFCMapSection* FindSection(int32_t CodeLength, uint32_t Code, std::string* Value) const;

  std::vector<std::unique_ptr<TOrvelPDFCMapSection>> sections_;
  std::vector<TOrvelPDFCodespaceRange> codespace_ranges_;
};

// Reads the code that starts at Pos by the codespace ranges (the shortest byte count whose range
// takes the leading bytes, each byte within that byte of the range's bounds) and moves Pos past
// it. Bytes that no range takes are skipped as one code of the shortest length their first byte
// allows (when none does, of the shortest length of the codespace) and give Length 0. Returns
// false at the end of the bytes.
bool NextCodespaceCode(const std::vector<TOrvelPDFCodespaceRange>& Codespace, std::string_view Bytes, size_t& Pos,
                       uint32_t& Code, int32_t& Length);

// Reads CMap programs (the text of a ToUnicode stream or of an embedded encoding CMap).
class TOrvelPDFCMapParser {
 public:
  TOrvelPDFCMapParser();
  // A new map built from the program text from the cursor's position on; never fails (text that
  // does not parse gives fewer mappings).
  std::unique_ptr<TOrvelPDFCMap> Parse(TORVBuffer& Cursor);

 private:
  std::string NextToken();
  void ReadSection(const std::string& Kind, int64_t Count);
  bool ReadBfRangeArray(const std::string& EndKeyword, const std::string& Low, const std::string& High);
  void AddEntry(const std::string& Low, const std::string& High, const std::string& Destination);

  std::vector<uint8_t> line_ends_;
  std::vector<uint8_t> whitespace_;
  std::vector<uint8_t> token_ends_;
  std::vector<uint8_t> brackets_;
  TORVBuffer* cursor_ = nullptr;
  TOrvelPDFCMap* map_ = nullptr;
};

// Resource numbers of the predefined packed CMaps.
constexpr int32_t CMAP_RESOURCE_ADOBE_JAPAN1_UCS2 = 11101;  // CID -> Unicode, Adobe-Japan1
constexpr int32_t CMAP_RESOURCE_90MSP_RKSJ_H = 11102;       // "90msp-RKSJ-H" code -> CID
constexpr int32_t CMAP_RESOURCE_90MS_RKSJ_H = 11103;        // "90ms-RKSJ-H" code -> CID

// A new map read from a predefined packed CMap; empty for an unknown resource number or data that
// does not inflate.
std::unique_ptr<TOrvelPDFCMap> LoadPredefinedCMap(int32_t ResourceId);

// Splits the bytes of a Type 0 font string into codes by the font's CMap name: two bytes per code
// (big-endian, an odd last byte dropped) for "Identity-H", "Identity-V" and "UniJIS-UCS2-H", one or
// two bytes per code as "90msp-RKSJ-H" and "90ms-RKSJ-H" define them. False (no codes) for other
// names.
bool SplitCodesByCMap(std::string_view CMapName, std::string_view Bytes, std::vector<uint16_t>& Codes);

// The Unicode text of a code of a Type 0 font by its CMap name and its CIDSystemInfo text
// (registry "-" ordering "-" supplement). Empty when unknown.
std::u16string CIDToUnicodeJapan(std::string_view CMapName, std::string_view Ordering, uint16_t Code);

