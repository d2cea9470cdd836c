#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/images/PDFJPEGImage.h"
#include "platform/Gdi.h"
#include "platform/RecordingDevice.h"
#include "support/TestSupport.h"

using plat::Bitmap;
using plat::TMemoryStream;

namespace {

uint32_t Rgb(int r, int g, int b) { return uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16); }

// A 37 x 23 picture (sizes that are no multiple of the 8 x 8 blocks) with smooth colours.
Bitmap Picture() {
  Bitmap b(37, 23, plat::pf24bit);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) b.SetPixel(x, y, Rgb(x * 6, y * 10, 128 + (x - y) * 2));
  return b;
}

std::string Ppm(const Bitmap& b) {
  std::string s = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      uint32_t c = b.GetPixel(x, y);
      s += {char(c & 0xFF), char((c >> 8) & 0xFF), char((c >> 16) & 0xFF)};
    }
  return s;
}

// Pixels of a binary PPM or PGM file as packed colours.
std::vector<uint32_t> PnmPixels(const std::string& pnm, int& w, int& h) {
  std::vector<std::string> fields;
  size_t p = 0;
  while (fields.size() < 4) {
    while (p < pnm.size() && isspace(uint8_t(pnm[p]))) ++p;
    size_t q = p;
    while (q < pnm.size() && !isspace(uint8_t(pnm[q]))) ++q;
    fields.push_back(pnm.substr(p, q - p));
    p = q;
  }
  ++p;
  w = std::stoi(fields[1]);
  h = std::stoi(fields[2]);
  const bool grey = fields[0] == "P5";
  std::vector<uint32_t> out;
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* px = reinterpret_cast<const uint8_t*>(pnm.data() + p + (grey ? i : 3 * i));
    out.push_back(grey ? Rgb(px[0], px[0], px[0]) : Rgb(px[0], px[1], px[2]));
  }
  return out;
}

std::string Save(TPDFJPEGImage& j) {
  TMemoryStream s;
  j.SaveToStream(s);
  return s.Bytes();
}

void Load(TPDFJPEGImage& j, const std::string& bytes) {
  TMemoryStream s(bytes);
  j.LoadFromStream(s);
}

std::string Encode(const Bitmap& b, int quality = 90) {
  TPDFJPEGImage j;
  j.Quality = uint8_t(quality);
  j.AssignBitmap(b);
  return Save(j);
}

// Records the CMYK values it is asked to convert; answers with C, M and Y as R, G and B.
class TRecordingManager : public TPDFSimpleColorManager {
 public:
  mutable std::set<std::array<double, 4>> seen;
  void CMYKToRGB(const TPDFCMYK& CMYK, TPDFRGB& RGB) const override {
    seen.insert(CMYK);
    RGB = {CMYK[0], CMYK[1], CMYK[2]};
  }
  using TPDFSimpleColorManager::CMYKToRGB;
};

