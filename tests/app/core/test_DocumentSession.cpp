// The document session's rules: what it tells its observers, the navigation bounds, the open
// document kept after other documents joined its engine, its worker (order, copies, drawings,
// shutdown); with the tab index and output path rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/DocumentSession.h"
#include "app/core/Settings.h"
#include "app/core/SplitJobs.h"
#include "engine/api/OrvelPDF.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

namespace {

struct Recorder : IDocumentObserver {
  std::vector<unsigned> Told;
  void SessionChanged(const TDocumentSession&, unsigned What) override { Told.push_back(What); }
};

std::u16string PagesPdf(orvtest::TempDir& Dir, int Pages) {
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < Pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) + " >>");
  for (int i = 0; i < Pages; ++i) b.Add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const auto file = Dir / "doc.pdf";
  orvtest::WriteFileBytes(file, b.WithTable("/Root 1 0 R"));
  return file.u16string();
}

TEST(DocumentSession, TellsWhatChangedAndKeepsTheNavigationBounds) {
  orvtest::TempDir dir;
  const std::u16string file = PagesPdf(dir, 3);
  TDocumentSession s;
  Recorder r;
  s.AddObserver(&r);
  EXPECT_FALSE(s.GoNext());  // no document: nothing moves
  EXPECT_EQ(TDocumentSession::OpenInto(std::make_unique<TOrvelPDF>(), dir.Path().u16string() + u"/missing.pdf"), nullptr);
  s.Adopt(TDocumentSession::OpenInto(std::make_unique<TOrvelPDF>(), file), file);
  EXPECT_FALSE(s.IsOpen());  // taken on the worker: known once its completion ran
  s.WaitIdle();
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(r.Told, std::vector<unsigned>{SessionOpened | SessionPage | SessionRange});
  EXPECT_EQ(s.CurrentPage(), 1);
  EXPECT_EQ(s.FromPage(), 1);
  EXPECT_EQ(s.ToPage(), 3);
  EXPECT_EQ(s.PageCount(), 3);
  EXPECT_TRUE(s.PageSizeKnown());
  EXPECT_EQ(s.CurrentPageWidth(), 200);
  EXPECT_FALSE(s.GoPrevious());
  EXPECT_FALSE(s.GoFirst());
  EXPECT_TRUE(s.GoLast());
  EXPECT_FALSE(s.GoNext());
  EXPECT_TRUE(s.GoPrevious());
  EXPECT_EQ(s.CurrentPage(), 2);
  r.Told.clear();
  s.SetZoomPercent(100);  // unchanged: nobody is told
  s.SetZoomPercent(125);
  s.SetRange(2, 3);
  EXPECT_EQ(r.Told, (std::vector<unsigned>{SessionZoom, SessionRange}));
  // Another document in the engine (a split's section) does not replace the open one: the next
  // request finds the open document selected again.
  const int32_t open = s.DocumentHandle();
  int32_t selected = 0, pages = 0;
  s.Run([](TOrvelPDF& E) { E.ExtractPagesAsNewDocument(1, 1); });
  s.Run([&](TOrvelPDF& E) {
    selected = E.HandleOf(E.SelectedDocument());
    pages = E.CountPages();
  });
  s.WaitIdle();
  EXPECT_EQ(selected, open);
  EXPECT_EQ(pages, 3);
  s.RemoveObserver(&r);
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.PageCount(), 0);
  EXPECT_EQ(r.Told.size(), 2u);  // not told after it left
}

// The page sizes and turns the window reads come from the worker, for the page that is current.
TEST(DocumentSession, KeepsTheCurrentPageSizeAndTurn) {
  orvtest::TempDir dir;
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Rotate 90 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 100] /Rotate 0 >>");
  b.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate -630 >>");
  const auto path = dir / "turns.pdf";
  orvtest::WriteFileBytes(path, b.WithTable("/Root 1 0 R"));
  TDocumentSession s;
  std::vector<std::pair<bool, int32_t>> opened;
  s.Open(path.u16string(), [&](bool Opened, int32_t Error) { opened.push_back({Opened, Error}); });
  s.WaitIdle();
  ASSERT_EQ(opened, (std::vector<std::pair<bool, int32_t>>{{true, 0}}));
  struct Case {
    int32_t Page;
    double Width, Height;
    bool Sideways;
  } cases[] = {{1, 300, 400, true}, {2, 500, 100, false}, {3, 612, 792, true}, {9, 612, 792, true}};
  for (const Case& c : cases) {
    s.SetCurrentPage(c.Page);
    s.WaitIdle();
    EXPECT_TRUE(s.PageSizeKnown()) << c.Page;
    EXPECT_EQ(s.CurrentPageWidth(), c.Width) << c.Page;
    EXPECT_EQ(s.CurrentPageHeight(), c.Height) << c.Page;
    EXPECT_EQ(s.IsPageSideways(), c.Sideways) << c.Page;
  }
}

