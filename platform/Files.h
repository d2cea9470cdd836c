#pragma once
// Files through POSIX calls, by UTF-8 path. Linux has no share-deny modes: the sharing bits of a
// file mode are checked for validity and otherwise have no effect on other openers.
#include <cstdint>
#include <string>

#include "platform/Stream.h"

namespace plat {

// File-mode numbers: the access in the low two bits, the sharing in bits 4-7, or fmCreate.
constexpr uint32_t fmCreate = 0xFFFF;
constexpr uint32_t fmOpenRead = 0x0000;
constexpr uint32_t fmOpenWrite = 0x0001;
constexpr uint32_t fmOpenReadWrite = 0x0002;
constexpr uint32_t fmShareCompat = 0x0000;
constexpr uint32_t fmShareExclusive = 0x0010;
constexpr uint32_t fmShareDenyWrite = 0x0020;
constexpr uint32_t fmShareDenyRead = 0x0030;
constexpr uint32_t fmShareDenyNone = 0x0040;

// Raised when a file cannot be opened or created.
class EFileCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Raised when the system refuses an operation on an open file; carries the errno value.
class EOSError : public EStreamError {
 public:
  EOSError(int Code, const std::string& Message) : EStreamError(Message), code_(Code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// An open file descriptor, closed by the destructor. Transfers are positional and loop over
// partial transfers and interruptions.
class TFile {
 public:
  TFile() = default;
  ~TFile() { Close(); }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  TFile(TFile&& Other) noexcept : fd_(Other.fd_), error_(Other.error_) { Other.fd_ = -1; }
  TFile& operator=(TFile&& Other) noexcept;

  // Opens by file mode: fmCreate creates or truncates for reading and writing; otherwise an
  // existing file with access 0 read, 1 write, 2 read and write. Access 3, sharing above 0x40, an
  // empty path, a path holding NUL and a directory fail. False on failure (LastError tells why).
  bool Open(const std::string& Path, uint32_t Mode);
  // Creates a new file for reading and writing (permissions 0666 less the umask); fails when any
  // entry, a link included, already exists at Path. False on failure (LastError tells why).
  bool CreateExclusive(const std::string& Path);
  // Closes; false when the close reported an error.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Bytes read at Offset (fewer only at the end of the file or on an error after some bytes);
  // -1 when nothing could be read because of an error.
  int64_t ReadAt(int64_t Offset, void* Buffer, int64_t Count);
  // Bytes written at Offset; -1 when nothing could be written.
  int64_t WriteAt(int64_t Offset, const void* Buffer, int64_t Count);
  // The file size; -1 on failure.
  int64_t Size();
  // Sets the end of the file; false on failure.
  bool Truncate(int64_t NewSize);
  // Flushes the data to the device; false on failure.
  bool Sync();
  // The errno value of the last failure.
  int LastError() const { return error_; }
  // The descriptor (-1 when closed), for fstat and the like; the object keeps owning it.
  int Handle() const { return fd_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Whether Path names an existing entry that is not a directory (links followed).
bool FileExists(const std::string& Path);
// Whether Path names an existing directory (links followed).
bool DirectoryExists(const std::string& Path);
// Deletes a file (not a directory); true on success.
bool RemoveFile(const std::string& Path);
// The system's message for an errno value.
std::string SystemErrorMessage(int Code);

}  // namespace plat
