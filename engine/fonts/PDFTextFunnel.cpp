/*
 * Collects the positioned text runs of a page into blocks and writes them out as plain lines, as
 * lines with coordinates, or as a layout that mimics the page with blanks and empty lines. AddText
 * maps each run to page space and, under the options set by ApplyTextOptions and SetArea, merges
 * it into an earlier block that it continues. Blocks accumulate until Clear. Every writer calls
 * PrepareBlocks, which rounds the boxes to whole units with y measured down from PageHeight and
 * fills List with block indexes. GetLayoutText relies on BuildLayout having linked the blocks of
 * each line through Next and Previous first.
 */
#include "engine/fonts/PDFTextFunnel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/OrvelPDFUtils.h"

namespace {

// Whole units of a coordinate: rounded to nearest (halves to even), clamped so that sums and
// differences of two of them stay within 32 bits; NaN gives 0.
int32_t RoundUnit(double Value) {
  // The cast of NaN would be undefined. The sum of two clamped values, 2e9, stays below
  // 2,147,483,647.
  if (std::isnan(Value)) return 0;
  constexpr double Limit = 1.0e9;
  Value = std::clamp(Value, -Limit, Limit);
  return static_cast<int32_t>(std::nearbyint(Value));
}

// Each byte becomes the UTF-16 unit of the same value, so the bytes are read as Latin-1.
void AppendLatin(std::u16string& Out, const std::string& Text) {
  for (unsigned char C : Text) Out.push_back(static_cast<char16_t>(C));
}

// The text of a block as the outputs write it: CR becomes a blank, a double quote gets a
// backslash before it.
void AppendBlockText(std::u16string& Out, const std::u16string& Text) {
  for (char16_t C : Text) {
    if (C == u'\r') {
      Out.push_back(u' ');
    } else if (C == u'"') {
      Out.push_back(u'\\');
      Out.push_back(u'"');
    } else {
      Out.push_back(C);
    }
  }
}

// Capacity grows by the larger of Extra and 1024 units, and only when the coming append would not
// fit.
void Reserve(std::u16string& Out, size_t Extra) {
  if (Out.size() + Extra > Out.capacity()) Out.reserve(Out.capacity() + std::max<size_t>(Extra, 1024));
}

double Distance(double X1, double Y1, double X2, double Y2) { return std::hypot(X2 - X1, Y2 - Y1); }

}  // namespace

TPDFTextFunnel::TPDFTextFunnel() = default;

// Options 4 and 6 set PerWord, and 5 and 6 add a widths line. Options 7 and 8 join across font,
// colour and matrix and measure boxes, whatever Options say.
void TPDFTextFunnel::ApplyTextOptions(const TPDFTextOptions& Options, int32_t Option) {
  GapFactor = Options.GapFactor;
  JoinRegardlessOfFont = Options.JoinRegardlessOfFont;
  JoinRegardlessOfColour = Options.JoinRegardlessOfColour;
  JoinRegardlessOfMatrix = Options.JoinRegardlessOfMatrix;
  Sort = Options.Sort;
  CMYKColour = Options.CMYKColour;
  MeasureBoxes = Options.MeasureBoxes;
  PerWord = Option == 4 || Option == 6;
  WidthsLine = Option == 5 || Option == 6;
  if (Option == 7 || Option == 8) {
    JoinRegardlessOfFont = true;
    JoinRegardlessOfColour = true;
    JoinRegardlessOfMatrix = true;
    MeasureBoxes = true;
  }
  if (Options.AreaSwitch) SetArea(Options.AreaLeft, Options.AreaTop, Options.AreaWidth, Options.AreaHeight);
}

// y grows upward. Left 0, Top 800, Width 600 and Height 200 accept x from 0 to 600 and y from 600
// to 800.
void TPDFTextFunnel::SetArea(double Left, double Top, double Width, double Height) {
  AreaSwitch = true;
  AreaLeft = Left;
  AreaTop = Top;
  AreaRight = Left + Width;
  AreaBottom = Top - Height;
}

void TPDFTextFunnel::Clear() {
  Blocks.clear();
  List.clear();
}

bool TPDFTextFunnel::AttributesEqual(const TPDFTextFunnelBlock& Block, const std::string& FontName,
                                     const std::string& ColourText, const std::string& MatrixKey) const {
  if (!JoinRegardlessOfFont && Block.FontName != FontName) return false;
  if (!JoinRegardlessOfColour && Block.ColourText != ColourText) return false;
  if (!JoinRegardlessOfMatrix && Block.MatrixKey != MatrixKey) return false;
  return true;
}

