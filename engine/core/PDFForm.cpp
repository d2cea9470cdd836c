/*
 * Builds the flat list of fields for a form dictionary and reads each field's kind, rectangle and
 * name. TPDFForm::Load resolves /Fields and hands each reference to LoadField, which walks /Kids
 * depth-first. LoadField creates one TPDFField per dictionary, gives it the form's resolve event,
 * and calls Load on it. TPDFField::Load resets the cached kind, then recomputes it through Kind,
 * which looks up /FT and /Ff along the /Parent chain. After the fields, Load creates /CO and /DR
 * where they are missing, and AddFontResource adds fonts under /DR /Font.
 */
#include "engine/core/PDFForm.h"

#include <algorithm>
#include <cmath>


namespace {

// The owner's event wins when one is set; otherwise the reference asks its own pool. A value that
// is not a reference passes through unchanged.
TPDFObject* ResolveWith(const TPDFResolveEvent& OnResolve, TPDFObject* Value) {
  TPDFIndRef* Ref = PDFCast<TPDFIndRef>(Value);
  if (Ref == nullptr) return Value;
  return OnResolve ? OnResolve(Ref) : Ref->Resolve();
}

// A missing, non-numeric or non-finite item reads as 0. So a two-item /Rect [10 20] gives X2 = Y2
// = 0.
double NumberOrZero(TPDFArray* Array, int32_t Index) {
  const TPDFNumeric* N = PDFCast<TPDFNumeric>(Array->GetItem(Index));
  return N != nullptr && std::isfinite(N->GetValue()) ? N->GetValue() : 0.0;
}

}  // namespace

// ---- TPDFField ------------------------------------------------------------------------------

TPDFObject* TPDFField::Resolve(TPDFObject* Value) const { return ResolveWith(OnResolve, Value); }

TPDFObject* TPDFField::InheritedEntry(TPDFDictionary* Dict, std::string_view Key) const {
  // A /Parent chain that loops, or one longer than any real form, ends here.
  std::unordered_set<const TPDFDictionary*> Visited;
  // The depth bound and the visited set each end a long or looping /Parent chain on their own.
  for (int32_t Depth = 0; Dict != nullptr && Depth <= PDFMaxNestingDepth; ++Depth) {
    if (!Visited.insert(Dict).second) break;
    if (TPDFObject* Value = Dict->GetValue(Key, false)) return Value;
    Dict = PDFCast<TPDFDictionary>(Resolve(Dict->GetValue("Parent", false)));
  }
  return nullptr;
}

uint8_t TPDFField::Kind() {
  if (FKind >= 0) return static_cast<uint8_t>(FKind);
  uint8_t Result = PDFFieldUnknown;
  if (Dictionary != nullptr) {
    const TPDFName* Type = PDFCast<TPDFName>(Resolve(InheritedEntry(Dictionary, "FT")));
    const TPDFNumeric* FlagValue = PDFCast<TPDFNumeric>(Resolve(InheritedEntry(Dictionary, "Ff")));
    const int64_t Flags = FlagValue != nullptr ? FlagValue->GetInteger() : 0;
    // Unlike /FT and /Ff, /Kids is read only on the field itself and is never inherited.
    const bool HasKids = PDFCast<TPDFArray>(Resolve(Dictionary->GetValue("Kids", false))) != nullptr;
    const std::string_view TypeName = Type != nullptr ? std::string_view(Type->GetValue()) : std::string_view();
    if (TypeName == "Tx") {
      Result = PDFFieldText;
    } else if (TypeName == "Btn") {
      // The push-button flag is tested first. So /Ff 0x18000, which has both bits set, gives a
      // push button, not a radio button.
      if (Flags & PDFFieldFlagPushButton)
        Result = PDFFieldPushButton;
      else if ((Flags & PDFFieldFlagRadio) || HasKids)
        Result = PDFFieldRadioButton;
      else
        Result = PDFFieldCheckBox;
    } else if (TypeName == "Ch") {
      Result = PDFFieldChoice;
    } else if (TypeName == "Sig") {
      Result = PDFFieldSignature;
    } else if (HasKids) {
      Result = PDFFieldNonTerminal;
    }
  }
  // The unknown kind is cached too. Later edits to /FT or /Ff are seen only after Load resets
  // FKind.
  FKind = Result;
  return Result;
}

void TPDFField::Load(TPDFDictionary* FieldDictionary) {
  Dictionary = FieldDictionary;
  // Resetting before Kind forces the kind to be recomputed for the newly loaded dictionary instead
  // of reusing the old cache.
  FKind = -1;
  Kind();
  Left = Top = Width = Height = 0;
  Name.clear();
  if (Dictionary == nullptr) return;
  if (TPDFArray* Rect = PDFCast<TPDFArray>(Resolve(Dictionary->GetValue("Rect", false)))) {
    const double X1 = NumberOrZero(Rect, 0), Y1 = NumberOrZero(Rect, 1);
    const double X2 = NumberOrZero(Rect, 2), Y2 = NumberOrZero(Rect, 3);
    // Example: /Rect [100 700 50 650] gives Left 50, Width 50, Top 700 and Height 50, whichever
    // corner comes first.
    Left = std::min(X1, X2);
    Width = std::fabs(X2 - X1);
    Top = std::max(Y1, Y2);
    Height = std::fabs(Y2 - Y1);
  }
  const TPDFString* T = PDFCast<TPDFString>(Resolve(Dictionary->GetValue("T", false)));
  Name = T != nullptr ? T->GetTextValue() : std::u16string();
}

