// The engine interface's merge, page-range copy, extraction and page-text methods: named lists
// (one file copied, a failing merge in the middle, outputs that are inputs, the private temporary
// folder), page ranges compared with qpdf --pages through pdfinfo's boxes and pdftotext,
// encrypted inputs, extraction into a new document, and page text in its modes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PdfFixtureBuilder.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using orvtest::TPdfFixtureBuilder;

std::u16string P(const fs::path& Path) { return NativeToPath(Path.string()); }

std::string PageLine(const std::string& Tag, int N) { return Tag + " page " + std::to_string(N); }

// Pages 1-3 under a node giving /Rotate 90 and a MediaBox; pages 4-5 under another node, page 5
// with its own CropBox, page 1 with a note; the font comes from the root. Each page shows "<Tag> page N".
std::string FivePages(const std::string& Tag, const std::string& CatalogExtra = {}) {
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> >>");
  b.Add(3, "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R 8 0 R] /Count 3 /Rotate 90 /MediaBox [0 0 300 400] >>");
  b.Add(4, "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 10 0 R] /Count 2 >>");
  b.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < 5; ++i) {
    const std::string parent = i < 3 ? "3" : "4";
    const std::string extra = i == 4   ? " /CropBox [10 10 500 700]"
                              : i == 0 ? " /Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (Note on 1) >>]"
                                       : "";
    b.Add(6 + i, "<< /Type /Page /Parent " + parent + " 0 R /Contents " + std::to_string(11 + i) + " 0 R" + extra + " >>");
  }
  for (int i = 0; i < 5; ++i) {
    const std::string data = "BT /F1 14 Tf 30 60 Td (" + PageLine(Tag, i + 1) + ") Tj ET";
    b.Add(11 + i, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  return b.WithTable("/Root 1 0 R");
}

// The page lines of pdfinfo -box (size, rotation and every box of every page).
std::string Boxes(const fs::path& File) {
  auto count = orvtest::RunTool({"pdfinfo", File.string()});
  const auto at = count.out.find("Pages:");
  if (at == std::string::npos) return "<no pdfinfo>";
  const int pages = std::stoi(count.out.substr(at + 6));
  auto r = orvtest::RunTool({"pdfinfo", "-f", "1", "-l", std::to_string(pages), "-box", File.string()});
  std::string out;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    if (line.rfind("Page ", 0) == 0 || line.rfind("Pages:", 0) == 0) out += line + "\n";
    start = end + 1;
  }
  return out;
}

std::string PdfText(const fs::path& File) { return orvtest::RunTool({"pdftotext", File.string(), "-"}).out; }

// A file of Pages pages showing "<Tag> page N", with (as asked) an outline of two top-level items
// and a form of one text field whose widget sits on page 1. Outline, form and fields are plain
// objects above the pages, so every file numbers its objects differently.
std::string Featured(const std::string& Tag, int Pages, bool Outline, bool Form, bool NeedAppearances = false) {
  TPdfFixtureBuilder b;
  std::string kids;
  for (int i = 0; i < Pages; ++i) kids += std::to_string(10 + i) + " 0 R ";
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (Outline) catalog += " /Outlines 3 0 R";
  if (Form) catalog += " /AcroForm 6 0 R";
  b.Add(1, catalog + " >>");
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) +
               " /MediaBox [0 0 300 300] /Resources << /Font << /F1 9 0 R >> >> >>");
  if (Outline) {
    b.Add(3, "<< /Type /Outlines /First 4 0 R /Last 5 0 R /Count 2 >>");
    b.Add(4, "<< /Title (" + Tag + " one) /Parent 3 0 R /Next 5 0 R /Dest [10 0 R /Fit] >>");
    b.Add(5, "<< /Title (" + Tag + " two) /Parent 3 0 R /Prev 4 0 R /Dest [10 0 R /Fit] >>");
  }
  if (Form) {
    b.Add(6, std::string("<< /Fields [7 0 R] /DA (/Helv 0 Tf 0 g)") + (NeedAppearances ? " /NeedAppearances true" : "") + " >>");
    b.Add(7, "<< /FT /Tx /T (" + Tag + ") /V (" + Tag + " value) /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /P 10 0 R >>");
  }
  b.Add(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < Pages; ++i) {
    const std::string data = "BT /F1 14 Tf 30 60 Td (" + PageLine(Tag, i + 1) + ") Tj ET";
    b.Add(10 + i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(10 + Pages + i) + " 0 R" +
                      (i == 0 && Form ? " /Annots [7 0 R]" : "") + " >>");
    b.Add(10 + Pages + i, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  return b.WithTable("/Root 1 0 R");
}

// The file with the random second half of every /ID made equal.
std::string WithoutIDs(const std::string& Bytes) {
  static const std::regex id("<[0-9A-Fa-f]{32}>");
  return std::regex_replace(Bytes, id, "<00000000000000000000000000000000>");
}

// Open descriptors of this process.
int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count;
}

class OrvelPDFMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.TempFolder = P(dir.Path() / "tmp") + u"/";
    fs::create_directories(dir.Path() / "tmp");
  }
  fs::path Write(const std::string& Name, const std::string& Bytes) {
    orvtest::WriteFileBytes(dir / Name, Bytes);
    return dir / Name;
  }
  // Entries left in the temporary folder (the private folder and the probe must be gone).
  size_t TempEntries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir.Path() / "tmp"), fs::directory_iterator()));
  }
  orvtest::TempDir dir;
  TOrvelPDF engine;
};

TEST_F(OrvelPDFMergeTest, NamedListsMergeInOrderAndCleanUp) {
  ORV_REQUIRE_TOOL("qpdf");
  const fs::path a = Write("a.pdf", FivePages("Alpha", "/Outlines 20 0 R")),
                 b = Write("b.pdf", FivePages("Beta")), c = Write("c.pdf", FivePages("Gamma"));
  // One file: a byte-identical copy.
  engine.AppendToNamedFileList(u"one", P(a));
  EXPECT_EQ(engine.MergeNamedFileList(u"one", P(dir / "one.pdf")), 1);
  EXPECT_EQ(orvtest::ReadFileBytes(dir / "one.pdf"), orvtest::ReadFileBytes(a));

  std::vector<int32_t> progress;
  engine.OnProgress = [&](int32_t V) { progress.push_back(V); };
  for (const auto& f : {a, b, c}) engine.AppendToNamedFileList(u"three", P(f));
  EXPECT_EQ(engine.MergeNamedFileList(u"three", P(dir / "three.pdf")), 3);
  EXPECT_EQ(TempEntries(), 0u);
  auto check = orvtest::RunTool({"qpdf", "--check", (dir / "three.pdf").string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--show-npages", (dir / "three.pdf").string()}).out, "15\n");
  if (orvtest::HaveTool("pdftotext")) {
    const std::string text = PdfText(dir / "three.pdf");
    size_t at = 0;
    for (const char* tag : {"Alpha", "Beta", "Gamma"})
      for (int n = 1; n <= 5; ++n) {
        const size_t found = text.find(PageLine(tag, n), at);
        ASSERT_NE(found, std::string::npos) << tag << n << "\n" << text;
        at = found;
      }
  }
  // The second pair reports from 50 upwards; the end is 100.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](int32_t V) { return V >= 50 && V < 100; }));
}

TEST_F(OrvelPDFMergeTest, AFailedMergeKeepsTheCountAndWritesNothing) {
  ORV_REQUIRE_TOOL("qpdf");
  const fs::path a = Write("a.pdf", FivePages("Alpha")), b = Write("b.pdf", FivePages("Beta"));
  ASSERT_EQ(orvtest::RunTool({"qpdf", "--encrypt", "", "owner", "256", "--", a.string(), (dir / "e.pdf").string()})
                .exit_code,
            0);
  for (const auto& f : {a, b, dir / "e.pdf"}) engine.AppendToNamedFileList(u"list", P(f));
  EXPECT_EQ(engine.MergeNamedFileList(u"list", P(dir / "out.pdf")), 2);
  EXPECT_EQ(engine.LastErrorCode(), 410);
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  EXPECT_EQ(TempEntries(), 0u);
  // A list without files, or no list at all.
  EXPECT_EQ(engine.MergeNamedFileList(u"missing", P(dir / "out.pdf")), 0);
}

TEST_F(OrvelPDFMergeTest, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  const std::string bytesA = FivePages("Alpha"), bytesB = FivePages("Beta");
  const fs::path a = Write("a.pdf", bytesA), b = Write("b.pdf", bytesB);
  fs::create_symlink(a, dir / "link.pdf");
  EXPECT_EQ(engine.MergeTwoFiles(P(a), P(b), P(a)), 0);
  EXPECT_EQ(engine.LastErrorCode(), 402);
  EXPECT_EQ(engine.MergeTwoFiles(P(a), P(b), P(dir / "link.pdf")), 0);
  EXPECT_EQ(engine.LastErrorCode(), 402);
  engine.AppendToNamedFileList(u"l", P(a));
  engine.AppendToNamedFileList(u"l", P(b));
  EXPECT_EQ(engine.MergeNamedFileList(u"l", P(b)), 0);
  engine.AppendToNamedFileList(u"single", P(b));
  EXPECT_EQ(engine.MergeNamedFileList(u"single", P(b)), 0);
  EXPECT_EQ(engine.CopyPageRangesToFile(P(a), u"", P(dir / "link.pdf"), u"1"), 0);
  EXPECT_EQ(engine.LastErrorCode(), 402);
  EXPECT_EQ(orvtest::ReadFileBytes(a), bytesA);
  EXPECT_EQ(orvtest::ReadFileBytes(b), bytesB);
  // A missing input.
  EXPECT_EQ(engine.MergeTwoFiles(P(dir / "none.pdf"), P(b), P(dir / "o.pdf")), 0);
  EXPECT_EQ(engine.LastErrorCode(), 401);
  EXPECT_FALSE(fs::exists(dir / "o.pdf"));
}

TEST_F(OrvelPDFMergeTest, PageRangesGiveThePagesQpdfGives) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdfinfo");
  ORV_REQUIRE_TOOL("pdftotext");
  const fs::path in = Write("in.pdf", FivePages("Doc"));
  // The same file with a cross-reference stream and object streams.
  ASSERT_EQ(orvtest::RunTool({"qpdf", "--object-streams=generate", in.string(), (dir / "xs.pdf").string()}).exit_code, 0);
  struct TCase {
    const char* List;
    const char* QpdfList;  // what qpdf is asked for the same pages
  };
  const TCase cases[] = {{"3,1-2,2", "3,1-2,2"}, {"5-3", "5-3"}, {"4-9", "4-5"}, {"x2, 5", "2,5"}};
  for (const fs::path& source : {in, dir / "xs.pdf"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(source.filename().string() + " " + c.List);
      const fs::path ours = dir / "ours.pdf", theirs = dir / "theirs.pdf";
      ASSERT_EQ(engine.CopyPageRangesToFile(P(source), u"", P(ours), UTF8ToWide(c.List)), 1) << engine.LastErrorCode();
      auto check = orvtest::RunTool({"qpdf", "--check", ours.string()});
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
      ASSERT_EQ(orvtest::RunTool({"qpdf", source.string(), "--pages", source.string(), c.QpdfList, "--", theirs.string()})
                    .exit_code,
                0);
      EXPECT_EQ(Boxes(ours), Boxes(theirs));
      EXPECT_EQ(PdfText(ours), PdfText(theirs));
    }
  }
  // A classic table keeping the input's numbers: the catalog and the font keep theirs.
  ASSERT_EQ(engine.CopyPageRangesToFile(P(dir / "xs.pdf"), u"", P(dir / "ours.pdf"), u"1"), 1);
  const std::string bytes = orvtest::ReadFileBytes(dir / "ours.pdf");
  EXPECT_NE(bytes.find("\nxref\n0 "), std::string::npos);
  auto rootOf = [](const fs::path& F) {
    const std::string t = orvtest::RunTool({"qpdf", "--show-object=trailer", F.string()}).out;
    const auto at = t.find("/Root ");
    return at == std::string::npos ? std::string("<none>") : t.substr(at, t.find(" R", at) - at);
  };
  EXPECT_EQ(rootOf(dir / "ours.pdf"), rootOf(dir / "xs.pdf"));
  const std::string fontNumber = [&] {
    for (int n = 1; n < 40; ++n)
      if (orvtest::RunTool({"qpdf", "--show-object=" + std::to_string(n), (dir / "xs.pdf").string()}).out.find("/Helvetica") != std::string::npos)
        return std::to_string(n);
    return std::string("0");
  }();
  auto font = orvtest::RunTool({"qpdf", "--show-object=" + fontNumber, (dir / "ours.pdf").string()});
  EXPECT_NE(font.out.find("/Helvetica"), std::string::npos) << font.out;

  EXPECT_EQ(engine.CopyPageRangesToFile(P(in), u"", P(dir / "none.pdf"), u"9"), 0);
  EXPECT_EQ(engine.LastErrorCode(), 412);
  EXPECT_FALSE(fs::exists(dir / "none.pdf"));
  Write("bad.pdf", "not a pdf at all");
  EXPECT_EQ(engine.CopyPageRangesToFile(P(dir / "bad.pdf"), u"", P(dir / "none.pdf"), u"1"), 0);
  EXPECT_EQ(engine.LastErrorCode(), 409);
}

TEST_F(OrvelPDFMergeTest, ThousandPageRange) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdfinfo");
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string nodes;
  // Ten nodes of one hundred pages each; every other node rotates its pages.
  for (int n = 0; n < 10; ++n) nodes += std::to_string(3 + n) + " 0 R ";
  b.Add(2, "<< /Type /Pages /Kids [" + nodes + "] /Count 1000 /MediaBox [0 0 200 300] >>");
  for (int n = 0; n < 10; ++n) {
    std::string kids;
    for (int k = 0; k < 100; ++k) kids += std::to_string(13 + n * 100 + k) + " 0 R ";
    b.Add(3 + n, "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count 100" + (n % 2 ? " /Rotate 180" : "") + " >>");
  }
  for (int p = 0; p < 1000; ++p) b.Add(13 + p, "<< /Type /Page /Parent " + std::to_string(3 + p / 100) + " 0 R >>");
  const fs::path in = Write("big.pdf", b.WithTable("/Root 1 0 R"));
  ASSERT_EQ(engine.CopyPageRangesToFile(P(in), u"", P(dir / "ours.pdf"), u"1000-1,150"), 1);
  ASSERT_EQ(orvtest::RunTool({"qpdf", in.string(), "--pages", in.string(), "z-1,150", "--", (dir / "theirs.pdf").string()})
                .exit_code,
            0);
  auto check = orvtest::RunTool({"qpdf", "--check", (dir / "ours.pdf").string()});
  EXPECT_EQ(check.exit_code, 0) << check.out.substr(0, 2000) << check.err.substr(0, 2000);
  EXPECT_EQ(Boxes(dir / "ours.pdf"), Boxes(dir / "theirs.pdf"));
}

