#include "support/TestSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace orvtest {

namespace {
double CpuSeconds(clockid_t Clock) {
  timespec ts{};
  clock_gettime(Clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
}  // namespace

double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }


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
  // Read at its size in one go: a stream copy grows its buffer by doubling, copying and clearing
  // it each time, which costs more than the reading on the corpus sweeps' pictures.
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(size_t(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, size_t(n));
  }
  close(fd);
  return bytes;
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

std::size_t ChildMemoryMB() {
  static const std::size_t mb = [] {
    const char* v = std::getenv("ORV_TEST_CHILD_MEMORY_MB");
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t(4096);
  }();
  return mb;
}

bool IsSanitizedProgram(const std::string& Path) {
  static std::mutex lock;
  static std::unordered_map<std::string, bool> known;
  std::lock_guard<std::mutex> hold(lock);
  if (auto it = known.find(Path); it != known.end()) return it->second;
  // The sanitizer's start-up entry is named in the program's dynamic symbols (or it needs the
  // sanitizer's run-time library), both near the start of the file.
  bool sanitized = false;
  std::ifstream in(Path, std::ios::binary);
  std::string head(8 << 20, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  for (const char* mark : {"__asan_init", "__tsan_init", "__msan_init", "libasan.so", "libtsan.so"})
    if (head.find(mark) != std::string::npos) sanitized = true;
  known.emplace(Path, sanitized);
  return sanitized;
}

void BoundThisChild(std::size_t MemoryMB, bool AddressSpace) {
  setpgid(0, 0);
  if (AddressSpace) {
    const rlim_t bytes = static_cast<rlim_t>(MemoryMB) << 20;
    const struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
  }
}

std::size_t ResidentMB(int Pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", Pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  return static_cast<std::size_t>((resident * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE))) >> 20);
}

std::string ChildEnd::Text() const {
  if (!Killed.empty()) return Killed;
  if (!Waited) return "not waited for";
  if (WIFEXITED(Status)) return "exit " + std::to_string(WEXITSTATUS(Status));
  if (WIFSIGNALED(Status)) return "signal " + std::to_string(WTERMSIG(Status));
  return "status " + std::to_string(Status);
}

namespace {

// Ends Pid's process group for Why and reaps Pid into End.
void KillChildGroup(int Pid, const char* Why, ChildEnd& End) {
  End.Killed = Why;
  kill(-Pid, SIGKILL);
  kill(Pid, SIGKILL);
}

// Reaps Pid when it has ended (Block: waits), filling End; true when reaped.
bool Reap(int Pid, bool Block, ChildEnd& End) {
  struct rusage usage {};
  int status = 0;
  pid_t r;
  do {
    r = wait4(Pid, &status, Block ? 0 : WNOHANG, &usage);
  } while (r < 0 && errno == EINTR);
  if (r != Pid) return false;
  End.Status = status;
  End.Waited = true;
  End.PeakKB = usage.ru_maxrss;
  // What the group's leader started and left behind ends with it.
  kill(-Pid, SIGKILL);
  return true;
}

}  // namespace

ChildEnd WaitForChild(int Pid, int TimeoutSeconds, std::size_t MemoryMB) {
  ChildEnd end;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
  while (!Reap(Pid, false, end)) {
    if (std::chrono::steady_clock::now() >= deadline) KillChildGroup(Pid, "timed out", end);
    else if (ResidentMB(Pid) > MemoryMB) KillChildGroup(Pid, "over the memory bound", end);
    if (!end.Killed.empty()) {
      Reap(Pid, true, end);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return end;
}

namespace {

// The file a program name runs: itself when it holds a '/', else the first executable of that name
// on PATH; "" when there is none.
std::string ProgramFile(const std::string& Name) {
  if (Name.find('/') != std::string::npos) return Name;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + Name;
    struct stat info {};
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0) return file;
  }
  return {};
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                   int timeout_seconds) {
  ToolResult result;
  if (argv.empty()) return result;
  static const bool debianPython = access("/usr/bin/python3", X_OK) == 0;
  const std::string program = debianPython && argv[0] == "python3" ? std::string("/usr/bin/python3") : ProgramFile(argv[0]);
  if (program.empty()) return result;
  const std::size_t memoryMB = ChildMemoryMB();
  // A sanitized program reserves terabytes of address space: it is watched by its resident memory
  // instead, also when a wrapper (env, timeout, sh) starts it and passes the limit on.
  bool addressSpace = !IsSanitizedProgram(program);
  for (std::size_t i = 1; addressSpace && i < argv.size(); ++i)
    if (argv[i].find('/') != std::string::npos && access(argv[i].c_str(), X_OK) == 0 && IsSanitizedProgram(argv[i]))
      addressSpace = false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  args[0] = const_cast<char*>(program.c_str());
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC)) return result;
  if (pipe2(out_pipe, O_CLOEXEC)) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC)) {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until the program runs.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    BoundThisChild(memoryMB, addressSpace);
    execv(program.c_str(), args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  setpgid(pid, pid);
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  if (stdin_bytes.empty()) { close(in_pipe[1]); in_pipe[1] = -1; }
  else fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  ChildEnd end;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_pipe[1] >= 0) fds[n++] = {in_pipe[1], POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      KillChildGroup(pid, "timed out", end);
      break;
    }
    if (ResidentMB(pid) > memoryMB) {
      KillChildGroup(pid, "over the memory bound", end);
      break;
    }
    // Woken at least every 50 ms to look at the child's memory.
    const int ready = poll(fds, n, static_cast<int>(std::min<long long>(left, 50)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; ready > 0 && i < n; ++i) {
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
  // The pipes closed: the program ends soon (or left a descendant holding them, killed with it);
  // its wait has what is left of the deadline and the same memory bound.
  if (end.Killed.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()).count();
    end = WaitForChild(pid, static_cast<int>(std::max<long long>(1, left)), memoryMB);
  } else {
    Reap(pid, true, end);
  }
  result.killed = end.Killed;
  const int status = end.Status;
  result.exit_code = !end.Waited ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!end.Killed.empty()) result.err += "\n[" + argv[0] + " " + end.Killed + "]\n";
  return result;
}

