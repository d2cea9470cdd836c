// Work the user asked for is neither lost nor misdirected, and a command that does nothing says
// why: a save asked for during a long drawing is written before the window closes; a split works
// on the document open when it was asked for, whatever is opened meanwhile; a split without
// bookmarks, a page range that names no page or cannot be read, a print without a printer and a
// mail without a mail program each say so, and leave no empty folder behind.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <time.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "app/core/DocumentSession.h"
#include "app/ui/FormMain.h"
#include "app/ui/JobRunner.h"
#include "engine/api/OrvelPDF.h"
#include "tests/app/AppPdfFixtures.h"
#include "tests/app/ui/AppWindowHarness.h"
#include "tests/app/ui/WindowAccess.h"
#include "tests/app/ui/WindowFixture.h"

namespace {

namespace fs = std::filesystem;
using apptest::Find;
using apptest::MakeTextPdf;
using apptest::PageWords;

QString QP(const fs::path& P) { return QString::fromStdString(P.string()); }

// The words of each page of File, read by the engine.
std::vector<std::string> PageTexts(const fs::path& File) {
  std::vector<std::string> out;
  TOrvelPDF reader;
  if (reader.OpenFile(File.u16string(), u"") != 1) return {"<not a PDF>"};
  for (int32_t p = 1, n = reader.CountPages(); p <= n; ++p) {
    std::u16string t = reader.ReadPageTextFromFile(File.u16string(), u"", p, 0);
    out.push_back(QString::fromStdU16String(t).trimmed().toStdString());
  }
  return out;
}

using apptest::Words;

std::map<std::string, std::vector<std::string>> FolderTexts(const fs::path& Folder) {
  return apptest::FolderTexts(Folder, PageTexts);
}

// Engines for the window; the one made while HoldNext is set waits until Release (so a job can be
// held while the test opens another document).
struct THeldFactory {
  std::mutex Lock;
  std::condition_variable Changed;
  bool HoldNext = false, Holding = false, Released = false;
  std::unique_ptr<TOrvelPDF> Make() {
    std::unique_lock<std::mutex> hold(Lock);
    if (HoldNext) {
      HoldNext = false;
      Holding = true;
      Changed.notify_all();
      Changed.wait(hold, [this] { return Released; });
      Holding = false;
    }
    return std::make_unique<TOrvelPDF>();
  }
  bool IsHolding() {
    std::lock_guard<std::mutex> hold(Lock);
    return Holding;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(Lock);
    Released = true;
    Changed.notify_all();
  }
};

// A window whose engines come from a held factory.
struct THeldWindow : apptest::TWindowHarness {
  std::shared_ptr<THeldFactory> Factory = std::make_shared<THeldFactory>();
  TFormMain& OpenHeld() {
    TAppEnvironment env = Fakes.Make(QP(Dir / "exe"));
    env.NewEngine = [f = Factory] { return f->Make(); };
    Window = std::make_unique<TFormMain>(env);
    Window->show();
    Fakes.Dialogs->Messages.clear();
    return *Window;
  }
  // Opens File through Load without waiting for the jobs that run.
  bool LoadNoWait(const fs::path& File) {
    Fakes.Dialogs->OpenAnswers.push_back(QP(File));
    Action("dxBarLargeButtonLoad")->trigger();
    return QTest::qWaitFor(
        [&] { return Window->Session().IsOpen() && Window->Session().FileName() == File.u16string(); }, 60000);
  }
};

// A split by bookmarks of document A; before its job has opened its copy of A, B is opened in the
// window. Whatever is written into A's split folder holds A's pages, or nothing is written and the
// user is told why: never B's pages.
TEST(FormMainWorkKept, ASplitWorksOnTheDocumentOpenWhenItWasAskedFor) {
  struct Case {
    const char* Name;
    bool RemoveA;  // A's file is gone: no copy of it can be opened
  } const cases[] = {{"copy of A", false}, {"A's file gone", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    THeldWindow h;
    const fs::path a = h.Dir / "alpha.pdf", b = h.Dir / "beta.pdf";
    orvtest::WriteFileBytes(a, MakeTextPdf(6, "alpha", {{"One", 2, {}}, {"Two", 4, {}}}));
    orvtest::WriteFileBytes(b, MakeTextPdf(8, "beta", {{"Bee", 3, {}}, {"Sea", 5, {}}}));
    TFormMain& w = h.OpenHeld();
    ASSERT_TRUE(h.Load(a));
    if (c.RemoveA) fs::remove(a);
    h.Trigger("dxBarButtonTopbookmarks");
    const fs::path out = h.Dir / "out";
    h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
    h.Factory->HoldNext = true;
    h.Action("dxBarLargeButtonSplitPDF")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.Factory->IsHolding(); }, 60000));
    // Load stays at hand during a split.
    ASSERT_TRUE(h.Action("dxBarLargeButtonLoad")->isEnabled());
    ASSERT_TRUE(h.LoadNoWait(b));
    h.Factory->Release();
    ASSERT_TRUE(apptest::WaitForJobs(w));
    const auto written = FolderTexts(out / "alpha_Splited_Files");
    if (!c.RemoveA) {
      const std::map<std::string, std::vector<std::string>> want = {{"alpha.pdf", Words("alpha", 1, 1)},
                                                                    {"alpha-One-2.pdf", Words("alpha", 2, 3)},
                                                                    {"alpha-Two-3.pdf", Words("alpha", 4, 6)}};
      EXPECT_EQ(written, want);
      EXPECT_TRUE(h.TakeMessages().isEmpty());
    } else {
      EXPECT_TRUE(written.empty());
      EXPECT_FALSE(fs::exists(out / "alpha_Splited_Files"));
      const QStringList messages = h.TakeMessages();
      ASSERT_EQ(messages.size(), 1);
      EXPECT_EQ(messages[0], QP(a) + " was closed before the command could work on it: nothing was done.");
    }
    // The window shows B, untouched.
    EXPECT_EQ(w.Session().FileName(), b.u16string());
    EXPECT_EQ(w.Session().PageCount(), 8);
  }
}

