#include "app/services/Mailer.h"

#include <QProcess>

QString MailField(const TMailFields& Fields, const QString& Name) {
  for (const auto& f : Fields)
    if (f.first == Name) return f.second;
  return QString();
}

QStringList BuildMailArguments(const TMailFields& Fields) {
  QStringList args{QStringLiteral("--utf8")};
  QString subject = MailField(Fields, QStringLiteral("subject"));
  if (!subject.isEmpty()) args << QStringLiteral("--subject") << subject;
  QString body = MailField(Fields, QStringLiteral("body"));
  if (!body.isEmpty()) {
    QString fixed;
    for (qsizetype i = 0; i < body.size(); ++i) {
      if (body[i] == QLatin1Char('\r')) {
        fixed += QLatin1Char('\n');
        if (i + 1 < body.size() && body[i + 1] == QLatin1Char('\n')) ++i;
      } else {
        fixed += body[i];
      }
    }
    args << QStringLiteral("--body") << fixed;
  }
  for (int n = 0;; ++n) {
    QString path = MailField(Fields, QStringLiteral("attachment") + QString::number(n));
    if (path.isEmpty()) break;
    args << QStringLiteral("--attach") << path;
  }
  QString to = MailField(Fields, QStringLiteral("to"));
  if (!to.isEmpty()) args << to;
  return args;
}

int XdgMailer::SendMailWithAttachments(QWidget*, const TMailFields& Fields) {
  return QProcess::startDetached(QStringLiteral("xdg-email"), BuildMailArguments(Fields)) ? 0 : 1;
}
