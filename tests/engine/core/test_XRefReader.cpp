// The cross-reference reader: finding startxref, classic tables with their tolerated damage,
// cross-reference streams, the /XRefStm and /Prev chain, and its guards against hostile files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfFixtureBuilder.h"
#include "engine/core/PDFXRefReader.h"

namespace {

using orvtest::TPdfFixtureBuilder;

struct TEntry {
  int64_t Number, Field2;
  char Kind;
  int64_t Field3;
  bool operator==(const TEntry&) const = default;
};

// Records every event of a reader, and their order as one line each.
struct TRecorder {
  std::vector<TEntry> Entries;
  std::vector<std::string> Trailers;
  std::vector<int64_t> Offsets;
  std::vector<std::string> Order;

  void Attach(TPDFXRefReader& R) {
    R.OnEntry = [this](int64_t N, int64_t F2, char K, int64_t F3) {
      Entries.push_back({N, F2, K, F3});
      Order.push_back("E" + std::to_string(N));
    };
    R.OnTrailer = [this](const std::string& T) {
      Trailers.push_back(T);
      Order.push_back("T");
    };
    R.OnOffset = [this](int64_t O) {
      Offsets.push_back(O);
      Order.push_back("O" + std::to_string(O));
    };
  }
};

// A stream that counts the bytes read through it.
class TCountingStream : public TPDFByteViewStream {
 public:
  using TPDFByteViewStream::TPDFByteViewStream;
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = TPDFByteViewStream::Read(Buffer, Count);
    BytesRead += n;
    return n;
  }
  int64_t BytesRead = 0;
};

int64_t FindStartXRef(const std::string& Bytes) {
  TPDFByteViewStream s(Bytes);
  TPDFXRefReader r(s);
  return r.FindStartXRef();
}

