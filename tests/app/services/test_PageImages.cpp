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
  // Colour and grey pages: exact pixels both ways, and a grey picture stays one byte per pixel;
  // transparency over white.
  const QImage colour = ColourPicture(40, 30, 1);
  const PageBitmap c = PageFromImage(colour);
  EXPECT_EQ(c.Kind(), PageKind::Colour);
  EXPECT_EQ(PageToImage(c), colour);
  const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
  const PageBitmap g = PageFromImage(grey);
  EXPECT_EQ(g.Kind(), PageKind::Grey);
  EXPECT_EQ(PageToImage(g), grey);
  EXPECT_EQ(PageFromImage(grey.convertToFormat(QImage::Format_Grayscale16)).Kind(), PageKind::Grey);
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

// The page's picture, drawn DrawnW x DrawnH points at the top left of a page (as the writer fits
// it), rendered with each picture pixel covering about 4 x 4 device pixels and sampled back at
// the centres of those squares, as a PNM file of the picture's size. Sampling at the centres keeps
// the comparison free of the renderer's sub-pixel placement.
std::filesystem::path RenderedPicture(const orvtest::TempDir& dir, const std::filesystem::path& pdf, int page,
                                      double DrawnW, double DrawnH, int w, int h, bool grey) {
  const std::string base = (dir / ("r" + std::to_string(page))).string();
  const double dpi = 4 * 72.0 * w / DrawnW;
  std::vector<std::string> argv = {"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page),
                                   "-l", std::to_string(page), "-singlefile"};
  if (grey) argv.push_back("-gray");
  argv.push_back(pdf.string());
  argv.push_back(base);
  EXPECT_EQ(orvtest::RunTool(argv).exit_code, 0);
  const QImage r(QString::fromStdString(base + (grey ? ".pgm" : ".ppm")));
  EXPECT_FALSE(r.isNull());
  const double sx = DrawnW / w * dpi / 72, sy = DrawnH / h * dpi / 72;  // device pixels per picture pixel
  QImage cut(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      cut.setPixel(x, y, r.pixel(std::min(int((x + 0.5) * sx), r.width() - 1), std::min(int((y + 0.5) * sy), r.height() - 1)));
  const std::filesystem::path out = dir / ("cut" + std::to_string(page) + ".ppm");
  cut.save(QString::fromStdString(out.string()));
  return out;
}

// The JPEG file with an orientation tag (Exif APP1 after SOI) that turns the picture clockwise.
std::string WithOrientationTag(const std::string& Jpeg) {
  static const char tiff[] = "MM\0*\0\0\0\x08"   // big-endian TIFF header, first IFD at 8
                             "\0\x01"            // one entry
                             "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"  // Orientation (SHORT, 1) = 6
                             "\0\0\0\0";         // no next IFD
  const std::string body = std::string("Exif\0\0", 6) + std::string(tiff, sizeof tiff - 1);
  const size_t length = body.size() + 2;
  return Jpeg.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + body + Jpeg.substr(2);
}

// pdfimages -list rows: page num type width height color comp bpc enc ...
std::vector<std::vector<std::string>> ImageRows(const std::filesystem::path& Pdf) {
  const orvtest::ToolResult r = orvtest::RunTool({"pdfimages", "-list", Pdf.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() > 9 && std::isdigit(static_cast<unsigned char>(w[0][0]))) rows.push_back(w);
  }
  return rows;
}

TEST(PageImages, ImportedPagesWrittenAsPdfWithTheChosenPaperAndCompression) {
  ORV_REQUIRE_TOOL("pdfinfo");
  ORV_REQUIRE_TOOL("pdfimages");
  ORV_REQUIRE_TOOL("pdftoppm");
  orvtest::TempDir dir;
  // A JPEG photo (306 x 396: half the letter sheet, so 36 dpi renders it 1:1), a 1-bit PNG with
  // black at index 0, a colour PNG (119 pixels wide: a fifth of A4) and a grey JPEG.
  const QImage p1 = ColourPicture(306, 396, 0), p3 = ColourPicture(119, 160, 3);
  const QImage p2 = MonoBlackFirst(119, 150);
  const QImage p4 = ColourPicture(153, 198, 5).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_TRUE(p1.save(QString::fromStdString((dir / "a.jpg").string()), "JPEG", 95));
  ASSERT_TRUE(p2.save(QString::fromStdString((dir / "b.png").string())));
  ASSERT_TRUE(p3.save(QString::fromStdString((dir / "c.png").string())));
  ASSERT_TRUE(p4.save(QString::fromStdString((dir / "d.jpg").string()), "JPEG", 90));
  std::vector<ScanPage> pages;
  for (const char* f : {"a.jpg", "b.png", "c.png", "d.jpg"}) {
    QString error;
    for (PageBitmap& p : LoadImagePages(QString::fromStdString((dir / f).string()), error)) pages.push_back({std::move(p), {}});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].Image.Kind(), PageKind::Colour);
  EXPECT_EQ(pages[1].Image.Kind(), PageKind::Bilevel);
  EXPECT_EQ(pages[3].Image.Kind(), PageKind::Grey);
  const std::string jpegs[] = {orvtest::ReadFileBytes(dir / "a.jpg"), orvtest::ReadFileBytes(dir / "d.jpg")};
  ASSERT_TRUE(pages[0].Image.SourceJPEG() && *pages[0].Image.SourceJPEG() == jpegs[0]);
  ASSERT_TRUE(pages[3].Image.SourceJPEG() && *pages[3].Image.SourceJPEG() == jpegs[1]);
  EXPECT_FALSE(pages[2].Image.SourceJPEG());

  // Every page takes the chosen paper and compression: a bilevel page the fax or run-length code
  // chosen (Group 3 under JPEG), a grey or colour page JPEG, or LZW under the bilevel codes.
  struct Case {
    int paper, compression;
    std::vector<int> order;  // which page image goes where
  };
  const std::vector<Case> cases = {
      {8, 3, {0, 1, 2, 3}},  // letter, JPEG
      {5, 2, {1, 0, 3, 2}},  // A5, G4Fax
      {8, 1, {2, 3, 1, 0}},  // letter, G3Fax
      {10, 0, {3, 2, 0, 1}},  // ledger, RLE
  };
  for (const Case& c : cases) {
    const auto& paper = ScanPaperSizes()[size_t(c.paper)];
    const uint8_t code = ScanCompressions()[size_t(c.compression)].second;
    SCOPED_TRACE(std::string(paper.Item) + " " + ScanCompressions()[size_t(c.compression)].first);
    std::vector<ScanPage> list;
    for (int k : c.order) list.push_back(pages[size_t(k)]);
    const std::filesystem::path pdf = dir / "out.pdf";
    std::string error;
    ASSERT_TRUE(WriteScanPDF(list, paper.Width, paper.Height, code, pdf.u16string(), error)) << error;
    const orvtest::ToolResult info = orvtest::RunTool({"pdfinfo", "-f", "1", "-l", "4", pdf.string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    const std::string bytes = orvtest::ReadFileBytes(pdf);
    const std::vector<std::vector<std::string>> rows = ImageRows(pdf);
    ASSERT_EQ(rows.size(), 4u);
    int lzw = 0;
    for (int i = 0; i < 4; ++i) {
      const PageBitmap& img = list[size_t(i)].Image;
      const std::string size = std::to_string(paper.Width) + " x " + std::to_string(paper.Height) + " pts";
      EXPECT_NE(info.out.find("Page    " + std::to_string(i + 1) + " size:  " + size), std::string::npos) << info.out;
      std::string encoding = code == IECompressionJPEG ? "jpeg" : "image";
      if (img.Bilevel()) encoding = code == IECompressionPackBits ? "image" : "ccitt";
      else if (code != IECompressionJPEG) ++lzw;
      EXPECT_EQ(rows[size_t(i)][8], encoding) << "page " << i + 1;
      EXPECT_EQ(rows[size_t(i)][5], img.Kind() == PageKind::Colour ? "rgb" : "gray") << "page " << i + 1;
      EXPECT_EQ(rows[size_t(i)][7], img.Bilevel() ? "1" : "8") << "page " << i + 1;
    }
    // Under JPEG the JPEG files are stored as they are, not decoded and coded again; under the
    // other codes the grey and colour pages are LZW-coded, never stored raw.
    for (const std::string& jpeg : jpegs) EXPECT_EQ(bytes.find(jpeg) != std::string::npos, code == IECompressionJPEG);
    int filters = 0;
    for (size_t at = bytes.find("/Filter /LZWDecode"); at != std::string::npos; at = bytes.find("/Filter /LZWDecode", at + 1))
      ++filters;
    EXPECT_EQ(filters, lzw);

    // Each page rendered matches its picture: 1-bit pages exactly, the others at 30 dB or more.
    for (int i = 0; i < 4; ++i) {
      const PageBitmap& img = list[size_t(i)].Image;
      const double s = std::min(double(paper.Width) / img.Width(), double(paper.Height) / img.Height());
      const std::filesystem::path cut = RenderedPicture(dir, pdf, i + 1, std::trunc(img.Width() * s), std::trunc(img.Height() * s),
                                                        img.Width(), img.Height(), img.Kind() != PageKind::Colour);
      if (img.Bilevel()) {
        QImage r(QString::fromStdString(cut.string()));
        int64_t wrong = 0;
        for (int y = 0; y < img.Height(); ++y)
          for (int x = 0; x < img.Width(); ++x) wrong += (qGray(r.pixel(x, y)) < 128) != img.IsBlack(x, y);
        EXPECT_EQ(wrong, 0) << "page " << i + 1;
      } else {
        const std::filesystem::path ref = dir / ("ref" + std::to_string(i) + ".ppm");
        PageToImage(img).convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(ref.string()));
        // The shared measure where it is installed, else the same figure computed here.
        const double db = std::filesystem::exists(orvtest::PixCmpScript()) ? orvtest::PixCmp(cut, ref)
                                                                           : orvtest::PixCmpHere(cut, ref);
        EXPECT_GE(db, 30.0) << "page " << i + 1;
      }
    }
  }
  // A JPEG file whose orientation tag turns the picture is shown turned: its page is coded from
  // the turned pixels, never stored as the file (which would show it unturned).
  const std::filesystem::path turned = dir / "turned.jpg";
  orvtest::WriteFileBytes(turned, WithOrientationTag(jpegs[0]));
  QString error;
  const std::vector<PageBitmap> t = LoadImagePages(QString::fromStdString(turned.string()), error);
  ASSERT_EQ(t.size(), 1u) << error.toStdString();
  EXPECT_EQ(t[0].Width(), 396);
  EXPECT_FALSE(t[0].SourceJPEG());

  // A write that cannot happen is reported.
  std::string failure;
  EXPECT_FALSE(WriteScanPDF(pages, 612, 792, 4, (dir / "no" / "such" / "x.pdf").u16string(), failure));
  EXPECT_FALSE(failure.empty());
}

}  // namespace
