// Text pixels on the public corpus. The first pages that show text and draw no image, no form
// XObject and no annotation are drawn at 72 dpi by the renderer, pdftoppm and mutool; where the
// two outside renderers agree (30 dB or more by the project's picture measure, computed here as
// the render measure's test checks it), ours must reach 25 dB against one of them on at least
// 95 % of those pages.
//
// The corpus is split into shards that ctest runs side by side; in a shard every file runs in a
// child process of its own with a time limit, so a crash or hang shows as that file's failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "support/ChildRuns.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"

namespace {

constexpr int kShards = 4;
constexpr int kFileSeconds = 180;  // per file, under the sanitizers, three renderers included
constexpr std::uint64_t kMaxBytes = 30u << 20;

std::string PGMOf(const plat::Bitmap& B) {
  std::string out = "P6\n" + std::to_string(B.Width()) + " " + std::to_string(B.Height()) + "\n255\n";
  out.reserve(out.size() + size_t(B.Width()) * size_t(B.Height()) * 3);
  for (int32_t y = 0; y < B.Height(); ++y) {
    const uint8_t* row = B.ScanLine(y);
    for (int32_t x = 0; x < B.Width(); ++x) {
      out += char(row[x * 4 + 2]);
      out += char(row[x * 4 + 1]);
      out += char(row[x * 4 + 0]);
    }
  }
  return out;
}

bool HasEntries(TPDFObject* Value) {
  auto* d = PDFCast<TPDFDictionary>(Value);
  return d && d->GetCount() > 0;
}

// Whether the first page draws text and nothing of what this measure leaves out.
bool TextOnlyPage(TPDFRenderer& R, TPDFDictionary* Page, std::string& Content) {
  if (Page->GetValue("Annots", false)) return false;
  auto* resources = PDFCast<TPDFDictionary>(R.FindInherited(Page, "Resources"));
  if (!resources) return false;
  if (HasEntries(R.Resolve(resources->GetValue("XObject", false)))) return false;
  if (!HasEntries(R.Resolve(resources->GetValue("Font", false)))) return false;
  TPDFObject* contents = R.Resolve(Page->GetValue("Contents", false));
  std::vector<TPDFStream*> streams;
  if (auto* s = PDFCast<TPDFStream>(contents)) streams.push_back(s);
  if (auto* a = PDFCast<TPDFArray>(contents))
    for (int32_t i = 0; i < a->GetCount(); ++i)
      if (auto* s = PDFCast<TPDFStream>(R.Resolve(a->GetItem(i)))) streams.push_back(s);
  for (TPDFStream* s : streams) Content += s->GetDecodedData() + "\n";
  auto hasToken = [&](std::string_view T) {
    for (size_t at = Content.find(T); at != std::string::npos; at = Content.find(T, at + 1)) {
      const bool before = at == 0 || std::isspace(uint8_t(Content[at - 1])) || Content[at - 1] == ')' || Content[at - 1] == ']' || Content[at - 1] == '>';
      const bool after = at + T.size() >= Content.size() || std::isspace(uint8_t(Content[at + T.size()]));
      if (before && after) return true;
    }
    return false;
  };
  if (hasToken("BI")) return false;
  return hasToken("Tj") || hasToken("TJ");
}

class CorpusText : public ::testing::TestWithParam<int> {};

TEST_P(CorpusText, TextPagesAgreeWithPdftoppmOrMutool) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdftoppm");
  ORV_REQUIRE_TOOL("mutool");
  if (!std::filesystem::exists(orvtest::PixCmpScript())) GTEST_SKIP() << "the picture measure is absent";
  const int shard = GetParam();
  std::vector<orvtest::CorpusEntry> files;
  for (const auto& e : orvtest::ComparedCorpus()) {
    if (e.encrypted || e.pdfinfo_pages < 1 || e.qpdf_pages < 1 || e.bytes > kMaxBytes) continue;
    files.push_back(e);
  }
  std::vector<orvtest::CorpusEntry> mine;
  for (size_t i = size_t(shard); i < files.size(); i += kShards) mine.push_back(files[i]);

  const auto outcomes = orvtest::RunInChildren(mine.size(), 1, kFileSeconds, [&](size_t Index, std::FILE* Report) {
    const auto& entry = mine[Index];
    TPDFDocument doc;
    if (doc.LoadFromString(orvtest::ReadFileBytes(entry.Path())) != TPDFDocument::LoadOk || !doc.PageTree ||
        doc.PageTree->PageCount() < 1)
      return;
    TPDFDictionary* page = doc.PageTree->GetPage(1);
    TPDFRenderer renderer;
    std::string content;
    if (!page || !TextOnlyPage(renderer, page, content)) return;
    orvtest::TempDir dir;
    const std::string file = entry.Path().string();
    // The engine interface's render measure asks the same of both tools: one run serves both.
    auto p = orvtest::RunOracle({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", file, (dir / "poppler").string()},
                                dir.Path(), 60);
    auto m = orvtest::RunOracle({"mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", (dir / "mupdf.ppm").string(), file, "1"},
                                dir.Path(), 60);
    if (p.exit_code != 0 || m.exit_code != 0) return;
    const double between = orvtest::PixCmpHere(dir / "poppler.ppm", dir / "mupdf.ppm");
    if (between < 30) return;
    plat::Bitmap bitmap;
    double ours = -1;
    if (renderer.RenderPageToBitmap(page, 72, bitmap)) {
      orvtest::WriteFileBytes(dir / "ours.ppm", PGMOf(bitmap));
      ours = std::max(orvtest::PixCmpHere(dir / "ours.ppm", dir / "poppler.ppm"),
                      orvtest::PixCmpHere(dir / "ours.ppm", dir / "mupdf.ppm"));
    }
    std::fprintf(Report, "%.2f %.2f", between, ours);
  });

  int pages = 0, good = 0;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const auto& o = outcomes[i];
    if (!o.Clean) {
      ADD_FAILURE() << mine[i].file << ": " << o.Status;
      continue;
    }
    double between = 0, ours = 0;
    if (std::sscanf(o.Report.c_str(), "%lf %lf", &between, &ours) != 2) continue;
    ++pages;
    if (ours >= 25) ++good;
    std::printf("%-60s %6.2f dB (outside renderers agree at %.2f dB)%s\n", mine[i].file.c_str(), ours, between,
                ours >= 25 ? "" : "  <- below 25");
  }
  std::printf("shard %d: %d text pages, %d at 25 dB or more\n", shard, pages, good);
  EXPECT_GE(good * 100, pages * 95);
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusText, ::testing::Range(0, kShards));

}  // namespace
