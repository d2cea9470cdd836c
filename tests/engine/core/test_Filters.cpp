// Stream filters (Flate with predictors, ASCII85, LZW) and the decoding budgets they obey.
// Outside oracles: Python's zlib and base64, libtiff's raw2tiff/tiffcp (LZW strips), netpbm's
// pnmtopng (PNG-filtered rows) and pamtogif (LSB-first LZW without early change).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "platform/Stream.h"

namespace {

using Status = TPDFDecodeStatus;

std::string FromHex(const std::string& hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

// Deterministic test data: a small linear congruential generator.
struct TRandom {
  uint32_t State;
  uint8_t Byte() {
    State = State * 1664525u + 1013904223u;
    return static_cast<uint8_t>(State >> 24);
  }
  std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(Byte());
    return s;
  }
};

// Text-like data that compresses moderately (words from a small vocabulary, random order).
std::string TextLike(size_t n, uint32_t seed) {
  static const char* words[] = {"stream ", "endobj ", "0 obj ", "/Length ", "BT ", "ET\n", "1 0 0 1 ", "Tf "};
  TRandom r{seed};
  std::string s;
  while (s.size() < n) s += words[r.Byte() % 8];
  s.resize(n);
  return s;
}

orvtest::ToolResult Python(const std::string& script, const std::vector<std::string>& args = {},
                           const std::string& input = {}) {
  std::vector<std::string> argv = {"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return orvtest::RunTool(argv, input);
}

std::string RunOk(const std::vector<std::string>& argv) {
  auto r = orvtest::RunTool(argv);
  EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
  return r.out;
}

// ---------------------------------------------------------------------------------------------
// Budgets

TEST(Limits, DefaultsSettersAndScope) {
  EXPECT_EQ(TOrvelPDFLimits::DecodedStreamCap(), int64_t{256} << 20);
  EXPECT_EQ(TOrvelPDFLimits::BitmapPixelCap(), int64_t{1} << 28);
  {
    TOrvelPDFLimits::TScope keep;
    TOrvelPDFLimits::SetDecodedStreamCap(1000);
    TOrvelPDFLimits::SetBitmapPixelCap(50);
    EXPECT_EQ(TOrvelPDFLimits::DecodedStreamCap(), 1000);
    EXPECT_EQ(TOrvelPDFLimits::BitmapPixelCap(), 50);
    TOrvelPDFLimits::SetDecodedStreamCap(0);  // not a budget: back to the default
    EXPECT_EQ(TOrvelPDFLimits::DecodedStreamCap(), TOrvelPDFLimits::DefaultDecodedStreamCap);
  }
  EXPECT_EQ(TOrvelPDFLimits::DecodedStreamCap(), TOrvelPDFLimits::DefaultDecodedStreamCap);
  EXPECT_EQ(TOrvelPDFLimits::BitmapPixelCap(), TOrvelPDFLimits::DefaultBitmapPixelCap);
}

TEST(Limits, BitmapFitsWithoutOverflow) {
  constexpr int64_t big = std::numeric_limits<int64_t>::max();
  struct Case { int64_t w, h; bool fits; } cases[] = {
      {16384, 16384, true},            // exactly 2^28
      {16385, 16384, false},
      {1, int64_t{1} << 28, true},
      {0, 10, false}, {10, 0, false}, {-1, -1, false},
      {big, big, false},               // the product would overflow 64 bits
      {big, 1, false}, {1, big, false},
      {int64_t{1} << 32, int64_t{1} << 32, false},  // product 2^64 wraps to 0 in 64 bits
  };
  for (const auto& c : cases)
    EXPECT_EQ(TOrvelPDFLimits::BitmapFits(c.w, c.h), c.fits) << c.w << " x " << c.h;
}

// ---------------------------------------------------------------------------------------------
// Flate

TEST(Flate, RoundTripAtEveryLevel) {
  TRandom r{7};
  const std::string cases[] = {"", "a", TextLike(300000, 1), r.Bytes(1 << 20), std::string(3 << 20, '\0')};
  for (const auto& data : cases) {
    for (auto level : {clNone, clFastest, clDefault, clMax}) {
      const std::string packed = DeflateBuffer(data.data(), static_cast<int64_t>(data.size()), level);
      Status st = Status::DecodeFailed;
      EXPECT_EQ(InflateBuffer(packed.data(), static_cast<int64_t>(packed.size()), &st), data)
          << "size " << data.size() << " level " << level;
      EXPECT_EQ(st, Status::DecodeComplete);
    }
    Status st = Status::DecodeFailed;
    EXPECT_EQ(DecompressString(CompressString(data), &st), data);
    EXPECT_EQ(st, data.empty() ? Status::DecodePartial : Status::DecodeComplete);
  }
  // Empty input: empty results, no zlib stream for nothing, no endless growth by zero.
  EXPECT_EQ(CompressString(""), "");
  EXPECT_EQ(DecompressString(""), "");
  EXPECT_EQ(InflateBuffer(nullptr, 0), "");
}

// A stream that inflates to far more than its size, both ways against Python's zlib.
TEST(Flate, LargeExpansionAgreesWithPythonZlib) {
  ORV_REQUIRE_TOOL("python3");
  orvtest::TempDir dir;
  const auto plainPath = dir / "plain.bin", packedPath = dir / "packed.bin", oursPath = dir / "ours.bin";
  auto made = Python(R"(
import sys, zlib
plain = b''.join((b'\0' * 65536) + bytes([i % 251]) * 17 for i in range(400))  # about 26 MB
open(sys.argv[1], 'wb').write(plain)
open(sys.argv[2], 'wb').write(zlib.compress(plain, 9))
)", {plainPath.string(), packedPath.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string plain = orvtest::ReadFileBytes(plainPath);
  const std::string packed = orvtest::ReadFileBytes(packedPath);
  ASSERT_GT(plain.size(), 500 * packed.size());

  Status st = Status::DecodeFailed;
  const std::string ours = DecompressString(packed, &st);
  EXPECT_EQ(st, Status::DecodeComplete);
  EXPECT_TRUE(ours == plain) << "inflated " << ours.size() << " of " << plain.size() << " bytes";

  orvtest::WriteFileBytes(oursPath, CompressString(plain));
  auto check = Python(R"(
import sys, zlib
sys.exit(0 if zlib.decompress(open(sys.argv[1], 'rb').read()) == open(sys.argv[2], 'rb').read() else 1)
)", {oursPath.string(), plainPath.string()});
  EXPECT_EQ(check.exit_code, 0) << check.err;
}

// Records written by the Python oracles: a 4-byte big-endian length before each byte string.
std::vector<std::string> ReadRecords(const std::string& bytes) {
  std::vector<std::string> out;
  for (size_t p = 0; p + 4 <= bytes.size();) {
    const size_t n = (size_t(uint8_t(bytes[p])) << 24) | (size_t(uint8_t(bytes[p + 1])) << 16) |
                     (size_t(uint8_t(bytes[p + 2])) << 8) | size_t(uint8_t(bytes[p + 3]));
    out.push_back(bytes.substr(p + 4, n));
    p += 4 + n;
  }
  return out;
}

// Cut-off and damaged streams keep exactly what zlib could decode before the cut or the damage.
// Runs of zeros cut just before or inside the Adler-32 make zlib hold back output after the last
// input byte is consumed; the sizes vary so that such a moment meets a full output block.
TEST(Flate, CutOffAndDamagedStreamsKeepDecodedPart) {
  ORV_REQUIRE_TOOL("python3");
  auto made = Python(R"(
import sys, zlib, os, struct
out = sys.stdout.buffer
def record(name, data, expected):
    for b in (name, data, expected):
        out.write(struct.pack('>I', len(b)) + b)
text = b''.join(b'line %d of the content stream, with some words\n' % i for i in range(20000))
packed = zlib.compress(text)
for name, cut in ((b'half', len(packed) // 2), (b'head', 40), (b'noadler', len(packed) - 4)):
    record(name, packed[:cut], zlib.decompressobj().decompress(packed[:cut]))
for n in range(1000, 120000, 997):
    packed = zlib.compress(bytes(n))
    for back in (4, 5, 6):
        cut = packed[:-back]
        record(b'zeros %d cut %d' % (n, back), cut, zlib.decompressobj().decompress(cut))
# Damage: a valid part flushed to a byte boundary, then a block of the reserved type 3.
c = zlib.compressobj()
first = text[:100000]
record(b'damaged', c.compress(first) + c.flush(zlib.Z_FULL_FLUSH) + b'\x07' + os.urandom(500), first)
)");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto records = ReadRecords(made.out);
  ASSERT_GT(records.size(), 300u);
  for (size_t i = 0; i + 2 < records.size(); i += 3) {
    Status st = Status::DecodeComplete;
    const std::string ours = DecompressString(records[i + 1], &st);
    EXPECT_TRUE(ours == records[i + 2]) << records[i] << ": " << ours.size() << " bytes, expected "
                                        << records[i + 2].size();
    EXPECT_EQ(st, Status::DecodePartial) << records[i];
  }
}

TEST(Flate, StreamsThatCannotStartGiveEmpty) {
  ORV_REQUIRE_TOOL("python3");
  // A stream that asks for a preset dictionary: zlib consumes nothing more, decoding must end.
  auto dict = Python(R"(
import sys, zlib
c = zlib.compressobj(zdict=b'a preset dictionary')
sys.stdout.buffer.write(c.compress(b'a preset dictionary, then text' * 50) + c.flush())
)");
  ASSERT_EQ(dict.exit_code, 0) << dict.err;
  const std::string cases[] = {dict.out, "not a zlib stream", FromHex("78 9C"), FromHex("78")};
  for (const auto& in : cases) {
    Status st = Status::DecodeComplete;
    EXPECT_EQ(DecompressString(in, &st), "");
    EXPECT_EQ(st, Status::DecodePartial);
  }
}

TEST(Flate, DecompressionBombFailsAtTheBudget) {
  TOrvelPDFLimits::TScope keep;
  TOrvelPDFLimits::SetDecodedStreamCap(1 << 20);
  const std::string atCap = CompressString(std::string(1 << 20, '\0'));
  const std::string overCap = CompressString(std::string((1 << 20) + 1, '\0'));
  const std::string huge = CompressString(std::string(64 << 20, 'x'));  // about 64 KB for 64 MB

  Status st = Status::DecodeFailed;
  EXPECT_EQ(DecompressString(atCap, &st).size(), size_t{1} << 20);
  EXPECT_EQ(st, Status::DecodeComplete);
  for (const auto* bomb : {&overCap, &huge}) {
    EXPECT_EQ(DecompressString(*bomb, &st), "");
    EXPECT_EQ(st, Status::DecodeOverBudget);
    EXPECT_THROW(InflateBuffer(bomb->data(), static_cast<int64_t>(bomb->size())), EPDFDecodeBudgetError);
    TPDFFlateParms parms;
    parms.Predictor = 12;
    parms.Columns = 100;
    EXPECT_EQ(DecodeFlatePredictor(*bomb, parms, &st), "");
    EXPECT_EQ(st, Status::DecodeOverBudget);
  }
}

// Output of every size around where the decoder's first block ends and its further room grows
// (a quarter MiB, then room for 1, 2, 4 MiB more): the same bytes whole, cut off, under a size
// hint too small, exact or too large, and under a budget that the output meets or exceeds by one.
TEST(Flate, ReaderLeavesTheChecksumUnchecked) {
  // The piecewise reader gives the same bytes whatever the Adler-32 says; only a stream whose
  // checksum bytes are missing ends short of complete.
  const std::string plain = TextLike(300000, 7);
  std::string packed = CompressString(plain);
  auto readAll = [](const std::string& Z, Status& St) {
    TPDFInflateReader reader(Z.data(), int64_t(Z.size()));
    std::string out(400000, '\0');
    int64_t got = 0;
    for (int64_t n; (n = reader.Read(out.data() + got, 4096)) > 0;) got += n;
    out.resize(size_t(got));
    St = reader.Status();
    return out;
  };
  Status st = Status::DecodeFailed;
  EXPECT_TRUE(readAll(packed, st) == plain);
  EXPECT_EQ(st, Status::DecodeComplete);
  packed.back() = char(packed.back() ^ 0x5A);
  EXPECT_TRUE(readAll(packed, st) == plain);
  EXPECT_EQ(st, Status::DecodeComplete);
  EXPECT_TRUE(readAll(packed.substr(0, packed.size() - 2), st) == plain);
  EXPECT_EQ(st, Status::DecodePartial);
  // The whole-string inflate still checks it.
  EXPECT_TRUE(DecompressString(packed, &st) == plain);
  EXPECT_EQ(st, Status::DecodePartial);
}

TEST(Flate, OutputAcrossTheDecodersBlocks) {
  constexpr size_t kFirst = size_t{1} << 18, kMiB = size_t{1} << 20;
  const size_t sizes[] = {kFirst - 1, kFirst, kFirst + 1, kFirst + kMiB, kFirst + kMiB + 1,
                          kFirst + 3 * kMiB + 5, 9 * kMiB / 2};
  for (size_t n : sizes) {
    for (bool text : {false, true}) {
      const std::string plain = text ? TextLike(n, uint32_t(n)) : TRandom{uint32_t(n)}.Bytes(n);
      const std::string packed = CompressString(plain);
      const std::string at = std::to_string(n) + (text ? " text" : " random");
      Status st = Status::DecodeFailed;
      EXPECT_TRUE(DecompressString(packed, &st) == plain) << at;
      EXPECT_EQ(st, Status::DecodeComplete) << at;
      for (int64_t hint : {int64_t(n) / 3, int64_t(n), int64_t(n) * 2}) {
        const std::string ours = DecompressString(packed, &st, hint);
        EXPECT_TRUE(ours == plain) << at << " hint " << hint;
        EXPECT_LE(ours.capacity(), ours.size() + ours.size() / 2 + 4096) << at << " hint " << hint;
      }
      // Cut off: the bytes decoded before the cut, a prefix of the data.
      const std::string cut = DecompressString(packed.substr(0, packed.size() * 3 / 4), &st);
      EXPECT_EQ(st, Status::DecodePartial) << at;
      EXPECT_GT(cut.size(), n / 2) << at;
      EXPECT_TRUE(plain.compare(0, cut.size(), cut) == 0) << at;
      // The budget: the data at the budget decodes, one byte below it fails.
      TOrvelPDFLimits::TScope keep;
      TOrvelPDFLimits::SetDecodedStreamCap(int64_t(n));
      EXPECT_TRUE(DecompressString(packed, &st) == plain) << at;
      TOrvelPDFLimits::SetDecodedStreamCap(int64_t(n) - 1);
      EXPECT_EQ(DecompressString(packed, &st), "") << at;
      EXPECT_EQ(st, Status::DecodeOverBudget) << at;
    }
  }
}

// Streams of an ordinary page (contents, fonts: text that packs several times smaller, a few
// kilobytes to half a megabyte decoded) grow their output on the heap and take no reserved region
// (whose fresh pages and their giving back cost a third of the inflate time); a larger output
// still goes on in a region, and every one decodes whole.
TEST(Flate, OrdinaryStreamsTakeNoReservedRegion) {
  constexpr size_t kKiB = 1024;
  const struct {
    size_t Size;
    bool Region;
  } cases[] = {{10 * kKiB, false}, {100 * kKiB, false}, {300 * kKiB, false}, {511 * kKiB, false}, {3 * kKiB * kKiB, true}};
  for (const auto& c : cases) {
    const std::string plain = TextLike(c.Size, uint32_t(c.Size));
    const std::string packed = CompressString(plain);
    ASSERT_LT(packed.size() * 3, plain.size());
    const uint64_t before = InflateRegionsMade();
    Status st = Status::DecodeFailed;
    EXPECT_TRUE(DecompressString(packed, &st) == plain) << c.Size;
    EXPECT_EQ(st, Status::DecodeComplete) << c.Size;
    EXPECT_EQ(InflateRegionsMade() - before, c.Region ? 1u : 0u) << c.Size;
  }
}

// ---------------------------------------------------------------------------------------------
// Predictors

TPDFFlateParms Parms(int32_t predictor, int32_t colors, int32_t bpc, int32_t columns) {
  TPDFFlateParms p;
  p.Predictor = predictor;
  p.Colors = colors;
  p.BitsPerComponent = bpc;
  p.Columns = columns;
  return p;
}

TEST(Predictor, HandMadeRowsAndBadParameters) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    TPDFFlateParms parms;
    const char* in;   // hex, before deflating
    const char* out;  // hex
  } cases[] = {
      {"PNG Up, first row stays", Parms(12, 1, 8, 4), "02 01 01 01 01 02 01 01 01 01", "01 01 01 01 02 02 02 02"},
      {"PNG Sub/Average/Paeth", Parms(15, 1, 8, 3), "01 05 01 01  03 02 02 02  04 01 01 01",
       "05 06 07  04 07 09  05 08 0A"},
      {"unknown filter byte: row stays", Parms(15, 1, 8, 2), "07 10 20", "10 20"},
      {"PNG partial last row dropped", Parms(12, 1, 8, 2), "00 01 02 00 03", "01 02"},
      {"PNG 20-bit pixels use 3 bytes", Parms(15, 5, 4, 2), "01 01 02 03 04 05", "01 02 03 05 07"},
      {"PNG 12-bit pixels use 2 bytes", Parms(15, 3, 4, 2), "01 01 02 03", "01 02 04"},
      {"TIFF Colors 3: three bytes back", Parms(2, 3, 8, 3), "10 20 30 01 02 03 01 02 03", "10 20 30 11 22 33 12 24 36"},
      {"TIFF 16-bit carries", Parms(2, 1, 16, 2), "00 FF 00 01", "00 FF 01 00"},
      {"TIFF 4-bit samples", Parms(2, 1, 4, 4), "11 11", "12 34"},
      {"TIFF 1-bit samples", Parms(2, 1, 1, 8), "80", "FF"},
      {"TIFF 2-bit, Colors 2", Parms(2, 2, 2, 2), "E4", "E2"},
      {"TIFF partial last row dropped", Parms(2, 1, 8, 2), "01 01 01", "01 02"},
      {"Predictor 1: untouched", Parms(1, 1, 8, 5), "01 02 03", "01 02 03"},
      {"Predictor 0: untouched", Parms(0, 3, 8, 5), "01 02 03", "01 02 03"},
      {"Columns 0", Parms(12, 1, 8, 0), "02 01 01", "02 01 01"},
      {"Colors negative", Parms(2, -3, 8, 4), "02 01 01", "02 01 01"},
      {"BitsPerComponent 0", Parms(15, 1, 0, 4), "02 01 01", "02 01 01"},
      {"huge product, PNG: no whole row", Parms(12, kMax, 16, kMax), "02 01 01 01", ""},
      {"huge product, TIFF: no whole row", Parms(2, kMax, kMax, kMax), "02 01 01 01", ""},
      {"huge Colors, TIFF", Parms(2, kMax, 8, 1), "02 01 01 01", ""},
  };
  for (const auto& c : cases) {
    Status st = Status::DecodeFailed;
    EXPECT_EQ(DecodeFlatePredictor(CompressString(FromHex(c.in)), c.parms, &st), FromHex(c.out)) << c.what;
    EXPECT_EQ(st, Status::DecodeComplete) << c.what;
  }
  // After LZW the TIFF predictor leaves a partial last row as it is.
  EXPECT_EQ(UndoPredictor(FromHex("01 01 01"), 2, 1, 8, 2, true), FromHex("01 02 01"));
}

struct TPng {
  uint32_t Width = 0, Height = 0;
  int Depth = 0, ColorType = -1;
  std::string Idat;
};

TPng ReadPng(const std::string& png) {
  TPng out;
  auto be32 = [&](size_t p) {
    return (uint32_t(uint8_t(png[p])) << 24) | (uint32_t(uint8_t(png[p + 1])) << 16) |
           (uint32_t(uint8_t(png[p + 2])) << 8) | uint32_t(uint8_t(png[p + 3]));
  };
  for (size_t p = 8; p + 12 <= png.size();) {
    const uint32_t len = be32(p);
    const std::string type = png.substr(p + 4, 4);
    if (type == "IHDR") {
      out.Width = be32(p + 8);
      out.Height = be32(p + 12);
      out.Depth = uint8_t(png[p + 16]);
      out.ColorType = uint8_t(png[p + 17]);
    } else if (type == "IDAT") {
      out.Idat += png.substr(p + 8, len);
    }
    p += 12 + len;
  }
  return out;
}

// Rows filtered by a real PNG writer, every filter kind, 8-bit, 16-bit and packed samples.
TEST(Predictor, PngRowsFromPnmtopng) {
  ORV_REQUIRE_TOOL("pnmtopng");
  orvtest::TempDir dir;
  const int w = 37, h = 23;
  TRandom r{11};
  struct Image {
    const char* name;
    int colors, bpc;  // bpc 1, 2 or 4: one sample value per byte in the netpbm file
  } images[] = {{"rgb8", 3, 8}, {"rgb16", 3, 16}, {"gray4", 1, 4}, {"gray2", 1, 2}, {"gray1", 1, 1}};
  for (const auto& img : images) {
    // Smooth gradients with noise, so that every filter has something to predict.
    std::string raster;        // the netpbm raster
    std::string expected;      // the PDF sample rows (packed, big-endian)
    const int maxval = (1 << img.bpc) - 1;
    for (int y = 0; y < h; ++y) {
      uint32_t acc = 0;
      int accBits = 0;
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < img.colors; ++c) {
          const uint32_t v = (uint32_t(x * 5 + y * 3 + c * 40) * uint32_t(maxval) / 300 + r.Byte() % 3) &
                             uint32_t(maxval);
          if (img.bpc == 16) {
            raster += char(v >> 8), raster += char(v);
            expected += char(v >> 8), expected += char(v);
          } else if (img.bpc == 8) {
            raster += char(v);
            expected += char(v);
          } else {
            raster += char(v);
            acc = (acc << img.bpc) | v;
            accBits += img.bpc;
            if (accBits == 8) expected += char(acc), acc = 0, accBits = 0;
          }
        }
      if (accBits > 0) expected += char(acc << (8 - accBits));
    }
    const std::string header = std::string(img.colors == 3 ? "P6" : "P5") + "\n" + std::to_string(w) + " " +
                               std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
    const auto pnm = dir / (std::string(img.name) + ".pnm");
    orvtest::WriteFileBytes(pnm, header + raster);
    for (const char* filter : {"-nofilter", "-sub", "-up", "-avg", "-paeth"}) {
      const TPng png = ReadPng(RunOk({"pnmtopng", filter, "-force", pnm.string()}));
      ASSERT_EQ(png.Depth, img.bpc) << img.name;
      ASSERT_EQ(png.ColorType, img.colors == 3 ? 2 : 0) << img.name;
      Status st = Status::DecodeFailed;
      const std::string decoded = DecodeFlatePredictor(png.Idat, Parms(15, img.colors, img.bpc, w), &st);
      EXPECT_EQ(st, Status::DecodeComplete);
      EXPECT_TRUE(decoded == expected) << img.name << " " << filter;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// ASCII85

TEST(ASCII85, Decode) {
  struct Case { const char* in; std::string out; Status status; } cases[] = {
      {"9jqo^~>", "Man ", Status::DecodeComplete},
      {" 9j\r\nqo ^\t~ >\n", "Man ", Status::DecodeComplete},    // white space anywhere
      {"9jqo~>", "Man", Status::DecodeComplete},                  // remainder of 4 gives 3 bytes
      {"9jqo^9~>", "Man ", Status::DecodeComplete},               // a single leftover gives nothing
      {"z~>", std::string(4, '\0'), Status::DecodeComplete},
      {"zz!!~>", std::string(9, '\0'), Status::DecodeComplete},
      {"s8W-!~>", "\xFF\xFF\xFF\xFF", Status::DecodeComplete},      // 2^32 - 1 is still valid
      {"uuuuu~>", std::string(4, '\0'), Status::DecodeComplete},  // out of range: zero bytes
      {"9jqo^", "", Status::DecodeFailed},                        // no "~>"
      {"9jqo^~", "", Status::DecodeFailed},
      {"9jqo^~>A", "", Status::DecodeFailed},                     // data after "~>"
      {"9jqo^~>{x", "Man ", Status::DecodeComplete},              // dropped bytes: "~>" still ends it
      {"", "", Status::DecodeFailed},
      {"~>", "", Status::DecodeComplete},
  };
  for (const auto& c : cases) {
    Status st = Status::DecodeComplete;
    EXPECT_EQ(ASCII85Decode(c.in, &st), c.out) << c.in;
    EXPECT_EQ(st, c.status) << c.in;
  }
}

TEST(ASCII85, EncodeAndLineBreaks) {
  EXPECT_EQ(ASCII85EncodeString(std::string(4, '\0')), "z~>");
  EXPECT_EQ(ASCII85EncodeString(std::string(3, '\0')), "!!!!~>");  // a last short group never folds
  EXPECT_EQ(ASCII85EncodeString("Man "), "9jqo^~>");
  EXPECT_EQ(ASCII85EncodeString("Man"), "9jqo~>");
  EXPECT_EQ(ASCII85EncodeString(""), "~>");
  // Fifteen groups make a 75-character line, the first that is longer than 70.
  EXPECT_EQ(ASCII85EncodeString(std::string(60, '\xFF')), std::string() + [] {
    std::string s;
    for (int i = 0; i < 15; ++i) s += "s8W-!";
    return s;
  }() + "\r\n~>");

  TRandom r{5};
  const std::string data = r.Bytes(10001);
  const std::string text = ASCII85EncodeString(data);
  size_t start = 0, lines = 0;
  for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2, ++lines) {
    EXPECT_GT(p - start, 70u);
    EXPECT_LE(p - start, 75u);
  }
  EXPECT_GT(lines, 100u);
  EXPECT_EQ(ASCII85Decode(text), data);

  // The stream form reads its input from the start, wherever the position is.
  plat::TMemoryStream in(data), out;
  in.Seek(0, plat::soEnd);
  ASCII85Encode(in, out);
  EXPECT_EQ(out.Bytes(), text);
}

TEST(ASCII85, AgreesWithPythonBase64) {
  ORV_REQUIRE_TOOL("python3");
  TRandom r{99};
  std::string batch;  // records of data, our text
  std::vector<std::string> datas;
  auto put = [&batch](const std::string& b) {
    const uint32_t n = uint32_t(b.size());
    batch += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    batch += b;
  };
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{257}, size_t{4099}, size_t{65538}}) {
    std::string data = r.Bytes(n);
    if (n > 16) data.replace(8, 8, std::string(8, '\0'));  // two zero groups, folded to "z"
    datas.push_back(data);
    put(data);
    put(ASCII85EncodeString(data));
  }
  // Python encodes each input and decodes our text; it writes both results.
  auto py = Python(R"(
import sys, base64, struct
d = sys.stdin.buffer.read(); p = 0; items = []
while p < len(d):
    n, = struct.unpack('>I', d[p:p + 4]); items.append(d[p + 4:p + 4 + n]); p += 4 + n
for data, ours in zip(items[0::2], items[1::2]):
    for b in (base64.a85encode(data), base64.a85decode(b'<~' + ours, adobe=True)):
        sys.stdout.buffer.write(struct.pack('>I', len(b)) + b)
)", {}, batch);
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const auto results = ReadRecords(py.out);
  ASSERT_EQ(results.size(), 2 * datas.size());
  for (size_t i = 0; i < datas.size(); ++i) {
    const std::string& data = datas[i];
    const std::string ours = ASCII85EncodeString(data);
    std::string bare;  // without line breaks and the closing "~>"
    for (char c : ours.substr(0, ours.size() - 2))
      if (c != '\r' && c != '\n') bare += c;
    EXPECT_EQ(bare, results[2 * i]) << data.size();
    EXPECT_TRUE(results[2 * i + 1] == data) << data.size();
    EXPECT_TRUE(ASCII85Decode(results[2 * i] + "~>") == data) << data.size();
  }
}

TEST(ASCII85, DecodeBudget) {
  TOrvelPDFLimits::TScope keep;
  TOrvelPDFLimits::SetDecodedStreamCap(100);
  Status st = Status::DecodeComplete;
  EXPECT_EQ(ASCII85Decode(std::string(25, 'z') + "~>", &st), std::string(100, '\0'));
  EXPECT_EQ(st, Status::DecodeComplete);
  EXPECT_EQ(ASCII85Decode(std::string(25, 'z') + "!!~>", &st), "");
  EXPECT_EQ(st, Status::DecodeOverBudget);
}

// ---------------------------------------------------------------------------------------------
// LZW

// The example of ISO 32000-1 (7.4.4.2): the input is written in hex, the output in decimal
// (45 45 45 45 45 65 45 45 45 66), which is "-----A---B".
TEST(LZW, StandardExample) {
  const std::string in = FromHex("80 0B 60 50 22 0C 0C 85 01");
  TPDFLZWDecompressor lzw;
  lzw.EarlyChange = 1;
  EXPECT_EQ(lzw.DecodeString(in), FromHex("2D 2D 2D 2D 2D 41 2D 2D 2D 42"));
  EXPECT_EQ(lzw.LastStatus(), Status::DecodeComplete);

  // Without the end code: the whole codes decode, the spare bits after them add nothing.
  EXPECT_EQ(lzw.DecodeString(FromHex("80 0B 60 50 22 0C 0C 84")), "-----A---B");
  EXPECT_EQ(lzw.LastStatus(), Status::DecodePartial);
  // Cut inside a code: the codes before it.
  EXPECT_EQ(lzw.DecodeString(FromHex("80 0B 60 50")), "---");

  // Out-of-range initial code sizes are taken as 9.
  for (int32_t size : {0, -5, 13, 100}) {
    lzw.InitialCodeSize = size;
    EXPECT_EQ(lzw.DecodeString(in), "-----A---B") << size;
  }
  EXPECT_EQ(lzw.DecodeString(""), "");
}

// Writes Raw as a big-endian TIFF with one LZW strip (optionally with predictor 2) through
// libtiff's tools and returns that strip.
std::string TiffLzwStrip(const orvtest::TempDir& dir, const std::string& raw, int w, int h, int bands,
                         bool shorts, bool predictor) {
  const auto rawPath = dir / "in.raw", plain = dir / "plain.tif", packed = dir / "lzw.tif";
  orvtest::WriteFileBytes(rawPath, raw);
  std::vector<std::string> argv = {"raw2tiff", "-M", "-w", std::to_string(w), "-l", std::to_string(h),
                                   "-b", std::to_string(bands), "-d", shorts ? "short" : "byte", "-c", "none"};
  if (bands == 3) argv.insert(argv.end(), {"-p", "rgb"});
  argv.insert(argv.end(), {rawPath.string(), plain.string()});
  RunOk(argv);
  RunOk({"tiffcp", "-B", "-c", predictor ? "lzw:2" : "lzw", "-r", std::to_string(h), plain.string(), packed.string()});
  auto strip = Python(R"(
import sys, struct
d = open(sys.argv[1], 'rb').read()
e = '<' if d[:2] == b'II' else '>'
off = struct.unpack(e + 'I', d[4:8])[0]
tags = {}
for i in range(struct.unpack(e + 'H', d[off:off + 2])[0]):
    t, typ, cnt, val = struct.unpack(e + 'HHI4s', d[off + 2 + 12 * i:off + 14 + 12 * i])
    tags[t] = (cnt, struct.unpack(e + ('H' if typ == 3 else 'I'), val[:2 if typ == 3 else 4])[0])
assert tags[273][0] == 1 and tags[259][1] == 5
sys.stdout.buffer.write(d[tags[273][1]:tags[273][1] + tags[279][1]])
)", {packed.string()});
  EXPECT_EQ(strip.exit_code, 0) << strip.err;
  return strip.out;
}

TEST(LZW, TiffStripsWithAndWithoutPredictor) {
  ORV_REQUIRE_TOOL("raw2tiff");
  ORV_REQUIRE_TOOL("tiffcp");
  ORV_REQUIRE_TOOL("python3");
  orvtest::TempDir dir;
  const int w = 300, h = 200;
  TRandom r{3};
  struct Case { const char* name; int bands; bool shorts, predictor; } cases[] = {
      {"gray", 1, false, false}, {"gray, predictor 2", 1, false, true},
      {"rgb, predictor 2", 3, false, true}, {"gray 16-bit, predictor 2", 1, true, true}};
  for (const auto& c : cases) {
    std::string native, expected;  // raw2tiff reads native (little-endian) shorts; PDF rows are big-endian
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int b = 0; b < c.bands; ++b) {
          const bool noisy = (x / 20 + y / 15) % 2;  // noise patches make the table fill and clear
          const uint32_t v = noisy ? r.Byte() * 257u + r.Byte() : uint32_t(x * 97 + y * 31 + b * 1000);
          if (c.shorts) {
            native += char(v), native += char(v >> 8);
            expected += char(v >> 8), expected += char(v);
          } else {
            native += char(v);
            expected += char(v);
          }
        }
    const std::string strip = TiffLzwStrip(dir, native, w, h, c.bands, c.shorts, c.predictor);
    ASSERT_FALSE(strip.empty()) << c.name;
    TPDFLZWDecompressor lzw;
    lzw.EarlyChange = 1;
    TPDFLZWParms parms;
    parms.Predictor = c.predictor ? 2 : 1;
    parms.Colors = c.bands;
    parms.BitsPerComponent = c.shorts ? 16 : 8;
    parms.Columns = w;
    const std::string decoded = lzw.Decode(strip, parms);
    EXPECT_EQ(lzw.LastStatus(), Status::DecodeComplete) << c.name;
    EXPECT_TRUE(decoded == expected) << c.name << ": " << decoded.size() << " of " << expected.size();

    if (!c.predictor && !c.shorts) {  // a strip cut in half gives a prefix of the image
      const std::string half = lzw.DecodeString(strip.substr(0, strip.size() / 2));
      EXPECT_EQ(lzw.LastStatus(), Status::DecodePartial);
      EXPECT_GT(half.size(), expected.size() / 4);
      EXPECT_TRUE(expected.compare(0, half.size(), half) == 0);
    }
  }
}

