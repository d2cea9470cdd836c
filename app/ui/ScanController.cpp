/*
 * Drives the Scan to PDF tab: it creates the tab's commands and groups, and a thumbnail list of
 * pages (ImageEnMView) with an editor (ImageEnVect) beside it. Selecting a page in the list shows
 * it in the editor through ShowSelectedScanImage, and each edit is written back to the list by
 * ScanPageEdited. Import, device listing, scanning, writing and mailing run as jobs of the
 * ScanPages scope, their slow parts in Work and their results applied in Done. A scan hands its
 * pages over through a mutex-guarded feed shared with its worker, so a scan that is let go
 * delivers nothing. Saving and sending first write the list to a PDF with the chosen paper size
 * and compression.
 */
#include "app/ui/ScanController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QToolButton>
#include <QUndoStack>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/core/JobProgress.h"
#include "app/core/Paths.h"
#include "app/core/ScanPages.h"
#include "app/core/Settings.h"
#include "app/services/PageImages.h"
#include "app/ui/CommandTable.h"
#include "app/ui/RibbonBar.h"
#include "app/ui/ScanEditor.h"
#include "app/ui/ScanSourceDialog.h"
#include "app/ui/StartApplication.h"
#include "app/ui/ThumbnailList.h"

namespace {

// The ribbon tab that every group of this controller is added to.
const QString kScanTab = QStringLiteral("RibbonTabScantoPDF");

// Drawn icons where the style has none of the large size: a flatbed scanner (Scan) and an
// envelope with a page (Send PDF).
QIcon DrawnIcon(bool Scanner) {
  // The pixmap is 32 by 32, the size the large buttons use, drawn antialiased on a transparent
  // background.
  QPixmap pix(32, 32);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(40, 80, 150);
  if (Scanner) {
    p.setPen(QPen(ink, 1.5));
    p.setBrush(QColor(225, 232, 245));
    p.drawRoundedRect(QRectF(3, 14, 26, 12), 2, 2);  // body
    p.setBrush(QColor(180, 195, 225));
    p.drawRoundedRect(QRectF(4, 7, 24, 6), 1.5, 1.5);  // lid
    p.setPen(QPen(QColor(70, 190, 90), 2));
    p.drawLine(QPointF(7, 19), QPointF(25, 19));  // the light
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(24, 23), 1.3, 1.3);
  } else {
    p.setPen(QPen(ink, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 3, 14, 14));  // the page
    p.setPen(QPen(QColor(200, 40, 40), 1.5));
    p.drawLine(QPointF(12, 8), QPointF(20, 8));
    p.drawLine(QPointF(12, 11), QPointF(20, 11));
    p.setPen(QPen(ink, 1.5));
    p.setBrush(QColor(225, 232, 245));
    p.drawRect(QRectF(3, 13, 26, 15));  // the envelope
    p.drawLine(QPointF(3, 13), QPointF(16, 22));
    p.drawLine(QPointF(29, 13), QPointF(16, 22));
  }
  return QIcon(pix);
}

}  // namespace

TScanController::TScanController(const TWindowParts& Parts, QWidget* Panel) : TTabController(Parts), PanelScantoPDF(Panel) {
  // The work area: the thumbnails on the left, the editor filling the rest.
  ImageEnMView = new ThumbnailList(PanelScantoPDF);
  ImageEnMView->setObjectName(QStringLiteral("ImageEnMView"));
  ImageEnVect = new ScanEditor(PanelScantoPDF);
  ImageEnVect->setObjectName(QStringLiteral("ImageEnVect"));
  ImageEnVect->SetSelectionEnabled(true);
  ImageEnVect->setToolTip(tr("Drag with the left mouse button to select an area."));
  // When the panel's layout is not a QHBoxLayout, the list and editor stay children of the panel
  // but no layout places them.
  if (auto* row = qobject_cast<QHBoxLayout*>(PanelScantoPDF->layout())) {
    row->addWidget(ImageEnMView);
    row->addWidget(ImageEnVect, 1);
  }
  // The pages are not changed by hand while a job reads or fills them.
  Jobs().Register(TJobScope::ScanPages, ImageEnMView);
  Jobs().Register(TJobScope::ScanPages, ImageEnVect);
  // Every change of the list's selection shows the chosen page in the editor.
  connect(ImageEnMView, &ThumbnailList::SelectedIndexChanged, this, [this](int) { ShowSelectedScanImage(); });
  connect(ImageEnVect, &ScanEditor::PageEdited, this, [this] { ScanPageEdited(); });
  connect(ImageEnVect, &ScanEditor::HistoryChanged, this, [this] { UpdateUndoRedoButtons(); });
  // Undo and Redo are disabled while a ScanPages job runs, so their state is refreshed when one
  // finishes.
  connect(&Jobs(), &TJobRunner::Finished, this, [this](TJobScope Scope) {
    if (Scope == TJobScope::ScanPages) UpdateUndoRedoButtons();
  });
}

