#pragma once
// TPDFTrueTypeParser: reads an sfnt font (TrueType with glyf outlines, or OpenType with a 'CFF '
// table) in one eager pass and keeps in plain arrays what the TrueType glyph drawer needs: the
// table directory, the head, maxp, hhea and hmtx values, the loca offsets, every glyph already
// decoded (simple contours or composite components), the post glyph names and every cmap
// subtable of formats 0, 4 and 6 expanded into code/glyph pairs. The font loader also uses it
// to find the 'CFF ' table of an OpenType font.
//
// All values of the file are big-endian. Reading never leaves the data: a value read past the
// end of the font reads as 0, and every count and index taken from the file is bounded by the
// data (see the limits below). A unitsPerEm outside 16..16384 (0 included) is replaced by 2048,
// the value of a font without a head table, so no scaling ever divides by zero.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class TStream;
}

struct TPDFTTDirectoryEntry {
  uint32_t tag = 0;
  std::string tagText;  // the four tag bytes, e.g. "glyf" or "CFF "
  uint32_t checkSum = 0;
  int32_t offset = 0;   // file offset minus the collection start offset
  uint32_t length = 0;
  int64_t offsetPosition = 0;  // where the entry's offset field was read
};

struct TPDFTTPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const TPDFTTPoint&, const TPDFTTPoint&) = default;
};

// Composite component flag bits.
inline constexpr uint32_t TTCompArgsAreWords = 0x0001;
inline constexpr uint32_t TTCompArgsAreXYValues = 0x0002;
inline constexpr uint32_t TTCompHaveScale = 0x0008;
inline constexpr uint32_t TTCompMoreComponents = 0x0020;
inline constexpr uint32_t TTCompHaveXYScale = 0x0040;
inline constexpr uint32_t TTCompHaveTwoByTwo = 0x0080;

struct TPDFTTComponent {
  uint32_t flags = 0;
  int32_t glyphIndex = 0;
  int32_t argument1 = 0;
  int32_t argument2 = 0;
  double xScale = 1.0;
  double yScale = 1.0;
  double scale01 = 0.0;
  double scale10 = 0.0;
};

struct TPDFTTglyfTable {
  int32_t numberOfContours = 0;  // 0 for an empty or composite glyph
  int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::vector<uint16_t> endPtsOfContours;  // as stored in the file (not checked against points)
  std::vector<TPDFTTPoint> points;         // absolute font units
  std::vector<uint8_t> flags;              // one per point; bit 0 = on curve
  std::vector<TPDFTTComponent> components;
};

struct TPDFTTpostTable {
  double version = 0;
  double italicAngle = 0;
  int32_t underlinePosition = 0;
  int32_t underlineThickness = 0;
  uint32_t isFixedPitch = 0;
  std::vector<std::string> glyphNames;  // indexed by glyph index
};

struct TPDFTTEncodingRecord {
  uint16_t platformID = 0;
  uint16_t encodingID = 0;
  uint32_t offset = 0;  // from the start of the cmap table
  uint16_t language = 0;
  uint16_t format = 0;
  std::vector<uint16_t> codes;
  std::vector<uint16_t> glyphIds;  // parallel to codes
};

struct TPDFTTcmapTable {
  uint16_t version = 0;
  uint16_t numTables = 0;
  std::vector<TPDFTTEncodingRecord> encodingRecords;
};

struct TPDFTThmtxTable {
  std::vector<uint16_t> advances;  // advanceWidth * 1000 / unitsPerEm
};

struct TPDFTTHeadInfo {
  double version = 0;
  double fontRevision = 0;
  uint16_t flags = 0;
  uint16_t unitsPerEm = 2048;
  int32_t created = 0;   // low half of the 64-bit date
  int32_t modified = 0;  // low half of the 64-bit date
  int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int32_t macStyle = 0;
  int32_t indexToLocFormat = 0;
  int32_t glyphDataFormat = 0;
};

struct TPDFTThheaInfo {
  int32_t ascender = 0, descender = 0, lineGap = 0;  // 1000-unit
  uint32_t advanceWidthMax = 0;                       // 1000-unit
  int32_t minLeftSideBearing = 0, minRightSideBearing = 0, xMaxExtent = 0;  // 1000-unit
  int32_t caretSlopeRise = 0, caretSlopeRun = 0, caretOffset = 0;           // raw
  int32_t numberOfHMetrics = 0;
};

// The 258 standard Macintosh glyph names of the post table, ".notdef" .. "dcroat".
extern const std::string_view TTStandardMacGlyphNames[258];

class TPDFTrueTypeParser {
 public:
  // Limits that keep a hostile font from costing unbounded memory or time. Glyphs beyond the
  // point budget, and cmap entries beyond the entry budget, are left empty. The budgets of a
  // font are the smaller of these and 64 points (or cmap entries) per byte of font data (at
  // least 65,536 points and 131,072 entries), one component per two bytes (at least 4,096).
  static constexpr int64_t MaxTotalPoints = int64_t{1} << 23;
  static constexpr int64_t MaxTotalComponents = int64_t{1} << 20;
  static constexpr int64_t MaxSubtableEntries = 0x20000;
  static constexpr int64_t MaxTotalCmapEntries = int64_t{1} << 22;

