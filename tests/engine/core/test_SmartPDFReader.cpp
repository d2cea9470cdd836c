// The direct-access reader: header forms, tables and their repairs, cross-reference streams and
// hybrid files, object text and stream data, object streams, the cache, PrepareTrailer, and the
// hostile inputs (loops, self-references, oversized counts, the repeated read of a stream section).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/core/PdfFixtureBuilder.h"
#include "engine/core/SmartPDFReader.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace {

using orvtest::MinimalDocument;
using orvtest::TPdfFixtureBuilder;

// A memory stream that counts the bytes read from it.
class TCountingStream : public plat::TMemoryStream {
 public:
  // The bytes are taken by value and moved into the memory stream, so each reader works on its own
  // copy.
  explicit TCountingStream(std::string Bytes) : plat::TMemoryStream(std::move(Bytes)) {}
  // Every call adds whatever the base read returns to BytesRead, so the total is all the bytes the
  // reader pulled through this stream.
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = plat::TMemoryStream::Read(Buffer, Count);
    BytesRead += n;
    return n;
  }
  // The running total that OlderStreamSectionWithoutIndexIsNotReadToTheEnd bounds, to show a
  // section is not read again and again.
  int64_t BytesRead = 0;
};

// A reader over its own copy of the bytes.
struct TReaderOver {
  // Stream is declared before Reader, so it is built first and is already whole when Reader is
  // built over it; swapping the two member declarations would hand Reader a stream not yet
  // constructed.
  explicit TReaderOver(std::string Bytes) : Stream(std::move(Bytes)), Reader(Stream) {}
  TCountingStream Stream;
  TSmartPDFReader Reader;
};

std::string TextOf(TPDFObject* Obj) { return Obj ? Obj->WriteToString() : std::string("<none>"); }

// Text as the writer gives it.
std::string Norm(const std::string& Text) {
  // The expected text is parsed into a throwaway pool and written back, so it matches the writer's
  // spacing and key layout exactly as Body's output does.
  TPDFStructure pool;
  return pool.ParseObject(Text)->WriteToString();
}

// Parses object N into a local pool instead of the reader's cache, so each call yields a fresh
// object; the text is taken before the pool goes away.
std::string Body(TSmartPDFReader& R, int32_t N) {
  TPDFStructure pool;
  return TextOf(R.GetObject(N, &pool));
}

