// The content-stream interpreter: its tokenizer, the operand stack rules, paths, painting,
// clipping, q/Q and cm as they reach a recording device through the page surface, the colour,
// line-style and ExtGState operators as they set the graphics state, EPS output, inline images
// passed over, the failure report and the guards against hostile content.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "platform/RecordingDevice.h"
#include "tests/engine/render/PageRenderFixture.h"
#include "tests/engine/render/RenderObjects.h"

namespace {

using orvtest::RenderObjects;
using plat::RecordingDevice;

std::vector<std::string> Tokens(const std::string& Text) {
  TPDFContentTokenizer T{Text, 0};
  std::vector<std::string> Out;
  for (std::string_view t = T.Next(); !t.empty(); t = T.Next()) Out.emplace_back(t);
  return Out;
}

TEST(ContentTokenizer, TokensOfContentSnippets) {
  struct Case {
    std::string Text;
    std::vector<std::string> Want;
  };
  const Case cases[] = {
      {"10 20 m", {"10", "20", "m"}},
      {"  \r\n\t\f", {}},
      {"(a(b)c)Tj", {"(a(b)c)", "Tj"}},
      {"(a\\)b) Tj", {"(a\\)b)", "Tj"}},
      {"(unterminated (", {"(unterminated ("}},
      {"<41 42>Tj", {"<41 42>", "Tj"}},
      {"<</A 1>> x", {"<</A 1>", ">", "x"}},
      {"/A/B", {"/A", "/B"}},
      {"[1 2]0 d", {"[", "1", "2", "]", "0", "d"}},
      // "%" ends a token and starts a comment up to the line end, outside strings only.
      {"1 0 0 1 5 5 cm% comment", {"1", "0", "0", "1", "5", "5", "cm"}},
      {"20 20 160 160 re%\nf", {"20", "20", "160", "160", "re", "f"}},
      {"% 1 0 0 rg f\r\nq %a\r%b\nQ", {"q", "Q"}},
      {"/F1%x\n12 Tf", {"/F1", "12", "Tf"}},
      {"(50%)Tj <41%42>Tj", {"(50%)", "Tj", "<41%42>", "Tj"}},
      {"f %", {"f"}},
      {"%", {}},
      {"(x)S", {"(x)", "S"}},
      {"f\n", {"f"}},
      {"'(a)", {"'", "(a)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.Text), c.Want) << c.Text;
  // A zero byte is white space.
  EXPECT_EQ(Tokens(std::string("1\0002 m", 6)), (std::vector<std::string>{"1", "2", "m"}));
}

TEST(ContentTokenizer, OperatorsAndTokensKeptAsOperands) {
  EXPECT_EQ(ClassifyOperator("re"), TPDFOperator::re);
  EXPECT_EQ(ClassifyOperator("f*"), TPDFOperator::fStar);
  EXPECT_EQ(ClassifyOperator("scn"), TPDFOperator::scn);
  EXPECT_EQ(ClassifyOperator("'"), TPDFOperator::Quote);
  EXPECT_EQ(ClassifyOperator("\""), TPDFOperator::DoubleQuote);
  EXPECT_EQ(ClassifyOperator("ET"), TPDFOperator::ET);  // ends a text object (clip render modes)
  for (const char* t : {"BX", "EX", "MP", "DP", "d0", "i", "ri", "]", "12", "/Name", "(s)", "cm%", "reX"})
    EXPECT_EQ(ClassifyOperator(t), TPDFOperator::None) << t;
}

// A renderer drawing through a page surface onto a recording device, user space = device space.
struct Rig {
  RenderObjects O;
  RecordingDevice Dev{200, 200};
  TPDFPicasso Surface;
  TPDFRenderer R;
  int32_t Next = 100;

  Rig() {
    TGDIPlusSettings s;
    s.HighQuality = true;
    s.UseGDIPlus = true;
    s.ClipSwitch = 1;
    Surface.BeginGDIPlus(&Dev, s);
  }

  // Runs the content as a form-like stream with the given resources; returns the device log.
  std::vector<std::string> Run(const std::string& Content, const std::string& Resources = "<<>>") {
    TPDFStream* stream = MakeStream(Content, Resources);
    Dev.Log.clear();
    R.RunContent(&Surface, stream, Ref(stream));
    return Paints();
  }
  TPDFStream* MakeStream(const std::string& Content, const std::string& Resources = "<<>>") {
    auto* stream = O.Stream("<< /Resources " + Resources + " >>", Content);
    O.Define(Next++, stream);
    return stream;
  }
  TPDFIndRef* Ref(TPDFObject* Obj) {
    return PDFCast<TPDFIndRef>(O.Parse(std::to_string(Obj->ObjectNumber) + " 0 R"));
  }
  // The fills and strokes of the log.
  std::vector<std::string> Paints() const {
    std::vector<std::string> out;
    for (const auto& l : Dev.Log)
      if (l.rfind("fill", 0) == 0 || l.rfind("stroke", 0) == 0) out.push_back(l);
    return out;
  }
};

TEST(PDFRenderer, PathsReachTheSurfaceAndOperandsStayOnTheStack) {
  Rig g;
  // A segment of no length ends 0.01 line widths short of its point; three operands left by an
  // unknown word stay and are taken by the next operator that needs them.
  auto p = g.Run("2 w 60 70 junk 10 20 m 10 20 l S 0 0 m l S");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].substr(0, 21), "stroke M 10,20 L 9.97") << p[0];
  EXPECT_EQ(p[1].substr(0, 21), "stroke M 0,0 L 70,0 L");

  p = g.Run("1 0 0 rg 10 10 m 20 10 l 20 20 30 30 40 10 c 50 50 60 10 v 70 70 80 10 y h f");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], "fill winding M 10,10 L 20,10 C 20,20 30,30 40,10 C 40,10 50,50 60,10 C 70,70 80,10 80,10 Z solid ffff0000");

