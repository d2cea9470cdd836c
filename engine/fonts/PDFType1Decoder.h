#pragma once
// TPDFType1Decoder: the glyph drawer of embedded PostScript-outline fonts. It reads Type 1
// programs (a FontFile stream cut by /Length1, /Length2 and /Length3, or a whole PFA, PFB or
// binary-eexec file) and Compact Font Format programs (FontFile3 /Type1C and /CIDFontType0C, the
// 'CFF ' table of an OpenType font, a bare CFF). Both kinds end in the same place: the charstring
// of a glyph is interpreted into a glyph command program (a list of outline commands), which is
// kept per glyph key; DrawGlyph turns that program into a recorded shape once per key and replays
// the shape through the text matrix.
//
// Hostile programs: every count, length, offset and index read from the font is checked against
// the data; subroutine nesting is bounded (20 levels for Type 1, 10 for Type 2 as that format
// defines), argument stacks and the transient array are bounded, an accented character (seac or
// endchar with four arguments) is composed at most one level deep, and the interpretation of one
// glyph has a work budget, so that no charstring can make a draw hang or grow without bound.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/fonts/OrvelPDFFontConst.h"
#include "engine/fonts/PDFFontRasterizer.h"
#include "engine/fonts/PDFGenericShape.h"

class TPDFArray;
class TPDFDictionary;
class TPDFStream;
class TPDFStructure;

// One item of a glyph command program.
enum class TGlyphCommandKind : uint8_t {
  Hsbw,             // sbx, wx (Type 1 hsbw; every CFF program starts with hsbw(0,0))
  Sbw,              // sbx, sby, wx, wy
  RMoveTo,          // dx, dy
  RLineTo,          // dx, dy
  RRCurveTo,        // dx1, dy1, dx2, dy2, dx3, dy3
  ClosePath,        //
  EndChar,          //
  Flex,             // dx0, dy0 (reference point), dx1, dy1 ... dx6, dy6 (Type 1 flex)
  T2Flex,           // dx1, dy1 ... dx6, dy6, depth (CFF flex, hflex, hflex1, flex1)
  SetCurrentPoint,  // x, y
  Seac,             // asb, adx, ady: what follows is the accent
  HStem,            // hints, as read: recorded, not drawn
  VStem,
  HStem3,
  VStem3,
  DotSection,
  HintMask,         // the mask bits, 1 or 0 each
  CntrMask,
  Unknown,          // an operator the interpreter does not know: its number
};

struct TGlyphCommand {
  TGlyphCommandKind Kind = TGlyphCommandKind::Unknown;
  std::vector<double> Args;
};

using TGlyphProgram = std::vector<TGlyphCommand>;

class TPDFType1Decoder : public TPDFFontRasterizer {
 public:
  // Font kinds.
  static constexpr int32_t FontKindType1 = 1;
  static constexpr int32_t FontKindCFF = 2;

  TPDFType1Decoder();
  ~TPDFType1Decoder() override;
  TPDFType1Decoder(const TPDFType1Decoder&) = delete;
  TPDFType1Decoder& operator=(const TPDFType1Decoder&) = delete;

  // ---- Type 1 ----
  // Cuts the decoded data of a FontFile stream into the cleartext (the first /Length1 bytes), the
  // encrypted part (the next /Length2 bytes) and the trailer (the next /Length3 bytes), each
  // clipped at the end of the data. Indirect lengths are resolved (OnResolve when set); a missing
  // or non-numeric length counts as 0. False, with nothing stored, when Length1 or Length2 is not
  // above 0; otherwise the parts are kept and the result tells whether all three had their
  // declared lengths.
  bool LoadFontFile(TPDFStream* Stream);
  // The same with the stream's data decoded already (the stream gives the lengths only).
  bool LoadFontFile(TPDFStream* Stream, std::string_view Decoded);
  // Cuts a whole Type 1 font file into the same three parts: a PFB file by its segment headers
  // (its binary segments are the encrypted part; without any, the text of its segments is read
  // as a PFA file), otherwise (PFA, or binary eexec) at the first "eexec" and at the trailer's run
  // of zeros before "cleartomark". False when no "eexec" is found.
  bool LoadType1Program(std::string_view Program);
  // Where the segments of a font file in the PFB form begin (the bytes 0x80 0x01 and a length,
  // after at most a stray line end); npos when the file is in another form.
  static size_t SegmentedProgramStart(std::string_view Program);
  // Reads the cleartext part into the font dictionary (rewritten into PDF object syntax and
  // parsed); takes the FontBBox, the FontMatrix scale and the /Encoding array. The encoding is
  // first reset to StandardEncoding; an /Encoding array sets the codes it names and leaves every
  // other code .notdef. False when the text does not give a dictionary.
  bool ParseFontProgram();
  // Decrypts the encrypted part (binary or hexadecimal) and reads its Private dictionary: the
  // charstring-reading, definition and array-storing aliases, lenIV, Subrs and CharStrings.
  // Always True.
  bool ParsePrivate();
  // Reads only the encoding of a Type 1 program, for text: Program is the decoded data of a
  // FontFile stream with its /Length1, /Length2 and /Length3. The cleartext is cut as the glyph
  // drawer cuts it (by the lengths when all three fit the data and it is no PFB file, else as
  // LoadType1Program cuts it) and read by ParseFontProgram; the encrypted part and the glyphs are
  // not read. False, with StandardEncoding kept, when no cleartext dictionary is read.
  bool ReadType1Encoding(std::string_view Program, int64_t Length1, int64_t Length2, int64_t Length3);
  // The same for a cleartext cut already (the first /Length1 bytes of the program).
  bool ReadType1Cleartext(std::string_view Text);

