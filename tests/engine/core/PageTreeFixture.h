#pragma once
// A small in-memory document for the page tree tests: numbered objects parsed from text in one
// pool, references resolved through a map, new indirect objects numbered after the highest one.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/PDFPageTree.h"
#include "engine/core/PDFStructure.h"

namespace orvtest {

class TMiniDocument {
 public:
  TPDFStructure Pool;
  std::map<int32_t, TPDFObject*> Objects;
  TPDFDictionary* Trailer = nullptr;
  int32_t NextNumber = 1;

  TMiniDocument() {
    Pool.OnLookup = [this](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
      auto it = Objects.find(Number);
      return it == Objects.end() ? nullptr : it->second;
    };
    Pool.OnNewIndirect = [this](TPDFObject* Obj, int32_t& Number, int32_t& Generation) {
      Number = NextNumber++;
      Generation = 0;
      Register(Number, Obj);
    };
    Trailer = Pool.NewDictionary();
  }

  // Object Number parsed from Text.
  TPDFObject* Add(int32_t Number, std::string_view Text) { return Register(Number, Pool.ParseObject(Text)); }
  // A stream object with the dictionary text and the raw data (/Length set to its size).
  TPDFStream* AddStream(int32_t Number, const std::string& Data, std::string_view DictText = "<< >>") {
    auto* dict = PDFCast<TPDFDictionary>(Pool.ParseObject(DictText));
    TPDFStream* stream = Pool.NewStreamWithDictionary(std::string(), dict);
    stream->SetRawData(Data);
    Register(Number, stream);
    return stream;
  }
  TPDFObject* Get(int32_t Number) const {
    auto it = Objects.find(Number);
    return it == Objects.end() ? nullptr : it->second;
  }
  TPDFDictionary* Dict(int32_t Number) const { return PDFCast<TPDFDictionary>(Get(Number)); }
  TPDFStream* Stream(int32_t Number) const { return PDFCast<TPDFStream>(Get(Number)); }

  // A page tree on object RootNumber (the catalog's /Pages when the catalog is object CatalogNumber).
  std::unique_ptr<TPDFPageTree> Tree(int32_t RootNumber) {
    Trailer->SetValue("Root", Pool.NewIndRef(CatalogNumber(RootNumber), 0));
    auto tree = std::make_unique<TPDFPageTree>(Dict(RootNumber));
    tree->DocumentTrailer = [this] { return Trailer; };
    return tree;
  }

 private:
  TPDFObject* Register(int32_t Number, TPDFObject* Obj) {
    Obj->SetIndirect(Number, 0);
    Objects[Number] = Obj;
    if (Number >= NextNumber) NextNumber = Number + 1;
    return Obj;
  }
  // The catalog: an existing object whose /Pages points at the root, else a new one.
  int32_t CatalogNumber(int32_t RootNumber) {
    for (const auto& [number, obj] : Objects) {
      auto* dict = PDFCast<TPDFDictionary>(obj);
      auto* pages = dict != nullptr && dict->GetTypeName() == "Catalog" ? PDFCast<TPDFIndRef>(dict->GetValue("Pages", false)) : nullptr;
      if (pages != nullptr && pages->ObjectNumber == RootNumber) return number;
    }
    const int32_t number = NextNumber;
    Add(number, "<< /Type /Catalog /Pages " + std::to_string(RootNumber) + " 0 R >>");
    return number;
  }
};

// Text of a value with every run of white space made one blank (dictionaries write one entry per line).
inline std::string Flat(const TPDFObject* Obj) {
  if (Obj == nullptr) return "(none)";
  std::string out;
  for (char c : Obj->WriteToString()) {
    const bool space = c == ' ' || c == '\n' || c == '\r';
    if (space && (out.empty() || out.back() == ' ' || out.back() == '[')) continue;
    if (c == ']' && !out.empty() && out.back() == ' ') out.pop_back();
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace orvtest
