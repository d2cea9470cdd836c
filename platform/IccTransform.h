#pragma once
// Colour management over lcms2: a transform from the colour space an embedded ICC profile
// describes to sRGB, for 8-bit grey, RGB or CMYK samples. Used when pictures are loaded with
// colour management and by the PDF image decoder for ICC-based colour spaces.
//
// A profile is outside data: its size is checked before lcms2 reads it, and a profile that lcms2
// refuses, or whose colour space is not that of the samples, gives no transform (Create returns
// false) rather than an error. A transform, once made, is never changed, so several threads may
// apply the same one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// The samples a transform takes: one grey byte, three bytes R,G,B, or four bytes C,M,Y,K with 0
// as no ink and 255 as full ink.
enum class IccInput : uint8_t { Gray, RGB, CMYK };

// Channels per pixel of an input kind (1, 3 or 4).
int IccChannels(IccInput Input);

// The colour space a profile describes, when it is one of the three kinds and lcms2 can read it.
std::optional<IccInput> IccProfileSpace(const std::string& Profile);

class IccTransform {
 public:
  // Largest profile read (bytes); larger ones are refused unread.
  static constexpr size_t MaxProfileBytes = size_t{32} << 20;

  IccTransform();
  ~IccTransform();
  IccTransform(IccTransform&&) noexcept;
  IccTransform& operator=(IccTransform&&) noexcept;
  IccTransform(const IccTransform&) = delete;
  IccTransform& operator=(const IccTransform&) = delete;

  // Makes the transform from the profile to sRGB with the rendering intent (0 perceptual,
  // 1 relative colorimetric, 2 saturation, 3 absolute colorimetric; others as perceptual).
  // False, and no transform, when the profile is empty, too large, unreadable, of another colour
  // space than Input, or lcms2 cannot link it.
  bool Create(const std::string& Profile, IccInput Input, int32_t Intent = 0);
  // Profiles given to Create in this process (each one read and linked by lcms2).
  static uint64_t CreateCount();
  bool Valid() const { return handle_ != nullptr; }
  IccInput Input() const { return input_; }
  int Channels() const { return IccChannels(input_); }

  // Converts Count pixels of In (Count x Channels() bytes) into Out (Count x 3 bytes, R,G,B).
  // False, and nothing written, when there is no transform or a buffer is smaller than Count
  // pixels need.
  bool Apply(const uint8_t* In, size_t InSize, uint8_t* Out, size_t OutSize, size_t Count) const;
  // For RGB and grey transforms: converts Count pixels stored B,G,R,A in place, alpha untouched
  // (a grey transform reads the green byte as the grey level). False when there is no transform,
  // the transform takes CMYK, or the buffer is smaller than Count pixels.
  bool ApplyBGRA(uint8_t* Pixels, size_t Size, size_t Count) const;

 private:
  void Release();

  void* handle_ = nullptr;  // cmsHTRANSFORM
  void* bgra_ = nullptr;    // cmsHTRANSFORM of B,G,R,A to B,G,R,A (RGB input only)
  IccInput input_ = IccInput::RGB;
  std::vector<uint8_t> greyTable_;  // grey input: R,G,B of each of the 256 levels
};

}  // namespace plat

namespace plat {

// Transforms kept by profile, so that a profile is made into a transform once however many
// pictures, drawings and threads use it. The key is the profile's bytes (compared in full, never
// by a hash alone) with the input kind and the intent; a profile that gives no transform is kept as
// such too, so it is not read again. Bounded: at most MaxEntries transforms and MaxHeldBytes bytes
// of profiles are held; the least recently used go first (a transform still in use by someone
// lives on in their hands). Safe to use from several threads at once.
class IccTransformCache {
 public:
  static constexpr size_t MaxEntries = 64;
  static constexpr size_t MaxHeldBytes = size_t{64} << 20;

  // The cache every document shares.
  static IccTransformCache& Shared();

  // The transform of Profile for samples of kind Input with the intent, or null when the profile
  // gives none (see IccTransform::Create).
  std::shared_ptr<const IccTransform> Get(const std::string& Profile, IccInput Input, int32_t Intent = 0);

  // Transforms held (usable or not).
  size_t Size() const;
  void Clear();

  IccTransformCache();
  ~IccTransformCache();
  IccTransformCache(const IccTransformCache&) = delete;
  IccTransformCache& operator=(const IccTransformCache&) = delete;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace plat
