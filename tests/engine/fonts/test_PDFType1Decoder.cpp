// The Type 1 side of TPDFType1Decoder on small programs built here: the parts of a FontFile
// stream and of font files (binary, hexadecimal and PFB), the cleartext dictionary and encoding,
// the Private dictionary's aliases and lenIV, the charstring interpreter (flex, hint replacement,
// div, seac, nesting and work bounds) and DrawGlyph with its caches.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFType1Decoder.h"
#include "FontProgramBuilder.h"
#include "Type1FontFixture.h"
#include "support/HeapMeasure.h"
#include "support/TestSupport.h"

namespace {

using orvtest::PathOp;

// The standard Subrs 0..3 of flex and hint replacement, and a hint subroutine 4.
std::vector<std::string> StandardSubrs() {
  return {orvtest::Charstring("3 0 callothersubr pop pop setcurrentpoint return", false),
          orvtest::Charstring("0 1 callothersubr return", false), orvtest::Charstring("0 2 callothersubr return", false),
          orvtest::Charstring("return", false), orvtest::Charstring("10 20 hstem return", false)};
}

bool Load(TPDFType1Decoder& D, const orvtest::Type1Builder& B) {
  return D.LoadType1Program(B.File()) && D.ParseFontProgram() && D.ParsePrivate();
}

std::vector<PathOp> Draw(TPDFType1Decoder& D, const std::string& Key, bool* Drawn = nullptr) {
  orvtest::PathCanvas Canvas;
  const bool Result = D.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, Key);
  if (Drawn != nullptr) *Drawn = Result;
  return orvtest::WithoutClose(Canvas.Ops);
}

std::vector<PathOp> Ops(std::initializer_list<PathOp> List) { return List; }

void ExpectOutline(const std::vector<PathOp>& Ours, const std::vector<PathOp>& Expected) {
  EXPECT_EQ(orvtest::CompareOutlines(Ours, Expected, 1e-6), "");
}

TEST(Type1Decoder, CharstringOperatorsDrawTheirOutlines) {
  orvtest::Type1Builder B;
  B.Subrs = StandardSubrs();
  B.Subrs.push_back(orvtest::Charstring("5 callsubr return", false));  // 5: calls itself
  B.Glyphs = {
      {"square", "0 500 hsbw 100 100 rmoveto 300 hlineto 300 vlineto -300 hlineto closepath endchar"},
      {"curves", "50 600 hsbw 0 0 rmoveto 10 20 30 40 50 60 rrcurveto 10 20 30 40 vhcurveto 10 20 30 40 hvcurveto endchar"},
      {"sbw", "20 30 600 0 sbw 0 0 rmoveto 10 vmoveto 5 hmoveto 1 1 rlineto endchar"},
      // The flex of the Type 1 format: Subrs 1, 2 (seven points) and 0.
      {"flex",
       "0 1000 hsbw 100 100 rmoveto 1 callsubr 150 20 rmoveto 2 callsubr -140 -20 rmoveto 2 callsubr "
       "40 10 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr 40 -10 rmoveto 2 callsubr "
       "10 0 rmoveto 2 callsubr 50 300 100 0 callsubr 0 100 rlineto endchar"},
      // Six points only: no curve, but the current point moves to the flex's end.
      {"flex6",
       "0 1000 hsbw 100 100 rmoveto 1 callsubr 150 20 rmoveto 2 callsubr -140 -20 rmoveto 2 callsubr "
       "40 10 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr 40 -10 rmoveto 2 callsubr "
       "50 300 100 0 callsubr 0 100 rlineto endchar"},
      // Hint replacement: OtherSubr 3 gives 3, so Subr 3 (nothing) is called instead of Subr 4.
      {"hints", "0 500 hsbw 0 0 rmoveto 4 1 3 callothersubr pop callsubr 100 0 rlineto endchar"},
      {"div", "0 500 hsbw 0 0 rmoveto 100 3 div 0 rlineto 7 0 div 5 rlineto endchar"},
      {"recursive", "0 500 hsbw 5 callsubr 0 0 rmoveto 1 1 rlineto endchar"},
      {"noend", "0 500 hsbw 0 0 rmoveto 1 1 rlineto"},
  };
  TPDFType1Decoder D;
  ASSERT_TRUE(Load(D, B));
  ASSERT_EQ(D.GlyphCount(), 9);
  EXPECT_EQ(D.GetFontKind(), TPDFType1Decoder::FontKindType1);

  struct Case {
    const char* Key;
    std::vector<PathOp> Expected;
    bool Drawn;
  };
  const std::vector<Case> Cases = {
      {"square", Ops({{'M', {100, 100}}, {'L', {400, 100}}, {'L', {400, 400}}, {'L', {100, 400}}}), true},
      {"curves",
       Ops({{'M', {50, 0}},
            {'C', {60, 20, 90, 60, 140, 120}},
            {'C', {140, 130, 160, 160, 200, 160}},
            {'C', {210, 160, 230, 190, 230, 230}}}),
       true},
      {"sbw", Ops({{'M', {20, 30}}, {'M', {20, 40}}, {'M', {25, 40}}, {'L', {26, 41}}}), true},
      {"flex",
       Ops({{'M', {100, 100}},
            {'C', {110, 100, 150, 110, 200, 110}},
            {'C', {250, 110, 290, 100, 300, 100}},
            {'L', {300, 200}}}),
       true},
      {"flex6", Ops({{'M', {100, 100}}, {'L', {300, 200}}}), true},
      {"hints", Ops({{'M', {0, 0}}, {'L', {100, 0}}}), true},
      {"div", Ops({{'M', {0, 0}}, {'L', {100.0 / 3, 0}}, {'L', {100.0 / 3, 5}}}), true},
      {"recursive", Ops({{'M', {0, 0}}, {'L', {1, 1}}}), true},
      {"noend", Ops({{'M', {0, 0}}, {'L', {1, 1}}}), false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Key);
    bool Drawn = false;
    ExpectOutline(Draw(D, C.Key, &Drawn), C.Expected);
    EXPECT_EQ(Drawn, C.Drawn);
  }
  double Advance = 0;
  EXPECT_TRUE(D.GlyphAdvance("sbw", Advance));
  EXPECT_EQ(Advance, 600);
  EXPECT_FALSE(D.GlyphAdvance("missing", Advance));
}

