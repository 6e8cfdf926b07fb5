#include "convert/cairo_library.h"

#include "common/shared_library.h"

namespace pictaro::convert {
namespace {

Result<Cairo> load_cairo() {
  Result<SharedLibrary> library = SharedLibrary::open("libcairo.so.2", "cairo");
  if (!library) return fail(library.error());
  Cairo cairo{};
  library->bind(cairo.image_surface_create, "cairo_image_surface_create");
  library->bind(cairo.image_surface_get_data, "cairo_image_surface_get_data");
  library->bind(cairo.image_surface_get_stride, "cairo_image_surface_get_stride");
  library->bind(cairo.surface_status, "cairo_surface_status");
  library->bind(cairo.surface_flush, "cairo_surface_flush");
  library->bind(cairo.surface_destroy, "cairo_surface_destroy");
  library->bind(cairo.create, "cairo_create");
  library->bind(cairo.destroy, "cairo_destroy");
  library->bind(cairo.set_source_rgb, "cairo_set_source_rgb");
  library->bind(cairo.paint, "cairo_paint");
  library->bind(cairo.scale, "cairo_scale");
  library->bind(cairo.translate, "cairo_translate");
  library->bind(cairo.set_fill_rule, "cairo_set_fill_rule");
  library->bind(cairo.move_to, "cairo_move_to");
  library->bind(cairo.curve_to, "cairo_curve_to");
  library->bind(cairo.close_path, "cairo_close_path");
  library->bind(cairo.fill, "cairo_fill");
  if (Status bound = library->complete(); !bound) return fail(bound.error());
  return cairo;
}

}  // namespace

const Result<Cairo>& cairo_library() {
  static const Result<Cairo> loaded = load_cairo();
  return loaded;
}

}  // namespace pictaro::convert
