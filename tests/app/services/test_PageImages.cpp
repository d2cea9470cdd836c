// Pages from image files and back: the polarity of 1-bit images, multi-frame files, JPEG 2000
// through the engine's loader, the bitmap budget, and the pages written as a PDF by the image-pages
// writer, checked with pdfinfo, pdfimages and pdftoppm against the source pictures.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/ScanPages.h"
#include "app/services/PageImages.h"
#include "engine/images/Jpeg2000Bitmap.h"
#include "support/TestSupport.h"

namespace {

// A picture with a distinct corner (a dark block at the top left) so rotations and flips show.
QImage ColourPicture(int w, int h, int seed) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, qRgb((x * 255 / w + seed * 40) % 256, (y * 255 / h) % 256, ((x / 20 + y / 20) % 2) * 200 + 30));
  QPainter p(&img);
  p.fillRect(0, 0, w / 4, h / 5, QColor(10, 10, 10));
  return img;
}

// A 1-bit picture whose colour table puts black at index 0 (as many writers do).
QImage MonoBlackFirst(int w, int h) {
  QImage img(w, h, QImage::Format_Mono);
  img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, ((x / 7 + y / 5) % 3 == 0 || (x < w / 4 && y < h / 5)) ? 0 : 1);
  return img;
}

TEST(PageImages, OneBitPicturesKeepTheirLookWhicheverIndexIsBlack) {
  const QImage blackFirst = MonoBlackFirst(37, 23);
  QImage whiteFirst = blackFirst.copy();
  whiteFirst.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  whiteFirst.invertPixels();  // same look, other indexes
  const QImage lsb = blackFirst.convertToFormat(QImage::Format_MonoLSB);
  for (const QImage* img : std::vector<const QImage*>{&blackFirst, &whiteFirst, &lsb}) {
    const PageBitmap page = PageFromImage(*img);
    ASSERT_TRUE(page.Bilevel());
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_EQ(page.IsBlack(x, y), qGray(img->pixel(x, y)) < 128) << x << "," << y;
    const QImage back = PageToImage(page);
    EXPECT_EQ(back.format(), QImage::Format_Mono);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_EQ(back.pixel(x, y), img->pixel(x, y));
  }
  // Colour pages: exact pixels both ways; transparency over white.
  const QImage colour = ColourPicture(40, 30, 1);
  const PageBitmap c = PageFromImage(colour);
  EXPECT_FALSE(c.Bilevel());
  EXPECT_EQ(PageToImage(c), colour);
  QImage clear(4, 4, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  EXPECT_EQ(PageFromImage(clear).Rgb(2, 2), 0xFFFFFFu);
}

TEST(PageImages, FilesWithEveryFrameAndJpeg2000) {
  orvtest::TempDir dir;
  // A 1-bit PNG with black at index 0.
  const QString png1 = QString::fromStdString((dir / "mono.png").string());
  ASSERT_TRUE(MonoBlackFirst(50, 40).save(png1));
  QString error;
  std::vector<PageBitmap> pages = LoadImagePages(png1, error);
  ASSERT_EQ(pages.size(), 1u) << error.toStdString();
  EXPECT_TRUE(pages[0].Bilevel());
  EXPECT_TRUE(pages[0].IsBlack(0, 0));  // the dark corner stays dark
  EXPECT_FALSE(pages[0].IsBlack(1, 1) && pages[0].IsBlack(49, 39) && pages[0].IsBlack(45, 2));

  // JPEG 2000 (lossless, written by the engine).
  TJpeg2000Bitmap j2k;
  const QImage src = ColourPicture(33, 21, 2);
  const PageBitmap srcPage = PageFromImage(src);
  j2k.Assign(srcPage.Bitmap());
  j2k.Lossless = true;
  plat::TMemoryStream out;
  j2k.SaveToStream(out);
  orvtest::WriteFileBytes(dir / "pic.jp2", out.TakeBytes());
  pages = LoadImagePages(QString::fromStdString((dir / "pic.jp2").string()), error);
  ASSERT_EQ(pages.size(), 1u) << error.toStdString();
  EXPECT_TRUE(pages[0] == srcPage);

  // Not an image; an image over the bitmap budget.
  orvtest::WriteFileBytes(dir / "junk.png", "not a picture");
  pages = LoadImagePages(QString::fromStdString((dir / "junk.png").string()), error);
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(error.isEmpty());
  const int64_t old = plat::Bitmap::PixelBudget();
  plat::Bitmap::SetPixelBudget(1000);
  pages = LoadImagePages(png1, error);
  plat::Bitmap::SetPixelBudget(old);
  EXPECT_TRUE(pages.empty());
  EXPECT_TRUE(error.contains("budget")) << error.toStdString();

  // Three frames of a TIFF file, in order.
  ORV_REQUIRE_TOOL("convert");
  std::vector<std::string> argv = {"convert"};
  for (int i = 0; i < 3; ++i) {
    const std::string f = (dir / ("f" + std::to_string(i) + ".png")).string();
    ASSERT_TRUE(ColourPicture(30 + 10 * i, 20, i).save(QString::fromStdString(f)));
    argv.push_back(f);
  }
  std::vector<std::string> gif = argv;
  argv.push_back((dir / "multi.tif").string());
  ASSERT_EQ(orvtest::RunTool(argv).exit_code, 0);
  pages = LoadImagePages(QString::fromStdString((dir / "multi.tif").string()), error);
  ASSERT_EQ(pages.size(), 3u) << error.toStdString();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[size_t(i)].Width(), 30 + 10 * i);
    EXPECT_TRUE(pages[size_t(i)] == PageFromImage(ColourPicture(30 + 10 * i, 20, i)));
  }
  // And the frames of an animated GIF (colours reduced, so only their order and count are compared).
  gif.insert(gif.begin() + 1, {"-dispose", "none"});
  gif.push_back((dir / "anim.gif").string());
  ASSERT_EQ(orvtest::RunTool(gif).exit_code, 0);
  pages = LoadImagePages(QString::fromStdString((dir / "anim.gif").string()), error);
  ASSERT_EQ(pages.size(), 3u) << error.toStdString();
  EXPECT_NE(pages[0].Rgb(20, 15), pages[2].Rgb(20, 15));
}

