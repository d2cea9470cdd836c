/*
 * Turns a QTreeWidget into the merge list and keeps each row's file path for reading back in
 * order. SetupMergeGrid hides the header and every column but the first, where TMergeSlideDelegate
 * paints a whole slide: the picture from column 0, then the four text columns as lines.
 * AppendMergeRow fills those columns from the file's information and stores the full path in
 * column 0 under kPathRole, which MergeRowPaths reads top to bottom. Dragging rows is set up as
 * the view's internal move, but TMergeDropFilter on the viewport handles every drop itself through
 * MoveSelectedMergeRows.
 */
#include "app/ui/MergeGrid.h"

#include <algorithm>

#include <QApplication>
#include <QDateTime>
#include <QDropEvent>
#include <QMimeData>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTreeWidget>

namespace {
// Role of column 0 that holds the path exactly as given to AppendMergeRow; MergeRowPaths reads it
// back.
constexpr int kPathRole = Qt::UserRole;

// Rows dropped inside the grid are moved here, before the row under the drop point (after it in
// its lower half), and the drop is answered as a copy so the view removes nothing afterwards.
class TMergeDropFilter : public QObject {
 public:
  // Parented to the grid, so the filter is destroyed with it.
  explicit TMergeDropFilter(QTreeWidget* Grid) : QObject(Grid), grid_(Grid) {
    setObjectName(QStringLiteral("MergeDropFilter"));
  }
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(Event);
    // A drop counts as inside when it comes from the grid, or has no source widget but carries the
    // format item views use for dragged rows.
    const bool inside = drop->source() == grid_ ||
                        (drop->source() == nullptr && drop->mimeData() &&
                         drop->mimeData()->hasFormat(QStringLiteral("application/x-qabstractitemmodeldatalist")));
    // Anything else, such as files dragged in from elsewhere, is refused and consumed, so the
    // view's own drop handling never sees it.
    if (!inside) {
      drop->ignore();
      return true;
    }
    const QPoint at = drop->position().toPoint();
    QTreeWidgetItem* under = grid_->itemAt(at);
    // Example with 5 rows: a drop in the lower half of row 2 gives 3, one in its upper half gives
    // 2, and one below the last row (no item under it) gives 5, the end.
    int before = grid_->topLevelItemCount();
    if (under) {
      before = grid_->indexOfTopLevelItem(under);
      if (at.y() > grid_->visualItemRect(under).center().y()) ++before;
    }
    MoveSelectedMergeRows(grid_, before);
    // The rows were already moved above; a move answer would let the view remove the dragged rows
    // a second time.
    drop->setDropAction(Qt::CopyAction);
    if (drop->dropAction() == Qt::CopyAction) drop->accept();
    else drop->ignore();  // never answered as a move
    grid_->viewport()->update();
    // Consumed in every case, so the view's own drop code never runs.
    return true;
  }

 private:
  QTreeWidget* grid_;
};
// Indexed by column number; the paint loop starts at column 1, so entry 0 is never drawn.
const char* const kPrefixes[] = {"", "File Name:  ", "Path:  ", "Size:  ", "Date:  "};
}  // namespace

// Example: 1572864 bytes is 1.5 MiB and gives "1.50 M", or "1,50 M" where the locale writes a
// comma. The text holds only one dot, the decimal point.
QString MergeSizeText(qint64 Bytes) {
  QString text = QString::asprintf("%4.2f M", double(Bytes) / 1024 / 1024);
  const QString point = QLocale().decimalPoint();
  if (point != QLatin1String(".")) text.replace(QLatin1Char('.'), point);
  return text;
}

