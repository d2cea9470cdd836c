#include "app/ui/OcrController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "app/core/DocumentSession.h"
#include "app/core/JobProgress.h"
#include "app/core/TextTools.h"
#include "app/services/BusyCursor.h"
#include "app/ui/CommandTable.h"
#include "app/ui/ImageView.h"
#include "app/ui/PreviewController.h"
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

TOcrController::TOcrController(const TWindowParts& Parts, TPreviewController& Preview, ImageView* View,
                               QPlainTextEdit* Memo)
    : TTabController(Parts), preview_(Preview), ieDisplay_(View), MemoDoc(Memo) {
  Jobs().Register(TJobScope::OcrText, MemoDoc);
}

TOcrController::~TOcrController() = default;

bool TOcrController::CreateEngine() {
  engine_ = std::make_shared<TEngineSlot>();
  if (Env().OcrFactory) engine_->Engine = Env().OcrFactory->Create(QStringLiteral(":ENG"));
  return engine_->Engine != nullptr;
}

void TOcrController::MakeCommands() {
  using C = TOcrController;
  const auto O = TJobScope::OcrText;
  ::MakeCommands<C>(this, Window(), Jobs(), {
    {&C::dxBarLargeButtonLoadImage, "dxBarLargeButtonLoadImage", "Load &Image", {}, nullptr, QStyle::SP_DirOpenIcon, O,
     &C::dxBarLargeButtonLoadImageClick},
    {&C::dxBarLargeButtonOCR, "dxBarLargeButtonOCR", "OCR", {}, nullptr, QStyle::SP_FileDialogContentsView, O,
     &C::dxBarLargeButtonOCRClick},
    {&C::dxBarLargeButtonSaveText, "dxBarLargeButtonSaveText", "Save Text", {}, nullptr, QStyle::SP_DialogSaveButton, O,
     &C::dxBarLargeButtonSaveTextClick},
    {&C::dxBarLargeButtonClearText, "dxBarLargeButtonClearText", "Clear Text Window", {}, nullptr,
     QStyle::SP_DialogResetButton, O, &C::dxBarLargeButtonClearTextClick},
    {&C::dxBarLargeButtonRemoveLineBreaks, "dxBarLargeButtonRemoveLineBreaks", "Remove Line Breaks", {}, nullptr,
     QStyle::SP_ToolBarHorizontalExtensionButton, O, &C::dxBarLargeButtonRemoveLineBreaksClick},
    {&C::dxBarLargeButtonCopyText, "dxBarLargeButtonCopyText", "Copy all Texts to Clipboard", {}, nullptr,
     QStyle::SP_FileDialogDetailedView, O, &C::dxBarLargeButtonCopyTextClick},
    {&C::dxBarLargeButtonExportText, "dxBarLargeButtonExportText", "Export Text into Microsoft Word", {}, nullptr,
     QStyle::SP_FileIcon, O, &C::dxBarLargeButtonExportTextClick},
  });
  Jobs().Register(TJobScope::WordExport, dxBarLargeButtonExportText);
}

void TOcrController::BuildGroups() {
  RibbonGroup* image =
      Ribbon()->AddGroup(QStringLiteral("RibbonTabOCR"), QStringLiteral("RibbonGroupImage"), QStringLiteral("Image"), 0);
  image->AddLargeButton(dxBarLargeButtonLoadImage);
  // The tab's groups: Image, PDF Preview, Settings, OCR.
  RibbonGroup* ocr =
      Ribbon()->AddGroup(QStringLiteral("RibbonTabOCR"), QStringLiteral("RibbonGroupOCR"), QStringLiteral("OCR"));
  ocr->AddLargeButton(dxBarLargeButtonOCR);
  ocr->AddLargeButton(dxBarLargeButtonSaveText);
  // The long captions as small buttons, so that the tab's groups keep their texts whole.
  ocr->AddSmallButton(dxBarLargeButtonClearText);
  ocr->AddSmallButton(dxBarLargeButtonRemoveLineBreaks);
  ocr->AddSmallButton(dxBarLargeButtonCopyText);
  ocr->AddLargeButton(dxBarLargeButtonExportText);
}

