// The commands of the main window's Merge and split area: the merge list of the "PDF Merge" tab
// and the three ways of cutting the open document on the "PDF Split" tab.
#include <QAbstractItemModel>
#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>
#include <QActionGroup>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include "app/core/ConvertJobs.h"
#include "app/core/ConvertTables.h"
#include "app/core/MergeList.h"
#include "app/core/SplitJobs.h"
#include "app/services/BusyCursor.h"
#include "app/ui/FormMain.h"
#include "app/ui/MergeGrid.h"
#include "app/ui/ResponsiveWork.h"
#include "app/ui/RibbonBar.h"
#include "engine/api/OrvelPDF.h"

namespace {

// Q and U convert between the engine's UTF-16 strings and Qt strings.
QString Q(const std::u16string& S) { return QString::fromStdU16String(S); }
std::u16string U(const QString& S) { return S.toStdU16String(); }

// Image 0 (the chosen mode) and image 1 of the split mode buttons.
QIcon ModeIcon(bool Chosen) {
  // A 16 by 16 radio-style mark: an open ring 11 wide from (2.5, 2.5), and for the chosen mode a
  // filled dot 6 wide from (5, 5); both are centred on (8, 8).
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(70, 70, 70), 1.2));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  if (Chosen) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 110, 200));
    p.drawEllipse(QRectF(5, 5, 6, 6));
  }
  return QIcon(pm);
}

}  // namespace

