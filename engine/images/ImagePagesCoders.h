#pragma once
// The coders of the image-pages PDF writer: CCITT Group 3 two-dimensional and Group 4 coding of
// bilevel rows (ITU-T T.4 and T.6), row by row onto a stream with the unfinished last byte carried
// from one row to the next, and PackBits run-length coding for RunLengthDecode (LZW coding is the
// TIFF writer's, plat::EncodeTiffLZW, which LZWDecode reads with its default EarlyChange 1).
//
// Rows are packed bits, most significant bit first, 0 white and 1 black (the writer declares
// BlackIs1 true); a row of w pixels uses its first w bits, and bits past the width are ignored.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Stream.h"

// Appends the low BitCount bits of Value, most significant first. Fill order 1 packs them from
// the most significant bit of each byte down, 2 from the least significant bit up. The buffer
// grows as needed.
void WriteCodeBits(std::vector<uint8_t>& Buffer, int64_t& BitPos, int32_t BitCount, int32_t FillOrder, uint32_t Value);

// The first position at or after Start whose pixel has Colour (0 white, 1 black), or Width.
int32_t FindChangingElement(const uint8_t* Row, int32_t Start, int32_t Width, int32_t Colour);

// The T.4 codes of one run: make-up codes (2560 while more remains), then the terminating code.
void EncodeRun(std::vector<uint8_t>& Buffer, int64_t& BitPos, int32_t Run, int32_t FillOrder, int32_t Colour);
// One row as alternating runs, starting with white.
void EncodeRow1D(const uint8_t* Row, int32_t Width, std::vector<uint8_t>& Buffer, int32_t FillOrder, int64_t& BitPos);
// One row against the reference row (nullptr: an all-white reference).
void EncodeRow2D(const uint8_t* Row, const uint8_t* Reference, std::vector<uint8_t>& Buffer, int32_t FillOrder,
                 int32_t Width, int64_t& BitPos);

// Codes one row of an image onto Stream (Row nullptr: finishes the image). Reference holds a copy
// of the previous row (empty before the first row and after finishing); WaitingBits (0..7) and
// WaitingByte hold the unfinished byte between calls. Whole bytes are written; when Abort is set
// nothing more is written.
//
// Group 3 two-dimensional (PDF K 1): each row starts with an EOL and its tag bit, the first row
// coded one-dimensionally, the others against the previous row; finishing writes one EOL and
// completes the last byte with 0 bits.
void EncodeG3Row2D(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, const bool& Abort,
                   std::vector<uint8_t>& Reference, int32_t& WaitingBits, uint8_t& WaitingByte);
// Group 4 (PDF K -1): rows coded against the previous row (the first against a white row), no
// EOLs; finishing writes EOFB (two EOLs) and completes the last byte with 0 bits.
void EncodeG4Row(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, const bool& Abort,
                 std::vector<uint8_t>& Reference, int32_t& WaitingBits, uint8_t& WaitingByte);

// PackBits coding of Source for RunLengthDecode, ended by the end-of-data byte 128.
std::string PackBitsEncode(const uint8_t* Source, int64_t Length);

