/*
 * Derives and checks the keys of the standard security handler. For revisions 2 to 4, an MD5 file
 * key is built from the padded password, /O, /P and the first /ID string, and a password is
 * checked by recomputing /U from that key. An owner check first recovers the user password from /O
 * with RC4 and then runs the user check. Revisions 5 and 6 hash the password with salts stored in
 * /U and /O, then unwrap the file key from /UE or /OE with AES. Intermediate secrets live in
 * TSecret holders, so they are wiped when replaced or dropped.
 */
#include "engine/security/OrvelPDFSecurityKeys.h"

#include <algorithm>
#include <cstring>

#include "engine/security/OrvelPDFAES.h"
#include "engine/security/OrvelPDFMD5.h"
#include "engine/security/OrvelPDFRC4.h"
#include "engine/security/OrvelPDFSHA2.h"
#include "platform/Crypto.h"
#include "platform/Random.h"

// The 32 bytes that follow a password shorter than 32 bytes in PadPassword32; they are used
// exactly as given.
const std::array<uint8_t, 32> PDFPasswordPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

namespace {

// A byte string that is wiped when it goes.
class TSecret {
 public:
  TSecret() = default;
  explicit TSecret(std::string Value) : Value_(std::move(Value)) {}
  // Copying is deleted, so a secret's bytes exist only in the one holder that wipes them.
  TSecret(const TSecret&) = delete;
  TSecret& operator=(const TSecret&) = delete;
  // Because the destructor wipes, every early return in the derivations below still clears the
  // intermediates.
  ~TSecret() { plat::SecureWipe(Value_); }
  std::string& operator*() { return Value_; }
  std::string* operator->() { return &Value_; }
  // The old value is wiped before the new one is taken, which clears each round's digest in the
  // iterated hashes.
  void Assign(std::string Value) {
    plat::SecureWipe(Value_);
    Value_ = std::move(Value);
  }

 private:
  std::string Value_;
};

std::string MD5Bytes(std::string_view Data) {
  TMD5Digest d;
  ComputeMD5(Data, d);
  std::string out = CopyDigestToString(d);
  // The digest array is wiped too, since only the returned string should hold the result.
  plat::SecureWipe(d.data(), d.size());
  return out;
}

std::string PaddingString() { return std::string(reinterpret_cast<const char*>(PDFPasswordPadding.data()), 32); }

std::string XorKey(std::string_view Key, uint8_t Value) {
  std::string out(Key);
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ Value);
  return out;
}

// Writes the low Bytes bytes of Value, least significant first; Value 0x00ABCDEF with 3 bytes
// gives EF CD AB.
void AppendLE(std::string& Out, uint32_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

// The first N bytes, or all of S when it is shorter.
std::string_view Head(std::string_view S, std::size_t N) { return S.substr(0, std::min(N, S.size())); }

std::string CutPassword(std::string_view Password) {
  return std::string(Head(Password, AES256MaxPasswordBytes));
}

const std::string& ZeroIV() {
  static const std::string iv(16, '\0');
  return iv;
}

}  // namespace

// Keeps at most 32 bytes of the password and fills up to 32 from the pad: a 5-byte password takes
// the first 27 pad bytes, and a 40-byte one is cut to 32 with none.
std::string PadPassword32(std::string_view Password) {
  std::string out(Head(Password, 32));
  out.append(reinterpret_cast<const char*>(PDFPasswordPadding.data()), 32 - out.size());
  return out;
}

// Every byte is compared and the XORs are ORed together, so the time depends only on the length;
// strings of different lengths return false at once.
bool SecureEqual(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  uint8_t diff = 0;
  for (std::size_t i = 0; i < A.size(); ++i) diff |= static_cast<uint8_t>(A[i] ^ B[i]);
  return diff == 0;
}

// ---- Revisions 2-4 ------------------------------------------------------------------------

int32_t RC4KeyBytesFor(int32_t Revision, int32_t KeyBits) {
  // Revision 2 is always 5 bytes; later revisions take KeyBits/8 clamped to 5..16, so 128 gives
  // 16, 40 gives 5 and 200 gives 16.
  if (Revision <= 2) return 5;
  return std::clamp(KeyBits / 8, 5, 16);
}

std::string ComputeOwnerKeyR2to4(std::string_view OwnerPassword, std::string_view UserPassword,
                                 int32_t Revision, int32_t KeyBytes) {
  const int32_t n = Revision <= 2 ? 5 : std::clamp(KeyBytes, 5, 16);
  // An empty owner password falls back to the user password, matching what the writer stores.
  TSecret padded(PadPassword32(OwnerPassword.empty() ? UserPassword : OwnerPassword));
  TSecret d(MD5Bytes(*padded));
  // Revision 3 and up rehash the whole 16-byte digest 50 more times before truncating to n.
  if (Revision >= 3)
    for (int i = 0; i < 50; ++i) d.Assign(MD5Bytes(*d));
  return d->substr(0, static_cast<std::size_t>(n));
}

