// Colour operators, colour spaces, shading fills, line style, ExtGState, and the pen and brush the
// painting operators hand to the surface.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/render/PDFRenderer.h"

namespace {

bool StartsWith(std::string_view Text, std::string_view Prefix) {
  return Text.size() >= Prefix.size() && Text.compare(0, Prefix.size(), Prefix) == 0;
}

// The list index after a prefix such as "Separation"; -1 when there is none.
int64_t SpaceIndex(std::string_view Name, std::string_view Prefix) {
  if (!StartsWith(Name, Prefix)) return -1;
  int64_t index = -1;
  const char* first = Name.data() + Prefix.size();
  const char* last = Name.data() + Name.size();
  auto r = std::from_chars(first, last, index);
  if (r.ec != std::errc() || r.ptr != last) return -1;
  return index;
}

double Finite(double V, double Default) { return std::isfinite(V) ? V : Default; }

int32_t RoundedInt(double V) {
  if (!std::isfinite(V)) return 0;
  return int32_t(std::nearbyint(std::clamp(V, -2147483648.0, 2147483647.0)));
}

const TPDFNumeric* Number(TPDFObject* Obj) { return PDFCast<TPDFNumeric>(Obj); }

struct TBlendName {
  const char* Name;
  uint8_t Mode;
};
constexpr TBlendName BlendNames[] = {
    {"Normal", 0},     {"Compatible", 0}, {"Multiply", 1},  {"Screen", 2},     {"Overlay", 3},
    {"Darken", 4},     {"Lighten", 5},    {"ColorDodge", 6}, {"ColorBurn", 7}, {"HardLight", 8},
    {"SoftLight", 9},  {"Difference", 10}, {"Exclusion", 11}, {"Hue", 12},     {"Saturation", 13},
    {"Color", 14},     {"Luminosity", 15},
};

// The blend mode a /BM value names: a name of the table, or the first such name of an array
// (a reader takes the first mode it knows). Nothing for any other value.
std::optional<uint8_t> BlendModeOf(TPDFObject* Value, const TPDFRenderer& Renderer) {
  auto known = [](TPDFObject* V) -> std::optional<uint8_t> {
    if (auto* n = PDFCast<TPDFName>(V))
      for (const auto& entry : BlendNames)
        if (n->GetValue() == entry.Name) return entry.Mode;
    return std::nullopt;
  };
  if (auto* array = PDFCast<TPDFArray>(Value)) {
    for (int32_t i = 0; i < array->GetCount(); ++i)
      if (auto mode = known(Renderer.Resolve(array->GetItem(i)))) return mode;
    return std::nullopt;
  }
  return known(Value);
}

// Colorant counts above this are not PDF's (its limit is 32); more operands are not read.
constexpr int32_t MaxColorants = 32;

}  // namespace

std::string TPDFRenderer::FormatColorNumber(double Value) { return PSColorNumber(Value); }

// ---- colour spaces ------------------------------------------------------------------------------

