// MD5, SHA-256/384/512, SHA-1 of file ranges and unique identifiers, checked against OpenSSL's EVP
// digests and the openssl command.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/security/OrvelPDFDigests.h"
#include "platform/Random.h"
#include "support/TestSupport.h"
#include "HexBytes.h"

using orvtest::Hex;

namespace {

// Reference digest from OpenSSL's one-shot EVP_Digest. len receives the digest size (16, 32, 48 or
// 64 bytes for the algorithms here), so the string holds exactly the raw digest bytes, zero bytes
// included.
std::string EvpDigest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out, &len, md, nullptr), 1);
  return std::string(reinterpret_cast<char*>(out), len);
}

// Input bytes drawn from a generator seeded with seed. The tests derive the seed from the length,
// so each length gets its own data.
std::string TestBytes(std::size_t n, uint64_t seed) {
  plat::SeededRandom rnd(seed);
  return rnd.Bytes(n);
}

// Hashes data fed as the given pieces, through the engine's incremental interface.
using TFeeder = std::function<std::string(const std::vector<std::string_view>&)>;

// Incremental MD5 through the engine's free-function interface. Each piece's size is cast to 32
// bits, and an empty piece becomes a zero-length update.
std::string FeedMD5(const std::vector<std::string_view>& pieces) {
  TMD5Context ctx;
  MD5Init(ctx);
  for (auto p : pieces) MD5Update(ctx, p.data(), static_cast<uint32_t>(p.size()));
  TMD5Digest d;
  MD5Final(ctx, d);
  return CopyDigestToString(d);
}

// The same incremental feed for the engine's hash classes. N is the digest size in bytes, and out
// is sized to N before Final writes into its buffer.
template <class THashClass, std::size_t N>
std::string FeedDCP(const std::vector<std::string_view>& pieces) {
  THashClass h;
  h.Init();
  for (auto p : pieces) h.Update(p.data(), static_cast<uint32_t>(p.size()));
  std::string out(N, '\0');
  h.Final(out.data());
  return out;
}

// One-shot MD5 as a string of its 16 raw bytes, comparable with EvpDigest's result.
std::string OneShotMD5(std::string_view s) {
  TMD5Digest d;
  ComputeMD5(s, d);
  return CopyDigestToString(d);
}
// Wraps a one-shot Compute function that fills a fixed array of N bytes and returns the raw digest
// as a string.
template <std::size_t N, void (*F)(std::string_view, std::array<uint8_t, N>&)>
std::string OneShot(std::string_view s) {
  std::array<uint8_t, N> d;
  F(s, d);
  return std::string(reinterpret_cast<const char*>(d.data()), N);
}

// One algorithm under test: the name StandardVectors matches its cases on, the OpenSSL digest used
// as reference, and the engine's incremental and one-shot paths.
struct TAlgo {
  const char* name;
  const EVP_MD* (*md)();
  TFeeder feed;
  std::string (*oneShot)(std::string_view);
};

// Built on the first call and shared by every test that loops over the four algorithms.
const std::vector<TAlgo>& Algos() {
  static const std::vector<TAlgo> algos = {
      {"MD5", EVP_md5, FeedMD5, OneShotMD5},
      {"SHA-256", EVP_sha256, FeedDCP<TDCP_sha256, 32>, OneShot<32, ComputeSHA256>},
      {"SHA-384", EVP_sha384, FeedDCP<TDCP_sha384, 48>, OneShot<48, ComputeSHA384>},
      {"SHA-512", EVP_sha512, FeedDCP<TDCP_sha512, 64>, OneShot<64, ComputeSHA512>},
  };
  return algos;
}

// Cuts data into pieces of the given sizes, cycling through them.
std::vector<std::string_view> Split(std::string_view data, const std::vector<std::size_t>& sizes) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, k = 0;
  // For empty data the loop never runs and no pieces are returned, so the feeder hashes nothing
  // between Init and Final.
  while (pos < data.size()) {
    // Sizes repeat cyclically and the last piece is cut to what remains. For example, 10 bytes
    // with sizes {7, 1, 63} give pieces of 7, 1 and 2. A size of 0 adds an empty piece without
    // advancing. sizes must not be empty.
    std::size_t n = std::min(sizes[k++ % sizes.size()], data.size() - pos);
    out.push_back(data.substr(pos, n));
    pos += n;
  }
  return out;
}

}  // namespace

