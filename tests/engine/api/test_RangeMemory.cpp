// Memory of a range of pages drawn to files by one request: what the pages do not share is not
// held from one page to the next. Heap bytes are counted by replacing operator new
// (support/HeapMeasure.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "support/HeapMeasure.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

namespace {

namespace fs = std::filesystem;

enum class TPageThing { OwnPicture, SharedPicture, OwnShading };

// Pages pages of 256 x 256 points, each painting over the whole page a 256 x 256 RGB picture of its
// own, one picture object shared by all of them, or an axial shading of its own ("sh").
std::string ThingPages(int32_t Pages, TPageThing Thing) {
  orvtest::TPdfFixtureBuilder b;
  std::string kids;
  for (int32_t k = 0; k < Pages; ++k) kids += std::to_string(10 + 3 * k) + " 0 R ";
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) + " >>");
  const bool shading = Thing == TPageThing::OwnShading;
  const std::string content = shading ? "q 0 0 256 256 re W n /Sh sh Q" : "q 256 0 0 256 0 0 cm /Im Do Q";
  for (int32_t k = 0; k < Pages; ++k) {
    const int32_t n = 10 + 3 * k;
    const int32_t thing = Thing == TPageThing::SharedPicture ? 10 + 2 : n + 2;
    b.Add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 256 256] /Contents " + std::to_string(n + 1) +
                 " 0 R /Resources << " + (shading ? "/Shading << /Sh " : "/XObject << /Im ") + std::to_string(thing) +
                 " 0 R >> >> >>");
    b.Add(n + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    if (Thing == TPageThing::SharedPicture && k > 0) continue;
    if (shading) {
      b.Add(n + 2, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 256 " + std::to_string(k) +
                       "] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
      continue;
    }
    std::string rgb(256 * 256 * 3, '\0');
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = char((i * 7 + size_t(k) * 31) & 255);
    const std::string data = CompressString(rgb);
    b.Add(n + 2, "<< /Type /XObject /Subtype /Image /Width 256 /Height 256 /BitsPerComponent 8 /ColorSpace "
                 "/DeviceRGB /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                     "\nendstream");
  }
  return b.WithTable("/Root 1 0 R");
}

// The heap peak of drawing pages 1 to Last of Bytes at 72 dpi as PNG files.
int64_t RangePeak(const std::string& Bytes, int32_t Last, const fs::path& Folder) {
  return orvtest::PeakBytes([&] {
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenString(Bytes, u""), 1);
    ASSERT_EQ(engine.RenderPageRangeToFiles(72, 1, Last, 5, UTF8ToWide((Folder / "page%p.png").string())), 1)
        << engine.RenderReport;
  });
}

// Twenty pages, each with a picture of its own (256 KiB decoded, below the size the cache keeps
// only when drawn again) or a shading of its own (its colour table), hold no more than two pages
// do: what a page used leaves the caches when the next page does not use it (it used to stay:
// 20 x 256 KiB of pictures, 20 shading tables); one picture drawn on every page stays within the
// same bound.
TEST(RangeMemory, WhatEarlierPagesUsedIsNotHeld) {
  orvtest::TempDir dir;
  const struct {
    const char* Name;
    TPageThing Thing;
    int64_t Slack;
  } cases[] = {{"a picture per page", TPageThing::OwnPicture, 256 * 1024},
               {"one picture on every page", TPageThing::SharedPicture, 256 * 1024},
               {"a shading per page", TPageThing::OwnShading, 128 * 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = ThingPages(20, c.Thing);
    const int64_t two = RangePeak(bytes, 2, dir.Path());
    const int64_t twenty = RangePeak(bytes, 20, dir.Path());
    EXPECT_LT(twenty, two + c.Slack) << "two pages " << two << ", twenty pages " << twenty;
    EXPECT_TRUE(fs::exists(dir / "page20.png"));
  }
}

}  // namespace
