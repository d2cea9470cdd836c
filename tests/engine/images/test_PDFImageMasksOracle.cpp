// Masked images against poppler: one-image pages whose image fills the page, drawn by pdftoppm at
// 576 dpi (each image pixel an 8 x 8 block, which poppler draws without smoothing) and read at the
// block centres, against the decoder's picture and opacity composited on white (a
// stencil in its fill colour). Every pixel must agree within 2 levels per channel. Skipped
// without pdftoppm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/images/PDFImageDecoder.h"
#include "platform/PngCodec.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

namespace {

// The page's MediaBox matches this 8 x 6 size, so at 576 dpi (8 pixels a point) pdftoppm draws 64
// x 48 pixels, and each image pixel becomes an 8 x 8 block.
constexpr int W = 8, H = 6;

// Gives W * H * Components bytes, row by row, each a mix of x, y, component and Seed cut to a
// byte; for example Seed 1, x 1, y 0, c 0 gives 31 + 13 = 44. Different seeds keep the colour and
// mask samples apart.
std::string Ramp(int Components, int Seed) {
  std::string s;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < Components; ++c) s.push_back(char((x * 31 + y * 41 + c * 67 + Seed * 13) & 255));
  return s;
}

// Length counts only Data; the newlines around it belong to the stream keywords.
std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

struct TMaskCase {
  const char* Name;
  std::string Image;   // the image dictionary (without Length)
  std::string Data;
  std::string Extra;   // object 6 (a mask stream) dictionary, or empty
  std::string ExtraData;
  std::string Fill;    // fill colour operator before Do
  // Passed to BuildPicture and matched to the rg operator in Fill: 0.2, 0.6 and 1 of 255 give 51,
  // 153 and 255. It is 0 where no stencil is drawn.
  uint32_t FillRGB = 0;
};

TEST(ImageMasksOracle, MaskedImagesCompositedOnWhiteMatchPdftoppm) {
  ORV_REQUIRE_TOOL("pdftoppm");
  const std::string rgb = "/Type /XObject /Subtype /Image /Width 8 /Height 6 /BitsPerComponent 8 /ColorSpace /DeviceRGB";
  std::string stencilBits;  // one-bit rows: a checker of 2 x 2 cells
  // Each 8-pixel row fits one byte: 0xCC (11001100) for rows 0, 1, 4 and 5, and 0x33 for rows 2
  // and 3.
  for (int y = 0; y < H; ++y) stencilBits.push_back(char(((y / 2) % 2) ? 0x33 : 0xCC));
  const std::vector<TMaskCase> cases = {
      {"soft mask", rgb + " /SMask 6 0 R", Ramp(3, 1),
       "/Type /XObject /Subtype /Image /Width 8 /Height 6 /BitsPerComponent 8 /ColorSpace /DeviceGray", Ramp(1, 2), "", 0},
      {"soft mask with a matte", rgb + " /SMask 6 0 R", Ramp(3, 3),
       "/Type /XObject /Subtype /Image /Width 8 /Height 6 /BitsPerComponent 8 /ColorSpace /DeviceGray /Matte [1 1 1]",
       Ramp(1, 7), "", 0},
      {"mask image", rgb + " /Mask 6 0 R", Ramp(3, 4),
       "/Type /XObject /Subtype /Image /Width 8 /Height 6 /BitsPerComponent 1 /ImageMask true", stencilBits, "", 0},
      {"mask image with Decode [1 0]", rgb + " /Mask 6 0 R", Ramp(3, 5),
       "/Type /XObject /Subtype /Image /Width 8 /Height 6 /BitsPerComponent 1 /ImageMask true /Decode [1 0]", stencilBits,
       "", 0},
      {"colour key", rgb + " /Mask [0 120 0 255 0 255]", Ramp(3, 6), "", "", "", 0},
      {"stencil in the fill colour",
       "/Type /XObject /Subtype /Image /Width 8 /Height 6 /BitsPerComponent 1 /ImageMask true", stencilBits, "", "",
       "0.2 0.6 1 rg", PackColorRef(51, 153, 255)},
      {"stencil with Decode [1 0]",
       "/Type /XObject /Subtype /Image /Width 8 /Height 6 /BitsPerComponent 1 /ImageMask true /Decode [1 0]", stencilBits,
       "", "", "1 0 0 rg", PackColorRef(255, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    orvtest::TPdfFixtureBuilder b;
    // cm maps the image's unit square onto the whole 8 x 6 page; q and Q keep the fill colour
    // local to the drawing.
    const std::string content = "q " + c.Fill + " 8 0 0 6 0 0 cm /Im Do Q";
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 6] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >> >>")
        .Add(4, Stream("", content))
        .Add(5, Stream(c.Image, c.Data));
    // Object 6 is added only for a mask stream; the colour key and stencil cases refer to none.
    if (!c.Extra.empty()) b.Add(6, Stream(c.Extra, c.ExtraData));
    const std::string pdf = b.WithTable("/Root 1 0 R");
    orvtest::TempDir tmp;
    orvtest::WriteFileBytes(tmp / "page.pdf", pdf);
    const auto run = orvtest::RunTool({"pdftoppm", "-r", "576", "-png", "-singlefile", (tmp / "page.pdf").string(),
                                       (tmp / "page").string()}, {}, 60);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    plat::TMemoryStream png(orvtest::ReadFileBytes(tmp / "page.png"));
    plat::PngPicture theirs = plat::DecodePng(png, 1 << 20);
    plat::Bitmap& t = theirs.Pixels;
    // A 3-byte-per-pixel layout is what the indexing row[3 * ... + k] below relies on.
    if (t.PixelFormat() != plat::pf24bit) t.SetPixelFormat(plat::pf24bit);
    ASSERT_EQ(t.Width(), 8 * W);
    ASSERT_EQ(t.Height(), 8 * H);

    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(pdf, u""), TPDFDocument::LoadOk);
    // The decoder reads object 5 directly, not through the page, so both sides decode the same
    // stream.
    auto* image = PDFCast<TPDFStream>(doc.GetIndObj(5)->GetParsed());
    ASSERT_NE(image, nullptr);
    TPDFImageDecoder d;
    ASSERT_TRUE(d.LoadImageXObject(image)) << d.LastError();
    const plat::Image ours = d.BuildPicture(c.FillRGB);
    ASSERT_EQ(ours.Width, W);
    ASSERT_EQ(ours.Height, H);
    int worst = 0;
    for (int y = 0; y < H; ++y) {
      // Row 8y + 4, and column 8x + 4 below, are the centres of the blocks, away from their edges.
      const uint8_t* row = t.ScanLine(8 * y + 4);
      for (int x = 0; x < W; ++x) {
        const uint8_t* p = ours.Pixel(x, y);
        for (int k = 0; k < 3; ++k) {
          const double a = p[3] / 255.0;
          // Composites over white with rounding; for example a value of 100 at opacity 128 gives
          // 100 * 0.502 + 255 * 0.498 = 177.2, which is 177.
          const int onWhite = int(p[k] * a + 255 * (1 - a) + 0.5);
          // Our channel k is compared with byte k of pdftoppm's pixel.
          const int diff = std::abs(onWhite - int(row[3 * (8 * x + 4) + k]));
          worst = std::max(worst, diff);
          EXPECT_LE(diff, 2) << "pixel " << x << "," << y << " channel " << k;
        }
      }
    }
    // Stores the largest difference of the case in the test's output, keyed by the case name.
    RecordProperty(c.Name, worst);
  }
}

}  // namespace
