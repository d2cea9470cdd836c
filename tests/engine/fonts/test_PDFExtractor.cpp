// The direct text extractor over a font source with known widths: the movement rules for blanks
// and line breaks, TJ spacing, colours, the positioned lines of mode 2, inline images, the
// cleaning pass, and content that is damaged.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFExtractor.h"
#include "support/TestSupport.h"

namespace {

std::string Narrow(const std::u16string& Text) {
  std::string Out;
  for (char16_t C : Text) {
    if (C < 0x80) {
      Out.push_back(static_cast<char>(C));
    } else {
      Out += "<U+" + std::to_string(static_cast<int>(C)) + ">";
    }
  }
  return Out;
}

// Fonts by object number: 5 a simple font with a space 280 wide, 6 one with a space 250 wide,
// 7 a composite font with two-byte codes. Every other code is 500 wide; the code text of a
// simple font's code is the code itself.
class TFakeFonts final : public TPDFExtractorFonts {
 public:
  bool SelectFontByRef(TPDFIndRef* Reference) override {
    const int32_t N = Reference->ObjectNumber;
    if ((N < 5 || N > 7) && (N < 12 || N > 14)) return false;
    Current = N;
    Widths.fill(N >= 12 ? 50 : 500);
    Widths[32] = N == 12 ? 25 : N == 13 ? 750 : N == 14 ? 0 : N == 6 ? 250 : 280;
    for (int32_t C = 0; C < 256; ++C) Texts[static_cast<size_t>(C)] = std::string(1, static_cast<char>(C));
    if (SpaceIsComma) Texts[32] = ",";
    return true;
  }
  bool HasCurrentFont() const override { return Current != 0; }
  const TGlyphWidths& CurrentWidths() const override { return Widths; }
  const TGlyphNames& CurrentCodeTexts() const override { return Texts; }
  bool CurrentComposite() const override { return Current == 7; }
  std::vector<uint16_t> StringToCodes(std::string_view Bytes) const override {
    std::vector<uint16_t> Codes;
    for (size_t I = 0; I + 1 < Bytes.size(); I += 2)
      Codes.push_back(static_cast<uint16_t>(static_cast<unsigned char>(Bytes[I]) << 8 | static_cast<unsigned char>(Bytes[I + 1])));
    return Codes;
  }
  double CodeWidth(uint32_t Code) const override { return Code == 0x4E2D ? 900 : 1000; }
  std::u16string CodeToUnicode(uint32_t Code) const override {
    if (Current == 7) return Code == 0x4E2D ? u"\u4E2D" : u"";
    if (SpaceIsComma && Code == 32) return u",";
    return std::u16string(1, static_cast<char16_t>(Code));
  }

  int32_t Current = 0;
  bool SpaceIsComma = false;
  TGlyphWidths Widths{};
  TGlyphNames Texts;
};

class PDFExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Objects[5] = Pool.ParseObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    Objects[6] = Pool.ParseObject("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    Objects[7] = Pool.ParseObject("<< /Type /Font /Subtype /Type0 /BaseFont /MingLiU >>");
    Objects[8] = Pool.ParseObject("<< /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 << /BaseFont /Direct >> /F5 12 0 R "
                                  "/F6 13 0 R /F7 14 0 R >>");
    // A Type3 font: its widths (50, the space 25) are in glyph space, 0.01 of text space.
    Objects[12] = Pool.ParseObject("<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] >>");
    Objects[13] = Pool.ParseObject("<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] >>");
    Objects[14] = Pool.ParseObject("<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] >>");
    // Form XObjects: one with its own fonts (/F1 is object 6 there), one that draws itself, a
    // chain of forms each drawing the next twice, and an image.
    Objects[9] = Form("BT /F1 12 Tf (Inside) Tj ET", "/Resources << /Font << /F1 6 0 R >> >>");
    Objects[10] = Form("BT (L) Tj ET /Loop Do", "");
    for (int32_t N = 20; N < 60; ++N)
      Objects[N] = Form("BT (x) Tj ET /Next Do /Next Do",
                        "/Resources << /Font 8 0 R /XObject << /Next " + std::to_string(N + 1) + " 0 R >> >>");
    Objects[11] = Pool.ParseObject("<< /Subtype /Image /Width 1 /Height 1 >>");
    Pool.OnLookup = [this](TPDFIndRef*, int32_t N, int32_t) -> TPDFObject* {
      auto Found = Objects.find(N);
      return Found == Objects.end() ? nullptr : Found->second;
    };
    Resources = PDFCast<TPDFDictionary>(
        Pool.ParseObject("<< /Font 8 0 R /XObject << /Fm1 9 0 R /Loop 10 0 R /Laughs 20 0 R /Img 11 0 R >> >>"));
  }

