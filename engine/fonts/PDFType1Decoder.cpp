// Type 1 side of TPDFType1Decoder: the parts of a font file, eexec decryption, the cleartext
// dictionary, the Private dictionary, the Type 1 charstring interpreter, glyph lookup, the two
// caches and DrawGlyph. The CFF side is in PDFCFFReader.cpp.
#include "engine/fonts/PDFType1Decoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"

namespace {

bool IsWhite(unsigned char C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }
// The characters that end a name or number token besides white space; '%' starts a comment, and
// '(' and '<' start strings.
bool IsDelimiter(unsigned char C) {
  return C == '%' || C == '(' || C == ')' || C == '/' || C == '<' || C == '>' || C == '[' || C == ']' ||
         C == '{' || C == '}';
}
bool IsDigit(unsigned char C) { return C >= '0' && C <= '9'; }
bool IsHexDigit(unsigned char C) {
  return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}
// Expects a hexadecimal digit (callers check IsHexDigit first); any other character falls to the
// upper-case branch.
int HexValue(unsigned char C) {
  if (IsDigit(C)) return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return C - 'A' + 10;
}

// A decimal number token (as the tokenizer makes them), or nothing.
bool TokenNumber(std::string_view Token, double& Value) {
  // from_chars takes no leading '+', so it is skipped by hand; a partial parse such as "12abc", or
  // "inf" and "nan", gives false.
  if (Token.empty()) return false;
  const char* Begin = Token.data();
  const char* End = Begin + Token.size();
  if (*Begin == '+') ++Begin;
  auto [Ptr, Error] = std::from_chars(Begin, End, Value);
  return Error == std::errc() && Ptr == End && std::isfinite(Value);
}

// The token as a 32-bit integer (a decimal number rounded and clamped), or Default.
int64_t TokenInteger(std::string_view Token, int64_t Default) {
  double Value = 0;
  if (!TokenNumber(Token, Value)) return Default;
  // Clamped to the 32-bit range, then rounded in the current rounding mode (to nearest by
  // default): "3e10" gives 2147483647 and "-7.6" gives -8.
  Value = std::nearbyint(std::clamp(Value, -2147483648.0, 2147483647.0));
  return static_cast<int64_t>(Value);
}

constexpr std::string_view EexecWord = "eexec";

}  // namespace

// Type 1 decryption: each plain byte is the cipher byte XOR the high byte of R, and R then
// advances from the cipher byte (not the plain one), masked to 16 bits. Callers use key 55665 for
// the eexec part and 4330 for charstrings. The first Skip bytes still advance R but are dropped,
// so 10 cipher bytes with Skip 4 give 6 plain bytes; a negative Skip counts as 0.
std::string DecryptType1(std::string_view Cipher, uint16_t Key, int32_t Skip) {
  std::string Plain;
  if (Skip < 0) Skip = 0;
  if (Cipher.size() > static_cast<size_t>(Skip)) Plain.reserve(Cipher.size() - static_cast<size_t>(Skip));
  uint32_t R = Key;
  size_t Index = 0;
  for (unsigned char C : Cipher) {
    const auto P = static_cast<char>(C ^ (R >> 8));
    R = ((C + R) * 52845u + 22719u) & 0xFFFFu;
    if (Index++ >= static_cast<size_t>(Skip)) Plain += P;
  }
  return Plain;
}

// ---- Construction ------------------------------------------------------------------------------

TPDFType1Decoder::TPDFType1Decoder() : PrivateStructure(std::make_unique<TPDFStructure>()) {
  // The font starts with an empty dictionary owned by PrivateStructure and with encoding 0, the
  // table FindStandardGlyph also uses, until a cleartext is parsed.
  FontDictionary = PrivateStructure->NewDictionary();
  GetEncodingGlyphNames(0, Encoding);
}

TPDFType1Decoder::~TPDFType1Decoder() = default;

// Charstrings and the cached programs and shapes may view PrivateText, which ParsePrivate replaces
// after calling this, so every glyph table and both caches go together; ByCID drops back to name
// lookup.
void TPDFType1Decoder::ClearGlyphs() {
  GlyphNames.clear();
  Charstrings.clear();
  OwnedCharstrings.clear();
  CFFCharstrings.clear();
  GlyphIndex.clear();
  ByCID = false;
  GlyphCIDs.clear();
  CIDGlyphs.clear();
  FDSelect.clear();
  ProgramCache.clear();
  ShapeCache.clear();
}

void TPDFType1Decoder::GetEncoding(TGlyphNames& Names) const { Names = Encoding; }

// ---- The parts of a Type 1 program ---------------------------------------------------------------

bool TPDFType1Decoder::LoadFontFile(TPDFStream* Stream) { return CutFontFile(Stream, nullptr); }

// Takes data already decoded by the caller, so the stream is not decoded a second time.
bool TPDFType1Decoder::LoadFontFile(TPDFStream* Stream, std::string_view Decoded) {
  return CutFontFile(Stream, &Decoded);
}

// Cuts the three parts by the stream's Length1, Length2 and Length3. A length that is missing, not
// a number or not finite counts as 0, and an indirect one is resolved through OnResolve when set.
// Length1 and Length2 must be positive, and a negative Length3 counts as 0. With 100 bytes and
// lengths 40, 50, 20 the trailer gets only 10 bytes: the parts are still stored, but the result is
// false.
bool TPDFType1Decoder::CutFontFile(TPDFStream* Stream, const std::string_view* Decoded) {
  if (Stream == nullptr) return false;
  auto Length = [&](std::string_view Key) -> int64_t {
    TPDFObject* Value = Stream->Dictionary->GetValue(Key, false);
    if (auto* Ref = PDFCast<TPDFIndRef>(Value)) Value = OnResolve ? OnResolve(Ref) : Ref->Resolve();
    auto* Number = PDFCast<TPDFNumeric>(Value);
    if (Number == nullptr || !std::isfinite(Number->GetValue())) return 0;
    // The clamp keeps the cast to int64_t in range for huge values.
    return static_cast<int64_t>(std::clamp(Number->GetValue(), -1e15, 1e15));
  };
  const int64_t Length1 = Length("Length1");
  const int64_t Length2 = Length("Length2");
  const int64_t Length3 = std::max<int64_t>(Length("Length3"), 0);
  if (Length1 <= 0 || Length2 <= 0) return false;
  std::string Own;
  if (!Decoded) Own = Stream->GetDecodedData();
  const std::string_view Data = Decoded ? *Decoded : std::string_view(Own);
  const auto Size = static_cast<int64_t>(Data.size());
  // Start and Count are clamped to the data, so a part past its end comes out short or empty
  // rather than failing.
  auto Cut = [&](int64_t Start, int64_t Count) {
    Start = std::min(Start, Size);
    Count = std::min(Count, Size - Start);
    return std::string(Data.substr(static_cast<size_t>(Start), static_cast<size_t>(Count)));
  };
  Cleartext = Cut(0, Length1);
  Encrypted = Cut(Length1, Length2);
  Trailer = Cut(Length1 + Length2, Length3);
  return static_cast<int64_t>(Cleartext.size()) == Length1 && static_cast<int64_t>(Encrypted.size()) == Length2 &&
         static_cast<int64_t>(Trailer.size()) == Length3;
}

