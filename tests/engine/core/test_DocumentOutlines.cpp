// The whole-file document's outlines, named destinations, open action and page import: the walk
// order and its end on cycles, name-tree look-ups, destination arrays, and imported pages checked
// by qpdf (links rewritten, inherited attributes made explicit, the form copied).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PdfFixtureBuilder.h"
#include "support/TestSupport.h"

namespace {

using orvtest::TPdfFixtureBuilder;

std::string Text(const TPDFObject* Obj) { return Obj ? Obj->WriteToString() : std::string("<none>"); }
// Text as the writer gives it.
std::string Norm(const std::string& T) {
  // Parsing the expected text in a throwaway pool and writing it back gives the writer's own
  // spacing, so "[3 0 R /Fit]" compares equal however the engine formats arrays.
  TPDFStructure pool;
  return pool.ParseObject(T)->WriteToString();
}
// Outline titles come back as UTF-16; converting them to UTF-8 lets them be compared with plain
// literals, including the hex-string title of object 13, which must read as "A2".
std::string Narrow(const std::u16string& S) { return WideToUTF8(S); }

// Objects 1 catalog, 2 pages root, 3..3+Pages-1 pages; Extra objects and catalog entries added.
TPdfFixtureBuilder Pages(int32_t Count, const std::string& CatalogExtra) {
  // The page-tree root holds the only /MediaBox, so every page inherits it; Count 3, for example,
  // gives kids "3 0 R 4 0 R 5 0 R " and /Count 3.
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>");
  std::string kids;
  for (int32_t i = 0; i < Count; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Count) + " /MediaBox [0 0 300 400] >>");
  for (int32_t i = 0; i < Count; ++i) b.Add(3 + i, "<< /Type /Page /Parent 2 0 R >>");
  return b;
}

TEST(DocumentOutlines, WalkInPreOrderCountAndEndOnCycles) {
  // A (A1, A2), B; in the second file B's /Next points back at A and A2's /First at A.
  for (bool cycle : {false, true}) {
    // The same tree is built twice; only objects 13 and 14 differ between the plain and the cyclic
    // file.
    TPdfFixtureBuilder b = Pages(1, "/Outlines 10 0 R");
    b.Add(10, "<< /Type /Outlines /First 11 0 R /Last 14 0 R /Count 4 >>");
    b.Add(11, "<< /Title (A) /Parent 10 0 R /Next 14 0 R /First 12 0 R /Last 13 0 R >>");
    b.Add(12, "<< /Title (A1) /Parent 11 0 R /Next 13 0 R >>");
    b.Add(13, cycle ? "<< /Title <FEFF00410032> /Parent 11 0 R /First 11 0 R >>" : "<< /Title <FEFF00410032> /Parent 11 0 R >>");
    // In the cyclic file B carries no /A, so the action check further down expects null there and
    // non-null in the plain file.
    b.Add(14, cycle ? "<< /Title (B) /Parent 10 0 R /Next 11 0 R /Dest [3 0 R /Fit] >>"
                    : "<< /Title (B) /Parent 10 0 R /Dest [3 0 R /Fit] /A << /S /GoTo /D [3 0 R /Fit] >> >>");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(b.WithTable("/Root 1 0 R")), TPDFDocument::LoadOk);
    // The count is four in both files, so the walk stops at an item it has already seen instead of
    // looping through A again.
    EXPECT_EQ(doc.OutlineCount(), 4) << cycle;
    const char* titles[] = {"A", "A1", "A2", "B"};
    // GetOutline is 1-based in pre-order: a parent comes before its children, and children come
    // before the parent's next sibling.
    for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(Narrow(doc.OutlineTitle(doc.GetOutline(i))), titles[i - 1]) << i;
    // Index 0 and any index past the count yield null rather than a wrapped or clamped item.
    EXPECT_EQ(doc.GetOutline(0), nullptr);
    EXPECT_EQ(doc.GetOutline(5), nullptr);
    EXPECT_EQ(Text(doc.OutlineDest(doc.GetOutline(4))), Norm("[3 0 R /Fit]"));
    EXPECT_EQ(doc.OutlineAction(doc.GetOutline(4)) != nullptr, !cycle);
  }
}

