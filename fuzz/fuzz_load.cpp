// Loads the input as a whole-file document and, when it loads, parses and writes every object,
// decodes every stream and walks everything the catalog reaches.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFDocument.h"
#include "engine/security/OrvelPDFSecurity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Small decoding budget: a few KB of input can claim many MB of decoded data.
  static const bool limited = [] {
    TOrvelPDFLimits::SetDecodedStreamCap(int64_t{4} << 20);
    InstallStandardSecurityHandler();  // encrypted inputs decrypt through the handler above the document
    return true;
  }();
  (void)limited;
  TPDFDocument doc;
  if (doc.LoadFromString(std::string(reinterpret_cast<const char*>(Data), Size)) != TPDFDocument::LoadOk) return 0;
  for (size_t i = 0; i < doc.IndObjects.size(); ++i) {
    TPDFObject* value = doc.IndObjects[i]->GetParsed();
    if (!value) continue;
    (void)value->WriteToString();
    if (auto* stream = PDFCast<TPDFStream>(value)) (void)stream->GetDecodedData();
  }
  doc.LoadObjectTree(doc.GetRoot()->ObjectNumber);
  (void)doc.GetInfoDictionary();
  (void)doc.AddIndirectWithRef(doc.Pool.NewNull());
  return 0;
}
