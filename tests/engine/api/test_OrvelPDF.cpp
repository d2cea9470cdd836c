// The engine interface: handles, the document list and its selection, the error codes of opening,
// page selection and measurement, and saving. Fixtures are small files built as text; qpdf makes
// the encrypted ones and checks what the engine writes.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFPageTree.h"
#include "engine/fonts/PDFFont.h"
#include "engine/core/PdfFixtureBuilder.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace {

using orvtest::TPdfFixtureBuilder;

// Handles are given upward from this value in the order objects are first asked about. The blank
// document gets this value, and its catalog, asked for next, gets kFirstHandle + 1. A value such
// as kFirstHandle + 3 that was never given names nothing.
constexpr int32_t kFirstHandle = 0x58000000;  // 1476395008

// Passes the path's native string through NativeToPath so TempDir paths can go to OpenFile and
// WriteFile.
std::u16string PathOf(const std::filesystem::path& Path) { return NativeToPath(Path.string()); }

// Three pages: the first without any MediaBox, the second A4 with /Rotate inherited from the
// root (90), the third a MediaBox given with its corners swapped.
std::string ThreePageFile() {
  // Object 1 is the catalog and object 2 the page-tree root. Pages 3 to 5 take /Rotate 90 from
  // object 2 unless they set their own, as object 5 does with 180.
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Rotate 90 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  // The corners are swapped, so the width is 100 - 50 = 50 and the height is 200 - 20 = 180.
  // PageSelectionAndMeasurement expects exactly these for page 3.
  b.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [100 200 50 20] /Rotate 180 >>");
  // WithTable adds the cross-reference table and a trailer with the given entries. The /Root entry
  // is how the catalog is found.
  return b.WithTable("/Root 1 0 R");
}

// The same one-page file is used for opening from a stream, for the encrypted copies and for the
// error-code cases.
std::string OnePageFile() { return orvtest::MinimalDocument().WithTable("/Root 1 0 R"); }

// An encrypted copy of a one-page file made by qpdf (user password "user", owner "owner").
std::string EncryptedFile(const orvtest::TempDir& Dir, const std::string& Bits) {
  // The plain source is rewritten on every call, but the output name carries Bits. So "256" and
  // "128" can share one TempDir without overwriting each other.
  const auto plain = Dir / "plain.pdf";
  const auto encrypted = Dir / ("encrypted" + Bits + ".pdf");
  orvtest::WriteFileBytes(plain, OnePageFile());
  // --allow-weak-crypto is needed for qpdf to write 128-bit RC4 rather than refuse it.
  const auto run = orvtest::RunTool({"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", Bits, "--", plain.string(), encrypted.string()});
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. The
  // path is returned even when qpdf failed, so the later open fails visibly.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return encrypted.string();
}

// A stream whose reads fail by raising.
class TRaisingStream : public plat::TStream {
 public:
  // Raising instead of returning a short count checks that OpenStream turns an exception from its
  // stream into a failed open with code 401. The other overrides only complete the abstract
  // stream.
  int64_t Read(void*, int64_t) override { throw std::runtime_error("read failed"); }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, plat::TSeekOrigin) override { return 0; }
  void SetSize(int64_t) override {}
};

// ---- A new engine and the handles ---------------------------------------------------------------

