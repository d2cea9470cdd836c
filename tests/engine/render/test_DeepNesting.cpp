// Structures nested deeply within one page, drawn whole and compared with pdftoppm at 72 dpi (one
// pixel per point on 100 x 100 pages): soft masks whose groups set the next soft mask, and axial
// shadings whose function is a chain of stitching functions. Nesting beyond what a drawing can
// hold ends the page with a report; it never gives a picture with the inner levels left out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFFunction.h"
#include "engine/render/PDFRenderer.h"
#include "tests/engine/render/PixelOracle.h"

namespace {

// A page painted blue through Depth soft masks: the group of mask k paints white through mask
// k + 1, and the innermost group paints white on the left half only. Every level passes the left
// half through, so the page is blue on the left and white (the paper) on the right.
std::string NestedMasks(int Depth) {
  std::vector<std::string> forms;
  for (int k = 0; k < Depth; ++k) {
    const int number = 5 + k;
    std::string content = "1 g 0 0 50 100 re f", resources = "<< >>";
    if (k + 1 < Depth) {
      content = "/M gs 1 g 0 0 100 100 re f";
      resources = "<< /ExtGState << /M << /SMask << /S /Luminosity /G " + std::to_string(number + 1) + " 0 R >> >> >> >>";
    }
    forms.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray "
                    ">> /Resources " + resources + " /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                    content + "\nendstream");
  }
  return orvtest::OnePagePdf(100, 100, "/M gs 0 0 1 rg 0 0 100 100 re f",
                             "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>", forms);
}

// An axial shading from red to blue across the page whose function is Depth stitching functions,
// each with one part: the next one, the last a red-to-blue interpolation.
std::string StitchingChain(int Depth) {
  std::vector<std::string> objects = {
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 6 0 R /Extend [true true] >>"};
  for (int k = 0; k < Depth; ++k)
    objects.push_back("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [" + std::to_string(7 + k) +
                      " 0 R] >>");
  objects.push_back("<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>");
  return orvtest::OnePagePdf(100, 100, "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>", objects);
}

struct Drawn {
  bool Drawn = false;
  plat::Bitmap Bitmap;
  std::string Report;
};

Drawn Draw(const std::string& Pdf) {
  Drawn d;
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(Pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  // A page stopped before its end is not drawn (false, with its report).
  d.Drawn = renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, d.Bitmap);
  d.Report = renderer.ReportText;
  EXPECT_EQ(d.Drawn, d.Report.empty()) << d.Report;
  return d;
}

uint32_t At(const plat::Bitmap& B, int X, int Y) { return B.GetPixel(X, B.Height() - 1 - Y) & 0xFFFFFF; }

}  // namespace

TEST(DeepNesting, SoftMasksAndStitchingChainsAreDrawnWhole) {
  ORV_REQUIRE_TOOL("pdftoppm");
  struct Case {
    std::string Name, Pdf;
  };
  std::vector<Case> cases;
  // pdftoppm draws soft masks nested up to about a hundred deep (deeper ones it leaves out).
  for (int depth : {31, 33, 64, 100}) cases.push_back({"soft masks " + std::to_string(depth) + " deep", NestedMasks(depth)});
  for (int depth : {255, 256, 1000}) cases.push_back({"stitching " + std::to_string(depth) + " deep", StitchingChain(depth)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Drawn ours = Draw(c.Pdf);
    EXPECT_EQ(ours.Report, "");
    ASSERT_EQ(ours.Bitmap.Width(), 100);
    const auto theirs = orvtest::RenderPage("pdftoppm", c.Pdf);
    ASSERT_TRUE(theirs.has_value());
    for (int x : {5, 25, 45, 55, 75, 95}) {
      const uint32_t a = At(ours.Bitmap, x, 50), b = theirs->At(x, 50);
      EXPECT_LE(orvtest::ChannelDistance(a, b), 8) << "at x " << x << ": ours " << std::hex << a << ", pdftoppm " << b;
    }
  }
}

// Deeper than pdftoppm draws them, still whole: blue where every level lets the fill through (the
// left half), the paper elsewhere.
TEST(DeepNesting, SoftMasksTwoHundredDeepAreDrawnWhole) {
  const Drawn ours = Draw(NestedMasks(200));
  EXPECT_EQ(ours.Report, "");
  ASSERT_EQ(ours.Bitmap.Width(), 100);
  for (int x : {5, 45}) EXPECT_EQ(At(ours.Bitmap, x, 50), 0xFF0000u) << x;
  for (int x : {55, 95}) EXPECT_EQ(At(ours.Bitmap, x, 50), 0xFFFFFFu) << x;
}

// Soft masks nested deeper than the forms of a page may nest (each level's group is a form run
// inside the one before) stop the page with the reason; what was drawn is not passed off as the page.
TEST(DeepNesting, SoftMasksBeyondTheLimitEndThePageWithAReport) {
  const Drawn ours = Draw(NestedMasks(TPDFRenderer::MaxRunDepth + 10));
  EXPECT_NE(ours.Report.find("deep"), std::string::npos) << ours.Report;
}

// A chain of stitching functions is built, evaluated and freed without a native frame per level:
// a chain of 4,000 levels (within the build's budget of functions) gives the innermost function's
// value, and a chain that passes the budget gives no value rather than a wrong one.
TEST(DeepNesting, StitchingChainsEvaluateAtAnyDepthWithinTheBudget) {
  for (int depth : {4000, 5000}) {
    SCOPED_TRACE(depth);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(StitchingChain(depth)), TPDFDocument::LoadOk);
    auto function = CreatePDFFunction(doc.Pool.ParseObject("6 0 R"), {});
    ASSERT_NE(function, nullptr);
    TPDFDoubleArray out;
    function->Evaluate({0.25}, out);
    if (depth < 4096) {
      ASSERT_EQ(out.size(), 3u);
      EXPECT_NEAR(out[0], 0.75, 1e-9);
      EXPECT_NEAR(out[2], 0.25, 1e-9);
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
}
