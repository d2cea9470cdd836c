// The tables and names of the conversion commands, and the XML of the exported document.
#include <gtest/gtest.h>

#include "app/core/ConvertTables.h"
#include "app/core/DocxParts.h"
#include "app/core/MergeList.h"
#include "app/core/Paths.h"
#include "tests/support/TestSupport.h"

namespace {

// Each format index maps to an extension; EMF+ (8) shares ".emf" with EMF (3), G4 TIFF (10) shares
// ".tif" with TIFF (7), and an index outside 0..10, such as 11 or -1, gives an empty extension.
TEST(ConvertTables, FormatExtensionsAndCombos) {
  const std::vector<std::pair<int32_t, std::u16string>> table = {
      {0, u".bmp"}, {1, u".jpg"},  {2, u".wmf"}, {3, u".emf"},  {4, u".eps"}, {5, u".png"}, {6, u".gif"},
      {7, u".tif"}, {8, u".emf"},  {9, u".html"}, {10, u".tif"}, {11, u""},    {-1, u""}};
  for (const auto& [format, ext] : table) EXPECT_TRUE(GetImageFormatExtension(format) == ext) << format;
  const std::vector<std::u16string> formats = {u"BMP", u"JPEG", u"WMF",  u"EMF",   u"EPS",    u"PNG",
                                               u"GIF", u"TIFF", u"EMF+", u"HTML5", u"G4 TIFF"};
  // The combo items follow the same order as the format indices, so the selected item's index is
  // the format; the initial index 1 picks "JPEG".
  EXPECT_TRUE(ImageFormatItems() == formats);
  EXPECT_TRUE(ImageFormatItems()[ImageFormatInitialIndex] == u"JPEG");
  const std::vector<std::u16string> dpis = {u"50", u"72", u"96", u"150", u"200", u"300", u"500", u"800"};
  EXPECT_TRUE(DpiItems() == dpis);
  EXPECT_TRUE(DpiItems()[DpiInitialIndex] == u"96");
}

// Surrounding spaces are trimmed and a leading sign is accepted, but anything else, including a
// value beyond int32 such as "99999999999", gives an empty optional.
TEST(ConvertTables, ComboNumbers) {
  EXPECT_EQ(ParseComboInteger(u"96"), 96);
  EXPECT_EQ(ParseComboInteger(u" 150 "), 150);
  EXPECT_EQ(ParseComboInteger(u"-2"), -2);
  EXPECT_EQ(ParseComboInteger(u"+7"), 7);
  for (const char16_t* bad : {u"", u"  ", u"12a", u"1.5", u"-", u"99999999999", u"1 2", u"0x10"})
    EXPECT_FALSE(ParseComboInteger(bad).has_value());
}

TEST(ConvertTables, FoldersAndNames) {
  // The folder is the output folder plus the document's name without its last extension, so
  // "report.v2.PDF" keeps ".v2". A trailing slash is not doubled, and the dot in "docs.d" is not
  // taken for an extension.
  EXPECT_TRUE(ExtractedImagesFolder(u"/out", u"/docs/report.pdf") == u"/out/report_Extracted_Images/");
  EXPECT_TRUE(ExtractedTextFolder(u"/out/", u"/docs/report.v2.PDF") == u"/out/report.v2_Extracted_TXT/");
  EXPECT_TRUE(ExtractedImagesFolder(u"/out", u"/docs.d/noext") == u"/out/noext_Extracted_Images/");
  // The template keeps "%p" as the page mark. ImageFileForPage puts the page number only into the
  // file name, so the "%p" in the folder "a%pb" stays.
  EXPECT_TRUE(ImageFileTemplate(u"/out/report_Extracted_Images/", 5) ==
              u"/out/report_Extracted_Images/page%poutput.png");
  EXPECT_TRUE(ImageFileTemplate(u"/o/", 10) == u"/o/page%poutput.tif");
  EXPECT_TRUE(ImageFileForPage(u"/o/a%pb_Extracted_Images/", 8, 12) == u"/o/a%pb_Extracted_Images/page12output.emf");
  // The text is written as UTF-8 with "\r\n" added, so "café\n" gives the two-byte é, then
  // "\n\r\n".
  EXPECT_EQ(PageOutputBytes(u""), "\r\n");
  EXPECT_EQ(PageOutputBytes(u"caf\u00e9\n"), "caf\xc3\xa9\n\r\n");
}

TEST(ConvertTables, DocumentXml) {
  // "\r\n" counts as one break. The controls \x01 and \x0b, U+FFFE and the lone surrogate D800 are
  // dropped, while the surrogate pair becomes one four-byte UTF-8 character.
  const std::string xml = BuildDocxDocumentXml(u"a<&>b\tc\r\nline2\rline3\nx\x01y\x0b\xFFFEz\xD800!\U0001F600");
  EXPECT_NE(xml.find("<w:t xml:space=\"preserve\">a&lt;&amp;&gt;b</w:t><w:tab/><w:t xml:space=\"preserve\">c</w:t>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find(">line2<"), std::string::npos);
  EXPECT_NE(xml.find(">line3<"), std::string::npos);
  EXPECT_NE(xml.find(">xyz!\xF0\x9F\x98\x80<"), std::string::npos) << xml;
  // Four paragraphs, and no byte that XML 1.0 forbids.
  size_t paragraphs = 0;
  for (size_t at = 0; (at = xml.find("<w:p>", at)) != std::string::npos; ++at) ++paragraphs;
  EXPECT_EQ(paragraphs, 4u);
  for (unsigned char c : xml) EXPECT_TRUE(c >= 0x20 || c == '\r' || c == '\n' || c == '\t');
  // The check with xmllint runs only where the tool is installed.
  if (orvtest::HaveTool("xmllint")) {
    orvtest::TempDir dir;
    orvtest::WriteFileBytes(dir / "d.xml", xml);
    const auto r = orvtest::RunTool({"xmllint", "--noout", (dir / "d.xml").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  // Empty text still gives one empty paragraph.
  EXPECT_NE(BuildDocxDocumentXml(u"").find("<w:p/>"), std::string::npos);
}

// A candidate is an existing regular file whose extension is "pdf" in any case.
TEST(MergeList, CandidatesRowsAndSameFiles) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "a.pdf", "%PDF");
  orvtest::WriteFileBytes(dir / "B.PDF", "%PDF");
  orvtest::WriteFileBytes(dir / "c.Pdf", "%PDF");
  orvtest::WriteFileBytes(dir / "notes.txt", "x");
  std::filesystem::create_directory(dir / "folder.pdf");
  auto u = [](const std::filesystem::path& p) { return Utf8ToText(p.string()); };
  EXPECT_TRUE(IsMergeCandidate(u(dir / "a.pdf")));
  EXPECT_TRUE(IsMergeCandidate(u(dir / "B.PDF")));
  EXPECT_TRUE(IsMergeCandidate(u(dir / "c.Pdf")));
  EXPECT_FALSE(IsMergeCandidate(u(dir / "notes.txt")));
  EXPECT_FALSE(IsMergeCandidate(u(dir / "missing.pdf")));
  EXPECT_FALSE(IsMergeCandidate(u(dir / "folder.pdf")));
  EXPECT_FALSE(IsMergeCandidate(u"pdf"));

  // The row is clamped to the last index of the count, so a count of 0 gives -1.
  EXPECT_EQ(ClampMergeRow(1, 3), 1);
  EXPECT_EQ(ClampMergeRow(3, 3), 2);
  EXPECT_EQ(ClampMergeRow(0, 0), -1);

  // Paths are compared once resolved: the link matches its target, and ".." or "." parts are
  // folded, even for a file not yet there.
  std::filesystem::create_symlink(dir / "a.pdf", dir / "link.pdf");
  const std::vector<std::u16string> inputs = {u(dir / "B.PDF"), u(dir / "link.pdf")};
  EXPECT_TRUE(OutputIsOneOfInputs(u(dir / "a.pdf"), inputs));
  EXPECT_TRUE(OutputIsOneOfInputs(u(dir.Path() / "sub" / ".." / "B.PDF"), inputs));
  EXPECT_FALSE(OutputIsOneOfInputs(u(dir / "merged_files.pdf"), inputs));
  EXPECT_TRUE(OutputIsOneOfInputs(u(dir / "new.pdf"), {u(dir.Path() / "." / "new.pdf")}));
}

}  // namespace
