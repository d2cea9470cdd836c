/*
 * Asks for a password in two masked edits and closes with OK only when both hold the same text and
 * it is not empty. After OK the caller reads the text through Password(). Both edits are emptied
 * when the dialog is destroyed.
 */
#include "app/ui/FormEnterPSW.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/Dialogs.h"
#include "app/ui/FormPlacement.h"

TFormEnterPSW::TFormEnterPSW(IDialogs& Dialogs, QWidget* Parent) : QDialog(Parent), dialogs_(Dialogs) {
  setObjectName(QStringLiteral("FormEnterPSW"));
  setWindowTitle(QStringLiteral("Apply Password"));
  setModal(true);

  EditPassword1 = new QLineEdit(this);
  EditPassword1->setObjectName(QStringLiteral("EditPassword1"));
  EditPassword1->setEchoMode(QLineEdit::Password);
  EditPassword2 = new QLineEdit(this);
  EditPassword2->setObjectName(QStringLiteral("EditPassword2"));
  EditPassword2->setEchoMode(QLineEdit::Password);
  // The edits offer no context menu.
  for (QLineEdit* Edit : {EditPassword1, EditPassword2}) {
    Edit->setMinimumWidth(220);
    Edit->setContextMenuPolicy(Qt::NoContextMenu);
  }

  auto* Grid = new QGridLayout;
  Grid->addWidget(new QLabel(QStringLiteral("Enter password:"), this), 0, 0);
  Grid->addWidget(EditPassword1, 0, 1);
  Grid->addWidget(new QLabel(QStringLiteral("Comfirm password:"), this), 1, 0);
  Grid->addWidget(EditPassword2, 1, 1);

  // MakeButtonRow sets ButtonOK and ButtonCancel, which is why ButtonOK can be connected on the
  // next line.
  auto* Buttons = MakeButtonRow(this, QStringLiteral("OK"), QStringLiteral("Cancel"), ButtonOK, ButtonCancel);
  connect(ButtonOK, &QPushButton::clicked, this, &TFormEnterPSW::ButtonOKClick);

  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Grid);
  Main->addSpacing(8);
  Main->addLayout(Buttons);
  // The first edit has the keyboard focus when the dialog opens.
  EditPassword1->setFocus();
}

TFormEnterPSW::~TFormEnterPSW() { ClearPasswords(); }

QString TFormEnterPSW::Password() const { return EditPassword1->text(); }

void TFormEnterPSW::ClearPasswords() {
  EditPassword1->clear();
  EditPassword2->clear();
}

void TFormEnterPSW::ButtonOKClick() {
  // The check is an exact text comparison and runs before the empty check. Two empty edits
  // therefore pass it and get the "Please enter a password." message instead.
  if (EditPassword1->text() != EditPassword2->text()) {
    dialogs_.MessageDlg(this, QStringLiteral("Your passwords do not match, please re-enter."), TMsgDlgType::Warning,
                        mbOK);
    EditPassword1->setFocus();
    return;
  }
  // An empty password would protect nothing: the file would open without one.
  if (EditPassword1->text().isEmpty()) {
    dialogs_.MessageDlg(this, QStringLiteral("Please enter a password."), TMsgDlgType::Warning, mbOK);
    EditPassword1->setFocus();
    return;
  }
  accept();
}
