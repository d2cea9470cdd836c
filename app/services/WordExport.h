#pragma once
// Export of a text into the user's word processor: the text is written into a new word-processor
// document (.docx) and that document is opened with the desktop's handler for it.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// Ends the wait of an export early from any thread (the window closing during an export): once
// stopped it stays stopped.
class TExportStop {
 public:
  TExportStop();
  ~TExportStop();
  TExportStop(const TExportStop&) = delete;
  TExportStop& operator=(const TExportStop&) = delete;
  void Stop();
  bool Stopped() const { return stopped_; }
  // Readable once stopped.
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::atomic<bool> stopped_{false};
};

class IWordExport {
 public:
  virtual ~IWordExport() = default;
  // Writes Text (lines separated by CR LF, CR or LF) into a new document, starts the word
  // processor on it and waits for the opener to end: it runs as a job, off the window's thread.
  // False with a message in Error when the document cannot be written, the opener cannot be
  // started or it ends with a failure (no application for the document). Stop ends the wait
  // early, leaving the opener running: that export counts as done.
  virtual bool ExportText(const std::u16string& Text, std::u16string& Error, const TExportStop& Stop) = 0;
};

// Writes Text as a .docx file at Path (UTF-8). False with a message in Error on failure.
bool WriteDocxFile(const std::string& Path, const std::u16string& Text, std::string& Error);

// The real export: a unique "TextExport.docx" ("TextExport(1).docx", ...) in the folder that Folder
// gives when an export starts (the per-user data folder; the temporary folder when it is empty or
// cannot be created), opened with Opener (default "xdg-open") started with an argument vector.
class TWordExport : public IWordExport {
 public:
  explicit TWordExport(std::function<std::u16string()> Folder, std::string Opener = "xdg-open");
  explicit TWordExport(std::u16string Folder, std::string Opener = "xdg-open");
  bool ExportText(const std::u16string& Text, std::u16string& Error, const TExportStop& Stop) override;
  // The document written by the last ExportText that wrote one.
  std::string LastFile() const;

 private:
  // Writes a new document of Text; its path, or empty with Error.
  std::string WriteDocument(const std::u16string& Text, std::u16string& Error);
  std::function<std::u16string()> folder_;
  std::string opener_;
  mutable std::mutex mutex_;  // lastFile_ is read on the window's thread
  std::string lastFile_;
};
