// The commands of the main window's Tools area: an open password added to or removed from a
// file, a file signed, and the document properties and security details of the open document.
#include <QAction>
#include <QDir>
#include <QStyle>

#include "app/core/Paths.h"
#include "app/services/BusyCursor.h"
#include "app/ui/FormDigitalSignature.h"
#include "app/ui/FormEnterPSW.h"
#include "app/ui/FormMain.h"
#include "app/ui/FormPlacement.h"
#include "app/ui/FormProperties.h"
#include "app/ui/FormRemovePSW.h"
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
      QString::fromStdString(RemoveFileExtension(ExtractFileName(Input.toStdString()))) + QString::fromLatin1(Suffix);
  return Ask;
}

// A password for the engine, overwritten when it goes.
struct TSecret {
  std::u16string Text;
  explicit TSecret(const QString& S) : Text(S.toStdU16String()) {}
  ~TSecret() {
    volatile char16_t* P = Text.data();
    for (size_t I = 0; I < Text.size(); ++I) P[I] = 0;
  }
  TSecret(const TSecret&) = delete;
  TSecret& operator=(const TSecret&) = delete;
};

}  // namespace

void TFormMain::BuildToolsGroups() {
  MakeCommand(dxBarLargeButtonAddOpenPassword, "dxBarLargeButtonAddOpenPassword", "Add Password", QStyle::SP_DialogYesButton,
      &TFormMain::dxBarLargeButtonAddOpenPasswordClick);
  dxBarLargeButtonAddOpenPassword->setToolTip(QStringLiteral("Add Open Password"));
  MakeCommand(dxBarLargeButtonRemoveOpenPassword, "dxBarLargeButtonRemoveOpenPassword", "Remove Open Password",
      QStyle::SP_DialogDiscardButton, &TFormMain::dxBarLargeButtonRemoveOpenPasswordClick);
  MakeCommand(dxBarLargeButtonDigitalSignature, "dxBarLargeButtonDigitalSignature", "Apply a Digital Signature",
      QStyle::SP_DialogApplyButton, &TFormMain::dxBarLargeButtonDigitalSignatureClick);
  MakeCommand(dxBarLargeButtonViewSecurityDetails, "dxBarLargeButtonViewSecurityDetails", "View Security Details",
      QStyle::SP_MessageBoxInformation, &TFormMain::dxBarLargeButtonViewSecurityDetailsClick);
  connect(dxBarLargeButtonDocProperties, &QAction::triggered, this, &TFormMain::dxBarLargeButtonDocPropertiesClick);

  RibbonGroup* Tools =
      Ribbon->AddGroup(QStringLiteral("RibbonTabTools"), QStringLiteral("RibbonGroupTools"), QStringLiteral("Tools"));
  Tools->AddLargeButton(dxBarLargeButtonAddOpenPassword);
  Tools->AddLargeButton(dxBarLargeButtonRemoveOpenPassword);
  Tools->AddLargeButton(dxBarLargeButtonDigitalSignature);
  Tools->AddLargeButton(dxBarLargeButtonViewSecurityDetails);
}

void TFormMain::dxBarLargeButtonAddOpenPasswordClick() {
  PasswordPDF.reset();
  const QString Name = env_.Dialogs->OpenFile(this, OpenPdfSpec());
  if (!Name.isEmpty()) {
    BusyCursor Busy;
    PasswordPDF = env_.NewEngine();
    if (PasswordPDF->OpenFile(Name.toStdU16String(), u"") != 1) {
      PasswordPDF.reset();
      ShowPasswordError(QStringLiteral("The PDF could not be opened."));
    }
  }
  if (!PasswordPDF) return;

  // The dialog closes with OK only for a password that is not empty.
  TFormEnterPSW Dialog(*env_.Dialogs, this);
  CenterOnWindow(&Dialog, this);
  if (Dialog.exec() != QDialog::Accepted || Dialog.Password().isEmpty()) {
    PasswordPDF.reset();
    return;
  }
  int32_t Encrypted = 0;
  {
    const TSecret Password(Dialog.Password());
    Dialog.ClearPasswords();
    const int32_t Permissions = PasswordPDF->PackPermissions(0, 0, 0, 0, 0, 0, 0, 0);
    Encrypted = PasswordPDF->EncryptDocument(Password.Text, Password.Text, 2, Permissions);
  }
  if (Encrypted == 1)
    SavePasswordCopy(Name, "_secure.pdf", QStringLiteral("The document was encrypted successfully."));
  else
    ShowPasswordError(QStringLiteral("The document could not be encrypted."));
  // The engine holds the document's key: it goes with the command.
  PasswordPDF.reset();
}

