/*
 * Gives the image decoder a factory that turns a Separation or DeviceN colour space array into a
 * function from one sample's components to a colour. The function is built on the renderer's
 * colour space classes. An empty function means the space is not handled here.
 */
#include "engine/render/PDFImageTints.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "engine/images/PDFImageDecoder.h"
#include "engine/render/PDFColorSpaces.h"

namespace {

// A tint transform that fails for one sample leaves that sample at the approximation's colour.
TPDFColorRef FallbackGray(double T) {
  // A tint of 0 gives white and 1 gives black. A tint of 0.25 gives 0.75 × 255 = 191.25, so grey
  // 191. Out-of-range tints are clamped first.
  const double g = std::clamp(1.0 - T, 0.0, 1.0) * 255.0;
  const auto b = uint8_t(std::nearbyint(g));
  return PackColorRef(b, b, b);
}

std::function<TPDFColorRef(const double*, int32_t)> MakeTint(TPDFArray* ColorSpace, TPDFColorManager* Manager) {
  // Fewer than four items means there is no tint transform to load, so the factory returns an
  // empty function.
  if (!ColorSpace || ColorSpace->GetCount() < 4) return {};
  auto* family = PDFCast<TPDFName>(ColorSpace->GetItem(0));
  if (!family) return {};
  try {
    if (family->GetValue() == "Separation") {
      auto space = std::make_shared<TPDFSeparationColorSpace>(Manager);
      space->Load(ColorSpace, "");
      if (!space->GetTintTransform()) return {};
      // The lambda holds the space by shared pointer, so the space lives as long as the function
      // the decoder keeps. Only the first component is read.
      return [space](const double* C, int32_t) -> TPDFColorRef {
        try {
          space->SetTint(C[0]);
          return space->GetColor();
        } catch (const std::exception&) {
          return FallbackGray(C[0]);
        }
      };
    }
    if (family->GetValue() == "DeviceN") {
      auto space = std::make_shared<TPDFDeviceNColorSpace>(Manager);
      space->Load(ColorSpace, "");
      if (!space->GetTintTransform() || space->GetColorantCount() < 1) return {};
      return [space](const double* C, int32_t Count) -> TPDFColorRef {
        try {
          // A negative Count is taken as no components.
          space->SetTints(TPDFDeviceNColor(C, C + std::max(Count, 0)));
          return space->GetColor();
        } catch (const std::exception&) {
          return FallbackGray(Count > 0 ? C[0] : 0);
        }
      };
    }
  } catch (const std::exception&) {
    // A Load that throws gives an empty function instead of an exception.
    return {};
  }
  return {};
}

}  // namespace

void InstallImageTintHook() {
  // call_once also makes concurrent first calls register the hook exactly once.
  static std::once_flag once;
  std::call_once(once, [] { TPDFImageDecoder::SetTintHook(MakeTint); });
}
