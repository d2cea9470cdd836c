// The GIF writer: exact bytes of the smallest file, colours kept exactly up to 256, reduction of
// richer pictures, and LZW data that outside decoders read back pixel for pixel (giftopnm), also
// across code-width growth and table resets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/images/PDFGIFWriter.h"
#include "support/TestSupport.h"

namespace {

plat::Bitmap MakeBitmap(int32_t W, int32_t H, const std::function<uint32_t(int32_t, int32_t)>& Color) {
  plat::Bitmap b(W, H, plat::pf24bit);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b.SetPixel(x, y, Color(x, y));
  return b;
}

std::string GifOf(const plat::Bitmap& B) {
  TPDFGIFWriter writer;
  writer.AssignBitmap(B);
  plat::TMemoryStream s;
  EXPECT_TRUE(writer.SaveToStream(s));
  return std::string(s.Memory(), size_t(s.GetSize()));
}

// Decodes a GIF with giftopnm; the pixels as packed 0x00BBGGRR, empty on failure. Warnings on
// standard error fail the test.
std::vector<uint32_t> DecodeWithGiftopnm(const std::string& Gif, int32_t& W, int32_t& H) {
  auto r = orvtest::RunTool({"giftopnm"}, Gif);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<uint32_t> px;
  const std::string& p = r.out;
  if (p.rfind("P6", 0) != 0) return px;
  size_t pos = 2;
  auto number = [&] {
    while (pos < p.size() && std::isspace(static_cast<unsigned char>(p[pos]))) ++pos;
    int32_t v = 0;
    while (pos < p.size() && std::isdigit(static_cast<unsigned char>(p[pos]))) v = v * 10 + (p[pos++] - '0');
    return v;
  };
  W = number();
  H = number();
  number();
  ++pos;
  for (int64_t i = 0; i < int64_t(W) * H && pos + 2 < p.size() + 0; ++i, pos += 3)
    px.push_back(uint8_t(p[pos]) | uint32_t(uint8_t(p[pos + 1])) << 8 | uint32_t(uint8_t(p[pos + 2])) << 16);
  return px;
}

// The codes of the image data, read with the widths a GIF decoder uses; also the widest code.
struct TDecodedCodes {
  std::vector<int32_t> Codes;
  int32_t MaxWidth = 0;
};
TDecodedCodes ReadCodes(const std::string& Gif) {
  // Header 13, descriptor 10, local table 768, then the code size byte.
  size_t pos = 13 + 10 + 768;
  const int32_t minSize = uint8_t(Gif[pos++]);
  std::string data;
  while (pos < Gif.size()) {
    const size_t n = uint8_t(Gif[pos++]);
    if (n == 0) break;
    data += Gif.substr(pos, n);
    pos += n;
  }
  TDecodedCodes out;
  const int32_t clear = 1 << minSize, end = clear + 1;
  int32_t width = minSize + 1, next = end + 1;
  bool first = true;
  uint64_t bits = 0;
  int32_t count = 0;
  size_t i = 0;
  for (;;) {
    while (count < width && i < data.size()) {
      bits |= uint64_t(uint8_t(data[i++])) << count;
      count += 8;
    }
    if (count < width) break;
    const int32_t code = int32_t(bits & ((1u << width) - 1));
    bits >>= width;
    count -= width;
    out.Codes.push_back(code);
    out.MaxWidth = std::max(out.MaxWidth, width);
    if (code == end) break;
    if (code == clear) {
      width = minSize + 1;
      next = end + 1;
      first = true;
      continue;
    }
    if (!first && next < 4096) ++next;
    first = false;
    if (next == (1 << width) && width < 12) ++width;
  }
  return out;
}

TEST(PDFGIFWriter, OnePixelFileIsExact) {
  const std::string gif = GifOf(MakeBitmap(1, 1, [](int32_t, int32_t) { return 0x00336699u; }));
  const std::string head("GIF87a\x01\x00\x01\x00\x70\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x87", 23);
  ASSERT_EQ(gif.substr(0, 23), head);
  // Entry 0 is the one colour; every other entry copies it.
  EXPECT_EQ(gif.substr(23, 3), "\x99\x66\x33");
  EXPECT_EQ(gif.substr(23 + 255 * 3, 3), "\x99\x66\x33");
  // Code size 8; clear (256), pixel 0, end (257) as three 9-bit codes in one 4-byte sub-block.
  const uint32_t packed = 256u | 0u << 9 | 257u << 18;
  std::string data("\x08\x04", 2);
  for (int i = 0; i < 4; ++i) data += char((packed >> (8 * i)) & 0xFF);
  data += std::string("\x00\x3B", 2);
  EXPECT_EQ(gif.substr(23 + 768), data);
}

TEST(PDFGIFWriter, UpTo256ColoursKeptExactly) {
  ORV_REQUIRE_TOOL("giftopnm");
  // Close greys (the same 5-bit cell) and 240 other colours: 256 distinct colours in all.
  std::vector<uint32_t> colours;
  for (uint32_t g = 248; g <= 255; ++g) colours.push_back(g | g << 8 | g << 16);
  for (uint32_t i = 0; colours.size() < 256; ++i) colours.push_back((i * 37 % 256) | ((i * 91 + 7) % 256) << 8 | (i * 13 % 256) << 16);
  const plat::Bitmap b = MakeBitmap(32, 24, [&](int32_t x, int32_t y) { return colours[size_t(y * 32 + x) % 256]; });
  int32_t w = 0, h = 0;
  const auto px = DecodeWithGiftopnm(GifOf(b), w, h);
  ASSERT_EQ(w, 32);
  ASSERT_EQ(h, 24);
  ASSERT_EQ(px.size(), 32u * 24u);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(px[size_t(y * 32 + x)], b.GetPixel(x, y)) << x << "," << y;
}

TEST(PDFGIFWriter, RichPictureReducedTo256CloseColours) {
  ORV_REQUIRE_TOOL("giftopnm");
  const plat::Bitmap b = MakeBitmap(256, 64, [](int32_t x, int32_t y) {
    return uint32_t(x) | uint32_t(y * 4) << 8 | uint32_t((x + y) & 255) << 16;
  });
  TColorQuantizer q(256, 8);
  const plat::Bitmap reduced = q.Quantize(b);
  EXPECT_LE(q.ColorCount(), 256);
  EXPECT_GT(q.ColorCount(), 64);
  int32_t w = 0, h = 0;
  const auto px = DecodeWithGiftopnm(GifOf(b), w, h);
  ASSERT_EQ(px.size(), 256u * 64u);
  double total = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      const uint32_t a = b.GetPixel(x, y), c = px[size_t(y * 256 + x)];
      int32_t d = 0;
      for (int s = 0; s < 24; s += 8) d += std::abs(int32_t((a >> s) & 255) - int32_t((c >> s) & 255));
      EXPECT_LT(d, 96) << x << "," << y;
      total += d;
    }
  EXPECT_LT(total / (256.0 * 64.0), 24.0);
}

