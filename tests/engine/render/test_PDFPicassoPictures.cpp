// Pictures on the anti-aliasing back end: PNG of every colour type and depth, JPEG in grey, RGB
// and CMYK, a two-frame TIFF and a GIF, drawn 1:1 on white, against ImageMagick's reading of the
// same files; the colour-management flag against ImageMagick's profile conversion; the PNG, JPEG,
// GIF and Group 4 TIFF encoders against pngcheck, tiffinfo and ImageMagick.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/images/PDFColorManager.h"
#include "engine/images/PDFJPEGImage.h"
#include "engine/render/PDFPicasso.h"
#include "platform/CairoDevice.h"
#include "support/TestSupport.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// ---- a small PNG writer of our own for the fixtures (any colour type and depth) ----

void Chunk(std::string& png, const char* type, const std::string& data) {
  const uint32_t n = uint32_t(data.size());
  png += char(n >> 24);
  png += char(n >> 16);
  png += char(n >> 8);
  png += char(n);
  std::string body = std::string(type, 4) + data;
  png += body;
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
  png += char(crc >> 24);
  png += char(crc >> 16);
  png += char(crc >> 8);
  png += char(crc);
}

std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Sample value of channel c at (x, y), in 0..max.
uint32_t Sample(int x, int y, int c, uint32_t max) { return uint32_t((x * 37 + y * 71 + c * 113) % int(max + 1)); }