TEST_F(OrvelPDFMergeTest, EncryptedInputIsCopiedEncryptedOrRefused) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdftotext");
  const fs::path in = Write("in.pdf", FivePages("Secret"));
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* User;
  };
  const TCase cases[] = {{"rc4", {"128", "--use-aes=n"}, ""},
                         {"aes128_objstm", {"128", "--use-aes=y"}, ""},
                         {"aes256_objstm", {"256"}, ""},
                         {"user_password", {"256"}, "user"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path enc = dir / (std::string(c.Name) + ".pdf");
    std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--object-streams=generate", in.string(),
                                     "--encrypt", c.User, "owner"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    argv.push_back("--");
    argv.push_back(enc.string());
    ASSERT_EQ(orvtest::RunTool(argv).exit_code, 0);
    const fs::path out = dir / "out.pdf";
    fs::remove(out);
    const int32_t result = engine.CopyPageRangesToFile(P(enc), u"", P(out), u"4,2");
    if (std::string(c.User).empty()) {
      ASSERT_EQ(result, 1) << engine.LastErrorCode();
      auto check = orvtest::RunTool({"qpdf", "--check", out.string()});
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
      EXPECT_NE(check.out.find("\nR = "), std::string::npos) << check.out;
      const std::string text = PdfText(out);
      EXPECT_NE(text.find("Secret page 4"), std::string::npos) << text;
      EXPECT_LT(text.find("Secret page 4"), text.find("Secret page 2"));
      // A page listed twice is a copy under a new number: its strings are encrypted with that
      // number's key, so both notes read back.
      ASSERT_EQ(engine.CopyPageRangesToFile(P(enc), u"", P(out), u"1,1"), 1);
      ASSERT_EQ(orvtest::RunTool({"qpdf", "--decrypt", "--qdf", "--object-streams=disable", out.string(),
                                  (dir / "plain.pdf").string()})
                    .exit_code,
                0);
      const std::string plain = orvtest::ReadFileBytes(dir / "plain.pdf");
      size_t notes = 0;
      for (size_t at = plain.find("(Note on 1)"); at != std::string::npos; at = plain.find("(Note on 1)", at + 1)) ++notes;
      EXPECT_EQ(notes, 2u);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(engine.LastErrorCode(), 410);
      EXPECT_FALSE(fs::exists(out));
      // With the password the copy is made.
      EXPECT_EQ(engine.CopyPageRangesToFile(P(enc), UTF8ToWide(c.User), P(out), u"4,2"), 1);
      auto check = orvtest::RunTool({"qpdf", "--password=" + std::string(c.User), "--check", out.string()});
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    }
  }
}

