// Saving whole-file documents: the file layout (header, objects, one classic table, trailer), what
// a save drops or corrects (object-stream containers, gaps, /Size, /XRefStm), that a load-then-save
// changes no value, failing streams, and saving over a file through a temporary file. qpdf checks
// the files where it is installed. Encrypted documents: test_DocumentSaveEncrypted.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "SaveTestSupport.h"
#include "engine/core/PDFDocument.h"

namespace {

using namespace savetest;

// ---- Fixtures ------------------------------------------------------------------------------------

// Objects 1 to 9 and the cross-reference stream 10: object stream 5 holds objects 6 and 7.
std::string ObjectStreamFile() {
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Names 6 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Rotate 7 0 R >>");
  b.Add(4, "<< /Length 9 >>\nstream\n0 0 m S\n \nendstream");
  const std::string inner = "6 0 7 19 << /Dests 8 0 R >> 90 ";
  b.Add(5, "<< /Type /ObjStm /N 2 /First 9 /Length " + std::to_string(inner.size()) + " >>\nstream\n" + inner +
               "\nendstream");
  b.Add(8, "<< /Names [(a) 9 0 R] >>");
  b.Add(9, "[3 0 R /XYZ 0 0 0]");
  std::map<int32_t, int64_t> offsets;
  std::string out = b.Body(offsets);
  const int64_t xref = static_cast<int64_t>(out.size());
  std::string rows = TPdfFixtureBuilder::Row(0, 0, 65535);
  for (int32_t n = 1; n <= 10; ++n) {
    if (n == 6 || n == 7) rows += TPdfFixtureBuilder::Row(2, 5, static_cast<uint16_t>(n - 6));
    else if (n == 10) rows += TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(xref), 0);
    else rows += TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(offsets[n]), 0);
  }
  out += "10 0 obj\n<< /Type /XRef /Size 11 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
         " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The number of table records a save writes: one per number up to the highest. Selecting a page
// (the page tree does so for page 1 at load) may register the page's marked content stream as a
// new object, so the highest number is taken from the document, not from the fixture.
size_t RecordCount(const TPDFDocument& Doc) {
  int32_t highest = 0;
  for (const auto& obj : Doc.IndObjects) highest = std::max(highest, obj->Number);
  return static_cast<size_t>(highest) + 1;
}

// ---- Layout --------------------------------------------------------------------------------------

TEST(DocumentSave, NewDocumentHasTheDocumentedLayout) {
  TPDFDocument doc;
  doc.InitEmpty();
  const std::string file = doc.SaveToString();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.substr(0, 23), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n");
  TSavedFile saved;
  ASSERT_TRUE(ReadSavedFile(file, saved));
  // Objects 1 to 4 (pages, page, catalog, Info) and the page's content stream, when selecting the
  // page made one.
  ASSERT_GE(saved.Records.size(), 5u);
  ASSERT_EQ(saved.Records.size(), RecordCount(doc));
  EXPECT_EQ(file.substr(static_cast<size_t>(saved.XRef), 29),
            "xref\n0 " + std::to_string(saved.Records.size()) + "\n0000000000 65535 f \n");
  for (size_t n = 1; n < saved.Records.size(); ++n) EXPECT_EQ(saved.Records[n].Kind, 'n') << n;
  EXPECT_NE(file.find("1 0 obj\n<<\n/Type /Pages\n"), std::string::npos);
  EXPECT_NE(file.find("3 0 obj\n<<\n/Type /Catalog\n/Pages 1 0 R\n>>\nendobj\n"), std::string::npos);
  // Objects in table order, each directly after the previous one.
  EXPECT_TRUE(std::is_sorted(saved.Records.begin() + 1, saved.Records.end(),
                             [](const TRecord& A, const TRecord& B) { return A.Offset < B.Offset; }));
  TPDFStructure pool;
  auto* trailer = PDFCast<TPDFDictionary>(pool.ParseObject(saved.TrailerText));
  ASSERT_NE(trailer, nullptr);
  EXPECT_EQ(trailer->GetValue("Root", false)->WriteToString(), "3 0 R");
  EXPECT_EQ(trailer->GetValue("Info", false)->WriteToString(), "4 0 R");
  auto* id = PDFCast<TPDFArray>(trailer->GetValue("ID", false));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->GetCount(), 2);
  EXPECT_EQ(file.substr(file.size() - 6), "%%EOF\n");
  // The document remembers the table it wrote.
  ASSERT_EQ(doc.XRefEntries.size(), saved.Records.size());
  EXPECT_EQ(doc.XRefEntries[3].Offset, saved.Records[3].Offset);

  if (orvtest::HaveTool("qpdf")) {
    orvtest::TempDir dir;
    orvtest::WriteFileBytes(dir / "new.pdf", file);
    EXPECT_EQ(QpdfProblems(dir / "new.pdf"), "");
  }
}

