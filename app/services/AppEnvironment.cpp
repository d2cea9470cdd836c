#include "app/services/AppEnvironment.h"

#include "app/core/Paths.h"
#include "app/core/Settings.h"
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
  // The per-user data folder is named after the title, known once the settings are read.
  env.WordExport = std::make_shared<TWordExport>([] { return MakeDataFolder(DecodeSettingsText(ApplicationTitle)); });
  // ---- Scan services (real) ----
  env.Scanner = std::make_shared<SaneScanner>();
  // ---- OCR, tools and help services (real) ----
  return env;
}
