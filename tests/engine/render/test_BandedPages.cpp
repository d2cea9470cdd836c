// Large pages written as PNG, and pages over the bitmap budget written in any format whose writer
// takes rows, are drawn a band at a time: the bands put together are the page drawn whole, the
// page's content runs once (its drawing recorded and each band played from it) and its images
// are decoded once, the whole page is never held, page files are flushed to the device once per
// job, and a page that fails leaves no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "engine/images/OrvelPDFPNG.h"
#include "engine/images/PDFGIFWriter.h"
#include "engine/images/PDFJPEGImage.h"
#include "engine/render/PDFPageTreeRender.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/PDFTIFFSavers.h"
#include "platform/ReplaceFileStream.h"
#include "platform/Stream.h"
#include "support/FontStreams.h"
#include "support/HeapMeasure.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"
#include "tests/engine/render/PageRenderFixture.h"

namespace {

using orvtest::StreamObject;

const TGDIPlusSettings kEngineSettings = {u"gdiplus.dll", true, true, true, false, 1};

// A US Letter page whose drawing crosses the middle of the page (where two bands meet at 150 dpi)
// with paths, a shading, a blend mode, a half-transparent fill, a luminosity soft mask, a tiling
// pattern holding an image, an inline image and a large image; two small images lie wholly in the
// upper and the lower half.
// With SecondPage, a second page of other drawing with the same resources follows (its soft mask
// the first page's, under the same matrix).
std::string BandFixture(bool SecondPage = false) {
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, SecondPage ? "<< /Type /Pages /Kids [3 0 R 13 0 R] /Count 2 >>" : "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 4 0 R >>");
  const std::string content =
      "q 20 300 100 200 re W n /S sh Q\n"
      "0 0 1 RG 3 w 10 10 m 600 780 l S\n"
      "0.2 0.7 0.3 rg 300 396 m 300 440 330 470 370 470 c 410 470 440 440 440 396 c "
      "440 352 410 322 370 322 c 330 322 300 352 300 396 c f\n"
      "q 300 0 0 300 50 250 cm /Big Do Q\n"
      "q 100 0 0 100 400 600 cm /Top Do Q\n"
      "q 100 0 0 100 400 50 cm /Low Do Q\n"
      "q 60 0 0 60 470 370 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID ff0000 00ff00 0000ff ffff00> EI Q\n"
      "/Pattern cs /P scn 450 300 120 200 re f\n"
      "/Pattern cs /R scn 180 340 90 120 re f\n"
      "q /M gs 1 1 0 rg 30 380 500 40 re f Q\n"
      "q /H gs 0 0 0 rg 200 100 150 600 re f Q\n"
      "q /SM gs 0 0 1 rg 80 330 300 140 re f Q\n";
  b.Add(4, StreamObject("", content));
  b.Add(5,
        "<< /XObject << /Big 6 0 R /Top 7 0 R /Low 8 0 R >> /Pattern << /P 9 0 R /R 15 0 R >> /Shading << /S 10 0 R >> "
        "/ExtGState << /M << /BM /Multiply >> /H << /ca 0.5 >> "
        "/SM << /SMask << /S /Luminosity /G 12 0 R >> >> >> >>");
  // 600 x 600: over a megabyte decoded, so a one-page request keeps it only when drawn again.
  std::string big;
  big.reserve(600 * 600 * 3);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 600; ++x) big += {char(x * 255 / 599), char(y * 255 / 599), char((x ^ y) & 0xFF)};
  b.Add(6, StreamObject("/Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8 /Filter /FlateDecode",
                        orvtest::TPdfFixtureBuilder::Deflate(big)));
  std::string small(32 * 32 * 3, '\0');
  for (size_t i = 0; i < small.size(); ++i) small[i] = char((i * 7) & 0xFF);
  b.Add(7, StreamObject("/Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8 /Filter /FlateDecode",
                        orvtest::TPdfFixtureBuilder::Deflate(small)));
  b.Add(8, StreamObject("/Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceGray "
                        "/BitsPerComponent 8 /Filter /FlateDecode",
                        orvtest::TPdfFixtureBuilder::Deflate(small.substr(0, 32 * 32))));
  b.Add(9, StreamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 40] /XStep 40 /YStep 40 "
                        "/Resources << /XObject << /T 11 0 R >> >>",
                        "q 30 0 0 30 5 5 cm /T Do Q"));
  b.Add(10, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 300 120 500] /Extend [true true] "
            "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
  b.Add(11, StreamObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8 /Filter /FlateDecode",
                         orvtest::TPdfFixtureBuilder::Deflate(std::string("\x00\x40\x80\xC0\x40\x80\xC0\xFF\x80\xC0\xFF\x00\xC0\xFF\x00\x40", 16))));
  b.Add(12, StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                         "/Group << /S /Transparency /CS /DeviceRGB >>",
                         "0.5 g 100 350 200 100 re f 1 g 150 380 60 40 re f"));
  // A turned pattern: its cells are laid on the page through a matrix, not on the pixel grid.
  b.Add(15, StreamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                         "/Matrix [0.866 0.5 -0.5 0.866 0 0]",
                         "0 0 1 rg 0 0 10 10 re f 1 0 0 rg 10 10 10 10 re f"));
  if (SecondPage) {
    b.Add(13, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 14 0 R >>");
    b.Add(14, StreamObject("", "0.9 0.1 0.1 rg 100 100 400 600 re f\n"
                               "q 80 0 0 80 200 360 cm BI /W 2 /H 1 /CS /G /BPC 8 /F /AHx ID 20e0> EI Q\n"
                               "q 200 0 0 120 300 340 cm /Big Do Q\n"
                               "q /SM gs 0 0 1 rg 80 330 300 140 re f Q\n"));
  }
  return b.WithTable("/Root 1 0 R");
}

