#pragma once
// The platform's cryptography service: digests that the engine does not compute itself (SHA-1 of
// signed byte ranges) through OpenSSL 3, loaded on first use; the operating system's random
// bytes; and wiping secrets.
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace plat {

enum class THashAlgorithm { SHA1 };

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
  // The digest (20 bytes for SHA-1); empty on failure. Ends the hash.
  std::string Final();

 private:
  evp_md_ctx_st* ctx_ = nullptr;
  bool failed_ = false;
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
