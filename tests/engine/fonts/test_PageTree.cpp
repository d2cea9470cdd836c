// The page tree: lookup in flat, nested and damaged trees, the current page's content streams,
// sizes, resources and fonts, merged contents, inserted and deleted pages, and streams that stay
// intact while something still uses them.
#include <chrono>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "engine/fonts/PDFFont.h"
#include "tests/engine/core/PageTreeFixture.h"
#include "tests/engine/core/PdfFixtureBuilder.h"
#include "support/TestSupport.h"

namespace {

using orvtest::Flat;
using orvtest::TMiniDocument;

// Object number of a page dictionary (0 for none).
int32_t NumberOf(const TPDFDictionary* Page) { return Page != nullptr ? Page->ObjectNumber : 0; }

TPDFArray* ContentsOf(TPDFDictionary* Page) {
  return PDFCast<TPDFArray>(TPDFPageTree::ResolveValue(Page->GetValue("Contents", false)));
}

TPDFStream* ItemStream(TPDFArray* Array, int32_t Index) {
  return PDFCast<TPDFStream>(TPDFPageTree::ResolveValue(Array->GetItem(Index)));
}

// ---- The worked examples -----------------------------------------------------------------------

// Each example: a small tree (object 1 is the root), an action on its page tree, and the text the
// action observes.
TEST(PDFPageTree, WorkedExamples) {
  struct TExample {
    const char* Example;
    std::vector<std::pair<int32_t, std::string>> Objects;
    std::function<std::string(TMiniDocument&, TPDFPageTree&)> Observe;
    std::string Expected;
  };
  const std::string onePage = "<< /Type /Pages /Kids [2 0 R] /Count 1 >>";
  auto contentsText = [](TMiniDocument& Doc, TPDFPageTree&) {
    TPDFArray* contents = ContentsOf(Doc.Dict(2));
    std::string text = Flat(contents->GetItem(0));
    for (int32_t i = 1; i < contents->GetCount(); ++i)
      text += TPDFPageTree::IsMarked(ItemStream(contents, i)) ? " +marked" : " +other";
    return text;
  };
  auto size = [](TMiniDocument& Doc, TPDFPageTree& Tree) {
    const std::string measured = FormatPDFNumber(2, Tree.PageWidth()) + " x " + FormatPDFNumber(2, Tree.PageHeight());
    return measured + " " + Flat(Doc.Dict(2)->GetValue("MediaBox", false));
  };
  const TExample examples[] = {
      {"a single /Contents reference becomes [ref, new marked ref]",
       {{1, onePage}, {2, "<< /Type /Page /Contents 3 0 R >>"}},
       contentsText, "3 0 R +marked"},
      {"a marked last stream of 500000 bytes is kept",
       {{1, onePage}, {2, "<< /Type /Page /Contents [6 0 R] >>"}},
       contentsText, "6 0 R"},
      {"at 500001 bytes a new marked stream is appended",
       {{1, onePage}, {2, "<< /Type /Page /Contents [7 0 R] >>"}},
       contentsText, "7 0 R +marked"},
      {"a page with no box anywhere measures 612 x 792 and gets that box",
       {{1, onePage}, {2, "<< /Type /Page /Parent 1 0 R >>"}}, size, "612 x 792 [0 0 612 792]"},
      {"under a root box [0 0 300 400] a page whose chain misses the root measures 300 x 400",
       {{1, "<< /Type /Pages /Kids [2 0 R] /Count 1 /MediaBox [0 0 300 400] >>"}, {2, "<< /Type /Page /Parent 9 0 R >>"}},
       size, "300 x 400 [0 0 300 400]"},
      {"MediaBox [100 200 50 20] measures 50 x 180",
       {{1, onePage}, {2, "<< /Type /Page /MediaBox [100 200 50 20] >>"}}, size, "50 x 180 [100 200 50 20]"},
      {"merging streams a and b gives q, a blank, a, a blank, b and Q",
       {{1, onePage}, {2, "<< /Type /Page /Contents [3 0 R 8 0 R] >>"}},
       [](TMiniDocument& Doc, TPDFPageTree& Tree) {
         Tree.MergeContents();
         return Doc.Stream(3)->Data;
       },
       "q\n a b\nQ\n"},
      // Appended to the root's /Kids: the root's count rises, the node beside the new pages keeps its own.
      {"InsertPages(PageCount + 1, 2, 595, 842) appends two pages to the root",
       {{1, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"}, {4, "<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent 1 0 R >>"},
        {2, "<< /Type /Page /Parent 4 0 R >>"}},
       [](TMiniDocument& Doc, TPDFPageTree& Tree) {
         Tree.InsertPages(Tree.PageCount() + 1, 2, 595, 842);
         const std::string measured = FormatPDFNumber(0, Tree.PageWidth()) + " x " + FormatPDFNumber(0, Tree.PageHeight());
         return std::to_string(Doc.Dict(1)->GetInteger("Count", 0)) + " " +
                std::to_string(Doc.Dict(4)->GetInteger("Count", 0)) + " " + std::to_string(Tree.PageCount()) + " " + measured;
       },
       "3 1 3 595 x 842"},
      {"DeletePages(1, 1) leaves /Count 1 and an image used only by page 1 holding 123",
       {{1, "<< /Type /Pages /Kids [2 0 R 9 0 R] /Count 2 >>"},
        {2, "<< /Type /Page /Parent 1 0 R /Resources << /XObject << /Im 10 0 R >> >> >>"},
        {9, "<< /Type /Page /Parent 1 0 R >>"}},
       [](TMiniDocument& Doc, TPDFPageTree& Tree) {
         Tree.DeletePages(1, 1);
         return std::to_string(Doc.Dict(1)->GetInteger("Count", 0)) + " " + Flat(Doc.Dict(1)->GetValue("Kids", false)) +
                " " + Doc.Stream(10)->Data;
       },
       "1 [9 0 R] 123"},
      {"/Count -3 gives 0 pages and no page 1",
       {{1, "<< /Type /Pages /Kids [2 0 R] /Count -3 >>"}, {2, "<< /Type /Page >>"}},
       [](TMiniDocument&, TPDFPageTree& Tree) {
         return std::to_string(Tree.PageCount()) + " " + std::to_string(NumberOf(Tree.GetPage(1)));
       },
       "0 0"},
      // A page dictionary written directly into /Kids is a page like any other, without a reference.
      {"a direct page dictionary in /Kids is found, measured and has no reference",
       {{1, "<< /Type /Pages /Kids [<< /Type /Page /MediaBox [0 0 300 400] >>] /Count 1 >>"}},
       [](TMiniDocument&, TPDFPageTree& Tree) {
         TPDFDictionary* page = Tree.GetPage(1);
         Tree.SelectPage(1);
         return std::to_string(page != nullptr && page == Tree.GetPage(1)) + " " + FormatPDFNumber(0, Tree.PageWidth()) +
                " " + std::to_string(Tree.GetPageRef(1) != nullptr);
       },
       "1 300 0"},
      {"deleting a direct page takes it out of /Kids",
       {{1, "<< /Type /Pages /Kids [<< /Type /Page >> 9 0 R << /Type /Page >>] /Count 3 >>"},
        {9, "<< /Type /Page /Parent 1 0 R >>"}},
       [](TMiniDocument& Doc, TPDFPageTree& Tree) {
         Tree.DeletePages(2, 2);
         return std::to_string(Doc.Dict(1)->GetInteger("Count", 0)) + " " + Flat(Doc.Dict(1)->GetValue("Kids", false)) +
                " " + std::to_string(Tree.PageCount());
       },
       "1 [<< /Type /Page /Contents [12 0 R] >>] 1"},
  };
  for (const TExample& e : examples) {
    SCOPED_TRACE(e.Example);
    TMiniDocument doc;
    for (const auto& [number, text] : e.Objects) doc.Add(number, text);
    doc.AddStream(3, "a");
    doc.AddStream(6, std::string(500000, ' '), "<< /LC /Kavo >>");
    doc.AddStream(7, std::string(500001, ' '), "<< /LC /Kavo >>");
    doc.AddStream(8, "b", "<< /LC /Kavo >>");
    doc.AddStream(10, "image", "<< /Type /XObject /Subtype /Image >>");
    auto tree = doc.Tree(1);
    EXPECT_EQ(e.Observe(doc, *tree), e.Expected);
  }
}

// ---- Lookup ------------------------------------------------------------------------------------

TEST(PDFPageTree, LookupInFlatNestedAndDamagedTrees) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<int32_t, std::string>> Objects;  // object 1 is the root
    int32_t Count;
    std::vector<int32_t> Pages;  // object number of pages 1..Count (0: none)
  };
  const std::string page = "<< /Type /Page /Parent 1 0 R >>";
  const TCase cases[] = {
      {"flat", {{1, "<< /Type /Pages /Kids [2 0 R 3 0 R 4 0 R] /Count 3 >>"}, {2, page}, {3, page}, {4, page}}, 3, {2, 3, 4}},
      {"nested by count",
       {{1, "<< /Type /Pages /Kids [2 0 R 5 0 R 7 0 R] /Count 4 >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Parent 1 0 R >>"}, {3, page}, {4, page}, {5, page},
        {7, "<< /Type /Pages /Kids [8 0 R] /Count 1 /Parent 1 0 R >>"}, {8, page}},
       4, {3, 4, 5, 8}},
      {"flat root holding a node falls back to the descent",
       {{1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>"}, {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
        {3, page}, {4, page}},
       2, {4, 3}},
      // The direct dictionary is page 1: found (as a value without an object number), no reference.
      {"a direct page dictionary",
       {{1, "<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R] /Count 2 >>"}, {3, page}}, 2, {0, 3}},
      // A dictionary without /Type and without /Kids is a page (as the count takes it).
      {"items of other kinds are skipped",
       {{1, "<< /Type /Pages /Kids [9 0 R 2 0 R 10 0 R 11 0 R 12 0 R 3 0 R] /Count 3 >>"}, {2, page}, {3, page},
        {9, "42"}, {10, "<< /Type /Annot >>"}, {11, "<< /MediaBox [0 0 1 1] >>"}},
       3, {2, 11, 3}},
      // A node named twice is entered once: its pages are counted and found once.
      {"a node named twice",
       {{1, "<< /Type /Pages /Kids [2 0 R 2 0 R 5 0 R] /Count 5 >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Parent 1 0 R >>"}, {3, page}, {4, page}, {5, page}},
       3, {3, 4, 5}},
      // Inner counts that lie under a right root count: the pages are those of the walk.
      {"inner counts that lie",
       {{1, "<< /Type /Pages /Kids [2 0 R 6 0 R] /Count 4 >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 3 /Parent 1 0 R >>"}, {3, page},
        {6, "<< /Type /Pages /Kids [4 0 R 5 0 R 7 0 R] /Count 1 /Parent 1 0 R >>"}, {4, page}, {5, page}, {7, page}},
       4, {3, 4, 5, 7}},
      {"negative count", {{1, "<< /Type /Pages /Kids [2 0 R] /Count -3 >>"}, {2, page}}, 0, {}},
      {"count that is not a number", {{1, "<< /Type /Pages /Kids [2 0 R] /Count /Two >>"}, {2, page}}, 0, {}},
      // A /Count above the pages the tree holds is not believed: the count is the pages held, and
      // each of them is found in the order of the walk that counted them.
      {"kids cycle through the root",
       {{1, "<< /Type /Pages /Kids [2 0 R] /Count 5 >>"}, {2, "<< /Type /Pages /Kids [1 0 R 2 0 R] /Count 5 >>"}},
       0, {}},
      {"kids cycle after a page",
       {{1, "<< /Type /Pages /Kids [2 0 R] /Count 3 >>"}, {2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 3 >>"},
        {3, page}},
       1, {3}},
      {"node without kids", {{1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 3 >>"}, {2, "<< /Type /Pages /Count 2 >>"}, {3, page}},
       1, {3}},
      {"count larger than the pages", {{1, "<< /Type /Pages /Kids [2 0 R] /Count 2147483647 >>"}, {2, page}}, 1, {2}},
      {"count of ten billion", {{1, "<< /Type /Pages /Kids [2 0 R] /Count 9999999999 >>"}, {2, page}}, 1, {2}},
      {"inner count too small under a root count too large",
       {{1, "<< /Type /Pages /Kids [2 0 R 5 0 R] /Count 900 >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 0 /Parent 1 0 R >>"}, {3, page}, {4, page}, {5, page}},
       3, {3, 4, 5}},
      // Fewer claimed than held: the claim stands.
      {"count smaller than the pages", {{1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 1 >>"}, {2, page}, {3, page}}, 1, {2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMiniDocument doc;
    for (const auto& [number, text] : c.Objects) doc.Add(number, text);
    auto tree = doc.Tree(1);
    EXPECT_EQ(tree->PageCount(), c.Count);
    EXPECT_EQ(tree->GetPage(0), nullptr);
    EXPECT_EQ(tree->GetPage(-1), nullptr);
    if (c.Count < 1000) {
      EXPECT_EQ(tree->GetPage(c.Count + 1), nullptr);
    }
    for (size_t i = 0; i < c.Pages.size(); ++i) {
      const int32_t n = static_cast<int32_t>(i) + 1;
      EXPECT_NE(tree->GetPage(n), nullptr) << "page " << n;
      EXPECT_EQ(NumberOf(tree->GetPage(n)), c.Pages[i]) << "page " << n;
      TPDFIndRef* ref = tree->GetPageRef(n);
      EXPECT_EQ(ref != nullptr ? ref->ObjectNumber : 0, c.Pages[i]) << "reference of page " << n;
    }
  }
}

TEST(PDFPageTree, DeepTreesAreReadWhole) {
  // Nested nodes, each holding the next; the page sits below all of them. The walks keep their own
  // stacks, so 6,000 levels (deeper than any bound a recursion could afford) are read whole, and a
  // /Kids cycle at the bottom still ends the walk.
  const auto chain = [](TMiniDocument& Doc, int32_t Depth, bool PageAtEachLevel) {
    for (int32_t i = 1; i <= Depth; ++i) {
      const std::string next = std::to_string(i + 1) + " 0 R";
      const std::string page = std::to_string(100000 + i) + " 0 R ";
      Doc.Add(i, "<< /Type /Pages /Kids [" + (PageAtEachLevel ? page : "") + next + "] /Count " +
                     std::to_string(PageAtEachLevel ? Depth - i + 2 : 1) +
                     (i > 1 ? " /Parent " + std::to_string(i - 1) + " 0 R >>" : " >>"));
      if (PageAtEachLevel) Doc.Add(100000 + i, "<< /Type /Page /Parent " + std::to_string(i) + " 0 R >>");
    }
    Doc.Add(Depth + 1, "<< /Type /Page /Parent " + std::to_string(Depth) + " 0 R >>");
  };
  TMiniDocument doc;
  chain(doc, 6000, false);
  auto tree = doc.Tree(1);
  EXPECT_EQ(tree->PageCount(), 1);
  EXPECT_EQ(NumberOf(tree->GetPage(1)), 6001);
  tree->SelectPage(1);
  EXPECT_EQ(tree->PageWidth(), 612);  // the /MediaBox search climbs all 6,000 parents and stops at none
  tree->DeletePages(1, 1);
  EXPECT_EQ(tree->PageCount(), 0);

  TMiniDocument cycle;
  chain(cycle, 6000, false);
  cycle.Add(6001, "<< /Type /Pages /Kids [1 0 R] /Count 1 >>");  // the bottom node names the root again
  EXPECT_EQ(cycle.Tree(1)->PageCount(), 0);

  TMiniDocument deep;
  chain(deep, 6000, true);
  auto deepTree = deep.Tree(1);
  EXPECT_EQ(deepTree->PageCount(), 6001);
  EXPECT_EQ(NumberOf(deepTree->GetPage(5000)), 105000);
  EXPECT_EQ(NumberOf(deepTree->GetPage(6001)), 6001);
  EXPECT_EQ(NumberOf(deepTree->GetPage(257)), 100257);
  deepTree->SelectPage(300);
  EXPECT_EQ(NumberOf(deepTree->CurrentPageDictionary()), 100300);
  EXPECT_EQ(deepTree->PageNumberOfObject(deep.Get(100299)), 299);
}

TEST(PDFPageTree, PageNumberOfRef) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
  doc.Add(2, "<< /Type /Page /Parent 1 0 R >>");
  doc.Add(3, "<< /Type /Page /Parent 1 0 R >>");
  auto tree = doc.Tree(1);
  auto* ref3 = doc.Pool.NewIndRef(3, 0);
  EXPECT_EQ(tree->PageNumberOfRef(ref3), 2);
  EXPECT_EQ(tree->PageNumberOfRef(doc.Pool.NewIndRef(2, 0)), 1);
  EXPECT_EQ(tree->PageNumberOfRef(doc.Pool.NewIndRef(3, 1)), 0);  // other generation, no hook
  EXPECT_EQ(tree->PageNumberOfRef(nullptr), 0);

  // Otherwise the document's search decides; it receives the page object itself.
  TPDFObject* seen = nullptr;
  tree->PageNumberOfHook = [&seen](TPDFObject* Page) {
    seen = Page;
    return 7;
  };
  EXPECT_EQ(tree->PageNumberOfRef(doc.Pool.NewIndRef(3, 1)), 7);
  EXPECT_EQ(seen, doc.Get(3));
  EXPECT_EQ(tree->PageNumberOfRef(doc.Pool.NewIndRef(99, 0)), 0);  // dangling: nothing to search for

  // A tree whose root does not hold every page directly always asks the document.
  TMiniDocument nested;
  nested.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 2 >>");
  nested.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  nested.Add(3, "<< /Type /Page >>");
  nested.Add(4, "<< /Type /Page >>");
  auto nestedTree = nested.Tree(1);
  EXPECT_EQ(nestedTree->PageNumberOfRef(nested.Pool.NewIndRef(2, 0)), 0);
  EXPECT_EQ(nestedTree->PageNumberOfRef(nested.Pool.NewIndRef(4, 0)), 0);
  nestedTree->PageNumberOfHook = [](TPDFObject* Page) { return Page->ObjectNumber == 4 ? 2 : 0; };
  EXPECT_EQ(nestedTree->PageNumberOfRef(nested.Pool.NewIndRef(4, 0)), 2);
}

TEST(PDFPageTree, TreeWithoutRoot) {
  TPDFPageTree tree(nullptr);
  EXPECT_EQ(tree.PageCount(), 0);
  EXPECT_EQ(tree.CurrentPage(), 0);
  EXPECT_EQ(tree.GetPage(1), nullptr);
  tree.SelectPage(1);
  EXPECT_FALSE(tree.PageReady());
  EXPECT_EQ(tree.GetResources(), nullptr);
  EXPECT_DOUBLE_EQ(tree.PageWidth(), 612);
  EXPECT_DOUBLE_EQ(tree.PageHeight(), 792);
  EXPECT_FALSE(tree.MergeContents());
  EXPECT_EQ(tree.ContentText(), "");
  tree.InsertPages(1, 1, 100, 100);
  tree.DeletePages(1, 1);
  EXPECT_EQ(tree.PageCount(), 0);
}

// ---- SelectPage --------------------------------------------------------------------------------

TEST(PDFPageTree, SelectPagePreparesTheContentStreams) {
  struct TCase {
    const char* Name;
    std::string Contents;        // the page's /Contents entry ("" for none)
    int32_t Kept;                // leading /Contents items that stay as they were
    bool Appended;               // a new marked stream was added last
    int32_t Streams;             // content streams afterwards
  };
  const TCase cases[] = {
      {"single stream reference", "/Contents 5 0 R", 1, true, 2},
      {"no contents", "", 0, true, 1},
      {"marked stream of 500000 bytes", "/Contents [5 0 R 7 0 R]", 2, false, 2},
      {"marked stream of 500001 bytes", "/Contents [5 0 R 8 0 R]", 2, true, 3},
      {"unmarked last stream", "/Contents [7 0 R 5 0 R]", 2, true, 3},
      {"item that is no stream", "/Contents [5 0 R 9 0 R 7 0 R]", 1, false, 3},
      {"reference to an array", "/Contents 10 0 R", 0, true, 3},
      {"empty array", "/Contents []", 0, true, 1},
      {"value of another kind", "/Contents 42", 0, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMiniDocument doc;
    doc.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
    doc.Add(2, "<< /Type /Page /Parent 1 0 R " + c.Contents + " >>");
    doc.AddStream(5, "BT ET");
    doc.AddStream(7, std::string(500000, ' '), "<< /LC /Kavo >>");
    doc.AddStream(8, std::string(500001, ' '), "<< /LC /Kavo >>");
    doc.Add(9, "(not a stream)");
    doc.Add(10, "[7 0 R 5 0 R]");
    const std::string before = Flat(doc.Dict(2)->GetValue("Contents", false));
    auto tree = doc.Tree(1);
    TPDFDictionary* page = doc.Dict(2);
    EXPECT_TRUE(tree->PageReady());
    EXPECT_EQ(tree->CurrentPage(), 1);
    EXPECT_EQ(tree->ContentStreamCount(), c.Streams);
    EXPECT_EQ(tree->CurrentStreamIndex(), c.Streams);
    if (c.Streams == 0) {
      EXPECT_EQ(Flat(page->GetValue("Contents", false)), "42");
      continue;
    }
    TPDFArray* contents = ContentsOf(page);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->GetCount(), c.Streams);
    auto* oldArray = PDFCast<TPDFArray>(doc.Pool.ParseObject(before));
    for (int32_t i = 0; i < c.Kept; ++i) {
      const std::string expected = oldArray != nullptr ? Flat(oldArray->GetItem(i)) : before;
      EXPECT_EQ(Flat(contents->GetItem(i)), expected) << "item " << i;
    }
    // Every item is a stream now, the last one is marked and the painter holds its text.
    for (int32_t i = 0; i < contents->GetCount(); ++i) EXPECT_NE(ItemStream(contents, i), nullptr) << "item " << i;
    TPDFStream* last = ItemStream(contents, contents->GetCount() - 1);
    EXPECT_TRUE(TPDFPageTree::IsMarked(last));
    EXPECT_EQ(last, tree->GetContentStreams().back());
    if (c.Appended) {
      EXPECT_GT(last->ObjectNumber, 10);
      EXPECT_EQ(last->Data, "");
    }
    EXPECT_EQ(tree->ContentText(), last->GetDecodedData());
    // Selecting again changes nothing more.
    const std::string after = Flat(contents);
    tree->SelectPage(1);
    EXPECT_EQ(Flat(ContentsOf(page)), after);
  }
}

TEST(PDFPageTree, SelectPageKeepsTheArrayBehindAReference) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
  doc.Add(2, "<< /Type /Page /Contents 10 0 R >>");
  doc.AddStream(5, "BT ET");
  doc.Add(10, "[5 0 R]");
  auto tree = doc.Tree(1);
  EXPECT_EQ(Flat(doc.Dict(2)->GetValue("Contents", false)), "10 0 R");
  EXPECT_EQ(PDFCast<TPDFArray>(doc.Get(10))->GetCount(), 2);
}

TEST(PDFPageTree, PainterWritesBackIntoTheMarkedStream) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
  doc.Add(2, "<< /Type /Page /Contents [5 0 R 6 0 R] >>");
  doc.Add(3, "<< /Type /Page >>");
  doc.AddStream(5, "0 0 m 10 10 l S");
  TPDFStream* marked = doc.AddStream(6, "", "<< /LC /Kavo >>");
  marked->SetData("BT ET\n", true);  // compressed: the painter receives the decoded text
  auto tree = doc.Tree(1);
  EXPECT_EQ(tree->ContentStreamCount(), 2);
  TPDFPainter& painter = tree->GetPainter();
  EXPECT_EQ(painter.GetContent(), "BT ET\n \n");
  EXPECT_EQ(painter.Decimals, doc.Pool.Decimals);

  painter.Write("q Q");
  EXPECT_EQ(marked->Data, "BT ET\n q Q\n");
  EXPECT_EQ(marked->Dictionary->GetValue("Filter", false), nullptr);
  EXPECT_EQ(marked->Dictionary->GetInteger("Length", -1), static_cast<int32_t>(marked->Data.size()));
  EXPECT_EQ(tree->ContentText(), marked->Data);
  EXPECT_EQ(doc.Stream(5)->Data, "0 0 m 10 10 l S");

  // Selecting another page resets the painter without writing the empty state anywhere.
  tree->SelectPage(2);
  EXPECT_EQ(tree->CurrentPage(), 2);
  EXPECT_EQ(marked->Data, "BT ET\n q Q\n");
  EXPECT_EQ(painter.GetContent(), " \n");
  // A number outside the tree selects the current page again.
  tree->SelectPage(9);
  EXPECT_EQ(tree->CurrentPage(), 2);
  EXPECT_TRUE(tree->PageReady());
  tree->SelectPage(0);
  EXPECT_EQ(tree->CurrentPage(), 2);
}

TEST(PDFPageTree, AnnotationsOfTheCurrentPage) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
  doc.Add(2, "<< /Type /Page /Annots 4 0 R >>");
  doc.Add(3, "<< /Type /Page /Annots 5 >>");
  doc.Add(4, "[6 0 R]");
  auto tree = doc.Tree(1);
  TPDFAnnots& annots = tree->GetAnnots();
  EXPECT_EQ(annots.Array, doc.Get(4));
  annots.Index = 3;
  annots.Records[1].push_back(doc.Dict(2));
  tree->SelectPage(2);
  EXPECT_EQ(annots.Array, nullptr);
  EXPECT_EQ(annots.Index, -1);
  EXPECT_TRUE(annots.Records[1].empty());
  EXPECT_EQ(annots.PageNumberOfRef(doc.Pool.NewIndRef(3, 0)), 2);
}

// ---- Sizes -------------------------------------------------------------------------------------

TEST(PDFPageTree, PageSizes) {
  struct TCase {
    const char* Name;
    std::string Root;   // extra entries of the root
    std::string Page;   // entries of the page
    std::string Extra;  // object 3
    double Width;
    double Height;
    std::string BoxAfter;  // the page's /MediaBox afterwards
  };
  const TCase cases[] = {
      {"own box", "", "/Parent 1 0 R /MediaBox [0 0 595 842]", "", 595, 842, "[0 0 595 842]"},
      {"corners in any order", "", "/MediaBox [100 200 50 20]", "", 50, 180, "[100 200 50 20]"},
      {"inherited from a node", "", "/Parent 3 0 R", "<< /Type /Pages /MediaBox [0 0 400 500] /Parent 1 0 R >>", 400, 500,
       "(none)"},
      {"inherited from the root", "/MediaBox [0 0 300 400]", "/Parent 1 0 R", "", 300, 400, "(none)"},
      {"items that are no numbers count 0", "", "/MediaBox [0 0 (wide) 300]", "", 0, 300, "[0 0 (wide) 300]"},
      {"items behind references", "", "/MediaBox [0 0 3 0 R 100]", "250", 250, 100, "[0 0 3 0 R 100]"},
      {"no box anywhere", "", "/Parent 1 0 R", "", 612, 792, "[0 0 612 792]"},
      {"box that is no array", "", "/MediaBox 5 /Parent 1 0 R", "", 612, 792, "[0 0 612 792]"},
      {"chain not reaching the root", "/MediaBox [0 0 300 400]", "/Parent 77 0 R", "", 300, 400, "[0 0 300 400]"},
      {"parent loop", "", "/Parent 3 0 R", "<< /Type /Pages /Parent 2 0 R >>", 612, 792, "[0 0 612 792]"},
      {"parent loop under a root box", "/MediaBox [0 0 10 20]", "/Parent 3 0 R", "<< /Parent 3 0 R >>", 10, 20,
       "[0 0 10 20]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMiniDocument doc;
    doc.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 " + c.Root + " >>");
    doc.Add(2, "<< /Type /Page " + c.Page + " >>");
    if (!c.Extra.empty()) doc.Add(3, c.Extra);
    auto tree = doc.Tree(1);
    EXPECT_DOUBLE_EQ(tree->PageWidth(), c.Width);
    EXPECT_DOUBLE_EQ(tree->PageHeight(), c.Height);
    EXPECT_EQ(Flat(doc.Dict(2)->GetValue("MediaBox", false)), c.BoxAfter);
  }
}

TEST(PDFPageTree, PageSizeIsCachedUntilTheNextSelection) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
  doc.Add(2, "<< /Type /Page /MediaBox [0 0 100 200] >>");
  auto tree = doc.Tree(1);
  EXPECT_DOUBLE_EQ(tree->PageWidth(), 100);
  doc.Dict(2)->SetValue("MediaBox", doc.Pool.NewNumberArray({0, 0, 300, 400}));
  EXPECT_DOUBLE_EQ(tree->PageWidth(), 100);
  EXPECT_DOUBLE_EQ(tree->PageHeight(), 200);
  tree->SelectPage(1);
  EXPECT_DOUBLE_EQ(tree->PageWidth(), 300);
  EXPECT_DOUBLE_EQ(tree->PageHeight(), 400);
}

// ---- Resources and fonts -----------------------------------------------------------------------

TEST(PDFPageTree, Resources) {
  struct TCase {
    const char* Name;
    std::string Page;
    std::string Parent;
    int32_t Expected;     // object number of the dictionary given (0: a new one on the page)
  };
  const TCase cases[] = {
      {"own direct", "/Resources << /ProcSet [/PDF] >>", "", -1},
      {"own indirect", "/Resources 4 0 R", "", 4},
      {"from the parent", "", "/Resources 4 0 R", 4},
      {"own wins", "/Resources 5 0 R", "/Resources 4 0 R", 5},
      {"none anywhere", "", "", 0},
      {"not a dictionary", "/Resources 6 0 R", "/Resources 4 0 R", 0},
      {"dangling reference", "/Resources 99 0 R", "/Resources 4 0 R", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMiniDocument doc;
    doc.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 " + c.Parent + " >>");
    doc.Add(2, "<< /Type /Page /Parent 1 0 R " + c.Page + " >>");
    doc.Add(4, "<< /Font << >> >>");
    doc.Add(5, "<< /XObject << >> >>");
    doc.Add(6, "[1 2]");
    auto tree = doc.Tree(1);
    TPDFDictionary* resources = tree->GetResources();
    ASSERT_NE(resources, nullptr);
    if (c.Expected > 0) {
      EXPECT_EQ(resources, doc.Get(c.Expected));
    } else if (c.Expected == 0) {
      EXPECT_EQ(resources->GetCount(), 0);
      EXPECT_EQ(doc.Dict(2)->GetValue("Resources", false), resources);
    } else {
      EXPECT_EQ(resources, doc.Dict(2)->GetValue("Resources", false));
    }
    EXPECT_EQ(tree->GetResources(), resources);  // asking again gives the same dictionary
  }
}

TEST(PDFPageTree, AddFontToPage) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R 4 0 R] /Count 3 >>");
  doc.Add(2, "<< /Type /Page /Resources << >> >>");
  doc.Add(3, "<< /Type /Page /Resources << /Font 8 0 R >> >>");
  doc.Add(4, "<< /Type /Page /Resources << /Font (bad) >> >>");
  doc.Add(8, "<< /F1 9 0 R /F2 (keep) /F3 20 0 R /F4 20 1 R >>");
  auto tree = doc.Tree(1);
  TPDFFont font(&doc.Pool, "F3");
  font.Reference = doc.Pool.NewIndRef(20, 0);

  // Missing /Font and key: both created; the reference is a copy of the font's.
  tree->AddFontToPage(&font);
  auto* fonts = PDFCast<TPDFDictionary>(tree->GetResources()->GetValue("Font", true));
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(Flat(fonts), "<< /F3 20 0 R >>");
  EXPECT_NE(fonts->GetValue("F3", false), font.Reference);

  // An indirect /Font: a key with another object is replaced, the same one and non-references kept.
  tree->SelectPage(2);
  auto* shared = doc.Dict(8);
  TPDFObject* sameBefore = shared->GetValue("F3", false);
  tree->AddFontToPage(&font);
  EXPECT_EQ(shared->GetValue("F3", false), sameBefore);
  TPDFFont other(&doc.Pool, "F1");
  other.Reference = doc.Pool.NewIndRef(21, 0);
  tree->AddFontToPage(&other);
  TPDFFont keep(&doc.Pool, "F2");
  keep.Reference = doc.Pool.NewIndRef(22, 0);
  tree->AddFontToPage(&keep);
  TPDFFont generation(&doc.Pool, "F4");
  generation.Reference = doc.Pool.NewIndRef(20, 0);
  tree->AddFontToPage(&generation);
  EXPECT_EQ(Flat(shared), "<< /F1 21 0 R /F2 (keep) /F3 20 0 R /F4 20 0 R >>");

  // A /Font that is not a dictionary is replaced.
  tree->SelectPage(3);
  tree->AddFontToPage(&font);
  EXPECT_EQ(Flat(tree->GetResources()), "<< /Font << /F3 20 0 R >> >>");

  // A standard font built in the document: its new object goes into the page, the painter queues it.
  TPDFFont helvetica(&doc.Pool, "OrvelPDFF1");
  helvetica.BuildStandardFont("Helvetica", 5);
  ASSERT_NE(helvetica.Reference, nullptr);
  tree->AddFontToPage(&helvetica);
  auto* pageFonts = PDFCast<TPDFDictionary>(tree->GetResources()->GetValue("Font", true));
  auto* added = PDFCast<TPDFIndRef>(pageFonts->GetValue("OrvelPDFF1", false));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Resolve(), helvetica.FontDictionary);
  tree->GetPainter().SelectFont(&helvetica, 12);
  EXPECT_EQ(tree->GetPainter().PendingFontOperator, "/OrvelPDFF1 12 Tf");
  TPDFFont empty(&doc.Pool, "Empty");  // no dictionary yet: nothing to add
  tree->AddFontToPage(&empty);
  tree->AddFontToPage(nullptr);
  EXPECT_EQ(pageFonts->GetCount(), 2);
}

// ---- MergeContents -----------------------------------------------------------------------------

TEST(PDFPageTree, MergeContentsJoinsTheStreams) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
  doc.Add(2, "<< /Type /Page /Contents [5 0 R 6 0 R] >>");
  doc.AddStream(5, "a");
  TPDFStream* b = doc.AddStream(6, "");
  b->SetData("b", true);
  auto tree = doc.Tree(1);
  ASSERT_EQ(tree->ContentStreamCount(), 3);  // a, b and the new marked stream
  TPDFStream* marked = tree->GetContentStreams().back();

