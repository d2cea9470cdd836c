#include "app/ui/TabController.h"

#include <QWidget>

#include <memory>

#include "app/core/DocumentSession.h"
#include "app/core/JobProgress.h"
#include "app/core/Settings.h"
#include "app/ui/JobRunner.h"
#include "app/ui/StartApplication.h"
#include "engine/api/OrvelPDF.h"

TTabController::TTabController(const TWindowParts& Parts) : QObject(Parts.Window), parts_(Parts) {}

QString TTabController::Title() { return SettingsText(ApplicationTitle); }

TModalResult TTabController::ShowMessage(const QString& Text, TMsgDlgType Icon, unsigned Buttons) {
  return Dialogs().MessageBox(Window(), Title(), Text, Icon, Buttons);
}

TModalResult TTabController::MessageDlg(const QString& Text, TMsgDlgType Type, unsigned Buttons) {
  return Dialogs().MessageDlg(Window(), Text, Type, Buttons);
}

bool TTabController::StartOnDocument(TJobRunner::TJob Job, std::function<void(TOrvelPDF& Engine)> Work) {
  if (!Session().IsOpen()) return false;
  auto onSession = std::make_shared<bool>(false);
  Job.Work = [Work, onSession, newEngine = Env().NewEngine, file = Session().FileName()] {
    std::unique_ptr<TOrvelPDF> copy =
        file.empty() ? nullptr : TDocumentSession::OpenInto(newEngine ? newEngine() : nullptr, file);
    if (copy) Work(*copy);
    else *onSession = true;
  };
  std::function<void()> done = std::move(Job.Done);
  TJobRunner::TJob again = Job;  // the same command on the session's engine
  Job.Done = [this, onSession, again, done, Work]() mutable {
    if (!*onSession) {
      if (done) done();
      return;
    }
    if (!Session().IsOpen()) return;
    again.Scope = TJobScope::Document;
    again.Work = [engine = Session().Engine(), Work] { Work(*engine); };
    again.Done = done;
    if (again.Progress) again.Progress->Report(0, 0);
    Jobs().Start(std::move(again));
  };
  return Jobs().Start(std::move(Job));
}

QString TTabController::ChooseFolder() {
  return Dialogs().BrowseForFolder(Window(), QStringLiteral("Please select a folder"));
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
