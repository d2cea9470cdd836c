/*
 * Instantiates the CUPS loader from the header's list of entry points.
 */
#include "platform/CupsLibrary.h"

#include <mutex>

namespace plat {

ORV_DEFINE_LIBRARY(TCupsLibrary, CupsLibrary, CupsLibraryError, "libcups.so.2", "The CUPS library",
                   ORV_CUPS_FUNCTIONS)

}  // namespace plat
