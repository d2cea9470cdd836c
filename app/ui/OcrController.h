#pragma once
// The commands of the tab "OCR": an image into the preview, its text recognised (a job that can
// be cancelled) into the memo beside it, and what can be done with that text.
#include <QString>

#include <atomic>
#include <memory>

#include "app/ui/TabController.h"

class IOcrEngine;
class ImageView;
class QAction;
class QPlainTextEdit;
class RibbonGroup;
class TPreviewController;

class TOcrController : public TTabController {
  Q_OBJECT
 public:
  // Preview draws the document's pages; View is the preview (which shows a page or an image).
  TOcrController(const TWindowParts& Parts, TPreviewController& Preview, ImageView* View, QPlainTextEdit* Memo);
  ~TOcrController() override;
  // Creates the OCR engine for ":ENG"; false when it is not available.
  bool CreateEngine();
  void MakeCommands();
  // The "Image" group (before the others) and the "OCR" group of RibbonTabOCR.
  void BuildGroups();

  // The two preparation calls of the OCR engine; false when one fails.
  bool PrepareOcr();
  // A recognition runs (its page being drawn included).
  bool OcrRunning() const;
  // The last image loaded with Load Image.
  const QString& OcrImageFileName() const { return ocrImageFileName_; }

 signals:
  // A recognition ended (its text shown, or its failure reported).
  void OcrFinished();

 private:
  void dxBarLargeButtonLoadImageClick();
  // Recognises the text of the preview's selection (the whole image without one) as a job with
  // its progress and Cancel; the memo's text is replaced when it ends, and stays as it was when it
  // is cancelled. A page of the document is read from its drawing at the recognition's own
  // resolution (drawn first, in the same job), the selection mapped onto it, and only when the
  // document's owner lets its content be copied.
  void dxBarLargeButtonOCRClick();
  void dxBarLargeButtonSaveTextClick();
  void dxBarLargeButtonClearTextClick();
  void dxBarLargeButtonRemoveLineBreaksClick();
  void dxBarLargeButtonCopyTextClick();
  void dxBarLargeButtonExportTextClick();

  TPreviewController& preview_;
  ImageView* ieDisplay_;
  QPlainTextEdit* MemoDoc;
  // The OCR engine and whether a recognition uses it. A recognition cancelled and let go may
  // still use its engine: the next one then takes a new slot, whose engine its job creates (off
  // the window's thread, since creating one loads the language data). The job's thread alone
  // touches the engine while Busy is raised; the window's only while it is lowered.
  struct TEngineSlot {
    std::shared_ptr<IOcrEngine> Engine;
    std::atomic<bool> Busy{false};
  };
  std::shared_ptr<TEngineSlot> engine_;
  QString ocrImageFileName_;
  QAction* dxBarLargeButtonLoadImage = nullptr;
  QAction* dxBarLargeButtonOCR = nullptr;
  QAction* dxBarLargeButtonSaveText = nullptr;
  QAction* dxBarLargeButtonClearText = nullptr;
  QAction* dxBarLargeButtonRemoveLineBreaks = nullptr;
  QAction* dxBarLargeButtonCopyText = nullptr;
  QAction* dxBarLargeButtonExportText = nullptr;
};