// Finds a segmented (PFB) program: segment marker 0x80 and type 1 at offset 0, 1 or 2, after at
// most two CR or LF bytes, with room for the 6-byte header; npos otherwise.
size_t TPDFType1Decoder::SegmentedProgramStart(std::string_view Program) {
  // The first segment's header (a text segment), after at most a line end put before it.
  size_t Pos = 0;
  while (Pos < 2 && Pos < Program.size() && (Program[Pos] == '\r' || Program[Pos] == '\n')) ++Pos;
  return Program.size() >= Pos + 6 && static_cast<unsigned char>(Program[Pos]) == 0x80 &&
                 static_cast<unsigned char>(Program[Pos + 1]) == 0x01
             ? Pos
             : std::string_view::npos;
}

// Splits a whole program into Cleartext, Encrypted and Trailer, either by its PFB segments or, for
// the text form, by the "eexec" and "cleartomark" markers; true once the parts are set.
bool TPDFType1Decoder::LoadType1Program(std::string_view Program) {
  std::string Joined;
  if (const size_t At = SegmentedProgramStart(Program); At != std::string_view::npos) {
    Program.remove_prefix(At);
    // PFB: segments of (0x80, type, 32-bit little-endian length); type 1 text, 2 binary, 3 end.
    std::string Parts[3];
    // Part only moves forward: 0 until the first binary segment, 1 from there until a text
    // segment, then 2 for every segment after.
    int Part = 0;
    size_t Pos = 0;
    while (Pos + 2 <= Program.size() && static_cast<unsigned char>(Program[Pos]) == 0x80) {
      const auto Type = static_cast<unsigned char>(Program[Pos + 1]);
      // An end segment (type 3) or a header cut short by the data end stops the walk.
      if (Type == 3 || Pos + 6 > Program.size()) break;
      uint32_t Count = 0;
      for (int i = 0; i < 4; ++i) Count |= static_cast<uint32_t>(static_cast<unsigned char>(Program[Pos + 2 + i])) << (8 * i);
      Pos += 6;
      // A segment whose length runs past the data is cut to what is there.
      const size_t Take = std::min<size_t>(Count, Program.size() - Pos);
      if (Type == 2 && Part == 0) Part = 1;
      if (Type == 1 && Part == 1) Part = 2;
      Parts[Part].append(Program.substr(Pos, Take));
      Pos += Take;
    }
    if (!Parts[1].empty()) {
      Cleartext = std::move(Parts[0]);
      Encrypted = std::move(Parts[1]);
      Trailer = std::move(Parts[2]);
      return true;
    }
    // No binary segment: the encrypted part was kept in text segments (in its hexadecimal form),
    // so the segments' text is one PFA program, cut by its markers below.
    Joined = std::move(Parts[0]);
    Program = Joined;
  }
  // The first "eexec" in the program ends the cleartext; without one the program is refused.
  const size_t Eexec = Program.find(EexecWord);
  if (Eexec == std::string_view::npos) return false;
  size_t Start = Eexec + EexecWord.size();
  while (Start < Program.size() && IsWhite(static_cast<unsigned char>(Program[Start]))) ++Start;
  // The trailer: 512 zeros (possibly broken into lines) and "cleartomark" at the end.
  size_t End = Program.size();
  // The trailer starts where the zeros and white space before the last "cleartomark" begin, e.g.
  // "...A7\n0000...0000\ncleartomark" cuts right after "A7". A mark at or before Start leaves the
  // whole rest in Encrypted.
  const size_t Mark = Program.rfind("cleartomark");
  if (Mark != std::string_view::npos && Mark > Start) {
    size_t P = Mark;
    while (P > Start && (Program[P - 1] == '0' || IsWhite(static_cast<unsigned char>(Program[P - 1])))) --P;
    End = P;
  }
  Cleartext = std::string(Program.substr(0, Start));
  Encrypted = std::string(Program.substr(Start, End - Start));
  Trailer = std::string(Program.substr(End));
  return true;
}

// Reads only the cleartext dictionary (and so the Encoding). When the lengths fit the data and it
// is not PFB, the first Length1 bytes are taken; otherwise the program is cut by its markers. With
// 100 bytes and lengths 30, 60, 20, the trailer does not fit, so the markers decide.
bool TPDFType1Decoder::ReadType1Encoding(std::string_view Program, int64_t Length1, int64_t Length2,
                                         int64_t Length3) {
  const auto Size = static_cast<int64_t>(Program.size());
  const bool Pfb = SegmentedProgramStart(Program) != std::string_view::npos;
  Length3 = std::max<int64_t>(Length3, 0);
  // Each comparison subtracts only what is already known to fit, so no sum of lengths can
  // overflow.
  const bool ByLengths = Length1 > 0 && Length2 > 0 && Length1 <= Size && Length2 <= Size - Length1 &&
                         Length3 <= Size - Length1 - Length2;
  if (ByLengths && !Pfb) return ReadType1Cleartext(Program.substr(0, static_cast<size_t>(Length1)));
  if (!LoadType1Program(Program)) return false;
  // ParseFontProgram reads only the cleartext, so the encrypted part is not kept here.
  Encrypted.clear();
  Trailer.clear();
  return ParseFontProgram();
}

bool TPDFType1Decoder::ReadType1Cleartext(std::string_view Text) {
  Cleartext.assign(Text);
  Encrypted.clear();
  Trailer.clear();
  return ParseFontProgram();
}

// ---- Tokenizer -----------------------------------------------------------------------------------

