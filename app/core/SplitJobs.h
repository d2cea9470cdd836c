#pragma once
// The work of the merge and split commands of the window over the engine, without widgets.
#include <cstdint>
#include <string>
#include <vector>

class TJobProgress;
class TOrvelPDF;

// Why an input could not be merged: it is encrypted (the engine merges no encrypted file), it
// cannot be read as a PDF file, or it can be read but its pages could not be joined to those of
// the files before it.
enum class TMergeFailure { None, Encrypted, Unreadable, NotJoined };
// Merges Inputs in order into Output with a new engine ("FilesToMerge"). Refused (Refused set,
// nothing touched) when Output is one of the inputs. Merged = the number the engine returns: all
// inputs on success; after a failure, the number merged before the input that failed (0 when the
// first two could not be merged together), and no output is written.
struct TMergeResult {
  bool Refused = false;
  bool Cancelled = false;  // stopped by Progress's Cancel: no output was written
  int32_t Merged = 0;
  // After a failure: the input (0-based, and so the number of inputs before it, all of which
  // could be merged) that could not be merged, or -1 when every input could be and the output is
  // what could not be written.
  int32_t FailedInput = -1;
  // Why that input could not be merged.
  TMergeFailure Why = TMergeFailure::None;
};
// Progress, when given, follows the engine's progress reports as a count of files, and its Cancel
// stops the merge at the engine's next report.
TMergeResult MergeFiles(const std::vector<std::u16string>& Inputs, const std::u16string& Output,
                        TJobProgress* Progress = nullptr);
// Whether File can take part in a merge as the engine merges (read object by object, not
// encrypted, its pages joinable), found by merging it with itself into nothing: None when it can,
// else why not.
TMergeFailure MergeFailureOf(const std::u16string& File);
inline bool CanBeMerged(const std::u16string& File) { return MergeFailureOf(File) == TMergeFailure::None; }

// One file a split writes: its full path and its pages, either a page list copied from the file
// (every N pages, the page list) or a run of pages extracted from the open document (bookmarks).
struct TSplitFile {
  std::u16string Path;
  std::u16string PageList;
  int32_t First = 0;
  int32_t Count = 0;
};
// The files of one split, in the order they are written.
struct TSplitPlan {
  bool Refused = false;  // a planned file is the open file itself: nothing may be written
  bool Extract = false;  // the files are extracted from the open document (First, Count)
  std::vector<TSplitFile> Files;
};
// Every N pages (PlanSplitEveryN): copies of File into Folder. Empty when N is below 1.
TSplitPlan PlanEveryNFiles(const std::u16string& File, const std::u16string& Folder, const std::u16string& Name,
                           int32_t PageCount, int32_t N);
// At every outline item of the document Handle (PlanBookmarkSplit, walk order): extractions into
// Folder. Handle is the selected document afterwards.
TSplitPlan PlanBookmarkFiles(TOrvelPDF& Engine, int32_t Handle, const std::u16string& File,
                             const std::u16string& Folder, const std::u16string& Name);
// What a typed page list gives on a document of PageCount pages: pages (Ok); Unreadable when it
// holds anything but page numbers, "," and "-" (blanks only beside "," and "-"), since numbers
// that something else parts are never joined, or a "-" without a page number on each side ("2-",
// "-3"); NoPage when it names no page of the document.
enum class TPageListCheck { Ok, Unreadable, NoPage };
TPageListCheck CheckPageList(const std::u16string& PageList, int32_t PageCount);
// The page list: one copy of File, Folder + Name + "-new.pdf".
TSplitPlan PlanPageListFile(const std::u16string& File, const std::u16string& Folder, const std::u16string& Name,
                            const std::u16string& PageList);
// Those of Paths that exist already, and the planned files that do (to be replaced by the split).
std::vector<std::u16string> ExistingFiles(const std::vector<std::u16string>& Paths);
std::vector<std::u16string> ExistingFiles(const TSplitPlan& Plan);

// The files a split wrote (full paths) and those it could not write.
struct TSplitResult {
  bool Refused = false;  // a planned file is the open file itself: nothing was written
  bool Cancelled = false;  // stopped by Progress's Cancel before every file was written
  std::vector<std::u16string> Written;
  std::vector<std::u16string> Failed;
};
// Writes the files of Plan (nothing when it is refused): copies through CopyPageRangesToFile (File,
// empty password, path, page list), extractions of the document Handle written and closed again;
// afterwards Handle is the selected document, whatever happened. Progress, when given, counts the
// files; its Cancel stops the split before the next file (a page-range copy also within its file,
// which is then not written).
TSplitResult RunSplit(TOrvelPDF& Engine, int32_t Handle, const std::u16string& File, const TSplitPlan& Plan,
                      TJobProgress* Progress = nullptr);

// The output of a merge into the chosen folder: <Chosen>/merged_files.pdf.
std::u16string MergedFilePath(const std::u16string& Chosen);
// The folder of a split into the chosen folder, with a trailing "/":
// <Chosen>/<name>_Splited_Files/, name being the open file's name without its extension.
std::u16string SplitFolderPath(const std::u16string& Chosen, const std::u16string& OpenFile);
