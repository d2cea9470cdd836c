#pragma once
// The direct-access document: the document view of a file read object by object through a
// TSmartPDFReader. It finds the catalog, the information dictionary, the root /Pages node and the
// interactive form, keeps a table of new and changed objects that take the place of the file's
// objects, finds pages by number, selects a subset of pages and collects every object reachable
// from the catalog (page-range copies), reads a page's content, and writes its new and changed
// objects as an incremental update. The file itself is never changed.
//
// Pools: values the document creates live in its own pool; objects read for a lookup are parsed
// into scratch pools that are freed at the end of the lookup, so memory stays bounded to the
// objects at hand. Objects read through the reader's cache that are changed are recorded in the
// changed table at once (the cache forgets objects, the table does not). Values set on an object
// are created in that object's own pool.
//
// Pages: one walk of the tree (its own stack, each /Pages node and each shared /Kids array entered
// once) makes an index of the page references in tree order when a page is first asked for; every
// page by number and every next page comes from it, so the pages of any tree are read in any order
// at the cost of that one walk, and the page found for a number is the one the page count counted.
// Editing the tree (page selection, joined trees) forgets the index.
//
// Damaged files: page-tree walks, /Parent chains and inherited lookups stop at a node met twice
// (trees of any depth are walked whole, with explicit stacks); the reachability walk uses an
// explicit stack too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/OrvelPDFLists.h"
#include "engine/core/OrvelPDFTypes.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFPageWalk.h"
#include "engine/core/PDFStructure.h"

class TPDFForm;
class TSmartPDFReader;
class TSmartPDFWriter;
class TSmartPDFInfo;

class TSmartPDFDocument {
 public:
  using TProgressEvent = std::function<void(int32_t Percent)>;

  // Reads the catalog, the information dictionary, the root /Pages and the form. Reader is not
  // owned and must outlive the document.
  explicit TSmartPDFDocument(TSmartPDFReader& Reader);
  virtual ~TSmartPDFDocument();
  TSmartPDFDocument(const TSmartPDFDocument&) = delete;
  TSmartPDFDocument& operator=(const TSmartPDFDocument&) = delete;

  // ---- Objects ----
  // Object N: from the changed table when N is there, else the reader's object (parsed fresh into
  // Pool when given, else from the reader's cache). nullptr when unavailable.
  TPDFObject* GetObject(int32_t N, TPDFStructure* Pool = nullptr);
  // Object N as a value of Pool: a changed object is copied into Pool by its text.
  TPDFObject* GetObjectCopy(int32_t N, TPDFStructure& Pool);
  // Records Obj under number N (replacing an earlier entry of N); its index in the table.
  int32_t SetChanged(int32_t N, TPDFObject* Obj);
  bool IsChanged(int32_t N) const { return ChangedIndex_.count(N) != 0; }
  // A new reference (own pool) numbered HighestObjectNumber() + 1, generation 0; Obj enters the
  // changed table under that number.
  TPDFIndRef* AddNewObject(TPDFObject* Obj);
  int32_t HighestObjectNumber() const;
  // The reader's generation of N; 0 for numbers the file does not hold.
  int32_t ObjectGeneration(int32_t N) const;
  int32_t ChangedCount() const { return static_cast<int32_t>(ChangedObjects_.size()); }
  int32_t ChangedNumber(int32_t Index) const { return ChangedNumbers_.GetValue(Index); }
  TPDFObject* ChangedObject(int32_t Index) const;

  // ---- Resolving ----
  // The value behind a reference read through the reader's cache (changed objects first).
  TPDFObject* ResolveRef(TPDFIndRef* Reference);
  // The same parsed into the temporary pool of the text extraction in progress (none without).
  TPDFObject* ResolveTemp(TPDFIndRef* Reference);
  // Value itself, or what it refers to (through GetObject with Pool) when it is a reference.
  TPDFObject* Resolve(TPDFObject* Value, TPDFStructure* Pool = nullptr);

