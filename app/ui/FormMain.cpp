// The main window: creation, settings, tabs and work areas, start-up, keys.
#include "app/ui/FormMain.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QAbstractSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QTreeWidget>

#include "app/core/Paths.h"
#include "app/core/Settings.h"
#include "app/services/FontMatch.h"
#include "app/ui/ImageView.h"
#include "app/ui/RibbonBar.h"
#include "app/ui/StartApplication.h"
#include "engine/api/OrvelPDF.h"

namespace {
// The switchable tabs in ActiveIndex order, then Help.
const char* const kTabNames[] = {"RibbonTabHome",       "RibbonTabPDFtoImage", "RibbonTabPDFtoTXT",
                                 "RibbonTabPDFMerge",   "RibbonTabPDFSplit",   "RibbonTabScantoPDF",
                                 "RibbonTabOCR",        "RibbonTabTools",      "RibbonTabHelp"};
const char* const kTabCaptions[] = {"PDF Preview", "PDF to Image", "PDF to TXT",
                                    "PDF Merge",   "PDF Split",    "Scan to PDF / JPG to PDF",
                                    "OCR",         "Tools",        "Help"};
}  // namespace

TFormMain::TFormMain(TAppEnvironment Env, QWidget* Parent) : QMainWindow(Parent), env_(std::move(Env)) {
  setObjectName(QStringLiteral("FormMain"));
  resize(1100, 760);
  // 1. Caption; the window sees keys before its controls.
  setWindowTitle(Title());
  qApp->installEventFilter(this);
  BuildRibbon();
  BuildWorkAreas();
  // 2. The per-user data folder, every level created.
  GlobalVars = TGlobalVars();
  GlobalVars.DataFolder = MakeDataFolder(ApplicationTitle);
  // 3. Settings.
  LoadSettings();
  ApplySettings();
  // 4. The scan editor and its placeholder picture.
  PrepareScanArea();
  RibbonTabChanged();
  // 5. The OCR engine.
  OcrEngine = env_.OcrFactory ? env_.OcrFactory->Create(QStringLiteral(":ENG")) : nullptr;
  if (!OcrEngine) {
    ShowMessage(QStringLiteral("This application requires OCR dll plugin. Please download it from our website."),
                TMsgDlgType::Information, mbOK);
    return;
  }
  SecurityPage = false;
  StatusPanel->setText(Title());
  startedOk_ = true;
  QMetaObject::invokeMethod(this, &TFormMain::StartupMessage, Qt::QueuedConnection);
}

TFormMain::~TFormMain() { qApp->removeEventFilter(this); }

QString TFormMain::Title() const { return SettingsText(ApplicationTitle); }

TModalResult TFormMain::ShowMessage(const QString& Text, TMsgDlgType Icon, unsigned Buttons) {
  return env_.Dialogs->MessageBox(this, Title(), Text, Icon, Buttons);
}

void TFormMain::MakeCommand(QAction*& Field, const char* Name, const char* Caption, QStyle::StandardPixmap Icon,
                            void (TFormMain::*Handler)()) {
  Field = RibbonBar::NewAction(this, QString::fromLatin1(Name), QString::fromLatin1(Caption));
  Field->setIcon(style()->standardIcon(Icon));
  connect(Field, &QAction::triggered, this, Handler);
}