TEST(OrvelPDF, NewEngineHoldsOneBlankLetterPage) {
  // A new engine is never empty. It holds one blank, selected document whose single page is 612 by
  // 792 points, with page 1 current and no font selected.
  TOrvelPDF engine;
  EXPECT_EQ(engine.CountDocuments(), 1);
  EXPECT_EQ(engine.CountPages(), 1);
  EXPECT_EQ(engine.CurrentPageNumber(), 1);
  EXPECT_EQ(engine.CurrentPageWidth(), 612);
  EXPECT_EQ(engine.CurrentPageHeight(), 792);
  EXPECT_EQ(engine.CurrentPageRotation(), 0);
  EXPECT_EQ(engine.LastErrorCode(), 0);
  EXPECT_EQ(engine.HasLinearizationDict(), 0);
  EXPECT_EQ(engine.SelectedFont(), nullptr);
  EXPECT_EQ(engine.DocumentHandleAt(1), kFirstHandle);
  ASSERT_FALSE(engine.TempFolder.empty());
  // The trailing slash lets file names be appended to the temp folder directly.
  EXPECT_EQ(engine.TempFolder.back(), u'/');

  // The settings that rendering, printing, merging and text extraction start from.
  EXPECT_EQ(engine.JPEGQuality, 75);
  EXPECT_EQ(engine.DPIScale, 1.0);
  EXPECT_EQ(engine.RenderBox, TOrvelPDF::BoxCrop);
  EXPECT_EQ(engine.PNGTransparentColor, 0xFFFFFFu);
  EXPECT_EQ(engine.PNGTransparency, 0);
  EXPECT_FALSE(engine.UseCairo);
  EXPECT_TRUE(engine.CairoLibrary.empty());
  EXPECT_EQ(engine.GDIPlusSettings.LibraryPath, u"gdiplus.dll");
  // The four flags are compared as one vector, so a mismatch shows all of them at once.
  EXPECT_EQ(std::vector<bool>({engine.GDIPlusSettings.HighQuality, engine.GDIPlusSettings.UseGDIPlus,
                               engine.GDIPlusSettings.Flag3, engine.GDIPlusSettings.KeepImageQuality}),
            std::vector<bool>({true, true, true, false}));
  EXPECT_EQ(engine.GDIPlusSettings.ClipSwitch, 1);
  const TPDFTextOptions& text = engine.TextOptions;
  EXPECT_EQ(text.GapFactor, 0.7);
  EXPECT_FALSE(text.JoinRegardlessOfFont || text.JoinRegardlessOfColour || text.JoinRegardlessOfMatrix || text.Sort ||
               text.AreaSwitch || text.CMYKColour || text.MeasureBoxes);
  EXPECT_EQ(text.AreaLeft + text.AreaTop + text.AreaWidth + text.AreaHeight, 0);
  EXPECT_EQ(engine.CurrentFileNumber, 1);
  EXPECT_EQ(engine.FileCountMinusOne, 1);
  EXPECT_EQ(engine.PhaseScale, 0);
  EXPECT_EQ(engine.PhaseOffset + engine.LastProgressValue, 0);
  EXPECT_FALSE(engine.OnProgress);
  EXPECT_TRUE(engine.RenderReport.empty());
  EXPECT_EQ(engine.NamedFileLists.GetCount(), 0);
  EXPECT_EQ(engine.PrintTitles.GetCount(), 0);

  // The blank document's Info dictionary is filled on creation with the producer text as both
  // Producer and Creator. It also gets a PDF date string as CreationDate, and ModDate equal to it.
  TPDFDocument* document = engine.SelectedDocument();
  EXPECT_EQ(document->GetInfo("Producer"), OrvelPDFProducerText);
  EXPECT_EQ(document->GetInfo("Creator"), OrvelPDFProducerText);
  EXPECT_EQ(document->GetInfo("CreationDate").substr(0, 2), u"D:");
  EXPECT_EQ(document->GetInfo("ModDate"), document->GetInfo("CreationDate"));
}

