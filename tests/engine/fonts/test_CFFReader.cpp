// The CFF side of TPDFType1Decoder on small programs built here: DICT operands, charsets,
// encodings, CID-keyed fonts with FDSelect and per-Font-DICT subroutines, the Type 2 charstring
// operators, subroutine biases, hint masks, endchar accents, the OpenType wrapper, and the bounds
// on hostile data.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fonts/PDFType1Decoder.h"
#include "FontProgramBuilder.h"
#include "Type1FontFixture.h"
#include "support/HeapMeasure.h"
#include "support/TestSupport.h"

namespace {

using orvtest::PeakBytes;

using orvtest::CFFBuilder;
using orvtest::PathOp;

// Draws the glyph reached by Key with the identity matrix at the origin and returns its commands
// with the 'Z' entries removed. When Drawn is given, it receives DrawGlyph's own result, so a test
// can tell "drawn but empty" apart from "not drawn".
std::vector<PathOp> Draw(TPDFType1Decoder& D, const std::string& Key, bool* Drawn = nullptr) {
  orvtest::PathCanvas Canvas;
  const bool Result = D.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, Key);
  if (Drawn != nullptr) *Drawn = Result;
  return orvtest::WithoutClose(Canvas.Ops);
}

// Turns a brace list into a vector, so the case tables can write an expected outline as Ops({{'M',
// {x, y}}, ...}).
std::vector<PathOp> Ops(std::initializer_list<PathOp> List) { return List; }

void ExpectOutline(const std::vector<PathOp>& Ours, const std::vector<PathOp>& Expected) {
  // CompareOutlines returns the first difference as text and an empty string on agreement.
  // Comparing against "" makes a failure print that difference.
  EXPECT_EQ(orvtest::CompareOutlines(Ours, Expected, 1e-4), "");
}

// Charset format 0 naming glyphs 1.. by the strings 391.. of the String INDEX.
std::string NamedCharset(size_t Glyphs) {
  // Format byte 0 comes first, then one big-endian two-byte SID for each glyph from 1 on, because
  // glyph 0 has no entry. For example, Glyphs = 3 gives 00, 01 87 (391) and 01 88 (392), which are
  // the first two entries of B.Strings.
  std::string C(1, '\0');
  for (size_t i = 1; i < Glyphs; ++i) {
    const size_t SID = 390 + i;
    C += static_cast<char>(SID >> 8);
    C += static_cast<char>(SID & 0xFF);
  }
  return C;
}

