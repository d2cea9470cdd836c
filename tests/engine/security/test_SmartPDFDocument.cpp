// The direct-access document: the form moved out of the catalog, page look-ups in a deep tree and
// in damaged ones, page selection (order, repeats, inherited attributes, the reachability walk)
// and incremental updates checked by qpdf (generations kept, encrypted files stay readable).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/PDFObjects.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/core/SmartPDFWriter.h"
#include "engine/security/SmartPDFDocument.h"
#include "engine/security/SmartPDFInfo.h"
#include "platform/Stream.h"
#include "QpdfEncryption.h"
#include "SecurityFixtures.h"
#include "support/TestSupport.h"

namespace {

using orvtest::BuildPlainPdf;
using orvtest::StreamObject;

struct TOpened {
  explicit TOpened(std::string Bytes) : Stream(std::move(Bytes)), Reader(Stream), Doc(Reader) {}
  plat::TMemoryStream Stream;
  TSmartPDFReader Reader;
  TSmartPDFDocument Doc;
};

// Eight pages in a balanced tree of three levels below the root (objects 10..17, contents 18..25).
// The root gives the MediaBox, node 3 (pages 1-4) a rotation, node 4 (pages 5-8) the resources.
// An outline item points at page 8; object 28 is the information dictionary.
std::string DeepTreePdf() {
  std::vector<std::string> b(28);
  b[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines 26 0 R >>";
  b[1] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 8 /MediaBox [0 0 600 800] >>";
  b[2] = "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 4 /Rotate 90 /Resources << /Font << /F1 9 0 R >> >> >>";
  b[3] = "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 4 /Resources << /Font << /F1 9 0 R >> >> >>";
  const int leafParents[4] = {5, 6, 7, 8};
  const int grand[4] = {3, 3, 4, 4};
  for (int i = 0; i < 4; ++i)
    b[leafParents[i] - 1] = "<< /Type /Pages /Parent " + std::to_string(grand[i]) + " 0 R /Kids [" +
                            std::to_string(10 + 2 * i) + " 0 R " + std::to_string(11 + 2 * i) + " 0 R] /Count 2 >>";
  b[8] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int p = 0; p < 8; ++p) {
    b[9 + p] = "<< /Type /Page /Parent " + std::to_string(5 + p / 2) + " 0 R /Contents " + std::to_string(18 + p) + " 0 R >>";
    b[17 + p] = StreamObject("BT /F1 12 Tf 20 100 Td (Page " + std::to_string(p + 1) + ") Tj ET");
  }
  b[25] = "<< /Type /Outlines /First 27 0 R /Last 27 0 R /Count 1 >>";
  b[26] = "<< /Title (Last page) /Parent 26 0 R /Dest [17 0 R /Fit] >>";
  b[27] = "<< /Title (Deep) >>";
  return BuildPlainPdf(b, "/Root 1 0 R /Info 28 0 R");
}

std::string Text(TPDFObject* Obj) { return Obj ? Obj->WriteToString() : std::string("<none>"); }

TEST(SmartPDFDocument, PagesAreFoundByNumberAndInSequence) {
  TOpened f(DeepTreePdf());
  ASSERT_EQ(f.Reader.State(), 0);
  EXPECT_EQ(f.Doc.PageCount(), 8);
  for (int n = 1; n <= 8; ++n) {
    TPDFIndRef* byNumber = f.Doc.PageRefFromNumber(n);
    ASSERT_NE(byNumber, nullptr) << n;
    EXPECT_EQ(byNumber->ObjectNumber, 9 + n) << n;
    // Asked in sequence, the next page comes through its neighbour in the parent's /Kids.
    TPDFIndRef* inSequence = f.Doc.PageRef(n);
    ASSERT_NE(inSequence, nullptr) << n;
    EXPECT_EQ(inSequence->ObjectNumber, 9 + n) << n;
  }
  EXPECT_EQ(f.Doc.PageRef(9), nullptr);
  EXPECT_EQ(f.Doc.PageRefFromNumber(0), nullptr);
  EXPECT_EQ(f.Doc.PageRef(2)->ObjectNumber, 11);
  EXPECT_DOUBLE_EQ(f.Doc.PageHeightForText(f.Doc.PageRef(5)), 800);
  TPDFStructure pool;
  EXPECT_EQ(f.Doc.PageContentText(f.Doc.PageRef(6), pool), "BT /F1 12 Tf 20 100 Td (Page 6) Tj ET");
}

TEST(SmartPDFDocument, DamagedTreesGiveNoPageAndEnd) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Bodies;
    int32_t Count;  // PageCount
  };
  const std::vector<TCase> cases = {
      // A /Count above the pages the tree holds is not believed: these trees hold none.
      {"kids not an array", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 5 /Count 1 >>"}, 0},
      {"no count", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>"}, 1},
      // A node listing itself under a large count: the descent ends instead of looping.
      {"cycle", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 5 >>",
                 "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 5 >>"}, 0},
  };
  for (const auto& c : cases) {
    TOpened f(BuildPlainPdf(c.Bodies, "/Root 1 0 R"));
    EXPECT_EQ(f.Doc.PageCount(), c.Count) << c.Name;
    EXPECT_EQ(f.Doc.PageRefFromNumber(1), nullptr) << c.Name;
    EXPECT_EQ(f.Doc.PageRef(1), nullptr) << c.Name;
  }
}