// The page rendered with each picture pixel covering 4 x 4 device pixels (Dpi is the 1:1
// resolution), sampled back at the centres of those squares, as a PNM file of the picture's size.
// Sampling at the centres keeps the comparison free of the renderer's sub-pixel placement.
std::filesystem::path RenderedPicture(const orvtest::TempDir& dir, const std::filesystem::path& pdf, int page,
                                      double dpi, int w, int h, bool grey) {
  const std::string base = (dir / ("r" + std::to_string(page))).string();
  std::vector<std::string> argv = {"pdftoppm", "-r", std::to_string(dpi * 4), "-f", std::to_string(page),
                                   "-l", std::to_string(page), "-singlefile"};
  if (grey) argv.push_back("-gray");
  argv.push_back(pdf.string());
  argv.push_back(base);
  EXPECT_EQ(orvtest::RunTool(argv).exit_code, 0);
  const QImage r(QString::fromStdString(base + (grey ? ".pgm" : ".ppm")));
  EXPECT_FALSE(r.isNull());
  QImage cut(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) cut.setPixel(x, y, r.pixel(std::min(x * 4 + 2, r.width() - 1), std::min(y * 4 + 2, r.height() - 1)));
  const std::filesystem::path out = dir / ("cut" + std::to_string(page) + ".ppm");
  cut.save(QString::fromStdString(out.string()));
  return out;
}

