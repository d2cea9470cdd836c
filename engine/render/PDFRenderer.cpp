// The content-stream interpreter: run set-up, tokenizer, operand and state stacks, dispatch, path
// construction, painting, clipping, q/Q, cm and the failure report.
#include "engine/render/PDFRenderer.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <exception>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFInherited.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFFontCollection.h"
#include "engine/render/PDFImageTints.h"
#include "platform/Cancel.h"
#include "platform/MappedFile.h"

namespace {

// These are the PDF white-space bytes: NUL, tab, line feed, form feed, carriage return and space.
inline bool IsWhite(char C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }

inline bool IsTokenEnd(char C) {
  // A bare token also ends where a string, name, hex string, array bracket or comment starts. ')'
  // and '>' are not in this list, so they stay inside a bare token.
  return IsWhite(C) || C == '(' || C == '/' || C == '<' || C == '[' || C == ']' || C == '%';
}

// The surface used when a run is given none: it draws nothing.
TPDFPicasso& NullSurface() {
  // There is one per thread, so concurrent runs given no target do not share a surface.
  static thread_local TPDFPicasso surface;
  return surface;
}

}  // namespace

// Maps an operator's text to its enum, first by length and then by its bytes. Numbers, names,
// strings and unknown words give None and become operands. '[' counts as an operator so that an
// array's items are collected.
TPDFOperator ClassifyOperator(std::string_view T) {
  using O = TPDFOperator;
  switch (T.size()) {
    case 1:
      switch (T[0]) {
        case '[': return O::ArrayBegin;
        case 'm': return O::m;
        case 'l': return O::l;
        case 'c': return O::c;
        case 'v': return O::v;
        case 'y': return O::y;
        case 'h': return O::h;
        case 'S': return O::S;
        case 's': return O::s;
        case 'f': return O::f;
        case 'F': return O::F;
        case 'B': return O::B;
        case 'b': return O::b;
        case 'n': return O::n;
        case 'W': return O::W;
        case 'q': return O::q;
        case 'Q': return O::Q;
        case 'w': return O::w;
        case 'J': return O::J;
        case 'j': return O::j;
        case 'M': return O::M;
        case 'd': return O::d;
        case 'G': return O::G;
        case 'g': return O::g;
        case 'K': return O::K;
        case 'k': return O::k;
        case '\'': return O::Quote;
        case '"': return O::DoubleQuote;
        default: return O::None;
      }
    case 2: {
      const char a = T[0], b = T[1];
      switch (a) {
        case 'r': return b == 'e' ? O::re : b == 'g' ? O::rg : O::None;
        case 'f': return b == '*' ? O::fStar : O::None;
        case 'B': return b == '*' ? O::BStar : b == 'T' ? O::BT : b == 'I' ? O::BI : O::None;
        case 'E': return b == 'T' ? O::ET : O::None;
        case 'b': return b == '*' ? O::bStar : O::None;
        case 'W': return b == '*' ? O::WStar : O::None;
        case 'c': return b == 'm' ? O::cm : b == 's' ? O::cs : O::None;
        case 'g': return b == 's' ? O::gs : O::None;
        case 'd': return b == '1' ? O::d1 : O::None;
        case 'C': return b == 'S' ? O::CS : O::None;
        case 'S': return b == 'C' ? O::SC : O::None;
        case 's': return b == 'c' ? O::sc : b == 'h' ? O::sh : O::None;
        case 'R': return b == 'G' ? O::RG : O::None;
        case 'D': return b == 'o' ? O::Do : O::None;
        case 'T':
          switch (b) {
            case 'f': return O::Tf;
            case 'm': return O::Tm;
            case 'd': return O::Td;
            case 'D': return O::TD;
            case '*': return O::TStar;
            case 'z': return O::Tz;
            case 's': return O::Ts;
            case 'r': return O::Tr;
            case 'c': return O::Tc;
            case 'w': return O::Tw;
            case 'L': return O::TL;
            case 'j': return O::Tj;
            case 'J': return O::TJ;
            default: return O::None;
          }
        default: return O::None;
      }
    }
    case 3:
      if (T == "SCN") return O::SCN;
      if (T == "scn") return O::scn;
      if (T == "BMC") return O::BMC;
      if (T == "BDC") return O::BDC;
      if (T == "EMC") return O::EMC;
      return O::None;
    default:
      return O::None;
  }
}

