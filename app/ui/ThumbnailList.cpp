/*
 * Keeps the scanned pages of a list view in order. ScanPageModel holds pages_ and thumbs_ as
 * parallel vectors of the same length and order, and each change updates both inside the model's
 * begin/end notifications. ThumbnailList tracks selectionOrder_ itself from the selection signals
 * and from row removals, and emits SelectedIndexChanged only when SelectedIndex differs from
 * lastSelected_. A drop or MovePage builds a permutation and reorders the model while reordering_
 * is set, so the reset does not clear the selection order. It then reselects the moved pages at
 * their new rows through Select. dropAt_ holds the insertion point of a drag and drives the red
 * line painted over the list.
 */
#include "app/ui/ThumbnailList.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

#include "app/services/PageImages.h"

namespace {

// The drag carries no data. The pages that move are the list's own selection, which is why drops
// are accepted only from this widget.
const char* const kDragMime = "application/x-orvelpdf-scan-pages";

// A page that gives a null image gets a null pixmap. Others are fitted into 170 x 170 keeping
// their shape; for example, 2480 x 3508 becomes 120 x 170.
QPixmap Thumbnail(const PageBitmap& Page) {
  const QImage img = PageToImage(Page);
  if (img.isNull()) return {};
  return QPixmap::fromImage(img.scaled(ScanPageModel::ThumbnailSide, ScanPageModel::ThumbnailSide, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation));
}

// Each thumbnail centred in its cell on a white sheet with a thin frame; selected ones in a
// thick frame of the highlight colour, the current one also with its page number highlighted.
class ThumbnailDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // 16 wider and 12 taller than the thumbnail, the same as the grid size the view sets, so each
    // cell is 186 x 182.
    return {ScanPageModel::ThumbnailSide + 16, ScanPageModel::ThumbnailSide + 12};
  }
  void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const QPixmap pix = Index.data(Qt::DecorationRole).value<QPixmap>();
    const QRect cell = Option.rect;
    const QSize size = pix.size();
    // Centres the pixmap in its cell: a 120 x 170 pixmap in a 186 x 182 cell at the origin starts
    // at (33, 6).
    const QRect r(cell.x() + (cell.width() - size.width()) / 2, cell.y() + (cell.height() - size.height()) / 2,
                  size.width(), size.height());
    P->save();
    const bool selected = Option.state & QStyle::State_Selected;
    if (selected) P->fillRect(cell.adjusted(2, 1, -2, -1), Option.palette.color(QPalette::Highlight).lighter(170));
    P->drawPixmap(r.topLeft(), pix);
    P->setPen(QPen(selected ? Option.palette.color(QPalette::Highlight) : QColor(160, 160, 160), selected ? 3 : 1));
    P->setBrush(Qt::NoBrush);
    // A selected frame lies 2 pixels outside the picture. An unselected one is drawn on the
    // picture's last row and column, hence the -1.
    P->drawRect(selected ? r.adjusted(-2, -2, 1, 1) : r.adjusted(0, 0, -1, -1));
    // The page number in the bottom right corner.
    const QString number = QString::number(Index.row() + 1);
    QFont f = P->font();
    f.setBold(true);
    P->setFont(f);
    // A 24 x 16 tag whose right and bottom edges lie 2 pixels inside the picture's.
    const QRect tag(r.right() - 26, r.bottom() - 18, 24, 16);
    P->fillRect(tag, selected ? Option.palette.color(QPalette::Highlight) : QColor(90, 90, 90));
    P->setPen(Qt::white);
    P->drawText(tag, Qt::AlignCenter, number);
    P->restore();
  }
};

}  // namespace

// ---- ScanPageModel ----

int ScanPageModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : Count(); }

QVariant ScanPageModel::data(const QModelIndex& Index, int Role) const {
  // Invalid indexes and rows past the end give an empty QVariant.
  if (!Index.isValid() || Index.row() >= Count()) return {};
  if (Role == Qt::DecorationRole) return thumbs_[size_t(Index.row())];
  if (Role == Qt::ToolTipRole) {
    const PageBitmap& p = pages_[size_t(Index.row())].Image;
    // One-based page number with the bitmap's size in pixels, for example "Page 3: 2480 x 3508".
    return tr("Page %1: %2 x %3").arg(Index.row() + 1).arg(p.Width()).arg(p.Height());
  }
  return {};
}

