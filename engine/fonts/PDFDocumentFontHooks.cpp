// The document fonts: standard fonts made for a document or its form, and the fonts of the file.
#include "engine/fonts/PDFDocumentFontHooks.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFDocumentInfo.h"
#include "engine/core/PDFForm.h"
#include "engine/fonts/PDFFont.h"
#include "engine/security/OrvelPDFDigests.h"

namespace {

// The name of a document font that is not a form font.
std::string NewDocumentFontName() { return "OrvelPDFF" + GenerateUniqueID(); }

// Index is 0-based and out-of-range gives nullptr, while BuildStandardFont gets the 1-based Index
// + 1. The font takes a fresh unique name and is not added to the form, and Document.Fonts holds
// the only owner of the returned pointer.
TPDFFont* AddStandardFont(TPDFDocument& Document, int32_t Index) {
  if (Index < 0 || Index >= PDFStandardFontCount) return nullptr;
  auto font = std::make_shared<TPDFFont>(&Document.Pool, NewDocumentFontName());
  font->BuildStandardFont(PDFStandardFonts[static_cast<std::size_t>(Index)].BaseFont, Index + 1);
  Document.Fonts.push_back(font);
  return font.get();
}

TPDFIndRef* NewStandardFont(TPDFDocument& Document, int32_t Index) {
  // Unlike AddStandardFont, a bad index falls back to the default standard font instead of
  // failing.
  if (Index < 0 || Index >= PDFStandardFontCount) Index = PDFDefaultStandardFont;
  const TPDFStandardFontName& entry = PDFStandardFonts[static_cast<std::size_t>(Index)];
  const std::string resourceName(entry.ResourceName);
  // Named by the table's resource name, so two calls with the same Index give two fonts sharing
  // one name.
  auto font = std::make_shared<TPDFFont>(&Document.Pool, resourceName);
  font->BuildStandardFont(entry.BaseFont, Index + 1);
  Document.Fonts.push_back(font);
  // The form's resources learn of the font only when the document has a form.
  if (Document.Form != nullptr) Document.Form->AddFontResource(font.get());
  return font->Reference;
}

int32_t RegisterAllFonts(TPDFDocument& Document) {
  // Holds each (object number, generation) pair already held, so a font object in the file is
  // loaded at most once.
  std::set<std::pair<int32_t, int32_t>> known;
  for (const auto& font : Document.Fonts)
    if (font != nullptr && font->Reference != nullptr)
      known.emplace(font->Reference->ObjectNumber, font->Reference->Generation);
  int32_t added = 0;
  // By index: the list is not changed here, but parsing an object must not invalidate the walk.
  for (std::size_t i = 0; i < Document.IndObjects.size(); ++i) {
    TPDFIndObj* obj = Document.IndObjects[i].get();
    if (obj == nullptr) continue;
    const auto* dictionary = PDFCast<TPDFDictionary>(obj->GetParsed());
    if (dictionary == nullptr || dictionary->GetTypeName() != "Font") continue;
    // emplace fails for a pair already held, which also skips a font object listed twice.
    if (!known.emplace(obj->Number, obj->Generation).second) continue;
    auto font = std::make_shared<TPDFFont>(&Document.Pool, NewDocumentFontName());
    font->LoadFromDictionary(Document.Pool.NewIndRef(obj->Number, obj->Generation));
    Document.Fonts.push_back(font);
    ++added;
  }
  // Returns the number of fonts added, 0 when every font object was already known.
  return added;
}

}  // namespace

TPDFDocumentFontHooks DocumentFontHooks() {
  TPDFDocumentFontHooks hooks;
  hooks.AddStandardFont = AddStandardFont;
  hooks.NewStandardFont = NewStandardFont;
  hooks.RegisterAllFonts = RegisterAllFonts;
  return hooks;
}

void InstallDocumentFontHooks() { TPDFDocument::DefaultFontHooks() = DocumentFontHooks(); }
