// Security facts and decryption of files read object by object.
#include "engine/security/SmartPDFInfo.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/core/PDFObjects.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/security/OrvelPDFAES.h"
#include "engine/security/OrvelPDFPasswordText.h"
#include "engine/security/OrvelPDFRC4.h"
#include "engine/security/OrvelPDFSecurityKeys.h"
#include "platform/Crypto.h"

namespace {

// Reads only a direct number, rounded to the nearest integer. Values from -2^32 to 2^32-1 wrap
// through 32 unsigned bits, so 4294967292 and -4 both give -4. NaN, out-of-range or missing values
// give 0.
int32_t DirectInteger(const TPDFDictionary* Dict, std::string_view Key) {
  const auto* n = PDFCast<TPDFNumeric>(Dict->GetValue(Key, false));
  if (!n) return 0;
  const double v = std::nearbyint(n->GetValue());
  if (!(v >= -4294967296.0 && v <= 4294967295.0)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

// Absent or non-string values give an empty string.
std::string DirectString(const TPDFDictionary* Dict, std::string_view Key) {
  const auto* s = PDFCast<TPDFString>(Dict->GetValue(Key, false));
  return s ? s->GetValue() : std::string();
}

std::string DirectName(const TPDFObject* Obj) {
  const auto* n = PDFCast<TPDFName>(Obj);
  return n ? n->GetValue() : std::string();
}

// Overwrites the bytes before clearing, so key and password material does not stay in the freed
// buffer.
void Wipe(std::string& S) {
  plat::SecureWipe(S);
  S.clear();
}

// Follows one level of indirection only.
TPDFObject* Resolved(TPDFObject* Obj) {
  if (auto* ref = PDFCast<TPDFIndRef>(Obj)) return ref->Resolve();
  return Obj;
}

}  // namespace

// ---- TSmartPDFCrypt ----------------------------------------------------------------------------

TSmartPDFCrypt::TSmartPDFCrypt(const TSmartPDFEncryption& Enc, std::string FirstID, uint8_t State)
    : Encryption(Enc), Encrypted(State), ID(std::move(FirstID)) {
  SetPermissionsFromP(Encryption.P);
  DeriveStrength();
}

TSmartPDFCrypt::~TSmartPDFCrypt() {
  Wipe(FileKey);
  Wipe(ComputedKey);
  Wipe(AcceptedPassword);
}

// Maps the standard permission bits to compact flags. For P = -44 (0xFFFFFFD4), print (0x4) and
// copy (0x10) are set, giving BasicPermissions 3. Bits 0x100 to 0x800 are all set, giving
// ExtendedPermissions 15. P16Bit is false because the upper 16 bits are nonzero.
void TSmartPDFCrypt::SetPermissionsFromP(int32_t Value) {
  P = Value;
  const auto bits = static_cast<uint32_t>(Value);
  P16Bit = (bits & 0xFFFF0000u) == 0;
  BasicPermissions = ExtendedPermissions = 0;
  if (bits & 0x4) BasicPermissions |= 1;
  if (bits & 0x10) BasicPermissions |= 2;
  if (bits & 0x8) BasicPermissions |= 4;
  if (bits & 0x20) BasicPermissions |= 8;
  if (bits & 0x100) ExtendedPermissions |= 1;
  if (bits & 0x200) ExtendedPermissions |= 2;
  if (bits & 0x400) ExtendedPermissions |= 4;
  if (bits & 0x800) ExtendedPermissions |= 8;
}

// For RC4, Length is in bits: 40 gives RC4_40, 41 to 127 give RC4Other, and any other value gives
// RC4_128. For AES, a Length of 32 (bytes) means AES-256 and anything else AES-128.
void TSmartPDFCrypt::DeriveStrength() {
  const int32_t len = Encryption.Length;
  if (len == 40) Strength = SmartStrengthRC4_40;
  else if (len >= 41 && len <= 127) Strength = SmartStrengthRC4Other;
  else Strength = SmartStrengthRC4_128;
  if (Encryption.Algorithm == 1) Strength = len == 32 ? SmartStrengthAES256 : SmartStrengthAES128;
}

// A /Length of 64 bits under RC4Other gives 8 bytes. The AES-256 checks and GetObjectKey do not
// use this value.
int32_t TSmartPDFCrypt::KeyBytes() const {
  switch (Strength) {
    case SmartStrengthRC4_128:
    case SmartStrengthAES128: return 16;
    case SmartStrengthRC4Other: return Encryption.Length / 8;
    default: return 5;
  }
}

namespace {

// The steps follow the revision (a /R 3 file with a 40-bit key takes the revision 3 steps).
TPDFRC4KeyParams ParamsOf(const TSmartPDFEncryption& E, int32_t KeyBytes, const std::string& ID) {
  TPDFRC4KeyParams p;
  // Clamping keeps the revision within the steps for revisions 2 to 4. A V4 AES-128 file with an
  // odd /R still takes this path.
  p.Revision = std::clamp(E.R, 2, 4);
  p.KeyBytes = KeyBytes;
  p.O = E.O;
  p.P = E.P;
  p.ID0 = ID;
  p.EncryptMetadata = E.EncryptMetadata;
  return p;
}

// /R 6 and above use the revision 6 hash; every lower value uses revision 5.
int32_t AESRevision(int32_t R) { return R >= 6 ? 6 : 5; }

}  // namespace

// An unencrypted file accepts only the empty password. Strength is derived again because
// CheckEither may have just changed Length. On success the key goes to ComputedKey, and FileKey is
// set only by SetPassword.
bool TSmartPDFCrypt::CheckUserPassword(const std::string& Password) {
  if (Encrypted == 0) return Password.empty();
  DeriveStrength();
  std::optional<std::string> key;
  if (Strength == SmartStrengthAES256) {
    key = CheckUserPasswordAES256(Password, Encryption.U, Encryption.UE, AESRevision(Encryption.R));
  } else {
    // Without /U or /O there is nothing to check against.
    if (Encryption.U.empty() || Encryption.O.empty()) return false;
    key = CheckUserPasswordR2to4(Password, Encryption.U, ParamsOf(Encryption, KeyBytes(), ID));
  }
  if (!key) return false;
  Wipe(ComputedKey);
  ComputedKey = std::move(*key);
  return true;
}

// Works the same way as the user check. For revisions 2 to 4 the /O value reaches the check
// through ParamsOf.
bool TSmartPDFCrypt::CheckOwnerPassword(const std::string& Password) {
  if (Encrypted == 0) return Password.empty();
  DeriveStrength();
  std::optional<std::string> key;
  if (Strength == SmartStrengthAES256) {
    key = CheckOwnerPasswordAES256(Password, Encryption.O, Encryption.OE, Encryption.U, AESRevision(Encryption.R));
  } else {
    if (Encryption.U.empty() || Encryption.O.empty()) return false;
    key = CheckOwnerPasswordR2to4(Password, Encryption.U, ParamsOf(Encryption, KeyBytes(), ID));
  }
  if (!key) return false;
  Wipe(ComputedKey);
  ComputedKey = std::move(*key);
  return true;
}

// If the 128-bit retry fails, Length goes back to 40 and Strength is derived again, leaving the
// state as before. On success Length stays 128.
bool TSmartPDFCrypt::CheckEither(const std::string& Password) {
  if (CheckUserPassword(Password) || CheckOwnerPassword(Password)) return true;
  // A /V 2 dictionary that lost its /Length: files whose key is 128 bits (the whole-file handler
  // tries the same).
  if (Encrypted == 1 && Encryption.V == 2 && !Encryption.LengthGiven && Encryption.Length == 40) {
    Encryption.Length = 128;
    if (CheckUserPassword(Password) || CheckOwnerPassword(Password)) return true;
    Encryption.Length = 40;
    DeriveStrength();
  }
  return false;
}

// The "!" prefix makes AcceptedPassword non-empty even for an accepted empty password, which
// ActiveCrypt and Transform test for. On failure only AcceptedPassword is cleared, and that alone
// turns Transform into a no-op. /Perms is read only for AES-256, with the new file key.
void TSmartPDFCrypt::SetPassword(const std::string& Password) {
  if (CheckEither(Password)) {
    Wipe(AcceptedPassword);
    AcceptedPassword = "!" + Password;
    Wipe(FileKey);
    FileKey = ComputedKey;
    PermsValid = false;
    if (Strength == SmartStrengthAES256) {
      if (const auto p = ReadPermsValue(FileKey, Encryption.Perms)) {
        PermsValid = true;
        PermsP = *p;
      }
    }
  } else {
    Wipe(AcceptedPassword);
  }
}

// AES-256 uses the file key for every object. Other strengths derive a key from the number and
// generation, with the AES flag passed along.
std::string TSmartPDFCrypt::GetObjectKey(int32_t Number, int32_t Generation) {
  if (Strength == SmartStrengthAES256) return FileKey;
  return ComputeObjectKeyR2to4(FileKey, Number, Generation, Encryption.Algorithm == 1);
}

// Walks the direct objects of Obj and transforms each string and stream in place. RC4 is its own
// inverse, so it serves both directions, while AES picks encrypt or decrypt by the flag. Nothing
// happens without a key, without encryption or without an accepted password.
void TSmartPDFCrypt::Transform(const std::string& Key, TPDFObject* Obj, bool Encrypting) {
  if (!Obj || Key.empty() || Encrypted != 1 || AcceptedPassword.empty()) return;
  const bool aes = Encryption.Algorithm == 1;
  auto apply = [&](const std::string& Data) {
    if (!aes) return ApplyRC4(Key, Data);
    return Encrypting ? EncryptAESCBC(Key, Data) : DecryptAESCBC(Key, Data);
  };
  WalkDirectObjects(Obj, [&](TPDFObject* Item) {
    if (auto* s = PDFCast<TPDFString>(Item)) {
      if (Encryption.StringsEncrypted) s->SetValue(apply(s->GetValue()));
      return;
    }
    auto* st = PDFCast<TPDFStream>(Item);
    if (!st) return;
    TPDFDictionary* dict = st->Dictionary;
    const std::string type = dict->GetTypeName();
    // Cross-reference streams are never encrypted; metadata only with /EncryptMetadata true.
    if (type == "XRef" || (type == "Metadata" && !Encryption.EncryptMetadata)) return;
    // A stream whose first filter is /Crypt names its own crypt filter: the Identity filter (or
    // none named) leaves it plain, any other is the file's filter.
    TPDFObject* filter = dict->GetValue("Filter", false);
    TPDFObject* parms = dict->GetValue("DecodeParms", false);
    // With a filter array only the first filter and its matching /DecodeParms entry are checked.
    if (auto* arr = PDFCast<TPDFArray>(filter)) {
      filter = arr->GetItem(0);
      auto* parr = PDFCast<TPDFArray>(parms);
      parms = parr ? parr->GetItem(0) : nullptr;
    }
    if (DirectName(filter) == "Crypt") {
      const auto* p = PDFCast<TPDFDictionary>(parms);
      const std::string name = p ? DirectName(p->GetValue("Name", false)) : std::string();
      if (name.empty() || name == "Identity") return;
    } else if (!(type == "EmbeddedFile" ? Encryption.EmbeddedFilesEncrypted : Encryption.StreamsEncrypted)) {
      return;
    }
    st->SetRawData(apply(st->Data));
  });
}

void TSmartPDFCrypt::DecryptObject(const std::string& Key, TPDFObject* Obj) { Transform(Key, Obj, false); }

void TSmartPDFCrypt::EncryptObject(const std::string& Key, TPDFObject* Obj) { Transform(Key, Obj, true); }

// Only index 0 carries a fact: 0 for no /Encrypt, 1 for an encrypted file, and 9 for an /Encrypt
// that did not resolve or had no nonzero direct /V. Every other index gives 0.
int32_t TSmartPDFCrypt::GetSecurityFact(int32_t Index) const {
  if (Index != 0) return 0;
  switch (Encrypted) {
    case 0: return 0;
    case 1: return 1;
    default: return 9;
  }
}

// ---- TSmartPDFInfo -----------------------------------------------------------------------------

TSmartPDFInfo::TSmartPDFInfo(TSmartPDFReader& R, const std::string& Pw, bool SkipCatalog) : Reader(&R) {
  // The reader calls these hooks to refresh the ID and to decrypt object streams. Both capture
  // this, which is why the destructor clears them.
  Reader->RefreshID = [this](TSmartPDFReader& Sender) { OnRefreshID(Sender); };
  Reader->DecryptObjectStream = [this](int32_t Number, TPDFStream* Stream) { OnDecryptObjectStream(Number, Stream); };
  VersionText = Reader->Version();
  // The order matters: the crypt needs the parsed dictionary and the first ID. The password is set
  // before the catalog is read, so reading happens with the key already in place.
  ReadEncryptDictionary();
  std::string id;
  GetFirstID(id);
  Crypt = std::make_unique<TSmartPDFCrypt>(Encryption, id, Encrypted);
  Password = Pw;
  Crypt->SetPassword(Pw);
  if (!SkipCatalog) {
    ReadCatalog();
    ReadAcroForm();
  }
}

TSmartPDFInfo::~TSmartPDFInfo() {
  Reader->RefreshID = nullptr;
  Reader->DecryptObjectStream = nullptr;
  Wipe(Password);
}

bool TSmartPDFInfo::CheckPassword(const std::string& Pw) { return Crypt->CheckEither(Pw); }

std::optional<std::string> FindReaderPassword(TSmartPDFReader& Reader, std::u16string_view Text) {
  // Probes with an empty password and skips the catalog. An unencrypted file gives an empty
  // string; an encrypted one gives the first candidate that fits, or nullopt.
  TSmartPDFInfo probe(Reader, std::string(), true);
  if (probe.Encrypted == 0) return std::string();
  return probe.FindPassword(Text);
}

// Each candidate goes through CheckEither. This replaces ComputedKey but leaves FileKey and
// AcceptedPassword alone, so the document's key does not change until SetPassword.
std::optional<std::string> TSmartPDFInfo::FindPassword(std::u16string_view Text) {
  if (Crypt->Encrypted != 1) return std::nullopt;
  const TPasswordCandidates candidates(Text, Encryption.V == 5);
  for (const std::string& bytes : candidates.Items())
    if (CheckPassword(bytes)) return bytes;
  return std::nullopt;
}

// Comparing the key from before and after tells whether cached object streams were decrypted with
// a different key.
void TSmartPDFInfo::SetPassword(const std::string& Pw) {
  const std::string keyBefore = Crypt->FileKey;
  Password = Pw;
  Crypt->SetPassword(Pw);
  // Object streams loaded with another key (or none) hold data that was never decrypted with this
  // one: they are read again.
  if (Crypt->FileKey != keyBefore) Reader->DropCaches();
  ReadCatalog();
}

std::string TSmartPDFInfo::GetSecurityFact(int32_t Index) const { return std::to_string(Crypt->GetSecurityFact(Index)); }

// Resets every catalog value first, so a missing trailer or root leaves them null and PageCount 0.
// /Count is used only when the pages dictionary has /Type /Pages, and it is clamped to the int32
// range.
void TSmartPDFInfo::ReadCatalog() {
  PageCount = 0;
  RootDict = InfoDict = PagesDict = nullptr;
  RootRef = InfoRef = PagesRef = nullptr;
  if (!Reader->LatestTrailer()) return;
  RootRef = Reader->TrailerRef("Root");
  InfoRef = Reader->TrailerRef("Info");
  RootDict = Reader->TrailerDictionary("Root");
  InfoDict = Reader->TrailerDictionary("Info");
  if (!RootDict) return;
  TPDFObject* pages = RootDict->GetValue("Pages", false);
  if (auto* ref = PDFCast<TPDFIndRef>(pages)) {
    PagesRef = ref;
    pages = Reader->GetObject(ref->ObjectNumber);
  }
  PagesDict = PDFCast<TPDFDictionary>(pages);
  if (PagesDict && PagesDict->GetTypeName() == "Pages") {
    if (auto* count = PDFCast<TPDFNumeric>(Resolved(PagesDict->GetValue("Count", false))))
      PageCount = static_cast<int32_t>(std::clamp<int64_t>(count->GetInteger(), INT32_MIN, INT32_MAX));
  }
}

// FieldCount counts only the top-level entries of /Fields.
void TSmartPDFInfo::ReadAcroForm() {
  AcroFormDict = nullptr;
  FieldCount = 0;
  if (!RootDict) return;
  AcroFormDict = PDFCast<TPDFDictionary>(Resolved(RootDict->GetValue("AcroForm", false)));
  if (!AcroFormDict) return;
  if (auto* fields = PDFCast<TPDFArray>(Resolved(AcroFormDict->GetValue("Fields", false))))
    FieldCount = fields->GetCount();
}

// Uses the first string of the latest trailer's /ID. A missing /ID or a non-string first item
// leaves Text empty.
void TSmartPDFInfo::GetFirstID(std::string& Text) {
  Text.clear();
  TPDFDictionary* t = Reader->LatestTrailer();
  auto* id = t ? PDFCast<TPDFArray>(t->GetValue("ID", false)) : nullptr;
  if (!id || id->GetCount() < 1) return;
  if (auto* s = PDFCast<TPDFString>(id->GetItem(0))) Text = s->GetValue();
}

// The file counts as encrypted if any trailer has /Encrypt. Only known /Filter, /V, /R and
// crypt-method combinations fill in V, R and the key strings. Any other combination keeps just P
// and EncryptMetadata.
void TSmartPDFInfo::ReadEncryptDictionary() {
  Encryption = TSmartPDFEncryption{};
  EncryptDict = nullptr;
  Encrypted = 0;
  bool present = false;
  for (TPDFDictionary* t : Reader->Trailers())
    if (t && t->GetValue("Encrypt", false)) present = true;
  if (!present) return;
  EncryptDict = Reader->TrailerDictionary("Encrypt");
  TPDFDictionary* dict = EncryptDict;
  const auto* v = dict ? PDFCast<TPDFNumeric>(dict->GetValue("V", false)) : nullptr;
  // Only a direct, nonzero /V gives 1. An unresolvable dictionary or a zero, indirect or missing
  // /V gives 2.
  Encrypted = v && v->GetValue() != 0 ? 1 : 2;
  if (!dict) return;

  const std::string filter = DirectName(dict->GetValue("Filter", false));
  const int32_t ver = DirectInteger(dict, "V");
  const int32_t rev = DirectInteger(dict, "R");
  const int32_t length = DirectInteger(dict, "Length");
  const int32_t p = DirectInteger(dict, "P");
  TSmartPDFEncryption e;
  if (const auto* meta = PDFCast<TPDFBoolean>(dict->GetValue("EncryptMetadata", false))) e.EncryptMetadata = meta->GetValue();
  e.P = p;
  bool supported = false;
  if (filter == "Standard") {
    if ((ver == 1 || ver == 2) && (rev == 2 || rev == 3)) {
      // V1 is fixed at 40 bits. A V2 dictionary without a numeric /Length also gets 40 but is
      // flagged, so CheckEither can retry with 128.
      e.LengthGiven = ver == 1 || PDFCast<TPDFNumeric>(dict->GetValue("Length", false)) != nullptr;
      e.Length = ver == 1 ? 40 : (e.LengthGiven ? length : 40);
      e.Algorithm = 0;
      supported = true;
    } else if ((ver == 4 && rev == 4) || (ver == 5 && (rev == 5 || rev == 6))) {
      // The crypt filter named by /StmF (else /StrF); /Identity or an absent name leaves that kind
      // of data plain.
      const std::string stmF = DirectName(dict->GetValue("StmF", false));
      const std::string strF = DirectName(dict->GetValue("StrF", false));
      const bool effGiven = dict->GetValue("EFF", false) != nullptr;
      const std::string eff = DirectName(dict->GetValue("EFF", false));
      e.StreamsEncrypted = !stmF.empty() && stmF != "Identity";
      e.StringsEncrypted = !strF.empty() && strF != "Identity";
      // A missing /EFF makes embedded files follow the stream setting.
      e.EmbeddedFilesEncrypted = effGiven ? (!eff.empty() && eff != "Identity") : e.StreamsEncrypted;
      // The crypt filter read is the first encrypted kind among streams, strings and embedded
      // files. When none is encrypted, /StdCF is read.
      const std::string name = e.StreamsEncrypted ? stmF
                               : e.StringsEncrypted ? strF
                               : e.EmbeddedFilesEncrypted ? eff
                                                          : std::string("StdCF");
      const auto* cf = PDFCast<TPDFDictionary>(Resolved(dict->GetValue("CF", false)));
      const auto* f = cf ? PDFCast<TPDFDictionary>(Resolved(cf->GetValue(name, false))) : nullptr;
      const std::string cfm = f ? DirectName(f->GetValue("CFM", false)) : std::string();
      const bool cfLengthGiven = f && PDFCast<TPDFNumeric>(f->GetValue("Length", false));
      const int32_t cfLength = f ? DirectInteger(f, "Length") : 0;
      if (ver == 4 && (cfm == "V2" || cfm == "AESV2")) {
        e.Algorithm = cfm == "AESV2" ? 1 : 0;
        // /Length counts bytes; values of 40 and more are bits (some writers put 128 there).
        int32_t bits = cfLengthGiven && cfLength > 0 ? (cfLength >= 40 ? cfLength : cfLength * 8) : 0;
        if (bits == 0) bits = e.Algorithm == 1 ? 128 : (length > 0 ? length : 40);
        // AESV2 is fixed at 128 bits whatever the lengths say.
        e.Length = e.Algorithm == 1 ? 128 : bits;
        supported = true;
      } else if (ver == 5 && cfm == "AESV3") {
        e.Algorithm = 1;
        // AESV3 lengths are stored in bytes, so 256 bits becomes 32. That 32 is what makes
        // DeriveStrength choose AES-256.
        e.Length = cfLengthGiven ? cfLength : 32;
        if (e.Length == 256) e.Length = 32;
        supported = true;
      } else if (ver == 4 && !e.StreamsEncrypted && !e.StringsEncrypted && !e.EmbeddedFilesEncrypted) {
        e.Length = 128;
        supported = true;
      }
    }
  }
  if (supported) {
    e.V = ver;
    e.R = rev;
    e.O = DirectString(dict, "O");
    e.U = DirectString(dict, "U");
    // /OE, /UE and /Perms exist only for V5 files.
    if (ver == 5) {
      e.OE = DirectString(dict, "OE");
      e.UE = DirectString(dict, "UE");
      e.Perms = DirectString(dict, "Perms");
    }
  }
  Encryption = e;
}

// Keeps the crypt's ID in step with the trailer, because revision 2 to 4 keys depend on it.
void TSmartPDFInfo::OnRefreshID(TSmartPDFReader&) {
  std::string id;
  GetFirstID(id);
  if (Crypt) Crypt->ID = id;
}

// Object streams are decrypted whole with generation 0. The objects inside are then plain in
// memory, which StringsEncryptedInMemory relies on.
void TSmartPDFInfo::OnDecryptObjectStream(int32_t ObjectNumber, TPDFStream* Stream) {
  if (Crypt && Crypt->Encrypted == 1) Crypt->DecryptObject(Crypt->GetObjectKey(ObjectNumber, 0), Stream);
}
