// Whole-file document loading: results, the object table and its repairs, lazy parsing, object
// streams, the stream body, the security seam, new documents, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "PdfFixtureBuilder.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/PDFDocument.h"
#include "support/TestSupport.h"

namespace {

using orvtest::MinimalDocument;
using orvtest::TPdfFixtureBuilder;

// These tests look at the loader alone: documents get no page tree unless a test installs one
// (selecting page 1 adds a content stream object; the page tree has its own tests).
const bool kLoaderAlone = (TPDFDocument::DefaultPageTreeFactory() = nullptr, true);

std::string Text(TPDFObject* Obj) { return Obj ? Obj->WriteToString() : "(nil)"; }

TPDFObject* Value(TPDFDocument& Doc, int32_t Number) {
  TPDFIndObj* obj = Doc.GetIndObj(Number);
  return obj ? obj->GetParsed() : nullptr;
}

std::string Data(TPDFDocument& Doc, int32_t Number) {
  auto* stream = PDFCast<TPDFStream>(Value(Doc, Number));
  return stream ? stream->Data : "(not a stream)";
}

// ---- A canonical form of a document, independent of object numbers and file layout --------------

// Every object reached from the trailer's /Root and /Info, numbered in the order of a depth-first
// walk; references are written as "#ordinal", dictionary keys sorted, stream data decoded.
class TCanonical {
 public:
  explicit TCanonical(TPDFDocument& Doc) : doc_(Doc) {}
  std::string Of() {
    std::string out = "root " + Ref(doc_.Trailer->GetValue("Root", false)) + "\n";
    if (doc_.Trailer->GetValue("Info", false)) out += "info " + Ref(doc_.Trailer->GetValue("Info", false)) + "\n";
    while (!pending_.empty()) {
      const int32_t n = pending_.front();
      pending_.erase(pending_.begin());
      out += "#" + std::to_string(ordinal_[n]) + " " + Write(Value(doc_, n)) + "\n";
    }
    return out;
  }

 private:
  std::string Ref(TPDFObject* Obj) {
    auto* ref = PDFCast<TPDFIndRef>(Obj);
    if (!ref) return Write(Obj);
    auto [it, fresh] = ordinal_.emplace(ref->ObjectNumber, static_cast<int>(ordinal_.size()));
    if (fresh) pending_.push_back(ref->ObjectNumber);
    return "#" + std::to_string(it->second);
  }
  std::string Write(TPDFObject* Obj) {
    if (!Obj) return "nil";
    if (PDFCast<TPDFIndRef>(Obj)) return Ref(Obj);
    if (auto* d = PDFCast<TPDFDictionary>(Obj)) return Dict(d, {});
    if (auto* a = PDFCast<TPDFArray>(Obj)) {
      std::string out = "[";
      for (int32_t i = 0; i < a->GetCount(); ++i) out += " " + Write(a->GetItem(i));
      return out + " ]";
    }
    if (auto* s = PDFCast<TPDFStream>(Obj)) {
      const std::string data = s->GetDecodedData();
      return Dict(s->Dictionary, {"Length", "Filter", "DecodeParms"}) + " stream " + std::to_string(data.size()) + " " +
             std::to_string(std::hash<std::string>{}(data));
    }
    if (auto* n = PDFCast<TPDFNumeric>(Obj)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6g", n->GetValue());
      return buf;
    }
    if (auto* s = PDFCast<TPDFString>(Obj)) return "<" + s->GetValue() + ">";
    return Obj->WriteToString();
  }
  std::string Dict(TPDFDictionary* D, const std::set<std::string>& Skip) {
    std::map<std::string, TPDFObject*> sorted;
    for (const auto& e : D->GetEntries())  // a null value is the same as a missing key
      if (e.Key && !Skip.count(e.Key->GetValue()) && !PDFCast<TPDFNull>(e.Value)) sorted[e.Key->GetValue()] = e.Value;
    std::string out = "<<";
    for (const auto& [k, v] : sorted) out += " /" + k + " " + Write(v);
    return out + " >>";
  }

  TPDFDocument& doc_;
  std::map<int32_t, int> ordinal_;
  std::vector<int32_t> pending_;
};

// A small document with every kind of value, a content stream and an Info dictionary.
TPdfFixtureBuilder RichDocument() {
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
  b.Add(4, "<< /Length 44 >>\nstream\nBT /F1 24 Tf 72 720 Td (Hello, world) Tj ET\n\nendstream");
  b.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.Add(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400.5] /Rotate 90 /Annots [] >>");
  b.Add(7, "<< /Title (A title \\(with\\) parens) /Author <FEFF0041> /Flag true /Nothing null >>");
  b.Add(8, "<< /Type /Outlines /Count 0 >>");
  return b;
}

std::string RunQpdf(const std::vector<std::string>& Args, const std::string& Input) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "in.pdf", Input);
  std::vector<std::string> argv = {"qpdf"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  argv.push_back((dir / "in.pdf").string());
  argv.push_back((dir / "out.pdf").string());
  const auto r = orvtest::RunTool(argv);
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;
  return orvtest::ReadFileBytes(dir / "out.pdf");
}

// ---- Loading -------------------------------------------------------------------------------------

TEST(DocumentLoad, MinimalFile) {
  const std::string file = MinimalDocument().WithTable("/Root 1 0 R /Info 9 0 R");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), TPDFDocument::LoadOk);
  EXPECT_EQ(doc.Version, "1.4");
  EXPECT_EQ(doc.IndObjects.size(), 3u);
  EXPECT_EQ(doc.GetRoot()->GetTypeName(), "Catalog");
  ASSERT_NE(doc.GetPagesRoot(), nullptr);
  EXPECT_EQ(doc.GetPagesRoot()->GetInteger("Count", 0), 1);
  // Objects are parsed on first access, and marked with their numbers.
  EXPECT_FALSE(doc.GetIndObj(3)->Parsed);
  TPDFObject* page = Value(doc, 3);
  EXPECT_TRUE(page->IsIndirect);
  EXPECT_EQ(page->ObjectNumber, 3);
  EXPECT_EQ(doc.Trailer->GetValue("Prev", false), nullptr);
  EXPECT_EQ(doc.GetIndObj(4), nullptr);
  // A reference to an object the file lacks resolves to nothing.
  EXPECT_EQ(doc.Trailer->GetValue("Info", true), nullptr);
}

