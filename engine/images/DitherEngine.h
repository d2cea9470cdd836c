#pragma once
// Error-diffusion dithering of 24-bit bitmaps to two levels, used by the EPS export for its
// monochrome output. Built as a family:
//  - TColorLookup maps a colour to a palette index and that index's colour;
//  - TDitherEngine walks rows serpentine-wise (left to right, then right to left, ...);
//  - T5by3Ditherer keeps three rows of accumulated error per channel for a kernel five entries
//    wide and three rows deep, which a subclass spreads with SpreadError;
//  - TStuckiDitherer is the Stucki kernel (weights summing to 42).
// DitherToMonochrome combines a two-colour lookup with the Stucki ditherer.
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

class TColorLookup {
 public:
  explicit TColorLookup(int32_t ColorCount) : colorCount_(ColorCount) {}
  virtual ~TColorLookup() = default;

  int32_t ColorCount() const { return colorCount_; }

  // The palette index of the colour (channels 0..255), and the colour of that index in
  // OutBlue, OutGreen, OutRed.
  virtual int32_t ColorToIndex(int32_t Red, int32_t Green, int32_t Blue, int32_t& OutBlue,
                               int32_t& OutGreen, int32_t& OutRed) = 0;

 private:
  int32_t colorCount_;
};

// Two colours: index 1 (white, 255 255 255) when 77 R + 150 G + 29 B is above Threshold, else
// index 0 (black).
class TMonochromeLookup : public TColorLookup {
 public:
  // 127 * 256: a grey of 128 is white, one of 127 black.
  static constexpr int32_t Threshold = 0x7F00;

  TMonochromeLookup() : TColorLookup(2) {}
  int32_t ColorToIndex(int32_t Red, int32_t Green, int32_t Blue, int32_t& OutBlue, int32_t& OutGreen,
                       int32_t& OutRed) override;
};

// Serpentine walk over rows of Width pixels. The lookup is not owned and must outlive the engine.
class TDitherEngine {
 public:
  // A negative width counts as 0.
  TDitherEngine(int32_t Width, TColorLookup* Lookup);
  virtual ~TDitherEngine() = default;
  TDitherEngine(const TDitherEngine&) = delete;
  TDitherEngine& operator=(const TDitherEngine&) = delete;

  // Looks the colour up, then moves the column one step in the current direction. Returns the
  // index; the output colour goes to OutBlue, OutGreen, OutRed.
  virtual int32_t DitherPixel(int32_t Red, int32_t Green, int32_t Blue, int32_t& OutBlue,
                              int32_t& OutGreen, int32_t& OutRed);
  // Reverses the direction; the next row starts at column 0 when it runs left to right, at
  // Width - 1 when it runs right to left.
  virtual void NextRow();

  int32_t Width() const { return width_; }
  // +1 (left to right) or -1.
  int32_t Direction() const { return direction_; }
  // The column of the next pixel; outside 0..Width-1 once the row is done.
  int32_t Column() const { return column_; }

 protected:
  TColorLookup* lookup_;
  int32_t direction_ = 1;
  int32_t column_ = 0;
  int32_t width_;
};

// Error diffusion over three rows (the current one, the next and the one after) with a kernel
// reaching two entries to either side. Each row holds Width + 4 accumulated errors: two guard
// entries on each side take what the kernel spreads past the edges, so column c is entry c + 2.
class T5by3Ditherer : public TDitherEngine {
 public:
  T5by3Ditherer(int32_t Width, TColorLookup* Lookup);

  // Per channel: value = channel + (accumulated error + divisor / 2) / divisor (truncating),
  // clamped to 0..255; the lookup gives the index and the output colour; each channel's error
  // (value - output) is spread with SpreadError; then every cursor moves one entry on. A call
  // with the column outside the row only looks the colour up.
  int32_t DitherPixel(int32_t Red, int32_t Green, int32_t Blue, int32_t& OutBlue, int32_t& OutGreen,
                      int32_t& OutRed) override;
  // The current rows are cleared and become the rows after next, the next rows become current
  // and the rows after next become next; the direction reverses and the cursors go to the
  // row's first column in the new direction.
  void NextRow() override;

 protected:
  // Adds Error, weighted, around the cursors of one channel. The cursors point at the entries of
  // the pixel's column in the current row, the next row and the row after next; entries up to
  // two steps to either side may be written. Dividing by the divisor happens when the error is
  // read back, not here.
  virtual void SpreadError(int32_t* Current, int32_t* Next, int32_t Error, int32_t* AfterNext) = 0;

  int32_t divisor_ = 1;
  // Twice the direction: the step to the entry two columns on.
  int32_t direction2_ = 2;

 private:
  enum { RowCurrent = 0, RowNext = 1, RowAfterNext = 2 };
  // rows_[channel][row]: channel 0 red, 1 green, 2 blue. The cursors of all nine rows sit on
  // entry Column() + 2 and move with the column.
  std::vector<int32_t> rows_[3][3];
};

class TStuckiDitherer : public T5by3Ditherer {
 public:
  TStuckiDitherer(int32_t Width, TColorLookup* Lookup);

 protected:
  // With d the direction and e the error (nothing is done for e = 0):
  //   current row:             . (pixel) 8e 4e
  //   next row:        2e  4e  8e  4e  2e
  //   row after next:   e  2e  4e  2e   e
  void SpreadError(int32_t* Current, int32_t* Next, int32_t Error, int32_t* AfterNext) override;
};

// Dithers a 24-bit bitmap (B, G, R bytes) into Target, a one-byte-per-pixel bitmap (pf8bit) of
// the same size: every target byte becomes 0 (black) or 1 (white). The first row runs left to
// right, the second right to left, and so on, with the Stucki kernel and the monochrome lookup.
// Returns false, leaving Target unchanged, when the formats or sizes do not match or the size is
// over the bitmap budget of TOrvelPDFLimits; an empty bitmap gives true and writes nothing.
bool DitherToMonochrome(const plat::Bitmap& Source, plat::Bitmap& Target);
