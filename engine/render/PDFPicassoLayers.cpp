// TPDFPicasso: transparency layers and soft masks of the anti-aliasing back end.
#include <algorithm>

#include "engine/render/PDFPicasso.h"
#include "platform/CairoDevice.h"
#include "platform/DisplayList.h"
#include "platform/WorkMeter.h"

using namespace plat;

bool TPDFPicasso::BeginLayer(const LayerKind& Kind) {
  Device* target = Target();
  if (mode_ != PicassoModeGDIPlus || !graphics_ || !target) return false;
  // Layers are the device's own; the EMF+ recording has none.
  if (target == emfPlus_.get()) return false;
  if (!target->BeginLayer(Kind)) return false;
  // The layer's pixels (as large as the device) are work of the page.
  plat::ChargePagePixels(int64_t(target->Width()) * target->Height());
  graphics_->LayerBegun(Kind.Unclipped);
  if (Kind.Unclipped) {
    graphics_->SetClipRegion(gp::Region(), gp::CombineModeReplace);
    currentRegion_ = 0;
    clipChanged_ = true;
  }
  return true;
}

bool TPDFPicasso::LayersFull() const {
  const Device* target = Target();
  if (mode_ != PicassoModeGDIPlus || !target) return false;
  // The devices with layers; the others have none to fill.
  if (auto* cairo = dynamic_cast<const CairoDevice*>(target)) return cairo->LayersFull();
  if (auto* list = dynamic_cast<const DisplayList*>(target)) return list->LayersFull();
  return false;
}

void TPDFPicasso::EndLayer(double Opacity, uint8_t BlendMode) {
  Device* target = Target();
  if (mode_ != PicassoModeGDIPlus || !target) return;
  target->EndLayer(Opacity, plat::BlendMode(std::min<uint8_t>(BlendMode, 15)));
  LayerEnded();
}

void TPDFPicasso::LayerEnded() {
  if (mode_ == PicassoModeGDIPlus && graphics_) graphics_->LayerEnded();
}

bool TPDFPicasso::EndLayerToImage(Image& Into) {
  Device* target = Target();
  if (mode_ != PicassoModeGDIPlus || !target) return false;
  const bool made = target->EndLayerToImage(Into);
  LayerEnded();
  return made;
}

void TPDFPicasso::SetSoftMask(std::shared_ptr<const AlphaMask> Mask) {
  Device* target = Target();
  if (mode_ != PicassoModeGDIPlus || !target) return;
  target->SetSoftMask(std::move(Mask));
}