TEST(OrvelPDF, HandlesAreStableTypedAndRejectForeignValues) {
  TOrvelPDF engine;
  TPDFDocument* document = engine.SelectedDocument();
  const int32_t documentHandle = engine.HandleOf(document);
  EXPECT_EQ(documentHandle, kFirstHandle);
  // A second request for the same object returns the same number. An object is registered only
  // once.
  EXPECT_EQ(engine.HandleOf(document), documentHandle) << "registered once";

  TPDFDictionary* catalog = document->GetRoot();
  const int32_t catalogHandle = engine.HandleOf(catalog);
  // The catalog gets the next number because it is the second object asked about, not because of
  // its kind.
  EXPECT_EQ(catalogHandle, kFirstHandle + 1);
  EXPECT_EQ(engine.GetDictionaryByHandle(catalogHandle), catalog);
  EXPECT_EQ(engine.GetDocumentByHandle(documentHandle), document);

  // Each typed lookup gives nothing for an object of another kind.
  EXPECT_EQ(engine.GetFontByHandle(documentHandle), nullptr);
  EXPECT_EQ(engine.GetDictionaryByHandle(documentHandle), nullptr);
  EXPECT_EQ(engine.GetDocumentByHandle(catalogHandle), nullptr);
  EXPECT_EQ(engine.GetIndRefByHandle(catalogHandle), nullptr);
  // An indirect reference made in the selected document's pool counts as held by this engine, so
  // it can be registered.
  TPDFIndRef* reference = document->Pool.NewIndRef(1, 0);
  const int32_t referenceHandle = engine.HandleOf(reference);
  EXPECT_EQ(engine.GetIndRefByHandle(referenceHandle), reference);
  EXPECT_EQ(engine.GetDictionaryByHandle(referenceHandle), nullptr);

  // Handles that name nothing.
  for (int32_t handle : {0, 0x08000000, 0x50000000 + 1, kFirstHandle + 3, kFirstHandle + 0x07FFFFFF, -1})
    EXPECT_EQ(engine.GetDocumentByHandle(handle) == nullptr && engine.GetDictionaryByHandle(handle) == nullptr &&
                  engine.GetIndRefByHandle(handle) == nullptr && engine.GetFontByHandle(handle) == nullptr,
              true)
        << std::hex << handle;

  // Null, and objects this engine does not hold, are never registered.
  TPDFDocument foreign;
  // A document built outside the engine is not in its list. HandleOf gives 0 for it and its root,
  // as it does for null.
  foreign.InitEmpty();
  EXPECT_EQ(engine.HandleOf(static_cast<TPDFObject*>(nullptr)), 0);
  EXPECT_EQ(engine.HandleOf(&foreign), 0);
  EXPECT_EQ(engine.HandleOf(foreign.GetRoot()), 0);
  // DocumentHandleAt counts from 1. Zero, and any number past CountDocuments, give 0.
  EXPECT_EQ(engine.DocumentHandleAt(0), 0);
  EXPECT_EQ(engine.DocumentHandleAt(2), 0);
}

// ---- The document list --------------------------------------------------------------------------

