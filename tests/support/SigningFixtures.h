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
  EcIntermediate,  // an EC P-256 leaf issued by an intermediate CA issued by a root CA (all EC
                   // P-256), the intermediate and the root included
};

std::filesystem::path MakeIdentity(const std::filesystem::path& Dir, IdentityKind Kind, const std::string& Password,
                                   std::string* Error = nullptr);

// The PEM certificate that anchors the identity MakeIdentity made in Dir: the root CA of a chain,
// else the self-signed certificate itself (none for NoKey).
std::filesystem::path TrustAnchor(const std::filesystem::path& Dir, IdentityKind Kind);

// What OpenSSL reads in a detached CMS signature (DER, trailing zero padding allowed) made over
// Content. Verified: the signature checks out over the signed attributes and the message digest
// is the digest of Content (the signer's certificate itself is not judged); Why says what failed.
struct SignatureFacts {
  bool Verified = false;
  std::string Why;
  bool Detached = false;  // no encapsulated content
  int Certificates = 0;
  std::string DigestAlgorithm;     // short name, "SHA256"
  std::string SignatureAlgorithm;  // short name, "rsaEncryption", "ecdsa-with-SHA256"
  bool ContentType = false, MessageDigest = false, SigningTime = false;  // signed attributes present
  int SignedAttributes = 0;
};
SignatureFacts InspectDetachedSignature(const std::string& Der, const std::string& Content);

}  // namespace orvtest
