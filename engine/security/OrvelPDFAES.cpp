/*
 * Implements the AES block cipher with lookup tables, its key schedule, CBC mode, and string
 * wrappers with and without padding. The tables are built at compile time. Key setup stores the
 * expanded round keys in a TAESContext and writes 16 times the round count into Info[0]; the block
 * functions read that byte back and refuse a context that has not been keyed. Calls flow
 * EncryptAESCBC, EncryptAESCBCRaw, CBCRaw, AESCBCEncryptBuffer, CBCBuffer, AESCBCEncrypt,
 * AESEncryptBlock, and the decryption path mirrors it. The padded form emits the 16-byte IV
 * followed by the ciphertext.
 */
#include "engine/security/OrvelPDFAES.h"

#include <cstring>

#include "platform/Crypto.h"
#include "platform/Random.h"


namespace {

// ---------------------------------------------------------------------------------------------
// Tables (FIPS 197), computed at compile time from the field GF(2^8) with the polynomial 0x11B.
// Round words are big-endian: the first byte of a column is the top byte of its word.

constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication in the field: each set bit of b adds the current a, and a is
// doubled with reduction. For example, GMul(0x57, 0x13) = 0xFE.
constexpr uint8_t GMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint8_t RotL8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }
// n must lie in 1..31, because a shift by 32 is undefined; this is why the table loop below treats
// k == 0 separately.
constexpr uint32_t RotR32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Te[k] merges SubBytes and MixColumns for one input byte, rotated right by 8k bits so that each
// state byte position has its own table. Td does the same for the inverse cipher, and Rcon keeps
// each round constant in its top byte.
struct TAESTables {
  uint8_t S[256] = {};
  uint8_t Si[256] = {};
  uint32_t Te[4][256] = {};
  uint32_t Td[4][256] = {};
  uint32_t Rcon[10] = {};
};

constexpr TAESTables MakeTables() {
  TAESTables t;
  // S-box: multiplicative inverse followed by the affine map. p runs through the field by powers
  // of 3 while q runs through the inverses by powers of 3^-1.
  uint8_t p = 1, q = 1;
  // The generator 3 visits all 255 non-zero elements, so the loop ends when p returns to 1. Zero
  // has no inverse and is set after the loop.
  do {
    p = static_cast<uint8_t>(p ^ XTime(p));
    q = static_cast<uint8_t>(q ^ (q << 1));
    q = static_cast<uint8_t>(q ^ (q << 2));
    q = static_cast<uint8_t>(q ^ (q << 4));
    if (q & 0x80) q ^= 0x09;
    const uint8_t x = static_cast<uint8_t>(q ^ RotL8(q, 1) ^ RotL8(q, 2) ^ RotL8(q, 3) ^ RotL8(q, 4));
    t.S[p] = static_cast<uint8_t>(x ^ 0x63);
  } while (p != 1);
  t.S[0] = 0x63;
  // This inversion holds only because S is a permutation of 0..255.
  for (int i = 0; i < 256; ++i) t.Si[t.S[i]] = static_cast<uint8_t>(i);
  for (int i = 0; i < 256; ++i) {
    const uint8_t s = t.S[i], si = t.Si[i];
    // The column is (2s, s, s, 3s) for encryption and (14si, 9si, 13si, 11si) for decryption, top
    // byte first.
    const uint32_t e = uint32_t(GMul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | GMul(s, 3);
    const uint32_t d = uint32_t(GMul(si, 14)) << 24 | uint32_t(GMul(si, 9)) << 16 |
                       uint32_t(GMul(si, 13)) << 8 | GMul(si, 11);
    for (int k = 0; k < 4; ++k) {
      t.Te[k][i] = k == 0 ? e : RotR32(e, 8 * k);
      t.Td[k][i] = k == 0 ? d : RotR32(d, 8 * k);
    }
  }
  // Yields 1, 2, 4, ..., 0x80, 0x1B, 0x36. Ten constants suffice: AES-128 needs index 43 / 4 - 1 =
  // 9 at most.
  uint8_t r = 1;
  for (int i = 0; i < 10; ++i) {
    t.Rcon[i] = uint32_t(r) << 24;
    r = XTime(r);
  }
  return t;
}

constexpr TAESTables T = MakeTables();
static_assert(T.S[0x00] == 0x63 && T.S[0x53] == 0xED && T.Si[0x63] == 0x00, "FIPS 197 S-box");

inline uint32_t LoadBE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void StoreBE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint32_t SubWord(uint32_t w) {
  return uint32_t(T.S[w >> 24]) << 24 | uint32_t(T.S[(w >> 16) & 0xFF]) << 16 |
         uint32_t(T.S[(w >> 8) & 0xFF]) << 8 | T.S[w & 0xFF];
}

// Number of 32-bit key words for a length in bytes or bits; 0 when the length is not allowed.
int KeyWords(int KeyLength) {
  switch (KeyLength) {
    case 16: case 128: return 4;
    case 24: case 192: return 6;
    case 32: case 256: return 8;
    default: return 0;
  }
}

// Rounds of a set-up context, 0 when the round byte is not 160, 192 or 224.
int RoundsOf(const TAESContext& Context) {
  switch (Context.Info[0]) {
    case 160: return 10;
    case 192: return 12;
    case 224: return 14;
    default: return 0;
  }
}

// KS must hold 4 * (Nk + 7) words, that is 44, 52 or 60. Only 256-bit keys take the extra SubWord
// at i % 8 == 4.
void ExpandKey(const uint8_t* Key, int Nk, uint32_t* KS) {
  const int rounds = Nk + 6;
  const int total = 4 * (rounds + 1);
  for (int i = 0; i < Nk; ++i) KS[i] = LoadBE(Key + 4 * i);
  for (int i = Nk; i < total; ++i) {
    uint32_t temp = KS[i - 1];
    if (i % Nk == 0)
      temp = SubWord((temp << 8) | (temp >> 24)) ^ T.Rcon[i / Nk - 1];
    else if (Nk > 6 && i % Nk == 4)
      temp = SubWord(temp);
    KS[i] = KS[i - Nk] ^ temp;
  }
}

inline void XorBlock(uint8_t* Dest, const uint8_t* Src) {
  uint64_t a[2], b[2];
  std::memcpy(a, Dest, 16);
  std::memcpy(b, Src, 16);
  a[0] ^= b[0];
  a[1] ^= b[1];
  std::memcpy(Dest, a, 16);
}

}  // namespace