std::string ComputeOValueR2to4(std::string_view OwnerPassword, std::string_view UserPassword,
                               int32_t Revision, int32_t KeyBytes) {
  TSecret key(ComputeOwnerKeyR2to4(OwnerPassword, UserPassword, Revision, KeyBytes));
  TSecret user(PadPassword32(UserPassword));
  // /O is the padded user password under the owner key; revision 3 and up add 19 more RC4 passes,
  // pass i using the key with every byte XORed with i.
  std::string o = ApplyRC4(*key, *user);
  if (Revision >= 3) {
    for (uint8_t i = 1; i <= 19; ++i) {
      TSecret k(XorKey(*key, i));
      o = ApplyRC4(*k, o);
    }
  }
  return o;
}

std::string ComputeFileKeyR2to4(std::string_view UserPassword, const TPDFRC4KeyParams& Params) {
  const int32_t n = Params.Revision <= 2 ? 5 : std::clamp(Params.KeyBytes, 5, 16);
  // MD5 input: padded password, the first 32 bytes of /O, /P as 4 little-endian bytes, and the
  // first /ID string. Revision 4 with unencrypted metadata appends four 0xFF bytes.
  TSecret input(PadPassword32(UserPassword));
  input->append(Head(Params.O, 32));
  AppendLE(*input, static_cast<uint32_t>(Params.P), 4);
  input->append(Params.ID0);
  if (Params.Revision >= 4 && !Params.EncryptMetadata) input->append(4, '\xFF');
  TSecret d(MD5Bytes(*input));
  if (Params.Revision >= 3)
    for (int i = 0; i < 50; ++i) d.Assign(MD5Bytes(Head(*d, static_cast<std::size_t>(n))));
  return d->substr(0, static_cast<std::size_t>(n));
}

std::string ComputeUValueR2to4(std::string_view FileKey, int32_t Revision, std::string_view ID0) {
  // An empty key yields an empty U, which the length check in CheckUserPasswordR2to4 then rejects.
  if (FileKey.empty()) return {};
  if (Revision <= 2) return ApplyRC4(FileKey, PaddingString());
  // For revision 3 and up, MD5 of the pad plus the first /ID string goes through 20 RC4 passes;
  // the 16-byte result is extended with 16 zero bytes to 32.
  std::string u = ApplyRC4(FileKey, MD5Bytes(PaddingString() + std::string(ID0)));
  for (uint8_t i = 1; i <= 19; ++i) {
    TSecret k(XorKey(FileKey, i));
    u = ApplyRC4(*k, u);
  }
  u.append(16, '\0');
  return u;
}

std::optional<std::string> CheckUserPasswordR2to4(std::string_view Password, std::string_view U,
                                                  const TPDFRC4KeyParams& Params) {
  TSecret key(ComputeFileKeyR2to4(Password, Params));
  const std::string computed = ComputeUValueR2to4(*key, Params.Revision, Params.ID0);
  // Revision 2 compares all 32 bytes of /U; later revisions compare only the first 16, because
  // only those come from the key.
  const std::size_t compare = Params.Revision <= 2 ? 32 : 16;
  if (U.size() < compare || computed.size() < compare) return std::nullopt;
  if (!SecureEqual(Head(computed, compare), Head(U, compare))) return std::nullopt;
  // A match returns the file key, which the caller then uses as the key in force.
  return *key;
}

std::string RecoverUserPasswordR2to4(std::string_view OwnerPassword, const TPDFRC4KeyParams& Params) {
  // The owner password is passed as both arguments, so an empty owner password is padded as empty.
  TSecret key(ComputeOwnerKeyR2to4(OwnerPassword, OwnerPassword, Params.Revision, Params.KeyBytes));
  std::string user(Head(Params.O, 32));
  if (Params.Revision <= 2) return ApplyRC4(*key, user);
  // Undoes the passes of ComputeOValueR2to4 in reverse order, XOR value 19 down to 0 (0 leaves the
  // key unchanged); RC4 applied twice with one key restores the input.
  for (int i = 19; i >= 0; --i) {
    TSecret k(XorKey(*key, static_cast<uint8_t>(i)));
    // Each intermediate moves into a TSecret so it is wiped once the next pass is computed.
    TSecret previous(std::move(user));
    user = ApplyRC4(*k, *previous);
  }
  return user;
}

std::optional<std::string> CheckOwnerPasswordR2to4(std::string_view Password, std::string_view U,
                                                   const TPDFRC4KeyParams& Params) {
  // The recovered bytes are the padded user password, so the user check yields the file key
  // exactly when the owner password was right.
  TSecret user(RecoverUserPasswordR2to4(Password, Params));
  return CheckUserPasswordR2to4(*user, U, Params);
}

