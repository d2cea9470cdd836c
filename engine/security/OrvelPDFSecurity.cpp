/*
 * Implements the Standard security handler. It reads the trailer's /Encrypt dictionary into
 * method, key-length and permission fields, checks user and owner passwords to recover the file
 * key, encrypts or decrypts the strings and streams of an object tree, and writes a new encryption
 * dictionary when a document is encrypted. Every query calls ReadEncryptDictionary once, guarded
 * by EncryptRead. Authenticate must succeed before DecryptObjectTree acts; it leaves the recovered
 * key in FileKey, from which ComputeObjectKey and KeyFor derive object keys. Encrypt recomputes
 * the keys from new passwords and then clears EncryptRead, so the next query reads the new
 * dictionary back.
 */
#include "engine/security/OrvelPDFSecurity.h"

#include <algorithm>
#include <cmath>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/security/OrvelPDFAES.h"
#include "engine/security/OrvelPDFPasswordText.h"
#include "engine/security/OrvelPDFRC4.h"
#include "engine/security/OrvelPDFSecurityKeys.h"
#include "platform/Crypto.h"
#include "platform/Random.h"

namespace {

using TMethod = TPDFStandardSecurity::TCryptMethod;

// A number entry rounded to an integer (halves to even) and wrapped to 32 bits, so that a /P
// written unsigned (4294967292) reads as -4; 0 when absent or not a number. References count as
// absent.
int32_t DirectInteger(const TPDFDictionary* Dict, std::string_view Key) {
  // GetValue with false does not resolve references, so an indirect /P or /V gives nullptr here
  // and becomes 0.
  const auto* n = PDFCast<TPDFNumeric>(Dict->GetValue(Key, false));
  if (!n) return 0;
  const double v = std::nearbyint(n->GetValue());
  // Out-of-range and NaN values fail this test and give 0. Inside the range, going through int64
  // and then uint32 wraps, so 4294967292 becomes -4 and -4 stays -4.
  if (!(v >= -4294967296.0 && v <= 4294967295.0)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

std::string DirectString(const TPDFDictionary* Dict, std::string_view Key) {
  const auto* s = PDFCast<TPDFString>(Dict->GetValue(Key, false));
  return s ? s->GetValue() : std::string();
}

std::string DirectName(const TPDFObject* Obj) {
  const auto* n = PDFCast<TPDFName>(Obj);
  return n ? n->GetValue() : std::string();
}

// Key length in bits of a crypt filter's /Length, which counts bytes; values of 40 and more are
// taken as bits (some writers put 128 there). 0 when absent.
int32_t CryptFilterBits(const TPDFDictionary* Filter) {
  // For example /Length 16 gives 128 bits, /Length 128 stays 128, and /Length 5 gives 40. Zero and
  // negative values count as absent.
  const int32_t len = DirectInteger(Filter, "Length");
  if (len <= 0) return 0;
  return len >= 40 ? len : len * 8;
}

// Clears the secret bytes before emptying the string, so the wipe still reaches the old buffer.
void Wipe(std::string& S) {
  plat::SecureWipe(S);
  S.clear();
}

// Keys and hashes hold arbitrary bytes, so they are written as hex strings.
TPDFString* HexString(TPDFStructure& Pool, const std::string& Bytes) { return Pool.NewString(Bytes, PDFStringHex); }

}  // namespace

TPDFStandardSecurity::TPDFStandardSecurity(TPDFDocument& Document) : Document_(Document) {}

// Passwords, keys and the computed dictionary values are wiped when the handler goes away. The
// Dict* copies read from the file are left as they are.
TPDFStandardSecurity::~TPDFStandardSecurity() {
  for (std::string* s : {&OwnerPassword, &UserPassword, &ComputedKey, &FileKey, &ComputedO, &ComputedU,
                         &ComputedOE, &ComputedUE, &ComputedPerms})
    plat::SecureWipe(*s);
}

std::unique_ptr<TPDFSecurityHandler> CreateStandardSecurityHandler(TPDFDocument& Document) {
  return std::make_unique<TPDFStandardSecurity>(Document);
}

// After this call, documents that use the default factory get this handler.
void InstallStandardSecurityHandler() {
  TPDFDocument::DefaultSecurityHandlerFactory() = CreateStandardSecurityHandler;
}

// The old secret is wiped before it is overwritten, because assignment may reuse or free its
// buffer without clearing it.
void TPDFStandardSecurity::SetKey(std::string& Target, std::string Value) {
  plat::SecureWipe(Target);
  Target = std::move(Value);
}

// ---- Reading the dictionary --------------------------------------------------------------------

int32_t TPDFStandardSecurity::EncryptionKind() {
  // 0 is not encrypted. 1 is a supported /Filter, /V and /R combination. 2 is encrypted but not
  // supported, which happens because EncryptVersion stays 0 when ReadEncryptDictionary refuses the
  // dictionary.
  if (!EncryptRead) ReadEncryptDictionary();
  if (!Encrypted) return 0;
  return EncryptVersion != 0 ? 1 : 2;
}

int32_t TPDFStandardSecurity::KeyLengthBits() {
  if (!EncryptRead) ReadEncryptDictionary();
  return KeyLengthBitsValue;
}

int32_t TPDFStandardSecurity::Permissions() {
  if (!EncryptRead) ReadEncryptDictionary();
  // Once Authenticate has decrypted a /Perms value (only at /V 5), /P and that value both pass
  // through StricterPermissions; otherwise /P alone is used.
  return PermsValid ? StricterPermissions(P, PermsP) : P;
}

bool TPDFStandardSecurity::PermissionsDisagree() {
  if (!EncryptRead) ReadEncryptDictionary();
  return PermsValid && PermissionsDiffer(P, PermsP);
}

int32_t TPDFStandardSecurity::Revision() {
  if (!EncryptRead) ReadEncryptDictionary();
  return EncryptRevision;
}

// 0 when not encrypted or not supported, then 1 for RC4, 2 for AES-128 and 3 for AES-256.
int32_t TPDFStandardSecurity::CryptFilterKind() {
  if (EncryptionKind() != 1) return 0;
  switch (CipherKind) {
    case PDFCipherAES128: return 2;
    case PDFCipherAES256: return 3;
    default: return 1;
  }
}

void TPDFStandardSecurity::ReadEncryptDictionary() {
  // 1. Reset (set EncryptRead first: resolving the dictionary parses an object, and the document
  // asks the handler whether to decrypt it).
  EncryptRead = true;
  // Every field is reset, so a dictionary changed by Encrypt is read from scratch with nothing
  // left from the earlier one.
  KeyLengthBitsValue = EncryptRevision = EncryptVersion = DictP = EncryptObjNum = 0;
  for (std::string* s : {&DictO, &DictU, &DictOE, &DictUE, &DictPerms}) s->clear();
  CipherKind = PDFCipherRC4;
  Encrypted = false;
  EncryptMetadata = true;
  LengthGiven_ = false;
  StringMethod = StreamMethod = EmbeddedFileMethod = TMethod::None;
  NamedMethods.clear();

  // 2. /Encrypt, not resolved.
  TPDFDictionary* trailer = Document_.Trailer;
  // Without a trailer or an /Encrypt entry the document counts as not encrypted, and the defaults
  // above stand.
  TPDFObject* entry = trailer ? trailer->GetValue("Encrypt", false) : nullptr;
  if (!entry) return;

  // 3. A reference is resolved; the object's number is remembered (it is never decrypted).
  Encrypted = true;
  if (auto* ref = PDFCast<TPDFIndRef>(entry)) {
    EncryptObjNum = ref->ObjectNumber;
    entry = ref->Resolve();
  }
  auto* dict = PDFCast<TPDFDictionary>(entry);
  // If the entry does not resolve to a dictionary, Encrypted stays true while EncryptVersion stays
  // 0, so EncryptionKind reports 2.
  if (!dict) return;

  // 4. The entries, as direct values.
  const std::string filter = DirectName(dict->GetValue("Filter", false));
  const int32_t v = DirectInteger(dict, "V");
  const int32_t r = DirectInteger(dict, "R");
  const int32_t length = DirectInteger(dict, "Length");
  const int32_t p = DirectInteger(dict, "P");
  if (const auto* meta = PDFCast<TPDFBoolean>(dict->GetValue("EncryptMetadata", false))) EncryptMetadata = meta->GetValue();

  // 5. Supported combinations.
  bool supported = false;
  if (filter == "Standard") {
    if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
      LengthGiven_ = v == 2 && PDFCast<TPDFNumeric>(dict->GetValue("Length", false)) != nullptr;
      // /V 1 is always 40 bits. /V 2 clamps a given /Length, so 256 becomes 128 and 0 becomes 40.
      // Without /Length it is 40, which CheckPassword may later retry as 128.
      KeyLengthBitsValue = v == 1 ? 40 : (LengthGiven_ ? std::clamp(length, 40, 128) : 40);
      StringMethod = StreamMethod = EmbeddedFileMethod = TMethod::RC4;
      supported = true;
    } else if ((v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6))) {
      // /V 4 and /V 5 name their methods through crypt filters; the dictionary is refused if they
      // cannot be resolved.
      supported = ReadCryptFilters(dict);
    }
  }
  if (supported) {
    EncryptRevision = r;
    EncryptVersion = v;
    DictO = DirectString(dict, "O");
    DictU = DirectString(dict, "U");
    DictP = p;
    // Only /V 5 has the encrypted key copies and the /Perms check value.
    if (v == 5) {
      DictOE = DirectString(dict, "OE");
      DictUE = DirectString(dict, "UE");
      DictPerms = DirectString(dict, "Perms");
    }
    // For AES the strength follows straight from the method. For RC4 it is left to DeriveStrength,
    // which needs the key length.
    switch (PrimaryMethod()) {
      case TMethod::AES128:
        CipherKind = PDFCipherAES128;
        Strength = PDFStrengthAES128;
        break;
      case TMethod::AES256:
        CipherKind = PDFCipherAES256;
        Strength = PDFStrengthAES256;
        break;
      default:
        CipherKind = PDFCipherRC4;
        break;
    }
  } else {
    // An unsupported dictionary keeps no methods or key length, so no object is transformed.
    KeyLengthBitsValue = 0;
    StringMethod = StreamMethod = EmbeddedFileMethod = TMethod::None;
    NamedMethods.clear();
  }

