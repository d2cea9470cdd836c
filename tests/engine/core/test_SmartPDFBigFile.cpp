// A file of about 1 GB (2048 pages, each with its own 512 KB content stream), made here and
// rewritten by qpdf with object streams and a cross-reference stream, is opened by the
// direct-access reader to count and walk its pages. The reading runs in a child process (this
// program again), whose peak resident memory the kernel reports after it ends: it must stay below
// 64 MB, and the reading must take far less time than reading the file once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/OrvelPDFWideFileStream.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/SmartPDFReader.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

namespace {

constexpr int kPages = 2048;
constexpr int64_t kContentBytes = 512 * 1024;
constexpr const char* kChildVariable = "ORV_SMART_BIGFILE";

std::u16string Wide(const std::string& S) {
  std::u16string out;
  for (unsigned char c : S) out += static_cast<char16_t>(c);
  return out;
}

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

// Writes the raw file: catalog 1, pages 2, page i at 3 + 2i, its content at 4 + 2i.
bool WriteRawFile(const std::filesystem::path& Path) {
  std::ofstream out(Path, std::ios::binary);
  std::vector<int64_t> offsets(3 + 2 * kPages, 0);
  int64_t pos = 0;
  auto put = [&](const std::string& S) {
    out.write(S.data(), static_cast<std::streamsize>(S.size()));
    pos += static_cast<int64_t>(S.size());
  };
  put("%PDF-1.5\n");
  offsets[1] = pos;
  put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  offsets[2] = pos;
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  put("2 0 obj\n<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [" + kids + "] >>\nendobj\n");
  // Content: a comment line naming the page, then NUL bytes (white space in PDF), left as a hole
  // in this file so that writing it costs no disk time; qpdf writes them out in full.
  for (int i = 0; i < kPages; ++i) {
    const int page = 3 + 2 * i, content = 4 + 2 * i;
    offsets[static_cast<size_t>(page)] = pos;
    put(std::to_string(page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
        std::to_string(content) + " 0 R >>\nendobj\n");
    offsets[static_cast<size_t>(content)] = pos;
    const std::string head = "% page " + std::to_string(i + 1) + "\n";
    put(std::to_string(content) + " 0 obj\n<< /Length " + std::to_string(kContentBytes) + " >>\nstream\n");
    put(head);
    out.seekp(kContentBytes - static_cast<int64_t>(head.size()), std::ios::cur);
    pos += kContentBytes - static_cast<int64_t>(head.size());
    put("\nendstream\nendobj\n");
  }
  const int64_t xref = pos;
  std::string table = "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
  for (size_t n = 1; n < offsets.size(); ++n) {
    char e[32];
    std::snprintf(e, sizeof e, "%010lld 00000 n \n", static_cast<long long>(offsets[n]));
    table += e;
  }
  put(table + "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
      std::to_string(xref) + "\n%%EOF\n");
  return static_cast<bool>(out.flush());
}

// The file stream, counting the bytes read through it.
class TCountingFileStream : public TOrvelPDFWideFileStream {
 public:
  using TOrvelPDFWideFileStream::TOrvelPDFWideFileStream;
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = TOrvelPDFWideFileStream::Read(Buffer, Count);
    if (n > 0) BytesRead += n;
    return n;
  }
  int64_t BytesRead = 0;
};

// The peak resident memory of this process image (VmHWM; a new image starts its own count).
long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The time to open the file and read its page count.
double CountSeconds(const char* Path) {
  const auto start = std::chrono::steady_clock::now();
  TOrvelPDFWideFileStream stream(Wide(Path), plat::fmOpenRead | plat::fmShareDenyWrite);
  TSmartPDFReader reader(stream);
  TPDFDictionary* root = reader.TrailerDictionary("Root");
  auto* pages = root ? PDFCast<TPDFDictionary>(root->GetValue("Pages", true)) : nullptr;
  return pages && pages->GetInteger("Count", -1) > 0 ? Seconds(start) : 1e9;
}

// The child's work: open the file and read the page count, then read every page dictionary. The
// count is timed on a second opening: the first one in a new process also pays for the process's
// own warm-up (the sanitizer's first allocations), which it prints too.
int CountPagesInChild(const char* Path) {
  const double firstSeconds = CountSeconds(Path);
  std::printf("first opening %.4f s\n", firstSeconds);
  const auto start = std::chrono::steady_clock::now();
  TCountingFileStream stream(Wide(Path), plat::fmOpenRead | plat::fmShareDenyWrite);
  TSmartPDFReader reader(stream);
  if (reader.State() != 0) return 2;
  TPDFDictionary* root = reader.TrailerDictionary("Root");
  auto* pages = root ? PDFCast<TPDFDictionary>(root->GetValue("Pages", true)) : nullptr;
  if (!pages) return 3;
  const int32_t count = pages->GetInteger("Count", -1);
  const double countSeconds = Seconds(start);
  auto* kids = PDFCast<TPDFArray>(pages->GetValue("Kids", true));
  if (!kids) return 4;
  int walked = 0;
  for (int32_t i = 0; i < kids->GetCount(); ++i) {
    auto* ref = PDFCast<TPDFIndRef>(kids->GetItem(i));
    auto* page = ref ? PDFCast<TPDFDictionary>(reader.GetObject(ref->ObjectNumber)) : nullptr;
    if (page && page->GetTypeName() == "Page") ++walked;
  }
  std::printf("pages %d walked %d seconds %.4f %.4f read %lld peak %ld\n", count, walked, countSeconds, Seconds(start),
              static_cast<long long>(stream.BytesRead), PeakKilobytes());
  return 0;
}

TEST(SmartPDFBigFile, ChildCountsPages) {
  const char* path = std::getenv(kChildVariable);
  if (!path) GTEST_SKIP() << "runs only as the child of OpeningCostsNoMemoryOfTheFileSize";
  const int code = CountPagesInChild(path);
  std::fflush(stdout);
  std::_Exit(code);
}

TEST(SmartPDFBigFile, OpeningCostsNoMemoryOfTheFileSize) {
  if (std::getenv(kChildVariable)) GTEST_SKIP();
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  struct statvfs fs {};
  const int64_t need = int64_t{kPages} * kContentBytes * 2 + (int64_t{256} << 20);
  if (statvfs(dir.Path().c_str(), &fs) != 0 || static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize) < need)
    GTEST_SKIP() << "not enough free disk space for the 1 GB file (" << need / (1 << 20) << " MB needed)";