std::string Sha256Hex(const void* Data, size_t Size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(Data, Size, digest, &length, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 failed");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

namespace {

// The digest of a file's bytes, remembered by path, size and time for the life of the process.
std::string FileDigest(const std::string& Path, const struct stat& Info) {
  static std::mutex lock;
  static std::unordered_map<std::string, std::string> known;
  const std::string id = Path + '\0' + std::to_string(Info.st_size) + '\0' + std::to_string(Info.st_mtim.tv_sec) + '.' +
                         std::to_string(Info.st_mtim.tv_nsec);
  {
    std::lock_guard<std::mutex> hold(lock);
    if (auto it = known.find(id); it != known.end()) return it->second;
  }
  const std::string bytes = ReadFileBytes(Path);
  const std::string digest = Sha256Hex(bytes.data(), bytes.size());
  std::lock_guard<std::mutex> hold(lock);
  known[id] = digest;
  return digest;
}

// Where a program name leads on PATH (the name itself when it holds a slash or is not found).
std::string ProgramPath(const std::string& Program) {
  if (Program.find('/') != std::string::npos) return Program;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + Program).c_str(), X_OK) == 0) return dir + "/" + Program;
  return Program;
}

void Replace(std::string& Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
}

}  // namespace

namespace {

// Files an oracle writes (page pictures above all) are kept deflated: a white page at 72 dpi is a
// megabyte of pixels and a few kilobytes deflated, and a full run keeps thousands of them.
bool KeepDeflated(const std::filesystem::path& From, const std::filesystem::path& To) {
  const std::string raw = ReadFileBytes(From);
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size_t(size) + 8, '\0');
  for (int i = 0; i < 8; ++i) packed[size_t(i)] = char((uint64_t(raw.size()) >> (8 * i)) & 0xFF);
  if (compress2(reinterpret_cast<Bytef*>(packed.data() + 8), &size, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), 1) != Z_OK)
    return false;
  packed.resize(size_t(size) + 8);
  WriteFileBytes(To, packed);
  return true;
}

