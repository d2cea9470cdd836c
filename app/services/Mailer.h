#pragma once
// Mail with attachments through the user's mail program (xdg-email), which shows its own compose
// window.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QWidget;

// name=value fields: "to", "subject", "body", "attachment0", "attachment1", ...
using TMailFields = QList<QPair<QString, QString>>;

class IMailer {
 public:
  virtual ~IMailer() = default;
  // 0 when the mail program was started; 1 when it could not be; otherwise why not: MailNoProgram
  // when no mail program was found, any other value as the starter (xdg-email) ended. May wait a
  // few seconds for the starter: called off the window's thread.
  virtual int SendMailWithAttachments(QWidget* Owner, const TMailFields& Fields) = 0;
  // xdg-email's answer when it finds no mail program ("no method available").
  static constexpr int MailNoProgram = 3;
};

// The value of a field, empty when missing (the first field of that name counts).
QString MailField(const TMailFields& Fields, const QString& Name);
// xdg-email's arguments for the fields: --utf8, --subject S and --body B when not empty, one
// --attach per file of attachment0, attachment1, ... up to the first missing or empty one, and the
// "to" address last when not empty. A CR not followed by LF in the body becomes LF.
QStringList BuildMailArguments(const TMailFields& Fields);

class XdgMailer : public IMailer {
 public:
  int SendMailWithAttachments(QWidget* Owner, const TMailFields& Fields) override;
};
