#include "app/ui/FormPlacement.h"

#include <QWidget>

void CenterOnWindow(QWidget* Dialog, const QWidget* Owner) {
  if (Dialog == nullptr) return;
  Dialog->adjustSize();
  if (Owner == nullptr) return;
  const QRect O = Owner->frameGeometry();
  const QSize D = Dialog->frameGeometry().size();
  Dialog->move(O.x() + (O.width() - D.width()) / 2, O.y() + (O.height() - D.height()) / 2);
}
