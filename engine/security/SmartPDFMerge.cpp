// Merging two files through two direct-access documents and one writer, and the document
// operations the merge uses (form, page boxes, page tree, outlines).
#include "engine/security/SmartPDFMerge.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/SmartPDFReader.h"
#include "engine/core/SmartPDFWriter.h"
#include "engine/security/SmartPDFDocument.h"
#include "engine/security/SmartPDFInfo.h"
#include "platform/Stream.h"

namespace {

// A fresh copy of Value in Pool (never shared with its source, so that renumbering one object
// never shifts another).
TPDFObject* CloneInto(TPDFObject* Value, TPDFStructure& Pool) {
  return Value ? Pool.ParseObject(Value->WriteToString()) : nullptr;
}

int32_t NumberOf(const TPDFObject* Obj, int32_t Default) {
  const auto* n = PDFCast<TPDFNumeric>(Obj);
  return n ? static_cast<int32_t>(std::clamp<int64_t>(n->GetInteger(), INT32_MIN, INT32_MAX)) : Default;
}

// "d.d" of a header version, for comparing; 0 when not of that form.
int32_t VersionValue(const std::string& V) {
  if (V.size() < 3 || V[1] != '.' || V[0] < '0' || V[0] > '9' || V[2] < '0' || V[2] > '9') return 0;
  return (V[0] - '0') * 10 + (V[2] - '0');
}

}  // namespace

// ---- Document operations -----------------------------------------------------------------------

void TSmartPDFDocument::EnsureAcroForm() {
  if (AcroForm || !Catalog) return;
  TPDFDictionary* form = Pool.NewDictionary();
  form->SetValue("Fields", Pool.NewArray());
  form->SetValue("CO", Pool.NewArray());
  form->SetValue("NeedAppearances", Pool.NewBoolean(false));
  AcroFormRef = AddNewObject(form);
  AcroForm = form;
  Catalog->SetValue("AcroForm", Catalog->Owner->NewIndRef(AcroFormRef->ObjectNumber, 0));
  if (CatalogRef) SetChanged(CatalogRef->ObjectNumber, Catalog);
}

void TSmartPDFDocument::NormalisePageBoxes() {
  const int32_t count = PageCount();
  TPDFIndRef* previous = nullptr;
  TPDFArray* defaultBox = nullptr;
  TInheritedPass pass(*this);
  for (int32_t i = 1; i <= count; ++i) {
    TPDFIndRef* ref = previous ? NextPageRef(i, previous) : PageRefFromNumber(i);
    if (!ref) continue;
    previous = ref;
    try {
      auto* page = PDFCast<TPDFDictionary>(GetObject(ref->ObjectNumber));
      if (!page) continue;
      TPDFStructure& pool = *page->Owner;
      auto fallback = [&]() -> TPDFArray* {
        if (!defaultBox) defaultBox = PDFCast<TPDFArray>(pool.ParseObject("[ 0 0 612 792 ]"));
        return defaultBox;
      };
      bool gained = false;
      TPDFArray* media = nullptr;
      if (TPDFObject* own = page->GetValue("MediaBox", false)) {
        media = PDFCast<TPDFArray>(Resolve(own));
        if (!media) media = fallback();
      } else {
        media = PDFCast<TPDFArray>(Resolve(InheritedEntry(page, "MediaBox")));
        if (!media) media = fallback();
        page->SetValue("MediaBox", CloneInto(media, pool));
        gained = true;
      }
      if (!page->GetValue("CropBox", false)) {
        auto* crop = PDFCast<TPDFArray>(Resolve(InheritedEntry(page, "CropBox")));
        page->SetValue("CropBox", CloneInto(crop ? crop : media, pool));
        gained = true;
      }
      if (!page->GetValue("Rotate", false)) {
        auto* rotate = PDFCast<TPDFNumeric>(Resolve(InheritedEntry(page, "Rotate")));
        page->SetValue("Rotate", rotate ? CloneInto(rotate, pool) : pool.NewNumeric(0));
        gained = true;
      }
      // Resources inherited from the root /Pages would otherwise come from the first file's root
      // once the trees are joined.
      if (!page->GetValue("Resources", false)) {
        if (TPDFObject* res = InheritedEntry(page, "Resources")) {
          page->SetValue("Resources", CloneInto(res, pool));
          gained = true;
        }
      }
      if (gained) SetChanged(ref->ObjectNumber, page);
    } catch (...) {
      // A page that cannot be treated is skipped.
    }
  }
}

