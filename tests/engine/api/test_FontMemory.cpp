// The memory and work that CID fonts cost, on small copies of two hostile files (the full-size
// ones are timed by bench/hostile_fonts.sh):
//  - many CID fonts whose /W and /W2 cover every CID with one range each: the ranges are kept as
//    ranges (not one entry per CID), and /W2 is read only for a font that writes vertically;
//  - many copies of one Japanese font that is not embedded, each drawing the same thousands of
//    CIDs: the installed face's outlines are read once and shared by all the copies, within the
//    store's byte budget, also while two engines draw on two threads.
// Heap bytes are counted by replacing operator new (support/HeapMeasure.h); processor time is the
// thread's own.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/fonts/PDFInstalledOutlines.h"
#include "platform/Stream.h"
#include "support/HeapMeasure.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

namespace {

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A one-page file showing, for each font i, the string Strings[i] in font /Fi; each font is a
// Type0 font over a CID font of Adobe-Japan1 without a program, with the given encoding and extra
// CID font entries.
std::string JapaneseFontsPage(const std::vector<std::string>& Encodings, const std::string& Extra,
                              const std::string& Content) {
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string fonts;
  int32_t n = 10;
  for (size_t i = 0; i < Encodings.size(); ++i, n += 2) {
    fonts += "/F" + std::to_string(i) + " " + std::to_string(n) + " 0 R ";
    b.Add(n, "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /" + Encodings[i] +
                 " /DescendantFonts [" + std::to_string(n + 1) + " 0 R] >>");
    b.Add(n + 1,
          "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
          "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Type /FontDescriptor /FontName /Ryumin-Light "
          "/Flags 6 /FontBBox [-170 -331 1024 903] /ItalicAngle 0 /Ascent 859 /Descent -143 /CapHeight 679 "
          "/StemV 93 >> /DW 1000 " +
              Extra + " >>");
  }
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << " + fonts +
               ">> >> >>");
  b.Add(4, "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream");
  return b.WithTable("/Root 1 0 R");
}

struct TCost {
  int64_t PeakBytes = 0;
  double Seconds = 0;
};

// Page 1 drawn at 72 dpi as PNG, or its text read, through the engine interface.
TCost Measure(const std::filesystem::path& File, bool Text, std::string* Png = nullptr) {
  TCost cost;
  const double start = ThreadSeconds();
  cost.PeakBytes = orvtest::PeakBytes([&] {
    TOrvelPDF engine;
    if (Text) {
      const std::u16string text = engine.ReadPageTextFromFile(UTF8ToWide(File.string()), u"", 1, 0);
      EXPECT_FALSE(text.empty());
      return;
    }
    ASSERT_EQ(engine.OpenFile(UTF8ToWide(File.string()), u""), 1);
    plat::TMemoryStream out;
    ASSERT_EQ(engine.RenderPageAsImageStream(72, 1, 5, out), 1);
    if (Png) *Png = std::string(out.Bytes().begin(), out.Bytes().end());
  });
  cost.Seconds = ThreadSeconds() - start;
  return cost;
}

// 80 CID fonts, every other one vertical, each with /W and /W2 ranges over every CID: a few
// ranges each, read in a blink. (Expanded one entry per CID, /W2 alone took 3.7 MB and /W 3 MB a
// font, and seconds of processor time.)
TEST(FontMemory, WidthRangesOverEveryCIDStayRanges) {
  constexpr int kFonts = 80;
  std::vector<std::string> encodings;
  std::string content;
  for (int i = 0; i < kFonts; ++i) {
    encodings.push_back(i % 2 ? "Identity-V" : "Identity-H");
    content += "BT /F" + std::to_string(i) + " 8 Tf " + std::to_string(20 + (i % 20) * 28) + " " +
               std::to_string(760 - (i / 20) * 40) + " Td <034B034D034F> Tj ET\n";
  }
  const std::string pdf =
      JapaneseFontsPage(encodings, "/W [0 65535 900 5 [700]] /W2 [0 65535 -1000 500 880 7 [-900 450 800]]", content);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "fonts.pdf", pdf);

  for (const bool text : {false, true}) {
    SCOPED_TRACE(text ? "text" : "render");
    const TCost cost = Measure(dir / "fonts.pdf", text);
    std::printf("%s: peak %.1f MB, %.2f s\n", text ? "text" : "render", cost.PeakBytes / 1048576.0, cost.Seconds);
    EXPECT_LT(cost.PeakBytes, int64_t(40) << 20);
    EXPECT_LT(cost.Seconds, 3.0) << "processor time (sanitizer build)";
  }

}