// Requests run one at a time in the order they came; one that arrives while another runs waits
// its turn; work needs an open document but its completion always comes.
TEST(DocumentSession, RunsRequestsInOrderOneAtATime) {
  orvtest::TempDir dir;
  const std::u16string file = PagesPdf(dir, 2);
  TDocumentSession s;
  std::vector<std::string> work, done;  // work: the worker's; done: the completions' (this thread)
  bool ranWithout = false;
  s.Run([&](TOrvelPDF&) { ranWithout = true; }, [&] { done.push_back("without"); });
  s.WaitIdle();
  EXPECT_FALSE(ranWithout);
  EXPECT_EQ(done, std::vector<std::string>{"without"});
  done.clear();
  s.Open(file);
  std::atomic<bool> release{false};
  std::atomic<int> running{0}, most{0};
  for (int i = 0; i < 4; ++i) {
    s.Run(
        [&, i](TOrvelPDF& E) {
          const int now = ++running;
          most = std::max(most.load(), now);
          if (i == 0)
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          work.push_back(std::to_string(i) + " of " + std::to_string(E.CountPages()));
          --running;
        },
        [&, i] { done.push_back(std::to_string(i)); });
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the first runs meanwhile
  }
  EXPECT_TRUE(s.Busy());
  release = true;
  s.WaitIdle();
  EXPECT_FALSE(s.Busy());
  EXPECT_EQ(most, 1);
  EXPECT_EQ(work, (std::vector<std::string>{"0 of 2", "1 of 2", "2 of 2", "3 of 2"}));
  EXPECT_EQ(done, (std::vector<std::string>{"0", "1", "2", "3"}));
}

// Each document opened gets a serial of its own; work asked for a document runs only while the
// session holds that one: work queued before the document was replaced still finds it (requests
// run in order), work asked for it afterwards never runs on a later document, of the same file or
// not.
TEST(DocumentSession, WorkForADocumentRunsOnlyOnThatDocument) {
  orvtest::TempDir dir;
  const std::u16string a = PagesPdf(dir, 2);
  TDocumentSession s;
  EXPECT_EQ(s.DocumentSerial(), 0u);
  s.Open(a);
  s.WaitIdle();
  const uint64_t first = s.DocumentSerial();
  ASSERT_NE(first, 0u);
  std::vector<std::string> ran;
  s.Run([&](TOrvelPDF&) { ran.push_back("first, open"); }, {}, first);
  // Queued for the first document, which is then replaced (by the same file).
  std::atomic<bool> release{false};
  s.Run([&](TOrvelPDF&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  s.Run([&](TOrvelPDF&) { ran.push_back("first, replaced"); }, {}, first);
  s.Close();
  s.Open(a);
  release = true;
  s.WaitIdle();
  const uint64_t second = s.DocumentSerial();
  EXPECT_NE(second, first);
  s.Run([&](TOrvelPDF&) { ran.push_back("first, later"); }, {}, first);
  s.Run([&](TOrvelPDF&) { ran.push_back("second"); }, {}, second);
  s.Run([&](TOrvelPDF&) { ran.push_back("any"); });
  s.WaitIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"first, open", "first, replaced", "second", "any"}));
  s.Close();
  EXPECT_EQ(s.DocumentSerial(), 0u);
}

// A copy is a new engine over the open file, from any thread; nothing without a document.
TEST(DocumentSession, OpenCopyGivesANewEngineOverTheOpenFile) {
  orvtest::TempDir dir;
  const std::u16string file = PagesPdf(dir, 4);
  int made = 0;
  TDocumentSession s([&made] {
    ++made;
    return std::make_unique<TOrvelPDF>();
  });
  EXPECT_EQ(s.OpenCopy(), nullptr);
  s.Open(file);
  s.WaitIdle();
  std::unique_ptr<TOrvelPDF> copy;
  std::thread([&] { copy = s.OpenCopy(); }).join();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->CountPages(), 4);
  EXPECT_EQ(made, 2);  // the session's engine and the copy, both from the factory
  // A file that went away gives no copy.
  std::filesystem::remove(std::filesystem::path(file));
  EXPECT_EQ(s.OpenCopy(), nullptr);
}

