#include "app/ui/StartApplication.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>

#include "app/core/Paths.h"
#include "app/core/Settings.h"
#include "app/ui/FormMain.h"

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
  return App.exec();
}
