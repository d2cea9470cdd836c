/*
 * Defines the loaders declared in the header, binding each listed TIFF or GIF function from its
 * named shared object.
 */
#include "platform/PictureLibraries.h"

#include <mutex>

namespace plat {

ORV_DEFINE_LIBRARY(TTiffLibrary, TiffLibrary, TiffLibraryError, "libtiff.so.6", "The TIFF library",
                   ORV_TIFF_FUNCTIONS)
ORV_DEFINE_LIBRARY(TGifLibrary, GifLibrary, GifLibraryError, "libgif.so.7", "The GIF library", ORV_GIF_FUNCTIONS)

}  // namespace plat