  p = g.Run("0 0 10 5 re f* 0 0 10 5 re B 0 0 10 5 re b* 0 0 10 5 re n 0 0 10 5 re s");
  std::vector<std::string> kinds;
  for (const auto& l : p) kinds.push_back(l.substr(0, l.find(' ', 5)));
  EXPECT_EQ(kinds, (std::vector<std::string>{"fill evenodd", "fill winding", "stroke", "fill evenodd", "stroke",
                                             "stroke"}));

  // A comment right after an operator ends it; the operators inside a comment are not run.
  p = g.Run("20 20 160 160 re%\nf % 0 0 10 10 re f\n%0 0 5 5 re S");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].substr(0, 31), "fill winding M 20,20 L 180,20 L") << p[0];

  // Two content streams of a page are joined with a blank: "l" and "S" stay two tokens.
  RenderObjects& o = g.O;
  auto* a = g.MakeStream("0 0 m 10 10 l");
  auto* b = g.MakeStream("S");
  auto* page = o.Dict("<< /Type /Page /Contents [" + std::to_string(a->ObjectNumber) + " 0 R " +
                      std::to_string(b->ObjectNumber) + " 0 R] >>");
  g.Dev.Log.clear();
  g.R.RunContent(&g.Surface, page, nullptr);
  EXPECT_EQ(g.Paints().size(), 1u);
  // A page without contents draws nothing and reports nothing.
  g.Dev.Log.clear();
  g.R.RunContent(&g.Surface, o.Dict("<< /Type /Page >>"), nullptr);
  EXPECT_TRUE(g.Dev.Log.empty());
  EXPECT_EQ(g.R.ReportText, "");
}

