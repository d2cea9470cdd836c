// Plain page text of the public corpus against pdftotext and mutool. For the first page of every
// file that both tools read, where the two agree with each other (word F1 of textcmp.py at least
// 0.95, 20 words or more), the extractor's plain text must reach 0.95 against one of them on at
// least 95 % of those pages. Pages whose difference the extractor intends are listed below with
// the reason and counted neither way. Each file runs in a child process with a time limit; the
// files are split into shards (ctest cases). Skipped without the corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/fonts/PDFExtractor.h"
#include "support/ChildRuns.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kShards = 4;
constexpr int kJobsPerShard = 2;
constexpr int kFileSeconds = 120;
constexpr int kToolSeconds = 30;
constexpr std::uint64_t kMaxFileBytes = 32u << 20;
constexpr double kAgree = 0.95;
constexpr int kMinWords = 20;

// Pages where the extractor's text differs from both tools by design, with the reason. The
// extractor reads the page's content (and the forms it draws) for its text operators only: it
// draws no annotations, follows neither the transformation matrix nor clipping nor the page box,
// has no vertical writing.
enum class TIntended { Annotations, Other };
const std::string kAnnotations =
    "the words missing are those of annotation appearances (form fields, free text, signatures, media), which are "
    "not page content; checked: against pdftotext on the page without its annotations the text reaches 0.95";
