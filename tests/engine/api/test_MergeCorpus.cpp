// Merging corpus files through the engine interface, judged by outside tools: pairs of files that
// qpdf and pdfinfo read alike (unencrypted, same page count, no rebuilt cross-reference) are merged
// in child processes with a time limit, a few at a time; each output must pass qpdf --check as well
// as its inputs do, hold the sum of their pages, give pdftotext the two inputs' texts in order, and
// list the outline items and form fields of both (qpdf --json). One list of one hundred files is
// merged too, with the driver's peak memory compared with a list of twenty-five.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "support/ChildRuns.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using orvtest::CorpusEntry;

constexpr int kPairSeconds = 120;  // per pair, with its oracles, under the sanitizers
constexpr int kJobs = 3;
constexpr size_t kMaxPairs = 60;
constexpr std::uint64_t kMaxBytes = 1000000;

bool Qualifies(const CorpusEntry& E) {
  return !E.encrypted && E.qpdf_pages >= 1 && E.qpdf_pages == E.pdfinfo_pages && !E.qpdf_rebuilt &&
         E.bytes <= kMaxBytes;
}

std::vector<CorpusEntry> QualifyingFiles() {
  std::vector<CorpusEntry> out;
  for (const auto& e : orvtest::CorpusManifest())
    if (Qualifies(e)) out.push_back(e);
  return out;
}

size_t Count(const std::string& Text, const std::string& What) {
  size_t n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

// What the oracles say of one file.
struct TFacts {
  int Check = -1;
  bool Damaged = false;  // pdftotext reported errors, or qpdf found the file damaged
  std::string Pages;
  std::string Text;
  size_t Outlines = 0;
  size_t Fields = 0;
};

TFacts FactsOf(const fs::path& File) {
  TFacts f;
  f.Check = orvtest::RunTool({"qpdf", "--check", File.string()}, {}, 60).exit_code;
  f.Pages = orvtest::RunTool({"qpdf", "--show-npages", File.string()}, {}, 60).out;
  const auto text = orvtest::RunTool({"pdftotext", File.string(), "-"}, {}, 60);
  f.Text = text.out;
  f.Damaged = !text.err.empty() || f.Check == 2;
  const std::string outlines = orvtest::RunTool({"qpdf", "--json", "--json-key=outlines", File.string()}, {}, 60).out;
  f.Outlines = Count(outlines, "\"title\":");
  const std::string form = orvtest::RunTool({"qpdf", "--json", "--json-key=acroform", File.string()}, {}, 60).out;
  f.Fields = Count(form, "\"fullname\":");
  return f;
}

// One pair in a child: merges, then writes one line "ok" or "fail <reason>".
void MergePair(const CorpusEntry& A, const CorpusEntry& B, const fs::path& Out, std::FILE* Report) {
  alarm(kPairSeconds);
  TOrvelPDF engine;
  const int32_t result = engine.MergeTwoFiles(NativeToPath(A.Path().string()), NativeToPath(B.Path().string()),
                                              NativeToPath(Out.string()));
  if (result != 1) {
    std::fprintf(Report, "fail merge code %d\n", static_cast<int>(engine.LastErrorCode()));
    return;
  }
  const TFacts a = FactsOf(A.Path()), b = FactsOf(B.Path()), o = FactsOf(Out);
  std::ostringstream why;
  if (o.Check > std::max(a.Check, b.Check)) why << " qpdf --check " << o.Check << " (inputs " << a.Check << ", " << b.Check << ")";
  // The pages each input really holds (a damaged tree whose /Count claims more holds fewer than
  // qpdf's repair counts); the output holds them all.
  auto held = [](const CorpusEntry& E, const TFacts& F) {
    TOrvelPDF reader;
    return reader.OpenFile(NativeToPath(E.Path().string()), u"") == 1 ? reader.CountPages() : std::stoi("0" + F.Pages);
  };
  if (std::stoi("0" + o.Pages) != held(A, a) + held(B, b))
    why << " pages " << o.Pages << " for " << a.Pages << "+" << b.Pages;
  // A damaged input reads differently once its objects were rewritten (a stream whose length was
  // wrong is cut at its real end; an object at a wrong offset is not found): its text is not
  // compared.
  if (!a.Damaged && !b.Damaged && o.Text != a.Text + b.Text) why << " text differs";
  if (o.Outlines != a.Outlines + b.Outlines) why << " outlines " << o.Outlines << " for " << a.Outlines << "+" << b.Outlines;
  // Widget annotations of a file without a form are listed as fields once the result has one.
  if (o.Fields < a.Fields + b.Fields) why << " fields " << o.Fields << " for " << a.Fields << "+" << b.Fields;
  fs::remove(Out);
  const std::string reasons = why.str();
  std::fprintf(Report, "%s\n", reasons.empty() ? "ok" : ("fail" + reasons).c_str());
}

TEST(MergeCorpus, PairsKeepPagesTextOutlinesAndFields) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdftotext");
  const std::vector<CorpusEntry> files = QualifyingFiles();
  ASSERT_GE(files.size(), 2u);
  // Consecutive files pair up; a stride spreads the pairs over the whole corpus.
  std::vector<std::pair<size_t, size_t>> pairs;
  const size_t all = files.size() / 2;
  const size_t stride = std::max<size_t>(1, all / kMaxPairs);
  for (size_t p = 0; p < all && pairs.size() < kMaxPairs; p += stride) pairs.emplace_back(2 * p, 2 * p + 1);
  orvtest::TempDir dir;
  { TOrvelPDF warm; }
  const auto outcomes = orvtest::RunInChildren(pairs.size(), kJobs, kPairSeconds + 30, [&](size_t I, std::FILE* Report) {
    MergePair(files[pairs[I].first], files[pairs[I].second], dir / ("m" + std::to_string(I) + ".pdf"), Report);
  });
  size_t ok = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& o = outcomes[i];
    const std::string name = files[pairs[i].first].file + " + " + files[pairs[i].second].file;
    if (o.Clean && o.Report.rfind("ok", 0) == 0) {
      ++ok;
      continue;
    }
    ADD_FAILURE() << name << ": " << o.Status << " " << o.Report;
  }
  std::printf("merged %zu of %zu corpus pairs with every check met\n", ok, pairs.size());
}

