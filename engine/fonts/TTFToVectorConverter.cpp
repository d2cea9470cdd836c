/*
 * Reads one character's outline from an installed font through the platform's native glyph-outline
 * call and keeps it as contours of lines and cubic Beziers, which AppendToShape later replays into
 * a shape. ConvertGlyph resolves the face and turns points into pixels. It asks the native call
 * once for the buffer size and once for the data, then hands the buffer to ConvertNativeOutline.
 * That parser walks polygon headers and their line and quadratic records, converting each
 * quadratic piece to cubic form. Contours pile up across calls, because nothing here clears
 * curves_.
 */
#include "engine/fonts/TTFToVectorConverter.h"

#include <cmath>

namespace {

// Little-endian reads that do not depend on the host's byte order: bytes 01 02 03 04 give
// 0x04030201.
uint32_t LE32(const uint8_t* P) {
  return uint32_t{P[0]} | (uint32_t{P[1]} << 8) | (uint32_t{P[2]} << 16) | (uint32_t{P[3]} << 24);
}
uint16_t LE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }

// A 16.16 FIXED value stored as its fraction word, then its signed integer word.
double Fixed(const uint8_t* P) { return static_cast<int16_t>(LE16(P + 2)) + LE16(P) / 65536.0; }
// A point is two FIXED values, x then y, 8 bytes in all, which is why the record walk below steps
// 8 bytes per point.
TFontPoint PointFX(const uint8_t* P) { return {Fixed(P), Fixed(P + 4)}; }

}  // namespace

TTTFToVectorConverter::TTTFToVectorConverter() {
  font_.Name = "Arial";
}

void TTTFToVectorConverter::SetFont(const plat::FontRequest& Font, int32_t SizePoints) {
  font_ = Font;
  size_ = SizePoints;
}

void TTTFToVectorConverter::ConvertGlyph(uint32_t Character) {
  // The font "handle": the installed face that the description resolves to.
  const plat::FontFace face = plat::ResolveFont(font_);
  if (!face.Found() || size_ <= 0) return;
  // Turns points into pixels at the screen resolution: 12 points at 96 pixels per inch give
  // round(12 * 96 / 72) = 16.
  const double pixels = std::round(static_cast<double>(size_) * plat::ScreenPixelsPerInch / 72.0);
  // The test is written negated so that a NaN fails it too; sizes below 1 or above 65535 pixels
  // produce no outline.
  if (!(pixels >= 1 && pixels <= 0xFFFF)) return;
  // GDI is given a transformation a hair away from the identity, as the original call did.
  plat::MAT2 mat;
  mat.eM11 = mat.eM22 = 0x10001;
  mat.eM12 = mat.eM21 = 1;
  plat::GLYPHMETRICS gm;
  const uint32_t size = plat::GetGlyphOutlineNative(face, static_cast<uint32_t>(pixels), Character, mat, gm, nullptr, 0);
  // The advance is taken before the size check, so a glyph whose outline is empty (size 0) still
  // reports its width.
  advance_ = gm.gmCellIncX;
  if (size == 0 || size == plat::GDI_ERROR) return;
  // The first call, with no buffer, returned the byte count; the second call fills a buffer of
  // exactly that size.
  std::vector<uint8_t> buffer(size);
  if (plat::GetGlyphOutlineNative(face, static_cast<uint32_t>(pixels), Character, mat, gm, buffer.data(), size) ==
      plat::GDI_ERROR)
    return;
  ConvertNativeOutline(buffer.data(), size);
}