// ---- TPDFForm -------------------------------------------------------------------------------

TPDFObject* TPDFForm::Resolve(TPDFObject* Value) const { return ResolveWith(OnResolve, Value); }

TPDFField* TPDFForm::GetField(int32_t Index) const {
  return Index >= 0 && Index < FieldCount() ? Fields[static_cast<std::size_t>(Index)].get() : nullptr;
}

void TPDFForm::LoadField(TPDFIndRef* Reference, TPDFField* ParentField, int32_t Depth,
                         std::unordered_set<int32_t>& Visited) {
  // Each object is loaded once, so /Kids that loop or share a kid end; nesting is bounded too.
  if (Depth > PDFMaxNestingDepth || !Visited.insert(Reference->ObjectNumber).second) return;
  TPDFDictionary* Dict = PDFCast<TPDFDictionary>(Resolve(Reference));
  if (Dict == nullptr) return;
  // The field is appended before its kids are walked, so Fields lists every parent ahead of its
  // descendants in depth-first order. A reference that does not resolve to a dictionary was
  // already marked visited above, yet adds no field.
  Fields.push_back(std::make_unique<TPDFField>(Pool));
  TPDFField* Field = Fields.back().get();
  Field->OnResolve = OnResolve;
  Field->Form = this;
  Field->Parent = ParentField;
  Field->Reference = Reference;
  Field->Load(Dict);
  const uint8_t Kind = Field->Kind();
  if (Kind == PDFFieldCheckBox || Kind == PDFFieldRadioButton) return;  // kids are widgets
  TPDFArray* Kids = PDFCast<TPDFArray>(Resolve(Dict->GetValue("Kids", false)));
  if (Kids == nullptr) return;
  // This is set whenever /Kids is an array, even an empty one or one whose kids are all skipped.
  Field->NonTerminal = true;
  for (int32_t I = 0; I < Kids->GetCount(); ++I)
    if (TPDFIndRef* Kid = PDFCast<TPDFIndRef>(Kids->GetItem(I))) LoadField(Kid, Field, Depth + 1, Visited);
}

void TPDFForm::Load(TPDFDictionary* FormDictionary) {
  Dictionary = FormDictionary;
  if (Dictionary == nullptr) return;
  // A form built without a pool takes the dictionary's owner. /CO and /DR below are created in
  // that pool.
  if (Pool == nullptr) Pool = Dictionary->Owner;

  FieldsArray = PDFCast<TPDFArray>(Resolve(Dictionary->GetValue("Fields", false)));
  if (FieldsArray != nullptr) {
    // The list is cleared only when /Fields is an array. A form dictionary without one keeps
    // whatever fields an earlier Load found.
    Fields.clear();
    // One visited set covers every top-level entry. A field listed twice in /Fields, or also
    // reachable as another field's kid, therefore loads once.
    std::unordered_set<int32_t> Visited;
    for (int32_t I = 0; I < FieldsArray->GetCount(); ++I)
      if (TPDFIndRef* Ref = PDFCast<TPDFIndRef>(FieldsArray->GetItem(I))) LoadField(Ref, nullptr, 0, Visited);
  }

  TPDFObject* COValue = Resolve(Dictionary->GetValue("CO", false));
  CO = PDFCast<TPDFArray>(COValue);
  // /CO is created only when the entry is absent. A present value of another kind leaves CO as
  // nullptr and the entry untouched; /DR below follows the same rule.
  if (COValue == nullptr) {
    CO = Pool->NewArray();
    Dictionary->SetValue("CO", CO);
  }

  TPDFObject* DRValue = Resolve(Dictionary->GetValue("DR", false));
  DR = PDFCast<TPDFDictionary>(DRValue);
  if (DRValue == nullptr) {
    DR = Pool->NewDictionary();
    Dictionary->SetValue("DR", DR);
  }
}

int32_t TPDFForm::AddFontResource(const std::string& ResourceName, TPDFIndRef* FontReference) {
  if (Dictionary == nullptr || FontReference == nullptr) return 0;
  // /DR is read again on each call rather than trusting the member set by Load. If it is not a
  // dictionary, SetValue replaces the entry with a fresh one.
  DR = PDFCast<TPDFDictionary>(Resolve(Dictionary->GetValue("DR", false)));
  if (DR == nullptr) {
    DR = Pool->NewDictionary();
    Dictionary->SetValue("DR", DR);
  }
  TPDFDictionary* Fonts = PDFCast<TPDFDictionary>(Resolve(DR->GetValue("Font", false)));
  if (Fonts == nullptr) {
    Fonts = Pool->NewDictionary();
    DR->SetValue("Font", Fonts);
  }
  // The entry is a new reference in this form's pool carrying the same number and generation, not
  // the caller's object. Reusing a resource name overwrites that name's entry.
  Fonts->SetValue(ResourceName, Pool->NewIndRef(FontReference->ObjectNumber, FontReference->Generation));
  // /DA is added only when absent. For example, the name "Helv" gives "/Helv 0 Tf 0 0 0 rg".
  if (Dictionary->GetValue("DA", false) == nullptr)
    Dictionary->SetValue("DA", Pool->NewString("/" + ResourceName + " 0 Tf 0 0 0 rg", PDFStringLiteral));
  return Fonts->GetCount();
}