// ---- Revisions 5 and 6 --------------------------------------------------------------------

std::string ComputeHashR5R6(std::string_view Password, std::string_view Salt, std::string_view Extra,
                            int32_t Revision) {
  const std::string_view pw = Head(Password, AES256MaxPasswordBytes);
  TSecret input{std::string(pw)};
  input->append(Salt);
  input->append(Extra);
  TSHA256Digest d256;
  ComputeSHA256(*input, d256);
  TSecret k{std::string(reinterpret_cast<const char*>(d256.data()), d256.size())};
  plat::SecureWipe(d256.data(), d256.size());
  // Revision 5 ends after a single SHA-256 of the password, salt and extra input.
  if (Revision < 6) return *k;

  // Algorithm 2.B.
  TSecret k1, e;
  // Revision 6 runs at least 64 rounds and then continues while the last byte of E exceeds round
  // minus 32. For example, after round 63 a last byte of 40 exceeds 32, so round 64 runs. The left
  // test ensures E is filled before back() is read.
  for (int round = 0; round < 64 || static_cast<uint8_t>(e->back()) > round - 32; ++round) {
    TSecret block{std::string(pw)};
    block->append(*k);
    block->append(Extra);
    k1->clear();
    // K1 is 64 copies of the password, K and Extra, so its length is a multiple of 64.
    k1->reserve(block->size() * 64);
    for (int i = 0; i < 64; ++i) k1->append(*block);
    // AES-128 in CBC mode without padding; the key is the first 16 bytes of K and the IV is the
    // next 16.
    e.Assign(EncryptAESCBCRaw(std::string_view(*k).substr(0, 16), std::string_view(*k).substr(16, 16), *k1));
    plat::SecureWipe(*k1);
    if (e->size() < 16) return {};  // cannot happen: K1 is a whole number of blocks
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<uint8_t>((*e)[static_cast<std::size_t>(i)]);
    // The sum of E's first 16 bytes mod 3 picks the digest; a sum of 100 gives 1, so SHA-384. K
    // may become 32, 48 or 64 bytes, and only its first 32 bytes are returned.
    switch (sum % 3) {
      case 0: {
        TSHA256Digest d;
        ComputeSHA256(*e, d);
        k.Assign(std::string(reinterpret_cast<const char*>(d.data()), d.size()));
        plat::SecureWipe(d.data(), d.size());
        break;
      }
      case 1: {
        TSHA384Digest d;
        ComputeSHA384(*e, d);
        k.Assign(std::string(reinterpret_cast<const char*>(d.data()), d.size()));
        plat::SecureWipe(d.data(), d.size());
        break;
      }
      default: {
        TSHA512Digest d;
        ComputeSHA512(*e, d);
        k.Assign(std::string(reinterpret_cast<const char*>(d.data()), d.size()));
        plat::SecureWipe(d.data(), d.size());
        break;
      }
    }
  }
  return k->substr(0, 32);
}

std::optional<std::string> CheckUserPasswordAES256(std::string_view Password, std::string_view U,
                                                   std::string_view UE, int32_t Revision) {
  // /U must hold the 32-byte hash, an 8-byte validation salt at 32 and an 8-byte key salt at 40;
  // /UE is the 32-byte wrapped file key.
  if (U.size() < 48 || UE.size() != 32) return std::nullopt;
  const std::string hash = ComputeHashR5R6(Password, U.substr(32, 8), {}, Revision);
  if (!SecureEqual(hash, U.substr(0, 32))) return std::nullopt;
  TSecret intermediate(ComputeHashR5R6(Password, U.substr(40, 8), {}, Revision));
  std::string key = DecryptAESCBCRaw(*intermediate, ZeroIV(), UE);
  if (key.size() != 32) return std::nullopt;
  return key;
}

std::optional<std::string> CheckOwnerPasswordAES256(std::string_view Password, std::string_view O,
                                                    std::string_view OE, std::string_view U, int32_t Revision) {
  if (O.size() < 48 || U.size() < 48 || OE.size() != 32) return std::nullopt;
  const std::string_view u48 = U.substr(0, 48);
  // Owner hashes take the first 48 bytes of /U as extra input, which binds /O to this /U.
  const std::string hash = ComputeHashR5R6(Password, O.substr(32, 8), u48, Revision);
  if (!SecureEqual(hash, O.substr(0, 32))) return std::nullopt;
  TSecret intermediate(ComputeHashR5R6(Password, O.substr(40, 8), u48, Revision));
  std::string key = DecryptAESCBCRaw(*intermediate, ZeroIV(), OE);
  if (key.size() != 32) return std::nullopt;
  return key;
}

