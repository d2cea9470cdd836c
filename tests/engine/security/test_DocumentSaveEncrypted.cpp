// Saving encrypted documents: each object is encrypted with its own key, written and decrypted
// again, so the file is encrypted the way the original was (qpdf reports the same encryption and
// opens it with the same passwords; pdftotext and pdfinfo read its text), while the document in
// memory stays plain, also after a save that failed halfway. Documents encrypted in memory are
// written encrypted at every strength; after the encryption is removed the next save is plain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/core/SaveTestSupport.h"
#include "engine/core/PDFDocument.h"

namespace {

using namespace savetest;

struct TEncryption {
  const char* Name;
  std::vector<std::string> Args;  // qpdf's --encrypt arguments after the two passwords
};

const std::vector<TEncryption>& Encryptions() {
  static const std::vector<TEncryption> list = {
      {"RC4 40-bit R2", {"40"}},
      {"RC4 128-bit R3", {"128", "--use-aes=n"}},
      {"AES-128 R4", {"128", "--use-aes=y"}},
      {"AES-256 R6", {"256"}},
  };
  return list;
}

// The text document encrypted by qpdf with user password "u" and owner password "o".
std::string EncryptedTextDocument(const orvtest::TempDir& Dir, const TEncryption& E) {
  orvtest::WriteFileBytes(Dir / "plain.pdf", TextDocumentFile());
  std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "u", "o"};
  argv.insert(argv.end(), E.Args.begin(), E.Args.end());
  argv.insert(argv.end(), {"--", (Dir / "plain.pdf").string(), (Dir / "enc.pdf").string()});
  const orvtest::ToolResult r = orvtest::RunTool(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return orvtest::ReadFileBytes(Dir / "enc.pdf");
}

TEST(DocumentSave, EncryptedDocumentsAreWrittenEncryptedAndStayPlainInMemory) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdftotext");
  ORV_REQUIRE_TOOL("pdfinfo");
  for (const TEncryption& e : Encryptions()) {
    SCOPED_TRACE(e.Name);
    orvtest::TempDir dir;
    const std::string source = EncryptedTextDocument(dir, e);
    for (const char* password : {"u", "o"}) {
      SCOPED_TRACE(password);
      TPDFDocument doc;
      ASSERT_EQ(doc.LoadFromString(source, Wide(password)), TPDFDocument::LoadOk);
      auto* title = PDFCast<TPDFString>(doc.GetInfoDictionary()->GetValue("Title", true));
      ASSERT_NE(title, nullptr);
      ASSERT_EQ(title->GetValue(), "Secret title");
      // Two saves in a row: each writes every object encrypted, the memory stays plain between.
      for (int round = 1; round <= 2; ++round) {
        const std::string file = doc.SaveToString();
        TSavedFile saved;
        ASSERT_TRUE(ReadSavedFile(file, saved)) << round;
        EXPECT_EQ(title->GetValue(), "Secret title") << round;
        EXPECT_EQ(file.find("Secret title"), std::string::npos) << round;
        EXPECT_EQ(file.find("Hello saved"), std::string::npos) << round;
        const fs::path out = dir / ("out" + std::to_string(round) + ".pdf");
        orvtest::WriteFileBytes(out, file);
        EXPECT_EQ(QpdfProblems(out, "u"), "") << round;
        EXPECT_EQ(EncryptionReport(out, "u"), EncryptionReport(dir / "enc.pdf", "u")) << round;
        EXPECT_EQ(EncryptionReport(out, "o"), EncryptionReport(dir / "enc.pdf", "o")) << round;
        EXPECT_NE(orvtest::RunTool({"qpdf", "--check", "--password=wrong", out.string()}).exit_code, 0);
        EXPECT_NE(PdfToText(out, "u").find("Hello saved world"), std::string::npos) << round;
        EXPECT_NE(orvtest::RunTool({"pdfinfo", "-upw", "u", out.string()}).out.find("Secret title"),
                  std::string::npos)
            << round;
      }
    }
  }
}

// A document encrypted in memory (every object plain, CryptDone set) is written encrypted at each
// strength the handler writes; once the encryption is removed, the next save is plain.
TEST(DocumentSave, DocumentsEncryptedInMemoryAreWrittenEncryptedAndDecryptedOnesPlain) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdfinfo");
  const char* revisions[] = {"R = 2", "R = 3", "R = 4", "R = 6"};
  for (int strength = 0; strength <= 3; ++strength) {
    SCOPED_TRACE(strength);
    orvtest::TempDir dir;
    TPDFDocument doc;
    doc.InitEmpty();
    doc.GetInfoDictionary()->SetValue("Title", doc.Pool.NewString("Secret title"));
    ASSERT_TRUE(doc.Encrypt("o", "u", strength, 15, 15));
    const std::string file = doc.SaveToString();
    TSavedFile saved;
    ASSERT_TRUE(ReadSavedFile(file, saved));
    EXPECT_EQ(file.find("Secret title"), std::string::npos);
    orvtest::WriteFileBytes(dir / "enc.pdf", file);
    for (const char* password : {"u", "o"}) {
      EXPECT_EQ(QpdfProblems(dir / "enc.pdf", password), "") << password;
      EXPECT_NE(EncryptionReport(dir / "enc.pdf", password).find(revisions[strength]), std::string::npos);
      EXPECT_NE(orvtest::RunTool({"pdfinfo", "-opw", password, "-upw", password, (dir / "enc.pdf").string()}).out.find("Secret title"),
                std::string::npos)
          << password;
    }

    ASSERT_TRUE(doc.Decrypt());
    const std::string plain = doc.SaveToString();
    EXPECT_NE(plain.find("(Secret title)"), std::string::npos);
    orvtest::WriteFileBytes(dir / "plain.pdf", plain);
    EXPECT_EQ(QpdfProblems(dir / "plain.pdf"), "");
    EXPECT_NE(EncryptionReport(dir / "plain.pdf", "").find("not encrypted"), std::string::npos);
  }
}

// A save that fails anywhere returns false and leaves every object decrypted: RC4 output is the
// same for the same document, so the save after the failures must give the same bytes.
TEST(DocumentSave, FailingStreamLeavesAnEncryptedDocumentPlain) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(EncryptedTextDocument(dir, Encryptions()[1]), u"u"), TPDFDocument::LoadOk);
  const std::string reference = doc.SaveToString();
  ASSERT_FALSE(reference.empty());
  const int64_t size = static_cast<int64_t>(reference.size());
  for (int64_t limit : {int64_t{0}, int64_t{3}, size / 3, size / 2, size - 40, size - 1}) {
    TFailingStream stream(limit);
    EXPECT_FALSE(doc.SaveToStream(stream)) << limit;
    EXPECT_EQ(doc.SaveToString(), reference) << limit;
  }
}

}  // namespace
