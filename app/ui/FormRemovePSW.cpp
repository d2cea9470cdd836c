/*
 * Builds a modal dialog with one masked password field and OK and Cancel buttons. OK accepts the
 * dialog, and the caller reads the typed text through Password while the dialog still exists.
 */
#include "app/ui/FormRemovePSW.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/FormPlacement.h"

TFormRemovePSW::TFormRemovePSW(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormRemovePSW"));
  setWindowTitle(QStringLiteral("Remove Password"));
  setModal(true);

  EditPassword1 = new QLineEdit(this);
  EditPassword1->setObjectName(QStringLiteral("EditPassword1"));
  EditPassword1->setEchoMode(QLineEdit::Password);
  EditPassword1->setMinimumWidth(220);
  // The field offers no context menu, so its text cannot be reached through one.
  EditPassword1->setContextMenuPolicy(Qt::NoContextMenu);

  auto* Row = new QHBoxLayout;
  Row->addWidget(new QLabel(QStringLiteral("Enter password: "), this));
  Row->addWidget(EditPassword1, 1);

  auto* Buttons = MakeButtonRow(this, QStringLiteral("OK"), QStringLiteral("Cancel"), ButtonOK, ButtonCancel);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Row);
  Main->addSpacing(8);
  Main->addLayout(Buttons);
  EditPassword1->setFocus();
}

// Empties the field as the dialog is destroyed, so the typed password does not stay in the widget.
TFormRemovePSW::~TFormRemovePSW() { ClearPassword(); }

QString TFormRemovePSW::Password() const { return EditPassword1->text(); }

void TFormRemovePSW::ClearPassword() { EditPassword1->clear(); }