// A PNG of colour type Type and bit depth Depth with a varied pattern; palette files get a
// palette of 2^Depth colours (at most 200) and, with Trns, a tRNS chunk.
std::string MakePng(int Type, int Depth, int W, int H, bool Trns = false) {
  const int channels = Type == 0 ? 1 : Type == 2 ? 3 : Type == 3 ? 1 : Type == 4 ? 2 : 4;
  const uint32_t max = Type == 3 ? std::min(200u, (1u << Depth)) - 1 : (1u << Depth) - 1;
  std::string raw;
  for (int y = 0; y < H; ++y) {
    raw += '\0';  // no filter
    std::vector<uint8_t> row(size_t((W * channels * Depth + 7) / 8));
    int bit = 0;
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < channels; ++c) {
        uint32_t v = Sample(x, y, c, max);
        if ((Type == 4 && c == 1) || (Type == 6 && c == 3)) v = uint32_t(max * (x + 1) / W);  // alpha ramp
        if (Depth == 16) {
          row[size_t(bit / 8)] = uint8_t(v >> 8);
          row[size_t(bit / 8 + 1)] = uint8_t(v);
        } else {
          row[size_t(bit / 8)] |= uint8_t(v << (8 - Depth - bit % 8));
        }
        bit += Depth;
      }
    raw.append(row.begin(), row.end());
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  Chunk(png, "IHDR", Be32(uint32_t(W)) + Be32(uint32_t(H)) + char(Depth) + char(Type) + std::string(3, '\0'));
  if (Type == 3) {
    std::string plte, trns;
    for (uint32_t i = 0; i <= max; ++i) {
      plte += char(i * 53 % 256);
      plte += char(255 - i * 29 % 256);
      plte += char(i * 97 % 256);
      trns += char(i * 255 / (max ? max : 1));
    }
    Chunk(png, "PLTE", plte);
    if (Trns) Chunk(png, "tRNS", trns);
  } else if (Trns && Type == 2) {
    Chunk(png, "tRNS", std::string("\0\0\0\0\0\0", 6));  // black is transparent
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  z.resize(size);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

// ---- drawing and comparing ----

Bitmap DrawOnWhite(const std::string& Bytes, int32_t Frame, bool ColorManaged, int W, int H) {
  Bitmap b(W, H, pf24bit);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b.SetPixel(x, y, 0xFFFFFF);
  {
    CairoDevice d(b);
    TPDFPicasso p;
    TGDIPlusSettings s;
    s.UseGDIPlus = true;
    p.BeginGDIPlus(&d, s);
    TMemoryStream in(Bytes);
    p.DrawImageStream(in, Frame, ColorManaged, 0, 0, W, H);
  }
  return b;
}

// R, G, B bytes of the bitmap, rows top-down.
std::string RgbOf(const Bitmap& b) {
  std::string out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint32_t c = b.GetPixel(x, y);
      out += char(c & 0xFF);
      out += char((c >> 8) & 0xFF);
      out += char((c >> 16) & 0xFF);
    }
  return out;
}

// ImageMagick's reading of a file (with [n] for a frame) flattened on white, as R, G, B bytes.
std::string Magick(const std::vector<std::string>& Args) {
  std::vector<std::string> argv = {"convert"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  for (const char* a : {"-background", "white", "-alpha", "remove", "-depth", "8", "rgb:-"}) argv.push_back(a);
  const orvtest::ToolResult r = orvtest::RunTool(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Largest difference between two R,G,B byte strings of the same size (256 when sizes differ).
int MaxDiff(const std::string& A, const std::string& B) {
  if (A.size() != B.size() || A.empty()) return 256;
  int worst = 0;
  for (size_t i = 0; i < A.size(); ++i) worst = std::max(worst, std::abs(int(uint8_t(A[i])) - int(uint8_t(B[i]))));
  return worst;
}

std::string Write(const orvtest::TempDir& Dir, const std::string& Name, const std::string& Bytes) {
  const fs::path p = Dir / Name;
  orvtest::WriteFileBytes(p, Bytes);
  return p.string();
}

std::string Tool(const std::vector<std::string>& Argv) {
  const orvtest::ToolResult r = orvtest::RunTool(Argv);
  EXPECT_EQ(r.exit_code, 0) << Argv[0] << ": " << r.err;
  return r.out;
}

constexpr int W = 23, H = 11;

}  // namespace

TEST(PicassoPictures, PngOfEveryColourTypeAndDepthEqualsImageMagick) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  struct Case {
    int type, depth;
    bool trns;
  };
  const std::vector<Case> cases = {
      {0, 1, false}, {0, 2, false}, {0, 4, false}, {0, 8, false}, {0, 16, false}, {2, 8, false},
      {2, 16, false}, {2, 8, true},  {3, 1, false}, {3, 2, false}, {3, 4, false}, {3, 8, false},
      {3, 8, true},  {4, 8, false}, {4, 16, false}, {6, 8, false}, {6, 16, false}};
  for (const Case& c : cases) {
    const std::string name = "t" + std::to_string(c.type) + "_" + std::to_string(c.depth) + (c.trns ? "t" : "") + ".png";
    const std::string png = MakePng(c.type, c.depth, W, H, c.trns);
    const std::string path = Write(dir, name, png);
    const std::string ours = RgbOf(DrawOnWhite(png, 1, false, W, H));
    EXPECT_LE(MaxDiff(ours, Magick({path})), 2) << name;
  }
}

TEST(PicassoPictures, JpegGreyRgbAndCmykEqualImageMagick) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  const std::string src = Write(dir, "src.png", MakePng(2, 8, W, H));
  for (const char* space : {"Gray", "sRGB"}) {
    const std::string jpg = (dir / (std::string(space) + ".jpg")).string();
    Tool({"convert", src, "-colorspace", space, "-quality", "90", jpg});
    const std::string ours = RgbOf(DrawOnWhite(orvtest::ReadFileBytes(jpg), 1, false, W, H));
    EXPECT_LE(MaxDiff(ours, Magick({jpg})), 2) << space;
  }
  // CMYK (JPEG, and TIFF likewise): ImageMagick's CMYK samples through the colour manager's formula.
  for (const char* name : {"cmyk.jpg", "cmyk.tif"}) {
    const std::string cmyk = (dir / name).string();
    Tool({"convert", src, "-colorspace", "CMYK", "-quality", "90", cmyk});
    const std::string samples = Tool({"convert", cmyk, "-depth", "8", "cmyk:-"});
    ASSERT_EQ(samples.size(), size_t(W * H * 4));
    TPDFSimpleColorManager manager;
    std::string want;
    for (size_t i = 0; i < samples.size(); i += 4) {
      const TPDFRGB rgb = manager.CMYKToRGB(TPDFCMYK{uint8_t(samples[i]) / 255.0, uint8_t(samples[i + 1]) / 255.0,
                                                     uint8_t(samples[i + 2]) / 255.0, uint8_t(samples[i + 3]) / 255.0});
      const uint32_t packed = manager.RGBToColorRef(rgb);
      want += char(packed & 0xFF);
      want += char((packed >> 8) & 0xFF);
      want += char((packed >> 16) & 0xFF);
    }
    const std::string ours = RgbOf(DrawOnWhite(orvtest::ReadFileBytes(cmyk), 1, false, W, H));
    EXPECT_LE(MaxDiff(ours, want), 2) << name;
  }
}

TEST(PicassoPictures, TwoFrameTiffAndGif) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  const std::string a = Write(dir, "a.png", MakePng(2, 8, W, H));
  const std::string b = Write(dir, "b.png", MakePng(6, 8, W, H));
  const std::string tif = (dir / "x.tif").string();
  Tool({"convert", a, b, "-compress", "lzw", tif});
  const std::string bytes = orvtest::ReadFileBytes(tif);
  const std::string first = RgbOf(DrawOnWhite(bytes, 1, false, W, H));
  const std::string second = RgbOf(DrawOnWhite(bytes, 2, false, W, H));
  EXPECT_LE(MaxDiff(first, Magick({tif + "[0]"})), 2);
  EXPECT_LE(MaxDiff(second, Magick({tif + "[1]"})), 2);
  EXPECT_GT(MaxDiff(first, second), 2);  // the frames differ, so frame selection is seen
  // Frame 3 of two: nothing is drawn.
  EXPECT_EQ(RgbOf(DrawOnWhite(bytes, 3, false, W, H)), std::string(size_t(W * H * 3), '\xFF'));

  const std::string gif = (dir / "x.gif").string();
  Tool({"convert", a, "-colors", "64", gif});
  EXPECT_LE(MaxDiff(RgbOf(DrawOnWhite(orvtest::ReadFileBytes(gif), 1, false, W, H)), Magick({gif})), 2);
}

