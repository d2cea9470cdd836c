// Split and merge over the real engine: the files the planners name, with the pages and words the
// outside tools read from them; a second bookmark split sees the same document; a merge onto one
// of its inputs is refused before anything is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/core/ConvertTables.h"
#include "app/core/JobProgress.h"
#include "app/core/Paths.h"
#include "app/core/SplitJobs.h"
#include "engine/api/OrvelPDF.h"
#include "tests/app/AppPdfFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using apptest::MakeTextPdf;
using apptest::PageWords;

std::u16string U(const fs::path& P) { return Utf8ToText(P.string()); }

// Plan and run in one, as the window does: every N pages, and at every outline item of the
// document Handle.
TSplitResult SplitEveryN(TOrvelPDF& Engine, const std::u16string& File, const std::u16string& Folder,
                         const std::u16string& Name, int32_t PageCount, int32_t N) {
  return RunSplit(Engine, 0, File, PlanEveryNFiles(File, Folder, Name, PageCount, N));
}
TSplitResult SplitAtBookmarks(TOrvelPDF& Engine, int32_t Handle, const std::u16string& File,
                              const std::u16string& Folder, const std::u16string& Name) {
  return RunSplit(Engine, Handle, File, PlanBookmarkFiles(Engine, Handle, File, Folder, Name));
}

int Pages(const fs::path& F) {
  const auto r = orvtest::RunTool({"qpdf", "--show-npages", F.string()});
  return r.exit_code == 0 ? std::stoi(r.out) : -1;
}

// The words of each page as pdftotext reads them, one entry per page.
std::vector<std::string> PageTexts(const fs::path& F) {
  std::vector<std::string> out;
  const int n = Pages(F);
  for (int p = 1; p <= n; ++p) {
    auto r = orvtest::RunTool({"pdftotext", "-f", std::to_string(p), "-l", std::to_string(p), F.string(), "-"});
    std::string t = r.out;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\f' || t.back() == ' ')) t.pop_back();
    out.push_back(t);
  }
  return out;
}

std::vector<std::string> Expected(const std::string& Tag, std::vector<int> Pages) {
  std::vector<std::string> out;
  for (int p : Pages) out.push_back(PageWords(Tag, p));
  return out;
}

std::vector<int> Span(int First, int Last) {
  std::vector<int> v;
  for (int p = First; p <= Last; ++p) v.push_back(p);
  return v;
}

std::map<std::string, std::vector<std::string>> FolderTexts(const fs::path& Folder) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& e : fs::directory_iterator(Folder)) out[e.path().filename().string()] = PageTexts(e.path());
  return out;
}

// A typed page list never joins numbers that something else than "," or "-" parts ("1;2" is not
// page 12); blanks beside the separators are only blanks; a list that names no page is told apart.
TEST(SplitJobs, PageListsThatCannotBeReadOrNameNoPage) {
  struct Case {
    const char16_t* Text;
    TPageListCheck Want;
  } const cases[] = {
      {u"1,3-5", TPageListCheck::Ok},     {u" 1 , 3 - 5 ", TPageListCheck::Ok}, {u"5-3", TPageListCheck::Ok},
      {u"9,2", TPageListCheck::Ok},       {u"1;2", TPageListCheck::Unreadable}, {u"1 2", TPageListCheck::Unreadable},
      {u"1\t2", TPageListCheck::Unreadable}, {u"1.5", TPageListCheck::Unreadable}, {u"a", TPageListCheck::Unreadable},
      {u"", TPageListCheck::NoPage},      {u"9", TPageListCheck::NoPage},       {u"0,7-9", TPageListCheck::NoPage},
      {u",", TPageListCheck::NoPage},
      // A run without a page number on one side cannot be read, wherever it stands.
      {u"2-", TPageListCheck::Unreadable}, {u"-3", TPageListCheck::Unreadable}, {u"1, -3", TPageListCheck::Unreadable},
      {u"1-2-3", TPageListCheck::Unreadable}, {u"-", TPageListCheck::Unreadable}, {u"2 - 3", TPageListCheck::Ok},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckPageList(c.Text, 5), c.Want) << std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
}

