// The SANE scanner service against SANE's own "test" backend (listed in a dll.conf of a temporary
// configuration folder), compared with what scanimage delivers from the same device and options.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/services/Scanner.h"
#include "support/SaneTestBackend.h"
#include "support/TestSupport.h"

namespace {

struct Pnm {
  char kind = 0;  // '4' bitmap, '5' grey, '6' colour
  int width = 0, height = 0, maxval = 1;
  std::string data;
};

// Splits the bytes into the magic's second character, the header numbers and the raw samples. Too
// short or not starting with 'P' gives a default Pnm (kind 0, width 0), which then fails the width
// check in ExpectSamePixels. Nothing checks that the data is as long as the header says.
Pnm ParsePnm(const std::string& bytes) {
  Pnm p;
  size_t i = 0;
  // Loops because white space and '#' comments may alternate; a comment runs to the end of its
  // line, then white space is skipped again.
  auto skip = [&] {
    for (;;) {
      while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
      if (i < bytes.size() && bytes[i] == '#') {
        while (i < bytes.size() && bytes[i] != '\n') ++i;
      } else {
        break;
      }
    }
  };
  // Reads decimal digits after skipping. With no digit the result is 0 and i does not move.
  auto number = [&] {
    skip();
    int v = 0;
    while (i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i]))) v = v * 10 + (bytes[i++] - '0');
    return v;
  };
  if (bytes.size() < 3 || bytes[0] != 'P') return p;
  p.kind = bytes[1];
  i = 2;
  p.width = number();
  p.height = number();
  // P4 has no maxval in its header, so maxval keeps its default of 1.
  if (p.kind != '4') p.maxval = number();
  // Stepping over exactly one byte, instead of calling skip(), keeps first samples that happen to
  // be white-space or '#' values. For "P5\n4 2\n255\n", number() stops on the last '\n', and the
  // data starts at the byte after it.
  ++i;  // the single white-space byte before the data
  p.data = bytes.substr(i);
  return p;
}

// The extra arguments follow the fixed device and format. Only stdout is parsed; a failed run is
// flagged here but still parsed.
Pnm ScanImage(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"scanimage", "-d", "test:0", "--format=pnm"};
  argv.insert(argv.end(), args.begin(), args.end());
  const orvtest::ToolResult r = orvtest::RunTool(argv, {}, 60);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ParsePnm(r.out);
}

// Pages are kept in the order they are delivered, with no progress callback. The outcome goes back
// through the reference.
std::vector<PageBitmap> Acquire(SaneScanner& scanner, const ScanRequest& request, ScanOutcome& outcome) {
  std::vector<PageBitmap> pages;
  outcome = scanner.Acquire(request, [&](PageBitmap p) { pages.push_back(std::move(p)); }, nullptr);
  return pages;
}

// Our page against scanimage's picture: bilevel pages bit for bit against P4, colour pages sample
// for sample against P5 (every channel equal to the grey) or P6 (16-bit samples: their high byte).
void ExpectSamePixels(const PageBitmap& page, const Pnm& ref, const std::string& what) {
  ASSERT_EQ(page.Width(), ref.width) << what;
  ASSERT_EQ(page.Height(), ref.height) << what;
  // A maxval over 255 means two bytes per sample, high byte first. Only that high byte is compared
  // with the page's 8-bit channels.
  const int bytesPerSample = ref.maxval > 255 ? 2 : 1;
  int64_t differences = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      if (ref.kind == '4') {
        ASSERT_TRUE(page.Bilevel()) << what;
        // P4 rows are padded to whole bytes, and bit 7 is the leftmost pixel with 1 meaning black.
        // A width of 10 gives 2 bytes per row, and pixel 9 is bit 6 of byte 1.
        const int64_t rowBytes = (ref.width + 7) / 8;
        const bool black = (uint8_t(ref.data[size_t(y * rowBytes + x / 8)]) >> (7 - x % 8)) & 1;
        differences += black != page.IsBlack(x, y);
      } else {
        ASSERT_FALSE(page.Bilevel()) << what;
        // For P5, spp is 1, so all three channels of the page's colour are compared with the same
        // grey sample.
        const int spp = ref.kind == '6' ? 3 : 1;
        const uint32_t c = page.Rgb(x, y);
        const uint8_t rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        for (int k = 0; k < 3; ++k) {
          // For an 8-bit P6 of width 10, pixel (2,1) and channel k=1 give at = ((1*10+2)*3+1)*1 =
          // 37.
          const size_t at = size_t((int64_t{y} * ref.width + x) * spp + (spp == 3 ? k : 0)) * bytesPerSample;
          differences += uint8_t(ref.data[at]) != rgb[k];  // PNM keeps the high byte first
        }
      }
    }
  // Differences are counted instead of asserted pixel by pixel, so one failure reports the whole
  // mismatch.
  EXPECT_EQ(differences, 0) << what;
}