// Each case is one glyph whose charstring must draw exactly the listed outline. For "lines":
// rmoveto gives M(10,20), and rlineto adds (5,6) and (7,8). hlineto 3 4 5 then alternates x and y:
// (25,34), (25,38), (30,38). vlineto 6 7 starts with y: (30,44), (37,44).
TEST(CFFReader, Type2OperatorsDrawTheirOutlines) {
  struct Case {
    const char* Name;
    const char* Charstring;
    std::vector<PathOp> Expected;
  };
  const std::vector<Case> Cases = {
      {"lines", "10 20 rmoveto 5 6 7 8 rlineto 3 4 5 hlineto 6 7 vlineto endchar",
       Ops({{'M', {10, 20}}, {'L', {15, 26}}, {'L', {22, 34}}, {'L', {25, 34}}, {'L', {25, 38}}, {'L', {30, 38}},
            {'L', {30, 44}}, {'L', {37, 44}}})},
      {"moves", "10 hmoveto 1 1 rlineto 20 vmoveto 2 2 rlineto endchar",
       Ops({{'M', {10, 0}}, {'L', {11, 1}}, {'M', {11, 21}}, {'L', {13, 23}}})},
      {"rrcurveto", "0 0 rmoveto 1 2 3 4 5 6 1 1 1 1 1 1 rrcurveto endchar",
       Ops({{'M', {0, 0}}, {'C', {1, 2, 4, 6, 9, 12}}, {'C', {10, 13, 11, 14, 12, 15}}})},
      {"rcurveline", "0 0 rmoveto 1 2 3 4 5 6 7 8 rcurveline endchar",
       Ops({{'M', {0, 0}}, {'C', {1, 2, 4, 6, 9, 12}}, {'L', {16, 20}}})},
      {"rlinecurve", "0 0 rmoveto 1 2 1 2 3 4 5 6 rlinecurve endchar",
       Ops({{'M', {0, 0}}, {'L', {1, 2}}, {'C', {2, 4, 5, 8, 10, 14}}})},
      {"vvcurveto", "0 0 rmoveto 5 1 2 3 4 vvcurveto endchar", Ops({{'M', {0, 0}}, {'C', {5, 1, 7, 4, 7, 8}}})},
      {"hhcurveto", "0 0 rmoveto 5 1 2 3 4 hhcurveto endchar", Ops({{'M', {0, 0}}, {'C', {1, 5, 3, 8, 7, 8}}})},
      {"vhcurveto", "0 0 rmoveto 1 2 3 4 5 6 7 8 9 vhcurveto endchar",
       Ops({{'M', {0, 0}}, {'C', {0, 1, 2, 4, 6, 4}}, {'C', {11, 4, 17, 11, 26, 19}}})},
      {"hvcurveto", "0 0 rmoveto 1 2 3 4 hvcurveto endchar", Ops({{'M', {0, 0}}, {'C', {1, 0, 3, 3, 3, 7}}})},
      {"flex", "0 0 rmoveto 1 2 3 4 5 6 7 8 9 10 11 12 50 flex endchar",
       Ops({{'M', {0, 0}}, {'C', {1, 2, 4, 6, 9, 12}}, {'C', {16, 20, 25, 30, 36, 42}}})},
      // hflex ends at the y it started from.
      {"hflex", "0 100 rmoveto 10 20 5 30 40 50 60 hflex endchar",
       Ops({{'M', {0, 100}}, {'C', {10, 100, 30, 105, 60, 105}}, {'C', {100, 105, 150, 100, 210, 100}}})},
      {"hflex1", "0 0 rmoveto 1 2 3 4 5 6 7 8 9 hflex1 endchar",
       Ops({{'M', {0, 0}}, {'C', {1, 2, 4, 6, 9, 6}}, {'C', {15, 6, 22, 14, 31, 0}}})},
      {"flex1", "0 0 rmoveto 10 10 20 20 30 0 30 0 20 -20 5 flex1 endchar",
       Ops({{'M', {0, 0}}, {'C', {10, 10, 30, 30, 60, 30}}, {'C', {90, 30, 110, 10, 115, 0}}})},
      {"flex1v", "0 0 rmoveto 1 10 1 20 1 30 1 -10 1 -10 5 flex1 endchar",
       Ops({{'M', {0, 0}}, {'C', {1, 10, 2, 30, 3, 60}}, {'C', {4, 50, 5, 40, 0, 45}}})},
      // Arithmetic and storage.
      {"index", "0 0 rmoveto 7 0 index rlineto 1 2 3 2 index rlineto endchar",
       Ops({{'M', {0, 0}}, {'L', {7, 7}}, {'L', {8, 9}}, {'L', {11, 10}}})},
      {"roll", "0 0 rmoveto 1 2 3 3 1 roll drop rlineto 4 5 6 3 -1 roll exch drop rlineto endchar",
       Ops({{'M', {0, 0}}, {'L', {3, 1}}, {'L', {8, 5}}})},
      {"storage", "0 0 rmoveto 9 4 put 4 get 4 get rlineto 5 40 put 2 40 get 3 rlineto endchar",
       Ops({{'M', {0, 0}}, {'L', {9, 9}}, {'L', {11, 12}}})},
      {"ifelse", "0 0 rmoveto 10 20 1 2 ifelse 30 40 2 1 ifelse rlineto endchar", Ops({{'M', {0, 0}}, {'L', {10, 40}}})},
      {"math", "0 0 rmoveto 6 2 div 3 4 mul rlineto 5 neg 9 sqrt add 2 3 sub abs rlineto 5 0 div -4 sqrt rlineto endchar",
       Ops({{'M', {0, 0}}, {'L', {3, 12}}, {'L', {1, 13}}, {'L', {1, 13}}})},
      {"logic", "0 0 rmoveto 4 dup eq 0 1 or and 1 not rlineto endchar", Ops({{'M', {0, 0}}, {'L', {1, 0}}})},
      {"fixed", "0 0 rmoveto 1.5 -2.25 rlineto 2000 -3000 rlineto endchar",
       Ops({{'M', {0, 0}}, {'L', {1.5, -2.25}}, {'L', {2001.5, -3002.25}}})},
      {"random", "0 0 rmoveto random 0 rlineto endchar", Ops({{'M', {0, 0}}})},
  };
  // Glyph 0 is a bare endchar for .notdef. Case i becomes glyph i+1 and gets the string i, so
  // NamedCharset gives it SID 391+i and its name is Cases[i].Name.
  CFFBuilder B;
  B.Glyphs.push_back("endchar");
  for (const auto& C : Cases) {
    B.Strings.push_back(C.Name);
    B.Glyphs.push_back(C.Charstring);
  }
  B.Charset = NamedCharset(B.Glyphs.size());
  TPDFType1Decoder D;
  ASSERT_TRUE(D.ParseCFF(B.Build()));
  EXPECT_EQ(D.GetFontKind(), TPDFType1Decoder::FontKindCFF);
  // One glyph per case plus .notdef.
  ASSERT_EQ(D.GlyphCount(), static_cast<int32_t>(Cases.size() + 1));
  EXPECT_EQ(D.GlyphName(0), ".notdef");
  for (size_t i = 0; i < Cases.size(); ++i) {
    SCOPED_TRACE(Cases[i].Name);
    EXPECT_EQ(D.GlyphName(static_cast<int32_t>(i + 1)), Cases[i].Name);
    // The value random pushes is not fixed, so the case gets its own bounds check after the loop.
    if (std::string(Cases[i].Name) == "random") continue;  // checked below
    bool Drawn = false;
    ExpectOutline(Draw(D, Cases[i].Name, &Drawn), Cases[i].Expected);
    EXPECT_TRUE(Drawn);
  }
  // random gives a value in (0, 1].
  const auto Random = Draw(D, "random");
  // A moveto and one lineto whose x is the random number, with y 0.
  ASSERT_EQ(Random.size(), 2u);
  EXPECT_GT(Random[1].P[0], 0);
  EXPECT_LE(Random[1].P[0], 1);
  TGlyphProgram Program;
  ASSERT_TRUE(D.BuildGlyphProgram("random", Program));
  EXPECT_EQ(Program.front().Kind, TGlyphCommandKind::Hsbw);  // every CFF program starts with hsbw(0,0)
}

