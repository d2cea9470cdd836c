// The most heap bytes held at once while a piece of work runs. Including this header replaces the
// program's operator new and delete (so it belongs in one source file of a test program): every
// block counts, by its usable size, while tracking is on.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace orvtest::heap {
inline std::atomic<bool> Track{false};
inline std::atomic<int64_t> Live{0}, Peak{0};
}  // namespace orvtest::heap

void* operator new(size_t Size) {
  void* p = std::malloc(Size ? Size : 1);
  if (!p) throw std::bad_alloc();
  if (orvtest::heap::Track.load(std::memory_order_relaxed)) {
    const int64_t size = int64_t(malloc_usable_size(p));
    const int64_t live = orvtest::heap::Live.fetch_add(size) + size;
    int64_t peak = orvtest::heap::Peak.load();
    while (live > peak && !orvtest::heap::Peak.compare_exchange_weak(peak, live)) {
    }
  }
  return p;
}
void operator delete(void* P) noexcept {
  if (P && orvtest::heap::Track.load(std::memory_order_relaxed))
    orvtest::heap::Live.fetch_sub(int64_t(malloc_usable_size(P)));
  std::free(P);
}
void operator delete(void* P, size_t) noexcept { operator delete(P); }
// The nothrow forms (std::stable_sort's buffer) are freed by the plain delete above, so they
// allocate through the plain new too.
void* operator new(size_t Size, const std::nothrow_t&) noexcept {
  try {
    return operator new(Size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* P, const std::nothrow_t&) noexcept { operator delete(P); }

namespace orvtest {

// The most bytes held at once (above what was held at the start) while Work runs.
template <typename F>
int64_t PeakBytes(F&& Work) {
  heap::Live = 0;
  heap::Peak = 0;
  heap::Track = true;
  Work();
  heap::Track = false;
  return heap::Peak.load();
}

}  // namespace orvtest
