// RC4, the AES block cipher and the PDF AES-CBC cipher, checked against FIPS 197, published RC4
// vectors and OpenSSL's EVP ciphers.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/security/OrvelPDFAES.h"
#include "engine/security/OrvelPDFRC4.h"
#include "platform/Random.h"
#include "HexBytes.h"

using orvtest::Hex;
using orvtest::Unhex;

namespace {

std::string Sequence(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(i);
  return s;
}

// One EVP pass; Padding selects PKCS#7. Key length is set for variable-length ciphers (RC4).
std::string Evp(const EVP_CIPHER* cipher, bool encrypt, const std::string& key, const std::string& iv,
                const std::string& data, bool padding) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(data.size() + 32, '\0');
  int len = 0, fin = 0;
  bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                              iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()),
                              encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                             reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &fin) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_TRUE(ok);
  out.resize(ok ? len + fin : 0);
  return out;
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// AES block cipher

TEST(AES, Fips197Vectors) {
  struct {
    std::string key, plain, cipher;
  } cases[] = {
      {Unhex("2b7e151628aed2a6abf7158809cf4f3c"), Unhex("3243f6a8885a308d313198a2e0370734"),
       "3925841d02dc09fbdc118597196a0b32"},  // Appendix B
      {Sequence(16), Unhex("00112233445566778899aabbccddeeff"), "69c4e0d86a7b0430d8cdb78070b4c55a"},  // C.1
      {Sequence(24), Unhex("00112233445566778899aabbccddeeff"), "dda97ca4864cdfe06eaf70a0ec0d7191"},  // C.2
      {Sequence(32), Unhex("00112233445566778899aabbccddeeff"), "8ea2b7ca516745bfeafc49904b496089"},  // C.3
  };
  ASSERT_EQ(AESInit(), 0);
  for (const auto& c : cases) {
    for (int unit : {1, 8}) {  // key length in bytes and in bits
      const int keyLen = static_cast<int>(c.key.size()) * unit;
      TAESContext enc, dec;
      ASSERT_EQ(AESEncryptKey(c.key.data(), keyLen, enc), 0);
      ASSERT_EQ(AESDecryptKey(c.key.data(), keyLen, dec), 0);
      EXPECT_EQ(enc.Info[0], 16 * (c.key.size() / 4 + 6));
      uint8_t out[16], back[16];
      ASSERT_EQ(AESEncryptBlock(U8(c.plain), out, enc), 0);
      EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out), 16)), c.cipher) << keyLen;
      ASSERT_EQ(AESDecryptBlock(out, back, dec), 0);
      EXPECT_EQ(std::memcmp(back, c.plain.data(), 16), 0) << keyLen;
      // In place: input and output the same buffer.
      std::memcpy(out, c.plain.data(), 16);
      AESEncryptBlock(out, out, enc);
      AESDecryptBlock(out, out, dec);
      EXPECT_EQ(std::memcmp(out, c.plain.data(), 16), 0) << keyLen;
    }
  }
}

TEST(AES, KeyLengthsAndUnsetContexts) {
  const std::string key = Sequence(32);
  // 24 and 192 set up the same schedule; so do the other byte/bit pairs.
  for (auto [bytes, bits] : {std::pair{16, 128}, std::pair{24, 192}, std::pair{32, 256}}) {
    TAESContext a, b;
    ASSERT_EQ(AESEncryptKey(key.data(), bytes, a), 0);
    ASSERT_EQ(AESEncryptKey(key.data(), bits, b), 0);
    EXPECT_EQ(std::memcmp(a.KS, b.KS, sizeof a.KS), 0);
    EXPECT_EQ(a.Info[0], b.Info[0]);
  }
  // Other lengths fail and leave the context untouched.
  for (int bad : {0, 1, 15, 17, 20, 31, 33, 64, 127, 129, 512, -16}) {
    TAESContext ctx;
    ctx.KS[0] = 0x12345678;
    ctx.Info[0] = 7;
    EXPECT_EQ(AESEncryptKey(key.data(), bad, ctx), 1) << bad;
    EXPECT_EQ(AESDecryptKey(key.data(), bad, ctx), 1) << bad;
    EXPECT_EQ(ctx.KS[0], 0x12345678u);
    EXPECT_EQ(ctx.Info[0], 7);
  }
  // Block and CBC calls on a context that was never set up.
  TAESContext unset;
  uint8_t block[32] = {}, iv[16] = {};
  EXPECT_EQ(AESEncryptBlock(block, block, unset), 1);
  EXPECT_EQ(AESDecryptBlock(block, block, unset), 1);
  EXPECT_EQ(AESCBCEncrypt(block, block, 32, iv, unset), 1);
  // CBC refuses a length that is not a multiple of 16 before touching anything.
  TAESContext ctx;
  AESEncryptKey(key.data(), 16, ctx);
  uint8_t out[32];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(AESCBCEncrypt(block, out, 17, iv, ctx), 1);
  EXPECT_EQ(AESCBCDecrypt(block, out, 31, iv, ctx), 1);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(iv[0], 0);
  EXPECT_EQ(AESCBCEncrypt(block, out, 0, iv, ctx), 0);  // nothing to do is success
}

