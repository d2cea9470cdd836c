/*
 * Codes bilevel rows as CCITT fax bit streams, and bytes as PackBits run-length data.
 * WriteCodeBits is the single bit writer under all of it. FindChangingElement finds colour
 * changes, EncodeRun emits run codes, and EncodeRow1D and EncodeRow2D code a row alone or against
 * the previous row. EncodeG3Row2D and EncodeG4Row are called once per row, then once more with a
 * null row to finish. Through the caller's Reference, WaitingBits and WaitingByte they share the
 * previous row and the partly filled byte, so rows must arrive in order and each image must end
 * with the finishing call.
 */
#include "engine/images/ImagePagesCoders.h"

#include <algorithm>

#include "platform/FaxCodes.h"

namespace {

// Reads pixel X most significant bit first: X = 10 reads bit 5 (7 - 2) of byte 1.
inline int32_t Pixel(const uint8_t* Row, int32_t X) { return (Row[X >> 3] >> (7 - (X & 7))) & 1; }

void PutMode(std::vector<uint8_t>& Buffer, int64_t& BitPos, int32_t FillOrder, plat::TFaxMode Mode) {
  // Looks the mode up in the platform's code table; a mode that is not in the table writes
  // nothing.
  for (const plat::TFaxCode& c : plat::ModeCodes)
    if (c.Value == Mode) {
      WriteCodeBits(Buffer, BitPos, c.Length, FillOrder, c.Bits);
      return;
    }
}

// Hands the whole bytes of Buffer to the stream and keeps the unfinished one waiting.
void Flush(std::vector<uint8_t>& Buffer, int64_t BitPos, plat::TStream& Stream, const bool& Abort,
           int32_t& WaitingBits, uint8_t& WaitingByte) {
  // Only whole bytes go out: with BitPos 21, two bytes are written, and the byte holding bits
  // 16..20 waits with WaitingBits 5.
  const int64_t whole = BitPos / 8;
  // With Abort set nothing is written, but the waiting state is still updated.
  if (!Abort && whole > 0) Stream.WriteBuffer(Buffer.data(), whole);
  WaitingBits = int32_t(BitPos % 8);
  WaitingByte = WaitingBits ? Buffer[size_t(whole)] : 0;
}

// A work buffer that starts with the waiting bits.
std::vector<uint8_t> StartBuffer(int32_t Width, int32_t WaitingBits, uint8_t WaitingByte, int64_t& BitPos) {
  std::vector<uint8_t> buffer;
  // This is only a capacity hint; WriteCodeBits grows the buffer past it as needed.
  buffer.reserve(size_t(std::max<int64_t>(4, int64_t{Width} / 8 * 12 + 4)));
  // The next row's codes continue in the same byte, right after the waiting bits.
  BitPos = WaitingBits;
  if (WaitingBits) buffer.push_back(WaitingByte);
  return buffer;
}

void FinishWith(std::vector<uint8_t>& Buffer, int64_t& BitPos, int Eols, int32_t FillOrder) {
  for (int i = 0; i < Eols; ++i) WriteCodeBits(Buffer, BitPos, plat::FaxEOLLength, FillOrder, plat::FaxEOLBits);
  // Rounds up to a byte boundary, so BitPos 21 becomes 24; the skipped bits are already 0 because
  // the buffer grows with zero bytes.
  BitPos = (BitPos + 7) / 8 * 8;  // the last byte completed with 0 bits
}

}  // namespace

void WriteCodeBits(std::vector<uint8_t>& Buffer, int64_t& BitPos, int32_t BitCount, int32_t FillOrder, uint32_t Value) {
  for (int32_t i = BitCount - 1; i >= 0; --i) {
    const size_t byte = size_t(BitPos >> 3);
    // New bytes start at 0, so only 1 bits need to be set.
    if (byte >= Buffer.size()) Buffer.resize(byte + 1, 0);
    if ((Value >> i) & 1) {
      const int bit = int(BitPos & 7);
      // Writing the 3 bits 101 at BitPos 0 gives 0xA0 with fill order 1 and 0x05 with fill order
      // 2.
      Buffer[byte] |= uint8_t(FillOrder == 2 ? (1 << bit) : (0x80 >> bit));
    }
    ++BitPos;
  }
}

