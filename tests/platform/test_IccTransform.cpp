// The lcms2 transform from embedded profiles to sRGB. Profiles are made with lcms2 itself
// (an sRGB-primaries profile with a linear tone curve, a grey profile of gamma 1), so the expected
// results follow from the sRGB formula alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/IccTransform.h"
#include "support/IccProfiles.h"
#include "support/TestSupport.h"

using plat::IccInput;
using plat::IccTransform;
using orvtest::LinearGrayProfile;
using orvtest::LinearRgbProfile;

using orvtest::GrayProfileOfGamma;
using orvtest::SrgbByte;

TEST(IccTransform, LinearProfilesGiveTheSrgbCurve) {
  IccTransform rgb;
  ASSERT_TRUE(rgb.Create(LinearRgbProfile(), IccInput::RGB));
  EXPECT_EQ(rgb.Channels(), 3);
  IccTransform grey;
  ASSERT_TRUE(grey.Create(LinearGrayProfile(), IccInput::Gray));

  const std::vector<uint8_t> levels = {0, 1, 10, 50, 128, 200, 255};
  std::vector<uint8_t> in, out(levels.size() * 3);
  for (uint8_t v : levels) in.insert(in.end(), {v, v, v});
  ASSERT_TRUE(rgb.Apply(in.data(), in.size(), out.data(), out.size(), levels.size()));
  std::vector<uint8_t> greyOut(levels.size() * 3);
  ASSERT_TRUE(grey.Apply(levels.data(), levels.size(), greyOut.data(), greyOut.size(), levels.size()));
  for (size_t i = 0; i < levels.size(); ++i) {
    const int want = SrgbByte(levels[i] / 255.0);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(out[i * 3 + c], want, 2) << "rgb level " << int(levels[i]);
      EXPECT_NEAR(greyOut[i * 3 + c], want, 2) << "grey level " << int(levels[i]);
    }
  }

  // Pure primaries stay pure: the profile has sRGB's own primaries.
  const uint8_t red[3] = {255, 0, 0};
  uint8_t redOut[3] = {};
  ASSERT_TRUE(rgb.Apply(red, 3, redOut, 3, 1));
  EXPECT_GE(redOut[0], 253);
  EXPECT_LE(redOut[1], 2);
  EXPECT_LE(redOut[2], 2);
}

// The in-place form used for decoded pictures: B, G, R converted, alpha kept.
TEST(IccTransform, BgraInPlaceKeepsAlpha) {
  IccTransform rgb, grey;
  ASSERT_TRUE(rgb.Create(LinearRgbProfile(), IccInput::RGB));
  ASSERT_TRUE(grey.Create(LinearGrayProfile(), IccInput::Gray));
  std::vector<uint8_t> px = {50, 128, 200, 77, 0, 0, 255, 0};
  ASSERT_TRUE(rgb.ApplyBGRA(px.data(), px.size(), 2));
  EXPECT_NEAR(px[0], SrgbByte(50 / 255.0), 2);
  EXPECT_NEAR(px[1], SrgbByte(128 / 255.0), 2);
  EXPECT_NEAR(px[2], SrgbByte(200 / 255.0), 2);
  EXPECT_EQ(px[3], 77);
  EXPECT_GE(px[6], 253);
  EXPECT_EQ(px[7], 0);

  std::vector<uint8_t> g = {9, 100, 9, 200};
  ASSERT_TRUE(grey.ApplyBGRA(g.data(), g.size(), 1));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(g[size_t(c)], SrgbByte(100 / 255.0), 2);
  EXPECT_EQ(g[3], 200);
}

// A CMYK output profile of the system, when one is installed: no ink is light, full black dark.
TEST(IccTransform, CmykProfileFromTheSystem) {
  const std::filesystem::path file = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no CMYK profile installed";
  const std::string profile = orvtest::ReadFileBytes(file);
  EXPECT_EQ(plat::IccProfileSpace(profile), IccInput::CMYK);
  IccTransform t;
  ASSERT_TRUE(t.Create(profile, IccInput::CMYK));
  const uint8_t in[8] = {0, 0, 0, 0, 0, 0, 0, 255};
  uint8_t out[6] = {};
  ASSERT_TRUE(t.Apply(in, 8, out, 6, 2));
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(out[c], 230);
    EXPECT_LT(out[3 + c], 70);
  }
  EXPECT_FALSE(t.ApplyBGRA(out, 6, 1));  // CMYK has no in-place BGRA form
}

TEST(IccTransform, RefusesWhatItCannotUse) {
  const std::string good = LinearRgbProfile();
  IccTransform t;
  struct Case {
    const char* what;
    std::string profile;
    IccInput input;
  };
  std::string cut = good.substr(0, good.size() / 2);
  std::string bigClaim = good;
  bigClaim[0] = '\x7F';  // header claims far more bytes than there are
  std::string noise(400, '\x5A');
  const std::vector<Case> cases = {
      {"empty", "", IccInput::RGB},
      {"cut short", cut, IccInput::RGB},
      {"claims more than it holds", bigClaim, IccInput::RGB},
      {"noise", noise, IccInput::RGB},
      {"RGB profile for grey samples", good, IccInput::Gray},
      {"RGB profile for CMYK samples", good, IccInput::CMYK},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(t.Create(c.profile, c.input)) << c.what;
    EXPECT_FALSE(t.Valid()) << c.what;
  }
  uint8_t buf[12] = {};
  EXPECT_FALSE(t.Apply(buf, 12, buf, 12, 1));  // no transform

  ASSERT_TRUE(t.Create(good, IccInput::RGB));
  uint8_t out[6] = {};
  EXPECT_FALSE(t.Apply(buf, 5, out, 6, 2));  // input shorter than two pixels
  EXPECT_FALSE(t.Apply(buf, 6, out, 5, 2));  // output shorter than two pixels
  EXPECT_TRUE(t.Apply(buf, 6, out, 6, 2));
  EXPECT_FALSE(t.ApplyBGRA(buf, 7, 2));

  IccTransform moved = std::move(t);
  EXPECT_TRUE(moved.Valid());
  EXPECT_FALSE(t.Valid());  // NOLINT(bugprone-use-after-move): a moved-from transform is empty
}

