// The form entry point and the font list of the whole-file document.
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFForm.h"
#include "engine/fonts/PDFFont.h"
#include "engine/security/OrvelPDFDigests.h"

namespace {

// The name of a document font that is not a form font.
std::string NewDocumentFontName() { return "OrvelPDFF" + GenerateUniqueID(); }

bool IsDictionary(TPDFObject* Value) { return PDFCast<TPDFDictionary>(Value) != nullptr; }

}  // namespace

bool TPDFDocument::FormLoaded() {
  if (FormExamined) return Form != nullptr;
  FormExamined = true;
  Form.reset();
  TPDFDictionary* root = GetRoot();
  if (root == nullptr) return false;
  // A form dictionary under the misspelt key "Acroform" is moved to /AcroForm (a /AcroForm entry
  // that is not a dictionary goes first, so that the catalog never holds the key twice).
  if (!IsDictionary(root->GetValue("AcroForm", true)) && IsDictionary(root->GetValue("Acroform", true))) {
    root->RemoveKey("AcroForm");
    root->RenameKey("Acroform", "AcroForm");
  }
  auto* dictionary = PDFCast<TPDFDictionary>(root->GetValue("AcroForm", true));
  if (dictionary == nullptr) return false;
  auto form = std::make_shared<TPDFForm>(&Pool);
  form->OnNewObject = [this](TPDFObject* Obj, int32_t& Number, int32_t& Generation) {
    MakeIndirect(Obj, Number, Generation);
  };
  form->OnStandardFont = [this](int32_t Index) { return NewStandardFont(Index); };
  Form = form;
  form->Load(dictionary);
  return true;
}

void TPDFDocument::NewAcroForm() {
  FormExamined = false;
  TPDFDictionary* root = GetRoot();
  if (root == nullptr) return;
  // A form under the misspelt key counts as present: FormLoaded moves it to /AcroForm.
  if (IsDictionary(root->GetValue("AcroForm", true)) || IsDictionary(root->GetValue("Acroform", true))) return;
  TPDFDictionary* dictionary = Pool.NewDictionary();
  dictionary->SetValue("Fields", Pool.NewArray());
  root->SetValue("AcroForm", AddIndirectWithRef(dictionary));
}

TPDFFont* TPDFDocument::AddStandardFont(int32_t Index) {
  if (Index < 0 || Index >= PDFStandardFontCount) return nullptr;
  auto font = std::make_shared<TPDFFont>(&Pool, NewDocumentFontName());
  font->BuildStandardFont(PDFStandardFonts[static_cast<std::size_t>(Index)].BaseFont, Index + 1);
  Fonts.push_back(font);
  return font.get();
}

TPDFIndRef* TPDFDocument::NewStandardFont(int32_t Index) {
  if (Index < 0 || Index >= PDFStandardFontCount) Index = PDFDefaultStandardFont;
  const TPDFStandardFontName& entry = PDFStandardFonts[static_cast<std::size_t>(Index)];
  const std::string resourceName(entry.ResourceName);
  auto font = std::make_shared<TPDFFont>(&Pool, resourceName);
  font->BuildStandardFont(entry.BaseFont, Index + 1);
  Fonts.push_back(font);
  if (Form != nullptr) Form->AddFontResource(font.get());
  return font->Reference;
}

int32_t TPDFDocument::RegisterAllFonts() {
  std::set<std::pair<int32_t, int32_t>> known;
  for (const auto& font : Fonts)
    if (font != nullptr && font->Reference != nullptr)
      known.emplace(font->Reference->ObjectNumber, font->Reference->Generation);
  int32_t added = 0;
  // By index: the list is not changed here, but parsing an object must not invalidate the walk.
  for (std::size_t i = 0; i < IndObjects.size(); ++i) {
    TPDFIndObj* obj = IndObjects[i].get();
    if (obj == nullptr) continue;
    const auto* dictionary = PDFCast<TPDFDictionary>(obj->GetParsed());
    if (dictionary == nullptr || dictionary->GetTypeName() != "Font") continue;
    if (!known.emplace(obj->Number, obj->Generation).second) continue;
    auto font = std::make_shared<TPDFFont>(&Pool, NewDocumentFontName());
    font->LoadFromDictionary(Pool.NewIndRef(obj->Number, obj->Generation));
    Fonts.push_back(font);
    ++added;
  }
  return added;
}

TPDFFont* TPDFDocument::GetFont(int32_t Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= Fonts.size()) return nullptr;
  return Fonts[static_cast<std::size_t>(Index)].get();
}

bool TPDFDocument::HasFont(const TPDFFont* Font) const {
  if (Font == nullptr) return false;
  for (const auto& font : Fonts)
    if (font.get() == Font) return true;
  return false;
}