  TPDFObject* Form(const std::string& Content, const std::string& Entries) {
    return Pool.NewStreamWithDictionary(
        Content, PDFCast<TPDFDictionary>(Pool.ParseObject("<< /Type /XObject /Subtype /Form " + Entries + " >>")));
  }

  std::string Extract(std::string_view Content, int32_t Mode) {
    TPDFExtractor Extractor(Resources, &Fonts);
    std::u16string Text;
    Extractor.ExtractText(Content, Mode, Text);
    return Narrow(Text);
  }

  TPDFStructure Pool;
  std::map<int32_t, TPDFObject*> Objects;
  TPDFDictionary* Resources = nullptr;
  TFakeFonts Fonts;
};

struct TCase {
  const char* Name;
  const char* Content;
  int32_t Mode;
  const char* Expected;
};

TEST_F(PDFExtractorTest, WorkedExamples) {
  const TCase Cases[] = {
      // The first move gives a blank (trimmed) and two breaks; the second goes back by the text's
      // width (a blank) and down by 14: 10.2 <= 14 < 20.4, one break.
      {"Td Tj Td", "BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -14 Td (World) Tj ET", 0, "\r\n\r\nHello \r\nWorld"},
      {"down twice the size", "BT /F1 10 Tf (A) Tj 0 -20 Td (B) Tj ET", 0, "A \r\n\r\nB"},
      {"down between the limits", "BT /F1 10 Tf (A) Tj 0 -12 Td (B) Tj ET", 0, "A \r\nB"},
      {"small move", "BT /F1 10 Tf (A) Tj 0 -8 Td (B) Tj ET", 0, "A B"},
      {"TJ -300, space 250", "BT /F2 10 Tf [(A) -300 (B)] TJ ET", 0, "A B"},
      {"TJ -100, space 250", "BT /F2 10 Tf [(A) -100 (B)] TJ ET", 0, "AB"},
      {"rg 1 0 0", "1 0 0 rg BT /F1 12 Tf 72 700 Td (Hi) Tj ET", 2, "72,700,#FF0000,12,\"Helvetica\",\"Hi\"\r\n"},
      {"g 0.5", "0.5 g BT /F2 9.5 Tf (x) Tj ET", 2, "0,0,#808080,9.5,\"Times-Roman\",\"x\"\r\n"},
      {"quote in mode 2", "BT /F1 12 Tf (say \"x\") Tj ET", 2, "0,0,#000000,12,\"Helvetica\",\"say \\\"x\\\"\"\r\n"},
      {"3 T*", "BT /F1 12 Tf (A) Tj T* T* T* (B) Tj ET", 0, "A\r\nB"},
      {"4 T*", "BT /F1 12 Tf (A) Tj T* T* T* T* (B) Tj ET", 0, "A\r\n\r\nB"},
      {"inline image without EI", "BT /F1 12 Tf (A) Tj ET BI /W 1 /H 1 ID \x01\x02 (B) Tj", 0, "A"},
      {"mode 5", "BT /F1 12 Tf (A) Tj ET", 5, ""},
      {"mode 1", "BT /F1 12 Tf (A) Tj ET", 1, ""},
  };
  for (const TCase& C : Cases) {
    Fonts.Current = 0;
    EXPECT_EQ(Extract(C.Content, C.Mode), C.Expected) << C.Name;
  }
}

