// Every page output format, written by the stream entry, read back by an outside tool without a
// warning; the raster formats decode (netpbm) to the renderer's own bitmap, JPEG within its
// quality. Run on a drawn fixture page and on page 1 of a public corpus file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "engine/render/PDFPageTreeRender.h"
#include "engine/render/PDFRenderer.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PageRenderFixture.h"

namespace {

// One set of settings, shared by the reference render and every stream render, so that both draw
// the page alike.
const TGDIPlusSettings kEngineSettings = {u"gdiplus.dll", true, true, true, false, 1};

// Coloured rectangles, a stroked diagonal and a thin hairline: 3 fills and 2 strokes.
const char kDrawing[] =
    "1 0 0 rg 20 20 60 40 re f\n"
    "0 0.6 0 rg 100 60 80 70 re f\n"
    "0 0 1 rg 30 90 50 40 re f\n"
    "0 G 2 w 10 10 m 190 140 l S\n"
    "0.5 G 0 w 10 140 m 190 140 l S\n";

struct TSource {
  std::string Name;
  std::string Pdf;
  double Dpi;
};

// The fixture, at 96 dpi, is always entry 0. The corpus page, at 72 dpi, is added only when its
// file exists, so parameter 1 is skipped otherwise.
std::vector<TSource> Sources() {
  std::vector<TSource> s{{"fixture", orvtest::PagesPdf({{"/MediaBox [0 0 200 150]", kDrawing}}), 96}};
  if (auto dir = orvtest::CorpusDir(); dir && std::filesystem::exists(*dir / "pdfjs/160F-2019.pdf"))
    s.push_back({"corpus 160F-2019", orvtest::ReadFileBytes(*dir / "pdfjs/160F-2019.pdf"), 72});
  return s;
}

// A P6/P5 picture as packed 0x00BBGGRR pixels.
struct TPicture {
  int32_t W = 0, H = 0;
  std::vector<uint32_t> Px;
};
// Reads P6 (RGB), P5 (grey) and P4 (bit) images. Header fields are separated by whitespace, and
// '#' lines are skipped. P6 and P5 must have a maximum value of 255, while P4 has no such field.
// Any truncated pixel data gives nullopt.
std::optional<TPicture> ReadPNM(const std::string& Bytes) {
  if (Bytes.size() < 2 || Bytes[0] != 'P' || (Bytes[1] != '6' && Bytes[1] != '5' && Bytes[1] != '4')) return std::nullopt;
  const char kind = Bytes[1];
  size_t pos = 2;
  auto field = [&] {
    for (;;) {
      while (pos < Bytes.size() && std::isspace(uint8_t(Bytes[pos]))) ++pos;
      if (pos >= Bytes.size() || Bytes[pos] != '#') break;
      while (pos < Bytes.size() && Bytes[pos] != '\n') ++pos;  // a comment line
    }
    // A field with no digits reads as 0.
    long v = 0;
    while (pos < Bytes.size() && std::isdigit(uint8_t(Bytes[pos]))) v = v * 10 + (Bytes[pos++] - '0');
    return v;
  };
  TPicture p;
  p.W = int32_t(field());
  p.H = int32_t(field());
  if (kind != '4' && field() != 255) return std::nullopt;
  // Steps over the single whitespace byte that ends the header. The pixel data starts right after
  // it.
  ++pos;
  for (int32_t y = 0; y < p.H; ++y)
    for (int32_t x = 0; x < p.W; ++x) {
      if (kind == '6') {
        if (pos + 3 > Bytes.size()) return std::nullopt;
        // Red goes in the low byte, matching what plat::Bitmap::GetPixel returns.
        p.Px.push_back(uint8_t(Bytes[pos]) | uint32_t(uint8_t(Bytes[pos + 1])) << 8 | uint32_t(uint8_t(Bytes[pos + 2])) << 16);
        pos += 3;
      } else if (kind == '5') {
        if (pos >= Bytes.size()) return std::nullopt;
        const uint32_t g = uint8_t(Bytes[pos++]);
        p.Px.push_back(g | g << 8 | g << 16);
      } else {
        // P4 rows are padded to whole bytes, so each bit is addressed directly. For a width of 50,
        // a row is 7 bytes and pixel (9, 2) is bit 1 of byte 2*7 + 1. A set bit means black.
        const size_t at = pos + size_t(y) * size_t((p.W + 7) / 8) + size_t(x / 8);
        if (at >= Bytes.size()) return std::nullopt;
        p.Px.push_back((uint8_t(Bytes[at]) >> (7 - x % 8)) & 1 ? 0u : 0xFFFFFFu);
      }
    }
  return p;
}

// Sums squared differences over the three channels of every pixel and averages them per sample.
// Identical pictures return 99 instead of infinity, which is why decodesTo treats 99 as an exact
// match. For example, an mse of 1 gives 10*log10(65025) ≈ 48.1 dB.
double PSNR(const TPicture& P, const plat::Bitmap& B) {
  double se = 0;
  for (int32_t y = 0; y < P.H; ++y)
    for (int32_t x = 0; x < P.W; ++x) {
      const uint32_t a = P.Px[size_t(y) * size_t(P.W) + size_t(x)], b = B.GetPixel(x, y);
      for (int s = 0; s < 24; s += 8) {
        const double d = double((a >> s) & 255) - double((b >> s) & 255);
        se += d * d;
      }
    }
  const double mse = se / (3.0 * P.W * P.H);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The parameter is an index into Sources().
class PageFormats : public ::testing::TestWithParam<size_t> {};

TEST_P(PageFormats, EveryFormatReadsBackCleanly) {
  const auto sources = Sources();
  if (GetParam() >= sources.size()) GTEST_SKIP() << "the public corpus is absent";
  const TSource& src = sources[GetParam()];
  SCOPED_TRACE(src.Name);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(src.Pdf), TPDFDocument::LoadOk);
  auto& tree = static_cast<TPDFPageTree&>(*doc.PageTree);

  // The reference: the renderer's own bitmap for the same page and settings.
  TPDFRenderer ref;
  ref.Page = tree.GetPage(1);
  ref.DPI = src.Dpi;
  ref.GDIPlusSettings = kEngineSettings;
  ASSERT_TRUE(ref.RenderPage()) << ref.ReportText;
  plat::Bitmap reference = ref.Bitmap;
  // Converted to 24-bit so its pixels compare directly with the RGB that the decoders output.
  reference.SetPixelFormat(plat::pf24bit);

  orvtest::TempDir dir;
  // Writes page 1 in the given format code at the source's resolution through the stream entry,
  // which must return 1. The result goes into the temporary folder, and the function returns the
  // file's path.
  auto render = [&](int32_t Format, const std::string& Name) {
    plat::TMemoryStream out;
    std::string report;
    EXPECT_EQ(RenderPageToStream(tree, 1, Format, src.Dpi, 75, kEngineSettings, out, report, 2, nullptr), 1)
        << Format << ": " << report;
    orvtest::WriteFileBytes(dir / Name, out.Bytes());
    return (dir / Name).string();
  };
  // A tool run counts as clean only with exit code 0 and nothing at all on stderr, so any warning
  // fails the format.
  auto clean = [](const orvtest::ToolResult& R, const std::string& What) {
    EXPECT_EQ(R.exit_code, 0) << What << ": " << R.err;
    EXPECT_EQ(R.err, "") << What;
  };
  // Decodes the file to PNM and requires the reference's exact size. A MinPSNR of 99 or more
  // requires every pixel to match. Lower values allow lossy formats down to that PSNR.
  auto decodesTo = [&](const std::vector<std::string>& Decoder, double MinPSNR, const std::string& What) {
    const auto r = orvtest::RunTool(Decoder, {}, 120);
    clean(r, What);
    const auto pic = ReadPNM(r.out);
    ASSERT_TRUE(pic) << What;
    ASSERT_EQ(pic->W, reference.Width()) << What;
    ASSERT_EQ(pic->H, reference.Height()) << What;
    if (MinPSNR >= 99) {
      for (int32_t y = 0; y < pic->H; ++y)
        for (int32_t x = 0; x < pic->W; ++x)
          ASSERT_EQ(pic->Px[size_t(y) * size_t(pic->W) + size_t(x)], reference.GetPixel(x, y)) << What << " " << x << "," << y;
    } else {
      EXPECT_GE(PSNR(*pic, reference), MinPSNR) << What;
    }
  };

  if (orvtest::HaveTool("bmptopnm") && orvtest::HaveTool("identify")) {
    // Format 0 is BMP. It must be read by both identify and bmptopnm, and must decode losslessly.
    const std::string f = render(0, "page.bmp");
    clean(orvtest::RunTool({"identify", f}), "identify bmp");
    decodesTo({"bmptopnm", "-quiet", f}, 99, "bmp");
  }
  if (orvtest::HaveTool("djpeg")) {
    const std::string f = render(1, "page.jpg");
    // JPEG, format 1, is only held to 30 dB.
    decodesTo({"djpeg", "-pnm", f}, 30, "jpeg");
  }
  if (orvtest::HaveTool("pngcheck") && orvtest::HaveTool("pngtopnm")) {
    const std::string f = render(5, "page.png");
    const auto r = orvtest::RunTool({"pngcheck", "-v", f});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
    // PNG must pass pngcheck's verbose check and decode to exactly the reference.
    decodesTo({"pngtopnm", "-quiet", f}, 99, "png");
  }
  if (orvtest::HaveTool("giftopnm") && orvtest::HaveTool("identify")) {
    const std::string f = render(6, "page.gif");
    clean(orvtest::RunTool({"identify", f}), "identify gif");
    // 256 colours: a page with anti-aliased text over pictures loses some shades (about 34 dB).
    decodesTo({"giftopnm", "-quiet", f}, 30, "gif");
  }
  if (orvtest::HaveTool("tiffinfo") && orvtest::HaveTool("tifftopnm")) {
    const std::string f = render(7, "page.tif");
    clean(orvtest::RunTool({"tiffinfo", f}), "tiffinfo");
    // Colour TIFF is lossless. Format 10 then gives the Group 4 file, which is checked separately
    // below because a bi-level picture cannot match the reference pixel for pixel.
    decodesTo({"tifftopnm", "-quiet", f}, 99, "tiff");
    const std::string g = render(10, "page-g4.tif");
    const auto info = orvtest::RunTool({"tiffinfo", g});
    clean(info, "tiffinfo g4");
    EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos) << info.out;
    const auto bilevel = orvtest::RunTool({"tifftopnm", "-quiet", g});
    clean(bilevel, "tifftopnm g4");
    const auto pic = ReadPNM(bilevel.out);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->W, reference.Width());
    EXPECT_EQ(pic->H, reference.Height());
    // Black where the page is dark, white where it is white.
    int32_t agree = 0;
    for (int32_t y = 0; y < pic->H; ++y)
      for (int32_t x = 0; x < pic->W; ++x) {
        const uint32_t c = reference.GetPixel(x, y);
        // White pixels must stay white. Dark pixels whose red and green are both under 40 must
        // become black. All other pixels count as agreeing whatever they became, and at least 99%
        // of the page must agree.
        if (c == 0xFFFFFF) agree += pic->Px[size_t(y) * size_t(pic->W) + size_t(x)] == 0xFFFFFF;
        else if (orvtest::Dark(c) && (c & 0xFF) < 40 && ((c >> 8) & 0xFF) < 40) agree += pic->Px[size_t(y) * size_t(pic->W) + size_t(x)] == 0;
        else ++agree;
      }
    EXPECT_GE(agree, int32_t(0.99 * pic->W * pic->H));
  }
  if (orvtest::HaveTool("gs")) {
    // EPS, format 4, is rasterised by Ghostscript at the same resolution, cropped to its bounding
    // box.
    const std::string f = render(4, "page.eps");
    const auto r = orvtest::RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=ppmraw",
                                     "-r" + std::to_string(int(src.Dpi)), "-sOutputFile=-", f});
    clean(r, "gs eps");
    const auto pic = ReadPNM(r.out);
    ASSERT_TRUE(pic);
    EXPECT_NEAR(pic->W, reference.Width(), 2);
    EXPECT_NEAR(pic->H, reference.Height(), 2);
    // The extent comparison runs only when the sizes are close, since a very different picture
    // would make the dark-area bounds meaningless.
    if (std::abs(pic->W - reference.Width()) <= 2 && std::abs(pic->H - reference.Height()) <= 2) {
      orvtest::TDarkArea a, b;
      for (int32_t y = 0; y < pic->H; ++y)
        for (int32_t x = 0; x < pic->W; ++x)
          if (orvtest::Dark(pic->Px[size_t(y) * size_t(pic->W) + size_t(x)])) a.Add(x, y);
      a.Finish();
      b = orvtest::DarkAreaOf(reference);
      // The drawing's extent (line widths differ between the two back ends).
      EXPECT_NEAR(a.X1, b.X1, 3);
      EXPECT_NEAR(a.Y1, b.Y1, 3);
      EXPECT_NEAR(a.X2, b.X2, 3);
      EXPECT_NEAR(a.Y2, b.Y2, 3);
    }
  }
  // Metafiles: read back by their converters; the SVG they give, drawn by rsvg-convert at the
  // page's size, has the page's drawing where the bitmap has it.
  auto svgExtent = [&](const std::string& Svg, const std::string& What) {
    // Without both tools this check is silently skipped.
    if (!orvtest::HaveTool("rsvg-convert") || !orvtest::HaveTool("pngtopnm")) return;
    const auto png = (dir / "svg.png").string();
    // Drawn over a white background at the reference's exact size, so that dark-area bounds
    // compare pixel for pixel with the bitmap's.
    const auto r = orvtest::RunTool({"rsvg-convert", "-w", std::to_string(reference.Width()), "-h",
                                     std::to_string(reference.Height()), "-b", "white", Svg, "-o", png});
    ASSERT_EQ(r.exit_code, 0) << What << ": " << r.err;
    const auto pic = ReadPNM(orvtest::RunTool({"pngtopnm", "-quiet", png}).out);
    ASSERT_TRUE(pic) << What;
    orvtest::TDarkArea a;
    for (int32_t y = 0; y < pic->H; ++y)
      for (int32_t x = 0; x < pic->W; ++x)
        if (orvtest::Dark(pic->Px[size_t(y) * size_t(pic->W) + size_t(x)])) a.Add(x, y);
    const auto b = orvtest::DarkAreaOf(reference);
    ASSERT_GT(a.Count, 0) << What;
    EXPECT_NEAR(a.X1, b.X1, 3) << What;
    EXPECT_NEAR(a.Y1, b.Y1, 3) << What;
    EXPECT_NEAR(a.X2, b.X2, 3) << What;
    EXPECT_NEAR(a.Y2, b.Y2, 3) << What;
  };
  if (orvtest::HaveTool("wmf2svg")) {
    const std::string f = render(2, "page.wmf");
    const auto svg = (dir / "wmf.svg").string();
    clean(orvtest::RunTool({"wmf2svg", "--inline", "-o", svg, f}), "wmf2svg");
    // The SVG extent is compared only for the fixture page.
    if (src.Name == "fixture") svgExtent(svg, "wmf");
  }
  if (orvtest::HaveTool("emf2svg-conv")) {
    const std::string f = render(3, "page.emf");
    const auto svg = (dir / "emf.svg").string();
    clean(orvtest::RunTool({"emf2svg-conv", "-i", f, "-o", svg}), "emf2svg-conv");
    // A second, verbose pass writes nothing and only scans the converter's record walk for the
    // word "corruption".
    const auto walk = orvtest::RunTool({"emf2svg-conv", "-v", "-i", f, "-o", "/dev/null"});
    EXPECT_EQ(walk.out.find("corruption"), std::string::npos);
    if (src.Name == "fixture") svgExtent(svg, "emf");
    const std::string g = render(8, "page-plus.emf");
    // The EMF+ file, format 8, is walked with EMF+ parsing on. Its log must name a FillPath record
    // and the end-of-file record.
    const auto plus = orvtest::RunTool({"emf2svg-conv", "-p", "-v", "-i", g, "-o", (dir / "plus.svg").string()});
    clean(plus, "emf2svg-conv emf+");
    EXPECT_EQ(plus.out.find("corruption"), std::string::npos);
    EXPECT_NE(plus.out.find("U_PMR_FillPath"), std::string::npos);
    EXPECT_NE(plus.out.find("U_PMR_EndOfFile"), std::string::npos);
  }
  if (orvtest::HaveTool("node")) {
    // Format 9 is HTML. The script below pulls out the page's script and its canvas size. It runs
    // the script against a proxy context that counts every method call and counts, under "bad",
    // any call with a non-finite number. It then prints the counts as JSON.
    const std::string f = render(9, "page.html");
    // No canvas module is installed here: the page's script runs against a recording canvas.
    const std::string script = R"JS(
const fs = require('fs');
const html = fs.readFileSync(process.argv[2], 'latin1');
const m = html.match(/<script type="text\/javascript">([\s\S]*?)<\/script>/);
const c = html.match(/<canvas id="ORVCanvas" width="(\d+)" height="(\d+)"><\/canvas>/);
const calls = {fill: 0, stroke: 0, moveTo: 0, bad: 0};
const ctx = new Proxy({}, {
  get(t, k) { if (k in t) return t[k]; return (...a) => { calls[k] = (calls[k] || 0) + 1;
    if (a.some(v => typeof v === 'number' && !isFinite(v))) calls.bad++; }; },
  set(t, k, v) { t[k] = v; return true; }});
global.document = {getElementById: id => id === 'ORVCanvas' ? {getContext: () => ctx} : null};
eval(m[1] + '\nOrvelPDFLibraryDraw();');
console.log(JSON.stringify({w: +c[1], h: +c[2], fill: calls.fill, stroke: calls.stroke, moveTo: calls.moveTo, bad: calls.bad}));
)JS";
    orvtest::WriteFileBytes(dir / "run.js", script);
    const auto r = orvtest::RunTool({"node", (dir / "run.js").string(), f});
    // The printed canvas size must equal the reference bitmap's.
    clean(r, "node html");
    EXPECT_NE(r.out.find("\"w\":" + std::to_string(reference.Width()) + ",\"h\":" + std::to_string(reference.Height())),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"bad\":0"), std::string::npos) << r.out;
    if (src.Name == "fixture") {
      // The fixture's drawing has exactly three fills ('f'), so the HTML must issue exactly three
      // fill calls.
      EXPECT_NE(r.out.find("\"fill\":3,"), std::string::npos) << r.out;
    }
  }
}

// Index 0 is the fixture and index 1 is the corpus page, which is skipped when the file is absent.
INSTANTIATE_TEST_SUITE_P(Pages, PageFormats, ::testing::Values(size_t{0}, size_t{1}));

}  // namespace