TEST(PDFRenderer, StateStackMatrixAndClip) {
  Rig g;
  // cm chains apply the new matrix first; Q brings the matrix back.
  auto p = g.Run("q 2 0 0 2 5 5 cm 1 0 0 1 10 0 cm 0 0 m 10 0 l S Q 0 0 m 10 0 l S");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].substr(0, 33), "stroke M 25,5 L 45,5 L 45,5 w=2 f");
  EXPECT_EQ(p[1].substr(0, 30), "stroke M 0,0 L 10,0 L 10,0 w=1");
  // Restores without saves keep the state (a comment right after cm ends it: the matrix applies).
  {
    Rig h;
    p = h.Run("Q Q 2 0 0 2 0 0 cm% note\n Q 0 0 m 10 0 l S");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].substr(0, 19), "stroke M 0,0 L 20,0");
  }
  // A clip is set by the painting or "n" after W, and q/Q takes it back.
  g.Run("q 0 0 10 10 re W n 0 0 50 50 re f Q 0 0 50 50 re f");
  std::vector<std::string> kinds;
  for (const auto& l : g.Dev.Log) kinds.push_back(l.substr(0, l.find(' ')));
  const std::vector<std::string> want = {"clip", "fill", "clipreset", "fill"};
  std::vector<std::string> got;
  for (const auto& k : kinds)
    if (k == "clip" || k == "fill" || k == "clipreset") got.push_back(k);
  EXPECT_EQ(got, want);
  EXPECT_EQ(g.Dev.Log[size_t(std::find(kinds.begin(), kinds.end(), "clip") - kinds.begin())],
            "clip winding M 0,0 L 10,0 L 10,10 L 0,10 Z");
  // An even-odd clip (it reaches the device when something is drawn through it).
  g.Run("0 0 m 10 0 l 5 10 l h W* n 0 0 50 50 re f");
  ASSERT_GE(g.Dev.Log.size(), 2u);
  EXPECT_EQ(g.Dev.Log.end()[-3].substr(0, 12), "clip evenodd");
}

TEST(PDFRenderer, DeepAndUnbalancedSavesStayBounded) {
  Rig g;
  std::string content;
  for (int i = 0; i < TPDFRenderer::MaxStateDepth + 50; ++i) content += "q ";
  content += "2 w ";
  for (int i = 0; i < TPDFRenderer::MaxStateDepth + 60; ++i) content += "Q ";
  content += "0 0 m 5 0 l S";
  auto p = g.Run(content);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NE(p[0].find(" w=1 "), std::string::npos) << p[0];
}

TEST(PDFRenderer, ColourOperatorsSetTheState) {
  Rig g;
  const std::string res =
      "<< /ColorSpace << /Ix [/Indexed /DeviceRGB 1 <000000FFFFFF>] /Cg [/CalGray << /WhitePoint [1 1 1] >>] "
      "/Sep [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>] "
      "/Dn [/DeviceN [/A /B] /DeviceRGB 60 0 R] "
      "/Lb [/Lab << /WhitePoint [0.9505 1 1.089] >>] /Pt /Pattern >> >>";
  g.O.Define(60, g.O.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ pop dup 0 exch }"));
  g.Run("0.5 g", res);
  EXPECT_EQ(g.R.State.FillColor, 8421504u);
  EXPECT_EQ(g.R.State.FillPSColor, "0.5 setgray");
  g.Run("1 0 0 RG 0 0 0 1 k", res);
  EXPECT_EQ(g.R.State.StrokeColor, 255u);
  EXPECT_EQ(g.R.State.StrokePSColor, "1 0 0 setrgbcolor");
  EXPECT_EQ(g.R.State.FillPSColor, "0 0 0 1 setcmykcolor");
  EXPECT_EQ(g.R.State.FillCMYK, (std::array<double, 4>{0, 0, 0, 1}));
  EXPECT_EQ(g.R.State.FillColor, g.R.ColorManager.RGBToColorRef(g.R.ColorManager.CMYKToRGB({0, 0, 0, 1})));
  // Indexed is not resolved: it reads as DeviceRGB and "sc" takes three operands.
  g.Run("/Ix cs 0 0 1 1 sc", res);
  EXPECT_EQ(g.R.State.FillColorSpace, "DeviceRGB");
  EXPECT_EQ(g.R.State.FillColor, 0xFFFF00u);
  g.Run("/Cg CS 1 SC", res);
  EXPECT_EQ(g.R.State.StrokeColorSpace, "DeviceGray");
  EXPECT_EQ(g.R.State.StrokeColor, 0xFFFFFFu);
  g.Run("/Sep cs 1 scn", res);
  EXPECT_EQ(g.R.State.FillColorSpace, "Separation0");
  EXPECT_EQ(g.R.State.FillColor, g.R.ColorManager.RGBToColorRef(g.R.ColorManager.CMYKToRGB({0, 1, 0, 0})));
  g.Run("/Dn cs 1 0 scn /Dn CS 0.5 0 SCN", res);
  EXPECT_EQ(g.R.State.FillColorSpace, "DeviceN0");
  EXPECT_EQ(g.R.State.FillColor, PackColorRef(255, 0, 255));
  EXPECT_EQ(g.R.DeviceNSpaces.size(), 1u);  // one object for the name, however often it is chosen
  g.Run("/Lb cs 100 0 0 sc", res);
  EXPECT_EQ(g.R.State.FillColor, 0xFFFFFFu);
  // A pattern that is not there fills white; the stroke keeps its colour.
  g.Run("0 0 1 RG /Pattern cs /Missing scn /Pattern CS /Missing SCN", res);
  EXPECT_EQ(g.R.State.FillColor, 16777215u);
  EXPECT_EQ(g.R.State.FillColorSpace, "Pattern:/Missing");
  EXPECT_EQ(g.R.State.StrokeColor, 0xFF0000u);
  // Inside an uncoloured glyph colour operators do nothing.
  g.Run("0 0 0 0 0 0 d1 1 g", res);
  EXPECT_EQ(g.R.State.FillColor, 0u);
}