TEST(Type1Decoder, SeacComposesBaseAndAccentOneLevelDeep) {
  orvtest::Type1Builder B;
  B.Glyphs = {
      {"A", "30 600 hsbw 0 0 rmoveto 500 hlineto endchar"},
      {"acute", "-10 300 hsbw 0 700 rmoveto 100 hlineto endchar"},
      // StandardEncoding: 65 A, 194 acute. The accent's origin is the glyph's side bearing (20)
      // plus adx (150) minus asb (-10), raised by ady (200); its own side bearing then counts.
      {"Aacute", "20 600 hsbw -10 150 200 65 194 seac"},
      // Code 1 has no StandardEncoding name: nothing is composed.
      {"bad", "20 600 hsbw -10 150 200 1 194 seac endchar"},
      // A composite whose base is itself composite: the inner seac is refused.
      {"nested", "20 600 hsbw 0 0 0 193 194 seac"},
      {"Aacute2", "20 600 hsbw -10 150 200 65 194 seac"},
  };
  B.Glyphs.push_back({"grave", "20 600 hsbw -10 150 200 65 194 seac"});  // code 193: a composite
  TPDFType1Decoder D;
  ASSERT_TRUE(Load(D, B));
  bool Drawn = false;
  ExpectOutline(Draw(D, "Aacute", &Drawn), Ops({{'M', {30, 0}}, {'L', {530, 0}}, {'M', {170, 900}}, {'L', {270, 900}}}));
  EXPECT_TRUE(Drawn);
  EXPECT_TRUE(Draw(D, "bad", &Drawn).empty());
  EXPECT_TRUE(Drawn);
  // The base ("grave", itself a seac) contributes nothing; the accent is drawn.
  ExpectOutline(Draw(D, "nested", &Drawn), Ops({{'M', {10, 700}}, {'L', {110, 700}}}));
  double Advance = 0;
  ASSERT_TRUE(D.GlyphAdvance("Aacute", Advance));
  EXPECT_EQ(Advance, 600);  // the composite's own width, not the base's or the accent's
}

