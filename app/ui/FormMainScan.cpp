// The commands of the main window's Scan to PDF area: the page list (import, scan, order, delete),
// the editor (view, rotate, crop, clipboard, undo) and writing the pages as a PDF file (save, send).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QAbstractItemView>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QUndoStack>

#include "app/core/Paths.h"
#include "app/core/ScanPages.h"
#include "app/core/Settings.h"
#include "app/services/BusyCursor.h"
#include "app/services/PageImages.h"
#include "app/ui/FormMain.h"
#include "app/ui/RibbonBar.h"
#include "app/ui/ScanEditor.h"
#include "app/ui/ScanSourceDialog.h"
#include "app/ui/StartApplication.h"
#include "app/ui/ThumbnailList.h"

namespace {

// Names the ribbon tab that BuildScanGroups adds all three of its groups (Scan to PDF, Image View,
// Image Edit) to.
const QString kScanTab = QStringLiteral("RibbonTabScantoPDF");

// Drawn icons where the style has none of the large size: a flatbed scanner (Scan) and an
// envelope with a page (Send PDF).
QIcon DrawnIcon(bool Scanner) {
  // A 32 by 32 pixmap cleared to transparent, so everything outside the drawn shapes shows the
  // button behind it; antialiasing smooths the rounded corners and the diagonal flap lines.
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
    // The envelope is drawn after the page and covers it from y 13 down, while the page runs from
    // y 3 to 17, so only the page's top part with its two lines shows above the envelope.
    p.drawRect(QRectF(3, 13, 26, 15));  // the envelope
    // The two lines from the envelope's top corners meet at (16, 22) and form the flap.
    p.drawLine(QPointF(3, 13), QPointF(16, 22));
    p.drawLine(QPointF(29, 13), QPointF(16, 22));
  }
  return QIcon(pix);
}

}  // namespace