const std::map<std::string, std::pair<TIntended, std::string>> kIntended = {
    {"pdfjs/pr12828.pdf", {TIntended::Annotations, kAnnotations}},
    {"pdfjs/annotation-choice-widget.pdf", {TIntended::Annotations, kAnnotations}},
    {"pdfjs/annotation-text-widget.pdf", {TIntended::Annotations, kAnnotations}},
    {"pdfjs/multimedia_annotations.pdf", {TIntended::Annotations, kAnnotations}},
    {"pdfjs/freetexts.pdf", {TIntended::Annotations, kAnnotations}},
    {"pdfjs/bug854315.pdf", {TIntended::Annotations, kAnnotations}},
    {"pdfjs/issue18036.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/appearances-2.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/appearances-11.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/appearances-12.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/appearances-b.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/appearances-quack.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/fields-split-2.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/resource-from-dr-out.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/test80a1.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/minimal-signed-restrictions-removed.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/overlay-copy-annotations-p2.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/overlay-copy-annotations-p6.pdf", {TIntended::Annotations, kAnnotations}},
    {"qpdf/boxes-flattened.pdf", {TIntended::Annotations, kAnnotations}},
    {"pdfjs/comments.pdf", {TIntended::Annotations, kAnnotations}},
    {"pdfjs/tracemonkey_freetext.pdf", {TIntended::Annotations, kAnnotations}},
    {"pdfjs/tracemonkey_with_editable_annotations.pdf", {TIntended::Annotations, kAnnotations}},
    {"pdfjs/issue12295.pdf",
     {TIntended::Other, "rotated text: the blank and break rules measure x and y along the page, so text running "
                        "up the page breaks after each glyph"}},
    {"pdfjs/issue6387.pdf",
     {TIntended::Other, "vertical writing: the extractor writes every string as a horizontal run, the tools one "
                        "glyph per line"}},
    {"pdfjs/bug1771477.pdf",
     {TIntended::Other, "a CID font of the Adobe-Korea1 collection without a ToUnicode map: only Japanese CID data "
                        "is built in, so its Korean words are missing"}},
    {"pdfjs/pr12564.pdf",
     {TIntended::Other, "every run is placed by the transformation matrix (cm) at text position 0 0: the "
                        "extractor does not follow cm, so runs join with blanks where the tools join them"}},
    {"pdfjs/issue7454.pdf",
     {TIntended::Other, "a form drawn mostly outside the page by its cm: the extractor does not follow cm or "
                        "clipping, so it keeps text the tools leave off the page"}},
    {"pdfjs/issue1350.pdf",
     {TIntended::Other, "text placed above the page's 492-point MediaBox: the extractor does not clip to the page "
                        "box, so it keeps text the tools leave off the page"}},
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

// The figure computed here is the shared measure's: texts that differ in white space of every
// kind Python splits at (and one it does not), in compatibility forms that NFKC folds (ligatures,
// full-width letters, composed and decomposed accents), in invalid UTF-8, in repeated words, and
// empty texts; and pairs built at random from all of these.
TEST(TextMeasure, FigureComputedHereEqualsTheSharedMeasure) {
  if (!fs::exists(TextCmpScript())) GTEST_SKIP() << TextCmpScript() << " is absent";
  ORV_REQUIRE_TOOL("python3");
  orvtest::TempDir dir;
  const std::vector<std::string> pieces = {
      "word", "Word", "words", "the", "the the", "\xEF\xAC\x81nd" /* fi ligature */, "find",
      "\xEF\xBC\xA1\xEF\xBC\xA2" /* full-width AB */, "AB", "caf\xC3\xA9", "cafe\xCC\x81", "\xC2\xBD" /* 1/2 */,
      "1\xE2\x81\x84" "2", "x\xC2\xA0y" /* no-break space */, "x y", "a\xE3\x80\x80" "b" /* ideographic space */,
      "a\xE2\x80\xA8" "b", "a\x1c" "b", "a\xC2\x85" "b", "a\xE2\x80\x8B" "b" /* zero-width space: no split */,
      "bad\xFF", "bad\xC3", "bad\xED\xA0\x80", "bad\xC0\xAF", "bad\xE2\x82", "\xEF\xBB\xBF" "bom",
      "line\r\nbreak", "tab\tend", "\xE1\x84\x80\xE1\x85\xA1" /* Hangul jamo */, "\xEA\xB0\x80",
      "\xEF\xBB\xB7" /* Arabic ligature */, "x\xC2\xB2", "x2", "\xE2\x85\xA0" /* Roman numeral one */, "I"};
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"", ""}, {"", "word"}, {"word word word", "word"}, {"   ", "\n\t"}, {"\xEF\xAC\x81nd find", "find find"}};
  for (size_t i = 0; i < pieces.size(); ++i) pairs.push_back({pieces[i], pieces[(i + 1) % pieces.size()] + " " + pieces[i]});
  unsigned state = 12345;
  auto pick = [&] {
    state = state * 1103515245u + 12345u;
    return pieces[(state >> 16) % pieces.size()];
  };
  for (int i = 0; i < 12; ++i) {
    std::string a, b;
    for (int k = 0; k < 12; ++k) a += pick() + (k % 3 ? " " : "\n");
    for (int k = 0; k < 10; ++k) b += pick() + " ";
    pairs.push_back({a, b});
  }
  int compared = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    orvtest::WriteFileBytes(dir / "a.txt", pairs[i].first);
    orvtest::WriteFileBytes(dir / "b.txt", pairs[i].second);
    const double shared = orvtest::TextCmp(dir / "a.txt", dir / "b.txt", 30);
    ASSERT_GE(shared, 0) << "the shared measure failed on pair " << i;
    EXPECT_DOUBLE_EQ(orvtest::TextCmpHere(dir / "a.txt", dir / "b.txt"), shared)
        << "pair " << i << ": \"" << pairs[i].first << "\" | \"" << pairs[i].second << "\"";
    compared += shared > 0 && shared < 1;
  }
  EXPECT_GT(compared, 20);  // the table holds partial agreements, not only identities and disjoint texts
  EXPECT_EQ(orvtest::TextCmpHere(dir / "a.txt", dir / "absent.txt"), -1);
}

class PageTextCorpus : public ::testing::TestWithParam<int> {};

