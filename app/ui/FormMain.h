#pragma once
// The main window: the ribbon with nine tabs, the status bar and, below the ribbon, one of four
// work areas (the page preview, the merge grid, the scan panel, or the preview beside the OCR
// text). The preview, navigation, page range, printing and saving live in FormMainPreview.cpp;
// every other tab's commands live in a file of their own (FormMain<Area>.cpp), each adding its
// groups to the ribbon from its Build<Area>Groups().
//
// Every control and command carries its control name as objectName; command actions are named
// like their buttons without "Click" (dxBarLargeButtonLoad for dxBarLargeButtonLoadClick).
#include <QMainWindow>
#include <QStyle>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/AppEnvironment.h"

class ImageView;
class QMenu;
class ScanEditor;
class ThumbnailList;
class QAction;
class QComboBox;
class QImage;
class QRect;
class QSize;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPlainTextEdit;
class QStatusBar;
class QTreeWidget;
class RibbonBar;
class RibbonGroup;
class TOrvelPDF;

class TFormMain : public QMainWindow {
  Q_OBJECT
 public:
  // Builds and prepares the window (settings, tabs, OCR engine). When the OCR engine cannot be
  // created the message has been shown and StartedOk() is false: the caller ends the program.
  explicit TFormMain(TAppEnvironment Env, QWidget* Parent = nullptr);
  ~TFormMain() override;

  bool StartedOk() const { return startedOk_; }
  TAppEnvironment& Env() { return env_; }
  // The application title (window caption, message captions, status bar).
  QString Title() const;
  // A message box with the title as caption.
  TModalResult ShowMessage(const QString& Text, TMsgDlgType Icon = TMsgDlgType::Information, unsigned Buttons = mbOK);

  // ---- Window state shared by every tab ----
  bool ComboUpdating = false;   // set while the page combos are refilled
  bool SecurityPage = false;    // the properties dialog opens on its Security page
  QString OpenFileName;         // the file shown in the preview; empty when none
  int CurrentPage = 0;          // 1-based
  int ZoomPercent = 100;
  int FromPage = 0;
  int ToPage = 0;
  std::unique_ptr<TOrvelPDF> PreviewPDF;   // nullptr when no document is open
  std::unique_ptr<TOrvelPDF> PasswordPDF;  // the password commands' engine
  QString OcrImageFileName;
  std::unique_ptr<IOcrEngine> OcrEngine;
  // The resolution the preview's page is drawn at; 0 when the preview shows no page of the
  // document (nothing, or a loaded image).
  int PreviewDpi = 0;

  // ---- Controls ----
  RibbonBar* Ribbon = nullptr;
  QStatusBar* dxStatusBar = nullptr;
  QLabel* StatusPanel = nullptr;          // the status bar's text panel (400 pixels)
  ImageView* ieDisplay = nullptr;         // page preview; image for OCR
  QTreeWidget* NextGrid = nullptr;        // merge list
  QWidget* PanelScantoPDF = nullptr;      // thumbnails and scan editor
  QWidget* PanelDocument = nullptr;       // OCR text
  QPlainTextEdit* MemoDoc = nullptr;

