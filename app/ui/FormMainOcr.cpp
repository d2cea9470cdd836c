// The commands of the main window's OCR area: an image into the preview, its text recognised
// into the memo beside it, and what can be done with that text.
#include <QAction>
#include <QApplication>
#include <QByteArrayList>
#include <QClipboard>
#include <QFileInfo>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStyle>
#include <QThread>

#include <climits>
#include <optional>

#include "app/core/TextTools.h"
#include "app/services/BusyCursor.h"
#include "app/ui/FormMain.h"
#include "app/ui/ImageView.h"
#include "app/ui/RibbonBar.h"

namespace {

// The largest picture that is loaded or recognised (about 134 million pixels, 1 GiB in 32 bits):
// anything larger would hold the memory and the recognition for minutes.
constexpr qint64 kMaxImagePixels = qint64(1) << 27;
constexpr int kImageAllocationLimitMiB = 1024;
// The resolution a page of the document is drawn at to be recognised.
constexpr int kOcrPageDpi = 300;

bool TooLarge(const QSize& Size) {
  return Size.isValid() && qint64(Size.width()) * qint64(Size.height()) > kMaxImagePixels;
}

QString ImageFilter() {
  QStringList Patterns;
  for (const QByteArray& Format : QImageReader::supportedImageFormats())
    Patterns << QStringLiteral("*.") + QString::fromLatin1(Format);
  Patterns.removeDuplicates();
  return QStringLiteral("Image Files (") + Patterns.join(QLatin1Char(' ')) + QStringLiteral(");;All Files (*)");
}

}  // namespace

struct TFormMain::TOcrJob {
  QThread* Thread = nullptr;
  std::optional<QString> Result;
  bool Pending = true;  // the busy cursor is held until the result is taken
};

namespace {
void DeleteOcrJob(TFormMain::TOcrJob* Job) {
  if (Job == nullptr) return;
  if (Job->Thread != nullptr) {
    Job->Thread->wait();
    delete Job->Thread;
  }
  if (Job->Pending) EndBusyCursor();
  delete Job;
}
}  // namespace

void TFormMain::BuildOcrGroups() {
  MakeCommand(dxBarLargeButtonLoadImage, "dxBarLargeButtonLoadImage", "Load &Image", QStyle::SP_DirOpenIcon,
      &TFormMain::dxBarLargeButtonLoadImageClick);
  MakeCommand(dxBarLargeButtonOCR, "dxBarLargeButtonOCR", "OCR", QStyle::SP_FileDialogContentsView,
      &TFormMain::dxBarLargeButtonOCRClick);
  MakeCommand(dxBarLargeButtonSaveText, "dxBarLargeButtonSaveText", "Save Text", QStyle::SP_DialogSaveButton,
      &TFormMain::dxBarLargeButtonSaveTextClick);
  MakeCommand(dxBarLargeButtonClearText, "dxBarLargeButtonClearText", "Clear Text Window", QStyle::SP_DialogResetButton,
      &TFormMain::dxBarLargeButtonClearTextClick);
  MakeCommand(dxBarLargeButtonRemoveLineBreaks, "dxBarLargeButtonRemoveLineBreaks", "Remove Line Breaks",
      QStyle::SP_ToolBarHorizontalExtensionButton, &TFormMain::dxBarLargeButtonRemoveLineBreaksClick);
  MakeCommand(dxBarLargeButtonCopyText, "dxBarLargeButtonCopyText", "Copy all Texts to Clipboard",
      QStyle::SP_FileDialogDetailedView, &TFormMain::dxBarLargeButtonCopyTextClick);
  MakeCommand(dxBarLargeButtonExportText, "dxBarLargeButtonExportText", "Export Text into Microsoft Word",
      QStyle::SP_FileIcon, &TFormMain::dxBarLargeButtonExportTextClick);

  RibbonGroup* Image =
      Ribbon->AddGroup(QStringLiteral("RibbonTabOCR"), QStringLiteral("RibbonGroupImage"), QStringLiteral("Image"), 0);
  Image->AddLargeButton(dxBarLargeButtonLoadImage);
  // The tab's groups: Image, PDF Preview, Settings, OCR.
  RibbonGroup* Ocr =
      Ribbon->AddGroup(QStringLiteral("RibbonTabOCR"), QStringLiteral("RibbonGroupOCR"), QStringLiteral("OCR"));
  Ocr->AddLargeButton(dxBarLargeButtonOCR);
  Ocr->AddLargeButton(dxBarLargeButtonSaveText);
  // The long captions as small buttons, so that the tab's groups keep their texts whole.
  Ocr->AddSmallButton(dxBarLargeButtonClearText);
  Ocr->AddSmallButton(dxBarLargeButtonRemoveLineBreaks);
  Ocr->AddSmallButton(dxBarLargeButtonCopyText);
  Ocr->AddLargeButton(dxBarLargeButtonExportText);
  OcrJob = std::unique_ptr<TOcrJob, void (*)(TOcrJob*)>(nullptr, &DeleteOcrJob);
}