TEST(Type1Decoder, AliasesLenIVAndEncodingArray) {
  struct Case {
    std::string RD, ND, NP;
    int LenIV;
    bool WriteLenIV;
  };
  for (const Case& C : {Case{"-|", "|-", "|", 4, false}, Case{"RD", "ND", "NP", 0, true},
                        Case{"RD", "ND", "NP", -1, true}, Case{"rd", "nd", "np", 4, true}}) {
    SCOPED_TRACE(C.RD + " lenIV " + std::to_string(C.LenIV));
    orvtest::Type1Builder B;
    B.RD = C.RD;
    B.ND = C.ND;
    B.NP = C.NP;
    B.LenIV = C.LenIV;
    B.WriteLenIV = C.WriteLenIV;
    B.Subrs = StandardSubrs();
    B.Encoding =
        "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 32 /space put\ndup 65 /glyph put\nreadonly def\n";
    B.Glyphs = {{"space", "0 250 hsbw endchar"}, {"glyph", "0 500 hsbw 0 0 rmoveto 4 callsubr 10 0 rlineto endchar"}};
    TPDFType1Decoder D;
    ASSERT_TRUE(Load(D, B));
    ASSERT_EQ(D.GlyphCount(), 2);
    EXPECT_EQ(D.GlyphName(1), "glyph");
    ExpectOutline(Draw(D, "glyph"), Ops({{'M', {0, 0}}, {'L', {10, 0}}}));
    TGlyphNames Names;
    D.GetEncoding(Names);
    EXPECT_EQ(Names[32], "space");
    EXPECT_EQ(Names[65], "glyph");
    // Not set by the array: .notdef, as the program's own fill leaves it (a StandardEncoding name
    // kept there would make code 32 of a symbol font a blank).
    EXPECT_EQ(Names[66], ".notdef");
  }
}

TEST(Type1Decoder, FontDictionaryFromTheCleartext) {
  orvtest::Type1Builder B;
  B.FontMatrix = "[0.0005 0 0 0.0005 0 0]";
  B.Glyphs = {{"a", "0 500 hsbw 0 0 rmoveto 100 0 rlineto endchar"}};
  TPDFType1Decoder D;
  ASSERT_TRUE(Load(D, B));
  ASSERT_NE(D.GetFontBBox(), nullptr);
  EXPECT_EQ(D.GetFontBBox()->GetCount(), 4);
  auto* Name = PDFCast<TPDFName>(D.GetFontDictionary()->GetValue("FontName", false));
  ASSERT_NE(Name, nullptr);
  EXPECT_EQ(Name->GetValue(), "Test");
  auto* Info = PDFCast<TPDFDictionary>(D.GetFontDictionary()->GetValue("FontInfo", false));
  ASSERT_NE(Info, nullptr);
  EXPECT_NE(Info->GetValue("Notice", false), nullptr);
  // A FontMatrix of 0.0005 halves the 1000-unit glyph space.
  EXPECT_DOUBLE_EQ(D.GlyphScale(), 0.5);
  ExpectOutline(Draw(D, "a"), Ops({{'M', {0, 0}}, {'L', {50, 0}}}));
}

