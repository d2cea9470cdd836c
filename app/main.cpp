// The program: the PDF toolbox's window.
#include <QApplication>

#include "app/services/AppEnvironment.h"
#include "app/ui/StartApplication.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return StartApplication(app, TAppEnvironment::Real(QCoreApplication::applicationDirPath()));
}
