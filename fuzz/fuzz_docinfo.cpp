// Loads the input as a whole-file document and runs the document-level settings over it: the
// information entries and their XMP mirror, custom keys, viewer settings, optional-content
// states, page rotation of every page, the form and the font list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFDocument.h"
#include "engine/fonts/PDFDocumentFontHooks.h"
#include "engine/security/OrvelPDFSecurity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool limited = [] {
    TOrvelPDFLimits::SetDecodedStreamCap(int64_t{4} << 20);
    // The document's fonts and its security handler come from the libraries above it.
    InstallDocumentFontHooks();
    InstallStandardSecurityHandler();
    return true;
  }();
  (void)limited;
  TPDFDocument doc;
  if (doc.LoadFromString(std::string(reinterpret_cast<const char*>(Data), Size)) != TPDFDocument::LoadOk) return 0;
  for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"})
    (void)doc.GetInfo(key);
  (void)doc.CustomInfoKeys();
  (void)doc.CustomCatalogKeys();
  (void)doc.PageMode();
  (void)doc.PageLayout();
  (void)doc.GetViewerPreference("FitWindow");
  TORVOCGStateList states;
  doc.OptionalContentStates(states);
  const int32_t pages = doc.PageCount();
  for (int32_t page = 1; page <= pages && page <= 64 && doc.PageTree; ++page) {
    doc.PageTree->SelectPage(page);
    (void)doc.PageRotation();
  }
  if (doc.FormLoaded()) (void)doc.NewStandardFont(20);
  (void)doc.RegisterAllFonts();
  (void)doc.AddStandardFont(12);
  doc.SetInfo("Title", u"Fuzz \u4E2D");
  doc.SetInfo("Subject", u"s");
  (void)doc.DeleteInfo("Author");
  (void)doc.SetViewerPreferenceFlag("HideMenubar", true);
  (void)doc.SetPageMode(1);
  doc.NewAcroForm();
  (void)doc.FormLoaded();
  doc.RaiseVersion("1.7");
  return 0;
}