  // ---- CFF ----
  // ParseCFF of the stream's decoded data.
  bool LoadCFFStream(TPDFStream* Stream);
  // Reads a CFF program, or an OpenType font ("OTTO") through its 'CFF ' table. False only for an
  // OpenType font without a 'CFF ' table; True otherwise, also when nothing could be read.
  bool ParseCFF(std::string_view Data);
  // The same, taking the bytes over instead of copying them (a bare CFF program is kept as given).
  bool ParseCFF(std::string&& Data);
  bool ParseCFF(const char* Data) { return ParseCFF(std::string_view(Data)); }

  // ---- Queries ----
  // The 256 glyph names of the font's encoding.
  void GetEncoding(TGlyphNames& Names) const;
  double GlyphScale() override { return Scale; }
  int32_t GetFontKind() const { return FontKind; }
  bool IsCIDKeyed() const { return CIDKeyed; }
  // The font dictionary read from a Type 1 cleartext (an empty dictionary otherwise).
  TPDFDictionary* GetFontDictionary() const { return FontDictionary; }
  // The FontBBox array of the font dictionary, or nullptr.
  TPDFArray* GetFontBBox() const { return FontBBox; }
  // Glyphs in font order: name and charstring bytes (as stored: encrypted for Type 1).
  int32_t GlyphCount() const {
    return static_cast<int32_t>(ByCID ? GlyphCIDs.size() : GlyphNames.size());
  }
  std::string GlyphName(int32_t Index) const;
  // The advance width of the glyph in the font's glyph space (before GlyphScale): the wx of a
  // Type 1 hsbw or sbw, or a CFF charstring's width (nominalWidthX plus the width operand, or
  // defaultWidthX). False when the key names no glyph.
  bool GlyphAdvance(const std::string& GlyphKey, double& Advance);
  // The command program of the glyph (built once per key and kept). False when the key names no
  // glyph or its charstring is empty.
  bool BuildGlyphProgram(const std::string& GlyphKey, TGlyphProgram& Program);
  // Bytes of Type 1 charstrings and subroutines decrypted so far: only those of the glyphs built
  // (each subroutine once), not the whole font.
  int64_t CharstringBytesDecrypted() const { return decryptedBytes_; }

