// The direct-access writer: byte-exact tables and cross-reference streams, positions shifted by a
// base offset, positions beyond 16 MiB, the stream's own number, and incremental updates written
// over corpus files and checked by qpdf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/core/PdfFixtureBuilder.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/core/SmartPDFWriter.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace {

// Parses Text through Pool and casts the result to a dictionary; ReadRows checks the result for
// null before using it.
TPDFDictionary* Dict(TPDFStructure& Pool, const std::string& Text) {
  return PDFCast<TPDFDictionary>(Pool.ParseObject(Text));
}

// Paired with a stream position taken before a write, this returns only the bytes of that write.
std::string Tail(const std::string& S, size_t From) { return S.substr(From); }

TEST(SmartPDFWriter, HeaderAndObjects) {
  plat::TMemoryStream s;
  TSmartPDFWriter w(s);
  w.WriteHeader("1.7");
  EXPECT_EQ(s.Bytes(), std::string("%PDF-1.7\n\x25\xE2\xE3\xCF\xD3\n"));
  // Object offsets are absolute positions in the stream, so the header's bytes come before the
  // first object.
  const int64_t at = s.GetPosition();
  w.WriteObject(3, 0, "<< /A 1 >>");
  w.WriteObject(4, 2, "(x)\n");  // already ends in LF: no second one
  EXPECT_EQ(Tail(s.Bytes(), static_cast<size_t>(at)), "3 0 obj\n<< /A 1 >>\nendobj\n4 2 obj\n(x)\nendobj\n");
  EXPECT_EQ(w.ObjectOffset(3), at);
  // Object 3 is "3 0 obj\n" (8) plus "<< /A 1 >>" (10) plus "\nendobj\n" (8), which is 26 bytes.
  EXPECT_EQ(w.ObjectLength(3), 26);
  EXPECT_EQ(w.ObjectOffset(4), at + 26);
  // Object 4 is "4 2 obj\n" (8) plus "(x)\n" (4) plus "endobj\n" (7), which is 19 bytes, and it
  // starts right after object 3.
  EXPECT_EQ(w.ObjectLength(4), 19);
  // A number that was never written reports 0 for both its offset and its length.
  EXPECT_EQ(w.ObjectOffset(5), 0);
  EXPECT_EQ(w.ObjectLength(5), 0);
}

