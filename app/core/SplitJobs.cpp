/*
 * Runs the window's merge and split commands on the engine and reports their outcomes as plain
 * records. A merge goes through one engine file list. When it fails, MergeFailureOf tests inputs
 * one at a time by merging each with itself into TDiscardStream, which tells why. A split is
 * planned first by PlanEveryNFiles, PlanBookmarkFiles or PlanPageListFile, and each plan passes
 * through Checked so that no planned file is the open file. RunSplit then writes the plan file by
 * file. Bookmark planning and extracting splits select the document Handle, and they select it
 * again once their work is done.
 */
#include "app/core/SplitJobs.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/core/ConvertTables.h"
#include "app/core/JobProgress.h"
#include "app/core/MergeList.h"
#include "app/core/Paths.h"
#include "app/core/SplitPlanner.h"
#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/OrvelPDFWideFileStream.h"
#include "platform/Files.h"

namespace {

// An output that keeps nothing: a merge written into it only shows whether the merge succeeds.
class TDiscardStream : public plat::TStream {
 public:
  // Nothing is kept, so every read finds no byte.
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override {
    if (Count <= 0) return 0;
    pos_ += Count;
    size_ = std::max(size_, pos_);
    return Count;
  }
  // Seeks are answered from the counted position and size, with soEnd taken from size_. A target
  // before byte 0 gives -1 and leaves the position as it was.
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
    const int64_t base = Origin == plat::soBeginning ? 0 : Origin == plat::soCurrent ? pos_ : size_;
    if (base + Offset < 0) return -1;
    pos_ = base + Offset;
    return pos_;
  }
  // A negative size counts as 0, and a position past the new end moves back to that end.
  void SetSize(int64_t NewSize) override {
    size_ = std::max<int64_t>(0, NewSize);
    pos_ = std::min(pos_, size_);
  }

 private:
  int64_t pos_ = 0, size_ = 0;
};

// The plan refused when one of its files is File.
TSplitPlan Checked(TSplitPlan Plan, const std::u16string& File) {
  // OutputIsOneOfInputs decides whether two paths name the same file. Any match refuses the whole
  // plan, but the files stay in it.
  for (const auto& f : Plan.Files)
    if (OutputIsOneOfInputs(f.Path, {File})) Plan.Refused = true;
  return Plan;
}

}  // namespace

TMergeFailure MergeFailureOf(const std::u16string& File) {
  try {
    // The file is opened twice because the merge reads two inputs. Both streams may read it at the
    // same time, while writing to it is denied.
    TOrvelPDFWideFileStream first(File, plat::fmOpenRead | plat::fmShareDenyWrite);
    TOrvelPDFWideFileStream second(File, plat::fmOpenRead | plat::fmShareDenyWrite);
    TDiscardStream out;
    TOrvelPDF engine;
    // MergeTwoStreams gives 1 on success.
    if (engine.MergeTwoStreams(first, second, out) == 1) return TMergeFailure::None;
    // The engine's reason is the one thing that tells an encrypted input from a damaged one.
    return engine.LastErrorCode() == errEncryptedMergeInput ? TMergeFailure::Encrypted : TMergeFailure::Unreadable;
  } catch (...) {
    // Any exception while opening or merging counts as unreadable.
    return TMergeFailure::Unreadable;
  }
}