// An open that fails changes nothing and says why; a close (or another open) before the open
// ended wins.
TEST(DocumentSession, FailedAndOvertakenOpens) {
  orvtest::TempDir dir;
  const std::u16string good = PagesPdf(dir, 3);
  orvtest::WriteFileBytes(dir / "text.pdf", "plain text\n");
  TDocumentSession s;
  Recorder r;
  s.AddObserver(&r);
  std::vector<std::pair<bool, int32_t>> results;
  auto note = [&](bool Opened, int32_t Error) { results.push_back({Opened, Error}); };
  s.Open((dir / "text.pdf").u16string(), note);
  s.WaitIdle();
  EXPECT_FALSE(s.IsOpen());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].first);
  EXPECT_NE(results[0].second, 0);
  EXPECT_TRUE(r.Told.empty());
  results.clear();
  s.Open(good, note);
  s.Close();  // before the open's completion came back
  s.WaitIdle();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(results, (std::vector<std::pair<bool, int32_t>>{{false, TDocumentSession::OpenOvertaken}}));
  results.clear();
  EXPECT_EQ(s.OpenCopy(), nullptr);
  s.Open(good, note);
  s.WaitIdle();
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(results, (std::vector<std::pair<bool, int32_t>>{{true, 0}}));
}

// Drawings: a part of a page comes back with the whole page's size; one abandoned before it
// starts is dropped; Shutdown drops what waits, stops the drawing that runs, and returns at once.
TEST(DocumentSession, DrawsPartsAndAbandonsThoseNoLongerWanted) {
  orvtest::TempDir dir;
  const std::u16string file = PagesPdf(dir, 2);
  TDocumentSession s;
  s.Open(file);
  s.WaitIdle();
  std::vector<std::string> got;
  auto keep = [&](TPageDrawing& D) {
    got.push_back(std::to_string(D.Page) + ":" + std::to_string(D.Bitmap.Width()) + "x" +
                  std::to_string(D.Bitmap.Height()) + " of " + std::to_string(D.PageWidth) + "x" +
                  std::to_string(D.PageHeight));
  };
  TCancelFlag dropped = NewCancelFlag();
  *dropped = true;
  s.DrawPagePart(1, 144, 0, 0, 4096, 4096, nullptr, keep);
  s.DrawPagePart(2, 72, 0, 0, 4096, 4096, dropped, keep);
  s.DrawPagePart(2, 72, 50, 60, 100, 500, nullptr, keep);
  s.WaitIdle();
  EXPECT_EQ(got, (std::vector<std::string>{"1:400x400 of 400x400", "2:100x140 of 200x200"}));
}

TEST(DocumentSession, ShutdownStopsTheRunningDrawingAndDropsTheQueue) {
  ORV_REQUIRE_CORPUS();
  const auto heavy = *orvtest::CorpusDir() / "pdfjs" / "issue5567.pdf";
  if (!std::filesystem::exists(heavy)) GTEST_SKIP() << "issue5567.pdf is absent";
  TDocumentSession s;
  s.Open(heavy.u16string());
  s.WaitIdle();
  ASSERT_TRUE(s.IsOpen());
  // The first page at 400 % takes far longer to draw than the bound below.
  int came = 0;
  for (int i = 0; i < 3; ++i) s.DrawPagePart(1, 288, 0, 0, 4096, 4096, nullptr, [&](TPageDrawing&) { ++came; });
  bool ran = false;
  s.Run([&](TOrvelPDF&) { ran = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the first drawing is under way
  // The drawing stops rather than running on, whatever step it is in (50 ms in, an instrumented
  // build is still making its 64 MB picture white): the work done until the worker has ended
  // stays within the half second a cancelled drawing may take (the processors' time, which other
  // programs on the machine do not add to).
  const double cpu = orvtest::ProcessCpuSeconds();
  s.Shutdown();
  EXPECT_LT(orvtest::ProcessCpuSeconds() - cpu, 0.5 * orvtest::CpuBoundScale());
  s.Pump();
  EXPECT_FALSE(ran);
  EXPECT_EQ(came, 0);  // the stopped drawing does not come back either
  s.Run([&](TOrvelPDF&) { ran = true; });  // refused after the shutdown
  s.WaitIdle();
  EXPECT_FALSE(ran);
}

TEST(DocumentSession, ActiveTabAndOutputPaths) {
  struct Case {
    const char* Text;
    std::optional<int32_t> Tab;
  } cases[] = {{"0", 0}, {"7", 7}, {"8", std::nullopt}, {"", std::nullopt}, {" 1", std::nullopt}, {"01", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ActiveTabPosition(c.Text), c.Tab) << c.Text;
  EXPECT_EQ(MergedFilePath(u"/out"), u"/out/merged_files.pdf");
  EXPECT_EQ(MergedFilePath(u"/out/"), u"/out/merged_files.pdf");
  EXPECT_EQ(SplitFolderPath(u"/out", u"/in/report.v2.pdf"), u"/out/report.v2_Splited_Files/");
}

}  // namespace
