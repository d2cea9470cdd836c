// Pictures of more pixels than a 32-bit picture of the bitmap budget holds (2^26 and up) are drawn
// reduced to the size the page needs, for every codec: each picture, just under and just over
// 2^26 pixels (8,000 and 8,400 a side), fills a page drawn at 72 dpi and is compared with pdftoppm
// and mutool on the same file. A picture that cannot be drawn at all is named in the page's report.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "support/BilevelStreams.h"
#include "support/FontStreams.h"
#include "support/HeapMeasure.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PixelOracle.h"

namespace {

constexpr int kPage = 600;  // points: the picture fills the page

// The picture: a 6 x 6 board of squares with a band across it (true: black).
bool Ink(int X, int Y, int Size) {
  const int cell = Size / 6;
  const bool square = ((X / cell) + (Y / cell)) % 2 == 0;
  const bool band = std::abs(X - Y) < Size / 20;
  return square != band;
}

// One row of the picture packed a bit a pixel (1 black).
void PackedRow(int Y, int Size, std::vector<uint8_t>& Row) {
  Row.assign(size_t((Size + 7) / 8), 0);
  for (int x = 0; x < Size; ++x)
    if (Ink(x, Y, Size)) Row[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
}

// 8-bit grey rows (dark squares 30, light 220), deflated as they are made.
std::string FlateGrey(int Size) {
  z_stream z{};
  deflateInit(&z, 1);
  std::string out, row(size_t(Size), '\0');
  std::vector<char> buf(1 << 16);
  for (int y = 0; y <= Size; ++y) {
    if (y < Size)
      for (int x = 0; x < Size; ++x) row[size_t(x)] = char(Ink(x, y, Size) ? 30 : 220);
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = y < Size ? uInt(Size) : 0;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = uInt(buf.size());
      rc = deflate(&z, y < Size ? Z_NO_FLUSH : Z_FINISH);
      out.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0 || (y == Size && rc != Z_STREAM_END));
  }
  deflateEnd(&z);
  return out;
}

std::string JpegGrey(int Size) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(Size);
  c.image_height = JDIMENSION(Size);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(Size), 0);
  for (int y = 0; y < Size; ++y) {
    for (int x = 0; x < Size; ++x) row[size_t(x)] = Ink(x, y, Size) ? 30 : 220;
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

std::string FaxG4(int Size) {
  return orvtest::FaxG4Rows(Size, Size, [&](int Y, std::vector<uint8_t>& Row) { PackedRow(Y, Size, Row); });
}

std::string Jbig2Page(int Size) {
  return orvtest::Jbig2MMRPage(Size, Size, [&](int Y, std::vector<uint8_t>& Row) { PackedRow(Y, Size, Row); });
}

struct TLargeCase {
  const char* Name;
  // The image dictionary's entries and data for a picture Size pixels a side.
  std::function<std::pair<std::string, std::string>(int Size)> Image;
  // A soft mask instead: the image is a small red square and the picture its soft mask.
  bool SoftMask = false;
};

const TLargeCase kCases[] = {
    {"FlateGrey", [](int S) { return std::pair{"/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", FlateGrey(S)}; }},
    {"JpegGrey", [](int S) { return std::pair{"/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", JpegGrey(S)}; }},
    {"FaxG4",
     [](int S) {
       return std::pair{"/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " +
                            std::to_string(S) + " >>",
                        FaxG4(S)};
     }},
    {"FaxG4Stencil",
     [](int S) {
       return std::pair{"/ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(S) + " >>",
                        FaxG4(S)};
     }},
    {"Jbig2", [](int S) { return std::pair{"/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", Jbig2Page(S)}; }},
    {"SoftMask",
     [](int S) { return std::pair{"/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", FlateGrey(S)}; }, true},
};

std::string LargePicturePdf(const TLargeCase& C, int Size) {
  const auto [dict, data] = C.Image(Size);
  const std::string size = "/Width " + std::to_string(Size) + " /Height " + std::to_string(Size) + " ";
  std::vector<std::string> extra;
  if (C.SoftMask) {
    // A red picture of 4 x 4 pixels whose soft mask is the large picture.
    std::string red;
    for (int i = 0; i < 16; ++i) red += "\xE0\x20\x20";
    extra.push_back(orvtest::StreamObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                                          "/BitsPerComponent 8 /SMask 6 0 R",
                                          red));
    extra.push_back(orvtest::StreamObject("/Type /XObject /Subtype /Image " + size + dict, data));
  } else {
    extra.push_back(orvtest::StreamObject("/Type /XObject /Subtype /Image " + size + dict, data));
  }
  // The stencil is painted blue over a light grey page.
  const std::string content = "0.9 g 0 0 " + std::to_string(kPage) + " " + std::to_string(kPage) + " re f 0 0 0.8 rg q " +
                              std::to_string(kPage) + " 0 0 " + std::to_string(kPage) + " 0 0 cm /P Do Q";
  return orvtest::OnePagePdf(kPage, kPage, content, "<< /XObject << /P 5 0 R >> >>", extra);
}