// Creates every action of the Scan to PDF tab, connects each one and lays them out in three ribbon
// groups. The helper lambda writes each new action into its member field through the reference and
// gives it a standard style icon. All actions must exist before the connects and
// AddLargeButton/AddSmallButton calls below, and before PrepareScanArea puts several of them into
// the thumbnail popup menu.
void TFormMain::BuildScanGroups() {
  QStyle* st = style();
  auto action = [&](QAction*& Field, const char* Name, const char* Caption, QStyle::StandardPixmap Icon) {
    Field = RibbonBar::NewAction(this, QString::fromLatin1(Name), QString::fromLatin1(Caption));
    Field->setIcon(st->standardIcon(Icon));
    return Field;
  };
  action(dxBarLargeButtonImport, "dxBarLargeButtonImport", "Import", QStyle::SP_DialogOpenButton);
  action(dxBarLargeButtonScan, "dxBarLargeButtonScan", "Scan", QStyle::SP_ComputerIcon);
  action(dxBarLargeButtonSave, "dxBarLargeButtonSave", "Save PDF", QStyle::SP_DialogSaveButton);
  action(dxBarLargeButtonSend, "dxBarLargeButtonSend", "Send PDF", QStyle::SP_DriveNetIcon);
  action(dxBarLargeButtonImageTop, "dxBarLargeButtonImageTop", "Top", QStyle::SP_MediaSkipBackward);
  action(dxBarLargeButtonImageUp, "dxBarLargeButtonImageUp", "Move Up", QStyle::SP_ArrowUp);
  action(dxBarLargeButtonImageDown, "dxBarLargeButtonImageDown", "Move Down", QStyle::SP_ArrowDown);
  action(dxBarLargeButtonImageBottom, "dxBarLargeButtonImageBottom", "Bottom", QStyle::SP_MediaSkipForward);
  action(dxBarLargeButtonImageDelete, "dxBarLargeButtonImageDelete", "Delete", QStyle::SP_TrashIcon);
  action(dxBarLargeButtonImageClear, "dxBarLargeButtonImageClear", "Clear", QStyle::SP_DialogResetButton);
  action(dxBarLargeButtonImageFit, "dxBarLargeButtonImageFit", "Fit Image", QStyle::SP_TitleBarNormalButton);
  action(dxBarLargeButtonImageFitWidth, "dxBarLargeButtonImageFitWidth", "Fit Width", QStyle::SP_ToolBarHorizontalExtensionButton);
  action(dxBarLargeButtonImageEnlarge, "dxBarLargeButtonImageEnlarge", "Enlarge", QStyle::SP_TitleBarMaxButton);
  action(dxBarLargeButtonImageReduce, "dxBarLargeButtonImageReduce", "Reduce", QStyle::SP_TitleBarMinButton);
  action(dxBarLargeButtonImage100, "dxBarLargeButtonImage100", "100%", QStyle::SP_FileDialogDetailedView);
  action(dxBarLargeButtonRotateACW, "dxBarLargeButtonRotateACW", "Rotate ACW", QStyle::SP_BrowserReload);
  action(dxBarLargeButtonRotateCW, "dxBarLargeButtonRotateCW", "Rotate CW", QStyle::SP_BrowserReload);
  action(dxBarSubItemSelection, "dxBarSubItemSelection", "Selection", QStyle::SP_FileDialogListView);
  action(dxBarButtonCrop, "dxBarButtonCrop", "Crop image to selected area", QStyle::SP_DialogApplyButton);
  action(dxBarButtonCopySelection, "dxBarButtonCopySelection", "Copy image selection to clipboard", QStyle::SP_FileIcon);
  action(dxBarButtonClearSelection, "dxBarButtonClearSelection", "Clear image selection", QStyle::SP_DialogDiscardButton);
  action(dxBarLargeButtonUndo, "dxBarLargeButtonUndo", "Undo", QStyle::SP_ArrowBack);
  action(dxBarLargeButtonRedo, "dxBarLargeButtonRedo", "Redo", QStyle::SP_ArrowForward);

  // Replaces the style icons that the helper gave Scan and Send.
  dxBarLargeButtonScan->setIcon(DrawnIcon(true));
  dxBarLargeButtonSend->setIcon(DrawnIcon(false));
  connect(dxBarLargeButtonImport, &QAction::triggered, this, &TFormMain::dxBarLargeButtonImportClick);
  connect(dxBarLargeButtonScan, &QAction::triggered, this, &TFormMain::dxBarLargeButtonScanClick);
  connect(dxBarLargeButtonSave, &QAction::triggered, this, &TFormMain::dxBarLargeButtonSaveClick);
  connect(dxBarLargeButtonSend, &QAction::triggered, this, &TFormMain::dxBarLargeButtonSendClick);
  connect(dxBarLargeButtonImageTop, &QAction::triggered, this, &TFormMain::dxBarLargeButtonImageTopClick);
  connect(dxBarLargeButtonImageUp, &QAction::triggered, this, &TFormMain::dxBarLargeButtonImageUpClick);
  connect(dxBarLargeButtonImageDown, &QAction::triggered, this, &TFormMain::dxBarLargeButtonImageDownClick);
  connect(dxBarLargeButtonImageBottom, &QAction::triggered, this, &TFormMain::dxBarLargeButtonImageBottomClick);
  connect(dxBarLargeButtonImageDelete, &QAction::triggered, this, &TFormMain::dxBarLargeButtonImageDeleteClick);
  connect(dxBarLargeButtonImageClear, &QAction::triggered, this, &TFormMain::dxBarLargeButtonImageClearClick);
  // The view commands act on the editor directly, with no slot of their own.
  connect(dxBarLargeButtonImageFit, &QAction::triggered, this, [this] { ImageEnVect->FitImage(); });
  connect(dxBarLargeButtonImageFitWidth, &QAction::triggered, this, [this] { ImageEnVect->FitWidth(); });
  // Each step scales the editor zoom by 1.25, for example 100 to 125 to 156.25. Reduce divides by
  // 1.25 but never goes below 1, so 1.2 becomes max(1, 0.96) = 1.
  connect(dxBarLargeButtonImageEnlarge, &QAction::triggered, this, [this] { ImageEnVect->SetZoom(ImageEnVect->Zoom() * 1.25); });
  connect(dxBarLargeButtonImageReduce, &QAction::triggered, this,
          [this] { ImageEnVect->SetZoom(std::max(1.0, ImageEnVect->Zoom() / 1.25)); });
  connect(dxBarLargeButtonImage100, &QAction::triggered, this, [this] { ImageEnVect->SetZoom(100); });
  connect(dxBarLargeButtonRotateACW, &QAction::triggered, this, &TFormMain::dxBarLargeButtonRotateACWClick);
  connect(dxBarLargeButtonRotateCW, &QAction::triggered, this, &TFormMain::dxBarLargeButtonRotateCWClick);
  connect(dxBarButtonCrop, &QAction::triggered, this, &TFormMain::dxBarButtonCropClick);
  connect(dxBarButtonCopySelection, &QAction::triggered, this, &TFormMain::dxBarButtonCopySelectionClick);
  connect(dxBarButtonClearSelection, &QAction::triggered, this, &TFormMain::dxBarButtonClearSelectionClick);
  connect(dxBarLargeButtonUndo, &QAction::triggered, this, &TFormMain::dxBarLargeButtonUndoClick);
  connect(dxBarLargeButtonRedo, &QAction::triggered, this, &TFormMain::dxBarLargeButtonRedoClick);

  // "Scan to PDF"
  RibbonGroup* scan = Ribbon->AddGroup(kScanTab, QStringLiteral("RibbonGroupScantoPDF"), QStringLiteral("Scan to PDF"));
  scan->AddLargeButton(dxBarLargeButtonImport);
  scan->AddLargeButton(dxBarLargeButtonScan);
  QStringList papers;
  // The combo lists ScanPaperSizes in table order, so its current index can be used to index that
  // same table when saving and sending.
  for (const ScanPaperSize& p : ScanPaperSizes()) papers << QString::fromUtf8(p.Item);
  dxBarComboPaperSize = scan->AddCombo(QStringLiteral("dxBarComboPaperSize"), QStringLiteral("Paper Size"), papers, false);
  dxBarComboPaperSize->setCurrentIndex(ScanPaperDefaultIndex);
  dxBarComboPaperSize->setMinimumContentsLength(7);
  // The drop-down list is widened to its widest item plus 24 pixels, so paper names are not cut
  // off while the closed combo stays about 7 characters wide.
  dxBarComboPaperSize->view()->setMinimumWidth(dxBarComboPaperSize->view()->sizeHintForColumn(0) + 24);
  QStringList codes;
  // Each compression entry is a pair: the first element is the text shown and the second is the
  // code byte that WriteScanPDF receives. The combo index selects the pair.
  for (const auto& c : ScanCompressions()) codes << QString::fromLatin1(c.first);
  dxBarComboCompression = scan->AddCombo(QStringLiteral("dxBarComboCompression"), QStringLiteral("Compression"), codes, false);
  dxBarComboCompression->setCurrentIndex(ScanCompressionDefaultIndex);
  dxBarComboCompression->setMinimumContentsLength(5);
  scan->AddLargeButton(dxBarLargeButtonSave);
  scan->AddLargeButton(dxBarLargeButtonSend);

  // "Image View"
  RibbonGroup* view = Ribbon->AddGroup(kScanTab, QStringLiteral("RibbonGroupImageView"), QStringLiteral("Image View"));
  view->AddSmallButton(dxBarLargeButtonImageTop);
  view->AddSmallButton(dxBarLargeButtonImageUp);
  view->AddSmallButton(dxBarLargeButtonImageDown);
  view->AddSmallButton(dxBarLargeButtonImageBottom);
  view->AddSmallButton(dxBarLargeButtonImageDelete);
  view->AddSmallButton(dxBarLargeButtonImageClear);
  view->AddSmallButton(dxBarLargeButtonImageFit);
  view->AddSmallButton(dxBarLargeButtonImageFitWidth);
  view->AddSmallButton(dxBarLargeButtonImageEnlarge);
  view->AddSmallButton(dxBarLargeButtonImageReduce);
  view->AddSmallButton(dxBarLargeButtonImage100);

  // "Image Edit"
  RibbonGroup* edit = Ribbon->AddGroup(kScanTab, QStringLiteral("RibbonGroupImageEdit"), QStringLiteral("Image Edit"));
  edit->AddLargeButton(dxBarLargeButtonRotateACW);
  edit->AddLargeButton(dxBarLargeButtonRotateCW);
  // Crop, copy and clear selection are reached only through this menu on the Selection button.
  // InstantPopup opens the menu on any click of the button.
  auto* selectionMenu = new QMenu(this);
  selectionMenu->setObjectName(QStringLiteral("dxBarSubItemSelectionMenu"));
  selectionMenu->addAction(dxBarButtonCrop);
  selectionMenu->addAction(dxBarButtonCopySelection);
  selectionMenu->addAction(dxBarButtonClearSelection);
  QToolButton* selectionButton = edit->AddLargeButton(dxBarSubItemSelection);
  selectionButton->setMenu(selectionMenu);
  selectionButton->setPopupMode(QToolButton::InstantPopup);
  edit->AddSmallButton(dxBarLargeButtonUndo);
  edit->AddSmallButton(dxBarLargeButtonRedo);

}

