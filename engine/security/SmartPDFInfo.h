#pragma once
// Security facts and decryption of files read object by object (the direct-access reader): the
// catalog facts of such a file and the standard security handler without a whole-file document.
// TSmartPDFInfo gathers the facts (catalog, Info, page tree root and count, AcroForm, encryption)
// and owns a TSmartPDFCrypt, which holds the encryption values, checks passwords, derives the file
// key and the object keys, and decrypts or encrypts object trees. The derivations are the shared
// ones of OrvelPDFSecurityKeys.h.
//
// TSmartPDFInfo installs itself on the reader's two events (the core's seam for decryption) and
// removes itself again when it goes; it must be freed before the reader.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TPDFArray;
class TPDFDictionary;
class TPDFIndRef;
class TPDFObject;
class TPDFStream;
class TSmartPDFReader;

// The values of an encryption dictionary. Length holds bits for /V 1, 2 and 4 and, for /V 5, the
// key length in bytes (32). Algorithm: 0 RC4, 1 AES.
struct TSmartPDFEncryption {
  int32_t Length = 0;
  int32_t R = 0;
  int32_t V = 0;
  std::string O, U;
  int32_t P = 0;
  uint8_t Algorithm = 0;
  std::string OE, UE, Perms;
  // Beyond the dictionary's key values: what the object walks leave plain.
  bool EncryptMetadata = true;   // /EncryptMetadata
  bool StringsEncrypted = true;  // false when /StrF is /Identity (or absent) in a /V 4 or 5 dictionary
  bool StreamsEncrypted = true;  // false when /StmF is /Identity (or absent)
  bool EmbeddedFilesEncrypted = true;  // /EFF, else as streams
  bool LengthGiven = true;       // a /V 2 dictionary named its /Length
};

// Strength values of the direct-access handler.
constexpr uint8_t SmartStrengthRC4_40 = 0;
constexpr uint8_t SmartStrengthRC4_128 = 1;  // also RC4 with a length outside 41..127
constexpr uint8_t SmartStrengthAES128 = 2;
constexpr uint8_t SmartStrengthAES256 = 3;
constexpr uint8_t SmartStrengthRC4Other = 4;  // RC4 with 41..127 bits

class TSmartPDFCrypt {
 public:
  // Encrypted: 0 no /Encrypt, 1 an /Encrypt with a non-zero /V, 2 an /Encrypt without one.
  TSmartPDFCrypt(const TSmartPDFEncryption& Encryption, std::string FirstID, uint8_t Encrypted);
  virtual ~TSmartPDFCrypt();
  TSmartPDFCrypt(const TSmartPDFCrypt&) = delete;
  TSmartPDFCrypt& operator=(const TSmartPDFCrypt&) = delete;

  // Keeps the key of the first of the user and owner checks that accepts Password (8-bit text);
  // AcceptedPassword becomes "!" + Password. A password that neither accepts empties
  // AcceptedPassword and keeps FileKey.
  void SetPassword(const std::string& Password);
  bool CheckUserPassword(const std::string& Password);
  bool CheckOwnerPassword(const std::string& Password);
  // The user check, else the owner check; a /V 2 dictionary without /Length is tried with a
  // 128-bit key too (kept when it opens the file).
  bool CheckEither(const std::string& Password);
  // The key of object (Number, Generation): the file key for AES-256, else the MD5-based key.
  std::string GetObjectKey(int32_t Number, int32_t Generation);
  // Decrypt or encrypt the strings and stream data of Obj and of everything it holds directly.
  // Nothing happens unless the file is encrypted (state 1) and a password was accepted: without a
  // key the data would be destroyed.
  void DecryptObject(const std::string& Key, TPDFObject* Obj);
  void EncryptObject(const std::string& Key, TPDFObject* Obj);
  // Index 0 (the encryption state): 0 for state 0, 1 for state 1, 9 for state 2. Other indexes 0.
  int32_t GetSecurityFact(int32_t Index) const;
  void SetPermissionsFromP(int32_t Value);

  std::string FileKey;           // the key in force
  std::string ComputedKey;       // the key of the last successful check
  std::string AcceptedPassword;  // "!" + the accepted password, or empty
  TSmartPDFEncryption Encryption;
  uint8_t Encrypted = 0;
  int32_t P = 0;
  uint8_t BasicPermissions = 0;
  uint8_t ExtendedPermissions = 0;
  uint8_t Strength = SmartStrengthRC4_40;
  bool P16Bit = false;
  std::string ID;  // the first /ID string (empty when the file has none)
  bool PermsValid = false;  // /Perms decrypted with the accepted key (AES-256)
  int32_t PermsP = 0;       // the /P stored in /Perms (no direct-access operation asks the permissions)

 private:
  void DeriveStrength();
  int32_t KeyBytes() const;
  void Transform(const std::string& Key, TPDFObject* Obj, bool Encrypting);
};

class TSmartPDFInfo {
 public:
  // Installs the reader's event handlers, reads the encryption dictionary and the first /ID, makes
  // the crypt and sets Password; unless SkipCatalog, reads the catalog facts and the form.
  TSmartPDFInfo(TSmartPDFReader& Reader, const std::string& Password, bool SkipCatalog);
  virtual ~TSmartPDFInfo();
  TSmartPDFInfo(const TSmartPDFInfo&) = delete;
  TSmartPDFInfo& operator=(const TSmartPDFInfo&) = delete;

  // True when Password is the user or the owner password.
  bool CheckPassword(const std::string& Password);
  // The first byte form of the typed password Text (TPasswordCandidates) that CheckPassword
  // accepts, or nothing (also for a file that is not encrypted by the standard handler).
  std::optional<std::string> FindPassword(std::u16string_view Text);
  // Keeps Password, sets it on the crypt and reads the catalog facts again.
  void SetPassword(const std::string& Password);
  // Decimal text of the crypt's security fact.
  std::string GetSecurityFact(int32_t Index) const;

  void ReadCatalog();
  void ReadEncryptDictionary();
  void ReadAcroForm();
  void GetFirstID(std::string& Text);

  // Reader events.
  void OnRefreshID(TSmartPDFReader& Sender);
  void OnDecryptObjectStream(int32_t ObjectNumber, TPDFStream* Stream);

  TSmartPDFReader* Reader;
  std::string VersionText;
  int32_t PageCount = 0;
  TPDFDictionary* RootDict = nullptr;
  TPDFIndRef* RootRef = nullptr;
  TPDFDictionary* InfoDict = nullptr;
  TPDFIndRef* InfoRef = nullptr;
  TPDFDictionary* PagesDict = nullptr;
  TPDFIndRef* PagesRef = nullptr;
  TPDFDictionary* AcroFormDict = nullptr;
  TPDFDictionary* EncryptDict = nullptr;
  uint8_t Encrypted = 0;
  TSmartPDFEncryption Encryption;
  std::string Password;
  int32_t FieldCount = 0;
  std::unique_ptr<TSmartPDFCrypt> Crypt;
};

// The byte form of the typed password Text that opens the file of Reader, for the password
// argument of TSmartPDFInfo: empty for a file that is not encrypted, nothing when no form is the
// user or the owner password (or the file uses another handler). Reads only the encryption
// dictionary.
std::optional<std::string> FindReaderPassword(TSmartPDFReader& Reader, std::u16string_view Text);
