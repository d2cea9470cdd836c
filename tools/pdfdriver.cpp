// pdfdriver: a command-line driver over the engine interface, for benchmarks and shell checks.
//
//   pdfdriver pages FILE [--password PW]     prints the page count
//   pdfdriver save IN OUT [--password PW]    opens IN and writes it to OUT
//   pdfdriver current FILE [--password PW]   opens FILE, makes every page current in turn (as the
//                                            window's page keys do) and prints the number of
//                                            pages made current
//   pdfdriver render FILE PAGE DPI OUT [--format N] [--password PW]
//                                            renders page PAGE (1-based) at DPI dots per inch
//                                            through the engine interface and writes it in
//                                            format N (default 5, PNG; 0 BMP, 1 JPEG, 4 EPS,
//                                            6 GIF, 7 TIFF, 9 HTML5 canvas, 10 Group 4 TIFF;
//                                            11 draws the page whole and writes nothing: the
//                                            drawing's own cost)
//   pdfdriver render-range FILE FIRST LAST DPI TEMPLATE [--format N] [--password PW]
//                                            renders pages FIRST..LAST to files named from
//                                            TEMPLATE ("%p" is the page number) through the
//                                            engine interface's page-range call
//   pdfdriver encrypt IN OUT OWNER USER STRENGTH [--permissions SWITCHES]
//                                            writes IN encrypted (strength 0 RC4 40-bit, 1 RC4
//                                            128-bit, 2 AES-128, 3 AES-256 at revision 6);
//                                            SWITCHES are eight digits 0/1 (print, copy, modify,
//                                            annotate, fill, accessibility, assemble,
//                                            high-quality print), all 1 by default
//   pdfdriver decrypt IN OUT PASSWORD        writes IN without its encryption (needs the
//                                            owner's rights)
//   pdfdriver sign IN OUT P12 P12PW FIELD [--password PW] [--reason R] [--location L]
//                                            [--contact C]
//                                            signs IN into OUT with the PKCS#12 file's key in the
//                                            signature field FIELD; prints the result code
//   pdfdriver text FILE [--password PW] [--pages FIRST-LAST]
//                                            prints the plain text of every page (or of the pages
//                                            FIRST to LAST), read object by object page by page
//                                            through the engine interface, pages separated by a
//                                            form feed
//   pdfdriver merge OUT IN...                merges the files IN into OUT, in order
//   pdfdriver extract IN RANGES OUT [--password PW]
//                                            copies the pages of RANGES ("3,1-2,2") into OUT
//
// On failure it prints "error CODE" (the engine's last error code) on standard error and exits
// with 1; a usage error exits with 2.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/OrvelPDFWideFileStream.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/render/PDFRenderer.h"
#include "engine/security/SmartPDFDocument.h"
#include "engine/security/SmartPDFInfo.h"
#include "platform/PngCodec.h"
#include "platform/Stream.h"