TEST(PageImages, ThreeImportedPagesWrittenAsPdf) {
  ORV_REQUIRE_TOOL("pdfinfo");
  ORV_REQUIRE_TOOL("pdfimages");
  ORV_REQUIRE_TOOL("pdftoppm");
  orvtest::TempDir dir;
  // Page 1 a JPEG photo (306 x 396: half the letter sheet, so 36 dpi renders it 1:1), page 2 a
  // 1-bit PNG with black at index 0, page 3 a colour PNG (119 pixels wide: a fifth of A4).
  const QImage p1 = ColourPicture(306, 396, 0), p3 = ColourPicture(119, 160, 3);
  const QImage p2 = MonoBlackFirst(119, 150);
  ASSERT_TRUE(p1.save(QString::fromStdString((dir / "a.jpg").string()), "JPEG", 95));
  ASSERT_TRUE(p2.save(QString::fromStdString((dir / "b.png").string())));
  ASSERT_TRUE(p3.save(QString::fromStdString((dir / "c.png").string())));
  std::vector<ScanPage> pages;
  for (const char* f : {"a.jpg", "b.png", "c.png"}) {
    QString error;
    for (PageBitmap& p : LoadImagePages(QString::fromStdString((dir / f).string()), error)) pages.push_back({std::move(p), {}});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(pages[1].Image.Bilevel());

  struct Case {
    int paper;
    int compression;
    std::vector<int> firstPicture;  // which page image goes first
    std::string firstEncoding;
  };
  const std::vector<Case> cases = {
      {8, 3, {0, 1, 2}, "jpeg"},    // letter, JPEG: a colour first page is DCT
      {8, 2, {1, 0, 2}, "ccitt"},   // letter, G4Fax: a 1-bit first page is CCITT
      {8, 3, {1, 0, 2}, "ccitt"},   // letter, JPEG: a 1-bit first page falls back to Group 3
  };
  for (const Case& c : cases) {
    std::vector<ScanPage> list;
    for (int k : c.firstPicture) list.push_back(pages[size_t(k)]);
    const std::filesystem::path pdf = dir / "out.pdf";
    std::string error;
    const auto& paper = ScanPaperSizes()[size_t(c.paper)];
    ASSERT_TRUE(WriteScanPDF(list, paper.Width, paper.Height, ScanCompressions()[size_t(c.compression)].second, pdf.u16string(), error))
        << error;
    const orvtest::ToolResult info = orvtest::RunTool({"pdfinfo", "-f", "1", "-l", "3", pdf.string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("Page    1 size:  612 x 792 pts (letter)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    2 size:  595 x 842 pts (A4)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    3 size:  595 x 842 pts (A4)"), std::string::npos) << info.out;
    const orvtest::ToolResult list_ = orvtest::RunTool({"pdfimages", "-list", pdf.string()});
    ASSERT_EQ(list_.exit_code, 0);
    // page num type width height color comp bpc enc ...
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(list_.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string s; words >> s;) w.push_back(s);
      if (w.size() > 9 && std::isdigit(static_cast<unsigned char>(w[0][0]))) rows.push_back(w);
    }
    ASSERT_EQ(rows.size(), 3u) << list_.out;
    EXPECT_EQ(rows[0][8], c.firstEncoding) << list_.out;
    for (int i = 0; i < 3; ++i) {
      const bool bilevel = list[size_t(i)].Image.Bilevel();
      EXPECT_EQ(rows[size_t(i)][7], bilevel ? "1" : "8") << list_.out;
      // Pages 2 and 3 keep the default code 2: Group 4 for 1-bit, plain samples for colour.
      if (i > 0) EXPECT_EQ(rows[size_t(i)][8], bilevel ? "ccitt" : "image") << list_.out;
    }
    // Each page rendered matches its picture: 1-bit pages exactly, colour ones at 30 dB or more.
    for (int i = 0; i < 3; ++i) {
      const PageBitmap& img = list[size_t(i)].Image;
      const double pw = i == 0 ? 612 : 595, ph = i == 0 ? 792 : 842;
      const double s = std::min(pw / img.Width(), ph / img.Height());
      const std::filesystem::path cut = RenderedPicture(dir, pdf, i + 1, 72.0 / s, img.Width(), img.Height(), img.Bilevel());
      if (img.Bilevel()) {
        QImage r(QString::fromStdString(cut.string()));
        int64_t wrong = 0;
        for (int y = 0; y < img.Height(); ++y)
          for (int x = 0; x < img.Width(); ++x) wrong += (qGray(r.pixel(x, y)) < 128) != img.IsBlack(x, y);
        EXPECT_EQ(wrong, 0) << "page " << i + 1;
      } else {
        const std::filesystem::path ref = dir / ("ref" + std::to_string(i) + ".ppm");
        PageToImage(img).save(QString::fromStdString(ref.string()));
        // The shared measure where it is installed, else the same figure computed here.
        const double db = std::filesystem::exists(orvtest::PixCmpScript()) ? orvtest::PixCmp(cut, ref)
                                                                           : orvtest::PixCmpHere(cut, ref);
        EXPECT_GE(db, 30.0) << "page " << i + 1;
      }
    }
  }
  // A write that cannot happen is reported.
  std::string error;
  EXPECT_FALSE(WriteScanPDF(pages, 612, 792, 4, (dir / "no" / "such" / "x.pdf").u16string(), error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
