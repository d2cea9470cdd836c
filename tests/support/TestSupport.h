#pragma once
// Helpers shared by the tests: temporary folders, outside tools used as oracles, the public corpus.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvtest {

// A private temporary folder removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The processor time the calling thread, or the whole process, has used so far, in seconds. A
// test that something ends in bounded time judges these, not the clock: they measure the work the
// code did, which other programs on a busy machine do not add to.
double ThreadCpuSeconds();
double ProcessCpuSeconds();
// What a bound on processor time is multiplied by in this build: 1, or 4 under ThreadSanitizer,
// whose bookkeeping on every allocation, free and first touch of memory makes the large pictures
// of a drawing cost several times their work (and more again when other processes on the machine
// fault in memory at the same time).
constexpr double CpuBoundScale() {
#if defined(__SANITIZE_THREAD__)
  return 4;
#else
  return 1;
#endif
}

std::string ReadFileBytes(const std::filesystem::path& path);
// The SHA-256 of Size bytes at Data in lower-case hex.
std::string Sha256Hex(const void* Data, size_t Size);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Whether a program is on PATH.
bool HaveTool(const std::string& program);

// ---- Bounds of the programs a test starts ----
// Every program a test starts (an outside tool, our driver, a child of the test itself) runs with a
// deadline and a memory bound, so that one that runs away ends as that test's failure instead of
// taking the machine. The memory bound, in MiB: ORV_TEST_CHILD_MEMORY_MB, else 4096.
std::size_t ChildMemoryMB();
// Whether the program at Path is built with a sanitizer (which reserves terabytes of address space,
// so that its bound is its resident memory, watched, rather than its address space).
bool IsSanitizedProgram(const std::string& Path);
// In a forked child, before it runs anything: a process group of its own (so that what it starts
// ends with it) and, when AddressSpace, its address space bounded to MemoryMB (what it starts
// inherits that). Only async-signal-safe calls.
void BoundThisChild(std::size_t MemoryMB, bool AddressSpace);
// The resident memory of process Pid in MiB; 0 when it is gone.
std::size_t ResidentMB(int Pid);
struct ChildEnd {
  int Status = 0;        // as waitpid gives it (valid when Waited)
  bool Waited = false;
  std::string Killed;    // "" or why its group was killed: "timed out", "over the memory bound"
  long PeakKB = 0;       // its peak resident memory (ru_maxrss)
  std::string Text() const;  // "exit N", "signal N", or Killed
};
// Waits for Pid, the leader of its own process group, until it ends; kills the group when
// TimeoutSeconds pass or its resident memory passes MemoryMB (looked at every 50 ms).
ChildEnd WaitForChild(int Pid, int TimeoutSeconds, std::size_t MemoryMB = ChildMemoryMB());

struct ToolResult {
  int exit_code = -1;   // -1 when the program could not be started
  std::string out;      // standard output
  std::string err;      // standard error
  std::string killed;   // "" or why it was killed: "timed out", "over the memory bound"
};
// Runs a program with an argument list (no shell), with optional standard input, a time limit and
// the memory bound of ChildMemoryMB (an outside program's address space, a sanitized program's
// resident memory); it runs in a process group of its own, killed whole at the limit.
// "python3" runs Debian's interpreter /usr/bin/python3 where it exists: the one with the packages
// the tests install (numpy, fontTools), and one that starts in a tenth of a second, where another
// python3 first on PATH may be a version manager's wrapper that costs a second of processor time
// at every start.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& stdin_bytes = {},
                   int timeout_seconds = 120);

// Runs an outside program as an oracle on files that do not change while the tests run (the
// corpus), and keeps what it gave in the build folder (oracle-cache/): its exit code, its standard
// output and error, and the files it wrote into OutDir. The key is the program (its path, size
// and time), its arguments, and the SHA-256 of every argument that names a file (OutDir itself
// stands as a placeholder, so OutDir may be a fresh temporary folder every time). So the tests of
// one run that ask the same question of the same file share one run of the tool, and a new version
// of the tool or a changed file never reads an old answer. Runs that were killed (time limit,
// signal) are not kept. ORV_ORACLE_CACHE names another folder for it, or "off" to run every time.
ToolResult RunOracle(const std::vector<std::string>& argv, const std::filesystem::path& OutDir = {},
                     int timeout_seconds = 120);

