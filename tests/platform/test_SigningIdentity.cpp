// Signing identities from PKCS#12 files made by the openssl command at test time: the import codes,
// and detached CMS signatures checked in-process by OpenSSL's own verification (the digest of the
// content, SHA-256, the signed attributes, the key's algorithm, the certificates carried).
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/Crypto.h"
#include "support/SigningFixtures.h"
#include "support/TestSupport.h"

namespace {

using orvtest::IdentityKind;

// Copies the candidate passwords into a vector, because Import takes a pointer and a count.
int Import(plat::TSigningIdentity& Id, const std::filesystem::path& File, std::initializer_list<std::string> Pw) {
  const std::string blob = orvtest::ReadFileBytes(File);
  std::vector<std::string> list(Pw);
  return Id.Import(blob, list.data(), list.size());
}

std::string Sha256(const std::string& Data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(Data.data()), Data.size(), md);
  return std::string(reinterpret_cast<const char*>(md), sizeof md);
}

}  // namespace

TEST(SigningIdentity, ImportsAndSignsEachKind) {
  ORV_REQUIRE_TOOL("openssl");
  orvtest::TempDir dir;
  // certificates counts every certificate the signature carries, the signer's included;
  // ChainLength is one less, so EcIntermediate with 3 expects a chain of 2.
  struct Case {
    IdentityKind kind;
    int certificates;
    const char* signature;
  } cases[] = {{IdentityKind::Rsa2048, 1, "rsaEncryption"},
               {IdentityKind::RsaLegacy, 1, "rsaEncryption"},
               {IdentityKind::EcP256, 1, "ecdsa-with-SHA256"},
               {IdentityKind::Chain, 2, "rsaEncryption"},
               {IdentityKind::EcIntermediate, 3, "ecdsa-with-SHA256"}};
  const std::string content = "the signed bytes of a document";
  for (const Case& c : cases) {
    std::string error;
    // MakeIdentity returns an empty path when openssl fails, with the reason in error.
    const auto file = orvtest::MakeIdentity(dir.Path(), c.kind, "s3cret", &error);
    ASSERT_FALSE(file.empty()) << error;
    plat::TSigningIdentity id;
    ASSERT_EQ(Import(id, file, {"s3cret"}), plat::TSigningIdentity::ImportOk) << file;
    EXPECT_TRUE(id.HasKey());
    EXPECT_FALSE(id.CertificateDER().empty());
    EXPECT_EQ(id.ChainLength(), static_cast<size_t>(c.certificates - 1));
    const std::string der = id.SignDetachedSHA256(Sha256(content));
    ASSERT_FALSE(der.empty()) << file;
    const orvtest::SignatureFacts facts = orvtest::InspectDetachedSignature(der, content);
    EXPECT_TRUE(facts.Verified) << file << ": " << facts.Why;
    EXPECT_TRUE(facts.Detached);
    EXPECT_EQ(facts.DigestAlgorithm, "SHA256");
    EXPECT_EQ(facts.SignatureAlgorithm, c.signature);
    // The three signed attributes are content type, message digest and signing time, each checked
    // on the next line.
    EXPECT_EQ(facts.SignedAttributes, 3);
    EXPECT_TRUE(facts.ContentType && facts.MessageDigest && facts.SigningTime);
    EXPECT_EQ(facts.Certificates, c.certificates);
    // Other content does not match the digest signed.
    EXPECT_FALSE(orvtest::InspectDetachedSignature(der, content + ".").Verified);
    // Two signatures of different digests have nearly the same size (ECDSA varies by a few bytes):
    // the placeholder sized from a sample holds the real one.
    const std::string again = id.SignDetachedSHA256(std::string(32, '\x01'));
    // Allows the second signature up to 8 bytes beyond the first.
    EXPECT_LE(again.size(), der.size() + 8);
    // Only a SHA-256 digest is signed.
    EXPECT_TRUE(id.SignDetachedSHA256("").empty());
    EXPECT_TRUE(id.SignDetachedSHA256(std::string(20, 'a')).empty());
  }
}

TEST(SigningIdentity, ImportCodes) {
  ORV_REQUIRE_TOOL("openssl");
  orvtest::TempDir dir;
  const auto rsa = orvtest::MakeIdentity(dir.Path(), IdentityKind::Rsa2048, "pw");
  // An identity file that has no private key, which Import reports as ImportNoKey.
  const auto noKey = orvtest::MakeIdentity(dir.Path(), IdentityKind::NoKey, "pw");
  const auto empty = dir / "empty.p12";
  ASSERT_FALSE(rsa.empty());
  ASSERT_FALSE(noKey.empty());
  orvtest::WriteFileBytes(dir / "text.p12", "just some text, no DER at all\n");
  orvtest::WriteFileBytes(empty, "");
  std::string truncated = orvtest::ReadFileBytes(rsa);
  // Half of a valid file is no longer readable as PKCS#12.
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
    // The comparison with 0 stands for ImportOk; only a successful import leaves a key to sign
    // with.
    EXPECT_EQ(id.HasKey(), c.code == 0);
    if (c.code != 0) {
      EXPECT_TRUE(id.SignDetachedSHA256(std::string(32, 'a')).empty());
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
  // The same object is reused, so this failed import follows a successful one.
  EXPECT_EQ(Import(id, file, {"x"}), plat::TSigningIdentity::ImportWrongPassword);
  EXPECT_FALSE(id.HasKey());  // a failed import drops what was held
}
