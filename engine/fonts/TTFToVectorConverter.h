#pragma once
// TTTFToVectorConverter: the outline of one character of an installed font, read through the
// platform's native outline call and kept as contours of straight parts (TFontLine) and cubic
// Bezier parts (TFontSpline). The quadratic B-spline records of TrueType outlines are turned
// into cubic form here. Coordinates are pixels of the selected font size, y upwards from the
// origin on the baseline.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/fonts/PDFGenericShape.h"

#include "platform/InstalledFonts.h"

struct TFontPoint {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TFontPoint&, const TFontPoint&) = default;
};

// A straight part to EndPoint.
struct TFontLine {
  TFontPoint EndPoint;
};

// A cubic Bezier part from the previous part's end point.
struct TFontSpline {
  TFontPoint FirstControl, SecondControl, EndPoint;
};

using TFontPart = std::variant<TFontLine, TFontSpline>;

class TFontCurveCollection {
 public:
  // One start point and one part list per contour.
  std::vector<TFontPoint> StartPoints;
  std::vector<std::vector<TFontPart>> Parts;
};

class TTTFToVectorConverter {
 public:
  // Font "Arial" at 28 points.
  TTTFToVectorConverter();
  virtual ~TTTFToVectorConverter() = default;

  // Copies the font's description and size (points).
  virtual void SetFont(const plat::FontRequest& Font, int32_t SizePoints);
  const plat::FontRequest& Font() const { return font_; }
  int32_t FontSize() const { return size_; }

  // Appends the contours of the character (a UTF-16 code) to the collection and records its
  // advance. The collection is not cleared first.
  void ConvertGlyph(uint32_t Character);
  // Appends the contours of a native outline buffer (polygon headers with line and quadratic
  // records; other record kinds add nothing). Every header and record is checked against the
  // buffer: a polygon or record that does not fit ends the walk.
  void ConvertNativeOutline(const uint8_t* Buffer, uint32_t Size);

  const TFontCurveCollection& Curves() const { return curves_; }
  // Records the contours into Shape (each closed), every point through Place when one is given.
  void AppendToShape(TPDFGenericShape& Shape, const std::function<TFontPoint(const TFontPoint&)>& Place = {}) const;
  // The horizontal cell advance (pixels) of the last character asked for.
  int32_t CharacterAdvance() const { return advance_; }

 private:
  plat::FontRequest font_;
  int32_t size_ = 28;
  TFontCurveCollection curves_;
  int32_t advance_ = 0;
};
