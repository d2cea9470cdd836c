// Object syntax parser: ParseObjectEx on arbitrary bytes, then WriteToString. Checks that the
// parser never crashes, that Consumed stays inside the text, and that the written text parses
// back to the same text (the property copies between pools rely on).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/PDFStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  TPDFStructure Pool;
  size_t Consumed = 0;
  TPDFObject* Obj = Pool.ParseObjectEx(Text, Consumed);
  if (Obj == nullptr || Consumed > Size) std::abort();
  std::string First = Obj->WriteToString();

  TPDFStructure Other;
  std::string Second = Other.ParseObject(First)->WriteToString();
  if (Second != First) std::abort();

  // The helpers for content streams take any text as well.
  (void)Pool.UnescapeLiteralString(Text);
  (void)HexStringToBytes(Text);
  return 0;
}