  EXPECT_TRUE(tree->MergeContents());
  EXPECT_TRUE(tree->Merged());
  TPDFStream* first = doc.Stream(5);
  EXPECT_EQ(first->Data, "q\n a b \nQ\n");
  EXPECT_TRUE(TPDFPageTree::IsMarked(first));
  EXPECT_EQ(first->Dictionary->GetInteger("Length", -1), static_cast<int32_t>(first->Data.size()));
  EXPECT_EQ(Flat(doc.Dict(2)->GetValue("Contents", false)), "[5 0 R]");
  EXPECT_EQ(doc.Stream(6)->Data, "");
  EXPECT_EQ(marked->Data, "");
  EXPECT_EQ(tree->ContentStreamCount(), 1);

  // Two streams a and b exactly: "q\n", a blank, a, a blank, b and "\nQ\n".
  TMiniDocument two;
  two.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
  two.Add(2, "<< /Type /Page /Contents [5 0 R 6 0 R] >>");
  two.AddStream(5, "a");
  two.AddStream(6, "b", "<< /LC /Kavo >>");
  auto twoTree = two.Tree(1);
  ASSERT_EQ(twoTree->ContentStreamCount(), 2);
  EXPECT_TRUE(twoTree->MergeContents());
  EXPECT_EQ(two.Stream(5)->Data, "q\n a b\nQ\n");

