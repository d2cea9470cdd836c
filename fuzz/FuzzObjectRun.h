#pragma once
// The input shape shared by the font fuzz targets: a run of object texts separated by
// "\nendobj\n", numbered 1, 2, ... (at most 32); a text holding "stream\n" becomes a stream whose
// data follows that word. The pool's lookup resolves references to these numbers.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"

struct TFuzzObjectRun {
  TPDFStructure Pool;
  std::map<int32_t, TPDFObject*> Objects;
  int32_t Count = 0;

  // OnStreamData sees the data of every stream text; Indirect numbers the objects as indirect ones.
  TFuzzObjectRun(std::string_view Input, bool Indirect,
                 const std::function<void(std::string_view)>& OnStreamData = nullptr) {
    Pool.OnLookup = [this](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
      const auto it = Objects.find(Number);
      return it == Objects.end() ? nullptr : it->second;
    };
    for (size_t start = 0; start <= Input.size() && Count < 32;) {
      size_t end = Input.find("\nendobj\n", start);
      if (end == std::string_view::npos) end = Input.size();
      const std::string_view text = Input.substr(start, end - start);
      TPDFObject* value;
      const size_t body = text.find("stream\n");
      if (body != std::string_view::npos) {
        value = Pool.NewStreamWithDictionary(std::string(text.substr(body + 7)),
                                             PDFCast<TPDFDictionary>(Pool.ParseObject(text.substr(0, body))));
        if (OnStreamData) OnStreamData(text.substr(body + 7));
      } else {
        value = Pool.ParseObject(text);
      }
      if (Indirect) value->SetIndirect(Count + 1, 0);
      Objects[++Count] = value;
      start = end + 8;
    }
  }
};
