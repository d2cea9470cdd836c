// The image-pages PDF writer: the written forms of its objects, the exact layout of a page, and
// whole files checked by qpdf, listed by pdfimages and rendered by pdftoppm equal to their images.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/images/ImagePagesPDFWriter.h"
#include "support/TestSupport.h"

namespace {

// Returns exactly the text the object appends to an empty string, so each expectation compares the
// whole written form.
std::string Written(const TIEPDFObject& o) {
  std::string s;
  o.WriteTo(s);
  return s;
}

// A 1-bit picture with palette index 0 black and 1 white. Pixels where (x / 5 + y / 4) % 3 == 0
// are black, giving diagonal bands of 5 x 4 cells, plus a black dot in column 3 on every seventh
// row; every other pixel is white.
plat::Bitmap BilevelPicture(int w, int h, unsigned seed) {
  plat::Bitmap b(w, h, plat::pf1bit);
  b.SetPalette({{0, 0, 0}, {255, 255, 255}});
  (void)seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetIndex(x, y, ((x / 5 + y / 4) % 3 == 0 || (x == 3 && y % 7 == 0)) ? 0 : 1);
  return b;
}

// A 24-bit picture made of constant 6 x 5 blocks, with red in the low byte, green in bits 8 to 15
// and blue in bits 16 to 23. For example the block holding x = 6, y = 0 is red 23, green 0, blue
// 17.
plat::Bitmap ColourPicture(int w, int h) {
  plat::Bitmap b(w, h, plat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, uint32_t(x / 6 * 23 % 256) | uint32_t(y / 5 * 41 % 256) << 8 | uint32_t((x / 6 + y / 5) * 17 % 256) << 16);
  return b;
}

// The colour picture in 256 greys (pf8bit with a grey ramp: one byte per pixel).
plat::Bitmap GreyPicture(int w, int h) {
  // Each grey level is the rounded luminance 0.299 R + 0.587 G + 0.114 B of the colour pixel. For
  // example (23, 0, 17) gives 6.877 + 1.938 = 8.815, which rounds to 9. The render check uses the
  // same formula.
  const plat::Bitmap colour = ColourPicture(w, h);
  plat::Bitmap b(w, h, plat::pf8bit);
  std::vector<plat::TPaletteEntry> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  b.SetPalette(ramp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour.GetPixel(x, y);
      b.SetIndex(x, y, uint8_t(std::lround(0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * ((c >> 16) & 0xFF))));
    }
  return b;
}

// A JPEG file of the picture made by ImageMagick with the given options (the writer's own coder
// is not used, so the stored bytes are told apart from bytes it would make).
std::string JpegFile(const orvtest::TempDir& dir, const plat::Bitmap& picture, const std::vector<std::string>& options) {
  // A binary PPM header with maxval 255, followed by the samples in R, G, B order, taken from the
  // low byte upwards.
  std::string ppm = "P6\n" + std::to_string(picture.Width()) + " " + std::to_string(picture.Height()) + "\n255\n";
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const uint32_t c = picture.GetPixel(x, y);
      ppm += {char(c & 0xFF), char((c >> 8) & 0xFF), char((c >> 16) & 0xFF)};
    }
  orvtest::WriteFileBytes(dir / "in.ppm", ppm);
  // Quality 92 comes first, so the caller's options are placed after it and before the output
  // name.
  std::vector<std::string> argv = {"convert", (dir / "in.ppm").string(), "-quality", "92"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back((dir / "out.jpg").string());
  // A failed conversion is reported but does not stop the test. Whatever out.jpg holds is still
  // returned.
  const orvtest::ToolResult r = orvtest::RunTool(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return orvtest::ReadFileBytes(dir / "out.jpg");
}

// Uses the caller's TImageEnMIO when one is given, so its progress handler takes part; otherwise a
// local one is used. The creation moment is set to a constant, so the same pages always give the
// same input to the writer. The result is the whole memory stream.
std::string Write(std::vector<TIEPage>& pages, TImageEnMIO* mio = nullptr) {
  TImageEnMIO local;
  TImageEnMIO& m = mio ? *mio : local;
  m.AttachedList = &pages;
  m.CreationMoment = 1700000000000;
  plat::TMemoryStream s;
  m.WritePDFStream(s);
  return s.Bytes();
}

// Pixels of a rendered page at 72 dpi (P6 or P5 body), or empty: pdftoppm, or mutool draw.
std::string RenderPage(const orvtest::TempDir& dir, const std::string& pdf, int page, bool grey, bool mutool) {
  // Both tools read the same doc.pdf in the temporary directory, which each call overwrites. A
  // tool that exits with non-zero returns an empty string, and the caller's size assertion then
  // fails.
  const auto file = dir / "doc.pdf";
  orvtest::WriteFileBytes(file, pdf);
  const auto out = dir / "page";
  std::string image;
  if (mutool) {
    const std::string name = out.string() + (grey ? ".pgm" : ".ppm");
    std::vector<std::string> argv = {"mutool", "draw", "-q", "-r", "72", "-o", name};
    // mutool draws in colour unless it is asked for a grey colourspace, which gives a PGM body of
    // one byte per pixel.
    if (grey) argv.insert(argv.end(), {"-c", "gray"});
    argv.insert(argv.end(), {file.string(), std::to_string(page)});
    if (orvtest::RunTool(argv).exit_code != 0) return {};
    image = orvtest::ReadFileBytes(name);
  } else {
    // With -singlefile, pdftoppm writes exactly the given output name plus .ppm, or .pgm when
    // -gray is given, with no page number added. That is why the name is rebuilt below.
    std::vector<std::string> argv = {"pdftoppm", "-r", "72", "-f", std::to_string(page), "-l", std::to_string(page),
                                     "-singlefile"};
    if (grey) argv.push_back("-gray");
    argv.insert(argv.end(), {file.string(), out.string()});
    if (orvtest::RunTool(argv).exit_code != 0) return {};
    image = orvtest::ReadFileBytes(out.string() + (grey ? ".pgm" : ".ppm"));
  }
  // Header: magic, width, height, 255.
  size_t at = 0;
  // Skips the four whitespace-separated header tokens: magic, width, height and maxval. For
  // "P6\n61 37\n255\n", `at` then points at the newline after 255. The single byte after it is
  // dropped and the body begins.
  for (int fields = 0; fields < 4 && at < image.size(); ++fields) {
    while (at < image.size() && std::isspace(uint8_t(image[at]))) ++at;
    while (at < image.size() && !std::isspace(uint8_t(image[at]))) ++at;
  }
  return image.substr(at + 1);
}

}  // namespace

// Each object's WriteTo is checked alone, without a document around it.
TEST(ImagePagesPDFWriter, WrittenForms) {
  // Numbers as PDF writes them: whole numbers as integers, others in plain decimal form, never in
  // an exponent form (the shortest text of 12000000 is 1.2e+07).
  const std::pair<double, const char*> numbers[] = {
      {595, "595"},         {-1, "-1"},          {0.25, "0.25"},           {12000000, "12000000"},
      {36000000, "36000000"}, {100000, "100000"}, {1e15, "1000000000000000"}, {-4e9, "-4000000000"},
      {1.5e-7, "0.00000015"}, {1234.5, "1234.5"}, {-0.0, "0"},              {std::nan(""), "0"},
  };
  // Negative zero and NaN are both written as 0. Large whole values are written with every digit.
  for (const auto& [value, text] : numbers) EXPECT_EQ(Written(TIEPDFNumericObject(value)), text) << value;
  EXPECT_EQ(Written(TIEPDFBooleanObject(true)), "true");
  EXPECT_EQ(Written(TIEPDFRefObject(7)), "7 0 R");
  // Parentheses and backslashes are escaped, and newline, carriage return, tab, backspace and form
  // feed become two-character backslash sequences.
  EXPECT_EQ(Written(TIEPDFStringObject("a(b)\\c\n\r\t\b\f")), "(a\\(b\\)\\\\c\\n\\r\\t\\b\\f)");
  // A space, a '#' and the byte 0x7F in a name are each written as '#' and two upper-case hex
  // digits.
  EXPECT_EQ(Written(TIEPDFNameObject("A B#\x7F")), "/A#20B#23#7F");
  TIEPDFArrayObject box;
  for (int v : {0, 0, 595, 842}) box.Add(std::make_shared<TIEPDFNumericObject>(v));
  // Every array element, the last one included, is followed by one space before the closing
  // bracket.
  EXPECT_EQ(Written(box), "[0 0 595 842 ]");
  TIEPDFDictionaryObject d;
  d.Set("Type", std::make_shared<TIEPDFNameObject>("Page"));
  d.Set("Count", std::make_shared<TIEPDFNumericObject>(2));
  // Setting a key that is already present replaces its value but keeps its first place. /Type
  // therefore stays ahead of /Count, and each entry ends with a newline.
  d.Set("Type", std::make_shared<TIEPDFNameObject>("Pages"));
  EXPECT_EQ(Written(d), "<< /Type /Pages\n/Count 2\n>>");
}

// The image fills the 595-point width of the A4 page with its aspect kept, and it touches the top
// edge. For 2380 x 3000 the height is 595 * 3000 / 2380 = 750, and the bottom lies at 842 - 750 =
// 92. For 119 x 119 it is 595 high at 842 - 595 = 247.
TEST(ImagePagesPDFWriter, PageLayout) {
  struct Case {
    int w, h;
    std::string content;
  };
  for (const Case& c : {Case{2380, 3000, "q\n595 0 0 750 0 92 cm\n/lm1 Do\nQ"},
                        Case{119, 119, "q\n595 0 0 595 0 247 cm\n/lm1 Do\nQ"}}) {
    std::vector<TIEPage> pages(1);
    pages[0].Image = plat::Bitmap(c.w, c.h, plat::pf1bit);
    pages[0].Image.SetPalette({{0, 0, 0}, {255, 255, 255}});
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) pages[0].Image.SetIndex(x, y, 1);
    const std::string pdf = Write(pages);
    // The version line is followed by a comment line of four bytes above 127: 15 bytes in all.
    EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n", 15));
    // The content stream is object 4, and its Length is the byte count of the drawing text between
    // stream and endstream. The catalog is object 1, the resources 2, the page 5, the page tree 6
    // and the info 7.
    EXPECT_NE(pdf.find("4 0 obj\n<< /Length " + std::to_string(c.content.size()) + "\n>>\nstream\n" + c.content +
                       "\nendstream\nendobj\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("1 0 obj\n<< /Type /Catalog\n/Pages 6 0 R\n>>\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>\nendobj\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents 4 0 R\n/Parent 6 0 R\n>>"),
              std::string::npos);
    EXPECT_NE(pdf.find("6 0 obj\n<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>"), std::string::npos);
    // A 1-bit page with no compression set is written with CCITT parameters whose K is -1, which
    // is Group 4 in PDF. Its Columns and Rows are the image's size.
    EXPECT_NE(pdf.find("/K -1\n/BlackIs1 false\n/Columns " + std::to_string(c.w) + "\n/Rows " + std::to_string(c.h) +
                       "\n/EndOfLine false\n/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n"),
              std::string::npos);
    // The table covers objects 0 to 7; entry 0 is the free head with generation 65535.
    EXPECT_NE(pdf.find("xref\n0 8\n0000000000 65535 f \n"), std::string::npos);
    EXPECT_NE(pdf.find("trailer\n<< /Size 8\n/Root 1 0 R\n/Info 7 0 R\n>>\nstartxref\n"), std::string::npos);
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  }
}

// An empty page list writes nothing at all, not even a header.
TEST(ImagePagesPDFWriter, EmptyListAndAbort) {
  std::vector<TIEPage> none;
  EXPECT_EQ(Write(none), "");
  std::vector<TIEPage> pages(3);
  for (auto& p : pages) p.Image = BilevelPicture(40, 30, 1);
  TImageEnMIO m;
  std::vector<int> seen;
  // The second report, 33 percent after one of three pages, asks to stop. No report comes after
  // that.
  m.OnProgress = [&](int32_t percent, bool& abort) {
    seen.push_back(percent);
    abort = seen.size() == 2;
  };
  const std::string pdf = Write(pages, &m);
  EXPECT_EQ(seen, (std::vector<int>{0, 33}));
  // Stopping still leaves a complete document holding two pages, with the second page as object 8.
  EXPECT_NE(pdf.find("/Kids [5 0 R 8 0 R ]\n/Count 2"), std::string::npos);
}

TEST(ImagePagesPDFWriter, FilesCheckListAndRender) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdfimages");
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  // Kind picks the picture: a 1-bit picture, 8-bit greys with BitsPerSample 8 and SamplesPerPixel
  // 1, or 24-bit colour.
  enum Kind { Bilevel, Grey, Colour };
  // The JPEG file a page came from: none, or one made with these ImageMagick options ("size"
  // makes it of another size than the page's image, "damaged" is not JPEG data).
  enum Source { NoFile, Baseline, GreyFile, Progressive, Cmyk, OtherSize, Damaged };
  // Here code is the page's Compression, jpegSpace its JPEGColorSpace, and encoding and colour are
  // the columns pdfimages -list must show for that page.
  struct PageCase {
    Kind kind;
    uint8_t code;
    int jpegSpace;
    const char* encoding;  // pdfimages' name for the filter
    const char* colour;
    Source source = NoFile;
    bool stored = false;  // the file's bytes are in the PDF as they are
  };
  // Some codes do not fit the picture and are written in another way. A bilevel page with JPEG
  // comes out as CCITT. Colour and grey pages with G4 come out unfiltered. A colour page with
  // JPEGColorSpace 1 comes out as a grey JPEG.
  const PageCase cases[] = {
      {Bilevel, IECompressionNone, 0, "image", "gray"},   {Bilevel, IECompressionPackBits, 0, "image", "gray"},
      {Bilevel, IECompressionG4, 0, "ccitt", "gray"},     {Bilevel, IECompressionG3, 0, "ccitt", "gray"},
      {Bilevel, IECompressionJPEG, 0, "ccitt", "gray"},   {Bilevel, IECompressionLZW, 0, "image", "gray"},
      {Colour, IECompressionNone, 0, "image", "rgb"},     {Colour, IECompressionG4, 0, "image", "rgb"},
      {Colour, IECompressionJPEG, 0, "jpeg", "rgb"},      {Colour, IECompressionJPEG, 1, "jpeg", "gray"},
      {Colour, IECompressionLZW, 0, "image", "rgb"},
      // Grey pages: one 8-bit sample per pixel under every code.
      {Grey, IECompressionNone, 0, "image", "gray"},      {Grey, IECompressionG4, 0, "image", "gray"},
      {Grey, IECompressionJPEG, 0, "jpeg", "gray"},       {Grey, IECompressionLZW, 0, "image", "gray"},
      // Pages from JPEG files: stored as they are where DCTDecode reads them, else coded again.
      {Colour, IECompressionJPEG, 0, "jpeg", "rgb", Baseline, true},
      {Grey, IECompressionJPEG, 0, "jpeg", "gray", GreyFile, true},
      {Colour, IECompressionJPEG, 0, "jpeg", "rgb", Progressive, true},
      {Colour, IECompressionJPEG, 0, "jpeg", "rgb", Cmyk, false},
      {Colour, IECompressionJPEG, 0, "jpeg", "rgb", OtherSize, false},
      {Colour, IECompressionJPEG, 0, "jpeg", "rgb", Damaged, false},
      {Colour, IECompressionLZW, 0, "image", "rgb", Baseline, false},
  };
  std::vector<TIEPage> pages;
  std::vector<std::string> files;
  int n = 0;
  for (const PageCase& c : cases) {
    TIEPage p;
    // Every page has its own size, so the sizes listed by pdfimages tie each row to its page. Page
    // n (from 0) is 61 + 8n by 37 + 3n; for example, the last page, n = 21, is 229 x 100.
    const int w = 61 + 8 * n, h = 37 + 3 * n;
    p.Image = c.kind == Bilevel ? BilevelPicture(w, h, unsigned(n)) : c.kind == Grey ? GreyPicture(w, h) : ColourPicture(w, h);
    if (c.kind == Grey) {
      p.Params.BitsPerSample = 8;
      p.Params.SamplesPerPixel = 1;
    }
    std::string file;
    switch (c.source) {
      case NoFile: break;
      case Baseline: file = JpegFile(dir, p.Image, {}); break;
      case GreyFile: file = JpegFile(dir, p.Image, {"-colorspace", "Gray"}); break;
      case Progressive: file = JpegFile(dir, p.Image, {"-interlace", "JPEG"}); break;
      case Cmyk: file = JpegFile(dir, p.Image, {"-colorspace", "CMYK"}); break;
      case OtherSize: file = JpegFile(dir, p.Image, {"-resize", "50%"}); break;
      // A few bytes followed by 200 filler characters. The writer must code the picture again
      // rather than store this.
      case Damaged: file = std::string("\xFF\xD8\xFF\xC0\x00\x03", 6) + std::string(200, 'x'); break;
    }
    if (c.source != NoFile) p.SourceJPEG = std::make_shared<const std::string>(file);
    // Files are kept by case index, empty ones included, so files[i] matches cases[i].
    files.push_back(file);
    p.Params.Compression = c.code;
    p.Params.JPEGColorSpace = c.jpegSpace;
    p.Params.JPEGQuality = 90;
    p.Params.PaperWidth = w;  // one point per pixel: pdftoppm at 72 dpi draws the image 1:1
    p.Params.PaperHeight = h;
    // Only the first page gives the document's title and author. The title holds parentheses,
    // which need escaping, and UTF-8 text, which pdfinfo must show unchanged.
    if (n == 0) {
      p.Params.Title = "Scan (draft) \xC3\xA9t\xC3\xA9";
      p.Params.Author = "Orvel";
    }
    pages.push_back(std::move(p));
    ++n;
  }
  const std::string pdf = Write(pages);
  // The writer changes the page's parameters in place: a bilevel page asking for JPEG is left with
  // Group 3.
  EXPECT_EQ(pages[4].Params.Compression, IECompressionG3);  // bilevel JPEG is coded as Group 3
  for (int i = 0; i < n; ++i) {
    if (cases[i].source == NoFile) continue;
    // A stored file must appear byte for byte somewhere in the PDF. A file that was coded again
    // must not.
    EXPECT_EQ(pdf.find(files[size_t(i)]) != std::string::npos, cases[i].stored) << "page " << i + 1;
  }
  const auto file = dir / "pages.pdf";
  orvtest::WriteFileBytes(file, pdf);
  const orvtest::ToolResult check = orvtest::RunTool({"qpdf", "--check", file.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
  const orvtest::ToolResult info = orvtest::RunTool({"pdfinfo", file.string()});
  EXPECT_NE(info.out.find("Scan (draft) \xC3\xA9t\xC3\xA9"), std::string::npos) << info.out;
  // pdfimages -list: one image per page with its encoding and size.
  const orvtest::ToolResult list = orvtest::RunTool({"pdfimages", "-list", file.string()});
  std::istringstream lines(list.out);
  std::string line;
  // Skips pdfimages' two header lines: the column names and the dashed rule.
  std::getline(lines, line);
  std::getline(lines, line);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream f(line);
    int page = 0, num = 0, width = 0, height = 0, comp = 0, bpc = 0;
    std::string type, colour, enc;
    // The columns are page, image number, type, width, height, colour, components, bits per
    // component and encoding. Only page, size, colour and encoding are checked.
    f >> page >> num >> type >> width >> height >> colour >> comp >> bpc >> enc;
    EXPECT_EQ(page, i + 1);
    EXPECT_EQ(width, pages[size_t(i)].Image.Width());
    EXPECT_EQ(height, pages[size_t(i)].Image.Height());
    EXPECT_EQ(enc, cases[i].encoding);
    EXPECT_EQ(colour, cases[i].colour);
  }
  // Every page renders as its image: exactly with mutool (JPEG within its loss); pdftoppm smooths
  // images drawn 1:1 by a fraction of a pixel, so with it the pixels inside uniform 3 x 3 areas of
  // the picture are compared.
  for (bool mutool : {true, false}) {
    // mutool is optional; pdftoppm is required above.
    if (mutool && !orvtest::HaveTool("mutool")) continue;
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(std::string(mutool ? "mutool " : "pdftoppm ") + std::to_string(i));
      const plat::Bitmap& b = pages[size_t(i)].Image;
      const bool grey = std::string(cases[i].colour) == "gray";
      const std::string px = RenderPage(dir, pdf, i + 1, grey, mutool);
      // Pages are as many points as the image has pixels and are drawn at 72 dpi, so the body
      // holds exactly one byte per pixel for grey or three for colour. An empty render also fails
      // here.
      ASSERT_EQ(px.size(), size_t(b.Width()) * size_t(b.Height()) * (grey ? 1 : 3));
      int worst = 0, compared = 0;
      double sum = 0;
      for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
          const uint32_t c = b.GetPixel(x, y);
          if (!mutool) {
            // Border pixels lack a full 3 x 3 neighbourhood and are never compared with pdftoppm.
            bool uniform = x > 0 && y > 0 && x + 1 < b.Width() && y + 1 < b.Height();
            for (int dy = -1; uniform && dy <= 1; ++dy)
              for (int dx = -1; uniform && dx <= 1; ++dx) uniform = b.GetPixel(x + dx, y + dy) == c;
            if (!uniform) continue;
          }
          ++compared;
          const int r = c & 0xFF, g = (c >> 8) & 0xFF, bl = (c >> 16) & 0xFF;
          int d;
          if (grey) {
            // The expected grey uses the same weights as GreyPicture. A palette pixel of the
            // bilevel picture gives 0 or 255.
            const int expect = int(std::lround(0.299 * r + 0.587 * g + 0.114 * bl));
            d = std::abs(uint8_t(px[size_t(y * b.Width() + x)]) - expect);
          } else {
            const size_t at = size_t(3 * (y * b.Width() + x));
            d = std::max({std::abs(uint8_t(px[at]) - r), std::abs(uint8_t(px[at + 1]) - g),
                          std::abs(uint8_t(px[at + 2]) - bl)});
          }
          worst = std::max(worst, d);
          sum += d;
        }
      // The max guards the division when no pixel was compared; the next check fails in that case
      // anyway.
      const double mean = sum / std::max(compared, 1);
      // Bilevel pages asking for JPEG are written as Group 3, which is lossless, so they are held
      // to the exact bound.
      const bool jpeg = cases[i].code == IECompressionJPEG && cases[i].kind != Bilevel;
      // The uniform-area filter must still leave at least a tenth of the pixels to compare.
      EXPECT_GT(compared, b.Width() * b.Height() / 10);
      if (jpeg) {
        // Quality 90 with subsampled chroma on saturated 6 x 5 blocks; swapped or lost channels
        // would differ by about 70 on average.
        EXPECT_LT(mean, 16.0) << "worst " << worst;
      } else {
        EXPECT_LE(worst, 1);
      }
    }
  }
}