TEST(DocumentOutlines, MissingOrForeignRootGetsAnEmptyOne) {
  // The three cases are no /Outlines, an /Outlines that points at a font dictionary, and a direct
  // dictionary that is not an indirect root.
  for (const char* extra : {"", "/Outlines 9 0 R", "/Outlines << /First 3 0 R >>"}) {
    TPdfFixtureBuilder b = Pages(1, extra);
    // Object 9 is present in every file but is referenced only by the second case.
    b.Add(9, "<< /Type /Font >>");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(b.WithTable("/Root 1 0 R")), TPDFDocument::LoadOk);
    EXPECT_EQ(doc.OutlineCount(), 0) << extra;
    TPDFIndRef* root = doc.GetOutlineRoot();
    ASSERT_NE(root, nullptr);
    // The replacement root needs a fresh object number above the fixture's highest, which is 9.
    EXPECT_GT(root->ObjectNumber, 9) << extra;
    // The catalog's /Outlines must now refer to that new root.
    EXPECT_EQ(Text(doc.GetRoot()->GetValue("Outlines", false)), Text(root));
  }
}

TEST(DocumentOutlines, NamedDestinationsAndNameTrees) {
  // "both" is defined both in the /Dests dictionary (page object 3) and in the tree (page object
  // 5), which shows which source is searched first.
  TPdfFixtureBuilder b = Pages(3, "/Dests << /both [3 0 R /Fit] >> /Names << /Dests 10 0 R >>");
  b.Add(10, "<< /Kids [11 0 R 12 0 R] >>");
  b.Add(11, "<< /Limits [(a) (both)] /Names [(a) [4 0 R /Fit] (both) [5 0 R /Fit]] >>");
  // Key d appears twice in this leaf; the expected result is the later entry, with /FitH 6.
  b.Add(12, "<< /Limits [(c) (d)] /Names [(c) 13 0 R (d) [3 0 R /FitH 5] (d) [4 0 R /FitH 6]] >>");
  b.Add(13, "<< /D [5 0 R /XYZ 1 2 0] >>");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(b.WithTable("/Root 1 0 R")), TPDFDocument::LoadOk);
  struct TCase {
    const char* Name;
    const char* Expected;
  };
  const TCase cases[] = {
      {"both", "[3 0 R /Fit]"},          // the /Dests dictionary comes first
      {"a", "[4 0 R /Fit]"},
      {"c", "<</D [5 0 R /XYZ 1 2 0]>>"},  // a reference in the tree is resolved
      {"d", "[4 0 R /FitH 6]"},          // the last of equal keys
      {"b", "<none>"},                   // between the leaves' limits
      {"zz", "<none>"},
  };
  for (const auto& c : cases) {
    TPDFStructure pool;
    const std::string expected = std::string(c.Expected) == "<none>" ? c.Expected : Text(pool.ParseObject(c.Expected));
    // "b" sorts after "a" and before "both", so it falls inside leaf 11's limits yet names
    // nothing; "zz" lies past leaf 12's upper limit.
    EXPECT_EQ(Text(doc.FindNamedDest(c.Name)), expected) << c.Name;
  }
}