TEST_P(PageTextCorpus, FirstPagesAgreeWithPdftotextOrMutool) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdftotext");
  ORV_REQUIRE_TOOL("mutool");
  ORV_REQUIRE_TOOL("python3");
  ORV_REQUIRE_TOOL("qpdf");
  if (!fs::exists(TextCmpScript())) GTEST_SKIP() << TextCmpScript() << " is absent";
  static const std::vector<orvtest::CorpusEntry> all = Files();
  std::vector<orvtest::CorpusEntry> files;
  // ORV_TEXT_CORPUS_FILTER keeps the files whose path contains the text (for reruns by hand).
  const char* only = std::getenv("ORV_TEXT_CORPUS_FILTER");
  for (size_t i = 0; i < all.size(); ++i)
    if (static_cast<int>(i % kShards) == GetParam() && (!only || all[i].file.find(only) != std::string::npos))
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

    TPDFDocument doc;
    if (doc.LoadFromString(orvtest::ReadFileBytes(pdf), UTF8ToWide(entry.password)) != TPDFDocument::LoadOk) {
      std::fprintf(report, "LOW %s: 0 (the document does not load)\n", entry.file.c_str());
      return;
    }
    std::u16string text;
    GetPageText(doc, 1, 0, text);
    orvtest::WriteFileBytes(tmp / "ours.txt", WideToUTF8(text));
    const double a = TextCmp(tmp / "ours.txt", tmp / "poppler.txt");
    const double b = TextCmp(tmp / "ours.txt", tmp / "mupdf.txt");
    const double best = std::max(a, b);
    // ORV_TEXT_CORPUS_DUMP names a folder that receives the three texts of each page (by hand).
    if (const char* dump = std::getenv("ORV_TEXT_CORPUS_DUMP")) {
      std::string stem = entry.file;
      for (char& c : stem)
        if (c == '/') c = '_';
      for (const char* kind : {"ours", "poppler", "mupdf"})
        fs::copy_file(tmp / (std::string(kind) + ".txt"), fs::path(dump) / (stem + "." + kind + ".txt"),
                      fs::copy_options::overwrite_existing);
    }
    const char* verdict = best >= kAgree ? "OK" : "LOW";
    const auto intended = kIntended.find(entry.file);
    if (best < kAgree && intended != kIntended.end()) {
      verdict = "INTENDED";
      if (intended->second.first == TIntended::Annotations) {
        // The page without its annotations (the /Annots key renamed in qpdf's uncompressed form,
        // whose objects lie outside object streams) must agree with our text.
        argv = {"qpdf", "--qdf", "--object-streams=disable", "--decrypt"};
        if (!entry.password.empty()) argv.push_back("--password=" + entry.password);
        argv.insert(argv.end(), {pdf.string(), (tmp / "qdf.pdf").string()});
        const int qpdfExit = orvtest::RunTool(argv, {}, kToolSeconds).exit_code;
        std::string bytes = qpdfExit == 0 || qpdfExit == 3 ? orvtest::ReadFileBytes(tmp / "qdf.pdf") : std::string();
        for (size_t at = bytes.find("/Annots"); at != std::string::npos; at = bytes.find("/Annots", at + 7))
          bytes[at + 1] = 'X';
        orvtest::WriteFileBytes(tmp / "bare.pdf", bytes);
        argv = {"pdftotext", "-q", "-f", "1", "-l", "1", "-raw", "-nopgbrk", "-enc", "UTF-8"};
        if (!entry.password.empty()) argv.insert(argv.end(), {"-upw", entry.password});
        argv.insert(argv.end(), {(tmp / "bare.pdf").string(), (tmp / "bare.txt").string()});
        const bool made = orvtest::RunTool(argv, {}, kToolSeconds).exit_code == 0;
        const double bare = made ? TextCmp(tmp / "ours.txt", tmp / "bare.txt") : -1;
        if (bare < kAgree) verdict = "LOW";
        std::fprintf(report, "  (without annotations %.2f)\n", bare);
      }
    }
    std::fprintf(report, "%s %s: %.2f (pdftotext %.2f, mutool %.2f)\n", verdict, entry.file.c_str(), best, a, b);
  });

  int ok = 0, low = 0, intended = 0, crashed = 0;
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
      else if (line.rfind("INTENDED ", 0) == 0) ++intended;
      else if (line.rfind("LOW ", 0) == 0) ++low;
      if (verbose || line.rfind("LOW ", 0) == 0 || line.rfind("INTENDED ", 0) == 0) {
        std::cout << line << "\n";
        for (const auto& [file, why] : kIntended)
          if (line.rfind("INTENDED " + file + ":", 0) == 0) std::cout << "  intended: " << why.second << "\n";
      }
    }
  }
  const int counted = ok + low;
  std::cout << "shard " << GetParam() << ": " << ok << " of " << counted << " pages reach " << kAgree << ", " << intended
            << " differ by design, " << crashed << " files crashed or timed out\n";
  // At least 95 % of the counted pages of this shard.
  EXPECT_GE(ok * 100, counted * 95) << ok << " of " << counted;
}

INSTANTIATE_TEST_SUITE_P(Shards, PageTextCorpus, ::testing::Range(0, kShards));

}  // namespace
