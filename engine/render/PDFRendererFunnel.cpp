// Text showing for the positioned-text output: the shown text is cut into runs (words or single
// characters) with their boxes and handed to the text funnel; nothing is drawn.
//
// The pen is kept in glyph units (1000 per em, or the glyph space of a Type3 font) inside a
// matrix that carries the font size, the horizontal scaling, the FontMatrix of a Type3 font, the
// text matrix and the CTM, so every distance along the line -- widths, character and word
// spacing, TJ adjustments -- is converted into glyph units once and the horizontal scaling is
// applied once, by the matrix. The text matrix then advances by the same amount as when the text
// is drawn.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFFontCollection.h"
#include "engine/fonts/PDFTextFunnel.h"
#include "engine/fonts/PDFType3Rasterizer.h"
#include "engine/render/PDFRenderer.h"

std::string TPDFRenderer::FunnelColorText() const {
  char text[16];
  if (OutputKind == PositionedTextOutput && TextFunnel && TextFunnel->CMYKColour &&
      State.FillColorSpace == "DeviceCMYK") {
    auto byte = [](double V) { return unsigned(std::nearbyint(std::clamp(V, 0.0, 1.0) * 255)); };
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", byte(State.FillCMYK[0]), byte(State.FillCMYK[1]),
                  byte(State.FillCMYK[2]), byte(State.FillCMYK[3]));
    return text;
  }
  const uint32_t c = State.FillColor;
  std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
                unsigned((c >> 16) & 0xFF));
  return text;
}

