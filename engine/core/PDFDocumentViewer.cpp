// Page mode and layout, viewer preferences, optional-content states, page rotation and the page
// object list of the whole-file document.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"

namespace {

// The index of a name value (not resolved) in Names; 0 for anything else.
template <std::size_t N>
int32_t NameIndex(TPDFObject* Value, const std::array<std::string_view, N>& Names) {
  const auto* name = PDFCast<TPDFName>(Value);
  if (name == nullptr) return 0;
  const auto it = std::find(Names.begin(), Names.end(), std::string_view(name->GetValue()));
  return it == Names.end() ? 0 : static_cast<int32_t>(it - Names.begin());
}

template <std::size_t N>
bool SetCatalogName(TPDFDocument& Doc, std::string_view Key, int32_t Index,
                    const std::array<std::string_view, N>& Names) {
  TPDFDictionary* root = Doc.GetRoot();
  if (root == nullptr) return false;
  const std::string_view text =
      Index >= 0 && static_cast<std::size_t>(Index) < N ? Names[static_cast<std::size_t>(Index)] : std::string_view();
  root->DeleteKey(Key);
  root->SetValue(Key, Doc.Pool.NewName(std::string(text)));
  return true;
}

// The /ViewerPreferences dictionary to write Key into, with Key removed; nullptr without a
// catalog. An existing dictionary is used also when the catalog holds it through a reference, so
// setting one preference keeps the others.
TPDFDictionary* PreferencesFor(TPDFDocument& Doc, std::string_view Key) {
  TPDFDictionary* root = Doc.GetRoot();
  if (root == nullptr) return nullptr;
  auto* prefs = PDFCast<TPDFDictionary>(root->GetValue("ViewerPreferences", true));
  if (prefs != nullptr) {
    prefs->DeleteKey(Key);
  } else {
    prefs = Doc.Pool.NewDictionary();
    root->SetValue("ViewerPreferences", prefs);
  }
  return prefs;
}

// The object numbers of the references in Array (resolved when the array is indirect).
std::unordered_set<int32_t> ReferencedNumbers(TPDFObject* Value) {
  std::unordered_set<int32_t> numbers;
  const auto* array = PDFCast<TPDFArray>(Value);
  if (array == nullptr) return numbers;
  for (int32_t i = 0; i < array->GetCount(); ++i)
    if (const auto* ref = PDFCast<TPDFIndRef>(array->GetItem(i))) numbers.insert(ref->ObjectNumber);
  return numbers;
}

}  // namespace

int32_t TPDFDocument::PageMode() {
  TPDFDictionary* root = GetRoot();
  return root != nullptr ? NameIndex(root->GetValue("PageMode", false), PDFPageModeNames) : 0;
}

int32_t TPDFDocument::PageLayout() {
  TPDFDictionary* root = GetRoot();
  return root != nullptr ? NameIndex(root->GetValue("PageLayout", false), PDFPageLayoutNames) : 0;
}

bool TPDFDocument::SetPageMode(int32_t Index) { return SetCatalogName(*this, "PageMode", Index, PDFPageModeNames); }

bool TPDFDocument::SetPageLayout(int32_t Index) {
  return SetCatalogName(*this, "PageLayout", Index, PDFPageLayoutNames);
}

TPDFObject* TPDFDocument::GetViewerPreference(std::string_view Key) {
  TPDFDictionary* root = GetRoot();
  const auto* prefs = root != nullptr ? PDFCast<TPDFDictionary>(root->GetValue("ViewerPreferences", true)) : nullptr;
  return prefs != nullptr ? prefs->GetValue(Key, true) : nullptr;
}

bool TPDFDocument::SetViewerPreferenceFlag(std::string_view Key, bool Value) {
  TPDFDictionary* prefs = PreferencesFor(*this, Key);
  if (prefs == nullptr) return false;
  prefs->SetValue(Key, Pool.NewBoolean(Value));
  return true;
}

bool TPDFDocument::SetViewerPreferenceName(std::string_view Key, std::string_view Name) {
  TPDFDictionary* prefs = PreferencesFor(*this, Key);
  if (prefs == nullptr) return false;
  prefs->SetValue(Key, Pool.NewName(std::string(Name)));
  return true;
}

bool TPDFDocument::SetViewerPreferenceNumber(std::string_view Key, int32_t Value) {
  TPDFDictionary* prefs = PreferencesFor(*this, Key);
  if (prefs == nullptr) return false;
  prefs->SetValue(Key, Pool.NewNumeric(Value));
  return true;
}

void TPDFDocument::OptionalContentStates(TORVOCGStateList& States) {
  States.clear();
  TPDFDictionary* root = GetRoot();
  const auto* properties = root != nullptr ? PDFCast<TPDFDictionary>(root->GetValue("OCProperties", true)) : nullptr;
  const auto* groups = properties != nullptr ? PDFCast<TPDFArray>(properties->GetValue("OCGs", true)) : nullptr;
  if (groups == nullptr) return;
  const auto* config = PDFCast<TPDFDictionary>(properties->GetValue("D", true));
  bool baseOff = false;
  std::unordered_set<int32_t> on;
  std::unordered_set<int32_t> off;
  if (config != nullptr) {
    const auto* base = PDFCast<TPDFName>(config->GetValue("BaseState", true));
    baseOff = base != nullptr && base->GetValue() == "OFF";
    // Groups are matched by object number (references resolve by number alone), never by the
    // text of the array, where "2 0 R" would be found inside "12 0 R".
    on = ReferencedNumbers(config->GetValue("ON", true));
    off = ReferencedNumbers(config->GetValue("OFF", true));
  }
  States.reserve(static_cast<std::size_t>(groups->GetCount()));
  for (int32_t i = 0; i < groups->GetCount(); ++i) {
    TORVOCGState state;
    state.Reference = PDFCast<TPDFIndRef>(groups->GetItem(i));
    if (state.Reference != nullptr && config != nullptr) {
      const int32_t number = state.Reference->ObjectNumber;
      state.Visible = baseOff ? on.count(number) != 0 : off.count(number) == 0;
    }
    States.push_back(state);
  }
}

int32_t TPDFDocument::PageRotation() {
  TPDFPageTree* tree = PageTreeOf(*this);
  TPDFDictionary* node = tree != nullptr ? tree->CurrentPageDictionary() : nullptr;
  if (node == nullptr) return 0;
  // The nearest /Rotate on the page or above it decides, even when it is no number.
  const auto* number = PDFCast<TPDFNumeric>(TPDFPageTree::ResolveValue(tree->FindInherited(node, "Rotate")));
  if (number == nullptr) return 0;
  const int64_t value = number->GetInteger();
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t TPDFDocument::PageTreeListCount() { return static_cast<int32_t>(PageObjects.size()); }

TPDFObject* TPDFDocument::PageTreeListItem(int32_t Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= PageObjects.size()) return nullptr;
  return PageObjects[static_cast<std::size_t>(Index)];
}
