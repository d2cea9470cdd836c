#pragma once
// Certificates and PKCS#12 files made at test time with the openssl command (no key is kept in
// the tree). Each function writes into Dir and gives the path of the .p12 file, or an empty path
// when openssl failed (the message is in Error).
#include <filesystem>
#include <string>

namespace orvtest {

enum class IdentityKind {
  Rsa2048,       // self-signed RSA 2048 certificate with its key
  RsaLegacy,     // the same, exported with the legacy algorithms (RC2-40 / 3DES)
  EcP256,        // self-signed EC P-256 certificate with its key
  Chain,         // a leaf key and certificate issued by a self-signed CA, the CA certificate included
  NoKey,         // one certificate, no private key
};

std::filesystem::path MakeIdentity(const std::filesystem::path& Dir, IdentityKind Kind, const std::string& Password,
                                   std::string* Error = nullptr);

}  // namespace orvtest