TEST(PDFGIFWriter, LongDataGrowsCodesAndResetsTable) {
  ORV_REQUIRE_TOOL("giftopnm");
  // Table cases: one colour (long strings, slow growth) and noise of 4 colours (many codes).
  std::mt19937 rng(7);
  const uint32_t four[4] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00};
  std::vector<uint32_t> noise(400 * 300);
  for (auto& n : noise) n = four[rng() % 4];
  struct TCase {
    const char* Name;
    int32_t W, H;
    std::function<uint32_t(int32_t, int32_t)> Color;
    bool ExpectReset;
  } cases[] = {
      {"single colour", 3000, 600, [](int32_t, int32_t) { return 0x00804020u; }, false},
      {"noise", 400, 300, [&](int32_t x, int32_t y) { return noise[size_t(y * 400 + x)]; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const plat::Bitmap b = MakeBitmap(c.W, c.H, c.Color);
    const std::string gif = GifOf(b);
    const TDecodedCodes codes = ReadCodes(gif);
    EXPECT_EQ(codes.MaxWidth, 12);
    ASSERT_FALSE(codes.Codes.empty());
    EXPECT_EQ(codes.Codes.front(), 256);
    EXPECT_EQ(codes.Codes.back(), 257);
    const auto clears = std::count(codes.Codes.begin(), codes.Codes.end(), 256);
    if (c.ExpectReset) {
      EXPECT_GT(clears, 1);
    }
    int32_t w = 0, h = 0;
    const auto px = DecodeWithGiftopnm(gif, w, h);
    ASSERT_EQ(px.size(), size_t(c.W) * size_t(c.H));
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) ASSERT_EQ(px[size_t(y * c.W + x)], b.GetPixel(x, y)) << x << "," << y;
  }
}

TEST(PDFGIFWriter, RefusesWhatGIFCannotHold) {
  TPDFGIFWriter none;
  plat::TMemoryStream s;
  EXPECT_FALSE(none.SaveToStream(s));
  TPDFGIFWriter wide;
  wide.AssignBitmap(plat::Bitmap(70000, 1, plat::pf24bit));
  EXPECT_FALSE(wide.SaveToStream(s));
  EXPECT_EQ(s.GetSize(), 0);
}

}  // namespace