// Four glyphs pass an extra leading operand, which is read as a width. Those widths come out as
// nominalWidthX plus the operand, for example 50 + 0.001 = 50.001. "plain" has no extra operand
// and takes defaultWidthX, which is -100. The extra operand shows up as an odd count before hstem,
// before the two-operand rmoveto or the one-operand hmoveto, and as a lone number before endchar.
TEST(CFFReader, WidthsAndDictOperands) {
  CFFBuilder B;
  B.Strings = {"plain", "wide", "moved", "stems", "ended"};
  B.Glyphs = {"endchar", "0 0 rmoveto endchar", "50 0 0 rmoveto endchar", "30 5 hmoveto endchar",
              "20 1 2 hstem 0 0 rmoveto endchar", "40 endchar"};
  B.Charset = NamedCharset(B.Glyphs.size());
  // defaultWidthX as operand 28 with bytes FF 9C (-100); nominalWidthX as the real 1E-3.
  B.PrivateExtra = std::string("\x1c\xff\x9c", 3) + orvtest::DictOp(20) + orvtest::DictReal("1c3f") + orvtest::DictOp(21);
  // FontMatrix [2E-3 0 0 2E-3 0 0]: glyph space twice the usual size.
  B.TopExtra = orvtest::DictReal("2c3f") + orvtest::DictInt(0) + orvtest::DictInt(0) + orvtest::DictReal("2c3f") +
               orvtest::DictInt(0) + orvtest::DictInt(0) + orvtest::DictOp(1207);
  TPDFType1Decoder D;
  ASSERT_TRUE(D.ParseCFF(B.Build()));
  // The scale is the FontMatrix x factor over the usual 0.001: 0.002 / 0.001 = 2.
  EXPECT_DOUBLE_EQ(D.GlyphScale(), 2.0);
  // Advances stay in glyph units and are not multiplied by GlyphScale. Only the drawing applies
  // it.
  const std::vector<std::pair<std::string, double>> Widths = {
      {"plain", -100}, {"wide", 50.001}, {"moved", 30.001}, {"stems", 20.001}, {"ended", 40.001}};
  for (const auto& [Name, Width] : Widths) {
    double Advance = 0;
    EXPECT_TRUE(D.GlyphAdvance(Name, Advance)) << Name;
    EXPECT_NEAR(Advance, Width, 1e-9) << Name;
  }
  // The width operand is not a coordinate; the scale applies when drawing.
  B.Glyphs[2] = "50 10 20 rmoveto 1 1 rlineto endchar";
  TPDFType1Decoder E;
  ASSERT_TRUE(E.ParseCFF(B.Build()));
  // Doubled by the FontMatrix: (10,20) becomes (20,40), and the relative (1,1) ends at (22,42).
  // The width 50 moves nothing.
  ExpectOutline(Draw(E, "wide"), Ops({{'M', {20, 40}}, {'L', {22, 42}}}));
}

