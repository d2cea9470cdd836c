#include "app/services/Mailer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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
  // xdg-email finds the mail program and starts it; without one it ends at once with its answer.
  // It is waited for a few seconds: one still running then runs the mail program's window and is
  // left to it (and reaped when it ends).
  std::vector<std::string> args{"xdg-email"};
  for (const QString& a : BuildMailArguments(Fields)) args.push_back(a.toStdString());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xdg-email", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 1;
  for (int waited = 0; waited < 5000; waited += 20) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (r < 0) return 0;  // reaped elsewhere: it was started
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return 0;
}
