/*
 * Tests that TPDFHTMLCanvas turns path, colour and paint calls into 2D-canvas script statements
 * inside a fixed HTML page. BeginHTMLCanvas writes the page head and the opening of the draw
 * function, and each later call appends one or more ctx statements to the same stream.
 * EndHTMLCanvas closes the script and adds a canvas element sized from its arguments. The tests
 * compare the stream bytes exactly, pin down number and colour formatting, and check that the
 * current point is tracked even without a stream. A last test runs the finished page under node to
 * confirm the script parses and makes the expected context calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/fonts/PDFGenericShape.h"
#include "engine/render/PDFHTMLCanvas.h"
#include "platform/Graphic.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace {

// The exact prefix BeginHTMLCanvas writes; Page::Statements cuts this many bytes so only the
// drawing statements remain.
const std::string Head =
    "<!DOCTYPE html><html><head><script type=\"text/javascript\">\r\n"
    "function OrvelPDFLibraryDraw() {\r\n"
    "  var canvas = document.getElementById(\"ORVCanvas\");\r\n"
    "  if (canvas.getContext) {\r\n"
    "    var ctx = canvas.getContext(\"2d\");\r\n";

// Sizes are passed as text so each test states their exact formatting; End("612", "792") yields
// width="612" height="792".
std::string End(const std::string& W, const std::string& H) {
  return "  }\r\n}\r\n</script>\r\n</head><body onload=\"OrvelPDFLibraryDraw()\">\r\n"
         "<canvas id=\"ORVCanvas\" width=\"" + W + "\" height=\"" + H + "\"></canvas>\r\n</body></html>";
}

// What the slots write between BeginHTMLCanvas and the next call.
struct Page {
  plat::TMemoryStream Stream;
  TPDFHTMLCanvas Canvas;
  Page() { Canvas.BeginHTMLCanvas(&Stream); }
  // Relies on the constructor having already written Head, since substr throws when its start lies
  // past the end of the stream.
  std::string Statements() const { return Stream.Bytes().substr(Head.size()); }
};

TEST(HTMLCanvas, FilledRectangleGivesTheWholePage) {
  plat::TMemoryStream S;
  TPDFHTMLCanvas C;
  C.BeginHTMLCanvas(&S);
  ASSERT_EQ(S.Bytes(), Head);
  // Colours are packed as 0x00BBGGRR, so 0x0000FF is red and is written as #FF0000.
  C.SetFillColor(0x0000FF);  // red
  C.NewPath();
  C.MoveTo(10, 20);
  C.LineTo(110, 20);
  C.LineTo(110, 70.25);
  C.LineTo(10, 70.25);
  C.ClosePath();
  // The expected bytes show the fillStyle assignment is emitted at Fill, after the path, not when
  // SetFillColor is called.
  C.Fill();
  C.EndHTMLCanvas(612, 792);
  EXPECT_EQ(S.Bytes(), Head +
                           "ctx.beginPath();ctx.moveTo(10,20);ctx.lineTo(110,20);ctx.lineTo(110,70.25);"
                           "ctx.lineTo(10,70.25);ctx.closePath();ctx.fillStyle = \"#FF0000\";ctx.fill();" +
                           End("612", "792"));
}

TEST(HTMLCanvas, PageWithoutPathsIsHeadThenEnd) {
  plat::TMemoryStream S;
  TPDFHTMLCanvas C;
  C.BeginHTMLCanvas(&S);
  // Sizes are written as given, zero included.
  C.EndHTMLCanvas(0, 1);
  EXPECT_EQ(S.Bytes(), Head + End("0", "1"));
}

TEST(HTMLCanvas, NumbersHaveAtMostThreeDecimals) {
  struct Case {
    double Value;
    const char* Text;
  };
  // 1/3 rounds to 0.333 and 0.0005 rounds up to 0.001. -0.0004 rounds to zero and prints "0" with
  // no minus sign. 0.1 + 0.2 prints 0.3 because digits past the third decimal are dropped.
  const Case Cases[] = {
      {100.5, "100.5"},     {100, "100"},         {1.0 / 3, "0.333"},   {2.0 / 3, "0.667"},
      {-12.34567, "-12.346"}, {-0.0004, "0"},     {-0.0, "0"},          {0.0005, "0.001"},
      {1e6, "1000000"},     {-1.5, "-1.5"},       {0.1 + 0.2, "0.3"},   {1e-9, "0"},
      // Not finite: 0, so the statement stays valid script.
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
  };
  for (const Case& K : Cases) {
    // A fresh Page per case keeps exactly one statement in the stream.
    Page P;
    P.Canvas.MoveTo(K.Value, 1);
    EXPECT_EQ(P.Statements(), std::string("ctx.moveTo(") + K.Text + ",1);") << K.Value;
  }
  // Huge values are written in plain digits, which a script reads back as the same magnitude.
  Page P;
  P.Canvas.LineTo(1e300, -1e20);
  const std::string S = P.Statements();
  EXPECT_EQ(S.rfind("ctx.lineTo(1", 0), 0u) << S;
  // Allowing only digits and punctuation rules out exponent forms such as "1e+300".
  EXPECT_EQ(S.find_first_not_of("ctx.lineTo(0123456789,-);"), std::string::npos) << S;
  EXPECT_NE(S.find(",-100000000000000000000);"), std::string::npos) << S;
}

TEST(HTMLCanvas, CurvesStayAsGivenAndMoveTheCurrentPoint) {
  Page P;
  P.Canvas.MoveTo(1, 2);
  EXPECT_EQ(P.Canvas.CurrentX(), 1);
  P.Canvas.CurveTo(1.5, 2.5, 3, 4, 5.125, 6);
  EXPECT_EQ(P.Canvas.CurrentX(), 5.125);
  EXPECT_EQ(P.Canvas.CurrentY(), 6);
  // Quadratic: written as a quadratic, control point first, not turned into a cubic.
  P.Canvas.QuadCurveTo(3, 3, 6, 0);
  EXPECT_EQ(P.Canvas.CurrentX(), 6);
  EXPECT_EQ(P.Canvas.CurrentY(), 0);
  P.Canvas.LineTo(7, 8);
  EXPECT_EQ(P.Canvas.CurrentX(), 7);
  EXPECT_EQ(P.Canvas.CurrentY(), 8);
  EXPECT_EQ(P.Statements(),
            "ctx.moveTo(1,2);ctx.bezierCurveTo(1.5,2.5,3,4,5.125,6);ctx.quadraticCurveTo(3,3,6,0);"
            "ctx.lineTo(7,8);");
}

TEST(HTMLCanvas, ColoursAreRedFirstUpperCaseAndFillComesFirst) {
  struct Case {
    uint32_t Packed;
    const char* Text;
  };
  const Case Cases[] = {
      {0x000000FF, "#FF0000"}, {0x0000FF00, "#00FF00"}, {0x00FF0000, "#0000FF"},
      {0x00123456, "#563412"}, {0x00ABCDEF, "#EFCDAB"}, {0xFF0A0B0C, "#0C0B0A"},  // top byte unused
  };
  // The low byte is red. For example, 0x00123456 has R=0x56, G=0x34, B=0x12 and gives "#563412";
  // the top byte is ignored.
  for (const Case& K : Cases) EXPECT_EQ(TPDFHTMLCanvas::ColorText(K.Packed), K.Text);

  Page P;
  P.Canvas.SetFillColor(0x00FF0000);
  P.Canvas.SetStrokeColor(0x0000FF00);
  // FillStroke writes the fill and then the stroke, each with its own style assignment. The style
  // is written again on every paint, as the repeated strokeStyle shows.
  P.Canvas.FillStroke();
  P.Canvas.Stroke();
  // R=1 with G and B zero, so "#010000".
  P.Canvas.SetFillColor(0x00000001);
  P.Canvas.Fill();
  EXPECT_EQ(P.Statements(),
            "ctx.fillStyle = \"#0000FF\";ctx.fill();ctx.strokeStyle = \"#00FF00\";ctx.stroke();"
            "ctx.strokeStyle = \"#00FF00\";ctx.stroke();"
            "ctx.fillStyle = \"#010000\";ctx.fill();");
}

TEST(HTMLCanvas, WritesNothingWithoutAStreamOrForPictures) {
  TPDFHTMLCanvas C;  // never begun
  C.NewPath();
  C.MoveTo(1, 2);
  C.Fill();
  // Without a stream, statements are dropped but the path calls still move the current point.
  EXPECT_EQ(C.CurrentX(), 1);  // the current point is kept in every case

  TPDFHTMLCanvas Null;
  Null.BeginHTMLCanvas(nullptr);
  Null.NewPath();
  Null.LineTo(3, 4);
  Null.FillStroke();
  Null.EndHTMLCanvas(10, 10);
  EXPECT_EQ(Null.CurrentY(), 4);

  struct Picture4x4 : plat::Graphic {
    int32_t Width() const override { return 4; }
    int32_t Height() const override { return 4; }
    void LoadFromStream(plat::TStream&) override {}
    void SaveToStream(plat::TStream& S) const override { S.WriteString("picture"); }
  } Picture;
  Page P;
  // A picture whose SaveToStream writes text would show up in the statements if DrawGraphic
  // emitted it; the empty result shows nothing is written.
  P.Canvas.DrawGraphic(&Picture, 0, 0, 4, 0, 0, 4);
  P.Canvas.DrawGraphic(nullptr, 0, 0, 4, 0, 0, 4);
  EXPECT_EQ(P.Statements(), "");
}

// The page run as a script: node evaluates it against a canvas stand-in that records every call
// and property set of the 2D context, and reads the canvas size from the markup, the way a
// browser would see the document.
TEST(HTMLCanvas, ScriptRunsAndDrawsTheRecordedCalls) {
  ORV_REQUIRE_TOOL("node");
  // The harness extracts the single script and evaluates it in a vm sandbox. A Proxy context logs
  // every method call and property set. It then runs the onload handler and reads the canvas size
  // from the markup.
  const std::string Harness = R"JS(
const fs = require('fs'), vm = require('vm');
const html = fs.readFileSync(process.argv[2], 'latin1');
const scripts = [...html.matchAll(/<script[^>]*>([\s\S]*?)<\/script>/g)];
if (scripts.length !== 1) throw new Error('scripts: ' + scripts.length);
const out = [];
const ctx = new Proxy({}, {
  get: (t, k) => (...a) => out.push([k, ...a]),
  set: (t, k, v) => { out.push(['set ' + k, v]); return true; } });
let asked = null;
const canvas = { getContext: (kind) => { asked = kind; return ctx; } };
const document = { getElementById: (id) => id === 'ORVCanvas' ? canvas : null };
const sandbox = { document };
vm.createContext(sandbox);
vm.runInContext(scripts[0][1], sandbox);
const onload = /<body onload="([^"]*)">/.exec(html)[1];
vm.runInContext(onload, sandbox);
const size = /<canvas id="ORVCanvas" width="(\d+)" height="(\d+)"><\/canvas>/.exec(html);
console.log(JSON.stringify({ kind: asked, width: +size[1], height: +size[2], calls: out }));
)JS";

  plat::TMemoryStream S;
  TPDFHTMLCanvas C;
  C.BeginHTMLCanvas(&S);
  // A recorded glyph-like shape replayed through a matrix, as the rasterizers do.
  TPDFGenericShape Shape;
  Shape.MoveTo(0, 0);
  Shape.LineTo(10, 0);
  Shape.QuadCurveTo(10, 10, 0, 10);
  Shape.CurveTo(-1, 8, -1, 2, 0, 0);
  Shape.ClosePath();
  C.SetFillColor(0x0000FF);
  // R=0x00, G=0x80, B=0xFF, so the stroke style is "#0080FF".
  C.SetStrokeColor(0x00FF8000);
  C.NewPath();
  // The matrix halves, flips y and shifts by (100, 200.125). For example, (10,0) maps to (105,
  // 200.125), (10,10) maps to (105, 195.125), and the control point (-1,8) maps to (99.5,
  // 196.125).
  PlayShape(&C, Shape, TPDFMatrix{0.5, 0, 0, -0.5, 100, 200.125});
  C.FillStroke();
  C.NewPath();
  // The non-finite x is written as 0 and 1/3 as 0.333, so the script still runs.
  C.MoveTo(std::nan(""), 1.0 / 3);
  C.LineTo(2, 3);
  C.Stroke();
  C.EndHTMLCanvas(640, 480);

  orvtest::TempDir Dir;
  orvtest::WriteFileBytes(Dir / "page.html", S.Bytes());
  // The "-" argument makes node read the harness from stdin, and the page path arrives as
  // process.argv[2].
  const auto R = orvtest::RunTool({"node", "-", (Dir / "page.html").string()}, Harness, 60);
  ASSERT_EQ(R.exit_code, 0) << R.err;
  EXPECT_EQ(R.out,
            R"({"kind":"2d","width":640,"height":480,"calls":[)"
            R"(["beginPath"],["moveTo",100,200.125],["lineTo",105,200.125],)"
            R"(["quadraticCurveTo",105,195.125,100,195.125],)"
            R"(["bezierCurveTo",99.5,196.125,99.5,199.125,100,200.125],["closePath"],)"
            R"(["set fillStyle","#FF0000"],["fill"],["set strokeStyle","#0080FF"],["stroke"],)"
            R"(["beginPath"],["moveTo",0,0.333],["lineTo",2,3],["set strokeStyle","#0080FF"],["stroke"]]})"
            "\n");
}

}  // namespace