// The callsubr operand is added to a bias that depends on the subroutine count: 107 below 1240
// subroutines and 1131 from 1240 on. With 1239 subroutines, -107 + 107 = 0 reaches the line, while
// -1131 + 107 is negative and reaches nothing. With 1240, -1131 + 1131 = 0 reaches the line, while
// -107 + 1131 = 1024 lands on a bare "return".
TEST(CFFReader, SubroutineBiasesAndHintMasks) {
  for (size_t Count : {1239u, 1240u}) {
    SCOPED_TRACE(Count);
    CFFBuilder B;
    B.LocalSubrs.assign(Count, "return");
    B.LocalSubrs[0] = "100 0 rlineto return";
    B.GlobalSubrs = {"0 50 rlineto return"};
    B.Strings = {"small", "large", "global"};
    B.Glyphs = {"endchar", "0 0 rmoveto -107 callsubr endchar", "0 0 rmoveto -1131 callsubr endchar",
                "0 0 rmoveto -107 callgsubr endchar"};
    B.Charset = NamedCharset(B.Glyphs.size());
    TPDFType1Decoder D;
    ASSERT_TRUE(D.ParseCFF(B.Build()));
    const auto Line = Ops({{'M', {0, 0}}, {'L', {100, 0}}});
    // A glyph whose call reaches nothing or a bare return keeps only its moveto.
    const auto Nothing = Ops({{'M', {0, 0}}});
    ExpectOutline(Draw(D, "small"), Count < 1240 ? Line : Nothing);
    ExpectOutline(Draw(D, "large"), Count < 1240 ? Nothing : Line);
    // With a single global subroutine the bias is 107, so -107 always selects global subroutine 0
    // in both loops.
    ExpectOutline(Draw(D, "global"), Ops({{'M', {0, 0}}, {'L', {0, 50}}}));
  }
  // Ten stems declared in a subroutine: hintmask reads two mask bytes.
  CFFBuilder B;
  // Five hstemhm pairs and five vstemhm pairs make ten stems, so a mask needs (10 + 7) / 8 = 2
  // bytes. Because the stems are declared inside a subroutine, the reader must count them across
  // the call. Reading a single byte would leave the second one to be taken as charstring data, and
  // the outline would then differ.
  B.LocalSubrs = {"0 10 20 10 40 10 60 10 80 10 hstemhm 0 10 20 10 40 10 60 10 80 10 vstemhm return"};
  B.Strings = {"masked", "counter"};
  // In "counter", the two operand pairs left before cntrmask count as vertical stems. With one
  // hstem that makes three stems, so a single mask byte follows. Both mask operators consume their
  // bytes and draw nothing.
  B.Glyphs = {"endchar", "-107 callsubr hintmask #FF #C0 10 20 rmoveto 1 1 rlineto endchar",
              "0 10 hstem 20 10 30 10 cntrmask #E0 10 20 rmoveto 1 1 rlineto endchar"};
  B.Charset = NamedCharset(B.Glyphs.size());
  TPDFType1Decoder D;
  ASSERT_TRUE(D.ParseCFF(B.Build()));
  ExpectOutline(Draw(D, "masked"), Ops({{'M', {10, 20}}, {'L', {11, 21}}}));
  ExpectOutline(Draw(D, "counter"), Ops({{'M', {10, 20}}, {'L', {11, 21}}}));
  TGlyphProgram Program;
  ASSERT_TRUE(D.BuildGlyphProgram("masked", Program));
  // The hint mask entry carries one argument per mask bit, 16 for two bytes. FF C0 sets bits 0 to
  // 9, so Args[9] is 1 and Args[10] is 0. "masked" has exactly one hintmask.
  size_t Masks = 0;
  for (const auto& C : Program) {
    if (C.Kind != TGlyphCommandKind::HintMask) continue;
    ++Masks;
    EXPECT_EQ(C.Args.size(), 16u);
    EXPECT_EQ(C.Args[9], 1);
    EXPECT_EQ(C.Args[10], 0);
  }
  EXPECT_EQ(Masks, 1u);
}

// An endchar with four operands composes two glyphs: the base is found by standard-encoding code
// 65 and the accent by code 194, shifted by (100, 200). The accent's M(0,700) and L(100,700)
// therefore land at (100,900) and (200,900). A fifth leading operand is the width, which is how
// Aacute.wide gets an advance of 50. In "bad", accent code 1 names no glyph, so nothing is drawn
// even though DrawGlyph still reports true.
TEST(CFFReader, EndcharComposesAnAccentedCharacter) {
  CFFBuilder B;
  B.Glyphs = {"endchar", "0 0 rmoveto 500 hlineto endchar", "0 700 rmoveto 100 hlineto endchar",
              "100 200 65 194 endchar", "50 100 200 65 194 endchar", "100 200 65 1 endchar"};
  B.Strings = {"Aacute", "Aacute.wide", "bad"};
  // A (SID 34), acute (SID 125), then three named glyphs.
  B.Charset = std::string("\0\0\x22\0\x7d\x01\x87\x01\x88\x01\x89", 11);
  TPDFType1Decoder D;
  ASSERT_TRUE(D.ParseCFF(B.Build()));
  EXPECT_EQ(D.GlyphName(1), "A");
  EXPECT_EQ(D.GlyphName(2), "acute");
  const auto Composite = Ops({{'M', {0, 0}}, {'L', {500, 0}}, {'M', {100, 900}}, {'L', {200, 900}}});
  bool Drawn = false;
  ExpectOutline(Draw(D, "Aacute", &Drawn), Composite);
  EXPECT_TRUE(Drawn);
  ExpectOutline(Draw(D, "Aacute.wide"), Composite);
  double Advance = 0;
  EXPECT_TRUE(D.GlyphAdvance("Aacute.wide", Advance));
  EXPECT_EQ(Advance, 50);
  EXPECT_TRUE(Draw(D, "bad", &Drawn).empty());
  EXPECT_TRUE(Drawn);
}