void TPDFTextFunnel::AddText(const TPDFMatrix& Matrix, const std::u16string& Text,
                             const std::vector<double>& Positions, double X, double Y, double Width,
                             double Height, double Size, const std::string& FontName,
                             const std::string& ColourText) {
  // Corner 1 starts the baseline, corner 2 ends it, and corners 3 and 4 lie above corners 2 and 1.
  const TPDFPoint C1 = TransformPoint(Matrix, {X, Y});
  const TPDFPoint C2 = TransformPoint(Matrix, {X + Width, Y});
  const TPDFPoint C3 = TransformPoint(Matrix, {X + Width, Y + Height});
  const TPDFPoint C4 = TransformPoint(Matrix, {X, Y + Height});
  // Only corner 1 is tested, so a run is kept or dropped whole by where it starts.
  if (AreaSwitch && !(C1.X >= AreaLeft && C1.X <= AreaRight && C1.Y >= AreaBottom && C1.Y <= AreaTop)) return;

  // The translation is left out of the key, so runs of equal scale and rotation match wherever
  // they are placed.
  std::string MatrixKey;
  for (int I = 0; I < 4; ++I) MatrixKey += FormatPDFNumber(4, Matrix[I]);

  // Character positions in page space, from the run's corner 1.
  std::vector<double> Mapped;
  Mapped.reserve(Positions.size());
  // Positions are shifted to the first one and scaled by the horizontal factor only: 10, 16 and 22
  // with Matrix[0] = 2 and C1.X = 100 give 100, 112 and 124.
  for (double P : Positions) Mapped.push_back((P - Positions.front()) * Matrix[0] + C1.X);

  int32_t Match = -1;
  bool Pass2 = false;
  bool Close = false;
  // Pass 1 looks for a block that this run continues directly: corner 1 lies within Size/10 of the
  // block's end, or inside its span on exactly its baseline. The first block in order wins.
  if (MergeAllowed) {
    for (size_t I = 0; I < Blocks.size() && Match < 0; ++I) {
      const TPDFTextFunnelBlock& B = Blocks[I];
      if (!AttributesEqual(B, FontName, ColourText, MatrixKey)) continue;
      double D = Distance(B.X2, B.Y2, C1.X, C1.Y);
      if (C1.X > B.X1 && C1.X < B.X2 && C1.Y == B.Y2) D = 0;
      if (Size / 10 > D) Match = static_cast<int32_t>(I);
    }
    // Pass 2 allows a gap: baselines within 2 units and an end within Size. Close marks a gap too
    // narrow for a word break; with GapFactor 0.7 and Size 10, that means under 1.5.
    if (Match < 0) {
      for (size_t I = 0; I < Blocks.size() && Match < 0; ++I) {
        const TPDFTextFunnelBlock& B = Blocks[I];
        if (!AttributesEqual(B, FontName, ColourText, MatrixKey)) continue;
        const double D = Distance(B.X2, B.Y2, C1.X, C1.Y);
        if (std::fabs(B.Y2 - C1.Y) < 2 && D < Size) {
          Match = static_cast<int32_t>(I);
          Pass2 = true;
          Close = D < Size * (GapFactor / 0.7) * 0.15;
        }
      }
    }
  }

  bool Joined = false;
  if (Match >= 0) {
    TPDFTextFunnelBlock& B = Blocks[static_cast<size_t>(Match)];
    // Direct continuations and close gaps join without a space. Without PerWord, a wide gap joins
    // with a space placed at the block's old end. With PerWord, a close gap takes the old end as
    // its first position, and a wide gap starts a new block.
    if (!Pass2 || (!PerWord && Close)) {
      B.Text += Text;
      B.Positions.insert(B.Positions.end(), Mapped.begin(), Mapped.end());
      Joined = true;
    } else if (!PerWord) {
      B.Text += u' ';
      B.Text += Text;
      B.Positions.push_back(B.X2);
      B.Positions.insert(B.Positions.end(), Mapped.begin(), Mapped.end());
      Joined = true;
    } else if (Close) {
      B.Text += Text;
      B.Positions.push_back(B.X2);
      if (!Mapped.empty()) B.Positions.insert(B.Positions.end(), Mapped.begin() + 1, Mapped.end());
      Joined = true;
    }
    // Only the end corners move; corners 1 and 4 keep the first run's start.
    if (Joined) {
      B.X2 = C2.X;
      B.Y2 = C2.Y;
      B.X3 = C3.X;
      B.Y3 = C3.Y;
    }
  }
  if (!Joined) {
    TPDFTextFunnelBlock B;
    B.X1 = C1.X, B.Y1 = C1.Y, B.X2 = C2.X, B.Y2 = C2.Y;
    B.X3 = C3.X, B.Y3 = C3.Y, B.X4 = C4.X, B.Y4 = C4.Y;
    B.Text = Text;
    B.Positions = std::move(Mapped);
    B.FontName = FontName;
    B.MatrixKey = std::move(MatrixKey);
    B.ColourText = ColourText;
    B.Size = Size;
    Blocks.push_back(std::move(B));
  }
  MergeAllowed = true;
}

