// A US Letter page at 2400 dpi (20400 x 26400 pixels, twice what one bitmap may hold) written to
// PNG and TIFF files: drawn in bands straight into the file, the rows read back by libpng and
// libtiff are the engine's drawing of the same parts of the page, and the page is never held.
#include <algorithm>
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "platform/Bitmap.h"
#include "support/HeapMeasure.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PageRenderFixture.h"

namespace {

constexpr int32_t kDpi = 2400, kWidth = 20400, kHeight = 26400;

// Drawing that crosses the rows compared below: slanted strokes, a curve, a half-transparent
// fill, a shading and an inline image scaled up.
const char kDrawing[] =
    "q 20 300 100 200 re W n /S sh Q\n"
    "0 0 1 RG 3 w 10 10 m 600 780 l S 5 790 m 610 2 l S\n"
    "0.2 0.7 0.3 rg 300 396 m 300 440 330 470 370 470 c 410 470 440 440 440 396 c "
    "440 352 410 322 370 322 c 330 322 300 352 300 396 c f\n"
    "q /GS0 gs 1 0.5 0 rg 100 380 300 30 re f Q\n"
    "q 64 0 0 64 470 370 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID ff0000 00ff00 0000ff ffff00> EI Q\n";

std::string LetterPage() {
  return orvtest::PagesPdf(
      {{"/MediaBox [0 0 612 792] /Resources << /ExtGState << /GS0 << /ca 0.5 >> >> /Shading << /S << "
        "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 300 120 500] /Function << /FunctionType 2 "
        "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>",
        kDrawing}});
}

// Full-width parts of the page compared: its top, across its middle and its bottom rows.
struct TStrip {
  int32_t Top, Rows;
};
const TStrip kStrips[] = {{0, 300}, {kHeight / 2 - 150, 300}, {kHeight - 300, 300}};

// The rows of the strips as 8-bit R, G, B, read from a file row by row.
using TStripRows = std::vector<std::vector<uint8_t>>;

void KeepRow(int32_t Y, const uint8_t* Rgb, std::vector<TStripRows>& Out) {
  for (size_t i = 0; i < std::size(kStrips); ++i)
    if (Y >= kStrips[i].Top && Y < kStrips[i].Top + kStrips[i].Rows)
      Out[i].emplace_back(Rgb, Rgb + size_t(kWidth) * 3);
}

std::vector<TStripRows> PngStrips(const std::string& Path) {
  std::vector<TStripRows> out(std::size(kStrips));
  FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row(size_t(kWidth) * 4);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_user_limits(png, 1 << 20, 1 << 20);
    png_read_info(png, info);
    EXPECT_EQ(png_get_image_width(png, info), uint32_t(kWidth));
    EXPECT_EQ(png_get_image_height(png, info), uint32_t(kHeight));
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png_get_x_pixels_per_inch(png, info), uint32_t(kDpi));
    for (int32_t y = 0; y < kHeight; ++y) {
      png_read_row(png, row.data(), nullptr);
      KeepRow(y, row.data(), out);
    }
    png_read_end(png, nullptr);
  } else {
    ADD_FAILURE() << "libpng could not read " << Path;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return out;
}

std::vector<TStripRows> TiffStrips(const std::string& Path) {
  std::vector<TStripRows> out(std::size(kStrips));
  TIFF* tif = TIFFOpen(Path.c_str(), "r");
  if (!tif) {
    ADD_FAILURE() << "libtiff could not open " << Path;
    return out;
  }
  uint32_t w = 0, h = 0;
  uint16_t samples = 0, bits = 0, compression = 0;
  float xres = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
  EXPECT_EQ(w, uint32_t(kWidth));
  EXPECT_EQ(h, uint32_t(kHeight));
  EXPECT_EQ(samples, 3);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(compression, COMPRESSION_LZW);
  EXPECT_EQ(xres, float(kDpi));
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
  for (int32_t y = 0; w == uint32_t(kWidth) && y < kHeight; ++y) {
    if (TIFFReadScanline(tif, row.data(), uint32_t(y), 0) != 1) {
      ADD_FAILURE() << "libtiff could not read row " << y;
      break;
    }
    KeepRow(y, row.data(), out);
  }
  TIFFClose(tif);
  return out;
}