// PNG-filtered rows packed with LZW decode with a PNG predictor (not only predictor 2).
TEST(LZW, PngPredictorAfterLzw) {
  ORV_REQUIRE_TOOL("pnmtopng");
  ORV_REQUIRE_TOOL("raw2tiff");
  ORV_REQUIRE_TOOL("tiffcp");
  ORV_REQUIRE_TOOL("python3");
  orvtest::TempDir dir;
  const int w = 40, h = 30;
  TRandom r{21};
  std::string raster;
  for (int i = 0; i < w * h * 3; ++i) raster += char((i % 120) + r.Byte() % 4);
  const auto ppm = dir / "c.ppm";
  orvtest::WriteFileBytes(ppm, "P6\n40 30\n255\n" + raster);
  const std::string filtered = DecompressString(ReadPng(RunOk({"pnmtopng", "-paeth", "-force", ppm.string()})).Idat);
  ASSERT_EQ(filtered.size(), size_t(h * (w * 3 + 1)));
  const std::string strip = TiffLzwStrip(dir, filtered, w * 3 + 1, h, 1, false, false);
  TPDFLZWDecompressor lzw;
  lzw.EarlyChange = 1;
  TPDFLZWParms parms;
  parms.Predictor = 15;
  parms.Colors = 3;
  parms.Columns = w;
  EXPECT_TRUE(lzw.Decode(strip, parms) == raster);
}

