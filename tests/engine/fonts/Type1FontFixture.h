#pragma once
// Helpers of the Type 1 and CFF reader tests: a surface that keeps the path commands it receives
// as numbers, and the reading of the outline oracle's dump (tools/font_outline_dump.py).
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fonts/PDFGenericCanvas.h"

namespace orvtest {

// One path command: 'M', 'L', 'C' with its points, or 'Z'.
struct PathOp {
  char Kind = 0;
  std::vector<double> P;
};

class PathCanvas : public TPDFGenericCanvas {
 public:
  std::vector<PathOp> Ops;
  void NewPath() override {}
  void MoveTo(double X, double Y) override { Ops.push_back({'M', {X, Y}}); }
  void LineTo(double X, double Y) override { Ops.push_back({'L', {X, Y}}); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Ops.push_back({'C', {X1, Y1, X2, Y2, X3, Y3}});
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override { Ops.push_back({'Q', {CX, CY, X, Y}}); }
  void ClosePath() override { Ops.push_back({'Z', {}}); }
  void Stroke() override {}
  void Fill() override {}
  void FillStroke() override {}
  void DrawGraphic(plat::Graphic*, double, double, double, double, double, double) override {}
};

// The drawing commands without the closing ones: subpaths are closed for filling either way.
inline std::vector<PathOp> WithoutClose(const std::vector<PathOp>& Ops) {
  std::vector<PathOp> Result;
  for (const PathOp& Op : Ops)
    if (Op.Kind != 'Z') Result.push_back(Op);
  return Result;
}

// Empty when the two outlines agree within Tolerance, else what differs first.
inline std::string CompareOutlines(const std::vector<PathOp>& Ours, const std::vector<PathOp>& Theirs,
                                   double Tolerance) {
  const auto A = WithoutClose(Ours), B = WithoutClose(Theirs);
  for (size_t i = 0; i < A.size() || i < B.size(); ++i) {
    std::ostringstream Out;
    if (i >= A.size() || i >= B.size() || A[i].Kind != B[i].Kind || A[i].P.size() != B[i].P.size()) {
      Out << "command " << i << ": ours " << (i < A.size() ? A[i].Kind : '-') << ", oracle "
          << (i < B.size() ? B[i].Kind : '-') << " (" << A.size() << " against " << B.size() << " commands)";
      return Out.str();
    }
    for (size_t k = 0; k < A[i].P.size(); ++k) {
      if (!(std::fabs(A[i].P[k] - B[i].P[k]) <= Tolerance)) {
        Out << "command " << i << " " << A[i].Kind << " number " << k << ": ours " << A[i].P[k] << ", oracle "
            << B[i].P[k];
        return Out.str();
      }
    }
  }
  return {};
}

struct OracleGlyph {
  std::string Name;
  double Advance = 0;
  std::string Error;
  std::vector<PathOp> Ops;
};

struct OracleFont {
  std::string Path;
  std::string Error;
  std::vector<OracleGlyph> Glyphs;
};

// Reads the dump of tools/font_outline_dump.py.
inline std::vector<OracleFont> ReadOracleDump(const std::string& Text) {
  std::vector<OracleFont> Fonts;
  std::istringstream Lines(Text);
  std::string Line;
  while (std::getline(Lines, Line)) {
    if (Line.size() < 2) continue;
    std::istringstream Fields(Line.substr(2));
    const char Kind = Line[0];
    if (Kind == 'F') {
      Fonts.emplace_back();
      Fields >> Fonts.back().Path;
    } else if (Fonts.empty()) {
      continue;
    } else if (Kind == 'G') {
      OracleGlyph G;
      Fields >> G.Name >> G.Advance;
      Fonts.back().Glyphs.push_back(std::move(G));
    } else if (Kind == 'E') {
      if (Fonts.back().Glyphs.empty())
        Fonts.back().Error = Line.substr(2);
      else
        Fonts.back().Glyphs.back().Error = Line.substr(2);
    } else if (!Fonts.back().Glyphs.empty()) {
      PathOp Op{Kind, {}};
      double V = 0;
      while (Fields >> V) Op.P.push_back(V);
      Fonts.back().Glyphs.back().Ops.push_back(std::move(Op));
    }
  }
  return Fonts;
}

}  // namespace orvtest
