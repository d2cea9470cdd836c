/*
 * Builds a modal dialog that collects an input PDF, a signature field name, a PKCS#12 file, two
 * passwords and three optional strings, then signs the file into an output the user picks.
 * ButtonOKClick checks the required fields, asks for the output name and copies every field into a
 * request owned by a job of the Tools scope. The job first reads the input's permissions and stops
 * when signing is not allowed. Otherwise it signs and, on result 4, opens the input with a second
 * engine to tell an unreadable file from a wrong password. The job's Done step turns these flags
 * into one message.
 */
#include "app/ui/FormDigitalSignature.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "app/core/DocumentPermissions.h"
#include "app/core/Paths.h"
#include "app/core/Secret.h"
#include "app/core/SecurityTexts.h"
#include "app/services/Dialogs.h"
#include "app/core/JobProgress.h"
#include "app/ui/JobRunner.h"
#include "engine/api/OrvelPDF.h"

namespace {

// Secret edits echo as password dots and offer no context menu; every edit is at least 320 pixels
// wide.
QLineEdit* NewEdit(QWidget* Parent, const char* Name, bool Secret = false) {
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  Edit->setMinimumWidth(320);
  if (Secret) {
    Edit->setEchoMode(QLineEdit::Password);
    Edit->setContextMenuPolicy(Qt::NoContextMenu);
  }
  return Edit;
}

// The explanation text wraps, is drawn at 90% of the label's font size and uses a grey text
// colour.
QLabel* NewExplanation(QWidget* Parent, const QString& Text) {
  auto* Label = new QLabel(Text, Parent);
  Label->setWordWrap(true);
  QFont F = Label->font();
  F.setPointSizeF(F.pointSizeF() * 0.9);
  Label->setFont(F);
  QPalette P = Label->palette();
  P.setColor(QPalette::WindowText, QColor(0x55, 0x55, 0x55));
  Label->setPalette(P);
  return Label;
}

}  // namespace

