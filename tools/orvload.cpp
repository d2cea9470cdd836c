// orvload: loads PDF files with the whole-file document, parses every indirect object and reports
// the outcome per file. Used by the corpus tests (in a child process, so that a crash or a hang
// names its file) and by the loading benchmarks.
//
//   orvload [--objects] [--time-limit=S] [--password=P] file...
//
// For each file: "file PATH", "result R MS" (load result and milliseconds to load and parse every
// object), with --objects one line "N G K" per object (K: the kind letter of its value, "?"
// when it has none), then "end". --password applies to the files after it. With --time-limit
// the process is ended by SIGALRM when one file takes longer than S seconds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/PDFDocument.h"

int main(int argc, char** argv) {
  bool objects = false;
  unsigned timeLimit = 0;
  std::u16string password;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--objects") {
      objects = true;
      continue;
    }
    if (arg.rfind("--time-limit=", 0) == 0) {
      timeLimit = static_cast<unsigned>(std::strtoul(arg.c_str() + 13, nullptr, 10));
      continue;
    }
    if (arg.rfind("--password=", 0) == 0) {
      password.assign(arg.begin() + 11, arg.end());
      continue;
    }
    std::ifstream in(arg, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("file %s\n", arg.c_str());
    std::fflush(stdout);
    if (timeLimit) alarm(timeLimit);
    const auto start = std::chrono::steady_clock::now();
    TPDFDocument doc;
    const int32_t result = doc.LoadFromString(std::move(bytes), password);
    std::string lines;
    for (size_t k = 0; k < doc.IndObjects.size(); ++k) {
      TPDFIndObj* obj = doc.IndObjects[k].get();
      TPDFObject* value = obj->GetParsed();
      if (value) (void)value->WriteToString();
      if (objects)
        lines += std::to_string(obj->Number) + " " + std::to_string(obj->Generation) + " " + (value ? value->Kind : '?') + "\n";
    }
    if (result == TPDFDocument::LoadOk) doc.LoadObjectTree(doc.GetRoot()->ObjectNumber);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (timeLimit) alarm(0);
    std::printf("result %d %.1f\n%send\n", result, ms, lines.c_str());
    std::fflush(stdout);
  }
  return 0;
}