  // Not an array: false, but the tree is marked as merged anyway.
  TMiniDocument junk;
  junk.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
  junk.Add(2, "<< /Type /Page /Contents 42 >>");
  auto junkTree = junk.Tree(1);
  EXPECT_FALSE(junkTree->MergeContents());
  EXPECT_TRUE(junkTree->Merged());
}

TEST(PDFPageTree, MergedTreeKeepsAppendingToLargeMarkedStreams) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
  doc.Add(2, "<< /Type /Page /Contents [5 0 R] >>");
  doc.Add(3, "<< /Type /Page /Contents [6 0 R] >>");
  doc.AddStream(5, "x", "<< /LC /Kavo >>");
  doc.AddStream(6, std::string(500001, ' '), "<< /LC /Kavo >>");
  auto tree = doc.Tree(1);
  EXPECT_TRUE(tree->MergeContents());
  tree->SelectPage(2);
  EXPECT_EQ(tree->ContentStreamCount(), 1);
  EXPECT_EQ(Flat(doc.Dict(3)->GetValue("Contents", false)), "[6 0 R]");
}

TEST(PDFPageTree, MergeContentsLeavesStreamsOthersUse) {
  // Page 1: [5 6]. Stream 5 is also page 2's content, stream 6 a form XObject of page 3.
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R 4 0 R] /Count 3 >>");
  doc.Add(2, "<< /Type /Page /Contents [5 0 R 6 0 R 7 0 R] >>");
  doc.Add(3, "<< /Type /Page /Contents 5 0 R >>");
  doc.Add(4, "<< /Type /Page /Contents 8 0 R /Resources << /XObject << /X1 6 0 R >> >> >>");
  doc.AddStream(5, "shared");
  doc.AddStream(6, "form", "<< /Type /XObject /Subtype /Form >>");
  doc.AddStream(7, "own");
  doc.AddStream(8, "/X1 Do");
  auto tree = doc.Tree(1);
  EXPECT_TRUE(tree->MergeContents());
  EXPECT_EQ(doc.Stream(5)->Data, "shared");
  EXPECT_EQ(doc.Stream(6)->Data, "form");
  EXPECT_EQ(doc.Stream(7)->Data, "");
  TPDFArray* contents = ContentsOf(doc.Dict(2));
  ASSERT_EQ(contents->GetCount(), 1);
  TPDFStream* merged = ItemStream(contents, 0);
  ASSERT_NE(merged, nullptr);
  EXPECT_NE(merged, doc.Stream(5));
  EXPECT_EQ(merged->GetDecodedData(), "q\n shared form own \nQ\n");
  EXPECT_TRUE(TPDFPageTree::IsMarked(merged));
}

