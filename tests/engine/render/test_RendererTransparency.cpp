// Soft masks and transparency groups as the renderer draws them on a page bitmap at 72 dpi (one
// pixel per point; device row = 100 - user y on these 100 x 100 pages). The expected colours were
// checked against pdftoppm on the same pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "tests/engine/render/PixelOracle.h"

namespace {

std::string Form(const std::string& BBox, const std::string& Content, const std::string& Group = "<< /S /Transparency >>",
                 const std::string& Resources = "<< >>") {
  return "<< /Type /XObject /Subtype /Form /BBox [" + BBox + "] /Group " + Group + " /Resources " + Resources +
         " /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream";
}

struct Probe {
  int X, Y;  // user space
  int R, G, B;
};

struct Case {
  const char* Name;
  std::string Content;
  std::string Resources;
  std::vector<std::string> Extra;  // objects 5, 6, ...
  std::vector<Probe> Probes;
};

// A luminosity mask whose group paints black on the left half of its box and white on the right.
const std::string HalfMask = Form("0 0 100 100", "0 g 0 0 50 100 re f 1 g 50 0 50 100 re f",
                                  "<< /S /Transparency /CS /DeviceGray >>");

std::vector<Case> Cases() {
  return {
      // Backdrop white, transfer 0.25 + x / 2: black gives a quarter, white three quarters, and
      // outside the group's box the backdrop's own luminosity (1) lets everything through.
      {"luminosity with backdrop and transfer",
       "/L gs 1 0 0 rg 0 0 100 100 re f",
       "<< /ExtGState << /L << /SMask << /S /Luminosity /G 5 0 R /BC [1] /TR 6 0 R >> >> >> >>",
       {Form("20 20 80 80", "0 g 20 20 30 60 re f 1 g 50 20 30 60 re f"),
        "<< /FunctionType 2 /Domain [0 1] /Range [0 1] /C0 [0.25] /C1 [0.75] /N 1 >>"},
       {{30, 50, 255, 191, 191}, {70, 50, 255, 64, 64}, {5, 5, 255, 0, 0}}},
      // Without /BC the backdrop is black: outside the box nothing shows.
      {"luminosity on black",
       "/L gs 0 0 1 rg 0 0 100 100 re f",
       "<< /ExtGState << /L << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
       {Form("0 0 50 100", "1 g 0 0 50 100 re f")},
       {{25, 50, 0, 0, 255}, {75, 50, 255, 255, 255}}},
      // An alpha mask: the group's alpha, whatever its colours.
      {"alpha",
       "/A gs 0 0 1 rg 0 0 100 100 re f",
       "<< /ExtGState << /A << /SMask << /S /Alpha /G 5 0 R >> >> >> >>",
       {Form("0 0 100 100", "/H gs 0 0 0 rg 0 0 50 100 re f 1 1 1 rg 50 0 50 100 re f", "<< /S /Transparency >>",
             "<< /ExtGState << /H << /ca 0.5 >> >> >>")},
       {{25, 50, 127, 127, 255}, {75, 50, 127, 127, 255}}},
      // The mask stays where it was made while the matrix moves on; /SMask /None drops it, and so
      // does the Q that ends the q it was set in.
      {"mask fixed in device space and dropped",
       "q /M gs 1 0 0 1 50 0 cm 0 0 1 rg 0 50 50 50 re f /N gs 0 0 1 rg -50 50 50 50 re f Q "
       "q /M gs Q 0 0 1 rg 0 0 100 50 re f",
       "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> /N << /SMask /None >> >> >>",
       {HalfMask},
       {{75, 75, 0, 0, 255}, {25, 75, 0, 0, 255}, {25, 25, 0, 0, 255}}},
      // Images pass through the mask too.
      {"image through a mask",
       "/M gs 100 0 0 100 0 0 cm /Im Do",
       "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> /XObject << /Im 6 0 R >> >>",
       {HalfMask,
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
        "/Filter /ASCIIHexDecode /Length 7 >>\nstream\nFF0000>\nendstream"},
       {{25, 50, 255, 255, 255}, {75, 50, 255, 0, 0}}},
      // A group at half alpha is one object: its overlap is no darker than the rest.
      {"group at half alpha",
       "/H gs /F Do",
       "<< /ExtGState << /H << /ca 0.5 >> >> /XObject << /F 5 0 R >> >>",
       {Form("0 0 100 100", "1 0 0 rg 0 0 60 100 re f 0 0 1 rg 40 0 60 100 re f")},
       {{20, 50, 255, 127, 127}, {50, 50, 127, 127, 255}, {80, 50, 127, 127, 255}}},
      // A group drawn through a soft mask is masked as a whole.
      {"group through a mask",
       "/M gs /F Do",
       "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> /XObject << /F 6 0 R >> >>",
       {HalfMask, Form("0 0 100 100", "1 0 0 rg 0 0 100 100 re f")},
       {{25, 50, 255, 255, 255}, {75, 50, 255, 0, 0}}},
      // The page's blend modes meet a transparent backdrop, not the paper: red stays red under
      // Difference, and becomes yellow over green.
      {"page over the paper",
       "0 1 0 rg 50 0 50 100 re f /D gs 1 0 0 rg 0 0 100 100 re f",
       "<< /ExtGState << /D << /BM /Difference >> >> >>",
       {},
       {{25, 50, 255, 0, 0}, {75, 50, 255, 255, 0}}},
      // A mask whose group sets the same mask: the inner use finds the group already running and
      // draws nothing; the page is drawn to its end without a report.
      {"mask group using itself",
       "/M gs 0 0 1 rg 0 0 100 100 re f",
       "<< /ExtGState << /M 6 0 R >> >>",
       {Form("0 0 100 100", "/M gs 1 g 0 0 100 100 re f", "<< /S /Transparency >>",
             "<< /ExtGState << /M 6 0 R >> >>"),
        "<< /Type /ExtGState /SMask << /S /Luminosity /G 5 0 R >> >>"},
       {}},
  };
}

}  // namespace

TEST(RendererTransparency, SoftMasksAndGroupsGiveTheCompositedColours) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = orvtest::OnePagePdf(100, 100, c.Content, c.Resources, c.Extra);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
    TPDFRenderer renderer;
    plat::Bitmap bitmap;
    ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
    EXPECT_EQ(renderer.ReportText, "");
    ASSERT_EQ(bitmap.Width(), 100);
    for (const Probe& p : c.Probes) {
      const uint32_t px = bitmap.GetPixel(p.X, 100 - p.Y);
      const int got[3] = {int(px & 255), int((px >> 8) & 255), int((px >> 16) & 255)};
      const int want[3] = {p.R, p.G, p.B};
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 2) << "at " << p.X << "," << p.Y << " channel " << i;
    }
  }
}
