#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/images/OrvelPDFPNG.h"
#include "support/HeapMeasure.h"
#include "support/TestSupport.h"

using plat::Bitmap;
using plat::TMemoryStream;
using namespace std::string_literals;

namespace {

uint32_t Rgb(int r, int g, int b) { return uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16); }

uint32_t BE32(const std::string& s, size_t off) {
  return (uint32_t(uint8_t(s[off])) << 24) | (uint32_t(uint8_t(s[off + 1])) << 16) | (uint32_t(uint8_t(s[off + 2])) << 8) |
         uint8_t(s[off + 3]);
}

std::string BE32Bytes(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A chunk with its CRC (built here with zlib, independent of the unit under test).
std::string Chunk(const std::string& type, const std::string& data) {
  std::string td = type + data;
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(td.data()), uInt(td.size())));
  return BE32Bytes(uint32_t(data.size())) + td + BE32Bytes(crc);
}

const std::string kSig("\x89PNG\r\n\x1a\n", 8);

std::string Ihdr(uint32_t w, uint32_t h, int depth, int type, int interlace = 0) {
  return Chunk("IHDR", BE32Bytes(w) + BE32Bytes(h) + std::string{char(depth), char(type), 0, 0, char(interlace)});
}

// The chunks of a PNG file: type -> data (the last of a kind), and their order.
struct TChunks {
  std::vector<std::string> order;
  std::map<std::string, std::string> data;
};
TChunks ParseChunks(const std::string& png) {
  TChunks c;
  EXPECT_EQ(png.substr(0, 8), kSig);
  for (size_t p = 8; p + 12 <= png.size();) {
    uint32_t len = BE32(png, p);
    std::string type = png.substr(p + 4, 4);
    c.order.push_back(type);
    c.data[type] = png.substr(p + 8, len);
    std::string td = png.substr(p + 4, 4 + len);
    EXPECT_EQ(BE32(png, p + 8 + len), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(td.data()), uInt(td.size())))) << type;
    p += 12 + len;
  }
  return c;
}

// A 19 x 13 picture (odd sizes exercise every Adam7 pass edge) with many colours.
Bitmap Picture() {
  Bitmap b(19, 13, plat::pf24bit);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 19; ++x) b.SetPixel(x, y, Rgb(x * 13 + y * 3, 255 - y * 19, (x * y * 7) ^ 0x5A));
  return b;
}
Bitmap AlphaPicture() {
  Bitmap m(19, 13, plat::pf24bit);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 19; ++x) m.SetPixel(x, y, Rgb(0, 0, (x * 17 + y * 11) & 0xFF));
  return m;
}

std::string Write(const TPNGWriter& w) {
  TMemoryStream s;
  w.SaveToStream(s);
  return s.Bytes();
}

TPNGReader Read(const std::string& png, bool positionsOnly = false, bool reduce = false) {
  TPNGReader r;
  r.PositionsOnly = positionsOnly;
  r.ReduceColor16 = r.ReduceAlpha16 = reduce;
  TMemoryStream s(png);
  r.LoadFromStream(s);
  return r;
}

// Samples of a decoded or passed-through image as 16-bit RGBA, one entry per pixel component,
// scaled the way a 16-bit decoder scales (v * 65535 / (2^depth - 1)), with palette lookup.
std::vector<uint16_t> AsRgba16(const TPNGReader& r) {
  const int w = int(r.Width), h = int(r.Height), d = r.BitDepth;
  const int comps = (r.ColorType == 2 || r.ColorType == 6) ? 3 : 1;
  std::string color, alpha;
  int colorComps = comps;
  if (r.PassThrough) {
    const int spp = r.ColorType == 2 ? 3 : 1;
    color = DecodeFlatePredictor(r.ColorSamples, {15, spp, d, w});
    colorComps = spp;
  } else {
    color = DecompressString(r.ColorSamples);
    alpha = DecompressString(r.AlphaSamples);
  }
  const int cbits = r.ColorBitsPerComponent, abits = r.AlphaBitsPerComponent;
  auto sample = [](const std::string& s, int64_t rowBytes, int bits, int y, int64_t index) -> uint32_t {
    int64_t bit = index * bits;
    const uint8_t* row = reinterpret_cast<const uint8_t*>(s.data()) + y * rowBytes;
    if (bits == 16) return (uint32_t(row[bit / 8]) << 8) | row[bit / 8 + 1];
    if (bits == 8) return row[bit / 8];
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
  };
  auto scale = [](uint32_t v, int bits) { return uint16_t(v * 65535 / ((1u << bits) - 1)); };
  const int64_t colorRow = (int64_t(colorComps) * w * cbits + 7) / 8, alphaRow = int64_t(w) * abits / 8;
  EXPECT_EQ(int64_t(color.size()), colorRow * h);
  std::vector<uint16_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t rgba[4] = {0, 0, 0, 65535};
      if (r.ColorType == 3) {
        uint32_t i = sample(color, colorRow, cbits, y, x);
        for (int k = 0; k < 3; ++k)
          rgba[k] = i < uint32_t(r.PaletteCount) ? uint16_t(uint8_t(r.Palette[3 * i + k]) * 257) : 0;
        if (i < r.Transparency.size()) rgba[3] = uint16_t(uint8_t(r.Transparency[i]) * 257);
      } else {
        for (int k = 0; k < 3; ++k) rgba[k] = scale(sample(color, colorRow, cbits, y, int64_t(x) * colorComps + (comps == 3 ? k : 0)), cbits);
        if (abits) rgba[3] = scale(sample(alpha, alphaRow, abits, y, x), abits);
      }
      out.insert(out.end(), rgba, rgba + 4);
    }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writer

