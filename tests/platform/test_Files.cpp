// The POSIX file layer and local time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/Cancel.h"
#include "platform/Files.h"
#include "platform/ReplaceFileStream.h"
#include "platform/TimeZone.h"
#include "support/TestSupport.h"

namespace {

TEST(File, OpenCreateAndPositionalTransfers) {
  orvtest::TempDir dir;
  const std::string path = (dir / "f").string();
  plat::TFile f;
  EXPECT_FALSE(f.Open(path, plat::fmOpenRead));
  EXPECT_EQ(f.LastError(), ENOENT);
  ASSERT_TRUE(f.Open(path, plat::fmCreate));
  EXPECT_EQ(f.WriteAt(0, "hello", 5), 5);
  EXPECT_EQ(f.WriteAt(8, "!", 1), 1);
  EXPECT_EQ(f.Size(), 9);
  char buf[16];
  EXPECT_EQ(f.ReadAt(3, buf, 16), 6);
  EXPECT_EQ(std::string(buf, 6), std::string("lo\0\0\0!", 6));
  EXPECT_EQ(f.ReadAt(9, buf, 4), 0);
  EXPECT_EQ(f.ReadAt(-1, buf, 4), -1);
  EXPECT_TRUE(f.Truncate(2));
  EXPECT_EQ(f.Size(), 2);
  EXPECT_TRUE(f.Sync());
  // Moving the handle keeps it open in the new owner only.
  plat::TFile g(std::move(f));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(g.IsOpen());
  EXPECT_TRUE(g.Close());
  EXPECT_EQ(g.ReadAt(0, buf, 1), -1);

  // Create truncates; a read-only handle cannot write or truncate.
  ASSERT_TRUE(g.Open(path, plat::fmCreate));
  EXPECT_EQ(g.Size(), 0);
  g.WriteAt(0, "abc", 3);
  ASSERT_TRUE(g.Open(path, plat::fmOpenRead));
  EXPECT_EQ(g.WriteAt(0, "x", 1), -1);
  EXPECT_FALSE(g.Truncate(0));
  EXPECT_EQ(g.ReadAt(0, buf, 3), 3);

  // Invalid modes, folders and unusable paths fail.
  EXPECT_FALSE(g.Open(path, 3));
  EXPECT_FALSE(g.Open(path, 0x52));
  EXPECT_FALSE(g.Open(dir.Path().string(), plat::fmOpenRead));
  EXPECT_EQ(g.LastError(), EISDIR);
  EXPECT_FALSE(g.Open("", plat::fmOpenRead));
  EXPECT_FALSE(g.Open(std::string("f\0x", 3), plat::fmCreate));
}

TEST(File, ExistsAndRemove) {
  orvtest::TempDir dir;
  const std::string file = (dir / "a:b\\c").string();
  orvtest::WriteFileBytes(file, "x");
  EXPECT_TRUE(plat::FileExists(file));
  EXPECT_FALSE(plat::DirectoryExists(file));
  EXPECT_TRUE(plat::DirectoryExists(dir.Path().string()));
  EXPECT_FALSE(plat::FileExists(dir.Path().string()));
  EXPECT_FALSE(plat::RemoveFile(dir.Path().string()));
  EXPECT_TRUE(plat::RemoveFile(file));
  EXPECT_FALSE(plat::FileExists(file));
  EXPECT_FALSE(plat::RemoveFile(file));
  EXPECT_FALSE(plat::SystemErrorMessage(ENOENT).empty());
}

// Why a replacement failed is kept for the thread that tried it, for callers that get only a
// failure result: the folder missing, a file where a folder should be, a folder at the name, a
// file system that refuses new files (sysfs refuses even root), and no failure at all.
TEST(File, TheLastReplaceErrorOfTheThread) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "plain", "x");
  struct TCase {
    std::string Path;
    int Error;
  } cases[] = {
      {(dir / "missing" / "out.pdf").string(), ENOENT},
      {(dir / "plain" / "out.pdf").string(), ENOTDIR},
      {dir.Path().string(), EISDIR},
      {"/sys/orvelpdf-out.pdf", EACCES},
      {(dir / "ok.pdf").string(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    if (c.Error == EACCES && !std::filesystem::is_directory("/sys/kernel")) continue;  // no sysfs here
    plat::ClearLastReplaceError();
    plat::TReplaceFileStream out;
    const bool ok = out.Open(c.Path) && out.Write("%PDF", 4) == 4 && out.Commit(false);
    EXPECT_EQ(ok, c.Error == 0);
    EXPECT_EQ(plat::LastReplaceError(), c.Error);
  }
  // Kept per thread: a failure on another thread is not this one's.
  plat::ClearLastReplaceError();
  std::thread([&] {
    plat::TReplaceFileStream out;
    EXPECT_FALSE(out.Open((dir / "missing" / "x").string()));
    EXPECT_EQ(plat::LastReplaceError(), ENOENT);
  }).join();
  EXPECT_EQ(plat::LastReplaceError(), 0);
}

// The one flush of a job's files: done (and counted) for work that goes on, skipped for work that
// was stopped.
TEST(File, AStoppedJobDoesNotWaitForTheDevice) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page1output.png", "x");
  const std::string file = (dir / "page1output.png").string();
  int64_t before = plat::DeviceFlushCount();
  EXPECT_TRUE(plat::SyncFileSystemOf(file));
  EXPECT_EQ(plat::DeviceFlushCount() - before, 1);
  EXPECT_FALSE(plat::SyncFileSystemOf((dir / "missing").string()));
  std::atomic<bool> stop{true};
  plat::CancelScope scope(&stop);
  before = plat::DeviceFlushCount();
  EXPECT_TRUE(plat::SyncFileSystemOf(file));
  EXPECT_EQ(plat::DeviceFlushCount(), before);
}