void TSmartPDFDocument::SetPagesParent(int32_t Number, int32_t Generation) {
  if (!Pages) return;
  if (PagesRef) SetChanged(PagesRef->ObjectNumber, Pages);
  Pages->SetValue("Parent", Pages->Owner->NewIndRef(Number, Generation));
  if (Pages->GetTypeName() != "Pages") Pages->SetValue("Type", Pages->Owner->NewName("Pages"));
}

bool TSmartPDFDocument::AppendPageTree(int32_t Number, int32_t Generation, int32_t PageCountToAdd) {
  if (!Pages || !PagesRef) return false;
  TPDFArray* kids = PagesKids();
  if (!kids) return false;
  // The pages this tree holds, counted before the first tree joins it (the trees that join are
  // objects of other files, which this document cannot walk); each join adds its own count.
  if (JoinedPageCount_ < 0) JoinedPageCount_ = PageCount();
  kids->Add(kids->Owner->NewIndRef(Number, Generation));
  PageIndex_.Forget();
  JoinedPageCount_ = static_cast<int32_t>(std::min<int64_t>(int64_t{JoinedPageCount_} + PageCountToAdd, INT32_MAX));
  Pages->SetValue("Count", Pages->Owner->NewNumeric(JoinedPageCount_));
  SetChanged(PagesRef->ObjectNumber, Pages);
  return true;
}

void TSmartPDFDocument::MergeAcroForm(TPDFArray* Fields, TPDFArray* CO, int32_t Offset, bool NeedAppearancesValue) {
  if (!AcroForm) return;
  auto append = [&](TPDFArray* From, TPDFArray* To) {
    if (!From || !To) return;
    for (int32_t i = 0; i < From->GetCount(); ++i)
      if (auto* ref = PDFCast<TPDFIndRef>(From->GetItem(i)))
        To->Add(To->Owner->NewIndRef(ref->ObjectNumber + Offset, ref->Generation));
  };
  append(Fields, AcroFormFields());
  append(CO, AcroFormCO());
  if (NeedAppearancesValue) AcroForm->SetValue("NeedAppearances", AcroForm->Owner->NewBoolean(true));
  if (AcroFormRef) SetChanged(AcroFormRef->ObjectNumber, AcroForm);
}

TPDFIndRef* TSmartPDFDocument::OutlinesRef() {
  return Catalog ? PDFCast<TPDFIndRef>(Catalog->GetValue("Outlines", false)) : nullptr;
}

bool TSmartPDFDocument::HasOutlines() {
  TPDFIndRef* ref = OutlinesRef();
  auto* root = ref ? PDFCast<TPDFDictionary>(GetObject(ref->ObjectNumber)) : nullptr;
  return root && PDFCast<TPDFIndRef>(root->GetValue("First", false));
}

std::vector<TPDFIndRef*> TSmartPDFDocument::TopLevelOutlineItems() {
  std::vector<TPDFIndRef*> items;
  TPDFIndRef* rootRef = OutlinesRef();
  auto* root = rootRef ? PDFCast<TPDFDictionary>(GetObject(rootRef->ObjectNumber)) : nullptr;
  if (!root) return items;
  std::unordered_set<int32_t> seen;
  auto* item = PDFCast<TPDFIndRef>(root->GetValue("First", false));
  while (item && seen.insert(item->ObjectNumber).second) {
    items.push_back(Pool.NewIndRef(item->ObjectNumber, item->Generation));
    auto* dict = PDFCast<TPDFDictionary>(GetObject(item->ObjectNumber));
    item = dict ? PDFCast<TPDFIndRef>(dict->GetValue("Next", false)) : nullptr;
  }
  return items;
}

void TSmartPDFDocument::SetOutlineItemsParent(const std::vector<TPDFIndRef*>& Items, int32_t Number,
                                              int32_t Generation) {
  for (TPDFIndRef* item : Items) {
    auto* dict = PDFCast<TPDFDictionary>(GetObject(item->ObjectNumber));
    if (!dict) continue;
    dict->SetValue("Parent", dict->Owner->NewIndRef(Number, Generation));
    SetChanged(item->ObjectNumber, dict);
  }
}