// NewEngine may be empty; every signing attempt then ends at once with result 0.
TFormDigitalSignature::TFormDigitalSignature(IDialogs& Dialogs, TJobRunner& Jobs,
                                             std::function<std::unique_ptr<TOrvelPDF>()> NewEngine, QWidget* Parent)
    : QDialog(Parent), dialogs_(Dialogs), jobs_(Jobs), newEngine_(std::move(NewEngine)) {
  setObjectName(QStringLiteral("FormDigitalSignature"));
  setWindowTitle(QStringLiteral("Apply a Digital Signature"));
  setModal(true);

  auto* Group = new QGroupBox(QStringLiteral("Sign File"), this);
  Group->setObjectName(QStringLiteral("GroupBoxSignFile"));
  auto* Grid = new QGridLayout(Group);
  Grid->setColumnStretch(1, 1);

  EditFileName = NewEdit(Group, "EditFileName");
  EditSignatureFieldName = NewEdit(Group, "EditSignatureFieldName");
  EditPFXfilename = NewEdit(Group, "EditPFXfilename");
  EditOpenPassword = NewEdit(Group, "EditOpenPassword", true);
  EditPFXpassword = NewEdit(Group, "EditPFXpassword", true);
  EditReason = NewEdit(Group, "EditReason");
  EditLocation = NewEdit(Group, "EditLocation");
  EditContactInformation = NewEdit(Group, "EditContactInformation");

  ButtonBrowseFile = new QPushButton(QStringLiteral("..."), Group);
  ButtonBrowseFile->setObjectName(QStringLiteral("ButtonBrowseFile"));
  ButtonBrowsePFX = new QPushButton(QStringLiteral("..."), Group);
  ButtonBrowsePFX->setObjectName(QStringLiteral("ButtonBrowsePFX"));
  // Browse buttons are not auto-default, so Enter in any edit still reaches ButtonOK.
  for (QPushButton* B : {ButtonBrowseFile, ButtonBrowsePFX}) {
    B->setAutoDefault(false);
    B->setFixedWidth(32);
  }
  connect(ButtonBrowseFile, &QPushButton::clicked, this, &TFormDigitalSignature::ButtonBrowseFileClick);
  connect(ButtonBrowsePFX, &QPushButton::clicked, this, &TFormDigitalSignature::ButtonBrowsePFXClick);

  struct Row {
    const char* Label;
    QLineEdit* Edit;
    QPushButton* Browse;
    const char* Explanation;
  } const kRows[] = {
      {"Input File Name:", EditFileName, ButtonBrowseFile, nullptr},
      {"Signature Field Name:", EditSignatureFieldName, nullptr,
       "The name of the signature field to sign. If the field with this name does not exist it will be created."},
      {"PFX file name:", EditPFXfilename, ButtonBrowsePFX,
       "The path and name of the PKCS#12 certificate/private key file (.pfx file)."},
      {"Open Password:", EditOpenPassword, nullptr, nullptr},
      {"PFX password:", EditPFXpassword, nullptr, "The password to open the PFX file."},
      {"Reason:", EditReason, nullptr, "An optional string indicating the reason for signing."},
      {"Location:", EditLocation, nullptr, "An optional string indicating the location that the signing was done."},
      {"Contact Information:", EditContactInformation, nullptr,
       "An optional string indicating the contact information of the signer."},
  };
  // Each row takes its edit line, then its explanation line if it has one, then a 4-pixel spacer
  // line. For example, "Input File Name" uses grid rows 0 and 1, and "Signature Field Name" uses
  // rows 2 (edit), 3 (explanation) and 4 (spacer).
  int Line = 0;
  for (const Row& R : kRows) {
    auto* Label = new QLabel(QString::fromLatin1(R.Label), Group);
    Label->setBuddy(R.Edit);
    Grid->addWidget(Label, Line, 0);
    // A row without a Browse button lets its edit span columns 1 and 2.
    if (R.Browse != nullptr) {
      Grid->addWidget(R.Edit, Line, 1);
      Grid->addWidget(R.Browse, Line, 2);
    } else {
      Grid->addWidget(R.Edit, Line, 1, 1, 2);
    }
    ++Line;
    if (R.Explanation != nullptr) {
      Grid->addWidget(NewExplanation(Group, QString::fromLatin1(R.Explanation)), Line, 1, 1, 2);
      ++Line;
    }
    Grid->setRowMinimumHeight(Line, 4);
    ++Line;
  }

  ButtonOK = new QPushButton(QStringLiteral("Sign File"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  ButtonClose = new QPushButton(QStringLiteral("Close"), this);
  ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
  ButtonClose->setAutoDefault(false);
  connect(ButtonOK, &QPushButton::clicked, this, &TFormDigitalSignature::ButtonOKClick);
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);

  // The job runner gets all four buttons under the Tools scope, the same scope the signing job
  // runs in.
  for (QPushButton* B : {ButtonOK, ButtonClose, ButtonBrowseFile, ButtonBrowsePFX}) jobs_.Register(TJobScope::Tools, B);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(ButtonOK);
  Buttons->addWidget(ButtonClose);

  auto* Main = new QVBoxLayout(this);
  Main->addWidget(Group);
  Main->addLayout(Buttons);
  // The width is fixed at 560 and the height follows the layout's size hint.
  resize(560, sizeHint().height());
}

// Both password edits are emptied before the widgets are destroyed.
TFormDigitalSignature::~TFormDigitalSignature() {
  EditOpenPassword->clear();
  EditPFXpassword->clear();
}

void TFormDigitalSignature::ButtonBrowseFileClick() {
  TFileDialogSpec Ask;
  Ask.Title = QStringLiteral("Select file for Input File Name");
  Ask.Filter = QStringLiteral("PDF Files (*.pdf)");
  const QString Name = dialogs_.OpenFile(this, Ask);
  if (!Name.isEmpty()) EditFileName->setText(Name);
}

void TFormDigitalSignature::ButtonBrowsePFXClick() {
  TFileDialogSpec Ask;
  Ask.Title = QStringLiteral("Select file for PFX File Name");
  Ask.Filter = QStringLiteral("PKCS #12 Files (*.pfx *.p12)");
  const QString Name = dialogs_.OpenFile(this, Ask);
  if (!Name.isEmpty()) EditPFXfilename->setText(Name);
}

namespace {
// Whether File is an encrypted PDF file (one that opens only with its password, or that opens but
// is encrypted).
bool InputIsEncrypted(TOrvelPDF& Engine, const std::u16string& File) {
  // The input is opened with an empty password. If that fails, the file counts as encrypted only
  // when the error is errWrongPassword. If it opens, it is encrypted when EncryptionKind is not 0.
  if (Engine.OpenFile(File, u"") != 1) return Engine.LastErrorCode() == errWrongPassword;
  return Engine.EncryptionKind() != 0;
}
}  // namespace

void TFormDigitalSignature::ButtonOKClick() {
  // Text made only of spaces counts as blank. Only the first blank field, in the order file,
  // field, PFX, is reported.
  const auto Blank = [](const QLineEdit* Edit) { return Edit->text().trimmed().isEmpty(); };
  const char* Missing = nullptr;
  if (Blank(EditFileName))
    Missing = "The Input File Name was blank.";
  else if (Blank(EditSignatureFieldName))
    Missing = "The Signature Field Name was blank.";
  else if (Blank(EditPFXfilename))
    Missing = "The PFX file name was blank.";
  if (Missing != nullptr) {
    dialogs_.MessageDlg(this, QString::fromLatin1(Missing), TMsgDlgType::Information, mbOK);
    return;
  }

  TFileDialogSpec Ask;
  Ask.Filter = QStringLiteral("PDF Files (*.pdf)");
  Ask.DefaultExt = QStringLiteral("pdf");
  Ask.ConfirmOverwrite = true;
  const QString Chosen = dialogs_.SaveFile(this, Ask);
  // An empty name from the save dialog means it was cancelled, and nothing starts.
  if (Chosen.isEmpty()) return;
  const QString Output = QString::fromStdU16String(AppendPdfExtension(Chosen.toStdU16String()));

  // Everything the signing needs is copied now: the job reads no control.
  struct TRequest {
    // The request owns its own engine, so the job never uses the dialog's factory result from
    // another place.
    std::unique_ptr<TOrvelPDF> Engine;
    std::u16string Input, Field, Output, Pfx, Reason, Location, Contact;
    // Both passwords are kept as TSecret and read through Text() only at the engine calls.
    TSecret OpenPassword, PfxPassword;
    TRequest(const TFormDigitalSignature& D, std::unique_ptr<TOrvelPDF> E, const QString& Out)
        : Engine(std::move(E)), Input(D.EditFileName->text().toStdU16String()),
          Field(D.EditSignatureFieldName->text().toStdU16String()), Output(Out.toStdU16String()),
          Pfx(D.EditPFXfilename->text().toStdU16String()), Reason(D.EditReason->text().toStdU16String()),
          Location(D.EditLocation->text().toStdU16String()),
          Contact(D.EditContactInformation->text().toStdU16String()),
          OpenPassword(D.EditOpenPassword->text().toStdU16String()),
          PfxPassword(D.EditPFXpassword->text().toStdU16String()) {}
  };
  // The request, result and flags are shared pointers, so Work and Done both keep them alive after
  // this method returns.
  auto Request = std::make_shared<TRequest>(*this, newEngine_ ? newEngine_() : nullptr, Output);
  auto Result = std::make_shared<int32_t>(0);
  auto Refused = std::make_shared<bool>(false);
  TJobRunner::TJob Job;
  Job.Scope = TJobScope::Tools;
  // One engine call that writes the signed file: shown, but not to be stopped half way.
  Job.Progress = std::make_shared<TJobProgress>(u"Signing");
  // The job's progress is shown, but it offers no cancel.
  Job.Progress->SetCancellable(false);
  auto Unreadable = std::make_shared<bool>(false);
  // Work captures only these shared objects and a copy of the factory, never the dialog.
  Job.Work = [Request, Result, Refused, Unreadable, NewEngine = newEngine_] {
    TRequest& R = *Request;
    // With no engine, Result stays 0 and Done reports SignResultText(0).
    if (!R.Engine) return;
    // The owner's permissions of the file as the typed password opens it (a file it does not
    // open is left to the signing, which says why): nothing is written when they refuse signing.
    if (R.Engine->OpenFile(R.Input, R.OpenPassword.Text()) == 1) {
      *Refused = !TDocumentPermissions::Read(*R.Engine).Allows(TPermission::Sign);
      // The document opened to read the permissions is closed before signing, whether or not
      // signing is refused. SignFileWithCertificate then opens the input by name itself.
      R.Engine->CloseDocument(R.Engine->HandleOf(R.Engine->SelectedDocument()));
      if (*Refused) return;
    }
    *Result = R.Engine->SignFileWithCertificate(R.Input, R.OpenPassword.Text(), R.Field, R.Output, R.Pfx,
                                                R.PfxPassword.Text(), R.Reason, R.Location, R.Contact);
    // The signing engine is freed before a fresh engine is made for the encryption check.
    R.Engine.reset();
    // The engine's "cannot be opened" joins a wrong password and a file that is no PDF: only an
    // encrypted input can have a wrong password.
    if (*Result == 4 && NewEngine) *Unreadable = !InputIsEncrypted(*NewEngine(), R.Input);
  };
  // The QPointer makes Done do nothing when the dialog has been destroyed while the job ran.
  Job.Done = [Self = QPointer<TFormDigitalSignature>(this), Result, Refused, Unreadable] {
    if (!Self) return;
    // Refused and Unreadable cannot both be set: a refusal returns before signing, so Unreadable
    // stays false.
    if (*Refused) {
      Self->dialogs_.MessageDlg(Self, QString::fromStdString(PermissionRefusedMessage(TPermission::Sign)),
                                TMsgDlgType::Warning, mbOK);
      return;
    }
    if (*Unreadable) {
      Self->dialogs_.MessageDlg(Self, QStringLiteral("Input PDF cannot be read as a PDF file"),
                                TMsgDlgType::Information, mbOK);
      return;
    }
    Self->ShowSignResult(*Result);
  };
  // The job now belongs to the runner; this method returns at once and the dialog stays open.
  jobs_.Start(std::move(Job));
}

// SignResultText turns every code into text. Only code 1 closes the dialog with accept; any other
// code leaves the fields in place for another attempt.
void TFormDigitalSignature::ShowSignResult(int32_t Result) {
  dialogs_.MessageDlg(this, QString::fromStdString(SignResultText(Result)), TMsgDlgType::Information, mbOK);
  if (Result == 1) accept();
}

// The Close button is connected here too, so it also does nothing while a Tools job is busy.
void TFormDigitalSignature::reject() {
  if (jobs_.Busy(TJobScope::Tools)) return;
  QDialog::reject();
}