void TFormMain::BuildRibbon() {
  Ribbon = new RibbonBar(this);
  setMenuWidget(Ribbon);
  for (int i = 0; i < 9; ++i) Ribbon->AddTab(QString::fromLatin1(kTabNames[i]), QString::fromLatin1(kTabCaptions[i]));
  BuildPreviewGroups();
  BuildConvertGroups();
  BuildMergeSplitGroups();
  BuildScanGroups();
  BuildOcrGroups();
  BuildToolsGroups();
  BuildHelpGroups();
  connect(Ribbon, &QTabWidget::currentChanged, this, [this] { RibbonTabChanged(); });
  // After every command the keys go back to the preview (connected last: after each handler).
  for (QAction* command : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
    if (!command->objectName().isEmpty()) connect(command, &QAction::triggered, this, &TFormMain::FocusPreview);

  dxStatusBar = new QStatusBar(this);
  dxStatusBar->setObjectName(QStringLiteral("dxStatusBar"));
  StatusPanel = new QLabel(dxStatusBar);
  StatusPanel->setObjectName(QStringLiteral("dxStatusBarPanel"));
  StatusPanel->setMinimumWidth(400);
  dxStatusBar->addWidget(StatusPanel);
  setStatusBar(dxStatusBar);
}

void TFormMain::BuildPreviewGroups() {
  QStyle* st = style();
  auto act = [&](const char* name, const char* caption, QStyle::StandardPixmap icon,
                 const QKeySequence& keys = QKeySequence()) {
    QAction* a = RibbonBar::NewAction(this, QString::fromLatin1(name), QString::fromLatin1(caption), keys);
    a->setIcon(st->standardIcon(icon));
    addAction(a);  // shortcuts work whichever tab is shown
    return a;
  };
  dxBarLargeButtonLoad = act("dxBarLargeButtonLoad", "&Load PDF", QStyle::SP_DialogOpenButton, QKeySequence(Qt::CTRL | Qt::Key_O));
  dxBarLargeButtonClose = act("dxBarLargeButtonClose", "&Close", QStyle::SP_DialogCloseButton);
  dxBarLargeButtonPrint = act("dxBarLargeButtonPrint", "&Print", QStyle::SP_FileDialogDetailedView, QKeySequence(Qt::CTRL | Qt::Key_P));
  dxBarLargeButtonSaveDoc = act("dxBarLargeButtonSaveDoc", "&Save", QStyle::SP_DialogSaveButton, QKeySequence(Qt::CTRL | Qt::Key_S));
  dxBarLargeButtonSaveAs = act("dxBarLargeButtonSaveAs", "&Save as", QStyle::SP_DriveFDIcon,
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  dxBarLargeButtonDocProperties = act("dxBarLargeButtonDocProperties", "&Document properties", QStyle::SP_FileDialogInfoView);
  dxBarLargeButtonZoomOut = act("dxBarLargeButtonZoomOut", "&Zoom out", QStyle::SP_ArrowDown);
  dxBarLargeButtonZoomIn = act("dxBarLargeButtonZoomIn", "Zoom &in", QStyle::SP_ArrowUp);
  dxBarLargeButtonFitWidth = act("dxBarLargeButtonFitWidth", "&Fit Width", QStyle::SP_TitleBarShadeButton);
  dxBarLargeButtonFitHeight = act("dxBarLargeButtonFitHeight", "Fit &Height", QStyle::SP_TitleBarUnshadeButton);
  dxBarLargeButtonFitPage = act("dxBarLargeButtonFitPage", "Fit &Page", QStyle::SP_TitleBarMaxButton);
  dxBarLargeButton100 = act("dxBarLargeButton100", "&100%", QStyle::SP_TitleBarNormalButton);
  dxBarLargeButtonFirst = act("dxBarLargeButtonFirst", "&First", QStyle::SP_MediaSkipBackward);
  dxBarLargeButtonPrevious = act("dxBarLargeButtonPrevious", "P&revious", QStyle::SP_MediaSeekBackward);
  dxBarLargeButtonNext = act("dxBarLargeButtonNext", "&Next", QStyle::SP_MediaSeekForward);
  dxBarLargeButtonLast = act("dxBarLargeButtonLast", "&Last", QStyle::SP_MediaSkipForward);
  dxBarLargeButtonSetFromPage = act("dxBarLargeButtonSetFromPage", "Set as From Page", QStyle::SP_ArrowRight);
  dxBarLargeButtonSetEndPage = act("dxBarLargeButtonSetEndPage", "Set as End Page", QStyle::SP_ArrowLeft);
  dxBarLargeButtonAllPages = act("dxBarLargeButtonAllPages", "All Pages", QStyle::SP_FileDialogListView);

  connect(dxBarLargeButtonLoad, &QAction::triggered, this, &TFormMain::dxBarLargeButtonLoadClick);
  connect(dxBarLargeButtonClose, &QAction::triggered, this, &TFormMain::dxBarLargeButtonCloseClick);
  connect(dxBarLargeButtonPrint, &QAction::triggered, this, &TFormMain::dxBarLargeButtonPrintClick);
  connect(dxBarLargeButtonSaveDoc, &QAction::triggered, this, &TFormMain::dxBarLargeButtonSaveDocClick);
  connect(dxBarLargeButtonSaveAs, &QAction::triggered, this, &TFormMain::dxBarLargeButtonSaveAsClick);
  connect(dxBarLargeButtonZoomOut, &QAction::triggered, this, &TFormMain::dxBarLargeButtonZoomOutClick);
  connect(dxBarLargeButtonZoomIn, &QAction::triggered, this, &TFormMain::dxBarLargeButtonZoomInClick);
  connect(dxBarLargeButtonFitWidth, &QAction::triggered, this, &TFormMain::dxBarLargeButtonFitWidthClick);
  connect(dxBarLargeButtonFitHeight, &QAction::triggered, this, &TFormMain::dxBarLargeButtonFitHeightClick);
  connect(dxBarLargeButtonFitPage, &QAction::triggered, this, &TFormMain::dxBarLargeButtonFitPageClick);
  connect(dxBarLargeButton100, &QAction::triggered, this, &TFormMain::dxBarLargeButton100Click);
  connect(dxBarLargeButtonFirst, &QAction::triggered, this, &TFormMain::dxBarLargeButtonFirstClick);
  connect(dxBarLargeButtonPrevious, &QAction::triggered, this, &TFormMain::dxBarLargeButtonPreviousClick);
  connect(dxBarLargeButtonNext, &QAction::triggered, this, &TFormMain::dxBarLargeButtonNextClick);
  connect(dxBarLargeButtonLast, &QAction::triggered, this, &TFormMain::dxBarLargeButtonLastClick);
  connect(dxBarLargeButtonSetFromPage, &QAction::triggered, this, &TFormMain::dxBarLargeButtonSetFromPageClick);
  connect(dxBarLargeButtonSetEndPage, &QAction::triggered, this, &TFormMain::dxBarLargeButtonSetEndPageClick);
  connect(dxBarLargeButtonAllPages, &QAction::triggered, this, &TFormMain::dxBarLargeButtonAllPagesClick);

  // "PDF Preview"
  GroupPreview = Ribbon->AddGroup(QStringLiteral("RibbonTabHome"), QStringLiteral("RibbonGroupPreview"),
                                  QStringLiteral("PDF Preview"));
  GroupPreview->AddLargeButton(dxBarLargeButtonLoad);
  GroupPreview->AddLargeButton(dxBarLargeButtonClose);
  GroupPreview->AddLargeButton(dxBarLargeButtonPrint);
  GroupPreview->AddLargeButton(dxBarLargeButtonSaveDoc);
  GroupPreview->AddLargeButton(dxBarLargeButtonSaveAs);
  GroupPreview->AddLargeButton(dxBarLargeButtonDocProperties);
  // "Zoom"
  GroupZoom = Ribbon->AddGroup(QStringLiteral("RibbonTabHome"), QStringLiteral("RibbonGroupZoom"), QStringLiteral("Zoom"));
  GroupZoom->AddSmallButton(dxBarLargeButtonZoomOut);
  dxBarComboZoom = GroupZoom->AddCombo(QStringLiteral("dxBarComboZoom"), QString(),
                                       {QStringLiteral("10%"), QStringLiteral("25%"), QStringLiteral("50%"),
                                        QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("125%"),
                                        QStringLiteral("150%"), QStringLiteral("200%"), QStringLiteral("400%")});
  GroupZoom->AddSmallButton(dxBarLargeButtonZoomIn);
  GroupZoom->AddLargeButton(dxBarLargeButtonFitWidth);
  GroupZoom->AddLargeButton(dxBarLargeButtonFitHeight);
  GroupZoom->AddLargeButton(dxBarLargeButtonFitPage);
  GroupZoom->AddLargeButton(dxBarLargeButton100);
  // "Page"
  GroupPage = Ribbon->AddGroup(QStringLiteral("RibbonTabHome"), QStringLiteral("RibbonGroupPage"), QStringLiteral("Page"));
  GroupPage->AddLargeButton(dxBarLargeButtonFirst);
  GroupPage->AddLargeButton(dxBarLargeButtonPrevious);
  dxBarComboPage = GroupPage->AddCombo(QStringLiteral("dxBarComboPage"), QString(), {QStringLiteral("0")});
  PageComboItem = dxBarComboPage->parentWidget();
  GroupPage->AddLargeButton(dxBarLargeButtonNext);
  GroupPage->AddLargeButton(dxBarLargeButtonLast);
  // "Set Page"
  GroupSetPage = Ribbon->AddGroup(QStringLiteral("RibbonTabPDFtoImage"), QStringLiteral("RibbonGroupSetPage"),
                                  QStringLiteral("Set Page"));
  GroupSetPage->AddSmallButton(dxBarLargeButtonSetFromPage);
  GroupSetPage->AddSmallButton(dxBarLargeButtonSetEndPage);
  GroupSetPage->AddSmallButton(dxBarLargeButtonAllPages);
  // The from-page and to-page combos, for the conversion tabs' "Settings" groups.
  dxBarComboFromPage = new QComboBox;
  dxBarComboFromPage->setObjectName(QStringLiteral("dxBarComboFromPage"));
  dxBarComboToPage = new QComboBox;
  dxBarComboToPage->setObjectName(QStringLiteral("dxBarComboToPage"));
  for (QComboBox* c : {dxBarComboFromPage, dxBarComboToPage}) {
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItem(QStringLiteral("0"));
    c->setMinimumContentsLength(5);
  }
  FromPageItem = RibbonGroup::MakeCaptionedItem(QStringLiteral("From page: "), dxBarComboFromPage);
  ToPageItem = RibbonGroup::MakeCaptionedItem(QStringLiteral(" to: "), dxBarComboToPage);
  FromPageItem->setParent(Ribbon);
  ToPageItem->setParent(Ribbon);
  FromPageItem->hide();
  ToPageItem->hide();

  for (const char* tab : {"RibbonTabPDFtoImage", "RibbonTabPDFtoTXT", "RibbonTabPDFSplit"}) {
    QString name = QString::fromLatin1(tab);
    int at = 0;
    Ribbon->AddGroupToTab(name, GroupPreview, at++);
    Ribbon->AddGroupToTab(name, GroupPage, at++);
  }
  Ribbon->AddGroupToTab(QStringLiteral("RibbonTabPDFtoTXT"), GroupSetPage);
  // The OCR tab: "PDF Preview" and "Settings".
  Ribbon->AddGroupToTab(QStringLiteral("RibbonTabOCR"), GroupPreview);
  GroupOcrSettings = Ribbon->AddGroup(QStringLiteral("RibbonTabOCR"), QStringLiteral("RibbonGroupOcrSettings"),
                                      QStringLiteral("Settings"));
  GroupOcrSettings->AddSmallButton(dxBarLargeButtonZoomOut);
  GroupOcrSettings->AddSmallButton(dxBarLargeButtonZoomIn);
  GroupOcrSettings->AddSmallButton(dxBarLargeButtonFitWidth);
  GroupOcrSettings->AddSmallButton(dxBarLargeButtonFitPage);
  GroupOcrSettings->AddSmallButton(dxBarLargeButton100);
  GroupOcrSettings->AddSmallButton(dxBarLargeButtonPrevious);
  GroupOcrSettings->AddItem(PageComboItem);
  GroupOcrSettings->AddSmallButton(dxBarLargeButtonNext);
  GroupPage->Place();  // the page combo's first home

  // A pick from the list, or a text confirmed with Return; the from and to combos take their text
  // whenever the field is left (storing it twice changes nothing). A pick or a Return is a
  // command: the keys go back to the preview after it. Leaving a field is not (the focus goes
  // where the user sent it).
  auto onChange = [this](QComboBox* Combo, void (TFormMain::*Handler)(), bool OnLeave) {
    connect(Combo, &QComboBox::activated, this, Handler);
    connect(Combo, &QComboBox::activated, this, &TFormMain::FocusPreview);
    if (OnLeave) {
      connect(Combo->lineEdit(), &QLineEdit::editingFinished, this, [this, Combo, Handler] {
        // Only text the user typed since the last time.
        if (!Combo->lineEdit()->isModified()) return;
        Combo->lineEdit()->setModified(false);
        (this->*Handler)();
      });
      return;
    }
    // A Return after typing: the text as it stands, typed or completed by the field into an
    // item; a text naming another item than the one shown is reported by the combo as a pick. The
    // field may report one Return twice: only the first counts.
    auto typed = std::make_shared<bool>(false);
    connect(Combo->lineEdit(), &QLineEdit::textEdited, this, [typed] { *typed = true; });
    connect(Combo, &QComboBox::activated, this, [typed] { *typed = false; });
    connect(Combo->lineEdit(), &QLineEdit::returnPressed, this, [this, Combo, Handler, typed] {
      if (!*typed) return;
      const int item = Combo->findText(Combo->currentText());
      if (item >= 0 && item != Combo->currentIndex()) return;
      *typed = false;
      (this->*Handler)();
      FocusPreview();
    });
  };
  onChange(dxBarComboZoom, &TFormMain::dxBarComboZoomChange, false);
  onChange(dxBarComboPage, &TFormMain::dxBarComboPageChange, false);
  onChange(dxBarComboFromPage, &TFormMain::dxBarComboFromPageChange, true);
  onChange(dxBarComboToPage, &TFormMain::dxBarComboToPageChange, true);
}

void TFormMain::BuildWorkAreas() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("ClientArea"));
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  ieDisplay = new ImageView(central);
  ieDisplay->setObjectName(QStringLiteral("ieDisplay"));
  ieDisplay->setFocusPolicy(Qt::StrongFocus);
  NextGrid = new QTreeWidget(central);
  NextGrid->setObjectName(QStringLiteral("NextGrid"));
  PanelScantoPDF = new QWidget(central);
  PanelScantoPDF->setObjectName(QStringLiteral("PanelScantoPDF"));
  auto* scanRow = new QHBoxLayout(PanelScantoPDF);
  scanRow->setContentsMargins(0, 0, 0, 0);
  PanelDocument = new QWidget(central);
  PanelDocument->setObjectName(QStringLiteral("PanelDocument"));
  auto* docBox = new QHBoxLayout(PanelDocument);
  docBox->setContentsMargins(0, 0, 0, 0);
  MemoDoc = new QPlainTextEdit(PanelDocument);
  MemoDoc->setObjectName(QStringLiteral("MemoDoc"));
  QFont memoFont = MemoDoc->font();
  memoFont.setFamily(InstalledOrMatchedFamily(QStringLiteral("Tahoma")));
  MemoDoc->setFont(memoFont);
  MemoDoc->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoDoc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoDoc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  docBox->addWidget(MemoDoc);
  row->addWidget(ieDisplay, 1);
  row->addWidget(NextGrid, 1);
  row->addWidget(PanelScantoPDF, 1);
  row->addWidget(PanelDocument, 1);
  setCentralWidget(central);
  ieDisplay->setFocus();
}