// Builds the Scan to PDF work area and wires the editor and the thumbnail list together. It must
// run after BuildScanGroups, because the popup menu below adds actions that BuildScanGroups
// created.
void TFormMain::PrepareScanArea() {
  // The work area: the thumbnails on the left, the editor filling the rest.
  ImageEnMView = new ThumbnailList(PanelScantoPDF);
  ImageEnMView->setObjectName(QStringLiteral("ImageEnMView"));
  ImageEnVect = new ScanEditor(PanelScantoPDF);
  ImageEnVect->setObjectName(QStringLiteral("ImageEnVect"));
  ImageEnVect->SetSelectionEnabled(true);
  ImageEnVect->setToolTip(tr("Drag with the left mouse button to select an area."));
  // The widgets are placed only when the panel's layout is a QHBoxLayout. The stretch factor 1
  // lets the editor take all the extra width, while the thumbnail list keeps its own size.
  if (auto* row = qobject_cast<QHBoxLayout*>(PanelScantoPDF->layout())) {
    row->addWidget(ImageEnMView);
    row->addWidget(ImageEnVect, 1);
  }
  // The data flow between the widgets: a new thumbnail selection shows that page in the editor,
  // every edit in the editor is copied back into the page list, and every history change refreshes
  // the Undo and Redo buttons.
  connect(ImageEnMView, &ThumbnailList::SelectedIndexChanged, this, [this](int) { ShowSelectedScanImage(); });
  connect(ImageEnVect, &ScanEditor::PageEdited, this, [this] { ScanPageEdited(); });
  connect(ImageEnVect, &ScanEditor::HistoryChanged, this, [this] { UpdateUndoRedoButtons(); });

  PopupMenuScan = new QMenu(this);
  PopupMenuScan->setObjectName(QStringLiteral("PopupMenuScan"));
  for (QAction* a : {dxBarLargeButtonImport, dxBarLargeButtonScan, dxBarLargeButtonImageDelete, dxBarLargeButtonImageClear,
                     dxBarLargeButtonImageTop, dxBarLargeButtonImageUp, dxBarLargeButtonImageDown,
                     dxBarLargeButtonImageBottom, dxBarLargeButtonRotateACW, dxBarLargeButtonRotateCW, dxBarButtonCrop})
    PopupMenuScan->addAction(a);
  // For a scroll area the requested position is in viewport coordinates, so it is mapped from the
  // viewport to the screen.
  connect(ImageEnMView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& Pos) { PopupMenuScan->popup(ImageEnMView->viewport()->mapToGlobal(Pos)); });

  // Keeps at most five undo steps. QUndoStack accepts a new limit only while the stack is empty,
  // so it is set here, before any page is shown.
  ImageEnVect->UndoStack()->setUndoLimit(5);
  ShowScanPlaceholder();
}

