// CFF side of TPDFType1Decoder: the Compact Font Format (header, INDEXes, DICTs, charsets,
// encodings, FDArray and FDSelect, Private DICTs and subroutines) and the Type 2 charstring
// interpreter, which produces the same glyph command program as the Type 1 interpreter.
//
// Every read is checked against the data: an INDEX whose offsets do not fit gives no items, a
// range of a charset, encoding or FDSelect stops at the glyph count, at code 255 or at the end of
// the data, and no allocation is larger than what the data can describe.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "engine/core/PDFObjects.h"
#include "engine/fonts/PDFCFFStrings.h"
#include "engine/fonts/PDFTrueTypeParser.h"
#include "engine/fonts/PDFType1Decoder.h"

namespace {

using Bytes = std::string_view;

// The predefined Expert Encoding of the Compact Font Format (encoding offset 1): the code of
// each of the 165 glyphs of the Expert charset; codes not listed are .notdef.
struct TExpertCode {
  // The code byte in 0..255 at which the glyph is placed; ReadTopDict uses it directly as an index
  // into the 256-entry Encoding array.
  uint8_t Code;
  // The glyph name that is copied into Encoding for that code.
  std::string_view Name;
};
// Entries are in ascending code order, and codes that are not listed stay ".notdef". ReadTopDict
// first fills Encoding with ".notdef" and then writes this table over it when the Top DICT's
// encoding operand is 1.
constexpr TExpertCode CFFExpertEncoding[] = {
    {32, "space"}, {33, "exclamsmall"}, {34, "Hungarumlautsmall"}, {36, "dollaroldstyle"},
    {37, "dollarsuperior"}, {38, "ampersandsmall"}, {39, "Acutesmall"}, {40, "parenleftsuperior"},
    {41, "parenrightsuperior"}, {42, "twodotenleader"}, {43, "onedotenleader"}, {44, "comma"},
    {45, "hyphen"}, {46, "period"}, {47, "fraction"}, {48, "zerooldstyle"}, {49, "oneoldstyle"},
    {50, "twooldstyle"}, {51, "threeoldstyle"}, {52, "fouroldstyle"}, {53, "fiveoldstyle"},
    {54, "sixoldstyle"}, {55, "sevenoldstyle"}, {56, "eightoldstyle"}, {57, "nineoldstyle"},
    {58, "colon"}, {59, "semicolon"}, {60, "commasuperior"}, {61, "threequartersemdash"},
    {62, "periodsuperior"}, {63, "questionsmall"}, {65, "asuperior"}, {66, "bsuperior"},
    {67, "centsuperior"}, {68, "dsuperior"}, {69, "esuperior"}, {73, "isuperior"},
    {76, "lsuperior"}, {77, "msuperior"}, {78, "nsuperior"}, {79, "osuperior"}, {82, "rsuperior"},
    {83, "ssuperior"}, {84, "tsuperior"}, {86, "ff"}, {87, "fi"}, {88, "fl"}, {89, "ffi"},
    {90, "ffl"}, {91, "parenleftinferior"}, {93, "parenrightinferior"}, {94, "Circumflexsmall"},
    {95, "hyphensuperior"}, {96, "Gravesmall"}, {97, "Asmall"}, {98, "Bsmall"}, {99, "Csmall"},
    {100, "Dsmall"}, {101, "Esmall"}, {102, "Fsmall"}, {103, "Gsmall"}, {104, "Hsmall"},
    {105, "Ismall"}, {106, "Jsmall"}, {107, "Ksmall"}, {108, "Lsmall"}, {109, "Msmall"},
    {110, "Nsmall"}, {111, "Osmall"}, {112, "Psmall"}, {113, "Qsmall"}, {114, "Rsmall"},
    {115, "Ssmall"}, {116, "Tsmall"}, {117, "Usmall"}, {118, "Vsmall"}, {119, "Wsmall"},
    {120, "Xsmall"}, {121, "Ysmall"}, {122, "Zsmall"}, {123, "colonmonetary"}, {124, "onefitted"},
    {125, "rupiah"}, {126, "Tildesmall"}, {161, "exclamdownsmall"}, {162, "centoldstyle"},
    {163, "Lslashsmall"}, {166, "Scaronsmall"}, {167, "Zcaronsmall"}, {168, "Dieresissmall"},
    {169, "Brevesmall"}, {170, "Caronsmall"}, {172, "Dotaccentsmall"}, {175, "Macronsmall"},
    {178, "figuredash"}, {179, "hypheninferior"}, {182, "Ogoneksmall"}, {183, "Ringsmall"},
    {184, "Cedillasmall"}, {188, "onequarter"}, {189, "onehalf"}, {190, "threequarters"},
    {191, "questiondownsmall"}, {192, "oneeighth"}, {193, "threeeighths"}, {194, "fiveeighths"},
    {195, "seveneighths"}, {196, "onethird"}, {197, "twothirds"}, {200, "zerosuperior"},
    {201, "onesuperior"}, {202, "twosuperior"}, {203, "threesuperior"}, {204, "foursuperior"},
    {205, "fivesuperior"}, {206, "sixsuperior"}, {207, "sevensuperior"}, {208, "eightsuperior"},
    {209, "ninesuperior"}, {210, "zeroinferior"}, {211, "oneinferior"}, {212, "twoinferior"},
    {213, "threeinferior"}, {214, "fourinferior"}, {215, "fiveinferior"}, {216, "sixinferior"},
    {217, "seveninferior"}, {218, "eightinferior"}, {219, "nineinferior"}, {220, "centinferior"},
    {221, "dollarinferior"}, {222, "periodinferior"}, {223, "commainferior"}, {224, "Agravesmall"},
    {225, "Aacutesmall"}, {226, "Acircumflexsmall"}, {227, "Atildesmall"}, {228, "Adieresissmall"},
    {229, "Aringsmall"}, {230, "AEsmall"}, {231, "Ccedillasmall"}, {232, "Egravesmall"},
    {233, "Eacutesmall"}, {234, "Ecircumflexsmall"}, {235, "Edieresissmall"}, {236, "Igravesmall"},
    {237, "Iacutesmall"}, {238, "Icircumflexsmall"}, {239, "Idieresissmall"}, {240, "Ethsmall"},
    {241, "Ntildesmall"}, {242, "Ogravesmall"}, {243, "Oacutesmall"}, {244, "Ocircumflexsmall"},
    {245, "Otildesmall"}, {246, "Odieresissmall"}, {247, "OEsmall"}, {248, "Oslashsmall"},
    {249, "Ugravesmall"}, {250, "Uacutesmall"}, {251, "Ucircumflexsmall"}, {252, "Udieresissmall"},
    {253, "Yacutesmall"}, {254, "Thornsmall"}, {255, "Ydieresissmall"},
};

// A read past the end gives 0 instead of failing, so every multi-byte reader below is safe on
// truncated data. Callers still bound their loops by D.size(), so zeros at the end do not turn
// into endless ranges.
uint32_t Card8(Bytes D, size_t Pos) { return Pos < D.size() ? static_cast<unsigned char>(D[Pos]) : 0; }
// Big-endian: the bytes 0x01 0x2C give 300.
uint32_t Card16(Bytes D, size_t Pos) { return (Card8(D, Pos) << 8) | Card8(D, Pos + 1); }
// Size bytes read big-endian; ReadIndex only calls this after checking that Size is 1..4. For
// example, Size 3 with the bytes 00 01 00 gives 256.
uint32_t ReadOffset(Bytes D, size_t Pos, uint32_t Size) {
  uint32_t V = 0;
  for (uint32_t i = 0; i < Size; ++i) V = (V << 8) | Card8(D, Pos + i);
  return V;
}

// Items are views into the data, not copies, so they stay valid only while the buffer behind D
// stays unchanged.
struct TCFFIndex {
  std::vector<Bytes> Items;
  size_t End = 0;  // the position after the INDEX
};

// An INDEX at Pos. Offsets outside the data, or out of order, make the INDEX empty.
TCFFIndex ReadIndex(Bytes D, size_t Pos) {
  TCFFIndex Index;
  // With fewer than two bytes left, even the count is missing. End goes to the end of the data so
  // that every INDEX chained after this one reads as empty.
  if (Pos > D.size() || D.size() - Pos < 2) {
    Index.End = D.size();
    return Index;
  }
  const uint32_t Count = Card16(D, Pos);
  // An empty INDEX is only its 2-byte count, with no offSize byte and no offsets, so the next
  // structure starts right after it.
  if (Count == 0) {
    Index.End = Pos + 2;
    return Index;
  }
  const uint32_t OffSize = Card8(D, Pos + 2);
  const size_t OffsetsAt = Pos + 3;
  // Count + 1 offsets of OffSize bytes each, computed in 64 bits before the comparison against the
  // data size.
  const uint64_t OffsetBytes = static_cast<uint64_t>(Count + 1) * OffSize;
  if (OffSize < 1 || OffSize > 4 || OffsetsAt + OffsetBytes > D.size()) {
    Index.End = D.size();
    return Index;
  }
  // Offsets are 1-based from the byte just before the item data. For example, with Pos 0, Count 2
  // and OffSize 1, the offsets take bytes 3..5 and Base is 5, so offset 1 points at byte 6, right
  // after the offset array.
  const size_t Base = OffsetsAt + static_cast<size_t>(OffsetBytes) - 1;  // offsets count from 1
  uint32_t Previous = ReadOffset(D, OffsetsAt, OffSize);
  // A valid INDEX always starts its first offset at 1; any other value rejects the whole INDEX.
  if (Previous != 1) {
    Index.End = D.size();
    return Index;
  }
  Index.Items.reserve(Count);
  for (uint32_t i = 1; i <= Count; ++i) {
    const uint32_t Next = ReadOffset(D, OffsetsAt + static_cast<size_t>(i) * OffSize, OffSize);
    // A decreasing offset, or one that reaches past the data, drops every item already read.
    // Callers never see a partial INDEX.
    if (Next < Previous || Base + Next > D.size()) {
      Index.Items.clear();
      Index.End = D.size();
      return Index;
    }
    Index.Items.push_back(D.substr(Base + Previous, Next - Previous));
    Previous = Next;
  }
  // Base plus the last offset is the first byte after the item data, where ReadCFFData expects the
  // next INDEX to begin.
  Index.End = Base + Previous;
  return Index;
}

// A DICT: operator (12 x as 1200 + x) -> its operands.
using TCFFDict = std::vector<std::pair<int32_t, std::vector<double>>>;

// A DICT real is packed as nibbles. They are rebuilt into decimal text and then parsed, so the
// bytes 0xE2 0xA2 0x5F give "-2.25". Nibble 0xD adds nothing, and 0xF ends the number.
double ReadReal(Bytes D, size_t& Pos) {
  std::string Text;
  bool Done = false;
  while (!Done && Pos < D.size()) {
    const uint32_t B = Card8(D, Pos++);
    for (uint32_t Nibble : {B >> 4, B & 15u}) {
      if (Nibble <= 9) {
        Text += static_cast<char>('0' + Nibble);
      } else if (Nibble == 0xA) {
        Text += '.';
      } else if (Nibble == 0xB) {
        Text += 'E';
      } else if (Nibble == 0xC) {
        Text += "E-";
      } else if (Nibble == 0xE) {
        Text += '-';
      } else if (Nibble == 0xF) {
        Done = true;
        break;
      }
      // The text is capped at a little over 64 characters, so a real that never ends cannot grow
      // it without limit.
      if (Text.size() > 64) Done = true;
    }
  }
  double Value = 0;
  auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  (void)End;
  // Only the error code is checked, so a parseable prefix such as the "1" of "1E" is accepted.
  // Empty text, text that does not parse, or an infinite result all give 0.
  if (Error != std::errc() || !std::isfinite(Value)) return 0;
  return Value;
}

// Operands pile up until an operator byte (0..21) arrives, and that operator takes all of them.
// Entries keep the order of the data, and an operator may appear twice; DictValue then finds the
// first one.
TCFFDict ReadDict(Bytes D) {
  // Only the first MaxDictBytes bytes are interpreted, which bounds the work a DICT can cause.
  D = D.substr(0, TPDFType1Decoder::MaxDictBytes);
  TCFFDict Dict;
  std::vector<double> Operands;
  size_t Pos = 0;
  while (Pos < D.size()) {
    const uint32_t B = Card8(D, Pos++);
    double V = 0;
    if (B <= 21) {
      int32_t Op = static_cast<int32_t>(B);
      // Escaped operators are numbered 1200 plus the second byte. For example, 12 7 (FontMatrix)
      // becomes 1207, 12 30 (ROS) becomes 1230, 12 36 becomes 1236 and 12 37 becomes 1237.
      if (B == 12) Op = 1200 + static_cast<int32_t>(Card8(D, Pos++));
      Dict.emplace_back(Op, std::move(Operands));
      Operands.clear();
      continue;
    }
    if (B == 28) {
      // A 16-bit signed integer follows.
      V = static_cast<int16_t>(Card16(D, Pos));
      Pos += 2;
    } else if (B == 29) {
      // A 32-bit signed integer follows, from two big-endian halves.
      V = static_cast<int32_t>((Card16(D, Pos) << 16) | Card16(D, Pos + 2));
      Pos += 4;
    } else if (B == 30) {
      V = ReadReal(D, Pos);
    } else if (B >= 32 && B <= 246) {
      // A single-byte integer in the range -107..107.
      V = static_cast<double>(B) - 139;
    } else if (B >= 247 && B <= 250) {
      // The next byte extends the value: 247 0 gives 108, and 250 255 gives 1131.
      V = (B - 247) * 256.0 + Card8(D, Pos++) + 108;
    } else if (B >= 251 && B <= 254) {
      // The negative mirror: 251 0 gives -108, and 254 255 gives -1131.
      V = -(B - 251.0) * 256 - Card8(D, Pos++) - 108;
    } else {
      // Bytes 22..27, 31 and 255 are skipped without touching the operands.
      continue;  // reserved bytes
    }
    // Operands past 48 are dropped, but they are still consumed from the data.
    if (Operands.size() < 48) Operands.push_back(V);
  }
  return Dict;
}

// A linear search that returns the first entry with the operator, or null when there is none.
const std::vector<double>* DictValue(const TCFFDict& Dict, int32_t Op) {
  for (const auto& [Key, Values] : Dict)
    if (Key == Op) return &Values;
  return nullptr;
}

// The last operand of Op, or Default when absent.
double DictNumber(const TCFFDict& Dict, int32_t Op, double Default) {
  const auto* Values = DictValue(Dict, Op);
  return Values != nullptr && !Values->empty() ? Values->back() : Default;
}

// An offset operand as a position in the data, or -1 when it is not a usable offset.
int64_t DictOffset(const TCFFDict& Dict, int32_t Op, Bytes D) {
  const auto* Values = DictValue(Dict, Op);
  if (Values == nullptr || Values->empty()) return -1;
  const double V = Values->back();
  // Negative values, NaN (which fails the >= test) and values beyond the data size are rejected. A
  // fractional offset is cut toward zero by the cast.
  if (!(V >= 0) || V > static_cast<double>(D.size())) return -1;
  return static_cast<int64_t>(V);
}

// The 'CFF ' table of an OpenType font, found through the TrueType table parser; false when the
// font has none.
bool FindCFFTable(Bytes D, Bytes& Table) {
  // The parser receives its own copy of the font bytes; Table is then cut from D, not from that
  // copy.
  TPDFTrueTypeParser Parser;
  Parser.LoadFromString(std::string(D));
  const int32_t Index = Parser.FindTable("CFF ");
  if (Index < 0) return false;
  const TPDFTTDirectoryEntry& Entry = Parser.Directory()[static_cast<size_t>(Index)];
  // Table offsets are relative to the start of the font inside a collection, so that start is
  // added.
  const int64_t Offset = static_cast<int64_t>(Entry.offset) + Parser.CollectionStartOffset();
  if (Offset < 0 || Offset >= static_cast<int64_t>(D.size())) return false;
  // The table length is clipped to the bytes that actually remain after the offset.
  Table = D.substr(static_cast<size_t>(Offset), std::min<size_t>(Entry.length, D.size() - static_cast<size_t>(Offset)));
  return true;
}

}  // namespace

