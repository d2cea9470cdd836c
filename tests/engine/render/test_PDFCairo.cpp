// The cairo back end: the run-time binding (every entry point or nothing), operator mapping, the
// PNG read callback, and mode 4 of the drawing surface on page bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/render/PDFCairo.h"
#include "engine/render/PDFPicasso.h"
#include "platform/PngCodec.h"
#include "support/TestSupport.h"
#include "tests/engine/render/CairoLibrary.h"

using namespace plat;

namespace {

// White is the page background, so any pixel that is not White afterwards was painted by the code
// under test.
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Red = 0x0000FF;  // packed 0x00BBGGRR
constexpr uint32_t Blue = 0xFF0000;

// Declares cairoPath in the test's own scope, which later lines pass to Load and BeginCairo, and
// skips the whole test when no cairo library is found; it can be used only once per test body.
#define REQUIRE_CAIRO()                                                          \
  const std::string cairoPath = orvtest::CairoLibraryPath();                     \
  if (cairoPath.empty()) GTEST_SKIP() << "libcairo.so.2 is not installed";

// Every pixel is set by hand, so a blank page is uniformly White in both 24-bit and 32-bit formats
// and CountNot(b, White) == 0 means nothing was drawn.
Bitmap Page(int w, int h, TPixelFormat f = pf24bit) {
  Bitmap b(w, h, f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, White);
  return b;
}

// NewPath first discards any earlier path, so each call leaves exactly one closed rectangle
// pending and paints nothing until Fill or Clip is called.
void Rect(TPDFPicasso& p, double x, double y, double w, double h) {
  p.NewPath();
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.ClosePath();
}

int CountNot(const Bitmap& b, uint32_t c) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += b.GetPixel(x, y) != c;
  return n;
}

// Load must bind every entry point or none: each failing path leaves Loaded() false and the slots
// null.
TEST(CairoDLL, LoadBindsEveryNameOrNothing) {
  REQUIRE_CAIRO();
  TCairoDLL dll;
  EXPECT_FALSE(dll.Load(""));
  EXPECT_FALSE(dll.Loaded());
  EXPECT_FALSE(dll.Load("/nonexistent/libcairo.so.2"));
  const std::string z = orvtest::ZlibLibraryPath();
  if (!z.empty()) {
    // A library that is no cairo: nothing stays bound.
    EXPECT_FALSE(dll.Load(z));
    EXPECT_FALSE(dll.Loaded());
    // A real library without cairo's symbols fails on the first name looked up, so MissingName
    // reports EntryNames[0].
    EXPECT_EQ(dll.MissingName(), TCairoDLL::EntryNames[0]);
    EXPECT_EQ(dll.create, nullptr);
    EXPECT_EQ(dll.pattern_destroy, nullptr);
  }
  // ASSERT rather than EXPECT, because the remaining checks need a bound library.
  ASSERT_TRUE(dll.Load(cairoPath));
  EXPECT_TRUE(dll.Loaded());
  EXPECT_EQ(dll.MissingName(), "");
  EXPECT_NE(dll.image_surface_create_for_data, nullptr);
  EXPECT_NE(dll.surface_status, nullptr);
  EXPECT_NE(dll.pattern_destroy, nullptr);
  // Loading something else afterwards drops the first library's slots.
  EXPECT_FALSE(dll.Load(""));
  EXPECT_EQ(dll.create, nullptr);
}

TEST(CairoDLL, BlendModesMapToOperators) {
  const struct {
    int mode, op;
  } cases[] = {{0, 2}, {1, 14}, {2, 15}, {15, 28}, {16, 2}, {255, 2}};
  for (const auto& c : cases) EXPECT_EQ(TCairoDLL::BlendModeToOperator(uint8_t(c.mode)), c.op) << c.mode;
}

TEST(CairoDLL, PngReadCallbackReportsShortReads) {
  TMemoryStream s;
  s.Write("abcdef", 6);
  s.SetPosition(0);
  unsigned char buf[8] = {};
  // With 6 bytes in the stream, the first 4-byte read succeeds and the second finds only 2 bytes
  // left, so it fails instead of returning a short buffer.
  EXPECT_EQ(TCairoDLL::PngRead(&s, buf, 4), CairoStatusSuccess);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");
  EXPECT_EQ(TCairoDLL::PngRead(&s, buf, 4), CairoStatusReadError);  // two bytes left
  EXPECT_EQ(TCairoDLL::PngRead(nullptr, buf, 4), CairoStatusReadError);
}

