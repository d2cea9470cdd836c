// The fax decoder against libtiff (the same strip wrapped in a TIFF with the same parameters and
// decoded by tiffcp), the Go fax test images, and hand-made edge cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "support/FaxTestSupport.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/images/ORVCCITTDecoder.h"
#include "engine/images/PDFTIFFMaker.h"
#include "support/TestSupport.h"

using faxtest::Bilevel;

namespace {

std::string AsString(const TCCITTByteArray& b) { return std::string(b.begin(), b.end()); }

// libtiff's decode of Data as a one-strip TIFF of that kind.
std::string LibtiffOf(const orvtest::TempDir& dir, const std::string& name, const std::string& data, int32_t w,
                      int32_t h, uint8_t kind, bool fill = false, std::string* errors = nullptr) {
  TPDFTIFFMaker m;
  m.Data = data;
  m.Width = uint32_t(w);
  m.Height = uint32_t(h);
  m.Kind = kind;
  m.Photometric = 0;
  m.ByteAlign = fill;
  m.XResolution = m.YResolution = 0;
  plat::TMemoryStream s;
  m.SaveToStream(s);
  const auto path = dir / (name + ".tif");
  orvtest::WriteFileBytes(path, s.Bytes());
  return faxtest::LibtiffDecode(path, errors);
}

// Row index of the first difference, -1 when equal.
int FirstDiffRow(const std::string& a, const std::string& b, int64_t rowBytes) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return int(int64_t(i) / rowBytes);
  return a.size() == b.size() ? -1 : int(int64_t(std::min(a.size(), b.size())) / rowBytes);
}

Bilevel GopherFromPng() {
  const auto dir = faxtest::GoFaxDir();
  Bilevel b;
  if (dir.empty()) return b;
  const orvtest::ToolResult r = orvtest::RunTool({"convert", (dir / "bw-gopher.png").string(), "-threshold", "50%", "pbm:-"});
  if (r.exit_code != 0) return b;
  // P4 <w> <h>\n<data>
  int w = 0, h = 0, consumed = 0;
  if (std::sscanf(r.out.c_str(), "P4 %d %d%n", &w, &h, &consumed) != 2) return b;
  b = Bilevel::Blank(w, h);
  const std::string data = r.out.substr(size_t(consumed) + 1);
  if (data.size() != b.Bits.size()) return Bilevel();
  b.Bits.assign(data.begin(), data.end());
  return b;
}

std::string Decode(const std::string& data, int32_t w, int32_t h, int k, bool align = false, int fillOrder = 1,
                   bool* ok = nullptr) {
  TORVCCITTDecoder d(w, h, fillOrder, align, false);
  TCCITTByteArray out;
  if (k < 0) {
    const bool r = d.DecodeT6(out, data);
    if (ok) *ok = r;
  } else if (k == 0) {
    d.Decode1D(out, data);
  } else {
    d.Decode2D(out, data);
  }
  return AsString(out);
}

// The same decode with the rows handed over one by one (Group 4 read tolerantly): the rows in
// order, those never handed over white. Also checks that they come in order from 0.
std::string DecodeRows(const std::string& data, int32_t w, int32_t h, int k, bool align = false) {
  TORVCCITTDecoder d(w, h, 1, align, false);
  std::string rows;
  int32_t expected = 0;
  d.OnRow = [&](int32_t Row, const uint8_t* Bits) {
    EXPECT_EQ(Row, expected++);
    rows.append(reinterpret_cast<const char*>(Bits), size_t(d.RowBytes()));
  };
  TCCITTByteArray out;
  try {
    if (k < 0) d.DecodeT6(out, data, true);
    else if (k == 0) d.Decode1D(out, data);
    else d.Decode2D(out, data);
  } catch (const EInvalidOperation&) {
  }
  EXPECT_LE(out.size(), size_t(d.RowBytes()));  // one row held, not the picture
  rows.resize(size_t(d.RowBytes() * h), '\0');
  return rows;
}

}  // namespace

// ---- the Go fax test images --------------------------------------------------------------

