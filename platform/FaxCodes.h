#pragma once
// The code tables of facsimile coding (ITU-T T.4 and T.6): the white and black run-length codes
// (terminating codes 0-63, make-up codes 64-1728 of each colour and the extended make-up codes
// 1792-2560 that both colours share) and the two-dimensional mode codes. Shared by the fax
// decoders and encoders of every layer. Codes are given as their bit value and length, most
// significant bit sent first.
#include <cstdint>

namespace plat {

struct TFaxCode {
  int32_t Value;   // run length, or a TFaxMode for mode codes
  uint32_t Bits;   // the code, right-aligned
  int32_t Length;  // number of bits
};

enum TFaxMode : int32_t {
  fmPass = 0,
  fmHorizontal,
  fmV0,
  fmVR1,
  fmVR2,
  fmVR3,
  fmVL1,
  fmVL2,
  fmVL3,
  fmExtension,
};

extern const TFaxCode WhiteRunCodes[104];
extern const TFaxCode BlackRunCodes[104];
extern const TFaxCode ModeCodes[10];

// The end-of-line code word 000000000001.
constexpr uint32_t FaxEOLBits = 1;
constexpr int32_t FaxEOLLength = 12;

// Lookup of a run-length code by its leading 13 bits: Length 0 for bits that start no code of
// that colour. Built once from the tables above.
struct TFaxRunEntry {
  int16_t Run;
  int16_t Length;
};
const TFaxRunEntry* FaxRunLookup(bool Black);  // 8192 entries, indexed by the next 13 bits
// Lookup of a mode code by its leading 7 bits (Length 0: no mode code).
struct TFaxModeEntry {
  int8_t Mode;
  int8_t Length;
};
const TFaxModeEntry* FaxModeLookup();  // 128 entries

// Code of a run-length value of a colour (0-63 terminating, multiples of 64 up to 2560 make-up);
// nullptr for other values.
const TFaxCode* FaxRunCode(bool Black, int32_t Run);

}  // namespace plat
