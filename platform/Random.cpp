/*
 * Supplies random bytes through one virtual Fill, with Bytes and Below built on top of it.
 * SystemRandom takes its bytes from the operating system's secure source, and SeededRandom expands
 * a 64-bit seed into four words of state. CurrentRandom returns the installed source, or else a
 * function-static SystemRandom. ScopedRandomSource swaps the installed pointer atomically and
 * restores the previous one when destroyed, so nested scopes must end in reverse order.
 */
#include "platform/Random.h"

#include <atomic>
#include <cstring>

#include "platform/Crypto.h"

namespace plat {

namespace {
// Null means no source is installed; the acquire load in CurrentRandom pairs with the release
// store and exchange below.
std::atomic<Random*> g_installed{nullptr};

uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// k must lie in 1..63, because a shift by 64 is undefined; the callers pass 7 and 45.
uint64_t RotL(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

std::string Random::Bytes(std::size_t Count) {
  std::string out(Count, '\0');
  if (Count > 0) Fill(out.data(), Count);
  return out;
}

uint32_t Random::Below(uint32_t N) {
  // N of 0 or 1 has only one answer, so no bytes are drawn.
  if (N <= 1) return 0;
  // Rejection sampling: draws above the largest multiple of N are discarded, so no value is favoured.
  const uint32_t limit = UINT32_MAX - (UINT32_MAX % N + 1) % N;
  uint32_t v;
  do {
    // Worked example with N = 10: UINT32_MAX % 10 = 5, (5 + 1) % 10 = 6, so limit = UINT32_MAX - 6
    // and 2^32 - 6 values are kept, a multiple of 10; for a power of two nothing is rejected.
    Fill(&v, sizeof v);
  } while (v > limit);
  return v % N;
}

void SystemRandom::Fill(void* Buffer, std::size_t Count) {
  if (!CryptoRandomBytes(Buffer, Count)) throw ERandomError("The secure random generator failed");
}

SeededRandom::SeededRandom(uint64_t Seed) {
  // Seed is a local copy that each call advances, so the four words come from successive outputs.
  for (auto& w : s_) w = SplitMix64(Seed);
}

uint64_t SeededRandom::Next() {
  const uint64_t result = RotL(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = RotL(s_[3], 45);
  return result;
}

void SeededRandom::Fill(void* Buffer, std::size_t Count) {
  auto* p = static_cast<unsigned char*>(Buffer);
  while (Count > 0) {
    const uint64_t v = Next();
    // The last draw may be cut short and its unused bytes are dropped, so filling 3 then 5 bytes
    // gives other bytes than one fill of 8.
    const std::size_t n = Count < sizeof v ? Count : sizeof v;
    std::memcpy(p, &v, n);
    p += n;
    Count -= n;
  }
}

Random& CurrentRandom() {
  static SystemRandom system;
  Random* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : system;
}

ScopedRandomSource::ScopedRandomSource(Random& Source)
    : previous_(g_installed.exchange(&Source, std::memory_order_acq_rel)) {}

ScopedRandomSource::~ScopedRandomSource() { g_installed.store(previous_, std::memory_order_release); }

}  // namespace plat
