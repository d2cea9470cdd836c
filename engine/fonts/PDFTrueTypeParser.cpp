/*
 * Reads a TrueType or OpenType font, or the first font of a collection, into in-memory tables: the
 * table directory, head, maxp, loca, glyf outlines, post glyph names, cmap subtables, hhea metrics
 * and hmtx advances. LoadFromStream clears all state with Reset, copies the whole stream into a
 * string and walks it with a TReader, so a bad offset or length yields zeros and an overrun flag
 * instead of a read past the data. The tables are read in a fixed order because each reader uses
 * earlier results: loca needs maxp's glyph count and head's offset format, glyf needs loca, post
 * and cmap size their name list by the glyph count, and hmtx needs hhea's metric count and head's
 * unitsPerEm. Budgets scaled to the data size cap the total points, components and cmap entries
 * kept. The query methods afterwards only read the stored tables.
 */
#include "engine/fonts/PDFTrueTypeParser.h"

#include <algorithm>

#include "platform/Stream.h"

const std::string_view TTStandardMacGlyphNames[258] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar",
    "percent", "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma",
    "hyphen", "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B",
    "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
    "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis",
    "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
    "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde",
    "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex",
    "udieresis", "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph",
    "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE",
    "Oslash", "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff",
    "summation", "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae",
    "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal",
    "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave", "Atilde",
    "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft",
    "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency",
    "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase",
    "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",
    "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve",
    "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve",
    "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash", "lslash",
    "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn",
    "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf",
    "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla",
    "scedilla", "Cacute", "cacute", "Ccaron", "ccaron", "dcroat",
};

// A bounded big-endian cursor over the font bytes: every read past the end gives 0 and sets
// the overrun flag; the position never leaves 0..size.
class TPDFTrueTypeParser::TReader {
 public:
  // Holds a reference to Data, so the string must outlive the reader; LoadFromStream keeps its
  // local copy alive through every table read.
  explicit TReader(const std::string& Data) : data_(Data), size_(static_cast<int64_t>(Data.size())) {}

  int64_t Size() const { return size_; }
  int64_t Position() const { return pos_; }
  bool Overrun() const { return overrun_; }
  void ClearOverrun() { overrun_ = false; }
  int64_t Remaining() const { return size_ - pos_; }
  // Moves to Pos; a position outside the data is taken as the end (every later read gives 0).
  void Seek(int64_t Pos) {
    if (Pos < 0 || Pos > size_) {
      pos_ = size_;
      overrun_ = true;
    } else {
      pos_ = Pos;
    }
  }
  // A negative count, or one past the end, seeks to size + 1, which Seek treats as out of range.
  // Example: size 10, position 8, Skip(4) gives Seek(11), so the position becomes 10 and the
  // overrun flag is set.
  void Skip(int64_t Count) { Seek(Count < 0 || Count > size_ - pos_ ? size_ + 1 : pos_ + Count); }

  // At the end the position does not move, so every later read also gives 0.
  uint8_t U8() {
    if (pos_ >= size_) {
      overrun_ = true;
      return 0;
    }
    return static_cast<uint8_t>(data_[static_cast<size_t>(pos_++)]);
  }
  int8_t S8() { return static_cast<int8_t>(U8()); }
  // Big-endian: bytes 0x12 0x34 give 0x1234. The high byte is stored before the second read, which
  // fixes the byte order.
  uint16_t U16() {
    const uint16_t hi = U8();
    return static_cast<uint16_t>((hi << 8) | U8());
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    const uint32_t hi = U16();
    return (hi << 16) | U16();
  }
  // Unsigned 16.16 value: 0x00010000 gives 1.0 and 0x00018000 gives 1.5.
  double Fixed() { return static_cast<double>(U32()) / 65536.0; }
  // The top two bits are a signed integer part (2 and 3 stand for -2 and -1) and the low 14 bits a
  // fraction. Example: 0x4000 gives 1.0; 0xE000 has top 3, so -1 + 0x2000/16384 = -0.5.
  double F2Dot14() {
    const uint16_t v = U16();
    const int top = static_cast<int>(v >> 14);
    return static_cast<double>(top >= 2 ? top - 4 : top) + static_cast<double>(v & 0x3FFF) / 16384.0;
  }
  // Returns only the bytes that are present and sets the overrun flag when fewer than Count
  // remain.
  std::string Bytes(int64_t Count) {
    std::string out;
    if (Count <= 0) return out;
    const int64_t n = std::min(Count, size_ - pos_);
    if (n < Count) overrun_ = true;
    out.assign(data_, static_cast<size_t>(pos_), static_cast<size_t>(n));
    pos_ += n;
    return out;
  }

