// Document information and page rotation of the public corpus, compared with what pdfinfo reads
// (as the committed list of the tools' answers keeps it, tests/support/corpus-reference.tsv).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "support/CorpusReference.h"
#include "support/TestSupport.h"

namespace {

// Files pdfinfo reads in a few seconds; larger ones add nothing to this check.
constexpr std::uint64_t kMaxBytes = 20u << 20;

// The value pdfinfo prints for Field, "<absent>" when it prints none.
std::string Field(const std::string& Output, const std::string& Name) {
  const std::string text = "\n" + Output;
  const std::string label = "\n" + Name + ":";
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return "<absent>";
  const std::size_t start = text.find_first_not_of(' ', at + label.size());
  const std::size_t end = text.find('\n', start);
  return text.substr(start, end - start);
}

// pdfinfo prints a value after blanks of padding and up to the line end, so values with control
// characters or with blanks at either end cannot be told from its output and are left out.
bool Comparable(const std::string& Value) {
  for (unsigned char c : Value)
    if (c < 0x20) return false;
  return Value.empty() || (Value.front() != ' ' && Value.back() != ' ');
}

TEST(CorpusInfo, InformationAndRotationMatchPdfinfo) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdfinfo");
  const std::vector<std::string> keys = {"Title", "Subject", "Keywords", "Author", "Creator", "Producer"};
  int files = 0;
  int values = 0;
  int rotations = 0;
  for (const orvtest::CorpusEntry& entry : orvtest::CorpusManifest()) {
    if (entry.pdfinfo_pages <= 0 || entry.bytes > kMaxBytes) continue;
    const std::string bytes = orvtest::ReadFileBytes(entry.Path());
    // pdfinfo's answer as the committed list keeps it, or from pdfinfo itself.
    orvtest::ToolResult info;
    const orvtest::CorpusFacts* facts = orvtest::FindCorpusFacts(orvtest::Sha256Of(bytes));
    if (facts && facts->InfoExit) {
      info.exit_code = *facts->InfoExit;
      info.out = facts->Info;
    } else {
      std::vector<std::string> argv = {"pdfinfo", "-enc", "UTF-8"};
      if (!entry.password.empty()) argv.insert(argv.end(), {"-upw", entry.password});
      argv.push_back(entry.Path().string());
      info = orvtest::RunOracle(argv, {}, 30);
    }
    if (info.exit_code != 0) continue;

    TPDFDocument doc;
    if (doc.LoadFromString(bytes, UTF8ToWide(entry.password)) != TPDFDocument::LoadOk) continue;
    SCOPED_TRACE(entry.file);
    ++files;
    // Only keys the file has: GetInfo would create an empty dictionary, which is harmless here.
    const TPDFDictionary* dict = PDFCast<TPDFDictionary>(doc.Trailer->GetValue("Info", true));
    for (const std::string& key : keys) {
      const std::string theirs = Field(info.out, key);
      if (dict == nullptr || dict->GetValue(key, true) == nullptr || theirs == "<absent>") continue;
      const std::string ours = WideToUTF8(doc.GetInfo(key));
      if (!Comparable(ours) || ours.find("\xEF\xBF\xBD") != std::string::npos) continue;
      ++values;
      EXPECT_EQ(ours, theirs) << key;
    }
    // pdfinfo prints page 1's rotation brought into 0..359.
    const std::string rotation = Field(info.out, "Page rot");
    if (rotation != "<absent>" && doc.PageCount() > 0) {
      const int32_t ours = ((doc.PageRotation() % 360) + 360) % 360;
      if (ours % 90 == 0) {
        ++rotations;
        EXPECT_EQ(std::to_string(ours), rotation);
      }
    }
  }
  EXPECT_GT(files, 0);
  std::printf("compared %d files, %d information values, %d page rotations\n", files, values, rotations);
}

// The committed list of the tools' answers is what the tools answer now: a sample of the corpus
// (every 40th file) asked again, every command of the list.
TEST(CorpusReference, ListAgreesWithTheTools) {
  ORV_REQUIRE_CORPUS();
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext", "pdftoppm"}) ORV_REQUIRE_TOOL(tool);
  const std::vector<std::string> labels = {"Title", "Subject", "Keywords", "Author", "Creator", "Producer", "Page rot", "Pages"};
  const std::vector<orvtest::CorpusEntry> all = orvtest::CorpusManifest();
  int compared = 0;
  for (size_t i = 0; i < all.size(); i += 40) {
    const orvtest::CorpusEntry& e = all[i];
    const orvtest::CorpusFacts* facts = orvtest::FindCorpusFacts(orvtest::Sha256Of(orvtest::ReadFileBytes(e.Path())));
    if (!facts) continue;
    SCOPED_TRACE(e.file);
    ++compared;
    const std::string path = e.Path().string();
    std::vector<std::string> upw, both, qpw;
    if (!e.password.empty()) {
      upw = {"-upw", e.password};
      both = {"-opw", e.password, "-upw", e.password};
      qpw = {"--password=" + e.password};
    }
    auto run = [](std::vector<std::string> Head, const std::vector<std::string>& Options, std::vector<std::string> Tail) {
      Head.insert(Head.end(), Options.begin(), Options.end());
      Head.insert(Head.end(), Tail.begin(), Tail.end());
      return orvtest::RunTool(Head, {}, 90);
    };
    if (facts->InfoExit) {
      const auto info = run({"pdfinfo", "-enc", "UTF-8"}, upw, {path});
      EXPECT_EQ(info.exit_code, *facts->InfoExit);
      for (const std::string& label : labels) EXPECT_EQ(Field(facts->Info, label), Field(info.out, label)) << label;
    }
    if (facts->CheckExit) EXPECT_EQ(run({"qpdf", "--check"}, qpw, {path}).exit_code, *facts->CheckExit);
    if (facts->TextExit) {
      const auto text = run({"pdftotext", "-q"}, both, {path, "-"});
      EXPECT_EQ(text.exit_code, *facts->TextExit);
      EXPECT_EQ(orvtest::OutputDigest(text.out), facts->TextDigest);
      EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\f'), facts->TextFormFeeds);
    }
    if (facts->PagesExit) {
      const auto pages = run({"pdfinfo"}, both, {path});
      EXPECT_EQ(pages.exit_code, *facts->PagesExit);
      const size_t at = pages.out.find("Pages:");
      EXPECT_EQ(at == std::string::npos ? -1 : std::atoi(pages.out.c_str() + at + 6), facts->Pages);
    }
    if (facts->EncryptionExit) {
      const auto enc = run({"qpdf", "--show-encryption"}, qpw, {path});
      EXPECT_EQ(enc.exit_code, *facts->EncryptionExit);
      EXPECT_EQ(enc.out, facts->Encryption);
    }
    if (facts->PixelsExit) {
      const auto pixels = run({"pdftoppm", "-q", "-r", "20", "-f", "1", "-l", "1", "-singlefile"}, both, {path});
      EXPECT_EQ(pixels.exit_code, *facts->PixelsExit);
      EXPECT_EQ(orvtest::OutputDigest(pixels.out), facts->PixelsDigest);
      EXPECT_EQ(static_cast<long>(pixels.out.size()), facts->PixelsBytes);
    }
  }
  if (compared == 0) GTEST_SKIP() << "the list is not used: other versions of the tools, or ORV_CORPUS_REFERENCE=off";
  std::printf("compared the list with the tools on %d files\n", compared);
}

}  // namespace
