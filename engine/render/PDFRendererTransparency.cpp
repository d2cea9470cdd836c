// TPDFRenderer: transparency groups drawn as one object, and the soft masks of ExtGState /SMask.
#include <algorithm>
#include <cmath>

#include "engine/render/PDFRenderer.h"

namespace {

std::string NameOf(TPDFObject* Obj) {
  auto* n = PDFCast<TPDFName>(Obj);
  return n ? n->GetValue() : std::string();
}

// Numbers of an array (resolved), or nothing when an element is not a finite number.
std::vector<double> NumbersOf(TPDFObject* Value, const TPDFRenderer& R) {
  std::vector<double> out;
  auto* array = PDFCast<TPDFArray>(Value);
  if (!array) return out;
  for (int32_t i = 0; i < array->GetCount(); ++i) {
    auto* n = PDFCast<TPDFNumeric>(R.Resolve(array->GetItem(i)));
    if (!n || !std::isfinite(n->GetValue())) return {};
    out.push_back(n->GetValue());
  }
  return out;
}

constexpr const char* LayersFullReport =
    "The page nests transparency groups and soft masks deeper than its drawing can hold; what comes "
    "after them is not drawn";

// Soft masks kept for reuse (a mask set once per glyph or per object is made once).
constexpr size_t SoftMaskCacheSize = 8;

}  // namespace

void TPDFRenderer::SyncSoftMask() {
  if (Surface) Surface->SetSoftMask(State.SoftMask);
}

void TPDFRenderer::PrepareImagePaint(const TPDFImageDecoder& Image) {
  if (!Surface) return;
  // An image with a soft mask of its own (an SMask stream or opacity in its JPEG 2000 data) is
  // drawn with that mask in place of the graphics state's.
  Surface->SetSoftMask(Image.MaskKind() == imkSoftMask ? nullptr : State.SoftMask);
  // Its own opacity is multiplied by the constant opacity of fills (/ca), as for any painting.
  Surface->SetFillAlpha(State.FillAlpha);
}

void TPDFRenderer::DrawGroupContent(const TPDFGraphicsState& Start, bool Knockout, bool Isolated,
                                    const std::function<void(const TPDFGraphicsState&)>& Run) {
  const bool asOne = Knockout || Start.FillAlpha < 1 || Start.BlendMode != 0 || Start.SoftMask;
  plat::LayerKind kind;
  kind.Knockout = Knockout;
  kind.Isolated = Isolated;
  // The layer keeps the soft mask in force around it and applies it to the composite.
  Surface->SetSoftMask(Start.SoftMask);
  if (!asOne) {
    Run(Start);
    return;
  }
  if (!Surface->BeginLayer(kind)) {
    // A surface without layers draws the group's objects one by one; one whose layers are all in
    // use ends the page rather than drawing the group differently.
    if (Surface->LayersFull()) StopPage(LayersFullReport);
    else Run(Start);
    return;
  }
  TPDFGraphicsState inner = Start;
  inner.FillAlpha = 1;
  inner.StrokeAlpha = 1;
  inner.BlendMode = 0;
  inner.SoftMask.reset();
  Run(inner);
  Surface->EndLayer(std::isfinite(Start.FillAlpha) ? std::clamp(Start.FillAlpha, 0.0, 1.0) : 1.0, Start.BlendMode);
}

void TPDFRenderer::ApplySoftMaskEntry(TPDFDictionary* ExtGState) {
  TPDFObject* value = Resolve(ExtGState->GetValue("SMask", false));
  if (!value) return;
  if (PDFCast<TPDFName>(value)) {
    // /None, or a name that means nothing: no mask.
    State.SoftMask.reset();
    return;
  }
  if (auto* mask = PDFCast<TPDFDictionary>(value)) State.SoftMask = MakeSoftMask(mask);
}

bool TPDFRenderer::GroupDrawsNothing(TPDFStream* Group, TPDFIndRef* Reference) {
  // Only a short content is read to find out (a long one draws something, or is not worth it).
  if (Group->Data.size() > 256) return false;
  const std::string content = ContentOf(Group, Reference, nullptr);
  return std::all_of(content.begin(), content.end(), [](char C) {
    return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32;
  });
}