void TFormMain::dxBarLargeButtonRemoveOpenPasswordClick() {
  PasswordPDF.reset();
  const QString Name = env_.Dialogs->OpenFile(this, OpenPdfSpec());
  if (Name.isEmpty()) return;
  PasswordPDF = env_.NewEngine();
  bool Opened = false;
  {
    TFormRemovePSW Dialog(this);
    CenterOnWindow(&Dialog, this);
    if (Dialog.exec() != QDialog::Accepted) {
      PasswordPDF.reset();
      return;
    }
    const TSecret Password(Dialog.Password());
    Dialog.ClearPassword();
    BusyCursor Busy;
    Opened = PasswordPDF->OpenFile(Name.toStdU16String(), Password.Text) == 1;
  }
  if (!Opened) {
    // A wrong password has its own words; anything else is a file that cannot be read.
    const bool WrongPassword = PasswordPDF->LastErrorCode() == errWrongPassword;
    PasswordPDF.reset();
    ShowPasswordError(WrongPassword ? QStringLiteral("The password is incorrect.")
                                    : QStringLiteral("The PDF could not be opened."));
    return;
  }
  if (PasswordPDF->DecryptDocument() == 1) {
    SavePasswordCopy(Name, "_unsecure.pdf", QStringLiteral("The document was decrypted successfully."));
  } else if (PasswordPDF->EncryptionKind() == 0) {
    ShowPasswordError(QStringLiteral("The document is not encrypted."));
  } else if (PasswordPDF->EncryptionKind() == 1) {
    // Opened, but not with the password that may remove the protection (the owner's).
    ShowPasswordError(QStringLiteral("The password is incorrect."));
  } else {
    ShowPasswordError(QStringLiteral("The document could not be decrypted."));
  }
  PasswordPDF.reset();
}

void TFormMain::SavePasswordCopy(const QString& Input, const char* Suffix, const QString& Done) {
  const QString Chosen = env_.Dialogs->SaveFile(this, SaveCopySpec(Input, Suffix));
  if (Chosen.isEmpty()) return;
  const QString Output = QString::fromStdString(AppendPdfExtension(Chosen.toStdString()));
  int32_t Written = 0;
  {
    BusyCursor Busy;
    Written = PasswordPDF->WriteFile(Output.toStdU16String());
  }
  // A file that was not written is not reported as done, and says which file it is.
  if (Written == 1)
    env_.Dialogs->MessageDlg(this, Done, TMsgDlgType::Information, mbOK);
  else
    ShowPasswordError(QStringLiteral("The file %1 could not be written.").arg(QDir::toNativeSeparators(Output)));
}

void TFormMain::ShowPasswordError(const QString& Text) {
  env_.Dialogs->MessageDlg(this, Text, TMsgDlgType::Error, mbOK);
}

void TFormMain::dxBarLargeButtonDigitalSignatureClick() {
  TFormDigitalSignature Dialog(*env_.Dialogs, env_.NewEngine, this);
  CenterOnWindow(&Dialog, this);
  Dialog.exec();
}

void TFormMain::dxBarLargeButtonDocPropertiesClick() {
  if (!PreviewPDF) return;
  TFormProperties Dialog(*PreviewPDF, OpenFileName, SecurityPage, this);
  CenterOnWindow(&Dialog, this);
  Dialog.exec();
}

void TFormMain::dxBarLargeButtonViewSecurityDetailsClick() {
  if (!PreviewPDF) dxBarLargeButtonLoadClick();
  if (!PreviewPDF) return;
  SecurityPage = true;
  dxBarLargeButtonDocPropertiesClick();
  SecurityPage = false;
}
