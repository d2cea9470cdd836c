// Glyph coverage masks: filled text painted from cached masks looks as the same text filled as
// paths (each font kind, rotated, skewed, tiny, transparent and soft-masked text), the kinds of
// text that must be filled as paths never reach the cache, the cache lives across the pages of a
// renderer, and its byte budget holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/fonts/PDFFontCollection.h"
#include "engine/fonts/PDFTrueTypeRasterizer.h"
#include "engine/render/PDFGlyphCache.h"
#include "engine/render/PDFRenderer.h"
#include "support/FontStreams.h"
#include "support/HeapMeasure.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"
#include "tests/engine/fonts/SfntBuilder.h"
#include "tests/engine/render/PixelOracle.h"

using orvtest::OTFPath;
using orvtest::StreamObject;
using orvtest::T1Path;
using orvtest::TTFPath;
using orvtest::Type1Stream;

namespace {

const char* const Descriptor =
    "/Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80";

// Fonts: F1 embedded TrueType, F2 embedded Type 1, F3 embedded CFF (OpenType), F4 standard
// Helvetica (an installed stand-in), T3 a Type3 font; GS graphics states, P a shading pattern.
struct TFixture {
  std::string Resources;
  std::vector<std::string> Objects;
  bool Complete = false;
};

TFixture Fixture() {
  TFixture f;
  const std::string ttf = orvtest::ReadFileBytes(TTFPath), t1 = Type1Stream(orvtest::ReadFileBytes(T1Path)),
                    otf = orvtest::ReadFileBytes(OTFPath);
  if (ttf.empty() || t1.empty() || otf.empty()) return f;
  f.Resources =
      "<< /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 8 0 R /T3 9 0 R >> "
      "/ExtGState << /Half << /ca 0.5 >> /Mul << /BM /Multiply >> /SM << /SMask << /S /Luminosity /G 17 0 R >> >> >> "
      "/Pattern << /P << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >> >>";
  f.Objects = {
      // 5..9: the fonts.
      "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 /LastChar 126 /Widths 10 0 R "
      "/Encoding /WinAnsiEncoding /FontDescriptor 11 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FirstChar 32 /LastChar 126 /Widths 10 0 R "
      "/FontDescriptor 12 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 /LastChar 126 /Widths 10 0 R "
      "/Encoding /WinAnsiEncoding /FontDescriptor 13 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /sq 14 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq] >> /FirstChar 65 /LastChar 65 "
      "/Widths [1000] /Resources << >> >>",
      // 10: widths; 11..13: descriptors with the programs 15, 16, 18.
      "", "<< /Type /FontDescriptor /FontName /LiberationSans " + std::string(Descriptor) + " /FontFile2 15 0 R >>",
      "<< /Type /FontDescriptor /FontName /NimbusRoman-Regular " + std::string(Descriptor) + " /FontFile 16 0 R >>",
      "<< /Type /FontDescriptor /FontName /NimbusSans-Regular " + std::string(Descriptor) + " /FontFile3 18 0 R >>",
      // 14: the Type3 glyph.
      StreamObject("", "1000 0 0 0 1000 1000 d1 100 0 700 800 re f"),
      StreamObject("/Length1 " + std::to_string(ttf.size()), ttf), t1,
      // 17: the soft mask's group (a grey ramp); 18: the CFF program.
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >> "
                   "/Resources << /Shading << /S << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 0 200] "
                   "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [1] /N 1 >> >> >> >>",
                   "/S sh"),
      StreamObject("/Subtype /OpenType", otf)};
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += std::to_string(420 + (c * 37) % 260) + " ";
  f.Objects[5] = widths + "]";
  f.Complete = true;
  return f;
}

// Six lines of text at fractional positions, in the font and state the case sets up.
std::string Lines(const std::string& Font, double Size) {
  std::string s;
  const char* texts[] = {"The quick brown fox jumps", "over the lazy dog 0123456789", "Waffle (office) & [AVA] kern",
                         "Sphinx of black quartz, judge", "my vow. !@#$%^*-+=/?", "abcdefghijklmnopqrstuvwxyz"};
  for (int i = 0; i < 6; ++i) {
    char pos[64];
    std::snprintf(pos, sizeof pos, "1 0 0 1 %.3f %.3f Tm ", 7.13 + i * 0.37, 180.4 - i * (Size * 1.21 + 0.29));
    s += std::string(pos) + "[(" + texts[i] + ") -33.3 (x)] TJ ";
  }
  return "BT " + Font + " " + std::to_string(Size) + " Tf " + s + "ET";
}