TEST(PDFRenderer, PatternsAndShadings) {
  Rig g;
  const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] "
                            "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
  std::string axial2 = axial;
  axial2.replace(axial2.find("100 0]"), 6, "50 0]");
  const std::string res = "<< /Shading << /Sh " + axial + " /Radial << /ShadingType 3 >> >> /Pattern << /P1 "
                          "<< /PatternType 2 /Shading " + axial + " >> /P2 << /PatternType 2 /Shading " + axial2 +
                          " >> >> >>";
  // sh paints the clip with the shading and leaves the fill colour as it was.
  auto p = g.Run("0 1 0 rg /Sh sh", res);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NE(p[0].find("linear 0,0 100,0 pad"), std::string::npos) << p[0];
  EXPECT_EQ(g.R.State.FillColorSpace, "DeviceRGB");
  EXPECT_EQ(g.R.State.FillColor, 0xFF00u);
  // A missing or unloadable shading paints nothing.
  EXPECT_TRUE(g.Run("0 1 0 rg /Nothing sh /Radial sh", res).empty());
  EXPECT_EQ(g.R.State.FillColor, 0xFF00u);
  // Two pattern selections: the second one paints.
  g.Run("/Pattern cs /P1 scn /P2 scn", res);
  ASSERT_NE(g.R.State.FillPattern, nullptr);
  EXPECT_EQ(g.R.State.FillColorSpace, "Pattern:/P2");
  EXPECT_EQ(g.R.State.FillPattern->GetCoord(2), 50);
}

