#pragma once
// Small plain PDF files for the security tests, and readers of the values the tests compare:
// page content, Info strings, the handler of a document.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFObjects.h"
#include "engine/security/OrvelPDFSecurity.h"

namespace orvtest {

// A file whose objects are Bodies (object n is Bodies[n - 1]) with a classic table; TrailerExtra
// goes into the trailer after /Size.
inline std::string BuildPlainPdf(const std::vector<std::string>& Bodies, const std::string& TrailerExtra) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < Bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + Bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(Bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    const std::string n = std::to_string(o);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(Bodies.size() + 1) + " " + TrailerExtra + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline std::string StreamObject(const std::string& Data, const std::string& Extra = {}) {
  return "<< /Length " + std::to_string(Data.size()) + Extra + " >>\nstream\n" + Data + "\nendstream";
}

inline const char* kSecretTitle = "Secret title (with parentheses) and more than sixteen bytes";
inline std::string PageContent(int N) { return "BT /F1 12 Tf 20 100 Td (Hello page " + std::to_string(N) + ") Tj ET"; }
inline const char* kMetadataXml = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>";

// Two pages with text, an Info dictionary with a title, a metadata stream and a short string.
inline std::string TwoPagePdf() {
  return BuildPlainPdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
          StreamObject(PageContent(1)),
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
          StreamObject(PageContent(2)),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          "<< /Title (" + std::string("Secret title \\(with parentheses\\) and more than sixteen bytes") +
              ") /Subject (short) >>",
          StreamObject(kMetadataXml, " /Type /Metadata /Subtype /XML"),
      },
      "/Root 1 0 R /Info 8 0 R");
}

inline TPDFStandardSecurity* HandlerOf(TPDFDocument& Doc) {
  Doc.EncryptionKind();  // creates the handler when there is none
  return dynamic_cast<TPDFStandardSecurity*>(Doc.Security.get());
}

inline TPDFObject* Resolved(TPDFObject* Obj) {
  if (auto* ref = PDFCast<TPDFIndRef>(Obj)) return ref->Resolve();
  return Obj;
}

// The Info string Key ("" when absent).
inline std::string InfoString(TPDFDocument& Doc, const char* Key) {
  auto* info = PDFCast<TPDFDictionary>(Doc.Trailer->GetValue("Info", true));
  auto* s = info ? PDFCast<TPDFString>(info->GetValue(Key, true)) : nullptr;
  return s ? s->GetValue() : std::string();
}

// Page leaves of the page tree in order (bounded walk with a visited set).
inline std::vector<TPDFDictionary*> PageDictionaries(TPDFDocument& Doc, std::size_t Limit = 100000) {
  std::vector<TPDFDictionary*> pages;
  std::vector<TPDFDictionary*> stack;
  std::vector<const TPDFObject*> seen;
  if (auto* root = Doc.GetPagesRoot()) stack.push_back(root);
  while (!stack.empty() && pages.size() < Limit) {
    TPDFDictionary* node = stack.back();
    stack.pop_back();
    if (std::find(seen.begin(), seen.end(), node) != seen.end() || seen.size() > Limit) continue;
    seen.push_back(node);
    auto* kids = PDFCast<TPDFArray>(node->GetValue("Kids", true));
    if (!kids) {
      pages.push_back(node);
      continue;
    }
    for (int32_t i = kids->GetCount() - 1; i >= 0; --i)
      if (auto* kid = PDFCast<TPDFDictionary>(Resolved(kids->GetItem(i)))) stack.push_back(kid);
  }
  return pages;
}

// The content streams of a page (a single stream or an array of them).
inline std::vector<TPDFStream*> ContentStreams(TPDFDictionary* Page) {
  std::vector<TPDFStream*> out;
  TPDFObject* contents = Page->GetValue("Contents", true);
  if (auto* s = PDFCast<TPDFStream>(contents)) out.push_back(s);
  if (auto* a = PDFCast<TPDFArray>(contents))
    for (int32_t i = 0; i < a->GetCount(); ++i)
      if (auto* s = PDFCast<TPDFStream>(Resolved(a->GetItem(i)))) out.push_back(s);
  return out;
}

inline std::string PageText(TPDFDocument& Doc, std::size_t Index) {
  auto pages = PageDictionaries(Doc);
  if (Index >= pages.size()) return {};
  std::string text;
  for (TPDFStream* s : ContentStreams(pages[Index])) text += s->GetDecodedData();
  return text;
}

}  // namespace orvtest