TEST(PDFPageTree, MergeContentsCopiesAContentsArrayOthersUse) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
  doc.Add(2, "<< /Type /Page /Contents 10 0 R >>");
  doc.Add(3, "<< /Type /Page /Contents 10 0 R >>");
  doc.Add(10, "[5 0 R 6 0 R]");
  doc.AddStream(5, "a");
  doc.AddStream(6, "b", "<< /LC /Kavo >>");
  auto tree = doc.Tree(1);
  EXPECT_TRUE(tree->MergeContents());
  EXPECT_EQ(Flat(doc.Get(10)), "[5 0 R 6 0 R]");
  EXPECT_EQ(doc.Stream(5)->Data, "a");
  EXPECT_EQ(doc.Stream(6)->Data, "b");
  TPDFArray* own = PDFCast<TPDFArray>(doc.Dict(2)->GetValue("Contents", false));
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->GetCount(), 1);
  EXPECT_EQ(ItemStream(own, 0)->GetDecodedData(), "q\n a b\nQ\n");
}

TEST(PDFPageTree, MergeContentsRefusesStreamsOverTheBudget) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
  doc.Add(2, "<< /Type /Page /Contents [5 0 R 6 0 R] >>");
  doc.AddStream(5, "a");
  TPDFStream* big = doc.AddStream(6, "");
  big->SetData(std::string(4096, 'x'), true);
  auto tree = doc.Tree(1);
  {
    TOrvelPDFLimits::TScope scope;
    TOrvelPDFLimits::SetDecodedStreamCap(1000);
    EXPECT_FALSE(tree->MergeContents());
  }
  EXPECT_EQ(doc.Stream(5)->Data, "a");
  EXPECT_EQ(big->GetDecodedData(), std::string(4096, 'x'));
  EXPECT_EQ(ContentsOf(doc.Dict(2))->GetCount(), 3);
}