// Uses corners 1 and 3 only. PageHeight 800, Y1 100 and Y3 112 give Top 688, Bottom 700 and Height
// 12. Links are reset, and List takes the blocks in the order they were added.
void TPDFTextFunnel::PrepareBlocks() {
  const double H = PageHeight;
  List.clear();
  List.reserve(Blocks.size());
  for (size_t I = 0; I < Blocks.size(); ++I) {
    TPDFTextFunnelBlock& B = Blocks[I];
    B.Left = RoundUnit(B.X1);
    B.Top = RoundUnit(H - B.Y3);
    B.Right = RoundUnit(B.X3);
    B.Bottom = RoundUnit(H - B.Y1);
    B.Width = B.Right - B.Left;
    B.Height = B.Bottom - B.Top;
    B.Previous = B.Next = B.Link3 = B.Link4 = -1;
    B.CentreX = RoundUnit(B.Width / 2.0) + B.Left;
    B.CentreY = RoundUnit(B.Height / 2.0) + B.Top;
    List.push_back(static_cast<int32_t>(I));
  }
}

void TPDFTextFunnel::SortListByTopLeft() {
  // Stable, so blocks with equal Top and Left keep the order they were added.
  std::stable_sort(List.begin(), List.end(), [this](int32_t A, int32_t B) {
    const TPDFTextFunnelBlock& L = Blocks[static_cast<size_t>(A)];
    const TPDFTextFunnelBlock& R = Blocks[static_cast<size_t>(B)];
    if (L.Top != R.Top) return L.Top < R.Top;
    return L.Left < R.Left;
  });
}

// With OriginCorner 1 or 2, WriteY mirrors in the same way, against PageHeight: with Scale 1 and
// PageHeight 800, y 100 is written as 700.
std::string TPDFTextFunnel::WriteX(double X) const {
  double V = X * Scale;
  if (OriginCorner == 2 || OriginCorner == 3) V = PageWidth - V;
  return FormatPDFNumber(4, V);
}

std::string TPDFTextFunnel::WriteY(double Y) const {
  double V = Y * Scale;
  if (OriginCorner == 1 || OriginCorner == 2) V = PageHeight - V;
  return FormatPDFNumber(4, V);
}

void TPDFTextFunnel::GetTextWithPositions(std::u16string& Text) {
  Text.clear();
  PrepareBlocks();
  if (Sort) SortListByTopLeft();
  for (int32_t Index : List) {
    const TPDFTextFunnelBlock& B = Blocks[static_cast<size_t>(Index)];
    // The line holds the quoted font name, the colour, the size, the four corners as x,y pairs
    // each followed by a comma, and then the quoted text.
    std::string Line = "\"" + B.FontName + "\"," + B.ColourText + "," + FormatPDFNumber(2, B.Size) + ",";
    for (auto [X, Y] : {std::pair{B.X1, B.Y1}, {B.X2, B.Y2}, {B.X3, B.Y3}, {B.X4, B.Y4}})
      Line += WriteX(X) + "," + WriteY(Y) + ",";
    Reserve(Text, Line.size() + B.Text.size() * 2 + 4);
    AppendLatin(Text, Line);
    Text += u'"';
    AppendBlockText(Text, B.Text);
    Text += u"\"\r\n";
    // Holds each step between positions and, last, the step from the last position to corner 3:
    // positions 100, 112 and 124 with X3 136 give 12,12,12.
    if (WidthsLine) {
      std::string Widths;
      for (size_t K = 0; K + 1 < B.Positions.size(); ++K)
        Widths += WriteX(B.Positions[K + 1] - B.Positions[K]) + ",";
      if (!B.Positions.empty()) Widths += WriteX(B.X3 - B.Positions.back());
      Widths += "\r\n";
      Reserve(Text, Widths.size());
      AppendLatin(Text, Widths);
    }
  }
  Text.shrink_to_fit();
}