TEST(PNGWriter, ChunksResolutionTransparencyAndProfile) {
  struct Case {
    const char* name;
    int dpi;
    bool transparent, mask, profile;
    uint32_t ppm;
    std::vector<std::string> order;
  } cases[] = {
      {"no resolution", -1, false, false, false, 1, {"IHDR", "pHYs", "IDAT", "IEND"}},
      {"300 dpi", 300, false, false, false, 11812, {"IHDR", "pHYs", "IDAT", "IEND"}},
      {"96 dpi, transparent, profile", 96, true, false, true, 3780, {"IHDR", "pHYs", "tRNS", "iCCP", "IDAT", "IEND"}},
      // tRNS is not allowed with colour type 6: a mask drops the transparent colour.
      {"mask and transparent", 72, true, true, false, 2835, {"IHDR", "pHYs", "IDAT", "IEND"}},
      {"negative dpi", -5, false, false, false, 1, {"IHDR", "pHYs", "IDAT", "IEND"}},
  };
  const std::string profile = "a profile of some bytes\0with zeros"s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPNGWriter w(Picture());
    if (c.dpi != -1) w.SetResolution(c.dpi);
    if (c.transparent) w.SetTransparentColor(0x336699);
    Bitmap mask = AlphaPicture();
    if (c.mask) w.SetAlphaMask(&mask, false);
    if (c.profile) w.SetICCProfile(profile);
    TChunks k = ParseChunks(Write(w));
    EXPECT_EQ(k.order, c.order);
    const std::string& ihdr = k.data["IHDR"];
    EXPECT_EQ(BE32(ihdr, 0), 19u);
    EXPECT_EQ(BE32(ihdr, 4), 13u);
    EXPECT_EQ(ihdr.substr(8), (std::string{8, char(c.mask ? 6 : 2), 0, 0, 0}));
    EXPECT_EQ(k.data["pHYs"], BE32Bytes(c.ppm) + BE32Bytes(c.ppm) + "\x01");
    if (c.transparent && !c.mask) {
      EXPECT_EQ(k.data["tRNS"], std::string("\0\x99\0\x66\0\x33", 6));
    }
    if (c.profile) {
      const std::string& iccp = k.data["iCCP"];
      ASSERT_EQ(iccp.substr(0, 12), std::string("ORVProfile\0\0", 12));
      EXPECT_EQ(DecompressString(iccp.substr(12)), profile);
    }
    // One IDAT: filter byte 0 and R G B (A) per pixel, rows top to bottom.
    const std::string raw = DecompressString(k.data["IDAT"]);
    const int bpp = c.mask ? 4 : 3;
    ASSERT_EQ(raw.size(), 13u * (1 + bpp * 19));
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(uint8_t(raw[1 + 5 * bpp]), 5 * 13);                          // red of (5, 0)
    EXPECT_EQ(uint8_t(raw[(1 + bpp * 19) * 2 + 1 + 1]), 255 - 2 * 19);     // green of (0, 2)
  }
}

TEST(PNGWriter, StreamedAndBufferedImageDataWriteTheSameFile) {
  // A stream written at its end takes the image data as it is compressed (after what it holds);
  // one written in the middle gets it compressed first. The bytes are the same either way.
  TPNGWriter w(Picture());
  Bitmap mask = AlphaPicture();
  w.SetAlphaMask(&mask, false);
  const std::string alone = Write(w);
  ParseChunks(alone);
  TMemoryStream after;
  after.WriteString("prefix");
  w.SaveToStream(after);
  EXPECT_EQ(after.Bytes(), "prefix" + alone);
  TMemoryStream middle;
  middle.WriteString(std::string(alone.size() + 100, 'x'));
  middle.SetPosition(3);
  w.SaveToStream(middle);
  EXPECT_EQ(middle.GetPosition(), int64_t(3 + alone.size()));
  EXPECT_EQ(middle.Bytes(), "xxx" + alone + std::string(97, 'x'));
}

