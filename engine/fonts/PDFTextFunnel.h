#pragma once
// TPDFTextFunnel: collects the runs of text that the renderer shows in text mode (PDF points, y
// upwards) and merges them into blocks (words, phrases or lines, depending on the gaps and the
// options), then writes one of the text outputs:
//   - positioned text: one line per block with font, colour, size, the four corner points and the
//     text, optionally followed by a line of character widths (GetTextWithPositions);
//   - a character-grid layout of the page (BuildLayout, then GetLayoutText);
//   - plain text, one block per line (GetTextLines).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/fonts/PDFMatrix.h"
#include "engine/fonts/PDFTextOptions.h"

// One block of merged runs.
struct TPDFTextFunnelBlock {
  // Corner 1 the start of the baseline, 2 its end, 3 the top right, 4 the top left.
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0, X4 = 0, Y4 = 0;
  std::u16string Text;
  std::vector<double> Positions;  // x of each character and of each inserted blank
  std::string FontName;
  std::string MatrixKey;
  std::string ColourText;
  double Size = 0;
  // Layout box in whole units; top and bottom measured downwards from the page top.
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0, Width = 0, Height = 0;
  int32_t Previous = -1, Next = -1;  // neighbours on the layout line (block indices), -1 = none
  int32_t Link3 = -1, Link4 = -1;    // further link fields, always -1
  uint8_t Written = 0;
  int32_t CentreX = 0, CentreY = 0;
};

class TPDFTextFunnel {
 public:
  TPDFTextFunnel();

  // Takes the caller's options record and the page-text option (3..8): the per-word switch for 4
  // and 6, the widths-line switch for 5 and 6; for 7 and 8 the join switches and the
  // box-measuring switch are set whatever the record holds. The area is set when the record's
  // area switch is on.
  void ApplyTextOptions(const TPDFTextOptions& Options, int32_t Option);

  // Restricts the text to left <= x <= left + width, top - height <= y <= top.
  void SetArea(double Left, double Top, double Width, double Height);
  void SetSplitFlag(bool Value) { MergeAllowed = Value; }

  // Adds one run. Matrix: the device matrix; X, Y, Width, Height: the run's box in the space of
  // that matrix; Positions: the x of each character in the same space; ColourText: "#RRGGBB" or
  // the four CMYK components in hexadecimal.
  void AddText(const TPDFMatrix& Matrix, const std::u16string& Text, const std::vector<double>& Positions,
               double X, double Y, double Width, double Height, double Size, const std::string& FontName,
               const std::string& ColourText);

  void Clear();

  void GetTextWithPositions(std::u16string& Text);
  void GetTextLines(std::u16string& Text);
  void BuildLayout();
  void GetLayoutText(std::u16string& Text);

  const std::vector<TPDFTextFunnelBlock>& GetBlocks() const { return Blocks; }

  // Switches (read by the renderer and the page-text caller).
  bool PerWord = false;
  bool WidthsLine = false;
  bool MergeAllowed = true;
  double GapFactor = 0.7;
  bool JoinRegardlessOfFont = false;
  bool JoinRegardlessOfColour = false;
  bool JoinRegardlessOfMatrix = false;
  bool Sort = false;
  bool MeasureBoxes = false;
  bool CMYKColour = false;
  // Written coordinates: origin corner and scale (fixed at 0 and 1 by every caller).
  int32_t OriginCorner = 0;
  double Scale = 1.0;
  double PageWidth = 0;
  double PageHeight = 0;  // height of the page's MediaBox, set by the page-text caller

 private:
  bool AttributesEqual(const TPDFTextFunnelBlock& Block, const std::string& FontName,
                       const std::string& ColourText, const std::string& MatrixKey) const;
  void PrepareBlocks();
  void SortListByTopLeft();
  std::string WriteX(double X) const;
  std::string WriteY(double Y) const;

  std::vector<TPDFTextFunnelBlock> Blocks;
  std::vector<int32_t> List;  // block indices in output order
  bool AreaSwitch = false;
  double AreaLeft = 0, AreaTop = 0, AreaRight = 0, AreaBottom = 0;
};
