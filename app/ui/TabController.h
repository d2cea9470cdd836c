#pragma once
// What every tab's controller shares: the window (owner of its actions and dialogs), the outside
// services, the document session, the job runner and the ribbon, with the message helpers.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/DocumentPermissions.h"
#include "app/services/AppEnvironment.h"
#include "app/ui/JobRunner.h"

class QWidget;
class RibbonBar;
class TDocumentSession;
class TOrvelPDF;

// The document a command was asked for: the open file's name and the session's serial of it then,
// and the copy of it the command works on once one was opened (kept for the command's next step).
struct TDocumentRef {
  std::u16string File;
  uint64_t Serial = 0;
  std::shared_ptr<TOrvelPDF> Copy;
};

struct TWindowParts {
  QWidget* Window = nullptr;
  TAppEnvironment* Env = nullptr;
  TDocumentSession* Session = nullptr;
  TJobRunner* Jobs = nullptr;
  RibbonBar* Ribbon = nullptr;
};

class TTabController : public QObject {
  Q_OBJECT
 public:
  explicit TTabController(const TWindowParts& Parts);

 protected:
  QWidget* Window() const { return parts_.Window; }
  TAppEnvironment& Env() const { return *parts_.Env; }
  IDialogs& Dialogs() const { return *parts_.Env->Dialogs; }
  TDocumentSession& Session() const { return *parts_.Session; }
  TJobRunner& Jobs() const { return *parts_.Jobs; }
  RibbonBar* Ribbon() const { return parts_.Ribbon; }
  // The application title (caption of the plain messages).
  static QString Title();
  // A message box with the title as caption.
  TModalResult ShowMessage(const QString& Text, TMsgDlgType Icon = TMsgDlgType::Information, unsigned Buttons = mbOK);
  // A typed message (its caption from its type).
  TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, unsigned Buttons = mbOK);
  // Whether the open document's owner permits what a command needs; when not, says which permission
  // was withheld and how it is lifted (a warning), and gives false.
  bool Permitted(TPermission Permission);
  // The folder browser of every command ("Please select a folder"); empty when cancelled.
  QString ChooseFolder();
  // Asks once whether the files of Existing (outputs that exist already) may be replaced; true
  // when there are none or the user answers Yes.
  bool MayReplace(const std::vector<std::u16string>& Existing);
  // The open document as a command asks for it now (nullptr when none is open).
  std::shared_ptr<TDocumentRef> OpenDocument() const;
  // Starts Job with Work done on the document Document names (the open one when not given): on a
  // copy of it (its file opened again in the job, or the copy an earlier step kept), so that the
  // preview goes on with the session's engine meanwhile, and whatever is opened later; when no
  // copy can be opened, on the session's own engine as StartOnSession does, after the copy was
  // tried, and only while that engine still holds the document. Job gives the scope, progress,
  // Done, Failed and Cancelled; its Work is replaced. False when the job was not started.
  bool StartOnDocument(TJobRunner::TJob Job, std::function<void(TOrvelPDF& Engine)> Work,
                       std::shared_ptr<TDocumentRef> Document = nullptr);
  // Starts Job for Work done on the session's own engine, queued on the session's worker in order
  // with the preview's requests: the job shows its progress and holds its scope's commands until
  // the worker has done Work (or dropped it). A Cancel before Work begins drops it. With Document,
  // Work is done only on that document: when it was closed first, nothing is done and the user is
  // told so in place of Done.
  bool StartOnSession(TJobRunner::TJob Job, std::function<void(TOrvelPDF& Engine)> Work,
                      std::shared_ptr<TDocumentRef> Document = nullptr);
  // Tells the user that the document of a command was closed before the command could work on it.
  void DocumentGone(const TDocumentRef& Document);
  // Writes Text into a new word-processor document and opens it, as a job of the WordExport
  // scope (closing the window stops waiting for the word processor); a failure is said as an
  // error.
  void ExportToWord(std::u16string Text);

 private:
  TWindowParts parts_;
};
