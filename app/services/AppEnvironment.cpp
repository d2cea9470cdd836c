#include "app/services/AppEnvironment.h"

#include "engine/api/OrvelPDF.h"

TAppEnvironment TAppEnvironment::Real(const QString& ExeFolder) {
  TAppEnvironment env;
  env.ExeFolder = ExeFolder;
  env.Dialogs = std::make_shared<QtDialogs>();
  env.Shell = std::make_shared<XdgShell>();
  env.Mailer = std::make_shared<XdgMailer>();
  env.OcrFactory = std::make_shared<TesseractOcrFactory>();
  env.Printers = std::make_shared<CupsPrinterList>();
  env.NewEngine = [] { return std::make_unique<TOrvelPDF>(); };
  // ---- Conversion, merge and split services (real) ----
  // ---- Scan services (real) ----
  env.Scanner = std::make_shared<SaneScanner>();
  // ---- OCR, tools and help services (real) ----
  return env;
}