// Every renderer starts with the GDI+ library path set, high quality on, and the image tint hook
// installed.
TPDFRenderer::TPDFRenderer(TPDFFontCollection* Fonts) : FontCollection(Fonts) {
  GDIPlusSettings.LibraryPath = u"gdiplus.dll";
  GDIPlusSettings.HighQuality = true;
  InstallImageTintHook();
}

TPDFRenderer::~TPDFRenderer() = default;

// ---- objects and resources --------------------------------------------------------------------

TPDFObject* TPDFRenderer::Resolve(TPDFObject* Object) const {
  // Only indirect references are followed, through OnResolve when it is set and otherwise through
  // the reference itself. Any other object is returned unchanged.
  auto* ref = PDFCast<TPDFIndRef>(Object);
  if (!ref) return Object;
  return OnResolve ? OnResolve(ref) : ref->Resolve();
}

TPDFObjectLookup TPDFRenderer::Lookup() const { return OnResolve; }

TPDFStreamReadEvents TPDFRenderer::StreamEvents() const { return {OnBeforeStreamRead, OnAfterStreamRead}; }

TPDFObject* TPDFRenderer::FindInherited(TPDFDictionary* Dictionary, std::string_view Key) const {
  // When OnFindInherited is set it replaces the built-in walk up the parent chain; either way, the
  // value found is resolved.
  if (OnFindInherited) return Resolve(OnFindInherited(Dictionary, Key));
  const auto resolve = [this](TPDFObject* Value) { return Resolve(Value); };
  return Resolve(PDFFindInherited(Dictionary, Key, [&resolve](TPDFDictionary* Node) { return PDFParentOf(Node, resolve); }));
}

TPDFDictionary* TPDFRenderer::ResourceCategory(std::string_view Category) const {
  if (!run_ || !run_->Resources) return nullptr;
  // Resource categories come from the current run, so outside a run there are none.
  return PDFCast<TPDFDictionary>(Resolve(run_->Resources->GetValue(Category, false)));
}

TPDFObject* TPDFRenderer::LookupResource(std::string_view Category, std::string_view Name) const {
  TPDFDictionary* dict = ResourceCategory(Category);
  if (!dict || Name.empty()) return nullptr;
  // Names keep their leading '/', which is removed here, so /F1 looks up key F1. The empty check
  // keeps substr(1) from throwing.
  return Resolve(dict->GetValue(Name.substr(1), false));
}

std::string TPDFRenderer::ReadStream(TPDFStream* Stream, TPDFIndRef* Reference) {
  // The before and after events fire only for streams reached through a reference, one on each
  // side of the decode.
  if (Reference && OnBeforeStreamRead) OnBeforeStreamRead(Stream, Reference);
  std::string data = Stream->GetDecodedData();
  if (Reference && OnAfterStreamRead) OnAfterStreamRead(Stream, Reference);
  return data;
}

TPDFDictionary* TPDFRenderer::ResourcesOf(TPDFObject* Source, const std::string* ContentText) {
  // A dictionary with supplied text uses its own Resources, or else the current ones. A dictionary
  // without text inherits through its parents. A stream uses inherited resources, or the current
  // ones when it is untyped or an XObject. Anything else has none.
  if (auto* dict = PDFCast<TPDFDictionary>(Source)) {
    if (ContentText) {
      if (auto* own = PDFCast<TPDFDictionary>(Resolve(dict->GetValue("Resources", false)))) return own;
      return CurrentResources;
    }
    return PDFCast<TPDFDictionary>(FindInherited(dict, "Resources"));
  }
  if (auto* stream = PDFCast<TPDFStream>(Source)) {
    if (auto* res = PDFCast<TPDFDictionary>(FindInherited(stream->Dictionary, "Resources"))) return res;
    TPDFObject* type = Resolve(stream->Dictionary->GetValue("Type", false));
    auto* typeName = PDFCast<TPDFName>(type);
    if (!type || (typeName && typeName->GetValue() == "XObject")) return CurrentResources;
  }
  return nullptr;
}

