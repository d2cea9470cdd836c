// The public corpus through load-then-save. Every file that loads is saved to a new file, which
// must lose nothing: qpdf's check accepts it, and wherever the tools succeed on the original, it
// has the same page count (pdfinfo), the same text (pdftotext) and the same first-page pixels
// (pdftoppm at 20 dpi). An encrypted file stays encrypted the same way and opens with the same
// password. With ORV_CORPUS_SHARE, the files outside the share are loaded, saved and loaded again
// without asking the tools. Each file runs in a child process with a time limit; the corpus is
// split into shards (separate ctest cases), each running two files at a time. The tools' results
// on the originals come from the committed list of their answers, or from the oracle cache of the
// build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/PDFDocument.h"
#include "support/ChildRuns.h"
#include "support/CorpusReference.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using orvtest::CorpusEntry;

constexpr int kShards = 4;
constexpr int kJobsPerShard = 2;
constexpr int kFileSeconds = 300;  // per file: load, save and every oracle, under the sanitizers
constexpr int kToolSeconds = 90;

// Password arguments: qpdf's, and poppler's (tried as owner and as user password).
std::vector<std::string> QpdfArgs(const CorpusEntry& E, std::vector<std::string> Argv, const fs::path& File) {
  if (!E.password.empty()) Argv.push_back("--password=" + E.password);
  Argv.push_back(File.string());
  return Argv;
}
// Output goes to standard output (Tail "-" for pdftotext), never beside the file.
std::vector<std::string> PopplerArgs(const CorpusEntry& E, std::vector<std::string> Argv, const fs::path& File,
                                     const char* Tail = nullptr) {
  if (!E.password.empty()) Argv.insert(Argv.end(), {"-opw", E.password, "-upw", E.password});
  Argv.push_back(File.string());
  if (Tail) Argv.push_back(Tail);
  return Argv;
}

orvtest::ToolResult Run(const std::vector<std::string>& Argv) { return orvtest::RunTool(Argv, {}, kToolSeconds); }

std::string Head(const std::string& Text, size_t N = 400) { return Text.size() <= N ? Text : Text.substr(0, N) + "..."; }

// What a tool gave for one file: its exit code, a digest of its output, the form feeds in it
// (pdftotext ends every page with one) and its beginning (for messages and small reports).
struct TSeen {
  int Exit = -1;
  std::string Digest;
  long FormFeeds = 0;
  std::string Head;
  bool operator==(const TSeen& O) const { return Exit == O.Exit && Digest == O.Digest; }
};

TSeen Observe(const orvtest::ToolResult& R) {
  return {R.exit_code, orvtest::OutputDigest(R.out), static_cast<long>(std::count(R.out.begin(), R.out.end(), '\f')),
          R.out.substr(0, 4096)};
}

// The tools' answers on the original files do not depend on this code: those the committed list
// keeps (tests/support/corpus-reference.tsv) are read from it, the others come through the
// oracle cache of the build folder, shared with the other tests.
TSeen OnOriginal(const std::vector<std::string>& Argv) { return Observe(orvtest::RunOracle(Argv, {}, kToolSeconds)); }

// qpdf's --check: 0 without findings, 3 with warnings only, 2 with errors.
bool QpdfAccepts(int Exit) { return Exit == 0 || Exit == 3; }

int PdfInfoPages(const std::string& Out) {
  const size_t p = Out.find("Pages:");
  return p == std::string::npos ? -1 : std::atoi(Out.c_str() + p + 6);
}

