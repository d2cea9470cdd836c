// Memory of the object pools under deep page trees. The direct-access document reads every node
// of a page tree into a pool of its own and keeps the pools of the nodes it is still inside; a
// pool's empty slots (a thousand reserved when fewer than a hundred are left) must not be held
// memory, or thousands of open nodes cost eight kilobytes each before holding anything.
// Heap bytes are counted by replacing operator new (support/HeapMeasure.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PDFStructure.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/security/SmartPDFDocument.h"
#include "platform/Stream.h"
#include "support/HeapMeasure.h"
#include "tests/engine/core/PageTreeShapes.h"

namespace {

// Levels nodes in a chain, each holding the next node first and then a page of its own: a walk
// down /Kids is inside every node at once when it reaches the deepest one.
std::string NextFirstChainFile(int32_t Levels) {
  std::map<int32_t, std::string> objects = orvtest::BaseObjects();
  std::vector<int32_t> chain{2};
  for (int32_t level = 1; level < Levels; ++level) chain.push_back(orvtest::PageObjectNumber(Levels) + 1 + level);
  for (int32_t level = 0; level < Levels; ++level) {
    std::vector<int32_t> kids;
    if (level + 1 < Levels) kids.push_back(chain[level + 1]);
    kids.push_back(orvtest::PageObjectNumber(level + 1));
    orvtest::AddPage(objects, level + 1, chain[level]);
    objects[chain[level]] = orvtest::PagesNode(kids, Levels - level, level == 0 ? 0 : chain[level - 1]);
  }
  return orvtest::FileOfObjects(objects);
}

// Counting the pages of a 5,000-level chain holds 5,000 node pools at its deepest point: a few
// hundred bytes each besides the node's own values (with the slots held, 9.6 KB each: 48 MB).
TEST(PoolMemory, OpenNodesOfADeepChainHoldTheirValuesOnly) {
  constexpr int32_t kLevels = 5000;
  const std::string bytes = NextFirstChainFile(kLevels);
  int32_t pages = 0;
  const int64_t peak = orvtest::PeakBytes([&] {
    plat::TMemoryStream stream(bytes);
    TSmartPDFReader reader(stream);
    TSmartPDFDocument doc(reader);
    pages = doc.PageCount();
  });
  EXPECT_EQ(pages, kLevels);
  EXPECT_LT(peak, int64_t{kLevels} * 4096) << "bytes per open node: " << peak / kLevels;
}

// Many pools of one value each, and the growth rule seen from outside: the slots are reserved as
// the rule says (999 spare after the first value) but cost nothing while empty.
TEST(PoolMemory, EmptySlotsAreCountedNotHeld) {
  constexpr int32_t kPools = 10000;
  std::vector<std::unique_ptr<TPDFStructure>> pools;
  pools.reserve(kPools);
  const int64_t peak = orvtest::PeakBytes([&] {
    for (int32_t i = 0; i < kPools; ++i) {
      pools.push_back(std::make_unique<TPDFStructure>());
      pools.back()->NewNumeric(i);
    }
  });
  for (const auto& pool : pools) {
    ASSERT_EQ(pool->GetObjectCount(), 1);
    ASSERT_EQ(pool->GetSpare(), 999);
  }
  EXPECT_LT(peak, int64_t{kPools} * 512) << "bytes per pool: " << peak / kPools;
}

}  // namespace