 private:
  const std::string& data_;
  int64_t size_;
  int64_t pos_ = 0;
  bool overrun_ = false;
};

namespace {

// The unitsPerEm the scaling uses: the font's value when it lies in 16..16384, else 2048.
uint16_t CheckedUnitsPerEm(uint16_t Value) { return Value >= 16 && Value <= 16384 ? Value : 2048; }

// Converts font units to thousandths of an em, truncating toward zero; the 64-bit product cannot
// overflow. Example: 1536 units at 2048 per em give 750, and -410 give -200.
int32_t Scale1000(int32_t Value, uint16_t UnitsPerEm) {
  return static_cast<int32_t>(static_cast<int64_t>(Value) * 1000 / UnitsPerEm);
}

}  // namespace

void TPDFTrueTypeParser::Reset() {
  sfntVersion_ = 0;
  numTables_ = searchRange_ = entrySelector_ = rangeShift_ = 0;
  directory_.clear();
  maxpVersion_ = 0;
  numGlyphs_ = 0;
  head_ = TPDFTTHeadInfo{};
  // The raw value falls back to 2048 as well, matching the scaling default.
  rawUnitsPerEm_ = 2048;
  loca_.clear();
  glyphs_.clear();
  post_ = TPDFTTpostTable{};
  cmap_ = TPDFTTcmapTable{};
  hhea_ = TPDFTThheaInfo{};
  hmtx_ = TPDFTThmtxTable{};
}

void TPDFTrueTypeParser::LoadFromString(const std::string& Bytes) {
  plat::TMemoryStream stream(Bytes);
  LoadFromStream(stream);
}

void TPDFTrueTypeParser::LoadFromStream(plat::TStream& Stream) {
  Reset();
  // An empty stream leaves the reset state, with sfntVersion_ at 0 and no tables.
  const int64_t size = Stream.GetSize();
  if (size <= 0) return;
  Stream.SetPosition(0);
  const std::string data = Stream.ReadRest();
  TReader r(data);

  uint32_t version = r.U32();
  // A collection ('ttcf') stands for its first font: its table directory lies at the offset the
  // collection header gives, and its table offsets count from the start of the collection.
  if (version == 0x74746366 /* ttcf */) {
    // The collection header holds its tag, a version, the font count and then the offset of each
    // font; only the first offset is read.
    r.Skip(4);  // version of the collection header
    const uint32_t fonts = r.U32();
    const uint32_t first = r.U32();
    // A collection with no fonts or a truncated header gives no font, and sfntVersion_ stays 0.
    if (fonts == 0 || r.Overrun()) return;
    r.Seek(static_cast<int64_t>(first));
    version = r.U32();
    // A collection tag found again at the member offset is not followed.
    if (version == 0x74746366) return;
  }
  // Stored as a 16.16 value, so 0x00010000 gives 1.0 and the tag versions give large values.
  sfntVersion_ = static_cast<double>(version) / 65536.0;
  const bool accepted = version == 0x00010000 || version == 0x74727565 /* true */ ||
                        version == 0x74797031 /* typ1 */ || version == 0x4F54544F /* OTTO */;
  // An unrecognised version keeps its value in sfntVersion_ but no tables are read; a header cut
  // off by the end of the data gives 0.
  if (!accepted || r.Overrun()) {
    sfntVersion_ = r.Overrun() ? 0 : sfntVersion_;
    return;
  }
  numTables_ = r.U16();
  searchRange_ = r.U16();
  entrySelector_ = r.U16();
  rangeShift_ = r.U16();
  // Entries that lie beyond the data are not listed.
  const int64_t fit = std::max<int64_t>(0, r.Remaining() / 16);
  const int64_t count = std::min<int64_t>(numTables_, fit);
  directory_.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    TPDFTTDirectoryEntry e;
    e.tag = r.U32();
    e.tagText.resize(4);
    // The tag's most significant byte becomes the first character.
    for (int k = 0; k < 4; ++k) e.tagText[static_cast<size_t>(k)] = static_cast<char>((e.tag >> (24 - 8 * k)) & 0xFF);
    e.checkSum = r.U32();
    // Records where the offset field itself lies in the data.
    e.offsetPosition = r.Position();
    // The offset is taken relative to collectionStart_, so it can come out negative; TableStart
    // handles that case.
    e.offset = static_cast<int32_t>(static_cast<int64_t>(r.U32()) - collectionStart_);
    e.length = r.U32();
    directory_.push_back(std::move(e));
  }

  // This order matters: each reader below uses fields set by the ones before it.
  int64_t start;
  if ((start = TableStart("head")) >= 0) ReadHead(r, start);
  if ((start = TableStart("maxp")) >= 0) ReadMaxp(r, start);
  if ((start = TableStart("loca")) >= 0) ReadLoca(r, start);
  if ((start = TableStart("glyf")) >= 0) ReadGlyf(r, start);
  if ((start = TableStart("post")) >= 0) ReadPost(r, start);
  if ((start = TableStart("cmap")) >= 0) ReadCmap(r, start);
  if ((start = TableStart("hhea")) >= 0) ReadHhea(r, start);
  if ((start = TableStart("hmtx")) >= 0) ReadHmtx(r, start);
}

