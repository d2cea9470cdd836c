// Merging two files object by object: numbering and the joined page tree, forms, outlines (adopted
// or linked), inherited page attributes made explicit, refusals (encrypted input, no page tree)
// that write nothing, and outputs checked by qpdf and pdftotext.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/security/SmartPDFMerge.h"
#include "platform/Stream.h"
#include "QpdfEncryption.h"
#include "SecurityFixtures.h"
#include "support/TestSupport.h"

namespace {

using orvtest::BuildPlainPdf;
using orvtest::StreamObject;

struct TMerged {
  int32_t Result = 0;
  int32_t Code = 0;
  std::string Bytes;
};

TMerged Merge(const std::string& A, const std::string& B) {
  plat::TMemoryStream first(A), second(B), out;
  TMerged m;
  m.Result = SmartPDFMerge(first, second, out, m.Code);
  m.Bytes = out.Bytes();
  return m;
}

// The text of object N of a file, as read back by the reader.
std::string ObjectOf(const std::string& Bytes, int32_t N) {
  plat::TMemoryStream s(Bytes);
  TSmartPDFReader r(s);
  TPDFObject* o = r.GetObject(N);
  return o ? o->WriteToString() : std::string("<none>");
}

std::string Norm(const std::string& T) {
  TPDFStructure pool;
  return pool.ParseObject(T)->WriteToString();
}

// Page n of a file: a page with a line of text; File names the file in the text.
std::string PageText(const std::string& File, int N) {
  return "BT /F1 18 Tf 40 300 Td (" + File + " page " + std::to_string(N) + ") Tj ET";
}

// First file: objects 1..10, root /Pages 2, three pages, an outline with two items.
std::string FirstFile(bool Outlines) {
  return BuildPlainPdf(
      {"<< /Type /Catalog /Pages 2 0 R" + std::string(Outlines ? " /Outlines 9 0 R" : "") + " >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 400 400] "
       "/Resources << /Font << /F1 6 0 R >> >> >>",
       "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>", "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>",
       "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       StreamObject(PageText("First", 1)), StreamObject(PageText("First", 2)),
       "<< /Type /Outlines /First 10 0 R /Last 10 0 R /Count 1 >>",
       "<< /Title (First outline) /Parent 9 0 R /Dest [3 0 R /Fit] >>"},
      "/Root 1 0 R");
}

// Second file: objects 1..8 (5 is a gap written as a free entry), root /Pages 3 under which an
// intermediate node gives /Rotate 90 to page 6; page 4 inherits nothing. A form field and an
// outline item.
std::string SecondFile() {
  std::string bytes = BuildPlainPdf(
      {"<< /Type /Catalog /Pages 3 0 R /Outlines 10 0 R /AcroForm << /Fields [12 0 R] /NeedAppearances true >> >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
       "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 2 /Resources << /Font << /F1 2 0 R >> >> >>",
       "<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>", "null",
       "<< /Type /Page /Parent 7 0 R /Contents 9 0 R /MediaBox [0 0 300 500] >>",
       "<< /Type /Pages /Parent 3 0 R /Kids [6 0 R] /Count 1 /Rotate 90 >>", StreamObject(PageText("Second", 1)),
       StreamObject(PageText("Second", 2)), "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
       "<< /Title (Second outline) /Parent 10 0 R /Dest [6 0 R /Fit] >>",
       "<< /FT /Tx /T (field2) /Type /Annot /Subtype /Widget /Rect [0 0 50 20] >>"},
      "/Root 1 0 R");
  return bytes;
}

TEST(SmartPDFMerge, NumbersTreeFormAndBoxes) {
  const TMerged m = Merge(FirstFile(false), SecondFile());
  ASSERT_EQ(m.Result, 1);
  EXPECT_EQ(m.Code, 0);
  // The first file's new form is object 11 (H1 = 11); the second file follows at 12..24 (its
  // direct form became its object 13, so 24).
  plat::TMemoryStream s(m.Bytes);
  TSmartPDFReader r(s);
  ASSERT_EQ(r.State(), 0);
  EXPECT_EQ(r.HighestObjectNumber(), 24);
  EXPECT_EQ(Norm(ObjectOf(m.Bytes, 11)), Norm("<< /Fields [23 0 R] /CO [] /NeedAppearances true >>"));
  const std::string root = ObjectOf(m.Bytes, 2);
  EXPECT_NE(root.find(Norm("[3 0 R 4 0 R 5 0 R 14 0 R]")), std::string::npos) << root;
  EXPECT_NE(root.find("/Count 5"), std::string::npos) << root;
  const std::string root2 = ObjectOf(m.Bytes, 14);
  EXPECT_NE(root2.find("/Parent 2 0 R"), std::string::npos) << root2;
  EXPECT_NE(root2.find(Norm("[15 0 R 18 0 R]")), std::string::npos) << root2;
  // Inherited /Rotate 90 carried by the page itself; nothing to inherit gives 0; boxes explicit.
  const std::string rotated = ObjectOf(m.Bytes, 17), plain = ObjectOf(m.Bytes, 15);
  EXPECT_NE(rotated.find("/Rotate 90"), std::string::npos) << rotated;
  EXPECT_NE(plain.find("/Rotate 0"), std::string::npos) << plain;
  EXPECT_NE(plain.find(Norm("[ 0 0 612 792 ]")), std::string::npos) << plain;
  EXPECT_NE(rotated.find("/CropBox " + Norm("[0 0 300 500]")), std::string::npos) << rotated;
  // The gap of the second file is written as null under its number.
  EXPECT_EQ(ObjectOf(m.Bytes, 16), "null");

  // Without fields in the second file the first gets no form: numbers follow directly.
  const TMerged noForm = Merge(FirstFile(false), FirstFile(false));
  ASSERT_EQ(noForm.Result, 1);
  EXPECT_EQ(ObjectOf(noForm.Bytes, 1).find("AcroForm"), std::string::npos);
  EXPECT_NE(ObjectOf(noForm.Bytes, 2).find(Norm("[3 0 R 4 0 R 5 0 R 12 0 R]")), std::string::npos);

  if (!orvtest::HaveTool("qpdf") || !orvtest::HaveTool("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "m.pdf", m.Bytes);
  auto check = orvtest::RunTool({"qpdf", "--check", (dir / "m.pdf").string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  auto text = orvtest::RunTool({"pdftotext", (dir / "m.pdf").string(), "-"});
  std::vector<std::string> order = {"First page 1", "First page 2", "First page 1", "Second page 1", "Second page 2"};
  size_t at = 0;
  for (const auto& t : order) {
    const size_t found = text.out.find(t, at);
    ASSERT_NE(found, std::string::npos) << t << "\n" << text.out;
    at = found + 1;
  }
}

TEST(SmartPDFMerge, OutlinesAreAdoptedOrLinked) {
  struct TCase {
    bool FirstHasOutlines;
    std::vector<std::string> Titles;
  };
  const TCase cases[] = {{false, {"Second outline"}}, {true, {"First outline", "Second outline"}}};
  for (const auto& c : cases) {
    const TMerged m = Merge(FirstFile(c.FirstHasOutlines), SecondFile());
    ASSERT_EQ(m.Result, 1);
    const std::string catalog = ObjectOf(m.Bytes, 1);
    if (c.FirstHasOutlines) {
      EXPECT_NE(catalog.find("/Outlines 9 0 R"), std::string::npos) << catalog;
      const std::string root = ObjectOf(m.Bytes, 9);
      EXPECT_NE(root.find("/Count 2"), std::string::npos) << root;
      EXPECT_NE(root.find("/Last 22 0 R"), std::string::npos) << root;
      EXPECT_NE(ObjectOf(m.Bytes, 10).find("/Next 22 0 R"), std::string::npos);
      const std::string second = ObjectOf(m.Bytes, 22);
      EXPECT_NE(second.find("/Prev 10 0 R"), std::string::npos) << second;
      EXPECT_NE(second.find("/Parent 9 0 R"), std::string::npos) << second;
    } else {
      EXPECT_NE(catalog.find("/Outlines 21 0 R"), std::string::npos) << catalog;
    }
    if (!orvtest::HaveTool("qpdf")) continue;
    orvtest::TempDir dir;
    orvtest::WriteFileBytes(dir / "m.pdf", m.Bytes);
    auto json = orvtest::RunTool({"qpdf", "--json", "--json-key=outlines", (dir / "m.pdf").string()});
    size_t at = 0;
    for (const auto& t : c.Titles) {
      const size_t found = json.out.find("\"title\": \"" + t + "\"", at);
      EXPECT_NE(found, std::string::npos) << t << "\n" << json.out;
      at = found == std::string::npos ? at : found + 1;
    }
  }
}

TEST(SmartPDFMerge, RefusalsWriteNothing) {
  struct TCase {
    const char* Name;
    std::string A, B;
    int32_t Code;
  };
  std::vector<TCase> cases = {
      {"no page tree in the first", BuildPlainPdf({"<< /Type /Catalog >>"}, "/Root 1 0 R"), SecondFile(), 409},
      {"kids not an array", BuildPlainPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 /Count 0 >>"},
                                          "/Root 1 0 R"),
       SecondFile(), 409},
      {"not a PDF file", FirstFile(false), "hello", 409},
  };
  if (orvtest::HaveTool("qpdf")) {
    orvtest::TempDir dir;
    orvtest::WriteFileBytes(dir / "p.pdf", SecondFile());
    ASSERT_TRUE(orvtest::QpdfEncrypt(dir / "e.pdf", "", "owner", {"128", "--use-aes=y"}, dir / "p.pdf"));
    const std::string enc = orvtest::ReadFileBytes(dir / "e.pdf");
    cases.push_back({"first encrypted", enc, FirstFile(false), 410});
    cases.push_back({"second encrypted", FirstFile(false), enc, 410});
  }
  for (const auto& c : cases) {
    const TMerged m = Merge(c.A, c.B);
    EXPECT_EQ(m.Result, 0) << c.Name;
    EXPECT_EQ(m.Code, c.Code) << c.Name;
    EXPECT_TRUE(m.Bytes.empty()) << c.Name;
  }
}

}  // namespace
