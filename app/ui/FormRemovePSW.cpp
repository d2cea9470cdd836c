#include "app/ui/FormRemovePSW.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormRemovePSW::TFormRemovePSW(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormRemovePSW"));
  setWindowTitle(QStringLiteral("Remove Password"));
  setModal(true);

  EditPassword1 = new QLineEdit(this);
  EditPassword1->setObjectName(QStringLiteral("EditPassword1"));
  EditPassword1->setEchoMode(QLineEdit::Password);
  EditPassword1->setMinimumWidth(220);
  EditPassword1->setContextMenuPolicy(Qt::NoContextMenu);

  auto* Row = new QHBoxLayout;
  Row->addWidget(new QLabel(QStringLiteral("Enter password: "), this));
  Row->addWidget(EditPassword1, 1);

  ButtonOK = new QPushButton(QStringLiteral("OK"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(ButtonOK);
  Buttons->addWidget(ButtonCancel);

  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Row);
  Main->addSpacing(8);
  Main->addLayout(Buttons);
  EditPassword1->setFocus();
}

TFormRemovePSW::~TFormRemovePSW() { ClearPassword(); }

QString TFormRemovePSW::Password() const { return EditPassword1->text(); }

void TFormRemovePSW::ClearPassword() { EditPassword1->clear(); }
