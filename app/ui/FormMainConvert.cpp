// The commands of the main window's Conversion area: the tabs "PDF to Image" (pages to image
// files) and "PDF to TXT" (page texts to "pageoutput.txt" or into the word processor).
#include <QAction>
#include <QComboBox>
#include <QStyle>

#include "app/core/ConvertJobs.h"
#include "app/core/ConvertTables.h"
#include "app/services/BusyCursor.h"
#include "app/ui/FormMain.h"
#include "app/ui/ResponsiveWork.h"
#include "app/ui/RibbonBar.h"
#include "engine/api/OrvelPDF.h"

namespace {

// Q and U convert between the engine's UTF-16 strings and Qt strings, and every path, combo text
// and message in this file passes through them.
QString Q(const std::u16string& S) { return QString::fromStdU16String(S); }
std::u16string U(const QString& S) { return S.toStdU16String(); }

// The entries keep their order, so index N of a combo filled from this list is entry N of the
// table.
QStringList Items(const std::vector<std::u16string>& List) {
  QStringList out;
  for (const auto& s : List) out << Q(s);
  return out;
}

}  // namespace

void TFormMain::BuildConvertGroups() {
  QStyle* st = style();
  // act makes a named ribbon action whose icon is a standard one from the window's style; the name
  // and caption are read as Latin-1.
  auto act = [&](const char* Name, const char* Caption, QStyle::StandardPixmap Icon) {
    QAction* a = RibbonBar::NewAction(this, QString::fromLatin1(Name), QString::fromLatin1(Caption));
    a->setIcon(st->standardIcon(Icon));
    return a;
  };
  dxBarLargeButtonPDFtoImage = act("dxBarLargeButtonPDFtoImage", "Convert PDF to Image", QStyle::SP_DesktopIcon);
  dxBarLargeButtonPDFtoTXT = act("dxBarLargeButtonPDFtoTXT", "Convert PDF to TXT", QStyle::SP_FileDialogContentsView);
  dxBarLargeButtonExporttoWord = act("dxBarLargeButtonExporttoWord", "Export to Word", QStyle::SP_FileIcon);
  connect(dxBarLargeButtonPDFtoImage, &QAction::triggered, this, &TFormMain::dxBarLargeButtonPDFtoImageClick);
  connect(dxBarLargeButtonPDFtoTXT, &QAction::triggered, this, &TFormMain::dxBarLargeButtonPDFtoTXTClick);
  connect(dxBarLargeButtonExporttoWord, &QAction::triggered, this, &TFormMain::dxBarLargeButtonExporttoWordClick);

  // "PDF to Image": Settings (page range, format, resolution) and the command.
  const QString image = QStringLiteral("RibbonTabPDFtoImage");
  GroupImageSettings = Ribbon->AddGroup(image, QStringLiteral("RibbonGroupImageSettings"), QStringLiteral("Settings"));
  // The same two page items are also added to the PDF to TXT Settings group below, so both tabs
  // read one page range.
  GroupImageSettings->AddItem(FromPageItem);
  GroupImageSettings->AddItem(ToPageItem);
  // The format is later read by index rather than by text, so the order of ImageFormatItems
  // decides which format number each entry passes to RenderPagesIntoFolder.
  dxBarComboFormat = GroupImageSettings->AddCombo(QStringLiteral("dxBarComboFormat"), QStringLiteral("Format:"),
                                                  Items(ImageFormatItems()), false);
  dxBarComboFormat->setCurrentIndex(ImageFormatInitialIndex);
  // The DPI is read by its text, which ReadConvertInput checks when the image command runs.
  dxBarComboDPI = GroupImageSettings->AddCombo(QStringLiteral("dxBarComboDPI"), QStringLiteral("DPI:"), Items(DpiItems()), true);
  dxBarComboDPI->setCurrentIndex(DpiInitialIndex);
  RibbonGroup* toImage = Ribbon->AddGroup(image, QStringLiteral("RibbonGroupPDFtoImage"), QStringLiteral("PDF to Image"));
  toImage->AddLargeButton(dxBarLargeButtonPDFtoImage);

  // "PDF to TXT": Settings (page range) and the two commands.
  const QString text = QStringLiteral("RibbonTabPDFtoTXT");
  GroupTextSettings = Ribbon->AddGroup(text, QStringLiteral("RibbonGroupTextSettings"), QStringLiteral("Settings"));
  GroupTextSettings->AddItem(FromPageItem);
  GroupTextSettings->AddItem(ToPageItem);
  RibbonGroup* toText = Ribbon->AddGroup(text, QStringLiteral("RibbonGroupPDFtoTXT"), QStringLiteral("PDF to TXT"));
  toText->AddLargeButton(dxBarLargeButtonPDFtoTXT);
  toText->AddLargeButton(dxBarLargeButtonExporttoWord);

  // The word processor may fail after it was started.
  if (env_.WordExport)
    env_.WordExport->SetFailureHandler(
        [this](const std::u16string& Message) { env_.Dialogs->MessageDlg(this, Q(Message), TMsgDlgType::Error, mbOK); });
}

