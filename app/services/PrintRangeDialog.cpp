/*
 * Builds the print dialog: a printer combo plus From and To spin boxes limited to 1..page count.
 * Its OK button is enabled only while there is a printer and From is not past To. Printer, From
 * and To return the controls' current values.
 */
#include "app/services/PrintRangeDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

PrintRangeDialog::PrintRangeDialog(QWidget* Parent, const QStringList& Printers, const QString& Printer,
                                   int PageCount, int From, int To)
    : QDialog(Parent) {
  setObjectName(QStringLiteral("dlgPrint"));
  setWindowTitle(tr("Print"));
  // last is at least 1, so a page count of 0 still gives a valid 1..1 range, shown as "of 1".
  int last = qMax(1, PageCount);
  printers_ = new QComboBox(this);
  printers_->setObjectName(QStringLiteral("PrinterCombo"));
  printers_->addItems(Printers);
  int at = printers_->findText(Printer);
  // A printer that is not in the list leaves the combo on its first entry, or on none when the
  // list is empty.
  if (at >= 0) printers_->setCurrentIndex(at);
  from_ = new QSpinBox(this);
  from_->setObjectName(QStringLiteral("FromPage"));
  from_->setRange(1, last);
  // Proposed values are pulled into range: a From of 0 becomes 1, and a To of 99 with 10 pages
  // becomes 10.
  from_->setValue(qBound(1, From, last));
  to_ = new QSpinBox(this);
  to_->setObjectName(QStringLiteral("ToPage"));
  to_->setRange(1, last);
  to_->setValue(qBound(1, To, last));
  auto* pages = new QHBoxLayout;
  pages->addWidget(new QLabel(tr("From:"), this));
  pages->addWidget(from_);
  pages->addWidget(new QLabel(tr("To:"), this));
  pages->addWidget(to_);
  pages->addWidget(new QLabel(tr("of %1").arg(last), this));
  auto* form = new QFormLayout;
  form->addRow(tr("Printer:"), printers_);
  form->addRow(tr("Pages:"), pages);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addWidget(buttons_);
  // Both spin boxes re-run UpdateOk, so moving From past To disables OK at once.
  connect(from_, &QSpinBox::valueChanged, this, &PrintRangeDialog::UpdateOk);
  connect(to_, &QSpinBox::valueChanged, this, &PrintRangeDialog::UpdateOk);
  // Needed once here, because the values set above were set before these connections existed.
  UpdateOk();
}

void PrintRangeDialog::UpdateOk() {
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(printers_->count() > 0 && from_->value() <= to_->value());
}

QString PrintRangeDialog::Printer() const { return printers_->currentText(); }
int PrintRangeDialog::From() const { return from_->value(); }
int PrintRangeDialog::To() const { return to_->value(); }
