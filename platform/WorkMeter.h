#pragma once
// The work of one page drawing, counted by what it costs. A page drawing opens one meter, makes it
// its thread's current meter while it draws (WorkMeterScope) and keeps it for all of its bands, so
// a page drawn band by band has one budget in all. Every step that costs work charges the current
// meter wherever it runs: the content interpreter (content bytes read, operators, glyphs), the
// surface (path segments, clip paths applied again), transparency (mask and group pixels),
// functions (evaluation steps) and picture decoders (pixels decoded). A charge is an addition; a
// caller that can stop early asks whether the meter is exhausted, and the page drawing ends at its
// next operator once it is.
//
// A unit is about the work of one content operator. The prices of the other steps are below.
#include <cstdint>
#include <limits>

namespace plat {

class WorkMeter {
 public:
  // Content bytes read for one unit.
  static constexpr int64_t ContentBytesPerUnit = 16;
  // A mask or group as large as the page costs this much, whatever the resolution (its pixels are
  // priced against the page's).
  static constexpr int64_t PageOfPixelsUnits = 65536;
  // Picture pixels decoded for one unit.
  static constexpr int64_t PicturePixelsPerUnit = 64;
  // Calculator function steps for one unit.
  static constexpr int64_t FunctionStepsPerUnit = 16;

  // Starts counting from nothing: Limit units may be spent; PagePixels is the page's size in
  // device pixels (what a page of pixels is).
  void Open(int64_t Limit, int64_t PagePixels) {
    spent_ = 0;
    limit_ = Limit;
    pagePixels_ = PagePixels > 0 ? PagePixels : 1;
  }
  // The page's size in device pixels, once the drawing knows it.
  void SetPagePixels(int64_t PagePixels) { pagePixels_ = PagePixels > 0 ? PagePixels : 1; }
  void Charge(int64_t Units) { spent_ += Units; }
  // Pixels of a mask or group made: priced as a share of a page of pixels (at least one unit).
  void ChargePagePixels(int64_t Pixels) {
    if (Pixels > 0) spent_ += 1 + Pixels / pagePixels_ * PageOfPixelsUnits + Pixels % pagePixels_ * PageOfPixelsUnits / pagePixels_;
  }
  bool Exhausted() const { return spent_ > limit_; }
  int64_t Spent() const { return spent_; }
  int64_t Limit() const { return limit_; }

 private:
  int64_t spent_ = 0;
  int64_t limit_ = std::numeric_limits<int64_t>::max();
  int64_t pagePixels_ = 1;
};

namespace detail {
inline thread_local WorkMeter* currentWorkMeter = nullptr;
}

// Makes a meter its thread's current one while the scope lives (null: none, nothing is counted);
// scopes nest.
class WorkMeterScope {
 public:
  explicit WorkMeterScope(WorkMeter* Meter) : outer_(detail::currentWorkMeter) { detail::currentWorkMeter = Meter; }
  ~WorkMeterScope() { detail::currentWorkMeter = outer_; }
  WorkMeterScope(const WorkMeterScope&) = delete;
  WorkMeterScope& operator=(const WorkMeterScope&) = delete;

 private:
  WorkMeter* outer_;
};

inline WorkMeter* CurrentWorkMeter() { return detail::currentWorkMeter; }

// Charges the thread's current meter (without one the work is free); false once it is exhausted.
inline bool ChargeWork(int64_t Units) {
  WorkMeter* m = detail::currentWorkMeter;
  if (!m) return true;
  m->Charge(Units);
  return !m->Exhausted();
}

inline bool ChargePagePixels(int64_t Pixels) {
  WorkMeter* m = detail::currentWorkMeter;
  if (!m) return true;
  m->ChargePagePixels(Pixels);
  return !m->Exhausted();
}

// Whether the thread's current meter is exhausted (false without one).
inline bool WorkExhausted() {
  const WorkMeter* m = detail::currentWorkMeter;
  return m && m->Exhausted();
}

}  // namespace plat
