// The printing layer: sheet values from media sizes and margins, jobs drawn into PDF at printer
// resolution, and a printer that is not there.
#include <gtest/gtest.h>

#include "platform/Printer.h"
#include "support/TestSupport.h"

namespace {

TEST(Printer, SheetFromMedia) {
  struct TCase {
    int32_t Dpi, Width, Length, Left, Right, Bottom, Top;
    plat::PrinterCaps Expected;
  } cases[] = {
      // A4 without margins at 600 dpi.
      {600, 21000, 29700, 0, 0, 0, 0, {600, 4961, 7016, 0, 0, 4961, 7016, ""}},
      // Letter with quarter-inch margins at 300 dpi: 75 pixels each.
      {300, 21590, 27940, 635, 635, 635, 635, {300, 2550, 3300, 75, 75, 2400, 3150, ""}},
      // Unequal margins: left 10 mm, top 5 mm, right 0, bottom 20 mm at 254 dpi (10 pixels a mm).
      {254, 10000, 20000, 1000, 0, 2000, 500, {254, 1000, 2000, 100, 50, 900, 1750, ""}},
      // A resolution far out of range is held to what a printer can have.
      {0, 21000, 29700, 0, 0, 0, 0, {72, 595, 842, 0, 0, 595, 842, ""}},
  };
  for (const auto& c : cases) {
    const auto caps = plat::CapsFromMedia(c.Dpi, c.Width, c.Length, c.Left, c.Right, c.Bottom, c.Top, "");
    SCOPED_TRACE(c.Width);
    EXPECT_EQ(caps.Dpi, c.Expected.Dpi);
    EXPECT_EQ(caps.PhysicalWidth, c.Expected.PhysicalWidth);
    EXPECT_EQ(caps.PhysicalHeight, c.Expected.PhysicalHeight);
    EXPECT_EQ(caps.OffsetX, c.Expected.OffsetX);
    EXPECT_EQ(caps.OffsetY, c.Expected.OffsetY);
    EXPECT_EQ(caps.PageWidth, c.Expected.PageWidth);
    EXPECT_EQ(caps.PageHeight, c.Expected.PageHeight);
  }
}

TEST(Printer, JobIsAPdfOfPrinterPixels) {
  ORV_REQUIRE_TOOL("pdfinfo");
  ORV_REQUIRE_TOOL("pdftoppm");
  orvtest::TempDir dir;
  plat::FilePrinterBackend backend;
  // Letter at 100 dpi with a 50-pixel left and 100-pixel top margin.
  auto caps = plat::CapsFromMedia(100, 21590, 27940, 1270, 0, 0, 2540, "na_letter_8.5x11in");
  backend.AddPrinter("Desk", caps, (dir / "job.pdf").string());
  plat::Printer printer(&backend);
  EXPECT_FALSE(printer.BeginDoc());  // no printer chosen
  EXPECT_FALSE(printer.SetPrinter("Nowhere"));
  ASSERT_TRUE(printer.SetPrinter("Desk"));
  printer.Title = "A job";
  ASSERT_TRUE(printer.BeginDoc());
  EXPECT_FALSE(printer.BeginDoc());  // one job at a time
  ASSERT_NE(printer.Canvas(), nullptr);
  // A black square of 100 x 100 device pixels at device (0, 0): one inch square at the printable
  // area's corner, that is 0.5 inch from the left and 1 inch from the top of the sheet.
  plat::Path square;
  square.Rectangle(0, 0, 100, 100);
  printer.Canvas()->Fill(square, plat::FillRule::Winding, plat::Paint::SolidColor(0xFF000000));
  printer.NewPage();
  ASSERT_TRUE(printer.EndDoc());
  EXPECT_EQ(printer.PageCount(), 2);
  EXPECT_EQ(backend.LastTitle, "A job");
  const auto info = orvtest::RunTool({"pdfinfo", (dir / "job.pdf").string()});
  EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("612 x 792 pts"), std::string::npos) << info.out;
  const auto ppm = orvtest::RunTool({"pdftoppm", "-r", "10", "-f", "1", "-l", "1", "-gray", "-singlefile",
                                     (dir / "job.pdf").string()});
  ASSERT_EQ(ppm.exit_code, 0);
  // PGM at 10 dpi: 85 x 110; the square covers columns 5..14 and rows 10..19.
  const size_t header = ppm.out.find("255\n") + 4;
  auto at = [&](int x, int y) { return uint8_t(ppm.out[header + size_t(y) * 85 + size_t(x)]); };
  EXPECT_LT(at(9, 14), 64);
  EXPECT_GT(at(2, 14), 192);
  EXPECT_GT(at(9, 5), 192);
  EXPECT_GT(at(20, 25), 192);
}

}  // namespace
