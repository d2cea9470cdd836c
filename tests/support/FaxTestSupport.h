#pragma once
// Helpers of the fax and TIFF tests: bilevel pictures as packed rows, a small reader of the
// strips of a TIFF file, an uncompressed bilevel TIFF writer, and libtiff's tools as the oracle.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace faxtest {

// A bilevel picture: rows packed MSB first, padded to bytes, 1 = black.
struct Bilevel {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Bits;
  int64_t RowBytes() const { return (int64_t{Width} + 7) / 8; }
  bool Get(int32_t X, int32_t Y) const { return (Bits[size_t(Y * RowBytes() + X / 8)] >> (7 - X % 8)) & 1; }
  void Set(int32_t X, int32_t Y, bool Black) {
    uint8_t& b = Bits[size_t(Y * RowBytes() + X / 8)];
    const uint8_t m = uint8_t(0x80 >> (X % 8));
    b = Black ? uint8_t(b | m) : uint8_t(b & ~m);
  }
  static Bilevel Blank(int32_t W, int32_t H) {
    Bilevel b;
    b.Width = W;
    b.Height = H;
    b.Bits.assign(size_t(b.RowBytes() * H), 0);
    return b;
  }
};

// The directory entries (first value of each, arrays for strips) and the strips of a TIFF file.
struct TiffInfo {
  std::map<uint16_t, uint32_t> Tags;
  std::vector<uint32_t> StripOffsets, StripByteCounts;
  std::string StripData;  // all strips joined
  bool Ok = false;
};

inline uint32_t TiffU16(const std::string& s, size_t o) { return o + 2 <= s.size() ? uint8_t(s[o]) | uint32_t(uint8_t(s[o + 1])) << 8 : 0; }
inline uint32_t TiffU32(const std::string& s, size_t o) { return o + 4 <= s.size() ? TiffU16(s, o) | TiffU16(s, o + 2) << 16 : 0; }

inline void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF); s += char(v >> 8); }
inline void Put32(std::string& s, uint32_t v) { Put16(s, uint16_t(v)); Put16(s, uint16_t(v >> 16)); }

inline TiffInfo ReadTiff(const std::string& f) {
  TiffInfo info;
  if (f.size() < 8 || f.compare(0, 2, "II") != 0) return info;
  const uint32_t ifd = TiffU32(f, 4);
  const uint32_t n = TiffU16(f, ifd);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint16_t tag = uint16_t(TiffU16(f, e)), type = uint16_t(TiffU16(f, e + 2));
    const uint32_t count = TiffU32(f, e + 4);
    const size_t size = type == 3 ? 2 : 4;
    const size_t at = count * size <= 4 ? e + 8 : TiffU32(f, e + 8);
    std::vector<uint32_t> values;
    for (uint32_t k = 0; k < count && k < 100000; ++k)
      values.push_back(size == 2 ? TiffU16(f, at + 2 * k) : TiffU32(f, at + 4 * k));
    if (!values.empty()) info.Tags[tag] = (type == 5) ? TiffU32(f, e + 8) : values[0];
    if (tag == 273) info.StripOffsets = values;
    if (tag == 279) info.StripByteCounts = values;
  }
  for (size_t i = 0; i < info.StripOffsets.size() && i < info.StripByteCounts.size(); ++i)
    info.StripData += f.substr(info.StripOffsets[i], info.StripByteCounts[i]);
  info.Ok = true;
  return info;
}

// An uncompressed bilevel TIFF (MinIsWhite) of the picture, one strip.
inline std::string UncompressedTiff(const Bilevel& p) {
  std::string f = "II";
  Put16(f, 42);
  Put32(f, 8);
  const uint16_t n = 9;
  const uint32_t dataAt = 8 + 2 + 12 * n + 4;
  Put16(f, n);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    Put16(f, tag); Put16(f, type); Put32(f, 1); Put32(f, value);
  };
  entry(256, 4, uint32_t(p.Width));
  entry(257, 4, uint32_t(p.Height));
  entry(258, 3, 1);
  entry(259, 3, 1);
  entry(262, 3, 0);
  entry(273, 4, dataAt);
  entry(277, 3, 1);
  entry(278, 4, uint32_t(p.Height));
  entry(279, 4, uint32_t(p.Bits.size()));
  Put32(f, 0);
  f.append(reinterpret_cast<const char*>(p.Bits.data()), p.Bits.size());
  return f;
}

// The strips of File decoded by libtiff (tiffcp -c none), as packed rows with 1 = black when the
// file is MinIsWhite. Empty when tiffcp fails.
inline std::string LibtiffDecode(const std::filesystem::path& file, std::string* errors = nullptr) {
  const std::filesystem::path out = file.string() + ".none.tif";
  const orvtest::ToolResult r = orvtest::RunTool({"tiffcp", "-c", "none", "-r", "1000000", file.string(), out.string()});
  if (errors) *errors = r.err;
  if (r.exit_code != 0) return {};
  return ReadTiff(orvtest::ReadFileBytes(out)).StripData;
}

// Compresses Picture with `tiffcp -c <Scheme>` into one strip; returns the strip.
inline std::string LibtiffEncode(const Bilevel& p, const std::string& scheme, const std::filesystem::path& dir) {
  const std::filesystem::path in = dir / "src.tif", out = dir / ("enc-" + scheme + ".tif");
  orvtest::WriteFileBytes(in, UncompressedTiff(p));
  const orvtest::ToolResult r = orvtest::RunTool({"tiffcp", "-c", scheme, "-r", "1000000", in.string(), out.string()});
  if (r.exit_code != 0) return {};
  return ReadTiff(orvtest::ReadFileBytes(out)).StripData;
}

// The data decoded by Ghostscript's CCITTFaxDecode filter with these parameters, packed rows
// with 1 = black (BlackIs1 true). Empty when gs fails.
inline std::string GsDecode(const std::filesystem::path& dir, const std::string& data, int32_t columns, int32_t rows,
                            int k, bool align) {
  const std::filesystem::path in = dir / "gs-in.bin", out = dir / "gs-out.bin", ps = dir / "gs-decode.ps";
  orvtest::WriteFileBytes(in, data);
  std::filesystem::remove(out);
  const std::string script = "/inf (" + in.string() + ") (r) file << /K " + std::to_string(k) + " /Columns " +
                             std::to_string(columns) + " /Rows " + std::to_string(rows) +
                             " /BlackIs1 true /EncodedByteAlign " + (align ? "true" : "false") +
                             " >> /CCITTFaxDecode filter def\n/outf (" + out.string() +
                             ") (w) file def\n/buf 4096 string def\n"
                             "{ inf buf readstring exch outf exch writestring not { exit } if } loop\n"
                             "outf closefile\n";
  orvtest::WriteFileBytes(ps, script);
  const orvtest::ToolResult r = orvtest::RunTool({"gs", "-q", "-dSAFER", "--permit-file-all=" + dir.string() + "/",
                                                  "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", ps.string()});
  if (r.exit_code != 0 || !std::filesystem::exists(out)) return {};
  return orvtest::ReadFileBytes(out);
}

// The folder of the Go fax test images (empty when absent).
inline std::filesystem::path GoFaxDir() {
  const std::filesystem::path p = "/usr/share/gocode/src/golang.org/x/image/ccitt/testdata";
  return std::filesystem::exists(p / "bw-gopher.ccitt_group4") ? p : std::filesystem::path();
}

}  // namespace faxtest
