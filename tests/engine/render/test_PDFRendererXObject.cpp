// Form and image XObjects, inline images, optional content and annotation appearances as the
// content-stream interpreter draws them through the page surface onto a recording device (user
// space = device space unless a case sets a matrix), and in EPS and cairo output.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "engine/render/PDFRenderer.h"
#include "platform/CairoDevice.h"
#include "platform/RecordingDevice.h"
#include "tests/engine/render/CairoLibrary.h"
#include "tests/engine/render/RenderObjects.h"

namespace {

using orvtest::RenderObjects;
using plat::RecordingDevice;

struct Rig {
  RenderObjects O;
  RecordingDevice Dev{400, 400};
  TPDFPicasso Surface;
  TPDFRenderer R;

  Rig() {
    TGDIPlusSettings s;
    s.HighQuality = true;
    s.UseGDIPlus = true;
    s.ClipSwitch = 1;
    Surface.BeginGDIPlus(&Dev, s);
  }
  TPDFObject* Def(int32_t Number, const std::string& Text) { return O.Define(Number, O.Parse(Text)); }
  TPDFStream* DefStream(int32_t Number, const std::string& Dict, const std::string& Data) {
    auto* s = O.Stream(Dict, Data);
    O.Define(Number, s);
    return s;
  }
  TPDFIndRef* Ref(int32_t Number) { return PDFCast<TPDFIndRef>(O.Parse(std::to_string(Number) + " 0 R")); }
  // Runs a page dictionary (content object 99) and returns the log lines that start with Kind.
  std::vector<std::string> RunPage(const std::string& Content, const std::string& Resources,
                                   const std::string& Extra = "") {
    DefStream(99, "<< >>", Content);
    auto* page = O.Dict("<< /Type /Page /Contents 99 0 R /Resources " + Resources + " " + Extra + " >>");
    Dev.Log.clear();
    R.RunContent(&Surface, page, nullptr);
    return Lines("fill");
  }
  std::vector<std::string> Lines(const std::string& Kind) const {
    std::vector<std::string> out;
    for (const auto& l : Dev.Log)
      if (l.rfind(Kind, 0) == 0) out.push_back(l);
    return out;
  }
};

// A 2 x 2 RGB image as object N.
void DefImage(Rig& G, int32_t N, int Red) {
  std::string data;
  for (int i = 0; i < 4; ++i) data += std::string{char(Red), char(0), char(0)};
  G.DefStream(N, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
              data);
}

TEST(RendererXObject, OneImageOnTenPagesIsDecodedOnceAndTheCacheEmptiesPastItsLimit) {
  Rig g;
  DefImage(g, 10, 255);
  for (int page = 0; page < 10; ++page) g.RunPage("q 50 0 0 50 10 10 cm /Im Do Q", "<< /XObject << /Im 10 0 R >> >>");
  EXPECT_EQ(g.R.ImagesDecoded, 1);
  ASSERT_EQ(g.R.ImageCache.size(), 1u);
  EXPECT_EQ(g.R.ImageCache[0].ObjectNumber, 10);
  // Drawn on each page at the CTM: upper-left (10, 60), upper-right (60, 60), lower-left (10, 10).
  const auto images = g.Lines("image");
  ASSERT_EQ(images.size(), 1u);  // the log of the last page
  EXPECT_EQ(images[0].substr(0, 27), "image 2x2 10,60 60,60 10,10");

  // With a limit below two images, the second image empties the cache and starts a new one; the
  // first, drawn again, is decoded again.
  Rig h;
  DefImage(h, 10, 255);
  DefImage(h, 11, 128);
  h.R.ImageCacheLimit = 10;  // below one image (16 bytes)
  h.RunPage("2 0 0 2 0 0 cm /A Do /B Do /B Do /A Do", "<< /XObject << /A 10 0 R /B 11 0 R >> >>");
  EXPECT_EQ(h.R.ImagesDecoded, 3);
  EXPECT_EQ(h.Lines("image").size(), 4u);
  ASSERT_EQ(h.R.ImageCache.size(), 1u);
  EXPECT_EQ(h.R.ImageCache[0].ObjectNumber, 10);
  EXPECT_EQ(h.R.ImageCacheBytes, h.R.ImageCache[0].Decoder->DecodedSize());

  // In positioned-text output images are not decoded.
  Rig t;
  DefImage(t, 10, 255);
  t.R.OutputKind = PDFOutputPositionedText;
  t.RunPage("/Im Do", "<< /XObject << /Im 10 0 R >> >>");
  EXPECT_EQ(t.R.ImagesDecoded, 0);
}

TEST(RendererXObject, OnePageRequestHoldsALargeImageOnlyWhenItIsDrawnAgain) {
  // With CacheRepeatedImagesOnly an image above ImageCacheOnceBytes is freed once drawn; drawn a
  // second time it is decoded again and kept from then on. Small images are kept at once.
  Rig g;
  DefImage(g, 10, 255);
  DefImage(g, 11, 128);
  g.R.CacheRepeatedImagesOnly = true;
  g.R.ImageCacheOnceBytes = 10;  // the 2 x 2 pictures (16 bytes) are large here
  g.RunPage("2 0 0 2 0 0 cm /A Do", "<< /XObject << /A 10 0 R /B 11 0 R >> >>");
  EXPECT_EQ(g.R.ImagesDecoded, 1);
  EXPECT_TRUE(g.R.ImageCache.empty());
  EXPECT_EQ(g.R.ImageCacheBytes, 0);
  g.RunPage("2 0 0 2 0 0 cm /B Do /A Do /A Do /A Do", "<< /XObject << /A 10 0 R /B 11 0 R >> >>");
  EXPECT_EQ(g.R.ImagesDecoded, 3);  // B once, A again once, then from the cache
  EXPECT_EQ(g.Lines("image").size(), 4u);
  ASSERT_EQ(g.R.ImageCache.size(), 1u);
  EXPECT_EQ(g.R.ImageCache[0].ObjectNumber, 10);

  Rig small;
  DefImage(small, 10, 255);
  small.R.CacheRepeatedImagesOnly = true;
  small.RunPage("2 0 0 2 0 0 cm /A Do /A Do", "<< /XObject << /A 10 0 R >> >>");
  EXPECT_EQ(small.R.ImagesDecoded, 1);
  EXPECT_EQ(small.R.ImageCache.size(), 1u);
}

TEST(RendererXObject, ImagesAreDecodedAtTheSizeTheyAreDrawn) {
  // A 64 x 64 image drawn 4 pixels large is kept at 8 x 8 (averaged blocks leave twice the pixels
  // drawn); drawn larger it is decoded again for that size, and at full size where no reduction
  // serves, which then serves every size; an inline image is reduced the same way.
  Rig g;
  std::string data;
  for (int i = 0; i < 64 * 64; ++i) data += std::string{char(i % 64 * 4), char(i / 64 * 4), char(90)};
  g.DefStream(10, "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
              data);
  const std::string res = "<< /XObject << /Im 10 0 R >> >>";
  g.RunPage("q 4 0 0 4 10 10 cm /Im Do Q q 0 3 -3 0 100 10 cm /Im Do Q", res);
  auto images = g.Lines("image");
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].substr(0, 9), "image 8x8");
  EXPECT_EQ(images[1].substr(0, 9), "image 8x8");  // rotated, 3 pixels: the 8 x 8 picture serves
  EXPECT_EQ(g.R.ImagesDecoded, 1);
  g.RunPage("q 12 0 0 12 10 10 cm /Im Do Q q 100 0 0 100 10 10 cm /Im Do Q q 8 0 0 8 10 10 cm /Im Do Q", res);
  images = g.Lines("image");
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].substr(0, 11), "image 32x32");
  EXPECT_EQ(images[1].substr(0, 11), "image 64x64");
  EXPECT_EQ(images[2].substr(0, 11), "image 64x64");
  EXPECT_EQ(g.R.ImagesDecoded, 3);
  ASSERT_EQ(g.R.ImageCache.size(), 1u);
  EXPECT_EQ(g.R.ImageCacheBytes, g.R.ImageCache[0].Decoder->DecodedSize());

  std::string inlineData;
  for (int i = 0; i < 16 * 16; ++i) inlineData += char(i);
  g.RunPage("q 4 0 0 4 0 0 cm BI /W 16 /H 16 /BPC 8 /CS /G ID\n" + inlineData + "\nEI Q", "<< >>");
  images = g.Lines("image");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].substr(0, 9), "image 8x8");
}

