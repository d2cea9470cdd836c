// The JPEG 2000 bitmap against OpenJPEG's own tools: files made by opj_compress load with the
// component mapping of the bitmap, the corpus JPX images load as opj_decompress decodes them, and our JP2 files decode
// with opj_decompress to the source (lossless) or close to it (lossy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/images/Jpeg2000Bitmap.h"
#include "support/TestSupport.h"

namespace {

// Holds a decoded PNM image: sample values lie in 0..MaxVal, stored row by row with the Channels
// samples of each pixel next to each other; Channels 0 marks a file that was not read.
struct Pnm {
  int Width = 0, Height = 0, MaxVal = 0, Channels = 0;
  std::vector<int> Samples;  // interleaved
};

// A binary PGM (P5), PPM (P6) or PAM (P7) file; Channels 0 when it is none of them.
Pnm ReadPnm(const std::string& f) {
  Pnm p;
  // Parses the header as text from a copy of the bytes; the sample data is then read from the
  // original string at the stream's position.
  std::istringstream in(f);
  std::string magic;
  in >> magic;
  if (magic == "P7") {
    // WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE lines up to ENDHDR.
    std::string key;
    // Stops at ENDHDR or at the end of the stream; any field not named stays 0.
    while (in >> key && key != "ENDHDR") {
      if (key == "WIDTH") in >> p.Width;
      else if (key == "HEIGHT") in >> p.Height;
      else if (key == "DEPTH") in >> p.Channels;
      else if (key == "MAXVAL") in >> p.MaxVal;
      else in >> key;
    }
    // Consumes the single newline after ENDHDR so tellg points at the first sample byte.
    in.get();
  } else if (magic != "P5" && magic != "P6") {
    return p;
  }
  // Reads the next header number, skipping whitespace and whole '#' comment lines; yields 0 when
  // no number follows.
  auto next = [&]() {
    int v = 0;
    for (;;) {
      in >> std::ws;
      if (in.peek() == '#') {
        std::string skip;
        std::getline(in, skip);
        continue;
      }
      in >> v;
      return v;
    }
  };
  if (magic != "P7") {
    p.Width = next();
    p.Height = next();
    p.MaxVal = next();
    // Exactly one whitespace byte separates MAXVAL from the raster, so only one is consumed.
    in.get();
    p.Channels = magic == "P5" ? 1 : 3;
  }
  // Samples expected in total, e.g. 37 x 21 x 3 = 2331 for a P6.
  const size_t n = size_t(p.Width) * size_t(p.Height) * size_t(p.Channels);
  const size_t at = size_t(in.tellg());
  // A maximum above 255 means two bytes per sample, most significant byte first.
  const int bytes = p.MaxVal > 255 ? 2 : 1;
  // A raster shorter than the header promises yields an empty Pnm, so callers see Channels 0 as
  // for a failed decode.
  if (f.size() < at + n * size_t(bytes)) return Pnm();
  p.Samples.resize(n);
  for (size_t i = 0; i < n; ++i)
    p.Samples[i] = bytes == 1 ? uint8_t(f[at + i]) : (uint8_t(f[at + 2 * i]) << 8) | uint8_t(f[at + 2 * i + 1]);
  return p;
}

// Builds a binary 8-bit PPM; rgb is expected to hold w * h * 3 bytes in R, G, B order, which is
// not checked.
std::string PpmOf(int w, int h, const std::vector<uint8_t>& rgb) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  s.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
  return s;
}

// Exceptions from LoadFromStream reach the caller.
TJpeg2000Bitmap LoadBytes(const std::string& bytes) {
  TJpeg2000Bitmap b;
  plat::TMemoryStream s(bytes);
  b.LoadFromStream(s);
  return b;
}