// ---- showing ----

void TFormMain::LoadScanImage(const QString& FileName) {
  // The old selection rectangle is cleared first so that it cannot apply to the new picture. The
  // history is cleared after the picture is shown, so an undo can never bring back an earlier
  // image.
  ImageEnVect->ClearSelection();
  QImage picture(FileName);
  ImageEnVect->ShowPicture(picture);
  ImageEnVect->ClearHistory();
  ImageEnVect->FitImage();
  UpdateUndoRedoButtons();
}

void TFormMain::ShowScanPlaceholder() {
  // The placeholder picture is loaded from the program's folder. The 100% zoom set afterwards
  // replaces the fit done in LoadScanImage, so the placeholder appears at its natural size.
  LoadScanImage(env_.ExeFolder + QStringLiteral("/scantopdf.jpg"));
  ImageEnVect->SetZoom(100);
}

void TFormMain::ShowSelectedScanImage() {
  const int i = ImageEnMView->SelectedIndex();
  // With no selection there are two cases: an empty list shows the placeholder, while a list
  // without a selected page keeps the editor's picture but drops its history, because
  // ScanPageEdited would have no index to store an undone picture into.
  if (i < 0) {
    if (ImageEnMView->Count() == 0) ShowScanPlaceholder();
    else ImageEnVect->ClearHistory();  // no page to store an undo into
    return;
  }
  // Another page: the editor starts a fresh history (ShowPage), so an undo never puts the
  // previous page's picture over this one.
  ImageEnVect->ShowPage(ImageEnMView->Pages()->Page(i).Image);
  ImageEnVect->FitImage();
  UpdateUndoRedoButtons();
}

