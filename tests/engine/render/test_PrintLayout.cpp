// Where a page lands on the printer sheet: fitting, shrinking, auto-rotation and centring, read
// from the device matrix of the printer output (device pixels from the printable area's corner).
#include <gtest/gtest.h>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "engine/render/ORVPrinter.h"
#include "engine/render/PDFPageTreeRender.h"
#include "engine/render/PDFRenderer.h"
#include "platform/Printer.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PageRenderFixture.h"

namespace {

// Corners of the page's transformed crop box on the sheet, in device pixels measured from the
// printable area's corner: X1,Y1 the smallest coordinates, X2,Y2 the largest.
struct TRect {
  double X1, Y1, X2, Y2;
};

// A4 at 600 dpi with 100-pixel margins at the left and top unless a case says otherwise.
plat::PrinterCaps A4(int32_t OffsetY = 100, int32_t PageHeight = 6816) {
  // At 600 dpi the sheet is 4960 x 7016 pixels, which is 595.2 x 841.92 points, the size pdfinfo
  // is checked for below.
  plat::PrinterCaps c;
  c.Dpi = 600;
  c.PhysicalWidth = 4960;
  c.PhysicalHeight = 7016;
  c.OffsetX = 100;
  c.OffsetY = OffsetY;
  c.PageWidth = 4760;
  c.PageHeight = PageHeight;
  return c;
}

// Prints a one-page document to a file-backed printer and returns where the crop box lands under
// the renderer's base matrix.
TRect PlacePage(const std::string& PageDictionary, int32_t Options, const plat::PrinterCaps& Caps) {
  orvtest::TempDir dir;
  plat::FilePrinterBackend backend;
  backend.AddPrinter("Sheet", Caps, (dir / "job.pdf").string());
  plat::Printer printer(&backend);
  EXPECT_TRUE(printer.SetPrinter("Sheet"));
  EXPECT_TRUE(printer.BeginDoc());
  TORVPrinter sheet(&printer);
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(orvtest::PagesPdf({{PageDictionary, ""}})), TPDFDocument::LoadOk);
  TPDFRenderer r;
  r.Page = doc.PageTree->GetPage(1);
  r.OutputKind = PDFOutputPrinter;
  r.Printer = &sheet;
  r.DPI = sheet.PixelsPerInch();
  // The low four bits of Options pick the scaling mode (0 none, 1 fit, 2 shrink only in the
  // cases), and bit 16 turns on auto-rotation, so 17 is fit plus auto-rotate.
  r.PrintScaling = uint8_t(Options & 15);
  r.PrintAutoRotate = (Options & 16) != 0;
  EXPECT_TRUE(r.RenderPage()) << r.ReportText;
  // Printer output covers the whole physical sheet, not just the printable area.
  EXPECT_EQ(r.OutputWidth, Caps.PhysicalWidth);
  EXPECT_EQ(r.OutputHeight, Caps.PhysicalHeight);
  auto box = r.GetPageBox("CropBox").value();
  // Starts inverted, so the first corner replaces every bound.
  TRect out{1e9, 1e9, -1e9, -1e9};
  // All four corners are needed: after a quarter turn the box's x and y swap, and min/max over
  // every corner still gives the landed rectangle.
  for (double x : {box[0], box[2]})
    for (double y : {box[1], box[3]}) {
      const TPDFPoint p = TransformPoint(r.BaseMatrix, {x, y});
      out = {std::min(out.X1, p.X), std::min(out.Y1, p.Y), std::max(out.X2, p.X), std::max(out.Y2, p.Y)};
    }
  printer.Abort();
  return out;
}

