#pragma once
// The whole-file document: one PDF file held whole in memory. Loading reads the bytes, the header
// version and the cross-reference chain, and turns the entries into a table of indirect objects
// whose text is the slice of the file up to the next known offset. Objects are parsed when first
// asked for; objects stored in object streams are cut out of the decoded container (decoded once
// and kept in a TPDFObjectStream holder); an encrypted file's objects are decrypted on first
// access through the security handler. The document also creates new documents, adds indirect
// objects and gives the trailer, catalog and Info dictionaries (creating them when missing).
//
// Hostile input: object numbers outside 1..8,388,607 are ignored, offsets outside the file give
// no text, nested object lookups (a /Length in another object, a container of a compressed object)
// are bounded in depth, and walks over references use a visited set and an explicit stack.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/OrvelPDFLists.h"
#include "engine/core/PDFDocumentHooks.h"
#include "engine/core/PDFDocumentInfo.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "platform/MappedFile.h"
#include "platform/Stream.h"

class TPDFDocument;
class TPDFFont;
class TPDFForm;

// One record of the cross-reference entry table built while loading.
struct TPDFXRefRecord {
  int32_t Number = 0;
  int32_t Generation = 0;
  int64_t Offset = 0;
  bool InUse = false;
  int32_t StreamNumber = 0;  // the object stream holding a compressed object
  int32_t StreamIndex = 0;   // its index in that object stream
  bool Compressed = false;
};

// One indirect object of a document.
class TPDFIndObj {
 public:
  explicit TPDFIndObj(TPDFDocument* Owner) : Document(Owner) {}

  // The parsed and decrypted value (parsed on first call; nullptr only for objects without value).
  TPDFObject* GetParsed();

  // (Small and ordered by size: a file holds one of these per object. Offsets and lengths fit 32
  // bits, as the files a document loads stay below 2 GiB.)
  TPDFDocument* Document;
  TPDFObject* ParsedValue = nullptr;
  int32_t SourceOffset = 0;  // byte offset in the file bytes; 0 for objects without file text
  int32_t SourceLength = 0;
  int32_t Number = 0;
  int32_t Generation = 0;
  int32_t StreamNumber = 0;
  int32_t StreamIndex = 0;
  bool Parsed = false;
  bool CryptDone = false;    // strings and streams are plain; the decryption must not run again
  bool Compressed = false;
  bool InBlock = false;      // held in the document's block of loaded objects, not on its own
};

// Frees an indirect object, except one held in its document's block of loaded objects (the
// block goes with the document). Objects made with std::make_unique convert to it.
struct TPDFIndObjDeleter {
  TPDFIndObjDeleter() = default;
  TPDFIndObjDeleter(std::default_delete<TPDFIndObj>) {}  // NOLINT(google-explicit-constructor)
  void operator()(TPDFIndObj* Obj) const {
    if (Obj && !Obj->InBlock) delete Obj;
  }
};
using TPDFIndObjPtr = std::unique_ptr<TPDFIndObj, TPDFIndObjDeleter>;

// The decoded form of one object stream, attached to the container stream as its Linked holder.
class TPDFObjectStream {
 public:
  std::string Data;              // the decoded data
  TPDFArray* Offsets = nullptr;  // number pairs (object number, relative offset), in the document's pool
  int32_t FirstOffset = 0;       // /First
  int32_t ObjectCount = 0;       // /N
  // Positions of the object numbers in Offsets, built when an object's index does not name it.
  bool NumbersIndexed = false;
  std::unordered_map<int32_t, int32_t> PositionOfNumber;
};

class TPDFDocument {
 public:
  // Load results.
  static constexpr int32_t LoadOk = 0;
  static constexpr int32_t LoadWrongPassword = 1;
  static constexpr int32_t LoadDamaged = 2;
  // Object numbers a file may use (ISO 32000-1, Annex C).
  static constexpr int32_t MaxFileObjectNumber = 8388607;
  // Nesting of object lookups made while parsing another object.
  static constexpr int32_t MaxParseDepth = TOrvelPDFLimits::MaxParseLookupDepth;

  TPDFDocument();
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // Loading: 0 success, 1 wrong password, 2 not a PDF file or damaged. Never raises; a failed
  // load leaves the document empty.
  int32_t LoadFromStream(plat::TStream& Stream, const std::u16string& Password = {});
  int32_t LoadFromString(std::string Bytes, const std::u16string& Password = {});
  // The same on the file at FileName, which is mapped rather than copied (see plat::TMappedFile):
  // it stays open while the document holds its bytes. A file that cannot be opened gives 2.
  int32_t LoadFromFile(const std::u16string& FileName, const std::u16string& Password = {});
  // Whether the file the document was loaded from lost bytes that the document needed since it
  // was opened (another process truncated it): those bytes read as zeros, so objects parsed from
  // them are nulls, and saving fails rather than writing them.
  bool SourceDamaged() const;
  // Makes this a new one-page document.
  void InitEmpty();
  // Returns the document to the empty state.
  void Clear();

