/*
 * Dithers 24-bit pixels to two levels by error diffusion. The lookup picks a palette colour, the
 * engine walks the rows serpentine-wise, and the 5-by-3 ditherer carries each channel's error
 * forward in three rows of accumulators that the Stucki subclass fills. DitherToMonochrome asks
 * the ditherer for its column, passes that pixel, and calls NextRow once the column leaves the
 * row. Column, direction and row buffers are state shared across these calls, so pixels must be
 * given in exactly the order Column() reports.
 */
#include "engine/images/DitherEngine.h"

#include <algorithm>
#include <utility>

#include "engine/core/OrvelPDFLimits.h"

// ---- TMonochromeLookup ------------------------------------------------------------------------

int32_t TMonochromeLookup::ColorToIndex(int32_t Red, int32_t Green, int32_t Blue, int32_t& OutBlue,
                                        int32_t& OutGreen, int32_t& OutRed) {
  // The weights 77, 150 and 29 sum to 256, so the score is 256 times a luminance. A pure grey g
  // scores 256 g: against the threshold 32512, a grey of 128 (32768) is white and one of 127
  // (32512, not above) is black.
  const int64_t Score = int64_t{77} * Red + int64_t{150} * Green + int64_t{29} * Blue;
  const int32_t Index = Score > Threshold ? 1 : 0;
  const int32_t Level = Index ? 255 : 0;
  OutBlue = OutGreen = OutRed = Level;
  return Index;
}

// ---- TDitherEngine ----------------------------------------------------------------------------

TDitherEngine::TDitherEngine(int32_t Width, TColorLookup* Lookup)
    : lookup_(Lookup), width_(std::max(Width, 0)) {}

int32_t TDitherEngine::DitherPixel(int32_t Red, int32_t Green, int32_t Blue, int32_t& OutBlue,
                                   int32_t& OutGreen, int32_t& OutRed) {
  const int32_t Index = lookup_->ColorToIndex(Red, Green, Blue, OutBlue, OutGreen, OutRed);
  // The column moves after the lookup, so stepping off the row leaves Column() at -1 or Width,
  // which ends the caller's loop.
  column_ += direction_;
  return Index;
}

void TDitherEngine::NextRow() {
  direction_ = -direction_;
  // The new row starts at whichever end the reversed direction begins from.
  column_ = direction_ > 0 ? 0 : width_ - 1;
}

// ---- T5by3Ditherer ----------------------------------------------------------------------------

T5by3Ditherer::T5by3Ditherer(int32_t Width, TColorLookup* Lookup) : TDitherEngine(Width, Lookup) {
  // Two guard entries on each side let SpreadError write two columns past either edge without
  // bounds checks.
  const size_t Entries = static_cast<size_t>(width_) + 4;
  for (auto& Channel : rows_)
    for (auto& Row : Channel) Row.assign(Entries, 0);
}

int32_t T5by3Ditherer::DitherPixel(int32_t Red, int32_t Green, int32_t Blue, int32_t& OutBlue,
                                   int32_t& OutGreen, int32_t& OutRed) {
  // A pixel past either end of the row (a caller that does not stop at the edge) has no error
  // entries: it is only looked up.
  if (column_ < 0 || column_ >= width_)
    return TDitherEngine::DitherPixel(Red, Green, Blue, OutBlue, OutGreen, OutRed);
  // Column c is entry c + 2 because of the two left guard entries.
  const size_t Cursor = static_cast<size_t>(column_) + 2;
  const int32_t In[3] = {Red, Green, Blue};
  int32_t Value[3];
  for (int c = 0; c < 3; ++c) {
    const int32_t Pending = rows_[c][RowCurrent][Cursor];
    // Errors are stored multiplied by the divisor; adding divisor / 2 before the truncating
    // division rounds them, so a pending 63 with divisor 42 gives (63 + 21) / 42 = 2.
    Value[c] = std::clamp(In[c] + (Pending + divisor_ / 2) / divisor_, 0, 255);
  }
  const int32_t Index = TDitherEngine::DitherPixel(Value[0], Value[1], Value[2], OutBlue, OutGreen, OutRed);
  // Reordered to red, green, blue so that it matches In and the channel order of rows_.
  const int32_t Out[3] = {OutRed, OutGreen, OutBlue};
  for (int c = 0; c < 3; ++c) {
    auto& Rows = rows_[c];
    // The error is measured from the clamped value, so an overshoot beyond 0..255 is not carried
    // on.
    SpreadError(Rows[RowCurrent].data() + Cursor, Rows[RowNext].data() + Cursor, Value[c] - Out[c],
                Rows[RowAfterNext].data() + Cursor);
  }
  return Index;
}