void TScanController::MakeCommands() {
  using C = TScanController;
  // Most commands carry the ScanPages scope; the fit, zoom, copy-selection and clear-selection
  // commands carry TJobScope::None instead.
  const auto S = TJobScope::ScanPages;
  ::MakeCommands<C>(this, Window(), Jobs(), {
    {&C::dxBarLargeButtonImport, "dxBarLargeButtonImport", "Import", {}, nullptr, QStyle::SP_DialogOpenButton, S,
     &C::dxBarLargeButtonImportClick},
    {&C::dxBarLargeButtonScan, "dxBarLargeButtonScan", "Scan", {}, nullptr, QStyle::SP_ComputerIcon, S,
     &C::dxBarLargeButtonScanClick},
    {&C::dxBarLargeButtonSave, "dxBarLargeButtonSave", "Save PDF", {}, nullptr, QStyle::SP_DialogSaveButton, S,
     &C::dxBarLargeButtonSaveClick},
    {&C::dxBarLargeButtonSend, "dxBarLargeButtonSend", "Send PDF", {}, nullptr, QStyle::SP_DriveNetIcon, S,
     &C::dxBarLargeButtonSendClick},
    {&C::dxBarLargeButtonImageTop, "dxBarLargeButtonImageTop", "Top", {}, nullptr, QStyle::SP_MediaSkipBackward, S,
     &C::dxBarLargeButtonImageTopClick},
    {&C::dxBarLargeButtonImageUp, "dxBarLargeButtonImageUp", "Move Up", {}, nullptr, QStyle::SP_ArrowUp, S,
     &C::dxBarLargeButtonImageUpClick},
    {&C::dxBarLargeButtonImageDown, "dxBarLargeButtonImageDown", "Move Down", {}, nullptr, QStyle::SP_ArrowDown, S,
     &C::dxBarLargeButtonImageDownClick},
    {&C::dxBarLargeButtonImageBottom, "dxBarLargeButtonImageBottom", "Bottom", {}, nullptr,
     QStyle::SP_MediaSkipForward, S, &C::dxBarLargeButtonImageBottomClick},
    {&C::dxBarLargeButtonImageDelete, "dxBarLargeButtonImageDelete", "Delete", {}, nullptr, QStyle::SP_TrashIcon, S,
     &C::dxBarLargeButtonImageDeleteClick},
    {&C::dxBarLargeButtonImageClear, "dxBarLargeButtonImageClear", "Clear", {}, nullptr, QStyle::SP_DialogResetButton,
     S, &C::dxBarLargeButtonImageClearClick},
    {&C::dxBarLargeButtonImageFit, "dxBarLargeButtonImageFit", "Fit Image", {}, nullptr,
     QStyle::SP_TitleBarNormalButton, TJobScope::None, &C::dxBarLargeButtonImageFitClick},
    {&C::dxBarLargeButtonImageFitWidth, "dxBarLargeButtonImageFitWidth", "Fit Width", {}, nullptr,
     QStyle::SP_ToolBarHorizontalExtensionButton, TJobScope::None, &C::dxBarLargeButtonImageFitWidthClick},
    {&C::dxBarLargeButtonImageEnlarge, "dxBarLargeButtonImageEnlarge", "Enlarge", {}, nullptr,
     QStyle::SP_TitleBarMaxButton, TJobScope::None, &C::dxBarLargeButtonImageEnlargeClick},
    {&C::dxBarLargeButtonImageReduce, "dxBarLargeButtonImageReduce", "Reduce", {}, nullptr,
     QStyle::SP_TitleBarMinButton, TJobScope::None, &C::dxBarLargeButtonImageReduceClick},
    {&C::dxBarLargeButtonImage100, "dxBarLargeButtonImage100", "100%", {}, nullptr, QStyle::SP_FileDialogDetailedView,
     TJobScope::None, &C::dxBarLargeButtonImage100Click},
    {&C::dxBarLargeButtonRotateACW, "dxBarLargeButtonRotateACW", "Rotate ACW", {}, nullptr, QStyle::SP_BrowserReload,
     S, &C::dxBarLargeButtonRotateACWClick},
    {&C::dxBarLargeButtonRotateCW, "dxBarLargeButtonRotateCW", "Rotate CW", {}, nullptr, QStyle::SP_BrowserReload, S,
     &C::dxBarLargeButtonRotateCWClick},
    {&C::dxBarSubItemSelection, "dxBarSubItemSelection", "Selection", {}, nullptr, QStyle::SP_FileDialogListView, S,
     &C::dxBarSubItemSelectionClick},
    {&C::dxBarButtonCrop, "dxBarButtonCrop", "Crop image to selected area", {}, nullptr, QStyle::SP_DialogApplyButton,
     S, &C::dxBarButtonCropClick},
    {&C::dxBarButtonCopySelection, "dxBarButtonCopySelection", "Copy image selection to clipboard", {}, nullptr,
     QStyle::SP_FileIcon, TJobScope::None, &C::dxBarButtonCopySelectionClick},
    {&C::dxBarButtonClearSelection, "dxBarButtonClearSelection", "Clear image selection", {}, nullptr,
     QStyle::SP_DialogDiscardButton, TJobScope::None, &C::dxBarButtonClearSelectionClick},
    {&C::dxBarLargeButtonUndo, "dxBarLargeButtonUndo", "Undo", {}, nullptr, QStyle::SP_ArrowBack, S,
     &C::dxBarLargeButtonUndoClick},
    {&C::dxBarLargeButtonRedo, "dxBarLargeButtonRedo", "Redo", {}, nullptr, QStyle::SP_ArrowForward, S,
     &C::dxBarLargeButtonRedoClick},
  });
  // The Scan and Send PDF actions get drawn icons in place of the style icons named in the table.
  dxBarLargeButtonScan->setIcon(DrawnIcon(true));
  dxBarLargeButtonSend->setIcon(DrawnIcon(false));
}

