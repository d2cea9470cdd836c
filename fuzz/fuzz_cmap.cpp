// Fuzzes the CMap program parser (and the packed CMap reader) with lookups on the result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/fonts/ORVBuffer.h"
#include "engine/fonts/OrvelPDFCMap.h"

namespace {

void Probe(const TOrvelPDFCMap& Map, const uint8_t* Data, size_t Size) {
  for (const auto& section : Map.GetSections()) (void)section->GetCodeCount();
  // Codes taken from the input itself hit the mapped ranges far more often than random ones.
  for (size_t i = 0; i + 4 <= Size && i < 256; i += 3) {
    const uint32_t code = (uint32_t{Data[i]} << 24) | (uint32_t{Data[i + 1]} << 16) |
                          (uint32_t{Data[i + 2]} << 8) | Data[i + 3];
    for (int32_t length = 0; length <= 4; ++length) {
      const uint32_t c = length == 0 || length == 4 ? code : code >> (8 * (4 - length));
      (void)Map.LookupUnicode(length, c);
      (void)Map.LookupCID(length, c);
      (void)Map.HasCode(length, c);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  TORVBuffer cursor;
  cursor.LoadFromString(bytes);
  const auto map = TOrvelPDFCMapParser().Parse(cursor);
  Probe(*map, Data, Size);

  TOrvelPDFCMap packed;
  packed.LoadFromString(bytes);
  Probe(packed, Data, Size);
  return 0;
}