// Appends an incremental update section (classic table) holding Objects to File.
std::string AppendUpdate(const std::string& File, const std::map<int32_t, std::string>& Objects,
                         const std::string& TrailerExtra) {
  // The new objects go after the old bytes, so each offset recorded here is its position in the
  // grown file.
  std::string out = File;
  std::map<int32_t, int64_t> offsets;
  for (const auto& [n, body] : Objects) {
    offsets[n] = static_cast<int64_t>(out.size());
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  // prevOffset is the digits after the old file's last "startxref\n" (10 characters) up to the
  // next line end, e.g. "startxref\n1234\n" gives "1234"; it becomes the new trailer's /Prev.
  const size_t prev = File.rfind("startxref\n");
  const std::string prevOffset = File.substr(prev + 10, File.find('\n', prev + 10) - prev - 10);
  const int64_t xref = static_cast<int64_t>(out.size());
  // The free head as subsection "0 1", then one one-entry subsection "n 1" per object, each marked
  // in use at generation 0.
  out += "xref\n0 1\n0000000000 65535 f \n";
  for (const auto& [n, off] : offsets) out += std::to_string(n) + " 1\n" + TPdfFixtureBuilder::Entry(off, 0, 'n', " \n");
  // /Size is fixed at 10 and TrailerExtra is the only other key, so the new trailer has no /Root
  // or /Info; tests use this to check that older trailers are searched.
  out += "trailer\n<< /Size 10 /Prev " + prevOffset + " " + TrailerExtra + " >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// ---- Header --------------------------------------------------------------------------------

TEST(SmartPDFReader, HeaderForms) {
  // substr(9) drops the builder's 9-byte "%PDF-1.4\n" header, so each case can put its own header
  // in front.
  const std::string rest = MinimalDocument().WithTable("/Root 1 0 R").substr(9);
  struct TCase {
    std::string Head;
    std::string Version;
    // State 1 is the outcome expected when no usable version header is found; Version is then
    // empty.
    int32_t State;
  } cases[] = {
      {"%PDF-1.4\n", "1.4", 0},
      {"%PDF-2.0 \n", "2.0", 0},
      {"%!PS-Adobe-3.0 PDF-1.3\n", "1.3", 0},   // the PostScript form
      {"garbage %PDF-1.6\n", "1.6", 0},         // found within the first 1024 bytes
      {"%PDF-x.y\n", "", 1},
      {"hello....\n", "", 1},
  };
  for (const TCase& c : cases) {
    std::string file = c.Head + rest;
    // Keep startxref right: the body was built behind a 9-byte header.
    const size_t sx = file.rfind("startxref\n");
    // Every offset moves by the new header's length minus 9, e.g. "%PDF-2.0 \n" (10 bytes) adds 1
    // and "garbage %PDF-1.6\n" (17 bytes) adds 8; only startxref is rewritten here.
    const int64_t off = std::stoll(file.substr(sx + 10)) - 9 + static_cast<int64_t>(c.Head.size());
    // The tail is rebuilt with the shifted offset; the bytes before startxref are left as they
    // are.
    file = file.substr(0, sx) + "startxref\n" + std::to_string(off) + "\n%%EOF\n";
    TReaderOver r(file);
    EXPECT_EQ(r.Reader.Version(), c.Version) << c.Head;
    EXPECT_EQ(r.Reader.State(), c.State) << c.Head;
  }
}

// ---- Tables --------------------------------------------------------------------------------

TEST(SmartPDFReader, ReadsAPlainFile) {
  TPdfFixtureBuilder b = MinimalDocument();
  b.Add(4, "(a string) ", 2);
  // /Info names object 5, which the table does not hold, so the missing-target cases below have
  // something to look up.
  TReaderOver r(b.WithTable("/Root 1 0 R /Info 5 0 R"));
  ASSERT_EQ(r.Reader.State(), TSmartPDFReader::StateUsable);
  EXPECT_EQ(r.Reader.Version(), "1.4");
  // The highest number is 4, the last object in the table, even though the trailer names object 5.
  EXPECT_EQ(r.Reader.HighestObjectNumber(), 4);
  // The object text starts right after the "N G obj" header and runs through the "endobj" line,
  // line ends included.
  EXPECT_EQ(r.Reader.GetObjectText(2), "\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  EXPECT_EQ(Body(r.Reader, 4), "(a string)");
  // Object 4 was added at generation 2; the free entry 0 and the out-of-range 99 both give 0.
  EXPECT_EQ(r.Reader.ObjectGeneration(4), 2);
  EXPECT_EQ(r.Reader.ObjectGeneration(0), 0);
  EXPECT_EQ(r.Reader.ObjectGeneration(99), 0);
  EXPECT_FALSE(r.Reader.IsCompressedObject(1));
  EXPECT_FALSE(r.Reader.IsCompressedObject(99));
  // Free and absent objects give an empty text instead of failing.
  EXPECT_EQ(r.Reader.GetObjectText(0), "");
  EXPECT_EQ(r.Reader.GetObjectText(5), "");
  EXPECT_FALSE(r.Reader.HasXRefStream());
  EXPECT_FALSE(r.Reader.Encrypted());
  // The reader's pool resolves references through the cache.
  TPDFDictionary* root = r.Reader.TrailerDictionary("Root");
  ASSERT_NE(root, nullptr);
  auto* pages = PDFCast<TPDFDictionary>(root->GetValue("Pages", true));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->GetInteger("Count", 0), 1);
  // TrailerDictionary resolves the reference and yields null for an absent target, while
  // TrailerRef still returns the reference; /Size is a number, not a reference, so TrailerRef
  // gives null for it.
  EXPECT_EQ(r.Reader.TrailerDictionary("Info"), nullptr);  // object 5 does not exist
  ASSERT_NE(r.Reader.TrailerRef("Info"), nullptr);
  EXPECT_EQ(r.Reader.TrailerRef("Info")->ObjectNumber, 5);
  EXPECT_EQ(r.Reader.TrailerRef("Size"), nullptr);
}

TEST(SmartPDFReader, EntryFormsAndSubsections) {
  // 19-byte entries (one-byte line end), in two subsections.
  TPdfFixtureBuilder b = MinimalDocument();
  // Body fills off with each object's offset, which the table rows below are built from.
  std::map<int32_t, int64_t> off;
  std::string file = b.Body(off);
  const int64_t xref = static_cast<int64_t>(file.size());
  // Entries with a one-byte "\n" line end are 19 bytes instead of 20; subsections "0 2" and "2 2"
  // together cover objects 0 to 3.
  file += "xref\n0 2\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f', "\n") + TPdfFixtureBuilder::Entry(off[1], 0, 'n', "\n");
  file += "2 2\n" + TPdfFixtureBuilder::Entry(off[2], 0, 'n', "\n") + TPdfFixtureBuilder::Entry(off[3], 0, 'n', "\n");
  file += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TReaderOver r(file);
  ASSERT_EQ(r.Reader.State(), 0);
  for (int n = 1; n <= 3; ++n) EXPECT_NE(r.Reader.GetObjectText(n), "") << n;
  EXPECT_NE(Body(r.Reader, 3).find("/MediaBox"), std::string::npos);
}

TEST(SmartPDFReader, CommentLinesBetweenEntriesAreNoEntries) {
  // A short comment line and one longer than any block the reader takes, between entries.
  for (const std::string comment : {std::string("% a note"), "% " + std::string(200000, '3')}) {
    TPdfFixtureBuilder b = MinimalDocument();
    std::map<int32_t, int64_t> off;
    std::string file = b.Body(off);
    const int64_t xref = static_cast<int64_t>(file.size());
    file += "xref\n0 4\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f') + comment + "\r\n" +
            TPdfFixtureBuilder::Entry(off[1], 0, 'n') + comment + "\n" + TPdfFixtureBuilder::Entry(off[2], 0, 'n') +
            TPdfFixtureBuilder::Entry(off[3], 0, 'n');
    file += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TReaderOver r(file);
    ASSERT_EQ(r.Reader.State(), 0) << comment.size();
    EXPECT_NE(Body(r.Reader, 1).find("/Catalog"), std::string::npos) << comment.size();
    EXPECT_NE(Body(r.Reader, 3).find("/MediaBox"), std::string::npos) << comment.size();
  }
}

TEST(SmartPDFReader, StartXRefAFewBytesEarlyStillFindsTheTable) {
  const std::string good = MinimalDocument().WithTable("/Root 1 0 R");
  const size_t sx = good.rfind("startxref\n");
  const int64_t xref = std::stoll(good.substr(sx + 10));
  // startxref is moved back 0 to 9 bytes ahead of "xref", and each case must still be usable with
  // object 3 found.
  for (int early = 0; early <= 9; ++early) {
    const std::string file = good.substr(0, sx) + "startxref\n" + std::to_string(xref - early) + "\n%%EOF\n";
    TReaderOver r(file);
    EXPECT_EQ(r.Reader.State(), 0) << early;
    EXPECT_NE(r.Reader.GetObjectText(3), "") << early;
  }
}

TEST(SmartPDFReader, NewestSectionWinsAndOlderTrailersAreSearched) {
  TPdfFixtureBuilder b = MinimalDocument();
  b.Add(5, "(old)");
  const std::string base = b.WithTable("/Root 1 0 R /Info 4 0 R");
  // Object 5 is replaced in the update and object 4, named by the older /Info, appears only there.
  const std::string file = AppendUpdate(base, {{5, "(new)"}, {4, "<< /Title (t) >>"}}, "");
  TReaderOver r(file);
  ASSERT_EQ(r.Reader.State(), 0);
  EXPECT_EQ(r.Reader.Trailers().size(), 2u);
  EXPECT_EQ(Body(r.Reader, 5), "(new)");
  // /Root and /Info only in the older trailer.
  ASSERT_NE(r.Reader.TrailerDictionary("Root"), nullptr);
  ASSERT_NE(r.Reader.TrailerDictionary("Info"), nullptr);
  // The newest trailer has no /Root of its own, so the non-null TrailerDictionary("Root") above
  // must have come from the older one.
  EXPECT_EQ(r.Reader.LatestTrailer()->GetValue("Root", false), nullptr);
}

TEST(SmartPDFReader, BrokenAndLoopingChains) {
  const std::string base = MinimalDocument().WithTable("/Root 1 0 R");
  const size_t sx = base.rfind("startxref\n");
  const std::string xref = base.substr(sx + 10, base.find('\n', sx + 10) - sx - 10);
  // Extra is inserted just ahead of the first "/Root 1 0 R" in the file, i.e. inside the trailer
  // dictionary.
  auto withTrailer = [&](const std::string& Extra) {
    std::string f = base;
    const size_t t = f.find("/Root 1 0 R");
    return f.insert(t, Extra + " ");
  };
  struct TCase {
    const char* Name;
    std::string File;
    int32_t State;
  } cases[] = {
      {"/Prev at garbage", withTrailer("/Prev 20"), 2},
      {"/Prev past the end", withTrailer("/Prev 99999999"), 2},
      {"/Prev to itself", withTrailer("/Prev " + xref), 0},
      {"no startxref", base.substr(0, sx), 2},
      {"startxref 0", base.substr(0, sx) + "startxref\n0\n%%EOF\n", 2},
  };
  for (const TCase& c : cases) {
    TReaderOver r(c.File);
    EXPECT_EQ(r.Reader.State(), c.State) << c.Name;
  }
  // Two sections whose /Prev entries name each other.
  const std::string first = MinimalDocument().WithTable("/Root 1 0 R /Prev 0000000000");
  std::string loop = AppendUpdate(first, {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"}}, "");
  const size_t second = loop.rfind("startxref\n");
  const std::string secondOffset = loop.substr(second + 10, loop.find('\n', second + 10) - second - 10);
  // Now the first trailer's /Prev names the second section, whose /Prev names the first, so the
  // walk must stop after 2 trailers.
  loop.replace(loop.find("/Prev 0000000000"), 16, "/Prev " + std::string(10 - secondOffset.size(), '0') + secondOffset);
  TReaderOver r(loop);
  EXPECT_EQ(r.Reader.State(), 0);
  EXPECT_EQ(r.Reader.Trailers().size(), 2u);
  EXPECT_EQ(Body(r.Reader, 3), Norm("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"));
}

TEST(SmartPDFReader, RepairsATableNumberedFromOne) {
  // The table was written starting at object 1: entry 0 holds object 1's free head and every
  // object sits one slot too high.
  TPdfFixtureBuilder b = MinimalDocument();
  std::map<int32_t, int64_t> off;
  std::string file = b.Body(off);
  const int64_t xref = static_cast<int64_t>(file.size());
  // Entry 0 is "0 0 f" and the real free head sits in slot 1, so objects 1 to 3 occupy slots 2 to
  // 4 of a five-entry table.
  file += "xref\n0 5\n" + TPdfFixtureBuilder::Entry(0, 0, 'f', " \n") + TPdfFixtureBuilder::Entry(0, 65535, 'f', " \n") +
          TPdfFixtureBuilder::Entry(off[1], 0, 'n', " \n") + TPdfFixtureBuilder::Entry(off[2], 0, 'n', " \n") +
          TPdfFixtureBuilder::Entry(off[3], 0, 'n', " \n");
  file += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TReaderOver r(file);
  ASSERT_EQ(r.Reader.State(), 0);
  // After the repair the highest number is 3, not the 4 the raw table would give.
  EXPECT_EQ(r.Reader.HighestObjectNumber(), 3);
  EXPECT_NE(Body(r.Reader, 1).find("/Catalog"), std::string::npos);
  EXPECT_EQ(Body(r.Reader, 3), Norm("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"));
}

// ---- Stream data ---------------------------------------------------------------------------

TEST(SmartPDFReader, StreamLengthRepairs) {
  // A stream whose /Length cannot be used keeps its data up to "endstream" (line end included),
  // as the whole-file document reads it: copying it as a dictionary without data would lose it.
  struct TCase {
    const char* Name;
    std::string Object;
    std::string Data;  // "<none>" for a plain dictionary
  } cases[] = {
      {"exact", "<< /Length 10 >>\nstream\n0123456789\nendstream", "0123456789"},
      {"CR LF after keyword", "<< /Length 4 >>\nstream\r\nabcd\r\nendstream", "abcd"},
      {"4 bytes short", "<< /Length 6 >>\nstream\n0123456789\nendstream", "0123456789\n"},
      {"past endstream", "<< /Length 40 >>\nstream\n0123456789\nendstream", "0123456789\n"},
      {"indirect length", "<< /Length 5 0 R >>\nstream\n0123456789\nendstream", "0123456789"},
      {"length names itself", "<< /Length 4 0 R >>\nstream\n0123456789\nendstream", "0123456789\n"},
      {"no line end after keyword", "<< /Length 10 >>\nstream0123456789\nendstream", "0123456789"},
      {"not a number", "<< /Length /X >>\nstream\n0123456789\nendstream", "0123456789\n"},
      {"no endstream at all", "<< /Length 10 >>\nstream\n0123456789\n", "0123456789"},
      {"keyword after endobj", "<< /Length 10 >>\nendobj\nstream\n0123456789\nendstream", "<none>"},
  };
  for (const TCase& c : cases) {
    TPdfFixtureBuilder b = MinimalDocument();
    b.Add(4, c.Object);
    // Object 5 holds 10, the target of the "indirect length" case; in "length names itself" the
    // /Length is 4 0 R, the stream object itself, so no value comes of it.
    b.Add(5, "10");
    TReaderOver r(b.WithTable("/Root 1 0 R"));
    ASSERT_EQ(r.Reader.State(), 0) << c.Name;
    TPDFObject* obj = r.Reader.GetObject(4);
    auto* stream = PDFCast<TPDFStream>(obj);
    // When the "stream" keyword comes after "endobj", the object ends there and must read as a
    // dictionary, not a stream.
    if (c.Data == "<none>") {
      EXPECT_EQ(stream, nullptr) << c.Name;
      EXPECT_NE(PDFCast<TPDFDictionary>(obj), nullptr) << c.Name;
    } else {
      ASSERT_NE(stream, nullptr) << c.Name;
      EXPECT_EQ(stream->Data, c.Data) << c.Name;
    }
  }
}

// ---- Cache ---------------------------------------------------------------------------------

TEST(SmartPDFReader, CacheKeepsTheLastHundredObjects) {
  TPdfFixtureBuilder b = MinimalDocument();
  // Objects 4 to 110 are each a one-number array, so every fetch below names a distinct object.
  for (int n = 4; n <= 110; ++n) b.Add(n, "[" + std::to_string(n) + "]");
  TReaderOver r(b.WithTable("/Root 1 0 R"));
  TPDFObject* first = r.Reader.GetObject(4);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(r.Reader.GetObject(4), first);  // a hit
  // Together with object 4 this fetches objects 4 to 103: exactly 100 distinct objects, still
  // within the cache.
  for (int n = 5; n <= 103; ++n) r.Reader.GetObject(n);  // 100 distinct objects so far
  EXPECT_EQ(r.Reader.GetObject(4), first);
  // Object 4 was hit again just above, yet fetching object 104 still evicts it: the test expects
  // eviction in order of first entry, not of last use.
  r.Reader.GetObject(104);  // the 101st evicts the oldest
  TPDFObject* again = r.Reader.GetObject(4);
  // The re-fetched object is a new parse with a different address, though its text is the same.
  EXPECT_NE(again, first);
  EXPECT_EQ(TextOf(again), Norm("[4]"));
  // With a pool of the caller's, the object is parsed fresh into that pool.
  TPDFStructure pool;
  TPDFObject* own = r.Reader.GetObject(50, &pool);
  // A caller's pool bypasses the cache: the object belongs to that pool and carries its object
  // number.
  EXPECT_EQ(own->Owner, &pool);
  EXPECT_EQ(own->ObjectNumber, 50);
}

// ---- Cross-reference streams, object streams and hybrid files ------------------------------

// A file whose objects 4 and 5 live in object stream 6; cross-reference stream 7.
std::string ObjectStreamFile(const std::string& ObjStmDictExtra, int32_t ContainerOf4 = 6) {
  TPdfFixtureBuilder b = MinimalDocument();
  // The pair list "4 0 5 7 " is 8 characters, which is /First 8; object 4 "(four)" starts at 0
  // past /First and, after "(four) " (7 characters), object 5 starts at 7.
  const std::string objs = "4 0 5 7 (four) [5 (five)]";
  const std::string data = TPdfFixtureBuilder::Deflate(objs);
  b.Add(6, "<< /Type /ObjStm /N 2 /First 8 /Filter /FlateDecode /Length " + std::to_string(data.size()) + " " +
               ObjStmDictExtra + " >>\nstream\n" + data + "\nendstream");
  std::map<int32_t, int64_t> off;
  std::string file = b.Body(off);
  const int64_t xref = static_cast<int64_t>(file.size());
  // Rows follow /W [1 4 2]: type 0 is free, type 1 gives an offset, type 2 gives a containing
  // object stream and an index within it.
  std::string rows = TPdfFixtureBuilder::Row(0, 0, 65535);
  for (int n = 1; n <= 3; ++n) rows += TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(off[n]), 0);
  // Row for object 4: its container (6 by default, but any number a test passes) at index 0;
  // object 5 is index 1 of stream 6.
  rows += TPdfFixtureBuilder::Row(2, static_cast<uint32_t>(ContainerOf4), 0);
  rows += TPdfFixtureBuilder::Row(2, 6, 1);
  rows += TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(off[6]), 0);
  // The last row is the cross-reference stream itself, object 7, so /Size 8 covers rows 0 to 7.
  rows += TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(xref), 0);
  file += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
          " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

TEST(SmartPDFReader, CrossReferenceStreamAndObjectStream) {
  TReaderOver r(ObjectStreamFile(""));
  ASSERT_EQ(r.Reader.State(), 0);
  EXPECT_TRUE(r.Reader.HasXRefStream());
  EXPECT_TRUE(r.Reader.IsCompressedObject(4));
  EXPECT_EQ(r.Reader.ObjectGeneration(4), 0);
  EXPECT_EQ(Body(r.Reader, 4), "(four)");
  EXPECT_EQ(Body(r.Reader, 5), Norm("[5 (five)]"));
  EXPECT_EQ(r.Reader.GetObjectText(5), "[5 (five)]");
  ASSERT_NE(r.Reader.TrailerDictionary("Root"), nullptr);
}

TEST(SmartPDFReader, ObjectStreamEventIsRaisedOnceForEncryptedFiles) {
  std::string file = ObjectStreamFile("");
  // Mark the file as encrypted (the event only fires then); no real encryption here.
  file.replace(file.find("/Root 1 0 R"), 11, "/Root 1 0 R /Encrypt 3 0 R");
  const size_t sx = file.rfind("startxref\n");
  (void)sx;
  // The dictionary grew: fix /Length? It is unchanged (only the dictionary text changed).
  TReaderOver r(file);
  ASSERT_EQ(r.Reader.State(), 0);
  ASSERT_TRUE(r.Reader.Encrypted());
  int calls = 0;
  // The callback is expected once although objects 4 and 5 are both read from stream 6, so the
  // stream is decrypted and decoded only once.
  r.Reader.DecryptObjectStream = [&](int32_t Number, TPDFStream* Stream) {
    ++calls;
    EXPECT_EQ(Number, 6);
    ASSERT_NE(Stream, nullptr);
  };
  EXPECT_EQ(Body(r.Reader, 4), "(four)");
  EXPECT_EQ(Body(r.Reader, 5), Norm("[5 (five)]"));
  EXPECT_EQ(calls, 1);
}

TEST(SmartPDFReader, SelfReferencesEnd) {
  // Object 4 claims to live in object stream 4 (itself); object stream 6 has its /Length in
  // object 5, which lives inside object stream 6.
  {
    // Object 4 is said to live in object stream 4, so resolving it points back to itself.
    TReaderOver r(ObjectStreamFile("", 4));
    // The self-reference must end in null, not in endless recursion.
    EXPECT_EQ(Body(r.Reader, 4), "null");
  }
  {
    std::string file = ObjectStreamFile("");
    TReaderOver r(file);
    EXPECT_EQ(Body(r.Reader, 5), Norm("[5 (five)]"));
  }
  {
    // /Length of the object stream is 5 0 R, and 5 is inside that stream.
    TPdfFixtureBuilder b = MinimalDocument();
    // Same layout as ObjectStreamFile: /First 8, "(four)" at 0 and "12" at 7 past /First.
    const std::string data = TPdfFixtureBuilder::Deflate("4 0 5 7 (four) 12");
    b.Add(6, "<< /Type /ObjStm /N 2 /First 8 /Filter /FlateDecode /Length 5 0 R >>\nstream\n" + data + "\nendstream");
    std::map<int32_t, int64_t> off;
    std::string file = b.Body(off);
    const int64_t xref = static_cast<int64_t>(file.size());
    std::string rows = TPdfFixtureBuilder::Row(0, 0, 65535);
    for (int n = 1; n <= 3; ++n) rows += TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(off[n]), 0);
    // Objects 4 and 5 are both type 2 rows in stream 6, at index 0 and 1.
    rows += TPdfFixtureBuilder::Row(2, 6, 0) + TPdfFixtureBuilder::Row(2, 6, 1) +
            TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(off[6]), 0) + TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(xref), 0);
    file += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
            " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TReaderOver r(file);
    ASSERT_EQ(r.Reader.State(), 0);
    // The /Length being read gives no value; the data runs up to "endstream" and the objects are
    // found.
    EXPECT_EQ(Body(r.Reader, 4), "(four)");
    EXPECT_EQ(Body(r.Reader, 5), "12");
  }
}

