#pragma once
// Colour conversion with fixed formulas (no colour profiles): CMYK to RGB, RGB to packed colours
// and CIE L*a*b* to sRGB. A packed colour is 0x00BBGGRR (red in the low byte); components
// elsewhere are doubles from 0 to 1.
//
// One manager serves one renderer or image decoder; the colour spaces of PDFColorSpaces.h hold a
// pointer to it and never own it.
#include <array>
#include <cstdint>

using TPDFColorRef = uint32_t;
using TPDFRGB = std::array<double, 3>;
using TPDFCMYK = std::array<double, 4>;
using TPDFLab = std::array<double, 3>;

class TPDFColorManager {
 public:
  virtual ~TPDFColorManager() = default;
  virtual void CMYKToRGB(const TPDFCMYK& CMYK, TPDFRGB& RGB) const = 0;
  virtual TPDFColorRef RGBToColorRef(const TPDFRGB& RGB) const = 0;
  virtual void LabToRGB(const TPDFLab& Lab, TPDFRGB& RGB) const = 0;

  // Conveniences over the slots above.
  TPDFRGB CMYKToRGB(const TPDFCMYK& CMYK) const {
    TPDFRGB RGB{};
    CMYKToRGB(CMYK, RGB);
    return RGB;
  }
  TPDFRGB LabToRGB(const TPDFLab& Lab) const {
    TPDFRGB RGB{};
    LabToRGB(Lab, RGB);
    return RGB;
  }
};

class TPDFSimpleColorManager : public TPDFColorManager {
 public:
  // White point (D65 after construction).
  double Xw = 0.9505, Yw = 1.0, Zw = 1.089;
  // a* and b* ranges used by LabToRGB.
  double AMin = -128, AMax = 127, BMin = -128, BMax = 127;
  // The 16-term CMYK polynomial when on, the simple complement formula when off.
  bool PolynomialCMYK = true;

  // With the polynomial: C, M, Y, K as given (not clipped); neither form clips its result.
  void CMYKToRGB(const TPDFCMYK& CMYK, TPDFRGB& RGB) const override;
  // Each component clipped to 0..1 (NaN as 0), times 255, rounded halves to even.
  TPDFColorRef RGBToColorRef(const TPDFRGB& RGB) const override;
  // Lab to XYZ with the white point and the a*/b* ranges, then XYZ to sRGB, clipped to 0..1.
  void LabToRGB(const TPDFLab& Lab, TPDFRGB& RGB) const override;
  using TPDFColorManager::CMYKToRGB;
  using TPDFColorManager::LabToRGB;

  // Accepted (true) when X > 0, Y = 1 and Z > 0; otherwise D65 is set again and false returned.
  bool SetWhitePoint(double X, double Y, double Z);
  void SetLabRange(double AMinimum, double AMaximum, double BMinimum, double BMaximum);
};

// The packed colour of 8-bit red, green and blue.
constexpr TPDFColorRef PackColorRef(uint32_t R, uint32_t G, uint32_t B) { return (B << 16) | (G << 8) | R; }
