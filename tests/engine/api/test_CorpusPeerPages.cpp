// Named corpus pages drawn by the engine interface and by pdftoppm and mutool: pages that once drew
// plainly wrong (blank pictures, missing patches, upright appearances, flat gradients, stencils
// in black, missing or wrong pages). On each page ours must come as close to one of the outside
// renderers as they come to each other, by the mean grey difference and by the share of pixels
// more than 64 grey levels apart, with a small slack for a page the two draw alike. The engine
// must also count the pages the outside renderers count.
//
// Each page runs in a child process with a time limit, so a crash or a hang is that page's failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "platform/Stream.h"
#include "support/ChildRuns.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"

namespace {

constexpr int kPageSeconds = 300;  // per page, under the sanitizers, three renderers included
constexpr int kDPI = 72;
// Slack over the outside renderers' own difference: grey levels of mean difference, and share of
// pixels more than 64 levels apart.
constexpr double kMeanSlack = 1.0;
constexpr double kShareSlack = 0.005;

struct TPeerPage {
  const char* File;  // below the corpus folder
  int Pages;         // the page count the outside renderers give
  int Page;
  const char* Why;
  bool MupdfOnly = false;  // pdftoppm draws nothing of the file: ours is held to mutool's picture
};

const TPeerPage kPages[] = {
    {"pdfjs/bitmap-symbol-symhuffcustom-texthuffcustom.pdf", 1, 1, "JBIG2 with user-defined Huffman tables"},
    {"pdfjs/calrgb.pdf", 17, 1, "a comment right after an operator"},
    {"pdfjs/calrgb.pdf", 17, 9, "a comment right after an operator"},
    {"pdfjs/calrgb.pdf", 17, 17, "a comment right after an operator"},
    {"qpdf/manual-appearances.pdf", 9, 4, "appearances with a rotating /Matrix"},
    {"qpdf/manual-appearances.pdf", 9, 6, "appearances with a skewing /Matrix"},
    {"pdfjs/function_based_shading_cmyk.pdf", 2, 1, "sampled functions interpolate"},
    {"pdfjs/issue13372.pdf", 1, 1, "a stencil mask filled with a shading pattern"},
    {"pdfjs/issue13561_reduced.pdf", 1, 1, "a stencil mask filled with a tiling pattern"},
    {"qpdf/direct-pages.pdf", 2, 1, "page dictionaries written directly in /Kids", true},
    {"qpdf/direct-pages.pdf", 2, 2, "page dictionaries written directly in /Kids", true},
    {"pdfjs/filled-background.pdf", 3, 1, "a comment line inside the cross-reference table"},
    {"pdfjs/filled-background.pdf", 3, 2, "a comment line inside the cross-reference table"},
    {"pdfjs/filled-background.pdf", 3, 3, "a comment line inside the cross-reference table"},
};

// A picture in grey (the channels averaged, as the project's picture measure does).
struct TGrey {
  int Width = 0, Height = 0;
  std::vector<double> Values;
};

std::optional<TGrey> ReadGrey(const std::filesystem::path& Path) {
  const std::string data = orvtest::ReadFileBytes(Path);
  size_t pos = 0;
  std::vector<std::string> fields;
  while (fields.size() < 4) {
    while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    if (pos >= data.size()) return std::nullopt;
    if (data[pos] == '#') {
      pos = data.find('\n', pos);
      if (pos == std::string::npos) return std::nullopt;
      continue;
    }
    const size_t end = std::min(data.size(), data.find_first_of(" \t\r\n", pos));
    fields.push_back(data.substr(pos, end - pos));
    pos = end;
  }
  ++pos;
  const int channels = fields[0] == "P6" ? 3 : fields[0] == "P5" ? 1 : 0;
  TGrey g;
  g.Width = std::atoi(fields[1].c_str());
  g.Height = std::atoi(fields[2].c_str());
  if (channels == 0 || fields[3] != "255" || g.Width <= 0 || g.Height <= 0 ||
      pos + size_t(g.Width) * size_t(g.Height) * size_t(channels) > data.size())
    return std::nullopt;
  g.Values.resize(size_t(g.Width) * size_t(g.Height));
  for (size_t i = 0; i < g.Values.size(); ++i) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += static_cast<unsigned char>(data[pos + i * size_t(channels) + size_t(c)]);
    g.Values[i] = sum / channels;
  }
  return g;
}

// The mean grey difference and the share of pixels more than 64 levels apart over the common size;
// nullopt when the sizes differ by more than 2 pixels.
struct TDifference {
  double Mean = 0, Share = 0;
};
std::optional<TDifference> Compare(const TGrey& A, const TGrey& B) {
  if (std::abs(A.Width - B.Width) > 2 || std::abs(A.Height - B.Height) > 2) return std::nullopt;
  const int w = std::min(A.Width, B.Width), h = std::min(A.Height, B.Height);
  double sum = 0;
  int64_t far = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = std::fabs(A.Values[size_t(y) * size_t(A.Width) + size_t(x)] -
                                 B.Values[size_t(y) * size_t(B.Width) + size_t(x)]);
      sum += d;
      far += d > 64;
    }
  const double n = double(w) * double(h);
  return TDifference{sum / n, double(far) / n};
}