// Working state for one ReadCFFData call. Data views CFFData, so the String and Subrs views stay
// valid only while CFFData is not replaced.
struct TPDFType1Decoder::TCFFState {
  Bytes Data;
  std::vector<Bytes> Strings;  // the String INDEX
  // SIDs below CFFStandardStringCount name the built-in standard strings. Higher SIDs index the
  // String INDEX after that count is subtracted, so CFFStandardStringCount + 2 gives its third
  // item. Negative or out-of-range SIDs give an empty string.
  std::string SIDString(int64_t SID) const {
    if (SID < 0) return {};
    if (SID < CFFStandardStringCount) return std::string(CFFStandardStrings[static_cast<size_t>(SID)]);
    const auto Index = static_cast<size_t>(SID - CFFStandardStringCount);
    return Index < Strings.size() ? std::string(Strings[Index]) : std::string();
  }
  // Subrs INDEXes already read, by position (Font DICTs may share one).
  std::map<size_t, std::shared_ptr<const std::vector<Bytes>>> SubrIndexes;
  // The Private DICT that Dict points to: its widths and its Subrs.
  bool ReadPrivate(const TCFFDict& Dict, std::shared_ptr<const std::vector<Bytes>>& Subrs, double& DefaultWidth,
                   double& NominalWidth) {
    // The Private operator (18) must carry exactly two operands: size, then offset.
    const auto* Private = DictValue(Dict, 18);
    if (Private == nullptr || Private->size() != 2) return false;
    const double Size = (*Private)[0], Offset = (*Private)[1];
    // On a bad size or offset it returns false, and Subrs and both widths keep whatever values the
    // caller passed in.
    if (!(Size > 0) || !(Offset >= 0) || Offset > static_cast<double>(Data.size())) return false;
    const auto Start = static_cast<size_t>(Offset);
    // The size is clamped to 1e9 before conversion and then to the bytes left after Start, so the
    // DICT view never runs past the data.
    const size_t Length = std::min(static_cast<size_t>(std::min(Size, 1e9)), Data.size() - Start);
    const TCFFDict PrivateDict = ReadDict(Data.substr(Start, Length));
    // Operators 20 and 21 give defaultWidthX and nominalWidthX; both default to 0 when absent.
    DefaultWidth = DictNumber(PrivateDict, 20, 0);
    NominalWidth = DictNumber(PrivateDict, 21, 0);
    const double SubrsOffset = DictNumber(PrivateDict, 19, -1);
    // The Subrs offset counts from the Private DICT's start. It must be positive and land inside
    // the data, or Subrs keeps the value passed in.
    if (SubrsOffset > 0 && Start + SubrsOffset < static_cast<double>(Data.size())) {
      const size_t At = Start + static_cast<size_t>(SubrsOffset);
      // The cache is keyed by absolute position, so Font DICTs that point at the same Subrs INDEX
      // share one parsed list.
      auto& Shared = SubrIndexes[At];
      if (!Shared) Shared = std::make_shared<const std::vector<Bytes>>(ReadIndex(Data, At).Items);
      Subrs = Shared;
    }
    return true;
  }
};

