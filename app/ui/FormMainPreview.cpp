// The main window's preview: loading and closing a document, zoom and fitting, navigation, the
// from/to page range, printing and saving.
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>

#include <algorithm>

#include "app/core/Paths.h"
#include "app/core/Zoom.h"
#include "app/services/BusyCursor.h"
#include "app/ui/FormMain.h"
#include "app/ui/ImageView.h"
#include "engine/api/OrvelPDF.h"
#include "platform/Bitmap.h"

namespace {
std::u16string U16(const QString& S) { return S.toStdU16String(); }

// The preview holds a page whole up to this many pixels a side (64 MB at most); a larger page is
// drawn a part at a time.
constexpr int kWholePageSide = 4096;

// A bitmap of the engine as an image over the same pixels (B, G, R and 255 in memory are
// QImage::Format_RGB32); the image owns the bitmap.
QImage ImageOverBitmap(plat::Bitmap&& Bitmap, int Dpi) {
  if (Bitmap.Empty() || Bitmap.PixelFormat() != plat::pf32bit) return QImage();
  auto* held = new plat::Bitmap(std::move(Bitmap));
  QImage image(held->Memory(), held->Width(), held->Height(), static_cast<qsizetype>(held->Stride()),
               QImage::Format_RGB32, [](void* Held) { delete static_cast<plat::Bitmap*>(Held); }, held);
  const int dpm = qRound(std::max(Dpi, 1) / 0.0254);
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  return image;
}
}  // namespace

std::optional<int> TFormMain::ComboNumber(QComboBox* Combo, bool Zoom) {
  std::string text = Combo->currentText().toStdString();
  std::optional<int32_t> v = Zoom ? ParseZoomText(text) : ParseIntText(text);
  if (!v) {
    // The conversion error of a text that is not a number; the state stays as it was.
    env_.Dialogs->MessageDlg(this, QStringLiteral("'%1' is not a valid integer value.").arg(Combo->currentText()),
                             TMsgDlgType::Error, mbOK);
  }
  return v;
}

QImage TFormMain::DrawPagePart(int Page, int Dpi, const QRect& Part, QSize* PageSize) {
  if (!PreviewPDF || Part.isEmpty()) return QImage();
  plat::Bitmap bitmap;
  int32_t width = 0, height = 0;
  if (PreviewPDF->RenderPagePart(Dpi, Page, Part.x(), Part.y(), Part.width(), Part.height(), bitmap, width,
                                 height) != 1)
    return QImage();
  if (PageSize) *PageSize = QSize(width, height);
  return ImageOverBitmap(std::move(bitmap), Dpi);
}

void TFormMain::ShowCurrentPage(int Zoom) {
  // The page shown so far, scaled to the new resolution, tells whether the page is likely to fit
  // whole (the answer only chooses what is drawn first).
  const QSize before = ieDisplay->ImageSize();
  const int beforeDpi = PreviewDpi;
  ieDisplay->Clear();  // and so at the top left again
  ieDisplay->SetZoom(100);
  PreviewDpi = 0;
  if (PreviewPDF) {
    // The engine's drawing goes straight into the view's image: no picture file between them.
    const int dpi = ZoomToDpi(ClampZoom(Zoom));
    const int page = CurrentPage;
    const bool large = beforeDpi > 0 && qint64(std::max(before.width(), before.height())) * std::max(dpi, 1) >
                                            qint64(kWholePageSide) * beforeDpi;
    // First the whole page (at most the whole-page square), or for a page that is likely larger
    // only its top left as the view shows it first.
    const QSize view = ieDisplay->viewport()->size();
    const QRect first = large ? QRect(0, 0, std::min(view.width() * 5 / 4 + 1, kWholePageSide),
                                      std::min(view.height() * 5 / 4 + 1, kWholePageSide))
                              : QRect(0, 0, kWholePageSide, kWholePageSide);
    QSize size;
    QImage drawn = DrawPagePart(page, dpi, first, &size);
    if (!drawn.isNull()) {
      PreviewDpi = std::max(dpi, 1);
      if (drawn.size() == size)
        ieDisplay->SetImage(drawn);
      else
        ieDisplay->SetPartSource(
            size, [this, page, dpi](const QRect& Part) { return DrawPagePart(page, dpi, Part); }, drawn);
    }
  }
  FillPageCombos();
}

void TFormMain::FillPageCombos() {
  if (!PreviewPDF) return;
  int count = PreviewPDF->CountPages();
  if (count < 1) return;
  ComboUpdating = true;
  for (QComboBox* c : {dxBarComboPage, dxBarComboFromPage, dxBarComboToPage}) {
    // Same items as a refill gives; built again only when the page count differs.
    bool same = c->count() == count && c->itemText(0) == QLatin1String("1") &&
                c->itemText(count - 1) == QString::number(count);
    if (!same) {
      QStringList items;
      items.reserve(count);
      for (int i = 1; i <= count; ++i) items << QString::number(i);
      c->clear();
      c->addItems(items);
    }
  }
  dxBarComboPage->setCurrentIndex(dxBarComboPage->findText(QString::number(CurrentPage)));
  dxBarComboFromPage->setCurrentIndex(dxBarComboFromPage->findText(QString::number(FromPage)));
  dxBarComboToPage->setCurrentIndex(dxBarComboToPage->findText(QString::number(ToPage)));
  ComboUpdating = false;
}