TEST(SmartPDFReader, HybridFileFollowsXRefStmWithTableEntriesWinning) {
  // Objects 1-3 and 8 in the table; object 4 (compressed) and a conflicting entry for object 2 only
  // in the hidden cross-reference stream.
  TPdfFixtureBuilder b = MinimalDocument();
  const std::string data = TPdfFixtureBuilder::Deflate("4 0 (four)");
  b.Add(6, "<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length " + std::to_string(data.size()) +
               " >>\nstream\n" + data + "\nendstream");
  b.Add(8, "(eight)");
  std::map<int32_t, int64_t> off;
  std::string file = b.Body(off);
  const int64_t stm = static_cast<int64_t>(file.size());
  // The hidden stream's /Index [2 3] covers objects 2 to 4: object 2 at the bogus offset 12345,
  // object 3 free, object 4 at index 0 of stream 6.
  std::string rows = TPdfFixtureBuilder::Row(1, 12345, 0) + TPdfFixtureBuilder::Row(0, 0, 0) + TPdfFixtureBuilder::Row(2, 6, 0);
  file += "7 0 obj\n<< /Type /XRef /Size 9 /Index [2 3] /W [1 4 2] /Length " + std::to_string(rows.size()) +
          " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  const int64_t xref = static_cast<int64_t>(file.size());
  // The table covers 0 to 3, 6 and 8, so object 4 can come only from the stream /XRefStm names.
  file += "xref\n0 4\n" + TPdfFixtureBuilder::Entry(0, 65535, 'f', " \n");
  for (int n = 1; n <= 3; ++n) file += TPdfFixtureBuilder::Entry(off[n], 0, 'n', " \n");
  file += "6 1\n" + TPdfFixtureBuilder::Entry(off[6], 0, 'n', " \n");
  file += "8 1\n" + TPdfFixtureBuilder::Entry(off[8], 0, 'n', " \n");
  file += "trailer\n<< /Size 9 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>\nstartxref\n" + std::to_string(xref) +
          "\n%%EOF\n";
  TReaderOver r(file);
  ASSERT_EQ(r.Reader.State(), 0);
  EXPECT_EQ(Body(r.Reader, 4), "(four)");
  EXPECT_NE(Body(r.Reader, 2).find("/Pages"), std::string::npos);  // the table's entry won
  EXPECT_EQ(Body(r.Reader, 8), "(eight)");
  EXPECT_EQ(r.Reader.Trailers().size(), 1u);  // the hidden stream adds no trailer
  // The newest section is a classic table, so HasXRefStream is false though a stream was read.
  EXPECT_FALSE(r.Reader.HasXRefStream());
}

