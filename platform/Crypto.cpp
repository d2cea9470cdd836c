#include "platform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

namespace plat {

namespace {
const EVP_MD* DigestOf(THashAlgorithm Algorithm) {
  switch (Algorithm) {
    case THashAlgorithm::SHA1: return EVP_sha1();
  }
  return nullptr;
}
}  // namespace

THash::THash(THashAlgorithm Algorithm) {
  const EVP_MD* md = DigestOf(Algorithm);
  if (md == nullptr) return;
  ctx_ = EVP_MD_CTX_new();
  if (ctx_ != nullptr && EVP_DigestInit_ex(ctx_, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = nullptr;
  }
}

THash::~THash() { EVP_MD_CTX_free(ctx_); }

bool THash::Update(const void* Data, std::size_t Count) {
  if (ctx_ == nullptr || failed_) return false;
  if (Count > 0 && EVP_DigestUpdate(ctx_, Data, Count) != 1) failed_ = true;
  return !failed_;
}

std::string THash::Final() {
  if (ctx_ == nullptr || failed_) return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  failed_ = true;  // the context is spent either way
  if (EVP_DigestFinal_ex(ctx_, md, &len) != 1) return {};
  return std::string(reinterpret_cast<const char*>(md), len);
}

bool CryptoRandomBytes(void* Buffer, std::size_t Count) {
  auto* p = static_cast<unsigned char*>(Buffer);
  while (Count > 0) {
    int n = Count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(Count);
    if (RAND_bytes(p, n) != 1) {
      std::memset(Buffer, 0, static_cast<std::size_t>(p - static_cast<unsigned char*>(Buffer)) + Count);
      return false;
    }
    p += n;
    Count -= static_cast<std::size_t>(n);
  }
  return true;
}

void SecureWipe(void* Buffer, std::size_t Count) {
  if (Buffer != nullptr && Count > 0) OPENSSL_cleanse(Buffer, Count);
}

}  // namespace plat