void TPDFTextFunnel::GetTextLines(std::u16string& Text) {
  Text.clear();
  PrepareBlocks();
  if (Sort) SortListByTopLeft();
  for (int32_t Index : List) {
    const TPDFTextFunnelBlock& B = Blocks[static_cast<size_t>(Index)];
    Reserve(Text, B.Text.size() * 2 + 2);
    AppendBlockText(Text, B.Text);
    Text += u"\r\n";
  }
  Text.shrink_to_fit();
}

void TPDFTextFunnel::BuildLayout() {
  // Each of the first 10,000 rows goes to the first block, in left-to-right order, that covers it;
  // rows outside that range are ignored.
  constexpr int32_t Rows = 10000;
  std::vector<int32_t> RowOwner(Rows, -1);
  PrepareBlocks();
  std::stable_sort(List.begin(), List.end(), [this](int32_t A, int32_t B) {
    const TPDFTextFunnelBlock& L = Blocks[static_cast<size_t>(A)];
    const TPDFTextFunnelBlock& R = Blocks[static_cast<size_t>(B)];
    if (L.Left != R.Left) return L.Left < R.Left;
    return L.Top < R.Top;
  });

  // Anchors: blocks that own more than half of their rows.
  struct TAnchor {
    int32_t Y;
    int32_t Block;
  };
  std::vector<TAnchor> Anchors;
  for (int32_t K : List) {
    const TPDFTextFunnelBlock& B = Blocks[static_cast<size_t>(K)];
    // Blocks taller than 175 units neither claim rows nor become anchors.
    if (B.Height > 175) continue;
    const int32_t From = std::max(B.Top, 0);
    const int32_t To = std::min(B.Bottom, Rows - 1);
    int32_t Got = 0;
    for (int32_t Row = From; Row <= To; ++Row) {
      if (RowOwner[static_cast<size_t>(Row)] < 0) {
        RowOwner[static_cast<size_t>(Row)] = K;
        ++Got;
      }
    }
    // A block covers Height + 1 rows: one running from Top 100 to Bottom 112 is an anchor when it
    // claims 7 or more of its 13 rows.
    if (Got >= 1 && Got > B.Height / 2.0) Anchors.push_back({B.CentreY, K});
  }

  // Chaining: each block joins the end of the chain of its nearest anchor.
  for (int32_t K : List) {
    TPDFTextFunnelBlock& BK = Blocks[static_cast<size_t>(K)];
    int32_t Anchor = -1;
    // Only anchors closer than 9999 units count; on a tie, the anchor further left, which comes
    // earlier in Anchors, wins.
    int64_t Best = 9999;
    for (const TAnchor& A : Anchors) {
      const int64_t D = std::llabs(static_cast<int64_t>(BK.CentreY) - A.Y);
      if (D < Best) {
        Best = D;
        Anchor = A.Block;
      }
    }
    if (Anchor < 0 || Anchor == K) continue;
    // The end of the anchor's chain; a block seen twice ends the walk.
    int32_t End = Anchor;
    std::vector<bool> Seen(Blocks.size(), false);
    Seen[static_cast<size_t>(End)] = true;
    for (;;) {
      const int32_t N = Blocks[static_cast<size_t>(End)].Next;
      if (N < 0 || Blocks[static_cast<size_t>(N)].Previous != End || Seen[static_cast<size_t>(N)]) break;
      End = N;
      Seen[static_cast<size_t>(End)] = true;
    }
    TPDFTextFunnelBlock& BE = Blocks[static_cast<size_t>(End)];
    if (BE.Next == K || End == K) continue;
    // K is linked only when it starts at most 4 units left of the end's right edge: Right 200
    // accepts Left 196 but not 195.
    if (static_cast<int64_t>(BE.Right) >= static_cast<int64_t>(BK.Left) + 5) continue;
    if (BE.Next < 0) {
      BE.Next = K;
      if (BK.Previous < 0) BK.Previous = End;
    } else {
      TPDFTextFunnelBlock& Old = Blocks[static_cast<size_t>(BE.Next)];
      const int64_t DK = std::llabs(static_cast<int64_t>(BK.CentreY) - BE.CentreY);
      const int64_t DOld = std::llabs(static_cast<int64_t>(Old.CentreY) - BE.CentreY);
      if (DK < DOld) {
        Old.Previous = -1;
        BE.Next = K;
      }
    }
  }
  // Previous is rebuilt from Next; when two blocks point at one block, the later one becomes its
  // Previous.
  for (size_t I = 0; I < Blocks.size(); ++I)
    if (Blocks[I].Next >= 0) Blocks[static_cast<size_t>(Blocks[I].Next)].Previous = static_cast<int32_t>(I);
}

