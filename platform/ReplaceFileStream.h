#pragma once
// A file written in place of another. The bytes go to a new temporary file in the target's folder;
// only when everything was written does Commit flush it to the device, close it and rename it over
// the target. Until then, and after any failure, the target is untouched: a full disk or a refused
// write never leaves a half-written file under the target's name.
#include <cstdint>
#include <string>

#include "platform/Files.h"
#include "platform/Stream.h"

namespace plat {

class TReplaceFileStream final : public TStream {
 public:
  TReplaceFileStream() = default;
  // Removes the temporary file unless it was committed.
  ~TReplaceFileStream() override;
  TReplaceFileStream(const TReplaceFileStream&) = delete;
  TReplaceFileStream& operator=(const TReplaceFileStream&) = delete;

  // Prepares the replacement of the file at Path (UTF-8). A symbolic link is followed to the file
  // it names, which is the one replaced. An existing target must be a regular file this process
  // may write; the temporary file then gets its permission bits (a new file gets 0666 less the
  // umask). The temporary file is created exclusively, never through an existing entry. False on
  // failure (LastError tells why); nothing was created then.
  bool Open(const std::string& Path);

  // Byte counts moved; 0 on failure.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // The new position; -1 (position unchanged) when it would be negative.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Raises EOSError when refused.
  void SetSize(int64_t NewSize) override;

  // Flushes the temporary file to the device, closes it and renames it over the target, then
  // flushes the folder. False when a step fails: the temporary file is removed and the target
  // stays as it was. Later writes fail. With Flush false the file is closed and renamed without
  // either flush: a caller that writes many files flushes them all at once at the end
  // (SyncFileSystemOf), instead of waiting for the device once per file.
  bool Commit(bool Flush = true);
  // Removes the temporary file; the target stays as it was.
  void Abandon();

  // The errno value of the first failure.
  int LastError() const { return error_; }
  // The target that Commit replaces (links resolved) and the temporary file (empty once gone).
  const std::string& TargetPath() const { return target_; }
  const std::string& TemporaryPath() const { return temp_; }

 private:
  bool Fail(int Code);

  TFile file_;
  std::string target_;
  std::string temp_;
  int64_t pos_ = 0;
  int error_ = 0;
};

// The errno value of the last failure of a replacement (TReplaceFileStream: preparing, writing or
// committing it) on the calling thread since ClearLastReplaceError; 0 when none failed. How a
// caller above an interface that answers only success or failure (a document's save) learns why
// the system refused.
int LastReplaceError();
void ClearLastReplaceError();

// Flushes everything written to the file system that holds Path (a file or folder): one wait for
// the device for all the files a job wrote. False when it cannot be flushed. Work that was stopped
// (a cancel scope of the thread raised, see Cancel.h) does not wait: nothing is flushed when the
// stop came first, and a stop that comes during the flush ends the wait (the flush goes on alone).
bool SyncFileSystemOf(const std::string& Path);
// Waits for the device made by Commit (a file and its folder) and SyncFileSystemOf in this
// process so far.
int64_t DeviceFlushCount();

}  // namespace plat
