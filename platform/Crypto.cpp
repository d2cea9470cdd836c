#include "platform/Crypto.h"

// OpenSSL is loaded when a digest, a certificate or a signature is first asked for (signing), not
// linked: a program that only opens documents never loads or relocates it. Random bytes come from the kernel's generator
// (getrandom), which is what OpenSSL seeds itself from, so drawing them wakes no library either.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <dlfcn.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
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
  decltype(&::EVP_sha256) Sha256 = nullptr;
  bool Loaded = false;
};

template <class T>
bool Resolve(void* Library, const char* Name, T& Slot) {
  Slot = reinterpret_cast<T>(dlsym(Library, Name));
  return Slot != nullptr;
}

// The library of the OpenSSL 3 ABI that the headers describe; kept loaded for the process once
// any of its entry points was resolved. nullptr when it cannot be loaded.
void* LibCryptoHandle() {
  static void* handle = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL); });
  return handle;
}

const TLibCrypto& LibCrypto() {
  static TLibCrypto lib;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = LibCryptoHandle();
    if (handle == nullptr) return;
    TLibCrypto found;
    if (Resolve(handle, "EVP_MD_CTX_new", found.MdCtxNew) && Resolve(handle, "EVP_MD_CTX_free", found.MdCtxFree) &&
        Resolve(handle, "EVP_DigestInit_ex", found.DigestInit) &&
        Resolve(handle, "EVP_DigestUpdate", found.DigestUpdate) &&
        Resolve(handle, "EVP_DigestFinal_ex", found.DigestFinal) && Resolve(handle, "EVP_sha1", found.Sha1) &&
        Resolve(handle, "EVP_sha256", found.Sha256)) {
      found.Loaded = true;
      lib = found;
    }
  });
  return lib;
}

// What PKCS#12 import and CMS signing use, resolved together on first use.
struct TLibPkcs {
  decltype(&::d2i_PKCS12) D2iPkcs12 = nullptr;
  decltype(&::PKCS12_free) Pkcs12Free = nullptr;
  decltype(&::PKCS12_mac_present) MacPresent = nullptr;
  decltype(&::PKCS12_verify_mac) VerifyMac = nullptr;
  decltype(&::PKCS12_parse) Parse = nullptr;
  decltype(&::EVP_PKEY_free) PkeyFree = nullptr;
  decltype(&::X509_free) X509Free = nullptr;
  decltype(&::X509_up_ref) X509UpRef = nullptr;
  decltype(&::X509_check_private_key) CheckPrivateKey = nullptr;
  decltype(&::X509_cmp) X509Cmp = nullptr;
  decltype(&::i2d_X509) I2dX509 = nullptr;
  decltype(&::OPENSSL_sk_num) SkNum = nullptr;
  decltype(&::OPENSSL_sk_value) SkValue = nullptr;
  decltype(&::OPENSSL_sk_free) SkFree = nullptr;
  decltype(&::OSSL_PROVIDER_load) ProviderLoad = nullptr;
  decltype(&::OSSL_PROVIDER_unload) ProviderUnload = nullptr;
  decltype(&::CMS_sign) CmsSign = nullptr;
  decltype(&::CMS_add1_signer) CmsAddSigner = nullptr;
  decltype(&::CMS_add1_cert) CmsAddCert = nullptr;
  decltype(&::CMS_signed_add1_attr_by_NID) CmsAddSignedAttr = nullptr;
  decltype(&::CMS_SignerInfo_sign) CmsSignerInfoSign = nullptr;
  decltype(&::i2d_CMS_ContentInfo) I2dCms = nullptr;
  decltype(&::CMS_ContentInfo_free) CmsFree = nullptr;
  decltype(&::OBJ_nid2obj) Nid2Obj = nullptr;
  decltype(&::ERR_clear_error) ErrClear = nullptr;
  decltype(&::EVP_sha256) Sha256 = nullptr;
  bool Loaded = false;
};

