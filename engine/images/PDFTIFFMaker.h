#pragma once
// TPDFTIFFMaker wraps bilevel compressed image data (CCITT Group 3 or Group 4, as found in a PDF
// image's CCITTFaxDecode stream) in a minimal one-strip little-endian TIFF 6.0 file, so that the
// platform's image decoder can read it when the engine's own fax decoder gives up.
//
// Layout: header "II", 42, directory offset; the strip at offset 128 (bytes 8-127 zero); after
// the strip, aligned to 32, the two resolution RATIONALs (when both resolutions are positive);
// then the directory at the next multiple of 32 at least 32 bytes further on.
#include <cstdint>
#include <string>

#include "platform/Stream.h"

// Kinds of data.
constexpr uint8_t TIFFKindGroup4 = 1;
constexpr uint8_t TIFFKindGroup3_1D = 4;
constexpr uint8_t TIFFKindGroup3_2D = 5;

class TPDFTIFFMaker {
 public:
  TPDFTIFFMaker() = default;

  std::string Data;                 // the compressed strip
  uint32_t Width = 0;               // the CCITT Columns
  uint32_t Height = 0;              // rows
  uint8_t Kind = TIFFKindGroup4;    // 1 Group 4, 4 Group 3 one-dimensional, 5 Group 3 two-dimensional
  uint8_t Photometric = 0;          // 0 WhiteIsZero, 1 BlackIsZero
  bool ByteAlign = false;           // Group 3 EOLs end on byte boundaries (T4Options bit 2)
  uint32_t XResolution = 96;        // 0 (either) leaves the resolution tags out
  uint32_t YResolution = 96;

  // Writes the file from position 0 of the stream (the stream grows as needed).
  void SaveToStream(plat::TStream& Stream);

 private:
  struct TTagEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  };
};

// Rows div 8 + 1 bytes of 0xFF: as Group 4 data, each 1 bit is a vertical-mode-0 code that
// completes one white row against an all-white reference line, so it decodes as at least Rows
// white rows.
std::string MakeBlankScanline(int32_t Rows);
