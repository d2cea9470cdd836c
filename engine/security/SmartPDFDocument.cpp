// The direct-access document: catalog and form, the changed table, page look-ups, inherited
// attributes, page selection with the reachability walk, page content and incremental updates.
#include "engine/security/SmartPDFDocument.h"

#include <algorithm>
#include <cmath>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFForm.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/core/SmartPDFWriter.h"
#include "engine/security/SmartPDFInfo.h"

namespace {


int32_t NumberOf(const TPDFObject* Obj, int32_t Default) {
  const auto* n = PDFCast<TPDFNumeric>(Obj);
  if (!n) return Default;
  return static_cast<int32_t>(std::clamp<int64_t>(n->GetInteger(), INT32_MIN, INT32_MAX));
}

char NodeKind(const TPDFDictionary* Dict) { return PageTreeNodeKind(Dict); }

// Obj copied into Pool by its text (Obj itself when it is already there).
TPDFObject* CopyInto(TPDFObject* Obj, TPDFStructure& Pool) {
  if (!Obj) return nullptr;
  if (Obj->Owner == &Pool) return Obj;
  return Pool.ParseObject(Obj->WriteToString());
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------

TSmartPDFDocument::TSmartPDFDocument(TSmartPDFReader& R) : Reader(R) {
  Pool.OnLookup = [this](TPDFIndRef*, int32_t Number, int32_t) { return GetObject(Number); };
  ReadCatalog();
}

TSmartPDFDocument::~TSmartPDFDocument() = default;

void TSmartPDFDocument::ReadCatalog() {
  if (!Reader.LatestTrailer()) return;
  CatalogRef = Reader.TrailerRef("Root");
  InfoRef = Reader.TrailerRef("Info");
  Catalog = CatalogRef ? PDFCast<TPDFDictionary>(GetObject(CatalogRef->ObjectNumber)) : Reader.TrailerDictionary("Root");
  Info = InfoRef ? PDFCast<TPDFDictionary>(GetObject(InfoRef->ObjectNumber)) : Reader.TrailerDictionary("Info");
  if (!Catalog) return;
  // Kept stable: later reads of the catalog come from the changed table only once it is recorded,
  // and the cache may forget it before; so every change below records it.
  if (auto* ref = PDFCast<TPDFIndRef>(Catalog->GetValue("Pages", false))) {
    PagesRef = Pool.NewIndRef(ref->ObjectNumber, ref->Generation);
    Pages = PDFCast<TPDFDictionary>(GetObject(ref->ObjectNumber));
  }
  TPDFObject* form = Catalog->GetValue("AcroForm", false);
  if (auto* dict = PDFCast<TPDFDictionary>(form)) {
    AcroFormRef = AddNewObject(dict);
    Catalog->SetValue("AcroForm", Catalog->Owner->NewIndRef(AcroFormRef->ObjectNumber, 0));
    if (CatalogRef) SetChanged(CatalogRef->ObjectNumber, Catalog);
    AcroForm = dict;
  } else if (auto* ref = PDFCast<TPDFIndRef>(form)) {
    AcroForm = PDFCast<TPDFDictionary>(GetObject(ref->ObjectNumber));
    if (AcroForm) {
      AcroFormRef = Pool.NewIndRef(ref->ObjectNumber, ref->Generation);
      // Kept in the table so that the form read here is the one every later change goes to.
      SetChanged(ref->ObjectNumber, AcroForm);
    }
  }
  if (AcroForm) {
    Form_ = std::make_unique<TPDFForm>(AcroForm->Owner);
    Form_->OnResolve = [this](TPDFIndRef* Ref) { return ResolveRef(Ref); };
    Form_->Load(AcroForm);
  }
}

// ---- Objects -----------------------------------------------------------------------------------

TPDFObject* TSmartPDFDocument::GetObject(int32_t N, TPDFStructure* P) {
  if (auto it = ChangedIndex_.find(N); it != ChangedIndex_.end()) return ChangedObjects_[static_cast<size_t>(it->second)];
  if (N < 1) return nullptr;
  return Reader.GetObject(N, P);
}

TPDFObject* TSmartPDFDocument::GetObjectCopy(int32_t N, TPDFStructure& P) {
  if (auto it = ChangedIndex_.find(N); it != ChangedIndex_.end())
    return CopyInto(ChangedObjects_[static_cast<size_t>(it->second)], P);
  if (N < 1) return nullptr;
  return Reader.GetObject(N, &P);
}

int32_t TSmartPDFDocument::SetChanged(int32_t N, TPDFObject* Obj) {
  if (auto it = ChangedIndex_.find(N); it != ChangedIndex_.end()) {
    ChangedObjects_[static_cast<size_t>(it->second)] = Obj;
    return it->second;
  }
  const int32_t index = ChangedNumbers_.Add(N);
  ChangedObjects_.push_back(Obj);
  ChangedIndex_[N] = index;
  HighestChanged_ = std::max(HighestChanged_, N);
  return index;
}

TPDFObject* TSmartPDFDocument::ChangedObject(int32_t Index) const {
  if (Index < 0 || Index >= ChangedCount()) return nullptr;
  return ChangedObjects_[static_cast<size_t>(Index)];
}

TPDFIndRef* TSmartPDFDocument::AddNewObject(TPDFObject* Obj) {
  const int32_t n = HighestObjectNumber() + 1;
  TPDFIndRef* ref = Pool.NewIndRef(n, 0);
  if (Obj) Obj->SetIndirect(n, 0);
  SetChanged(n, Obj);
  return ref;
}

int32_t TSmartPDFDocument::HighestObjectNumber() const {
  return std::max(Reader.HighestObjectNumber(), HighestChanged_);
}

int32_t TSmartPDFDocument::ObjectGeneration(int32_t N) const {
  return N <= Reader.HighestObjectNumber() ? Reader.ObjectGeneration(N) : 0;
}

// ---- Resolving ---------------------------------------------------------------------------------

TPDFObject* TSmartPDFDocument::ResolveRef(TPDFIndRef* Reference) {
  return Reference ? GetObject(Reference->ObjectNumber) : nullptr;
}

TPDFObject* TSmartPDFDocument::ResolveTemp(TPDFIndRef* Reference) {
  if (!Reference || !TempPool) return nullptr;
  return GetObjectCopy(Reference->ObjectNumber, *TempPool);
}

TPDFObject* TSmartPDFDocument::Resolve(TPDFObject* Value, TPDFStructure* P) {
  // A reference to a reference is followed a few steps.
  for (int i = 0; i < 8; ++i) {
    auto* ref = PDFCast<TPDFIndRef>(Value);
    if (!ref) return Value;
    Value = P ? GetObjectCopy(ref->ObjectNumber, *P) : GetObject(ref->ObjectNumber);
  }
  return PDFCast<TPDFIndRef>(Value) ? nullptr : Value;
}

// ---- Catalog, pages and form -------------------------------------------------------------------

int32_t TSmartPDFDocument::ClaimedCount() {
  if (!Pages) return 1;
  const auto* count = PDFCast<TPDFNumeric>(Resolve(Pages->GetValue("Count", false)));
  return count ? NumberOf(count, 1) : 1;
}

int32_t TSmartPDFDocument::PageCount() {
  if (!Pages || !PDFCast<TPDFNumeric>(Resolve(Pages->GetValue("Count", false)))) return 1;
  const int32_t claimed = ClaimedCount();
  if (claimed <= 0) return claimed;
  return static_cast<int32_t>(IndexedPages().size());
}

const std::vector<TSmartPDFDocument::TPageEntry>& TSmartPDFDocument::IndexedPages() {
  return PageIndex_.Get(std::max(ClaimedCount(), 0),
                        [this](int32_t Limit, std::vector<TPageEntry>& Found) { WalkPages(Limit, Found); });
}

void TSmartPDFDocument::WalkPages(int32_t Limit, std::vector<TPageEntry>& Found) {
  struct TFrame {
    std::unique_ptr<TPDFStructure> Pool;  // holds Kids
    TPDFArray* Kids;
    int32_t Next;
    int32_t Holder;  // the object whose value holds Kids (the array itself or its node); 0 unknown
  };
  std::vector<TFrame> stack;
  // The /Pages nodes entered, and the /Kids arrays that are objects of their own: an array shared
  // by many nodes is walked once (as the whole-file document does), so the walk stays linear in
  // the size of the file.
  std::unordered_set<int32_t> entered, enteredKids;
  const auto newKids = [&enteredKids](TPDFDictionary* Node) {
    auto* ref = PDFCast<TPDFIndRef>(Node->GetValue("Kids", false));
    return !ref || enteredKids.insert(ref->ObjectNumber).second;
  };
  const auto holderOf = [](TPDFDictionary* Node, int32_t NodeNumber) {
    auto* ref = PDFCast<TPDFIndRef>(Node->GetValue("Kids", false));
    return ref ? ref->ObjectNumber : NodeNumber;
  };
  if (PagesRef) entered.insert(PagesRef->ObjectNumber);
  auto rootPool = std::make_unique<TPDFStructure>();
  if (auto* kids = Pages && newKids(Pages) ? PDFCast<TPDFArray>(Resolve(Pages->GetValue("Kids", false), rootPool.get()))
                                           : nullptr)
    stack.push_back({std::move(rootPool), kids, 0, holderOf(Pages, PagesRef ? PagesRef->ObjectNumber : 0)});
  WalkPageFrames(stack, Limit, [&](TFrame& Frame, TPDFObject* Item, int32_t Index, int32_t) {
    auto* ref = PDFCast<TPDFIndRef>(Item);
    if (!ref) {
      // A page dictionary written directly into /Kids becomes an object of its own, so that it
      // can be named, copied and extracted as every other page.
      if (PageTreeNodeKind(PDFCast<TPDFDictionary>(Item)) != 'p') return false;
      Found.push_back(MakeDirectPageIndirect(Frame.Holder, Index));
      return true;
    }
    auto pool = std::make_unique<TPDFStructure>();
    auto* node = PDFCast<TPDFDictionary>(GetObjectCopy(ref->ObjectNumber, *pool));
    const char kind = NodeKind(node);
    if (kind == 'p') {
      Found.push_back({ref->ObjectNumber, ref->Generation});
      return true;
    }
    if (kind == 'P' && entered.insert(ref->ObjectNumber).second &&
        newKids(node))
      if (auto* kids = PDFCast<TPDFArray>(Resolve(node->GetValue("Kids", false), pool.get())))
        stack.push_back({std::move(pool), kids, 0, holderOf(node, ref->ObjectNumber)});
    return false;
  });
}

TSmartPDFDocument::TPageEntry TSmartPDFDocument::MakeDirectPageIndirect(int32_t Holder, int32_t Index) {
  if (Holder <= 0) return {};
  // The holder as the document keeps it (the root /Pages is the document's own dictionary).
  TPDFObject* holder = PagesRef && Holder == PagesRef->ObjectNumber ? Pages : GetObject(Holder);
  auto* kids = PDFCast<TPDFArray>(holder);
  if (auto* node = PDFCast<TPDFDictionary>(holder)) kids = PDFCast<TPDFArray>(node->GetValue("Kids", false));
  if (!kids || Index < 0 || Index >= kids->GetCount()) return {};
  auto* page = PDFCast<TPDFDictionary>(kids->GetItem(Index));
  if (PageTreeNodeKind(page) != 'p') return {};
  auto* copy = PDFCast<TPDFDictionary>(Pool.ParseObject(page->WriteToString()));
  if (!copy) return {};
  TPDFIndRef* ref = AddNewObject(copy);
  MoveCryptState(copy, Holder, ref->ObjectNumber);
  kids->ReplaceItem(Index, kids->Owner->NewIndRef(ref->ObjectNumber, 0));
  SetChanged(Holder, holder);
  return {ref->ObjectNumber, 0};
}

TPDFArray* TSmartPDFDocument::PagesKids() {
  if (!Pages) return nullptr;
  TPDFObject* kids = Pages->GetValue("Kids", false);
  if (auto* ref = PDFCast<TPDFIndRef>(kids)) {
    auto* arr = PDFCast<TPDFArray>(GetObject(ref->ObjectNumber));
    if (arr) SetChanged(ref->ObjectNumber, arr);
    return arr;
  }
  auto* arr = PDFCast<TPDFArray>(kids);
  if (arr && PagesRef) SetChanged(PagesRef->ObjectNumber, Pages);
  return arr;
}

namespace {
TPDFArray* FormArray(TSmartPDFDocument& Doc, std::string_view Key) {
  if (!Doc.AcroForm) return nullptr;
  TPDFObject* value = Doc.AcroForm->GetValue(Key, false);
  if (!value) {
    TPDFArray* arr = Doc.AcroForm->Owner->NewArray();
    Doc.AcroForm->SetValue(Key, arr);
    return arr;
  }
  if (auto* ref = PDFCast<TPDFIndRef>(value)) {
    auto* arr = PDFCast<TPDFArray>(Doc.GetObject(ref->ObjectNumber));
    // Whoever changes the array must find it again: keep it in the table.
    if (arr) Doc.SetChanged(ref->ObjectNumber, arr);
    return arr;
  }
  return PDFCast<TPDFArray>(value);
}
}  // namespace

TPDFArray* TSmartPDFDocument::AcroFormFields() { return FormArray(*this, "Fields"); }
TPDFArray* TSmartPDFDocument::AcroFormCO() { return FormArray(*this, "CO"); }

bool TSmartPDFDocument::NeedAppearances() {
  if (!AcroForm) return false;
  const auto* b = PDFCast<TPDFBoolean>(Resolve(AcroForm->GetValue("NeedAppearances", false)));
  return b && b->GetValue();
}

// ---- Inherited lookups -------------------------------------------------------------------------

TPDFDictionary* TSmartPDFDocument::ParentOf(TPDFDictionary* Dict, TPDFStructure* P, int32_t* Number) {
  auto* ref = PDFCast<TPDFIndRef>(Dict->GetValue("Parent", false));
  if (!ref) return nullptr;
  if (Number) *Number = ref->ObjectNumber;
  return PDFCast<TPDFDictionary>(P ? GetObjectCopy(ref->ObjectNumber, *P) : GetObject(ref->ObjectNumber));
}

TPDFObject* TSmartPDFDocument::InheritedLookup(TPDFDictionary* Dict, std::string_view Key, bool Record,
                                               TPDFStructure* P, int32_t* FoundIn) {
  std::unordered_set<int32_t> seen;
  std::vector<int32_t> passed;  // the ancestors read, for the memo of the pass
  TInheritedFound found;
  int32_t holder = 0;
  const auto memoKey = [Key](int32_t Number) { return std::to_string(Number) + "/" + std::string(Key); };
  while (Dict) {
    if (TPDFObject* v = Dict->GetValue(Key, false)) {
      found = {v, holder};
      break;
    }
    int32_t number = 0;
    TPDFDictionary* parent = ParentOf(Dict, P, &number);
    if (!parent || !seen.insert(number).second) break;
    if (Record) SetChanged(number, parent);
    if (InheritedMemo_ && !P)
      if (auto it = InheritedMemo_->find(memoKey(number)); it != InheritedMemo_->end()) {
        found = it->second;
        break;
      }
    passed.push_back(number);
    Dict = parent;
    holder = number;
  }
  if (InheritedMemo_ && !P)
    for (int32_t n : passed) InheritedMemo_->emplace(memoKey(n), found);
  if (found.Value && FoundIn) *FoundIn = found.Holder;
  return found.Value;
}

TPDFObject* TSmartPDFDocument::InheritedEntry(TPDFDictionary* Dict, std::string_view Key) {
  return InheritedLookup(Dict, Key, true, nullptr);
}

TPDFObject* TSmartPDFDocument::InheritedEntryPlain(TPDFDictionary* Dict, std::string_view Key) {
  return InheritedLookup(Dict, Key, false, nullptr);
}

TPDFObject* TSmartPDFDocument::InheritedValue(TPDFIndRef* PageRef, std::string_view Key) {
  auto* page = PDFCast<TPDFDictionary>(ResolveRef(PageRef));
  return page ? Resolve(InheritedEntryPlain(page, Key)) : nullptr;
}

// ---- Pages -------------------------------------------------------------------------------------

TPDFIndRef* TSmartPDFDocument::PageRef(int32_t N) {
  TPDFIndRef* ref = nullptr;
  if (LastPageRef && N == LastPageAsked + 1) ref = NextPageRef(N, LastPageRef);
  else ref = PageRefFromNumber(N);
  LastPageAsked = N;
  LastPageRef = ref;
  return ref;
}

TPDFIndRef* TSmartPDFDocument::PageRefFromNumber(int32_t N) {
  if (N < 1 || N > PageCount()) return nullptr;
  const std::vector<TPageEntry>& pages = IndexedPages();
  if (N > static_cast<int32_t>(pages.size())) return nullptr;
  const TPageEntry& page = pages[static_cast<size_t>(N - 1)];
  return page.Number > 0 ? Pool.NewIndRef(page.Number, page.Generation) : nullptr;
}

TPDFIndRef* TSmartPDFDocument::NextPageRef(int32_t N, TPDFIndRef*) {
  // The page after the previous one in tree order is page N of the index (reading the previous
  // page's parent's /Kids again for every page would make a flat tree's pages cost its square).
  return PageRefFromNumber(N);
}

TPDFDictionary* TSmartPDFDocument::PageDictionary(TPDFIndRef* Reference) {
  return PDFCast<TPDFDictionary>(ResolveRef(Reference));
}

std::string TSmartPDFDocument::PageContentText(TPDFIndRef* Reference, TPDFStructure& P) {
  std::string out;
  if (!Reference) return out;
  auto* page = PDFCast<TPDFDictionary>(GetObjectCopy(Reference->ObjectNumber, P));
  if (!page) return out;
  std::vector<std::pair<int32_t, TPDFStream*>> streams;
  TPDFObject* contents = page->GetValue("Contents", false);
  int32_t number = 0;
  if (auto* ref = PDFCast<TPDFIndRef>(contents)) {
    number = ref->ObjectNumber;
    contents = GetObjectCopy(ref->ObjectNumber, P);
  }
  if (auto* st = PDFCast<TPDFStream>(contents)) {
    streams.emplace_back(number, st);
  } else if (auto* arr = PDFCast<TPDFArray>(contents)) {
    for (int32_t i = 0; i < arr->GetCount(); ++i) {
      auto* ref = PDFCast<TPDFIndRef>(arr->GetItem(i));
      if (!ref) continue;
      if (auto* st = PDFCast<TPDFStream>(GetObjectCopy(ref->ObjectNumber, P))) streams.emplace_back(ref->ObjectNumber, st);
    }
  }
  TSmartPDFCrypt* crypt = Security ? Security->Crypt.get() : nullptr;
  for (auto& [n, st] : streams) {
    // The stream is a copy in P: decrypting it in place leaves the file's object as it was. A
    // stream from the changed table was copied by its text, which is as the file holds it.
    if (crypt && crypt->Encrypted == 1 && n > 0 && !Reader.IsCompressedObject(n))
      crypt->DecryptObject(crypt->GetObjectKey(n, ObjectGeneration(n)), st);
    out += st->GetDecodedData();
  }
  return out;
}

double TSmartPDFDocument::PageHeightForText(TPDFIndRef* Reference) {
  auto* box = PDFCast<TPDFArray>(InheritedValue(Reference, "MediaBox"));
  if (!box) return 0;
  TPDFRectangle r(box);
  return r.Array ? r.GetHeight() : 0;
}

int32_t TSmartPDFDocument::SelectedObjectNumber(int32_t I) const {
  if (I < 1 || I > SelectedObjectCount()) return 0;
  return Collected_[static_cast<size_t>(I - 1)];
}

void TSmartPDFDocument::Progress(int32_t Percent) {
  if (OnProgress) OnProgress(Percent);
}

void TSmartPDFDocument::MoveCryptState(TPDFObject* Value, int32_t From, int32_t To) {
  TSmartPDFCrypt* crypt = Security ? Security->Crypt.get() : nullptr;
  if (!Value || !crypt || crypt->Encrypted != 1 || crypt->AcceptedPassword.empty() || From == To) return;
  auto heldEncrypted = [this](int32_t N) { return N > 0 && !(N <= Reader.HighestObjectNumber() && Reader.IsCompressedObject(N)); };
  if (heldEncrypted(From)) crypt->DecryptObject(crypt->GetObjectKey(From, ObjectGeneration(From)), Value);
  if (heldEncrypted(To)) crypt->EncryptObject(crypt->GetObjectKey(To, ObjectGeneration(To)), Value);
}

void TSmartPDFDocument::MakeInheritedExplicit(TPDFDictionary* Page, int32_t PageNumber) {
  // What the page takes from its ancestors is set on the page itself before it moves under the
  // root, so that it keeps its size, rotation, fonts and images.
  static constexpr std::string_view keys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
  for (std::string_view key : keys) {
    if (Page->GetValue(key, false)) continue;
    int32_t holder = 0;
    TPDFObject* v = InheritedLookup(Page, key, false, nullptr, &holder);
    if (!v) continue;
    TPDFObject* copy = Page->Owner->ParseObject(v->WriteToString());
    MoveCryptState(copy, holder, PageNumber);
    Page->SetValue(key, copy);
  }
}

void TSmartPDFDocument::SelectPages(const TORVIntegerArray& List) {
  Collected_.clear();
  CollectedSet_.clear();
  SelectedPageNumbers_.clear();
  if (Catalog && CatalogRef) SetChanged(CatalogRef->ObjectNumber, Catalog);
  const auto count = static_cast<int32_t>(List.size());
  auto* kids = Pages ? PDFCast<TPDFArray>(Resolve(Pages->GetValue("Kids", false))) : nullptr;
  // The listed numbers name pages of the tree as the file holds it: they are found (from the
  // index) before the new /Count goes in.
  std::vector<TPDFIndRef*> refs;
  if (kids) {
    TPDFIndRef* prev = nullptr;
    int32_t prevPage = 0;
    for (int32_t i = 0; i < count; ++i) {
      Progress(static_cast<int32_t>(int64_t{i} * 33 / count));
      const int32_t p = List[static_cast<size_t>(i)];
      TPDFIndRef* ref = prev && p == prevPage + 1 ? NextPageRef(p, prev) : PageRefFromNumber(p);
      prev = ref;
      prevPage = p;
      if (ref) refs.push_back(ref);
    }
  }
  PageIndex_.Forget();
  if (Pages) {
    Pages->SetValue("Count", Pages->Owner->NewNumeric(count));
    if (PagesRef) SetChanged(PagesRef->ObjectNumber, Pages);
  }
  if (kids && count > 0) {
    Progress(33);
    // Every page is first completed from its ancestors (they are not changed); then it moves
    // under the root. A page listed again becomes a copy of itself under a new number, so that
    // no page object sits twice in the tree.
    std::unordered_set<int32_t> used;
    TInheritedPass pass(*this);
    for (size_t i = 0; i < refs.size(); ++i) {
      auto* page = PDFCast<TPDFDictionary>(GetObject(refs[i]->ObjectNumber));
      if (!page) continue;
      MakeInheritedExplicit(page, refs[i]->ObjectNumber);
      SetChanged(refs[i]->ObjectNumber, page);
    }
    TPDFArray* newKids = Pool.NewArray();
    for (size_t i = 0; i < refs.size(); ++i) {
      Progress(static_cast<int32_t>(static_cast<int64_t>(i) * 33 / count + 33));
      TPDFIndRef* ref = refs[i];
      auto* page = PDFCast<TPDFDictionary>(GetObject(ref->ObjectNumber));
      if (page && !used.insert(ref->ObjectNumber).second) {
        auto* copy = PDFCast<TPDFDictionary>(Pool.ParseObject(page->WriteToString()));
        if (copy) {
          const int32_t from = ref->ObjectNumber;
          ref = AddNewObject(copy);
          MoveCryptState(copy, from, ref->ObjectNumber);
          page = copy;
        }
      }
      if (page) {
        if (PagesRef) page->SetValue("Parent", page->Owner->NewIndRef(PagesRef->ObjectNumber, PagesRef->Generation));
        SetChanged(ref->ObjectNumber, page);
      }
      SelectedPageNumbers_.insert(ref->ObjectNumber);
      newKids->Add(ref);
    }
    Pages->SetValue("Kids", Pages->Owner->ParseObject(newKids->WriteToString()));
    if (PagesRef) SetChanged(PagesRef->ObjectNumber, Pages);
  }
  if (CatalogRef) CollectFrom(CatalogRef->ObjectNumber);
  Progress(88);
  if (InfoRef) CollectFrom(InfoRef->ObjectNumber);
  for (int32_t n : ExtraRoots_) CollectFrom(n);
  Progress(100);
}

void TSmartPDFDocument::CollectFrom(int32_t Root) {
  // Depth first, pre-order: an object is collected, then each reference it holds (in the order
  // its text gives them) is followed completely before the next. Frames keep only numbers.
  const int32_t highest = HighestObjectNumber();
  struct TFrame {
    std::vector<int32_t> Refs;
    size_t Next = 0;
  };
  std::vector<TFrame> stack;
  auto visit = [&](int32_t N) {
    if (N < 1 || N > highest || !CollectedSet_.insert(N).second) return;
    Collected_.push_back(N);
    TPDFStructure scratch;
    TPDFObject* obj = GetObjectCopy(N, scratch);
    if (!obj) return;
    auto* dict = PDFCast<TPDFDictionary>(obj);
    if (dict && dict->GetTypeName() == "Page" && !IsSelectedPageNumber(N)) return;
    TFrame frame;
    for (int32_t i = 0; i < scratch.GetObjectCount(); ++i)
      if (auto* ref = PDFCast<TPDFIndRef>(scratch.GetObject(i))) frame.Refs.push_back(ref->ObjectNumber);
    if (!frame.Refs.empty()) stack.push_back(std::move(frame));
  };
  visit(Root);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next >= top.Refs.size()) {
      stack.pop_back();
      continue;
    }
    const int32_t n = top.Refs[top.Next++];
    visit(n);  // may push; `top` is not used afterwards
  }
}