  // The indirect object with that number, nullptr when absent.
  TPDFIndObj* GetIndObj(int32_t Number);
  // The pool's reference resolver: the value of object Number (generation not compared).
  void LookupObject(TPDFIndRef* Sender, int32_t Number, int32_t Generation, TPDFObject*& Object);
  // Registers Obj as a new indirect object (number: the largest in use plus one, generation 0).
  TPDFIndObj* AddIndirectObject(TPDFObject* Obj);
  TPDFIndRef* AddIndirectWithRef(TPDFObject* Obj);
  void MakeIndirect(TPDFObject* Obj, int32_t& Number, int32_t& Generation);
  // Removes the first indirect object with that number and generation.
  void RemoveIndirectObject(int32_t Number, int32_t Generation);

  // The catalog (/Root), created when it is not a dictionary.
  TPDFDictionary* GetRoot();
  // The Info dictionary (/Info), created when it is not a dictionary.
  TPDFDictionary* GetInfoDictionary();
  // The catalog's /Pages, nullptr when not a dictionary.
  TPDFDictionary* GetPagesRoot();
  int32_t PageCount();
  // The 1-based number of the page whose object number and generation are PageObject's; 0 when none.
  int32_t PageNumberOf(TPDFObject* PageObject);
  // Decrypts object Number and, following references, every object it reaches.
  void LoadObjectTree(int32_t Number);

  // Security (through the handler; without one the document is not encrypted).
  int32_t EncryptionKind();
  bool IsStandardEncrypted();
  bool PasswordAccepted();
  int32_t CryptFilterKind();
  bool NeedsOpenPassword();
  bool Authenticate(const std::u16string& Password);
  std::string ComputeObjectKey(int32_t Number, int32_t Generation);
  void DecryptObjectTree(const std::string& Key, TPDFObject* Obj);
  void EncryptObjectTree(const std::string& Key, TPDFObject* Obj);
  // Removes the encryption: every object is decrypted and /Encrypt goes. False when the document
  // is not standard-encrypted with an accepted password, or the handler refuses.
  bool Decrypt();
  // Key length in bits and /P of the encryption in force (0 without encryption).
  int32_t KeyLengthBits();
  int32_t Permissions();
  // Encrypts the document from now on; the next save writes it encrypted (see
  // TPDFSecurityHandler::Encrypt). False without a security handler or for a strength outside 0..3.
  // A document that is already encrypted loses its old encryption first (Decrypt), so it fails
  // where Decrypt fails.
  bool Encrypt(const std::string& OwnerPassword, const std::string& UserPassword, int32_t Strength, uint8_t Basic,
               uint8_t Extended);

  // ---- Information, metadata and version (PDFDocumentInfo.cpp) ----
  // Reading creates a missing information dictionary; values of other kinds read as empty text.
  // The value of Key in the information dictionary: a string's bytes or a stream's decoded data
  // as a PDF text string.
  std::u16string GetInfo(std::string_view Key);
  // Stores Text under Key as a PDF text string and mirrors the eight standard keys into the XMP
  // packet (not on an encrypted document, and never over a stored packet that cannot be read).
  void SetInfo(std::string_view Key, const std::u16string& Text);
  // Removes an information entry (on encrypted documents too: their values are plain in memory
  // and saving encrypts them again). True when an entry was removed.
  bool DeleteInfo(std::string_view Key);
  // The non-standard keys as quoted, comma-separated text: "A","B" (information) and "A","B",
  // (catalog, with the trailing comma).
  std::string CustomInfoKeys();
  std::string CustomCatalogKeys();
  // The decoded /Metadata packet of the catalog, empty when there is none of type /Metadata
  // /Subtype /XML.
  std::string GetXMP();
  // Stores a packet uncompressed in the catalog's /Metadata stream (made when missing); false on
  // an encrypted document.
  bool SetXMP(const std::string& Bytes);
  // Sets Version and VersionChanged.
  void SetVersionText(const std::string& Text);
  // Sets a three-character version "d.d" when it is above the current one.
  void RaiseVersion(const std::string& Text);

