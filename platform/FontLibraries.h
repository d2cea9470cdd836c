#pragma once
// The font libraries, fontconfig and FreeType, loaded on first use (see DynamicLibrary.h): only
// work that resolves an installed font (a font a document does not embed, the font lists) needs
// them. Their headers give the types only.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "platform/DynamicLibrary.h"

namespace plat {

#define ORV_FONTCONFIG_FUNCTIONS(X)                                                                    \
  X(FcInit) X(FcFini) X(FcPatternCreate) X(FcPatternDestroy) X(FcPatternAddString) X(FcPatternAddInteger) \
  X(FcPatternAddLangSet) X(FcPatternGetString) X(FcPatternGetInteger) X(FcObjectSetBuild)             \
  X(FcObjectSetDestroy) X(FcFontList) X(FcFontSort) X(FcFontSetDestroy) X(FcConfigSubstitute)          \
  X(FcDefaultSubstitute) X(FcLangSetCreate) X(FcLangSetAdd) X(FcLangSetDestroy)

#define ORV_FREETYPE_FUNCTIONS(X)                                                                     \
  X(FT_Init_FreeType) X(FT_Done_FreeType) X(FT_New_Face) X(FT_Done_Face) X(FT_Set_Pixel_Sizes)        \
  X(FT_Set_Transform) X(FT_Select_Charmap) X(FT_Get_Char_Index) X(FT_Load_Glyph) X(FT_Outline_Get_CBox)

// FontconfigLibrary(): every entry point resolved, or nullptr; FontconfigLibraryError() says why.
ORV_DECLARE_LIBRARY(TFontconfigLibrary, FontconfigLibrary, FontconfigLibraryError, ORV_FONTCONFIG_FUNCTIONS)
// FreeTypeLibrary(): every entry point resolved, or nullptr; FreeTypeLibraryError() says why.
ORV_DECLARE_LIBRARY(TFreeTypeLibrary, FreeTypeLibrary, FreeTypeLibraryError, ORV_FREETYPE_FUNCTIONS)

}  // namespace plat