TEST(PDFRenderer, LineStyleAndExtGState) {
  Rig g;
  g.R.DPI = 300;
  g.Run("0 w [2 1 3] 0 d 2.6 J 1.4 j 3 M");
  EXPECT_DOUBLE_EQ(g.R.State.LineWidth, 0.24);
  EXPECT_EQ(g.R.State.DashArray, (std::vector<double>{2, 1, 3, 2, 1, 3}));
  EXPECT_EQ(g.R.State.LineCap, 3);
  EXPECT_EQ(g.R.State.LineJoin, 1);
  EXPECT_EQ(g.R.State.MiterLimit, 3);
  // Operands that are not numbers of the 32-bit range are clamped.
  g.Run("99999999999 J -99999999999 j");
  EXPECT_EQ(g.R.State.LineCap, 2147483647);
  EXPECT_EQ(g.R.State.LineJoin, -2147483647 - 1);

  const std::string res =
      "<< /ExtGState << /A << /LW 3 /LC 1 /LJ 2 /ML 4 /CA 0.5 /ca 0.25 /BM /Multiply /Font [12 0 R 12] >> "
      "/Foo << /Type /Foo /LW 9 >> /Arr << /BM [/Screen] /Type /ExtGState >> >> >>";
  g.Run("/A gs /Foo gs /Arr gs", res);
  const auto& s = g.R.State;
  EXPECT_EQ(s.LineWidth, 3);
  EXPECT_EQ(s.LineCap, 1);
  EXPECT_EQ(s.LineJoin, 2);
  EXPECT_EQ(s.MiterLimit, 4);
  EXPECT_EQ(s.StrokeAlpha, 0.5);
  EXPECT_EQ(s.FillAlpha, 0.25);
  // A /BM array gives its first blend mode (Screen, over the Multiply of /A).
  EXPECT_EQ(s.BlendMode, 2);
  EXPECT_EQ(s.FontName, "12 0 R");
  EXPECT_EQ(s.FontSize, 12);

  // The pen: dashes reach the device at their page lengths; zeros only draw a solid line; the
  // blend mode reaches the device with the painting.
  g.R.DPI = 72;
  auto p = g.Run("2 w [6 4] 1 d 0 0 m 50 0 l S [0 0] 0 d 0 0 m 50 0 l S");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NE(p[0].find("w=2 ff000000 cap=0 join=0 miter=10 dash=3,2 @0.5"), std::string::npos) << p[0];
  EXPECT_EQ(p[1].find("dash"), std::string::npos) << p[1];
  g.Run("/A gs 1 0 0 rg 0 0 5 5 re f", res);
  EXPECT_NE(std::find(g.Dev.Log.begin(), g.Dev.Log.end(), "blend 1"), g.Dev.Log.end());
  EXPECT_EQ(g.Paints()[0], "fill winding M 0,0 L 5,0 L 5,5 L 0,5 Z solid 40ff0000");
}

// The blend mode of the graphics state is the one in effect at each painting, whenever it was
// set: by gs after the colour, restored by Q, or left by a state that Q ended.
TEST(PDFRenderer, BlendModeFollowsTheGraphicsState) {
  const std::string res = "<< /ExtGState << /M << /BM /Multiply >> /S << /BM /Screen >> /N << /BM /Normal >> >> >>";
  struct Case {
    const char* Content;
    std::vector<int> Blends;  // the blend mode at each fill, in order
  };
  const Case cases[] = {
      {"0 1 0 rg /M gs 0 0 5 5 re f", {1}},
      {"0 1 0 rg /M gs 0 0 5 5 re f /N gs 0 0 5 5 re f", {1, 0}},
      {"0 1 0 rg q /M gs 0 1 0 rg Q 0 0 5 5 re f", {0}},
      {"/S gs 0 1 0 rg q /M gs 0 0 5 5 re f Q 0 0 5 5 re f", {1, 2}},
      {"0 1 0 rg /M gs BT /F1 12 Tf ET 0 0 5 5 re f", {1}},
  };
  for (const auto& c : cases) {
    Rig g;
    g.Run(c.Content, res);
    std::vector<int> seen;
    int mode = 0;
    for (const auto& l : g.Dev.Log) {
      if (l.rfind("blend ", 0) == 0) mode = std::stoi(l.substr(6));
      if (l.rfind("fill", 0) == 0) seen.push_back(mode);
    }
    EXPECT_EQ(seen, c.Blends) << c.Content;
  }
}