  TPDFTrueTypeParser() = default;

  // Reads the font from the stream's start (the stream is used only during the call). An
  // unreadable font leaves empty arrays.
  void LoadFromStream(plat::TStream& Stream);
  void LoadFromString(const std::string& Bytes);

  // Index of the first directory entry whose tag text equals Tag exactly, -1 if none.
  int32_t FindTable(std::string_view Tag) const;
  // Offset of the 'CFF ' table (already reduced by the collection start offset), 0 if none.
  int32_t CFFTableOffset() const;
  // Index of the last encoding record with both ids, -1 if none.
  int32_t FindCmapSubtable(uint16_t PlatformID, uint16_t EncodingID) const;
  // A copy of the encoding record; outside the records only platformID and encodingID of the
  // output are set (to 0).
  void GetCmapSubtable(int32_t Index, TPDFTTEncodingRecord& Record) const;
  // A copy of the glyph record; outside 0..count-1 only numberOfContours is set (to 0).
  void GetGlyph(int32_t Index, TPDFTTglyfTable& Glyph) const;
  // The glyph record without a copy; nullptr outside 0..count-1.
  const TPDFTTglyfTable* Glyph(int32_t Index) const;
  void GetHeadInfo(TPDFTTHeadInfo& Info) const { Info = head_; }
  // The number of glyph records, or numGlyphs when there are none.
  int32_t GlyphCount() const;
  int32_t PostNameCount() const { return static_cast<int32_t>(post_.glyphNames.size()); }
  // The last glyph index whose post name equals Name exactly, -1 if none.
  int32_t FindGlyphName(std::string_view Name) const;
  // The 1000-unit advance of the glyph; beyond numberOfHMetrics (or for a negative index) the
  // last advance; 750 when there are none.
  int32_t GlyphAdvance(int32_t Index) const;

  // Read access to what was loaded.
  double SfntVersion() const { return sfntVersion_; }
  uint16_t NumTables() const { return numTables_; }
  uint16_t SearchRange() const { return searchRange_; }
  uint16_t EntrySelector() const { return entrySelector_; }
  uint16_t RangeShift() const { return rangeShift_; }
  const std::vector<TPDFTTDirectoryEntry>& Directory() const { return directory_; }
  double MaxpVersion() const { return maxpVersion_; }
  int32_t NumGlyphs() const { return numGlyphs_; }
  const TPDFTTHeadInfo& HeadInfo() const { return head_; }
  // The unitsPerEm value the head table gave before it was checked.
  uint16_t RawUnitsPerEm() const { return rawUnitsPerEm_; }
  const std::vector<int32_t>& Loca() const { return loca_; }
  const std::vector<TPDFTTglyfTable>& Glyphs() const { return glyphs_; }
  const TPDFTTpostTable& Post() const { return post_; }
  const TPDFTTcmapTable& Cmap() const { return cmap_; }
  const TPDFTThheaInfo& Hhea() const { return hhea_; }
  const TPDFTThmtxTable& Hmtx() const { return hmtx_; }

  int32_t CollectionStartOffset() const { return collectionStart_; }
  void SetCollectionStartOffset(int32_t Value) { collectionStart_ = Value; }

 private:
  class TReader;
  void Reset();
  void ReadHead(TReader& R, int64_t Start);
  void ReadMaxp(TReader& R, int64_t Start);
  void ReadLoca(TReader& R, int64_t Start);
  void ReadGlyf(TReader& R, int64_t Start);
  void ReadSimpleGlyph(TReader& R, TPDFTTglyfTable& G, int64_t& PointBudget);
  void ReadCompositeGlyph(TReader& R, TPDFTTglyfTable& G, int64_t& ComponentBudget);
  void ReadPost(TReader& R, int64_t Start);
  void ReadCmap(TReader& R, int64_t Start);
  void ReadCmapSubtable(TReader& R, int64_t Start, TPDFTTEncodingRecord& Rec, int64_t& Budget);
  void ReadHhea(TReader& R, int64_t Start);
  void ReadHmtx(TReader& R, int64_t Start);
  int64_t TableStart(std::string_view Tag) const;

  double sfntVersion_ = 0;
  uint16_t numTables_ = 0, searchRange_ = 0, entrySelector_ = 0, rangeShift_ = 0;
  std::vector<TPDFTTDirectoryEntry> directory_;
  double maxpVersion_ = 0;
  int32_t numGlyphs_ = 0;
  TPDFTTHeadInfo head_;
  uint16_t rawUnitsPerEm_ = 2048;
  std::vector<int32_t> loca_;
  std::vector<TPDFTTglyfTable> glyphs_;
  TPDFTTpostTable post_;
  TPDFTTcmapTable cmap_;
  TPDFTThheaInfo hhea_;
  TPDFTThmtxTable hmtx_;
  int32_t collectionStart_ = 0;
};