std::string TPDFRenderer::ResolveColorSpace(std::string_view Operand) {
  if (Operand == "/DeviceRGB") return "DeviceRGB";
  if (Operand == "/DeviceGray") return "DeviceGray";
  if (Operand == "/DeviceCMYK") return "DeviceCMYK";
  if (Operand == "/Pattern") return "Pattern";
  TPDFObject* value = Operand.empty() ? nullptr : LookupResource("ColorSpace", Operand);
  if (auto* name = PDFCast<TPDFName>(value)) {
    const std::string& n = name->GetValue();
    if (n == "DeviceRGB" || n == "DeviceGray" || n == "DeviceCMYK") return n;
    return "DeviceRGB";
  }
  auto* array = PDFCast<TPDFArray>(value);
  auto* family = array ? PDFCast<TPDFName>(Resolve(array->GetItem(0))) : nullptr;
  if (!family) return "DeviceRGB";
  const std::string& f = family->GetValue();
  const std::string key(Operand);
  if (f == "ICCBased") {
    auto* profile = PDFCast<TPDFStream>(Resolve(array->GetItem(1)));
    if (!profile) return "DeviceRGB";
    if (auto* alternate = PDFCast<TPDFName>(Resolve(profile->Dictionary->GetValue("Alternate", false))))
      return alternate->GetValue();
    const TPDFNumeric* n = Number(Resolve(profile->Dictionary->GetValue("N", false)));
    const double count = n ? n->GetValue() : 0;
    if (count == 1) return "DeviceGray";
    if (count == 3) return "DeviceRGB";
    if (count == 4) return "DeviceCMYK";
    return "DeviceRGB";
  }
  if (f == "Separation") {
    for (size_t i = SeparationSpaces.size(); i-- > 0;)
      if (SeparationSpaces[i]->GetResourceKey() == key) return "Separation" + std::to_string(i);
    auto space = std::make_unique<TPDFSeparationColorSpace>(&ColorManager);
    space->Lookup = Lookup();
    space->StreamEvents = StreamEvents();
    space->Load(array, key);
    SeparationSpaces.push_back(std::move(space));
    return "Separation" + std::to_string(SeparationSpaces.size() - 1);
  }
  if (f == "DeviceN") {
    // One object per resource name and request (a new one on every use would grow without
    // bound on content that selects the space over and over).
    for (size_t i = DeviceNSpaces.size(); i-- > 0;)
      if (DeviceNSpaces[i]->GetResourceKey() == key) return "DeviceN" + std::to_string(i);
    auto space = std::make_unique<TPDFDeviceNColorSpace>(&ColorManager);
    space->Lookup = Lookup();
    space->StreamEvents = StreamEvents();
    space->Load(array, key);
    DeviceNSpaces.push_back(std::move(space));
    return "DeviceN" + std::to_string(DeviceNSpaces.size() - 1);
  }
  if (f == "Lab") {
    // One object per array and request, for the same reason.
    for (size_t i = LabSpaces.size(); i-- > 0;)
      if (labArrays_[i] == array) return "Lab" + std::to_string(i);
    auto space = std::make_unique<TPDFLabColorSpace>();
    space->Lookup = Lookup();
    space->Load(array);
    LabSpaces.push_back(std::move(space));
    labArrays_.push_back(array);
    return "Lab" + std::to_string(LabSpaces.size() - 1);
  }
  if (f == "CalGray") return "DeviceGray";
  if (f == "Pattern") return "Pattern";
  return "DeviceRGB";
}

// ---- colours ------------------------------------------------------------------------------------

void TPDFRenderer::SetFillColorFromOperands() {
  if (!IsEPS()) Surface->SetBlendMode(State.BlendMode);
  State.FillPattern = nullptr;
  ColorFromOperands(State.FillColorSpace, State.FillColor, State.FillPSColor, State.FillPattern, &State.FillCMYK,
                    &State.FillPatternColor);
  // A fill pattern that cannot be found paints white; a stroke keeps its colour. So does a tiling
  // pattern on the surfaces that do not draw its cells.
  if (StartsWith(State.FillColorSpace, "Pattern:") && (!State.FillPattern || State.FillPattern->IsTiling()))
    State.FillColor = 16777215;
}

void TPDFRenderer::SetStrokeColorFromOperands() {
  State.StrokePattern = nullptr;
  ColorFromOperands(State.StrokeColorSpace, State.StrokeColor, State.StrokePSColor, State.StrokePattern, nullptr,
                    &State.StrokePatternColor);
}

