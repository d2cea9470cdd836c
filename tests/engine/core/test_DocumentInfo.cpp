// Document information and its XMP mirror, custom keys and the version text of the whole-file
// document; after a save the information and the packet read back in pdfinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DocumentInfoFixture.h"
#include "engine/core/OrvelPDFTextCodecs.h"

namespace {

using orvtest::DocumentWith;
using orvtest::LoadDocument;
using orvtest::StreamBody;
using orvtest::Text;
using orvtest::XmpValue;

// Passes false, so an indirect entry comes back as its reference and not as the resolved value.
// The SetInfo tests rely on this to check whether an entry stayed indirect.
TPDFObject* InfoValue(TPDFDocument& Doc, const char* Key) { return Doc.GetInfoDictionary()->GetValue(Key, false); }

// Resolves /Metadata and returns the stored, undecoded bytes. The "(no stream)" marker lets a
// before/after comparison work even when the catalog has no packet stream.
std::string MetadataData(TPDFDocument& Doc) {
  auto* stream = PDFCast<TPDFStream>(Doc.GetRoot()->GetValue("Metadata", true));
  return stream ? stream->Data : "(no stream)";
}

// Titles in the three kinds of text a PDF text string takes: ASCII, Latin (PDFDocEncoding) and
// text that needs UTF-16BE.
struct TitleCase {
  // Label printed by SCOPED_TRACE, so a failure names the kind of title.
  const char* What;
  // What SetInfo receives.
  std::u16string Title;
  // What the XMP packet and pdfinfo -enc UTF-8 are expected to show.
  std::string Utf8;
  std::string Stored;  // the bytes of the /Title string
};
// Shared by the in-memory test and the pdfinfo test, so both check the same three encodings.
const std::vector<TitleCase> kTitles = {
    {"ascii", u"Annual report 2024", "Annual report 2024", "Annual report 2024"},
    {"latin", u"Café déjà vu – Ærø", "Café déjà vu – Ærø", "Caf\xE9 d\xE9j\xE0 vu \x85 \xC6r\xF8"},
    {"chinese", u"中文标题", "中文标题", std::string("\xFE\xFF\x4E\x2D\x65\x87\x68\x07\x98\x98", 10)},
};

// The value pdfinfo prints for Field ("Title"), without the padding; "<absent>" when not printed.
std::string PdfinfoField(const std::string& Output, const std::string& Field) {
  // The leading newline makes the label match only at the start of a line, so "Title" cannot match
  // inside another field's name.
  const std::string label = "\n" + Field + ":";
  // Prefixing the output with a newline lets the first line match the label too. Example: "Title:
  // Foo\nAuthor: x" becomes "\nTitle:   Foo\n...", the label is found at 0, the spaces are skipped
  // and "Foo" is returned.
  const std::string text = "\n" + Output;
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return "<absent>";
  std::size_t start = text.find_first_not_of(' ', at + label.size());
  // If the value is on the last line with no newline, end is npos and substr takes the rest of the
  // text.
  const std::size_t end = text.find('\n', start);
  return text.substr(start, end - start);
}

// The XMP packet pdfinfo -meta prints.
std::string PdfinfoPacket(const std::string& Output) {
  // Returns an empty string when no packet is printed, so XmpValue then sees no properties.
  const std::size_t at = Output.find("<?xpacket begin");
  if (at == std::string::npos) return {};
  const std::string end = "<?xpacket end=\"w\"?>";
  const std::size_t stop = Output.find(end, at);
  // The result includes the end marker. If the marker is missing, everything from the begin marker
  // to the end of the output is returned.
  return stop == std::string::npos ? Output.substr(at) : Output.substr(at, stop + end.size() - at);
}

// ---- Reading ----------------------------------------------------------------------------------

TEST(DocumentInfo, GetInfoReadsStringsAndStreamsAndNothingElse) {
  // The Keywords value is a FlateDecode stream, so GetInfo must decode stream data, not read its
  // raw bytes.
  const std::string flate = orvtest::TPdfFixtureBuilder::Deflate("From a stream");
  // Extra objects are numbered from 4: object 4 is the information dictionary, 5 the indirect
  // string and 6 the stream.
  auto doc = LoadDocument(DocumentWith(
      "", {"<< /Title <FEFF0041004200E9> /Author (Caf\\351) /Subject 5 0 R /Keywords 6 0 R /Creator 12 /Producer /Name >>",
           "(Indirect subject)", StreamBody(flate, "/Filter /FlateDecode")},
      "/Info 4 0 R"));
  // Title is a hexadecimal UTF-16BE string with a byte-order mark and Author an octal-escaped
  // PDFDocEncoding string. A number, a name and a missing key all read as an empty string.
  const std::vector<std::pair<const char*, std::u16string>> cases = {
      {"Title", u"ABé"}, {"Author", u"Café"}, {"Subject", u"Indirect subject"}, {"Keywords", u"From a stream"},
      {"Creator", u""},  {"Producer", u""},   {"ModDate", u""},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(doc->GetInfo(key), expected) << key;
}

TEST(DocumentInfo, GetInfoWithoutInfoDictionaryCreatesOne) {
  // The fixture has no /Info, which the ASSERT on the next line confirms.
  auto doc = LoadDocument(DocumentWith(""));
  ASSERT_EQ(doc->Trailer->GetValue("Info", false), nullptr);
  int32_t largest = 0;
  // The largest number is taken before GetInfo runs, because GetInfo adds the new dictionary.
  for (const auto& obj : doc->IndObjects) largest = std::max(largest, obj->Number);
  EXPECT_EQ(doc->GetInfo("Title"), u"");
  // Reading made a new indirect dictionary one above the largest number.
  const std::string expected = std::to_string(largest + 1) + " 0 R";
  EXPECT_EQ(Text(doc->Trailer->GetValue("Info", false)), expected);
  ASSERT_NE(doc->GetIndObj(largest + 1), nullptr);
  // The trailer's reference and the cached dictionary must be the same object, not two copies.
  EXPECT_EQ(doc->GetIndObj(largest + 1)->GetParsed(), doc->GetInfoDictionary());
}

// ---- Setting and the XMP mirror ---------------------------------------------------------------

TEST(DocumentInfo, SetInfoStoresTextStringsAndMirrorsTheTitle) {
  for (const TitleCase& c : kTitles) {
    SCOPED_TRACE(c.What);
    // A fresh document for each title, with no information dictionary and no packet, so SetInfo
    // has to create both.
    auto doc = LoadDocument(DocumentWith("", {}, ""));
    doc->SetInfo("Title", c.Title);
    auto* stored = PDFCast<TPDFString>(InfoValue(*doc, "Title"));
    ASSERT_NE(stored, nullptr);
    // Compares raw bytes: the Latin title is stored as one byte per character, and the Chinese
    // title with the FE FF marker and UTF-16BE units.
    EXPECT_EQ(stored->Value, c.Stored);
    EXPECT_EQ(doc->GetInfo("Title"), c.Title);
    // A new packet in a new /Metadata stream: typed, uncompressed, reachable from the catalog.
    const std::string packet = doc->GetXMP();
    EXPECT_EQ(XmpValue(packet, "dc:title"), c.Utf8);
    auto* meta = PDFCast<TPDFStream>(doc->GetRoot()->GetValue("Metadata", true));
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->IsIndirect);
    // Without /Filter the stream data is the packet text itself, which the next check compares
    // byte for byte.
    EXPECT_EQ(meta->Dictionary->GetValue("Filter", false), nullptr);
    EXPECT_EQ(meta->Data, packet);
  }
}

TEST(DocumentInfo, EachStandardKeyGoesToItsOwnXmpProperty) {
  auto doc = LoadDocument(DocumentWith(""));
  struct Case {
    const char* Key;
    std::u16string Value;
    const char* Element;
    std::string Expected;
  };
  // Author is the document's creator (dc:creator); Creator is the tool (xmp:CreatorTool).
  const std::vector<Case> cases = {
      {"Title", u"The title", "dc:title", "The title"},
      {"Author", u"Jane Roe", "dc:creator", "Jane Roe"},
      {"Subject", u"What it is about", "dc:description", "What it is about"},
      {"Keywords", u"one, two", "pdf:Keywords", "one, two"},
      {"Creator", u"Some editor", "xmp:CreatorTool", "Some editor"},
      {"Producer", u"Some library", "pdf:Producer", "Some library"},
      {"CreationDate", u"D:20240131235959+01'00'", "xmp:CreateDate", "2024-01-31T23:59:59+01:00"},
      {"ModDate", u"D:20240201120000Z", "xmp:ModifyDate", "2024-02-01T12:00:00Z"},
  };
  // All keys are set before the packet is read once, so later settings must not drop earlier
  // properties.
  for (const Case& c : cases) doc->SetInfo(c.Key, c.Value);
  const std::string packet = doc->GetXMP();
  for (const Case& c : cases) {
    EXPECT_EQ(doc->GetInfo(c.Key), c.Value) << c.Key;
    EXPECT_EQ(XmpValue(packet, c.Element), c.Expected) << c.Key;
  }
  // Another key changes the information dictionary only.
  doc->SetInfo("Company", u"ACME");
  EXPECT_EQ(doc->GetInfo("Company"), u"ACME");
  // A non-standard key must not appear anywhere in the packet text.
  EXPECT_EQ(doc->GetXMP().find("ACME"), std::string::npos);
  // Setting values again does not grow the packet.
  const std::size_t size = doc->GetXMP().size();
  // Alternates between two values, then restores the first. An equal size shows each property was
  // replaced rather than appended.
  for (int i = 0; i < 5; ++i) doc->SetInfo("Title", i % 2 ? u"Title A" : u"Title B");
  doc->SetInfo("Title", u"The title");
  EXPECT_EQ(doc->GetXMP().size(), size);
}

TEST(DocumentInfo, SetInfoReplacesStringsInPlaceAndEmptiesStreams) {
  // Object 5 is an indirect string and object 6 a stream. Author is a hexadecimal string and
  // Keywords a number.
  auto doc = LoadDocument(DocumentWith(
      "", {"<< /Title 5 0 R /Subject 6 0 R /Author <416263> /Keywords 7 >>", "(Old title)", StreamBody("Old subject")},
      "/Info 4 0 R"));
  doc->SetInfo("Title", u"New title");
  doc->SetInfo("Subject", u"New subject");
  doc->SetInfo("Author", u"New author");
  doc->SetInfo("Keywords", u"New keywords");
  // The indirect string stays indirect and takes the new bytes.
  EXPECT_EQ(Text(InfoValue(*doc, "Title")), "5 0 R");
  EXPECT_EQ(Text(doc->GetIndObj(5)->GetParsed()), "(New title)");
  // The stream is emptied and the key holds a new string.
  EXPECT_EQ(PDFCast<TPDFStream>(doc->GetIndObj(6)->GetParsed())->Data, "");
  EXPECT_EQ(Text(InfoValue(*doc, "Subject")), "(New subject)");
  // A hexadecimal string keeps its form; a number becomes a string.
  EXPECT_EQ(Text(InfoValue(*doc, "Author")), "<4E657720617574686F72>");
  EXPECT_EQ(Text(InfoValue(*doc, "Keywords")), "(New keywords)");
  // Every replaced value reads back through GetInfo, whatever form it took before.
  for (const char* key : {"Title", "Subject", "Author", "Keywords"}) EXPECT_EQ(doc->GetInfo(key).substr(0, 4), u"New ");
}

TEST(DocumentInfo, ExistingPacketIsUpdatedNeverLost) {
  // A valid packet with only pdf:Producer. The update must add dc:title and keep that property.
  const std::string good =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer>Old producer</pdf:Producer>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  // Cut off inside rdf:RDF, so the XML cannot be parsed.
  const std::string broken = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF";
  struct Case {
    const char* What;
    std::string Metadata;  // the body of object 5
    // When false, the stream's bytes must stay as they were loaded.
    bool Updated;          // whether the title reaches the packet
  };
  // A Flate-compressed packet and a /SubType spelling are still accepted. A broken packet, a
  // stream without /Type and data that fails to decode are all left untouched.
  const std::vector<Case> cases = {
      {"compressed packet", StreamBody(orvtest::TPdfFixtureBuilder::Deflate(good), "/Type /Metadata /Subtype /XML /Filter /FlateDecode"), true},
      {"misspelt SubType", StreamBody(good, "/Type /Metadata /SubType /XML"), true},
      {"packet that does not parse", StreamBody(broken, "/Type /Metadata /Subtype /XML"), false},
      {"stream without type", StreamBody(good), false},
      {"data that does not decode", StreamBody("not zlib at all", "/Type /Metadata /Subtype /XML /Filter /FlateDecode"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Object 4 is the information dictionary and object 5 the metadata stream named by the
    // catalog.
    auto doc = LoadDocument(DocumentWith("/Metadata 5 0 R", {"<< /Title (Old) >>", c.Metadata}, "/Info 4 0 R"));
    // Raw bytes before the change, which lets the not-updated cases compare exactly.
    const std::string before = MetadataData(*doc);
    doc->SetInfo("Title", u"New title");
    // The information dictionary changes in every case, even when the packet cannot be updated.
    EXPECT_EQ(doc->GetInfo("Title"), u"New title");
    EXPECT_EQ(Text(doc->GetRoot()->GetValue("Metadata", false)), "5 0 R");  // no second stream
    if (c.Updated) {
      const std::string packet = doc->GetXMP();
      EXPECT_EQ(XmpValue(packet, "dc:title"), "New title");
      EXPECT_EQ(XmpValue(packet, "pdf:Producer"), "Old producer");
      // A compressed packet is written back uncompressed, so its raw data equals the decoded
      // packet.
      EXPECT_EQ(MetadataData(*doc), packet);  // stored plain
    } else {
      EXPECT_EQ(MetadataData(*doc), before);
    }
  }
}

TEST(DocumentInfo, SetXmpMakesOrReusesTheMetadataStream) {
  auto doc = LoadDocument(DocumentWith(""));
  // With no /Metadata entry GetXMP returns an empty string.
  EXPECT_EQ(doc->GetXMP(), "");
  ASSERT_TRUE(doc->SetXMP("<x/>"));
  // Unresolved, so the reference itself can be compared after the second SetXMP.
  auto* ref = PDFCast<TPDFIndRef>(doc->GetRoot()->GetValue("Metadata", false));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(doc->GetXMP(), "<x/>");
  ASSERT_TRUE(doc->SetXMP("<y/>"));
  // The second call writes into the same object number instead of creating another stream.
  EXPECT_EQ(Text(doc->GetRoot()->GetValue("Metadata", false)), Text(ref));
  auto* stream = PDFCast<TPDFStream>(ref->Resolve());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Data, "<y/>");
  // /Length follows the new data: "<y/>" is 4 bytes.
  EXPECT_EQ(stream->Dictionary->GetInteger("Length", -1), 4);
  EXPECT_EQ(Text(stream->Dictionary->GetValue("Type", false)), "/Metadata");
  EXPECT_EQ(Text(stream->Dictionary->GetValue("Subtype", false)), "/XML");
}

// ---- Deleting ---------------------------------------------------------------------------------

TEST(DocumentInfo, DeleteInfoRemovesEntries) {
  // Company's value is an indirect stream, object 5.
  auto doc = LoadDocument(DocumentWith("", {"<< /Title (T) /Company 5 0 R /Source (S) >>", StreamBody("stream value")},
                                       "/Info 4 0 R"));
  EXPECT_TRUE(doc->DeleteInfo("Company"));
  // Deleting the key also empties the stream it referred to.
  EXPECT_EQ(PDFCast<TPDFStream>(doc->GetIndObj(5)->GetParsed())->Data, "");  // the stream is emptied first
  EXPECT_FALSE(doc->DeleteInfo("Company"));                                  // nothing left to remove
  EXPECT_FALSE(doc->DeleteInfo("Missing"));
  EXPECT_EQ(doc->GetInfoDictionary()->IndexOfKey("Company"), -1);
  // Title is standard, so only Source remains custom, quoted and without a trailing comma.
  EXPECT_EQ(doc->CustomInfoKeys(), "\"Source\"");
}

// An encrypted document (qpdf, AES-128) has its values in plain form in memory: the information
// entries change and are deleted, the packet stays as it is, and a save carries the changes.
// ---- Custom keys ------------------------------------------------------------------------------

TEST(DocumentInfo, CustomKeysAreQuotedAndCommaSeparated) {
  struct Case {
    const char* What;
    std::string Catalog;
    std::string Info;
    std::string InfoKeys;
    std::string CatalogKeys;
  };
  // The information keys are comma-separated with no trailing comma. The catalog keys end each
  // name with a comma, as in "\"X\",".
  const std::vector<Case> cases = {
      {"worked example", "/X 1", "<< /Title (a) /Company (b) /Source (c) >>", "\"Company\",\"Source\"", "\"X\","},
      {"standard keys only", "/PageMode /UseNone /OutputIntents [ ] /Lang (en)",
       "<< /Author (a) /CreationDate (D:2024) /ModDate (D:2024) >>", "", ""},
      // The test is a substring test over the key lists: beginnings of standard keys count as standard.
      {"beginnings of standard keys", "/Page 1 /Out 2 /Extra 3", "<< /T (t) /Mod (m) /Trapped /False >>", "\"Trapped\"",
       "\"Extra\","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The catalog text goes into the catalog dictionary, and Info becomes object 4.
    auto doc = LoadDocument(DocumentWith(c.Catalog, {c.Info}, "/Info 4 0 R"));
    EXPECT_EQ(doc->CustomInfoKeys(), c.InfoKeys);
    EXPECT_EQ(doc->CustomCatalogKeys(), c.CatalogKeys);
  }
}

// ---- Version ----------------------------------------------------------------------------------

TEST(DocumentInfo, RaiseVersionOnlyRaises) {
  struct Case {
    std::string Current, Wanted, Expected;
  };
  // A version is accepted only as a single digit, a dot and a single digit. "1.10", "17", "a.b",
  // "0.0" and "1,7" are all ignored, and a lower version never replaces a higher one. An empty
  // current version takes any accepted value.
  const std::vector<Case> cases = {
      {"1.4", "1.7", "1.7"}, {"1.7", "1.7", "1.7"}, {"1.7", "2.0", "2.0"}, {"1.4", "1.10", "1.4"},
      {"1.7", "1.5", "1.7"}, {"1.4", "17", "1.4"},  {"1.4", "a.b", "1.4"}, {"1.4", "0.0", "1.4"},
      {"", "1.3", "1.3"},    {"1.4", "1,7", "1.4"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, so VersionChanged reflects this call alone.
    TPDFDocument doc;
    doc.Version = c.Current;
    doc.RaiseVersion(c.Wanted);
    EXPECT_EQ(doc.Version, c.Expected) << c.Current << " raised by " << c.Wanted;
    // The flag is set only when the text actually changed; raising "1.7" to "1.7" leaves it clear.
    EXPECT_EQ(doc.VersionChanged, c.Expected != c.Current) << c.Current << " raised by " << c.Wanted;
  }
  TPDFDocument doc;
  // SetVersionText sets the text directly, without the raising rule, and marks it changed.
  doc.SetVersionText("1.3");
  EXPECT_EQ(doc.Version, "1.3");
  EXPECT_TRUE(doc.VersionChanged);
}

// ---- Read back by pdfinfo after a save --------------------------------------------------------

TEST(DocumentInfo, SavedInformationReadsBackInPdfinfo) {
  // The test needs pdfinfo on the system.
  ORV_REQUIRE_TOOL("pdfinfo");
  for (const TitleCase& c : kTitles) {
    SCOPED_TRACE(c.What);
    TPDFDocument doc;
    // A new document with its own information dictionary and no packet.
    doc.InitEmpty();
    doc.SetInfo("Title", c.Title);
    doc.SetInfo("Author", u"Zoë Müller");
    doc.SetInfo("Keywords", u"alpha, βeta");
    // saved then holds the written file's bytes.
    ORV_SAVE_OR_SKIP(saved, doc);
    orvtest::TempDir dir;
    const auto file = dir / "info.pdf";
    orvtest::WriteFileBytes(file, *saved);

    // -enc UTF-8 makes pdfinfo print text fields as UTF-8, so they compare with Utf8.
    const auto info = orvtest::RunTool({"pdfinfo", "-enc", "UTF-8", file.string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(PdfinfoField(info.out, "Title"), c.Utf8) << info.out;
    EXPECT_EQ(PdfinfoField(info.out, "Author"), "Zoë Müller") << info.out;
    EXPECT_EQ(PdfinfoField(info.out, "Keywords"), "alpha, βeta") << info.out;
    // Confirms that the packet SetInfo created was written out with the catalog.
    EXPECT_EQ(PdfinfoField(info.out, "Metadata Stream"), "yes") << info.out;

    // -meta prints the raw packet, which PdfinfoPacket cuts out of the output.
    const auto meta = orvtest::RunTool({"pdfinfo", "-meta", file.string()});
    ASSERT_EQ(meta.exit_code, 0) << meta.err;
    const std::string packet = PdfinfoPacket(meta.out);
    EXPECT_EQ(XmpValue(packet, "dc:title"), c.Utf8) << meta.out;
    EXPECT_EQ(XmpValue(packet, "dc:creator"), "Zoë Müller") << meta.out;
    EXPECT_EQ(XmpValue(packet, "pdf:Keywords"), "alpha, βeta") << meta.out;
  }
}

// A loaded file with a compressed packet and a Latin title: the Chinese title replaces both, the
// packet's other properties stay.
TEST(DocumentInfo, ChangedFileReadsBackInPdfinfo) {
  ORV_REQUIRE_TOOL("pdfinfo");
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf\xC3\xA9</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer>Old producer</pdf:Producer>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  // Object 4 holds a Latin title and Producer. Object 5 is the Flate-compressed packet with both a
  // dc:title and a pdf:Producer.
  auto doc = LoadDocument(DocumentWith(
      "/Metadata 5 0 R",
      {"<< /Title (Caf\\351) /Producer (Old producer) >>",
       StreamBody(orvtest::TPdfFixtureBuilder::Deflate(packet), "/Type /Metadata /Subtype /XML /Filter /FlateDecode")},
      "/Info 4 0 R"));
  // The loaded title reads correctly before it is changed.
  EXPECT_EQ(doc->GetInfo("Title"), u"Café");
  // The new title needs UTF-16BE, so the Info string changes encoding while the packet's dc:title
  // is rewritten.
  doc->SetInfo("Title", u"中文标题");
  ORV_SAVE_OR_SKIP(saved, *doc);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "changed.pdf", *saved);
  const auto info = orvtest::RunTool({"pdfinfo", "-enc", "UTF-8", (dir / "changed.pdf").string()});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(PdfinfoField(info.out, "Title"), "中文标题") << info.out;
  // Producer is untouched in both the information dictionary and the packet.
  EXPECT_EQ(PdfinfoField(info.out, "Producer"), "Old producer") << info.out;
  const auto meta = orvtest::RunTool({"pdfinfo", "-meta", (dir / "changed.pdf").string()});
  ASSERT_EQ(meta.exit_code, 0) << meta.err;
  const std::string printed = PdfinfoPacket(meta.out);
  EXPECT_EQ(XmpValue(printed, "dc:title"), "中文标题") << meta.out;
  EXPECT_EQ(XmpValue(printed, "pdf:Producer"), "Old producer") << meta.out;
}

}  // namespace
