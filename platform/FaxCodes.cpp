/*
 * Expands the run and mode code tables into lookup arrays, indexed by the next 13 or 7 bits, and
 * finds the table entry for a run length. Each array is built once, on the first call to its
 * accessor, by a function-local static.
 */
#include "platform/FaxCodes.h"

#include <array>

namespace plat {

#include "platform/FaxCodeTables.inc"

namespace {

struct TRunLookups {
  std::array<TFaxRunEntry, 8192> Table[2];
  TRunLookups() {
    for (int c = 0; c < 2; ++c) {
      Table[c].fill({0, 0});
      for (const TFaxCode& code : c ? BlackRunCodes : WhiteRunCodes) {
        // Every 13-bit index that begins with the code maps to it: a 4-bit code with bits 5 gets
        // shift 9 and first 5 << 9 = 2560, and fills the 512 entries 2560 to 3071.
        const int shift = 13 - code.Length;
        const uint32_t first = code.Bits << shift;
        for (uint32_t k = 0; k < (1u << shift); ++k)
          Table[c][first + k] = {int16_t(code.Value), int16_t(code.Length)};
      }
    }
  }
};

struct TModeLookup {
  std::array<TFaxModeEntry, 128> Table;
  TModeLookup() {
    Table.fill({0, 0});
    for (const TFaxCode& code : ModeCodes) {
      const int shift = 7 - code.Length;
      const uint32_t first = code.Bits << shift;
      for (uint32_t k = 0; k < (1u << shift); ++k) Table[first + k] = {int8_t(code.Value), int8_t(code.Length)};
    }
  }
};

}  // namespace

const TFaxRunEntry* FaxRunLookup(bool Black) {
  static const TRunLookups lookups;
  return lookups.Table[Black ? 1 : 0].data();
}

const TFaxModeEntry* FaxModeLookup() {
  static const TModeLookup lookup;
  return lookup.Table.data();
}

const TFaxCode* FaxRunCode(bool Black, int32_t Run) {
  const TFaxCode* table = Black ? BlackRunCodes : WhiteRunCodes;
  if (Run < 0 || Run > 2560) return nullptr;
  // Terminating codes sit at the index of their run, and make-up codes are searched at 64 to 103;
  // the value check rejects any entry that differs.
  if (Run < 64) {
    const TFaxCode* c = &table[Run];
    return c->Value == Run ? c : nullptr;
  }
  if (Run % 64 != 0) return nullptr;
  for (int i = 64; i < 104; ++i)
    if (table[i].Value == Run) return &table[i];
  return nullptr;
}

}  // namespace plat