TEST(DocumentOutlines, OpenActionAndDestinations) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(Pages(3, "/OpenAction [3 0 R /Fit]").WithTable("/Root 1 0 R")), TPDFDocument::LoadOk);
  // A bare destination array is not a GoTo action.
  EXPECT_EQ(doc.OpenActionDest(), nullptr);
  // Page 4 does not exist in a three-page file, so the call must fail and leave /OpenAction as it
  // is.
  EXPECT_FALSE(doc.SetOpenActionDest(4, 100, 1, 0, 0, 0, 0));
  // Page 3 selects object 5, and zoom 150 becomes the factor 1.5 in the /XYZ array.
  ASSERT_TRUE(doc.SetOpenActionDest(3, 150, 1, 0, 792, 0, 0));
  EXPECT_EQ(Text(doc.OpenActionDest()), Norm("[5 0 R /XYZ 0 792 1.5]"));
  // The bare array has been replaced by a dictionary action with /Type /Action and /S /GoTo.
  auto* action = PDFCast<TPDFDictionary>(doc.GetRoot()->GetValue("OpenAction", true));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(Text(action->GetValue("Type", false)), "/Action");
  EXPECT_EQ(Text(action->GetValue("S", false)), "/GoTo");
  // The same page that was set as 3 is reported back as 2 by PageNumberOfPageObject.
  EXPECT_EQ(doc.PageNumberOfPageObject(PDFCast<TPDFIndRef>(doc.OpenActionDest()->GetItem(0))), 2);

  struct TCase {
    int32_t Type;
    const char* Expected;
  };
  // With left 1, top 4, right 3 and bottom 2, each fit type takes only its own operands; zoom 50
  // shows up only for /XYZ, as 0.5, and type 0 leaves the page alone.
  const TCase cases[] = {{1, "[4 0 R /XYZ 1 4 0.5]"}, {2, "[4 0 R /Fit]"},        {3, "[4 0 R /FitH 4]"},
                         {4, "[4 0 R /FitV 1]"},      {5, "[4 0 R /FitR 1 2 3 4]"}, {6, "[4 0 R /FitB]"},
                         {7, "[4 0 R /FitBH 4]"},     {8, "[4 0 R /FitBV 1]"},      {0, "[4 0 R]"}};
  for (const auto& c : cases) {
    TPDFArray* d = doc.MakeDestination(doc.Pool.NewIndRef(4, 0), 50, c.Type, 1, 4, 3, 2, c.Type == 5);
    EXPECT_EQ(Text(d), Norm(c.Expected)) << c.Type;
    // The last argument, true only for /FitR here, makes the array an indirect object.
    EXPECT_EQ(d->IsIndirect, c.Type == 5);
  }
}