void TSmartPDFDocument::AdoptOutlines(TPDFIndRef* Root, int32_t Offset) {
  if (!Catalog || !Root) return;
  Catalog->SetValue("Outlines", Catalog->Owner->NewIndRef(Root->ObjectNumber + Offset, Root->Generation));
  if (CatalogRef) SetChanged(CatalogRef->ObjectNumber, Catalog);
}

void TSmartPDFDocument::AppendOutlines(TSmartPDFDocument& Other, int32_t Offset) {
  TPDFIndRef* rootRef = OutlinesRef();
  auto* root = rootRef ? PDFCast<TPDFDictionary>(GetObject(rootRef->ObjectNumber)) : nullptr;
  TPDFIndRef* otherRootRef = Other.OutlinesRef();
  auto* otherRoot = otherRootRef ? PDFCast<TPDFDictionary>(Other.GetObject(otherRootRef->ObjectNumber)) : nullptr;
  if (!root || !otherRoot) return;
  // 1. The other file's items hang under this root (its number lowered by Offset, since every
  //    reference of the other file is raised by Offset when it is written).
  const std::vector<TPDFIndRef*> others = Other.TopLevelOutlineItems();
  Other.SetOutlineItemsParent(others, rootRef->ObjectNumber - Offset, rootRef->Generation);
  // 2. The two chains are linked.
  const std::vector<TPDFIndRef*> mine = TopLevelOutlineItems();
  if (!mine.empty() && !others.empty()) {
    TPDFIndRef* last = mine.back();
    TPDFIndRef* first = others.front();
    if (auto* firstDict = PDFCast<TPDFDictionary>(Other.GetObject(first->ObjectNumber))) {
      firstDict->SetValue("Prev", firstDict->Owner->NewIndRef(last->ObjectNumber - Offset, last->Generation));
      Other.SetChanged(first->ObjectNumber, firstDict);
    }
    if (auto* lastDict = PDFCast<TPDFDictionary>(GetObject(last->ObjectNumber))) {
      lastDict->SetValue("Next", lastDict->Owner->NewIndRef(first->ObjectNumber + Offset, first->Generation));
      SetChanged(last->ObjectNumber, lastDict);
    }
  }
  // 3. The counts add up.
  const int32_t otherCount = NumberOf(Other.Resolve(otherRoot->GetValue("Count", false)), 0);
  const int32_t count = NumberOf(Resolve(root->GetValue("Count", false)), 0);
  root->SetValue("Count", root->Owner->NewNumeric(static_cast<double>(count) + otherCount));
  // 4. /Last follows the other chain.
  auto* otherLast = PDFCast<TPDFIndRef>(otherRoot->GetValue("Last", false));
  if (PDFCast<TPDFIndRef>(root->GetValue("Last", false)) && otherLast)
    root->SetValue("Last", root->Owner->NewIndRef(otherLast->ObjectNumber + Offset, otherLast->Generation));
  else if (mine.empty() && !others.empty() && otherLast) {
    // This root had no items: it takes the other chain whole.
    root->SetValue("First", root->Owner->NewIndRef(others.front()->ObjectNumber + Offset, others.front()->Generation));
    root->SetValue("Last", root->Owner->NewIndRef(otherLast->ObjectNumber + Offset, otherLast->Generation));
  }
  // 5.
  SetChanged(rootRef->ObjectNumber, root);
}

// ---- The merge ---------------------------------------------------------------------------------

namespace {

// One input: reader, document and security facts, freed in reverse order.
struct TMergeInput {
  explicit TMergeInput(plat::TStream& Stream) : Reader(Stream) {
    Info = std::make_unique<TSmartPDFInfo>(Reader, std::string(), true);
    Doc = std::make_unique<TSmartPDFDocument>(Reader);
  }
  ~TMergeInput() {
    Doc.reset();
    Info.reset();
  }
  TSmartPDFReader Reader;
  std::unique_ptr<TSmartPDFInfo> Info;
  std::unique_ptr<TSmartPDFDocument> Doc;
};

// Object streams and cross-reference streams are not copied: their objects are written on their
// own, and nothing refers to the containers.
bool IsContainerStream(TPDFObject* Obj) {
  auto* st = PDFCast<TPDFStream>(Obj);
  if (!st) return false;
  const std::string type = st->Dictionary->GetTypeName();
  return type == "ObjStm" || type == "XRef";
}

}  // namespace

