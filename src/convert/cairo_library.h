#pragma once

// The few cairo functions the conversion draws documents with. cairo is loaded when the first
// document is drawn, not when the program starts: only colour traces of large pictures and
// result previews draw documents, and linking it made every start of the command-line tool
// load fifteen more libraries, 7 of the 18 ms a start took. It stays loaded for the life of the
// process, as a linked library would.

#include <cairo.h>

#include <cstdint>

#include "common/result.h"
#include "common/shared_library.h"
#include "trace/svg_document.h"

namespace pictaro::convert {

#define PICTARO_CAIRO_FUNCTIONS(F)                            \
  F(image_surface_create, cairo_image_surface_create)         \
  F(image_surface_get_data, cairo_image_surface_get_data)     \
  F(image_surface_get_stride, cairo_image_surface_get_stride) \
  F(surface_status, cairo_surface_status)                     \
  F(surface_flush, cairo_surface_flush)                       \
  F(surface_destroy, cairo_surface_destroy)                   \
  F(create, cairo_create)                                     \
  F(destroy, cairo_destroy)                                   \
  F(set_source_rgb, cairo_set_source_rgb)                     \
  F(paint, cairo_paint)                                       \
  F(scale, cairo_scale)                                       \
  F(translate, cairo_translate)                               \
  F(set_fill_rule, cairo_set_fill_rule)                       \
  F(move_to, cairo_move_to)                                   \
  F(curve_to, cairo_curve_to)                                 \
  F(close_path, cairo_close_path)                             \
  F(fill, cairo_fill)
PICTARO_LIBRARY_FUNCTIONS(Cairo, PICTARO_CAIRO_FUNCTIONS);

const Result<Cairo>& cairo_library();

// An image surface and a context drawing on it, released together.
class CairoCanvas {
 public:
  // Fails with "not enough memory to draw the document." when cairo cannot make the surface.
  static Result<CairoCanvas> create(const Cairo& cairo, cairo_format_t format, std::uint32_t width,
                                    std::uint32_t height);
  CairoCanvas(CairoCanvas&& other) noexcept;
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;
  CairoCanvas& operator=(CairoCanvas&&) = delete;
  ~CairoCanvas();

  cairo_t* context() const { return context_; }

  // Fills the shape in its own colour with the non-zero rule.
  void fill_shape(const pictaro::trace::SvgShape& shape) const;

  // The drawn pixels: native-endian 32-bit words, `stride` bytes a row.
  struct Pixels {
    const unsigned char* data;
    int stride;
  };
  Pixels finish() const;

 private:
  CairoCanvas(const Cairo& cairo, cairo_surface_t* surface, cairo_t* context)
      : cairo_(&cairo), surface_(surface), context_(context) {}
  const Cairo* cairo_;
  cairo_surface_t* surface_;
  cairo_t* context_;
};

}  // namespace pictaro::convert