TMergeResult MergeFiles(const std::vector<std::u16string>& Inputs, const std::u16string& Output,
                        TJobProgress* Progress) {
  TMergeResult r;
  // This check runs before the engine is created, so a refused merge creates and touches nothing.
  if (OutputIsOneOfInputs(Output, Inputs)) {
    r.Refused = true;
    return r;
  }
  const auto count = int32_t(Inputs.size());
  TOrvelPDF engine;
  if (Progress) {
    // 0 of count is reported at once. After that, ReportPercent turns the engine's percentages
    // into counts of files, and the engine uses the cancel flag that Progress owns.
    Progress->Report(0, count);
    engine.CancelFlag = Progress->CancelFlag();
    engine.OnProgress = [Progress, count](int32_t Percent) { Progress->ReportPercent(Percent, count); };
  }
  for (const auto& in : Inputs) engine.AppendToNamedFileList(u"FilesToMerge", in);
  r.Merged = engine.MergeNamedFileList(u"FilesToMerge", Output);
  // A cancel that arrives after the last file was merged still leaves a success. Otherwise Merged
  // is reset to 0, because no output is written.
  if (Progress && Progress->Cancelled()) {
    r.Cancelled = r.Merged != count;
    if (r.Cancelled) r.Merged = 0;
    return r;
  }
  if (r.Merged == count) return r;
  // Inputs 1..n were merged and input n + 1 was not. The engine gives 0 when the first two could
  // not be merged together (or a single file not copied): each is tried on its own, and when both
  // could be merged the output is what failed.
  if (r.Merged >= 2 && r.Merged < count) {
    // Merged is also the 0-based index of the input that failed: with 5 inputs and Merged 3,
    // Inputs[3], the fourth file, is examined.
    r.FailedInput = r.Merged;
    r.Why = MergeFailureOf(Inputs[size_t(r.FailedInput)]);
    // Readable on its own: its pages did not join those before it.
    if (r.Why == TMergeFailure::None) r.Why = TMergeFailure::NotJoined;
    return r;
  }
  // Only whether the file can be opened is checked; the stream is closed again at the end of the
  // try block.
  if (count == 1) {
    // A single file is copied: it failed when it cannot be read.
    try {
      TOrvelPDFWideFileStream in(Inputs[0], plat::fmOpenRead | plat::fmShareDenyWrite);
    } catch (...) {
      r.FailedInput = 0;
      r.Why = TMergeFailure::Unreadable;
    }
    return r;
  }
  // Reached when the engine gave less than 2 for two or more inputs. The first two inputs are
  // tried in order, and the first one that fails on its own is named. When both pass, FailedInput
  // stays -1 and Why ends as None, which means the output is what failed.
  for (int32_t i = 0; i < std::min<int32_t>(2, count); ++i)
    if ((r.Why = MergeFailureOf(Inputs[size_t(i)])) != TMergeFailure::None) {
      r.FailedInput = i;
      break;
    }
  return r;
}

TSplitPlan PlanEveryNFiles(const std::u16string& File, const std::u16string& Folder, const std::u16string& Name,
                           int32_t PageCount, int32_t N) {
  TSplitPlan plan;
  // Folder is joined to each file name as it is, so it must end with its separator, as
  // SplitFolderPath returns it.
  for (const auto& run : PlanSplitEveryN(Name, PageCount, N)) plan.Files.push_back({Folder + run.FileName, run.PageList});
  return Checked(std::move(plan), File);
}

TSplitPlan PlanBookmarkFiles(TOrvelPDF& Engine, int32_t Handle, const std::u16string& File,
                             const std::u16string& Folder, const std::u16string& Name) {
  TSplitPlan plan;
  // This is set before the selection is tried, so a document that cannot be selected gives an
  // empty extraction plan rather than a refused one.
  plan.Extract = true;
  if (Engine.MakeDocumentCurrent(Handle) != 1) return plan;
  const int32_t pages = Engine.CountPages();
  std::vector<TBookmarkItem> items;
  const int32_t count = Engine.CountOutlineItems();
  // Outline items are numbered from 1, in the engine's walk order.
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t item = Engine.OutlineItemHandleAt(k);
    items.push_back({Engine.OutlineItemTitle(item), Engine.OutlineItemPage(item)});
  }
  for (const auto& section : PlanBookmarkSplit(Name, pages, items))
    plan.Files.push_back({Folder + section.FileName, {}, section.First, section.Count});
  // Handle is selected again so that it is the selected document after planning.
  Engine.MakeDocumentCurrent(Handle);
  return Checked(std::move(plan), File);
}

TPageListCheck CheckPageList(const std::u16string& PageList, int32_t PageCount) {
  auto digit = [](char16_t C) { return C >= u'0' && C <= u'9'; };
  std::u16string kept;
  // The first pass keeps digits, "," and "-" and drops blanks, so "1, 3 - 5" becomes "1,3-5". Any
  // other character makes the list unreadable.
  for (size_t i = 0; i < PageList.size(); ++i) {
    const char16_t c = PageList[i];
    if (digit(c) || c == u',' || c == u'-') {
      kept += c;
      continue;
    }
    if (c != u' ' && c != u'\t') return TPageListCheck::Unreadable;
    // A blank between two numbers would join them.
    size_t after = i;
    while (after < PageList.size() && (PageList[after] == u' ' || PageList[after] == u'\t')) ++after;
    if (!kept.empty() && digit(kept.back()) && after < PageList.size() && digit(PageList[after]))
      return TPageListCheck::Unreadable;
  }
  // A run of pages has a number on each side of its one "-": "2-" or "-3" cannot be read as one.
  for (size_t start = 0; start <= kept.size();) {
    const size_t end = std::min(kept.find(u',', start), kept.size());
    const std::u16string_view item = std::u16string_view(kept).substr(start, end - start);
    const size_t dash = item.find(u'-');
    if (dash != std::u16string_view::npos &&
        (dash == 0 || dash + 1 == item.size() || item.find(u'-', dash + 1) != std::u16string_view::npos))
      return TPageListCheck::Unreadable;
    start = end + 1;
  }
  TORVIntegerArray pages;
  // Pages are counted from 1 up to PageCount, and a negative count is raised to 0. A list that the
  // parser refuses, or one that yields no page, names no page of the document.
  if (!ParsePageRange(kept, 1, std::max(PageCount, 0), false, true, false, false, false, pages) || pages.empty())
    return TPageListCheck::NoPage;
  return TPageListCheck::Ok;
}

