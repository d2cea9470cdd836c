// The first page of every public corpus file through the content-stream interpreter, drawn at
// 50 dpi onto a bitmap: every page runs to its end without a crash, a hang or a sanitizer report,
// whether or not the outside renderers agree on it (how well pages are drawn is measured by the
// engine interface's render measure).
//
// The corpus is split into shards that ctest runs side by side. In a shard the files run one after
// the other in this process (a child process per file costs several times the work under the
// sanitizers); a watchdog ends the process when one file takes longer than its limit, and the
// sanitizers' death callback names the file that was running.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_CORPUS_DEATH_CALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_CORPUS_DEATH_CALLBACK 1
#endif
#endif
#ifdef ORV_CORPUS_DEATH_CALLBACK
#include <sanitizer/common_interface_defs.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "support/TestSupport.h"

namespace {

constexpr int kShards = 8;
constexpr int kFileSeconds = 120;  // per file, under the sanitizers

std::atomic<const char*> gCurrentFile{nullptr};
std::atomic<double> gFileStart{0};

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void NameCurrentFile() {
  if (const char* f = gCurrentFile.load()) std::fprintf(stderr, "\n*** while rendering the first page of %s\n", f);
}

class CorpusRender : public ::testing::TestWithParam<int> {};

TEST_P(CorpusRender, FirstPagesRunWithoutCrashHangOrSanitizerReport) {
  ORV_REQUIRE_CORPUS();
  const int shard = GetParam();
  const auto manifest = orvtest::CorpusManifest();
#ifdef ORV_CORPUS_DEATH_CALLBACK
  __sanitizer_set_death_callback(NameCurrentFile);
#endif
  std::atomic<bool> done{false};
  std::thread watchdog([&done] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (gCurrentFile.load() != nullptr && NowSeconds() - gFileStart.load() > kFileSeconds) {
        NameCurrentFile();
        std::fprintf(stderr, "*** still running after %d s\n", kFileSeconds);
        std::abort();
      }
    }
  });
  int files = 0, drawn = 0, reports = 0;
  for (size_t i = size_t(shard); i < manifest.size(); i += kShards) {
    const auto& entry = manifest[i];
    gFileStart = NowSeconds();
    gCurrentFile = entry.file.c_str();
    ++files;
    TPDFDocument doc;
    if (doc.LoadFromString(orvtest::ReadFileBytes(entry.Path()), UTF8ToWide(entry.password)) == TPDFDocument::LoadOk &&
        doc.PageTree && doc.PageTree->PageCount() > 0) {
      TPDFRenderer renderer;
      plat::Bitmap bitmap;
      if (renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 50, bitmap)) ++drawn;
      if (!renderer.ReportText.empty()) {
        ++reports;
        std::printf("%s: %s\n", entry.file.c_str(), renderer.ReportText.c_str());
      }
    }
    gCurrentFile = nullptr;
  }
  done = true;
  watchdog.join();
  std::printf("shard %d: %d files, %d first pages drawn, %d with a failure report\n", shard, files, drawn, reports);
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusRender, ::testing::Range(0, kShards));

}  // namespace