  // ---- Catalog, pages and form ----
  // /Count of the root /Pages (resolved); 1 without /Pages or without a numeric /Count. A /Count
  // above the pages the tree really holds is not believed: the count is then those pages.
  int32_t PageCount();
  // The root's /Kids array (resolved); the object holding it is recorded as changed. nullptr when
  // /Kids is not an array.
  TPDFArray* PagesKids();
  bool HasAcroForm() const { return AcroForm != nullptr; }
  // The form's /Fields and /CO arrays (created empty when missing, resolved when indirect);
  // nullptr without a form or when the entry is not an array.
  TPDFArray* AcroFormFields();
  TPDFArray* AcroFormCO();
  // The form's /NeedAppearances (resolved); false when absent.
  bool NeedAppearances();
  TPDFForm* Form() const { return Form_.get(); }

  // ---- Inherited lookups ----
  // Key from Dict or its nearest ancestor through /Parent; every ancestor read is recorded as
  // changed. nullptr when no node has it.
  TPDFObject* InheritedEntry(TPDFDictionary* Dict, std::string_view Key);
  // The same without recording (ancestors read through the cache).
  TPDFObject* InheritedEntryPlain(TPDFDictionary* Dict, std::string_view Key);
  // The same from a page reference, resolving references on the way.
  TPDFObject* InheritedValue(TPDFIndRef* PageRef, std::string_view Key);

  // ---- Pages ----
  // A reference (own pool) to page N, or nullptr. N = the last page asked + 1 tries NextPageRef.
  // Both PageRefFromNumber and NextPageRef give the N-th page of the walk that counted the pages
  // (from the index): the page after Previous in tree order is that page, whatever the /Count
  // values of the inner nodes say; nullptr for N outside 1..PageCount() and for a page dictionary
  // written directly into /Kids.
  TPDFIndRef* PageRef(int32_t N);
  TPDFIndRef* PageRefFromNumber(int32_t N);
  TPDFIndRef* NextPageRef(int32_t N, TPDFIndRef* Previous);
  // The page dictionary (GetObject), nullptr when not a dictionary.
  TPDFDictionary* PageDictionary(TPDFIndRef* Reference);
  // The decoded content of a page as one byte string; strings of an encrypted file (when security
  // facts are attached) are decrypted on a copy.
  std::string PageContentText(TPDFIndRef* Reference, TPDFStructure& Pool);
  // Height of the page's inherited /MediaBox; 0 without one.
  double PageHeightForText(TPDFIndRef* Reference);
  // Makes the listed pages (1-based, order and repeats kept) the only pages of the tree under the
  // root and collects every object reachable from the catalog and the information dictionary.
  // /MediaBox, /CropBox, /Rotate and /Resources inherited from intermediate nodes are first set on
  // each listed page; a page listed again is a new object copied from the first one.
  void SelectPages(const TORVIntegerArray& Pages);
  int32_t SelectedObjectCount() const { return static_cast<int32_t>(Collected_.size()); }
  int32_t SelectedObjectNumber(int32_t I) const;  // 1-based; 0 out of range
  // Also walk from this object number during SelectPages (an encryption dictionary).
  void AddWalkRoot(int32_t N) { ExtraRoots_.push_back(N); }