TEST(RendererXObject, OptionalContentGroupsAndMembershipPolicies) {
  struct TCase {
    const char* Name;
    std::string Content;
    size_t Fills;
  };
  // Object 20 is on, 21 off; object 22 has no state (visible).
  const std::vector<TCase> cases = {
      {"OCG off hides, later content unaffected", "/OC /Off BDC 0 0 5 5 re f EMC 0 0 6 6 re f", 1},
      {"OCG on shows", "/OC /On BDC 0 0 5 5 re f EMC", 1},
      {"OCG without a state shows", "/OC /Free BDC 0 0 5 5 re f EMC", 1},
      {"OCMD AllOff over on and off hides", "/OC /AllOff BDC 0 0 5 5 re f EMC", 0},
      {"OCMD AnyOff over on and off shows", "/OC /AnyOff BDC 0 0 5 5 re f EMC", 1},
      {"OCMD AllOn over on and off hides", "/OC /AllOn BDC 0 0 5 5 re f EMC", 0},
      {"OCMD AnyOn over on and off shows", "/OC /AnyOn BDC 0 0 5 5 re f EMC", 1},
      {"OCMD without a policy is AnyOn", "/OC /Default BDC 0 0 5 5 re f EMC", 1},
      {"empty OCGs under AllOn shows", "/OC /EmptyAllOn BDC 0 0 5 5 re f EMC", 1},
      {"empty OCGs under AllOff shows", "/OC /EmptyAllOff BDC 0 0 5 5 re f EMC", 1},
      {"empty OCGs under AnyOn hides", "/OC /EmptyAnyOn BDC 0 0 5 5 re f EMC", 0},
      {"empty OCGs under AnyOff hides", "/OC /EmptyAnyOff BDC 0 0 5 5 re f EMC", 0},
      {"nested: inner on shows, the outer off is back after the inner EMC",
       "/OC /Off BDC /OC /On BDC 0 0 5 5 re f EMC 0 0 6 6 re f EMC 0 0 7 7 re f", 2},
      {"an inline properties dictionary has no effect", "/OC << /Type /OCG >> BDC 0 0 5 5 re f EMC", 1},
      {"other tags keep the visibility", "/OC /Off BDC /Span BMC 0 0 5 5 re f EMC EMC", 0},
      {"an XObject whose OC is off is not drawn", "/FormOff Do 0 0 6 6 re f", 1},
      {"an XObject whose OCMD shows is drawn", "/FormAnyOff Do", 1},
      {"hidden content hides a form and an inline image",
       "/OC /Off BDC /FormOn Do BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI EMC", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Rig g;
    g.Def(20, "<< /Type /OCG /Name (on) >>");
    g.Def(21, "<< /Type /OCG /Name (off) >>");
    g.Def(22, "<< /Type /OCG /Name (free) >>");
    for (const char* p : {"AllOff", "AnyOff", "AllOn", "AnyOn"}) {
      const int32_t n = std::string(p) == "AllOff" ? 30 : std::string(p) == "AnyOff" ? 31 : std::string(p) == "AllOn" ? 32 : 33;
      g.Def(n, std::string("<< /Type /OCMD /OCGs [20 0 R 21 0 R] /P /") + p + " >>");
      g.Def(n + 10, std::string("<< /Type /OCMD /OCGs [] /P /") + p + " >>");
    }
    g.Def(34, "<< /Type /OCMD /OCGs 21 0 R >>");
    g.Def(35, "<< /Type /OCMD /OCGs [20 0 R] >>");
    g.DefStream(50, "<< /Subtype /Form /BBox [0 0 9 9] /OC 21 0 R >>", "0 0 5 5 re f");
    g.DefStream(51, "<< /Subtype /Form /BBox [0 0 9 9] /OC 31 0 R >>", "0 0 5 5 re f");
    g.DefStream(52, "<< /Subtype /Form /BBox [0 0 9 9] /OC 20 0 R >>", "0 0 5 5 re f");
    g.R.OCGStates = {{g.Ref(20), true}, {g.Ref(21), false}};
    const std::string res =
        "<< /Properties << /On 20 0 R /Off 21 0 R /Free 22 0 R /AllOff 30 0 R /AnyOff 31 0 R /AllOn 32 0 R /AnyOn 33 0 R "
        "/EmptyAllOff 40 0 R /EmptyAnyOff 41 0 R /EmptyAllOn 42 0 R /EmptyAnyOn 43 0 R /Default 35 0 R >> "
        "/XObject << /FormOff 50 0 R /FormAnyOff 51 0 R /FormOn 52 0 R >> >>";
    EXPECT_EQ(g.RunPage(c.Content, res).size(), c.Fills);
    if (std::string(c.Name).find("inline") != std::string::npos) EXPECT_TRUE(g.Lines("image").empty());
  }
}

TEST(RendererXObject, FormsTakeTheirMatrixAndBoxAndStopWhenTheyDrawThemselves) {
  Rig g;
  g.DefStream(50, "<< /Subtype /Form /BBox [0 0 5 5] /Matrix [2 0 0 2 10 10] >>", "0 0 5 5 re f");
  // A form that draws itself, and two forms that draw each other.
  g.DefStream(51, "<< /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Self 51 0 R >> >> >>",
              "/Self Do 1 1 2 2 re f");
  g.DefStream(52, "<< /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Other 53 0 R >> >> >>",
              "/Other Do 0 0 2 2 re f");
  g.DefStream(53, "<< /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Other 52 0 R >> >> >>",
              "/Other Do 0 0 3 3 re f");
  const std::string res = "<< /XObject << /Fm 50 0 R /Self 51 0 R /Pair 52 0 R /#46m2 50 0 R >> >>";
  auto fills = g.RunPage("/Fm Do 0 0 1 1 re f", res);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].substr(0, 51), "fill winding M 10,10 L 20,10 L 20,20 L 10,20 Z soli");
  // The form's matrix does not outlive it.
  EXPECT_EQ(fills[1].substr(0, 39), "fill winding M 0,0 L 1,0 L 1,1 L 0,1 Z ");
  // The box clips as the rectangle it is (a clip reaches the device when drawn through).
  const auto clips = g.Lines("clip ");
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips[0], "clip winding M 10,10 L 20,10 L 20,20 L 10,20 Z");
  // An escaped name finds the same form.
  EXPECT_EQ(g.RunPage("/#46m2 Do", res).size(), 1u);
  EXPECT_EQ(g.RunPage("/Self Do", res).size(), 1u);
  EXPECT_EQ(g.RunPage("/Pair Do", res).size(), 2u);
  EXPECT_TRUE(g.R.ReportText.empty());
  EXPECT_EQ(g.R.RunDepth(), 0);
  // Missing or ill-typed XObjects draw nothing and the run goes on.
  g.Def(60, "<< /Subtype /Form >>");
  g.DefStream(61, "<< /Subtype /PS >>", "0 0 5 5 re f");
  EXPECT_EQ(g.RunPage("/None Do /Dict Do /PS Do Do 0 0 1 1 re f", "<< /XObject << /Dict 60 0 R /PS 61 0 R >> >>").size(), 1u);
}

