#pragma once
// The scan tab's editor: an image view of the selected page with a mouse selection, rotation,
// cropping and an undo history of at most 5 steps, each with its caption. The editor holds the
// page it shows (or only a picture, such as the placeholder, when no page is shown); every edit,
// undo and redo hands the new page on through PageEdited, so the window stores it back into the
// page list.
//
// Showing another page clears the undo and redo history, so an undo can never write one page's
// picture over another page.
#include <QImage>

#include "app/core/PageBitmap.h"
#include "app/ui/ImageView.h"

class QUndoStack;

class ScanEditor : public ImageView {
  Q_OBJECT
 public:
  explicit ScanEditor(QWidget* Parent = nullptr);
  ~ScanEditor() override;

  // Shows Page (the history starts afresh); Shown, when not null, is its picture made already.
  void ShowPage(PageBitmap Page, const QImage& Shown = QImage());
  // Shows a picture that is not a page (the placeholder); no edits apply to it.
  void ShowPicture(const QImage& Picture);
  bool HasPage() const { return hasPage_; }
  const PageBitmap& Page() const { return page_; }

  QUndoStack* UndoStack() const { return undo_; }
  void ClearHistory();

  // Edits of the shown page (nothing without one). Crop needs a selection: false when there is
  // none (nothing changes then).
  void Rotate(bool Clockwise);
  bool CropToSelection();
  void Undo();
  void Redo();
  // The selection of the shown picture, or all of it when nothing is selected; a null image when
  // nothing is shown.
  QImage SelectionImage() const;

  // Sets the page (for the history's steps).
  void ApplyPage(const PageBitmap& Page);

 signals:
  // The shown page changed by an edit, an undo or a redo.
  void PageEdited(const PageBitmap& Page);
  // The history changed (to refresh the Undo and Redo buttons).
  void HistoryChanged();

 private:
  PageBitmap page_;
  bool hasPage_ = false;
  QUndoStack* undo_;
};