// The process's processor time (every thread's): what the program spends, whatever else runs.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using orvtest::HeavyPagePdf;

// Save and Save as asked for while the page is being drawn, then the window closed: the file is
// written before the window goes, nothing is said, and the close costs the program little work
// (the drawing is abandoned, not finished).
TEST(FormMainWorkKept, ASaveWaitingBehindADrawingIsWrittenBeforeTheWindowCloses) {
  for (const bool saveAs : {false, true}) {
    SCOPED_TRACE(saveAs ? "Save as" : "Save");
    apptest::TWindowHarness h;
    const fs::path heavy = h.Dir / "heavy.pdf";
    orvtest::WriteFileBytes(heavy, HeavyPagePdf());
    const std::string before = orvtest::ReadFileBytes(heavy);
    TFormMain& w = h.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Opened at 400 %: its first drawing is the long one.
    Find<QComboBox>(w, "dxBarComboZoom")->setCurrentIndex(8);
    h.Fakes.Dialogs->OpenAnswers.push_back(QP(heavy));
    h.Action("dxBarLargeButtonLoad")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Session().IsOpen(); }, 60000));
    QTest::qWait(200);  // the drawing is under way
    ASSERT_TRUE(w.Session().Busy());
    const fs::path target = saveAs ? h.Dir / "copy.pdf" : heavy;
    if (saveAs) h.Fakes.Dialogs->SaveAnswers.push_back(QP(target));
    h.Action(saveAs ? "dxBarLargeButtonSaveAs" : "dxBarLargeButtonSaveDoc")->trigger();
    ASSERT_TRUE(w.Jobs().Busy(TJobScope::Save));
    const double start = ProcessSeconds();
    w.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 120000));
    const double spent = ProcessSeconds() - start;
    EXPECT_LT(spent, 2.0) << "the close cost " << spent << " s of processor time";
    EXPECT_FALSE(w.Jobs().Busy());
    EXPECT_TRUE(h.TakeMessages().isEmpty());
    ASSERT_TRUE(fs::exists(target));
    const std::string after = orvtest::ReadFileBytes(target);
    if (!saveAs) {
      EXPECT_NE(after, before);  // written again (a new modification date)
    }
    TOrvelPDF check;
    ASSERT_EQ(check.OpenFile(target.u16string(), u""), 1);
    EXPECT_EQ(check.CountPages(), 1);
    h.Window.reset();
  }
}

// Save as asked for with its keys (Ctrl+Shift+S), the name given in the save dialog.
void SaveAsByKeys(apptest::TWindowHarness& H, const fs::path& Target) {
  TFormMain& w = *H.Window;
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  H.Fakes.Dialogs->SaveAnswers.push_back(QP(Target));
  QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(H.Fakes.Dialogs->SaveAnswers.empty()) << "the keys did not ask for Save as";
}

