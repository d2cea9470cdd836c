#pragma once
// TGDIPlusSettings: the drawing settings the engine interface hands to every drawing surface and
// image conversion (copied, never shared). The defaults here are the plain record's; the engine
// interface starts from its own values.
#include <cstdint>
#include <string>

struct TGDIPlusSettings {
  // The library the GDI+ path loads; empty means "gdiplus.dll". "LazyInit" means the surface
  // neither starts nor shuts the library down itself.
  std::u16string LibraryPath;
  bool HighQuality = false;           // anti-aliasing and bicubic image scaling
  bool UseGDIPlus = false;            // draw through the GDI+ path rather than GDI (read by the renderer)
  bool Flag3 = false;                 // carried along, read by no surface
  bool KeepQualityForImages = false;  // keep HighQuality while images are drawn
  int32_t ClipSwitch = 0;             // low byte non-zero: a clip ended without painting is applied
};