TEST(OrvelPDF, ClosingSelectsANeighbourAndKeepsOneDocument) {
  struct TCase {
    const char* Name;
    int32_t Documents;  // documents held before closing
    int32_t Selected;   // 1-based number of the selected one
    int32_t Closed;     // 1-based number of the one closed
    int32_t Expected;   // 1-based number (before closing) of the one selected afterwards; 0: a new one
  };
  // Closing the selected first of three selects the old second. Closing the selected middle or
  // last selects the one before it. Closing an unselected document keeps the selection. Closing
  // the only document puts a new blank one in its place, so the count stays 1.
  const TCase cases[] = {
      {"only document", 1, 1, 1, 0},
      {"selected first of three", 3, 1, 1, 2},
      {"selected middle of three", 3, 2, 2, 1},
      {"selected last of three", 3, 3, 3, 2},
      {"unselected first of three", 3, 3, 1, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOrvelPDF engine;
    // The engine starts with one document, so Documents - 1 blank ones are added. Each call
    // returns the new handle, 0 on failure.
    for (int32_t i = 1; i < c.Documents; ++i) ASSERT_NE(engine.AddBlankDocument(), 0);
    std::vector<int32_t> handles;
    std::vector<TPDFDocument*> documents;
    for (int32_t i = 1; i <= c.Documents; ++i) {
      handles.push_back(engine.DocumentHandleAt(i));
      documents.push_back(engine.GetDocumentByHandle(handles.back()));
    }
    ASSERT_EQ(engine.MakeDocumentCurrent(handles[c.Selected - 1]), 1);
    const int32_t closedHandle = handles[c.Closed - 1];
    // The catalog is registered before closing, to show that objects owned by the closed document
    // stop resolving too.
    const int32_t catalogHandle = engine.HandleOf(documents[c.Closed - 1]->GetRoot());
    ASSERT_NE(catalogHandle, 0);

    EXPECT_EQ(engine.CloseDocument(closedHandle), 1);
    // A list of one never becomes empty: closing its document leaves the replacement, so the count
    // is still 1.
    EXPECT_EQ(engine.CountDocuments(), c.Documents == 1 ? 1 : c.Documents - 1);
    if (c.Expected) {
      EXPECT_EQ(engine.SelectedDocument(), documents[c.Expected - 1]);
    } else {
      // The replacement is a new document with its own handle, not the closed handle given again.
      EXPECT_NE(engine.DocumentHandleAt(1), closedHandle);
      EXPECT_EQ(engine.SelectedDocument(), engine.GetDocumentByHandle(engine.DocumentHandleAt(1)));
      EXPECT_EQ(engine.CountPages(), 1);
    }
    // The closed document and what belonged to it resolve to nothing, and closing again fails.
    EXPECT_EQ(engine.GetDocumentByHandle(closedHandle), nullptr);
    EXPECT_EQ(engine.GetDictionaryByHandle(catalogHandle), nullptr);
    EXPECT_EQ(engine.MakeDocumentCurrent(closedHandle), 0);
    EXPECT_EQ(engine.CloseDocument(closedHandle), 0);
    // Handles are never given again: a new document gets one past every earlier handle.
    EXPECT_GT(engine.AddBlankDocument(), catalogHandle);
  }
}

TEST(OrvelPDF, EachDocumentKeepsItsCurrentPage) {
  TOrvelPDF engine;
  // OpenString appends the parsed file and selects it. With the blank document first, the opened
  // file is document 2.
  ASSERT_EQ(engine.OpenString(ThreePageFile(), u""), 1);
  const int32_t threePages = engine.HandleOf(engine.SelectedDocument());
  // The current page is stored per document. Switching to the blank document shows its page 1, and
  // switching back restores page 3.
  ASSERT_EQ(engine.MakePageCurrent(3), 1);
  const int32_t blank = engine.DocumentHandleAt(1);
  ASSERT_EQ(engine.MakeDocumentCurrent(blank), 1);
  EXPECT_EQ(engine.CountPages(), 1);
  EXPECT_EQ(engine.CurrentPageNumber(), 1);
  ASSERT_EQ(engine.MakeDocumentCurrent(threePages), 1);
  EXPECT_EQ(engine.CurrentPageNumber(), 3);
  // A zero handle fails and leaves the earlier selection in place.
  EXPECT_EQ(engine.MakeDocumentCurrent(0), 0);
  EXPECT_EQ(engine.SelectedDocument(), engine.GetDocumentByHandle(threePages));
}

// ---- Opening ------------------------------------------------------------------------------------

TEST(OrvelPDF, OpenResultsAndErrorCodes) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const std::string aes256 = EncryptedFile(dir, "256");
  const std::string rc4 = EncryptedFile(dir, "128");
  const auto notPdf = dir / "text.pdf";
  orvtest::WriteFileBytes(notPdf, "just some text, no header\n");
  const auto noPages = dir / "nopages.pdf";
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog >>");
  orvtest::WriteFileBytes(noPages, b.WithTable("/Root 1 0 R"));

  struct TCase {
    std::string File;
    std::u16string Password;
    int32_t Result;
    int32_t Code;
  };
  // Either the user or the owner password opens the file, and the match is case-sensitive, so
  // "USER" fails. An empty or wrong password gives 404. A file with no PDF header, or a catalog
  // without /Pages, gives 401.
  const TCase cases[] = {
      {aes256, u"user", 1, 0},      {aes256, u"owner", 1, 0},    {aes256, u"", 0, 404},
      {aes256, u"wrong", 0, 404},   {rc4, u"user", 1, 0},        {rc4, u"USER", 0, 404},
      {notPdf.string(), u"", 0, 401}, {noPages.string(), u"", 0, 401},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File + " with a password of " + std::to_string(c.Password.size()) + " characters");
    TOrvelPDF engine;
    TPDFDocument* before = engine.SelectedDocument();
    EXPECT_EQ(engine.OpenFile(PathOf(c.File), c.Password), c.Result);
    EXPECT_EQ(engine.LastErrorCode(), c.Code);
    // On success the opened file becomes document 2 and is selected at page 1. On failure the list
    // and the selection are as before.
    if (c.Result) {
      EXPECT_EQ(engine.CountDocuments(), 2);
      EXPECT_NE(engine.SelectedDocument(), before);
      EXPECT_EQ(engine.CountPages(), 1);
      EXPECT_EQ(engine.CurrentPageNumber(), 1);
    } else {
      EXPECT_EQ(engine.CountDocuments(), 1);
      EXPECT_EQ(engine.SelectedDocument(), before) << "the selection is kept";
    }
  }
}