TEST(LargePageFiles, LetterAt2400DpiIsWrittenInBandsAsPngAndTiff) {
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenString(LetterPage(), u""), 1);
  // The engine's drawing of each strip, drawn on its own.
  std::vector<plat::Bitmap> parts;
  for (const TStrip& s : kStrips) {
    plat::Bitmap part;
    int32_t w = 0, h = 0;
    ASSERT_EQ(engine.RenderPagePart(kDpi, 1, 0, s.Top, kWidth, s.Rows, part, w, h), 1) << engine.RenderReport;
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    parts.push_back(std::move(part));
  }
  orvtest::TempDir dir;
  struct TCase {
    int32_t Format;
    const char* Name;
    std::vector<TStripRows> (*Read)(const std::string&);
  } cases[] = {{5, "page%p.png", PngStrips}, {7, "page%p.tif", TiffStrips}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t ok = 0;
    const int64_t peak = orvtest::PeakBytes(
        [&] { ok = engine.RenderPageRangeToFiles(kDpi, 1, 1, c.Format, (dir.Path() / c.Name).u16string()); });
    ASSERT_EQ(ok, 1) << engine.RenderReport;
    // The page whole would be 2.15 GB at four bytes a pixel; bands of 16 MB and the writers'
    // buffers stay far below 1 GB.
    EXPECT_LT(peak, int64_t{1} << 30) << peak;
    std::printf("[ measure  ] format %d at %d dpi: peak heap %.1f MB\n", c.Format, kDpi, double(peak) / 1048576.0);
    std::string file = c.Name;
    file.replace(file.find("%p"), 2, "1");
    const std::vector<TStripRows> strips = c.Read((dir / file).string());
    for (size_t i = 0; i < std::size(kStrips); ++i) {
      SCOPED_TRACE(kStrips[i].Top);
      ASSERT_EQ(strips[i].size(), size_t(kStrips[i].Rows));
      // The file's rows are played from the page's recording moved by whole pixels, the part is
      // drawn through its own offset: anti-aliased edge pixels may take a slightly different
      // coverage (seen: 278 pixels of the bottom strip, by 10 levels at most), but no pixel of a
      // shape is missing, shifted or doubled, which would differ by far more or in far more pixels.
      int64_t differing = 0;
      int32_t largest = 0;
      for (int32_t y = 0; y < kStrips[i].Rows; ++y) {
        const uint8_t* drawn = parts[i].ScanLine(y);
        const uint8_t* read = strips[i][size_t(y)].data();
        for (int32_t x = 0; x < kWidth; ++x, drawn += 4, read += 3) {
          const int32_t d = std::max({std::abs(drawn[2] - read[0]), std::abs(drawn[1] - read[1]),
                                      std::abs(drawn[0] - read[2])});
          differing += d != 0;
          largest = std::max(largest, d);
        }
      }
      std::printf("[ measure  ] strip at row %d: %lld pixels differ, by %d levels at most\n", kStrips[i].Top,
                  static_cast<long long>(differing), largest);
      EXPECT_LE(largest, 16);
      EXPECT_LE(differing, int64_t{kWidth} * kStrips[i].Rows / 1000);
    }
    // Something was drawn in every strip (not a blank page that would match a blank part).
    for (size_t i = 0; i < std::size(kStrips); ++i) {
      bool ink = false;
      for (const auto& row : strips[i])
        for (uint8_t v : row) ink = ink || v < 128;
      EXPECT_TRUE(ink) << i;
    }
    std::filesystem::remove(dir / file);
  }
}

}  // namespace