Qt::ItemFlags ScanPageModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  // Every valid item is draggable, so the view starts drags from any of them.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

void ScanPageModel::Append(PageBitmap Image) {
  beginInsertRows(QModelIndex(), Count(), Count());
  // The thumbnail is made before the image is moved into pages_.
  thumbs_.push_back(Thumbnail(Image));
  pages_.push_back({std::move(Image), TIEPageParams()});
  endInsertRows();
}

void ScanPageModel::SetImage(int Index, PageBitmap Image) {
  if (Index < 0 || Index >= Count()) return;
  thumbs_[size_t(Index)] = Thumbnail(Image);
  pages_[size_t(Index)].Image = std::move(Image);
  emit dataChanged(index(Index), index(Index));
}

void ScanPageModel::Remove(int Index) {
  if (Index < 0 || Index >= Count()) return;
  beginRemoveRows(QModelIndex(), Index, Index);
  // Both vectors shrink before endRemoveRows, so the view's rowsRemoved handler already sees the
  // new count.
  pages_.erase(pages_.begin() + Index);
  thumbs_.erase(thumbs_.begin() + Index);
  endRemoveRows();
}

void ScanPageModel::Clear() {
  beginResetModel();
  pages_.clear();
  thumbs_.clear();
  endResetModel();
}

void ScanPageModel::Reorder(const std::vector<int>& Order) {
  // Order must name each old position 0..Count-1 once, and only its length is checked. With pages
  // A, B, C, the order {2, 0, 1} gives C, A, B.
  if (int(Order.size()) != Count()) return;
  std::vector<ScanPage> pages;
  std::vector<QPixmap> thumbs;
  for (int k : Order) {
    pages.push_back(std::move(pages_[size_t(k)]));
    thumbs.push_back(std::move(thumbs_[size_t(k)]));
  }
  // Sent as a reset, not as row moves. The list sets reordering_ around this call so its reset
  // handler keeps the selection order, which the caller remaps itself.
  beginResetModel();
  pages_ = std::move(pages);
  thumbs_ = std::move(thumbs);
  endResetModel();
}

// ---- ThumbnailList ----

ThumbnailList::ThumbnailList(QWidget* Parent) : QListView(Parent), model_(new ScanPageModel(this)) {
  setModel(model_);
  setItemDelegate(new ThumbnailDelegate(this));
  setViewMode(QListView::IconMode);
  setFlow(QListView::TopToBottom);
  setWrapping(false);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setIconSize(QSize(ScanPageModel::ThumbnailSide, ScanPageModel::ThumbnailSide));
  setGridSize(QSize(ScanPageModel::ThumbnailSide + 16, ScanPageModel::ThumbnailSide + 12));
  setSpacing(0);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);  // drags of the selected thumbnails (startDrag), drops handled here
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
  // One cell plus both frames, a vertical scroll bar and 4 pixels, so the single column never
  // needs horizontal scrolling.
  setFixedWidth(ScanPageModel::ThumbnailSide + 16 + 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ThumbnailList::OnSelectionChanged);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { EmitIfSelectedChanged(); });
  // A reset from Clear forgets the selection order. During a reorder the order is kept, and the
  // caller rebuilds it.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    if (!reordering_) {
      selectionOrder_.clear();
      EmitIfSelectedChanged();
    }
  });
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int First, int Last) {
    // Positions after the removed rows move up.
    std::vector<int> kept;
    for (int r : selectionOrder_)
      if (r < First) kept.push_back(r);
      else if (r > Last) kept.push_back(r - (Last - First + 1));
    // For example, removing rows 2..3 keeps 1, drops 2 and 3, and turns 5 into 3.
    selectionOrder_ = kept;
    EmitIfSelectedChanged();
  });
}