// ---- InsertPages -------------------------------------------------------------------------------

TEST(PDFPageTree, InsertPagesAppendsToTheRoot) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
  doc.Add(2, "<< /Type /Page /Parent 1 0 R >>");
  doc.Add(3, "<< /Type /Page /Parent 1 0 R >>");
  auto tree = doc.Tree(1);
  tree->InsertPages(tree->PageCount() + 1, 2, 595, 842);
  EXPECT_EQ(tree->PageCount(), 4);
  EXPECT_EQ(doc.Dict(1)->GetInteger("Count", 0), 4);
  TPDFDictionary* added = tree->GetPage(3);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(NumberOf(tree->GetPage(1)), 2);
  EXPECT_EQ(NumberOf(tree->GetPage(2)), 3);
  EXPECT_NE(tree->GetPage(4), nullptr);
  EXPECT_NE(tree->GetPage(4), added);
  // Entries in order; /Contents holds one marked empty stream.
  const std::string text = Flat(added);
  const std::string head = "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 595 842] /CropBox [0 0 595 842] /Rotate 0 "
                           "/Resources << /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >> /Contents [";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  TPDFArray* contents = ContentsOf(added);
  ASSERT_EQ(contents->GetCount(), 1);
  EXPECT_TRUE(TPDFPageTree::IsMarked(ItemStream(contents, 0)));
  // The first new page is the current one.
  EXPECT_EQ(tree->CurrentPage(), 3);
  EXPECT_EQ(tree->CurrentPageDictionary(), added);
  EXPECT_DOUBLE_EQ(tree->PageWidth(), 595);
}

