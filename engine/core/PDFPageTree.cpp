// Page lookup, the current page, its size, resources, fonts and the content write-back.
#include "engine/core/PDFPageTree.h"

#include <cmath>


// ---- TPDFAnnots --------------------------------------------------------------------------------

void TPDFAnnots::Clear() {
  // Clear() drops the bound /Annots array and resets Index to -1. Records keeps its three lists,
  // but each one is emptied.
  Array = nullptr;
  Index = -1;
  for (auto& list : Records) list.clear();
}

int32_t TPDFAnnots::PageNumberOfRef(TPDFIndRef* Reference) const {
  // Without an owning tree every reference maps to 0. That is the same answer as for a reference
  // that names no page.
  return Owner != nullptr ? Owner->PageNumberOfRef(Reference) : 0;
}

// ---- Life cycle --------------------------------------------------------------------------------

TPDFPageTree::TPDFPageTree(TPDFDictionary* Root, std::vector<TPDFObject*>* PageObjects)
    : Root(Root), Painter(std::make_unique<TPDFPainter>(this)), Annots(std::make_unique<TPDFAnnots>(this)),
      PageObjects(PageObjects) {
  // Each change the painter reports is written into the stream chosen by StreamIndex. The painter
  // is owned by the tree, so the captured this lives as long as the lambda.
  Painter->OnChange = [this](TPDFPainter& Sender) { WriteBack(Sender); };
  if (Root != nullptr) {
    // Pool must be set before SelectPage, which makes arrays and streams through it. Without a
    // root, Pool stays null and no page is selected.
    Pool = Root->Owner;
    Painter->Decimals = Pool->Decimals;
    SelectPage(1);
  }
}

TPDFPageTree::~TPDFPageTree() = default;

// ---- Lookup ------------------------------------------------------------------------------------

int32_t TPDFPageTree::ClaimedCount() const {
  const int32_t count = Root != nullptr ? Root->GetInteger("Count", 0) : 0;
  // A negative /Count, such as -3, becomes 0. The index walk then gets a limit of 0 and finds no
  // pages.
  return count > 0 ? count : 0;
}

int32_t TPDFPageTree::PageCount() {
  // The claimed count is only a limit for the walk. A /Count of 10 with 7 reachable pages gives 7.
  // A /Count of 0 gives 0 without walking at all.
  const int32_t count = ClaimedCount() > 0 ? static_cast<int32_t>(IndexedPages().size()) : 0;
  // Cached pages numbered above the real count are dropped: a count of 7 erases keys 8 and up.
  // This stops SelectPage from serving a page the tree no longer holds.
  PageCache.erase(PageCache.upper_bound(count), PageCache.end());
  return count;
}

const std::vector<TPDFPageTree::TWalkedPage>& TPDFPageTree::IndexedPages() {
  // When the index is made again, the builder walks up to the claimed count. It also empties
  // PageNumbers, because those numbers were taken from the old index.
  return PageIndex.Get(ClaimedCount(), [this](int32_t Limit, std::vector<TWalkedPage>& Found) {
    PageNumbers.clear();
    WalkPages(Limit, [&Found](const TWalkedPage& Page) { Found.push_back(Page); });
  });
}

void TPDFPageTree::ForgetPages() {
  // Both are forgotten together, so PageNumberOfObject rebuilds its map from the new index.
  PageIndex.Forget();
  PageNumbers.clear();
}

TPDFDictionary* TPDFPageTree::FindPage(int32_t Number, TLookup& Result) {
  // Result is reset first, so a failed lookup leaves no stale /Kids array or index behind.
  Result = TLookup();
  if (Root == nullptr || Number < 1 || Number > PageCount()) return nullptr;
  const TWalkedPage* found = &IndexedPages()[static_cast<size_t>(Number - 1)];
  // A /Kids array changed by someone other than this tree: the index is made again.
  const TPDFObject* item = found->Reference != nullptr ? static_cast<const TPDFObject*>(found->Reference) : found->Page;
  // The /Kids slot the walk recorded must still hold the same item. If not, the index is rebuilt
  // once, and the count is checked again because the tree may have shrunk.
  if (found->Kids->GetItem(found->KidsIndex) != item) {
    ForgetPages();
    if (Number > PageCount()) return nullptr;
    found = &IndexedPages()[static_cast<size_t>(Number - 1)];
  }
  // A page dictionary written directly into /Kids is found as itself, without a reference.
  auto* page = found->Reference != nullptr ? PDFCast<TPDFDictionary>(found->Reference->Resolve()) : found->Page;
  // Only a node classed as a page counts. A reference that now resolves to something else gives
  // nullptr, and Result stays empty.
  if (PageTreeNodeKind(page) != 'p') return nullptr;
  // The object number and generation are 0 for a page written directly into /Kids.
  Result = {found->Kids, found->KidsIndex, found->Reference, found->Reference ? found->Reference->ObjectNumber : 0,
            found->Reference ? found->Reference->Generation : 0, found->Parent};
  return page;
}

