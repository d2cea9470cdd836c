#include "app/ui/FormDigitalSignature.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "app/core/Paths.h"
#include "app/core/SecurityTexts.h"
#include "app/services/BusyCursor.h"
#include "app/services/Dialogs.h"
#include "engine/api/OrvelPDF.h"

namespace {

// A copy of a secret for the engine, overwritten when it goes.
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

TFormDigitalSignature::TFormDigitalSignature(IDialogs& Dialogs, std::function<std::unique_ptr<TOrvelPDF>()> NewEngine,
                                             QWidget* Parent)
    : QDialog(Parent), dialogs_(Dialogs), newEngine_(std::move(NewEngine)) {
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
  int Line = 0;
  for (const Row& R : kRows) {
    auto* Label = new QLabel(QString::fromLatin1(R.Label), Group);
    Label->setBuddy(R.Edit);
    Grid->addWidget(Label, Line, 0);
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

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(ButtonOK);
  Buttons->addWidget(ButtonClose);

  auto* Main = new QVBoxLayout(this);
  Main->addWidget(Group);
  Main->addLayout(Buttons);
  resize(560, sizeHint().height());
}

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

void TFormDigitalSignature::ButtonOKClick() {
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
  if (Chosen.isEmpty()) return;
  const QString Output = QString::fromStdString(AppendPdfExtension(Chosen.toStdString()));

  int32_t Result = 0;
  {
    BusyCursor Busy;
    std::unique_ptr<TOrvelPDF> Engine = newEngine_ ? newEngine_() : nullptr;
    if (Engine) {
      const TSecret OpenPassword(EditOpenPassword->text());
      const TSecret PfxPassword(EditPFXpassword->text());
      Result = Engine->SignFileWithCertificate(
          EditFileName->text().toStdU16String(), OpenPassword.Text, EditSignatureFieldName->text().toStdU16String(),
          Output.toStdU16String(), EditPFXfilename->text().toStdU16String(), PfxPassword.Text,
          EditReason->text().toStdU16String(), EditLocation->text().toStdU16String(),
          EditContactInformation->text().toStdU16String());
    }
  }
  dialogs_.MessageDlg(this, QString::fromStdString(SignResultText(Result)), TMsgDlgType::Information, mbOK);
  if (Result == 1) accept();
}