std::string TPDFRenderer::ContentOf(TPDFObject* Source, TPDFIndRef* SourceReference, const std::string* ContentText) {
  if (auto* dict = PDFCast<TPDFDictionary>(Source)) {
    if (ContentText) return *ContentText;
    TPDFObject* contents = dict->GetValue("Contents", false);
    auto* ref = PDFCast<TPDFIndRef>(contents);
    TPDFObject* value = Resolve(contents);
    if (auto* stream = PDFCast<TPDFStream>(value)) return ReadStream(stream, ref);
    // The streams' text joined with a space between each two. A page's /Contents is an array
    // whose last stream (the painter's own) is often empty: what follows the last stream with
    // text would be spaces only and is left out, so a page of one stream keeps its text as it
    // was decoded, held once (not copied into a string that doubles its room to take a space).
    auto* array = PDFCast<TPDFArray>(value);
    if (!array) return {};
    // The budget for the joined text is the same as for one decoded stream.
    const int64_t cap = TOrvelPDFLimits::DecodedStreamCap();
    std::vector<std::string> pieces;
    int64_t total = 0;
    for (int32_t i = 0; i < array->GetCount(); ++i) {
      TPDFObject* item = array->GetItem(i);
      auto* itemRef = PDFCast<TPDFIndRef>(item);
      auto* stream = PDFCast<TPDFStream>(Resolve(item));
      if (!stream) continue;
      pieces.push_back(ReadStream(stream, itemRef));
      // Each piece counts its size plus one for the joining space, so total is also the room
      // reserved below. The stream that crosses the cap is still kept, and reading stops after it.
      total += int64_t(pieces.back().size()) + 1;
      // The joined text keeps within the budget of one decoded stream.
      if (total > cap) break;
    }
    while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    // Trailing empty pieces are gone, so a single remaining piece is moved out whole. With no
    // pieces left the loop below returns an empty string, and empty pieces in the middle still get
    // their spaces.
    if (pieces.size() == 1) return std::move(pieces[0]);
    std::string text;
    text.reserve(size_t(std::max<int64_t>(total, 0)));
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) text += ' ';
      text += pieces[i];
      // Each piece's memory is freed as soon as it is appended, so the pieces and the result are
      // not both held in full.
      std::string().swap(pieces[i]);
    }
    return text;
  }
  if (auto* stream = PDFCast<TPDFStream>(Source)) {
    // A stream source is read only when its reference is given; otherwise there is no content.
    if (SourceReference) return ReadStream(stream, SourceReference);
  }
  return {};
}

// ---- tokenizer and operands ---------------------------------------------------------------------

std::string_view TPDFContentTokenizer::Next() {
  // Returns the next token as a view into Text and moves Pos past it; an empty view means the end.
  // A token is a parenthesised string, a '<' run up to and including the first '>', one of the
  // bytes ', [ or ], or a run of other bytes up to a delimiter.
  const std::string_view t = Text;
  const size_t n = t.size();
  size_t p = Pos;
  if (p >= n) return {};
  for (;;) {
    while (p < n && IsWhite(t[p])) ++p;
    if (p >= n || t[p] != '%') break;
    // A comment runs to the end of its line; the line end is then skipped as white space.
    while (p < n && t[p] != '\r' && t[p] != '\n') ++p;
  }
  if (p >= n) {
    Pos = p;
    return {};
  }
  // A single byte left at the very end is returned on its own, whatever it is.
  if (p == n - 1) {
    Pos = n;
    return t.substr(p, 1);
  }
  const char c = t[p];
  size_t end;
  if (c == '(') {
    int32_t depth = 1;
    size_t q = p + 1;
    while (q < n) {
      const char ch = t[q];
      // A backslash skips the byte after it, so \( and \) do not change the depth: (a\)b) is one
      // token.
      if (ch == '\\') {
        q += 2;
        continue;
      }
      if (ch == '(') {
        ++depth;
      } else if (ch == ')') {
        if (--depth == 0) {
          ++q;
          break;
        }
      }
      ++q;
    }
    // An unclosed string runs to the end of the text. A trailing backslash can push q past n, and
    // min keeps the end within the text.
    end = std::min(q, n);
    Pos = end;
  } else if (c == '<') {
    const size_t close = t.find('>', p + 1);
    // Without a '>' the token takes the rest of the text.
    end = close == std::string_view::npos ? n : close + 1;
    Pos = end;
  } else if (c == '\'' || c == '[' || c == ']') {
    end = p + 1;
    Pos = end;
  } else {
    size_t q = p + 1;
    while (q < n && !IsTokenEnd(t[q])) ++q;
    end = q;
    // A delimiter that is the last byte goes with the token.
    Pos = (q == n - 1) ? n : q;
  }
  return t.substr(p, end - p);
}

std::string_view TPDFRenderer::NextToken() { return run_ ? run_->Tokens.Next() : std::string_view{}; }