std::shared_ptr<const plat::AlphaMask> TPDFRenderer::MakeSoftMask(TPDFDictionary* Mask) {
  if (IsEPS() || !Surface || !run_) return nullptr;
  // A mask of one value everywhere (from a group that draws nothing) serves at every matrix.
  for (const TSoftMaskEntry& e : softMasks_)
    if (e.Mask == Mask && (e.Matrix == CTM || (e.Values && e.Values->Width == 0 && e.Values->Height == 0)))
      return e.Values;

  TPDFObject* groupValue = Mask->GetValue("G", false);
  auto* group = PDFCast<TPDFStream>(Resolve(groupValue));
  if (!group) return nullptr;
  const bool alpha = NameOf(Resolve(Mask->GetValue("S", false))) == "Alpha";

  // The backdrop a luminosity mask's group is painted over (black unless /BC says otherwise).
  TPDFRGB backdrop{0, 0, 0};
  if (auto* bc = PDFCast<TPDFArray>(Resolve(Mask->GetValue("BC", false)))) {
    std::vector<double> c;
    for (int32_t i = 0; i < bc->GetCount() && i < 4; ++i) {
      auto* n = PDFCast<TPDFNumeric>(Resolve(bc->GetItem(i)));
      const double v = n && std::isfinite(n->GetValue()) ? std::clamp(n->GetValue(), 0.0, 1.0) : 0.0;
      c.push_back(v);
    }
    if (c.size() == 1) backdrop = {c[0], c[0], c[0]};
    else if (c.size() == 3) backdrop = {c[0], c[1], c[2]};
    else if (c.size() == 4) backdrop = ColorManager.CMYKToRGB({c[0], c[1], c[2], c[3]});
  }

  // The transfer function, as a table over the 256 mask values.
  std::array<uint8_t, 256> transfer{};
  for (int32_t i = 0; i < 256; ++i) transfer[size_t(i)] = uint8_t(i);
  TPDFObject* trValue = Resolve(Mask->GetValue("TR", false));
  if (trValue && !PDFCast<TPDFName>(trValue)) {
    if (auto function = CreatePDFFunction(trValue, Lookup(), StreamEvents())) {
      TPDFDoubleArray in(1), out;
      for (int32_t i = 0; i < 256; ++i) {
        in[0] = i / 255.0;
        double y = in[0];
        try {
          function->Evaluate(in, out);
          if (!out.empty()) y = out[0];
        } catch (const std::exception&) {
        }
        if (!std::isfinite(y)) y = 0;
        transfer[size_t(i)] = uint8_t(std::lround(std::clamp(y, 0.0, 1.0) * 255));
      }
    }
  }

  const uint8_t outside = alpha ? 0 : uint8_t(std::lround(255 * (0.30 * backdrop[0] + 0.59 * backdrop[1] + 0.11 * backdrop[2])));
  const bool recorded = bandRecorded_ && bandRecording_ && Surface == pageSurface_;
  if (!recorded && GroupDrawsNothing(group, PDFCast<TPDFIndRef>(groupValue))) {
    // A group that draws nothing leaves the backdrop alone: its mask is the backdrop's value
    // through the transfer function in the group's box, and the backdrop's own value outside it.
    // When the two agree the mask is that one value everywhere, made without a page of pixels.
    const TPDFColorRef c = ColorManager.RGBToColorRef(backdrop);
    const int v = alpha ? 0 : int(std::lround(0.30 * double(c & 0xFF) + 0.59 * double((c >> 8) & 0xFF) + 0.11 * double((c >> 16) & 0xFF)));
    if (transfer[size_t(std::clamp(v, 0, 255))] == outside) {
      auto constant = std::make_shared<plat::AlphaMask>();
      constant->Outside = outside;
      if (softMasks_.size() >= SoftMaskCacheSize) softMasks_.erase(softMasks_.begin());
      softMasks_.push_back({Mask, CTM, constant});
      return constant;
    }
  }

  // The group is drawn into an unclipped layer with the state of this moment, except that its
  // alpha, blend mode and soft mask start anew.
  const TPDFMatrix maskCTM = CTM;  // the matrix the mask's group is drawn and its box placed with
  SaveState();
  plat::LayerKind kind;
  kind.Unclipped = true;
  Surface->SetSoftMask(nullptr);
  if (!Surface->BeginLayer(kind)) {
    if (Surface->LayersFull()) StopPage(LayersFullReport);
    RestoreState(false);
    return nullptr;
  }
  const TPDFColorRef backdropColour = ColorManager.RGBToColorRef(backdrop);
  if (!alpha) {
    Surface->SetFillPattern(nullptr);
    Surface->SetFillAlpha(1);
    Surface->SetBlendMode(0);
    Surface->SetFillColor(backdropColour);
    Surface->FillClipBounds();
  }
  State.FillAlpha = 1;
  State.StrokeAlpha = 1;
  State.BlendMode = 0;
  State.SoftMask.reset();
  DrawForm(group, PDFCast<TPDFIndRef>(groupValue));

  // The mask from the group's pixels: luminosity (or alpha) through the transfer function, and
  // outside the group's box the backdrop's own value, as the reference renderers take it: without
  // the transfer function. Left and Top: the page pixel of the picture's corner.
  const std::vector<double> box = NumbersOf(Resolve(group->Dictionary->GetValue("BBox", false)), *this);
  std::vector<double> form = NumbersOf(Resolve(group->Dictionary->GetValue("Matrix", false)), *this);
  if (form.size() != 6) form = {1, 0, 0, 1, 0, 0};
  TPDFMatrix toDevice{};
  MultiplyMatrix(toDevice, {form[0], form[1], form[2], form[3], form[4], form[5]}, maskCTM);
  auto make = [alpha, transfer, outside, box, toDevice](const plat::Image& Picture, int32_t Left,
                                                        int32_t Top) -> std::shared_ptr<const plat::AlphaMask> {
    auto mask = std::make_shared<plat::AlphaMask>();
    mask->Width = Picture.Width;
    mask->Height = Picture.Height;
    mask->Values.resize(size_t(Picture.Width) * size_t(Picture.Height));
    auto luminosity = [](double R, double G, double B) { return 0.30 * R + 0.59 * G + 0.11 * B; };
    for (int32_t y = 0; y < Picture.Height; ++y) {
      for (int32_t x = 0; x < Picture.Width; ++x) {
        const uint8_t* p = Picture.Pixel(x, y);
        const int v = alpha ? p[3] : int(std::lround(luminosity(p[2], p[1], p[0])));
        mask->Values[size_t(y) * size_t(Picture.Width) + size_t(x)] = transfer[size_t(std::clamp(v, 0, 255))];
      }
    }
    mask->Outside = outside;
    const TPDFMatrix& m = toDevice;
    const double det = m[0] * m[3] - m[1] * m[2];
    if (box.size() >= 4 && std::isfinite(det) && std::fabs(det) > 1e-12) {
      const double x1 = std::min(box[0], box[2]), x2 = std::max(box[0], box[2]);
      const double y1 = std::min(box[1], box[3]), y2 = std::max(box[1], box[3]);
      // Device to form space: the inverse of m.
      const double ia = m[3] / det, ib = -m[1] / det, ic = -m[2] / det, id = m[0] / det;
      const double ie = -(m[4] * ia + m[5] * ic), iff = -(m[4] * ib + m[5] * id);
      for (int32_t y = 0; y < Picture.Height; ++y) {
        for (int32_t x = 0; x < Picture.Width; ++x) {
          const double px = double(Left) + x + 0.5, py = double(Top) + y + 0.5;
          const double u = px * ia + py * ic + ie, v = px * ib + py * id + iff;
          if (!(u >= x1 && u <= x2 && v >= y1 && v <= y2))
            mask->Values[size_t(y) * size_t(Picture.Width) + size_t(x)] = mask->Outside;
        }
      }
    }
    return mask;
  };
  std::shared_ptr<const plat::AlphaMask> mask;
  if (recorded) {
    // The page is being recorded: the mask is made from the group's pixels of each band it is
    // played for.
    // Its stand-in means something only to this recording: it is not kept for later drawings.
    mask = bandRecording_->EndLayerToMask(make);
    Surface->LayerEnded();
    RestoreState(true);
    return mask;
  } else {
    plat::Image picture;
    const bool made = Surface->EndLayerToImage(picture);
    RestoreState(true);
    if (!made) return nullptr;
    mask = make(picture, 0, 0);
  }

  if (softMasks_.size() >= SoftMaskCacheSize) softMasks_.erase(softMasks_.begin());
  softMasks_.push_back({Mask, CTM, mask});
  return mask;
}