TEST(RendererXObject, AnnotationAppearancesByFlagsStateAndBox) {
  // Appearances: red for Hidden, green for Print, blue for no flag, grey for Print and NoView.
  struct TCase {
    uint8_t Kind;
    std::vector<std::string> Colours;
  };
  const TCase cases[] = {{PDFOutputBitmap, {"ff0000ff", "ff00ff00"}}, {PDFOutputPrinter, {"ff00ff00", "ff808080"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Kind));
    Rig g;
    g.R.OutputKind = c.Kind;
    g.DefStream(70, "<< /BBox [0 0 10 10] >>", "1 0 0 rg 0 0 10 10 re f");
    g.DefStream(71, "<< /BBox [0 0 10 10] >>", "0 1 0 rg 0 0 10 10 re f");
    g.DefStream(72, "<< /BBox [0 0 10 10] >>", "0 0 1 rg 0 0 10 10 re f");
    g.Def(80, "<< /Subtype /Square /F 2 /Rect [0 0 10 10] /AP << /N 70 0 R >> >>");
    g.Def(81, "<< /Subtype /Square /F 4 /Rect [0 0 10 10] /AP << /N 71 0 R >> >>");
    g.Def(82, "<< /Subtype /Square /Rect [0 0 10 10] /AP << /N 72 0 R >> >>");
    g.DefStream(78, "<< /BBox [0 0 10 10] >>", "0.5 g 0 0 10 10 re f");
    g.Def(83, "<< /Subtype /Square /F 36 /Rect [0 0 10 10] /AP << /N 78 0 R >> >>");  // Print and NoView
    const auto fills = g.RunPage("", "<< >>", "/Annots [80 0 R 81 0 R 82 0 R 83 0 R]");
    std::vector<std::string> colours;
    for (const auto& f : fills) colours.push_back(f.substr(f.size() - 8));
    std::sort(colours.begin(), colours.end());
    auto want = c.Colours;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(colours, want);
  }

  Rig g;
  // A checkbox shows the appearance its /AS names.
  g.DefStream(73, "<< /BBox [0 0 10 10] >>", "1 0 0 rg 0 0 10 10 re f");
  g.DefStream(74, "<< /BBox [0 0 10 10] >>", "0 0 1 rg 0 0 10 10 re f");
  g.Def(84, "<< /Subtype /Widget /FT /Btn /AS /Off /Rect [0 0 10 10] /AP << /N << /Yes 73 0 R /Off 74 0 R >> >> >>");
  auto fills = g.RunPage("", "<< >>", "/Annots [84 0 R]");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].substr(fills[0].size() - 8), "ff0000ff");
  // Without /AS a dictionary of states draws nothing.
  g.Def(85, "<< /Subtype /Widget /Rect [0 0 10 10] /AP << /N << /Yes 73 0 R >> >> >>");
  EXPECT_TRUE(g.RunPage("", "<< >>", "/Annots [85 0 R]").empty());

  // Where an appearance lands: its box is mapped onto the Rect ([0 0 50 25] onto [100 100 200 150]
  // at scale 2, [10 10 60 35] with its corner (10, 10) onto (100, 100)); its /Matrix turns the box
  // first and the box around the turned box fills the Rect (a quarter turn stands a 50 x 25 box
  // upright in a 25 x 50 Rect, a skew widens it); on a turned page an annotation flagged NoRotate
  // is turned back about the upper-left corner of its Rect, and only then.
  const struct {
    const char* Appearance;
    const char* Content;
    const char* Annotation;
    const char* Page;
    const char* Fill;
  } placements[] = {
      {"<< /BBox [0 0 50 25] >>", "0 0 50 25 re f", "/Rect [200 150 100 100]", "",
       "M 100,100 L 200,100 L 200,150 L 100,150 Z "},
      {"<< /BBox [10 10 60 35] >>", "10 10 1 1 re f", "/Rect [100 100 200 150]", "",
       "M 100,100 L 102,100 L 102,102 L 100,102 Z "},
      {"<< /BBox [0 0 50 25] /Matrix [0 1 -1 0 0 0] >>", "0 0 50 25 re f", "/Rect [100 100 125 150]", "",
       "M 125,100 L 125,150 L 100,150 L 100,100 Z "},
      {"<< /BBox [0 0 10 10] /Matrix [1 0 1 1 0 0] >>", "0 0 10 10 re f", "/Rect [0 0 20 10]", "",
       "M 0,0 L 10,0 L 20,10 L 10,10 Z "},
      {"<< /BBox [0 0 50 25] >>", "0 0 50 25 re f", "/Rect [100 100 150 125] /F 16", "/Rotate 90",
       "M 125,125 L 125,175 L 100,175 L 100,125 Z "},
      {"<< /BBox [0 0 50 25] >>", "0 0 50 25 re f", "/Rect [100 100 150 125] /F 16", "/Rotate -270",
       "M 125,125 L 125,175 L 100,175 L 100,125 Z "},
      {"<< /BBox [0 0 50 25] >>", "0 0 50 25 re f", "/Rect [100 100 150 125] /F 16", "/Rotate 180",
       "M 100,150 L 50,150 L 50,125 L 100,125 Z "},
      {"<< /BBox [0 0 50 25] >>", "0 0 50 25 re f", "/Rect [100 100 150 125]", "/Rotate 90",
       "M 100,100 L 150,100 L 150,125 L 100,125 Z "},
  };
  for (const auto& c : placements) {
    SCOPED_TRACE(std::string(c.Appearance) + " " + c.Annotation + " " + c.Page);
    g.DefStream(75, c.Appearance, c.Content);
    g.Def(86, std::string("<< /Subtype /Stamp /AP << /N 75 0 R >> ") + c.Annotation + " >>");
    fills = g.RunPage("", "<< >>", std::string("/Annots [86 0 R] ") + c.Page);
    ASSERT_EQ(fills.size(), 1u);
    const std::string want = std::string("fill winding ") + c.Fill;
    EXPECT_EQ(fills[0].substr(0, want.size()), want);
  }
  g.DefStream(75, "<< /BBox [0 0 50 25] >>", "0 0 50 25 re f");
  g.Def(86, "<< /Subtype /Stamp /Rect [200 150 100 100] /AP << /N 75 0 R >> >>");
  g.RunPage("", "<< >>", "/Annots [86 0 R]");
  const auto clips = g.Lines("clip ");
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips[0], "clip winding M 100,100 L 200,100 L 200,150 L 100,150 Z");

  // An appearance that draws its own annotation's page content again is stopped.
  g.DefStream(77, "<< /BBox [0 0 10 10] /Resources << /XObject << /Me 77 0 R >> >> >>", "/Me Do 0 0 1 1 re f");
  g.Def(88, "<< /Subtype /Stamp /Rect [0 0 10 10] /AP << /N 77 0 R >> >>");
  EXPECT_EQ(g.RunPage("", "<< >>", "/Annots [88 0 R]").size(), 1u);
}

