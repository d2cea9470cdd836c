// The public corpus through the engine interface and its command-line driver. Each file is opened
// by "pdfdriver pages" in a child process with a time limit, a few at a time, so that a crash, a
// sanitizer report or a hang names its file. Every file that qpdf and pdfinfo both open with the
// same page count, and that qpdf opens without rebuilding its cross-reference, must give that page
// count (encrypted ones with the password of the manifest); every other file must end cleanly
// with a count or a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

using orvtest::CorpusEntry;

constexpr int kFileSeconds = 60;  // per file, under the sanitizers
constexpr unsigned kJobs = 3;

std::string DriverPath() { return std::string(ORV_BINARY_DIR) + "/tools/pdfdriver"; }

bool MustCount(const CorpusEntry& E) { return E.qpdf_pages >= 0 && E.qpdf_pages == E.pdfinfo_pages && !E.qpdf_rebuilt; }

bool SanitizerReport(const std::string& Err) {
  return Err.find("Sanitizer") != std::string::npos || Err.find("runtime error:") != std::string::npos;
}

TEST(FacadeCorpus, PageCountsMatchQpdfAndPdfinfo) {
  ORV_REQUIRE_CORPUS();
  const std::vector<CorpusEntry> entries = orvtest::CorpusManifest();
  ASSERT_FALSE(entries.empty());

  std::atomic<size_t> next{0};
  std::mutex lock;
  std::map<std::string, std::string> failures;  // file -> what went wrong
  size_t counted = 0;
  auto worker = [&] {
    for (size_t i = next++; i < entries.size(); i = next++) {
      const CorpusEntry& e = entries[i];
      std::vector<std::string> argv = {DriverPath(), "pages", e.Path().string()};
      if (!e.password.empty()) argv.insert(argv.end(), {"--password", e.password});
      const auto run = orvtest::RunTool(argv, {}, kFileSeconds);
      std::string failure;
      if (SanitizerReport(run.err)) {
        failure = "sanitizer report: " + run.err.substr(0, 2000);
      } else if (run.exit_code != 0 && run.exit_code != 1) {
        failure = "ended with " + std::to_string(run.exit_code) + " (crash or time limit): " + run.err.substr(0, 500);
      } else if (MustCount(e)) {
        const std::string expected = std::to_string(e.qpdf_pages) + "\n";
        if (run.exit_code != 0 || run.out != expected)
          failure = "expected " + std::to_string(e.qpdf_pages) + " pages, got \"" + run.out + "\" " + run.err;
      }
      std::lock_guard<std::mutex> guard(lock);
      if (MustCount(e)) ++counted;
      if (!failure.empty()) failures[e.file] = failure;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < kJobs; ++j) threads.emplace_back(worker);
  for (auto& t : threads) t.join();

  EXPECT_GT(counted, 1000u) << "the manifest lists fewer files with an agreed page count than expected";
  std::string report;
  for (const auto& [file, what] : failures) report += file + ": " + what + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " files:\n" << report;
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
  ASSERT_EQ(orvtest::RunTool({"qpdf", "--encrypt", "u", "o", "128", "--", plain.string(), locked.string()}).exit_code, 0);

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