// Returns -1 when the table is absent. INT64_MAX makes Seek move to the end, and readers that add
// offsets to a start check for it first.
int64_t TPDFTrueTypeParser::TableStart(std::string_view Tag) const {
  const int32_t i = FindTable(Tag);
  if (i < 0) return -1;
  // A negative offset (a member offset below the collection start) reads as past the end.
  const int64_t off = directory_[static_cast<size_t>(i)].offset;
  return off < 0 ? INT64_MAX : off;
}

void TPDFTrueTypeParser::ReadHead(TReader& R, int64_t Start) {
  R.Seek(Start);
  head_.version = R.Fixed();
  head_.fontRevision = R.Fixed();
  R.Skip(8);  // checkSumAdjustment, magicNumber
  head_.flags = R.U16();
  rawUnitsPerEm_ = R.U16();
  // The raw value is kept, while the checked value drives all scaling.
  head_.unitsPerEm = CheckedUnitsPerEm(rawUnitsPerEm_);
  // The upper halves of the 64-bit creation and modification times are read and dropped; only the
  // low 32 bits are kept.
  R.U32();
  head_.created = static_cast<int32_t>(R.U32());
  R.U32();
  head_.modified = static_cast<int32_t>(R.U32());
  head_.xMin = R.S16();
  head_.yMin = R.S16();
  head_.xMax = R.S16();
  head_.yMax = R.S16();
  head_.macStyle = R.U16();
  R.Skip(4);  // lowestRecPPEM, fontDirectionHint
  head_.indexToLocFormat = R.S16();
  head_.glyphDataFormat = R.S16();
}

void TPDFTrueTypeParser::ReadMaxp(TReader& R, int64_t Start) {
  R.Seek(Start);
  maxpVersion_ = R.Fixed();
  numGlyphs_ = R.U16();
}

void TPDFTrueTypeParser::ReadLoca(TReader& R, int64_t Start) {
  R.Seek(Start);
  // One more entry than there are glyphs, so glyph i spans loca[i]..loca[i + 1]. Entries stay 0 if
  // no format is settled.
  loca_.assign(static_cast<size_t>(numGlyphs_) + 1, 0);
  // A head table naming neither known offset format still comes with a readable loca table: its
  // length tells the entry size (long entries when it holds numGlyphs + 1 of them).
  int32_t format = head_.indexToLocFormat;
  if (format != 0 && format != 1) {
    const int32_t i = FindTable("loca");
    const uint64_t length = i < 0 ? 0 : directory_[static_cast<size_t>(i)].length;
    // Example: 99 glyphs need 100 entries, so a length of 400 or more gives long entries, 200..399
    // short ones, and anything less leaves every entry 0.
    if (length >= 4 * loca_.size()) format = 1;
    else if (length >= 2 * loca_.size()) format = 0;
  }
  if (format == 0) {
    // Short entries hold half the offset.
    for (auto& v : loca_) v = static_cast<int32_t>(R.U16()) * 2;
  } else if (format == 1) {
    for (auto& v : loca_) {
      const uint32_t x = R.U32();
      // Long offsets above 0xFFFFFF are treated as 0.
      v = x > 0xFFFFFF ? 0 : static_cast<int32_t>(x);
    }
  }
}

