// orvsave: loads a PDF file with the whole-file document and saves it as a new file. Used by the
// saving benchmark and for looking at single files by hand.
//
//   orvsave [--password=P] [--repeat=N] in.pdf out.pdf
//
// Prints "load R MS" (load result and milliseconds to read and load the file) and "save OK MS"
// (milliseconds to save the file); with --repeat the load and save run N times and the times are
// totals. Exit code 0 when the file loaded and saved, 1 when it did not, 2 on a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFWideFileStream.h"
#include "engine/core/PDFDocument.h"

int main(int argc, char** argv) {
  std::string password, in, out;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--password=", 0) == 0) password = arg.substr(11);
    else if (arg.rfind("--repeat=", 0) == 0) repeat = std::max(1, std::atoi(arg.c_str() + 9));
    else if (in.empty()) in = arg;
    else if (out.empty()) out = arg;
    else in.clear();
  }
  if (in.empty() || out.empty()) {
    std::fprintf(stderr, "usage: orvsave [--password=P] [--repeat=N] in.pdf out.pdf\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration loadTime{}, saveTime{};
  int32_t result = 0;
  bool saved = false;
  for (int r = 0; r < repeat; ++r) {
    TPDFDocument doc;
    auto t0 = Clock::now();
    try {
      TOrvelPDFWideFileStream stream(NativeToPath(in), plat::fmOpenRead | plat::fmShareDenyWrite);
      result = doc.LoadFromStream(stream, NativeToPath(password));
    } catch (const std::exception&) {
      result = TPDFDocument::LoadDamaged;
    }
    auto t1 = Clock::now();
    loadTime += t1 - t0;
    if (result != TPDFDocument::LoadOk) break;
    saved = doc.SaveToFile(NativeToPath(out));
    saveTime += Clock::now() - t1;
    if (!saved) break;
  }
  auto ms = [](Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); };
  std::printf("load %d %.1f\n", result, ms(loadTime));
  if (result == TPDFDocument::LoadOk) std::printf("save %d %.1f\n", saved ? 1 : 0, ms(saveTime));
  return result == TPDFDocument::LoadOk && saved ? 0 : 1;
}
