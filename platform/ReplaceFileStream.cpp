#include "platform/ReplaceFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/Cancel.h"
#include "platform/Random.h"

namespace plat {

namespace {

// Attempts at a free temporary name before giving up.
constexpr int kNameAttempts = 100;
// The target's name is cut to this many bytes in the temporary name, so that the name stays
// below the 255-byte limit of the file systems.
constexpr size_t kNameStem = 200;

// The absolute path of an existing entry with every link resolved; empty when it cannot be found.
std::string ResolvedPath(const std::string& Path) {
  char* resolved = ::realpath(Path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Best effort: makes the rename itself durable. File systems that cannot flush a folder refuse
// with EINVAL; the rename has been done either way.
void SyncFolder(const std::string& Folder) {
  int fd;
  do {
    fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

std::atomic<int64_t> flushes{0};
thread_local int lastReplaceError = 0;

std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

}  // namespace

TReplaceFileStream::~TReplaceFileStream() { Abandon(); }

bool TReplaceFileStream::Fail(int Code) {
  if (error_ == 0) error_ = Code != 0 ? Code : EIO;
  lastReplaceError = error_;
  return false;
}

int LastReplaceError() { return lastReplaceError; }
void ClearLastReplaceError() { lastReplaceError = 0; }

bool TReplaceFileStream::Open(const std::string& Path) {
  Abandon();
  error_ = 0;
  pos_ = 0;
  target_.clear();
  if (Path.empty() || Path.find('\0') != std::string::npos || Path.back() == '/') return Fail(ENOENT);

  // The file that is replaced: a link is followed, so that the link stays and its file changes.
  struct stat st;
  bool exists = false;
  if (::lstat(Path.c_str(), &st) == 0) {
    exists = true;
    if (S_ISLNK(st.st_mode)) {
      target_ = ResolvedPath(Path);
      if (target_.empty()) return Fail(errno);  // a dangling or looping link
      if (::stat(target_.c_str(), &st) != 0) return Fail(errno);
    } else {
      target_ = Path;
    }
  } else if (errno == ENOENT) {
    target_ = Path;
  } else {
    return Fail(errno);
  }
  mode_t mode = 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
    // A device or pipe cannot be replaced by a renamed file.
    if (!S_ISREG(st.st_mode)) return Fail(EINVAL);
    // A file the user may not write stays as it is, as an overwrite in place would.
    if (::access(target_.c_str(), W_OK) != 0) return Fail(errno);
    mode = st.st_mode & 07777;
  }

  const std::string folder = FolderOf(target_);
  const size_t slash = target_.rfind('/');
  const std::string stem = target_.substr(slash == std::string::npos ? 0 : slash + 1, kNameStem);
  static const char kHex[] = "0123456789abcdef";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string suffix;
    for (unsigned char c : CurrentRandom().Bytes(6)) {
      suffix += kHex[c >> 4];
      suffix += kHex[c & 15];
    }
    std::string name = (folder == "/" ? "" : folder) + "/." + stem + "." + suffix + ".tmp";
    if (file_.CreateExclusive(name)) {
      temp_ = std::move(name);
      // The replacement keeps the permission bits of the file it replaces; a file system
      // without permission bits refuses, which changes nothing that matters.
      if (exists) (void)::chmod(temp_.c_str(), mode);
      return true;
    }
    if (file_.LastError() != EEXIST) return Fail(file_.LastError());
  }
  return Fail(EEXIST);
}

int64_t TReplaceFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t n = file_.ReadAt(pos_, Buffer, Count);
  if (n <= 0) return 0;
  pos_ += n;
  return n;
}

int64_t TReplaceFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || pos_ > std::numeric_limits<int64_t>::max() - Count) return 0;
  const int64_t n = file_.WriteAt(pos_, Buffer, Count);
  if (n < Count) Fail(file_.LastError());
  if (n <= 0) return 0;
  pos_ += n;
  return n;
}

int64_t TReplaceFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == soCurrent) {
    base = pos_;
  } else if (Origin == soEnd) {
    base = file_.Size();
    if (base < 0) return -1;
  }
  if ((Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset) || base + Offset < 0) return -1;
  pos_ = base + Offset;
  return pos_;
}

void TReplaceFileStream::SetSize(int64_t NewSize) {
  if (!file_.Truncate(NewSize)) {
    Fail(file_.LastError());
    throw EOSError(file_.LastError(), SystemErrorMessage(file_.LastError()));
  }
  pos_ = NewSize;
}

bool TReplaceFileStream::Commit(bool Flush) {
  if (temp_.empty() || !file_.IsOpen()) return Fail(EBADF);
  // A write that failed earlier (even one whose failure the caller did not see) stops the commit.
  if (error_ != 0) {
    Abandon();
    return false;
  }
  if (Flush) flushes += 2;  // the file and its folder
  if (Flush && !file_.Sync()) {
    Fail(file_.LastError());
    Abandon();
    return false;
  }
  if (!file_.Close()) {
    Fail(file_.LastError());
    Abandon();
    return false;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
    Abandon();
    return false;
  }
  temp_.clear();
  if (Flush) SyncFolder(FolderOf(target_));
  return true;
}

bool SyncFileSystemOf(const std::string& Path) {
  // Work that was stopped does not wait for the device: what it wrote is whole already (renamed
  // into place), and the system writes it out in its own time.
  if (CancelRequested()) return true;
  int fd;
  do {
    fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ++flushes;
  // The flush waits for everything the file system holds, other programs' writes included, which
  // on a busy disk takes seconds: it runs on a thread of its own, so that a stop asked for
  // meanwhile (the window closing) is not kept waiting; the flush then ends alone.
  struct TFlush {
    std::mutex Lock;
    std::condition_variable Ended;
    bool Done = false;
    bool Ok = false;
  };
  auto flush = std::make_shared<TFlush>();
  try {
    std::thread([flush, fd] {
      const bool ok = ::syncfs(fd) == 0;
      ::close(fd);
      std::lock_guard<std::mutex> hold(flush->Lock);
      flush->Ok = ok;
      flush->Done = true;
      flush->Ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the flush is waited for here.
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
  }
  std::unique_lock<std::mutex> hold(flush->Lock);
  while (!flush->Ended.wait_for(hold, std::chrono::milliseconds(20), [&] { return flush->Done; }))
    if (CancelRequested()) return true;
  return flush->Ok;
}

int64_t DeviceFlushCount() { return flushes.load(); }

void TReplaceFileStream::Abandon() {
  file_.Close();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace plat
