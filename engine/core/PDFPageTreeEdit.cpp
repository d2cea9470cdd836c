// Page editing: merged content streams, inserted pages and deleted pages.
//
// What a stream is still used by is decided by reachability: every value reachable from the
// document's trailer and the page tree root, not entering what is being removed. A stream that
// stays reachable (another page, a form XObject, an annotation appearance, the form's resources)
// is never emptied or overwritten.
#include <algorithm>
#include <limits>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFPageTree.h"

namespace {

// The resource categories whose values a deleted page may release.
constexpr const char* kReleasedCategories[] = {"Font", "XObject", "Properties", "ExtGState", "Shading", "ColorSpace"};

int32_t ClampCount(int64_t Value) {
  return static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- Reachability ------------------------------------------------------------------------------

TPDFPageTree::TObjectSet TPDFPageTree::Reachable(const TObjectSet& Barriers, const TPDFDictionary* SkipContentsOf) {
  TObjectSet seen;
  std::vector<TPDFObject*> stack;
  auto push = [&](TPDFObject* Value) {
    if (auto* ref = PDFCast<TPDFIndRef>(Value)) Value = ref->Resolve();
    if (Value == nullptr) return;
    if (Value->Kind != PDFKindDictionary && Value->Kind != PDFKindArray && Value->Kind != PDFKindStream) return;
    if (Barriers.count(Value) != 0 || !seen.insert(Value).second) return;
    stack.push_back(Value);
  };
  if (DocumentTrailer) push(DocumentTrailer());
  push(Root);
  while (!stack.empty()) {
    TPDFObject* value = stack.back();
    stack.pop_back();
    if (auto* dict = PDFCast<TPDFDictionary>(value)) {
      for (const TPDFDictionaryEntry& e : dict->GetEntries()) {
        if (dict == SkipContentsOf && e.Key != nullptr && e.Key->GetValue() == "Contents") continue;
        push(e.Value);
      }
    } else if (auto* array = PDFCast<TPDFArray>(value)) {
      for (int32_t i = 0; i < array->GetCount(); ++i) push(array->GetItem(i));
    } else if (auto* stream = PDFCast<TPDFStream>(value)) {
      push(stream->Dictionary);
    }
  }
  return seen;
}

// ---- MergeContents -----------------------------------------------------------------------------

bool TPDFPageTree::MergeContents() {
  MergedFlag = true;
  if (PageDictionary == nullptr) return false;
  return MergeContentsUsing(Reachable(TObjectSet(), PageDictionary));
}

bool TPDFPageTree::MergeContentsUsing(const TObjectSet& Used) {
  MergedFlag = true;
  if (PageDictionary == nullptr) return false;
  TPDFObject* entry = PageDictionary->GetValue("Contents", false);
  auto* contents = PDFCast<TPDFArray>(ResolveValue(entry));
  if (contents == nullptr) return false;

  // The streams in /Contents order; their joined text must fit the decoding budget, or nothing
  // changes (a stream that cannot be decoded whole would lose its content).
  std::vector<TPDFStream*> streams;
  for (int32_t i = 0; i < contents->GetCount(); ++i)
    if (auto* stream = PDFCast<TPDFStream>(ResolveValue(contents->GetItem(i)))) streams.push_back(stream);
  if (streams.empty()) return false;
  const int64_t budget = TOrvelPDFLimits::DecodedStreamCap();
  std::string joined;
  for (TPDFStream* stream : streams) {
    bool over = false;
    const int64_t left = budget - static_cast<int64_t>(joined.size());
    std::string data = stream->GetDecodedData(std::max<int64_t>(left, 0), &over);
    if (over || static_cast<int64_t>(data.size()) + 1 > left) return false;
    joined += ' ';
    joined += data;
  }
  const std::string text = "q\n" + joined + "\nQ\n";

  // A first stream that something else uses keeps its data: the merged text goes to a new one.
  TPDFStream* first = streams.front();
  TPDFIndRef* firstRef = nullptr;
  if (Used.count(first) != 0) {
    TPDFStream* fresh = nullptr;
    firstRef = NewMarkedStream(&fresh);
    if (firstRef == nullptr) return false;
    first = fresh;
  }
  // A /Contents array that something else uses is not edited: the page gets its own copy.
  if (Used.count(contents) != 0) {
    TPDFArray* copy = Pool->NewArray();
    for (int32_t i = 0; i < contents->GetCount(); ++i) {
      TPDFObject* item = contents->GetItem(i);
      auto* ref = PDFCast<TPDFIndRef>(item);
      copy->Add(ref != nullptr ? Pool->NewIndRef(ref->ObjectNumber, ref->Generation) : item);
    }
    PageDictionary->SetValue("Contents", copy);
    contents = copy;
  }

  for (TPDFStream* stream : streams)
    if (Used.count(stream) == 0) stream->SetRawData(std::string());
  first->SetData(text, false);
  Mark(first);

  // The first item becomes the merged stream; every later item goes.
  if (firstRef != nullptr) {
    if (contents->GetCount() > 0) contents->ReplaceItem(0, firstRef);
    else contents->Add(firstRef);
  } else if (ResolveValue(contents->GetItem(0)) != first) {
    contents->ReplaceItem(0, Pool->NewIndRef(first->ObjectNumber, first->Generation));
  }
  while (contents->GetCount() > 1) contents->DeleteItem(contents->GetCount() - 1);
  ContentStreams.assign(1, first);
  return true;
}

// ---- InsertPages -------------------------------------------------------------------------------

void TPDFPageTree::AddToCount(TPDFDictionary* Node, int32_t Delta, bool OnlyPositive) {
  std::unordered_set<const TPDFObject*> seen;
  for (; Node != nullptr && seen.insert(Node).second; Node = PDFCast<TPDFDictionary>(Node->GetValue("Parent", true))) {
    const int32_t count = Node->GetInteger("Count", 0);
    if (OnlyPositive && count <= 0) continue;
    Node->SetValue("Count", Pool->NewNumeric(ClampCount(static_cast<int64_t>(count) + Delta)));
  }
}

void TPDFPageTree::InsertPages(int32_t Position, int32_t Count, double Width, double Height) {
  if (Root == nullptr || Position < 1 || Count < 1 || !Pool->OnNewIndirect) return;
  const int32_t pageCount = PageCount();
  TPDFArray* kids = nullptr;
  TPDFDictionary* parent = nullptr;
  int32_t index = 0;
  if (Position == 1 || Position == static_cast<int64_t>(pageCount) + 1) {
    parent = Root;
    kids = PDFCast<TPDFArray>(Root->GetValue("Kids", true));
    if (kids != nullptr && Position != 1) index = kids->GetCount();
  } else {
    TLookup found;
    if (TPDFDictionary* previous = FindPage(Position - 1, found)) {
      kids = found.Kids;
      index = found.KidsIndex + 1;
      parent = PDFCast<TPDFDictionary>(previous->GetValue("Parent", true));
      if (parent == nullptr) parent = found.Parent;
    }
  }
  if (kids == nullptr || parent == nullptr) return;

  AddToCount(parent, Count, false);

  // Pages at or after Position move up by Count in the cache.
  std::map<int32_t, TPDFDictionary*> moved;
  for (const auto& [number, page] : PageCache)
    moved[number >= Position ? ClampCount(static_cast<int64_t>(number) + Count) : number] = page;
  PageCache.swap(moved);

  for (int32_t i = 0; i < Count; ++i) {
    TPDFDictionary* page = Pool->NewDictionary();
    page->SetValue("Type", Pool->GetCommonName("Page"));
    if (parent->IsIndirect) page->SetValue("Parent", Pool->NewIndRef(parent->ObjectNumber, parent->Generation));
    page->SetValue("MediaBox", Pool->NewNumberArray({0, 0, Width, Height}));
    page->SetValue("CropBox", Pool->NewNumberArray({0, 0, Width, Height}));
    page->SetValue("Rotate", Pool->NewNumeric(0));
    page->SetValue("Resources", Pool->ParseObject("<< /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>"));
    TPDFIndRef* ref = RegisterIndirect(page);
    if (ref == nullptr) break;
    kids->InsertItem(index++, ref);
    if (TPDFIndRef* contents = NewMarkedStream()) page->SetValue("Contents", Pool->NewArrayOf({contents}));
    CacheStore(ClampCount(static_cast<int64_t>(Position) + i), page);
  }
  ForgetPages();
  SelectPage(Position);
}

// ---- DeletePages -------------------------------------------------------------------------------

std::vector<TPDFPageTree::TWalkedPage> TPDFPageTree::WalkAllPages() {
  if (PageCount() < 1) return {};
  return IndexedPages();
}

int32_t TPDFPageTree::WalkPages(int32_t Limit, const std::function<void(const TWalkedPage&)>& Visit) {
  if (Root == nullptr) return 0;
  auto* rootKids = PDFCast<TPDFArray>(Root->GetValue("Kids", true));
  if (rootKids == nullptr) return 0;
  struct TFrame {
    TPDFArray* Kids;
    TPDFDictionary* Node;
    int32_t Next;
  };
  std::vector<TFrame> stack{{rootKids, Root, 0}};
  std::unordered_set<const TPDFObject*> entered{Root, rootKids};
  return WalkPageFrames(stack, Limit, [&](TFrame& Frame, TPDFObject* Item, int32_t Index, int32_t) {
    // A page dictionary written directly into /Kids is a page the tree holds, without a reference.
    auto* ref = PDFCast<TPDFIndRef>(Item);
    auto* node = PDFCast<TPDFDictionary>(ref != nullptr ? ref->Resolve() : Item);
    const char kind = PageTreeNodeKind(node);
    if (kind == 'p') {
      Visit({node, ref, Frame.Node, Frame.Kids, Index});
      return true;
    }
    if (kind == 'P' && ref != nullptr) {
      auto* kids = PDFCast<TPDFArray>(node->GetValue("Kids", true));
      if (kids != nullptr && entered.insert(node).second && entered.insert(kids).second) stack.push_back({kids, node, 0});
    }
    return false;
  });
}

int32_t TPDFPageTree::PageNumberOfObject(const TPDFObject* PageObject) {
  if (PageObject == nullptr || PageCount() < 1) return 0;
  const auto key = [](int32_t Number, int32_t Generation) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(Number)) << 32 | static_cast<uint32_t>(Generation));
  };
  const std::vector<TWalkedPage>& pages = IndexedPages();
  if (PageNumbers.empty())
    for (size_t i = pages.size(); i-- > 0;)
      if (pages[i].Reference != nullptr)
        PageNumbers[key(pages[i].Page->ObjectNumber, pages[i].Page->Generation)] = static_cast<int32_t>(i + 1);
  const auto it = PageNumbers.find(key(PageObject->ObjectNumber, PageObject->Generation));
  return it != PageNumbers.end() ? it->second : 0;
}