TEST(DocumentLoad, ResultsOfDamagedInput) {
  const std::string good = MinimalDocument().WithTable("/Root 1 0 R");
  struct TCase {
    const char* Name;
    std::string Bytes;
    int32_t Result;
  };
  std::string noRoot = MinimalDocument().WithTable("");
  std::string badVersion = good;
  badVersion.replace(5, 3, "x.y");
  const TCase cases[] = {
      {"empty", "", 2},
      {"not a PDF", "hello world", 2},
      {"no cross-reference", "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n", 2},
      {"no /Root", noRoot, 2},
      {"no version", badVersion, 2},
      {"cut in the middle of the table", good.substr(0, good.find("trailer") - 15), 2},
  };
  for (const auto& c : cases) {
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromString(c.Bytes), c.Result) << c.Name;
    // A failed load leaves the empty document.
    EXPECT_TRUE(doc.IndObjects.empty()) << c.Name;
    EXPECT_TRUE(doc.FileBytes.empty()) << c.Name;
    EXPECT_EQ(doc.Trailer->GetCount(), 0) << c.Name;
  }
  // The version of a PostScript-style header wins over "%PDF-".
  auto b = MinimalDocument();
  b.Header = "%!PS-Adobe-3.0 PDF-1.7\n%PDF-1.4\n";
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(b.WithTable("/Root 1 0 R")), 0);
  EXPECT_EQ(doc.Version, "1.7");
}

TEST(DocumentLoad, LeadingBytesBeforeTheHeader) {
  // Offsets count from "%PDF-": the first attempt fails, the second one on the cut text loads.
  const std::string file = std::string(700, 'j') + "\n" + MinimalDocument().WithTable("/Root 1 0 R");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), 0);
  EXPECT_EQ(doc.FileBytes.substr(0, 5), "%PDF-");
  EXPECT_EQ(PDFCast<TPDFDictionary>(Value(doc, 3))->GetTypeName(), "Page");
}

TEST(DocumentLoad, StreamFromAFileStream) {
  const std::string file = MinimalDocument().WithTable("/Root 1 0 R");
  plat::TMemoryStream stream(file);
  stream.Seek(17, plat::soBeginning);  // the whole stream is read, wherever its position
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromStream(stream), 0);
  EXPECT_EQ(doc.FileBytes, file);
}

// A file is mapped, not copied: objects are read from the mapping when first asked for, also
// after another process cut the file short (they read as nulls then, and saving fails instead of
// writing them), and after the document saved over its own file (the file is replaced, never
// written in place).
TEST(DocumentLoad, FromAFileThatIsTruncatedOrReplacedLater) {
  auto b = MinimalDocument();
  b.Add(4, "<< /Length 200000 >>\nstream\n" + std::string(200000, 'x') + "\nendstream");
  b.Add(5, "<< /Type /Marker /N 5 >>");
  const std::string file = b.WithTable("/Root 1 0 R");
  orvtest::TempDir dir;
  const std::string path = (dir / "doc.pdf").string();

  orvtest::WriteFileBytes(path, file);
  {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromFile(NativeToPath(path)), TPDFDocument::LoadOk);
    ASSERT_NE(doc.Source, nullptr);
    EXPECT_TRUE(doc.Source->Mapped());
    EXPECT_EQ(doc.FileBytes, file);
    const int other = open(path.c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(ftruncate(other, static_cast<off_t>(file.find("4 0 obj") + 100)), 0);
    close(other);
    EXPECT_EQ(Text(Value(doc, 2)), "<<\n/Type /Pages\n/Kids [ 3 0 R ]\n/Count 1\n>>\n");  // read at load
    EXPECT_EQ(Value(doc, 5)->Kind, PDFKindNull);  // its text is gone
    EXPECT_TRUE(doc.SourceDamaged());
    EXPECT_FALSE(doc.SaveToFile(NativeToPath((dir / "copy.pdf").string())));
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.pdf"));
    EXPECT_TRUE(doc.SaveToString().empty());
    // Opening the shortened file fails cleanly or finds what is left.
    TPDFDocument again;
    const int32_t result = again.LoadFromFile(NativeToPath(path));
    EXPECT_TRUE(result == TPDFDocument::LoadOk || result == TPDFDocument::LoadDamaged);
    EXPECT_FALSE(again.SourceDamaged());
  }

  orvtest::WriteFileBytes(path, file);
  {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromFile(NativeToPath(path)), TPDFDocument::LoadOk);
    ASSERT_TRUE(doc.SaveToFile(NativeToPath(path)));  // over its own file
    EXPECT_FALSE(doc.SourceDamaged());
    TPDFDocument saved;
    ASSERT_EQ(saved.LoadFromFile(NativeToPath(path)), TPDFDocument::LoadOk);
    EXPECT_EQ(Text(Value(saved, 5)), "<<\n/Type /Marker\n/N 5\n>>\n");
    EXPECT_EQ(Data(saved, 4), std::string(200000, 'x'));
  }
  // A file that cannot be opened is not a PDF file.
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromFile(NativeToPath((dir / "missing.pdf").string())), TPDFDocument::LoadDamaged);
  EXPECT_EQ(doc.LoadFromFile(NativeToPath(dir.Path().string())), TPDFDocument::LoadDamaged);
  EXPECT_EQ(doc.Source, nullptr);
}

