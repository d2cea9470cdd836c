#include "platform/IccTransform.h"

#include "platform/LcmsLibrary.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plat {

namespace {

// The loaded library; every path into it starts at OpenProfile, which checks LcmsLibrary() (a
// missing library reads as a profile that cannot be used).
const TLcmsLibrary& Lcms() { return *LcmsLibrary(); }

// Profiles shorter than the fixed header and tag count cannot be real.
constexpr size_t MinProfileBytes = 132;

struct ProfileCloser {
  void operator()(void* P) const {
    if (P) Lcms().cmsCloseProfile(static_cast<cmsHPROFILE>(P));
  }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

ProfilePtr OpenProfile(const std::string& Profile) {
  if (!LcmsLibrary()) return nullptr;
  if (Profile.size() < MinProfileBytes || Profile.size() > IccTransform::MaxProfileBytes) return nullptr;
  // The size the header claims must be what we hold; lcms2 reads tag offsets against it.
  const auto* b = reinterpret_cast<const uint8_t*>(Profile.data());
  const uint32_t declared = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  if (declared < MinProfileBytes || declared > Profile.size()) return nullptr;
  return ProfilePtr(Lcms().cmsOpenProfileFromMem(Profile.data(), declared));
}

std::optional<IccInput> SpaceOf(void* Profile) {
  switch (Lcms().cmsGetColorSpace(static_cast<cmsHPROFILE>(Profile))) {
    case cmsSigGrayData: return IccInput::Gray;
    case cmsSigRgbData: return IccInput::RGB;
    case cmsSigCmykData: return IccInput::CMYK;
    default: return std::nullopt;
  }
}

cmsUInt32Number FormatOf(IccInput Input) {
  switch (Input) {
    case IccInput::Gray: return TYPE_GRAY_8;
    case IccInput::RGB: return TYPE_RGB_8;
    case IccInput::CMYK: return TYPE_CMYK_8;
  }
  return TYPE_RGB_8;
}

}  // namespace

int IccChannels(IccInput Input) { return Input == IccInput::Gray ? 1 : Input == IccInput::RGB ? 3 : 4; }

std::optional<IccInput> IccProfileSpace(const std::string& Profile) {
  ProfilePtr p = OpenProfile(Profile);
  if (!p) return std::nullopt;
  return SpaceOf(p.get());
}

IccTransform::IccTransform() = default;
IccTransform::~IccTransform() { Release(); }

IccTransform::IccTransform(IccTransform&& Other) noexcept
    : handle_(std::exchange(Other.handle_, nullptr)), bgra_(std::exchange(Other.bgra_, nullptr)),
      input_(Other.input_), greyTable_(std::move(Other.greyTable_)) {}

IccTransform& IccTransform::operator=(IccTransform&& Other) noexcept {
  if (this != &Other) {
    Release();
    handle_ = std::exchange(Other.handle_, nullptr);
    bgra_ = std::exchange(Other.bgra_, nullptr);
    input_ = Other.input_;
    greyTable_ = std::move(Other.greyTable_);
  }
  return *this;
}

void IccTransform::Release() {
  if (handle_) Lcms().cmsDeleteTransform(static_cast<cmsHTRANSFORM>(handle_));
  if (bgra_) Lcms().cmsDeleteTransform(static_cast<cmsHTRANSFORM>(bgra_));
  handle_ = bgra_ = nullptr;
  greyTable_.clear();
}

namespace {
std::atomic<uint64_t> Creations{0};
}

uint64_t IccTransform::CreateCount() { return Creations.load(std::memory_order_relaxed); }

bool IccTransform::Create(const std::string& Profile, IccInput Input, int32_t Intent) {
  Release();
  Creations.fetch_add(1, std::memory_order_relaxed);
  input_ = Input;
  ProfilePtr in = OpenProfile(Profile);
  if (!in) return false;
  const std::optional<IccInput> space = SpaceOf(in.get());
  if (!space || *space != Input) return false;
  ProfilePtr srgb(Lcms().cmsCreate_sRGBProfile());
  if (!srgb) return false;
  const cmsUInt32Number intent = Intent >= 0 && Intent <= 3 ? cmsUInt32Number(Intent) : INTENT_PERCEPTUAL;
  // No cache: the transform is read by every caller and changed by none. Profiles made of lookup
  // tables (every CMYK profile, some RGB ones) are evaluated in full for each pixel: the 8-bit
  // precalculated table lcms2 would make of them is several levels off for saturated colours.
  // Matrix-and-curve profiles keep lcms2's exact 8-bit optimisation.
  const bool lookupTables = !Lcms().cmsIsMatrixShaper(static_cast<cmsHPROFILE>(in.get()));
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (lookupTables ? cmsFLAGS_NOOPTIMIZE : 0);
  if (Input == IccInput::Gray) {
    // 256 grey levels: a table made at 16-bit precision, so that dark levels of a profile with a
    // steep curve there come out right (an 8-bit pipeline rounds them away).
    handle_ = Lcms().cmsCreateTransform(static_cast<cmsHPROFILE>(in.get()), TYPE_GRAY_FLT, static_cast<cmsHPROFILE>(srgb.get()),
                                 TYPE_RGB_FLT, intent, flags | cmsFLAGS_NOOPTIMIZE);
    if (!handle_) return false;
    float levels[256], rgb[256 * 3];
    for (int v = 0; v < 256; ++v) levels[v] = float(v) / 255.0f;
    Lcms().cmsDoTransform(static_cast<cmsHTRANSFORM>(handle_), levels, rgb, 256);
    greyTable_.resize(256 * 3);
    for (size_t i = 0; i < greyTable_.size(); ++i) {
      const float v = rgb[i] * 255.0f;
      greyTable_[i] = uint8_t(v > 0 ? (v < 255 ? std::lround(v) : 255) : 0);  // NaN as 0
    }
    return true;
  }
  handle_ = Lcms().cmsCreateTransform(static_cast<cmsHPROFILE>(in.get()), FormatOf(Input), static_cast<cmsHPROFILE>(srgb.get()),
                               TYPE_RGB_8, intent, flags);
  if (!handle_) return false;
  if (Input == IccInput::RGB) {
    bgra_ = Lcms().cmsCreateTransform(static_cast<cmsHPROFILE>(in.get()), TYPE_BGRA_8, static_cast<cmsHPROFILE>(srgb.get()),
                               TYPE_BGRA_8, intent, flags | cmsFLAGS_COPY_ALPHA);
    if (!bgra_) {
      Release();
      return false;
    }
  }
  return true;
}

bool IccTransform::Apply(const uint8_t* In, size_t InSize, uint8_t* Out, size_t OutSize, size_t Count) const {
  if (!handle_) return false;
  if (Count == 0) return true;
  if (!In || !Out) return false;
  const size_t channels = size_t(Channels());
  if (Count > InSize / channels || Count > OutSize / 3) return false;
  if (input_ == IccInput::Gray) {
    for (size_t i = 0; i < Count; ++i) std::copy_n(&greyTable_[size_t(In[i]) * 3], 3, Out + i * 3);
    return true;
  }
  // lcms2 counts pixels in 32 bits: large buffers go in pieces.
  constexpr size_t piece = size_t{1} << 24;
  for (size_t done = 0; done < Count; done += piece) {
    const size_t n = std::min(piece, Count - done);
    Lcms().cmsDoTransform(static_cast<cmsHTRANSFORM>(handle_), In + done * channels, Out + done * 3, cmsUInt32Number(n));
  }
  return true;
}

bool IccTransform::ApplyBGRA(uint8_t* Pixels, size_t Size, size_t Count) const {
  if (!handle_ || input_ == IccInput::CMYK) return false;
  if (Count > Size / 4) return false;
  if (Count == 0) return true;
  if (!Pixels) return false;
  constexpr size_t piece = size_t{1} << 16;
  if (input_ == IccInput::RGB) {
    for (size_t done = 0; done < Count; done += piece) {
      const size_t n = std::min(piece, Count - done);
      Lcms().cmsDoTransform(static_cast<cmsHTRANSFORM>(bgra_), Pixels + done * 4, Pixels + done * 4, cmsUInt32Number(n));
    }
    return true;
  }
  // Grey: the green byte of each pixel through the table, the result back as B, G, R.
  for (size_t i = 0; i < Count; ++i) {
    uint8_t* p = Pixels + i * 4;
    const uint8_t* rgb = &greyTable_[size_t(p[1]) * 3];
    p[0] = rgb[2];
    p[1] = rgb[1];
    p[2] = rgb[0];
  }
  return true;
}

}  // namespace plat

