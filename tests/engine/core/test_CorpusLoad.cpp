// The public corpus through whole-file loading. Every file is loaded (and every object parsed) by
// the loader tool in child processes with a time limit per file, a few at a time, so that a crash,
// a sanitizer report or a hang shows as a failure naming the file. For the files that qpdf and pdfinfo both open with
// the same page count, without encryption and without rebuilding their cross-reference, the load
// must succeed and every object that qpdf's cross-reference lists must be there with the kind of
// value qpdf reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

using orvtest::CorpusEntry;

constexpr int kFileSeconds = 180;  // per file, loading and parsing every object, under the sanitizers on a busy machine

// Qualifying files that load differently here because of a rule of another unit, with the reason.
const std::map<std::string, std::string> kKnownDifferences = {
    {"qpdf/indirect-r-arg.pdf",
     "its catalog holds \"/X 1 0 R 0 R\": the object parser ends a dictionary at a key that is not a "
     "name, so /Pages is lost and the file has no pages root"},
};

bool MustLoad(const CorpusEntry& E) {
  if (kKnownDifferences.count(E.file)) return false;
  return !E.encrypted && E.qpdf_pages >= 0 && E.qpdf_pages == E.pdfinfo_pages && !E.qpdf_rebuilt;
}

// ---- qpdf as oracle ------------------------------------------------------------------------------

// Kinds of the indirect objects in qpdf's JSON output (version 2), keyed by (number, generation).
// A small reader of exactly what is needed: it walks the JSON values and classifies the value of
// each "obj:N G R" key of the "qpdf" array's second element.
class TQpdfJsonKinds {
 public:
  explicit TQpdfJsonKinds(const std::string& Text) : s_(Text) {}

  bool Read(std::map<std::pair<int, int>, char>& Kinds) {
    bool found = false;
    const bool ok = Members([&](const std::string& Key) {
      if (Key != "qpdf") return SkipValue(), true;
      // [ information, { "obj:N G R": ..., ... } ]
      if (!Eat('[')) return false;
      SkipValue();
      Ws();
      if (!Eat(',')) return false;
      Ws();
      found = Members([&](const std::string& Object) {
        int n = 0, g = 0;
        if (std::sscanf(Object.c_str(), "obj:%d %d R", &n, &g) == 2) Kinds[{n, g}] = EntryKind();
        else SkipValue();
        return true;
      });
      Ws();
      while (Eat(',')) SkipValue(), Ws();
      return found && Eat(']');
    });
    return ok && found;
  }

 private:
  // Calls Member(key) for each member of the object at the position, with the position on the
  // member's value; Member consumes the value.
  template <class F>
  bool Members(F Member) {
    Ws();
    if (!Eat('{')) return false;
    while (true) {
      Ws();
      if (Eat('}')) return true;
      if (i_ >= s_.size()) return false;
      const std::string key = String();
      Ws();
      if (!Eat(':')) return false;
      Ws();
      if (!Member(key)) return false;
      Ws();
      Eat(',');
    }
  }
  // {"value": V} or {"stream": {...}}.
  char EntryKind() {
    char kind = '?';
    Members([&](const std::string& Key) {
      if (Key == "stream") kind = 'S', SkipValue();
      else if (Key == "value") kind = ValueKind();
      else SkipValue();
      return true;
    });
    return kind;
  }
  char ValueKind() {
    const char c = i_ < s_.size() ? s_[i_] : 0;
    if (c == '{') return SkipValue(), 'D';
    if (c == '[') return SkipValue(), 'A';
    if (c == 't' || c == 'f') return SkipValue(), 'B';
    if (c == 'n') return SkipValue(), '0';
    if (c == '"') {
      const std::string v = String();
      if (!v.empty() && v[0] == '/') return 'N';
      int a = 0, b = 0;
      char r = 0;
      if (std::sscanf(v.c_str(), "%d %d %c", &a, &b, &r) == 3 && r == 'R' && v.back() == 'R') return 'I';
      return 's';
    }
    SkipValue();
    return 'n';
  }
  void SkipValue() {
    Ws();
    if (i_ >= s_.size()) return;
    const char c = s_[i_];
    if (c == '"') {
      String();
      return;
    }
    if (c == '{' || c == '[') {
      int depth = 0;
      while (i_ < s_.size()) {
        const char d = s_[i_];
        if (d == '"') {
          String();
          continue;
        }
        if (d == '{' || d == '[') {
          ++depth;
        } else if (d == '}' || d == ']') {
          if (--depth == 0) {
            ++i_;
            return;
          }
        }
        ++i_;
      }
      return;
    }
    while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' &&
           !std::isspace(static_cast<unsigned char>(s_[i_])))
      ++i_;
  }
  std::string String() {
    std::string out;
    if (!Eat('"')) return out;
    while (i_ < s_.size() && s_[i_] != '"') {
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
      out += s_[i_++];
    }
    ++i_;
    return out;
  }
  void Ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool Eat(char C) {
    if (i_ < s_.size() && s_[i_] == C) {
      ++i_;
      return true;
    }
    return false;
  }

  const std::string& s_;
  size_t i_ = 0;
};

