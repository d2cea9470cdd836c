/*
 * Makes the commands and ribbon groups of the two convert tabs and runs their work as jobs of the
 * Convert scope. Each click first needs an open document with a file name and copy permission. It
 * then reads the page range, and for images the resolution, from the preview's shared page combos
 * through CheckedInput, and asks before replacing files. Images are rendered by StartOnDocument on
 * an engine it supplies. Texts are read by ReadTexts on a new engine and then written to
 * pageoutput.txt or passed to ExportToWord. Values shared between a job's work and its Done
 * handler live in shared_ptrs, so they outlive the click handler.
 */
#include "app/ui/ConvertController.h"

#include <QComboBox>

#include <algorithm>
#include <memory>

#include "app/core/ConvertJobs.h"
#include "app/core/ConvertTables.h"
#include "app/core/DocumentSession.h"
#include "app/core/JobProgress.h"
#include "app/core/SplitJobs.h"
#include "app/ui/CommandTable.h"
#include "app/ui/PreviewController.h"
#include "app/ui/RibbonBar.h"
#include "engine/api/OrvelPDF.h"

namespace {

QString Q(const std::u16string& S) { return QString::fromStdU16String(S); }
std::u16string U(const QString& S) { return S.toStdU16String(); }

QStringList Items(const std::vector<std::u16string>& List) {
  QStringList out;
  for (const auto& s : List) out << Q(s);
  return out;
}

}  // namespace

TConvertController::TConvertController(const TWindowParts& Parts, TPreviewController& Preview)
    : TTabController(Parts), preview_(Preview) {}

void TConvertController::MakeCommands() {
  using C = TConvertController;
  // D is the scope of all three rows.
  const auto D = TJobScope::Convert;
  ::MakeCommands<C>(this, Window(), Jobs(), {
    {&C::dxBarLargeButtonPDFtoImage, "dxBarLargeButtonPDFtoImage", "Convert PDF to Image", {}, nullptr,
     QStyle::SP_DirIcon, D, &C::dxBarLargeButtonPDFtoImageClick},
    {&C::dxBarLargeButtonPDFtoTXT, "dxBarLargeButtonPDFtoTXT", "Convert PDF to TXT", {}, nullptr,
     QStyle::SP_FileDialogContentsView, D, &C::dxBarLargeButtonPDFtoTXTClick},
    {&C::dxBarLargeButtonExporttoWord, "dxBarLargeButtonExporttoWord", "Export to Word", {}, nullptr,
     QStyle::SP_FileIcon, D, &C::dxBarLargeButtonExporttoWordClick},
  });
  // Registered a second time so that WordExport jobs also disable the button. The handler itself
  // checks only the Convert scope.
  Jobs().Register(TJobScope::WordExport, dxBarLargeButtonExporttoWord);
}

void TConvertController::BuildGroups() {
  // "PDF to Image": Settings (page range, format, resolution) and the command.
  const QString image = QStringLiteral("RibbonTabPDFtoImage");
  RibbonGroup* imageSettings = Ribbon()->AddGroup(image, QStringLiteral("RibbonGroupImageSettings"), QStringLiteral("Settings"));
  // Both tabs show the preview's from-page and to-page items, so one range serves both commands.
  imageSettings->AddItem(preview_.FromPageItem());
  imageSettings->AddItem(preview_.ToPageItem());
  dxBarComboFormat = imageSettings->AddCombo(QStringLiteral("dxBarComboFormat"), QStringLiteral("Format:"),
                                             Items(ImageFormatItems()), false);
  dxBarComboFormat->setCurrentIndex(ImageFormatInitialIndex);
  // The last argument makes this combo editable, so a typed resolution reaches CheckedInput
  // unchecked until then.
  dxBarComboDPI = imageSettings->AddCombo(QStringLiteral("dxBarComboDPI"), QStringLiteral("DPI:"), Items(DpiItems()), true);
  dxBarComboDPI->setCurrentIndex(DpiInitialIndex);
  Ribbon()->AddGroup(image, QStringLiteral("RibbonGroupPDFtoImage"), QStringLiteral("PDF to Image"))
      ->AddLargeButton(dxBarLargeButtonPDFtoImage);

  // "PDF to TXT": Settings (page range) and the two commands.
  const QString text = QStringLiteral("RibbonTabPDFtoTXT");
  RibbonGroup* textSettings = Ribbon()->AddGroup(text, QStringLiteral("RibbonGroupTextSettings"), QStringLiteral("Settings"));
  textSettings->AddItem(preview_.FromPageItem());
  textSettings->AddItem(preview_.ToPageItem());
  RibbonGroup* toText = Ribbon()->AddGroup(text, QStringLiteral("RibbonGroupPDFtoTXT"), QStringLiteral("PDF to TXT"));
  toText->AddLargeButton(dxBarLargeButtonPDFtoTXT);
  toText->AddLargeButton(dxBarLargeButtonExporttoWord);
}