void TPDFRenderer::ColorFromOperands(const std::string& Space, uint32_t& Color, std::string& PSColor,
                                     const TORVPattern*& Pattern, std::array<double, 4>* CMYK,
                                     uint32_t* PatternColor) {
  if (Space == "DeviceRGB") {
    const double b = PopNumber(), g = PopNumber(), r = PopNumber();
    Color = ColorManager.RGBToColorRef({r, g, b});
    PSColor = FormatColorNumber(r) + FormatColorNumber(g) + FormatColorNumber(b) + "setrgbcolor";
  } else if (Space == "DeviceCMYK") {
    const double k = PopNumber(), y = PopNumber(), m = PopNumber(), c = PopNumber();
    Color = ColorManager.RGBToColorRef(ColorManager.CMYKToRGB({c, m, y, k}));
    PSColor = FormatColorNumber(c) + FormatColorNumber(m) + FormatColorNumber(y) + FormatColorNumber(k) + "setcmykcolor";
    if (CMYK) *CMYK = {c, m, y, k};
  } else if (Space == "DeviceGray") {
    const double g = PopNumber();
    const uint32_t v = uint32_t(std::nearbyint(std::clamp(g, 0.0, 1.0) * 255));
    Color = v * 65793u;
    PSColor = FormatColorNumber(g) + "setgray";
  } else if (const int64_t i = SpaceIndex(Space, "Separation"); i >= 0) {
    if (size_t(i) < SeparationSpaces.size()) {
      auto& s = *SeparationSpaces[size_t(i)];
      s.SetTint(PopNumber());
      Color = s.GetColor();
      PSColor = s.GetPSColor();
    }
  } else if (const int64_t i = SpaceIndex(Space, "DeviceN"); i >= 0) {
    if (size_t(i) < DeviceNSpaces.size()) {
      auto& s = *DeviceNSpaces[size_t(i)];
      TPDFDeviceNColor tints(size_t(std::clamp(s.GetColorantCount(), 0, MaxColorants)));
      for (size_t k = tints.size(); k-- > 0;) tints[k] = PopNumber();
      s.SetTints(tints);
      Color = s.GetColor();
      PSColor = s.GetPSColor();
    }
  } else if (const int64_t i = SpaceIndex(Space, "Lab"); i >= 0) {
    if (size_t(i) < LabSpaces.size()) {
      const double bStar = PopNumber(), aStar = PopNumber(), l = PopNumber();
      Color = LabSpaces[size_t(i)]->ToColorRef({l, aStar, bStar}, &ColorManager);
    }
  } else if (StartsWith(Space, "Pattern:")) {
    Pattern = FindPattern(std::string_view(Space).substr(8));
    // An uncoloured tiling pattern takes its colour from the operands before its name, in the
    // space under the pattern space: one grey, three RGB or four CMYK components.
    if (Pattern && Pattern->IsTiling() && Pattern->PaintType == 2 && PatternColor) {
      const size_t n = OperandCount();
      if (n == 1) {
        *PatternColor = uint32_t(std::nearbyint(std::clamp(PopNumber(), 0.0, 1.0) * 255)) * 65793u;
      } else if (n == 3) {
        const double b = PopNumber(), g = PopNumber(), r = PopNumber();
        *PatternColor = ColorManager.RGBToColorRef({r, g, b});
      } else if (n >= 4) {
        const double k = PopNumber(), y = PopNumber(), m = PopNumber(), c = PopNumber();
        *PatternColor = ColorManager.RGBToColorRef(ColorManager.CMYKToRGB({c, m, y, k}));
      } else {
        *PatternColor = 0;
      }
    }
  }
}

const TORVPattern* TPDFRenderer::FindPattern(std::string_view Name) {
  if (!run_ || !run_->Resources || Name.empty()) return nullptr;
  TPDFObject* value = nullptr;
  TPDFIndRef* reference = nullptr;
  // "sh" names a shading; a colour names a pattern. Each falls back on the other category.
  for (const char* category : {shadingOperator_ ? "Shading" : "Pattern", shadingOperator_ ? "Pattern" : "Shading"}) {
    if (TPDFDictionary* resources = ResourceCategory(category)) {
      TPDFObject* entry = resources->GetValue(Name.substr(1), false);
      value = Resolve(entry);
      reference = PDFCast<TPDFIndRef>(entry);
    }
    if (value) break;
  }
  auto* dict = PDFCast<TPDFDictionary>(value);
  // A shading held in a stream (the mesh types) and a tiling pattern are found by their
  // dictionaries too.
  auto* stream = PDFCast<TPDFStream>(value);
  bool tiling = false;
  if (stream && PDFCast<TPDFNumeric>(Resolve(stream->Dictionary->GetValue("ShadingType", false)))) {
    dict = stream->Dictionary;
  } else if (auto* type = stream ? PDFCast<TPDFNumeric>(Resolve(stream->Dictionary->GetValue("PatternType", false)))
                                 : nullptr;
             type && type->GetValue() == 1 && !IsEPS()) {
    dict = stream->Dictionary;
    tiling = true;
  } else {
    stream = nullptr;
  }
  if (!dict) return nullptr;
  PatternPages.resize(Patterns.size(), PageSerial);
  for (size_t i = 0; i < Patterns.size(); ++i)
    if (Patterns[i]->Dictionary == dict) {
      PatternPages[i] = PageSerial;
      return Patterns[i]->IsTiling() || !tiling ? Patterns[i].get() : nullptr;
    }
  auto pattern = std::make_unique<TORVPattern>(&ColorManager);
  pattern->Lookup = Lookup();
  pattern->StreamEvents = StreamEvents();
  if (tiling) {
    if (!pattern->LoadTiling(stream, reference)) return nullptr;
  } else if (stream) {
    pattern->Load(stream, reference);
  } else {
    pattern->Load(dict);
  }
  Patterns.push_back(std::move(pattern));
  PatternPages.push_back(PageSerial);
  return Patterns.back().get();
}