TEST(CCITTDecoder, GoFaxImagesDecodeAsLibtiffDoes) {
  const auto dir = faxtest::GoFaxDir();
  if (dir.empty()) GTEST_SKIP() << "the Go fax test images are not installed";
  ORV_REQUIRE_TOOL("tiffcp");
  orvtest::TempDir tmp;
  const Bilevel png = GopherFromPng();
  ASSERT_EQ(png.Width, 153);
  const int32_t w = 153, h = 55;
  for (const char* group : {"group3", "group4"}) {
    const bool g4 = std::string(group) == "group4";
    const std::string plain = orvtest::ReadFileBytes(dir / ("bw-gopher.ccitt_" + std::string(group)));
    const std::string ours = Decode(plain, w, h, g4 ? -1 : 0);
    // The picture itself, and libtiff's reading of the same strip.
    EXPECT_EQ(FirstDiffRow(ours, std::string(png.Bits.begin(), png.Bits.end()), png.RowBytes()), -1) << group;
    const std::string lib = LibtiffOf(tmp, group, plain, w, h, g4 ? TIFFKindGroup4 : TIFFKindGroup3_1D);
    ASSERT_FALSE(lib.empty()) << group;
    EXPECT_EQ(FirstDiffRow(ours, lib, 20), -1) << group;

    // The truncated twins lack the closing EOLs (RTC, EOFB) only: they decode in full.
    for (const char* variant : {"-inverted", "-aligned", "-inverted-aligned", "-truncated0", "-truncated1"}) {
      SCOPED_TRACE(std::string(group) + variant);
      const std::string v = variant;
      const std::string data = orvtest::ReadFileBytes(dir / ("bw-gopher" + v + ".ccitt_" + group));
      const bool aligned = v.find("aligned") != std::string::npos;
      const bool inverted = v.find("inverted") != std::string::npos;
      bool ok = true;
      const std::string got = Decode(data, w, h, g4 ? -1 : 0, aligned, 1, &ok);
      EXPECT_TRUE(ok);
      if (!aligned) {
        // Same strip through libtiff.
        const std::string l = LibtiffOf(tmp, group + v, data, w, h, g4 ? TIFFKindGroup4 : TIFFKindGroup3_1D);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(FirstDiffRow(got, l, 20), -1);
      }
      if (aligned && g4 && orvtest::HaveTool("gs")) {
        // TIFF has no byte alignment of this kind: Ghostscript's filter reads EncodedByteAlign.
        // (It refuses the Go Group 3 twin, whose rows, not EOLs, start on byte boundaries.)
        EXPECT_EQ(FirstDiffRow(got, faxtest::GsDecode(tmp.Path(), data, w, h, -1, true), 20), -1);
      }
      // The aligned and inverted twins hold the plain picture.
      std::string expect = ours;
      if (inverted)
        for (size_t i = 0; i < expect.size(); ++i) {
          expect[i] = char(~expect[i]);
          if (i % 20 == 19) expect[i] = char(expect[i] & 0x80);  // 153 = 19 * 8 + 1: padding stays 0
        }
      EXPECT_EQ(FirstDiffRow(got, expect, 20), -1);
    }
  }
}

TEST(CCITTDecoder, FillOrderTwoReadsBitReversedBytes) {
  const auto dir = faxtest::GoFaxDir();
  if (dir.empty()) GTEST_SKIP() << "the Go fax test images are not installed";
  for (int k : {0, -1}) {
    std::string data = orvtest::ReadFileBytes(dir / (k < 0 ? "bw-gopher.ccitt_group4" : "bw-gopher.ccitt_group3"));
    const std::string plain = Decode(data, 153, 55, k);
    for (char& c : data) {
      uint8_t b = uint8_t(c), r = 0;
      for (int i = 0; i < 8; ++i) r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
      c = char(r);
    }
    EXPECT_EQ(Decode(data, 153, 55, k, false, 2), plain);
  }
  EXPECT_THROW(TORVCCITTDecoder(8, 1, 3, false, false), EInvalidOperation);
}

// ---- generated pictures through libtiff's encoders ----------------------------------------