// An ExtGState's /D sets the dash pattern as the d operator does; entries that are not a pair of
// a number array and a number leave the pattern as it was.
TEST(PDFRenderer, ExtGStateDashEntry) {
  struct Case {
    const char* Entry;
    std::vector<double> Array;
    double Phase;
  };
  const Case cases[] = {
      {"[[6 3] 2]", {6, 3}, 2},
      {"[[0.1 183] 0]", {0.1, 183}, 0},
      {"[[4] 1]", {4, 4}, 1},          // an odd count repeats
      {"[[2 1 3] 0]", {2, 1, 3, 2, 1, 3}, 0},
      {"[[] 0]", {}, 0},               // solid
      {"[[5 (x)] 0]", {9, 9}, 7},      // not numbers: unchanged
      {"[[5 5]]", {9, 9}, 7},          // no phase: unchanged
      {"[5 5]", {9, 9}, 7},            // no inner array: unchanged
  };
  for (const auto& c : cases) {
    Rig g;
    g.Run(std::string("[9 9] 7 d /D gs"), std::string("<< /ExtGState << /D << /D ") + c.Entry + " >> >> >>");
    EXPECT_EQ(g.R.State.DashArray, c.Array) << c.Entry;
    EXPECT_EQ(g.R.State.DashPhase, c.Phase) << c.Entry;
  }
  // The pattern reaches the pen like one set by d.
  Rig g;
  auto p = g.Run("2 w /D gs 0 0 m 50 0 l S", "<< /ExtGState << /D << /D [[6 4] 1] >> >> >>");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NE(p[0].find("dash=3,2 @0.5"), std::string::npos) << p[0];
}

// An ExtGState's /Font makes its font the one text is shown in, whether or not a Tf selected that
// font before: four "i" of Helvetica are far narrower than four of Courier.
TEST(PDFRenderer, ExtGStateFontIsUsedForText) {
  const std::string fonts = "<< /Font << /H 5 0 R /C 6 0 R >> /ExtGState << /GH << /Font [5 0 R 40] >> "
                            "/GC << /Font [6 0 R 40] >> >> >>";
  const std::vector<std::string> objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"};
  struct Case {
    const char* Content;
    bool Narrow;
  };
  const Case cases[] = {
      {"/C 40 Tf /GH gs", true},          // Helvetica never selected by Tf
      {"/H 40 Tf /C 40 Tf /GH gs", true}, // Helvetica selected before
      {"/H 40 Tf /GC gs", false},
      {"/C 40 Tf", false},
  };
  for (const auto& c : cases) {
    const std::string pdf = orvtest::OnePagePdf(200, 60, std::string(c.Content) + " BT 10 15 Td (iiii) Tj ET", fonts, objects);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
    TPDFRenderer r;
    plat::Bitmap b;
    ASSERT_TRUE(r.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, b));
    const orvtest::TDarkArea ink = orvtest::DarkAreaOf(b);
    ASSERT_GT(ink.Count, 0) << c.Content;
    // Helvetica: 4 x 0.222 x 40 = 36 pt; Courier: 4 x 0.6 x 40 = 96 pt.
    if (c.Narrow) EXPECT_LT(ink.X2 - ink.X1, 50) << c.Content;
    else EXPECT_GT(ink.X2 - ink.X1, 75) << c.Content;
  }
}

TEST(PDFRenderer, EPSOutput) {
  Rig g;
  g.R.OutputKind = PDFOutputEPS;
  g.Run("1 0 0 rg 0 0 1 RG 3 w 0 0 10 10 re B 0 0 m 5 5 l h S");
  const auto& lines = g.R.EPSExport.Lines();
  std::vector<std::string> got;
  for (int32_t i = 0; i < lines.GetCount(); ++i) got.push_back(lines.Get(i));
  // The run's own save comes first (the run ends without its restore).
  const std::vector<std::string> want = {"q", "3 w", "n", "0 0 m", "10 0 l", "10 10 l", "0 10 l", "h", "1 0 0 setrgbcolor",
                                         "q", "f", "Q", "0 0 1 setrgbcolor", "s", "n", "0 0 m", "5 5 l", "h", "s"};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(g.Paints().empty());
}

