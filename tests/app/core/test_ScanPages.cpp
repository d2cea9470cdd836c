// The scan tab's plain parts: page bitmaps (rotation, cropping, the budget), the reordering of the
// page list by drag and drop, and the mail fields of "Send PDF".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/PageBitmap.h"
#include "app/core/ScanPages.h"

namespace {

// A small asymmetric picture: bilevel pixel (x, y) black when (x * 3 + y * 5) % 7 < 3; grey and
// colour pixels from their coordinates.
PageBitmap Pattern(int w, int h, PageKind kind) {
  PageBitmap p(w, h, kind);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (kind == PageKind::Bilevel) {
        if ((x * 3 + y * 5) % 7 < 3) p.Row(y)[x / 8] |= uint8_t(0x80 >> (x % 8));
      } else if (kind == PageKind::Grey) {
        p.Row(y)[x] = uint8_t(x * 10 + y * 3);
      } else {
        uint8_t* q = p.Row(y) + x * 3;
        q[0] = uint8_t(x * 10), q[1] = uint8_t(y * 20), q[2] = uint8_t(x + y);
      }
    }
  return p;
}

constexpr PageKind kKinds[] = {PageKind::Bilevel, PageKind::Grey, PageKind::Colour};

TEST(PageBitmap, RotationMapsEveryPixelAndKeepsTheKind) {
  for (PageKind kind : kKinds) {
    for (auto [w, h] : {std::pair{13, 5}, std::pair{1, 9}, std::pair{17, 17}}) {
      const PageBitmap src = Pattern(w, h, kind);
      const PageBitmap cw = src.Rotated90(true), acw = src.Rotated90(false);
      ASSERT_EQ(cw.Width(), h);
      ASSERT_EQ(cw.Height(), w);
      EXPECT_EQ(cw.Kind(), kind);
      EXPECT_EQ(acw.Kind(), kind);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Clockwise: the top-left corner goes to the top-right.
          EXPECT_EQ(cw.Rgb(h - 1 - y, x), src.Rgb(x, y)) << w << "x" << h << " " << x << "," << y;
          EXPECT_EQ(acw.Rgb(y, w - 1 - x), src.Rgb(x, y));
        }
      EXPECT_TRUE(cw.Rotated90(false) == src);
      EXPECT_TRUE(src.Rotated90(true).Rotated90(true).Rotated90(true).Rotated90(true) == src);
    }
  }
}

TEST(PageBitmap, CropClipsToThePage) {
  for (PageKind kind : kKinds) {
    const PageBitmap src = Pattern(20, 11, kind);
    const PageBitmap c = src.Cropped({3, 2, 9, 5});
    ASSERT_EQ(c.Width(), 9);
    ASSERT_EQ(c.Height(), 5);
    EXPECT_EQ(c.Kind(), kind);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) EXPECT_EQ(c.Rgb(x, y), src.Rgb(x + 3, y + 2));
    const PageBitmap edge = src.Cropped({15, -4, 100, 8});
    EXPECT_EQ(edge.Width(), 5);
    EXPECT_EQ(edge.Height(), 4);
    EXPECT_EQ(edge.Rgb(4, 3), src.Rgb(19, 3));
    EXPECT_TRUE(src.Cropped({30, 30, 5, 5}).Empty());
  }
}

// An edit gives a page of new pixels: the JPEG file's bytes stay with the unedited page only.
TEST(PageBitmap, EditsDropTheSourceJpeg) {
  PageBitmap page = Pattern(8, 6, PageKind::Colour);
  page.SetSourceJPEG(std::make_shared<const std::string>("\xFF\xD8"));
  const PageBitmap copy = page;
  EXPECT_TRUE(copy.SourceJPEG());
  EXPECT_FALSE(page.Rotated90(true).SourceJPEG());
  EXPECT_FALSE(page.Cropped({1, 1, 4, 4}).SourceJPEG());
}