// A save the system refuses says why, in the system's words: no such folder, a file where a
// folder should be, a folder that may not be written (sysfs refuses even root), a name that is a
// folder, a folder that exists but takes no files (procfs). The document stays open.
TEST(FormMainWorkKept, ASaveThatFailsSaysWhy) {
  apptest::TWindowHarness h;
  const fs::path doc = h.Dir / "doc.pdf";
  orvtest::WriteFileBytes(doc, MakeTextPdf(2, "alpha"));
  orvtest::WriteFileBytes(h.Dir / "plain", "x");
  TFormMain& w = h.Open();
  ASSERT_TRUE(h.Load(doc));
  struct TCase {
    fs::path Target;
    const char* Why;
  } cases[] = {
      {h.Dir / "missing" / "out.pdf", "That folder does not exist (No such file or directory)."},
      {h.Dir / "plain" / "out.pdf", "A part of that path is a file, not a folder (Not a directory)."},
      {"/sys/out.pdf", "You may not write to that folder or file (Permission denied)."},
      {h.Dir / "folder.pdf", "That name is a folder (Is a directory)."},
      // An existing folder that takes no new files answers "no such file" too.
      {"/proc/out.pdf", "That folder does not take new files (No such file or directory)."},
  };
  fs::create_directories(h.Dir / "folder.pdf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Target);
    if (c.Target.string().starts_with("/sys/") && !fs::is_directory("/sys/kernel")) continue;
    if (c.Target.string().starts_with("/proc/") && !fs::is_directory("/proc/self")) continue;
    SaveAsByKeys(h, c.Target);
    ASSERT_TRUE(apptest::WaitForJobs(w));
    ASSERT_EQ(h.Fakes.Dialogs->Messages.size(), 1u);
    EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
    EXPECT_EQ(h.TakeMessages(),
              QStringList{"The PDF could not be saved to \"" + QP(c.Target) + "\".\n\n" + QString::fromLatin1(c.Why)});
    EXPECT_TRUE(w.Session().IsOpen());
  }
}

// A save that fails while the window closes is said, and the window stays open with its document
// (nothing is lost: the user may save elsewhere); a save that is written then lets it close.
TEST(FormMainWorkKept, ASaveThatFailsWhileTheWindowClosesKeepsTheWindowOpen) {
  apptest::TWindowHarness h;
  const fs::path doc = h.Dir / "doc.pdf";
  orvtest::WriteFileBytes(doc, MakeTextPdf(2, "alpha"));
  TFormMain& w = h.Open();
  ASSERT_TRUE(h.Load(doc));
  const fs::path target = h.Dir / "missing" / "out.pdf";
  SaveAsByKeys(h, target);
  w.close();
  ASSERT_TRUE(apptest::WaitForJobs(w));
  QTest::qWait(200);  // a close that would follow the save has come by now
  EXPECT_EQ(h.TakeMessages(), QStringList{"The PDF could not be saved to \"" + QP(target) +
                                          "\".\n\nThat folder does not exist (No such file or directory)."});
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Session().IsOpen());
  EXPECT_EQ(w.Session().FileName(), doc.u16string());
  // The window works again: its commands and the ribbon take input.
  EXPECT_TRUE(Find<QWidget>(w, "Ribbon") == nullptr || Find<QWidget>(w, "Ribbon")->isEnabled());
  EXPECT_TRUE(w.centralWidget()->isEnabled());
  // Saved elsewhere, then closed again: the file is written and the window goes.
  const fs::path good = h.Dir / "out.pdf";
  SaveAsByKeys(h, good);
  w.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 60000));
  EXPECT_TRUE(h.TakeMessages().isEmpty());
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--show-npages", good.string()}).out, "2\n");
}

class FormMainSaysWhy : public orvtest::WindowTest {
 protected:
  // Splits the open document into Out with the mode Mode ("dxBarButtonTopbookmarks" or
  // "dxBarButtonPagerange", with Range typed).
  void Split(const fs::path& Out, const char* Mode, const QString& Range = {}) {
    TFormMain& w = Form();
    apptest::TriggerAndWait(w, Mode);
    Find<QLineEdit>(w, "dxBarEditPagerange")->setText(Range);
    fakes_.Dialogs->FolderAnswers.push_back(QP(Out));
    apptest::TriggerAndWait(w, "dxBarLargeButtonSplitPDF");
  }
  QStringList TakeMessages() {
    QStringList out = fakes_.Dialogs->MessageTexts();
    fakes_.Dialogs->Messages.clear();
    return out;
  }
};