// With the flag, the embedded profile is converted to sRGB as ImageMagick converts it; without it
// the samples are drawn as stored.
TEST(PicassoPictures, ColourManagementFlagConvertsEmbeddedProfiles) {
  ORV_REQUIRE_TOOL("convert");
  const fs::path srgb = "/usr/share/color/icc/colord/sRGB.icc";
  if (!fs::exists(srgb)) GTEST_SKIP() << "no sRGB profile installed";
  orvtest::TempDir dir;
  // A wide-gamut profile of gamma 1.8, made here.
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 5000);
  const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE wide = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  ASSERT_TRUE(cmsSaveProfileToFile(wide, (dir / "wide.icc").c_str()));
  cmsCloseProfile(wide);

  const std::string src = Write(dir, "src.png", MakePng(2, 8, W, H));
  for (const char* ext : {"png", "jpg"}) {
    const std::string tagged = (dir / (std::string("tagged.") + ext)).string();
    Tool({"convert", src, "-quality", "95", "-profile", (dir / "wide.icc").string(), tagged});
    const std::string bytes = orvtest::ReadFileBytes(tagged);
    const std::string raw = Magick({tagged});
    const std::string converted = Magick({tagged, "-profile", srgb.string()});
    ASSERT_GT(MaxDiff(raw, converted), 10) << ext << ": the profile is far from sRGB";
    EXPECT_LE(MaxDiff(RgbOf(DrawOnWhite(bytes, 1, true, W, H)), converted), 2) << ext;
    EXPECT_LE(MaxDiff(RgbOf(DrawOnWhite(bytes, 1, false, W, H)), raw), 2) << ext;
  }
}

// CMYK JPEG and TIFF files tagged with a CMYK profile: with the flag, the profile converts them,
// as ImageMagick does.
TEST(PicassoPictures, ColourManagementFlagConvertsCmykJpeg) {
  ORV_REQUIRE_TOOL("convert");
  const fs::path srgb = "/usr/share/color/icc/colord/sRGB.icc";
  const fs::path cmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  if (!fs::exists(srgb) || !fs::exists(cmykProfile)) GTEST_SKIP() << "profiles not installed";
  orvtest::TempDir dir;
  const std::string src = Write(dir, "src.png", MakePng(2, 8, W, H));
  for (const char* name : {"cmyk.jpg", "cmyk.tif"}) {
    const std::string tagged = (dir / name).string();
    Tool({"convert", src, "-colorspace", "CMYK", "-quality", "95", "-profile", cmykProfile.string(), tagged});
    const std::string converted = Magick({tagged, "-profile", srgb.string()});
    const std::string ours = RgbOf(DrawOnWhite(orvtest::ReadFileBytes(tagged), 1, true, W, H));
    EXPECT_LE(MaxDiff(ours, converted), 2) << name;
  }
}