struct TQpdfXRef {
  int Number, Generation;
  bool Compressed;
  int64_t Offset;
};

std::vector<TQpdfXRef> QpdfXRef(const std::string& Path, const std::string& Password) {
  std::vector<std::string> argv = {"qpdf", "--show-xref"};
  if (!Password.empty()) argv.push_back("--password=" + Password);
  argv.push_back(Path);
  std::vector<TQpdfXRef> out;
  std::istringstream lines(orvtest::RunOracle(argv, {}, 120).out);
  for (std::string line; std::getline(lines, line);) {
    TQpdfXRef x{};
    long long off = 0;
    int stream = 0, index = 0;
    if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %lld", &x.Number, &x.Generation, &off) == 3) {
      x.Offset = off;
      out.push_back(x);
    } else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %d, index = %d", &x.Number, &x.Generation, &stream,
                           &index) == 4) {
      x.Compressed = true;
      out.push_back(x);
    }
  }
  return out;
}

// Whether the file holds the header "N G obj" at Offset (after white space). An entry that does
// not is one qpdf finds only by scanning the file, which the loader does not do.
bool HeaderAt(const std::string& Bytes, int64_t Offset, int N, int G) {
  if (Offset <= 0 || Offset >= static_cast<int64_t>(Bytes.size())) return false;
  size_t p = static_cast<size_t>(Offset);
  while (p < Bytes.size() && std::isspace(static_cast<unsigned char>(Bytes[p]))) ++p;
  const std::string head = std::to_string(N) + " " + std::to_string(G) + " obj";
  return Bytes.compare(p, head.size(), head) == 0;
}

// ---- Loading in child processes ------------------------------------------------------------------

struct TLoadReport {
  bool Finished = false;  // the loader reported the file to its end
  std::string Failure;    // what happened otherwise
  int Result = -1;
  std::map<int, std::pair<int, char>> Objects;  // number -> (generation, kind)
};

std::string LoaderPath() { return std::string(ORV_BINARY_DIR) + "/tools/orvload"; }

// Loads a batch of files with the loader tool; a file that does not finish (a crash, a sanitizer
// report, the time limit) ends the run, and the files after it run again.
void LoadBatch(const std::vector<CorpusEntry>& Entries, std::vector<size_t> Batch, std::vector<TLoadReport>& Reports) {
  while (!Batch.empty()) {
    std::vector<std::string> argv = {LoaderPath(), "--objects", "--time-limit=" + std::to_string(kFileSeconds)};
    for (size_t i : Batch) {
      argv.push_back("--password=" + Entries[i].password);
      argv.push_back(Entries[i].Path().string());
    }
    const auto run = orvtest::RunTool(argv, {}, kFileSeconds * static_cast<int>(Batch.size()) + 60);
    std::istringstream lines(run.out);
    size_t done = 0;
    TLoadReport* current = nullptr;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("file ", 0) == 0) {
        current = done < Batch.size() ? &Reports[Batch[done]] : nullptr;
      } else if (!current) {
        continue;
      } else if (line.rfind("result ", 0) == 0) {
        current->Result = std::atoi(line.c_str() + 7);
      } else if (line == "end") {
        current->Finished = true;
        ++done;
        current = nullptr;
      } else {
        int n = 0, g = 0;
        char k = 0;
        if (std::sscanf(line.c_str(), "%d %d %c", &n, &g, &k) == 3) current->Objects[n] = {g, k};
      }
    }
    if (done >= Batch.size()) return;
    // The file being loaded when the run ended is the culprit.
    Reports[Batch[done]].Failure = "loader ended with " + std::to_string(run.exit_code) + ": " + run.err.substr(0, 3000);
    Batch.erase(Batch.begin(), Batch.begin() + static_cast<std::ptrdiff_t>(done) + 1);
  }
}