TEST(CFFReader, CIDKeyedFontsUseTheirFontDicts) {
  CFFBuilder B;
  B.CID = true;
  // Every glyph calls local subroutine 0 of its own Font DICT through bias 107. The outline
  // therefore shows which Font DICT the glyph got: a line along x for Font DICT 0, along y for
  // Font DICT 1.
  B.Glyphs.assign(6, "0 0 rmoveto -107 callsubr endchar");
  // Charset format 2: glyphs 1..4 are CIDs 1..4, glyph 5 is CID 1234.
  B.Charset = std::string("\x02\x00\x01\x00\x03\x04\xd2\x00\x00", 9);
  // FDSelect format 3: glyphs 0..4 use Font DICT 0, glyph 5 Font DICT 1.
  B.FDSelect = std::string("\x03\x00\x02\x00\x00\x00\x00\x05\x01\x00\x06", 11);
  B.FDs.resize(2);
  B.FDs[0].Subrs = {"1 0 rlineto return"};
  B.FDs[1].Subrs = {"0 1 rlineto return"};
  // defaultWidthX 777 is set only in Font DICT 1. Glyph 5 takes that as its advance, while a Font
  // DICT 0 glyph gets 0.
  B.FDs[1].PrivateExtra = orvtest::DictInt(777) + orvtest::DictOp(20);
  TPDFType1Decoder D;
  ASSERT_TRUE(D.ParseCFF(B.Build()));
  EXPECT_TRUE(D.IsCIDKeyed());
  ASSERT_EQ(D.GlyphCount(), 6);
  EXPECT_EQ(D.GlyphName(5), "CID:1234");
  const auto First = Ops({{'M', {0, 0}}, {'L', {1, 0}}});
  const auto Second = Ops({{'M', {0, 0}}, {'L', {0, 1}}});
  // GlyphCount is 6, yet GID:1234 still draws glyph 5. The key reaches the glyph whose CID is
  // 1234.
  ExpectOutline(Draw(D, "GID:1234"), Second);  // through the name "CID:1234"
  ExpectOutline(Draw(D, "CID:1234"), Second);
  ExpectOutline(Draw(D, "GID:3"), First);
  double Advance = 0;
  EXPECT_TRUE(D.GlyphAdvance("GID:1234", Advance));
  EXPECT_EQ(Advance, 777);
  EXPECT_TRUE(D.GlyphAdvance("GID:3", Advance));
  EXPECT_EQ(Advance, 0);
  // A Font DICT index beyond the FDArray: the glyph has no Font DICT and no local subroutines.
  B.FDSelect = std::string("\x03\x00\x02\x00\x00\x00\x00\x05\x07\x00\x06", 11);
  TPDFType1Decoder E;
  ASSERT_TRUE(E.ParseCFF(B.Build()));
  // The call finds no subroutine, so only the moveto remains.
  ExpectOutline(Draw(E, "GID:1234"), Ops({{'M', {0, 0}}}));
  // Format 0 FDSelect.
  B.FDSelect = std::string("\x00\x01\x01\x00\x00\x00\x01", 7);
  TPDFType1Decoder F;
  ASSERT_TRUE(F.ParseCFF(B.Build()));
  ExpectOutline(Draw(F, "GID:1234"), Second);
  ExpectOutline(Draw(F, "GID:1"), Second);
  ExpectOutline(Draw(F, "GID:2"), First);
}

// A charset format 0 giving glyphs 1.. the CIDs listed, and one Font DICT for every glyph.
CFFBuilder CIDFont(const std::vector<uint16_t>& CIDs, std::vector<std::string> Glyphs) {
  // Builds a CID-keyed font with a format 0 charset: glyph i+1 gets CIDs[i], and glyph 0 stays CID
  // 0. FDSelect format 3 has one range, starting at glyph 0 with Font DICT 0, and its sentinel is
  // the glyph count. For 5 glyphs the sentinel bytes are 00 05.
  CFFBuilder B;
  B.CID = true;
  B.Glyphs = std::move(Glyphs);
  B.Charset = std::string(1, '\0');
  for (uint16_t CID : CIDs) B.Charset += std::string{char(CID >> 8), char(CID & 0xFF)};
  const size_t N = B.Glyphs.size();
  // The sentinel must equal the glyph count, or the range would not cover every glyph.
  B.FDSelect = std::string("\x03\x00\x01\x00\x00\x00", 6) + std::string{char(N >> 8), char(N & 0xFF)};
  B.FDs.resize(1);
  return B;
}

