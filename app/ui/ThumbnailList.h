#pragma once
// The scan tab's page list: ScanPageModel holds the pages (picture and page parameters) in page
// order with a thumbnail of each; ThumbnailList shows them as 170 x 170 thumbnails, several
// selectable, remembers the order in which they were selected, and reorders them by dragging the
// selected thumbnails within the list (a red line shows where they will go).
#include <QAbstractListModel>
#include <QListView>
#include <QPixmap>

#include <vector>

#include "app/core/ScanPages.h"

class ScanPageModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  static constexpr int ThumbnailSide = 170;

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

  int Count() const { return int(pages_.size()); }
  const ScanPage& Page(int Index) const { return pages_[size_t(Index)]; }
  std::vector<ScanPage>& Pages() { return pages_; }
  // A new page at the end, with the default page parameters (A4, code 2).
  void Append(PageBitmap Image);
  // Replaces a page's picture (its parameters stay) and refreshes its thumbnail.
  void SetImage(int Index, PageBitmap Image);
  void Remove(int Index);
  void Clear();
  // Puts the pages into a new order: Order[k] is the old position of the page now at k.
  void Reorder(const std::vector<int>& Order);

 private:
  std::vector<ScanPage> pages_;
  std::vector<QPixmap> thumbs_;
};

class ThumbnailList : public QListView {
  Q_OBJECT
 public:
  explicit ThumbnailList(QWidget* Parent = nullptr);

  ScanPageModel* Pages() const { return model_; }
  int Count() const { return model_->Count(); }
  // The selected image: the current item when it is selected, else the latest selected one; -1
  // when nothing is selected.
  int SelectedIndex() const;
  // Selects only Index (-1 clears the selection) and makes it current.
  void SelectIndex(int Index);
  // The selected positions in the order they were selected.
  const std::vector<int>& SelectionOrder() const { return selectionOrder_; }
  // Moves the selected pages, in selection order, before InsertionPoint (0..Count), keeping them
  // selected; what a drop does.
  void MoveSelectedTo(int InsertionPoint);
  // Moves the page at From to position To and selects it there.
  void MovePage(int From, int To);
  // Where a drop at the viewport position would insert (0..Count), and the insertion point of the
  // drag in progress (-1 when none).
  int InsertionPointAt(const QPoint& ViewportPos) const;
  int DragInsertionPoint() const { return dropAt_; }
  // Shows the red insertion line before InsertionPoint (-1 hides it); what a drag over the list
  // does.
  void ShowInsertionLine(int InsertionPoint);

 signals:
  // The selected image changed (-1: none).
  void SelectedIndexChanged(int Index);

 protected:
  void startDrag(Qt::DropActions Actions) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dragLeaveEvent(QDragLeaveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  void OnSelectionChanged(const QItemSelection& Selected, const QItemSelection& Deselected);
  void EmitIfSelectedChanged();
  void Select(const std::vector<int>& Rows, int Current);

  ScanPageModel* model_;
  std::vector<int> selectionOrder_;
  int lastSelected_ = -2;
  int dropAt_ = -1;
  bool reordering_ = false;
};