TEST_F(OrvelPDFMergeTest, ExtractPagesAsNewDocument) {
  const fs::path in = Write("in.pdf", FivePages("Doc"));
  ASSERT_EQ(engine.OpenFile(P(in), u""), 1);
  const int32_t before = engine.CountDocuments();
  ASSERT_EQ(engine.ExtractPagesAsNewDocument(4, 10), 1);
  EXPECT_EQ(engine.CountDocuments(), before + 1);
  EXPECT_EQ(engine.CountPages(), 2);
  const std::string bytes = engine.WriteString();
  orvtest::WriteFileBytes(dir / "x.pdf", bytes);
  if (orvtest::HaveTool("pdftotext")) {
    const std::string text = PdfText(dir / "x.pdf");
    EXPECT_NE(text.find("Doc page 4"), std::string::npos) << text;
    EXPECT_NE(text.find("Doc page 5"), std::string::npos) << text;
    EXPECT_EQ(text.find("Doc page 3"), std::string::npos) << text;
  }
  // Page 5's own CropBox travels with it.
  if (orvtest::HaveTool("pdfinfo"))
    EXPECT_NE(Boxes(dir / "x.pdf").find("10.00    10.00   500.00   700.00"), std::string::npos) << Boxes(dir / "x.pdf");
}

