/*
 * Writes a text as a .docx archive and opens it in the user's word processor. WriteDocxFile builds
 * a zip of three parts with libzip. TWordExport::ExportText first lets WriteDocument reserve a
 * free name in the chosen folder and fill it. It then spawns the opener on that path and waits,
 * through WaitForChild, for the opener to end or for a TExportStop. TExportStop pairs an atomic
 * flag with an eventfd so that a poll can wake on Stop. lastFile_ is read and written only under
 * mutex_, and it is set only after a document has been fully written.
 */
#include "app/services/WordExport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include "app/core/ConvertTables.h"
#include "app/core/DocxParts.h"
#include "app/core/Paths.h"

extern char** environ;

namespace {

bool AddPart(zip_t* Zip, const char* Name, const std::string& Data, std::string& Error) {
  // libzip keeps the buffer until zip_close: the parts live in the caller's strings.
  zip_source_t* src = zip_source_buffer(Zip, Data.data(), Data.size(), 0);
  if (!src) {
    Error = zip_strerror(Zip);
    return false;
  }
  // ZIP_FL_OVERWRITE replaces an entry of the same name rather than failing on it.
  const zip_int64_t index = zip_file_add(Zip, Name, src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    Error = zip_strerror(Zip);
    // The source has not been taken by the archive when adding fails, so it is freed here.
    zip_source_free(src);
    return false;
  }
  zip_set_file_compression(Zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
  return true;
}

}  // namespace

bool WriteDocxFile(const std::string& Path, const std::u16string& Text, std::string& Error) {
  int err = 0;
  // ZIP_TRUNCATE empties an existing file at Path, such as the empty file WriteDocument reserved.
  zip_t* zip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!zip) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    Error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return false;
  }
  // Built into a local that outlives zip_close, because the buffer source only points at it.
  const std::string document = BuildDocxDocumentXml(Text);
  const bool ok = AddPart(zip, "[Content_Types].xml", DocxContentTypesXml(), Error) &&
                  AddPart(zip, "_rels/.rels", DocxRelationshipsXml(), Error) &&
                  AddPart(zip, "word/document.xml", document, Error);
  if (!ok) {
    // Nothing is written: the archive is dropped with its pending parts.
    zip_discard(zip);
    return false;
  }
  if (zip_close(zip) != 0) {
    // A failed zip_close leaves the archive open, so its message is read first and it is still
    // discarded.
    Error = zip_strerror(zip);
    zip_discard(zip);
    return false;
  }
  return true;
}

// The counter starts at 0. When eventfd fails, fd_ is negative and Stop can only set the flag.
TExportStop::TExportStop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TExportStop::~TExportStop() {
  if (fd_ >= 0) ::close(fd_);
}

void TExportStop::Stop() {
  stopped_ = true;
  if (fd_ >= 0) {
    // Adding 1 makes the eventfd readable for every poller. Nothing reads it back, so it stays
    // readable.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
  }
}

// Wraps the fixed folder in a function returning a copy, so both constructors share one path.
TWordExport::TWordExport(std::u16string Folder, std::string Opener)
    : TWordExport([Folder] { return Folder; }, std::move(Opener)) {}

TWordExport::TWordExport(std::function<std::u16string()> Folder, std::string Opener)
    : folder_(std::move(Folder)), opener_(std::move(Opener)) {}

std::string TWordExport::LastFile() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastFile_;
}

std::string TWordExport::WriteDocument(const std::u16string& Text, std::u16string& Error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An unset function counts as an empty folder, which sends the export to the temporary folder.
  const std::u16string chosen = folder_ ? folder_() : std::u16string();
  fs::path folder = fs::path(PathToUtf8(chosen));
  // The folder is created if needed, and an existing folder passes the directory check. Errors go
  // into ec and lead to the fallback.
  if (chosen.empty() || (fs::create_directories(folder, ec), !fs::is_directory(folder, ec)))
    folder = fs::temp_directory_path(ec);
  // temp_directory_path gives an empty path when it fails.
  if (folder.empty()) folder = "/tmp";
  // A name no other file has: the word processor may still hold an earlier export open.
  std::string path;
  // Tries TextExport.docx, then TextExport(1).docx up to TextExport(9999).docx. O_EXCL makes each
  // test-and-create atomic, and the empty file keeps the name taken until it is written.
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
      return {};
    }
  }
  if (path.empty()) {
    Error = u"No free document name is left in " + Utf8ToText(folder.string()) + u".";
    return {};
  }
  std::string why;
  if (!WriteDocxFile(path, Text, why)) {
    // The reserved file is removed, so a failed write leaves no empty document behind.
    fs::remove(path, ec);
    Error = u"The document could not be written: " + Utf8ToText(why);
    return {};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  lastFile_ = path;
  return path;
}

namespace {

// Waits for the child Pid to end, or for Stop. The child's exit status; nothing when stopped
// (the child is left running) or when it cannot be waited for.
std::optional<int> WaitForChild(pid_t Pid, const TExportStop& Stop) {
  // A process handle that becomes readable once the child ends. It is negative when pidfd_open is
  // not available.
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
  if (pidFd >= 0) {
    pollfd fds[2] = {{pidFd, POLLIN, 0}, {Stop.Fd(), POLLIN, 0}};
    // Without an eventfd only the child is watched, so Stop cannot end the wait.
    const nfds_t count = Stop.Fd() >= 0 ? 2 : 1;
    int r = 0;
    // No timeout; the poll is repeated when a signal interrupts it.
    while ((r = ::poll(fds, count, -1)) < 0 && errno == EINTR) {
    }
    ::close(pidFd);
    // A stop counts even when the child has ended as well, and then the child is not waited for.
    if (r < 0 || !(fds[0].revents & POLLIN) || Stop.Stopped()) return std::nullopt;
  } else if (Stop.Stopped()) {
    return std::nullopt;
  }
  // The child has ended (or, without a process handle, this blocks until it does).
  int status = 0;
  pid_t r = 0;
  while ((r = ::waitpid(Pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // waitpid fails with another result, for example when the child has already been waited for.
  if (r != Pid) return std::nullopt;
  return status;
}

}  // namespace

bool TWordExport::ExportText(const std::u16string& Text, std::u16string& Error, const TExportStop& Stop) {
  const std::string path = WriteDocument(Text, Error);
  if (path.empty()) return false;
  std::string file = path;
  // posix_spawnp needs non-const strings. file is a copy, so path stays unchanged for the
  // messages.
  std::vector<char*> argv = {opener_.data(), file.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH for a bare name and returns its error number instead of setting
  // errno, hence strerror(rc).
  const int rc = posix_spawnp(&pid, opener_.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    Error = u"The word processor could not be started (" + Utf8ToText(opener_) + u": " +
            Utf8ToText(std::strerror(rc)) + u"). The document was saved as " + Utf8ToText(path) + u".";
    return false;
  }
  const std::optional<int> status = WaitForChild(pid, Stop);
  // A stopped or unwaitable opener counts as done. Only an exit with code 0 succeeds; an exit code
  // of 3 or an end by a signal is a failure.
  if (status && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) {
    Error = u"The word processor could not open the document " + Utf8ToText(path) + u".";
    return false;
  }
  return true;
}
