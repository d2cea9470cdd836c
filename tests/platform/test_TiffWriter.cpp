// The platform's TIFF encoder: Group 4 strips byte for byte as libtiff codes them, LZW strips and
// whole files read by libtiff without a warning and by ImageMagick with the same pixels.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/GdiPlus.h"
#include "platform/TiffWriter.h"
#include "support/FaxTestSupport.h"
#include "support/TestSupport.h"

using faxtest::Bilevel;

namespace {

// Five bilevel pictures for the Group 4 comparison. A 37 x 9 checkerboard has a width that is not
// a multiple of 8. A 203 x 31 noise field is seeded so that it repeats, with about a third of the
// bits set. A 5000-pixel-wide picture has runs of thousands of pixels that shift per row. One
// picture is all clear and one is all set.
std::vector<std::pair<std::string, Bilevel>> Pictures() {
  std::vector<std::pair<std::string, Bilevel>> out;
  Bilevel checker = Bilevel::Blank(37, 9);
  for (int y = 0; y < checker.Height; ++y)
    for (int x = 0; x < checker.Width; ++x) checker.Set(x, y, (x + y) % 2 == 0);
  out.push_back({"checker", checker});
  std::mt19937 rng(11);
  Bilevel noise = Bilevel::Blank(203, 31);
  for (int y = 0; y < noise.Height; ++y)
    for (int x = 0; x < noise.Width; ++x) noise.Set(x, y, rng() % 3 == 0);
  out.push_back({"noise", noise});
  Bilevel blocks = Bilevel::Blank(5000, 5);
  for (int y = 0; y < blocks.Height; ++y)
    for (int x = 0; x < blocks.Width; ++x) blocks.Set(x, y, (x >= 10 + y && x < 2800 + 40 * y) || x > 4990);
  out.push_back({"long runs", blocks});
  out.push_back({"white", Bilevel::Blank(64, 3)});
  Bilevel black = Bilevel::Blank(13, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 13; ++x) black.Set(x, y, true);
  out.push_back({"black", black});
  return out;
}

// colour returns 0xRRGGBB, and each pixel is stored as blue, green, red, then an opaque 255; the
// pixel checks below read red from p[2].
plat::Image ImageOf(int w, int h, uint32_t (*colour)(int, int)) {
  plat::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);  // 0xRRGGBB
      uint8_t* p = img.Pixel(x, y);
      p[0] = uint8_t(c);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c >> 16);
      p[3] = 255;
    }
  return img;
}

}  // namespace

TEST(TiffWriter, Group4CodesAsLibtiff) {
  ORV_REQUIRE_TOOL("tiffcp");
  orvtest::TempDir tmp;
  for (const auto& [name, pic] : Pictures()) {
    SCOPED_TRACE(name);
    // Takes the packed bits, width, height and the bytes per row.
    const std::string ours = plat::EncodeFaxG4(pic.Bits.data(), pic.Width, pic.Height, pic.RowBytes());
    // The strip must equal, byte for byte, what libtiff codes for the same picture.
    EXPECT_EQ(ours, faxtest::LibtiffEncode(pic, "g4", tmp.Path()));
  }
}

TEST(TiffWriter, LZWStripsDecodeWithLibtiff) {
  ORV_REQUIRE_TOOL("tiffcp");
  orvtest::TempDir tmp;
  std::mt19937 rng(5);
  // Sizes that pass the code-width changes and the table reset.
  for (size_t size : {size_t(0), size_t(1), size_t(300), size_t(5000), size_t(200000)}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    // Every seventh byte is random and the others follow (i/13)%5, giving runs of repeated values
    // mixed with noise; this fills the LZW table with both kinds of strings.
    for (size_t i = 0; i < size; ++i) data[i] = char(i % 7 == 0 ? rng() % 256 : (i / 13) % 5);
    // As the strip of a 1-row, 8-bit grey TIFF of that width.
    if (size == 0) {
      // Even no input yields a non-empty LZW strip.
      EXPECT_FALSE(plat::EncodeTiffLZW(nullptr, 0).empty());
      continue;
    }
    plat::Image img(int32_t(size), 1);
    for (size_t i = 0; i < size; ++i) {
      uint8_t* p = img.Pixel(int32_t(i), 0);
      // A grey pixel puts the same byte in all three channels, so reading every third decoded byte
      // recovers data.
      p[0] = p[1] = p[2] = uint8_t(data[i]);
    }
    plat::TMemoryStream s;
    plat::WriteTiffRGB(img, 72, 72, s);
    const auto path = tmp / "lzw.tif";
    orvtest::WriteFileBytes(path, s.Bytes());
    const std::string none = faxtest::LibtiffDecode(path);
    ASSERT_EQ(none.size(), size * 3);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(none[3 * i], data[i]) << i;
  }
}

