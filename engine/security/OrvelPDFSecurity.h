#pragma once
// The standard security handler of a whole-file document (ISO 32000, filter /Standard): the state
// read from the trailer's /Encrypt dictionary, the password checks of revisions 2 to 6, the key in
// force, the permission switches, the decryption of objects as the document parses them, and the
// encryption of a document at four strengths (RC4 40-bit, RC4 128-bit, AES-128, AES-256).
//
// Understood on reading: /V 1 and 2 with /R 2 and 3 (RC4, 40 to 128 bits); /V 4 /R 4 and /V 5
// /R 5 or 6 with crypt filters (V2, AESV2 or AESV3, and Identity) for strings, streams and
// embedded files, named crypt filters of single streams, and /EncryptMetadata false.
// Written: /V 1 /R 2, /V 2 /R 3, /V 4 /R 4 and /V 5 /R 6. Revision 5 (deprecated: its password
// check is a single SHA-256) is read, never written.
//
// Passwords reach the checks as text, tried in the byte forms of TPasswordCandidates
// (OrvelPDFPasswordText.h); Encrypt takes the bytes that revision defines. Passwords are not kept after a check or
// after encryption; keys are wiped when replaced and when the handler goes. An empty password
// never gains owner rights: when it passes only the owner check, it opens the document as user.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/core/PDFDocumentHooks.h"
#include "engine/security/OrvelPDFSecurityKeys.h"

class TPDFArray;
class TPDFDictionary;
class TPDFDocument;
class TPDFObject;
class TPDFStream;

// Switch sets (bits of a byte).
constexpr uint8_t PDFPermPrint = 1;        // basic: print (/P bit 3)
constexpr uint8_t PDFPermCopy = 2;         // basic: copy and extract (bit 5)
constexpr uint8_t PDFPermModify = 4;       // basic: modify contents (bit 4)
constexpr uint8_t PDFPermAnnotate = 8;     // basic: annotate and fill (bit 6)
constexpr uint8_t PDFPermFillForms = 1;    // extended: fill form fields (bit 9)
constexpr uint8_t PDFPermAccessibility = 2;  // extended: extract for accessibility (bit 10)
constexpr uint8_t PDFPermAssemble = 4;     // extended: assemble (bit 11)
constexpr uint8_t PDFPermHighQuality = 8;  // extended: print at high quality (bit 12)

// CipherKind values.
constexpr uint8_t PDFCipherRC4 = 0;
constexpr uint8_t PDFCipherAES128 = 1;
constexpr uint8_t PDFCipherAES256 = 2;

// Strength values (which derivation applies).
constexpr uint8_t PDFStrengthRC4_40 = 0;
constexpr uint8_t PDFStrengthRC4_128 = 1;
constexpr uint8_t PDFStrengthAES128 = 2;
constexpr uint8_t PDFStrengthAES256 = 3;
constexpr uint8_t PDFStrengthRC4Other = 5;  // RC4 with a key of 41 to 127 bits

class TPDFStandardSecurity final : public TPDFSecurityHandler {
 public:
  // How one kind of data (strings, streams, embedded files, a named filter) is encrypted.
  enum class TCryptMethod : uint8_t { None, RC4, AES128, AES256 };

  explicit TPDFStandardSecurity(TPDFDocument& Document);
  ~TPDFStandardSecurity() override;
  TPDFStandardSecurity(const TPDFStandardSecurity&) = delete;
  TPDFStandardSecurity& operator=(const TPDFStandardSecurity&) = delete;

  // ---- The document's seam ----
  // 0 not encrypted, 1 standard handler in a supported combination, 2 any other /Encrypt.
  int32_t EncryptionKind() override;
  bool Authenticate(const std::u16string& Password) override;
  bool UserAuthenticated() const override { return UserAuthenticatedFlag; }
  bool OwnerAuthenticated() const override { return OwnerAuthenticatedFlag; }
  std::string ComputeObjectKey(int32_t Number, int32_t Generation) override;
  void DecryptObjectTree(const std::string& Key, TPDFObject* Obj) override;
  void EncryptObjectTree(const std::string& Key, TPDFObject* Obj) override;
  // 0 none, 1 RC4, 2 AES-128, 3 AES-256.
  int32_t CryptFilterKind() override;
  // Owner rights, or a user password that is also the owner password.
  bool MayRemoveEncryption() override;
  void MarkForReread() override { EncryptRead = false; }