// An outside renderer, bounded in time and memory.
orvtest::ToolResult Bounded(std::vector<std::string> Argv) {
  Argv.insert(Argv.begin(), {"prlimit", "--as=4000000000", "--"});
  return orvtest::RunTool(Argv, {}, 240);
}

// page.pdf of Dir drawn at 72 dpi by pdftoppm and mutool, each compared with ours.ppm (dB).
void CompareWithThePeers(const std::filesystem::path& Dir, double& VsPoppler, double& VsMupdf) {
  auto p = Bounded({"pdftoppm", "-r", "72", "-singlefile", (Dir / "page.pdf").string(), (Dir / "poppler").string()});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  auto m = Bounded({"mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", (Dir / "mupdf.ppm").string(),
                    (Dir / "page.pdf").string(), "1"});
  ASSERT_EQ(m.exit_code, 0) << m.err;
  VsPoppler = orvtest::PixCmpHere(Dir / "ours.ppm", Dir / "poppler.ppm");
  VsMupdf = orvtest::PixCmpHere(Dir / "ours.ppm", Dir / "mupdf.ppm");
}

class LargePicturesOracle : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(LargePicturesOracle, DrawnReducedLikeThePeers) {
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  ORV_REQUIRE_TOOL("prlimit");
  const auto [index, size] = GetParam();
  const TLargeCase& c = kCases[index];
  const std::string pdf = LargePicturePdf(c, size);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", pdf);

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
  EXPECT_FALSE(renderer.ImageFailed);
  EXPECT_EQ(renderer.ReportText, "");
  orvtest::WriteFileBytes(dir / "ours.ppm", orvtest::BitmapPPM(bitmap));

