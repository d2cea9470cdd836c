#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <fstream>
#include <stdexcept>
#include <vector>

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

std::filesystem::path PixCmpScript() {
  if (const char* env = std::getenv("ORV_MEASURES_DIR")) return std::filesystem::path(env) / "pixcmp.py";
  return std::filesystem::path(ORV_SOURCE_DIR) / ".." / "shared" / "tools" / "pixcmp.py";
}

double PixCmp(const std::filesystem::path& A, const std::filesystem::path& B, int timeout_seconds) {
  // The measure needs numpy, which Debian's own interpreter has; another python3 first on PATH may not.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const auto R = RunTool({python, PixCmpScript().string(), A.string(), B.string()}, {}, timeout_seconds);
  if (R.exit_code != 0) return -1;
  return std::atof(R.out.c_str());
}

namespace {

// A P5 or P6 picture with 255 as its largest value, as grey samples; false when unreadable.
bool ReadGreyPnm(const std::filesystem::path& Path, std::vector<double>& Grey, size_t& Width, size_t& Height) {
  const std::string data = ReadFileBytes(Path);
  std::vector<std::string> fields;
  size_t pos = 0;
  const size_t n = data.size();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (fields.size() < 4) {
    while (pos < n && space(data[pos])) ++pos;
    if (pos >= n) return false;
    if (data[pos] == '#') {
      pos = data.find('\n', pos);
      if (pos == std::string::npos) return false;
      continue;
    }
    size_t end = pos;
    while (end < n && !space(data[end])) ++end;
    fields.push_back(data.substr(pos, end - pos));
    pos = end;
  }
  ++pos;
  const int channels = fields[0] == "P5" ? 1 : fields[0] == "P6" ? 3 : 0;
  if (channels == 0 || fields[3] != "255") return false;
  Width = std::strtoul(fields[1].c_str(), nullptr, 10);
  Height = std::strtoul(fields[2].c_str(), nullptr, 10);
  if (Width == 0 || Height == 0 || Width > 100000 || Height > 100000 || pos > n ||
      (n - pos) / channels / Width < Height)
    return false;
  Grey.resize(Width * Height);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pos);
  for (size_t i = 0; i < Grey.size(); ++i, p += channels)
    Grey[i] = channels == 1 ? p[0] : (double(p[0]) + double(p[1]) + double(p[2])) / 3.0;
  return true;
}

}  // namespace

double PixCmpHere(const std::filesystem::path& A, const std::filesystem::path& B) {
  std::vector<double> a, b;
  size_t wa = 0, ha = 0, wb = 0, hb = 0;
  if (!ReadGreyPnm(A, a, wa, ha) || !ReadGreyPnm(B, b, wb, hb)) return -1;
  auto far = [](size_t x, size_t y) { return (x > y ? x - y : y - x) > 2; };
  if (far(wa, wb) || far(ha, hb)) return -1;
  const size_t w = std::min(wa, wb), h = std::min(ha, hb);
  double sum = 0;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const double d = a[y * wa + x] - b[y * wb + x];
      sum += d * d;
    }
  const double mse = sum / double(w * h);
  const double db = mse == 0 ? 99.0 : std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse));
  return std::round(db * 100) / 100;
}

int WordCount(const std::string& Text) {
  std::istringstream In(Text);
  std::string W;
  int N = 0;
  while (In >> W) ++N;
  return N;
}

}  // namespace orvtest
