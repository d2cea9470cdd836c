// pdfdriver: a command-line driver over the engine interface, for benchmarks and shell checks.
//
//   pdfdriver pages FILE [--password PW]     prints the page count
//   pdfdriver save IN OUT [--password PW]    opens IN and writes it to OUT
//
// On failure it prints "error CODE" (the engine's last error code) on standard error and exits
// with 1; a usage error exits with 2.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"

namespace {

int Usage() {
  std::fputs(
      "usage: pdfdriver pages FILE [--password PW]\n"
      "       pdfdriver save IN OUT [--password PW]\n"
      "A test driver, not a product feature. A password given on the command line is visible to\n"
      "other local users (process lists, shell history): use it only with test files.\n",
      stderr);
  return 2;
}

int Failure(const TOrvelPDF& Engine, const std::string& What) {
  std::fprintf(stderr, "pdfdriver: %s\nerror %d\n", What.c_str(), static_cast<int>(Engine.LastErrorCode()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::u16string password;
  std::string command;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--password") {
      if (++i >= argc) return Usage();
      password = UTF8ToWide(argv[i]);
    } else if (command.empty()) {
      command = arg;
    } else {
      files.push_back(arg);
    }
  }

  TOrvelPDF engine;
  if (command == "pages" && files.size() == 1) {
    if (!engine.OpenFile(NativeToPath(files[0]), password)) return Failure(engine, "cannot open " + files[0]);
    std::printf("%d\n", static_cast<int>(engine.CountPages()));
    return 0;
  }
  if (command == "save" && files.size() == 2) {
    if (!engine.OpenFile(NativeToPath(files[0]), password)) return Failure(engine, "cannot open " + files[0]);
    if (!engine.WriteFile(NativeToPath(files[1]))) return Failure(engine, "cannot write " + files[1]);
    return 0;
  }
  return Usage();
}