TEST(PNGWriter, RowsGivenOneAtATimeWriteTheSameFileAsTheBitmap) {
  // The rows come in order, each once; the file is the one the whole bitmap gives, with its
  // resolution and transparent colour.
  Bitmap whole = Picture();
  whole.SetPixelFormat(plat::pf32bit);
  TPNGWriter fromBitmap(whole);
  std::vector<int32_t> asked;
  TPNGWriter fromRows(whole.Width(), whole.Height(), [&](int32_t Row) -> const uint8_t* {
    asked.push_back(Row);
    return whole.ScanLine(Row);
  });
  for (TPNGWriter* w : {&fromBitmap, &fromRows}) {
    w->SetResolution(150);
    w->SetTransparentColor(Rgb(1, 2, 3));
  }
  const std::string expected = Write(fromBitmap);
  EXPECT_EQ(Write(fromRows), expected);
  std::vector<int32_t> inOrder(size_t(whole.Height()));
  for (int32_t r = 0; r < whole.Height(); ++r) inOrder[size_t(r)] = r;
  EXPECT_EQ(asked, inOrder);

  // A row that cannot be given fails the write, and a stream written at its end is cut back to
  // what it held.
  TPNGWriter failing(whole.Width(), whole.Height(), [&](int32_t Row) -> const uint8_t* {
    if (Row == 7) throw std::runtime_error("band failed");
    return whole.ScanLine(Row);
  });
  TMemoryStream out;
  out.WriteString("kept");
  EXPECT_THROW(failing.SaveToStream(out), std::runtime_error);
  EXPECT_EQ(out.Bytes(), "kept");
}

// Large pictures (TPNGWriter::ParallelMinBytes of image data and more) are compressed in pieces
// on several threads: the one zlib stream they make must inflate, checksum included, to exactly
// the rows, and the file must not depend on the timing.
TEST(PNGWriter, LargePicturesCompressedInPiecesDecodeToTheirPixels) {
  struct TCase {
    const char* name;
    int w, h;
    plat::TPixelFormat format;
    bool alpha, rows;
  };
  const TCase cases[] = {
      {"page-like 32-bit", 1701, 1653, plat::pf32bit, false, false},
      {"24-bit", 1650, 1699, plat::pf24bit, false, false},
      {"with an alpha mask", 1520, 1409, plat::pf24bit, true, false},
      {"rows one at a time", 1701, 1653, plat::pf32bit, false, true},
      {"rows wider than a piece", 190001, 15, plat::pf32bit, false, false},
  };
  for (const TCase& c : cases) {
    Bitmap pic(c.w, c.h, c.format), mask(c.w, c.h, plat::pf24bit);
    uint32_t seed = 12345;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        seed = seed * 1103515245u + 12345u;
        // Flat runs and noise, so that pieces compress differently.
        const uint32_t v = (x / 40 + y / 30) % 3 == 0 ? seed >> 8 : Rgb(x, y, x ^ y);
        pic.SetPixel(x, y, v & 0xFFFFFF);
        mask.SetPixel(x, y, Rgb(0, 0, (x + 3 * y) & 0xFF));
      }
    TPNGWriter fromBitmap(pic);
    TPNGWriter fromRows(c.w, c.h, [&](int32_t Row) -> const uint8_t* { return pic.ScanLine(Row); });
    TPNGWriter& w = c.rows ? fromRows : fromBitmap;
    if (c.alpha) w.SetAlphaMask(&mask, false);
    const std::string png = Write(w);
    EXPECT_EQ(Write(w), png) << c.name;
    TMemoryStream middle;
    middle.WriteString(std::string(png.size() + 10, 'x'));
    middle.SetPosition(2);
    w.SaveToStream(middle);
    EXPECT_EQ(middle.Bytes(), "xx" + png + std::string(8, 'x')) << c.name;

    const TChunks chunks = ParseChunks(png);
    ASSERT_EQ(std::count(chunks.order.begin(), chunks.order.end(), "IDAT"), 1) << c.name;
    const std::string& idat = chunks.data.at("IDAT");
    const int bpp = c.alpha ? 4 : 3;
    const size_t rowBytes = 1 + size_t(bpp) * size_t(c.w);
    ASSERT_GE(rowBytes * size_t(c.h), TPNGWriter::ParallelMinBytes) << c.name;
    std::string raw(rowBytes * size_t(c.h), '\0');
    uLongf size = uLongf(raw.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                         uLong(idat.size())),
              Z_OK)
        << c.name;
    ASSERT_EQ(size, raw.size()) << c.name;
    for (int y = 0; y < c.h; ++y) {
      const uint8_t* row = reinterpret_cast<const uint8_t*>(raw.data()) + size_t(y) * rowBytes;
      ASSERT_EQ(row[0], 0) << c.name << " row " << y;
      for (int x = 0; x < c.w; ++x) {
        const uint8_t* px = row + 1 + size_t(bpp) * size_t(x);
        ASSERT_EQ(Rgb(px[0], px[1], px[2]), pic.GetPixel(x, y) & 0xFFFFFF) << c.name << " at " << x << "," << y;
        if (c.alpha) ASSERT_EQ(px[3], (x + 3 * y) & 0xFF) << c.name << " at " << x << "," << y;
      }
    }
  }

  // A row that fails while pieces are being compressed fails the write and leaves the stream
  // as it was.
  Bitmap big(1701, 1653, plat::pf32bit);
  TPNGWriter failing(big.Width(), big.Height(), [&](int32_t Row) -> const uint8_t* {
    if (Row == 1600) throw std::runtime_error("band failed");
    return big.ScanLine(Row);
  });
  TMemoryStream out;
  out.WriteString("kept");
  EXPECT_THROW(failing.SaveToStream(out), std::runtime_error);
  EXPECT_EQ(out.Bytes(), "kept");
}

