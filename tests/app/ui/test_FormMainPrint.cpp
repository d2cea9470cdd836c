// Printing from the window through a real CUPS queue: the print dialog offers the spooler's
// printers and the document's pages, and the job holds exactly the chosen range.
#include <QAction>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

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

// Environment variables set (nullptr: removed) for a test and put back as they were.
class TEnvironment {
 public:
  void Set(const char* Name, const char* Value) {
    if (!saved_.count(Name)) {
      const char* old = std::getenv(Name);
      saved_[Name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    Value ? ::setenv(Name, Value, 1) : ::unsetenv(Name);
  }
  ~TEnvironment() {
    for (const auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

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
  ASSERT_TRUE(w.Session().IsOpen());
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

// The print dialog proposes the printer list's default printer.
TEST_F(FormMainPrint, ProposesTheListsDefaultPrinter) {
  fakes_.Printers->Names = {"First", "Second"};
  fakes_.Printers->Default = "Second";
  TFormMain& w = Form();
  Load(WritePdf("one.pdf", WindowPdf({TWindowPage()})));
  ASSERT_TRUE(w.Session().IsOpen());
  apptest::TriggerAndWait(w, "dxBarLargeButtonPrint");  // cancelled: nothing printed
  ASSERT_EQ(fakes_.Dialogs->PrintOffers.size(), 1u);
  EXPECT_EQ(fakes_.Dialogs->PrintOffers[0].Printers, QStringList({"First", "Second"}));
  EXPECT_EQ(fakes_.Dialogs->PrintOffers[0].Proposed.Printer, "Second");
}

// The default printer of the real list is the default destination as CUPS resolves it: LPDEST,
// then PRINTER (unless "lp"), then the lpoptions default, then the server's; the first printer
// when none names a listed queue.
TEST_F(FormMainPrint, DefaultPrinterIsCupsDefaultDestination) {
  ORV_REQUIRE_TOOL("lpoptions");
  // lpoptions writes its file below CUPS_SERVERROOT (as root) or HOME: both private. The variables
  // are restored on every way out.
  TEnvironment env;
  env.Set("CUPS_SERVERROOT", dir_.Path().c_str());
  env.Set("HOME", dir_.Path().c_str());
  env.Set("LPDEST", nullptr);
  env.Set("PRINTER", nullptr);
  {
    CupsQueue queue;
    if (!queue.Why().empty()) GTEST_SKIP() << queue.Why();
    ASSERT_TRUE(queue.AddQueue("Second"));
    auto run = [](std::vector<std::string> Args) {
      auto r = RunTool(Args);
      EXPECT_EQ(r.exit_code, 0) << Args[0] << ": " << r.err;
    };
    struct Row {
      std::function<void()> Set;
      const char* Lpdest;
      const char* Printer;
      const char* Proposed;
    } const rows[] = {
        {[] {}, nullptr, nullptr, "OrvTest"},                                               // none: the first
        {[&] { run({"/usr/sbin/lpadmin", "-d", "Second"}); }, nullptr, nullptr, "Second"},  // the server's
        {[&] { run({"lpoptions", "-d", "OrvTest"}); }, nullptr, nullptr, "OrvTest"},        // lpoptions first
        {[] {}, "Second", nullptr, "Second"},
        {[] {}, nullptr, "Second", "Second"},
        {[] {}, nullptr, "lp", "OrvTest"},
        {[&] { run({"lpoptions", "-d", "Second"}); }, nullptr, nullptr, "Second"},
        {[] {}, "Missing", "OrvTest", "OrvTest"},  // LPDEST decides even when it names no queue
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.Proposed) + " / LPDEST " + (r.Lpdest ? r.Lpdest : "-") + " / PRINTER " +
                   (r.Printer ? r.Printer : "-"));
      r.Set();
      env.Set("LPDEST", r.Lpdest);
      env.Set("PRINTER", r.Printer);
      // The CUPS library keeps its settings per thread from its first call: a new thread reads them
      // as they are now.
      QString proposed;
      QStringList printers;
      std::thread([&] {
        CupsPrinterList list;
        printers = list.Printers();
        proposed = list.DefaultPrinter();
      }).join();
      EXPECT_EQ(printers, QStringList({"OrvTest", "Second"}));
      EXPECT_EQ(proposed, r.Proposed);
    }
  }
}

}  // namespace
}  // namespace orvtest