std::vector<std::string> TPDFType1Decoder::Tokenize(std::string_view Text, bool Private,
                                                    std::vector<std::pair<size_t, std::string_view>>* Raw) {
  // Turns PostScript text into tokens: numbers and brackets as they stand, literal names with
  // their '/', executable words as "/ps:" + word, strings with their parentheses and hexadecimal
  // strings without their angle brackets. With Private set it also learns the RD, ND and NP
  // aliases, fills Type1Subrs and takes charstring bytes as raw tokens; with Raw given those bytes
  // are recorded as (token index, view) pairs instead and an empty token marks their place.
  std::vector<std::string> Tokens;
  const size_t Size = Text.size();
  size_t Pos = 0;

  auto IsEnd = [&](size_t P) {
    return P >= Size || IsWhite(static_cast<unsigned char>(Text[P])) || IsDelimiter(static_cast<unsigned char>(Text[P]));
  };
  // RDAlias, once learned from the Private dictionary, also counts as RD.
  auto IsRD = [&](std::string_view T) {
    return T == "-|" || T == "/-|" || T == "RD" || T == "/RD" || T == "/ps:RD" || T == RDAlias;
  };
  auto IsND = [&](std::string_view T) {
    return T == "|-" || T == "/|-" || T == "ND" || T == "/ND" || T == "/ps:ND" || T == NDAlias;
  };
  // Raw bytes after an RD token: the count is the preceding token; one byte is skipped.
  auto TakeRaw = [&](std::string_view CountToken) {
    int64_t Count = TokenInteger(CountToken, 0);
    size_t Start = std::min(Pos + 1, Size);
    Count = std::clamp<int64_t>(Count, 0, static_cast<int64_t>(Size - Start));
    Pos = Start + static_cast<size_t>(Count);
    return Text.substr(Start, static_cast<size_t>(Count));
  };

  // Section state.
  bool InPrivate = false, InProcedure = false;
  std::string LastName;
  bool InSubrs = false, SubrsCountNext = false;
  int64_t SubrsCount = -1, SubrsStored = 0;
  bool DupNext = false;
  std::string PendingIndex;
  bool InCharStrings = false;
  std::string Last;  // the last token read (the byte count before an RD)

  // MaxTokens bounds the list; tokens past it are never read.
  while (Pos < Size && Tokens.size() < static_cast<size_t>(MaxTokens)) {
    const auto C = static_cast<unsigned char>(Text[Pos]);
    if (IsWhite(C)) {
      ++Pos;
      continue;
    }
    // A comment runs to the line end and yields no token.
    if (C == '%') {
      while (Pos < Size && Text[Pos] != '\r' && Text[Pos] != '\n') ++Pos;
      continue;
    }
    std::string Token;
    if (C == '[' || C == ']' || C == '{' || C == '}') {
      Token.assign(1, static_cast<char>(C));
      ++Pos;
    } else {
      // The aliases (and the usual short forms), each only as a whole word.
      const std::string_view Words[] = {RDAlias, NDAlias, NPAlias, "-|", "|-", "|"};
      for (std::string_view W : Words) {
        if (!W.empty() && W[0] == static_cast<char>(C) && Text.substr(Pos, W.size()) == W && IsEnd(Pos + W.size())) {
          Token = W;
          Pos += W.size();
          break;
        }
      }
      if (!Token.empty()) {
      } else if (C == '-' || C == '.' || IsDigit(C)) {
        size_t P = Pos + 1;
        bool Dot = C == '.';
        while (P < Size && (IsDigit(static_cast<unsigned char>(Text[P])) || (Text[P] == '.' && !Dot))) {
          if (Text[P] == '.') Dot = true;
          ++P;
        }
        Token = Text.substr(Pos, P - Pos);
        Pos = P;
      } else if (C == '(') {
        // Depth counts nested parentheses, and a backslash skips the byte after it, so "(a\)b)" is
        // one token that keeps its parentheses.
        int Depth = 0;
        size_t P = Pos;
        for (; P < Size; ++P) {
          if (Text[P] == '\\') {
            ++P;
          } else if (Text[P] == '(') {
            ++Depth;
          } else if (Text[P] == ')') {
            if (--Depth == 0) break;
          }
        }
        if (P >= Size) break;  // unbalanced: no token, the end
        Token = Text.substr(Pos, P + 1 - Pos);
        Pos = P + 1;
      } else if (C == '<') {
        // An empty "<>" gives no token, and the section checks below are skipped for it.
        const size_t Close = Text.find('>', Pos + 1);
        const size_t End = Close == std::string_view::npos ? Size : Close;
        Token = Text.substr(Pos + 1, End - Pos - 1);
        Pos = std::min(Size, End + 1);
        if (Token.empty()) continue;
      } else if (C == '/') {
        size_t P = Pos + 1;
        while (!IsEnd(P)) ++P;
        Token = Text.substr(Pos, P - Pos);
        Pos = P;
      } else if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z')) {
        size_t P = Pos + 1;
        while (!IsEnd(P)) ++P;
        Token = "/ps:";
        Token += Text.substr(Pos, P - Pos);
        Pos = P;
      } else {
        break;  // any other character ends tokenizing
      }
    }

    // ---- Sections ----
    if (Private) {
      if (Token == "/Private") {
        InPrivate = true;
      } else if (InPrivate) {
        if (Token == "{") {
          InProcedure = true;
        } else if (Token == "}") {
          InProcedure = false;
        } else if (InProcedure && Token == "/ps:readstring") {
          if (!LastName.empty()) RDAlias = LastName;
        } else if (InProcedure && Token == "/ps:def") {
          if (!LastName.empty()) NDAlias = LastName;
        } else if (InProcedure && Token == "/ps:put") {
          if (!LastName.empty()) NPAlias = LastName;
          InPrivate = false;
        } else if (Token.size() > 1 && Token[0] == '/' && Token.compare(0, 4, "/ps:") != 0) {
          LastName = Token.substr(1);
        }
      }
    }
    // The Subrs section reads its count, then "dup index count RD bytes" entries: each subroutine
    // is stored under its index, and the section ends after the count of entries, at an ND token
    // or at "/CharStrings".
    if (InSubrs) {
      // The tokens of the Subrs section are not kept in the list (nothing reads them there): the
      // last one is, for the byte count before an RD.
      if (SubrsCountNext) {
        SubrsCountNext = false;
        // A count of 0 ends the section at once; one that is no number becomes -1, so no count
        // ends it.
        SubrsCount = TokenInteger(Token, -1);
        if (SubrsCount == 0) InSubrs = false;
      } else if (DupNext) {
        DupNext = false;
        PendingIndex = Token;
      } else if (Token == "/ps:dup") {
        DupNext = true;
      } else if (IsRD(Token)) {
        const std::string_view Bytes = TakeRaw(Last);
        // Without an index the running count of stored entries is used. The first entry of a given
        // index is kept, and an index outside 0..INT32_MAX is dropped but still counted.
        const int64_t Number = TokenInteger(PendingIndex, SubrsStored);
        PendingIndex.clear();
        if (Number >= 0 && Number <= std::numeric_limits<int32_t>::max())
          Type1Subrs.emplace(static_cast<int32_t>(Number), Bytes);
        ++SubrsStored;
        if (SubrsCount > 0 && SubrsStored >= SubrsCount) InSubrs = false;
        Last = std::move(Token);
        continue;
      } else if (IsND(Token) || Token == "/CharStrings") {
        InSubrs = false;
      }
      if (InSubrs) {
        Last = std::move(Token);
        continue;
      }
    }
    // A "/Subrs" met after CharStrings began opens no section.
    if (Private && !InSubrs && Token == "/Subrs" && !InCharStrings) {
      InSubrs = true;
      SubrsCountNext = true;
      SubrsCount = -1;
      SubrsStored = 0;
      DupNext = false;
      PendingIndex.clear();
    }
    if (Private && Token == "/CharStrings") InCharStrings = true;
    // After an RD the charstring bytes become the next token; with Raw the pair is recorded with
    // that token's index, Tokens.size() before the empty token is added, which is the index
    // ParsePrivate asks RawAt for.
    if (InCharStrings && IsRD(Token)) {
      const std::string_view Bytes = TakeRaw(Last);
      Last = Token;
      Tokens.push_back(std::move(Token));
      if (Raw) {
        Raw->emplace_back(Tokens.size(), Bytes);
        Tokens.emplace_back();
      } else {
        Tokens.emplace_back(Bytes);
      }
      // The raw bytes are no byte count, so the next RD takes its count from a fresh token.
      Last.clear();  // the raw bytes
      continue;
    }
    Last = Token;
    // Of the Private part before CharStrings only lenIV and its value are read later (the aliases
    // and Subrs are taken here): the rest is not kept, but for the first token (CharStrings is
    // looked for after it).
    if (Private && !InCharStrings && !Tokens.empty() && Token != "/lenIV" && Tokens.back() != "/lenIV") continue;
    Tokens.push_back(std::move(Token));
  }
  return Tokens;
}

// ---- Cleartext -----------------------------------------------------------------------------------