void TOcrController::dxBarLargeButtonLoadImageClick() {
  TFileDialogSpec Ask;
  Ask.Title = QStringLiteral("Open Image");
  Ask.Filter = ImageFilter();
  const QString Name = Dialogs().OpenFile(Window(), Ask);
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
    MessageDlg(Problem, TMsgDlgType::Error);
    return;
  }
  ocrImageFileName_ = Name;
  preview_.PageReplaced();  // the preview shows the image, no longer a page
  ieDisplay_->ClearSelection();
  ieDisplay_->SetImage(Image);
  ieDisplay_->SetZoom(100);
  ieDisplay_->SetScrollBarsShown(true);
  ieDisplay_->ScrollToTopLeft();
}

bool TOcrController::PrepareOcr() {
  return engine_ != nullptr && !engine_->Busy.load() && engine_->Engine != nullptr && engine_->Engine->PrepareOcr();
}

bool TOcrController::OcrRunning() const { return Jobs().Busy(TJobScope::OcrText); }

void TOcrController::dxBarLargeButtonOCRClick() {
  // A page of the document is read from its drawing at the recognition's own resolution, the
  // selection mapped onto it: the text does not depend on the preview's zoom. A loaded image is
  // read as it is.
  const int dpi = preview_.PreviewDpi();
  const bool page = Session().IsOpen() && dpi > 0 && !ieDisplay_->IsEmpty();
  const QImage Image = page ? QImage() : ieDisplay_->CurrentImage();
  QRect Region = ieDisplay_->SelectionRect();
  // Whole numbers of page pixels at the recognition's resolution (exact at any zoom); Up gives
  // the end of every pixel a selection touches.
  auto Down = [dpi](int V) { return int(qint64(V) * kOcrPageDpi / dpi); };
  auto Up = [dpi](int V) { return int((qint64(V) * kOcrPageDpi + dpi - 1) / dpi); };
  const QSize shown = ieDisplay_->ImageSize();
  const QSize Size = page ? QSize(Up(shown.width()), Up(shown.height())) : Image.size();
  if (!page && Image.isNull()) return;  // nothing shown, nothing to read
  // A page's text is the document's content: read only as far as its owner lets it be copied, as
  // by the other commands that take it out. A loaded image is the user's own.
  if (page && !Permitted(TPermission::Copy)) return;
  if (TooLarge(Size)) {
    MessageDlg(QStringLiteral("The image is too large to recognise its text."), TMsgDlgType::Error);
    return;
  }
  // A recognition cancelled and let go may still use the engine: this one takes a new slot, whose
  // engine the job creates and prepares. Otherwise the engine is prepared here.
  if (!engine_ || engine_->Busy.load()) engine_ = std::make_shared<TEngineSlot>();
  const bool make = engine_->Engine == nullptr;
  if (!make && !PrepareOcr()) {
    MessageDlg(QStringLiteral("The OCR engine could not be prepared."), TMsgDlgType::Error);
    return;
  }
  if (page && !Region.isEmpty())
    Region = QRect(QPoint(Down(Region.left()), Down(Region.top())), QPoint(Up(Region.right() + 1) - 1, Up(Region.bottom() + 1) - 1));

  // One job: the page drawn by the document session's worker (a page only), then its text read.
  // Its progress and Cancel are shown in the status bar; Cancel stops the drawing where it is, the
  // recognition between two lines. A cancelled job changes nothing in the tab. The layout analysis
  // before the first line cannot be stopped: a job that has not ended a moment after its Cancel is
  // let go (its result dropped) and the next recognition takes a new engine.
  struct TDrawing {
    std::mutex Lock;
    std::condition_variable Ended;
    bool Over = false;
    QImage Image;
    void End(QImage Drawn = QImage()) {
      {
        std::lock_guard<std::mutex> hold(Lock);
        if (Over) return;
        Image = std::move(Drawn);
        Over = true;
      }
      Ended.notify_all();
    }
  };
  struct TResult {
    bool Drawn = true;
    bool Prepared = true;
    std::optional<QString> Text;
  };
  auto drawing = std::make_shared<TDrawing>();
  auto result = std::make_shared<TResult>();
  TCancelFlag cancel = NewCancelFlag();
  auto progress = std::make_shared<TJobProgress>(u"Reading the text", TJobProgress::TUnit::Percent);
  TJobRunner::TJob job;
  job.Scope = TJobScope::OcrText;
  job.Progress = progress;
  job.MayLetGo = true;
  job.Work = [slot = engine_, factory = Env().OcrFactory, make, page, Image, Region, drawing, result, progress] {
    struct TFree {
      std::atomic<bool>& Busy;
      ~TFree() { Busy = false; }
    } free{slot->Busy};
    if (make) {
      if (factory) slot->Engine = factory->Create(QStringLiteral(":ENG"));
      if (!slot->Engine || !slot->Engine->PrepareOcr()) {
        result->Prepared = false;
        return;
      }
    }
    QImage image = Image;
    QRect region = Region;
    if (page) {
      {
        std::unique_lock<std::mutex> hold(drawing->Lock);
        drawing->Ended.wait(hold, [&] { return drawing->Over; });
      }
      if (progress->Cancelled()) return;
      image = std::move(drawing->Image);
      if (image.isNull()) {
        result->Drawn = false;
        return;
      }
      if (!region.isEmpty()) region = region.intersected(image.rect());
    }
    const TOcrWatch watch{progress->CancelFlag(), [progress](int Percent) { progress->ReportPercent(Percent, 100); }};
    result->Text = slot->Engine->Recognize(image, region, watch);
  };
  job.Cancel = [drawing, cancel] {
    *cancel = true;
    drawing->End();
  };
  job.Done = [this, result] {
    if (!result->Prepared)
      MessageDlg(QStringLiteral("The OCR engine could not be prepared."), TMsgDlgType::Error);
    else if (!result->Drawn)
      MessageDlg(QStringLiteral("The page could not be drawn to recognise its text."), TMsgDlgType::Error);
    else if (result->Text)
      MemoDoc->setPlainText(*result->Text);
    else
      MessageDlg(QStringLiteral("The text of the image could not be recognised."), TMsgDlgType::Error);
    emit OcrFinished();
  };
  job.Failed = [this](const QString&) {
    MessageDlg(QStringLiteral("The text of the image could not be recognised."), TMsgDlgType::Error);
    emit OcrFinished();
  };
  job.Cancelled = [this] { emit OcrFinished(); };
  engine_->Busy = true;
  if (!Jobs().Start(std::move(job))) {
    engine_->Busy = false;
    return;
  }
  if (page)
    preview_.DrawPagePart(Session().CurrentPage(), kOcrPageDpi, QRect(0, 0, INT_MAX / 2, INT_MAX / 2), cancel,
                          [drawing](const QImage& Drawn, const QSize&) { drawing->End(Drawn); });
}

