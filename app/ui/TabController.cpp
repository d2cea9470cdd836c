#include "app/ui/TabController.h"

#include <QFileInfo>
#include <QWidget>

#include <memory>

#include "app/core/Settings.h"
#include "app/ui/JobRunner.h"
#include "app/ui/StartApplication.h"

TTabController::TTabController(const TWindowParts& Parts) : QObject(Parts.Window), parts_(Parts) {}

QString TTabController::Title() { return SettingsText(ApplicationTitle); }

TModalResult TTabController::ShowMessage(const QString& Text, TMsgDlgType Icon, unsigned Buttons) {
  return Dialogs().MessageBox(Window(), Title(), Text, Icon, Buttons);
}

TModalResult TTabController::MessageDlg(const QString& Text, TMsgDlgType Type, unsigned Buttons) {
  return Dialogs().MessageDlg(Window(), Text, Type, Buttons);
}

QString TTabController::ChooseFolder() {
  return Dialogs().BrowseForFolder(Window(), QStringLiteral("Please select a folder"));
}

bool TTabController::MayReplace(const std::vector<std::u16string>& Existing) {
  if (Existing.empty()) return true;
  const QString first = QString::fromStdU16String(Existing.front());
  const QString question = Existing.size() == 1
                               ? QStringLiteral("OK to overwrite %1").arg(first)
                               : QStringLiteral("OK to overwrite the %1 files that already exist in %2")
                                     .arg(Existing.size())
                                     .arg(QFileInfo(first).absolutePath());
  return MessageDlg(question, TMsgDlgType::Confirmation, mbYes | mbNo) == TModalResult::Yes;
}

void TTabController::ExportToWord(std::u16string Text) {
  struct TOutcome {
    TExportStop Stop;
    std::u16string Error;
    bool Exported = false;
  };
  auto outcome = std::make_shared<TOutcome>();
  TJobRunner::TJob job;
  job.Scope = TJobScope::WordExport;
  job.Work = [exporter = Env().WordExport, outcome, text = std::move(Text)] {
    outcome->Exported = exporter && exporter->ExportText(text, outcome->Error, outcome->Stop);
  };
  job.Cancel = [outcome] { outcome->Stop.Stop(); };
  job.Done = [this, outcome] {
    if (outcome->Exported) return;
    MessageDlg(outcome->Error.empty() ? QStringLiteral("The word processor could not be started.")
                                      : QString::fromStdU16String(outcome->Error),
               TMsgDlgType::Error);
  };
  Jobs().Start(std::move(job));
}