TEST_F(FormMainSaysWhy, SplitsThatWriteNothingSayWhyAndLeaveNoFolder) {
  Shown();
  Load(WritePdf("plain.pdf", MakeTextPdf(5, "alpha")));
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  const fs::path folder = out / "plain_Splited_Files";
  struct Case {
    const char* Mode;
    QString Range;
    QString Message;
  } const cases[] = {
      {"dxBarButtonTopbookmarks", {},
       "The document has no bookmarks, so there is nothing to split it at. No file was written."},
      {"dxBarButtonPagerange", "9",
       "The pages could not be extracted: the page range \"9\" names no page of the document, which has 5 pages."},
      {"dxBarButtonPagerange", "7-9,0",
       "The pages could not be extracted: the page range \"7-9,0\" names no page of the document, which has 5 "
       "pages."},
      // Numbers parted by anything but "," and "-" are never joined into one ("1;2" is not page 12).
      {"dxBarButtonPagerange", "1;2",
       "The page range \"1;2\" cannot be read. Please write page numbers and runs of pages separated by commas, for "
       "example 1,3-5."},
      {"dxBarButtonPagerange", "1 2",
       "The page range \"1 2\" cannot be read. Please write page numbers and runs of pages separated by commas, for "
       "example 1,3-5."},
      {"dxBarButtonPagerange", "1.5",
       "The page range \"1.5\" cannot be read. Please write page numbers and runs of pages separated by commas, for "
       "example 1,3-5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Range.toStdString() + c.Mode);
    Split(out, c.Mode, c.Range);
    EXPECT_EQ(TakeMessages(), QStringList{c.Message});
    EXPECT_FALSE(fs::exists(folder));
  }
  // Blanks beside the separators join nothing: read as written.
  Split(out, "dxBarButtonPagerange", "1, 3 - 4");
  EXPECT_EQ(TakeMessages(), QStringList{"The pages were extracted successfully."});
  EXPECT_EQ(FolderTexts(folder), (std::map<std::string, std::vector<std::string>>{
                                     {"plain-new.pdf", {PageWords("alpha", 1), PageWords("alpha", 3),
                                                        PageWords("alpha", 4)}}}));
}

TEST_F(FormMainSaysWhy, PrintingWithoutAPrinterSaysSo) {
  TFormMain& w = Shown();
  Load(WritePdf("doc.pdf", MakeTextPdf(2, "alpha")));
  fakes_.Printers->Names.clear();
  apptest::TriggerAndWait(w, "dxBarLargeButtonPrint");
  EXPECT_TRUE(fakes_.Dialogs->PrintOffers.empty());
  ASSERT_EQ(fakes_.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(fakes_.Dialogs->Messages[0].Text,
            "No printer was found, so the document cannot be printed. Please add a printer and check that the print "
            "service (CUPS) is running, then print again.");
  EXPECT_EQ(fakes_.Dialogs->Messages[0].Icon, TMsgDlgType::Warning);
}

TEST_F(FormMainSaysWhy, SendingWithoutAMailProgramSaysSo) {
  TFormMain& w = Shown();
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(Qt::white);
  const QString file = QP(dir_ / "picture.png");
  ASSERT_TRUE(picture.save(file));
  fakes_.Dialogs->OpenManyAnswers.push_back({file});
  apptest::TriggerAndWait(w, "dxBarLargeButtonImport");
  const QString pdf = QP(dir_ / "data" / "Demo" / "Scaned_PDF.pdf");
  struct Case {
    int Result;
    QString Message;
  } const cases[] = {
      {0, {}},
      {3, "No mail program was found to send the PDF with. The PDF was saved as " + pdf + "."},
      {1, "No mail program was found to send the PDF with. The PDF was saved as " + pdf + "."},
      {4, "The mail program could not be started (xdg-email ended with code 4). The PDF was saved as " + pdf + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Result);
    fakes_.Mailer->Result = c.Result;
    apptest::TriggerAndWait(w, "dxBarLargeButtonSend");
    EXPECT_EQ(TakeMessages(), c.Message.isEmpty() ? QStringList() : QStringList{c.Message});
    EXPECT_TRUE(fs::exists(pdf.toStdString()));
  }
  EXPECT_EQ(fakes_.Mailer->Sent.size(), 4u);
}

}  // namespace