// The child's report: "peers MEAN SHARE ours-poppler MEAN SHARE ours-mupdf MEAN SHARE pages N", or
// a word that says what failed.
void MeasurePage(const TPeerPage& P, std::FILE* Report) {
  orvtest::TempDir dir;
  const std::string file = (*orvtest::CorpusDir() / P.File).string();
  const std::string page = std::to_string(P.Page);
  orvtest::RunOracle({"pdftoppm", "-r", std::to_string(kDPI), "-f", page, "-l", page, "-singlefile", file,
                      (dir / "poppler").string()},
                     dir.Path(), 120);
  orvtest::RunOracle({"mutool", "draw", "-q", "-r", std::to_string(kDPI), "-c", "rgb", "-o", (dir / "mupdf.ppm").string(),
                      file, page},
                     dir.Path(), 120);
  const auto poppler = ReadGrey(dir / "poppler.ppm"), mupdf = ReadGrey(dir / "mupdf.ppm");
  if ((!poppler && !P.MupdfOnly) || !mupdf) {
    std::fprintf(Report, "no-peer");
    return;
  }
  TOrvelPDF engine;
  if (!engine.OpenFile(UTF8ToWide(file), u"")) {
    std::fprintf(Report, "not-opened");
    return;
  }
  const int32_t pages = engine.CountPages();
  plat::TMemoryStream png;
  if (!engine.RenderPageAsImageStream(kDPI, P.Page, 5, png)) {
    std::fprintf(Report, "not-drawn pages %d", pages);
    return;
  }
  orvtest::WriteFileBytes(dir / "ours.png", png.Bytes());
  const auto pnm = orvtest::RunTool({"pngtopnm", (dir / "ours.png").string()}, {}, 60);
  if (pnm.exit_code != 0) {
    std::fprintf(Report, "not-converted");
    return;
  }
  orvtest::WriteFileBytes(dir / "ours.pnm", pnm.out);
  const auto ours = ReadGrey(dir / "ours.pnm");
  // With mutool alone, its picture stands for both outside renderers.
  const TGrey& other = P.MupdfOnly ? *mupdf : *poppler;
  const auto peers = Compare(other, *mupdf);
  const auto vsPoppler = ours ? Compare(*ours, other) : std::nullopt;
  const auto vsMupdf = ours ? Compare(*ours, *mupdf) : std::nullopt;
  if (!peers || !vsPoppler || !vsMupdf) {
    std::fprintf(Report, "sizes-differ pages %d", pages);
    return;
  }
  std::fprintf(Report, "peers %.4f %.6f poppler %.4f %.6f mupdf %.4f %.6f pages %d", peers->Mean, peers->Share,
               vsPoppler->Mean, vsPoppler->Share, vsMupdf->Mean, vsMupdf->Share, pages);
}

TEST(CorpusPeerPages, NamedPagesDrawWithinThePeersOwnDifference) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  ORV_REQUIRE_TOOL("pngtopnm");
  const size_t count = std::size(kPages);
  const auto outcomes = orvtest::RunInChildren(count, 4, kPageSeconds, [&](size_t Index, std::FILE* Report) {
    MeasurePage(kPages[Index], Report);
  }, 1);
  for (size_t i = 0; i < count; ++i) {
    const TPeerPage& p = kPages[i];
    const auto& o = outcomes[i];
    SCOPED_TRACE(std::string(p.File) + " page " + std::to_string(p.Page) + " (" + p.Why + ")");
    if (!std::filesystem::exists(*orvtest::CorpusDir() / p.File)) continue;  // a partial corpus
    if (!o.Clean) {
      ADD_FAILURE() << o.Status;
      continue;
    }
    TDifference peers, poppler, mupdf;
    int pages = 0;
    const int n = std::sscanf(o.Report.c_str(), "peers %lf %lf poppler %lf %lf mupdf %lf %lf pages %d", &peers.Mean,
                              &peers.Share, &poppler.Mean, &poppler.Share, &mupdf.Mean, &mupdf.Share, &pages);
    if (n != 7) {
      ADD_FAILURE() << o.Report;
      continue;
    }
    std::printf("%-55s p%-2d peers %6.2f %6.2f%%  ours-poppler %6.2f %6.2f%%  ours-mupdf %6.2f %6.2f%%\n", p.File,
                p.Page, peers.Mean, 100 * peers.Share, poppler.Mean, 100 * poppler.Share, mupdf.Mean,
                100 * mupdf.Share);
    EXPECT_EQ(pages, p.Pages);
    EXPECT_LE(std::min(poppler.Mean, mupdf.Mean), peers.Mean + kMeanSlack);
    EXPECT_LE(std::min(poppler.Share, mupdf.Share), peers.Share + kShareSlack);
  }
}

}  // namespace