TEST(SplitJobs, EveryNPages) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdftotext");
  orvtest::TempDir dir;
  const fs::path file = dir / "name.pdf";
  orvtest::WriteFileBytes(file, MakeTextPdf(25, "alpha"));
  TOrvelPDF engine;
  struct TCase {
    int N;
    std::map<std::string, std::vector<int>> Want;
  };
  std::map<std::string, std::vector<int>> ones;
  for (int p = 1; p <= 25; ++p) ones["name-" + std::to_string(p) + ".pdf"] = {p};
  for (const auto& c : std::vector<TCase>{
           {10, {{"name-1-10.pdf", Span(1, 10)}, {"name-11-20.pdf", Span(11, 20)}, {"name-21-25.pdf", Span(21, 25)}}},
           {1, ones},
           {30, {{"name-1-25.pdf", Span(1, 25)}}}}) {
    SCOPED_TRACE(c.N);
    const fs::path out = dir / ("every" + std::to_string(c.N));
    fs::create_directories(out);
    const auto r = SplitEveryN(engine, U(file), U(out) + u"/", u"name", 25, c.N);
    EXPECT_TRUE(r.Failed.empty());
    std::map<std::string, std::vector<std::string>> want;
    for (const auto& [name, pages] : c.Want) want[name] = Expected("alpha", pages);
    EXPECT_EQ(FolderTexts(out), want);
  }
  // A planned file that is the open file itself: nothing is written.
  const fs::path inside = dir / "inside";
  fs::create_directories(inside);
  orvtest::WriteFileBytes(inside / "x-1.pdf", MakeTextPdf(2, "own"));
  const std::string own = orvtest::ReadFileBytes(inside / "x-1.pdf");
  const auto refused = SplitEveryN(engine, U(inside / "x-1.pdf"), U(inside) + u"/", u"x", 2, 1);
  EXPECT_TRUE(refused.Refused);
  EXPECT_TRUE(refused.Written.empty());
  EXPECT_EQ(orvtest::ReadFileBytes(inside / "x-1.pdf"), own);
  // N below 1 writes nothing (and ends).
  const fs::path none = dir / "none";
  fs::create_directories(none);
  EXPECT_TRUE(SplitEveryN(engine, U(file), U(none) + u"/", u"name", 25, 0).Written.empty());
  EXPECT_TRUE(fs::is_empty(none));
}

TEST(SplitJobs, AtBookmarksTwiceOnTheSameDocument) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdftotext");
  orvtest::TempDir dir;
  const fs::path file = dir / "name.pdf";
  // Intro, "Part: A/B" with a child, a title holding control characters, End, and an item without
  // a page; the sections' own outlines name other pages, which a second split must not read.
  std::vector<apptest::TOutlineItem> outline = {
      {"Intro", 3, {}},
      {"Part: A/B", 8, {{"Child\r\nline", 10, {}}}},
      {"Tab\tBell\x07", 12, {}},
      {"Nowhere", 0, {}},
      {"End", 15, {}},
  };
  orvtest::WriteFileBytes(file, MakeTextPdf(20, "beta", outline));
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(U(file), u""), 1);
  const int32_t handle = engine.DocumentHandleAt(engine.CountDocuments());
  const std::map<std::string, std::vector<std::string>> want = {
      {"name.pdf", Expected("beta", Span(1, 2))},
      {"name-Intro-2.pdf", Expected("beta", Span(3, 7))},
      {"name-Part AB-3.pdf", Expected("beta", Span(8, 9))},
      {"name-Childline-4.pdf", Expected("beta", Span(10, 11))},
      {"name-TabBell-5.pdf", Expected("beta", Span(12, 14))},
      {"name-End-7.pdf", Expected("beta", Span(15, 20))},
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const fs::path out = dir / ("run" + std::to_string(run));
    fs::create_directories(out);
    const int32_t documents = engine.CountDocuments();
    const auto r = SplitAtBookmarks(engine, handle, U(file), U(out) + u"/", u"name");
    EXPECT_TRUE(r.Failed.empty());
    EXPECT_EQ(FolderTexts(out), want);
    // The sections were closed again and the open document is the selected one.
    EXPECT_EQ(engine.CountDocuments(), documents);
    EXPECT_EQ(engine.HandleOf(engine.SelectedDocument()), handle);
    EXPECT_EQ(engine.CountPages(), 20);
  }
}

TEST(SplitJobs, BookmarkSplitNeverWritesOverTheOpenFile) {
  // The open file lies in its own split folder: name.pdf of the split would replace it.
  orvtest::TempDir dir;
  const fs::path folder = dir / "name_Splited_Files";
  fs::create_directories(folder);
  const fs::path file = folder / "name.pdf";
  orvtest::WriteFileBytes(file, MakeTextPdf(6, "own", {{"Later", 3, {}}}));
  const std::string before = orvtest::ReadFileBytes(file);
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(U(file), u""), 1);
  const int32_t handle = engine.DocumentHandleAt(engine.CountDocuments());
  const auto r = SplitAtBookmarks(engine, handle, U(file), U(folder) + u"/", u"name");
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(orvtest::ReadFileBytes(file), before);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(engine.HandleOf(engine.SelectedDocument()), handle);
}

