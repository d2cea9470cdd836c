// The sixteen blend modes as the renderer paints them at 72 dpi (one pixel per point), against
// mutool on the same pages: on the page, inside a transparency group, for a group composited as a
// whole, and for a picture drawn after the mode was set (no colour set between). The backdrop is
// (0.9, 0.5, 0.3) and the painted colour (0.2, 0.4, 0.8), which tell every mode from the others;
// the four non-separable modes (Hue, Saturation, Color, Luminosity) use the luminosity weights
// 0.3, 0.59 and 0.11 and clip the result into the colour cube.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "tests/engine/render/PixelOracle.h"

namespace {

const char* const Modes[] = {"Normal",    "Multiply",   "Screen",    "Overlay", "Darken",     "Lighten",
                             "ColorDodge", "ColorBurn", "HardLight", "SoftLight", "Difference", "Exclusion",
                             "Hue",       "Saturation", "Color",     "Luminosity"};

std::string Form(const std::string& Content, const std::string& Resources) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> /Resources " +
         Resources + " /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream";
}

const std::string Backdrop = "0.9 0.5 0.3 rg 0 0 100 100 re f ";
const std::string Source = "0.2 0.4 0.8 rg 20 20 60 60 re f";
// One pixel of the painted colour, drawn over the square of Source.
const std::string Picture =
    "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
    "/Filter /ASCIIHexDecode /Length 7 >>\nstream\n3366CC>\nendstream";

struct Layout {
  const char* Name;
  std::string Content;
  std::string Resources;  // "%B" stands for the ExtGState dictionary
  std::vector<std::string> Extra;
};

// How the blend mode is set and what it paints.
std::vector<Layout> Layouts(const std::string& GS) {
  return {
      {"on the page", Backdrop + "/B gs " + Source, "<< /ExtGState << /B " + GS + " >> >>", {}},
      {"inside a group", "/F Do", "<< /XObject << /F 5 0 R >> >>",
       {Form(Backdrop + "/B gs " + Source, "<< /ExtGState << /B " + GS + " >> >>")}},
      {"a group composited with the mode", Backdrop + "/B gs /F Do",
       "<< /ExtGState << /B " + GS + " >> /XObject << /F 5 0 R >> >>", {Form(Source, "<< >>")}},
      {"a picture after the mode", Backdrop + "/B gs q 60 0 0 60 20 20 cm /Im Do Q",
       "<< /ExtGState << /B " + GS + " >> /XObject << /Im 5 0 R >> >>", {Picture}},
  };
}

uint32_t OursAt(const std::string& Pdf, int X, int Y) {
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(Pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  plat::Bitmap bitmap;
  EXPECT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
  EXPECT_EQ(renderer.ReportText, "");
  if (bitmap.Width() != 100) return 0xFFFFFFFF;
  const uint32_t px = bitmap.GetPixel(X, 100 - 1 - Y);
  // GetPixel gives 0x00BBGGRR like RGBImage::At.
  return px & 0xFFFFFF;
}

std::string Hex(uint32_t C) {
  char b[16];
  std::snprintf(b, sizeof b, "%d,%d,%d", int(C & 255), int((C >> 8) & 255), int((C >> 16) & 255));
  return b;
}

}  // namespace

TEST(BlendModes, EveryModeAgreesWithMutoolOnThePageAndInGroups) {
  ORV_REQUIRE_TOOL("mutool");
  for (const char* mode : Modes) {
    for (const Layout& l : Layouts(std::string("<< /BM /") + mode + " >>")) {
      SCOPED_TRACE(std::string(mode) + ", " + l.Name);
      const std::string pdf = orvtest::OnePagePdf(100, 100, l.Content, l.Resources, l.Extra);
      const auto theirs = orvtest::RenderPage("mutool", pdf);
      ASSERT_TRUE(theirs.has_value());
      // Inside the square, and the backdrop alone outside it.
      for (const auto& [x, y] : {std::pair{50, 50}, std::pair{10, 10}}) {
        const uint32_t ours = OursAt(pdf, x, y), want = theirs->At(x, y);
        // ColorBurn divides by the painted colour on 8-bit values: ours and mutool's red fall either
        // side of the exact 127.5 (130 and 125); every other mode agrees within 3.
        EXPECT_LE(orvtest::ChannelDistance(ours, want), 6) << "at " << x << "," << y << ": ours " << Hex(ours)
                                                           << ", mutool " << Hex(want);
      }
    }
  }
}

// How /BM picks the mode: the first name of an array that is a blend mode (unknown names before it
// are passed over), and a later gs replaces an earlier mode whatever colour was set between them.
// Each page must paint what the plain Luminosity page paints.
TEST(BlendModes, ArraysAndLaterModesPickTheModeInForce) {
  ORV_REQUIRE_TOOL("mutool");
  const std::string plain = orvtest::OnePagePdf(100, 100, Backdrop + "/B gs " + Source,
                                                "<< /ExtGState << /B << /BM /Luminosity >> >> >>");
  const auto want = orvtest::RenderPage("mutool", plain);
  ASSERT_TRUE(want.has_value());
  // (175, 73, 22): the painted colour's hue and saturation with the backdrop's luminosity.
  EXPECT_LE(orvtest::ChannelDistance(want->At(50, 50), 0x164BAF), 2) << Hex(want->At(50, 50));
  struct Case {
    const char* Name;
    std::string Content, Resources;
  } const cases[] = {
      {"array with an unknown name first", Backdrop + "/B gs " + Source,
       "<< /ExtGState << /B << /BM [/NoSuchMode /Luminosity /Multiply] >> >> >>"},
      {"Luminosity after Multiply", Backdrop + "/M gs 0.2 0.4 0.8 rg /L gs 20 20 60 60 re f",
       "<< /ExtGState << /M << /BM /Multiply >> /L << /BM /Luminosity >> >> >>"},
      {"an unknown name keeps the mode", Backdrop + "/L gs /X gs " + Source,
       "<< /ExtGState << /X << /BM /NoSuchMode >> /L << /BM /Luminosity >> >> >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint32_t ours = OursAt(orvtest::OnePagePdf(100, 100, c.Content, c.Resources), 50, 50);
    EXPECT_LE(orvtest::ChannelDistance(ours, want->At(50, 50)), 3) << Hex(ours);
  }
}
