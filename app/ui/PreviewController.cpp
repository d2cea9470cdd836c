#include "app/ui/PreviewController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThreadPool>

#include <algorithm>
#include <memory>

#include "app/core/JobProgress.h"
#include "app/core/Paths.h"
#include "app/core/TextTools.h"
#include "app/core/Zoom.h"
#include "app/services/BusyCursor.h"
#include "app/ui/CommandTable.h"
#include "app/ui/ImageView.h"
#include "app/ui/RibbonBar.h"
#include "engine/api/OrvelPDF.h"
#include "platform/Bitmap.h"

namespace {
std::u16string U16(const QString& S) { return S.toStdU16String(); }

}  // namespace

TPreviewController::TPreviewController(const TWindowParts& Parts, ImageView* Preview)
    : TTabController(Parts), ieDisplay_(Preview), pages_(Session(), Preview) {
  Session().AddObserver(this);
}

TPreviewController::~TPreviewController() { Session().RemoveObserver(this); }

void TPreviewController::MakeCommands() {
  using C = TPreviewController;
  const auto D = TJobScope::None;
  ::MakeCommands<C>(this, Window(), Jobs(), {
    {&C::dxBarLargeButtonLoad, "dxBarLargeButtonLoad", "&Load PDF", QKeySequence(Qt::CTRL | Qt::Key_O), nullptr,
     QStyle::SP_DialogOpenButton, D, &C::dxBarLargeButtonLoadClick},
    {&C::dxBarLargeButtonClose, "dxBarLargeButtonClose", "&Close", {}, nullptr, QStyle::SP_DialogCloseButton, D,
     &C::dxBarLargeButtonCloseClick},
    {&C::dxBarLargeButtonPrint, "dxBarLargeButtonPrint", "&Print", QKeySequence(Qt::CTRL | Qt::Key_P), nullptr,
     QStyle::SP_FileDialogDetailedView, TJobScope::Print, &C::dxBarLargeButtonPrintClick},
    {&C::dxBarLargeButtonSaveDoc, "dxBarLargeButtonSaveDoc", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S), nullptr,
     QStyle::SP_DialogSaveButton, TJobScope::Save, &C::dxBarLargeButtonSaveDocClick},
    {&C::dxBarLargeButtonSaveAs, "dxBarLargeButtonSaveAs", "&Save as", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
     nullptr, QStyle::SP_DriveFDIcon, TJobScope::Save, &C::dxBarLargeButtonSaveAsClick},
    {&C::dxBarLargeButtonZoomOut, "dxBarLargeButtonZoomOut", "&Zoom out", {}, nullptr, QStyle::SP_ArrowDown, D,
     &C::dxBarLargeButtonZoomOutClick},
    {&C::dxBarLargeButtonZoomIn, "dxBarLargeButtonZoomIn", "Zoom &in", {}, nullptr, QStyle::SP_ArrowUp, D,
     &C::dxBarLargeButtonZoomInClick},
    {&C::dxBarLargeButtonFitWidth, "dxBarLargeButtonFitWidth", "&Fit Width", {}, nullptr,
     QStyle::SP_TitleBarShadeButton, D, &C::dxBarLargeButtonFitWidthClick},
    {&C::dxBarLargeButtonFitHeight, "dxBarLargeButtonFitHeight", "Fit &Height", {}, nullptr,
     QStyle::SP_TitleBarUnshadeButton, D, &C::dxBarLargeButtonFitHeightClick},
    {&C::dxBarLargeButtonFitPage, "dxBarLargeButtonFitPage", "Fit &Page", {}, nullptr, QStyle::SP_TitleBarMaxButton, D,
     &C::dxBarLargeButtonFitPageClick},
    {&C::dxBarLargeButton100, "dxBarLargeButton100", "&100%", {}, nullptr, QStyle::SP_TitleBarNormalButton, D,
     &C::dxBarLargeButton100Click},
    {&C::dxBarLargeButtonFirst, "dxBarLargeButtonFirst", "&First", {}, nullptr, QStyle::SP_MediaSkipBackward, D,
     &C::dxBarLargeButtonFirstClick},
    {&C::dxBarLargeButtonPrevious, "dxBarLargeButtonPrevious", "P&revious", {}, nullptr, QStyle::SP_MediaSeekBackward,
     D, &C::dxBarLargeButtonPreviousClick},
    {&C::dxBarLargeButtonNext, "dxBarLargeButtonNext", "&Next", {}, nullptr, QStyle::SP_MediaSeekForward, D,
     &C::dxBarLargeButtonNextClick},
    {&C::dxBarLargeButtonLast, "dxBarLargeButtonLast", "&Last", {}, nullptr, QStyle::SP_MediaSkipForward, D,
     &C::dxBarLargeButtonLastClick},
    {&C::dxBarLargeButtonSetFromPage, "dxBarLargeButtonSetFromPage", "Set as From Page", {}, nullptr,
     QStyle::SP_ArrowRight, D, &C::dxBarLargeButtonSetFromPageClick},
    {&C::dxBarLargeButtonSetEndPage, "dxBarLargeButtonSetEndPage", "Set as End Page", {}, nullptr,
     QStyle::SP_ArrowLeft, D, &C::dxBarLargeButtonSetEndPageClick},
    {&C::dxBarLargeButtonAllPages, "dxBarLargeButtonAllPages", "All Pages", {}, nullptr,
     QStyle::SP_FileDialogListView, D, &C::dxBarLargeButtonAllPagesClick},
  });
  // The session's document is not replaced or closed while it is being saved.
  for (QAction* a : {dxBarLargeButtonLoad, dxBarLargeButtonClose}) Jobs().Register(TJobScope::Save, a);
}