  // Preview commands (the "PDF Preview", "Zoom", "Page" and set-page groups).
  QAction* dxBarLargeButtonLoad = nullptr;
  QAction* dxBarLargeButtonClose = nullptr;
  QAction* dxBarLargeButtonPrint = nullptr;
  QAction* dxBarLargeButtonSaveDoc = nullptr;
  QAction* dxBarLargeButtonSaveAs = nullptr;
  QAction* dxBarLargeButtonDocProperties = nullptr;  // its handler belongs to the Tools area
  QAction* dxBarLargeButtonZoomOut = nullptr;
  QAction* dxBarLargeButtonZoomIn = nullptr;
  QAction* dxBarLargeButtonFitWidth = nullptr;
  QAction* dxBarLargeButtonFitHeight = nullptr;
  QAction* dxBarLargeButtonFitPage = nullptr;
  QAction* dxBarLargeButton100 = nullptr;
  QAction* dxBarLargeButtonFirst = nullptr;
  QAction* dxBarLargeButtonPrevious = nullptr;
  QAction* dxBarLargeButtonNext = nullptr;
  QAction* dxBarLargeButtonLast = nullptr;
  QAction* dxBarLargeButtonSetFromPage = nullptr;
  QAction* dxBarLargeButtonSetEndPage = nullptr;
  QAction* dxBarLargeButtonAllPages = nullptr;
  // Combos: zoom ("10%" .. "400%"), page, from-page ("From page: ") and to-page (" to: ").
  QComboBox* dxBarComboZoom = nullptr;
  QComboBox* dxBarComboPage = nullptr;
  QComboBox* dxBarComboFromPage = nullptr;
  QComboBox* dxBarComboToPage = nullptr;
  // The captioned items of the page, from-page and to-page combos, to put into other groups
  // (an item shows in whichever of its groups is on the current tab).
  QWidget* PageComboItem = nullptr;
  QWidget* FromPageItem = nullptr;
  QWidget* ToPageItem = nullptr;
  // Shared groups: "PDF Preview" (tabs PDF Preview, PDF to Image, PDF to TXT, PDF Split, OCR),
  // "Zoom" (PDF Preview), "Page" (PDF Preview, PDF to Image, PDF to TXT, PDF Split), "Set Page"
  // (PDF to Image, PDF to TXT) and the OCR tab's "Settings".
  RibbonGroup* GroupPreview = nullptr;
  RibbonGroup* GroupZoom = nullptr;
  RibbonGroup* GroupPage = nullptr;
  RibbonGroup* GroupSetPage = nullptr;
  RibbonGroup* GroupOcrSettings = nullptr;

  // ---- Start-up and settings ----
  void LoadSettings();
  void ApplySettings();
  void StartupMessage();
  void RibbonTabChanged();