struct TLoaded {
  TPDFDocument Doc;
  TPDFPageTree* Tree = nullptr;
  explicit TLoaded(const std::string& Pdf) {
    EXPECT_EQ(Doc.LoadFromString(Pdf), TPDFDocument::LoadOk);
    Tree = static_cast<TPDFPageTree*>(Doc.PageTree.get());
  }
};

void Prepare(TPDFRenderer& R, TPDFPageTree& Tree, double Dpi) {
  R.Structure = Tree.GetPool();
  R.GDIPlusSettings = kEngineSettings;
  R.Page = Tree.GetPage(1);
  R.DPI = Dpi;
  R.CacheRepeatedImagesOnly = true;  // as a one-page request renders
}

// Rows of a 24-bit picture, top first: 0x00RRGGBB per pixel.
struct TRows {
  int32_t W = 0, H = 0;
  std::vector<uint32_t> Px;
  uint32_t At(int32_t X, int32_t Y) const { return Px[size_t(Y) * size_t(W) + size_t(X)]; }
};

void AppendRows(TRows& Out, const plat::Bitmap& B, int32_t Count) {
  Out.W = B.Width();
  for (int32_t y = 0; y < Count; ++y) {
    const uint8_t* row = B.ScanLine(y);
    const int32_t step = B.PixelFormat() == plat::pf32bit ? 4 : 3;
    for (int32_t x = 0; x < B.Width(); ++x, row += step) Out.Px.push_back(uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0]);
  }
  Out.H += Count;
}

