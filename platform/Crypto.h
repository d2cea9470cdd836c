#pragma once
// The platform's cryptography service through OpenSSL 3, loaded on first use: digests of file
// ranges (SHA-1, SHA-256), PKCS#12 signing identities and detached CMS signatures; besides, the
// operating system's random bytes and wiping secrets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct evp_md_ctx_st;
struct evp_pkey_st;
struct x509_st;

namespace plat {

enum class THashAlgorithm { SHA1, SHA256 };

// An incremental digest. A hash whose provider refused it is not Valid(); every call on it fails.
// Once a call failed, or after Final, further Update calls fail as well.
class THash {
 public:
  explicit THash(THashAlgorithm Algorithm);
  ~THash();
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;

  bool Valid() const { return ctx_ != nullptr; }
  // Adds Count bytes; false on failure (Count 0 succeeds).
  bool Update(const void* Data, std::size_t Count);
  // The digest (20 bytes for SHA-1, 32 for SHA-256); empty on failure. Ends the hash.
  std::string Final();

 private:
  evp_md_ctx_st* ctx_ = nullptr;
  bool failed_ = false;
};

// A signing identity taken from a PKCS#12 file: the certificate that goes with the file's private
// key, the file's other certificates (its chain), and the key itself. The key is kept in memory
// only and freed (OpenSSL clears it) by Clear and the destructor.
class TSigningIdentity {
 public:
  // Import results (numbered as the signer reports them).
  static constexpr int ImportOk = 0;
  static constexpr int ImportWrongPassword = 3;  // no password given opens the file
  static constexpr int ImportNotPkcs12 = 4;      // the bytes are no PKCS#12 structure (or no library)
  static constexpr int ImportNoKey = 5;          // no certificate that matches a private key

  TSigningIdentity() = default;
  ~TSigningIdentity();
  TSigningIdentity(const TSigningIdentity&) = delete;
  TSigningIdentity& operator=(const TSigningIdentity&) = delete;

  // Reads the PKCS#12 bytes of Blob, trying each UTF-8 password of Passwords in turn (an empty
  // one also as "no password"); the legacy algorithms (RC2, 3DES) of older files are available.
  // Replaces what was held before. One of the Import codes.
  int Import(const std::string& Blob, const std::string* Passwords, std::size_t PasswordCount);
  bool HasKey() const { return key_ != nullptr && cert_ != nullptr; }
  void Clear();
  // DER of the certificate that goes with the key (empty without one).
  std::string CertificateDER() const;
  // Number of further certificates included with the signature.
  std::size_t ChainLength() const { return chain_.size(); }

  // A detached CMS signed-data message (DER) over content whose SHA-256 digest is ContentDigest
  // (32 bytes): digest algorithm SHA-256; signed attributes content type (data), message digest
  // (ContentDigest) and signing time (now); signed with the key's own algorithm (RSA PKCS#1 v1.5
  // or ECDSA); carrying the signing certificate and the chain. No encapsulated content. Empty on
  // failure or for a digest of another length.
  std::string SignDetachedSHA256(const std::string& ContentDigest) const;

 private:
  evp_pkey_st* key_ = nullptr;
  x509_st* cert_ = nullptr;
  std::vector<x509_st*> chain_;
};

// Whether OpenSSL is loaded (it is loaded by the first THash; false when it cannot be loaded, and
// every THash is then not Valid()).
bool CryptoLibraryLoaded();

// Fills Count bytes from the operating system's cryptographically secure generator.
// Returns false (and leaves the buffer zero-filled) when the generator cannot deliver.
bool CryptoRandomBytes(void* Buffer, std::size_t Count);

// Overwrites a secret in a way the compiler cannot drop.
void SecureWipe(void* Buffer, std::size_t Count);
inline void SecureWipe(std::string& Bytes) { SecureWipe(Bytes.data(), Bytes.size()); }

}  // namespace plat
