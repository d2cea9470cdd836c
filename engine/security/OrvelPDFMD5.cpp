/*
 * MD5 as RFC 1321 defines it, kept in a TMD5Context. MD5Init sets the starting state. MD5Update
 * collects bytes in the 64-byte buffer and compresses each full block through MD5Transform.
 * MD5Final pads the message, appends the bit count and writes the digest, then zeroes the context,
 * so the context must go through MD5Init again before reuse. MD5OfString and MD5Stream run this
 * sequence over a string or a whole stream, and the last two functions turn a digest into raw
 * bytes or hexadecimal text.
 */
#include "engine/security/OrvelPDFMD5.h"

#include <algorithm>
#include <cstring>

#include "platform/Crypto.h"


namespace {

// Every shift used in this file lies between 4 and 23, so 32 - n never reaches 32 and both shifts
// are defined.
inline uint32_t RotL(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Little-endian: the bytes 01 02 03 04 give 0x04030201.
inline uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// F takes the bits of y where x is set and the bits of z elsewhere; G does the same with z
// choosing between x and y.
#define ORV_MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define ORV_MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define ORV_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define ORV_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements that end in semicolons, so the calls below carry none and the macro
// cannot stand as the body of an unbraced if.
#define ORV_MD5_STEP(f, a, b, c, d, x, s, ac) \
  (a) += f((b), (c), (d)) + (x) + uint32_t(ac); \
  (a) = RotL((a), (s)) + (b);

}  // namespace

void MD5Init(TMD5Context& Context) {
  // Count starts at zero bits and State at the four RFC 1321 starting words.
  Context.Count[0] = Context.Count[1] = 0;
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xefcdab89;
  Context.State[2] = 0x98badcfe;
  Context.State[3] = 0x10325476;
  std::memset(Context.Buffer, 0, sizeof Context.Buffer);
}

void MD5Transform(uint32_t State[4], const uint8_t Block[64]) {
  // The steps work on copies, and their results are added to State at the end, so each block
  // builds on the previous state instead of replacing it.
  uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE(Block + 4 * i);

  // Round 1
  ORV_MD5_STEP(ORV_MD5_F, a, b, c, d, x[0], 7, 0xd76aa478)
  ORV_MD5_STEP(ORV_MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756)
  ORV_MD5_STEP(ORV_MD5_F, c, d, a, b, x[2], 17, 0x242070db)
  ORV_MD5_STEP(ORV_MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee)
  ORV_MD5_STEP(ORV_MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf)
  ORV_MD5_STEP(ORV_MD5_F, d, a, b, c, x[5], 12, 0x4787c62a)
  ORV_MD5_STEP(ORV_MD5_F, c, d, a, b, x[6], 17, 0xa8304613)
  ORV_MD5_STEP(ORV_MD5_F, b, c, d, a, x[7], 22, 0xfd469501)
  ORV_MD5_STEP(ORV_MD5_F, a, b, c, d, x[8], 7, 0x698098d8)
  ORV_MD5_STEP(ORV_MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af)
  ORV_MD5_STEP(ORV_MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1)
  ORV_MD5_STEP(ORV_MD5_F, b, c, d, a, x[11], 22, 0x895cd7be)
  ORV_MD5_STEP(ORV_MD5_F, a, b, c, d, x[12], 7, 0x6b901122)
  ORV_MD5_STEP(ORV_MD5_F, d, a, b, c, x[13], 12, 0xfd987193)
  ORV_MD5_STEP(ORV_MD5_F, c, d, a, b, x[14], 17, 0xa679438e)
  ORV_MD5_STEP(ORV_MD5_F, b, c, d, a, x[15], 22, 0x49b40821)
  // Round 2
  ORV_MD5_STEP(ORV_MD5_G, a, b, c, d, x[1], 5, 0xf61e2562)
  ORV_MD5_STEP(ORV_MD5_G, d, a, b, c, x[6], 9, 0xc040b340)
  ORV_MD5_STEP(ORV_MD5_G, c, d, a, b, x[11], 14, 0x265e5a51)
  ORV_MD5_STEP(ORV_MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa)
  ORV_MD5_STEP(ORV_MD5_G, a, b, c, d, x[5], 5, 0xd62f105d)
  ORV_MD5_STEP(ORV_MD5_G, d, a, b, c, x[10], 9, 0x02441453)
  ORV_MD5_STEP(ORV_MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681)
  ORV_MD5_STEP(ORV_MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8)
  ORV_MD5_STEP(ORV_MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6)
  ORV_MD5_STEP(ORV_MD5_G, d, a, b, c, x[14], 9, 0xc33707d6)
  ORV_MD5_STEP(ORV_MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87)
  ORV_MD5_STEP(ORV_MD5_G, b, c, d, a, x[8], 20, 0x455a14ed)
  ORV_MD5_STEP(ORV_MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905)
  ORV_MD5_STEP(ORV_MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8)
  ORV_MD5_STEP(ORV_MD5_G, c, d, a, b, x[7], 14, 0x676f02d9)
  ORV_MD5_STEP(ORV_MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a)
  // Round 3
  ORV_MD5_STEP(ORV_MD5_H, a, b, c, d, x[5], 4, 0xfffa3942)
  ORV_MD5_STEP(ORV_MD5_H, d, a, b, c, x[8], 11, 0x8771f681)
  ORV_MD5_STEP(ORV_MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122)
  ORV_MD5_STEP(ORV_MD5_H, b, c, d, a, x[14], 23, 0xfde5380c)
  ORV_MD5_STEP(ORV_MD5_H, a, b, c, d, x[1], 4, 0xa4beea44)
  ORV_MD5_STEP(ORV_MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9)
  ORV_MD5_STEP(ORV_MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60)
  ORV_MD5_STEP(ORV_MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70)
  ORV_MD5_STEP(ORV_MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6)
  ORV_MD5_STEP(ORV_MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa)
  ORV_MD5_STEP(ORV_MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085)
  ORV_MD5_STEP(ORV_MD5_H, b, c, d, a, x[6], 23, 0x04881d05)
  ORV_MD5_STEP(ORV_MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039)
  ORV_MD5_STEP(ORV_MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5)
  ORV_MD5_STEP(ORV_MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8)
  ORV_MD5_STEP(ORV_MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665)
  // Round 4
  ORV_MD5_STEP(ORV_MD5_I, a, b, c, d, x[0], 6, 0xf4292244)
  ORV_MD5_STEP(ORV_MD5_I, d, a, b, c, x[7], 10, 0x432aff97)
  ORV_MD5_STEP(ORV_MD5_I, c, d, a, b, x[14], 15, 0xab9423a7)
  ORV_MD5_STEP(ORV_MD5_I, b, c, d, a, x[5], 21, 0xfc93a039)
  ORV_MD5_STEP(ORV_MD5_I, a, b, c, d, x[12], 6, 0x655b59c3)
  ORV_MD5_STEP(ORV_MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92)
  ORV_MD5_STEP(ORV_MD5_I, c, d, a, b, x[10], 15, 0xffeff47d)
  ORV_MD5_STEP(ORV_MD5_I, b, c, d, a, x[1], 21, 0x85845dd1)
  ORV_MD5_STEP(ORV_MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f)
  ORV_MD5_STEP(ORV_MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0)
  ORV_MD5_STEP(ORV_MD5_I, c, d, a, b, x[6], 15, 0xa3014314)
  ORV_MD5_STEP(ORV_MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1)
  ORV_MD5_STEP(ORV_MD5_I, a, b, c, d, x[4], 6, 0xf7537e82)
  ORV_MD5_STEP(ORV_MD5_I, d, a, b, c, x[11], 10, 0xbd3af235)
  ORV_MD5_STEP(ORV_MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb)
  ORV_MD5_STEP(ORV_MD5_I, b, c, d, a, x[9], 21, 0xeb86d391)

  State[0] += a;
  State[1] += b;
  State[2] += c;
  State[3] += d;
  // Clears the message words from the stack frame before returning.
  plat::SecureWipe(x, sizeof x);
}

#undef ORV_MD5_F
#undef ORV_MD5_G
#undef ORV_MD5_H
#undef ORV_MD5_I
#undef ORV_MD5_STEP

void MD5Update(TMD5Context& Context, const void* Input, uint32_t Length) {
  const auto* in = static_cast<const uint8_t*>(Input);
  // The number of bytes already buffered is the byte count modulo 64; for example, 800 bits so far
  // gives 100 bytes and an index of 36.
  uint32_t index = (Context.Count[0] >> 3) & 0x3F;
  // The bit count: Length x 8 into the low word with its carry, the top bits into the high word.
  const uint32_t bits = Length << 3;
  Context.Count[0] += bits;
  // The sum wraps below the added value only on overflow, and that case carries one into the high
  // word.
  if (Context.Count[0] < bits) ++Context.Count[1];
  // Adds the three top bits of Length that the shift by 3 dropped.
  Context.Count[1] += Length >> 29;

  const uint32_t partLen = 64 - index;
  uint32_t i = 0;
  // Example with index 36 and Length 100: 28 bytes complete the buffer, the loop compresses bytes
  // 28 to 91 straight from Input, and the last 8 bytes go to the start of the buffer.
  if (Length >= partLen) {
    std::memcpy(Context.Buffer + index, in, partLen);
    MD5Transform(Context.State, Context.Buffer);
    // The test i + 63 < Length holds while a whole 64-byte block remains unread.
    for (i = partLen; i + 63 < Length; i += 64) MD5Transform(Context.State, in + i);
    index = 0;
  }
  // The bytes left over, fewer than a block, wait in the buffer for the next update or for
  // MD5Final.
  if (Length > i) std::memcpy(Context.Buffer + index, in + i, Length - i);
}

void MD5Final(TMD5Context& Context, TMD5Digest& Digest) {
  uint8_t bits[8];
  // The count is captured before padding, because the two updates below advance it.
  StoreLE(bits, Context.Count[0]);
  StoreLE(bits + 4, Context.Count[1]);
  // Pad with 0x80 and zeros to 56 bytes modulo 64, then append the bit count.
  static const uint8_t padding[64] = {0x80};
  const uint32_t index = (Context.Count[0] >> 3) & 0x3F;
  // Index 50 pads 6 bytes; index 60 pads 60, so the total of 120 is 56 modulo 64 and the 8 count
  // bytes finish exactly one block.
  const uint32_t padLen = index < 56 ? 56 - index : 120 - index;
  MD5Update(Context, padding, padLen);
  MD5Update(Context, bits, 8);
  for (int i = 0; i < 4; ++i) StoreLE(Digest.data() + 4 * i, Context.State[i]);
  // The whole context is zeroed, State included, so it must be reinitialized before reuse.
  plat::SecureWipe(&Context, sizeof Context);
}

void MD5OfString(std::string_view Text, TMD5Digest& Digest) {
  TMD5Context ctx;
  MD5Init(ctx);
  // The update takes a 32-bit count: longer inputs go in slices.
  const char* p = Text.data();
  std::size_t left = Text.size();
  while (left > 0) {
    // Each slice is at most 2^30 bytes; the overflow of its shifted bit count is caught by the
    // Length >> 29 term of the update.
    const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(left, 0x40000000));
    MD5Update(ctx, p, n);
    p += n;
    left -= n;
  }
  MD5Final(ctx, Digest);
}