// Our PNG files: one IDAT, filter byte 0 on every row, 8-bit RGB.
TRows DecodeOurPNG(const std::string& Png) {
  TPNGReader reader;
  plat::TMemoryStream in(Png);
  reader.LoadFromStream(in);
  TRows out;
  out.W = int32_t(reader.Width);
  out.H = int32_t(reader.Height);
  EXPECT_EQ(reader.ColorType, 2);
  const std::string raw = DecompressString(reader.ImageData);
  const size_t stride = 1 + 3 * size_t(out.W);
  EXPECT_EQ(raw.size(), stride * size_t(out.H));
  if (raw.size() != stride * size_t(out.H)) return {};
  for (int32_t y = 0; y < out.H; ++y) {
    EXPECT_EQ(raw[stride * size_t(y)], 0);
    for (int32_t x = 0; x < out.W; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(raw.data() + stride * size_t(y) + 1 + 3 * size_t(x));
      out.Px.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
  }
  return out;
}

// The two pictures show the same drawing: a rounding step at a scaled image's sampling ties
// here and there, nothing shifted, missing or doubled.
void ExpectSameDrawing(const TRows& Reference, const TRows& Picture) {
  ASSERT_EQ(Picture.W, Reference.W);
  ASSERT_EQ(Picture.H, Reference.H);
  int64_t differing = 0;
  double squares = 0;
  for (int32_t y = 0; y < Reference.H; ++y)
    for (int32_t x = 0; x < Reference.W; ++x) {
      const uint32_t a = Reference.At(x, y), b = Picture.At(x, y);
      differing += a != b;
      for (int s = 0; s < 24; s += 8) {
        const double d = double((a >> s) & 255) - double((b >> s) & 255);
        squares += d * d;
      }
    }
  const double mse = squares / (3.0 * Reference.W * Reference.H);
  const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  EXPECT_GE(psnr, 45) << differing << " pixels differ";
  EXPECT_LE(differing, int64_t(Reference.W) * Reference.H / 200) << psnr << " dB";
}

// The page drawn band by band from the top, the bands' rows joined; Bands receives their number.
TRows DrawnBands(TPDFRenderer& R, int32_t& Bands) {
  TRows joined;
  Bands = 0;
  for (R.BandTop = 0;; R.BandTop += R.BandRows) {
    const bool drawn = R.RenderPage();
    EXPECT_TRUE(drawn) << R.ReportText;
    if (!drawn || R.BandRows <= 0) break;
    EXPECT_EQ(R.Bitmap.Height(), R.BandRows);
    ++Bands;
    AppendRows(joined, R.Bitmap, std::min(R.BandRows, R.OutputHeight - R.BandTop));
    if (R.BandTop + R.BandRows >= R.OutputHeight) break;
  }
  return joined;
}

TEST(BandedPages, BandsPutTogetherAreThePageDrawnWhole) {
  TLoaded file(BandFixture());
  ASSERT_NE(file.Tree, nullptr);

  TPDFRenderer whole;
  Prepare(whole, *file.Tree, 150);
  ASSERT_TRUE(whole.RenderPage()) << whole.ReportText;
  ASSERT_EQ(whole.Bitmap.Width(), 1275);
  ASSERT_EQ(whole.Bitmap.Height(), 1650);
  TRows reference;
  AppendRows(reference, whole.Bitmap, whole.Bitmap.Height());

  TPDFRenderer banded;
  Prepare(banded, *file.Tree, 150);
  banded.Banded = true;
  int32_t bands = 0;
  const TRows joined = DrawnBands(banded, bands);
  EXPECT_EQ(banded.OutputHeight, 1650);
  EXPECT_EQ(bands, 2);
  ASSERT_EQ(joined.H, reference.H);

  // The bands' rows are the same drawing moved by whole pixels, never a shifted, missing or
  // doubled piece. Only where a scaled image's sample falls exactly between two source pixels
  // (here one device row in 25 of the large image) may rounding pick the other neighbour.
  ExpectSameDrawing(reference, joined);

  // Every image is decoded once for the page, for its recording.
  EXPECT_EQ(whole.ImagesDecoded, 5);
  EXPECT_EQ(banded.ImagesDecoded, whole.ImagesDecoded);

  // The page's content ran once, for its recording, which every band was played from; so are the
  // bands again when a writer reads the page twice (as GIF does).
  EXPECT_EQ(banded.PageContentRuns, 1);
  ExpectSameDrawing(reference, DrawnBands(banded, bands));
  EXPECT_EQ(banded.PageContentRuns, 1);
  EXPECT_EQ(banded.ImagesDecoded, whole.ImagesDecoded);
  // A recording refused for its size: each band runs the content (after the refused recording).
  TPDFRenderer unrecorded;
  Prepare(unrecorded, *file.Tree, 150);
  unrecorded.Banded = true;
  unrecorded.BandRecordingLimit = 0;
  ExpectSameDrawing(reference, DrawnBands(unrecorded, bands));
  EXPECT_EQ(unrecorded.PageContentRuns, bands + 1);
}

TEST(BandedPages, TextBandsAreThePageDrawnWhole) {
  // A page of text (embedded Type 1 fonts): glyphs wholly outside a band get no mask made for
  // it, so each mask is still made once for the page, and glyphs the band edge cuts through are
  // drawn in both bands. The resolutions move the edge through the lines of text.
  TLoaded file(orvtest::ReadFileBytes(std::string(ORV_SOURCE_DIR) + "/bench/fixtures/latex-pages/page-00.pdf"));
  ASSERT_NE(file.Tree, nullptr);
  for (const double dpi : {150.0, 151.0, 153.5}) {
    TPDFRenderer whole;
    Prepare(whole, *file.Tree, dpi);
    ASSERT_TRUE(whole.RenderPage()) << whole.ReportText;
    TRows reference;
    AppendRows(reference, whole.Bitmap, whole.Bitmap.Height());

    TPDFRenderer banded;
    Prepare(banded, *file.Tree, dpi);
    banded.Banded = true;
    TRows joined;
    int32_t bands = 0;
    for (banded.BandTop = 0;;) {
      ASSERT_TRUE(banded.RenderPage()) << banded.ReportText;
      ++bands;
      AppendRows(joined, banded.Bitmap, std::min(banded.BandRows, banded.OutputHeight - banded.BandTop));
      if (banded.BandTop + banded.BandRows >= banded.OutputHeight) break;
      banded.BandTop += banded.BandRows;
    }
    EXPECT_EQ(bands, 2) << dpi;
    ASSERT_EQ(joined.H, reference.H) << dpi;
    int64_t differing = 0;
    for (size_t i = 0; i < reference.Px.size(); ++i) differing += reference.Px[i] != joined.Px[i];
    EXPECT_EQ(differing, 0) << dpi;
    EXPECT_GT(whole.GlyphCache.Misses(), 100u) << dpi;
    EXPECT_EQ(banded.GlyphCache.Misses(), whole.GlyphCache.Misses()) << dpi;
  }
}

TEST(BandedPages, PngEntryHoldsOneBandAtATime) {
  TLoaded file(BandFixture());
  ASSERT_NE(file.Tree, nullptr);
  auto render = [&](int32_t Format, double Dpi, std::string& Bytes) {
    plat::TMemoryStream out;
    std::string report;
    int32_t ok = 0;
    const int64_t peak = orvtest::PeakBytes(
        [&] { ok = RenderPageToStream(*file.Tree, 1, Format, Dpi, 75, kEngineSettings, out, report, 2, nullptr); });
    EXPECT_EQ(ok, 1) << report;
    Bytes = out.Bytes();
    return peak;
  };

  // At 150 dpi the file is the two bands put together.
  std::string png;
  render(5, 150, png);
  const TRows decoded = DecodeOurPNG(png);
  TPDFRenderer banded;
  Prepare(banded, *file.Tree, 150);
  banded.Banded = true;
  TRows joined;
  for (banded.BandTop = 0; banded.BandTop < 1650; banded.BandTop += banded.BandRows) {
    ASSERT_TRUE(banded.RenderPage());
    AppendRows(joined, banded.Bitmap, std::min(banded.BandRows, banded.OutputHeight - banded.BandTop));
  }
  ASSERT_EQ(decoded.W, joined.W);
  ASSERT_EQ(decoded.H, joined.H);
  EXPECT_TRUE(decoded.Px == joined.Px);

  // At 300 dpi (2550 x 3300, 33.7 MB at four bytes a pixel, three bands) a BMP request, which
  // takes the page whole, holds more than the page at its peak (its soft mask adds layers of the
  // page's size); the PNG request, whose layers are a band's size, less than half of that.
  const int64_t pageBytes = int64_t(2550) * 3300 * 4;
  std::string bytes;
  const int64_t pngPeak = render(5, 300, bytes);
  const int64_t bmpPeak = render(0, 300, bytes);
  EXPECT_GT(bmpPeak, pageBytes) << bmpPeak;
  EXPECT_LT(pngPeak, bmpPeak / 2) << pngPeak << " / " << bmpPeak;
}

TEST(BandedPages, PagesWrittenToFilesKeepNothingOfThePageBefore) {
  // Page files of a two-page document: the second page's bands draw its own content, inline
  // image and image size, whatever the first page's bands kept.
  TLoaded file(BandFixture(true));
  ASSERT_NE(file.Tree, nullptr);
  orvtest::TempDir dir;
  const std::u16string names = (dir.Path() / "page.png").u16string();
  std::string report;
  ASSERT_EQ(RenderPagesToFiles(*file.Tree, 1, 2, 150, 5, 75, names, kEngineSettings, false, 0, report, nullptr), 1)
      << report;
  for (int32_t page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    TPDFRenderer whole;
    Prepare(whole, *file.Tree, 150);
    whole.Page = file.Tree->GetPage(page);
    ASSERT_TRUE(whole.RenderPage()) << whole.ReportText;
    TRows reference;
    AppendRows(reference, whole.Bitmap, whole.Bitmap.Height());
    const TRows written = DecodeOurPNG(orvtest::ReadFileBytes(dir / ("page" + std::to_string(page) + ".png")));
    ExpectSameDrawing(reference, written);
  }
}

TEST(BandedPages, SmallPagesAndOtherFormatsAreDrawnWhole) {
  TLoaded file(BandFixture());
  ASSERT_NE(file.Tree, nullptr);
  // 72 dpi: 612 x 792 pixels, under two megabytes; a banded request draws the page in one go.
  TPDFRenderer r;
  Prepare(r, *file.Tree, 72);
  r.Banded = true;
  r.BandTop = 100;  // ignored: there is one band
  ASSERT_TRUE(r.RenderPage());
  EXPECT_EQ(r.BandTop, 0);
  EXPECT_EQ(r.BandRows, 792);
  EXPECT_EQ(r.Bitmap.Height(), 792);
  // Unbanded at 150 dpi: the page whole.
  TPDFRenderer whole;
  Prepare(whole, *file.Tree, 150);
  ASSERT_TRUE(whole.RenderPage());
  EXPECT_EQ(whole.BandRows, 1650);
  EXPECT_EQ(whole.Bitmap.Height(), 1650);
}

}  // namespace

