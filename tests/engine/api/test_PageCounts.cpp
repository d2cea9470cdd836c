// The page count of a document is the number of pages its tree really holds, through both reading
// paths (the whole-file document behind CountPages and the direct-access document behind the page
// text of a file, copies and merges): a /Count larger than the pages reachable from the root is
// not believed, so a tiny file that claims ten billion pages ends every loop over its pages at
// once. Every page that the count names is found, also where the /Counts of inner nodes lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <sys/resource.h>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

namespace {

namespace fs = std::filesystem;

const std::string kDriver = std::string(ORV_BINARY_DIR) + "/tools/pdfdriver";

// A file whose root /Pages is object 2 with RootText; pages are objects 10, 12, 14, ... each
// showing "Page K" (K its place in the list), their content one object after them; Extra adds
// inner nodes (object number, text).
std::string TreeFile(const std::string& RootText, int32_t Pages,
                     const std::vector<std::pair<int32_t, std::string>>& Extra = {}) {
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, RootText);
  b.Add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (const auto& [number, text] : Extra) b.Add(number, text);
  for (int32_t k = 1; k <= Pages; ++k) {
    const int32_t n = 8 + 2 * k;
    const std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(k) + ") Tj ET";
    b.Add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                 std::to_string(n + 1) + " 0 R >>");
    b.Add(n + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  return b.WithTable("/Root 1 0 R");
}

struct TTreeCase {
  const char* Name;
  std::string File;
  int32_t Count;                  // pages both paths report
  std::vector<int32_t> PageText;  // the K of "Page K" shown by pages 1..Count
};

// A root whose first kid is a /Pages node with a /Kids array that is an object of its own, shared
// by Nodes more /Pages nodes that all name it as their /Kids; the root's second kid is the one page.
std::string SharedKidsFile(int32_t Nodes) {
  std::vector<std::pair<int32_t, std::string>> extra = {
      {4, "<< /Type /Pages /Parent 2 0 R /Kids 5 0 R /Count 0 >>"}};
  std::string shared = "[";
  for (int32_t k = 0; k < Nodes; ++k) {
    shared += std::to_string(100 + k) + " 0 R ";
    extra.emplace_back(100 + k, "<< /Type /Pages /Parent 4 0 R /Kids 5 0 R /Count 0 >>");
  }
  extra.emplace_back(5, shared + "]");
  return TreeFile("<< /Type /Pages /Kids [4 0 R 10 0 R] /Count 1000000 >>", 1, extra);
}

std::vector<TTreeCase> TreeCases() {
  return {
      {"ten billion claimed, one held", TreeFile("<< /Type /Pages /Kids [10 0 R] /Count 9999999999 >>", 1), 1, {1}},
      {"five claimed, two held", TreeFile("<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 5 >>", 2), 2, {1, 2}},
      // Fewer claimed than held: the claim stands.
      {"one claimed, two held", TreeFile("<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 1 >>", 2), 1, {1}},
      {"kids that come back to the root",
       TreeFile("<< /Type /Pages /Kids [4 0 R 10 0 R] /Count 2147483647 >>", 1,
                {{4, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R] /Count 2147483647 >>"}}),
       1, {1}},
      // The inner node claims no pages: the descent by /Count passes it, the count of the held
      // pages finds them inside it.
      {"inner node whose count lies",
       TreeFile("<< /Type /Pages /Kids [4 0 R 14 0 R] /Count 1000 >>", 3,
                {{4, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 12 0 R] /Count 0 >>"}}),
       3, {1, 2, 3}},
      // Walked once however many nodes name it, by both paths (the time limit below).
      {"inner nodes that share one kids array", SharedKidsFile(1500), 1, {1}},
  };
}

TEST(PageCounts, BothReadingPathsCountTheHeldPages) {
  orvtest::TempDir dir;
  for (const TTreeCase& c : TreeCases()) {
    SCOPED_TRACE(c.Name);
    const fs::path file = dir / "tree.pdf";
    orvtest::WriteFileBytes(file, c.File);
    const double start = orvtest::ThreadCpuSeconds();  // the work done, whatever else runs
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenFile(NativeToPath(file.string()), u""), 1);
    EXPECT_EQ(engine.CountPages(), c.Count);
    for (int32_t n = 1; n <= std::min(engine.CountPages(), c.Count + 1); ++n) {
      ASSERT_EQ(engine.MakePageCurrent(n), 1) << "page " << n;
      EXPECT_EQ(engine.CurrentPageNumber(), n);
    }
    // The page text of the file, read object by object: every counted page, and nothing after.
    TOrvelPDF reader;
    for (int32_t n = 1; n <= c.Count; ++n) {
      const std::u16string text = reader.ReadPageTextFromFile(NativeToPath(file.string()), u"", n, 0);
      EXPECT_NE(text.find(u"Page " + NativeToPath(std::to_string(c.PageText[n - 1]))), std::u16string::npos)
          << "page " << n << ": " << WideToUTF8(text);
    }
    EXPECT_EQ(reader.ReadPageTextFromFile(NativeToPath(file.string()), u"", c.Count + 1, 0), u"");
    EXPECT_LT(orvtest::ThreadCpuSeconds() - start, 5.0);
  }
}

// Copies, merges and the text command go through every page: the claimed ten billion end in time,
// and what they write counts the pages that are there.
TEST(PageCounts, CopiesMergesAndTheTextCommandEndWithTheHeldPages) {
  orvtest::TempDir dir;
  const fs::path claimed = dir / "claimed.pdf";
  orvtest::WriteFileBytes(claimed, TreeCases()[0].File);
  const fs::path two = dir / "two.pdf";
  orvtest::WriteFileBytes(two, TreeFile("<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 2 >>", 2));
  const auto pagesOf = [](const fs::path& File) {
    TOrvelPDF engine;
    return engine.OpenFile(NativeToPath(File.string()), u"") == 1 ? engine.CountPages() : -1;
  };

  TOrvelPDF engine;
  const fs::path copy = dir / "copy.pdf";
  ASSERT_EQ(engine.CopyPageRangesToFile(NativeToPath(claimed.string()), u"", NativeToPath(copy.string()),
                                        u"1-2147483647"),
            1);
  EXPECT_EQ(pagesOf(copy), 1);
  const fs::path merged = dir / "merged.pdf";
  ASSERT_EQ(engine.MergeTwoFiles(NativeToPath(two.string()), NativeToPath(claimed.string()), NativeToPath(merged.string())), 1);
  EXPECT_EQ(pagesOf(merged), 3);
  const fs::path mergedFirst = dir / "merged-first.pdf";
  ASSERT_EQ(engine.MergeTwoFiles(NativeToPath(claimed.string()), NativeToPath(two.string()),
                                 NativeToPath(mergedFirst.string())),
            1);
  EXPECT_EQ(pagesOf(mergedFirst), 3);
  ASSERT_EQ(engine.OpenFile(NativeToPath(claimed.string()), u""), 1);
  ASSERT_EQ(engine.ExtractPagesAsNewDocument(1, engine.CountPages()), 1);
  EXPECT_EQ(engine.CountPages(), 1);
  if (orvtest::HaveTool("qpdf")) {
    for (const fs::path& f : {copy, merged, mergedFirst}) {
      const auto r = orvtest::RunTool({"qpdf", "--show-npages", f.string()});
      EXPECT_EQ(r.out, f == copy ? "1\n" : "3\n") << f.filename() << r.err;
    }
  }

  // The text command on it does about as much work as on a file of two real pages (its own start
  // included; ten billion pages would take hours): the processors' time of the command, which
  // other programs on the machine do not add to.
  const auto childrenCpu = [] {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  const auto textTime = [&](const fs::path& File, std::string& Out) {
    const auto start = childrenCpu();
    const auto r = orvtest::RunTool({kDriver, "text", File.string()}, {}, 120);
    EXPECT_EQ(r.exit_code, 0) << File.filename() << r.err;
    Out = r.out;
    return childrenCpu() - start;
  };
  std::string text;
  const auto twoPages = textTime(two, text);
  const auto took = textTime(claimed, text);
  EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
  EXPECT_LT(took, std::chrono::seconds(1) + 3 * twoPages);
}

// The public file that showed the fault (one page, /Count 9999999999), when the corpus is there:
// one page, and the text command ends (it ran for hours).
TEST(PageCounts, CorpusFileThatClaimsTenBillionPages) {
  const fs::path file = fs::path(ORV_CORPUS_DIR) / "pdfjs" / "poppler-67295-0.pdf";
  if (!fs::exists(file)) GTEST_SKIP() << "corpus file absent: " << file;
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(NativeToPath(file.string()), u""), 1);
  EXPECT_EQ(engine.CountPages(), 1);
  const auto r = orvtest::RunTool({kDriver, "text", file.string()}, {}, 120);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("TestString123"), std::string::npos) << r.out;
}

}  // namespace