TSplitPlan PlanPageListFile(const std::u16string& File, const std::u16string& Folder, const std::u16string& Name,
                            const std::u16string& PageList) {
  TSplitPlan plan;
  plan.Files.push_back({Folder + Name + u"-new.pdf", PageList});
  return Checked(std::move(plan), File);
}

std::vector<std::u16string> ExistingFiles(const std::vector<std::u16string>& Paths) {
  std::vector<std::u16string> out;
  for (const auto& p : Paths) {
    std::error_code ec;
    // The error_code overload stops a path that cannot be checked from throwing; such a path
    // counts as not existing.
    if (std::filesystem::exists(std::filesystem::path(PathToUtf8(p)), ec)) out.push_back(p);
  }
  return out;
}

std::vector<std::u16string> ExistingFiles(const TSplitPlan& Plan) {
  std::vector<std::u16string> paths;
  for (const auto& f : Plan.Files) paths.push_back(f.Path);
  return ExistingFiles(paths);
}

TSplitResult RunSplit(TOrvelPDF& Engine, int32_t Handle, const std::u16string& File, const TSplitPlan& Plan,
                      TJobProgress* Progress) {
  TSplitResult r;
  r.Refused = Plan.Refused;
  if (Plan.Refused) return r;
  const auto total = int32_t(Plan.Files.size());
  // The engine's own cancel flag is kept and put back after the loop, so the flag from Progress
  // does not outlive this split.
  const std::atomic<bool>* engineFlag = Engine.CancelFlag;
  if (Progress) {
    Progress->Report(0, total);
    Engine.CancelFlag = Progress->CancelFlag();
  }
  for (const auto& f : Plan.Files) {
    // Cancel is checked before each file, so a file that has already finished is always recorded.
    if (Progress && Progress->Cancelled()) break;
    bool ok = false;
    if (!Plan.Extract) {
      ok = Engine.CopyPageRangesToFile(File, u"", f.Path, f.PageList) == 1;
    } else if (Engine.MakeDocumentCurrent(Handle) == 1 && Engine.ExtractPagesAsNewDocument(f.First, f.Count) == 1) {
      const int32_t extracted = Engine.HandleOf(Engine.SelectedDocument());
      // When the selection is still Handle, there is no new document to write, and the file counts
      // as failed.
      if (extracted != Handle) {
        ok = Engine.WriteFile(f.Path) == 1;
        Engine.CloseDocument(extracted);
      }
    }
    if (Progress && Progress->Cancelled() && !ok) break;  // stopped within the file: not written
    (ok ? r.Written : r.Failed).push_back(f.Path);
    if (Progress) Progress->Report(int32_t(r.Written.size() + r.Failed.size()), total);
  }
  Engine.CancelFlag = engineFlag;
  // Cancelled is set only when the cancel left files unrecorded; a cancel that comes while the
  // last file is being written successfully does not count.
  r.Cancelled = Progress && Progress->Cancelled() && int32_t(r.Written.size() + r.Failed.size()) < total;
  if (Plan.Extract) Engine.MakeDocumentCurrent(Handle);
  return r;
}

namespace {
std::u16string WithSlash(std::u16string Folder) {
  // An empty folder becomes "/", so MergedFilePath("") gives "/merged_files.pdf".
  if (Folder.empty() || Folder.back() != u'/') Folder += u'/';
  return Folder;
}
}  // namespace

std::u16string MergedFilePath(const std::u16string& Chosen) { return WithSlash(Chosen) + u"merged_files.pdf"; }

std::u16string SplitFolderPath(const std::u16string& Chosen, const std::u16string& OpenFile) {
  return WithSlash(Chosen) + FileBaseName(OpenFile) + u"_Splited_Files/";
}
