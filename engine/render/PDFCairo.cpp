/*
 * Loads the cairo library with dlopen and fills the class's function-pointer fields by name.
 * EntryNames and the table in Slot list the same entry points in the same order, so index i pairs
 * a name with the field that receives it. Load walks those indexes to fill the fields, and Unload
 * walks them to null every field before closing the handle. Load either fills every field or
 * leaves all of them null. Two static helpers serve the back end: a blend-mode-to-operator mapping
 * and a PNG read callback over a plat::TStream.
 */
#include "engine/render/PDFCairo.h"

#include <dlfcn.h>

// Order matters: entry i is stored through Slot(i), so a name added here needs its field at the
// same position in Slot's table.
const char* const TCairoDLL::EntryNames[] = {
    "cairo_image_surface_create_for_data", "cairo_create", "cairo_set_source_rgba", "cairo_paint",
    "cairo_move_to", "cairo_line_to", "cairo_close_path", "cairo_fill", "cairo_destroy", "cairo_surface_flush",
    "cairo_surface_destroy", "cairo_surface_mark_dirty", "cairo_new_path", "cairo_stroke", "cairo_curve_to",
    "cairo_set_line_width", "cairo_set_line_cap", "cairo_set_line_join", "cairo_set_dash",
    "cairo_set_miter_limit", "cairo_image_surface_create_from_png_stream", "cairo_set_source_surface",
    "cairo_rectangle", "cairo_set_matrix", "cairo_identity_matrix", "cairo_transform",
    "cairo_image_surface_get_width", "cairo_image_surface_get_height", "cairo_push_group",
    "cairo_pop_group_to_source", "cairo_paint_with_alpha", "cairo_set_operator", "cairo_surface_create_similar",
    "cairo_mask_surface", "cairo_pattern_create_linear", "cairo_pattern_add_color_stop_rgb", "cairo_set_source",
    "cairo_pattern_set_matrix", "cairo_matrix_invert", "cairo_save", "cairo_restore", "cairo_fill_preserve",
    "cairo_status", "cairo_clip", "cairo_clip_preserve", "cairo_set_fill_rule", "cairo_stroke_preserve",
    "cairo_clip_extents", "cairo_surface_status", "cairo_pattern_destroy"};
// Derived from the array, so it follows any addition to EntryNames.
const int32_t TCairoDLL::EntryCount = int32_t(sizeof(EntryNames) / sizeof(EntryNames[0]));

// Closes the library and nulls the fields; Unload does nothing harmful when nothing is loaded.
TCairoDLL::~TCairoDLL() { Unload(); }

// Index must lie within 0 .. EntryCount - 1; the table is rebuilt on each call from this object's
// field addresses.
void** TCairoDLL::Slot(int32_t Index) {
  // The slots in the order of EntryNames.
  void** const slots[] = {
      reinterpret_cast<void**>(&image_surface_create_for_data), reinterpret_cast<void**>(&create),
      reinterpret_cast<void**>(&set_source_rgba), reinterpret_cast<void**>(&paint),
      reinterpret_cast<void**>(&move_to), reinterpret_cast<void**>(&line_to),
      reinterpret_cast<void**>(&close_path), reinterpret_cast<void**>(&fill),
      reinterpret_cast<void**>(&destroy), reinterpret_cast<void**>(&surface_flush),
      reinterpret_cast<void**>(&surface_destroy), reinterpret_cast<void**>(&surface_mark_dirty),
      reinterpret_cast<void**>(&new_path), reinterpret_cast<void**>(&stroke),
      reinterpret_cast<void**>(&curve_to), reinterpret_cast<void**>(&set_line_width),
      reinterpret_cast<void**>(&set_line_cap), reinterpret_cast<void**>(&set_line_join),
      reinterpret_cast<void**>(&set_dash), reinterpret_cast<void**>(&set_miter_limit),
      reinterpret_cast<void**>(&image_surface_create_from_png_stream),
      reinterpret_cast<void**>(&set_source_surface), reinterpret_cast<void**>(&rectangle),
      reinterpret_cast<void**>(&set_matrix), reinterpret_cast<void**>(&identity_matrix),
      reinterpret_cast<void**>(&transform), reinterpret_cast<void**>(&image_surface_get_width),
      reinterpret_cast<void**>(&image_surface_get_height), reinterpret_cast<void**>(&push_group),
      reinterpret_cast<void**>(&pop_group_to_source), reinterpret_cast<void**>(&paint_with_alpha),
      reinterpret_cast<void**>(&set_operator), reinterpret_cast<void**>(&surface_create_similar),
      reinterpret_cast<void**>(&mask_surface), reinterpret_cast<void**>(&pattern_create_linear),
      reinterpret_cast<void**>(&pattern_add_color_stop_rgb), reinterpret_cast<void**>(&set_source),
      reinterpret_cast<void**>(&pattern_set_matrix), reinterpret_cast<void**>(&matrix_invert),
      reinterpret_cast<void**>(&save), reinterpret_cast<void**>(&restore),
      reinterpret_cast<void**>(&fill_preserve), reinterpret_cast<void**>(&status),
      reinterpret_cast<void**>(&clip), reinterpret_cast<void**>(&clip_preserve),
      reinterpret_cast<void**>(&set_fill_rule), reinterpret_cast<void**>(&stroke_preserve),
      reinterpret_cast<void**>(&clip_extents), reinterpret_cast<void**>(&surface_status),
      reinterpret_cast<void**>(&pattern_destroy)};
  // Catches a count mismatch between the two lists at compile time, but not a difference in their
  // order.
  static_assert(sizeof(slots) / sizeof(slots[0]) == sizeof(EntryNames) / sizeof(EntryNames[0]));
  return slots[Index];
}

void TCairoDLL::Unload() {
  // The fields are nulled before dlclose, so no pointer into the closed library stays callable.
  for (int32_t i = 0; i < EntryCount; ++i) *Slot(i) = nullptr;
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

bool TCairoDLL::Load(const std::string& Path) {
  // Drops any earlier library and its fields first; missing_ is cleared so MissingName reports
  // only this attempt.
  Unload();
  missing_.clear();
  if (Path.empty()) return false;
  // Kept mapped after dlclose: cairo keeps process-wide caches (fonts, patterns) that would
  // otherwise be cut loose when the library goes, and a later load would pay its start again.
  handle_ = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle_) return false;
  for (int32_t i = 0; i < EntryCount; ++i) {
    void* p = dlsym(handle_, EntryNames[i]);
    if (!p) {
      // Recorded before Unload, which leaves missing_ alone, so the name survives the failure.
      missing_ = EntryNames[i];
      Unload();
      return false;
    }
    *Slot(i) = p;
  }
  return true;
}

int32_t TCairoDLL::BlendModeToOperator(uint8_t BlendMode) {
  // For example, mode 1 gives operator 14 and mode 15 gives 28; mode 0 and modes 16 and above fall
  // to OVER.
  if (BlendMode >= 1 && BlendMode <= 15) return 13 + BlendMode;
  return CairoOperatorOver;
}

int TCairoDLL::PngRead(void* Closure, unsigned char* Data, unsigned int Length) {
  auto* stream = static_cast<plat::TStream*>(Closure);
  if (!stream || !Data) return CairoStatusReadError;
  // Any short read counts as failure, and an exception becomes a status because it must not unwind
  // through cairo's C frames.
  try {
    return stream->Read(Data, Length) == int64_t(Length) ? CairoStatusSuccess : CairoStatusReadError;
  } catch (const std::exception&) {
    return CairoStatusReadError;
  }
}
