// The drawing surface recording an EMF+ metafile into a stream (the renderer's EMF+ output): the
// recording is made with or without the anti-aliasing library, with the plain back end when the
// renderer asks for it, and is written once, complete, when the surface ends.
#include <gtest/gtest.h>

#include <map>

#include "engine/render/PDFPicasso.h"
#include "platform/CairoDevice.h"
#include "platform/EmfPlusDevice.h"
#include "support/MetafileParse.h"
#include "support/TestSupport.h"

using namespace plat;

namespace {

constexpr uint32_t Red = 0x0000FF;  // packed 0x00BBGGRR
constexpr uint32_t Blue = 0xFF0000;

TGDIPlusSettings Settings() {
  TGDIPlusSettings s;
  s.HighQuality = true;
  s.UseGDIPlus = true;
  s.ClipSwitch = 1;
  return s;
}

struct LibraryPresent {
  ~LibraryPresent() {
    SetGDIPlusPresent(true);
    UnloadGDIPlus();
  }
};

void Rect(TPDFPicasso& p, double x, double y, double w, double h) {
  p.NewPath();
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.ClosePath();
}

// A small page: a red square, a blue line, and a clip (W n) that keeps the right half of a later
// red band away.
void DrawPage(TPDFPicasso& p) {
  p.SetFillColor(Red);
  Rect(p, 5, 5, 20, 20);
  p.Fill();
  p.SetStrokeColor(Blue);
  p.SetLineWidth(4);
  p.NewPath();
  p.MoveTo(5, 40);
  p.LineTo(55, 40);
  p.Stroke();
  const int32_t saved = p.SaveGraphics();
  Rect(p, 0, 50, 30, 10);
  p.Clip(1);
  p.EndPath();
  Rect(p, 0, 50, 60, 10);
  p.Fill();
  p.RestoreGraphics(saved);
}

std::map<uint16_t, int> Kinds(const orvtest::ParsedEmf& Emf) {
  std::map<uint16_t, int> k;
  for (const auto& r : Emf.Plus) ++k[r.Type];
  return k;
}

Bitmap Replay(const orvtest::ParsedEmf& Emf, int W, int H) {
  Bitmap b(W, H, pf24bit);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b.SetPixel(x, y, 0xFFFFFF);
  CairoDevice d(b);
  orvtest::EmfPlusReplay(d).Play(Emf.Plus);
  d.Flush();
  return b;
}

}  // namespace

TEST(PDFPicassoMetafile, RecordsThePageIntoTheStream) {
  TMemoryStream out;
  out.WriteString("keep");  // the recording goes at the stream's position
  {
    TPDFPicasso p;
    p.UseMetafileStream(60, 70, &out);
    p.BeginGDIPlus(nullptr, Settings());
    EXPECT_EQ(p.GetMode(), PicassoModeGDIPlus);
    DrawPage(p);
    EXPECT_TRUE(p.FinishMetafile());
    // Once only; nothing draws after it.
    EXPECT_FALSE(p.FinishMetafile());
    EXPECT_EQ(p.GetMode(), PicassoModeNone);
    p.NewPath();
    Rect(p, 0, 0, 10, 10);
    p.Fill();
  }
  ASSERT_EQ(out.Bytes().substr(0, 4), "keep");
  const orvtest::ParsedEmf emf = orvtest::ParseEmf(out.Bytes().substr(4));
  ASSERT_EQ(emf.Error, "");
  EXPECT_EQ(int32_t(orvtest::Le32(out.Bytes(), 4 + 16)), 59);  // bounds: the page's pixels
  auto kinds = Kinds(emf);
  EXPECT_EQ(kinds[emfplus::FillPath], 2);
  EXPECT_EQ(kinds[emfplus::DrawPath], 1);
  EXPECT_GE(kinds[emfplus::SetClipPath], 1);
  EXPECT_EQ(emf.Plus.back().Type, emfplus::EndOfFile);
  const Bitmap b = Replay(emf, 60, 70);
  EXPECT_EQ(b.GetPixel(15, 15), Red);
  EXPECT_EQ(b.GetPixel(30, 40), Blue);
  EXPECT_EQ(b.GetPixel(10, 55), Red);
  EXPECT_EQ(b.GetPixel(45, 55), 0xFFFFFFu);  // outside the clip
}

TEST(PDFPicassoMetafile, RecordsWithoutTheLibraryAndWithThePlainBackEnd) {
  LibraryPresent keep;
  // The library marked absent: the recorder is the platform's own, so the page is still recorded.
  SetGDIPlusPresent(false);
  UnloadGDIPlus();
  TMemoryStream a;
  {
    TPDFPicasso p;
    p.UseMetafileStream(60, 70, &a);
    p.BeginGDIPlus(nullptr, Settings());
    EXPECT_EQ(p.GetMode(), PicassoModeGDIPlus);
    DrawPage(p);
  }  // the surface's end writes the recording
  const orvtest::ParsedEmf ea = orvtest::ParseEmf(a.Bytes());
  ASSERT_EQ(ea.Error, "");
  EXPECT_EQ(Kinds(ea)[emfplus::FillPath], 2);
  SetGDIPlusPresent(true);
  UnloadGDIPlus();
  // The renderer begins the plain back end without a canvas when the library is not asked for.
  TMemoryStream b;
  {
    TPDFPicasso p;
    p.UseMetafileStream(60, 70, &b);
    p.BeginGDI(nullptr);
    EXPECT_EQ(p.GetMode(), PicassoModeGDI);
    p.SetFillColor(Red);
    Rect(p, 5.4, 5.4, 20, 20);  // whole pixels on the plain back end
    p.Fill();
  }
  const orvtest::ParsedEmf eb = orvtest::ParseEmf(b.Bytes());
  ASSERT_EQ(eb.Error, "");
  ASSERT_EQ(Kinds(eb)[emfplus::FillPath], 1);
  for (const auto& r : eb.Plus)
    if (r.Type == emfplus::Object && ((r.Flags >> 8) & 0x7F) == emfplus::ObjectPath)
      EXPECT_EQ(orvtest::LeF(r.Data, 12), 5.0f);  // the first point, rounded
  // Without a stream and without a canvas there is nothing to draw on.
  TPDFPicasso none;
  none.BeginGDI(nullptr);
  EXPECT_EQ(none.GetMode(), PicassoModeNone);
  EXPECT_FALSE(none.FinishMetafile());
}

TEST(PDFPicassoMetafile, PicturesAreRecorded) {
  TMemoryStream out;
  {
    TPDFPicasso p;
    p.UseMetafileStream(40, 40, &out);
    p.BeginGDIPlus(nullptr, Settings());
    Bitmap pic(2, 2, pf24bit);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) pic.SetPixel(x, y, Blue);
    p.DrawBitmap(pic, 10, 10, 20, 20);
    EXPECT_TRUE(p.FinishMetafile());
  }
  const orvtest::ParsedEmf emf = orvtest::ParseEmf(out.Bytes());
  ASSERT_EQ(emf.Error, "");
  EXPECT_EQ(Kinds(emf)[emfplus::DrawImagePoints], 1);
  const Bitmap b = Replay(emf, 40, 40);
  EXPECT_EQ(b.GetPixel(20, 20), Blue);
  EXPECT_EQ(b.GetPixel(5, 5), 0xFFFFFFu);
}