  // Draws the glyph: its program applied to a current point as path commands, recorded once per
  // key and replayed through the translation (X, Y), then Matrix pre-multiplied by the scale.
  // True when the program ended with endchar.
  bool DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string& GlyphKey) override;

  // The charstring work budget of one glyph (interpreted bytes, subroutines included), and of all
  // glyphs of the font together: a glyph past either budget ends where its work ran out.
  static constexpr int64_t GlyphWorkBudget = 1 << 18;
  static constexpr int64_t FontWorkBudget = int64_t{1} << 27;
  // The most items of one glyph command program, and of all programs a decoder keeps: a glyph
  // built past the second has no program.
  static constexpr int32_t MaxGlyphCommands = 1 << 16;
  static constexpr int64_t MaxCachedCommands = int64_t{1} << 22;
  // The most tokens read from a Type 1 part, Top DICTs read from a CFF FontSet, and Font DICTs
  // read from an FDArray (an FDSelect entry names at most 256 of them), and the most bytes of a
  // DICT that are read.
  static constexpr int32_t MaxTokens = 1 << 22;
  static constexpr int32_t MaxTopDicts = 16;
  static constexpr int32_t MaxFontDicts = 256;
  static constexpr int32_t MaxDictBytes = 1 << 16;

 private:
  struct TCachedGlyph {
    bool Found = false;     // a charstring was found and interpreted
    double Advance = 0;
    TGlyphProgram Program;
  };
  struct TCachedShape {
    bool Drawn = false;     // the program held endchar
    TPDFGenericShape Shape;
  };
  struct TFontDict {        // a CFF Font DICT of a CID-keyed font
    std::shared_ptr<const std::vector<std::string_view>> Subrs;  // shared by Font DICTs of one INDEX
    double DefaultWidthX = 0;
    double NominalWidthX = 0;
  };
  struct TCFFState;
  struct TType1Run;
  struct TType2Run;

  static void AddCommand(TGlyphProgram& Program, TGlyphCommandKind Kind, std::vector<double> Args = {});
  // Type 1 reading.
  bool CutFontFile(TPDFStream* Stream, const std::string_view* Decoded);
  // Raw charstring bytes (after an RD token in CharStrings) are not copied into the token list: their
  // token is left empty and, when Raw is given, the bytes are appended to it as (token index, view
  // into Text).
  std::vector<std::string> Tokenize(std::string_view Text, bool Private,
                                    std::vector<std::pair<size_t, std::string_view>>* Raw = nullptr);
  std::string DecryptEexec() const;
  // Type 1 interpretation.
  // Interprets a decrypted charstring or subroutine.
  void RunType1(TType1Run& Run, std::string_view Plain, int32_t Level);
  void BuildType1(std::string_view Charstring, TCachedGlyph& Glyph);
  // A Type 1 subroutine by number, decrypted on its first call and kept; nullptr when none.
  const std::string* Type1Subr(int32_t Number);
  std::string DecryptCharstring(std::string_view Bytes);  // counted in decryptedBytes_
  // CFF reading and Type 2 interpretation.
  bool ReadCFFData();  // ParseCFF of the bytes held in CFFData
  void ReadTopDict(TCFFState& State, std::string_view DictBytes);
  void BuildType2(std::string_view Charstring, TCachedGlyph& Glyph);
  void RunType2(TType2Run& Run, std::string_view Charstring, int32_t Level);

  // The glyph index for a key, -1 when none (sets the current Font DICT index for CFF).
  int32_t FindGlyph(const std::string& GlyphKey);
  const TCachedGlyph& GetGlyph(const std::string& GlyphKey);
  int32_t FindStandardGlyph(int32_t Code);
  void ClearGlyphs();

  std::unique_ptr<TPDFStructure> PrivateStructure;
  TPDFDictionary* FontDictionary = nullptr;
  TPDFArray* FontBBox = nullptr;
  std::string Cleartext, Encrypted, Trailer;  // the three parts of a Type 1 program
  std::string CFFData;                         // the CFF bytes the views below point into

  // Glyphs: names (first one wins in lookups) and charstrings.
  std::vector<std::string> GlyphNames;
  std::string PrivateText;                     // Type 1: the decrypted Private part
  std::vector<std::string_view> Charstrings;   // Type 1: encrypted bytes, views into PrivateText
  std::deque<std::string> OwnedCharstrings;    // or into these, for charstrings not read as raw bytes
  std::vector<std::string_view> CFFCharstrings; // CFF: views into CFFData
  std::unordered_map<std::string, int32_t> GlyphIndex;
  // A CID-keyed CFF font with a charset names its glyphs "CID:" and the CID: those names are not
  // made, the CID of each glyph is kept and a table gives the first glyph of each CID instead.
  bool ByCID = false;
  std::vector<uint32_t> GlyphCIDs;             // the CID of each glyph
  std::vector<int32_t> CIDGlyphs;              // the first glyph of each CID, -1 for none
  // The glyph index of a name (first one wins), -1 when none.
  int32_t IndexOfName(const std::string& Name) const;

  // Type 1 Subrs by number: as read (views into PrivateText), and decrypted once called.
  std::unordered_map<int32_t, std::string_view> Type1Subrs;
  std::unordered_map<int32_t, std::string> DecryptedSubrs;
  int64_t decryptedBytes_ = 0;
  // CFF subroutines.
  std::vector<std::string_view> LocalSubrs, GlobalSubrs;
  std::vector<TFontDict> FontDicts;
  std::vector<int32_t> FDSelect;               // Font DICT index per glyph
  int32_t CurrentFD = -1;
  double DefaultWidthX = 0, NominalWidthX = 0;

  std::string RDAlias = "RD", NDAlias = "ND", NPAlias = "NP";
  int32_t FontKind = FontKindType1;
  TGlyphNames Encoding;
  double Scale = 1.0;
  bool CIDKeyed = false;
  int32_t LenIV = 4;
  int64_t RemainingWork = FontWorkBudget;
  int64_t CachedCommands = 0;

  std::map<std::string, TCachedGlyph, std::less<>> ProgramCache;
  std::map<std::string, std::unique_ptr<TCachedShape>, std::less<>> ShapeCache;
};

// The Type 1 decryption: each cipher byte c gives c XOR (R >> 8) and R becomes
// ((c + R) * 52845 + 22719) mod 65536; the first Skip plain bytes are dropped. Key 55665 is the
// eexec key, 4330 the charstring key.
std::string DecryptType1(std::string_view Cipher, uint16_t Key, int32_t Skip);