std::optional<TConvertInput> TConvertController::CheckedInput(const std::u16string* Dpi) {
  // Checked against the open document's page count. A non-number is shown as an error, and any
  // other refusal as a warning.
  TConvertInput in = ReadConvertInput(Dpi, U(preview_.FromPageCombo()->currentText()),
                                      U(preview_.ToPageCombo()->currentText()), Session().PageCount());
  if (in.Check != TConvertCheck::Ok) {
    MessageDlg(Q(in.Detail), in.Check == TConvertCheck::NotANumber ? TMsgDlgType::Error : TMsgDlgType::Warning);
    return std::nullopt;
  }
  return in;
}

std::optional<std::pair<int, int>> TConvertController::ConvertPageRange() {
  const std::optional<TConvertInput> in = CheckedInput(nullptr);
  if (!in) return std::nullopt;
  // A reversed range such as From 5, To 2 gives (2, 5).
  return std::make_pair(std::min(in->From, in->To), std::max(in->From, in->To));
}

void TConvertController::dxBarLargeButtonPDFtoImageClick() {
  if (!Session().IsOpen() || Session().FileName().empty() || !Permitted(TPermission::Copy)) return;
  // An empty folder means the choice was cancelled.
  const QString chosen = ChooseFolder();
  if (chosen.isEmpty()) return;
  const std::u16string dpiText = U(dxBarComboDPI->currentText());
  // The resolution text is passed by pointer and must live until the call returns.
  const std::optional<TConvertInput> checked = CheckedInput(&dpiText);
  if (!checked) return;
  const TConvertInput& in = *checked;
  const std::u16string folder = ExtractedImagesFolder(U(chosen), Session().FileName());
  // Page files of an earlier run are replaced only when the user says so, asked once for all.
  std::vector<std::u16string> pageFiles;
  // From 7, To 3 names the pages 3 to 7, five files, in the format chosen now.
  for (int32_t p = std::min(in.From, in.To); p <= std::max(in.From, in.To); ++p)
    pageFiles.push_back(ImageFileForPage(folder, dxBarComboFormat->currentIndex(), p));
  if (!MayReplace(ExistingFiles(pageFiles))) return;
  // A folder made here that no page file went into goes again, whatever ends the command.
  auto output = std::make_shared<TOutputFolder>(folder);
  std::u16string error;
  if (!output->Make(error)) {
    MessageDlg(Q(error), TMsgDlgType::Error);
    return;
  }
  ShowMessage(Q(folder));
  // 1 means every page was rendered. The work writes it and Done reads it afterwards.
  auto result = std::make_shared<int32_t>(0);
  auto reason = std::make_shared<std::string>();
  TJobRunner::TJob job;
  job.Scope = TJobScope::Convert;
  // Page by page on a copy of the document, the preview going on meanwhile; Cancel stops between
  // two pages.
  auto progress = std::make_shared<TJobProgress>(u"Converting pages");
  job.Progress = progress;
  job.Done = [this, result, reason, output] {
    output->Tidy();
    if (*result == 1) ShowMessage(QStringLiteral("The pages were rendered successfully."));
    else ShowMessage(Q(RenderFailureMessage(*reason)), TMsgDlgType::Error);
  };
  // A cancelled run only tidies its folder and shows no message.
  job.Cancelled = [output] { output->Tidy(); };
  // The range, folder and format index are copied at click time, so later changes to the combos do
  // not affect a running job.
  StartOnDocument(std::move(job), [progress, result, reason, folder, in,
                                   format = dxBarComboFormat->currentIndex()](TOrvelPDF& Engine) {
    *result = RenderPagesIntoFolder(Engine, folder, in.Dpi, in.From, in.To, format, progress.get());
    // The engine's report is kept only for a failure, for the message in Done.
    if (*result != 1) *reason = Engine.RenderReport;
  });
}

