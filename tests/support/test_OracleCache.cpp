// The oracle cache: an outside tool's answer (exit code, outputs and the files it wrote) asked
// again comes from the cache, byte for byte, a damaged entry makes the tool run again, and the same
// question asked by several processes at once runs the tool once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ChildRuns.h"
#include "support/TestSupport.h"

namespace {

class OracleCache : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* was = std::getenv("ORV_ORACLE_CACHE");
    had_ = was != nullptr;
    if (had_) previous_ = was;
    setenv("ORV_ORACLE_CACHE", (cache_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    if (had_)
      setenv("ORV_ORACLE_CACHE", previous_.c_str(), 1);
    else
      unsetenv("ORV_ORACLE_CACHE");
  }
  // A tool that counts its runs, prints to both outputs, writes a large picture-like file (a grey
  // page with a ramp) and a small one into OUT, and exits with 3.
  orvtest::ToolResult Ask(const orvtest::TempDir& Out, const std::string& Before = {}) const {
    const std::string script =
        Before + "echo run >> '" + (cache_ / "runs").string() + "'; printf 'said\\n'; printf 'warned' >&2; "
        "{ printf 'P5\\n1000 1000\\n255\\n'; head -c 600000 /dev/zero | tr '\\0' '\\377'; "
        "for i in $(seq 0 255); do printf \"\\\\$(printf %o $i)\"; done; head -c 399744 /dev/zero; } > '" +
        (Out / "page.pgm").string() + "'; printf 'x' > '" + (Out / "tiny.txt").string() + "'; exit 3";
    return orvtest::RunOracle({"sh", "-c", script}, Out.Path(), 30);
  }
  int Runs() const { return int(orvtest::ReadFileBytes(cache_ / "runs").size() / 4); }

  orvtest::TempDir cache_;
  bool had_ = false;
  std::string previous_;
};

TEST_F(OracleCache, SecondAskIsServedFromTheCacheByteForByte) {
  orvtest::TempDir first, second;
  const auto a = Ask(first);
  ASSERT_EQ(a.exit_code, 3);
  ASSERT_EQ(Runs(), 1);
  const std::string page = orvtest::ReadFileBytes(first / "page.pgm");
  ASSERT_EQ(page.size(), 17u + 1000000u);

  const auto b = Ask(second);
  EXPECT_EQ(Runs(), 1) << "the tool ran again";
  EXPECT_EQ(b.exit_code, 3);
  EXPECT_EQ(b.out, "said\n");
  EXPECT_EQ(b.err, "warned");
  EXPECT_EQ(orvtest::ReadFileBytes(second / "page.pgm"), page);
  EXPECT_EQ(orvtest::ReadFileBytes(second / "tiny.txt"), "x");

  // What the cache keeps of the page is far smaller than the page.
  uintmax_t kept = 0;
  for (const auto& f : std::filesystem::recursive_directory_iterator(cache_ / "cache"))
    if (f.is_regular_file() && f.path().filename() == "page.pgm") kept += f.file_size();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, page.size() / 20);
}

TEST_F(OracleCache, DamagedEntryRunsTheToolAgain) {
  orvtest::TempDir first, second;
  ASSERT_EQ(Ask(first).exit_code, 3);
  for (const auto& f : std::filesystem::recursive_directory_iterator(cache_ / "cache"))
    if (f.is_regular_file() && f.path().filename() == "page.pgm") std::filesystem::resize_file(f.path(), 20);
  const auto b = Ask(second);
  EXPECT_EQ(Runs(), 2);
  EXPECT_EQ(b.exit_code, 3);
  EXPECT_EQ(orvtest::ReadFileBytes(second / "page.pgm"), orvtest::ReadFileBytes(first / "page.pgm"));
}

// Tests that ask the same question at the same time (the corpus sweeps, side by side) share one
// run of the tool: the others wait for its answer.
TEST_F(OracleCache, AQuestionAskedAtOnceRunsTheToolOnce) {
  const auto outcomes = orvtest::RunInChildren(
      4, 4, 60,
      [&](std::size_t, std::FILE* Report) {
        orvtest::TempDir out;
        const auto r = Ask(out, "sleep 1; ");
        std::fprintf(Report, "%d %s %zu", r.exit_code, r.out.c_str(), orvtest::ReadFileBytes(out / "page.pgm").size());
      },
      1);
  ASSERT_EQ(outcomes.size(), 4u);
  for (const auto& o : outcomes) {
    EXPECT_TRUE(o.Clean) << o.Status;
    EXPECT_EQ(o.Report, "3 said\n 1000017");
  }
  EXPECT_EQ(Runs(), 1);
}

}  // namespace