int ThumbnailList::SelectedIndex() const {
  const QModelIndex cur = currentIndex();
  // The current item counts only while it is selected; otherwise the last entry of the selection
  // order is used.
  if (cur.isValid() && selectionModel()->isSelected(cur)) return cur.row();
  return selectionOrder_.empty() ? -1 : selectionOrder_.back();
}

void ThumbnailList::OnSelectionChanged(const QItemSelection& Selected, const QItemSelection& Deselected) {
  if (reordering_) return;
  for (const QModelIndex& i : Deselected.indexes())
    selectionOrder_.erase(std::remove(selectionOrder_.begin(), selectionOrder_.end(), i.row()), selectionOrder_.end());
  QModelIndexList added = Selected.indexes();
  // Rows selected together, as by a shift range, are appended in ascending order, so the highest
  // one counts as latest. Rows already listed are not added twice.
  std::sort(added.begin(), added.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& i : added)
    if (std::find(selectionOrder_.begin(), selectionOrder_.end(), i.row()) == selectionOrder_.end())
      selectionOrder_.push_back(i.row());
  EmitIfSelectedChanged();
}

void ThumbnailList::EmitIfSelectedChanged() {
  if (reordering_) return;
  const int now = SelectedIndex();
  // lastSelected_ starts at -2, so the first call emits even when nothing is selected (-1).
  if (now == lastSelected_) return;
  lastSelected_ = now;
  emit SelectedIndexChanged(now);
}

void ThumbnailList::Select(const std::vector<int>& Rows, int Current) {
  // Keeps the selection signals fired below from editing selectionOrder_, which this method
  // rebuilds in the order of Rows. Rows out of range are skipped.
  reordering_ = true;
  selectionModel()->clearSelection();
  selectionOrder_.clear();
  for (int r : Rows)
    if (r >= 0 && r < Count()) {
      selectionModel()->select(model_->index(r), QItemSelectionModel::Select);
      selectionOrder_.push_back(r);
    }
  if (Current >= 0 && Current < Count())
    selectionModel()->setCurrentIndex(model_->index(Current), QItemSelectionModel::NoUpdate);
  else
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  reordering_ = false;
  // The selected image is now another page (or the same page at another place): show it anew.
  lastSelected_ = -2;
  EmitIfSelectedChanged();
}

void ThumbnailList::SelectIndex(int Index) {
  // An index out of range clears the selection.
  if (Index < 0 || Index >= Count()) Select({}, -1);
  else {
    Select({Index}, Index);
    scrollTo(model_->index(Index));
  }
}

void ThumbnailList::MoveSelectedTo(int InsertionPoint) {
  if (selectionOrder_.empty()) return;
  const int n = Count();
  std::vector<int> identity(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) identity[size_t(i)] = i;
  // Copied before the reorder, because Select clears selectionOrder_ later.
  const std::vector<int> selected = selectionOrder_;
  const int current = SelectedIndex();
  const std::vector<int> order = MoveToInsertionPoint(identity, selected, InsertionPoint);
  std::vector<int> newPos(static_cast<size_t>(n), 0);
  // Inverts the order: newPos[old] is the new row. For example, the order {1, 2, 0} gives
  // newPos[1] = 0, newPos[2] = 1 and newPos[0] = 2.
  for (int k = 0; k < n; ++k) newPos[size_t(order[size_t(k)])] = k;
  reordering_ = true;
  model_->Reorder(order);
  reordering_ = false;
  std::vector<int> rows;
  for (int s : selected) rows.push_back(newPos[size_t(s)]);
  // The moved pages stay selected in their earlier selection order, and the current page follows
  // its page.
  Select(rows, current >= 0 ? newPos[size_t(current)] : -1);
}

void ThumbnailList::MovePage(int From, int To) {
  const int n = Count();
  // An index out of range, or a move onto itself, does nothing.
  if (From < 0 || From >= n || To < 0 || To >= n || From == To) return;
  std::vector<int> identity(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) identity[size_t(i)] = i;
  reordering_ = true;
  model_->Reorder(MoveItem(identity, From, To));
  reordering_ = false;
  Select({To}, To);
  scrollTo(model_->index(To));
}