  // 6. Permissions, also for combinations that are not supported.
  SetPermissionsFromP(p);
}

bool TPDFStandardSecurity::ReadCryptFilters(TPDFDictionary* Dict) {
  // /V 5 accepts only AESV3 filters, and /V 4 only V2 and AESV2. A filter with any other /CFM is
  // dropped from the map, and naming it later refuses the whole dictionary.
  const bool v5 = DirectInteger(Dict, "V") == 5;
  const int32_t dictLength = DirectInteger(Dict, "Length");
  // /CF and its filters may be indirect objects (they hold no strings, so their decryption
  // changes nothing).
  const auto* cf = PDFCast<TPDFDictionary>(Dict->GetValue("CF", true));
  int32_t primaryBits = 0;
  // Every crypt filter of /CF by name, with the key length it gives.
  std::map<std::string, std::pair<TMethod, int32_t>> filters;
  if (cf) {
    for (const auto& e : cf->GetEntries()) {
      // Entries without a key are skipped.
      if (!e.Key) continue;
      TPDFObject* value = e.Value;
      if (auto* ref = PDFCast<TPDFIndRef>(value)) value = ref->Resolve();
      const auto* f = PDFCast<TPDFDictionary>(value);
      if (!f) continue;
      const std::string cfm = DirectName(f->GetValue("CFM", false));
      const int32_t bits = CryptFilterBits(f);
      if (cfm == "None") {
        filters[e.Key->GetValue()] = {TMethod::None, 0};
      } else if (!v5 && cfm == "V2") {
        // Without a /Length of its own the filter takes the dictionary's.
        const int32_t b = bits ? bits : (dictLength > 0 ? dictLength : 40);
        filters[e.Key->GetValue()] = {TMethod::RC4, std::clamp(b, 40, 128)};
      } else if (!v5 && cfm == "AESV2") {
        // The AES defaults apply when the filter has no usable /Length; AESV2 means 128 bits and
        // AESV3 256.
        filters[e.Key->GetValue()] = {TMethod::AES128, bits ? bits : 128};
      } else if (v5 && cfm == "AESV3") {
        filters[e.Key->GetValue()] = {TMethod::AES256, bits ? bits : 256};
      }
    }
  }
  // A filter name of /StrF, /StmF or /EFF: Identity (or absent) passes data unchanged; other names
  // must be filters of /CF whose method is understood.
  auto lookup = [&](std::string_view Key, TMethod& Method, int32_t& Bits) {
    TPDFObject* value = Dict->GetValue(Key, false);
    // An absent key leaves Method as it was. The caller's StringMethod and StreamMethod were reset
    // to None, and eff starts as None, so absence acts like Identity.
    if (!value) return true;
    const std::string name = DirectName(value);
    // A value that is not a direct name refuses the dictionary.
    if (name.empty()) return false;
    if (name == "Identity") {
      Method = TMethod::None;
      return true;
    }
    auto it = filters.find(name);
    if (it == filters.end()) return false;
    Method = it->second.first;
    Bits = it->second.second;
    return true;
  };
  int32_t stringBits = 0, streamBits = 0, fileBits = 0;
  TMethod eff = TMethod::None;
  bool effGiven = Dict->GetValue("EFF", false) != nullptr;
  if (!lookup("StrF", StringMethod, stringBits) || !lookup("StmF", StreamMethod, streamBits) ||
      !lookup("EFF", eff, fileBits))
    return false;
  // Without /EFF, embedded files follow /StmF and take its key length as well.
  EmbeddedFileMethod = effGiven ? eff : StreamMethod;
  if (!effGiven) fileBits = streamBits;
  // Kept by name for streams whose own Crypt filter names one of these filters (see
  // MethodOfStream).
  for (const auto& [name, f] : filters) NamedMethods[name] = f.first;

  // The key length follows the same order as PrimaryMethod: stream, then string, then embedded
  // file.
  if (StreamMethod != TMethod::None) primaryBits = streamBits;
  else if (StringMethod != TMethod::None) primaryBits = stringBits;
  else primaryBits = fileBits;
  // When every method is Identity, a nominal length is still reported: 256 bits at /V 5 and 128
  // otherwise.
  if (PrimaryMethod() == TMethod::None) primaryBits = v5 ? 256 : 128;
  KeyLengthBitsValue = primaryBits;
  return true;
}

