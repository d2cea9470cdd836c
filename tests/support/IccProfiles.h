#pragma once
// ICC profiles made with lcms2 for the colour tests (linked by the test programs only): a profile
// with a linear tone curve turns sample v into linear light v / 255, so expected colours follow
// from the sRGB formula alone.
#include <lcms2.h>

#include <cmath>
#include <string>

namespace orvtest {

// The profile's bytes; the profile is closed.
inline std::string SavedProfile(cmsHPROFILE Profile) {
  cmsUInt32Number size = 0;
  std::string bytes;
  if (cmsSaveProfileToMem(Profile, nullptr, &size)) {
    bytes.assign(size, '\0');
    if (!cmsSaveProfileToMem(Profile, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(Profile);
  return bytes;
}

// sRGB primaries and white, with a linear tone curve.
inline std::string LinearRgbProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(linear);
  return SavedProfile(p);
}

// A grey profile whose tone curve is the power Gamma (distinct bytes for each gamma).
inline std::string GrayProfileOfGamma(double Gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, Gamma);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return SavedProfile(p);
}

// The sRGB encoding of linear light 0..1, as a byte.
inline int SrgbByte(double Linear) {
  const double v = Linear <= 0.0031308 ? 12.92 * Linear : 1.055 * std::pow(Linear, 1 / 2.4) - 0.055;
  return int(std::lround(v * 255));
}

// A grey profile of gamma 1.
inline std::string LinearGrayProfile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  return SavedProfile(p);
}

}  // namespace orvtest