TEST(RendererXObject, EPSWritesFormMatricesAndAnnotationMappings) {
  Rig g;
  g.R.OutputKind = PDFOutputEPS;
  g.DefStream(50, "<< /Subtype /Form /BBox [0 0 5 5] /Matrix [2 0 0 2 10 10] >>", "0 0 5 5 re f");
  g.DefStream(75, "<< /BBox [0 0 50 25] >>", "0 0 50 25 re f");
  g.Def(86, "<< /Subtype /Stamp /Rect [100 100 200 150] /AP << /N 75 0 R >> >>");
  g.RunPage("/Fm Do", "<< /XObject << /Fm 50 0 R >> >>", "/Annots [86 0 R]");
  std::string text;
  const auto& lines = g.R.EPSExport.Lines();
  for (int32_t i = 0; i < lines.GetCount(); ++i) text += lines.Get(i) + "\n";
  const size_t form = text.find("[ 2 0 0 2 10 10 ] cm\n");
  ASSERT_NE(form, std::string::npos) << text;
  EXPECT_LT(text.rfind("q\n", form), form);
  EXPECT_NE(text.find("Q\n", form), std::string::npos);
  const size_t move = text.find("[ 1 0 0 1 100 100 ] cm\n[ 2 0 0 2 0 0 ] cm\n");
  EXPECT_NE(move, std::string::npos) << text;
  EXPECT_TRUE(g.Lines("fill").empty());
}

