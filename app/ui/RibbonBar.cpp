/*
 * Lays out a tabbed ribbon whose groups arrange actions in a grid: large buttons take a whole
 * three-row column, small items go three to a column. Groups of a tab and items of a group can be
 * shared, so whenever a tab becomes current PlaceCurrentTab moves its groups into that tab's row,
 * and each group pulls its items back into its own grid. FitCurrentTab then measures the tab with
 * its groups large or compact, sets the window's minimum width to the narrower arrangement, and
 * compacts groups greedily until the tab fits the room. Captions of large buttons are wrapped at a
 * blank rather than elided.
 */
#include "app/ui/RibbonBar.h"

#include <QAction>
#include <QActionEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// A long caption of a large button goes on two lines, broken at the blank nearest its middle, so
// that a tab's groups keep every caption whole instead of shortening it with an ellipsis.
QString WrapCaption(const QString& Caption) {
  // Twelve visible characters or fewer stay on one line; mnemonic ampersands are not counted, so
  // "&Load" counts as four.
  if (RibbonBar::StripAmpersands(Caption).size() <= 12) return Caption;
  const qsizetype middle = Caption.size() / 2;
  qsizetype best = -1;
  // The strict comparison keeps the earlier blank on a tie. Example: "Copy image selection" has 20
  // characters, middle 10 and blanks at 4, 10 and 16, so the blank at 10 becomes the line break.
  for (qsizetype i = 0; i < Caption.size(); ++i)
    if (Caption[i] == QLatin1Char(' ') && (best < 0 || std::abs(i - middle) < std::abs(best - middle))) best = i;
  // A long caption without any blank stays on one line.
  if (best < 0) return Caption;
  QString wrapped = Caption;
  wrapped[best] = QLatin1Char('\n');
  return wrapped;
}

// The large button shows its action's caption wrapped under a large icon; the action keeps the
// caption as it is. Compact, it shows the caption on one line beside a small icon.
class RibbonLargeButton final : public QToolButton {
 public:
  using QToolButton::QToolButton;
  // Taking an action always returns the button to its large form.
  void ShowAction(QAction* Action) {
    setDefaultAction(Action);
    SetCompact(false);
  }
  void SetCompact(bool Compact) {
    compact_ = Compact;
    setToolButtonStyle(Compact ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon);
    setIconSize(Compact ? QSize(16, 16) : QSize(32, 32));
    // Never narrower than the caption needs: a squeezed tool button shortens its text.
    setSizePolicy(QSizePolicy::Minimum, Compact ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    ApplyText();
  }

 protected:
  // The base class copies the action's text into the button again when the action changes, which
  // would drop the wrapping; ApplyText derives the shown caption once more afterwards.
  void actionEvent(QActionEvent* Event) override {
    QToolButton::actionEvent(Event);
    ApplyText();
  }

 private:
  void ApplyText() {
    if (QAction* a = defaultAction()) {
      const QString shown = compact_ ? a->iconText() : WrapCaption(a->iconText());
      if (text() != shown) setText(shown);
    }
  }
  bool compact_ = false;
};

}  // namespace