const TLibPkcs& LibPkcs() {
  static TLibPkcs lib;
  static std::once_flag once;
  std::call_once(once, [] {
    void* h = LibCryptoHandle();
    if (h == nullptr) return;
    TLibPkcs f;
    const bool all =
        Resolve(h, "d2i_PKCS12", f.D2iPkcs12) && Resolve(h, "PKCS12_free", f.Pkcs12Free) &&
        Resolve(h, "PKCS12_mac_present", f.MacPresent) && Resolve(h, "PKCS12_verify_mac", f.VerifyMac) &&
        Resolve(h, "PKCS12_parse", f.Parse) && Resolve(h, "EVP_PKEY_free", f.PkeyFree) &&
        Resolve(h, "X509_free", f.X509Free) && Resolve(h, "X509_up_ref", f.X509UpRef) &&
        Resolve(h, "X509_check_private_key", f.CheckPrivateKey) && Resolve(h, "X509_cmp", f.X509Cmp) &&
        Resolve(h, "i2d_X509", f.I2dX509) && Resolve(h, "OPENSSL_sk_num", f.SkNum) &&
        Resolve(h, "OPENSSL_sk_value", f.SkValue) && Resolve(h, "OPENSSL_sk_free", f.SkFree) &&
        Resolve(h, "OSSL_PROVIDER_load", f.ProviderLoad) && Resolve(h, "OSSL_PROVIDER_unload", f.ProviderUnload) &&
        Resolve(h, "CMS_sign", f.CmsSign) && Resolve(h, "CMS_add1_signer", f.CmsAddSigner) &&
        Resolve(h, "CMS_add1_cert", f.CmsAddCert) && Resolve(h, "CMS_signed_add1_attr_by_NID", f.CmsAddSignedAttr) &&
        Resolve(h, "CMS_SignerInfo_sign", f.CmsSignerInfoSign) && Resolve(h, "i2d_CMS_ContentInfo", f.I2dCms) &&
        Resolve(h, "CMS_ContentInfo_free", f.CmsFree) && Resolve(h, "OBJ_nid2obj", f.Nid2Obj) &&
        Resolve(h, "ERR_clear_error", f.ErrClear) && Resolve(h, "EVP_sha256", f.Sha256);
    if (!all) return;
    // Files exported by older tools protect their certificates with RC2 or 3DES, which only the
    // legacy provider offers. Loading any provider explicitly stops the implicit loading of the
    // default one, so both are loaded; a missing legacy provider only limits the files read.
    // The providers are released at exit, before the library's own clean-up runs (handlers run in
    // reverse order of registration), so that nothing they hold outlives the process's checks.
    static OSSL_PROVIDER* providers[2] = {f.ProviderLoad(nullptr, "default"), f.ProviderLoad(nullptr, "legacy")};
    f.ErrClear();
    f.Loaded = true;
    lib = f;
    std::atexit([] {
      for (OSSL_PROVIDER*& provider : providers)
        if (provider != nullptr) lib.ProviderUnload(std::exchange(provider, nullptr));
    });
  });
  return lib;
}

// Frees a stack of certificates taken from PKCS12_parse, with the certificates.
void FreeCertificateStack(const TLibPkcs& lib, STACK_OF(X509) * Stack) {
  if (Stack == nullptr) return;
  const auto* raw = reinterpret_cast<OPENSSL_STACK*>(Stack);
  for (int i = 0, n = lib.SkNum(raw); i < n; ++i) lib.X509Free(static_cast<X509*>(lib.SkValue(raw, i)));
  lib.SkFree(reinterpret_cast<OPENSSL_STACK*>(Stack));
}

}  // namespace

bool CryptoLibraryLoaded() { return LibCrypto().Loaded; }

