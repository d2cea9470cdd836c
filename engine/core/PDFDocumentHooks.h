#pragma once
// The seams through which the whole-file document reaches the units built on top of it: the
// standard security handler (decrypts each object when it is first parsed), the page tree (built
// when a document is loaded or created) and the holders of document fonts, the form and the
// shading caches. The document calls these; the units that implement them install themselves by
// filling the default factories in PDFDocument.cpp (or per document, for tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPDFDocument;
class TPDFObject;
class TPDFDictionary;
class TPDFFont;
class TPDFIndRef;

// The security state of one document. The document creates it (through its factory) when the
// trailer carries /Encrypt, authenticates with the empty password and then with the caller's,
// and asks it for object keys and decryption while objects are parsed.
class TPDFSecurityHandler {
 public:
  virtual ~TPDFSecurityHandler() = default;
  // 0 not encrypted, 1 the standard handler in a supported combination, 2 any other /Encrypt.
  virtual int32_t EncryptionKind() = 0;
  // Checks Password as user password, then as owner password; sets the key in force. True when
  // either was accepted (UserAuthenticated or OwnerAuthenticated).
  virtual bool Authenticate(const std::u16string& Password) = 0;
  virtual bool UserAuthenticated() const = 0;
  virtual bool OwnerAuthenticated() const = 0;
  // The key of one indirect object; empty when the object is neither encrypted nor decrypted
  // (for example the encryption dictionary's own object).
  virtual std::string ComputeObjectKey(int32_t Number, int32_t Generation) = 0;
  // Change the strings and stream data of Obj (and of everything it holds directly) in place.
  virtual void DecryptObjectTree(const std::string& Key, TPDFObject* Obj) = 0;
  virtual void EncryptObjectTree(const std::string& Key, TPDFObject* Obj) = 0;
  // 0 none, 1 RC4, 2 AES-128, 3 AES-256.
  virtual int32_t CryptFilterKind() = 0;
  // Whether the password that was accepted gives owner rights (the owner password, also when it
  // is the user password too, or this engine encrypted the document): the encryption may be
  // removed and the owner's restrictions do not apply.
  virtual bool MayRemoveEncryption() = 0;
  // The trailer changed (encryption removed or added): read the state again on the next query.
  virtual void MarkForReread() = 0;
  // Key length in bits and the permission value in force (0 when not encrypted): /P, or where the
  // copy of /P kept encrypted in /Perms (revisions 5 and 6) withholds more, that stricter value.
  virtual int32_t KeyLengthBits() = 0;
  virtual int32_t Permissions() = 0;
  // The permissions of /P and of /Perms differ (the stricter are in force).
  virtual bool PermissionsDisagree() { return false; }
  // The revision /R of a supported combination in force (0 otherwise).
  virtual int32_t Revision() = 0;
  // Encrypts the document from now on (strength 0 RC4 40-bit, 1 RC4 128-bit, 2 AES-128, 3 AES-256)
  // with passwords as bytes and two sets of four permission switches (basic: print, copy, modify,
  // annotate; extended: fill, accessibility, assemble, high quality). False for another strength.
  virtual bool Encrypt(const std::string& OwnerPassword, const std::string& UserPassword, int32_t Strength,
                       uint8_t Basic, uint8_t Extended) = 0;
};

using TPDFSecurityHandlerFactory = std::function<std::unique_ptr<TPDFSecurityHandler>(TPDFDocument& Document)>;

// What the document offers the page tree.
struct TPDFPageTreeCallbacks {
  // Decrypts an object and everything it references (LoadObjectTree).
  std::function<void(int32_t Number)> LoadObjectTree;
  // Removes the first indirect object with that number and generation (RemoveIndirectObject).
  std::function<void(int32_t Number, int32_t Generation)> RemoveIndirectObject;
  // The 1-based page number of a page object by a full search, 0 when none (PageNumberOf).
  std::function<int32_t(TPDFObject* PageObject)> PageNumberOf;
};

// The page tree as the document sees it; the page tree unit derives its tree from this.
class TPDFPageTreeBase {
 public:
  virtual ~TPDFPageTreeBase() = default;
  virtual int32_t PageCount() = 0;
  // The page dictionary of page Number (1-based), nullptr when there is none.
  virtual TPDFDictionary* GetPage(int32_t Number) = 0;
  virtual void SelectPage(int32_t Number) = 0;
  // The 1-based number of the first page with PageObject's object number and generation, 0 when
  // none. The default looks the pages up one by one; a real tree walks itself once.
  virtual int32_t PageNumberOfObject(const TPDFObject* PageObject);
};

// Builds the page tree of a document on its pages root (nullptr: a tree without pages) and the
// document's page object list. Without a factory the document has no page tree (PageCount 0).
using TPDFPageTreeFactory = std::function<std::unique_ptr<TPDFPageTreeBase>(
    TPDFDocument& Document, TPDFDictionary* PagesRoot, std::vector<TPDFObject*>& PageObjects,
    const TPDFPageTreeCallbacks& Callbacks)>;

// How the document makes its fonts (TPDFFont belongs to the font unit, which fills these; see
// TPDFDocument::AddStandardFont, NewStandardFont and RegisterAllFonts for what each does). Each
// adds the fonts it makes to the document's font list. Empty hooks make no fonts.
struct TPDFDocumentFontHooks {
  std::function<TPDFFont*(TPDFDocument& Document, int32_t Index)> AddStandardFont;
  std::function<TPDFIndRef*(TPDFDocument& Document, int32_t Index)> NewStandardFont;
  std::function<int32_t(TPDFDocument& Document)> RegisterAllFonts;
};