// Reads List and the links that BuildLayout sets.
void TPDFTextFunnel::GetLayoutText(std::u16string& Text) {
  Text.clear();
  constexpr int32_t Columns = 500;
  std::u16string Buffer(Columns, u' ');
  // Line numbers beyond the page cannot hold text of the page: they are clamped to it.
  const double PageRows = std::clamp(std::isnan(PageHeight) ? 0.0 : PageHeight, 10000.0, 200000.0);
  // Lines are 8 units high: PageHeight 842 is raised to 10000, which allows lines up to 1251.
  const int64_t MaxLine = static_cast<int64_t>(PageRows / 8) + 1;
  int64_t L = 1;

  std::vector<int32_t> Heads;
  for (int32_t K : List) {
    Blocks[static_cast<size_t>(K)].Written = 0;
    if (Blocks[static_cast<size_t>(K)].Previous < 0) Heads.push_back(K);
  }
  std::stable_sort(Heads.begin(), Heads.end(), [this](int32_t A, int32_t B) {
    return Blocks[static_cast<size_t>(A)].Top < Blocks[static_cast<size_t>(B)].Top;
  });

  std::vector<bool> Seen(Blocks.size(), false);
  for (int32_t Head : Heads) {
    int64_t E = static_cast<int64_t>(std::nearbyint(Blocks[static_cast<size_t>(Head)].Top / 8.0));
    E = std::min(E, MaxLine);
    if (L < E) {
      Reserve(Text, static_cast<size_t>((E - L - 1) * 2));
      for (int64_t I = 0; I < E - L - 1; ++I) Text += u"\r\n";
      L = E;
    }
    int64_t C = -1;
    int64_t R = -1;
    // Reset for each chain, so a loop in Next ends only that walk.
    std::fill(Seen.begin(), Seen.end(), false);
    for (int32_t K = Head; K >= 0 && !Seen[static_cast<size_t>(K)]; K = Blocks[static_cast<size_t>(K)].Next) {
      Seen[static_cast<size_t>(K)] = true;
      TPDFTextFunnelBlock& B = Blocks[static_cast<size_t>(K)];
      // Columns are 5 units wide. A block that would not land past the written text goes right
      // after it, or one column later when the gap from the previous right edge exceeds Height/5:
      // C 40, R 200, Left 203 and Height 12 give 42.
      int64_t G = static_cast<int64_t>(std::nearbyint(B.Left / 5.0));
      if (C + 1 >= G) G = (B.Left - R <= B.Height / 5.0) ? C + 1 : C + 2;
      // A block reached again from another head is not written twice, and C keeps its value.
      if (!B.Written) {
        std::u16string Chars;
        AppendBlockText(Chars, B.Text);
        int64_t Column = G;
        // Characters start at column G + 1, and those past column 499 are dropped.
        for (char16_t Ch : Chars) {
          ++Column;
          if (Column >= 0 && Column < Columns) Buffer[static_cast<size_t>(Column)] = Ch;
        }
        B.Written = 1;
        C = Column;
      }
      R = B.Right;
    }
    // Trailing blanks are cut, and the buffer is blanked again for the next head.
    const size_t Last = Buffer.find_last_not_of(u' ');
    const size_t Length = Last == std::u16string::npos ? 0 : Last + 1;
    Reserve(Text, Length + 2);
    Text.append(Buffer, 0, Length);
    Text += u"\r\n";
    ++L;
    std::fill(Buffer.begin(), Buffer.end(), u' ');
  }
  Text.shrink_to_fit();
}