void TPDFRenderer::ForgetPatternsNotOnThisPage() {
  PatternPages.resize(Patterns.size(), PageSerial);
  std::vector<const TORVPattern*> gone;
  for (size_t i = 0; i < Patterns.size(); ++i)
    if (PatternPages[i] != PageSerial) gone.push_back(Patterns[i].get());
  if (gone.empty()) return;
  const auto isGone = [&gone](const TORVPattern* P) { return std::find(gone.begin(), gone.end(), P) != gone.end(); };
  // Nothing may keep a pointer to a pattern that goes: the tiles and scales remembered for it
  // go with it, and the graphics state lets go of it (a page starts from a fresh state anyway).
  std::erase_if(patternTiles_, [&](const TPatternTile& T) {
    if (!isGone(T.Pattern)) return false;
    patternTileBytes_ -= T.Picture ? int64_t(T.Picture->Pixels.size()) : 0;
    return true;
  });
  std::erase_if(patternScalesSeen_, [&](const auto& S) { return isGone(S.first); });
  for (TPDFGraphicsState* s : {&State, &SavedState}) {
    if (isGone(s->FillPattern)) s->FillPattern = nullptr;
    if (isGone(s->StrokePattern)) s->StrokePattern = nullptr;
  }
  size_t kept = 0;
  for (size_t i = 0; i < Patterns.size(); ++i) {
    if (PatternPages[i] != PageSerial) continue;
    if (kept != i) {
      Patterns[kept] = std::move(Patterns[i]);
      PatternPages[kept] = PatternPages[i];
    }
    ++kept;
  }
  Patterns.resize(kept);
  PatternPages.resize(kept);
}

TPDFMatrix TPDFRenderer::PatternToDevice(const TORVPattern* Pattern) const {
  // A bare shading ("sh") lies in the current space; a pattern's matrix maps its space onto the
  // default space of the content that uses it.
  if (!Pattern || !Pattern->IsPattern || !run_) return CTM;
  TPDFMatrix m;
  MultiplyMatrix(m, Pattern->Matrix, run_->PatternBase);
  return m;
}

void TPDFRenderer::ColorOperator(TPDFOperator Op) {
  using O = TPDFOperator;
  // Inside an uncoloured Type3 glyph colours are the caller's: the operators do nothing and their
  // operands stay.
  if (run_->UncoloredGlyph) return;
  switch (Op) {
    case O::CS: State.StrokeColorSpace = ResolveColorSpace(PopString()); return;
    case O::cs: State.FillColorSpace = ResolveColorSpace(PopString()); return;
    case O::SC: SetStrokeColorFromOperands(); return;
    case O::sc: SetFillColorFromOperands(); return;
    case O::SCN:
      if (State.StrokeColorSpace == "Pattern" || StartsWith(State.StrokeColorSpace, "Pattern:"))
        State.StrokeColorSpace = "Pattern:" + std::string(PopString());
      SetStrokeColorFromOperands();
      return;
    case O::scn:
      if (State.FillColorSpace == "Pattern" || StartsWith(State.FillColorSpace, "Pattern:"))
        State.FillColorSpace = "Pattern:" + std::string(PopString());
      SetFillColorFromOperands();
      return;
    case O::G: State.StrokeColorSpace = "DeviceGray"; SetStrokeColorFromOperands(); return;
    case O::g: State.FillColorSpace = "DeviceGray"; SetFillColorFromOperands(); return;
    case O::RG: State.StrokeColorSpace = "DeviceRGB"; SetStrokeColorFromOperands(); return;
    case O::rg: State.FillColorSpace = "DeviceRGB"; SetFillColorFromOperands(); return;
    case O::K: State.StrokeColorSpace = "DeviceCMYK"; SetStrokeColorFromOperands(); return;
    case O::k: State.FillColorSpace = "DeviceCMYK"; SetFillColorFromOperands(); return;
    case O::sh: ShadingFill(PopString()); return;
    default: return;
  }
}