TEST(Type1Decoder, FontFilesInBinaryHexadecimalAndPFBForm) {
  orvtest::Type1Builder B;
  B.Glyphs = {{"a", "0 500 hsbw 0 0 rmoveto 100 0 rlineto endchar"}};
  const std::string Clear = B.Cleartext(), Cipher = B.Encrypted(), Trailer = B.Trailer();
  std::string Hex;
  for (size_t i = 0; i < Cipher.size(); ++i) {
    static const char* Digits = "0123456789ABCDEF";
    Hex += Digits[static_cast<unsigned char>(Cipher[i]) >> 4];
    Hex += Digits[static_cast<unsigned char>(Cipher[i]) & 15];
    if (i % 32 == 31) Hex += "\r\n";
  }
  auto Segment = [](int Type, const std::string& Bytes) {
    std::string S{'\x80', static_cast<char>(Type)};
    for (int i = 0; i < 4; ++i) S += static_cast<char>((Bytes.size() >> (8 * i)) & 0xFF);
    return S + Bytes;
  };
  const std::vector<std::pair<std::string, std::string>> Files = {
      {"binary", Clear + Cipher + Trailer},
      {"hexadecimal", Clear + Hex + Trailer},
      {"pfb", Segment(1, Clear) + Segment(2, Cipher) + Segment(1, Trailer) + std::string("\x80\x03", 2)},
      {"pfb, binary part in pieces",
       Segment(1, Clear) + Segment(2, Cipher.substr(0, 7)) + Segment(2, Cipher.substr(7)) + Segment(1, Trailer) +
           std::string("\x80\x03", 2)},
      // The encrypted part in its hexadecimal form, kept in a text segment.
      {"pfb, hexadecimal in text segments", Segment(1, Clear) + Segment(1, Hex) + Segment(1, Trailer)},
      {"pfb after a line end", "\r\n" + Segment(1, Clear) + Segment(2, Cipher) + Segment(1, Trailer)},
  };
  for (const auto& [Kind, File] : Files) {
    SCOPED_TRACE(Kind);
    TPDFType1Decoder D;
    ASSERT_TRUE(D.LoadType1Program(File));
    ASSERT_TRUE(D.ParseFontProgram());
    ASSERT_TRUE(D.ParsePrivate());
    ASSERT_EQ(D.GlyphCount(), 1);
    ExpectOutline(Draw(D, "a"), Ops({{'M', {0, 0}}, {'L', {100, 0}}}));
  }
  TPDFType1Decoder D;
  EXPECT_FALSE(D.LoadType1Program("%!PS-AdobeFont-1.0 without the keyword"));
}

TEST(Type1Decoder, LoadFontFileCutsByTheStreamLengths) {
  orvtest::Type1Builder B;
  B.Glyphs = {{"a", "0 500 hsbw 0 0 rmoveto 100 0 rlineto endchar"}};
  const std::string Clear = B.Cleartext(), Cipher = B.Encrypted();
  const auto L1 = static_cast<int64_t>(Clear.size()), L2 = static_cast<int64_t>(Cipher.size());
  struct Case {
    const char* What;
    std::string Data;
    int64_t Length1, Length2, Length3;
    bool Result;
    size_t Glyphs;
  };
  const std::vector<Case> Cases = {
      {"exact, no trailer", Clear + Cipher, L1, L2, 0, true, 1},
      {"Length2 past the data", Clear + Cipher, L1, L2 + 100, 0, false, 1},
      {"Length3 past the data", Clear + Cipher, L1, L2, 512, false, 1},
      {"no Length1", Clear + Cipher, 0, L2, 0, false, 0},
      {"no Length2", Clear + Cipher, L1, 0, 0, false, 0},
      // Length1 ending inside "eexec", or before its white space: the keyword is found anyway.
      {"Length1 cuts the keyword", Clear + Cipher, L1 - 4, L2 + 3, 0, true, 1},
      {"Length1 stops at the keyword", Clear + Cipher, L1 - 7, L2 + 7, 0, true, 1},
      // The encrypted part still starts with "eexec" and CR LF.
      {"CR LF after the keyword", Clear.substr(0, Clear.size() - 6) + "eexec\r\n" + Cipher, L1 - 6, L2 + 7, 0, true, 1},
      // Length1 running into the cipher text.
      {"Length1 too long", Clear + Cipher, L1 + 10, L2 - 10, 0, true, 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TPDFStructure Pool;
    TPDFStream* S = Pool.NewStream(std::string(), false);
    S->SetRawData(C.Data);
    if (C.Length1) S->Dictionary->SetValue("Length1", Pool.NewNumeric(static_cast<double>(C.Length1)));
    if (C.Length2) S->Dictionary->SetValue("Length2", Pool.NewNumeric(static_cast<double>(C.Length2)));
    S->Dictionary->SetValue("Length3", Pool.NewNumeric(static_cast<double>(C.Length3)));
    TPDFType1Decoder D;
    EXPECT_EQ(D.LoadFontFile(S), C.Result);
    D.ParseFontProgram();
    D.ParsePrivate();
    EXPECT_EQ(static_cast<size_t>(D.GlyphCount()), C.Glyphs);
    if (C.Glyphs == 1) ExpectOutline(Draw(D, "a"), Ops({{'M', {0, 0}}, {'L', {100, 0}}}));
  }
  // An indirect length is resolved through OnResolve.
  TPDFStructure Pool;
  TPDFStream* S = Pool.NewStream(std::string(), false);
  S->SetRawData(Clear + Cipher);
  TPDFNumeric* Target = Pool.NewNumeric(static_cast<double>(L1));
  S->Dictionary->SetValue("Length1", Pool.NewIndRef(7, 0));
  S->Dictionary->SetValue("Length2", Pool.NewNumeric(static_cast<double>(L2)));
  TPDFType1Decoder D;
  D.OnResolve = [&](TPDFIndRef* Ref) -> TPDFObject* { return Ref->ObjectNumber == 7 ? Target : nullptr; };
  EXPECT_TRUE(D.LoadFontFile(S));
}

TEST(Type1Decoder, GlyphKeysAndCaches) {
  orvtest::Type1Builder B;
  B.Glyphs = {{"a", "0 500 hsbw 0 0 rmoveto 100 0 rlineto endchar"}, {"b", "0 500 hsbw 0 0 rmoveto 0 100 rlineto endchar"}};
  TPDFType1Decoder D;
  ASSERT_TRUE(Load(D, B));
  bool Drawn = true;
  // A "GID:" key whose rest is not a number names no glyph (no exception).
  EXPECT_TRUE(Draw(D, "GID:x1", &Drawn).empty());
  EXPECT_FALSE(Drawn);
  EXPECT_TRUE(Draw(D, "GID:2", &Drawn).empty());
  EXPECT_FALSE(Drawn);
  ExpectOutline(Draw(D, "GID:1", &Drawn), Ops({{'M', {0, 0}}, {'L', {0, 100}}}));
  EXPECT_TRUE(Drawn);
  // A key drawn first without a surface still has its outline later.
  EXPECT_TRUE(D.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, "a"));
  ExpectOutline(Draw(D, "a"), Ops({{'M', {0, 0}}, {'L', {100, 0}}}));
  // The cached shape is replayed through another matrix and offset.
  orvtest::PathCanvas Canvas;
  EXPECT_TRUE(D.DrawGlyph(&Canvas, TPDFMatrix{0.01, 0, 0, 0.02, 5, 6}, 100, 50, "a"));
  ExpectOutline(orvtest::WithoutClose(Canvas.Ops), Ops({{'M', {6, 7}}, {'L', {7, 7}}}));
  // A missing glyph stays missing on the second draw.
  EXPECT_FALSE(D.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, "missing"));
  EXPECT_FALSE(D.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, "missing"));
}

