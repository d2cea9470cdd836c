// Scanning in a program that has printed, signed and encrypted before: many scans in a row through
// the real scan path and SANE's test backend, none stuck, and the window closing at once after
// each; and a device that never returns: Cancel gives the commands back and closing the window
// does not wait for it.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/services/PrinterList.h"
#include "app/ui/FormDigitalSignature.h"
#include "app/ui/FormEnterPSW.h"
#include "app/ui/FormMain.h"
#include "app/ui/ThumbnailList.h"
#include "support/AppFakes.h"
#include "support/CupsQueue.h"
#include "support/ModalAnswer.h"
#include "support/PdfOracle.h"
#include "support/SaneTestBackend.h"
#include "support/SigningFixtures.h"
#include "support/TestSupport.h"
#include "tests/app/ui/TimerWatch.h"
#include "tests/app/ui/WindowAccess.h"

namespace {

using orvtest::WhenModal;

QString Q(const std::filesystem::path& P) { return QString::fromStdString(P.string()); }

// How long closing the window may take (the window's thread's own time, less the time other
// programs had its processor).
constexpr int64_t kCloseMs = 2000;
// A scan that has not ended after this long (the clock's time) is stuck: far above a scan of the
// test backend at 50 dpi on a busy machine under the sanitizers.
constexpr int kStuckMs = 60000;

struct TWindow {
  orvtest::TempDir Dir;
  FakeEnvironment Fakes;
  std::unique_ptr<TFormMain> W;
  explicit TWindow(std::shared_ptr<IPrinterList> Printers = nullptr, std::shared_ptr<IScanner> Scanner = nullptr) {
    setenv("XDG_DATA_HOME", (Dir.Path() / "data").c_str(), 1);
    std::filesystem::create_directories(Dir.Path() / "exe");
    MakeExeFolder(Q(Dir.Path() / "exe"));
    TAppEnvironment env = Fakes.Make(Q(Dir.Path() / "exe"));
    if (Printers) env.Printers = std::move(Printers);
    if (Scanner) env.Scanner = std::move(Scanner);
    W = std::make_unique<TFormMain>(env);
    W->resize(1000, 700);
    W->show();
    QApplication::processEvents();
  }
  void Trigger(const char* Name) {
    QAction* a = apptest::Find<QAction>(*W, Name);
    ASSERT_NE(a, nullptr) << Name;
    a->trigger();
    apptest::WaitForJobs(*W);
  }
  bool Enabled(const char* Name) { return apptest::Find<QAction>(*W, Name)->isEnabled(); }
  // Closes the window as the user does and destroys it; the window's thread's own time it took.
  int64_t Close() {
    apptest::TOwnTime took;
    W->close();
    W.reset();
    return took.Ms();
  }
};

// Print, sign and encrypt through the window, as a user does before scanning: the printing,
// cryptography and font libraries are loaded and their threads have come and gone.
void PrintSignAndEncrypt() {
  std::unique_ptr<orvtest::CupsQueue> queue;
  if (std::filesystem::exists("/usr/sbin/cupsd")) queue = std::make_unique<orvtest::CupsQueue>();
  TWindow t(std::make_shared<CupsPrinterList>());
  const auto plan = t.Dir / "plan.pdf";
  orvtest::WriteFileBytes(plan, orvtest::MakePagesPdf(2));

  // Print: the real printer list (the test daemon's queue when it started), the document drawn.
  t.Fakes.Dialogs->OpenAnswers.push_back(Q(plan));
  t.Trigger("dxBarLargeButtonLoad");
  ASSERT_TRUE(t.W->Session().IsOpen());
  t.Fakes.Dialogs->PrintAnswers.push_back(TPrintRangeChoice{queue && queue->Why().empty() ? "OrvTest" : "", 1, 2});
  t.Trigger("dxBarLargeButtonPrint");
  ASSERT_EQ(t.Fakes.Dialogs->PrintOffers.size(), 1u);
  if (queue && queue->Why().empty()) EXPECT_TRUE(queue->WaitForJob());

  // Sign with a PKCS#12 identity made by openssl.
  std::string error;
  const auto pfx = orvtest::MakeIdentity(t.Dir.Path(), orvtest::IdentityKind::Rsa2048, "pfx pass", &error);
  ASSERT_FALSE(pfx.empty()) << error;
  t.Fakes.Dialogs->SaveAnswers = {Q(t.Dir / "signed.pdf")};
  auto sign = WhenModal<TFormDigitalSignature>([&](TFormDigitalSignature* D) {
    D->EditFileName->setText(Q(plan));
    D->EditSignatureFieldName->setText("Signature1");
    D->EditPFXfilename->setText(Q(pfx));
    D->EditPFXpassword->setText("pfx pass");
    D->ButtonOK->click();
    apptest::WaitForJobs(*t.W);
    if (D->isVisible()) D->ButtonClose->click();
  });
  t.Trigger("dxBarLargeButtonDigitalSignature");
  EXPECT_TRUE(sign->Seen);
  EXPECT_TRUE(std::filesystem::exists(t.Dir / "signed.pdf"));

  // Add an open password, then remove it.
  t.Fakes.Dialogs->OpenAnswers = {Q(plan)};
  t.Fakes.Dialogs->SaveAnswers = {Q(t.Dir / "plan_secure.pdf")};
  auto add = WhenModal<TFormEnterPSW>([](TFormEnterPSW* D) {
    D->EditPassword1->setText("pw");
    D->EditPassword2->setText("pw");
    D->ButtonOK->click();
  });
  t.Trigger("dxBarLargeButtonAddOpenPassword");
  EXPECT_TRUE(add->Seen);
  EXPECT_TRUE(std::filesystem::exists(t.Dir / "plan_secure.pdf"));
  EXPECT_EQ(t.Fakes.Dialogs->MessageTexts().filter("successfully").size(), 2) << t.Fakes.Dialogs->MessageTexts().join("|").toStdString();
  EXPECT_LE(t.Close(), kCloseMs);
}

TEST(FormMainScanStress, FiftyScansAfterPrintingSigningAndPasswordsNoneStuckAndEachWindowClosesAtOnce) {
  ORV_REQUIRE_TOOL("scanimage");
  ORV_REQUIRE_TOOL("openssl");
  PrintSignAndEncrypt();
  if (HasFatalFailure()) return;
  // The test backend stops its reader thread at the end of every page, which is where the fault
  // lay; the resolution does not matter to it, so the pages are small.
  for (int i = 0; i < 50; ++i) {
    TWindow t;
    t.Fakes.ScanChoices->push_back(ScanRequest{"test:0", "Gray", 50, "Flatbed", {}});
    apptest::Find<QAction>(*t.W, "dxBarLargeButtonScan")->trigger();
    const bool ended = QTest::qWaitFor([&] { return !t.W->Jobs().Busy(); }, kStuckMs);
    EXPECT_TRUE(ended) << "scan " << i << " is stuck";
    auto* list = t.W->findChild<ThumbnailList*>("ImageEnMView");
    if (ended) {
      EXPECT_EQ(list->Count(), 1) << "scan " << i;
      EXPECT_TRUE(t.Enabled("dxBarLargeButtonScan")) << "scan " << i;
    }
    EXPECT_TRUE(t.Fakes.Dialogs->Messages.empty()) << "scan " << i << ": " << t.Fakes.Dialogs->MessageTexts().join("|").toStdString();
    const int64_t closing = t.Close();
    EXPECT_LE(closing, kCloseMs) << "scan " << i;
    if (!ended || HasFailure()) return;
  }
}

// A device that never returns from a scan and ignores Cancel, until the test releases it.
class TStuckScanner : public IScanner {
 public:
  std::vector<ScanDevice> ListDevices() override { return {{"stuck", "", "", ""}}; }
  ScanDeviceOptions DeviceOptions(const std::string&) override { return {}; }
  ScanOutcome Acquire(const ScanRequest&, const std::function<void(PageBitmap)>& OnPage,
                      const std::function<void(int, int)>& Progress) override {
    Progress(1, 30);
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    lock.unlock();
    // What it hands over after it was let go reaches nothing of the window.
    OnPage(PageBitmap(20, 20, PageKind::Grey));
    Progress(1, 100);
    ended_ = true;
    return {};
  }
  void Cancel() override { ++cancels_; }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  std::atomic<int> cancels_{0};
  std::atomic<bool> ended_{false};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, released_ = false;
};

// Releases the device when the test ends, whatever happens, so that a fault shows as a failure,
// not a hang; waits until its scan has returned.
struct TReleaseAtEnd {
  std::shared_ptr<TStuckScanner> S;
  ~TReleaseAtEnd() {
    S->Release();
    while (!S->ended_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

TEST(FormMainScanStress, ADeviceThatNeverReturnsIsLetGoOnCancelAndOnClose) {
  auto scanner = std::make_shared<TStuckScanner>();
  const TReleaseAtEnd release{scanner};

  // Cancel: the dialog goes and the commands come back while the device still hangs.
  {
    TWindow t(nullptr, scanner);
    t.Fakes.ScanChoices->push_back(ScanRequest{"stuck", "Gray", 50, "", {}});
    apptest::Find<QAction>(*t.W, "dxBarLargeButtonScan")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanner->Started(); }, kStuckMs));
    for (const char* name : {"dxBarLargeButtonImport", "dxBarLargeButtonScan", "dxBarLargeButtonSave"})
      EXPECT_FALSE(t.Enabled(name)) << name;
    auto* progress = t.W->findChild<QProgressDialog*>("ScanProgress");
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() == 30; }, kStuckMs));
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_GE(scanner->cancels_.load(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t.W->Jobs().Busy(); }, kStuckMs));
    for (const char* name : {"dxBarLargeButtonImport", "dxBarLargeButtonScan", "dxBarLargeButtonSave"})
      EXPECT_TRUE(t.Enabled(name)) << name;
    EXPECT_EQ(t.W->findChild<QProgressDialog*>("ScanProgress"), nullptr);
    EXPECT_TRUE(t.W->Jobs().LetGo());
    EXPECT_FALSE(scanner->ended_);
    // Closing: nothing waits for the device.
    EXPECT_LE(t.Close(), kCloseMs);
    EXPECT_FALSE(scanner->ended_);
  }
}

