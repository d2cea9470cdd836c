#pragma once
// Random numbers of the program. One interface serves every draw (keys, salts, IVs, document
// identifiers, unique names); by default it is the operating system's cryptographically secure
// generator. Tests may install a seeded source for reproducible output.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace plat {

// Raised when the secure generator cannot deliver bytes (a resource failure; weak bytes are never
// handed out instead).
class ERandomError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Random {
 public:
  virtual ~Random() = default;
  // Fills Count bytes.
  virtual void Fill(void* Buffer, std::size_t Count) = 0;

  std::string Bytes(std::size_t Count);
  // A whole number from 0 to N - 1, every value equally likely; 0 when N is 0.
  uint32_t Below(uint32_t N);
};

// The operating system's cryptographically secure generator.
class SystemRandom final : public Random {
 public:
  void Fill(void* Buffer, std::size_t Count) override;
};

// A reproducible generator for tests (xoshiro256** seeded through splitmix64). Not for secrets.
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(uint64_t Seed);
  void Fill(void* Buffer, std::size_t Count) override;
  uint64_t Next();

 private:
  uint64_t s_[4];
};

// The source every draw of the program uses: the system generator unless one was installed.
Random& CurrentRandom();

// Installs Source as the current source for the lifetime of this object, then restores the
// previous one. Meant for tests; Source must outlive this object.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(Random& Source);
  ~ScopedRandomSource();
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

 private:
  Random* previous_;
};

}  // namespace plat
