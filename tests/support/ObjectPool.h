#pragma once
// A pool of PDF objects for tests that hand the engine single objects: objects are numbered from 1
// in the order they are added, and "n 0 R" in a parsed dictionary resolves to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/PDFStructure.h"

namespace orvtest {

struct ObjectPool {
  TPDFStructure pool;
  std::vector<TPDFObject*> objects;  // numbered from 1
  ObjectPool() {
    pool.OnLookup = [this](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
      return Number >= 1 && size_t(Number) <= objects.size() ? objects[size_t(Number - 1)] : nullptr;
    };
  }
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;
  // A stream of the given dictionary text and data (an image, a mask...).
  TPDFStream* Image(const std::string& Dict, const std::string& Data) {
    auto* d = PDFCast<TPDFDictionary>(pool.ParseObject(Dict));
    EXPECT_NE(d, nullptr) << Dict;
    return pool.NewStreamWithDictionary(Data, d);
  }
  // Adds an object; its number.
  int32_t Add(TPDFObject* Obj) {
    objects.push_back(Obj);
    return int32_t(objects.size());
  }
};

}  // namespace orvtest
