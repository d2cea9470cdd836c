#include "app/ui/StartApplication.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QStringDecoder>

#include "app/core/Paths.h"
#include "app/core/Settings.h"
#include "app/ui/FormMain.h"

QString SettingsText(const std::string& Text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(QByteArrayView(Text.data(), static_cast<qsizetype>(Text.size())));
  if (!utf8.hasError()) return s;
  return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
}

bool ReadApplicationTitle(const QString& ExeFolder, QString& Error) {
  std::string path = GetSettingsFileName(ExeFolder.toStdString());
  TMemIniFile ini;
  ApplicationTitle.clear();
  if (!LoadSettingsIni(path, ini)) {
    Error = QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(QString::fromStdString(path));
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
  QString iconPath = QString::fromStdString(AddTrailingBackslash(Env.ExeFolder.toStdString())) + "icon.ico";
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
