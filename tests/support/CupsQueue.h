#pragma once
// A private CUPS daemon with one file queue, for tests that print through the real spooler:
// cupsd runs in a temporary folder listening on a socket there (CUPS_SERVER points at it), and
// the queue "OrvTest" writes each job's PDF to <folder>/out/job.pdf.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

extern char** environ;

namespace orvtest {

class CupsQueue {
 public:
  // Starts the daemon and makes the queue; Why() tells what is missing when it could not.
  CupsQueue() {
    for (const char* p : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"})
      if (!std::filesystem::exists(p)) {
        why_ = std::string(p) + " is not installed (cups, cups-filters)";
        return;
      }
    const auto& d = dir_.Path();
    // The filters run as the daemon's unprivileged user: they must reach the folders.
    ::chmod(d.c_str(), 0755);
    for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "out"}) std::filesystem::create_directories(d / sub);
    ::chmod((d / "out").c_str(), 01777);
    ::chmod((d / "spool/tmp").c_str(), 01777);
    WriteFileBytes(d / "cups-files.conf",
                   "FileDevice Yes\nServerRoot " + d.string() + "\nRequestRoot " + (d / "spool").string() +
                       "\nCacheDir " + (d / "cache").string() + "\nStateDir " + (d / "state").string() +
                       "\nTempDir " + (d / "spool/tmp").string() + "\nAccessLog " + (d / "log/access_log").string() +
                       "\nErrorLog " + (d / "log/error_log").string() + "\nPageLog " + (d / "log/page_log").string() +
                       "\nSystemGroup root\n");
    socket_ = (d / "cups.sock").string();
    WriteFileBytes(d / "cupsd.conf", "Listen " + socket_ +
                                         "\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                         "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                         "</Policy>\n");
    const std::string conf = (d / "cupsd.conf").string(), files = (d / "cups-files.conf").string(),
                      log = (d / "log/daemon.txt").string();
    // Under the bounds of every program a test starts: a process group of its own, its address
    // space bounded (what it starts inherits it), and at most an hour (a test that never ends it
    // leaves no daemon behind).
    std::vector<std::string> args{"/usr/bin/timeout", "-s", "KILL", "3600", "/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::size_t memoryMB = ChildMemoryMB();
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      BoundThisChild(memoryMB, true);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execve(argv[0], argv.data(), environ);
      ::_exit(127);
    }
    if (pid_ < 0) {
      pid_ = 0;
      why_ = "cupsd cannot be started";
      return;
    }
    ::setpgid(pid_, pid_);
    // A minute by the clock: under a heavy load the daemon is slow to start, and a queue that is
    // not there skips the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(socket_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!std::filesystem::exists(socket_)) {
      why_ = "cupsd did not start: " + ReadFileBytes(log);
      return;
    }
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    const auto r = RunTool({"/usr/sbin/lpadmin", "-p", "OrvTest", "-E", "-v", "file://" + Output().string(), "-P",
                            "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"});
    if (r.exit_code != 0) why_ = "the test queue cannot be made: " + r.err;
  }

  ~CupsQueue() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      WaitForChild(pid_, 5);  // then killed with its group
    }
    ::unsetenv("CUPS_SERVER");
  }
  CupsQueue(const CupsQueue&) = delete;
  CupsQueue& operator=(const CupsQueue&) = delete;

  // Empty when the queue is ready.
  const std::string& Why() const { return why_; }
  // Another queue of the daemon (its jobs go nowhere); false when it cannot be made.
  bool AddQueue(const std::string& Name) const {
    return RunTool({"/usr/sbin/lpadmin", "-p", Name, "-E", "-v", "file:///dev/null", "-P",
                    "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"})
               .exit_code == 0;
  }
  std::filesystem::path Output() const { return dir_.Path() / "out/job.pdf"; }
  // The daemon's folder (its logs are in log/).
  const std::filesystem::path& Folder() const { return dir_.Path(); }

  // Waits until the queue has no job left and the output file is there. The filters that turn a
  // job into the output file take the processor with everything else the machine runs, so the
  // deadline (ten minutes by the clock) only guards against a job that never ends; when it passes,
  // or the daemon stopped the job, the result says what the queue and its log showed.
  testing::AssertionResult WaitForJob() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::string state;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto r = RunTool({"lpstat", "-o", "OrvTest"});
      if (r.exit_code == 0 && r.out.empty() && std::filesystem::exists(Output()) &&
          std::filesystem::file_size(Output()) > 0)
        return testing::AssertionSuccess();
      state = "lpstat -o: exit " + std::to_string(r.exit_code) + ", \"" + r.out + r.err + "\"";
      // A queue that a failed filter stopped keeps its job for ever.
      const auto p = RunTool({"lpstat", "-p", "OrvTest"});
      if (p.out.find("disabled") != std::string::npos) {
        state += "; the queue was stopped: " + p.out;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::string log = ReadFileBytes(Folder() / "log/error_log");
    if (log.size() > 4000) log = log.substr(log.size() - 4000);
    return testing::AssertionFailure() << "the print job did not reach " << Output() << " (" << state
                                       << "); the daemon's log ends:\n"
                                       << log;
  }

 private:
  TempDir dir_;
  std::string socket_, why_;
  pid_t pid_ = 0;
};

}  // namespace orvtest
