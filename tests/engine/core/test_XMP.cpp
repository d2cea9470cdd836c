// XMP packets: layout of a new packet, the eight setters, dates, loading foreign packets, and
// the packets checked by outside readers (xmllint, exiftool).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "support/TestSupport.h"
#include "engine/core/OrvelPDFXMP.h"

namespace {

const std::string Padding = std::string(1023, ' ') + "\n";

pugi::xml_document Parse(const std::string& Packet) {
  pugi::xml_document Doc;
  EXPECT_TRUE(Doc.load_string(Packet.c_str(), pugi::parse_default | pugi::parse_pi)) << Packet;
  return Doc;
}

// Element names of the children of a node (elements only).
std::vector<std::string> ChildNames(pugi::xml_node Node) {
  std::vector<std::string> Names;
  for (pugi::xml_node C : Node.children(/*all*/))
    if (C.type() == pugi::node_element) Names.push_back(C.name());
  return Names;
}

std::vector<pugi::xml_node> Descriptions(const pugi::xml_document& Doc) {
  std::vector<pugi::xml_node> Out;
  for (pugi::xml_node D : Doc.child("x:xmpmeta").child("rdf:RDF").children("rdf:Description")) Out.push_back(D);
  return Out;
}

// exiftool's reading of a packet: tag name -> value (as exiftool prints it).
std::map<std::string, std::string> ReadWithExiftool(const std::string& Packet) {
  orvtest::TempDir Dir;
  orvtest::WriteFileBytes(Dir / "packet.xmp", Packet);
  orvtest::ToolResult R = orvtest::RunTool({"exiftool", "-args", "-XMP:all", (Dir / "packet.xmp").string()});
  EXPECT_EQ(R.exit_code, 0) << R.err;
  std::map<std::string, std::string> Tags;
  std::size_t Pos = 0;
  while (Pos < R.out.size()) {
    std::size_t End = R.out.find('\n', Pos);
    if (End == std::string::npos) End = R.out.size();
    std::string Line = R.out.substr(Pos, End - Pos);
    Pos = End + 1;
    const std::size_t Eq = Line.find('=');
    if (Line.starts_with("-") && Eq != std::string::npos) Tags[Line.substr(1, Eq - 1)] = Line.substr(Eq + 1);
  }
  return Tags;
}

void ExpectWellFormed(const std::string& Packet) {
  orvtest::TempDir Dir;
  orvtest::WriteFileBytes(Dir / "packet.xmp", Packet);
  orvtest::ToolResult R = orvtest::RunTool({"xmllint", "--noout", (Dir / "packet.xmp").string()});
  EXPECT_EQ(R.exit_code, 0) << R.err << "\n" << Packet;
}

}  // namespace