void TFormMain::BuildMergeSplitGroups() {
  QStyle* st = style();
  // act makes a named ribbon action whose icon is a standard one from the window's style.
  auto act = [&](const char* Name, const char* Caption, QStyle::StandardPixmap Icon) {
    QAction* a = RibbonBar::NewAction(this, QString::fromLatin1(Name), QString::fromLatin1(Caption));
    a->setIcon(st->standardIcon(Icon));
    return a;
  };
  // "PDF Merge": File List and PDF Merge.
  dxBarLargeButtonMergeAdd = act("dxBarLargeButtonMergeAdd", "Add", QStyle::SP_FileDialogNewFolder);
  dxBarLargeButtonMergeRemove = act("dxBarLargeButtonMergeRemove", "Remove", QStyle::SP_TrashIcon);
  dxBarLargeButtonMergeClear = act("dxBarLargeButtonMergeClear", "Clear", QStyle::SP_DialogResetButton);
  dxBarLargeButtonMergeMoveUp = act("dxBarLargeButtonMergeMoveUp", "Move Up", QStyle::SP_ArrowUp);
  dxBarLargeButtonMergeMoveDown = act("dxBarLargeButtonMergeMoveDown", "Move Down", QStyle::SP_ArrowDown);
  dxBarLargeButtonMergePDF = act("dxBarLargeButtonMergePDF", "&Merge PDF", QStyle::SP_DialogApplyButton);
  const QString merge = QStringLiteral("RibbonTabPDFMerge");
  RibbonGroup* list = Ribbon->AddGroup(merge, QStringLiteral("RibbonGroupFileList"), QStringLiteral("File List"));
  // The five list commands appear in the File List group in this order.
  for (QAction* a : {dxBarLargeButtonMergeAdd, dxBarLargeButtonMergeRemove, dxBarLargeButtonMergeClear,
                     dxBarLargeButtonMergeMoveUp, dxBarLargeButtonMergeMoveDown})
    list->AddLargeButton(a);
  Ribbon->AddGroup(merge, QStringLiteral("RibbonGroupPDFMerge"), QStringLiteral("PDF Merge"))
      ->AddLargeButton(dxBarLargeButtonMergePDF);
  connect(dxBarLargeButtonMergeAdd, &QAction::triggered, this, &TFormMain::dxBarLargeButtonMergeAddClick);
  connect(dxBarLargeButtonMergeRemove, &QAction::triggered, this, &TFormMain::dxBarLargeButtonMergeRemoveClick);
  connect(dxBarLargeButtonMergeClear, &QAction::triggered, this, &TFormMain::dxBarLargeButtonMergeClearClick);
  connect(dxBarLargeButtonMergeMoveUp, &QAction::triggered, this, &TFormMain::dxBarLargeButtonMergeMoveUpClick);
  connect(dxBarLargeButtonMergeMoveDown, &QAction::triggered, this, &TFormMain::dxBarLargeButtonMergeMoveDownClick);
  connect(dxBarLargeButtonMergePDF, &QAction::triggered, this, &TFormMain::dxBarLargeButtonMergePDFClick);

  // "PDF Split": Split Settings and PDF Split.
  const QString split = QStringLiteral("RibbonTabPDFSplit");
  RibbonGroup* settings = Ribbon->AddGroup(split, QStringLiteral("RibbonGroupSplitSettings"), QStringLiteral("Split Settings"));
  // The group is exclusive, so checking one mode unchecks the other two; the split command's
  // if/else chain relies on at most one being checked.
  auto* modes = new QActionGroup(this);
  modes->setExclusive(true);
  auto mode = [&](const char* Name, const char* Caption) {
    QAction* a = RibbonBar::NewAction(this, QString::fromLatin1(Name), QString::fromLatin1(Caption));
    a->setCheckable(true);
    modes->addAction(a);
    return a;
  };
  dxBarButtonSplitafterevery = mode("dxBarButtonSplitafterevery", "Split after every ");
  dxBarButtonTopbookmarks = mode("dxBarButtonTopbookmarks", "Each bookmark");
  dxBarButtonPagerange = mode("dxBarButtonPagerange", "Page range (example: 1,3,5-10,13,16-20)");
  dxBarButtonSplitafterevery->setChecked(true);
  // The handler is called directly because setChecked does not emit the group's triggered signal,
  // and that signal is connected only further down; without this call the buttons would start with
  // no icons.
  dxBarButtonSplitModeClick(dxBarButtonSplitafterevery);
  // One row per mode: its button, then its value.
  auto row = [&](QAction* Mode, QWidget* Field) {
    auto* item = new QWidget;
    // Object names are derived from the mode's, e.g. "dxBarButtonPagerangeItem" and
    // "dxBarButtonPagerangeButton".
    item->setObjectName(Mode->objectName() + QStringLiteral("Item"));
    auto* box = new QHBoxLayout(item);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    auto* b = new QToolButton(item);
    b->setObjectName(Mode->objectName() + QStringLiteral("Button"));
    // With the action as default action, the button shows the action's text and icon and follows
    // its checked state.
    b->setDefaultAction(Mode);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    box->addWidget(b);
    if (Field) box->addWidget(Field);
    box->addStretch(1);
    settings->AddItem(item);
  };
  dxBarEditSplitafterevery = new QSpinBox;
  dxBarEditSplitafterevery->setObjectName(QStringLiteral("dxBarEditSplitafterevery"));
  dxBarEditSplitafterevery->setRange(-99999, 99999);  // no minimum of its own: the command refuses below 1
  dxBarEditSplitafterevery->setValue(10);
  dxBarEditPagerange = new QLineEdit;
  dxBarEditPagerange->setObjectName(QStringLiteral("dxBarEditPagerange"));
  // Digits, "," and "-" only (typed or pasted).
  dxBarEditPagerange->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,-]*")), dxBarEditPagerange));
  dxBarEditPagerange->setMinimumWidth(140);
  row(dxBarButtonSplitafterevery, dxBarEditSplitafterevery);
  row(dxBarButtonTopbookmarks, nullptr);
  row(dxBarButtonPagerange, dxBarEditPagerange);
  connect(modes, &QActionGroup::triggered, this, &TFormMain::dxBarButtonSplitModeClick);
  dxBarLargeButtonSplitPDF = act("dxBarLargeButtonSplitPDF", "Split PDF", QStyle::SP_DialogApplyButton);
  Ribbon->AddGroup(split, QStringLiteral("RibbonGroupPDFSplit"), QStringLiteral("PDF Split"))
      ->AddLargeButton(dxBarLargeButtonSplitPDF);
  connect(dxBarLargeButtonSplitPDF, &QAction::triggered, this, &TFormMain::dxBarLargeButtonSplitPDFClick);

  // The open document is recorded right after Load has run (its handler is connected first).
  connect(dxBarLargeButtonLoad, &QAction::triggered, this, &TFormMain::RecordOpenDocument);
  // The grid is made once the work areas exist.
  QTimer::singleShot(0, this, &TFormMain::EnsureMergeGrid);
}