TEST(CairoSurface, WithoutAUsableLibraryThePageStaysBlank) {
  REQUIRE_CAIRO();
  // An empty path, a library that is not cairo, and a missing file must all leave the painter in
  // PicassoModeNone.
  for (const std::string& path : {std::string(), orvtest::ZlibLibraryPath(), std::string("/nonexistent.so")}) {
    Bitmap b = Page(20, 20);
    {
      TPDFPicasso p;
      p.BeginCairo(b, path, true);
      EXPECT_EQ(p.GetMode(), PicassoModeNone) << path;
      p.SetFillColor(Red);
      Rect(p, 0, 0, 20, 20);
      p.Fill();
      p.FillClipBounds();
      void *os, *oc, *ns, *nc;
      // Without a bound library no group is created, so the new surface comes back null.
      p.PushCairoGroup(false, os, oc, ns, nc);
      EXPECT_EQ(ns, nullptr);
    }
    EXPECT_EQ(CountNot(b, White), 0) << path;
  }
}

TEST(CairoSurface, FillsStrokesAndClipsOnTheBitmap) {
  REQUIRE_CAIRO();
  // Both pixel formats must give the same packed colours.
  for (TPixelFormat f : {pf24bit, pf32bit}) {
    Bitmap b = Page(40, 40, f);
    {
      TPDFPicasso p;
      p.BeginCairo(b, cairoPath, true);
      ASSERT_EQ(p.GetMode(), PicassoModeCairo);
      p.SetFillColor(Red);
      Rect(p, 10, 10, 10, 10);
      p.Fill();
      // A pending clip: the fill paints and then clips to the same path.
      p.SetFillColor(Blue);
      Rect(p, 25, 0, 10, 10);
      // The blue rectangle becomes the clip for the later fills: the red band at y 30..40 lies
      // outside it and stays White at (5,35).
      p.Clip(1);
      p.Fill();
      p.SetFillColor(Red);
      Rect(p, 0, 30, 40, 10);  // outside the clip: not drawn
      p.Fill();
      // Non-finite coordinates drop the path and keep the context usable.
      Rect(p, 0, 0, NAN, 5);
      p.Fill();
      // Drawn after the NaN path, this inner rectangle (26..31, 1..6) shows the context still
      // works; it turns (28,3) red inside the clip.
      Rect(p, 26, 1, 5, 5);
      p.Fill();
    }
    EXPECT_EQ(b.GetPixel(15, 15), Red);
    EXPECT_EQ(b.GetPixel(5, 5), White);
    EXPECT_EQ(b.GetPixel(33, 8), Blue);
    EXPECT_EQ(b.GetPixel(28, 3), Red);
    EXPECT_EQ(b.GetPixel(5, 35), White);
  }
}

TEST(CairoSurface, SaveRestoreAndBlendAndAlpha) {
  REQUIRE_CAIRO();
  Bitmap b = Page(30, 10);
  {
    TPDFPicasso p;
    p.BeginCairo(b, cairoPath, false);
    ASSERT_EQ(p.GetMode(), PicassoModeCairo);
    // h is the handle that RestoreGraphics later takes to undo the clip set below.
    const int32_t h = p.SaveGraphics();
    Rect(p, 0, 0, 10, 10);
    // The 0..10 clip limits the full-width blue fill to x < 10, which is why (7,5) is blue and
    // (15,5) stays White.
    p.Clip(1);
    p.EndPath();
    p.SetFillColor(Blue);
    Rect(p, 0, 0, 30, 10);
    p.Fill();
    p.RestoreGraphics(h);
    p.SetFillColor(0x00FF00);
    // Half-alpha green over White keeps green at 255 and gives a red channel of about 255 * 0.5 =
    // 128, as checked at (25,5).
    p.SetFillAlpha(0.5);
    Rect(p, 20, 0, 10, 10);
    p.Fill();
    p.SetFillAlpha(1);
    // Multiply takes the product per channel, so red (0x0000FF) over blue (0xFF0000) gives 0 in
    // every channel at (2,5).
    p.SetBlendMode(1);  // multiply: blue x red = black
    p.SetFillColor(Red);
    Rect(p, 0, 0, 5, 10);
    p.Fill();
  }
  EXPECT_EQ(b.GetPixel(7, 5), Blue);
  EXPECT_EQ(b.GetPixel(15, 5), White);  // the clip was restored; nothing drawn there
  const uint32_t half = b.GetPixel(25, 5);
  EXPECT_NEAR(int(half & 0xFF), 128, 2);
  EXPECT_EQ((half >> 8) & 0xFF, 255u);
  EXPECT_EQ(b.GetPixel(2, 5), 0u);
}