TEST(OrvelPDF, OpenFileOfNothingKeepsTheLastCode) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "bad.pdf", "%PDF-1.4\nnothing else\n");
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(PathOf(dir / "bad.pdf"), u""), 0);
  ASSERT_EQ(engine.LastErrorCode(), 401);
  // A missing file and a folder each make OpenFile return 0. Afterwards the code still reads 401,
  // and the list still holds only the blank document.
  EXPECT_EQ(engine.OpenFile(PathOf(dir / "missing.pdf"), u""), 0);
  EXPECT_EQ(engine.OpenFile(PathOf(dir.Path()), u""), 0) << "a folder is no file";
  EXPECT_EQ(engine.LastErrorCode(), 401);
  EXPECT_EQ(engine.CountDocuments(), 1);
}

TEST(OrvelPDF, OpeningFromMemoryAndFailingStreams) {
  TOrvelPDF engine;
  // TMemoryStream holds the bytes in memory. OpenStream reads a PDF from any TStream, as OpenFile
  // does from disk.
  plat::TMemoryStream stream(OnePageFile());
  EXPECT_EQ(engine.OpenStream(stream, u""), 1);
  EXPECT_EQ(engine.CountDocuments(), 2);

  TRaisingStream raising;
  EXPECT_EQ(engine.OpenStream(raising, u""), 0);
  EXPECT_EQ(engine.LastErrorCode(), 401);
  // An empty string is treated like unreadable data and gives 401.
  EXPECT_EQ(engine.OpenString("", u""), 0);
  EXPECT_EQ(engine.LastErrorCode(), 401);
  EXPECT_EQ(engine.CountDocuments(), 2);
  EXPECT_EQ(engine.OpenString(ThreePageFile(), u""), 1);
  // A successful open clears the 401 left by the two failures before it.
  EXPECT_EQ(engine.LastErrorCode(), 0);
  EXPECT_EQ(engine.CountPages(), 3);
}

