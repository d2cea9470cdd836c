#pragma once
// The bytes of a whole file, for readers that keep a file whole in memory. A regular file is
// mapped read-only (no zero-filled buffer, no copy, and only the pages that are read are ever
// loaded); anything else (a pipe, a device, a file system that refuses mappings) is read into an
// uninitialised buffer.
//
// A mapping of a file that another process truncates would fault on the lost pages. Every
// mapping is registered with a guard on SIGBUS: a fault on a registered mapping replaces the lost
// pages with zero pages, marks the mapping damaged and lets the reader go on; a reader checks
// Damaged() before it trusts what it read (the bytes it got there are zeros). Faults elsewhere go
// to the handler that was installed before, or end the process as they would have.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

class TMappedFile {
 public:
  // The whole of the file at Path (UTF-8). nullptr when it cannot be opened or read, when it is a
  // directory, or when it holds MaxSize bytes or more; Error then tells the errno value (EFBIG
  // for a file too large).
  static std::unique_ptr<TMappedFile> Open(const std::string& Path, int64_t MaxSize, int& Error);
  // The given bytes, held in memory (for callers that have bytes rather than a file).
  static std::unique_ptr<TMappedFile> FromBytes(std::string Bytes);

  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  std::string_view View() const { return {data_, size_}; }
  // Appends Length bytes of the view from Offset to Out (the caller keeps the range in the view;
  // Out is grown once, and its new bytes are written only by the copy). From a mapped file, the
  // pages wholly inside the range are given back to the system as they are copied (they stay in
  // the page cache, and a later read maps them again): a large piece read out whole is then held
  // in memory once, not twice.
  void CopyOut(size_t Offset, size_t Length, std::string& Out) const;
  bool Mapped() const { return slot_ >= 0; }
  // True once a read found the file shorter than it was when mapped: the pages beyond its new
  // end read as zeros from then on.
  bool Damaged() const;
  // Damaged(), or the file is now shorter than the mapping (another process truncated it and no
  // read has touched the lost pages yet). Always false for bytes held in memory.
  bool Shrunk() const;

 private:
  TMappedFile() = default;
  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // length of the mapping (whole pages); 0 for bytes in memory
  int slot_ = -1;      // the guard's slot of a mapping
  int fd_ = -1;        // kept open for Shrunk()
  std::unique_ptr<char[]> buffer_;
  std::string bytes_;
};

// Gives back to the system the memory pages that lie wholly within [Begin, Begin + Length) of a
// block of one's own (a large buffer read once from start to end): the block stays usable, and
// the bytes of those pages read as zero from then on. Gives the bytes from Begin to the end of
// the last page given back (0 when none lies wholly within), where the next range may start.
size_t GiveBackPages(char* Begin, size_t Length);

}  // namespace plat
