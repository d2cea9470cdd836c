// Page text of files read object by object (the engine interface's ReadPageTextFromFile, which the
// driver's text command prints) against pdftotext and mutool, with the measure of the whole-file
// page text: for the first page of every fourth corpus file that both tools read, where the two
// agree with each other (word F1 of textcmp.py at least 0.95, 20 words or more) and the extractor
// reaches 0.95 on the page read whole (the measure of the extractor itself), the text read object
// by object must reach 0.95 against one of them too, on at least 95 % of those pages. Pages the
// extractor itself does not reach are reported and counted neither way. Each file runs in a child
// process with a time limit; the files are split into shards (ctest cases). Skipped without the
// corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/fonts/PDFExtractor.h"
#include "support/ChildRuns.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kShards = 2;
constexpr size_t kStride = 4;  // every fourth file: the whole-file test reads them all
constexpr int kJobsPerShard = 2;
constexpr int kFileSeconds = 120;
constexpr int kToolSeconds = 30;
constexpr std::uint64_t kMaxFileBytes = 32u << 20;
constexpr double kAgree = 0.95;
constexpr int kMinWords = 20;

// Pages whose text differs from both tools by design.
const std::map<std::string, std::string> kIntended = {
};

std::vector<orvtest::CorpusEntry> Files() {
  std::vector<orvtest::CorpusEntry> out;
  for (const auto& e : orvtest::ComparedCorpus())
    if (e.pdfinfo_pages > 0 && e.bytes <= kMaxFileBytes && e.file.size() > 4 &&
        e.file.substr(e.file.size() - 4) == ".pdf")
      out.push_back(e);
  return out;
}

// textcmp.py's figure computed in this process (TextMeasure.FigureComputedHereEqualsTheSharedMeasure).
double TextCmp(const fs::path& A, const fs::path& B) { return orvtest::TextCmpHere(A, B); }
using orvtest::TextCmpScript;
using orvtest::WordCount;

class FileTextCorpus : public ::testing::TestWithParam<int> {};