bool TPDFType1Decoder::ParseFontProgram() {
  // Turns the cleartext into PDF object syntax and parses it as one dictionary. "11 dict begin ...
  // end" becomes "<< ... >>", procedures become arrays, and def, dup, put and similar words are
  // dropped; it then reads FontBBox, the scale from FontMatrix and the Encoding. The encoding is
  // reset first, so a font without an Encoding entry keeps encoding 0.
  GetEncodingGlyphNames(0, Encoding);
  std::vector<std::string> Tokens = Tokenize(Cleartext, false);
  const size_t Count = Tokens.size();
  // Cleared marks the tokens left out of the joined text.
  std::vector<bool> Cleared(Count, false);
  bool BeginIsDict = false;
  for (size_t i = 0; i < Count; ++i) {
    if (Cleared[i]) continue;
    std::string& T = Tokens[i];
    // "FontDirectory /X known {...} {...} ifelse" is dropped up to the next "dict"; i then lands
    // just before that token, so the "dict" branch still handles it.
    if (T == "/ps:FontDirectory") {
      size_t j = i;
      while (j < Count && Tokens[j] != "/ps:dict") Cleared[j++] = true;
      i = j - 1;
    } else if (T == "/ps:readonly" || T == "/ps:def" || T == "/ps:currentdict" || T == "/ps:currentfile" ||
               T == "/ps:dup" || T == "/ps:put") {
      Cleared[i] = true;
    } else if (T == "/ps:end") {
      T = ">>";
    } else if (T == "{") {
      T = "[";
    } else if (T == "}") {
      T = "]";
    } else if (T == "/ps:dict") {
      Cleared[i] = true;
      if (i > 0) Cleared[i - 1] = true;
      BeginIsDict = true;
    } else if (T == "/ps:begin" && BeginIsDict) {
      T = "<<";
      BeginIsDict = false;
    } else if (T == "/Encoding" && i + 2 < Count) {
      if (Tokens[i + 1] == "/ps:StandardEncoding") {
        Tokens[i + 1] = "/StandardEncoding";
        // Steps past the name just replaced, so it is not seen again.
        ++i;
      } else if (Tokens[i + 2] == "/ps:array") {
        Tokens[i + 1] = "[";
        size_t j = i + 2;
        for (; j < Count && Tokens[j] != "/ps:dup"; ++j) Cleared[j] = true;
        for (; j < Count; ++j) {
          if (Tokens[j] == "/ps:def" || Tokens[j] == "/ps:readonly") {
            Tokens[j] = "]";
            break;
          }
          if (Tokens[j] == "/ps:dup" || Tokens[j] == "/ps:put") Cleared[j] = true;
        }
        i = j;
      }
    }
  }
  std::string Joined;
  for (size_t i = 0; i < Count; ++i) {
    if (Cleared[i]) continue;
    if (!Joined.empty()) Joined += ' ';
    Joined += Tokens[i];
  }
  // The old dictionary is deleted only once the new one parsed; on failure the previous dictionary
  // and values stay.
  auto* Dictionary = PDFCast<TPDFDictionary>(PrivateStructure->ParseObject(Joined));
  if (Dictionary == nullptr) return false;
  TPDFDictionary* Old = FontDictionary;
  FontDictionary = Dictionary;
  PrivateStructure->DeleteObject(Old);
  FontBBox = PDFCast<TPDFArray>(FontDictionary->GetValue("FontBBox", false));
  // A FontMatrix other than the usual 0.001 scales the glyph space, as for CFF.
  if (auto* Matrix = PDFCast<TPDFArray>(FontDictionary->GetValue("FontMatrix", false))) {
    if (auto* First = PDFCast<TPDFNumeric>(Matrix->GetItem(0))) {
      // FontMatrix [0.001 ...] gives 1 and [0.0005 ...] gives 0.5; 0 or a value that is not finite
      // gives 1. Without a FontMatrix, Scale is left as it was.
      const double S = First->GetValue() * 1000;
      Scale = (S == 0 || !std::isfinite(S)) ? 1.0 : S;
    }
  }
  if (auto* Array = PDFCast<TPDFArray>(FontDictionary->GetValue("Encoding", false))) {
    // An encoding array names the codes it puts; every other code is .notdef.
    Encoding.fill(".notdef");
    // A number sets the code and the name after it is stored there: [32 /space 65 /A] puts "space"
    // at 32 and "A" at 65. Codes are clamped to -1..256, so one outside 0..255 stores nothing.
    int64_t Code = 0;
    for (int32_t i = 0; i < Array->GetCount(); ++i) {
      TPDFObject* Item = Array->GetItem(i);
      if (auto* Number = PDFCast<TPDFNumeric>(Item)) {
        const double V = Number->GetValue();
        Code = std::isfinite(V) ? static_cast<int64_t>(std::nearbyint(std::clamp(V, -1.0, 256.0))) : -1;
      } else if (auto* Name = PDFCast<TPDFName>(Item)) {
        if (Code >= 0 && Code <= 255) Encoding[static_cast<size_t>(Code)] = Name->GetValue();
      }
    }
  }
  return true;
}

// ---- Private part --------------------------------------------------------------------------------

std::string TPDFType1Decoder::DecryptEexec() const {
  // The cipher text starts after the "eexec" keyword and the white space after it. The keyword
  // is looked for across the boundary of the two parts, so that a /Length1 that stops short of
  // the keyword, inside it, or past its end still finds the start of the cipher text; without
  // the keyword the encrypted part is taken from its first byte that is not white space (the
  // cipher text never starts with white space). The parts are read where they are, not joined.
  const size_t Boundary = Cleartext.size();
  // Positions below run over the cleartext and then the encrypted part, as if the two were joined.
  const size_t Total = Boundary + Encrypted.size();
  auto At = [&](size_t I) -> unsigned char {
    return static_cast<unsigned char>(I < Boundary ? Cleartext[I] : Encrypted[I - Boundary]);
  };
  // The last keyword that starts at or before Boundary + 64 (as rfind on the joined parts).
  size_t Keyword = std::string::npos;
  {
    const size_t Head = std::min(Encrypted.size(), size_t{64} + EexecWord.size());
    // The seam is the last five bytes of the cleartext plus up to 69 bytes of the encrypted part,
    // so "ee" at the end of Cleartext and "xec" at the start of Encrypted still match. The search
    // limit is counted from the seam's start.
    const std::string Seam = Cleartext.substr(Boundary - std::min(Boundary, EexecWord.size())) + Encrypted.substr(0, Head);
    const size_t SeamStart = Boundary - std::min(Boundary, EexecWord.size());
    if (const size_t InSeam = Seam.rfind(EexecWord, Boundary + 64 - SeamStart); InSeam != std::string::npos)
      Keyword = SeamStart + InSeam;
    else if (const size_t InText = Cleartext.rfind(EexecWord); InText != std::string::npos)
      Keyword = InText;
  }
  // Without a keyword the cipher text starts at the encrypted part, after its white space.
  size_t Start = Boundary;
  if (Keyword != std::string::npos) Start = Keyword + EexecWord.size();
  while (Start < Total && IsWhite(At(Start))) ++Start;
  Start = std::min(Start, Total);
  // The cipher text: the rest of the cleartext (when the parts were cut late the trailer holds the
  // rest of the cipher text), then the encrypted part.
  std::string_view Pieces[3];
  // The cipher text starts inside the cleartext, so it runs on through the encrypted part and into
  // the trailer.
  if (Start < Boundary) {
    Pieces[0] = std::string_view(Cleartext).substr(Start);
    Pieces[1] = Encrypted;
    Pieces[2] = Trailer;
  } else {
    Pieces[1] = std::string_view(Encrypted).substr(Start - Boundary);
  }
  size_t InputSize = 0;
  for (std::string_view P : Pieces) InputSize += P.size();
  auto InputAt = [&](size_t I) -> unsigned char {
    for (std::string_view P : Pieces) {
      if (I < P.size()) return static_cast<unsigned char>(P[I]);
      I -= P.size();
    }
    return 0;
  };
  // The hexadecimal form: the first four cipher bytes are hexadecimal digits.
  bool Hex = InputSize >= 4;
  for (size_t i = 0; i < 4 && Hex; ++i) Hex = IsHexDigit(InputAt(i));
  if (Hex) {
    std::string Binary;
    Binary.reserve(InputSize / 2);
    int High = -1;
    bool Done = false;
    // White space is skipped, the first other byte that is no hex digit ends the cipher text, and
    // an odd last digit is dropped.
    for (std::string_view P : Pieces) {
      for (size_t i = 0; i < P.size() && !Done; ++i) {
        const auto C = static_cast<unsigned char>(P[i]);
        if (IsWhite(C)) continue;
        if (!IsHexDigit(C)) {
          Done = true;
          break;
        }
        if (High < 0) {
          High = HexValue(C);
        } else {
          Binary += static_cast<char>(High * 16 + HexValue(C));
          High = -1;
        }
      }
    }
    // The first four plain bytes are random and are skipped.
    return DecryptType1(Binary, 55665, 4);
  }
  // Only the cut-late case joins the pieces into one string; otherwise only the encrypted part
  // after Start is decrypted.
  if (!Pieces[0].empty()) return DecryptType1(std::string(Pieces[0]) + Encrypted + Trailer, 55665, 4);
  return DecryptType1(Pieces[1], 55665, 4);
}

