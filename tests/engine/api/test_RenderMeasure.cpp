// The main rendering measure, through the engine interface as the program draws a page: the first
// page of every public corpus file at 72 dpi. Where pdftoppm and mutool agree with each other (30 dB
// or more by the project's picture measure), ours must reach 25 dB against one of them on at least
// 95 % of those pages.
//
// All three renderers draw in colour and the measure turns every picture into grey the same way.
// (Asked for grey output, the outside renderers compute luminance and even blend in grey, while
// the measure averages the channels of a colour picture: a page drawn identically in colour could
// then score below 20 dB.)
//
// Every file runs in a child process of its own with a time limit, a few at a time, so a crash,
// a sanitizer report or a hang shows as that file's failure. Each child draws the page with both
// outside renderers and ours and reports the three figures; the parent counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "platform/Stream.h"
#include "support/ChildRuns.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"

namespace {

constexpr int kFileSeconds = 300;  // per file, under the sanitizers, three renderers included
constexpr double kAgree = 30;      // the outside renderers agree
constexpr double kSound = 25;      // ours is sound against one of them

// What a child reports: the outside renderers' agreement, and ours against each of them.
// "-" alone: an outside renderer could not draw the page. Ours is -1 when we did not draw it;
// "open" follows when the engine refused the file.
struct TFigures {
  bool Measured = false;
  double Agree = -1, VsPoppler = -1, VsMupdf = -1;
  bool Refused = false;
};

TFigures ParseFigures(const std::string& Report) {
  TFigures f;
  char word[16] = {0};
  const int n = std::sscanf(Report.c_str(), "%lf %lf %lf %15s", &f.Agree, &f.VsPoppler, &f.VsMupdf, word);
  f.Measured = n >= 1;
  f.Refused = n == 4 && std::string(word) == "open";
  return f;
}

void MeasureFirstPage(const orvtest::CorpusEntry& Entry, std::FILE* Report) {
  orvtest::TempDir dir;
  const std::string file = Entry.Path().string();
  std::vector<std::string> pp = {"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile"};
  if (!Entry.password.empty()) pp.insert(pp.end(), {"-upw", Entry.password});
  pp.insert(pp.end(), {file, (dir / "poppler").string()});
  std::vector<std::string> mu = {"mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", (dir / "mupdf.ppm").string()};
  if (!Entry.password.empty()) mu.insert(mu.end(), {"-p", Entry.password});
  mu.insert(mu.end(), {file, "1"});
  // A renderer that complains about a damaged file but still draws the page counts with its picture.
  // The text-pixel sweep of the renderer asks the same: one run of each tool serves both.
  orvtest::RunOracle(pp, dir.Path(), 120);
  orvtest::RunOracle(mu, dir.Path(), 120);
  if (!std::filesystem::exists(dir / "poppler.ppm") || !std::filesystem::exists(dir / "mupdf.ppm")) {
    std::fprintf(Report, "-");
    return;
  }
  const double agree = orvtest::PixCmpHere(dir / "poppler.ppm", dir / "mupdf.ppm");
  if (agree < kAgree) {
    std::fprintf(Report, "%.2f", agree);
    return;
  }
  TOrvelPDF engine;
  if (!engine.OpenFile(UTF8ToWide(file), UTF8ToWide(Entry.password))) {
    std::fprintf(Report, "%.2f -1 -1 open", agree);
    return;
  }
  plat::TMemoryStream png;
  double vsPoppler = -1, vsMupdf = -1;
  if (engine.RenderPageAsImageStream(72, 1, 5, png)) {
    orvtest::WriteFileBytes(dir / "ours.png", png.Bytes());
    const auto pnm = orvtest::RunTool({"pngtopnm", (dir / "ours.png").string()}, {}, 60);
    if (pnm.exit_code == 0) {
      orvtest::WriteFileBytes(dir / "ours.pnm", pnm.out);
      vsPoppler = orvtest::PixCmpHere(dir / "ours.pnm", dir / "poppler.ppm");
      vsMupdf = orvtest::PixCmpHere(dir / "ours.pnm", dir / "mupdf.ppm");
    }
  }
  std::fprintf(Report, "%.2f %.2f %.2f", agree, vsPoppler, vsMupdf);
}

// The figure computed here is the shared measure's: pictures that differ in kind (grey and colour),
// by one or two pixels in size, by noise, by a shifted edge, or not at all.
TEST(RenderMeasure, FigureComputedHereEqualsTheSharedMeasure) {
  if (!std::filesystem::exists(orvtest::PixCmpScript())) GTEST_SKIP() << "the picture measure is absent";
  orvtest::TempDir dir;
  auto picture = [&](const std::string& Name, bool Colour, int W, int H, int Seed) {
    std::string out = std::string(Colour ? "P6" : "P5") + "\n# made by the test\n" + std::to_string(W) + " " +
                      std::to_string(H) + "\n255\n";
    unsigned state = unsigned(Seed) * 2654435761u + 1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < (Colour ? 3 : 1); ++c) {
          state = state * 1103515245u + 12345u;
          const int edge = x < W / 2 + Seed % 3 ? 40 : 220;
          out += char(std::clamp(edge + int(state >> 27) * (Seed % 4) - 8 + c * 5, 0, 255));
        }
    orvtest::WriteFileBytes(dir / Name, out);
    return dir / Name;
  };
  const std::vector<std::filesystem::path> pictures = {
      picture("a.pgm", false, 40, 30, 0), picture("b.pgm", false, 40, 30, 1), picture("c.ppm", true, 41, 31, 2),
      picture("d.ppm", true, 42, 32, 3),  picture("e.pgm", false, 45, 30, 5), picture("f.ppm", true, 40, 30, 0)};
  orvtest::WriteFileBytes(dir / "short.pgm", "P5 40 30 255\n" + std::string(100, '\0'));
  int compared = 0;
  for (const auto& a : pictures)
    for (const auto& b : {pictures[0], pictures[2], pictures[4], dir / "short.pgm"}) {
      SCOPED_TRACE(a.filename().string() + " " + b.filename().string());
      const double shared = orvtest::PixCmp(a, b);
      EXPECT_NEAR(orvtest::PixCmpHere(a, b), shared, 0.0101);
      compared += shared >= 0 && shared < 99;
    }
  EXPECT_GT(compared, 5);  // the table holds real comparisons, not only refusals and identities
}