TEST(FormMainScanStress, ClosingDuringAScanThatNeverReturnsDoesNotWaitForIt) {
  auto scanner = std::make_shared<TStuckScanner>();
  const TReleaseAtEnd release{scanner};
  TWindow t(nullptr, scanner);
  t.Fakes.ScanChoices->push_back(ScanRequest{"stuck", "Gray", 50, "", {}});
  apptest::Find<QAction>(*t.W, "dxBarLargeButtonScan")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return scanner->Started(); }, kStuckMs));
  EXPECT_LE(t.Close(), kCloseMs);
  EXPECT_GE(scanner->cancels_.load(), 1);
  EXPECT_FALSE(scanner->ended_);
}

// SANE's backends switch their reader threads to asynchronous cancellation and then cancel them;
// the program keeps every thread's cancellation deferred, for the backends loaded at run time too
// (they find the program's own definition first).
TEST(FormMainScanStress, BackendThreadsAreNeverCancelledAsynchronously) {
  int old = -1;
  std::thread([&] {
    int first = -1;
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &first);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &old);
  }).join();
  EXPECT_EQ(old, PTHREAD_CANCEL_DEFERRED);
  using TSet = int (*)(int, int*);
  const auto found = reinterpret_cast<TSet>(dlsym(RTLD_DEFAULT, "pthread_setcanceltype"));
  EXPECT_EQ(found, &pthread_setcanceltype) << "the program's definition is not what a loaded library binds to";
}

}  // namespace