void TPreviewController::BuildGroups(QAction* DocProperties) {
  RibbonBar* ribbon = Ribbon();
  // "PDF Preview"
  groupPreview_ = ribbon->AddGroup(QStringLiteral("RibbonTabHome"), QStringLiteral("RibbonGroupPreview"),
                                   QStringLiteral("PDF Preview"));
  for (QAction* a : {dxBarLargeButtonLoad, dxBarLargeButtonClose, dxBarLargeButtonPrint, dxBarLargeButtonSaveDoc,
                     dxBarLargeButtonSaveAs, DocProperties})
    groupPreview_->AddLargeButton(a);
  // "Zoom"
  groupZoom_ = ribbon->AddGroup(QStringLiteral("RibbonTabHome"), QStringLiteral("RibbonGroupZoom"), QStringLiteral("Zoom"));
  groupZoom_->AddSmallButton(dxBarLargeButtonZoomOut);
  comboZoom_ = groupZoom_->AddCombo(QStringLiteral("dxBarComboZoom"), QString(),
                                    {QStringLiteral("10%"), QStringLiteral("25%"), QStringLiteral("50%"),
                                     QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("125%"),
                                     QStringLiteral("150%"), QStringLiteral("200%"), QStringLiteral("400%")});
  groupZoom_->AddSmallButton(dxBarLargeButtonZoomIn);
  for (QAction* a : {dxBarLargeButtonFitWidth, dxBarLargeButtonFitHeight, dxBarLargeButtonFitPage, dxBarLargeButton100})
    groupZoom_->AddLargeButton(a);
  // "Page"
  groupPage_ = ribbon->AddGroup(QStringLiteral("RibbonTabHome"), QStringLiteral("RibbonGroupPage"), QStringLiteral("Page"));
  groupPage_->AddLargeButton(dxBarLargeButtonFirst);
  groupPage_->AddLargeButton(dxBarLargeButtonPrevious);
  comboPage_ = groupPage_->AddCombo(QStringLiteral("dxBarComboPage"), QString(), {QStringLiteral("0")});
  pageComboItem_ = comboPage_->parentWidget();
  groupPage_->AddLargeButton(dxBarLargeButtonNext);
  groupPage_->AddLargeButton(dxBarLargeButtonLast);
  // "Set Page"
  groupSetPage_ = ribbon->AddGroup(QStringLiteral("RibbonTabPDFtoImage"), QStringLiteral("RibbonGroupSetPage"),
                                   QStringLiteral("Set Page"));
  for (QAction* a : {dxBarLargeButtonSetFromPage, dxBarLargeButtonSetEndPage, dxBarLargeButtonAllPages})
    groupSetPage_->AddSmallButton(a);
  // The from-page and to-page combos, for the conversion tabs' "Settings" groups.
  comboFromPage_ = new QComboBox;
  comboFromPage_->setObjectName(QStringLiteral("dxBarComboFromPage"));
  comboToPage_ = new QComboBox;
  comboToPage_->setObjectName(QStringLiteral("dxBarComboToPage"));
  for (QComboBox* c : {comboFromPage_, comboToPage_}) {
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCompleter(nullptr);  // a typed page stays as typed
    c->addItem(QStringLiteral("0"));
    c->setMinimumContentsLength(5);
  }
  fromPageItem_ = RibbonGroup::MakeCaptionedItem(QStringLiteral("From page: "), comboFromPage_);
  toPageItem_ = RibbonGroup::MakeCaptionedItem(QStringLiteral(" to: "), comboToPage_);
  for (QWidget* item : {fromPageItem_, toPageItem_}) {
    item->setParent(ribbon);
    item->hide();
  }
  for (const char* tab : {"RibbonTabPDFtoImage", "RibbonTabPDFtoTXT", "RibbonTabPDFSplit"}) {
    const QString name = QString::fromLatin1(tab);
    ribbon->AddGroupToTab(name, groupPreview_, 0);
    ribbon->AddGroupToTab(name, groupPage_, 1);
  }
  ribbon->AddGroupToTab(QStringLiteral("RibbonTabPDFtoTXT"), groupSetPage_);
  // The OCR tab: "PDF Preview" and "Settings".
  ribbon->AddGroupToTab(QStringLiteral("RibbonTabOCR"), groupPreview_);
  groupOcrSettings_ = ribbon->AddGroup(QStringLiteral("RibbonTabOCR"), QStringLiteral("RibbonGroupOcrSettings"),
                                       QStringLiteral("Settings"));
  for (QAction* a : {dxBarLargeButtonZoomOut, dxBarLargeButtonZoomIn, dxBarLargeButtonFitWidth,
                     dxBarLargeButtonFitPage, dxBarLargeButton100, dxBarLargeButtonPrevious})
    groupOcrSettings_->AddSmallButton(a);
  groupOcrSettings_->AddItem(pageComboItem_);
  groupOcrSettings_->AddSmallButton(dxBarLargeButtonNext);
  groupPage_->Place();  // the page combo's first home

  // A pick from the list, or a text confirmed with Return; the from and to combos take their text
  // whenever the field is left (storing it twice changes nothing). A pick or a Return is a
  // command: the keys go back to the preview after it. Leaving a field is not (the focus goes
  // where the user sent it).
  auto onChange = [this](QComboBox* Combo, void (TPreviewController::*Handler)(), bool OnLeave) {
    auto run = [this, Handler] { (this->*Handler)(); };
    connect(Combo, &QComboBox::activated, this, run);
    connect(Combo, &QComboBox::activated, this, &TPreviewController::FocusPreview);
    if (OnLeave) {
      connect(Combo->lineEdit(), &QLineEdit::editingFinished, this, [Combo, run] {
        // Only text the user typed since the last time.
        if (!Combo->lineEdit()->isModified()) return;
        Combo->lineEdit()->setModified(false);
        run();
      });
      return;
    }
    // A Return after typing: the text as it stands (the field completes nothing); a text naming
    // another item than the one shown is reported by the combo as a pick. The field may report one
    // Return twice: only the first counts.
    auto typed = std::make_shared<bool>(false);
    connect(Combo->lineEdit(), &QLineEdit::textEdited, this, [typed] { *typed = true; });
    connect(Combo, &QComboBox::activated, this, [typed] { *typed = false; });
    connect(Combo->lineEdit(), &QLineEdit::returnPressed, this, [this, Combo, run, typed] {
      if (!*typed) return;
      const int item = Combo->findText(Combo->currentText());
      if (item >= 0 && item != Combo->currentIndex()) return;
      *typed = false;
      run();
      FocusPreview();
    });
  };
  onChange(comboZoom_, &TPreviewController::dxBarComboZoomChange, false);
  onChange(comboPage_, &TPreviewController::dxBarComboPageChange, false);
  onChange(comboFromPage_, &TPreviewController::dxBarComboFromPageChange, true);
  onChange(comboToPage_, &TPreviewController::dxBarComboToPageChange, true);
}

