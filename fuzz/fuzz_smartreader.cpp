// Reads the input with the direct-access reader: every object (text, parse, decoded stream data),
// the trailer queries, the security facts with the empty password (decrypting what it reads), the
// trailer prepared for an update, and the objects written back with both cross-reference forms.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/core/SmartPDFWriter.h"
#include "engine/security/SmartPDFInfo.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool limited = [] {
    TOrvelPDFLimits::SetDecodedStreamCap(int64_t{4} << 20);
    return true;
  }();
  (void)limited;
  plat::TMemoryStream in(std::string(reinterpret_cast<const char*>(Data), Size));
  TSmartPDFReader reader(in);
  if (reader.State() != TSmartPDFReader::StateUsable) return 0;
  TSmartPDFInfo info(reader, "", false);
  (void)info.GetSecurityFact(0);
  (void)reader.TrailerDictionary("Info");
  (void)reader.TrailerRef("Root");
  plat::TMemoryStream out;
  TSmartPDFWriter writer(out);
  writer.WriteHeader(reader.Version());
  const int32_t last = std::min(reader.HighestObjectNumber(), 3000);
  for (int32_t n = 1; n <= last; ++n) {
    (void)reader.GetObjectText(n);
    TPDFStructure pool;
    TPDFObject* obj = reader.GetObject(n, &pool);
    if (!obj) continue;
    if (!reader.IsCompressedObject(n)) info.Crypt->DecryptObject(info.Crypt->GetObjectKey(n, reader.ObjectGeneration(n)), obj);
    if (auto* s = PDFCast<TPDFStream>(obj)) (void)s->GetDecodedData();
    writer.WriteObject(n, reader.ObjectGeneration(n), obj->WriteToString());
    (void)reader.GetObject(n);
  }
  reader.PrepareTrailer();
  if (TPDFDictionary* trailer = reader.LatestTrailer()) {
    writer.WriteXRefTable(trailer, 0, true);
    writer.WriteXRefStream(trailer, static_cast<int64_t>(Size), false);
  }
  return 0;
}