TEST(TimeZone, LocalFieldsAndTheirMoment) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  struct Case {
    const char* zone;
    int64_t when;
    int year, month, day, hour, minute, second, ms, offset;
  };
  const Case cases[] = {
      {"UTC", 1705320000123, 2024, 1, 15, 12, 0, 0, 123, 0},
      {"UTC", -1, 1969, 12, 31, 23, 59, 59, 999, 0},
      {"Asia/Kolkata", 1705320000000, 2024, 1, 15, 17, 30, 0, 0, 19800},
      {"America/St_Johns", 1721044800000, 2024, 7, 15, 9, 30, 0, 0, -9000},
  };
  for (const Case& c : cases) {
    if (std::string(c.zone) != "UTC" && !std::filesystem::exists(std::string("/usr/share/zoneinfo/") + c.zone))
      continue;
    setenv("TZ", c.zone, 1);
    tzset();
    const plat::TLocalTime t = plat::LocalTimeAt(c.when);
    EXPECT_EQ(t.Year, c.year) << c.zone;
    EXPECT_EQ(t.Month, c.month) << c.zone;
    EXPECT_EQ(t.Day, c.day) << c.zone;
    EXPECT_EQ(t.Hour, c.hour) << c.zone;
    EXPECT_EQ(t.Minute, c.minute) << c.zone;
    EXPECT_EQ(t.Second, c.second) << c.zone;
    EXPECT_EQ(t.Milliseconds, c.ms) << c.zone;
    EXPECT_EQ(t.OffsetSeconds, c.offset) << c.zone;
    // The fields read back as local time give the moment again; read as UTC they are off by the offset.
    EXPECT_EQ(plat::UnixMillisecondsOf(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Milliseconds, false),
              c.when)
        << c.zone;
    EXPECT_EQ(plat::UnixMillisecondsOf(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Milliseconds, true),
              c.when + c.offset * 1000LL)
        << c.zone;
  }
  // Month 13 is January of the next year.
  EXPECT_EQ(plat::UnixMillisecondsOf(2023, 13, 15, 12, 0, 0, 0, true), 1705320000000);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