TEST_P(FileTextCorpus, FirstPagesAgreeWithPdftotextOrMutool) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdftotext");
  ORV_REQUIRE_TOOL("mutool");
  ORV_REQUIRE_TOOL("python3");
  if (!fs::exists(TextCmpScript())) GTEST_SKIP() << TextCmpScript() << " is absent";
  static const std::vector<orvtest::CorpusEntry> all = Files();
  std::vector<orvtest::CorpusEntry> files;
  // ORV_TEXT_CORPUS_FILTER keeps the files whose path contains the text (for reruns by hand).
  const char* only = std::getenv("ORV_TEXT_CORPUS_FILTER");
  for (size_t i = 0; i < all.size(); ++i)
    if (i % kStride == 0 && static_cast<int>((i / kStride) % kShards) == GetParam() && (!only || all[i].file.find(only) != std::string::npos))
      files.push_back(all[i]);
  const bool verbose = std::getenv("ORV_TEXT_CORPUS_VERBOSE") != nullptr;

  auto outcomes = orvtest::RunInChildren(files.size(), kJobsPerShard, kFileSeconds, [&](size_t index, std::FILE* report) {
    const auto& entry = files[index];
    const fs::path pdf = entry.Path();
    orvtest::TempDir tmp;
    std::vector<std::string> argv = {"pdftotext", "-f", "1", "-l", "1", "-raw", "-nopgbrk", "-enc", "UTF-8"};
    if (!entry.password.empty()) argv.insert(argv.end(), {"-upw", entry.password});
    argv.insert(argv.end(), {pdf.string(), (tmp / "poppler.txt").string()});
    // The page-text and file-text sweeps ask the same of both tools: one run serves both.
    if (orvtest::RunOracle(argv, tmp.Path(), kToolSeconds).exit_code != 0) return;
    argv = {"mutool", "draw", "-q", "-F", "txt", "-o", (tmp / "mupdf.txt").string()};
    if (!entry.password.empty()) argv.insert(argv.end(), {"-p", entry.password});
    argv.insert(argv.end(), {pdf.string(), "1"});
    if (orvtest::RunOracle(argv, tmp.Path(), kToolSeconds).exit_code != 0) return;
    const std::string poppler = orvtest::ReadFileBytes(tmp / "poppler.txt");
    if (WordCount(poppler) < kMinWords) return;
    const double between = TextCmp(tmp / "poppler.txt", tmp / "mupdf.txt");
    if (between < kAgree) return;

    TOrvelPDF engine;
    const std::u16string text =
        engine.ReadPageTextFromFile(NativeToPath(pdf.string()), UTF8ToWide(entry.password), 1, 0);
    if (engine.LastErrorCode() != 0) {
      std::fprintf(report, "LOW %s: 0 (error %d)\n", entry.file.c_str(), static_cast<int>(engine.LastErrorCode()));
      return;
    }
    orvtest::WriteFileBytes(tmp / "ours.txt", WideToUTF8(text));
    const double a = TextCmp(tmp / "ours.txt", tmp / "poppler.txt");
    const double b = TextCmp(tmp / "ours.txt", tmp / "mupdf.txt");
    const double best = std::max(a, b);
    // The same extractor over the page read whole.
    double whole = 0;
    {
      TPDFDocument doc;
      std::u16string wholeText;
      if (doc.LoadFromString(orvtest::ReadFileBytes(pdf), UTF8ToWide(entry.password)) == TPDFDocument::LoadOk &&
          GetPageText(doc, 1, 0, wholeText)) {
        orvtest::WriteFileBytes(tmp / "whole.txt", WideToUTF8(wholeText));
        whole = std::max(TextCmp(tmp / "whole.txt", tmp / "poppler.txt"), TextCmp(tmp / "whole.txt", tmp / "mupdf.txt"));
      }
    }
    if (whole < kAgree && best < kAgree) {
      std::fprintf(report, "BASE %s: %.2f (read whole %.2f)\n", entry.file.c_str(), best, whole);
      return;
    }
    // ORV_TEXT_CORPUS_DUMP names a folder that receives the three texts of each page (by hand).
    if (const char* dump = std::getenv("ORV_TEXT_CORPUS_DUMP")) {
      std::string stem = entry.file;
      for (char& c : stem)
        if (c == '/') c = '_';
      for (const char* kind : {"ours", "poppler", "mupdf"})
        fs::copy_file(tmp / (std::string(kind) + ".txt"), fs::path(dump) / (stem + "." + kind + ".txt"),
                      fs::copy_options::overwrite_existing);
    }
    const char* verdict = best >= kAgree ? "OK" : kIntended.count(entry.file) ? "INTENDED" : "LOW";
    std::fprintf(report, "%s %s: %.2f (pdftotext %.2f, mutool %.2f)\n", verdict, entry.file.c_str(), best, a, b);
  });

  int ok = 0, low = 0, intended = 0, crashed = 0, base = 0;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i].Clean) {
      ++crashed;
      ADD_FAILURE() << files[i].file << ": " << outcomes[i].Status << "\n" << outcomes[i].Report;
      continue;
    }
    std::istringstream in(outcomes[i].Report);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("OK ", 0) == 0) ++ok;
      else if (line.rfind("BASE ", 0) == 0) ++base;
      else if (line.rfind("INTENDED ", 0) == 0) ++intended;
      else if (line.rfind("LOW ", 0) == 0) ++low;
      if (verbose || line.rfind("LOW ", 0) == 0 || line.rfind("INTENDED ", 0) == 0) std::cout << line << "\n";
    }
  }
  const int counted = ok + low;
  std::cout << "shard " << GetParam() << ": " << ok << " of " << counted << " pages reach " << kAgree << ", " << intended
            << " differ by design, " << base << " not reached by the extractor on the whole file either, " << crashed << " files crashed or timed out\n";
  // At least 95 % of the counted pages of this shard.
  EXPECT_GE(ok * 100, counted * 95) << ok << " of " << counted;
}

INSTANTIATE_TEST_SUITE_P(Shards, FileTextCorpus, ::testing::Range(0, kShards));

}  // namespace