void TOcrController::dxBarLargeButtonSaveTextClick() {
  TFileDialogSpec Ask;
  Ask.Filter = QStringLiteral("Text Files (*.txt)");
  Ask.DefaultExt = QStringLiteral("txt");
  Ask.ConfirmOverwrite = false;  // the question below is the one asked
  const QString Name = Dialogs().SaveFile(Window(), Ask);
  if (Name.isEmpty()) return;
  if (QFileInfo::exists(Name)) {
    const TModalResult Answer = MessageDlg(QStringLiteral("OK to overwrite %1").arg(Name),
                                       TMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
    if (Answer != TModalResult::Yes) return;
  }
  const std::string Bytes = LinesToCrLfText(MemoDoc->toPlainText().toStdString());
  QSaveFile File(Name);
  bool Written = File.open(QIODevice::WriteOnly);
  Written = Written && File.write(Bytes.data(), static_cast<qint64>(Bytes.size())) == static_cast<qint64>(Bytes.size());
  Written = Written && File.commit();
  if (!Written)
    MessageDlg(QStringLiteral("The text could not be saved to %1").arg(Name), TMsgDlgType::Error);
}

void TOcrController::dxBarLargeButtonClearTextClick() { MemoDoc->clear(); }

void TOcrController::dxBarLargeButtonRemoveLineBreaksClick() {
  MemoDoc->setPlainText(QString::fromStdString(RemoveLineBreaks(MemoDoc->toPlainText().toStdString())));
}

void TOcrController::dxBarLargeButtonCopyTextClick() {
  MemoDoc->selectAll();
  MemoDoc->copy();
}

void TOcrController::dxBarLargeButtonExportTextClick() { ExportToWord(MemoDoc->toPlainText().toStdU16String()); }