// A CMYK JPEG (Adobe marker, samples stored inverted) of one colour, made by ImageMagick.
std::string CmykJpeg(const orvtest::TempDir& dir, const std::string& colour) {
  const auto file = dir / "cmyk.jpg";
  auto r = orvtest::RunTool({"convert", "-size", "16x8", "xc:" + colour, "-colorspace", "CMYK", "-quality", "100", file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return orvtest::ReadFileBytes(file);
}

struct TDefaults {
  TJPEGPixelFormat format = TPDFJPEGImage::DefaultPixelFormat;
  ~TDefaults() { TPDFJPEGImage::DefaultPixelFormat = format; }
};

}  // namespace

TEST(PDFJPEGImage, EmptyPictureSavesNothing) {
  TPDFJPEGImage j;
  EXPECT_TRUE(j.Empty());
  EXPECT_EQ(Save(j), "");
  EXPECT_TRUE(j.GetBitmap().Empty());
  TPDFJPEGImage k;
  k.AssignBitmap(Bitmap());
  EXPECT_EQ(Save(k), "");
}

TEST(PDFJPEGImage, OnePixelBaselineAtQuality90) {
  Bitmap one(1, 1, plat::pf24bit);
  one.SetPixel(0, 0, Rgb(200, 30, 60));
  const std::string jpeg = Encode(one);
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
  EXPECT_NE(jpeg.find("\xff\xc0"), std::string::npos);  // baseline frame
  EXPECT_EQ(jpeg.find("\xff\xc2"), std::string::npos);  // no progressive frame
  TPDFJPEGImage back;
  Load(back, jpeg);
  EXPECT_EQ(back.Width(), 1);
  EXPECT_EQ(back.Height(), 1);
  EXPECT_FALSE(back.Progressive);
  EXPECT_FALSE(back.Grayscale());
  EXPECT_FALSE(back.Empty());
}

// The same library with the same settings: our encoder gives cjpeg's bytes, our decoder gives
// djpeg's pixels (24-bit, and quantized to 236 colours as the 8-bit pixel format does).
TEST(PDFJPEGImage, AgreesWithCjpegAndDjpeg) {
  ORV_REQUIRE_TOOL("cjpeg");
  ORV_REQUIRE_TOOL("djpeg");
  const Bitmap pic = Picture();
  for (int q : {90, 75, 20}) {
    auto ref = orvtest::RunTool({"cjpeg", "-quality", std::to_string(q), "-baseline"}, Ppm(pic));
    ASSERT_EQ(ref.exit_code, 0) << ref.err;
    EXPECT_EQ(Encode(pic, q), ref.out) << "quality " << q;
  }
  const std::string jpeg = Encode(pic);
  TDefaults keep;
  struct Case {
    TJPEGPixelFormat format;
    std::vector<std::string> args;
    plat::TPixelFormat bits;
  } cases[] = {{jf24Bit, {"djpeg", "-pnm"}, plat::pf24bit}, {jf8Bit, {"djpeg", "-pnm", "-colors", "236"}, plat::pf8bit}};
  for (const Case& c : cases) {
    TPDFJPEGImage::DefaultPixelFormat = c.format;  // as on a screen of 256 colours
    TPDFJPEGImage j;
    Load(j, jpeg);
    const Bitmap& b = j.GetBitmap();
    ASSERT_EQ(b.PixelFormat(), c.bits);
    if (c.bits == plat::pf8bit) {
      EXPECT_LE(b.Palette().size(), 236u);
    }
    auto ref = orvtest::RunTool(c.args, jpeg);
    ASSERT_EQ(ref.exit_code, 0) << ref.err;
    int w = 0, h = 0;
    std::vector<uint32_t> theirs = PnmPixels(ref.out, w, h);
    ASSERT_EQ(w, 37);
    ASSERT_EQ(h, 23);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(b.GetPixel(x, y), theirs[size_t(y * w + x)]) << x << "," << y;
  }
}

TEST(PDFJPEGImage, GreyscaleDecodesToAGreyPaletteOfAtMost236Levels) {
  ORV_REQUIRE_TOOL("cjpeg");
  ORV_REQUIRE_TOOL("djpeg");
  auto grey = orvtest::RunTool({"cjpeg", "-grayscale", "-quality", "95"}, Ppm(Picture()));
  ASSERT_EQ(grey.exit_code, 0) << grey.err;
  TPDFJPEGImage j;
  Load(j, grey.out);
  EXPECT_TRUE(j.Grayscale());
  const Bitmap& b = j.GetBitmap();
  ASSERT_EQ(b.PixelFormat(), plat::pf8bit);
  ASSERT_LE(b.Palette().size(), 236u);
  for (const auto& e : b.Palette()) ASSERT_TRUE(e.Red == e.Green && e.Green == e.Blue);
  auto ref = orvtest::RunTool({"djpeg", "-pnm", "-colors", "236"}, grey.out);
  ASSERT_EQ(ref.exit_code, 0) << ref.err;
  int w = 0, h = 0;
  std::vector<uint32_t> theirs = PnmPixels(ref.out, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(b.GetPixel(x, y), theirs[size_t(y * w + x)]) << x << "," << y;
}

TEST(PDFJPEGImage, CmykGoesThroughTheColourManagerWithTheInversionSwitch) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  // White is stored with all four samples 255.
  const std::string white = CmykJpeg(dir, "white");
  TRecordingManager manager;
  TPDFJPEGImage j;
  j.SetColorManager(&manager);
  Load(j, white);
  const Bitmap& b = j.GetBitmap();
  ASSERT_EQ(b.PixelFormat(), plat::pf24bit);
  EXPECT_EQ(manager.seen, (std::set<std::array<double, 4>>{{0, 0, 0, 0}}));
  EXPECT_EQ(b.GetPixel(3, 3), 0u);  // C, M, Y = 0 given back as R, G, B
  manager.seen.clear();
  j.DecodeUninvertedCMYK();
  EXPECT_TRUE(j.UninvertedCMYK());
  EXPECT_EQ(manager.seen, (std::set<std::array<double, 4>>{{1, 1, 1, 1}}));
  EXPECT_EQ(j.GetBitmap().GetPixel(3, 3), Rgb(255, 255, 255));
  manager.seen.clear();
  j.DecodeUninvertedCMYK();  // once only
  EXPECT_TRUE(manager.seen.empty());

  // The picture's own manager turns no ink into white and full ink into a dark colour.
  TPDFJPEGImage own;
  Load(own, white);
  EXPECT_EQ(own.GetBitmap().GetPixel(0, 0), Rgb(255, 255, 255));
  own.DecodeUninvertedCMYK();
  const uint32_t full = own.GetBitmap().GetPixel(0, 0);
  TPDFSimpleColorManager reference;
  const TPDFRGB dark = reference.CMYKToRGB({1, 1, 1, 1});
  EXPECT_EQ(full, reference.RGBToColorRef(dark));
  EXPECT_LT(full & 0xFF, 64u);
}

namespace {

// Draws the picture through the picture class into Rect of a recording device; the device's log
// lines of images and the last image drawn.
std::vector<std::string> DrawnImages(plat::Graphic& Picture, const plat::TRect& Rect, plat::Image* Drawn = nullptr) {
  plat::RecordingDevice device(200, 100);
  plat::gdi::DC dc(device);
  Picture.Draw(dc, Rect);
  std::vector<std::string> images;
  for (const std::string& line : device.Log)
    if (line.rfind("image ", 0) == 0) images.push_back(line);
  if (Drawn) *Drawn = device.LastImage;
  return images;
}

// Pixel X, Y of a drawn image as a packed colour (0xFF000000 when not opaque).
uint32_t DrawnPixel(const plat::Image& I, int X, int Y) {
  const uint8_t* p = I.Pixel(X, Y);
  return p[3] == 255 ? Rgb(p[2], p[1], p[0]) : 0xFF000000u;
}

}  // namespace

// Draw paints the decoded bitmap stretched into the rectangle; the size setters change nothing.
TEST(PDFJPEGImage, DrawStretchesTheDecodedBitmapAndTheSizeStaysTheData) {
  const std::string jpeg = Encode(Picture(), 95);
  TPDFJPEGImage j;
  Load(j, jpeg);
  plat::Image drawn;
  EXPECT_EQ(DrawnImages(j, {10, 20, 84, 43}, &drawn),
            (std::vector<std::string>{"image 37x23 10,20 84,20 10,43 nearest alpha=1"}));
  const Bitmap& decoded = j.GetBitmap();
  ASSERT_EQ(drawn.Width, 37);
  ASSERT_EQ(drawn.Height, 23);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) ASSERT_EQ(DrawnPixel(drawn, x, y), decoded.GetPixel(x, y)) << x << "," << y;

  plat::Graphic& picture = j;
  picture.SetWidth(5);
  picture.SetHeight(500);
  EXPECT_EQ(j.Width(), 37);
  EXPECT_EQ(j.Height(), 23);
  EXPECT_EQ(j.JPEGBytes(), jpeg);

  TPDFJPEGImage empty;
  EXPECT_TRUE(DrawnImages(empty, {0, 0, 10, 10}).empty());
}

