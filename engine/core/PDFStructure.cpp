// The pool of PDF values: storage, factories, common key names and deletion.
#include "engine/core/PDFStructure.h"

#include <algorithm>
#include <array>

#include "engine/core/OrvelPDFTextCodecs.h"

namespace {

// The key names every dictionary of a pool shares (one name object per text).
constexpr std::array<std::string_view, 31> CommonNameList = {
    "MediaBox", "Length",    "CropBox",  "Type",    "Subtype",         "Name",   "Pages",
    "Page",     "Parent",    "Font",     "Contents", "BaseFont",       "PDF",    "Text",
    "ImageB",   "ImageC",    "ImageI",   "Resources", "ProcSet",        "ExtGState", "Type1",
    "TrueType", "WinAnsiEncoding", "Filter", "FlateDecode", "Annot",   "URI",    "Goto",
    "XYZ",      "Kavo",      "OrvelPDF"};

constexpr int32_t PoolBlock = 1000;     // slots reserved at a time
constexpr int32_t PoolLowWater = 100;   // reserve again when fewer slots are left

// The empty slots are counted, not held: Objects holds the pooled values only and grows as a
// vector does (doubling, so no reallocation per value), so that the many small pools of a walk
// (one per node read, thousands at once under a deep page tree) cost what their values cost, not
// a thousand empty slots each.

}  // namespace

TPDFStructure::TPDFStructure() = default;

TPDFStructure::~TPDFStructure() = default;

void TPDFStructure::Clear() {
  CommonNames.clear();
  Objects.clear();
  Objects.shrink_to_fit();
  Spare = 0;
  NumberPattern = "0.0000";
  Decimals = 4;
  LineBreaks = true;
}

TPDFObject* TPDFStructure::AddObject(std::unique_ptr<TPDFObject> Obj) {
  if (!Obj) return nullptr;
  if (Spare < PoolLowWater) Reserve(PoolBlock);
  TPDFObject* Raw = Obj.get();
  Objects.push_back(std::move(Obj));
  --Spare;
  return Raw;
}

void TPDFStructure::Reserve(int32_t N) {
  if (N > Spare) Spare = N;
}

TPDFObject* TPDFStructure::GetObject(int32_t Index) const {
  if (Index < 0 || Index >= GetObjectCount()) return nullptr;
  return Objects[Index].get();
}

// ---- Factories -----------------------------------------------------------------------------

TPDFBoolean* TPDFStructure::NewBoolean(bool Value) { return AddObject(std::make_unique<TPDFBoolean>(this, Value)); }

TPDFNull* TPDFStructure::NewNull() { return AddObject(std::make_unique<TPDFNull>(this)); }

TPDFName* TPDFStructure::NewName(std::string Text) {
  return AddObject(std::make_unique<TPDFName>(this, std::move(Text)));
}

TPDFNumeric* TPDFStructure::NewNumeric(double Value) { return AddObject(std::make_unique<TPDFNumeric>(this, Value)); }

TPDFString* TPDFStructure::NewString(std::string Bytes, uint8_t Mode) {
  return AddObject(std::make_unique<TPDFString>(this, std::move(Bytes), Mode));
}

TPDFString* TPDFStructure::NewTextString(std::u16string_view Text) {
  return NewString(EncodePDFTextString(Text, false), PDFStringLiteral);
}

TPDFDictionary* TPDFStructure::NewDictionary() { return AddObject(std::make_unique<TPDFDictionary>(this)); }

TPDFArray* TPDFStructure::NewArray() { return AddObject(std::make_unique<TPDFArray>(this)); }

TPDFArray* TPDFStructure::NewArrayOf(const std::vector<TPDFObject*>& Items) {
  TPDFArray* Result = NewArray();
  for (TPDFObject* Item : Items) Result->Add(Item);
  return Result;
}

TPDFArray* TPDFStructure::NewIntegerArray(const std::vector<int32_t>& Values) {
  TPDFArray* Result = NewArray();
  for (int32_t Value : Values) Result->Add(NewNumeric(Value));
  return Result;
}

TPDFArray* TPDFStructure::NewNumberArray(const std::vector<double>& Values) {
  TPDFArray* Result = NewArray();
  for (double Value : Values) Result->Add(NewNumeric(Value));
  return Result;
}

TPDFIndRef* TPDFStructure::NewIndRef(int32_t ObjectNumber, int32_t Generation) {
  return AddObject(std::make_unique<TPDFIndRef>(this, ObjectNumber, Generation));
}

TPDFStream* TPDFStructure::NewStreamWithDictionary(std::string Data, TPDFDictionary* Dictionary) {
  return AddObject(std::make_unique<TPDFStream>(this, Dictionary, std::move(Data)));
}

// ---- Names ---------------------------------------------------------------------------------

bool TPDFStructure::IsCommonNameText(std::string_view Text) {
  return std::find(CommonNameList.begin(), CommonNameList.end(), Text) != CommonNameList.end();
}

// Only names made here are shared: a name the parser or NewName made (a /Type value, say) is
// never handed out as a shared key, so changing such a value never changes the keys of other
// dictionaries.
TPDFName* TPDFStructure::GetCommonName(std::string_view Text) {
  if (IsCommonNameText(Text)) {
    auto Found = CommonNames.find(std::string(Text));
    if (Found != CommonNames.end()) return Found->second;
    TPDFName* Name = NewName(std::string(Text));
    Name->IsCommon = true;
    CommonNames.emplace(std::string(Text), Name);
    return Name;
  }
  TPDFName* Name = NewName(std::string(Text));
  Name->IsCommon = true;
  return Name;
}

TPDFName* TPDFStructure::FindName(std::string_view Text) const {
  for (int32_t I = 0; I < GetObjectCount(); ++I) {
    if (auto* Name = PDFCast<TPDFName>(Objects[I].get()); Name != nullptr && Name->GetValue() == Text) return Name;
  }
  return nullptr;
}

// ---- Deleting ------------------------------------------------------------------------------

bool TPDFStructure::DeleteObject(TPDFObject* Obj) {
  if (Obj == nullptr) return false;
  int32_t Used = GetObjectCount();
  int32_t Index = -1;
  for (int32_t I = Used - 1; I >= 0; --I) {
    if (Objects[I].get() == Obj) {
      Index = I;
      break;
    }
  }
  if (Index < 0) return false;
  if (auto* Name = PDFCast<TPDFName>(Obj); Name != nullptr && Name->Common()) return false;
  for (int32_t I = 0; I < Used; ++I)
    if (Objects[I]->References(Obj)) return false;
  Objects.erase(Objects.begin() + Index);
  ++Spare;
  return true;
}