void TPDFRenderer::PushOperand(std::string_view Text) {
  if (Text.empty() || !run_) return;
  auto& ops = run_->Operands;
  // At MaxOperands the oldest half is dropped. Junk with no operator cannot grow the stack without
  // bound, and the newest operands, which the next operator pops, are kept.
  if (ops.size() >= MaxOperands) ops.erase(ops.begin(), ops.begin() + std::ptrdiff_t(MaxOperands / 2));
  // Growth is in steps of 100 rather than by the vector's own doubling.
  if (ops.size() == ops.capacity()) ops.reserve(ops.size() + 100);
  ops.push_back(Text);
}

std::string_view TPDFRenderer::PopString() {
  if (!run_ || run_->Operands.empty()) return {};
  const std::string_view t = run_->Operands.back();
  run_->Operands.pop_back();
  return t;
}

double TPDFRenderer::PopNumber() {
  if (!run_ || run_->Operands.empty()) return 0.0;
  // Text that does not parse to a finite number counts as 0. The value is clamped to the int32
  // range so PopInteger's conversion stays in range.
  const double v = StrToFloatPDF(PopString());
  if (!std::isfinite(v)) return 0.0;
  return std::clamp(v, -2147483648.0, 2147483647.0);
}

int32_t TPDFRenderer::PopInteger() { return int32_t(std::nearbyint(PopNumber())); }

size_t TPDFRenderer::OperandCount() const { return run_ ? run_->Operands.size() : 0; }

int32_t TPDFRenderer::StateDepth() const { return run_ ? run_->StateCount : 0; }

// The position is one-based, matching the failure report.
size_t TPDFRenderer::TokenPosition() const { return run_ ? run_->Tokens.Pos + 1 : 0; }

TPDFPoint TPDFRenderer::TransformToDevice(double X, double Y) const { return TransformPoint(CTM, {X, Y}); }

// ---- graphics-state stack -----------------------------------------------------------------------

void TPDFRenderer::SaveState() {
  if (!run_) return;
  // Saves beyond MaxStateDepth are only counted. RestoreState absorbs the matching Q operators
  // without popping a stored state.
  if (run_->StateCount >= MaxStateDepth) {
    ++run_->IgnoredSaves;
    return;
  }
  // EPS output keeps its own stack; otherwise the surface's token is stored in the state so that
  // RestoreState can hand it back.
  if (IsEPS()) EPSExport.SaveState();
  else State.SurfaceToken = Surface->SaveGraphics();
  auto& states = run_->States;
  if (size_t(run_->StateCount) >= states.size()) states.resize(states.size() + 100);
  states[size_t(run_->StateCount)] = State;
  ++run_->StateCount;
}

void TPDFRenderer::RestoreState(bool ReselectFont) {
  if (!run_) return;
  // Skipped saves are undone first, last in first out, so the states stored beneath them stay
  // paired with their own Q.
  if (run_->IgnoredSaves > 0) {
    --run_->IgnoredSaves;
    return;
  }
  // Below the run's base there is nothing to restore, on the state or on any target.
  if (run_->StateCount <= 0) return;
  --run_->StateCount;
  State = run_->States[size_t(run_->StateCount)];
  if (IsEPS()) {
    EPSExport.RestoreState();
  } else {
    Surface->RestoreGraphics(State.SurfaceToken);
    // The CTM is held both in the renderer and in the state. Restoring copies it back, so path
    // operators after Q transform with the restored matrix.
    CTM = State.CTM;
    // The surface keeps one blend mode, not a stack of them: the restored state's.
    Surface->SetBlendMode(State.BlendMode);
  }
  // The restored state's font becomes current again.
  if (ReselectFont && !State.FontName.empty() && FontCollection) SelectCurrentFont();
}

// ---- the run ------------------------------------------------------------------------------------

