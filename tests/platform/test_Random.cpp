// The program's random source: the system generator by default, a seeded source when a test
// installs one, and unbiased draws below N.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/Random.h"

TEST(Random, SeededSourceIsReproducibleAndInstallable) {
  plat::SeededRandom a(123), b(123), c(124);
  const std::string first = a.Bytes(37);
  EXPECT_EQ(first, b.Bytes(37));
  EXPECT_NE(first, c.Bytes(37));

  plat::SeededRandom installed(123);
  {
    plat::ScopedRandomSource scope(installed);
    EXPECT_EQ(&plat::CurrentRandom(), &installed);
    EXPECT_EQ(plat::CurrentRandom().Bytes(37), first);
    plat::SeededRandom inner(5);
    {
      plat::ScopedRandomSource nested(inner);
      EXPECT_EQ(&plat::CurrentRandom(), &inner);
    }
    EXPECT_EQ(&plat::CurrentRandom(), &installed);
  }
  // Back to the system generator.
  EXPECT_NE(&plat::CurrentRandom(), &installed);
  EXPECT_NE(plat::CurrentRandom().Bytes(16), plat::CurrentRandom().Bytes(16));
}

TEST(Random, BelowStaysInRangeWithoutBias) {
  plat::SeededRandom rnd(1);
  EXPECT_EQ(rnd.Below(0), 0u);
  EXPECT_EQ(rnd.Below(1), 0u);
  // Large N: every draw below N (a modulo bias or an off-by-one would show at the top).
  for (uint32_t n : {2u, 3u, 255u, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFFu})
    for (int i = 0; i < 2000; ++i) ASSERT_LT(rnd.Below(n), n);
  // N = 3 * 2^30: a plain modulo would give the values below 2^30 twice as often as the others.
  const uint32_t n = 3u << 30;
  int low = 0;
  const int draws = 30000;
  for (int i = 0; i < draws; ++i) low += rnd.Below(n) < (1u << 30);
  EXPECT_NEAR(low, draws / 3, draws / 30);
  // Small N: every value comes up.
  std::map<uint32_t, int> counts;
  for (int i = 0; i < 6000; ++i) ++counts[plat::CurrentRandom().Below(6)];
  EXPECT_EQ(counts.size(), 6u);
  for (const auto& [v, k] : counts) EXPECT_GT(k, 800) << v;
}
