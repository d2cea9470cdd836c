#pragma once
// The commands of the tabs "PDF Merge" (the merge list and merging it into one file) and "PDF
// Split" (cutting the session's document every N pages, at its bookmarks or by a page list).
#include <QStringList>

#include <string>
#include <vector>

#include "app/ui/TabController.h"

class QAction;
class QLineEdit;
class QSpinBox;
class QTreeWidget;
struct TSplitPlan;

class TMergeSplitController : public TTabController {
  Q_OBJECT
 public:
  TMergeSplitController(const TWindowParts& Parts, QTreeWidget* Grid);
  void MakeCommands();
  // The "File List" and "PDF Merge" groups of RibbonTabPDFMerge and the "Split Settings" and
  // "PDF Split" groups of RibbonTabPDFSplit.
  void BuildGroups();

  void AddFileToMergeList(const QString& File);
  void AddFilesToMergeList(const QStringList& Files);
  void SelectMergeRow(int Row);

 private:
  void dxBarLargeButtonMergeAddClick();
  void dxBarLargeButtonMergeRemoveClick();
  void dxBarLargeButtonMergeClearClick();
  void dxBarLargeButtonMergeMoveUpClick();
  void dxBarLargeButtonMergeMoveDownClick();
  void dxBarLargeButtonMergePDFClick();
  void dxBarLargeButtonSplitPDFClick();
  void dxBarButtonSplitModeClick(QAction* Mode);
  void MoveSelected(int By);
  // Writes the files of Plan (of the document Document, open when the split was asked for) into
  // Folder as a job, once the user agreed to replace the files of an earlier split; the page list's
  // outcome is told when PageList. The folder is made for it, and taken away again when the split
  // wrote nothing into it.
  void WriteSplitFiles(const TSplitPlan& Plan, const std::u16string& Folder, bool PageList,
                       std::shared_ptr<TDocumentRef> Document);

  QTreeWidget* NextGrid;
  QAction* dxBarLargeButtonMergeAdd = nullptr;
  QAction* dxBarLargeButtonMergeRemove = nullptr;
  QAction* dxBarLargeButtonMergeClear = nullptr;
  QAction* dxBarLargeButtonMergeMoveUp = nullptr;
  QAction* dxBarLargeButtonMergeMoveDown = nullptr;
  QAction* dxBarLargeButtonMergePDF = nullptr;
  QAction* dxBarLargeButtonSplitPDF = nullptr;
  // The three split modes, exactly one checked.
  QAction* dxBarButtonSplitafterevery = nullptr;
  QAction* dxBarButtonTopbookmarks = nullptr;
  QAction* dxBarButtonPagerange = nullptr;
  QSpinBox* dxBarEditSplitafterevery = nullptr;
  QLineEdit* dxBarEditPagerange = nullptr;
};