TEST(CFFReader, CIDKeyedGlyphsFoundByTheirCID) {
  // Glyphs 1..4 are CIDs 5, 5 (the first one wins), 65535 and 0 (glyph 0 is CID 0 already).
  const CFFBuilder B = CIDFont({5, 5, 65535, 0}, {"0 0 rmoveto 1 0 rlineto endchar", "0 0 rmoveto 2 0 rlineto endchar",
                                                  "0 0 rmoveto 3 0 rlineto endchar", "0 0 rmoveto 4 0 rlineto endchar",
                                                  "0 0 rmoveto 5 0 rlineto endchar"});
  TPDFType1Decoder D;
  ASSERT_TRUE(D.ParseCFF(B.Build()));
  ASSERT_EQ(D.GlyphCount(), 5);
  // Names follow each glyph's own CID even where another glyph shares it: glyph 2 is still
  // "CID:5".
  EXPECT_EQ(D.GlyphName(0), "CID:0");
  EXPECT_EQ(D.GlyphName(2), "CID:5");
  EXPECT_EQ(D.GlyphName(3), "CID:65535");
  // Glyph n draws a line to (n+1, 0), so the x coordinate shows which glyph a key reached.
  auto Line = [](double X) { return Ops({{'M', {0, 0}}, {'L', {X, 0}}}); };
  const struct {
    const char* Key;
    std::vector<PathOp> Expected;
  } Cases[] = {
      {"CID:0", Line(1)},     {"CID:5", Line(2)},   {"CID:65535", Line(4)}, {"GID:5", Line(2)},
      {"GID:3", Line(4)},     {"GID:4", Line(5)},   {"CID:05", {}},         {"CID:6", {}},
      {"CID:65536", {}},      {"CID:", {}},         {"CID:-5", {}},         {"CID:+5", {}},
      {"CID:5 ", {}},         {"cid:5", {}},        {"5", {}},              {"GID:70000", {}},
  };
  // CID keys resolve to the first glyph with that CID: CID:0 goes to glyph 0 and CID:5 to glyph 1.
  // GID:5 finds CID 5 first and so also reaches glyph 1. GID:3 and GID:4 name no CID in the font
  // and fall back to glyphs 3 and 4. Keys with a leading zero, a sign, a trailing space,
  // lowercase, no digits, or a value above 65535 reach nothing.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Key);
    ExpectOutline(Draw(D, C.Key), C.Expected);
  }
}

