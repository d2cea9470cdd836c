#pragma once
// Shared pieces of the page-rendering tests: documents of several pages with chosen page
// dictionaries, and where the dark pixels of a picture lie.
#include <cmath>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "tests/engine/core/PdfFixtureBuilder.h"
#include "tests/engine/render/PixelOracle.h"

namespace orvtest {

// One page of a fixture: the text inside its dictionary besides /Type, /Parent, /Contents and
// /Resources, and its content.
struct TFixturePage {
  std::string Dictionary = "/MediaBox [0 0 612 792]";
  std::string Content;
};

inline std::string PagesPdf(const std::vector<TFixturePage>& Pages, const std::string& PagesExtra = "") {
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < Pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages.size()) + " " + PagesExtra + " >>");
  for (size_t i = 0; i < Pages.size(); ++i) {
    const int32_t n = int32_t(3 + 2 * i);
    b.Add(n, "<< /Type /Page /Parent 2 0 R " + Pages[i].Dictionary + " /Contents " + std::to_string(n + 1) +
                 " 0 R /Resources << >> >>");
    b.Add(n + 1, "<< /Length " + std::to_string(Pages[i].Content.size()) + " >>\nstream\n" + Pages[i].Content +
                     "\nendstream");
  }
  return b.WithTable("/Root 1 0 R");
}

// The bounding box and centre of the pixels darker than mid-grey (top-left origin, y down).
struct TDarkArea {
  int Count = 0;
  int X1 = 1 << 30, Y1 = 1 << 30, X2 = -1, Y2 = -1;
  double CX = 0, CY = 0;
  void Add(int X, int Y) {
    ++Count;
    X1 = std::min(X1, X);
    Y1 = std::min(Y1, Y);
    X2 = std::max(X2, X);
    Y2 = std::max(Y2, Y);
    CX += X;
    CY += Y;
  }
  void Finish() {
    if (Count) {
      CX /= Count;
      CY /= Count;
    }
  }
};

inline bool Dark(uint32_t C) { return (C & 255) + ((C >> 8) & 255) + ((C >> 16) & 255) < 3 * 128; }

inline TDarkArea DarkAreaOf(const plat::Bitmap& B) {
  TDarkArea a;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x)
      if (Dark(B.GetPixel(x, y))) a.Add(x, y);
  a.Finish();
  return a;
}

inline TDarkArea DarkAreaOf(const RGBImage& I) {
  TDarkArea a;
  for (int y = 0; y < I.Height; ++y)
    for (int x = 0; x < I.Width; ++x) {
      const size_t o = (size_t(y) * size_t(I.Width) + size_t(x)) * 3;
      const uint32_t c = uint8_t(I.Pixels[o]) | uint32_t(uint8_t(I.Pixels[o + 1])) << 8 |
                         uint32_t(uint8_t(I.Pixels[o + 2])) << 16;
      if (Dark(c)) a.Add(x, y);
    }
  a.Finish();
  return a;
}

}  // namespace orvtest
