#include "app/ui/ToolsController.h"

#include <QDir>

#include <memory>
#include <optional>

#include "app/core/DocumentSession.h"
#include "app/core/JobProgress.h"
#include "app/core/Paths.h"
#include "app/core/Secret.h"
#include "app/ui/CommandTable.h"
#include "app/ui/FormDigitalSignature.h"
#include "app/ui/FormEnterPSW.h"
#include "app/ui/FormPlacement.h"
#include "app/ui/FormProperties.h"
#include "app/ui/FormRemovePSW.h"
#include "app/ui/PreviewController.h"
#include "app/ui/RibbonBar.h"
#include "engine/api/OrvelPDF.h"

namespace {

// The open dialog of the PDF commands.
TFileDialogSpec OpenPdfSpec() {
  TFileDialogSpec Ask;
  Ask.Title = QStringLiteral("Open PDF");
  Ask.Filter = QStringLiteral("Adobe PDF Files (*.pdf);;All Files (*)");
  Ask.DefaultExt = QStringLiteral("pdf");
  return Ask;
}

// The save dialog of a copy of Input, proposing its name (without folder or extension) plus
// Suffix.
TFileDialogSpec SaveCopySpec(const QString& Input, const char* Suffix) {
  TFileDialogSpec Ask;
  Ask.Filter = QStringLiteral("PDF Files (*.pdf)");
  Ask.DefaultExt = QStringLiteral("pdf");
  Ask.ConfirmOverwrite = true;
  Ask.FileName =
      QString::fromStdU16String(RemoveFileExtension(ExtractFileName(Input.toStdU16String()))) + QString::fromLatin1(Suffix);
  return Ask;
}

}  // namespace

TToolsController::TToolsController(const TWindowParts& Parts, TPreviewController& Preview)
    : TTabController(Parts), preview_(Preview) {}

void TToolsController::MakeCommands() {
  using C = TToolsController;
  const auto T = TJobScope::Tools;
  ::MakeCommands<C>(this, Window(), Jobs(), {
    {&C::dxBarLargeButtonAddOpenPassword, "dxBarLargeButtonAddOpenPassword", "Add Password", {}, "Add Open Password",
     QStyle::SP_DialogYesButton, T, &C::dxBarLargeButtonAddOpenPasswordClick},
    {&C::dxBarLargeButtonRemoveOpenPassword, "dxBarLargeButtonRemoveOpenPassword", "Remove Open Password", {}, nullptr,
     QStyle::SP_DialogDiscardButton, T, &C::dxBarLargeButtonRemoveOpenPasswordClick},
    {&C::dxBarLargeButtonDigitalSignature, "dxBarLargeButtonDigitalSignature", "Apply a Digital Signature", {},
     nullptr, QStyle::SP_DialogApplyButton, T, &C::dxBarLargeButtonDigitalSignatureClick},
    {&C::dxBarLargeButtonViewSecurityDetails, "dxBarLargeButtonViewSecurityDetails", "View Security Details", {},
     nullptr, QStyle::SP_MessageBoxInformation, TJobScope::None, &C::dxBarLargeButtonViewSecurityDetailsClick},
    {&C::dxBarLargeButtonDocProperties, "dxBarLargeButtonDocProperties", "&Document properties", {}, nullptr,
     QStyle::SP_FileDialogInfoView, TJobScope::None, &C::dxBarLargeButtonDocPropertiesClick},
  });
  // The properties read and change the session's document: not while it is being saved.
  for (QAction* a : {dxBarLargeButtonViewSecurityDetails, dxBarLargeButtonDocProperties})
    Jobs().Register(TJobScope::Save, a);
}

void TToolsController::BuildGroups() {
  RibbonGroup* tools =
      Ribbon()->AddGroup(QStringLiteral("RibbonTabTools"), QStringLiteral("RibbonGroupTools"), QStringLiteral("Tools"));
  for (QAction* a : {dxBarLargeButtonAddOpenPassword, dxBarLargeButtonRemoveOpenPassword,
                     dxBarLargeButtonDigitalSignature, dxBarLargeButtonViewSecurityDetails})
    tools->AddLargeButton(a);
}

