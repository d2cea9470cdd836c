#pragma once
// The AES block cipher (FIPS 197, 128-, 192- and 256-bit keys), its CBC layer, and the wrappers
// that give the PDF conventions: a random IV in front of the data and padding of 1 to 16 bytes
// (EncryptAESCBC / DecryptAESCBC), or raw CBC for key material (EncryptAESCBCRaw /
// DecryptAESCBCRaw). Result codes of the block layer: 0 success, 1 failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>


// Round keys of one direction (60 words at most) and an information word whose first byte is 16
// times the number of rounds (160, 192 or 224; 0 for a context that was never set up). The round
// keys are wiped when the context goes.
struct TAESContext {
  uint32_t KS[60] = {};
  uint8_t Info[4] = {};
  TAESContext() = default;
  TAESContext(const TAESContext&) = delete;
  TAESContext& operator=(const TAESContext&) = delete;
  ~TAESContext();
};

int AESInit();
// Key length in bytes or bits: 16 or 128, 24 or 192, 32 or 256. Any other length returns 1 and
// leaves the context untouched.
int AESEncryptKey(const void* Key, int KeyLength, TAESContext& Context);
// The schedule of the equivalent inverse cipher.
int AESDecryptKey(const void* Key, int KeyLength, TAESContext& Context);
// One 16-byte block; input and output may be the same buffer. 1 for a context never set up.
int AESEncryptBlock(const uint8_t* Input, uint8_t* Output, const TAESContext& Context);
int AESDecryptBlock(const uint8_t* Input, uint8_t* Output, const TAESContext& Context);
// CBC over Length bytes (a multiple of 16, else 1 before any block); IV (16 bytes) is updated to
// the last ciphertext block. Both work in place.
int AESCBCEncrypt(const uint8_t* Input, uint8_t* Output, std::size_t Length, uint8_t* IV,
                  const TAESContext& Context);
int AESCBCDecrypt(const uint8_t* Input, uint8_t* Output, std::size_t Length, uint8_t* IV,
                  const TAESContext& Context);
// CBC over a whole buffer with a fresh context; the caller's IV is not changed. KeyLength in
// bytes. Returns the code of the key setup or of the CBC layer.
int AESCBCEncryptBuffer(const void* Input, std::size_t InputLength, const void* Key, int KeyLength,
                        const uint8_t* IV, void* Output);
int AESCBCDecryptBuffer(const void* Input, std::size_t InputLength, const void* Key, int KeyLength,
                        const uint8_t* IV, void* Output);

// CBC without padding with the first 16 bytes of IV. Empty data, a key that is not 16, 24 or 32
// bytes, data that is not a whole number of blocks or an IV shorter than 16 bytes give an empty
// result.
std::string EncryptAESCBCRaw(std::string_view Key, std::string_view IV, std::string_view Data);
std::string DecryptAESCBCRaw(std::string_view Key, std::string_view IV, std::string_view Data);

// The PDF form for strings and streams: a new random IV (from the program's random source)
// followed by the CBC encryption of the data padded with p bytes of value p (1 to 16). Empty when
// the key is not 16, 24 or 32 bytes.
std::string EncryptAESCBC(std::string_view Key, std::string_view Data);
// The inverse: the first 16 bytes are the IV; the last byte of the plaintext gives how many bytes
// to drop (0 drops nothing; the other padding bytes are not examined). Empty for data of 16 bytes
// or less, a padding count not below the plaintext length, or data the raw layer refuses.
std::string DecryptAESCBC(std::string_view Key, std::string_view Data);