TAESContext::~TAESContext() { plat::SecureWipe(this, sizeof *this); }

int AESInit() { return 0; }

int AESEncryptKey(const void* Key, int KeyLength, TAESContext& Context) {
  const int nk = KeyWords(KeyLength);
  if (nk == 0) return 1;
  ExpandKey(static_cast<const uint8_t*>(Key), nk, Context.KS);
  std::memset(Context.Info, 0, sizeof Context.Info);
  // Stores 16 * rounds, for example 4 key words give 160.
  Context.Info[0] = static_cast<uint8_t>(16 * (nk + 6));
  return 0;
}

int AESDecryptKey(const void* Key, int KeyLength, TAESContext& Context) {
  const int nk = KeyWords(KeyLength);
  if (nk == 0) return 1;
  const int rounds = nk + 6;
  uint32_t* rk = Context.KS;
  ExpandKey(static_cast<const uint8_t*>(Key), nk, rk);
  // The equivalent inverse cipher takes the round keys in reverse order, and InvMixColumns of
  // every round key but the first and the last.
  for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
    for (int k = 0; k < 4; ++k) std::swap(rk[i + k], rk[j + k]);
  // Td[k][S[b]] equals InvMixColumns applied to b, because Td was built from Si and S undoes it.
  // Only words 4 through 4 * rounds - 1 are transformed.
  for (int i = 4; i < 4 * rounds; ++i) {
    const uint32_t w = rk[i];
    rk[i] = T.Td[0][T.S[w >> 24]] ^ T.Td[1][T.S[(w >> 16) & 0xFF]] ^ T.Td[2][T.S[(w >> 8) & 0xFF]] ^
            T.Td[3][T.S[w & 0xFF]];
  }
  std::memset(Context.Info, 0, sizeof Context.Info);
  Context.Info[0] = static_cast<uint8_t>(16 * rounds);
  return 0;
}