// The tooltips carry the stack's command text, for example "Undo " plus the last command's text.
// With an empty stack the button is disabled and the tooltip is just "Undo ".
void TFormMain::UpdateUndoRedoButtons() {
  QUndoStack* u = ImageEnVect->UndoStack();
  dxBarLargeButtonUndo->setEnabled(u->canUndo());
  dxBarLargeButtonUndo->setToolTip(QStringLiteral("Undo ") + u->undoText());
  dxBarLargeButtonRedo->setEnabled(u->canRedo());
  dxBarLargeButtonRedo->setToolTip(QStringLiteral("Redo ") + u->redoText());
}

// Writes the editor's current page back into the list at the selected index, so rotations, crops,
// undos and redos reach the saved PDF. Nothing is stored when no page is selected or the editor
// holds no page.
void TFormMain::ScanPageEdited() {
  const int i = ImageEnMView->SelectedIndex();
  if (i >= 0 && ImageEnVect->HasPage()) ImageEnMView->Pages()->SetImage(i, ImageEnVect->Page());
  UpdateUndoRedoButtons();
}

// ---- the page list ----

void TFormMain::dxBarLargeButtonImportClick() {
  TFileDialogSpec ask;
  ask.Title = tr("Import");
  ask.Filter = ImageFileFilter();
  ask.ObjectName = QStringLiteral("OpenImageDialog");
  const QStringList files = env_.Dialogs->OpenFiles(this, ask);
  if (files.isEmpty()) return;
  QStringList errors;
  {
    // The files are read off the window's thread; the pages join the list in file order.
    BusyCursor busy;
    // The worker only fills this local vector, and the window thread appends its pages afterwards.
    // The loop below relies on RunOffThread having finished the lambda before it returns.
    std::vector<PageBitmap> pages;
    RunOffThread([&] {
      for (const QString& f : files) {
        QString error;
        // One file can give several pages. A file's error is collected and the remaining files are
        // still read.
        for (PageBitmap& p : LoadImagePages(f, error)) pages.push_back(std::move(p));
        if (!error.isEmpty()) errors << error;
      }
    });
    for (PageBitmap& p : pages) ImageEnMView->Pages()->Append(std::move(p));
  }
  // After an import the first page of the whole list is selected, which is not necessarily the
  // first imported page.
  if (ImageEnMView->Count() > 0) {
    ImageEnMView->SelectIndex(0);
    ShowSelectedScanImage();
  }
  // All read errors are shown together in one dialog, one per line.
  if (!errors.isEmpty()) env_.Dialogs->MessageDlg(this, errors.join('\n'), TMsgDlgType::Error, mbOK);
}

