// The public corpus through the page tree. Every file is walked: the page count, a sample of pages
// selected and measured, the page number of each sampled page's reference. For the files that qpdf and pdfinfo open with the same
// page count without rebuilding their cross-reference, the count must be qpdf's and the sampled
// page sizes pdfinfo's MediaBox sizes; deleting the first page must lower the count by one and
// leave every stream that the rest of the document reaches exactly as it was.
//
// The files run one after the other in this process (a child process per file costs far more than
// the work under the sanitizers); the oracle runs first, on a few threads. A file that takes too
// long or crashes is named on the error output before the process ends. The loader's own corpus
// test isolates every file in a child process.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_CORPUS_DEATH_CALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_CORPUS_DEATH_CALLBACK 1
#endif
#endif
#ifdef ORV_CORPUS_DEATH_CALLBACK
#include <sanitizer/common_interface_defs.h>
#endif

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "support/TestSupport.h"

namespace {

using orvtest::CorpusEntry;

constexpr int kFileSeconds = 120;  // per file, under the sanitizers
constexpr uint64_t kDeleteCheckBytes = 4u << 20;  // files up to this size get the deletion check

// Files whose pages pdfinfo does not read although qpdf counts them: their sizes are not compared.
const std::map<std::string, std::string> kSizesUnknownToPdfinfo = {
    {"qpdf/direct-pages.pdf", "page dictionaries written directly into /Kids"},
};
// Trees whose /Kids come back to a node: the oracles' repair makes a page of the node met twice,
// the page tree counts only the pages it really holds (a /Count above them is not believed). The
// count is all that differs, and it is below the oracles'.
const std::map<std::string, std::string> kFewerPagesHeld = {
    {"pdfjs/Pages-tree-refs.pdf", "a /Kids cycle below the root; one page held"},
    {"qpdf/deep-pages.pdf", "the deepest node lists itself as its only kid; no page held"},
};
// Files the loader reads differently from the oracles; the loader's own tests cover them.
const std::map<std::string, std::string> kLoaderDifferences = {
    {"qpdf/bad34.pdf", "the cross-reference offset of the page object points at another object"},
    {"qpdf/indirect-r-arg.pdf", "does not load"},
};

bool Qualifies(const CorpusEntry& E) {
  return E.qpdf_pages >= 0 && E.qpdf_pages == E.pdfinfo_pages && !E.qpdf_rebuilt;
}

// The pages sampled in a document of Count pages: the first, the middle and the last.
std::vector<int32_t> Sample(int32_t Count) {
  std::set<int32_t> pages;
  if (Count >= 1) pages = {1, Count / 2 + 1, Count};
  return {pages.begin(), pages.end()};
}

// pdfinfo's MediaBox sizes (width, height) of pages First .. Last, by page number.
std::map<int32_t, std::pair<double, double>> PdfinfoSizes(const CorpusEntry& E, int32_t First, int32_t Last) {
  std::vector<std::string> argv = {"pdfinfo", "-box", "-f", std::to_string(First), "-l", std::to_string(Last)};
  if (!E.password.empty()) argv.insert(argv.end(), {"-upw", E.password});
  argv.push_back(E.Path().string());
  std::map<int32_t, std::pair<double, double>> sizes;
  std::istringstream lines(orvtest::RunOracle(argv, {}, 60).out);
  for (std::string line; std::getline(lines, line);) {
    int page = 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (std::sscanf(line.c_str(), "Page %d MediaBox: %lf %lf %lf %lf", &page, &x1, &y1, &x2, &y2) == 5)
      sizes[page] = {std::fabs(x2 - x1), std::fabs(y2 - y1)};
  }
  return sizes;
}

// Raw data of every stream reachable from the trailer without entering Skip.
std::map<const TPDFStream*, std::string> ReachableStreams(TPDFDocument& Doc, const TPDFObject* Skip) {
  std::map<const TPDFStream*, std::string> streams;
  std::unordered_set<const TPDFObject*> seen;
  std::vector<TPDFObject*> stack{Doc.Trailer};
  while (!stack.empty()) {
    TPDFObject* v = stack.back();
    stack.pop_back();
    if (auto* ref = PDFCast<TPDFIndRef>(v)) v = ref->Resolve();
    if (v == nullptr || v == Skip || !seen.insert(v).second) continue;
    if (auto* d = PDFCast<TPDFDictionary>(v)) {
      for (const auto& e : d->GetEntries()) stack.push_back(e.Value);
    } else if (auto* a = PDFCast<TPDFArray>(v)) {
      for (int32_t i = 0; i < a->GetCount(); ++i) stack.push_back(a->GetItem(i));
    } else if (auto* s = PDFCast<TPDFStream>(v)) {
      streams[s] = s->Data;
      stack.push_back(s->Dictionary);
    }
  }
  return streams;
}

// Checks one file: "loaded R", "count N" and one "problem ..." line per mismatch with the oracle.
std::string CheckFile(const CorpusEntry& E, bool Compare, const std::map<int32_t, std::pair<double, double>>& Oracle) {
  std::string out;
  auto note = [&out](const char* Format, auto... Args) {
    char line[256];
    std::snprintf(line, sizeof line, Format, Args...);
    out += line;
    out += '\n';
  };
  TPDFDocument doc;
  const int32_t result = doc.LoadFromString(orvtest::ReadFileBytes(E.Path()), UTF8ToWide(E.password));
  note("loaded %d", result);
  TPDFPageTree* tree = PageTreeOf(doc);
  if (result != 0 || tree == nullptr) return out;
  const int32_t count = tree->PageCount();
  note("count %d", count);
  if (Compare && count != E.qpdf_pages) note("problem page count %d, qpdf %d", count, E.qpdf_pages);

  for (int32_t n : Sample(count)) {
    tree->SelectPage(n);
    const double width = tree->PageWidth();
    const double height = tree->PageHeight();
    (void)tree->ContentText();
    (void)tree->GetResources();
    if (tree->CurrentPage() != n) {
      if (Compare) note("problem page %d not found", n);
      continue;
    }
    // The number of the page's reference leads back to the same page (a page written directly
    // into /Kids has no reference). The document's search behind it visits every page, so it runs
    // only where the count is plausible.
    if (count <= 5000 && tree->CurrentPageDictionary()->IsIndirect) {
      const int32_t back = tree->PageNumberOfRef(tree->GetPageRef(n));
      if (tree->GetPage(back) != tree->CurrentPageDictionary()) note("problem page %d: its reference gives page %d", n, back);
    }
    if (!Compare || kSizesUnknownToPdfinfo.count(E.file) != 0) continue;
    auto it = Oracle.find(n);
    if (it == Oracle.end()) {
      note("problem pdfinfo shows no MediaBox of page %d", n);
      continue;
    }
    const auto [w, h] = it->second;
    if (std::fabs(w - width) > 0.006 || std::fabs(h - height) > 0.006)
      note("problem page %d size %.2f x %.2f, pdfinfo %.2f x %.2f", n, width, height, w, h);
  }

  // Deleting page 1 touches nothing that the remaining document reaches.
  if (!Compare || count < 2 || E.bytes > kDeleteCheckBytes) return out;
  TPDFDictionary* first = tree->GetPage(1);
  if (first == nullptr) return out;
  const auto before = ReachableStreams(doc, first);
  tree->DeletePages(1, 1);
  if (tree->PageCount() != count - 1) note("problem count after deleting page 1: %d, expected %d", tree->PageCount(), count - 1);
  for (const auto& [stream, data] : before)
    if (stream->Data != data)
      note("problem deleting page 1 changed stream %d (%zu bytes, was %zu)", stream->ObjectNumber, stream->Data.size(),
           data.size());
  return out;
}

// The file being checked, named on the error output when the process dies or the file hangs.
std::atomic<const char*> gCurrentFile{nullptr};
std::atomic<int64_t> gFileStart{0};

void NameCurrentFile() {
  if (const char* file = gCurrentFile.load()) std::fprintf(stderr, "\n*** while checking %s\n", file);
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(CorpusPages, PageCountsAndSizesMatchTheOracles) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdfinfo");
  const std::vector<CorpusEntry> entries = orvtest::CorpusManifest();
  ASSERT_FALSE(entries.empty());
  // Encrypted files qualify once a security handler is installed.
  const bool canDecrypt = static_cast<bool>(TPDFDocument::DefaultSecurityHandlerFactory());
  std::vector<bool> compare(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    compare[i] = Qualifies(entries[i]) && (canDecrypt || !entries[i].encrypted) &&
                 kLoaderDifferences.count(entries[i].file) == 0;

  // The oracle's sizes of the sampled pages, a few files at a time.
  std::vector<std::map<int32_t, std::pair<double, double>>> oracle(entries.size());
  {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned jobs = std::clamp(orvtest::UsableProcessors() / 2, 2u, 4u);
    for (unsigned j = 0; j < jobs; ++j)
      workers.emplace_back([&] {
        for (size_t i = next++; i < entries.size(); i = next++) {
          const std::vector<int32_t> sample = Sample(entries[i].qpdf_pages);
          if (compare[i] && !sample.empty()) oracle[i] = PdfinfoSizes(entries[i], sample.front(), sample.back());
        }
      });
    for (std::thread& w : workers) w.join();
  }

  // A watchdog for files that hang; the sanitizers name the file when they end the process.
#ifdef ORV_CORPUS_DEATH_CALLBACK
  __sanitizer_set_death_callback(NameCurrentFile);
#endif
  std::atomic<bool> done{false};
  std::thread watchdog([&done] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (gCurrentFile.load() != nullptr && NowSeconds() - gFileStart.load() > kFileSeconds) {
        NameCurrentFile();
        std::fprintf(stderr, "*** still running after %d s\n", kFileSeconds);
        std::abort();
      }
    }
  });

  int compared = 0, matched = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const CorpusEntry& e = entries[i];
    gFileStart = NowSeconds();
    gCurrentFile = e.file.c_str();
    const std::string report = CheckFile(e, compare[i], oracle[i]);
    gCurrentFile = nullptr;
    if (!compare[i]) continue;
    ++compared;
    const bool loaded = report.rfind("loaded 0\n", 0) == 0;
    EXPECT_TRUE(loaded) << e.file << " did not load: " << report.substr(0, 20);
    int problems = 0;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("problem", 0) != 0) continue;
      ++problems;
    }
    if (kFewerPagesHeld.count(e.file) != 0) {
      const bool fewer = report.find("problem page count ") != std::string::npos &&
                         std::stoi(report.substr(report.find("count ") + 6)) < e.qpdf_pages;
      EXPECT_TRUE(fewer && problems == 1) << e.file << " (" << kFewerPagesHeld.at(e.file) << ")\n" << report;
      continue;
    }
    EXPECT_EQ(problems, 0) << e.file << "\n" << report.substr(0, 2000);
    matched += loaded && problems == 0;
  }
  done = true;
  watchdog.join();
  std::printf("%d files compared with qpdf and pdfinfo, %d matched\n", compared, matched);
}

}  // namespace