TEST(SmartPDFReader, OlderStreamSectionWithoutIndexIsNotReadToTheEnd) {
  // Two cross-reference stream sections, the older one without /Index, far apart in a file of a
  // few MB: the reader must read each section once, not the file again and again.
  TPdfFixtureBuilder b = MinimalDocument();
  // A string of 3 MB of "x" puts the older section far from the newer one.
  b.Add(4, "(" + std::string(3 << 20, 'x') + ")");
  // The older section is a cross-reference stream without /Index, so its rows run from object 0 up
  // to its /Size.
  const std::string older = b.WithXRefStream("/Root 1 0 R");
  const size_t sx = older.rfind("startxref\n");
  const std::string olderOffset = older.substr(sx + 10, older.find('\n', sx + 10) - sx - 10);
  std::string file = older;
  const int64_t off5 = static_cast<int64_t>(file.size());
  file += "5 0 obj\n(update)\nendobj\n";
  const int64_t xref = static_cast<int64_t>(file.size());
  const std::string rows = TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(off5), 0) +
                           TPdfFixtureBuilder::Row(1, static_cast<uint32_t>(xref), 0);
  file += "6 0 obj\n<< /Type /XRef /Size 7 /Index [5 2] /W [1 4 2] /Prev " + olderOffset + " /Length " +
          std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) +
          "\n%%EOF\n";
  TReaderOver r(file);
  ASSERT_EQ(r.Reader.State(), 0);
  EXPECT_EQ(Body(r.Reader, 5), "(update)");
  EXPECT_NE(Body(r.Reader, 1).find("/Catalog"), std::string::npos);
  // Under 512 KB read from a file of over 3 MB shows that neither section is read again nor the
  // body read through.
  EXPECT_LT(r.Stream.BytesRead, 512 * 1024) << "file of " << file.size() << " bytes";
}

