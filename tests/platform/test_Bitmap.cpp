#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Gdi.h"
#include "platform/Metafile.h"
#include "platform/RecordingDevice.h"
#include "support/TestSupport.h"

using plat::Bitmap;
using plat::TMemoryStream;

namespace {

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (uint32_t{g} << 8) | (uint32_t{b} << 16); }

// A small picture with distinct colours in every pixel of a 24-bit bitmap.
Bitmap Sample24(int w, int h) {
  Bitmap b(w, h, plat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, Rgb(uint8_t(x * 40), uint8_t(y * 50), uint8_t(200 - x * 10)));
  return b;
}

uint32_t Le32At(const std::string& s, size_t off) {
  return uint8_t(s[off]) | (uint8_t(s[off + 1]) << 8) | (uint8_t(s[off + 2]) << 16) | (uint32_t(uint8_t(s[off + 3])) << 24);
}

}  // namespace

TEST(Bitmap, RowsArePaddedToFourBytesAndTopDown) {
  struct { plat::TPixelFormat f; int w; int64_t stride; } cases[] = {
      {plat::pf1bit, 33, 8}, {plat::pf4bit, 9, 8}, {plat::pf8bit, 5, 8}, {plat::pf24bit, 3, 12}, {plat::pf32bit, 3, 12}};
  for (auto& c : cases) {
    Bitmap b(c.w, 2, c.f);
    EXPECT_EQ(b.Stride(), c.stride) << int(c.f);
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), c.stride);
  }
  Bitmap b(2, 2, plat::pf24bit);
  b.SetPixel(1, 0, Rgb(1, 2, 3));
  EXPECT_EQ(b.ScanLine(0)[3], 3);  // blue first
  EXPECT_EQ(b.ScanLine(0)[5], 1);
}

// A bitmap made without zeroing, once its pixels are written, is the same bitmap byte for byte
// (row padding included) as one made zeroed and written the same way.
TEST(Bitmap, UnfilledBitmapWrittenWholeMatchesAZeroedOne) {
  struct { plat::TPixelFormat f; int w; } cases[] = {{plat::pf8bit, 5}, {plat::pf24bit, 3}, {plat::pf24bit, 7}, {plat::pf32bit, 3}};
  for (auto& c : cases) {
    Bitmap zeroed(c.w, 3, c.f), unfilled(c.w, 3, c.f, plat::NoFill);
    ASSERT_EQ(unfilled.Stride(), zeroed.Stride()) << int(c.f);
    ASSERT_EQ(unfilled.Width(), c.w);
    ASSERT_EQ(unfilled.Height(), 3);
    for (int32_t y = 0; y < 3; ++y) {
      const int64_t used = unfilled.RowBytes();
      for (int64_t i = used; i < unfilled.Stride(); ++i) EXPECT_EQ(unfilled.ScanLine(y)[i], 0) << int(c.f) << " row " << y;
      for (int64_t i = 0; i < used; ++i) zeroed.ScanLine(y)[i] = unfilled.ScanLine(y)[i] = uint8_t(7 * y + i + 1);
    }
    plat::TMemoryStream a, b;
    zeroed.SaveToStream(a);
    unfilled.SaveToStream(b);
    EXPECT_EQ(std::string(a.Memory(), size_t(a.GetSize())), std::string(b.Memory(), size_t(b.GetSize()))) << int(c.f);
  }
  EXPECT_THROW(Bitmap(-1, 2, plat::pf24bit, plat::NoFill), plat::EBitmapError);
}