TEST(RenderMeasure, FirstPagesReachTwentyFiveDecibelsWhereTheOutsideRenderersAgree) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  ORV_REQUIRE_TOOL("pngtopnm");
  if (!std::filesystem::exists(orvtest::PixCmpScript())) GTEST_SKIP() << "the picture measure is absent";
  std::vector<orvtest::CorpusEntry> files;
  for (const auto& e : orvtest::ComparedCorpus())
    if (e.pdfinfo_pages >= 1 && e.file.size() > 4 && e.file.compare(e.file.size() - 4, 4, ".pdf") == 0)
      files.push_back(e);
  const int jobs = int(std::clamp(orvtest::UsableProcessors(), 1u, 8u));
  const auto outcomes = orvtest::RunInChildren(files.size(), jobs, kFileSeconds, [&](size_t Index, std::FILE* Report) {
    MeasureFirstPage(files[Index], Report);
  });

  // With ORV_RENDER_MEASURE_LOG set, every file's figures go to that file, one line each, so that
  // two builds can be compared page by page.
  std::FILE* log = nullptr;
  if (const char* path = std::getenv("ORV_RENDER_MEASURE_LOG")) log = std::fopen(path, "w");
  int pages = 0, good = 0, refused = 0;
  std::vector<std::string> below;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const auto& o = outcomes[i];
    if (log) std::fprintf(log, "%s\t%s\n", files[i].file.c_str(), o.Clean ? o.Report.c_str() : o.Status.c_str());
    if (!o.Clean) {
      ADD_FAILURE() << files[i].file << ": " << o.Status;
      continue;
    }
    const TFigures f = ParseFigures(o.Report);
    if (!f.Measured || f.Agree < kAgree) continue;
    ++pages;
    const double ours = std::max(f.VsPoppler, f.VsMupdf);
    if (ours >= kSound) {
      ++good;
      continue;
    }
    if (f.Refused) ++refused;
    char line[256];
    std::snprintf(line, sizeof line, "%-60s %6.2f dB (outside renderers agree at %.2f dB)%s", files[i].file.c_str(),
                  ours, f.Agree, f.Refused ? ", not opened" : "");
    below.push_back(line);
  }
  if (log) std::fclose(log);
  for (const auto& line : below) std::printf("%s\n", line.c_str());
  std::printf("%zu files; on %d first pages the outside renderers agree; ours reaches %.0f dB on %d (%.1f %%); "
              "%d of the others are files the engine does not open\n",
              files.size(), pages, kSound, good, pages ? 100.0 * good / pages : 0.0, refused);
  ASSERT_GT(pages, 0);
  EXPECT_GE(good * 100, pages * 95);
}

}  // namespace