// Decrypts the private part and fills the subroutine table, LenIV and one charstring per
// CharStrings entry, with the charstrings kept as views into PrivateText or OwnedCharstrings. It
// returns true even when no CharStrings are found.
bool TPDFType1Decoder::ParsePrivate() {
  Type1Subrs.clear();
  DecryptedSubrs.clear();
  ClearGlyphs();
  PrivateText = DecryptEexec();
  // The charstrings stay where they are in the decrypted text (views), encrypted until a glyph
  // needs them; so do the subroutines until they are first called.
  std::vector<std::pair<size_t, std::string_view>> Raw;
  std::vector<std::string> Tokens = Tokenize(PrivateText, true, &Raw);
  LenIV = 4;
  for (size_t i = 0; i + 1 < Tokens.size(); ++i) {
    if (Tokens[i] == "/lenIV") {
      // The first lenIV wins and is clamped to -1..65535: -1 leaves charstrings as they are, and 0
      // decrypts them without skipping bytes.
      LenIV = static_cast<int32_t>(std::clamp<int64_t>(TokenInteger(Tokens[i + 1], 4), -1, 65535));
      break;
    }
  }
  FontKind = FontKindType1;
  size_t Start = 0;
  // The search starts at 1, so Start == 0 can mean "not found".
  for (size_t i = 1; i < Tokens.size(); ++i) {
    if (Tokens[i] == "/CharStrings") {
      Start = i;
      break;
    }
  }
  if (Start == 0) return true;
  auto IsRD = [&](std::string_view T) {
    return T == "-|" || T == "/-|" || T == "RD" || T == "/RD" || T == "/ps:RD" || T == RDAlias;
  };
  // The raw bytes of the token at Index: a view kept aside by the tokenizer, or the token itself.
  size_t NextRaw = 0;
  // The index only moves forward, so calls must come in increasing Index order, which the walk
  // below keeps.
  auto RawAt = [&](size_t Index) -> std::string_view {
    while (NextRaw < Raw.size() && Raw[NextRaw].first < Index) ++NextRaw;
    if (NextRaw < Raw.size() && Raw[NextRaw].first == Index) return Raw[NextRaw].second;
    // Not raw bytes (a token that only looks like RD): kept as its text.
    return std::string_view(Tokens[Index]);
  };
  // The glyph count; a count that is not a positive number does not stop the walk.
  int64_t N = TokenInteger(Start + 1 < Tokens.size() ? Tokens[Start + 1] : std::string(), 0);
  if (N <= 0) N = -1;
  // Each entry is "name count RD bytes": when Tokens[i + 1] is RD, i is the count, i - 1 the name
  // and i + 2 the bytes, and i then moves past the bytes.
  for (size_t i = Start + 1; i + 2 < Tokens.size() && N != 0; ++i) {
    if (!IsRD(Tokens[i + 1])) continue;
    std::string Name = Tokens[i - 1];
    if (!Name.empty() && Name[0] == '/') Name.erase(0, 1);
    const std::string_view Bytes = RawAt(i + 2);
    // A token that is no raw bytes points into the token list, which goes: keep its text.
    std::string_view Kept = Bytes;
    if (Bytes.data() < PrivateText.data() || Bytes.data() > PrivateText.data() + PrivateText.size()) {
      OwnedCharstrings.emplace_back(Bytes);
      Kept = OwnedCharstrings.back();
    }
    // For a repeated name GlyphIndex keeps the first index, while GlyphNames and Charstrings still
    // get the later entry.
    GlyphIndex.emplace(Name, static_cast<int32_t>(GlyphNames.size()));
    GlyphNames.push_back(std::move(Name));
    Charstrings.push_back(Kept);
    --N;
    i += 2;
  }
  return true;
}

// Decrypts a subroutine on its first call and keeps the result; nullptr when the program has no
// subroutine of that number.
const std::string* TPDFType1Decoder::Type1Subr(int32_t Number) {
  if (auto Done = DecryptedSubrs.find(Number); Done != DecryptedSubrs.end()) return &Done->second;
  const auto Found = Type1Subrs.find(Number);
  if (Found == Type1Subrs.end()) return nullptr;
  return &DecryptedSubrs.emplace(Number, DecryptCharstring(Found->second)).first->second;
}

std::string TPDFType1Decoder::DecryptCharstring(std::string_view Bytes) {
  // decryptedBytes_ counts every byte passed in, whether or not it is decrypted.
  decryptedBytes_ += static_cast<int64_t>(Bytes.size());
  if (LenIV < 0) return std::string(Bytes);
  return DecryptType1(Bytes, 4330, LenIV);
}

// ---- Type 1 charstrings --------------------------------------------------------------------------

struct TPDFType1Decoder::TType1Run {
  // The state of one glyph's run, shared by its subroutine calls and by both halves of a seac: the
  // operand stack, flex points, the work budget and the width.
  TGlyphProgram* Program = nullptr;
  std::vector<double> Stack;    // the operand stack
  std::vector<double> PSStack;  // results of OtherSubrs for pop
  bool Flexing = false;
  int32_t FlexIndex = 0;
  uint32_t FlexStored = 0;      // bit i: flex point i was stored
  double FlexPoints[7][2] = {};
  int64_t Budget = GlyphWorkBudget;
  bool Ended = false;           // endchar reached in the charstring being run
  bool InSeac = false;
  double Width = 0;
  bool HaveWidth = false;
};

namespace {

// Type1MaxLevel limits nested subroutine and seac runs; OperandStackLimit bounds the operand
// stack.
constexpr int32_t Type1MaxLevel = 20;
constexpr size_t OperandStackLimit = 4096;

double Pop(std::vector<double>& Stack) {
  // An empty stack yields 0, so an operator short of operands still runs.
  if (Stack.empty()) return 0;
  const double V = Stack.back();
  Stack.pop_back();
  return V;
}

void Push(std::vector<double>& Stack, double V) {
  // At the limit the oldest half is dropped: a stack of 4096 keeps its top 2048 values before the
  // push.
  if (Stack.size() >= OperandStackLimit) Stack.erase(Stack.begin(), Stack.begin() + OperandStackLimit / 2);
  Stack.push_back(V);
}

// Pops N operands, in the order they were pushed.
std::vector<double> PopArgs(std::vector<double>& Stack, size_t N) {
  // Example: a stack ending in a b with N 2 gives {a, b}.
  std::vector<double> Args(N, 0.0);
  for (size_t i = N; i-- > 0;) Args[i] = Pop(Stack);
  return Args;
}

}  // namespace

