/*
 * Keeps the drawing library's load state in process-wide variables: LoadGDIPlus resets it and then
 * sets loaded or failed from the present flag, while the two image helpers only query the built-in
 * plat::gp layer.
 */
#include "engine/render/OrvelPDFGDIPlus.h"

namespace {
int32_t loadState = GDIPlusNotLoaded;
bool present = true;
}  // namespace

int32_t LoadGDIPlus(const std::u16string* /*Path*/) {
  UnloadGDIPlus();
  loadState = present ? GDIPlusLoaded : GDIPlusLoadFailed;
  return loadState;
}

void UnloadGDIPlus() { loadState = GDIPlusNotLoaded; }

int32_t GDIPlusLoadState() { return loadState; }

void SetGDIPlusPresent(bool Present) { present = Present; }

bool GetEncoderClsid(const std::string& MimeType, uint32_t& Clsid) {
  for (const plat::gp::EncoderInfo& e : plat::gp::ImageEncoders())
    if (e.MimeType == MimeType) {
      Clsid = e.Id;
      return true;
    }
  return false;
}

int32_t SelectImagePage(plat::gp::GpImage& Image, int32_t N) {
  if (!Image.Loaded()) return plat::gp::InvalidParameter;
  // Frames count from 1 here but from 0 in SelectActiveFrame, so N = 1 selects frame 0.
  if (N <= 0 || Image.FrameCount() < N) return plat::gp::InvalidParameter;
  return Image.SelectActiveFrame(N - 1);
}