void TPDFRenderer::RunContent(TPDFPicasso* Target, TPDFObject* Source, TPDFIndRef* SourceReference,
                              const std::string* ContentText) {
  // Only the outermost run clears the report and may open a meter; nested runs add to both.
  if (runDepth_ == 0) {
    ReportText.clear();
    // A top-level run outside a page drawing (text read from a page) opens a meter of its own.
    if (tileDepth_ == 0 && !pageMeterOpen_) OpenWorkMeter();
  }
  // Whatever the run's steps charge (the surface, functions, decoders) goes to the page's meter.
  plat::WorkMeterScope meterScope(&meter_);
  // InheritState applies to this run only and is cleared at once, so any run nested inside starts
  // fresh.
  const bool inherit = InheritState;
  InheritState = false;
  // A nested run of something already running (a form drawing itself, a glyph using its own
  // font), or one too deep, is passed over.
  int32_t key = 0;
  // The reference's number is preferred. A direct object has key 0 and is never tracked.
  if (SourceReference) key = SourceReference->ObjectNumber;
  else if (Source && Source->IsIndirect) key = Source->ObjectNumber;
  if (key > 0 && inProgress_.count(key)) return;
  // Nesting deeper than any real page does ends the page with the reason, rather than drawing it
  // without the innermost contents.
  if (runDepth_ >= MaxRunDepth) {
    // StopPage also uses up the meter, so the outer runs stop at their next token.
    StopPage("The page nests forms, patterns or glyphs more than " + std::to_string(MaxRunDepth) +
             " deep; what comes after them is not drawn");
    return;
  }
  // A nested run (a form, a glyph procedure, an appearance, a pattern cell) is a unit of the
  // page's work.
  if ((runDepth_ > 0 || tileDepth_ > 0) && !ChargeWork(1)) return;

  // run lives in this call's frame, and run_ points at it only while the call lasts.
  TRun run;
  TRun* const outerRun = run_;
  TPDFPicasso* const outerSurface = Surface;
  if (key > 0) inProgress_.insert(key);
  ++runDepth_;
  run_ = &run;
  Surface = Target ? Target : &NullSurface();
  // The destructor restores the outer run, the surface, the depth and the in-progress set on every
  // way out of this function.
  struct TLeave {
    TPDFRenderer* R;
    TRun* Outer;
    TPDFPicasso* OuterSurface;
    int32_t Key;
    ~TLeave() {
      R->run_ = Outer;
      R->Surface = OuterSurface;
      --R->runDepth_;
      if (Key > 0) R->inProgress_.erase(Key);
    }
  } leave{this, outerRun, outerSurface, key};
  // Banding applies only to the page's own content at the top level.
  const bool bandContent = bandedPage_ && Source == Page && !ContentText && runDepth_ == 1;
  if (Source == Page && !ContentText && runDepth_ == 1) ++PageContentRuns;

  try {
    // The stacks start small (a form or a glyph procedure run many times over often saves a
    // state or two) and grow by 100 entries.
    run.Operands.reserve(16);
    run.States.resize(4);
    if (Source) Structure = Source->Owner;
    run.Source = Source;
    run.Resources = ResourcesOf(Source, ContentText);
    // The CTM at the start of the run is the base for patterns drawn inside it.
    run.PatternBase = CTM;
    run.UncoloredGlyph = uncolouredCell_;
    uncolouredCell_ = false;
    // A page drawn in bands decodes its content once, for the first band.
    if (bandContent && bandPageContentKept_) run.Content = std::move(bandPageContent_);
    else run.Content = ContentOf(Source, SourceReference, ContentText);
    // Once a banded page's first run has decoded its content, later bands reuse the text that the
    // previous run handed back at its end.
    bandPageContentKept_ = bandPageContentKept_ || bandContent;
    run.Tokens = {run.Content, 0};
    // Content is charged by size: content of 10 × ContentBytesPerUnit bytes costs 10 units.
    ChargeWork(int64_t(run.Content.size() / plat::WorkMeter::ContentBytesPerUnit));

    // The state starts either from SavedState or from defaults. Either way the text matrices are
    // reset and the CTM is taken from the renderer.
    if (inherit) State = SavedState;
    else State = TPDFGraphicsState{};
    State.TextMatrix = PDFIdentityMatrix;
    State.TextLineMatrix = PDFIdentityMatrix;
    State.CTM = CTM;
    // The starting state becomes the first stack entry, together with the surface's token when
    // there is no EPS output.
    SaveState();

    // A page's own large content that is read once (not kept for another band) gives back the
    // memory of what has been read as the run goes on: neither its operands nor anything drawn
    // refers to the bytes before the operands still waiting for their operator.
    const bool giveBack = Source == Page && !ContentText && runDepth_ == 1 && !bandContent &&
                          run.Content.size() >= ContentGiveBackBytes;
    size_t givenBack = 0;
    for (;;) {
      const std::string_view token = NextToken();
      // The loop ends at the end of the content or once the meter is exhausted. Cancellation is
      // checked once per token.
      if (token.empty() || meter_.Exhausted()) break;
      if ((Cancel && Cancel->load(std::memory_order_relaxed)) || plat::CancelRequested()) {
        if (ReportText.empty()) ReportText = "The drawing was cancelled";
        break;
      }
      Dispatch(token);
      // Each time Pos has moved ContentGiveBackStep bytes past the last give-back, the memory up
      // to the earliest byte still needed goes to GiveBackPages. givenBack advances only by what
      // that call reports.
      if (giveBack && run.Tokens.Pos >= givenBack + ContentGiveBackStep) {
        size_t read = std::min(run.Tokens.Pos, run.Content.size());
        for (std::string_view operand : run.Operands)
          read = std::min(read, size_t(operand.data() - run.Content.data()));
        if (read > givenBack) givenBack += plat::GiveBackPages(run.Content.data() + givenBack, read - givenBack);
      }
    }
  } catch (const plat::Cancelled&) {
    if (ReportText.empty()) ReportText = "The drawing was cancelled";
  } catch (const std::exception& E) {
    if (ReportText.empty())
      ReportText = std::string("Rendering exception: ") + E.what() + "\r\nToken position " + std::to_string(run.Tokens.Pos + 1);
  }
  if (meter_.Exhausted()) ReportWorkExhausted();
  // The decoded content is kept for the next band once this run is over.
  if (bandContent && bandPageContentKept_) bandPageContent_ = std::move(run.Content);  // for the next band
  // A page (not a glyph procedure) that ran without a report gets its annotations drawn.
  auto* page = PDFCast<TPDFDictionary>(Source);
  // Annotations are drawn only for a page run without supplied text and without any report, so a
  // cancelled, failed or exhausted page draws none.
  if (page && !ContentText && ReportText.empty()) {
    try {
      DrawAnnotations(page);
    } catch (const std::exception& E) {
      if (ReportText.empty()) ReportText = std::string("Rendering exception: ") + E.what();
    }
  }
}