TEST(SmartPDFDocument, PageDictionariesWrittenDirectlyInKidsBecomeObjects) {
  // One direct page in the root's /Kids, one in a node's /Kids array that is an object of its own.
  TOpened f(BuildPlainPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [<< /Type /Page /Parent 2 0 R /Contents 4 0 R >> 3 0 R] /Count 3 "
                           "/MediaBox [0 0 100 100] >>",
                           "<< /Type /Pages /Parent 2 0 R /Kids 5 0 R /Count 2 >>", StreamObject("(A) Tj"),
                           "[<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 200] >> 6 0 R]",
                           "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 300] >>"},
                          "/Root 1 0 R"));
  ASSERT_EQ(f.Reader.State(), 0);
  EXPECT_EQ(f.Doc.PageCount(), 3);
  const int32_t numbers[] = {7, 8, 6};
  const double heights[] = {100, 200, 300};
  for (int n = 1; n <= 3; ++n) {
    TPDFIndRef* ref = f.Doc.PageRefFromNumber(n);
    ASSERT_NE(ref, nullptr) << n;
    EXPECT_EQ(ref->ObjectNumber, numbers[n - 1]) << n;
    EXPECT_DOUBLE_EQ(f.Doc.PageHeightForText(ref), heights[n - 1]) << n;
  }
  TPDFStructure pool;
  EXPECT_EQ(f.Doc.PageContentText(f.Doc.PageRefFromNumber(1), pool), "(A) Tj");
  // The arrays that held the dictionaries name the new objects (and are written with the update).
  EXPECT_TRUE(f.Doc.IsChanged(2));
  EXPECT_TRUE(f.Doc.IsChanged(5));
  EXPECT_NE(Text(f.Doc.GetObject(2)).find("/Kids [ 7 0 R 3 0 R ]"), std::string::npos) << Text(f.Doc.GetObject(2));
  EXPECT_EQ(Text(f.Doc.GetObject(5)), "[ 8 0 R 6 0 R ]");
  // A second walk finds the same objects.
  f.Doc.SelectPages({3, 1});
  EXPECT_EQ(f.Doc.PageCount(), 2);
  EXPECT_EQ(f.Doc.PageRefFromNumber(2)->ObjectNumber, 7);
}