int32_t SmartPDFMerge(plat::TStream& First, plat::TStream& Second, plat::TStream& Output, int32_t& Code,
                      const TSmartPDFMergeProgress& Progress) {
  Code = 0;
  TMergeInput a(First);
  TMergeInput b(Second);
  if (a.Info->GetSecurityFact(0) != "0" || b.Info->GetSecurityFact(0) != "0") {
    Code = SmartMergeEncryptedInput;
    return 0;
  }
  if (a.Reader.State() != TSmartPDFReader::StateUsable || b.Reader.State() != TSmartPDFReader::StateUsable) {
    Code = SmartMergeUnusableInput;
    return 0;
  }
  TSmartPDFDocument& d1 = *a.Doc;
  TSmartPDFDocument& d2 = *b.Doc;
  // The second file's pages must be able to join the first file's tree; a merge without them
  // would report success for a file that lacks them.
  if (!d1.Pages || !d1.PagesRef || !d2.Pages || !d2.PagesRef || !d1.Catalog || !d1.CatalogRef ||
      !PDFCast<TPDFArray>(d1.Resolve(d1.Pages->GetValue("Kids", false)))) {
    Code = SmartMergeUnusableInput;
    return 0;
  }

  a.Reader.PrepareTrailer();
  b.Reader.PrepareTrailer();
  TSmartPDFWriter writer(Output);
  std::string version = "1.4";
  for (const std::string& v : {a.Reader.Version(), b.Reader.Version()})
    if (VersionValue(v) > VersionValue(version)) version = v.substr(0, 3);
  writer.WriteHeader(version);

  const int32_t r1 = d1.PagesRef->ObjectNumber, r1g = d1.PagesRef->Generation;
  const int32_t r2 = d2.PagesRef->ObjectNumber, r2g = d2.PagesRef->Generation;
  // The first file gets a form only when the second brings fields: an empty form added to a file
  // without one would change how viewers treat its widget annotations.
  if (d2.HasAcroForm()) d1.EnsureAcroForm();
  const int32_t h1 = d1.HighestObjectNumber();

  d2.NormalisePageBoxes();
  d2.SetPagesParent(r1 - h1, r1g);
  const int32_t n2 = d2.PageCount();
  if (!d1.AppendPageTree(r2 + h1, r2g, n2)) {
    Code = SmartMergeUnusableInput;
    return 0;
  }
  if (d2.HasAcroForm()) d1.MergeAcroForm(d2.AcroFormFields(), d2.AcroFormCO(), h1, d2.NeedAppearances());
  if (d2.HasOutlines()) {
    if (d1.HasOutlines()) d1.AppendOutlines(d2, h1);
    else d1.AdoptOutlines(d2.OutlinesRef(), h1);
  }

  auto phase = [&](double Scale, int32_t Offset) {
    if (Progress.OnPhase) Progress.OnPhase(Scale, Offset);
  };
  auto report = [&](int32_t P) {
    if (Progress.OnProgress) Progress.OnProgress(P);
  };
  auto work = std::make_unique<TPDFStructure>();
  auto renew = [&](bool Always) {
    if (Always || work->GetObjectCount() > 100) work = std::make_unique<TPDFStructure>();
  };

  phase(0.75, 0);
  for (int32_t d = 1; d <= h1; ++d) {
    report(static_cast<int32_t>(int64_t{d} * 100 / h1));
    TPDFObject* obj = d1.GetObject(d, work.get());
    const bool write = obj && !IsContainerStream(obj);
    writer.WriteObject(d, d1.ObjectGeneration(d), write ? obj->WriteToString() : std::string("null"));
    renew(false);
  }
  report(100);
  renew(true);

  phase(0.25, 75);
  const int32_t h2 = d2.HighestObjectNumber();
  for (int32_t e = 1; e <= h2; ++e) {
    report(static_cast<int32_t>(int64_t{e} * 100 / h2));
    // Either a fresh copy in the work pool or a changed object of the second document, which is
    // written once and dropped with the document: renumbering it in place shifts it once.
    TPDFObject* obj = d2.GetObject(e, work.get());
    const bool write = obj && !IsContainerStream(obj);
    if (write) obj->Renumber(h1);
    writer.WriteObject(e + h1, d2.ObjectGeneration(e), write ? obj->WriteToString() : std::string("null"));
    renew(false);
  }
  report(100);

  TPDFDictionary* trailer = a.Reader.LatestTrailer();
  if (!trailer) {
    trailer = a.Reader.Pool().NewDictionary();
    trailer->SetValue("Root", a.Reader.Pool().NewIndRef(d1.CatalogRef->ObjectNumber, d1.CatalogRef->Generation));
  }
  trailer->SetValue("Size", trailer->Owner->NewNumeric(static_cast<double>(h1) + h2 + 1));
  writer.WriteXRefTable(trailer, 0, false);
  return 1;
}

