#include "app/ui/StartApplication.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>

#include "app/core/Paths.h"
#include "app/core/Settings.h"
#include "app/ui/FormMain.h"
#include "app/ui/JobRunner.h"

#include <cstdio>
#include <cstdlib>

QString SettingsText(const std::string& Text) { return QString::fromStdU16String(DecodeSettingsText(Text)); }

bool ReadApplicationTitle(const QString& ExeFolder, QString& Error) {
  const std::u16string path = GetSettingsFileName(ExeFolder.toStdU16String());
  TMemIniFile ini;
  ApplicationTitle.clear();
  if (!LoadSettingsIni(path, ini)) {
    Error = QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(QString::fromStdU16String(path));
    return false;
  }
  ApplicationTitle = ReadAppName(ini);
  return true;
}

int StartApplication(QApplication& App, TAppEnvironment Env) {
  QString error;
  if (!ReadApplicationTitle(Env.ExeFolder, error)) {
    Env.Dialogs->MessageDlg(nullptr, error, TMsgDlgType::Error, mbOK);
    return 1;
  }
  const QString iconPath = QString::fromStdU16String(AddTrailingBackslash(Env.ExeFolder.toStdU16String()) + u"icon.ico");
  QImageReader icon(iconPath);
  if (!QFile::exists(iconPath) || !icon.canRead()) {
    Env.Dialogs->MessageBox(nullptr, SettingsText(ApplicationTitle),
                            QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(iconPath),
                            TMsgDlgType::Error, mbOK);
    return 1;
  }
  App.setWindowIcon(QIcon(iconPath));
  TFormMain form(std::move(Env));
  if (!form.StartedOk()) return 1;
  const int result = App.exec();
  // A job that did not end when the window closed (a device that never answers) was let go: the
  // program ends at once, without the clean-up that could wait for it or run beside it.
  if (form.Jobs().LetGo()) {
    std::fflush(nullptr);
    std::_Exit(result);
  }
  return result;
}
