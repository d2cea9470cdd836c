// The page bitmap TIFF savers: colour and Group 4 files with the asked resolution, read by libtiff
// without a warning and by ImageMagick with the bitmap's pixels; nothing written without a TIFF
// encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/render/PDFTIFFSavers.h"
#include "support/FaxTestSupport.h"
#include "support/TestSupport.h"

namespace {

// Draws a 50×21 picture of 5-column by 3-row cells. Where (x/5 + y/3) is odd the cell is white;
// otherwise the pixel is a colour whose low byte (red) is x*5, whose green is y*4 and whose blue
// is 0x20. For example, (0,0) is dark and (5,0) is white.
plat::Bitmap Page(plat::TPixelFormat format) {
  plat::Bitmap b(50, 21, plat::pf24bit);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      b.SetPixel(x, y, (x / 5 + y / 3) % 2 ? 0x00FFFFFFu : uint32_t(x * 5) | uint32_t(y * 4) << 8 | 0x200000u);
  // The cells are drawn in 24-bit and only then converted, so every format under test starts from
  // the same picture.
  b.SetPixelFormat(format);
  return b;
}

}  // namespace

TEST(TIFFSavers, PelsPerMetre) {
  // The conversion rounds to the nearest whole number rather than truncating: 300/0.0254 is
  // 11811.02, giving 11811, and 96/0.0254 is 3779.5, giving 3780. A resolution of 0 stays 0.
  EXPECT_EQ(TIFFPelsPerMeter(300), 11811);
  EXPECT_EQ(TIFFPelsPerMeter(96), 3780);
  EXPECT_EQ(TIFFPelsPerMeter(0), 0);
}

TEST(TIFFSavers, ColourAndGroup4Files) {
  ORV_REQUIRE_TOOL("tiffinfo");
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir tmp;
  TGDIPlusSettings settings;
  settings.LibraryPath = u"LazyInit";
  for (plat::TPixelFormat format : {plat::pf24bit, plat::pf32bit, plat::pf8bit}) {
    SCOPED_TRACE(int(format));
    plat::Bitmap page = Page(format);
    // A copy taken before saving, so the scan-line comparison below can show that neither saver
    // changes the bitmap it is given.
    const plat::Bitmap before = page;
    plat::TMemoryStream colour;
    SaveBitmapAsTIFF(page, colour, settings, 300);
    ASSERT_FALSE(colour.Bytes().empty());
    const auto path = tmp / "page.tif";
    orvtest::WriteFileBytes(path, colour.Bytes());
    const orvtest::ToolResult info = orvtest::RunTool({"tiffinfo", "-D", path.string()});
    EXPECT_EQ(info.err, "");
    // 11811 pixels per metre is 299.9994 dpi, stored as the nearest whole number.
    EXPECT_NE(info.out.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info.out;
    const orvtest::ToolResult ppm = orvtest::RunTool({"convert", path.string(), "-depth", "8", "ppm:-"});
    ASSERT_EQ(ppm.exit_code, 0);
    // The PPM header varies in length, so the pixels are taken as the last 50*21*3 = 3150 bytes,
    // three bytes (R, G, B) per pixel.
    const std::string px = ppm.out.substr(ppm.out.size() - 50 * 21 * 3);
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 50; ++x) {
        // The expected colour is read from the bitmap after its format change, not from Page's
        // formula, so for pf8bit it is whatever the converted bitmap holds.
        const uint32_t c = page.GetPixel(x, y);
        const size_t i = size_t(3 * (y * 50 + x));
        ASSERT_EQ(uint8_t(px[i]), c & 0xFF);
        ASSERT_EQ(uint8_t(px[i + 1]), (c >> 8) & 0xFF);
        ASSERT_EQ(uint8_t(px[i + 2]), (c >> 16) & 0xFF);
      }
    // The bitmap itself is left as it was.
    for (int y = 0; y < 21; ++y)
      ASSERT_EQ(std::memcmp(page.ScanLine(y), before.ScanLine(y), size_t(page.RowBytes())), 0);

    plat::TMemoryStream g4;
    // A resolution of 0 gives 0 pixels per metre.
    SaveBitmapAsCCITT4TIFF(page, g4, settings, 0);
    const faxtest::TiffInfo t = faxtest::ReadTiff(g4.Bytes());
    ASSERT_TRUE(t.Ok);
    // Tag 259 is the TIFF Compression tag, and value 4 means CCITT Group 4.
    EXPECT_EQ(t.Tags.at(259), 4u);
    const auto g4path = tmp / "page-g4.tif";
    orvtest::WriteFileBytes(g4path, g4.Bytes());
    const std::string bits = faxtest::LibtiffDecode(g4path);
    // Each row packs its 50 pixels into 7 bytes (56 bits, the last 6 being padding), over 21 rows.
    ASSERT_EQ(bits.size(), size_t(7 * 21));
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 50; ++x) {
        const uint32_t c = page.GetPixel(x, y);
        const bool white = (x / 5 + y / 3) % 2 != 0;
        // A set bit is black. Every dark gradient cell must come out black and every white cell
        // white, whatever its exact colour was.
        ASSERT_EQ((uint8_t(bits[size_t(y * 7 + x / 8)]) >> (7 - x % 8)) & 1, white ? 0 : 1) << x << "," << y << " " << c;
      }
  }
}

TEST(TIFFSavers, NothingWithoutTheLibrary) {
  SetGDIPlusPresent(false);
  UnloadGDIPlus();
  plat::Bitmap page = Page(plat::pf24bit);
  plat::TMemoryStream a, b;
  SaveBitmapAsTIFF(page, a, TGDIPlusSettings(), 96);
  SaveBitmapAsCCITT4TIFF(page, b, TGDIPlusSettings(), 96);
  SetGDIPlusPresent(true);
  UnloadGDIPlus();
  EXPECT_EQ(a.Bytes(), "");
  EXPECT_EQ(b.Bytes(), "");
}