// "sh": paints the shading over the current clip. A shading that is missing or did not load
// paints nothing, and the fill colour is afterwards what it was before (sh does not select a
// colour).
void TPDFRenderer::ShadingFill(std::string_view Name) {
  const std::string space = State.FillColorSpace, ps = State.FillPSColor;
  const uint32_t colour = State.FillColor;
  const TORVPattern* pattern = State.FillPattern;
  const auto cmyk = State.FillCMYK;
  State.FillColorSpace = "Pattern:" + std::string(Name);
  shadingOperator_ = true;
  SetFillColorFromOperands();
  shadingOperator_ = false;
  // The anti-aliasing surface paints every shading read whole; the others axial ones only.
  if (!IsEPS() && State.FillPattern &&
      (State.FillPattern->State == TORVPattern::AxialLoaded ||
       (State.FillPattern->HasShading() && Surface->PaintsPatternPixels()))) {
    ApplyBrush(1);
    if (run_->Visible) Surface->FillClipBounds();
  }
  State.FillColorSpace = space;
  State.FillPSColor = ps;
  State.FillColor = colour;
  State.FillPattern = pattern;
  State.FillCMYK = cmyk;
}

// ---- line style and ExtGState -------------------------------------------------------------------

void TPDFRenderer::LineStyleOperator(TPDFOperator Op) {
  using O = TPDFOperator;
  const bool eps = IsEPS();
  switch (Op) {
    case O::w: {
      const double w = PopNumber();
      if (eps) {
        EPSExport.SetLineWidth(w);
      } else {
        // Width 0 is the thinnest line the device can draw: one pixel.
        State.LineWidth = w == 0 ? 72.0 / (DPI > 0 && std::isfinite(DPI) ? DPI : 72.0) : w;
      }
      return;
    }
    case O::J:
      if (eps) EPSExport.SetLineCap(PopInteger());
      else State.LineCap = PopInteger();
      return;
    case O::j:
      if (eps) EPSExport.SetLineJoin(PopInteger());
      else State.LineJoin = PopInteger();
      return;
    case O::M:
      if (eps) EPSExport.SetMiterLimit(PopNumber());
      else State.MiterLimit = PopNumber();
      return;
    case O::d: {
      State.DashPhase = PopNumber();
      // Elements beyond those still on the stack would read as 0; they are not made.
      const size_t n = std::min(size_t(std::max(run_->ArrayCount, 0)), OperandCount());
      std::vector<double> values(n);
      for (size_t k = n; k-- > 0;) values[k] = PopNumber();
      if (n % 2 == 1) values.insert(values.end(), values.begin(), values.end());
      State.DashArray = std::move(values);
      run_->ArrayCount = 0;
      return;
    }
    case O::gs: ApplyExtGState(PopString()); return;
    default: return;
  }
}

void TPDFRenderer::ApplyExtGState(std::string_view Name) {
  auto* gs = PDFCast<TPDFDictionary>(LookupResource("ExtGState", Name));
  if (!gs) return;
  if (TPDFObject* type = Resolve(gs->GetValue("Type", false))) {
    auto* typeName = PDFCast<TPDFName>(type);
    if (!typeName || typeName->GetValue() != "ExtGState") return;
  }
  auto number = [&](const char* Key) -> const TPDFNumeric* { return Number(Resolve(gs->GetValue(Key, false))); };
  if (auto* v = number("LW")) State.LineWidth = Finite(v->GetValue(), State.LineWidth);
  if (auto* v = number("LC")) State.LineCap = RoundedInt(v->GetValue());
  if (auto* v = number("LJ")) State.LineJoin = RoundedInt(v->GetValue());
  if (auto* v = number("ML")) State.MiterLimit = Finite(v->GetValue(), State.MiterLimit);
  if (auto* font = PDFCast<TPDFArray>(Resolve(gs->GetValue("Font", false)))) {
    auto* ref = PDFCast<TPDFIndRef>(font->GetItem(0));
    auto* size = Number(Resolve(font->GetItem(1)));
    if (font->GetCount() == 2 && ref && size) {
      State.FontName = std::to_string(ref->ObjectNumber) + " " + std::to_string(ref->Generation) + " R";
      State.FontSize = Finite(size->GetValue(), State.FontSize);
      // The font is current from here on, as after Tf.
      SelectCurrentFont();
    }
  }
  // /D [[dash array] phase]: the same as the d operator.
  if (auto* dash = PDFCast<TPDFArray>(Resolve(gs->GetValue("D", false)))) {
    auto* values = PDFCast<TPDFArray>(Resolve(dash->GetItem(0)));
    auto* phase = Number(Resolve(dash->GetItem(1)));
    if (dash->GetCount() == 2 && values && phase) {
      std::vector<double> array;
      bool valid = true;
      for (int32_t i = 0; i < values->GetCount() && valid; ++i) {
        auto* v = Number(Resolve(values->GetItem(i)));
        valid = v && std::isfinite(v->GetValue());
        if (valid) array.push_back(v->GetValue());
      }
      if (valid) {
        if (array.size() % 2 == 1) array.insert(array.end(), array.begin(), array.end());
        State.DashArray = std::move(array);
        State.DashPhase = Finite(phase->GetValue(), 0);
      }
    }
  }
  if (auto* v = number("CA")) State.StrokeAlpha = Finite(v->GetValue(), State.StrokeAlpha);
  if (auto* v = number("ca")) State.FillAlpha = Finite(v->GetValue(), State.FillAlpha);
  if (auto mode = BlendModeOf(Resolve(gs->GetValue("BM", false)), *this)) {
    State.BlendMode = *mode;
    // In effect from here on, whatever colour was set before.
    if (!IsEPS()) Surface->SetBlendMode(State.BlendMode);
  }
  ApplySoftMaskEntry(gs);
}