// The method whose key is computed by ComputeObjectKey. The other methods of a mixed dictionary
// get their keys through KeyFor.
TMethod TPDFStandardSecurity::PrimaryMethod() const {
  if (StreamMethod != TMethod::None) return StreamMethod;
  if (StringMethod != TMethod::None) return StringMethod;
  return EmbeddedFileMethod;
}

// ---- Permissions -------------------------------------------------------------------------------

void TPDFStandardSecurity::SetPermissionsFromP(int32_t Value) {
  P = Value;
  const auto bits = static_cast<uint32_t>(Value);
  // True when /P was stored with no high bits, for example 65532 instead of -4. ComputeKeys then
  // keeps P cut to its low 16 bits.
  P16Bit = (bits & 0xFFFF0000u) == 0;
  BasicPermissions = 0;
  ExtendedPermissions = 0;
  if (bits & 0x4) BasicPermissions |= PDFPermPrint;
  if (bits & 0x10) BasicPermissions |= PDFPermCopy;
  if (bits & 0x8) BasicPermissions |= PDFPermModify;
  if (bits & 0x20) BasicPermissions |= PDFPermAnnotate;
  if (bits & 0x100) ExtendedPermissions |= PDFPermFillForms;
  if (bits & 0x200) ExtendedPermissions |= PDFPermAccessibility;
  if (bits & 0x400) ExtendedPermissions |= PDFPermAssemble;
  if (bits & 0x800) ExtendedPermissions |= PDFPermHighQuality;
}

