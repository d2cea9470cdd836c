// pdfdriver: a command-line driver over the engine interface, for benchmarks and shell checks.
//
//   pdfdriver pages FILE [--password PW]     prints the page count
//   pdfdriver save IN OUT [--password PW]    opens IN and writes it to OUT
//   pdfdriver render FILE PAGE DPI OUT [--format N] [--password PW]
//                                            renders page PAGE (1-based) at DPI dots per inch
//                                            through the engine interface and writes it in
//                                            format N (default 5, PNG; 0 BMP, 1 JPEG, 4 EPS,
//                                            6 GIF, 7 TIFF, 9 HTML5 canvas, 10 Group 4 TIFF)
//
// On failure it prints "error CODE" (the engine's last error code) on standard error and exits
// with 1; a usage error exits with 2.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFDocument.h"
#include "platform/Stream.h"

namespace {

int Usage() {
  std::fputs(
      "usage: pdfdriver pages FILE [--password PW]\n"
      "       pdfdriver save IN OUT [--password PW]\n"
      "       pdfdriver render FILE PAGE DPI OUT [--format N] [--password PW]\n"
      "A test driver, not a product feature. A password given on the command line is visible to\n"
      "other local users (process lists, shell history): use it only with test files.\n",
      stderr);
  return 2;
}

int Failure(const TOrvelPDF& Engine, const std::string& What) {
  std::fprintf(stderr, "pdfdriver: %s\nerror %d\n", What.c_str(), static_cast<int>(Engine.LastErrorCode()));
  return 1;
}

// Error codes of the render command besides the engine's own open codes.
constexpr int kNoPage = 401;      // the page does not exist or cannot be drawn
constexpr int kNotWritten = 403;  // the PNG file was not written

int RenderFailure(int Code, const std::string& What) {
  std::fprintf(stderr, "pdfdriver: %s\nerror %d\n", What.c_str(), Code);
  return 1;
}

int Render(TOrvelPDF& Engine, const std::vector<std::string>& Args, const std::u16string& Password,
           int32_t Format) {
  if (!Engine.OpenFile(NativeToPath(Args[0]), Password)) {
    // The engine's code when it gave one, else "input not opened".
    const int code = static_cast<int>(Engine.LastErrorCode());
    return RenderFailure(code != 0 ? code : kNoPage, "cannot open " + Args[0]);
  }
  const double pageNumber = StrToFloatPDF(Args[1]);
  const double dpi = StrToFloatPDF(Args[2]);
  if (!(pageNumber >= 1) || pageNumber > Engine.CountPages() || pageNumber != std::floor(pageNumber))
    return RenderFailure(kNoPage, "no page " + Args[1]);
  if (!(dpi > 0) || dpi > 10000) return RenderFailure(kNoPage, "resolution out of range: " + Args[2]);
  plat::TMemoryStream image;
  if (!Engine.RenderPageAsImageStream(dpi, static_cast<int32_t>(pageNumber), Format, image))
    return RenderFailure(kNoPage, Engine.RenderReport.empty() ? "the page cannot be drawn" : Engine.RenderReport);
  if (!Engine.RenderReport.empty()) std::fprintf(stderr, "pdfdriver: %s\n", Engine.RenderReport.c_str());
  std::ofstream out(Args[3], std::ios::binary | std::ios::trunc);
  out.write(image.Memory(), static_cast<std::streamsize>(image.Bytes().size()));
  out.close();
  if (!out) return RenderFailure(kNotWritten, "cannot write " + Args[3]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::u16string password;
  std::string command;
  int32_t format = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--password") {
      if (++i >= argc) return Usage();
      password = UTF8ToWide(argv[i]);
    } else if (arg == "--format") {
      if (++i >= argc) return Usage();
      const double f = StrToFloatPDF(argv[i]);
      if (!(f >= 0 && f <= 10) || f != std::floor(f)) return Usage();
      format = static_cast<int32_t>(f);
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
  if (command == "render" && files.size() == 4) return Render(engine, files, password, format);
  return Usage();
}
