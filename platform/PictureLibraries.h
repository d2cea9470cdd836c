#pragma once
// The TIFF and GIF libraries of the picture codecs, loaded on first use (see DynamicLibrary.h):
// libtiff alone brings six compression libraries with it.
#include <gif_lib.h>
#include <tiffio.h>

#include "platform/DynamicLibrary.h"

namespace plat {

#define ORV_TIFF_FUNCTIONS(X)                                                                              \
  X(TIFFClientOpenExt) X(TIFFClose) X(TIFFGetField) X(TIFFGetFieldDefaulted) X(TIFFIsTiled)               \
  X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree) X(TIFFOpenOptionsSetErrorHandlerExtR)                     \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc) X(TIFFOpenOptionsSetWarningHandlerExtR) X(TIFFRGBAImageOK)         \
  X(TIFFReadDirectory) X(TIFFReadRGBAImageOriented) X(TIFFReadScanline) X(TIFFScanlineSize64)

#define ORV_GIF_FUNCTIONS(X)                                                                              \
  X(DGifOpen) X(DGifCloseFile) X(DGifGetRecordType) X(DGifGetImageDesc) X(DGifGetLine) X(DGifGetExtension) \
  X(DGifGetExtensionNext) X(EGifOpen) X(EGifCloseFile) X(EGifPutScreenDesc) X(EGifPutImageDesc)            \
  X(EGifPutLine) X(GifMakeMapObject) X(GifFreeMapObject)

ORV_DECLARE_LIBRARY(TTiffLibrary, TiffLibrary, TiffLibraryError, ORV_TIFF_FUNCTIONS)
ORV_DECLARE_LIBRARY(TGifLibrary, GifLibrary, GifLibraryError, ORV_GIF_FUNCTIONS)

}  // namespace plat