void TFormMain::EnsureMergeGrid() {
  // While NextGrid is null, nothing is done and the flag stays false, so a later call tries again;
  // once set, the setup and the connection below happen only once.
  if (MergeGridReady || !NextGrid) return;
  MergeGridReady = true;
  SetupMergeGrid(NextGrid);
  // After a row was dragged the grid is refreshed.
  connect(NextGrid->model(), &QAbstractItemModel::rowsInserted, NextGrid,
          [this] { QTimer::singleShot(0, NextGrid->viewport(), qOverload<>(&QWidget::update)); });
}

void TFormMain::dxBarButtonSplitModeClick(QAction* Mode) {
  // The chosen mode gets the icon with the dot and the other two the empty ring.
  for (QAction* a : {dxBarButtonSplitafterevery, dxBarButtonTopbookmarks, dxBarButtonPagerange})
    a->setIcon(ModeIcon(a == Mode));
}

void TFormMain::RecordOpenDocument() {
  OpenDocumentEngine = PreviewPDF.get();
  // The handle at position CountDocuments() is recorded as the loaded document, together with the
  // engine it belongs to; with no preview engine the handle is 0.
  OpenDocumentHandle = PreviewPDF ? PreviewPDF->DocumentHandleAt(PreviewPDF->CountDocuments()) : 0;
}

int32_t TFormMain::OpenDocument() {
  if (!PreviewPDF) return 0;
  // A document opened some other way than through Load: the one selected now.
  if (OpenDocumentEngine != PreviewPDF.get() || !PreviewPDF->GetDocumentByHandle(OpenDocumentHandle)) {
    OpenDocumentEngine = PreviewPDF.get();
    OpenDocumentHandle = PreviewPDF->HandleOf(PreviewPDF->SelectedDocument());
  }
  return OpenDocumentHandle;
}

// ---- The merge list ----

void TFormMain::AddFileToMergeList(const QString& File) {
  EnsureMergeGrid();
  // Files that IsMergeCandidate rejects are skipped without a message.
  if (!IsMergeCandidate(U(File))) return;
  AppendMergeRow(NextGrid, File);
}

void TFormMain::AddFilesToMergeList(const QStringList& Files) {
  // One busy cursor covers the whole batch rather than each file.
  BusyCursor busy;
  for (const QString& f : Files) AddFileToMergeList(f);
}

void TFormMain::SelectMergeRow(int Row) {
  EnsureMergeGrid();
  // The row is clamped against the current row count; a negative result leaves the grid with no
  // selection, as on an empty list.
  const int row = ClampMergeRow(Row, NextGrid->topLevelItemCount());
  // The selection is cleared first, so afterwards at most one row is selected.
  NextGrid->clearSelection();
  if (row < 0) return;
  QTreeWidgetItem* item = NextGrid->topLevelItem(row);
  NextGrid->setCurrentItem(item);
  item->setSelected(true);
}

void TFormMain::dxBarLargeButtonMergeAddClick() {
  TFileDialogSpec ask;
  ask.Filter = QStringLiteral("PDF-Files (*.pdf);;All Files (*)");
  ask.ObjectName = QStringLiteral("OpenDialog");
  const QStringList files = env_.Dialogs->OpenFiles(this, ask);
  if (!files.isEmpty()) AddFilesToMergeList(files);
}