void TScanController::BuildGroups() {
  // "Scan to PDF"
  RibbonGroup* scan = Ribbon()->AddGroup(kScanTab, QStringLiteral("RibbonGroupScantoPDF"), QStringLiteral("Scan to PDF"));
  scan->AddLargeButton(dxBarLargeButtonImport);
  scan->AddLargeButton(dxBarLargeButtonScan);
  QStringList papers;
  // The combos list the tables in their order, so a combo's index is the table index that
  // WritePages reads.
  for (const ScanPaperSize& p : ScanPaperSizes()) papers << QString::fromUtf8(p.Item);
  dxBarComboPaperSize = scan->AddCombo(QStringLiteral("dxBarComboPaperSize"), QStringLiteral("Paper Size"), papers, false);
  dxBarComboPaperSize->setCurrentIndex(ScanPaperDefaultIndex);
  dxBarComboPaperSize->setMinimumContentsLength(7);
  // The popup list is made wide enough for its widest entry plus 24 pixels, as the combo itself
  // may be narrower.
  dxBarComboPaperSize->view()->setMinimumWidth(dxBarComboPaperSize->view()->sizeHintForColumn(0) + 24);
  QStringList codes;
  for (const auto& c : ScanCompressions()) codes << QString::fromLatin1(c.first);
  dxBarComboCompression = scan->AddCombo(QStringLiteral("dxBarComboCompression"), QStringLiteral("Compression"), codes, false);
  dxBarComboCompression->setCurrentIndex(ScanCompressionDefaultIndex);
  dxBarComboCompression->setMinimumContentsLength(5);
  scan->AddLargeButton(dxBarLargeButtonSave);
  scan->AddLargeButton(dxBarLargeButtonSend);

  // "Image View"
  RibbonGroup* view = Ribbon()->AddGroup(kScanTab, QStringLiteral("RibbonGroupImageView"), QStringLiteral("Image View"));
  for (QAction* a : {dxBarLargeButtonImageTop, dxBarLargeButtonImageUp, dxBarLargeButtonImageDown,
                     dxBarLargeButtonImageBottom, dxBarLargeButtonImageDelete, dxBarLargeButtonImageClear,
                     dxBarLargeButtonImageFit, dxBarLargeButtonImageFitWidth, dxBarLargeButtonImageEnlarge,
                     dxBarLargeButtonImageReduce, dxBarLargeButtonImage100})
    view->AddSmallButton(a);

  // "Image Edit"
  RibbonGroup* edit = Ribbon()->AddGroup(kScanTab, QStringLiteral("RibbonGroupImageEdit"), QStringLiteral("Image Edit"));
  edit->AddLargeButton(dxBarLargeButtonRotateACW);
  edit->AddLargeButton(dxBarLargeButtonRotateCW);
  auto* selectionMenu = new QMenu(Window());
  selectionMenu->setObjectName(QStringLiteral("dxBarSubItemSelectionMenu"));
  selectionMenu->addAction(dxBarButtonCrop);
  selectionMenu->addAction(dxBarButtonCopySelection);
  selectionMenu->addAction(dxBarButtonClearSelection);
  // InstantPopup makes a click on Selection open its menu of crop, copy and clear.
  QToolButton* selectionButton = edit->AddLargeButton(dxBarSubItemSelection);
  selectionButton->setMenu(selectionMenu);
  selectionButton->setPopupMode(QToolButton::InstantPopup);
  edit->AddSmallButton(dxBarLargeButtonUndo);
  edit->AddSmallButton(dxBarLargeButtonRedo);
}