bool TPDFType1Decoder::LoadCFFStream(TPDFStream* Stream) {
  // A null stream gives false; otherwise the stream's decoded bytes are parsed as a bare CFF
  // program or an OpenType font.
  if (Stream == nullptr) return false;
  return ParseCFF(Stream->GetDecodedData());
}

bool TPDFType1Decoder::ParseCFF(std::string_view Data) {
  Bytes Program = Data;
  // An sfnt wrapper is recognised by its first four bytes: "OTTO", "true" or 00 01 00 00.
  const bool Sfnt = Data.size() >= 4 && (Data.substr(0, 4) == "OTTO" || Data.substr(0, 4) == "true" ||
                                         Data.substr(0, 4) == std::string_view("\0\1\0\0", 4));
  if (Sfnt) {
    Bytes Table;
    // Without a 'CFF ' table, an "OTTO" font fails. A "true" or 00 01 00 00 font returns true with
    // no CFF data read, so TrueType outlines are not refused here.
    if (!FindCFFTable(Data, Table)) return Data.substr(0, 4) != "OTTO";
    Program = Table;
    // A 'CFF ' table that itself starts with "OTTO" is refused.
    if (Program.substr(0, 4) == "OTTO") return false;
  }
  // CFFData owns the bytes from here on, and every view made by ReadCFFData points into it.
  CFFData.assign(Program);
  return ReadCFFData();
}

bool TPDFType1Decoder::ParseCFF(std::string&& Data) {
  // A bare CFF program is taken over as it is; an OpenType font keeps only its 'CFF ' table.
  const std::string_view Head = std::string_view(Data).substr(0, 4);
  // Wrapped fonts go through the view overload, which keeps only the table's bytes instead of the
  // whole font.
  if (Head == "OTTO" || Head == "true" || Head == std::string_view("\0\1\0\0", 4)) return ParseCFF(std::string_view(Data));
  CFFData = std::move(Data);
  return ReadCFFData();
}

