// Signing identities from PKCS#12 files made by the openssl command at test time: the import codes,
// and signatures checked in-process by OpenSSL's own PKCS#7 verification (content, digest, no
// signed attributes, the certificates carried).
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/Crypto.h"
#include "support/SigningFixtures.h"
#include "support/TestSupport.h"

namespace {

using orvtest::IdentityKind;

int Import(plat::TSigningIdentity& Id, const std::filesystem::path& File, std::initializer_list<std::string> Pw) {
  const std::string blob = orvtest::ReadFileBytes(File);
  std::vector<std::string> list(Pw);
  return Id.Import(blob, list.data(), list.size());
}

// Verifies Der as a PKCS#7 signed-data message over Content; gives the number of certificates.
int VerifiedCertificates(const std::string& Der, const std::string& Content, std::string& Why) {
  const auto* p = reinterpret_cast<const unsigned char*>(Der.data());
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(Der.size()));
  if (!p7) {
    Why = "not DER PKCS#7";
    return -1;
  }
  int certs = -1;
  BIO* out = BIO_new(BIO_s_mem());
  if (PKCS7_verify(p7, nullptr, nullptr, nullptr, out, PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
    Why = "signature does not verify";
  } else {
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    if (std::string(data, static_cast<size_t>(n)) != Content) {
      Why = "content differs";
    } else {
      PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
      const ASN1_OBJECT* md = nullptr;
      X509_ALGOR_get0(&md, nullptr, nullptr, si->digest_alg);
      if (OBJ_obj2nid(md) != NID_sha1) Why = "digest is not SHA-1";
      else if (sk_X509_ATTRIBUTE_num(si->auth_attr) > 0) Why = "signed attributes present";
      else certs = sk_X509_num(p7->d.sign->cert);
    }
  }
  BIO_free(out);
  PKCS7_free(p7);
  return certs;
}

}  // namespace

TEST(SigningIdentity, ImportsAndSignsEachKind) {
  ORV_REQUIRE_TOOL("openssl");
  orvtest::TempDir dir;
  struct Case {
    IdentityKind kind;
    int certificates;
  } cases[] = {{IdentityKind::Rsa2048, 1}, {IdentityKind::RsaLegacy, 1}, {IdentityKind::EcP256, 1},
               {IdentityKind::Chain, 2}};
  for (const Case& c : cases) {
    std::string error;
    const auto file = orvtest::MakeIdentity(dir.Path(), c.kind, "s3cret", &error);
    ASSERT_FALSE(file.empty()) << error;
    plat::TSigningIdentity id;
    ASSERT_EQ(Import(id, file, {"s3cret"}), plat::TSigningIdentity::ImportOk) << file;
    EXPECT_TRUE(id.HasKey());
    EXPECT_FALSE(id.CertificateDER().empty());
    const std::string digest(20, '\x5A');
    const std::string der = id.SignAttachedSHA1(digest);
    ASSERT_FALSE(der.empty()) << file;
    std::string why;
    EXPECT_EQ(VerifiedCertificates(der, digest, why), c.certificates) << file << ": " << why;
    // Two signatures of the same data have nearly the same size (ECDSA varies by a few bytes):
    // the placeholder sized from a sample holds the real one.
    const std::string again = id.SignAttachedSHA1(std::string(20, '\x01'));
    EXPECT_LE(again.size(), der.size() + 8);
    EXPECT_TRUE(id.SignAttachedSHA1("").empty());
  }
}

TEST(SigningIdentity, ImportCodes) {
  ORV_REQUIRE_TOOL("openssl");
  orvtest::TempDir dir;
  const auto rsa = orvtest::MakeIdentity(dir.Path(), IdentityKind::Rsa2048, "pw");
  const auto noKey = orvtest::MakeIdentity(dir.Path(), IdentityKind::NoKey, "pw");
  const auto empty = dir / "empty.p12";
  ASSERT_FALSE(rsa.empty());
  ASSERT_FALSE(noKey.empty());
  orvtest::WriteFileBytes(dir / "text.p12", "just some text, no DER at all\n");
  orvtest::WriteFileBytes(empty, "");
  std::string truncated = orvtest::ReadFileBytes(rsa);
  truncated.resize(truncated.size() / 2);
  orvtest::WriteFileBytes(dir / "half.p12", truncated);

  struct Case {
    std::filesystem::path file;
    std::vector<std::string> passwords;
    int code;
  } cases[] = {
      {rsa, {"pw"}, plat::TSigningIdentity::ImportOk},
      {rsa, {"wrong"}, plat::TSigningIdentity::ImportWrongPassword},
      {rsa, {""}, plat::TSigningIdentity::ImportWrongPassword},
      {rsa, {}, plat::TSigningIdentity::ImportWrongPassword},
      {rsa, {"wrong", "pw"}, plat::TSigningIdentity::ImportOk},  // a later candidate opens it
      {noKey, {"pw"}, plat::TSigningIdentity::ImportNoKey},
      {dir / "text.p12", {"pw"}, plat::TSigningIdentity::ImportNotPkcs12},
      {empty, {"pw"}, plat::TSigningIdentity::ImportNotPkcs12},
      {dir / "half.p12", {"pw"}, plat::TSigningIdentity::ImportNotPkcs12},
  };
  for (const Case& c : cases) {
    plat::TSigningIdentity id;
    const std::string blob = orvtest::ReadFileBytes(c.file);
    EXPECT_EQ(id.Import(blob, c.passwords.data(), c.passwords.size()), c.code)
        << c.file << " with " << c.passwords.size() << " passwords";
    EXPECT_EQ(id.HasKey(), c.code == 0);
    if (c.code != 0) {
      EXPECT_TRUE(id.SignAttachedSHA1(std::string(20, 'a')).empty());
    }
  }
}

TEST(SigningIdentity, EmptyPasswordFile) {
  ORV_REQUIRE_TOOL("openssl");
  orvtest::TempDir dir;
  const auto file = orvtest::MakeIdentity(dir.Path(), IdentityKind::Rsa2048, "");
  ASSERT_FALSE(file.empty());
  plat::TSigningIdentity id;
  EXPECT_EQ(Import(id, file, {""}), plat::TSigningIdentity::ImportOk);
  EXPECT_EQ(Import(id, file, {"x"}), plat::TSigningIdentity::ImportWrongPassword);
  EXPECT_FALSE(id.HasKey());  // a failed import drops what was held
}