void TScanController::PrepareScanArea() {
  // Uses the actions made by MakeCommands, so it must run after that call.
  PopupMenuScan = new QMenu(Window());
  PopupMenuScan->setObjectName(QStringLiteral("PopupMenuScan"));
  for (QAction* a : {dxBarLargeButtonImport, dxBarLargeButtonScan, dxBarLargeButtonImageDelete, dxBarLargeButtonImageClear,
                     dxBarLargeButtonImageTop, dxBarLargeButtonImageUp, dxBarLargeButtonImageDown,
                     dxBarLargeButtonImageBottom, dxBarLargeButtonRotateACW, dxBarLargeButtonRotateCW, dxBarButtonCrop})
    PopupMenuScan->addAction(a);
  connect(ImageEnMView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& Pos) { PopupMenuScan->popup(ImageEnMView->viewport()->mapToGlobal(Pos)); });
  // The editor keeps at most five undo steps.
  ImageEnVect->UndoStack()->setUndoLimit(5);
  ShowScanPlaceholder();
}

// ---- showing ----

void TScanController::LoadScanImage(const QString& FileName) {
  // The selection and history are dropped with the old picture, so no undo restores an earlier
  // page over the new one.
  ImageEnVect->ClearSelection();
  QImage picture(FileName);
  ImageEnVect->ShowPicture(picture);
  ImageEnVect->ClearHistory();
  ImageEnVect->FitImage();
  UpdateUndoRedoButtons();
}

void TScanController::ShowScanPlaceholder() {
  // The placeholder is read from the executable's folder and shown at 100% rather than fitted.
  LoadScanImage(Env().ExeFolder + QStringLiteral("/scantopdf.jpg"));
  ImageEnVect->SetZoom(100);
}

void TScanController::ShowSelectedScanImage() {
  const int i = ImageEnMView->SelectedIndex();
  // Without a selection an empty list shows the placeholder; otherwise the editor keeps its
  // picture but loses its history.
  if (i < 0) {
    if (ImageEnMView->Count() == 0) ShowScanPlaceholder();
    else ImageEnVect->ClearHistory();  // no page to store an undo into
    return;
  }
  // Another page: the editor starts a fresh history (ShowPage), so an undo never puts the
  // previous page's picture over this one.
  if (i == preparedFor_ && preparedPage_ && !preparedPage_->Empty())
    ImageEnVect->ShowPage(std::exchange(*preparedPage_, PageBitmap()), prepared_);
  else
    ImageEnVect->ShowPage(ImageEnMView->Pages()->Page(i).Image, i == preparedFor_ ? prepared_ : QImage());
  ImageEnVect->FitImage();
  UpdateUndoRedoButtons();
}

void TScanController::UpdateUndoRedoButtons() {
  QUndoStack* u = ImageEnVect->UndoStack();
  const bool idle = !Jobs().Busy(TJobScope::ScanPages);
  // Each needs an idle ScanPages scope as well as a step on the stack; the tooltips name the step,
  // as "Undo " followed by the command's text.
  dxBarLargeButtonUndo->setEnabled(idle && u->canUndo());
  dxBarLargeButtonUndo->setToolTip(QStringLiteral("Undo ") + u->undoText());
  dxBarLargeButtonRedo->setEnabled(idle && u->canRedo());
  dxBarLargeButtonRedo->setToolTip(QStringLiteral("Redo ") + u->redoText());
}

void TScanController::ScanPageEdited() {
  const int i = ImageEnMView->SelectedIndex();
  // The edited page replaces the list's copy, so saving and the thumbnail see the edit; with no
  // selection or no page in the editor nothing is written back.
  if (i >= 0 && ImageEnVect->HasPage()) ImageEnMView->Pages()->SetImage(i, ImageEnVect->Page());
  UpdateUndoRedoButtons();
}

// ---- the page list ----