namespace {

// The page of BandFixture drawn band by band, put together into one 32-bit bitmap: what every
// writer is given when the page is drawn whole.
plat::Bitmap JoinedBands(TPDFPageTree& Tree, double Dpi) {
  TPDFRenderer banded;
  Prepare(banded, Tree, Dpi);
  banded.Banded = true;
  banded.BandAboveBytes = 0;
  plat::Bitmap joined;
  for (banded.BandTop = 0;; banded.BandTop += banded.BandRows) {
    EXPECT_TRUE(banded.RenderPage()) << banded.ReportText;
    if (joined.Empty()) joined = plat::Bitmap(banded.OutputWidth, banded.OutputHeight, plat::pf32bit);
    const int32_t rows = std::min(banded.BandRows, banded.OutputHeight - banded.BandTop);
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(joined.ScanLine(banded.BandTop + y), banded.Bitmap.ScanLine(y), size_t(joined.Stride()));
    if (banded.BandTop + banded.BandRows >= banded.OutputHeight) break;
  }
  return joined;
}

TEST(BandedPages, EveryRowFormatWritesAPageOverTheBitmapBudget) {
  // With a budget of a million pixels, US Letter at 150 dpi (1275 x 1650) is over it: every format
  // whose writer takes rows draws it in bands straight into the file, and the file is the one its
  // writer makes of the page held whole.
  TLoaded file(BandFixture());
  ASSERT_NE(file.Tree, nullptr);
  TOrvelPDFLimits::TScope keep;
  const auto overBudget = [] { TOrvelPDFLimits::SetBitmapPixelCap(int64_t{1} << 20); };
  overBudget();
  const plat::Bitmap page = JoinedBands(*file.Tree, 150);
  ASSERT_EQ(page.Width(), 1275);
  ASSERT_EQ(page.Height(), 1650);
  auto whole = [&](int32_t Format) {
    plat::TMemoryStream out;
    plat::Bitmap bitmap(page);
    switch (Format) {
      case 0: bitmap.SetPixelFormat(plat::pf24bit); bitmap.SaveToStream(out); break;
      case 1: {
        TPDFJPEGImage jpeg;
        jpeg.Quality = 75;
        jpeg.AssignBitmap(bitmap);
        jpeg.SaveToStream(out);
        break;
      }
      case 5: {
        TPNGWriter png(bitmap);
        png.SetResolution(150);
        png.SaveToStream(out);
        break;
      }
      case 6: {
        TPDFGIFWriter gif;
        gif.AssignBitmap(bitmap);
        EXPECT_TRUE(gif.SaveToStream(out));
        break;
      }
      case 7: SaveBitmapAsTIFF(bitmap, out, kEngineSettings, 150); break;
      default: SaveBitmapAsCCITT4TIFF(bitmap, out, kEngineSettings, 150); break;
    }
    return out.TakeBytes();
  };
  orvtest::TempDir dir;
  for (const int32_t format : {0, 1, 5, 6, 7, 10}) {
    SCOPED_TRACE(format);
    const std::u16string name = (dir.Path() / ("page%p-" + std::to_string(format))).u16string();
    std::string report;
    ASSERT_EQ(RenderPagesToFiles(*file.Tree, 1, 1, 150, format, 75, name, kEngineSettings, false, 0, report, nullptr), 1)
        << report;
    const std::string written = orvtest::ReadFileBytes(dir / ("page1-" + std::to_string(format)));
    TOrvelPDFLimits::SetBitmapPixelCap(0);  // the usual budget, within which the page is held whole
    const std::string expected = whole(format);
    overBudget();
    ASSERT_GT(expected.size(), 100u);
    EXPECT_TRUE(written == expected) << written.size() << " bytes written, " << expected.size() << " expected";
  }
}

TEST(BandedPages, PageFilesAreFlushedToTheDeviceOnceForTheJob) {
  // Forty page files: each written under a new name and renamed when complete, and one flush of
  // their file system at the end instead of two waits for the device per page.
  std::vector<orvtest::TFixturePage> pages(40, {"/MediaBox [0 0 612 792]", "0 0 1 rg 100 100 200 200 re f"});
  TLoaded file(orvtest::PagesPdf(pages));
  ASSERT_NE(file.Tree, nullptr);
  orvtest::TempDir dir;
  std::string report;
  const int64_t before = plat::DeviceFlushCount();
  ASSERT_EQ(RenderPagesToFiles(*file.Tree, 1, 40, 2, 5, 75, (dir.Path() / "page%p.png").u16string(), kEngineSettings,
                               false, 0, report, nullptr),
            1)
      << report;
  EXPECT_EQ(plat::DeviceFlushCount() - before, 1);
  for (int32_t page = 1; page <= 40; ++page) {
    const std::string png = orvtest::ReadFileBytes(dir / ("page" + std::to_string(page) + ".png"));
    ASSERT_GT(png.size(), 40u) << page;
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << page;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 40);
}

TEST(BandedPages, APageThatFailsLeavesNoFileBehind) {
  // A page too wide to draw at that resolution (over 2^20 pixels) fails; no empty or cut page file is
  // left, and a file of that name from before stays as it was. The pages that can be drawn are
  // written.
  const std::string pdf = orvtest::PagesPdf({{"/MediaBox [0 0 612 792]", "0 0 1 rg 100 100 200 200 re f"},
                                             {"/MediaBox [0 0 1100000 792]", "0 0 1 rg 100 100 200 200 re f"}});
  TLoaded file(pdf);
  ASSERT_NE(file.Tree, nullptr);
  orvtest::TempDir dir;
  {
    std::ofstream before(dir / "page2.png", std::ios::binary);
    before << "kept";
  }
  for (const int32_t format : {0, 1, 5, 6, 7, 10}) {
    SCOPED_TRACE(format);
    const std::string ext = format == 5 ? ".png" : ".f" + std::to_string(format);
    std::string report;
    EXPECT_EQ(RenderPagesToFiles(*file.Tree, 1, 2, 72, format, 75, (dir.Path() / ("page%p" + ext)).u16string(),
                                 kEngineSettings, false, 0, report, nullptr),
              0);
    EXPECT_NE(report.find("too large"), std::string::npos) << report;
    EXPECT_GT(std::filesystem::file_size(dir / ("page1" + ext)), 100u);
    if (format == 5) EXPECT_EQ(orvtest::ReadFileBytes(dir / "page2.png"), "kept");
    else EXPECT_FALSE(std::filesystem::exists(dir / ("page2" + ext)));
  }
  // Nothing else in the folder: no temporary file stays either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 7);
}

}  // namespace

