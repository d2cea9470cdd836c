// Pictures of the conversion, merge and split tabs for a person to look at (written only when
// ORV_SHOT_DIR names a folder); the test checks that the groups and controls are laid out visibly.
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/ui/RibbonBar.h"
#include "tests/app/AppPdfFixtures.h"
#include "tests/app/ui/AppWindowHarness.h"
#include "tests/app/ui/WindowAccess.h"
#include "app/ui/MergeSplitController.h"

namespace {

// The window is given a fixed size and waited on until it is exposed, because a child's isVisible
// is true only once the window holding it is shown; every control check below relies on that.
TEST(FormMainConvertShots, TabsShowTheirControls) {
  apptest::TWindowHarness h;
  const auto doc = h.Dir / "report.pdf";
  orvtest::WriteFileBytes(doc, apptest::MakeTextPdf(3, "alpha"));
  TFormMain& w = h.Open();
  w.resize(1280, 760);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(h.Load(doc));
  // The same document is added twice so that the merge grid has rows to show while its tab is
  // current.
  w.MergeSplit().AddFilesToMergeList({QString::fromStdString(doc.string()), QString::fromStdString(doc.string())});
  const char* shotDir = std::getenv("ORV_SHOT_DIR");
  struct TTab {
    const char* Name;
    std::vector<const char*> Visible;
  };
  // Each row pairs a ribbon tab's object name with the controls that must be visible while that
  // tab is current.
  for (const TTab& t : std::vector<TTab>{
           {"RibbonTabPDFtoImage", {"dxBarComboFormat", "dxBarComboDPI", "dxBarComboFromPage", "dxBarComboToPage"}},
           {"RibbonTabPDFtoTXT", {"dxBarComboFromPage", "dxBarComboToPage"}},
           {"RibbonTabPDFMerge", {"NextGrid"}},
           {"RibbonTabPDFSplit", {"dxBarEditSplitafterevery", "dxBarEditPagerange"}}}) {
    // The tab is chosen through TabIndex by its object name, so the order of the tabs does not
    // matter here.
    apptest::Find<RibbonBar>(w, "Ribbon")->setCurrentIndex(apptest::Find<RibbonBar>(w, "Ribbon")->TabIndex(QString::fromLatin1(t.Name)));
    // The short wait lets the event loop handle the tab change before visibility is checked.
    QTest::qWait(50);
    for (const char* name : t.Visible) {
      auto* widget = w.findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_NE(widget, nullptr) << name;
      EXPECT_TRUE(widget->isVisible()) << t.Name << " " << name;
    }
    // A picture is saved only when ORV_SHOT_DIR is set; the visibility checks run either way.
    if (shotDir) w.grab().save(QString::fromLatin1(shotDir) + "/" + t.Name + ".png");
  }
}

}  // namespace
