/*
 * Makes each rotate or crop an undo step: a PageEditCommand holds the page before and after the
 * edit. QUndoStack::push calls the step's redo at once, so pushing applies the edit through
 * ApplyPage, which emits PageEdited. Undo and redo go back through ApplyPage the same way.
 * ShowPage and ShowPicture clear the selection and the history, and every change of the stack's
 * index or clean state is passed on as HistoryChanged.
 */
#include "app/ui/ScanEditor.h"

#include <QUndoCommand>
#include <QUndoStack>

#include "app/services/PageImages.h"

namespace {

// One step of the history: the page before and after.
class PageEditCommand : public QUndoCommand {
 public:
  PageEditCommand(ScanEditor* Editor, const QString& Caption, PageBitmap Before, PageBitmap After)
      : QUndoCommand(Caption), editor_(Editor), before_(std::move(Before)), after_(std::move(After)) {}
  void undo() override { editor_->ApplyPage(before_); }
  // push calls this right away, so the edit is applied when it is pushed, not later.
  void redo() override { editor_->ApplyPage(after_); }

 private:
  ScanEditor* editor_;
  PageBitmap before_, after_;
};

}  // namespace

ScanEditor::ScanEditor(QWidget* Parent) : ImageView(Parent), undo_(new QUndoStack(this)) {
  // The stack drops its oldest steps beyond 5, so at most five edits can be undone.
  undo_->setUndoLimit(5);
  connect(undo_, &QUndoStack::indexChanged, this, [this] { emit HistoryChanged(); });
  connect(undo_, &QUndoStack::cleanChanged, this, [this] { emit HistoryChanged(); });
}

// The history is a child widget's sibling object: it goes after this part of the editor, so its
// signals must not reach the editor any more.
ScanEditor::~ScanEditor() { disconnect(undo_, nullptr, this, nullptr); }

void ScanEditor::ClearHistory() {
  undo_->clear();
  emit HistoryChanged();
}

void ScanEditor::ShowPage(PageBitmap Page, const QImage& Shown) {
  ClearSelection();
  // Page now owns the previous page and frees it when this call returns.
  std::swap(page_, Page);  // the page shown before goes with Page
  hasPage_ = true;
  SetImage(Shown.isNull() ? PageToImage(page_) : Shown);
  ClearHistory();
}

void ScanEditor::ShowPicture(const QImage& Picture) {
  ClearSelection();
  page_ = PageBitmap();
  hasPage_ = false;
  SetImage(Picture);
  ClearHistory();
}

void ScanEditor::ApplyPage(const PageBitmap& Page) {
  page_ = Page;
  hasPage_ = true;
  // The zoom is read before SetImage and set again after it, so an edit keeps the view's zoom.
  const double zoom = Zoom();
  SetImage(PageToImage(page_));
  SetZoom(zoom);
  emit PageEdited(page_);
}

void ScanEditor::Rotate(bool Clockwise) {
  if (!hasPage_ || page_.Empty()) return;
  undo_->push(new PageEditCommand(this, Clockwise ? tr("Rotate CW") : tr("Rotate ACW"), page_, page_.Rotated90(Clockwise)));
}

bool ScanEditor::CropToSelection() {
  const QRect sel = SelectionRect();
  if (sel.isEmpty()) return false;
  // A selection with no page still counts as a crop request (true), so callers report a missing
  // selection only.
  if (!hasPage_ || page_.Empty()) return true;
  PageBitmap cropped = page_.Cropped({sel.x(), sel.y(), sel.width(), sel.height()});
  ClearSelection();
  // The selection is already cleared here; an empty result adds no history step and leaves the
  // page as it was.
  if (cropped.Empty()) return true;
  undo_->push(new PageEditCommand(this, tr("Crop"), page_, std::move(cropped)));
  return true;
}

void ScanEditor::Undo() {
  if (undo_->canUndo()) undo_->undo();
}

void ScanEditor::Redo() {
  if (undo_->canRedo()) undo_->redo();
}

QImage ScanEditor::SelectionImage() const {
  if (IsEmpty()) return {};
  const QRect sel = SelectionRect();
  // With no selection the whole shown picture is returned.
  return sel.isEmpty() ? CurrentImage() : CurrentImage().copy(sel);
}
