#include "engine/core/OrvelPDFXMP.h"

#include <span>
#include <sstream>
#include <unordered_set>

#include "engine/core/OrvelPDFTextCodecs.h"

namespace {

constexpr std::string_view XMLNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_pi | pugi::parse_ws_pcdata_single;
constexpr unsigned FormatOptions = pugi::format_indent | pugi::format_no_declaration;
constexpr std::size_t PaddingSize = 1024;  // 1023 blanks and a line feed

std::string_view NamespaceOfPrefix(std::string_view Prefix) {
  if (Prefix == "x") return XMPNamespaceX;
  if (Prefix == "rdf") return XMPNamespaceRDF;
  if (Prefix == "dc") return XMPNamespaceDC;
  if (Prefix == "xmp") return XMPNamespaceXMP;
  if (Prefix == "pdf") return XMPNamespacePDF;
  return {};
}

// Splits a qualified name into prefix (empty when none) and local name.
std::pair<std::string_view, std::string_view> SplitName(std::string_view Name) {
  const auto Colon = Name.find(':');
  if (Colon == std::string_view::npos) return {{}, Name};
  return {Name.substr(0, Colon), Name.substr(Colon + 1)};
}

// The namespace URI bound to a prefix at a node: the nearest xmlns declaration on the node or
// its ancestors. An unbound prefix gives no URI ("" for the empty prefix means no namespace).
// Returns false when the prefix is not bound.
bool LookupNamespace(pugi::xml_node Node, std::string_view Prefix, std::string_view& URI) {
  if (Prefix == "xml") {
    URI = XMLNamespace;
    return true;
  }
  std::string Attribute = Prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(Prefix);
  for (pugi::xml_node N = Node; N && N.type() == pugi::node_element; N = N.parent()) {
    if (pugi::xml_attribute A = N.attribute(Attribute.c_str())) {
      URI = A.value();
      return true;
    }
  }
  URI = {};
  return Prefix.empty();
}

// Whether an element has the given namespace URI and local name.
bool IsElement(pugi::xml_node Node, std::string_view URI, std::string_view Local) {
  if (Node.type() != pugi::node_element) return false;
  auto [Prefix, Name] = SplitName(Node.name());
  if (Name != Local) return false;
  std::string_view Bound;
  return LookupNamespace(Node, Prefix, Bound) && Bound == URI;
}

// Whether an attribute of an element has the given namespace URI and local name (an attribute
// without a prefix is in no namespace).
bool IsAttribute(pugi::xml_node Owner, pugi::xml_attribute Attribute, std::string_view URI,
                 std::string_view Local) {
  auto [Prefix, Name] = SplitName(Attribute.name());
  if (Prefix.empty() || Prefix == "xmlns" || Name != Local) return false;
  std::string_view Bound;
  return LookupNamespace(Owner, Prefix, Bound) && Bound == URI;
}

pugi::xml_node FirstChildElement(pugi::xml_node Parent, std::string_view URI, std::string_view Local) {
  for (pugi::xml_node C : Parent.children())
    if (IsElement(C, URI, Local)) return C;
  return {};
}

// The first element in document order reached from Parent through children matching each
// step of the path.
pugi::xml_node FirstByPath(pugi::xml_node Parent, std::span<const std::pair<std::string_view, std::string_view>> Path) {
  if (Path.empty()) return Parent;
  for (pugi::xml_node C : Parent.children())
    if (IsElement(C, Path[0].first, Path[0].second))
      if (pugi::xml_node Found = FirstByPath(C, Path.subspan(1))) return Found;
  return {};
}

// Appends an element named Prefix:Local, declaring the prefix on it when it is not bound to
// URI at that place already.
pugi::xml_node AppendElement(pugi::xml_node Parent, std::string_view Prefix, std::string_view Local,
                             std::string_view URI) {
  pugi::xml_node Element = Parent.append_child((std::string(Prefix) + ":" + std::string(Local)).c_str());
  std::string_view Bound;
  if (!LookupNamespace(Parent, Prefix, Bound) || Bound != URI)
    Element.append_attribute(("xmlns:" + std::string(Prefix)).c_str()).set_value(std::string(URI).c_str());
  return Element;
}

// The text of a node: every character data below it, in document order.
void CollectText(pugi::xml_node Node, std::string& Out) {
  // Walk without recursion so a deeply nested packet cannot exhaust the stack.
  pugi::xml_node N = Node.first_child();
  while (N) {
    if (N.type() == pugi::node_pcdata || N.type() == pugi::node_cdata) Out += N.value();
    if (N.first_child()) {
      N = N.first_child();
      continue;
    }
    while (N && N != Node && !N.next_sibling()) N = N.parent();
    if (!N || N == Node) break;
    N = N.next_sibling();
  }
}

bool HasInvalidXMLCharacter(std::string_view Text) {
  for (unsigned char C : Text)
    if (C < 0x20 && C != 0x09 && C != 0x0A && C != 0x0D) return true;
  return false;
}

// The parser accepts a few things that XML does not: more than one root element, an attribute
// given twice, characters such as U+0001 written as references. Saving such a tree again would
// give a packet that readers reject, so it counts as not parsed.
bool IsWellFormedTree(const pugi::xml_document& Document) {
  int32_t Roots = 0;
  for (pugi::xml_node C : Document.children())
    if (C.type() == pugi::node_element) ++Roots;
  if (Roots != 1) return false;
  std::unordered_set<std::string_view> Names;
  pugi::xml_node N = Document.first_child();
  while (N) {
    if (HasInvalidXMLCharacter(N.value())) return false;
    if (N.type() == pugi::node_element) {
      Names.clear();
      for (pugi::xml_attribute A : N.attributes())
        if (!Names.insert(A.name()).second || HasInvalidXMLCharacter(A.value())) return false;
    }
    if (N.first_child()) {
      N = N.first_child();
      continue;
    }
    while (N && !N.next_sibling()) N = N.parent();
    if (N) N = N.next_sibling();
  }
  return true;
}

// Characters that XML 1.0 does not allow in a document are left out of property values, so
// a value taken from a PDF string can never make the packet unreadable.
std::u16string DropInvalidXMLCharacters(const std::u16string& Value) {
  std::u16string Out;
  Out.reserve(Value.size());
  for (char16_t C : Value)
    if (C >= 0x20 || C == 0x09 || C == 0x0A || C == 0x0D) Out += C;
  return Out;
}

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

}  // namespace

