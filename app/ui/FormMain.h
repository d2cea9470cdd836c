#pragma once
// The main window: the wiring of the ribbon with nine tabs, the status bar and, below the ribbon,
// one of four work areas (the page preview, the merge grid, the scan panel, or the preview beside
// the OCR text). The document shown in the preview is the document session's; the commands of
// each tab belong to the tab's controller; every long command runs through the job runner.
//
// Every control and command carries its control name as objectName; command actions are named
// like their buttons without "Click" (dxBarLargeButtonLoad for dxBarLargeButtonLoadClick).
#include <QMainWindow>
#include <QString>

#include <memory>

#include "app/services/AppEnvironment.h"

class ImageView;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QTreeWidget;
class RibbonBar;
class TConvertController;
class TDocumentSession;
class THelpController;
class TJobRunner;
class TMergeSplitController;
class TOcrController;
class TPreviewController;
class TScanController;
class TToolsController;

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

  TDocumentSession& Session() const { return *session_; }
  TJobRunner& Jobs() const { return *jobs_; }
  TPreviewController& Preview() const { return *preview_; }
  TMergeSplitController& MergeSplit() const { return *mergeSplit_; }
  TOcrController& Ocr() const { return *ocr_; }
  TToolsController& Tools() const { return *tools_; }

  // ---- Start-up and settings ----
  void LoadSettings();
  void ApplySettings();
  void StartupMessage();
  void RibbonTabChanged();
  // The window's own key handling (before the focused control). True when the key was one of
  // the preview's keys.
  bool FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  // Closing the window writes the saves the user asked for first (the preview's drawings are
  // abandoned, so that they start at once; the window closes when the save has written its file,
  // and stays open with its document after one that failed, once it said why, or was cancelled),
  // then leaves the screen, cancels the jobs that can be cancelled and waits for the others.
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildWorkAreas();
  // Sends what the window asked of the window system (hiding it) at once.
  static void SendToWindowSystem();
  void BuildRibbon();

  TAppEnvironment env_;
  std::unique_ptr<TDocumentSession> session_;
  std::unique_ptr<TJobRunner> jobs_;
  RibbonBar* ribbon_ = nullptr;
  QStatusBar* dxStatusBar_ = nullptr;
  QLabel* statusPanel_ = nullptr;          // the status bar's text panel (400 pixels)
  ImageView* ieDisplay_ = nullptr;         // page preview; image for OCR
  QTreeWidget* NextGrid_ = nullptr;        // merge list
  QWidget* PanelScantoPDF_ = nullptr;      // thumbnails and scan editor
  QWidget* PanelDocument_ = nullptr;       // OCR text
  QPlainTextEdit* MemoDoc_ = nullptr;
  std::unique_ptr<TPreviewController> preview_;
  std::unique_ptr<TConvertController> convert_;
  std::unique_ptr<TMergeSplitController> mergeSplit_;
  std::unique_ptr<TScanController> scan_;
  std::unique_ptr<TOcrController> ocr_;
  std::unique_ptr<TToolsController> tools_;
  std::unique_ptr<THelpController> help_;
  bool startedOk_ = false;
  bool shownOnce_ = false;
  bool closeAfterSave_ = false;  // closing waits for a save
};