// Compares a loaded file with qpdf: every object of qpdf's cross-reference whose entry holds the
// object's header (or lies in an object stream) must be here with the kind of value qpdf reads.
std::string CompareWithQpdf(const CorpusEntry& E, const TLoadReport& R) {
  const std::string path = E.Path().string();
  std::vector<std::string> argv = {"qpdf", "--json=2", "--json-key=qpdf"};
  if (!E.password.empty()) argv.push_back("--password=" + E.password);
  argv.push_back(path);
  std::map<std::pair<int, int>, char> kinds;
  if (!TQpdfJsonKinds(orvtest::RunOracle(argv, {}, 120).out).Read(kinds)) return "qpdf's JSON did not read\n";
  // Objects whose kind differs; qpdf's cross-reference is asked only when there are any.
  std::map<std::pair<int, int>, char> differing;
  for (const auto& [key, theirs] : kinds) {
    auto it = R.Objects.find(key.first);
    const char ours = it == R.Objects.end() ? '-' : it->second.second;
    if (it != R.Objects.end() && it->second.first != key.second) continue;  // checked below
    if (ours != theirs) differing[key] = theirs;
  }
  for (const auto& [number, ours] : R.Objects) {
    auto k = kinds.find({number, ours.first});
    if (k == kinds.end()) continue;
    if (k->second != ours.second) differing[k->first] = k->second;
  }
  if (differing.empty()) return {};

  const std::string bytes = orvtest::ReadFileBytes(E.Path());
  std::string problems;
  for (const TQpdfXRef& x : QpdfXRef(path, E.password)) {
    if (!x.Compressed && !HeaderAt(bytes, x.Offset, x.Number, x.Generation)) continue;
    auto it = R.Objects.find(x.Number);
    if (it == R.Objects.end()) {
      problems += "object " + std::to_string(x.Number) + " missing\n";
      continue;
    }
    const auto [gen, kind] = it->second;
    // Several generations of one number: the newest section's entry wins.
    if (gen != x.Generation) continue;
    auto k = differing.find({x.Number, x.Generation});
    if (k == differing.end()) continue;
    // A number written against "endobj" ("20184endobj") is a number here and a string to qpdf.
    if (kind == 'n' && k->second == 's') {
      const size_t p = bytes.find("endobj", static_cast<size_t>(x.Offset));
      if (p != std::string::npos && p > 0 && std::isdigit(static_cast<unsigned char>(bytes[p - 1]))) continue;
    }
    problems += "object " + std::to_string(x.Number) + ": kind " + kind + ", qpdf " + k->second + "\n";
  }
  return problems;
}

// Runs Work(i) for i in 0..Count-1 on a few threads.
template <class F>
void ParallelFor(size_t Count, size_t Step, F Work) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  const unsigned hw = orvtest::UsableProcessors();
  const unsigned jobs = std::clamp(hw / 2, 2u, 4u);
  for (unsigned t = 0; t < jobs; ++t)
    threads.emplace_back([&] {
      for (size_t i = next.fetch_add(Step); i < Count; i = next.fetch_add(Step)) Work(i, std::min(Count, i + Step));
    });
  for (auto& t : threads) t.join();
}

TEST(CorpusLoad, EveryFileLoadsOrFailsCleanlyAndQualifyingFilesMatchQpdf) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("qpdf");
  ASSERT_EQ(access(LoaderPath().c_str(), X_OK), 0) << "the loader tool is not built: " << LoaderPath();
  const std::vector<CorpusEntry> entries = orvtest::CorpusManifest();
  ASSERT_FALSE(entries.empty());

  // Every file, in batches, in child processes.
  std::vector<TLoadReport> reports(entries.size());
  ParallelFor(entries.size(), 8, [&](size_t From, size_t To) {
    std::vector<size_t> batch;
    for (size_t i = From; i < To; ++i) batch.push_back(i);
    LoadBatch(entries, batch, reports);
  });

  // The qualifying files against qpdf.
  std::vector<std::string> problems(entries.size());
  ParallelFor(entries.size(), 1, [&](size_t From, size_t) {
    if (MustLoad(entries[From]) && reports[From].Finished && reports[From].Result == 0)
      problems[From] = CompareWithQpdf(entries[From], reports[From]);
  });

  int mustLoad = 0, loaded = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TLoadReport& r = reports[i];
    EXPECT_TRUE(r.Finished) << entries[i].file << ": " << r.Failure;
    if (!MustLoad(entries[i]) || !r.Finished) continue;
    ++mustLoad;
    loaded += r.Result == 0;
    EXPECT_EQ(r.Result, 0) << entries[i].file << " did not load";
    EXPECT_EQ(problems[i], "") << entries[i].file;
  }
  std::printf("%zu files, %d qualifying, %d of them loaded\n", entries.size(), mustLoad, loaded);
  for (const auto& [file, reason] : kKnownDifferences) std::printf("known difference: %s: %s\n", file.c_str(), reason.c_str());
}

}  // namespace