TPDFAES256Material::~TPDFAES256Material() { plat::SecureWipe(FileKey); }

TPDFAES256Material ComputeAES256Material(std::string_view OwnerPassword, std::string_view UserPassword,
                                         int32_t P, bool EncryptMetadata, int32_t Revision,
                                         plat::Random& Source) {
  TPDFAES256Material m;
  // Each encryption gets a fresh random 32-byte file key.
  m.FileKey = Source.Bytes(32);
  TSecret userSecret(CutPassword(UserPassword)), ownerSecret(CutPassword(OwnerPassword));
  const std::string& user = *userSecret;
  const std::string& owner = *ownerSecret;

  const std::string userSalts = Source.Bytes(16);
  // /U is the 32-byte hash followed by both salts, 48 bytes in all.
  m.U = ComputeHashR5R6(user, userSalts.substr(0, 8), {}, Revision) + userSalts;
  {
    TSecret intermediate(ComputeHashR5R6(user, userSalts.substr(8, 8), {}, Revision));
    m.UE = EncryptAESCBCRaw(*intermediate, ZeroIV(), m.FileKey);
  }
  const std::string ownerSalts = Source.Bytes(16);
  // /O is built after /U because its hashes need the finished U.
  m.O = ComputeHashR5R6(owner, ownerSalts.substr(0, 8), m.U, Revision) + ownerSalts;
  {
    TSecret intermediate(ComputeHashR5R6(owner, ownerSalts.substr(8, 8), m.U, Revision));
    m.OE = EncryptAESCBCRaw(*intermediate, ZeroIV(), m.FileKey);
  }
  m.Perms = ComputePermsValue(m.FileKey, P, EncryptMetadata, Source);
  return m;
}

std::string ComputePermsValue(std::string_view FileKey, int32_t P, bool EncryptMetadata, plat::Random& Source) {
  std::string block;
  // The 16-byte block is P as 4 little-endian bytes, four 0xFF bytes, 'T' or 'F', "adb" and 4
  // random bytes; it is encrypted with the file key as one AES block.
  AppendLE(block, static_cast<uint32_t>(P), 4);
  block.append(4, '\xFF');
  block += EncryptMetadata ? 'T' : 'F';
  block += "adb";
  block += Source.Bytes(4);
  return EncryptAESCBCRaw(FileKey, ZeroIV(), block);
}

std::optional<int32_t> ReadPermsValue(std::string_view FileKey, std::string_view Perms) {
  if (Perms.size() < 16) return std::nullopt;
  const std::string block = DecryptAESCBCRaw(FileKey, ZeroIV(), Perms.substr(0, 16));
  // The "adb" marker at bytes 9 to 11 is the only sign that the key decrypted /Perms; only the
  // first 4 bytes, P, are returned.
  if (block.size() != 16 || block.compare(9, 3, "adb") != 0) return std::nullopt;
  uint32_t p = 0;
  for (int i = 0; i < 4; ++i) p |= static_cast<uint32_t>(static_cast<uint8_t>(block[static_cast<std::size_t>(i)])) << (8 * i);
  return static_cast<int32_t>(p);
}

int32_t StricterPermissions(int32_t DictP, std::optional<int32_t> PermsP) {
  if (!PermsP) return DictP;
  // Inside PermissionBitsMask a bit survives only if both values set it; bits outside the mask
  // come from DictP. If DictP allows printing and PermsP does not, printing is cleared.
  return static_cast<int32_t>(static_cast<uint32_t>(DictP) & (static_cast<uint32_t>(*PermsP) | ~PermissionBitsMask));
}

bool PermissionsDiffer(int32_t DictP, std::optional<int32_t> PermsP) {
  return PermsP && ((static_cast<uint32_t>(DictP) ^ static_cast<uint32_t>(*PermsP)) & PermissionBitsMask) != 0;
}

// ---- Object keys ---------------------------------------------------------------------------

std::string ComputeObjectKeyR2to4(std::string_view FileKey, int32_t Number, int32_t Generation, bool Aes) {
  if (FileKey.empty()) return {};
  TSecret input{std::string(FileKey)};
  // The low 3 bytes of the object number and the low 2 of the generation, little-endian; AES keys
  // then add "sAlT".
  AppendLE(*input, static_cast<uint32_t>(Number), 3);
  AppendLE(*input, static_cast<uint32_t>(Generation), 2);
  if (Aes) input->append("sAlT");
  TSecret d(MD5Bytes(*input));
  // The length is the file key length plus 5, capped at 16: a 5-byte key gives 10 bytes, and a
  // 16-byte key gives 16.
  return d->substr(0, std::min<std::size_t>(FileKey.size() + 5, 16));
}