// Worked example for Letter with fit: the scale is 4760 / 612 = 7.778, so the height is 792 x
// 7.778 = 6160 and the centring offset is (6816 - 6160) / 2 = 328.
TEST(PrintLayout, PagesLandWhereTheOptionsSay) {
  struct TCase {
    const char* Name;
    std::string Page;
    int32_t Options;
    plat::PrinterCaps Caps;
    TRect Expected;
  } cases[] = {
      {"Letter, fit: scaled into the printable area and centred", "/MediaBox [0 0 612 792]", 1, A4(),
       {0, 328, 4760, 6488}},
      {"landscape, auto-rotate: a quarter turn centred on the sheet", "/MediaBox [0 0 792 612]", 16, A4(),
       {-170, 108, 4930, 6708}},
      {"no scaling, no rotation: top left at the sheet's corner", "/MediaBox [0 0 612 792]", 0, A4(),
       {-100, -100, 5000, 6500}},
      {"landscape, fit and auto-rotate, unequal margins: centred in the printable area",
       "/MediaBox [0 0 792 612]", 17, A4(300, 6516), {0, 178, 4760, 6338}},
      {"small page, shrink only: scale 1, centred in the printable area", "/MediaBox [0 0 200 100]", 2, A4(),
       {1546.667, 2991.333, 3213.333, 3824.667}},
      {"small landscape page, shrink only and auto-rotate: turned, centred on the sheet",
       "/MediaBox [0 0 200 100]", 18, A4(), {1963.333, 2574.667, 2796.667, 4241.333}},
      {"page shown landscape by /Rotate 90, auto-rotate: turned back, centred on the sheet",
       "/MediaBox [0 0 612 792] /Rotate 90", 16, A4(), {-170, 108, 4930, 6708}},
  };
  // Expected values are rounded to thousandths, hence the 0.01 tolerance; for example, the
  // 200-point page is 1666.667 pixels wide, leaving (4760 - 1666.667) / 2 = 1546.667.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRect r = PlacePage(c.Page, c.Options, c.Caps);
    EXPECT_NEAR(r.X1, c.Expected.X1, 0.01);
    EXPECT_NEAR(r.Y1, c.Expected.Y1, 0.01);
    EXPECT_NEAR(r.X2, c.Expected.X2, 0.01);
    EXPECT_NEAR(r.Y2, c.Expected.Y2, 0.01);
  }
}

TEST(PrintLayout, PrintEntryWithoutJobOrPages) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(orvtest::PagesPdf({{"/MediaBox [0 0 612 792]", ""}, {"/MediaBox [0 0 612 792]", ""}})),
            TPDFDocument::LoadOk);
  auto& tree = static_cast<TPDFPageTree&>(*doc.PageTree);
  orvtest::TempDir dir;
  plat::FilePrinterBackend backend;
  backend.AddPrinter("Sheet", A4(), (dir / "job.pdf").string());
  plat::Printer printer(&backend);
  ASSERT_TRUE(printer.SetPrinter("Sheet"));
  TORVPrinter sheet(&printer);
  // No running job: nothing to draw on.
  EXPECT_EQ(PrintPages(tree, &sheet, 1, 1, 0, {}), 0);
  EXPECT_EQ(PrintPages(tree, nullptr, 1, 1, 0, {}), 0);
  ASSERT_TRUE(sheet.BeginDoc());
  // Last below first prints nothing and succeeds.
  EXPECT_EQ(PrintPages(tree, &sheet, 3, 2, 0, {}), 1);
  EXPECT_EQ(printer.PageCount(), 1);  // the job's first sheet, still blank
  // Pages 1 and 2 go onto the job's blank first sheet and one new sheet, so the count rises only
  // to 2.
  EXPECT_EQ(PrintPages(tree, &sheet, 1, 2, 0, {}), 1);
  EXPECT_EQ(printer.PageCount(), 2);
  ASSERT_TRUE(sheet.EndDoc());
  // The file check runs only where the tool is installed; otherwise the page count above is the
  // only proof.
  if (orvtest::HaveTool("pdfinfo")) {
    const auto info = orvtest::RunTool({"pdfinfo", (dir / "job.pdf").string()});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("595.2 x 841.92 pts"), std::string::npos) << info.out;
  }
  // A job the printer refuses is a failure.
  plat::Printer gone(&backend);
  ASSERT_TRUE(gone.SetPrinter("Sheet"));
  // This printer writes under a folder that is never created in the temp directory, so its job
  // starts but fails when it ends, and the error text is filled in.
  backend.AddPrinter("Other", A4(), (dir / "missing-folder" / "x.pdf").string());
  plat::Printer broken(&backend);
  ASSERT_TRUE(broken.SetPrinter("Other"));
  ASSERT_TRUE(broken.BeginDoc());
  EXPECT_FALSE(broken.EndDoc());
  EXPECT_FALSE(broken.LastError.empty());
}

}  // namespace