TEST_F(PDFExtractorTest, OperatorsAndSpacing) {
  const TCase Cases[] = {
      // Inline image data holding "EI" without white space around it is skipped whole.
      {"EI inside data", "BT /F1 12 Tf (A) Tj ET BI /W 1 ID abEIcd (B) Tj\nEI BT (C) Tj ET", 0, "AC"},
      {"EI at the end", "BT /F1 12 Tf (A) Tj BI ID xx EI", 0, "A"},
      // Character spacing above the space's width spreads a TJ string with blanks.
      {"Tc spreads TJ", "BT /F2 10 Tf 5 Tc [(AB)] TJ ET", 0, "A B"},
      {"Tc below the limit", "BT /F2 10 Tf 2 Tc [(AB)] TJ ET", 0, "AB"},
      // The scale of Tm multiplies the font size in the rules: 14 / (1 x 10) as one break.
      {"Tm scale", "BT /F1 1 Tf 10 0 0 10 72 700 Tm (A) Tj 0 -1.4 Td (B) Tj ET", 0, "\r\n\r\nA \r\nB"},
      // Td back into the last shown text (A is 5 wide at size 10; half a blank is 1.4): letters
      // kerned against each other, raised or lowered less than half the size, stay one word, as
      // in a logo; a move back past the last glyph, or half the size down, is a word break.
      {"kerned back", "BT /F1 10 Tf 10 0 Td (A) Tj 3 0 Td (B) Tj ET", 0, "AB"},
      {"kerned back, raised", "BT /F1 10 Tf 10 0 Td (A) Tj 3 2 Td (B) Tj ET", 0, "AB"},
      {"kerned back, lowered", "BT /F1 10 Tf 10 0 Td (AB) Tj 6 -3 Td (C) Tj 4 3 Td (D) Tj ET", 0, "ABCD"},
      {"back before the text", "BT /F1 10 Tf 10 0 Td (A) Tj -2 0 Td (B) Tj ET", 0, "A B"},
      {"back and down a line", "BT /F1 10 Tf 10 0 Td (A) Tj 1 -6 Td (B) Tj ET", 0, "A B"},
      {"gap ahead", "BT /F1 10 Tf (A) Tj 7 0 Td (B) Tj ET", 0, "A B"},
      {"kern ahead", "BT /F1 10 Tf (A) Tj 6 0 Td (B) Tj ET", 0, "AB"},
      // TD: the blank test against the width of one space byte (280 x 10 / 1000 = 2.8).
      {"TD blank", "BT /F1 10 Tf (A) Tj 0 0 TD 8 0 TD (B) Tj ET", 0, "A B"},
      {"TD no blank", "BT /F1 10 Tf 0 0 TD 2 0 TD (B) Tj ET", 0, "B"},
      // TD sets the leading that T* uses: back to the line start and 12 down, no extra break.
      {"TD leading", "BT /F1 10 Tf 0 -12 TD (A) Tj T* (B) Tj ET", 2,
       "0,-12,#000000,10,\"Helvetica\",\"A\"\r\n0,-24,#000000,10,\"Helvetica\",\"B\"\r\n"},
      // Apostrophe and double quote: a break unless one is there, then the string.
      {"quote operators", "BT /F1 12 Tf (A) Tj (B) ' 1 2 (C) \" ET", 0, "A\r\nB\r\nC"},
      // A line of one blank disappears.
      {"blank line", "BT /F1 12 Tf (A) Tj T* ( ) Tj T* (B) Tj ET", 0, "A\r\nB"},
      {"composite", "BT /F3 12 Tf <4E2D> Tj ET", 0, "<U+20013>"},
      // Mode 2 writes the x where the TJ started; x moves by the widths and the numbers.
      {"TJ positions", "BT /F1 10 Tf 100 200 Td [(A) -300 (B)] TJ (C) Tj ET", 2,
       "100,200,#000000,10,\"Helvetica\",\"A B\"\r\n113,200,#000000,10,\"Helvetica\",\"C\"\r\n"},
      {"hex and escapes", "BT /F1 12 Tf <41 42> Tj (\\103\\(\\)) Tj ET", 0, "ABC()"},
      {"NUL to blank", "BT /F1 12 Tf <410042> Tj ET", 0, "A B"},
  };
  for (const TCase& C : Cases) {
    Fonts.Current = 0;
    EXPECT_EQ(Extract(C.Content, C.Mode), C.Expected) << C.Name;
  }
}

