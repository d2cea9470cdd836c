// The platform's cryptography service: incremental SHA-1 against OpenSSL's one-shot digest, the
// secure random bytes and the wipe.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/Crypto.h"
#include "platform/Random.h"
#include "support/TestSupport.h"

#include <unistd.h>

namespace {
std::string EvpSha1(const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}
}  // namespace

TEST(Crypto, Sha1InPiecesMatchesOneShot) {
  plat::SeededRandom rnd(9);
  for (std::size_t n : {0u, 1u, 55u, 56u, 64u, 1000u, 100000u}) {
    const std::string data = rnd.Bytes(n);
    plat::THash hash(plat::THashAlgorithm::SHA1);
    ASSERT_TRUE(hash.Valid());
    for (std::size_t pos = 0; pos < n; pos += 777)
      ASSERT_TRUE(hash.Update(data.data() + pos, std::min<std::size_t>(777, n - pos)));
    ASSERT_TRUE(hash.Update(nullptr, 0));
    const std::string digest = hash.Final();
    EXPECT_EQ(digest.size(), 20u);
    EXPECT_EQ(digest, EvpSha1(data)) << n;
    // The hash is spent after Final.
    EXPECT_FALSE(hash.Update("x", 1));
    EXPECT_EQ(hash.Final(), "");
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

  const std::string driver = std::string(ORV_BINARY_DIR) + "/tools/pdfdriver";
  if (access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "the driver is not built: " << driver;
  orvtest::TempDir dir;
  std::string file = "%PDF-1.4\n";
  const size_t first = file.size();
  file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const size_t second = file.size();
  file += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const size_t xref = file.size();
  char table[160];
  std::snprintf(table, sizeof table, "xref\n0 3\n0000000000 65535 f\r\n%010zu 00000 n\r\n%010zu 00000 n\r\n", first, second);
  file += table;
  file += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  orvtest::WriteFileBytes(dir / "a.pdf", file);
  const orvtest::ToolResult run = orvtest::RunTool({"env", "LD_DEBUG=files", driver, "pages", (dir / "a.pdf").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "0\n");
  EXPECT_NE(run.err.find("file="), std::string::npos) << "no loader trace";
  EXPECT_EQ(run.err.find("libcrypto"), std::string::npos) << run.err;
}
