#pragma once
// The printers the print dialog offers: the CUPS destinations, as the engine's printing sees them
// (so a chosen name is always one the engine can print on).
#include <QString>
#include <QStringList>

class IPrinterList {
 public:
  virtual ~IPrinterList() = default;
  virtual QStringList Printers() = 0;
  // The printer proposed first: the default destination when it is listed, else the first.
  virtual QString DefaultPrinter() = 0;
};

// The default destination is CUPS's own (see plat::CupsBackend::DefaultPrinter).
class CupsPrinterList : public IPrinterList {
 public:
  QStringList Printers() override;
  QString DefaultPrinter() override;
};
