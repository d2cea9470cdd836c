// Text operators: the text state, font selection, and text showing for every font kind and render
// mode, with Type3 glyph procedures run as nested contents.
//
// Placement follows the PDF rule: a glyph's displacement is
//   tx = ((w0 - Tj / 1000) * Tfs + Tc + Tw) * Th
// in text space, w0 being the width in text space per unit of font size (width / 1000, or for a
// Type3 font the width mapped through its FontMatrix); the pen is kept in text space, so the
// horizontal scaling is applied exactly once. A glyph is drawn through
//   glyph space -> [Tfs * Th, 0, 0, Tfs, pen, Trise] -> text matrix -> CTM
// (glyph space scaled by 1/1000, or by the FontMatrix of a Type3 font).
//
// Clipping modes (4 to 7) collect the glyph outlines from BT on and clip once, with their union,
// at ET.
#include <algorithm>
#include <cmath>

#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFFontCollection.h"
#include "engine/fonts/PDFPredefinedCMap.h"
#include "engine/fonts/PDFType3Rasterizer.h"
#include "engine/render/PDFRenderer.h"
#include "platform/MetafileGeometry.h"

namespace {

void Translate(TPDFMatrix& LineMatrix, double Tx, double Ty) {
  MultiplyMatrix(LineMatrix, TPDFMatrix{1, 0, 0, 1, Tx, Ty}, LineMatrix);
}

// Builds a device path from a glyph drawer's path operations (quadratic segments as the cubics
// that equal them, as the page surface takes them).
class TPathCanvas final : public TPDFGenericCanvas {
 public:
  explicit TPathCanvas(plat::Path& Into) : path_(Into) {}
  void NewPath() override {}
  void MoveTo(double X, double Y) override {
    path_.MoveTo(X, Y);
    x_ = X;
    y_ = Y;
  }
  void LineTo(double X, double Y) override {
    path_.LineTo(X, Y);
    x_ = X;
    y_ = Y;
  }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    path_.CurveTo(X1, Y1, X2, Y2, X3, Y3);
    x_ = X3;
    y_ = Y3;
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override {
    CurveTo(x_ + 2.0 / 3.0 * (CX - x_), y_ + 2.0 / 3.0 * (CY - y_), CX + (X - CX) / 3.0, CY + (Y - CY) / 3.0, X, Y);
  }
  void ClosePath() override { path_.Close(); }
  void Stroke() override {}
  void Fill() override {}
  void FillStroke() override {}
  void DrawGraphic(plat::Graphic*, double, double, double, double, double, double) override {}

 private:
  plat::Path& path_;
  double x_ = 0, y_ = 0;
};

// Passes path construction on to a target and records it as well (the text clip).
class TTeeCanvas final : public TPDFGenericCanvas {
 public:
  TTeeCanvas(TPDFGenericCanvas* Target, TPDFGenericShape* Record) : target_(Target), record_(Record) {}
  void NewPath() override {}
  void MoveTo(double X, double Y) override {
    target_->MoveTo(X, Y);
    record_->MoveTo(X, Y);
  }
  void LineTo(double X, double Y) override {
    target_->LineTo(X, Y);
    record_->LineTo(X, Y);
  }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    target_->CurveTo(X1, Y1, X2, Y2, X3, Y3);
    record_->CurveTo(X1, Y1, X2, Y2, X3, Y3);
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override {
    target_->QuadCurveTo(CX, CY, X, Y);
    record_->QuadCurveTo(CX, CY, X, Y);
  }
  void ClosePath() override {
    target_->ClosePath();
    record_->ClosePath();
  }
  void Stroke() override {}
  void Fill() override {}
  void FillStroke() override {}
  void DrawGraphic(plat::Graphic*, double, double, double, double, double, double) override {}

 private:
  TPDFGenericCanvas* target_;
  TPDFGenericShape* record_;
};

// A name token without its slash, with #xx escapes decoded.
std::string DecodeName(std::string_view Token) {
  if (!Token.empty() && Token[0] == '/') Token.remove_prefix(1);
  std::string out;
  out.reserve(Token.size());
  auto hex = [](char C) -> int {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < Token.size(); ++i) {
    if (Token[i] == '#' && i + 2 < Token.size() + 0 && hex(Token[i + 1]) >= 0 && hex(Token[i + 2]) >= 0) {
      out += char(hex(Token[i + 1]) * 16 + hex(Token[i + 2]));
      i += 2;
    } else {
      out += Token[i];
    }
  }
  return out;
}

// Whether a glyph procedure starts with d1 (its first operator), so that it takes its colour
// from the text.
bool IsUncolouredGlyph(std::string_view Text) {
  TPDFContentTokenizer tokens{Text, 0};
  for (int i = 0; i < 16; ++i) {
    const std::string_view t = tokens.Next();
    if (t.empty()) return false;
    if (t == "d1") return true;
    if (t == "d0") return false;
  }
  return false;
}

}  // namespace