// ---- dispatch -----------------------------------------------------------------------------------

void TPDFRenderer::OpenWorkMeter() {
  // A page of pixels: the output's size when it is known, else the page at the resolution.
  int64_t pixels = int64_t(std::max(OutputWidth, 1)) * std::max(OutputHeight, 1);
  // Without an output size the meter assumes a 612 × 792 point page at DPI. At 144 DPI that is
  // 1224 × 1584 = 1,938,816 pixels.
  if (pixels <= 1) pixels = int64_t(612.0 * 792.0 * std::clamp(DPI, 1.0, 1e5) / 72.0 * std::clamp(DPI, 1.0, 1e5) / 72.0);
  meter_.Open(WorkLimit, pixels);
}

void TPDFRenderer::ReportWorkExhausted() {
  if (ReportText.empty())
    ReportText = "The page asks for more than " + std::to_string(WorkLimit) +
                 " units of drawing work; what comes after them is not drawn";
}

// The charge is always made. The result is false once the limit has been passed, and the report is
// written then.
bool TPDFRenderer::ChargeWork(int64_t Units) {
  meter_.Charge(Units);
  if (!meter_.Exhausted()) return true;
  ReportWorkExhausted();
  return false;
}

void TPDFRenderer::StopPage(const std::string& Why) {
  if (ReportText.empty()) ReportText = Why;
  const int64_t left = meter_.Limit() - meter_.Spent();
  // Charges one unit more than what is left, so the meter is exhausted and every later ChargeWork
  // fails. When left is the largest int64 it is charged as it is, so that adding one cannot
  // overflow.
  meter_.Charge(left < std::numeric_limits<int64_t>::max() ? std::max<int64_t>(left, 0) + 1 : left);
}