namespace {

// The red byte a grey transform gives for a level.
int GreyOut(const IccTransform& T, uint8_t Level) {
  uint8_t out[3] = {};
  return T.Apply(&Level, 1, out, 3, 1) ? out[0] : -1;
}

}  // namespace

// Asking a cache again for a profile, kind and intent it holds gives the same transform without
// lcms2 reading the profile again; another kind, intent or profile is another transform, and a
// profile that gives none is remembered as such.
TEST(IccTransformCache, EachProfileIsMadeOnce) {
  plat::IccTransformCache cache;
  const std::string rgb = LinearRgbProfile();
  const std::string grey = LinearGrayProfile();
  const std::string noise(400, '\x5A');
  const uint64_t before = IccTransform::CreateCount();
  std::shared_ptr<const IccTransform> first = cache.Get(rgb, IccInput::RGB);
  ASSERT_TRUE(first && first->Valid());
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(cache.Get(rgb, IccInput::RGB), first);
    EXPECT_NE(cache.Get(grey, IccInput::Gray), nullptr);
    EXPECT_EQ(cache.Get(noise, IccInput::RGB), nullptr);
    EXPECT_EQ(cache.Get(rgb, IccInput::Gray), nullptr);  // an RGB profile for grey samples
  }
  const auto relative = cache.Get(rgb, IccInput::RGB, 1);
  EXPECT_TRUE(relative && relative != first);
  // rgb, grey, noise, rgb-as-grey, rgb at intent 1: five profiles read, whatever the asking.
  EXPECT_EQ(IccTransform::CreateCount() - before, 5u);
  EXPECT_EQ(cache.Size(), 5u);
  // A profile differing in one byte is not the cached one.
  std::string other = GrayProfileOfGamma(2.2);
  EXPECT_NE(GreyOut(*cache.Get(other, IccInput::Gray), 128), GreyOut(*cache.Get(grey, IccInput::Gray), 128));
  // Empty and oversized profiles are refused unread and not held.
  EXPECT_EQ(cache.Get("", IccInput::RGB), nullptr);
  EXPECT_EQ(cache.Get(std::string(IccTransform::MaxProfileBytes + 1, 'x'), IccInput::RGB), nullptr);
  EXPECT_EQ(cache.Size(), 6u);
}

// The cache holds at most MaxEntries transforms, dropping the least recently used; a transform
// still held by a caller stays usable after the cache let it go.
TEST(IccTransformCache, BoundedAndLeastRecentlyUsedFirst) {
  plat::IccTransformCache cache;
  const std::string kept = GrayProfileOfGamma(1.0);
  std::shared_ptr<const IccTransform> held = cache.Get(kept, IccInput::Gray);
  ASSERT_TRUE(held);
  const std::string first = GrayProfileOfGamma(1.5);
  ASSERT_TRUE(cache.Get(first, IccInput::Gray));
  for (size_t i = 0; i < plat::IccTransformCache::MaxEntries + 10; ++i) {
    ASSERT_TRUE(cache.Get(GrayProfileOfGamma(1.6 + 0.01 * double(i)), IccInput::Gray));
    cache.Get(kept, IccInput::Gray);  // used again each time: never the least recent
  }
  EXPECT_EQ(cache.Size(), plat::IccTransformCache::MaxEntries);
  const uint64_t before = IccTransform::CreateCount();
  EXPECT_EQ(cache.Get(kept, IccInput::Gray), held);  // still there
  EXPECT_EQ(IccTransform::CreateCount(), before);
  ASSERT_TRUE(cache.Get(first, IccInput::Gray));  // dropped long ago: made again
  EXPECT_EQ(IccTransform::CreateCount(), before + 1);
  cache.Clear();
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_EQ(GreyOut(*held, 128), SrgbByte(128 / 255.0));
}

// Threads asking at once for the same few profiles all get working transforms with the right
// colours, and each profile is made about once (a few times at most, when threads miss together).
TEST(IccTransformCache, SharedAcrossThreads) {
  plat::IccTransformCache cache;
  const std::vector<std::string> profiles = {GrayProfileOfGamma(1.0), GrayProfileOfGamma(1.8), GrayProfileOfGamma(2.4)};
  std::vector<int> expected;
  for (const auto& p : profiles) {
    IccTransform t;
    ASSERT_TRUE(t.Create(p, IccInput::Gray));
    expected.push_back(GreyOut(t, 100));
  }
  constexpr int kThreads = 8;
  const uint64_t before = IccTransform::CreateCount();
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const size_t k = size_t(i + t) % profiles.size();
        auto tr = cache.Get(profiles[k], IccInput::Gray);
        if (!tr || GreyOut(*tr, 100) != expected[k]) ++wrong[size_t(t)];
      }
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << t;
  EXPECT_LE(IccTransform::CreateCount() - before, uint64_t(profiles.size() * kThreads));
  EXPECT_EQ(cache.Size(), profiles.size());
}
