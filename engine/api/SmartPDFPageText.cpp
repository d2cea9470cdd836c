// Page text of the direct-access document through the direct text extractor.
#include "engine/api/SmartPDFPageText.h"

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/fonts/PDFExtractor.h"
#include "engine/fonts/PDFFontCollection.h"
#include "engine/fonts/PDFTextFunnel.h"
#include "engine/render/PDFRenderer.h"
#include "engine/security/SmartPDFDocument.h"
#include "engine/security/SmartPDFInfo.h"

std::u16string ExtractPageText(TSmartPDFDocument& Document, TPDFIndRef* Page, int32_t Mode,
                               const TPDFTextOptions& Options, TPDFFontCollection* KeptFonts) {
  std::u16string text;
  if (!Page) return text;
  if (Mode == 1) Mode = 2;
  if (Mode < 0 || Mode > 8) Mode = 0;
  TPDFStructure pool;
  TPDFStructure* previousTemp = Document.TempPool;
  Document.TempPool = &pool;
  struct TRestore {
    TSmartPDFDocument& Doc;
    TPDFStructure* Previous;
    ~TRestore() { Doc.TempPool = Previous; }
  } restore{Document, previousTemp};
  // References met in values parsed into the pool resolve into the same pool.
  pool.OnLookup = [&Document](TPDFIndRef* Ref, int32_t, int32_t) { return Document.ResolveTemp(Ref); };

  auto* page = PDFCast<TPDFDictionary>(Document.GetObjectCopy(Page->ObjectNumber, pool));
  if (!page) return text;
  const std::string content = Document.PageContentText(Page, pool);
  if (content.empty()) return text;
  // The resources of the page or of its nearest ancestor, read into the pool.
  TPDFObject* resourcesValue = Document.InheritedEntryIn(page, "Resources", pool);
  auto* resources = PDFCast<TPDFDictionary>(Document.Resolve(resourcesValue, &pool));

  TSmartPDFCrypt* crypt = Document.Security ? Document.Security->Crypt.get() : nullptr;
  const bool encrypted = crypt && crypt->Encrypted == 1 && !crypt->AcceptedPassword.empty();
  TPDFFontCollection ownFonts;
  TPDFFontCollection& fonts = KeptFonts ? *KeptFonts : ownFonts;
  fonts.OnResolve = [&Document](TPDFIndRef* Ref) { return Document.ResolveTemp(Ref); };
  if (encrypted) {
    // Streams reached through references are fresh copies in the pool: decrypted before they are
    // read and encrypted again after, so a second read finds them as the file holds them.
    auto key = [&Document, crypt](TPDFIndRef* Ref) {
      return crypt->GetObjectKey(Ref->ObjectNumber, Document.ObjectGeneration(Ref->ObjectNumber));
    };
    fonts.OnBeforeStreamRead = [&Document, crypt, key](TPDFStream* Stream, TPDFIndRef* Ref) {
      if (Stream && Ref && !Document.Reader.IsCompressedObject(Ref->ObjectNumber)) crypt->DecryptObject(key(Ref), Stream);
    };
    fonts.OnAfterStreamRead = [&Document, crypt, key](TPDFStream* Stream, TPDFIndRef* Ref) {
      if (Stream && Ref && !Document.Reader.IsCompressedObject(Ref->ObjectNumber)) crypt->EncryptObject(key(Ref), Stream);
    };
  } else {
    fonts.OnBeforeStreamRead = nullptr;
    fonts.OnAfterStreamRead = nullptr;
  }
  if (Mode >= 3) {
    // The positioned outputs: the page is interpreted in text mode into the text funnel.
    TPDFTextFunnel funnel;
    funnel.ApplyTextOptions(Options, Mode);
    funnel.PageHeight = Document.PageHeightForText(Page);
    fonts.FunnelMode = true;
    TPDFRenderer renderer(&fonts);
    renderer.OutputKind = PDFOutputPositionedText;
    renderer.TextFunnel = &funnel;
    renderer.Structure = &pool;
    renderer.OnResolve = [&Document](TPDFIndRef* Ref) { return Document.ResolveTemp(Ref); };
    // Page boxes and resources above the page come from the document's memo of the tree.
    renderer.OnFindInherited = [&Document, &pool](TPDFDictionary* Dict, std::string_view Key) {
      return Document.InheritedEntryIn(Dict, Key, pool);
    };
    renderer.OnBeforeStreamRead = fonts.OnBeforeStreamRead;
    renderer.OnAfterStreamRead = fonts.OnAfterStreamRead;
    renderer.RunContent(nullptr, page, nullptr);
    if (Mode <= 6) {
      funnel.GetTextWithPositions(text);
    } else if (Mode == 7) {
      funnel.BuildLayout();
      funnel.GetLayoutText(text);
    } else {
      funnel.GetTextLines(text);
    }
    return text;
  }
  TPDFExtractor extractor(resources, &fonts);
  extractor.OnLookup = [&Document, &pool](TPDFObject* Value) { return Document.Resolve(Value, &pool); };
  extractor.ExtractText(content, Mode, text);
  return text;
}