TEST(PDFRenderer, InlineImagesAndTextArePassedOverInStep) {
  Rig g;
  // The image data holds "EI" and brackets; the content after it is interpreted.
  const std::string data("\x00" "EI\x01" "(<[", 6);
  auto p = g.Run("BI /W 3 /H 2 /BPC 8 /CS /G ID " + data + " EI 0 0 5 5 re f");
  EXPECT_EQ(p.size(), 1u);
  // A filtered image: its end is the first EI between white space.
  p = g.Run("BI /W 3 /H 2 /F /AHx ID 414243> EI 0 0 5 5 re f");
  EXPECT_EQ(p.size(), 1u);
  // Text operators take their operands: the path after them gets exactly its own.
  p = g.Run("BT /F1 12 Tf 1 0 0 1 5 5 Tm (a) Tj [(b) 10 (c)] TJ 2 3 Td (d) ' 1 2 (e) \" ET 0 0 m 9 0 l S");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].substr(0, 19), "stroke M 0,0 L 9,0 ");
  EXPECT_EQ(g.R.State.FontName, "/F1");
  EXPECT_EQ(g.R.State.CharSpacing, 2);
  EXPECT_EQ(g.R.State.WordSpacing, 1);
  p = g.Run("/Im Do /OC /P BDC /Tag BMC EMC EMC 0 0 m 9 0 l S");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].substr(0, 19), "stroke M 0,0 L 9,0 ");
}

TEST(PDFRenderer, FailureReportKeepsDrawingAndTheFirstReport) {
  Rig g;
  auto* fn = g.O.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] >>", "{ 0 div dup dup }");
  g.O.Define(50, fn);
  const std::string res = "<< /ColorSpace << /Bad [/Separation /S /DeviceRGB 50 0 R] >> >>";
  const std::string content = "0 0 10 10 re f /Bad cs 0.5 scn 0 0 5 5 re f";
  auto p = g.Run(content, res);
  EXPECT_EQ(p.size(), 1u);
  const std::string tail = "\r\nToken position " + std::to_string(content.find("scn") + 4);
  ASSERT_EQ(g.R.ReportText.rfind("Rendering exception: ", 0), 0u) << g.R.ReportText;
  EXPECT_EQ(g.R.ReportText.substr(g.R.ReportText.size() - tail.size()), tail) << g.R.ReportText;

  // A nested run that fails leaves its report; the outer run goes on and keeps it.
  auto* bad = g.MakeStream("/Bad cs 1 scn", res);
  auto* outer = g.MakeStream("0 0 5 5 re f");
  g.R.OnBeforeStreamRead = [&](TPDFStream* S, TPDFIndRef*) {
    if (S == outer) g.R.RunContent(&g.Surface, bad, g.Ref(bad));
  };
  g.Dev.Log.clear();
  g.R.RunContent(&g.Surface, outer, g.Ref(outer));
  EXPECT_EQ(g.Paints().size(), 1u);
  EXPECT_EQ(g.R.ReportText.rfind("Rendering exception: ", 0), 0u);
}

TEST(PDFRenderer, NestedRunsAreGuarded) {
  Rig g;
  // A content that runs itself again is refused; a chain of distinct contents deeper than the cap
  // ends the drawing.
  auto* self = g.MakeStream("0 0 5 5 re f");
  int32_t runs = 0;
  g.R.OnBeforeStreamRead = [&](TPDFStream* S, TPDFIndRef* Ref) {
    ++runs;
    g.R.RunContent(&g.Surface, S, Ref);
  };
  g.Dev.Log.clear();
  g.R.RunContent(&g.Surface, self, g.Ref(self));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(g.Paints().size(), 1u);

  std::vector<TPDFStream*> chain;
  for (int i = 0; i < TPDFRenderer::MaxRunDepth + 20; ++i) chain.push_back(g.MakeStream("0 0 5 5 re f"));
  int32_t deepest = 0;
  g.R.OnBeforeStreamRead = [&](TPDFStream* S, TPDFIndRef*) {
    deepest = std::max(deepest, g.R.RunDepth());
    const size_t i = size_t(std::find(chain.begin(), chain.end(), S) - chain.begin());
    if (i + 1 < chain.size()) g.R.RunContent(&g.Surface, chain[i + 1], g.Ref(chain[i + 1]));
  };
  g.Dev.Log.clear();
  g.R.RunContent(&g.Surface, chain[0], g.Ref(chain[0]));
  EXPECT_EQ(deepest, TPDFRenderer::MaxRunDepth);
  // The run one level too deep ends the drawing with the reason: no level paints after it (each
  // level's content runs after the level it starts), so nothing is passed off as the whole.
  EXPECT_EQ(g.Paints().size(), 0u);
  EXPECT_NE(g.R.ReportText.find("more than 256 deep"), std::string::npos) << g.R.ReportText;
  EXPECT_EQ(g.R.RunDepth(), 0);
}

