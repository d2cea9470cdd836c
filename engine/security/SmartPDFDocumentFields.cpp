// The direct-access document's form-field operations used by signing: finding a field by its full
// name, adding a form field and an invisible signature widget, and setting a field's value.
#include <unordered_set>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/security/SmartPDFDocument.h"
#include "engine/security/SmartPDFInfo.h"

namespace {

// Returns the crypt only when the file is encrypted (Encrypted == 1) and a password was accepted.
// Otherwise it returns null, and the callers below then leave strings as they are.
TSmartPDFCrypt* ActiveCrypt(TSmartPDFInfo* Security) {
  TSmartPDFCrypt* crypt = Security ? Security->Crypt.get() : nullptr;
  return crypt && crypt->Encrypted == 1 && !crypt->AcceptedPassword.empty() ? crypt : nullptr;
}

}  // namespace

// A number below 1, or a file with no active crypt, gives false. Numbers above the reader's
// highest object are new objects made here, so they skip the compressed-object test and give true.
bool TSmartPDFDocument::StringsEncryptedInMemory(int32_t N) const {
  if (!ActiveCrypt(Security) || N < 1) return false;
  // Objects of object streams were decrypted with their container; every other object of the file,
  // and every new one these operations make, holds its strings encrypted.
  return !(N <= Reader.HighestObjectNumber() && Reader.IsCompressedObject(N));
}

// Walks /Parent links from Field upwards. A field with no string /T adds an empty part. Joining
// child-first parts ["c", "", "a"] top-down gives "a..c". An empty topmost part adds no leading
// dot.
std::u16string TSmartPDFDocument::FieldFullName(TPDFIndRef* Field) {
  // The chain of fields from Field up to the topmost parent, then the names from the top down.
  std::vector<std::u16string> names;
  // Stops the walk at a repeated object number, so a /Parent cycle ends instead of looping.
  std::unordered_set<int32_t> seen;
  int32_t number = Field ? Field->ObjectNumber : 0;
  // The depth limit counts fields visited, so a chain longer than MaxNestingDepth is cut and its
  // top names are lost.
  while (number > 0 && seen.insert(number).second &&
         static_cast<int32_t>(seen.size()) <= TOrvelPDFLimits::MaxNestingDepth) {
    auto* field = PDFCast<TPDFDictionary>(GetObject(number));
    if (!field) break;
    std::u16string name;
    TPDFObject* title = field->GetValue("T", false);
    // The title is encrypted with the key of the object that holds the string. An indirect /T
    // therefore uses its own object number, not the field's.
    int32_t holder = number;
    if (auto* ref = PDFCast<TPDFIndRef>(title)) {
      holder = ref->ObjectNumber;
      title = GetObject(holder);
    }
    if (const auto* text = PDFCast<TPDFString>(title)) {
      if (StringsEncryptedInMemory(holder)) {
        // Decrypts a copy made in a throwaway structure, so the string kept in the field stays
        // encrypted as it must be in memory.
        TPDFStructure scratch;
        TPDFString* copy = scratch.NewString(text->GetValue(), text->Mode);
        Security->Crypt->DecryptObject(Security->Crypt->GetObjectKey(holder, ObjectGeneration(holder)), copy);
        name = DecodePDFTextString(copy->GetValue());
      } else {
        name = DecodePDFTextString(text->GetValue());
      }
    }
    // Even an empty name is kept, so the field still takes up one level of the full name.
    names.push_back(std::move(name));
    const auto* parent = PDFCast<TPDFIndRef>(field->GetValue("Parent", false));
    number = parent ? parent->ObjectNumber : 0;
  }
  std::u16string full;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!full.empty()) full += u'.';
    full += *it;
  }
  return full;
}