std::u16string PDFDateToXMPDate(const std::u16string& Value) {
  if (Value.size() < 2 || Value[0] != u'D' || Value[1] != u':') return Value;
  std::size_t Pos = 2;
  std::size_t Digits = 0;
  while (Pos + Digits < Value.size() && Digits < 14 && IsDigit(Value[Pos + Digits])) ++Digits;
  if (Digits < 4) return Value;
  auto Part = [&](std::size_t Offset) { return Value.substr(Pos + Offset, 2); };
  std::u16string Out = Value.substr(Pos, 4);
  if (Digits >= 6) Out += u"-" + Part(4);
  if (Digits >= 8) Out += u"-" + Part(6);
  if (Digits >= 10) {
    Out += u"T" + Part(8) + u":";
    Out += Digits >= 12 ? Part(10) : u"00";
    if (Digits >= 14) Out += u":" + Part(12);
    // Time zone: "Z", or a sign and the hours, then an apostrophe and the minutes when present.
    std::size_t Z = Pos + Digits;
    if (Z < Value.size()) {
      if (Value[Z] == u'Z') {
        Out += u"Z";
      } else if ((Value[Z] == u'+' || Value[Z] == u'-') && Z + 2 < Value.size() &&
                 IsDigit(Value[Z + 1]) && IsDigit(Value[Z + 2])) {
        Out += Value.substr(Z, 3);
        std::size_t M = Z + 3;
        if (M < Value.size() && Value[M] == u'\'') ++M;
        if (M + 1 < Value.size() && IsDigit(Value[M]) && IsDigit(Value[M + 1]))
          Out += u":" + Value.substr(M, 2);
      }
    }
  }
  return Out;
}

TOrvelPDFXMP::TOrvelPDFXMP() {
  Reset();
  NewPacket();
}

