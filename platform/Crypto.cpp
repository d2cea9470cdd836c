#include "platform/Crypto.h"

// OpenSSL is loaded when a digest is first asked for (a signature), not linked: a program that
// only opens documents never loads or relocates it. Random bytes come from the kernel's generator
// (getrandom), which is what OpenSSL seeds itself from, so drawing them wakes no library either.
#include <openssl/evp.h>

#include <dlfcn.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// The entry points used, resolved together: all of them, or none.
struct TLibCrypto {
  decltype(&::EVP_MD_CTX_new) MdCtxNew = nullptr;
  decltype(&::EVP_MD_CTX_free) MdCtxFree = nullptr;
  decltype(&::EVP_DigestInit_ex) DigestInit = nullptr;
  decltype(&::EVP_DigestUpdate) DigestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) DigestFinal = nullptr;
  decltype(&::EVP_sha1) Sha1 = nullptr;
  bool Loaded = false;
};

template <class T>
bool Resolve(void* Library, const char* Name, T& Slot) {
  Slot = reinterpret_cast<T>(dlsym(Library, Name));
  return Slot != nullptr;
}

const TLibCrypto& LibCrypto() {
  static TLibCrypto lib;
  static std::once_flag once;
  std::call_once(once, [] {
    // The library of the OpenSSL 3 ABI that the headers describe; kept loaded for the process.
    void* handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    TLibCrypto found;
    if (Resolve(handle, "EVP_MD_CTX_new", found.MdCtxNew) && Resolve(handle, "EVP_MD_CTX_free", found.MdCtxFree) &&
        Resolve(handle, "EVP_DigestInit_ex", found.DigestInit) &&
        Resolve(handle, "EVP_DigestUpdate", found.DigestUpdate) &&
        Resolve(handle, "EVP_DigestFinal_ex", found.DigestFinal) && Resolve(handle, "EVP_sha1", found.Sha1)) {
      found.Loaded = true;
      lib = found;
    } else {
      dlclose(handle);
    }
  });
  return lib;
}

}  // namespace

bool CryptoLibraryLoaded() { return LibCrypto().Loaded; }

THash::THash(THashAlgorithm Algorithm) {
  const TLibCrypto& lib = LibCrypto();
  if (!lib.Loaded) return;
  const EVP_MD* md = nullptr;
  switch (Algorithm) {
    case THashAlgorithm::SHA1: md = lib.Sha1(); break;
  }
  if (md == nullptr) return;
  ctx_ = lib.MdCtxNew();
  if (ctx_ != nullptr && lib.DigestInit(ctx_, md, nullptr) != 1) {
    lib.MdCtxFree(ctx_);
    ctx_ = nullptr;
  }
}

THash::~THash() {
  if (ctx_ != nullptr) LibCrypto().MdCtxFree(ctx_);
}

bool THash::Update(const void* Data, std::size_t Count) {
  if (ctx_ == nullptr || failed_) return false;
  if (Count > 0 && LibCrypto().DigestUpdate(ctx_, Data, Count) != 1) failed_ = true;
  return !failed_;
}

std::string THash::Final() {
  if (ctx_ == nullptr || failed_) return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  failed_ = true;  // the context is spent either way
  if (LibCrypto().DigestFinal(ctx_, md, &len) != 1) return {};
  return std::string(reinterpret_cast<const char*>(md), len);
}

bool CryptoRandomBytes(void* Buffer, std::size_t Count) {
  auto* p = static_cast<unsigned char*>(Buffer);
  std::size_t done = 0;
  while (done < Count) {
    // Blocks only until the kernel's generator was seeded once after boot.
    const ssize_t n = getrandom(p + done, Count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::memset(Buffer, 0, Count);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void SecureWipe(void* Buffer, std::size_t Count) {
  if (Buffer != nullptr && Count > 0) explicit_bzero(Buffer, Count);
}

}  // namespace plat
