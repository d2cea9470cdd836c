/*
 * Loads a Type3 font dictionary into its FontMatrix, its /CharProcs names with parallel decoded
 * procedure texts, and a map from each name to its position. GetCharProc reads through that map,
 * so Load must run first. Each Load resets all three tables. DrawGlyph returns false without
 * drawing.
 */
#include "engine/fonts/PDFType3Rasterizer.h"

#include <cmath>

#include "engine/core/PDFObjects.h"

namespace {

// A function-local static, so that GetCharProc can return a lasting reference when a name is
// missing.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

}  // namespace

void TPDFType3Rasterizer::Load(TPDFDictionary* Dictionary) {
  FontDictionary = Dictionary;
  FontMatrix = PDFIdentityMatrix;
  CharNames.clear();
  CharProcs.clear();
  index_.clear();
  if (!Dictionary) return;
  auto resolve = [this](TPDFObject* Value) -> TPDFObject* {
    if (auto* ref = PDFCast<TPDFIndRef>(Value)) return OnResolve ? OnResolve(ref) : ref->Resolve();
    return Value;
  };
  // Arrays whose length is not 6 are ignored, and a non-numeric or non-finite element keeps its
  // identity value.
  if (auto* m = PDFCast<TPDFArray>(resolve(Dictionary->GetValue("FontMatrix", false))); m && m->GetCount() == 6) {
    for (int32_t i = 0; i < 6; ++i) {
      auto* n = PDFCast<TPDFNumeric>(resolve(m->GetItem(i)));
      if (n && std::isfinite(n->GetValue())) FontMatrix[size_t(i)] = n->GetValue();
    }
  }
  auto* procs = PDFCast<TPDFDictionary>(resolve(Dictionary->GetValue("CharProcs", false)));
  if (!procs) return;
  for (const auto& entry : procs->GetEntries()) {
    if (!entry.Key) continue;
    std::string text;
    // Only a reference that resolves to a stream gives text; a direct value gives an empty
    // procedure.
    if (auto* ref = PDFCast<TPDFIndRef>(entry.Value)) {
      if (auto* stream = PDFCast<TPDFStream>(resolve(ref))) {
        if (OnBeforeStreamRead) OnBeforeStreamRead(stream, ref);
        text = stream->GetDecodedData();
        if (OnAfterStreamRead) OnAfterStreamRead(stream, ref);
      }
    }
    const std::string& name = entry.Key->GetValue();
    // If a name repeats, emplace keeps its first position, though each entry is still appended.
    index_.emplace(name, CharNames.size());
    CharNames.push_back(name);
    CharProcs.push_back(std::move(text));
  }
}

const std::string& TPDFType3Rasterizer::GetCharProc(std::string_view GlyphName) const {
  auto it = index_.find(std::string(GlyphName));
  return it == index_.end() ? EmptyText() : CharProcs[it->second];
}

bool TPDFType3Rasterizer::DrawGlyph(TPDFGenericCanvas*, const TPDFMatrix&, double, double, const std::string&) {
  return false;
}
