#pragma once
// The page tree of a whole-file document: pages by number in the /Pages tree, the current page
// with its size, resources and content streams (prepared so that the page content writer can
// append to them), fonts added to a page, merged content streams, and inserted and deleted pages.
//
// Selecting a page changes the document: the page can gain a /Contents array, a new empty content
// stream marked /LC /Kavo (a new indirect object) and, once measured without any MediaBox, a
// MediaBox. A stream marked /LC /Kavo is one the engine may append to.
//
// Damaged trees: missing or wrongly typed /Kids, /Count, /Type, /MediaBox items or /Parent links
// give none, 0 or the defaults; /Kids cycles and /Parent loops end the walk (visited sets); a tree
// of any depth is walked whole (the walks keep their own stacks).
//
// Pages are found through an index of the pages in tree order, made by one walk of the tree when a
// page is first asked for and made again after the tree is edited: a page by number, the next page
// and the number of a page object each cost no more than a look-up, whatever the tree's shape or
// the /Count values of its inner nodes, and the page found for a number is the one the page count
// counted. Editing never empties or overwrites a stream that something still
// reachable from the document (another page, a form XObject, an annotation, the form) uses.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/PDFDocumentHooks.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFInherited.h"
#include "engine/core/PDFPageWalk.h"
#include "engine/core/PDFPainter.h"
#include "engine/core/PDFStructure.h"

class TPDFFont;
class TPDFPageTree;

// The /Annots array of the current page.
class TPDFAnnots {
 public:
  explicit TPDFAnnots(TPDFPageTree* Owner) : Owner(Owner) {}
  void SetArray(TPDFArray* NewArray) { Array = NewArray; }
  // Unbinds the array, sets the index to -1 and empties the record lists.
  void Clear();
  // The page number of a page reference (the owning tree's PageNumberOfRef).
  int32_t PageNumberOfRef(TPDFIndRef* Reference) const;

  TPDFArray* Array = nullptr;
  int32_t Index = -1;
  // Annotation records of the current page; nothing in the engine fills them yet.
  std::array<std::vector<TPDFDictionary*>, 3> Records;
  TPDFPageTree* Owner;
};

class TPDFPageTree : public TPDFPageTreeBase {
 public:
  // Size limit (raw bytes) of a marked last content stream that is still appended to.
  static constexpr int64_t MaxAppendStreamSize = 500000;

  // Root: the /Pages dictionary or nullptr. With a root the pool becomes the root's owner and page
  // 1 is selected. PageObjects: the document's page object list (kept for the document).
  explicit TPDFPageTree(TPDFDictionary* Root, std::vector<TPDFObject*>* PageObjects = nullptr);
  ~TPDFPageTree() override;
  TPDFPageTree(const TPDFPageTree&) = delete;
  TPDFPageTree& operator=(const TPDFPageTree&) = delete;

  // ---- Lookup ----
  // The root's /Count (0 without a root; a negative or non-numeric count gives 0), but never more
  // than the pages the tree really holds: a /Count above the pages reachable from the root is not
  // believed, so every loop over the pages ends in time proportional to the real ones.
  int32_t PageCount() override;
  // The page dictionary of page Number (the Number-th page of the walk), nullptr when there is none
  // or when it is a dictionary written directly into /Kids. Records the lookup results.
  TPDFDictionary* GetPage(int32_t Number) override;
  // The /Kids item (a reference) through which page Number was found, nullptr when none; the
  // current lookup results stay. The reference belongs to the /Kids array: copy it before putting
  // it anywhere else.
  TPDFIndRef* GetPageRef(int32_t Number);
  // The 1-based number of the page Reference points to, 0 when none.
  int32_t PageNumberOfRef(const TPDFIndRef* Reference);
  // The 1-based number of the first page whose object number and generation are those of
  // PageObject (from the index); 0 when none.
  int32_t PageNumberOfObject(const TPDFObject* PageObject) override;
  // Key on Node (a page, usually) or its nearest ancestor through /Parent, unresolved; nullptr
  // when none holds it. Served from the tree's memo, so the pages under one chain read it once.
  TPDFObject* FindInherited(TPDFDictionary* Node, std::string_view Key);
  // Forgets what the inherited lookups learnt (after a change to the tree's nodes).
  void ForgetInherited() { Inherited.Forget(); }

  // ---- Current page ----
  void SelectPage(int32_t Number) override;
  int32_t CurrentPage() const { return CurrentPageNumber; }
  TPDFDictionary* CurrentPageDictionary() const { return PageDictionary; }
  double PageWidth();
  double PageHeight();
  // The /Resources of the current page (own, else the parent's, else a new one set on the page);
  // nullptr without a current page.
  TPDFDictionary* GetResources();
  // Puts a copy of a font's reference into the current page's /Font resources under the font's
  // resource name: a missing key is added, a key with a reference to another object replaced, any
  // other value left.
  // (A template over the font type: the font unit's TPDFFont sits above this library.)
  template <class Font>
    requires requires(const Font* F) { F->ResourceName; F->Reference; }
  void AddFontToPage(const Font* F) {
    if (F != nullptr) AddFontToPage(F->ResourceName, F->Reference);
  }
  void AddFontToPage(std::nullptr_t) {}
  // The same for a font given by its resource name and the reference of its dictionary (nothing
  // without a reference).
  void AddFontToPage(const std::string& ResourceName, const TPDFIndRef* Reference);
  int32_t ContentStreamCount() const { return static_cast<int32_t>(ContentStreams.size()); }
  // Decoded data of the stream the painter writes to; empty when none.
  std::string ContentText();
  const std::vector<TPDFStream*>& GetContentStreams() const { return ContentStreams; }
  int32_t CurrentStreamIndex() const { return StreamIndex; }
  bool PageReady() const { return Ready; }