void TFormMain::dxBarLargeButtonScanClick() {
  // Without a scanner service the command does nothing. An injected source chooser takes
  // precedence over the built-in dialog, and only a non-empty error from the built-in chooser is
  // reported.
  if (!env_.Scanner) return;
  IScanner& scanner = *env_.Scanner;
  ScanRequest request;
  if (env_.ChooseScanSource) {
    if (!env_.ChooseScanSource(this, scanner, request)) return;
  } else {
    QString error;
    if (!ChooseScanSource(this, scanner, request, error)) {
      if (!error.isEmpty()) env_.Dialogs->MessageDlg(this, error, TMsgDlgType::Error, mbOK);
      return;
    }
  }

  // Acquisition on a worker thread behind a progress dialog; Cancel stops the device. Each page
  // joins the list as soon as it is complete.
  QProgressDialog progress(tr("Scanning..."), tr("Cancel"), 0, 100, this);
  progress.setObjectName(QStringLiteral("ScanProgress"));
  progress.setWindowTitle(Title());
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  // autoClose and autoReset are off, so reaching 100 on one page neither hides nor resets the
  // dialog while later pages are scanned. A minimum duration of 0 makes the dialog appear at once.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);
  // Cancel is handled on the window thread while Acquire is still running on the worker thread.
  connect(&progress, &QProgressDialog::canceled, this, [&scanner] { scanner.Cancel(); });
  progress.show();
  ScanOutcome outcome;
  // invokeMethod with a functor runs it in the thread of its context object. Both callbacks
  // therefore post to this receiver, and the page list and the dialog are changed only on the
  // window thread, never from inside the worker.
  QObject receiver;  // the queued calls from the worker run in this thread, and end with it
  const auto onPage = [&receiver, this](PageBitmap Page) {
    // The page is moved into a mutable lambda, so it can be moved again into the list without a
    // copy.
    QMetaObject::invokeMethod(&receiver, [this, Page = std::move(Page)]() mutable {
      ImageEnMView->Pages()->Append(std::move(Page));
    }, Qt::QueuedConnection);
  };
  const auto onProgress = [&receiver, &progress](int Page, int Percent) {
    QMetaObject::invokeMethod(&receiver, [&progress, Page, Percent] {
      progress.setLabelText(QObject::tr("Scanning page %1...").arg(Page));
      progress.setValue(Percent);
    }, Qt::QueuedConnection);
  };
  {
    // The local event loop keeps the progress dialog, Cancel and the posted appends running during
    // the scan. finished is connected before start so the quit cannot be missed, and wait ensures
    // the thread has fully ended before it is deleted.
    QEventLoop loop;
    QThread* worker = QThread::create([&] { outcome = scanner.Acquire(request, onPage, onProgress); });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
  }
  // Delivers the calls the worker posted just before it ended and the loop did not get to. It has
  // to run while the receiver and the dialog the lambdas refer to still exist.
  QCoreApplication::sendPostedEvents(&receiver);
  progress.close();

  // A failure shows its message. After a completed scan the first page is selected if none was,
  // and the selected page is shown. With any other outcome the pages that arrived stay in the
  // list, but the editor is not switched to them.
  if (outcome.Result == ScanOutcome::Failed)
    env_.Dialogs->MessageDlg(this, QString::fromStdString(outcome.Message), TMsgDlgType::Error, mbOK);
  if (outcome.Result == ScanOutcome::Done && ImageEnMView->Count() > 0) {
    if (ImageEnMView->SelectedIndex() < 0) ImageEnMView->SelectIndex(0);
    ShowSelectedScanImage();
  }
}

void TFormMain::dxBarLargeButtonImageTopClick() {
  const int i = ImageEnMView->SelectedIndex();
  // Top and Up need a selected page that is not already first.
  if (i > 0) ImageEnMView->MovePage(i, 0);
}

void TFormMain::dxBarLargeButtonImageUpClick() {
  const int i = ImageEnMView->SelectedIndex();
  if (i > 0) ImageEnMView->MovePage(i, i - 1);
}

void TFormMain::dxBarLargeButtonImageDownClick() {
  const int i = ImageEnMView->SelectedIndex();
  // Down and Bottom need a selected page that is not already last. For example, with 3 pages and
  // index 2 selected nothing moves.
  if (i >= 0 && i < ImageEnMView->Count() - 1) ImageEnMView->MovePage(i, i + 1);
}

void TFormMain::dxBarLargeButtonImageBottomClick() {
  const int i = ImageEnMView->SelectedIndex();
  if (i >= 0 && i < ImageEnMView->Count() - 1) ImageEnMView->MovePage(i, ImageEnMView->Count() - 1);
}

