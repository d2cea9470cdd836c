// Fuzzes the content-stream interpreter with resources. The input is split at lines "---": the
// first part is the resource dictionary, the last part the content, and the parts between are the
// indirect objects 1, 2, ... (a part starting "S:" is a stream: its first line the dictionary, the
// rest its data). The content runs once onto a small bitmap and once as EPS output. cairo must
// never enter its sticky error state, and the run must leave no state behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/core/PDFStructure.h"
#include "engine/render/PDFRenderer.h"
#include "platform/CairoDevice.h"

namespace {

std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = Text.find("\n---\n", start);
    if (at == std::string::npos) break;
    parts.push_back(Text.substr(start, at - start));
    start = at + 5;
  }
  parts.push_back(Text.substr(start));
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 200000) return 0;
  const std::vector<std::string> parts = Split(std::string(reinterpret_cast<const char*>(Data), Size));
  TPDFStructure pool;
  std::map<int32_t, TPDFObject*> objects;
  pool.OnLookup = [&objects](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
    auto it = objects.find(Number);
    return it == objects.end() ? nullptr : it->second;
  };
  for (size_t i = 1; i + 1 < parts.size() && i < 64; ++i) {
    const std::string& p = parts[i];
    TPDFObject* obj;
    if (p.rfind("S:", 0) == 0) {
      const size_t eol = p.find('\n');
      auto* dict = PDFCast<TPDFDictionary>(pool.ParseObject(p.substr(2, eol == std::string::npos ? std::string::npos : eol - 2)));
      obj = pool.NewStreamWithDictionary(eol == std::string::npos ? std::string() : p.substr(eol + 1),
                                         dict ? dict : nullptr);
    } else {
      obj = pool.ParseObject(p);
    }
    if (!obj) continue;
    obj->SetIndirect(int32_t(i), 0);
    objects[int32_t(i)] = obj;
  }
  auto* resources = parts.size() > 1 ? PDFCast<TPDFDictionary>(pool.ParseObject(parts.front())) : nullptr;
  const std::string& content = parts.back();

  auto* page = PDFCast<TPDFDictionary>(pool.ParseObject("<< /Type /Page >>"));
  if (resources) page->SetValue("Resources", resources);

  for (int kind = 0; kind < 2; ++kind) {
    plat::Bitmap bitmap(48, 48, plat::pf32bit);
    plat::CairoDevice device(bitmap);
    TPDFPicasso surface;
    TGDIPlusSettings settings;
    settings.HighQuality = true;
    settings.UseGDIPlus = true;
    settings.ClipSwitch = 1;
    surface.BeginGDIPlus(&device, settings);
    TPDFRenderer renderer;
    renderer.OutputKind = kind == 0 ? PDFOutputBitmap : PDFOutputEPS;
    renderer.CTM = {0.25, 0, 0, -0.25, 0, 48};
    renderer.RunContent(&surface, page, nullptr, &content);
    if (device.Recoveries() != 0) std::abort();
    if (renderer.RunDepth() != 0) std::abort();
  }
  return 0;
}
