// XMP packets from hostile /Metadata streams: loading, editing and saving never crash, and a
// packet we could edit saves as a packet we can load again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/OrvelPDFXMP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  TOrvelPDFXMP X;
  X.LoadFromXML(Text);
  const bool Kept = X.IsKept();
  std::u16string Value;
  for (size_t I = 0; I < Size && I < 64; ++I) Value += static_cast<char16_t>(Data[I] | (Data[Size - 1 - I] << 8));
  X.SetTitle(Value);
  X.SetCreator(u"Jane");
  X.SetCreateDate(u"D:" + Value);
  X.SetModifyDate(u"D:20240131235959+01'00'");
  const std::string Out = X.SaveToXML();
  if (Kept) {
    if (Out != Text) std::abort();
    return 0;
  }
  TOrvelPDFXMP Y;
  Y.LoadFromXML(Out);
  if (Y.IsKept()) std::abort();
  return 0;
}
