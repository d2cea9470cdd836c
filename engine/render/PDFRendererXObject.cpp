// XObjects, inline images, optional content and annotations: Do for forms (matrix, bounding-box
// clip, transparency groups in cairo output) and images (decoded once per request through the
// image cache), BI ... EI, marked content with optional-content groups and membership
// dictionaries, and the normal appearances of a page's annotations after its content.
//
// In EPS output the renderer's matrix never reaches the file (only cm does), so a form's /Matrix
// and an annotation's box mapping are written as matrix concatenations inside the q ... Q that
// surrounds them.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFImageDrawing.h"
#include "engine/render/PDFRenderer.h"
#include "platform/Cancel.h"

namespace {

inline int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// A name operand without its "/", with #xx escapes decoded.
std::string DecodeName(std::string_view Name) {
  if (!Name.empty() && Name[0] == '/') Name.remove_prefix(1);
  std::string out;
  out.reserve(Name.size());
  for (size_t i = 0; i < Name.size(); ++i) {
    // A "#" followed by two hex digits becomes one byte, so "/A#20B" gives "A B". A "#" with fewer
    // than two characters after it, or with non-hex ones, is copied as it stands.
    if (Name[i] == '#' && i + 2 < Name.size()) {
      const int hi = HexDigit(Name[i + 1]), lo = HexDigit(Name[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(Name[i]);
  }
  return out;
}

// Gives the value of a name object, or an empty string for anything else including null. Callers
// compare that string against the names they expect.
std::string NameValue(TPDFObject* Obj) {
  if (auto* n = PDFCast<TPDFName>(Obj)) return n->GetValue();
  return {};
}

}  // namespace

// ---- operators ----------------------------------------------------------------------------------

void TPDFRenderer::XObjectOperator(TPDFOperator Op) {
  using O = TPDFOperator;
  switch (Op) {
    // The EPS writer's save/restore and the renderer's state save both surround the drawing, so a
    // form's /Matrix, applied inside DrawForm, is undone afterwards. The EPS pair opens first and
    // closes last, so the two stacks nest.
    case O::Do: {
      const std::string_view name = PopString();
      if (IsEPS()) EPSExport.SaveState();
      SaveState();
      DrawXObject(name);
      RestoreState(true);
      if (IsEPS()) EPSExport.RestoreState();
      return;
    }
    case O::BI: DrawInlineImage(); return;
    case O::BMC: {
      const std::string_view tag = PopString();
      BeginMarkedContent(tag, {});
      return;
    }
    case O::BDC: {
      // The properties operand was pushed last, so it comes off the stack before the tag.
      const std::string_view properties = PopString();
      const std::string_view tag = PopString();
      BeginMarkedContent(tag, properties);
      return;
    }
    case O::EMC: EndMarkedContent(); return;
    default: return;
  }
}

// With no content run in progress, everything counts as visible.
bool TPDFRenderer::ContentVisible() const { return !run_ || run_->Visible; }

// ---- optional content ---------------------------------------------------------------------------

bool TPDFRenderer::OCGVisible(const TPDFIndRef* Reference, bool Default) const {
  // Later entries in OCGStates for the same object override earlier ones. An OCG with no entry
  // keeps Default.
  bool visible = Default;
  for (const auto& s : OCGStates)
    if (s.Reference && s.Reference->ObjectNumber == Reference->ObjectNumber &&
        s.Reference->Generation == Reference->Generation)
      visible = s.Visible;
  return visible;
}

bool TPDFRenderer::IsOCMDVisible(TPDFDictionary* OCMD) const {
  if (!OCMD) return true;
  std::vector<const TPDFIndRef*> items;
  TPDFObject* ocgs = OCMD->GetValue("OCGs", false);
  // /OCGs may be a single reference or an array. Only indirect references that resolve to
  // dictionaries are counted.
  if (auto* ref = PDFCast<TPDFIndRef>(ocgs)) {
    if (PDFCast<TPDFDictionary>(Resolve(ref))) items.push_back(ref);
  } else if (auto* array = PDFCast<TPDFArray>(Resolve(ocgs))) {
    for (int32_t i = 0; i < array->GetCount(); ++i) {
      auto* item = PDFCast<TPDFIndRef>(array->GetItem(i));
      if (item && PDFCast<TPDFDictionary>(Resolve(item))) items.push_back(item);
    }
  }
  std::string policy = NameValue(Resolve(OCMD->GetValue("P", false)));
  // An absent or non-name /P is treated as AnyOn.
  if (policy.empty()) policy = "AnyOn";
  size_t on = 0, off = 0;
  for (const TPDFIndRef* item : items) {
    // An OCG with any entry marked invisible counts as off. One with no entry at all counts as on.
    bool state = true;
    for (const auto& s : OCGStates)
      if (s.Reference && s.Reference->ObjectNumber == item->ObjectNumber && s.Reference->Generation == item->Generation)
        state = state && s.Visible;
    ++(state ? on : off);
  }
  // With no OCGs, AllOn and AllOff give true while AnyOn and AnyOff give false. An unknown policy
  // name hides the content.
  const size_t n = items.size();
  if (policy == "AllOn") return on == n;
  if (policy == "AnyOn") return on > 0;
  if (policy == "AllOff") return off == n;
  if (policy == "AnyOff") return off > 0;
  return false;
}

// Only an indirect reference to a dictionary typed OCG or OCMD decides visibility. Any other
// value, including a direct dictionary, yields Default.
bool TPDFRenderer::OptionalContentVisible(TPDFObject* Value, bool Default) const {
  auto* ref = PDFCast<TPDFIndRef>(Value);
  if (!ref) return Default;
  auto* dict = PDFCast<TPDFDictionary>(Resolve(ref));
  if (!dict) return Default;
  const std::string type = NameValue(Resolve(dict->GetValue("Type", false)));
  if (type == "OCG") return OCGVisible(ref, Default);
  if (type == "OCMD") return IsOCMDVisible(dict);
  return Default;
}

void TPDFRenderer::BeginMarkedContent(std::string_view Tag, std::string_view Properties) {
  if (!run_) return;
  // The list is bounded like the state stack: deeper sequences are counted as visible ones.
  if (run_->MarkedContent.size() < size_t(MaxStateDepth)) run_->MarkedContent.push_back(run_->Visible);
  // Only /OC with a named property list changes visibility. An inline dictionary operand does not
  // start with "/" and leaves it alone. The push above happens for every tag, so each EMC pops
  // what its opener pushed.
  if (Tag != "/OC" || Properties.size() < 2 || Properties[0] != '/') return;
  TPDFDictionary* properties = ResourceCategory("Properties");
  if (!properties) return;
  // The current visibility is passed as the default, so a name missing from /Properties leaves it
  // unchanged.
  run_->Visible = OptionalContentVisible(properties->GetValue(DecodeName(Properties), false), run_->Visible);
}

void TPDFRenderer::EndMarkedContent() {
  if (!run_) return;
  // An EMC with nothing to pop, whether unbalanced or past the depth limit, resets to visible.
  if (run_->MarkedContent.empty()) {
    run_->Visible = true;
    return;
  }
  run_->Visible = run_->MarkedContent.back();
  run_->MarkedContent.pop_back();
}

// ---- resources ----------------------------------------------------------------------------------

TPDFObject* TPDFRenderer::LookupColorSpaceResource(std::string_view Name) const {
  TPDFDictionary* spaces = ResourceCategory("ColorSpace");
  if (!spaces) return nullptr;
  // Returns null when there is no ColorSpace resource dictionary or no such entry. The operand's
  // escapes are decoded before the lookup.
  return Resolve(spaces->GetValue(DecodeName(Name), false));
}

// ---- XObjects -----------------------------------------------------------------------------------

void TPDFRenderer::DrawXObject(std::string_view Name) {
  // Hidden content, or an operand that is not a name, draws nothing.
  if (!run_ || !run_->Visible || Name.size() < 2 || Name[0] != '/') return;
  TPDFDictionary* xobjects = ResourceCategory("XObject");
  if (!xobjects) return;
  TPDFObject* value = xobjects->GetValue(DecodeName(Name), false);
  auto* ref = PDFCast<TPDFIndRef>(value);
  // ref stays null for a direct stream. It is what forms and images are identified by for caching
  // and stream-read callbacks.
  auto* stream = PDFCast<TPDFStream>(Resolve(value));
  if (!stream) return;
  TPDFDictionary* d = stream->Dictionary;
  // The XObject's own /OC is checked in addition to marked-content visibility. Without /OC it is
  // visible.
  if (!OptionalContentVisible(d->GetValue("OC", false), true)) return;
  const std::string subtype = NameValue(Resolve(d->GetValue("Subtype", false)));
  if (subtype == "Form") {
    DrawForm(stream, ref);
  } else if (subtype == "Image") {
    // Positioned-text output skips images entirely. Subtypes other than Form and Image are
    // ignored.
    if (OutputKind != PDFOutputPositionedText) DrawImageXObject(stream, ref);
  }
}

void TPDFRenderer::ClipToBox(double X1, double Y1, double X2, double Y2) {
  BeginPath();
  // The EPS writer gets the box in user space, since cm carries its matrix. The surface gets the
  // four corners already mapped to device space, so a rotated CTM yields a rotated clip.
  if (IsEPS()) {
    EPSExport.MoveTo(X1, Y1);
    EPSExport.LineTo(X1, Y2);
    EPSExport.LineTo(X2, Y2);
    EPSExport.LineTo(X2, Y1);
    EPSExport.ClosePath();
    EPSExport.Clip(false);
  } else {
    const TPDFPoint a = TransformToDevice(X1, Y1), b = TransformToDevice(X1, Y2), c = TransformToDevice(X2, Y2),
                    e = TransformToDevice(X2, Y1);
    Surface->MoveTo(a.X, a.Y);
    Surface->LineTo(b.X, b.Y);
    Surface->LineTo(c.X, c.Y);
    Surface->LineTo(e.X, e.Y);
    Surface->ClosePath();
    Surface->Clip(2);
    Surface->EndPath();
  }
  // The clip consumed the path, so no open path is left for the next painting operator.
  run_->PathOpen = false;
}

namespace {

// Four finite numbers of an array (at least four elements), normalised so that x1 <= x2, y1 <= y2.
std::optional<std::array<double, 4>> BoxOf(TPDFObject* Value, const TPDFRenderer& R) {
  auto* array = PDFCast<TPDFArray>(Value);
  // Fewer than four elements, or a non-numeric or non-finite one, gives no box. Elements after the
  // fourth are ignored and values keep array order, so callers sort them with min and max.
  if (!array || array->GetCount() < 4) return std::nullopt;
  std::array<double, 4> b{};
  for (int32_t i = 0; i < 4; ++i) {
    auto* n = PDFCast<TPDFNumeric>(R.Resolve(array->GetItem(i)));
    if (!n || !std::isfinite(n->GetValue())) return std::nullopt;
    b[size_t(i)] = n->GetValue();
  }
  return b;
}

std::optional<TPDFMatrix> MatrixOf(TPDFObject* Value, const TPDFRenderer& R) {
  auto* array = PDFCast<TPDFArray>(Value);
  // Exactly six finite numbers are required. Otherwise callers get no matrix and use the identity
  // or skip the step.
  if (!array || array->GetCount() != 6) return std::nullopt;
  TPDFMatrix m{};
  for (int32_t i = 0; i < 6; ++i) {
    auto* n = PDFCast<TPDFNumeric>(R.Resolve(array->GetItem(i)));
    if (!n || !std::isfinite(n->GetValue())) return std::nullopt;
    m[size_t(i)] = n->GetValue();
  }
  return m;
}

// Only a boolean true counts; a missing or non-boolean entry is false.
bool BoolOf(TPDFObject* Value) {
  auto* b = PDFCast<TPDFBoolean>(Value);
  return b && b->GetValue();
}

}  // namespace

void TPDFRenderer::DrawForm(TPDFStream* Form, TPDFIndRef* Reference) {
  TPDFDictionary* d = Form->Dictionary;
  const auto bbox = BoxOf(Resolve(d->GetValue("BBox", false)), *this);
  bool group = false, isolated = false, knockout = false;
  if (auto* g = PDFCast<TPDFDictionary>(Resolve(d->GetValue("Group", false)))) {
    if (NameValue(Resolve(g->GetValue("S", false))) == "Transparency") {
      group = true;
      isolated = BoolOf(Resolve(g->GetValue("I", false)));
      knockout = BoolOf(Resolve(g->GetValue("K", false)));
    }
  }
  // The form matrix joins the CTM before the SaveState below, so it is undone by the caller's
  // restore, not by the RestoreState at the end.
  if (const auto m = MatrixOf(Resolve(d->GetValue("Matrix", false)), *this)) {
    if (IsEPS()) {
      EPSExport.ConcatMatrix(*m);
    } else {
      MultiplyMatrix(CTM, *m, CTM);
      State.CTM = CTM;
    }
  }
  CurrentResources = run_->Resources;
  SaveState();
  InheritState = true;
  SavedState = State;
  // The BBox clip lies in form space, after /Matrix, and is removed by the RestoreState at the
  // end.
  if (bbox) ClipToBox((*bbox)[0], (*bbox)[1], (*bbox)[2], (*bbox)[3]);

  const bool cairo = Surface->GetMode() == PicassoModeCairo;
  // Each run of the content starts from the state and matrix the form was called with.
  const TPDFGraphicsState start = State;
  const TPDFMatrix startCTM = CTM;
  // runFrom puts State, CTM and the saved state back on each call. Content run twice (isolated
  // cairo) or from a reset state (DrawGroupContent) therefore starts where the form was called.
  auto runFrom = [&](const TPDFGraphicsState& From) {
    State = From;
    CTM = startCTM;
    InheritState = true;
    SavedState = From;
    RunContent(Surface, Form, Reference, nullptr);
  };
  auto run = [&] { runFrom(start); };
  // Non-cairo surfaces get transparency groups through DrawGroupContent's layers. EPS output and
  // forms that are not transparency groups draw the content directly.
  if (group && !cairo && !IsEPS()) {
    DrawGroupContent(start, knockout, isolated, runFrom);
  } else if (!group || !cairo || IsEPS()) {
    run();
  } else if (knockout) {
    // Knockout in cairo works as follows. A group surface and a mask surface are pushed, with the
    // target switched back to the original after each push. The content is drawn through the soft
    // mask set between them, and both groups are freed once the target is restored.
    void *oldS, *oldC, *gS, *gC, *mS, *mC, *s2, *c2;
    Surface->PushCairoGroup(false, oldS, oldC, gS, gC);
    Surface->SetCairoTarget(oldS, oldC);
    Surface->PushCairoGroup(true, s2, c2, mS, mC);
    Surface->SetCairoTarget(oldS, oldC);
    Surface->BeginCairoSoftMask(mS, gS, isolated, gC, mC);
    run();
    Surface->RestoreCairoTarget(oldS, oldC);
    Surface->FreeCairoGroup(mS, mC);
    Surface->FreeCairoGroup(gS, gC);
  } else if (isolated) {
    // Isolated in cairo works as follows. The content is drawn twice, once into a mask group and
    // once into a content group, with the target reset after each push. The content group is then
    // applied through the mask.
    void *oldS, *oldC, *mS, *mC, *s2, *c2, *cS, *cC;
    Surface->PushCairoGroup(true, oldS, oldC, mS, mC);
    run();
    Surface->SetCairoTarget(oldS, oldC);
    Surface->PushCairoGroup(false, s2, c2, cS, cC);
    run();
    Surface->SetCairoTarget(oldS, oldC);
    Surface->CairoApplyMask(mS, cS);
    Surface->FreeCairoGroup(cS, cC);
    Surface->FreeCairoGroup(mS, mC);
  } else {
    // A cairo group that is neither knockout nor isolated is drawn as plain content.
    run();
  }
  RestoreState(true);
}

void TPDFRenderer::ForgetWhatThisPageDidNotUse() {
  // Entries whose LastPage differs from the current page's serial were not used on it and are
  // dropped before the size check.
  std::erase_if(ImageCache, [this](const TPDFImageCacheEntry& E) { return E.LastPage != PageSerial; });
  TrimImageCache();
  ForgetPatternsNotOnThisPage();
}

void TPDFRenderer::TrimImageCache() {
  int64_t total = 0;
  // The byte count is recomputed from the decoders each time. A total over ImageCacheLimit empties
  // the whole cache rather than removing entries one by one.
  for (const auto& e : ImageCache) total += e.Decoder ? e.Decoder->DecodedSize() : 0;
  ImageCacheBytes = total;
  if (ImageCacheBytes > ImageCacheLimit) {
    ImageCache.clear();
    ImageCacheBytes = 0;
  }
}

namespace {

// The decoder's picture for the EPS writer: 24-bit (a stencil painted in the fill colour) and,
// when the image has an opacity, a 24-bit mask that is white where the image shows.
void DrawImageEPS(TPDFEPSExport& EPS, const TPDFImageDecoder& Decoder, uint32_t FillColor, const std::string& Name) {
  // Nothing is written for an undecoded image or an empty bitmap.
  if (!Decoder.Decoded() || Decoder.GetBitmap().Empty()) return;
  plat::Bitmap picture = Decoder.GetBitmap();
  const int32_t w = picture.Width(), h = picture.Height();
  if (Decoder.MaskKind() == imkStencil) {
    // FillColor keeps red in its low byte, while the rows store blue, green and red in that order.
    // Every stencil pixel takes that colour.
    const uint8_t r = uint8_t(FillColor), g = uint8_t(FillColor >> 8), b = uint8_t(FillColor >> 16);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = picture.ScanLine(y);
      for (int32_t x = 0; x < w; ++x) row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
    }
  }
  plat::Bitmap mask;
  const auto& alpha = Decoder.Alpha();
  // A mask is made only with exactly one alpha value per pixel. Each value becomes grey, so full
  // opacity is white.
  if (alpha.size() == size_t(w) * size_t(h)) {
    mask = plat::Bitmap(w, h, plat::pf24bit);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = mask.ScanLine(y);
      for (int32_t x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = alpha[size_t(y) * size_t(w) + size_t(x)];
    }
  }
  EPS.DrawImage(picture, mask.Empty() ? nullptr : &mask, Decoder.MaskKind() == imkStencil, Name);
}

}  // namespace

namespace {

// The device pixels an image covers along its width and its height under Matrix (which maps the
// unit square to the device); none (zero) for the EPS writer, which keeps images whole.
std::pair<double, double> ImageDeviceSize(const TPDFMatrix& Matrix, bool EPS) {
  if (EPS) return {0, 0};
  // Each matrix column's length is the image's extent in device pixels. {300, 0, 0, 150, x, y}
  // gives 300 by 150, and the quarter turn {0, 200, -100, 0, x, y} gives 200 by 100.
  return {std::hypot(Matrix[0], Matrix[1]), std::hypot(Matrix[2], Matrix[3])};
}

// The form a decoded image is kept in for Surface: the picture the surface draws where it lies
// when it takes one (so a cached image is that picture alone), the 24-bit rows otherwise.
TPDFPictureForm ImageFormFor(const TPDFPicasso* Surface, bool EPS) {
  bool premultiplied = false;
  // EPS output, no surface, or a surface that takes no pictures keeps 24-bit rows.
  if (EPS || !Surface || !Surface->TakesPictures(premultiplied)) return TPDFPictureForm::Rows24;
  return premultiplied ? TPDFPictureForm::Premultiplied32 : TPDFPictureForm::Straight32;
}

}  // namespace

namespace {

// The device rows and columns the unit square covers under Matrix: {x1, y1, x2, y2}.
std::array<double, 4> UnitSquareExtent(const TPDFMatrix& M) {
  // Starts from the corner (0, 0), that is the translation, and widens by the other three corners.
  // {100, 0, 0, -50, 10, 80} gives {10, 30, 110, 80}.
  std::array<double, 4> e{M[4], M[5], M[4], M[5]};
  for (const auto& [u, v] : {std::pair{1.0, 0.0}, std::pair{0.0, 1.0}, std::pair{1.0, 1.0}}) {
    const double x = u * M[0] + v * M[2] + M[4], y = u * M[1] + v * M[3] + M[5];
    e[0] = std::min(e[0], x), e[1] = std::min(e[1], y), e[2] = std::max(e[2], x), e[3] = std::max(e[3], y);
  }
  return e;
}

}  // namespace

bool TPDFRenderer::ImageOutsideBand(const TPDFMatrix& Matrix) const {
  // Only images drawn straight onto a banded page's own surface are tested. Layers and unbanded
  // pages always draw.
  if (!bandedPage_ || Surface != pageSurface_) return false;
  const auto e = UnitSquareExtent(Matrix);
  // A non-finite extent cannot be judged, so the image is drawn.
  if (!std::isfinite(e[0]) || !std::isfinite(e[1]) || !std::isfinite(e[2]) || !std::isfinite(e[3])) return false;
  // A pixel's margin around the band: smoothing reaches a little beyond an image's edges.
  return e[3] < -1 || e[1] > double(BandRows) + 1 || e[2] < -1 || e[0] > double(Bitmap.Width()) + 1;
}

bool TPDFRenderer::ImageReachesLaterBand(const TPDFMatrix& Matrix) const {
  if (!bandedPage_ || Surface != pageSurface_) return false;
  // On the last band nothing lies below, so nothing is worth keeping.
  if (BandTop + BandRows >= OutputHeight) return false;
  const double bottom = UnitSquareExtent(Matrix)[3];
  // An image reaching within a pixel of the band's last row continues into the next band. With
  // BandRows 256, a bottom of 255.5 counts, and so does a non-finite one.
  return !std::isfinite(bottom) || bottom > double(BandRows) - 1;
}

void TPDFRenderer::NoteImageFailure(const TPDFImageDecoder& Decoder) {
  // Only decodings stopped by the budget are reported. When several images fail, the first one's
  // message is kept.
  if (!Decoder.OverBudget()) return;
  ImageFailed = true;
  if (ReportText.empty()) ReportText = "An image cannot be drawn: " + Decoder.LastError();
}

void TPDFRenderer::DrawImageXObject(TPDFStream* Image, TPDFIndRef* Reference) {
  if (ImageOutsideBand(CTM)) return;
  TPDFImageDecoder* decoder = nullptr;
  std::unique_ptr<TPDFImageDecoder> uncached;
  const auto [deviceW, deviceH] = ImageDeviceSize(CTM, IsEPS());
  const TPDFPictureForm form = ImageFormFor(Surface, IsEPS());
  // Only images with an object reference are looked up or cached; a direct stream is decoded on
  // every drawing.
  if (Reference) {
    // A cached image reduced for a smaller drawing is decoded again at the size now needed (and
    // one kept in another form than the surface takes, which only a change of surface makes).
    for (auto it = ImageCache.begin(); it != ImageCache.end(); ++it)
      if (it->ObjectNumber == Reference->ObjectNumber && it->Generation == Reference->Generation) {
        if (it->Decoder && it->Decoder->Serves(deviceW, deviceH) &&
            it->Decoder->RequestedPictureForm() == form) {
          decoder = it->Decoder.get();
          it->LastPage = PageSerial;
        } else {
          // A stale entry is erased and the loop left at once, since erase invalidates the
          // iterator. The image is then decoded anew below.
          ImageCache.erase(it);
        }
        break;
      }
  }
  if (!IsEPS()) Surface->SetMatrix(CTM[0], CTM[1], CTM[2], CTM[3], CTM[4], CTM[5]);
  if (!decoder) {
    auto fresh = std::make_unique<TPDFImageDecoder>();
    fresh->SetColorManager(&ColorManager);
    fresh->KeepBitmap = IsEPS();
    fresh->SetPictureForm(form);
    fresh->SetTargetSize(deviceW, deviceH);
    // The decoder's own stream reads are reported without a reference. The image stream itself is
    // reported with its reference around LoadImageXObject.
    if (OnBeforeStreamRead) fresh->OnBeforeStreamRead = [this](TPDFStream* S) { OnBeforeStreamRead(S, nullptr); };
    if (OnAfterStreamRead) fresh->OnAfterStreamRead = [this](TPDFStream* S) { OnAfterStreamRead(S, nullptr); };
    if (Reference && OnBeforeStreamRead) OnBeforeStreamRead(Image, Reference);
    fresh->LoadImageXObject(Image);
    if (Reference && OnAfterStreamRead) OnAfterStreamRead(Image, Reference);
    ++ImagesDecoded;
    NoteImageFailure(*fresh);
    // A decoding stopped by a cancel is neither kept nor drawn.
    if (plat::CancelRequested()) throw plat::Cancelled();
    // decoder stays valid after fresh is moved below, because ownership passes to the cache or to
    // uncached, and both outlive the drawing at the end.
    decoder = fresh.get();
    bool keep = Reference != nullptr;
    // Under CacheRepeatedImagesOnly, a decoding larger than ImageCacheOnceBytes is kept only when
    // its object was drawn before, or when a later band needs it. Smaller ones are always kept.
    if (keep && CacheRepeatedImagesOnly && fresh->DecodedSize() > ImageCacheOnceBytes) {
      // The generation fills the low 16 bits and the object number sits above them, so object 12
      // generation 0 gives 12 << 16.
      const uint64_t key = (uint64_t(uint32_t(Reference->ObjectNumber)) << 16) | uint16_t(Reference->Generation);
      keep = !ImagesDrawnOnce.insert(key).second;  // kept when drawn before
      if (ImageReachesLaterBand(CTM)) keep = true;  // drawn again for the next band
    }
    if (keep) {
      // Trimming first may empty the whole cache. The new image's size is added afterwards.
      TrimImageCache();
      ImageCacheBytes += fresh->DecodedSize();
      ImageCache.push_back({Reference->ObjectNumber, Reference->Generation, Reference, std::move(fresh), PageSerial});
    } else {
      uncached = std::move(fresh);
    }
  }
  if (IsEPS()) {
    std::string key;
    // The EPS writer receives a name from object and generation, such as "12.0.R"; an image
    // without a reference passes an empty name.
    if (Reference) key = std::to_string(Reference->ObjectNumber) + "." + std::to_string(Reference->Generation) + ".R";
    DrawImageEPS(EPSExport, *decoder, State.FillColor, key);
  } else {
    PaintImage(*decoder);
  }
}

void TPDFRenderer::PaintImage(const TPDFImageDecoder& Image) {
  // A pattern-filled stencil takes its own path. Everything else gets its mask and opacity set up
  // and is drawn in the fill colour.
  if (PaintStencilWithPattern(Image)) return;
  PrepareImagePaint(Image);
  DrawImage(Image, *Surface, CTM, State.FillColor);
}

bool TPDFRenderer::PaintStencilWithPattern(const TPDFImageDecoder& Image) {
  // Only a decoded stencil under a fill pattern, outside EPS output, is handled here. Returning
  // false sends it through ordinary painting.
  if (IsEPS() || !State.FillPattern || Image.MaskKind() != imkStencil || !Image.Decoded()) return false;
  // The state's soft mask and opacity apply to what the stencil lets through: with a soft mask
  // the painting is one layer that the mask meets as a whole.
  const bool outer = State.SoftMask != nullptr;
  if (outer) {
    Surface->SetSoftMask(State.SoftMask);
    if (!Surface->BeginLayer(plat::LayerKind())) return false;
  }
  Surface->SetSoftMask(nullptr);
  if (!Surface->BeginLayer(plat::LayerKind())) {
    // The outer layer is closed at full opacity before giving up, keeping begin and end layers
    // paired.
    if (outer) Surface->EndLayer(1, 0);
    return false;
  }
  // The stencil's coverage: where it marks, in device pixels.
  Surface->SetFillAlpha(1);
  Surface->SetMatrix(CTM[0], CTM[1], CTM[2], CTM[3], CTM[4], CTM[5]);
  // The stencil is drawn with colour 0 because only the layer's alpha is read, as coverage.
  DrawImage(Image, *Surface, CTM, 0);
  // Left and Top are unused: the mask is the layer's own grid of alpha values.
  const auto make = [](const plat::Image& Picture, int32_t, int32_t) -> std::shared_ptr<const plat::AlphaMask> {
    auto mask = std::make_shared<plat::AlphaMask>();
    mask->Width = Picture.Width;
    mask->Height = Picture.Height;
    mask->Values.resize(size_t(Picture.Width) * size_t(Picture.Height));
    for (int32_t y = 0; y < Picture.Height; ++y)
      for (int32_t x = 0; x < Picture.Width; ++x)
        mask->Values[size_t(y) * size_t(Picture.Width) + size_t(x)] = Picture.Pixel(x, y)[3];
    return mask;
  };
  std::shared_ptr<const plat::AlphaMask> coverage;
  // On a recorded page, coverage comes from each band's pixels when replayed. Otherwise the layer
  // is read back as an image, and if none is made the pattern is not painted.
  if (bandRecorded_ && bandRecording_ && Surface == pageSurface_) {
    coverage = bandRecording_->EndLayerToMask(make);
  } else {
    plat::Image picture;
    if (Surface->EndLayerToImage(picture)) coverage = make(picture, 0, 0);
  }
  if (coverage) {
    // The pattern fills the image's parallelogram through the coverage.
    const TPDFPoint corners[] = {TransformToDevice(0, 0), TransformToDevice(1, 0), TransformToDevice(1, 1),
                                 TransformToDevice(0, 1)};
    Surface->NewPath();
    Surface->MoveTo(corners[0].X, corners[0].Y);
    for (int i = 1; i < 4; ++i) Surface->LineTo(corners[i].X, corners[i].Y);
    Surface->ClosePath();
    ApplyBrush(1);
    // Inside the outer layer the fill is at full opacity, because EndLayer applies /ca once to the
    // whole composite.
    if (outer) Surface->SetFillAlpha(1);
    Surface->SetSoftMask(coverage);
    Surface->Fill();
  }
  if (outer) {
    Surface->SetSoftMask(State.SoftMask);
    Surface->EndLayer(std::isfinite(State.FillAlpha) ? std::clamp(State.FillAlpha, 0.0, 1.0) : 1.0, State.BlendMode);
  }
  // The surface's soft mask was last set to the coverage or the outer mask; it goes back to the
  // state's mask for later painting.
  SyncSoftMask();
  // Returns true even when no coverage was made, so the caller does not paint the stencil a second
  // way.
  return true;
}

void TPDFRenderer::DrawInlineImage() {
  TPDFInlineImage image;
  image.ShareData = true;  // read in the content, which outlives the drawing
  // The parser advances past the image data whether or not the image is drawn, so its bytes are
  // never read as operators.
  size_t pos = run_->Tokens.Pos;
  const bool found = ParseInlineImage(run_->Content, pos, image, run_->Resources);
  run_->Tokens.Pos = pos;
  if (!found || !run_->Visible || OutputKind == PDFOutputPositionedText || ImageOutsideBand(CTM)) return;
  // A named colour space the parser did not resolve is looked up in the current resources.
  if (!image.ColorSpaceObject && !image.ColorSpace.empty() && image.ColorSpace[0] == '/')
    image.ColorSpaceObject = LookupColorSpaceResource(image.ColorSpace);
  const TPDFPictureForm form = ImageFormFor(Surface, IsEPS());
  const auto [deviceW, deviceH] = ImageDeviceSize(CTM, IsEPS());
  // One decoded for an earlier band of the page.
  TPDFImageDecoder* decoder = nullptr;
  // Decoders kept from earlier bands are matched by content source and by the position just after
  // the image. Size and picture form must match too, so one inline image is not decoded once per
  // band.
  if (bandedPage_ && Surface == pageSurface_)
    for (auto& kept : bandInlineImages_)
      if (kept.Source == run_->Source && kept.Position == pos && kept.Decoder->Serves(deviceW, deviceH) &&
          kept.Decoder->RequestedPictureForm() == form)
        decoder = kept.Decoder.get();
  std::unique_ptr<TPDFImageDecoder> fresh;
  if (!decoder) {
    fresh = std::make_unique<TPDFImageDecoder>();
    fresh->SetColorManager(&ColorManager);
    fresh->KeepBitmap = IsEPS();
    fresh->SetPictureForm(form);
    fresh->SetTargetSize(deviceW, deviceH);
    // The decoder gets the resources' owning structure, else the renderer's, else a local empty
    // one.
    TPDFStructure* owner = run_->Resources ? run_->Resources->Owner : Structure;
    TPDFStructure scratch;
    fresh->LoadInlineImage(std::move(image), owner ? owner : &scratch);
    ++ImagesDecoded;
    NoteImageFailure(*fresh);
    if (plat::CancelRequested()) throw plat::Cancelled();
    decoder = fresh.get();
  }
  if (IsEPS()) {
    DrawImageEPS(EPSExport, *decoder, State.FillColor, "Inline" + std::to_string(pos));
  } else {
    Surface->SetMatrix(CTM[0], CTM[1], CTM[2], CTM[3], CTM[4], CTM[5]);
    PaintImage(*decoder);
  }
  // A fresh decoding that continues into a later band is kept with its bottom in page rows.
  // BandTop 512 and a band bottom of 300.2 give 812.2.
  if (fresh && run_->Source && ImageReachesLaterBand(CTM))
    bandInlineImages_.push_back({run_->Source, pos, double(BandTop) + UnitSquareExtent(CTM)[3], std::move(fresh)});
}

// ---- annotations --------------------------------------------------------------------------------

void TPDFRenderer::DrawAnnotations(TPDFDictionary* PageDictionary) {
  auto* annots = PDFCast<TPDFArray>(Resolve(PageDictionary->GetValue("Annots", false)));
  if (!annots) return;
  // The page's turn (a multiple of 90 degrees, clockwise as shown), which an annotation flagged
  // NoRotate does not take: it is turned back about the upper-left corner of its Rect.
  int32_t rotate = 0;
  if (auto* r = PDFCast<TPDFNumeric>(FindInherited(PageDictionary, "Rotate")); r && std::isfinite(r->GetValue())) {
    // The angle is clamped, rounded and cut to whole quarter turns. -90 gives -1 % 4 = -1, so -90
    // becomes 270. 450 gives 90, and 45 gives 0.
    const int64_t degrees = int64_t(std::nearbyint(std::clamp(r->GetValue(), -1e9, 1e9)));
    rotate = int32_t((degrees / 90) % 4) * 90;
    if (rotate < 0) rotate += 360;
  }
  for (int32_t i = 0; i < annots->GetCount(); ++i) {
    // Only indirect references in /Annots are drawn; a direct dictionary entry is skipped.
    auto* ref = PDFCast<TPDFIndRef>(annots->GetItem(i));
    auto* annot = ref ? PDFCast<TPDFDictionary>(Resolve(ref)) : nullptr;
    if (!annot) continue;
    int64_t flags = 0;
    // /F is clamped to the 32-bit range before rounding, so the conversion cannot overflow.
    if (auto* f = PDFCast<TPDFNumeric>(Resolve(annot->GetValue("F", false))); f && std::isfinite(f->GetValue()))
      flags = int64_t(std::nearbyint(std::clamp(f->GetValue(), -2147483648.0, 2147483647.0)));
    // Bit 2 is Hidden, 4 is Print and 32 is NoView. Printer output needs Print set and Hidden
    // clear; other output needs Hidden and NoView clear. So F 4 prints and shows, while F 0 shows
    // but does not print.
    const bool draw = OutputKind == PDFOutputPrinter ? !(flags & 2) && (flags & 4) : !(flags & 2) && !(flags & 32);
    if (!draw) continue;
    // Each annotation starts from the page's base matrix, whatever the page content or the
    // previous annotation left in CTM.
    CTM = BaseMatrix;
    const auto rect = BoxOf(Resolve(annot->GetValue("Rect", false)), *this);
    if ((flags & 16) && rotate != 0 && rect && !IsEPS()) {
      const double x = std::min((*rect)[0], (*rect)[2]), y = std::max((*rect)[1], (*rect)[3]);
      const double c = rotate == 180 ? -1 : 0, s = rotate == 90 ? 1 : rotate == 270 ? -1 : 0;
      // Counter-clockwise by the page's turn, about (x, y).
      const TPDFMatrix turn{c, s, -s, c, x - c * x + s * y, y - s * x - c * y};
      MultiplyMatrix(CTM, turn, CTM);
    }
    State.CTM = CTM;
    DrawAnnotation(annot);
  }
}

void TPDFRenderer::DrawAnnotation(TPDFDictionary* Annotation) {
  if (!run_ || !Annotation) return;
  const auto rect = BoxOf(Resolve(Annotation->GetValue("Rect", false)), *this);
  // The Rect must have exactly four numbers, not merely the at least four that BoxOf accepts.
  if (!rect || PDFCast<TPDFArray>(Resolve(Annotation->GetValue("Rect", false)))->GetCount() != 4) return;
  const double x1 = std::min((*rect)[0], (*rect)[2]), x2 = std::max((*rect)[0], (*rect)[2]);
  const double y1 = std::min((*rect)[1], (*rect)[3]), y2 = std::max((*rect)[1], (*rect)[3]);

  auto* ap = PDFCast<TPDFDictionary>(Resolve(Annotation->GetValue("AP", false)));
  if (!ap) return;
  TPDFObject* normal = ap->GetValue("N", false);
  TPDFIndRef* ref = nullptr;
  TPDFStream* appearance = nullptr;
  // A dictionary of appearance states is looked up by the name in /AS. Without an /AS name nothing
  // is drawn.
  if (auto* states = PDFCast<TPDFDictionary>(Resolve(normal))) {
    TPDFObject* as = Annotation->GetValue("AS", false);
    std::string state;
    if (auto* n = PDFCast<TPDFName>(Resolve(as))) state = n->GetValue();
    if (state.empty()) return;
    TPDFObject* entry = states->GetValue(state, false);
    ref = PDFCast<TPDFIndRef>(entry);
    appearance = PDFCast<TPDFStream>(Resolve(entry));
  } else {
    ref = PDFCast<TPDFIndRef>(normal);
    appearance = PDFCast<TPDFStream>(Resolve(normal));
  }
  // The appearance must be an indirect stream; a direct one is not drawn.
  if (!appearance || !ref) return;
  const auto bbox = BoxOf(Resolve(appearance->Dictionary->GetValue("BBox", false)), *this);
  if (!bbox) return;
  // The appearance's /Matrix turns its BBox; the box around the turned BBox is mapped onto the
  // Rect, after the matrix.
  const std::optional<TPDFMatrix> matrix = MatrixOf(Resolve(appearance->Dictionary->GetValue("Matrix", false)), *this);
  double bx1 = std::min((*bbox)[0], (*bbox)[2]), bx2 = std::max((*bbox)[0], (*bbox)[2]);
  double by1 = std::min((*bbox)[1], (*bbox)[3]), by2 = std::max((*bbox)[1], (*bbox)[3]);
  if (matrix) {
    const TPDFMatrix& a = *matrix;
    // The four BBox corners go through /Matrix, and their bounding box replaces the BBox. Any
    // non-finite corner drops the annotation.
    const double xs[] = {bx1, bx2, bx2, bx1}, ys[] = {by1, by1, by2, by2};
    double lx = 0, hx = 0, ly = 0, hy = 0;
    for (int i = 0; i < 4; ++i) {
      const double x = a[0] * xs[i] + a[2] * ys[i] + a[4], y = a[1] * xs[i] + a[3] * ys[i] + a[5];
      lx = i == 0 ? x : std::min(lx, x);
      hx = i == 0 ? x : std::max(hx, x);
      ly = i == 0 ? y : std::min(ly, y);
      hy = i == 0 ? y : std::max(hy, y);
    }
    if (!std::isfinite(lx) || !std::isfinite(hx) || !std::isfinite(ly) || !std::isfinite(hy)) return;
    bx1 = lx, bx2 = hx, by1 = ly, by2 = hy;
  }

  SaveState();
  // The clip uses the Rect in page space, before the mapping changes the matrix.
  ClipToBox(x1, y1, x2, y2);
  // Scale factors run from the transformed BBox to the Rect, with 1 on a degenerate side. A BBox
  // 0..50 wide under a Rect 100..200 gives m = 2 and a translation of 100, so BBox x 0 lands at
  // 100 and 50 at 200.
  const double m = bx2 - bx1 != 0 ? (x2 - x1) / (bx2 - bx1) : 1;
  const double n = by2 - by1 != 0 ? (y2 - y1) / (by2 - by1) : 1;
  const TPDFMatrix saved = CTM;
  const TPDFMatrix translate{1, 0, 0, 1, x1 - bx1 * m, y1 - by1 * n}, scale{m, 0, 0, n, 0, 0};
  if (IsEPS()) {
    // The mapping reaches the EPS file as concatenations inside the q ... Q of SaveState.
    EPSExport.ConcatMatrix(translate);
    EPSExport.ConcatMatrix(scale);
    if (matrix) EPSExport.ConcatMatrix(*matrix);
  } else {
    MultiplyMatrix(CTM, translate, CTM);
    MultiplyMatrix(CTM, scale, CTM);
    if (matrix) MultiplyMatrix(CTM, *matrix, CTM);
    State.CTM = CTM;
  }
  CurrentResources = run_->Resources;
  RunContent(Surface, appearance, ref, nullptr);
  // CTM is put back to its value from before the mapping, alongside the state restore that
  // follows.
  CTM = saved;
  RestoreState(true);
}