TPDFFontCollection* TPDFRenderer::Fonts() {
  if (!FontCollection) {
    ownFonts_ = std::make_unique<TPDFFontCollection>();
    ownFonts_->CreateRasterizers = true;
    FontCollection = ownFonts_.get();
  }
  return FontCollection;
}

void TPDFRenderer::SelectCurrentFont() {
  TPDFFontCollection* fonts = Fonts();
  const std::string& name = State.FontName;
  if (name.size() > 2 && name.compare(name.size() - 2, 2, " R") == 0) {
    // A reference that an ExtGState's /Font gave.
    int32_t number = 0;
    const size_t blank = name.find(' ');
    if (!TryStrToInt(std::string_view(name).substr(0, blank), number) || number < 1) return;
    if (fonts->IndexOfObjectNumber(number) >= 0) {
      fonts->SelectFontByNumber(number);
      return;
    }
    if (!Structure) return;
    if (auto* ref = PDFCast<TPDFIndRef>(Structure->ParseObject(name))) {
      fonts->OnResolve = OnResolve;
      fonts->OnBeforeStreamRead = OnBeforeStreamRead;
      fonts->OnAfterStreamRead = OnAfterStreamRead;
      fonts->SelectFontByRef(ref);
    }
    return;
  }
  if (!run_ || !run_->Resources || name.empty() || name[0] != '/') return;
  fonts->OnResolve = OnResolve;
  fonts->OnBeforeStreamRead = OnBeforeStreamRead;
  fonts->OnAfterStreamRead = OnAfterStreamRead;
  TPDFDictionary* dict = ResourceCategory("Font");
  if (!dict) return;
  TPDFObject* value = dict->GetValue(DecodeName(name), false);
  if (auto* ref = PDFCast<TPDFIndRef>(value)) fonts->SelectFontByRef(ref);
  else if (auto* inlineFont = PDFCast<TPDFDictionary>(value)) fonts->SelectInlineFont(inlineFont);
}

void TPDFRenderer::TextOperator(TPDFOperator Op) {
  using O = TPDFOperator;
  TPDFGraphicsState& s = State;
  auto show = [this] {
    if (OutputKind == PDFOutputPositionedText) ShowTextToFunnel();
    else ShowText();
    // The shown operands are taken off the stack.
    for (size_t i = std::min(size_t(std::max(run_->ArrayCount, 0)), OperandCount()); i > 0; --i) PopString();
    run_->ArrayCount = 0;
  };
  switch (Op) {
    case O::BT:
      s.TextMatrix = PDFIdentityMatrix;
      s.TextLineMatrix = PDFIdentityMatrix;
      run_->TextClip.reset();
      return;
    case O::ET:
      ApplyTextClip();
      return;
    case O::Tf:
      s.FontSize = PopNumber();
      s.FontName = std::string(PopString());
      SelectCurrentFont();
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
      run_->ArrayCount = 1;
      show();
      return;
    case O::TJ:
      if (run_->ArrayCount > 0) show();
      run_->ArrayCount = 0;
      return;
    case O::Quote:
      Translate(s.TextLineMatrix, 0, -s.Leading);
      s.TextMatrix = s.TextLineMatrix;
      run_->ArrayCount = 1;
      show();
      return;
    case O::DoubleQuote: {
      const std::string_view text = PopString();
      s.CharSpacing = PopNumber();
      s.WordSpacing = PopNumber();
      PushOperand(text);
      Translate(s.TextLineMatrix, 0, -s.Leading);
      s.TextMatrix = s.TextLineMatrix;
      run_->ArrayCount = 1;
      show();
      return;
    }
    default:
      return;
  }
}

void TPDFRenderer::ApplyTextClip() {
  if (!run_ || !run_->TextClip) return;
  std::unique_ptr<TPDFGenericShape> clip = std::move(run_->TextClip);
  if (IsEPS()) return;
  Surface->NewPath();
  PlayShape(Surface, *clip, PDFIdentityMatrix);
  if (clip->Count() == 0) {
    // Nothing shown: the clip is empty, so nothing is drawn until the state is restored.
    const TPDFPoint p = TransformToDevice(0, 0);
    Surface->MoveTo(p.X, p.Y);
    Surface->LineTo(p.X, p.Y);
    Surface->ClosePath();
  }
  Surface->Clip(1);
  Surface->EndPath();
}