TEST(BandedPages, PagesOverABitmapSideAreWrittenInTiles) {
  // A page 33,000 pixels wide (or high) at 72 dpi is more than a bitmap may be on a side: it is
  // drawn from its recording, its bands played in tiles side by side (or bands of at most a
  // bitmap's height), and its picture and shapes come out whole where the tiles meet.
  struct TCase {
    const char* Name;
    double W, H;
  };
  for (const TCase c : {TCase{"wide", 33000, 24}, TCase{"tall", 24, 33000}}) {
    SCOPED_TRACE(c.Name);
    const bool wide = c.W > c.H;
    // Red across the tiles' edge, blue near the start and green near the end (along the long side).
    auto box = [&](double From, double To) {
      return wide ? std::to_string(From) + " 4 " + std::to_string(To - From) + " 16 re f\n"
                  : "4 " + std::to_string(c.H - To) + " 16 " + std::to_string(To - From) + " re f\n";
    };
    orvtest::TPdfFixtureBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // And a picture (grey, 2 x 2 samples) over the whole page under them.
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(int(c.W)) + " " + std::to_string(int(c.H)) +
                 "] /Contents 4 0 R /Resources << /XObject << /I 5 0 R >> >> >>");
    b.Add(4, StreamObject("", "q " + std::to_string(int(c.W)) + " 0 0 " + std::to_string(int(c.H)) + " 0 0 cm /I Do Q\n" +
                                  "1 0 0 rg " + box(32700, 32800) + "0 0 1 rg " + box(100, 200) + "0 1 0 rg " + box(32900, 32990)));
    b.Add(5, StreamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                          std::string(4, char(0x80))));
    TLoaded file(b.WithTable("/Root 1 0 R"));
    ASSERT_NE(file.Tree, nullptr);
    for (const int32_t format : {5, 0}) {
      SCOPED_TRACE(format);
      plat::TMemoryStream out;
      std::string report;
      ASSERT_EQ(RenderPageToStream(*file.Tree, 1, format, 72, 75, kEngineSettings, out, report, 2, nullptr), 1) << report;
      TRows page;
      if (format == 5) {
        page = DecodeOurPNG(out.Bytes());
      } else {
        plat::Bitmap bmp;
        plat::TMemoryStream in(out.Bytes());
        bmp.LoadFromStream(in);
        ASSERT_GT(bmp.Width(), 0);
        AppendRows(page, bmp, bmp.Height());
      }
      ASSERT_EQ(page.W, int32_t(c.W));
      ASSERT_EQ(page.H, int32_t(c.H));
      // Along the long side at the middle of the short one: the colour at each place.
      auto at = [&](int32_t Along) { return wide ? page.At(Along, 12) : page.At(12, Along); };
      const struct {
        int32_t Along;
        uint32_t Rgb;
      } expected[] = {{50, 0x808080}, {150, 0x0000FF}, {32701, 0xFF0000}, {32766, 0xFF0000}, {32767, 0xFF0000},
                      {32799, 0xFF0000}, {32850, 0x808080}, {32950, 0x00FF00}, {32995, 0x808080}};
      for (const auto& e : expected) EXPECT_EQ(at(e.Along), e.Rgb) << e.Along;
    }
  }
}

