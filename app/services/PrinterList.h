#pragma once
// The printers the print dialog offers: the CUPS destinations, as the engine's printing sees them
// (so a chosen name is always one the engine can print on).
#include <QString>
#include <QStringList>

class IPrinterList {
 public:
  virtual ~IPrinterList() = default;
  virtual QStringList Printers() = 0;
  // The printer proposed first: the user's default (LPDEST or PRINTER) when listed, else the first.
  virtual QString DefaultPrinter() = 0;
};

class CupsPrinterList : public IPrinterList {
 public:
  QStringList Printers() override;
  QString DefaultPrinter() override;
};
