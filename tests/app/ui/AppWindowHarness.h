#pragma once
// A main window over fakes in a temporary executable folder, with a document loaded through the
// Load command, for the tests of the window's commands.
#include <QAction>
#include <QComboBox>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/ui/FormMain.h"
#include "tests/app/ui/WindowAccess.h"
#include "app/core/DocumentSession.h"
#include "support/AppFakes.h"
#include "support/TestSupport.h"

namespace apptest {

struct TWindowHarness {
  orvtest::TempDir Dir;
  FakeEnvironment Fakes;
  std::unique_ptr<TFormMain> Window;

  TWindowHarness() {
    const QString exe = QString::fromStdString((Dir / "exe").string());
    std::filesystem::create_directories(Dir / "exe");
    setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
    MakeExeFolder(exe);
  }
  // Builds the window (after the caller changed the fakes, if it wants).
  TFormMain& Open() {
    Window = std::make_unique<TFormMain>(Fakes.Make(QString::fromStdString((Dir / "exe").string())));
    Window->show();
    Fakes.Dialogs->Messages.clear();
    return *Window;
  }
  QAction* Action(const char* Name) const { return Window->findChild<QAction*>(QString::fromLatin1(Name)); }
  // Triggers the command and lets the jobs it started end.
  void Trigger(const char* Name) const { TriggerAndWait(*Window, Name); }
  bool Load(const std::filesystem::path& File) {
    Fakes.Dialogs->OpenAnswers.push_back(QString::fromStdString(File.string()));
    Action("dxBarLargeButtonLoad")->trigger();
    WaitForJobs(*Window);
    return QString::fromStdU16String(Window->Session().FileName()) == QString::fromStdString(File.string());
  }
  void Range(const QString& From, const QString& To) {
    apptest::Find<QComboBox>(*Window, "dxBarComboFromPage")->setCurrentText(From);
    apptest::Find<QComboBox>(*Window, "dxBarComboToPage")->setCurrentText(To);
  }
  // PDF to Image of the open document into Out as a user asks for it: the tab, the format picked,
  // the resolution typed, the button clicked; the folder chosen in the folder dialog.
  void ConvertByClicks(const std::filesystem::path& Out, int Format, const QString& Dpi) {
    TFormMain& w = *Window;
    ClickTab(w, "RibbonTabPDFtoImage");
    Find<QComboBox>(w, "dxBarComboFormat")->setCurrentIndex(Format);
    TypeInto(Find<QComboBox>(w, "dxBarComboDPI"), Dpi);
    Fakes.Dialogs->FolderAnswers.push_back(QString::fromStdString(Out.string()));
    ClickCommand(w, "RibbonTabPDFtoImage", "dxBarLargeButtonPDFtoImage");
    ASSERT_TRUE(Fakes.Dialogs->FolderAnswers.empty()) << "the click did not start the command";
  }
  QStringList TakeMessages() {
    QStringList out = Fakes.Dialogs->MessageTexts();
    Fakes.Dialogs->Messages.clear();
    return out;
  }
};

}  // namespace apptest
