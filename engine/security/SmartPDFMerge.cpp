// Merging two files through two direct-access documents and one writer, and the document
// operations the merge uses (form, page boxes, page tree, outlines).
#include "engine/security/SmartPDFMerge.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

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
  kids->Add(kids->Owner->NewIndRef(Number, Generation));
  Pages->SetValue("Count", Pages->Owner->NewNumeric(static_cast<double>(PageCountToAdd) + PageCount()));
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