struct TRendered {
  plat::Bitmap Page;
  uint64_t Hits = 0, Misses = 0;
  size_t Bytes = 0;
};

TRendered Render(const std::string& Pdf, bool Masks, double Dpi = 150) {
  TPDFDocument doc;
  TRendered out;
  if (doc.LoadFromString(Pdf) != TPDFDocument::LoadOk) return out;
  TPDFRenderer r;
  r.UseGlyphCache = Masks;
  EXPECT_TRUE(r.RenderPageToBitmap(doc.PageTree->GetPage(1), Dpi, out.Page));
  out.Hits = r.GlyphCache.Hits();
  out.Misses = r.GlyphCache.Misses();
  out.Bytes = r.GlyphCache.Bytes();
  return out;
}

struct TDifference {
  int Max = 0;
  double Psnr = 99;
  int64_t Inked = 0;  // pixels that are not white in the path-filled page
};

TDifference Compare(const plat::Bitmap& A, const plat::Bitmap& B) {
  TDifference d;
  EXPECT_EQ(A.Width(), B.Width());
  EXPECT_EQ(A.Height(), B.Height());
  if (A.Width() != B.Width() || A.Height() != B.Height()) return d;
  double sum = 0;
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x) {
      const uint32_t a = A.GetPixel(x, y), b = B.GetPixel(x, y);
      if ((b & 0xFFFFFF) != 0xFFFFFF) ++d.Inked;
      for (int shift : {0, 8, 16}) {
        const int diff = std::abs(int((a >> shift) & 255) - int((b >> shift) & 255));
        d.Max = std::max(d.Max, diff);
        sum += double(diff) * diff;
      }
    }
  const double mse = sum / (3.0 * A.Width() * A.Height());
  if (mse > 0) d.Psnr = 10 * std::log10(255.0 * 255.0 / mse);
  return d;
}

}  // namespace

// Text painted from masks against the same text filled as paths. A mask lies at most 1/32 pixel
// from where the path is, and glyphs that overlap add their edges instead of joining them, so
// single pixels may differ by a few levels; the pages stay within 40 dB of each other (the
// coarser quarter-pixel grid measured 35 dB on text pages).
TEST(GlyphCache, MaskedTextLooksAsTextFilledAsPaths) {
  const TFixture f = Fixture();
  if (!f.Complete) GTEST_SKIP() << "the pinned font files are not installed";
  struct Case {
    const char* Name;
    std::string Content;
    double Dpi = 150;
  } cases[] = {
      {"truetype", Lines("/F1", 11.3)},
      {"type1", Lines("/F2", 12)},
      {"cff", Lines("/F3", 10.7)},
      {"standard", Lines("/F4", 9.5)},
      {"coloured_half_alpha", "0.8 0.1 0.3 rg /Half gs " + Lines("/F1", 14)},
      {"soft_mask", "0 0 0.6 rg /SM gs " + Lines("/F2", 13)},
      {"rotated", "q 0.866 0.5 -0.5 0.866 60 -20 cm " + Lines("/F1", 12) + " Q"},
      {"skewed_scaled", "q 1 0 0.35 1.4 0 -60 cm 70 Tz " + Lines("/F3", 8) + " Q"},
      {"tiny", Lines("/F2", 1.7)},
      {"low_resolution", Lines("/F4", 10), 36},
      {"word_and_char_spacing", "2.5 Tw -0.4 Tc 3 Ts " + Lines("/F1", 9)},
  };
  for (const Case& c : cases) {
    const std::string pdf = orvtest::OnePagePdf(200, 200, c.Content, f.Resources, f.Objects);
    const TRendered paths = Render(pdf, false, c.Dpi), masks = Render(pdf, true, c.Dpi);
    EXPECT_EQ(paths.Hits + paths.Misses, 0u) << c.Name;
    EXPECT_GT(masks.Misses, 0u) << c.Name;
    EXPECT_GT(masks.Hits, 0u) << c.Name;
    const TDifference d = Compare(masks.Page, paths.Page);
    std::printf("%-22s %6.2f dB, largest difference %3d, %llu hits, %llu masks, %zu bytes\n", c.Name, d.Psnr, d.Max,
                (unsigned long long)masks.Hits, (unsigned long long)masks.Misses, masks.Bytes);
    EXPECT_GT(d.Inked, 500) << c.Name << ": the page shows no text";
    EXPECT_GE(d.Psnr, 40.0) << c.Name;
  }
}

