// Document information of an encrypted whole-file document (through the standard security
// handler): the information changes and is written encrypted, the encrypted XMP packet stays.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/core/DocumentInfoFixture.h"

namespace {

using orvtest::DocumentWith;
using orvtest::LoadDocument;
using orvtest::StreamBody;

// The value pdfinfo prints for Field ("Title"), without the padding; "<absent>" when not printed.
std::string PdfinfoField(const std::string& Output, const std::string& Field) {
  // The newline put before both the output and the label lets the first line match, and keeps a
  // field whose name only ends in Field from matching.
  const std::string label = "\n" + Field + ":";
  const std::string text = "\n" + Output;
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return "<absent>";
  // Skips the padding after the colon. If the value is on the last line without a newline, end is
  // npos and substr takes the rest.
  std::size_t start = text.find_first_not_of(' ', at + label.size());
  const std::size_t end = text.find('\n', start);
  return text.substr(start, end - start);
}

// The XMP packet pdfinfo -meta prints.
std::string PdfinfoPacket(const std::string& Output) {
  // Returns empty when no packet is printed; if the end marker is missing, returns everything from
  // the packet's start.
  const std::size_t at = Output.find("<?xpacket begin");
  if (at == std::string::npos) return {};
  const std::string end = "<?xpacket end=\"w\"?>";
  const std::size_t stop = Output.find(end, at);
  return stop == std::string::npos ? Output.substr(at) : Output.substr(at, stop + end.size() - at);
}

TEST(DocumentInfo, EncryptedDocumentChangesInformationButNotThePacket) {
  ORV_REQUIRE_TOOL("qpdf");
  const std::string packet = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>";
  const std::string encrypted = orvtest::EncryptWithQpdf(DocumentWith(
      "/Metadata 5 0 R", {"<< /Title (Secret) /Subject (To go) >>", StreamBody(packet, "/Type /Metadata /Subtype /XML")},
      "/Info 4 0 R"));
  ASSERT_FALSE(encrypted.empty());
  // Opened with the user password "user", the same one given to pdfinfo and qpdf below.
  auto doc = LoadDocument(encrypted, u"user");
  ASSERT_EQ(doc->EncryptionKind(), 1);
  EXPECT_EQ(doc->GetInfo("Title"), u"Secret");
  EXPECT_EQ(doc->GetXMP(), packet);

  doc->SetInfo("Title", u"Changed 中文");
  EXPECT_EQ(doc->GetInfo("Title"), u"Changed 中文");
  EXPECT_EQ(doc->GetXMP(), packet);
  // The packet of this encrypted document cannot be replaced: SetXMP returns false and the packet
  // stays as it was.
  EXPECT_FALSE(doc->SetXMP("<other/>"));
  EXPECT_EQ(doc->GetXMP(), packet);
  EXPECT_TRUE(doc->DeleteInfo("Subject"));
  EXPECT_EQ(doc->GetInfo("Subject"), u"");

  ORV_SAVE_OR_SKIP(saved, *doc);
  ORV_REQUIRE_TOOL("pdfinfo");
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "out.pdf", *saved);
  const auto check = orvtest::RunTool({"qpdf", "--check", "--password=user", (dir / "out.pdf").string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // -enc UTF-8 makes pdfinfo print the title as UTF-8, so it compares with the UTF-8 literal.
  const auto info = orvtest::RunTool({"pdfinfo", "-enc", "UTF-8", "-upw", "user", (dir / "out.pdf").string()});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(PdfinfoField(info.out, "Title"), "Changed 中文") << info.out;
  EXPECT_EQ(PdfinfoField(info.out, "Subject"), "<absent>") << info.out;
  // Only the first three characters are compared, since more text may follow "yes" on that line.
  EXPECT_EQ(PdfinfoField(info.out, "Encrypted").substr(0, 3), "yes") << info.out;
  const auto meta = orvtest::RunTool({"pdfinfo", "-meta", "-upw", "user", (dir / "out.pdf").string()});
  ASSERT_EQ(meta.exit_code, 0) << meta.err;
  // The saved file must still carry the original packet, as pdfinfo reads it with the user
  // password.
  EXPECT_EQ(PdfinfoPacket(meta.out), packet) << meta.out;
}

}  // namespace
