#pragma once
// TCairoDLL: the cairo graphics library, loaded at run time from a file the caller names, for the
// drawing surface's cairo back end (mode 4 of TPDFPicasso).
//
// Every entry point the back end calls is looked up when the library is loaded. A library that
// lacks any of them is not used: Load fails and unloads it, so no call ever goes through an
// empty slot. The library's own image surface over the page bitmap's 32-bit pixels takes the
// place of a surface on a device context (cairo_image_surface_create_for_data, with
// cairo_surface_flush and cairo_surface_mark_dirty around the bitmap's own access).
//
// Name a library by an absolute path or by a soname: a relative path is looked up from the
// current directory.
#include <cstdint>
#include <string>

#include "platform/Stream.h"

struct TCairoMatrix {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

// cairo constants used by the back end.
constexpr int32_t CairoOperatorSource = 1;
constexpr int32_t CairoOperatorOver = 2;
constexpr int32_t CairoFillRuleWinding = 0;
constexpr int32_t CairoFillRuleEvenOdd = 1;
constexpr int32_t CairoContentAlpha = 0x2000;
constexpr int32_t CairoContentColorAlpha = 0x3000;
constexpr int32_t CairoFormatARGB32 = 0;
constexpr int32_t CairoFormatRGB24 = 1;
constexpr int32_t CairoStatusSuccess = 0;
constexpr int32_t CairoStatusNoMemory = 1;
constexpr int32_t CairoStatusReadError = 10;

class TCairoDLL {
 public:
  using Surface = void*;
  using Context = void*;
  using Pattern = void*;
  using ReadFunc = int (*)(void* Closure, unsigned char* Data, unsigned int Length);

  // The names looked up, in slot order.
  static const char* const EntryNames[];
  static const int32_t EntryCount;

  TCairoDLL() = default;
  ~TCairoDLL();
  TCairoDLL(const TCairoDLL&) = delete;
  TCairoDLL& operator=(const TCairoDLL&) = delete;

  // False when the path is empty, the library cannot be loaded or lacks one of the entry points
  // (then nothing stays loaded). A second Load unloads the first library.
  bool Load(const std::string& Path);
  bool Loaded() const { return handle_ != nullptr; }
  // The first entry point the last failed Load did not find ("" when none was missing).
  const std::string& MissingName() const { return missing_; }

  // Blend modes 1..15 -> operators 14..28 (multiply .. luminosity); anything else OVER (2).
  static int32_t BlendModeToOperator(uint8_t BlendMode);
  // The PNG read callback: Closure is a plat::TStream*; 0 when Length bytes were read, 10 else.
  static int PngRead(void* Closure, unsigned char* Data, unsigned int Length);

  // Entry points (valid only while Loaded()).
  Surface (*image_surface_create_for_data)(unsigned char*, int, int, int, int) = nullptr;
  Context (*create)(Surface) = nullptr;
  void (*set_source_rgba)(Context, double, double, double, double) = nullptr;
  void (*paint)(Context) = nullptr;
  void (*move_to)(Context, double, double) = nullptr;
  void (*line_to)(Context, double, double) = nullptr;
  void (*close_path)(Context) = nullptr;
  void (*fill)(Context) = nullptr;
  void (*destroy)(Context) = nullptr;
  void (*surface_flush)(Surface) = nullptr;
  void (*surface_destroy)(Surface) = nullptr;
  void (*surface_mark_dirty)(Surface) = nullptr;
  void (*new_path)(Context) = nullptr;
  void (*stroke)(Context) = nullptr;
  void (*curve_to)(Context, double, double, double, double, double, double) = nullptr;
  void (*set_line_width)(Context, double) = nullptr;
  void (*set_line_cap)(Context, int) = nullptr;
  void (*set_line_join)(Context, int) = nullptr;
  void (*set_dash)(Context, const double*, int, double) = nullptr;
  void (*set_miter_limit)(Context, double) = nullptr;
  Surface (*image_surface_create_from_png_stream)(ReadFunc, void*) = nullptr;
  void (*set_source_surface)(Context, Surface, double, double) = nullptr;
  void (*rectangle)(Context, double, double, double, double) = nullptr;
  void (*set_matrix)(Context, const TCairoMatrix*) = nullptr;
  void (*identity_matrix)(Context) = nullptr;
  void (*transform)(Context, const TCairoMatrix*) = nullptr;
  int (*image_surface_get_width)(Surface) = nullptr;
  int (*image_surface_get_height)(Surface) = nullptr;
  void (*push_group)(Context) = nullptr;
  void (*pop_group_to_source)(Context) = nullptr;
  void (*paint_with_alpha)(Context, double) = nullptr;
  void (*set_operator)(Context, int) = nullptr;
  Surface (*surface_create_similar)(Surface, int, int, int) = nullptr;
  void (*mask_surface)(Context, Surface, double, double) = nullptr;
  Pattern (*pattern_create_linear)(double, double, double, double) = nullptr;
  void (*pattern_add_color_stop_rgb)(Pattern, double, double, double, double) = nullptr;
  void (*set_source)(Context, Pattern) = nullptr;
  void (*pattern_set_matrix)(Pattern, const TCairoMatrix*) = nullptr;
  int (*matrix_invert)(TCairoMatrix*) = nullptr;
  void (*save)(Context) = nullptr;
  void (*restore)(Context) = nullptr;
  void (*fill_preserve)(Context) = nullptr;
  int (*status)(Context) = nullptr;
  void (*clip)(Context) = nullptr;
  void (*clip_preserve)(Context) = nullptr;
  void (*set_fill_rule)(Context, int) = nullptr;
  void (*stroke_preserve)(Context) = nullptr;
  void (*clip_extents)(Context, double*, double*, double*, double*) = nullptr;
  int (*surface_status)(Surface) = nullptr;
  // Releases the gradient patterns the back end makes (a source keeps its own reference).
  void (*pattern_destroy)(Pattern) = nullptr;

 private:
  void Unload();
  void** Slot(int32_t Index);
  void* handle_ = nullptr;
  std::string missing_;
};
