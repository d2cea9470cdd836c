// Font kinds of the public corpus against poppler's pdffonts. For every file that qpdf and pdfinfo
// open with the same page count (not encrypted, no rebuilt cross-reference), every font that
// pdffonts lists by object number is registered as a document font; its kind must agree with the
// type and embedding that pdffonts reports. Each file has a time limit for pdffonts and a size cap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/fonts/PDFFont.h"
#include "support/TestSupport.h"

namespace {

constexpr int kToolSeconds = 30;
constexpr int kToolWorkers = 4;
constexpr std::uint64_t kMaxFileBytes = 32u << 20;

// Files whose fonts differ from pdffonts for a known reason. The kind follows the font dictionary;
// pdffonts looks at the embedded program and reports its type where the two disagree.
const std::string kProgramMismatch = "the embedded program is not of the type the font dictionary declares";
const std::map<std::string, std::string> kKnownDifferences = {
    {"pdfjs/pr4922.pdf", "/Subtype /MMType1: the kinds name Type1, TrueType, Type3 and the CID fonts only"},
    {"pdfjs/mmtype1.pdf", "/Subtype /MMType1: the kinds name Type1, TrueType, Type3 and the CID fonts only"},
    {"pdfjs/issue4668.pdf", "a /TrueType font with a /FontFile3 program: " + kProgramMismatch},
    {"pdfjs/issue215.pdf", "a /TrueType font whose /FontFile2 holds a CFF OpenType font: " + kProgramMismatch},
    {"pdfjs/issue11740_reduced.pdf", "a CIDFontType0 descendant with a Type 1 program: " + kProgramMismatch},
    {"pdfjs/issue8480.pdf", "a CIDFontType2 descendant with a CFF OpenType program: " + kProgramMismatch},
    {"pdfjs/issue5084.pdf", "a CIDFontType2 descendant with a CFF OpenType program: " + kProgramMismatch},
    {"pdfjs/bug1186827.pdf", "a CIDFontType2 descendant with a CFF OpenType program: " + kProgramMismatch},
};

struct TPdfFontsRow {
  std::string Name;
  std::string Type;
  bool Embedded = false;
  int32_t Number = 0;
  int32_t Generation = 0;
};

const std::vector<std::string> kPdfFontsTypes = {
    "CID Type 0C (OT)", "CID TrueType (OT)", "CID Type 0C", "CID TrueType", "CID Type 0", "Type 1C (OT)",
    "TrueType (OT)",    "Type 1C",           "TrueType",    "Type 1",       "Type 3",     "unknown",
};

// Rows of `pdffonts`: read from the right (object number and generation, uni, sub, emb, encoding),
// the rest is the name followed by one of the known types. Fonts without an object number are left
// out.
std::vector<TPdfFontsRow> ParsePdfFonts(const std::string& Out) {
  std::vector<TPdfFontsRow> rows;
  std::istringstream lines(Out);
  std::string line;
  int32_t index = 0;
  while (std::getline(lines, line)) {
    if (index++ < 2) continue;  // header and ruler
    std::vector<std::string> tokens;
    std::vector<size_t> starts;
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && line[i] == ' ') ++i;
      if (i >= line.size()) break;
      const size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      tokens.push_back(line.substr(start, i - start));
      starts.push_back(start);
    }
    if (tokens.size() < 8) continue;
    const size_t n = tokens.size();
    TPdfFontsRow row;
    row.Number = std::atoi(tokens[n - 2].c_str());
    row.Generation = std::atoi(tokens[n - 1].c_str());
    row.Embedded = tokens[n - 5] == "yes";
    std::string head = line.substr(0, starts[n - 6]);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    for (const std::string& type : kPdfFontsTypes) {
      if (head.size() >= type.size() && head.compare(head.size() - type.size(), type.size(), type) == 0) {
        row.Type = type;
        head.resize(head.size() - type.size());
        break;
      }
    }
    while (!head.empty() && head.back() == ' ') head.pop_back();
    row.Name = head;
    if (row.Number > 0 && !row.Type.empty()) rows.push_back(row);
  }
  return rows;
}

// Whether a kind agrees with what pdffonts reports.
bool KindAgrees(uint8_t Kind, const TPdfFontsRow& Row) {
  const std::string& t = Row.Type;
  switch (Kind) {
    case PDFFontKindStandard:
      return t == "Type 1" && !Row.Embedded;
    case PDFFontKindType1:
      return t == "Type 1" || t == "Type 1C" || t == "Type 1C (OT)";
    case PDFFontKindTrueType:
      return (t == "TrueType" && !Row.Embedded) || t == "TrueType (OT)";
    case PDFFontKindTrueTypeEmbedded:
      return t == "TrueType" && Row.Embedded;
    case PDFFontKindType3:
      return t == "Type 3";
    case PDFFontKindCIDType0:
      return t == "CID Type 0" || t == "CID Type 0C" || t == "CID Type 0C (OT)";
    case PDFFontKindCIDType2:
      return t == "CID TrueType" || t == "CID TrueType (OT)";
    default:
      return false;
  }
}