// Reads the page range for the text commands, with no DPI to check, against the preview's page
// count. A NotANumber result is shown as an error and any other failed check as a warning; either
// way nullopt stops the caller. A valid range comes back ordered, so From 7 and To 3 give (3, 7).
std::optional<std::pair<int, int>> TFormMain::ConvertPageRange() {
  const TConvertInput in = ReadConvertInput(nullptr, U(dxBarComboFromPage->currentText()),
                                            U(dxBarComboToPage->currentText()), PreviewPDF->CountPages());
  if (in.Check != TConvertCheck::Ok) {
    env_.Dialogs->MessageDlg(this, Q(in.Detail),
                             in.Check == TConvertCheck::NotANumber ? TMsgDlgType::Error : TMsgDlgType::Warning, mbOK);
    return std::nullopt;
  }
  return std::make_pair(std::min(in.From, in.To), std::max(in.From, in.To));
}

// Runs only with a preview engine and an open file name; cancelling the folder dialog gives an
// empty string and ends the command.
void TFormMain::dxBarLargeButtonPDFtoImageClick() {
  if (!PreviewPDF || OpenFileName.isEmpty()) return;
  const QString chosen = env_.Dialogs->BrowseForFolder(this, QStringLiteral("Please select a folder"));
  if (chosen.isEmpty()) return;
  // The busy cursor is held to the end of the method, through the messages shown below.
  BusyCursor busy;
  const std::u16string dpiText = U(dxBarComboDPI->currentText());
  // The DPI text is passed so that it is checked too; this path does not reorder the range, so
  // From and To go to RenderPagesIntoFolder as ReadConvertInput returns them.
  const TConvertInput in = ReadConvertInput(&dpiText, U(dxBarComboFromPage->currentText()),
                                            U(dxBarComboToPage->currentText()), PreviewPDF->CountPages());
  if (in.Check != TConvertCheck::Ok) {
    env_.Dialogs->MessageDlg(this, Q(in.Detail),
                             in.Check == TConvertCheck::NotANumber ? TMsgDlgType::Error : TMsgDlgType::Warning, mbOK);
    return;
  }
  // The output folder is derived from the chosen folder and the open file, then created;
  // MakeFolder fills error when it fails.
  const std::u16string folder = ExtractedImagesFolder(U(chosen), U(OpenFileName));
  std::u16string error;
  if (!MakeFolder(folder, error)) {
    env_.Dialogs->MessageDlg(this, Q(error), TMsgDlgType::Error, mbOK);
    return;
  }
  ShowMessage(Q(folder));
  const int format = dxBarComboFormat->currentIndex();
  int32_t result = 0;
  TOrvelPDF& engine = *PreviewPDF;
  // The lambda captures the locals by reference and writes result, which is read on the next
  // statement.
  RunWhileResponsive(this, [&] { result = RenderPagesIntoFolder(engine, folder, in.Dpi, in.From, in.To, format); });
  // Only a return value of exactly 1 counts as success.
  ShowMessage(result == 1 ? QStringLiteral("The pages were rendered successfully.")
                          : QStringLiteral("The pages were not rendered successfully."));
}

// The folder is asked for before the page range is checked, so a bad range is reported only after
// a folder was chosen.
void TFormMain::dxBarLargeButtonPDFtoTXTClick() {
  if (!PreviewPDF || OpenFileName.isEmpty()) return;
  const QString chosen = env_.Dialogs->BrowseForFolder(this, QStringLiteral("Please select a folder"));
  if (chosen.isEmpty()) return;
  BusyCursor busy;
  const auto range = ConvertPageRange();
  if (!range) return;
  std::u16string text;
  const std::u16string file = U(OpenFileName);
  // The text is read through a fresh engine from env_.NewEngine, given the file name, not through
  // PreviewPDF.
  std::unique_ptr<TOrvelPDF> reader = env_.NewEngine();
  RunWhileResponsive(this, [&] { text = JoinPageTexts(*reader, file, range->first, range->second); });
  const std::u16string folder = ExtractedTextFolder(U(chosen), file);
  std::u16string error;
  // Short-circuit order: the file is written only once the folder exists, and error holds the
  // message of whichever step failed. The file is written even when text is empty; the message
  // below then reports the failure.
  if (!MakeFolder(folder, error) || !WriteWholeFile(folder + u"pageoutput.txt", PageOutputBytes(text), error)) {
    env_.Dialogs->MessageDlg(this, Q(error), TMsgDlgType::Error, mbOK);
    return;
  }
  ShowMessage(!text.empty() ? QStringLiteral("The pages were extracted successfully.")
                            : QStringLiteral("The pages were not extracted successfully."));
}

// Extracts the same page range as PDF to TXT but asks for no folder and hands the text to the word
// export service.
void TFormMain::dxBarLargeButtonExporttoWordClick() {
  if (!PreviewPDF || OpenFileName.isEmpty()) return;
  BusyCursor busy;
  const auto range = ConvertPageRange();
  if (!range) return;
  std::u16string text;
  const std::u16string file = U(OpenFileName);
  std::unique_ptr<TOrvelPDF> reader = env_.NewEngine();
  RunWhileResponsive(this, [&] { text = JoinPageTexts(*reader, file, range->first, range->second); });
  std::u16string error;
  // Fails when there is no export service or ExportText returns false; an empty error falls back
  // to the fixed message.
  if (!env_.WordExport || !env_.WordExport->ExportText(text, error))
    env_.Dialogs->MessageDlg(this, error.empty() ? QStringLiteral("The word processor could not be started.") : Q(error),
                             TMsgDlgType::Error, mbOK);
}