// A CMYK picture draws as its own decoding shows it: through its colour manager, with the
// inversion switch.
TEST(PDFJPEGImage, DrawShowsTheCmykConversion) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  TPDFJPEGImage j;
  Load(j, CmykJpeg(dir, "white"));
  plat::Image drawn;
  ASSERT_EQ(DrawnImages(j, {0, 0, 32, 16}, &drawn).size(), 1u);
  EXPECT_EQ(DrawnPixel(drawn, 5, 5), Rgb(255, 255, 255));
  j.DecodeUninvertedCMYK();
  ASSERT_EQ(DrawnImages(j, {0, 0, 32, 16}, &drawn).size(), 1u);
  TPDFSimpleColorManager reference;
  EXPECT_EQ(DrawnPixel(drawn, 5, 5), reference.RGBToColorRef(reference.CMYKToRGB({1, 1, 1, 1})));
}

TEST(PDFJPEGImage, DamagedAndHostileData) {
  const std::string good = Encode(Picture());
  // Not a JPEG: the header cannot be read.
  TPDFJPEGImage bad;
  EXPECT_THROW(Load(bad, "GIF89a and more bytes"), EJPEGError);
  // Cut short: the library ends the data and the picture decodes what it holds.
  TPDFJPEGImage cut;
  const size_t scan = good.find("\xff\xda");
  ASSERT_NE(scan, std::string::npos);
  Load(cut, good.substr(0, scan + (good.size() - scan) / 2));
  EXPECT_EQ(cut.GetBitmap().Width(), 37);
  // Cut inside the header: an error, raised and not fatal to the process.
  TPDFJPEGImage head;
  EXPECT_THROW(Load(head, good.substr(0, 30)), EJPEGError);
  // A frame over the bitmap budget reads its header but is refused when decoded.
  TOrvelPDFLimits::TScope keep;
  TOrvelPDFLimits::SetBitmapPixelCap(37 * 23 - 1);
  TPDFJPEGImage big;
  Load(big, good);
  EXPECT_EQ(big.Width(), 37);
  EXPECT_THROW(big.GetBitmap(), EJPEGError);
}