  // ---- Dictionary, keys and permissions ----
  int32_t KeyLengthBits() override;
  int32_t Permissions() override;
  bool PermissionsDisagree() override;
  int32_t Revision() override;
  void ReadEncryptDictionary();
  // Encrypts the document from now on: builds a new /Encrypt dictionary and the file key, and
  // marks every object plain so that the next save encrypts it. Strength 0..3 (else false,
  // nothing changes). The passwords are the bytes the strength's revision takes (PasswordToPDFDoc
  // for 0-2, PasswordToAES256 for 3). An empty owner password is replaced by the user password.
  bool Encrypt(const std::string& OwnerPassword, const std::string& UserPassword, int32_t Strength,
               uint8_t Basic, uint8_t Extended) override;
  // The writer's derivations from OwnerPassword, UserPassword, Strength, P and the /ID.
  void ComputeKeys();
  void ComputeAES256Keys();
  // The trailer's /ID array, created (two equal random 16-byte strings) when it is not an array.
  TPDFArray* GetOrCreateID();
  void SetPermissionsFromP(int32_t Value);
  void UpdatePermissionFlags();

  // ---- Passwords ----
  bool CheckUserPassword(const std::u16string& Password);
  bool CheckOwnerPassword(const std::u16string& Password);

  // ---- State ----
  bool EncryptRead = false;
  bool Encrypted = false;
  int32_t KeyLengthBitsValue = 0;  // KeyLengthBits
  int32_t EncryptRevision = 0;
  int32_t EncryptVersion = 0;      // 0 unless a supported combination was recognised
  std::string DictO, DictU, DictOE, DictUE, DictPerms;
  int32_t DictP = 0;
  bool EncryptMetadata = true;
  uint8_t CipherKind = PDFCipherRC4;
  uint8_t Strength = PDFStrengthRC4_40;
  int32_t EncryptObjNum = 0;
  std::string OwnerPassword, UserPassword;  // writer inputs, wiped once the keys are made
  std::string ComputedO, ComputedU, ComputedOE, ComputedUE, ComputedPerms;
  std::string ComputedKey;  // the key of the last derivation
  std::string FileKey;      // the key in force
  int32_t P = 0;
  bool P16Bit = false;
  uint8_t BasicPermissions = 0;
  uint8_t ExtendedPermissions = 0;
  bool PermsValid = false;  // /Perms decrypted with the file key (revisions 5 and 6)
  int32_t PermsP = 0;       // the /P stored in /Perms (see StricterPermissions)
  bool UserAuthenticatedFlag = false;
  bool OwnerAuthenticatedFlag = false;
  // Methods of the crypt filters in force.
  TCryptMethod StringMethod = TCryptMethod::None;
  TCryptMethod StreamMethod = TCryptMethod::None;
  TCryptMethod EmbeddedFileMethod = TCryptMethod::None;
  std::map<std::string, TCryptMethod> NamedMethods;  // /CF entries by name

 private:
  bool ReadCryptFilters(TPDFDictionary* Dict);
  // The revision 2-4 derivation inputs as read from the file.
  TPDFRC4KeyParams ReadParams();
  bool CheckUserBytes(const std::string& Password);
  bool CheckOwnerBytes(const std::string& Password);
  bool CheckPassword(const std::u16string& Password, bool Owner);
  void DeriveStrength();
  std::string IDZero();
  void SetKey(std::string& Target, std::string Value);
  TCryptMethod PrimaryMethod() const;
  TCryptMethod MethodOfStream(TPDFStream* Stream) const;
  std::string KeyFor(TCryptMethod Method, const std::string& PrimaryKey, const TPDFObject* Root);
  void Transform(const std::string& Key, TPDFObject* Obj, bool Encrypting);

  TPDFDocument& Document_;
  bool LengthGiven_ = false;          // /V 2 named a /Length
  bool PasswordIsAlsoOwner_ = false;  // the accepted user password passes the owner check too
  bool MatchedEmpty_ = false;         // the last check that passed matched the empty password
};

// The factory the document uses for files with /Encrypt (and for encrypting new documents).
std::unique_ptr<TPDFSecurityHandler> CreateStandardSecurityHandler(TPDFDocument& Document);
// Makes it the default of every document created from now on (the engine interface does this).
void InstallStandardSecurityHandler();
