#include "support/ChildRuns.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "support/TestSupport.h"

namespace orvtest {

namespace {

using Clock = std::chrono::steady_clock;

// A child that serves items: the parent writes an item's index to To; the child runs it and
// answers one byte on From ('0' done, '1' its report could not be written).
struct Worker {
  pid_t Pid = -1;
  int To = -1;
  int From = -1;
  std::optional<std::size_t> Item;  // the item running now
  Clock::time_point Start;
  int Served = 0;
};

bool WriteAll(int Fd, const void* Data, std::size_t Size) {
  const char* p = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t w = write(Fd, p, Size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    Size -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReadAll(int Fd, void* Data, std::size_t Size) {
  char* p = static_cast<char*>(Data);
  while (Size > 0) {
    const ssize_t r = read(Fd, p, Size);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    Size -= static_cast<std::size_t>(r);
  }
  return true;
}

std::string StatusText(int Status) {
  return WIFEXITED(Status) ? "exit " + std::to_string(WEXITSTATUS(Status)) : "signal " + std::to_string(WTERMSIG(Status));
}

}  // namespace

std::vector<ChildOutcome> RunInChildren(std::size_t Count, int Jobs, int TimeoutSeconds,
                                        const std::function<void(std::size_t, std::FILE*)>& Work, int ItemsPerChild) {
  signal(SIGPIPE, SIG_IGN);  // a child that ended shows as a failed write, not as the end of the test
  TempDir dir;
  std::vector<ChildOutcome> outcomes(Count);
  std::vector<Worker> workers;
  auto reportPath = [&](std::size_t Index) { return (dir / (std::to_string(Index) + ".txt")).string(); };
  const int perChild = std::max(1, ItemsPerChild);
  const std::size_t memoryMB = ChildMemoryMB();
  std::size_t next = 0;

  auto spawn = [&]() -> bool {
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0) return false;
    if (pipe2(from, O_CLOEXEC) != 0) {
      close(to[0]);
      close(to[1]);
      return false;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      // The other children's pipes stay with the parent only, so that each child sees its end.
      for (const Worker& w : workers) {
        close(w.To);
        close(w.From);
      }
      close(to[1]);
      close(from[0]);
      for (int served = 0; served < perChild; ++served) {
        std::size_t index = 0;
        if (!ReadAll(to[0], &index, sizeof index)) break;
        char code = '1';
        if (std::FILE* f = std::fopen(reportPath(index).c_str(), "w")) {
          Work(index, f);
          code = std::fclose(f) == 0 ? '0' : '1';
        }
        alarm(0);  // an item's alarm must not end the child while it waits for the next one
        if (!WriteAll(from[1], &code, 1)) break;
      }
      _exit(0);
    }
    close(to[0]);
    close(from[1]);
    if (pid < 0) {
      close(to[1]);
      close(from[0]);
      return false;
    }
    setpgid(pid, pid);
    Worker w;
    w.Pid = pid;
    w.To = to[1];
    w.From = from[0];
    workers.push_back(w);
    return true;
  };
  // Ends a child: the item it was running (if any) gets Status.
  auto finish = [&](std::size_t W, const std::string& Status, bool Clean) {
    Worker& w = workers[W];
    if (w.Item) {
      ChildOutcome& o = outcomes[*w.Item];
      o.Clean = Clean;
      o.Status = Status;
      o.Seconds = std::chrono::duration<double>(Clock::now() - w.Start).count();
      o.Report = ReadFileBytes(reportPath(*w.Item));
    }
    close(w.To);
    close(w.From);
    workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(W));
  };

  while (next < Count || std::any_of(workers.begin(), workers.end(), [](const Worker& w) { return w.Item.has_value(); })) {
    // Every idle child gets the next item; new children while there are items and room.
    for (std::size_t w = 0; w < workers.size() && next < Count; ++w) {
      if (workers[w].Item) continue;
      workers[w].Item = next;
      workers[w].Start = Clock::now();
      if (WriteAll(workers[w].To, &next, sizeof next)) {
        ++next;
      } else {  // the child is gone: its item goes to another
        workers[w].Item.reset();
        int status = 0;
        kill(-workers[w].Pid, SIGKILL);
        waitpid(workers[w].Pid, &status, 0);
        finish(w, "", false);
        --w;
      }
    }
    while (next < Count && static_cast<int>(workers.size()) < std::max(1, Jobs)) {
      if (!spawn()) {
        outcomes[next].Status = "fork failed";
        ++next;
        continue;
      }
      Worker& w = workers.back();
      w.Item = next;
      w.Start = Clock::now();
      if (WriteAll(w.To, &next, sizeof next)) ++next;
      else w.Item.reset();
    }

    std::vector<pollfd> fds;
    std::vector<std::size_t> of;
    for (std::size_t w = 0; w < workers.size(); ++w)
      if (workers[w].Item) {
        fds.push_back({workers[w].From, POLLIN, 0});
        of.push_back(w);
      }
    if (fds.empty()) continue;
    poll(fds.data(), fds.size(), 50);
    std::vector<std::size_t> ended;  // children to remove, by index, after the pass
    std::vector<std::pair<std::string, bool>> endedAs;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      Worker& w = workers[of[k]];
      if (fds[k].revents != 0) {
        char code = 0;
        if (ReadAll(w.From, &code, 1)) {
          ChildOutcome& o = outcomes[*w.Item];
          o.Clean = code == '0';
          o.Status = code == '0' ? "exit 0" : "exit 1";
          o.Seconds = std::chrono::duration<double>(Clock::now() - w.Start).count();
          o.Report = ReadFileBytes(reportPath(*w.Item));
          w.Item.reset();
          if (++w.Served >= perChild) {  // the child ends by itself now
            int status = 0;
            waitpid(w.Pid, &status, 0);
            ended.push_back(of[k]);
            endedAs.emplace_back("", false);
          }
          continue;
        }
        // No answer: the child ended while running its item.
        int status = 0;
        waitpid(w.Pid, &status, 0);
        ended.push_back(of[k]);
        endedAs.emplace_back(StatusText(status), false);
        continue;
      }
      const bool late = Clock::now() - w.Start > std::chrono::seconds(TimeoutSeconds);
      if (late || ResidentMB(w.Pid) > memoryMB) {
        int status = 0;
        kill(-w.Pid, SIGKILL);
        waitpid(w.Pid, &status, 0);
        ended.push_back(of[k]);
        endedAs.emplace_back(late ? "timed out" : "over the memory bound", false);
      }
    }
    for (std::size_t e = ended.size(); e-- > 0;) finish(ended[e], endedAs[e].first, endedAs[e].second);
  }
  // The children left wait for an item: closing their pipe ends them.
  for (Worker& w : workers) {
    close(w.To);
    close(w.From);
    int status = 0;
    waitpid(w.Pid, &status, 0);
  }
  return outcomes;
}

}  // namespace orvtest