void TToolsController::dxBarLargeButtonAddOpenPasswordClick() {
  passwordPDF_.reset();
  const QString name = Dialogs().OpenFile(Window(), OpenPdfSpec());
  if (name.isEmpty()) return;
  auto engine = std::shared_ptr<TOrvelPDF>(Env().NewEngine());
  auto opened = std::make_shared<bool>(false);
  auto protectedAlready = std::make_shared<bool>(false);
  TJobRunner::TJob job;
  job.Scope = TJobScope::Tools;
  job.Progress = std::make_shared<TJobProgress>(u"Opening");
  job.Work = [engine, opened, protectedAlready, file = name.toStdU16String()] {
    *opened = engine->OpenFile(file, u"") == 1;
    *protectedAlready = *opened ? engine->EncryptionKind() != 0 : engine->LastErrorCode() == errWrongPassword;
  };
  job.Done = [this, engine, opened, protectedAlready, name] {
    // An encrypted file cannot be encrypted again: said before any password is asked.
    if (*protectedAlready) {
      ShowPasswordError(QStringLiteral("The PDF is already protected by a password. Remove its password first "
                                       "(Remove Open Password), then add a new one."));
      return;
    }
    if (!*opened) {
      ShowPasswordError(QStringLiteral("The PDF could not be opened."));
      return;
    }
    passwordPDF_ = engine;
    EncryptWith(name);
  };
  Jobs().Start(std::move(job));
}

void TToolsController::EncryptWith(const QString& Input) {
  TFormEnterPSW dialog(Dialogs(), Window());
  CenterOnWindow(&dialog, Window());
  // The dialog closes with OK only for a password that is not empty.
  if (dialog.exec() != QDialog::Accepted || dialog.Password().isEmpty()) {
    passwordPDF_.reset();
    return;
  }
  auto password = std::make_shared<TSecret>(dialog.Password().toStdU16String());
  dialog.ClearPasswords();
  auto encrypted = std::make_shared<int32_t>(0);
  TJobRunner::TJob job;
  job.Scope = TJobScope::Tools;
  job.Progress = std::make_shared<TJobProgress>(u"Encrypting");
  job.Cancelled = [this] { passwordPDF_.reset(); };
  job.Work = [engine = passwordPDF_, password, encrypted] {
    const int32_t permissions = engine->PackPermissions(0, 0, 0, 0, 0, 0, 0, 0);
    *encrypted = engine->EncryptDocument(password->Text(), password->Text(), 2, permissions);
    // AES-128 takes PDFDocEncoding bytes: a password holding a character they lack (any non-Latin
    // script) protects with AES-256, whose passwords are Unicode, so it works as typed everywhere.
    if (*encrypted != 1 && engine->LastErrorCode() == errPasswordNotHeld)
      *encrypted = engine->EncryptDocument(password->Text(), password->Text(), 3, permissions);
  };
  job.Done = [this, encrypted, Input] {
    if (*encrypted == 1) {
      SavePasswordCopy(Input, "_secure.pdf", QStringLiteral("The document was encrypted successfully."));
      return;
    }
    ShowPasswordError(QStringLiteral("The document could not be encrypted."));
    passwordPDF_.reset();  // the engine holds the document's key: it goes with the command
  };
  job.Failed = [this](const QString& Message) { PasswordJobFailed(Message); };
  Jobs().Start(std::move(job));
}

void TToolsController::dxBarLargeButtonRemoveOpenPasswordClick() {
  passwordPDF_.reset();
  const QString name = Dialogs().OpenFile(Window(), OpenPdfSpec());
  if (name.isEmpty()) return;
  std::shared_ptr<TSecret> password;
  {
    TFormRemovePSW dialog(Window());
    CenterOnWindow(&dialog, Window());
    if (dialog.exec() != QDialog::Accepted) return;
    password = std::make_shared<TSecret>(dialog.Password().toStdU16String());
    dialog.ClearPassword();
  }
  passwordPDF_ = std::shared_ptr<TOrvelPDF>(Env().NewEngine());
  struct TOutcome {
    bool Opened = false;
    bool WrongPassword = false;
    bool Decrypted = false;
    int32_t EncryptionKind = -1;
  };
  auto outcome = std::make_shared<TOutcome>();
  TJobRunner::TJob job;
  job.Scope = TJobScope::Tools;
  job.Progress = std::make_shared<TJobProgress>(u"Decrypting");
  job.Cancelled = [this] { passwordPDF_.reset(); };
  job.Work = [engine = passwordPDF_, password, outcome, file = name.toStdU16String()] {
    outcome->Opened = engine->OpenFile(file, password->Text()) == 1;
    // A wrong password has its own words; anything else is a file that cannot be read.
    outcome->WrongPassword = !outcome->Opened && engine->LastErrorCode() == errWrongPassword;
    outcome->Decrypted = outcome->Opened && engine->DecryptDocument() == 1;
    if (outcome->Opened && !outcome->Decrypted) outcome->EncryptionKind = engine->EncryptionKind();
  };
  job.Done = [this, outcome, name] {
    if (outcome->Decrypted) {
      SavePasswordCopy(name, "_unsecure.pdf", QStringLiteral("The document was decrypted successfully."));
      return;
    }
    passwordPDF_.reset();
    if (!outcome->Opened)
      ShowPasswordError(outcome->WrongPassword ? QStringLiteral("The password is incorrect.")
                                              : QStringLiteral("The PDF could not be opened."));
    else if (outcome->EncryptionKind == 0)
      ShowPasswordError(QStringLiteral("The document is not encrypted."));
    else if (outcome->EncryptionKind == 1)
      // Opened, but not with the password that may remove the protection (the owner's).
      ShowPasswordError(QStringLiteral("This password opens the document, but only the owner password can remove "
                                       "its protection."));
    else
      ShowPasswordError(QStringLiteral("The document could not be decrypted."));
  };
  job.Failed = [this](const QString& Message) { PasswordJobFailed(Message); };
  Jobs().Start(std::move(job));
}

