// The document session's rules: what it tells its observers, the navigation bounds, the open
// document kept after other documents joined its engine; with the tab index and output path rules.
#include <gtest/gtest.h>

#include <memory>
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
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(r.Told, std::vector<unsigned>{SessionOpened | SessionPage | SessionRange});
  EXPECT_EQ(s.CurrentPage(), 1);
  EXPECT_EQ(s.FromPage(), 1);
  EXPECT_EQ(s.ToPage(), 3);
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
  // Another document in the engine (a split's section) does not replace the open one.
  const int32_t open = s.DocumentHandle();
  ASSERT_EQ(s.Engine()->ExtractPagesAsNewDocument(1, 1), 1);
  EXPECT_EQ(s.SelectOpenDocument(), open);
  EXPECT_EQ(s.PageCount(), 3);
  s.RemoveObserver(&r);
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.PageCount(), 0);
  EXPECT_EQ(r.Told.size(), 2u);  // not told after it left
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
