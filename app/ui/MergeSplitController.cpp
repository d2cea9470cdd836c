/*
 * Runs the ribbon commands of the PDF Merge and PDF Split tabs. Merging edits the rows of
 * NextGrid, then gives their paths in order to MergeFiles as a MergeList job and reports its
 * result in Done. Splitting uses one of three modes from an exclusive action group: it takes the
 * open document and makes a plan of files (every N pages, a page list, or each bookmark, read from
 * a copy through StartOnDocument), and WriteSplitFiles runs that plan as a Split job. BuildGroups
 * places the actions MakeCommands creates, so it must run after it.
 */
#include "app/ui/MergeSplitController.h"

#include <QAbstractItemModel>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

#include "app/core/ConvertJobs.h"
#include "app/core/ConvertTables.h"
#include "app/core/DocumentSession.h"
#include "app/core/JobProgress.h"
#include "app/core/MergeList.h"
#include "app/core/SplitJobs.h"
#include "app/services/BusyCursor.h"
#include "app/ui/CommandTable.h"
#include "app/ui/MergeGrid.h"
#include "app/ui/RibbonBar.h"
#include "engine/api/OrvelPDF.h"

namespace {

// Converts between QString and the engine's UTF-16 strings.
QString Q(const std::u16string& S) { return QString::fromStdU16String(S); }
std::u16string U(const QString& S) { return S.toStdU16String(); }

// Image 0 (the chosen mode) and image 1 of the split mode buttons.
QIcon ModeIcon(bool Chosen) {
  // A round button face: a filled blue dot only for the chosen mode.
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

TMergeSplitController::TMergeSplitController(const TWindowParts& Parts, QTreeWidget* Grid)
    : TTabController(Parts), NextGrid(Grid) {
  SetupMergeGrid(NextGrid);
  // After a row was dragged the grid is repainted (update() paints once the drop has ended).
  connect(NextGrid->model(), &QAbstractItemModel::rowsInserted, NextGrid, [this] { NextGrid->viewport()->update(); });
  // While a merge job runs, the grid itself is disabled along with the merge commands, so rows
  // cannot be dragged.
  Jobs().Register(TJobScope::MergeList, NextGrid);
}

// Split PDF is held by Split jobs only, so a running merge leaves it enabled.
void TMergeSplitController::MakeCommands() {
  using C = TMergeSplitController;
  const auto M = TJobScope::MergeList;
  ::MakeCommands<C>(this, Window(), Jobs(), {
    {&C::dxBarLargeButtonMergeAdd, "dxBarLargeButtonMergeAdd", "Add", {}, nullptr, QStyle::SP_FileDialogNewFolder, M,
     &C::dxBarLargeButtonMergeAddClick},
    {&C::dxBarLargeButtonMergeRemove, "dxBarLargeButtonMergeRemove", "Remove", {}, nullptr, QStyle::SP_TrashIcon, M,
     &C::dxBarLargeButtonMergeRemoveClick},
    {&C::dxBarLargeButtonMergeClear, "dxBarLargeButtonMergeClear", "Clear", {}, nullptr, QStyle::SP_DialogResetButton,
     M, &C::dxBarLargeButtonMergeClearClick},
    {&C::dxBarLargeButtonMergeMoveUp, "dxBarLargeButtonMergeMoveUp", "Move Up", {}, nullptr, QStyle::SP_ArrowUp, M,
     &C::dxBarLargeButtonMergeMoveUpClick},
    {&C::dxBarLargeButtonMergeMoveDown, "dxBarLargeButtonMergeMoveDown", "Move Down", {}, nullptr,
     QStyle::SP_ArrowDown, M, &C::dxBarLargeButtonMergeMoveDownClick},
    {&C::dxBarLargeButtonMergePDF, "dxBarLargeButtonMergePDF", "&Merge PDF", {}, nullptr,
     QStyle::SP_DialogApplyButton, M, &C::dxBarLargeButtonMergePDFClick},
    {&C::dxBarLargeButtonSplitPDF, "dxBarLargeButtonSplitPDF", "Split PDF", {}, nullptr,
     QStyle::SP_DialogApplyButton, TJobScope::Split, &C::dxBarLargeButtonSplitPDFClick},
  });
  // The split modes: one group of checkable actions.
  auto* modes = new QActionGroup(this);
  modes->setExclusive(true);
  // Each mode is a checkable action in the exclusive group, so checking one unchecks the others.
  auto mode = [&](const char* Name, const char* Caption) {
    QAction* a = RibbonBar::NewAction(Window(), QString::fromLatin1(Name), QString::fromLatin1(Caption));
    a->setCheckable(true);
    modes->addAction(a);
    return a;
  };
  dxBarButtonSplitafterevery = mode("dxBarButtonSplitafterevery", "Split after every ");
  dxBarButtonTopbookmarks = mode("dxBarButtonTopbookmarks", "Each bookmark");
  dxBarButtonPagerange = mode("dxBarButtonPagerange", "Page range (example: 1,3,5-10,13,16-20)");
  dxBarButtonSplitafterevery->setChecked(true);
  // setChecked does not emit triggered, and the group is connected only afterwards, so the first
  // icons are drawn here.
  dxBarButtonSplitModeClick(dxBarButtonSplitafterevery);
  connect(modes, &QActionGroup::triggered, this, &TMergeSplitController::dxBarButtonSplitModeClick);
}

void TMergeSplitController::BuildGroups() {
  // "PDF Merge": File List and PDF Merge.
  const QString merge = QStringLiteral("RibbonTabPDFMerge");
  RibbonGroup* list = Ribbon()->AddGroup(merge, QStringLiteral("RibbonGroupFileList"), QStringLiteral("File List"));
  for (QAction* a : {dxBarLargeButtonMergeAdd, dxBarLargeButtonMergeRemove, dxBarLargeButtonMergeClear,
                     dxBarLargeButtonMergeMoveUp, dxBarLargeButtonMergeMoveDown})
    list->AddLargeButton(a);
  Ribbon()->AddGroup(merge, QStringLiteral("RibbonGroupPDFMerge"), QStringLiteral("PDF Merge"))
      ->AddLargeButton(dxBarLargeButtonMergePDF);

  // "PDF Split": Split Settings (one row per mode: its button, then its value) and PDF Split.
  const QString split = QStringLiteral("RibbonTabPDFSplit");
  RibbonGroup* settings = Ribbon()->AddGroup(split, QStringLiteral("RibbonGroupSplitSettings"), QStringLiteral("Split Settings"));
  // One row per mode: a tool button showing the mode's action with its text beside the icon, then
  // its field, if any. The object names are the action's name plus "Item" and "Button".
  auto row = [&](QAction* Mode, QWidget* Field) {
    auto* item = new QWidget;
    item->setObjectName(Mode->objectName() + QStringLiteral("Item"));
    auto* box = new QHBoxLayout(item);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    auto* b = new QToolButton(item);
    b->setObjectName(Mode->objectName() + QStringLiteral("Button"));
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
  // Ten pages per file until the user changes it.
  dxBarEditSplitafterevery->setValue(10);
  dxBarEditPagerange = new QLineEdit;
  dxBarEditPagerange->setObjectName(QStringLiteral("dxBarEditPagerange"));
  // Every key typed reaches the box: one dropped between two numbers would join them into another
  // page ("1;2" read as 12). The split reads the whole text and refuses what it cannot read.
  dxBarEditPagerange->setMinimumWidth(140);
  row(dxBarButtonSplitafterevery, dxBarEditSplitafterevery);
  // Each bookmark mode needs no value, so its row has no field.
  row(dxBarButtonTopbookmarks, nullptr);
  row(dxBarButtonPagerange, dxBarEditPagerange);
  Ribbon()->AddGroup(split, QStringLiteral("RibbonGroupPDFSplit"), QStringLiteral("PDF Split"))
      ->AddLargeButton(dxBarLargeButtonSplitPDF);
}

// Mode is the action the group triggered; only it gets the filled dot.
void TMergeSplitController::dxBarButtonSplitModeClick(QAction* Mode) {
  for (QAction* a : {dxBarButtonSplitafterevery, dxBarButtonTopbookmarks, dxBarButtonPagerange})
    a->setIcon(ModeIcon(a == Mode));
}

// ---- The merge list ----

void TMergeSplitController::AddFileToMergeList(const QString& File) {
  // A file IsMergeCandidate refuses gets no row and no message.
  if (IsMergeCandidate(U(File))) AppendMergeRow(NextGrid, File);
}

void TMergeSplitController::AddFilesToMergeList(const QStringList& Files) {
  // The busy cursor is held for the whole loop and released when busy goes out of scope.
  BusyCursor busy;
  for (const QString& f : Files) AddFileToMergeList(f);
}

// A negative row from ClampMergeRow leaves nothing selected.
void TMergeSplitController::SelectMergeRow(int Row) {
  const int row = ClampMergeRow(Row, NextGrid->topLevelItemCount());
  NextGrid->clearSelection();
  if (row < 0) return;
  QTreeWidgetItem* item = NextGrid->topLevelItem(row);
  NextGrid->setCurrentItem(item);
  item->setSelected(true);
}

void TMergeSplitController::dxBarLargeButtonMergeAddClick() {
  TFileDialogSpec ask;
  ask.Filter = QStringLiteral("PDF-Files (*.pdf);;All Files (*)");
  ask.ObjectName = QStringLiteral("OpenDialog");
  // Cancelling the dialog gives no files, and nothing is added.
  const QStringList files = Dialogs().OpenFiles(Window(), ask);
  if (!files.isEmpty()) AddFilesToMergeList(files);
}

void TMergeSplitController::dxBarLargeButtonMergeRemoveClick() {
  const QList<QTreeWidgetItem*> selected = NextGrid->selectedItems();
  if (selected.isEmpty()) return;
  int first = NextGrid->topLevelItemCount();
  // The lowest selected row is found before any row is removed, because removing rows shifts the
  // indexes.
  for (QTreeWidgetItem* item : selected) first = std::min(first, NextGrid->indexOfTopLevelItem(item));
  // Each index is looked up again just before its row is taken, since earlier removals have moved
  // it. The taken items are deleted here.
  for (QTreeWidgetItem* item : selected) delete NextGrid->takeTopLevelItem(NextGrid->indexOfTopLevelItem(item));
  // Selects the row that now sits where the first removed one was. Example: removing rows 1 and 3
  // of five selects old row 2, now row 1.
  SelectMergeRow(first);
}

void TMergeSplitController::dxBarLargeButtonMergeClearClick() { NextGrid->clear(); }

// Only the current item moves, and only when it is selected. A move past the top or bottom does
// nothing; after a move, that row is the only one selected.
void TMergeSplitController::MoveSelected(int By) {
  QTreeWidgetItem* item = NextGrid->currentItem();
  if (!item || !item->isSelected()) return;
  const int row = NextGrid->indexOfTopLevelItem(item);
  const int to = row + By;
  if (row < 0 || to < 0 || to >= NextGrid->topLevelItemCount()) return;
  NextGrid->insertTopLevelItem(to, NextGrid->takeTopLevelItem(row));
  SelectMergeRow(to);
}

void TMergeSplitController::dxBarLargeButtonMergeMoveUpClick() { MoveSelected(-1); }
void TMergeSplitController::dxBarLargeButtonMergeMoveDownClick() { MoveSelected(1); }

void TMergeSplitController::dxBarLargeButtonMergePDFClick() {
  // The row order is the merge order.
  const QStringList rows = MergeRowPaths(NextGrid);
  if (rows.isEmpty()) {
    ShowMessage(QStringLiteral("Please add the PDF files you want to merge!"));
    return;
  }
  const QString chosen = ChooseFolder();
  // An empty folder means the user cancelled.
  if (chosen.isEmpty()) return;
  std::vector<std::u16string> inputs;
  for (const QString& r : rows) inputs.push_back(U(r));
  const std::u16string output = MergedFilePath(U(chosen));
  // The output would overwrite a file still being read, so the merge is refused before anything
  // starts.
  if (OutputIsOneOfInputs(output, inputs)) {
    MessageDlg(Q(output) + QStringLiteral(" is one of the files to merge. Please choose another folder."),
               TMsgDlgType::Error);
    return;
  }
  // When the output already exists and the user refuses to replace it, nothing is merged.
  if (!MayReplace(ExistingFiles({output}))) return;
  auto result = std::make_shared<TMergeResult>();
  TJobRunner::TJob job;
  job.Scope = TJobScope::MergeList;
  job.Progress = std::make_shared<TJobProgress>(u"Merging", TJobProgress::TUnit::File);
  // The result is shared so the work on the job's thread and Done on the window's thread use the
  // same object.
  job.Work = [inputs, output, result, progress = job.Progress] { *result = MergeFiles(inputs, output, progress.get()); };
  job.Done = [this, result, output, rows] {
    // "1 file was ..." or "n files were ..." (the engine's number counts files).
    auto files = [](int32_t N, const char* What) {
      return (N == 1 ? QStringLiteral("1 file was ") : QStringLiteral("%1 files were ").arg(N)) + QLatin1String(What);
    };
    // Success only when every row was merged.
    if (result->Merged == int32_t(rows.size())) {
      ShowMessage(files(result->Merged, "merged successfully."));
    } else if (result->FailedInput >= 0) {
      const QString why = result->Why == TMergeFailure::Encrypted
                              ? QStringLiteral("it is encrypted, and encrypted files cannot be merged")
                          : result->Why == TMergeFailure::NotJoined
                              ? QStringLiteral("its pages could not be joined to those of the files before it")
                              : QStringLiteral("it cannot be read as a PDF file");
      // Every file before the failed one could be merged.
      ShowMessage(QStringLiteral("The file %1 could not be merged: %2. %3, and no file was written.")
                      .arg(rows[result->FailedInput], why, files(result->FailedInput, "merged before it")),
                  TMsgDlgType::Error);
    } else {
      // No file failed to read, so the output could not be written.
      ShowMessage(QStringLiteral("The files could not be merged: %1 could not be written.").arg(Q(output)),
                  TMsgDlgType::Error);
    }
  };
  Jobs().Start(std::move(job));
}

// ---- Split ----

void TMergeSplitController::dxBarLargeButtonSplitPDFClick() {
  // Every mode takes pages out of the document: only as far as its owner lets its content be
  // copied (what the Security page shows as Page Extraction).
  if (!Session().IsOpen() || Session().FileName().empty() || !Permitted(TPermission::Copy)) return;
  // The folder is asked for before the value of the mode is checked.
  const QString chosen = ChooseFolder();
  if (chosen.isEmpty()) return;
  const int32_t pages = Session().PageCount();
  const int n = dxBarEditSplitafterevery->value();
  // The value is read in every mode but checked only for Split after every; 0 or a negative count
  // is refused here.
  if (dxBarButtonSplitafterevery->isChecked() && n < 1) {
    MessageDlg(QStringLiteral("Please split after every 1 page or more."), TMsgDlgType::Warning);
    return;
  }
  // The document open now is the one split, whatever is opened meanwhile.
  std::shared_ptr<TDocumentRef> document = OpenDocument();
  const std::u16string file = document->File;
  const std::u16string name = FileBaseName(file);
  // The folder the split writes into is derived from the chosen one and the document's file.
  const std::u16string folder = SplitFolderPath(U(chosen), file);
  const bool pageList = dxBarButtonPagerange->isChecked();
  if (pageList) {
    // A range that cannot be read, or that names no page, writes nothing: said before any folder
    // is made.
    const QString range = dxBarEditPagerange->text();
    const TPageListCheck check = CheckPageList(U(range), pages);
    if (check == TPageListCheck::Unreadable) {
      ShowMessage(QStringLiteral("The page range \"%1\" cannot be read. Please write page numbers and runs of pages "
                                 "separated by commas, for example 1,3-5.")
                      .arg(range),
                  TMsgDlgType::Warning);
      return;
    }
    if (check == TPageListCheck::NoPage) {
      // The count agrees with its number: "1 page", otherwise for example "12 pages".
      ShowMessage(QStringLiteral("The pages could not be extracted: the page range \"%1\" names no page of the "
                                 "document, which has %2.")
                      .arg(range, pages == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(pages)),
                  TMsgDlgType::Warning);
      return;
    }
    // Passing true tells WriteSplitFiles to report, in Done, whether any page was extracted.
    WriteSplitFiles(PlanPageListFile(file, folder, name, U(range)), folder, true, document);
    return;
  }
  if (!dxBarButtonTopbookmarks->isChecked()) {
    // The Split after every plan is made here on the window's thread from the page count alone.
    WriteSplitFiles(PlanEveryNFiles(file, folder, name, pages, n), folder, false, document);
    return;
  }
  // The bookmarks are read, and their pages extracted, from one copy of the document, while the
  // preview goes on.
  auto plan = std::make_shared<TSplitPlan>();
  TJobRunner::TJob job;
  job.Scope = TJobScope::Split;
  job.Progress = std::make_shared<TJobProgress>(u"Splitting", TJobProgress::TUnit::File);
  job.Done = [this, plan, folder, document] {
    // An empty plan that was not refused means no bookmarks were found. A refused plan goes on to
    // WriteSplitFiles, which reports it.
    if (plan->Files.empty() && !plan->Refused) {
      ShowMessage(QStringLiteral("The document has no bookmarks, so there is nothing to split it at. No file was "
                                 "written."),
                  TMsgDlgType::Warning);
      return;
    }
    WriteSplitFiles(*plan, folder, false, document);
  };
  StartOnDocument(
      std::move(job),
      [plan, file, folder, name](TOrvelPDF& Engine) {
        *plan = PlanBookmarkFiles(Engine, Engine.HandleOf(Engine.SelectedDocument()), file, folder, name);
      },
      document);
}

// Plans that extract pages run on the copy of the document; the others run on a new engine of
// their own. The plan and the file are copied into the work, so they outlive this call.
void TMergeSplitController::WriteSplitFiles(const TSplitPlan& Plan, const std::u16string& Folder, bool PageList,
                                            std::shared_ptr<TDocumentRef> Document) {
  const std::u16string& File = Document->File;
  // A plan that would write over the document itself is only reported; no folder is made.
  if (Plan.Refused) {
    MessageDlg(QStringLiteral("The split would write over ") + QString::fromStdU16String(File) +
                   QStringLiteral(". Please choose another folder."),
               TMsgDlgType::Error);
    return;
  }
  // Files of an earlier split are replaced only when the user says so, asked once for all.
  if (!MayReplace(ExistingFiles(Plan))) return;
  // A split that wrote nothing leaves no folder of its own behind, whatever ends it.
  auto output = std::make_shared<TOutputFolder>(Folder);
  std::u16string error;
  // When the folder cannot be made, the error text is shown and no job starts.
  if (!output->Make(error)) {
    MessageDlg(Q(error), TMsgDlgType::Error);
    return;
  }
  auto result = std::make_shared<TSplitResult>();
  TJobRunner::TJob job;
  job.Scope = TJobScope::Split;
  auto progress = std::make_shared<TJobProgress>(u"Splitting", TJobProgress::TUnit::File);
  job.Progress = progress;
  // A cancelled job runs this in place of Done, so the folder is tidied in that case too.
  job.Cancelled = [output] { output->Tidy(); };
  job.Done = [this, result, PageList, output] {
    output->Tidy();
    // In page-list mode, one written file is enough to count as success.
    if (PageList) {
      ShowMessage(!result->Written.empty() ? QStringLiteral("The pages were extracted successfully.")
                                           : QStringLiteral("The pages could not be extracted."));
    } else if (!result->Failed.empty()) {
      // The other modes say nothing when every file was written, but a file that could not be is
      // not left unsaid.
      const QString first = Q(result->Failed.front());
      // Example: three failed files give "The file X and 2 other files could not be written."
      const size_t others = result->Failed.size() - 1;
      ShowMessage(others == 0 ? QStringLiteral("The file %1 could not be written.").arg(first)
                  : others == 1
                      ? QStringLiteral("The file %1 and 1 other file could not be written.").arg(first)
                      : QStringLiteral("The file %1 and %2 other files could not be written.").arg(first).arg(others),
                  TMsgDlgType::Error);
    }
  };
  // The plan and the file are captured by copy; the plan may be the bookmark plan owned by the
  // caller's Done.
  auto split = [result, File, Plan, progress](TOrvelPDF& Engine) {
    *result = RunSplit(Engine, Engine.HandleOf(Engine.SelectedDocument()), File, Plan, progress.get());
  };
  if (Plan.Extract) {
    // On the copy the plan was made from (or, when none could be opened, on the session's engine
    // while it holds the document still).
    StartOnDocument(std::move(job), split, Document);
    return;
  }
  // The new engine is held by the work, so it stays alive as long as the job's work does.
  job.Work = [split, engine = std::shared_ptr<TOrvelPDF>(Env().NewEngine())] { split(*engine); };
  Jobs().Start(std::move(job));
}