// Every length scales with Size. For Size 64 the page is about 46 wide and 59 tall, centred, and
// its folded corner is 12.8 on each side.
QPixmap MergePdfPicture(int Size) {
  QPixmap pm(Size, Size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = Size * 0.72, h = Size * 0.92, x = (Size - w) / 2, y = (Size - h) / 2, fold = Size * 0.2;
  QPainterPath page;
  page.moveTo(x, y);
  page.lineTo(x + w - fold, y);
  page.lineTo(x + w, y + fold);
  page.lineTo(x + w, y + h);
  page.lineTo(x, y + h);
  page.closeSubpath();
  p.setPen(QPen(QColor(90, 90, 90), 1.5));
  p.setBrush(Qt::white);
  p.drawPath(page);
  // The crease of the folded corner: down from the top edge, then across to the right edge.
  p.drawLine(QPointF(x + w - fold, y), QPointF(x + w - fold, y + fold));
  p.drawLine(QPointF(x + w - fold, y + fold), QPointF(x + w, y + fold));
  // The red band sticks out 6% of Size past each side of the page and covers 55% to 80% of its
  // height; its text is 75% of the band's height in pixels.
  const QRectF band(x - Size * 0.06, y + h * 0.55, w + Size * 0.12, h * 0.25);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 30, 30));
  p.drawRect(band);
  QFont f = QApplication::font();
  f.setBold(true);
  f.setPixelSize(int(band.height() * 0.75));
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(band, Qt::AlignCenter, QStringLiteral("PDF"));
  return pm;
}

// Columns 1 to 4 are hidden but keep their text, which the delegate reads from column 0's
// siblings.
void SetupMergeGrid(QTreeWidget* Grid) {
  Grid->setColumnCount(5);
  Grid->setHeaderLabels({QStringLiteral("Image"), QStringLiteral("File Name"), QStringLiteral("Path"),
                         QStringLiteral("Size"), QStringLiteral("Date")});
  Grid->setHeaderHidden(true);
  for (int c = NxTextColumnFileMinName; c <= NxTextColumnDate; ++c) Grid->setColumnHidden(c, true);
  Grid->setRootIsDecorated(false);
  Grid->setItemsExpandable(false);
  Grid->setUniformRowHeights(true);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Grid->setDragEnabled(true);
  Grid->setAcceptDrops(true);
  Grid->setDropIndicatorShown(true);
  Grid->setDragDropMode(QAbstractItemView::InternalMove);
  Grid->setDefaultDropAction(Qt::MoveAction);
  Grid->setAlternatingRowColors(true);
  Grid->setItemDelegate(new TMergeSlideDelegate(Grid));
  // Only the root accepts drops, so rows can be dropped between rows or after the last one; rows
  // themselves are not drop targets, so nothing nests.
  Grid->invisibleRootItem()->setFlags(Grid->invisibleRootItem()->flags() | Qt::ItemIsDropEnabled);
  // Drops are delivered to the viewport, not to the tree widget itself, so the filter is installed
  // there.
  Grid->viewport()->installEventFilter(new TMergeDropFilter(Grid));
}

// Column 1 holds File as given, column 2 its absolute folder. The date is kept twice: as locale
// text for drawing and as the QDateTime in Qt::UserRole.
QTreeWidgetItem* AppendMergeRow(QTreeWidget* Grid, const QString& File) {
  const QFileInfo info(File);
  auto* item = new QTreeWidgetItem;
  // Rows are read-only and never take a dropped row inside them.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren);
  QString folder = info.absolutePath();
  // The folder always ends in one slash: a root that already ends in one is left as it is.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  item->setData(NxImageColumnImage, Qt::DecorationRole, MergePdfPicture(64));
  item->setText(NxTextColumnFileMinName, File);
  item->setText(NxTextColumnPath, folder);
  item->setText(NxTextColumnSize, MergeSizeText(info.size()));
  item->setText(NxTextColumnDate, QLocale().toString(info.lastModified(), QLocale::ShortFormat));
  item->setData(NxTextColumnDate, Qt::UserRole, info.lastModified());
  item->setData(NxImageColumnImage, kPathRole, File);
  Grid->addTopLevelItem(item);
  return item;
}