void TPDFStandardSecurity::UpdatePermissionFlags() {
  // Starts with every bit set except the two lowest and clears one bit for each permission that is
  // not granted. For example print only at 128-bit RC4 gives 0xFFFFF0C4, which is -3900.
  uint32_t p = 0xFFFFFFFCu;
  if (!(BasicPermissions & PDFPermPrint)) p &= ~0x4u;
  if (!(BasicPermissions & PDFPermModify)) p &= ~0x8u;
  if (!(BasicPermissions & PDFPermCopy)) p &= ~0x10u;
  if (!(BasicPermissions & PDFPermAnnotate)) p &= ~0x20u;
  // At 40-bit RC4 the extended bits are left set whatever ExtendedPermissions holds.
  if (Strength != PDFStrengthRC4_40) {
    if (!(ExtendedPermissions & PDFPermFillForms)) p &= ~0x100u;
    if (!(ExtendedPermissions & PDFPermAccessibility)) p &= ~0x200u;
    if (!(ExtendedPermissions & PDFPermAssemble)) p &= ~0x400u;
    if (!(ExtendedPermissions & PDFPermHighQuality)) p &= ~0x800u;
  }
  P = static_cast<int32_t>(p);
}

// ---- Keys --------------------------------------------------------------------------------------

TPDFArray* TPDFStandardSecurity::GetOrCreateID() {
  TPDFDictionary* trailer = Document_.Trailer;
  if (!trailer) return nullptr;
  // An existing /ID array is kept. Any other /ID value, including a reference, is replaced.
  if (auto* id = PDFCast<TPDFArray>(trailer->GetValue("ID", false))) return id;
  trailer->DeleteKey("ID");
  // Both strings of a new /ID are the same 16 random bytes.
  const std::string value = plat::CurrentRandom().Bytes(16);
  TPDFStructure& pool = Document_.Pool;
  TPDFArray* id = pool.NewArray();
  id->Add(HexString(pool, value));
  id->Add(HexString(pool, value));
  trailer->SetValue("ID", id);
  return id;
}

// The first /ID string as read, resolved when a reference; empty when there is none. Reading never
// adds an /ID: the keys of the file were made without one.
std::string TPDFStandardSecurity::IDZero() {
  TPDFDictionary* trailer = Document_.Trailer;
  if (!trailer) return {};
  // Unlike GetOrCreateID, this resolves an indirect /ID and never changes the trailer.
  auto* id = PDFCast<TPDFArray>(trailer->GetValue("ID", true));
  if (!id) return {};
  TPDFObject* first = id->GetItem(0);
  if (auto* ref = PDFCast<TPDFIndRef>(first)) first = ref->Resolve();
  const auto* s = PDFCast<TPDFString>(first);
  return s ? s->GetValue() : std::string();
}