// GIF image data is LZW least significant bit first, without early change, with an initial
// code size that follows the palette size.
TEST(LZW, GifDataLeastSignificantBitFirst) {
  ORV_REQUIRE_TOOL("pamtogif");
  ORV_REQUIRE_TOOL("python3");
  orvtest::TempDir dir;
  const int w = 200, h = 150;
  TRandom r{8};
  for (int levels : {256, 16, 4}) {
    std::string raster;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        raster += char(((x / 20 + y / 15) % 2 ? r.Byte() : (x + y)) % levels);
    const auto pgm = dir / "g.pgm", gif = dir / "g.gif";
    orvtest::WriteFileBytes(pgm, "P5\n200 150\n" + std::to_string(levels - 1) + "\n" + raster);
    orvtest::WriteFileBytes(gif, RunOk({"pamtogif", pgm.string()}));
    // Minimum code size, 256 palette entries (gray level of each), then the LZW bytes.
    auto parts = Python(R"(
import sys
d = open(sys.argv[1], 'rb').read()
flags = d[10]; p = 13; palette = b''
if flags & 0x80:
    n = 2 << (flags & 7); palette = d[p:p + 3 * n:3]; p += 3 * n
while d[p] == 0x21:
    p += 2
    while d[p]: p += d[p] + 1
    p += 1
assert d[p] == 0x2C and not d[p + 9] & 0xC0  # an image, no local palette, not interlaced
p += 10
size = d[p]; p += 1; data = b''
while d[p]: data += d[p + 1:p + 1 + d[p]]; p += d[p] + 1
sys.stdout.buffer.write(bytes([size]) + palette.ljust(256, b'\0') + data)
)", {gif.string()});
    ASSERT_EQ(parts.exit_code, 0) << parts.err;
    TPDFLZWDecompressor lzw;
    lzw.FillOrder = 0;
    lzw.InitialCodeSize = uint8_t(parts.out[0]) + 1;
    const std::string indices = lzw.DecodeString(parts.out.substr(257));
    EXPECT_EQ(lzw.LastStatus(), Status::DecodeComplete) << levels;
    std::string gray;
    for (char i : indices) gray += char(uint8_t(parts.out[1 + uint8_t(i)]) * (levels - 1) / 255);
    EXPECT_TRUE(gray == raster) << levels << " levels: " << gray.size() << " of " << raster.size();
  }
}