TEST(DocumentLoad, NewestSectionWinsButFreeNeverHidesOlder) {
  // An update that changes object 3, frees object 5 and adds object 6.
  auto b = MinimalDocument();
  b.Add(5, "(five)");
  std::map<int32_t, int64_t> offsets;
  std::string file = b.Body(offsets);
  const int64_t first = static_cast<int64_t>(file.size());
  file += b.Table(offsets) + "trailer\n<< /Size 6 /Root 1 0 R >>\n";
  const int64_t o3 = static_cast<int64_t>(file.size());
  file += "3 0 obj\n<< /Type /Page /Parent 2 0 R /Changed true >>\nendobj\n";
  const int64_t o6 = static_cast<int64_t>(file.size());
  file += "6 0 obj\n(six)\nendobj\n";
  const int64_t second = static_cast<int64_t>(file.size());
  file += "xref\n3 1\n" + TPdfFixtureBuilder::Entry(o3, 0, 'n') + "5 2\n" + TPdfFixtureBuilder::Entry(0, 1, 'f') +
          TPdfFixtureBuilder::Entry(o6, 0, 'n') + "trailer\n<< /Size 7 /Root 1 0 R /Prev " + std::to_string(first) +
          " >>\nstartxref\n" + std::to_string(second) + "\n%%EOF\n";
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), 0);
  EXPECT_NE(Text(Value(doc, 3)).find("/Changed true"), std::string::npos);
  EXPECT_EQ(Text(Value(doc, 5)), "(five)");
  EXPECT_EQ(Text(Value(doc, 6)), "(six)");
  EXPECT_EQ(doc.MaxObjectNumber, 6);
  // The newest trailer, without its /Prev.
  EXPECT_EQ(doc.Trailer->GetInteger("Size", 0), 7);
  EXPECT_EQ(doc.Trailer->GetValue("Prev", false), nullptr);
}

TEST(DocumentLoad, TableNumberedFromOne) {
  // "1 4" instead of "0 4": the first in-use entry (number 2) points at "1 0 obj".
  const auto b = MinimalDocument();
  std::map<int32_t, int64_t> offsets;
  std::string file = b.Body(offsets);
  const int64_t xref = static_cast<int64_t>(file.size());
  file += "xref\n1 4\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f') + TPdfFixtureBuilder::Entry(offsets[1], 0, 'n') +
          TPdfFixtureBuilder::Entry(offsets[2], 0, 'n') + TPdfFixtureBuilder::Entry(offsets[3], 0, 'n') +
          "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), 0);
  EXPECT_EQ(PDFCast<TPDFDictionary>(Value(doc, 3))->GetTypeName(), "Page");
  EXPECT_EQ(doc.GetIndObj(4), nullptr);
}

TEST(DocumentLoad, ObjectTextAndHeaderCheck) {
  auto b = MinimalDocument();
  b.Add(4, "(four)");
  b.Add(5, "[1 2 3]");
  std::map<int32_t, int64_t> offsets;
  std::string file = b.Body(offsets);
  const int64_t xref = static_cast<int64_t>(file.size());
  // Entry 4 points at object 3's header (two entries for one offset); entry 5 points a few bytes
  // before its header (into the end of the previous object); entry 6 points past the end of the
  // file; entry 7 has offset 0; entry 8 points at the text of object 4.
  const int64_t beforeFive = offsets[5] - 3;
  file += "xref\n0 9\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f');
  for (int n = 1; n <= 3; ++n) file += TPdfFixtureBuilder::Entry(offsets[n], 0, 'n');
  file += TPdfFixtureBuilder::Entry(offsets[3], 0, 'n') + TPdfFixtureBuilder::Entry(beforeFive, 0, 'n') +
          TPdfFixtureBuilder::Entry(999999, 0, 'n') + TPdfFixtureBuilder::Entry(0, 0, 'n') +
          TPdfFixtureBuilder::Entry(offsets[4], 0, 'n');
  file += "trailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), 0);
  EXPECT_EQ(Text(Value(doc, 4)), "null");          // header of another object
  EXPECT_EQ(PDFCast<TPDFDictionary>(Value(doc, 3))->GetTypeName(), "Page");  // which keeps its text
  EXPECT_EQ(Text(Value(doc, 5)), "[ 1 2 3 ]");     // found although the entry is 3 bytes early
  EXPECT_EQ(Text(Value(doc, 6)), "null");          // outside the file
  EXPECT_EQ(Text(Value(doc, 7)), "null");          // no text
  EXPECT_EQ(Text(Value(doc, 8)), "null");          // text of object 4, header says 4
}

TEST(DocumentLoad, ObjectTableOrderAndTextBounds) {
  // Objects out of number order in the file, two entries naming one offset, an entry past the end
  // and an update section after the first table. The table holds the objects by offset (equal
  // offsets by number), and an object's text runs up to the next greater known offset, an object
  // or a section, whichever comes first.
  using E = TPdfFixtureBuilder;
  auto bounds = [](const std::string& File) {
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromString(File), 0);
    std::vector<std::vector<int64_t>> rows;  // number, offset, length in table order
    for (const auto& obj : doc.IndObjects) rows.push_back({obj->Number, obj->SourceOffset, obj->SourceLength});
    return rows;
  };
  std::string file = "%PDF-1.4\n";
  auto add = [&file](const std::string& Text) {
    const int64_t at = static_cast<int64_t>(file.size());
    file += Text;
    return at;
  };
  const int64_t o3 = add("3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n");
  const int64_t o1 = add("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  const int64_t o5 = add("5 0 obj\n(five)\nendobj\n");
  const int64_t o2 = add("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  const int64_t x1 = add("xref\n0 7\n" + E::Entry(0, 65535, 'f') + E::Entry(o1, 0, 'n') + E::Entry(o2, 0, 'n') +
                         E::Entry(o3, 0, 'n') + E::Entry(o3, 0, 'n') + E::Entry(o5, 0, 'n') +
                         E::Entry(999999, 0, 'n') + "trailer\n<< /Size 7 /Root 1 0 R >>\n");
  const int64_t o7 = add("7 0 obj\n(seven)\nendobj\n");
  const int64_t x2 = add("xref\n7 1\n" + E::Entry(o7, 0, 'n') + "trailer\n<< /Size 8 /Root 1 0 R /Prev " +
                         std::to_string(x1) + " >>\n");
  file += "startxref\n" + std::to_string(x2) + "\n%%EOF\n";
  const std::vector<std::vector<int64_t>> expected = {
      {3, o3, o1 - o3}, {4, o3, o1 - o3}, {1, o1, o5 - o1}, {5, o5, o2 - o5},
      {2, o2, x1 - o2}, {7, o7, x2 - o7}, {6, 0, 0}};
  EXPECT_EQ(bounds(file), expected);

  // The same rule where the numbers leave the usual range: a table numbered from 1 whose first
  // object is then renumbered, with an older section whose object 1 becomes object 0.
  std::string shifted = "%PDF-1.4\n";
  file.swap(shifted);
  const int64_t p1 = add("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  const int64_t p9 = add("9 0 obj\n(old one)\nendobj\n");
  const int64_t y1 = add("xref\n1 1\n" + E::Entry(p9, 0, 'n') + "trailer\n<< /Size 2 >>\n");
  const int64_t p2 = add("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  const int64_t p3 = add("3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n");
  const int64_t y2 = add("xref\n1 4\n" + E::Entry(0, 65535, 'f') + E::Entry(p1, 0, 'n') + E::Entry(p2, 0, 'n') +
                         E::Entry(p3, 0, 'n') + "trailer\n<< /Size 5 /Root 1 0 R /Prev " + std::to_string(y1) +
                         " >>\n");
  file += "startxref\n" + std::to_string(y2) + "\n%%EOF\n";
  const std::vector<std::vector<int64_t>> renumbered = {
      {1, p1, p9 - p1}, {0, p9, y1 - p9}, {2, p2, p3 - p2}, {3, p3, y2 - p3}};
  EXPECT_EQ(bounds(file), renumbered);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), 0);
  EXPECT_EQ(doc.GetPagesRoot()->GetInteger("Count", 0), 1);
  EXPECT_EQ(Text(Value(doc, 0)), "null");  // its text is headed "9 0 obj"
}

