#include "platform/MappedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

// ---- The guard on SIGBUS ---------------------------------------------------------------------
// A fixed table of the live mappings, read by the signal handler without locks: a slot is taken
// with Used, then its range is published; the handler only reads the ranges.

constexpr int kSlots = 1024;

struct TSlot {
  std::atomic<int> Used{0};
  std::atomic<uintptr_t> Begin{0};
  std::atomic<uintptr_t> End{0};
  std::atomic<int> Damaged{0};
};

TSlot g_slots[kSlots];
std::atomic<int> g_slotLimit{0};  // every slot ever taken is below this
// The page size, read while the program loads (before any thread can open a file): mapping,
// copying and the signal handler read it from any thread, and nothing writes it afterwards.
uintptr_t ReadPageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<uintptr_t>(page) : 4096;
}
const uintptr_t g_pageSize = ReadPageSize();
struct sigaction g_previous;
bool g_guardInstalled = false;
std::once_flag g_guardOnce;

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  const int savedErrno = errno;
  if (Info != nullptr && Info->si_code > 0) {  // a fault, not a signal sent by a process
    const uintptr_t address = reinterpret_cast<uintptr_t>(Info->si_addr);
    const int limit = g_slotLimit.load(std::memory_order_acquire);
    for (int i = 0; i < limit; ++i) {
      TSlot& slot = g_slots[i];
      const uintptr_t begin = slot.Begin.load(std::memory_order_acquire);
      const uintptr_t end = slot.End.load(std::memory_order_acquire);
      if (begin == 0 || address < begin || address >= end) continue;
      // The file lost these pages: zero pages take their place up to the end of the mapping, and
      // the access is repeated on them. The raw system call: nothing in between may intercept it.
      const uintptr_t page = address & ~(g_pageSize - 1);
      const long mapped = syscall(SYS_mmap, page, end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (mapped != -1) {
        slot.Damaged.store(1, std::memory_order_release);
        errno = savedErrno;
        return;
      }
      break;
    }
  }
  // Not ours: what was installed before, or the default action (the process ends with SIGBUS).
  errno = savedErrno;
  if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
    g_previous.sa_sigaction(Signal, Info, Context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != nullptr) {
    g_previous.sa_handler(Signal);
    return;
  }
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  if (Info == nullptr || Info->si_code <= 0) raise(SIGBUS);  // a fault repeats by itself
}

void InstallGuard() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &g_previous) != 0) return;
  // A sanitizer runtime may keep its own handler and ignore ours: then nothing is mapped.
  struct sigaction current;
  if (sigaction(SIGBUS, nullptr, &current) != 0) return;
  g_guardInstalled = (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError;
}

// A free slot with the range published; -1 when the guard is missing or the table is full.
int Register(const void* Begin, size_t Length) {
  std::call_once(g_guardOnce, InstallGuard);
  if (!g_guardInstalled) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!g_slots[i].Used.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
    int limit = g_slotLimit.load(std::memory_order_acquire);
    while (limit < i + 1 && !g_slotLimit.compare_exchange_weak(limit, i + 1, std::memory_order_acq_rel)) {
    }
    const uintptr_t begin = reinterpret_cast<uintptr_t>(Begin);
    g_slots[i].Damaged.store(0, std::memory_order_relaxed);
    g_slots[i].End.store(begin + Length, std::memory_order_release);
    g_slots[i].Begin.store(begin, std::memory_order_release);
    return i;
  }
  return -1;
}

void Unregister(int Slot) {
  g_slots[Slot].Begin.store(0, std::memory_order_release);
  g_slots[Slot].End.store(0, std::memory_order_release);
  g_slots[Slot].Used.store(0, std::memory_order_release);
}

