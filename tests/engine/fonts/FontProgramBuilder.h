/*
 * Builds byte strings that the font tests feed to the readers: Charstring turns operator words
 * into Type 1 or Type 2 bytes, using Type1Number for the short number forms. Type1Builder wraps
 * those charstrings in per-entry encryption, then runs the whole Private part through eexec
 * encryption between a fixed cleartext and a zero trailer. CFFBuilder lays out CFF tables with
 * CFFIndex, DictInt and DictOp, and Sfnt can wrap the result in a table directory. Every part is
 * rebuilt from the builder fields on each call, so the same builder can be changed and built
 * again.
 */
#pragma once
// Builders of small Type 1 and CFF font programs for the reader tests: a charstring assembler
// (operator words and numbers, "#HH" for a raw byte), the Type 1 encryption, a Type 1 font
// (cleartext, Private dictionary with its aliases, Subrs and CharStrings) and a CFF program
// (header, INDEXes, Top DICT, charset, encoding, FDArray/FDSelect, Private DICTs and Subrs).
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvtest {

// Picks the shortest Type 1 number form: one byte for -107..107 (100 gives 239), two bytes for
// 108..1131 (500 gives 248, 136), two bytes for -1131..-108 (-500 gives 252, 136). Anything else
// is 255 followed by four big-endian two's-complement bytes.
inline std::string Type1Number(long V) {
  std::string B;
  if (V >= -107 && V <= 107) {
    B += static_cast<char>(V + 139);
  } else if (V >= 108 && V <= 1131) {
    B += static_cast<char>((V - 108) / 256 + 247);
    B += static_cast<char>((V - 108) % 256);
  } else if (V >= -1131 && V <= -108) {
    B += static_cast<char>((-V - 108) / 256 + 251);
    B += static_cast<char>((-V - 108) % 256);
  } else {
    B += static_cast<char>(255);
    for (int s = 24; s >= 0; s -= 8) B += static_cast<char>((static_cast<uint32_t>(V) >> s) & 0xFF);
  }
  return B;
}

// Assembles "0 500 hsbw 100 0 rmoveto ..." with the operator table of Type 1 (Type2 = false) or
// Type 2 charstrings. In Type 2, numbers outside -1131..1131 use operator 28, numbers with a
// fraction the 16.16 form. "#HH" inserts the byte HH.
inline std::string Charstring(const std::string& Text, bool Type2) {
  // Codes of 1200 and above stand for the escape byte 12 followed by the code minus 1200, so
  // "seac" is written as 12, 6.
  static const std::map<std::string, int> T1 = {
      {"hstem", 1},        {"vstem", 3},      {"vmoveto", 4},    {"rlineto", 5},          {"hlineto", 6},
      {"vlineto", 7},      {"rrcurveto", 8},  {"closepath", 9},  {"callsubr", 10},        {"return", 11},
      {"hsbw", 13},        {"endchar", 14},   {"rmoveto", 21},   {"hmoveto", 22},         {"vhcurveto", 30},
      {"hvcurveto", 31},   {"dotsection", 1200}, {"vstem3", 1201}, {"hstem3", 1202},      {"seac", 1206},
      {"sbw", 1207},       {"div", 1212},     {"callothersubr", 1216}, {"pop", 1217},    {"setcurrentpoint", 1233}};
  static const std::map<std::string, int> T2 = {
      {"hstem", 1},      {"vstem", 3},      {"vmoveto", 4},    {"rlineto", 5},    {"hlineto", 6},   {"vlineto", 7},
      {"rrcurveto", 8},  {"callsubr", 10},  {"return", 11},    {"endchar", 14},   {"hstemhm", 18},  {"hintmask", 19},
      {"cntrmask", 20},  {"rmoveto", 21},   {"hmoveto", 22},   {"vstemhm", 23},   {"rcurveline", 24},
      {"rlinecurve", 25}, {"vvcurveto", 26}, {"hhcurveto", 27}, {"callgsubr", 29}, {"vhcurveto", 30},
      {"hvcurveto", 31}, {"and", 1203},     {"or", 1204},      {"not", 1205},     {"abs", 1209},    {"add", 1210},
      {"sub", 1211},     {"div", 1212},     {"neg", 1214},     {"eq", 1215},      {"drop", 1218},   {"put", 1220},
      {"get", 1221},     {"ifelse", 1222},  {"random", 1223},  {"mul", 1224},     {"sqrt", 1226},   {"dup", 1227},
      {"exch", 1228},    {"index", 1229},   {"roll", 1230},    {"hflex", 1234},   {"flex", 1235},   {"hflex1", 1236},
      {"flex1", 1237}};
  const auto& Table = Type2 ? T2 : T1;
  std::istringstream In(Text);
  std::string Word, Out;
  while (In >> Word) {
    // The stream extraction never yields an empty word, so reading the first character is in
    // range; "#0e" appends byte 14.
    if (Word[0] == '#') {
      Out += static_cast<char>(std::stoi(Word.substr(1), nullptr, 16));
    } else if (auto Op = Table.find(Word); Op != Table.end()) {
      if (Op->second >= 1200) {
        Out += static_cast<char>(12);
        Out += static_cast<char>(Op->second - 1200);
      } else {
        Out += static_cast<char>(Op->second);
      }
    } else if (Word.find('.') != std::string::npos && Type2) {
      // The 16.16 value is truncated toward zero by the cast: "1.5" becomes 98304, written as 255,
      // 00, 01, 80, 00.
      const auto Fixed = static_cast<int32_t>(std::stod(Word) * 65536);
      Out += static_cast<char>(255);
      for (int s = 24; s >= 0; s -= 8) Out += static_cast<char>((static_cast<uint32_t>(Fixed) >> s) & 0xFF);
    } else {
      const long V = std::stol(Word);
      // Operator 28 carries a big-endian 16-bit value: 2000 (0x07D0) becomes 28, 07, D0.
      if (Type2 && (V < -1131 || V > 1131)) {
        Out += static_cast<char>(28);
        Out += static_cast<char>((V >> 8) & 0xFF);
        Out += static_cast<char>(V & 0xFF);
      } else {
        Out += Type1Number(V);
      }
    }
  }
  return Out;
}

// Uses the Type 1 cipher: each byte is XORed with the high byte of R, and R then advances from the
// cipher byte. Prefix bytes of 0x5A are encrypted ahead of Plain, so the output is Prefix bytes
// longer. A negative Prefix adds nothing.
inline std::string EncryptType1(const std::string& Plain, uint16_t Key, int Prefix) {
  std::string In(static_cast<size_t>(Prefix > 0 ? Prefix : 0), '\x5A');
  In += Plain;
  std::string Out;
  uint32_t R = Key;
  for (unsigned char P : In) {
    const auto C = static_cast<unsigned char>(P ^ (R >> 8));
    R = ((C + R) * 52845u + 22719u) & 0xFFFFu;
    Out += static_cast<char>(C);
  }
  return Out;
}

// A Type 1 font: cleartext and the eexec-encrypted part.
struct Type1Builder {
  // These names are both defined as procedures in the Private dictionary and used as tokens after
  // every Subrs and CharStrings entry, so changing them exercises alias handling.
  std::string RD = "RD", ND = "ND", NP = "NP";
  // Gives the number of prefix bytes for each charstring. A negative value leaves charstrings
  // unencrypted. Entry uses it even when WriteLenIV is false and no /lenIV entry is written.
  int LenIV = 4;
  bool WriteLenIV = false;
  std::string FontMatrix = "[0.001 0 0 0.001 0 0]";
  std::string Encoding = "/Encoding StandardEncoding def\n";
  // Subrs entries are already-assembled bytes, while Glyphs keep text that PrivateText assembles
  // with the Type 1 table.
  std::vector<std::string> Subrs;                                  // assembled charstrings
  std::vector<std::pair<std::string, std::string>> Glyphs;         // name, charstring text

  std::string Cleartext() const {
    return "%!PS-AdobeFont-1.0: Test 001.000\n%%Title: test\n12 dict begin\n/FontInfo 3 dict dup begin\n"
           "/Notice (A (balanced) string) readonly def\n/version (1.0) readonly def\nend readonly def\n"
           "/FontName /Test def\n/PaintType 0 def\n/FontType 1 def\n/FontMatrix " +
           FontMatrix + " readonly def\n" + Encoding +
           "/FontBBox {0 -200 1000 900} readonly def\ncurrentdict end\ncurrentfile eexec\n";
  }
  // The length counts the prefix bytes too: a 10-byte charstring with LenIV 4 is written as "14 RD
  // " followed by 14 cipher bytes.
  std::string Entry(const std::string& Plain) const {
    const std::string Cipher = LenIV < 0 ? Plain : EncryptType1(Plain, 4330, LenIV);
    return std::to_string(Cipher.size()) + " " + RD + " " + Cipher;
  }
  std::string PrivateText() const {
    std::string P = "dup /Private 8 dict dup begin\n/" + RD + " {string currentfile exch readstring pop} executeonly def\n/" +
                    ND + " {noaccess def} executeonly def\n/" + NP + " {noaccess put} executeonly def\n";
    if (WriteLenIV) P += "/lenIV " + std::to_string(LenIV) + " def\n";
    P += "/BlueValues [-10 0 500 510] def\n/MinFeature {16 16} def\n/password 5839 def\n";
    P += "/Subrs " + std::to_string(Subrs.size()) + " array\n";
    for (size_t i = 0; i < Subrs.size(); ++i) P += "dup " + std::to_string(i) + " " + Entry(Subrs[i]) + " " + NP + "\n";
    P += ND + "\n2 index /CharStrings " + std::to_string(Glyphs.size()) + " dict dup begin\n";
    for (const auto& [Name, Text] : Glyphs) P += "/" + Name + " " + Entry(Charstring(Text, false)) + " " + ND + "\n";
    P += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    return P;
  }
  // Encrypts the whole Private part with the eexec key and four prefix bytes, after the per-entry
  // charstring encryption has already been applied inside PrivateText.
  std::string Encrypted() const { return EncryptType1(PrivateText(), 55665, 4); }
  // Writes eight lines of 64 zeros and then cleartomark, closing the encrypted section.
  std::string Trailer() const {
    std::string T = "\n";
    for (int i = 0; i < 8; ++i) T += std::string(64, '0') + "\n";
    return T + "cleartomark\n";
  }
  std::string File() const { return Cleartext() + Encrypted() + Trailer(); }
};

// ---- CFF ----

inline std::string CFFIndex(const std::vector<std::string>& Items) {
  // Writes the count in two bytes and always uses offSize 4. Offsets start at 1 and there are
  // count+1 of them; an empty list is just two zero bytes. {"Test"} gives 00 01 04, then 00000001
  // and 00000005, then "Test", for 15 bytes in all.
  std::string Out;
  Out += static_cast<char>(Items.size() >> 8);
  Out += static_cast<char>(Items.size() & 0xFF);
  if (Items.empty()) return Out;
  Out += static_cast<char>(4);
  uint32_t Offset = 1;
  auto Put = [&](uint32_t V) {
    for (int s = 24; s >= 0; s -= 8) Out += static_cast<char>((V >> s) & 0xFF);
  };
  Put(Offset);
  for (const auto& Item : Items) Put(Offset += static_cast<uint32_t>(Item.size()));
  for (const auto& Item : Items) Out += Item;
  return Out;
}

// DICT operands: an integer in the 5-byte form (29), or a real given as its nibble text.
inline std::string DictInt(int32_t V) {
  // Always 5 bytes whatever the value, so a DICT's length never depends on the offsets written
  // into it.
  std::string Out(1, static_cast<char>(29));
  for (int s = 24; s >= 0; s -= 8) Out += static_cast<char>((static_cast<uint32_t>(V) >> s) & 0xFF);
  return Out;
}
inline std::string DictReal(const std::string& Nibbles) {  // e.g. "1c3f" (hex nibbles, f ends)
  std::string Out(1, static_cast<char>(30));
  std::string N = Nibbles;
  // An odd nibble count is closed with an f nibble: "1a5" becomes bytes 1A 5F.
  if (N.size() % 2) N += 'f';
  for (size_t i = 0; i < N.size(); i += 2) Out += static_cast<char>(std::stoi(N.substr(i, 2), nullptr, 16));
  return Out;
}
// 1200+n becomes the escape pair 12, n: 1230 is ROS, 1236 FDArray and 1237 FDSelect.
inline std::string DictOp(int Op) {
  if (Op >= 1200) return std::string{static_cast<char>(12), static_cast<char>(Op - 1200)};
  return std::string(1, static_cast<char>(Op));
}

struct CFFBuilder {
  struct FD {
    std::vector<std::string> Subrs;  // charstring texts
    std::string PrivateExtra;        // raw DICT bytes
  };
  // With CID set, Build puts "Adobe" and "Identity" in front, taking SIDs 391 and 392, so these
  // strings then start at 393.
  std::vector<std::string> Strings;            // the String INDEX (SID 391 on)
  std::vector<std::string> Glyphs;             // charstring texts, glyph 0 first
  std::string Charset;                         // raw charset bytes (format byte first); empty: ISOAdobe;
                                               // "predefined N": the predefined charset N
  std::string Encoding;                        // raw encoding bytes; empty: standard
  std::vector<std::string> LocalSubrs, GlobalSubrs;
  std::string TopExtra;                        // raw DICT bytes added to the Top DICT
  std::string PrivateExtra;                    // raw DICT bytes added to the Private DICT
  bool CID = false;
  std::string FDSelect;                        // raw FDSelect bytes
  std::vector<FD> FDs;
  bool RawCharstrings = false;                 // Glyphs hold bytes, not texts

  std::string Build() const {
    std::vector<std::string> CS;
    for (const auto& G : Glyphs) CS.push_back(RawCharstrings ? G : Charstring(G, true));
    auto Assemble = [](const std::vector<std::string>& Texts) {
      std::vector<std::string> Out;
      for (const auto& T : Texts) Out.push_back(Charstring(T, true));
      return Out;
    };
    // Two passes: the Top DICT's size does not depend on the offsets it holds.
    std::string Result;
    // Holds the offsets of the charset, encoding, CharStrings, Private, FDArray and FDSelect, in
    // that order. Pass 0 writes zeros; the fixed-width operands keep the Top DICT the same length,
    // so the offsets recorded in pass 0 are correct in pass 1.
    int32_t Offsets[8] = {};
    for (int Pass = 0; Pass < 2; ++Pass) {
      std::string Top;
      // The ROS operands are registry SID 391, ordering SID 392 and supplement 0, matching the
      // strings inserted below.
      if (CID) Top += DictInt(391) + DictInt(392) + DictInt(0) + DictOp(1230);
      Top += TopExtra;
      const bool Predefined = Charset.starts_with("predefined ");
      // A predefined charset is given by its number as the charset operand, not by an offset; the
      // number is read after the 11-character prefix.
      if (Predefined) Top += DictInt(std::stoi(Charset.substr(11))) + DictOp(15);
      if (!Charset.empty() && !Predefined) Top += DictInt(Offsets[0]) + DictOp(15);
      if (!Encoding.empty()) Top += DictInt(Offsets[1]) + DictOp(16);
      Top += DictInt(Offsets[2]) + DictOp(17);
      std::string PrivateBytes = PrivateExtra;
      // The Subrs offset is relative to the Private DICT, and its own entry takes 6 bytes, so the
      // local Subrs INDEX lands right after the Private bytes. A 10-byte PrivateExtra gives the
      // operand 16.
      if (!LocalSubrs.empty()) PrivateBytes += DictInt(static_cast<int32_t>(PrivateExtra.size() + 6)) + DictOp(19);
      Top += DictInt(static_cast<int32_t>(PrivateBytes.size())) + DictInt(Offsets[3]) + DictOp(18);
      if (CID) Top += DictInt(Offsets[4]) + DictOp(1236) + DictInt(Offsets[5]) + DictOp(1237);

      // The header is major version 1, minor 0, header size 4 and offset size 4.
      std::string Out("\x01\x00\x04\x04", 4);
      Out += CFFIndex({"Test"});
      Out += CFFIndex({Top});
      std::vector<std::string> AllStrings = Strings;
      if (CID) {
        AllStrings.insert(AllStrings.begin(), {"Adobe", "Identity"});
      }
      Out += CFFIndex(AllStrings);
      Out += CFFIndex(Assemble(GlobalSubrs));
      // When present, the charset and the encoding follow the Global Subrs INDEX, and the
      // CharStrings INDEX follows them.
      if (!Charset.empty() && !Predefined) {
        Offsets[0] = static_cast<int32_t>(Out.size());
        Out += Charset;
      }
      if (!Encoding.empty()) {
        Offsets[1] = static_cast<int32_t>(Out.size());
        Out += Encoding;
      }
      Offsets[2] = static_cast<int32_t>(Out.size());
      Out += CFFIndex(CS);
      Offsets[3] = static_cast<int32_t>(Out.size());
      Out += PrivateBytes;
      if (!LocalSubrs.empty()) Out += CFFIndex(Assemble(LocalSubrs));
      if (CID) {
        Offsets[5] = static_cast<int32_t>(Out.size());
        Out += FDSelect;
        // Each Font DICT's Private DICT follows the FDArray; their offsets are absolute.
        std::vector<std::string> FontDicts;
        std::string Privates;
        const size_t FDArrayStart = Out.size();
        // FDArray size: each Font DICT is 11 bytes (size, offset, operator 18).
        size_t FDArraySize = CFFIndex(std::vector<std::string>(FDs.size(), std::string(11, ' '))).size();
        size_t At = FDArrayStart + FDArraySize;
        for (const auto& F : FDs) {
          std::string P = F.PrivateExtra;
          // Each FD's Subrs offset, like the top-level one, points just past its own Private
          // bytes.
          if (!F.Subrs.empty()) P += DictInt(static_cast<int32_t>(F.PrivateExtra.size() + 6)) + DictOp(19);
          FontDicts.push_back(DictInt(static_cast<int32_t>(P.size())) + DictInt(static_cast<int32_t>(At)) + DictOp(18));
          std::string Block = P + (F.Subrs.empty() ? "" : CFFIndex(Assemble(F.Subrs)));
          At += Block.size();
          Privates += Block;
        }
        Offsets[4] = static_cast<int32_t>(Out.size());
        Out += CFFIndex(FontDicts);
        Out += Privates;
      }
      // The pass-1 output replaces the pass-0 output, which still held zero offsets.
      Result = Out;
    }
    return Result;
  }
};

// An OpenType wrapper: the table directory with the given tables (tag, bytes).
inline std::string Sfnt(const std::string& Version, const std::vector<std::pair<std::string, std::string>>& Tables) {
  // Version is written as four raw bytes. The search fields are fixed at 16, 0, 0 and every
  // checksum is 0.
  std::string Out = Version;
  auto U16 = [&](uint32_t V) {
    Out += static_cast<char>((V >> 8) & 0xFF);
    Out += static_cast<char>(V & 0xFF);
  };
  auto U32 = [&](uint32_t V) {
    U16(V >> 16);
    U16(V & 0xFFFF);
  };
  U16(static_cast<uint32_t>(Tables.size()));
  U16(16);
  U16(0);
  U16(0);
  // Data starts after the 12-byte header and a 16-byte record per table: with two tables, the
  // first table is at offset 44.
  uint32_t Offset = 12 + 16 * static_cast<uint32_t>(Tables.size());
  for (const auto& [Tag, Bytes] : Tables) {
    Out += Tag;
    U32(0);
    U32(Offset);
    U32(static_cast<uint32_t>(Bytes.size()));
    // Rounds each length up to a multiple of 4, so a 13-byte table moves the next offset by 16.
    Offset += static_cast<uint32_t>((Bytes.size() + 3) & ~size_t{3});
  }
  for (const auto& [Tag, Bytes] : Tables) {
    Out += Bytes;
    // Pads with (4 - size % 4) % 4 zero bytes, three for a 13-byte table and none for a 16-byte
    // one, matching the rounded offsets above.
    Out += std::string((4 - Bytes.size() % 4) % 4, '\0');
  }
  return Out;
}

}  // namespace orvtest
