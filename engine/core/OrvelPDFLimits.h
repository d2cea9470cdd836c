#pragma once
// Decoding budgets of the engine. Every byte of a file is untrusted, so decoders stop at these
// limits and fail the one stream or image that exceeds them instead of exhausting memory.
// The values are process-wide settings; tests may lower them (TOrvelPDFLimits::TScope restores).
#include <atomic>
#include <cstdint>

struct TOrvelPDFLimits {
  static constexpr int64_t DefaultDecodedStreamCap = int64_t{256} * 1024 * 1024;  // bytes
  static constexpr int64_t DefaultBitmapPixelCap = int64_t{1} << 28;             // pixels

  // Depth limits of the walks over a file's structures (fixed; the units name them as their own).
  static constexpr int32_t MaxNestingDepth = 256;     // values: parsing, writing, renumbering
  // Page trees have no depth limit: every walk down the /Kids tree and up a page's /Parent chain
  // keeps its own stack (no recursion) and a visited set, which ends cycles, so a tree of any depth
  // is read whole and each node is met once.
  static constexpr int32_t MaxParseLookupDepth = 64;  // object lookups made while parsing another

  // Largest number of bytes one decoded stream (after all its filters) may hold.
  static int64_t DecodedStreamCap() { return DecodedStreamCap_.load(std::memory_order_relaxed); }
  // Values below 1 restore the default.
  static void SetDecodedStreamCap(int64_t Bytes);

  // Largest number of pixels (width x height) one decoded bitmap may hold.
  static int64_t BitmapPixelCap() { return BitmapPixelCap_.load(std::memory_order_relaxed); }
  static void SetBitmapPixelCap(int64_t Pixels);

  // Whether a bitmap of Width x Height pixels is within the pixel budget (false for sizes below 1).
  // Computed without overflow for any 64-bit operands.
  static bool BitmapFits(int64_t Width, int64_t Height);

  // Restores both defaults.
  static void Reset();

  // Keeps the current settings and restores them when it goes (for tests that lower a cap).
  class TScope {
   public:
    TScope() : stream_(DecodedStreamCap()), pixels_(BitmapPixelCap()) {}
    ~TScope() { SetDecodedStreamCap(stream_); SetBitmapPixelCap(pixels_); }
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    int64_t stream_, pixels_;
  };

 private:
  static inline std::atomic<int64_t> DecodedStreamCap_{DefaultDecodedStreamCap};
  static inline std::atomic<int64_t> BitmapPixelCap_{DefaultBitmapPixelCap};
};
