// The coders of the image-pages writer: Group 3 two-dimensional and Group 4 images decoded by
// libtiff and by our decoder to the source bit for bit, Group 4 byte for byte as libtiff codes
// it, the code sequences of the edge cases, and PackBits decoded by qpdf.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/images/ImagePagesCoders.h"
#include "engine/images/ORVCCITTDecoder.h"
#include "engine/images/PDFTIFFMaker.h"
#include "platform/TiffWriter.h"
#include "support/FaxTestSupport.h"
#include "support/TestSupport.h"

using faxtest::Bilevel;

namespace {

std::string Bits(const std::vector<uint8_t>& buffer, int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s += ((buffer[size_t(i / 8)] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

// The picture with rows padded to 4 bytes, as the writer holds them.
std::vector<uint8_t> Padded(const Bilevel& p, int64_t& stride) {
  stride = (p.RowBytes() + 3) / 4 * 4;
  std::vector<uint8_t> rows(size_t(stride * p.Height), 0xAA);  // padding bits must not matter
  for (int y = 0; y < p.Height; ++y)
    for (int64_t b = 0; b < p.RowBytes(); ++b) {
      uint8_t v = p.Bits[size_t(y * p.RowBytes() + b)];
      if (b == p.RowBytes() - 1 && p.Width % 8) v |= uint8_t(0xFF >> (p.Width % 8));  // junk past the width
      rows[size_t(y * stride + b)] = v;
    }
  return rows;
}

// Group 3 one-dimensional: an EOL and the row's runs for each row.
std::string EncodeImage1D(const Bilevel& p) {
  int64_t stride = 0;
  const std::vector<uint8_t> rows = Padded(p, stride);
  std::vector<uint8_t> buffer;
  int64_t pos = 0;
  for (int y = 0; y < p.Height; ++y) {
    WriteCodeBits(buffer, pos, 12, 1, 1);
    EncodeRow1D(rows.data() + y * stride, p.Width, buffer, 1, pos);
  }
  return std::string(buffer.begin(), buffer.end());
}

std::string EncodeImage(const Bilevel& p, bool g4) {
  int64_t stride = 0;
  const std::vector<uint8_t> rows = Padded(p, stride);
  plat::TMemoryStream s;
  std::vector<uint8_t> reference;
  int32_t waitingBits = 0;
  uint8_t waitingByte = 0;
  const bool abort = false;
  for (int y = 0; y <= p.Height; ++y) {
    const uint8_t* row = y < p.Height ? rows.data() + y * stride : nullptr;
    if (g4) EncodeG4Row(row, p.Width, s, 1, abort, reference, waitingBits, waitingByte);
    else EncodeG3Row2D(row, p.Width, s, 1, abort, reference, waitingBits, waitingByte);
  }
  EXPECT_EQ(waitingBits, 0);
  EXPECT_TRUE(reference.empty());
  return s.Bytes();
}

std::vector<std::pair<std::string, Bilevel>> Pictures() {
  std::vector<std::pair<std::string, Bilevel>> out;
  for (int w : {1, 5, 7, 37, 64}) {
    Bilevel c = Bilevel::Blank(w, 6);
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width; ++x) c.Set(x, y, (x + y) % 2 == 0);
    out.push_back({"checker" + std::to_string(w), c});
  }
  std::mt19937 rng(3);
  Bilevel noise = Bilevel::Blank(203, 40);
  for (int y = 0; y < noise.Height; ++y)
    for (int x = 0; x < noise.Width; ++x) noise.Set(x, y, rng() % 4 == 0);
  out.push_back({"noise", noise});
  Bilevel runs = Bilevel::Blank(6000, 4);
  for (int y = 0; y < runs.Height; ++y)
    for (int x = 0; x < runs.Width; ++x) runs.Set(x, y, x >= 3000 + y && x < 5900 - 2 * y);
  out.push_back({"long runs", runs});
  out.push_back({"white", Bilevel::Blank(1728, 3)});
  Bilevel black = Bilevel::Blank(19, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 19; ++x) black.Set(x, y, true);
  out.push_back({"black", black});
  return out;
}

}  // namespace

TEST(ImagePagesCoders, RunAndRowCodes) {
  // A white row of 1728: make-up 1728 (010011011), terminating 0 (00110101).
  {
    std::vector<uint8_t> row(216 + 4, 0), buffer;
    int64_t pos = 0;
    EncodeRow1D(row.data(), 1728, buffer, 1, pos);
    EXPECT_EQ(Bits(buffer, pos), "010011011" "00110101");
  }
  // 3000 white: make-up 2560 (000000011111), make-up 384 (00110111), terminating 56 (01011001).
  {
    std::vector<uint8_t> buffer;
    int64_t pos = 0;
    EncodeRun(buffer, pos, 3000, 1, 0);
    EXPECT_EQ(Bits(buffer, pos), "000000011111" "00110111" "01011001");
  }
  // A row equal to its reference: V0 at each changing element (3 changes, then V0 at the end).
  {
    const uint8_t row[4] = {0x0F, 0xF0, 0, 0};
    std::vector<uint8_t> buffer;
    int64_t pos = 0;
    EncodeRow2D(row, row, buffer, 1, 20, pos);
    EXPECT_EQ(Bits(buffer, pos), "111");
  }
  // Group 4 of one white row: V0, EOFB, zero bits to the byte boundary.
  {
    const uint8_t row[4] = {0, 0, 0, 0};
    plat::TMemoryStream s;
    std::vector<uint8_t> ref;
    int32_t bits = 0;
    uint8_t byte = 0;
    const bool abort = false;
    EncodeG4Row(row, 30, s, 1, abort, ref, bits, byte);
    EXPECT_EQ(s.Bytes(), "");  // one bit waits
    EXPECT_EQ(bits, 1);
    EncodeG4Row(nullptr, 30, s, 1, abort, ref, bits, byte);
    std::vector<uint8_t> out(s.Bytes().begin(), s.Bytes().end());
    EXPECT_EQ(Bits(out, int64_t(out.size()) * 8), "1" "000000000001" "000000000001" "0000000");
  }
  // Fill order 2 packs from the least significant bit.
  {
    std::vector<uint8_t> buffer;
    int64_t pos = 0;
    WriteCodeBits(buffer, pos, 3, 2, 0b011);
    EXPECT_EQ(buffer[0], 0x06);
  }
  // Changing elements, with whole bytes skipped and the width respected.
  const uint8_t r[4] = {0x00, 0x00, 0x0F, 0xFF};
  EXPECT_EQ(FindChangingElement(r, 0, 32, 1), 20);
  EXPECT_EQ(FindChangingElement(r, 21, 32, 0), 32);
  EXPECT_EQ(FindChangingElement(r, 0, 18, 1), 18);
  EXPECT_EQ(FindChangingElement(r, 20, 32, 1), 20);
}

TEST(ImagePagesCoders, FaxImagesDecodeToTheSource) {
  ORV_REQUIRE_TOOL("tiffcp");
  orvtest::TempDir tmp;
  auto pictures = Pictures();
  const auto dir = faxtest::GoFaxDir();
  if (!dir.empty()) {
    // The Go gopher, decoded from its Group 4 test image.
    TORVCCITTDecoder d(153, 55, 1, false, false);
    TCCITTByteArray out;
    ASSERT_TRUE(d.DecodeT6(out, orvtest::ReadFileBytes(dir / "bw-gopher.ccitt_group4")));
    Bilevel g = Bilevel::Blank(153, 55);
    g.Bits = out;
    pictures.push_back({"gopher", g});
  }
  for (const auto& [name, pic] : pictures) {
    {
      SCOPED_TRACE(name + " G3 1-D");
      const std::string data = EncodeImage1D(pic);
      const std::string source(pic.Bits.begin(), pic.Bits.end());
      TORVCCITTDecoder d(pic.Width, pic.Height, 1, false, false);
      TCCITTByteArray out;
      d.Decode1D(out, data);
      EXPECT_TRUE(std::string(out.begin(), out.end()) == source);
      TPDFTIFFMaker m;
      m.Data = data;
      m.Width = uint32_t(pic.Width);
      m.Height = uint32_t(pic.Height);
      m.Kind = TIFFKindGroup3_1D;
      m.XResolution = m.YResolution = 0;
      plat::TMemoryStream s;
      m.SaveToStream(s);
      orvtest::WriteFileBytes(tmp / "coded1d.tif", s.Bytes());
      // Byte for byte as libtiff codes Group 3 one-dimensional rows (EOL before each row).
      EXPECT_TRUE(data == faxtest::LibtiffEncode(pic, "g3:1d", tmp.Path()));
      std::string errors;
      const std::string lib = faxtest::LibtiffDecode(tmp / "coded1d.tif", &errors);
      if (name == "checker64") {
        // libtiff refuses a 64-pixel row of 65 runs (its own coding of it too: "Buffer overflow").
        EXPECT_TRUE(lib.empty() || lib == source);
      } else {
        EXPECT_TRUE(lib == source) << errors;
      }
    }
    for (bool g4 : {true, false}) {
      SCOPED_TRACE(name + (g4 ? " G4" : " G3 2-D"));
      const std::string data = EncodeImage(pic, g4);
      const std::string source(pic.Bits.begin(), pic.Bits.end());
      // Our decoder.
      TORVCCITTDecoder d(pic.Width, pic.Height, 1, false, false);
      TCCITTByteArray out;
      if (g4) {
        EXPECT_TRUE(d.DecodeT6(out, data));
      } else {
        ASSERT_NO_THROW(d.Decode2D(out, data));
      }
      EXPECT_TRUE(std::string(out.begin(), out.end()) == source);
      // libtiff.
      TPDFTIFFMaker m;
      m.Data = data;
      m.Width = uint32_t(pic.Width);
      m.Height = uint32_t(pic.Height);
      m.Kind = g4 ? TIFFKindGroup4 : TIFFKindGroup3_2D;
      m.XResolution = m.YResolution = 0;
      plat::TMemoryStream s;
      m.SaveToStream(s);
      orvtest::WriteFileBytes(tmp / "coded.tif", s.Bytes());
      EXPECT_TRUE(faxtest::LibtiffDecode(tmp / "coded.tif") == source);
      // Group 4 as libtiff codes it.
      if (g4) {
        EXPECT_TRUE(data == faxtest::LibtiffEncode(pic, "g4", tmp.Path()));
      }
    }
  }
}

TEST(ImagePagesCoders, AbortWritesNothingMore) {
  const uint8_t row[4] = {0xF0, 0, 0, 0};
  plat::TMemoryStream s;
  std::vector<uint8_t> ref;
  int32_t bits = 0;
  uint8_t byte = 0;
  bool abort = false;
  EncodeG3Row2D(row, 30, s, 1, abort, ref, bits, byte);
  const size_t before = s.Bytes().size();
  EXPECT_GT(before, 0u);
  abort = true;
  EncodeG3Row2D(row, 30, s, 1, abort, ref, bits, byte);
  EncodeG3Row2D(nullptr, 30, s, 1, abort, ref, bits, byte);
  EXPECT_EQ(s.Bytes().size(), before);
}

TEST(ImagePagesCoders, PackBits) {
  struct Case {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  std::vector<Case> cases = {
      {{0x41, 0x42, 0x43, 0x43, 0x43}, {0x02, 0x41, 0x42, 0x43, 0xFF, 0x43, 0x80}},
      {{0x41, 0x42, 0x42, 0x43}, {0x01, 0x41, 0x42, 0x01, 0x42, 0x43, 0x80}},
      {std::vector<uint8_t>(130, 0x5A), {0x81, 0x5A, 0xFF, 0x5A, 0x80}},
      {{}, {0x80}},
  };
  for (const Case& c : cases) {
    const std::string got = PackBitsEncode(c.in.data(), int64_t(c.in.size()));
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), c.out);
  }
}

namespace {

// Mixed data: runs, two-valued stretches and random bytes.
std::string MixedData(unsigned Seed, size_t Size) {
  std::mt19937 rng(Seed);
  std::string data;
  while (data.size() < Size) {
    const int kind = int(rng() % 3);
    const int n = 1 + int(rng() % 300);
    const char b = char(rng());
    for (int k = 0; k < n && data.size() < Size; ++k) data += kind == 0 ? b : char(rng() % (kind == 1 ? 2 : 256));
  }
  return data;
}

// The stream data of a one-stream PDF file with that filter, as qpdf decodes it.
std::string QpdfDecoded(const orvtest::TempDir& tmp, const std::string& filter, const std::string& coded) {
  std::string pdf = "%PDF-1.4\n";
  const size_t o1 = pdf.size();
  pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const size_t o2 = pdf.size();
  pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const size_t o3 = pdf.size();
  pdf += "3 0 obj\n<< /Length " + std::to_string(coded.size()) + " /Filter /" + filter + " >>\nstream\n" + coded +
         "\nendstream\nendobj\n";
  const size_t x = pdf.size();
  char entry[64];
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t o : {o1, o2, o3}) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  orvtest::WriteFileBytes(tmp / "one.pdf", pdf);
  const orvtest::ToolResult r =
      orvtest::RunTool({"qpdf", "--show-object=3", "--filtered-stream-data", "--decode-level=all", (tmp / "one.pdf").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

}  // namespace

TEST(ImagePagesCoders, PackBitsDecodesWithQpdf) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir tmp;
  const std::string data = MixedData(9, 100000);
  const std::string coded = PackBitsEncode(reinterpret_cast<const uint8_t*>(data.data()), int64_t(data.size()));
  EXPECT_TRUE(QpdfDecoded(tmp, "RunLengthDecode", coded) == data);
}

// LZW (the TIFF writer's coder, which the image-pages writer uses): read back by our LZWDecode
// (EarlyChange 1) and by qpdf, across the width changes and several full tables.
TEST(ImagePagesCoders, LZW) {
  std::string ramp;
  for (int64_t i = 0; i < 70000; ++i) ramp += char((i / 7 + i * i / 4096) & 0xFF);
  const std::vector<std::string> inputs = {"", "A", "ABABABABABABAB", std::string(600, '\0'), ramp, MixedData(4, 200000)};
  for (const std::string& in : inputs) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
    const std::string coded = plat::EncodeTiffLZW(bytes, int64_t(in.size()));
    TPDFLZWDecompressor decoder;
    decoder.EarlyChange = 1;
    EXPECT_TRUE(decoder.DecodeString(coded) == in) << in.size();
    EXPECT_EQ(decoder.LastStatus(), TPDFDecodeStatus::DecodeComplete) << in.size();
  }
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir tmp;
  const std::string& big = inputs.back();
  EXPECT_TRUE(QpdfDecoded(tmp, "LZWDecode", plat::EncodeTiffLZW(reinterpret_cast<const uint8_t*>(big.data()), int64_t(big.size()))) == big);
}
