#include "support/ChildRuns.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/TestSupport.h"

namespace orvtest {

std::vector<ChildOutcome> RunInChildren(std::size_t Count, int Jobs, int TimeoutSeconds,
                                        const std::function<void(std::size_t, std::FILE*)>& Work) {
  using Clock = std::chrono::steady_clock;
  TempDir dir;
  std::vector<ChildOutcome> outcomes(Count);
  struct Running {
    pid_t Pid;
    std::size_t Index;
    Clock::time_point Start;
  };
  std::vector<Running> running;
  auto reportPath = [&](std::size_t Index) { return (dir / (std::to_string(Index) + ".txt")).string(); };
  std::size_t next = 0;
  while (next < Count || !running.empty()) {
    while (next < Count && static_cast<int>(running.size()) < std::max(1, Jobs)) {
      const std::size_t index = next++;
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        setpgid(0, 0);
        int code = 1;
        if (std::FILE* f = std::fopen(reportPath(index).c_str(), "w")) {
          Work(index, f);
          code = std::fclose(f) == 0 ? 0 : 1;
        }
        _exit(code);
      }
      if (pid < 0) {
        outcomes[index].Status = "fork failed";
        continue;
      }
      setpgid(pid, pid);
      running.push_back({pid, index, Clock::now()});
    }
    bool progressed = false;
    for (std::size_t r = 0; r < running.size();) {
      ChildOutcome& o = outcomes[running[r].Index];
      int status = 0;
      const pid_t done = waitpid(running[r].Pid, &status, WNOHANG);
      const bool late = Clock::now() - running[r].Start > std::chrono::seconds(TimeoutSeconds);
      if (done != running[r].Pid && !late) {
        ++r;
        continue;
      }
      if (done != running[r].Pid) {
        kill(-running[r].Pid, SIGKILL);
        waitpid(running[r].Pid, &status, 0);
        o.Status = "timed out";
      } else {
        o.Clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        o.Status = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                     : "signal " + std::to_string(WTERMSIG(status));
      }
      o.Seconds = std::chrono::duration<double>(Clock::now() - running[r].Start).count();
      o.Report = ReadFileBytes(reportPath(running[r].Index));
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
      progressed = true;
    }
    if (!progressed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return outcomes;
}

}  // namespace orvtest