TEST_F(OrvelPDFMergeTest, PageTextOfAFile) {
  const fs::path in = Write("in.pdf", FivePages("Text"));
  EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(in), u"", 3, 0)).find("Text page 3"), std::string::npos);
  EXPECT_EQ(WideToUTF8(engine.ReadPageTextFromFile(P(in), u"", 3, 0)).find("page 2"), std::string::npos);
  EXPECT_EQ(engine.ReadPageTextFromFile(P(in), u"", 3, 1), engine.ReadPageTextFromFile(P(in), u"", 3, 2));
  EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(in), u"", 3, 2)).find("Text page 3"), std::string::npos);
  // The positioned outputs: every mode holds the page's text and nothing of another page.
  // Modes 4 and 6 give one block per word.
  for (int32_t mode = 3; mode <= 8; ++mode) {
    const std::string text = WideToUTF8(engine.ReadPageTextFromFile(P(in), u"", 3, mode));
    const bool perWord = mode == 4 || mode == 6;
    for (const char* part : perWord ? std::vector<const char*>{"\"Text\"", "\"page\"", "\"3\""}
                                    : std::vector<const char*>{"Text page 3"})
      EXPECT_NE(text.find(part), std::string::npos) << mode << ": " << text;
    EXPECT_EQ(text.find("page 2"), std::string::npos) << mode;
  }
  // With positions: the run starts at x 30 on a page rotated by its node (the height is 400).
  EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(in), u"", 3, 3)).find("30"), std::string::npos);
  EXPECT_EQ(engine.ReadPageTextFromFile(P(in), u"", 6, 0), u"");
  EXPECT_EQ(engine.LastErrorCode(), 0);
  Write("bad.pdf", "nothing");
  EXPECT_EQ(engine.ReadPageTextFromFile(P(dir / "bad.pdf"), u"", 1, 0), u"");
  EXPECT_EQ(engine.LastErrorCode(), 409);
  if (!orvtest::HaveTool("qpdf")) return;
  ASSERT_EQ(orvtest::RunTool({"qpdf", "--object-streams=generate", in.string(), "--encrypt", "user", "owner", "128",
                              "--use-aes=y", "--", (dir / "e.pdf").string()})
                .exit_code,
            0);
  EXPECT_EQ(engine.ReadPageTextFromFile(P(dir / "e.pdf"), u"", 2, 0), u"");
  EXPECT_EQ(engine.LastErrorCode(), 404);
  for (const char16_t* pw : {u"user", u"owner"})
    for (int32_t mode : {0, 2, 8})
      EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(dir / "e.pdf"), pw, 2, mode)).find("Text page 2"), std::string::npos)
          << mode;
}