// ---- Merging a list of files -------------------------------------------------------------------
//
// Merging the list pair by pair (the first two files, then that result with the third, ...) reads
// and writes the growing result once for every file. The same result is built here in two passes
// over the inputs. The first pass plays the pairwise merge on what it needs to know of the result
// so far (its highest object number, whether it has a form and an outline, which input holds its
// outline root and its last top-level outline item) and records, for every input, the offset of
// its object numbers, the changes the merge makes to its own objects, and the changes that later
// inputs make to them (the first file's page tree and catalog, the form, outline links). The second
// pass opens each input again, makes those changes in the order the pairwise merge makes them and
// writes its objects once. A form that the pairwise merge adds to the result (when the first file
// has none and a later one brings fields) is written where it would stand: just before the objects
// of the input that brought it.

namespace {

struct TRefFact {
  int32_t Owner = -1;  // index of the input holding the object
  int32_t Number = 0;  // its number in the result
  int32_t Generation = 0;
};

using TDocPatch = std::function<void(TSmartPDFDocument& Doc, int32_t Offset)>;

enum class TOutlineAction { None, Append, Adopt };

struct TInputPlan {
  int32_t Offset = 0;      // added to every object number of this input
  int32_t Highest = 0;     // the input's highest object number, seen when it was planned
  int32_t FormNumber = 0;  // number of the form object added just before this input, 0 for none
  TOutlineAction Outlines = TOutlineAction::None;
  TRefFact ResultRoot, ResultLast;  // the result's outline root and last top-level item (Append)
  // Changes to this input's objects made while later inputs were merged, in merge order.
  std::vector<TDocPatch> Patches;
};

// The references of an array's items that are references (numbers as in their own file).
std::vector<std::pair<int32_t, int32_t>> RefItems(TPDFArray* Array) {
  std::vector<std::pair<int32_t, int32_t>> items;
  if (!Array) return items;
  for (int32_t i = 0; i < Array->GetCount(); ++i)
    if (auto* ref = PDFCast<TPDFIndRef>(Array->GetItem(i))) items.emplace_back(ref->ObjectNumber, ref->Generation);
  return items;
}

TPDFArray* RefArray(const std::vector<std::pair<int32_t, int32_t>>& Items, TPDFStructure& Pool) {
  TPDFArray* array = Pool.NewArray();
  for (const auto& [number, generation] : Items) array->Add(Pool.NewIndRef(number, generation));
  return array;
}

// What the merge of one input into the result does to the input's own objects, before anything
// of the result changes (page boxes, the root's parent, the form arrays, outline links).
void ChangeInputOwnObjects(TSmartPDFDocument& Doc, const TInputPlan& Plan, int32_t RootPages, int32_t RootPagesGen) {
  Doc.NormalisePageBoxes();
  Doc.SetPagesParent(RootPages - Plan.Offset, RootPagesGen);
  if (Doc.HasAcroForm()) {
    Doc.AcroFormCO();
    Doc.AcroFormFields();
  }
  if (Plan.Outlines != TOutlineAction::Append) return;
  const std::vector<TPDFIndRef*> items = Doc.TopLevelOutlineItems();
  Doc.SetOutlineItemsParent(items, Plan.ResultRoot.Number - Plan.Offset, Plan.ResultRoot.Generation);
  if (items.empty()) return;
  if (auto* first = PDFCast<TPDFDictionary>(Doc.GetObject(items.front()->ObjectNumber))) {
    first->SetValue("Prev",
                    first->Owner->NewIndRef(Plan.ResultLast.Number - Plan.Offset, Plan.ResultLast.Generation));
    Doc.SetChanged(items.front()->ObjectNumber, first);
  }
}

}  // namespace

