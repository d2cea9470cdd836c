// Whole files through plat::TMappedFile: regular files are mapped, other things read; a mapped
// file that another descriptor truncates reads zeros where it lost bytes and says so, instead of
// ending the process with SIGBUS.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/MappedFile.h"
#include "support/TestSupport.h"

namespace {

constexpr int64_t kMax = int64_t{1} << 31;

std::string Pattern(size_t Size) {
  std::string s(Size, '\0');
  for (size_t i = 0; i < Size; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

TEST(MappedFile, MapsRegularFilesAndReadsTheRest) {
  orvtest::TempDir dir;
  const std::string bytes = Pattern(100000);
  orvtest::WriteFileBytes(dir / "f.bin", bytes);
  int error = -1;
  auto file = plat::TMappedFile::Open((dir / "f.bin").string(), kMax, error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(file->Mapped());
  EXPECT_EQ(file->View(), bytes);
  EXPECT_FALSE(file->Damaged());
  EXPECT_FALSE(file->Shrunk());

  // Failures and the things that are read rather than mapped, in a table.
  orvtest::WriteFileBytes(dir / "empty", "");
  orvtest::WriteFileBytes(dir / "big", std::string(5000, 'x'));
  struct Case {
    std::string Path;
    int64_t Max;
    int Error;  // 0: opens
    std::string Bytes;
  };
  const std::vector<Case> cases = {
      {(dir / "missing").string(), kMax, ENOENT, ""},
      {dir.Path().string(), kMax, EISDIR, ""},
      {"", kMax, ENOENT, ""},
      {(dir / "big").string(), 5000, EFBIG, ""},
      {(dir / "big").string(), 5001, 0, std::string(5000, 'x')},
      {(dir / "empty").string(), kMax, 0, ""},
      {"/dev/null", kMax, 0, ""},
  };
  for (const Case& c : cases) {
    int e = -1;
    auto f = plat::TMappedFile::Open(c.Path, c.Max, e);
    EXPECT_EQ(e, c.Error) << c.Path;
    EXPECT_EQ(f != nullptr, c.Error == 0) << c.Path;
    if (f) {
      EXPECT_EQ(f->View(), c.Bytes) << c.Path;
      EXPECT_FALSE(f->Shrunk()) << c.Path;
    }
  }

  // A pipe is read to its end.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "piped bytes", 11), 11);
  close(fds[1]);
  auto piped = plat::TMappedFile::Open("/proc/self/fd/" + std::to_string(fds[0]), kMax, error);
  close(fds[0]);
  ASSERT_NE(piped, nullptr);
  EXPECT_FALSE(piped->Mapped());
  EXPECT_EQ(piped->View(), "piped bytes");

  auto held = plat::TMappedFile::FromBytes("held");
  EXPECT_EQ(held->View(), "held");
  EXPECT_FALSE(held->Mapped());
  EXPECT_FALSE(held->Damaged());
}

// Resident kilobytes of the mapping that holds Address (/proc/self/smaps), -1 when not found.
int64_t ResidentKiB(const void* Address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(Address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
      inside = at >= from && at < to;
      continue;
    }
    if (inside && line.rfind("Rss:", 0) == 0) return std::stoll(line.substr(4));
  }
  return -1;
}

TEST(MappedFile, CopyOutGivesTheBytesAndLetsTheCopiedPagesGo) {
  orvtest::TempDir dir;
  const std::string bytes = Pattern(3 << 20);
  orvtest::WriteFileBytes(dir / "f.bin", bytes);
  int error = -1;
  auto file = plat::TMappedFile::Open((dir / "f.bin").string(), kMax, error);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Mapped());
  auto held = plat::TMappedFile::FromBytes(bytes);
  // Ranges at odd offsets, inside one page, across the copy's pieces, and the whole file.
  const std::vector<std::pair<size_t, size_t>> ranges = {
      {0, 0}, {5, 1}, {4095, 2}, {1000, 300000}, {12345, (2 << 20) + 777}, {0, bytes.size()}};
  for (const auto& [offset, length] : ranges) {
    for (const plat::TMappedFile* source : {file.get(), held.get()}) {
      std::string out = "kept";
      source->CopyOut(offset, length, out);
      EXPECT_EQ(out, "kept" + bytes.substr(offset, length)) << offset << " " << length << " mapped " << source->Mapped();
    }
  }
  // Read whole, the mapping is resident; copied out, its pages are given back, and a later read
  // still finds every byte.
  EXPECT_EQ(file->View(), bytes);
  const int64_t before = ResidentKiB(file->View().data());
  std::string out;
  file->CopyOut(0, bytes.size(), out);
  const int64_t after = ResidentKiB(file->View().data());
  EXPECT_GE(before, 3000);
  EXPECT_GE(after, 0);
  EXPECT_LE(after, 8);
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(file->View(), bytes);
  EXPECT_FALSE(file->Damaged());
}

TEST(MappedFile, TruncatedByAnotherDescriptorReadsZerosWithoutSigbus) {
  orvtest::TempDir dir;
  const auto path = (dir / "t.bin").string();
  const std::string bytes = Pattern(3 * 65536 + 123);
  orvtest::WriteFileBytes(path, bytes);
  int error = 0;
  auto file = plat::TMappedFile::Open(path, kMax, error);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Mapped()) << "no mapping: the SIGBUS guard could not be installed";
  const std::string_view view = file->View();
  EXPECT_EQ(view[10], bytes[10]);  // one page read before the cut

  const int other = open(path.c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(ftruncate(other, 65536), 0);
  close(other);
  EXPECT_TRUE(file->Shrunk());
  EXPECT_FALSE(file->Damaged());  // nothing has touched the lost pages yet

  // The kept part reads as before; the lost part reads as zeros, and the mapping is damaged.
  EXPECT_EQ(view.substr(0, 65536), std::string_view(bytes).substr(0, 65536));
  size_t nonZero = 0;
  for (size_t i = 65536; i < view.size(); ++i) nonZero += view[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  EXPECT_TRUE(file->Damaged());
  EXPECT_TRUE(file->Shrunk());

  // Another mapping of the shortened file is whole, and a fault outside every mapping still
  // reaches the handler that was there before.
  auto again = plat::TMappedFile::Open(path, kMax, error);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->View().size(), 65536u);
  EXPECT_FALSE(again->Damaged());
}

// Each test runs in a process of its own, so these are the process's first files: two engines
// opening their first documents at once both take the one-time set-up's page size, not a value
// being written (a data race a thread sanitizer build reports).
TEST(MappedFile, ThreadsOpeningTheFirstFilesAtOnceMapThem) {
  orvtest::TempDir dir;
  const std::string bytes = Pattern(3 * 4096 + 5);
  constexpr int kThreads = 4;
  for (int i = 0; i < kThreads; ++i) orvtest::WriteFileBytes(dir / ("f" + std::to_string(i)), bytes);
  std::atomic<int> ready{0};
  std::vector<std::unique_ptr<plat::TMappedFile>> files(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      int error = -1;
      files[size_t(i)] = plat::TMappedFile::Open((dir / ("f" + std::to_string(i))).string(), kMax, error);
    });
  for (std::thread& t : threads) t.join();
  for (const auto& f : files) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->View(), bytes);
  }
}