void TPDFRenderer::ShowText() {
  TPDFFontCollection* fonts = FontCollection;
  TPDFFontCollectionData* font = fonts ? fonts->Current : nullptr;
  TPDFGraphicsState& s = State;
  if (!run_ || !font || s.FontSize == 0 || !Structure) return;
  const size_t count = OperandCount();
  const size_t shown = std::min(size_t(std::max(run_->ArrayCount, 0)), count);
  const size_t first = count - shown;

  TPDFFontRasterizer* rasterizer = font->Rasterizer.get();
  auto* type3 = dynamic_cast<TPDFType3Rasterizer*>(rasterizer);
  const bool eps = IsEPS();
  TPDFGenericCanvas* target = eps ? static_cast<TPDFGenericCanvas*>(&EPSExport) : Surface;
  const int32_t mode = s.RenderMode;
  const bool clipping = mode >= 4 && mode <= 7;
  const bool visible = run_->Visible;
  target->NewPath();
  if (rasterizer) rasterizer->RenderMode = mode;
  if (!eps) {
    ApplyBrush(0);
    ApplyPen();
  }
  // Filled glyphs on a bitmap come from their coverage masks where the surface can paint them.
  const bool masks = UseGlyphCache && mode == 0 && !eps && visible && rasterizer && !type3 && Surface &&
                     Surface->FillsCoverage();
  if (clipping && !eps && visible && !run_->TextClip) run_->TextClip = std::make_unique<TPDFGenericShape>();
  TTeeCanvas tee(target, run_->TextClip.get());
  TPDFGenericCanvas* canvas = clipping && !eps && visible ? static_cast<TPDFGenericCanvas*>(&tee) : target;

  const double fs = s.FontSize, th = s.HorizontalScaling / 100.0, tc = s.CharSpacing, tw = s.WordSpacing;
  TPDFMatrix textToDevice;
  MultiplyMatrix(textToDevice, s.TextMatrix, CTM);
  // Glyph space to text space for a glyph at pen 0.
  TPDFMatrix glyphToText{fs * th / 1000.0, 0, 0, fs / 1000.0, 0, s.TextRise};
  if (type3) MultiplyMatrix(glyphToText, type3->FontMatrix, TPDFMatrix{fs * th, 0, 0, fs, 0, s.TextRise});
  // Width units to text space per unit of font size.
  const double widthScale = type3 ? type3->FontMatrix[0] : 1.0 / 1000.0;

  double pen = 0, penY = 0;
  const bool programMatrix = font->ProgramMatrix != PDFIdentityMatrix;
  // Vertical writing: the pen moves down the column and each glyph is placed by its position
  // vector (OffsetX, OffsetY, in text space).
  const bool vertical = font->Composite && font->Vertical;
  // The page in device pixels, with a page's width and height around it (a band or a window of
  // the page is drawn in coordinates moved by less than that).
  const double pageW = eps ? 0 : double(OutputWidth), pageH = eps ? 0 : double(OutputHeight);
  auto offPage = [&](const TPDFMatrix& M) {
    if (pageW <= 0 || pageH <= 0) return false;
    // 16,000 units of the glyph's program: 16 ems of a 1000-unit font, 8 of a 2048-unit one.
    const double reachX = 16000 * (std::fabs(M[0]) + std::fabs(M[2])), reachY = 16000 * (std::fabs(M[1]) + std::fabs(M[3]));
    return !(M[4] + reachX >= -pageW && M[4] - reachX <= 2 * pageW && M[5] + reachY >= -pageH &&
             M[5] - reachY <= 2 * pageH);
  };
  auto draw = [&](const std::string& Key, double OffsetX = 0, double OffsetY = 0, double Narrow = 1) {
    if (!visible) return;
    TPDFMatrix m = glyphToText;
    if (Narrow != 1) MultiplyMatrix(m, TPDFMatrix{Narrow, 0, 0, 1, 0, 0}, m);
    m[4] += pen + OffsetX;
    m[5] += penY + OffsetY;
    MultiplyMatrix(m, m, textToDevice);
    if (OnGlyphShown) OnGlyphShown(m, Key);
    if (!rasterizer) return;
    if (programMatrix) MultiplyMatrix(m, font->ProgramMatrix, m);
    // Type3 glyphs paint themselves: the invisible modes run no procedure (and add no clip).
    if (type3) {
      if (mode != 3 && mode != 7) RunType3Glyph(*type3, Key, m);
      return;
    }
    // A glyph far off the page (many ems around its origin lie outside it) adds nothing to draw: a
    // long string runs off the page without its outlines being gathered.
    if (offPage(m)) return;
    if (masks && DrawGlyphMask(*rasterizer, m, Key)) return;
    rasterizer->DrawGlyph(canvas, m, 0, 0, Key);
  };

  for (size_t i = first; i < count; ++i) {
    const std::string_view token = run_->Operands[i];
    if (token.empty()) continue;
    if (token[0] != '(' && token[0] != '<') {
      const double n = StrToFloatPDF(token);
      if (std::isfinite(n)) {
        if (vertical) penY -= n / 1000.0 * fs;
        else pen -= n / 1000.0 * fs * th;
      }
      continue;
    }
    const std::string bytes =
        token[0] == '(' ? Structure->UnescapeLiteralString(token) : Structure->HexToBytes(token);
    if (font->Composite) {
      // The codes with their byte counts and CIDs: by the named predefined encoding, else as the
      // collection splits them.
      struct TCode {
        uint32_t Code, CID;
        bool OneByte;
      };
      std::vector<TCode> codes;
      if (const TPDFPredefinedCMap* cmap = font->PredefinedEncoding) {
        size_t at = 0;
        uint32_t code = 0;
        int32_t length = 0;
        while (cmap->NextCode(bytes, at, code, length)) codes.push_back({code, cmap->LookupCID(code, length), length == 1});
      } else if (font->MixedCodeLengths()) {
        size_t at = 0;
        uint32_t code = 0;
        int32_t length = 0;
        while (NextCodespaceCode(font->EncodingCMap->GetCodespaceRanges(), bytes, at, code, length))
          codes.push_back({code, font->CodeToCID(code, length), length == 1});
      } else {
        for (const uint16_t code : fonts->StringToCodes(bytes)) codes.push_back({code, font->CodeToCID(code), font->OneByteCodes});
      }
      for (const TCode& item : codes) {
        if (!ChargeWork(1)) break;  // a glyph shown is a unit of the page's work
        const uint32_t code = item.Code, c = item.CID;
        uint32_t g = c;
        const std::string& map = font->CIDToGIDMap;
        if (map.size() >= 2 * size_t(c) + 2) g = (uint32_t(uint8_t(map[2 * size_t(c)])) << 8) | uint8_t(map[2 * size_t(c) + 1]);
        double w = 0;
        const bool hasWidth = font->CIDWidth(c, w);
        // Word spacing applies to the one-byte code 32 of a composite font too (never to a
        // two-byte code that happens to be 32).
        const double spacing = code == 32 && item.OneByte ? tw : 0;
        std::string key;
        if (font->SubstituteByCID) {
          key = CIDGlyphKey(c);
        } else if (font->Substituted) {
          const std::u16string text = fonts->CodeToUnicode(code);
          key = text.empty() ? GIDGlyphKey(0) : UnicodeGlyphKey(text[0]);
        } else {
          key = GIDGlyphKey(g);
        }
        if (vertical) {
          double w1y = 0, vx = 0, vy = 0;
          font->VerticalMetricsOf(c, hasWidth ? w : 1000, w1y, vx, vy);
          // The position vector is in text space: the horizontal scaling widens the glyph about
          // its origin but does not move the origin.
          draw(key, -vx / 1000.0 * fs, -vy / 1000.0 * fs);
          penY += w1y / 1000.0 * fs + tc + spacing;
        } else {
          draw(key);
          pen += hasWidth ? (w / 1000.0 * fs + tc + spacing) * th : fs * th + spacing * th;
        }
      }
    } else {
      for (unsigned char c : bytes) {
        if (!ChargeWork(1)) break;  // a glyph shown is a unit of the page's work
        double advance = font->Widths[c] * widthScale * fs + tc;
        if (c == 32) advance += tw;
        // A stand-in glyph wider than the stated width is narrowed to it.
        const double stated = font->Widths[c], own = font->SubstituteWidths[c];
        const double narrow = font->Substituted && own > 0 && stated > 0 && stated < own ? stated / own : 1;
        draw(font->GlyphNames[c], 0, 0, narrow);
        pen += advance * th;
      }
    }
  }
  Translate(s.TextMatrix, pen, penY);

  // Painting by render mode.
  if (eps) {
    if (mode == 0 || mode == 2 || mode == 4 || mode == 6) {
      EPSExport.SetColor(s.FillPSColor);
      if (mode == 2 || mode == 6) EPSExport.SaveState();
      EPSExport.Fill(false);
      if (mode == 2 || mode == 6) EPSExport.RestoreState();
    }
    if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
      EPSExport.SetColor(s.StrokePSColor);
      EPSExport.Stroke();
    }
    return;
  }
  if (mode == 1 || mode == 2 || mode == 5 || mode == 6) ApplyPen();
  if (mode == 0 || mode == 2 || mode == 4 || mode == 6) ApplyBrush(1);
  switch (mode) {
    case 0: case 4: Surface->Fill(); break;
    case 1: case 5: Surface->Stroke(); break;
    case 2: case 6: Surface->FillStroke(); break;
    case 7: Surface->EndPath(); break;
    default: break;  // 3: invisible
  }
}

