/*
 * Converts the platform's printer names to Qt strings and proposes a printer: the platform default
 * when it is listed, else the first name, else an empty string.
 */
#include "app/services/PrinterList.h"

#include "platform/Printer.h"

QStringList CupsPrinterList::Printers() {
  QStringList out;
  for (const std::string& name : plat::GetPrinterNames()) out << QString::fromStdString(name);
  return out;
}

QString CupsPrinterList::DefaultPrinter() {
  const QStringList list = Printers();
  const QString name = QString::fromStdString(plat::GetDefaultPrinterName());
  if (!name.isEmpty() && list.contains(name)) return name;
  return list.isEmpty() ? QString() : list.front();
}
