// The platform's cryptography service: incremental SHA-1 and SHA-256 against OpenSSL's one-shot
// digests, the secure random bytes and the wipe.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/Crypto.h"
#include "platform/Random.h"
#include "support/DriverTrace.h"
#include "support/TestSupport.h"

#include <unistd.h>

namespace {
std::string EvpDigest(const std::string& data, const EVP_MD* md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}
}  // namespace

TEST(Crypto, DigestsInPiecesMatchOneShot) {
  struct {
    plat::THashAlgorithm algorithm;
    const EVP_MD* md;
    size_t size;
  } algorithms[] = {{plat::THashAlgorithm::SHA1, EVP_sha1(), 20}, {plat::THashAlgorithm::SHA256, EVP_sha256(), 32}};
  plat::SeededRandom rnd(9);
  for (const auto& a : algorithms) {
    for (std::size_t n : {0u, 1u, 55u, 56u, 64u, 1000u, 100000u}) {
      const std::string data = rnd.Bytes(n);
      plat::THash hash(a.algorithm);
      ASSERT_TRUE(hash.Valid());
      for (std::size_t pos = 0; pos < n; pos += 777)
        ASSERT_TRUE(hash.Update(data.data() + pos, std::min<std::size_t>(777, n - pos)));
      ASSERT_TRUE(hash.Update(nullptr, 0));
      const std::string digest = hash.Final();
      EXPECT_EQ(digest.size(), a.size);
      EXPECT_EQ(digest, EvpDigest(data, a.md)) << n;
      // The hash is spent after Final.
      EXPECT_FALSE(hash.Update("x", 1));
      EXPECT_EQ(hash.Final(), "");
    }
  }
}

TEST(Crypto, Sha1KnownVector) {
  plat::THash hash(plat::THashAlgorithm::SHA1);
  hash.Update("abc", 3);
  const std::string d = hash.Final();
  const unsigned char expected[] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                    0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  EXPECT_EQ(d, std::string(reinterpret_cast<const char*>(expected), 20));
}

TEST(Crypto, RandomBytesAndWipe) {
  std::string a(64, '\0'), b(64, '\0');
  ASSERT_TRUE(plat::CryptoRandomBytes(a.data(), a.size()));
  ASSERT_TRUE(plat::CryptoRandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::string(64, '\0'));
  plat::SecureWipe(a);
  EXPECT_EQ(a, std::string(64, '\0'));
}

// OpenSSL is loaded by the first digest, not at start-up: opening a document (even an encrypted
// one, whose ciphers are the engine's own) never loads it.
TEST(Crypto, LibraryLoadedOnlyForDigests) {
  plat::THash hash(plat::THashAlgorithm::SHA1);
  EXPECT_TRUE(hash.Valid());
  EXPECT_TRUE(plat::CryptoLibraryLoaded());

  const auto trace = orvtest::LoaderTraceOfCountingPages();
  if (!trace) GTEST_SKIP() << "the driver is not built";
  EXPECT_EQ(trace->find("libcrypto"), std::string::npos) << *trace;
}