// The items sit in a grid inside content_, which takes all extra height, with the caption label
// beneath it. The Maximum horizontal policy keeps a group from growing wider than its size hint.
RibbonGroup::RibbonGroup(const QString& ObjectName, const QString& Caption, QWidget* Parent) : QFrame(Parent) {
  setObjectName(ObjectName);
  setFrameShape(QFrame::StyledPanel);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(3, 2, 3, 1);
  box->setSpacing(1);
  content_ = new QWidget(this);
  grid_ = new QGridLayout(content_);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(2);
  grid_->setVerticalSpacing(1);
  caption_ = new QLabel(Caption, this);
  caption_->setObjectName(ObjectName + QStringLiteral("Caption"));
  caption_->setAlignment(Qt::AlignCenter);
  box->addWidget(content_, 1);
  box->addWidget(caption_);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

QString RibbonGroup::Caption() const { return caption_->text(); }

// The button is a child of content_ and marked Large, so it takes a whole column unless the group
// is compact.
QToolButton* RibbonGroup::AddLargeButton(QAction* Action) {
  auto* b = new RibbonLargeButton(content_);
  b->setObjectName(Action->objectName() + QStringLiteral("Button"));
  b->ShowAction(Action);
  b->setAutoRaise(true);
  AddItem(b, true);
  return b;
}

QToolButton* RibbonGroup::AddSmallButton(QAction* Action) {
  auto* b = new QToolButton(content_);
  b->setObjectName(Action->objectName() + QStringLiteral("Button"));
  b->setDefaultAction(Action);
  // An action without an icon shows its text only, leaving no empty icon gap.
  b->setToolButtonStyle(Action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
  b->setIconSize(QSize(16, 16));
  b->setAutoRaise(true);
  b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  AddItem(b, false);
  return b;
}

QWidget* RibbonGroup::MakeCaptionedItem(const QString& Caption, QWidget* Field) {
  // The item is created without a parent; adding it to a group's layout gives it one.
  auto* item = new QWidget;
  item->setObjectName(Field->objectName() + QStringLiteral("Item"));
  auto* row = new QHBoxLayout(item);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  if (!Caption.isEmpty()) {
    auto* label = new QLabel(Caption, item);
    label->setBuddy(Field);
    row->addWidget(label);
  }
  row->addWidget(Field);
  return item;
}

QComboBox* RibbonGroup::AddCombo(const QString& ObjectName, const QString& Caption, const QStringList& Items,
                                 bool Editable) {
  auto* combo = new QComboBox;
  combo->setObjectName(ObjectName);
  combo->setEditable(Editable);
  // Typed text is never added to the list as a new item.
  combo->setInsertPolicy(QComboBox::NoInsert);
  // A typed number stays as typed: no completion into an item ("5" would become "50%").
  if (Editable) combo->setCompleter(nullptr);
  combo->addItems(Items);
  combo->setMinimumContentsLength(5);
  AddItem(MakeCaptionedItem(Caption, combo));
  return combo;
}

void RibbonGroup::AddItem(QWidget* Item, bool Large) {
  items_.append({Item, Large});
  Place();
}

// Only Large items that are RibbonLargeButtons can shrink; a large item of any other widget type
// keeps its whole column, so a group holding only such items cannot become compact.
bool RibbonGroup::CanBeCompact() const {
  for (const Item& item : items_)
    if (item.Large && dynamic_cast<RibbonLargeButton*>(item.Widget)) return true;
  return false;
}

void RibbonGroup::SetCompact(bool Compact) {
  // Setting the same state again does nothing, so no placing happens while fitting tries states.
  if (compact_ == Compact) return;
  compact_ = Compact;
  for (const Item& item : items_)
    if (auto* b = item.Large ? dynamic_cast<RibbonLargeButton*>(item.Widget) : nullptr) b->SetCompact(Compact);
  Place();
}

void RibbonGroup::Invalidate() {
  grid_->invalidate();
  content_->updateGeometry();
  layout()->invalidate();
  updateGeometry();
}

int RibbonGroup::NeededWidth() {
  Invalidate();  // the sizes the layouts keep are measured again
  return layout()->totalMinimumSize().width();
}

void RibbonGroup::Place() {
  // Every item is taken out first, since a shared item may still sit in another group's grid or in
  // this grid at an old cell.
  for (const Item& item : items_) grid_->removeWidget(item.Widget);
  int column = 0, row = 0;
  // Example: items small, small, large, small go to (row 0, column 0) and (1, 0); the large one
  // closes that half-filled column and spans rows 0 to 2 of column 1; the last small item goes to
  // (0, 2).
  for (const Item& item : items_) {
    const bool large = item.Large && !(compact_ && dynamic_cast<RibbonLargeButton*>(item.Widget));
    if (large) {
      if (row > 0) ++column, row = 0;
      grid_->addWidget(item.Widget, 0, column, 3, 1);
      ++column;
    } else {
      grid_->addWidget(item.Widget, row, column, Qt::AlignLeft | Qt::AlignVCenter);
      // The third small item fills its column, so the next item starts a new one.
      if (++row == 3) ++column, row = 0;
    }
    item.Widget->show();
  }
}

RibbonBar::RibbonBar(QWidget* Parent) : QTabWidget(Parent) {
  setObjectName(QStringLiteral("Ribbon"));
  setDocumentMode(true);
  setUsesScrollButtons(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Groups may be shared by several tabs, so they are moved into the newly current tab's row each
  // time the tab changes.
  connect(this, &QTabWidget::currentChanged, this, [this] { PlaceCurrentTab(); });
  SetColorScheme(0);
}

int RibbonBar::AddTab(const QString& ObjectName, const QString& Caption) {
  auto* page = new QWidget;
  page->setObjectName(ObjectName);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(3);
  // The stretch is added first; PlaceCurrentTab inserts the groups at indices before it, which
  // keeps them packed to the left.
  row->addStretch(1);
  tabs_.append({ObjectName, page, row, {}});
  return addTab(page, Caption);
}

const RibbonBar::Tab* RibbonBar::FindTab(const QString& Name) const {
  for (const Tab& t : tabs_)
    if (t.Name == Name) return &t;
  return nullptr;
}

RibbonBar::Tab* RibbonBar::FindTab(const QString& Name) {
  for (Tab& t : tabs_)
    if (t.Name == Name) return &t;
  return nullptr;
}

int RibbonBar::TabIndex(const QString& TabName) const {
  const Tab* t = FindTab(TabName);
  return t ? indexOf(t->Page) : -1;
}

QWidget* RibbonBar::TabPage(const QString& TabName) const {
  const Tab* t = FindTab(TabName);
  return t ? t->Page : nullptr;
}

QString RibbonBar::TabName(int Index) const {
  QWidget* page = widget(Index);
  return page ? page->objectName() : QString();
}

RibbonGroup* RibbonBar::AddGroup(const QString& TabName, const QString& GroupObjectName, const QString& Caption,
                                 int Position) {
  auto* group = new RibbonGroup(GroupObjectName, Caption, this);
  group->hide();
  AddGroupToTab(TabName, group, Position);
  return group;
}

void RibbonBar::AddGroupToTab(const QString& TabName, RibbonGroup* Group, int Position) {
  Tab* t = FindTab(TabName);
  if (!t || !Group) return;
  // An out-of-range Position, such as the default -1, appends the group.
  if (Position < 0 || Position > t->Groups.size()) Position = static_cast<int>(t->Groups.size());
  t->Groups.insert(Position, Group);
  // A tab that is not shown gets the group placed when it next becomes current.
  if (currentWidget() == t->Page) PlaceCurrentTab();
}

QList<RibbonGroup*> RibbonBar::Groups(const QString& TabName) const {
  const Tab* t = FindTab(TabName);
  return t ? t->Groups : QList<RibbonGroup*>();
}

RibbonBar::Tab* RibbonBar::CurrentTab() {
  for (Tab& tab : tabs_)
    if (tab.Page == currentWidget()) return &tab;
  return nullptr;
}

void RibbonBar::PlaceCurrentTab() {
  Tab* t = CurrentTab();
  if (!t) return;
  // The row holds the groups in order, then the stretch.
  for (int i = 0; i < t->Groups.size(); ++i) {
    RibbonGroup* g = t->Groups[i];
    // Removing and inserting at index i puts the groups in list order and takes a shared group
    // back from another tab's page.
    t->Row->removeWidget(g);
    t->Row->insertWidget(i, g);
    g->Place();
    g->show();
  }
  FitCurrentTab();
}

int RibbonBar::NeededWidth() {
  Tab* t = CurrentTab();
  if (!t) return 0;
  // The groups' layouts are invalidated first so the measurement reflects their present compact
  // state.
  for (RibbonGroup* g : t->Groups) g->Invalidate();
  t->Row->invalidate();
  return t->Row->totalMinimumSize().width();
}

void RibbonBar::FitCurrentTab() {
  Tab* t = CurrentTab();
  // fitting_ stops a nested fit, since changing the window's minimum width can resize the ribbon
  // while fitting runs.
  if (!t || fitting_) return;
  fitting_ = true;
  QWidget* top = window();
  // A ribbon that is itself the top-level window has no other window to widen.
  if (top == this) top = nullptr;
  // The least the tab can need (each group in its narrower form; a group with one long caption
  // may need more room compact): the window is kept at least that wide, as its layout takes only
  // the height of a menu widget into account.
  for (RibbonGroup* g : t->Groups) g->SetCompact(false);
  // Each group is tried compact against the arrangement so far and kept compact only when that
  // lowers the need; a group whose long caption is wider in compact form stays large.
  for (RibbonGroup* g : t->Groups) {
    if (!g->CanBeCompact()) continue;
    const int large = NeededWidth();
    g->SetCompact(true);
    if (NeededWidth() >= large) g->SetCompact(false);
  }
  const int least = NeededWidth();
  // A zero need leaves the window's minimum width alone, and an unchanged value is not set again.
  if (top && least > 0 && top->minimumWidth() != least) top->setMinimumWidth(least);
  // The room (the ribbon spans the window; before the window is laid out its width tells). While
  // the tab is too wide, the group whose compact form saves the most becomes compact.
  const int room = top ? top->width() : width();
  // The second pass starts with every group large again, so the tab stays large whenever it fits.
  for (RibbonGroup* g : t->Groups) g->SetCompact(false);
  // Greedy example: room 600, need 700; compacting A would give 620 and B 650, so A becomes
  // compact; then compacting B gives 570 and the loop ends.
  for (int need = NeededWidth(); need > room;) {
    RibbonGroup* best = nullptr;
    int bestNeed = need;
    for (RibbonGroup* g : t->Groups) {
      if (g->Compact() || !g->CanBeCompact()) continue;
      g->SetCompact(true);
      const int n = NeededWidth();
      g->SetCompact(false);
      if (n < bestNeed) best = g, bestNeed = n;
    }
    // When no remaining group lowers the need, the loop stops even though the tab is still wider
    // than the room.
    if (!best) break;
    best->SetCompact(true);
    need = bestNeed;
  }
  // Measuring settles the layouts' sizes without placing anything: they place their items again.
  for (RibbonGroup* g : t->Groups) g->Invalidate();
  t->Row->invalidate();
  fitting_ = false;
}

void RibbonBar::resizeEvent(QResizeEvent* Event) {
  QTabWidget::resizeEvent(Event);
  // Every resize refits, so groups become large again when the window widens.
  FitCurrentTab();
}

QString RibbonBar::StripAmpersands(const QString& Caption) {
  // A single ampersand is dropped and a doubled one becomes a literal ampersand: "Save && &Load"
  // becomes "Save & Load"; a trailing lone ampersand is dropped too.
  QString out;
  for (qsizetype i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == QLatin1Char('&')) {
      if (i + 1 < Caption.size() && Caption[i + 1] == QLatin1Char('&')) out += QLatin1Char('&'), ++i;
      continue;
    }
    out += Caption[i];
  }
  return out;
}

QAction* RibbonBar::NewAction(QObject* Owner, const QString& Name, const QString& Caption,
                              const QKeySequence& Shortcut) {
  auto* a = new QAction(Caption, Owner);
  a->setObjectName(Name);
  a->setToolTip(StripAmpersands(Caption));
  // The icon text keeps the ampersands; the large buttons show it, and the length test in
  // WrapCaption strips them before counting.
  a->setIconText(Caption);
  if (!Shortcut.isEmpty()) a->setShortcut(Shortcut);
  return a;
}

void RibbonBar::SetColorScheme(int Scheme) {
  // Any value other than 0 or 1 selects the dark scheme, both for the name and for the colours
  // below.
  scheme_ = Scheme == 0 ? QStringLiteral("Blue") : Scheme == 1 ? QStringLiteral("Silver") : QStringLiteral("Black");
  QString back, fore, frame;
  if (Scheme == 0) {
    back = QStringLiteral("#dfe9f5"), fore = QStringLiteral("#15428b"), frame = QStringLiteral("#a5c0e0");
  } else if (Scheme == 1) {
    back = QStringLiteral("#eceef2"), fore = QStringLiteral("#303030"), frame = QStringLiteral("#b6bac0");
  } else {
    back = QStringLiteral("#3b3b3b"), fore = QStringLiteral("#f0f0f0"), frame = QStringLiteral("#5a5a5a");
  }
  // The disabled button colour is the same grey in every scheme.
  setStyleSheet(QStringLiteral("RibbonBar > QWidget, RibbonGroup { background: %1; color: %2; }"
                               "RibbonGroup { border: 1px solid %3; border-radius: 3px; }"
                               "RibbonGroup QLabel, RibbonGroup QToolButton { color: %2; }"
                               "RibbonGroup QToolButton:disabled { color: #8c8c8c; }")
                    .arg(back, fore, frame));
}