// Peak memory (KiB) of the driver merging the files into Out, 0 when it failed.
long DriverPeak(const std::vector<CorpusEntry>& Files, const fs::path& Out) {
  std::vector<std::string> args = {std::string(ORV_BINARY_DIR) + "/tools/pdfdriver", "merge", Out.string()};
  for (const auto& f : Files) args.push_back(f.Path().string());
  const bool addressSpace = !orvtest::IsSanitizedProgram(args[0]);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    orvtest::BoundThisChild(orvtest::ChildMemoryMB(), addressSpace);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    // Under the address sanitizer freed memory is held in a quarantine of up to 256 MiB, which
    // would hide what the merge itself keeps: a small one is used for this measure.
    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(old ? old : "") + (old && *old ? ":" : "") + "quarantine_size_mb=1";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  const orvtest::ChildEnd end = orvtest::WaitForChild(pid, 600);
  if (end.Text() != "exit 0") {
    std::printf("the driver's merge ended: %s\n", end.Text().c_str());
    return 0;
  }
  return end.PeakKB;
}

TEST(MergeCorpus, HundredFilesInOneListKeepMemoryFlat) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("qpdf");
  std::vector<CorpusEntry> small;
  for (const auto& e : QualifyingFiles())
    if (e.bytes <= 60000) small.push_back(e);
  if (small.size() < 100) GTEST_SKIP() << "fewer than 100 small files";
  small.resize(100);
  orvtest::TempDir dir;
  const std::vector<CorpusEntry> quarter(small.begin(), small.begin() + 25);
  const long peak25 = DriverPeak(quarter, dir / "q.pdf");
  const long peak100 = DriverPeak(small, dir / "all.pdf");
  ASSERT_GT(peak25, 0);
  ASSERT_GT(peak100, 0);
  // The pages each input really holds (a damaged tree whose /Count claims more holds fewer than
  // qpdf's repair counts); the output holds them all.
  int expected = 0;
  for (const auto& e : small) {
    TOrvelPDF engine;
    expected += engine.OpenFile(NativeToPath(e.Path().string()), u"") == 1 ? engine.CountPages() : e.qpdf_pages;
  }
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--show-npages", (dir / "all.pdf").string()}).out, std::to_string(expected) + "\n");
  // qpdf finds no more in the output than in the worst input.
  int worst = 0;
  for (const auto& e : small) worst = std::max(worst, orvtest::RunTool({"qpdf", "--check", e.Path().string()}).exit_code);
  const int check = orvtest::RunTool({"qpdf", "--check", (dir / "all.pdf").string()}).exit_code;
  EXPECT_LE(check, worst);
  std::printf("peak memory: 25 files %ld KiB, 100 files %ld KiB (output %lld bytes)\n", peak25, peak100,
              static_cast<long long>(fs::file_size(dir / "all.pdf")));
  // Four times the files: the peak grows by what the growing merged file's tables need, not by
  // what the inputs hold.
  EXPECT_LT(peak100, peak25 * 3 / 2 + 32 * 1024);
}

}  // namespace