// Returns -1 and changes nothing when no row is selected.
int MoveSelectedMergeRows(QTreeWidget* Grid, int Before) {
  QList<int> rows;
  for (QTreeWidgetItem* item : Grid->selectedItems()) rows << Grid->indexOfTopLevelItem(item);
  std::sort(rows.begin(), rows.end());
  if (rows.isEmpty()) return -1;
  QList<QTreeWidgetItem*> moved;
  // Rows are taken from the bottom up, so the indexes still to be taken stay valid; each one above
  // Before moves the target up one. Example: rows A to E, B and D selected, Before 5: taking D
  // gives 4, taking B gives 3, and A C E plus B D gives A C E B D, returning 3.
  for (int i = int(rows.size()) - 1; i >= 0; --i) {
    if (rows[i] < Before) --Before;
    moved.prepend(Grid->takeTopLevelItem(rows[i]));
  }
  // Keeps a Before beyond the row count (or below 0) inside the list.
  Before = std::clamp(Before, 0, Grid->topLevelItemCount());
  Grid->insertTopLevelItems(Before, moved);
  Grid->clearSelection();
  for (QTreeWidgetItem* item : moved) item->setSelected(true);
  // NoUpdate keeps the current item from collapsing the selection to one row.
  Grid->setCurrentItem(moved.front(), 0, QItemSelectionModel::NoUpdate);
  return Before;
}

QStringList MergeRowPaths(const QTreeWidget* Grid) {
  QStringList paths;
  for (int i = 0; i < Grid->topLevelItemCount(); ++i)
    paths << Grid->topLevelItem(i)->data(NxImageColumnImage, kPathRole).toString();
  return paths;
}

// Paints the whole row in column 0, the only visible one.
void TMergeSlideDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  QStyleOptionViewItem opt(Option);
  initStyleOption(&opt, Index);
  const QWidget* w = opt.widget;
  QStyle* style = w ? w->style() : QApplication::style();
  // The slide spans the row: background and selection first, without the cell's own text.
  opt.text.clear();
  // Cleared so the style draws only the background and selection, not column 0's own icon and
  // text.
  opt.icon = QIcon();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, Painter, w);
  Painter->save();
  const QRect r = opt.rect.adjusted(6, 4, -6, -4);
  const QPixmap pic = Index.data(Qt::DecorationRole).value<QPixmap>();
  // Example: a 90-pixel row leaves r 82 tall, so the picture is 64 square, centred vertically, and
  // each of the four lines is 20 tall, starting 74 pixels right of r's left edge.
  const int side = std::min(64, r.height());
  if (!pic.isNull()) Painter->drawPixmap(QRect(r.left(), r.top() + (r.height() - side) / 2, side, side), pic);
  const QColor ink = opt.state & QStyle::State_Selected ? opt.palette.color(QPalette::HighlightedText)
                                                         : opt.palette.color(QPalette::Text);
  Painter->setPen(ink);
  const int lineH = r.height() / 4;
  for (int c = NxTextColumnFileMinName; c <= NxTextColumnDate; ++c) {
    QFont f = opt.font;
    f.setBold(c == NxTextColumnFileMinName);
    Painter->setFont(f);
    const QRect line(r.left() + side + 10, r.top() + (c - 1) * lineH, r.width() - side - 10, lineH);
    // Eliding in the middle keeps both the start and the end of a long path in view.
    const QString text = QString::fromLatin1(kPrefixes[c]) + Index.sibling(Index.row(), c).data().toString();
    Painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(f).elidedText(text, Qt::ElideMiddle, line.width()));
  }
  Painter->restore();
}

QSize TMergeSlideDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  // Only the height is fixed; the width comes from the base class.
  QSize s = QStyledItemDelegate::sizeHint(Option, Index);
  s.setHeight(MergeSlideHeight);
  return s;
}
