/*
 * Implements SHA-256 and the SHA-384/SHA-512 pair over one shared fill-and-compress scheme. Update
 * adds the message length in bits to LenHi:LenLo and feeds bytes through Absorb into HashBuffer,
 * which calls the class's Compress each time the buffer fills. Final (through FinishBlocks for the
 * 64-bit family) appends the padding byte and the length, compresses the last one or two blocks,
 * writes the chaining values big-endian and wipes the state. Compress expands the message
 * schedule, runs the rounds through the ORV_SHA2 macros, adds the result into CurrentHash and
 * zeroes the buffer, which the padding step relies on. ComputeSHA256/384/512 wrap Init, sliced
 * Update calls and Final for a whole byte string.
 */
#include "engine/security/OrvelPDFSHA2.h"

#include <algorithm>
#include <cstring>

#include "platform/Crypto.h"


namespace {

// Message of the EDCP_hash thrown by Update, Final and FinishBlocks while fInitialized is false,
// that is before Init or after Final or Wipe.
const char kNotInitialized[] = "Hash not initialized";

// Round constants for the 256-bit variant, taken one per round as K256[i] by ORV_R256, so round i
// of the 64 reads entry i.
constexpr uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Round constants for the 64-bit family, one per round for all 80 rounds of ORV_R512; SHA-384 and
// SHA-512 share them.
constexpr uint64_t K512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Right rotations. n is always a literal between 1 and 61 here, so neither shift ever reaches the
// full word width.
inline uint32_t RotR32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t RotR64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Reads four bytes as one big-endian word, most significant byte first, whatever the byte order of
// the host.
inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
// A 64-bit word is its high 32-bit half followed by its low half, both big-endian.
inline uint64_t LoadBE64(const uint8_t* p) { return uint64_t(LoadBE32(p)) << 32 | LoadBE32(p + 4); }
// Writes v big-endian. It is used both for the length field in the padding and for the digest
// output.
inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void StoreBE64(uint8_t* p, uint64_t v) {
  StoreBE32(p, uint32_t(v >> 32));
  StoreBE32(p + 4, uint32_t(v));
}

// Copies bytes into the block buffer from the fill index; each full block is compressed and the
// index returns to 0.
template <std::size_t N, class TCompress>
void Absorb(uint8_t (&Block)[N], uint32_t& Index, const void* Buffer, uint32_t Size, TCompress Compress) {
  // Size may be larger than one block. Each pass copies only what fits before the block end; for
  // example Index 60 and Size 10 on a 64-byte block copies 4 bytes, compresses, then copies 6
  // bytes into a fresh block.
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (Size > 0) {
    const uint32_t n = std::min<uint32_t>(Size, static_cast<uint32_t>(N) - Index);
    std::memcpy(Block + Index, p, n);
    Index += n;
    p += n;
    Size -= n;
    // Compress consumes HashBuffer in place, so the index must go back to 0 only after it has run.
    if (Index == N) {
      Compress();
      Index = 0;
    }
  }
}

}  // namespace