void TPDFPageTree::DeletePages(int32_t First, int32_t Count) {
  if (Root == nullptr || Count < 1) return;
  const std::vector<TWalkedPage> pages = WalkAllPages();
  const int64_t total = static_cast<int64_t>(pages.size());
  const int64_t begin = std::max<int64_t>(First, 1);
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(First) + Count - 1, total);  // inclusive
  if (begin > end) return;

  // Pages of the run; a page dictionary that also appears outside the run stays in use.
  TObjectSet keptPages;
  for (int64_t n = 1; n <= total; ++n)
    if (n < begin || n > end) keptPages.insert(pages[n - 1].Page);
  TObjectSet removed;
  for (int64_t n = begin; n <= end; ++n)
    if (keptPages.count(pages[n - 1].Page) == 0) removed.insert(pages[n - 1].Page);
  const TObjectSet used = Reachable(removed, nullptr);

  // Resources that only the removed pages use: streams among them get the data "123". The
  // descriptor and font files of a released font are kept.
  TObjectSet kept;
  TObjectSet released;
  for (int64_t n = begin; n <= end; ++n) {
    TPDFDictionary* page = pages[n - 1].Page;
    if (removed.count(page) == 0) continue;
    auto* resources = PDFCast<TPDFDictionary>(page->GetValue("Resources", true));
    if (resources == nullptr) continue;
    for (const char* category : kReleasedCategories) {
      auto* values = PDFCast<TPDFDictionary>(resources->GetValue(category, true));
      if (values == nullptr) continue;
      for (const TPDFDictionaryEntry& e : values->GetEntries()) {
        TPDFObject* value = ResolveValue(e.Value);
        if (value == nullptr || used.count(value) != 0 || kept.count(value) != 0 || !released.insert(value).second)
          continue;
        if (auto* font = PDFCast<TPDFDictionary>(value); font != nullptr && std::string_view(category) == "Font") {
          if (auto* descriptor = PDFCast<TPDFDictionary>(font->GetValue("FontDescriptor", true))) {
            kept.insert(descriptor);
            for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
              if (TPDFObject* file = descriptor->GetValue(key, true)) kept.insert(file);
          }
        }
        if (auto* stream = PDFCast<TPDFStream>(value)) stream->SetData("123", false);
      }
    }
  }

  // The content of each removed page is merged and emptied.
  for (int64_t n = begin; n <= end; ++n) {
    TPDFDictionary* page = pages[n - 1].Page;
    if (removed.count(page) == 0) continue;
    CacheStore(static_cast<int32_t>(n), page);
    SelectPage(static_cast<int32_t>(n));
    if (PageDictionary != page) continue;
    MergeContentsUsing(used);
    for (TPDFStream* stream : ContentStreams)
      if (used.count(stream) == 0) stream->SetRawData(std::string());
  }

  // The references leave their /Kids arrays; the counts on the way up go down.
  for (int64_t n = begin; n <= end; ++n) {
    const TWalkedPage& walked = pages[n - 1];
    if (walked.Parent == nullptr) continue;
    // A page written directly into /Kids leaves as itself.
    walked.Kids->RemoveObject(walked.Reference != nullptr ? static_cast<TPDFObject*>(walked.Reference) : walked.Page, false);
    AddToCount(walked.Parent, -1, true);
  }
  ForgetPages();
  PageCache.clear();
}