void TPDFTrueTypeParser::ReadGlyf(TReader& R, int64_t Start) {
  // One entry per glyph. A glyph that is not read keeps a default, empty record.
  glyphs_.assign(static_cast<size_t>(numGlyphs_), TPDFTTglyfTable{});
  // Without a loca table every glyph is empty.
  if (loca_.size() < static_cast<size_t>(numGlyphs_) + 1) return;
  // Real fonts spend far more than a byte per 64 points; more points than that come from
  // glyphs that share their data and are not all read.
  int64_t pointBudget = std::min(MaxTotalPoints, std::max<int64_t>(int64_t{1} << 16, 64 * R.Size()));
  // Component budget: at least 4096, else half the data size, and never above MaxTotalComponents.
  int64_t componentBudget = std::min(MaxTotalComponents, std::max<int64_t>(int64_t{1} << 12, R.Size() / 2));
  for (int32_t i = 0; i < numGlyphs_; ++i) {
    const int64_t len = static_cast<int64_t>(loca_[static_cast<size_t>(i) + 1]) - loca_[static_cast<size_t>(i)];
    // Guarding INT64_MAX keeps the addition from overflowing; such a position fails the size test
    // below.
    const int64_t pos = Start == INT64_MAX ? INT64_MAX : Start + loca_[static_cast<size_t>(i)];
    // Skips empty glyphs, glyphs whose loca entries decrease and glyphs starting past the data.
    if (len < 1 || pos >= R.Size()) continue;
    TPDFTTglyfTable& g = glyphs_[static_cast<size_t>(i)];
    R.Seek(pos);
    // Clears the flag so an overrun in an earlier glyph does not reject this one.
    R.ClearOverrun();
    const int16_t contours = R.S16();
    g.xMin = R.S16();
    g.yMin = R.S16();
    g.xMax = R.S16();
    g.yMax = R.S16();
    // Zero contours leave the glyph empty. A negative count marks a composite, which
    // ReadCompositeGlyph stores with numberOfContours 0.
    if (contours > 0) {
      g.numberOfContours = contours;
      ReadSimpleGlyph(R, g, pointBudget);
    } else if (contours < 0) {
      ReadCompositeGlyph(R, g, componentBudget);
    }
  }
}

void TPDFTrueTypeParser::ReadSimpleGlyph(TReader& R, TPDFTTglyfTable& G, int64_t& PointBudget) {
  G.endPtsOfContours.resize(static_cast<size_t>(G.numberOfContours));
  for (auto& e : G.endPtsOfContours) e = R.U16();
  const uint16_t instructionLength = R.U16();
  R.Skip(instructionLength);
  // Takes the point count from the last contour's end point; the caller only reaches here with at
  // least one contour.
  const int64_t n = static_cast<int64_t>(G.endPtsOfContours.back()) + 1;
  // A glyph whose header runs past the data, or whose points would pass the font's point
  // budget, or which could not hold its flags in the bytes left (a flag byte and a repeat
  // byte describe at most 256 points), is left without points.
  if (R.Overrun() || n > PointBudget || n > (R.Remaining() / 2 + 1) * 256) {
    G.numberOfContours = 0;
    G.endPtsOfContours.clear();
    return;
  }
  PointBudget -= n;
  G.flags.reserve(static_cast<size_t>(n));
  // Flag bit 0x08 means a repeat count follows. Repeats are cut at n: for n = 5, a first flag with
  // repeat 10 yields exactly 5 flags.
  while (static_cast<int64_t>(G.flags.size()) < n) {
    const uint8_t flag = R.U8();
    G.flags.push_back(flag);
    if (flag & 0x08) {
      const int repeat = R.U8();
      for (int k = 0; k < repeat; ++k)
        if (static_cast<int64_t>(G.flags.size()) < n) G.flags.push_back(flag);
    }
  }
  G.points.resize(static_cast<size_t>(n));
  int32_t v = 0;
  // x deltas: with 0x02 one unsigned byte follows, and 0x10 makes it positive. Without 0x02, bit
  // 0x10 means no change; otherwise a signed 16-bit delta follows. The sum gives absolute
  // coordinates: deltas +5 and -3 give x = 5 and x = 2.
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t f = G.flags[static_cast<size_t>(i)];
    if (f & 0x02) {
      const int32_t d = R.U8();
      v += (f & 0x10) ? d : -d;
    } else if (!(f & 0x10)) {
      v += R.S16();
    }
    G.points[static_cast<size_t>(i)].x = v;
  }
  v = 0;
  // The same scheme for y, using bits 0x04 and 0x20.
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t f = G.flags[static_cast<size_t>(i)];
    if (f & 0x04) {
      const int32_t d = R.U8();
      v += (f & 0x20) ? d : -d;
    } else if (!(f & 0x20)) {
      v += R.S16();
    }
    G.points[static_cast<size_t>(i)].y = v;
  }
}

