#pragma once
// The print dialog: a printer among the CUPS destinations and the pages from .. to (1 .. page
// count). Printing to a file is not offered. OK is disabled when there is no printer.
#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QSpinBox;

class PrintRangeDialog : public QDialog {
  Q_OBJECT
 public:
  PrintRangeDialog(QWidget* Parent, const QStringList& Printers, const QString& Printer, int PageCount, int From,
                   int To);
  QString Printer() const;
  int From() const;
  int To() const;

 private:
  void UpdateOk();
  QComboBox* printers_;
  QSpinBox* from_;
  QSpinBox* to_;
  QDialogButtonBox* buttons_;
};
