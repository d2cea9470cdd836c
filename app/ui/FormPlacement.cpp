/*
 * Sizes and places the tools' dialogs and builds their closing buttons. CenterOnWindow fits a
 * dialog to its contents, then centres its frame over the owner's frame. MakeButtonRow builds the
 * OK/Cancel row a dialog adds to its own layout, and the dialog wires OK itself.
 */
#include "app/ui/FormPlacement.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

void CenterOnWindow(QWidget* Dialog, const QWidget* Owner) {
  if (Dialog == nullptr) return;
  Dialog->adjustSize();
  if (Owner == nullptr) return;
  const QRect O = Owner->frameGeometry();
  // A dialog not shown yet has no frame: it gets the one its owner has.
  const QSize D = Dialog->isVisible() ? Dialog->frameGeometry().size()
                                      : Dialog->size() + (Owner->frameGeometry().size() - Owner->size());
  // Example: an owner frame at (100, 50) of size 800x600 and a dialog frame of 300x200 give the
  // position (100 + 250, 50 + 200) = (350, 250).
  Dialog->move(O.x() + (O.width() - D.width()) / 2, O.y() + (O.height() - D.height()) / 2);
}

QHBoxLayout* MakeButtonRow(QDialog* Dialog, const QString& OkCaption, const QString& CancelCaption, QPushButton*& OK,
                           QPushButton*& Cancel) {
  OK = new QPushButton(OkCaption, Dialog);
  OK->setObjectName(QStringLiteral("ButtonOK"));
  OK->setDefault(true);
  Cancel = new QPushButton(CancelCaption, Dialog);
  Cancel->setObjectName(QStringLiteral("ButtonCancel"));
  QObject::connect(Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
  auto* Row = new QHBoxLayout;
  Row->addStretch(1);
  Row->addWidget(OK);
  Row->addWidget(Cancel);
  return Row;
}