void TFormMain::LoadSettings() {
  TMemIniFile ini;
  LoadSettingsIni(GetSettingsFileName(env_.ExeFolder.toStdString()), ini);
  std::string dataFolder = GlobalVars.DataFolder;
  ReadGlobalVars(ini, GlobalVars);
  GlobalVars.DataFolder = dataFolder;
}

void TFormMain::ApplySettings() {
  const bool shown[8] = {GlobalVars.PDFPreview, GlobalVars.PDFtoImage, GlobalVars.PDFtoTXT, GlobalVars.PDFMerge,
                         GlobalVars.PDFSplit,   GlobalVars.ScantoPDF,  GlobalVars.OCR,      GlobalVars.Tools};
  for (int i = 0; i < 8; ++i) Ribbon->setTabVisible(Ribbon->TabIndex(QString::fromLatin1(kTabNames[i])), shown[i]);
  int active = 0;  // the layout's active tab, "PDF Preview"
  const std::string& a = GlobalVars.ActiveIndex;
  if (a.size() == 1 && a[0] >= '0' && a[0] <= '7') active = a[0] - '0';
  int index = Ribbon->TabIndex(QString::fromLatin1(kTabNames[active]));
  if (!Ribbon->isTabVisible(index)) {
    // A hidden tab cannot be the active one: the first shown tab is.
    for (int i = 0; i < Ribbon->count(); ++i)
      if (Ribbon->isTabVisible(i)) {
        index = i;
        break;
      }
  }
  Ribbon->setCurrentIndex(index);
  Ribbon->PlaceCurrentTab();
  Ribbon->SetColorScheme(GlobalVars.ColorScheme);
  ApplyHelpLinks();
}