  // ---- Viewer settings, optional content and pages (PDFDocumentViewer.cpp) ----
  // Index in PDFPageModeNames / PDFPageLayoutNames; 0 for any other value.
  int32_t PageMode();
  int32_t PageLayout();
  // Writes the name of that index (an index outside the table writes an empty name).
  bool SetPageMode(int32_t Index);
  bool SetPageLayout(int32_t Index);
  // The entry of the catalog's /ViewerPreferences (both resolved), nullptr when absent.
  TPDFObject* GetViewerPreference(std::string_view Key);
  bool SetViewerPreferenceFlag(std::string_view Key, bool Value);
  bool SetViewerPreferenceName(std::string_view Key, std::string_view Name);
  bool SetViewerPreferenceNumber(std::string_view Key, int32_t Value);
  // One record per item of /OCProperties /OCGs with its visibility under the default
  // configuration /D (groups are matched by object number).
  void OptionalContentStates(TORVOCGStateList& States);
  // The current page's /Rotate, inherited through /Parent; 0 when absent or not a number.
  int32_t PageRotation();
  // The document's page object list.
  int32_t PageTreeListCount();
  TPDFObject* PageTreeListItem(int32_t Index);  // nullptr out of range

  // ---- Form and fonts (PDFDocumentFonts.cpp) ----
  // Whether the document has a form; the first call loads it from the catalog's /AcroForm.
  bool FormLoaded();
  // Gives the catalog an empty form dictionary when it has none; the next FormLoaded loads it.
  void NewAcroForm();
  // The fonts are made through FontHooks (the font unit's); without them these make no font and
  // give nullptr or 0.
  // Standard font Index (0..13, PDFStandardFonts) as a new document font named "OrvelPDFF" plus
  // a unique identifier; nullptr for another index.
  TPDFFont* AddStandardFont(int32_t Index);
  // Standard font Index (Helvetica outside 0..13) under its form resource name, added to the
  // form's font resources; its reference.
  TPDFIndRef* NewStandardFont(int32_t Index);
  // Registers every /Type /Font dictionary not yet in the font list; the number added.
  int32_t RegisterAllFonts();
  TPDFFont* GetFont(int32_t Index);  // 0-based, nullptr out of range
  int32_t FontCount() const { return static_cast<int32_t>(Fonts.size()); }
  bool HasFont(const TPDFFont* Font) const;

  // ---- Outlines, destinations and page import (PDFDocumentOutlines.cpp) ----
  // The reference of the outline root: the catalog's /Outlines when it is a reference to a
  // dictionary of type Outlines (or without /Type); otherwise a new empty dictionary becomes the
  // root (so reading outlines of a document without them adds one object).
  TPDFIndRef* GetOutlineRoot();
  // Outline items below the root (pre-order, the root not counted).
  int32_t OutlineCount();
  // The item at a 1-based position of the pre-order walk; nullptr out of range.
  TPDFIndRef* GetOutline(int32_t Index);
  std::u16string OutlineTitle(TPDFIndRef* Item);
  TPDFObject* OutlineDest(TPDFIndRef* Item);        // /Dest resolved
  TPDFDictionary* OutlineAction(TPDFIndRef* Item);  // /A when a dictionary
  // The 0-based index of a page from its reference, counted through /Parent and /Kids.
  int32_t PageNumberOfPageObject(TPDFIndRef* PageRef);
  // The destination of a name: the catalog's /Dests first, then the /Dests name tree.
  TPDFObject* FindNamedDest(std::string_view Name);
  // The value of Key in a name tree (the last of equal keys in a leaf); nullptr when absent.
  TPDFObject* FindInNameTree(TPDFDictionary* Node, std::string_view Key);
  // The catalog's /Names entry TreeName when it is a dictionary.
  TPDFDictionary* GetNameTreeRoot(std::string_view TreeName);
  // The /D array of a GoTo open action; nullptr otherwise.
  TPDFArray* OpenActionDest();
  // Makes page Page current and sets a GoTo open action to it; false for a page outside 1..count.
  bool SetOpenActionDest(int32_t Page, int32_t Zoom, int32_t DestType, double Left, double Top, double Right,
                         double Bottom);
  // [PageRef /Kind operands...] for DestType 1 XYZ, 2 Fit, 3 FitH, 4 FitV, 5 FitR, 6 FitB, 7 FitBH,
  // 8 FitBV (other: the reference alone); with MakeIndirect also registered as an object.
  TPDFArray* MakeDestination(TPDFIndRef* PageRef, int32_t Zoom, int32_t DestType, double Left, double Top,
                             double Right, double Bottom, bool MakeIndirect);
  // Copies the pages of Source named by PageList (sorted, repeats dropped) with everything they
  // reference after this document's pages; a document that is one blank page (fresh from
  // InitEmpty) loses that page. References to pages not copied point at the page-tree root; the
  // source's form comes along. The source is not changed. False when the list names no page.
  bool ImportPages(TPDFDocument& Source, std::string_view PageList);

