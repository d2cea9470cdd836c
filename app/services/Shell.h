#pragma once
// Opening files, folders and links with the user's programs, and starting programs. Programs are
// started with an argument vector, never through a shell: a text with quotes, ";" or "$()" stays
// one argument.
#include <QString>
#include <QStringList>

class IShell {
 public:
  virtual ~IShell() = default;
  // Asks the desktop to open Text (a file, a folder, a web or "mailto:" link): xdg-open Text.
  // False when nothing could be started (an empty text starts nothing).
  virtual bool OpenWithShell(const QString& Text) = 0;
  // Starts Program with Args, detached. False when it could not be started.
  virtual bool StartProgram(const QString& Program, const QStringList& Args) = 0;
};

class XdgShell : public IShell {
 public:
  bool OpenWithShell(const QString& Text) override;
  bool StartProgram(const QString& Program, const QStringList& Args) override;
};