// A page below the piece size (US Letter at 72 dpi: 1.45 MB of image data) is compressed as its
// rows are read, on the calling thread: the writer holds a row and what it has written (zlib's
// own state is not counted here), not a copy of the picture's bytes in pieces; the file decodes
// to the page.
TEST(PNGWriter, PagesBelowThePieceSizeAreCompressedAsTheirRowsAreRead) {
  Bitmap page(612, 792, plat::pf32bit);
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) page.SetPixel(x, y, (y / 12) % 2 && (x / 5) % 3 ? Rgb(20, 20, 20) : 0xFFFFFF);
  TPNGWriter w(page);
  TMemoryStream out;
  const int64_t peak = orvtest::PeakBytes([&] { w.SaveToStream(out); });
  const std::string png = out.Bytes();
  EXPECT_LT(peak, int64_t(png.size()) * 2 + (int64_t(64) << 10)) << png.size() << " bytes written";
  const TChunks chunks = ParseChunks(png);
  const std::string& idat = chunks.data.at("IDAT");
  const size_t rowBytes = 1 + 3 * 612;
  std::string raw(rowBytes * 792, '\0');
  uLongf size = uLongf(raw.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                       uLong(idat.size())),
            Z_OK);
  ASSERT_EQ(size, raw.size());
  for (int y = 0; y < 792; y += 7)
    for (int x = 0; x < 612; x += 3) {
      const uint8_t* px = reinterpret_cast<const uint8_t*>(raw.data()) + size_t(y) * rowBytes + 1 + 3 * size_t(x);
      ASSERT_EQ(Rgb(px[0], px[1], px[2]), page.GetPixel(x, y) & 0xFFFFFF) << x << "," << y;
    }
}

TEST(PNGWriter, AlphaMaskIsSampledToTheBitmapSize) {
  struct Case {
    int mw, mh, w, h;
    bool invert;
  } cases[] = {{1, 1, 100, 50, false}, {3, 2, 5, 3, true}, {4, 4, 1, 1, false}, {7, 5, 3, 9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mw << "x" << c.mh << " on " << c.w << "x" << c.h);
    Bitmap mask(c.mw, c.mh, plat::pf24bit);
    for (int y = 0; y < c.mh; ++y)
      for (int x = 0; x < c.mw; ++x) mask.SetPixel(x, y, Rgb(1, 2, 10 + 30 * y + 3 * x));
    TPNGWriter w(Bitmap(c.w, c.h, plat::pf24bit));
    w.SetAlphaMask(&mask, c.invert);
    const std::string raw = DecompressString(ParseChunks(Write(w)).data["IDAT"]);
    ASSERT_EQ(raw.size(), size_t(c.h) * (1 + 4 * c.w));
    for (int r = 0; r < c.h; ++r)
      for (int col = 0; col < c.w; ++col) {
        // Nearest lower sample on the sizes minus one.
        int mr = c.h == 1 ? 0 : r * (c.mh - 1) / (c.h - 1);
        int mc = c.w == 1 ? 0 : col * (c.mw - 1) / (c.w - 1);
        int v = 10 + 30 * mr + 3 * mc;
        ASSERT_EQ(uint8_t(raw[r * (1 + 4 * c.w) + 1 + 4 * col + 3]), c.invert ? 255 - v : v) << r << "," << col;
      }
  }
  // A null or empty mask is ignored.
  TPNGWriter w(Picture());
  Bitmap empty;
  w.SetAlphaMask(nullptr, false);
  w.SetAlphaMask(&empty, false);
  EXPECT_EQ(uint8_t(ParseChunks(Write(w)).data["IHDR"][9]), 2);
}