// Reads components until the more-components flag is clear, the shared budget runs out or the data
// ends. The arguments are bytes or words according to the flags, and at most one of the three
// scale forms is read.
void TPDFTrueTypeParser::ReadCompositeGlyph(TReader& R, TPDFTTglyfTable& G, int64_t& ComponentBudget) {
  G.numberOfContours = 0;
  uint32_t flags;
  do {
    if (ComponentBudget <= 0) break;
    TPDFTTComponent c;
    flags = R.U16();
    c.flags = flags;
    c.glyphIndex = R.U16();
    if (flags & TTCompArgsAreWords) {
      c.argument1 = R.S16();
      c.argument2 = R.S16();
    } else {
      c.argument1 = R.S8();
      c.argument2 = R.S8();
    }
    if (flags & TTCompHaveScale) {
      c.xScale = c.yScale = R.F2Dot14();
    } else if (flags & TTCompHaveXYScale) {
      c.xScale = R.F2Dot14();
      c.yScale = R.F2Dot14();
    } else if (flags & TTCompHaveTwoByTwo) {
      c.xScale = R.F2Dot14();
      c.scale01 = R.F2Dot14();
      c.scale10 = R.F2Dot14();
      c.yScale = R.F2Dot14();
    }
    // A component cut off by the end of the data is not kept, and ends the list.
    if (R.Overrun()) break;
    G.components.push_back(c);
    --ComponentBudget;
  } while (flags & TTCompMoreComponents);
}

void TPDFTrueTypeParser::ReadPost(TReader& R, int64_t Start) {
  R.Seek(Start);
  post_.glyphNames.assign(static_cast<size_t>(numGlyphs_), std::string());
  post_.version = R.Fixed();
  post_.italicAngle = R.Fixed();
  post_.underlinePosition = R.S16();
  post_.underlineThickness = R.S16();
  post_.isFixedPitch = R.U32();
  // Skips the four 32-bit memory-usage fields.
  R.Skip(16);
  // The version is compared in raw 16.16 form; 2.5 is exactly 0x00025000.
  const uint32_t raw = static_cast<uint32_t>(post_.version * 65536.0);
  auto& names = post_.glyphNames;
  if (raw == 0x00010000) {
    const int32_t n = std::min<int32_t>(numGlyphs_, 258);
    for (int32_t i = 0; i < n; ++i) names[static_cast<size_t>(i)] = TTStandardMacGlyphNames[i];
  } else if (raw == 0x00020000) {
    // Capped at the glyph count so names beyond the list are never written.
    const int32_t count = std::min<int32_t>(R.U16(), numGlyphs_);
    std::vector<uint16_t> index(static_cast<size_t>(count));
    // Starting at 257 makes no strings be read when only standard names are used. Example: a
    // highest index of 260 reads three length-prefixed strings, for 258, 259 and 260.
    int32_t maxIndex = 257;
    for (auto& x : index) {
      x = R.U16();
      maxIndex = std::max<int32_t>(maxIndex, x);
    }
    // Each string needs at least its length byte, so no more are read than the data holds.
    const int64_t wanted = std::min<int64_t>(maxIndex - 257, std::max<int64_t>(0, R.Remaining()));
    std::vector<std::string> strings;
    strings.reserve(static_cast<size_t>(wanted));
    for (int64_t k = 0; k < wanted; ++k) {
      const uint8_t len = R.U8();
      strings.push_back(R.Bytes(len));
    }
    for (int32_t i = 0; i < count; ++i) {
      const uint16_t x = index[static_cast<size_t>(i)];
      // Index 258 + k names string k. Strings missing from a short table leave the name empty.
      if (x <= 257)
        names[static_cast<size_t>(i)] = TTStandardMacGlyphNames[x];
      else if (static_cast<size_t>(x - 258) < strings.size())
        names[static_cast<size_t>(i)] = strings[static_cast<size_t>(x - 258)];
    }
  } else if (raw == 0x00025000) {
    const int32_t count = std::min<int32_t>(R.U16(), numGlyphs_);
    for (int32_t i = 0; i < count; ++i) {
      // Each glyph stores a signed offset to a standard index. Results outside 1..257 leave the
      // name empty, so .notdef is never assigned this way.
      const int32_t k = i + R.S8();
      if (k >= 1 && k <= 257) names[static_cast<size_t>(i)] = TTStandardMacGlyphNames[k];
    }
  } else if (raw == 0x00030000) {
    // Format 3 has no names; ReadCmap later restores one empty name per glyph.
    names.clear();
  }
}

