#pragma once
// Helpers of the document information and settings tests: loading fixture files, encrypting them
// with qpdf, saving when the document can save, reading values and XMP properties.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "PdfFixtureBuilder.h"
#include "engine/core/PDFDocument.h"
#include "support/TestSupport.h"

namespace orvtest {

inline std::string Text(const TPDFObject* Obj) { return Obj != nullptr ? Obj->WriteToString() : "(nil)"; }

inline TPDFObject* Resolved(TPDFObject* Obj) {
  if (auto* ref = PDFCast<TPDFIndRef>(Obj)) return ref->Resolve();
  return Obj;
}

// A document loaded from Bytes (the load must succeed).
inline std::unique_ptr<TPDFDocument> LoadDocument(const std::string& Bytes, const std::u16string& Password = {}) {
  auto doc = std::make_unique<TPDFDocument>();
  const int32_t result = doc->LoadFromString(Bytes, Password);
  EXPECT_EQ(result, TPDFDocument::LoadOk);
  return doc;
}

// A minimal document whose catalog (object 1) carries CatalogExtra, plus the given objects 4, 5, ...
inline std::string DocumentWith(const std::string& CatalogExtra, const std::vector<std::string>& Objects = {},
                                 const std::string& TrailerExtra = "") {
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  int32_t number = 4;
  for (const std::string& body : Objects) b.Add(number++, body);
  return b.WithTable("/Root 1 0 R " + TrailerExtra);
}

// A stream object body with Data and extra dictionary entries.
inline std::string StreamBody(const std::string& Data, const std::string& DictExtra = "") {
  return "<< /Length " + std::to_string(Data.size()) + " " + DictExtra + " >>\nstream\n" + Data + "\nendstream";
}

// Calls SaveToString when the document can save; nothing otherwise.
template <class TDoc>
std::optional<std::string> TrySave(TDoc& Doc) {
  if constexpr (requires(TDoc& D) { { D.SaveToString() } -> std::convertible_to<std::string>; }) {
    return Doc.SaveToString();
  } else {
    return std::nullopt;
  }
}
#define ORV_SAVE_OR_SKIP(Saved, Doc)                                                                   \
  auto Saved = ::orvtest::TrySave(Doc);                                                                \
  if (!Saved) GTEST_SKIP() << "TPDFDocument cannot save yet (SaveToString is missing): this check of " \
                              "the saved file waits for the saving unit";                             \
  ASSERT_FALSE(Saved->empty()) << "SaveToString failed"

// The file qpdf makes of Plain, encrypted with AES-128 (user "user", owner "owner"); empty when
// qpdf fails.
inline std::string EncryptWithQpdf(const std::string& Plain) {
  TempDir dir;
  WriteFileBytes(dir / "plain.pdf", Plain);
  const auto r = RunTool({"qpdf", "--encrypt", "user", "owner", "128", "--use-aes=y", "--", (dir / "plain.pdf").string(),
                          (dir / "enc.pdf").string()});
  if (r.exit_code != 0) return {};
  return ReadFileBytes(dir / "enc.pdf");
}

// The text of the first element named Element (prefixed name, e.g. "dc:title") of an XMP packet,
// taken from its first rdf:li when it has one; "<unparsed>" or "<missing>" otherwise.
inline std::string XmpValue(const std::string& Packet, const std::string& Element) {
  pugi::xml_document doc;
  if (!doc.load_buffer(Packet.data(), Packet.size(), pugi::parse_default | pugi::parse_pi, pugi::encoding_utf8))
    return "<unparsed>";
  const pugi::xml_node node = doc.select_node(("//" + Element).c_str()).node();
  if (!node) return "<missing>";
  const pugi::xml_node item = node.select_node(".//rdf:li").node();
  return item ? item.text().get() : node.text().get();
}

}  // namespace orvtest