int32_t SmartPDFMergeList(int32_t Count, const TSmartPDFMergeOpen& Open, plat::TStream& Output, int32_t& Code,
                          int32_t& FailedIndex, const TSmartPDFMergeListProgress& Progress) {
  Code = 0;
  FailedIndex = -1;
  if (Count < 2) {
    Code = SmartMergeUnusableInput;
    FailedIndex = Count < 1 ? 0 : 1;
    return 0;
  }
  std::vector<TInputPlan> plans(static_cast<size_t>(Count));
  // The form object that the result gains, with the fields later inputs bring (numbers as in the
  // result), and the input before which it is written.
  struct TFormAppend {
    std::vector<std::pair<int32_t, int32_t>> Fields, CO;
    int32_t Offset = 0;
    bool NeedAppearances = false;
  };
  std::vector<TFormAppend> addedFormAppends;
  int32_t resultPagesNumber = 0, resultPagesGen = 0;
  std::string version = "1.4";

  // ---- First pass: plan ----
  {
    int32_t highest = 0;  // the result's highest object number so far
    bool hasForm = false;
    bool formAdded = false;
    bool hasOutlines = false;
    TRefFact root, last;
    bool firstEncrypted = false, firstUsable = false;
    for (int32_t i = 0; i < Count; ++i) {
      FailedIndex = std::max<int32_t>(i, 1);
      std::unique_ptr<plat::TStream> stream = Open(i);
      TMergeInput in(*stream);
      TSmartPDFDocument& d = *in.Doc;
      TInputPlan& plan = plans[static_cast<size_t>(i)];
      const bool encrypted = in.Info->GetSecurityFact(0) != "0";
      const bool usable = in.Reader.State() == TSmartPDFReader::StateUsable;
      if (i == 0) {
        firstEncrypted = encrypted;
        firstUsable = usable && d.Pages && d.PagesRef && d.Catalog && d.CatalogRef &&
                      PDFCast<TPDFArray>(d.Resolve(d.Pages->GetValue("Kids", false)));
        // The second input is checked with the first: the pairwise merge refuses their pair.
        if (!firstEncrypted && firstUsable) {
          in.Reader.PrepareTrailer();
          resultPagesNumber = d.PagesRef->ObjectNumber;
          resultPagesGen = d.PagesRef->Generation;
          highest = d.HighestObjectNumber();
          plan.Highest = highest;
          hasForm = d.HasAcroForm();
          hasOutlines = d.HasOutlines();
          if (hasOutlines) {
            TPDFIndRef* r = d.OutlinesRef();
            root = {0, r->ObjectNumber, r->Generation};
            const std::vector<TPDFIndRef*> items = d.TopLevelOutlineItems();
            if (!items.empty()) last = {0, items.back()->ObjectNumber, items.back()->Generation};
          }
          if (VersionValue(in.Reader.Version()) > VersionValue(version)) version = in.Reader.Version().substr(0, 3);
        }
        continue;
      }
      if ((i == 1 && firstEncrypted) || encrypted) {
        Code = SmartMergeEncryptedInput;
        return 0;
      }
      if ((i == 1 && !firstUsable) || !usable || !d.Pages || !d.PagesRef) {
        Code = SmartMergeUnusableInput;
        return 0;
      }
      in.Reader.PrepareTrailer();
      if (VersionValue(in.Reader.Version()) > VersionValue(version)) version = in.Reader.Version().substr(0, 3);
      std::vector<TDocPatch>& first = plans[0].Patches;
      // The result gains a form when this input brings one and it has none yet.
      if (d.HasAcroForm() && !hasForm) {
        plan.FormNumber = ++highest;
        hasForm = true;
        formAdded = true;
        const int32_t formNumber = plan.FormNumber;
        first.push_back([formNumber](TSmartPDFDocument& D, int32_t) {
          D.Catalog->SetValue("AcroForm", D.Catalog->Owner->NewIndRef(formNumber, 0));
          D.SetChanged(D.CatalogRef->ObjectNumber, D.Catalog);
        });
      }
      const int32_t offset = highest;
      plan.Offset = offset;
      const bool hasOwnOutlines = d.HasOutlines();
      if (hasOwnOutlines && hasOutlines) {
        plan.Outlines = TOutlineAction::Append;
        plan.ResultRoot = root;
        plan.ResultLast = last;
      } else if (hasOwnOutlines) {
        plan.Outlines = TOutlineAction::Adopt;
      }
      ChangeInputOwnObjects(d, plan, resultPagesNumber, resultPagesGen);
      // The page tree joins the first file's root.
      const int32_t pages = d.PageCount();
      const int32_t pagesNumber = d.PagesRef->ObjectNumber + offset, pagesGen = d.PagesRef->Generation;
      first.push_back([pagesNumber, pagesGen, pages](TSmartPDFDocument& D, int32_t) {
        if (!D.AppendPageTree(pagesNumber, pagesGen, pages)) throw std::runtime_error("page tree");
      });
      // The form fields join the result's form.
      if (d.HasAcroForm()) {
        auto fields = RefItems(d.AcroFormFields());
        auto co = RefItems(d.AcroFormCO());
        const bool need = d.NeedAppearances();
        if (formAdded) {
          addedFormAppends.push_back({std::move(fields), std::move(co), offset, need});
        } else {
          first.push_back([fields = std::move(fields), co = std::move(co), offset, need](TSmartPDFDocument& D, int32_t) {
            TPDFStructure pool;
            D.MergeAcroForm(RefArray(fields, pool), RefArray(co, pool), offset, need);
          });
        }
      }
      // The outline joins the result's, or becomes it.
      if (plan.Outlines == TOutlineAction::Append) {
        const std::vector<TPDFIndRef*> items = d.TopLevelOutlineItems();
        TPDFIndRef* ownRootRef = d.OutlinesRef();
        auto* ownRoot = PDFCast<TPDFDictionary>(d.GetObject(ownRootRef->ObjectNumber));
        const int32_t ownCount = NumberOf(d.Resolve(ownRoot->GetValue("Count", false)), 0);
        auto* ownLast = PDFCast<TPDFIndRef>(ownRoot->GetValue("Last", false));
        const bool hasLast = ownLast != nullptr;
        const int32_t lastNumber = ownLast ? ownLast->ObjectNumber + offset : 0, lastGen = ownLast ? ownLast->Generation : 0;
        if (!items.empty() && last.Owner >= 0) {
          const int32_t firstItem = items.front()->ObjectNumber + offset, firstGen = items.front()->Generation;
          const TRefFact target = last;
          plans[static_cast<size_t>(target.Owner)].Patches.push_back(
              [target, firstItem, firstGen](TSmartPDFDocument& D, int32_t Offset) {
                const int32_t local = target.Number - Offset;
                if (auto* dict = PDFCast<TPDFDictionary>(D.GetObject(local))) {
                  dict->SetValue("Next", dict->Owner->NewIndRef(firstItem - Offset, firstGen));
                  D.SetChanged(local, dict);
                }
              });
        }
        const TRefFact target = root;
        if (target.Owner >= 0) plans[static_cast<size_t>(target.Owner)].Patches.push_back(
            [target, ownCount, hasLast, lastNumber, lastGen](TSmartPDFDocument& D, int32_t Offset) {
              const int32_t local = target.Number - Offset;
              auto* dict = PDFCast<TPDFDictionary>(D.GetObject(local));
              if (!dict) return;
              const int32_t count = NumberOf(D.Resolve(dict->GetValue("Count", false)), 0);
              dict->SetValue("Count", dict->Owner->NewNumeric(static_cast<double>(count) + ownCount));
              if (PDFCast<TPDFIndRef>(dict->GetValue("Last", false)) && hasLast)
                dict->SetValue("Last", dict->Owner->NewIndRef(lastNumber - Offset, lastGen));
              D.SetChanged(local, dict);
            });
        if (!items.empty()) last = {i, items.back()->ObjectNumber + offset, items.back()->Generation};
      } else if (plan.Outlines == TOutlineAction::Adopt) {
        TPDFIndRef* ownRootRef = d.OutlinesRef();
        const int32_t rootNumber = ownRootRef->ObjectNumber + offset, rootGen = ownRootRef->Generation;
        first.push_back([rootNumber, rootGen](TSmartPDFDocument& D, int32_t) {
          D.Catalog->SetValue("Outlines", D.Catalog->Owner->NewIndRef(rootNumber, rootGen));
          D.SetChanged(D.CatalogRef->ObjectNumber, D.Catalog);
        });
        hasOutlines = true;
        root = {i, rootNumber, rootGen};
        const std::vector<TPDFIndRef*> items = d.TopLevelOutlineItems();
        last = items.empty() ? TRefFact{} : TRefFact{i, items.back()->ObjectNumber + offset, items.back()->Generation};
      }
      plan.Highest = d.HighestObjectNumber();
      highest = offset + plan.Highest;
    }
  }

  // ---- Second pass: write ----
  TSmartPDFWriter writer(Output);
  writer.WriteHeader(version);
  auto report = [&](int32_t P) {
    if (Progress.OnProgress) Progress.OnProgress(P);
  };
  std::unique_ptr<plat::TStream> firstStream;
  std::unique_ptr<TMergeInput> firstInput;
  for (int32_t i = 0; i < Count; ++i) {
    FailedIndex = std::max<int32_t>(i, 1);
    const TInputPlan& plan = plans[static_cast<size_t>(i)];
    if (plan.FormNumber != 0) {
      // The form the result gains (as EnsureAcroForm makes it) with the fields of every input
      // from this one on.
      TPDFStructure pool;
      TPDFDictionary* form = pool.NewDictionary();
      auto* fields = pool.NewArray();
      auto* co = pool.NewArray();
      form->SetValue("Fields", fields);
      form->SetValue("CO", co);
      form->SetValue("NeedAppearances", pool.NewBoolean(false));
      for (size_t k = 0; k < addedFormAppends.size(); ++k) {
        const TFormAppend& a = addedFormAppends[k];
        for (const auto& [n, g] : a.Fields) fields->Add(pool.NewIndRef(n + a.Offset, g));
        for (const auto& [n, g] : a.CO) co->Add(pool.NewIndRef(n + a.Offset, g));
        if (a.NeedAppearances) form->SetValue("NeedAppearances", pool.NewBoolean(true));
        // Reading the merged file for the next input loads its form, which gains empty default
        // resources; the form is written again with them.
        if (k == 0 && i + 1 < Count) form->SetValue("DR", pool.NewDictionary());
      }
      writer.WriteObject(plan.FormNumber, 0, form->WriteToString());
    }
    std::unique_ptr<plat::TStream> stream = Open(i);
    auto in = std::make_unique<TMergeInput>(*stream);
    if (in->Reader.State() != TSmartPDFReader::StateUsable) throw std::runtime_error("input changed");
    TSmartPDFDocument& d = *in->Doc;
    in->Reader.PrepareTrailer();
    if (i > 0) ChangeInputOwnObjects(d, plan, resultPagesNumber, resultPagesGen);
    for (const TDocPatch& patch : plan.Patches) patch(d, plan.Offset);
    const int32_t h = d.HighestObjectNumber();
    if (h != plan.Highest) throw std::runtime_error("input changed");
    if (Progress.OnInput) Progress.OnInput(i);
    auto work = std::make_unique<TPDFStructure>();
    for (int32_t e = 1; e <= h; ++e) {
      report(static_cast<int32_t>(int64_t{e} * 100 / h));
      TPDFObject* obj = d.GetObject(e, work.get());
      const bool write = obj && !IsContainerStream(obj);
      if (write && plan.Offset != 0) obj->Renumber(plan.Offset);
      writer.WriteObject(e + plan.Offset, d.ObjectGeneration(e), write ? obj->WriteToString() : std::string("null"));
      if (work->GetObjectCount() > 100) work = std::make_unique<TPDFStructure>();
    }
    report(100);
    if (i == 0) {
      // The first file's trailer closes the result.
      firstStream = std::move(stream);
      firstInput = std::move(in);
    }
  }
  FailedIndex = Count - 1;
  const TInputPlan& lastPlan = plans.back();
  TSmartPDFDocument& d1 = *firstInput->Doc;
  TPDFDictionary* trailer = firstInput->Reader.LatestTrailer();
  if (!trailer) {
    trailer = firstInput->Reader.Pool().NewDictionary();
    trailer->SetValue("Root", firstInput->Reader.Pool().NewIndRef(d1.CatalogRef->ObjectNumber, d1.CatalogRef->Generation));
  }
  trailer->SetValue("Size", trailer->Owner->NewNumeric(static_cast<double>(lastPlan.Offset) + lastPlan.Highest + 1));
  writer.WriteXRefTable(trailer, 0, false);
  FailedIndex = -1;
  return 1;
}
