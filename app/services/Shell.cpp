/*
 * Starts xdg-open on a text, or any named program, detached with an argument list, and refuses an
 * empty text or program name.
 */
#include "app/services/Shell.h"

#include <QProcess>

bool XdgShell::OpenWithShell(const QString& Text) {
  if (Text.isEmpty()) return false;
  return QProcess::startDetached(QStringLiteral("xdg-open"), {Text});
}

bool XdgShell::StartProgram(const QString& Program, const QStringList& Args) {
  if (Program.isEmpty()) return false;
  return QProcess::startDetached(Program, Args);
}