void TScanController::dxBarLargeButtonImportClick() {
  TFileDialogSpec ask;
  ask.Title = tr("Import");
  ask.Filter = ImageFileFilter();
  ask.ObjectName = QStringLiteral("OpenImageDialog");
  const QStringList files = Dialogs().OpenFiles(Window(), ask);
  // A cancelled dialog (no files) starts nothing.
  if (files.isEmpty()) return;
  // The files are read off the window's thread, with the pages' thumbnails and the editor's
  // picture of the page it will show (the list's first); the pages join the list in file order.
  struct TRead {
    std::vector<PageBitmap> Pages;
    std::vector<QImage> Thumbs;
    std::shared_ptr<PageBitmap> First = std::make_shared<PageBitmap>();  // the editor's copy
    QImage FirstShown;
    QStringList Errors;
  };
  auto read = std::make_shared<TRead>();
  // The list does not change while the job runs (its commands wait): its first page stays put.
  const PageBitmap* listFirst = ImageEnMView->Count() > 0 ? &ImageEnMView->Pages()->Page(0).Image : nullptr;
  TJobRunner::TJob job;
  job.Scope = TJobScope::ScanPages;
  job.Work = [read, files, listFirst] {
    for (const QString& f : files) {
      QString error;
      // A file that fails partway keeps the pages read before the error; its message is collected
      // and the next file is read.
      for (PageBitmap& p : LoadImagePages(f, error)) {
        read->Thumbs.push_back(ScanPageModel::ThumbnailImage(p));
        read->Pages.push_back(std::move(p));
      }
      if (!error.isEmpty()) read->Errors << error;
    }
    if (listFirst) *read->First = *listFirst;
    else if (!read->Pages.empty()) *read->First = read->Pages.front();
    read->FirstShown = PageToImage(*read->First);
  };
  job.Done = [this, read] {
    // Thumbs and Pages grow together in the worker, so index i pairs each page with its thumbnail.
    for (size_t i = 0; i < read->Pages.size(); ++i)
      ImageEnMView->Pages()->Append(std::move(read->Pages[i]), read->Thumbs[i]);
    if (ImageEnMView->Count() > 0) {
      prepared_ = read->FirstShown;
      preparedPage_ = read->First;
      // Index 0 is the page the prepared copy was made from: the list's old first page, or the
      // first imported one.
      preparedFor_ = 0;
      // If selecting index 0 showed the page, ShowSelectedScanImage emptied preparedPage_; still
      // full, it was not shown because the selection did not change, and the call below shows it.
      ImageEnMView->SelectIndex(0);
      // Shown already when the selection changed (the prepared copy was taken).
      if (!preparedPage_->Empty()) ShowSelectedScanImage();
      // Cleared afterwards so a later selection never reuses this copy.
      prepared_ = QImage();
      preparedPage_.reset();
      preparedFor_ = -1;
    }
    // Errors are reported after the readable pages have joined the list, one file's message per
    // line.
    if (!read->Errors.isEmpty()) MessageDlg(read->Errors.join('\n'), TMsgDlgType::Error);
  };
  Jobs().Start(std::move(job));
}

void TScanController::dxBarLargeButtonScanClick() {
  // Without a scanner the command does nothing.
  if (!Env().Scanner) return;
  IScanner& scanner = *Env().Scanner;
  // A ChooseScanSource hook, when set, replaces the device listing and the dialog below; Acquire
  // runs only when it returns true.
  if (Env().ChooseScanSource) {
    ScanRequest request;
    if (Env().ChooseScanSource(Window(), scanner, request)) Acquire(request);
    return;
  }
  // The devices are listed off the window's thread (network backends take seconds); then the
  // chooser, which reads each device's choices the same way.
  auto devices = std::make_shared<std::vector<ScanDevice>>();
  auto failure = std::make_shared<std::string>();
  TJobRunner::TJob job;
  job.Scope = TJobScope::ScanPages;
  // An exception while listing becomes a message, reported in Done.
  job.Work = [devices, failure, &scanner] {
    try {
      *devices = scanner.ListDevices();
    } catch (const std::exception& e) {
      *failure = e.what();
    }
  };
  job.Done = [this, devices, failure, &scanner] {
    // A failure is reported before an empty result, and the dialog opens only when devices were
    // found.
    if (!failure->empty()) {
      MessageDlg(QString::fromStdString(*failure), TMsgDlgType::Error);
      return;
    }
    if (devices->empty()) {
      MessageDlg(tr("No scanner or camera was found."), TMsgDlgType::Error);
      return;
    }
    ScanSourceDialog dialog(scanner, std::move(*devices), Jobs(), Window());
    if (dialog.exec() == QDialog::Accepted) Acquire(dialog.Request());
  };
  Jobs().Start(std::move(job));
}

