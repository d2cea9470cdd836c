/*
 * Tests for the image decoder, each building one small image and reading the result back. An image
 * is made either as an image XObject through the object-pool fixture (dictionary text plus raw
 * data, with Add giving an object number for references) or as an inline image parsed from content
 * text. It is then loaded with LoadImageXObject or LoadInlineImage. The checks read decoded RGB
 * pixels, the alpha vector, the mask kind and the last error. The cases cover run-length data,
 * sample depths, colour spaces, filter chains, size limits, stencil, colour-key and soft masks,
 * JPEG, JPEG 2000, CCITT, ICC profiles, and how the inline-image parser finds where the data ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFStructure.h"
#include "engine/images/ImagePagesCoders.h"
#include "engine/images/Jpeg2000Bitmap.h"
#include "engine/images/OrvelPDFPNG.h"
#include "engine/images/PDFImageDecoder.h"
#include "support/IccProfiles.h"
#include "support/ObjectPool.h"
#include "engine/images/PDFJPEGImage.h"

using namespace std::string_literals;

namespace {

using Fixture = orvtest::ObjectPool;

// R, G, B of a decoded pixel.
std::vector<int> Px(const TPDFImageDecoder& D, int X, int Y) {
  // Each bitmap row holds 3 bytes per pixel in blue, green, red order, so the bytes are reversed
  // to return red first; this relies on the decoder's bitmap being 24-bit.
  const uint8_t* p = D.GetBitmap().ScanLine(Y) + 3 * X;
  return {p[2], p[1], p[0]};
}

// Builds a byte string from integer values so that NUL and high bytes can be written inline; each
// value is cut to a char, so 0 to 255 map to themselves.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  // push_back keeps embedded zero bytes, which building from a string literal would stop at.
  for (int b : v) s.push_back(char(b));
  return s;
}

TEST(PDFImageDecoder, RunLengthDecode) {
  // 0x02 copies the next 2 + 1 = 3 bytes (ABC), 0xFE repeats the following byte 257 - 254 = 3
  // times (DDD), and 0x80 ends the data.
  EXPECT_EQ(TPDFImageDecoder::RunLengthDecode(Bytes({0x02, 0x41, 0x42, 0x43, 0xFE, 0x44, 0x80})), "ABCDDD");
  // Cut short: a copy run takes what is there, a repeat run without its byte gives nothing.
  EXPECT_EQ(TPDFImageDecoder::RunLengthDecode(Bytes({0x05, 0x41, 0x42})), "AB");
  // 0x00 copies one byte (A); 0xFF asks for 2 repeats of a byte that never comes, so it adds
  // nothing.
  EXPECT_EQ(TPDFImageDecoder::RunLengthDecode(Bytes({0x00, 0x41, 0xFF})), "A");
  // 0x80 is the end marker, so the A after it is never read.
  EXPECT_EQ(TPDFImageDecoder::RunLengthDecode(Bytes({0x80, 0x00, 0x41})), "");
}

// One table row: the image dictionary, its raw sample bytes and the expected RGB of the first
// row's pixels.
struct RawCase {
  const char* name;
  std::string dict;
  std::string data;
  std::vector<std::vector<int>> pixels;  // first row, left to right
};

TEST(PDFImageDecoder, RawSamplesAndColourSpaces) {
  const std::string lut = Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9});
  // Worked samples: 0xA0 is the bits 1010 (white, black, white, black). 0x1B is the 2-bit levels 0
  // 1 2 3, each scaled by 85. For 16-bit samples only the high byte counts. Decode [0.2 0.6] maps
  // 0, 128 and 255 to 0.2, about 0.4 and 0.6 of 255 (51, 102, 153). Index 7 past hival 3 is
  // clamped to entry 3. 0x40 gives the 1-bit indices 0 and 1.
  const std::vector<RawCase> cases = {
      {"gray 1-bit", "<< /Width 4 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray >>", Bytes({0xA0}),
       {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
      {"gray 1-bit Decode [1 0] is black where 1", "<< /Width 2 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray /Decode [1 0] >>",
       Bytes({0x80}), {{0, 0, 0}, {255, 255, 255}}},
      {"gray 2-bit", "<< /Width 4 /Height 1 /BitsPerComponent 2 /ColorSpace /DeviceGray >>", Bytes({0x1B}),
       {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}},
      {"gray 4-bit", "<< /Width 2 /Height 1 /BitsPerComponent 4 /ColorSpace /G >>", Bytes({0x0F}),
       {{0, 0, 0}, {255, 255, 255}}},
      {"rgb 16-bit high byte", "<< /Width 2 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceRGB >>",
       Bytes({0x80, 0x00, 0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x12, 0x00}),
       {{128, 64, 255}, {255, 0, 18}}},
      {"gray 8-bit Decode [0.2 0.6]", "<< /Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Decode [0.2 0.6] >>",
       Bytes({0, 128, 255}), {{51, 51, 51}, {102, 102, 102}, {153, 153, 153}}},
      {"rgb 8-bit", "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", Bytes({1, 2, 3, 250, 128, 0}),
       {{1, 2, 3}, {250, 128, 0}}},
      {"rgb decode inverted", "<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Decode [1 0 0 1 1 0] >>",
       Bytes({0, 10, 255}), {{255, 10, 0}}},
      {"cmyk white and black", "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK >>",
       Bytes({0, 0, 0, 0, 0, 0, 0, 255}), {{255, 255, 255}, {35, 31, 32}}},
      {"indexed index past hival is clamped", "<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 3 <" +
       std::string("FF0000 00FF00 0000FF 090909") + ">] >>", Bytes({0, 1, 3, 7}),
       {{255, 0, 0}, {0, 255, 0}, {9, 9, 9}, {9, 9, 9}}},
      {"indexed short lookup gives black", "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 3 <FF0000>] >>",
       Bytes({0, 2}), {{255, 0, 0}, {0, 0, 0}}},
      {"indexed over gray 1-bit", "<< /Width 2 /Height 1 /BitsPerComponent 1 /ColorSpace [/I /DeviceGray 1 <3366>] >>",
       Bytes({0x40}), {{0x33, 0x33, 0x33}, {0x66, 0x66, 0x66}}},
      {"calrgb as rgb", "<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/CalRGB << /WhitePoint [0.95 1 1.09] >>] >>",
       Bytes({1, 2, 3}), {{1, 2, 3}}},
      {"short data padded with zeros", "<< /Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", Bytes({200}),
       {{200, 200, 200}, {0, 0, 0}, {0, 0, 0}}},
      {"separation without hook: tint 1 is dark", "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Separation /Spot /DeviceGray null] >>",
       Bytes({0, 255}), {{255, 255, 255}, {0, 0, 0}}},
  };
  // A fresh fixture and decoder for each case, so no state carries over between rows.
  for (const auto& c : cases) {
    Fixture f;
    TPDFImageDecoder d;
    ASSERT_TRUE(d.LoadImageXObject(f.Image(c.dict, c.data))) << c.name;
    for (size_t x = 0; x < c.pixels.size(); ++x) {
      const auto got = Px(d, int(x), 0);
      // A tolerance of 1 level per channel allows for rounding in the Decode mapping and colour
      // conversion.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[size_t(k)], c.pixels[x][size_t(k)], 1) << c.name << " pixel " << x;
    }
  }
}

TEST(PDFImageDecoder, FilterChains) {
  // 2x2 RGB with the PNG Up predictor: Predictor 12 as a dictionary and as a one-entry array.
  const std::string rows = Bytes({2, 10, 20, 30, 40, 50, 60, 2, 1, 1, 1, 1, 1, 1});
  // Zlib-compressed so the FlateDecode stage has real data to inflate before the predictor runs.
  const std::string z = CompressString(rows);
  // The same parameters are given once as a bare dictionary and once as a one-element array; both
  // forms must give the same pixels.
  for (const std::string parms : {"<< /Predictor 12 /Colors 3 /Columns 2 >>", "[<< /Predictor 12 /Colors 3 /Columns 2 >>]"}) {
    Fixture f;
    TPDFImageDecoder d;
    ASSERT_TRUE(d.LoadImageXObject(f.Image("<< /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode /DecodeParms " + parms + " >>", z)));
    EXPECT_EQ(Px(d, 0, 0), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(Px(d, 1, 1), (std::vector<int>{41, 51, 61}));
  }
  {
    // ASCII85 then Flate, then RunLength through the abbreviations; ASCIIHex first.
    Fixture f;
    // The encoding runs in the reverse of the filter order. Run-length bytes 0x01 7 8 copy two
    // samples, 0xFF 9 repeats 9 twice and 0x80 ends, giving the samples 7 8 9 9. These are then
    // deflated and ASCII85-encoded.
    const std::string data = ASCII85EncodeString(CompressString(Bytes({0x01, 7, 8, 0xFF, 9, 0x80})));
    TPDFImageDecoder d;
    ASSERT_TRUE(d.LoadImageXObject(f.Image("<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter [/A85 /Fl /RL] >>", data)));
    EXPECT_EQ(Px(d, 0, 0)[0], 7);
    EXPECT_EQ(Px(d, 3, 0)[0], 9);
    TPDFImageDecoder h;
    // The white space between the digits is skipped, and the odd final digit f before > is
    // completed with 0, giving 0xF0.
    ASSERT_TRUE(h.LoadImageXObject(f.Image("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /ASCIIHexDecode >>", "0a f>")));
    EXPECT_EQ(Px(h, 0, 0)[0], 10);
    EXPECT_EQ(Px(h, 1, 0)[0], 0xF0);
  }
}

TEST(PDFImageDecoder, HostileSizesFailBeforeAllocating) {
  // Held until the end of the test, around the lowered pixel cap below.
  TOrvelPDFLimits::TScope keep;
  // A cap of 1,048,576 pixels. 4096 x 4096 = 16,777,216 pixels is over it, and 2,000,000 squared
  // is over it and past 32 bits. The negative width, the 3-bit depth and the missing
  // BitsPerComponent must each fail too, and every failure must leave the bitmap empty.
  TOrvelPDFLimits::SetBitmapPixelCap(1 << 20);
  const std::vector<std::string> dicts = {
      "<< /Width 2000000 /Height 2000000 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
      "<< /Width 4096 /Height 4096 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      "<< /Width -5 /Height 4 /BitsPerComponent 8 >>",
      "<< /Width 4 /Height 4 /BitsPerComponent 3 >>",
      "<< /Width 4 /Height 4 >>",
  };
  for (const auto& dict : dicts) {
    Fixture f;
    TPDFImageDecoder d;
    EXPECT_FALSE(d.LoadImageXObject(f.Image(dict, "abc"))) << dict;
    EXPECT_TRUE(d.GetBitmap().Empty()) << dict;
  }
  // A self-referencing colour space ends.
  Fixture f;
  // The Indexed base is 1 0 R, which names this same array once it is added, so resolving the base
  // would loop without end.
  auto* cs = f.pool.ParseObject("[/Indexed 1 0 R 1 <0000>]");
  f.Add(cs);
  TPDFImageDecoder d;
  ASSERT_TRUE(d.LoadImageXObject(f.Image("<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace 1 0 R >>", "x")));
  // Falling back to grey reads the byte x directly as the grey level.
  EXPECT_EQ(Px(d, 0, 0)[0], 'x');  // read as grey
  // Indexed over Indexed is not a colour space: grey as well.
  TPDFImageDecoder g;
  ASSERT_TRUE(g.LoadImageXObject(f.Image("<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed [/Indexed /DeviceRGB 1 <00>] 1 <00>] >>", "x")));
  EXPECT_EQ(Px(g, 0, 0)[0], 'x');
}

TEST(PDFImageDecoder, StencilPaintsInTheFillColour) {
  for (const bool inverted : {false, true}) {
    Fixture f;
    TPDFImageDecoder d;
    // Data 0x40 gives the 1-bit samples 0 then 1. With Decode [1 0] the meaning of each sample
    // flips, so the expected alpha values swap.
    const std::string dict = "<< /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1"s + (inverted ? " /Decode [1 0]" : "") + " >>";
    ASSERT_TRUE(d.LoadImageXObject(f.Image(dict, Bytes({0x40}))));
    EXPECT_EQ(d.MaskKind(), imkStencil);
    // Without Decode a 0 sample paints.
    EXPECT_EQ(d.Alpha()[0], inverted ? 0 : 255);
    EXPECT_EQ(d.Alpha()[1], inverted ? 255 : 0);
    // Drawn twice in two colours; the decoded image is unchanged in between.
    for (const TPDFColorRef fill : {PackColorRef(255, 0, 0), PackColorRef(0, 0, 255)}) {
      const std::string png = d.BuildImageStream(fill);
      plat::TMemoryStream in(png);
      TPNGReader r;
      r.LoadFromStream(in);
      ASSERT_FALSE(r.ColorSamples.empty());
    }
    // After two builds the alpha is unchanged, so building a stream must not change the decoded
    // state.
    EXPECT_EQ(d.Alpha()[0], inverted ? 0 : 255);
  }
}

TEST(PDFImageDecoder, ColourKeyUsesSampleUnits) {
  Fixture f;
  TPDFImageDecoder d;
  // Each component has the range 250 to 255. Pixel 0 (252 255 250) lies inside all three ranges
  // and becomes transparent; pixel 1 has 249 for red and stays opaque.
  ASSERT_TRUE(d.LoadImageXObject(f.Image("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask [250 255 250 255 250 255] >>",
                                         Bytes({252, 255, 250, 249, 255, 255}))));
  EXPECT_EQ(d.MaskKind(), imkColorKey);
  EXPECT_EQ(d.Alpha(), (std::vector<uint8_t>{0, 255}));
  // 4-bit samples compare against 4-bit keys (not keys divided by 255).
  TPDFImageDecoder g;
  // 0xF7 gives the 4-bit samples 15 and 7; only 15 falls in the key range [15 15].
  ASSERT_TRUE(g.LoadImageXObject(f.Image("<< /Width 2 /Height 1 /BitsPerComponent 4 /ColorSpace /DeviceGray /Mask [15 15] >>", Bytes({0xF7}))));
  EXPECT_EQ(g.Alpha(), (std::vector<uint8_t>{0, 255}));
}

TEST(PDFImageDecoder, SoftMasksAndMaskImages) {
  {
    // 100x100 image with a 50x50 soft mask: combined at 100x100.
    Fixture f;
    std::string mask(50 * 50, char(0));
    // Only the first mask row is set: columns 0 to 24 are 0 and columns 25 to 49 are 255.
    for (int x = 25; x < 50; ++x) mask[size_t(x)] = char(255);
    const int n = f.Add(f.Image("<< /Width 50 /Height 50 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", mask));
    TPDFImageDecoder d;
    ASSERT_TRUE(d.LoadImageXObject(f.Image("<< /Width 100 /Height 100 /BitsPerComponent 8 /ColorSpace /DeviceGray /SMask " + std::to_string(n) + " 0 R >>",
                                           std::string(100 * 100, char(128)))));
    EXPECT_EQ(d.MaskKind(), imkSoftMask);
    EXPECT_EQ(d.Width(), 100);
    ASSERT_EQ(d.Alpha().size(), 100u * 100u);
    EXPECT_EQ(d.Alpha()[0], 0);
    // At twice the mask's size, image column 99 maps to mask column 49 (alpha 255) and column 0
    // maps to mask column 0 (alpha 0).
    EXPECT_EQ(d.Alpha()[99], 255);
  }
  {
    // 1x1 image with a 20x20 mask image: a 20x20 block of its colour.
    Fixture f;
    // A 20-pixel row of 1-bit samples takes 3 bytes, so 20 rows take 60 bytes; all are 0, and 0
    // paints, so every pixel is opaque.
    const int n = f.Add(f.Image("<< /Width 20 /Height 20 /ImageMask true /BitsPerComponent 1 >>", std::string(60, char(0))));
    TPDFImageDecoder d;
    ASSERT_TRUE(d.LoadImageXObject(f.Image("<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask " + std::to_string(n) + " 0 R >>",
                                           Bytes({10, 20, 30}))));
    EXPECT_EQ(d.MaskKind(), imkMask);
    EXPECT_EQ(d.Width(), 20);
    EXPECT_EQ(d.Height(), 20);
    // The 1x1 image is stretched over the 20x20 mask, so even the far corner carries its colour.
    EXPECT_EQ(Px(d, 19, 19), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(d.Alpha()[399], 255);
  }
  {
    // Matte: colour pre-multiplied with white at alpha 0.5 is restored.
    Fixture f;
    // The mask value 128 gives a = 128/255, about 0.502.
    const int n = f.Add(f.Image("<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Matte [1 1 1] >>", Bytes({128})));
    TPDFImageDecoder d;
    // Original red (255, 0, 0) over matte white at a = 128/255: c' = m + a (c - m).
    ASSERT_TRUE(d.LoadImageXObject(f.Image("<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask " + std::to_string(n) + " 0 R >>",
                                           Bytes({255, 127, 127}))));
    // Un-mixing uses c = m + (c' - m) / a. Green gives 255 + (127 - 255) / 0.502, about 0; red
    // stays 255 because it equals the matte.
    const auto p = Px(d, 0, 0);
    EXPECT_NEAR(p[0], 255, 1);
    EXPECT_NEAR(p[1], 0, 2);
  }
}

TEST(PDFImageDecoder, JPEGWithLeadingLineFeed) {
  // An 8x8 block of one colour, so any pixel must come out near the same value after lossy JPEG
  // coding.
  plat::Bitmap src(8, 8, plat::pf24bit);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) src.SetPixel(x, y, PackColorRef(200, 40, 40));
  TPDFJPEGImage jpeg;
  jpeg.AssignBitmap(src);
  plat::TMemoryStream out;
  jpeg.SaveToStream(out);
  const std::string bytes(out.Memory(), size_t(out.GetSize()));
  Fixture f;
  TPDFImageDecoder a, b;
  const std::string dict = "<< /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>";
  ASSERT_TRUE(a.LoadImageXObject(f.Image(dict, bytes)));
  // The same JPEG preceded by a line feed must still decode, and to identical pixels.
  ASSERT_TRUE(b.LoadImageXObject(f.Image(dict, "\n" + bytes)));
  EXPECT_EQ(Px(a, 3, 3), Px(b, 3, 3));
  // A tolerance of 4 levels covers JPEG's lossy coding of the colour 200 40 40.
  EXPECT_NEAR(Px(a, 3, 3)[0], 200, 4);
  EXPECT_NEAR(Px(a, 3, 3)[1], 40, 4);
  // Damaged data: caught, nothing drawn.
  TPDFImageDecoder c;
  // Only the first 20 bytes of the JPEG remain, so the load must report failure.
  EXPECT_FALSE(c.LoadImageXObject(f.Image(dict, bytes.substr(0, 20))));
}

TEST(PDFImageDecoder, InlineImage) {
  TPDFStructure pool;
  TPDFInlineImage img;
  img.Width = 2, img.Height = 1, img.BitsPerComponent = 8;
  // /RGB and /AHx are the short inline forms of DeviceRGB and ASCIIHexDecode.
  img.ColorSpace = "/RGB";
  img.Filter = "/AHx";
  // The space is skipped and > ends the hex data, leaving 6 bytes: red, then blue.
  img.Data = "FF0000 0000FF>";
  TPDFImageDecoder d;
  ASSERT_TRUE(d.LoadInlineImage(img, &pool));
  EXPECT_EQ(Px(d, 0, 0), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(Px(d, 1, 0), (std::vector<int>{0, 0, 255}));
}

}  // namespace

namespace {

// Deflate data in stored blocks: the samples appear in it byte for byte.
std::string StoredDeflate(const std::string& Data) {
  // compressBound gives the largest possible output size; the string is shrunk afterwards to the
  // size compress2 actually wrote.
  uLongf size = compressBound(uLong(Data.size()));
  std::string out(size, '\0');
  // Level 0 produces stored blocks, so the sample bytes, including any EI in them, appear
  // unchanged inside the stream.
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(Data.data()), uLong(Data.size()), 0);
  out.resize(size);
  return out;
}

// One inline-image case: where the data is placed in the content and what the parser must return
// as the data.
struct TInlineCase {
  const char* Name;
  std::string Dictionary;  // between "BI" and "ID"
  std::string Data;        // the image data as it stands in the content
  std::string Expected;    // the data the parser must give
};

TEST(PDFImageDecoder, InlineImagesAreCutAtTheirRealEnd) {
  // 2 x 1 RGB at 8 bits is exactly 6 bytes, so the parser can take the data length from the
  // dictionary instead of stopping at the EI inside the samples.
  const std::string rawWithEI = " EI \nx";  // six samples that look like the end
  const std::string samples = "ab EI\ncd EI ef";  // 14 samples with "EI" between white space
  // A JPEG start marker, then a scan header of length 4, then scan bytes holding a line feed, EI
  // and a line feed. After them come the restart marker FF D0, a stuffed FF 00, a fill FF, and the
  // end marker FF D9. The data may only end after FF D9.
  const std::string jpegLike = Bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x04, 0x01, 0x02, '\n', 'E', 'I', '\n', 0xFF,
                                      0xD0, 0x33, 0xFF, 0x00, 0x44, 0xFF, 0xFF, 0xD9});
  const std::vector<TInlineCase> cases = {
      {"raw samples holding EI", "/W 2 /H 1 /CS /RGB /BPC 8", rawWithEI, rawWithEI},
      {"flate data holding EI", "/W 14 /H 1 /CS /G /BPC 8 /F /Fl", StoredDeflate(samples), StoredDeflate(samples)},
      // The size claimed passes 64 bits in bytes: no candidate inflates to it, the first EI ends it.
      {"flate data of a size past 64 bits", "/W 2147483647 /H 2147483647 /CS /CMYK /BPC 16 /F /Fl",
       StoredDeflate("abcd"), StoredDeflate("abcd")},
      {"JPEG with restart markers and EI in the scan", "/W 1 /H 1 /CS /G /BPC 8 /F /DCT", jpegLike, jpegLike},
      {"ASCII85 with EI among its white space", "/W 1 /H 1 /BPC 8 /F /A85", "z EI z~>", "z EI z~>"},
      {"unknown filter: first EI between white space", "/W 1 /H 1 /BPC 8 /F /AHx", "41 42>", "41 42>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A q before and a Q after check that the parser neither reads into nor consumes the operators
    // around the image.
    const std::string content = "q BI " + c.Dictionary + " ID " + c.Data + "\nEI Q";
    // The parser is called with pos just past BI.
    size_t pos = content.find("BI") + 2;
    TPDFInlineImage img;
    ASSERT_TRUE(ParseInlineImage(content, pos, img, nullptr));
    EXPECT_EQ(img.Data, c.Expected);
    // On success pos stands just after the closing EI, leaving " Q".
    EXPECT_EQ(content.substr(pos), " Q");
    // DataStart is one-based: one is subtracted to index the content at the first data byte.
    EXPECT_EQ(content.substr(size_t(img.DataStart - 1), c.Expected.size()), c.Expected);
  }

  // The flate image decodes to its samples.
  const std::string content = "BI /W 14 /H 1 /CS /G /BPC 8 /F /Fl ID " + StoredDeflate(samples) + "\nEI";
  size_t pos = 2;
  TPDFInlineImage img;
  ASSERT_TRUE(ParseInlineImage(content, pos, img, nullptr));
  // Here EI is the last token, so pos must end exactly at the content's end.
  EXPECT_EQ(pos, content.size());
  TPDFStructure pool;
  TPDFImageDecoder d;
  ASSERT_TRUE(d.LoadInlineImage(img, &pool));
  // The 14 stored samples decode back byte for byte, including the ones that spell EI.
  for (int x = 0; x < 14; ++x) EXPECT_EQ(Px(d, x, 0)[0], uint8_t(samples[size_t(x)])) << x;
}

TEST(PDFImageDecoder, InlineDictionaryKeysAndColourSpaces) {
  Fixture f;
  // Resources giving /CS0 as an Indexed space over RGB with two entries: red, then green.
  auto* resources = PDFCast<TPDFDictionary>(
      f.pool.ParseObject("<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <FF000000FF00>] >> >>"));
  // Every key uses its short inline form, and the filter names are short too; the parser must
  // expand them as the checks below show.
  const std::string content =
      "BI /W 2 /H 1 /BPC 1 /CS /CS0 /D [1 0] /DP << /K -1 >> /F [/AHx /CCF] /I true ID 00>\nEI";
  size_t pos = 2;
  TPDFInlineImage img;
  ASSERT_TRUE(ParseInlineImage(content, pos, img, resources));
  EXPECT_EQ(img.Width, 2);
  EXPECT_EQ(img.Height, 1);
  EXPECT_EQ(img.BitsPerComponent, 1);
  EXPECT_EQ(img.ColorSpace, "/CS0");
  ASSERT_NE(img.ColorSpaceObject, nullptr);
  EXPECT_NE(PDFCast<TPDFArray>(img.ColorSpaceObject), nullptr);
  EXPECT_EQ(img.Decode, "[ 1 0 ]");
  // A single DecodeParms dictionary is stored wrapped in an array, as the expected text shows.
  EXPECT_EQ(img.DecodeParms, "[ << /K -1 >> ]");
  EXPECT_EQ(img.Filter, "[ /ASCIIHexDecode /CCITTFaxDecode ]");
  // The data is returned as it stands in the content, still encoded.
  EXPECT_EQ(img.Data, "00>");
  EXPECT_TRUE(img.Interpolate);  // /I true: interpolate (an /I inside /CS is Indexed)

  // An Indexed inline image through the resources' colour space: index 0 red, 1 green.
  const std::string rgb = "BI /W 2 /H 1 /BPC 1 /CS /CS0 /F /AHx ID 40>\nEI";
  pos = 2;
  ASSERT_TRUE(ParseInlineImage(rgb, pos, img, resources));
  // img is reused from the parse above, so Interpolate must be reset when this image has no /I
  // key.
  EXPECT_FALSE(img.Interpolate);
  TPDFImageDecoder d;
  ASSERT_TRUE(d.LoadInlineImage(img, &f.pool));
  EXPECT_FALSE(d.Interpolate());
  // Here /I appears twice: inside the /CS array it names Indexed, while the later /I true sets
  // Interpolate.
  const std::string smooth = "BI /W 1 /H 1 /BPC 8 /CS [/I /RGB 0 <0000FF>] /I true ID A\nEI";
  pos = 2;
  ASSERT_TRUE(ParseInlineImage(smooth, pos, img, nullptr));
  TPDFImageDecoder i;
  ASSERT_TRUE(i.LoadInlineImage(img, &f.pool));
  EXPECT_TRUE(i.Interpolate());
  // d still holds its own pixels after i is loaded, since each decoder keeps separate results.
  EXPECT_EQ(Px(d, 0, 0), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(Px(d, 1, 0), (std::vector<int>{0, 255, 0}));

  // A stencil mask; "EIQ" is not an end; no end at all fails with the position at the end.
  const std::string mask = "BI /IM true /W 8 /H 1 ID \x0f EIQ\nEI";
  pos = 2;
  ASSERT_TRUE(ParseInlineImage(mask, pos, img, nullptr));
  EXPECT_TRUE(img.ImageMask);
  EXPECT_EQ(img.ColorSpace, "/DeviceGray");
  EXPECT_EQ(img.Data, "\x0f");
  // EI directly after x has no white space before it, so no end is found.
  const std::string open = "BI /W 1 /H 1 ID xEI";
  pos = 2;
  EXPECT_FALSE(ParseInlineImage(open, pos, img, nullptr));
  EXPECT_EQ(pos, open.size());
}

}  // namespace

namespace {

TEST(PDFImageDecoder, ICCProfilesAreApplied) {
  // A grey profile with a linear tone curve: level 128 is linear light 128/255, which sRGB
  // encodes as about 188. A profile lcms2 cannot read leaves the device grey.
  const std::string linear = orvtest::LinearGrayProfile();
  // One case: the profile bytes, the colour-space text that refers to them, and the expected red
  // level for sample 128.
  struct TCase {
    const char* Name;
    std::string Profile;
    std::string ColorSpace;
    int Expected;
  } cases[] = {
      {"raw samples", linear, "[/ICCBased 1 0 R]", 188},
      {"through an Indexed lookup", linear, "[/Indexed [/ICCBased 1 0 R] 255 2 0 R]", 188},
      {"unreadable profile", "not a profile", "[/ICCBased 1 0 R]", 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Fixture f;
    f.Add(f.Image("<< /N 1 >>", c.Profile));
    std::string lookup;
    // An identity lookup of 256 bytes, so the Indexed case must give the same level as raw
    // samples.
    for (int i = 0; i < 256; ++i) lookup.push_back(char(i));
    f.Add(f.Image("<< >>", lookup));
    TPDFImageDecoder d;
    ASSERT_TRUE(d.LoadImageXObject(f.Image("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace " + c.ColorSpace + " >>",
                                           Bytes({128, 255}))));
    EXPECT_NEAR(Px(d, 0, 0)[0], c.Expected, 2);
    // Sample 255 must stay at full level in every case, with or without a usable profile.
    EXPECT_NEAR(Px(d, 1, 0)[1], 255, 1);
  }
}

}  // namespace

namespace {

TEST(PDFImageDecoder, JPEG2000OpacityIsTheSoftMaskOnlyWhenAsked) {
  TJpeg2000Bitmap src;
  // The bitmap is assigned to the base class object so that the JPEG 2000 type keeps its own
  // settings, such as Lossless.
  static_cast<plat::Bitmap&>(src) = plat::Bitmap(2, 1, plat::pf32bit);
  uint8_t* row = src.ScanLine(0);
  // Bytes are blue, green, red, alpha: the first pixel is red with alpha 255, the second blue with
  // alpha 0.
  const uint8_t px[8] = {0, 0, 255, 255, 255, 0, 0, 0};  // red opaque, blue transparent
  std::memcpy(row, px, 8);
  // Lossless coding keeps the exact sample values, so the checks below can use equality.
  src.Lossless = true;
  plat::TMemoryStream out;
  src.SaveToStream(out);
  const std::string jp2(out.Memory(), size_t(out.GetSize()));
  Fixture f;
  TPDFImageDecoder with, without;
  ASSERT_TRUE(with.LoadImageXObject(f.Image("<< /Width 2 /Height 1 /Filter /JPXDecode /SMaskInData 1 >>", jp2)));
  ASSERT_TRUE(without.LoadImageXObject(f.Image("<< /Width 2 /Height 1 /Filter /JPXDecode >>", jp2)));
  EXPECT_EQ(with.MaskKind(), imkSoftMask);
  EXPECT_EQ(with.Alpha(), (std::vector<uint8_t>{255, 0}));
  // Without SMaskInData the fourth channel is dropped, and no alpha is produced.
  EXPECT_TRUE(without.Alpha().empty());
  EXPECT_EQ(Px(with, 0, 0), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(Px(without, 1, 0), (std::vector<int>{0, 0, 255}));
}

}  // namespace

namespace {

// Four-component JPEG 2000 data is read as C, M, Y, K when the image's colour space is DeviceCMYK
// (the decoder marks the JPEG 2000 image as CMYK), and as R, G, B with a fourth channel otherwise.
TEST(PDFImageDecoder, JPEG2000InDeviceCMYKIsConvertedAsInk) {
  // Components in pixel bytes 3, 2, 1, 0: C = 0, M = 255, Y = 255, K = 0 (red ink), and
  // C = 0, M = 0, Y = 0, K = 255 (black ink).
  TJpeg2000Bitmap src;
  static_cast<plat::Bitmap&>(src) = plat::Bitmap(2, 1, plat::pf32bit);
  // Read as B G R, the first pixel's bytes 0 255 255 are yellow and the second's 255 0 0 are blue;
  // that is what the DeviceRGB decoder must show.
  const uint8_t px[8] = {0, 255, 255, 0, 255, 0, 0, 0};
  std::memcpy(src.ScanLine(0), px, 8);
  src.Lossless = true;
  plat::TMemoryStream out;
  src.SaveToStream(out);
  const std::string jp2(out.Memory(), size_t(out.GetSize()));
  Fixture f;
  TPDFImageDecoder cmyk, rgb;
  ASSERT_TRUE(cmyk.LoadImageXObject(f.Image("<< /Width 2 /Height 1 /Filter /JPXDecode /ColorSpace /DeviceCMYK >>", jp2)));
  ASSERT_TRUE(rgb.LoadImageXObject(f.Image("<< /Width 2 /Height 1 /Filter /JPXDecode /ColorSpace /DeviceRGB >>", jp2)));
  TPDFSimpleColorManager manager;
  // Expected ink colours come from the same simple colour manager. The packed colour ref holds red
  // in its low byte, which is unpacked here.
  auto ink = [&](double C, double M, double Y, double K) {
    const TPDFColorRef c = manager.RGBToColorRef(manager.CMYKToRGB({C, M, Y, K}));
    return std::vector<int>{int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
  };
  EXPECT_EQ(Px(cmyk, 0, 0), ink(0, 1, 1, 0));
  EXPECT_EQ(Px(cmyk, 1, 0), ink(0, 0, 0, 1));
  EXPECT_EQ(Px(rgb, 0, 0), (std::vector<int>{255, 255, 0}));
  EXPECT_EQ(Px(rgb, 1, 0), (std::vector<int>{0, 0, 255}));
}

}  // namespace

namespace {

TEST(PDFImageDecoder, DamagedGroup4KeepsTheRowsBeforeTheDamage) {
  // 16 x 8, every row: 8 black pixels, then 8 white (a fax 1 is black).
  const int32_t w = 16, h = 8;
  plat::TMemoryStream enc;
  std::vector<uint8_t> reference;
  int32_t waitingBits = 0;
  uint8_t waitingByte = 0;
  const bool abort = false;
  const uint8_t row[2] = {0xFF, 0x00};
  // reference carries the previous row for two-dimensional coding. waitingBits and waitingByte
  // hold the bits that do not yet fill a byte between calls.
  for (int y = 0; y < h; ++y) EncodeG4Row(row, w, enc, 1, abort, reference, waitingBits, waitingByte);
  std::string data(enc.Memory(), size_t(enc.GetSize()));
  // Flushes the last partial byte, which the stream has not received.
  if (waitingBits > 0) data.push_back(char(waitingByte));
  Fixture f;
  const std::string dict = "<< /Width 16 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                           "/DecodeParms << /K -1 /Columns 16 >> >>";
  TPDFImageDecoder whole;
  ASSERT_TRUE(whole.LoadImageXObject(f.Image(dict, data)));
  EXPECT_EQ(Px(whole, 0, 7)[0], 0);
  EXPECT_EQ(Px(whole, 15, 7)[0], 255);

  // The first row codes in one byte or so; everything after the third byte is damaged.
  std::string damaged = data.substr(0, 3);
  // The bytes 02 80 repeated replace every row after the first few bytes.
  for (int i = 0; i < 8; ++i) damaged += "\x02\x80";
  TPDFImageDecoder d;
  // Damage still counts as a load, but it must set LastError and keep the rows decoded before the
  // damage.
  ASSERT_TRUE(d.LoadImageXObject(f.Image(dict, damaged)));
  EXPECT_FALSE(d.LastError().empty());
  EXPECT_EQ(Px(d, 0, 0)[0], 0);      // the first row as coded
  EXPECT_EQ(Px(d, 15, 0)[0], 255);
  EXPECT_EQ(Px(d, 0, 7)[0], 255);    // the damaged rows stay white
}

}  // namespace