TEST(CCITTDecoder, LibtiffEncodedPicturesRoundTrip) {
  ORV_REQUIRE_TOOL("tiffcp");
  orvtest::TempDir tmp;
  std::vector<std::pair<std::string, Bilevel>> pictures;
  Bilevel gopher = GopherFromPng();
  if (gopher.Width > 0) pictures.push_back({"gopher", gopher});
  {
    // One-pixel checkerboards: a row starting black has exactly as many changes as pixels.
    Bilevel c = Bilevel::Blank(37, 9);
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width; ++x) c.Set(x, y, (x + y) % 2 == 0);
    pictures.push_back({"checker37", c});
    Bilevel c8 = Bilevel::Blank(64, 6);
    for (int y = 0; y < c8.Height; ++y)
      for (int x = 0; x < c8.Width; ++x) c8.Set(x, y, (x + y) % 2 == 0);
    pictures.push_back({"checker64", c8});
  }
  {
    std::mt19937 rng(7);
    Bilevel n = Bilevel::Blank(203, 40);
    for (int y = 0; y < n.Height; ++y)
      for (int x = 0; x < n.Width; ++x) n.Set(x, y, (rng() % 5) < 2);
    pictures.push_back({"noise203", n});
    // Long runs: make-up codes, the extended ones beyond 1728 and runs over 2560.
    Bilevel l = Bilevel::Blank(5000, 6);
    for (int y = 0; y < l.Height; ++y)
      for (int x = 0; x < l.Width; ++x) l.Set(x, y, (x >= 100 + y * 300 && x < 2700 + y * 350) || x == 4999);
    pictures.push_back({"long5000", l});
  }
  {
    Bilevel white = Bilevel::Blank(1728, 3);
    pictures.push_back({"white1728", white});
    Bilevel black = Bilevel::Blank(13, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 13; ++x) black.Set(x, y, true);
    pictures.push_back({"black13", black});
    Bilevel one = Bilevel::Blank(1, 5);
    one.Set(0, 1, true);
    one.Set(0, 2, true);
    pictures.push_back({"width1", one});
  }
  struct Scheme {
    const char* name;
    int k;
  };
  for (const Scheme s : {Scheme{"g3:1d", 0}, Scheme{"g3:1d:fill", 0}, Scheme{"g3:2d", 1}, Scheme{"g3:2d:fill", 1},
                         Scheme{"g4", -1}}) {
    for (const auto& [name, pic] : pictures) {
      SCOPED_TRACE(std::string(s.name) + " " + name);
      const std::string strip = faxtest::LibtiffEncode(pic, s.name, tmp.Path());
      ASSERT_FALSE(strip.empty());
      bool ok = false;
      std::string got;
      ASSERT_NO_THROW(got = Decode(strip, pic.Width, pic.Height, s.k, false, 1, &ok));
      if (s.k < 0) {
        EXPECT_TRUE(ok);
      }
      EXPECT_EQ(FirstDiffRow(got, std::string(pic.Bits.begin(), pic.Bits.end()), pic.RowBytes()), -1);
      // Rows handed over as they are decoded give the same picture.
      EXPECT_EQ(DecodeRows(strip, pic.Width, pic.Height, s.k), got);
      if (std::string(s.name) == "g3:1d:fill") {
        // EOLs that end on byte boundaries are byte-aligned rows as well: read as aligned data
        // the strip gives the same picture.
        ASSERT_NO_THROW(got = Decode(strip, pic.Width, pic.Height, s.k, true));
        EXPECT_EQ(FirstDiffRow(got, std::string(pic.Bits.begin(), pic.Bits.end()), pic.RowBytes()), -1);
      }
    }
  }
}

// ---- edge cases and damaged data ---------------------------------------------------------

namespace {

// Bits written MSB first.
struct BitWriter {
  std::string bytes;
  int n = 0;
  void Put(const std::string& bits) {
    for (char c : bits) {
      if (n % 8 == 0) bytes.push_back(0);
      if (c == '1') bytes.back() = char(bytes.back() | (0x80 >> (n % 8)));
      ++n;
    }
  }
};

}  // namespace