// In normal mode only written numbers and row 0 are listed: 0 to 2 form one run and 5 its own.
// Full mode lists 0 to 5, links free 3 and 4 (0 to 3, 3 to 4, 4 to 0) with generation 1, and sets
// /Size.
TEST(SmartPDFWriter, TablesByteForByte) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Numbers;
    bool Full;
    int64_t Base;
    std::string Expected;  // from "xref" to "trailer\n"
  } cases[] = {
      {"nothing, normal", {}, false, 0, "xref\n0 1\n0000000000 65535 f \ntrailer\n"},
      {"1 2 5, normal", {1, 2, 5}, false, 0,
       "xref\n0 3\n0000000000 65535 f \n0000000000 00000 n \n0000000020 00000 n \n5 1\n0000000040 00000 n \ntrailer\n"},
      {"1 2 5, full", {1, 2, 5}, true, 0,
       "xref\n0 6\n0000000003 65535 f \n0000000000 00000 n \n0000000020 00000 n \n0000000004 00001 f \n"
       "0000000000 00001 f \n0000000040 00000 n \ntrailer\n"},
      {"base 1000", {2}, false, 1000, "xref\n0 1\n0000000000 65535 f \n2 1\n0000001000 00000 n \ntrailer\n"},
  };
  for (const TCase& c : cases) {
    plat::TMemoryStream s;
    TSmartPDFWriter w(s);
    // Each object is exactly 20 bytes: "N 0 obj\n" (8), "(ab)" (4), "\nendobj\n" (8).
    for (int32_t n : c.Numbers) w.WriteObject(n, 0, "(ab)");
    // The expected offsets of 0, 20 and 40 depend on each object being 20 bytes long.
    ASSERT_TRUE(c.Numbers.empty() || w.ObjectLength(c.Numbers[0]) == 20);
    TPDFStructure pool;
    TPDFDictionary* trailer = Dict(pool, "<< /Root 1 0 R >>");
    // startxref is this position plus Base, which is where the table sits once the output is
    // appended after Base bytes.
    const int64_t xref = s.GetPosition();
    w.WriteXRefTable(trailer, c.Base, c.Full);
    const std::string out = Tail(s.Bytes(), static_cast<size_t>(xref));
    // Only the part up to "trailer\n" is compared, so the layout of the trailer dictionary is left
    // free.
    EXPECT_EQ(out.substr(0, c.Expected.size()), c.Expected) << c.Name;
    const std::string end = "startxref\n" + std::to_string(xref + c.Base) + "\n%%EOF\n";
    EXPECT_EQ(out.substr(out.size() - end.size()), end) << c.Name;
    // In full mode /Size is the highest written number plus one (5 + 1). Normal mode adds no /Size
    // to a trailer that has none.
    if (c.Full) EXPECT_EQ(trailer->GetInteger("Size", 0), 6) << c.Name;
    else EXPECT_EQ(trailer->GetValue("Size", false), nullptr) << c.Name;
  }
  // With base 1000 an object at position 15 is listed at 1015.
  plat::TMemoryStream s;
  // These 15 bytes are written before the writer exists, and the writer still records object 1 at
  // stream position 15, so base 1000 lists it at 1015.
  s.WriteString(std::string(15, ' '));
  TSmartPDFWriter w(s);
  w.WriteObject(1, 0, "null");
  TPDFStructure pool;
  w.WriteXRefTable(Dict(pool, "<< >>"), 1000, false);
  EXPECT_NE(s.Bytes().find("0000001015 00000 n \n"), std::string::npos);
}

// The rows of a written cross-reference stream: (W, Index, rows) read back by our parser.
struct TStreamRows {
  // Index and W hold the arrays as re-serialized text, and Rows holds the raw stream data.
  std::string Index, W;
  std::string Rows;
  int32_t Number = 0;
  int32_t Size = 0;
};

// The object number is the text before the first " 0 obj\n", and the dictionary is parsed from the
// text after it. Rows are the /Length bytes after "stream\n", and the unfiltered /XRef check keeps
// them raw.
TStreamRows ReadRows(const std::string& Written) {
  TStreamRows r;
  TPDFStructure pool;
  const size_t obj = Written.find(" 0 obj\n");
  r.Number = std::stoi(Written.substr(0, obj));
  auto* d = Dict(pool, Written.substr(obj + 7));
  if (!d) return r;
  r.Index = d->GetValue("Index", false)->WriteToString();
  r.W = d->GetValue("W", false)->WriteToString();
  r.Size = d->GetInteger("Size", 0);
  const size_t data = Written.find("stream\n") + 7;
  r.Rows = Written.substr(data, static_cast<size_t>(d->GetInteger("Length", 0)));
  EXPECT_EQ(d->GetTypeName(), "XRef");
  EXPECT_EQ(d->GetValue("Filter", false), nullptr);
  return r;
}