// Searches only the entries listed directly in /Fields, not their /Kids. It returns the first
// whose full name matches exactly. Entries that are not references are skipped, and a missing
// AcroForm or a non-array /Fields gives null.
TPDFIndRef* TSmartPDFDocument::FindFieldByName(const std::u16string& Name) {
  if (!AcroForm) return nullptr;
  TPDFObject* value = AcroForm->GetValue("Fields", false);
  if (auto* ref = PDFCast<TPDFIndRef>(value)) value = GetObject(ref->ObjectNumber);
  const auto* fields = PDFCast<TPDFArray>(value);
  if (!fields) return nullptr;
  for (int32_t i = 0; i < fields->GetCount(); ++i) {
    const auto* item = PDFCast<TPDFIndRef>(fields->GetItem(i));
    if (!item) continue;
    // A fresh reference is made in Pool for each candidate, and the one returned for a match is
    // that Pool object.
    TPDFIndRef* ref = Pool.NewIndRef(item->ObjectNumber, item->Generation);
    if (FieldFullName(ref) == Name) return ref;
  }
  return nullptr;
}

// Only the field's own /FT is read, resolved so an indirect name also counts. A null Field, such
// as an unfound name, gives false.
bool TSmartPDFDocument::IsSignatureField(TPDFIndRef* Field) {
  const auto* field = Field ? PDFCast<TPDFDictionary>(GetObject(Field->ObjectNumber)) : nullptr;
  const auto* type = field ? PDFCast<TPDFName>(Resolve(field->GetValue("FT", false))) : nullptr;
  return type && type->GetValue() == "Sig";
}

bool TSmartPDFDocument::HasSignatureField(const std::u16string& Name) { return IsSignatureField(FindFieldByName(Name)); }

// Gives the object number only when /V is an indirect reference. A direct value or a missing /V
// gives 0.
int32_t TSmartPDFDocument::FieldValueObjectNumber(TPDFIndRef* Field) {
  const auto* field = Field ? PDFCast<TPDFDictionary>(GetObject(Field->ObjectNumber)) : nullptr;
  const auto* value = field ? PDFCast<TPDFIndRef>(field->GetValue("V", false)) : nullptr;
  return value ? value->ObjectNumber : 0;
}

int32_t TSmartPDFDocument::FieldValueObjectNumber(const std::u16string& Name) {
  return FieldValueObjectNumber(FindFieldByName(Name));
}

// The parsed value becomes a new object. Its strings are encrypted only after AddNewObject,
// because the key depends on the new object number. Unparsable text or a null value leaves the
// field unchanged.
bool TSmartPDFDocument::SetFieldValue(TPDFIndRef* Field, const std::string& ValueText) {
  auto* field = Field ? PDFCast<TPDFDictionary>(GetObject(Field->ObjectNumber)) : nullptr;
  if (!field) return false;
  TPDFObject* value = Pool.ParseObject(ValueText);
  if (!value || PDFCast<TPDFNull>(value)) return false;
  SetChanged(Field->ObjectNumber, field);
  TPDFIndRef* ref = AddNewObject(value);
  if (StringsEncryptedInMemory(ref->ObjectNumber))
    Security->Crypt->EncryptObject(Security->Crypt->GetObjectKey(ref->ObjectNumber, 0), value);
  field->SetValue("V", field->Owner->NewIndRef(ref->ObjectNumber, 0));
  return true;
}

bool TSmartPDFDocument::SetFieldValue(const std::u16string& Name, const std::string& ValueText) {
  return SetFieldValue(FindFieldByName(Name), ValueText);
}