TEST(Bitmap, SizeChangesKeepTheOverlapAndRefuseAbsurdSizes) {
  Bitmap b = Sample24(4, 3);
  b.SetSize(2, 5);
  EXPECT_EQ(b.GetPixel(1, 2), Rgb(40, 100, 190));
  EXPECT_EQ(b.GetPixel(1, 4), 0u);
  // A 1-bit bitmap cut to a narrower width leaves no stray bits in the padding.
  Bitmap m(8, 1, plat::pf1bit);
  for (int x = 0; x < 8; ++x) m.SetIndex(x, 0, 1);
  m.SetSize(3, 1);
  EXPECT_EQ(m.ScanLine(0)[0], 0xE0);
  EXPECT_THROW(b.SetSize(-1, 1), plat::EBitmapError);
  EXPECT_THROW(b.SetSize(0x7FFFFFFF, 0x7FFFFFFF), plat::EBitmapError);
  EXPECT_EQ(b.Width(), 2);  // unchanged after a refusal
  // The picture class's size setters resize a bitmap the same way.
  plat::Graphic& picture = b;
  picture.SetWidth(3);
  picture.SetHeight(1);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 1);
  EXPECT_EQ(b.GetPixel(1, 0), Rgb(40, 0, 190));
}

namespace {

// A picture known only by its file bytes: it draws through the picture class's default.
class TFilePicture : public plat::Graphic {
 public:
  TFilePicture(std::string Bytes, int32_t W, int32_t H) : bytes_(std::move(Bytes)), w_(W), h_(H) {}
  int32_t Width() const override { return w_; }
  int32_t Height() const override { return h_; }
  void LoadFromStream(plat::TStream&) override {}
  void SaveToStream(plat::TStream& Stream) const override { Stream.WriteString(bytes_); }

 private:
  std::string bytes_;
  int32_t w_, h_;
};

// The pixels of a drawn picture as packed colours, row by row (opaque pixels only).
std::vector<uint32_t> Packed(const plat::Image& I) {
  std::vector<uint32_t> out;
  for (int y = 0; y < I.Height; ++y)
    for (int x = 0; x < I.Width; ++x) {
      const uint8_t* p = I.Pixel(x, y);
      out.push_back(p[3] == 255 ? Rgb(p[2], p[1], p[0]) : 0xFF000000u);
    }
  return out;
}

std::vector<uint32_t> Packed(const Bitmap& B) {
  std::vector<uint32_t> out;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) out.push_back(B.GetPixel(x, y));
  return out;
}

}  // namespace