TEST(SmartPDFDocument, DirectFormMovesToANewObject) {
  TOpened f(BuildPlainPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] /NeedAppearances true >> >>",
                           "<< /Type /Pages /Kids [] /Count 0 >>", "<< /T (a) /FT /Tx >>"},
                          "/Root 1 0 R"));
  ASSERT_TRUE(f.Doc.HasAcroForm());
  ASSERT_NE(f.Doc.AcroFormRef, nullptr);
  EXPECT_EQ(f.Doc.AcroFormRef->ObjectNumber, 4);
  EXPECT_TRUE(f.Doc.IsChanged(1));
  EXPECT_TRUE(f.Doc.NeedAppearances());
  EXPECT_EQ(f.Doc.HighestObjectNumber(), 4);
  EXPECT_NE(Text(f.Doc.GetObject(1)).find("/AcroForm 4 0 R"), std::string::npos);
  ASSERT_NE(f.Doc.AcroFormFields(), nullptr);
  EXPECT_EQ(f.Doc.AcroFormFields()->GetCount(), 1);
}

TEST(SmartPDFDocument, SelectPagesKeepsOrderRepeatsAndInheritedAttributes) {
  TOpened f(DeepTreePdf());
  std::vector<int32_t> progress;
  f.Doc.OnProgress = [&](int32_t P) { progress.push_back(P); };
  f.Doc.SelectPages({3, 1, 3});
  auto* root = PDFCast<TPDFDictionary>(f.Doc.GetObject(2));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetInteger("Count", -1), 3);
  auto* kids = PDFCast<TPDFArray>(root->GetValue("Kids", false));
  ASSERT_NE(kids, nullptr);
  ASSERT_EQ(kids->GetCount(), 3);
  EXPECT_EQ(Text(kids->GetItem(0)), "12 0 R");
  EXPECT_EQ(Text(kids->GetItem(1)), "10 0 R");
  // The repeat is a copy of page 3 under a new number, with the same content.
  const int32_t copy = PDFCast<TPDFIndRef>(kids->GetItem(2))->ObjectNumber;
  EXPECT_EQ(copy, 29);
  for (int32_t n : {12, 10, copy}) {
    auto* page = PDFCast<TPDFDictionary>(f.Doc.GetObject(n));
    ASSERT_NE(page, nullptr) << n;
    EXPECT_EQ(Text(page->GetValue("Parent", false)), "2 0 R") << n;
    // Taken from the nodes it no longer hangs under.
    EXPECT_EQ(Text(page->GetValue("Rotate", false)), "90") << n;
    EXPECT_NE(page->GetValue("Resources", false), nullptr) << n;
    EXPECT_EQ(Text(page->GetValue("MediaBox", false)), "[ 0 0 600 800 ]") << n;
  }
  EXPECT_EQ(Text(PDFCast<TPDFDictionary>(f.Doc.GetObject(copy))->GetValue("Contents", false)), "20 0 R");

  std::vector<int32_t> collected;
  for (int32_t i = 1; i <= f.Doc.SelectedObjectCount(); ++i) collected.push_back(f.Doc.SelectedObjectNumber(i));
  auto has = [&](int32_t N) { return std::find(collected.begin(), collected.end(), N) != collected.end(); };
  // Catalog first, then depth first through the tree; the information dictionary after.
  ASSERT_GE(collected.size(), 3u);
  EXPECT_EQ(collected.front(), 1);
  EXPECT_EQ(collected[1], 2);
  EXPECT_EQ(collected.back(), 28);
  for (int32_t n : {12, 10, copy, 20, 18, 9, 26, 27}) EXPECT_TRUE(has(n)) << n;
  // Page 8 is reached through the outline, but nothing it refers to is followed.
  EXPECT_TRUE(has(17));
  EXPECT_FALSE(has(25));
  // Pages not selected and unreached, and the old tree nodes, stay out.
  for (int32_t n : {11, 13, 19, 21, 3, 5}) EXPECT_FALSE(has(n)) << n;
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
}

// Appends the document's changed objects to Bytes as an incremental update.
std::string AppendUpdate(const std::string& Bytes, TSmartPDFDocument& Doc) {
  plat::TMemoryStream out;
  TSmartPDFWriter writer(out);
  TPDFDictionary* trailer = Doc.WriteChangedObjects(writer);
  EXPECT_NE(trailer, nullptr);
  if (trailer) writer.WriteXRefTable(trailer, static_cast<int64_t>(Bytes.size()), false);
  return Bytes + out.Bytes();
}