TEST(PDFPageTree, InsertPagesInsideANestedTree) {
  // Pages 4 and 5 under node 2, page 6 under node 3.
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 3 >>");
  doc.Add(2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /Parent 1 0 R >>");
  doc.Add(3, "<< /Type /Pages /Kids [6 0 R] /Count 1 /Parent 1 0 R >>");
  doc.Add(4, "<< /Type /Page /Parent 2 0 R >>");
  doc.Add(5, "<< /Type /Page /Parent 2 0 R >>");
  doc.Add(6, "<< /Type /Page /Parent 3 0 R >>");
  auto tree = doc.Tree(1);
  // Fill the cache so that moved entries must follow their pages.
  for (int32_t n = 1; n <= 3; ++n) tree->SelectPage(n);

  tree->InsertPages(2, 1, 100, 100);
  EXPECT_EQ(doc.Dict(1)->GetInteger("Count", 0), 4);
  EXPECT_EQ(doc.Dict(2)->GetInteger("Count", 0), 3);
  EXPECT_EQ(doc.Dict(3)->GetInteger("Count", 0), 1);
  TPDFArray* kids = PDFCast<TPDFArray>(doc.Dict(2)->GetValue("Kids", false));
  ASSERT_EQ(kids->GetCount(), 3);
  TPDFDictionary* added = PDFCast<TPDFDictionary>(TPDFPageTree::ResolveValue(kids->GetItem(1)));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Flat(added->GetValue("Parent", false)), "2 0 R");
  const std::vector<TPDFDictionary*> expected = {doc.Dict(4), added, doc.Dict(5), doc.Dict(6)};
  for (int32_t n = 1; n <= 4; ++n) {
    tree->SelectPage(n);  // through the cache
    EXPECT_EQ(tree->CurrentPageDictionary(), expected[n - 1]) << "cached page " << n;
    EXPECT_EQ(tree->GetPage(n), expected[n - 1]) << "page " << n;
  }

  // At position 1 the new pages go first into the root's /Kids.
  tree->InsertPages(1, 2, 50, 60);
  EXPECT_EQ(tree->PageCount(), 6);
  EXPECT_EQ(PDFCast<TPDFArray>(doc.Dict(1)->GetValue("Kids", false))->GetCount(), 4);
  EXPECT_DOUBLE_EQ(tree->PageWidth(), 50);
  EXPECT_EQ(tree->GetPage(3), doc.Dict(4));
  EXPECT_EQ(tree->GetPage(6), doc.Dict(6));

  // Positions that do not exist insert nothing.
  tree->InsertPages(0, 1, 10, 10);
  tree->InsertPages(9, 1, 10, 10);
  EXPECT_EQ(tree->PageCount(), 6);
}