TEST(XMP, NewPacketLayout) {
  TOrvelPDFXMP X;
  const std::string Packet = X.SaveToXML();
  EXPECT_TRUE(Packet.starts_with("<?xpacket begin=\"?\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>")) << Packet;
  EXPECT_EQ(Packet.find("<?xml"), std::string::npos);
  // The padding sits right before the closing instruction, which ends the packet.
  const std::size_t End = Packet.rfind("<?xpacket end=\"w\"?>");
  ASSERT_NE(End, std::string::npos);
  ASSERT_GE(End, Padding.size());
  EXPECT_EQ(Packet.substr(End - Padding.size(), Padding.size()), Padding);
  EXPECT_EQ(Packet.find_first_not_of(" \n", End + 19), std::string::npos);

  pugi::xml_document Doc = Parse(Packet);
  pugi::xml_node Meta = Doc.child("x:xmpmeta");
  EXPECT_STREQ(Meta.attribute("xmlns:x").value(), "adobe:ns:meta/");
  EXPECT_STREQ(Meta.child("rdf:RDF").attribute("xmlns:rdf").value(), "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
  auto D = Descriptions(Doc);
  ASSERT_EQ(D.size(), 3u);
  EXPECT_STREQ(D[0].attribute("xmlns:dc").value(), "http://purl.org/dc/elements/1.1/");
  EXPECT_STREQ(D[1].attribute("xmlns:xmp").value(), "http://ns.adobe.com/xap/1.0/");
  EXPECT_STREQ(D[2].attribute("xmlns:pdf").value(), "http://ns.adobe.com/pdf/1.3/");
  EXPECT_EQ(ChildNames(D[0]), (std::vector<std::string>{"dc:format", "dc:creator", "dc:description", "dc:title"}));
  EXPECT_EQ(ChildNames(D[1]), (std::vector<std::string>{"xmp:CreatorTool", "xmp:CreateDate", "xmp:ModifyDate"}));
  EXPECT_EQ(ChildNames(D[2]), (std::vector<std::string>{"pdf:Keywords", "pdf:Producer"}));
  EXPECT_STREQ(D[0].child("dc:format").text().get(), "application/pdf");
  EXPECT_TRUE(D[0].child("dc:creator").child("rdf:Bag").child("rdf:li"));
  EXPECT_STREQ(D[0].child("dc:title").child("rdf:Alt").child("rdf:li").attribute("xml:lang").value(), "x-default");
  for (pugi::xml_node P : D[2].children()) EXPECT_STREQ(P.text().get(), "");
}

// Every setter writes its own property in its own form; outside readers see the values,
// Latin and Chinese text included.
TEST(XMP, SettersSeenByOutsideReaders) {
  ORV_REQUIRE_TOOL("exiftool");
  ORV_REQUIRE_TOOL("xmllint");
  struct Case {
    void (TOrvelPDFXMP::*Set)(const std::u16string&);
    std::u16string Value;
    const char* Path;  // element path inside its description
    const char* Tag;   // exiftool tag
    std::string Expected;
  };
  const std::vector<Case> Cases = {
      {&TOrvelPDFXMP::SetTitle, u"Résumé 中文标题", "dc:title/rdf:Alt/rdf:li", "Title", "Résumé 中文标题"},
      {&TOrvelPDFXMP::SetCreator, u"Zoë Müller & 张三", "dc:creator/rdf:Bag/rdf:li", "Creator", "Zoë Müller & 张三"},
      {&TOrvelPDFXMP::SetDescription, u"<Über> 说明", "dc:description/rdf:Alt/rdf:li", "Description", "<Über> 说明"},
      {&TOrvelPDFXMP::SetKeywords, u"pdf, xmp, 关键词", "pdf:Keywords", "Keywords", "pdf, xmp, 关键词"},
      {&TOrvelPDFXMP::SetCreatorTool, u"Writer «1»", "xmp:CreatorTool", "CreatorTool", "Writer «1»"},
      {&TOrvelPDFXMP::SetProducer, u"Producteur été", "pdf:Producer", "Producer", "Producteur été"},
      {&TOrvelPDFXMP::SetCreateDate, u"D:20240131235959+01'00'", "xmp:CreateDate", "CreateDate",
       "2024:01:31 23:59:59+01:00"},
      {&TOrvelPDFXMP::SetModifyDate, u"D:20240131235959Z", "xmp:ModifyDate", "ModifyDate", "2024:01:31 23:59:59Z"},
  };
  TOrvelPDFXMP X;
  for (const Case& C : Cases) (X.*C.Set)(C.Value);
  const std::string Packet = X.SaveToXML();
  ExpectWellFormed(Packet);

  pugi::xml_document Doc = Parse(Packet);
  auto Tags = ReadWithExiftool(Packet);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Tag);
    EXPECT_EQ(Tags[C.Tag], C.Expected);
    int Found = 0;
    for (pugi::xml_node D : Descriptions(Doc))
      if (pugi::xml_node N = D.first_element_by_path(C.Path)) ++Found;
    EXPECT_EQ(Found, 1);
  }
  EXPECT_EQ(Tags["Format"], "application/pdf");
  pugi::xml_node Title = Descriptions(Doc)[0].first_element_by_path("dc:title/rdf:Alt/rdf:li");
  EXPECT_STREQ(Title.attribute("xml:lang").value(), "x-default");
  EXPECT_STREQ(Descriptions(Doc)[1].child("xmp:CreateDate").text().get(), "2024-01-31T23:59:59+01:00");
}

