// The form entry point and the font list of the whole-file document.
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFForm.h"

namespace {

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

// The fonts themselves are the font unit's (FontHooks).
TPDFFont* TPDFDocument::AddStandardFont(int32_t Index) {
  return FontHooks.AddStandardFont ? FontHooks.AddStandardFont(*this, Index) : nullptr;
}

TPDFIndRef* TPDFDocument::NewStandardFont(int32_t Index) {
  return FontHooks.NewStandardFont ? FontHooks.NewStandardFont(*this, Index) : nullptr;
}

int32_t TPDFDocument::RegisterAllFonts() {
  return FontHooks.RegisterAllFonts ? FontHooks.RegisterAllFonts(*this) : 0;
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