// Pictures draw stretched into a rectangle (mirrored when it is turned round): a bitmap its
// pixels, any other picture what its file decodes to; an empty picture or one whose file the
// codecs cannot read draws nothing.
TEST(Bitmap, PicturesDrawStretchedIntoARectangle) {
  const Bitmap b = Sample24(4, 3);
  TMemoryStream bmp;
  b.SaveToStream(bmp);
  Bitmap own = b;
  TFilePicture file(bmp.Bytes(), 4, 3);
  TFilePicture damaged("BM not really", 4, 3);
  plat::Metafile metafile;
  Bitmap empty;
  struct Case {
    const char* what;
    plat::Graphic* picture;
    plat::TRect rect;
    const char* logged;  // nullptr: nothing drawn
  } cases[] = {
      {"bitmap", &own, {10, 20, 18, 29}, "image 4x3 10,20 18,20 10,29 nearest alpha=1"},
      {"bitmap turned round", &own, {18, 29, 10, 20}, "image 4x3 18,29 10,29 18,20 nearest alpha=1"},
      {"BMP file", &file, {0, 0, 40, 30}, "image 4x3 0,0 40,0 0,30 nearest alpha=1"},
      {"damaged file", &damaged, {0, 0, 40, 30}, nullptr},
      {"empty metafile", &metafile, {0, 0, 40, 30}, nullptr},
      {"empty bitmap", &empty, {0, 0, 40, 30}, nullptr},
  };
  for (const Case& c : cases) {
    plat::RecordingDevice device(64, 64);
    plat::gdi::DC dc(device);
    c.picture->Draw(dc, c.rect);
    std::vector<std::string> images;
    for (const std::string& line : device.Log)
      if (line.rfind("image ", 0) == 0) images.push_back(line);
    if (!c.logged) {
      EXPECT_TRUE(images.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(images.size(), 1u) << c.what;
    EXPECT_EQ(images[0], c.logged) << c.what;
    EXPECT_EQ(Packed(device.LastImage), Packed(b)) << c.what;
  }
}

TEST(Bitmap, FormatConversions) {
  Bitmap b = Sample24(5, 4);
  Bitmap c = b;
  c.SetPixelFormat(plat::pf32bit);
  c.SetPixelFormat(plat::pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(c.GetPixel(x, y), b.GetPixel(x, y));

  // To 1 bit: nearest of black and white; an indexed bitmap expands through its palette.
  Bitmap g(3, 1, plat::pf24bit);
  g.SetPixel(0, 0, Rgb(10, 20, 30));
  g.SetPixel(1, 0, Rgb(250, 200, 240));
  g.SetPixel(2, 0, Rgb(130, 130, 130));
  g.SetPixelFormat(plat::pf1bit);
  EXPECT_EQ(g.Palette().size(), 2u);
  EXPECT_EQ(g.GetIndex(0, 0), 0);
  EXPECT_EQ(g.GetIndex(1, 0), 1);
  EXPECT_EQ(g.GetIndex(2, 0), 1);
  g.SetPixelFormat(plat::pf24bit);
  EXPECT_EQ(g.GetPixel(1, 0), Rgb(255, 255, 255));

  // An 8-bit bitmap with a two-entry palette keeps its indices and palette when made 1-bit.
  Bitmap p(9, 1, plat::pf8bit);
  p.SetPalette({{255, 0, 0}, {0, 0, 255}});
  for (int x = 0; x < 9; ++x) p.SetIndex(x, 0, uint8_t(x % 2));
  p.SetPixelFormat(plat::pf1bit);
  EXPECT_EQ(p.Palette(), (std::vector<plat::TPaletteEntry>{{255, 0, 0}, {0, 0, 255}}));
  EXPECT_EQ(p.ScanLine(0)[0], 0x55);
  EXPECT_EQ(p.ScanLine(0)[1], 0x00);
}

TEST(Bitmap, BmpRoundTripsEveryFormat) {
  for (auto f : {plat::pf1bit, plat::pf4bit, plat::pf8bit, plat::pf24bit, plat::pf32bit}) {
    Bitmap b = Sample24(7, 3);
    b.SetPixelFormat(f);
    b.XPelsPerMeter = 3780;
    b.YPelsPerMeter = 11811;
    TMemoryStream s;
    b.SaveToStream(s);
    const std::string& bytes = s.Bytes();
    ASSERT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(Le32At(bytes, 14), 40u);        // information header size
    EXPECT_EQ(Le32At(bytes, 38), 3780u);      // resolution where callers patch it
    EXPECT_EQ(Le32At(bytes, 42), 11811u);
    EXPECT_EQ(Le32At(bytes, 2), bytes.size());
    s.SetPosition(0);
    Bitmap r;
    r.LoadFromStream(s);
    ASSERT_EQ(r.PixelFormat(), f);
    ASSERT_EQ(r.Width(), 7);
    EXPECT_EQ(r.XPelsPerMeter, 3780);
    EXPECT_EQ(r.Palette(), b.Palette());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(r.GetPixel(x, y), b.GetPixel(x, y)) << int(f) << " " << x << "," << y;
  }
}

TEST(Bitmap, HostileBmpDataIsRefusedWithoutChange) {
  Bitmap b = Sample24(4, 4);
  TMemoryStream s;
  b.SaveToStream(s);
  const std::string good = s.Bytes();
  auto patched = [&](size_t off, uint32_t v) {
    std::string t = good;
    for (int i = 0; i < 4; ++i) t[off + i] = char((v >> (8 * i)) & 0xFF);
    return t;
  };
  const std::string cases[] = {
      good.substr(0, good.size() - 1),  // last row cut short
      "BM" + std::string(40, '\0'),     // header of no known size
      patched(18, 0x7FFFFFFF),          // a width far beyond the data
      patched(22, 0x80000000),          // the most negative height
      patched(30, 1),                   // run-length compression
      "PK" + good.substr(2),
  };
  for (const std::string& c : cases) {
    Bitmap r = Sample24(1, 1);
    TMemoryStream in(c);
    EXPECT_THROW(r.LoadFromStream(in), plat::EBitmapError);
    EXPECT_EQ(r.Width(), 1);
  }
}

// A 118-byte file claiming 2^31-1 x 2^31-1 pixels at 32 bits (the row size times the height does
// not fit 64 bits), and a picture over the pixel budget: refused before anything is allocated.
TEST(Bitmap, HugeSizesAndTheBudgetAreCheckedBeforeAllocation) {
  std::string probe = "BM";
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) probe.push_back(char((v >> (8 * i)) & 0xFF));
  };
  le(118, 4), le(0, 4), le(54, 4);                          // file header, pixels at 54
  le(40, 4), le(0x7FFFFFFF, 4), le(0x7FFFFFFF, 4), le(1, 2), le(32, 2);  // size, planes, depth
  le(0, 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4);  // no compression
  probe.resize(118, '\x7F');
  ASSERT_EQ(probe.size(), 118u);
  const int64_t saved = Bitmap::PixelBudget();
  for (int64_t budget : {int64_t{0}, int64_t{1} << 62}) {  // the default, and a budget that lets it by
    Bitmap::SetPixelBudget(budget);
    Bitmap r;
    TMemoryStream in(probe);
    EXPECT_THROW(r.LoadFromStream(in), plat::EBitmapError) << budget;
  }
  // A whole 4 x 4 file: read under a budget of 16 pixels, refused under 15.
  TMemoryStream s;
  Sample24(4, 4).SaveToStream(s);
  Bitmap::SetPixelBudget(16);
  TMemoryStream fits(s.Bytes());
  Bitmap r;
  EXPECT_NO_THROW(r.LoadFromStream(fits));
  EXPECT_EQ(r.Width(), 4);
  Bitmap::SetPixelBudget(15);
  TMemoryStream over(s.Bytes());
  Bitmap o = Sample24(1, 1);
  EXPECT_THROW(o.LoadFromStream(over), plat::EBitmapError);
  EXPECT_EQ(o.Width(), 1);
  Bitmap::SetPixelBudget(saved);
}

// ImageMagick reads what we write and writes what we read (top-down, 16-bit and bit-field files).
TEST(Bitmap, AgreesWithImageMagick) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  Bitmap b = Sample24(6, 5);
  {
    TMemoryStream s;
    b.SaveToStream(s);
    orvtest::WriteFileBytes(dir / "ours.bmp", s.Bytes());
  }
  auto rgb = orvtest::RunTool({"convert", (dir / "ours.bmp").string(), "rgb:-"});
  ASSERT_EQ(rgb.exit_code, 0) << rgb.err;
  ASSERT_EQ(rgb.out.size(), 6u * 5 * 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(rgb.out.data()) + (y * 6 + x) * 3;
      ASSERT_EQ(Rgb(p[0], p[1], p[2]), b.GetPixel(x, y));
    }

  // ImageMagick's own files: a 16-bit 5-6-5 bit-field file with a 124-byte header, an 8-bit
  // palette file with a 40-byte header and a run-length 8-bit file.
  struct { const char* args; const char* kind; int tolerance; } cases[] = {
      {"-define bmp:subtype=RGB565", "BMP:", 8}, {"-type Palette", "BMP3:", 0}, {"-type Palette -compress RLE", "BMP3:", 0}};
  for (auto& c : cases) {
    std::vector<std::string> argv = {"convert", (dir / "ours.bmp").string()};
    std::istringstream words(c.args);
    for (std::string w; words >> w;) argv.push_back(w);
    argv.push_back(c.kind + (dir / "theirs.bmp").string());
    auto r = orvtest::RunTool(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string theirs = orvtest::ReadFileBytes(dir / "theirs.bmp");
    if (std::string(c.args).find("RLE") != std::string::npos) {
      ASSERT_EQ(Le32At(theirs, 30), 1u);  // RLE8 indeed
    }
    TMemoryStream in(theirs);
    Bitmap t;
    t.LoadFromStream(in);
    ASSERT_EQ(t.Width(), 6);
    ASSERT_EQ(t.Height(), 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x)
        for (int k = 0; k < 3; ++k) {
          int d = int((t.GetPixel(x, y) >> (8 * k)) & 0xFF) - int((b.GetPixel(x, y) >> (8 * k)) & 0xFF);
          ASSERT_LE(std::abs(d), c.tolerance) << c.args << " " << x << "," << y;
        }
  }
}
