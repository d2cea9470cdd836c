// The picture codecs of the imaging layer: format detection, the pixel budget checked before
// anything is allocated, frames of TIFF and GIF files (GIF frames composed as ImageMagick
// coalesces them), palette pictures kept, the CMYK samples of Adobe JPEG files, and the writers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ImageCodec.h"
#include "support/TestSupport.h"

using namespace plat;

namespace {

// Makes a file with ImageMagick; Prefix chooses a writer variant ("PNG8:").
std::string Make(const orvtest::TempDir& Dir, const std::string& Name, const std::vector<std::string>& Args,
                 const std::string& Prefix = "") {
  const std::string path = (Dir / Name).string();
  std::vector<std::string> argv = {"convert"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  argv.push_back(Prefix + path);
  const orvtest::ToolResult r = orvtest::RunTool(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return orvtest::ReadFileBytes(path);
}

// R, G, B, A bytes of a frame.
std::string Rgba(const Image& Img) {
  std::string out;
  for (size_t i = 0; i < Img.Pixels.size(); i += 4) {
    out += char(Img.Pixels[i + 2]);
    out += char(Img.Pixels[i + 1]);
    out += char(Img.Pixels[i]);
    out += char(Img.Pixels[i + 3]);
  }
  return out;
}

int MaxDiff(const std::string& A, const std::string& B) {
  if (A.size() != B.size() || A.empty()) return 256;
  int worst = 0;
  for (size_t i = 0; i < A.size(); ++i) worst = std::max(worst, std::abs(int(uint8_t(A[i])) - int(uint8_t(B[i]))));
  return worst;
}

PictureLoadOptions WithBudget(int64_t Pixels) {
  PictureLoadOptions o;
  o.MaxPixels = Pixels;
  return o;
}

}  // namespace

TEST(ImageCodec, SniffsFormatsByTheirFirstBytes) {
  const struct {
    std::string bytes;
    PictureFormat format;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n", PictureFormat::PNG},     {"\xFF\xD8\xFF\xE0", PictureFormat::JPEG},
      {std::string("II*\0", 4), PictureFormat::TIFF}, {std::string("MM\0*", 4), PictureFormat::TIFF},
      {"GIF87a", PictureFormat::GIF},                 {"GIF89a", PictureFormat::GIF},
      {"BM", PictureFormat::BMP},                     {"\xFF\xD8", PictureFormat::Unknown},
      {"GIF88a", PictureFormat::Unknown},             {"", PictureFormat::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(SniffPicture(c.bytes.data(), c.bytes.size()), c.format) << c.bytes;
  EXPECT_THROW(LoadPicture(std::string("not a picture")), EPictureError);
}

// Every format refuses a picture over the budget; a budget that fits decodes the same file.
TEST(ImageCodec, BudgetIsCheckedBeforeDecoding) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  for (const char* name : {"p.png", "p.jpg", "p.tif", "p.gif", "p.bmp"}) {
    const std::string bytes = Make(dir, name, {"-size", "40x30", "gradient:red-blue"});
    EXPECT_THROW(LoadPicture(bytes, WithBudget(40 * 30 - 1)), EPictureError) << name;
    const DecodedPicture p = LoadPicture(bytes, WithBudget(40 * 30));
    ASSERT_EQ(p.Frames.size(), 1u) << name;
    EXPECT_EQ(p.Frames[0].Pixels.Width, 40) << name;
    EXPECT_EQ(p.Frames[0].Pixels.Height, 30) << name;
  }
  // The budget counts all frames together: two frames of 1200 pixels need 2400.
  const std::string two = Make(dir, "two.tif", {"-size", "40x30", "gradient:red-blue", "gradient:blue-red"});
  EXPECT_EQ(LoadPicture(two, WithBudget(2400)).Frames.size(), 2u);
  EXPECT_THROW(LoadPicture(two, WithBudget(2399)), EPictureError);

  // Headers claiming huge pictures are refused from the header alone.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0\0\0\0\0", 33);
  EXPECT_THROW(LoadPicture(png), EPictureError);
  std::string gif("GIF89a\xff\xff\xff\xff\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 30);
  EXPECT_THROW(LoadPicture(gif, WithBudget(1 << 20)), EPictureError);
}

// GIF frames are the logical screen as each image leaves it, as ImageMagick coalesces them; an
// interlaced GIF gives the rows in their places.
TEST(ImageCodec, GifFramesAreComposedOnTheScreen) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  const std::string anim =
      Make(dir, "anim.gif", {"-size", "17x9", "gradient:red-blue", "(", "-size", "5x3", "xc:lime", "-repage", "+4+2", ")",
                             "(", "-size", "3x3", "xc:yellow", "-repage", "+10+5", ")"});
  const DecodedPicture p = LoadPicture(anim);
  ASSERT_EQ(p.Frames.size(), 3u);
  const orvtest::ToolResult r =
      orvtest::RunTool({"convert", (dir / "anim.gif").string(), "-coalesce", "-depth", "8", "rgba:-"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out.size(), 17u * 9u * 4u * 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(MaxDiff(Rgba(p.Frames[i].Pixels), r.out.substr(i * 17 * 9 * 4, 17 * 9 * 4)), 0) << "frame " << i;
  const std::string plain = Make(dir, "plain.gif", {"-size", "17x13", "gradient:red-blue"});
  const std::string interlaced = Make(dir, "inter.gif", {"-size", "17x13", "gradient:red-blue", "-interlace", "GIF"});
  ASSERT_NE(plain, interlaced);
  EXPECT_EQ(Rgba(LoadPicture(plain).Frames[0].Pixels), Rgba(LoadPicture(interlaced).Frames[0].Pixels));
}

// Palette pictures are kept with their depth and palette so they can be written again as such.
TEST(ImageCodec, PalettePicturesAreKept) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* prefix;
    TPixelFormat format;
  } cases[] = {
      {"one.bmp", {"-size", "19x7", "pattern:checkerboard", "-type", "bilevel"}, "BMP3:", pf1bit},
      {"g4.tif", {"-size", "19x7", "pattern:checkerboard", "-type", "bilevel", "-compress", "group4"}, "", pf1bit},
      {"pal.png", {"-size", "19x7", "gradient:red-blue", "-colors", "5"}, "PNG8:", pf8bit},
  };
  for (const auto& c : cases) {
    const std::string bytes = Make(dir, c.name, c.args, c.prefix);
    const DecodedPicture p = LoadPicture(bytes);
    ASSERT_EQ(p.Frames.size(), 1u) << c.name;
    const PictureFrame& f = p.Frames[0];
    ASSERT_FALSE(f.Indexed.Empty()) << c.name;
    EXPECT_EQ(f.Indexed.PixelFormat() == pf1bit, c.format == pf1bit) << c.name;
    // The kept picture shows the same pixels.
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 19; ++x) {
        const uint32_t packed = f.Indexed.GetPixel(x, y);
        const uint8_t* px = f.Pixels.Pixel(x, y);
        EXPECT_EQ(packed, uint32_t(px[2]) | (uint32_t(px[1]) << 8) | (uint32_t(px[0]) << 16)) << c.name;
      }
    // And is written back with its own depth: a 1-bit picture as a 1-bit palette PNG.
    TMemoryStream out;
    WritePicturePng(f, p.DpiX, p.DpiY, out);
    const std::string png = out.Bytes();
    if (c.format == pf1bit) {
      EXPECT_EQ(uint8_t(png[24]), 1) << c.name;
      EXPECT_EQ(uint8_t(png[25]), 3) << c.name;
    }
  }
}

// CMYK JPEG files: Adobe's inverted samples are turned back before the conversion, which the
// caller may choose.
TEST(ImageCodec, CmykJpegThroughTheCallersFormula) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  const std::string jpg = Make(dir, "c.jpg", {"-size", "8x4", "xc:rgb(255,0,0)", "-colorspace", "CMYK", "-quality", "100"});
  ASSERT_NE(jpg.find("Adobe"), std::string::npos);
  const orvtest::ToolResult cmyk = orvtest::RunTool({"convert", (dir / "c.jpg").string(), "-depth", "8", "cmyk:-"});
  ASSERT_EQ(cmyk.out.size(), 8u * 4u * 4u);
  std::string seen;
  PictureLoadOptions o;
  o.CmykToRgb = [&](const uint8_t* Cmyk, uint8_t* Rgb, size_t Count) {
    seen.assign(reinterpret_cast<const char*>(Cmyk), Count * 4);
    for (size_t i = 0; i < Count * 3; ++i) Rgb[i] = 7;
  };
  const DecodedPicture p = LoadPicture(jpg, o);
  EXPECT_LE(MaxDiff(seen, cmyk.out), 1);  // the samples ImageMagick reads, not inverted
  EXPECT_EQ(p.Frames[0].Pixels.Pixel(3, 2)[1], 7);
  // Without a formula of the caller's: the plain one.
  const DecodedPicture plain = LoadPicture(jpg);
  EXPECT_GE(plain.Frames[0].Pixels.Pixel(3, 2)[2], 250);
  EXPECT_LE(plain.Frames[0].Pixels.Pixel(3, 2)[1], 5);
}

TEST(ImageCodec, WritersRoundTrip) {
  // 300 colours: the GIF writer falls back to the fixed palette, nearest entries.
  PictureFrame f;
  f.Pixels = Image(30, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) {
      uint8_t* p = f.Pixels.Pixel(x, y);
      p[0] = uint8_t(x * 8);
      p[1] = uint8_t(y * 25);
      p[2] = uint8_t(255 - x * 8);
      p[3] = 255;
    }
  TMemoryStream gif, png, jpg;
  WritePictureGif(f, gif);
  WritePicturePng(f, 300, 150, png);
  WritePictureJpeg(f, 300, 150, 90, jpg);
  const DecodedPicture g = LoadPicture(gif.Bytes());
  EXPECT_LE(MaxDiff(Rgba(g.Frames[0].Pixels), Rgba(f.Pixels)), 40);  // cube steps of 51, nearest by distance
  const DecodedPicture p = LoadPicture(png.Bytes());
  EXPECT_EQ(Rgba(p.Frames[0].Pixels), Rgba(f.Pixels));
  EXPECT_NEAR(p.DpiX, 300, 0.05);
  EXPECT_NEAR(p.DpiY, 150, 0.05);
  const DecodedPicture j = LoadPicture(jpg.Bytes());
  EXPECT_EQ(j.DpiX, 300);
  EXPECT_EQ(j.DpiY, 150);
  EXPECT_LE(MaxDiff(Rgba(j.Frames[0].Pixels), Rgba(f.Pixels)), 40);
  // Transparency survives PNG.
  f.Pixels.Pixel(0, 0)[3] = 10;
  f.HasAlpha = true;
  TMemoryStream alpha;
  WritePicturePng(f, 96, 96, alpha);
  const DecodedPicture a = LoadPicture(alpha.Bytes());
  EXPECT_TRUE(a.Frames[0].HasAlpha);
  EXPECT_EQ(a.Frames[0].Pixels.Pixel(0, 0)[3], 10);
}