void TPDFStandardSecurity::ComputeKeys() {
  // AES-256 keys do not follow the RC4-era steps below; they come entirely from ComputeAES256Keys.
  if (Strength == PDFStrengthAES256) {
    CipherKind = PDFCipherAES256;
    ComputeAES256Keys();
    return;
  }
  Wipe(ComputedKey);
  // The defaults, revision 3 with 16 bytes, serve 128-bit RC4. 40-bit RC4 uses revision 2 with 5
  // bytes, and AES-128 uses revision 4 with 16 bytes.
  int32_t revision = 3, keyBytes = 16;
  switch (Strength) {
    case PDFStrengthRC4_40: revision = 2; keyBytes = 5; break;
    case PDFStrengthAES128: revision = 4; break;
    case PDFStrengthRC4Other: keyBytes = RC4KeyBytesFor(3, KeyLengthBitsValue); break;
    default: break;
  }
  TPDFRC4KeyParams params;
  params.Revision = revision;
  params.KeyBytes = keyBytes;
  TPDFArray* id = GetOrCreateID();
  if (const auto* s = PDFCast<TPDFString>(id ? id->GetItem(0) : nullptr)) params.ID0 = s->GetValue();
  if (P16Bit) P &= 0xFFFF;
  params.P = P;
  // /O is computed only when empty. Encrypt wipes ComputedO first, so it is always rebuilt there.
  if (ComputedO.empty()) ComputedO = ComputeOValueR2to4(OwnerPassword, UserPassword, revision, keyBytes);
  params.O = ComputedO;
  // The file key depends on /O, /P and the first /ID string, so all three must be final before
  // this line, and /U is derived from that key.
  SetKey(ComputedKey, ComputeFileKeyR2to4(UserPassword, params));
  ComputedU = ComputeUValueR2to4(ComputedKey, revision, params.ID0);
}

// AES-256 is written at revision 6, whose hash (algorithm 2.B) makes each guess of a password cost
// at least 64 rounds of AES and SHA-2; revision 5's single SHA-256 is only read.
void TPDFStandardSecurity::ComputeAES256Keys() {
  const TPDFAES256Material m =
      ComputeAES256Material(OwnerPassword, UserPassword, P, true, 6, plat::CurrentRandom());
  SetKey(ComputedKey, m.FileKey);
  ComputedU = m.U;
  ComputedUE = m.UE;
  ComputedO = m.O;
  ComputedOE = m.OE;
  ComputedPerms = m.Perms;
}

std::string TPDFStandardSecurity::ComputeObjectKey(int32_t Number, int32_t Generation) {
  if (!EncryptRead) ReadEncryptDictionary();
  // The encryption dictionary's own object gets no key, and Transform does nothing with an empty
  // key, so that object stays plain.
  if (EncryptObjNum != 0 && Number == EncryptObjNum) return {};
  // FileKey is empty until Authenticate or Encrypt sets it, so nothing is transformed before then.
  if (FileKey.empty()) return {};
  const TMethod primary = PrimaryMethod();
  // AES-256 uses the file key itself for every object. The other methods mix in the object's
  // number and generation, and the last argument selects the AES-128 variant.
  if (CipherKind == PDFCipherAES256 || primary == TMethod::AES256) return FileKey;
  return ComputeObjectKeyR2to4(FileKey, Number, Generation, CipherKind == PDFCipherAES128);
}

// ---- Passwords ---------------------------------------------------------------------------------

void TPDFStandardSecurity::DeriveStrength() {
  if (CipherKind == PDFCipherAES256) {
    Strength = PDFStrengthAES256;
  } else if (CipherKind == PDFCipherAES128) {
    Strength = PDFStrengthAES128;
  } else if (KeyLengthBitsValue <= 40) {
    Strength = PDFStrengthRC4_40;
  } else if (KeyLengthBitsValue < 128) {
    Strength = PDFStrengthRC4Other;
  } else {
    Strength = PDFStrengthRC4_128;
  }
}

// Built only from values read from the file, and from IDZero, so checking a password never adds an
// /ID.
TPDFRC4KeyParams TPDFStandardSecurity::ReadParams() {
  TPDFRC4KeyParams params;
  params.Revision = EncryptRevision;
  params.KeyBytes = RC4KeyBytesFor(EncryptRevision, KeyLengthBitsValue);
  params.O = DictO;
  params.P = DictP;
  params.ID0 = IDZero();
  params.EncryptMetadata = EncryptMetadata;
  return params;
}