// ---- pen and brush ------------------------------------------------------------------------------

void TPDFRenderer::ApplyPen() {
  SyncSoftMask();
  Surface->SetStrokeAlpha(State.StrokeAlpha);
  if (State.StrokePattern) {
    Surface->SetMatrix(CTM[0], CTM[1], CTM[2], CTM[3], CTM[4], CTM[5]);
    Surface->SetStrokePattern(State.StrokePattern);
    Surface->SetStrokePatternMatrix(PatternToDevice(State.StrokePattern));
    if (State.StrokePattern->IsTiling()) UseTilingPainter();
  } else {
    Surface->SetStrokeColor(State.StrokeColor);
  }
  const TPDFPoint a = TransformToDevice(0, 0), b = TransformToDevice(0, State.LineWidth);
  Surface->SetLineWidth(std::hypot(b.X - a.X, b.Y - a.Y));
  // A scale that differs by direction (or a skew) makes the pen an ellipse: the width is kept
  // in a space that the current matrix, divided by its scale along y, takes to the device.
  const double sx = std::hypot(CTM[0], CTM[1]), sy = std::hypot(CTM[2], CTM[3]);
  const double skew = CTM[0] * CTM[2] + CTM[1] * CTM[3];
  if (State.LineWidth > 0 && sy > 0 && std::isfinite(sx) && std::isfinite(sy) &&
      (std::fabs(sx - sy) > 1e-3 * sy || std::fabs(skew) > 1e-3 * sx * sy))
    Surface->SetPenMatrix(CTM[0] / sy, CTM[1] / sy, CTM[2] / sy, CTM[3] / sy);
  else
    Surface->SetPenMatrix(1, 0, 0, 1);
  // Dashes go to the surface in pen widths, each dash lengthened and each gap shortened by 0.99
  // pen widths (the surface gives that back). No entry is negative or not finite, and a pattern
  // of nothing but zeros is a solid line.
  TGPDashArray dashes;
  double phase = 0;
  const bool dashed = std::any_of(State.DashArray.begin(), State.DashArray.end(), [](double V) { return V > 0; });
  if (dashed) {
    const double w = State.LineWidth;
    dashes.reserve(State.DashArray.size());
    bool any = false;
    for (size_t i = 0; i < State.DashArray.size(); ++i) {
      double v = State.DashArray[i];
      if (w > 0) v = (i % 2 == 0 ? v + 0.99 * w : v - 0.99 * w) / w;
      const float f = std::isfinite(v) ? float(std::clamp(v, 0.0, 1e9)) : 0.0f;
      any = any || f > 0;
      dashes.push_back(f);
    }
    phase = w > 0 ? State.DashPhase / w : State.DashPhase;
    if (!std::isfinite(phase)) phase = 0;
    if (!any) dashes.clear();
  }
  Surface->SetDashPattern(dashes, dashes.empty() ? 0 : phase);
  Surface->SetLineJoin(State.LineJoin);
  Surface->SetLineCap(State.LineCap);
  Surface->SetMiterLimit(State.MiterLimit);
}

void TPDFRenderer::ApplyBrush(uint8_t FillRule) {
  SyncSoftMask();
  Surface->SetFillAlpha(State.FillAlpha);
  Surface->SetFillRule(FillRule);
  if (State.FillPattern) {
    Surface->SetMatrix(CTM[0], CTM[1], CTM[2], CTM[3], CTM[4], CTM[5]);
    Surface->SetFillPattern(State.FillPattern);
    Surface->SetFillPatternMatrix(PatternToDevice(State.FillPattern));
    if (State.FillPattern->IsTiling()) UseTilingPainter();
  } else {
    Surface->SetFillColor(State.FillColor);
  }
}
