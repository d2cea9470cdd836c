/*
 * Defines the lcms2 loader, which opens liblcms2.so.2 and binds the functions named in
 * ORV_LCMS_FUNCTIONS.
 */
#include "platform/LcmsLibrary.h"

#include <mutex>

namespace plat {

ORV_DEFINE_LIBRARY(TLcmsLibrary, LcmsLibrary, LcmsLibraryError, "liblcms2.so.2", "The colour-management library",
                   ORV_LCMS_FUNCTIONS)

}  // namespace plat