TEST(TiffWriter, FilesReadByLibtiffAndImageMagick) {
  ORV_REQUIRE_TOOL("tiffinfo");
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir tmp;
  // Red is x*5 up to 220, green y*11 up to 242 and blue x*y%256, so each channel varies
  // differently.
  const plat::Image img = ImageOf(45, 23, [](int x, int y) { return uint32_t(x * 5) << 16 | uint32_t(y * 11) << 8 | uint32_t(x * y % 256); });
  {
    plat::TMemoryStream s;
    plat::WriteTiffRGB(img, 300, 150, s);
    const auto path = tmp / "rgb.tif";
    orvtest::WriteFileBytes(path, s.Bytes());
    const orvtest::ToolResult info = orvtest::RunTool({"tiffinfo", "-D", path.string()});
    EXPECT_EQ(info.exit_code, 0);
    // libtiff prints its warnings on stderr, so an empty err means the file was read without one.
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find("Compression Scheme: LZW"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Resolution: 300, 150 pixels/inch"), std::string::npos) << info.out;
    const orvtest::ToolResult ppm = orvtest::RunTool({"convert", path.string(), "-depth", "8", "ppm:-"});
    ASSERT_EQ(ppm.exit_code, 0);
    // Takes the last 45*23*3 bytes, skipping a PPM header whose length varies.
    const std::string px = ppm.out.substr(ppm.out.size() - 45 * 23 * 3);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 45; ++x) {
        const uint8_t* p = img.Pixel(x, y);
        const size_t i = size_t(3 * (y * 45 + x));
        ASSERT_EQ(uint8_t(px[i]), p[2]);
        ASSERT_EQ(uint8_t(px[i + 1]), p[1]);
        ASSERT_EQ(uint8_t(px[i + 2]), p[0]);
      }
  }
  {
    // Group 4: black where the luminance is below 128.
    const plat::Image bw = ImageOf(45, 23, [](int x, int y) { return (x + 2 * y) % 7 < 3 ? 0x3040A0u : 0xE0E0E0u; });
    plat::TMemoryStream s;
    plat::WriteTiffG4(bw, 200, 200, s);
    const auto path = tmp / "g4.tif";
    orvtest::WriteFileBytes(path, s.Bytes());
    const orvtest::ToolResult info = orvtest::RunTool({"tiffinfo", "-D", path.string()});
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos) << info.out;
    const orvtest::ToolResult pbm = orvtest::RunTool({"convert", path.string(), "pbm:-"});
    ASSERT_EQ(pbm.exit_code, 0);
    // Raw PBM pads each row to whole bytes, so 45 pixels take 6 bytes; bits run from the high bit
    // first, and 1 is black.
    const std::string bits = pbm.out.substr(pbm.out.size() - 6 * 23);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 45; ++x)
        ASSERT_EQ((uint8_t(bits[size_t(y * 6 + x / 8)]) >> (7 - x % 8)) & 1, (x + 2 * y) % 7 < 3 ? 1 : 0) << x << "," << y;
  }
}

TEST(TiffWriter, GdiPlusTiffEncoder) {
  uint32_t tiff = 0;
  for (const plat::gp::EncoderInfo& e : plat::gp::ImageEncoders())
    if (e.MimeType == "image/tiff") tiff = e.Id;
  ASSERT_NE(tiff, 0u);
  plat::gp::GpImage image;
  image.Assign(ImageOf(8, 8, [](int x, int) { return x < 4 ? 0u : 0xFFFFFFu; }));
  plat::TMemoryStream colour, g4, refused;
  EXPECT_EQ(plat::gp::SaveImage(image, tiff, colour), plat::gp::Ok);
  plat::gp::EncoderParameters p;
  p.Compression = plat::gp::EncoderValueCompressionCCITT4;
  p.ColorDepth = 1;
  EXPECT_EQ(plat::gp::SaveImage(image, tiff, g4, p), plat::gp::Ok);
  p.ColorDepth = 24;  // Group 4 is bilevel only
  // Group 4 with 24-bit depth is rejected, and nothing is written to the stream.
  EXPECT_EQ(plat::gp::SaveImage(image, tiff, refused, p), plat::gp::InvalidParameter);
  EXPECT_EQ(refused.Bytes(), "");
  const faxtest::TiffInfo a = faxtest::ReadTiff(colour.Bytes()), b = faxtest::ReadTiff(g4.Bytes());
  // TIFF tag 259 is Compression (5 LZW, 4 CCITT Group 4), 277 SamplesPerPixel, 258 BitsPerSample,
  // and 262 PhotometricInterpretation, where 0 means white is zero.
  EXPECT_EQ(a.Tags.at(259), 5u);
  EXPECT_EQ(a.Tags.at(277), 3u);
  EXPECT_EQ(b.Tags.at(259), 4u);
  EXPECT_EQ(b.Tags.at(258), 1u);
  EXPECT_EQ(b.Tags.at(262), 0u);
}
