// The plain text of a page of a whole-file document through the font collection: a standard font,
// a font whose text comes from its ToUnicode map, resources inherited from the page tree, and the
// same file encrypted by qpdf (the ToUnicode stream must be read decrypted). pdftotext is the
// oracle of the words.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/fonts/PDFExtractor.h"
#include "FontFixture.h"
#include "support/TestSupport.h"

namespace {

// The inline image between the two text objects carries "EI" inside its four data bytes (W 4, H 1,
// 8 bits, gray), so the text must skip the image by its size. In the TJ array the kern of -20
// joins "Kern" and "ed", while -400 becomes the blank of "Kerned words".
const char kContent[] =
    "BT /F1 12 Tf 72 700 Td (Hello World) Tj 0 -14 Td (Second line) Tj\n"
    "/F2 12 Tf 0 -14 Td <010203> Tj ET\n"
    "BI /W 4 /H 1 /BPC 8 /CS /G ID aEIb EI\n"
    "BT /F1 12 Tf 72 600 Td [(Kern)-20(ed)-400(words)] TJ ET";

// Object 3's content is split over streams 4 and 8, so the plain text ends with "Last stream" from
// the second stream.
std::string FixturePdf() {
  // The bfchar entries map 01 to H and 03 to !, and the bfrange maps 02 to i, so the string
  // <010203> reads "Hi!".
  const std::string ToUnicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfchar <01> <0048> <03> <0021> endbfchar\n"
      "1 beginbfrange <02> <02> <0069> endbfrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  // Neither font is named on the page itself, so the text shows that lookups climb to the Pages
  // node through /Parent.
  return orvtest::BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      // The resources sit on the page tree node: the page inherits them.
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 8 0 R] >>"},
      {4, "<< >>", std::string(kContent, sizeof kContent - 1)},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Custom /FirstChar 1 /LastChar 3 /Widths [600 300 300] "
          "/ToUnicode 7 0 R >>"},
      {7, "<< >>", ToUnicode},
      {8, "<< >>", "BT /F1 10 Tf 72 500 Td (Last stream) Tj ET"},
  });
}

std::string Utf8(const std::u16string& Text) { return WideToUTF8(Text); }

// The words are split at white space, so line ends and trailing blanks do not count when comparing
// with pdftotext.
std::vector<std::string> Words(const std::string& Text) {
  std::istringstream In(Text);
  std::vector<std::string> Out;
  std::string W;
  while (In >> W) Out.push_back(W);
  return Out;
}

// Mode 0 gives the plain text and mode 2 gives one line per run as x,y,colour,size,font,"text".
// The F2 run sits at y 672, which is 700 minus the two Td steps of 14.
TEST(PageText, PlainTextAndPositionedLinesOfADocument) {
  TPDFDocument Doc;
  ASSERT_EQ(Doc.LoadFromString(FixturePdf()), TPDFDocument::LoadOk);
  std::u16string Text;
  ASSERT_TRUE(GetPageText(Doc, 1, 0, Text));
  EXPECT_EQ(Utf8(Text),
            "\r\n\r\nHello World \r\nSecond line \r\nHi! \r\n\r\nKerned words \r\n\r\nLast stream");
  ASSERT_TRUE(GetPageText(Doc, 1, 2, Text));
  const std::string Lines = Utf8(Text);
  EXPECT_NE(Lines.find("72,700,#000000,12,\"Helvetica\",\"Hello World\"\r\n"), std::string::npos) << Lines;
  EXPECT_NE(Lines.find("72,672,#000000,12,\"Custom\",\"Hi!\"\r\n"), std::string::npos) << Lines;
  EXPECT_NE(Lines.find("72,500,#000000,10,\"Helvetica\",\"Last stream\"\r\n"), std::string::npos) << Lines;
  // The document has one page, so pages 2 and 0 both fail, and the failing call leaves Text empty.
  EXPECT_FALSE(GetPageText(Doc, 2, 0, Text));
  EXPECT_FALSE(GetPageText(Doc, 0, 0, Text));
  EXPECT_TRUE(Text.empty());
}

TEST(PageText, WordsAgreeWithPdftotext) {
  ORV_REQUIRE_TOOL("pdftotext");
  orvtest::TempDir Tmp;
  const auto Pdf = Tmp / "page.pdf";
  orvtest::WriteFileBytes(Pdf, FixturePdf());
  // -raw keeps content-stream order, which is the order the extractor writes in.
  const auto Theirs = orvtest::RunTool({"pdftotext", "-raw", "-nopgbrk", "-enc", "UTF-8", Pdf.string(), "-"});
  ASSERT_EQ(Theirs.exit_code, 0) << Theirs.err;
  TPDFDocument Doc;
  ASSERT_EQ(Doc.LoadFromString(FixturePdf()), TPDFDocument::LoadOk);
  std::u16string Text;
  ASSERT_TRUE(GetPageText(Doc, 1, 0, Text));
  EXPECT_EQ(Words(Utf8(Text)), Words(Theirs.out));
}

TEST(PageText, EncryptedDocumentsReadTheirToUnicodeMapsDecrypted) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir Tmp;
  const auto Plain = Tmp / "plain.pdf";
  orvtest::WriteFileBytes(Plain, FixturePdf());
  // The unencrypted file's text is the reference that every encrypted copy must reproduce exactly.
  TPDFDocument Reference;
  ASSERT_EQ(Reference.LoadFromString(FixturePdf()), TPDFDocument::LoadOk);
  std::u16string Expected;
  ASSERT_TRUE(GetPageText(Reference, 1, 0, Expected));
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
  };
  const TCase Cases[] = {
      {"RC4 40", {"40", "--"}},
      {"RC4 128", {"128", "--use-aes=n", "--"}},
      {"AES 128", {"128", "--use-aes=y", "--"}},
      {"AES 256", {"256", "--"}},
  };
  for (const TCase& C : Cases) {
    const auto Out = Tmp / "enc.pdf";
    // Every case encrypts with user password "user", which is the one given to LoadFromString.
    // --allow-weak-crypto lets qpdf write the RC4 variants.
    std::vector<std::string> Argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner"};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    Argv.push_back(Plain.string());
    Argv.push_back(Out.string());
    const auto Made = orvtest::RunTool(Argv);
    // qpdf exits with 3 when it succeeds with warnings, so that code is accepted too.
    ASSERT_TRUE(Made.exit_code == 0 || Made.exit_code == 3) << C.Name << ": " << Made.err;
    TPDFDocument Doc;
    ASSERT_EQ(Doc.LoadFromString(orvtest::ReadFileBytes(Out), u"user"), TPDFDocument::LoadOk) << C.Name;
    std::u16string Text;
    ASSERT_TRUE(GetPageText(Doc, 1, 0, Text)) << C.Name;
    EXPECT_EQ(Utf8(Text), Utf8(Expected)) << C.Name;
  }
}

}  // namespace
