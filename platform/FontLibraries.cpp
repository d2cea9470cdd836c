/*
 * Defines the lazily loaded fontconfig and FreeType libraries, each with its accessor, error
 * function, shared-object name, description and entry points.
 */
#include "platform/FontLibraries.h"

#include <mutex>

namespace plat {

ORV_DEFINE_LIBRARY(TFontconfigLibrary, FontconfigLibrary, FontconfigLibraryError, "libfontconfig.so.1",
                   "The font configuration library", ORV_FONTCONFIG_FUNCTIONS)

ORV_DEFINE_LIBRARY(TFreeTypeLibrary, FreeTypeLibrary, FreeTypeLibraryError, "libfreetype.so.6",
                   "The font rasterizer library", ORV_FREETYPE_FUNCTIONS)

}  // namespace plat
