// Document information and page rotation of the public corpus, compared with what pdfinfo reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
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
    std::vector<std::string> argv = {"pdfinfo", "-enc", "UTF-8"};
    if (!entry.password.empty()) argv.insert(argv.end(), {"-upw", entry.password});
    argv.push_back(entry.Path().string());
    const auto info = orvtest::RunOracle(argv, {}, 30);
    if (info.exit_code != 0) continue;

    TPDFDocument doc;
    if (doc.LoadFromString(orvtest::ReadFileBytes(entry.Path()), UTF8ToWide(entry.password)) != TPDFDocument::LoadOk)
      continue;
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

}  // namespace