int32_t FindChangingElement(const uint8_t* Row, int32_t Start, int32_t Width, int32_t Colour) {
  // A negative start, from the imaginary pixel before the row, searches from pixel 0.
  if (Start < 0) Start = 0;
  int32_t x = Start;
  const uint8_t other = Colour ? 0x00 : 0xFF;  // a byte wholly of the other colour
  while (x < Width) {
    // Whole-byte skipping needs a byte boundary with the full byte inside the width, so bits past
    // Width in the last byte are never read as pixels.
    if ((x & 7) == 0 && x + 8 <= Width) {
      // Whole bytes of the other colour are skipped at once.
      if (Row[x >> 3] == other) {
        x += 8;
        continue;
      }
    }
    if (Pixel(Row, x) == Colour) return x;
    ++x;
  }
  return Width;
}

void EncodeRun(std::vector<uint8_t>& Buffer, int64_t& BitPos, int32_t Run, int32_t FillOrder, int32_t Colour) {
  const bool black = Colour != 0;
  while (Run >= 64) {
    // Runs of 64 or more go out as make-up codes for multiples of 64, at most 2560 each: a run of
    // 3000 gives 2560, then 384, then the terminating code for 56.
    const int32_t part = Run <= 2560 ? Run / 64 * 64 : 2560;
    const plat::TFaxCode* c = plat::FaxRunCode(black, part);
    WriteCodeBits(Buffer, BitPos, c->Length, FillOrder, c->Bits);
    Run -= part;
  }
  // A terminating code always ends the run, including the code for 0 when the run is an exact
  // multiple of 64.
  const plat::TFaxCode* c = plat::FaxRunCode(black, std::max(Run, 0));
  WriteCodeBits(Buffer, BitPos, c->Length, FillOrder, c->Bits);
}

void EncodeRow1D(const uint8_t* Row, int32_t Width, std::vector<uint8_t>& Buffer, int32_t FillOrder, int64_t& BitPos) {
  int32_t x = 0, colour = 0;
  while (x < Width) {
    // Each run ends at the first pixel of the other colour; the row starts with a white run, of
    // length 0 when pixel 0 is black.
    const int32_t end = FindChangingElement(Row, x, Width, 1 - colour);
    EncodeRun(Buffer, BitPos, end - x, FillOrder, colour);
    x = end;
    colour = 1 - colour;
  }
}

void EncodeRow2D(const uint8_t* Row, const uint8_t* Reference, std::vector<uint8_t>& Buffer, int32_t FillOrder,
                 int32_t Width, int64_t& BitPos) {
  // b1: the first change of the reference row right of a0 to the colour opposite c; b2: the next.
  auto changes = [&](int32_t A0, int32_t C, int32_t& B1, int32_t& B2) {
    if (!Reference) {
      B1 = B2 = Width;  // an all-white row has no changes
      return;
    }
    // A changing element must differ from the pixel before it. A hit at a0 + 1 whose left
    // neighbour a0 already has that colour only continues a run, so the search goes on to the next
    // run of that colour.
    int32_t q = FindChangingElement(Reference, A0 + 1, Width, 1 - C);
    if (q < Width && q == A0 + 1 && A0 >= 0 && Pixel(Reference, A0) == 1 - C) {
      q = FindChangingElement(Reference, q, Width, C);
      q = FindChangingElement(Reference, q, Width, 1 - C);
    }
    B1 = q;
    // b2 is the next change after b1, back to colour C.
    B2 = q < Width ? FindChangingElement(Reference, q, Width, C) : Width;
  };
  // a0 starts on the imaginary white pixel before the row.
  int32_t a0 = -1, c = 0;
  while (a0 < Width) {
    const int32_t a1 = FindChangingElement(Row, a0 + 1, Width, 1 - c);
    int32_t b1, b2;
    changes(a0, c, b1, b2);
    // Pass mode: the reference run b1..b2 ends before a1, so it is passed over and a0 moves to b2
    // with no change of colour.
    if (b2 < a1) {
      PutMode(Buffer, BitPos, FillOrder, plat::fmPass);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      static const plat::TFaxMode vertical[7] = {plat::fmVL3, plat::fmVL2, plat::fmVL1, plat::fmV0,
                                                 plat::fmVR1, plat::fmVR2, plat::fmVR3};
      PutMode(Buffer, BitPos, FillOrder, vertical[a1 - b1 + 3]);
      a0 = a1;
      c = 1 - c;
    } else {
      // Horizontal mode codes the runs a0..a1 and a1..a2 directly; a2 is the next change after a1.
      const int32_t a2 = a1 < Width ? FindChangingElement(Row, a1, Width, c) : Width;
      // From the imaginary start a0 = -1, the first run is counted from pixel 0.
      const int32_t start = std::max(a0, 0);
      // The first run has a0's colour: black only on a black pixel after the imaginary start
      // (a0 may be pixel 0 itself after a vertical mode, with a black first pixel).
      const int32_t first = c;
      PutMode(Buffer, BitPos, FillOrder, plat::fmHorizontal);
      EncodeRun(Buffer, BitPos, a1 - start, FillOrder, first);
      EncodeRun(Buffer, BitPos, a2 - a1, FillOrder, 1 - first);
      a0 = a2;
    }
  }
}