// ---- Updates -----------------------------------------------------------------------------------

bool TSmartPDFDocument::NeedsEncryptionWhenWritten(int32_t N) const {
  const TSmartPDFCrypt* crypt = Security ? Security->Crypt.get() : nullptr;
  return crypt && crypt->Encrypted == 1 && !crypt->AcceptedPassword.empty() && N <= Reader.HighestObjectNumber() &&
         Reader.IsCompressedObject(N);
}

std::string TSmartPDFDocument::ObjectTextForWriting(int32_t N, TPDFObject* Obj) {
  if (!Obj) return std::string();
  if (!NeedsEncryptionWhenWritten(N)) return Obj->WriteToString();
  // Read from an object stream, so plain in memory: encrypted on a copy with the key of the number
  // and generation it is written under.
  TPDFStructure scratch;
  TPDFObject* copy = scratch.ParseObject(Obj->WriteToString());
  Security->Crypt->EncryptObject(Security->Crypt->GetObjectKey(N, ObjectGeneration(N)), copy);
  return copy->WriteToString();
}

TPDFDictionary* TSmartPDFDocument::WriteChangedObjects(TSmartPDFWriter& Writer) {
  for (int32_t i = 0; i < ChangedCount(); ++i) {
    const int32_t n = ChangedNumbers_.GetValue(i);
    TPDFObject* obj = ChangedObjects_[static_cast<size_t>(i)];
    Writer.WriteObject(n, ObjectGeneration(n), obj ? ObjectTextForWriting(n, obj) : std::string("null"));
  }
  TPDFDictionary* trailer = Reader.LatestTrailer();
  if (!trailer) return nullptr;
  trailer->SetValue("Size", trailer->Owner->NewNumeric(HighestObjectNumber() + 1));
  trailer->SetValue("Prev", trailer->Owner->NewNumeric(static_cast<double>(Reader.StartXRefOffset())));
  return trailer;
}