TEST(SmartPDFDocument, UpdatesKeepGenerationsAndPassQpdf) {
  ORV_REQUIRE_TOOL("qpdf");
  std::vector<std::string> b = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 2 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
  // Object 3 has generation 2 in the file.
  std::string bytes = BuildPlainPdf(b, "/Root 1 0 R");
  const std::string from = "0000000000 65535 f \n";
  const auto at = bytes.find(" 00000 n \n", bytes.find(from) + from.size() + 40);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 10, " 00002 n \n");
  bytes.replace(bytes.find("3 0 obj"), 7, "3 2 obj");

  TOpened f(bytes);
  ASSERT_EQ(f.Doc.ObjectGeneration(3), 2);
  auto* page = PDFCast<TPDFDictionary>(f.Doc.GetObject(3));
  ASSERT_NE(page, nullptr);
  page->SetValue("Rotate", page->Owner->NewNumeric(180));
  f.Doc.SetChanged(3, page);
  TPDFIndRef* added = f.Doc.AddNewObject(f.Doc.Pool.ParseObject("<< /Title (New) >>"));
  EXPECT_EQ(added->ObjectNumber, 4);

  const std::string updated = AppendUpdate(bytes, f.Doc);
  EXPECT_NE(updated.find("3 2 obj"), std::string::npos);
  EXPECT_NE(updated.find("4 0 obj"), std::string::npos);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "u.pdf", updated);
  auto check = orvtest::RunTool({"qpdf", "--check", (dir / "u.pdf").string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  auto shown = orvtest::RunTool({"qpdf", "--show-object=3,2", (dir / "u.pdf").string()});
  EXPECT_NE(shown.out.find("/Rotate 180"), std::string::npos) << shown.out << shown.err;
}

TEST(SmartPDFDocument, ObjectsFromObjectStreamsOfEncryptedFilesAreEncryptedWhenRewritten) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "plain.pdf", orvtest::TwoPagePdf());
  for (const auto& c : orvtest::QpdfEncryptCases()) {
    SCOPED_TRACE(c.name);
    const auto enc = dir / (std::string(c.name) + ".pdf");
    ASSERT_TRUE(orvtest::QpdfEncrypt(enc, "user", "owner", c.encrypt_args, dir / "plain.pdf",
                                     {"--object-streams=generate"}));
    const std::string bytes = orvtest::ReadFileBytes(enc);
    plat::TMemoryStream stream(bytes);
    TSmartPDFReader reader(stream);
    ASSERT_EQ(reader.State(), 0);
    TSmartPDFInfo info(reader, "user", false);
    TSmartPDFDocument doc(reader);
    doc.Security = &info;
    // The first dictionary stored in an object stream: plain in memory (its container was
    // decrypted); a string is added to it.
    int32_t n = 0;
    TPDFDictionary* dict = nullptr;
    for (int32_t i = 1; i <= reader.HighestObjectNumber() && !dict; ++i)
      if (reader.IsCompressedObject(i) && (dict = PDFCast<TPDFDictionary>(doc.GetObject(i)))) n = i;
    ASSERT_NE(dict, nullptr);
    dict->SetValue("Lang", dict->Owner->NewString("en-GB update"));
    doc.SetChanged(n, dict);
    reader.PrepareTrailer();
    const std::string updated = AppendUpdate(bytes, doc);
    orvtest::WriteFileBytes(dir / "u.pdf", updated);
    auto check = orvtest::RunTool({"qpdf", "--password=user", "--check", (dir / "u.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    auto shown = orvtest::RunTool({"qpdf", "--password=user", "--show-object=" + std::to_string(n),
                                   (dir / "u.pdf").string()});
    EXPECT_NE(shown.out.find("en-GB update"), std::string::npos) << shown.out << shown.err;
  }
}

}  // namespace