// CID fonts whose /W and /W2 list a width for each of 16,384 CIDs in one run (c [w0 w1 ...]),
// every other font vertical: a font costs about what its numbers take, to draw and to read the
// text of, and the /W2 of a horizontal font nothing beyond its text. (Read one object a number and
// kept one range a CID, such a font cost some 700 bytes a CID: 11 MB each.)
TEST(FontMemory, RunsOfSingleWidthsCostWhatTheirNumbersTake) {
  constexpr int kFonts = 8, kCIDs = 16384;
  std::vector<std::string> encodings;
  std::string content, widths, vertical;
  for (int i = 0; i < kFonts; ++i) {
    encodings.push_back(i % 2 ? "Identity-V" : "Identity-H");
    content += "BT /F" + std::to_string(i) + " 8 Tf " + std::to_string(20 + i * 60) + " 700 Td <034B034D034F> Tj ET\n";
  }
  for (int c = 0; c < kCIDs; ++c) {
    widths += std::to_string(500 + (c * 37) % 500) + " ";
    vertical += std::to_string(-1000 + (c * 37) % 500) + " 500 880 ";
  }
  const std::string pdf = JapaneseFontsPage(encodings, "/W [0 [" + widths + "]] /W2 [0 [" + vertical + "]]", content);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "runs.pdf", pdf);
  for (const bool text : {false, true}) {
    SCOPED_TRACE(text ? "text" : "render");
    const TCost cost = Measure(dir / "runs.pdf", text);
    std::printf("%s: peak %.1f MB for a file of %.1f MB\n", text ? "text" : "render", cost.PeakBytes / 1048576.0,
                pdf.size() / 1048576.0);
    EXPECT_LT(cost.PeakBytes, 4 * int64_t(pdf.size()) + (int64_t(8) << 20));
  }
}

// A page of Copies copies of one Japanese font, each drawing CIDs 1..CIDs.
std::string CopiesPage(int Copies, int CIDs) {
  std::vector<std::string> encodings(size_t(Copies), "Identity-H");
  std::string codes, content;
  char hex[8];
  for (int c = 1; c <= CIDs; ++c) {
    std::snprintf(hex, sizeof hex, "%04X", c);
    codes += hex;
  }
  for (int i = 0; i < Copies; ++i) {
    content += "BT /F" + std::to_string(i) + " 3 Tf 3.5 TL 1 0 0 1 6 " + std::to_string(780 - 120 * i) + " Tm\n";
    for (size_t at = 0; at < codes.size(); at += 4 * 200) content += "<" + codes.substr(at, 4 * 200) + "> Tj T*\n";
    content += "ET\n";
  }
  return JapaneseFontsPage(encodings, "", content);
}

// Copies of one Japanese font, each drawing CIDs 1..600: every outline of the installed face is
// read once for all the copies, and a copy adds next to nothing to the peak. (Each copy kept its
// own outlines: four times the reads, and a megabyte and more a copy.) With a small budget the
// store keeps to it, and two engines drawing at once on two threads draw what one draws alone.
TEST(FontMemory, CopiesOfAnInstalledFontShareItsOutlines) {
  constexpr int kCopies = 4, kCIDs = 600;
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "one.pdf", CopiesPage(1, kCIDs));
  orvtest::WriteFileBytes(dir / "copies.pdf", CopiesPage(kCopies, kCIDs));

  TPDFInstalledOutlines& store = TPDFInstalledOutlines::Shared();
  store.Clear();
  std::string alone;
  const TCost one = Measure(dir / "one.pdf", false, &alone);
  store.Clear();
  const uint64_t before = store.Reads();
  const TCost copies = Measure(dir / "copies.pdf", false);
  const uint64_t reads = store.Reads() - before;
  std::printf("one copy: peak %.2f MB; %d copies: peak %.2f MB, %.2f s, %llu outlines read, %.2f MB kept\n",
              one.PeakBytes / 1048576.0, kCopies, copies.PeakBytes / 1048576.0, copies.Seconds,
              static_cast<unsigned long long>(reads), store.Bytes() / 1048576.0);
  EXPECT_GT(reads, uint64_t(kCIDs) / 2);  // the face has most of the first CIDs
  EXPECT_LE(reads, uint64_t(kCIDs));
  // The three more copies add their records and glyph masks (the mask cache is bounded by its own
  // budget), not outlines: these took 0.9 MB a copy.
  EXPECT_LT(copies.PeakBytes - one.PeakBytes, int64_t(2) << 20);

  // A budget below the outlines of one copy: the store holds to it, and the page drawn on two
  // threads at once (evicting each other's outlines) is the page drawn alone.
  const size_t budget = size_t(256) << 10;
  store.SetBudget(budget);
  std::string pages[2];
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      TOrvelPDF engine;
      plat::TMemoryStream out;
      if (engine.OpenFile(UTF8ToWide((dir / "one.pdf").string()), u"") == 1 &&
          engine.RenderPageAsImageStream(72, 1, 5, out) == 1)
        pages[t] = std::string(out.Bytes().begin(), out.Bytes().end());
    });
  for (std::thread& t : threads) t.join();
  EXPECT_LE(store.Bytes(), budget);
  store.SetBudget(TPDFInstalledOutlines::DefaultBudget);
  EXPECT_FALSE(alone.empty());
  EXPECT_EQ(pages[0], alone);
  EXPECT_EQ(pages[1], alone);
}

}  // namespace
