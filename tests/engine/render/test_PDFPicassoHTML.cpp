// Mode 3 of the drawing surface: the HTML5 canvas script, written through the surface's own slots.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/render/PDFHTMLCanvas.h"
#include "engine/render/PDFPicasso.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"

namespace {

// The same drawing on the surface in mode 3 and on the script writer itself.
template <class Canvas>
void Draw(Canvas& C) {
  // Colours are packed 0x00BBGGRR, so 0x0000FF comes out as fillStyle "#FF0000" and 0x00FF00 as
  // strokeStyle "#00FF00".
  C.SetFillColor(0x0000FF);
  C.SetStrokeColor(0x00FF00);
  C.NewPath();
  C.MoveTo(10, 20);
  C.LineTo(110.5, 20);
  // The script keeps three decimals, so 1.0 / 3 is written as 0.333.
  C.CurveTo(1, 2, 3, 4, 1.0 / 3, 6);
  C.QuadCurveTo(7, 8, 9, 10);
  C.ClosePath();
  C.FillStroke();
  C.NewPath();
  // A NaN coordinate is written as 0, so this move reads ctx.moveTo(0,5);.
  C.MoveTo(NAN, 5);
  C.LineTo(1, 1);
  C.Stroke();
}

TEST(PicassoHTML, SurfaceWritesTheScriptOfItsPaths) {
  plat::TMemoryStream viaSurface, direct;
  {
    TPDFPicasso p;
    p.BeginHTMLCanvas(&viaSurface);
    EXPECT_EQ(p.GetMode(), PicassoModeHTML);
    Draw(p);
    // Clipping, pictures and state changes reach no statement.
    p.NewPath();
    p.MoveTo(0, 0);
    p.LineTo(5, 5);
    EXPECT_EQ(p.Clip(1), PicassoModeHTML);
    p.EndPath();
    p.FillClipBounds();
    plat::Bitmap b(2, 2, plat::pf24bit);
    p.DrawGraphic(&b, 0, 0, 1, 0, 0, 1);
    p.DrawBitmap(b, 0, 0, 1, 1);
    EXPECT_EQ(p.SaveGraphics(), 0);
    p.EndHTMLCanvas(612, 792);
  }
  // The writer gets only the shared drawing and the unpainted path, so equal bytes show that the
  // clip, pictures and save above added nothing.
  TPDFHTMLCanvas h;
  h.BeginHTMLCanvas(&direct);
  Draw(h);
  h.NewPath();
  h.MoveTo(0, 0);
  h.LineTo(5, 5);
  h.EndHTMLCanvas(612, 792);
  EXPECT_EQ(viaSurface.Bytes(), direct.Bytes());
  const std::string& s = viaSurface.Bytes();
  EXPECT_NE(s.find("ctx.quadraticCurveTo(7,8,9,10);"), std::string::npos);
  EXPECT_NE(s.find("ctx.bezierCurveTo(1,2,3,4,0.333,6);"), std::string::npos);
  EXPECT_NE(s.find("ctx.fillStyle = \"#FF0000\";ctx.fill();ctx.strokeStyle = \"#00FF00\";ctx.stroke();"),
            std::string::npos);
  EXPECT_NE(s.find("ctx.moveTo(0,5);"), std::string::npos);
  // These 14 bytes are the closing tags that EndHTMLCanvas writes last.
  EXPECT_EQ(s.substr(s.size() - 14), "</body></html>");
}

TEST(PicassoHTML, AnotherBeginEndsTheScriptAndANullStreamWritesNothing) {
  plat::TMemoryStream s;
  TPDFPicasso p;
  p.BeginHTMLCanvas(&s);
  // head counts the opening bytes BeginHTMLCanvas wrote; after the switch to mode 0, neither
  // drawing nor EndHTMLCanvas may add to them.
  const size_t head = s.Bytes().size();
  EXPECT_GT(head, 0u);
  p.BeginGDI(nullptr);  // mode 0 from here on
  Draw(p);
  p.EndHTMLCanvas(1, 1);
  EXPECT_EQ(p.GetMode(), PicassoModeNone);
  EXPECT_EQ(s.Bytes().size(), head);
  TPDFPicasso q;
  // With no stream the mode is still HTML, yet there is nowhere to write.
  q.BeginHTMLCanvas(nullptr);
  Draw(q);
  q.EndHTMLCanvas(1, 1);
  EXPECT_EQ(q.GetMode(), PicassoModeHTML);
}

}  // namespace
