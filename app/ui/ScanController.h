#pragma once
#include <QImage>

#include <memory>
// The commands of the tab "Scan to PDF / JPG to PDF": the page list (import, scan, order,
// delete), the editor (view, rotate, crop, clipboard, undo) and writing the pages as a PDF file
// (save, send). Importing, scanning and writing run as jobs of the scanned pages.
#include <QPointer>
#include <QString>

#include "app/ui/TabController.h"

class QAction;
class QComboBox;
class QMenu;
class QProgressDialog;
class ScanEditor;
class ThumbnailList;
struct ScanRequest;

class TScanController : public TTabController {
  Q_OBJECT
 public:
  // Fills Panel (the scan work area) with the thumbnail list and the editor.
  TScanController(const TWindowParts& Parts, QWidget* Panel);
  ~TScanController() override;
  void MakeCommands();
  void BuildGroups();
  // Prepares the editor while the window is created (undo limit, placeholder picture).
  void PrepareScanArea();

  // Shows a picture file in the editor (no page selected): selection cleared, history cleared,
  // fitted to the view, undo buttons refreshed.
  void LoadScanImage(const QString& FileName);
  void UpdateUndoRedoButtons();

 private:
  // Shows the selected page in the editor, or the placeholder at zoom 100 when there is none.
  void ShowSelectedScanImage();
  // The editor's copy of page preparedFor_ and its picture, made off the window's thread (while
  // it is shown).
  std::shared_ptr<PageBitmap> preparedPage_;
  QImage prepared_;
  int preparedFor_ = -1;
  void ShowScanPlaceholder();
  void Acquire(const ScanRequest& Request);
  // What the running scan handed over so far (its pages and progress), taken on the window's
  // thread.
  struct TScanFeed;
  std::shared_ptr<TScanFeed> feed_;
  void TakeScanFeed(const std::shared_ptr<TScanFeed>& Feed);
  // The window no longer takes anything from Feed (the scan was let go, or the window goes).
  static void StopListening(TScanFeed& Feed);
  // Writes the pages as a PDF file File (a job); Then runs with the file on success.
  void WritePages(const std::u16string& File, std::function<void()> Then);
  void dxBarLargeButtonImportClick();
  void dxBarLargeButtonScanClick();
  void dxBarLargeButtonSaveClick();
  void dxBarLargeButtonSendClick();
  void dxBarLargeButtonImageTopClick();
  void dxBarLargeButtonImageUpClick();
  void dxBarLargeButtonImageDownClick();
  void dxBarLargeButtonImageBottomClick();
  void dxBarLargeButtonImageDeleteClick();
  void dxBarLargeButtonImageClearClick();
  void dxBarLargeButtonImageFitClick();
  void dxBarLargeButtonImageFitWidthClick();
  void dxBarLargeButtonImageEnlargeClick();
  void dxBarLargeButtonImageReduceClick();
  void dxBarLargeButtonImage100Click();
  void dxBarLargeButtonRotateACWClick();
  void dxBarLargeButtonRotateCWClick();
  void dxBarSubItemSelectionClick() {}
  void dxBarButtonCropClick();
  void dxBarButtonCopySelectionClick();
  void dxBarButtonClearSelectionClick();
  void dxBarLargeButtonUndoClick();
  void dxBarLargeButtonRedoClick();
  // After an edit: the editor's page stored back at the selected index.
  void ScanPageEdited();

  QWidget* PanelScantoPDF;
  ThumbnailList* ImageEnMView = nullptr;  // the pages, as thumbnails
  ScanEditor* ImageEnVect = nullptr;      // the selected page, to edit
  QMenu* PopupMenuScan = nullptr;         // the thumbnail list's right-click menu
  QPointer<QProgressDialog> progress_;    // while a scan runs
  QComboBox* dxBarComboPaperSize = nullptr;
  QComboBox* dxBarComboCompression = nullptr;
  QAction* dxBarLargeButtonImport = nullptr;
  QAction* dxBarLargeButtonScan = nullptr;
  QAction* dxBarLargeButtonSave = nullptr;  // "Save PDF"
  QAction* dxBarLargeButtonSend = nullptr;  // "Send PDF"
  QAction* dxBarLargeButtonImageTop = nullptr;
  QAction* dxBarLargeButtonImageUp = nullptr;
  QAction* dxBarLargeButtonImageDown = nullptr;
  QAction* dxBarLargeButtonImageBottom = nullptr;
  QAction* dxBarLargeButtonImageDelete = nullptr;
  QAction* dxBarLargeButtonImageClear = nullptr;
  QAction* dxBarLargeButtonImageFit = nullptr;
  QAction* dxBarLargeButtonImageFitWidth = nullptr;
  QAction* dxBarLargeButtonImageEnlarge = nullptr;
  QAction* dxBarLargeButtonImageReduce = nullptr;
  QAction* dxBarLargeButtonImage100 = nullptr;
  QAction* dxBarLargeButtonRotateACW = nullptr;
  QAction* dxBarLargeButtonRotateCW = nullptr;
  QAction* dxBarSubItemSelection = nullptr;  // the "Selection" submenu
  QAction* dxBarButtonCrop = nullptr;
  QAction* dxBarButtonCopySelection = nullptr;
  QAction* dxBarButtonClearSelection = nullptr;
  QAction* dxBarLargeButtonUndo = nullptr;
  QAction* dxBarLargeButtonRedo = nullptr;
};