TEST(SaneScanner, ListsTheTestDevicesAndTheirChoices) {
  ORV_REQUIRE_TOOL("scanimage");
  SaneScanner scanner;
  const std::vector<ScanDevice> devices = scanner.ListDevices();
  std::vector<std::string> names;
  for (const ScanDevice& d : devices) names.push_back(d.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"test:0", "test:1"}));
  const ScanDeviceOptions o = scanner.DeviceOptions("test:0");
  EXPECT_EQ(o.Modes, (std::vector<std::string>{"Color", "Gray", "Lineart"}));
  EXPECT_EQ(o.DefaultMode, "Gray");
  EXPECT_EQ(o.ResolutionMin, 1);
  EXPECT_EQ(o.ResolutionMax, 1200);
  EXPECT_EQ(o.DefaultResolution, 50);
  EXPECT_EQ(o.Sources, (std::vector<std::string>{"Flatbed", "Automatic Document Feeder"}));
  // An unknown device makes DeviceOptions throw, while Acquire reports the same kind of failure in
  // its outcome.
  EXPECT_THROW(scanner.DeviceOptions("test:9"), std::runtime_error);
}

TEST(SaneScanner, PagesEqualScanimageInEveryFrameFormat) {
  ORV_REQUIRE_TOOL("scanimage");
  struct Case {
    std::string what, mode;
    int resolution;
    std::vector<std::pair<std::string, std::string>> extra;
    std::vector<std::string> scanimageArgs;
  };
  // Each case pairs the service's request with scanimage arguments that should give the same
  // picture. Line art is compared against scanimage's 1-bit Gray output, which is P4. "small
  // reads" passes no read limit to scanimage, since the read size must not change the picture.
  const std::vector<Case> cases = {
      {"grey 8-bit", "Gray", 50, {}, {"--mode", "Gray", "--resolution", "50"}},
      {"grey pattern", "Gray", 50, {{"test-picture", "Color pattern"}},
       {"--mode", "Gray", "--resolution", "50", "--test-picture", "Color pattern"}},
      {"grey 16-bit", "Gray", 30, {{"depth", "16"}, {"test-picture", "Color pattern"}},
       {"--mode", "Gray", "--depth", "16", "--resolution", "30", "--test-picture", "Color pattern"}},
      {"line art", "Lineart", 50, {{"test-picture", "Grid"}},
       {"--mode", "Gray", "--depth", "1", "--resolution", "50", "--test-picture", "Grid"}},
      {"colour", "Color", 50, {{"test-picture", "Color pattern"}},
       {"--mode", "Color", "--resolution", "50", "--test-picture", "Color pattern"}},
      {"three-pass colour, frames in BGR order", "Color", 40,
       {{"three-pass", "yes"}, {"three-pass-order", "BGR"}, {"test-picture", "Color pattern"}},
       {"--mode", "Color", "--resolution", "40", "--three-pass=yes", "--three-pass-order", "BGR", "--test-picture",
        "Color pattern"}},
      {"unknown height (hand scanner)", "Gray", 30, {{"hand-scanner", "yes"}, {"test-picture", "Grid"}},
       {"--mode", "Gray", "--resolution", "30", "--hand-scanner=yes", "--test-picture", "Grid"}},
      {"small reads", "Color", 20, {{"read-limit", "yes"}, {"read-limit-size", "7"}, {"test-picture", "Color pattern"}},
       {"--mode", "Color", "--resolution", "20", "--test-picture", "Color pattern"}},
  };
  SaneScanner scanner;
  for (const Case& c : cases) {
    ScanOutcome outcome;
    // The fields are device, mode, resolution, source (empty here) and the extra options by name.
    const std::vector<PageBitmap> pages = Acquire(scanner, {"test:0", c.mode, c.resolution, "", c.extra}, outcome);
    ASSERT_EQ(outcome.Result, ScanOutcome::Done) << c.what << ": " << outcome.Message;
    ASSERT_EQ(pages.size(), 1u) << c.what;
    // Line art stays 1-bit, grey one sample per pixel.
    const PageKind kind = c.mode == "Lineart" ? PageKind::Bilevel : c.mode == "Gray" ? PageKind::Grey : PageKind::Colour;
    EXPECT_EQ(pages[0].Kind(), kind) << c.what;
    ExpectSamePixels(pages[0], ScanImage(c.scanimageArgs), c.what);
  }
}