TEST(RendererXObject, InlineImagesAreDrawnAtTheCTM) {
  Rig g;
  g.RunPage("q 20 0 0 10 5 5 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID " + std::string("\xff\0\0\0\0\xff", 6) + " EI Q 0 0 1 1 re f",
            "<< >>");
  const auto images = g.Lines("image");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].substr(0, 26), "image 2x1 5,15 25,15 5,5 n");
  EXPECT_EQ(g.Dev.LastImage.Pixel(0, 0)[2], 255);  // red of the first pixel (B, G, R, A)
  EXPECT_EQ(g.Dev.LastImage.Pixel(1, 0)[0], 255);  // blue of the second
  EXPECT_EQ(g.Lines("fill").size(), 1u);
  // A stencil mask takes the fill colour; its white samples stay transparent.
  g.RunPage("0 1 0 rg 2 0 0 1 0 0 cm BI /IM true /W 2 /H 1 ID \x40 EI", "<< >>");
  ASSERT_EQ(g.Lines("image").size(), 1u);
  EXPECT_EQ(g.Dev.LastImage.Pixel(0, 0)[1], 255);
  EXPECT_EQ(g.Dev.LastImage.Pixel(0, 0)[3], 255);
  EXPECT_EQ(g.Dev.LastImage.Pixel(1, 0)[3], 0);
}

