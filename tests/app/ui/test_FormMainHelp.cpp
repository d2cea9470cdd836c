// The Help tab: the links of the settings reach xdg-open (a stub on PATH that records its
// arguments) as one exact argument each, never through a shell; and the About box's texts,
// picture and links.
#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

#include <tuple>

#include "app/services/Shell.h"
#include "app/ui/FormAbout.h"
#include "app/ui/FormMain.h"
#include "app/ui/RibbonBar.h"
#include "support/AppFakes.h"
#include "support/ModalAnswer.h"
#include "support/TestSupport.h"
#include "tests/app/ui/WindowAccess.h"

namespace {

using orvtest::TempDir;

// Turns a filesystem path into the QString form that MakeExeFolder and the environment take.
QString Q(const std::filesystem::path& P) { return QString::fromStdString(P.string()); }

// An xdg-open on PATH that appends each of its arguments to a log, NUL-terminated.
class XdgOpenStub {
 public:
  // The stub writes a shell script named xdg-open into its own bin folder and puts that folder
  // first on PATH, so a lookup of xdg-open by name finds the stub before any installed one.
  XdgOpenStub() {
    std::filesystem::create_directories(Dir.Path() / "bin");
    const auto Script = Dir.Path() / "bin" / "xdg-open";
    // The script appends each argument followed by a NUL to the log, and one newline per call to a
    // second file, so the byte count of that file is the number of calls.
    orvtest::WriteFileBytes(Script, "#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + Log().string() + "'\nprintf '\\n' >> '" +
                                        Log().string() + ".calls'\n");
    // Without the execute bit the script could not be run through PATH.
    chmod(Script.c_str(), 0755);
    // An unset PATH is remembered as the empty string.
    OldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", ((Dir.Path() / "bin").string() + ":" + OldPath).c_str(), 1);
  }
  // Restores the PATH saved by the constructor, so later tests search their usual folders again.
  ~XdgOpenStub() { setenv("PATH", OldPath.c_str(), 1); }
  std::filesystem::path Log() const { return Dir.Path() / "argv.log"; }
  // The arguments of the first Calls calls, waiting up to 60 s for them (a busy machine starts
  // the stub late; a missing call shows as a failure, not a hang).
  std::vector<std::string> Arguments(size_t Calls) const {
    QElapsedTimer Clock;
    Clock.start();
    // Polls the call file every 20 ms until it holds at least Calls bytes (one per call) or 60 s
    // have passed; qWait keeps the event loop running between polls.
    while (Clock.elapsed() < 60000) {
      std::error_code E;
      if (std::filesystem::exists(Log().string() + ".calls") &&
          orvtest::ReadFileBytes(Log().string() + ".calls").size() >= Calls)
        break;
      QTest::qWait(20);
    }
    std::vector<std::string> Args;
    // With no log file, no call has happened yet, and an empty list is returned.
    if (!std::filesystem::exists(Log())) return Args;
    const std::string Bytes = orvtest::ReadFileBytes(Log());
    size_t Start = 0;
    // Splits the log at each NUL: the bytes a, NUL, "b c", NUL give the two arguments "a" and "b
    // c"; any bytes after the last NUL are left out.
    for (size_t I = 0; I < Bytes.size(); ++I)
      if (Bytes[I] == '\0') {
        Args.push_back(Bytes.substr(Start, I - Start));
        Start = I + 1;
      }
    return Args;
  }
  // The temporary folder that holds the stub and both logs; it lives as long as the stub.
  TempDir Dir;
  std::string OldPath;
};

// Clicks two pixels in from the widget's top-left corner, which lands inside a label of ordinary
// size.
void Click(QWidget* W) {
  QTest::mouseClick(W, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

TEST(FormMainHelp, LinksReachXdgOpenAsOneArgument) {
  XdgOpenStub Stub;
  TempDir Dir;
  setenv("XDG_DATA_HOME", (Dir.Path() / "data").c_str(), 1);
  // The homepage holds command substitution, backticks, quotes, a pipe and a semicolon; if this
  // text were run by a shell, the touch commands would create PWNED and PWNED2, which are checked
  // at the end.
  const std::string Hostile = "https://example.org/?q=1&x=$(touch " + (Dir.Path() / "PWNED").string() +
                              ");`touch " + (Dir.Path() / "PWNED2").string() + "` \"a b\" 'c' | cat; rm -rf x";
  // The help link holds a space, which must arrive as part of one argument, not split in two.
  MakeExeFolder(Q(Dir.Path()), {"[SYSTEM]", "APPName=Demo", "OCR=True", "Tools=True", "HelpLink=https://help.example.org/a b",
                                "TourLink=file:///usr/share/doc/tour.html", "Homepage=" + Hostile,
                                "SupportEMail=support@example.org", "Version=2.1", "Company=Example Works"});
  FakeEnvironment Fakes;
  TAppEnvironment Env = Fakes.Make(Q(Dir.Path()));
  // XdgShell replaces the fake shell, so the link commands run the xdg-open found on PATH, here
  // the stub.
  Env.Shell = std::make_shared<XdgShell>();
  TFormMain W(std::move(Env));
  ASSERT_TRUE(W.StartedOk());
  for (const char* Name : {"dxBarLargeButtonHelp", "dxBarLargeButtonTour", "dxBarLargeButtonHomepage"})
    W.findChild<QAction*>(Name)->trigger();
  // Three commands give exactly three arguments, in trigger order, each one a whole link.
  EXPECT_EQ(Stub.Arguments(3), (std::vector<std::string>{"https://help.example.org/a b",
                                                          "file:///usr/share/doc/tour.html", Hostile}));

  // The About box's links.
  const auto Watch = orvtest::WhenModal<TFormAbout>([](TFormAbout* A) {
    Click(A->labHomePage);
    Click(A->labSupportMail);
    A->ButtonOK->click();
  });
  // trigger returns only once the modal About box is closed; the handler set up above clicks both
  // links and then presses OK.
  W.findChild<QAction*>("dxBarLargeButtonAbout")->trigger();
  ASSERT_TRUE(Watch->Seen);
  // The About box adds two calls to the first three: the homepage once more, and the support
  // address prefixed with mailto:.
  EXPECT_EQ(Stub.Arguments(5), (std::vector<std::string>{"https://help.example.org/a b",
                                                          "file:///usr/share/doc/tour.html", Hostile, Hostile,
                                                          "mailto:support@example.org"}));
  // Neither file exists, so no part of the homepage text was run as a command.
  EXPECT_FALSE(std::filesystem::exists(Dir.Path() / "PWNED"));
  EXPECT_FALSE(std::filesystem::exists(Dir.Path() / "PWNED2"));
}

// A link the settings leave empty: its command is disabled, with a hint saying no address is
// set, and opens nothing; a link that is set keeps its command enabled with its caption as hint.
TEST(FormMainHelp, EmptyLinksShowDisabled) {
  TempDir Dir;
  setenv("XDG_DATA_HOME", (Dir.Path() / "data").c_str(), 1);
  // Each row lists the link settings written and which of the three commands should then be
  // enabled.
  struct Row {
    std::vector<std::string> Links;
    bool Help, Tour, Homepage;  // enabled
  } const Rows[] = {
      {{}, false, false, false},
      {{"HelpLink=https://help.example.org/"}, true, false, false},
      {{"TourLink=https://tour.example.org/", "Homepage=https://www.example.org/"}, false, true, true},
      {{"HelpLink=h", "TourLink=t", "Homepage=w"}, true, true, true},
  };
  for (const Row& R : Rows) {
    // Every row starts from the same base settings, rewrites the program folder and builds a new
    // window, so no row sees another's links.
    std::vector<std::string> Lines = {"[SYSTEM]", "APPName=Demo", "OCR=True"};
    Lines.insert(Lines.end(), R.Links.begin(), R.Links.end());
    // The line count (3, 4, 5 or 6) tells the rows apart in failure output.
    SCOPED_TRACE(Lines.size());
    MakeExeFolder(Q(Dir.Path()), Lines);
    FakeEnvironment Fakes;
    TFormMain W(Fakes.Make(Q(Dir.Path())));
    apptest::Find<RibbonBar>(W, "Ribbon")->setCurrentIndex(apptest::Find<RibbonBar>(W, "Ribbon")->TabIndex("RibbonTabHelp"));
    const std::tuple<const char*, const char*, bool> Commands[] = {{"dxBarLargeButtonHelp", "Help", R.Help},
                                                                   {"dxBarLargeButtonTour", "Tour", R.Tour},
                                                                   {"dxBarLargeButtonHomepage", "Homepage", R.Homepage}};
    // Counts the enabled commands; triggering a disabled action does nothing, so the fake shell's
    // count must match this.
    int Opened = 0;
    for (const auto& [Name, Caption, Enabled] : Commands) {
      auto* A = W.findChild<QAction*>(Name);
      ASSERT_NE(A, nullptr);
      EXPECT_EQ(A->isEnabled(), Enabled) << Name;
      // A disabled command's hint is its caption followed by a note that no address is set.
      EXPECT_EQ(A->toolTip(), Enabled ? QString(Caption) : QString(Caption) + " (no address is set)") << Name;
      // The ribbon's button shows the command's state and hint.
      QToolButton* Button = nullptr;
      // The ribbon button for a command is the one whose default action is that command.
      for (auto* B : apptest::Find<RibbonBar>(W, "Ribbon")->findChildren<QToolButton*>())
        if (B->defaultAction() == A) Button = B;
      ASSERT_NE(Button, nullptr) << Name;
      EXPECT_EQ(Button->isEnabled(), Enabled) << Name;
      EXPECT_EQ(Button->toolTip(), A->toolTip()) << Name;
      A->trigger();
      Opened += Enabled;
    }
    EXPECT_EQ(int(Fakes.Shell->Opened.size()), Opened);
  }
}

// An About box built directly, with every text but the name empty: clicks on both link labels open
// nothing, and the mail label shows no text.
TEST(FormMainHelp, EmptyAboutLinksOpenNothing) {
  TempDir Dir;
  FakeShell Shell;
  TFormAbout About({"Demo", "", "", "", "", Q(Dir.Path())}, Shell);
  Click(About.labHomePage);
  Click(About.labSupportMail);
  EXPECT_TRUE(Shell.Opened.empty());
  EXPECT_EQ(About.labSupportMail->text(), "");
}

TEST(FormMainHelp, AboutBox) {
  TempDir Dir;
  setenv("XDG_DATA_HOME", (Dir.Path() / "data").c_str(), 1);
  MakeExeFolder(Q(Dir.Path()), {"[SYSTEM]", "APPName=Demo", "OCR=True", "Version=2.1", "Company=Example Works",
                                "Homepage=https://www.example.org/", "SupportEMail=help@example.org"});
  FakeEnvironment Fakes;
  TFormMain W(Fakes.Make(Q(Dir.Path())));
  // The main window is moved to a known place, so the About box's position can be checked against
  // its frame below.
  W.move(50, 40);
  QString Caption, Name, Notice, Home, Mail;
  bool Bold = false, Picture = false;
  QRect Shown;
  // The About box is modal, so its texts and geometry are read inside the handler while it is
  // shown, before OK closes it.
  const auto Watch = orvtest::WhenModal<TFormAbout>([&](TFormAbout* A) {
    Caption = A->windowTitle();
    Name = A->labAppName->text();
    Bold = A->labAppName->font().bold();
    Notice = A->labNotice->text();
    Home = A->labHomePage->text();
    Mail = A->labSupportMail->text();
    Picture = !A->ImageLeft->pixmap().isNull();
    Shown = A->frameGeometry();
    // With ORV_SHOTS set, a picture of the box is saved into that folder.
    if (const char* Shots = std::getenv("ORV_SHOTS")) A->grab().save(QString::fromLocal8Bit(Shots) + "/about.png");
    Click(A->labHomePage);
    Click(A->labSupportMail);
    A->ButtonOK->click();
  });
  W.findChild<QAction*>("dxBarLargeButtonAbout")->trigger();
  ASSERT_TRUE(Watch->Seen);
  EXPECT_EQ(Caption, "About Demo");
  EXPECT_EQ(Name, "Demo 2.1");
  EXPECT_TRUE(Bold);
  // The notice holds the current year, and the year comes before the company name.
  EXPECT_TRUE(Notice.contains(QString::number(QDate::currentDate().year()))) << Notice.toStdString();
  EXPECT_TRUE(Notice.contains("Example Works")) << Notice.toStdString();
  EXPECT_LT(Notice.indexOf(QString::number(QDate::currentDate().year())), Notice.indexOf("Example Works"));
  EXPECT_EQ(Home, "https://www.example.org/");
  EXPECT_EQ(Mail, "help@example.org");
  EXPECT_TRUE(Picture);
  const QRect O = W.frameGeometry();
  // The box is centred on the main window's frame with integer halving: a frame at x 50 and 1000
  // wide, with a box 400 wide, puts the box at x 350.
  EXPECT_EQ(Shown.topLeft(), QPoint(O.x() + (O.width() - Shown.width()) / 2, O.y() + (O.height() - Shown.height()) / 2));
  // The two link clicks reach the fake shell in click order, the support address prefixed with
  // mailto:.
  EXPECT_EQ(Fakes.Shell->Opened, (std::vector<QString>{"https://www.example.org/", "mailto:help@example.org"}));

  // Without its picture the box still opens, with the texts.
  std::filesystem::remove(Dir.Path() / "leftlogo.bmp");
  // The picture file has just been removed from the program folder, so a box built from that
  // folder has an empty pixmap yet still shows its texts.
  FakeShell Shell;
  TFormAbout About({"Demo", "2.1", "Example Works", "", "", Q(Dir.Path())}, Shell);
  EXPECT_TRUE(About.ImageLeft->pixmap().isNull());
  // The name and the version are joined with one space.
  EXPECT_EQ(About.labAppName->text(), "Demo 2.1");
}

}  // namespace