TPDFDictionary* TPDFPageTree::GetPage(int32_t Number) {
  // Every call overwrites LastLookup, even with the empty result of a failed lookup. The cache
  // entry for Number is then set or erased to match.
  TPDFDictionary* page = FindPage(Number, LastLookup);
  CacheStore(Number, page);
  return page;
}

TPDFIndRef* TPDFPageTree::GetPageRef(int32_t Number) {
  // GetPage overwrites LastLookup, so it is saved here and restored after the call. Asking for a
  // reference therefore leaves the current lookup as it was.
  const TLookup saved = LastLookup;
  TPDFIndRef* result = GetPage(Number) != nullptr ? LastLookup.Reference : nullptr;
  LastLookup = saved;
  return result;
}

int32_t TPDFPageTree::PageNumberOfRef(const TPDFIndRef* Reference) {
  if (Reference == nullptr) return 0;
  if (Root != nullptr) {
    const int32_t count = PageCount();
    auto* kids = PDFCast<TPDFArray>(Root->GetValue("Kids", true));
    // This shortcut applies only when the root's /Kids has as many items as there are pages. Item
    // i is then taken as page i + 1, so a match on item 2 gives page 3.
    if (kids != nullptr && kids->GetCount() == count) {
      for (int32_t i = 0; i < count; ++i) {
        auto* item = PDFCast<TPDFIndRef>(kids->GetItem(i));
        if (item != nullptr && item->ObjectNumber == Reference->ObjectNumber &&
            item->Generation == Reference->Generation)
          return i + 1;
      }
    }
  }
  // Otherwise the document's hook decides. Without a hook the result is 0.
  if (!PageNumberOfHook) return 0;
  // The document's search compares the numbers of page objects: hand it the object itself.
  TPDFObject* target = const_cast<TPDFIndRef*>(Reference)->Resolve();
  return target != nullptr ? PageNumberOfHook(target) : 0;
}

void TPDFPageTree::CacheStore(int32_t Number, TPDFDictionary* Page) {
  // Numbers below 1 are never cached. A failed lookup erases any older entry, so the cache holds
  // only pages that were found.
  if (Number < 1) return;
  if (Page != nullptr) PageCache[Number] = Page;
  else PageCache.erase(Number);
}

// ---- The current page --------------------------------------------------------------------------