TEST(DocumentLoad, LargeStreamBodiesFromAMappedFile) {
  // Bodies of a megabyte and more are copied out of a mapped file piece by piece (the file's pages
  // are let go as they are copied): the data is the same as from bytes in memory, with a right
  // /Length, a /Length too long (cut at "endstream") and one too short.
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  auto b = MinimalDocument();
  b.Add(4, "<< /Length " + std::to_string(big.size()) + " >>\nstream\n" + big + "\nendstream");
  b.Add(5, "<< /Length 99999999 >>\nstream\n" + big.substr(1000, (1 << 20) + 3) + "\nendstream");
  b.Add(6, "<< /Length " + std::to_string(1 << 20) + " >>\nstream\n" + big.substr(0, (1 << 20) + 5000) + "\nendstream");
  b.Add(7, "(after)");
  const std::string file = b.WithTable("/Root 1 0 R");
  orvtest::TempDir dir;
  const std::string path = (dir / "big.pdf").string();
  orvtest::WriteFileBytes(path, file);
  TPDFDocument mapped, held;
  ASSERT_EQ(mapped.LoadFromFile(NativeToPath(path)), TPDFDocument::LoadOk);
  ASSERT_EQ(held.LoadFromString(file), TPDFDocument::LoadOk);
  EXPECT_TRUE(mapped.Source->Mapped());
  EXPECT_TRUE(Data(mapped, 4) == big);
  EXPECT_EQ(Data(mapped, 5).substr(0, (1 << 20) + 3), big.substr(1000, (1 << 20) + 3));
  EXPECT_EQ(Data(mapped, 6).substr(0, (1 << 20) + 5000), big.substr(0, (1 << 20) + 5000));  // up to the keyword
  for (int32_t n = 4; n <= 6; ++n) EXPECT_TRUE(Data(mapped, n) == Data(held, n)) << n;
  EXPECT_EQ(Text(Value(mapped, 7)), "(after)");
  EXPECT_EQ(mapped.FileBytes, file);  // the file's bytes still read whole afterwards
  EXPECT_FALSE(mapped.SourceDamaged());
}

TEST(DocumentLoad, StreamBodyRepairs) {
  const std::string data = "0123456789ABCDEFGHIJ";  // 20 bytes
  struct TCase {
    const char* Name;
    std::string Object;
    std::string Expected;
  };
  const TCase cases[] = {
      {"right length", "<< /Length 20 >>\nstream\n" + data + "\nendstream", data},
      {"CR LF after the keyword", "<< /Length 20 >>\nstream\r\n" + data + "\r\nendstream", data},
      {"length 10 too small", "<< /Length 10 >>\nstream\n" + data + "\nendstream", data + "\n"},
      {"length too large", "<< /Length 400 >>\nstream\n" + data + "\nendstream", data + "\n"},
      {"no length", "<< >>\nstream\n" + data + "\nendstream", data + "\n"},
      {"length not a number", "<< /Length (x) >>\nstream\n" + data + "\nendstream", data + "\n"},
      {"length names its own object", "<< /Length 4 0 R >>\nstream\n" + data + "\nendstream", data + "\n"},
      {"length in another object", "<< /Length 5 0 R >>\nstream\n" + data + "\nendstream", data},
      {"length of a missing object", "<< /Length 77 0 R >>\nstream\n" + data + "\nendstream", data + "\n"},
      {"data on the keyword's line", "<< /Length 20 >>\nstream " + data + "\nendstream", data},
      {"damaged end keyword", "<< /Length 20 >>\nstream\n" + data + "\nendstrxam", data},
      {"negative length", "<< /Length -7 >>\nstream\n" + data + "\nendstream", data + "\n"},
  };
  for (const auto& c : cases) {
    auto b = MinimalDocument();
    b.Add(4, c.Object);
    b.Add(5, "20");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(b.WithTable("/Root 1 0 R")), 0) << c.Name;
    auto* stream = PDFCast<TPDFStream>(Value(doc, 4));
    ASSERT_NE(stream, nullptr) << c.Name;
    EXPECT_EQ(stream->Data, c.Expected) << c.Name;
    EXPECT_EQ(stream->Dictionary->GetInteger("Length", -1), static_cast<int32_t>(c.Expected.size())) << c.Name;
  }
  // Without "stream" after the dictionary, or with "endobj" first, the value is the dictionary.
  for (const std::string object : {"<< /Length 20 >>", "<< /Length 20 >>\nendobj\n9 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream"}) {
    auto b = MinimalDocument();
    b.Add(4, object);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(b.WithTable("/Root 1 0 R")), 0);
    EXPECT_NE(PDFCast<TPDFDictionary>(Value(doc, 4)), nullptr) << object;
  }
}

// ---- Object streams ------------------------------------------------------------------------------

