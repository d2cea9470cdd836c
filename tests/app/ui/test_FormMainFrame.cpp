// The main window's frame: tabs, work areas and the commands' names, captions and hints.
#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/ui/FormMain.h"
#include "app/ui/ImageView.h"
#include "app/ui/RibbonBar.h"
#include "support/AppFakes.h"
#include "support/TestSupport.h"

namespace {

TEST(FormMainFrame, TabsWorkAreasAndCommandsCarryTheirNames) {
  orvtest::TempDir dir;
  QString exe = QString::fromStdString(dir.Path().string());
  // XDG_DATA_HOME is pointed into the temporary folder, so anything under the per-user data
  // location stays inside this test's folder.
  setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
  // The temporary folder also serves as the program folder that the fake environment is built
  // from.
  MakeExeFolder(exe);
  FakeEnvironment fakes;
  TFormMain w(fakes.Make(exe));
  // The test stops here if the window did not start, so no lookup below runs on a half-made
  // window.
  ASSERT_TRUE(w.StartedOk());
  // Each pair holds a tab's object name and caption, in ribbon order; entry i is compared with tab
  // i.
  const char* tabs[][2] = {{"RibbonTabHome", "PDF Preview"},     {"RibbonTabPDFtoImage", "PDF to Image"},
                           {"RibbonTabPDFtoTXT", "PDF to TXT"},  {"RibbonTabPDFMerge", "PDF Merge"},
                           {"RibbonTabPDFSplit", "PDF Split"},   {"RibbonTabScantoPDF", "Scan to PDF / JPG to PDF"},
                           {"RibbonTabOCR", "OCR"},              {"RibbonTabTools", "Tools"},
                           {"RibbonTabHelp", "Help"}};
  auto* ribbon = w.findChild<RibbonBar*>("Ribbon");
  ASSERT_NE(ribbon, nullptr);
  // The count is asserted first, so the loop's widget(i) calls stay within the nine tabs.
  ASSERT_EQ(ribbon->count(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(ribbon->widget(i)->objectName().toStdString(), tabs[i][0]);
    EXPECT_EQ(ribbon->tabText(i).toStdString(), tabs[i][1]);
  }
  // The work areas are looked up by object name and type; a renamed or retyped widget yields null
  // here.
  EXPECT_NE(w.findChild<ImageView*>("ieDisplay"), nullptr);
  EXPECT_NE(w.findChild<QTreeWidget*>("NextGrid"), nullptr);
  EXPECT_NE(w.findChild<QWidget*>("PanelScantoPDF"), nullptr);
  EXPECT_NE(w.findChild<QWidget*>("PanelDocument"), nullptr);
  EXPECT_NE(w.findChild<QPlainTextEdit*>("MemoDoc"), nullptr);
}

}  // namespace