void TFormMain::dxBarLargeButtonLoadImageClick() {
  TFileDialogSpec Ask;
  Ask.Title = QStringLiteral("Open Image");
  Ask.Filter = ImageFilter();
  const QString Name = env_.Dialogs->OpenFile(this, Ask);
  if (Name.isEmpty()) return;
  QImage Image;
  QString Problem;
  {
    BusyCursor Busy;
    QImageReader Reader(Name);
    Reader.setAutoTransform(true);
    Reader.setAllocationLimit(kImageAllocationLimitMiB);
    if (TooLarge(Reader.size())) {
      Problem = QStringLiteral("The image is too large: %1 x %2 pixels.").arg(Reader.size().width()).arg(Reader.size().height());
    } else {
      Image = Reader.read();
      if (Image.isNull()) Problem = QStringLiteral("The image could not be loaded.");
      else if (TooLarge(Image.size()))
        Problem = QStringLiteral("The image is too large: %1 x %2 pixels.").arg(Image.width()).arg(Image.height());
    }
  }
  if (!Problem.isEmpty()) {
    env_.Dialogs->MessageDlg(this, Problem, TMsgDlgType::Error, mbOK);
    return;
  }
  OcrImageFileName = Name;
  PreviewDpi = 0;  // the preview shows the image, no longer a page
  ieDisplay->ClearSelection();
  ieDisplay->SetImage(Image);
  ieDisplay->SetZoom(100);
  ieDisplay->SetScrollBarsShown(true);
  ieDisplay->ScrollToTopLeft();
}

bool TFormMain::PrepareOcr() { return OcrEngine != nullptr && OcrEngine->PrepareOcr(); }

bool TFormMain::OcrRunning() const { return OcrJob != nullptr; }