TEST(PicassoPictures, ConvertImageWritesPngJpegAndGif) {
  ORV_REQUIRE_TOOL("convert");
  ORV_REQUIRE_TOOL("pngcheck");
  orvtest::TempDir dir;
  TMemoryStream sink;
  Bitmap target(1, 1);
  CairoDevice d(target);
  TPDFPicasso p;
  TGDIPlusSettings s;
  s.UseGDIPlus = true;
  p.BeginGDIPlus(&d, s);
  uint32_t png = 0, jpeg = 0, gif = 0;
  ASSERT_TRUE(GetEncoderClsid("image/png", png));
  ASSERT_TRUE(GetEncoderClsid("image/jpeg", jpeg));
  ASSERT_TRUE(GetEncoderClsid("image/gif", gif));
  uint32_t none = 0;
  EXPECT_FALSE(GetEncoderClsid("image/PNG", none));

  // A 1-bit two-colour bitmap stays a 1-bit palette picture with two entries.
  Bitmap bilevel(19, 5, pf1bit);
  bilevel.SetPalette({{250, 240, 10}, {0, 40, 90}});
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 19; ++x) bilevel.SetIndex(x, y, uint8_t((x + y) % 3 == 0));
  TMemoryStream bmp, out;
  bilevel.SaveToStream(bmp);
  bmp.SetPosition(0);
  ASSERT_TRUE(p.ConvertImage(bmp, out, png));
  const std::string onebit = Write(dir, "onebit.png", out.Bytes());
  const std::string check = Tool({"pngcheck", "-v", onebit});
  EXPECT_NE(check.find("1-bit palette"), std::string::npos) << check;
  EXPECT_NE(check.find("2 palette entries"), std::string::npos) << check;
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
  EXPECT_EQ(MaxDiff(Magick({onebit}), RgbOf(bilevel)), 0);

  // A colour picture: PNG exactly, GIF exactly (64 colours), JPEG closely.
  const std::string src = MakePng(2, 8, W, H);
  const std::string srcPath = Write(dir, "src.png", src);
  const std::string gif64 = (dir / "src64.png").string();
  Tool({"convert", srcPath, "-colors", "64", "PNG24:" + gif64});
  // JPEG is lossy (quality 75, subsampled colour): a smooth picture, compared loosely.
  const std::string smooth = (dir / "smooth.png").string();
  Tool({"convert", "-size", "23x11", "gradient:red-blue", "PNG24:" + smooth});
  struct Case {
    uint32_t id;
    const char* name;
    std::string source;
    int tolerance;
  };
  for (const Case& c : {Case{png, "out.png", src, 0}, Case{gif, "out.gif", orvtest::ReadFileBytes(gif64), 0},
                        Case{jpeg, "out.jpg", orvtest::ReadFileBytes(smooth), 24}}) {
    TMemoryStream in(c.source), result;
    ASSERT_TRUE(p.ConvertImage(in, result, c.id)) << c.name;
    const std::string path = Write(dir, c.name, result.Bytes());
    const std::string source = Write(dir, std::string("source_") + c.name + ".png", c.source);
    EXPECT_LE(MaxDiff(Magick({path}), Magick({source})), c.tolerance) << c.name;
  }
  EXPECT_NE(Tool({"pngcheck", "-v", (dir / "out.png").string()}).find("No errors detected"), std::string::npos);
  TMemoryStream junk(std::string("no picture")), nothing;
  EXPECT_FALSE(p.ConvertImage(junk, nothing, png));
}

TEST(PicassoPictures, SaveAsCCITT4TIFFThresholdsToGroup4) {
  ORV_REQUIRE_TOOL("convert");
  ORV_REQUIRE_TOOL("tiffinfo");
  orvtest::TempDir dir;
  Bitmap target(1, 1);
  CairoDevice d(target);
  TPDFPicasso p;
  TGDIPlusSettings s;
  s.UseGDIPlus = true;
  p.BeginGDIPlus(&d, s);
  const std::string src = MakePng(2, 8, W, H);
  TMemoryStream in(src), out;
  ASSERT_TRUE(p.SaveAsCCITT4TIFF(in, out));
  const std::string tif = Write(dir, "g4.tif", out.Bytes());
  const std::string info = Tool({"tiffinfo", tif});
  EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
  EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
  // Pixels: black where the source's luminance is below 128.
  const std::string rgb = Magick({Write(dir, "src.png", src)});
  std::string want;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    const double l = 0.299 * uint8_t(rgb[i]) + 0.587 * uint8_t(rgb[i + 1]) + 0.114 * uint8_t(rgb[i + 2]);
    want += std::string(3, l < 128 ? '\0' : '\xFF');
  }
  EXPECT_EQ(MaxDiff(Magick({tif}), want), 0);
}

// A JPEG picture handed to DrawGraphic is saved as JPEG data, loaded and drawn like a stream.
TEST(PicassoPictures, DrawGraphicDrawsJpegPictures) {
  Bitmap source(16, 8, pf24bit);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) source.SetPixel(x, y, x < 8 ? 0x0000C8u : 0xC80000u);  // red, then blue
  TPDFJPEGImage jpeg;
  jpeg.Quality = 95;
  jpeg.AssignBitmap(source);
  Bitmap page(16, 8, pf24bit);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) page.SetPixel(x, y, 0xFFFFFF);
  {
    CairoDevice d(page);
    TPDFPicasso p;
    TGDIPlusSettings s;
    s.UseGDIPlus = true;
    p.BeginGDIPlus(&d, s);
    p.DrawGraphic(&jpeg, 0, 0, 16, 0, 0, 8);
  }
  for (const auto& [x, want] : {std::pair{2, 0x0000C8u}, std::pair{13, 0xC80000u}})
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(int((page.GetPixel(x, 4) >> (8 * k)) & 0xFF), int((want >> (8 * k)) & 0xFF), 6) << x;
}
