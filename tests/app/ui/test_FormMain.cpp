// The main window's start: settings, tabs, work areas, the OCR check, the updater and the
// program's start with its files.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTreeWidget>

#include <filesystem>

#include "app/core/Settings.h"
#include "app/ui/ImageView.h"
#include "app/ui/RibbonBar.h"
#include "app/ui/StartApplication.h"
#include "tests/app/ui/WindowFixture.h"
#include "tests/app/ui/WindowAccess.h"

namespace orvtest {
namespace {

// Listed in the ribbon's own tab order, as the first test checks index by index; the first eight
// are the tabs a settings switch can hide, in the order the switch tests index them, and Help
// comes last.
const char* const kTabs[] = {"RibbonTabHome",     "RibbonTabPDFtoImage", "RibbonTabPDFtoTXT",
                             "RibbonTabPDFMerge", "RibbonTabPDFSplit",   "RibbonTabScantoPDF",
                             "RibbonTabOCR",      "RibbonTabTools",      "RibbonTabHelp"};

// gtest runs WindowTest::SetUp before each test body while lines_ is still empty, so each test
// fills lines_ and calls SetUp again to rewrite the exe folder with those lines. Form() builds the
// window only when form_ is null, so a test must reset form_ before a second SetUp if it wants a
// window built from new settings.
class FormMainSettings : public WindowTest {
 protected:
  std::vector<std::string> Settings() override { return lines_; }
  std::vector<std::string> lines_;
  // Looked up again on each call because form_ may have been replaced since the last call; Form()
  // also builds the window on first use.
  RibbonBar* Ribbon() { return Form().findChild<RibbonBar*>("Ribbon"); }
  // Tab names are turned into indexes through the ribbon, so these tests never rely on a hidden
  // tab shifting the positions of the others.
  bool Visible(const char* Tab) { return Ribbon()->isTabVisible(Ribbon()->TabIndex(Tab)); }
  QString Active() { return Ribbon()->TabName(Ribbon()->currentIndex()); }
};

TEST_F(FormMainSettings, TabsCaptionsAndCommandsCarryTheirNames) {
  lines_ = DefaultSettingsLines();
  SetUp();
  TFormMain& w = Form();
  // False here would mean the window's start checks failed, such as the OCR check the fake would
  // report; the rest of the test would then inspect a window that never finished starting.
  ASSERT_TRUE(w.StartedOk());
  const char* captions[] = {"PDF Preview", "PDF to Image", "PDF to TXT", "PDF Merge", "PDF Split",
                            "Scan to PDF / JPG to PDF", "OCR", "Tools", "Help"};
  ASSERT_EQ(Ribbon()->count(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Ribbon()->widget(i)->objectName(), kTabs[i]);
    EXPECT_EQ(Ribbon()->tabText(i), captions[i]);
  }
  struct Command {
    const char* Name;
    const char* Caption;
    QKeySequence Keys;
  } commands[] = {{"dxBarLargeButtonLoad", "&Load PDF", QKeySequence("Ctrl+O")},
                  {"dxBarLargeButtonClose", "&Close", {}},
                  {"dxBarLargeButtonPrint", "&Print", QKeySequence("Ctrl+P")},
                  {"dxBarLargeButtonSaveDoc", "&Save", QKeySequence("Ctrl+S")},
                  {"dxBarLargeButtonSaveAs", "&Save as", QKeySequence("Ctrl+Shift+S")},
                  {"dxBarLargeButtonDocProperties", "&Document properties", {}},
                  {"dxBarLargeButtonZoomOut", "&Zoom out", {}},
                  {"dxBarLargeButtonZoomIn", "Zoom &in", {}},
                  {"dxBarLargeButtonFitWidth", "&Fit Width", {}},
                  {"dxBarLargeButtonFitHeight", "Fit &Height", {}},
                  {"dxBarLargeButtonFitPage", "Fit &Page", {}},
                  {"dxBarLargeButton100", "&100%", {}},
                  {"dxBarLargeButtonFirst", "&First", {}},
                  {"dxBarLargeButtonPrevious", "P&revious", {}},
                  {"dxBarLargeButtonNext", "&Next", {}},
                  {"dxBarLargeButtonLast", "&Last", {}},
                  {"dxBarLargeButtonSetFromPage", "Set as From Page", {}},
                  {"dxBarLargeButtonSetEndPage", "Set as End Page", {}},
                  {"dxBarLargeButtonAllPages", "All Pages", {}}};
  for (const Command& c : commands) {
    auto* a = w.findChild<QAction*>(c.Name);
    ASSERT_NE(a, nullptr) << c.Name;
    EXPECT_EQ(a->text(), c.Caption);
    // The tooltip is the caption without its mnemonic marks, e.g. "P&revious" gives "Previous" and
    // "Zoom &in" gives "Zoom in".
    EXPECT_EQ(a->toolTip(), QString(c.Caption).remove('&'));
    // Commands without a shortcut carry an empty QKeySequence in the table, so this also proves no
    // shortcut was assigned to them.
    EXPECT_EQ(a->shortcut(), c.Keys) << c.Name;
  }
  auto* zoom = w.findChild<QComboBox*>("dxBarComboZoom");
  QStringList items;
  for (int i = 0; i < zoom->count(); ++i) items << zoom->itemText(i);
  EXPECT_EQ(items, QStringList({"10%", "25%", "50%", "75%", "100%", "125%", "150%", "200%", "400%"}));
  for (const char* name : {"dxBarComboPage", "dxBarComboFromPage", "dxBarComboToPage"}) {
    auto* c = w.findChild<QComboBox*>(name);
    ASSERT_NE(c, nullptr);
    // With no document loaded, each page combo holds the single item "0".
    EXPECT_EQ(c->count(), 1);
    EXPECT_EQ(c->currentText(), "0");
  }
  // Captions of the from and to combos; groups of the first tab.
  QStringList labels;
  // Labels are gathered from the whole window, so the check holds wherever the from and to
  // captions are placed.
  for (auto* l : w.findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains("From page: "));
  EXPECT_TRUE(labels.contains(" to: "));
  // The groups of every tab, in order.
  const std::pair<const char*, QStringList> tabGroups[] = {
      {"RibbonTabHome", {"PDF Preview", "Zoom", "Page"}},
      {"RibbonTabPDFtoImage", {"PDF Preview", "Page", "Set Page", "Settings", "PDF to Image"}},
      {"RibbonTabPDFtoTXT", {"PDF Preview", "Page", "Set Page", "Settings", "PDF to TXT"}},
      {"RibbonTabPDFMerge", {"File List", "PDF Merge"}},
      {"RibbonTabPDFSplit", {"PDF Preview", "Page", "Split Settings", "PDF Split"}},
      {"RibbonTabScantoPDF", {"Scan to PDF", "Image View", "Image Edit"}},
      {"RibbonTabOCR", {"Image", "PDF Preview", "Settings", "OCR"}},
      {"RibbonTabTools", {"Tools"}},
      {"RibbonTabHelp", {"Help"}},
  };
  for (const auto& [tab, want] : tabGroups) {
    QStringList groups;
    // Several tabs list a group of the same caption, such as "PDF Preview" or "Page"; this
    // compares only captions and their order per tab.
    for (RibbonGroup* g : Ribbon()->Groups(tab)) groups << g->Caption();
    EXPECT_EQ(groups, want) << tab;
  }
  // Title in the caption and the status bar.
  EXPECT_EQ(w.windowTitle(), "Demo");
  EXPECT_EQ(w.findChild<QStatusBar*>("dxStatusBar")->findChild<QLabel*>()->text(), "Demo");
  // The status bar's title label must keep at least 400 pixels.
  EXPECT_GE(w.findChild<QStatusBar*>("dxStatusBar")->findChild<QLabel*>()->minimumWidth(), 400);
}

TEST_F(FormMainSettings, SwitchesShowTabsAndHelpAlwaysStays) {
  struct Case {
    std::vector<std::string> Lines;
    // Entry i belongs to kTabs[i]; Help is checked on its own below.
    std::vector<bool> Shown;  // the eight switchable tabs
  } cases[] = {
      {{"[SYSTEM]"}, {false, false, false, false, false, false, false, false}},
      {{"[SYSTEM]", "PDFPreview=True", "PDFMerge=true", "OCR=True", "Tools=True "},
       {true, false, false, false, false, false, true, false}},
      {{"[SYSTEM]", "PDFtoImage=True", "PDFtoTXT=True", "PDFSplit=True", "ScantoPDF=True", "Tools=True"},
       {false, true, true, false, true, true, false, true}},
  };
  for (const Case& c : cases) {
    // Dropping the window first makes Form() inside the next check build a new one from the case's
    // settings instead of reusing the old window.
    form_.reset();
    lines_ = c.Lines;
    SetUp();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Visible(kTabs[i]), c.Shown[i]) << kTabs[i];
    EXPECT_TRUE(Visible("RibbonTabHelp"));
  }
}

TEST_F(FormMainSettings, ActiveIndexAndColourScheme) {
  struct Case {
    const char* ActiveIndex;
    const char* Color;
    const char* Active;
    const char* Scheme;
  } cases[] = {{"0", "0", "RibbonTabHome", "Blue"},       {"3", "1", "RibbonTabPDFMerge", "Silver"},
               {"7", "2", "RibbonTabTools", "Black"},     {"8", "-1", "RibbonTabHome", "Black"},
               {"", "", "RibbonTabHome", "Blue"},         {"06", "1", "RibbonTabHome", "Silver"},
               {"6", "blue", "RibbonTabOCR", "Blue"},     {" 5", "x", "RibbonTabHome", "Blue"}};
  for (const Case& c : cases) {
    form_.reset();
    lines_ = DefaultSettingsLines();
    lines_.push_back(std::string("Color=") + c.Color);
    // The erase runs after Color is pushed, so in the case with Color "0" the line just added is
    // removed as well and that case checks the scheme when no Color line is left; ActiveIndex is
    // pushed after the erase, so its "0" survives.
    lines_.erase(std::remove_if(lines_.begin(), lines_.end(),
                                [](const std::string& l) { return l == "Color=0" || l == "ActiveIndex=0"; }),
                 lines_.end());
    lines_.push_back(std::string("ActiveIndex=") + c.ActiveIndex);
    SetUp();
    EXPECT_EQ(Active(), c.Active) << "ActiveIndex '" << c.ActiveIndex << "'";
    EXPECT_EQ(Ribbon()->ColorSchemeName(), c.Scheme) << "Color '" << c.Color << "'";
  }
}

TEST_F(FormMainSettings, AHiddenActiveTabGivesTheFirstShownTab) {
  // ActiveIndex 2 names the PDF to TXT tab, which is hidden here, so the first shown tab, PDF
  // Merge at index 3, becomes current.
  lines_ = {"[SYSTEM]", "PDFMerge=True", "OCR=True", "ActiveIndex=2"};
  SetUp();
  EXPECT_EQ(Active(), "RibbonTabPDFMerge");
  form_.reset();
  // Without ActiveIndex and with Home hidden, OCR (index 6) is the first shown tab, ahead of Tools
  // (index 7).
  lines_ = {"[SYSTEM]", "OCR=True", "Tools=True"};
  SetUp();
  EXPECT_EQ(Active(), "RibbonTabOCR");
}

TEST_F(FormMainSettings, TabChangeShowsItsWorkArea) {
  lines_ = DefaultSettingsLines();
  SetUp();
  TFormMain& w = Shown();
  struct Case {
    const char* Tab;
    bool Grid, Preview, Scan, Document;
  } cases[] = {{"RibbonTabPDFMerge", true, false, false, false}, {"RibbonTabHome", false, true, false, false},
               {"RibbonTabScantoPDF", false, false, true, false}, {"RibbonTabPDFtoImage", false, true, false, false},
               {"RibbonTabOCR", false, true, false, true},        {"RibbonTabTools", false, true, false, true},
               {"RibbonTabHelp", false, true, false, true},       {"RibbonTabPDFtoTXT", false, true, false, false},
               {"RibbonTabPDFMerge", true, false, false, false},  {"RibbonTabHelp", true, false, false, false},
               {"RibbonTabPDFSplit", false, true, false, false}};
  for (const Case& c : cases) {
    Ribbon()->setCurrentIndex(Ribbon()->TabIndex(c.Tab));
    // Lets the tab-change handling and the resulting layout run before any visibility or width is
    // read.
    QApplication::processEvents();
    EXPECT_EQ(apptest::Find<QTreeWidget>(w, "NextGrid")->isVisible(), c.Grid) << c.Tab;
    EXPECT_EQ(apptest::Find<ImageView>(w, "ieDisplay")->isVisible(), c.Preview) << c.Tab;
    EXPECT_EQ(apptest::Find<QWidget>(w, "PanelScantoPDF")->isVisible(), c.Scan) << c.Tab;
    EXPECT_EQ(apptest::Find<QWidget>(w, "PanelDocument")->isVisible(), c.Document) << c.Tab;
    if (std::string(c.Tab) == "RibbonTabOCR") {
      // On the OCR tab the preview is held at 500 pixels and the document panel takes the rest of
      // the 1000-pixel-wide window.
      EXPECT_EQ(apptest::Find<ImageView>(w, "ieDisplay")->width(), 500);
      EXPECT_GT(apptest::Find<QWidget>(w, "PanelDocument")->width(), 300);
    }
    // On Home the preview alone takes nearly all of the window's width.
    if (std::string(c.Tab) == "RibbonTabHome") EXPECT_GT(apptest::Find<ImageView>(w, "ieDisplay")->width(), 900);
  }
}

TEST_F(FormMainSettings, SharedGroupsFollowTheShownTab) {
  lines_ = DefaultSettingsLines();
  SetUp();
  TFormMain& w = Shown();
  // The "Page" group and its combo show on every tab that lists them.
  for (const char* tab : {"RibbonTabPDFtoImage", "RibbonTabPDFSplit", "RibbonTabOCR", "RibbonTabHome"}) {
    Ribbon()->setCurrentIndex(Ribbon()->TabIndex(tab));
    QApplication::processEvents();
    EXPECT_TRUE(apptest::Find<QComboBox>(w, "dxBarComboPage")->isVisible()) << tab;
    EXPECT_TRUE(apptest::Find<RibbonGroup>(w, "RibbonGroupPreview")->isVisible()) << tab;
    // The same page combo is moved into the page of whichever tab is shown, so the tab's page must
    // contain it.
    EXPECT_TRUE(Ribbon()->TabPage(tab)->isAncestorOf(apptest::Find<QComboBox>(w, "dxBarComboPage"))) << tab;
  }
}

TEST_F(FormMainSettings, DataFolderIsCreatedWithEveryLevel) {
  lines_ = {"[SYSTEM]", "APPName=Acme/Suite"};
  // The data home is a nested path that does not exist yet, so the window must create every level
  // of it.
  setenv("XDG_DATA_HOME", (dir_ / "deep/er/data").c_str(), 1);
  MakeExeFolder(exe_, lines_);
  // Built directly instead of through Form(), because the checks concern only what the constructor
  // does with the data folder.
  form_ = std::make_unique<TFormMain>(fakes_.Make(exe_));
  // The slash in APPName becomes a space in the folder name, and the folder path ends with a
  // separator.
  EXPECT_EQ(GlobalVars.DataFolder, (dir_ / "deep/er/data/Acme Suite/").u16string());
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(GlobalVars.DataFolder)));
}

