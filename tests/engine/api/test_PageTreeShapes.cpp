// Page trees of every shape read in linear time and in the right order through both reading paths:
// flat, balanced, with a root /Count one page too high, with inner /Counts that lie, and nested
// hundreds of levels deep. Each page shows "Page K"; the tests check which page every look-up
// finds (text of every page, odd and reversed page copies, every page made current, pages taken
// into a new document) and count the work it took: object look-ups of the whole-file document and
// bytes read from the file by the direct-access document, which grew with the square of the pages
// while every page look-up walked or read the tree again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFInherited.h"
#include "engine/core/PDFPageTree.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/fonts/PDFExtractor.h"
#include "engine/security/SmartPDFDocument.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PageTreeShapes.h"

namespace {

namespace fs = std::filesystem;
using orvtest::TTreeShape;

const std::string kDriver = std::string(ORV_BINARY_DIR) + "/tools/pdfdriver";

// Large enough that a look-up walking or reading the tree again for every page costs hundreds of
// times the bounds below, small enough for seconds under the sanitizers.
constexpr int32_t kPages = 800;

// A memory stream that counts the bytes read from it.
class TCountingStream : public plat::TMemoryStream {
 public:
  explicit TCountingStream(std::string Bytes) : plat::TMemoryStream(std::move(Bytes)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = plat::TMemoryStream::Read(Buffer, Count);
    BytesRead += n > 0 ? n : 0;
    return n;
  }
  int64_t BytesRead = 0;
};

// The direct-access document over a file held in memory, with the bytes it reads counted.
struct TDirect {
  explicit TDirect(std::string Bytes) : Size(static_cast<int64_t>(Bytes.size())), Stream(std::move(Bytes)), Reader(Stream), Doc(Reader) {}
  int64_t Size;
  TCountingStream Stream;
  TSmartPDFReader Reader;
  TSmartPDFDocument Doc;
};

// The whole-file document, with the object look-ups of its pool counted.
struct TWhole {
  explicit TWhole(std::string Bytes) {
    loaded = Doc.LoadFromString(std::move(Bytes)) == 0;
    auto lookup = Doc.Pool.OnLookup;
    Doc.Pool.OnLookup = [this, lookup](TPDFIndRef* Ref, int32_t Number, int32_t Generation) {
      ++Lookups;
      return lookup(Ref, Number, Generation);
    };
  }
  TPDFDocument Doc;
  bool loaded = false;
  int64_t Lookups = 0;
};

// The K of "(Page K)" in a content text, 0 when none.
int32_t ShownPage(const std::string& Content) {
  const size_t at = Content.find("(Page ");
  return at == std::string::npos ? 0 : std::atoi(Content.c_str() + at + 6);
}

// The text of page K of a file read through the engine interface, without the white space around it.
std::string PageText(TOrvelPDF& Engine, const fs::path& File, int32_t K) {
  return TrimStr(WideToUTF8(Engine.ReadPageTextFromFile(NativeToPath(File.string()), u"", K, 0)));
}

// The page number the current page of a whole-file tree shows (its first content stream).
int32_t CurrentShownPage(TPDFPageTree& Tree) {
  const auto& streams = Tree.GetContentStreams();
  return streams.empty() ? 0 : ShownPage(streams.front()->GetDecodedData());
}

std::vector<int32_t> OddThenReversed(int32_t Pages) {
  std::vector<int32_t> list;
  for (int32_t k = 1; k <= Pages; k += 2) list.push_back(k);
  for (int32_t k = Pages; k >= 1; --k) list.push_back(k);
  return list;
}

const TTreeShape kShapes[] = {TTreeShape::Flat, TTreeShape::Balanced, TTreeShape::Lying, TTreeShape::Inner};

TEST(PageTreeShapes, DirectAccessFindsEveryPageInAnyOrderWithOneWalk) {
  for (TTreeShape shape : kShapes) {
    SCOPED_TRACE(orvtest::ShapeName(shape));
    TDirect d(orvtest::ShapedTreeFile(shape, kPages));
    ASSERT_EQ(d.Reader.State(), 0);
    ASSERT_EQ(d.Doc.PageCount(), kPages);
    const int64_t before = d.Stream.BytesRead;
    // In order (the next page after the one before), then odd pages and all pages backwards.
    std::vector<int32_t> order;
    for (int32_t k = 1; k <= kPages; ++k) order.push_back(k);
    for (int32_t k : OddThenReversed(kPages)) order.push_back(k);
    int32_t wrong = 0;
    for (int32_t k : order) {
      TPDFIndRef* ref = d.Doc.PageRef(k);
      if (ref == nullptr || ref->ObjectNumber != orvtest::PageObjectNumber(k)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // The pages came from one walk of the tree: about the file once, where a walk or a read of
    // the parent's /Kids for every page read it hundreds of times.
    EXPECT_LT(d.Stream.BytesRead - before, 3 * d.Size);
    TPDFStructure pool;
    EXPECT_EQ(ShownPage(d.Doc.PageContentText(d.Doc.PageRef(kPages - 1), pool)), kPages - 1);
  }
}

TEST(PageTreeShapes, CopiesOfOddAndReversedPagesKeepTheirOrderAndReadTheFileOnce) {
  orvtest::TempDir dir;
  for (TTreeShape shape : kShapes) {
    SCOPED_TRACE(orvtest::ShapeName(shape));
    const std::string bytes = orvtest::ShapedTreeFile(shape, kPages);
    // The selection itself over the counted stream: every object is read about once.
    for (const bool reversed : {false, true}) {
      TDirect d(bytes);
      std::vector<int32_t> list;
      for (int32_t k = reversed ? kPages : 1; reversed ? k >= 1 : k <= kPages; k += reversed ? -1 : 2) list.push_back(k);
      const int64_t before = d.Stream.BytesRead;
      d.Doc.SelectPages(list);
      EXPECT_LT(d.Stream.BytesRead - before, 4 * d.Size) << (reversed ? "reversed" : "odd");
    }
    // The copies through the engine interface, read back page by page.
    const fs::path in = dir / "in.pdf";
    orvtest::WriteFileBytes(in, bytes);
    std::string odd;
    for (int32_t k = 1; k <= kPages; k += 2) odd += (odd.empty() ? "" : ",") + std::to_string(k);
    struct TCopy {
      std::string List;
      int32_t First, Step, Pages;
    };
    for (const TCopy& c : {TCopy{odd, 1, 2, (kPages + 1) / 2}, TCopy{std::to_string(kPages) + "-1", kPages, -1, kPages}}) {
      SCOPED_TRACE(c.Step == 2 ? "odd" : "reversed");
      const fs::path out = dir / "out.pdf";
      TOrvelPDF engine;
      ASSERT_EQ(engine.CopyPageRangesToFile(NativeToPath(in.string()), u"", NativeToPath(out.string()), UTF8ToWide(c.List)), 1);
      TDirect copy(orvtest::ReadFileBytes(out));
      ASSERT_EQ(copy.Doc.PageCount(), c.Pages);
      int32_t wrong = 0;
      TPDFStructure pool;
      for (int32_t i = 1; i <= c.Pages; ++i)
        if (ShownPage(copy.Doc.PageContentText(copy.Doc.PageRef(i), pool)) != c.First + (i - 1) * c.Step) ++wrong;
      EXPECT_EQ(wrong, 0);
      if (orvtest::HaveTool("qpdf")) {
        const auto r = orvtest::RunTool({"qpdf", "--show-npages", out.string()});
        EXPECT_EQ(r.out, std::to_string(c.Pages) + "\n") << r.err;
      }
    }
  }
}

TEST(PageTreeShapes, WholeFileDocumentMakesEveryPageCurrentWithOneWalk) {
  for (TTreeShape shape : kShapes) {
    SCOPED_TRACE(orvtest::ShapeName(shape));
    TWhole w(orvtest::ShapedTreeFile(shape, kPages));
    ASSERT_TRUE(w.loaded);
    TPDFPageTree* tree = PageTreeOf(w.Doc);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->PageCount(), kPages);
    w.Lookups = 0;
    int32_t wrong = 0;
    for (int32_t k : OddThenReversed(kPages)) {
      tree->SelectPage(k);
      if (tree->CurrentPage() != k || CurrentShownPage(*tree) != k) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // A few look-ups per page made current (its content streams), not a walk of the tree each.
    EXPECT_LT(w.Lookups, int64_t{20} * kPages);
  }
}

TEST(PageTreeShapes, PagesTakenIntoANewDocumentKeepTheirOrder) {
  for (TTreeShape shape : kShapes) {
    SCOPED_TRACE(orvtest::ShapeName(shape));
    TWhole source(orvtest::ShapedTreeFile(shape, kPages));
    ASSERT_TRUE(source.loaded);
    TPDFDocument target;
    target.InitEmpty();
    source.Lookups = 0;
    ASSERT_TRUE(target.ImportPages(source.Doc, "1-" + std::to_string(kPages)));
    // Every source page is looked up once (a walk from page 1 for each made this the square).
    EXPECT_LT(source.Lookups, int64_t{40} * kPages);
    TPDFPageTree* tree = PageTreeOf(target);
    ASSERT_EQ(tree->PageCount(), kPages);
    int32_t wrong = 0;
    for (int32_t k = 1; k <= kPages; ++k) {
      tree->SelectPage(k);
      if (CurrentShownPage(*tree) != k) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
  // The same through the engine interface: pages 3 to the end of a lying tree.
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenString(orvtest::ShapedTreeFile(TTreeShape::Lying, 40), u""), 1);
  ASSERT_EQ(engine.ExtractPagesAsNewDocument(3, 100), 1);
  EXPECT_EQ(engine.CountPages(), 38);
}

TEST(PageTreeShapes, TextOfEveryPageThroughTheEngineInterface) {
  orvtest::TempDir dir;
  for (TTreeShape shape : kShapes) {
    SCOPED_TRACE(orvtest::ShapeName(shape));
    const fs::path file = dir / "tree.pdf";
    const int32_t pages = 300;
    orvtest::WriteFileBytes(file, orvtest::ShapedTreeFile(shape, pages));
    TOrvelPDF engine;
    int32_t wrong = 0;
    for (int32_t k = 1; k <= pages; ++k)
      if (PageText(engine, file, k) != "Page " + std::to_string(k)) ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(PageText(engine, file, pages + 1), "");
  }
}

// Ten pages whose inner nodes' /Counts lie (7 and 3 for 3 and 7 pages) under a right root /Count:
// page 8 is page 8 when drawn, when its text is read alone and in the text of the whole file.
TEST(PageTreeShapes, InnerCountsThatLieDoNotMovePages) {
  orvtest::TempDir dir;
  const fs::path lying = dir / "lying.pdf";
  const fs::path honest = dir / "honest.pdf";
  orvtest::WriteFileBytes(lying, orvtest::LyingNodesFile());
  orvtest::WriteFileBytes(honest, orvtest::LyingNodesFile(true));

  TWhole whole(orvtest::LyingNodesFile());
  TPDFPageTree* tree = PageTreeOf(whole.Doc);
  ASSERT_EQ(tree->PageCount(), 10);
  for (int32_t k = 1; k <= 10; ++k) {
    tree->SelectPage(k);
    EXPECT_EQ(CurrentShownPage(*tree), k);
    EXPECT_EQ(whole.Doc.PageNumberOf(tree->CurrentPageDictionary()), k);
  }
  TDirect direct(orvtest::LyingNodesFile());
  for (int32_t k : {8, 4, 10, 1}) {
    TPDFIndRef* ref = direct.Doc.PageRefFromNumber(k);
    EXPECT_EQ(ref ? ref->ObjectNumber : 0, orvtest::PageObjectNumber(k)) << k;
  }

  // Drawn: page 8 of the lying tree is the picture of page 8 of the honest one, not of page 4.
  const auto draw = [](const fs::path& File, int32_t Page) {
    TOrvelPDF engine;
    if (engine.OpenFile(NativeToPath(File.string()), u"") != 1) return std::string("not opened");
    plat::TMemoryStream out;
    if (engine.RenderPageAsImageStream(24, Page, 0, out) != 1) return std::string("not drawn");
    return orvtest::Sha256Hex(out.Bytes().data(), out.Bytes().size());
  };
  EXPECT_EQ(draw(lying, 8), draw(honest, 8));
  EXPECT_NE(draw(lying, 8), draw(honest, 4));

  // The text command: page 8 alone, and page 8 in the whole text.
  auto one = orvtest::RunTool({kDriver, "text", lying.string(), "--pages", "8-8"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(TrimStr(one.out), "Page 8") << one.out;
  auto all = orvtest::RunTool({kDriver, "text", lying.string()});
  std::vector<std::string> pages{""};
  for (char c : all.out) {
    if (c == '\f') pages.emplace_back();
    else pages.back() += c;
  }
  ASSERT_GE(pages.size(), 10u) << all.out;
  for (int32_t k = 1; k <= 10; ++k) EXPECT_EQ(TrimStr(pages[k - 1]), "Page " + std::to_string(k)) << k;
}

// A tree nested 300 levels deep with a page at each level: all 300 pages are counted and read by
// both paths, as pdfinfo and qpdf count them.
TEST(PageTreeShapes, TreeThreeHundredLevelsDeep) {
  orvtest::TempDir dir;
  const fs::path file = dir / "deep.pdf";
  orvtest::WriteFileBytes(file, orvtest::ShapedTreeFile(TTreeShape::Deep, 300));
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(NativeToPath(file.string()), u""), 1);
  EXPECT_EQ(engine.CountPages(), 300);
  for (int32_t k : {1, 256, 257, 300}) {
    EXPECT_EQ(engine.MakePageCurrent(k), 1) << k;
    EXPECT_EQ(PageText(engine, file, k), "Page " + std::to_string(k));
  }
  plat::TMemoryStream picture;
  EXPECT_EQ(engine.RenderPageAsImageStream(24, 257, 0, picture), 1);
  const auto text = orvtest::RunTool({kDriver, "text", file.string(), "--pages", "257-257"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("Page 257"), std::string::npos) << text.out;
  const fs::path copy = dir / "copy.pdf";
  ASSERT_EQ(engine.CopyPageRangesToFile(NativeToPath(file.string()), u"", NativeToPath(copy.string()), u"300-250"), 1);
  TOrvelPDF reread;
  EXPECT_EQ(PageText(reread, copy, 44), "Page 257");
  if (orvtest::HaveTool("qpdf")) {
    EXPECT_EQ(orvtest::RunTool({"qpdf", "--show-npages", file.string()}).out, "300\n");
    EXPECT_EQ(orvtest::RunTool({"qpdf", "--show-npages", copy.string()}).out, "51\n");
  }
  if (orvtest::HaveTool("pdfinfo")) {
    const std::string info = orvtest::RunTool({"pdfinfo", file.string()}).out;
    EXPECT_NE(info.find("Pages:           300\n"), std::string::npos) << info;
  }
}

// A tree 6,000 levels deep (a page at each level) is counted and read whole by every path, as
// qpdf and pdfinfo count it: the walks keep their own stacks and visited sets, so no depth bound
// cuts it short.
TEST(PageTreeShapes, TreeSixThousandLevelsDeep) {
  constexpr int32_t kLevels = 6000;
  const std::string bytes = orvtest::ShapedTreeFile(TTreeShape::Deep, kLevels);
  TDirect direct(bytes);
  ASSERT_EQ(direct.Reader.State(), 0);
  EXPECT_EQ(direct.Doc.PageCount(), kLevels);
  TPDFIndRef* last = direct.Doc.PageRef(kLevels);
  EXPECT_EQ(last ? last->ObjectNumber : 0, orvtest::PageObjectNumber(kLevels));
  TPDFStructure pool;
  EXPECT_EQ(ShownPage(direct.Doc.PageContentText(direct.Doc.PageRef(5000), pool)), 5000);

  TWhole whole(bytes);
  ASSERT_TRUE(whole.loaded);
  TPDFPageTree* tree = PageTreeOf(whole.Doc);
  ASSERT_EQ(tree->PageCount(), kLevels);
  tree->SelectPage(kLevels);
  EXPECT_EQ(CurrentShownPage(*tree), kLevels);
  EXPECT_EQ(whole.Doc.PageNumberOf(tree->CurrentPageDictionary()), kLevels);

  orvtest::TempDir dir;
  const fs::path file = dir / "deep.pdf";
  orvtest::WriteFileBytes(file, bytes);
  const auto pages = orvtest::RunTool({kDriver, "pages", file.string()});
  EXPECT_EQ(pages.out, std::to_string(kLevels) + "\n") << pages.err;
  const auto text = orvtest::RunTool({kDriver, "text", file.string(), "--pages", "5999-6000"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("Page 6000"), std::string::npos) << text.out;
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(NativeToPath(file.string()), u""), 1);
  EXPECT_EQ(engine.CountPages(), kLevels);
  plat::TMemoryStream picture;
  EXPECT_EQ(engine.RenderPageAsImageStream(24, kLevels, 0, picture), 1);
  EXPECT_EQ(PageText(engine, file, kLevels), "Page 6000");
}

}  // namespace

namespace {

// Text of all 800 pages under a chain of 20,000 /Pages nodes whose root holds the resources, the
// box and the rotation: right through both reading paths and every page-text kind, with the
// chain climbed about once in all (a climb per page and attribute took 16 million /Parent steps
// and half a minute).
TEST(PageTreeShapes, InheritedAttributesUnderADeepChainAreReadOnce) {
  constexpr int32_t kLevels = 20000;
  const std::string bytes = orvtest::InheritedChainFile(kLevels, kPages);
  orvtest::TempDir dir;
  const fs::path file = dir / "chain.pdf";
  orvtest::WriteFileBytes(file, bytes);
  // A few climbs of the chain per reading path and attribute, not one per page.
  const uint64_t bound = uint64_t{8} * (kLevels + kPages);

  uint64_t before = PDFParentSteps();
  TOrvelPDF engine;
  int32_t wrong = 0;
  for (int32_t k = 1; k <= kPages; ++k)
    if (PageText(engine, file, k) != "Page " + std::to_string(k)) ++wrong;
  EXPECT_EQ(wrong, 0);
  // The positioned kinds draw the page in text mode: the page box and resources come from the
  // same memo, and the box gives the positions (a page 400 points high).
  const std::string positioned =
      WideToUTF8(engine.ReadPageTextFromFile(NativeToPath(file.string()), u"", kPages, 3));
  EXPECT_NE(positioned.find("Page 800"), std::string::npos) << positioned;
  for (int32_t k = 1; k < kPages; ++k) engine.ReadPageTextFromFile(NativeToPath(file.string()), u"", k, 3);
  EXPECT_LT(PDFParentSteps() - before, bound);

  // The whole-file document: every page made current, measured, turned, and its text read.
  TWhole whole(bytes);
  ASSERT_TRUE(whole.loaded);
  TPDFPageTree* tree = PageTreeOf(whole.Doc);
  ASSERT_EQ(tree->PageCount(), kPages);
  before = PDFParentSteps();
  wrong = 0;
  for (int32_t k = 1; k <= kPages; ++k) {
    tree->SelectPage(k);
    std::u16string text;
    if (tree->PageWidth() != 300 || tree->PageHeight() != 400 || whole.Doc.PageRotation() != 90 ||
        !GetPageText(whole.Doc, k, 0, text) || TrimStr(WideToUTF8(text)) != "Page " + std::to_string(k))
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(PDFParentSteps() - before, bound);
  // Drawn through the tree: the inherited box and rotation (a page turned to 400 x 300).
  TOrvelPDF drawn;
  ASSERT_EQ(drawn.OpenString(bytes, u""), 1);
  before = PDFParentSteps();
  for (int32_t k : {1, kPages}) {
    plat::Bitmap picture;
    int32_t w = 0, h = 0;
    ASSERT_EQ(drawn.RenderPagePart(72, k, 0, 0, 1 << 20, 1 << 20, picture, w, h), 1) << drawn.RenderReport;
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
  }
  EXPECT_LT(PDFParentSteps() - before, bound);
}

}  // namespace

namespace {

// A page whose /Parent chain runs into a loop (page -> 5 -> 6 -> 5), with its resources on node 5
// and no page box anywhere: every reading path finds the resources and ends its climb for the box
// at the loop, with the defaults. The positioned page text parses
// every node afresh, so only a climb that knows nodes by their object numbers ends there.
TEST(PageTreeShapes, AParentLoopEndsEveryClimb) {
  std::map<int32_t, std::string> objects = orvtest::BaseObjects();
  objects[2] = orvtest::PagesNode({orvtest::PageObjectNumber(1)}, 1, 0);
  objects[5] = "<< /Type /Pages /Parent 6 0 R /Kids [] /Count 0 /Resources << /Font << /F1 3 0 R >> >> >>";
  objects[6] = "<< /Type /Pages /Parent 5 0 R /Kids [] /Count 0 >>";
  const std::string content = "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET";
  objects[orvtest::PageObjectNumber(1)] = "<< /Type /Page /Parent 5 0 R /Contents 11 0 R >>";
  objects[11] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  const std::string bytes = orvtest::FileOfObjects(objects);
  orvtest::TempDir dir;
  const fs::path file = dir / "loop.pdf";
  orvtest::WriteFileBytes(file, bytes);

  TOrvelPDF engine;
  for (int32_t mode : {0, 3, 7}) {
    SCOPED_TRACE(mode);
    const std::string got = WideToUTF8(engine.ReadPageTextFromFile(NativeToPath(file.string()), u"", 1, mode));
    EXPECT_NE(got.find("Page 1"), std::string::npos) << got;
  }
  TWhole whole(bytes);
  ASSERT_TRUE(whole.loaded);
  TPDFPageTree* tree = PageTreeOf(whole.Doc);
  tree->SelectPage(1);
  EXPECT_EQ(tree->PageWidth(), 612);
  EXPECT_EQ(whole.Doc.PageRotation(), 0);
  std::u16string text;
  EXPECT_TRUE(GetPageText(whole.Doc, 1, 0, text));
  TPDFIndRef* ref = tree->GetPageRef(1);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(whole.Doc.PageNumberOfPageObject(ref), 0);
  TOrvelPDF drawn;
  ASSERT_EQ(drawn.OpenString(bytes, u""), 1);
  plat::Bitmap picture;
  int32_t w = 0, h = 0;
  EXPECT_EQ(drawn.RenderPagePart(72, 1, 0, 0, 100, 100, picture, w, h), 1) << drawn.RenderReport;
}

}  // namespace