void T5by3Ditherer::NextRow() {
  for (auto& Rows : rows_) {
    // The current row is cleared before the rotation because it becomes the row after next, which
    // must start empty.
    std::fill(Rows[RowCurrent].begin(), Rows[RowCurrent].end(), 0);
    // (current, next, after next) -> (next, after next, cleared current)
    std::swap(Rows[RowCurrent], Rows[RowNext]);
    std::swap(Rows[RowNext], Rows[RowAfterNext]);
  }
  TDitherEngine::NextRow();
  // direction2_ is refreshed after the base class flips direction_, so the two-step offsets point
  // ahead in the new row's direction.
  direction2_ = 2 * direction_;
}

// ---- TStuckiDitherer --------------------------------------------------------------------------

TStuckiDitherer::TStuckiDitherer(int32_t Width, TColorLookup* Lookup) : T5by3Ditherer(Width, Lookup) {
  // 42 is the sum of the Stucki weights (8 + 4, 2 + 4 + 8 + 4 + 2, 1 + 2 + 4 + 2 + 1), so the
  // whole error is passed on once it is read back.
  divisor_ = 42;
}

void TStuckiDitherer::SpreadError(int32_t* Current, int32_t* Next, int32_t Error, int32_t* AfterNext) {
  if (Error == 0) return;
  const int32_t D = direction_;
  const int32_t D2 = direction2_;
  // Offsets follow the direction, so on a right-to-left row the entries ahead lie to the left; in
  // the current row only pixels not yet processed receive error.
  Current[D] += 8 * Error;
  Current[D2] += 4 * Error;
  Next[-D2] += 2 * Error;
  Next[-D] += 4 * Error;
  Next[0] += 8 * Error;
  Next[D] += 4 * Error;
  Next[D2] += 2 * Error;
  AfterNext[-D2] += Error;
  AfterNext[-D] += 2 * Error;
  AfterNext[0] += 4 * Error;
  AfterNext[D] += 2 * Error;
  AfterNext[D2] += Error;
}

// ---- DitherToMonochrome -----------------------------------------------------------------------

bool DitherToMonochrome(const plat::Bitmap& Source, plat::Bitmap& Target) {
  // Only a 24-bit source into an 8-bit target is handled; every false return happens before Target
  // is touched.
  if (Source.PixelFormat() != plat::pf24bit || Target.PixelFormat() != plat::pf8bit) return false;
  if (Source.Width() != Target.Width() || Source.Height() != Target.Height()) return false;
  if (Source.Empty()) return true;
  if (!TOrvelPDFLimits::BitmapFits(Source.Width(), Source.Height())) return false;

  TMonochromeLookup Lookup;
  TStuckiDitherer Ditherer(Source.Width(), &Lookup);
  const int32_t Width = Source.Width();
  for (int32_t Y = 0; Y < Source.Height(); ++Y) {
    const uint8_t* In = Source.ScanLine(Y);
    uint8_t* Out = Target.ScanLine(Y);
    // X comes from the ditherer instead of a counter, so odd rows run from Width - 1 down to 0;
    // the loop ends when DitherPixel moves the column off the row.
    for (int32_t X = Ditherer.Column(); X >= 0 && X < Width; X = Ditherer.Column()) {
      // The byte offset is computed in 64 bits.
      const uint8_t* P = In + int64_t{X} * 3;
      int32_t OutBlue, OutGreen, OutRed;
      // Scan lines hold B, G, R bytes, so P[2] is red; the lookup's index, 0 or 1, becomes the
      // target byte.
      Out[X] = static_cast<uint8_t>(Ditherer.DitherPixel(P[2], P[1], P[0], OutBlue, OutGreen, OutRed));
    }
    Ditherer.NextRow();
  }
  return true;
}