TEST(CairoSurface, ImagesFromPngAndBmpStreams) {
  REQUIRE_CAIRO();
  // Quadrants of 4 x 4 pixels, red at the upper left and the lower right.
  Bitmap picture(8, 8, pf24bit);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) picture.SetPixel(x, y, (x < 4) == (y < 4) ? Red : Blue);
  TMemoryStream bmp, png, junk;
  picture.SaveToStream(bmp);
  EncodePng(picture, png);
  junk.Write("GIF89a-not-drawn-here-at-all", 28);
  // The junk stream is neither BMP nor PNG, so it must leave the page blank.
  for (TMemoryStream* s : {&bmp, &png, &junk}) {
    Bitmap b = Page(20, 20);
    {
      TPDFPicasso p;
      p.BeginCairo(b, cairoPath, false);
      // x 0..1 maps to 0..20 and y 0..1 maps to 20..0, so the picture's first row lands at the
      // top; each picture pixel covers 2.5 page pixels.
      p.SetMatrix(20, 0, 0, -20, 0, 20);  // the unit square onto the page, y up
      // The stream is left at offset 5, yet the quadrant checks below show the whole picture is
      // still drawn.
      s->SetPosition(5);
      p.DrawImage(*s, 0, 0, 0, 0, 0, 0);
    }
    if (s == &junk) {
      EXPECT_EQ(CountNot(b, White), 0);
      continue;
    }
    // The first row of the picture at the top.
    EXPECT_EQ(b.GetPixel(3, 3), Red);
    EXPECT_EQ(b.GetPixel(16, 3), Blue);
    EXPECT_EQ(b.GetPixel(3, 16), Blue);
    EXPECT_EQ(b.GetPixel(16, 16), Red);
  }
}

TEST(CairoSurface, AxialGradientInTheSpaceOfTheMatrix) {
  REQUIRE_CAIRO();
  TORVPattern pattern(nullptr);
  pattern.State = TORVPattern::AxialLoaded;
  pattern.X0 = 0;
  pattern.X1 = 1;
  // Stops run from pure red to pure blue, with components in R, G, B order.
  pattern.Stops = {{1, 0, 0}, {0, 0, 1}};
  Bitmap b = Page(100, 10);
  {
    TPDFPicasso p;
    p.BeginCairo(b, cairoPath, false);
    // Scaling x by 100 stretches the gradient from 0..1 in pattern space across the page's 100
    // pixels, so the middle pixel at 50 is about half red and half blue (about 127 each).
    p.SetMatrix(100, 0, 0, 1, 0, 0);
    p.SetFillPattern(&pattern);
    Rect(p, 0, 0, 100, 10);
    p.Fill();
  }
  EXPECT_GE(b.GetPixel(1, 5) & 0xFF, 245u);
  EXPECT_GE((b.GetPixel(98, 5) >> 16) & 0xFF, 245u);
  const uint32_t mid = b.GetPixel(50, 5);
  EXPECT_NEAR(int(mid & 0xFF), 127, 4);
  EXPECT_NEAR(int((mid >> 16) & 0xFF), 127, 4);
}