// ---------------------------------------------------------------------------------------------
// CBC layer and the PDF wrappers against OpenSSL

TEST(AES, CBCMatchesOpenSSL) {
  plat::SeededRandom rnd(2024);
  struct {
    const EVP_CIPHER* cipher;
    std::size_t keyLen;
  } kinds[] = {{EVP_aes_128_cbc(), 16}, {EVP_aes_192_cbc(), 24}, {EVP_aes_256_cbc(), 32}};
  for (const auto& k : kinds) {
    for (std::size_t n = 0; n <= 100; ++n) {
      const std::string key = rnd.Bytes(k.keyLen);
      const std::string data = rnd.Bytes(n);
      // The PDF form: IV in front, PKCS#7 padding.
      const std::string enc = EncryptAESCBC(key, data);
      ASSERT_EQ(enc.size(), 16 + (n / 16 + 1) * 16) << n;
      const std::string iv = enc.substr(0, 16);
      ASSERT_EQ(enc.substr(16), Evp(k.cipher, true, key, iv, data, true)) << k.keyLen << " " << n;
      ASSERT_EQ(DecryptAESCBC(key, iv + Evp(k.cipher, true, key, iv, data, true)), data) << n;
      ASSERT_EQ(DecryptAESCBC(key, enc), data);
      // Raw CBC on whole blocks, also from unaligned buffers.
      if (n % 16 == 0 && n > 0) {
        const std::string buf = "x" + data;
        const std::string_view unaligned = std::string_view(buf).substr(1);
        const std::string raw = EncryptAESCBCRaw(key, iv, unaligned);
        ASSERT_EQ(raw, Evp(k.cipher, true, key, iv, data, false)) << n;
        ASSERT_EQ(DecryptAESCBCRaw(key, iv, raw), data);
        ASSERT_EQ(DecryptAESCBCRaw(key, iv, data), Evp(k.cipher, false, key, iv, data, false)) << n;
      }
    }
  }
}

TEST(AES, CBCInPlaceAndIVUpdate) {
  const std::string key = Sequence(16);
  const std::string iv0 = Unhex("000102030405060708090a0b0c0d0e0f");
  std::string data = plat::SeededRandom(3).Bytes(64);
  const std::string expected = Evp(EVP_aes_128_cbc(), true, key, iv0, data, false);
  TAESContext enc, dec;
  AESEncryptKey(key.data(), 16, enc);
  AESDecryptKey(key.data(), 16, dec);
  uint8_t iv[16];
  std::memcpy(iv, iv0.data(), 16);
  const std::string plain = data;
  ASSERT_EQ(AESCBCEncrypt(U8(data), reinterpret_cast<uint8_t*>(data.data()), data.size(), iv, enc), 0);
  EXPECT_EQ(data, expected);
  EXPECT_EQ(std::memcmp(iv, expected.data() + 48, 16), 0);  // the last ciphertext block
  std::memcpy(iv, iv0.data(), 16);
  ASSERT_EQ(AESCBCDecrypt(U8(data), reinterpret_cast<uint8_t*>(data.data()), data.size(), iv, dec), 0);
  EXPECT_EQ(data, plain);
  // The buffer form leaves the caller's IV alone.
  std::string out(64, '\0');
  std::memcpy(iv, iv0.data(), 16);
  EXPECT_EQ(AESCBCEncryptBuffer(plain.data(), 64, key.data(), 16, iv, out.data()), 0);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(std::memcmp(iv, iv0.data(), 16), 0);
}

TEST(AES, PDFWrapperSizesAndIVSource) {
  const std::string key = Sequence(16);
  // With a zero IV, one block of raw CBC is the plain block cipher (FIPS 197 C.1).
  EXPECT_EQ(Hex(EncryptAESCBCRaw(key, std::string(16, '\0'), Unhex("00112233445566778899aabbccddeeff"))),
            "69c4e0d86a7b0430d8cdb78070b4c55a");
  // Empty data: IV and one block of sixteen 0x10 bytes, which decrypts to nothing.
  plat::SeededRandom seeded(77), same(77);
  std::string enc;
  {
    plat::ScopedRandomSource scope(seeded);
    enc = EncryptAESCBC(key, "");
    EXPECT_EQ(EncryptAESCBC(key, std::string(15, 'a')).size(), 32u);
    EXPECT_EQ(EncryptAESCBC(key, std::string(16, 'a')).size(), 48u);
  }
  ASSERT_EQ(enc.size(), 32u);
  const std::string iv = same.Bytes(16);
  EXPECT_EQ(enc.substr(0, 16), iv);  // the IV is drawn from the program's random source
  EXPECT_EQ(enc.substr(16), EncryptAESCBCRaw(key, iv, std::string(16, '\x10')));
  EXPECT_EQ(DecryptAESCBC(key, enc), "");
  // Two encryptions with the system generator use different IVs.
  EXPECT_NE(EncryptAESCBC(key, "same").substr(0, 16), EncryptAESCBC(key, "same").substr(0, 16));
}