bool TFormMain::IsPageSideways(TOrvelPDF& Engine, int Page) {
  Engine.MakePageCurrent(Page);
  int r = ((Engine.CurrentPageRotation() % 360) + 360) % 360;
  return r == 90 || r == 270;
}

void TFormMain::ResetPageCombos() {
  ComboUpdating = true;
  for (QComboBox* c : {dxBarComboPage, dxBarComboFromPage, dxBarComboToPage}) {
    c->clear();
    c->addItem(QStringLiteral("0"));
    c->setCurrentIndex(0);
  }
  ComboUpdating = false;
}

void TFormMain::ClearPreview() {
  ieDisplay->Clear();
  PreviewDpi = 0;
  ieDisplay->SetScrollBarsShown(false);
  PreviewPDF.reset();
  OpenFileName.clear();
}

void TFormMain::dxBarLargeButtonLoadClick() {
  // The current document is closed before the dialog is shown.
  if (PreviewPDF) {
    PreviewPDF.reset();
    OpenFileName.clear();
  }
  TFileDialogSpec ask;
  ask.Title = QStringLiteral("Open PDF");
  ask.Filter = QStringLiteral("Adobe PDF Files (*.pdf);;All Files (*)");
  ask.DefaultExt = QStringLiteral("pdf");
  ask.ObjectName = QStringLiteral("dlgOpen");
  QString name = env_.Dialogs->OpenFile(this, ask);
  bool opened = false;
  if (!name.isEmpty()) {
    BusyCursor busy;
    PreviewPDF = env_.NewEngine();
    if (PreviewPDF->OpenFile(U16(name), u"") == 1) {
      OpenFileName = name;
      opened = true;
    }
  }
  if (!name.isEmpty() && !opened)
    env_.Dialogs->MessageDlg(this, QStringLiteral("The PDF could not be opened."), TMsgDlgType::Error, mbOK);
  if (!opened) {
    ClearPreview();
    ResetPageCombos();
    return;
  }
  CurrentPage = 1;
  FromPage = 1;
  ToPage = PreviewPDF->CountPages();
  ZoomPercent = ComboNumber(dxBarComboZoom, true).value_or(ZoomPercent);
  {
    BusyCursor busy;
    ShowCurrentPage(ZoomPercent);
  }
  ieDisplay->SetScrollBarsShown(true);
}

void TFormMain::dxBarLargeButtonCloseClick() {
  ClearPreview();
  dxBarComboZoom->setCurrentIndex(4);
  ResetPageCombos();
}

// ---- Zoom ----

void TFormMain::dxBarComboZoomChange() {
  if (!PreviewPDF) return;
  std::optional<int> zoom = ComboNumber(dxBarComboZoom, true);
  if (!zoom) return;
  ZoomPercent = *zoom;
  BusyCursor busy;
  ShowCurrentPage(ZoomPercent);
}

void TFormMain::dxBarLargeButtonZoomOutClick() {
  if (!PreviewPDF || dxBarComboZoom->currentIndex() <= 0) return;
  dxBarComboZoom->setCurrentIndex(dxBarComboZoom->currentIndex() - 1);
  dxBarComboZoomChange();
}

void TFormMain::dxBarLargeButtonZoomInClick() {
  if (!PreviewPDF || dxBarComboZoom->currentIndex() >= dxBarComboZoom->count() - 1) return;
  dxBarComboZoom->setCurrentIndex(dxBarComboZoom->currentIndex() + 1);
  dxBarComboZoomChange();
}

void TFormMain::dxBarLargeButton100Click() {
  dxBarComboZoom->setCurrentIndex(4);
  dxBarComboZoomChange();
}

void TFormMain::dxBarLargeButtonFitWidthClick() {
  if (!PreviewPDF) return;
  bool sideways = IsPageSideways(*PreviewPDF, CurrentPage);
  double side = sideways ? PreviewPDF->CurrentPageHeight() : PreviewPDF->CurrentPageWidth();
  std::optional<int> zoom = FitZoom(ieDisplay->viewport()->width(), side);
  if (!zoom) return;  // a page without width: nothing to fit
  ZoomPercent = *zoom;
  BusyCursor busy;
  ShowCurrentPage(ZoomPercent);
  ieDisplay->FitWidth();
}