void TPDFType1Decoder::AddCommand(TGlyphProgram& Program, TGlyphCommandKind Kind, std::vector<double> Args) {
  // Commands past MaxGlyphCommands are dropped; the run goes on.
  if (Program.size() >= static_cast<size_t>(MaxGlyphCommands)) return;
  Program.push_back({Kind, std::move(Args)});
}

// Interprets one decrypted charstring into glyph commands. Each byte read costs one unit of
// Run.Budget, and running out ends the whole glyph; a number cut short by the end of the data
// stops this charstring only.
void TPDFType1Decoder::RunType1(TType1Run& Run, std::string_view Plain, int32_t Level) {
  if (Level >= Type1MaxLevel || Run.Ended) return;
  auto& Stack = Run.Stack;
  auto& Program = *Run.Program;
  const size_t Size = Plain.size();
  size_t Pos = 0;
  while (Pos < Size && !Run.Ended) {
    if (--Run.Budget < 0) {
      Run.Ended = true;
      return;
    }
    const auto V = static_cast<unsigned char>(Plain[Pos++]);
    if (V >= 32) {
      double Number = 0;
      // One byte v in 32..246 is v - 139, so 139 is 0 and 32 is -107.
      if (V <= 246) {
        Number = V - 139;
      } else if (V <= 250) {
        if (Pos >= Size) break;
        // Example: bytes 247 0 give 108 and 250 255 give 1131; 251 0 gives -108.
        Number = (V - 247) * 256 + static_cast<unsigned char>(Plain[Pos++]) + 108;
      } else if (V <= 254) {
        if (Pos >= Size) break;
        Number = -(V - 251) * 256 - static_cast<unsigned char>(Plain[Pos++]) - 108;
      } else {
        if (Pos + 4 > Size) break;
        uint32_t U = 0;
        for (int i = 0; i < 4; ++i) U = (U << 8) | static_cast<unsigned char>(Plain[Pos++]);
        // Four bytes, big-endian, read as a signed 32-bit value.
        Number = static_cast<int32_t>(U);
      }
      Push(Stack, Number);
      continue;
    }
    int Op = V;
    if (V == 12) {
      if (Pos >= Size) break;
      // Escaped operators become 1200 plus the second byte: 12 7 is 1207 (sbw) and 12 16 is 1216
      // (callothersubr).
      Op = 1200 + static_cast<unsigned char>(Plain[Pos++]);
    }
    switch (Op) {
      case 1:
        AddCommand(Program, TGlyphCommandKind::HStem, PopArgs(Stack, 2));
        break;
      case 3:
        AddCommand(Program, TGlyphCommandKind::VStem, PopArgs(Stack, 2));
        break;
      case 13: {
        auto Args = PopArgs(Stack, 2);
        // Only the first hsbw or sbw sets the width, so the accent of a seac keeps the base
        // glyph's width.
        if (!Run.HaveWidth) {
          Run.Width = Args[1];
          Run.HaveWidth = true;
        }
        AddCommand(Program, TGlyphCommandKind::Hsbw, std::move(Args));
        break;
      }
      case 1207: {
        auto Args = PopArgs(Stack, 4);
        if (!Run.HaveWidth) {
          // The sbw operands are sbx sby wx wy; wx is the width.
          Run.Width = Args[2];
          Run.HaveWidth = true;
        }
        AddCommand(Program, TGlyphCommandKind::Sbw, std::move(Args));
        break;
      }
      case 5:
        AddCommand(Program, TGlyphCommandKind::RLineTo, PopArgs(Stack, 2));
        break;
      case 8:
        AddCommand(Program, TGlyphCommandKind::RRCurveTo, PopArgs(Stack, 6));
        break;
      case 1233:
        AddCommand(Program, TGlyphCommandKind::SetCurrentPoint, PopArgs(Stack, 2));
        break;
      case 6: {
        const double Dx = Pop(Stack);
        AddCommand(Program, TGlyphCommandKind::RLineTo, {Dx, 0});
        break;
      }
      case 7: {
        const double Dy = Pop(Stack);
        AddCommand(Program, TGlyphCommandKind::RLineTo, {0, Dy});
        break;
      }
      // vhcurveto and hvcurveto are stored as rrcurveto with the implied zero deltas filled in.
      case 30: {
        auto A = PopArgs(Stack, 4);  // dy1 dx2 dy2 dx3
        AddCommand(Program, TGlyphCommandKind::RRCurveTo, {0, A[0], A[1], A[2], A[3], 0});
        break;
      }
      case 31: {
        auto A = PopArgs(Stack, 4);  // dx1 dx2 dy2 dy3
        AddCommand(Program, TGlyphCommandKind::RRCurveTo, {A[0], 0, A[1], A[2], 0, A[3]});
        break;
      }
      case 21:
      case 22:
      case 4: {
        double Dx = 0, Dy = 0;
        if (Op == 21) {
          Dy = Pop(Stack);
          Dx = Pop(Stack);
        } else if (Op == 22) {
          Dx = Pop(Stack);
        } else {
          Dy = Pop(Stack);
        }
        // While a flex is open, moves are stored as its points rather than drawn; FlexStored marks
        // each point set.
        if (Run.Flexing && Run.FlexIndex >= 0 && Run.FlexIndex <= 6) {
          Run.FlexPoints[Run.FlexIndex][0] = Dx;
          Run.FlexPoints[Run.FlexIndex][1] = Dy;
          Run.FlexStored |= 1u << Run.FlexIndex;
        } else {
          AddCommand(Program, TGlyphCommandKind::RMoveTo, {Dx, Dy});
        }
        break;
      }
      case 9:
        AddCommand(Program, TGlyphCommandKind::ClosePath);
        break;
      case 14:
        AddCommand(Program, TGlyphCommandKind::EndChar);
        Run.Ended = true;
        break;
      case 1200:
        AddCommand(Program, TGlyphCommandKind::DotSection);
        break;
      case 1201:
        AddCommand(Program, TGlyphCommandKind::VStem3);
        break;
      case 1202:
        AddCommand(Program, TGlyphCommandKind::HStem3);
        break;
      case 10: {
        const double Number = Pop(Stack);
        if (Number >= 0 && Number <= std::numeric_limits<int32_t>::max()) {
          // A number outside int32 range or with no subroutine calls nothing; the called
          // subroutine runs one level deeper.
          if (const std::string* Subr = Type1Subr(static_cast<int32_t>(Number))) RunType1(Run, *Subr, Level + 1);
        }
        break;
      }
      case 11:
        return;  // return: the end of this subroutine
      case 1212: {
        const double B = Pop(Stack);
        const double A = Pop(Stack);
        Push(Stack, B == 0 ? 0 : A / B);
        break;
      }
      // callothersubr pops the subroutine number and its argument count. In "0 callothersubr" x
      // and y are pushed to PSStack in reverse, so the "pop pop setcurrentpoint" after it gets x
      // then y back. The flex is drawn only when all seven points were stored (mask 0x7F).
      case 1216: {
        const double Other = Pop(Stack);
        Pop(Stack);  // the argument count
        if (Other == 0) {
          const double Y = Pop(Stack);
          const double X = Pop(Stack);
          Pop(Stack);  // flex depth
          if (Run.Flexing && Run.FlexStored == 0x7F) {
            std::vector<double> Args;
            Args.reserve(14);
            for (auto& P : Run.FlexPoints) {
              Args.push_back(P[0]);
              Args.push_back(P[1]);
            }
            AddCommand(Program, TGlyphCommandKind::Flex, std::move(Args));
          }
          Run.Flexing = false;
          Run.FlexStored = 0;
          Push(Run.PSStack, Y);
          Push(Run.PSStack, X);
        } else if (Other == 1) {
          Run.Flexing = true;
          Run.FlexIndex = 0;
          Run.FlexStored = 0;
        } else if (Other == 2) {
          if (Run.FlexIndex < 7) ++Run.FlexIndex;
        } else if (Other == 3) {
          // Hint replacement: pop then yields 3, the subroutine number the charstring calls next.
          Push(Run.PSStack, 3);
        }
        break;
      }
      case 1217:
        Push(Stack, Run.PSStack.empty() ? 0 : Pop(Run.PSStack));
        break;
      case 1206: {
        // The operands of seac, asb adx ady bchar achar, come off the stack in reverse.
        const double AChar = Pop(Stack), BChar = Pop(Stack);
        const double Ady = Pop(Stack), Adx = Pop(Stack), Asb = Pop(Stack);
        if (Run.InSeac) break;  // an accent of an accent is refused
        // The codes are clamped before the cast, so one outside 0..255 finds no glyph and the seac
        // does nothing.
        const int32_t Base = FindStandardGlyph(static_cast<int32_t>(std::clamp(BChar, -1.0, 256.0)));
        const int32_t Accent = FindStandardGlyph(static_cast<int32_t>(std::clamp(AChar, -1.0, 256.0)));
        if (Base < 0 || Accent < 0) break;
        Run.InSeac = true;
        // The base glyph runs first, then the Seac command records the accent's offset, then the
        // accent runs on an empty stack; Ended is reset before each half because each half ends
        // with its own endchar.
        Run.Ended = false;
        RunType1(Run, DecryptCharstring(Charstrings[static_cast<size_t>(Base)]), 1);
        AddCommand(Program, TGlyphCommandKind::Seac, {Asb, Adx, Ady});
        Run.Ended = false;
        Run.Stack.clear();
        RunType1(Run, DecryptCharstring(Charstrings[static_cast<size_t>(Accent)]), 1);
        Run.Ended = true;
        break;
      }
      default:
        break;  // other operators do nothing
    }
  }
}

