#include "app/core/SplitJobs.h"

#include "app/core/ConvertTables.h"
#include "app/core/MergeList.h"
#include "app/core/SplitPlanner.h"
#include "engine/api/OrvelPDF.h"

TMergeResult MergeFiles(const std::vector<std::u16string>& Inputs, const std::u16string& Output) {
  TMergeResult r;
  if (OutputIsOneOfInputs(Output, Inputs)) {
    r.Refused = true;
    return r;
  }
  TOrvelPDF engine;
  for (const auto& in : Inputs) engine.AppendToNamedFileList(u"FilesToMerge", in);
  r.Merged = engine.MergeNamedFileList(u"FilesToMerge", Output);
  return r;
}

TSplitResult SplitEveryN(TOrvelPDF& Engine, const std::u16string& File, const std::u16string& Folder,
                         const std::u16string& Name, int32_t PageCount, int32_t N) {
  TSplitResult r;
  const auto plan = PlanSplitEveryN(Name, PageCount, N);
  for (const auto& run : plan)
    if (OutputIsOneOfInputs(Folder + run.FileName, {File})) {
      r.Refused = true;
      return r;
    }
  for (const auto& run : plan) {
    const std::u16string out = Folder + run.FileName;
    (Engine.CopyPageRangesToFile(File, u"", out, run.PageList) == 1 ? r.Written : r.Failed).push_back(out);
  }
  return r;
}

TSplitResult SplitAtBookmarks(TOrvelPDF& Engine, int32_t Handle, const std::u16string& File,
                              const std::u16string& Folder, const std::u16string& Name) {
  TSplitResult r;
  if (Engine.MakeDocumentCurrent(Handle) != 1) return r;
  const int32_t pages = Engine.CountPages();
  std::vector<TBookmarkItem> items;
  const int32_t count = Engine.CountOutlineItems();
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t item = Engine.OutlineItemHandleAt(k);
    items.push_back({Engine.OutlineItemTitle(item), Engine.OutlineItemPage(item)});
  }
  const auto plan = PlanBookmarkSplit(Name, pages, items);
  for (const auto& section : plan)
    if (OutputIsOneOfInputs(Folder + section.FileName, {File})) {
      r.Refused = true;
      return r;
    }
  for (const auto& section : plan) {
    const std::u16string out = Folder + section.FileName;
    Engine.MakeDocumentCurrent(Handle);
    bool ok = false;
    if (Engine.ExtractPagesAsNewDocument(section.First, section.Count) == 1) {
      const int32_t extracted = Engine.HandleOf(Engine.SelectedDocument());
      if (extracted != Handle) {
        ok = Engine.WriteFile(out) == 1;
        Engine.CloseDocument(extracted);
      }
    }
    (ok ? r.Written : r.Failed).push_back(out);
  }
  Engine.MakeDocumentCurrent(Handle);
  return r;
}

namespace {
std::u16string WithSlash(std::u16string Folder) {
  if (Folder.empty() || Folder.back() != u'/') Folder += u'/';
  return Folder;
}
}  // namespace

std::u16string MergedFilePath(const std::u16string& Chosen) { return WithSlash(Chosen) + u"merged_files.pdf"; }

std::u16string SplitFolderPath(const std::u16string& Chosen, const std::u16string& OpenFile) {
  return WithSlash(Chosen) + FileBaseName(OpenFile) + u"_Splited_Files/";
}