bool TPDFType1Decoder::ReadCFFData() {
  // Every glyph table, subroutine list and Font DICT is reset first, so a failed or empty parse
  // never leaves glyphs from an earlier program.
  ClearGlyphs();
  LocalSubrs.clear();
  GlobalSubrs.clear();
  FontDicts.clear();
  CIDKeyed = false;

  TCFFState State;
  State.Data = CFFData;
  const Bytes D = State.Data;
  // Data too short, or not of major version 1, yields true with no glyphs at all.
  if (D.size() < 4 || Card8(D, 0) != 1) return true;  // not a CFF (version 1) program
  // Byte 2 is the header size. It is taken as at least 4, so a smaller value cannot overlap the
  // Name INDEX.
  const size_t HeaderSize = std::max<uint32_t>(Card8(D, 2), 4);
  // The header, Name INDEX, Top DICT INDEX, String INDEX and Global Subr INDEX follow each other,
  // each read at the End of the one before it.
  const TCFFIndex Names = ReadIndex(D, HeaderSize);
  const TCFFIndex TopDicts = ReadIndex(D, Names.End);
  const TCFFIndex Strings = ReadIndex(D, TopDicts.End);
  State.Strings = Strings.Items;
  GlobalSubrs = ReadIndex(D, Strings.End).Items;
  // Each ReadTopDict call rewrites CIDKeyed and the glyph tables, so a later Top DICT replaces
  // what an earlier one set. At most MaxTopDicts are read.
  for (size_t i = 0; i < TopDicts.Items.size() && i < static_cast<size_t>(MaxTopDicts); ++i)
    ReadTopDict(State, TopDicts.Items[i]);
  return true;
}

