// The outside services: programs started with argument vectors (stubbed on PATH), mail fields,
// the busy cursor, the print-range dialog and the OCR engine.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QAbstractFileIconProvider>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "app/services/BusyCursor.h"
#include "app/services/Dialogs.h"
#include "app/services/Mailer.h"
#include "app/services/OcrEngine.h"
#include "app/services/PrintRangeDialog.h"
#include "app/services/Shell.h"
#include "support/TestSupport.h"

namespace {

// A folder in front of PATH whose xdg-open and xdg-email write their arguments, one per line
// (NUL-separated in the file), into <folder>/<program>.args.
class StubPath {
 public:
  StubPath() {
    for (const char* prog : {"xdg-open", "xdg-email"}) {
      std::string script = "#!/bin/sh\nout=\"" + (dir_.Path() / prog).string() +
                           ".args\"\n: > \"$out.tmp\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                           "mv \"$out.tmp\" \"$out\"\n";
      orvtest::WriteFileBytes(dir_ / prog, script);
      std::filesystem::permissions(dir_ / prog, std::filesystem::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "";
    setenv("PATH", (dir_.Path().string() + ":" + saved_).c_str(), 1);
  }
  ~StubPath() { setenv("PATH", saved_.c_str(), 1); }
  // The arguments the program received, waiting for it (detached) to finish.
  std::vector<std::string> Args(const char* Program) {
    auto file = dir_.Path() / (std::string(Program) + ".args");
    QElapsedTimer t;
    t.start();
    while (!std::filesystem::exists(file) && t.elapsed() < 60000) QThread::msleep(20);
    std::vector<std::string> out;
    if (!std::filesystem::exists(file)) return {"<not run>"};
    std::string bytes = orvtest::ReadFileBytes(file);
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == '\0') {
        out.push_back(bytes.substr(start, i - start));
        start = i + 1;
      }
    std::filesystem::remove(file);
    return out;
  }

 private:
  orvtest::TempDir dir_;
  std::string saved_;
};

using Args = std::vector<std::string>;

TEST(Services, ShellOpenPassesTheTextAsOneArgument) {
  StubPath stub;
  XdgShell shell;
  const char* texts[] = {"https://example.org/a?b=1&c=$(touch x)", "/tmp/a b; rm -rf ~/'q'.pdf", "mailto:x@example.org"};
  for (const char* text : texts) {
    ASSERT_TRUE(shell.OpenWithShell(QString::fromUtf8(text)));
    EXPECT_EQ(stub.Args("xdg-open"), Args({text}));
  }
  EXPECT_FALSE(shell.OpenWithShell(QString()));
}

TEST(Services, MailArgumentsFromTheFields) {
  struct Case {
    TMailFields Fields;
    QStringList Args;
  } cases[] = {
      // attachment1 missing: only the first file goes.
      {{{"attachment0", "/d/a.pdf"}, {"attachment2", "/d/c.pdf"}, {"subject", "S"}},
       {"--utf8", "--subject", "S", "--attach", "/d/a.pdf"}},
      // An empty attachment0 attaches nothing; the recipient comes last; CR becomes LF.
      {{{"to", "bob@example.org"}, {"attachment0", ""}, {"attachment1", "/d/b.pdf"}, {"body", "a\rb\r\nc"}},
       {"--utf8", "--body", "a\nb\nc", "bob@example.org"}},
      {{{"subject", ""}, {"body", ""}}, {"--utf8"}},
      {{{"attachment0", "/d/a.pdf"}, {"attachment1", "/d/$(x).pdf"}},
       {"--utf8", "--attach", "/d/a.pdf", "--attach", "/d/$(x).pdf"}},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildMailArguments(c.Fields), c.Args);
}

TEST(Services, MailStartsXdgEmailWithTheArgumentVector) {
  StubPath stub;
  XdgMailer mailer;
  TMailFields fields{{"to", "a@example.org"},
                     {"subject", "Scan from Demo"},
                     {"body", "\r---\rLine 'two' \"q\" $(id)"},
                     {"attachment0", "/tmp/My Scan;1.pdf"}};
  EXPECT_EQ(mailer.SendMailWithAttachments(nullptr, fields), 0);
  EXPECT_EQ(stub.Args("xdg-email"), Args({"--utf8", "--subject", "Scan from Demo", "--body",
                                          "\n---\nLine 'two' \"q\" $(id)", "--attach", "/tmp/My Scan;1.pdf",
                                          "a@example.org"}));
}

TEST(Services, MailWithoutTheProgramGivesOne) {
  const char* path = std::getenv("PATH");
  std::string saved = path ? path : "";
  orvtest::TempDir empty;
  setenv("PATH", empty.Path().c_str(), 1);
  XdgMailer mailer;
  EXPECT_EQ(mailer.SendMailWithAttachments(nullptr, {{"subject", "x"}}), 1);
  setenv("PATH", saved.c_str(), 1);
}

// xdg-email's own answer is passed on: it ends at once with 3 when it finds no mail program.
TEST(Services, MailWithoutAMailProgramGivesXdgEmailsAnswer) {
  orvtest::TempDir bin;
  orvtest::WriteFileBytes(bin / "xdg-email",
                          "#!/bin/sh\necho 'xdg-email: no method available for opening mailto:' >&2\nexit 3\n");
  std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", (bin.Path().string() + ":" + saved).c_str(), 1);
  XdgMailer mailer;
  EXPECT_EQ(mailer.SendMailWithAttachments(nullptr, {{"subject", "x"}}), IMailer::MailNoProgram);
  setenv("PATH", saved.c_str(), 1);
}

TEST(Services, BusyCursorNestsAndIgnoresAnUnmatchedEnd) {
  ASSERT_EQ(BusyCursorCount(), 0);
  EndBusyCursor();
  EXPECT_EQ(BusyCursorCount(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    BusyCursor outer;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
      BusyCursor inner;
      EXPECT_EQ(BusyCursorCount(), 2);
    }
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(BusyCursorCount(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // An exception leaving a command releases the cursor too.
  try {
    BusyCursor busy;
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Services, PrintRangeDialogOffersThePrintersAndPages) {
  PrintRangeDialog none(nullptr, {}, QString(), 5, 1, 5);
  EXPECT_FALSE(none.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
  PrintRangeDialog d(nullptr, {"First", "Second"}, "Second", 5, 1, 5);
  EXPECT_EQ(d.objectName(), "dlgPrint");
  EXPECT_EQ(d.Printer(), "Second");
  auto* from = d.findChild<QSpinBox*>("FromPage");
  auto* to = d.findChild<QSpinBox*>("ToPage");
  EXPECT_EQ(from->maximum(), 5);
  EXPECT_EQ(to->value(), 5);
  from->setValue(9);  // beyond the last page: held at 5
  EXPECT_EQ(d.From(), 5);
  from->setValue(2);
  to->setValue(3);
  EXPECT_TRUE(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
  EXPECT_EQ(d.From(), 2);
  EXPECT_EQ(d.To(), 3);
}

TEST(Services, TesseractReadsARegionAndRefusesAnUnknownLanguage) {
  TesseractOcrFactory factory;
  EXPECT_EQ(factory.Create(":XQZ"), nullptr);
  EXPECT_EQ(factory.Create(""), nullptr);
  std::unique_ptr<IOcrEngine> ocr = factory.Create(":ENG");
  if (!ocr) GTEST_SKIP() << "Tesseract's English data is not installed (tesseract-ocr-eng)";
  EXPECT_TRUE(ocr->PrepareOcr());
  // Two words one above the other; the region holds only the lower one.
  QImage img(360, 160, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(40);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(20, 10, 330, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("HARBOUR"));
    p.drawText(QRect(20, 90, 330, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LANTERN"));
  }
  std::vector<int> told;
  std::optional<QString> lower = ocr->Recognize(img, QRect(0, 85, 360, 75), {nullptr, [&told](int P) { told.push_back(P); }});
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->trimmed(), QStringLiteral("LANTERN"));
  // The share done is told as it grows.
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  // A flag raised while it reads stops it between two lines: nothing is read, and the share done
  // never reaches the whole of a page of four lines. The next recognition reads again.
  QImage page(700, 400, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(36);
    p.setFont(f);
    p.setPen(Qt::black);
    for (int line = 0; line < 4; ++line)
      p.drawText(QRect(30, 30 + line * 90, 640, 60), Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("line %1 of the lantern").arg(line + 1));
  }
  std::atomic<bool> stop{false};
  told.clear();
  const TOcrWatch watch{&stop, [&](int P) {
                          told.push_back(P);
                          stop = true;
                        }};
  EXPECT_EQ(ocr->Recognize(page, QRect(), watch), std::nullopt);
  ASSERT_FALSE(told.empty());
  EXPECT_LT(told.back(), 50);
  const int stoppedAt = told.back();
  stop = false;
  told.clear();
  const std::optional<QString> again = ocr->Recognize(page, QRect(), {&stop, [&told](int P) { told.push_back(P); }});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->contains(QStringLiteral("line 4"))) << again->toStdString();
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_GT(told.back(), 50);
  EXPECT_GT(told.back(), stoppedAt);
}

// Runs Check on the modal dialog once it is shown (it answers the dialog).
template <class Dialog, class F>
void WhenShown(F Check) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, Check] {
    if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      Check(d);
    }
  });
  timer->start();
}

TEST(Services, RealDialogsShowTheirTitlesFiltersAndAnswers) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "a.pdf", "%PDF-1.4\n");
  QtDialogs dialogs;
  TFileDialogSpec ask;
  ask.Title = "Open PDF";
  ask.Filter = "Adobe PDF Files (*.pdf);;All Files (*)";
  ask.DefaultExt = "pdf";
  ask.InitialFolder = QString::fromStdString(dir.Path().string());
  QString seenName, seenTitle;
  QStringList seenFilters;
  WhenShown<QFileDialog>([&](QFileDialog* d) {
    seenName = d->objectName();
    seenTitle = d->windowTitle();
    seenFilters = d->nameFilters();
    d->selectFile(QString::fromStdString((dir / "a.pdf").string()));
    QMetaObject::invokeMethod(d, "accept");
  });
  EXPECT_EQ(dialogs.OpenFile(nullptr, ask), QString::fromStdString((dir / "a.pdf").string()));
  EXPECT_EQ(seenName, "dlgOpen");
  EXPECT_EQ(seenTitle, "Open PDF");
  EXPECT_EQ(seenFilters, QStringList({"Adobe PDF Files (*.pdf)", "All Files (*)"}));
  // Cancelled: nothing.
  WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(dialogs.OpenFile(nullptr, ask), QString());
  // A message box: the caption, icon and the pressed button.
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  WhenShown<QMessageBox>([&](QMessageBox* m) {
    caption = m->windowTitle();
    icon = m->icon();
    m->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(dialogs.MessageDlg(nullptr, "Overwrite?", TMsgDlgType::Confirmation, mbYes | mbNo | mbCancel),
            TModalResult::No);
  EXPECT_EQ(caption, "Confirm");
  EXPECT_EQ(icon, QMessageBox::Question);
  WhenShown<QMessageBox>([&](QMessageBox* m) {
    caption = m->windowTitle();
    icon = m->icon();
    m->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(dialogs.MessageBox(nullptr, "Demo", "Done.", TMsgDlgType::Information, mbOK), TModalResult::OK);
  EXPECT_EQ(caption, "Demo");
  EXPECT_EQ(icon, QMessageBox::Information);
}

// Each type of a typed message shows its own caption and icon, whatever the window's title.
TEST(Services, TypedMessagesShowTheirTypesCaptionAndIcon) {
  QtDialogs dialogs;
  struct Row {
    TMsgDlgType Type;
    const char* Caption;
    QMessageBox::Icon Icon;
  } const Rows[] = {
      {TMsgDlgType::Error, "Error", QMessageBox::Critical},
      {TMsgDlgType::Warning, "Warning", QMessageBox::Warning},
      {TMsgDlgType::Information, "Information", QMessageBox::Information},
      {TMsgDlgType::Confirmation, "Confirm", QMessageBox::Question},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Caption);
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenShown<QMessageBox>([&](QMessageBox* m) {
      caption = m->windowTitle();
      icon = m->icon();
      m->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(dialogs.MessageDlg(nullptr, "Text", R.Type, mbOK), TModalResult::OK);
    EXPECT_EQ(caption, R.Caption);
    EXPECT_EQ(icon, R.Icon);
    EXPECT_EQ(MsgDlgCaption(R.Type), R.Caption);
  }
}

// The file dialogs judge a listed file's type by its name: Qt's own guess reads the file's first
// bytes on the window's thread, and in /proc (typed into Save as) reading kmsg waits for kernel
// messages that may never come (as root; elsewhere the read is refused at once). The type is asked
// on another thread and given 60 s; a guess by name takes microseconds.
TEST(Services, FileDialogsJudgeTypesByNameAndReadNoFile) {
  if (!std::filesystem::exists("/proc/kmsg")) GTEST_SKIP() << "no /proc/kmsg";
  orvtest::TempDir dir;
  QtDialogs dialogs;
  TFileDialogSpec ask;
  ask.Title = "Save As";
  ask.InitialFolder = QString::fromStdString(dir.Path().string());
  const auto answersAtOnce = [](const QAbstractFileIconProvider* Provider) {
    auto task = std::make_shared<std::packaged_task<QString()>>(
        [Provider] { return Provider->type(QFileInfo(QStringLiteral("/proc/kmsg"))); });
    auto answer = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    return answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  };
  bool saveAnswered = false, folderAnswered = false;
  WhenShown<QFileDialog>([&](QFileDialog* d) {
    saveAnswered = d->iconProvider() && answersAtOnce(d->iconProvider());
    d->reject();
  });
  EXPECT_EQ(dialogs.SaveFile(nullptr, ask), QString());
  EXPECT_TRUE(saveAnswered);
  QString folderTitle;
  WhenShown<QFileDialog>([&](QFileDialog* d) {
    folderAnswered = d->iconProvider() && answersAtOnce(d->iconProvider());
    folderTitle = d->windowTitle();
    // The folder shown is the answer when nothing in it is chosen. (Choosing the folder by its
    // full path goes to its parent and picks it there once the parent has been listed, which
    // happens on another thread: the answer could then be the parent.)
    d->setDirectory(QString::fromStdString(dir.Path().string()));
    QMetaObject::invokeMethod(d, "accept");
  });
  EXPECT_EQ(dialogs.BrowseForFolder(nullptr, "Choose a folder"), QString::fromStdString(dir.Path().string()));
  EXPECT_TRUE(folderAnswered);
  EXPECT_EQ(folderTitle, "Choose a folder");
}

}  // namespace