void TFormMain::dxBarLargeButtonMergeRemoveClick() {
  EnsureMergeGrid();
  const QList<QTreeWidgetItem*> selected = NextGrid->selectedItems();
  if (selected.isEmpty()) return;
  // first starts at the row count, so the minimum over the selected rows is the lowest of them;
  // after removal, that position is selected again, clamped by SelectMergeRow.
  int first = NextGrid->topLevelItemCount();
  for (QTreeWidgetItem* item : selected) first = std::min(first, NextGrid->indexOfTopLevelItem(item));
  // The index is looked up again for each item, because each removal shifts the rows below it.
  for (QTreeWidgetItem* item : selected) delete NextGrid->takeTopLevelItem(NextGrid->indexOfTopLevelItem(item));
  SelectMergeRow(first);
}

void TFormMain::dxBarLargeButtonMergeClearClick() {
  EnsureMergeGrid();
  NextGrid->clear();
}

void TFormMain::dxBarLargeButtonMergeMoveUpClick() {
  EnsureMergeGrid();
  QTreeWidgetItem* item = NextGrid->currentItem();
  // Moving needs the current item to be selected as well.
  if (!item || !item->isSelected()) return;
  const int row = NextGrid->indexOfTopLevelItem(item);
  if (row <= 0) return;
  // Taking the row out and inserting it one place higher swaps it with its neighbour: row 2
  // becomes row 1 and the former row 1 becomes row 2.
  NextGrid->insertTopLevelItem(row - 1, NextGrid->takeTopLevelItem(row));
  SelectMergeRow(row - 1);
}

void TFormMain::dxBarLargeButtonMergeMoveDownClick() {
  EnsureMergeGrid();
  QTreeWidgetItem* item = NextGrid->currentItem();
  if (!item || !item->isSelected()) return;
  const int row = NextGrid->indexOfTopLevelItem(item);
  // The last row, or an item that is not at top level (index -1), cannot move down.
  if (row < 0 || row + 1 >= NextGrid->topLevelItemCount()) return;
  NextGrid->insertTopLevelItem(row + 1, NextGrid->takeTopLevelItem(row));
  SelectMergeRow(row + 1);
}

void TFormMain::dxBarLargeButtonMergePDFClick() {
  EnsureMergeGrid();
  const QStringList rows = MergeRowPaths(NextGrid);
  if (rows.isEmpty()) {
    ShowMessage(QStringLiteral("Please add the PDF files you want to merge!"));
    return;
  }
  const QString chosen = env_.Dialogs->BrowseForFolder(this, QStringLiteral("Please select a folder"));
  if (chosen.isEmpty()) return;
  std::vector<std::u16string> inputs;
  for (const QString& r : rows) inputs.push_back(U(r));
  std::u16string output = U(chosen);
  // A slash is added only when missing, so "/out" and "/out/" both give "/out/merged_files.pdf".
  if (output.empty() || output.back() != u'/') output += u'/';
  output += u"merged_files.pdf";
  // The merge is refused when the output path is one of the inputs.
  if (OutputIsOneOfInputs(output, inputs)) {
    env_.Dialogs->MessageDlg(this,
                             Q(output) + QStringLiteral(" is one of the files to merge. Please choose another folder."),
                             TMsgDlgType::Error, mbOK);
    return;
  }
  // The overwrite question is asked only when the output file already exists; a No answer ends the
  // command.
  if (!MayReplace(ExistingFiles({output}))) return;
  BusyCursor busy;
  TMergeResult result;
  RunWhileResponsive(this, [&] { result = MergeFiles(inputs, output); });
  // Success means Merged equals the number of inputs. Otherwise FailedInput indexes rows, which
  // has the same order as inputs, and a negative FailedInput means the output could not be
  // written.
  if (result.Merged == int32_t(inputs.size())) {
    ShowMessage(QString::number(result.Merged) + QStringLiteral(" pages were merged successfully."));
  } else if (result.FailedInput >= 0) {
    ShowMessage(QStringLiteral("The file %1 could not be merged: %2 files were merged before it, and no file was written.")
                    .arg(rows[result.FailedInput])
                    .arg(result.Merged),
                TMsgDlgType::Error);
  } else {
    ShowMessage(QStringLiteral("The files could not be merged: %1 could not be written.").arg(Q(output)),
                TMsgDlgType::Error);
  }
}