bool TPDFStandardSecurity::CheckUserBytes(const std::string& Password) {
  std::optional<std::string> key;
  if (EncryptVersion == 5) {
    // /V 5 checks against /U and /UE with the revision's hash. On success the returned key is the
    // file key.
    key = CheckUserPasswordAES256(Password, DictU, DictUE, EncryptRevision);
  } else {
    key = CheckUserPasswordR2to4(Password, DictU, ReadParams());
  }
  if (!key) return false;
  // On success the key stays in ComputedKey. Authenticate copies it to FileKey only after deciding
  // which rights apply.
  SetKey(ComputedKey, std::move(*key));
  plat::SecureWipe(*key);
  return true;
}

bool TPDFStandardSecurity::CheckOwnerBytes(const std::string& Password) {
  std::optional<std::string> key;
  if (EncryptVersion == 5) {
    key = CheckOwnerPasswordAES256(Password, DictO, DictOE, DictU, EncryptRevision);
  } else {
    key = CheckOwnerPasswordR2to4(Password, DictU, ReadParams());
  }
  if (!key) return false;
  SetKey(ComputedKey, std::move(*key));
  plat::SecureWipe(*key);
  return true;
}

bool TPDFStandardSecurity::CheckPassword(const std::u16string& Password, bool Owner) {
  const int32_t kind = EncryptionKind();
  // An unencrypted document accepts only the empty password, and an unsupported dictionary accepts
  // none.
  if (kind == 0) return Password.empty();
  if (kind != 1) return false;
  // Strength is derived afresh on each check, because the retry below may have changed the key
  // length.
  DeriveStrength();
  auto check = [&](const std::string& Bytes) { return Owner ? CheckOwnerBytes(Bytes) : CheckUserBytes(Bytes); };
  const TPasswordCandidates candidates(Password, EncryptVersion == 5);
  // What a password grants is decided by the bytes that matched: a password that prepares to
  // nothing (a lone soft hyphen at revisions 5 and 6) is the empty password.
  MatchedEmpty_ = false;
  // The candidate byte forms are tried in order, and the first match wins.
  for (const std::string& bytes : candidates.Items()) {
    if (check(bytes)) {
      MatchedEmpty_ = bytes.empty();
      return true;
    }
  }
  // A /V 2 dictionary without /Length: files whose key is 128 bits and that lost the entry.
  if (EncryptVersion == 2 && !LengthGiven_ && KeyLengthBitsValue == 40) {
    KeyLengthBitsValue = 128;
    for (const std::string& bytes : candidates.Items()) {
      if (check(bytes)) {
        MatchedEmpty_ = bytes.empty();
        DeriveStrength();
        return true;
      }
    }
    KeyLengthBitsValue = 40;
  }
  return false;
}

bool TPDFStandardSecurity::CheckUserPassword(const std::u16string& Password) { return CheckPassword(Password, false); }

bool TPDFStandardSecurity::CheckOwnerPassword(const std::u16string& Password) { return CheckPassword(Password, true); }

bool TPDFStandardSecurity::Authenticate(const std::u16string& Password) {
  // All rights are cleared first, so a failed attempt leaves none from an earlier success.
  UserAuthenticatedFlag = OwnerAuthenticatedFlag = false;
  PasswordIsAlsoOwner_ = false;
  PermsValid = false;
  if (CheckUserPassword(Password)) {
    UserAuthenticatedFlag = true;
    // A successful owner check overwrites ComputedKey, so the user key is saved here and put back
    // afterwards.
    std::string userKey = ComputedKey;
    PasswordIsAlsoOwner_ = EncryptionKind() == 1 && CheckOwnerPassword(Password);
    SetKey(ComputedKey, std::move(userKey));
  } else if (CheckOwnerPassword(Password)) {
    // The empty password never gains owner rights: a file whose owner password is empty opens
    // as with its user password. Judged by the bytes that matched, so that a typed password
    // that prepares to nothing counts as empty.
    if (MatchedEmpty_) UserAuthenticatedFlag = true;
    else OwnerAuthenticatedFlag = true;
  } else {
    // A wrong password also drops any file key from an earlier authentication, so
    // DecryptObjectTree does nothing afterwards.
    Wipe(FileKey);
    Wipe(ComputedKey);
    return false;
  }
  SetKey(FileKey, ComputedKey);
  if (EncryptVersion == 5) {
    // /Perms is decrypted with the file key; only a value that passes ReadPermsValue's check marks
    // PermsValid.
    if (const auto p = ReadPermsValue(FileKey, DictPerms)) {
      PermsValid = true;
      PermsP = *p;
    }
  }
  return true;
}

bool TPDFStandardSecurity::MayRemoveEncryption() {
  // Owner rights, or a user password that also opens as owner, allow encryption to be removed.
  return OwnerAuthenticatedFlag || (UserAuthenticatedFlag && PasswordIsAlsoOwner_);
}

// ---- Object walks ------------------------------------------------------------------------------

