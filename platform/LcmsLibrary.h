#pragma once
// The colour-management library (lcms2), loaded on first use (see DynamicLibrary.h): only files
// with ICC-based colour need it. Its header gives the types only.
#include <lcms2.h>

#include "platform/DynamicLibrary.h"

namespace plat {

#define ORV_LCMS_FUNCTIONS(X)                                                                        \
  X(cmsOpenProfileFromMem) X(cmsCloseProfile) X(cmsGetColorSpace) X(cmsIsMatrixShaper) X(cmsCreateTransform) \
  X(cmsDeleteTransform) X(cmsDoTransform) X(cmsCreate_sRGBProfile)

// LcmsLibrary(): every entry point resolved, or nullptr; LcmsLibraryError() says why.
ORV_DECLARE_LIBRARY(TLcmsLibrary, LcmsLibrary, LcmsLibraryError, ORV_LCMS_FUNCTIONS)

}  // namespace plat