// An empty list returns true without asking. One file is named in the question; for several, the
// count and the folder of the first file are shown.
bool TFormMain::MayReplace(const std::vector<std::u16string>& Existing) {
  if (Existing.empty()) return true;
  const QString question =
      Existing.size() == 1
          ? QStringLiteral("OK to overwrite %1").arg(Q(Existing.front()))
          : QStringLiteral("OK to overwrite the %1 files that already exist in %2")
                .arg(Existing.size())
                .arg(QFileInfo(Q(Existing.front())).absolutePath());
  // Only a Yes answer allows the files to be replaced.
  return env_.Dialogs->MessageDlg(this, question, TMsgDlgType::Confirmation, mbYes | mbNo) == TModalResult::Yes;
}

// ---- Split ----

void TFormMain::dxBarLargeButtonSplitPDFClick() {
  if (!PreviewPDF || OpenFileName.isEmpty()) return;
  const QString chosen = env_.Dialogs->BrowseForFolder(this, QStringLiteral("Please select a folder"));
  if (chosen.isEmpty()) return;
  // The open document is made current in the preview engine; any result other than 1 ends the
  // command silently.
  const int32_t handle = OpenDocument();
  if (PreviewPDF->MakeDocumentCurrent(handle) != 1) return;
  const int32_t pages = PreviewPDF->CountPages();
  const int n = dxBarEditSplitafterevery->value();
  // The page count per file is checked only in the every-N mode, since the spin box allows values
  // below 1.
  if (dxBarButtonSplitafterevery->isChecked() && n < 1) {
    env_.Dialogs->MessageDlg(this, QStringLiteral("Please split after every 1 page or more."), TMsgDlgType::Warning, mbOK);
    return;
  }
  const std::u16string file = U(OpenFileName);
  const std::u16string name = FileBaseName(file);
  std::u16string folder = U(chosen);
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  // With base name N and chosen folder "/out", the files go into "/out/N_Splited_Files/".
  folder += name + u"_Splited_Files/";
  std::u16string error;
  if (!MakeFolder(folder, error)) {
    env_.Dialogs->MessageDlg(this, Q(error), TMsgDlgType::Error, mbOK);
    return;
  }
  TOrvelPDF& engine = *PreviewPDF;
  TSplitPlan plan;
  // The plan follows the checked mode, with every-N pages as the fallback when neither of the
  // other two is checked.
  if (dxBarButtonPagerange->isChecked())
    plan = PlanPageListFile(file, folder, name, U(dxBarEditPagerange->text()));
  else if (dxBarButtonTopbookmarks->isChecked())
    plan = PlanBookmarkFiles(engine, handle, file, folder, name);
  else
    plan = PlanEveryNFiles(file, folder, name, pages, n);
  if (plan.Refused) {
    env_.Dialogs->MessageDlg(this,
                             QStringLiteral("The split would write over ") + OpenFileName +
                                 QStringLiteral(". Please choose another folder."),
                             TMsgDlgType::Error, mbOK);
    return;
  }
  // Files of an earlier split are replaced only when the user says so, asked once for all.
  if (!MayReplace(ExistingFiles(plan))) return;
  BusyCursor busy;
  TSplitResult result;
  RunWhileResponsive(this, [&] { result = RunSplit(engine, handle, file, plan); });
  // The open document is made current again after the split has run.
  engine.MakeDocumentCurrent(handle);
  // Only the page range mode reports here, counting success when at least one file was written.
  if (dxBarButtonPagerange->isChecked())
    ShowMessage(!result.Written.empty() ? QStringLiteral("The pages were extracted successfully.")
                                        : QStringLiteral("The pages could not be extracted."));
}