// Loads, saves and compares one file; writes "load R", "save OK MS" and one "problem ..." or
// "excused ..." line per difference to Report.
void CheckFile(const CorpusEntry& E, std::FILE* Report) {
  const fs::path in = E.Path();
  const std::string bytes = orvtest::ReadFileBytes(in);
  const orvtest::CorpusFacts* facts = orvtest::FindCorpusFacts(orvtest::Sha256Of(bytes));
  TPDFDocument doc;
  const int32_t load = doc.LoadFromString(bytes, NativeToPath(E.password));
  std::fprintf(Report, "load %d\n", load);
  if (load != TPDFDocument::LoadOk) return;
  orvtest::TempDir dir;
  const fs::path out = dir / "saved.pdf";
  const auto start = std::chrono::steady_clock::now();
  const bool saved = doc.SaveToFile(NativeToPath(out.string()));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::fprintf(Report, "save %d %lld\n", saved ? 1 : 0, static_cast<long long>(ms.count()));
  if (!saved) {
    std::fprintf(Report, "problem the save failed\n");
    return;
  }
  if (!orvtest::InCorpusShare(E)) {
    // Outside the share compared with the tools (ORV_CORPUS_SHARE), the saved file must load again.
    TPDFDocument again;
    const int32_t reload = again.LoadFromString(orvtest::ReadFileBytes(out), NativeToPath(E.password));
    if (reload != TPDFDocument::LoadOk) std::fprintf(Report, "problem the saved file does not load: %d\n", reload);
    return;
  }
  // The original's answers: qpdf's check, pdftotext's text, pdfinfo's page count, qpdf's encryption.
  auto checkIn = [&] {
    return facts && facts->CheckExit ? *facts->CheckExit : OnOriginal(QpdfArgs(E, {"qpdf", "--check"}, in)).Exit;
  };
  auto textIn = [&] {
    if (!facts || !facts->TextExit) return OnOriginal(PopplerArgs(E, {"pdftotext", "-q"}, in, "-"));
    TSeen seen;
    seen.Exit = *facts->TextExit;
    seen.Digest = facts->TextDigest;
    seen.FormFeeds = facts->TextFormFeeds;
    return seen;
  };
  auto pagesIn = [&] {
    return facts && facts->PagesExit ? facts->Pages : PdfInfoPages(OnOriginal(PopplerArgs(E, {"pdfinfo"}, in)).Head);
  };
  auto encryptionIn = [&] {
    return facts && facts->EncryptionExit ? facts->Encryption
                                          : OnOriginal(QpdfArgs(E, {"qpdf", "--show-encryption"}, in)).Head;
  };
  auto problem = [&](const std::string& What) { std::fprintf(Report, "problem %s\n", What.c_str()); };
  // A difference is excused where the tools read the original differently from the loader: an
  // original that qpdf finds damaged (the tools repair it their own way), or a page that poppler
  // itself draws differently from one run to the next.
  auto excuse = [&](const std::string& What) { std::fprintf(Report, "excused %s\n", What.c_str()); };
  auto originalDamaged = [&] { return E.qpdf_rebuilt || checkIn() != 0; };
  auto differs = [&](const std::string& What) {
    if (originalDamaged()) excuse(What + " (damaged original)");
    else problem(What);
  };

  // qpdf accepts the saved file, unless it finds errors in the original as well.
  const orvtest::ToolResult check = Run(QpdfArgs(E, {"qpdf", "--check"}, out));
  if (!QpdfAccepts(check.exit_code) && QpdfAccepts(checkIn()))
    problem("qpdf --check: exit " + std::to_string(check.exit_code) + ": " + Head(check.out + check.err));

  // Text and page count.
  const TSeen text = textIn();
  if (text.Exit == 0) {
    const TSeen textOut = Observe(Run(PopplerArgs(E, {"pdftotext", "-q"}, out, "-")));
    if (textOut.FormFeeds != text.FormFeeds) {
      differs("pages " + std::to_string(textOut.FormFeeds) + ", original " + std::to_string(text.FormFeeds));
    } else if (!(textOut == text)) {
      // The list keeps no text: the original's beginning for the message comes from the tool.
      const std::string original = text.Head.empty() ? Observe(Run(PopplerArgs(E, {"pdftotext", "-q"}, in, "-"))).Head : text.Head;
      differs("pdftotext differs: " + Head(textOut.Head, 200) + " | original: " + Head(original, 200));
    }
  } else {
    const int pagesOriginal = pagesIn();
    const int pagesOut = PdfInfoPages(Run(PopplerArgs(E, {"pdfinfo"}, out)).out);
    if (pagesOriginal >= 0 && pagesOut != pagesOriginal)
      differs("pages " + std::to_string(pagesOut) + ", original " + std::to_string(pagesOriginal));
  }

  const std::vector<std::string> ppm = {"pdftoppm", "-q", "-r", "20", "-f", "1", "-l", "1", "-singlefile"};
  const bool pixelsListed = facts && facts->PixelsExit;
  TSeen pixelsIn;
  bool drawn = false;
  if (pixelsListed) {
    pixelsIn.Exit = *facts->PixelsExit;
    pixelsIn.Digest = facts->PixelsDigest;
    drawn = pixelsIn.Exit == 0 && facts->PixelsBytes > 0;
  } else {
    pixelsIn = OnOriginal(PopplerArgs(E, ppm, in));
    drawn = pixelsIn.Exit == 0 && !pixelsIn.Head.empty();
  }
  if (drawn) {
    const TSeen pixelsOut = Observe(Run(PopplerArgs(E, ppm, out)));
    if (!(pixelsOut == pixelsIn)) {
      const TSeen again = Observe(Run(PopplerArgs(E, ppm, in)));
      if (again == pixelsIn) {
        differs("first-page pixels differ");
      } else if (pixelsListed && !(again == pixelsOut)) {
        // The list's picture is not the one poppler draws here (other fonts, or a page drawn
        // differently each time): the original drawn twice here decides.
        if (Observe(Run(PopplerArgs(E, ppm, in))) == again) differs("first-page pixels differ");
        else excuse("first-page pixels (poppler draws the original differently each time)");
      } else if (!pixelsListed) {
        excuse("first-page pixels (poppler draws the original differently each time)");
      }
    }
  }

  if (E.encrypted) {
    const std::string encIn = encryptionIn();
    const std::string encOut = Run(QpdfArgs(E, {"qpdf", "--show-encryption"}, out)).out;
    if (encOut.empty() || encOut.find("not encrypted") != std::string::npos) problem("the saved file is not encrypted");
    else if (encOut != encIn) problem("encryption differs: " + Head(encOut) + " | original: " + Head(encIn));
  }
}

