// Corpus pages whose text depends on how fonts are read (character maps of every kind, symbol
// fonts, collections, empty or expert compact programs, mixed code lengths, CID widths out of
// order), drawn through the engine interface at 72 dpi against pdftoppm and mutool. Against the
// outside renderer closer to ours, the mean grey difference and the share of pixels off by more
// than 64 levels must stay within what the two outside renderers differ by between themselves
// (with a small allowance for pages they draw identically).
//
// Each page runs in a child process with a time limit, so a crash, a sanitizer report or a hang
// shows as that page's failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "platform/Stream.h"
#include "support/ChildRuns.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"

namespace {

constexpr int kPageSeconds = 300;     // per page, three renderers, under the sanitizers
constexpr double kMeanAllowance = 0.25;  // grey levels
constexpr double kFarAllowance = 0.0005;  // share of the page's pixels

struct TFontPage {
  const char* File;  // below the corpus folder
  int Page;
};

const TFontPage kPages[] = {
    {"pdfjs/issue5501.pdf", 1},          // TrueType 'true' whose only cmap is (0,0) format 0
    {"pdfjs/issue8187.pdf", 1},          // symbolic TrueType with a Unicode-coded (3,0) cmap
    {"pdfjs/issue14881.pdf", 1},         // TrueType with format 12 cmaps only
    {"pdfjs/bug866395.pdf", 1},          // a compact program that decodes to nothing
    {"pdfjs/issue8586.pdf", 1},          // compact expert font, empty /Differences
    {"pdfjs/issue7901.pdf", 1},          // embedded CMap of one- and two-byte codes
    {"pdfjs/issue9915_reduced.pdf", 1},  // /W out of order and overlapping
};

// Writes "peerMean peerFar oursMean oursFar" for one page (the figures of the closer outside
// renderer), or a word saying what could not be drawn.
void MeasurePage(const std::filesystem::path& File, int Page, std::FILE* Report) {
  orvtest::TempDir dir;
  const std::string page = std::to_string(Page);
  orvtest::RunOracle({"pdftoppm", "-r", "72", "-f", page, "-l", page, "-singlefile", File.string(),
                      (dir / "poppler").string()},
                     dir.Path(), 120);
  orvtest::RunOracle({"mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", (dir / "mupdf.ppm").string(),
                      File.string(), page},
                     dir.Path(), 120);
  double peerMean = 0, peerFar = 0;
  if (!orvtest::GreyDifference(dir / "poppler.ppm", dir / "mupdf.ppm", peerMean, peerFar)) {
    std::fprintf(Report, "peers");
    return;
  }
  TOrvelPDF engine;
  plat::TMemoryStream png;
  if (!engine.OpenFile(UTF8ToWide(File.string()), u"") || !engine.RenderPageAsImageStream(72, Page, 5, png)) {
    std::fprintf(Report, "ours");
    return;
  }
  orvtest::WriteFileBytes(dir / "ours.png", png.Bytes());
  const auto pnm = orvtest::RunTool({"pngtopnm", (dir / "ours.png").string()}, {}, 60);
  orvtest::WriteFileBytes(dir / "ours.pnm", pnm.out);
  double meanP = 0, farP = 0, meanM = 0, farM = 0;
  if (pnm.exit_code != 0 || !orvtest::GreyDifference(dir / "ours.pnm", dir / "poppler.ppm", meanP, farP) ||
      !orvtest::GreyDifference(dir / "ours.pnm", dir / "mupdf.ppm", meanM, farM)) {
    std::fprintf(Report, "ours");
    return;
  }
  const bool popplerCloser = meanP <= meanM;
  std::fprintf(Report, "%.4f %.6f %.4f %.6f", peerMean, peerFar, popplerCloser ? meanP : meanM,
               popplerCloser ? farP : farM);
}

TEST(CorpusFontPages, WithinTheOutsideRenderersOwnDifference) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  ORV_REQUIRE_TOOL("pngtopnm");
  const std::filesystem::path corpus = *orvtest::CorpusDir();
  std::vector<TFontPage> pages;
  for (const TFontPage& p : kPages)
    if (std::filesystem::exists(corpus / p.File)) pages.push_back(p);
  if (pages.empty()) GTEST_SKIP() << "none of the pages is in the corpus";
  const auto outcomes = orvtest::RunInChildren(
      pages.size(), 4, kPageSeconds,
      [&](size_t Index, std::FILE* Report) { MeasurePage(corpus / pages[Index].File, pages[Index].Page, Report); }, 1);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(std::string(pages[i].File) + " page " + std::to_string(pages[i].Page));
    const auto& o = outcomes[i];
    ASSERT_TRUE(o.Clean) << o.Status;
    double peerMean = 0, peerFar = 0, mean = 0, far = 0;
    ASSERT_EQ(std::sscanf(o.Report.c_str(), "%lf %lf %lf %lf", &peerMean, &peerFar, &mean, &far), 4) << o.Report;
    std::printf("%-32s outside renderers %.2f levels, %.3f %% far; ours %.2f levels, %.3f %% far\n", pages[i].File,
                peerMean, 100 * peerFar, mean, 100 * far);
    EXPECT_LE(mean, peerMean + kMeanAllowance);
    EXPECT_LE(far, peerFar + kFarAllowance);
  }
}

}  // namespace