// A source of four pages under an intermediate node that gives /Rotate 90 and the resources;
// page 2 links to pages 3 and 4 and holds a form field.
std::string ImportSource() {
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R] /DA (/Helv 0 Tf 0 g) >> >>");
  // Only the root gives /MediaBox, and only the middle node gives /Rotate and /Resources, so
  // imported pages can keep these only by copying them onto the page.
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 4 /MediaBox [0 0 500 600] >>");
  b.Add(3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 6 0 R 7 0 R] /Count 4 /Rotate 90 "
           "/Resources << /Font << /F1 8 0 R >> >> >>");
  for (int i = 0; i < 4; ++i) {
    // Page 2 (object 5) links to objects 6 and 7 and also lists the form field's widget, object
    // 20, as its third annotation.
    std::string extra = i == 1 ? " /Annots [21 0 R 22 0 R 20 0 R]" : "";
    b.Add(4 + i, "<< /Type /Page /Parent 3 0 R /Contents " + std::to_string(10 + i) + " 0 R" + extra + " >>");
  }
  b.Add(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < 4; ++i) {
    const std::string data = "BT /F1 24 Tf 50 300 Td (Imported " + std::to_string(i + 1) + ") Tj ET";
    b.Add(10 + i, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  b.Add(20, "<< /FT /Tx /T (name) /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /P 5 0 R >>");
  b.Add(21, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [6 0 R /Fit] >>");
  b.Add(22, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [7 0 R /Fit] >>");
  return b.WithTable("/Root 1 0 R");
}

TEST(DocumentOutlines, ImportPagesRewritesLinksAndKeepsInheritedAttributes) {
  TPDFDocument source;
  ASSERT_EQ(source.LoadFromString(ImportSource()), TPDFDocument::LoadOk);
  // A snapshot of page object 5 is taken so the test can show the import leaves the source
  // untouched.
  const std::string sourceText = Text(source.GetIndObj(5)->GetParsed());
  TPDFDocument doc;
  doc.InitEmpty();
  // "9-12" names pages a four-page source lacks, so nothing is imported.
  EXPECT_FALSE(doc.ImportPages(source, "9-12"));
  // Although 4 is written first, the saved text and the annotation check below expect source page
  // 2 first and page 4 second.
  ASSERT_TRUE(doc.ImportPages(source, "4,2"));
  ASSERT_EQ(doc.PageCount(), 2);
  // The source document is not changed.
  EXPECT_EQ(Text(source.GetIndObj(5)->GetParsed()), sourceText);

  orvtest::TempDir dir;
  const std::string saved = doc.SaveToString();
  ASSERT_FALSE(saved.empty());
  orvtest::WriteFileBytes(dir / "out.pdf", saved);
  TPDFDocument again;
  // Reloading the saved bytes checks what was written, not the in-memory objects.
  ASSERT_EQ(again.LoadFromString(saved), TPDFDocument::LoadOk);
  ASSERT_EQ(again.PageCount(), 2);
  auto* pagesRef = PDFCast<TPDFIndRef>(again.GetRoot()->GetValue("Pages", false));
  ASSERT_NE(pagesRef, nullptr);
  auto* tree = again.GetPagesRoot();
  auto* kids = PDFCast<TPDFArray>(tree->GetValue("Kids", true));
  ASSERT_NE(kids, nullptr);
  const std::string secondPage = Text(kids->GetItem(1));
  auto* p1 = PDFCast<TPDFDictionary>(PDFCast<TPDFIndRef>(kids->GetItem(0))->Resolve());
  ASSERT_NE(p1, nullptr);
  // Rotate comes from the middle node and MediaBox from the source root; both now sit on the page,
  // and CropBox defaults to the MediaBox.
  EXPECT_EQ(Text(p1->GetValue("Rotate", false)), "90");
  EXPECT_EQ(Text(p1->GetValue("MediaBox", false)), Norm("[0 0 500 600]"));
  EXPECT_EQ(Text(p1->GetValue("CropBox", false)), Norm("[0 0 500 600]"));
  auto* annots = PDFCast<TPDFArray>(p1->GetValue("Annots", true));
  ASSERT_NE(annots, nullptr);
  ASSERT_EQ(annots->GetCount(), 3);
  auto destOf = [](TPDFObject* Annot) {
    auto* a = PDFCast<TPDFDictionary>(PDFCast<TPDFIndRef>(Annot)->Resolve());
    auto* d = a ? PDFCast<TPDFArray>(a->GetValue("Dest", true)) : nullptr;
    return d ? Text(d->GetItem(0)) : std::string("<none>");
  };
  // Page 3 was not copied: its link points at the page-tree root; page 4 is the new second page.
  EXPECT_EQ(destOf(annots->GetItem(0)), Text(pagesRef));
  EXPECT_EQ(destOf(annots->GetItem(1)), secondPage);
  // The form came along, its field being the copied widget of the first new page.
  ASSERT_TRUE(again.FormLoaded());
  auto* form = PDFCast<TPDFDictionary>(again.GetRoot()->GetValue("AcroForm", true));
  auto* fields = form ? PDFCast<TPDFArray>(form->GetValue("Fields", true)) : nullptr;
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(fields->GetCount(), 1);
  // The field entry must be the same reference as the page's third annotation, the copied widget.
  EXPECT_EQ(Text(fields->GetItem(0)), Text(annots->GetItem(2)));

  // The external checks run only when the tools are installed, which is why the file was written
  // to disk.
  if (orvtest::HaveTool("qpdf")) {
    auto check = orvtest::RunTool({"qpdf", "--check", (dir / "out.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }
  if (orvtest::HaveTool("pdftotext")) {
    auto text = orvtest::RunTool({"pdftotext", (dir / "out.pdf").string(), "-"});
    // Both page texts must be present, and the text of page 2 must come before the text of page 4.
    const auto first = text.out.find("Imported 2"), second = text.out.find("Imported 4");
    EXPECT_NE(first, std::string::npos) << text.out;
    EXPECT_NE(second, std::string::npos) << text.out;
    EXPECT_LT(first, second);
  }
}

}  // namespace