TEST(XMP, Dates) {
  struct Case {
    std::u16string In, Out;
  };
  const std::vector<Case> Cases = {
      {u"D:20240131235959+01'00'", u"2024-01-31T23:59:59+01:00"},
      {u"D:20240131235959-05'30'", u"2024-01-31T23:59:59-05:30"},
      {u"D:20240131235959Z", u"2024-01-31T23:59:59Z"},     // no trailing ":"
      {u"D:20240131235959Z00'00'", u"2024-01-31T23:59:59Z"},
      {u"D:20240131235959+01", u"2024-01-31T23:59:59+01"},  // no zone minutes given
      {u"D:20240131235959", u"2024-01-31T23:59:59"},
      {u"D:202401312359", u"2024-01-31T23:59"},
      {u"D:2024013123", u"2024-01-31T23:00"},
      {u"D:20240131", u"2024-01-31"},
      {u"D:2024", u"2024"},  // short dates: only the parts present
      {u"D:20", u"D:20"},
      {u"2024-01-31T23:59:59Z", u"2024-01-31T23:59:59Z"},  // not a PDF date: unchanged
      {u"", u""},
  };
  for (const Case& C : Cases) EXPECT_EQ(PDFDateToXMPDate(C.In), C.Out) << std::string(C.In.begin(), C.In.end());
}

TEST(XMP, UnchangedValueChangesNothing) {
  TOrvelPDFXMP Start;
  Start.SetCreator(u"Jane");
  const std::string Loaded = Start.SaveToXML();

  TOrvelPDFXMP X;
  X.LoadFromXML(Loaded);
  const std::string Before = X.SaveToXML();
  X.SetCreator(u"Jane");
  EXPECT_EQ(X.SaveToXML(), Before);
  X.SetCreator(u"John");
  EXPECT_NE(X.SaveToXML(), Before);
  // A value equal to the last written one is skipped for each property on its own.
  X.SetTitle(u"");
  X.SetKeywords(u"");
  EXPECT_NE(X.SaveToXML().find("John"), std::string::npos);
}

TEST(XMP, SettingTwiceLeavesOneValueAtTheEnd) {
  TOrvelPDFXMP X;
  X.SetTitle(u"First");
  X.SetTitle(u"Second");
  pugi::xml_document Doc = Parse(X.SaveToXML());
  pugi::xml_node Dc = Descriptions(Doc)[0];
  EXPECT_EQ(ChildNames(Dc), (std::vector<std::string>{"dc:format", "dc:creator", "dc:description", "dc:title"}));
  EXPECT_STREQ(Dc.first_element_by_path("dc:title/rdf:Alt/rdf:li").text().get(), "Second");
  X.SetCreator(u"Jane");
  Doc = Parse(X.SaveToXML());
  EXPECT_EQ(ChildNames(Descriptions(Doc)[0]).back(), "dc:creator");
}

// Saving, loading and saving again gives the same packet: the padding is not carried into the
// tree, so repeated edits never grow the packet.
TEST(XMP, ReloadIsStable) {
  TOrvelPDFXMP X;
  X.SetTitle(u"T");
  X.SetModifyDate(u"D:20240101000000Z");
  const std::string First = X.SaveToXML();
  TOrvelPDFXMP Y;
  Y.LoadFromXML(First);
  EXPECT_EQ(Y.SaveToXML(), First);
  Y.SetTitle(u"U");
  Y.SetTitle(u"T");
  EXPECT_EQ(Y.SaveToXML().size(), First.size());
}