// Damaged data: never a read outside the buffers (the tests run under AddressSanitizer), and the
// documented result.
TEST(AES, DamagedDataGivesEmptyOrUnpaddedResults) {
  const std::string key = Sequence(16);
  const std::string iv = Sequence(16);
  auto withLastPlainByte = [&](std::string plain, unsigned char last) {
    plain.back() = static_cast<char>(last);
    return iv + EncryptAESCBCRaw(key, iv, plain);
  };
  const std::string plain32 = plat::SeededRandom(8).Bytes(32);
  struct {
    const char* what;
    std::string key, data, expected;
  } cases[] = {
      {"empty", key, "", ""},
      {"IV only, short", key, std::string(5, 'a'), ""},
      {"IV only", key, iv, ""},
      {"not whole blocks after the IV", key, iv + std::string(17, 'b'), ""},
      {"one byte after the IV", key, iv + "c", ""},
      {"padding count above the length", key, withLastPlainByte(plain32, 200), ""},
      {"padding count equal to the length", key, withLastPlainByte(plain32, 32), ""},
      {"padding count 0 keeps everything", key, withLastPlainByte(plain32, 0),
       plain32.substr(0, 31) + std::string(1, '\0')},
      {"padding count 31 keeps one byte", key, withLastPlainByte(plain32, 31), plain32.substr(0, 1)},
      {"key of 5 bytes", std::string(5, 'k'), iv + std::string(32, 'd'), ""},
      {"key of 20 bytes", std::string(20, 'k'), iv + std::string(32, 'd'), ""},
      {"empty key", "", iv + std::string(32, 'd'), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(DecryptAESCBC(c.key, c.data)), Hex(c.expected)) << c.what;
  // The raw layer and the encrypting wrapper refuse what they cannot process.
  EXPECT_EQ(DecryptAESCBCRaw(key, iv, std::string(15, 'a')), "");
  EXPECT_EQ(EncryptAESCBCRaw(key, iv, std::string(33, 'a')), "");
  EXPECT_EQ(EncryptAESCBCRaw(key, "short iv", std::string(32, 'a')), "");
  EXPECT_EQ(EncryptAESCBCRaw(std::string(128, 'k'), iv, std::string(32, 'a')), "");  // bytes, not bits
  EXPECT_EQ(EncryptAESCBC(std::string(20, 'k'), "data"), "");
}

// ---------------------------------------------------------------------------------------------
// RC4

TEST(RC4, PublishedVectors) {
  struct {
    std::string key, plain, hex;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
      {Unhex("0102030405"), std::string(16, '\0'), "b2396305f03dc027ccc3524a0a1118a8"},  // RFC 6229, 40-bit key
  };
  for (const auto& c : cases) {
    const std::string enc = ApplyRC4(c.key, c.plain);
    EXPECT_EQ(Hex(enc), c.hex) << c.key;
    EXPECT_EQ(ApplyRC4(c.key, enc), c.plain);  // applied twice gives the data back
  }
}

TEST(RC4, KeyScheduleEdges) {
  const std::string data = plat::SeededRandom(4).Bytes(300);
  // A 5-byte key gives the same output as that key repeated to 256 bytes.
  const std::string key5 = "\x01\x02\x03\x04\x05";
  std::string repeated;
  while (repeated.size() < 256) repeated += key5;
  repeated.resize(256);
  EXPECT_EQ(ApplyRC4(key5, data), ApplyRC4(repeated, data));
  // Only the first 256 key bytes count.
  const std::string longKey = plat::SeededRandom(5).Bytes(300);
  EXPECT_EQ(ApplyRC4(longKey, data), ApplyRC4(longKey.substr(0, 256), data));
  EXPECT_NE(ApplyRC4(longKey, data), ApplyRC4(longKey.substr(0, 255), data));
  // Empty data gives an empty result; an empty key gives no key stream, so no result.
  EXPECT_EQ(ApplyRC4("key", ""), "");
  EXPECT_EQ(ApplyRC4("", "clear text"), "");
}

TEST(RC4, MatchesOpenSSL) {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* rc4 = legacy ? EVP_CIPHER_fetch(nullptr, "RC4", nullptr) : nullptr;
  if (rc4 == nullptr) {
    if (deflt) OSSL_PROVIDER_unload(deflt);
    if (legacy) OSSL_PROVIDER_unload(legacy);
    GTEST_SKIP() << "OpenSSL's legacy provider (RC4) is not available";
  }
  plat::SeededRandom rnd(11);
  for (std::size_t n = 0; n <= 100; ++n) {
    for (std::size_t keyLen : {1u, 5u, 16u, 32u, 256u}) {
      const std::string key = rnd.Bytes(keyLen);
      const std::string data = rnd.Bytes(n);
      ASSERT_EQ(ApplyRC4(key, data), Evp(rc4, true, key, "", data, false)) << n << " " << keyLen;
    }
  }
  EVP_CIPHER_free(rc4);
  OSSL_PROVIDER_unload(deflt);
  OSSL_PROVIDER_unload(legacy);
}