TEST(DocumentSave, ObjectStreamsBecomePlainObjectsAndTheirContainersFreeRecords) {
  const std::string source = ObjectStreamFile();
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(source), TPDFDocument::LoadOk);
  const std::string file = doc.SaveToString();
  TSavedFile saved;
  ASSERT_TRUE(ReadSavedFile(file, saved));
  ASSERT_EQ(saved.Records.size(), RecordCount(doc));
  ASSERT_GE(saved.Records.size(), 11u);
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(saved.Records[n].Kind, n == 5 ? 'f' : 'n') << n;
  EXPECT_EQ(saved.Records[5].Offset, 0);
  EXPECT_EQ(saved.Records[5].Generation, 0);
  EXPECT_EQ(file.find("/ObjStm"), std::string::npos);
  // The compressed objects are there with their values; the old cross-reference stream is an
  // ordinary stream now.
  EXPECT_NE(file.find("6 0 obj\n<<\n/Dests 8 0 R\n>>\nendobj\n"), std::string::npos);
  EXPECT_NE(file.find("7 0 obj\n90\nendobj\n"), std::string::npos);

  TPDFDocument again;
  ASSERT_EQ(again.LoadFromString(file), TPDFDocument::LoadOk);
  EXPECT_EQ(again.GetIndObj(6)->GetParsed()->WriteToString(), doc.GetIndObj(6)->GetParsed()->WriteToString());
  EXPECT_EQ(again.GetIndObj(5), nullptr);

  if (orvtest::HaveTool("qpdf")) {
    orvtest::TempDir dir;
    orvtest::WriteFileBytes(dir / "out.pdf", file);
    EXPECT_EQ(QpdfProblems(dir / "out.pdf"), "");
  }
}

// A value whose text ends with a line feed (a dictionary) is followed directly by "endobj"; any
// other gets a line feed first. Numbers without an object, numbers of objects that were not
// written, and a generation too large for a record.
TEST(DocumentSave, EndobjLinesGapsAndGenerations) {
  TPdfFixtureBuilder b = orvtest::MinimalDocument();
  b.Add(4, "42");
  b.Add(5, "(text)");
  b.Add(6, "<< /A 1 >>", 70000);
  b.Add(12, "[1 2]");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(b.WithTable("/Root 1 0 R")), TPDFDocument::LoadOk);
  const std::string file = doc.SaveToString();
  TSavedFile saved;
  ASSERT_TRUE(ReadSavedFile(file, saved));
  EXPECT_NE(file.find("1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n"), std::string::npos);
  EXPECT_NE(file.find("4 0 obj\n42\nendobj\n"), std::string::npos);
  EXPECT_NE(file.find("5 0 obj\n(text)\nendobj\n"), std::string::npos);
  EXPECT_NE(file.find("12 0 obj\n[ 1 2 ]\nendobj\n"), std::string::npos);
  ASSERT_EQ(saved.Records.size(), RecordCount(doc));
  ASSERT_GE(saved.Records.size(), 13u);
  for (int n : {7, 8, 9, 10, 11}) {
    EXPECT_EQ(saved.Records[n].Kind, 'f') << n;
    EXPECT_EQ(saved.Records[n].Offset, 0) << n;
    EXPECT_EQ(saved.Records[n].Generation, 0) << n;
  }
  EXPECT_EQ(saved.Records[6].Kind, 'n');
  EXPECT_EQ(saved.Records[6].Generation, 65535);
}

// A file that uses the highest number a file may use: new objects take the lowest unused numbers
// (a number above it would be dropped when the saved file is read again).
TEST(DocumentSave, NewObjectsStayWithinTheFileNumberRange) {
  const std::vector<std::pair<int32_t, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
      {4, "<< /Type /Page /Parent 2 0 R >>"},
      {8388607, "(top)"}};
  std::string file = "%PDF-1.4\n";
  std::vector<int64_t> offsets;
  for (const auto& [n, body] : objects) {
    offsets.push_back(static_cast<int64_t>(file.size()));
    file += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int64_t xref = static_cast<int64_t>(file.size());
  auto row = [](int64_t Offset, const char* Kind) {
    char text[21];
    std::snprintf(text, sizeof text, "%010lld 00000 %s\r\n", static_cast<long long>(Offset), Kind);
    return std::string(text);
  };
  file += "xref\n0 3\n" + row(0, "f") + row(offsets[0], "n") + row(offsets[1], "n") + "4 1\n" + row(offsets[2], "n") +
          "8388607 1\n" + row(offsets[3], "n") + "trailer\n<< /Size 8388608 /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), TPDFDocument::LoadOk);
  ASSERT_NE(doc.GetIndObj(8388607), nullptr);
  std::set<int32_t> numbers;
  for (const auto& obj : doc.IndObjects) numbers.insert(obj->Number);
  for (int i = 0; i < 4; ++i) {
    TPDFIndObj* added = doc.AddIndirectObject(doc.Pool.NewNumeric(100 + i));
    ASSERT_NE(added, nullptr);
    EXPECT_GE(added->Number, 1);
    EXPECT_LE(added->Number, TPDFDocument::MaxFileObjectNumber);
    EXPECT_TRUE(numbers.insert(added->Number).second) << added->Number;
    EXPECT_EQ(doc.GetIndObj(added->Number), added);
  }
  EXPECT_EQ(doc.GetIndObj(8388607)->GetParsed()->WriteToString(), "(top)");
  EXPECT_EQ(PDFCast<TPDFDictionary>(doc.GetIndObj(4)->GetParsed())->GetTypeName(), "Page");
  EXPECT_EQ(doc.Trailer->GetInteger("Size", 0), 8388608);
}