void TToolsController::ShowPasswordError(const QString& Text) { MessageDlg(Text, TMsgDlgType::Error); }

void TToolsController::PasswordJobFailed(const QString& Text) {
  passwordPDF_.reset();  // the engine holds the document's key: it goes with the command
  ShowPasswordError(Text);
}

void TToolsController::SavePasswordCopy(const QString& Input, const char* Suffix, const QString& Done) {
  const QString chosen = Dialogs().SaveFile(Window(), SaveCopySpec(Input, Suffix));
  if (chosen.isEmpty()) {
    passwordPDF_.reset();
    return;
  }
  const QString output = QString::fromStdU16String(AppendPdfExtension(chosen.toStdU16String()));
  auto written = std::make_shared<int32_t>(0);
  TJobRunner::TJob job;
  job.Scope = TJobScope::Tools;
  // Written through a temporary file renamed into place at the end: not to be stopped half way.
  job.Progress = std::make_shared<TJobProgress>(u"Saving");
  job.Progress->SetCancellable(false);
  job.Work = [engine = passwordPDF_, written, file = output.toStdU16String()] { *written = engine->WriteFile(file); };
  job.Done = [this, written, Done, output] {
    passwordPDF_.reset();
    // A file that was not written is not reported as done, and says which file it is.
    if (*written == 1) MessageDlg(Done, TMsgDlgType::Information);
    else ShowPasswordError(QStringLiteral("The file %1 could not be written.").arg(QDir::toNativeSeparators(output)));
  };
  job.Failed = [this](const QString& Message) { PasswordJobFailed(Message); };
  Jobs().Start(std::move(job));
}

void TToolsController::dxBarLargeButtonDigitalSignatureClick() {
  TFormDigitalSignature dialog(Dialogs(), Jobs(), Env().NewEngine, Window());
  CenterOnWindow(&dialog, Window());
  dialog.exec();
}

void TToolsController::dxBarLargeButtonDocPropertiesClick() {
  if (!Session().IsOpen()) return;
  // What the dialog shows is read on the session's worker; the dialog's changes go there too.
  // Of the document open now: the dialog shows and changes it, not one opened meanwhile.
  auto facts = std::make_shared<std::optional<TPropertiesFacts>>();
  const uint64_t serial = Session().DocumentSerial();
  Session().Run([facts](TOrvelPDF& Engine) { *facts = TFormProperties::Gather(Engine); },
                [this, facts, serial, security = securityPage_] {
                  if (!*facts || Session().DocumentSerial() != serial) return;
                  TFormProperties dialog(
                      std::move(**facts),
                      [this, serial](std::function<void(TOrvelPDF&)> Work, std::function<void()> Done) {
                        // The dialog runs only its changes: the document is changed from now on.
                        Session().NoteEdited();
                        Session().Run(std::move(Work), std::move(Done), serial);
                      },
                      QString::fromStdU16String(Session().FileName()), security, Window());
                  CenterOnWindow(&dialog, Window());
                  dialog.exec();
                });
}

void TToolsController::dxBarLargeButtonViewSecurityDetailsClick() {
  auto show = [this] {
    if (!Session().IsOpen()) return;
    securityPage_ = true;
    dxBarLargeButtonDocPropertiesClick();
    securityPage_ = false;
  };
  if (Session().IsOpen()) show();
  else preview_.LoadDocument(show);
}