// Which operations start by clearing LastErrorCode: opening, saving, adding a blank document (and
// so closing the last one) and the linearization query do; everything else keeps a stale code.
TEST(OrvelPDF, OnlyTheListedOperationsResetTheErrorCode) {
  orvtest::TempDir dir;
  const auto file = dir / "one.pdf";
  orvtest::WriteFileBytes(file, OnePageFile());
  struct TCase {
    const char* Name;
    std::function<void(TOrvelPDF&)> Call;
    int32_t Code;  // afterwards, starting from 401
  };
  // Each row runs one call on an engine whose code was just set to 401, and records the code
  // afterwards. A WriteFile into a missing folder still leaves 0: clearing comes before the write,
  // and the failed write sets no code.
  const TCase cases[] = {
      {"AddBlankDocument", [](TOrvelPDF& E) { E.AddBlankDocument(); }, 0},
      {"OpenString", [](TOrvelPDF& E) { E.OpenString(OnePageFile(), u""); }, 0},
      {"OpenFile", [&](TOrvelPDF& E) { E.OpenFile(PathOf(file), u""); }, 0},
      {"OpenFile of a missing file", [&](TOrvelPDF& E) { E.OpenFile(PathOf(dir / "none.pdf"), u""); }, 401},
      {"WriteString", [](TOrvelPDF& E) { E.WriteString(); }, 0},
      {"WriteFile", [&](TOrvelPDF& E) { E.WriteFile(PathOf(dir / "out.pdf")); }, 0},
      {"WriteFile that fails", [&](TOrvelPDF& E) { E.WriteFile(PathOf(dir / "no" / "out.pdf")); }, 0},
      {"HasLinearizationDict", [](TOrvelPDF& E) { E.HasLinearizationDict(); }, 0},
      {"CloseDocument of one of two", [](TOrvelPDF& E) { E.CloseDocument(E.DocumentHandleAt(2)); }, 401},
      {"CloseDocument of the last",
       [](TOrvelPDF& E) {
         E.CloseDocument(E.DocumentHandleAt(2));
         ASSERT_EQ(E.OpenString("no file", u""), 0);
         // Document 2 is gone by now, so this closes the only document. Its blank replacement is
         // made through the same path as AddBlankDocument, which clears the 401.
         E.CloseDocument(E.DocumentHandleAt(1));
       },
       0},
      {"MakeDocumentCurrent", [](TOrvelPDF& E) { E.MakeDocumentCurrent(E.DocumentHandleAt(1)); }, 401},
      {"MakePageCurrent", [](TOrvelPDF& E) { E.MakePageCurrent(1); }, 401},
      {"MakePageCurrent out of range", [](TOrvelPDF& E) { E.MakePageCurrent(9); }, 401},
      {"queries",
       [](TOrvelPDF& E) {
         E.CountPages();
         E.CurrentPageNumber();
         E.CurrentPageWidth();
         E.CurrentPageHeight();
         E.CurrentPageRotation();
         E.DocumentHandleAt(1);
         E.CountDocuments();
       },
       401},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOrvelPDF engine;
    // A second document lets "CloseDocument of one of two" leave one behind. The failing open that
    // follows sets the starting code of 401.
    ASSERT_NE(engine.AddBlankDocument(), 0);
    ASSERT_EQ(engine.OpenString("no file", u""), 0);
    ASSERT_EQ(engine.LastErrorCode(), 401);
    c.Call(engine);
    EXPECT_EQ(engine.LastErrorCode(), c.Code);
  }
}

TEST(OrvelPDF, LinearizedFilesAreReported) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "three.pdf";
  const auto linear = dir / "linear.pdf";
  orvtest::WriteFileBytes(plain, ThreePageFile());
  // qpdf --linearize writes the same three pages with a linearization dictionary, which
  // HasLinearizationDict reports as 1.
  const auto run = orvtest::RunTool({"qpdf", "--linearize", plain.string(), linear.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(PathOf(linear), u""), 1);
  const int32_t linearHandle = engine.HandleOf(engine.SelectedDocument());
  EXPECT_EQ(engine.HasLinearizationDict(), 1);
  EXPECT_EQ(engine.CountPages(), 3);
  // Opening the plain copy selects it, so the query now answers for that document.
  ASSERT_EQ(engine.OpenFile(PathOf(plain), u""), 1);
  EXPECT_EQ(engine.HasLinearizationDict(), 0);
  // The answer belongs to the selected document.
  ASSERT_EQ(engine.MakeDocumentCurrent(linearHandle), 1);
  EXPECT_EQ(engine.HasLinearizationDict(), 1);
  ASSERT_EQ(engine.MakeDocumentCurrent(engine.DocumentHandleAt(1)), 1);
  EXPECT_EQ(engine.HasLinearizationDict(), 0);
}

// ---- Pages --------------------------------------------------------------------------------------