// Compresses with opj_compress; the output kind follows the name's extension.
std::string OpjCompress(const orvtest::TempDir& dir, const std::string& input, const std::string& inName,
                        const std::string& outName, std::vector<std::string> extra) {
  // The input file name's extension tells opj_compress how to read it: .ppm/.pgm as PNM, .raw with
  // an -F option as raw planes.
  orvtest::WriteFileBytes(dir / inName, input);
  std::vector<std::string> argv = {"opj_compress", "-i", (dir / inName).string(), "-o", (dir / outName).string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const orvtest::ToolResult r = orvtest::RunTool(argv);
  // An empty string signals failure; every caller asserts it is non-empty.
  if (r.exit_code != 0) return {};
  return orvtest::ReadFileBytes(dir / outName);
}

// opj_decompress's PNM output of JPEG 2000 data (with Levels highest resolution levels dropped).
Pnm OpjDecompress(const orvtest::TempDir& dir, const std::string& data, const std::string& pnmName, int Levels = 0) {
  // Data whose bytes 4..7 are "jP  " is written as .jp2, anything else as a raw .j2k codestream,
  // since opj_decompress picks the format from the name.
  const bool jp2 = data.size() > 8 && data.compare(4, 4, "jP  ") == 0;
  const auto in = dir / (jp2 ? "in.jp2" : "in.j2k");
  orvtest::WriteFileBytes(in, data);
  const auto out = dir / pnmName;
  // Removes an output left by an earlier call so the exists check below reflects only this run.
  std::filesystem::remove(out);
  std::vector<std::string> argv = {"opj_decompress", "-i", in.string(), "-o", out.string()};
  // -r drops this many highest resolution levels, halving each dimension per level.
  if (Levels > 0) argv.insert(argv.end(), {"-r", std::to_string(Levels)});
  const orvtest::ToolResult r = orvtest::RunTool(argv);
  if (r.exit_code != 0 || !std::filesystem::exists(out)) return Pnm();
  return ReadPnm(orvtest::ReadFileBytes(out));
}

}  // namespace

TEST(Jpeg2000Bitmap, ComponentsMapToPixelBytes) {
  ORV_REQUIRE_TOOL("opj_compress");
  orvtest::TempDir dir;
  const int w = 37, h = 21;
  // Three unsigned 8-bit components without channel definitions: 24 bits, component 0 in red.
  {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Values wrap through uint8_t (x * y reaches 720), giving each component a distinct
        // pattern.
        rgb.push_back(uint8_t(x * 7));
        rgb.push_back(uint8_t(y * 11));
        rgb.push_back(uint8_t(x * y));
      }
    // -n 3 asks for three resolution levels; the PPM has no channel definitions, so component
    // order alone decides the mapping.
    const std::string j2k = OpjCompress(dir, PpmOf(w, h, rgb), "rgb.ppm", "rgb.j2k", {"-n", "3"});
    ASSERT_FALSE(j2k.empty());
    const TJpeg2000Bitmap b = LoadBytes(j2k);
    ASSERT_EQ(b.PixelFormat(), plat::pf24bit);
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = b.ScanLine(y) + 3 * x;
        const size_t i = size_t(3 * (y * w + x));
        // Bitmap pixels are stored blue, green, red, so component 0 lands in byte 2.
        ASSERT_EQ(p[2], rgb[i]) << x << "," << y;
        ASSERT_EQ(p[1], rgb[i + 1]);
        ASSERT_EQ(p[0], rgb[i + 2]);
      }
  }
  // Four components (CMYK, no channel definitions): 32 bits holding components 3, 2, 1, 0.
  {
    std::string raw;
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < w * h; ++i) raw.push_back(char(c * 50 + i % 40));
    // -F gives width, height, components, bit depth and unsigned for the raw planes.
    const std::string j2k = OpjCompress(dir, raw, "cmyk.raw", "cmyk.j2k", {"-n", "3", "-F", "37,21,4,8,u"});
    ASSERT_FALSE(j2k.empty());
    const TJpeg2000Bitmap b = LoadBytes(j2k);
    ASSERT_EQ(b.PixelFormat(), plat::pf32bit);
    EXPECT_FALSE(b.CMYKFlag());
    for (int i : {0, 5, 300, w * h - 1}) {
      // Sample index i maps to row i / w and column i % w, e.g. 300 is row 8, column 4.
      const uint8_t* p = b.ScanLine(i / w) + 4 * (i % w);
      // Component c sits in byte 3 - c, so component 0 is the top byte of the 32-bit pixel.
      for (int c = 0; c < 4; ++c) EXPECT_EQ(p[3 - c], uint8_t(c * 50 + i % 40)) << i << " " << c;
    }
    // The CMYK flag is kept for callers; the load does not depend on it.
    TJpeg2000Bitmap flagged;
    flagged.SetCMYKFlag(true);
    plat::TMemoryStream data(j2k);
    flagged.LoadFromStream(data);
    EXPECT_TRUE(flagged.CMYKFlag());
    // Every row must match the unflagged load byte for byte.
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(flagged.ScanLine(y), b.ScanLine(y), size_t(4 * w)), 0) << y;
  }
  // One 12-bit component: 4095 -> 255, 2048 -> 127, with a grey palette.
  {
    std::string raw;
    // Row 0 starts at i = 0, so its first four pixels take these values in order; each is written
    // as two big-endian bytes.
    const int values[] = {4095, 2048, 0, 1000};
    for (int i = 0; i < w * h; ++i) {
      const int v = values[i % 4];
      raw.push_back(char(v >> 8));
      raw.push_back(char(v & 0xFF));
    }
    const std::string j2k = OpjCompress(dir, raw, "g12.raw", "g12.j2k", {"-n", "3", "-F", "37,21,1,12,u"});
    ASSERT_FALSE(j2k.empty());
    const TJpeg2000Bitmap b = LoadBytes(j2k);
    ASSERT_EQ(b.PixelFormat(), plat::pf8bit);
    EXPECT_EQ(b.Palette().size(), 256u);
    // The grey palette maps each index to equal red, green and blue.
    EXPECT_EQ(b.Palette()[200], (plat::TPaletteEntry{200, 200, 200}));
    // Scaling to 8 bits truncates: 2048 * 255 / 4095 = 127.53 gives 127, and 1000 * 255 / 4095
    // gives 62.
    EXPECT_EQ(b.ScanLine(0)[0], 255);
    EXPECT_EQ(b.ScanLine(0)[1], 127);
    EXPECT_EQ(b.ScanLine(0)[2], 0);
    EXPECT_EQ(b.ScanLine(0)[3], 1000 * 255 / 4095);
  }
}