TEST(PNGWriter, OutsideToolsReadOurFiles) {
  ORV_REQUIRE_TOOL("pngcheck");
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  Bitmap pic = Picture(), mask = AlphaPicture();
  pic.SetPixelFormat(plat::pf8bit);  // the writer works from any format
  for (bool withMask : {false, true}) {
    TPNGWriter w(pic);
    w.SetResolution(300);
    if (withMask) {
      w.SetAlphaMask(&mask, false);
    } else {
      w.SetTransparentColor(0x010203);
    }
    w.SetICCProfile(std::string(300, 'p'));
    const auto file = dir / (withMask ? "rgba.png" : "rgb.png");
    orvtest::WriteFileBytes(file, Write(w));
    auto check = orvtest::RunTool({"pngcheck", "-v", file.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find("11812 pixels/meter"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(withMask ? "RGB+alpha" : "RGB"), std::string::npos) << check.out;
    auto px = orvtest::RunTool({"convert", file.string(), "-depth", "8", "rgba:-"});
    ASSERT_EQ(px.exit_code, 0) << px.err;
    ASSERT_EQ(px.out.size(), 19u * 13 * 4);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 19; ++x) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(px.out.data()) + (y * 19 + x) * 4;
        ASSERT_EQ(Rgb(p[0], p[1], p[2]), pic.GetPixel(x, y)) << x << "," << y;
        if (withMask) {
          ASSERT_EQ(p[3], mask.GetPixel(x, y) >> 16);
        }
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Reader: chunk walk

TEST(PNGReader, PositionsOfPaletteTransparencyAndImageData) {
  const std::string idat = Chunk("IDAT", CompressString(std::string("\0\x80\0\x40", 4)));
  const std::string plte = Chunk("PLTE", std::string("\0\0\0\xff\xff\xff", 6));
  const std::string trns = Chunk("tRNS", std::string("\0", 1));
  const std::string head = kSig + Ihdr(2, 2, 1, 3);
  struct Case {
    std::string file;
    int64_t palette, transparency, image;
  } cases[] = {
      {head + plte + idat + Chunk("IEND", ""), 41, 0, 33 + 18},
      {head + Chunk("gAMA", BE32Bytes(45455)) + plte + trns + idat + Chunk("IEND", ""), 41 + 16, 33 + 16 + 18, 33 + 16 + 18 + 13},
  };
  for (const Case& c : cases) {
    TPNGReader r = Read(c.file, true);
    EXPECT_EQ(r.PaletteOffset, c.palette);
    EXPECT_EQ(r.PaletteCount, 2);
    EXPECT_EQ(r.TransparencyOffset, c.transparency);
    EXPECT_EQ(r.ImageDataOffset, c.image);
    EXPECT_EQ(c.file.substr(size_t(c.image + 4), 4), "IDAT");
    EXPECT_TRUE(r.ImageData.empty());
    EXPECT_TRUE(r.ColorSamples.empty());
    // Without the option the same file is passed through.
    TPNGReader full = Read(c.file);
    EXPECT_EQ(full.PassThrough, 1);
    EXPECT_EQ(full.ColorSamples, idat.substr(8, idat.size() - 12));
    EXPECT_EQ(full.ColorBitsPerComponent, 1);
  }
}

TEST(PNGReader, PhysicalResolution) {
  struct Case {
    std::string phys;
    int x, y;
  } cases[] = {
      {BE32Bytes(3780) + BE32Bytes(3780) + "\x01", 96, 96},
      {BE32Bytes(11812) + BE32Bytes(2835) + "\x01", 300, 72},
      {BE32Bytes(1) + BE32Bytes(2) + std::string(1, '\0'), 96, 192},
      {BE32Bytes(0) + BE32Bytes(5000) + "\x01", 96, 96},
      {BE32Bytes(3000) + BE32Bytes(3000), 96, 96},  // too short: read as absent
      {BE32Bytes(0xFFFFFFFF) + BE32Bytes(0xFFFFFFFF) + "\x01", 109092169, 109092169},
  };
  for (const Case& c : cases) {
    std::string file = kSig + Ihdr(1, 1, 8, 0) + Chunk("pHYs", c.phys) + Chunk("IDAT", CompressString(std::string(2, '\0'))) + Chunk("IEND", "");
    TPNGReader r = Read(file);
    EXPECT_EQ(r.HorizontalResolution, c.x) << testing::PrintToString(c.phys);
    EXPECT_EQ(r.VerticalResolution, c.y) << testing::PrintToString(c.phys);
  }
}

// ---------------------------------------------------------------------------------------------
// Reader: decoding, against ImageMagick's reading of the same files

TEST(PNGReader, DecodesEveryKindLikeImageMagick) {
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  {
    TPNGWriter w(Picture());
    Bitmap mask = AlphaPicture();
    w.SetAlphaMask(&mask, false);
    orvtest::WriteFileBytes(dir / "source.png", Write(w));
  }
  struct Case {
    int type, depth;
    std::vector<std::string> args;
  } cases[] = {
      {0, 1, {"-colorspace", "Gray", "-threshold", "50%"}},
      {0, 2, {"-colorspace", "Gray"}},
      {0, 4, {"-colorspace", "Gray"}},
      {0, 8, {"-colorspace", "Gray"}},
      {0, 16, {"-colorspace", "Gray"}},
      {2, 8, {}},
      {2, 16, {}},
      // Few colours made by thresholds (ImageMagick's colour quantizer takes a second per run).
      {3, 1, {"-colorspace", "Gray", "-threshold", "50%"}},
      {3, 2, {"-channel", "RG", "-threshold", "50%", "-channel", "B", "-evaluate", "set", "0", "+channel"}},
      {3, 4, {"-channel", "RGB", "-threshold", "50%", "+channel"}},
      {3, 8, {}},
      {4, 8, {"-colorspace", "Gray"}},
      {4, 16, {"-colorspace", "Gray"}},
      {6, 8, {}},
      {6, 16, {}},
  };
  // Every variant is made by one ImageMagick run and read back by a second one (both are slow to
  // start); the group settings of one variant do not leak into the next.
  struct Variant {
    const Case* c;
    bool interlace;
    std::filesystem::path file;
  };
  std::vector<Variant> variants;
  std::vector<std::string> make = {"convert", (dir / "source.png").string(), "-respect-parentheses"};
  std::vector<std::string> read = {"convert"};
  for (const Case& c : cases) {
    for (bool interlace : {false, true}) {
      Variant v{&c, interlace, dir / ("t" + std::to_string(variants.size()) + ".png")};
      make.insert(make.end(), {"(", "+clone"});
      if (c.type != 4 && c.type != 6) make.insert(make.end(), {"-alpha", "off"});
      make.insert(make.end(), c.args.begin(), c.args.end());
      make.insert(make.end(), {"-depth", std::to_string(c.depth), "-interlace", interlace ? "PNG" : "none", "-define",
                               "png:bit-depth=" + std::to_string(c.depth)});
      // ImageMagick makes small palettes through its PNG8 writer only.
      if (c.type == 3) {
        make.insert(make.end(), {"-write", "PNG8:" + v.file.string()});
      } else {
        make.insert(make.end(), {"-define", "png:color-type=" + std::to_string(c.type), "-write", "PNG:" + v.file.string()});
      }
      make.insert(make.end(), {"+delete", ")"});
      read.push_back(v.file.string());
      variants.push_back(v);
    }
  }
  make.push_back("null:");
  read.insert(read.end(), {"-depth", "16", "-endian", "MSB", "rgba:-"});
  auto made = orvtest::RunTool(make);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto ref = orvtest::RunTool(read);
  ASSERT_EQ(ref.exit_code, 0) << ref.err;
  const size_t frame = 19u * 13 * 8;
  ASSERT_EQ(ref.out.size(), frame * variants.size());

  for (size_t n = 0; n < variants.size(); ++n) {
    const Case& c = *variants[n].c;
    const bool interlace = variants[n].interlace;
    SCOPED_TRACE(testing::Message() << "type " << c.type << " depth " << c.depth << (interlace ? " interlaced" : ""));
    const std::string png = orvtest::ReadFileBytes(variants[n].file);
    TPNGReader r = Read(png);
    ASSERT_EQ(r.ColorType, c.type);
    ASSERT_EQ(r.BitDepth, c.depth);
    ASSERT_EQ(r.InterlaceMethod, interlace ? 1 : 0);
    ASSERT_EQ(r.Width, 19u);
    EXPECT_EQ(r.PassThrough, (c.type == 4 || c.type == 6 || interlace) ? 0 : 1);
    std::vector<uint16_t> ours = AsRgba16(r);
    ASSERT_EQ(ours.size(), 19u * 13 * 4);
    const char* theirs = ref.out.data() + n * frame;
    for (size_t i = 0; i < ours.size(); ++i) {
      uint16_t t = uint16_t((uint8_t(theirs[2 * i]) << 8) | uint8_t(theirs[2 * i + 1]));
      ASSERT_EQ(ours[i], t) << "pixel " << i / 4 << " component " << i % 4;
    }
    if (c.depth == 16) {
      // The reductions keep the high byte of each sample.
      TPNGReader reduced = Read(png, false, true);
      EXPECT_EQ(reduced.PassThrough, 0);
      EXPECT_EQ(reduced.ColorBitsPerComponent, 8);
      EXPECT_EQ(reduced.AlphaBitsPerComponent, (c.type == 4 || c.type == 6) ? 8 : 0);
      std::vector<uint16_t> high = AsRgba16(reduced);
      ASSERT_EQ(high.size(), ours.size());
      for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(high[i], (ours[i] >> 8) * 257) << i;
    }
  }
}

// An interlaced image decodes to the same packed rows as its non-interlaced twin, also where a
// pass has no columns or no rows (images narrower and lower than 8 pixels).
TEST(PNGReader, InterlacedTwinsOfSmallBilevelImages) {
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {9, 1}, {1, 9}, {10, 10}}) {
    // Non-interlaced rows: filter 0 and a pattern; interlaced data built from the same pixels.
    auto bit = [](int x, int y) { return ((x * 3 + y * 5) % 7) < 3; };
    const int rowBytes = (w + 7) / 8;
    std::string plain, interlaced;
    for (int y = 0; y < h; ++y) {
      std::string row(size_t(rowBytes), '\0');
      for (int x = 0; x < w; ++x)
        if (bit(x, y)) row[x / 8] |= char(0x80 >> (x % 8));
      plain += '\0' + row;
    }
    static const int sr[7] = {0, 0, 4, 0, 2, 0, 1}, sc[7] = {0, 4, 0, 2, 0, 1, 0};
    static const int dr[7] = {8, 8, 8, 4, 4, 2, 2}, dc[7] = {8, 8, 4, 4, 2, 2, 1};
    for (int p = 0; p < 7; ++p) {
      int cols = w > sc[p] ? (w - sc[p] + dc[p] - 1) / dc[p] : 0;
      if (!cols) continue;
      for (int y = sr[p]; y < h; y += dr[p]) {
        std::string row(size_t((cols + 7) / 8), '\0');
        for (int j = 0; j < cols; ++j)
          if (bit(sc[p] + j * dc[p], y)) row[j / 8] |= char(0x80 >> (j % 8));
        interlaced += '\0' + row;
      }
    }
    auto file = [&](int il, const std::string& raw) {
      return kSig + Ihdr(uint32_t(w), uint32_t(h), 1, 0, il) + Chunk("IDAT", CompressString(raw)) + Chunk("IEND", "");
    };
    TPNGReader a = Read(file(1, interlaced));
    ASSERT_EQ(a.PassThrough, 0);
    std::string expected;
    for (int y = 0; y < h; ++y) expected += plain.substr(size_t(y * (rowBytes + 1) + 1), size_t(rowBytes));
    EXPECT_EQ(DecompressString(a.ColorSamples), expected) << w << "x" << h;
    EXPECT_TRUE(a.AlphaSamples.empty());
  }
}

TEST(PNGReader, WriterOutputDecodesBackToTheBitmapAndMask) {
  Bitmap pic = Picture(), mask = AlphaPicture();
  TPNGWriter w(pic);
  w.SetAlphaMask(&mask, true);
  TPNGReader r = Read(Write(w));
  ASSERT_EQ(r.PassThrough, 0);
  const std::string color = DecompressString(r.ColorSamples), alpha = DecompressString(r.AlphaSamples);
  ASSERT_EQ(color.size(), 19u * 13 * 3);
  ASSERT_EQ(alpha.size(), 19u * 13);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 19; ++x) {
      size_t i = size_t(y * 19 + x);
      ASSERT_EQ(Rgb(uint8_t(color[3 * i]), uint8_t(color[3 * i + 1]), uint8_t(color[3 * i + 2])), pic.GetPixel(x, y));
      ASSERT_EQ(uint8_t(alpha[i]), 255 - (mask.GetPixel(x, y) >> 16));
    }
}