  const auto raw = dir / "raw.pdf", big = dir / "big.pdf";
  auto t = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteRawFile(raw));
  const double writeSeconds = Seconds(t);
  t = std::chrono::steady_clock::now();
  const auto q = orvtest::RunTool({"qpdf", "--object-streams=generate", "--stream-data=preserve", raw.string(), big.string()},
                                  {}, 600);
  ASSERT_EQ(q.exit_code, 0) << q.err;
  const double qpdfSeconds = Seconds(t);
  std::filesystem::remove(raw);
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(big));
  EXPECT_GT(size, int64_t{1000} << 20);

  // Reading the whole file once, as the measure of time: from the disk, as a file is read that was
  // not just written (its cached pages are dropped first; clean pages need no privilege).
  auto dropCache = [&] {
    const int fd = open(big.c_str(), O_RDONLY);
    if (fd >= 0) {
      fdatasync(fd);
      posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      close(fd);
    }
  };
  dropCache();
  t = std::chrono::steady_clock::now();
  {
    std::ifstream in(big, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
  }
  const double readSeconds = Seconds(t);
  dropCache();

  // The reading child: this program again, with a small sanitizer quarantine so that the figure
  // is the reader's memory, not freed blocks the sanitizer holds back. It reports its own peak
  // (VmHWM of its new image: the pages it shared with this process before the exec do not count).
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    orvtest::BoundThisChild(orvtest::ChildMemoryMB(), false);
    dup2(pipeFd[1], 1);
    close(pipeFd[0]);
    setenv(kChildVariable, big.c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=4:allocator_may_return_null=1", 1);
    execl("/proc/self/exe", "child", "--gtest_filter=SmartPDFBigFile.ChildCountsPages", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFd[1]);
  setpgid(pid, pid);
  // Its output is read in a thread of its own, so that the wait below keeps its deadline and
  // memory bound even when the child stops without closing it.
  std::string output;
  std::thread reader([&output, fd = pipeFd[0]] {
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
  });
  const orvtest::ChildEnd end = orvtest::WaitForChild(pid, 600);
  reader.join();
  close(pipeFd[0]);
  ASSERT_EQ(end.Text(), "exit 0") << output;
  int pages = 0, walked = 0;
  double countSeconds = 0, walkSeconds = 0;
  long long bytesRead = 0;
  long peakKB = 0;
  const size_t p = output.find("pages ");
  ASSERT_NE(p, std::string::npos) << output;
  std::sscanf(output.c_str() + p, "pages %d walked %d seconds %lf %lf read %lld peak %ld", &pages, &walked, &countSeconds,
              &walkSeconds, &bytesRead, &peakKB);
  const double peakMB = peakKB / 1024.0;
  if (const size_t f = output.find("first opening"); f != std::string::npos)
    std::printf("%s", output.substr(f, output.find('\n', f) - f + 1).c_str());
  std::printf("file %.0f MB (written in %.1f s, qpdf %.1f s); reading it whole %.3f s; page count %d in %.4f s, "
              "%d pages walked in %.3f s, %lld bytes read, peak RSS of the reading process %.1f MB\n",
              size / 1048576.0, writeSeconds, qpdfSeconds, readSeconds, pages, countSeconds, walked, walkSeconds, bytesRead,
              peakMB);
  EXPECT_GT(peakKB, 0);
  EXPECT_LT(peakMB, 64.0);
  // The count reads a tiny part of the file (the times above are reported only: other programs
  // on the machine change them).
  EXPECT_LT(bytesRead, size / 1000);
  EXPECT_EQ(pages, kPages);
  EXPECT_EQ(walked, kPages);
}

}  // namespace
