// main() of the tests of the program's services and window: one QApplication for the whole run,
// on the offscreen platform unless QT_QPA_PLATFORM names another, with the C locale so that no
// number or date goes through a decimal comma.
#include <QApplication>
#include <QLocale>

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "C");
  QLocale::setDefault(QLocale::c());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
