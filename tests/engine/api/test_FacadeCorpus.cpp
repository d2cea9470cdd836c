// The public corpus through the engine interface. Files are opened with OpenFile in child
// processes with a time limit per file, a few at a time, so that a crash, a sanitizer report or a
// hang names its file. Every file that qpdf and pdfinfo both open with the same page count, and
// that qpdf opens without rebuilding its cross-reference, must give that page count (encrypted ones
// with the password of the manifest); every other file must end cleanly with a count or a failure
// code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "support/ChildRuns.h"
#include "support/TestSupport.h"

namespace {

using orvtest::CorpusEntry;

constexpr int kFileSeconds = 60;  // per file, under the sanitizers
constexpr int kJobs = 3;
constexpr size_t kBatch = 20;  // files per child

// Qualifying files whose count differs because of a rule of another unit, with the reason.
const std::map<std::string, std::string> kKnownDifferences = {
    {"qpdf/indirect-r-arg.pdf",
     "its catalog holds \"/X 1 0 R 0 R\": the object parser ends a dictionary at a key that is not a "
     "name, so /Pages is lost and the file has no pages root"},
    // The oracles' repair makes a page of a /Pages node met twice; the count is the pages held.
    {"pdfjs/Pages-tree-refs.pdf", "a /Kids cycle below the root: one page held, /Count 2"},
    {"qpdf/deep-pages.pdf", "the deepest node lists itself as its only kid: no page held"},
    {"qpdf/bad34.pdf",
     "the cross-reference offset of the page object points at another object, which the loader keeps "
     "(the oracles rebuild the table): the tree holds no page"},
};

std::string DriverPath() { return std::string(ORV_BINARY_DIR) + "/tools/pdfdriver"; }

bool MustCount(const CorpusEntry& E) {
  return E.qpdf_pages >= 0 && E.qpdf_pages == E.pdfinfo_pages && !E.qpdf_rebuilt && !kKnownDifferences.count(E.file);
}

// A child opens a batch of files, one after the other, writing "file I" before and "pages N" or
// "error CODE" after each; a file that runs past its time limit ends the child by SIGALRM. So the
// report names the file a crash or a hang happened in, and one child serves many files (a child of
// a sanitizer build is slow to start).
void OpenBatch(const std::vector<CorpusEntry>& Entries, size_t First, size_t Last, std::FILE* Report) {
  for (size_t i = First; i < Last; ++i) {
    std::fprintf(Report, "file %zu\n", i);
    std::fflush(Report);
    alarm(kFileSeconds);
    TOrvelPDF engine;
    if (engine.OpenFile(NativeToPath(Entries[i].Path().string()), UTF8ToWide(Entries[i].password)))
      std::fprintf(Report, "pages %d\n", static_cast<int>(engine.CountPages()));
    else
      std::fprintf(Report, "error %d\n", static_cast<int>(engine.LastErrorCode()));
    std::fflush(Report);
  }
  alarm(0);
}

TEST(FacadeCorpus, PageCountsMatchQpdfAndPdfinfo) {
  ORV_REQUIRE_CORPUS();
  const std::vector<CorpusEntry> entries = orvtest::CorpusManifest();
  ASSERT_FALSE(entries.empty());
  // One engine in this process first: one-time set-up (the random source a new blank document
  // uses) is then inherited by every child instead of repeated in each.
  { TOrvelPDF warm; }
  const size_t batches = (entries.size() + kBatch - 1) / kBatch;
  const auto outcomes = orvtest::RunInChildren(batches, kJobs, kFileSeconds * static_cast<int>(kBatch) + 30,
                                               [&](size_t B, std::FILE* Report) {
                                                 OpenBatch(entries, B * kBatch, std::min(entries.size(), (B + 1) * kBatch), Report);
                                               });
  // Result line per file.
  std::vector<std::string> results(entries.size());
  for (size_t b = 0; b < batches; ++b) {
    const orvtest::ChildOutcome& o = outcomes[b];
    std::istringstream lines(o.Report);
    size_t current = entries.size();
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("file ", 0) == 0) current = std::stoul(line.substr(5));
      else if (current < entries.size()) results[current] = line;
    }
    if (!o.Clean)
      ADD_FAILURE() << (current < entries.size() ? entries[current].file : "a batch") << ": the child ended with "
                    << o.Status << " (a crash, a sanitizer report or the time limit)";
  }
  size_t counted = 0;
  size_t opened = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const CorpusEntry& e = entries[i];
    EXPECT_FALSE(results[i].empty()) << e.file << " was not reached";
    if (results[i].rfind("pages ", 0) == 0) ++opened;
    if (!MustCount(e)) continue;
    ++counted;
    EXPECT_EQ(results[i], "pages " + std::to_string(e.qpdf_pages)) << e.file;
  }
  EXPECT_GT(counted, 0u) << "no file of the manifest has an agreed page count";
  std::printf("%zu files, %zu opened; %zu with an agreed page count compared\n", entries.size(), opened, counted);
}

// The driver's own contract: the count on standard output, and on failure exit 1 with the
// engine's error code.
TEST(FacadeCorpus, DriverReportsCountsAndErrorCodes) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "plain.pdf";
  const auto locked = dir / "locked.pdf";
  const auto copy = dir / "copy.pdf";
  ASSERT_EQ(orvtest::RunTool({"qpdf", "--empty", "--pages", std::string(ORV_SOURCE_DIR) + "/fuzz/corpus/load/minimal.pdf",
                              std::string(ORV_SOURCE_DIR) + "/fuzz/corpus/load/minimal.pdf", "--", plain.string()})
                .exit_code,
            0);
  ASSERT_EQ(orvtest::RunTool({"qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--", plain.string(), locked.string()}).exit_code, 0);

  struct TCase {
    std::vector<std::string> Args;
    int Exit;
    std::string Out;
    std::string ErrHas;
  };
  const TCase cases[] = {
      {{"pages", plain.string()}, 0, "2\n", ""},
      {{"pages", locked.string(), "--password", "u"}, 0, "2\n", ""},
      {{"pages", locked.string(), "--password", "x"}, 1, "", "error 404"},
      {{"pages", (dir / "none.pdf").string()}, 1, "", "cannot open"},
      {{"save", locked.string(), copy.string(), "--password", "o"}, 0, "", ""},
      {{"pages", copy.string(), "--password", "u"}, 0, "2\n", ""},
      {{"save", plain.string(), (dir / "no" / "out.pdf").string()}, 1, "", "cannot write"},
      {{"pages"}, 2, "", "visible"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> argv = {DriverPath()};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    SCOPED_TRACE(c.Args.front() + " " + (c.Args.size() > 1 ? c.Args[1] : ""));
    const auto run = orvtest::RunTool(argv, {}, kFileSeconds);
    EXPECT_EQ(run.exit_code, c.Exit) << run.err;
    EXPECT_EQ(run.out, c.Out);
    EXPECT_NE(run.err.find(c.ErrHas), std::string::npos) << run.err;
  }
  const auto check = orvtest::RunTool({"qpdf", "--check", "--password=u", copy.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

}  // namespace