TEST_F(FormMainSettings, WithoutOcrTheMessageShowsAndStartStops) {
  lines_ = DefaultSettingsLines();
  SetUp();
  // Set before Form() because the OCR check runs while the window is built.
  fakes_.Ocr->Fail = true;
  TFormMain& w = Form();
  EXPECT_FALSE(w.StartedOk());
  ASSERT_EQ(fakes_.Dialogs->Messages.size(), 1u);
  const auto& m = fakes_.Dialogs->Messages[0];
  EXPECT_EQ(m.Text, "This application requires OCR dll plugin. Please download it from our website.");
  EXPECT_EQ(m.Caption, "Demo");
  EXPECT_EQ(m.Icon, TMsgDlgType::Information);
  EXPECT_EQ(m.Buttons, unsigned(mbOK));
  // The language list the OCR check asked for.
  EXPECT_EQ(fakes_.Ocr->Languages, std::vector<QString>({":ENG"}));
  QApplication::processEvents();
  // Even after the pending events run, the window stays hidden when the start failed.
  EXPECT_FALSE(w.isVisible());  // the start-up message never runs
}

TEST_F(FormMainSettings, StartShowsTheWindowAndRunsOnlyAnUpdaterThatMayRun) {
  lines_ = DefaultSettingsLines();
  SetUp();
  {
    TFormMain& w = Form();
    ASSERT_TRUE(w.StartedOk());
    EXPECT_NE(fakes_.Ocr->Last, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(fakes_.Shell->Started.empty());  // no updater
  }
  // Present but not executable: not started.
  form_.reset();
  // An updater is looked for under this name in the exe folder.
  QString updater = exe_ + "/hoist";
  // A script without the execute bit, so the updater is present but cannot run.
  WriteFileBytes(updater.toStdString(), "#!/bin/sh\n");
  Form();
  QApplication::processEvents();
  EXPECT_TRUE(fakes_.Shell->Started.empty());
  // Executable: started once, without arguments.
  form_.reset();
  // Owner read, write and execute are now set, which lets the same file start.
  std::filesystem::permissions(updater.toStdString(), std::filesystem::perms::owner_all);
  Form();
  QApplication::processEvents();
  ASSERT_EQ(fakes_.Shell->Started.size(), 1u);
  EXPECT_EQ(fakes_.Shell->Started[0].first, updater);
  // The updater gets no arguments.
  EXPECT_TRUE(fakes_.Shell->Started[0].second.isEmpty());
}

TEST_F(FormMainSettings, ProgramStartNeedsTheSettingsFileAndTheIcon) {
  lines_ = {"[SYSTEM]", "APPName=Start Test"};
  SetUp();
  QString error;
  // Reads APPName from the settings file in the exe folder into ApplicationTitle.
  EXPECT_TRUE(ReadApplicationTitle(exe_, error));
  EXPECT_EQ(ApplicationTitle, "Start Test");
  // Removals accumulate: on the second pass both files are missing, and the single message must
  // still name iecore.dll.
  for (const char* missing : {"icon.ico", "iecore.dll"}) {
    QFile::remove(exe_ + "/" + missing);
    fakes_.Dialogs->Messages.clear();
    // A start that fails its file checks returns 1 and shows one message naming the missing file.
    EXPECT_EQ(StartApplication(*qApp, fakes_.Make(exe_)), 1) << missing;
    ASSERT_EQ(fakes_.Dialogs->Messages.size(), 1u);
    EXPECT_TRUE(fakes_.Dialogs->Messages[0].Text.contains(missing)) << fakes_.Dialogs->Messages[0].Text.toStdString();
  }
}

}  // namespace
}  // namespace orvtest
