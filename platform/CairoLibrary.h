#pragma once
// The cairo library of the drawing device (bitmaps and printed pages), loaded on first use (see
// DynamicLibrary.h): a run that draws nothing maps neither cairo nor the X11, XCB and pixman
// libraries it brings. The cairo headers give the types only.
#include <cairo-pdf.h>
#include <cairo.h>

#include "platform/DynamicLibrary.h"

namespace plat {

#define ORV_CAIRO_FUNCTIONS(X) \
  X(cairo_clip) X(cairo_clip_extents) X(cairo_close_path) X(cairo_copy_clip_rectangle_list) X(cairo_create) X(cairo_curve_to) \
  X(cairo_destroy) X(cairo_fill) X(cairo_format_stride_for_width) X(cairo_get_group_target) \
  X(cairo_get_matrix) X(cairo_image_surface_create) X(cairo_image_surface_create_for_data) \
  X(cairo_image_surface_get_data) X(cairo_image_surface_get_format) X(cairo_image_surface_get_stride) X(cairo_line_to) X(cairo_mask) \
  X(cairo_mask_surface) X(cairo_matrix_init) X(cairo_matrix_invert) X(cairo_move_to) \
  X(cairo_new_path) X(cairo_paint) X(cairo_paint_with_alpha) X(cairo_pattern_add_color_stop_rgba) \
  X(cairo_pattern_create_for_surface) X(cairo_pattern_create_linear) X(cairo_pattern_destroy) \
  X(cairo_pattern_set_extend) X(cairo_pattern_set_filter) X(cairo_pattern_set_matrix) \
  X(cairo_pattern_status) X(cairo_pdf_surface_create_for_stream) X(cairo_pdf_surface_set_metadata) \
  X(cairo_pop_group) X(cairo_push_group_with_content) X(cairo_rectangle) X(cairo_rectangle_list_destroy) X(cairo_reset_clip) \
  X(cairo_restore) X(cairo_save) X(cairo_set_antialias) X(cairo_set_dash) X(cairo_set_fill_rule) \
  X(cairo_set_line_cap) X(cairo_set_line_join) X(cairo_set_line_width) X(cairo_set_matrix) \
  X(cairo_set_miter_limit) X(cairo_set_operator) X(cairo_set_source) X(cairo_set_source_rgb) \
  X(cairo_set_source_rgba) X(cairo_set_source_surface) X(cairo_status) X(cairo_status_to_string) \
  X(cairo_stroke) X(cairo_surface_destroy) X(cairo_surface_finish) X(cairo_surface_flush) \
  X(cairo_surface_mark_dirty) X(cairo_surface_mark_dirty_rectangle) X(cairo_surface_reference) X(cairo_surface_set_device_offset) \
  X(cairo_surface_set_device_scale) X(cairo_surface_show_page) X(cairo_surface_status)

// CairoLibrary(): every entry point resolved, or nullptr; CairoLibraryError() says why.
ORV_DECLARE_LIBRARY(TCairoLibrary, CairoLibrary, CairoLibraryError, ORV_CAIRO_FUNCTIONS)

}  // namespace plat