// Returns 1 for an unkeyed context. Input and Output may be the same buffer, because the whole
// input is loaded before anything is stored, and AESCBCEncrypt relies on this.
int AESEncryptBlock(const uint8_t* Input, uint8_t* Output, const TAESContext& Context) {
  const int rounds = RoundsOf(Context);
  if (rounds == 0) return 1;
  const uint32_t* rk = Context.KS;
  uint32_t s0 = LoadBE(Input) ^ rk[0], s1 = LoadBE(Input + 4) ^ rk[1];
  uint32_t s2 = LoadBE(Input + 8) ^ rk[2], s3 = LoadBE(Input + 12) ^ rk[3];
  const auto& Te = T.Te;
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    // Each output word takes its bytes from successive columns (s0, s1, s2, s3), which performs
    // ShiftRows inside the table lookups.
    const uint32_t t0 = Te[0][s0 >> 24] ^ Te[1][(s1 >> 16) & 0xFF] ^ Te[2][(s2 >> 8) & 0xFF] ^ Te[3][s3 & 0xFF] ^ rk[0];
    const uint32_t t1 = Te[0][s1 >> 24] ^ Te[1][(s2 >> 16) & 0xFF] ^ Te[2][(s3 >> 8) & 0xFF] ^ Te[3][s0 & 0xFF] ^ rk[1];
    const uint32_t t2 = Te[0][s2 >> 24] ^ Te[1][(s3 >> 16) & 0xFF] ^ Te[2][(s0 >> 8) & 0xFF] ^ Te[3][s1 & 0xFF] ^ rk[2];
    const uint32_t t3 = Te[0][s3 >> 24] ^ Te[1][(s0 >> 16) & 0xFF] ^ Te[2][(s1 >> 8) & 0xFF] ^ Te[3][s2 & 0xFF] ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  // The last round skips MixColumns, so it uses plain S-box bytes.
  rk += 4;
  const auto& S = T.S;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return (uint32_t(S[a >> 24]) << 24 | uint32_t(S[(b >> 16) & 0xFF]) << 16 |
            uint32_t(S[(c >> 8) & 0xFF]) << 8 | S[d & 0xFF]) ^ k;
  };
  const uint32_t o0 = last(s0, s1, s2, s3, rk[0]), o1 = last(s1, s2, s3, s0, rk[1]);
  const uint32_t o2 = last(s2, s3, s0, s1, rk[2]), o3 = last(s3, s0, s1, s2, rk[3]);
  StoreBE(Output, o0);
  StoreBE(Output + 4, o1);
  StoreBE(Output + 8, o2);
  StoreBE(Output + 12, o3);
  return 0;
}

// Needs a context from AESDecryptKey. An encryption context carries the same Info[0] value and is
// not rejected.
int AESDecryptBlock(const uint8_t* Input, uint8_t* Output, const TAESContext& Context) {
  const int rounds = RoundsOf(Context);
  if (rounds == 0) return 1;
  const uint32_t* rk = Context.KS;
  uint32_t s0 = LoadBE(Input) ^ rk[0], s1 = LoadBE(Input + 4) ^ rk[1];
  uint32_t s2 = LoadBE(Input + 8) ^ rk[2], s3 = LoadBE(Input + 12) ^ rk[3];
  const auto& Td = T.Td;
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    // The columns are taken in the opposite direction (s0, s3, s2, s1) for InvShiftRows.
    const uint32_t t0 = Td[0][s0 >> 24] ^ Td[1][(s3 >> 16) & 0xFF] ^ Td[2][(s2 >> 8) & 0xFF] ^ Td[3][s1 & 0xFF] ^ rk[0];
    const uint32_t t1 = Td[0][s1 >> 24] ^ Td[1][(s0 >> 16) & 0xFF] ^ Td[2][(s3 >> 8) & 0xFF] ^ Td[3][s2 & 0xFF] ^ rk[1];
    const uint32_t t2 = Td[0][s2 >> 24] ^ Td[1][(s1 >> 16) & 0xFF] ^ Td[2][(s0 >> 8) & 0xFF] ^ Td[3][s3 & 0xFF] ^ rk[2];
    const uint32_t t3 = Td[0][s3 >> 24] ^ Td[1][(s2 >> 16) & 0xFF] ^ Td[2][(s1 >> 8) & 0xFF] ^ Td[3][s0 & 0xFF] ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  const auto& Si = T.Si;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return (uint32_t(Si[a >> 24]) << 24 | uint32_t(Si[(b >> 16) & 0xFF]) << 16 |
            uint32_t(Si[(c >> 8) & 0xFF]) << 8 | Si[d & 0xFF]) ^ k;
  };
  const uint32_t o0 = last(s0, s3, s2, s1, rk[0]), o1 = last(s1, s0, s3, s2, rk[1]);
  const uint32_t o2 = last(s2, s1, s0, s3, rk[2]), o3 = last(s3, s2, s1, s0, rk[3]);
  StoreBE(Output, o0);
  StoreBE(Output + 4, o1);
  StoreBE(Output + 8, o2);
  StoreBE(Output + 12, o3);
  return 0;
}

int AESCBCEncrypt(const uint8_t* Input, uint8_t* Output, std::size_t Length, uint8_t* IV,
                  const TAESContext& Context) {
  // A zero Length succeeds without writing anything. IV ends as the last ciphertext block, so a
  // later call continues the chain.
  if (Length % 16 != 0) return 1;
  for (std::size_t pos = 0; pos < Length; pos += 16) {
    XorBlock(IV, Input + pos);
    if (AESEncryptBlock(IV, IV, Context) != 0) return 1;
    std::memcpy(Output + pos, IV, 16);
  }
  return 0;
}