// The list is merged in one pass, yet the result is the file that merging pair by pair gives
// (MergeTwoFiles on the growing result): the same objects under the same numbers, with outlines
// linked or adopted, forms created or joined, whichever files bring them.
TEST_F(OrvelPDFMergeTest, AListMergesAsThePairwiseMergeDoes) {
  struct TFile {
    int Pages;
    bool Outline, Form, Need;
  };
  const std::vector<std::vector<TFile>> lists = {
      {{2, false, false, false}, {3, true, true, false}, {1, true, true, true}, {2, false, false, false}},
      {{1, true, true, false}, {2, false, false, false}, {2, true, false, false}, {1, false, true, false}},
      {{3, false, false, false}, {1, false, false, false}, {2, false, true, false}},
      {{1, false, false, false}, {1, false, true, false}},
      {{2, true, false, false}, {1, true, false, false}, {1, true, true, false}, {2, true, true, true},
       {1, false, false, false}},
  };
  int listNumber = 0;
  for (const auto& list : lists) {
    ++listNumber;
    std::vector<fs::path> files;
    const std::string name = "list" + std::to_string(listNumber);
    for (size_t i = 0; i < list.size(); ++i) {
      const TFile& f = list[i];
      const std::string tag = "L" + std::to_string(listNumber) + "F" + std::to_string(i + 1);
      files.push_back(Write(tag + ".pdf", Featured(tag, f.Pages, f.Outline, f.Form, f.Need)));
      engine.AppendToNamedFileList(UTF8ToWide(name), P(files.back()));
    }
    const fs::path merged = dir / (name + ".pdf");
    ASSERT_EQ(engine.MergeNamedFileList(UTF8ToWide(name), P(merged)), static_cast<int32_t>(list.size()));
    // Pair by pair.
    fs::path previous = files[0];
    for (size_t i = 1; i < files.size(); ++i) {
      const fs::path next = dir / (name + "-pair" + std::to_string(i) + ".pdf");
      ASSERT_EQ(engine.MergeTwoFiles(P(previous), P(files[i]), P(next)), 1);
      previous = next;
    }
    EXPECT_EQ(WithoutIDs(orvtest::ReadFileBytes(merged)), WithoutIDs(orvtest::ReadFileBytes(previous))) << name;
    if (orvtest::HaveTool("qpdf")) {
      auto check = orvtest::RunTool({"qpdf", "--check", merged.string()});
      EXPECT_EQ(check.exit_code, 0) << name << check.out << check.err;
    }
  }
  EXPECT_EQ(TempEntries(), 0u);
}

// Page text keeps the file's document between calls, and only while the file is the same: a file
// rewritten under its name (other size, or the same size and a new time) is read again, a deleted
// file gives 401, and no descriptor stays open between calls.
TEST_F(OrvelPDFMergeTest, PageTextFollowsTheFileOnDisk) {
  const fs::path file = dir / "t.pdf";
  orvtest::WriteFileBytes(file, FivePages("Old"));
  const int descriptors = OpenDescriptors();
  for (int page = 1; page <= 5; ++page)
    EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(file), u"", page, 0)).find(PageLine("Old", page)),
              std::string::npos);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // Another size.
  orvtest::WriteFileBytes(file, FivePages("Newer"));
  EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(file), u"", 2, 0)).find(PageLine("Newer", 2)), std::string::npos);
  // The same size, rewritten in place a moment later.
  const std::string same = FivePages("Other");
  ASSERT_EQ(same.size(), FivePages("Newer").size());
  const auto before = fs::last_write_time(file);
  orvtest::WriteFileBytes(file, same);
  fs::last_write_time(file, before + std::chrono::seconds(2));
  EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(file), u"", 2, 0)).find(PageLine("Other", 2)), std::string::npos);
  // Another file in between, then back.
  const fs::path second = Write("second.pdf", FivePages("Second"));
  EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(second), u"", 4, 0)).find(PageLine("Second", 4)), std::string::npos);
  EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(file), u"", 5, 8)).find(PageLine("Other", 5)), std::string::npos);
  // Deleting the file read last works, and the next call says the file cannot be opened.
  ASSERT_TRUE(fs::remove(file));
  EXPECT_EQ(engine.ReadPageTextFromFile(P(file), u"", 1, 0), u"");
  EXPECT_EQ(engine.LastErrorCode(), 401);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  if (!orvtest::HaveTool("qpdf")) return;
  // A password that opened the file does not open it for another password.
  ASSERT_EQ(orvtest::RunTool({"qpdf", second.string(), "--encrypt", "user", "owner", "128", "--use-aes=y", "--",
                              (dir / "e.pdf").string()})
                .exit_code,
            0);
  EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(dir / "e.pdf"), u"user", 1, 0)).find(PageLine("Second", 1)),
            std::string::npos);
  EXPECT_EQ(engine.ReadPageTextFromFile(P(dir / "e.pdf"), u"wrong", 1, 0), u"");
  EXPECT_EQ(engine.LastErrorCode(), 404);
  EXPECT_NE(WideToUTF8(engine.ReadPageTextFromFile(P(dir / "e.pdf"), u"owner", 3, 0)).find(PageLine("Second", 3)),
            std::string::npos);
}