void TPDFPageTree::SelectPage(int32_t Number) {
  // These flags are cleared before anything else. Even a failed selection leaves PageReady false
  // and makes PageSize measure again.
  WidthKnown = false;
  HeightKnown = false;
  Ready = false;
  // An out-of-range number falls back to the current page, so 0 or count + 1 re-selects the page
  // already shown. Before the first selection that number is 0, and nothing is selected.
  if (Number < 1 || Number > PageCount()) Number = CurrentPageNumber;

  TPDFDictionary* page = nullptr;
  if (auto it = PageCache.find(Number); it != PageCache.end()) page = it->second;
  else page = GetPage(Number);
  // On failure the previous page stays current, but Ready remains false.
  if (page == nullptr) return;

  CurrentPageNumber = Number;
  PageDictionary = page;
  ContentStreams.clear();
  StreamIndex = 0;

  if (auto* annots = PDFCast<TPDFArray>(page->GetValue("Annots", true))) Annots->SetArray(annots);
  else Annots->Clear();

  // /Contents becomes an array whose last item is a marked stream the painter may write to.
  TPDFArray* contents = nullptr;
  TPDFObject* entry = page->GetValue("Contents", false);
  // A page without /Contents gets a new array holding one new marked stream. If the pool cannot
  // register objects, the page keeps no /Contents.
  if (entry == nullptr) {
    if (TPDFIndRef* ref = NewMarkedStream()) {
      contents = Pool->NewArray();
      contents->Add(ref);
      page->SetValue("Contents", contents);
    }
  } else if (auto* ref = PDFCast<TPDFIndRef>(entry)) {
    contents = PDFCast<TPDFArray>(ref->Resolve());
    if (contents == nullptr) {
      contents = Pool->NewArray();
      contents->Add(ref);
      page->SetValue("Contents", contents);
    }
  } else {
    contents = PDFCast<TPDFArray>(entry);
  }

  if (contents != nullptr) {
    const int32_t count = contents->GetCount();
    auto* last = PDFCast<TPDFStream>(count > 0 ? ResolveValue(contents->GetItem(count - 1)) : nullptr);
    // A new marked stream is appended unless the last stream is marked and small enough. Above
    // MaxAppendStreamSize raw bytes, such as 600000, a fresh stream is started, except after a
    // merge.
    const bool append = last == nullptr || !IsMarked(last) ||
                        (static_cast<int64_t>(last->Data.size()) > MaxAppendStreamSize && !MergedFlag);
    if (append)
      if (TPDFIndRef* ref = NewMarkedStream()) contents->Add(ref);
    // A stream item is listed as it is. Any other item, such as a dangling reference, is replaced
    // by a new empty marked stream, or skipped if none can be made.
    for (int32_t i = 0; i < contents->GetCount(); ++i) {
      if (auto* stream = PDFCast<TPDFStream>(ResolveValue(contents->GetItem(i)))) {
        ContentStreams.push_back(stream);
      } else {
        TPDFStream* fresh = nullptr;
        if (TPDFIndRef* ref = NewMarkedStream(&fresh)) {
          contents->ReplaceItem(i, ref);
          ContentStreams.push_back(fresh);
        }
      }
    }
  }

  Painter->Decimals = Pool->Decimals;
  // OnChange is detached during Reset so that Reset cannot reach WriteBack. It is put back
  // afterwards.
  TPDFPainter::TChangeEvent event = std::move(Painter->OnChange);
  Painter->OnChange = nullptr;
  Painter->Reset();
  Painter->OnChange = std::move(event);
  // The painter starts from the decoded last stream, which is the one it appends to.
  Painter->SetContent(ContentStreams.empty() ? std::string() : ContentStreams.back()->GetDecodedData());
  // StreamIndex is 1-based: with three streams it is 3, and WriteBack writes into
  // ContentStreams[2].
  StreamIndex = static_cast<int32_t>(ContentStreams.size());
  Ready = true;
}

void TPDFPageTree::WriteBack(TPDFPainter& Sender) {
  // While StreamIndex is 0, for example during a selection or with no page, reported changes are
  // dropped.
  if (StreamIndex < 1 || StreamIndex > static_cast<int32_t>(ContentStreams.size())) return;
  ContentStreams[StreamIndex - 1]->SetData(Sender.GetContent(), false);
}

std::string TPDFPageTree::ContentText() {
  if (StreamIndex < 1 || StreamIndex > static_cast<int32_t>(ContentStreams.size())) return std::string();
  return ContentStreams[StreamIndex - 1]->GetDecodedData();
}

double TPDFPageTree::PageWidth() { return PageSize(true); }
double TPDFPageTree::PageHeight() { return PageSize(false); }

double TPDFPageTree::PageSize(bool Horizontal) {
  // Both sizes are measured and cached together, so the first call for either one fills both.
  if (Horizontal ? WidthKnown : HeightKnown) return Horizontal ? Width : Height;

  // /MediaBox of the page or the nearest ancestor through /Parent; a loop ends the search.
  TPDFArray* box = nullptr;
  std::unordered_set<const TPDFObject*> seen;
  // The search walks up /Parent links. A page whose /Parent points back to itself is checked only
  // once.
  for (TPDFDictionary* node = PageDictionary; node != nullptr && seen.insert(node).second;
       node = PDFCast<TPDFDictionary>(node->GetValue("Parent", true))) {
    box = PDFCast<TPDFArray>(node->GetValue("MediaBox", true));
    if (box != nullptr) break;
  }

  // A missing or non-numeric box item counts as 0.
  auto item = [](TPDFArray* Box, int32_t Index) {
    auto* number = PDFCast<TPDFNumeric>(ResolveValue(Box->GetItem(Index)));
    return number != nullptr ? number->GetValue() : 0.0;
  };
  double width = 0;
  double height = 0;
  if (box != nullptr) {
    // fabs makes a box with swapped corners, such as [612 792 0 0], measure 612 by 792.
    width = std::fabs(item(box, 2) - item(box, 0));
    height = std::fabs(item(box, 3) - item(box, 1));
  } else {
    width = DefaultWidth;
    height = DefaultHeight;
    if (Root != nullptr)
      if (auto* rootBox = PDFCast<TPDFArray>(Root->GetValue("MediaBox", true))) {
        width = std::fabs(item(rootBox, 2) - item(rootBox, 0));
        height = std::fabs(item(rootBox, 3) - item(rootBox, 1));
      }
    // The size found is written to the page as [0 0 width height], so later reads find a box. This
    // is one way measuring changes the document.
    if (PageDictionary != nullptr) {
      PageDictionary->RemoveKey("MediaBox");
      PageDictionary->SetValue("MediaBox", Pool->NewNumberArray({0, 0, width, height}));
    }
  }
  Width = width;
  Height = height;
  WidthKnown = true;
  HeightKnown = true;
  return Horizontal ? Width : Height;
}

