// Loading benchmarks of the whole-file document.
//
// XRefStreamFile/MB: a file of MB megabytes whose cross-reference is one stream without /Index
// (the common form); loading must cost time proportional to the file, so bytes per second stay
// flat as the size grows. XRefStreamFirst/MB: the same with the stream right after the header (as
// in linearized files), where reading growing windows from the stream's start to the end of the
// file would cost time quadratic in the size. ReadXRefOnly/MB: the cross-reference reader alone.
// LoadAndParse/MB parses every object as well.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFXRefReader.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

namespace {

// A file of about Megabytes MB; its cross-reference stream at the end (as most writers put it),
// or with First right after the header (as in a linearized file).
const std::string& GeneratedFile(int64_t Megabytes, bool First = false) {
  static std::map<std::pair<int64_t, bool>, std::string> files;
  auto it = files.find({Megabytes, First});
  if (it != files.end()) return it->second;
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  const std::string filler(200, 'f');
  const int64_t objects = Megabytes * 1024 * 1024 / 230;
  for (int64_t n = 3; n < objects; ++n) b.Add(static_cast<int32_t>(n), "(" + filler + ")");
  return files[{Megabytes, First}] = First ? b.WithXRefStreamFirst("/Root 1 0 R") : b.WithXRefStream("/Root 1 0 R");
}

void XRefStreamFile(benchmark::State& State) {
  const std::string& file = GeneratedFile(State.range(0));
  for (auto _ : State) {
    TPDFDocument doc;
    if (doc.LoadFromString(file) != TPDFDocument::LoadOk) State.SkipWithError("the file did not load");
    benchmark::DoNotOptimize(doc.IndObjects.size());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(file.size()));
}

void XRefStreamFirst(benchmark::State& State) {
  const std::string& file = GeneratedFile(State.range(0), true);
  for (auto _ : State) {
    TPDFDocument doc;
    if (doc.LoadFromString(file) != TPDFDocument::LoadOk) State.SkipWithError("the file did not load");
    benchmark::DoNotOptimize(doc.IndObjects.size());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(file.size()));
}

void ReadXRefOnly(benchmark::State& State) {
  const std::string& file = GeneratedFile(State.range(0));
  for (auto _ : State) {
    TPDFByteViewStream stream(file);
    TPDFXRefReader reader(stream);
    int64_t entries = 0;
    reader.OnEntry = [&](int64_t, int64_t, char, int64_t) { ++entries; };
    benchmark::DoNotOptimize(reader.ReadXRef(reader.FindStartXRef()));
    benchmark::DoNotOptimize(entries);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(file.size()));
}

void LoadAndParse(benchmark::State& State) {
  const std::string& file = GeneratedFile(State.range(0));
  for (auto _ : State) {
    TPDFDocument doc;
    doc.LoadFromString(file);
    for (auto& obj : doc.IndObjects) benchmark::DoNotOptimize(obj->GetParsed());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(file.size()));
}

BENCHMARK(XRefStreamFile)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(XRefStreamFirst)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadXRefOnly)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAndParse)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
