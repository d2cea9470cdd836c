// Every JBIG2Decode image of the public corpus against outside decoders. The image streams and
// their globals are taken out of the PDF with qpdf; jbig2dec decodes them (the main oracle, bit for
// bit), and where jbig2dec fails or disagrees, poppler's pdfimages gives a second opinion. Each
// file runs in a child process with a time limit; the files are split into shards (ctest cases).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/images/ORVJBIG2Decoder.h"
#include "support/ChildRuns.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Files are dealt round-robin over this many shards, one per value of the suite's parameter; the
// Range in INSTANTIATE_TEST_SUITE_P must use the same count, or some files are never tested.
constexpr int kShards = 4;
constexpr int kJobsPerShard = 2;
// Limit for one file's child; the mutation test doubles it. kToolSeconds below bounds each single
// run of qpdf, jbig2dec or pdfimages.
constexpr int kFileSeconds = 240;
constexpr int kToolSeconds = 60;

// Files on which both outside decoders fail or draw damage (jbig2dec lacks intermediate generic
// regions under a refinement, retained coding contexts, and is wrong on these halftone and
// Huffman refinement cases; poppler's refinement with typical prediction is wrong). Like most of
// these test files, they draw the same picture as bitmap-symbol.pdf, which both oracles decode:
// that picture is the reference for them.
const std::set<std::string> kSamePictureFiles = {
    "bitmap-halftone-composite.pdf",       "bitmap-refine-tpgron.pdf",
    "bitmap-refine-template1-tpgron.pdf",  "bitmap-refine-customat-tpgron.pdf",
    "bitmap-symbol-symhuffrefine-textrefine.pdf", "bitmap-symbol-context-reuse.pdf",
};

// A decoded picture in the shape every decoder's output is brought to, so any two can be compared
// with == and measured with Describe.
struct TPicture {
  int Width = 0, Height = 0;
  // Each byte holds 0 or 1.
  std::vector<std::string> Rows;  // one byte per pixel
  bool operator==(const TPicture& o) const { return Width == o.Width && Height == o.Height && Rows == o.Rows; }
};