// A caller's Cancel (the flag set during the first progress report, as from another thread) stops
// a merge and a page-range copy at their next report: failure, no output, an existing output left
// as it was for the copy's replacement file, and no temporary file.
TEST_F(OrvelPDFMergeTest, CancelStopsAtTheNextReportAndWritesNothing) {
  const fs::path a = Write("a.pdf", FivePages("Alpha")), b = Write("b.pdf", FivePages("Beta")),
                 c = Write("c.pdf", FivePages("Gamma"));
  for (const auto& f : {a, b, c}) engine.AppendToNamedFileList(u"list", P(f));
  std::atomic<bool> cancel{false};
  int32_t reports = 0;
  engine.CancelFlag = &cancel;
  engine.OnProgress = [&](int32_t V) {
    if (V < 100) ++reports;
    cancel = true;
  };
  struct TCase {
    const char* Name;
    std::function<int32_t(const fs::path&)> Run;
  } cases[] = {
      {"merge", [&](const fs::path& Out) { return engine.MergeNamedFileList(u"list", P(Out)) == 3 ? 1 : 0; }},
      {"copy", [&](const fs::path& Out) { return engine.CopyPageRangesToFile(P(a), u"", P(Out), u"1-5"); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    cancel = false;
    reports = 0;
    const fs::path out = dir / (std::string(k.Name) + ".pdf");
    EXPECT_EQ(k.Run(out), 0);
    EXPECT_EQ(reports, 1);  // nothing more was done after the report that asked to stop
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(TempEntries(), 0u);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 4u);  // the three inputs and the temporary folder
  }
  // Without the flag set the same calls write their files.
  cancel = false;
  engine.OnProgress = nullptr;
  EXPECT_EQ(engine.MergeNamedFileList(u"list", P(dir / "merge.pdf")), 3);
  EXPECT_EQ(engine.CopyPageRangesToFile(P(a), u"", P(dir / "copy.pdf"), u"1-5"), 1);
}

// A list merge stopped at any of its reports before the last (the 100 once the output is in
// place), also one while the third file is read or written, gives 0 (not the number of files
// before the one it was working on) and writes no output.
TEST_F(OrvelPDFMergeTest, CancelAtAnyReportOfAListMergeGivesZero) {
  const fs::path a = Write("a.pdf", FivePages("Alpha")), b = Write("b.pdf", FivePages("Beta")),
                 c = Write("c.pdf", FivePages("Gamma"));
  for (const auto& f : {a, b, c}) engine.AppendToNamedFileList(u"list", P(f));
  int32_t reports = 0;
  engine.OnProgress = [&](int32_t) { ++reports; };
  ASSERT_EQ(engine.MergeNamedFileList(u"list", P(dir / "whole.pdf")), 3);
  const int32_t total = reports;
  ASSERT_GT(total, 2);
  std::atomic<bool> cancel{false};
  engine.CancelFlag = &cancel;
  const fs::path out = dir / "stopped.pdf";
  for (int32_t at = 1; at < total; ++at) {
    SCOPED_TRACE("stopped at report " + std::to_string(at));
    cancel = false;
    reports = 0;
    engine.OnProgress = [&](int32_t) {
      if (++reports == at) cancel = true;
    };
    EXPECT_EQ(engine.MergeNamedFileList(u"list", P(out)), 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(TempEntries(), 0u);
  }
}

}  // namespace
