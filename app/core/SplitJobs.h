#pragma once
// The work of the merge and split commands of the window over the engine, without widgets.
#include <cstdint>
#include <string>
#include <vector>

class TOrvelPDF;

// Merges Inputs in order into Output with a new engine ("FilesToMerge"). Refused (Refused set,
// nothing touched) when Output is one of the inputs. Merged = the number the engine returns.
struct TMergeResult {
  bool Refused = false;
  int32_t Merged = 0;
};
TMergeResult MergeFiles(const std::vector<std::u16string>& Inputs, const std::u16string& Output);

// The files a split wrote (full paths) and those it could not write.
struct TSplitResult {
  std::vector<std::u16string> Written;
  std::vector<std::u16string> Failed;
};
// Every N pages: CopyPageRangesToFile (File, empty password, Folder + name, "start-end") for each run
// of PlanSplitEveryN. N must be at least 1 (nothing is done otherwise).
TSplitResult SplitEveryN(TOrvelPDF& Engine, const std::u16string& File, const std::u16string& Folder,
                         const std::u16string& Name, int32_t PageCount, int32_t N);
// At every outline item of the document Handle (walk order): each section of PlanBookmarkSplit is
// extracted as a new document, written into Folder and closed again; afterwards Handle is the
// selected document, whatever happened.
TSplitResult SplitAtBookmarks(TOrvelPDF& Engine, int32_t Handle, const std::u16string& Folder,
                              const std::u16string& Name);