TEST(LZW, BombStopsAtTheBudget) {
  ORV_REQUIRE_TOOL("raw2tiff");
  ORV_REQUIRE_TOOL("tiffcp");
  ORV_REQUIRE_TOOL("python3");
  orvtest::TempDir dir;
  const std::string strip = TiffLzwStrip(dir, std::string(4000 * 1000, '\0'), 4000, 1000, 1, false, false);
  ASSERT_LT(strip.size(), 200000u);
  TOrvelPDFLimits::TScope keep;
  TPDFLZWDecompressor lzw;
  lzw.EarlyChange = 1;
  TOrvelPDFLimits::SetDecodedStreamCap(4000 * 1000);
  EXPECT_EQ(lzw.DecodeString(strip), std::string(4000 * 1000, '\0'));
  EXPECT_EQ(lzw.LastStatus(), Status::DecodeComplete);
  TOrvelPDFLimits::SetDecodedStreamCap(1 << 20);
  EXPECT_EQ(lzw.DecodeString(strip), "");
  EXPECT_EQ(lzw.LastStatus(), Status::DecodeOverBudget);
}

// Codes that were never defined, clear codes everywhere and random bytes: no crash, bounded output.
TEST(LZW, HostileCodes) {
  TRandom r{1234};
  TPDFLZWDecompressor lzw;
  for (int round = 0; round < 200; ++round) {
    const std::string in = r.Bytes(1 + r.Byte() * 16);
    lzw.FillOrder = round % 2;
    lzw.EarlyChange = (round / 2) % 2;
    lzw.InitialCodeSize = 3 + round % 10;
    TPDFLZWParms parms;
    parms.Predictor = round % 3 == 0 ? 2 : 15;
    parms.Colors = 1 + round % 4;
    parms.Columns = 1 + round % 7;
    const std::string out = lzw.Decode(in, parms);
    EXPECT_LE(out.size(), in.size() * 8 / 3 * 4096 + 4096);
  }
}