// A file whose packed objects lie in object stream 10, with a cross-reference stream (object 11)
// of W [1 4 2]. The catalog is object 1; the pages root is object 2 (a plain object unless it is
// packed). Extra text goes before the cross-reference stream; Rows (number -> row) override the
// generated rows.
std::string ObjectStreamFile(const std::vector<std::pair<int32_t, std::string>>& Packed, const std::string& StreamDict,
                             const std::map<int32_t, std::string>& Rows = {}, const std::string& Extra = "") {
  std::string head, bodies;
  for (const auto& [n, body] : Packed) {
    head += std::to_string(n) + " " + std::to_string(bodies.size()) + " ";
    bodies += body + "\n";
  }
  const std::string content = head + bodies;
  std::string file = "%PDF-1.5\n";
  std::map<int32_t, int64_t> offsets;
  offsets[1] = static_cast<int64_t>(file.size());
  file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const bool pagesPacked = std::any_of(Packed.begin(), Packed.end(), [](const auto& P) { return P.first == 2; });
  if (!pagesPacked) {
    offsets[2] = static_cast<int64_t>(file.size());
    file += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  }
  offsets[10] = static_cast<int64_t>(file.size());
  file += "10 0 obj\n<< /Type /ObjStm /N " + std::to_string(Packed.size()) + " /First " + std::to_string(head.size()) +
          " /Length " + std::to_string(content.size()) + " " + StreamDict + " >>\nstream\n" + content + "\nendstream\nendobj\n";
  file += Extra;
  const int64_t xref = static_cast<int64_t>(file.size());
  std::map<int32_t, std::string> rows;
  rows[0] = TPdfFixtureBuilder::Row(0, 0, 65535);
  rows[1] = TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(offsets[1]), 0);
  if (!pagesPacked) rows[2] = TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(offsets[2]), 0);
  rows[10] = TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(offsets[10]), 0);
  for (size_t k = 0; k < Packed.size(); ++k) rows[Packed[k].first] = TPdfFixtureBuilder::Row(2, 10, static_cast<uint16_t>(k));
  rows[11] = TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(xref), 0);
  for (const auto& [n, r] : Rows) rows[n] = r;
  std::string index, data;
  for (const auto& [n, r] : rows) {
    index += std::to_string(n) + " 1 ";
    data += r;
  }
  file += "11 0 obj\n<< /Type /XRef /Size 12 /Index [" + index + "] /W [1 4 2] /Root 1 0 R /Length " +
          std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) +
          "\n%%EOF\n";
  return file;
}

TEST(DocumentLoad, ObjectStreams) {
  const std::vector<std::pair<int32_t, std::string>> packed = {
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, "<< /Type /Page /Parent 2 0 R >>"}, {4, "(in a stream)"}};
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(ObjectStreamFile(packed, "")), 0);
  EXPECT_EQ(Text(Value(doc, 4)), "(in a stream)");
  EXPECT_TRUE(doc.GetIndObj(4)->Compressed);
  EXPECT_TRUE(doc.GetIndObj(4)->CryptDone);  // decrypted with its container as a whole
  EXPECT_EQ(PDFCast<TPDFDictionary>(Value(doc, 3))->GetTypeName(), "Page");
  // The container is decoded once and kept as its holder.
  ASSERT_EQ(doc.ObjectStreams.size(), 1u);
  EXPECT_EQ(doc.ObjectStreams[0]->ObjectCount, 3);
  EXPECT_EQ(PDFCast<TPDFStream>(Value(doc, 10))->Linked, doc.ObjectStreams[0]);

  // A wrong index is corrected by the number; a number the stream lacks gives null; /N larger
  // than the pairs leaves every object of the stream null.
  TPDFDocument doc2;
  ASSERT_EQ(doc2.LoadFromString(ObjectStreamFile(packed, "", {{4, TPdfFixtureBuilder::Row(2, 10, 0)}, {5, TPdfFixtureBuilder::Row(2, 10, 1)}})), 0);
  EXPECT_EQ(Text(Value(doc2, 4)), "(in a stream)");
  EXPECT_EQ(Text(Value(doc2, 5)), "null");
  // /N larger than the pairs: the objects are still found by their numbers.
  std::string wrongN = ObjectStreamFile(packed, "");
  wrongN.replace(wrongN.find("/N 3"), 4, "/N 9");
  TPDFDocument doc3;
  ASSERT_EQ(doc3.LoadFromString(wrongN), 0);
  EXPECT_EQ(Text(Value(doc3, 4)), "(in a stream)");
}

TEST(DocumentLoad, LengthOfAStreamInAnObjectStream) {
  const std::vector<std::pair<int32_t, std::string>> packed = {{5, "11"}};
  const std::string extra = "6 0 obj\n<< /Length 5 0 R >>\nstream\nhello world\nendstream\nendobj\n";
  std::string file = ObjectStreamFile(packed, "", {}, extra);
  const int64_t o6 = static_cast<int64_t>(file.find("6 0 obj"));
  file = ObjectStreamFile(packed, "", {{6, TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(o6), 0)}}, extra);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), 0);
  EXPECT_EQ(Data(doc, 6), "hello world");
}

// ---- The same document in the forms qpdf writes -----------------------------------------------

TEST(DocumentLoad, SameDocumentInEveryForm) {
  ORV_REQUIRE_TOOL("qpdf");
  const std::string original = RichDocument().WithTable("/Root 1 0 R /Info 7 0 R");
  TPDFDocument base;
  ASSERT_EQ(base.LoadFromString(original), 0);
  const std::string expected = TCanonical(base).Of();
  ASSERT_NE(expected.find("stream 44"), std::string::npos);
  const std::vector<std::vector<std::string>> forms = {
      {"--object-streams=generate"},
      {"--object-streams=generate", "--compress-streams=n"},
      {"--qdf", "--normalize-content=n", "--object-streams=disable"},
      {"--linearize"},
      {"--linearize", "--object-streams=generate"},
      {"--object-streams=generate", "--newline-before-endstream"},
  };
  for (const auto& args : forms) {
    const std::string file = RunQpdf(args, original);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(file), 0) << args[0];
    EXPECT_EQ(TCanonical(doc).Of(), expected) << args[0] << (args.size() > 1 ? " " + args[1] : "");
  }
}

