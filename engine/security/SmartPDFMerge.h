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
#include <memory>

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

// ---- Merging a list of files ----
// Merges Count files (opened by index, 0-based, through Open, which raises when a file cannot be
// opened) into Output in one pass over each input: the result is the file that merging the first
// two, then that result with the third, and so on, would give (the same object numbers, pages,
// outlines and form), but every input is read twice (once to plan, once to copy) and every object
// is written once, so the work grows with the total size of the inputs, not with its square.
// Nothing is written until every input was found mergeable.
struct TSmartPDFMergeListProgress {
  // The objects of input Index (0-based) are about to be written.
  std::function<void(int32_t Index)> OnInput;
  // Values 0..100 within the input being written.
  std::function<void(int32_t Percent)> OnProgress;
};
using TSmartPDFMergeOpen = std::function<std::unique_ptr<plat::TStream>(int32_t Index)>;

// 1 when all Count inputs (Count >= 2) were merged. 0 when refused: Code 410 or 409 as above, and
// FailedIndex the input whose merge would have failed (the second input when either of the first
// two fails). Exceptions of Open, of reading and of writing propagate; FailedIndex then names the
// input being read (or written) when it was raised.
int32_t SmartPDFMergeList(int32_t Count, const TSmartPDFMergeOpen& Open, plat::TStream& Output, int32_t& Code,
                          int32_t& FailedIndex, const TSmartPDFMergeListProgress& Progress = {});