// A font's Private part is read in place: its subroutines and charstrings are not copied out of
// the decrypted text (the heap holds about the program and its decrypted text, not five copies),
// and a glyph decrypts only its own charstring and the subroutines it calls, each once.
TEST(Type1Decoder, PrivatePartReadInPlaceAndDecryptedAsGlyphsNeedIt) {
  orvtest::Type1Builder B;
  // 1,500 subroutines of about 600 bytes: each pushes numbers it then drops with a line to draw.
  std::string Filler;
  for (int i = 0; i < 200; ++i) Filler += "1 2 3 ";
  for (int i = 0; i < 1500; ++i)
    B.Subrs.push_back(orvtest::Charstring(Filler + std::to_string(i % 50 + 1) + " 0 rlineto return", false));
  for (int g = 0; g < 400; ++g)
    B.Glyphs.push_back({"g" + std::to_string(g),
                        "0 500 hsbw 0 0 rmoveto " + std::to_string(g * 3 % 1500) + " callsubr " +
                            std::to_string((g * 3 + 1) % 1500) + " callsubr 0 10 rlineto closepath endchar"});
  const std::string File = B.File();
  ASSERT_GT(File.size(), size_t{900000});
  TPDFType1Decoder D;
  const int64_t Peak = orvtest::PeakBytes([&] {
    ASSERT_TRUE(D.LoadType1Program(File));
    ASSERT_TRUE(D.ParseFontProgram());
    ASSERT_TRUE(D.ParsePrivate());
  });
  // The parts of the program (one copy) and the decrypted Private part, with the token list:
  // 2.3 times the program here (before: a joined copy, the cipher text and the plain text at once,
  // and every subroutine and charstring copied out, more than 4 times).
  EXPECT_LT(Peak, static_cast<int64_t>(File.size()) * 5 / 2) << Peak << " bytes for a program of " << File.size();
  EXPECT_EQ(D.GlyphCount(), 400);
  EXPECT_EQ(D.CharstringBytesDecrypted(), 0);
  // Glyph 7 calls subroutines 21 and 22: its line of 22 then 23 units, then up.
  bool Drawn = false;
  ExpectOutline(Draw(D, "g7", &Drawn), Ops({{'M', {0, 0}}, {'L', {22, 0}}, {'L', {45, 0}}, {'L', {45, 10}}}));
  EXPECT_TRUE(Drawn);
  const int64_t One = D.CharstringBytesDecrypted();
  EXPECT_GT(One, 1000);
  EXPECT_LT(One, 2000);
  // Drawn again: nothing decrypted again; another glyph: only its own charstring and two
  // subroutines.
  Draw(D, "g7");
  EXPECT_EQ(D.CharstringBytesDecrypted(), One);
  ExpectOutline(Draw(D, "g8"), Ops({{'M', {0, 0}}, {'L', {25, 0}}, {'L', {51, 0}}, {'L', {51, 10}}}));
  EXPECT_LT(D.CharstringBytesDecrypted() - One, 1400);
}

