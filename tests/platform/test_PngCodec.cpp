/*
 * Tests the platform PNG codec by encoding bitmaps into a memory stream and decoding them again,
 * checking pixel format, palette, resolution, alpha and every pixel of a 13 x 7 test picture. The
 * helpers Picture, Encode and Decode build that picture, write it and read it back, and all three
 * tests share them. A second test decodes PNG files that ImageMagick writes in several colour
 * types and depths. It checks them against ImageMagick's own raw RGBA output of the same file. The
 * last test covers palette transparency and the inputs the codec rejects with EPngError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/PngCodec.h"
#include "support/TestSupport.h"

using plat::Bitmap;
using plat::TMemoryStream;

namespace {

// Packs red into the low byte, green into bits 8-15 and blue into bits 16-23, masking each to 8
// bits; for example Rgb(19, 36, 250) gives 0xFA2413. GetPixel results are compared against values
// built this way.
uint32_t Rgb(int r, int g, int b) { return uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16); }

// Draws a 24-bit gradient first and then converts it to f. Red x*19 peaks at 228 and green y*36 at
// 216, so both fit a byte, and blue alternates 5 and 250 in a checkerboard. A 1-bit picture is
// reached through 8-bit with a two-entry palette, which is the palette the round trip later
// compares.
Bitmap Picture(plat::TPixelFormat f) {
  Bitmap b(13, 7, plat::pf24bit);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) b.SetPixel(x, y, Rgb(x * 19, y * 36, (x + y) % 2 ? 250 : 5));
  if (f == plat::pf1bit) {
    b.SetPixelFormat(plat::pf8bit);
    b.SetPalette({{10, 20, 30}, {200, 100, 0}});
  }
  b.SetPixelFormat(f);
  return b;
}

// A null paletteAlpha passes no palette transparency; the result is the encoded file as raw bytes.
std::string Encode(const Bitmap& b, bool alpha = false, const std::vector<uint8_t>* paletteAlpha = nullptr) {
  TMemoryStream s;
  plat::EncodePng(b, s, alpha, paletteAlpha);
  return s.Bytes();
}

// max is the decoder's pixel limit, 1 << 24 = 16777216 by default.
plat::PngPicture Decode(const std::string& png, int64_t max = 1 << 24) {
  TMemoryStream s(png);
  return plat::DecodePng(s, max);
}

}  // namespace

// Each format goes out and comes back as itself; a 1-bit bitmap stays 1-bit with exactly two
// palette entries, which is what the stencil palette patch needs.
TEST(PngCodec, RoundTripsKeepFormatPaletteAndResolution) {
  for (auto f : {plat::pf1bit, plat::pf4bit, plat::pf8bit, plat::pf24bit}) {
    Bitmap b = Picture(f);
    b.XPelsPerMeter = 3780;
    b.YPelsPerMeter = 7559;
    const std::string png = Encode(b);
    // Offsets past the 8-byte signature and the IHDR length and type: bit depth sits at 24 and
    // colour type at 25, where 3 means palette. The IHDR data and CRC end at 33, where the next
    // chunk's length starts, with its type at 37. A length of 6 is two RGB entries of 3 bytes.
    if (f == plat::pf1bit) {
      EXPECT_EQ(uint8_t(png[24]), 1);                         // bit depth
      EXPECT_EQ(uint8_t(png[25]), 3);                         // palette
      EXPECT_EQ(png.substr(33 + 4, 4), "PLTE");
      EXPECT_EQ(png.substr(33, 4), std::string("\0\0\0\6", 4));  // two entries
    }
    plat::PngPicture p = Decode(png);
    ASSERT_EQ(p.Pixels.PixelFormat(), f);
    EXPECT_FALSE(p.HasAlpha);
    EXPECT_EQ(p.Pixels.Palette(), b.Palette());
    EXPECT_EQ(p.Pixels.XPelsPerMeter, 3780);
    EXPECT_EQ(p.Pixels.YPelsPerMeter, 7559);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(p.Pixels.GetPixel(x, y), b.GetPixel(x, y)) << int(f);
  }
  // 32-bit pixels: with alpha the fourth byte is kept, without it the file is RGB.
  Bitmap b = Picture(plat::pf32bit);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) b.ScanLine(y)[4 * x + 3] = uint8_t(x * 20);
  plat::PngPicture a = Decode(Encode(b, true));
  ASSERT_EQ(a.Pixels.PixelFormat(), plat::pf32bit);
  EXPECT_TRUE(a.HasAlpha);
  EXPECT_EQ(a.Pixels.ScanLine(3)[4 * 5 + 3], 100);
  EXPECT_EQ(a.Pixels.GetPixel(5, 3), b.GetPixel(5, 3));
  // Without the alpha flag the same 32-bit bitmap is written as RGB and decodes as 24-bit.
  plat::PngPicture o = Decode(Encode(b, false));
  EXPECT_EQ(o.Pixels.PixelFormat(), plat::pf24bit);
  EXPECT_EQ(o.Pixels.GetPixel(5, 3), b.GetPixel(5, 3));
}

// Files of other tools: every colour type and depth, interlaced, with transparency, as ImageMagick
// reads them.
TEST(PngCodec, DecodesImageMagickFiles) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    plat::TPixelFormat format;
    bool alpha;
    bool paletteAlpha = false;
  } cases[] = {
      {{"-colorspace", "Gray", "-depth", "2", "-define", "png:color-type=0", "-define", "png:bit-depth=2"}, plat::pf8bit, false},
      {{"-depth", "16", "-interlace", "PNG", "-define", "png:color-type=2"}, plat::pf24bit, false},
      {{"-alpha", "set", "-channel", "A", "-evaluate", "set", "40%", "+channel", "-define", "png:color-type=6"}, plat::pf32bit, true},
      {{"-colorspace", "Gray", "-alpha", "set", "-define", "png:color-type=4"}, plat::pf32bit, true},
      {{"-channel", "RG", "-threshold", "50%", "-channel", "B", "-evaluate", "set", "0", "+channel", "-depth", "2",
        "-define", "png:bit-depth=2", "PNG8"}, plat::pf4bit, false},
      {{"-channel", "RGB", "-threshold", "50%", "+channel", "-transparent", "black", "PNG8"}, plat::pf8bit, false, true},
  };
  // The source is saved as BMP so that convert can read it.
  const Bitmap src = Picture(plat::pf24bit);
  {
    TMemoryStream s;
    src.SaveToStream(s);
    orvtest::WriteFileBytes(dir / "src.bmp", s.Bytes());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> argv = {"convert", (dir / "src.bmp").string()};
    std::string prefix = "PNG:";
    for (const std::string& a : c.args) {
      // "PNG8" is not passed to convert; it changes the output prefix so that ImageMagick writes
      // an 8-bit palette PNG.
      if (a == "PNG8") {
        prefix = "PNG8:";
      } else {
        argv.push_back(a);
      }
    }
    argv.push_back(prefix + (dir / "t.png").string());
    auto made = orvtest::RunTool(argv);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string file = (dir / "t.png").string();
    // convert decodes the same file to raw 8-bit RGBA on stdout, 13*7*4 = 364 bytes, as the
    // reference.
    auto ref = orvtest::RunTool({"convert", file, "-depth", "8", "rgba:-"});
    ASSERT_EQ(ref.exit_code, 0) << ref.err;
    ASSERT_EQ(ref.out.size(), 13u * 7 * 4);
    plat::PngPicture p = Decode(orvtest::ReadFileBytes(file));
    ASSERT_EQ(p.Pixels.PixelFormat(), c.format);
    EXPECT_EQ(!p.PaletteAlpha.empty(), c.paletteAlpha);
    EXPECT_EQ(p.HasAlpha, c.alpha);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(ref.out.data()) + (y * 13 + x) * 4;
        ASSERT_EQ(p.Pixels.GetPixel(x, y), Rgb(t[0], t[1], t[2])) << x << "," << y;
        // Alpha defaults to opaque 255, is read from the fourth byte when the case has an alpha
        // channel, and comes from the palette alpha at the pixel's index when the file carries
        // one.
        uint8_t a = 255;
        if (c.alpha) {
          a = p.Pixels.ScanLine(y)[4 * x + 3];
        }
        if (!p.PaletteAlpha.empty()) {
          a = p.PaletteAlpha[p.Pixels.GetIndex(x, y)];
        }
        ASSERT_EQ(a, t[3]) << x << "," << y;
      }
  }
}

TEST(PngCodec, PaletteTransparencyAndRefusals) {
  Bitmap b = Picture(plat::pf1bit);
  // Palette entry 0 fully transparent, entry 1 opaque.
  const std::vector<uint8_t> alpha = {0, 255};
  plat::PngPicture p = Decode(Encode(b, false, &alpha));
  EXPECT_EQ(p.PaletteAlpha, alpha);
  EXPECT_EQ(p.Pixels.PixelFormat(), plat::pf1bit);

  const std::string good = Encode(Picture(plat::pf24bit));
  // 13*7-1 = 90 is one below the picture's 91 pixels.
  EXPECT_THROW(Decode(good, 13 * 7 - 1), plat::EPngError);   // over the pixel limit
  // Cutting 20 bytes removes the 12-byte IEND chunk and the end of the chunk before it.
  EXPECT_THROW(Decode(good.substr(0, good.size() - 20)), plat::EPngError);
  EXPECT_THROW(Decode("not a png at all"), plat::EPngError);
  // A default-constructed Bitmap is refused by the encoder.
  EXPECT_THROW(Encode(Bitmap()), plat::EPngError);
}
