// The main window: creation, settings, tabs and work areas, start-up, keys and closing.
#include "app/ui/FormMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTreeWidget>

#include <dlfcn.h>

#include "app/core/DocumentSession.h"
#include "app/core/Paths.h"
#include "app/core/Settings.h"
#include "app/services/FontMatch.h"
#include "app/ui/ConvertController.h"
#include "app/ui/HelpController.h"
#include "app/ui/ImageView.h"
#include "app/ui/JobProgressArea.h"
#include "app/ui/JobRunner.h"
#include "app/ui/MergeSplitController.h"
#include "app/ui/OcrController.h"
#include "app/ui/PreviewController.h"
#include "app/ui/RibbonBar.h"
#include "app/ui/ScanController.h"
#include "app/ui/StartApplication.h"
#include "app/ui/ToolsController.h"

namespace {
// The switchable tabs in ActiveIndex order, then Help.
const char* const kTabNames[] = {"RibbonTabHome",       "RibbonTabPDFtoImage", "RibbonTabPDFtoTXT",
                                 "RibbonTabPDFMerge",   "RibbonTabPDFSplit",   "RibbonTabScantoPDF",
                                 "RibbonTabOCR",        "RibbonTabTools",      "RibbonTabHelp"};
const char* const kTabCaptions[] = {"PDF Preview", "PDF to Image", "PDF to TXT",
                                    "PDF Merge",   "PDF Split",    "Scan to PDF / JPG to PDF",
                                    "OCR",         "Tools",        "Help"};
}  // namespace

TFormMain::TFormMain(TAppEnvironment Env, QWidget* Parent)
    : QMainWindow(Parent), env_(std::move(Env)), session_(std::make_unique<TDocumentSession>(env_.NewEngine)) {
  setObjectName(QStringLiteral("FormMain"));
  // The session's requests end on its worker; what follows them runs on the window's thread (and
  // not at all once the window is gone).
  session_->SetDispatcher([this](std::function<void()> Done) {
    QMetaObject::invokeMethod(this, std::move(Done), Qt::QueuedConnection);
  });
  resize(1100, 760);
  // A job that fails shows its error and the window goes on.
  jobs_ = std::make_unique<TJobRunner>(this, [this](const QString& Text) {
    env_.Dialogs->MessageDlg(this, Text, TMsgDlgType::Error, mbOK);
  });
  // 1. Caption; the window sees keys before its controls.
  setWindowTitle(Title());
  qApp->installEventFilter(this);
  BuildWorkAreas();
  BuildRibbon();
  // 2. The per-user data folder, every level created.
  GlobalVars = TGlobalVars();
  GlobalVars.DataFolder = MakeDataFolder(DecodeSettingsText(ApplicationTitle));
  // 3. Settings.
  LoadSettings();
  ApplySettings();
  // 4. The scan editor and its placeholder picture.
  scan_->PrepareScanArea();
  RibbonTabChanged();
  // 5. The OCR engine.
  if (!ocr_->CreateEngine()) {
    env_.Dialogs->MessageBox(this, Title(),
                             QStringLiteral("This application requires OCR dll plugin. Please download it from our website."),
                             TMsgDlgType::Information, mbOK);
    return;
  }
  statusPanel_->setText(Title());
  startedOk_ = true;
  QMetaObject::invokeMethod(this, &TFormMain::StartupMessage, Qt::QueuedConnection);
}

TFormMain::~TFormMain() {
  qApp->removeEventFilter(this);
  // No job outlives the controllers and the session it works for.
  jobs_->Shutdown();
  session_->Shutdown();
}

QString TFormMain::Title() const { return SettingsText(ApplicationTitle); }

void TFormMain::BuildWorkAreas() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("ClientArea"));
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  ieDisplay_ = new ImageView(central);
  ieDisplay_->setObjectName(QStringLiteral("ieDisplay"));
  NextGrid_ = new QTreeWidget(central);
  NextGrid_->setObjectName(QStringLiteral("NextGrid"));
  PanelScantoPDF_ = new QWidget(central);
  PanelScantoPDF_->setObjectName(QStringLiteral("PanelScantoPDF"));
  auto* scanRow = new QHBoxLayout(PanelScantoPDF_);
  scanRow->setContentsMargins(0, 0, 0, 0);
  PanelDocument_ = new QWidget(central);
  PanelDocument_->setObjectName(QStringLiteral("PanelDocument"));
  auto* docBox = new QHBoxLayout(PanelDocument_);
  docBox->setContentsMargins(0, 0, 0, 0);
  MemoDoc_ = new QPlainTextEdit(PanelDocument_);
  MemoDoc_->setObjectName(QStringLiteral("MemoDoc"));
  QFont memoFont = MemoDoc_->font();
  memoFont.setFamily(InstalledOrMatchedFamily(QStringLiteral("Tahoma")));
  MemoDoc_->setFont(memoFont);
  MemoDoc_->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoDoc_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoDoc_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  docBox->addWidget(MemoDoc_);
  row->addWidget(ieDisplay_, 1);
  row->addWidget(NextGrid_, 1);
  row->addWidget(PanelScantoPDF_, 1);
  row->addWidget(PanelDocument_, 1);
  setCentralWidget(central);
  ieDisplay_->setFocus();
}

