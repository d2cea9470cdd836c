#pragma once
// Export of a text into the user's word processor: the text is written into a new word-processor
// document (.docx) and that document is opened with the desktop's handler for it.
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

class IWordExport {
 public:
  virtual ~IWordExport() = default;
  // Writes Text (lines separated by CR LF, CR or LF) into a new document and starts the word
  // processor on it. False with a message in Error when the document cannot be written or the
  // opener cannot be started.
  virtual bool ExportText(const std::u16string& Text, std::u16string& Error) = 0;
  // Called later, on the thread of the caller, with a message when the opener started by a
  // successful ExportText ends with a failure (no application for the document).
  virtual void SetFailureHandler(std::function<void(const std::u16string& Message)> Handler) = 0;
};

// Writes Text as a .docx file at Path (UTF-8). False with a message in Error on failure.
bool WriteDocxFile(const std::string& Path, const std::u16string& Text, std::string& Error);

// The real export: a unique "TextExport.docx" ("TextExport(1).docx", ...) in the folder that Folder
// gives when an export starts (the per-user data folder; the temporary folder when it is empty or
// cannot be created), opened with Opener (default "xdg-open") started with an argument vector.
class TWordExport : public QObject, public IWordExport {
  Q_OBJECT
 public:
  explicit TWordExport(std::function<std::u16string()> Folder, std::string Opener = "xdg-open",
                       QObject* Parent = nullptr);
  explicit TWordExport(std::u16string Folder, std::string Opener = "xdg-open", QObject* Parent = nullptr);
  ~TWordExport() override;
  bool ExportText(const std::u16string& Text, std::u16string& Error) override;
  void SetFailureHandler(std::function<void(const std::u16string& Message)> Handler) override;
  // The document written by the last successful ExportText.
  const std::string& LastFile() const { return lastFile_; }

 private:
  void Poll();
  std::function<std::u16string()> folder_;
  std::string opener_;
  std::string lastFile_;
  std::function<void(const std::u16string&)> onFailure_;
  std::vector<pid_t> running_;
  QTimer poll_;
};