void TPDFType1Decoder::ReadTopDict(TCFFState& State, std::string_view DictBytes) {
  const Bytes D = State.Data;
  const TCFFDict Top = ReadDict(DictBytes);
  // The presence of ROS (12 30) marks the font as CID-keyed, whatever its operands are.
  CIDKeyed = DictValue(Top, 1230) != nullptr;
  if (const auto* Matrix = DictValue(Top, 1207); Matrix != nullptr && !Matrix->empty()) {
    // The first FontMatrix entry times 1000 becomes Scale: 0.001 gives 1, and 1/2048 gives
    // 0.48828125. Zero or a non-finite value falls back to 1.0.
    const double S = (*Matrix)[0] * 1000;
    Scale = (S == 0 || !std::isfinite(S)) ? 1.0 : S;
  }
  ClearGlyphs();
  // CharStrings (17) locates the glyph programs, and their count is the glyph count used
  // everywhere below.
  const int64_t CharStringsAt = DictOffset(Top, 17, D);
  if (CharStringsAt >= 0) CFFCharstrings = ReadIndex(D, static_cast<size_t>(CharStringsAt)).Items;
  const size_t GlyphTotal = CFFCharstrings.size();
  FontKind = FontKindCFF;

  if (GlyphTotal > 0) {
    // Charset: one SID (or CID) per glyph.
    std::vector<uint32_t> SIDs(GlyphTotal, 0);
    // Charset values 0, 1 and 2 select the predefined ISOAdobe, Expert and ExpertSubset charsets;
    // any other value is an offset into the data.
    const double Charset = DictNumber(Top, 15, 0);
    bool Predefined = true;
    std::vector<std::string> Names;  // made only where the glyphs have names
    if (Charset == 0) {
      Names.resize(GlyphTotal);
      // In the ISOAdobe charset, glyph i has SID i.
      for (size_t i = 0; i < GlyphTotal; ++i) Names[i] = State.SIDString(static_cast<int64_t>(i));
    } else if (Charset == 1 || Charset == 2) {
      Names.resize(GlyphTotal);
      for (size_t i = 0; i < GlyphTotal; ++i) {
        // Glyphs beyond the predefined list keep empty names.
        if (Charset == 1 && i < CFFExpertCharset.size()) Names[i] = CFFExpertCharset[i];
        if (Charset == 2 && i < CFFExpertSubsetCharset.size()) Names[i] = CFFExpertSubsetCharset[i];
      }
    } else {
      Predefined = false;
      int64_t At = DictOffset(Top, 15, D);
      if (At >= 0) {
        auto Pos = static_cast<size_t>(At);
        const uint32_t Format = Card8(D, Pos++);
        // Glyph 0 is always .notdef and is not listed in the charset, so reading starts at glyph 1
        // and SIDs[0] stays 0.
        size_t Glyph = 1;
        if (Format == 0) {
          // Format 0 gives one 16-bit SID per glyph.
          for (; Glyph < GlyphTotal && Pos + 2 <= D.size(); ++Glyph, Pos += 2) SIDs[Glyph] = Card16(D, Pos);
        } else if (Format == 1 || Format == 2) {
          const size_t RangeSize = Format == 1 ? 3 : 4;
          while (Glyph < GlyphTotal && Pos + RangeSize <= D.size()) {
            const uint32_t First = Card16(D, Pos);
            const uint32_t Left = Format == 1 ? Card8(D, Pos + 2) : Card16(D, Pos + 2);
            Pos += RangeSize;
            // A range covers Left + 1 glyphs: First 100 with Left 2 gives glyphs the values 100,
            // 101 and 102. Ranges stop at the glyph count.
            for (uint32_t k = 0; k <= Left && Glyph < GlyphTotal; ++k) SIDs[Glyph++] = First + k;
          }
        }
      }
    }
    // In a CID-keyed font with its own charset, the charset values are CIDs, so glyphs are found
    // by CID and not by name.
    if (!Predefined && CIDKeyed) {
      // Glyphs found by CID through a table (the first glyph of a CID wins, as in the names).
      ByCID = true;
      // This local Top shadows the Top DICT and holds the largest CID, which sizes the lookup
      // table as largest CID + 1 entries.
      uint32_t Top = 0;
      for (uint32_t CID : SIDs) Top = std::max(Top, CID);
      CIDGlyphs.assign(size_t(Top) + 1, -1);
      for (size_t i = 0; i < GlyphTotal; ++i)
        if (CIDGlyphs[SIDs[i]] < 0) CIDGlyphs[SIDs[i]] = static_cast<int32_t>(i);
      GlyphCIDs = std::move(SIDs);
    } else {
      // Only custom charsets still need their SIDs turned into names; predefined ones already
      // filled Names.
      if (!Predefined) {
        Names.resize(GlyphTotal);
        for (size_t i = 0; i < GlyphTotal; ++i) Names[i] = State.SIDString(SIDs[i]);
      }
      GlyphNames = std::move(Names);
      // The glyph name to glyph index lookup is filled in glyph order, so a repeated name is meant
      // to keep its first glyph, as the CID table does.
      for (size_t i = 0; i < GlyphNames.size(); ++i) GlyphIndex.emplace(GlyphNames[i], static_cast<int32_t>(i));
    }

    // Encoding: glyph names by code.
    const double EncodingOffset = DictNumber(Top, 16, 0);
    // Encoding 0 is the Standard Encoding, taken from built-in encoding 0.
    if (EncodingOffset == 0) {
      GetEncodingGlyphNames(0, Encoding);
    } else if (EncodingOffset == 1) {
      // Encoding 1 is the predefined Expert Encoding.
      Encoding.fill(".notdef");
      for (const TExpertCode& e : CFFExpertEncoding) Encoding[e.Code] = std::string(e.Name);
    } else {
      Encoding.fill(".notdef");
      const int64_t At = DictOffset(Top, 16, D);
      if (At >= 0) {
        auto Pos = static_cast<size_t>(At);
        const uint32_t Format = Card8(D, Pos++);
        // Codes above 255 and glyph numbers past the glyph count are ignored. The name stored
        // comes from GlyphName, so it follows the charset just built.
        auto NameGlyph = [&](uint32_t Code, size_t Glyph) {
          if (Code <= 255 && Glyph < static_cast<size_t>(GlyphCount())) Encoding[Code] = GlyphName(static_cast<int32_t>(Glyph));
        };
        // The high bit of the format byte flags supplements, and the low seven bits choose the
        // format.
        if ((Format & 0x7F) == 0) {
          const uint32_t Codes = Card8(D, Pos++);
          // In format 0, the j-th code byte belongs to glyph j; glyph 0 (.notdef) is never
          // encoded.
          for (uint32_t j = 1; j <= Codes && Pos < D.size(); ++j) NameGlyph(Card8(D, Pos++), j);
        } else if ((Format & 0x7F) == 1) {
          const uint32_t Ranges = Card8(D, Pos++);
          size_t Glyph = 1;
          for (uint32_t r = 0; r < Ranges && Pos + 2 <= D.size(); ++r) {
            const uint32_t First = Card8(D, Pos), Left = Card8(D, Pos + 1);
            Pos += 2;
            // A range gives Left + 1 consecutive codes to consecutive glyphs: First 65 with Left 2
            // puts glyphs 1, 2 and 3 at codes 65, 66 and 67.
            for (uint32_t k = 0; k <= Left; ++k) NameGlyph(First + k, Glyph++);
          }
        }
        // Each supplement is a code byte and a 16-bit SID, so one glyph name can be reached at
        // more codes. The code is a single byte, so it always fits the table.
        if (Format & 0x80) {  // supplements: (code, SID) pairs naming further codes
          const uint32_t Supplements = Card8(D, Pos++);
          for (uint32_t s = 0; s < Supplements && Pos + 3 <= D.size(); ++s, Pos += 3)
            Encoding[Card8(D, Pos)] = State.SIDString(Card16(D, Pos + 1));
        }
      }
    }
  }

  if (CIDKeyed) {
    // Every glyph starts in Font DICT 0, which stays the choice wherever FDSelect is missing or
    // cut short.
    FDSelect.assign(GlyphTotal, 0);
    const int64_t SelectAt = DictOffset(Top, 1237, D);
    if (SelectAt >= 0) {
      auto Pos = static_cast<size_t>(SelectAt);
      const uint32_t Format = Card8(D, Pos++);
      if (Format == 0) {
        // Format 0 gives one Font DICT byte per glyph.
        for (size_t g = 0; g < GlyphTotal && Pos < D.size(); ++g) FDSelect[g] = static_cast<int32_t>(Card8(D, Pos++));
      } else if (Format == 3) {
        // Format 3 is a range count, then (first glyph, FD) entries ended by a sentinel glyph.
        // Ranges (0, 0) and (10, 1) with sentinel 20 put glyphs 0..9 in FD 0 and 10..19 in FD 1.
        const uint32_t Ranges = Card16(D, Pos);
        Pos += 2;
        // Five bytes are needed per step because each range also reads the next range's first
        // glyph, or the sentinel, as its end.
        for (uint32_t r = 0; r < Ranges && Pos + 5 <= D.size(); ++r, Pos += 3) {
          const uint32_t First = Card16(D, Pos), FD = Card8(D, Pos + 2), Next = Card16(D, Pos + 3);
          for (uint32_t g = First; g < Next && g < GlyphTotal; ++g) FDSelect[g] = static_cast<int32_t>(FD);
        }
      }
    }
    const int64_t ArrayAt = DictOffset(Top, 1236, D);
    if (ArrayAt >= 0) {
      for (Bytes FontDictBytes : ReadIndex(D, static_cast<size_t>(ArrayAt)).Items) {
        // At most MaxFontDicts Font DICTs are kept.
        if (FontDicts.size() >= static_cast<size_t>(MaxFontDicts)) break;
        TFontDict FD;
        const TCFFDict FontDict = ReadDict(FontDictBytes);
        // Without a FontMatrix of its own, a CID-keyed font is scaled by its first font dictionary's
        // (a font of 2048 units per em gives 1/2048 there).
        if (FontDicts.empty() && DictValue(Top, 1207) == nullptr) {
          if (const auto* Matrix = DictValue(FontDict, 1207); Matrix != nullptr && !Matrix->empty()) {
            const double S = (*Matrix)[0] * 1000;
            if (S != 0 && std::isfinite(S)) Scale = S;
          }
        }
        // The Font DICT is appended even when its Private DICT is unusable, keeping positions
        // aligned with the FDSelect values; its widths and Subrs then keep TFontDict's initial
        // values.
        State.ReadPrivate(FontDict, FD.Subrs, FD.DefaultWidthX, FD.NominalWidthX);
        FontDicts.push_back(std::move(FD));
      }
    }
  }
  std::shared_ptr<const std::vector<Bytes>> Subrs;
  DefaultWidthX = NominalWidthX = 0;
  // The Top DICT's own Private DICT supplies the widths and local subroutines that non-CID glyphs
  // use. The shared list is copied into LocalSubrs.
  if (State.ReadPrivate(Top, Subrs, DefaultWidthX, NominalWidthX)) LocalSubrs = Subrs ? *Subrs : std::vector<Bytes>();
}

// ---- Type 2 charstrings --------------------------------------------------------------------------

struct TPDFType1Decoder::TType2Run {
  // The program that commands are appended to. It is not owned, and seac sub-runs share it.
  TGlyphProgram* Program = nullptr;
  // The argument stack. Push drops any value beyond 48 entries.
  double Stack[48] = {};
  int32_t Count = 0;
  // Transient storage for put and get, with indices 0..32.
  double Transient[33] = {};
  // The stem hints declared so far, including those from subroutines. It sets how many mask bytes
  // hintmask and cntrmask read.
  int32_t Stems = 0;
  // True until the first stack-clearing operator, which alone may find the advance width as an
  // extra first operand.
  bool WidthPending = true;
  bool HaveWidth = false;
  double Width = 0;
  // Work units left. Each byte costs one unit, and the budget is shared by nested subroutine calls
  // and by seac parts.
  int64_t Budget = GlyphWorkBudget;
  bool Ended = false;   // endchar reached
  bool Aborted = false; // the work budget ran out
  bool InSeac = false;
  // A fixed seed, so the random operator gives the same values each time a glyph is built.
  uint32_t RandomState = 0x12345678;
};