// Stroked, clipping and invisible text, patterns, blend modes, Type3 glyphs and glyphs too large
// for a mask are filled as paths: nothing reaches the cache and the pixels are those of paths.
TEST(GlyphCache, TextThatMustBeFilledAsPathsBypassesTheCache) {
  const TFixture f = Fixture();
  if (!f.Complete) GTEST_SKIP() << "the pinned font files are not installed";
  struct Case {
    const char* Name;
    std::string Content;
  } cases[] = {
      {"stroke", "1 0 0 RG 0.7 w 1 Tr " + Lines("/F1", 14)},
      {"fill_and_stroke", "0 0 1 RG 0.4 w 2 Tr " + Lines("/F2", 14)},
      {"invisible", "3 Tr " + Lines("/F1", 14) + " 0 0 0 rg 10 10 50 50 re f"},
      {"fill_and_clip", "4 Tr " + Lines("/F3", 14) + " 0 0.5 0 rg 0 0 200 200 re f"},
      {"clip", "7 Tr " + Lines("/F1", 16) + " 0 0.5 0 rg 0 0 200 200 re f"},
      {"pattern", "/Pattern cs /P scn " + Lines("/F2", 15)},
      {"multiply", "/Mul gs 0.2 0.6 0.9 rg " + Lines("/F1", 15)},
      {"type3", "BT /T3 20 Tf 10 100 Td (AAAA) Tj ET"},
      {"huge", "BT /F1 150 Tf 3.3 40.2 Td (Ag) Tj ET"},
  };
  for (const Case& c : cases) {
    const std::string pdf = orvtest::OnePagePdf(200, 200, c.Content, f.Resources, f.Objects);
    const TRendered paths = Render(pdf, false), masks = Render(pdf, true);
    EXPECT_EQ(masks.Hits + masks.Misses, 0u) << c.Name;
    const TDifference d = Compare(masks.Page, paths.Page);
    EXPECT_GT(d.Inked, 100) << c.Name << ": the page shows nothing";
    EXPECT_EQ(d.Max, 0) << c.Name;
  }
}

// One renderer draws several pages: the masks made for the first serve the next, which comes out
// as the first did.
TEST(GlyphCache, MasksServeTheRenderersLaterPages) {
  const TFixture f = Fixture();
  if (!f.Complete) GTEST_SKIP() << "the pinned font files are not installed";
  const std::string pdf = orvtest::OnePagePdf(200, 200, Lines("/F1", 10) + Lines("/F2", 7), f.Resources, f.Objects);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer r;
  plat::Bitmap first, second;
  ASSERT_TRUE(r.RenderPageToBitmap(doc.PageTree->GetPage(1), 100, first));
  const uint64_t made = r.GlyphCache.Misses(), found = r.GlyphCache.Hits();
  ASSERT_GT(made, 0u);
  ASSERT_TRUE(r.RenderPageToBitmap(doc.PageTree->GetPage(1), 100, second));
  EXPECT_EQ(r.GlyphCache.Misses(), made);
  EXPECT_EQ(r.GlyphCache.Hits(), found + made + found);
  EXPECT_EQ(Compare(first, second).Max, 0);
}

// A budget smaller than the page's masks: the cache never holds more, the least recently used
// masks go (the text shown a second time finds its masks gone and makes them again), and the page
// is painted as with a cache large enough.
TEST(GlyphCache, TheBudgetHolds) {
  const TFixture f = Fixture();
  if (!f.Complete) GTEST_SKIP() << "the pinned font files are not installed";
  const std::string pdf =
      orvtest::OnePagePdf(200, 200, Lines("/F1", 13) + Lines("/F3", 9) + Lines("/F1", 13), f.Resources, f.Objects);
  const TRendered roomy = Render(pdf, true);
  ASSERT_GT(roomy.Bytes, 20000u);
  ASSERT_GT(roomy.Hits, 100u);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer r;
  r.GlyphCache.SetBudget(6000);
  plat::Bitmap page;
  ASSERT_TRUE(r.RenderPageToBitmap(doc.PageTree->GetPage(1), 150, page));
  EXPECT_LE(r.GlyphCache.Bytes(), 6000u);
  EXPECT_GT(r.GlyphCache.Misses(), roomy.Misses);  // masks forgotten were made again
  EXPECT_EQ(Compare(page, roomy.Page).Max, 0);
}