TEST(SplitJobs, FirstBookmarkOnPageOne) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const fs::path file = dir / "doc.pdf";
  orvtest::WriteFileBytes(file, MakeTextPdf(4, "gamma", {{"Start", 1, {}}, {"Same", 1, {}}, {"Rest", 3, {}}}));
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(U(file), u""), 1);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  SplitAtBookmarks(engine, engine.DocumentHandleAt(engine.CountDocuments()), U(file), U(out) + u"/", u"doc");
  std::map<std::string, int> files;
  for (const auto& e : fs::directory_iterator(out)) files[e.path().filename().string()] = Pages(e.path());
  EXPECT_EQ(files, (std::map<std::string, int>{{"doc-Same-3.pdf", 2}, {"doc-Rest-4.pdf", 2}}));
}

TEST(SplitJobs, MergeOrderAndRefusals) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdftotext");
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "a.pdf", MakeTextPdf(2, "alpha"));
  orvtest::WriteFileBytes(dir / "b.pdf", MakeTextPdf(3, "beta"));
  orvtest::WriteFileBytes(dir / "bad.pdf", "this is not a PDF file\n");
  const auto out = dir / "merged_files.pdf";
  const auto r = MergeFiles({U(dir / "b.pdf"), U(dir / "a.pdf")}, U(out));
  EXPECT_FALSE(r.Refused);
  EXPECT_EQ(r.Merged, 2);
  auto want = Expected("beta", Span(1, 3));
  for (const auto& w : Expected("alpha", Span(1, 2))) want.push_back(w);
  EXPECT_EQ(PageTexts(out), want);

  // The output is one of the inputs: refused, every byte kept.
  const std::string before = orvtest::ReadFileBytes(out);
  const auto same = MergeFiles({U(out)}, U(out));
  EXPECT_TRUE(same.Refused);
  EXPECT_EQ(orvtest::ReadFileBytes(out), before);
  const auto spelled = MergeFiles({U(dir / "a.pdf"), U(dir.Path() / "." / "merged_files.pdf")}, U(out));
  EXPECT_TRUE(spelled.Refused);
  EXPECT_EQ(orvtest::ReadFileBytes(out), before);

  // A file that cannot be merged: the number merged before it, which input it was (-1: the output
  // could not be written), why, and no output.
  const fs::path a = dir / "a.pdf", b = dir / "b.pdf", badFile = dir / "bad.pdf", locked = dir / "locked.pdf";
  {
    TOrvelPDF maker;
    ASSERT_EQ(maker.OpenFile(U(a), u""), 1);
    ASSERT_EQ(maker.EncryptDocument(u"owner", u"", 2, maker.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
    ASSERT_EQ(maker.WriteFile(U(locked)), 1);
  }
  using F = TMergeFailure;
  struct TCase {
    std::vector<fs::path> Inputs;
    fs::path Output;
    int32_t Merged, Failed;
    TMergeFailure Why;
  };
  for (const auto& c : std::vector<TCase>{{{a, badFile, b}, dir / "o1.pdf", 0, 1, F::Unreadable},
                                          {{badFile, a}, dir / "o2.pdf", 0, 0, F::Unreadable},
                                          {{a, b, badFile}, dir / "o3.pdf", 2, 2, F::Unreadable},
                                          {{a, b, a, badFile, b}, dir / "o4.pdf", 3, 3, F::Unreadable},
                                          {{a, locked, b}, dir / "o8.pdf", 0, 1, F::Encrypted},
                                          {{a, b, locked}, dir / "o9.pdf", 2, 2, F::Encrypted},
                                          {{dir / "gone.pdf"}, dir / "o5.pdf", 0, 0, F::Unreadable},
                                          {{a, b}, dir / "no" / "o6.pdf", 0, -1, F::None},
                                          {{a}, dir / "no" / "o7.pdf", 0, -1, F::None}}) {
    SCOPED_TRACE(c.Output.string());
    std::vector<std::u16string> inputs;
    for (const auto& in : c.Inputs) inputs.push_back(U(in));
    const auto r = MergeFiles(inputs, U(c.Output));
    EXPECT_FALSE(r.Refused);
    EXPECT_EQ(r.Merged, c.Merged);
    EXPECT_EQ(r.FailedInput, c.Failed);
    EXPECT_EQ(r.Why, c.Why);
    EXPECT_FALSE(fs::exists(c.Output));
  }
  EXPECT_TRUE(CanBeMerged(U(a)));
  EXPECT_FALSE(CanBeMerged(U(badFile)));
  EXPECT_EQ(MergeFailureOf(U(locked)), F::Encrypted);
}

TEST(SplitJobs, PlansNameEveryFileAndTheOnesThatExist) {
  orvtest::TempDir dir;
  const std::u16string folder = U(dir.Path()) + u"/";
  const auto every = PlanEveryNFiles(U(dir / "doc.pdf"), folder, u"doc", 25, 10);
  EXPECT_FALSE(every.Refused);
  std::vector<std::u16string> paths;
  for (const auto& f : every.Files) paths.push_back(f.Path);
  EXPECT_EQ(paths, (std::vector<std::u16string>{folder + u"doc-1-10.pdf", folder + u"doc-11-20.pdf",
                                                folder + u"doc-21-25.pdf"}));
  EXPECT_TRUE(ExistingFiles(every).empty());
  orvtest::WriteFileBytes(dir / "doc-11-20.pdf", "old");
  EXPECT_EQ(ExistingFiles(every), std::vector<std::u16string>{folder + u"doc-11-20.pdf"});
  // The page list's file is the open file itself: refused.
  const auto list = PlanPageListFile(folder + u"doc-new.pdf", folder, u"doc", u"1-2");
  EXPECT_TRUE(list.Refused);
  ASSERT_EQ(list.Files.size(), 1u);
  EXPECT_EQ(list.Files[0].PageList, u"1-2");
}

// Progress counts the files of a split and a merge; Cancel stops a split before its next file and
// within a page-range copy (that file is not written), and a merge before it writes its output.
TEST(SplitJobs, ProgressCountsFilesAndCancelWritesNoPartialFile) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const fs::path file = dir / "name.pdf";
  orvtest::WriteFileBytes(file, MakeTextPdf(25, "alpha"));
  TOrvelPDF engine;
  const TSplitPlan plan = PlanEveryNFiles(U(file), U(dir / "all") + u"/", u"name", 25, 5);
  ASSERT_EQ(plan.Files.size(), 5u);
  fs::create_directories(dir / "all");
  TJobProgress all(u"Splitting", TJobProgress::TUnit::File);
  const auto whole = RunSplit(engine, 0, U(file), plan, &all);
  EXPECT_EQ(whole.Written.size(), 5u);
  EXPECT_FALSE(whole.Cancelled);
  EXPECT_EQ(all.State().Done, 5);
  EXPECT_EQ(all.State().Total, 5);

  // Cancelled during the third file's copy (as the user's click from the window's thread would).
  const TSplitPlan part = PlanEveryNFiles(U(file), U(dir / "part") + u"/", u"name", 25, 5);
  fs::create_directories(dir / "part");
  TJobProgress stop(u"Splitting", TJobProgress::TUnit::File);
  engine.OnProgress = [&](int32_t) {
    if (stop.State().Done == 2) stop.Cancel();
  };
  const auto cut = RunSplit(engine, 0, U(file), part, &stop);
  engine.OnProgress = nullptr;
  EXPECT_TRUE(cut.Cancelled);
  EXPECT_EQ(cut.Written.size(), 2u);
  EXPECT_TRUE(cut.Failed.empty());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "part")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"name-1-5.pdf", "name-6-10.pdf"}));
  for (const auto& n : names) EXPECT_EQ(Pages(dir / "part" / n), 5) << n;
  EXPECT_EQ(engine.CancelFlag, nullptr);  // the engine is given back as it was

  // Cancelled before it starts: nothing at all.
  fs::create_directories(dir / "none");
  TJobProgress before(u"Splitting", TJobProgress::TUnit::File);
  before.Cancel();
  const auto none = RunSplit(engine, 0, U(file), PlanEveryNFiles(U(file), U(dir / "none") + u"/", u"name", 25, 5), &before);
  EXPECT_TRUE(none.Cancelled);
  EXPECT_TRUE(none.Written.empty());
  EXPECT_TRUE(fs::is_empty(dir / "none"));

  // A merge counts its files; cancelled, it writes no output.
  orvtest::WriteFileBytes(dir / "b.pdf", MakeTextPdf(3, "beta"));
  const std::vector<std::u16string> inputs = {U(file), U(dir / "b.pdf"), U(file)};
  TJobProgress merging(u"Merging", TJobProgress::TUnit::File);
  const auto merged = MergeFiles(inputs, U(dir / "m.pdf"), &merging);
  EXPECT_EQ(merged.Merged, 3);
  EXPECT_FALSE(merged.Cancelled);
  EXPECT_EQ(merging.State().Done, 3);
  EXPECT_EQ(merging.State().Total, 3);
  EXPECT_EQ(Pages(dir / "m.pdf"), 53);
  TJobProgress dropped(u"Merging", TJobProgress::TUnit::File);
  dropped.Cancel();
  const auto cancelled = MergeFiles(inputs, U(dir / "m2.pdf"), &dropped);
  EXPECT_TRUE(cancelled.Cancelled);
  EXPECT_EQ(cancelled.Merged, 0);
  EXPECT_EQ(cancelled.FailedInput, -1);
  EXPECT_FALSE(fs::exists(dir / "m2.pdf"));
}

}  // namespace