void TPreviewController::FormShow() {
  comboZoom_->setCurrentIndex(4);
  Session().SetZoomPercent(ComboNumber(comboZoom_, true).value_or(100));
  ieDisplay_->SetZoom(100);
  ieDisplay_->SetScrollBarsShown(false);
  ieDisplay_->setFocus();
}

bool TPreviewController::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  const bool keypad = Modifiers & Qt::KeypadModifier;
  QAction* command = nullptr;
  switch (Key) {
    case Qt::Key_Equal:
    case Qt::Key_Plus: command = keypad ? nullptr : dxBarLargeButtonZoomIn; break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: command = keypad ? nullptr : dxBarLargeButtonZoomOut; break;
    case Qt::Key_Right: command = dxBarLargeButtonNext; break;
    case Qt::Key_Left: command = dxBarLargeButtonPrevious; break;
    case Qt::Key_Up: command = dxBarLargeButtonFirst; break;
    case Qt::Key_Down: command = dxBarLargeButtonLast; break;
    default: break;
  }
  if (!command) return false;
  command->trigger();  // nothing while a job holds the document (the command is disabled)
  return true;
}

void TPreviewController::SessionChanged(const TDocumentSession& S, unsigned What) {
  if (What & SessionOpened) {
    if (!S.IsOpen()) {
      ClearPreview();  // nothing drawn so far is wanted
      ResetPageCombos();
      return;
    }
    // Another document: nothing drawn so far is of it.
    pages_.Clear();
  }
  if (What & (SessionOpened | SessionPage | SessionZoom)) {
    ShowCurrentPage(S.ZoomPercent());
  } else if (What & SessionRange) {
    FillPageCombos();
  }
}