  // ---- Editing ----
  // Joins the current page's content streams into its first one inside q ... Q.
  bool MergeContents();
  // Inserts Count blank pages of Width x Height points so that the first becomes page Position.
  void InsertPages(int32_t Position, int32_t Count, double Width, double Height);
  // Removes pages First .. First + Count - 1 from the tree.
  void DeletePages(int32_t First, int32_t Count);

  // ---- Parts ----
  TPDFStructure* GetPool() const { return Pool; }
  TPDFDictionary* GetRoot() const { return Root; }
  TPDFPainter& GetPainter() { return *Painter; }
  TPDFAnnots& GetAnnots() { return *Annots; }
  bool Merged() const { return MergedFlag; }

  // The document's page-number search (a page object -> 1-based number, 0 when none).
  std::function<int32_t(TPDFObject* PageObject)> PageNumberOfHook;
  // The document's trailer: where the search for what a stream is still used by starts (besides
  // the root). Without it only the page tree is searched.
  std::function<TPDFDictionary*()> DocumentTrailer;

  // The value behind a reference (one step); other values as they are.
  static TPDFObject* ResolveValue(TPDFObject* Value);
  // Whether a content stream carries the engine's marker /LC /Kavo.
  static bool IsMarked(const TPDFStream* Stream);
  static void Mark(TPDFStream* Stream);

  double DefaultWidth = 612;
  double DefaultHeight = 792;

 private:
  struct TLookup {
    TPDFArray* Kids = nullptr;     // the /Kids array holding the page
    int32_t KidsIndex = -1;        // the page's index in it
    TPDFIndRef* Reference = nullptr;
    int32_t ObjectNumber = 0;
    int32_t Generation = 0;
    TPDFDictionary* Parent = nullptr;  // the /Pages node holding the page
  };
  // One page met by a full walk of the tree.
  struct TWalkedPage {
    TPDFDictionary* Page = nullptr;
    TPDFIndRef* Reference = nullptr;  // the /Kids item
    TPDFDictionary* Parent = nullptr;  // the /Pages node whose /Kids holds it
    TPDFArray* Kids = nullptr;         // that /Kids array
    int32_t KidsIndex = -1;            // the item's index in it
  };
  using TObjectSet = std::unordered_set<const TPDFObject*>;

  // Page Number from the index (the Number-th page of the walk that counted the pages).
  TPDFDictionary* FindPage(int32_t Number, TLookup& Result);
  void WriteBack(TPDFPainter& Sender);
  double PageSize(bool Horizontal);
  // A new empty marked stream registered as an indirect object; its reference (nullptr when the
  // pool cannot register objects).
  TPDFIndRef* NewMarkedStream(TPDFStream** Created = nullptr);
  TPDFIndRef* RegisterIndirect(TPDFObject* Obj);
  void AddToCount(TPDFDictionary* Node, int32_t Delta, bool OnlyPositive);
  void CacheStore(int32_t Number, TPDFDictionary* Page);
  std::vector<TWalkedPage> WalkAllPages();
  // Walks the tree depth first (Kids in order, each /Pages node entered once, at any depth) and hands each page met to Visit, until Limit pages were met; the
  // number of pages met. Pages are /Type /Page dictionaries and dictionaries without /Type or
  // /Kids, also written directly into /Kids (then without a reference); /Pages nodes are /Type
  // /Pages dictionaries and dictionaries without /Type that have /Kids.
  int32_t WalkPages(int32_t Limit, const std::function<void(const TWalkedPage&)>& Visit);
  // The pages of the tree in order, walked up to the root's /Count; kept while that count stays
  // and the tree is not edited (made again when an entry no longer sits where the walk met it).
  const std::vector<TWalkedPage>& IndexedPages();
  // The root's /Count as a limit (0 without a root, for a negative or non-numeric count).
  int32_t ClaimedCount() const;
  // Forgets the index and what was made from it.
  void ForgetPages();
  // Every value reachable from the trailer and the root, not entering Barriers and not following
  // the /Contents entry of SkipContentsOf.
  TObjectSet Reachable(const TObjectSet& Barriers, const TPDFDictionary* SkipContentsOf);
  bool MergeContentsUsing(const TObjectSet& Used);

  TPDFStructure* Pool = nullptr;
  TPDFDictionary* Root = nullptr;
  int32_t CurrentPageNumber = 0;
  TPDFDictionary* PageDictionary = nullptr;
  TLookup LastLookup;
  std::vector<TPDFStream*> ContentStreams;
  int32_t StreamIndex = 0;
  bool Ready = false;
  std::unique_ptr<TPDFPainter> Painter;
  std::unique_ptr<TPDFAnnots> Annots;
  bool MergedFlag = false;
  bool WidthKnown = false;
  bool HeightKnown = false;
  double Width = 0;
  double Height = 0;
  TPDFPageIndex<TWalkedPage> PageIndex;
  TPDFInheritedMemo Inherited;
  // (object number, generation) of a page object -> its first page number; made from the index
  // when first asked for, emptied with it.
  std::unordered_map<int64_t, int32_t> PageNumbers;
  // Page number -> page dictionary; only pages that were found are held.
  std::map<int32_t, TPDFDictionary*> PageCache;
  std::vector<TPDFObject*>* PageObjects;
};

// The page tree of a document (nullptr when it has none).
TPDFPageTree* PageTreeOf(TPDFDocument& Document);
// The factory the document uses to build its page tree.
std::unique_ptr<TPDFPageTreeBase> CreatePageTree(TPDFDocument& Document, TPDFDictionary* PagesRoot,
                                                 std::vector<TPDFObject*>& PageObjects,
                                                 const TPDFPageTreeCallbacks& Callbacks);
