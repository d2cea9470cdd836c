/*
 * Defines the loader that resolves each listed cairo entry point from libcairo.so.2.
 */
#include "platform/CairoLibrary.h"

#include <mutex>

namespace plat {

ORV_DEFINE_LIBRARY(TCairoLibrary, CairoLibrary, CairoLibraryError, "libcairo.so.2", "The cairo library",
                   ORV_CAIRO_FUNCTIONS)

}  // namespace plat
