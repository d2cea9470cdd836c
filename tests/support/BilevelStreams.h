#pragma once
// Bilevel pictures (rows packed most significant bit first, padded to bytes, 1 black) coded as the
// data of PDF images: CCITT Group 4 (the image-pages writer's coder) and an embedded JBIG2 page of
// one generic region coded with MMR (the JBIG2 test-stream writer). Header-only; the test links
// engine/images and the JBIG2 writer.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/images/ImagePagesCoders.h"
#include "platform/Stream.h"
#include "support/JBIG2Writer.h"

namespace orvtest {

// Row(Y, Row) fills Row with the packed row Y of a W x H picture.
template <class TRows>
std::string FaxG4Rows(int W, int H, TRows Row) {
  plat::TMemoryStream s;
  std::vector<uint8_t> reference, row;
  int32_t waiting = 0;
  uint8_t byte = 0;
  const bool abort = false;
  for (int y = 0; y < H; ++y) {
    row.assign(size_t((W + 7) / 8), 0);
    Row(y, row);
    EncodeG4Row(row.data(), W, s, 1, abort, reference, waiting, byte);
  }
  EncodeG4Row(nullptr, W, s, 1, abort, reference, waiting, byte);
  return std::string(s.Memory(), size_t(s.GetSize()));
}

template <class TRows>
std::string Jbig2MMRPage(int W, int H, TRows Row) {
  // JBIG2's MMR coding is the Group 4 coding of the rows (the end-of-block code behind them is
  // not read), so the rows are coded as they come and the picture is never held.
  const std::string region = RegionInfo(uint32_t(W), uint32_t(H), 0, 0, 0) + std::string(1, '\x01') + FaxG4Rows(W, H, Row);
  return SegmentBytes({0, 48, {}, 1, PageInfo(uint32_t(W), uint32_t(H))}) + SegmentBytes({1, 38, {}, 1, region}) +
         SegmentBytes({2, 49, {}, 1, ""});
}

// The same from packed rows held whole.
inline std::string FaxG4(const std::string& Packed, int W, int H) {
  const size_t rowBytes = size_t((W + 7) / 8);
  return FaxG4Rows(W, H, [&](int Y, std::vector<uint8_t>& Row) {
    for (size_t i = 0; i < rowBytes; ++i) Row[i] = uint8_t(Packed[size_t(Y) * rowBytes + i]);
  });
}
inline std::string Jbig2MMRPage(const std::string& Packed, int W, int H) {
  const size_t rowBytes = size_t((W + 7) / 8);
  return Jbig2MMRPage(W, H, [&](int Y, std::vector<uint8_t>& Row) {
    for (size_t i = 0; i < rowBytes; ++i) Row[i] = uint8_t(Packed[size_t(Y) * rowBytes + i]);
  });
}

}  // namespace orvtest
