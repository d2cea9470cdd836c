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
  bool Refused = false;  // a planned file is the open file itself: nothing was written
  std::vector<std::u16string> Written;
  std::vector<std::u16string> Failed;
};
// Every N pages: CopyPageRangesToFile (File, empty password, Folder + name, "start-end") for each run
// of PlanSplitEveryN. N must be at least 1 (nothing is done otherwise).
// Refused when one of the planned files is File.
TSplitResult SplitEveryN(TOrvelPDF& Engine, const std::u16string& File, const std::u16string& Folder,
                         const std::u16string& Name, int32_t PageCount, int32_t N);
// At every outline item of the document Handle (walk order): each section of PlanBookmarkSplit is
// extracted as a new document, written into Folder and closed again; afterwards Handle is the
// selected document, whatever happened. Refused when one of the planned files is File (the open
// document's file).
TSplitResult SplitAtBookmarks(TOrvelPDF& Engine, int32_t Handle, const std::u16string& File,
                              const std::u16string& Folder, const std::u16string& Name);

// The output of a merge into the chosen folder: <Chosen>/merged_files.pdf.
std::u16string MergedFilePath(const std::u16string& Chosen);
// The folder of a split into the chosen folder, with a trailing "/":
// <Chosen>/<name>_Splited_Files/, name being the open file's name without its extension.
std::u16string SplitFolderPath(const std::u16string& Chosen, const std::u16string& OpenFile);