// Maps a character code through encoding 0 to a glyph name, then to this font's glyph index; -1
// for codes outside 0..255, .notdef or names the font lacks. The table is built once on first use.
int32_t TPDFType1Decoder::FindStandardGlyph(int32_t Code) {
  if (Code < 0 || Code > 255) return -1;
  static const TGlyphNames Standard = [] {
    TGlyphNames Names;
    GetEncodingGlyphNames(0, Names);
    return Names;
  }();
  const std::string& Name = Standard[static_cast<size_t>(Code)];
  if (Name.empty() || Name == ".notdef") return -1;
  return IndexOfName(Name);
}

std::string TPDFType1Decoder::GlyphName(int32_t Index) const {
  // at() throws for an index out of range.
  if (!ByCID) return GlyphNames.at(static_cast<size_t>(Index));
  return std::string(GlyphKeyCIDPrefix) + std::to_string(GlyphCIDs.at(static_cast<size_t>(Index)));
}

int32_t TPDFType1Decoder::IndexOfName(const std::string& Name) const {
  if (ByCID) {
    // Only the name made from a CID ("CID:" and its decimal digits, no leading zero) is one.
    const std::string_view Key = Name;
    if (Key.size() <= GlyphKeyCIDPrefix.size() || Key.substr(0, GlyphKeyCIDPrefix.size()) != GlyphKeyCIDPrefix) return -1;
    const std::string_view Digits = Key.substr(GlyphKeyCIDPrefix.size());
    // "CID:007" is refused, so each CID has one key.
    if (Digits.size() > 1 && Digits[0] == '0') return -1;
    uint32_t CID = 0;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), CID);
    if (Error != std::errc() || End != Digits.data() + Digits.size() || CID >= CIDGlyphs.size()) return -1;
    return CIDGlyphs[CID];
  }
  auto Found = GlyphIndex.find(Name);
  return Found == GlyphIndex.end() ? -1 : Found->second;
}

// Decrypts and runs a Type 1 charstring under a budget of the smaller of GlyphWorkBudget and the
// font's RemainingWork, then takes the work used from RemainingWork. With 500 remaining and 200
// left after the run, 200 stays; a budget run below 0 counts as fully used.
void TPDFType1Decoder::BuildType1(std::string_view Charstring, TCachedGlyph& Glyph) {
  const std::string Plain = DecryptCharstring(Charstring);
  // An empty charstring leaves the glyph not found.
  if (Plain.empty()) return;
  TType1Run Run;
  Run.Program = &Glyph.Program;
  Run.Budget = std::min(GlyphWorkBudget, RemainingWork);
  const int64_t Budget = Run.Budget;
  RunType1(Run, Plain, 1);
  RemainingWork -= Budget - std::max<int64_t>(Run.Budget, 0);
  // A run cut short by the budget still counts as found; without hsbw or sbw the advance stays 0.
  Glyph.Found = true;
  Glyph.Advance = Run.Width;
}

// ---- Glyph lookup and caches ---------------------------------------------------------------------

int32_t TPDFType1Decoder::FindGlyph(const std::string& GlyphKey) {
  // Tries the key as a glyph name first. For a "GID:" key it then tries the CID key with the same
  // digits, then the digits as a glyph index below GlyphCount(): "GID:12" becomes glyph 12 when
  // neither name matches.
  CurrentFD = -1;
  int32_t Index = -1;
  if (const int32_t Found = IndexOfName(GlyphKey); Found >= 0) {
    Index = Found;
  } else if (GlyphKey.size() > GlyphKeyGIDPrefix.size() && GlyphKey.compare(0, 4, GlyphKeyGIDPrefix) == 0) {
    std::string CIDName = std::string(GlyphKeyCIDPrefix) + GlyphKey.substr(4);
    if (const int32_t OfCID = IndexOfName(CIDName); OfCID >= 0) {
      Index = OfCID;
    } else {
      // The glyph index itself; text that is not a number names no glyph.
      const std::string_view Digits = std::string_view(GlyphKey).substr(4);
      uint32_t Number = 0;
      auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Number);
      if (Error == std::errc() && End == Digits.data() + Digits.size() && Number < static_cast<uint32_t>(GlyphCount()))
        Index = static_cast<int32_t>(Number);
    }
  }
  // In a CFF font FDSelect picks the glyph's font dictionary; an entry out of range leaves
  // CurrentFD at -1.
  if (Index >= 0 && FontKind == FontKindCFF && static_cast<size_t>(Index) < FDSelect.size()) {
    const int32_t FD = FDSelect[static_cast<size_t>(Index)];
    CurrentFD = FD >= 0 && static_cast<size_t>(FD) < FontDicts.size() ? FD : -1;
  }
  return Index;
}