TEST(CCITTDecoder, WhiteRowOf1728WithAndWithoutEOL) {
  // White make-up 1728 (010011011) + terminating 0 (00110101), twice for two rows.
  for (bool eol : {false, true}) {
    BitWriter w;
    for (int r = 0; r < 2; ++r) {
      if (eol) w.Put("000000000001");
      w.Put("010011011" "00110101");
    }
    // A third row with a black run of 3 after 5 white: 1100 (white 5), 10 (black 3), white 1720
    // is make-up 1664 (011000) + terminating 56 (01011001).
    w.Put("1100" "10" "011000" "01011001");
    TORVCCITTDecoder d(1728, 3, 1, false, false);
    TCCITTByteArray out(5, 0x55);
    d.Decode1D(out, w.bytes);
    ASSERT_EQ(out.size(), size_t(3 * 216));
    for (size_t i = 0; i < 432; ++i) ASSERT_EQ(out[i], 0);
    EXPECT_EQ(out[432], 0x07);
    EXPECT_EQ(out[433], 0x00);
    EXPECT_EQ(d.RowsDecoded(), 3);
  }
}

TEST(CCITTDecoder, Group3OneDimensionalKeepsRowsBeforeAnInvalidCode) {
  const auto dir = faxtest::GoFaxDir();
  if (dir.empty()) GTEST_SKIP() << "the Go fax test images are not installed";
  const std::string data = orvtest::ReadFileBytes(dir / "bw-gopher.ccitt_group3");
  const std::string good = Decode(data, 153, 55, 0);
  // Ruin the data from byte 200 on with a pattern that starts no code (twelve 1 bits... then a
  // run of eight zeros before a 1 is no white code either).
  std::string bad = data.substr(0, 200) + std::string("\x00\xFF\x00\xFF\x00\xFF", 6);
  TORVCCITTDecoder d(153, 55, 1, false, false);
  TCCITTByteArray out;
  d.Decode1D(out, bad);
  const int firstBad = FirstDiffRow(AsString(out), good, 20);
  ASSERT_GT(firstBad, 5);
  EXPECT_LT(d.RowsDecoded(), 55);
  EXPECT_GE(d.RowsDecoded(), firstBad - 1);
  // Handed over row by row: the same rows, the damaged one as far as it was decoded.
  EXPECT_EQ(DecodeRows(bad, 153, 55, 0), AsString(out));
}