namespace {

int Usage() {
  std::fputs(
      "usage: pdfdriver pages FILE [--password PW]\n"
      "       pdfdriver save IN OUT [--password PW]\n"
      "       pdfdriver current FILE [--password PW]\n"
      "       pdfdriver render FILE PAGE DPI OUT [--format N] [--password PW]\n"
      "       pdfdriver render-range FILE FIRST LAST DPI TEMPLATE [--format N] [--password PW]\n"
      "       pdfdriver encrypt IN OUT OWNER USER STRENGTH [--permissions SWITCHES]\n"
      "       pdfdriver decrypt IN OUT PASSWORD\n"
      "       pdfdriver sign IN OUT P12 P12PW FIELD [--password PW] [--reason R] [--location L] [--contact C]\n"
      "       pdfdriver text FILE [--password PW] [--pages FIRST-LAST]\n"
      "       pdfdriver merge OUT IN...\n"
      "       pdfdriver extract IN RANGES OUT [--password PW]\n"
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
  // The picture goes into a new file beside OUT as it is encoded (it is not held whole), which
  // takes OUT's name once complete: a page that cannot be drawn or written leaves OUT as it was.
  std::string part = Args[3] + ".XXXXXX";
  const int fd = mkstemp(part.data());
  if (fd < 0) return RenderFailure(kNotWritten, "cannot write " + Args[3]);
  const mode_t mask = ::umask(0);  // the mode a file made the usual way gets
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  bool drawn = false, written = false;
  try {
    TOrvelPDFWideFileStream image(NativeToPath(part), plat::fmCreate);
    drawn = Engine.RenderPageAsImageStream(dpi, static_cast<int32_t>(pageNumber), Format, image) != 0;
    written = image.Close();
  } catch (const std::exception&) {
  }
  if (!drawn || !written || std::rename(part.c_str(), Args[3].c_str()) != 0) {
    std::remove(part.c_str());
    if (!drawn)
      return RenderFailure(kNoPage, Engine.RenderReport.empty() ? "the page cannot be drawn" : Engine.RenderReport);
    return RenderFailure(kNotWritten, "cannot write " + Args[3]);
  }
  if (!Engine.RenderReport.empty()) std::fprintf(stderr, "pdfdriver: %s\n", Engine.RenderReport.c_str());
  return 0;
}

int RenderRange(TOrvelPDF& Engine, const std::vector<std::string>& Args, const std::u16string& Password,
                int32_t Format) {
  if (!Engine.OpenFile(NativeToPath(Args[0]), Password)) {
    const int code = static_cast<int>(Engine.LastErrorCode());
    return RenderFailure(code != 0 ? code : kNoPage, "cannot open " + Args[0]);
  }
  const double first = StrToFloatPDF(Args[1]), last = StrToFloatPDF(Args[2]), dpi = StrToFloatPDF(Args[3]);
  if (!(first >= 1) || !(last >= first) || last > Engine.CountPages() || first != std::floor(first) ||
      last != std::floor(last))
    return RenderFailure(kNoPage, "no pages " + Args[1] + "-" + Args[2]);
  if (!(dpi > 0) || dpi > 10000) return RenderFailure(kNoPage, "resolution out of range: " + Args[3]);
  if (Engine.RenderPageRangeToFiles(dpi, static_cast<int32_t>(first), static_cast<int32_t>(last), Format,
                                    NativeToPath(Args[4])) != 1)
    return RenderFailure(kNotWritten, Engine.RenderReport.empty() ? "the pages cannot be rendered" : Engine.RenderReport);
  return 0;
}

int Encrypt(TOrvelPDF& Engine, const std::vector<std::string>& Args, const std::string& Switches,
            const std::u16string& Password) {
  if (Switches.size() != 8 || Switches.find_first_not_of("01") != std::string::npos) return Usage();
  if (Args[4].size() != 1 || Args[4][0] < '0' || Args[4][0] > '9') return Usage();
  if (!Engine.OpenFile(NativeToPath(Args[0]), Password)) return Failure(Engine, "cannot open " + Args[0]);
  int32_t s[8];
  for (int k = 0; k < 8; ++k) s[k] = Switches[static_cast<size_t>(k)] - '0';
  const int32_t permissions = Engine.PackPermissions(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
  if (!Engine.EncryptDocument(UTF8ToWide(Args[2]), UTF8ToWide(Args[3]), Args[4][0] - '0', permissions))
    return Failure(Engine, "cannot encrypt " + Args[0]);
  if (!Engine.WriteFile(NativeToPath(Args[1]))) return Failure(Engine, "cannot write " + Args[1]);
  return 0;
}

int Decrypt(TOrvelPDF& Engine, const std::vector<std::string>& Args) {
  if (!Engine.OpenFile(NativeToPath(Args[0]), UTF8ToWide(Args[2]))) return Failure(Engine, "cannot open " + Args[0]);
  if (!Engine.DecryptDocument()) return Failure(Engine, "cannot remove the encryption of " + Args[0]);
  if (!Engine.WriteFile(NativeToPath(Args[1]))) return Failure(Engine, "cannot write " + Args[1]);
  return 0;
}

int Text(TOrvelPDF& Engine, const std::string& File, const std::u16string& Password, int32_t First,
         int32_t Last) {
  const std::u16string path = NativeToPath(File);
  // The page count comes from the first page's text read: a failure there names the reason.
  std::u16string first = Engine.ReadPageTextFromFile(path, Password, 1, 0);
  if (Engine.LastErrorCode() != 0) return Failure(Engine, "cannot read " + File);
  int32_t count = 0;
  try {
    // The page count as the direct-access document reads it (the file is not loaded whole).
    TOrvelPDFWideFileStream in(path, plat::fmOpenRead | plat::fmShareDenyWrite);
    TSmartPDFReader reader(in);
    TSmartPDFInfo info(reader, FindReaderPassword(reader, Password).value_or(std::string()), false);
    TSmartPDFDocument doc(reader);
    count = doc.PageCount();
  } catch (...) {
    return Failure(Engine, "cannot read " + File);
  }
  if (Last > 0 && Last < count) count = Last;
  std::string out = First <= 1 ? WideToUTF8(first) : std::string();
  for (int32_t page = std::max(2, First); page <= count; ++page) {
    if (!out.empty() || page > First) out += '\f';
    out += WideToUTF8(Engine.ReadPageTextFromFile(path, Password, page, 0));
  }
  if (count >= std::max(1, First)) out += '\f';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int Merge(TOrvelPDF& Engine, const std::vector<std::string>& Args) {
  for (size_t i = 1; i < Args.size(); ++i) Engine.AppendToNamedFileList(u"pdfdriver", NativeToPath(Args[i]));
  const int32_t merged = Engine.MergeNamedFileList(u"pdfdriver", NativeToPath(Args[0]));
  if (merged != static_cast<int32_t>(Args.size() - 1)) return Failure(Engine, "merged " + std::to_string(merged) + " files");
  return 0;
}

int Extract(TOrvelPDF& Engine, const std::vector<std::string>& Args, const std::u16string& Password) {
  if (!Engine.CopyPageRangesToFile(NativeToPath(Args[0]), Password, NativeToPath(Args[2]), UTF8ToWide(Args[1])))
    return Failure(Engine, "cannot copy pages " + Args[1] + " of " + Args[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::u16string password;
  std::string command;
  std::string switches = "11111111";
  std::u16string texts[3];  // reason, location, contact
  int32_t format = 5;
  int32_t firstPage = 1, lastPage = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--password") {
      if (++i >= argc) return Usage();
      password = UTF8ToWide(argv[i]);
    } else if (arg == "--reason" || arg == "--location" || arg == "--contact") {
      if (++i >= argc) return Usage();
      texts[arg == "--reason" ? 0 : arg == "--location" ? 1 : 2] = UTF8ToWide(argv[i]);
    } else if (arg == "--permissions") {
      if (++i >= argc) return Usage();
      switches = argv[i];
    } else if (arg == "--pages") {
      if (++i >= argc) return Usage();
      const std::string range = argv[i];
      const size_t dash = range.find('-');
      if (dash == std::string::npos) return Usage();
      const double a = StrToFloatPDF(range.substr(0, dash)), b = StrToFloatPDF(range.substr(dash + 1));
      if (!(a >= 1 && b >= a && b <= 1e9) || a != std::floor(a) || b != std::floor(b)) return Usage();
      firstPage = static_cast<int32_t>(a);
      lastPage = static_cast<int32_t>(b);
    } else if (arg == "--format") {
      if (++i >= argc) return Usage();
      const double f = StrToFloatPDF(argv[i]);
      if (!(f >= 0 && f <= 11) || f != std::floor(f)) return Usage();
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
  if (command == "current" && files.size() == 1) {
    if (!engine.OpenFile(NativeToPath(files[0]), password)) return Failure(engine, "cannot open " + files[0]);
    int32_t made = 0;
    for (int32_t n = 1; n <= engine.CountPages(); ++n) made += engine.MakePageCurrent(n);
    std::printf("%d\n", static_cast<int>(made));
    return made == engine.CountPages() ? 0 : 1;
  }
  if (command == "save" && files.size() == 2) {
    if (!engine.OpenFile(NativeToPath(files[0]), password)) return Failure(engine, "cannot open " + files[0]);
    if (!engine.WriteFile(NativeToPath(files[1]))) return Failure(engine, "cannot write " + files[1]);
    return 0;
  }
  if (command == "render" && files.size() == 4) return Render(engine, files, password, format);
  if (command == "render-range" && files.size() == 5) return RenderRange(engine, files, password, format);
  if (command == "encrypt" && files.size() == 5) return Encrypt(engine, files, switches, password);
  if (command == "decrypt" && files.size() == 3) return Decrypt(engine, files);
  if (command == "sign" && files.size() == 5) {
    const int32_t result =
        engine.SignFileWithCertificate(NativeToPath(files[0]), password, UTF8ToWide(files[4]), NativeToPath(files[1]),
                                       NativeToPath(files[2]), UTF8ToWide(files[3]), texts[0], texts[1], texts[2]);
    std::printf("%d\n", static_cast<int>(result));
    return result == 1 ? 0 : 1;
  }
  if (command == "text" && files.size() == 1) return Text(engine, files[0], password, firstPage, lastPage);
  if (command == "merge" && files.size() >= 2) return Merge(engine, files);
  if (command == "extract" && files.size() == 3) return Extract(engine, files, password);
  return Usage();
}
