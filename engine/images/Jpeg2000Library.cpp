/*
 * Defines the OpenJPEG library accessors from the shared object libopenjp2.so.7 and the header's
 * function list.
 */
#include "engine/images/Jpeg2000Library.h"

#include <mutex>

ORV_DEFINE_LIBRARY(TOpenJpegLibrary, OpenJpegLibrary, OpenJpegLibraryError, "libopenjp2.so.7",
                   "The JPEG 2000 library", ORV_OPENJPEG_FUNCTIONS)