TEST(CCITTDecoder, Group3TwoDimensionalErrors) {
  struct Case {
    const char* bits;
    const char* message;
  };
  const Case cases[] = {
      {"000000000001" "0" "1", "First scanline must be 1D encoded."},
      {"1011" "000000000001" "1", "Scanline must begin with EOL code word."},
      {"1011", "EOL not found"},
      // A 1-D first row of 8 white (10011), then a 2-D row with the extension code.
      {"000000000001" "1" "10011" "000000000001" "0" "0000001" "111", "Invalid code encountered while decoding 2D group 3 compressed data."},
      // Horizontal mode whose white run is an EOL.
      {"000000000001" "1" "10011" "000000000001" "0" "001" "000000000001", "EOL code word encountered in White run."},
      // Horizontal mode: white 2 (0111), then an EOL where the black run stands.
      {"000000000001" "1" "10011" "000000000001" "0" "001" "0111" "000000000001", "EOL code word encountered in Black run."},
      // Horizontal mode: white 2, then bits that start no black code.
      {"000000000001" "1" "10011" "000000000001" "0" "001" "0111" "000000001111", "Invalid code encountered."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    BitWriter w;
    w.Put(c.bits);
    TORVCCITTDecoder d(8, 2, 1, false, false);
    TCCITTByteArray out;
    try {
      d.Decode2D(out, w.bytes);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(out.size(), size_t(2));
  }
}

TEST(CCITTDecoder, Group3TwoDimensionalDamagedRowKeepsEarlierRows) {
  ORV_REQUIRE_TOOL("tiffcp");
  const Bilevel pic = GopherFromPng();
  if (pic.Width == 0) GTEST_SKIP() << "the Go fax test images are not installed";
  orvtest::TempDir tmp;
  std::string strip = faxtest::LibtiffEncode(pic, "g3:2d", tmp.Path());
  ASSERT_FALSE(strip.empty());
  // Eight zeros and a 1 start no mode code (and are no EOL).
  const std::string cut = strip.substr(0, strip.size() / 2) + std::string("\x00\xFF\x00\xFF", 4);
  TORVCCITTDecoder d(pic.Width, pic.Height, 1, false, false);
  TCCITTByteArray out;
  EXPECT_THROW(d.Decode2D(out, cut), EInvalidOperation);
  const int good = d.RowsDecoded();
  EXPECT_GT(good, 5);
  EXPECT_LT(good, pic.Height);
  EXPECT_EQ(FirstDiffRow(AsString(out).substr(0, size_t(good * pic.RowBytes())),
                         std::string(pic.Bits.begin(), pic.Bits.begin() + good * pic.RowBytes()), pic.RowBytes()),
            -1);
}

TEST(CCITTDecoder, Group4EdgeCases) {
  // 0xFF bytes: each 1 bit is vertical mode 0 against an all-white reference: white rows.
  {
    TORVCCITTDecoder d(40, 16, 1, false, false);
    TCCITTByteArray out;
    EXPECT_TRUE(d.DecodeT6(out, MakeBlankScanline(16)));
    EXPECT_EQ(out, TCCITTByteArray(80, 0));
    EXPECT_EQ(d.RowsDecoded(), 16);
  }
  // Data that ends early: the missing rows stay white, the result is true.
  {
    BitWriter w;
    // Row 1: horizontal, white 2 (0111), black 3 (10); then V0 against the white reference's
    // sentinel ends the row.
    w.Put("001" "0111" "10" "1");
    TORVCCITTDecoder d(8, 4, 1, false, false);
    TCCITTByteArray out;
    EXPECT_TRUE(d.DecodeT6(out, w.bytes));
    EXPECT_EQ(out[0], 0x38);
    // The zero bits that follow start no mode code: row 2 ends at once; nothing more.
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[3], 0);
  }
  // An EOL inside a horizontal-mode run: false and the whole output zero.
  {
    BitWriter w;
    w.Put("001" "0111" "10" "1");          // a good first row
    w.Put("001" "000000000001");             // then an EOL where the white run stands
    TORVCCITTDecoder d(8, 2, 1, false, false);
    TCCITTByteArray out;
    EXPECT_FALSE(d.DecodeT6(out, w.bytes));
    EXPECT_EQ(out, TCCITTByteArray(2, 0));
    // Read tolerantly the first row stays, whether the rows are held or handed over.
    EXPECT_FALSE(d.DecodeT6(out, w.bytes, true));
    EXPECT_EQ(out, TCCITTByteArray({0x38, 0}));
    EXPECT_EQ(DecodeRows(w.bytes, 8, 2, -1), AsString(out));
  }
  // An extension other than uncompressed mode.
  {
    BitWriter w;
    w.Put("0000001" "010");
    TORVCCITTDecoder d(8, 1, 1, false, false);
    TCCITTByteArray out;
    EXPECT_FALSE(d.DecodeT6(out, w.bytes));
  }
  // Uncompressed mode: 00001 (4 white, 1 black), 01 (1 white, 1 black), 0000001 + colour 0
  // (exit, next run white), then V0 to the sentinel.
  {
    BitWriter w;
    w.Put("0000001" "111" "00001" "01" "0000001" "0" "1");
    TORVCCITTDecoder d(8, 1, 1, false, false);
    TCCITTByteArray out;
    EXPECT_TRUE(d.DecodeT6(out, w.bytes));
    EXPECT_EQ(out[0], 0x0A);  // 0000 1 0 1 then white
  }
  // A damaged Group 4 strip: false, all zero.
  {
    const auto dir = faxtest::GoFaxDir();
    if (!dir.empty()) {
      std::string data = orvtest::ReadFileBytes(dir / "bw-gopher.ccitt_group4");
      for (size_t i = 60; i < 70; ++i) data[i] = 0x20;  // horizontal modes with impossible runs
      TORVCCITTDecoder d(153, 55, 1, false, false);
      TCCITTByteArray out;
      if (!d.DecodeT6(out, data)) {
        EXPECT_EQ(out, TCCITTByteArray(out.size(), 0));
      }
    }
  }
}

TEST(CCITTDecoder, SizeBudget) {
  TOrvelPDFLimits::TScope keep;
  TOrvelPDFLimits::SetBitmapPixelCap(1000);
  // The rows are held packed: 100 columns take 13 bytes, so 76 rows fit in 1000 and 77 do not.
  EXPECT_THROW(TORVCCITTDecoder(100, 77, 1, false, false), EInvalidOperation);
  EXPECT_NO_THROW(TORVCCITTDecoder(100, 76, 1, false, false));
  EXPECT_THROW(TORVCCITTDecoder(0, 10, 1, false, false), EInvalidOperation);
}

// ---- the CCITT images of the public corpus ----------------------------------------------

namespace {

// The integer after Key in Text (Default when absent).
int DictInt(const std::string& text, const std::string& key, int dflt) {
  const size_t at = text.find(key + " ");
  if (at == std::string::npos) return dflt;
  return std::atoi(text.c_str() + at + key.size() + 1);
}

}  // namespace

// Every image stream of the corpus whose only filter is CCITTFaxDecode (found by pdfimages,
// taken raw with qpdf) decodes as libtiff decodes the same strip. Files are picked by the bytes
// "CCITT" or "/CCF" in them: image streams are never inside object streams.
TEST(CCITTDecoder, CorpusImagesDecodeAsLibtiffDoes) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdfimages");
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("tiffcp");
  int compared = 0, files = 0, viaGs = 0;
  for (const orvtest::CorpusEntry& e : orvtest::CorpusManifest()) {
    if (e.encrypted || e.bytes > 20'000'000) continue;
    const std::string bytes = orvtest::ReadFileBytes(e.Path());
    if (bytes.find("CCITT") == std::string::npos && bytes.find("/CCF") == std::string::npos) continue;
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
      if (!(f >> page >> num >> type >> width >> height >> colour >> comp >> bpc >> enc >> interp >> object)) continue;
      if (enc == "ccitt") objects.insert(object);  // inline images have no object number
    }
    orvtest::TempDir tmp;
    for (int object : objects) {
      SCOPED_TRACE(e.file + " object " + std::to_string(object));
      const std::string id = std::to_string(object);
      const orvtest::ToolResult dict = orvtest::RunTool({"qpdf", "--show-object=" + id, e.Path().string()}, {}, 60);
      const orvtest::ToolResult raw =
          orvtest::RunTool({"qpdf", "--show-object=" + id, "--raw-stream-data", e.Path().string()}, {}, 60);
      if (dict.out.find("/Filter /CCITTFaxDecode") == std::string::npos) continue;  // arrays, other filters
      const int k = DictInt(dict.out, "/K", 0);
      const int width = DictInt(dict.out, "/Columns", 1728);
      const int height = DictInt(dict.out, "/Height", 0);
      const bool align = dict.out.find("/EncodedByteAlign true") != std::string::npos;
      bool ok = true;
      std::string ours;
      try {
        ours = Decode(raw.out, width, height, k, align, 1, &ok);
      } catch (const EInvalidOperation& err) {
        ADD_FAILURE() << err.what();
        continue;
      }
      EXPECT_TRUE(ok);
      // libtiff where a TIFF can carry the parameters (no EncodedByteAlign; Group 3 with EOLs),
      // else Ghostscript's filter.
      std::string lib;
      if (!align)
        lib = LibtiffOf(tmp, id, raw.out, width, height,
                        k < 0 ? TIFFKindGroup4 : k == 0 ? TIFFKindGroup3_1D : TIFFKindGroup3_2D);
      if (lib.empty()) {
        if (!orvtest::HaveTool("gs")) continue;
        lib = faxtest::GsDecode(tmp.Path(), raw.out, width, height, k, align);
        ++viaGs;
      }
      ASSERT_FALSE(lib.empty());
      EXPECT_EQ(FirstDiffRow(ours, lib, (width + 7) / 8), -1);
      ++compared;
    }
  }
  std::printf("compared %d CCITT images of %d corpus files (%d through Ghostscript, the rest with libtiff)\n",
              compared, files, viaGs);
  EXPECT_GT(compared, 0);
}