void TFormMain::dxBarLargeButtonOCRClick() {
  if (OcrRunning()) return;
  // A page of the document is read from its drawing at the recognition's own resolution, the
  // selection mapped onto it: the text does not depend on the preview's zoom. A loaded image is
  // read as it is.
  const bool Page = PreviewPDF && PreviewDpi > 0 && !ieDisplay->IsEmpty();
  QImage Image = ieDisplay->CurrentImage();
  QRect Region = ieDisplay->SelectionRect();
  // Whole numbers of page pixels at the recognition's resolution (exact at any zoom); Up gives
  // the end of every pixel a selection touches.
  auto Down = [this](int V) { return int(qint64(V) * kOcrPageDpi / PreviewDpi); };
  auto Up = [this](int V) { return int((qint64(V) * kOcrPageDpi + PreviewDpi - 1) / PreviewDpi); };
  const QSize Size = Page ? QSize(Up(ieDisplay->ImageSize().width()), Up(ieDisplay->ImageSize().height())) : Image.size();
  if (!Page && Image.isNull()) return;  // nothing shown, nothing to read
  if (TooLarge(Size)) {
    env_.Dialogs->MessageDlg(this, QStringLiteral("The image is too large to recognise its text."),
                             TMsgDlgType::Error, mbOK);
    return;
  }
  if (Page) {
    {
      BusyCursor Busy;
      Image = DrawPagePart(CurrentPage, kOcrPageDpi, QRect(0, 0, INT_MAX / 2, INT_MAX / 2));
    }
    if (Image.isNull()) {
      env_.Dialogs->MessageDlg(this, QStringLiteral("The page could not be drawn to recognise its text."),
                               TMsgDlgType::Error, mbOK);
      return;
    }
    if (!Region.isEmpty())
      Region = QRect(QPoint(Down(Region.left()), Down(Region.top())),
                     QPoint(Up(Region.right() + 1) - 1, Up(Region.bottom() + 1) - 1))
                   .intersected(Image.rect());
  }
  BeginBusyCursor();
  if (!PrepareOcr()) {
    EndBusyCursor();
    env_.Dialogs->MessageDlg(this, QStringLiteral("The OCR engine could not be prepared."), TMsgDlgType::Error, mbOK);
    return;
  }
  IOcrEngine* Engine = OcrEngine.get();
  OcrJob.reset(new TOcrJob);
  TOcrJob* Job = OcrJob.get();
  Job->Thread = QThread::create([Job, Engine, Image, Region] {
    try {
      Job->Result = Engine->Recognize(Image, Region);
    } catch (...) {
      Job->Result.reset();
    }
  });
  connect(
      Job->Thread, &QThread::finished, this,
      [this] {
        if (!OcrJob) return;
        std::optional<QString> Result = std::move(OcrJob->Result);
        OcrJob->Pending = false;
        OcrJob.reset();
        EndBusyCursor();
        dxBarLargeButtonOCR->setEnabled(true);
        if (Result)
          MemoDoc->setPlainText(*Result);
        else
          env_.Dialogs->MessageDlg(this, QStringLiteral("The text of the image could not be recognised."),
                                   TMsgDlgType::Error, mbOK);
        emit OcrFinished();
      },
      Qt::QueuedConnection);
  dxBarLargeButtonOCR->setEnabled(false);
  Job->Thread->start();
}

void TFormMain::dxBarLargeButtonSaveTextClick() {
  TFileDialogSpec Ask;
  Ask.Filter = QStringLiteral("Text Files (*.txt)");
  Ask.DefaultExt = QStringLiteral("txt");
  Ask.ConfirmOverwrite = false;  // the question below is the one asked
  const QString Name = env_.Dialogs->SaveFile(this, Ask);
  if (Name.isEmpty()) return;
  if (QFileInfo::exists(Name)) {
    const TModalResult Answer = env_.Dialogs->MessageDlg(this, QStringLiteral("OK to overwrite %1").arg(Name),
                                                         TMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
    if (Answer != TModalResult::Yes) return;
  }
  const std::string Bytes = LinesToCrLfText(MemoDoc->toPlainText().toStdString());
  QSaveFile File(Name);
  bool Written = File.open(QIODevice::WriteOnly);
  Written = Written && File.write(Bytes.data(), static_cast<qint64>(Bytes.size())) == static_cast<qint64>(Bytes.size());
  Written = Written && File.commit();
  if (!Written)
    env_.Dialogs->MessageDlg(this, QStringLiteral("The text could not be saved to %1").arg(Name), TMsgDlgType::Error,
                             mbOK);
}

void TFormMain::dxBarLargeButtonClearTextClick() { MemoDoc->clear(); }

void TFormMain::dxBarLargeButtonRemoveLineBreaksClick() {
  MemoDoc->setPlainText(QString::fromStdString(RemoveLineBreaks(MemoDoc->toPlainText().toStdString())));
}

void TFormMain::dxBarLargeButtonCopyTextClick() {
  MemoDoc->selectAll();
  MemoDoc->copy();
}

void TFormMain::dxBarLargeButtonExportTextClick() {
  std::u16string Error;
  bool Exported = false;
  {
    BusyCursor Busy;
    Exported = env_.WordExport && env_.WordExport->ExportText(MemoDoc->toPlainText().toStdU16String(), Error);
  }
  if (!Exported)
    env_.Dialogs->MessageDlg(this,
                             Error.empty() ? QStringLiteral("The word processor could not be started.")
                                           : QString::fromStdU16String(Error),
                             TMsgDlgType::Error, mbOK);
}
