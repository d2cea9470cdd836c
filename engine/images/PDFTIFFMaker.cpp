/*
 * Lays out a one-strip TIFF in a string and writes it in one piece: SaveToStream first fixes every
 * offset (strip at 128, the optional resolution pair, the directory), then builds the tag list,
 * then fills the bytes in offset order, zero-padding each gap with resize. MakeBlankScanline
 * supplies placeholder Group 4 data for the strip.
 */
#include "engine/images/PDFTIFFMaker.h"

#include <vector>

namespace {

constexpr uint16_t TypeShort = 3, TypeLong = 4, TypeRational = 5;

void PutU16(std::string& S, uint16_t V) {
  S.push_back(char(V & 0xFF));
  S.push_back(char(V >> 8));
}

void PutU32(std::string& S, uint32_t V) {
  for (int i = 0; i < 4; ++i) S.push_back(char((V >> (8 * i)) & 0xFF));
}

uint64_t RoundUp32(uint64_t V) { return (V + 31) & ~uint64_t{31}; }

}  // namespace

void TPDFTIFFMaker::SaveToStream(plat::TStream& Stream) {
  const bool resolution = XResolution > 0 && YResolution > 0;
  const uint64_t stripOffset = 128;
  // Example: 100 bytes of data give pos 256, the resolutions at 256 and 264, and the directory at
  // RoundUp32(272 + 32) = 320; without resolutions it sits at RoundUp32(256 + 32) = 288.
  uint64_t pos = RoundUp32(stripOffset + Data.size());
  const uint64_t xresOffset = pos, yresOffset = pos + 8;
  if (resolution) pos += 16;
  const uint64_t ifdOffset = RoundUp32(pos + 32);

  // Entries are pushed in ascending tag number, the order TIFF requires within a directory; any
  // new tag must keep that order.
  std::vector<TTagEntry> tags;
  tags.push_back({256, TypeLong, 1, Width});
  tags.push_back({257, TypeLong, 1, Height});
  tags.push_back({258, TypeShort, 1, 1});
  tags.push_back({259, TypeShort, 1, Kind == TIFFKindGroup4 ? 4u : 3u});
  tags.push_back({262, TypeShort, 1, Photometric});
  tags.push_back({266, TypeShort, 1, 1});
  tags.push_back({273, TypeLong, 1, uint32_t(stripOffset)});
  tags.push_back({277, TypeShort, 1, 1});
  tags.push_back({278, TypeLong, 1, Height});
  tags.push_back({279, TypeLong, 1, uint32_t(Data.size())});
  if (resolution) {
    tags.push_back({282, TypeRational, 1, uint32_t(xresOffset)});
    tags.push_back({283, TypeRational, 1, uint32_t(yresOffset)});
  }
  if (Kind == TIFFKindGroup4) {
    tags.push_back({293, TypeLong, 1, 0});
  } else {
    uint32_t options = 0;
    if (Kind == TIFFKindGroup3_2D) options |= 1;
    if (ByteAlign) options |= 4;
    tags.push_back({292, TypeLong, 1, options});
  }
  // Unit 2 is inches, so the default 96 values read as 96 dpi.
  if (resolution) tags.push_back({296, TypeShort, 1, 2});

  // The whole file is built in memory; the gaps are zero.
  std::string file;
  file.reserve(size_t(ifdOffset + 2 + 12 * tags.size() + 4));
  file += "II";
  PutU16(file, 42);
  PutU32(file, uint32_t(ifdOffset));
  file.resize(stripOffset, '\0');
  file += Data;
  if (resolution) {
    file.resize(xresOffset, '\0');
    PutU32(file, XResolution);
    PutU32(file, 1);
    PutU32(file, YResolution);
    PutU32(file, 1);
  }
  file.resize(ifdOffset, '\0');
  PutU16(file, uint16_t(tags.size()));
  for (const TTagEntry& t : tags) {
    PutU16(file, t.Tag);
    PutU16(file, t.Type);
    PutU32(file, t.Count);
    PutU32(file, t.Value);  // a SHORT sits in the low two bytes (little-endian)
  }
  // A zero next-directory offset ends the file after this single directory.
  PutU32(file, 0);
  Stream.SetPosition(0);
  Stream.WriteString(file);
}

std::string MakeBlankScanline(int32_t Rows) {
  if (Rows < 0) Rows = 0;
  // Example: Rows 20 gives 3 bytes, 24 codes; a negative count is treated as 0 and still yields
  // one byte.
  return std::string(size_t(Rows / 8 + 1), char(0xFF));
}
