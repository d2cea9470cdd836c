#pragma once
// Merging two PDF files without loading either whole: every object of the first file is copied
// under its own number, every object of the second with its number raised by H1 (the first file's
// highest number), and a few objects change so that the second file's page tree hangs under the
// first file's root /Pages, its form fields join the first file's form and its outline joins the
// first file's outline. The first file's trailer, catalog and information dictionary are the
// result's. Both inputs are read object by object with a work pool that is renewed as it fills, so
// memory stays bounded however large the inputs are.
#include <cstdint>
#include <functional>

namespace plat {
class TStream;
}

// Progress of a merge: a new phase (scale, offset in percent), then values 0..100 within it.
struct TSmartPDFMergeProgress {
  std::function<void(double Scale, int32_t Offset)> OnPhase;
  std::function<void(int32_t Percent)> OnProgress;
};

// Result codes besides 1 (merged).
constexpr int32_t SmartMergeEncryptedInput = 410;  // an input is encrypted: nothing written
constexpr int32_t SmartMergeUnusableInput = 409;   // an input cannot be read object by object, or has
                                                   // no page tree the pages can join: nothing written

// Merges First and Second into Output (written from its position). 1 when merged; 0 with Code 410
// or 409 when refused. Read and write failures of the streams propagate as exceptions.
int32_t SmartPDFMerge(plat::TStream& First, plat::TStream& Second, plat::TStream& Output, int32_t& Code,
                      const TSmartPDFMergeProgress& Progress = {});