// The root claims the largest count over the one page it holds: the count is the pages held, also
// after edits that leave the claimed count where it was (clamped), and a loop over them ends.
TEST(PDFPageTree, EditingATreeWithTheLargestCount) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 2147483647 >>");
  doc.Add(2, "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 100 100] >>");
  auto tree = doc.Tree(1);
  ASSERT_EQ(tree->PageCount(), 1);
  tree->InsertPages(2, 1, 10, 10);
  tree->InsertPages(-2147483647 - 1, 1, 10, 10);
  EXPECT_EQ(doc.Dict(1)->GetInteger("Count", 0), 2147483647);
  EXPECT_EQ(tree->PageCount(), 2);
  EXPECT_EQ(PDFCast<TPDFArray>(doc.Dict(1)->GetValue("Kids", false))->GetCount(), 2);
  EXPECT_EQ(tree->CurrentPage(), 2);
  EXPECT_EQ(Flat(tree->GetPage(2)->GetValue("MediaBox", false)), "[0 0 10 10]");
  tree->DeletePages(2147483647, 2147483647);
  tree->DeletePages(1, 1);
  EXPECT_EQ(tree->PageCount(), 1);
  EXPECT_EQ(PDFCast<TPDFArray>(doc.Dict(1)->GetValue("Kids", false))->GetCount(), 1);
  EXPECT_EQ(Flat(tree->GetPage(1)->GetValue("MediaBox", false)), "[0 0 10 10]");
  int32_t found = 0;
  for (int32_t n = 1; n <= tree->PageCount(); ++n) found += tree->GetPage(n) != nullptr;
  EXPECT_EQ(found, 1);
}

TEST(PDFPageTree, InsertPagesEndsAParentLoop) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent 3 0 R >>");
  doc.Add(2, "<< /Type /Page /Parent 1 0 R >>");
  doc.Add(3, "<< /Type /Pages /Count 10 /Parent 1 0 R >>");
  auto tree = doc.Tree(1);
  tree->InsertPages(2, 1, 10, 10);
  EXPECT_EQ(doc.Dict(1)->GetInteger("Count", 0), 2);
  EXPECT_EQ(doc.Dict(3)->GetInteger("Count", 0), 11);
  tree->DeletePages(1, 1);
  EXPECT_EQ(doc.Dict(1)->GetInteger("Count", 0), 1);
  EXPECT_EQ(doc.Dict(3)->GetInteger("Count", 0), 10);
}

// ---- DeletePages -------------------------------------------------------------------------------

TEST(PDFPageTree, DeletePagesReleasesWhatOnlyTheDeletedPageUsed) {
  // Page 2 uses image 10 alone, image 11 through its form 12 shared with page 3, font 13 with
  // its descriptor 14 and file 15; page 3 uses font 16 and form 12. Annotation 17 on page 3 draws
  // image 18, which page 2 also lists.
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
  doc.Add(2,
          "<< /Type /Page /Parent 1 0 R /Contents [5 0 R 6 0 R] /Resources << /XObject << /Im1 10 0 R /Fm 12 0 R "
          "/Im3 18 0 R >> /Font << /F1 13 0 R /F2 16 0 R >> >> >>");
  doc.Add(3,
          "<< /Type /Page /Parent 1 0 R /Contents 7 0 R /Annots [17 0 R] /Resources << /XObject << /Fm 12 0 R >> "
          "/Font << /F2 16 0 R >> >> >>");
  doc.AddStream(5, "q /Im1 Do Q");
  doc.AddStream(6, "q /Fm Do Q");
  doc.AddStream(7, "BT /F2 12 Tf (x) Tj ET");
  doc.AddStream(10, "image one", "<< /Type /XObject /Subtype /Image >>");
  doc.AddStream(11, "image two", "<< /Type /XObject /Subtype /Image >>");
  doc.AddStream(12, "/Im2 Do", "<< /Type /XObject /Subtype /Form /Resources << /XObject << /Im2 11 0 R >> >> >>");
  doc.Add(13, "<< /Type /Font /Subtype /TrueType /FontDescriptor 14 0 R >>");
  doc.Add(14, "<< /Type /FontDescriptor /FontFile2 15 0 R >>");
  doc.AddStream(15, "font program");
  doc.Add(16, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  doc.Add(17, "<< /Type /Annot /Subtype /Stamp /AP << /N 19 0 R >> >>");
  doc.AddStream(18, "image three", "<< /Type /XObject /Subtype /Image >>");
  doc.AddStream(19, "/Im3 Do", "<< /Type /XObject /Subtype /Form /Resources << /XObject << /Im3 18 0 R >> >> >>");
  auto tree = doc.Tree(1);

  tree->DeletePages(1, 1);
  EXPECT_EQ(tree->PageCount(), 1);
  EXPECT_EQ(Flat(doc.Dict(1)->GetValue("Kids", false)), "[3 0 R]");
  EXPECT_EQ(tree->GetPage(1), doc.Dict(3));
  EXPECT_EQ(doc.Stream(10)->Data, "123");             // used only by the deleted page
  EXPECT_EQ(doc.Stream(10)->Dictionary->GetInteger("Length", 0), 3);
  EXPECT_EQ(doc.Stream(11)->Data, "image two");       // through a form of another page
  EXPECT_EQ(doc.Stream(12)->Data, "/Im2 Do");
  EXPECT_EQ(doc.Stream(15)->Data, "font program");    // a released font's file is kept
  EXPECT_EQ(doc.Stream(18)->Data, "image three");     // drawn by an annotation of another page
  EXPECT_EQ(doc.Stream(7)->Data, "BT /F2 12 Tf (x) Tj ET");
  // The deleted page's content is merged into its first stream and emptied.
  EXPECT_EQ(doc.Stream(5)->Data, "");
  EXPECT_EQ(doc.Stream(6)->Data, "");
  EXPECT_EQ(Flat(doc.Dict(2)->GetValue("Contents", false)), "[5 0 R]");
  // The page dictionary stays in the document; the selection is left on the deleted page's number.
  EXPECT_EQ(doc.Dict(2)->GetTypeName(), "Page");
  EXPECT_EQ(tree->CurrentPage(), 1);
  tree->SelectPage(1);
  EXPECT_EQ(tree->CurrentPageDictionary(), doc.Dict(3));
}

TEST(PDFPageTree, DeletePagesKeepsSharedContentStreams) {
  // Pages 2 and 3 draw the same content stream 5; page 4 repeats page 2's dictionary.
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R 2 0 R] /Count 3 >>");
  doc.Add(2, "<< /Type /Page /Parent 1 0 R /Contents 6 0 R /Resources << /XObject << /I 8 0 R >> >> >>");
  doc.Add(3, "<< /Type /Page /Parent 1 0 R /Contents [5 0 R 7 0 R] >>");
  doc.AddStream(5, "shared text");
  doc.AddStream(6, "own text");
  doc.AddStream(7, "page three");
  doc.AddStream(8, "image");
  doc.Dict(2)->SetValue("Contents", doc.Pool.ParseObject("[5 0 R 6 0 R]"));
  auto tree = doc.Tree(1);

  // Deleting page 2 (object 3) leaves stream 5 to page 1 and the repeated page.
  tree->DeletePages(2, 1);
  EXPECT_EQ(tree->PageCount(), 2);
  EXPECT_EQ(doc.Stream(5)->Data, "shared text");
  EXPECT_EQ(doc.Stream(7)->Data, "");
  // Deleting the first occurrence of a page that stays in the tree touches none of its data.
  tree->DeletePages(1, 1);
  EXPECT_EQ(tree->PageCount(), 1);
  EXPECT_EQ(Flat(doc.Dict(1)->GetValue("Kids", false)), "[2 0 R]");
  EXPECT_EQ(doc.Stream(5)->Data, "shared text");
  EXPECT_EQ(doc.Stream(6)->Data, "own text");
  EXPECT_EQ(doc.Stream(8)->Data, "image");
  tree->SelectPage(1);
  std::string all;
  for (TPDFStream* s : tree->GetContentStreams()) all += s->GetDecodedData();
  EXPECT_EQ(all, "shared textown text");
}

