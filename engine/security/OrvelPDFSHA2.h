#pragma once
// SHA-256, SHA-384 and SHA-512 (FIPS 180-4) as hash objects: create, Init, Update once or more,
// Final. Update or Final before Init, or after Final, raises EDCP_hash "Hash not initialized".
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>


using TSHA256Digest = std::array<uint8_t, 32>;
using TSHA384Digest = std::array<uint8_t, 48>;
using TSHA512Digest = std::array<uint8_t, 64>;

class EDCP_hash : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TDCP_hash {
 public:
  virtual ~TDCP_hash() = default;
  virtual void Init() = 0;
  // Writes the digest (32, 48 or 64 bytes) to Digest and wipes the state.
  virtual void Final(void* Digest) = 0;
  virtual void Wipe() = 0;
  virtual void Update(const void* Buffer, uint32_t Size) = 0;

 protected:
  bool fInitialized = false;
};

class TDCP_sha256 : public TDCP_hash {
 public:
  ~TDCP_sha256() override { Wipe(); }
  void Init() override;
  void Final(void* Digest) override;
  void Wipe() override;
  void Update(const void* Buffer, uint32_t Size) override;

 private:
  void Compress();
  uint32_t LenHi = 0, LenLo = 0;
  uint32_t Index = 0;
  uint32_t CurrentHash[8] = {};
  uint8_t HashBuffer[64] = {};
};

class TDCP_sha512base : public TDCP_hash {
 public:
  ~TDCP_sha512base() override { Wipe(); }
  void Wipe() override;
  void Update(const void* Buffer, uint32_t Size) override;

 protected:
  void Compress();
  // Pads the last block(s) and leaves the chaining values ready to be written; raises when not
  // initialised.
  void FinishBlocks();
  // Writes the first Count chaining values big-endian.
  void StoreHash(void* Digest, int Count) const;
  uint64_t LenHi = 0, LenLo = 0;
  uint32_t Index = 0;
  uint64_t CurrentHash[8] = {};
  uint8_t HashBuffer[128] = {};
};

class TDCP_sha384 : public TDCP_sha512base {
 public:
  void Init() override;
  void Final(void* Digest) override;
};

class TDCP_sha512 : public TDCP_sha512base {
 public:
  void Init() override;
  void Final(void* Digest) override;
};

void ComputeSHA256(std::string_view Bytes, TSHA256Digest& Digest);
void ComputeSHA384(std::string_view Bytes, TSHA384Digest& Digest);
void ComputeSHA512(std::string_view Bytes, TSHA512Digest& Digest);

