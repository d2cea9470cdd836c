#include "engine/images/PDFColorManager.h"

#include <algorithm>
#include <cmath>

namespace {

// 0..1 with NaN as 0.
double Unit(double V) { return V > 0 ? (V < 1 ? V : 1.0) : 0.0; }

// Example: 0.5 gives 127.5, which nearbyint rounds to 128 under the default ties-to-even mode; NaN
// passes through Unit as 0.
uint32_t ToByte(double V) { return static_cast<uint32_t>(std::nearbyint(Unit(V) * 255)); }

}  // namespace

void TPDFSimpleColorManager::CMYKToRGB(const TPDFCMYK& CMYK, TPDFRGB& RGB) const {
  const double C = CMYK[0], M = CMYK[1], Y = CMYK[2], K = CMYK[3];
  // Complement form: with K = 0.5 and C = 0.2, red is 1 - min(1, 0.5 + 0.5 * 0.2) = 0.4.
  if (!PolynomialCMYK) {
    RGB[0] = 1 - std::min(1.0, K + (1 - K) * C);
    RGB[1] = 1 - std::min(1.0, K + (1 - K) * M);
    RGB[2] = 1 - std::min(1.0, K + (1 - K) * Y);
    return;
  }
  RGB[0] = 1 - C - 0.8627 * K - 0.0745 * M + 0.2549 * C * M + 0.8627 * C * K + 0.0784 * M * K - 0.0275 * Y * K +
           0.0039 * Y * M - 0.2588 * C * M * K + 0.0275 * C * K * Y + 0.0275 * C * M * Y + 0.0157 * M * K * Y -
           0.0471 * C * M * K * Y;
  RGB[1] = 1 - M - 0.8784 * K - 0.051 * Y - 0.3216 * C + 0.2588 * C * K + 0.5138 * C * M + 0.8784 * M * K +
           0.0236 * C * Y + 0.0314 * K * Y + 0.1608 * M * Y - 0.451 * C * M * K + 0.0117 * C * K * Y -
           0.1137 * C * M * Y - 0.1412 * M * K * Y + 0.0784 * C * M * K * Y;
  RGB[2] = 1 - Y - 0.8745 * K - 0.451 * M - 0.0627 * C + 0.0784 * C * K + 0.0862 * C * M + 0.3255 * M * K +
           0.5176 * C * Y + 0.8745 * K * Y + 0.451 * M * Y - 0.0941 * C * M * K - 0.5333 * C * K * Y -
           0.3176 * C * M * Y - 0.3255 * M * K * Y + 0.3255 * C * M * K * Y;
}

TPDFColorRef TPDFSimpleColorManager::RGBToColorRef(const TPDFRGB& RGB) const {
  return PackColorRef(ToByte(RGB[0]), ToByte(RGB[1]), ToByte(RGB[2]));
}

void TPDFSimpleColorManager::LabToRGB(const TPDFLab& Lab, TPDFRGB& RGB) const {
  double L = Lab[0], A = Lab[1], B = Lab[2];
  if (!(L >= 0)) L = 0;  // below 0 or NaN
  if (A < AMin) A = AMin;
  if (B < BMin) B = BMin;
  // With L = 100 and a = b = 0, Fx = Fy = Fz = 1, so X, Y and Z equal the white point.
  const double Fy = (std::min(L, 100.0) + 16) / 116;
  const double Fx = std::min(A, AMax) / 500 + Fy;
  const double Fz = Fy - std::min(B, BMax) / 200;
  // Inverse of the CIE f function: the cube above 6/29, the linear segment below it.
  auto G = [](double T) { return T >= 6.0 / 29 ? T * T * T : (T - 4.0 / 29) * 108.0 / 841; };
  const double X = G(Fx) * Xw, Y = G(Fy) * Yw, Z = G(Fz) * Zw;
  const double Linear[3] = {2.0416 * X - 0.565 * Y - 0.3447 * Z, -0.9692 * X + 1.876 * Y + 0.0416 * Z,
                            0.0134 * X - 0.1184 * Y + 1.0152 * Z};
  for (int I = 0; I < 3; ++I) {
    const double V = Linear[I];
    // sRGB transfer: linear up to 0.0031308 (which covers negatives), otherwise the 1/2.4 power;
    // Unit then clips out-of-gamut values to 0 or 1.
    RGB[static_cast<size_t>(I)] = Unit(V <= 0.0031308 ? 12.92 * V : 1.055 * std::pow(V, 1 / 2.4) - 0.055);
  }
}

bool TPDFSimpleColorManager::SetWhitePoint(double X, double Y, double Z) {
  // Y must be exactly 1; a rejected triple resets to D65 instead of keeping the previous white
  // point.
  if (X > 0 && Y == 1 && Z > 0) {
    Xw = X;
    Yw = 1.0;
    Zw = Z;
    return true;
  }
  Xw = 0.9505;
  Yw = 1.0;
  Zw = 1.089;
  return false;
}

// Stored as given; LabToRGB first raises a value to the minimum, then caps it at the maximum.
void TPDFSimpleColorManager::SetLabRange(double AMinimum, double AMaximum, double BMinimum, double BMaximum) {
  AMin = AMinimum;
  AMax = AMaximum;
  BMin = BMinimum;
  BMax = BMaximum;
}