TEST(SaneScanner, FeederRunDeliversEveryPageAndEndsWhenEmpty) {
  ORV_REQUIRE_TOOL("scanimage");
  SaneScanner scanner;
  std::vector<int> order;
  int progressCalls = 0;
  std::vector<PageBitmap> pages;
  // The progress callback gets a page number and a percentage. order records each page number only
  // once, however often that page reports.
  const ScanOutcome outcome = scanner.Acquire(
      {"test:0", "Gray", 25, "Automatic Document Feeder", {{"test-picture", "Color pattern"}}},
      [&](PageBitmap p) { pages.push_back(std::move(p)); },
      [&](int page, int) {
        ++progressCalls;
        if (order.empty() || order.back() != page) order.push_back(page);
      });
  ASSERT_EQ(outcome.Result, ScanOutcome::Done) << outcome.Message;
  // The test backend's feeder holds 10 sheets.
  EXPECT_EQ(outcome.Pages, 10);
  ASSERT_EQ(pages.size(), 10u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // There is at least one progress report per page.
  EXPECT_GE(progressCalls, 10);
  // One reference scan serves all ten pages, since every feeder page is expected to equal it.
  const Pnm ref = ScanImage({"--mode", "Gray", "--resolution", "25", "--test-picture", "Color pattern"});
  for (const PageBitmap& p : pages) ExpectSamePixels(p, ref, "feeder page");
  // A flatbed scan is one page.
  ScanOutcome flat;
  EXPECT_EQ(Acquire(scanner, {"test:0", "Gray", 25, "Flatbed", {}}, flat).size(), 1u);
}

TEST(SaneScanner, CancelStopsASlowScan) {
  ORV_REQUIRE_TOOL("scanimage");
  SaneScanner scanner;
  // These are atomic because the callbacks run on the worker thread while the main thread polls
  // them.
  std::atomic<int> pages{0};
  std::atomic<bool> started{false};
  std::atomic<int> most{0};  // the most of the page read
  ScanOutcome outcome;
  const auto begin = std::chrono::steady_clock::now();
  // Acquire blocks, so it runs on a worker, leaving this thread free to call Cancel during the
  // read.
  std::thread worker([&] {
    // About 4.4 MB, the backend pausing 200 ms after each 64 KB: some 14 s unless cancelled.
    outcome = scanner.Acquire({"test:0", "Gray", 600, "",
                               {{"read-delay", "yes"},
                                {"read-delay-duration", "200000"}}},
                              [&](PageBitmap) { ++pages; }, [&](int, int Percent) {
                                started = true;
                                most = std::max(most.load(), Percent);
                              });
  });
  // The test waits for the first progress report so that Cancel lands mid-read. The 20 s limit
  // keeps the test from hanging if no report comes.
  while (!started && std::chrono::steady_clock::now() - begin < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(started.load());
  scanner.Cancel();
  worker.join();
  EXPECT_EQ(outcome.Result, ScanOutcome::Cancelled) << outcome.Message;
  EXPECT_EQ(pages.load(), 0);
  EXPECT_LT(most.load(), 100);  // stopped early: uncancelled, the page is read to its end (some 14 s)
  // The scanner works again afterwards.
  ScanOutcome again;
  // A new Acquire on the same object shows that the cancelled state does not linger.
  EXPECT_EQ(Acquire(scanner, {"test:0", "Gray", 20, "", {}}, again).size(), 1u);
  EXPECT_EQ(again.Result, ScanOutcome::Done);
}

TEST(SaneScanner, FailuresAreReportedNotThrown) {
  ORV_REQUIRE_TOOL("scanimage");
  SaneScanner scanner;
  ScanOutcome outcome;
  // test:7 is not listed, yet Acquire returns Failed instead of throwing.
  EXPECT_TRUE(Acquire(scanner, {"test:7", "Gray", 50, "", {}}, outcome).empty());
  EXPECT_EQ(outcome.Result, ScanOutcome::Failed);
  EXPECT_FALSE(outcome.Message.empty());
  // The backend is told to fail its reads with the jammed status, and the message must name it.
  EXPECT_TRUE(Acquire(scanner, {"test:0", "Gray", 50, "", {{"read-return-value", "SANE_STATUS_JAMMED"}}}, outcome).empty());
  EXPECT_EQ(outcome.Result, ScanOutcome::Failed);
  EXPECT_NE(outcome.Message.find("jammed"), std::string::npos) << outcome.Message;
  // A page over the bitmap budget is refused with a message.
  const int64_t old = plat::Bitmap::PixelBudget();
  // A limit of 10000 pixels is below a grey page at 100 dpi. It is restored right after the call,
  // before any check, so later tests see the old value.
  plat::Bitmap::SetPixelBudget(10000);
  EXPECT_TRUE(Acquire(scanner, {"test:0", "Gray", 100, "", {}}, outcome).empty());
  plat::Bitmap::SetPixelBudget(old);
  EXPECT_EQ(outcome.Result, ScanOutcome::Failed);
  EXPECT_NE(outcome.Message.find("budget"), std::string::npos) << outcome.Message;
}

TEST(SaneScanner, FramesWithPaddedLinesAndUnknownKinds) {
  // 10 pixels of 1 bit in lines of 4 bytes; the padding bits and bytes do not reach the page.
  ScanFrame f;
  // Format 0 is SANE's grey frame, and at depth 1 a set bit is black.
  f.Format = 0;
  f.Depth = 1;
  f.PixelsPerLine = 10;
  f.BytesPerLine = 4;
  f.Lines = 2;
  // Row 0 is 0x80 0x7F: pixel 0 is black, pixel 8 (bit 7 of byte 1) is white, pixel 9 (bit 6) is
  // black, and the rest is padding. Row 1 is 0x00 0x40, so only pixel 9 is black.
  f.Bytes = {0x80, 0x7F, 0xFF, 0xFF, 0x00, 0x40, 0xAA, 0xAA};
  const PageBitmap p = PageFromScanFrames({f});
  ASSERT_TRUE(p.Bilevel());
  EXPECT_TRUE(p.IsBlack(0, 0));
  EXPECT_FALSE(p.IsBlack(8, 0));
  EXPECT_TRUE(p.IsBlack(9, 0));
  EXPECT_TRUE(p.IsBlack(9, 1));
  EXPECT_FALSE(p.IsBlack(8, 1));
  // The low six bits of the page row's second byte lie past pixel 9; the source had ones there,
  // and the page must hold zeros.
  EXPECT_EQ(p.Row(0)[1] & 0x3F, 0);
  ScanFrame red = f;
  // Format 2 is a red-only frame; without green and blue frames no page can be made.
  red.Format = 2;
  red.Depth = 8;
  red.Bytes.assign(20, 0x10);
  // 2 lines of 10 bytes match the 20 bytes assigned.
  red.BytesPerLine = 10;
  EXPECT_THROW(PageFromScanFrames({red}), std::runtime_error);  // green and blue missing
  ScanFrame shortLines = red;
  // Format 1 is packed RGB, which needs 30 bytes per line for 10 pixels.
  shortLines.Format = 1;
  EXPECT_THROW(PageFromScanFrames({shortLines}), std::runtime_error);  // 10 bytes cannot hold 10 RGB pixels
  // An empty frame list also throws instead of giving an empty page.
  EXPECT_THROW(PageFromScanFrames({}), std::runtime_error);
}

}  // namespace