// A packet from another producer: other prefixes for the same namespaces, properties in the
// attribute form, an XML declaration, a second description. Properties are found by namespace,
// and a rewritten property leaves no stale copy behind.
TEST(XMP, ForeignPacket) {
  ORV_REQUIRE_TOOL("exiftool");
  ORV_REQUIRE_TOOL("xmllint");
  const std::string Foreign =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<adobe:xmpmeta xmlns:adobe=\"adobe:ns:meta/\">\n"
      " <R:RDF xmlns:R=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <R:Description R:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"\n"
      "     xap:CreatorTool=\"Old tool\" xap:MetadataDate=\"2020-01-01\">\n"
      "   <xap:ModifyDate>2020-01-01</xap:ModifyDate>\n"
      "  </R:Description>\n"
      "  <R:Description R:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "   <dc:creator><R:Seq><R:li>ignored</R:li></R:Seq></dc:creator>\n"
      "   <dc:creator><R:Bag><R:li>Jane</R:li></R:Bag></dc:creator>\n"
      "   <dc:rights>Kept</dc:rights>\n"
      "  </R:Description>\n"
      " </R:RDF>\n"
      "</adobe:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  TOrvelPDFXMP X;
  X.LoadFromXML(Foreign);
  EXPECT_FALSE(X.IsKept());
  const std::string Loaded = X.SaveToXML();
  X.SetCreator(u"Jane");  // the loaded creator: nothing changes
  EXPECT_EQ(X.SaveToXML(), Loaded);
  X.SetCreatorTool(u"New tool");
  X.SetModifyDate(u"D:20240131235959Z");
  X.SetProducer(u"P");
  const std::string Packet = X.SaveToXML();
  ExpectWellFormed(Packet);
  EXPECT_EQ(Packet.find("<?xml"), std::string::npos);
  EXPECT_EQ(Packet.find("Old tool"), std::string::npos);
  EXPECT_EQ(Packet.find("2020-01-01</"), std::string::npos);
  auto Tags = ReadWithExiftool(Packet);
  EXPECT_EQ(Tags["CreatorTool"], "New tool");
  EXPECT_EQ(Tags["ModifyDate"], "2024:01:31 23:59:59Z");
  EXPECT_EQ(Tags["MetadataDate"], "2020:01:01");
  EXPECT_EQ(Tags["Rights"], "Kept");
  EXPECT_EQ(Tags["Producer"], "P");
}

// Whatever cannot be edited is kept: stored metadata is never replaced by an empty text.
TEST(XMP, UneditablePacketsAreKept) {
  const std::vector<std::string> Cases = {
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>",                  // does not parse
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>",  // no x:xmpmeta
      "<x:xmpmeta xmlns:x=\"urn:other\"/>",                                // wrong namespace
      std::string("\xFF\xFE<\0x\0", 6),                                    // UTF-16
      "   ",
      // Not XML, though a lenient parser takes them: saving them again would give packets
      // that readers reject.
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" a=\"1\" a=\"2\"/>",
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&#1;</x:xmpmeta>",
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" a=\"&#31;\"/>",
  };
  for (const std::string& Text : Cases) {
    TOrvelPDFXMP X;
    X.LoadFromXML(Text);
    EXPECT_TRUE(X.IsKept());
    X.SetTitle(u"Title");
    X.SetCreateDate(u"D:2024");
    EXPECT_EQ(X.SaveToXML(), Text);
  }
  // Empty text is no packet at all: a new one is made.
  TOrvelPDFXMP X;
  X.LoadFromXML({});
  EXPECT_FALSE(X.IsKept());
  EXPECT_NE(X.SaveToXML().find("application/pdf"), std::string::npos);
}

// An x:xmpmeta without rdf:RDF gets one; values that XML cannot hold, and ill-formed UTF-8 in
// the loaded packet, still give a packet that outside readers accept.
TEST(XMP, RepairsAndCleanText) {
  ORV_REQUIRE_TOOL("xmllint");
  ORV_REQUIRE_TOOL("exiftool");
  TOrvelPDFXMP X;
  X.LoadFromXML("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- c --><other>\xC3\x28</other></x:xmpmeta>");
  ASSERT_FALSE(X.IsKept());
  X.SetTitle(std::u16string(u"A\u0001B\u000BC D\uFFFE") + char16_t(0xD800));
  const std::string Packet = X.SaveToXML();
  ExpectWellFormed(Packet);
  auto Tags = ReadWithExiftool(Packet);
  EXPECT_EQ(Tags["Title"], "ABC D\xEF\xBF\xBD\xEF\xBF\xBD");
  pugi::xml_document Doc = Parse(Packet);
  EXPECT_TRUE(Doc.child("x:xmpmeta").child("rdf:RDF").child("rdf:Description").child("dc:title"));
}
