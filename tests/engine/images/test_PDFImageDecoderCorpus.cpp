// Image XObjects of the public corpus against poppler's pdfimages -png. For each file, the images
// of its first pages (a few per file, bounded in size) are listed with pdfimages -list, extracted
// with pdfimages -png, and decoded by the image decoder from the document's own objects; the
// pixels must agree within 2 levels per channel. Each file runs in a child process with a time
// limit; the files are split into shards (ctest cases). Skipped without the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/images/PDFImageDecoder.h"
#include "platform/PngCodec.h"
#include "support/ChildRuns.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Files are split into 4 shards, with up to 2 files run at once in each shard.
constexpr int kShards = 4;
constexpr int kJobsPerShard = 2;
constexpr int kFileSeconds = 180;
constexpr int kToolSeconds = 60;
// Only pages 1 to 3 are searched, at most 6 images per file, and images above 4 << 20 = 4,194,304
// pixels are skipped.
constexpr int kLastPage = 3;
constexpr int kImagesPerFile = 6;
constexpr int64_t kMaxPixels = int64_t{4} << 20;

struct TListedImage {
  int Num = 0;
  int Object = 0;
  int Width = 0, Height = 0;
  std::string Color, Encoding;
  int Bpc = 0;
};

// Reads the pdfimages -list text. The two header lines are skipped and 11 white-space-separated
// columns are taken from each line; the eleventh is the object number. Lines that do not parse are
// dropped.
std::vector<TListedImage> ListImages(const std::string& Text) {
  std::vector<TListedImage> out;
  std::istringstream in(Text);
  std::string line;
  std::set<int> seen;
  int lineNo = 0;
  while (std::getline(in, line)) {
    if (++lineNo <= 2) continue;
    std::istringstream f(line);
    std::string page, num, type, w, h, color, comp, bpc, enc, interp, object;
    if (!(f >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >> object)) continue;
    TListedImage img;
    img.Num = std::atoi(num.c_str());
    img.Object = std::atoi(object.c_str());
    img.Width = std::atoi(w.c_str()), img.Height = std::atoi(h.c_str());
    img.Color = color, img.Encoding = enc, img.Bpc = std::atoi(bpc.c_str());
    // Only plain images are kept, not masks or other types. A repeated object is dropped, so each
    // object is checked once.
    if (type != "image" || img.Object <= 0 || seen.count(img.Object)) continue;
    // The pixel count is formed in 64 bits so that huge widths times heights cannot overflow
    // before the cap test.
    if (int64_t(img.Width) * img.Height > kMaxPixels || img.Width <= 0 || img.Height <= 0) continue;
    seen.insert(img.Object);
    out.push_back(img);
    if (int(out.size()) >= kImagesPerFile) break;
  }
  return out;
}

// Differences that are understood and not decoder faults of this unit, by colour kind of the
// pdfimages list. Images of these kinds are still decoded (no crash, no hang) and counted apart.
const std::map<std::string, std::string> kKnownColorKinds = {
    {"icc", "ICC profiles are read through their component count or Alternate; the profile itself is not applied"},
    {"cmyk", "the colour manager's CMYK formula differs from poppler's (up to 36 levels)"},
    {"sep", "Separation tint transforms live in the renderer layer; without its hook the decoder approximates"},
    {"devn", "DeviceN tint transforms live in the renderer layer; without its hook the decoder approximates"},
};
// Files whose differences are known; the reason is the one seen when the list was made.
const std::map<std::string, std::string> kKnownFiles = {
    {"pdfjs/issue10339_reduced.pdf", "Indexed over Lab with a D50 white point: poppler adapts through a profile"},
    {"pdfjs/issue6099.pdf", "CalRGB is read as DeviceRGB (poppler applies its matrix, up to 9 levels)"},
    {"pdfjs/jpx_smaskindata.pdf", "JPEG 2000 opacity in the data (SMaskInData) is dropped"},
    {"pdfjs/issue6413.pdf", "the JPEG's own size differs from the dictionary's; poppler uses the dictionary's"},
    {"pdfjs/xobject-image.pdf", "the JPEG's own size differs from the dictionary's; poppler uses the dictionary's"},
    {"pdfjs/issue12213.pdf", "4-bit Indexed JPEG 2000 whose samples decode past the 4-bit range (opj_decompress shows values up to 255): the decoders treat the overflow differently"},
    {"qpdf/damaged-inline-image-out.pdf", "damaged compressed data: the two decoders stop differently"},
    {"qpdf/unsupported-optimization.pdf", "the data is 100 bytes short of 200 rows: missing samples are 0 (black, as mutool shows them); poppler leaves them white"},
    {"qpdf/png-filters.pdf", "16-bit samples: poppler's 16-bit PNG differs from the samples (as in png-filters-decoded.pdf)"},
    {"qpdf/png-filters-decoded.pdf", "16-bit samples: poppler's 16-bit PNG starts with 0 0 0 where the samples are FFFF FFFF 0000"},
    {"qpdf/png-filters-no-columns.pdf", "PNG predictor without Columns (so 1) over 32-pixel rows: the image is undefined, poppler and mutool themselves differ on 496 of 1024 pixels"},
    {"qpdf/png-filters-1-column.pdf", "PNG predictor with Columns 1 over 32-pixel rows: the image is undefined, as in png-filters-no-columns.pdf"},
};