// One round of SHA-256 / SHA-512 with the working variables named by position, so that eight
// expansions with rotated names form a straight run of rounds without moving the variables.
#define ORV_SHA2_ROUND(S0, S1, ROT, a, b, c, d, e, f, g, h, k, w)              \
  {                                                                          \
    const auto t1 = h + (ROT(e, S1##_1) ^ ROT(e, S1##_2) ^ ROT(e, S1##_3)) + \
                    ((e & f) ^ (~e & g)) + k + w;                            \
    const auto t2 = (ROT(a, S0##_1) ^ ROT(a, S0##_2) ^ ROT(a, S0##_3)) +     \
                    ((a & b) ^ (a & c) ^ (b & c));                           \
    d += t1;                                                                 \
    h = t1 + t2;                                                             \
  }

// Each R call is one round. Shifting the eight names one place right per call lets round i+1 treat
// the old h (now holding t1+t2) as a and the updated d as e, with no copying; after eight calls
// the names line up again, so the block of eight can be repeated.
#define ORV_SHA2_EIGHT(R, i)                 \
  R(a, b, c, d, e, f, g, h, i + 0)           \
  R(h, a, b, c, d, e, f, g, i + 1)           \
  R(g, h, a, b, c, d, e, f, i + 2)           \
  R(f, g, h, a, b, c, d, e, i + 3)           \
  R(e, f, g, h, a, b, c, d, i + 4)           \
  R(d, e, f, g, h, a, b, c, i + 5)           \
  R(c, d, e, f, g, h, a, b, i + 6)           \
  R(b, c, d, e, f, g, h, a, i + 7)

// Rotation counts that ORV_SHA2_ROUND joins by token pasting (S0##_1 and so on): the B set rotates
// a and the E set rotates e. One set is for 32-bit words and one for 64-bit words.
enum : int { B256_1 = 2, B256_2 = 13, B256_3 = 22, E256_1 = 6, E256_2 = 11, E256_3 = 25 };
enum : int { B512_1 = 28, B512_2 = 34, B512_3 = 39, E512_1 = 14, E512_2 = 18, E512_3 = 41 };

// ---------------------------------------------------------------------------------------------
// SHA-256

void TDCP_sha256::Compress() {
  // Message schedule. The first 16 words come from the block and the rest are expanded from
  // earlier words, one per round.
  uint32_t W[64];
  for (int i = 0; i < 16; ++i) W[i] = LoadBE32(HashBuffer + 4 * i);
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = RotR32(W[i - 15], 7) ^ RotR32(W[i - 15], 18) ^ (W[i - 15] >> 3);
    const uint32_t s1 = RotR32(W[i - 2], 17) ^ RotR32(W[i - 2], 19) ^ (W[i - 2] >> 10);
    W[i] = W[i - 16] + s0 + W[i - 7] + s1;
  }
  // The working variables start from the chaining values; after the rounds each is added back into
  // CurrentHash, so the block's result builds on every earlier block.
  uint32_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3];
  uint32_t e = CurrentHash[4], f = CurrentHash[5], g = CurrentHash[6], h = CurrentHash[7];
#define ORV_R256(a, b, c, d, e, f, g, h, i) \
  ORV_SHA2_ROUND(B256, E256, RotR32, a, b, c, d, e, f, g, h, K256[i], W[i])
  // Eight runs of eight give rounds 0 to 63, and round i uses K256[i] and W[i].
  ORV_SHA2_EIGHT(ORV_R256, 0)
  ORV_SHA2_EIGHT(ORV_R256, 8)
  ORV_SHA2_EIGHT(ORV_R256, 16)
  ORV_SHA2_EIGHT(ORV_R256, 24)
  ORV_SHA2_EIGHT(ORV_R256, 32)
  ORV_SHA2_EIGHT(ORV_R256, 40)
  ORV_SHA2_EIGHT(ORV_R256, 48)
  ORV_SHA2_EIGHT(ORV_R256, 56)
#undef ORV_R256
  CurrentHash[0] += a;
  CurrentHash[1] += b;
  CurrentHash[2] += c;
  CurrentHash[3] += d;
  CurrentHash[4] += e;
  CurrentHash[5] += f;
  CurrentHash[6] += g;
  CurrentHash[7] += h;
  // W is derived from message bytes, so it is wiped before the stack frame is released.
  plat::SecureWipe(W, sizeof W);
  // Zeroing the block here is what leaves zeros after the 0x80 byte in Final, since Absorb writes
  // only bytes below Index.
  std::memset(HashBuffer, 0, sizeof HashBuffer);
}

// Wipe first resets the length and fill index, so calling Init on a used object starts a new
// message.
void TDCP_sha256::Init() {
  Wipe();
  static constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // The starting chaining values go into CurrentHash, and fInitialized is set last, which allows
  // Update and Final.
  std::memcpy(CurrentHash, kInitial, sizeof CurrentHash);
  fInitialized = true;
}

void TDCP_sha256::Wipe() {
  LenHi = LenLo = 0;
  Index = 0;
  plat::SecureWipe(HashBuffer, sizeof HashBuffer);
  plat::SecureWipe(CurrentHash, sizeof CurrentHash);
  fInitialized = false;
}

void TDCP_sha256::Update(const void* Buffer, uint32_t Size) {
  if (!fInitialized) throw EDCP_hash(kNotInitialized);
  // For example Size 0x20000001 gives bits 8 after wrapping, while Size >> 29 adds 1 to LenHi, so
  // the total is 2^32 + 8 bits.
  const uint32_t bits = Size * 8;  // modulo 2^32; the bits shifted out go to the high word
  LenHi += Size >> 29;
  LenLo += bits;
  // The low word wrapped around exactly when the new sum is smaller than what was added; the carry
  // goes to LenHi.
  if (LenLo < bits) ++LenHi;
  Absorb(HashBuffer, Index, Buffer, Size, [this] { Compress(); });
}

void TDCP_sha256::Final(void* Digest) {
  if (!fInitialized) throw EDCP_hash(kNotInitialized);
  // Index is always below 64 after Absorb. For the 3-byte message "abc", 0x80 goes at offset 3 and
  // the 24-bit length at offsets 60 to 63, all in one block.
  HashBuffer[Index] = 0x80;
  // A 56-byte message has Index 56. The 0x80 block is compressed first, and the length then lands
  // in a block that Compress has just zeroed.
  if (Index >= 56) Compress();  // no room for the length: it goes into a block of its own
  StoreBE32(HashBuffer + 56, LenHi);
  StoreBE32(HashBuffer + 60, LenLo);
  Compress();
  auto* out = static_cast<uint8_t*>(Digest);
  for (int i = 0; i < 8; ++i) StoreBE32(out + 4 * i, CurrentHash[i]);
  // Clears fInitialized, so the object needs a new Init before it can be used again.
  Wipe();
}

// ---------------------------------------------------------------------------------------------
// SHA-384 / SHA-512

void TDCP_sha512base::Compress() {
  // Same scheme as SHA-256 with 64-bit words, 128-byte blocks and 80 rounds.
  uint64_t W[80];
  for (int i = 0; i < 16; ++i) W[i] = LoadBE64(HashBuffer + 8 * i);
  for (int i = 16; i < 80; ++i) {
    const uint64_t s0 = RotR64(W[i - 15], 1) ^ RotR64(W[i - 15], 8) ^ (W[i - 15] >> 7);
    const uint64_t s1 = RotR64(W[i - 2], 19) ^ RotR64(W[i - 2], 61) ^ (W[i - 2] >> 6);
    W[i] = W[i - 16] + s0 + W[i - 7] + s1;
  }
  uint64_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3];
  uint64_t e = CurrentHash[4], f = CurrentHash[5], g = CurrentHash[6], h = CurrentHash[7];
#define ORV_R512(a, b, c, d, e, f, g, h, i) \
  ORV_SHA2_ROUND(B512, E512, RotR64, a, b, c, d, e, f, g, h, K512[i], W[i])
  ORV_SHA2_EIGHT(ORV_R512, 0)
  ORV_SHA2_EIGHT(ORV_R512, 8)
  ORV_SHA2_EIGHT(ORV_R512, 16)
  ORV_SHA2_EIGHT(ORV_R512, 24)
  ORV_SHA2_EIGHT(ORV_R512, 32)
  ORV_SHA2_EIGHT(ORV_R512, 40)
  ORV_SHA2_EIGHT(ORV_R512, 48)
  ORV_SHA2_EIGHT(ORV_R512, 56)
  ORV_SHA2_EIGHT(ORV_R512, 64)
  ORV_SHA2_EIGHT(ORV_R512, 72)
#undef ORV_R512
  CurrentHash[0] += a;
  CurrentHash[1] += b;
  CurrentHash[2] += c;
  CurrentHash[3] += d;
  CurrentHash[4] += e;
  CurrentHash[5] += f;
  CurrentHash[6] += g;
  CurrentHash[7] += h;
  plat::SecureWipe(W, sizeof W);
  std::memset(HashBuffer, 0, sizeof HashBuffer);
}

#undef ORV_SHA2_ROUND
#undef ORV_SHA2_EIGHT

void TDCP_sha512base::Wipe() {
  LenHi = LenLo = 0;
  Index = 0;
  plat::SecureWipe(HashBuffer, sizeof HashBuffer);
  plat::SecureWipe(CurrentHash, sizeof CurrentHash);
  fInitialized = false;
}

void TDCP_sha512base::Update(const void* Buffer, uint32_t Size) {
  if (!fInitialized) throw EDCP_hash(kNotInitialized);
  // Size is at most 2^32-1, so bits is below 2^35 and cannot overflow. LenHi, the top half of the
  // 128-bit length, only ever gets the carry from LenLo.
  const uint64_t bits = uint64_t(Size) * 8;
  LenLo += bits;
  if (LenLo < bits) ++LenHi;
  Absorb(HashBuffer, Index, Buffer, Size, [this] { Compress(); });
}

// Shared closing steps of SHA-384 and SHA-512. The digest is written separately because the two
// keep a different number of chaining values.
void TDCP_sha512base::FinishBlocks() {
  if (!fInitialized) throw EDCP_hash(kNotInitialized);
  HashBuffer[Index] = 0x80;
  // Above 111, the 16 bytes of length no longer fit after the 0x80 byte, so one extra block is
  // compressed.
  if (Index >= 112) Compress();
  StoreBE64(HashBuffer + 112, LenHi);
  StoreBE64(HashBuffer + 120, LenLo);
  Compress();
}

// Count is 6 for SHA-384 (48 bytes) and 8 for SHA-512 (64 bytes). The caller's buffer must hold
// 8*Count bytes.
void TDCP_sha512base::StoreHash(void* Digest, int Count) const {
  auto* out = static_cast<uint8_t*>(Digest);
  for (int i = 0; i < Count; ++i) StoreBE64(out + 8 * i, CurrentHash[i]);
}

// SHA-384 uses the same compression as SHA-512 and differs only in its starting values and in
// keeping six words of output.
void TDCP_sha384::Init() {
  Wipe();
  static constexpr uint64_t kInitial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                           0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                           0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  std::memcpy(CurrentHash, kInitial, sizeof CurrentHash);
  fInitialized = true;
}

void TDCP_sha384::Final(void* Digest) {
  FinishBlocks();
  StoreHash(Digest, 6);
  Wipe();
}

void TDCP_sha512::Init() {
  Wipe();
  static constexpr uint64_t kInitial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                           0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                           0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  std::memcpy(CurrentHash, kInitial, sizeof CurrentHash);
  fInitialized = true;
}

void TDCP_sha512::Final(void* Digest) {
  FinishBlocks();
  StoreHash(Digest, 8);
  Wipe();
}

// ---------------------------------------------------------------------------------------------

namespace {
// THashClass and TDigest must match: each ComputeSHA function pairs a class with the digest array
// of its output size, because Final writes through a raw pointer.
template <class THashClass, class TDigest>
void ComputeWith(std::string_view Bytes, TDigest& Digest) {
  THashClass hash;  // wiped by its destructor on every exit path
  hash.Init();
  // Update takes a 32-bit count: longer inputs go in slices.
  const char* p = Bytes.data();
  std::size_t left = Bytes.size();
  while (left > 0) {
    // The slices are 2^30 bytes, well within uint32_t. For example a 3-GiB input goes in as three
    // 1-GiB slices. An empty input skips the loop and gives the digest of the empty message.
    const auto n = static_cast<uint32_t>(std::min<std::size_t>(left, 0x40000000));
    hash.Update(p, n);
    p += n;
    left -= n;
  }
  hash.Final(Digest.data());
}
}  // namespace

void ComputeSHA256(std::string_view Bytes, TSHA256Digest& Digest) { ComputeWith<TDCP_sha256>(Bytes, Digest); }
void ComputeSHA384(std::string_view Bytes, TSHA384Digest& Digest) { ComputeWith<TDCP_sha384>(Bytes, Digest); }
void ComputeSHA512(std::string_view Bytes, TSHA512Digest& Digest) { ComputeWith<TDCP_sha512>(Bytes, Digest); }