void TPDFTrueTypeParser::ReadCmap(TReader& R, int64_t Start) {
  // Keeps a name slot per glyph even when the font has no post table.
  post_.glyphNames.resize(static_cast<size_t>(numGlyphs_));
  R.Seek(Start);
  cmap_.version = R.U16();
  cmap_.numTables = R.U16();
  // The encoding records lie before the subtables: a count that runs the record array into the
  // first subtable (or past the data) is a damaged header, and what it claims beyond that point
  // is subtable data, not records.
  const int64_t fit = std::max<int64_t>(0, R.Remaining() / 8);
  int64_t recordsEnd = 4 + 8 * std::min<int64_t>(cmap_.numTables, fit);
  for (int64_t i = 0; i < std::min<int64_t>(cmap_.numTables, fit); ++i) {
    // Example: 10 tables claimed and a first record pointing at 20 shrinks recordsEnd to 20. The
    // second record (bytes 12..19) is read, and the third, needing 28 > 20, stops the loop with 2
    // records kept.
    if (4 + 8 * (i + 1) > recordsEnd) break;
    TPDFTTEncodingRecord rec;
    rec.platformID = R.U16();
    rec.encodingID = R.U16();
    rec.offset = R.U32();
    // Offsets pointing inside the records read so far do not shrink the end.
    if (rec.offset >= 4 + 8 * static_cast<uint64_t>(i + 1))
      recordsEnd = std::min<int64_t>(recordsEnd, static_cast<int64_t>(rec.offset));
    cmap_.encodingRecords.push_back(rec);
  }
  // The count now reflects only the records kept.
  cmap_.numTables = static_cast<uint16_t>(cmap_.encodingRecords.size());
  // A budget shared by all subtables: at least 2^17 entries, else 64 per data byte, and never
  // above MaxTotalCmapEntries.
  int64_t budget = std::min(MaxTotalCmapEntries, std::max<int64_t>(int64_t{1} << 17, 64 * R.Size()));
  for (auto& rec : cmap_.encodingRecords) {
    if (Start == INT64_MAX) break;
    ReadCmapSubtable(R, Start + rec.offset, rec, budget);
  }
}