// The public PDF corpus.
struct CorpusEntry {
  std::string file;  // path below the corpus folder
  std::string password;
  bool encrypted = false;
  int qpdf_pages = -1;
  int pdfinfo_pages = -1;
  bool qpdf_rebuilt = false;
  std::uint64_t bytes = 0;
  std::filesystem::path Path() const;
};
// Empty when the corpus folder is absent.
std::optional<std::filesystem::path> CorpusDir();
std::vector<CorpusEntry> CorpusManifest();

// The files of the corpus that the comparisons with the outside tools take: every file, or with
// ORV_CORPUS_SHARE=N (2 to 64) a fixed one in N, chosen by the file's name, so that every run
// compares the same files. ./test.sh, which runs every test under the sanitizers, compares a
// share; the sweeps that look for crashes, hangs and sanitizer reports take every file whatever
// the share, and a build without sanitizers compares every file unless told otherwise.
int CorpusShare();
bool InCorpusShare(const CorpusEntry& Entry);
std::vector<CorpusEntry> ComparedCorpus();

// The shared word measure textcmp.py (ORV_MEASURES_DIR overrides its folder).
std::filesystem::path TextCmpScript();
// The F1 that textcmp.py prints for two text files, -1 when it fails.
double TextCmp(const std::filesystem::path& A, const std::filesystem::path& B, int timeout_seconds);
// The same figure computed here, for the corpus sweeps that compare thousands of texts: the F1 of
// the multisets of the words (NFKC, split at what Python counts as white space) of the two files
// read as UTF-8 with every invalid sequence replaced, 1 when both are empty, rounded to two
// decimals as the measure prints it; -1 when a file cannot be read.
double TextCmpHere(const std::filesystem::path& A, const std::filesystem::path& B);
// The number of white-space separated words.
int WordCount(const std::string& Text);

// The shared picture measure pixcmp.py (ORV_MEASURES_DIR overrides its folder).
std::filesystem::path PixCmpScript();
// The PSNR in dB that pixcmp.py prints for two PNM pictures, -1 when it fails.
double PixCmp(const std::filesystem::path& A, const std::filesystem::path& B, int timeout_seconds = 60);
// The same figure computed here, for tests that compare thousands of pictures (starting the
// measure's interpreter for each costs more than drawing the page): 8-bit P5 or P6 pictures, RGB
// averaged to grey, cropped to the common size, 10 log10(255^2 / MSE) capped at 99 and rounded to
// two decimals as the measure prints it; -1 when a picture cannot be read or the sizes differ by
// more than 2 px.
double PixCmpHere(const std::filesystem::path& A, const std::filesystem::path& B);
// The mean absolute grey difference of two such pictures (0..255, over their common size) and the
// share of pixels (0..1) that differ by more than 64 levels; false when PixCmpHere gives -1.
bool GreyDifference(const std::filesystem::path& A, const std::filesystem::path& B, double& Mean, double& FarShare);

// The processors this process may run on (its affinity, as `taskset` sets it), at least 1: what
// a test sizes its pools of workers or children by, so that a run pinned to few processors does
// not start more at once than can run.
unsigned UsableProcessors();

}  // namespace orvtest

// Skips the current test when a program is missing.
#define ORV_REQUIRE_TOOL(program) \
  do { if (!::orvtest::HaveTool(program)) GTEST_SKIP() << program << " is not installed"; } while (0)
#define ORV_REQUIRE_CORPUS() \
  do { if (!::orvtest::CorpusDir()) GTEST_SKIP() << "the public corpus is absent"; } while (0)