// Pages and progress of a scan, queued by its worker under the lock and taken by the window.
// Listener is the controller while it takes them; the worker tells it only then, so a scan that
// was let go (or outlives the window) hands nothing over and touches nothing of the window.
struct TScanController::TScanFeed {
  // Guards Listener, Pages, Page and Percent, which both the worker and the window touch.
  std::mutex Mutex;
  TScanController* Listener = nullptr;
  std::vector<std::pair<PageBitmap, QImage>> Pages;
  // Percent stays -1 until the worker reports progress and is reset to -1 by each take, so a take
  // without new progress leaves the dialog alone.
  int Page = 0, Percent = -1;
  // Called by the worker after queueing: asks the window to take what is there.
  void Tell(const std::shared_ptr<TScanFeed>& Self) {
    // Checking Listener under the lock means a feed unhooked by StopListening queues no further
    // take; the queued call has the controller as its context, so Qt drops it if the controller is
    // destroyed first.
    std::lock_guard<std::mutex> lock(Mutex);
    if (TScanController* c = Listener)
      QMetaObject::invokeMethod(c, [c, Self] { c->TakeScanFeed(Self); }, Qt::QueuedConnection);
  }
};

TScanController::~TScanController() {
  // Unhooks from a running scan's feed so its worker stops queuing pages for this controller.
  if (feed_) StopListening(*feed_);
}

void TScanController::StopListening(TScanFeed& Feed) {
  std::lock_guard<std::mutex> lock(Feed.Mutex);
  Feed.Listener = nullptr;
  // Pages queued but not yet taken are dropped with the listener.
  Feed.Pages.clear();
}

void TScanController::TakeScanFeed(const std::shared_ptr<TScanFeed>& Feed) {
  // The queue is swapped out under the lock and the pages appended after it is released, so the
  // worker is not held up while the list grows. Several queued takes may run for one batch; the
  // later ones find nothing to do.
  std::vector<std::pair<PageBitmap, QImage>> pages;
  int page = 0, percent = -1;
  {
    std::lock_guard<std::mutex> lock(Feed->Mutex);
    if (Feed->Listener != this) return;  // let go meanwhile
    pages.swap(Feed->Pages);
    page = Feed->Page;
    percent = std::exchange(Feed->Percent, -1);
  }
  for (auto& [p, thumb] : pages) ImageEnMView->Pages()->Append(std::move(p), thumb);
  // The label shows the page number reported with the latest percentage.
  if (progress_ && percent >= 0) {
    progress_->setLabelText(tr("Scanning page %1...").arg(page));
    progress_->setValue(percent);
  }
}

void TScanController::Acquire(const ScanRequest& Request) {
  // A copy of the shared pointer is held by the work and by the cancel function, keeping the
  // device object alive for the whole scan.
  std::shared_ptr<IScanner> scanner = Env().Scanner;
  // A progress dialog while the device works; Cancel stops the device. Each page joins the list
  // as soon as it is complete.
  auto* progress = new QProgressDialog(tr("Scanning..."), tr("Cancel"), 0, 100, Window());
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setObjectName(QStringLiteral("ScanProgress"));
  progress->setWindowTitle(Title());
  progress->setWindowModality(Qt::WindowModal);
  // Shown at once; neither reaching 100 nor a reset closes it between pages, only the job's ending
  // does.
  progress->setMinimumDuration(0);
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  progress->setValue(0);
  // The runner asks the device to stop, and lets the scan go when it does not end soon: the
  // commands come back either way.
  connect(progress, &QProgressDialog::canceled, this, [this] { Jobs().CancelScope(TJobScope::ScanPages); });
  progress->show();
  progress_ = progress;
  // An earlier scan's feed is unhooked first, so its late pages never join this list.
  if (feed_) StopListening(*feed_);
  auto feed = std::make_shared<TScanFeed>();
  feed->Listener = this;
  feed_ = feed;
  auto outcome = std::make_shared<ScanOutcome>();
  TJobRunner::TJob job;
  job.Scope = TJobScope::ScanPages;
  job.MayLetGo = true;  // it reaches the window only through the feed
  job.Work = [feed, outcome, Request, scanner] {
    *outcome = scanner->Acquire(
        Request,
        [feed](PageBitmap Page) {
          // Its thumbnail made here, off the window's thread.
          QImage thumb = ScanPageModel::ThumbnailImage(Page);
          {
            std::lock_guard<std::mutex> lock(feed->Mutex);
            // After StopListening a finished page is dropped, and Tell then queues nothing.
            if (feed->Listener) feed->Pages.emplace_back(std::move(Page), std::move(thumb));
          }
          feed->Tell(feed);
        },
        [feed](int Page, int Percent) {
          {
            std::lock_guard<std::mutex> lock(feed->Mutex);
            feed->Page = Page;
            feed->Percent = Percent;
          }
          feed->Tell(feed);
        });
  };
  // The runner calls this to ask the device to stop.
  job.Cancel = [scanner] { scanner->Cancel(); };
  job.Done = [this, outcome, feed] {
    // The pages delivered before the end join the list first.
    TakeScanFeed(feed);
    // Unhooked after the last take, so nothing the worker queues later reaches the list.
    StopListening(*feed);
    if (progress_) progress_->close();
    if (outcome->Result == ScanOutcome::Failed)
      MessageDlg(QString::fromStdString(outcome->Message), TMsgDlgType::Error);
    // Only a completed scan selects the first page when nothing is selected and shows the
    // selection; a failed one shows its message instead.
    if (outcome->Result == ScanOutcome::Done && ImageEnMView->Count() > 0) {
      if (ImageEnMView->SelectedIndex() < 0) ImageEnMView->SelectIndex(0);
      ShowSelectedScanImage();
    }
  };
  job.Failed = [this, feed](const QString& Message) {
    // The feed is unhooked and the dialog closed here as for the other endings, then the runner's
    // message is shown.
    StopListening(*feed);
    if (progress_) progress_->close();
    MessageDlg(Message, TMsgDlgType::Error);
  };
  // Let go after Cancel: what it delivers later is dropped, the dialog goes.
  job.Cancelled = [this, feed] {
    StopListening(*feed);
    if (progress_) progress_->close();
  };
  // When the runner does not start the job, the feed is unhooked and the dialog closed here
  // through the local pointer.
  if (!Jobs().Start(std::move(job))) {
    StopListening(*feed);
    progress->close();
  }
}