// A font without a cmap draws its glyph 0 for every code. Codes that draw one glyph share its
// outline and its masks: a line of 256 codes holds what a line of one code holds, and makes one
// mask (every origin here lies on a whole pixel) where keying by code made 256 of each.
TEST(GlyphCache, CodesOfOneGlyphShareItsOutlineAndMasks) {
  // Glyph 0: one contour of 4,000 points round a ring (about 220 KB recorded).
  constexpr int Points = 4000;
  std::vector<orvtest::SimplePoint> ring;
  for (int i = 0; i < Points; ++i) {
    const double a = 2 * M_PI * i / Points, r = i % 2 ? 380 : 450;
    ring.push_back({int32_t(std::lround(500 + r * std::cos(a))), int32_t(std::lround(400 + r * std::sin(a))), i % 2 == 0});
  }
  auto [glyf, loca] = orvtest::GlyfAndLoca({orvtest::SimpleGlyph({uint16_t(Points - 1)}, ring)});
  const std::string program = orvtest::BuildSfnt({{"head", orvtest::HeadTable(1000)}, {"maxp", orvtest::MaxpTable(1)},
                                                  {"loca", loca}, {"glyf", glyf}, {"hhea", orvtest::HheaTable(1)},
                                                  {"hmtx", orvtest::HmtxTable({1000})}});
  std::string widths = "[";
  for (int c = 0; c < 256; ++c) widths += "1000 ";
  const std::vector<std::string> objects = {
      "<< /Type /Font /Subtype /TrueType /BaseFont /Ring /FirstChar 0 /LastChar 255 /Widths " + widths +
          "] /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /Ring " + std::string(Descriptor) + " /FontFile2 7 0 R >>",
      StreamObject("/Length1 " + std::to_string(program.size()), program)};
  // Size 10 and width 1000: each code moves the pen 10 pixels at 72 dpi, past the ring (9 pixels).
  auto page = [&](int Codes) {
    std::string hex;
    for (int c = 0; c < Codes; ++c) {
      char h[3];
      std::snprintf(h, sizeof h, "%02X", c);
      hex += h;
    }
    return orvtest::OnePagePdf(2600, 40, "BT /R 10 Tf 10 20 Td <" + hex + "> Tj ET", "<< /Font << /R 5 0 R >> >>",
                               objects);
  };
  struct TDrawn {
    int64_t Peak = 0;
    uint64_t Masks = 0, Found = 0;
    size_t Outlines = 0;
    int64_t Inked = 0;
  };
  auto draw = [](const std::string& Pdf) {
    TDrawn d;
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromString(Pdf), TPDFDocument::LoadOk);
    TPDFFontCollection fonts;
    fonts.CreateRasterizers = true;
    TPDFRenderer r(&fonts);
    plat::Bitmap bitmap;
    d.Peak = orvtest::PeakBytes([&] { EXPECT_TRUE(r.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap)); });
    d.Masks = r.GlyphCache.Misses();
    d.Found = r.GlyphCache.Hits();
    for (const auto& f : fonts.Fonts)
      if (auto* tt = dynamic_cast<TPDFTrueTypeRasterizer2*>(f->Rasterizer.get())) d.Outlines += tt->CachedShapeCount();
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      for (int32_t x = 0; x < bitmap.Width(); ++x) d.Inked += (bitmap.GetPixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return d;
  };
  const TDrawn one = draw(page(1)), all = draw(page(256));
  EXPECT_EQ(one.Outlines, 1u);
  EXPECT_EQ(all.Outlines, 1u);
  EXPECT_EQ(all.Masks, 1u);
  EXPECT_EQ(all.Found, 255u);
  EXPECT_GT(one.Inked, 20);
  EXPECT_EQ(all.Inked, 256 * one.Inked);  // every code drawn, none overlapping
  // The outline alone is over 200 KB: 255 more copies would add over 50 MB.
  EXPECT_LT(all.Peak, one.Peak + (int64_t(2) << 20)) << "one code " << one.Peak << " bytes, 256 codes " << all.Peak;
}

