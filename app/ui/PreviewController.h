#pragma once
// The commands of the preview: loading and closing the document, zoom and fitting, navigation,
// the from/to page range, printing and saving (the groups "PDF Preview", "Zoom", "Page", "Set
// Page" and the OCR tab's "Settings"). It observes the document session: the preview and the page
// combos follow the session's page, zoom and range.
#include <QImage>
#include <QSize>

#include <functional>
#include <optional>
#include <vector>

#include "app/core/DocumentSession.h"
#include "app/ui/PagePreview.h"
#include "app/ui/TabController.h"

class ImageView;
class QAction;
class QComboBox;
class QImage;
class QRect;
class QSize;
class RibbonGroup;

class TPreviewController : public TTabController, public IDocumentObserver {
  Q_OBJECT
 public:
  TPreviewController(const TWindowParts& Parts, ImageView* Preview);
  ~TPreviewController() override;
  // The actions of the table.
  void MakeCommands();
  // The groups; DocProperties is the Tools controller's command shown in "PDF Preview".
  void BuildGroups(QAction* DocProperties);

  // Shared with the other tabs' groups.
  QWidget* FromPageItem() const { return fromPageItem_; }
  QWidget* ToPageItem() const { return toPageItem_; }
  QComboBox* FromPageCombo() const { return comboFromPage_; }
  QComboBox* ToPageCombo() const { return comboToPage_; }

  // Asks for the current page at Zoom percent in the preview and fills the page combos. The
  // session's worker draws it (the whole page when its picture fits the preview's bitmap budget,
  // else a part at a time as the view needs it, the part in view first); the page shown stays
  // until the new one is ready. Only the newest ask matters: one it replaces is abandoned. The
  // next pages are drawn ahead.
  void ShowCurrentPage(int Zoom);
  // Asks the session's worker for the part Part (in pixels of the whole page at Dpi; cut to the
  // page) of a page drawn into an image (carrying Dpi); Done gets it (a null image when it cannot
  // be drawn) with the whole page's size, on the window's thread, unless Cancel is raised first.
  void DrawPagePart(int Page, int Dpi, const QRect& Part, TCancelFlag Cancel,
                    std::function<void(const QImage& Image, const QSize& PageSize)> Done) const;
  // The preview shows the page it was asked for last (or was asked for nothing).
  bool PageReady() const;
  // The resolution the preview's page is drawn at; 0 when the preview shows no page of the
  // document (nothing, or a loaded image).
  int PreviewDpi() const { return pages_.PreviewDpi(); }
  // The preview was given another picture than a page (a loaded image): the page asked for last
  // is no longer wanted.
  void PageReplaced();
  // Every drawing asked for is abandoned (the one that runs stops): the window closes.
  void AbandonDrawings() { PageReplaced(); }
  // Gives the keys back to the preview after a command: the window becomes the active one again
  // (a dialog that closed may have left no window active) and the preview, when shown, takes the
  // focus.
  void FocusPreview();
  // A control the user types into: it keeps the keys the window would otherwise take.
  static bool IsTextField(QWidget* W);
  void FillPageCombos();
  // Load PDF: closes the document, asks a file and opens it as a job; Then runs afterwards on the
  // window's thread (whether or not a document was opened).
  void LoadDocument(std::function<void()> Then = {});
  // The window's keys: "=" zoom in, "-" zoom out, Right Next, Left Previous, Up First, Down Last.
  bool FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
  // When the window is first shown: zoom combo at "100%".
  void FormShow();

  void SessionChanged(const TDocumentSession& Session, unsigned What) override;
  // Whether the last save (Save or Save as) wrote its file; false while one runs, and after one
  // that failed or was cancelled.
  bool LastSaveWritten() const { return lastSaveWritten_; }

 private:
  void dxBarLargeButtonLoadClick() { LoadDocument(); }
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
  void Fit(bool Width);
  void ResetPageCombos();
  void ClearPreview();
  std::optional<int> ComboNumber(QComboBox* Combo, bool Zoom);
  void WriteDocument(const QString& Name);
  ImageView* ieDisplay_;
  TPagePreview pages_;  // the drawings of the preview's pages
  bool comboUpdating_ = false;
  bool lastSaveWritten_ = false;
  QAction* dxBarLargeButtonLoad = nullptr;
  QAction* dxBarLargeButtonClose = nullptr;
  QAction* dxBarLargeButtonPrint = nullptr;
  QAction* dxBarLargeButtonSaveDoc = nullptr;
  QAction* dxBarLargeButtonSaveAs = nullptr;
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
  QComboBox* comboZoom_ = nullptr;
  QComboBox* comboPage_ = nullptr;
  QComboBox* comboFromPage_ = nullptr;
  QComboBox* comboToPage_ = nullptr;
  QWidget* pageComboItem_ = nullptr;
  QWidget* fromPageItem_ = nullptr;
  QWidget* toPageItem_ = nullptr;
  RibbonGroup* groupPreview_ = nullptr;
  RibbonGroup* groupZoom_ = nullptr;
  RibbonGroup* groupPage_ = nullptr;
  RibbonGroup* groupSetPage_ = nullptr;
  RibbonGroup* groupOcrSettings_ = nullptr;
};