std::optional<int> TPreviewController::ComboNumber(QComboBox* Combo, bool Zoom) {
  const std::string text = Combo->currentText().toStdString();
  std::optional<int32_t> v = Zoom ? ParseZoomText(text) : ParseInteger(text);
  // The conversion error of a text that is not a number; the state stays as it was.
  if (!v) MessageDlg(QStringLiteral("'%1' is not a valid integer value.").arg(Combo->currentText()), TMsgDlgType::Error);
  return v;
}

bool TPreviewController::PageReady() const { return pages_.PageReady(); }

void TPreviewController::PageReplaced() { pages_.Forget(); }

void TPreviewController::ShowCurrentPage(int Zoom) {
  pages_.Show(Session().IsOpen() ? Session().CurrentPage() : 0, ZoomToDpi(ClampZoom(Zoom)));
  FillPageCombos();
}

void TPreviewController::DrawPagePart(int Page, int Dpi, const QRect& Part, TCancelFlag Cancel,
                                      std::function<void(const QImage& Image, const QSize& PageSize)> Done) const {
  pages_.DrawPagePart(Page, Dpi, Part, std::move(Cancel), std::move(Done));
}

void TPreviewController::FillPageCombos() {
  const int count = Session().PageCount();
  if (count < 1) return;
  comboUpdating_ = true;
  for (QComboBox* c : {comboPage_, comboFromPage_, comboToPage_}) {
    // Same items as a refill gives; built again only when the page count differs.
    const bool same = c->count() == count && c->itemText(0) == QLatin1String("1") &&
                      c->itemText(count - 1) == QString::number(count);
    if (!same) {
      QStringList items;
      items.reserve(count);
      for (int i = 1; i <= count; ++i) items << QString::number(i);
      c->clear();
      c->addItems(items);
    }
  }
  comboPage_->setCurrentIndex(comboPage_->findText(QString::number(Session().CurrentPage())));
  comboFromPage_->setCurrentIndex(comboFromPage_->findText(QString::number(Session().FromPage())));
  comboToPage_->setCurrentIndex(comboToPage_->findText(QString::number(Session().ToPage())));
  comboUpdating_ = false;
}