// Parses a binary PBM (1 is black).
bool ParsePbm(const std::string& bytes, TPicture& p) {
  // The cursor is shared by the token lambda and the pixel loop below.
  size_t pos = 0;
  // Skips whitespace and '#' comments up to the end of their line, then returns the next run of
  // non-space bytes, or an empty string at the end of the input.
  auto token = [&]() {
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (isspace(static_cast<unsigned char>(bytes[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    size_t start = pos;
    while (pos < bytes.size() && !isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    return bytes.substr(start, pos - start);
  };
  if (token() != "P4") return false;
  // atoi yields 0 for a missing or non-numeric field, which the size check below rejects.
  p.Width = std::atoi(token().c_str());
  p.Height = std::atoi(token().c_str());
  // Steps over the single whitespace byte that separates the header from the raster.
  ++pos;
  // Rows are padded to whole bytes: a width of 131 gives (131 + 7) / 8 = 17 bytes per row.
  size_t bpr = (static_cast<size_t>(p.Width) + 7) / 8;
  // Refuses empty sizes and a raster shorter than Height rows of bpr bytes.
  if (p.Width <= 0 || p.Height <= 0 || bytes.size() < pos + bpr * p.Height) return false;
  p.Rows.assign(p.Height, std::string(p.Width, '\0'));
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      p.Rows[y][x] = static_cast<char>((static_cast<unsigned char>(bytes[pos + y * bpr + x / 8]) >> (7 - x % 8)) & 1);
  return true;
}

// Lists the corpus files whose bytes contain the text JBIG2Decode, sorted by name so every shard
// deals them out in the same order. Without a corpus the list is empty.
std::vector<std::string> JBIG2Files() {
  std::vector<std::string> files;
  auto dir = orvtest::CorpusDir();
  if (!dir) return files;
  for (const auto& e : orvtest::CorpusManifest()) {
    // Files above 64 MiB (64 << 20 bytes) are not read at all.
    if (e.bytes > (64u << 20)) continue;
    std::string bytes = orvtest::ReadFileBytes(e.Path());
    if (bytes.find("JBIG2Decode") != std::string::npos) files.push_back(e.file);
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct TImageObject {
  std::string Number;
  // Object number of the JBIG2Globals stream, empty when the dictionary names none.
  std::string Globals;  // object number, or empty
};

// The JBIG2 image streams of a PDF, from qpdf's JSON (read as text: object keys, then the
// filter and globals entries of the stream dictionary).
std::vector<TImageObject> FindImages(const std::string& json) {
  std::vector<TImageObject> out;
  size_t pos = 0;
  // Each object key of the JSON starts a block that runs up to the next key or the end of the
  // text.
  while ((pos = json.find("\"obj:", pos)) != std::string::npos) {
    // Searching from pos + 5 skips the five characters of the current key's prefix.
    size_t end = json.find("\"obj:", pos + 5);
    std::string block = json.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // A key such as "obj:12 0 R" gives the number "12".
    std::string number = block.substr(5, block.find(' ') - 5);
    pos = end == std::string::npos ? json.size() : end;
    if (block.find("\"/Filter\": \"/JBIG2Decode\"") == std::string::npos) continue;
    TImageObject img;
    img.Number = number;
    size_t g = block.find("\"/JBIG2Globals\": \"");
    if (g != std::string::npos) {
      // 18 is the length of the searched text, so g lands on the reference's first character; a
      // reference such as "5 0 R" gives "5".
      g += 18;
      img.Globals = block.substr(g, block.find(' ', g) - g);
    }
    out.push_back(img);
  }
  return out;
}

// Brings our decoder's scanlines into a TPicture. Only EJBIG2Error is caught: it and a false
// return both give false with a message in error, while any other exception leaves the function.
bool DecodeOurs(const std::string& data, const std::string& globals, TPicture& p, std::string& error) {
  try {
    TORVJBIG2Decoder d;
    if (!d.DecodeWithGlobals(data, globals)) {
      error = "decoder returned false";
      return false;
    }
    p.Width = d.Width;
    p.Height = d.Height;
    TJBIG2ByteArray row;
    for (int y = 0; y < d.Height; ++y) {
      d.GetScanline(y, row);
      p.Rows.emplace_back(row.begin(), row.end());
    }
    return true;
  } catch (const EJBIG2Error& e) {
    error = e.what();
    return false;
  }
}

// Gives a size mismatch, or else the count of differing pixels, for the verdict text.
std::string Describe(const TPicture& a, const TPicture& b) {
  if (a.Width != b.Width || a.Height != b.Height)
    return "size " + std::to_string(a.Width) + "x" + std::to_string(a.Height) + " vs " + std::to_string(b.Width) +
           "x" + std::to_string(b.Height);
  long diff = 0;
  for (int y = 0; y < a.Height; ++y)
    for (int x = 0; x < a.Width; ++x) diff += a.Rows[y][x] != b.Rows[y][x];
  return std::to_string(diff) + " pixels differ";
}

// Filled by JBIG2CorpusEnvironment::SetUp before the tests run; a Width of 0 means it could not be
// made, and the fallback verdict for kSamePictureFiles is then not used.
TPicture gSamePicture;  // bitmap-symbol.pdf's image as jbig2dec decodes it

class JBIG2Corpus : public ::testing::TestWithParam<int> {};

TEST_P(JBIG2Corpus, MatchesOutsideDecoders) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("jbig2dec");
  ORV_REQUIRE_TOOL("pdfimages");
  // The list is built once per process and shared by every shard's run of this test.
  static const std::vector<std::string> all = JBIG2Files();
  std::vector<std::string> files;
  for (size_t i = 0; i < all.size(); ++i)
    if (static_cast<int>(i % kShards) == GetParam()) files.push_back(all[i]);
  if (files.empty()) GTEST_SKIP() << "no JBIG2 files in this shard";
  const fs::path corpus = *orvtest::CorpusDir();

  // The lambda runs for one file at a time, writes its lines to report, and ends with exit status
  // 1 when any image of the file failed.
  auto outcomes = orvtest::RunInChildren(files.size(), kJobsPerShard, kFileSeconds, [&](size_t index, std::FILE* report) {
    const fs::path pdf = corpus / files[index];
    const std::string name = pdf.filename().string();
    orvtest::TempDir tmp;
    auto json = orvtest::RunOracle({"qpdf", "--json=2", "--json-key=qpdf", pdf.string()}, {}, kToolSeconds);
    std::vector<TImageObject> images = FindImages(json.out);
    bool allGood = true;
    for (const auto& img : images) {
      // Raw stream data, because JBIG2Decode is the filter under test. The globals stream is read
      // filtered at the generalized level, which removes any generic filters it carries.
      std::string data = orvtest::RunOracle({"qpdf", "--show-object=" + img.Number, "--raw-stream-data", pdf.string()},
                                            {}, kToolSeconds).out;
      std::string globals;
      if (!img.Globals.empty())
        globals = orvtest::RunOracle({"qpdf", "--show-object=" + img.Globals, "--filtered-stream-data",
                                      "--decode-level=generalized", pdf.string()}, {}, kToolSeconds).out;
      TPicture ours;
      std::string error;
      bool ourOk = DecodeOurs(data, globals, ours, error);

      // jbig2dec: embedded streams with -e (globals first), JBIG2 files as they are.
      orvtest::WriteFileBytes(tmp / "page.jb2", data);
      // Written even when empty, but passed to jbig2dec only when there are globals.
      orvtest::WriteFileBytes(tmp / "globals.jb2", globals);
      std::vector<std::string> argv = {"jbig2dec", "-t", "pbm", "-o", (tmp / "ref.pbm").string()};
      // A stream that starts with the eight-byte JBIG2 file identifier is given to jbig2dec as a
      // file; any other is embedded and needs -e.
      bool isFile = data.size() >= 8 && data.compare(0, 8, "\x97JB2\r\n\x1a\n") == 0;
      if (!isFile) argv.push_back("-e");
      if (!globals.empty()) argv.push_back((tmp / "globals.jb2").string());
      argv.push_back((tmp / "page.jb2").string());
      // Without this, a run that writes no output would leave the previous image's picture to be
      // read as this one's.
      fs::remove(tmp / "ref.pbm");
      auto jr = orvtest::RunTool(argv, {}, kToolSeconds);
      // jbig2dec can exit with 0 after errors, so its error messages also count as failure.
      bool jOk = jr.exit_code == 0 && jr.err.find("FATAL") == std::string::npos &&
                 jr.err.find("failed to decode") == std::string::npos && jr.err.find("unable to") == std::string::npos;
      TPicture ref;
      if (jOk && !ParsePbm(orvtest::ReadFileBytes(tmp / "ref.pbm"), ref)) jOk = false;

      std::string verdict;
      bool good = false;
      // jbig2dec is the main oracle: pdfimages is run only when it fails or disagrees.
      if (jOk && ourOk && ref == ours) {
        good = true;
        verdict = "jbig2dec";
      } else {
        // poppler: the image of this object number in pdfimages' list.
        auto list = orvtest::RunOracle({"pdfimages", "-list", pdf.string()}, {}, kToolSeconds);
        // row numbers the image lines of the list after its two header lines. wanted becomes the
        // row whose object column (10) is this object and whose encoding column (8) is jbig2.
        int row = -1, wanted = -1;
        size_t p = 0;
        for (int line = 0; p < list.out.size(); ++line) {
          size_t e = list.out.find('\n', p);
          std::string l = list.out.substr(p, e == std::string::npos ? std::string::npos : e - p);
          p = e == std::string::npos ? list.out.size() : e + 1;
          if (line < 2) continue;
          ++row;
          std::vector<std::string> cols;
          size_t q = 0;
          while (q < l.size()) {
            while (q < l.size() && l[q] == ' ') ++q;
            size_t s = q;
            while (q < l.size() && l[q] != ' ') ++q;
            if (q > s) cols.push_back(l.substr(s, q - s));
          }
          if (cols.size() > 10 && cols[10] == img.Number && cols[8] == "jbig2") {
            wanted = row;
            break;
          }
        }
        TPicture pop;
        bool popOk = false;
        if (wanted >= 0) {
          // pdfimages writes every image of the PDF as pi-NNN.pbm, numbered like the list rows:
          // wanted = 2 reads pi-002.pbm.
          orvtest::RunTool({"pdfimages", pdf.string(), (tmp / "pi").string()}, {}, kToolSeconds);
          char file[32];
          std::snprintf(file, sizeof file, "pi-%03d.pbm", wanted);
          popOk = ParsePbm(orvtest::ReadFileBytes(tmp / file), pop);
        }
        if (ourOk && popOk && pop == ours) {
          good = true;
          verdict = jOk ? "poppler (jbig2dec differs: " + Describe(ref, ours) + ")" : "poppler (jbig2dec failed)";
        } else if (ourOk && kSamePictureFiles.count(name) && gSamePicture.Width > 0) {
          good = gSamePicture == ours;
          verdict = good ? "the bitmap-symbol.pdf picture (both oracles fail)"
                         : "differs from the bitmap-symbol.pdf picture: " + Describe(gSamePicture, ours);
        } else {
          verdict = !ourOk ? "ours failed: " + error
                           : std::string("no agreement; jbig2dec ") + (jOk ? Describe(ref, ours) : "failed") +
                                 ", poppler " + (popOk ? Describe(pop, ours) : "failed");
        }
      }
      std::fprintf(report, "%s obj %s: %s: %s\n", name.c_str(), img.Number.c_str(), good ? "ok" : "FAIL",
                   verdict.c_str());
      allGood = allGood && good;
    }
    // A file with no JBIG2 image stream found still gets a report line, and its child ends with
    // status 0.
    if (images.empty()) std::fprintf(report, "%s: no JBIG2 image streams found\n", name.c_str());
    // Flushed before std::exit so the parent gets this file's whole report.
    std::fflush(report);
    if (!allGood) std::exit(1);
  });
  // The parent prints every file's report, then expects each outcome to be clean, naming the file
  // and status when it is not.
  for (size_t i = 0; i < files.size(); ++i) {
    std::cout << outcomes[i].Report;
    EXPECT_TRUE(outcomes[i].Clean) << files[i] << ": " << outcomes[i].Status << "\n" << outcomes[i].Report;
  }
}

// The corpus streams as seeds of a bounded, deterministic mutation run: flipped bits, bytes
// overwritten with boundary values, cuts and repeated spans. Every mutant decodes or raises the
// decoder's error, within the time limit and without a sanitizer report.
TEST_P(JBIG2Corpus, MutatedStreamsEndCleanly) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("qpdf");
  static const std::vector<std::string> all = JBIG2Files();
  std::vector<std::string> files;
  for (size_t i = 0; i < all.size(); ++i)
    if (static_cast<int>(i % kShards) == GetParam()) files.push_back(all[i]);
  if (files.empty()) GTEST_SKIP() << "no JBIG2 files in this shard";
  const fs::path corpus = *orvtest::CorpusDir();
  // Fewer mutants for the large (page-sized) streams keep the run short.
  auto mutantsFor = [](const std::string& data) { return data.size() > 8000 ? 2 : 8; };
  auto outcomes = orvtest::RunInChildren(files.size(), kJobsPerShard, 2 * kFileSeconds, [&](size_t index, std::FILE* report) {
    const fs::path pdf = corpus / files[index];
    auto json = orvtest::RunOracle({"qpdf", "--json=2", "--json-key=qpdf", pdf.string()}, {}, kToolSeconds);
    int decoded = 0, refused = 0;
    for (const auto& img : FindImages(json.out)) {
      std::string data = orvtest::RunOracle({"qpdf", "--show-object=" + img.Number, "--raw-stream-data", pdf.string()},
                                            {}, kToolSeconds).out;
      std::string globals;
      if (!img.Globals.empty())
        globals = orvtest::RunOracle({"qpdf", "--show-object=" + img.Globals, "--filtered-stream-data",
                                      "--decode-level=generalized", pdf.string()}, {}, kToolSeconds).out;
      // An empty stream gives nothing to mutate and is skipped.
      if (data.empty()) continue;
      // The seed depends only on file name and object number, so a build repeats the same mutants
      // on every run.
      uint32_t seed = static_cast<uint32_t>(std::hash<std::string>()(files[index] + img.Number));
      // A linear congruential step; the low 8 bits, whose period is shortest, are dropped.
      auto rnd = [&]() { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
      for (int m = 0, n = mutantsFor(data); m < n; ++m) {
        std::string d = data, g = globals;
        // When there are globals, every fourth mutant (m = 3, 7) edits the globals instead of the
        // image data.
        std::string& t = (!g.empty() && m % 4 == 3) ? g : d;
        // One to four edits per mutant; a cut can empty the target, which ends the edits.
        int edits = 1 + static_cast<int>(rnd() % 4);
        for (int e = 0; e < edits && !t.empty(); ++e) {
          size_t at = rnd() % t.size();
          switch (rnd() % 5) {
            case 0: t[at] = static_cast<char>(t[at] ^ (1 << (rnd() % 8))); break;
            case 1: t[at] = "\x00\xff\x7f\x80\x01"[rnd() % 5]; break;
            case 2: t.resize(at); break;
            // Inserts a copy of up to 16 bytes from a random place; substr stops at the end of the
            // string.
            case 3: t.insert(at, t.substr(rnd() % t.size(), 1 + rnd() % 16)); break;
            default:
              // Sets up to four bytes from at to 0xff, fewer near the end.
              for (size_t k = at; k < std::min(t.size(), at + 4); ++k) t[k] = '\xff';
              break;
          }
        }
        TORVJBIG2Decoder dec;
        try {
          // A false return counts as neither decoded nor refused; only finishing without a crash
          // or timeout is checked.
          if (dec.DecodeWithGlobals(d, g)) ++decoded;
        } catch (const EJBIG2Error&) {
          ++refused;
        }
      }
    }
    std::fprintf(report, "%s: %d mutants decoded, %d refused\n", files[index].c_str(), decoded, refused);
  });
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(outcomes[i].Clean) << files[i] << ": " << outcomes[i].Status << "\n" << outcomes[i].Report;
}

INSTANTIATE_TEST_SUITE_P(Shards, JBIG2Corpus, ::testing::Range(0, kShards));

class JBIG2CorpusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    auto dir = orvtest::CorpusDir();
    // Without the corpus, qpdf or jbig2dec, gSamePicture stays empty and the fallback is not used.
    if (!dir || !orvtest::HaveTool("qpdf") || !orvtest::HaveTool("jbig2dec")) return;
    fs::path pdf = *dir / "pdfjs/bitmap-symbol.pdf";
    if (!fs::exists(pdf)) return;
    auto json = orvtest::RunOracle({"qpdf", "--json=2", "--json-key=qpdf", pdf.string()}, {}, kToolSeconds);
    auto images = FindImages(json.out);
    // The reference is taken only from a file with a single JBIG2 image and no globals.
    if (images.size() != 1 || !images[0].Globals.empty()) return;
    orvtest::TempDir tmp;
    orvtest::WriteFileBytes(tmp / "page.jb2", orvtest::RunOracle({"qpdf", "--show-object=" + images[0].Number,
                                                                 "--raw-stream-data", pdf.string()}, {}, kToolSeconds).out);
    auto r = orvtest::RunTool({"jbig2dec", "-e", "-t", "pbm", "-o", (tmp / "ref.pbm").string(),
                               (tmp / "page.jb2").string()}, {}, kToolSeconds);
    if (r.exit_code == 0) ParsePbm(orvtest::ReadFileBytes(tmp / "ref.pbm"), gSamePicture);
  }
};
// gtest owns the environment and runs its SetUp once before any test.
const auto* gEnvironment = ::testing::AddGlobalTestEnvironment(new JBIG2CorpusEnvironment);

}  // namespace