  // ---- Form fields for signing (SmartPDFDocumentFields.cpp) ----
  // Strings of an encrypted file (security facts with an accepted password attached) are
  // decrypted on a copy when read and encrypted with the key of their object when created, except
  // in objects that come from object streams (plain in memory, encrypted when written).
  // The first top-level field (an item of the form's /Fields that is a reference) whose full name
  // is Name exactly; a reference in the own pool, nullptr when none or without a form.
  TPDFIndRef* FindFieldByName(const std::u16string& Name);
  // The parent's full name, ".", then the field's /T as text; parents are followed through /Parent
  // until a field is met twice or the depth limit.
  std::u16string FieldFullName(TPDFIndRef* Field);
  bool IsSignatureField(TPDFIndRef* Field);
  // Whether the named field exists with /FT /Sig.
  bool HasSignatureField(const std::u16string& Name);
  // The object number of the field's /V when it is a reference, else 0.
  int32_t FieldValueObjectNumber(TPDFIndRef* Field);
  int32_t FieldValueObjectNumber(const std::u16string& Name);
  // Parses ValueText into a new object (its strings encrypted with its own key in an encrypted
  // file) and makes it the field's /V; the field is recorded as changed. False when the field is
  // not a dictionary or the text is no value.
  bool SetFieldValue(TPDFIndRef* Field, const std::string& ValueText);
  bool SetFieldValue(const std::u16string& Name, const std::string& ValueText);
  // A new top-level field named Name (the form and /Fields are created when missing). nullptr when
  // Name is empty or holds "." (a partial name cannot), or /Fields is not an array.
  TPDFIndRef* AddFormField(const std::u16string& Name);
  // A new invisible signature widget on the page (/Type /Annot /Subtype /Widget /FT /Sig /F 4
  // /Rect [0 0 0 0] /P), added to the page's /Annots; its reference, nullptr when it cannot be made.
  TPDFIndRef* AddSignatureField(const std::u16string& Name, TPDFIndRef* Page);
  void AddAnnotToPage(TPDFIndRef* Page, TPDFIndRef* Annot);
  // ---- Merging (SmartPDFMerge.cpp) ----
  // Gives the catalog a form (/Fields [], /CO [], /NeedAppearances false) as a new object when it
  // has none; the catalog is recorded as changed.
  void EnsureAcroForm();
  // Makes every page carry its own /MediaBox, /CropBox and /Rotate (inherited or default values).
  void NormalisePageBoxes();
  // The root /Pages gets /Parent (Number, Generation) and /Type /Pages.
  void SetPagesParent(int32_t Number, int32_t Generation);
  // Appends (Number, Generation) to the root's /Kids and sets /Count to Pages + PageCount() (the
  // pages held before the first append, plus every count appended since).
  // False when the root or its /Kids cannot take it.
  bool AppendPageTree(int32_t Number, int32_t Generation, int32_t PageCountToAdd);
  // Appends the other file's fields and /CO entries, renumbered by Offset, to this form.
  void MergeAcroForm(TPDFArray* Fields, TPDFArray* CO, int32_t Offset, bool NeedAppearancesValue);
  // The catalog's /Outlines is a reference to a dictionary whose /First is a reference.
  bool HasOutlines();
  TPDFIndRef* OutlinesRef();
  // The items of the outline root's /First chain (a chain coming back to a listed item ends).
  std::vector<TPDFIndRef*> TopLevelOutlineItems();
  void SetOutlineItemsParent(const std::vector<TPDFIndRef*>& Items, int32_t Number, int32_t Generation);
  // The catalog's /Outlines becomes (Root number + Offset, its generation).
  void AdoptOutlines(TPDFIndRef* Root, int32_t Offset);
  // Links the other file's top-level items after this file's (this file is the first, Offset H1).
  void AppendOutlines(TSmartPDFDocument& Other, int32_t Offset);

  // ---- Updates ----
  // Writes every changed object in table order (file objects with their generation in the file,
  // new ones with 0) and returns the reader's newest trailer with /Size and /Prev set for the
  // update. Objects of an encrypted file that are plain in memory (read from object streams) are
  // encrypted with their object key on a copy when security facts with a key are attached.
  TPDFDictionary* WriteChangedObjects(TSmartPDFWriter& Writer);
  // Whether object N must be encrypted before it is written on its own (see above).
  bool NeedsEncryptionWhenWritten(int32_t N) const;
  // The text of object N as it must be written on its own; empty when there is no object.
  std::string ObjectTextForWriting(int32_t N, TPDFObject* Obj);

  // ---- State ----
  TSmartPDFReader& Reader;
  TPDFStructure Pool;  // the own pool
  TPDFIndRef* CatalogRef = nullptr;
  TPDFDictionary* Catalog = nullptr;
  TPDFIndRef* InfoRef = nullptr;
  TPDFDictionary* Info = nullptr;
  TPDFIndRef* PagesRef = nullptr;
  TPDFDictionary* Pages = nullptr;
  TPDFIndRef* AcroFormRef = nullptr;
  TPDFDictionary* AcroForm = nullptr;
  // Attached by the caller before page-text and form-field operations (not owned).
  TSmartPDFInfo* Security = nullptr;
  // The pool of the text extraction in progress (not owned), nullptr otherwise.
  TPDFStructure* TempPool = nullptr;
  TProgressEvent OnProgress;
  int32_t LastPageAsked = 0;
  TPDFIndRef* LastPageRef = nullptr;