// Reads the 16-bit header, then collects code and glyph pairs through add. Each subtable stops at
// the smaller of the remaining shared budget and MaxSubtableEntries, and the budget shrinks by the
// pairs kept.
void TPDFTrueTypeParser::ReadCmapSubtable(TReader& R, int64_t Start, TPDFTTEncodingRecord& Rec, int64_t& Budget) {
  R.Seek(Start);
  Rec.format = R.U16();
  const uint16_t length = R.U16();
  Rec.language = R.U16();
  if (R.Overrun()) return;
  const int64_t limit = std::min(Budget, MaxSubtableEntries);
  auto add = [&](uint16_t code, uint16_t gid) {
    if (static_cast<int64_t>(Rec.codes.size()) >= limit) return false;
    Rec.codes.push_back(code);
    Rec.glyphIds.push_back(gid);
    return true;
  };
  // Format 0 maps codes 0..255 to one glyph byte each.
  if (Rec.format == 0) {
    for (int j = 0; j < 256; ++j)
      if (!add(static_cast<uint16_t>(j), R.U8())) break;
  } else if (Rec.format == 4) {
    // The field holds twice the segment count. The skip passes searchRange, entrySelector and
    // rangeShift, and the lone read after endCode passes the reserved pad.
    const int32_t segCount = R.U16() / 2;
    R.Skip(6);
    std::vector<uint16_t> endCode(static_cast<size_t>(segCount)), startCode(endCode.size()),
        idRangeOffset(endCode.size());
    std::vector<int16_t> idDelta(endCode.size());
    for (auto& x : endCode) x = R.U16();
    R.U16();
    for (auto& x : startCode) x = R.U16();
    for (auto& x : idDelta) x = R.S16();
    for (auto& x : idRangeOffset) x = R.U16();
    // The glyph id array runs to the end of the subtable; when the length field cannot hold
    // the subtable (it is only 16 bits wide), to the end of the data.
    const int64_t arrayStart = R.Position();
    int64_t arrayEnd = Start + length;
    if (length < 16 + 8 * static_cast<int64_t>(segCount)) arrayEnd = R.Size();
    arrayEnd = std::min(arrayEnd, R.Size());
    const int64_t arrayCount = std::max<int64_t>(0, (arrayEnd - arrayStart) / 2);
    bool full = false;
    for (int32_t s = 0; s < segCount && !full; ++s) {
      const uint16_t e = endCode[static_cast<size_t>(s)], st = startCode[static_cast<size_t>(s)];
      // Segments ending at 0xFFFF are skipped, as are those whose end lies below their start.
      if (e == 0xFFFF || e < st) continue;
      for (uint32_t c = st; c <= e; ++c) {
        uint16_t gid;
        if (idRangeOffset[static_cast<size_t>(s)] == 0) {
          // The delta is added modulo 65536.
          gid = static_cast<uint16_t>(c + static_cast<uint16_t>(idDelta[static_cast<size_t>(s)]));
        } else {
          // idRangeOffset is a byte offset from its own slot, and slot s lies segCount - s words
          // before the glyph id array. Example: 2 segments, s = 0, offset 4, c = start gives 2 + 0
          // - 2 = 0, the first array element.
          const int64_t index = idRangeOffset[static_cast<size_t>(s)] / 2 + static_cast<int64_t>(c - st) -
                                (segCount - s);
          gid = 0;
          if (index >= 0 && index < arrayCount) {
            R.Seek(arrayStart + index * 2);
            gid = R.U16();
            // A looked-up glyph of 0 stays 0; other glyphs get the segment's delta.
            if (gid != 0) gid = static_cast<uint16_t>(gid + static_cast<uint16_t>(idDelta[static_cast<size_t>(s)]));
          }
        }
        if (!add(static_cast<uint16_t>(c), gid)) {
          full = true;
          break;
        }
      }
    }
  } else if (Rec.format == 12 || Rec.format == 13) {
    // 32-bit groups (start code, end code, glyph id): format 12 counts the glyph up through the
    // group, format 13 gives every code of the group the same glyph. Codes above the Basic
    // Multilingual Plane are not kept (glyph keys name 16-bit values). The header is one
    // field wider: format and a reserved 16-bit value, then 32-bit length and language.
    R.Seek(Start + 8);
    // Skipping format, reserved, and 32-bit length reaches the 32-bit language, which is truncated
    // to 16 bits.
    Rec.language = static_cast<uint16_t>(R.U32());
    // Each group takes 12 bytes, so no more groups are read than the data holds.
    const int64_t groups = std::min<int64_t>(R.U32(), R.Remaining() / 12);
    bool full = false;
    for (int64_t k = 0; k < groups && !full; ++k) {
      const uint32_t first = R.U32(), last = R.U32(), gid = R.U32();
      // Groups starting above 0xFFFF are dropped, and those crossing it are cut there. Example:
      // codes 0x41..0x43 with glyph 10 give 10, 11, 12 in format 12 and 10, 10, 10 in format 13.
      // Glyph ids above 0xFFFF become 0.
      if (last < first || first > 0xFFFF) continue;
      const uint32_t end = std::min<uint32_t>(last, 0xFFFF);
      for (uint32_t c = first; c <= end; ++c) {
        const uint32_t g = Rec.format == 12 ? gid + (c - first) : gid;
        if (!add(static_cast<uint16_t>(c), static_cast<uint16_t>(g > 0xFFFF ? 0 : g))) {
          full = true;
          break;
        }
      }
    }
  } else if (Rec.format == 6) {
    // Each entry needs two bytes of data.
    const uint16_t firstCode = R.U16();
    // Codes run from firstCode and wrap at 16 bits.
    const int64_t entryCount = std::min<int64_t>(R.U16(), R.Remaining() / 2);
    for (int64_t k = 0; k < entryCount; ++k)
      if (!add(static_cast<uint16_t>(firstCode + k), R.U16())) break;
  }
  Budget -= static_cast<int64_t>(Rec.codes.size());
}