void TPreviewController::ResetPageCombos() {
  comboUpdating_ = true;
  for (QComboBox* c : {comboPage_, comboFromPage_, comboToPage_}) {
    c->clear();
    c->addItem(QStringLiteral("0"));
    c->setCurrentIndex(0);
  }
  comboUpdating_ = false;
}

void TPreviewController::ClearPreview() {
  pages_.Clear();
  ieDisplay_->Clear();
  ieDisplay_->SetScrollBarsShown(false);
}

void TPreviewController::LoadDocument(std::function<void()> Then) {
  // The current document is closed before the dialog is shown.
  if (Session().IsOpen()) Session().Close();
  TFileDialogSpec ask;
  ask.Title = QStringLiteral("Open PDF");
  ask.Filter = QStringLiteral("Adobe PDF Files (*.pdf);;All Files (*)");
  ask.DefaultExt = QStringLiteral("pdf");
  ask.ObjectName = QStringLiteral("dlgOpen");
  const QString name = Dialogs().OpenFile(Window(), ask);
  if (name.isEmpty()) {
    ClearPreview();
    ResetPageCombos();
    if (Then) Then();
    return;
  }
  // Opened on the session's worker; the busy cursor until it is.
  BeginBusyCursor();
  Session().SetZoomPercent(ComboNumber(comboZoom_, true).value_or(Session().ZoomPercent()));
  Session().Open(U16(name), [this, Then](bool Opened, int32_t Error) {
    EndBusyCursor();
    if (Error == TDocumentSession::OpenOvertaken) {
      // Closed, or another file asked for, meanwhile: that holds.
    } else if (!Opened) {
      // A file that needs its open password is not a damaged one: say so, and where it comes off.
      MessageDlg(Error == errWrongPassword ? QStringLiteral("The PDF is protected by a password. Use Remove Open "
                                                           "Password on the Tools tab to take it off.")
                                           : QStringLiteral("The PDF could not be opened."),
                 TMsgDlgType::Error);
      ClearPreview();
      ResetPageCombos();
    } else {
      ieDisplay_->SetScrollBarsShown(true);
    }
    FocusPreview();  // after the open dialog and a message alike
    if (Then) Then();
  });
}

bool TPreviewController::IsTextField(QWidget* W) {
  return qobject_cast<QLineEdit*>(W) || qobject_cast<QAbstractSpinBox*>(W) || qobject_cast<QPlainTextEdit*>(W) ||
         qobject_cast<QTextEdit*>(W) || (qobject_cast<QComboBox*>(W) && static_cast<QComboBox*>(W)->isEditable());
}

void TPreviewController::FocusPreview() {
  QWidget* window = Window();
  if (!window->isVisible() || QApplication::activeModalWidget()) return;
  // Without a window manager a dialog that closed leaves no window with the keyboard.
  if (!window->isActiveWindow()) window->activateWindow();
  if (ieDisplay_->isVisible()) {
    ieDisplay_->setFocus(Qt::OtherFocusReason);
  } else if (QWidget* focus = window->focusWidget(); focus && IsTextField(focus)) {
    // The preview is not on this tab: the window itself takes the keys.
    focus->clearFocus();
  }
}

void TPreviewController::dxBarLargeButtonCloseClick() {
  Session().Close();
  comboZoom_->setCurrentIndex(4);
  ResetPageCombos();
}

// ---- Zoom ----

void TPreviewController::dxBarComboZoomChange() {
  if (!Session().IsOpen()) return;
  const std::optional<int> zoom = ComboNumber(comboZoom_, true);
  if (!zoom) return;
  if (*zoom == Session().ZoomPercent()) SessionChanged(Session(), SessionZoom);  // shown again
  Session().SetZoomPercent(*zoom);
}

void TPreviewController::dxBarLargeButtonZoomOutClick() {
  if (!Session().IsOpen() || comboZoom_->currentIndex() <= 0) return;
  comboZoom_->setCurrentIndex(comboZoom_->currentIndex() - 1);
  dxBarComboZoomChange();
}