  // Saving (PDFDocumentSave.cpp): the whole document as a new file with one classic
  // cross-reference table. SaveToStream writes from the stream's position; false when anything
  // failed (the bytes written so far stay). SaveToFile writes a temporary file beside the target
  // and renames it over the target only when everything was written, so a failure leaves an
  // existing file as it was. SaveToString gives empty bytes on failure.
  bool SaveToStream(plat::TStream& Stream);
  bool SaveToFile(const std::u16string& FileName);
  std::string SaveToString();

  int64_t FileSize() const { return static_cast<int64_t>(FileBytes.size()); }

  // Seams, installed per document (tests) or through the defaults of PDFDocument.cpp.
  static TPDFSecurityHandlerFactory& DefaultSecurityHandlerFactory();
  static TPDFPageTreeFactory& DefaultPageTreeFactory();
  static TPDFDocumentFontHooks& DefaultFontHooks();
  TPDFSecurityHandlerFactory SecurityHandlerFactory;
  TPDFPageTreeFactory PageTreeFactory;
  TPDFDocumentFontHooks FontHooks;

  // State.
  // The whole file: a view of Source, which holds the mapping or the bytes.
  std::string_view FileBytes;
  std::unique_ptr<plat::TMappedFile> Source;
  std::string Version;
  bool VersionChanged = false;
  TPDFStructure Pool;
  TPDFDictionary* Trailer = nullptr;
  std::vector<TPDFXRefRecord> XRefEntries;
  int32_t EntryCount = 0;
  TORVSortedUniqueIntegerList SeenNumbers;  // object numbers already entered
  std::vector<int64_t> SectionOffsets;
  // The objects of the loaded file, in one block (IndObjects points into it; declared first, so
  // it goes after them).
  std::vector<TPDFIndObj> LoadedObjects;
  std::vector<TPDFIndObjPtr> IndObjects;
  // Object numbers of IndObjects sorted ascending, with their positions in IndObjects.
  std::vector<int32_t> NumberIndexNumbers;
  std::vector<int32_t> NumberIndexPositions;
  int32_t MaxObjectNumber = 0;
  std::vector<std::shared_ptr<TPDFObjectStream>> ObjectStreams;  // also Linked by their containers
  std::unique_ptr<TPDFPageTreeBase> PageTree;
  std::vector<TPDFObject*> PageObjects;
  std::vector<std::shared_ptr<TPDFFont>> Fonts;
  std::shared_ptr<TPDFForm> Form;
  bool FormExamined = false;
  std::shared_ptr<void> ShadingCaches;  // owned by the renderer's shading unit; dropped by Clear
  bool Linearized = false;
  bool EmptyPasswordOpens = false;
  std::unique_ptr<TPDFSecurityHandler> Security;

 private:
  friend class TPDFIndObj;

  int32_t Parse(const std::u16string& Password);
  int32_t LoadSource(std::unique_ptr<plat::TMappedFile> File, const std::u16string& Password);
  void ResetParseState();
  void OnXRefEntry(int64_t Number, int64_t Field2, char Kind, int64_t Field3);
  void OnXRefTrailer(const std::string& Text);
  void OnXRefOffset(int64_t Offset);
  void BuildObjectTable();
  void CheckLinearization();
  void BuildPageTree(TPDFDictionary* PagesRoot, bool ForLoad);
  void RebuildNumberIndex();
  void InstallPoolEvents();
  TPDFDictionary* TrailerDictionary(std::string_view Key);

  // Object parsing (PDFDocumentObjects.cpp).
  std::string_view ObjectText(TPDFIndObj& Obj, std::string& Storage);
  std::string CompressedObjectText(TPDFIndObj& Obj);
  void ParseIndObj(TPDFIndObj& Obj);
  // The bytes of a stream body (a view of the file or of an object stream's data).
  std::string StreamBytes(std::string_view Body) const;
  bool FindStreamBody(std::string_view Text, int64_t ValueEnd, TPDFDictionary* Dict, int64_t& BodyStart,
                      int64_t& BodyLength);
  void DecryptOnce(TPDFIndObj& Obj);

  int32_t LargestNumber_ = 0;  // the largest object number in IndObjects
  int32_t ParseDepth_ = 0;
  bool FirstTrailerSeen_ = false;
  bool InSecurityQuery_ = false;
};