void TPDFRenderer::Dispatch(std::string_view Token) {
  using O = TPDFOperator;
  const O op = ClassifyOperator(Token);
  // Every operator is a unit of the page's work.
  if (op != O::None && !ChargeWork(1)) return;
  switch (op) {
    // Operands are stacked without any work charge.
    case O::None: PushOperand(Token); return;
    case O::ArrayBegin: CollectArray(); return;
    case O::m: case O::l: case O::c: case O::v: case O::y: case O::re: case O::h:
      PathOperator(op);
      return;
    case O::S: case O::s: case O::f: case O::F: case O::fStar: case O::B: case O::BStar: case O::b:
    case O::bStar: case O::n: case O::W: case O::WStar:
      PaintOperator(op);
      return;
    case O::q: SaveState(); return;
    case O::Q: RestoreState(true); return;
    case O::cm: {
      TPDFMatrix m;
      // Operands come off the stack last first: for 1 0 0 1 50 100 cm, m[5] = 100 and m[4] = 50.
      for (int i = 5; i >= 0; --i) m[size_t(i)] = PopNumber();
      if (IsEPS()) {
        EPSExport.ConcatMatrix(m);
      } else {
        // The result is kept in both CTM and State.CTM, so q and Q save and restore it together
        // with the rest of the state.
        MultiplyMatrix(CTM, m, CTM);
        State.CTM = CTM;
      }
      return;
    }
    case O::w: case O::J: case O::j: case O::M: case O::d: case O::gs:
      LineStyleOperator(op);
      return;
    // d1 marks the running glyph as uncoloured, and the mark lasts for the rest of this run.
    case O::d1: run_->UncoloredGlyph = true; return;
    case O::CS: case O::cs: case O::SC: case O::sc: case O::SCN: case O::scn: case O::G: case O::g:
    case O::RG: case O::rg: case O::K: case O::k: case O::sh:
      ColorOperator(op);
      return;
    case O::BT: case O::ET: case O::Tf: case O::Tm: case O::Td: case O::TD: case O::TStar: case O::Tz: case O::Ts:
    case O::Tr: case O::Tc: case O::Tw: case O::TL: case O::Tj: case O::TJ: case O::Quote:
    case O::DoubleQuote:
      TextOperator(op);
      return;
    case O::Do: case O::BI: case O::BMC: case O::BDC: case O::EMC:
      XObjectOperator(op);
      return;
  }
}

// Array items, a '[' token among them, are pushed as separate operands until ']' or the end.
// ArrayCount records how many there are for the operator that follows.
void TPDFRenderer::CollectArray() {
  run_->ArrayCount = 0;
  for (;;) {
    const std::string_view t = NextToken();
    if (t.empty() || t == "]") break;
    PushOperand(t);
    ++run_->ArrayCount;
  }
}

// ---- paths --------------------------------------------------------------------------------------

void TPDFRenderer::BeginPath() {
  // A new path is opened on the target only by the first m or re after painting. l, c, v, y and h
  // extend whatever path is open.
  if (!run_->PathOpen) {
    if (IsEPS()) EPSExport.EndPath();
    else Surface->NewPath();
  }
  run_->PathOpen = true;
}