TEST(Jpeg2000Bitmap, SubsampledSYCCFillsEveryPixel) {
  ORV_REQUIRE_TOOL("opj_compress");
  orvtest::TempDir dir;
  const int w = 20, h = 14;
  // 4:2:0: Y at full size, Cb and Cr at half size in both directions.
  auto make = [&](uint8_t y0, uint8_t cb, uint8_t cr) {
    // Y plane of 20 x 14 bytes, then Cb and Cr planes of 10 x 7 = 70 bytes each, matching the
    // 1x1:2x2:2x2 sampling below.
    std::string raw(size_t(w * h), char(y0));
    raw += std::string(size_t((w / 2) * (h / 2)), char(cb));
    raw += std::string(size_t((w / 2) * (h / 2)), char(cr));
    std::string jp2 = OpjCompress(dir, raw, "ycc.raw", "ycc.jp2", {"-n", "2", "-F", "20,14,3,8,u@1x1:2x2:2x2"});
    // Mark the colour box as sYCC (enumerated colour space 18).
    const size_t colr = jp2.find("colr");
    // Only an enumerated colour box (method 1 at offset 4) is changed, and only the low byte of
    // its four-byte colour space field at offsets 7..10 is rewritten.
    if (colr != std::string::npos && uint8_t(jp2[colr + 4]) == 1) jp2[colr + 10] = 18;
    return jp2;
  };
  {
    const std::string jp2 = make(128, 128, 128);
    ASSERT_FALSE(jp2.empty());
    const TJpeg2000Bitmap b = LoadBytes(jp2);
    ASSERT_EQ(b.Width(), w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(b.ScanLine(y)[3 * x + c], 128) << x << "," << y;
  }
  {
    // Y 100, Cb 150, Cr 90: R = 100 + 1.402 * -38, G = 100 - 0.34414 * 22 - 0.71414 * -38,
    // B = 100 + 1.772 * 22.
    const TJpeg2000Bitmap b = LoadBytes(make(100, 150, 90));
    // The bottom-right pixel takes its chroma from the last sample of each half-size plane.
    const uint8_t* p = b.ScanLine(h - 1) + 3 * (w - 1);
    // R = 100 - 53.28 = 46.72, rounded to 47; G = 100 - 7.57 + 27.14 = 119.57 gives 120; B = 100 +
    // 38.98 gives 139.
    EXPECT_EQ(p[2], 47);
    EXPECT_EQ(p[1], 120);
    EXPECT_EQ(p[0], 139);
  }
}

TEST(Jpeg2000Bitmap, FailuresRaiseAndLeaveTheBitmap) {
  TJpeg2000Bitmap b;
  b.SetSize(3, 2);
  // Returns the text of an EJpeg2000Error or "no error"; any other exception type escapes and
  // fails the test.
  auto message = [&](const std::string& bytes) {
    plat::TMemoryStream s(bytes);
    try {
      b.LoadFromStream(s);
    } catch (const EJpeg2000Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message("GIF89a\x01\x00\x01\x00"), "Unknown JPEG 2000 file type");
  EXPECT_EQ(message(""), "Unknown JPEG 2000 file type");
  // A short codestream fragment is recognised as JPEG 2000 but cannot be decoded, which gives the
  // second message.
  EXPECT_EQ(message(std::string("\xFF\x4F\xFF\x51\x00\x02", 6)), "JPEG 2000 image decoding failed");
  // The failed loads leave the earlier 3 x 2 size in place.
  EXPECT_EQ(b.Width(), 3);
  EXPECT_FALSE(b.LastMessages().empty());  // the library's complaint is kept, not printed
  // A header over the bitmap budget is refused before decoding.
  if (orvtest::HaveTool("opj_compress")) {
    orvtest::TempDir dir;
    std::vector<uint8_t> rgb(size_t(64 * 64 * 3), 77);
    const std::string j2k = OpjCompress(dir, PpmOf(64, 64, rgb), "big.ppm", "big.j2k", {});
    ASSERT_FALSE(j2k.empty());
    TOrvelPDFLimits::TScope keep;
    // 64 x 63 = 4032 pixels is below the 4096 the header declares, so it is refused; a cap of
    // exactly 64 x 64 then passes, so the cap is inclusive.
    TOrvelPDFLimits::SetBitmapPixelCap(64 * 63);
    EXPECT_EQ(message(j2k), "JPEG 2000 image decoding failed");
    TOrvelPDFLimits::SetBitmapPixelCap(64 * 64);
    EXPECT_EQ(message(j2k), "no error");
    EXPECT_EQ(b.Width(), 64);
    // Cut short: fails cleanly.
    EXPECT_EQ(message(j2k.substr(0, j2k.size() / 3)), "JPEG 2000 image decoding failed");
  }
}

// A decode at a lower resolution is the codestream's own lower level, as opj_decompress -r gives
// it: the largest power of two at most the one asked that the resolution levels allow, over tiles
// and odd sizes; a full decode read row by row is the loaded bitmap.
TEST(Jpeg2000Bitmap, ReducedDecodeIsTheCodestreamsLowerLevel) {
  ORV_REQUIRE_TOOL("opj_compress");
  ORV_REQUIRE_TOOL("opj_decompress");
  orvtest::TempDir dir;
  // asked is the reduction passed to Decode, applied the one expected back: the largest power of
  // two not above asked that the -n levels allow, e.g. 5 asked with four levels gives 4, and 16
  // asked with three levels stops at 4.
  struct {
    const char* name;
    int w, h, comps;
    std::vector<std::string> options;  // opj_compress options
    int32_t asked, applied;
  } cases[] = {
      {"RGB, 1/4", 64, 48, 3, {"-n", "6"}, 4, 4},
      {"odd size, 5 asked: 1/4", 37, 21, 3, {"-n", "4"}, 5, 4},
      {"three levels, 1/16 asked: 1/4", 37, 21, 3, {"-n", "3"}, 16, 4},
      {"one level: full size", 37, 21, 3, {"-n", "1"}, 8, 1},
      {"tiles of odd sizes, 1/2", 45, 30, 3, {"-n", "3", "-t", "16,12"}, 2, 2},
      {"grey, lossy, 1/8", 70, 33, 1, {"-n", "5", "-r", "20"}, 8, 8},
      {"full size asked", 37, 21, 3, {"-n", "4"}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> samples;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        for (int k = 0; k < c.comps; ++k) samples.push_back(uint8_t(x * 5 + y * 3 + k * 60 + (x * y) % 17));
    const std::string header = std::string(c.comps == 1 ? "P5" : "P6") + "\n" + std::to_string(c.w) + " " +
                               std::to_string(c.h) + "\n255\n";
    const std::string j2k = OpjCompress(dir, header + std::string(samples.begin(), samples.end()),
                                        c.comps == 1 ? "in.pgm" : "in.ppm", "out.j2k", c.options);
    ASSERT_FALSE(j2k.empty());
    TJpeg2000Decoder d;
    d.Open(reinterpret_cast<const uint8_t*>(j2k.data()), j2k.size());
    EXPECT_EQ(d.Width(), c.w);
    EXPECT_EQ(d.Height(), c.h);
    // Decode returns the reduction it applied, which Reduction then reports too.
    ASSERT_EQ(d.Decode(c.asked), c.applied);
    EXPECT_EQ(d.Reduction(), c.applied);
    EXPECT_EQ(d.Messages().find("error"), std::string::npos) << d.Messages();  // refused levels leave no text
    int levels = 0;
    while ((1 << levels) < c.applied) ++levels;
    const Pnm ref = OpjDecompress(dir, j2k, c.comps == 1 ? "ref.pgm" : "ref.ppm", levels);
    ASSERT_EQ(ref.Channels, c.comps);
    ASSERT_EQ(d.Width(), ref.Width);
    ASSERT_EQ(d.Height(), ref.Height);
    // A reduced dimension rounds up, e.g. (37 + 4 - 1) / 4 = 10.
    EXPECT_EQ(d.Width(), (c.w + c.applied - 1) / c.applied);
    ASSERT_EQ(d.BytesPerPixel(), c.comps);
    std::vector<uint8_t> row(size_t(d.Width()) * size_t(c.comps)), moved(row.size());
    int wrong = 0;
    for (int y = 0; y < d.Height(); ++y) {
      d.ReadCodecRow(y, row.data());
      for (int x = 0; x < d.Width(); ++x)
        for (int k = 0; k < c.comps; ++k)
          wrong += row[size_t(x * c.comps + (c.comps == 1 ? 0 : 2 - k))] !=
                   ref.Samples[size_t((y * ref.Width + x) * c.comps + k)];
      // At full size the rows are not moved.
      d.ReadRow(y, moved.data());
      // The vector comparison counts a whole differing row as one error.
      if (c.applied == 1) wrong += moved != row;
    }
    EXPECT_EQ(wrong, 0);
    if (c.applied == 1) {
      // At full size the rows read from the decoder must equal the loaded bitmap's scan lines.
      const TJpeg2000Bitmap b = LoadBytes(j2k);
      for (int y = 0; y < c.h; ++y) {
        d.ReadRow(y, row.data());
        ASSERT_EQ(std::memcmp(row.data(), b.ScanLine(y), row.size()), 0) << y;
      }
    }
  }
}

TEST(Jpeg2000Bitmap, CompressionRate) {
  // At quality 80, 30000 bytes of raw data against 30000 * 100 / 1225 + 834 gives a rate of about
  // 9.14.
  EXPECT_NEAR(TJpeg2000Bitmap::CompressionRate(100, 100, 3, 80, false), 30000.0 / (30000.0 * 100 / 1225 + 834), 1e-3);
  EXPECT_NEAR(TJpeg2000Bitmap::CompressionRate(100, 100, 3, 80, false), 9.14, 0.01);
  // A lossless request gives a rate of 0.
  EXPECT_EQ(TJpeg2000Bitmap::CompressionRate(100, 100, 3, 80, true), 0.0f);
  // Qualities outside 1..100 are clamped (115 would divide by zero).
  EXPECT_TRUE(std::isfinite(TJpeg2000Bitmap::CompressionRate(100, 100, 4, 115, false)));
  // Quality 200 yields the same rate as 100.
  EXPECT_EQ(TJpeg2000Bitmap::CompressionRate(10, 10, 3, 200, false), TJpeg2000Bitmap::CompressionRate(10, 10, 3, 100, false));
}

TEST(Jpeg2000Bitmap, SavedFilesDecodeWithOpenJPEG) {
  ORV_REQUIRE_TOOL("opj_decompress");
  orvtest::TempDir dir;
  for (int32_t size : {7, 64, 150}) {
    SCOPED_TRACE(size);
    TJpeg2000Bitmap b;
    // Heights are size - 3, but at least 1: 4, 61 and 147.
    b.SetSize(size, size - 3 > 0 ? size - 3 : 1);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x)
        b.SetPixel(x, y, uint32_t((x * 5) & 0xFF) | uint32_t((y * 3) & 0xFF) << 8 | uint32_t(((x + y) * 2) & 0xFF) << 16);
    b.Lossless = true;
    plat::TMemoryStream out;
    b.SaveToStream(out);
    // The saved stream must begin with these eight bytes.
    EXPECT_EQ(out.Bytes().compare(0, 8, std::string("\x00\x00\x00\x0C\x6A\x50\x20\x20", 8)), 0);
    const Pnm p = OpjDecompress(dir, out.Bytes(), "lossless.ppm");
    ASSERT_EQ(p.Channels, 3);
    ASSERT_EQ(p.Width, b.Width());
    ASSERT_EQ(p.Height, b.Height());
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const uint32_t c = b.GetPixel(x, y);
        const size_t i = size_t(3 * (y * p.Width + x));
        ASSERT_EQ(p.Samples[i], int(c & 0xFF));
        ASSERT_EQ(p.Samples[i + 1], int((c >> 8) & 0xFF));
        ASSERT_EQ(p.Samples[i + 2], int((c >> 16) & 0xFF));
      }
    // Our loader reads it back the same.
    const TJpeg2000Bitmap back = LoadBytes(out.Bytes());
    for (int y = 0; y < b.Height(); ++y)
      ASSERT_EQ(std::memcmp(back.ScanLine(y), b.ScanLine(y), size_t(b.RowBytes())), 0);

    // Lossy at quality 80: smaller, and close to the source.
    b.Lossless = false;
    plat::TMemoryStream lossy;
    b.SaveToStream(lossy);
    const Pnm q = OpjDecompress(dir, lossy.Bytes(), "lossy.ppm");
    ASSERT_EQ(q.Channels, 3);
    double se = 0;
    for (size_t i = 0; i < q.Samples.size(); ++i) se += std::pow(q.Samples[i] - p.Samples[i], 2);
    const double mse = se / double(q.Samples.size());
    // A perfect match would divide by zero, so it is given 99 dB.
    const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GT(psnr, 28.0);
    // The size gain is only required for the two larger images.
    if (size >= 64) {
      EXPECT_LT(lossy.Bytes().size(), out.Bytes().size());
    }
  }
  // 32 bits: four components, the fourth an opacity channel; 8 bits: saved as 24.
  {
    TJpeg2000Bitmap b;
    b.SetSize(40, 33);
    // The pixel format is set after the size, and each pixel's four bytes are then filled directly
    // through the scan line.
    b.SetPixelFormat(plat::pf32bit);
    for (int y = 0; y < 33; ++y)
      for (int x = 0; x < 40; ++x) {
        uint8_t* p = b.ScanLine(y) + 4 * x;
        p[0] = uint8_t(x);
        p[1] = uint8_t(y);
        p[2] = uint8_t(x + y);
        p[3] = uint8_t(255 - x);
      }
    b.Lossless = true;
    plat::TMemoryStream out;
    b.SaveToStream(out);
    // The saved file must contain a channel definition box.
    EXPECT_NE(out.Bytes().find("cdef"), std::string::npos);
    const TJpeg2000Bitmap back = LoadBytes(out.Bytes());
    ASSERT_EQ(back.PixelFormat(), plat::pf32bit);
    // Each row is 40 pixels of 4 bytes, 160 bytes.
    for (int y = 0; y < 33; ++y) ASSERT_EQ(std::memcmp(back.ScanLine(y), b.ScanLine(y), 160), 0);
  }
}

TEST(Jpeg2000Bitmap, CorpusImagesDecodeAsOpenJPEGDoes) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("opj_decompress");
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdfimages");
  int compared = 0, files = 0, skipped = 0;
  for (const orvtest::CorpusEntry& e : orvtest::CorpusManifest()) {
    // Encrypted files and files over 20 MB are left out; the raw byte search below picks files
    // mentioning JPXDecode.
    if (e.encrypted || e.bytes > 20'000'000) continue;
    const std::string bytes = orvtest::ReadFileBytes(e.Path());
    if (bytes.find("JPXDecode") == std::string::npos) continue;
    const orvtest::ToolResult list = orvtest::RunTool({"pdfimages", "-list", e.Path().string()}, {}, 60);
    if (list.exit_code != 0) continue;
    ++files;
    std::set<int> objects;
    std::istringstream lines(list.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream f(line);
      std::string page, num, type, width, height, colour, comp, bpc, enc, interp;
      int object = 0;
      // Reads the first eleven columns of a pdfimages -list line; header and separator lines fail
      // the integer parse and are skipped.
      if (!(f >> page >> num >> type >> width >> height >> colour >> comp >> bpc >> enc >> interp >> object)) continue;
      if (enc == "jpx") objects.insert(object);
    }
    orvtest::TempDir dir;
    for (int object : objects) {
      SCOPED_TRACE(e.file + " object " + std::to_string(object));
      const std::string id = std::to_string(object);
      const orvtest::ToolResult dict = orvtest::RunTool({"qpdf", "--show-object=" + id, e.Path().string()}, {}, 60);
      // Keeps only objects whose own dictionary names JPXDecode in exactly this form, so the raw
      // stream data is the JPEG 2000 file.
      if (dict.out.find("/Filter /JPXDecode") == std::string::npos) continue;
      const std::string data =
          orvtest::RunTool({"qpdf", "--show-object=" + id, "--raw-stream-data", e.Path().string()}, {}, 60).out;
      TJpeg2000Bitmap ours;
      try {
        plat::TMemoryStream s(data);
        ours.LoadFromStream(s);
      } catch (const EJpeg2000Error& err) {
        // Only data OpenJPEG refuses as well may fail.
        const Pnm ref = OpjDecompress(dir, data, "ref.ppm");
        // When our loader raises, opj_decompress must fail too, leaving a Pnm with Channels 0.
        EXPECT_EQ(ref.Channels, 0) << err.what();
        continue;
      }
      const int channels = ours.PixelFormat() == plat::pf32bit ? 4 : ours.PixelFormat() == plat::pf24bit ? 3 : 1;
      // The extension decides what opj_decompress writes: PAM for four channels, PPM for three,
      // PGM for one.
      const Pnm ref = OpjDecompress(dir, data, channels == 4 ? "ref.pnm" : channels == 3 ? "ref.ppm" : "ref.pgm");
      // A reference with another channel count cannot be compared sample by sample, so the image
      // is counted as skipped.
      if (ref.Channels != channels) {
        std::printf("skipped %s object %d: opj_decompress writes no %s\n", e.file.c_str(), object,
                    channels == 4 ? "PAM" : channels == 3 ? "PPM" : "PGM");
        ++skipped;
        continue;
      }
      ASSERT_EQ(ref.Width, ours.Width());
      ASSERT_EQ(ref.Height, ours.Height());
      // opj_decompress writes the samples as they are with the maximum of their precision; a
      // sample above it (a palette whose entries pass their declared depth) scales to 255.
      int worst = 0;
      for (int y = 0; y < ref.Height; ++y)
        for (int x = 0; x < ref.Width; ++x)
          for (int c = 0; c < channels; ++c) {
            int v = ref.Samples[size_t((y * ref.Width + x) * channels + c)];
            // Scales samples of other depths to 8 bits and clamps at 255, e.g. 4095 of 4095 gives
            // 255.
            if (ref.MaxVal != 255) v = int(std::min<int64_t>(int64_t{v} * 255 / ref.MaxVal, 255));
            static const int rgba[4] = {2, 1, 0, 3};  // red, green, blue, opacity bytes
            // Grey bitmaps hold one byte per pixel; colour ones hold blue, green, red and then
            // opacity.
            const int got = ours.ScanLine(y)[x * channels + (channels == 1 ? 0 : rgba[c])];
            worst = std::max(worst, std::abs(got - v));
          }
      EXPECT_EQ(worst, 0);
      ++compared;
    }
  }
  std::printf("compared %d JPX images of %d corpus files with opj_decompress (%d of other layouts skipped)\n", compared,
              files, skipped);
  // At least one corpus image must have been compared, so a corpus with no usable JPX images
  // fails.
  EXPECT_GT(compared, 0);
}