namespace {

// The top-level charstring runs at level 1, so subroutine calls nest at most nine deep.
constexpr int32_t Type2MaxLevel = 10;

// The bias added to a callsubr operand depends on the list size: with 100 subroutines the bias is
// 107, so operand -107 calls subroutine 0.
int32_t SubrBias(size_t Count) {
  if (Count < 1240) return 107;
  if (Count < 33900) return 1131;
  return 32768;
}

}  // namespace

void TPDFType1Decoder::RunType2(TType2Run& Run, std::string_view Charstring, int32_t Level) {
  // A call beyond the nesting limit is skipped with the stack left as it is.
  if (Level > Type2MaxLevel) return;
  auto& S = Run.Stack;
  auto& N = Run.Count;
  TGlyphProgram& Program = *Run.Program;
  auto Push = [&](double V) {
    // Non-finite values become 0, and pushes past 48 entries are dropped.
    if (N < 48) S[N++] = std::isfinite(V) ? V : 0;
  };
  auto Clear = [&] { N = 0; };
  // The width before the arguments of the first stack-clearing operator.
  auto TakeWidth = [&](bool Present) {
    // Present says the operand count includes one extra value. The width is then the bottom entry,
    // and the rest shift down by one.
    if (Run.WidthPending && Present && N > 0) {
      Run.Width = S[0];
      Run.HaveWidth = true;
      std::memmove(S, S + 1, sizeof(double) * static_cast<size_t>(N - 1));
      --N;
    }
    // Cleared even when no width was found, so no later operator takes a width.
    Run.WidthPending = false;
  };
  auto Stems = [&](TGlyphCommandKind Kind) {
    // Stem operators take pairs, so an odd count means a width comes first.
    TakeWidth(N % 2 == 1);
    if (N >= 2) {
      // Only whole pairs become hints, and each pair counts as one stem.
      AddCommand(Program, Kind, std::vector<double>(S, S + N - N % 2));
      Run.Stems += N / 2;
    }
    Clear();
  };
  auto Curve = [&](double A, double B, double C, double D, double E, double F) {
    AddCommand(Program, TGlyphCommandKind::RRCurveTo, {A, B, C, D, E, F});
  };
  auto Line = [&](double A, double B) { AddCommand(Program, TGlyphCommandKind::RLineTo, {A, B}); };

  const size_t Size = Charstring.size();
  size_t Pos = 0;
  while (Pos < Size && !Run.Ended && !Run.Aborted) {
    // Each byte read, whether a number or an operator, costs one unit. Running out stops the glyph
    // and every level above it.
    if (--Run.Budget < 0) {
      Run.Aborted = true;
      return;
    }
    const auto V = static_cast<unsigned char>(Charstring[Pos++]);
    // Byte 28 and bytes 32..255 encode numbers; the other bytes below 32 are operators.
    if (V >= 32 || V == 28) {
      double Number = 0;
      if (V == 28) {
        // A number cut off by the end of the charstring ends the run.
        if (Pos + 2 > Size) break;
        Number = static_cast<int16_t>((static_cast<unsigned char>(Charstring[Pos]) << 8) |
                                      static_cast<unsigned char>(Charstring[Pos + 1]));
        Pos += 2;
      } else if (V <= 246) {
        // A single-byte integer in the range -107..107.
        Number = V - 139;
      } else if (V <= 250) {
        if (Pos >= Size) break;
        // 247 0 gives 108, and 250 255 gives 1131.
        Number = (V - 247) * 256 + static_cast<unsigned char>(Charstring[Pos++]) + 108;
      } else if (V <= 254) {
        if (Pos >= Size) break;
        // 251 0 gives -108, and 254 255 gives -1131.
        Number = -(V - 251) * 256 - static_cast<unsigned char>(Charstring[Pos++]) - 108;
      } else {
        if (Pos + 4 > Size) break;
        uint32_t U = 0;
        for (int i = 0; i < 4; ++i) U = (U << 8) | static_cast<unsigned char>(Charstring[Pos++]);
        // Byte 255 introduces a signed 16.16 fixed-point value: 0x00018000 gives 1.5.
        Number = static_cast<int32_t>(U) / 65536.0;
      }
      Push(Number);
      continue;
    }
    int32_t Op = V;
    if (V == 12) {
      if (Pos >= Size) break;
      // The escape byte 12 numbers the next byte as 1200 plus that byte, the same scheme the DICT
      // reader uses.
      Op = 1200 + static_cast<unsigned char>(Charstring[Pos++]);
    }
    switch (Op) {
      case 1:
      case 18:
        Stems(TGlyphCommandKind::HStem);
        break;
      case 3:
      case 23:
        Stems(TGlyphCommandKind::VStem);
        break;
      case 19:
      case 20: {
        // Operands left before a hintmask are implicit vstem hints, and any width among them is
        // taken there.
        if (N > 0) Stems(TGlyphCommandKind::VStem);
        Run.WidthPending = false;
        Clear();
        // One bit per stem, rounded up, so 9 stems need 2 bytes. A hintmask with no stems still
        // reads one byte.
        size_t MaskBytes = (static_cast<size_t>(Run.Stems) + 7) / 8;
        if (Op == 19 && MaskBytes == 0) MaskBytes = 1;
        // Mask bytes are charged to the budget as well, since they are consumed without going
        // through the main loop.
        Run.Budget -= static_cast<int64_t>(MaskBytes);
        // The bits are recorded for at most 96 stems, the most a charstring may declare.
        std::vector<double> Bits;
        for (size_t b = 0; b < MaskBytes && Pos < Size; ++b) {
          const auto Mask = static_cast<unsigned char>(Charstring[Pos++]);
          // Bits are taken from the most significant bit first.
          for (int Bit = 7; Bit >= 0 && Bits.size() < 96; --Bit) Bits.push_back((Mask >> Bit) & 1);
        }
        AddCommand(Program, Op == 19 ? TGlyphCommandKind::HintMask : TGlyphCommandKind::CntrMask, std::move(Bits));
        break;
      }
      case 21:
        // rmoveto takes two arguments, so three operands mean a width; hmoveto and vmoveto below
        // take one, so two operands mean a width.
        TakeWidth(N > 2);
        AddCommand(Program, TGlyphCommandKind::RMoveTo, {N >= 2 ? S[N - 2] : 0, N >= 1 ? S[N - 1] : 0});
        Clear();
        break;
      case 22:
        TakeWidth(N > 1);
        AddCommand(Program, TGlyphCommandKind::RMoveTo, {N >= 1 ? S[N - 1] : 0, 0});
        Clear();
        break;
      case 4:
        TakeWidth(N > 1);
        AddCommand(Program, TGlyphCommandKind::RMoveTo, {0, N >= 1 ? S[N - 1] : 0});
        Clear();
        break;
      case 5:
        // Operands are read as (dx, dy) pairs; an odd trailing value is ignored.
        for (int32_t i = 0; i + 1 < N; i += 2) Line(S[i], S[i + 1]);
        Clear();
        break;
      case 6:
      case 7: {
        bool Horizontal = Op == 6;
        // The lines alternate direction: hlineto (6) starts horizontal and vlineto (7) starts
        // vertical.
        for (int32_t i = 0; i < N; ++i, Horizontal = !Horizontal) Horizontal ? Line(S[i], 0) : Line(0, S[i]);
        Clear();
        break;
      }
      case 8:
        for (int32_t i = 0; i + 5 < N; i += 6) Curve(S[i], S[i + 1], S[i + 2], S[i + 3], S[i + 4], S[i + 5]);
        Clear();
        break;
      case 24: {  // rcurveline
        int32_t i = 0;
        // Curves are drawn while more than two operands remain, then one line: with 8 operands,
        // the curve uses 0..5 and the line uses 6 and 7.
        for (; i + 5 < N - 2; i += 6) Curve(S[i], S[i + 1], S[i + 2], S[i + 3], S[i + 4], S[i + 5]);
        if (i + 1 < N) Line(S[i], S[i + 1]);
        Clear();
        break;
      }
      case 25: {  // rlinecurve
        int32_t i = 0;
        // Lines are drawn until six operands remain, then one curve: with 8 operands, the line
        // uses 0 and 1 and the curve uses 2..7.
        for (; i + 1 < N - 6; i += 2) Line(S[i], S[i + 1]);
        if (i + 5 < N) Curve(S[i], S[i + 1], S[i + 2], S[i + 3], S[i + 4], S[i + 5]);
        Clear();
        break;
      }
      case 26: {  // vvcurveto
        int32_t i = 0;
        double Dx1 = 0;
        // An odd leading operand is the first curve's dx1; later curves start vertical.
        if (N % 4 == 1) Dx1 = S[i++];
        for (; i + 3 < N; i += 4) {
          Curve(Dx1, S[i], S[i + 1], S[i + 2], 0, S[i + 3]);
          Dx1 = 0;
        }
        Clear();
        break;
      }
      case 27: {  // hhcurveto
        int32_t i = 0;
        double Dy1 = 0;
        // An odd leading operand is the first curve's dy1; later curves start horizontal.
        if (N % 4 == 1) Dy1 = S[i++];
        for (; i + 3 < N; i += 4) {
          Curve(S[i], Dy1, S[i + 1], S[i + 2], S[i + 3], 0);
          Dy1 = 0;
        }
        Clear();
        break;
      }
      case 30:
      case 31: {  // vhcurveto, hvcurveto
        bool Horizontal = Op == 31;
        for (int32_t i = 0; i + 3 < N; i += 4, Horizontal = !Horizontal) {
          // Only the last curve can take the extra final operand. For hvcurveto with 5 operands,
          // the curve is (S0, 0, S1, S2, S4, S3).
          const double Last = (i + 4 == N - 1) ? S[i + 4] : 0;
          if (Horizontal)
            Curve(S[i], 0, S[i + 1], S[i + 2], Last, S[i + 3]);
          else
            Curve(0, S[i], S[i + 1], S[i + 2], S[i + 3], Last);
        }
        Clear();
        break;
      }
      case 1235: {  // flex
        // The twelve deltas are padded with zeros, and the flex depth defaults to 50 when it is
        // absent.
        std::vector<double> A(S, S + std::min(N, 12));
        A.resize(12, 0);
        A.push_back(N >= 13 ? S[12] : 50);
        AddCommand(Program, TGlyphCommandKind::T2Flex, std::move(A));
        Clear();
        break;
      }
      case 1234: {  // hflex: dx1 dx2 dy2 dx3 dx4 dx5 dx6
        double A[7] = {};
        for (int32_t i = 0; i < 7 && i < N; ++i) A[i] = S[i];
        AddCommand(Program, TGlyphCommandKind::T2Flex,
                   {A[0], 0, A[1], A[2], A[3], 0, A[4], 0, A[5], -A[2], A[6], 0, 50});
        Clear();
        break;
      }
      case 1236: {  // hflex1: dx1 dy1 dx2 dy2 dx3 dx4 dx5 dy5 dx6
        double A[9] = {};
        for (int32_t i = 0; i < 9 && i < N; ++i) A[i] = S[i];
        AddCommand(Program, TGlyphCommandKind::T2Flex,
                   {A[0], A[1], A[2], A[3], A[4], 0, A[5], 0, A[6], A[7], A[8], -(A[1] + A[3] + A[7]), 50});
        Clear();
        break;
      }
      case 1237: {  // flex1: d1 .. d5 pairs, d6
        double A[11] = {};
        for (int32_t i = 0; i < 11 && i < N; ++i) A[i] = S[i];
        double Dx = 0, Dy = 0;
        // The five pairs are summed. If the x travel is larger, d6 is the final dx and y returns
        // to its start; otherwise d6 is the final dy and x returns.
        for (int i = 0; i < 10; i += 2) {
          Dx += A[i];
          Dy += A[i + 1];
        }
        std::vector<double> Args(A, A + 10);
        if (std::fabs(Dx) > std::fabs(Dy)) {
          Args.push_back(A[10]);
          Args.push_back(-Dy);
        } else {
          Args.push_back(-Dx);
          Args.push_back(A[10]);
        }
        // The flex depth is always 50 here, in the same 13-value layout as the other flex forms.
        Args.push_back(50);
        AddCommand(Program, TGlyphCommandKind::T2Flex, std::move(Args));
        Clear();
        break;
      }
      case 10:
      case 29: {
        // With an empty stack the call is ignored; otherwise the top operand is popped as the
        // subroutine number.
        if (N == 0) break;
        const double Number = S[--N];
        const std::vector<Bytes>* List = &GlobalSubrs;
        if (Op == 10) {
          static const std::vector<Bytes> None;
          // CID-keyed glyphs call the local subroutines of their Font DICT. A Font DICT with no
          // Subrs gives an empty list, so the call does nothing.
          if (CIDKeyed && CurrentFD >= 0) {
            const auto& Shared = FontDicts[static_cast<size_t>(CurrentFD)].Subrs;
            List = Shared ? Shared.get() : &None;
          } else {
            List = &LocalSubrs;
          }
        }
        // A biased index outside the list skips the call, and the popped operand stays consumed.
        const double Index = Number + SubrBias(List->size());
        if (Index >= 0 && Index < static_cast<double>(List->size()))
          RunType2(Run, (*List)[static_cast<size_t>(Index)], Level + 1);
        break;
      }
      case 11:
        // return ends only the current subroutine; the caller continues after its callsubr.
        return;
      case 14: {
        // endchar with one or five operands carries a width. Four operands, after the width is
        // removed, are the seac form: adx ady bchar achar.
        TakeWidth(N == 1 || N == 5);
        if (N >= 4 && !Run.InSeac) {
          const double Adx = S[N - 4], Ady = S[N - 3];
          // Codes are clamped before conversion, and FindStandardGlyph maps a standard code to a
          // glyph, giving a negative value when the code has no glyph here.
          const int32_t Base = FindStandardGlyph(static_cast<int32_t>(std::clamp(S[N - 2], -1.0, 256.0)));
          const int32_t Accent = FindStandardGlyph(static_cast<int32_t>(std::clamp(S[N - 1], -1.0, 256.0)));
          if (Base >= 0 && Accent >= 0 && static_cast<size_t>(std::max(Base, Accent)) < CFFCharstrings.size()) {
            for (int Part = 0; Part < 2; ++Part) {
              // The accent's offset is recorded between the base glyph's commands and the accent's
              // commands.
              if (Part == 1) AddCommand(Program, TGlyphCommandKind::Seac, {0, Adx, Ady});
              TType2Run Sub;
              Sub.Program = Run.Program;
              // Each part gets a fresh stack, stem count and width state, but spends from the
              // caller's budget, which is handed back after the part.
              Sub.Budget = Run.Budget;
              // InSeac keeps a part's own endchar from starting another seac.
              Sub.InSeac = true;
              Sub.WidthPending = true;
              RunType2(Sub, CFFCharstrings[static_cast<size_t>(Part == 0 ? Base : Accent)], 1);
              Run.Budget = Sub.Budget;
            }
          }
        }
        // Ended is set on the shared run, so an endchar inside a subroutine ends the whole glyph.
        AddCommand(Program, TGlyphCommandKind::EndChar);
        Run.Ended = true;
        Clear();
        break;
      }
      // Arithmetic and storage.
      case 1203:  // and
        if (N >= 2) {
          // Logical operators leave 1 or 0.
          S[N - 2] = (S[N - 2] != 0 && S[N - 1] != 0) ? 1 : 0;
          --N;
        }
        break;
      case 1204:  // or
        if (N >= 2) {
          S[N - 2] = (S[N - 2] != 0 || S[N - 1] != 0) ? 1 : 0;
          --N;
        }
        break;
      case 1205:  // not
        if (N >= 1) S[N - 1] = S[N - 1] == 0 ? 1 : 0;
        break;
      case 1209:  // abs
        if (N >= 1) S[N - 1] = std::fabs(S[N - 1]);
        break;
      case 1210:  // add
        if (N >= 2) {
          S[N - 2] += S[N - 1];
          --N;
        }
        break;
      case 1211:  // sub
        if (N >= 2) {
          S[N - 2] -= S[N - 1];
          --N;
        }
        break;
      case 1212:  // div
        if (N >= 2) {
          // Division by zero leaves 0.
          S[N - 2] = S[N - 1] == 0 ? 0 : S[N - 2] / S[N - 1];
          --N;
        }
        break;
      case 1214:  // neg
        if (N >= 1) S[N - 1] = -S[N - 1];
        break;
      case 1215:  // eq
        if (N >= 2) {
          S[N - 2] = S[N - 2] == S[N - 1] ? 1 : 0;
          --N;
        }
        break;
      case 1218:  // drop
        if (N >= 1) --N;
        break;
      case 1220:  // put: value index
        if (N >= 2) {
          const double I = S[N - 1];
          // An index outside 0..32 stores nothing, but both operands are still popped.
          if (I >= 0 && I <= 32) Run.Transient[static_cast<size_t>(I)] = S[N - 2];
          N -= 2;
        }
        break;
      case 1221:  // get: index
        if (N >= 1) {
          const double I = S[--N];
          // An out-of-range index pushes nothing after popping.
          if (I >= 0 && I <= 32) Push(Run.Transient[static_cast<size_t>(I)]);
        }
        break;
      case 1222:  // ifelse: s1 s2 v1 v2
        if (N >= 4) {
          // Leaves s1 when v1 <= v2, else s2; the four operands become one.
          S[N - 4] = S[N - 2] <= S[N - 1] ? S[N - 4] : S[N - 3];
          N -= 3;
        }
        break;
      case 1223: {  // random: a value in (0, 1]
        // A linear congruential step. Bits 8..23 plus 1, over 65536, give a value in (0, 1]: a
        // result of 0 in those bits gives 1/65536.
        Run.RandomState = Run.RandomState * 1103515245u + 12345u;
        Push(((Run.RandomState >> 8) % 65536 + 1) / 65536.0);
        break;
      }
      case 1224:  // mul
        if (N >= 2) {
          S[N - 2] *= S[N - 1];
          // A non-finite product is replaced by 0.
          if (!std::isfinite(S[N - 2])) S[N - 2] = 0;
          --N;
        }
        break;
      case 1226:  // sqrt
        // A negative operand gives 0 instead of NaN.
        if (N >= 1) S[N - 1] = S[N - 1] < 0 ? 0 : std::sqrt(S[N - 1]);
        break;
      case 1227:  // dup
        if (N >= 1) Push(S[N - 1]);
        break;
      case 1228:  // exch
        if (N >= 2) std::swap(S[N - 1], S[N - 2]);
        break;
      case 1229:  // index
        if (N >= 1) {
          double I = S[N - 1];
          if (I < 0) I = 0;
          // The depth is clamped to 0..47, and a depth reaching below the stack gives 0. With a b
          // c 1 on the stack, the result is a b c b.
          const int32_t Depth = static_cast<int32_t>(std::min(I, 47.0));
          S[N - 1] = Depth + 1 < N ? S[N - 2 - Depth] : 0;
        }
        break;
      case 1230:  // roll: N J
        if (N >= 2) {
          const double CountValue = S[N - 2], ShiftValue = S[N - 1];
          N -= 2;
          // The count must be positive and no larger than what remains, and the shift is reduced
          // modulo the count. For example, 1 2 3 with 3 1 roll gives 3 1 2.
          if (CountValue > 0 && CountValue <= N && std::isfinite(ShiftValue)) {
            const auto Count = static_cast<int32_t>(CountValue);
            int64_t J = static_cast<int64_t>(std::fmod(ShiftValue, Count));
            if (J < 0) J += Count;
            std::rotate(S + N - Count, S + N - J, S + N);
          }
        }
        break;
      default:
        // Unknown operators are recorded with their number and clear the stack.
        AddCommand(Program, TGlyphCommandKind::Unknown, {static_cast<double>(Op)});
        Clear();
        break;
    }
  }
}