// ---- IccTransformCache -------------------------------------------------------------------------

namespace plat {

struct IccTransformCache::TState {
  struct TEntry {
    std::string Profile;
    IccInput Input;
    int32_t Intent;
    std::shared_ptr<const IccTransform> Transform;  // null: the profile gives none
  };
  mutable std::mutex Lock;
  std::list<TEntry> Entries;  // most recently used first
  std::unordered_multimap<size_t, std::list<TEntry>::iterator> Index;
  size_t HeldBytes = 0;

  static size_t KeyOf(const std::string& Profile, IccInput Input, int32_t Intent) {
    size_t h = std::hash<std::string>()(Profile);
    h ^= (size_t(Input) + 1) * 0x9E3779B97F4A7C15ull + (size_t(uint32_t(Intent)) << 7);
    return h;
  }

  // The entry of the key, moved to the front; null when absent. Lock held.
  const TEntry* Find(size_t Key, const std::string& Profile, IccInput Input, int32_t Intent) {
    auto [first, last] = Index.equal_range(Key);
    for (auto it = first; it != last; ++it) {
      auto entry = it->second;
      if (entry->Input == Input && entry->Intent == Intent && entry->Profile == Profile) {
        Entries.splice(Entries.begin(), Entries, entry);
        return &*entry;
      }
    }
    return nullptr;
  }