 private:
  void ReadCatalog();
  void Progress(int32_t Percent);
  // The node's number when it is the value of a reference, 0 otherwise.
  TPDFDictionary* ParentOf(TPDFDictionary* Dict, TPDFStructure* Pool, int32_t* Number);
  TPDFObject* InheritedLookup(TPDFDictionary* Dict, std::string_view Key, bool Record, TPDFStructure* Pool,
                              int32_t* FoundIn = nullptr);
  // What the inherited lookups of one pass over the pages found above each /Pages node: (node
  // number, key) -> (value, number of the node holding it). While a pass keeps one, each node's
  // chain is read once for all the pages below it, so a tree thousands of levels deep costs its
  // size, not its depth for every page.
  struct TInheritedFound {
    TPDFObject* Value = nullptr;
    int32_t Holder = 0;
  };
  using TInheritedMemo = std::unordered_map<std::string, TInheritedFound>;
  TInheritedMemo* InheritedMemo_ = nullptr;
  // Sets InheritedMemo_ to a memo of its own while it lives.
  class TInheritedPass {
   public:
    explicit TInheritedPass(TSmartPDFDocument& Doc) : Doc_(Doc), Previous_(Doc.InheritedMemo_) {
      Doc.InheritedMemo_ = &Memo_;
    }
    ~TInheritedPass() { Doc_.InheritedMemo_ = Previous_; }
    TInheritedPass(const TInheritedPass&) = delete;
    TInheritedPass& operator=(const TInheritedPass&) = delete;

   private:
    TSmartPDFDocument& Doc_;
    TInheritedMemo* Previous_;
    TInheritedMemo Memo_;
  };
  // A page of the index: its object number and generation (number 0: a page dictionary written
  // directly into /Kids that could not be made an object of its own, counted but without a
  // reference).
  struct TPageEntry {
    int32_t Number = 0;
    int32_t Generation = 0;
  };
  // The pages reachable from the root (Kids in order, each /Pages node entered once, at any depth), walked up to Limit (the root's /Count, 1 without one); kept
  // while that limit stays and the tree is not changed. Each node is read into a pool of its own
  // that goes once the node is done.
  const std::vector<TPageEntry>& IndexedPages();
  // The root's /Count as PageCount reads it (before the pages held are counted).
  int32_t ClaimedCount();
  void WalkPages(int32_t Limit, std::vector<TPageEntry>& Found);
  // The page dictionary written directly at Index of the /Kids array held by object Holder moves
  // into a new object, and the array names it instead; the new page's entry.
  TPageEntry MakeDirectPageIndirect(int32_t Holder, int32_t Index);
  bool IsSelectedPageNumber(int32_t N) const { return SelectedPageNumbers_.count(N) != 0; }
  void CollectFrom(int32_t Root);
  void MakeInheritedExplicit(TPDFDictionary* Page, int32_t PageNumber);
  // Value (a copy) moves from object From to object To: in an encrypted file with a key its strings
  // are decrypted with From's key and encrypted with To's, for objects held encrypted in memory
  // (file objects outside object streams, and new objects).
  void MoveCryptState(TPDFObject* Value, int32_t From, int32_t To);
  // Whether strings of object N are encrypted in memory (see the form-field operations).
  bool StringsEncryptedInMemory(int32_t N) const;

  TOrvelPDFIntegerList ChangedNumbers_;
  std::vector<TPDFObject*> ChangedObjects_;
  std::unordered_map<int32_t, int32_t> ChangedIndex_;
  int32_t HighestChanged_ = 0;
  std::vector<int32_t> Collected_;
  std::unordered_set<int32_t> CollectedSet_;
  std::unordered_set<int32_t> SelectedPageNumbers_;
  std::vector<int32_t> ExtraRoots_;
  std::unique_ptr<TPDFForm> Form_;
  TPDFPageIndex<TPageEntry> PageIndex_;
  int32_t JoinedPageCount_ = -1;  // the page count after the trees joined so far (AppendPageTree)
};