TPDFDictionary* TPDFPageTree::GetResources() {
  if (PageDictionary == nullptr) return nullptr;
  // An absent entry is looked up only on the direct parent. An own entry that is not a dictionary
  // falls through and is replaced by a new one.
  if (PageDictionary->GetValue("Resources", false) == nullptr) {
    if (auto* parent = PDFCast<TPDFDictionary>(PageDictionary->GetValue("Parent", true)))
      if (auto* inherited = PDFCast<TPDFDictionary>(parent->GetValue("Resources", true))) return inherited;
  } else if (auto* own = PDFCast<TPDFDictionary>(PageDictionary->GetValue("Resources", true))) {
    return own;
  }
  TPDFDictionary* fresh = Pool->NewDictionary();
  PageDictionary->SetValue("Resources", fresh);
  return fresh;
}

void TPDFPageTree::AddFontToPage(const std::string& ResourceName, const TPDFIndRef* Reference) {
  if (Reference == nullptr) return;
  TPDFDictionary* resources = GetResources();
  if (resources == nullptr) return;
  auto* fonts = PDFCast<TPDFDictionary>(resources->GetValue("Font", true));
  if (fonts == nullptr) {
    fonts = Pool->NewDictionary();
    resources->SetValue("Font", fonts);
  }
  // Only a missing key, or a reference to a different object, is written. A fresh reference is
  // made because Reference belongs to its owner.
  TPDFObject* existing = fonts->GetValue(ResourceName, false);
  auto* existingRef = PDFCast<TPDFIndRef>(existing);
  const bool replace = existingRef != nullptr && (existingRef->ObjectNumber != Reference->ObjectNumber ||
                                                  existingRef->Generation != Reference->Generation);
  if (existing == nullptr || replace)
    fonts->SetValue(ResourceName, Pool->NewIndRef(Reference->ObjectNumber, Reference->Generation));
}

// ---- New objects -------------------------------------------------------------------------------

TPDFIndRef* TPDFPageTree::RegisterIndirect(TPDFObject* Obj) {
  if (Pool == nullptr || !Pool->OnNewIndirect) return nullptr;
  int32_t number = 0;
  int32_t generation = 0;
  // The hook fills in the number and generation. A number below 1 means registration was refused.
  Pool->OnNewIndirect(Obj, number, generation);
  if (number < 1) return nullptr;
  return Pool->NewIndRef(number, generation);
}

TPDFIndRef* TPDFPageTree::NewMarkedStream(TPDFStream** Created) {
  if (Pool == nullptr || !Pool->OnNewIndirect) return nullptr;
  TPDFStream* stream = Pool->NewStream(std::string(), false);
  Mark(stream);
  // Created is set before registration, so callers must check the returned reference before using
  // the stream.
  if (Created != nullptr) *Created = stream;
  return RegisterIndirect(stream);
}

TPDFObject* TPDFPageTree::ResolveValue(TPDFObject* Value) {
  // Only one step is resolved: a reference that leads to another reference is returned as that
  // reference.
  if (auto* ref = PDFCast<TPDFIndRef>(Value)) return ref->Resolve();
  return Value;
}

bool TPDFPageTree::IsMarked(const TPDFStream* Stream) {
  if (Stream == nullptr) return false;
  auto* value = PDFCast<TPDFName>(Stream->Dictionary->GetValue("LC", true));
  return value != nullptr && value->GetValue() == "Kavo";
}

void TPDFPageTree::Mark(TPDFStream* Stream) {
  Stream->Dictionary->SetValue("LC", Stream->Owner->GetCommonName("Kavo"));
}