void TScanController::dxBarLargeButtonImageTopClick() {
  const int i = ImageEnMView->SelectedIndex();
  // Top and Up need a page above the selection; index 0 or no selection (-1) does nothing.
  if (i > 0) ImageEnMView->MovePage(i, 0);
}

void TScanController::dxBarLargeButtonImageUpClick() {
  const int i = ImageEnMView->SelectedIndex();
  if (i > 0) ImageEnMView->MovePage(i, i - 1);
}

void TScanController::dxBarLargeButtonImageDownClick() {
  const int i = ImageEnMView->SelectedIndex();
  // Down and Bottom need a page below the selection: with three pages and index 2 selected,
  // nothing moves.
  if (i >= 0 && i < ImageEnMView->Count() - 1) ImageEnMView->MovePage(i, i + 1);
}

void TScanController::dxBarLargeButtonImageBottomClick() {
  const int i = ImageEnMView->SelectedIndex();
  if (i >= 0 && i < ImageEnMView->Count() - 1) ImageEnMView->MovePage(i, ImageEnMView->Count() - 1);
}

void TScanController::dxBarLargeButtonImageDeleteClick() {
  const int i = ImageEnMView->SelectedIndex();
  if (i < 0) return;
  ImageEnMView->Pages()->Remove(i);
  if (ImageEnMView->Count() > 0) {
    // The page now at that place (or the new last one) is selected and shown.
    ImageEnMView->SelectIndex(std::min(i, ImageEnMView->Count() - 1));
    ShowSelectedScanImage();
  } else {
    ShowScanPlaceholder();
  }
}

void TScanController::dxBarLargeButtonImageClearClick() {
  // Clear needs a selected page but then removes every page of the list.
  if (ImageEnMView->SelectedIndex() < 0) return;
  ImageEnMView->Pages()->Clear();
  ShowScanPlaceholder();
}

// ---- the editor ----

void TScanController::dxBarLargeButtonImageFitClick() { ImageEnVect->FitImage(); }
void TScanController::dxBarLargeButtonImageFitWidthClick() { ImageEnVect->FitWidth(); }
// Enlarge multiplies the zoom by 1.25, 100 becoming 125; Reduce divides it by 1.25, 100 becoming
// 80, and never goes below 1.
void TScanController::dxBarLargeButtonImageEnlargeClick() { ImageEnVect->SetZoom(ImageEnVect->Zoom() * 1.25); }
void TScanController::dxBarLargeButtonImageReduceClick() { ImageEnVect->SetZoom(std::max(1.0, ImageEnVect->Zoom() / 1.25)); }
void TScanController::dxBarLargeButtonImage100Click() { ImageEnVect->SetZoom(100); }

void TScanController::dxBarLargeButtonRotateACWClick() {
  // Rotation needs a selected page, as the editor may be showing the placeholder.
  if (ImageEnMView->SelectedIndex() >= 0) ImageEnVect->Rotate(false);
}

void TScanController::dxBarLargeButtonRotateCWClick() {
  if (ImageEnMView->SelectedIndex() >= 0) ImageEnVect->Rotate(true);
}

void TScanController::dxBarButtonCropClick() {
  if (ImageEnMView->SelectedIndex() < 0) return;
  // When CropToSelection returns false nothing was cropped, and the user is asked to select an
  // area.
  if (!ImageEnVect->CropToSelection()) ShowMessage(QStringLiteral("Please select an area of the image to crop."));
}