TEST_F(PDFExtractorTest, DamagedContentIsSkippedTokenByToken) {
  const TCase Cases[] = {
      {"show before any font", "BT (A) Tj /F1 12 Tf (B) Tj ET", 0, "B"},
      // The size stays 12: a move of 21 is two breaks (at 30 it would be one).
      {"missing font resource", "BT /F1 12 Tf (A) Tj /F9 30 Tf 0 -21 Td (B) Tj ET", 0, "A \r\n\r\nB"},
      {"direct font dictionary", "BT /F4 12 Tf (A) Tj ET", 0, ""},
      {"bad numbers", "BT /F1 12 Tf abc def Td (A) Tj 1.2.3 Tc (B) Tj x y z TJ ET", 0, "AB"},
      {"unterminated string", "BT /F1 12 Tf (AB) Tj (CD", 0, "AB"},
      {"unterminated array", "BT /F1 12 Tf [(AB) -300 (CD)", 0, ""},
      {"unterminated hex", "BT /F1 12 Tf <4142", 0, ""},
      {"nested parentheses", "BT /F1 12 Tf (a(b)c) Tj ET", 0, "a(b)c"},
      // Only the quote operators' line break is left: it comes before the (skipped) show.
      {"operators without operands", "Tm Td TD Tf TL Tw Tc rg g TJ Tj ' \"", 0, "\r\n"},
      {"huge numbers", "BT /F1 1e999 Tf 99999999999999999999999999 0 0 99999999999999999999999999 0 0 Tm (A) Tj ET", 2,
       "0,0,#000000,12,\"Helvetica\",\"A\"\r\n"},
  };
  for (const TCase& C : Cases) {
    Fonts.Current = 0;
    EXPECT_EQ(Extract(C.Content, C.Mode), C.Expected) << C.Name;
  }
}