void TOrvelPDFXMP::Reset() {
  for (auto& V : FValues) V.clear();
  FDocument.reset();
  FMeta = {};
  FRDF = {};
  FKept = false;
  FKeptText.clear();
}

void TOrvelPDFXMP::NewPacket() {
  FDocument.reset();
  FKept = false;
  FKeptText.clear();
  pugi::xml_node Begin = FDocument.append_child(pugi::node_pi);
  Begin.set_name("xpacket");
  Begin.set_value(("begin=\"?\" id=\"" + std::string(XMPPacketId) + "\"").c_str());
  FMeta = AppendElement(FDocument, "x", "xmpmeta", XMPNamespaceX);
  FRDF = AppendElement(FMeta, "rdf", "RDF", XMPNamespaceRDF);
  pugi::xml_node End = FDocument.append_child(pugi::node_pi);
  End.set_name("xpacket");
  End.set_value("end=\"w\"");

  WriteProperty("dc", "format", "application/pdf");
  WriteProperty("dc", "creator", {});
  WriteProperty("dc", "description", {});
  WriteProperty("dc", "title", {});
  WriteProperty("xmp", "CreatorTool", {});
  WriteProperty("xmp", "CreateDate", {});
  WriteProperty("xmp", "ModifyDate", {});
  WriteProperty("pdf", "Keywords", {});
  WriteProperty("pdf", "Producer", {});
}

void TOrvelPDFXMP::LoadFromXML(const std::string& Text) {
  Reset();
  if (Text.empty()) {
    NewPacket();
    return;
  }
  // Decoding and encoding again replaces ill-formed UTF-8 by U+FFFD, so what is saved later is
  // always well-formed UTF-8.
  const std::string Clean = WideToUTF8(UTF8ToWide(Text));
  const pugi::xml_parse_result Result =
      FDocument.load_buffer(Clean.data(), Clean.size(), ParseOptions, pugi::encoding_utf8);
  for (pugi::xml_node C : FDocument.children())
    if (IsElement(C, XMPNamespaceX, "xmpmeta")) {
      FMeta = C;
      break;
    }
  if (!Result || !FMeta || !IsWellFormedTree(FDocument)) {
    // Nothing here can be edited safely: keep the stored packet as it is.
    FDocument.reset();
    FMeta = {};
    FKept = true;
    FKeptText = Text;
    return;
  }
  FRDF = FirstChildElement(FMeta, XMPNamespaceRDF, "RDF");
  if (!FRDF) FRDF = AppendElement(FMeta, "rdf", "RDF", XMPNamespaceRDF);

  // The first rdf:Description/dc:creator/rdf:Bag/rdf:li in document order.
  const std::pair<std::string_view, std::string_view> Path[] = {
      {XMPNamespaceRDF, "Description"}, {XMPNamespaceDC, "creator"}, {XMPNamespaceRDF, "Bag"}, {XMPNamespaceRDF, "li"}};
  if (pugi::xml_node Item = FirstByPath(FRDF, Path)) {
    std::string Value;
    CollectText(Item, Value);
    FValues[ptCreator] = UTF8ToWide(Value);
  }
}

pugi::xml_node TOrvelPDFXMP::FindDescription(std::string_view Prefix) {
  const std::string_view URI = NamespaceOfPrefix(Prefix);
  pugi::xml_node Found;
  for (pugi::xml_node D : FRDF.children()) {
    if (!IsElement(D, XMPNamespaceRDF, "Description")) continue;
    for (pugi::xml_attribute A : D.attributes())
      if (std::string_view(A.name()).starts_with("xmlns:") && A.value() == URI) {
        Found = D;
        break;
      }
  }
  if (!Found) {
    Found = AppendElement(FRDF, "rdf", "Description", XMPNamespaceRDF);
    std::string Declaration = "xmlns:" + std::string(Prefix);
    if (!Found.attribute(Declaration.c_str()))
      Found.append_attribute(Declaration.c_str()).set_value(std::string(URI).c_str());
  }
  return Found;
}