void TPreviewController::dxBarLargeButtonZoomInClick() {
  if (!Session().IsOpen() || comboZoom_->currentIndex() >= comboZoom_->count() - 1) return;
  comboZoom_->setCurrentIndex(comboZoom_->currentIndex() + 1);
  dxBarComboZoomChange();
}

void TPreviewController::dxBarLargeButton100Click() {
  comboZoom_->setCurrentIndex(4);
  dxBarComboZoomChange();
}

void TPreviewController::Fit(bool Width) {
  if (!Session().IsOpen()) return;
  if (!Session().PageSizeKnown()) {
    // The page's size comes from the worker: fitted when it is known.
    Session().Run({}, [this, Width] {
      if (Session().PageSizeKnown()) Fit(Width);
    });
    return;
  }
  const bool sideways = Session().IsPageSideways();
  // Across a turned page the view's width meets the page's height.
  const double side = (Width != sideways) ? Session().CurrentPageWidth() : Session().CurrentPageHeight();
  const double other = (Width != sideways) ? Session().CurrentPageHeight() : Session().CurrentPageWidth();
  // The view's room along that side, less a scroll bar when the fitted page needs one across it.
  const std::optional<int> zoom = FitZoom(ieDisplay_->RoomToFit(Width, side, other), side);
  if (!zoom) return;  // a page without width: nothing to fit
  if (*zoom == Session().ZoomPercent()) SessionChanged(Session(), SessionZoom);
  Session().SetZoomPercent(*zoom);
  // On the page when it is shown (now, when it was drawn already).
  pages_.FitWhenShown(Width);
}

void TPreviewController::dxBarLargeButtonFitWidthClick() { Fit(true); }
void TPreviewController::dxBarLargeButtonFitHeightClick() { Fit(false); }

void TPreviewController::dxBarLargeButtonFitPageClick() {
  if (!Session().IsOpen()) return;
  if (!Session().PageSizeKnown()) {
    Session().Run({}, [this] {
      if (Session().PageSizeKnown()) dxBarLargeButtonFitPageClick();
    });
    return;
  }
  Fit(Session().IsPageSideways());
}

// ---- Navigation ----

void TPreviewController::dxBarLargeButtonPreviousClick() { Session().GoPrevious(); }

void TPreviewController::dxBarLargeButtonNextClick() {
  if (Session().GoNext()) ieDisplay_->ScrollToTopLeft();
}

void TPreviewController::dxBarLargeButtonFirstClick() { Session().GoFirst(); }
void TPreviewController::dxBarLargeButtonLastClick() { Session().GoLast(); }

void TPreviewController::dxBarComboPageChange() {
  if (comboUpdating_ || !Session().IsOpen()) return;
  std::optional<int> page = ComboNumber(comboPage_, false);
  if (!page) return;
  // The nearest page of the document becomes the current one (and so the one the box shows, and
  // the one Previous goes back from).
  page = std::clamp(*page, 1, std::max(Session().PageCount(), 1));
  if (*page == Session().CurrentPage()) SessionChanged(Session(), SessionPage);
  Session().SetCurrentPage(*page);
}

void TPreviewController::dxBarLargeButtonSetFromPageClick() {
  if (Session().IsOpen()) Session().SetFromPage(Session().CurrentPage());
  FillPageCombos();
}

void TPreviewController::dxBarLargeButtonSetEndPageClick() {
  if (Session().IsOpen()) Session().SetToPage(Session().CurrentPage());
  FillPageCombos();
}

void TPreviewController::dxBarLargeButtonAllPagesClick() {
  if (Session().IsOpen()) Session().SetRange(1, Session().PageCount());
  FillPageCombos();
}

void TPreviewController::dxBarComboFromPageChange() {
  if (comboUpdating_ || !Session().IsOpen()) return;
  if (std::optional<int> v = ComboNumber(comboFromPage_, false)) Session().SetFromPage(*v);
}

void TPreviewController::dxBarComboToPageChange() {
  if (comboUpdating_ || !Session().IsOpen()) return;
  if (std::optional<int> v = ComboNumber(comboToPage_, false)) Session().SetToPage(*v);
}

// ---- Printing and saving ----