void TPDFRenderer::PathOperator(TPDFOperator Op) {
  using O = TPDFOperator;
  const bool eps = IsEPS();
  switch (Op) {
    case O::m: {
      BeginPath();
      // Operands come off in reverse: for 10 20 m, y = 20 is popped first.
      const double y = PopNumber(), x = PopNumber();
      if (eps) {
        EPSExport.MoveTo(x, y);
      } else {
        const TPDFPoint p = TransformToDevice(x, y);
        Surface->MoveTo(p.X, p.Y);
        // The last point is kept in device space for v and for zero-length l.
        State.LastPointX = p.X;
        State.LastPointY = p.Y;
      }
      return;
    }
    case O::l: {
      const double y = PopNumber(), x = PopNumber();
      if (eps) {
        EPSExport.LineTo(x, y);
        return;
      }
      const TPDFPoint p = TransformToDevice(x, y);
      if (p.X != State.LastPointX || p.Y != State.LastPointY) {
        Surface->LineTo(p.X, p.Y);
      } else {
        // A segment of no length still shows its caps: it is drawn down to a point close by.
        const double w = 0.01 * State.LineWidth;
        Surface->LineTo(p.X - w, p.Y - w);
      }
      State.LastPointX = p.X;
      State.LastPointY = p.Y;
      return;
    }
    case O::c: {
      const double y3 = PopNumber(), x3 = PopNumber(), y2 = PopNumber(), x2 = PopNumber(), y1 = PopNumber(),
                   x1 = PopNumber();
      if (eps) {
        EPSExport.CurveTo(x1, y1, x2, y2, x3, y3);
        return;
      }
      const TPDFPoint p1 = TransformToDevice(x1, y1), p2 = TransformToDevice(x2, y2), p3 = TransformToDevice(x3, y3);
      Surface->CurveTo(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
      State.LastPointX = p3.X;
      State.LastPointY = p3.Y;
      return;
    }
    case O::v: {
      const double y3 = PopNumber(), x3 = PopNumber(), y2 = PopNumber(), x2 = PopNumber();
      if (eps) {
        EPSExport.CurveToV(x2, y2, x3, y3);
        return;
      }
      const TPDFPoint p2 = TransformToDevice(x2, y2), p3 = TransformToDevice(x3, y3);
      // v uses the current point as its first control point.
      Surface->CurveTo(State.LastPointX, State.LastPointY, p2.X, p2.Y, p3.X, p3.Y);
      State.LastPointX = p3.X;
      State.LastPointY = p3.Y;
      return;
    }
    case O::y: {
      const double y3 = PopNumber(), x3 = PopNumber(), y1 = PopNumber(), x1 = PopNumber();
      if (eps) {
        EPSExport.CurveToY(x1, y1, x3, y3);
        return;
      }
      const TPDFPoint p1 = TransformToDevice(x1, y1), p3 = TransformToDevice(x3, y3);
      // y repeats the end point as the second control point.
      Surface->CurveTo(p1.X, p1.Y, p3.X, p3.Y, p3.X, p3.Y);
      State.LastPointX = p3.X;
      State.LastPointY = p3.Y;
      return;
    }
    case O::re: {
      BeginPath();
      const double h = PopNumber(), w = PopNumber(), y = PopNumber(), x = PopNumber();
      if (eps) {
        EPSExport.MoveTo(x, y);
        EPSExport.LineTo(x + w, y);
        EPSExport.LineTo(x + w, y + h);
        EPSExport.LineTo(x, y + h);
        EPSExport.ClosePath();
        return;
      }
      const TPDFPoint a = TransformToDevice(x, y), b = TransformToDevice(x + w, y), c = TransformToDevice(x + w, y + h),
                      d = TransformToDevice(x, y + h);
      Surface->MoveTo(a.X, a.Y);
      Surface->LineTo(b.X, b.Y);
      Surface->LineTo(c.X, c.Y);
      Surface->LineTo(d.X, d.Y);
      // After re the current point is the rectangle's start, because the closed path returns
      // there.
      State.LastPointX = a.X;
      State.LastPointY = a.Y;
      Surface->ClosePath();
      return;
    }
    case O::h:
      if (eps) EPSExport.ClosePath();
      else Surface->ClosePath();
      return;
    default:
      return;
  }
}

// ---- painting and clipping ----------------------------------------------------------------------

void TPDFRenderer::PaintOperator(TPDFOperator Op) {
  using O = TPDFOperator;
  // When Visible is false, paths are still ended and clips still applied, but nothing is painted.
  const bool visible = run_->Visible;
  if (IsEPS()) {
    switch (Op) {
      case O::S: case O::s:
        EPSExport.SetColor(State.StrokePSColor);
        if (Op == O::s) EPSExport.ClosePath();
        if (visible) EPSExport.Stroke();
        break;
      case O::f: case O::F: case O::fStar:
        EPSExport.SetColor(State.FillPSColor);
        if (visible) EPSExport.Fill(Op == O::fStar);
        break;
      case O::B: case O::BStar: case O::b: case O::bStar: {
        if (Op == O::b || Op == O::bStar) EPSExport.ClosePath();
        EPSExport.SetColor(State.FillPSColor);
        if (visible) {
          // The fill runs inside q ... Q so that the stroke after it still finds the path.
          EPSExport.SaveState();
          EPSExport.Fill(Op == O::BStar || Op == O::bStar);
          EPSExport.RestoreState();
        }
        EPSExport.SetColor(State.StrokePSColor);
        if (visible) EPSExport.Stroke();
        break;
      }
      case O::n: break;
      // W and W* only mark the clip and return without closing the path, so the painting operator
      // after them still ends it.
      case O::W: EPSExport.Clip(false); return;
      case O::WStar: EPSExport.Clip(true); return;
      default: return;
    }
    run_->PathOpen = false;
    return;
  }
  switch (Op) {
    case O::S: case O::s:
      if (Op == O::s) Surface->ClosePath();
      ApplyPen();
      if (visible) Surface->Stroke();
      else Surface->EndPath();
      break;
    case O::f: case O::F: case O::fStar:
      // 2 is passed for f* and 1 for f and F.
      ApplyBrush(Op == O::fStar ? 2 : 1);
      if (visible) Surface->Fill();
      else Surface->EndPath();
      break;
    case O::B: case O::BStar: case O::b: case O::bStar:
      // Pen and brush are both set before painting, and b and b* close the path first.
      ApplyPen();
      ApplyBrush(Op == O::BStar || Op == O::bStar ? 2 : 1);
      if (Op == O::b || Op == O::bStar) Surface->ClosePath();
      if (visible) Surface->FillStroke();
      else Surface->EndPath();
      break;
    case O::n:
      Surface->EndPath();
      break;
    case O::W: Surface->Clip(1); return;
    case O::WStar: Surface->Clip(2); return;
    default: return;
  }
  // After any painting operator, the next m or re opens a new path on the target.
  run_->PathOpen = false;
}