void TPDFType1Decoder::BuildType2(std::string_view Charstring, TCachedGlyph& Glyph) {
  // An empty charstring leaves the glyph untouched, including Found.
  if (Charstring.empty()) return;
  // The Font DICT is read before the run, so the widths below match the subroutines the run used.
  const int32_t FD = CurrentFD;
  TType2Run Run;
  Run.Program = &Glyph.Program;
  // A glyph may spend the per-glyph cap or what is left of the decoder's total, whichever is
  // smaller.
  Run.Budget = std::min(GlyphWorkBudget, RemainingWork);
  const int64_t Budget = Run.Budget;
  RunType2(Run, Charstring, 1);
  // Only the units actually spent are charged, with an overdrawn budget counted as empty: a budget
  // of 1000 with 400 left charges 600.
  RemainingWork -= Budget - std::max<int64_t>(Run.Budget, 0);
  Glyph.Found = true;
  double Default = DefaultWidthX, Nominal = NominalWidthX;
  // A CID-keyed glyph takes its widths from its own Font DICT.
  if (CIDKeyed && FD >= 0) {
    Default = FontDicts[static_cast<size_t>(FD)].DefaultWidthX;
    Nominal = FontDicts[static_cast<size_t>(FD)].NominalWidthX;
  }
  // An encoded width is relative to nominalWidthX, so nominal 500 and width -20 give 480. Without
  // one, the glyph takes defaultWidthX.
  Glyph.Advance = Run.HaveWidth ? Nominal + Run.Width : Default;
}
