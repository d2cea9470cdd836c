#pragma once
// The merge list of the "PDF Merge" tab over a QTreeWidget: read-only rows of 90 pixels drawn as
// slides (the PDF picture, then "File Name:  ", "Path:  ", "Size:  " and "Date:  " lines), whole
// rows selected, several at once, moved by dragging. The columns keep the values; the first one
// draws the slide.
#include <QStringList>
#include <QStyledItemDelegate>

class QTreeWidget;
class QTreeWidgetItem;

// Column positions (the names of the grid's columns).
enum TMergeColumn {
  NxImageColumnImage = 0,
  NxTextColumnFileMinName = 1,
  NxTextColumnPath = 2,
  NxTextColumnSize = 3,
  NxTextColumnDate = 4,
};
constexpr int MergeSlideHeight = 90;

// Makes Grid the merge grid (columns, delegate, selection and drag settings).
void SetupMergeGrid(QTreeWidget* Grid);
// Appends a row for File (the caller has checked it); the row.
QTreeWidgetItem* AppendMergeRow(QTreeWidget* Grid, const QString& File);
// Moves the selected rows (in their order) before row Before (the row count: to the end), keeps
// them selected and gives the first one's new row.
int MoveSelectedMergeRows(QTreeWidget* Grid, int Before);
// The full paths of the rows, top to bottom.
QStringList MergeRowPaths(const QTreeWidget* Grid);
// The size text of a file: mebibytes with "%4.2f M" and the locale's decimal separator.
QString MergeSizeText(qint64 Bytes);
// Picture 0 of the merge image list: a PDF page symbol.
QPixmap MergePdfPicture(int Size);

class TMergeSlideDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};