TMethod TPDFStandardSecurity::MethodOfStream(TPDFStream* Stream) const {
  TPDFDictionary* dict = Stream->Dictionary;
  const std::string type = dict ? dict->GetTypeName() : std::string();
  // Cross-reference streams are never encrypted (ISO 32000-1, 7.5.8.2).
  if (type == "XRef") return TMethod::None;
  if (type == "Metadata" && !EncryptMetadata) return TMethod::None;
  // A Crypt filter first in the stream's filter list names its own crypt filter (7.6.5).
  if (dict) {
    TPDFObject* filter = dict->GetValue("Filter", false);
    TPDFObject* parms = dict->GetValue("DecodeParms", false);
    // With a filter array, only the first filter can be Crypt, and its parameters are the first
    // entry of a /DecodeParms array, if there is one.
    if (auto* arr = PDFCast<TPDFArray>(filter)) {
      filter = arr->GetItem(0);
      if (auto* parr = PDFCast<TPDFArray>(parms)) parms = parr->GetItem(0);
      else parms = nullptr;
    }
    if (DirectName(filter) == "Crypt") {
      const auto* p = PDFCast<TPDFDictionary>(parms);
      const std::string name = p ? DirectName(p->GetValue("Name", false)) : std::string();
      // A Crypt filter without /Name, or with /Identity, leaves the stream unchanged. So does a
      // name not found in /CF.
      if (name.empty() || name == "Identity") return TMethod::None;
      auto it = NamedMethods.find(name);
      return it == NamedMethods.end() ? TMethod::None : it->second;
    }
  }
  if (type == "EmbeddedFile") return EmbeddedFileMethod;
  return StreamMethod;
}

std::string TPDFStandardSecurity::KeyFor(TMethod Method, const std::string& PrimaryKey, const TPDFObject* Root) {
  // The primary method's key was already computed by the caller. Without an object there is no
  // number to derive a key from, so the primary key is used.
  if (Method == PrimaryMethod() || !Root) return PrimaryKey;
  if (Method == TMethod::AES256) return FileKey;
  // Secondary RC4 and AES-128 keys come from the file key and the root object's number and
  // generation, in the same way as ComputeObjectKey.
  return ComputeObjectKeyR2to4(FileKey, Root->ObjectNumber, Root->Generation, Method == TMethod::AES128);
}

void TPDFStandardSecurity::Transform(const std::string& Key, TPDFObject* Obj, bool Encrypting) {
  // An empty key, as given for the encryption dictionary's own object, leaves the tree untouched.
  if (!Obj || Key.empty()) return;
  if (!EncryptRead) ReadEncryptDictionary();
  auto apply = [&](TMethod Method, const std::string& MethodKey, const std::string& Data) -> std::string {
    switch (Method) {
      case TMethod::RC4: return ApplyRC4(MethodKey, Data);
      case TMethod::AES128:
      case TMethod::AES256: return Encrypting ? EncryptAESCBC(MethodKey, Data) : DecryptAESCBC(MethodKey, Data);
      default: return Data;
    }
  };
  // Keys of the other methods of a mixed dictionary, made on first use.
  std::map<TMethod, std::string> keys;
  // Each secondary key is computed at most once per call and wiped at the end of it.
  auto keyOf = [&](TMethod Method) -> const std::string& {
    auto it = keys.find(Method);
    if (it == keys.end()) it = keys.emplace(Method, KeyFor(Method, Key, Obj)).first;
    return it->second;
  };
  // Strings all use /StrF. Each stream picks its method by type and by its own Crypt filter, and
  // its raw data is replaced whole.
  WalkDirectObjects(Obj, [&](TPDFObject* Item) {
    if (auto* s = PDFCast<TPDFString>(Item)) {
      if (StringMethod != TMethod::None) s->SetValue(apply(StringMethod, keyOf(StringMethod), s->GetValue()));
    } else if (auto* st = PDFCast<TPDFStream>(Item)) {
      const TMethod m = MethodOfStream(st);
      if (m != TMethod::None) st->SetRawData(apply(m, keyOf(m), st->Data));
    }
  });
  for (auto& [m, k] : keys) plat::SecureWipe(k);
}

void TPDFStandardSecurity::DecryptObjectTree(const std::string& Key, TPDFObject* Obj) {
  // Decryption without authentication would only turn the data into noise, so it is skipped.
  if (!UserAuthenticatedFlag && !OwnerAuthenticatedFlag) return;
  Transform(Key, Obj, false);
}

void TPDFStandardSecurity::EncryptObjectTree(const std::string& Key, TPDFObject* Obj) { Transform(Key, Obj, true); }

// ---- Encrypting a document ---------------------------------------------------------------------