// With W [1 3 2] a row is 6 bytes: type, 3-byte offset, 2-byte generation. Row 0 is free with
// 65535. Object 4 sits at 20 (0x14). Row 5 is the stream itself, and byte 21 is the low byte of
// its offset.
TEST(SmartPDFWriter, CrossReferenceStreams) {
  // Objects 3 and 4 with /Size 5: number 5, /Size 6, /Index [0 1 3 3], four rows.
  {
    plat::TMemoryStream s;
    TSmartPDFWriter w(s);
    w.WriteObject(3, 0, "(ab)");
    w.WriteObject(4, 0, "(ab)");
    TPDFStructure pool;
    TPDFDictionary* trailer = Dict(pool, "<< /Size 5 /Root 3 0 R /ID [<01> <02>] >>");
    const int64_t at = s.GetPosition();
    w.WriteXRefStream(trailer, 0, false);
    const TStreamRows r = ReadRows(Tail(s.Bytes(), static_cast<size_t>(at)));
    // The stream takes the trailer's old /Size, 5, as its number, so /Size becomes 6 and /Index
    // adds the run 3, 4, 5.
    EXPECT_EQ(r.Number, 5);
    EXPECT_EQ(r.Size, 6);
    EXPECT_EQ(r.Index, "[ 0 1 3 3 ]");
    EXPECT_EQ(r.W, "[ 1 3 2 ]");
    ASSERT_EQ(r.Rows.size(), 24u);
    EXPECT_EQ(r.Rows.substr(0, 6), std::string("\x00\x00\x00\x00\xFF\xFF", 6));
    EXPECT_EQ(r.Rows.substr(6, 6), std::string("\x01\x00\x00\x00\x00\x00", 6));
    EXPECT_EQ(r.Rows.substr(12, 6), std::string("\x01\x00\x00\x14\x00\x00", 6));
    EXPECT_EQ(r.Rows[18], 1);
    EXPECT_EQ(static_cast<uint8_t>(r.Rows[21]), at & 0xFF);
    EXPECT_EQ(w.ObjectOffset(5), at);
    EXPECT_GT(w.ObjectLength(5), 0);
    // Base is 0 here, so startxref names the stream's own position.
    EXPECT_NE(s.Bytes().find("startxref\n" + std::to_string(at) + "\n%%EOF\n"), std::string::npos);
  }
  // A /Size below the numbers written: the stream takes the number above them.
  {
    plat::TMemoryStream s;
    TSmartPDFWriter w(s);
    for (int n = 1; n <= 5; ++n) w.WriteObject(n, 0, "null");
    TPDFStructure pool;
    TPDFDictionary* trailer = Dict(pool, "<< /Size 2 >>");
    const int64_t at = s.GetPosition();
    w.WriteXRefStream(trailer, 0, true);
    const TStreamRows r = ReadRows(Tail(s.Bytes(), static_cast<size_t>(at)));
    // /Size 2 is below the numbers written, so the stream takes 6 (one past the highest, 5) and
    // /Size 7. Full mode gives one run [0 7] of 7 rows of 6 bytes.
    EXPECT_EQ(r.Number, 6);
    EXPECT_EQ(r.Size, 7);
    EXPECT_EQ(r.Index, "[ 0 7 ]");
    EXPECT_EQ(r.Rows.size(), 7u * 6);
  }
  // Full mode with gaps: free rows linked in ascending order.
  {
    plat::TMemoryStream s;
    TSmartPDFWriter w(s);
    w.WriteObject(1, 0, "null");
    w.WriteObject(4, 0, "null");
    TPDFStructure pool;
    const int64_t at = s.GetPosition();
    // Objects 1 and 4 with /Size 5 make the stream number 5, so there are six rows, 0 to 5. Free
    // rows carry generation 1, and row 0 keeps 65535.
    w.WriteXRefStream(Dict(pool, "<< /Size 5 >>"), 0, true);
    const TStreamRows r = ReadRows(Tail(s.Bytes(), static_cast<size_t>(at)));
    ASSERT_EQ(r.Rows.size(), 6u * 6);
    EXPECT_EQ(r.Rows.substr(0, 6), std::string("\x00\x00\x00\x02\xFF\xFF", 6));   // 0 -> 2
    EXPECT_EQ(r.Rows.substr(12, 6), std::string("\x00\x00\x00\x03\x00\x01", 6));  // 2 -> 3
    EXPECT_EQ(r.Rows.substr(18, 6), std::string("\x00\x00\x00\x00\x00\x01", 6));  // 3 -> 0
  }
}