TEST(SmartPDFReader, OversizedCountsFromTheFileAreCut) {
  const std::string base = MinimalDocument().WithTable("/Root 1 0 R");
  struct TCase {
    const char* Name;
    std::string File;
  } cases[] = {
      {"huge subsection count", [&] {
         std::string f = base;
         // 4000000000 does not fit in a 32-bit signed count.
         f.replace(f.find("xref\n0 4"), 8, "xref\n0 4000000000");
         return f;
       }()},
      {"huge subsection start", [&] {
         std::string f = base;
         // 2147483000 plus 4 lies within a few hundred of the largest 32-bit signed value.
         f.replace(f.find("xref\n0 4"), 8, "xref\n2147483000 4");
         return f;
       }()},
      {"stream /Size without /Index", MinimalDocument().WithXRefStream("/Root 1 0 R").replace(
                                          MinimalDocument().WithXRefStream("/Root 1 0 R").find("/Size 5"), 7, "/Size 2147483647")},
      {"stream /Index far out", [&] {
         std::string f = MinimalDocument().WithXRefStream("/Root 1 0 R /Index [8388000 5 4000000000 3]");
         return f;
       }()},
      {"wide /W", [&] {
         std::string f = MinimalDocument().WithXRefStream("/Root 1 0 R");
         // A 99-byte middle field is far wider than any offset.
         f.replace(f.find("/W [1 4 2]"), 10, "/W [1 99 9]");
         return f;
       }()},
  };
  for (const TCase& c : cases) {
    TReaderOver r(c.File);
    // Each case must keep the highest object number at most 1 << 20 (1048576).
    EXPECT_LE(r.Reader.HighestObjectNumber(), 1 << 20) << c.Name;
    // Reading objects 0 to 5 of each file only has to end without a crash; the results are not
    // checked.
    for (int n = 0; n < 6; ++n) (void)Body(r.Reader, n);
  }
  // An object stream whose /N claims more objects than its list holds: the pairs that are there
  // are used.
  std::string f = ObjectStreamFile("");
  // "/N 9" replaces "/N 2" at the same length, so no offset in the file moves.
  f.replace(f.find("/N 2"), 4, "/N 9");  // same length keeps offsets
  TReaderOver r(f);
  EXPECT_EQ(Body(r.Reader, 4), "(four)");
  EXPECT_EQ(Body(r.Reader, 5), Norm("[5 (five)]"));
}

