// Text operators. The text state (font, size, matrices, spacing, rise, render mode) is kept in the
// graphics state; showing operators take their operands so that the content stays in step, and
// draw nothing until text showing is built.
#include <algorithm>

#include "engine/render/PDFRenderer.h"

namespace {

void Translate(TPDFMatrix& LineMatrix, double Tx, double Ty) {
  MultiplyMatrix(LineMatrix, TPDFMatrix{1, 0, 0, 1, Tx, Ty}, LineMatrix);
}

}  // namespace

void TPDFRenderer::TextOperator(TPDFOperator Op) {
  using O = TPDFOperator;
  TPDFGraphicsState& s = State;
  switch (Op) {
    case O::BT:
      s.TextMatrix = PDFIdentityMatrix;
      s.TextLineMatrix = PDFIdentityMatrix;
      return;
    case O::Tf:
      s.FontSize = PopNumber();
      s.FontName = std::string(PopString());
      return;
    case O::Tm: {
      TPDFMatrix m;
      for (int i = 5; i >= 0; --i) m[size_t(i)] = PopNumber();
      s.TextMatrix = m;
      s.TextLineMatrix = m;
      return;
    }
    case O::Td: case O::TD: {
      const double ty = PopNumber(), tx = PopNumber();
      if (Op == O::TD) s.Leading = -ty;
      Translate(s.TextLineMatrix, tx, ty);
      s.TextMatrix = s.TextLineMatrix;
      return;
    }
    case O::TStar:
      Translate(s.TextLineMatrix, 0, -s.Leading);
      s.TextMatrix = s.TextLineMatrix;
      return;
    case O::Tz: s.HorizontalScaling = PopNumber(); return;
    case O::Ts: s.TextRise = PopNumber(); return;
    case O::Tr: s.RenderMode = PopInteger(); return;
    case O::Tc: s.CharSpacing = PopNumber(); return;
    case O::Tw: s.WordSpacing = PopNumber(); return;
    case O::TL: s.Leading = PopNumber(); return;
    case O::Tj:
      PopString();
      run_->ArrayCount = 1;
      return;
    case O::TJ:
      for (size_t i = std::min(size_t(std::max(run_->ArrayCount, 0)), OperandCount()); i > 0; --i) PopString();
      run_->ArrayCount = 0;
      return;
    case O::Quote:
      PopString();
      Translate(s.TextLineMatrix, 0, -s.Leading);
      s.TextMatrix = s.TextLineMatrix;
      run_->ArrayCount = 1;
      return;
    case O::DoubleQuote:
      PopString();
      s.CharSpacing = PopNumber();
      s.WordSpacing = PopNumber();
      Translate(s.TextLineMatrix, 0, -s.Leading);
      s.TextMatrix = s.TextLineMatrix;
      run_->ArrayCount = 1;
      return;
    default:
      return;
  }
}