// A 2000 x 2000 colour page stored plainly holds 12000000 bytes: its Length is written as that
// integer, and qpdf reads the file without recovering anything.
TEST(ImagePagesPDFWriter, LargePageLengthsAreIntegers) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  std::vector<TIEPage> pages(1);
  // A 2000 x 2000 page with three bytes per pixel holds 2000 * 2000 * 3 = 12000000 bytes.
  // Compression None keeps the stream at that length.
  pages[0].Image = plat::Bitmap(2000, 2000, plat::pf24bit, uint8_t(0xC0));
  pages[0].Params.Compression = IECompressionNone;
  const std::string pdf = Write(pages);
  EXPECT_NE(pdf.find("/Length 12000000\n"), std::string::npos);
  orvtest::WriteFileBytes(dir / "large.pdf", pdf);
  const orvtest::ToolResult check = orvtest::RunTool({"qpdf", "--check", (dir / "large.pdf").string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // qpdf writes warnings when it has to recover from bad syntax. Empty stderr and no WARNING on
  // stdout show that the file was read as written.
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
}

TEST(ImagePagesPDFWriter, WritesInPlaceOfAFile) {
  orvtest::TempDir dir;
  const auto file = dir / "out.pdf";
  // The existing file's content must be replaced entirely, not added to, so the output starts with
  // the PDF header.
  orvtest::WriteFileBytes(file, "old");
  std::vector<TIEPage> pages(1);
  pages[0].Image = BilevelPicture(20, 20, 3);
  TImageEnMIO m;
  m.AttachedList = &pages;
  m.WritePDFFile(file.string());
  EXPECT_EQ(orvtest::ReadFileBytes(file).substr(0, 8), "%PDF-1.4");
  // A path in a directory that does not exist makes WritePDFFile throw plat::EStreamError.
  EXPECT_THROW(m.WritePDFFile((dir / "missing" / "x.pdf").string()), plat::EStreamError);
}
