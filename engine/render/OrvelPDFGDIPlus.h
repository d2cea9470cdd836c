#pragma once
// The anti-aliasing drawing library of the page surfaces and its per-process load state, and the
// settings record that travels from the engine interface to every drawing surface.
//
// On this platform the library is the built-in plat::gp layer: nothing is loaded from a file, so
// the library path of the settings never names a file to open (a library found by name beside the
// program or on a search path would be a way to run foreign code). The load state machine is kept
// so that surfaces fall back to plain drawing when the library is marked absent.
#include <cstdint>
#include <string>

#include "platform/GdiPlus.h"

struct TGDIPlusSettings {
  // "LazyInit": the surface neither starts nor shuts the library down itself. Otherwise unused here.
  std::u16string LibraryPath;
  bool HighQuality = false;       // flag 1: anti-aliasing and bicubic image scaling
  bool UseGDIPlus = false;        // flag 2: render through the library rather than plain drawing
  bool Flag3 = false;             // flag 3: not read by the surface
  bool KeepImageQuality = false;  // flag 4: images keep the quality of flag 1
  int32_t ClipSwitch = 0;         // low byte non-zero: a clip ended without painting is applied
};

// Load states.
constexpr int32_t GDIPlusNotLoaded = 0;
constexpr int32_t GDIPlusLoadFailed = 1;
constexpr int32_t GDIPlusIncomplete = 2;
constexpr int32_t GDIPlusLoaded = 3;

// Unloads, then loads the library (the path is not used, see above); returns the new state:
// GDIPlusLoaded, or GDIPlusLoadFailed while the library is marked absent.
int32_t LoadGDIPlus(const std::u16string* Path);
// Back to GDIPlusNotLoaded.
void UnloadGDIPlus();
int32_t GDIPlusLoadState();
// Marks the library present (the default) or absent for this process; the next LoadGDIPlus sees it.
void SetGDIPlusPresent(bool Present);

// The identifier of the first encoder whose MIME type equals MimeType exactly (case-sensitive);
// false and Clsid untouched when there is none.
bool GetEncoderClsid(const std::string& MimeType, uint32_t& Clsid);
// Selects frame N - 1 of the image; a non-zero status, and nothing selected, when N is 0 or the
// image has fewer than N frames.
int32_t SelectImagePage(plat::gp::GpImage& Image, int32_t N);