bool TPDFStandardSecurity::Encrypt(const std::string& Owner, const std::string& User, int32_t NewStrength,
                                   uint8_t Basic, uint8_t Extended) {
  // Only strength values 0 to 3 are accepted; anything else changes nothing and returns false.
  if (NewStrength < 0 || NewStrength > 3) return false;
  // 1. Inputs. An empty owner password would let anyone open the file with owner rights.
  OwnerPassword = Owner.empty() ? User : Owner;
  UserPassword = User;
  // Only the low four flags of each permission set are kept.
  BasicPermissions = Basic & 0x0F;
  ExtendedPermissions = Extended & 0x0F;
  // The creator holds owner rights in this session, so the document can later be saved or
  // decrypted again without a password.
  OwnerAuthenticatedFlag = true;
  UserAuthenticatedFlag = false;
  PasswordIsAlsoOwner_ = false;
  PermsValid = false;
  Document_.EmptyPasswordOpens = User.empty();
  // Both values are cleared so that ComputeKeys builds them from the new passwords.
  Wipe(ComputedO);
  Wipe(ComputedU);
  Strength = static_cast<uint8_t>(NewStrength);
  // Keeps the full 32-bit P from UpdatePermissionFlags, so ComputeKeys does not cut it to 16 bits.
  P16Bit = false;

  // 2. Permissions and keys; the passwords are not needed afterwards. An encrypted file must have
  // an /ID (ISO 32000-1, 14.4), also at strength 3 whose keys do not use it.
  GetOrCreateID();
  UpdatePermissionFlags();
  ComputeKeys();
  // From here on, objects are encrypted with the new key.
  SetKey(FileKey, ComputedKey);
  Wipe(OwnerPassword);
  Wipe(UserPassword);

  // 3. Every object is plain in memory: the next save encrypts each of them.
  for (auto& o : Document_.IndObjects) o->CryptDone = true;

  // 4. The new dictionary.
  TPDFStructure& pool = Document_.Pool;
  TPDFDictionary* trailer = Document_.Trailer;
  // Any previous /Encrypt is removed before the new dictionary is linked in.
  trailer->DeleteKey("Encrypt");
  TPDFDictionary* dict = pool.NewDictionary();
  auto name = [&](const char* Text) { return pool.GetCommonName(Text); };
  auto number = [&](double Value) { return pool.NewNumeric(Value); };
  // Both strings and streams use one crypt filter named StdCF. Its /Length counts bytes: 16 for
  // AESV2 and 32 for AESV3.
  auto cryptFilters = [&](int32_t Bytes, const char* Method) {
    dict->SetValue("StrF", name("StdCF"));
    dict->SetValue("StmF", name("StdCF"));
    TPDFDictionary* std = pool.NewDictionary();
    std->SetValue("AuthEvent", name("DocOpen"));
    std->SetValue("Length", number(Bytes));
    std->SetValue("CFM", name(Method));
    TPDFDictionary* cf = pool.NewDictionary();
    cf->SetValue("StdCF", std);
    dict->SetValue("CF", cf);
  };
  dict->SetValue("Filter", name("Standard"));
  // The default branch covers AES-256, which is written as /V 5 with /R 6.
  switch (Strength) {
    case PDFStrengthRC4_40:
      dict->SetValue("V", number(1));
      dict->SetValue("R", number(2));
      break;
    case PDFStrengthRC4_128:
      dict->SetValue("V", number(2));
      dict->SetValue("R", number(3));
      dict->SetValue("Length", number(128));
      break;
    case PDFStrengthAES128:
      dict->SetValue("V", number(4));
      dict->SetValue("R", number(4));
      dict->SetValue("Length", number(128));
      cryptFilters(16, "AESV2");
      break;
    default:
      dict->SetValue("V", number(5));
      dict->SetValue("R", number(6));
      dict->SetValue("Length", number(256));
      cryptFilters(32, "AESV3");
      break;
  }
  dict->SetValue("O", HexString(pool, ComputedO));
  dict->SetValue("U", HexString(pool, ComputedU));
  // Only AES-256 has the encrypted key copies and the /Perms block.
  if (Strength == PDFStrengthAES256) {
    dict->SetValue("OE", HexString(pool, ComputedOE));
    dict->SetValue("UE", HexString(pool, ComputedUE));
    dict->SetValue("Perms", HexString(pool, ComputedPerms));
  }
  dict->SetValue("P", number(P));

  // 5. The dictionary becomes an indirect object; the next query reads it back.
  TPDFIndRef* ref = Document_.AddIndirectWithRef(dict);
  trailer->SetValue("Encrypt", ref);
  // Recorded here so that ComputeObjectKey gives no key to the dictionary's own object when
  // saving.
  EncryptObjNum = ref->ObjectNumber;
  // The next query re-reads the dictionary just written. That resets the methods, CipherKind and
  // key length to match it.
  EncryptRead = false;
  return true;
}
