#pragma once
// MD5 (RFC 1321) and the digest helpers built on it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Stream.h"


using TMD5Digest = std::array<uint8_t, 16>;

// MD5 context: four state words, the message length in bits (low word, high word) and the block
// buffer. The fill position of the buffer is bits 3 to 8 of the low count word.
struct TMD5Context {
  uint32_t State[4];
  uint32_t Count[2];
  uint8_t Buffer[64];
};

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, const void* Input, uint32_t Length);
// Writes the digest and zeroes the whole context.
void MD5Final(TMD5Context& Context, TMD5Digest& Digest);
// Compresses one 64-byte block into State.
void MD5Transform(uint32_t State[4], const uint8_t Block[64]);

// The digest of the bytes of Text.
void MD5OfString(std::string_view Text, TMD5Digest& Digest);
void ComputeMD5(std::string_view Text, TMD5Digest& Digest);
// The 16-byte digest of the whole content of Stream (read from its start). A stream of size 0
// leaves Result unchanged.
void MD5Stream(plat::TStream& Stream, std::string& Result);
// The 16 digest bytes as a byte string.
std::string CopyDigestToString(const TMD5Digest& Digest);
// 32 lowercase hexadecimal digits, high nibble first.
std::string FormatMD5Hex(const TMD5Digest& Digest);

