// Printing from the window through a real CUPS queue: the print dialog offers the spooler's
// printers and the document's pages, and the job holds exactly the chosen range.
#include <QAction>

#include <filesystem>

#include "app/ui/FormMain.h"
#include "tests/app/ui/WindowAccess.h"
#include "app/core/DocumentSession.h"
#include "support/CupsQueue.h"
#include "tests/app/ui/WindowFixture.h"

namespace orvtest {
namespace {

// The colour that covers most of a small rendering of page Page of File: 'r', 'g', 'b' or '?'.
char MainColour(const std::filesystem::path& File, int Page, const std::filesystem::path& Work) {
  auto out = Work / ("p" + std::to_string(Page));
  auto r = RunTool({"pdftoppm", "-r", "20", "-f", std::to_string(Page), "-l", std::to_string(Page), "-singlefile",
                    File.string(), out.string()});
  if (r.exit_code != 0) return '?';
  std::string ppm = ReadFileBytes(out.string() + ".ppm");
  // P6 header: "P6\n<w> <h>\n255\n".
  size_t at = 0;
  for (int fields = 0; fields < 4 && at < ppm.size(); ++at)
    if (ppm[at] == '\n' || ppm[at] == ' ') ++fields;
  long counts[3] = {0, 0, 0};
  for (size_t i = at; i + 2 < ppm.size(); i += 3) {
    unsigned char c[3] = {static_cast<unsigned char>(ppm[i]), static_cast<unsigned char>(ppm[i + 1]),
                          static_cast<unsigned char>(ppm[i + 2])};
    for (int k = 0; k < 3; ++k)
      if (c[k] > 180 && c[(k + 1) % 3] < 90 && c[(k + 2) % 3] < 90) ++counts[k];
  }
  int best = counts[0] >= counts[1] && counts[0] >= counts[2] ? 0 : counts[1] >= counts[2] ? 1 : 2;
  return counts[best] > 20 ? "rgb"[best] : '?';
}

class FormMainPrint : public WindowTest {};

TEST_F(FormMainPrint, TheJobHoldsExactlyTheChosenPages) {
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("qpdf");
  CupsQueue queue;
  if (!queue.Why().empty()) GTEST_SKIP() << queue.Why();
  TAppEnvironment env = fakes_.Make(exe_);
  env.Printers = std::make_shared<CupsPrinterList>();  // the real list, from the test daemon
  form_ = std::make_unique<TFormMain>(env);
  TFormMain& w = *form_;
  // Four pages: red, green, blue, red.
  const char* fills[] = {"1 0 0 rg", "0 1 0 rg", "0 0 1 rg", "1 0 0 rg"};
  std::vector<TWindowPage> pages;
  for (const char* f : fills) pages.push_back({"/MediaBox [0 0 612 792]", std::string(f) + " 0 0 612 792 re f"});
  Load(WritePdf("four.pdf", WindowPdf(pages)));
  ASSERT_NE(w.Session().Engine(), nullptr);
  fakes_.Dialogs->PrintAnswers.push_back(TPrintRangeChoice{QString(), 2, 3});
  apptest::TriggerAndWait(w, "dxBarLargeButtonPrint");
  ASSERT_EQ(fakes_.Dialogs->PrintOffers.size(), 1u);
  const auto& offer = fakes_.Dialogs->PrintOffers[0];
  EXPECT_TRUE(offer.Printers.contains("OrvTest"));
  EXPECT_EQ(offer.PageCount, 4);
  EXPECT_EQ(offer.Proposed.From, 1);
  EXPECT_EQ(offer.Proposed.To, 4);
  EXPECT_EQ(offer.Proposed.Printer, "OrvTest");
  ASSERT_TRUE(queue.WaitForJob());
  auto n = RunTool({"qpdf", "--show-npages", queue.Output().string()});
  EXPECT_EQ(n.out, "2\n");
  EXPECT_EQ(MainColour(queue.Output(), 1, dir_.Path()), 'g');
  EXPECT_EQ(MainColour(queue.Output(), 2, dir_.Path()), 'b');
  // A cancelled dialog prints nothing.
  std::filesystem::remove(queue.Output());
  apptest::TriggerAndWait(w, "dxBarLargeButtonPrint");
  EXPECT_EQ(fakes_.Dialogs->PrintOffers.size(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(std::filesystem::exists(queue.Output()));
}

}  // namespace
}  // namespace orvtest