// Keeps corpus entries with a positive page count whose names end in .pdf.
std::vector<orvtest::CorpusEntry> Files() {
  std::vector<orvtest::CorpusEntry> out;
  for (const auto& e : orvtest::ComparedCorpus())
    if (e.pdfinfo_pages > 0 && e.file.size() > 4 && e.file.substr(e.file.size() - 4) == ".pdf") out.push_back(e);
  return out;
}

class ImageDecoderCorpus : public ::testing::TestWithParam<int> {};

TEST_P(ImageDecoderCorpus, MatchesPdfimages) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdfimages");
  // Computed once per process and shared by all shards that run in it.
  static const std::vector<orvtest::CorpusEntry> all = Files();
  std::vector<orvtest::CorpusEntry> files;
  // ORV_IMAGE_CORPUS_FILTER keeps the files whose path contains the text (for reruns by hand).
  const char* only = std::getenv("ORV_IMAGE_CORPUS_FILTER");
  // File i goes to shard i mod 4, and the environment filter narrows the list further.
  for (size_t i = 0; i < all.size(); ++i)
    if (static_cast<int>(i % kShards) == GetParam() && (!only || all[i].file.find(only) != std::string::npos))
      files.push_back(all[i]);
  const bool verbose = std::getenv("ORV_IMAGE_CORPUS_VERBOSE") != nullptr;

  // Each file runs in a child with a time limit; the child writes result lines to report, and the
  // parent reads them back from the outcome.
  auto outcomes = orvtest::RunInChildren(files.size(), kJobsPerShard, kFileSeconds, [&](size_t index, std::FILE* report) {
    const auto& entry = files[index];
    const fs::path pdf = entry.Path();
    std::vector<std::string> pw;
    if (!entry.password.empty()) pw = {"-upw", entry.password};
    std::vector<std::string> argv = {"pdfimages", "-list", "-l", std::to_string(kLastPage)};
    argv.insert(argv.end(), pw.begin(), pw.end());
    argv.push_back(pdf.string());
    const auto listed = orvtest::RunOracle(argv, {}, kToolSeconds);
    // A failed listing or a file with no images adds no lines, so it counts in no total.
    if (listed.exit_code != 0) return;
    const std::vector<TListedImage> images = ListImages(listed.out);
    if (images.empty()) return;
    orvtest::TempDir tmp;
    argv = {"pdfimages", "-png", "-l", std::to_string(kLastPage)};
    argv.insert(argv.end(), pw.begin(), pw.end());
    argv.push_back(pdf.string());
    // The img prefix yields img-NNN.png names, where NNN is the list's num column, matched below.
    argv.push_back((tmp / "img").string());
    if (orvtest::RunOracle(argv, tmp.Path(), kToolSeconds).exit_code != 0) return;

    TPDFDocument doc;
    if (doc.LoadFromString(orvtest::ReadFileBytes(pdf), UTF8ToWide(entry.password)) != TPDFDocument::LoadOk) {
      std::fprintf(report, "SKIP %s: the document does not load\n", entry.file.c_str());
      return;
    }
    for (const auto& img : images) {
      // JBIG2 images are compared bit for bit against jbig2dec by the JBIG2 corpus test.
      if (img.Encoding == "jbig2") continue;
      char name[32];
      std::snprintf(name, sizeof name, "img-%03d.png", img.Num);
      const fs::path ref = tmp / name;
      if (!fs::exists(ref)) continue;
      plat::PngPicture theirs;
      try {
        plat::TMemoryStream in(orvtest::ReadFileBytes(ref));
        // The reading limit is twice the pixel cap; a PNG that cannot be read is skipped, not
        // failed.
        theirs = plat::DecodePng(in, kMaxPixels * 2);
      } catch (const std::exception&) {
        continue;
      }
      plat::Bitmap& t = theirs.Pixels;
      // Converted to 24-bit so its rows compare byte for byte with the decoder's BGR rows.
      if (t.PixelFormat() != plat::pf24bit) t.SetPixelFormat(plat::pf24bit);
      TPDFIndObj* ind = doc.GetIndObj(img.Object);
      auto* stream = ind ? PDFCast<TPDFStream>(ind->GetParsed()) : nullptr;
      const std::string what = entry.file + " obj " + std::to_string(img.Object) + " (" + img.Encoding + " " + img.Color + " " +
                               std::to_string(img.Bpc) + " bpc " + std::to_string(img.Width) + "x" + std::to_string(img.Height) + ")";
      if (!stream) {
        std::fprintf(report, "FAIL %s: no stream\n", what.c_str());
        continue;
      }
      TPDFImageDecoder dec;
      if (!dec.LoadImageXObject(stream)) {
        // Every report line begins with OK, FAIL, KNOWN or RESIZED; the parent counts by that
        // word.
        std::fprintf(report, "%s", kKnownFiles.count(entry.file) ? "KNOWN" : "FAIL");
        std::fprintf(report, " %s: not decoded (%s)\n", what.c_str(), dec.LastError().c_str());
        continue;
      }
      const plat::Bitmap& o = dec.GetBitmap();
      if (o.Width() != t.Width() || o.Height() != t.Height()) {
        // A mask larger than the image combines at the mask's size; pdfimages keeps the image's.
        const bool resized = dec.MaskKind() == imkSoftMask || dec.MaskKind() == imkMask;
        std::fprintf(report, "%s %s: size %dx%d against %dx%d\n",
                     resized ? "RESIZED" : kKnownFiles.count(entry.file) ? "KNOWN" : "FAIL", what.c_str(), o.Width(),
                     o.Height(), t.Width(), t.Height());
        continue;
      }
      int64_t bad = 0;
      int maxDiff = 0;
      std::string first;  // the first pixel off, for the report
      for (int32_t y = 0; y < o.Height(); ++y) {
        const uint8_t* a = o.ScanLine(y);
        const uint8_t* b = t.ScanLine(y);
        // x steps over bytes, 3 per pixel; a pixel is bad when its largest channel difference is
        // over 2.
        for (int32_t x = 0; x < 3 * o.Width(); x += 3) {
          int d = 0;
          for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[x + k]) - int(b[x + k])));
          maxDiff = std::max(maxDiff, d);
          // bad++ == 0 is true only for the first bad pixel, so only that one is described.
          if (d > 2 && bad++ == 0) {
            char at[96];
            // Bytes are stored B G R, so they are printed in reverse to read as RGB.
            std::snprintf(at, sizeof at, "; first at %d,%d ours %d %d %d theirs %d %d %d", x / 3, y, a[x + 2], a[x + 1], a[x],
                          b[x + 2], b[x + 1], b[x]);
            first = at;
          }
        }
      }
      // An image counts as known when either its colour kind or its file is listed.
      const bool known = kKnownColorKinds.count(img.Color) || kKnownFiles.count(entry.file);
      std::fprintf(report, "%s %s: %lld of %lld pixels off by more than 2 (max %d)%s\n", bad ? (known ? "KNOWN" : "FAIL") : "OK", what.c_str(),
                   static_cast<long long>(bad), static_cast<long long>(int64_t(o.Width()) * o.Height()), maxDiff, first.c_str());
    }
  });

  int ok = 0, fail = 0, resized = 0, crashed = 0, known = 0;
  std::map<std::string, int> failKinds;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    // A crash or timeout fails the test, and the child's partial report is shown with it.
    if (!outcomes[i].Clean) {
      ++crashed;
      ADD_FAILURE() << files[i].file << ": " << outcomes[i].Status << "\n" << outcomes[i].Report;
      continue;
    }
    std::istringstream in(outcomes[i].Report);
    std::string line;
    while (std::getline(in, line)) {
      // rfind with start 0 matches only the prefix at the start of the line.
      if (line.rfind("OK ", 0) == 0) ++ok;
      else if (line.rfind("RESIZED ", 0) == 0) ++resized;
      else if (line.rfind("KNOWN ", 0) == 0) ++known;
      else if (line.rfind("FAIL ", 0) == 0) ++fail;
      if (verbose || line.rfind("FAIL ", 0) == 0) std::cout << line << "\n";
    }
  }
  std::cout << "shard " << GetParam() << ": " << ok << " images match, " << fail << " differ, " << known << " differ for known reasons, " << resized
            << " combined with a larger mask, " << crashed << " files crashed or timed out\n";
  // Only FAIL lines fail the shard; KNOWN and RESIZED lines are counted but do not.
  EXPECT_EQ(fail, 0);
}

// Four test instances, with parameters 0 to 3, one for each shard.
INSTANTIATE_TEST_SUITE_P(Shards, ImageDecoderCorpus, ::testing::Range(0, kShards));

}  // namespace