THash::THash(THashAlgorithm Algorithm) {
  const TLibCrypto& lib = LibCrypto();
  if (!lib.Loaded) return;
  const EVP_MD* md = nullptr;
  switch (Algorithm) {
    case THashAlgorithm::SHA1: md = lib.Sha1(); break;
    case THashAlgorithm::SHA256: md = lib.Sha256(); break;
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

// ---- Signing identity ----------------------------------------------------------------------------

TSigningIdentity::~TSigningIdentity() { Clear(); }

void TSigningIdentity::Clear() {
  if (key_ == nullptr && cert_ == nullptr && chain_.empty()) return;
  const TLibPkcs& lib = LibPkcs();
  if (key_ != nullptr) lib.PkeyFree(key_);  // clears the key material
  if (cert_ != nullptr) lib.X509Free(cert_);
  for (X509* c : chain_) lib.X509Free(c);
  key_ = nullptr;
  cert_ = nullptr;
  chain_.clear();
}

int TSigningIdentity::Import(const std::string& Blob, const std::string* Passwords, std::size_t PasswordCount) {
  Clear();
  const TLibPkcs& lib = LibPkcs();
  if (!lib.Loaded || Blob.empty() || Blob.size() > static_cast<std::size_t>(LONG_MAX)) return ImportNotPkcs12;
  const auto* p = reinterpret_cast<const unsigned char*>(Blob.data());
  PKCS12* p12 = lib.D2iPkcs12(nullptr, &p, static_cast<long>(Blob.size()));
  if (p12 == nullptr) {
    lib.ErrClear();
    return ImportNotPkcs12;
  }
  int result = ImportWrongPassword;
  for (std::size_t i = 0; i < PasswordCount && result == ImportWrongPassword; ++i) {
    const std::string& password = Passwords[i];
    if (password.size() > static_cast<std::size_t>(INT_MAX)) continue;
    // The integrity check tells a wrong password from a damaged file; an empty password is also
    // tried as "no password", which some exporters mean by it.
    const char* pass = password.c_str();
    if (lib.MacPresent(p12) == 1) {
      if (lib.VerifyMac(p12, pass, -1) != 1) {
        if (!password.empty() || lib.VerifyMac(p12, nullptr, 0) != 1) {
          lib.ErrClear();
          continue;
        }
        pass = nullptr;
      }
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    if (lib.Parse(p12, pass, &key, &cert, &ca) != 1) {
      lib.ErrClear();
      continue;
    }
    // The certificate that goes with the key; a file without a matched one may still hold it
    // among its other certificates.
    const auto* raw = reinterpret_cast<OPENSSL_STACK*>(ca);
    const int count = ca != nullptr ? lib.SkNum(raw) : 0;
    if (key != nullptr && cert == nullptr) {
      for (int k = 0; k < count && cert == nullptr; ++k) {
        auto* candidate = static_cast<X509*>(lib.SkValue(raw, k));
        if (lib.CheckPrivateKey(candidate, key) == 1 && lib.X509UpRef(candidate) == 1) cert = candidate;
      }
    }
    if (key == nullptr || cert == nullptr || lib.CheckPrivateKey(cert, key) != 1) {
      result = ImportNoKey;
      if (key != nullptr) lib.PkeyFree(key);
      if (cert != nullptr) lib.X509Free(cert);
    } else {
      result = ImportOk;
      key_ = key;
      cert_ = cert;
      for (int k = 0; k < count; ++k) {
        auto* other = static_cast<X509*>(lib.SkValue(raw, k));
        if (lib.X509Cmp(other, cert) != 0 && lib.X509UpRef(other) == 1) chain_.push_back(other);
      }
    }
    FreeCertificateStack(lib, ca);
    lib.ErrClear();
  }
  lib.Pkcs12Free(p12);
  return result;
}

std::string TSigningIdentity::CertificateDER() const {
  if (cert_ == nullptr) return {};
  const TLibPkcs& lib = LibPkcs();
  const int size = lib.I2dX509(cert_, nullptr);
  if (size <= 0) return {};
  std::string der(static_cast<std::size_t>(size), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (lib.I2dX509(cert_, &out) != size) return {};
  return der;
}

std::string TSigningIdentity::SignDetachedSHA256(const std::string& ContentDigest) const {
  if (ContentDigest.size() != 32 || !HasKey()) return {};
  const TLibPkcs& lib = LibPkcs();
  // The message is built in parts: the signer is added without signing (the content is not at
  // hand, only its digest), the digest and the content type become signed attributes, and the
  // signer info is signed over them (which adds the signing time). No S/MIME capabilities.
  constexpr unsigned int flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL | CMS_NOSMIMECAP;
  std::string der;
  CMS_ContentInfo* cms = lib.CmsSign(nullptr, nullptr, nullptr, nullptr, flags);
  CMS_SignerInfo* signer = cms != nullptr ? lib.CmsAddSigner(cms, cert_, key_, lib.Sha256(), flags) : nullptr;
  bool ok = signer != nullptr;  // the signing certificate is included by the call
  // The chain; a certificate the file holds twice is refused the second time, which is harmless.
  for (std::size_t i = 0; ok && i < chain_.size(); ++i) lib.CmsAddCert(cms, chain_[i]);
  ok = ok && lib.CmsAddSignedAttr(signer, NID_pkcs9_contentType, V_ASN1_OBJECT, lib.Nid2Obj(NID_pkcs7_data), -1) == 1;
  ok = ok && lib.CmsAddSignedAttr(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, ContentDigest.data(),
                                  static_cast<int>(ContentDigest.size())) == 1;
  ok = ok && lib.CmsSignerInfoSign(signer) == 1;
  if (ok) {
    const int size = lib.I2dCms(cms, nullptr);
    if (size > 0) {
      der.assign(static_cast<std::size_t>(size), '\0');
      auto* out = reinterpret_cast<unsigned char*>(der.data());
      if (lib.I2dCms(cms, &out) != size) der.clear();
    }
  }
  if (cms != nullptr) lib.CmsFree(cms);
  lib.ErrClear();
  return der;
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