void TPreviewController::dxBarLargeButtonPrintClick() {
  if (!Session().IsOpen() || !Permitted(TPermission::Print)) return;
  const int count = Session().PageCount();
  TPrintRangeChoice choice;
  choice.Printer = Env().Printers ? Env().Printers->DefaultPrinter() : QString();
  choice.From = 1;
  choice.To = count;
  const QStringList printers = Env().Printers ? Env().Printers->Printers() : QStringList();
  if (printers.isEmpty()) {
    // An empty list with a disabled OK would say nothing of why.
    MessageDlg(QStringLiteral("No printer was found, so the document cannot be printed. Please add a printer and "
                              "check that the print service (CUPS) is running, then print again."),
               TMsgDlgType::Warning);
    return;
  }
  if (!Dialogs().PrintRange(Window(), printers, count, choice)) return;
  // Every page is drawn and submitted off the window's thread, from a copy of the document while
  // the preview goes on; the result is not shown. Cancel stops before the next page and drops the
  // job unsubmitted.
  TJobRunner::TJob job;
  job.Scope = TJobScope::Print;
  auto progress = std::make_shared<TJobProgress>(u"Printing");
  job.Progress = progress;
  StartOnDocument(std::move(job), [progress, choice, title = U16(Title())](TOrvelPDF& Engine) {
    const int32_t pages = std::max(1, std::min(choice.To, Engine.CountPages()) - std::max(choice.From, 1) + 1);
    progress->Report(0, pages);
    Engine.CancelFlag = progress->CancelFlag();
    Engine.OnProgress = [&progress, pages](int32_t Percent) { progress->ReportPercent(Percent, pages); };
    const int32_t options = Engine.PackPrintOptions(0, 1, title);
    Engine.PrintPagesOnPrinter(U16(choice.Printer), choice.From, choice.To, options);
    Engine.OnProgress = nullptr;
    Engine.CancelFlag = nullptr;
  });
}

void TPreviewController::WriteDocument(const QString& Name) {
  const QString target = QString::fromStdU16String(AppendPdfExtension(Name.toStdU16String()));
  auto written = std::make_shared<int32_t>(0);
  auto why = std::make_shared<int>(0);
  TJobRunner::TJob job;
  job.Scope = TJobScope::Save;
  // The session's own document (what the properties changed included), written on the session's
  // worker in order with the preview's drawings. Cancel drops a save that has not begun; one that
  // has is not stopped half way: the engine writes a temporary file beside the target and renames
  // it over the target only when everything was written, so a failed save leaves an existing file
  // as it was.
  auto progress = std::make_shared<TJobProgress>(u"Saving");
  job.Progress = progress;
  // Whether the file was written is kept until the next save begins (closing the window asks).
  lastSaveWritten_ = false;
  job.Done = [this, written, why, target] {
    lastSaveWritten_ = *written == 1;
    // Why, in the system's words: the folder may not be written, the disk is full, there is no
    // such folder.
    if (*written != 1) MessageDlg(QString::fromStdU16String(SaveFailureMessage(U16(target), *why)), TMsgDlgType::Error);
  };
  StartOnSession(
      std::move(job),
      [progress, written, why, file = U16(target)](TOrvelPDF& Engine) {
        if (progress->EnterUninterruptible()) *written = WriteDocumentFile(Engine, file, *why);
      },
      OpenDocument());
}

void TPreviewController::dxBarLargeButtonSaveDocClick() {
  if (!Session().IsOpen() || Session().FileName().empty()) return;
  if (Session().Edited() && !Permitted(TPermission::Change)) return;
  WriteDocument(QString::fromStdU16String(Session().FileName()));
}

void TPreviewController::dxBarLargeButtonSaveAsClick() {
  if (!Session().IsOpen()) return;
  if (Session().Edited() && !Permitted(TPermission::Change)) return;
  TFileDialogSpec ask;
  ask.Filter = QStringLiteral("PDF Files (*.pdf)");
  ask.ConfirmOverwrite = true;
  ask.ObjectName = QStringLiteral("SaveDialog");
  const QString name = Dialogs().SaveFile(Window(), ask);
  if (!name.isEmpty()) WriteDocument(name);
}