bool TPDFRenderer::DrawGlyphMask(TPDFFontRasterizer& Rasterizer, const TPDFMatrix& Matrix, const std::string& GlyphKey) {
  TPDFGlyphCache::TKey key;
  int32_t x = 0, y = 0;
  TPDFMatrix maskMatrix;
  // Keyed by the outline the key draws, so that codes which draw the same glyph share its masks.
  if (!TPDFGlyphCache::Place(Matrix, 1000, Rasterizer.Serial(), Rasterizer.OutlineKey(GlyphKey), Surface->Antialiased(),
                             key, x, y, maskMatrix))
    return false;
  const plat::CoverageMask* mask = GlyphCache.Find(key);
  plat::CoverageMask made;
  if (!mask) {
    plat::Path& outline = glyphOutline_;
    outline.Clear();
    TPathCanvas canvas(outline);
    Rasterizer.DrawGlyph(&canvas, maskMatrix, 0, 0, GlyphKey);
    // A glyph wholly outside the band of the page being drawn is not rasterized for it: the
    // band that shows it makes its mask (anti-aliased edges reach one pixel past the outline).
    if (bandedPage_ && OutputKind == PDFOutputBitmap && outline.Finite() && !outline.Empty()) {
      const plat::RectD box = plat::meta::PathBounds(outline);
      if (box.X + x > double(Bitmap.Width()) + 1 || box.X + box.Width + x < -1 ||
          box.Y + y > double(Bitmap.Height()) + 1 || box.Y + box.Height + y < -1)
        return true;
    }
    if (!Surface->RasterizeCoverage(outline, made)) return false;
    mask = GlyphCache.Add(key, made);
    if (!mask) mask = &made;
  }
  return Surface->FillCoverage(*mask, x, y);
}

