// The program: the PDF toolbox's window.
#include <QApplication>

#include "app/services/AppEnvironment.h"
#include "app/services/OcrEngine.h"
#include "app/ui/StartApplication.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Called after QApplication is constructed, because the toolkit sets the locale then, and before
  // anything starts another thread.
  SetOcrLocale();
  return StartApplication(app, TAppEnvironment::Real(QCoreApplication::applicationDirPath()));
}
