/*
 * Names engine objects by integer handles, using a vector of entries indexed by handle minus
 * 0x58000000 and a map from object address to the index of its live entry. Register returns the
 * live entry of an address or appends a new one. Bury empties an entry and removes its address, so
 * Resolve then yields monostate and that index is never handed out again.
 */
#include "engine/api/OrvelPDFHandles.h"

#include <cstddef>

const void* TOrvelPDFHandleTable::Address(const TTarget& Target) {
  if (auto* p = std::get_if<TPDFDocument*>(&Target)) return *p;
  if (auto* p = std::get_if<TPDFFont*>(&Target)) return *p;
  if (auto* p = std::get_if<TPDFObject*>(&Target)) return *p;
  return nullptr;
}

int32_t TOrvelPDFHandleTable::Register(TTarget Target, const TPDFDocument* Owner) {
  const void* address = Address(Target);
  if (!address) return 0;
  if (auto it = live_.find(address); it != live_.end()) return HandleBase + it->second;
  // The index must fit IndexMask, so at most 0x08000000 entries can exist.
  if (entries_.size() > static_cast<std::size_t>(IndexMask)) return 0;
  const auto index = static_cast<int32_t>(entries_.size());
  entries_.push_back({Target, Owner});
  try {
    live_.emplace(address, index);
  } catch (...) {
    entries_.pop_back();
    throw;
  }
  return HandleBase + index;
}

TOrvelPDFHandleTable::TTarget TOrvelPDFHandleTable::Resolve(int32_t Handle) const {
  if ((Handle & HandleBase) != HandleBase) return {};
  const int32_t index = Handle & IndexMask;
  if (index >= Count()) return {};
  return entries_[static_cast<std::size_t>(index)].Target;
}

void TOrvelPDFHandleTable::Bury(int32_t Index) {
  TEntry& entry = entries_[static_cast<std::size_t>(Index)];
  live_.erase(Address(entry.Target));
  entry.Target = std::monostate{};
  entry.Owner = nullptr;
}

void TOrvelPDFHandleTable::ForgetOwner(const TPDFDocument* Owner) {
  if (!Owner) return;
  for (int32_t i = 0; i < Count(); ++i)
    if (entries_[static_cast<std::size_t>(i)].Owner == Owner) Bury(i);
}

void TOrvelPDFHandleTable::Forget(const void* Object) {
  if (auto it = live_.find(Object); it != live_.end()) Bury(it->second);
}