void TConvertController::ReadTexts(std::pair<int, int> Range,
                                   std::function<void(const std::u16string&, int32_t Failure)> Use) {
  auto text = std::make_shared<std::u16string>();
  auto failure = std::make_shared<int32_t>(0);
  // A separate engine for each read, owned by the work through a shared pointer. The file name is
  // copied when the job starts.
  auto reader = std::shared_ptr<TOrvelPDF>(Env().NewEngine());
  TJobRunner::TJob job;
  job.Scope = TJobScope::Convert;
  job.Progress = std::make_shared<TJobProgress>(u"Reading the page texts");
  job.Work = [reader, text, failure, Range, file = Session().FileName(), progress = job.Progress] {
    *text = JoinPageTexts(*reader, file, Range.first, Range.second, progress.get(), failure.get());
  };
  // Done hands over what the work left in the shared text and failure values.
  job.Done = [text, failure, Use] { Use(*text, *failure); };
  Jobs().Start(std::move(job));
}

void TConvertController::dxBarLargeButtonPDFtoTXTClick() {
  if (!Session().IsOpen() || Session().FileName().empty() || !Permitted(TPermission::Copy)) return;
  const QString chosen = ChooseFolder();
  if (chosen.isEmpty()) return;
  const auto range = ConvertPageRange();
  if (!range) return;
  const std::u16string folder = ExtractedTextFolder(U(chosen), Session().FileName());
  if (!MayReplace(ExistingFiles({folder + u"pageoutput.txt"}))) return;
  // Without a failure, an empty text still writes an empty file and reports that the pages were
  // not extracted.
  ReadTexts(*range, [this, folder](const std::u16string& Text, int32_t Failure) {
    // A folder made here goes again when the text file could not be written into it.
    TOutputFolder output(folder);
    std::u16string error;
    // The file is written only after the folder was made; error holds the message of whichever
    // step failed.
    if (!output.Make(error) || !WriteWholeFile(folder + u"pageoutput.txt", PageOutputBytes(Text), error)) {
      output.Tidy();
      MessageDlg(Q(error), TMsgDlgType::Error);
      return;
    }
    // A file whose pages could not be read says why (its text file is written all the same).
    if (Failure != 0) ShowMessage(Q(TextFailureMessage(Failure)), TMsgDlgType::Error);
    else
      ShowMessage(!Text.empty() ? QStringLiteral("The pages were extracted successfully.")
                                : QStringLiteral("The pages were not extracted successfully."));
  });
}

void TConvertController::dxBarLargeButtonExporttoWordClick() {
  if (!Session().IsOpen() || Session().FileName().empty() || !Permitted(TPermission::Copy)) return;
  const auto range = ConvertPageRange();
  if (!range) return;
  // The text goes to the word processor only when every page was read; otherwise only the failure
  // is shown.
  ReadTexts(*range, [this](const std::u16string& Text, int32_t Failure) {
    if (Failure != 0) ShowMessage(Q(TextFailureMessage(Failure)), TMsgDlgType::Error);
    else ExportToWord(Text);
  });
}