  void DropLast() {
    auto last = std::prev(Entries.end());
    const size_t key = KeyOf(last->Profile, last->Input, last->Intent);
    auto [first, end] = Index.equal_range(key);
    for (auto it = first; it != end; ++it)
      if (it->second == last) {
        Index.erase(it);
        break;
      }
    HeldBytes -= last->Profile.size();
    Entries.pop_back();
  }
};

IccTransformCache::IccTransformCache() : state_(std::make_unique<TState>()) {}
IccTransformCache::~IccTransformCache() = default;

IccTransformCache& IccTransformCache::Shared() {
  static IccTransformCache* shared = new IccTransformCache();  // lives to the end of the process
  return *shared;
}

std::shared_ptr<const IccTransform> IccTransformCache::Get(const std::string& Profile, IccInput Input, int32_t Intent) {
  // Profiles lcms2 is never given (empty, too large) are refused without being held.
  if (Profile.empty() || Profile.size() > IccTransform::MaxProfileBytes) return nullptr;
  TState& s = *state_;
  const size_t key = TState::KeyOf(Profile, Input, Intent);
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    if (const TState::TEntry* hit = s.Find(key, Profile, Input, Intent)) return hit->Transform;
  }
  // Made outside the lock: building a transform takes long, and other profiles need not wait. Two
  // threads missing the same profile at once both build it; the first one stored is kept.
  auto made = std::make_shared<IccTransform>();
  std::shared_ptr<const IccTransform> result;
  if (made->Create(Profile, Input, Intent)) result = std::move(made);
  std::lock_guard<std::mutex> lock(s.Lock);
  if (const TState::TEntry* hit = s.Find(key, Profile, Input, Intent)) return hit->Transform;
  if (Profile.size() > MaxHeldBytes) return result;
  while (!s.Entries.empty() && (s.Entries.size() >= MaxEntries || s.HeldBytes + Profile.size() > MaxHeldBytes))
    s.DropLast();
  s.Entries.push_front({Profile, Input, Intent, result});
  s.Index.emplace(key, s.Entries.begin());
  s.HeldBytes += Profile.size();
  return result;
}

size_t IccTransformCache::Size() const {
  std::lock_guard<std::mutex> lock(state_->Lock);
  return state_->Entries.size();
}

void IccTransformCache::Clear() {
  std::lock_guard<std::mutex> lock(state_->Lock);
  state_->Entries.clear();
  state_->Index.clear();
  state_->HeldBytes = 0;
}

}  // namespace plat