void TScanController::dxBarButtonCopySelectionClick() {
  const QImage img = ImageEnVect->SelectionImage();
  // A null image leaves the clipboard unchanged.
  if (!img.isNull()) QApplication::clipboard()->setImage(img);
}

void TScanController::dxBarButtonClearSelectionClick() { ImageEnVect->ClearSelection(); }

void TScanController::dxBarLargeButtonUndoClick() {
  if (ImageEnMView->SelectedIndex() >= 0) ImageEnVect->Undo();
}

void TScanController::dxBarLargeButtonRedoClick() {
  if (ImageEnMView->SelectedIndex() >= 0) ImageEnVect->Redo();
}

// ---- writing ----

void TScanController::WritePages(const std::u16string& File, std::function<void()> Then) {
  // A combo with no current item (-1) is read as index 0, the first table entry.
  const ScanPaperSize& paper = ScanPaperSizes()[size_t(std::max(0, dxBarComboPaperSize->currentIndex()))];
  const uint8_t code = ScanCompressions()[size_t(std::max(0, dxBarComboCompression->currentIndex()))].second;
  auto error = std::make_shared<std::string>();
  // ok starts false, so a job whose work never sets it is reported as a failure.
  auto ok = std::make_shared<bool>(false);
  TJobRunner::TJob job;
  job.Scope = TJobScope::ScanPages;  // the list and the editor wait meanwhile
  job.Progress = std::make_shared<TJobProgress>(u"Writing the pages");
  // The worker reads the list's pages in place through a pointer, so the list must stay unchanged
  // until the job ends.
  job.Work = [pages = &ImageEnMView->Pages()->Pages(), paper, code, File, error, ok, progress = job.Progress] {
    *ok = WriteScanPDF(*pages, paper.Width, paper.Height, code, File, *error, progress.get());
  };
  job.Done = [this, ok, error, Then] {
    // A failed write is reported as such, never as a success (nor mailed).
    if (*ok) Then();
    else MessageDlg(tr("The pages could not be saved: %1").arg(QString::fromStdString(*error)), TMsgDlgType::Error);
  };
  Jobs().Start(std::move(job));
}

void TScanController::dxBarLargeButtonSaveClick() {
  if (ImageEnMView->Count() == 0) return;
  const QString folder = ChooseFolder();
  if (folder.isEmpty()) return;
  // The file goes into the chosen folder under a name MakeUniqueFileName derives from
  // Scaned_PDF.pdf; the success message follows only a successful write.
  const std::u16string file = MakeUniqueFileName(AddTrailingBackslash(folder.toStdU16String()) + u"Scaned_PDF.pdf");
  WritePages(file, [this] { ShowMessage(QStringLiteral("The pages were saved successfully.")); });
}

void TScanController::dxBarLargeButtonSendClick() {
  if (ImageEnMView->Count() == 0) return;
  // Send writes into a data folder made from the decoded application title, under a fixed name;
  // the mail is prepared only after the write succeeds.
  const std::u16string file = MakeDataFolder(DecodeSettingsText(ApplicationTitle)) + u"Scaned_PDF.pdf";
  WritePages(file, [this, file] {
    TMailFields fields;
    // The mail fields are built from the application title, the homepage, the page count and the
    // file's path.
    for (const auto& [name, value] : BuildScanMailFields(ApplicationTitle, GlobalVars.Homepage, ImageEnMView->Count(), file))
      fields.append({QString::fromStdString(name), SettingsText(value)});
    // The mail program is looked for off the window's thread; when there is none, the user hears
    // it (and where the PDF is).
    auto result = std::make_shared<int>(0);
    TJobRunner::TJob job;
    job.Scope = TJobScope::ScanPages;
    job.Work = [mailer = Env().Mailer, window = Window(), fields, result] {
      *result = mailer ? mailer->SendMailWithAttachments(window, fields) : 1;
    };
    job.Done = [this, result, file] {
      // Result 0 shows nothing; 1 or MailNoProgram says no mail program was found; any other code
      // is reported as a failed start with that code, each message naming where the PDF was saved.
      if (*result == 0) return;
      const QString saved = QString::fromStdU16String(file);
      MessageDlg(*result == 1 || *result == IMailer::MailNoProgram
                     ? QStringLiteral("No mail program was found to send the PDF with. The PDF was saved as %1.")
                           .arg(saved)
                     : QStringLiteral("The mail program could not be started (xdg-email ended with code %1). The "
                                      "PDF was saved as %2.")
                           .arg(*result)
                           .arg(saved),
                 TMsgDlgType::Warning);
    };
    Jobs().Start(std::move(job));
  });
}