TEST(PageBitmap, NewPagesAreWhiteAndTheBudgetIsKept) {
  const PageBitmap b(9, 3, true), c(4, 2, false), g(3, 3, PageKind::Grey);
  EXPECT_FALSE(b.IsBlack(8, 2));
  EXPECT_EQ(c.Rgb(3, 1), 0xFFFFFFu);
  EXPECT_EQ(g.Rgb(2, 2), 0xFFFFFFu);
  const int64_t old = plat::Bitmap::PixelBudget();
  plat::Bitmap::SetPixelBudget(1000);
  EXPECT_TRUE(PageBitmap::FitsBudget(10, 100));
  EXPECT_FALSE(PageBitmap::FitsBudget(10, 101));
  EXPECT_THROW(PageBitmap(40, 40, false), EPageBitmapBudget);
  EXPECT_FALSE(PageBitmap::FitsBudget(0, 5));
  plat::Bitmap::SetPixelBudget(old);
  EXPECT_FALSE(PageBitmap::FitsBudget(int64_t{1} << 20, int64_t{1} << 20));
}

TEST(ScanPages, MoveToInsertionPoint) {
  struct Case {
    std::vector<int> selected;
    int ip;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      // The items at positions 4 and 5 (1-based) dropped before position 1: they become 1 and 2.
      {{3, 4}, 0, {3, 4, 0, 1, 2, 5}},
      // Selection order decides the order of the moved items.
      {{4, 3}, 0, {4, 3, 0, 1, 2, 5}},
      // Items before the insertion point keep their order and land just before it.
      {{0, 1}, 4, {2, 3, 0, 1, 4, 5}},
      // Dropping at the end.
      {{1, 3}, 6, {0, 2, 4, 5, 1, 3}},
      // Items on both sides of the insertion point.
      {{5, 0}, 3, {1, 2, 5, 0, 3, 4}},
      // Dropping an item on itself or just after itself changes nothing.
      {{2}, 2, {0, 1, 2, 3, 4, 5}},
      {{2}, 3, {0, 1, 2, 3, 4, 5}},
      // Out-of-range positions and repeats are ignored; the insertion point is clamped.
      {{7, 1, 1, -1}, 99, {0, 2, 3, 4, 5, 1}},
      {{}, 0, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MoveToInsertionPoint({0, 1, 2, 3, 4, 5}, c.selected, c.ip), c.expected) << "ip " << c.ip;
  EXPECT_EQ(MoveItem({0, 1, 2, 3}, 2, 0), (std::vector<int>{2, 0, 1, 3}));
  EXPECT_EQ(MoveItem({0, 1, 2, 3}, 0, 3), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(MoveItem({0, 1, 2, 3}, 1, 2), (std::vector<int>{0, 2, 1, 3}));
}

TEST(ScanPages, TablesAndMailFields) {
  ASSERT_EQ(ScanPaperSizes().size(), 12u);
  EXPECT_STREQ(ScanPaperSizes()[ScanPaperDefaultIndex].Item, "A4");
  EXPECT_EQ(ScanPaperSizes()[8].Width, 612);
  EXPECT_EQ(ScanPaperSizes()[8].Height, 792);
  EXPECT_EQ(ScanPaperSizes()[10].Width, 1224);
  EXPECT_EQ(ScanPaperSizes()[0].Height, 3368);
  ASSERT_EQ(ScanCompressions().size(), 4u);
  EXPECT_STREQ(ScanCompressions()[ScanCompressionDefaultIndex].first, "JPEG");
  EXPECT_EQ(ScanCompressions()[0].second, 1);
  EXPECT_EQ(ScanCompressions()[1].second, 3);
  EXPECT_EQ(ScanCompressions()[2].second, 2);
  EXPECT_EQ(ScanCompressions()[3].second, 4);

  // The body with a home page, and without one (no line to visit it).
  const std::string head =
      "\r--------------------------\rPlease open the attached document. It was scanned and sent to you using "
      "Orvel PDF.\r\rAttachment File Type: PDF\rNumber of pages: 3";
  const std::pair<const char*, std::string> homepages[] = {
      {"https://example.org/",
       head + "\rFor more information on our products and solutions, please visit:\rhttps://example.org/"},
      {"", head},
  };
  for (const auto& [homepage, body] : homepages) {
    const auto fields = BuildScanMailFields("Orvel PDF", homepage, 3, u"/tmp/x/Scaned_PDF.pdf");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"subject", "Scan from Orvel PDF"}));
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"body", body}));
    EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"attachment0", "/tmp/x/Scaned_PDF.pdf"}));
  }
}

}  // namespace