TEST(MappedFile, ForeignBusErrorsStillEndTheProcess) {
  orvtest::TempDir dir;
  const auto path = (dir / "f.bin").string();
  orvtest::WriteFileBytes(path, Pattern(8192));
  int error = 0;
  auto guarded = plat::TMappedFile::Open(path, kMax, error);  // installs the guard
  ASSERT_NE(guarded, nullptr);
  // A mapping of our own, not registered, over a file that is then emptied: reading it must
  // still end the process (with SIGBUS, or through a sanitizer's own handler).
  EXPECT_EXIT(
      {
        const int fd = open(path.c_str(), O_RDWR);
        void* raw = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
        if (raw == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(3);
        volatile char c = static_cast<const char*>(raw)[4096];
        (void)c;
        _exit(0);
      },
      [](int Status) { return WIFSIGNALED(Status) || (WIFEXITED(Status) && WEXITSTATUS(Status) != 0 && WEXITSTATUS(Status) != 3); },
      "");
}

}  // namespace

TEST(MappedFile, GiveBackPagesZeroesOnlyTheWholePagesWithinTheRange) {
  // A block of five pages and a little, read from a place inside its first page: the pages wholly
  // inside the range read as zero afterwards, the bytes before and after it keep theirs, and the
  // length given back ends where the last page given back ends (a range with no whole page in it
  // gives nothing back).
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<char> block(page * 6, 'x');
  char* begin = block.data() + 100;
  auto zeros = [&](size_t From, size_t To) {
    size_t n = 0;
    for (size_t i = From; i < To; ++i) n += block[i] == 0;
    return n;
  };
  EXPECT_EQ(plat::GiveBackPages(begin, page - 200), 0u);  // within one page at most
  EXPECT_EQ(plat::GiveBackPages(begin, 0), 0u);
  EXPECT_EQ(zeros(0, block.size()), 0u);

  const size_t length = 4 * page + 50;
  const size_t given = plat::GiveBackPages(begin, length);
  const auto base = reinterpret_cast<uintptr_t>(begin);
  const size_t firstPage = size_t(((base + page - 1) & ~uintptr_t(page - 1)) - reinterpret_cast<uintptr_t>(block.data()));
  const size_t end = size_t(((base + length) & ~uintptr_t(page - 1)) - reinterpret_cast<uintptr_t>(block.data()));
  ASSERT_GT(end, firstPage);
  EXPECT_EQ(given, end - 100);
  EXPECT_EQ(zeros(firstPage, end), end - firstPage);
  EXPECT_EQ(zeros(0, firstPage), 0u);
  EXPECT_EQ(zeros(end, block.size()), 0u);
  // The pages stay usable.
  block[firstPage] = 'y';
  EXPECT_EQ(block[firstPage], 'y');
}
