// The TIFF maker: the layout of its files, the tag set and values for each kind, libtiff reading
// them without a warning, and the strips decoding through libtiff to what they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/images/ORVCCITTDecoder.h"
#include "engine/images/PDFTIFFMaker.h"
#include "support/FaxTestSupport.h"
#include "support/TestSupport.h"

namespace {

// Configures a maker with the given strip bytes, size and fields, saves it to a memory stream and
// returns the whole file. Unless told otherwise, photometric is 0, byte alignment is off and both
// resolutions are 96.
std::string Make(const std::string& data, uint8_t kind, uint32_t w, uint32_t h, uint8_t photometric = 0,
                 bool align = false, uint32_t res = 96) {
  TPDFTIFFMaker m;
  m.Data = data;
  m.Width = w;
  m.Height = h;
  m.Kind = kind;
  m.Photometric = photometric;
  m.ByteAlign = align;
  // One value sets both resolutions. The Layout cases show that 0 leaves out both resolution tags
  // and the resolution unit.
  m.XResolution = m.YResolution = res;
  plat::TMemoryStream s;
  m.SaveToStream(s);
  return s.Bytes();
}

uint32_t U32(const std::string& s, size_t o) { return faxtest::TiffU32(s, o); }
uint32_t U16(const std::string& s, size_t o) { return faxtest::TiffU16(s, o); }

// The directory as (tag, type, count, value) rows.
std::vector<std::vector<uint32_t>> Directory(const std::string& f) {
  std::vector<std::vector<uint32_t>> rows;
  // The first directory's offset is the little-endian 32-bit value at byte 4, right after the
  // "II*\0" header.
  const uint32_t ifd = U32(f, 4);
  for (uint32_t i = 0; i < U16(f, ifd); ++i) {
    // A directory is a 2-byte entry count followed by 12-byte entries. For example, entry 3 of a
    // directory at 160 starts at 160 + 2 + 36 = 198.
    const size_t e = ifd + 2 + 12 * i;
    rows.push_back({U16(f, e), U16(f, e + 2), U32(f, e + 4), U32(f, e + 8)});
  }
  return rows;
}

}  // namespace

TEST(TIFFMaker, Layout) {
  struct Case {
    size_t bytes;
    uint32_t res;
    uint32_t ifd;
    size_t entries;
  };
  // 14 entries for Group 4 with resolutions: the ten base tags, two resolutions, T6Options and
  // the resolution unit.
  for (const Case c : {Case{100, 96, 320, 14}, Case{100, 0, 288, 11}, Case{32, 0, 192, 11}, Case{0, 0, 160, 11}}) {
    // In every case the strip sits at 128. The directory offset grows with the strip and is larger
    // when the resolution rationals are written.
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.res) + " dpi");
    const std::string data(c.bytes, '\x5A');
    const std::string f = Make(data, TIFFKindGroup4, 10, 3, 0, false, c.res);
    EXPECT_EQ(f.substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(U32(f, 4), c.ifd);
    EXPECT_EQ(f.substr(128, c.bytes), data);
    // Bytes 8 to 127, between the header and the strip, must all be zero.
    EXPECT_EQ(f.substr(8, 120), std::string(120, '\0'));
    EXPECT_EQ(U16(f, c.ifd), c.entries);
    // Nothing follows the directory except its 4-byte next-directory offset. For 11 entries at 160
    // that gives 160 + 2 + 132 + 4 = 298 bytes.
    EXPECT_EQ(f.size(), c.ifd + 2 + 12 * c.entries + 4);
    if (c.res) {
      // Each rational is a numerator followed by a denominator. Here both resolutions are 96/1,
      // stored at 256 and 264.
      EXPECT_EQ(U32(f, 256), 96u);
      EXPECT_EQ(U32(f, 260), 1u);
      EXPECT_EQ(U32(f, 264), 96u);
      EXPECT_EQ(U32(f, 268), 1u);
    }
  }
}

TEST(TIFFMaker, TagsForEachKind) {
  using Rows = std::vector<std::vector<uint32_t>>;
  const std::string data(10, '\x01');
  // Entries must come in ascending tag order: width, height and bits per sample first. The type
  // codes 3, 4 and 5 mean SHORT, LONG and RATIONAL.
  const Rows base = {{256, 4, 1, 1728}, {257, 4, 1, 40}, {258, 3, 1, 1}};
  auto expect = [&](uint32_t compression, uint32_t photometric, std::vector<uint32_t> options, bool res) {
    Rows r = base;
    r.push_back({259, 3, 1, compression});
    r.push_back({262, 3, 1, photometric});
    r.push_back({266, 3, 1, 1});
    r.push_back({273, 4, 1, 128});
    r.push_back({277, 3, 1, 1});
    r.push_back({278, 4, 1, 40});
    // The strip offset is 128, the rows per strip equal the height, and the byte count is the
    // strip's 10 bytes.
    r.push_back({279, 4, 1, 10});
    if (res) {
      r.push_back({282, 5, 1, 160});
      r.push_back({283, 5, 1, 168});
    }
    // The options tag sits between the resolutions (282, 283) and the resolution unit (296). Group
    // 4 uses 293; Group 3 uses 292, where bit 0 marks 2D coding and bit 2 marks fill bits: 2D with
    // alignment gives 5, 1D with alignment gives 4.
    r.push_back(options);
    if (res) r.push_back({296, 3, 1, 2});
    return r;
  };
  // Only this call keeps the default 96 dpi. The others pass 0 and expect no resolution tags.
  EXPECT_EQ(Directory(Make(data, TIFFKindGroup4, 1728, 40)), expect(4, 0, {293, 4, 1, 0}, true));
  EXPECT_EQ(Directory(Make(data, TIFFKindGroup3_1D, 1728, 40, 1, false, 0)), expect(3, 1, {292, 4, 1, 0}, false));
  EXPECT_EQ(Directory(Make(data, TIFFKindGroup3_2D, 1728, 40, 0, true, 0)), expect(3, 0, {292, 4, 1, 5}, false));
  EXPECT_EQ(Directory(Make(data, TIFFKindGroup3_1D, 1728, 40, 0, true, 0)), expect(3, 0, {292, 4, 1, 4}, false));
}