TEST(DocumentLoad, LinearizedFile) {
  ORV_REQUIRE_TOOL("qpdf");
  const std::string file = RunQpdf({"--linearize"}, RichDocument().WithTable("/Root 1 0 R /Info 7 0 R"));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), 0);
  EXPECT_TRUE(doc.Linearized);
  // The linearization dictionary is emptied, so a saved file no longer claims to be linearized.
  bool found = false;
  for (const auto& obj : doc.IndObjects) {
    auto* d = PDFCast<TPDFDictionary>(obj->GetParsed());
    if (d && d->GetValue("Linearized", false)) found = true;
  }
  EXPECT_FALSE(found);
  TPDFDocument plain;
  ASSERT_EQ(plain.LoadFromString(RichDocument().WithTable("/Root 1 0 R")), 0);
  EXPECT_FALSE(plain.Linearized);
}

// ---- Hostile files -------------------------------------------------------------------------------

TEST(DocumentLoadHostile, ChainsAndCycles) {
  // /Prev cycles and an /XRefStm naming its own table: the document loads.
  auto b = MinimalDocument();
  std::map<int32_t, int64_t> offsets;
  std::string file = b.Body(offsets);
  const int64_t xref = static_cast<int64_t>(file.size());
  file += b.Table(offsets) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(xref) + " /XRefStm " +
          std::to_string(xref) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(file), 0);
  // A /Prev before the start of the file or past its end fails the load.
  for (const char* prev : {"-5", "99999999"}) {
    std::string f2 = b.Body(offsets);
    f2 += b.Table(offsets) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " + prev + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TPDFDocument d2;
    EXPECT_EQ(d2.LoadFromString(f2), 2) << prev;
  }
}

TEST(DocumentLoadHostile, ObjectNumbersOutOfRange) {
  // Entries numbered above 8,388,607 (and object 0 in use) are ignored; memory stays small.
  auto b = MinimalDocument();
  std::map<int32_t, int64_t> offsets;
  std::string file = b.Body(offsets);
  const int64_t xref = static_cast<int64_t>(file.size());
  file += b.Table(offsets) + "8388607 1\n" + TPdfFixtureBuilder::Entry(offsets[3], 0, 'n') + "8388608 2\n" +
          TPdfFixtureBuilder::Entry(offsets[3], 0, 'n') + TPdfFixtureBuilder::Entry(offsets[3], 0, 'n') + "2000000000 1\n" +
          TPdfFixtureBuilder::Entry(offsets[3], 0, 'n') + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  file.replace(file.find("0000000000 65535 f"), 18, "0000000009 00000 n");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), 0);
  EXPECT_NE(doc.GetIndObj(8388607), nullptr);
  EXPECT_EQ(doc.GetIndObj(8388608), nullptr);
  EXPECT_EQ(doc.GetIndObj(0), nullptr);
  EXPECT_EQ(doc.MaxObjectNumber, 8388607);
  EXPECT_EQ(doc.IndObjects.size(), 4u);

  // A cross-reference stream (named by /XRefStm) with 300,000 one-byte rows from 8,388,000 on:
  // only the 608 numbers up to the limit are kept.
  const std::string deflated = TPdfFixtureBuilder::Deflate(std::string(300000, '\x01'));
  std::string f2 = b.Body(offsets);
  const int64_t stm = static_cast<int64_t>(f2.size());
  f2 += "4 0 obj\n<< /Type /XRef /Size 2147483647 /Index [8388000 300000] /W [1 0 0] /Filter /FlateDecode /Length " +
        std::to_string(deflated.size()) + " >>\nstream\n" + deflated + "\nendstream\nendobj\n";
  const int64_t table = static_cast<int64_t>(f2.size());
  f2 += b.Table(offsets) + "trailer\n<< /Size 4 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>\nstartxref\n" +
        std::to_string(table) + "\n%%EOF\n";
  TPDFDocument d2;
  ASSERT_EQ(d2.LoadFromString(f2), 0);
  EXPECT_EQ(d2.IndObjects.size(), 3u + 608u);
  EXPECT_EQ(d2.MaxObjectNumber, 8388607);
  EXPECT_EQ(Text(Value(d2, 8388000)), "null");  // in use at offset 0: no text
}

TEST(DocumentLoadHostile, ObjectStreamListingItselfAndContainerChains) {
  // Object 10 is listed as compressed in object stream 10; objects 20..29 each lie in the next one.
  std::map<int32_t, std::string> rows;
  rows[10] = TPdfFixtureBuilder::Row(2, 10, 0);
  for (int n = 20; n < 30; ++n) rows[n] = TPdfFixtureBuilder::Row(2, static_cast<uint32_t>(n + 1), 0);
  const std::vector<std::pair<int32_t, std::string>> packed = {{3, "(three)"}};
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(ObjectStreamFile(packed, "", rows)), 0);
  EXPECT_EQ(Text(Value(doc, 10)), "null");
  EXPECT_EQ(Text(Value(doc, 20)), "null");
  EXPECT_EQ(Text(Value(doc, 3)), "null");  // its container is gone
}

TEST(DocumentLoadHostile, LongReferenceChains) {
  // A /Next chain of 100,000 outline items, and 2,000 streams whose /Length names the next stream:
  // walks and nested lookups end without deep recursion.
  constexpr int kItems = 100000;
  std::string file = "%PDF-1.4\n";
  std::vector<int64_t> offsets(kItems + 2100, 0);
  auto add = [&](int n, const std::string& body) {
    offsets[static_cast<size_t>(n)] = static_cast<int64_t>(file.size());
    file += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>");
  add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  add(3, "<< /First 10 0 R >>");
  for (int i = 0; i < kItems; ++i) add(10 + i, "<< /Title (x) /Next " + std::to_string(11 + i) + " 0 R >>");
  const int s0 = kItems + 10;
  for (int i = 0; i < 2000; ++i)
    add(s0 + i, "<< /Length " + std::to_string(s0 + i + 1) + " 0 R >>\nstream\nabc\nendstream");
  add(s0 + 2000, "3");
  const int64_t xref = static_cast<int64_t>(file.size());
  const int max = s0 + 2000;
  file += "xref\n0 " + std::to_string(max + 1) + "\n";
  for (int n = 0; n <= max; ++n)
    file += offsets[static_cast<size_t>(n)] ? TPdfFixtureBuilder::Entry(offsets[static_cast<size_t>(n)], 0, 'n')
                                            : TPdfFixtureBuilder::Entry(0, 65535, 'f');
  file += "trailer\n<< /Size " + std::to_string(max + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file), 0);
  doc.LoadObjectTree(1);
  EXPECT_TRUE(doc.GetIndObj(10 + kItems - 1)->Parsed);
  // The first stream of the /Length chain: its lookup ends at the depth limit and the data runs
  // up to "endstream"; the last ones read their real lengths.
  EXPECT_EQ(Data(doc, s0), "abc\n");
  EXPECT_EQ(Data(doc, s0 + 1999), "abc");
}

