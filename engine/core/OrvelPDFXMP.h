#pragma once
// XMP metadata packet that mirrors the document information entries (Title, Author, Subject,
// Keywords, Creator, Producer, CreationDate, ModDate) into dc:, xmp: and pdf: properties.
//
// The packet is held as an XML tree (pugixml, processing instructions kept so the xpacket
// wrapper survives). Queries are namespace-aware: an element matches by its namespace URI and
// local name, whatever prefix the packet uses for it.
#include <array>
#include <string>
#include <string_view>

#include <pugixml.hpp>

// Namespace URIs of the packet (as the XMP standard gives them).
inline constexpr std::string_view XMPNamespaceX = "adobe:ns:meta/";
inline constexpr std::string_view XMPNamespaceRDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view XMPNamespaceDC = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view XMPNamespaceXMP = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view XMPNamespacePDF = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view XMPPacketId = "W5M0MpCehiHzreSzNTczkc9d";

// A PDF date ("D:YYYYMMDDHHmmSS" with "Z" or a zone "+HH'mm'") as an XMP date
// ("YYYY-MM-DDTHH:mm:SS+HH:mm"); only the parts present are converted. A text that does not
// start with "D:" is returned unchanged.
std::u16string PDFDateToXMPDate(const std::u16string& Value);

class TOrvelPDFXMP {
 public:
  // An empty packet holding the default properties.
  TOrvelPDFXMP();
  TOrvelPDFXMP(const TOrvelPDFXMP&) = delete;
  TOrvelPDFXMP& operator=(const TOrvelPDFXMP&) = delete;

  // Empties the remembered values and the XML tree.
  void Reset();
  // Builds the xpacket wrapper, x:xmpmeta, rdf:RDF and the default properties.
  void NewPacket();
  // Loads a packet (UTF-8). Empty text gives a new packet. A packet that does not parse, or
  // that has no x:xmpmeta root, is kept as it is: the setters leave it alone and SaveToXML
  // gives the same bytes back, so stored metadata is never replaced by an empty text.
  void LoadFromXML(const std::string& Text);

  // Each setter does nothing when the value equals the last value written to its property.
  void SetTitle(const std::u16string& Value);        // dc:title (rdf:Alt, x-default)
  void SetCreator(const std::u16string& Value);      // dc:creator (rdf:Bag)
  void SetDescription(const std::u16string& Value);  // dc:description (rdf:Alt, x-default)
  void SetKeywords(const std::u16string& Value);     // pdf:Keywords
  void SetCreatorTool(const std::u16string& Value);  // xmp:CreatorTool
  void SetProducer(const std::u16string& Value);     // pdf:Producer
  void SetCreateDate(const std::u16string& Value);   // xmp:CreateDate (PDF dates converted)
  void SetModifyDate(const std::u16string& Value);   // xmp:ModifyDate (PDF dates converted)

  // The packet as UTF-8 text, without XML declaration, with 1023 blanks and a line feed of
  // padding before the closing xpacket instruction.
  std::string SaveToXML() const;

  // Whether the loaded packet could not be edited and is kept unchanged.
  bool IsKept() const { return FKept; }

 private:
  enum TProperty { ptTitle, ptCreator, ptDescription, ptKeywords, ptCreatorTool, ptProducer,
                   ptCreateDate, ptModifyDate, ptCount };
  void SetProperty(TProperty Property, const std::u16string& Value);
  void WriteProperty(std::string_view Prefix, std::string_view Name, const std::string& Text);
  pugi::xml_node FindDescription(std::string_view Prefix);

  pugi::xml_document FDocument;
  pugi::xml_node FMeta;  // x:xmpmeta
  pugi::xml_node FRDF;   // rdf:RDF
  std::array<std::u16string, ptCount> FValues;  // last written value per property
  bool FKept = false;    // the loaded packet is kept as FKeptText
  std::string FKeptText;
};
