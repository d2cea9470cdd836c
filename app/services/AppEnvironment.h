#pragma once
// What the main window gets from outside: the executable's folder (where the settings file and
// the pictures lie), every outside service and a maker of engines. main() passes the real ones;
// tests pass a temporary folder and fakes.
#include <QString>

#include <functional>
#include <memory>

#include "app/services/Dialogs.h"
#include "app/services/Mailer.h"
#include "app/services/OcrEngine.h"
#include "app/services/PrinterList.h"
#include "app/services/Scanner.h"
#include "app/services/Shell.h"
#include "app/services/WordExport.h"

class TOrvelPDF;

struct TAppEnvironment {
  QString ExeFolder;
  std::shared_ptr<IDialogs> Dialogs;
  std::shared_ptr<IShell> Shell;
  std::shared_ptr<IMailer> Mailer;
  std::shared_ptr<IOcrFactory> OcrFactory;
  std::shared_ptr<IPrinterList> Printers;
  // A new engine object (the preview, password and command engines).
  std::function<std::unique_ptr<TOrvelPDF>()> NewEngine;
  // The text export into the user's word processor ("Export to Word", and the OCR tab's export).
  std::shared_ptr<IWordExport> WordExport;
  // Scanners and cameras (SANE).
  std::shared_ptr<IScanner> Scanner;
  // The scanner chooser: fills the request and answers true, or false when cancelled. Unset, the
  // window shows its own chooser dialog.
  std::function<bool(QWidget* Owner, IScanner& Scanner, ScanRequest& Request)> ChooseScanSource;

  // The real services around the executable's folder.
  static TAppEnvironment Real(const QString& ExeFolder);
};