  // ---- Preview, navigation, printing and saving (FormMainPreview.cpp) ----
  // Shows the current page at Zoom: the whole page when its picture fits the preview's bitmap
  // budget, else drawn a part at a time as the view needs it.
  void ShowCurrentPage(int Zoom);
  // The part Part (in pixels of the whole page at Dpi; cut to the page) of a page of the preview's
  // document drawn straight into an image (carrying Dpi); PageSize receives the whole page's size.
  // A null image when it cannot be drawn.
  QImage DrawPagePart(int Page, int Dpi, const QRect& Part, QSize* PageSize = nullptr);
  // Gives the keys back to the preview after a command: the window becomes the active one again
  // (a dialog that closed may have left no window active) and the preview, when shown, takes the
  // focus.
  void FocusPreview();
  void FillPageCombos();
  bool IsPageSideways(TOrvelPDF& Engine, int Page);
  void dxBarLargeButtonLoadClick();
  void dxBarLargeButtonCloseClick();
  void dxBarLargeButtonPrintClick();
  void dxBarLargeButtonSaveDocClick();
  void dxBarLargeButtonSaveAsClick();
  void dxBarLargeButtonZoomOutClick();
  void dxBarLargeButtonZoomInClick();
  void dxBarLargeButtonFitWidthClick();
  void dxBarLargeButtonFitHeightClick();
  void dxBarLargeButtonFitPageClick();
  void dxBarLargeButton100Click();
  void dxBarLargeButtonFirstClick();
  void dxBarLargeButtonPreviousClick();
  void dxBarLargeButtonNextClick();
  void dxBarLargeButtonLastClick();
  void dxBarLargeButtonSetFromPageClick();
  void dxBarLargeButtonSetEndPageClick();
  void dxBarLargeButtonAllPagesClick();
  void dxBarComboZoomChange();
  void dxBarComboPageChange();
  void dxBarComboFromPageChange();
  void dxBarComboToPageChange();
  // The window's own key handling (before the focused control): "=" zoom in, "-" zoom out,
  // Right Next, Left Previous, Up First, Down Last. True when the key was one of them.
  bool FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers);

  // ======== Conversion (PDF to Image, PDF to TXT): FormMainConvert.cpp ========
  // Adds the "Settings" and "PDF to Image" groups to RibbonTabPDFtoImage and the "Settings" and
  // "PDF to TXT" groups to RibbonTabPDFtoTXT (after the shared groups).
  void BuildConvertGroups();
  RibbonGroup* GroupImageSettings = nullptr;  // "Settings" of the "PDF to Image" tab
  RibbonGroup* GroupTextSettings = nullptr;   // "Settings" of the "PDF to TXT" tab
  QComboBox* dxBarComboFormat = nullptr;      // "Format:" (the item index is the engine's format)
  QComboBox* dxBarComboDPI = nullptr;         // "DPI:" (editable)
  QAction* dxBarLargeButtonPDFtoImage = nullptr;
  QAction* dxBarLargeButtonPDFtoTXT = nullptr;
  QAction* dxBarLargeButtonExporttoWord = nullptr;
  void dxBarLargeButtonPDFtoImageClick();
  void dxBarLargeButtonPDFtoTXTClick();
  void dxBarLargeButtonExporttoWordClick();
  // The from-page and to-page texts checked against the open document (the refusal shown); the
  // bounds exchanged when reversed. Nothing when refused.
  std::optional<std::pair<int, int>> ConvertPageRange();
  // ======== end of Conversion ========

  // ======== Merge and split: FormMainMergeSplit.cpp ========
  // Adds the "File List" and "PDF Merge" groups to RibbonTabPDFMerge and the "Split Settings"
  // and "PDF Split" groups to RibbonTabPDFSplit; prepares NextGrid.
  void BuildMergeSplitGroups();
  QAction* dxBarLargeButtonMergeAdd = nullptr;       // "Add"
  QAction* dxBarLargeButtonMergeRemove = nullptr;    // "Remove"
  QAction* dxBarLargeButtonMergeClear = nullptr;     // "Clear"
  QAction* dxBarLargeButtonMergeMoveUp = nullptr;    // "Move Up"
  QAction* dxBarLargeButtonMergeMoveDown = nullptr;  // "Move Down"
  QAction* dxBarLargeButtonMergePDF = nullptr;       // "&Merge PDF"
  QAction* dxBarButtonSplitafterevery = nullptr;     // the three split modes, exactly one checked
  QAction* dxBarButtonTopbookmarks = nullptr;
  QAction* dxBarButtonPagerange = nullptr;
  QSpinBox* dxBarEditSplitafterevery = nullptr;
  QLineEdit* dxBarEditPagerange = nullptr;
  QAction* dxBarLargeButtonSplitPDF = nullptr;       // "Split PDF"
  // The open document of the preview engine, recorded right after Load: the splits work on it
  // whatever other documents the engine holds.
  TOrvelPDF* OpenDocumentEngine = nullptr;
  int32_t OpenDocumentHandle = 0;
  void RecordOpenDocument();
  int32_t OpenDocument();
  void AddFileToMergeList(const QString& File);
  void AddFilesToMergeList(const QStringList& Files);
  void SelectMergeRow(int Row);
  void dxBarLargeButtonMergeAddClick();
  void dxBarLargeButtonMergeRemoveClick();
  void dxBarLargeButtonMergeClearClick();
  void dxBarLargeButtonMergeMoveUpClick();
  void dxBarLargeButtonMergeMoveDownClick();
  void dxBarLargeButtonMergePDFClick();
  void dxBarLargeButtonSplitPDFClick();
  void dxBarButtonSplitModeClick(QAction* Mode);
  // Asks once whether the files of Existing (outputs that exist already) may be replaced; true
  // when there are none or the user answers Yes.
  bool MayReplace(const std::vector<std::u16string>& Existing);
  void EnsureMergeGrid();
  bool MergeGridReady = false;
  // ======== end of Merge and split ========

  // ======== Scan to PDF: FormMainScan.cpp ========
  // Adds the groups of RibbonTabScantoPDF and fills PanelScantoPDF.
  void BuildScanGroups();
  // Prepares the scan editor while the window is created (undo limit, placeholder picture).
  void PrepareScanArea();
  ThumbnailList* ImageEnMView = nullptr;  // the pages, as thumbnails
  ScanEditor* ImageEnVect = nullptr;      // the selected page, to edit
  QMenu* PopupMenuScan = nullptr;         // the thumbnail list's right-click menu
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
  // Shows a picture file in the editor (no page selected): selection cleared, history cleared,
  // fitted to the view, undo buttons refreshed.
  void LoadScanImage(const QString& FileName);
  void UpdateUndoRedoButtons();
  // Shows the selected page in the editor, or the placeholder at zoom 100 when there is none.
  void ShowSelectedScanImage();
  void ShowScanPlaceholder();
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
  void dxBarLargeButtonRotateACWClick();
  void dxBarLargeButtonRotateCWClick();
  void dxBarButtonCropClick();
  void dxBarButtonCopySelectionClick();
  void dxBarButtonClearSelectionClick();
  void dxBarLargeButtonUndoClick();
  void dxBarLargeButtonRedoClick();
  // After an edit: the editor's page stored back at the selected index.
  void ScanPageEdited();
  // ======== end of Scan to PDF ========

  // ======== OCR: FormMainOcr.cpp ========
  // Adds the "Image" group (before the others) and the "OCR" group to RibbonTabOCR.
  void BuildOcrGroups();
  QAction* dxBarLargeButtonLoadImage = nullptr;
  QAction* dxBarLargeButtonOCR = nullptr;
  QAction* dxBarLargeButtonSaveText = nullptr;
  QAction* dxBarLargeButtonClearText = nullptr;
  QAction* dxBarLargeButtonRemoveLineBreaks = nullptr;
  QAction* dxBarLargeButtonCopyText = nullptr;
  QAction* dxBarLargeButtonExportText = nullptr;
  // Loads an image file into the preview at 100 %.
  void dxBarLargeButtonLoadImageClick();
  // Recognises the text of the preview's selection (the whole image without one) on a worker
  // thread with the busy cursor; the memo's text is replaced when it ends (OcrFinished).
  void dxBarLargeButtonOCRClick();
  void dxBarLargeButtonSaveTextClick();
  void dxBarLargeButtonClearTextClick();
  void dxBarLargeButtonRemoveLineBreaksClick();
  void dxBarLargeButtonCopyTextClick();
  void dxBarLargeButtonExportTextClick();
  // The two preparation calls of the OCR engine; false when one fails.
  bool PrepareOcr();
  bool OcrRunning() const;
  Q_SIGNAL void OcrFinished();
  // A recognition running on its worker thread (waited for when the window goes).
  struct TOcrJob;
  std::unique_ptr<TOcrJob, void (*)(TOcrJob*)> OcrJob{nullptr, nullptr};
  // ======== end of OCR ========

  // ======== Tools (passwords, signature, properties): FormMainTools.cpp ========
  // Adds the "Tools" group to RibbonTabTools; connects dxBarLargeButtonDocProperties.
  void BuildToolsGroups();
  QAction* dxBarLargeButtonAddOpenPassword = nullptr;
  QAction* dxBarLargeButtonRemoveOpenPassword = nullptr;
  QAction* dxBarLargeButtonDigitalSignature = nullptr;
  QAction* dxBarLargeButtonViewSecurityDetails = nullptr;
  void dxBarLargeButtonAddOpenPasswordClick();
  void dxBarLargeButtonRemoveOpenPasswordClick();
  // Writes the password engine's document to a copy the user names (input name + Suffix proposed)
  // and says Done, or names the file that could not be written.
  void SavePasswordCopy(const QString& Input, const char* Suffix, const QString& Done);
  // A failure of the password commands (a typed error message).
  void ShowPasswordError(const QString& Text);
  void dxBarLargeButtonDigitalSignatureClick();
  void dxBarLargeButtonDocPropertiesClick();
  void dxBarLargeButtonViewSecurityDetailsClick();
  // ======== end of Tools ========

  // ======== Help: FormMainHelp.cpp ========
  // Adds the "Help" group to RibbonTabHelp.
  void BuildHelpGroups();
  // After the settings are read: Help, Tour and Homepage disabled, with a hint saying so, when
  // their link is empty.
  void ApplyHelpLinks();
  QAction* dxBarLargeButtonHelp = nullptr;
  QAction* dxBarLargeButtonAbout = nullptr;
  QAction* dxBarLargeButtonTour = nullptr;
  QAction* dxBarLargeButtonHomepage = nullptr;
  void dxBarLargeButtonHelpClick();
  void dxBarLargeButtonAboutClick();
  void dxBarLargeButtonTourClick();
  void dxBarLargeButtonHomepageClick();
  // ======== end of Help ========

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildRibbon();
  // One ribbon command: its action with the control name, the caption, a standard icon and the
  // handler it triggers.
  void MakeCommand(QAction*& Field, const char* Name, const char* Caption, QStyle::StandardPixmap Icon,
                   void (TFormMain::*Handler)());
  void BuildWorkAreas();
  void BuildPreviewGroups();
  void ResetPageCombos();
  void ClearPreview();
  std::optional<int> ComboNumber(QComboBox* Combo, bool Zoom);
  bool WriteDocument(const QString& Name);

  TAppEnvironment env_;
  bool startedOk_ = false;
  bool shownOnce_ = false;
};