// The decoder keeps the program it is given (a bare CFF) without a copy, reads one inside an
// OpenType font from its table, and draws the same glyphs either way. A large CID-keyed font
// is read without a name and a lookup entry for each glyph.
TEST(CFFReader, ProgramsTakenOverDrawAsCopied) {
  CFFBuilder Named;
  Named.Strings = {"a", "b"};
  Named.Glyphs = {"endchar", "0 0 rmoveto 7 0 rlineto endchar", "0 0 rmoveto 0 9 rlineto endchar"};
  Named.Charset = NamedCharset(3);
  const std::string Bare = Named.Build();
  // In this CID font, glyph 1 is CID 300 and glyph 2 is CID 7. So "GID:7" reaches glyph 2 through
  // its CID, and "CID:8" reaches no glyph.
  const std::string Cid = CIDFont({300, 7}, {"endchar", "0 0 rmoveto 3 3 rlineto endchar", "0 0 rmoveto 1 2 rlineto endchar"}).Build();
  const struct {
    const char* Name;
    std::string Program;
    std::vector<std::string> Keys;
  } Cases[] = {
      {"bare", Bare, {"a", "b", "GID:2", "c"}},
      {"OpenType", orvtest::Sfnt("OTTO", {{"CFF ", Bare}, {"head", std::string(54, '\0')}}), {"a", "b"}},
      {"CID-keyed", Cid, {"CID:300", "CID:7", "GID:1", "GID:7", "CID:8"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPDFType1Decoder Copied, Taken;
    // Copied gets a view of the data, while Taken gets a temporary string it can keep. Every key
    // must draw the same outline from both.
    ASSERT_TRUE(Copied.ParseCFF(std::string_view(C.Program)));
    ASSERT_TRUE(Taken.ParseCFF(std::string(C.Program)));
    EXPECT_EQ(Taken.GlyphCount(), Copied.GlyphCount());
    for (const auto& Key : C.Keys) {
      SCOPED_TRACE(Key);
      const auto Ours = Draw(Taken, Key);
      // Only the keys that match no glyph come back empty.
      EXPECT_EQ(Ours.empty(), Key == "c" || Key == "CID:8");
      ExpectOutline(Ours, Draw(Copied, Key));
    }
  }
  // 1 MiB past the end of the CFF data (ignored by the reader): held once when taken over.
  std::string Padded = Bare + std::string(1 << 20, '\0');
  TPDFType1Decoder ByView, ByMove;
  // PeakBytes reports the peak heap growth during the call. A view forces a copy of the whole
  // megabyte; a moved string must stay below 64 KiB.
  EXPECT_GE(PeakBytes([&] { ByView.ParseCFF(std::string_view(Padded)); }), 1 << 20);
  EXPECT_LT(PeakBytes([&] { ByMove.ParseCFF(std::move(Padded)); }), 1 << 16);
  ExpectOutline(Draw(ByMove, "a"), Ops({{'M', {0, 0}}, {'L', {7, 0}}}));
  // 20000 CID-keyed glyphs: a few dozen bytes each while reading.
  std::vector<uint16_t> CIDs;
  // Glyph i gets CID 3i, so glyph 19999 is CID 59997. 59998 is not a multiple of 3 and belongs to
  // no glyph.
  for (uint16_t i = 1; i < 20000; ++i) CIDs.push_back(uint16_t(i * 3));
  std::string Big = CIDFont(CIDs, std::vector<std::string>(20000, "0 0 rmoveto 1 1 rlineto endchar")).Build();
  TPDFType1Decoder Large;
  const int64_t Peak = PeakBytes([&] { Large.ParseCFF(std::move(Big)); });
  // The bound is 80 bytes per glyph while parsing: 20000 * 80 = 1,600,000.
  EXPECT_LT(Peak, 20000 * 80) << Peak;
  ExpectOutline(Draw(Large, "CID:59997"), Ops({{'M', {0, 0}}, {'L', {1, 1}}}));
  ExpectOutline(Draw(Large, "CID:59998"), {});
}

// Each case pairs a charset with an encoding and checks the glyph names and then the names given
// to character codes. An empty charset and an empty encoding give the ISOAdobe names and the
// standard encoding. Under the standard encoding, code 65 is "A" although the font has no such
// glyph.
TEST(CFFReader, CharsetsAndEncodings) {
  struct Case {
    const char* What;
    std::string Charset;
    std::string Encoding;
    std::vector<std::string> Names;
    std::vector<std::pair<int, std::string>> Codes;
    std::string TopExtra = {};
  };
  const std::vector<Case> Cases = {
      {"ISOAdobe and standard encoding", "", "", {".notdef", "space", "exclam"}, {{32, "space"}, {65, "A"}, {1, ".notdef"}}},
      {"Expert", "predefined 1", "", {".notdef", "space", "exclamsmall"}, {}},
      // The predefined Expert Encoding (encoding offset 1): its codes name the Expert glyphs
      // whatever the charset holds; codes it leaves out are .notdef.
      {"Expert encoding", "predefined 1", "", {".notdef", "space", "exclamsmall"},
       {{32, "space"}, {33, "exclamsmall"}, {35, ".notdef"}, {65, "asuperior"}, {86, "ff"}, {97, "Asmall"},
        {122, "Zsmall"}, {188, "onequarter"}, {200, "zerosuperior"}, {255, "Ydieresissmall"}, {128, ".notdef"}},
       orvtest::DictInt(1) + orvtest::DictOp(16)},
      {"custom format 0", NamedCharset(3), std::string("\x00\x02\x41\x42", 4), {".notdef", "n391", "n392"},
       {{65, "n391"}, {66, "n392"}, {67, ".notdef"}}},
      // Format 1 ranges with a supplement: code 200 names "A" (SID 34).
      {"ranges with supplements", std::string("\x01\x01\x87\x05", 4), std::string("\x81\x01\x41\x01\x01\xc8\x00\x22", 8),
       {".notdef", "n391", "n392"}, {{65, "n391"}, {66, "n392"}, {200, "A"}, {67, ".notdef"}}},
      // Codes for glyphs that do not exist, a charset range past the glyph count.
      {"beyond the glyphs", std::string("\x02\x01\x87\xff\xff", 5), std::string("\x00\x05\x41\x42\x43\x44\x45", 7),
       {".notdef", "n391", "n392"}, {{65, "n391"}, {66, "n392"}, {67, ".notdef"}}},
      // A SID beyond the String INDEX gives an empty name.
      {"unknown SID", std::string("\x00\x01\x87\x04\x00", 5), "", {".notdef", "n391", ""}, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    CFFBuilder B;
    // The two strings are SIDs 391 and 392, so custom charsets can name glyphs n391 and n392.
    B.Strings = {"n391", "n392"};
    B.Glyphs = {"endchar", "0 0 rmoveto 1 0 rlineto endchar", "0 0 rmoveto 0 1 rlineto endchar"};
    B.Charset = C.Charset;
    B.Encoding = C.Encoding;
    B.TopExtra = C.TopExtra;
    TPDFType1Decoder D;
    ASSERT_TRUE(D.ParseCFF(B.Build()));
    ASSERT_EQ(D.GlyphCount(), 3);
    for (size_t i = 0; i < C.Names.size(); ++i) EXPECT_EQ(D.GlyphName(static_cast<int32_t>(i)), C.Names[i]);
    TGlyphNames Names;
    D.GetEncoding(Names);
    // GetEncoding fills names indexed by character code. Every case checks only the codes it
    // lists.
    for (const auto& [Code, Name] : C.Codes) EXPECT_EQ(Names[static_cast<size_t>(Code)], Name) << Code;
  }
}

TEST(CFFReader, OpenTypeWrapper) {
  CFFBuilder B;
  B.Strings = {"a"};
  B.Glyphs = {"endchar", "0 0 rmoveto 7 0 rlineto endchar"};
  B.Charset = NamedCharset(2);
  const std::string CFF = B.Build();
  TPDFType1Decoder D;
  // The reader finds the "CFF " table inside an OTTO wrapper and draws from it as from a bare CFF.
  ASSERT_TRUE(D.ParseCFF(orvtest::Sfnt("OTTO", {{"CFF ", CFF}, {"head", std::string(54, '\0')}})));
  ExpectOutline(Draw(D, "a"), Ops({{'M', {0, 0}}, {'L', {7, 0}}}));
  TPDFType1Decoder E;
  // An OTTO wrapper without a "CFF " table fails and leaves no glyphs.
  EXPECT_FALSE(E.ParseCFF(orvtest::Sfnt("OTTO", {{"head", std::string(54, '\0')}})));
  EXPECT_EQ(E.GlyphCount(), 0);
  TPDFType1Decoder F;
  // A wrapper with the TrueType version 0x00010000 is accepted but has no glyphs. Drawing "a" then
  // returns false.
  EXPECT_TRUE(F.ParseCFF(orvtest::Sfnt(std::string("\0\1\0\0", 4), {{"head", std::string(54, '\0')}})));
  EXPECT_EQ(F.GlyphCount(), 0);
  EXPECT_FALSE(F.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, "a"));
}

// A program that would run without end, or nest calls without limit, must finish within a CPU-time
// bound, and the decoder must still draw other glyphs afterwards. Garbled or cut input must parse
// and draw without harm.
TEST(CFFReader, HostileProgramsStayBounded) {
  // A global subroutine calling itself thousands of times at every level.
  std::string Bomb;
  // Each of the 3000 calls re-enters the same subroutine. Only a nesting or work limit in the
  // decoder stops the growth.
  for (int i = 0; i < 3000; ++i) Bomb += " -107 callgsubr";
  CFFBuilder B;
  B.GlobalSubrs = {Bomb + " 1 0 rlineto return"};
  B.Strings = {"bomb", "after", "deep"};
  B.Glyphs = {"endchar", "0 0 rmoveto -107 callgsubr endchar", "0 0 rmoveto 3 4 rlineto endchar",
              "0 0 rmoveto 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 "
              "36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 rlineto endchar"};
  B.Charset = NamedCharset(B.Glyphs.size());
  TPDFType1Decoder D;
  ASSERT_TRUE(D.ParseCFF(B.Build()));
  // Thread CPU time is used so the 20-second bound measures only this thread's work.
  const double Start = orvtest::ThreadCpuSeconds();  // the work done, whatever else runs
  Draw(D, "bomb");
  EXPECT_LT(orvtest::ThreadCpuSeconds() - Start, 20.0);
  // The runaway glyph leaves no state behind that changes the next glyph.
  ExpectOutline(Draw(D, "after"), Ops({{'M', {0, 0}}, {'L', {3, 4}}}));
  // The argument stack holds 48 operands: the rest are dropped.
  const auto Deep = Draw(D, "deep");
  // Of 52 operands, 48 are kept, which makes 24 rlineto pairs. With the moveto that gives 25
  // commands.
  EXPECT_EQ(Deep.size(), 25u);
  // Truncations and flipped bytes of a program read without harm.
  B.GlobalSubrs = {"1 0 rlineto return"};
  B.LocalSubrs = {"0 1 rlineto return"};
  B.Glyphs[1] = "0 0 rmoveto -107 callgsubr -107 callsubr 1 2 3 4 5 6 7 8 rcurveline endchar";
  const std::string Font = B.Build();
  // Every 7th prefix of the font is parsed and every glyph it reports is drawn. Results are
  // ignored: the only check is that each call returns.
  for (size_t Cut = 0; Cut < Font.size(); Cut += 7) {
    TPDFType1Decoder T;
    T.ParseCFF(Font.substr(0, Cut));
    for (int32_t g = 0; g < T.GlyphCount(); ++g) T.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, GIDGlyphKey(g));
  }
  // Every third byte is flipped by XOR 0xA5, one at a time, and the font is parsed and drawn
  // again.
  for (size_t At = 0; At < Font.size(); At += 3) {
    std::string Damaged = Font;
    Damaged[At] = static_cast<char>(Damaged[At] ^ 0xA5);
    TPDFType1Decoder T;
    T.ParseCFF(Damaged);
    for (int32_t g = 0; g < T.GlyphCount(); ++g) T.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, GIDGlyphKey(g));
  }
  // An INDEX whose offsets run past the data has no items.
  TPDFType1Decoder E;
  // Parsing reports success here even though the damaged INDEX yields no glyphs.
  EXPECT_TRUE(E.ParseCFF(std::string("\x01\x00\x04\x01\x00\x01\x01\x01\xff", 9)));
  EXPECT_EQ(E.GlyphCount(), 0);
  // Empty input also counts as success, with no glyphs.
  EXPECT_TRUE(E.ParseCFF(""));
  EXPECT_TRUE(E.ParseCFF(std::string("\x02\x00\x05\x00\x00", 5)));  // CFF2: not read
  EXPECT_EQ(E.GlyphCount(), 0);
}

}  // namespace