void TTTFToVectorConverter::ConvertNativeOutline(const uint8_t* Buffer, uint32_t Size) {
  // Offset 4 of the first header is the polygon's type field; any other type, or fewer than 16
  // bytes, appends nothing.
  if (!Buffer || Size < 16 || LE32(Buffer + 4) != plat::TT_POLYGON_TYPE) return;
  uint32_t at = 0;
  // A polygon starting within the last 16 bytes is not read.
  while (static_cast<uint64_t>(at) + 16 < Size) {
    const uint32_t cb = LE32(Buffer + at);
    // cb is the polygon's total size, its 16-byte header included; a size smaller than the header
    // or past the buffer end stops the walk, since the next header's position is then unknown.
    if (cb < 16 || cb > Size - at) break;
    const uint8_t* poly = Buffer + at;
    // The start point follows the 4-byte size and the 4-byte type.
    const TFontPoint start = PointFX(poly + 8);
    curves_.StartPoints.push_back(start);
    // StartPoints and Parts grow together, so index i of each describes the same contour.
    curves_.Parts.emplace_back();
    std::vector<TFontPart>& parts = curves_.Parts.back();
    TFontPoint current = start;
    uint32_t r = 16;
    while (r + 4 <= cb) {
      const uint16_t type = LE16(poly + r);
      const uint32_t n = LE16(poly + r + 2);
      // Computed in 64 bits so a large point count cannot wrap; a record whose points run past the
      // polygon ends this polygon.
      if (static_cast<uint64_t>(r) + 4 + 8ull * n > cb) break;
      const uint8_t* pts = poly + r + 4;
      if (type == plat::TT_PRIM_LINE) {
        for (uint32_t i = 0; i < n; ++i) {
          current = PointFX(pts + 8 * i);
          parts.push_back(TFontLine{current});
        }
      } else if (type == plat::TT_PRIM_QSPLINE && n >= 2) {
        // Between two consecutive control points the on-curve point is implied at their midpoint;
        // only the last point of the record is an explicit end.
        for (uint32_t j = 0; j + 1 < n; ++j) {
          const TFontPoint q = PointFX(pts + 8 * j);
          const TFontPoint next = PointFX(pts + 8 * (j + 1));
          // Example: from (0,0) with points (2,0), (4,2), (4,4), the first piece ends at the
          // midpoint (3,1) and the second at (4,4).
          const TFontPoint e = j + 2 < n ? TFontPoint{(q.X + next.X) / 2, (q.Y + next.Y) / 2} : next;
          // Degree elevation: a quadratic from current to e with control q equals the cubic with
          // controls current + 2/3 (q - current) and e + 2/3 (q - e); from (0,0) with q (2,0) and
          // e (3,1) that gives (4/3, 0) and (7/3, 1/3).
          parts.push_back(TFontSpline{{(current.X + 2 * q.X) / 3, (current.Y + 2 * q.Y) / 3},
                                      {(e.X + 2 * q.X) / 3, (e.Y + 2 * q.Y) / 3},
                                      e});
          current = e;
        }
      }
      // Record types other than line and quadratic, and quadratic records with fewer than 2
      // points, are skipped by their size and add no part.
      r += 4 + 8 * n;
    }
    at += cb;
  }
}

void TTTFToVectorConverter::AppendToShape(TPDFGenericShape& Shape,
                                          const std::function<TFontPoint(const TFontPoint&)>& Place) const {
  // An empty Place leaves each point unchanged.
  auto place = [&Place](const TFontPoint& P) { return Place ? Place(P) : P; };
  // Only contours present in both lists are emitted.
  for (size_t i = 0; i < curves_.StartPoints.size() && i < curves_.Parts.size(); ++i) {
    const TFontPoint s = place(curves_.StartPoints[i]);
    Shape.MoveTo(s.X, s.Y);
    for (const TFontPart& part : curves_.Parts[i]) {
      if (const auto* line = std::get_if<TFontLine>(&part)) {
        const TFontPoint e = place(line->EndPoint);
        Shape.LineTo(e.X, e.Y);
      } else {
        // A part that is not a line is a spline, the variant's only other alternative.
        const auto& c = std::get<TFontSpline>(part);
        const TFontPoint a = place(c.FirstControl), b = place(c.SecondControl), e = place(c.EndPoint);
        Shape.CurveTo(a.X, a.Y, b.X, b.Y, e.X, e.Y);
      }
    }
    // Every contour ends with ClosePath, because TrueType contours are closed.
    Shape.ClosePath();
  }
}