// Creates /AcroForm and /Fields when missing and appends a new field that holds only /T. It
// returns that field's reference, or null when Name is empty, holds a dot, or there is no catalog
// or usable /Fields array.
TPDFIndRef* TSmartPDFDocument::AddFormField(const std::u16string& Name) {
  // A field's /T is a partial name: a "." in it would make its full name name another field.
  if (Name.empty() || Name.find(u'.') != std::u16string::npos || !Catalog) return nullptr;
  if (!AcroForm) {
    TPDFDictionary* form = Pool.NewDictionary();
    AcroFormRef = AddNewObject(form);
    AcroForm = form;
    Catalog->SetValue("AcroForm", Catalog->Owner->NewIndRef(AcroFormRef->ObjectNumber, 0));
    // Without CatalogRef the catalog is changed in memory but not marked changed.
    if (CatalogRef) SetChanged(CatalogRef->ObjectNumber, Catalog);
  }
  TPDFObject* value = AcroForm->GetValue("Fields", false);
  TPDFArray* fields = nullptr;
  // The object marked changed is the one that owns the array. For a direct array this is the
  // AcroForm object; holder 0 means no AcroForm reference and no marking.
  int32_t holder = AcroFormRef ? AcroFormRef->ObjectNumber : 0;
  TPDFObject* holderObject = AcroForm;
  if (!value) {
    fields = AcroForm->Owner->NewArray();
    AcroForm->SetValue("Fields", fields);
  } else if (auto* ref = PDFCast<TPDFIndRef>(value)) {
    fields = PDFCast<TPDFArray>(GetObject(ref->ObjectNumber));
    holder = ref->ObjectNumber;
    holderObject = fields;
  } else {
    fields = PDFCast<TPDFArray>(value);
  }
  if (!fields) return nullptr;
  TPDFDictionary* field = Pool.NewDictionary();
  TPDFIndRef* ref = AddNewObject(field);
  fields->Add(fields->Owner->NewIndRef(ref->ObjectNumber, 0));
  TPDFString* title = Pool.NewString(EncodePDFTextString(Name));
  // The title lives inside the new field object, so it is encrypted with that object's key and
  // generation 0.
  if (StringsEncryptedInMemory(ref->ObjectNumber))
    Security->Crypt->EncryptObject(Security->Crypt->GetObjectKey(ref->ObjectNumber, 0), title);
  field->SetValue("T", title);
  if (holder > 0) SetChanged(holder, holderObject);
  return ref;
}

// Builds one dictionary that is both the field and its widget annotation. /F 4 is the Print flag
// and the all-zero /Rect gives a widget with no visible area. Page must resolve to a dictionary
// before anything is added.
TPDFIndRef* TSmartPDFDocument::AddSignatureField(const std::u16string& Name, TPDFIndRef* Page) {
  if (!Page || !PDFCast<TPDFDictionary>(GetObject(Page->ObjectNumber))) return nullptr;
  TPDFIndRef* ref = AddFormField(Name);
  auto* field = ref ? PDFCast<TPDFDictionary>(GetObject(ref->ObjectNumber)) : nullptr;
  if (!field) return nullptr;
  field->SetValue("Type", Pool.NewName("Annot"));
  field->SetValue("Subtype", Pool.NewName("Widget"));
  field->SetValue("FT", Pool.NewName("Sig"));
  field->SetValue("F", Pool.NewNumeric(4));
  field->SetValue("Rect", Pool.NewIntegerArray({0, 0, 0, 0}));
  field->SetValue("P", Pool.NewIndRef(Page->ObjectNumber, Page->Generation));
  AddAnnotToPage(Page, ref);
  return ref;
}

// Appends Annot to the page's /Annots and marks whichever object owns that array as changed: the
// page for a direct or new array, the array object for an indirect one. A missing page, a null
// Annot or a non-array /Annots leaves everything as it is.
void TSmartPDFDocument::AddAnnotToPage(TPDFIndRef* Page, TPDFIndRef* Annot) {
  auto* page = Page ? PDFCast<TPDFDictionary>(GetObject(Page->ObjectNumber)) : nullptr;
  if (!page || !Annot) return;
  TPDFObject* value = page->GetValue("Annots", false);
  TPDFArray* annots = nullptr;
  int32_t holder = Page->ObjectNumber;
  TPDFObject* holderObject = page;
  if (!value) {
    annots = page->Owner->NewArray();
    page->SetValue("Annots", annots);
  } else if (auto* ref = PDFCast<TPDFIndRef>(value)) {
    annots = PDFCast<TPDFArray>(GetObject(ref->ObjectNumber));
    holder = ref->ObjectNumber;
    holderObject = annots;
  } else {
    annots = PDFCast<TPDFArray>(value);
  }
  if (!annots) return;
  annots->Add(annots->Owner->NewIndRef(Annot->ObjectNumber, Annot->Generation));
  SetChanged(holder, holderObject);
}