void TFormMain::RibbonTabChanged() {
  QString tab = Ribbon->TabName(Ribbon->currentIndex());
  auto apply = [&](bool grid, bool preview, bool scan, bool document) {
    NextGrid->setVisible(grid);
    ieDisplay->setVisible(preview);
    PanelScantoPDF->setVisible(scan);
    PanelDocument->setVisible(document);
  };
  if (tab == QLatin1String("RibbonTabHome") || tab == QLatin1String("RibbonTabPDFtoImage") ||
      tab == QLatin1String("RibbonTabPDFtoTXT") || tab == QLatin1String("RibbonTabPDFSplit")) {
    ieDisplay->setMinimumWidth(0);
    ieDisplay->setMaximumWidth(QWIDGETSIZE_MAX);
    apply(false, true, false, false);
  } else if (tab == QLatin1String("RibbonTabPDFMerge")) {
    apply(true, false, false, false);
  } else if (tab == QLatin1String("RibbonTabScantoPDF")) {
    apply(false, false, true, false);
  } else if (tab == QLatin1String("RibbonTabOCR")) {
    ieDisplay->setFixedWidth(500);
    apply(false, true, false, true);
  }
  // Tools and Help change nothing.
}

void TFormMain::StartupMessage() {
  show();
  // The updater beside the executable, only when there is one that may be run.
  QFileInfo updater(QString::fromStdString(AddTrailingBackslash(env_.ExeFolder.toStdString())) + "hoist");
  if (updater.exists() && updater.isFile() && updater.isExecutable() && env_.Shell)
    env_.Shell->StartProgram(updater.absoluteFilePath(), {});
}

void TFormMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (shownOnce_) return;
  shownOnce_ = true;
  dxBarComboZoom->setCurrentIndex(4);
  ZoomPercent = ComboNumber(dxBarComboZoom, true).value_or(100);
  ieDisplay->SetZoom(100);
  ieDisplay->SetScrollBarsShown(false);
  ieDisplay->setFocus();
}

namespace {
// A control the user types into: it keeps the keys the window would otherwise take.
bool IsTextField(QWidget* W) {
  return qobject_cast<QLineEdit*>(W) || qobject_cast<QAbstractSpinBox*>(W) || qobject_cast<QPlainTextEdit*>(W) ||
         qobject_cast<QTextEdit*>(W) || (qobject_cast<QComboBox*>(W) && static_cast<QComboBox*>(W)->isEditable());
}
}  // namespace

void TFormMain::FocusPreview() {
  if (!isVisible() || QApplication::activeModalWidget()) return;
  // Without a window manager a dialog that closed leaves no window with the keyboard.
  if (!isActiveWindow()) activateWindow();
  if (ieDisplay->isVisible()) {
    ieDisplay->setFocus(Qt::OtherFocusReason);
  } else if (QWidget* focus = focusWidget(); focus && IsTextField(focus)) {
    // The preview is not on this tab: the window itself takes the keys.
    focus->clearFocus();
  }
}

bool TFormMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(Watched);
    // Once per key: at the focused control (or at the window when nothing has the focus).
    QWidget* focus = QApplication::focusWidget();
    if (w && w->window() == this && (w == focus || (!focus && w == this)) && !QApplication::activeModalWidget()) {
      // Keys typed into a text field stay the field's: the page-range edit takes "-", the OCR
      // text takes the arrows, the combos take digits and arrows.
      if (!IsTextField(w)) {
        auto* key = static_cast<QKeyEvent*>(Event);
        FormKeyDown(key->key(), key->modifiers());
      }
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

bool TFormMain::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  bool keypad = Modifiers & Qt::KeypadModifier;
  switch (Key) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
      if (keypad) return false;
      dxBarLargeButtonZoomInClick();
      return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      if (keypad) return false;
      dxBarLargeButtonZoomOutClick();
      return true;
    case Qt::Key_Right: dxBarLargeButtonNextClick(); return true;
    case Qt::Key_Left: dxBarLargeButtonPreviousClick(); return true;
    case Qt::Key_Up: dxBarLargeButtonFirstClick(); return true;
    case Qt::Key_Down: dxBarLargeButtonLastClick(); return true;
    default: return false;
  }
}
