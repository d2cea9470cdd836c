// The ribbon keeps every caption whole: at the window's starting size every tab's groups fit
// the window (groups made compact where needed) and no button or caption is squeezed, after every
// tab change; a wider window shows the groups large again, a narrower one keeps its width at
// what the tab needs.
#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include "app/ui/RibbonBar.h"
#include "tests/app/ui/WindowAccess.h"
#include "tests/app/ui/WindowFixture.h"

namespace orvtest {
namespace {

class RibbonFit : public WindowTest {
 protected:
  // Every group of the shown tab lies within the window and none of its buttons and captions is
  // narrower than its text needs.
  void ExpectWholeCaptions(TFormMain& W, const QString& Tab) {
    SCOPED_TRACE(Tab.toStdString());
    RibbonBar* ribbon = apptest::Find<RibbonBar>(W, "Ribbon");
    for (RibbonGroup* g : ribbon->Groups(Tab)) {
      SCOPED_TRACE(g->Caption().toStdString());
      ASSERT_TRUE(g->isVisible());
      const QRect inWindow(g->mapTo(&W, QPoint(0, 0)), g->size());
      EXPECT_GE(inWindow.left(), 0);
      EXPECT_LE(inWindow.right(), W.width() - 1);
      for (QToolButton* b : g->findChildren<QToolButton*>()) {
        if (!b->isVisible()) continue;
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
      }
      for (QLabel* l : g->findChildren<QLabel*>()) {
        if (!l->isVisible()) continue;
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
      }
    }
  }
  QStringList Tabs(TFormMain& W) {
    QStringList out;
    for (int i = 0; i < apptest::Find<RibbonBar>(W, "Ribbon")->count(); ++i) out << apptest::Find<RibbonBar>(W, "Ribbon")->TabName(i);
    return out;
  }
};

TEST_F(RibbonFit, EveryTabFitsTheStartingSizeWithItsCaptionsWhole) {
  TFormMain& w = Form();
  w.resize(1100, 760);  // the program's own starting size
  w.show();
  QApplication::processEvents();
  // Forth and back, so that each tab is shown after others.
  QStringList tabs = Tabs(w);
  QStringList order = tabs;
  for (auto it = tabs.crbegin(); it != tabs.crend(); ++it) order << *it;
  for (const QString& tab : order) {
    apptest::Find<RibbonBar>(w, "Ribbon")->setCurrentIndex(apptest::Find<RibbonBar>(w, "Ribbon")->TabIndex(tab));
    QApplication::processEvents();
    EXPECT_EQ(w.width(), 1100) << tab.toStdString();
    ExpectWholeCaptions(w, tab);
  }
}

TEST_F(RibbonFit, GroupsAreCompactOnlyWhereTheWindowIsTooNarrow) {
  TFormMain& w = Form();
  w.resize(1600, 760);
  w.show();
  QApplication::processEvents();
  const QString tab = "RibbonTabOCR";
  apptest::Find<RibbonBar>(w, "Ribbon")->setCurrentIndex(apptest::Find<RibbonBar>(w, "Ribbon")->TabIndex(tab));
  QApplication::processEvents();
  auto compact = [&] {
    int n = 0;
    for (RibbonGroup* g : apptest::Find<RibbonBar>(w, "Ribbon")->Groups(tab)) n += g->Compact();
    return n;
  };
  EXPECT_EQ(compact(), 0);  // room enough: every large button large
  ExpectWholeCaptions(w, tab);
  w.resize(1100, 760);
  QApplication::processEvents();
  EXPECT_GT(compact(), 0);
  EXPECT_EQ(w.width(), 1100);
  ExpectWholeCaptions(w, tab);
  // Narrower than the tab can be made: the window stays as wide as the tab needs.
  w.resize(600, 760);
  QApplication::processEvents();
  EXPECT_GT(w.width(), 600);
  EXPECT_EQ(w.minimumWidth(), w.width());
  ExpectWholeCaptions(w, tab);
  w.setMinimumWidth(0);
  w.resize(1600, 760);
  QApplication::processEvents();
  EXPECT_EQ(compact(), 0);
}

}  // namespace
}  // namespace orvtest
