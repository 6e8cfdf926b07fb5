#pragma once

// The few cairo functions the conversion draws documents with. cairo is loaded when the first
// document is drawn, not when the program starts: only colour traces of large pictures and
// result previews draw documents, and linking it made every start of the command-line tool
// load fifteen more libraries, 7 of the 18 ms a start took. It stays loaded for the life of the
// process, as a linked library would.

#include <cairo.h>

#include "common/result.h"

namespace pictaro::convert {

struct Cairo {
  decltype(&cairo_image_surface_create) image_surface_create;
  decltype(&cairo_image_surface_get_data) image_surface_get_data;
  decltype(&cairo_image_surface_get_stride) image_surface_get_stride;
  decltype(&cairo_surface_status) surface_status;
  decltype(&cairo_surface_flush) surface_flush;
  decltype(&cairo_surface_destroy) surface_destroy;
  decltype(&cairo_create) create;
  decltype(&cairo_destroy) destroy;
  decltype(&cairo_set_source_rgb) set_source_rgb;
  decltype(&cairo_paint) paint;
  decltype(&cairo_scale) scale;
  decltype(&cairo_translate) translate;
  decltype(&cairo_set_fill_rule) set_fill_rule;
  decltype(&cairo_move_to) move_to;
  decltype(&cairo_curve_to) curve_to;
  decltype(&cairo_close_path) close_path;
  decltype(&cairo_fill) fill;
};

const Result<Cairo>& cairo_library();

}  // namespace pictaro::convert