TEST(CairoSurface, GroupsAndSoftMasksCoverALetterPageAt150Dpi) {
  REQUIRE_CAIRO();
  // A group and a mask pushed on a 1275 x 1650 page, applied beyond 1000 px both ways.
  Bitmap b = Page(1275, 1650);
  {
    TPDFPicasso p;
    p.BeginCairo(b, cairoPath, false);
    ASSERT_EQ(p.GetMode(), PicassoModeCairo);
    void *pageS, *pageC, *groupS, *groupC, *maskS, *maskC, *s2, *c2;
    // The first push returns the page's surface and context and makes a new group current; the
    // full-page blue fill below goes into that group, not onto the page.
    p.PushCairoGroup(false, pageS, pageC, groupS, groupC);
    ASSERT_NE(groupS, nullptr);
    p.SetFillColor(Blue);
    Rect(p, 0, 0, 1275, 1650);
    p.Fill();
    // The second push reports the group as the current surface (s2 == groupS) and opens a mask in
    // which only the 100 x 100 square is drawn.
    p.PushCairoGroup(true, s2, c2, maskS, maskC);
    EXPECT_EQ(s2, groupS);
    Rect(p, 1100, 1500, 100, 100);
    p.Fill();
    p.SetCairoTarget(pageS, pageC);
    // With the page as target again, the group is composited through the mask: only the square
    // turns blue, and (1250,1550) and (500,500) stay White.
    p.CairoApplyMask(maskS, groupS);
    p.FreeCairoGroup(maskS, maskC);
    p.FreeCairoGroup(groupS, groupC);
  }
  EXPECT_EQ(b.GetPixel(1150, 1550), Blue);
  EXPECT_EQ(b.GetPixel(1250, 1550), White);
  EXPECT_EQ(b.GetPixel(500, 500), White);

  // Soft-mask mode: a fill paints the group (here opaque white) through its own shape.
  Bitmap c = Page(1275, 1650);
  {
    TPDFPicasso p;
    p.BeginCairo(c, cairoPath, false);
    p.SetFillColor(Blue);
    Rect(p, 1100, 1500, 100, 100);
    p.Fill();
    void *pageS, *pageC, *groupS, *groupC, *maskS, *maskC, *s2, *c2;
    p.PushCairoGroup(false, pageS, pageC, groupS, groupC);
    p.PushCairoGroup(true, s2, c2, maskS, maskC);
    p.SetCairoTarget(pageS, pageC);
    // The fill below, even at alpha 0, paints the group through its own shape: the left half of
    // the blue square turns White while (1170,1550) stays blue.
    p.BeginCairoSoftMask(maskS, groupS, true, groupC, maskC);
    p.SetFillAlpha(0);
    Rect(p, 1100, 1500, 50, 100);
    p.Fill();
    p.RestoreCairoTarget(pageS, pageC);
    p.FreeCairoGroup(maskS, maskC);
    p.FreeCairoGroup(groupS, groupC);
  }
  EXPECT_EQ(c.GetPixel(1120, 1550), White);
  EXPECT_EQ(c.GetPixel(1170, 1550), Blue);
}

}  // namespace

// JPEG data (known by FF D8) is decoded and drawn like the other pictures: 1:1 it equals
// ImageMagick's reading of the same file.
TEST(CairoSurface, JpegStreamsAreDecodedAndDrawn) {
  REQUIRE_CAIRO();
  ORV_REQUIRE_TOOL("convert");
  orvtest::TempDir dir;
  const std::string jpg = (dir / "x.jpg").string();
  const orvtest::ToolResult made =
      orvtest::RunTool({"convert", "-size", "16x12", "gradient:red-blue", "-quality", "90", jpg});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // Reads the same JPEG back as raw 8-bit RGB, giving 16 * 12 * 3 = 576 bytes, the reference for
  // each pixel.
  const orvtest::ToolResult want = orvtest::RunTool({"convert", jpg, "-depth", "8", "rgb:-"});
  ASSERT_EQ(want.out.size(), 16u * 12u * 3u);
  Bitmap b = Page(16, 12);
  {
    TPDFPicasso p;
    p.BeginCairo(b, cairoPath, false);
    // Maps the unit square onto the whole 16 x 12 page with y flipped, so each JPEG pixel falls on
    // exactly one page pixel.
    p.SetMatrix(16, 0, 0, -12, 0, 12);
    TMemoryStream s(orvtest::ReadFileBytes(jpg));
    p.DrawImage(s, 0, 0, 0, 0, 0, 0);
  }
  int worst = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t c = b.GetPixel(x, y);
      // Pixel (x,y) starts at byte (y*16 + x)*3; for example (1,0) starts at byte 3. Channel k of
      // the packed colour (red in the low byte) is compared with byte i + k.
      const size_t i = size_t(y * 16 + x) * 3;
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(int((c >> (8 * k)) & 0xFF) - int(uint8_t(want.out[i + size_t(k)]))));
    }
  // A difference of at most 2 levels in any channel is accepted, which allows for rounding between
  // the two JPEG decoders.
  EXPECT_LE(worst, 2);
}