// ---- Object access and new objects ----------------------------------------------------------------

TEST(DocumentObjects, InfoRootAndNewObjects) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(MinimalDocument().WithTable("/Root 1 0 R")), 0);
  // No /Info: one is created one above the largest number, with /Info and /Size.
  TPDFDictionary* info = doc.GetInfoDictionary();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ObjectNumber, 4);
  EXPECT_EQ(Text(doc.Trailer->GetValue("Info", false)), "4 0 R");
  EXPECT_EQ(doc.Trailer->GetInteger("Size", 0), 5);
  EXPECT_EQ(doc.GetInfoDictionary(), info);
  // The pool's registration event gives the next number.
  int32_t number = 0, generation = -1;
  doc.Pool.OnNewIndirect(doc.Pool.NewArray(), number, generation);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(generation, 0);
  EXPECT_EQ(doc.MaxObjectNumber, 6);
  EXPECT_EQ(Text(doc.Pool.NewIndRef(5, 0)->Resolve()), "[ ]");
  // Removing an object: its number no longer resolves and the next new one reuses the top.
  doc.RemoveIndirectObject(5, 0);
  EXPECT_EQ(doc.GetIndObj(5), nullptr);
  EXPECT_EQ(doc.AddIndirectObject(doc.Pool.NewNull())->Number, 5);
}

TEST(DocumentObjects, InitEmptyAndClear) {
  TPDFDocument doc;
  doc.InitEmpty();
  EXPECT_EQ(doc.Version, "1.4");
  EXPECT_EQ(Text(doc.Trailer->GetValue("Root", false)), "3 0 R");
  EXPECT_EQ(Text(doc.Trailer->GetValue("Info", false)), "4 0 R");
  EXPECT_EQ(doc.Trailer->GetInteger("Size", 0), 5);
  EXPECT_EQ(PDFCast<TPDFDictionary>(Value(doc, 1))->GetTypeName(), "Pages");
  auto* page = PDFCast<TPDFDictionary>(Value(doc, 2));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Text(page->GetValue("Parent", false)), "1 0 R");
  EXPECT_EQ(Text(page->GetValue("MediaBox", false)), "[ 0 0 612 792 ]");
  EXPECT_EQ(Text(PDFCast<TPDFDictionary>(page->GetValue("Resources", false))->GetValue("ProcSet", false)),
            "[ /PDF /Text /ImageB /ImageC /ImageI ]");
  EXPECT_EQ(doc.GetPagesRoot(), Value(doc, 1));
  auto* id = PDFCast<TPDFArray>(doc.Trailer->GetValue("ID", false));
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(id->GetCount(), 2);
  EXPECT_EQ(id->GetItem(0), id->GetItem(1));
  EXPECT_EQ(PDFCast<TPDFString>(id->GetItem(0))->GetValue().size(), 16u);
  // Two new documents get different identifiers.
  TPDFDocument other;
  other.InitEmpty();
  EXPECT_NE(Text(other.Trailer->GetValue("ID", false)), Text(doc.Trailer->GetValue("ID", false)));

  doc.Clear();
  EXPECT_TRUE(doc.IndObjects.empty());
  EXPECT_EQ(doc.Trailer->GetCount(), 0);
  EXPECT_EQ(doc.GetIndObj(1), nullptr);
}

// ---- The seams -----------------------------------------------------------------------------------

// A stand-in security handler: strings are "encrypted" by adding the key's first byte to every
// byte. Password "user" opens as user, "owner" as owner; the empty password is refused.
class TFakeSecurity : public TPDFSecurityHandler {
 public:
  explicit TFakeSecurity(TPDFDocument& Doc) : doc_(Doc) {}
  int32_t EncryptionKind() override { return doc_.Trailer->GetValue("Encrypt", false) ? 1 : 0; }
  bool Authenticate(const std::u16string& Password) override {
    user_ = Password == u"user";
    owner_ = Password == u"owner";
    return user_ || owner_;
  }
  bool UserAuthenticated() const override { return user_; }
  bool OwnerAuthenticated() const override { return owner_; }
  std::string ComputeObjectKey(int32_t Number, int32_t) override {
    auto* ref = PDFCast<TPDFIndRef>(doc_.Trailer->GetValue("Encrypt", false));
    if (ref && ref->ObjectNumber == Number) return {};
    return std::string(1, static_cast<char>(Number));
  }
  void DecryptObjectTree(const std::string& Key, TPDFObject* Obj) override {
    ++Decrypted;
    WalkDirectObjects(Obj, [&](TPDFObject* O) {
      if (auto* s = PDFCast<TPDFString>(O))
        for (char& c : s->Value) c = static_cast<char>(c - Key[0]);
    });
  }
  void EncryptObjectTree(const std::string&, TPDFObject*) override {}
  int32_t CryptFilterKind() override { return 1; }
  bool MayRemoveEncryption() override { return owner_; }
  void MarkForReread() override { ++Rereads; }
  int32_t KeyLengthBits() override { return 40; }
  int32_t Permissions() override { return -4; }
  int32_t Revision() override { return 2; }
  bool Encrypt(const std::string&, const std::string&, int32_t, uint8_t, uint8_t) override { return false; }

  int Decrypted = 0;
  int Rereads = 0;

 private:
  TPDFDocument& doc_;
  bool user_ = false, owner_ = false;
};

std::string Shifted(const std::string& Plain, int Number) {
  std::string out = Plain;
  for (char& c : out) c = static_cast<char>(c + Number);
  std::string hex = "<";
  for (unsigned char c : out) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", c);
    hex += buf;
  }
  return hex + ">";
}