int ThumbnailList::InsertionPointAt(const QPoint& ViewportPos) const {
  const QModelIndex i = indexAt(ViewportPos);
  if (i.isValid()) {
    const QRect r = visualRect(i);
    // A point in a thumbnail's upper half inserts before it, and one in its lower half inserts
    // after it; for example, below the centre of row 2 gives 3.
    return ViewportPos.y() < r.center().y() ? i.row() : i.row() + 1;
  }
  // Between or after the thumbnails: before the first item below the point.
  for (int k = 0; k < Count(); ++k)
    if (ViewportPos.y() < visualRect(model_->index(k)).center().y()) return k;
  // Below every thumbnail's centre, so the pages go to the end.
  return Count();
}

void ThumbnailList::startDrag(Qt::DropActions) {
  // Pressing on a selected thumbnail keeps the selection until the button is released (the view
  // selects on mouse up while drags are enabled), so all the selected thumbnails go.
  if (selectionOrder_.empty()) return;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(kDragMime, QByteArray());
  drag->setMimeData(mime);
  const QPixmap thumb = model_->data(model_->index(selectionOrder_.front()), Qt::DecorationRole).value<QPixmap>();
  if (!thumb.isNull()) drag->setPixmap(thumb.scaled(64, 64, Qt::KeepAspectRatio));
  // exec returns after the drop, when dropEvent has already moved the pages; the insertion line is
  // hidden afterwards.
  drag->exec(Qt::MoveAction);
  dropAt_ = -1;
  viewport()->update();
}

void ThumbnailList::dragEnterEvent(QDragEnterEvent* Event) {
  // Only drags of this list's own thumbnails.
  if (Event->source() == this && Event->mimeData()->hasFormat(kDragMime)) {
    Event->setDropAction(Qt::MoveAction);
    Event->accept();
  } else {
    Event->ignore();
  }
}

void ThumbnailList::dragMoveEvent(QDragMoveEvent* Event) {
  if (Event->source() != this || !Event->mimeData()->hasFormat(kDragMime)) {
    Event->ignore();
    return;
  }
  ShowInsertionLine(InsertionPointAt(Event->position().toPoint()));
  Event->setDropAction(Qt::MoveAction);
  Event->accept();
}

void ThumbnailList::ShowInsertionLine(int InsertionPoint) {
  // Clamped to Count, so the line is drawn at most below the last page.
  dropAt_ = InsertionPoint < 0 ? -1 : std::min(InsertionPoint, Count());
  viewport()->update();
}

void ThumbnailList::dragLeaveEvent(QDragLeaveEvent* Event) {
  dropAt_ = -1;
  viewport()->update();
  QListView::dragLeaveEvent(Event);
}

void ThumbnailList::dropEvent(QDropEvent* Event) {
  if (Event->source() != this || !Event->mimeData()->hasFormat(kDragMime)) {
    Event->ignore();
    return;
  }
  const int at = InsertionPointAt(Event->position().toPoint());
  // The line is cleared before the move, so the repaint after MoveSelectedTo shows no stale line.
  dropAt_ = -1;
  Event->setDropAction(Qt::MoveAction);
  Event->accept();
  MoveSelectedTo(at);
  viewport()->update();
}

void ThumbnailList::paintEvent(QPaintEvent* Event) {
  QListView::paintEvent(Event);
  // Drawn after the base painting, so the line lies above the thumbnails. Nothing is drawn without
  // a drag or without pages.
  if (dropAt_ < 0 || Count() == 0) return;
  // A red line 2 pixels wide at the insertion point, from 10 pixels inside the thumbnail's left
  // edge to 10 pixels inside its right edge.
  QRect r;
  int y;
  if (dropAt_ < Count()) {
    r = visualRect(model_->index(dropAt_));
    y = r.top();
  } else {
    r = visualRect(model_->index(Count() - 1));
    // Past the last page, the line goes just below the last thumbnail; otherwise it is drawn on
    // the top edge of the page at dropAt_.
    y = r.bottom() + 1;
  }
  QPainter p(viewport());
  p.setPen(QPen(Qt::red, 2));
  p.drawLine(r.left() + 10, y, r.right() - 10, y);
}