TEST(OrvelPDF, PageSelectionAndMeasurement) {
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenString(ThreePageFile(), u""), 1);
  struct TCase {
    int32_t Page;
    int32_t Result;
    int32_t Current;  // afterwards
    double Width, Height;
    int32_t Rotation;
  };
  // The rows run in order on one engine. A failed MakePageCurrent (0, 4 or -1) returns 0 and
  // leaves the page and its measures unchanged. Page 1 has no MediaBox anywhere, so 612 by 792 is
  // used.
  const TCase cases[] = {
      {1, 1, 1, 612, 792, 90},  // no MediaBox anywhere: the default box, rotation from the root
      {0, 0, 1, 612, 792, 90},  // out of range: the page stays
      {2, 1, 2, 595, 842, 90},
      {4, 0, 2, 595, 842, 90},
      {-1, 0, 2, 595, 842, 90},
      {3, 1, 3, 50, 180, 180},  // corners swapped; the page's own /Rotate
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.Page));
    EXPECT_EQ(engine.MakePageCurrent(c.Page), c.Result);
    EXPECT_EQ(engine.CurrentPageNumber(), c.Current);
    // The measures are whole numbers held exactly as doubles, so exact equality is used.
    EXPECT_EQ(engine.CurrentPageWidth(), c.Width);
    EXPECT_EQ(engine.CurrentPageHeight(), c.Height);
    EXPECT_EQ(engine.CurrentPageRotation(), c.Rotation);
  }
  // Measuring page 1 gave it the default box (the file had two), and it is saved with the document.
  const std::string saved = engine.WriteString();
  size_t boxes = 0;
  // Each search starts one past the last match, counting every "/MediaBox". The file had two, on
  // pages 2 and 3, so a third shows that measuring page 1 stored its default box.
  for (size_t at = saved.find("/MediaBox"); at != std::string::npos; at = saved.find("/MediaBox", at + 1)) ++boxes;
  EXPECT_EQ(boxes, 3u);
}

// The selected font follows the document and is selected again on every page made current, at
// the text size in force before (12 when none was).
TEST(OrvelPDF, SelectedFontFollowsPagesWithItsSize) {
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenString(ThreePageFile(), u""), 1);
  TPDFDocument* document = engine.SelectedDocument();
  // The font is added to the selected document, which is the opened three-page file.
  TPDFFont* font = document->AddStandardFont(4);
  ASSERT_NE(font, nullptr);
  const int32_t documentHandle = engine.HandleOf(document);
  const int32_t fontHandle = engine.HandleOf(font);
  EXPECT_EQ(engine.GetFontByHandle(fontHandle), font);
  // Making the document current again selects its first font.
  ASSERT_EQ(engine.MakeDocumentCurrent(documentHandle), 1);
  EXPECT_EQ(engine.SelectedFont(), font) << "the document's first font";

  TPDFPageTree* tree = PageTreeOf(*document);
  ASSERT_NE(tree, nullptr);
  // Reads the current page's /Font resources and checks that the font's resource name is among
  // them.
  auto fontOnPage = [&] {
    auto* resources = tree->GetResources();
    auto* fonts = resources ? dynamic_cast<TPDFDictionary*>(resources->GetValue("Font", true)) : nullptr;
    return fonts && fonts->GetValue(font->ResourceName, false) != nullptr;
  };
  // Making page 2 current adds the font to that page's resources. It also selects the font in the
  // page's painter at 12, the size used when none was in force.
  ASSERT_EQ(engine.MakePageCurrent(2), 1);
  EXPECT_TRUE(fontOnPage());
  EXPECT_EQ(tree->GetPainter().SelectedFont, font);
  EXPECT_EQ(tree->GetPainter().TextSize, 12);
  // A size set on the painter carries over: page 3 gets the same font at 20.
  tree->GetPainter().SelectFont(font, 20);
  ASSERT_EQ(engine.MakePageCurrent(3), 1);
  EXPECT_TRUE(fontOnPage());
  EXPECT_EQ(tree->GetPainter().TextSize, 20);

  // A blank document has no font: selecting it clears the selected font, and its pages get none.
  const int32_t blank = engine.DocumentHandleAt(1);
  ASSERT_EQ(engine.MakeDocumentCurrent(blank), 1);
  EXPECT_EQ(engine.SelectedFont(), nullptr);
  ASSERT_EQ(engine.MakeDocumentCurrent(documentHandle), 1);
  // Closing the document removes its fonts from the handle table, and with them the selected font.
  ASSERT_EQ(engine.CloseDocument(documentHandle), 1);
  EXPECT_EQ(engine.GetFontByHandle(fontHandle), nullptr) << "the font went with its document";
  EXPECT_EQ(engine.SelectedFont(), nullptr);
}