// Reads up to Count bytes at Offset; the number read (fewer at the end), -1 on an error.
int64_t ReadAll(int Fd, char* Buffer, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = pread(Fd, Buffer + done, static_cast<size_t>(Count - done), static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace

std::unique_ptr<TMappedFile> TMappedFile::Open(const std::string& Path, int64_t MaxSize, int& Error) {
  Error = 0;
  if (Path.empty() || Path.find('\0') != std::string::npos) {
    Error = ENOENT;
    return nullptr;
  }
  int fd;
  do {
    fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Error = errno;
    return nullptr;
  }
  struct CloseGuard {
    int& Fd;
    ~CloseGuard() {
      if (Fd >= 0) ::close(Fd);
    }
  } closeGuard{fd};

  struct stat st;
  if (fstat(fd, &st) != 0) {
    Error = errno;
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    Error = EISDIR;
    return nullptr;
  }
  std::unique_ptr<TMappedFile> file(new TMappedFile());
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    if (st.st_size >= MaxSize) {
      Error = EFBIG;
      return nullptr;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data != MAP_FAILED) {
      const size_t mapped = (size + g_pageSize - 1) & ~(g_pageSize - 1);
      const int slot = Register(data, mapped);
      if (slot >= 0) {
        file->data_ = static_cast<const char*>(data);
        file->size_ = size;
        file->mapped_ = mapped;
        file->slot_ = slot;
        file->fd_ = fd;
        fd = -1;  // kept for Shrunk()
        return file;
      }
      munmap(data, size);
    }
    // No mapping: the bytes into an uninitialised buffer.
    file->buffer_.reset(new char[size]);
    const int64_t got = ReadAll(fd, file->buffer_.get(), static_cast<int64_t>(size));
    if (got < 0) {
      Error = errno != 0 ? errno : EIO;
      return nullptr;
    }
    file->data_ = file->buffer_.get();
    file->size_ = static_cast<size_t>(got);
    return file;
  }
  // A pipe, a device or a file that reports no size: read to its end.
  char piece[65536];
  for (;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error = errno;
      return nullptr;
    }
    if (n == 0) break;
    if (static_cast<int64_t>(file->bytes_.size()) + n >= MaxSize) {
      Error = EFBIG;
      return nullptr;
    }
    file->bytes_.append(piece, static_cast<size_t>(n));
  }
  file->data_ = file->bytes_.data();
  file->size_ = file->bytes_.size();
  return file;
}

std::unique_ptr<TMappedFile> TMappedFile::FromBytes(std::string Bytes) {
  std::unique_ptr<TMappedFile> file(new TMappedFile());
  file->bytes_ = std::move(Bytes);
  file->data_ = file->bytes_.data();
  file->size_ = file->bytes_.size();
  return file;
}

TMappedFile::~TMappedFile() {
  if (slot_ >= 0) {
    Unregister(slot_);
    munmap(const_cast<char*>(data_), mapped_);
  }
  if (fd_ >= 0) ::close(fd_);
}

void TMappedFile::CopyOut(size_t Offset, size_t Length, std::string& Out) const {
  if (Length == 0) return;
  if (slot_ < 0) {
    Out.append(data_ + Offset, Length);
    return;
  }
  Out.reserve(Out.size() + Length);
  // The whole pages the copy will write are made present in one call: faulting them in one by
  // one as the copy reaches them costs several times the copy itself. A kernel without the
  // request leaves them to the copy.
  if (Length >= (size_t{1} << 16)) {
    const auto to = reinterpret_cast<uintptr_t>(Out.data() + Out.size());
    const uintptr_t first = (to + g_pageSize - 1) & ~static_cast<uintptr_t>(g_pageSize - 1);
    const uintptr_t last = (to + Length) & ~static_cast<uintptr_t>(g_pageSize - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
  constexpr size_t kChunk = size_t{1} << 18;
  const auto begin = reinterpret_cast<uintptr_t>(data_ + Offset);
  uintptr_t released = (begin + g_pageSize - 1) & ~static_cast<uintptr_t>(g_pageSize - 1);
  for (size_t done = 0; done < Length;) {
    const size_t n = std::min(kChunk, Length - done);
    Out.append(data_ + Offset + done, n);
    done += n;
    // The whole pages copied so far; the page the next chunk starts in stays.
    const uintptr_t upTo = (begin + done) & ~static_cast<uintptr_t>(g_pageSize - 1);
    if (upTo > released) {
      madvise(reinterpret_cast<void*>(released), upTo - released, MADV_DONTNEED);
      released = upTo;
    }
  }
}

size_t GiveBackPages(char* Begin, size_t Length) {
  const auto begin = reinterpret_cast<uintptr_t>(Begin);
  const uintptr_t first = (begin + g_pageSize - 1) & ~(g_pageSize - 1);
  const uintptr_t last = (begin + Length) & ~(g_pageSize - 1);
  if (Length == 0 || last <= first) return 0;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  return size_t(last - begin);
}

bool TMappedFile::Damaged() const {
  return slot_ >= 0 && g_slots[slot_].Damaged.load(std::memory_order_acquire) != 0;
}

bool TMappedFile::Shrunk() const {
  if (slot_ < 0) return false;
  if (Damaged()) return true;
  struct stat st;
  if (fstat(fd_, &st) != 0) return true;
  return st.st_size < static_cast<off_t>(size_);
}

}  // namespace plat