TEST(PDFPageTree, DeletePagesInANestedTree) {
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 3 >>");
  doc.Add(2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /Parent 1 0 R >>");
  doc.Add(3, "<< /Type /Pages /Kids [6 0 R] /Count 1 /Parent 1 0 R >>");
  doc.Add(4, "<< /Type /Page /Parent 2 0 R >>");
  doc.Add(5, "<< /Type /Page /Parent 2 0 R >>");
  doc.Add(6, "<< /Type /Page /Parent 3 0 R >>");
  auto tree = doc.Tree(1);
  tree->DeletePages(2, 2);
  EXPECT_EQ(tree->PageCount(), 1);
  EXPECT_EQ(doc.Dict(2)->GetInteger("Count", -1), 1);
  EXPECT_EQ(doc.Dict(3)->GetInteger("Count", -1), 0);
  EXPECT_EQ(Flat(doc.Dict(2)->GetValue("Kids", false)), "[4 0 R]");
  EXPECT_EQ(Flat(doc.Dict(3)->GetValue("Kids", false)), "[]");
  EXPECT_EQ(tree->GetPage(1), doc.Dict(4));
  EXPECT_EQ(tree->CurrentPage(), 3);

  // Runs reaching past the last page stop there; empty runs do nothing.
  tree->DeletePages(1, 0);
  tree->DeletePages(5, 1);
  EXPECT_EQ(tree->PageCount(), 1);
  tree->DeletePages(1, 10);
  EXPECT_EQ(tree->PageCount(), 0);
  EXPECT_EQ(tree->GetPage(1), nullptr);
}

TEST(PDFPageTree, InsertThenDeleteReplacesABlankPage) {
  // The page import of a new document: pages are inserted after the blank one, which then goes.
  TMiniDocument doc;
  doc.Add(1, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
  doc.Add(2, "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] >>");
  auto tree = doc.Tree(1);
  tree->InsertPages(2, 3, 612, 792);
  tree->DeletePages(1, 1);
  EXPECT_EQ(tree->PageCount(), 3);
  for (int32_t n = 1; n <= 3; ++n) {
    TPDFDictionary* page = tree->GetPage(n);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page, doc.Dict(2));
  }
}

// ---- Through the whole-file document ------------------------------------------------------------

TEST(PDFPageTree, DocumentBuildsItsTreeAndRegistersNewStreams) {
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [5 0 R] /Count 2 >>");
  b.Add(5, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Parent 2 0 R >>");
  b.Add(3, "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 500 600] /Contents 6 0 R >>");
  b.Add(4, "<< /Type /Page /Parent 5 0 R >>");
  b.Add(6, "<< /Length 5 >>\nstream\nBT ET\nendstream");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(b.WithTable("/Root 1 0 R")), TPDFDocument::LoadOk);
  TPDFPageTree* tree = PageTreeOf(doc);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(doc.PageCount(), 2);
  EXPECT_EQ(tree->CurrentPage(), 1);
  EXPECT_DOUBLE_EQ(tree->PageWidth(), 500);

  // Page 1 was prepared: its single stream and a new marked stream that the document knows.
  TPDFArray* contents = ContentsOf(tree->CurrentPageDictionary());
  ASSERT_NE(contents, nullptr);
  ASSERT_EQ(contents->GetCount(), 2);
  EXPECT_EQ(Flat(contents->GetItem(0)), "6 0 R");
  auto* added = PDFCast<TPDFIndRef>(contents->GetItem(1));
  ASSERT_NE(added, nullptr);
  TPDFIndObj* registered = doc.GetIndObj(added->ObjectNumber);
  ASSERT_NE(registered, nullptr);
  EXPECT_TRUE(TPDFPageTree::IsMarked(PDFCast<TPDFStream>(registered->GetParsed())));
  EXPECT_EQ(tree->GetContentStreams().front()->GetDecodedData(), "BT ET");

  // A nested tree: the number of a page reference comes from the document's search.
  EXPECT_EQ(tree->PageNumberOfRef(doc.Pool.NewIndRef(4, 0)), 2);
  EXPECT_EQ(tree->PageNumberOfRef(doc.Pool.NewIndRef(6, 0)), 0);

  // A page without any box measures the default and receives it.
  tree->SelectPage(2);
  EXPECT_DOUBLE_EQ(tree->PageHeight(), 792);
  auto* page4 = PDFCast<TPDFDictionary>(doc.GetIndObj(4)->GetParsed());
  ASSERT_NE(page4, nullptr);
  EXPECT_EQ(Flat(page4->GetValue("MediaBox", false)), "[0 0 612 792]");
}

TEST(PDFPageTree, PageNumberSearchIgnoresAHostileCount) {
  // A nested tree claiming 2^31-1 pages: the search for a page that is not among them, and for
  // one that is, takes one walk of the tree instead of 2^31 lookups.
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [5 0 R 4 0 R] /Count 2147483647 >>");
  b.Add(5, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2147483646 /Parent 2 0 R >>");
  b.Add(3, "<< /Type /Page /Parent 5 0 R >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R >>");
  b.Add(6, "<< /Type /Page >>");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(b.WithTable("/Root 1 0 R")), TPDFDocument::LoadOk);
  TPDFPageTree* tree = PageTreeOf(doc);
  ASSERT_NE(tree, nullptr);
  const double start = orvtest::ThreadCpuSeconds();  // the work done, whatever else runs
  EXPECT_EQ(tree->PageNumberOfRef(doc.Pool.NewIndRef(6, 0)), 0);
  EXPECT_EQ(tree->PageNumberOfRef(doc.Pool.NewIndRef(3, 0)), 1);
  EXPECT_EQ(tree->PageNumberOfRef(doc.Pool.NewIndRef(4, 0)), 2);
  EXPECT_LT(orvtest::ThreadCpuSeconds() - start, 5.0);
}

TEST(PDFPageTree, NewDocumentHasOneBlankPage) {
  TPDFDocument doc;
  doc.InitEmpty();
  TPDFPageTree* tree = PageTreeOf(doc);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->PageCount(), 1);
  // Selecting page 1 gave the page its first content stream, object 5.
  EXPECT_EQ(Flat(PDFCast<TPDFDictionary>(doc.GetIndObj(2)->GetParsed())->GetValue("Contents", false)), "[5 0 R]");
  EXPECT_TRUE(TPDFPageTree::IsMarked(PDFCast<TPDFStream>(doc.GetIndObj(5)->GetParsed())));
  EXPECT_EQ(doc.Trailer->GetInteger("Size", 0), 6);
  EXPECT_DOUBLE_EQ(tree->PageWidth(), 612);
  tree->InsertPages(2, 2, 595, 842);
  EXPECT_EQ(doc.PageCount(), 3);
  EXPECT_EQ(tree->CurrentPage(), 2);
  EXPECT_DOUBLE_EQ(tree->PageHeight(), 842);
  tree->DeletePages(1, 1);
  EXPECT_EQ(doc.PageCount(), 2);
  tree->SelectPage(1);
  EXPECT_DOUBLE_EQ(tree->PageWidth(), 595);
}

}  // namespace
