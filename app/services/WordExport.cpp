#include "app/services/WordExport.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include "app/core/ConvertTables.h"
#include "app/core/DocxParts.h"

extern char** environ;

namespace {

bool AddPart(zip_t* Zip, const char* Name, const std::string& Data, std::string& Error) {
  // libzip keeps the buffer until zip_close: the parts live in the caller's strings.
  zip_source_t* src = zip_source_buffer(Zip, Data.data(), Data.size(), 0);
  if (!src) {
    Error = zip_strerror(Zip);
    return false;
  }
  const zip_int64_t index = zip_file_add(Zip, Name, src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    Error = zip_strerror(Zip);
    zip_source_free(src);
    return false;
  }
  zip_set_file_compression(Zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
  return true;
}

}  // namespace

bool WriteDocxFile(const std::string& Path, const std::u16string& Text, std::string& Error) {
  int err = 0;
  zip_t* zip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!zip) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    Error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return false;
  }
  const std::string document = BuildDocxDocumentXml(Text);
  const bool ok = AddPart(zip, "[Content_Types].xml", DocxContentTypesXml(), Error) &&
                  AddPart(zip, "_rels/.rels", DocxRelationshipsXml(), Error) &&
                  AddPart(zip, "word/document.xml", document, Error);
  if (!ok) {
    zip_discard(zip);
    return false;
  }
  if (zip_close(zip) != 0) {
    Error = zip_strerror(zip);
    zip_discard(zip);
    return false;
  }
  return true;
}

TWordExport::TWordExport(std::u16string Folder, std::string Opener, QObject* Parent)
    : TWordExport([Folder] { return Folder; }, std::move(Opener), Parent) {}

TWordExport::TWordExport(std::function<std::u16string()> Folder, std::string Opener, QObject* Parent)
    : QObject(Parent), folder_(std::move(Folder)), opener_(std::move(Opener)) {
  poll_.setInterval(200);
  connect(&poll_, &QTimer::timeout, this, &TWordExport::Poll);
}

// An opener still running (the word processor itself, with some desktops) is left running.
TWordExport::~TWordExport() = default;

void TWordExport::SetFailureHandler(std::function<void(const std::u16string&)> Handler) {
  onFailure_ = std::move(Handler);
}

bool TWordExport::ExportText(const std::u16string& Text, std::u16string& Error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::u16string chosen = folder_ ? folder_() : std::u16string();
  fs::path folder = fs::path(PathToUtf8(chosen));
  if (chosen.empty() || (fs::create_directories(folder, ec), !fs::is_directory(folder, ec)))
    folder = fs::path(QDir::tempPath().toStdString());
  // A name no other file has: the word processor may still hold an earlier export open.
  std::string path;
  for (int n = 0; n < 10000 && path.empty(); ++n) {
    const std::string name = n == 0 ? "TextExport.docx" : "TextExport(" + std::to_string(n) + ").docx";
    const std::string candidate = (folder / name).string();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      path = candidate;
    } else if (errno != EEXIST) {
      Error = u"The document cannot be created in " + Utf8ToText(folder.string()) + u": " +
              Utf8ToText(std::strerror(errno));
      return false;
    }
  }
  if (path.empty()) {
    Error = u"No free document name is left in " + Utf8ToText(folder.string()) + u".";
    return false;
  }
  std::string why;
  if (!WriteDocxFile(path, Text, why)) {
    fs::remove(path, ec);
    Error = u"The document could not be written: " + Utf8ToText(why);
    return false;
  }
  lastFile_ = path;
  std::vector<char*> argv = {opener_.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, opener_.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    Error = u"The word processor could not be started (" + Utf8ToText(opener_) + u": " +
            Utf8ToText(std::strerror(rc)) + u"). The document was saved as " + Utf8ToText(path) + u".";
    return false;
  }
  running_.push_back(pid);
  if (!poll_.isActive()) poll_.start();
  return true;
}

void TWordExport::Poll() {
  for (size_t i = 0; i < running_.size();) {
    int status = 0;
    const pid_t r = ::waitpid(running_[i], &status, WNOHANG);
    if (r == 0) {
      ++i;
      continue;
    }
    running_.erase(running_.begin() + std::ptrdiff_t(i));
    const bool failed = r < 0 ? false : !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (failed && onFailure_)
      onFailure_(u"The word processor could not open the document " + Utf8ToText(lastFile_) + u".");
  }
  if (running_.empty()) poll_.stop();
}