// ---- Saving -------------------------------------------------------------------------------------

TEST(OrvelPDF, WriteFileRefreshesModDateAlsoWhenWritingFails) {
  orvtest::TempDir dir;
  TOrvelPDF engine;
  TPDFDocument* document = engine.SelectedDocument();
  const std::u16string old = u"D:19990101000000Z";
  document->SetInfo("ModDate", old);
  // ModDate is refreshed before the write is tried, so a missing folder still changes it. The
  // failed write returns 0 and sets no error code.
  EXPECT_EQ(engine.WriteFile(PathOf(dir / "missing-folder" / "out.pdf")), 0);
  EXPECT_NE(document->GetInfo("ModDate"), old);
  EXPECT_EQ(engine.LastErrorCode(), 0);

  document->SetInfo("ModDate", old);
  // WriteString refreshes ModDate the same way and returns the whole file, starting with the PDF
  // header.
  EXPECT_EQ(engine.WriteString().substr(0, 5), "%PDF-");
  EXPECT_NE(document->GetInfo("ModDate"), old);
}

TEST(OrvelPDF, WrittenFilesReadBackInOtherReaders) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdfinfo");
  orvtest::TempDir dir;
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenString(ThreePageFile(), u""), 1);
  const auto out = dir / "out.pdf";
  ASSERT_EQ(engine.WriteFile(PathOf(out)), 1);
  // qpdf --check reads the whole structure and exits with 0 when nothing is wrong.
  auto check = orvtest::RunTool({"qpdf", "--check", out.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--show-npages", out.string()}).out, "3\n");

  // A new blank document, written over the file just written: one page with our producer text.
  ASSERT_NE(engine.AddBlankDocument(), 0);
  ASSERT_EQ(engine.WriteFile(PathOf(out)), 1);
  const auto info = orvtest::RunTool({"pdfinfo", out.string()});
  EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Producer:        Orvel PDF Library 8.14"), std::string::npos) << info.out;
  // pdfinfo reports the page size in points, here the default 612 by 792.
  EXPECT_NE(info.out.find("612 x 792 pts"), std::string::npos) << info.out;
}

TEST(OrvelPDF, SavingOverTheOpenedFileKeepsAWholeFile) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "three.pdf";
  orvtest::WriteFileBytes(plain, ThreePageFile());
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(PathOf(plain), u""), 1);
  // This writes over the very file the document was read from. qpdf's check and page count show
  // that the result is a whole file, not one cut short.
  ASSERT_EQ(engine.WriteFile(PathOf(plain)), 1);
  auto check = orvtest::RunTool({"qpdf", "--check", plain.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--show-npages", plain.string()}).out, "3\n");

  // An encrypted file, written over itself with its own encryption.
  const std::string encrypted = EncryptedFile(dir, "256");
  // Opened with the owner password. Writing keeps the file's own encryption, so the user password
  // still opens the result.
  ASSERT_EQ(engine.OpenFile(PathOf(encrypted), u"owner"), 1);
  ASSERT_EQ(engine.WriteFile(PathOf(encrypted)), 1);
  // The user password still opens it, a wrong one does not.
  check = orvtest::RunTool({"qpdf", "--check", "--password=user", encrypted});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  TOrvelPDF again;
  // A wrong password on the rewritten file still gives 404, the code for a password that opens
  // nothing.
  EXPECT_EQ(again.OpenFile(PathOf(encrypted), u"nope"), 0);
  EXPECT_EQ(again.LastErrorCode(), 404);
  EXPECT_EQ(again.OpenFile(PathOf(encrypted), u"user"), 1);
  EXPECT_EQ(again.CountPages(), 1);
}

}  // namespace
