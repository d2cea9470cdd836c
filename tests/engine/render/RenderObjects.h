#pragma once
// A small object pool for render tests: values parsed from PDF text, indirect objects by number
// (resolved through the pool's OnLookup), and streams with given decoded data.
#include <map>
#include <string>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"

namespace orvtest {

class RenderObjects {
 public:
  TPDFStructure Pool;
  std::map<int32_t, TPDFObject*> Indirect;
  int32_t Lookups = 0;  // how often a reference was resolved

  RenderObjects() {
    Pool.OnLookup = [this](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
      ++Lookups;
      auto It = Indirect.find(Number);
      return It == Indirect.end() ? nullptr : It->second;
    };
  }

  TPDFObject* Parse(const std::string& Text) { return Pool.ParseObject(Text); }
  TPDFDictionary* Dict(const std::string& Text) { return PDFCast<TPDFDictionary>(Pool.ParseObject(Text)); }
  TPDFArray* Array(const std::string& Text) { return PDFCast<TPDFArray>(Pool.ParseObject(Text)); }
  // A stream with DictText as its dictionary and Data as its (unfiltered) data.
  TPDFStream* Stream(const std::string& DictText, const std::string& Data) {
    return Pool.NewStreamWithDictionary(Data, Dict(DictText));
  }
  // Registers Obj as indirect object Number and returns it.
  TPDFObject* Define(int32_t Number, TPDFObject* Obj) {
    Obj->SetIndirect(Number, 0);
    Indirect[Number] = Obj;
    return Obj;
  }
};

}  // namespace orvtest