TEST(Type1Decoder, WorkAndNestingAreBounded) {
  orvtest::Type1Builder B;
  // Subr 0 calls itself twice: 2^20 calls without the bounds.
  B.Subrs = {orvtest::Charstring("0 callsubr 0 callsubr 1 0 rlineto return", false)};
  std::string Calls = "0 500 hsbw 0 0 rmoveto";
  for (int i = 0; i < 2000; ++i) Calls += " 0 callsubr";
  B.Glyphs = {{"bomb", Calls + " endchar"}, {"next", "0 500 hsbw 0 0 rmoveto 5 5 rlineto endchar"}};
  TPDFType1Decoder D;
  ASSERT_TRUE(Load(D, B));
  const double Start = orvtest::ThreadCpuSeconds();  // the work done, whatever else runs
  orvtest::PathCanvas Canvas;
  D.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, "bomb");
  EXPECT_LT(orvtest::ThreadCpuSeconds() - Start, 20.0);
  EXPECT_LE(Canvas.Ops.size(), static_cast<size_t>(TPDFGenericShape::MaxCommands()) + 1);
  ExpectOutline(Draw(D, "next"), Ops({{'M', {0, 0}}, {'L', {5, 5}}}));
}

TEST(Type1Decoder, DamagedProgramsFailCleanly) {
  orvtest::Type1Builder B;
  B.Subrs = StandardSubrs();
  B.Glyphs = {{"a", "0 500 hsbw 0 0 rmoveto 100 0 rlineto endchar"}};
  const std::string File = B.File();
  // Every prefix of the program, and the program with bytes flipped, reads without harm.
  for (size_t Cut = 0; Cut < File.size(); Cut += 37) {
    TPDFType1Decoder D;
    D.LoadType1Program(File.substr(0, Cut));
    D.ParseFontProgram();
    D.ParsePrivate();
    for (int32_t g = 0; g < D.GlyphCount(); ++g) D.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, D.GlyphName(g));
  }
  for (size_t At = 0; At < File.size(); At += 29) {
    std::string Damaged = File;
    Damaged[At] = static_cast<char>(Damaged[At] ^ 0x5A);
    TPDFType1Decoder D;
    D.LoadType1Program(Damaged);
    D.ParseFontProgram();
    D.ParsePrivate();
    for (int32_t g = 0; g < D.GlyphCount(); ++g) D.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, D.GlyphName(g));
  }
  // A cleartext that is not a dictionary keeps the empty dictionary and StandardEncoding.
  TPDFType1Decoder D;
  D.LoadType1Program("%!\n(unbalanced eexec\n");
  EXPECT_FALSE(D.ParseFontProgram());
  TGlyphNames Names;
  D.GetEncoding(Names);
  EXPECT_EQ(Names[65], "A");
  EXPECT_TRUE(D.ParsePrivate());
  EXPECT_EQ(D.GlyphCount(), 0);
  EXPECT_FALSE(D.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, "A"));
}

}  // namespace
