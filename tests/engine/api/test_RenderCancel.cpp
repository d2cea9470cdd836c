// A drawing asked to stop from another thread stops within half a second of its own processor time,
// whatever it is doing: decoding and scaling a large image, running a long content or Type 3
// glyph procedures, or writing a page image of 2400 dpi in bands. The time counted is the
// drawing thread's own (CLOCK_THREAD_CPUTIME_ID) from the moment the flag is raised to the
// moment the call returns, so a busy machine cannot make the test fail. Each page is long by its
// work, not by the machine's slowness: its drawing is repeated (a form drawn many times, an image
// drawn again and again) far past what any build draws in the 0.3 s before the flag is raised.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "platform/Stream.h"
#include "support/FontStreams.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

namespace {

using orvtest::StreamObject;

double CpuSeconds(clockid_t Clock) {
  timespec t{};
  clock_gettime(Clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string OnePage(const std::string& Content, const std::string& Resources,
                    const std::vector<std::pair<int32_t, std::string>>& More = {}) {
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + Resources + " /Contents 4 0 R >>");
  b.Add(4, StreamObject("/Filter /FlateDecode", orvtest::TPdfFixtureBuilder::Deflate(Content)));
  for (const auto& [number, body] : More) b.Add(number, body);
  return b.WithTable("/Root 1 0 R");
}

// Content drawn Times times: the body of a form XObject (object 9) that the page draws again and
// again.
std::string Repeated(const std::string& Content, const std::string& Resources, int Times,
                     std::vector<std::pair<int32_t, std::string>> More = {}) {
  std::string page;
  for (int i = 0; i < Times; ++i) page += "/Fm Do\n";
  More.emplace_back(9, StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " + Resources +
                                        " /Filter /FlateDecode",
                                    orvtest::TPdfFixtureBuilder::Deflate(Content)));
  return OnePage(page, "<< /XObject << /Fm 9 0 R >> >>", More);
}

// One image of 3000 x 2000 RGB samples over the whole page (a picture of 24 MB once decoded, whose
// memory is taken in one piece before its rows are decoded), drawn 200 times.
std::string LargeImage() {
  std::string samples;
  samples.resize(size_t(3000) * 2000 * 3);
  for (size_t y = 0; y < 2000; ++y)
    for (size_t x = 0; x < 3000; ++x) {
      char* p = samples.data() + (y * 3000 + x) * 3;
      p[0] = char(x), p[1] = char(y), p[2] = char(x ^ y);
    }
  return Repeated("q 612 0 0 792 0 0 cm /Im Do Q", "<< /XObject << /Im 5 0 R >> >>", 200,
                 {{5, StreamObject("/Type /XObject /Subtype /Image /Width 3000 /Height 2000 /ColorSpace /DeviceRGB "
                                   "/BitsPerComponent 8 /Filter /FlateDecode",
                                   orvtest::TPdfFixtureBuilder::Deflate(samples))}});
}

// 120,000 small filled and stroked shapes, drawn 5 times.
std::string VectorHeavy() {
  std::string content;
  for (int i = 0; i < 120000; ++i) {
    const int x = 10 + (i * 37) % 590, y = 10 + (i * 53) % 770;
    content += std::to_string(i % 7 * 0.1) + " g " + std::to_string(x) + " " + std::to_string(y) + " m " +
               std::to_string(x + 9) + " " + std::to_string(y + 2) + " " + std::to_string(x + 4) + " " +
               std::to_string(y + 11) + " " + std::to_string(x + 1) + " " + std::to_string(y + 6) + " c h " +
               (i % 3 ? "f\n" : "S\n");
  }
  return Repeated(content, "<< >>", 5);
}

// A Type 3 glyph of 400 curves, shown 4,000 times, the whole drawn 100 times.
std::string Type3Page() {
  std::string glyph = "1000 0 0 0 1000 1000 d1\n";
  for (int i = 0; i < 400; ++i) {
    const int x = (i * 17) % 900, y = (i * 29) % 900;
    glyph += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 80) + " " + std::to_string(y) +
             " " + std::to_string(x + 90) + " " + std::to_string(y + 70) + " " + std::to_string(x + 10) + " " +
             std::to_string(y + 90) + " c f\n";
  }
  std::string content = "BT /T3 9 Tf\n";
  for (int line = 0; line < 80; ++line) {
    content += "1 0 0 1 10 " + std::to_string(780 - line * 9) + " Tm (";
    content += std::string(50, 'a');
    content += ") Tj\n";
  }
  content += "ET";
  return Repeated(content, "<< /Font << /T3 5 0 R >> >>", 100,
                 {{5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                      "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                      "/FirstChar 97 /LastChar 97 /Widths [1000] >>"},
                  {6, StreamObject("", glyph)}});
}

// A page of ordinary drawing, large for its resolution, drawn 200 times.
std::string PlainPage() {
  return Repeated(
      "0 0 1 RG 3 w 10 10 m 600 780 l S 0.2 0.7 0.3 rg 300 396 m 300 440 330 470 370 470 c 410 470 440 440 "
      "440 396 c 440 352 410 322 370 322 c 330 322 300 352 300 396 c f 0.9 0.5 0 rg 50 50 200 120 re f",
      "<< >>", 200);
}

struct TCase {
  const char* Name;
  std::string (*Make)();
  double Dpi;
  int32_t Format;
};

TEST(RenderCancel, ADrawingStopsWithinHalfASecondOfItsOwnTime) {
  const TCase cases[] = {
      {"a single large image", LargeImage, 150, 5},
      {"a vector-heavy page", VectorHeavy, 300, 0},
      {"a Type 3 page", Type3Page, 300, 0},
      {"a banded page at 2400 dpi", PlainPage, 2400, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenString(c.Make(), u""), 1);
    std::atomic<bool> cancel{false};
    engine.RenderCancel = &cancel;

    std::atomic<bool> started{false}, finished{false};
    clockid_t drawingClock{};
    double cpuAtEnd = 0;
    int32_t result = -1;
    std::thread drawing([&] {
      pthread_getcpuclockid(pthread_self(), &drawingClock);
      started = true;
      plat::TMemoryStream out;
      result = engine.RenderPageAsImageStream(c.Dpi, 1, c.Format, out);
      cpuAtEnd = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      finished = true;
    });
    while (!started) std::this_thread::yield();
    // Raised once the drawing has worked for 0.3 s of its own time: well inside every case.
    double cpuAtRaise = 0;
    while (!finished) {
      const double used = CpuSeconds(drawingClock);
      if (used >= 0.3) {
        cancel = true;
        cpuAtRaise = used;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    drawing.join();
    ASSERT_TRUE(cancel) << "the drawing ended before it could be cancelled";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(engine.RenderReport, "The drawing was cancelled");
    EXPECT_LT(cpuAtEnd - cpuAtRaise, 0.5 * orvtest::CpuBoundScale()) << "processor seconds after the cancel";
  }
}

}  // namespace