TEST(TIFFMaker, BlankScanline) {
  EXPECT_EQ(MakeBlankScanline(16), std::string(3, '\xFF'));
  EXPECT_EQ(MakeBlankScanline(0), std::string(1, '\xFF'));
  EXPECT_EQ(MakeBlankScanline(7), std::string(1, '\xFF'));
  // It decodes as at least that many white rows.
  TORVCCITTDecoder d(100, 23, 1, false, false);
  TCCITTByteArray out;
  EXPECT_TRUE(d.DecodeT6(out, MakeBlankScanline(23)));
  // One hundred columns pack into 13 bytes per row, so 23 white rows come out as 13 × 23 zero
  // bytes.
  EXPECT_EQ(d.RowsDecoded(), 23);
  EXPECT_EQ(out, TCCITTByteArray(size_t(13 * 23), 0));
}

// Every kind and photometric: tiffinfo -D reads the file without a warning, and libtiff's
// decode of the strip, read through ImageMagick, shows the picture with the right polarity.
TEST(TIFFMaker, LibtiffReadsEveryKind) {
  ORV_REQUIRE_TOOL("tiffcp");
  ORV_REQUIRE_TOOL("tiffinfo");
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir tmp;
  // The width of 61 leaves 3 padding bits in each row's last byte, which exercises row ends in
  // every scheme.
  faxtest::Bilevel pic = faxtest::Bilevel::Blank(61, 17);
  for (int y = 0; y < pic.Height; ++y)
    for (int x = 0; x < pic.Width; ++x) pic.Set(x, y, (x / 3 + y / 2) % 3 == 0);
  struct Scheme {
    const char* name;
    uint8_t kind;
    bool fill;
  };
  for (const Scheme s : {Scheme{"g4", TIFFKindGroup4, false}, Scheme{"g3:1d", TIFFKindGroup3_1D, false},
                         Scheme{"g3:2d", TIFFKindGroup3_2D, false}, Scheme{"g3:2d:fill", TIFFKindGroup3_2D, true}}) {
    // libtiff encodes the strip in the named scheme. The maker only wraps these bytes in its own
    // header and directory.
    const std::string strip = faxtest::LibtiffEncode(pic, s.name, tmp.Path());
    ASSERT_FALSE(strip.empty()) << s.name;
    for (uint8_t photometric : {0, 1}) {
      {
        // Photometric 1 runs without resolution tags, so both directory shapes get checked by the
        // outside tools.
        const uint32_t res = photometric ? 0 : 96;
        SCOPED_TRACE(std::string(s.name) + " photometric " + std::to_string(photometric) + " res " +
                     std::to_string(res));
        const auto path = tmp / "made.tif";
        orvtest::WriteFileBytes(path, Make(strip, s.kind, uint32_t(pic.Width), uint32_t(pic.Height), photometric,
                                           s.fill, res));
        const orvtest::ToolResult info = orvtest::RunTool({"tiffinfo", "-D", path.string()});
        EXPECT_EQ(info.exit_code, 0);
        EXPECT_EQ(info.err, "");
        EXPECT_NE(info.out.find(s.kind == TIFFKindGroup4 ? "CCITT Group 4" : "CCITT Group 3"), std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find(photometric ? "min-is-black" : "min-is-white"), std::string::npos);
        if (res) {
          EXPECT_NE(info.out.find("Resolution: 96, 96 pixels/inch"), std::string::npos) << info.out;
        }
        // ImageMagick's reading: black where the picture is black.
        const orvtest::ToolResult pbm = orvtest::RunTool({"convert", path.string(), "pbm:-"});
        ASSERT_EQ(pbm.exit_code, 0) << pbm.err;
        // The PBM raster is the last bytes of the output, as many as the picture's packed bits.
        const std::string bits = pbm.out.substr(pbm.out.size() - pic.Bits.size());
        std::string expect(pic.Bits.begin(), pic.Bits.end());
        if (photometric == 1)  // BlackIsZero: the strip's 1 bits are white
          for (size_t i = 0; i < expect.size(); ++i) {
            expect[i] = char(~expect[i]);
            // After inverting, the 3 padding bits in each row's last byte are cleared again (61 =
            // 7 × 8 + 5, so 0xF8 keeps 5 pixels).
            if (i % size_t(pic.RowBytes()) == size_t(pic.RowBytes() - 1)) expect[i] = char(expect[i] & 0xF8);
          }
        EXPECT_EQ(bits, expect);
      }
    }
  }
}