TEST(BandedPages, ALargeContentGivesBackWhatItHasReadAndDrawsTheSame) {
  // A page content of about 5 MB (over the size whose read part is given back as the run goes
  // on): small fills, and between them a dashed stroke whose dash array (about 1.2 MB of
  // operands) waits across several steps of the giving back. Drawn whole and in bands from its
  // recording, the page is the same content drawn as a form (whose run gives nothing back).
  std::string content;
  auto fills = [&](int32_t From, int32_t Count) {
    for (int32_t i = From; i < From + Count; ++i)
      content += std::to_string((i % 7) / 7.0).substr(0, 5) + " " + std::to_string((i % 11) / 11.0).substr(0, 5) +
                 " 0.5 rg " + std::to_string(10 + (i * 7) % 590) + " " + std::to_string(10 + (i * 13) % 770) +
                 " 3 2 re f\n";
  };
  fills(0, 60000);
  content += "q 0 0 1 RG 4 w [";
  for (int32_t i = 0; i < 400000; ++i) content += i % 2 ? "1.5 " : "3 ";
  content += "] 0 d 10 10 m 600 780 l S Q\n";
  fills(60000, 60000);
  ASSERT_GT(content.size(), TPDFRenderer::ContentGiveBackBytes);
  auto file = [&](bool AsForm) {
    orvtest::TPdfFixtureBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /F 5 0 R >> >> "
             "/Contents 4 0 R >>");
    b.Add(4, StreamObject("", AsForm ? "/F Do" : content));
    b.Add(5, StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", content));
    return b.WithTable("/Root 1 0 R");
  };
  TLoaded direct(file(false)), form(file(true));
  ASSERT_NE(direct.Tree, nullptr);
  ASSERT_NE(form.Tree, nullptr);
  TPDFRenderer reference;
  Prepare(reference, *form.Tree, 150);
  ASSERT_TRUE(reference.RenderPage()) << reference.ReportText;
  TRows expected;
  AppendRows(expected, reference.Bitmap, reference.Bitmap.Height());

  TPDFRenderer whole;
  Prepare(whole, *direct.Tree, 150);
  ASSERT_TRUE(whole.RenderPage()) << whole.ReportText;
  TRows drawn;
  AppendRows(drawn, whole.Bitmap, whole.Bitmap.Height());
  ASSERT_EQ(drawn.Px.size(), expected.Px.size());
  EXPECT_TRUE(drawn.Px == expected.Px);

  TPDFRenderer banded;
  Prepare(banded, *direct.Tree, 150);
  banded.Banded = true;
  int32_t bands = 0;
  const TRows joined = DrawnBands(banded, bands);
  EXPECT_EQ(banded.PageContentRuns, 1);  // recorded, the bands played from the recording
  ASSERT_EQ(joined.Px.size(), expected.Px.size());
  int64_t differing = 0;
  for (size_t i = 0; i < expected.Px.size(); ++i) differing += expected.Px[i] != joined.Px[i];
  EXPECT_EQ(differing, 0);
}