// ---------------------------------------------------------------------------------------------
// Readers: the decoded bytes a piece at a time

// Everything a reader gives, read in pieces of Piece bytes.
std::string ReadAll(TPDFByteReader& R, int64_t Piece) {
  std::string out, buffer(size_t(Piece), '\0');
  for (int64_t got; (got = R.Read(buffer.data(), Piece)) > 0;) out.append(buffer, 0, size_t(got));
  EXPECT_EQ(R.Read(buffer.data(), Piece), 0);  // the end stays the end
  return out;
}

TEST(Readers, GiveTheWholeDecodeInAnyPieces) {
  TRandom r{77};
  std::string runs;  // RunLength: a literal, a repeat, a literal cut short by the data's end
  runs += '\x02';
  runs += "abc";
  runs += '\xFE';
  runs += 'x';
  runs += '\x05';
  runs += "12";
  std::string ended = std::string("\x00q\x80\x00r", 5);  // 128 ends the data
  struct Case {
    std::string name;
    std::function<std::unique_ptr<TPDFByteReader>()> make;
    std::string whole;
  };
  std::vector<Case> cases;
  auto a85 = [&](const std::string& text, bool endOptional, const std::string& whole) {
    cases.push_back({"A85 " + text + (endOptional ? " (end optional)" : ""),
                     [text, endOptional] { return std::make_unique<TPDFASCII85Reader>(text.data(), int64_t(text.size()), endOptional); },
                     whole});
  };
  const std::string text = ASCII85EncodeString(r.Bytes(301));
  for (const std::string& t : {text, std::string("9jqo^zz!!9jqo~>"), std::string("!!z!!!~>"), std::string("9jqo^9jq~>"),
                               std::string("uuuuu9jqo^~>"), std::string("9jqo^~>{x"), std::string("9jqo^~>A")})
    a85(t, false, ASCII85Decode(t));
  // Without "~>" the optional end decodes all the text; a "~>" anywhere keeps the usual rule.
  a85(text.substr(0, text.size() - 2), true, ASCII85Decode(text));
  a85("9jqo^9j", true, ASCII85Decode("9jqo^9j~>"));
  a85("9jqo^~>A", true, "");
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"48656c6C6f>", "Hello"}, {"4 8\n6 5\t6>", "He\x60"}, {"486", "H\x60"}, {">41", ""}, {"zz41qq42", "AB"}, {"", ""}})
    cases.push_back({"AHx " + in, [in] { return std::make_unique<TPDFASCIIHexReader>(in.data(), int64_t(in.size())); }, out});
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {runs, "abcxxx12"}, {ended, "q"}, {std::string("\xF0", 1), ""}, {"", ""}})
    cases.push_back({"RL", [in] { return std::make_unique<TPDFRunLengthReader>(in.data(), int64_t(in.size())); }, out});
  // LZW: a valid stream, the same cut short, and random bytes (undefined codes, clears anywhere).
  std::vector<std::string> lzwInputs = {FromHex("80 0B 60 50 22 0C 0C 85 01"), FromHex("80 0B 60 50 22 0C")};
  for (int i = 0; i < 30; ++i) lzwInputs.push_back(r.Bytes(1 + r.Byte() * 8));
  for (size_t i = 0; i < lzwInputs.size(); ++i) {
    for (uint8_t early : {0, 1}) {
      TPDFLZWDecompressor lzw;
      lzw.EarlyChange = early;
      const std::string in = lzwInputs[i];
      cases.push_back({"LZW " + std::to_string(i) + " early " + std::to_string(early),
                       [in, early] { return std::make_unique<TPDFLZWReader>(in.data(), int64_t(in.size()), early); },
                       lzw.DecodeString(in)});
    }
  }
  const std::string zlib = CompressString(TextLike(5000, 3));
  cases.push_back({"Flate cut short", [zlib] { return std::make_unique<TPDFInflateReader>(zlib.data(), int64_t(zlib.size() / 2)); },
                   DecompressString(zlib.substr(0, zlib.size() / 2))});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int64_t piece : {1, 3, 64, 1 << 16}) {
      auto reader = c.make();
      EXPECT_EQ(ReadAll(*reader, piece), c.whole) << "pieces of " << piece;
    }
  }
}

TEST(Predictor, TiffRowsOneAtATimeAsTheWholeData) {
  TRandom r{5};
  for (int bits : {1, 2, 4, 8, 16}) {
    for (int colors : {1, 3}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(colors) + " colours");
      const int columns = 7;
      const int64_t rowLength = (int64_t{colors} * bits * columns + 7) / 8;
      const std::string data = r.Bytes(size_t(rowLength * 5));
      const std::string whole = UndoPredictor(data, 2, colors, bits, columns);
      std::string rows = data;
      for (int64_t y = 0; y < 5; ++y)
        UndoTIFFPredictorRow(reinterpret_cast<uint8_t*>(rows.data()) + y * rowLength, rowLength, colors, bits, columns);
      EXPECT_EQ(rows, whole);
      EXPECT_NE(rows, data);
    }
  }
}

}  // namespace