// /Size is the number of records whatever the loaded file said; /XRefStm goes.
TEST(DocumentSave, TrailerSizeIsTheRecordCountAndXRefStmGoes) {
  for (const char* size : {"50", "2", "(x)"}) {
    TPdfFixtureBuilder b = orvtest::MinimalDocument();
    b.Add(7, "null");
    std::string text = b.WithTable("/Root 1 0 R");
    const size_t at = text.find("/Size 8");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 7, std::string("/Size ") + size);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(text), TPDFDocument::LoadOk) << size;
    doc.Trailer->SetValue("XRefStm", doc.Pool.NewNumeric(1234));
    const std::string file = doc.SaveToString();
    TSavedFile saved;
    EXPECT_TRUE(ReadSavedFile(file, saved)) << size;
    EXPECT_EQ(saved.Records.size(), RecordCount(doc)) << size;
    EXPECT_EQ(saved.TrailerText.find("XRefStm"), std::string::npos) << size;
  }
}

// Every value of a file comes back from its saved copy with the same text, numbers included
// (written as they were read, not rounded), and saving the reloaded copy gives the same bytes.
TEST(DocumentSave, LoadSaveLoadKeepsEveryValue) {
  TPdfFixtureBuilder b = orvtest::MinimalDocument();
  b.Add(4, "<< /FontMatrix [0.00048828 0 0 0.00048828 0 0] /Small 0.00001 /Big 123456789012 /Neg -.5 "
           "/S (a\\(b\\)c\\\\ \\r\\n) /H <00ff7f> /N /A#20B /Nested [[[1] << /K true /L null >>]] >>");
  // Binary stream data with a /Length 4 too small: the body runs to "endstream".
  b.Add(5, std::string("<< /Length 6 /Filter /FlateDecode >>\nstream\n") + std::string("\x00\xff\r\nab\x80\x01\x02\x03", 10) +
               "\nendstream");
  b.Add(6, "<< /Length 7 0 R >>\nstream\n12345\nendstream");
  b.Add(7, "5");
  TPDFDocument first;
  ASSERT_EQ(first.LoadFromString(b.WithTable("/Root 1 0 R")), TPDFDocument::LoadOk);
  const std::string saved = first.SaveToString();
  ASSERT_FALSE(saved.empty());
  EXPECT_NE(saved.find("0.00048828"), std::string::npos);
  EXPECT_NE(saved.find("/Small 0.00001"), std::string::npos);

  TPDFDocument second;
  ASSERT_EQ(second.LoadFromString(saved), TPDFDocument::LoadOk);
  ASSERT_EQ(second.IndObjects.size(), first.IndObjects.size());
  for (const auto& obj : first.IndObjects) {
    TPDFIndObj* other = second.GetIndObj(obj->Number);
    ASSERT_NE(other, nullptr) << obj->Number;
    EXPECT_EQ(other->GetParsed()->WriteToString(), obj->GetParsed()->WriteToString()) << obj->Number;
  }
  EXPECT_EQ(second.SaveToString(), saved);
}

// A save that fails anywhere returns false; the document stays as it was, so the next save gives
// the same bytes.
TEST(DocumentSave, FailingStreamGivesFalseAndLeavesTheDocumentUnchanged) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(TextDocumentFile()), TPDFDocument::LoadOk);
  const std::string reference = doc.SaveToString();
  ASSERT_FALSE(reference.empty());
  const int64_t size = static_cast<int64_t>(reference.size());
  for (int64_t limit : {int64_t{0}, int64_t{3}, size / 3, size / 2, size - 40, size - 1}) {
    TFailingStream stream(limit);
    EXPECT_FALSE(doc.SaveToStream(stream)) << limit;
    EXPECT_EQ(doc.SaveToString(), reference) << limit;
  }
}

