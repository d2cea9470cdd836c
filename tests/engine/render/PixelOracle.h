#pragma once
// One-page PDF fixtures rendered by outside renderers (pdftoppm, mutool) at 72 dpi, so that one
// pixel is one point, and the colours of single pixels read back for comparison.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bitmap.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

namespace orvtest {

struct RGBImage {
  int Width = 0, Height = 0;
  std::string Pixels;  // R, G, B per pixel, top row first
  // The colour at (X, Y) in PDF points from the lower left of the page, as 0x00BBGGRR.
  uint32_t At(int X, int Y) const {
    const size_t Offset = (static_cast<size_t>(Height - 1 - Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)) * 3;
    auto B = [&](size_t I) { return static_cast<uint32_t>(static_cast<unsigned char>(Pixels[Offset + I])); };
    return B(0) | (B(1) << 8) | (B(2) << 16);
  }
};

// A bitmap as a binary PPM (P6, maxval 255).
inline std::string BitmapPPM(const plat::Bitmap& B) {
  std::string out = "P6\n" + std::to_string(B.Width()) + " " + std::to_string(B.Height()) + "\n255\n";
  out.reserve(out.size() + size_t(B.Width()) * size_t(B.Height()) * 3);
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const uint32_t c = B.GetPixel(x, y);
      out += char(c & 255);
      out += char((c >> 8) & 255);
      out += char((c >> 16) & 255);
    }
  return out;
}

// A binary PPM (P6, maxval 255).
inline std::optional<RGBImage> ReadPPM(const std::string& Bytes) {
  RGBImage Image;
  size_t Pos = 0;
  auto Field = [&]() -> long {
    while (Pos < Bytes.size() && (Bytes[Pos] == ' ' || Bytes[Pos] == '\n' || Bytes[Pos] == '\r' || Bytes[Pos] == '\t')) ++Pos;
    long V = 0;
    bool Any = false;
    while (Pos < Bytes.size() && Bytes[Pos] >= '0' && Bytes[Pos] <= '9') {
      V = V * 10 + (Bytes[Pos++] - '0');
      Any = true;
    }
    return Any ? V : -1;
  };
  if (Bytes.compare(0, 2, "P6") != 0) return std::nullopt;
  Pos = 2;
  Image.Width = static_cast<int>(Field());
  Image.Height = static_cast<int>(Field());
  if (Field() != 255 || Image.Width <= 0 || Image.Height <= 0) return std::nullopt;
  ++Pos;  // the single blank after the maximum
  const size_t Size = static_cast<size_t>(Image.Width) * static_cast<size_t>(Image.Height) * 3;
  if (Bytes.size() < Pos + Size) return std::nullopt;
  Image.Pixels = Bytes.substr(Pos, Size);
  return Image;
}

// A one-page file Width x Height points with the given content stream, page resources text and
// extra objects (numbered from 5).
inline std::string OnePagePdf(int Width, int Height, const std::string& Content, const std::string& Resources,
                              const std::vector<std::string>& Extra = {}) {
  TPdfFixtureBuilder B;
  B.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(Width) + " " + std::to_string(Height) +
               "] /Contents 4 0 R /Resources " + Resources + " >>");
  B.Add(4, "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream");
  int32_t N = 5;
  for (const auto& E : Extra) B.Add(N++, E);
  return B.WithTable("/Root 1 0 R");
}

// The page rendered at 72 dpi by "pdftoppm" or "mutool"; nullopt when the tool failed.
inline std::optional<RGBImage> RenderPage(const std::string& Tool, const std::string& Pdf) {
  TempDir Dir;
  const auto Path = Dir / "page.pdf";
  WriteFileBytes(Path, Pdf);
  ToolResult R;
  if (Tool == "pdftoppm") {
    R = RunTool({"pdftoppm", "-r", "72", "-singlefile", "-aa", "no", "-aaVector", "no", Path.string()}, {}, 60);
  } else {
    R = RunTool({"mutool", "draw", "-q", "-r", "72", "-A", "0", "-c", "rgb", "-F", "pnm", "-o", "-", Path.string(), "1"},
                {}, 60);
  }
  if (R.exit_code != 0) return std::nullopt;
  return ReadPPM(R.out);
}

// pdftoppm converts DeviceCMYK with the same multilinear blend of 16 corner colours as the
// engine's polynomial, except at two corners (measured on a 5 x 5 x 5 x 5 grid, where every value
// then agrees within 1 level): red (M = Y = 1, C = K = 0) has blue 36/255 where the engine has 0,
// and green (C = Y = 1, M = K = 0) has blue 80/255 where the engine has 116/255. This moves an
// engine result RGB by those two corner differences, blended with the corners' weights.
inline void ToPdftoppmCMYK(double C, double M, double Y, double K, double RGB[3]) {
  const double Red = (1 - C) * M * Y * (1 - K), Green = C * (1 - M) * Y * (1 - K);
  RGB[2] += (Red - Green) * 36.0 / 255;
}

inline int ChannelDistance(uint32_t A, uint32_t B) {
  int D = 0;
  for (int Shift = 0; Shift < 24; Shift += 8) {
    int X = static_cast<int>((A >> Shift) & 255) - static_cast<int>((B >> Shift) & 255);
    D = std::max(D, X < 0 ? -X : X);
  }
  return D;
}

}  // namespace orvtest