bool RestoreDeflated(const std::filesystem::path& From, const std::filesystem::path& To) {
  const std::string packed = ReadFileBytes(From);
  if (packed.size() < 8) return false;
  uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= uint64_t(uint8_t(packed[size_t(i)])) << (8 * i);
  if (length > (uint64_t(1) << 32)) return false;
  std::string raw(size_t(length), '\0');
  uLongf size = uLongf(length);
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(packed.data() + 8),
                 uLong(packed.size() - 8)) != Z_OK ||
      size != length)
    return false;
  WriteFileBytes(To, raw);
  return true;
}

}  // namespace

ToolResult RunOracle(const std::vector<std::string>& argv, const std::filesystem::path& OutDir, int timeout_seconds) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(ORV_BINARY_DIR) / "oracle-cache";
  if (const char* env = std::getenv("ORV_ORACLE_CACHE")) root = env;
  if (argv.empty() || root == "off") return RunTool(argv, {}, timeout_seconds);

  // The key: the program as installed, then every argument, files by their contents.
  std::string material = "orvtest oracle 2";
  const std::string program = ProgramPath(argv[0]);
  struct stat info {};
  if (stat(program.c_str(), &info) != 0) return RunTool(argv, {}, timeout_seconds);
  material += '\0' + program + '\0' + std::to_string(info.st_size) + '\0' + std::to_string(info.st_mtim.tv_sec) + '.' +
              std::to_string(info.st_mtim.tv_nsec);
  // What else shapes a tool's answer: the fonts it finds (fontconfig rewrites its cache folder
  // when fonts come or go) and the environment that chooses fonts, language and time zone.
  if (stat("/var/cache/fontconfig", &info) == 0)
    material += '\0' + ("fonts " + std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec));
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG", "TZ"})
    if (const char* value = std::getenv(name)) material += '\0' + (name + ("=" + std::string(value)));
  const std::string outDir = OutDir.empty() ? std::string() : OutDir.string();
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string arg = argv[i];
    if (!outDir.empty() && arg.find(outDir) != std::string::npos) {
      Replace(arg, outDir, "\x01out");
    } else if (stat(arg.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      arg = "\x02" "file " + FileDigest(arg, info);
    }
    material += '\0' + arg;
  }
  const std::string key = Sha256Hex(material.data(), material.size());
  const fs::path entry = root / key.substr(0, 2) / key;
  std::error_code ec;

  // A kept result: "exit N out N err N\n", the two outputs, and the files in files/.
  const auto keptResult = [&]() -> std::optional<ToolResult> {
    const std::string kept = ReadFileBytes(entry / "result");
    int code = -1, used = 0;
    size_t outSize = 0, errSize = 0;
    if (kept.empty() || std::sscanf(kept.c_str(), "exit %d out %zu err %zu\n%n", &code, &outSize, &errSize, &used) != 3 ||
        used <= 0 || kept.size() != size_t(used) + outSize + errSize)
      return std::nullopt;
    bool copied = true;
    std::error_code listed;
    if (!outDir.empty())
      for (const auto& file : fs::directory_iterator(entry / "files", listed))
        copied = copied && RestoreDeflated(file.path(), OutDir / file.path().filename());
    if (!copied || listed) return std::nullopt;
    ToolResult result;
    result.exit_code = code;
    result.out = kept.substr(size_t(used), outSize);
    result.err = kept.substr(size_t(used) + outSize, errSize);
    return result;
  };
  if (std::optional<ToolResult> kept = keptResult()) return *kept;
  // The corpus sweeps run side by side and walk the corpus in the same order: a question being
  // answered for another test is waited for (the lock goes with its holder, also when it is
  // killed) instead of being asked again at the same time.
  fs::create_directories(root / "locks", ec);
  const int lock = open((root / "locks" / key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct TUnlock {
    int Fd;
    ~TUnlock() {
      if (Fd >= 0) close(Fd);
    }
  } unlock{lock};
  if (lock >= 0) {
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (std::optional<ToolResult> kept = keptResult()) return *kept;
  }

  std::map<std::string, fs::file_time_type> before;
  if (!outDir.empty())
    for (const auto& file : fs::directory_iterator(OutDir, ec)) before[file.path().filename().string()] = file.last_write_time(ec);
  const ToolResult result = RunTool(argv, {}, timeout_seconds);
  if (result.exit_code < 0 || result.exit_code >= 128) return result;

  // Written whole into a folder of its own and renamed, so that readers never see half an entry;
  // when another process kept the same result first, its entry stays.
  static int serial = 0;
  const fs::path temp = root / "tmp" / (key + "." + std::to_string(getpid()) + "." + std::to_string(++serial));
  try {
    fs::create_directories(temp / "files");
    if (!outDir.empty())
      for (const auto& file : fs::directory_iterator(OutDir)) {
        const std::string name = file.path().filename().string();
        auto was = before.find(name);
        if (file.is_regular_file() && (was == before.end() || was->second != file.last_write_time()) &&
            !KeepDeflated(file.path(), temp / "files" / name))
          throw std::runtime_error("cannot keep " + name);
      }
    WriteFileBytes(temp / "result", "exit " + std::to_string(result.exit_code) + " out " + std::to_string(result.out.size()) +
                                        " err " + std::to_string(result.err.size()) + "\n" + result.out + result.err);
    fs::create_directories(entry.parent_path());
    fs::rename(temp, entry);
  } catch (...) {
  }
  fs::remove_all(temp, ec);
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

int CorpusShare() {
  static const int share = [] {
    const char* env = std::getenv("ORV_CORPUS_SHARE");
    if (env == nullptr || *env == '\0' || std::string(env) == "all") return 1;
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (*end != '\0' || n < 1 || n > 64) {
      std::fprintf(stderr, "ORV_CORPUS_SHARE=%s: a number from 1 to 64 or \"all\" is expected; every file is compared\n", env);
      return 1;
    }
    return int(n);
  }();
  return share;
}

bool InCorpusShare(const CorpusEntry& Entry) {
  const int share = CorpusShare();
  if (share <= 1) return true;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a of the name below the corpus folder
  for (unsigned char c : Entry.file) hash = (hash ^ c) * 1099511628211ull;
  return hash % uint64_t(share) == 0;
}

std::vector<CorpusEntry> ComparedCorpus() {
  std::vector<CorpusEntry> all = CorpusManifest();
  if (CorpusShare() <= 1) return all;
  std::vector<CorpusEntry> share;
  for (auto& e : all)
    if (InCorpusShare(e)) share.push_back(std::move(e));
  std::printf("Comparing one corpus file in %d (ORV_CORPUS_SHARE): %zu of %zu files\n", CorpusShare(), share.size(),
              all.size());
  return share;
}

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

// A P5 or P6 picture with 255 as its largest value, read in place: its samples are turned into
// grey as they are compared (a copy of a large page as grey numbers would cost more than the
// comparison).
struct TGreyPnm {
  std::string Data;
  const unsigned char* Samples = nullptr;
  size_t Width = 0, Height = 0;
  int Channels = 0;
  double Grey(size_t Index) const {
    const unsigned char* p = Samples + Index * size_t(Channels);
    return Channels == 1 ? p[0] : (double(p[0]) + double(p[1]) + double(p[2])) / 3.0;
  }
};

// False when the file is not such a picture.
bool ReadGreyPnm(const std::filesystem::path& Path, TGreyPnm& Picture) {
  Picture.Data = ReadFileBytes(Path);
  const std::string& data = Picture.Data;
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
  const size_t width = std::strtoul(fields[1].c_str(), nullptr, 10);
  const size_t height = std::strtoul(fields[2].c_str(), nullptr, 10);
  if (width == 0 || height == 0 || width > 100000 || height > 100000 || pos > n ||
      (n - pos) / size_t(channels) / width < height)
    return false;
  Picture.Width = width;
  Picture.Height = height;
  Picture.Channels = channels;
  Picture.Samples = reinterpret_cast<const unsigned char*>(data.data() + pos);
  return true;
}

}  // namespace

namespace {

// Calls Each(difference) for every pixel of the common size of two grey pictures; false when a
// picture cannot be read or the sizes differ by more than 2 px.
template <typename F>
bool ForEachGreyDifference(const std::filesystem::path& A, const std::filesystem::path& B, F Each) {
  TGreyPnm a, b;
  if (!ReadGreyPnm(A, a) || !ReadGreyPnm(B, b)) return false;
  auto far = [](size_t x, size_t y) { return (x > y ? x - y : y - x) > 2; };
  if (far(a.Width, b.Width) || far(a.Height, b.Height)) return false;
  const size_t w = std::min(a.Width, b.Width), h = std::min(a.Height, b.Height);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) Each(a.Grey(y * a.Width + x) - b.Grey(y * b.Width + x));
  return w * h > 0;
}

}  // namespace