TEST(RendererXObject, CachedImagesAreTheDevicesPicture) {
  // A red image at half opacity (its soft mask): kept as the one 32-bit picture the surface's
  // device draws, plain for the recording device, premultiplied for cairo's.
  auto define = [](RenderObjects& O) {
    O.Define(11, O.Stream("<< /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", std::string(4, char(128))));
    std::string red;
    for (int i = 0; i < 4; ++i) red += std::string{char(255), char(0), char(0)};
    O.Define(10, O.Stream("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                          "/ColorSpace /DeviceRGB /SMask 11 0 R >>",
                          red));
    O.Define(99, O.Stream("<< >>", "q 8 0 0 8 0 0 cm /Im Do Q"));
    return O.Dict("<< /Type /Page /Contents 99 0 R /Resources << /XObject << /Im 10 0 R >> >> >>");
  };
  Rig g;
  g.R.RunContent(&g.Surface, define(g.O), nullptr);
  ASSERT_EQ(g.R.ImageCache.size(), 1u);
  const TPDFImageDecoder& cached = *g.R.ImageCache[0].Decoder;
  EXPECT_EQ(cached.PictureForm(), TPDFPictureForm::Straight32);
  EXPECT_TRUE(cached.GetBitmap().Empty());
  EXPECT_EQ(cached.DecodedSize(), 2 * 2 * 4);
  EXPECT_EQ(g.R.ImageCacheBytes, 16);
  ASSERT_EQ(g.Lines("image").size(), 1u);
  EXPECT_FALSE(g.Dev.LastImage.Premultiplied);
  EXPECT_EQ(std::vector<uint8_t>(g.Dev.LastImage.Pixels.begin(), g.Dev.LastImage.Pixels.begin() + 4),
            (std::vector<uint8_t>{0, 0, 255, 128}));

  RenderObjects o;
  TPDFDictionary* page = define(o);
  plat::Bitmap b(8, 8, plat::pf24bit, 0xFF);
  TPDFRenderer r;
  {
    plat::CairoDevice d(b);
    TPDFPicasso surface;
    TGDIPlusSettings s;
    s.UseGDIPlus = true;
    surface.BeginGDIPlus(&d, s);
    r.RunContent(&surface, page, nullptr);
    d.Flush();
  }
  ASSERT_EQ(r.ImageCache.size(), 1u);
  EXPECT_EQ(r.ImageCache[0].Decoder->PictureForm(), TPDFPictureForm::Premultiplied32);
  EXPECT_TRUE(r.ImageCache[0].Decoder->Picture().Premultiplied);
  // Half red over white.
  const uint32_t px = b.GetPixel(4, 4);
  EXPECT_EQ(px & 0xFF, 0xFFu);
  EXPECT_NEAR(int((px >> 8) & 0xFF), 127, 2);
  EXPECT_NEAR(int((px >> 16) & 0xFF), 127, 2);
}