TEST(Digests, StandardVectors) {
  // b448 is 56 characters and b896 is 112. These are the lengths at which padding first needs an
  // extra block, with 64-byte blocks for SHA-256 and 128-byte blocks for SHA-384/512.
  const std::string b448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string b896 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
  struct {
    const char* algo;
    std::string input;
    const char* hex;
  } cases[] = {
      {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"SHA-256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"SHA-256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-256", "message digest", "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
      {"SHA-256", b448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"SHA-384", "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {"SHA-384", "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"SHA-384", b896,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {"SHA-512", "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
       "63b931bd47417a81a538327af927da3e"},
      {"SHA-512", "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
      {"SHA-512", b896,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
       "c7d329eeb6dd26545e96e55b874be909"},
  };
  for (const auto& c : cases) {
    for (const auto& a : Algos()) {
      // Each case runs only against the entry whose name equals its algo string; a case matching
      // no entry is checked by none.
      if (std::string(a.name) != c.algo) continue;
      EXPECT_EQ(Hex(a.oneShot(c.input)), c.hex) << c.algo << " of \"" << c.input << "\"";
      // A single piece exercises the incremental path without any split.
      EXPECT_EQ(Hex(a.feed({c.input})), c.hex) << c.algo << " of \"" << c.input << "\"";
    }
  }
}

// Every length 0..300 (which crosses the padding boundaries 55/56 and 111/112 and several block
// ends) and a few large inputs, fed at varied split points, against OpenSSL.
TEST(Digests, MatchOpenSSLForEveryLengthAndSplit) {
  // {1} feeds byte by byte. The other patterns put cuts on or next to 55/56/57, 64, 111/112 and
  // 127/128/129, and {64, 0, 64} adds empty updates between full blocks.
  const std::vector<std::vector<std::size_t>> splits = {
      {1}, {7, 1, 63}, {55, 56, 57}, {64, 0, 64}, {111, 112, 17}, {127, 129}, {3, 200, 1}};
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  // Beyond 0..300: 1000, 12293, 1 MiB, and 4 MiB plus 111 bytes.
  lengths.insert(lengths.end(), {1000, 4096 * 3 + 5, 1 << 20, (1 << 22) + 111});
  for (const auto& a : Algos()) {
    for (std::size_t n : lengths) {
      // The seed follows the length; for example, length 10 uses seed 317.
      const std::string data = TestBytes(n, n * 31 + 7);
      const std::string expected = EvpDigest(a.md(), data);
      // ASSERT stops the test at the first mismatch, and the message names the algorithm and
      // length.
      ASSERT_EQ(a.oneShot(data), expected) << a.name << " length " << n;
      ASSERT_EQ(a.feed({data}), expected) << a.name << " length " << n;
      for (const auto& sizes : splits) {
        // The 5000 cutoff keeps the 1000-byte input, so only the three largest lengths skip the
        // one-byte split.
        if (n > 5000 && sizes == splits[0]) continue;  // byte-by-byte only for the short inputs
        ASSERT_EQ(a.feed(Split(data, sizes)), expected) << a.name << " length " << n << " split " << sizes[0];
      }
      // A split at every position of the short inputs.
      if (n <= 300 && n % 37 == 0) {
        // The cut runs from 0 to n inclusive, so at the ends one of the two pieces is empty. n %
        // 37 == 0 selects lengths 0, 37, 74 … 296, nine in all.
        for (std::size_t cut = 0; cut <= n; ++cut)
          ASSERT_EQ(a.feed({std::string_view(data).substr(0, cut), std::string_view(data).substr(cut)}),
                    expected)
              << a.name << " length " << n << " cut " << cut;
      }
    }
  }
}

// Hash objects must throw EDCP_hash with this message when Update or Final is called outside an
// Init … Final span.
TEST(Digests, HashObjectMisuseRaises) {
  // Fails the test if call returns normally; an exception of another type escapes the lambda, and
  // gtest reports it as a failure.
  auto expectNotInitialized = [](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const EDCP_hash& e) {
      EXPECT_STREQ(e.what(), "Hash not initialized");
    }
  };
  TDCP_sha256 s256;
  TDCP_sha384 s384;
  TDCP_sha512 s512;
  // The three classes are driven through the common TDCP_hash base, so the same calls cover each
  // one.
  for (TDCP_hash* h : std::initializer_list<TDCP_hash*>{&s256, &s384, &s512}) {
    // 64 bytes hold the largest digest, SHA-512's.
    uint8_t digest[64];
    expectNotInitialized([&] { h->Update("a", 1); });  // before Init
    expectNotInitialized([&] { h->Final(digest); });
    h->Init();
    h->Update("abc", 3);
    h->Final(digest);
    expectNotInitialized([&] { h->Final(digest); });   // Final burns the state
    expectNotInitialized([&] { h->Update("a", 1); });
    // A new Init starts over: the digest of "abc" again.
    uint8_t again[64];
    h->Init();
    h->Update("abc", 3);
    h->Final(again);
    // Only 32 bytes are compared, the size of SHA-256's digest; for the longer digests the rest is
    // not checked.
    EXPECT_EQ(std::memcmp(digest, again, 32), 0);
  }
}

TEST(Digests, MD5Helpers) {
  TMD5Digest d;
  ComputeMD5("", d);
  EXPECT_EQ(FormatMD5Hex(d), "d41d8cd98f00b204e9800998ecf8427e");

  // Zero bytes survive the copy to a string.
  TMD5Digest z{};
  z[3] = 0xAB;
  const std::string s = CopyDigestToString(z);
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[0], '\0');
  EXPECT_EQ(static_cast<unsigned char>(s[3]), 0xAB);
  EXPECT_EQ(s[15], '\0');
  // Lowercase hex, two digits per byte in order: byte 3 becomes characters 6–7.
  EXPECT_EQ(FormatMD5Hex(z), "000000ab000000000000000000000000");

  // MD5Stream hashes the whole content whatever the position, and leaves the result alone for an
  // empty stream.
  const std::string content = TestBytes(70000, 5);
  plat::TMemoryStream ms(content);
  // Moving away from the start shows that MD5Stream hashes the whole content, not only what
  // follows the current position.
  ms.Seek(1234, plat::soBeginning);
  std::string result = "unchanged";
  MD5Stream(ms, result);
  // result receives the raw 16 digest bytes, as EvpDigest returns them.
  EXPECT_EQ(result, EvpDigest(EVP_md5(), content));
  plat::TMemoryStream empty;
  result = "unchanged";
  MD5Stream(empty, result);
  EXPECT_EQ(result, "unchanged");
}

namespace {
// A random source that counts the bytes it hands out.
class TCountingRandom : public plat::Random {
 public:
  // Each request adds its Count to drawn before delegating to the seeded generator, so the test
  // can check how many bytes GenerateUniqueID takes.
  void Fill(void* Buffer, std::size_t Count) override {
    drawn += Count;
    inner.Fill(Buffer, Count);
  }
  std::size_t drawn = 0;
  plat::SeededRandom inner{42};
};
}  // namespace

TEST(Digests, GenerateUniqueIDDrawsFromTheRandomSource) {
  TCountingRandom counting;
  std::set<std::string> seen;
  {
    // While scope lives, GenerateUniqueID draws from counting.
    plat::ScopedRandomSource scope(counting);
    for (int i = 0; i < 50; ++i) {
      const std::string id = GenerateUniqueID();
      // Each ID must be exactly 8 lowercase hex characters.
      ASSERT_EQ(id.size(), 8u);
      EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
      seen.insert(id);
    }
  }
  // 16 bytes are drawn per ID: 50 IDs × 16 = 800.
  EXPECT_EQ(counting.drawn, 50u * 16u);
  EXPECT_EQ(seen.size(), 50u);
  // With the system generator again.
  EXPECT_NE(GenerateUniqueID(), GenerateUniqueID());
  // The counter stays at 800 after the scope ends, so these two IDs did not draw from counting.
  EXPECT_EQ(counting.drawn, 50u * 16u);
}

namespace {
// Sends bytes to the openssl command on standard input. -binary makes it print the raw digest, so
// the output compares byte for byte with the engine's result. SHA-1 is the default.
std::string OpenSSLDigest(const std::string& bytes, const char* algorithm = "-sha1") {
  auto r = orvtest::RunTool({"openssl", "dgst", algorithm, "-binary"}, bytes);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}
}  // namespace

// Both functions must hash the first length1 bytes of the stream followed by length2 bytes
// starting at start2, the concatenation that ranges builds.
TEST(Digests, FileRangesMatchOpenSSL) {
  ORV_REQUIRE_TOOL("openssl");
  const std::string file = TestBytes(50000, 77);
  plat::TMemoryStream stream(file);
  struct {
    int64_t length1, start2, length2;
  } cases[] = {
      {0, 100, 500},          // first range empty: only the second counts
      {500, 600, 0},          // second range empty
      {0, 0, 0},              // both empty: SHA-1 of nothing
      {8000, 9000, 8001},     // one chunk, then two chunks
      {7999, 8000, 16000},    // just below a chunk; exactly two chunks
      {16001, 20000, 30000},  // three chunks; the second range ends at the end of the file
      {1, 49999, 1},
      {25000, 10, 100},       // the second range lies before the end of the first
  };
  for (const auto& c : cases) {
    // For example, {1, 49999, 1} hashes byte 0 followed by byte 49999, the last byte of the file.
    const std::string ranges = file.substr(0, c.length1) + file.substr(c.start2, c.length2);
    // Presetting result means a call that left it untouched fails the comparison.
    std::string result = "stale";
    SHA1FileRanges(stream, result, c.length1, c.start2, c.length2);
    const std::string expected = OpenSSLDigest(ranges);
    ASSERT_EQ(expected.size(), 20u);
    EXPECT_EQ(Hex(result), Hex(expected)) << c.length1 << " " << c.start2 << " " << c.length2;
    result = "stale";
    SHA256FileRanges(stream, result, c.length1, c.start2, c.length2);
    const std::string expected256 = OpenSSLDigest(ranges, "-sha256");
    ASSERT_EQ(expected256.size(), 32u);
    EXPECT_EQ(Hex(result), Hex(expected256)) << c.length1 << " " << c.start2 << " " << c.length2;
  }
}

// Out-of-range or negative arguments must set result to empty. For example, {100, 9990, 11} ends
// at 10001, one byte past the 10000-byte stream.
TEST(Digests, FileRangesFailOnRangesOutsideTheStream) {
  plat::TMemoryStream stream(TestBytes(10000, 3));
  struct {
    int64_t length1, start2, length2;
  } cases[] = {{10001, 0, 0}, {100, 9990, 11}, {100, 20000, 1}, {-1, 0, 10}, {10, -5, 10}, {10, 0, -1}};
  for (const auto& c : cases) {
    // Both functions share one signature, so they are looped over as function pointers.
    for (auto* ranges : {&SHA1FileRanges, &SHA256FileRanges}) {
      std::string result = "stale";
      ranges(stream, result, c.length1, c.start2, c.length2);
      EXPECT_EQ(result, "") << c.length1 << " " << c.start2 << " " << c.length2;
    }
  }
}

namespace {
// A read-only stream of 6 GiB whose byte at position p is a function of p, so that positions
// beyond 4 GiB can be checked without a large file.
class TSyntheticStream : public plat::TStream {
 public:
  static constexpr int64_t kSize = int64_t(6) << 30;
  // Position alone determines each byte, so the test rebuilds the expected bytes without reading
  // the stream.
  static char ByteAt(int64_t p) { return static_cast<char>((uint64_t(p) * 2654435761u) >> 13); }
  int64_t Read(void* Buffer, int64_t Count) override {
    // Count is clamped to what remains before kSize, and to 0 when pos_ is at or past the end, so
    // a read there returns 0.
    Count = std::max<int64_t>(0, std::min(Count, kSize - pos_));
    auto* out = static_cast<char*>(Buffer);
    for (int64_t i = 0; i < Count; ++i) out[i] = ByteAt(pos_ + i);
    pos_ += Count;
    return Count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
    // Any origin other than beginning or current is taken as the end. The position is not clamped,
    // and reading past kSize returns nothing.
    int64_t base = Origin == plat::soBeginning ? 0 : Origin == plat::soCurrent ? pos_ : kSize;
    pos_ = base + Offset;
    return pos_;
  }
  void SetSize(int64_t) override {}

 private:
  int64_t pos_ = 0;
};
}  // namespace

TEST(Digests, SHA1FileRangesUses64BitPositions) {
  ORV_REQUIRE_TOOL("openssl");
  TSyntheticStream stream;
  // 4 GiB plus 12345 bytes, above 2^32.
  const int64_t start2 = (int64_t(4) << 30) + 12345;  // beyond what a 32-bit seek can reach
  std::string result;
  SHA1FileRanges(stream, result, 1000, start2, 9000);
  std::string expected;
  // The expected bytes come from ByteAt directly: 1000 from the start and 9000 from start2.
  for (int64_t p = 0; p < 1000; ++p) expected += TSyntheticStream::ByteAt(p);
  for (int64_t p = start2; p < start2 + 9000; ++p) expected += TSyntheticStream::ByteAt(p);
  EXPECT_EQ(Hex(result), Hex(OpenSSLDigest(expected)));
}
