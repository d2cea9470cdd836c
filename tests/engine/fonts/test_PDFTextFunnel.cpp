// The text funnel: merging runs into blocks by gap, attributes, area and per-word mode, and the
// positioned-text, plain-line and layout outputs.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine/fonts/PDFTextFunnel.h"

namespace {

std::string Narrow(const std::u16string& Text) {
  std::string Out;
  for (char16_t C : Text) Out.push_back(C < 0x80 ? static_cast<char>(C) : '?');
  return Out;
}

// A run of N characters each CharWidth wide, its box from (X, Y), height = size.
void AddRun(TPDFTextFunnel& Funnel, const std::u16string& Text, double X, double Y, double Size,
            double CharWidth, const std::string& Font = "F1", const std::string& Colour = "#000000",
            const TPDFMatrix& Matrix = PDFIdentityMatrix) {
  std::vector<double> Positions;
  for (size_t I = 0; I < Text.size(); ++I) Positions.push_back(X + CharWidth * static_cast<double>(I));
  Funnel.AddText(Matrix, Text, Positions, X, Y, CharWidth * static_cast<double>(Text.size()), Size, Size, Font,
                 Colour);
}

struct TGapCase {
  double Gap;         // in units of the size
  double GapFactor;
  bool PerWord;
  bool MergeAllowed;  // the split flag before the second run
  const char* Lines;  // GetTextLines
};

TEST(PDFTextFunnel, GapsDecideJoinBlankOrNewBlock) {
  const TGapCase Cases[] = {
      {0.05, 0.7, false, true, "HelloWorld\r\n"},     // pass 1: nearer than a tenth of the size
      {0.1, 0.7, false, true, "HelloWorld\r\n"},      // pass 1 fails (strict), pass 2 close
      {0.25, 0.7, false, true, "Hello World\r\n"},    // pass 2, not close: a blank
      {0.5, 0.7, false, true, "Hello World\r\n"},
      {1.2, 0.7, false, true, "Hello\r\nWorld\r\n"},  // too far: two blocks
      {0.25, 1.4, false, true, "HelloWorld\r\n"},     // factor 1.4: no-blank limit 0.3 x size
      {0.35, 1.4, false, true, "Hello World\r\n"},
      {0.5, 0.7, true, true, "Hello\r\nWorld\r\n"},   // per word: a word gap starts a block
      {0.1, 0.7, true, true, "HelloWorld\r\n"},       // per word: a close gap still joins
      {0.05, 0.7, true, false, "Hello\r\nWorld\r\n"}, // split flag cleared: no join at all
  };
  for (const TGapCase& C : Cases) {
    TPDFTextFunnel Funnel;
    Funnel.GapFactor = C.GapFactor;
    Funnel.PerWord = C.PerWord;
    const double Size = 10;
    AddRun(Funnel, u"Hello", 72, 700, Size, 6);
    Funnel.SetSplitFlag(C.MergeAllowed);
    AddRun(Funnel, u"World", 72 + 30 + C.Gap * Size, 700, Size, 6);
    std::u16string Text;
    Funnel.GetTextLines(Text);
    EXPECT_EQ(Narrow(Text), C.Lines) << "gap " << C.Gap << " factor " << C.GapFactor << " per word " << C.PerWord;
  }
}

TEST(PDFTextFunnel, JoinedBlockKeepsPositionsOfCharactersAndBlank) {
  TPDFTextFunnel Funnel;
  AddRun(Funnel, u"ab", 10, 100, 10, 5);  // x 10, 15; ends at 20
  AddRun(Funnel, u"cd", 25, 100, 10, 5);  // gap 5 = 0.5 x size: blank at the old end (20)
  ASSERT_EQ(Funnel.GetBlocks().size(), 1u);
  const TPDFTextFunnelBlock& B = Funnel.GetBlocks()[0];
  EXPECT_EQ(Narrow(B.Text), "ab cd");
  EXPECT_EQ(B.Positions, (std::vector<double>{10, 15, 20, 25, 30}));
  EXPECT_DOUBLE_EQ(B.X2, 35);
  EXPECT_DOUBLE_EQ(B.X1, 10);

  // Per word, close: the old end replaces the run's first position.
  TPDFTextFunnel PerWord;
  PerWord.PerWord = true;
  AddRun(PerWord, u"ab", 10, 100, 10, 5);
  AddRun(PerWord, u"cd", 21.25, 100, 10, 5);  // gap 1.25: pass 2, close
  ASSERT_EQ(PerWord.GetBlocks().size(), 1u);
  EXPECT_EQ(PerWord.GetBlocks()[0].Positions, (std::vector<double>{10, 15, 20, 26.25}));
}

TEST(PDFTextFunnel, AttributesAndMatrixKeepBlocksApartUnlessJoinedRegardless) {
  struct TCase {
    const char* Font2;
    const char* Colour2;
    TPDFMatrix Matrix2;
    bool RegardlessFont, RegardlessColour, RegardlessMatrix;
    size_t Blocks;
  };
  const TPDFMatrix Scaled = {2, 0, 0, 2, -72, -700};  // maps (72, 700) to (72, 700)
  const TCase Cases[] = {
      {"F1", "#000000", PDFIdentityMatrix, false, false, false, 1},
      {"F2", "#000000", PDFIdentityMatrix, false, false, false, 2},
      {"F2", "#000000", PDFIdentityMatrix, true, false, false, 1},
      {"F1", "#FF0000", PDFIdentityMatrix, false, false, false, 2},
      {"F1", "#FF0000", PDFIdentityMatrix, false, true, false, 1},
      {"F1", "#000000", Scaled, false, false, false, 2},
      {"F1", "#000000", Scaled, false, false, true, 1},
  };
  for (const TCase& C : Cases) {
    TPDFTextFunnel Funnel;
    Funnel.JoinRegardlessOfFont = C.RegardlessFont;
    Funnel.JoinRegardlessOfColour = C.RegardlessColour;
    Funnel.JoinRegardlessOfMatrix = C.RegardlessMatrix;
    AddRun(Funnel, u"ab", 62, 700, 10, 5);
    // Second run starts exactly at the first one's end, (72, 700) on the page.
    AddRun(Funnel, u"cd", 72, 700, 10, 5, C.Font2, C.Colour2, C.Matrix2);
    EXPECT_EQ(Funnel.GetBlocks().size(), C.Blocks) << C.Font2 << " " << C.Colour2 << " " << C.Matrix2[0];
  }
}

TEST(PDFTextFunnel, AreaDropsRunsWhoseStartLiesOutside) {
  TPDFTextFunnel Funnel;
  Funnel.SetArea(50, 720, 100, 40);  // 50..150 x 680..720
  AddRun(Funnel, u"in", 50, 680, 10, 5);      // on the corner: kept
  AddRun(Funnel, u"out", 160, 700, 10, 5);    // right of the area
  AddRun(Funnel, u"low", 60, 600, 10, 5);     // below
  AddRun(Funnel, u"edge", 140, 720, 10, 20);  // start inside, end outside: kept
  std::u16string Text;
  Funnel.GetTextLines(Text);
  EXPECT_EQ(Narrow(Text), "in\r\nedge\r\n");

  TPDFTextFunnel FromOptions;
  TPDFTextOptions Options;
  Options.AreaSwitch = true;
  Options.AreaLeft = 0, Options.AreaTop = 100, Options.AreaWidth = 10, Options.AreaHeight = 10;
  FromOptions.ApplyTextOptions(Options, 8);
  AddRun(FromOptions, u"x", 50, 50, 10, 5);
  EXPECT_TRUE(FromOptions.GetBlocks().empty());
  EXPECT_TRUE(FromOptions.JoinRegardlessOfFont && FromOptions.JoinRegardlessOfColour &&
              FromOptions.JoinRegardlessOfMatrix && FromOptions.MeasureBoxes);
}

TEST(PDFTextFunnel, PositionedTextLinesWithEscapesAndWidths) {
  TPDFTextFunnel Funnel;
  Funnel.WidthsLine = true;
  std::vector<double> Positions = {72, 78.5, 84.25};
  Funnel.AddText(PDFIdentityMatrix, u"a\"\r", Positions, 72, 700, 18.125, 12.5, 12.345, "Helvetica", "#FF0000");
  std::u16string Text;
  Funnel.GetTextWithPositions(Text);
  EXPECT_EQ(Narrow(Text),
            "\"Helvetica\",#FF0000,12.35,72,700,90.125,700,90.125,712.5,72,712.5,\"a\\\" \"\r\n"
            "6.5,5.75,5.875\r\n");

  // A rotated matrix: the corners are mapped through it.
  TPDFTextFunnel Rotated;
  const TPDFMatrix Quarter = {0, 1, -1, 0, 300, 100};
  Rotated.AddText(Quarter, u"r", {0}, 0, 0, 10, 5, 5, "F", "#000000");
  Rotated.GetTextWithPositions(Text);
  EXPECT_EQ(Narrow(Text), "\"F\",#000000,5,300,100,300,110,295,110,295,100,\"r\"\r\n");
}

TEST(PDFTextFunnel, SortOrdersByTopThenLeft) {
  TPDFTextFunnel Funnel;
  Funnel.PageHeight = 800;
  Funnel.Sort = true;
  AddRun(Funnel, u"low", 72, 100, 10, 5);
  AddRun(Funnel, u"right", 300, 700, 10, 5);
  AddRun(Funnel, u"left", 72, 700, 10, 5);
  std::u16string Text;
  Funnel.GetTextLines(Text);
  EXPECT_EQ(Narrow(Text), "left\r\nright\r\nlow\r\n");
}

TEST(PDFTextFunnel, LayoutPlacesLinesAndColumns) {
  TPDFTextFunnel Funnel;
  Funnel.PageHeight = 800;
  // Box top at 800 - 720 = 80: line 10, so 8 empty lines before it; left 100: column 20, the text
  // from column 21.
  AddRun(Funnel, u"Head", 100, 710, 10, 5);
  // A block on the same line further right, and a block 200 high centred on that line: never an
  // anchor itself, it is chained to the line's anchor.
  AddRun(Funnel, u"Next", 200, 710, 10, 5, "F2");
  Funnel.AddText(PDFIdentityMatrix, u"Tall", {300, 305, 310, 315}, 300, 615, 20, 200, 10, "F3", "#000000");
  // A second line lower on the page.
  AddRun(Funnel, u"Second", 100, 690, 10, 5);
  Funnel.BuildLayout();
  std::u16string Text;
  Funnel.GetLayoutText(Text);
  // "Second": top 100, line round(12.5) = 12 (halves to even), straight after line 10's.
  std::string Expected;
  for (int I = 0; I < 8; ++I) Expected += "\r\n";
  Expected += std::string(21, ' ') + "Head" + std::string(41 - 25, ' ') + "Next" + std::string(61 - 45, ' ') +
              "Tall\r\n" + std::string(21, ' ') + "Second\r\n";
  EXPECT_EQ(Narrow(Text), Expected);
}

TEST(PDFTextFunnel, LayoutEndsOnHostileBoxes) {
  // Random boxes, mirrored and huge ones included: the layout always ends, its lines never pass
  // 500 columns and the number of lines stays bounded by the page.
  std::mt19937 Random(12345);
  std::uniform_real_distribution<double> Coord(-2000, 12000);
  std::uniform_real_distribution<double> Extent(-50, 50);
  for (int Round = 0; Round < 200; ++Round) {
    TPDFTextFunnel Funnel;
    Funnel.PageHeight = 792;
    Funnel.JoinRegardlessOfFont = Round % 2 == 0;
    const int Count = 2 + Round % 30;
    for (int I = 0; I < Count; ++I) {
      const double X = Coord(Random);
      const double Y = Round % 3 == 0 ? 700 + Extent(Random) / 10 : Coord(Random);
      Funnel.AddText(PDFIdentityMatrix, u"w", {X}, X, Y, Extent(Random), Extent(Random), 10,
                     "F" + std::to_string(I), "#000000");
    }
    Funnel.AddText(PDFIdentityMatrix, u"far", {0}, 1e300, -1e300, 1e300, 1e300, 10, "G", "#000000");
    Funnel.BuildLayout();
    std::u16string Text;
    Funnel.GetLayoutText(Text);
    size_t Lines = 0, LineLength = 0;
    for (char16_t C : Text) {
      if (C == u'\n') {
        ++Lines;
        LineLength = 0;
      } else if (C != u'\r') {
        EXPECT_LT(++LineLength, 501u);
      }
    }
    EXPECT_LT(Lines, 1300u + Funnel.GetBlocks().size());
  }
}

}  // namespace
