#pragma once
// The handle table of the engine interface: engine objects handed to callers are named by
// integers. Entry i has the handle 0x58000000 + i; an object is registered at most once while it
// lives. Each entry records the document the object belongs to, so that closing a document turns
// its entries (and those of its fonts, dictionaries and references) into tombstones: their
// handles resolve to nothing from then on and are never given to another object.
#include <cstdint>
#include <unordered_map>
#include <variant>
#include <vector>

class TPDFDocument;
class TPDFFont;
class TPDFObject;

class TOrvelPDFHandleTable {
 public:
  static constexpr int32_t HandleBase = 0x58000000;
  static constexpr int32_t IndexMask = 0x07FFFFFF;

  // What an entry names; std::monostate for a tombstone.
  using TTarget = std::variant<std::monostate, TPDFDocument*, TPDFFont*, TPDFObject*>;

  // The handle of Target, registering it when it has no live entry; 0 for a null target or when
  // the table is full. Owner is the document the target belongs to (the document itself for a
  // document).
  int32_t Register(TTarget Target, const TPDFDocument* Owner);
  // The target of a handle: a tombstone (std::monostate) when the handle lacks a bit of
  // 0x58000000, points past the table or names an entry that was forgotten.
  TTarget Resolve(int32_t Handle) const;
  // Turns every entry of Owner (the document's own entry included) into a tombstone.
  void ForgetOwner(const TPDFDocument* Owner);
  // Turns the entry of one object into a tombstone (for objects freed while their document lives).
  void Forget(const void* Object);

  // Number of entries ever registered (tombstones included).
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

 private:
  struct TEntry {
    TTarget Target;
    const TPDFDocument* Owner = nullptr;
  };
  static const void* Address(const TTarget& Target);
  void Bury(int32_t Index);

  std::vector<TEntry> entries_;
  std::unordered_map<const void*, int32_t> live_;  // address -> index of its live entry
};