void ComputeMD5(std::string_view Text, TMD5Digest& Digest) {
  // Empty text gets a fixed digest without running a context.
  if (Text.empty()) {
    Digest = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
              0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    return;
  }
  MD5OfString(Text, Digest);
}

void MD5Stream(plat::TStream& Stream, std::string& Result) {
  // Hashing starts from byte 0 whatever the stream's position was.
  Stream.Seek(0, plat::soBeginning);
  int64_t left = Stream.GetSize();
  if (left <= 0) return;
  // Read in slices so that memory use does not grow with the stream; a short read raises.
  TMD5Context ctx;
  MD5Init(ctx);
  // The buffer holds at most 1 MiB and no more than the stream's size, so n below fits in 32 bits.
  std::string chunk(static_cast<std::size_t>(std::min<int64_t>(left, 1 << 20)), '\0');
  while (left > 0) {
    const auto n = static_cast<uint32_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
    Stream.ReadBuffer(chunk.data(), n);
    MD5Update(ctx, chunk.data(), n);
    left -= n;
  }
  TMD5Digest digest;
  MD5Final(ctx, digest);
  Result = CopyDigestToString(digest);
}

std::string CopyDigestToString(const TMD5Digest& Digest) {
  return std::string(reinterpret_cast<const char*>(Digest.data()), Digest.size());
}

std::string FormatMD5Hex(const TMD5Digest& Digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out(32, '0');
  for (std::size_t i = 0; i < Digest.size(); ++i) {
    // Example: the byte 0xA7 becomes 'a' then '7'; the 16 bytes fill all 32 preset characters.
    out[2 * i] = digits[Digest[i] >> 4];
    out[2 * i + 1] = digits[Digest[i] & 0x0F];
  }
  return out;
}