// Builds each key's program once and keeps it, misses included, so a missing glyph is looked up
// only once. CFF programs start with a zero hsbw, which gives RecordProgram its side bearing. Once
// CachedCommands reaches MaxCachedCommands, new keys get an empty, not found glyph.
const TPDFType1Decoder::TCachedGlyph& TPDFType1Decoder::GetGlyph(const std::string& GlyphKey) {
  if (auto Cached = ProgramCache.find(GlyphKey); Cached != ProgramCache.end()) return Cached->second;
  TCachedGlyph Glyph;
  // Past the font's budget of cached commands no further glyph is built.
  const int32_t Index = CachedCommands < MaxCachedCommands ? FindGlyph(GlyphKey) : -1;
  if (FontKind == FontKindCFF) {
    Glyph.Program.push_back({TGlyphCommandKind::Hsbw, {0, 0}});
    if (Index >= 0 && static_cast<size_t>(Index) < CFFCharstrings.size())
      BuildType2(CFFCharstrings[static_cast<size_t>(Index)], Glyph);
  } else if (Index >= 0 && static_cast<size_t>(Index) < Charstrings.size()) {
    BuildType1(Charstrings[static_cast<size_t>(Index)], Glyph);
  }
  CachedCommands += static_cast<int64_t>(Glyph.Program.size());
  return ProgramCache.emplace(GlyphKey, std::move(Glyph)).first->second;
}

bool TPDFType1Decoder::BuildGlyphProgram(const std::string& GlyphKey, TGlyphProgram& Program) {
  const TCachedGlyph& Glyph = GetGlyph(GlyphKey);
  Program = Glyph.Program;
  return Glyph.Found;
}

bool TPDFType1Decoder::GlyphAdvance(const std::string& GlyphKey, double& Advance) {
  const TCachedGlyph& Glyph = GetGlyph(GlyphKey);
  Advance = Glyph.Advance;
  return Glyph.Found;
}

// ---- Drawing -------------------------------------------------------------------------------------

namespace {

// Applies a glyph command program to a current point and records the path.
bool RecordProgram(const TGlyphProgram& Program, TPDFGenericShape& Shape) {
  // Turns a command program into a path, starting from (0, 0). It returns whether endchar
  // appeared.
  double X = 0, Y = 0;
  // The glyph's own side bearing (its first hsbw or sbw) and, after seac, the accent's origin:
  // the side bearing plus (adx - asb, ady). The accent's own hsbw or sbw then moves from there.
  double SideX = 0, SideY = 0, OriginX = 0, OriginY = 0;
  bool HaveSide = false, Accent = false, Ended = false, Open = false;
  auto Arg = [](const TGlyphCommand& C, size_t i) { return i < C.Args.size() ? C.Args[i] : 0.0; };
  for (const TGlyphCommand& C : Program) {
    switch (C.Kind) {
      case TGlyphCommandKind::Hsbw:
      case TGlyphCommandKind::Sbw: {
        const double Sbx = Arg(C, 0);
        const double Sby = C.Kind == TGlyphCommandKind::Sbw ? Arg(C, 1) : 0;
        if (!HaveSide) {
          SideX = Sbx;
          SideY = Sby;
          HaveSide = true;
        }
        X = OriginX + Sbx;
        Y = OriginY + Sby;
        break;
      }
      case TGlyphCommandKind::RMoveTo:
        // A new moveto closes the open subpath first.
        if (Open) Shape.ClosePath();
        Open = true;
        X += Arg(C, 0);
        Y += Arg(C, 1);
        Shape.MoveTo(X, Y);
        break;
      case TGlyphCommandKind::RLineTo:
        X += Arg(C, 0);
        Y += Arg(C, 1);
        Shape.LineTo(X, Y);
        break;
      case TGlyphCommandKind::RRCurveTo: {
        const double X1 = X + Arg(C, 0), Y1 = Y + Arg(C, 1);
        const double X2 = X1 + Arg(C, 2), Y2 = Y1 + Arg(C, 3);
        X = X2 + Arg(C, 4);
        Y = Y2 + Arg(C, 5);
        Shape.CurveTo(X1, Y1, X2, Y2, X, Y);
        break;
      }
      case TGlyphCommandKind::Flex: {
        // The reference point's offset joins the first control point.
        double D[14];
        for (size_t i = 0; i < 14; ++i) D[i] = Arg(C, i);
        // The first pair is the flex reference point's offset: it is added to the first control
        // point and draws nothing itself.
        const double X1 = X + D[0] + D[2], Y1 = Y + D[1] + D[3];
        const double X2 = X1 + D[4], Y2 = Y1 + D[5];
        const double X3 = X2 + D[6], Y3 = Y2 + D[7];
        Shape.CurveTo(X1, Y1, X2, Y2, X3, Y3);
        const double X4 = X3 + D[8], Y4 = Y3 + D[9];
        const double X5 = X4 + D[10], Y5 = Y4 + D[11];
        X = X5 + D[12];
        Y = Y5 + D[13];
        Shape.CurveTo(X4, Y4, X5, Y5, X, Y);
        break;
      }
      // Two curves of six deltas each, one after the other.
      case TGlyphCommandKind::T2Flex: {
        double D[12];
        for (size_t i = 0; i < 12; ++i) D[i] = Arg(C, i);
        double Px = X, Py = Y;
        for (int Curve = 0; Curve < 2; ++Curve) {
          const double* E = D + Curve * 6;
          const double X1 = Px + E[0], Y1 = Py + E[1];
          const double X2 = X1 + E[2], Y2 = Y1 + E[3];
          Px = X2 + E[4];
          Py = Y2 + E[5];
          Shape.CurveTo(X1, Y1, X2, Y2, Px, Py);
        }
        X = Px;
        Y = Py;
        break;
      }
      case TGlyphCommandKind::SetCurrentPoint:
        // setcurrentpoint gives absolute coordinates; no seac origin is added.
        X = Arg(C, 0);
        Y = Arg(C, 1);
        break;
      case TGlyphCommandKind::ClosePath:
        if (Open) Shape.ClosePath();
        Open = false;
        break;
      case TGlyphCommandKind::EndChar:
        Ended = true;
        break;
      case TGlyphCommandKind::Seac:
        // Only the first seac moves the origin.
        if (Accent) break;
        Accent = true;
        OriginX = SideX + Arg(C, 1) - Arg(C, 0);
        OriginY = SideY + Arg(C, 2);
        X = OriginX;
        Y = OriginY;
        break;
      default:
        break;
    }
  }
  return Ended;
}

}  // namespace

// The shape is recorded once per key in glyph space and replayed through the text matrix, combined
// with the font's Scale when it is not 1. The result is whether the glyph's program reached
// endchar.
bool TPDFType1Decoder::DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                                 const std::string& GlyphKey) {
  TPDFMatrix Scaled = Matrix;
  if (Scale != 1.0) MultiplyMatrix(Scaled, TPDFMatrix{Scale, 0, 0, Scale, 0, 0}, Matrix);
  auto Cached = ShapeCache.find(GlyphKey);
  if (Cached == ShapeCache.end()) {
    auto Entry = std::make_unique<TCachedShape>();
    const TCachedGlyph& Glyph = GetGlyph(GlyphKey);
    Entry->Drawn = RecordProgram(Glyph.Program, Entry->Shape);
    Cached = ShapeCache.emplace(GlyphKey, std::move(Entry)).first;
  }
  PlayShape(Canvas, Cached->second->Shape, GlyphMatrix(Scaled, X, Y));
  return Cached->second->Drawn;
}