// The stream's position at the start counts: offsets are stream positions.
TEST(DocumentSave, WritesFromTheStreamPosition) {
  TPDFDocument doc;
  doc.InitEmpty();
  const std::string alone = doc.SaveToString();
  plat::TMemoryStream stream(std::string(100, 'x'));
  stream.Seek(0, plat::soEnd);
  ASSERT_TRUE(doc.SaveToStream(stream));
  const std::string all = stream.Bytes();
  ASSERT_EQ(all.size(), 100 + alone.size());
  TSavedFile saved;
  ASSERT_TRUE(ReadSavedFile(all, saved));
  EXPECT_EQ(saved.Records[1].Offset, 100 + 15);
}

// ---- Saving to a file ----------------------------------------------------------------------------

// Runs Body in a child process, as an unprivileged user when asked (root ignores permission bits),
// and gives its exit code; 77 when the child could not drop its rights.
int InChild(bool Unprivileged, const std::function<int()>& Body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    orvtest::BoundThisChild(orvtest::ChildMemoryMB(), false);
    if (Unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    _exit(Body());
  }
  if (pid < 0) return -1;
  setpgid(pid, pid);
  const orvtest::ChildEnd end = orvtest::WaitForChild(pid, 120);
  if (!end.Waited || !end.Killed.empty()) return -1;
  return WIFEXITED(end.Status) ? WEXITSTATUS(end.Status) : 128 + WTERMSIG(end.Status);
}

std::set<std::string> Entries(const fs::path& Dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(Dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(DocumentSave, SaveToFileReplacesTheOpenedFileThroughARename) {
  orvtest::TempDir dir;
  const fs::path path = dir / "doc.pdf";
  orvtest::WriteFileBytes(path, TextDocumentFile());
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(orvtest::ReadFileBytes(path)), TPDFDocument::LoadOk);
  ASSERT_TRUE(doc.SaveToFile(Wide(path.string())));
  EXPECT_EQ(orvtest::ReadFileBytes(path), doc.SaveToString());
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.pdf"});
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
  EXPECT_EQ(after.st_mode & 07777, 0640u);

  // Through a link: the link stays and the file it names is replaced.
  fs::create_symlink("doc.pdf", dir / "link.pdf");
  doc.GetInfoDictionary()->SetValue("Subject", doc.Pool.NewString("via link"));
  ASSERT_TRUE(doc.SaveToFile(Wide((dir / "link.pdf").string())));
  EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
  EXPECT_NE(orvtest::ReadFileBytes(path).find("(via link)"), std::string::npos);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"doc.pdf", "link.pdf"}));

  // A new file.
  ASSERT_TRUE(doc.SaveToFile(Wide((dir / "new.pdf").string())));
  EXPECT_EQ(orvtest::ReadFileBytes(dir / "new.pdf"), orvtest::ReadFileBytes(path));
}

// Every way the file cannot be written: false, the original untouched, no file left behind.
TEST(DocumentSave, FailedSaveToFileLeavesTheOriginalIntact) {
  const std::string original = TextDocumentFile();
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(original), TPDFDocument::LoadOk);
  doc.GetInfoDictionary()->SetValue("Subject", doc.Pool.NewString(std::string(20000, 'z')));

  struct TCase {
    const char* Name;
    bool Unprivileged;
    mode_t FolderMode, FileMode;
    std::function<int(const fs::path&)> Save;  // 0: returned false, 1: returned true
  };
  auto save = [&doc](const fs::path& Path) { return doc.SaveToFile(Wide(Path.string())) ? 1 : 0; };
  const std::vector<TCase> cases = {
      // A full disk: the file-size limit stops the writes (SIGXFSZ ignored, so they fail).
      {"file-size limit", false, 0755, 0644,
       [&](const fs::path& Path) {
         signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{4096, 4096};
         if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 77;
         return save(Path);
       }},
      {"read-only folder", true, 0555, 0666, save},
      {"read-only file", true, 0755, 0444, save},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    orvtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    const fs::path path = folder / "doc.pdf";
    orvtest::WriteFileBytes(path, original);
    ASSERT_EQ(::chmod(path.c_str(), c.FileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.FolderMode), 0);
    const int result = InChild(c.Unprivileged, [&] { return c.Save(path); });
    ::chmod(folder.c_str(), 0755);
    if (result == 77) GTEST_SKIP() << "cannot set up " << c.Name;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(orvtest::ReadFileBytes(path), original);
    EXPECT_EQ(Entries(folder), std::set<std::string>{"doc.pdf"});
  }

  orvtest::TempDir dir;
  EXPECT_FALSE(doc.SaveToFile(Wide((dir / "missing" / "doc.pdf").string())));
  EXPECT_FALSE(doc.SaveToFile(Wide(dir.Path().string())));
  EXPECT_FALSE(doc.SaveToFile(u""));
  EXPECT_TRUE(Entries(dir.Path()).empty());
}

}  // namespace