TEST(SmartPDFWriter, PositionsBeyond16MiBWidenTheStreamRows) {
  // An update appended to a file of more than 16 MiB: the positions need four bytes. The file is
  // read back by the direct-access reader and checked by qpdf.
  orvtest::TPdfFixtureBuilder b = orvtest::MinimalDocument();
  // A 17,000,000-byte stream pushes later positions past 16,777,215, the largest value three bytes
  // can hold.
  b.Add(4, "<< /Length 17000000 >>\nstream\n" + std::string(17000000, 'x') + "\nendstream");
  const std::string original = b.WithXRefStream("/Root 1 0 R");
  plat::TMemoryStream in(original);
  TSmartPDFReader reader(in);
  // The test goes on only when State() is 0.
  ASSERT_EQ(reader.State(), 0);
  reader.PrepareTrailer();
  TPDFDictionary* trailer = reader.LatestTrailer();
  // /Prev points at the file's existing startxref position, so readers chain the new section to
  // the old one.
  trailer->SetValue("Prev", reader.Pool().NewNumeric(static_cast<double>(reader.StartXRefOffset())));
  plat::TMemoryStream out;
  TSmartPDFWriter w(out);
  w.WriteObject(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
  // out starts empty and is appended whole, so the original file's length is the base for every
  // position.
  w.WriteXRefStream(trailer, static_cast<int64_t>(original.size()), false);
  const std::string updated = original + out.Bytes();
  EXPECT_NE(out.Bytes().find("/W [ 1 4 2 ]"), std::string::npos);

  plat::TMemoryStream again(updated);
  TSmartPDFReader check(again);
  ASSERT_EQ(check.State(), 0);
  TPDFStructure pool;
  // Reading the result back must give the update's object 3, whose MediaBox holds 300.
  EXPECT_NE(check.GetObject(3, &pool)->WriteToString().find("300"), std::string::npos);
  // Without qpdf, only the direct-access reader checks the result.
  if (orvtest::HaveTool("qpdf")) {
    orvtest::TempDir dir;
    orvtest::WriteFileBytes(dir / "big.pdf", updated);
    const auto r = orvtest::RunTool({"qpdf", "--check", (dir / "big.pdf").string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto show = orvtest::RunTool({"qpdf", "--show-object=3", (dir / "big.pdf").string()});
    EXPECT_NE(show.out.find("300"), std::string::npos) << show.out;
  }
}

// ---- Incremental updates over corpus files ---------------------------------------------------

// Appends an update that changes the catalog (a new key) to File; the update uses a
// cross-reference stream when the file does.
std::string UpdateCatalog(const std::string& File, const std::string& Marker, bool& UsedStream, int32_t& RootNumber) {
  // Returns an empty string if the file can't be read, has no /Root reference, or its root is not
  // a dictionary. The caller treats an empty string as a skip.
  plat::TMemoryStream in(File);
  TSmartPDFReader reader(in);
  if (reader.State() != 0) return {};
  TPDFIndRef* rootRef = reader.TrailerRef("Root");
  if (!rootRef) return {};
  RootNumber = rootRef->ObjectNumber;
  TPDFStructure pool;
  auto* root = PDFCast<TPDFDictionary>(reader.GetObject(RootNumber, &pool));
  if (!root) return {};
  // The qpdf check later looks for this key printed as "/OrvMarker /Changed".
  root->SetValue("OrvMarker", pool.NewName(Marker));
  reader.PrepareTrailer();
  TPDFDictionary* trailer = reader.LatestTrailer();
  // Linking the old section through /Prev keeps every object that is not rewritten reachable.
  trailer->SetValue("Prev", reader.Pool().NewNumeric(static_cast<double>(reader.StartXRefOffset())));
  plat::TMemoryStream out;
  std::string prefix;
  // If the file doesn't end in a line break, one is added so the new "N G obj" line starts on its
  // own line. It is written before the writer exists, and positions still count it.
  if (!File.empty() && File.back() != '\n' && File.back() != '\r') prefix = "\n";
  out.WriteString(prefix);
  TSmartPDFWriter w(out);
  // Keeping the root's current generation makes the update replace the same object.
  w.WriteObject(RootNumber, reader.ObjectGeneration(RootNumber), root->WriteToString());
  UsedStream = reader.HasXRefStream();
  // The update is appended straight after File, so File's length shifts every recorded position.
  const int64_t base = static_cast<int64_t>(File.size());
  if (UsedStream) {
    w.WriteXRefStream(trailer, base, false);
  } else {
    w.WriteXRefTable(trailer, base, false);
  }
  return File + out.Bytes();
}

TEST(SmartPDFWriter, IncrementalUpdatesOverCorpusFilesPassQpdf) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  int tables = 0, streams = 0, encrypted = 0;
  for (const auto& e : orvtest::CorpusManifest()) {
    // Files that qpdf rebuilt, that have no pages, whose page counts disagree between the two
    // tools, or that are over 3,000,000 bytes are skipped.
    if (e.qpdf_rebuilt || e.qpdf_pages < 1 || e.qpdf_pages != e.pdfinfo_pages || e.bytes > 3000000) continue;
    const std::string path = e.Path().string();
    if (e.encrypted && encrypted >= 3) continue;
    // Only files that qpdf checks clean to begin with.
    std::vector<std::string> check = {"qpdf", "--check"};
    // Encrypted corpus entries need their password for each qpdf call.
    if (!e.password.empty()) check.push_back("--password=" + e.password);
    check.push_back(path);
    if (orvtest::RunTool(check, {}, 60).exit_code != 0) continue;
    const std::string original = orvtest::ReadFileBytes(e.Path());
    bool usedStream = false;
    int32_t root = 0;
    const std::string updated = UpdateCatalog(original, "Changed", usedStream, root);
    if (updated.empty()) continue;
    // The cap of 6 per form applies only after the update, since the form is known only from
    // UpdateCatalog.
    if (!e.encrypted && (usedStream ? streams : tables) >= 6) continue;
    const auto out = dir / "updated.pdf";
    orvtest::WriteFileBytes(out, updated);
    std::vector<std::string> argv = {"qpdf"};
    if (!e.password.empty()) argv.push_back("--password=" + e.password);
    argv.push_back("--check");
    argv.push_back(out.string());
    const auto r = orvtest::RunTool(argv, {}, 120);
    EXPECT_EQ(r.exit_code, 0) << e.file << "\n" << r.out << r.err;
    // An incremental update must leave every original byte in place as a prefix.
    EXPECT_EQ(updated.compare(0, original.size(), original), 0) << e.file;
    std::vector<std::string> show = {"qpdf"};
    if (!e.password.empty()) show.push_back("--password=" + e.password);
    show.push_back("--show-object=" + std::to_string(root));
    show.push_back(out.string());
    const auto s = orvtest::RunTool(show, {}, 60);
    // The marker shows only if qpdf resolves the root through the new section rather than the old
    // one.
    EXPECT_NE(s.out.find("/OrvMarker /Changed"), std::string::npos) << e.file << ": " << s.out << s.err;
    if (e.encrypted) ++encrypted;
    else if (usedStream) ++streams;
    else ++tables;
    // The loop stops once every quota is full: 6 tables, 6 streams and 3 encrypted files.
    if (tables >= 6 && streams >= 6 && encrypted >= 3) break;
  }
  std::printf("updates checked: %d with tables, %d with streams, %d encrypted\n", tables, streams, encrypted);
  // At least 3 of each form are required; the encrypted count is reported but not required.
  EXPECT_GE(tables, 3);
  EXPECT_GE(streams, 3);
}

}  // namespace