int AESCBCDecrypt(const uint8_t* Input, uint8_t* Output, std::size_t Length, uint8_t* IV,
                  const TAESContext& Context) {
  if (Length % 16 != 0) return 1;
  uint8_t kept[16];
  for (std::size_t pos = 0; pos < Length; pos += 16) {
    // The ciphertext block is kept before Output is written, so decryption in place still chains
    // from the correct block.
    std::memcpy(kept, Input + pos, 16);
    if (AESDecryptBlock(kept, Output + pos, Context) != 0) return 1;
    XorBlock(Output + pos, IV);
    std::memcpy(IV, kept, 16);
  }
  return 0;
}

namespace {
template <int (*KeySetup)(const void*, int, TAESContext&),
          int (*CBC)(const uint8_t*, uint8_t*, std::size_t, uint8_t*, const TAESContext&)>
int CBCBuffer(const void* Input, std::size_t InputLength, const void* Key, int KeyLength, const uint8_t* IV,
              void* Output) {
  // The IV is copied so the caller's IV is left unchanged, and the copy is wiped afterwards; the
  // context wipes itself in its destructor.
  uint8_t iv[16];
  std::memcpy(iv, IV, sizeof iv);
  AESInit();
  TAESContext ctx;
  // KeyLength arrives in bytes and is passed on as bits.
  int code = KeySetup(Key, KeyLength * 8, ctx);
  if (code == 0)
    code = CBC(static_cast<const uint8_t*>(Input), static_cast<uint8_t*>(Output), InputLength, iv, ctx);
  plat::SecureWipe(iv, sizeof iv);
  return code;
}

template <int (*Buffer)(const void*, std::size_t, const void*, int, const uint8_t*, void*)>
std::string CBCRaw(std::string_view Key, std::string_view IV, std::string_view Data) {
  // Data must be a non-empty multiple of 16 and the key 16, 24 or 32 bytes; only the first 16
  // bytes of IV are used. An empty result is the failure signal.
  if (Data.empty() || Data.size() % 16 != 0 || IV.size() < 16 || KeyWords(static_cast<int>(Key.size())) == 0 ||
      Key.size() > 32)
    return {};
  std::string result(Data.size(), '\0');
  if (Buffer(Data.data(), Data.size(), Key.data(), static_cast<int>(Key.size()),
             reinterpret_cast<const uint8_t*>(IV.data()), result.data()) != 0) {
    // Partial output is wiped before failure is reported.
    plat::SecureWipe(result);
    return {};
  }
  return result;
}
}  // namespace

int AESCBCEncryptBuffer(const void* Input, std::size_t InputLength, const void* Key, int KeyLength,
                        const uint8_t* IV, void* Output) {
  return CBCBuffer<AESEncryptKey, AESCBCEncrypt>(Input, InputLength, Key, KeyLength, IV, Output);
}

int AESCBCDecryptBuffer(const void* Input, std::size_t InputLength, const void* Key, int KeyLength,
                        const uint8_t* IV, void* Output) {
  return CBCBuffer<AESDecryptKey, AESCBCDecrypt>(Input, InputLength, Key, KeyLength, IV, Output);
}

std::string EncryptAESCBCRaw(std::string_view Key, std::string_view IV, std::string_view Data) {
  return CBCRaw<AESCBCEncryptBuffer>(Key, IV, Data);
}

std::string DecryptAESCBCRaw(std::string_view Key, std::string_view IV, std::string_view Data) {
  return CBCRaw<AESCBCDecryptBuffer>(Key, IV, Data);
}

std::string EncryptAESCBC(std::string_view Key, std::string_view Data) {
  const std::string iv = plat::CurrentRandom().Bytes(16);
  // Always adds 1 to 16 bytes, each equal to the count: 20 bytes get 12, and 16 bytes get a full
  // block of 16.
  const std::size_t pad = 16 - Data.size() % 16;
  std::string padded;
  padded.reserve(Data.size() + pad);
  padded.append(Data);
  padded.append(pad, static_cast<char>(pad));
  std::string cipher = EncryptAESCBCRaw(Key, iv, padded);
  plat::SecureWipe(padded);
  if (cipher.empty()) return {};
  // A bad key gives an empty string rather than a bare IV.
  return iv + cipher;
}

std::string DecryptAESCBC(std::string_view Key, std::string_view Data) {
  // Needs the IV plus at least one block.
  if (Data.size() <= 16) return {};
  std::string plain = DecryptAESCBCRaw(Key, Data.substr(0, 16), Data.substr(16));
  if (plain.empty()) return plain;
  // The last byte gives the pad length: with 32 bytes ending in 0x0C, 20 bytes are kept. A count
  // that would leave nothing is rejected.
  const std::size_t n = static_cast<uint8_t>(plain.back());
  if (n >= plain.size()) {
    plat::SecureWipe(plain);
    return {};
  }
  plain.resize(plain.size() - n);
  return plain;
}