TEST(PDFJPEGImage, DataRecordsSharingAndStreams) {
  const std::string jpeg = Encode(Picture());
  TPDFJPEGImage a, b;
  Load(a, jpeg);
  b.Assign(a);
  EXPECT_TRUE(b.Equals(a));
  EXPECT_EQ(b.Width(), 37);
  // Compressing one of two holders gives it new data; the other keeps the old record.
  Bitmap red(5, 4, plat::pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) red.SetPixel(x, y, Rgb(255, 0, 0));
  b.AssignBitmap(red);
  EXPECT_FALSE(b.Equals(a));
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(Save(a), jpeg);
  TPDFJPEGImage c;
  Load(c, Save(b));
  EXPECT_EQ(c.Height(), 4);
  EXPECT_NEAR(int(c.GetBitmap().GetPixel(2, 2) & 0xFF), 255, 3);

  // ReadData / WriteData: a 32-bit count and the bytes.
  TMemoryStream s;
  a.WriteData(s);
  EXPECT_EQ(s.GetSize(), int64_t(4 + jpeg.size()));
  s.SetPosition(0);
  TPDFJPEGImage d;
  d.ReadData(s);
  EXPECT_EQ(d.JPEGBytes(), jpeg);
  TMemoryStream shortStream(s.Bytes().substr(0, 100));
  EXPECT_THROW(d.ReadData(shortStream), plat::EStreamError);

  // The decoded picture as a BMP file.
  TMemoryStream bmp;
  a.SaveBitmapToStream(bmp);
  bmp.SetPosition(0);
  Bitmap fromBmp;
  fromBmp.LoadFromStream(bmp);
  EXPECT_EQ(fromBmp.Width(), 37);
  EXPECT_EQ(fromBmp.GetPixel(10, 10), a.GetBitmap().GetPixel(10, 10));
}

TEST(PDFJPEGImage, ProgressCanAbandonQuietly) {
  const std::string jpeg = Encode(Picture());
  std::vector<int> stages;
  TPDFJPEGImage j;
  Load(j, jpeg);
  j.OnProgress = [&](const TJPEGProgress& p) {
    stages.push_back(p.Stage);
    return true;
  };
  EXPECT_EQ(j.GetBitmap().Width(), 37);
  ASSERT_GE(stages.size(), 2u);
  EXPECT_EQ(stages.front(), 0);
  EXPECT_EQ(stages.back(), 2);

  TPDFJPEGImage stop;
  Load(stop, jpeg);
  stop.OnProgress = [](const TJPEGProgress&) { return false; };
  EXPECT_NO_THROW(stop.GetBitmap());

  TPDFJPEGImage enc;
  enc.OnProgress = [](const TJPEGProgress&) { return false; };
  enc.AssignBitmap(Picture());
  EXPECT_EQ(Save(enc), "");
}
