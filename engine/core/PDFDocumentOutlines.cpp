// The whole-file document's outlines, destinations, open action and page import.
//
// Every walk along /First, /Next, /Parent and name-tree /Kids remembers the objects it has visited
// and is bounded in depth, so damaged files with cycles end; the walks use explicit stacks.
#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFForm.h"
#include "engine/core/PDFInherited.h"
#include "engine/core/PDFPageTree.h"

namespace {

constexpr int32_t MaxWalkDepth = TOrvelPDFLimits::MaxNestingDepth;

TPDFObject* ResolveOnce(TPDFObject* Value) {
  if (auto* ref = PDFCast<TPDFIndRef>(Value)) return ref->Resolve();
  return Value;
}

// Identity of a dictionary reached through a reference (object number) or directly (address).
using TVisited = std::unordered_set<const void*>;

}  // namespace

// ---- Outlines ----------------------------------------------------------------------------------

TPDFIndRef* TPDFDocument::GetOutlineRoot() {
  TPDFDictionary* root = GetRoot();
  if (!root) return nullptr;
  if (auto* ref = PDFCast<TPDFIndRef>(root->GetValue("Outlines", false))) {
    if (auto* dict = PDFCast<TPDFDictionary>(ref->Resolve())) {
      const std::string type = dict->GetTypeName();
      if (type.empty() || type == "Outlines") return ref;
    }
  }
  TPDFIndRef* ref = AddIndirectWithRef(Pool.NewDictionary());
  root->SetValue("Outlines", ref);
  return ref;
}

namespace {
// The outline items in pre-order from Root (numbered 0): the item, then its /First chain, then its
// /Next chain. Stops at Limit items when Limit >= 0.
std::vector<TPDFIndRef*> WalkOutline(TPDFIndRef* Root, int64_t Limit) {
  std::vector<TPDFIndRef*> out;
  if (!Root) return out;
  std::unordered_set<int32_t> seen;
  // Pending items; the top is visited next. An item pushes its /Next, then its /First, so that
  // the /First chain is visited before the /Next chain.
  std::vector<TPDFIndRef*> stack = {Root};
  while (!stack.empty()) {
    if (Limit >= 0 && static_cast<int64_t>(out.size()) > Limit) break;
    TPDFIndRef* item = stack.back();
    stack.pop_back();
    if (!seen.insert(item->ObjectNumber).second) continue;
    out.push_back(item);
    auto* dict = PDFCast<TPDFDictionary>(item->Resolve());
    if (!dict) continue;
    if (auto* next = PDFCast<TPDFIndRef>(dict->GetValue("Next", false))) stack.push_back(next);
    if (auto* first = PDFCast<TPDFIndRef>(dict->GetValue("First", false))) stack.push_back(first);
  }
  return out;
}
}  // namespace

int32_t TPDFDocument::OutlineCount() {
  const auto items = WalkOutline(GetOutlineRoot(), -1);
  return items.empty() ? 0 : static_cast<int32_t>(items.size()) - 1;
}

TPDFIndRef* TPDFDocument::GetOutline(int32_t Index) {
  if (Index <= 0) return nullptr;
  const auto items = WalkOutline(GetOutlineRoot(), Index);
  return Index < static_cast<int32_t>(items.size()) ? items[static_cast<size_t>(Index)] : nullptr;
}

std::u16string TPDFDocument::OutlineTitle(TPDFIndRef* Item) {
  auto* dict = Item ? PDFCast<TPDFDictionary>(Item->Resolve()) : nullptr;
  auto* title = dict ? PDFCast<TPDFString>(dict->GetValue("Title", true)) : nullptr;
  return title ? title->GetTextValue() : std::u16string();
}

TPDFObject* TPDFDocument::OutlineDest(TPDFIndRef* Item) {
  auto* dict = Item ? PDFCast<TPDFDictionary>(Item->Resolve()) : nullptr;
  return dict ? dict->GetValue("Dest", true) : nullptr;
}

TPDFDictionary* TPDFDocument::OutlineAction(TPDFIndRef* Item) {
  auto* dict = Item ? PDFCast<TPDFDictionary>(Item->Resolve()) : nullptr;
  return dict ? PDFCast<TPDFDictionary>(dict->GetValue("A", true)) : nullptr;
}

