/*
 * Checks PDF matrix products and point mapping, then the generic shape recorder: commands are
 * recorded with MoveTo, LineTo, CurveTo, QuadCurveTo and ClosePath, replayed by PlayShape through
 * a matrix onto a RecordingCanvas, and compared as the text lines that canvas writes, one line per
 * call. Replay must leave the recorded shape unchanged, drop whole subpaths whose mapped points
 * are not finite, and draw nothing under a non-finite matrix. The number of recorded commands is
 * capped by the decoded-stream budget in TOrvelPDFLimits, lowered while a TScope object is held. A
 * final test builds a small PDF with "cm" operators and compares the expected CTM with the
 * transform in mutool's trace output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/render/PDFGenericShape.h"
#include "engine/fonts/PDFMatrix.h"
#include "support/RecordingCanvas.h"
#include "support/TestSupport.h"

namespace {

using orvtest::RecordingCanvas;
using Calls = std::vector<std::string>;

// Infinity and NaN build points and matrices that cannot be mapped to finite coordinates.
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Returns A x B from a zeroed result. The tests below show that mapping through the product equals
// mapping through A first, then B.
TPDFMatrix Product(const TPDFMatrix& A, const TPDFMatrix& B) {
  TPDFMatrix R{};
  MultiplyMatrix(R, A, B);
  return R;
}

// ---------------------------------------------------------------- matrices

TEST(PDFMatrix, ProductAppliesTheLeftOperandFirst) {
  const TPDFMatrix Scale2Move{2, 0, 0, 2, 10, 20};
  const TPDFMatrix FlipY{1, 0, 0, -1, 0, 100};
  const TPDFMatrix Rotate90{0, 1, -1, 0, 0, 0};
  const TPDFMatrix Skew{1, 0.5, 0.25, 1, -3, 7};
  // Determinant 1*4 - 2*2 = 0, so the property is also checked on a matrix with no inverse.
  const TPDFMatrix Singular{1, 2, 2, 4, 5, 6};

  // Origin goes to (10, 20) by Scale2Move, then FlipY gives y = 100 - 20 = 80; d is 2 * -1 = -2.
  EXPECT_EQ(Product(Scale2Move, FlipY), (TPDFMatrix{2, 0, 0, -2, 10, 80}));
  // Reversed order: origin goes to (0, 100), then scaling by 2 and moving by (10, 20) gives (10,
  // 220).
  EXPECT_EQ(Product(FlipY, Scale2Move), (TPDFMatrix{2, 0, 0, -2, 10, 220}));
  EXPECT_EQ(Product(Scale2Move, Rotate90), (TPDFMatrix{0, 2, -2, 0, -20, 10}));

  // For every pair, mapping through A x B is mapping through A, then through B. The values are
  // small binary fractions, so both ways are exact.
  const std::vector<TPDFMatrix> Ms = {PDFIdentityMatrix, Scale2Move, FlipY, Rotate90, Skew, Singular};
  const std::vector<TPDFPoint> Ps = {{0, 0}, {1, 0}, {0, 1}, {-3.5, 8.25}, {1024, -0.125}};
  for (const TPDFMatrix& A : Ms)
    for (const TPDFMatrix& B : Ms) {
      const TPDFMatrix AB = Product(A, B);
      for (const TPDFPoint& P : Ps)
        EXPECT_EQ(TransformPoint(AB, P), TransformPoint(B, TransformPoint(A, P)));
    }
  for (const TPDFMatrix& M : Ms) {
    EXPECT_EQ(Product(M, PDFIdentityMatrix), M);
    EXPECT_EQ(Product(PDFIdentityMatrix, M), M);
  }
}

// MultiplyMatrix must read both operands before writing, because the result may alias either one;
// otherwise M x N would use half-updated entries.
TEST(PDFMatrix, ResultMayBeEitherOperand) {
  const TPDFMatrix M0{2, 1, -1, 3, 4, -5};
  const TPDFMatrix N{0.5, -2, 1.5, 0.25, 7, 9};
  const TPDFMatrix MN = Product(M0, N);
  const TPDFMatrix NM = Product(N, M0);

  TPDFMatrix M = M0;
  MultiplyMatrix(M, M, N);
  EXPECT_EQ(M, MN);
  M = M0;
  MultiplyMatrix(M, N, M);
  EXPECT_EQ(M, NM);
  M = M0;
  MultiplyMatrix(M, M, M);
  EXPECT_EQ(M, Product(M0, M0));
}

TEST(PDFMatrix, TransformPointFollowsPdfOrder) {
  // x' = a*x + c*y + e, y' = b*x + d*y + f
  EXPECT_EQ(TransformPoint({2, 3, 5, 7, 11, 13}, {1, 10}), (TPDFPoint{2 + 50 + 11, 3 + 70 + 13}));
  // A zero linear part sends every point to the translation (e, f).
  EXPECT_EQ(TransformPoint({0, 0, 0, 0, 5, 6}, {123, -456}), (TPDFPoint{5, 6}));
  EXPECT_TRUE(MatrixIsFinite(PDFIdentityMatrix));
  EXPECT_FALSE(MatrixIsFinite({1, 0, 0, NaN, 0, 0}));
  EXPECT_FALSE(MatrixIsFinite({1, 0, 0, 1, -Inf, 0}));
}

// ---------------------------------------------------------------- recording and replay

// Records one command of every kind, with coordinates that show any change.
TPDFGenericShape EveryKind() {
  TPDFGenericShape S;
  // Negative zero is recorded and written as "0"; 1e-300 shows tiny values are kept as they are.
  S.MoveTo(0.1, -0.0);
  S.LineTo(1e-300, 3);
  S.CurveTo(1, 2, 3, 4, 5, 6);
  S.QuadCurveTo(7.5, 8.25, 9, 10);
  S.ClosePath();
  return S;
}

TEST(PDFGenericShape, ReplayThroughIdentityPassesRecordedCoordinates) {
  const TPDFGenericShape S = EveryKind();
  RecordingCanvas Canvas;
  PlayShape(&Canvas, S, PDFIdentityMatrix);
  EXPECT_EQ(Canvas.Calls(), (Calls{"MoveTo 0.1 0", "LineTo 1e-300 3", "CurveTo 1 2 3 4 5 6",
                                   "QuadCurveTo 7.5 8.25 9 10", "ClosePath"}));
  ASSERT_EQ(S.Count(), 5);
  EXPECT_EQ(S.Command(3).Kind, PDFShapeQuadCurveTo);
  EXPECT_EQ(S.Command(3).P1, (TPDFPoint{7.5, 8.25}));  // control point first
  EXPECT_EQ(S.Command(3).P2, (TPDFPoint{9, 10}));
}

TEST(PDFGenericShape, ReplaysThroughAnyMatrixWithoutChangingTheShape) {
  const TPDFGenericShape S = EveryKind();
  RecordingCanvas Canvas;
  // MoveTo (0.1, -0) maps to (2*0.1 + 10, -2*-0 + 80) = (10.2, 80); LineTo (1e-300, 3) gives x =
  // 10, since 2e-300 vanishes beside 10, and y = 80 - 6 = 74.
  PlayShape(&Canvas, S, {2, 0, 0, -2, 10, 80});
  PlayShape(&Canvas, S, {0, 0, 0, 0, 5, 7});  // singular: every point lands on (5, 7)
  PlayShape(&Canvas, S, PDFIdentityMatrix);
  EXPECT_EQ(Canvas.Calls(),
            (Calls{"MoveTo 10.2 80", "LineTo 10 74", "CurveTo 12 76 16 72 20 68", "QuadCurveTo 25 63.5 28 60",
                   "ClosePath",
                   "MoveTo 5 7", "LineTo 5 7", "CurveTo 5 7 5 7 5 7", "QuadCurveTo 5 7 5 7", "ClosePath",
                   "MoveTo 0.1 0", "LineTo 1e-300 3", "CurveTo 1 2 3 4 5 6", "QuadCurveTo 7.5 8.25 9 10",
                   "ClosePath"}));
  // Three replays leave the recorded command count at five.
  EXPECT_EQ(S.Count(), 5);
}

TEST(PDFGenericShape, EmptyShapeOrMissingCanvasMakesNoCall) {
  const TPDFGenericShape Empty;
  EXPECT_EQ(Empty.Count(), 0);
  RecordingCanvas Canvas;
  PlayShape(&Canvas, Empty, PDFIdentityMatrix);
  // Even a NaN matrix produces no call when there is nothing to replay.
  PlayShape(&Canvas, Empty, {NaN, 0, 0, NaN, 0, 0});
  EXPECT_TRUE(Canvas.Calls().empty());
  PlayShape(nullptr, EveryKind(), PDFIdentityMatrix);  // nothing to draw on, nothing happens
}

TEST(PDFGenericShape, LongOutlinesKeepEveryCommandInOrder) {
  // Past the first storage steps (20, 40, ...) and on to a size a hostile font could ask for:
  // nothing is lost or reordered.
  TPDFGenericShape S;
  // A MoveTo every 50 commands gives many subpaths. The checked indices straddle the 20 and 40
  // storage steps and include the last command.
  constexpr int N = 200000;
  for (int i = 0; i < N; ++i) {
    if (i % 50 == 0)
      S.MoveTo(i, -i);
    else
      S.LineTo(i, -i);
  }
  ASSERT_EQ(S.Count(), N);
  RecordingCanvas Canvas;
  // The 0.5 shift in x shows that the matrix was applied to every replayed point.
  PlayShape(&Canvas, S, {1, 0, 0, 1, 0.5, 0});
  ASSERT_EQ(Canvas.Calls().size(), size_t{N});
  for (int i : {0, 19, 20, 21, 39, 40, 41, N - 1}) {
    const std::string Slot = i % 50 == 0 ? "MoveTo " : "LineTo ";
    EXPECT_EQ(Canvas.Calls()[i], Slot + orvtest::RecordedNumber(i + 0.5) + " " + orvtest::RecordedNumber(-i)) << i;
  }
}

TEST(PDFGenericShape, RecordingStopsAtTheDecodingBudget) {
  EXPECT_GE(TPDFGenericShape::MaxCommands(), 1'000'000);  // far above any real glyph
  TOrvelPDFLimits::TScope Keep;
  // The budget is set to exactly ten commands' worth of bytes, so MaxCommands reports 10.
  TOrvelPDFLimits::SetDecodedStreamCap(static_cast<int64_t>(sizeof(TPDFShapeCommand)) * 10);
  ASSERT_EQ(TPDFGenericShape::MaxCommands(), 10);
  TPDFGenericShape S;
  // Only the first ten of fifteen commands are kept; later ones are dropped, not the earliest
  // ones.
  for (int i = 0; i < 15; ++i) S.LineTo(i, i);
  EXPECT_EQ(S.Count(), 10);
  RecordingCanvas Canvas;
  PlayShape(&Canvas, S, PDFIdentityMatrix);
  ASSERT_EQ(Canvas.Calls().size(), 10u);
  EXPECT_EQ(Canvas.Calls().back(), "LineTo 9 9");
}

// ---------------------------------------------------------------- points that cannot be mapped

// Three closed triangles; the middle one gets the point under test.
TPDFGenericShape ThreeSubpaths(double X, double Y) {
  // Triangle k starts at x = 10k. Only the middle one uses a curve, whose second control point is
  // (X, Y).
  TPDFGenericShape S;
  for (int k = 0; k < 3; ++k) {
    S.MoveTo(10 * k, 0);
    if (k == 1)
      S.CurveTo(11, 1, X, Y, 12, 2);
    else
      S.LineTo(10 * k + 1, 1);
    S.LineTo(10 * k, 2);
    S.ClosePath();
  }
  return S;
}

// One recorded call as the recording canvas writes it.
std::string Call(const char* Slot, std::initializer_list<double> Numbers) {
  std::string Line(Slot);
  for (double V : Numbers) Line += " " + orvtest::RecordedNumber(V);
  return Line;
}

// The calls of a triangle of ThreeSubpaths mapped by (x, y) -> (Sx * x + Dx, y + Dy).
Calls Triangle(int K, double Sx, double Dx, double Dy) {
  // Expected calls for triangle K of ThreeSubpaths under a scale-and-shift matrix, with numbers
  // written the way the recording canvas writes them.
  return {Call("MoveTo", {Sx * 10 * K + Dx, 0 + Dy}), Call("LineTo", {Sx * (10 * K + 1) + Dx, 1 + Dy}),
          Call("LineTo", {Sx * 10 * K + Dx, 2 + Dy}), "ClosePath"};
}

// Concatenates expected call lists in order, to describe the replay of several subpaths.
Calls Join(std::initializer_list<Calls> Parts) {
  Calls All;
  for (const Calls& P : Parts) All.insert(All.end(), P.begin(), P.end());
  return All;
}

TEST(PDFGenericShape, SubpathWithUnmappablePointIsLeftOutWhole) {
  const double Big = std::numeric_limits<double>::max();
  const Calls Middle = {"MoveTo 10 0", "CurveTo 11 1 5 5 12 2", "LineTo 10 2", "ClosePath"};
  // Under the all-zero matrix every finite point lands on (0, 0), but 0 x infinity is NaN, so the
  // middle subpath is dropped.
  const Calls Zero = {"MoveTo 0 0", "LineTo 0 0", "LineTo 0 0", "ClosePath"};
  struct Case {
    const char* What;
    double X, Y;  // the middle curve's second control point
    TPDFMatrix M;
    Calls Expected;
  };
  // Overflow cases: 1e300 x 1e10 exceeds the largest double and becomes infinite, and so does Big
  // + Big in y. The affected subpath is dropped while the others are still drawn. A non-finite
  // matrix suppresses every call, even for finite triangles.
  const Case Cases[] = {
      {"finite everywhere", 5, 5, PDFIdentityMatrix, Join({Triangle(0, 1, 0, 0), Middle, Triangle(2, 1, 0, 0)})},
      {"NaN point", NaN, 5, PDFIdentityMatrix, Join({Triangle(0, 1, 0, 0), Triangle(2, 1, 0, 0)})},
      {"infinite point", 5, -Inf, PDFIdentityMatrix, Join({Triangle(0, 1, 0, 0), Triangle(2, 1, 0, 0)})},
      {"infinite point through a zero matrix (0 x inf)", Inf, 5, {0, 0, 0, 0, 0, 0}, Join({Zero, Zero})},
      {"largest double is finite", Big, 5, PDFIdentityMatrix,
       Join({Triangle(0, 1, 0, 0),
             {"MoveTo 10 0", Call("CurveTo", {11, 1, Big, 5, 12, 2}), "LineTo 10 2", "ClosePath"},
             Triangle(2, 1, 0, 0)})},
      {"product overflows", 1e300, 5, {1e10, 0, 0, 1, 0, 0},
       Join({Triangle(0, 1e10, 0, 0), Triangle(2, 1e10, 0, 0)})},
      {"sum overflows", 5, Big, {1, 0, 0, 1, 0, Big}, Join({Triangle(0, 1, 0, Big), Triangle(2, 1, 0, Big)})},
      {"NaN matrix", 5, 5, {1, 0, 0, 1, NaN, 0}, {}},
      {"infinite matrix", 5, 5, {Inf, 0, 0, 1, 0, 0}, {}},
  };
  for (const Case& C : Cases) {
    RecordingCanvas Canvas;
    PlayShape(&Canvas, ThreeSubpaths(C.X, C.Y), C.M);
    EXPECT_EQ(Canvas.Calls(), C.Expected) << C.What;
  }
}

TEST(PDFGenericShape, CommandsBeforeTheFirstMoveToFormTheirOwnSubpath) {
  TPDFGenericShape S;
  // The LineTo before any MoveTo forms a subpath that runs up to the next MoveTo. Its NaN point
  // drops that subpath, ClosePath included.
  S.LineTo(NaN, 1);
  S.ClosePath();
  S.MoveTo(1, 1);
  S.LineTo(2, 2);
  RecordingCanvas Canvas;
  PlayShape(&Canvas, S, PDFIdentityMatrix);
  EXPECT_EQ(Canvas.Calls(), (Calls{"MoveTo 1 1", "LineTo 2 2"}));
}

// ---------------------------------------------------------------- matrix order against a PDF engine

// A one-page PDF whose content applies the given "cm" operators and fills a triangle.
std::string PdfWithMatrices(const std::vector<TPDFMatrix>& Ms, double PageHeight) {
  // Each matrix becomes its six numbers followed by "cm", then a triangle is filled under the
  // combined transform.
  std::string Content;
  for (const TPDFMatrix& M : Ms) {
    for (double V : M) Content += orvtest::RecordedNumber(V) + " ";
    Content += "cm\n";
  }
  Content += "0 0 m 10 0 l 0 10 l h f\n";
  const std::vector<std::string> Objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 " + orvtest::RecordedNumber(PageHeight) +
          "] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "endstream"};
  std::string Pdf = "%PDF-1.4\n";
  std::vector<size_t> Offsets;
  for (size_t i = 0; i < Objects.size(); ++i) {
    // The byte offset of each object is recorded before the object is appended, so the xref table
    // can point at it.
    Offsets.push_back(Pdf.size());
    Pdf += std::to_string(i + 1) + " 0 obj\n" + Objects[i] + "\nendobj\n";
  }
  // startxref must give the byte offset of the "xref" keyword, which is the length of the text so
  // far.
  const size_t XRef = Pdf.size();
  Pdf += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t Offset : Offsets) {
    char Line[24];
    // Each xref entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, "n" and the
    // separating spaces and newline. The 24-byte buffer holds this plus the terminator.
    std::snprintf(Line, sizeof(Line), "%010zu 00000 n \n", Offset);
    Pdf += Line;
  }
  Pdf += "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(XRef) + "\n%%EOF\n";
  return Pdf;
}

TEST(PDFMatrix, ConcatenationMatchesMutoolTrace) {
  ORV_REQUIRE_TOOL("mutool");
  const double Height = 300;
  const double C30 = std::cos(M_PI / 6), S30 = std::sin(M_PI / 6);
  const std::vector<std::vector<TPDFMatrix>> Cases = {
      {{2, 0, 0, 2, 10, 20}, {1, 0, 0, -1, 0, 100}},
      {{C30, S30, -S30, C30, 50, 60}, {1, 0, 0.5, 1, 0, 0}, {0.25, 0, 0, 0.75, -7, 3}},
      {{1, 0.2, 0.3, 1.5, 12.5, -4}, {0, 1, -1, 0, 200, 0}},
  };
  orvtest::TempDir Dir;
  for (const auto& Ms : Cases) {
    // The page starts with the flip of a 72 dpi top-down raster; each "cm" M gives CTM = M x CTM.
    TPDFMatrix CTM{1, 0, 0, -1, 0, Height};
    // Writing into CTM while it is also the right operand relies on the aliasing behaviour checked
    // in ResultMayBeEitherOperand; the result is M x CTM.
    for (const TPDFMatrix& M : Ms) MultiplyMatrix(CTM, M, CTM);

    const auto Path = Dir / "cm.pdf";
    orvtest::WriteFileBytes(Path, PdfWithMatrices(Ms, Height));
    const orvtest::ToolResult R = orvtest::RunTool({"mutool", "draw", "-F", "trace", "-o", "-", Path.string()});
    ASSERT_EQ(R.exit_code, 0) << R.err;
    // The transform attribute is searched only after the first fill_path element, so an earlier
    // transform in the trace is not picked up.
    const size_t Fill = R.out.find("<fill_path ");
    ASSERT_NE(Fill, std::string::npos) << R.out;
    const std::string Attribute = "transform=\"";
    const size_t Start = R.out.find(Attribute, Fill);
    ASSERT_NE(Start, std::string::npos) << R.out;
    std::istringstream Numbers(R.out.substr(Start + Attribute.size()));
    std::vector<double> Traced;
    // Stops after six numbers; stream extraction ends at the first text that is not a number.
    for (double V; Traced.size() < 6 && Numbers >> V;) Traced.push_back(V);
    ASSERT_EQ(Traced.size(), 6u) << R.out;
    // The tolerance grows with the magnitude of each entry, so large translations and unit-sized
    // coefficients are both compared at a similar relative precision.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(Traced[i], CTM[i], 1e-4 * (1 + std::fabs(CTM[i]))) << i;
  }
}

}  // namespace