// Where a glyph goes: the whole pixel of its origin and the nearest sixteenth of a pixel.
TEST(GlyphCache, PlacesOriginsOnTheSubpixelGrid) {
  struct Case {
    double X, Y;
    int32_t WholeX, WholeY;
    uint8_t PhaseX, PhaseY;
  } cases[] = {
      {10.0, 20.0, 10, 20, 0, 0},
      {10.5, 20.25, 10, 20, 8, 4},
      {10.03, 20.95, 10, 20, 0, 15},
      {10.99, 20.999, 11, 21, 0, 0},  // rounds up into the next pixel
      {-3.25, -0.01, -4, 0, 12, 0},
      {-0.03125, 7.96875, 0, 8, 0, 0},  // ties round to the even step: here the next pixel
  };
  for (const Case& c : cases) {
    TPDFGlyphCache::TKey key;
    int32_t x = 0, y = 0;
    TPDFMatrix mask;
    ASSERT_TRUE(TPDFGlyphCache::Place({0.012, 0, 0, 0.012, c.X, c.Y}, 1000, 7, "A", true, key, x, y, mask));
    EXPECT_EQ(x, c.WholeX) << c.X;
    EXPECT_EQ(y, c.WholeY) << c.Y;
    EXPECT_EQ(key.PhaseX, c.PhaseX) << c.X;
    EXPECT_EQ(key.PhaseY, c.PhaseY) << c.Y;
    EXPECT_DOUBLE_EQ(mask[4], c.PhaseX / 16.0);
    EXPECT_DOUBLE_EQ(mask[5], c.PhaseY / 16.0);
    EXPECT_FLOAT_EQ(float(mask[0]), 0.012f);
  }
  TPDFGlyphCache::TKey key;
  int32_t x, y;
  TPDFMatrix mask;
  // Sizes: 0.25 px per unit is 250 px per em (kept), 0.26 too large; a rotation counts its length.
  EXPECT_TRUE(TPDFGlyphCache::Place({0.25, 0, 0, 0.25, 0, 0}, 1000, 1, "A", true, key, x, y, mask));
  EXPECT_FALSE(TPDFGlyphCache::Place({0.26, 0, 0, 0.26, 0, 0}, 1000, 1, "A", true, key, x, y, mask));
  EXPECT_FALSE(TPDFGlyphCache::Place({0.2, 0.2, -0.2, 0.2, 0, 0}, 1000, 1, "A", true, key, x, y, mask));
  EXPECT_FALSE(TPDFGlyphCache::Place({0, 0, 0, 0, 0, 0}, 1000, 1, "A", true, key, x, y, mask));
  EXPECT_FALSE(TPDFGlyphCache::Place({0.01, 0, 0, 0.01, NAN, 0}, 1000, 1, "A", true, key, x, y, mask));
  EXPECT_FALSE(TPDFGlyphCache::Place({0.01, 0, 0, 0.01, 0, 1e12}, 1000, 1, "A", true, key, x, y, mask));
}

TEST(GlyphCache, LeastRecentlyUsedMasksGoFirst) {
  auto keyOf = [](uint64_t Font, const char* Glyph) {
    TPDFGlyphCache::TKey k;
    k.Font = Font;
    k.Glyph = Glyph;
    return k;
  };
  auto maskOf = [](int32_t Side) {
    plat::CoverageMask m;
    m.Width = m.Height = m.Stride = Side;
    m.Values.assign(size_t(Side) * size_t(Side), 200);
    return m;
  };
  const size_t cost = 16 * 16 + 1 + TPDFGlyphCache::EntryOverhead;
  TPDFGlyphCache cache(3 * cost);
  ASSERT_NE(cache.Add(keyOf(1, "a"), maskOf(16)), nullptr);
  ASSERT_NE(cache.Add(keyOf(1, "b"), maskOf(16)), nullptr);
  ASSERT_NE(cache.Add(keyOf(2, "a"), maskOf(16)), nullptr);
  EXPECT_EQ(cache.Bytes(), 3 * cost);
  ASSERT_NE(cache.Find(keyOf(1, "a")), nullptr);  // now the most recent
  ASSERT_NE(cache.Add(keyOf(1, "c"), maskOf(16)), nullptr);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(cache.Find(keyOf(1, "b")), nullptr);  // the least recent went
  EXPECT_NE(cache.Find(keyOf(1, "a")), nullptr);
  EXPECT_NE(cache.Find(keyOf(2, "a")), nullptr);
  // The same key again replaces its mask.
  const plat::CoverageMask* replaced = cache.Add(keyOf(2, "a"), maskOf(4));
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->Width, 4);
  EXPECT_EQ(cache.Count(), 3u);
  // A mask larger than the whole budget is not kept, and the others stay.
  EXPECT_EQ(cache.Add(keyOf(3, "big"), maskOf(40)), nullptr);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_LE(cache.Bytes(), cache.Budget());
  // Keys differ by every field.
  TPDFGlyphCache::TKey k = keyOf(1, "a");
  k.PhaseX = 1;
  EXPECT_EQ(cache.Find(k), nullptr);
  k = keyOf(1, "a");
  k.Antialias = false;
  EXPECT_EQ(cache.Find(k), nullptr);
  k = keyOf(1, "a");
  k.Linear[2] = 5;
  EXPECT_EQ(cache.Find(k), nullptr);
  cache.SetBudget(cost);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_LE(cache.Bytes(), cost);
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.Bytes(), 0u);
}