// ---- Pages and destinations --------------------------------------------------------------------

int32_t TPDFDocument::PageNumberOfPageObject(TPDFIndRef* PageRef) {
  if (!PageRef) return 0;
  // Up through /Parent references only: at each node, what its parent's /Kids hold before it.
  const auto parentOf = [](TPDFDictionary* Node) -> TPDFParentStep {
    auto* ref = PDFCast<TPDFIndRef>(Node->GetValue("Parent", false));
    auto* parent = ref ? PDFCast<TPDFDictionary>(ref->Resolve()) : nullptr;
    return parent ? TPDFParentStep{parent, ref->ObjectNumber} : TPDFParentStep{};
  };
  int64_t sum = 0;
  std::string self = PageRef->WriteToString();
  auto* page = PDFCast<TPDFDictionary>(PageRef->Resolve());
  PDFWalkParents(page, PageRef->ObjectNumber, parentOf, [&](TPDFDictionary* Node, int64_t) {
    auto* parentRef = PDFCast<TPDFIndRef>(Node->GetValue("Parent", false));
    auto* parent = parentRef ? PDFCast<TPDFDictionary>(parentRef->Resolve()) : nullptr;
    auto* kids = parent ? PDFCast<TPDFArray>(parent->GetValue("Kids", true)) : nullptr;
    if (!kids) return false;
    for (int32_t i = 0; i < kids->GetCount(); ++i) {
      TPDFObject* kid = kids->GetItem(i);
      if (!kid || kid->WriteToString() == self) break;
      auto* kidRef = PDFCast<TPDFIndRef>(kid);
      auto* kidDict = kidRef ? PDFCast<TPDFDictionary>(kidRef->Resolve()) : nullptr;
      if (!kidDict) continue;
      const std::string type = kidDict->GetTypeName();
      if (type == "Pages") sum += std::max(0, kidDict->GetInteger("Count", 0));
      else if (type == "Page") sum += 1;
    }
    self = parentRef->WriteToString();
    return true;
  });
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

TPDFDictionary* TPDFDocument::GetNameTreeRoot(std::string_view TreeName) {
  TPDFDictionary* root = GetRoot();
  auto* names = root ? PDFCast<TPDFDictionary>(root->GetValue("Names", true)) : nullptr;
  return names ? PDFCast<TPDFDictionary>(names->GetValue(TreeName, true)) : nullptr;
}

TPDFObject* TPDFDocument::FindInNameTree(TPDFDictionary* Node, std::string_view Key) {
  TVisited seen;
  for (int32_t depth = 0; Node && depth <= MaxWalkDepth; ++depth) {
    if (!seen.insert(Node).second) return nullptr;
    TPDFObject* kidsValue = Node->GetValue("Kids", false);
    TPDFObject* namesValue = Node->GetValue("Names", false);
    if ((kidsValue != nullptr) == (namesValue != nullptr)) return nullptr;
    if (namesValue) {
      auto* names = PDFCast<TPDFArray>(ResolveOnce(namesValue));
      if (!names || names->GetCount() < 2) return nullptr;
      TPDFObject* found = nullptr;
      for (int32_t i = 0; i + 1 < names->GetCount(); i += 2) {
        auto* k = PDFCast<TPDFString>(ResolveOnce(names->GetItem(i)));
        if (k && k->GetValue() == Key) found = names->GetItem(i + 1);
      }
      return found;
    }
    auto* kids = PDFCast<TPDFArray>(ResolveOnce(kidsValue));
    if (!kids) return nullptr;
    TPDFDictionary* next = nullptr;
    for (int32_t i = 0; i < kids->GetCount() && !next; ++i) {
      auto* ref = PDFCast<TPDFIndRef>(kids->GetItem(i));
      auto* kid = ref ? PDFCast<TPDFDictionary>(ref->Resolve()) : nullptr;
      auto* limits = kid ? PDFCast<TPDFArray>(kid->GetValue("Limits", true)) : nullptr;
      if (!limits || limits->GetCount() != 2) continue;
      auto* low = PDFCast<TPDFString>(limits->GetItem(0));
      auto* high = PDFCast<TPDFString>(limits->GetItem(1));
      if (low && high && low->GetValue() <= Key && Key <= high->GetValue()) next = kid;
    }
    Node = next;
  }
  return nullptr;
}

TPDFObject* TPDFDocument::FindNamedDest(std::string_view Name) {
  TPDFDictionary* root = GetRoot();
  if (auto* dests = root ? PDFCast<TPDFDictionary>(root->GetValue("Dests", true)) : nullptr)
    if (TPDFObject* found = dests->GetValue(Name, true)) return found;
  TPDFObject* found = FindInNameTree(GetNameTreeRoot("Dests"), Name);
  return ResolveOnce(found);
}

TPDFArray* TPDFDocument::OpenActionDest() {
  TPDFDictionary* root = GetRoot();
  auto* action = root ? PDFCast<TPDFDictionary>(root->GetValue("OpenAction", true)) : nullptr;
  if (!action) return nullptr;
  const std::string type = action->GetTypeName();
  if (!type.empty() && type != "Action") return nullptr;
  auto* s = PDFCast<TPDFName>(action->GetValue("S", true));
  if (!s || s->GetValue() != "GoTo") return nullptr;
  return PDFCast<TPDFArray>(action->GetValue("D", true));
}

TPDFArray* TPDFDocument::MakeDestination(TPDFIndRef* PageRef, int32_t Zoom, int32_t DestType, double Left, double Top,
                                         double Right, double Bottom, bool MakeIndirect) {
  TPDFArray* dest = Pool.NewArray();
  dest->Add(PageRef);
  auto num = [&](double V) { dest->Add(Pool.NewNumeric(V)); };
  switch (DestType) {
    case 1: dest->Add(Pool.NewName("XYZ")); num(Left); num(Top); num(Zoom / 100.0); break;
    case 2: dest->Add(Pool.NewName("Fit")); break;
    case 3: dest->Add(Pool.NewName("FitH")); num(Top); break;
    case 4: dest->Add(Pool.NewName("FitV")); num(Left); break;
    case 5: dest->Add(Pool.NewName("FitR")); num(Left); num(Bottom); num(Right); num(Top); break;
    case 6: dest->Add(Pool.NewName("FitB")); break;
    case 7: dest->Add(Pool.NewName("FitBH")); num(Top); break;
    case 8: dest->Add(Pool.NewName("FitBV")); num(Left); break;
    default: break;
  }
  if (MakeIndirect) AddIndirectObject(dest);
  return dest;
}

bool TPDFDocument::SetOpenActionDest(int32_t Page, int32_t Zoom, int32_t DestType, double Left, double Top,
                                     double Right, double Bottom) {
  auto* tree = dynamic_cast<TPDFPageTree*>(PageTree.get());
  if (!tree || Page < 1 || Page > PageCount()) return false;
  tree->SelectPage(Page);
  TPDFIndRef* pageRef = tree->GetPageRef(Page);
  if (!pageRef) return false;
  TPDFDictionary* root = GetRoot();
  if (!root) return false;
  root->DeleteKey("OpenAction");
  TPDFDictionary* action = Pool.NewDictionary();
  action->SetValue("Type", Pool.NewName("Action"));
  action->SetValue("S", Pool.NewName("GoTo"));
  action->SetValue("D", MakeDestination(Pool.NewIndRef(pageRef->ObjectNumber, pageRef->Generation), Zoom, DestType,
                                        Left, Top, Right, Bottom, false));
  root->SetValue("OpenAction", action);
  return true;
}

// ---- Page import -------------------------------------------------------------------------------

namespace {

// Copies values of a source document into a target document, rewriting every reference: pages
// through the page map, objects already copied through the object map, and any other object by
// copying it too (entered in the map before its content is copied, so cycles end; copied from a
// queue rather than by recursion, so long chains cannot exhaust the stack).
class TPageImporter {
 public:
  TPageImporter(TPDFDocument& Target, TPDFDocument& Source) : Target_(Target), Source_(Source) {}

  std::unordered_map<int32_t, std::pair<int32_t, int32_t>> PageMap;  // source page -> target page
  std::unordered_set<int32_t> PagesNotCopied;
  std::pair<int32_t, int32_t> PagesRoot{1, 0};

  // The text of Value with its references rewritten (objects they need are queued).
  std::string Rewrite(const std::string& Text) {
    TPDFStructure scratch;
    TPDFObject* value = scratch.ParseObject(Text);
    for (int32_t i = 0; i < scratch.GetObjectCount(); ++i) {
      auto* ref = PDFCast<TPDFIndRef>(scratch.GetObject(i));
      if (!ref) continue;
      const auto target = Map(ref->ObjectNumber);
      ref->ObjectNumber = target.first;
      ref->Generation = target.second;
    }
    return value->WriteToString();
  }

  TPDFObject* CopyValue(TPDFObject* Value) {
    return Target_.Pool.ParseObject(Rewrite(Value->WriteToString()));
  }

  // Copies the queued objects until none is left.
  void Drain() {
    while (!Queue_.empty()) {
      const auto [sourceNumber, target] = Queue_.front();
      Queue_.pop_front();
      TPDFIndObj* sourceObj = Source_.GetIndObj(sourceNumber);
      TPDFObject* value = sourceObj ? sourceObj->GetParsed() : nullptr;
      TPDFObject* copy = nullptr;
      if (auto* stream = PDFCast<TPDFStream>(value)) {
        auto* dict = PDFCast<TPDFDictionary>(CopyValue(stream->Dictionary));
        if (!dict) dict = Target_.Pool.NewDictionary();
        copy = Target_.Pool.NewStreamWithDictionary(stream->Data, dict);
        dict->SetValue("Length", Target_.Pool.NewNumeric(static_cast<double>(stream->Data.size())));
      } else if (value) {
        copy = CopyValue(value);
      } else {
        // A reference to an object the source does not hold: the copy is null.
        copy = Target_.Pool.NewNull();
      }
      copy->SetIndirect(target->Number, target->Generation);
      target->ParsedValue = copy;
      target->Parsed = true;
      target->CryptDone = true;
    }
  }

 private:
  std::pair<int32_t, int32_t> Map(int32_t SourceNumber) {
    if (PagesNotCopied.count(SourceNumber)) return PagesRoot;
    if (auto it = PageMap.find(SourceNumber); it != PageMap.end()) return it->second;
    if (auto it = Copied_.find(SourceNumber); it != Copied_.end()) return it->second;
    TPDFIndObj* placeholder = Target_.AddIndirectObject(Target_.Pool.NewNull());
    const std::pair<int32_t, int32_t> numbers{placeholder->Number, placeholder->Generation};
    Copied_[SourceNumber] = numbers;
    Queue_.emplace_back(SourceNumber, placeholder);
    return numbers;
  }

  TPDFDocument& Target_;
  TPDFDocument& Source_;
  std::unordered_map<int32_t, std::pair<int32_t, int32_t>> Copied_;
  std::deque<std::pair<int32_t, TPDFIndObj*>> Queue_;
};

// Whether a page draws nothing: no /Contents, or only streams without content.
bool IsBlankPage(TPDFDictionary* Page) {
  if (!Page) return false;
  TPDFObject* contents = ResolveOnce(Page->GetValue("Contents", false));
  if (!contents) return true;
  std::vector<TPDFStream*> streams;
  if (auto* st = PDFCast<TPDFStream>(contents)) streams.push_back(st);
  else if (auto* arr = PDFCast<TPDFArray>(contents)) {
    for (int32_t i = 0; i < arr->GetCount(); ++i) {
      auto* st = PDFCast<TPDFStream>(ResolveOnce(arr->GetItem(i)));
      if (!st) return false;
      streams.push_back(st);
    }
  } else {
    return false;
  }
  for (TPDFStream* st : streams)
    if (TrimStr(st->GetDecodedData()).size() != 0) return false;
  return true;
}

}  // namespace

bool TPDFDocument::ImportPages(TPDFDocument& Source, std::string_view PageList) {
  auto* sourceTree = dynamic_cast<TPDFPageTree*>(Source.PageTree.get());
  auto* tree = dynamic_cast<TPDFPageTree*>(PageTree.get());
  if (!sourceTree || !tree || &Source == this) return false;
  const int32_t sourceCount = Source.PageCount();
  TORVIntegerArray pages;
  if (!ParsePageRange(PageList, 1, sourceCount, true, false, false, false, false, pages) || pages.empty()) return false;

  // New pages after the last one; a document that is only its one blank page (fresh from
  // InitEmpty) loses that page, so the copies start at page 1. Pages with content are kept.
  const int32_t p = PageCount();
  const auto count = static_cast<int32_t>(pages.size());
  TPDFDictionary* last = p >= 1 ? tree->GetPage(p) : nullptr;
  const bool replaceBlank = p == 1 && IsBlankPage(last);
  tree->InsertPages(p + 1, count, 612, 792);
  int32_t first = p + 1;
  if (replaceBlank) {
    tree->DeletePages(p, 1);
    first = p;
  }

  TPageImporter importer(*this, Source);
  if (auto* pagesRootRef = PDFCast<TPDFIndRef>(GetRoot()->GetValue("Pages", false)))
    importer.PagesRoot = {pagesRootRef->ObjectNumber, pagesRootRef->Generation};
  std::unordered_set<int32_t> listed(pages.begin(), pages.end());
  std::vector<std::pair<int32_t, int32_t>> targets;  // (object number, generation) of each new page
  for (int32_t i = 0; i < count; ++i) {
    TPDFIndRef* ref = tree->GetPageRef(first + i);
    targets.emplace_back(ref ? ref->ObjectNumber : 0, ref ? ref->Generation : 0);
  }
  for (int32_t n = 1, k = 0; n <= sourceCount; ++n) {
    TPDFIndRef* ref = sourceTree->GetPageRef(n);
    if (!ref) continue;
    if (listed.count(n)) importer.PageMap[ref->ObjectNumber] = targets[static_cast<size_t>(k++)];
    else importer.PagesNotCopied.insert(ref->ObjectNumber);
  }
  // A page object listed in the tree more than once is copied once, at its first place.
  for (const auto& [number, target] : importer.PageMap) importer.PagesNotCopied.erase(number);

  for (int32_t i = 0; i < count; ++i) {
    TPDFDictionary* s = sourceTree->GetPage(pages[static_cast<size_t>(i)]);
    TPDFDictionary* d = tree->GetPage(first + i);
    if (!s || !d) continue;
    TPDFObject* parent = d->GetValue("Parent", false);
    // Every entry but /Parent, with the inherited attributes made explicit on the copy (the
    // source document is not changed).
    for (const TPDFDictionaryEntry& e : s->GetEntries()) {
      if (!e.Key || !e.Value || e.Key->GetValue() == "Parent") continue;
      d->SetValue(e.Key->GetValue(), importer.CopyValue(e.Value));
    }
    struct TDefault {
      const char* Key;
      const char* Text;
    };
    static constexpr TDefault inherited[] = {
        {"MediaBox", "[ 0 0 612 792 ]"}, {"CropBox", nullptr}, {"Rotate", "0"}, {"Resources", "<< >>"}};
    for (const auto& [key, text] : inherited) {
      if (s->GetValue(key, false)) continue;
      TPDFObject* v = sourceTree->FindInherited(s, key);
      if (v) d->SetValue(key, importer.CopyValue(v));
      else if (text) d->SetValue(key, Pool.ParseObject(text));
      else if (TPDFObject* box = d->GetValue("MediaBox", false)) d->SetValue(key, Pool.ParseObject(box->WriteToString()));
    }
    d->SetValue("Parent", parent);
    importer.Drain();
  }
  tree->ForgetInherited();  // the new pages hold what they inherited

  if (Source.FormLoaded() && Source.Form && Source.Form->Dictionary) {
    NewAcroForm();
    FormLoaded();
    auto* form = PDFCast<TPDFDictionary>(GetRoot()->GetValue("AcroForm", true));
    if (form) {
      for (const TPDFDictionaryEntry& e : Source.Form->Dictionary->GetEntries())
        if (e.Key && e.Value) form->SetValue(e.Key->GetValue(), importer.CopyValue(e.Value));
      importer.Drain();
    }
    FormExamined = false;
  }
  return true;
}