bool Qualifies(const orvtest::CorpusEntry& E) {
  return !E.encrypted && E.qpdf_pages > 0 && E.qpdf_pages == E.pdfinfo_pages && !E.qpdf_rebuilt &&
         E.bytes <= kMaxFileBytes;
}

}  // namespace

TEST(CorpusFonts, ParsesPdfFontsRows) {
  const std::string out =
      "name                                 type              encoding         emb sub uni object ID\n"
      "------------------------------------ ----------------- ---------------- --- --- --- ---------\n"
      "AAAAAA+NotoSansTC-DemiLight          CID Type 0C (OT)  Identity-H       yes yes yes      8  0\n"
      "Helvetica                            Type 1            WinAnsi          no  no  no       6  0\n"
      "A Name With Spaces That Is Longer Than The Column Type 3 Custom yes no no 12 1\n"
      "[none]                               Type 3            Custom           yes no  no      -1  0\n";
  const auto rows = ParsePdfFonts(out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Name, "AAAAAA+NotoSansTC-DemiLight");
  EXPECT_EQ(rows[0].Type, "CID Type 0C (OT)");
  EXPECT_TRUE(rows[0].Embedded);
  EXPECT_EQ(rows[0].Number, 8);
  EXPECT_EQ(rows[1].Type, "Type 1");
  EXPECT_FALSE(rows[1].Embedded);
  EXPECT_EQ(rows[2].Name, "A Name With Spaces That Is Longer Than The Column");
  EXPECT_EQ(rows[2].Type, "Type 3");
  EXPECT_EQ(rows[2].Generation, 1);
}

TEST(CorpusFonts, KindsAgreeWithPdfFonts) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdffonts");
  std::map<uint8_t, std::set<std::string>> filesByKind;
  int32_t compared = 0;
  std::vector<std::string> failures;
  std::set<std::string> knownSeen;
  std::vector<orvtest::CorpusEntry> entries;
  for (const auto& entry : orvtest::CorpusManifest())
    if (Qualifies(entry)) entries.push_back(entry);

  // pdffonts runs a few files at a time.
  std::vector<orvtest::ToolResult> listings(entries.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kToolWorkers; ++w)
    workers.emplace_back([&] {
      for (size_t i = next++; i < entries.size(); i = next++)
        listings[i] = orvtest::RunOracle({"pdffonts", entries[i].Path().string()}, {}, kToolSeconds);
    });
  for (auto& worker : workers) worker.join();

  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (listings[i].exit_code != 0) continue;
    const auto rows = ParsePdfFonts(listings[i].out);
    if (rows.empty()) continue;

    TPDFDocument document;
    if (document.LoadFromString(orvtest::ReadFileBytes(entry.Path())) != TPDFDocument::LoadOk) continue;
    for (const TPdfFontsRow& row : rows) {
      TPDFFont font(&document.Pool, "F");
      font.LoadFromDictionary(document.Pool.NewIndRef(row.Number, row.Generation));
      ++compared;
      filesByKind[font.Kind].insert(entry.file);
      const std::string key = entry.file + " " + std::to_string(row.Number);
      if (KindAgrees(font.Kind, row)) continue;
      if (kKnownDifferences.count(entry.file)) {
        knownSeen.insert(entry.file);
        continue;
      }
      failures.push_back(key + ": kind " + std::to_string(font.Kind) + ", pdffonts \"" + row.Type + "\"" +
                         (row.Embedded ? " embedded" : "") + " (" + row.Name + ")");
    }
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  // The list of known differences stays current.
  for (const auto& [file, reason] : kKnownDifferences)
    EXPECT_TRUE(knownSeen.count(file)) << file << " no longer differs (" << reason << ")";
  // Every kind is met, so the comparison is not empty for any of them.
  for (uint8_t kind : {PDFFontKindStandard, PDFFontKindTrueType, PDFFontKindTrueTypeEmbedded, PDFFontKindType1,
                       PDFFontKindType3, PDFFontKindCIDType0, PDFFontKindCIDType2})
    EXPECT_FALSE(filesByKind[kind].empty()) << "no corpus font of kind " << int(kind);
  std::ostringstream summary;
  for (const auto& [kind, files] : filesByKind) summary << " kind " << int(kind) << ": " << files.size() << " files;";
  RecordProperty("summary", summary.str());
  std::printf("%d fonts compared;%s\n", compared, summary.str().c_str());
}