TEST(PDFRenderer, FindInheritedFollowsParentsAndStopsAtCycles) {
  RenderObjects o;
  TPDFRenderer r;
  auto* root = o.Define(1, o.Dict("<< /Type /Pages /Rotate 90 /Parent 2 0 R >>"));
  o.Define(2, o.Dict("<< /Type /Pages /Parent 1 0 R >>"));
  auto* page = o.Dict("<< /Type /Page /Parent 1 0 R >>");
  auto* rotate = PDFCast<TPDFNumeric>(r.FindInherited(page, "Rotate"));
  ASSERT_NE(rotate, nullptr);
  EXPECT_EQ(rotate->GetValue(), 90);
  EXPECT_EQ(r.FindInherited(page, "MediaBox"), nullptr);
  EXPECT_EQ(r.FindInherited(PDFCast<TPDFDictionary>(root), "Nothing"), nullptr);
}

TEST(PDFRenderer, PageOntoABitmapSizesAndRefusals) {
  RenderObjects o;
  struct Case {
    std::string Page;
    double Dpi;
    int32_t Width, Height;
  };
  const Case cases[] = {
      {"<< /MediaBox [0 0 595.3 841.9] >>", 96, 794, 1123},
      {"<< /MediaBox [0 0 595.3 841.9] >>", 150, 1241, 1754},
      {"<< /MediaBox [0 0 612 792] /Rotate 90 >>", 72, 792, 612},
      {"<< /MediaBox [0 0 612 792] /Rotate -90 >>", 72, 792, 612},
      {"<< /MediaBox [0 0 612 792] /Rotate 45 >>", 72, 612, 792},
      {"<< /MediaBox [0 0 612 792] /CropBox [-10 -10 2000 100] >>", 72, 612, 100},
      {"<< /MediaBox [0 0 612 792] /CropBox [700 800 900 900] >>", 72, 612, 792},
      {"<< /MediaBox [0 0 0 0] >>", 72, 612, 792},  // a point: as if absent
      {"<< /MediaBox [0 0 612 792] /CropBox [5 5 5 5] >>", 72, 612, 792},
      {"<< >>", 72, 612, 792},
  };
  for (const auto& c : cases) {
    TPDFRenderer r;
    plat::Bitmap b;
    ASSERT_TRUE(r.RenderPageToBitmap(o.Dict(c.Page), c.Dpi, b)) << c.Page;
    EXPECT_EQ(b.Width(), c.Width) << c.Page;
    EXPECT_EQ(b.Height(), c.Height) << c.Page;
    EXPECT_EQ(b.GetPixel(0, 0) & 0xFFFFFF, 0xFFFFFFu) << c.Page;
  }
  // Pages too large for a bitmap are refused with a report instead of an allocation.
  TPDFRenderer r;
  plat::Bitmap b;
  EXPECT_FALSE(r.RenderPageToBitmap(o.Dict("<< /MediaBox [0 0 1000000 1000000] >>"), 72, b));
  EXPECT_NE(r.ReportText.find("too large"), std::string::npos);
  EXPECT_FALSE(r.RenderPageToBitmap(nullptr, 72, b));
}

}  // namespace