void TPDFRenderer::RunType3Glyph(TPDFType3Rasterizer& Font, const std::string& GlyphName, const TPDFMatrix& GlyphMatrix) {
  // A glyph procedure that shows its own font again is passed over (the run's guard holds the
  // font dictionary too, but a direct dictionary has no object number).
  if (type3InProgress_.count(&Font)) return;
  const std::string& procedure = Font.GetCharProc(GlyphName);
  if (procedure.empty()) return;
  type3InProgress_.insert(&Font);
  TPDFFontCollectionData* record = FontCollection ? FontCollection->Current : nullptr;
  SaveState();
  TPDFDictionary* const outerResources = CurrentResources;
  CurrentResources = run_->Resources;
  const TPDFMatrix kept = CTM;
  CTM = GlyphMatrix;
  InheritState = true;
  SavedState = State;
  const std::string text = procedure;  // the run may load fonts; keep the text stable
  if (IsUncolouredGlyph(text)) {
    // A glyph that takes its colour from the text (d1) is a shape painted with the fill colour,
    // strokes included.
    SavedState.StrokeColor = State.FillColor;
    SavedState.StrokePSColor = State.FillPSColor;
    SavedState.StrokePattern = State.FillPattern;
    SavedState.StrokeColorSpace = State.FillColorSpace;
    SavedState.StrokeAlpha = State.FillAlpha;
  }
  RunContent(Surface, Font.FontDictionary, nullptr, &text);
  RestoreState(false);
  CTM = kept;
  CurrentResources = outerResources;
  if (FontCollection) FontCollection->Current = record;
  type3InProgress_.erase(&Font);
}