TEST(RendererXObject, CairoGroupsRunIsolatedContentTwiceAndKnockoutOnce) {
  const std::string cairo = orvtest::CairoLibraryPath();
  if (cairo.empty()) GTEST_SKIP() << "no cairo library";
  struct TCase {
    const char* Group;
    int Runs;
  } cases[] = {{"<< /S /Transparency /I true >>", 2}, {"<< /S /Transparency /K true >>", 1},
               {"<< /S /Transparency >>", 1}, {"", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Group);
    RenderObjects o;
    auto* form = o.Stream(std::string("<< /Subtype /Form /BBox [0 0 50 50] ") + (*c.Group ? "/Group " : "") + c.Group + " >>",
                          "1 0 0 rg 0 0 50 50 re f");
    o.Define(50, form);
    o.Define(99, o.Stream("<< >>", "/Fm Do"));
    auto* page = o.Dict("<< /MediaBox [0 0 100 100] /Contents 99 0 R /Resources << /XObject << /Fm 50 0 R >> >> >>");
    TPDFRenderer r;
    r.CairoLibrary = cairo;
    int runs = 0;
    r.OnBeforeStreamRead = [&](TPDFStream* S, TPDFIndRef*) { runs += S == form; };
    plat::Bitmap b;
    ASSERT_TRUE(r.RenderPageToBitmap(page, 72, b));
    EXPECT_EQ(runs, c.Runs);
    // The form's red square reaches the page at (10, 90) in device pixels (y down).
    const uint32_t px = b.GetPixel(10, 90) & 0xFFFFFF;
    EXPECT_EQ(px & 0xFF, 0xFFu) << std::hex << px;
  }
}

}  // namespace