TEST(DocumentSecuritySeam, DecryptsEachObjectOnceOnFirstAccess) {
  TFakeSecurity* handler = nullptr;
  auto b = MinimalDocument();
  b.Add(4, "<< /Filter /Standard /V 1 /O (abc) >>");
  b.Add(5, "<< /Title " + Shifted("secret", 5) + " /Next 6 0 R >>");
  b.Add(6, "[ " + Shifted("deeper", 6) + " ]");
  const std::string file = b.WithTable("/Root 1 0 R /Encrypt 4 0 R");
  auto factory = [&](TPDFDocument& Doc) {
    auto h = std::make_unique<TFakeSecurity>(Doc);
    handler = h.get();
    return h;
  };
  {
    TPDFDocument doc;
    doc.SecurityHandlerFactory = factory;
    EXPECT_EQ(doc.LoadFromString(file, u"wrong"), TPDFDocument::LoadWrongPassword);
    EXPECT_TRUE(doc.IndObjects.empty());
  }
  TPDFDocument doc;
  doc.SecurityHandlerFactory = factory;
  ASSERT_EQ(doc.LoadFromString(file, u"user"), 0);
  EXPECT_TRUE(doc.IsStandardEncrypted());
  EXPECT_TRUE(doc.NeedsOpenPassword());
  EXPECT_FALSE(doc.EmptyPasswordOpens);
  // LoadObjectTree decrypts the object and what it reaches, each once.
  doc.LoadObjectTree(5);
  EXPECT_TRUE(doc.GetIndObj(5)->CryptDone);
  EXPECT_TRUE(doc.GetIndObj(6)->CryptDone);
  auto* five = PDFCast<TPDFDictionary>(Value(doc, 5));
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(PDFCast<TPDFString>(five->GetValue("Title", false))->GetValue(), "secret");
  EXPECT_EQ(PDFCast<TPDFString>(PDFCast<TPDFArray>(Value(doc, 6))->GetItem(0))->GetValue(), "deeper");
  const int decrypted = handler->Decrypted;
  Value(doc, 5);
  doc.LoadObjectTree(5);
  EXPECT_EQ(handler->Decrypted, decrypted);
  // The encryption dictionary's own object is left as it is.
  EXPECT_EQ(PDFCast<TPDFString>(PDFCast<TPDFDictionary>(Value(doc, 4))->GetValue("O", false))->GetValue(), "abc");
  // Removing the encryption needs the handler's consent (owner rights here).
  EXPECT_FALSE(doc.Decrypt());
  TPDFDocument owned;
  owned.SecurityHandlerFactory = factory;
  ASSERT_EQ(owned.LoadFromString(file, u"owner"), 0);
  EXPECT_TRUE(owned.Decrypt());
  EXPECT_EQ(owned.Trailer->GetValue("Encrypt", false), nullptr);
  EXPECT_EQ(owned.GetIndObj(4), nullptr);
  EXPECT_EQ(handler->Rereads, 1);
  EXPECT_EQ(PDFCast<TPDFString>(PDFCast<TPDFArray>(Value(owned, 6))->GetItem(0))->GetValue(), "deeper");
  // Without a handler an encrypted file cannot be opened.
  TPDFDocument none;
  none.SecurityHandlerFactory = nullptr;
  EXPECT_EQ(none.LoadFromString(file, u"user"), TPDFDocument::LoadWrongPassword);
}

// A page tree stand-in that counts the pages of a flat /Kids array.
class TFlatPageTree : public TPDFPageTreeBase {
 public:
  TFlatPageTree(TPDFDictionary* Root, const TPDFPageTreeCallbacks& Callbacks) : root_(Root), callbacks_(Callbacks) {}
  int32_t PageCount() override { return root_ ? root_->GetInteger("Count", 0) : 0; }
  TPDFDictionary* GetPage(int32_t Number) override {
    auto* kids = root_ ? PDFCast<TPDFArray>(root_->GetValue("Kids", true)) : nullptr;
    auto* ref = kids ? PDFCast<TPDFIndRef>(kids->GetItem(Number - 1)) : nullptr;
    return ref ? PDFCast<TPDFDictionary>(ref->Resolve()) : nullptr;
  }
  void SelectPage(int32_t Number) override { Selected = Number; }
  int32_t Selected = 0;
  TPDFDictionary* root_;
  TPDFPageTreeCallbacks callbacks_;
};

TEST(DocumentPageTreeSeam, BuiltOnLoadWithTheCallbacks) {
  TFlatPageTree* tree = nullptr;
  auto factory = [&](TPDFDocument&, TPDFDictionary* Root, std::vector<TPDFObject*>&, const TPDFPageTreeCallbacks& C)
      -> std::unique_ptr<TPDFPageTreeBase> {
    auto t = std::make_unique<TFlatPageTree>(Root, C);
    tree = t.get();
    return t;
  };
  TPDFDocument doc;
  doc.PageTreeFactory = factory;
  doc.Clear();
  ASSERT_NE(tree, nullptr);
  EXPECT_FALSE(tree->callbacks_.LoadObjectTree);
  EXPECT_FALSE(tree->callbacks_.RemoveIndirectObject);
  EXPECT_TRUE(tree->callbacks_.PageNumberOf);
  ASSERT_EQ(doc.LoadFromString(MinimalDocument().WithTable("/Root 1 0 R")), 0);
  EXPECT_EQ(tree->Selected, 1);
  EXPECT_EQ(doc.PageCount(), 1);
  EXPECT_TRUE(tree->callbacks_.LoadObjectTree && tree->callbacks_.RemoveIndirectObject && tree->callbacks_.PageNumberOf);
  EXPECT_EQ(tree->callbacks_.PageNumberOf(Value(doc, 3)), 1);
  EXPECT_EQ(tree->callbacks_.PageNumberOf(Value(doc, 2)), 0);
  doc.InitEmpty();
  EXPECT_TRUE(tree->callbacks_.LoadObjectTree);
  EXPECT_FALSE(tree->callbacks_.RemoveIndirectObject);
  EXPECT_EQ(doc.PageCount(), 1);
}

}  // namespace