  double vsPoppler = -1, vsMupdf = -1;
  ASSERT_NO_FATAL_FAILURE(CompareWithThePeers(dir.Path(), vsPoppler, vsMupdf));
  std::printf("%-14s %5d px: %.2f dB against pdftoppm, %.2f dB against mutool\n", c.Name, size, vsPoppler, vsMupdf);
  EXPECT_GE(std::max(vsPoppler, vsMupdf), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, LargePicturesOracle,
                         ::testing::Combine(::testing::Range(0, int(std::size(kCases))), ::testing::Values(8000, 8400)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& I) {
                           return std::string(kCases[std::get<0>(I.param)].Name) + "_" +
                                  std::to_string(std::get<1>(I.param));
                         });

// A JBIG2 page of more pixels than the bitmap budget counts (17,000 a side, 2^28.1 pixels) is
// decoded at a bit a pixel and drawn reduced like the peers draw it, and the heap holds little more
// than the packed page (a byte a pixel it would be 289 MB).
TEST(LargePictures, Jbig2PageOverTheBitmapBudgetIsDrawn) {
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  ORV_REQUIRE_TOOL("prlimit");
  constexpr int size = 17000;
  static_assert(int64_t{size} * size > (int64_t{1} << 28));
  const TLargeCase& c = kCases[4];
  ASSERT_STREQ(c.Name, "Jbig2");
  const std::string pdf = LargePicturePdf(c, size);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", pdf);

  plat::Bitmap bitmap;
  bool drawn = false, failed = true;
  std::string report;
  const int64_t peak = orvtest::PeakBytes([&] {
    TPDFDocument doc;
    if (doc.LoadFromString(pdf) != TPDFDocument::LoadOk) return;
    TPDFRenderer renderer;
    drawn = renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap);
    failed = renderer.ImageFailed;
    report = renderer.ReportText;
  });
  ASSERT_TRUE(drawn);
  EXPECT_FALSE(failed);
  EXPECT_EQ(report, "");
  const int64_t packedPage = int64_t{(size + 7) / 8} * size;
  std::printf("JBIG2 page %d px a side: heap peak %.1f MB (packed page %.1f MB)\n", size, peak / 1e6, packedPage / 1e6);
  // The packed page and the reduced picture made from it (2,125 pixels a side, 32 bits a pixel).
  EXPECT_LT(peak, packedPage + (int64_t{32} << 20));
  orvtest::WriteFileBytes(dir / "ours.ppm", orvtest::BitmapPPM(bitmap));

  double vsPoppler = -1, vsMupdf = -1;
  ASSERT_NO_FATAL_FAILURE(CompareWithThePeers(dir.Path(), vsPoppler, vsMupdf));
  std::printf("%.2f dB against pdftoppm, %.2f dB against mutool\n", vsPoppler, vsMupdf);
  EXPECT_GE(std::max(vsPoppler, vsMupdf), 30.0);
}

// A picture whose rows alone pass the decoding budget (50,000 pixels a side) is not drawn, and the
// page's report says so: an image XObject, an inline image, and a JBIG2 page of 100,000 pixels a
// side (1.25 GB at a bit a pixel).
TEST(LargePictures, PictureOverTheBudgetIsReported) {
  const std::string data("x\x9c\x03\x00\x00\x00\x00\x01", 8);  // nothing, deflated
  const std::string flate =
      orvtest::StreamObject("/Type /XObject /Subtype /Image /Width 50000 /Height 50000 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8 /Filter /FlateDecode",
                            data);
  const std::string jbig2 = orvtest::StreamObject(
      "/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceGray /BitsPerComponent 1 "
      "/Filter /JBIG2Decode",
      orvtest::SegmentBytes({0, 48, {}, 1, orvtest::PageInfo(100000, 100000)}) + orvtest::SegmentBytes({1, 49, {}, 1, ""}));
  const std::pair<std::string, std::string> cases[] = {
      {"q 100 0 0 100 0 0 cm /P Do Q", flate},
      {"q 100 0 0 100 0 0 cm BI /W 50000 /H 50000 /CS /G /BPC 8 /F /Fl ID " + data + " EI Q", flate},
      {"q 100 0 0 100 0 0 cm /P Do Q", jbig2},
  };
  for (const auto& [content, xobject] : cases) {
    SCOPED_TRACE(content.substr(0, 30) + (xobject.find("JBIG2Decode") != std::string::npos ? " (JBIG2)" : ""));
    const std::string pdf = orvtest::OnePagePdf(200, 200, content, "<< /XObject << /P 5 0 R >> >>", {xobject});
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
    TPDFRenderer renderer;
    plat::Bitmap bitmap;
    ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
    EXPECT_TRUE(renderer.ImageFailed);
    EXPECT_NE(renderer.ReportText.find("An image cannot be drawn"), std::string::npos) << renderer.ReportText;
  }
}

}  // namespace
