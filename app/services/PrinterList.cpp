#include "app/services/PrinterList.h"

#include <cstdlib>

#include "platform/Printer.h"

QStringList CupsPrinterList::Printers() {
  QStringList out;
  for (const std::string& name : plat::GetPrinterNames()) out << QString::fromStdString(name);
  return out;
}

QString CupsPrinterList::DefaultPrinter() {
  QStringList list = Printers();
  for (const char* var : {"LPDEST", "PRINTER"}) {
    const char* v = std::getenv(var);
    if (v && list.contains(QString::fromUtf8(v))) return QString::fromUtf8(v);
  }
  return list.isEmpty() ? QString() : list.front();
}