TEST(XRefReaderFindStartXRef, TailsOfRealFiles) {
  const std::string filler(3000, 'x');
  struct TCase {
    const char* Name;
    std::string Bytes;
    int64_t Expected;
  };
  const TCase cases[] = {
      {"plain", filler + "startxref\n1234\n%%EOF\n", 1234},
      {"CR line ends", filler + "startxref\r1234\r%%EOF\r", 1234},
      {"trailing bytes after the marker", filler + "startxref\n77\n%%EOF\n" + std::string(600, 'z'), 77},
      {"cut-off marker", filler + "startxref\n88\n%%EO", 88},
      {"cut-off after a complete one", filler + "startxref\n5\n%%EOF\nstartxref\n99\n%%E", 99},
      {"comment on the number line", filler + "startxref\n321 % the table\n%%EOF\n", 321},
      {"same line as the keyword", filler + "startxref 42\n%%EOF", 42},
      {"last positive line wins", filler + "startxref\n12\n34\n%%EOF\n", 34},
      {"a zero line is skipped", filler + "startxref\n12\n0\n%%EOF\n", 12},
      {"NUL ends a line", filler + std::string("startxref\0" "56\0" "%%EOF", 18), 56},
      {"last of several sections", filler + "startxref\n10\n%%EOF\nmore\nstartxref\n20\n%%EOF\n", 20},
      {"no number", filler + "startxref\nabc\n%%EOF\n", 0},
      {"no end-of-file marker", filler + "startxref\n1234\n", 0},
      {"no keyword", filler + "1234\n%%EOF\n", 0},
      {"empty file", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FindStartXRef(c.Bytes), c.Expected) << c.Name;
}

TEST(XRefReaderFindStartXRef, MarkersAcrossSearchWindows) {
  // "%%EOF" far from the end (found by walking 1024-byte windows back) and straddling the
  // boundary of two windows; "startxref" straddling the boundary of its search windows.
  for (int shift = 0; shift < 12; ++shift) {
    const std::string head = std::string(5000, 'x') + "startxref\n4321\n%%EOF";
    const std::string tail(1024 * 3 - 2 + shift, 'y');  // no "%%E" in here
    EXPECT_EQ(FindStartXRef(head + tail), 4321) << "shift " << shift;
  }
  for (int shift = 0; shift < 20; ++shift) {
    // The region ends at "%%EOF"; the keyword sits about 1024 bytes before it.
    const std::string bytes = std::string(4000, 'x') + "startxref\n777\n" + std::string(1024 - 10 + shift, ' ') + "%%EOF\n";
    EXPECT_EQ(FindStartXRef(bytes), 777) << "shift " << shift;
  }
}

// ---- Tables --------------------------------------------------------------------------------------

TEST(XRefReaderTable, EntryLayoutsAreAllRead) {
  // 20-byte entries ending in CR LF, blank LF or LF LF, and 19-byte entries ending in CR or LF.
  for (const std::string end : {"\r\n", " \n", "\n\n", "\r", "\n"}) {
    const auto b = orvtest::MinimalDocument();
    std::map<int32_t, int64_t> offsets;
    b.Body(offsets);
    const std::string file = b.WithTable("/Root 1 0 R", end);
    TPDFByteViewStream s(file);
    TPDFXRefReader r(s);
    TRecorder rec;
    rec.Attach(r);
    ASSERT_TRUE(r.ReadXRef(r.FindStartXRef())) << "entry end of " << end.size() << " bytes";
    const std::vector<TEntry> expected = {{0, 0, 'f', 65535}, {1, offsets[1], 'n', 0}, {2, offsets[2], 'n', 0}, {3, offsets[3], 'n', 0}};
    EXPECT_EQ(rec.Entries, expected);
    ASSERT_EQ(rec.Trailers.size(), 1u);
    EXPECT_NE(rec.Trailers[0].find("/Root 1 0 R"), std::string::npos);
  }
}

TEST(XRefReaderTable, SubsectionsAndTheirEnd) {
  // Two subsections, then "0 0", which ends the table even though entries follow it.
  const std::string file = "%PDF-1.4\nxref\n0 1\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f') + "5 2\n" +
                           TPdfFixtureBuilder::Entry(100, 0, 'n') + TPdfFixtureBuilder::Entry(200, 3, 'n') + "0 0\n" +
                           TPdfFixtureBuilder::Entry(300, 0, 'n') + "trailer\n<< /Size 7 >>\nstartxref\n9\n%%EOF\n";
  TPDFByteViewStream s(file);
  TPDFXRefReader r(s);
  TRecorder rec;
  rec.Attach(r);
  EXPECT_TRUE(r.ReadXRef(r.FindStartXRef()));
  const std::vector<TEntry> expected = {{0, 0, 'f', 65535}, {5, 100, 'n', 0}, {6, 200, 'n', 3}};
  EXPECT_EQ(rec.Entries, expected);
  EXPECT_EQ(rec.Offsets, std::vector<int64_t>{9});
}

TEST(XRefReaderTable, CommentLinesBetweenEntriesAreNoEntries) {
  // A comment line (short, or longer than any window the reader takes) between entries: the
  // entries keep their numbers, and the next subsection is read.
  for (const std::string comment : {std::string("% a note"), "% " + std::string(100000, '7')}) {
    const std::string file = "%PDF-1.4\nxref\n0 3\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f') + comment + "\r\n" +
                             TPdfFixtureBuilder::Entry(100, 0, 'n') + comment + "\n" +
                             TPdfFixtureBuilder::Entry(200, 0, 'n') + "5 1\n" +
                             TPdfFixtureBuilder::Entry(300, 2, 'n') + "trailer\n<< /Size 6 >>\nstartxref\n9\n%%EOF\n";
    TPDFByteViewStream s(file);
    TPDFXRefReader r(s);
    TRecorder rec;
    rec.Attach(r);
    EXPECT_TRUE(r.ReadXRef(r.FindStartXRef()));
    const std::vector<TEntry> expected = {{0, 0, 'f', 65535}, {1, 100, 'n', 0}, {2, 200, 'n', 0}, {5, 300, 'n', 2}};
    EXPECT_EQ(rec.Entries, expected) << comment.size();
  }
}

TEST(XRefReaderTable, StartXRefSlightlyOff) {
  // The offset may be up to 10 bytes past the start of "xref" or up to 26 bytes before it.
  const std::string body = std::string("%PDF-1.4\n") + std::string(100, '%') + "\n";
  const int64_t xref = static_cast<int64_t>(body.size());
  const std::string rest = "xref\n0 1\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f') + "trailer\n<< /Size 1 >>\n";
  const std::string file = body + rest;
  for (int delta : {-26, -10, -1, 0, 1, 5, 10}) {
    TPDFByteViewStream s(file);
    TPDFXRefReader r(s);
    TRecorder rec;
    rec.Attach(r);
    EXPECT_TRUE(r.ReadXRef(xref + delta)) << delta;
    EXPECT_EQ(rec.Entries.size(), 1u) << delta;
  }
  for (int delta : {-40, 11}) {
    TPDFByteViewStream s(file);
    TPDFXRefReader r(s);
    EXPECT_FALSE(r.ReadXRef(xref + delta)) << delta;
  }
}

TEST(XRefReaderTable, FailuresKeepDeliveredEntries) {
  // A table cut before "trailer" fails after its entries were reported; the negated offset
  // follows the offset.
  const std::string file = "%PDF-1.4\nxref\n0 2\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f') +
                           TPdfFixtureBuilder::Entry(15, 0, 'n');
  TPDFByteViewStream s(file);
  TPDFXRefReader r(s);
  TRecorder rec;
  rec.Attach(r);
  EXPECT_FALSE(r.ReadXRef(9));
  EXPECT_EQ(rec.Entries.size(), 2u);
  EXPECT_EQ(rec.Offsets, (std::vector<int64_t>{9, -9}));

  // Nothing recognisable, a trailer that is no dictionary, an offset past the end.
  for (const auto& [text, offset] : std::vector<std::pair<std::string, int64_t>>{
           {"%PDF-1.4\nhello world, no section here at all\n", 9},
           {"%PDF-1.4\nxref\n0 1\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f') + "trailer\n[ 1 2 ] << >>", 9},
           {"%PDF-1.4\n", 5000},
           {"%PDF-1.4\n", -3}}) {
    TPDFByteViewStream s2(text);
    TPDFXRefReader r2(s2);
    EXPECT_FALSE(r2.ReadXRef(offset)) << text;
  }
}

TEST(XRefReaderTable, HugeCountsAreCutToTheBytes) {
  const std::string file = "%PDF-1.4\nxref\n0 2147483647\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f') +
                           TPdfFixtureBuilder::Entry(15, 0, 'n') + "trailer\n<< /Size 2 >>\n";
  TPDFByteViewStream s(file);
  TPDFXRefReader r(s);
  TRecorder rec;
  rec.Attach(r);
  EXPECT_TRUE(r.ReadXRef(9));
  EXPECT_EQ(rec.Entries.size(), 2u);
}

TEST(XRefReaderTable, LongTrailerKeepsItsLaterKeys) {
  const std::string file = "%PDF-1.4\nxref\n0 1\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f') + "trailer\n<< /Size 1 /Pad (" +
                           std::string(5000, 'p') + ") /Root 1 0 R >>\n";
  TPDFByteViewStream s(file);
  TPDFXRefReader r(s);
  TRecorder rec;
  rec.Attach(r);
  EXPECT_TRUE(r.ReadXRef(9));
  ASSERT_EQ(rec.Trailers.size(), 1u);
  EXPECT_NE(rec.Trailers[0].find("/Root 1 0 R"), std::string::npos);
}

// ---- Streams -------------------------------------------------------------------------------------

// A file holding one cross-reference stream at its offset (after a header), with raw rows.
std::string XRefStreamFile(const std::string& Dict, const std::string& Data, int64_t* Offset = nullptr) {
  std::string out = "%PDF-1.5\n";
  if (Offset) *Offset = static_cast<int64_t>(out.size());
  out += "9 0 obj\n<< /Type /XRef " + Dict + " >>\nstream\r\n" + Data + "\nendstream\nendobj\n";
  return out;
}

TEST(XRefReaderStream, RowsTypesAndSections) {
  using B = TPdfFixtureBuilder;
  // Without /Index: 0 .. Size-1. Types 0, 1, 2 and an unknown type.
  std::string rows = B::Row(0, 0, 65535) + B::Row(1, 15, 0) + B::Row(2, 7, 3) + B::Row(5, 1, 1);
  int64_t off = 0;
  std::string file = XRefStreamFile("/Size 4 /W [1 4 2] /Length " + std::to_string(rows.size()), rows, &off);
  {
    TPDFByteViewStream s(file);
    TPDFXRefReader r(s);
    TRecorder rec;
    rec.Attach(r);
    EXPECT_TRUE(r.ReadXRef(off));
    const std::vector<TEntry> expected = {{0, 0, 'f', 65535}, {1, 15, 'n', 0}, {2, 7, 'c', 3}, {3, 0, ' ', 0}};
    EXPECT_EQ(rec.Entries, expected);
    EXPECT_EQ(rec.Order, (std::vector<std::string>{"O" + std::to_string(off), "E0", "E1", "E2", "E3", "T"}));
  }
  // /Index pairs, W [1 2 1] (the type-2 entry gives the stream number and index), a zero-width
  // type field (every row is type 1), and a compressed row.
  {
    std::string rows2;
    rows2 += std::string("\x01\x00\x20\x00", 4) + std::string("\x02\x00\x07\x02", 4) + std::string("\x01\x01\x00\x01", 4);
    const std::string deflated = B::Deflate(rows2);
    file = XRefStreamFile("/Size 30 /Index [10 1 20 2] /W [1 2 1] /Filter /FlateDecode /Length " +
                              std::to_string(deflated.size()),
                          deflated, &off);
    TPDFByteViewStream s(file);
    TPDFXRefReader r(s);
    TRecorder rec;
    rec.Attach(r);
    EXPECT_TRUE(r.ReadXRef(off));
    const std::vector<TEntry> expected = {{10, 32, 'n', 0}, {20, 7, 'c', 2}, {21, 256, 'n', 1}};
    EXPECT_EQ(rec.Entries, expected);
  }
  {
    const std::string rows3 = std::string("\x00\x10\x00\x20", 4);
    file = XRefStreamFile("/Size 2 /W [0 2 0] /Length 4", rows3, &off);
    TPDFByteViewStream s(file);
    TPDFXRefReader r(s);
    TRecorder rec;
    rec.Attach(r);
    EXPECT_TRUE(r.ReadXRef(off));
    EXPECT_EQ(rec.Entries, (std::vector<TEntry>{{0, 16, 'n', 0}, {1, 32, 'n', 0}}));
  }
}

TEST(XRefReaderStream, DamagedStreamsReportWhatTheyCan) {
  using B = TPdfFixtureBuilder;
  const std::string rows = B::Row(1, 15, 0) + B::Row(1, 99, 0);
  struct TCase {
    const char* Name;
    std::string Dict;
    std::string Data;
    bool Result;
    size_t EntryCount;
  };
  const TCase cases[] = {
      // An indirect /Length is not followed: the trailer is reported, no entries.
      {"indirect length", "/Size 2 /W [1 4 2] /Length 5 0 R", rows, true, 0},
      // Sections that need more rows than the data holds: only the rows present.
      {"short data", "/Size 1000000 /W [1 4 2] /Length 14", rows, true, 2},
      {"huge index count", "/Size 5 /Index [0 2147483647] /W [1 4 2] /Length 14", rows, true, 2},
      {"negative index start", "/Size 5 /Index [-4 2 1 2] /W [1 4 2] /Length 14", rows, true, 2},
      {"width above 8", "/Size 2 /W [1 9 2] /Length 14", rows, true, 0},
      {"negative width", "/Size 2 /W [1 -4 2] /Length 14", rows, true, 0},
      {"all widths zero", "/Size 100000000 /W [0 0 0] /Length 14", rows, true, 0},
      {"no /W", "/Size 2 /Length 14", rows, true, 0},
      {"no /Size", "/W [1 4 2] /Length 14", rows, false, 0},
      {"length past the end", "/Size 2 /W [1 4 2] /Length 999999", rows, true, 2},
      {"negative length", "/Size 2 /W [1 4 2] /Length -5", rows, true, 0},
  };
  for (const auto& c : cases) {
    int64_t off = 0;
    const std::string file = XRefStreamFile(c.Dict, c.Data, &off);
    TPDFByteViewStream s(file);
    TPDFXRefReader r(s);
    TRecorder rec;
    rec.Attach(r);
    EXPECT_EQ(r.ReadXRef(off), c.Result) << c.Name;
    EXPECT_EQ(rec.Entries.size(), c.EntryCount) << c.Name;
    EXPECT_EQ(rec.Trailers.size(), c.Result ? 1u : 0u) << c.Name;
  }
  // Not a cross-reference stream at all.
  const std::string file = "%PDF-1.5\n9 0 obj\n<< /Type /XObject /Size 3 >>\nstream\r\nabc\nendstream\nendobj\n";
  TPDFByteViewStream s(file);
  TPDFXRefReader r(s);
  EXPECT_FALSE(r.ReadXRef(9));
}

TEST(XRefReaderStream, ReadOnceInTimeProportionalToTheFile) {
  // A cross-reference stream without /Index at the end of a file of many MB: the reader takes
  // windows until its dictionary and "stream" are inside, and reads the data once.
  TPdfFixtureBuilder b;
  const std::string filler(200, 'f');
  for (int32_t n = 1; n <= 40000; ++n) b.Add(n, "(" + filler + ")");
  const std::string file = b.WithXRefStream("");
  ASSERT_GT(file.size(), 8u << 20);
  TCountingStream s(file);
  TPDFXRefReader r(s);
  TRecorder rec;
  rec.Attach(r);
  ASSERT_TRUE(r.ReadXRef(r.FindStartXRef()));
  EXPECT_EQ(rec.Entries.size(), 40002u);
  // The xref stream is at the very end: a few windows and the data itself.
  EXPECT_LT(s.BytesRead, 1 << 20) << "bytes read: " << s.BytesRead;

  // The same objects with the stream first (as in a linearized file): one window holds its
  // dictionary, then the rows are read once.
  const std::string first = b.WithXRefStreamFirst("");
  TCountingStream s2(first);
  TPDFXRefReader r2(s2);
  TRecorder rec2;
  rec2.Attach(r2);
  ASSERT_TRUE(r2.ReadXRef(r2.FindStartXRef()));
  ASSERT_EQ(rec2.Entries.size(), 40002u);
  EXPECT_EQ(rec2.Entries[40000].Field2, static_cast<int64_t>(first.rfind("40000 0 obj")));
  EXPECT_LT(s2.BytesRead, 40002 * 7 + (1 << 17)) << "bytes read: " << s2.BytesRead;
}

// ---- The chain -----------------------------------------------------------------------------------

TEST(XRefReaderChain, HybridFileOrder) {
  // A table whose trailer has /XRefStm and /Prev: table entries, its trailer, everything of the
  // stream, then everything of /Prev.
  using B = TPdfFixtureBuilder;
  std::string file = "%PDF-1.5\n";
  const int64_t prevOff = static_cast<int64_t>(file.size());
  file += "xref\n0 1\n" + B::Entry(0, 65535, 'f') + "trailer\n<< /Size 1 >>\n";
  const int64_t stmOff = static_cast<int64_t>(file.size());
  const std::string rows = B::Row(2, 5, 0);
  file += "8 0 obj\n<< /Type /XRef /Size 3 /Index [2 1] /W [1 4 2] /Length 7 >>\nstream\n" + rows + "\nendstream\nendobj\n";
  const int64_t tableOff = static_cast<int64_t>(file.size());
  file += "xref\n0 2\n" + B::Entry(0, 65535, 'f') + B::Entry(20, 0, 'n') + "trailer\n<< /Size 3 /XRefStm " +
          std::to_string(stmOff) + " /Prev " + std::to_string(prevOff) + " >>\nstartxref\n" + std::to_string(tableOff) +
          "\n%%EOF\n";
  TPDFByteViewStream s(file);
  TPDFXRefReader r(s);
  TRecorder rec;
  rec.Attach(r);
  EXPECT_TRUE(r.ReadXRef(r.FindStartXRef()));
  EXPECT_TRUE(r.HasXRefStm);
  const std::vector<std::string> expected = {"O" + std::to_string(tableOff), "E0", "E1", "T",
                                             "O" + std::to_string(stmOff),   "E2", "T",
                                             "O" + std::to_string(prevOff),  "E0", "T"};
  EXPECT_EQ(rec.Order, expected);
}

TEST(XRefReaderChain, CyclesEndAndFailuresPropagate) {
  using B = TPdfFixtureBuilder;
  // Two tables whose /Prev point at each other, and a table whose /Prev is itself: each
  // section is read once and the chain succeeds.
  std::string file = "%PDF-1.4\n";
  const int64_t a = static_cast<int64_t>(file.size());
  const int64_t b = a + 200;
  std::string secA = "xref\n0 1\n" + B::Entry(0, 65535, 'f') + "trailer\n<< /Size 1 /Prev " + std::to_string(b) + " >>\n";
  secA.resize(200, ' ');
  file += secA + "xref\n1 1\n" + B::Entry(50, 0, 'n') + "trailer\n<< /Size 2 /Prev " + std::to_string(a) + " >>\n";
  {
    TPDFByteViewStream s(file);
    TPDFXRefReader r(s);
    TRecorder rec;
    rec.Attach(r);
    EXPECT_TRUE(r.ReadXRef(a));
    EXPECT_EQ(rec.Offsets, (std::vector<int64_t>{a, b}));
    EXPECT_EQ(rec.Entries.size(), 2u);
  }
  {
    const std::string self = "%PDF-1.4\nxref\n0 1\n" + B::Entry(0, 65535, 'f') + "trailer\n<< /Size 1 /Prev 9 /XRefStm 9 >>\n";
    TPDFByteViewStream s(self);
    TPDFXRefReader r(s);
    TRecorder rec;
    rec.Attach(r);
    EXPECT_TRUE(r.ReadXRef(9));
    EXPECT_EQ(rec.Offsets, std::vector<int64_t>{9});
  }
  // A /Prev to nothing fails the chain: the negated offsets arrive oldest first, newest last.
  // A broken /XRefStm is ignored by the table that names it.
  {
    std::string f2 = "%PDF-1.4\n" + std::string(100, 'x') + "\n";
    const int64_t t1 = static_cast<int64_t>(f2.size());
    f2 += "xref\n0 1\n" + B::Entry(0, 65535, 'f') + "trailer\n<< /Size 1 /Prev 3 >>\n";
    const int64_t t2 = static_cast<int64_t>(f2.size());
    f2 += "xref\n0 1\n" + B::Entry(0, 65535, 'f') + "trailer\n<< /Size 1 /Prev " + std::to_string(t1) + " /XRefStm 40 >>\n";
    TPDFByteViewStream s(f2);
    TPDFXRefReader r(s);
    TRecorder rec;
    rec.Attach(r);
    EXPECT_FALSE(r.ReadXRef(t2));
    EXPECT_EQ(rec.Offsets, (std::vector<int64_t>{t2, 40, -40, t1, 3, -3, -t1, -t2}));
  }
}

TEST(XRefReaderChain, LongChainIsWalkedWithoutRecursion) {
  // 20,000 sections, each a table whose /Prev names the one before it.
  using B = TPdfFixtureBuilder;
  std::string file = "%PDF-1.4\n";
  int64_t prev = -1;
  for (int i = 0; i < 20000; ++i) {
    const int64_t here = static_cast<int64_t>(file.size());
    file += "xref\n" + std::to_string(i) + " 1\n" + B::Entry(i, 0, 'n') + "trailer\n<< /Size 1";
    if (prev >= 0) file += " /Prev " + std::to_string(prev);
    file += " >>\n";
    prev = here;
  }
  TPDFByteViewStream s(file);
  TPDFXRefReader r(s);
  TRecorder rec;
  rec.Attach(r);
  EXPECT_TRUE(r.ReadXRef(prev));
  EXPECT_EQ(rec.Entries.size(), 20000u);
  EXPECT_EQ(rec.Entries.front().Number, 19999);
}

TEST(XRefReaderReadBytes, CutAtBothEnds) {
  const std::string bytes = "0123456789";
  TPDFByteViewStream s(bytes);
  TPDFXRefReader r(s);
  EXPECT_EQ(r.ReadBytes(-5, 3), "012");
  EXPECT_EQ(r.ReadBytes(8, 100), "89");
  EXPECT_EQ(r.ReadBytes(10, 1), "");
  EXPECT_EQ(r.ReadBytes(3, 0), "");
}

}  // namespace
