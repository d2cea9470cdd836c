// Form field lists from hostile object graphs: the input is a list of objects separated by
// "endobj" (numbered 1, 2, ...); object 1 is the form dictionary. Loading the form, reading
// every field's kind and inherited entries, and adding a font never crash or hang.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/PDFForm.h"
#include "engine/core/PDFStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  TPDFStructure Pool;
  std::vector<TPDFObject*> Objects;
  while (!Text.empty() && Objects.size() < 10000) {
    const size_t End = Text.find("endobj");
    Objects.push_back(Pool.ParseObject(Text.substr(0, End)));
    Text = End == std::string_view::npos ? std::string_view() : Text.substr(End + 6);
  }
  Pool.OnLookup = [&Objects](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
    return Number >= 1 && static_cast<size_t>(Number) <= Objects.size() ? Objects[Number - 1] : nullptr;
  };
  TPDFDictionary* FormDictionary = Objects.empty() ? nullptr : PDFCast<TPDFDictionary>(Objects[0]);
  if (FormDictionary == nullptr) return 0;
  TPDFForm Form(&Pool);
  Form.Load(FormDictionary);
  for (const auto& Field : Form.Fields) {
    Field->Kind();
    Field->InheritedEntry(Field->Dictionary, "DA");
  }
  Form.AddFontResource("Helv", Pool.NewIndRef(1, 0));
  return 0;
}