class CorpusSave : public testing::TestWithParam<int> {};

TEST_P(CorpusSave, LoadThenSaveLosesNothing) {
  ORV_REQUIRE_CORPUS();
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext", "pdftoppm"}) ORV_REQUIRE_TOOL(tool);
  std::vector<CorpusEntry> all = orvtest::CorpusManifest();
  ASSERT_FALSE(all.empty());
  // Read the committed list here, once, rather than in every child.
  orvtest::FindCorpusFacts("");
  // Shards of about equal work: files by size, dealt out in turn.
  std::sort(all.begin(), all.end(), [](const CorpusEntry& A, const CorpusEntry& B) { return A.bytes > B.bytes; });
  std::vector<CorpusEntry> entries;
  for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kShards) entries.push_back(all[i]);

  const auto outcomes = orvtest::RunInChildren(entries.size(), kJobsPerShard, kFileSeconds,
                                               [&](size_t I, std::FILE* Report) { CheckFile(entries[I], Report); });
  int loaded = 0, saved = 0, excused = 0, encrypted = 0;
  long long saveMs = 0;
  double childSeconds = 0;
  double slowest = 0;
  std::string slowestFile;
  for (size_t i = 0; i < entries.size(); ++i) {
    const orvtest::ChildOutcome& o = outcomes[i];
    EXPECT_TRUE(o.Clean) << entries[i].file << ": " << o.Status << "\n" << o.Report;
    if (o.Report.rfind("load 0\n", 0) == 0) {
      ++loaded;
      encrypted += entries[i].encrypted;
    }
    if (const size_t p = o.Report.find("save 1 "); p != std::string::npos) {
      ++saved;
      saveMs += std::atoll(o.Report.c_str() + p + 7);
    }
    childSeconds += o.Seconds;
    if (o.Report.find("excused") != std::string::npos) {
      ++excused;
      std::printf("%s: %s", entries[i].file.c_str(), o.Report.substr(o.Report.find("excused")).c_str());
    }
    EXPECT_EQ(o.Report.find("problem"), std::string::npos) << entries[i].file << "\n" << o.Report;
    if (o.Seconds > slowest) {
      slowest = o.Seconds;
      slowestFile = entries[i].file;
    }
  }
  std::printf(
      "shard %d: %zu files, %d loaded (%d encrypted), %d saved, %d with excused differences; saving %.1f s of %.1f s in "
      "the children; slowest %s (%.1f s)\n",
      GetParam(), entries.size(), loaded, encrypted, saved, excused, saveMs / 1000.0, childSeconds, slowestFile.c_str(), slowest);
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusSave, testing::Range(0, kShards));

}  // namespace