void TOrvelPDFXMP::WriteProperty(std::string_view Prefix, std::string_view Name, const std::string& Text) {
  if (!FRDF) return;
  const std::string_view URI = NamespaceOfPrefix(Prefix);
  pugi::xml_node Description = FindDescription(Prefix);

  // The property moves to the end of its description. Copies of it anywhere in the packet, as
  // an element or in the attribute form, go too, so readers never see a stale value.
  for (pugi::xml_node D : FRDF.children()) {
    if (!IsElement(D, XMPNamespaceRDF, "Description")) continue;
    for (pugi::xml_node C = D.first_child(); C;) {
      pugi::xml_node Next = C.next_sibling();
      if (IsElement(C, URI, Name)) D.remove_child(C);
      C = Next;
    }
    for (pugi::xml_attribute A = D.first_attribute(); A;) {
      pugi::xml_attribute Next = A.next_attribute();
      if (IsAttribute(D, A, URI, Name)) D.remove_attribute(A);
      A = Next;
    }
  }

  pugi::xml_node Property = AppendElement(Description, Prefix, Name, URI);
  pugi::xml_node Holder = Property;
  if (Prefix == "dc" && Name == "creator") {
    Holder = AppendElement(AppendElement(Property, "rdf", "Bag", XMPNamespaceRDF), "rdf", "li", XMPNamespaceRDF);
  } else if (Prefix == "dc" && (Name == "title" || Name == "description")) {
    Holder = AppendElement(AppendElement(Property, "rdf", "Alt", XMPNamespaceRDF), "rdf", "li", XMPNamespaceRDF);
    Holder.append_attribute("xml:lang").set_value("x-default");
  }
  if (!Text.empty()) Holder.append_child(pugi::node_pcdata).set_value(Text.c_str());
}

void TOrvelPDFXMP::SetProperty(TProperty Property, const std::u16string& Value) {
  if (Value == FValues[Property]) return;
  FValues[Property] = Value;
  std::u16string Text = DropInvalidXMLCharacters(Value);
  switch (Property) {
    case ptTitle: WriteProperty("dc", "title", WideToUTF8(Text)); break;
    case ptCreator: WriteProperty("dc", "creator", WideToUTF8(Text)); break;
    case ptDescription: WriteProperty("dc", "description", WideToUTF8(Text)); break;
    case ptKeywords: WriteProperty("pdf", "Keywords", WideToUTF8(Text)); break;
    case ptCreatorTool: WriteProperty("xmp", "CreatorTool", WideToUTF8(Text)); break;
    case ptProducer: WriteProperty("pdf", "Producer", WideToUTF8(Text)); break;
    case ptCreateDate: WriteProperty("xmp", "CreateDate", WideToUTF8(PDFDateToXMPDate(Text))); break;
    case ptModifyDate: WriteProperty("xmp", "ModifyDate", WideToUTF8(PDFDateToXMPDate(Text))); break;
    case ptCount: break;
  }
}

void TOrvelPDFXMP::SetTitle(const std::u16string& Value) { SetProperty(ptTitle, Value); }
void TOrvelPDFXMP::SetCreator(const std::u16string& Value) { SetProperty(ptCreator, Value); }
void TOrvelPDFXMP::SetDescription(const std::u16string& Value) { SetProperty(ptDescription, Value); }
void TOrvelPDFXMP::SetKeywords(const std::u16string& Value) { SetProperty(ptKeywords, Value); }
void TOrvelPDFXMP::SetCreatorTool(const std::u16string& Value) { SetProperty(ptCreatorTool, Value); }
void TOrvelPDFXMP::SetProducer(const std::u16string& Value) { SetProperty(ptProducer, Value); }
void TOrvelPDFXMP::SetCreateDate(const std::u16string& Value) { SetProperty(ptCreateDate, Value); }
void TOrvelPDFXMP::SetModifyDate(const std::u16string& Value) { SetProperty(ptModifyDate, Value); }

std::string TOrvelPDFXMP::SaveToXML() const {
  if (FKept) return FKeptText;
  if (!FDocument.first_child()) return {};
  std::ostringstream Stream;
  FDocument.save(Stream, "\t", FormatOptions, pugi::encoding_utf8);
  std::string Out = Stream.str();
  const std::size_t End = Out.rfind("<?xpacket end=");
  if (End != std::string::npos && End > 0) Out.insert(End, std::string(PaddingSize - 1, ' ') + "\n");
  return Out;
}
