#pragma once
// Key and password algorithms of the PDF standard security handler (ISO 32000-1 7.6.3 and
// ISO 32000-2 7.6.4), as pure functions over byte strings. They hold no state: callers keep the
// values of the encryption dictionary and commit a key only when a check succeeded. Every
// intermediate secret is wiped before the function returns.
//
// Revisions 2-4 (RC4 and AES-128): the file key is MD5-based (algorithm 2), /O and /U are RC4
// values (algorithms 3-5). The steps follow the revision: revision 2 takes a 5-byte key, a single
// MD5 and a single RC4 pass and compares /U in full; revision 3 and later take 50 extra MD5 rounds,
// 19 extra RC4 passes and compare the first 16 bytes of /U, whatever the key length.
// Revisions 5 and 6 (AES-256): the file key is random and stored encrypted in /UE and /OE; /U and
// /O carry a validation hash and two salts (algorithms 2.A, 2.B, 8-10).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {
class Random;
}

// The 32-byte password padding of ISO 32000-1, algorithm 2.
extern const std::array<uint8_t, 32> PDFPasswordPadding;

// The password cut to 32 bytes and filled up with the padding.
std::string PadPassword32(std::string_view Password);

// ---- Revisions 2-4 ------------------------------------------------------------------------

// Parameters of the MD5-based derivations shared by every password check of one file.
struct TPDFRC4KeyParams {
  int32_t Revision = 2;          // /R: 2, 3 or 4
  int32_t KeyBytes = 5;          // key length in bytes (5 to 16); revision 2 always uses 5
  std::string O;                 // /O as read (the first 32 bytes enter the key)
  int32_t P = 0;                 // /P as a 32-bit value
  std::string ID0;               // the first string of the trailer's /ID (may be empty)
  bool EncryptMetadata = true;   // /EncryptMetadata (revision 4 only changes the key when false)
};

// Key length in bytes that revision Revision uses for a key of KeyBits bits: 5 for revision 2,
// else KeyBits / 8 clamped to 5..16.
int32_t RC4KeyBytesFor(int32_t Revision, int32_t KeyBits);

// Algorithm 3 steps a-d: the RC4 key made from the owner password (the user password stands in
// for an empty owner password).
std::string ComputeOwnerKeyR2to4(std::string_view OwnerPassword, std::string_view UserPassword,
                                 int32_t Revision, int32_t KeyBytes);
// Algorithm 3: the /O value (32 bytes).
std::string ComputeOValueR2to4(std::string_view OwnerPassword, std::string_view UserPassword,
                               int32_t Revision, int32_t KeyBytes);
// Algorithm 2: the file key from a user password (or the 32 padded bytes recovered from /O).
std::string ComputeFileKeyR2to4(std::string_view UserPassword, const TPDFRC4KeyParams& Params);
// Algorithms 4 and 5: the /U value of a file key (32 bytes; for revision 3 and later the last 16
// bytes are zero).
std::string ComputeUValueR2to4(std::string_view FileKey, int32_t Revision, std::string_view ID0);

// Algorithm 6: the file key when Password is the user password of a file whose /U is U, else
// nothing. Revision 2 compares all 32 bytes of /U, later revisions the first 16.
std::optional<std::string> CheckUserPasswordR2to4(std::string_view Password, std::string_view U,
                                                  const TPDFRC4KeyParams& Params);
// Algorithm 7: the padded user password recovered from /O with the owner password.
std::string RecoverUserPasswordR2to4(std::string_view OwnerPassword, const TPDFRC4KeyParams& Params);
// Algorithm 7: the file key when Password is the owner password, else nothing.
std::optional<std::string> CheckOwnerPasswordR2to4(std::string_view Password, std::string_view U,
                                                   const TPDFRC4KeyParams& Params);

// ---- Revisions 5 and 6 --------------------------------------------------------------------

// Passwords of revisions 5 and 6 enter the hashes cut to 127 bytes.
constexpr std::size_t AES256MaxPasswordBytes = 127;

// The hash of algorithm 2.A (revision 5: one SHA-256) or 2.B (revision 6) of Password (cut to 127
// bytes), Salt and Extra (the first 48 bytes of /U for owner hashes, else empty). 32 bytes.
std::string ComputeHashR5R6(std::string_view Password, std::string_view Salt, std::string_view Extra,
                            int32_t Revision);

// Algorithm 11 and the user half of algorithm 2.A: the 32-byte file key when Password is the user
// password, else nothing. /U must hold at least 48 bytes and /UE exactly 32.
std::optional<std::string> CheckUserPasswordAES256(std::string_view Password, std::string_view U,
                                                   std::string_view UE, int32_t Revision);
// Algorithm 12 and the owner half of algorithm 2.A. /O and /U at least 48 bytes, /OE 32.
std::optional<std::string> CheckOwnerPasswordAES256(std::string_view Password, std::string_view O,
                                                    std::string_view OE, std::string_view U, int32_t Revision);

// The values a revision 5 or 6 encryption dictionary carries.
struct TPDFAES256Material {
  std::string FileKey;  // 32 bytes
  std::string U, UE, O, OE, Perms;
  TPDFAES256Material() = default;
  TPDFAES256Material(const TPDFAES256Material&) = default;
  TPDFAES256Material& operator=(const TPDFAES256Material&) = default;
  ~TPDFAES256Material();  // wipes the key
};

// Algorithms 8-10 with a new random file key and new salts drawn from Source. Empty passwords are
// allowed; the caller decides what stands in for an empty owner password.
TPDFAES256Material ComputeAES256Material(std::string_view OwnerPassword, std::string_view UserPassword,
                                         int32_t P, bool EncryptMetadata, int32_t Revision,
                                         plat::Random& Source);
// Algorithm 10: the /Perms block (16 bytes) of P, encrypted with the file key. Filler drawn
// from Source.
std::string ComputePermsValue(std::string_view FileKey, int32_t P, bool EncryptMetadata, plat::Random& Source);
// Algorithm 13 (the check part): the /P stored in /Perms when it decrypts with FileKey to a block
// whose "adb" marker sits at bytes 9-11, else nothing.
std::optional<int32_t> ReadPermsValue(std::string_view FileKey, std::string_view Perms);

// The permission bits of /P (print, modify, copy, annotate, fill, accessibility, assemble, print
// at high quality).
constexpr uint32_t PermissionBitsMask = 0xF3C;
// The permission value in force for a document whose /P is DictP and whose /Perms holds PermsP
// (when it decrypted): a permission is granted only when both grant it. ISO 32000-2 asks the two
// to agree; an edited /P must not grant what the encrypted copy withholds, nor the reverse.
int32_t StricterPermissions(int32_t DictP, std::optional<int32_t> PermsP);
// Whether the permission bits of DictP and PermsP differ (false without PermsP).
bool PermissionsDiffer(int32_t DictP, std::optional<int32_t> PermsP);

// ---- Object keys ---------------------------------------------------------------------------

// Algorithm 1: the key of object (Number, Generation) for RC4 (Aes false) or AES-128 (Aes true,
// "sAlT" appended): MD5 of the file key, the low three bytes of the number and the low two bytes
// of the generation, cut to min(file key length + 5, 16) bytes. An empty file key gives an empty key.
std::string ComputeObjectKeyR2to4(std::string_view FileKey, int32_t Number, int32_t Generation, bool Aes);

// Constant-time comparison of two byte strings of the same length.
bool SecureEqual(std::string_view A, std::string_view B);