void TPDFRenderer::ShowTextToFunnel() {
  TPDFFontCollection* fonts = FontCollection;
  TPDFFontCollectionData* font = fonts ? fonts->Current : nullptr;
  TPDFGraphicsState& s = State;
  TPDFTextFunnel* funnel = TextFunnel;
  if (!run_ || !font || s.FontSize == 0 || !Structure || !funnel) return;
  const size_t count = OperandCount();
  const size_t shown = std::min(size_t(std::max(run_->ArrayCount, 0)), count);
  const size_t first = count - shown;

  TPDFFontRasterizer* rasterizer = font->Rasterizer.get();
  auto* type3 = dynamic_cast<TPDFType3Rasterizer*>(rasterizer);
  double gs = 1;
  if (rasterizer) {
    rasterizer->RenderMode = s.RenderMode;
    gs = rasterizer->GlyphScale();
  }
  double ascent = font->Ascent, descent = funnel->MeasureBoxes ? 0 : font->Descent;
  if (ascent > 1500) {
    descent *= gs;
    ascent *= gs;
  }
  if (funnel->MeasureBoxes) ascent = gs * (font->Ascent + font->Descent);

  const double fs = s.FontSize, th = s.HorizontalScaling / 100.0;
  const double p = type3 ? 1.0 : 1000.0;
  // Glyph space to text space: x scale without the horizontal scaling, and y scale.
  double unitX = fs / 1000.0, unitY = fs / 1000.0;
  if (type3) {
    unitX = fs * type3->FontMatrix[0];
    unitY = fs * type3->FontMatrix[3];
  }
  if (unitX == 0 || !std::isfinite(unitX)) return;
  if (type3 && type3->FontMatrix[3] != 0) {
    // Type3 ascent and descent come in 1000-unit space like every font's.
    ascent = ascent / 1000.0 / type3->FontMatrix[3];
    descent = descent / 1000.0 / type3->FontMatrix[3];
  }
  const double rise = unitY != 0 && std::isfinite(unitY) ? s.TextRise / unitY : 0;

  TPDFMatrix matrix = {fs * th / p, 0, 0, fs / p, 0, 0};
  if (type3) MultiplyMatrix(matrix, type3->FontMatrix, TPDFMatrix{fs * th, 0, 0, fs, 0, 0});
  TPDFMatrix textToDevice;
  MultiplyMatrix(textToDevice, s.TextMatrix, CTM);
  MultiplyMatrix(matrix, matrix, textToDevice);
  // The device height of one em.
  const double size = std::hypot(fs * textToDevice[2], fs * textToDevice[3]);

  const bool perWord = funnel->PerWord;
  const double tc = s.CharSpacing / unitX, tw = s.WordSpacing / unitX;  // in glyph units
  const std::string colour = FunnelColorText();
  double pen = 0, start = 0, spacing = 0;
  std::u16string word;
  std::vector<double> positions;
  auto send = [&](double Width) {
    funnel->AddText(matrix, word, positions, start, descent + rise, Width, ascent - descent, size, font->FontName,
                    colour);
    word.clear();
    positions.clear();
  };
  auto append = [&](const std::u16string& T) {
    word += T;
    positions.resize(word.size(), pen);
    if (!positions.empty()) positions.back() = pen;
  };

  for (size_t i = first; i < count; ++i) {
    const std::string_view token = run_->Operands[i];
    if (token.empty()) continue;
    if (token[0] != '(' && token[0] != '<') {
      const double n = StrToFloatPDF(token);
      if (!std::isfinite(n)) continue;
      if (!word.empty()) {
        send(pen - start - spacing);
        funnel->SetSplitFlag(true);
        start = pen - spacing;
      }
      pen -= n / 1000.0 * fs / unitX;
      start = pen;
      continue;
    }
    const std::string bytes =
        token[0] == '(' ? Structure->UnescapeLiteralString(token) : Structure->HexToBytes(token);
    if (font->Composite) {
      const std::vector<uint16_t> codes = fonts->StringToCodes(bytes);
      std::vector<std::u16string> texts;
      texts.reserve(codes.size());
      bool skip = false;
      for (uint16_t c : codes) {
        texts.push_back(fonts->CodeToUnicode(c));
        if (texts.back() < std::u16string(u" ")) skip = true;
      }
      for (size_t k = 0; k < codes.size(); ++k) {
        double w = 0, advance = p;
        spacing = 0;
        if (font->CIDWidth(font->CodeToCID(codes[k]), w)) {
          spacing = tc;
          advance = w + spacing;
        }
        if (skip) {
          // A string with a code that has no text sends nothing; the pen still moves.
          pen += advance;
          start = pen;
          continue;
        }
        const std::u16string& t = texts[k];
        const bool blank = t == u" ";
        if (blank && !word.empty() && perWord) {
          send(pen - start - spacing);
          funnel->SetSplitFlag(!perWord);
          start = pen + advance;
        } else if (!blank || !word.empty() || !perWord) {
          if (s.CharSpacing > 1) {
            funnel->SetSplitFlag(!blank || !perWord);
            word = t;
            positions.assign(t.size(), pen);
            send(pen - start + advance);
            funnel->SetSplitFlag(!perWord);
            start = pen + advance;
          } else {
            append(t);
          }
        } else {
          funnel->SetSplitFlag(!perWord);
          start = pen + advance;
        }
        pen += advance;
      }
    } else {
      for (unsigned char c : bytes) {
        const std::u16string t = fonts->CodeToUnicode(c);
        const bool blank = t == u" ";
        spacing = tc + (blank ? tw : 0);
        const double advance = font->Widths[c] + spacing;
        if (s.WordSpacing > 1 && !word.empty() && blank) {
          send(pen - start);
          funnel->SetSplitFlag(true);
          start = pen + advance;
        } else if (blank && !word.empty() && perWord) {
          send(pen - start - spacing);
          funnel->SetSplitFlag(!perWord);
          start = pen + advance;
        } else if (!blank || !word.empty() || !perWord) {
          if (s.CharSpacing > 1) {
            word = t;
            positions.assign(t.size(), pen);
            send(pen - start + advance);
            funnel->SetSplitFlag(true);
            start = pen + advance;
          } else if (s.WordSpacing > 1 && blank) {
            start = pen + advance;
          } else {
            append(t);
          }
        } else {
          funnel->SetSplitFlag(!perWord);
          start = pen + advance;
        }
        pen += advance;
      }
    }
  }
  if (!word.empty() && (word != u" " || !perWord)) send(pen - start - spacing);
  // The text matrix advances as when the text is drawn.
  MultiplyMatrix(s.TextMatrix, TPDFMatrix{1, 0, 0, 1, pen * unitX * th, 0}, s.TextMatrix);
}
