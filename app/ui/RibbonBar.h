#pragma once
// The ribbon: a row of tabs, each a row of framed groups with their caption at the bottom. A
// group holds large buttons (icon over text, a whole column), small buttons (three to a column),
// captioned combos and other captioned fields. Commands are QActions: one action may be shown by
// buttons of several groups. A group, or an item of a group, may sit on several tabs: it is
// placed in the shown tab's layout whenever that tab becomes current.
//
// Every caption is shown whole: when the shown tab's groups are wider than the ribbon, groups
// are made compact, the one that saves the most room first, until they fit (a compact group shows
// its large buttons as small ones, three to a column); the window is kept at least as wide as
// the tab then needs.
#include <QFrame>
#include <QKeySequence>
#include <QList>
#include <QTabWidget>

class QAction;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QToolButton;

class RibbonGroup : public QFrame {
  Q_OBJECT
 public:
  RibbonGroup(const QString& ObjectName, const QString& Caption, QWidget* Parent = nullptr);
  QString Caption() const;

  // Buttons showing Action (its text, tooltip, icon, enabled and checked state).
  QToolButton* AddLargeButton(QAction* Action);
  QToolButton* AddSmallButton(QAction* Action);
  // A combo with a caption label before it (no label when Caption is empty), as a small item.
  QComboBox* AddCombo(const QString& ObjectName, const QString& Caption, const QStringList& Items,
                      bool Editable = true);
  // Any widget as an item; it may also be an item of other groups (it is moved to the group
  // that is shown).
  void AddItem(QWidget* Item, bool Large = false);
  // A small item made of a caption label and Field side by side (the label is left out when
  // Caption is empty); its objectName is the field's plus "Item".
  static QWidget* MakeCaptionedItem(const QString& Caption, QWidget* Field);

  // Puts every item into this group's layout (taking shared items back from other groups).
  void Place();

  // Compact: the large buttons shown as small ones. Takes effect at once (the items are placed
  // again). Whether the group has large buttons to show so.
  void SetCompact(bool Compact);
  bool Compact() const { return compact_; }
  bool CanBeCompact() const;
  // The width the group needs as its items stand now (measured afresh).
  int NeededWidth();
  // Drops the sizes its layouts keep: they measure and place their items again.
  void Invalidate();

 private:
  struct Item {
    QWidget* Widget;
    bool Large;
  };
  QList<Item> items_;
  bool compact_ = false;
  QWidget* content_;
  QGridLayout* grid_;
  QLabel* caption_;
};

class RibbonBar : public QTabWidget {
  Q_OBJECT
 public:
  explicit RibbonBar(QWidget* Parent = nullptr);

  // A new tab; its page widget carries ObjectName. Gives the tab's index.
  int AddTab(const QString& ObjectName, const QString& Caption);
  int TabIndex(const QString& TabName) const;
  QWidget* TabPage(const QString& TabName) const;
  QString TabName(int Index) const;

  // A new group at the end of a tab (or at Position among its groups).
  RibbonGroup* AddGroup(const QString& TabName, const QString& GroupObjectName, const QString& Caption,
                        int Position = -1);
  // Puts an existing group on another tab too.
  void AddGroupToTab(const QString& TabName, RibbonGroup* Group, int Position = -1);
  QList<RibbonGroup*> Groups(const QString& TabName) const;

  // A command: objectName = Name, text = Caption (with its "&"), tooltip = Caption without "&".
  static QAction* NewAction(QObject* Owner, const QString& Name, const QString& Caption,
                            const QKeySequence& Shortcut = QKeySequence());
  static QString StripAmpersands(const QString& Caption);

  // Colour schemes: 0 "Blue", 1 "Silver", any other "Black".
  void SetColorScheme(int Scheme);
  QString ColorSchemeName() const { return scheme_; }

  // Places the groups of the current tab (done on every tab change), made compact as far as the
  // ribbon's width asks.
  void PlaceCurrentTab();
  // The width the current tab's groups need as they stand now.
  int NeededWidth();

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  struct Tab {
    QString Name;
    QWidget* Page;
    QHBoxLayout* Row;
    QList<RibbonGroup*> Groups;
  };
  const Tab* FindTab(const QString& Name) const;
  Tab* FindTab(const QString& Name);
  Tab* CurrentTab();
  // Makes the current tab's groups compact as far as needed to fit the ribbon's width, and keeps
  // the window at least as wide as the tab then needs.
  void FitCurrentTab();
  QList<Tab> tabs_;
  QString scheme_;
  bool fitting_ = false;
};