void TPDFTrueTypeParser::ReadHhea(TReader& R, int64_t Start) {
  R.Seek(Start);
  // Only version 1.0 is read; any other leaves hhea at its defaults and hmtx unread.
  if (R.U32() != 0x00010000) return;
  // The checked unitsPerEm turns every length into thousandths of an em; the caret fields stay in
  // raw units.
  const uint16_t upem = head_.unitsPerEm;
  hhea_.ascender = Scale1000(R.S16(), upem);
  hhea_.descender = Scale1000(R.S16(), upem);
  hhea_.lineGap = Scale1000(R.S16(), upem);
  hhea_.advanceWidthMax = static_cast<uint32_t>(Scale1000(R.U16(), upem));
  hhea_.minLeftSideBearing = Scale1000(R.S16(), upem);
  hhea_.minRightSideBearing = Scale1000(R.S16(), upem);
  hhea_.xMaxExtent = Scale1000(R.S16(), upem);
  hhea_.caretSlopeRise = R.S16();
  hhea_.caretSlopeRun = R.S16();
  hhea_.caretOffset = R.S16();
  // Skips four reserved fields and metricDataFormat.
  R.Skip(10);
  hhea_.numberOfHMetrics = R.S16();
}

void TPDFTrueTypeParser::ReadHmtx(TReader& R, int64_t Start) {
  // With no metric count, no advances are kept and GlyphAdvance falls back to 750.
  if (hhea_.numberOfHMetrics <= 0) return;
  R.Seek(Start);
  hmtx_.advances.resize(static_cast<size_t>(hhea_.numberOfHMetrics));
  for (auto& a : hmtx_.advances) {
    a = static_cast<uint16_t>(Scale1000(R.U16(), head_.unitsPerEm));
    // Drops each left side bearing, keeping only the advances.
    R.U16();
  }
}

int32_t TPDFTrueTypeParser::FindTable(std::string_view Tag) const {
  // Linear search for the exact four-character tag; the first match wins.
  for (size_t i = 0; i < directory_.size(); ++i)
    if (directory_[i].tagText == Tag) return static_cast<int32_t>(i);
  return -1;
}

int32_t TPDFTrueTypeParser::CFFTableOffset() const {
  const int32_t i = FindTable("CFF ");
  // 0 when the font has no CFF table.
  return i < 0 ? 0 : directory_[static_cast<size_t>(i)].offset;
}

int32_t TPDFTrueTypeParser::FindCmapSubtable(uint16_t PlatformID, uint16_t EncodingID) const {
  // Searches from the end, so the last matching record wins; -1 when none matches.
  for (size_t i = cmap_.encodingRecords.size(); i-- > 0;)
    if (cmap_.encodingRecords[i].platformID == PlatformID && cmap_.encodingRecords[i].encodingID == EncodingID)
      return static_cast<int32_t>(i);
  return -1;
}

void TPDFTrueTypeParser::GetCmapSubtable(int32_t Index, TPDFTTEncodingRecord& Record) const {
  // For an out-of-range index only platformID and encodingID are zeroed; the other fields of
  // Record keep their values.
  if (Index < 0 || static_cast<size_t>(Index) >= cmap_.encodingRecords.size()) {
    Record.platformID = 0;
    Record.encodingID = 0;
    return;
  }
  Record = cmap_.encodingRecords[static_cast<size_t>(Index)];
}

const TPDFTTglyfTable* TPDFTrueTypeParser::Glyph(int32_t Index) const {
  // The pointer stays valid only until the next load or Reset.
  if (Index < 0 || static_cast<size_t>(Index) >= glyphs_.size()) return nullptr;
  return &glyphs_[static_cast<size_t>(Index)];
}

void TPDFTrueTypeParser::GetGlyph(int32_t Index, TPDFTTglyfTable& Glyph) const {
  const TPDFTTglyfTable* g = this->Glyph(Index);
  if (!g) {
    // On a miss only numberOfContours is set; the other fields keep their values.
    Glyph.numberOfContours = 0;
    return;
  }
  Glyph = *g;
}

int32_t TPDFTrueTypeParser::GlyphCount() const {
  // Without glyf data, the count comes from maxp.
  return glyphs_.empty() ? numGlyphs_ : static_cast<int32_t>(glyphs_.size());
}

int32_t TPDFTrueTypeParser::FindGlyphName(std::string_view Name) const {
  // Searches from the end, so the last glyph with that name wins.
  for (size_t i = post_.glyphNames.size(); i-- > 0;)
    if (post_.glyphNames[i] == Name) return static_cast<int32_t>(i);
  return -1;
}

int32_t TPDFTrueTypeParser::GlyphAdvance(int32_t Index) const {
  const auto& a = hmtx_.advances;
  if (a.empty()) return 750;
  // Glyphs past the advance list take its last entry, as hmtx does for a repeated trailing
  // advance; a negative index gets the same.
  if (Index < 0 || static_cast<size_t>(Index) >= a.size()) return a.back();
  return a[static_cast<size_t>(Index)];
}