// ---------------------------------------------------------------------------------------------
// Reader: damaged and hostile files

TEST(PNGReader, DamagedFilesKeepWhatWasRead) {
  // Grey+alpha 8-bit 4 x 3 with Sub, Up, Average and Paeth rows.
  std::string raw;
  for (int y = 0; y < 3; ++y) {
    raw += char(y + 1);
    for (int x = 0; x < 8; ++x) raw += char(x * 9 + y);
  }
  const std::string idat = CompressString(raw);
  const std::string good = kSig + Ihdr(4, 3, 8, 4) + Chunk("IDAT", idat) + Chunk("IEND", "");
  const TPNGReader ref = Read(good);
  ASSERT_FALSE(ref.ColorSamples.empty());

  // Bad CRCs are not checked.
  std::string badCrc = good;
  badCrc[8 + 25 - 1] ^= 0x55;
  badCrc[badCrc.size() - 13] ^= 0x55;
  EXPECT_EQ(Read(badCrc).ColorSamples, ref.ColorSamples);

  // Every cut of the file reads without fault; a cut inside the IDAT data keeps none of it, and
  // cuts after the IDAT chunk decode in full.
  for (size_t n = 0; n < good.size(); ++n) {
    TPNGReader r = Read(good.substr(0, n));
    if (n < 8 + 8 + 13) {
      EXPECT_EQ(r.Width, 0u) << n;
    }
    if (n >= good.size() - 12) {
      EXPECT_EQ(r.ColorSamples, ref.ColorSamples) << n;
    }
  }

  // Image data that ends early gives rows of 0xFF after what it holds.
  const std::string cut = CompressString(raw.substr(0, 9 + 4));
  TPNGReader r = Read(kSig + Ihdr(4, 3, 8, 4) + Chunk("IDAT", cut) + Chunk("IEND", ""));
  const std::string color = DecompressString(r.ColorSamples), alpha = DecompressString(r.AlphaSamples);
  EXPECT_EQ(color.substr(4), std::string(8, '\xff'));
  EXPECT_EQ(alpha.substr(4), std::string(8, '\xff'));
  EXPECT_EQ(color.substr(0, 4), DecompressString(ref.ColorSamples).substr(0, 4));
}