void TFormMain::BuildRibbon() {
  ribbon_ = new RibbonBar(this);
  setMenuWidget(ribbon_);
  for (int i = 0; i < 9; ++i) ribbon_->AddTab(QString::fromLatin1(kTabNames[i]), QString::fromLatin1(kTabCaptions[i]));
  const TWindowParts parts{this, &env_, session_.get(), jobs_.get(), ribbon_};
  preview_ = std::make_unique<TPreviewController>(parts, ieDisplay_);
  convert_ = std::make_unique<TConvertController>(parts, *preview_);
  mergeSplit_ = std::make_unique<TMergeSplitController>(parts, NextGrid_);
  scan_ = std::make_unique<TScanController>(parts, PanelScantoPDF_);
  ocr_ = std::make_unique<TOcrController>(parts, *preview_, ieDisplay_, MemoDoc_);
  tools_ = std::make_unique<TToolsController>(parts, *preview_);
  help_ = std::make_unique<THelpController>(parts);
  // Every command first, then the groups (a group may show another tab's command).
  preview_->MakeCommands();
  convert_->MakeCommands();
  mergeSplit_->MakeCommands();
  scan_->MakeCommands();
  ocr_->MakeCommands();
  tools_->MakeCommands();
  help_->MakeCommands();
  preview_->BuildGroups(tools_->DocPropertiesAction());
  convert_->BuildGroups();
  mergeSplit_->BuildGroups();
  scan_->BuildGroups();
  ocr_->BuildGroups();
  tools_->BuildGroups();
  help_->BuildGroups();
  connect(ribbon_, &QTabWidget::currentChanged, this, [this] { RibbonTabChanged(); });
  // After every command the keys go back to the preview (connected last: after each handler),
  // and again when a job ends (a message it showed may have left no window active), unless the
  // user is typing into a field of the window meanwhile.
  for (QAction* command : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
    if (!command->objectName().isEmpty())
      connect(command, &QAction::triggered, preview_.get(), &TPreviewController::FocusPreview);
  connect(jobs_.get(), &TJobRunner::Finished, this, [this](TJobScope Scope) {
    if (closeAfterSave_ && Scope == TJobScope::Save && !jobs_->Busy(TJobScope::Save)) {
      closeAfterSave_ = false;
      if (preview_->LastSaveWritten()) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
      }
      // Not written (said why, or cancelled): the window stays with its document, so that nothing
      // is lost; the user may save elsewhere and close again.
      if (ribbon_) ribbon_->setEnabled(true);
      if (centralWidget()) centralWidget()->setEnabled(true);
    }
    QWidget* active = QApplication::activeWindow();
    if (active && active != this) return;  // the user works in another window of the program
    if (active && focusWidget() && TPreviewController::IsTextField(focusWidget())) return;
    preview_->FocusPreview();
  });

  dxStatusBar_ = new QStatusBar(this);
  dxStatusBar_->setObjectName(QStringLiteral("dxStatusBar"));
  statusPanel_ = new QLabel(dxStatusBar_);
  statusPanel_->setObjectName(QStringLiteral("dxStatusBarPanel"));
  statusPanel_->setMinimumWidth(400);
  dxStatusBar_->addWidget(statusPanel_);
  // The progress of the long commands, with their Cancel, at the status bar's right end.
  dxStatusBar_->addPermanentWidget(new TJobProgressArea(*jobs_, dxStatusBar_));
  setStatusBar(dxStatusBar_);
}

void TFormMain::LoadSettings() {
  TMemIniFile ini;
  LoadSettingsIni(GetSettingsFileName(env_.ExeFolder.toStdU16String()), ini);
  const std::u16string dataFolder = GlobalVars.DataFolder;
  ReadGlobalVars(ini, GlobalVars);
  GlobalVars.DataFolder = dataFolder;
}