TEST_F(PDFExtractorTest, MendedFaults) {
  const TCase Cases[] = {
      // Names and operators are split at delimiters: "TJ/F2" is TJ, then /F2.
      {"delimiters", "BT /F1 10 Tf[(A)]TJ/F2 10 Tf 0 -20 Td[(B)]TJ ET", 2,
       "0,0,#000000,10,\"Helvetica\",\"A\"\r\n0,-20,#000000,10,\"Times-Roman\",\"B\"\r\n"},
      {"comments", "BT /F1 10 Tf % a comment with ( and [\n(A) Tj ET", 0, "A"},
      {"dictionaries", "/Span <</ActualText <FEFF0041> /MCID 0>>BDC BT /F1 10 Tf (B) Tj ET EMC", 0, "B"},
      // Glyphs placed one by one with Tm and Td: only the net movement between shows counts.
      {"per glyph", "/F1 12 Tf BT 1 0 0 -1 0 12 Tm (N) Tj ET BT 1 0 0 -1 0 12 Tm 6 0 Td (a) Tj ET "
                    "BT 1 0 0 -1 0 12 Tm 20 0 Td (x) Tj ET", 0, "\r\nNa x"},
      // Composite fonts: a blank never splits a two-byte code.
      {"composite TJ", "BT /F3 12 Tf [<4E2D> -300 <4E2D>] TJ ET", 0, "<U+20013> <U+20013>"},
      {"composite Tc", "BT /F3 12 Tf 9 Tc [<4E2D4E2D>] TJ ET", 0, "<U+20013> <U+20013>"},
      // Composite widths by code: 900 x 10 / 1000 = 9 per glyph, so a Td by 9 joins the glyphs.
      {"composite widths", "BT /F3 10 Tf <4E2D> Tj 9 0 Td <4E2D> Tj 20 0 Td <4E2D> Tj ET", 2,
       "0,0,#000000,10,\"MingLiU\",\"<U+20013>\"\r\n9,0,#000000,10,\"MingLiU\",\"<U+20013>\"\r\n"
       "29,0,#000000,10,\"MingLiU\",\"<U+20013>\"\r\n"},
      {"composite moves", "BT /F3 10 Tf <4E2D> Tj 9 0 Td <4E2D> Tj 20 0 Td <4E2D> Tj ET", 0,
       "<U+20013><U+20013> <U+20013>"},
      // Type3 widths scaled by the font matrix: 500 and a space of 250 in text space.
      {"Type3 widths", "BT /F5 10 Tf (A) Tj 5 0 Td (B) Tj [(C) -100 (D)] TJ ET", 0, "ABCD"},
      // A space code whose width the font does not give (750 before the font matrix) or gives as
      // 0: the default 280 stands, so a kern of -100 is no blank and -300 is.
      {"Type3 space missing", "BT /F6 10 Tf [(C) -100 (D) -300 (E)] TJ ET", 0, "CD E"},
      {"Type3 space of no width", "BT /F7 10 Tf [(C) -100 (D) -300 (E)] TJ ET", 0, "CD E"},
      // Text inside a form XObject, with the form's own fonts.
      {"form", "BT /F1 12 Tf (A) Tj ET /Fm1 Do /Img Do /Missing Do", 2,
       "0,0,#000000,12,\"Helvetica\",\"A\"\r\n6,0,#000000,12,\"Times-Roman\",\"Inside\"\r\n"},
      {"form drawing itself", "BT /F1 12 Tf ET /Loop Do", 0, "L"},
  };
  for (const TCase& C : Cases) {
    Fonts.Current = 0;
    EXPECT_EQ(Extract(C.Content, C.Mode), C.Expected) << C.Name;
  }
  // A font whose code 32 is a comma (and no code is a blank): the blanks that TJ and the
  // character spacing put between texts are blanks, not the text of code 32.
  Fonts.SpaceIsComma = true;
  EXPECT_EQ(Extract("BT /F1 10 Tf [(A) -300 (B)] TJ ET", 0), "A B");
  EXPECT_EQ(Extract("BT /F1 10 Tf 9 Tc [(AB)] TJ ET", 0), "A B");
  EXPECT_EQ(Extract("BT /F1 10 Tf (A B) Tj ET", 0), "A,B");
}

TEST_F(PDFExtractorTest, FormsDrawingFormsEndSoon) {
  // Forty forms each drawing the next twice: the budget of form bytes ends the walk.
  const double Start = orvtest::ThreadCpuSeconds();  // the work done, whatever else runs
  const std::string Text = Extract("BT /F1 12 Tf ET /Laughs Do", 0);
  EXPECT_LT(orvtest::ThreadCpuSeconds() - Start, 20.0);
  EXPECT_GT(Text.size(), 100u);
  EXPECT_LT(Text.size(), size_t{TPDFExtractor::MaxFormBytes / TPDFExtractor::FormCost} * 8);
}

TEST_F(PDFExtractorTest, BaseFontNamesAreCachedAndFontsCarryOver) {
  TPDFExtractor Extractor(Resources, &Fonts);
  std::u16string Text;
  Extractor.ExtractText("BT /F1 12 Tf (A) Tj /F2 12 Tf (B) Tj /F1 12 Tf (C) Tj ET", 2, Text);
  EXPECT_EQ(Narrow(Text),
            "0,0,#000000,12,\"Helvetica\",\"A\"\r\n6,0,#000000,12,\"Times-Roman\",\"B\"\r\n"
            "12,0,#000000,12,\"Helvetica\",\"C\"\r\n");
  // The collection's current font carries over to the next extraction.
  Extractor.ExtractText("BT (D) Tj ET", 0, Text);
  EXPECT_EQ(Narrow(Text), "D");
}

}  // namespace