TEST(PNGReader, HostileSizesAllocateNothing) {
  const std::string idat = Chunk("IDAT", CompressString(std::string(8, '\0')));
  struct Case {
    const char* name;
    std::string file;
    uint32_t width;
  } cases[] = {
      {"first chunk not IHDR", kSig + Chunk("PLTE", "abc") + Ihdr(2, 2, 8, 6) + idat, 0},
      {"huge RGBA", kSig + Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 8, 6) + idat + Chunk("IEND", ""), 0x7FFFFFFF},
      {"huge interlaced grey", kSig + Ihdr(0xFFFFFFFF, 2, 16, 0, 1) + idat + Chunk("IEND", ""), 0xFFFFFFFF},
      {"PLTE length 4 GiB", kSig + Ihdr(2, 2, 8, 6) + BE32Bytes(0xFFFFFFF0) + "PLTE" + std::string(20, 'x'), 2},
      {"IDAT length 4 GiB", kSig + Ihdr(2, 2, 8, 6) + BE32Bytes(0xFFFFFFF0) + "IDAT" + std::string(20, 'x'), 2},
      {"unknown chunk beyond the end", kSig + Ihdr(2, 2, 8, 6) + BE32Bytes(1000) + "zzZz" + std::string(20, 'x') + idat, 2},
      {"bit depth 7", kSig + Ihdr(2, 2, 7, 6) + idat + Chunk("IEND", ""), 2},
      {"alpha at 4 bits", kSig + Ihdr(2, 2, 4, 6) + idat + Chunk("IEND", ""), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPNGReader r = Read(c.file);
    EXPECT_EQ(r.Width, c.width);
    EXPECT_TRUE(r.ColorSamples.empty());
    EXPECT_TRUE(r.AlphaSamples.empty());
    EXPECT_TRUE(r.Palette.empty());
  }
}

TEST(PNGReader, DecompressionBombStopsAtTheBudget) {
  TOrvelPDFLimits::TScope keep;
  TOrvelPDFLimits::SetDecodedStreamCap(1 << 20);
  // 1000 x 1000 RGBA needs 4 MB: over the budget, nothing is decoded.
  const std::string bomb = CompressString(std::string(8 << 20, '\0'));
  TPNGReader big = Read(kSig + Ihdr(1000, 1000, 8, 6) + Chunk("IDAT", bomb) + Chunk("IEND", ""));
  EXPECT_TRUE(big.ColorSamples.empty());
  // 16 x 16 RGBA fits, but its data inflates past the budget: the inflater stops and the rows
  // read as exhausted data.
  TPNGReader small = Read(kSig + Ihdr(16, 16, 8, 6) + Chunk("IDAT", bomb) + Chunk("IEND", ""));
  EXPECT_EQ(DecompressString(small.ColorSamples), std::string(16 * 16 * 3, '\xff'));
}