// ---- PrepareTrailer ------------------------------------------------------------------------

TEST(SmartPDFReader, PrepareTrailerOnACrossReferenceStream) {
  const std::string file = MinimalDocument().WithXRefStream(
      "/Root 1 0 R /Info 3 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] "
      "/Encrypt 9 0 R /Prev 0 /Index [0 5] /DecodeParms << /Columns 7 >>");
  TReaderOver r(file);
  ASSERT_EQ(r.Reader.State(), 0);
  int refreshed = 0;
  // The callback only counts calls; with an /ID already present it must not be called.
  r.Reader.RefreshID = [&](TSmartPDFReader&) { ++refreshed; };
  r.Reader.PrepareTrailer();
  TPDFDictionary* t = r.Reader.LatestTrailer();
  for (const char* kept : {"Size", "Root", "Info", "ID", "Encrypt"}) EXPECT_NE(t->GetValue(kept, false), nullptr) << kept;
  for (const char* gone : {"Type", "W", "Index", "Filter", "DecodeParms", "Length", "Prev"})
    EXPECT_EQ(t->GetValue(gone, false), nullptr) << gone;
  // /Size is set anew from the highest object number plus one.
  EXPECT_EQ(t->GetInteger("Size", 0), r.Reader.HighestObjectNumber() + 1);
  auto* id = PDFCast<TPDFArray>(t->GetValue("ID", false));
  ASSERT_NE(id, nullptr);
  // The first /ID element is kept as it was; the second is replaced by a new 16-byte string that
  // differs from it.
  EXPECT_EQ(id->GetItem(0)->WriteToString(), "<00112233445566778899AABBCCDDEEFF>");
  auto* second = PDFCast<TPDFString>(id->GetItem(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Value.size(), 16u);
  EXPECT_NE(second->WriteToString(), "<00112233445566778899AABBCCDDEEFF>");
  EXPECT_EQ(refreshed, 0);
}

TEST(SmartPDFReader, PrepareTrailerIDRules) {
  // Without /ID: a new one, and the event; but never on an encrypted file (its keys were made
  // without an /ID). /Info and /Root come from an older trailer.
  struct TCase {
    const char* Name;
    std::string Extra;
    bool ExpectID;
    int Refreshed;
  } cases[] = {
      {"plain without /ID", "", true, 1},
      {"encrypted without /ID", "/Encrypt 9 0 R", false, 0},
  };
  for (const TCase& c : cases) {
    const std::string base = MinimalDocument().WithTable("/Root 1 0 R /Info 2 0 R " + c.Extra);
    // The update's trailer holds /Size 10 and /Prev but neither /Root nor /Info, so both must be
    // taken from the older trailer.
    TReaderOver r(AppendUpdate(base, {{4, "(x)"}}, ""));
    ASSERT_EQ(r.Reader.State(), 0) << c.Name;
    int refreshed = 0;
    r.Reader.RefreshID = [&](TSmartPDFReader&) { ++refreshed; };
    r.Reader.PrepareTrailer();
    TPDFDictionary* t = r.Reader.LatestTrailer();
    EXPECT_EQ(t->GetValue("ID", false) != nullptr, c.ExpectID) << c.Name;
    EXPECT_EQ(refreshed, c.Refreshed) << c.Name;
    ASSERT_NE(PDFCast<TPDFIndRef>(t->GetValue("Root", false)), nullptr) << c.Name;
    ASSERT_NE(PDFCast<TPDFIndRef>(t->GetValue("Info", false)), nullptr) << c.Name;
    EXPECT_EQ(t->GetValue("Prev", false), nullptr) << c.Name;
    // The highest object is 4, the update's own, so /Size becomes 5 instead of the 10 the update
    // wrote.
    EXPECT_EQ(t->GetInteger("Size", 0), 5) << c.Name;
    if (c.ExpectID) {
      auto* id = PDFCast<TPDFArray>(t->GetValue("ID", false));
      ASSERT_NE(id, nullptr);
      EXPECT_EQ(id->GetCount(), 2);
      // A new /ID holds the same string twice.
      EXPECT_EQ(TextOf(id->GetItem(0)), TextOf(id->GetItem(1)));
    }
  }
  // No /Info anywhere: removed.
  TReaderOver r(MinimalDocument().WithTable("/Root 1 0 R"));
  r.Reader.PrepareTrailer();
  EXPECT_EQ(r.Reader.LatestTrailer()->GetValue("Info", false), nullptr);
}

TEST(SmartPDFReader, CorpusFilesAgreeWithQpdfOnTheirPageCount) {
  // A quick sample (the full comparison with the whole-file reader is in the security tests):
  // the catalog's /Pages /Count of files qpdf reads without rebuilding.
  ORV_REQUIRE_CORPUS();
  int checked = 0;
  for (const auto& e : orvtest::CorpusManifest()) {
    // Only unencrypted files of up to 2000000 bytes are taken, that qpdf reads without rebuilding
    // and whose page count qpdf and pdfinfo agree on.
    if (e.encrypted || e.qpdf_rebuilt || e.qpdf_pages < 1 || e.qpdf_pages != e.pdfinfo_pages || e.bytes > 2000000) continue;
    // At most 60 files are compared, to keep the sample quick.
    if (checked >= 60) break;
    plat::TMemoryStream s(orvtest::ReadFileBytes(e.Path()));
    TSmartPDFReader r(s);
    // Files the reader finds unusable, or whose catalog has no /Pages, are skipped and not
    // counted.
    if (r.State() != 0) continue;
    TPDFDictionary* root = r.TrailerDictionary("Root");
    auto* pages = root ? PDFCast<TPDFDictionary>(root->GetValue("Pages", true)) : nullptr;
    if (!pages) continue;
    ++checked;
    EXPECT_EQ(pages->GetInteger("Count", -1), e.qpdf_pages) << e.file;
  }
  std::printf("%d corpus files compared\n", checked);
}

}  // namespace