void TFormMain::dxBarLargeButtonImageDeleteClick() {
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

void TFormMain::dxBarLargeButtonImageClearClick() {
  // Clear removes every page, but it runs only while a page is selected.
  if (ImageEnMView->SelectedIndex() < 0) return;
  ImageEnMView->Pages()->Clear();
  ShowScanPlaceholder();
}

// ---- the editor ----

void TFormMain::dxBarLargeButtonRotateACWClick() {
  // Every editor command needs a selected page, because ScanPageEdited stores edits only into the
  // selected page.
  if (ImageEnMView->SelectedIndex() < 0) return;
  ImageEnVect->Rotate(false);
}

void TFormMain::dxBarLargeButtonRotateCWClick() {
  if (ImageEnMView->SelectedIndex() < 0) return;
  ImageEnVect->Rotate(true);
}

void TFormMain::dxBarButtonCropClick() {
  if (ImageEnMView->SelectedIndex() < 0) return;
  // A false return from CropToSelection leads to the prompt to select an area first.
  if (!ImageEnVect->CropToSelection()) ShowMessage(QStringLiteral("Please select an area of the image to crop."));
}

void TFormMain::dxBarButtonCopySelectionClick() {
  // Copying does not require a selected page. A null image from SelectionImage leaves the
  // clipboard unchanged.
  const QImage img = ImageEnVect->SelectionImage();
  if (!img.isNull()) QApplication::clipboard()->setImage(img);
}

void TFormMain::dxBarButtonClearSelectionClick() { ImageEnVect->ClearSelection(); }

void TFormMain::dxBarLargeButtonUndoClick() {
  if (ImageEnMView->SelectedIndex() < 0) return;
  ImageEnVect->Undo();
}

void TFormMain::dxBarLargeButtonRedoClick() {
  if (ImageEnMView->SelectedIndex() < 0) return;
  ImageEnVect->Redo();
}

// ---- writing ----

void TFormMain::dxBarLargeButtonSaveClick() {
  // Writes every page in list order to a new file in a folder the user chooses. A combo index of
  // -1 (no current item) is clamped to 0, so the first table entry is used. The file name is made
  // unique in the chosen folder, so an earlier save is not replaced.
  if (ImageEnMView->Count() == 0) return;
  const QString folder = env_.Dialogs->BrowseForFolder(this, QStringLiteral("Please select a folder"));
  if (folder.isEmpty()) return;
  bool ok = false;
  std::string error;
  {
    BusyCursor busy;
    const ScanPaperSize& paper = ScanPaperSizes()[size_t(std::max(0, dxBarComboPaperSize->currentIndex()))];
    const uint8_t code = ScanCompressions()[size_t(std::max(0, dxBarComboCompression->currentIndex()))].second;
    const std::string file = MakeUniqueFileName(AddTrailingBackslash(folder.toStdString()) + "Scaned_PDF.pdf");
    // The file is written off the window's thread; ok and error are read only after RunOffThread
    // returns.
    RunOffThread([&] { ok = WriteScanPDF(ImageEnMView->Pages()->Pages(), paper.Width, paper.Height, code, file, error); });
  }
  // A failed write is reported as such, never as a success.
  if (ok) ShowMessage(QStringLiteral("The pages were saved successfully."));
  else
    env_.Dialogs->MessageDlg(this, tr("The pages could not be saved: %1").arg(QString::fromStdString(error)),
                             TMsgDlgType::Error, mbOK);
}

// Writes the pages to a fixed name in the program's data folder, so every send targets the same
// path, unlike Save's unique name. The mail fields include that path and the page count, and the
// mail is sent after the busy cursor's scope has ended.
void TFormMain::dxBarLargeButtonSendClick() {
  if (ImageEnMView->Count() == 0) return;
  TMailFields fields;
  {
    BusyCursor busy;
    const std::string folder = MakeDataFolder(ApplicationTitle);
    const std::string file = folder + "Scaned_PDF.pdf";
    const ScanPaperSize& paper = ScanPaperSizes()[size_t(std::max(0, dxBarComboPaperSize->currentIndex()))];
    const uint8_t code = ScanCompressions()[size_t(std::max(0, dxBarComboCompression->currentIndex()))].second;
    std::string error;
    bool ok = false;
    RunOffThread([&] { ok = WriteScanPDF(ImageEnMView->Pages()->Pages(), paper.Width, paper.Height, code, file, error); });
    if (!ok) {
      // Mailing a file that was not written would send nothing or an old scan.
      env_.Dialogs->MessageDlg(this, tr("The pages could not be saved: %1").arg(QString::fromStdString(error)),
                               TMsgDlgType::Error, mbOK);
      return;
    }
    // Each field's value passes through SettingsText before it is added to the mail fields.
    for (const auto& [name, value] :
         BuildScanMailFields(ApplicationTitle, GlobalVars.Homepage, ImageEnMView->Count(), file))
      fields.append({QString::fromStdString(name), SettingsText(value)});
  }
  env_.Mailer->SendMailWithAttachments(this, fields);
}