void TFormMain::ApplySettings() {
  const bool shown[8] = {GlobalVars.PDFPreview, GlobalVars.PDFtoImage, GlobalVars.PDFtoTXT, GlobalVars.PDFMerge,
                         GlobalVars.PDFSplit,   GlobalVars.ScantoPDF,  GlobalVars.OCR,      GlobalVars.Tools};
  for (int i = 0; i < 8; ++i) ribbon_->setTabVisible(ribbon_->TabIndex(QString::fromLatin1(kTabNames[i])), shown[i]);
  // Another ActiveIndex leaves the layout's active tab, "PDF Preview".
  const int active = ActiveTabPosition(GlobalVars.ActiveIndex).value_or(0);
  int index = ribbon_->TabIndex(QString::fromLatin1(kTabNames[active]));
  if (!ribbon_->isTabVisible(index)) {
    // A hidden tab cannot be the active one: the first shown tab is.
    for (int i = 0; i < ribbon_->count(); ++i)
      if (ribbon_->isTabVisible(i)) {
        index = i;
        break;
      }
  }
  ribbon_->setCurrentIndex(index);
  ribbon_->PlaceCurrentTab();
  ribbon_->SetColorScheme(GlobalVars.ColorScheme);
  help_->ApplyHelpLinks();
}

void TFormMain::RibbonTabChanged() {
  const QString tab = ribbon_->TabName(ribbon_->currentIndex());
  auto apply = [&](bool grid, bool preview, bool scan, bool document) {
    NextGrid_->setVisible(grid);
    ieDisplay_->setVisible(preview);
    PanelScantoPDF_->setVisible(scan);
    PanelDocument_->setVisible(document);
  };
  if (tab == QLatin1String("RibbonTabHome") || tab == QLatin1String("RibbonTabPDFtoImage") ||
      tab == QLatin1String("RibbonTabPDFtoTXT") || tab == QLatin1String("RibbonTabPDFSplit")) {
    ieDisplay_->setMinimumWidth(0);
    ieDisplay_->setMaximumWidth(QWIDGETSIZE_MAX);
    apply(false, true, false, false);
  } else if (tab == QLatin1String("RibbonTabPDFMerge")) {
    apply(true, false, false, false);
  } else if (tab == QLatin1String("RibbonTabScantoPDF")) {
    apply(false, false, true, false);
  } else if (tab == QLatin1String("RibbonTabOCR")) {
    ieDisplay_->setFixedWidth(500);
    apply(false, true, false, true);
  }
  // Tools and Help change nothing.
}

void TFormMain::StartupMessage() {
  show();
  // The updater beside the executable, only when there is one that may be run.
  QFileInfo updater(QString::fromStdU16String(AddTrailingBackslash(env_.ExeFolder.toStdU16String()) + u"hoist"));
  if (updater.exists() && updater.isFile() && updater.isExecutable() && env_.Shell)
    env_.Shell->StartProgram(updater.absoluteFilePath(), {});
}


void TFormMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (shownOnce_) return;
  shownOnce_ = true;
  preview_->FormShow();
}

void TFormMain::closeEvent(QCloseEvent* Event) {
  // Nothing is drawn for a window that closes: a save waiting behind a drawing starts at once.
  preview_->AbandonDrawings();
  if (jobs_->Busy(TJobScope::Save)) {
    // A save the user asked for is written (or said to have failed) before the window closes; no
    // other command starts meanwhile.
    closeAfterSave_ = true;
    if (ribbon_) ribbon_->setEnabled(false);
    if (centralWidget()) centralWidget()->setEnabled(false);
    Event->ignore();
    return;
  }
  // The window leaves the screen at once; the jobs end, and the documents are let go, behind it
  // (a page under way, a large document freed).
  hide();
  SendToWindowSystem();
  jobs_->Shutdown();
  QMainWindow::closeEvent(Event);
}

void TFormMain::SendToWindowSystem() {
  // On X the requests wait in the connection's buffer until the event loop flushes it, which a
  // closing program may not come back to before its clean-up is over. The connection's own flush
  // (libxcb, loaded by the platform plugin) sends them now; other platforms need nothing.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  using TFlush = int (*)(xcb_connection_t*);
  if (auto flush = reinterpret_cast<TFlush>(::dlsym(RTLD_DEFAULT, "xcb_flush"))) flush(x11->connection());
}

bool TFormMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(Watched);
    // Once per key: at the focused control (or at the window when nothing has the focus).
    QWidget* focus = QApplication::focusWidget();
    if (w && w->window() == this && (w == focus || (!focus && w == this)) && !QApplication::activeModalWidget()) {
      // Keys typed into a text field stay the field's: the page-range edit takes "-", the OCR
      // text takes the arrows, the combos take digits and arrows.
      if (!TPreviewController::IsTextField(w)) {
        auto* key = static_cast<QKeyEvent*>(Event);
        FormKeyDown(key->key(), key->modifiers());
      }
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

bool TFormMain::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers) { return preview_->FormKeyDown(Key, Modifiers); }