void EncodeG3Row2D(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, const bool& Abort,
                   std::vector<uint8_t>& Reference, int32_t& WaitingBits, uint8_t& WaitingByte) {
  int64_t bitPos = 0;
  std::vector<uint8_t> buffer = StartBuffer(Width, WaitingBits, WaitingByte, bitPos);
  const size_t rowBytes = size_t((int64_t{Width} + 7) / 8);
  if (!Row) {
    // A null row finishes the image with one EOL and pads the last byte.
    FinishWith(buffer, bitPos, 1, FillOrder);
    Reference.clear();
  } else {
    // Every G3 row starts with an EOL followed by a tag bit: 1 for a one-dimensional row, 0 for a
    // two-dimensional one.
    WriteCodeBits(buffer, bitPos, plat::FaxEOLLength, FillOrder, plat::FaxEOLBits);
    if (Reference.empty()) {
      WriteCodeBits(buffer, bitPos, 1, FillOrder, 1);
      EncodeRow1D(Row, Width, buffer, FillOrder, bitPos);
    } else {
      WriteCodeBits(buffer, bitPos, 1, FillOrder, 0);
      EncodeRow2D(Row, Reference.data(), buffer, FillOrder, Width, bitPos);
    }
    // The row is kept as the reference for the next call.
    Reference.assign(Row, Row + rowBytes);
  }
  // Flush leaves the partial last byte in WaitingByte for the next row or the finishing call.
  Flush(buffer, bitPos, Stream, Abort, WaitingBits, WaitingByte);
}

void EncodeG4Row(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, const bool& Abort,
                 std::vector<uint8_t>& Reference, int32_t& WaitingBits, uint8_t& WaitingByte) {
  int64_t bitPos = 0;
  std::vector<uint8_t> buffer = StartBuffer(Width, WaitingBits, WaitingByte, bitPos);
  const size_t rowBytes = size_t((int64_t{Width} + 7) / 8);
  if (!Row) {
    FinishWith(buffer, bitPos, 2, FillOrder);
    Reference.clear();
  } else {
    if (Reference.empty()) Reference.assign(rowBytes, 0);  // the white row before the first
    EncodeRow2D(Row, Reference.data(), buffer, FillOrder, Width, bitPos);
    Reference.assign(Row, Row + rowBytes);
  }
  Flush(buffer, bitPos, Stream, Abort, WaitingBits, WaitingByte);
}

std::string PackBitsEncode(const uint8_t* Source, int64_t Length) {
  std::string out;
  out.reserve(size_t(Length + Length / 128 + 2));
  int64_t j = 0;
  while (j < Length) {
    int64_t run = 1;
    while (j + run < Length && run < 128 && Source[j + run] == Source[j]) ++run;
    if (run >= 2) {
      // A repeat run of 2..128 copies is written as the header byte 257 - run (255 down to 129),
      // followed by the repeated byte.
      out += char(uint8_t(257 - run));
      out += char(Source[j]);
      j += run;
      continue;
    }
    // A literal: it grows while the next byte differs from the one before it, and ends with the
    // first byte that equals its successor (that byte belongs to it).
    int64_t count = 1;
    while (j + count < Length && count < 128 && Source[j + count] != Source[j + count - 1]) ++count;
    // A literal header is count - 1, from 0 to 127, followed by the bytes themselves. For A B C C
    // the literal takes A B C, and the last C follows as a one-byte literal.
    out += char(uint8_t(count - 1));
    out.append(reinterpret_cast<const char*>(Source + j), size_t(count));
    j += count;
  }
  // 128 is the end-of-data code and is never used as a run or literal header.
  out += char(uint8_t(128));
  return out;
}