bool GreyDifference(const std::filesystem::path& A, const std::filesystem::path& B, double& Mean, double& FarShare) {
  double sum = 0, far = 0, count = 0;
  if (!ForEachGreyDifference(A, B, [&](double D) {
        sum += std::abs(D);
        far += std::abs(D) > 64;
        ++count;
      }))
    return false;
  Mean = sum / count;
  FarShare = far / count;
  return true;
}

double PixCmpHere(const std::filesystem::path& A, const std::filesystem::path& B) {
  double sum = 0, count = 0;
  if (!ForEachGreyDifference(A, B, [&](double D) {
        sum += D * D;
        ++count;
      }))
    return -1;
  const double mse = sum / count;
  const double db = mse == 0 ? 99.0 : std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse));
  return std::round(db * 100) / 100;
}

namespace {

// The words of a text file as textcmp.py counts them, or false when the file cannot be read.
bool MeasureWords(const std::filesystem::path& Path, std::map<std::u16string, long>& Words, long& Count) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  // UTF-8 to UTF-16, each maximal invalid subsequence replaced by U+FFFD (Python's "replace").
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), int32_t(bytes.size()), 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::u16string text(size_t(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), length, nullptr, bytes.data(), int32_t(bytes.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status)) return false;
  std::u16string normal(text.size() * 2 + 16, u'\0');
  for (;;) {
    status = U_ZERO_ERROR;
    const int32_t n = unorm2_normalize(nfkc, text.data(), int32_t(text.size()), normal.data(), int32_t(normal.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      normal.resize(size_t(n));
      continue;
    }
    if (U_FAILURE(status)) return false;
    normal.resize(size_t(n));
    break;
  }
  // Python's str.split(): the characters for which str.isspace() holds (all in the BMP).
  auto space = [](char16_t c) {
    return (c >= 9 && c <= 13) || (c >= 28 && c <= 32) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  };
  Count = 0;
  size_t at = 0;
  while (at < normal.size()) {
    while (at < normal.size() && space(normal[at])) ++at;
    const size_t start = at;
    while (at < normal.size() && !space(normal[at])) ++at;
    if (at > start) {
      ++Words[normal.substr(start, at - start)];
      ++Count;
    }
  }
  return true;
}

}  // namespace

double TextCmpHere(const std::filesystem::path& A, const std::filesystem::path& B) {
  std::map<std::u16string, long> a, b;
  long na = 0, nb = 0;
  if (!MeasureWords(A, a, na) || !MeasureWords(B, b, nb)) return -1;
  if (na == 0 && nb == 0) return 1.0;
  long common = 0;
  for (const auto& [word, count] : a)
    if (auto it = b.find(word); it != b.end()) common += std::min(count, it->second);
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.2f", 2.0 * double(common) / double(na + nb));
  return std::atof(printed);
}

int WordCount(const std::string& Text) {
  std::istringstream In(Text);
  std::string W;
  int N = 0;
  while (In >> W) ++N;
  return N;
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace orvtest
