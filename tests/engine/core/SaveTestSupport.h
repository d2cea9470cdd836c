#pragma once
// Helpers of the saving tests: reading a saved file's table and trailer back, the outside tools
// that check saved files, a small text document, and a stream that fails on writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "PdfFixtureBuilder.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace savetest {

namespace fs = std::filesystem;
using orvtest::TPdfFixtureBuilder;

inline std::u16string Wide(const std::string& Text) { return NativeToPath(Text); }

inline bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// ---- Reading a saved file back -------------------------------------------------------------------

struct TRecord {
  int64_t Offset = 0;
  int32_t Generation = 0;
  char Kind = 0;
};

struct TSavedFile {
  std::vector<TRecord> Records;
  std::string TrailerText;
  int64_t XRef = 0;
};

// Checks the layout of a saved file from its end: "startxref" names the "xref" line, the table is
// one subsection of 20-byte records starting at 0, every in-use record names the offset of its
// object's header, and the trailer's /Size is the number of records.
inline testing::AssertionResult ReadSavedFile(const std::string& File, TSavedFile& Out) {
  const std::string tail = "\n%%EOF\n";
  if (File.size() < tail.size() || File.compare(File.size() - tail.size(), tail.size(), tail) != 0)
    return testing::AssertionFailure() << "does not end with %%EOF and a line feed";
  const size_t sx = File.rfind("startxref\n");
  if (sx == std::string::npos) return testing::AssertionFailure() << "no startxref";
  Out.XRef = std::stoll(File.substr(sx + 10));
  if (File.compare(static_cast<size_t>(Out.XRef), 7, "xref\n0 ") != 0)
    return testing::AssertionFailure() << "startxref does not name the table";
  size_t p = static_cast<size_t>(Out.XRef) + 7;
  const size_t eol = File.find('\n', p);
  const int64_t count = std::stoll(File.substr(p, eol - p));
  p = eol + 1;
  for (int64_t n = 0; n < count; ++n, p += 20) {
    const std::string r = File.substr(p, 20);
    if (r.size() != 20 || r[10] != ' ' || r[16] != ' ' || (r[17] != 'n' && r[17] != 'f') || r.substr(18) != " \n" ||
        !std::all_of(r.begin(), r.begin() + 10, IsDigit) || !std::all_of(r.begin() + 11, r.begin() + 16, IsDigit))
      return testing::AssertionFailure() << "record " << n << " is not 20 bytes of table syntax: " << r;
    TRecord rec{std::stoll(r.substr(0, 10)), std::stoi(r.substr(11, 5)), r[17]};
    if (rec.Kind == 'n') {
      const std::string head = std::to_string(n) + " " + std::to_string(rec.Generation) + " obj\n";
      if (File.compare(static_cast<size_t>(rec.Offset), head.size(), head) != 0)
        return testing::AssertionFailure() << "record " << n << " does not name its object";
    }
    Out.Records.push_back(rec);
  }
  if (File.compare(p, 8, "trailer\n") != 0) return testing::AssertionFailure() << "no trailer after the table";
  Out.TrailerText = File.substr(p + 8, sx - p - 8);
  TPDFStructure pool;
  auto* trailer = PDFCast<TPDFDictionary>(pool.ParseObject(Out.TrailerText));
  if (!trailer) return testing::AssertionFailure() << "the trailer is not a dictionary";
  if (trailer->GetInteger("Size", -1) != count)
    return testing::AssertionFailure() << "/Size " << trailer->GetInteger("Size", -1) << " for " << count << " records";
  return testing::AssertionSuccess();
}

// qpdf's check of a file (with a password); empty when it passes, else its report.
inline std::string QpdfProblems(const fs::path& File, const std::string& Password = {}) {
  std::vector<std::string> argv = {"qpdf", "--check"};
  if (!Password.empty()) argv.push_back("--password=" + Password);
  argv.push_back(File.string());
  const orvtest::ToolResult r = orvtest::RunTool(argv);
  if (r.exit_code == 0) return {};
  return "exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
}

inline std::string PdfToText(const fs::path& File, const std::string& Password = {}) {
  std::vector<std::string> argv = {"pdftotext"};
  if (!Password.empty()) argv.insert(argv.end(), {"-upw", Password});
  argv.insert(argv.end(), {File.string(), "-"});
  return orvtest::RunTool(argv).out;
}

// A one-page document whose page shows text, with an Info dictionary, so that the oracles have
// something to compare.
inline TPdfFixtureBuilder TextDocument() {
  TPdfFixtureBuilder b;
  const std::string content = "BT /F1 24 Tf 72 700 Td (Hello saved world) Tj ET";
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
           "/Contents 4 0 R >>");
  b.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  b.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.Add(6, "<< /Title (Secret title) /Producer <48656c6c6f> >>");
  return b;
}

inline std::string TextDocumentFile() { return TextDocument().WithTable("/Root 1 0 R /Info 6 0 R"); }

// qpdf's report of a file's encryption (revision, key length, methods, permissions).
inline std::string EncryptionReport(const fs::path& File, const std::string& Password) {
  return orvtest::RunTool({"qpdf", "--show-encryption", "--password=" + Password, File.string()}).out;
}

// A stream that accepts Limit bytes and then refuses.
class TFailingStream final : public plat::TMemoryStream {
 public:
  explicit TFailingStream(int64_t Limit) : Limit_(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t room = std::max<int64_t>(0, Limit_ - GetSize());
    return room == 0 ? 0 : plat::TMemoryStream::Write(Buffer, std::min(room, Count));
  }

 private:
  int64_t Limit_;
};

}  // namespace savetest
