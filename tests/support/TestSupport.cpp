#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace orvtest {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvtest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool HaveTool(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

ToolResult RunTool(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                   int timeout_seconds) {
  ToolResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  if (stdin_bytes.empty()) { close(in_pipe[1]); in_pipe[1] = -1; }
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_pipe[1] >= 0) fds[n++] = {in_pipe[1], POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) { kill(pid, SIGKILL); break; }
    if (poll(fds, n, static_cast<int>(left)) < 0) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_pipe[1]) {
        ssize_t w = write(in_pipe[1], stdin_bytes.data() + written, stdin_bytes.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == stdin_bytes.size()) { close(in_pipe[1]); in_pipe[1] = -1; }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out_pipe[0];
      if (r <= 0) { (is_out ? out_open : err_open) = false; continue; }
      (is_out ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::optional<std::filesystem::path> CorpusDir() {
  std::filesystem::path dir = ORV_CORPUS_DIR;
  if (const char* env = std::getenv("ORV_CORPUS_DIR")) dir = env;
  std::error_code ec;
  if (std::filesystem::exists(dir / "MANIFEST.tsv", ec)) return dir;
  return std::nullopt;
}

std::filesystem::path CorpusEntry::Path() const { return *CorpusDir() / file; }

std::vector<CorpusEntry> CorpusManifest() {
  std::vector<CorpusEntry> entries;
  auto dir = CorpusDir();
  if (!dir) return entries;
  std::ifstream in(*dir / "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, '\t')) f.push_back(cell);
    while (f.size() < 8) f.emplace_back();
    CorpusEntry e;
    e.file = f[0];
    e.bytes = std::strtoull(f[2].c_str(), nullptr, 10);
    e.password = f[3];
    e.encrypted = f[4] == "1";
    e.qpdf_pages = f[5].empty() ? -1 : std::atoi(f[5].c_str());
    e.pdfinfo_pages = f[6].empty() ? -1 : std::atoi(f[6].c_str());
    e.qpdf_rebuilt = f[7] == "1";
    entries.push_back(e);
  }
  return entries;
}

std::filesystem::path TextCmpScript() {
  if (const char* env = std::getenv("ORV_MEASURES_DIR")) return std::filesystem::path(env) / "textcmp.py";
  return std::filesystem::path(ORV_SOURCE_DIR) / ".." / "shared" / "tools" / "textcmp.py";
}

double TextCmp(const std::filesystem::path& A, const std::filesystem::path& B, int timeout_seconds) {
  const auto R = RunTool({"python3", TextCmpScript().string(), A.string(), B.string()}, {}, timeout_seconds);
  if (R.exit_code != 0) return -1;
  return std::atof(R.out.c_str());
}

int WordCount(const std::string& Text) {
  std::istringstream In(Text);
  std::string W;
  int N = 0;
  while (In >> W) ++N;
  return N;
}

}  // namespace orvtest