void TFormMain::dxBarLargeButtonFitHeightClick() {
  if (!PreviewPDF) return;
  bool sideways = IsPageSideways(*PreviewPDF, CurrentPage);
  double side = sideways ? PreviewPDF->CurrentPageWidth() : PreviewPDF->CurrentPageHeight();
  std::optional<int> zoom = FitZoom(ieDisplay->viewport()->height(), side);
  if (!zoom) return;
  ZoomPercent = *zoom;
  BusyCursor busy;
  ShowCurrentPage(ZoomPercent);
  ieDisplay->FitHeight();
}

void TFormMain::dxBarLargeButtonFitPageClick() {
  if (!PreviewPDF) return;
  if (IsPageSideways(*PreviewPDF, CurrentPage))
    dxBarLargeButtonFitWidthClick();
  else
    dxBarLargeButtonFitHeightClick();
}

// ---- Navigation ----

void TFormMain::dxBarLargeButtonPreviousClick() {
  if (!PreviewPDF || CurrentPage <= 1) return;
  --CurrentPage;
  ShowCurrentPage(ZoomPercent);
}

void TFormMain::dxBarLargeButtonNextClick() {
  if (!PreviewPDF || CurrentPage >= PreviewPDF->CountPages()) return;
  ++CurrentPage;
  ShowCurrentPage(ZoomPercent);
  ieDisplay->ScrollToTopLeft();
}

void TFormMain::dxBarLargeButtonFirstClick() {
  if (!PreviewPDF || CurrentPage == 1) return;
  CurrentPage = 1;
  ShowCurrentPage(ZoomPercent);
}

void TFormMain::dxBarLargeButtonLastClick() {
  if (!PreviewPDF) return;
  int count = PreviewPDF->CountPages();
  if (CurrentPage == count) return;
  CurrentPage = count;
  ShowCurrentPage(ZoomPercent);
}

void TFormMain::dxBarComboPageChange() {
  if (ComboUpdating || !PreviewPDF) return;
  std::optional<int> page = ComboNumber(dxBarComboPage, false);
  if (!page) return;
  // Not compared with the page count: rendering shows the nearest page.
  CurrentPage = *page;
  ShowCurrentPage(ZoomPercent);
}

void TFormMain::dxBarLargeButtonSetFromPageClick() {
  if (!PreviewPDF) return;
  FromPage = CurrentPage;
  FillPageCombos();
}

void TFormMain::dxBarLargeButtonSetEndPageClick() {
  if (!PreviewPDF) return;
  ToPage = CurrentPage;
  FillPageCombos();
}

void TFormMain::dxBarLargeButtonAllPagesClick() {
  if (!PreviewPDF) return;
  FromPage = 1;
  ToPage = PreviewPDF->CountPages();
  FillPageCombos();
}

void TFormMain::dxBarComboFromPageChange() {
  if (ComboUpdating || !PreviewPDF) return;
  if (std::optional<int> v = ComboNumber(dxBarComboFromPage, false)) FromPage = *v;
}

void TFormMain::dxBarComboToPageChange() {
  if (ComboUpdating || !PreviewPDF) return;
  if (std::optional<int> v = ComboNumber(dxBarComboToPage, false)) ToPage = *v;
}

// ---- Printing and saving ----

void TFormMain::dxBarLargeButtonPrintClick() {
  if (!PreviewPDF) return;
  int count = PreviewPDF->CountPages();
  TPrintRangeChoice choice;
  choice.Printer = env_.Printers ? env_.Printers->DefaultPrinter() : QString();
  choice.From = 1;
  choice.To = count;
  QStringList printers = env_.Printers ? env_.Printers->Printers() : QStringList();
  if (!env_.Dialogs->PrintRange(this, printers, count, choice)) return;
  BusyCursor busy;
  int32_t options = PreviewPDF->PackPrintOptions(0, 1, U16(Title()));
  PreviewPDF->PrintPagesOnPrinter(U16(choice.Printer), choice.From, choice.To, options);
}

bool TFormMain::WriteDocument(const QString& Name) {
  QString target = QString::fromStdString(AppendPdfExtension(Name.toStdString()));
  int32_t ok;
  {
    BusyCursor busy;
    // The engine writes a temporary file beside the target and renames it over the target only
    // when everything was written: a failed save leaves an existing file as it was.
    ok = PreviewPDF->WriteFile(U16(target));
  }
  if (ok != 1)
    env_.Dialogs->MessageDlg(this, QStringLiteral("The PDF could not be saved to \"%1\".").arg(target),
                             TMsgDlgType::Error, mbOK);
  return ok == 1;
}

void TFormMain::dxBarLargeButtonSaveDocClick() {
  if (!PreviewPDF || OpenFileName.isEmpty()) return;
  WriteDocument(OpenFileName);
}

void TFormMain::dxBarLargeButtonSaveAsClick() {
  if (!PreviewPDF) return;
  TFileDialogSpec ask;
  ask.Filter = QStringLiteral("PDF Files (*.pdf)");
  ask.ConfirmOverwrite = true;
  ask.ObjectName = QStringLiteral("SaveDialog");
  QString name = env_.Dialogs->SaveFile(this, ask);
  if (name.isEmpty()) return;
  WriteDocument(name);
}
