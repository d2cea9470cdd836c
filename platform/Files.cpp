/*
 * Wraps a POSIX file descriptor in TFile, which opens by the mode numbers of the header, reads and
 * writes at explicit offsets, and records the errno of each failure in error_ for LastError. The
 * path helpers and the error-message lookup stand beside it. Every open adds O_CLOEXEC and retries
 * on EINTR, and an unusable path sets ENOENT before any system call. Transfers split large counts
 * into chunks of kChunk and report the bytes done so far when a later chunk fails.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>

namespace plat {

namespace {

// One transfer call moves at most this much (Linux moves at most about 2 GiB per call anyway).
constexpr int64_t kChunk = int64_t{1} << 30;

// An empty path, or one with an embedded NUL, is refused, because c_str() would cut the name at
// the first NUL and open a different file.
bool UsablePath(const std::string& Path) { return !Path.empty() && Path.find('\0') == std::string::npos; }

}  // namespace

// The other object gives up its descriptor, so only this one closes it; the self-check keeps Close
// from shutting the descriptor that is being kept.
TFile& TFile::operator=(TFile&& Other) noexcept {
  if (this != &Other) {
    Close();
    fd_ = Other.fd_;
    error_ = Other.error_;
    Other.fd_ = -1;
  }
  return *this;
}

bool TFile::Open(const std::string& Path, uint32_t Mode) {
  Close();
  error_ = 0;
  if (!UsablePath(Path)) {
    error_ = ENOENT;
    return false;
  }
  int flags = O_CLOEXEC;
  if (Mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    // Access is the low two bits and sharing is bits 4-7. So fmOpenRead | fmShareDenyWrite gives
    // access 0 and sharing 0x20, which passes, while a sharing value of 0x50 is refused.
    const uint32_t access = Mode & 3;
    const uint32_t sharing = Mode & 0xF0;
    if (access == 3 || sharing > fmShareDenyNone) {
      error_ = EINVAL;
      return false;
    }
    flags |= access == 0 ? O_RDONLY : (access == 1 ? O_WRONLY : O_RDWR);
  }
  int fd;
  do {
    fd = ::open(Path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat st;
  int statError = ::fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
  if (statError != 0) {
    // Only regular files and devices open as streams; a directory is refused.
    error_ = statError;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool TFile::CreateExclusive(const std::string& Path) {
  Close();
  error_ = 0;
  if (!UsablePath(Path)) {
    error_ = ENOENT;
    return false;
  }
  int fd;
  do {
    fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  fd_ = fd;
  return true;
}

bool TFile::Close() {
  if (fd_ < 0) return true;
  // The descriptor is released even when close reports an error; it is never retried.
  int rc = ::close(fd_);
  fd_ = -1;
  // An EINTR from close is not reported as a failure; the descriptor counts as released either
  // way.
  if (rc != 0 && errno != EINTR) {
    error_ = errno;
    return false;
  }
  return true;
}

int64_t TFile::ReadAt(int64_t Offset, void* Buffer, int64_t Count) {
  if (fd_ < 0 || Offset < 0 || Count < 0) {
    error_ = EBADF;
    return -1;
  }
  auto* p = static_cast<char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    // Reading stops before an offset that would pass the largest off_t, and the bytes read so far
    // are returned as at end of file.
    if (Offset > std::numeric_limits<off_t>::max() - done) break;
    const size_t want = static_cast<size_t>(std::min(Count - done, kChunk));
    ssize_t n = ::pread(fd_, p + done, want, static_cast<off_t>(Offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      // An error after some bytes returns that count, with LastError set, rather than -1.
      return done > 0 ? done : -1;
    }
    if (n == 0) break;  // end of file
    done += n;
  }
  return done;
}

int64_t TFile::WriteAt(int64_t Offset, const void* Buffer, int64_t Count) {
  if (fd_ < 0 || Offset < 0 || Count < 0) {
    error_ = EBADF;
    return -1;
  }
  const auto* p = static_cast<const char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const size_t want = static_cast<size_t>(std::min(Count - done, kChunk));
    ssize_t n = ::pwrite(fd_, p + done, want, static_cast<off_t>(Offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return done > 0 ? done : -1;
    }
    // A write of zero bytes would loop forever, so it ends the transfer with EIO.
    if (n == 0) {
      error_ = EIO;
      return done > 0 ? done : -1;
    }
    done += n;
  }
  return done;
}

int64_t TFile::Size() {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    error_ = fd_ < 0 ? EBADF : errno;
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

bool TFile::Truncate(int64_t NewSize) {
  if (fd_ < 0 || NewSize < 0) {
    error_ = fd_ < 0 ? EBADF : EINVAL;
    return false;
  }
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(NewSize));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool TFile::Sync() {
  if (fd_ < 0 || ::fsync(fd_) != 0) {
    error_ = fd_ < 0 ? EBADF : errno;
    return false;
  }
  return true;
}

bool FileExists(const std::string& Path) {
  struct stat st;
  return UsablePath(Path) && ::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Path) {
  struct stat st;
  return UsablePath(Path) && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& Path) { return UsablePath(Path) && ::unlink(Path.c_str()) == 0; }

std::string SystemErrorMessage(int Code) {
  char buf[256];
  // The GNU strerror_r returns the message, which may or may not be buf.
  const char* msg = ::strerror_r(Code, buf, sizeof buf);
  return msg ? std::string(msg) : std::string("System error ") + std::to_string(Code);
}

}  // namespace plat
