// Prints the work every page of each file named costs its page drawing (the renderer's work
// meter, drawn at DPI, 72 unless ORV_PAGE_WORK_DPI says otherwise), one line a page: units spent,
// the limit, the page and the file, and the report of a page that has one. The last line gives
// the most any page spent.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "engine/render/PDFRenderer.h"
#include "engine/core/OrvelPDFTextCodecs.h"

int main(int Argc, char** Argv) {
  const char* dpiText = std::getenv("ORV_PAGE_WORK_DPI");
  const double dpi = dpiText ? std::atof(dpiText) : 72;
  int64_t most = 0;
  std::string mostAt;
  for (int i = 1; i < Argc; ++i) {
    TPDFDocument doc;
    if (doc.LoadFromFile(UTF8ToWide(Argv[i])) != TPDFDocument::LoadOk || !doc.PageTree) {
      std::printf("- - - %s (not loaded)\n", Argv[i]);
      continue;
    }
    const int32_t pages = doc.PageTree->PageCount();
    for (int32_t p = 1; p <= pages; ++p) {
      TPDFRenderer r;
      plat::Bitmap bitmap;
      r.RenderPageToBitmap(doc.PageTree->GetPage(p), dpi, bitmap);
      std::printf("%lld %lld %d %s%s%s\n", (long long)r.WorkSpent(), (long long)r.WorkLimit, p, Argv[i],
                  r.ReportText.empty() ? "" : " : ", r.ReportText.substr(0, 80).c_str());
      if (r.WorkSpent() > most) {
        most = r.WorkSpent();
        mostAt = std::string(Argv[i]) + " page " + std::to_string(p);
      }
      std::fflush(stdout);
    }
  }
  std::printf("most: %lld (%s), limit %lld\n", (long long)most, mostAt.c_str(), (long long)TPDFRenderer::DefaultWorkLimit);
  return 0;
}
