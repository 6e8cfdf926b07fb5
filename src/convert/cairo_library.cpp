/*
 * Binds the header's cairo functions and wraps an image surface and its drawing context in a
 * move-only canvas. create makes both, fill_shape adds each spline as a closed subpath and fills
 * them all in the shape's colour, and finish flushes the surface before exposing its pixels. The
 * destructor releases the context before its surface, and a moved-from canvas releases nothing.
 */
#include "convert/cairo_library.h"

#include <utility>

#include "common/opened_libraries.h"

namespace pictaro::convert {

const Result<Cairo>& cairo_library() { return library_functions<Cairo, CAIRO_LIBRARY>(); }

Result<CairoCanvas> CairoCanvas::create(const Cairo& cairo, cairo_format_t format,
                                        std::uint32_t width, std::uint32_t height) {
  cairo_surface_t* surface =
      cairo.image_surface_create(format, static_cast<int>(width), static_cast<int>(height));
  // cairo reports a failed surface through its status rather than a null pointer, so the surface
  // is destroyed here before failing.
  if (cairo.surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo.surface_destroy(surface);
    return fail("not enough memory to draw the document.");
  }
  return CairoCanvas(cairo, surface, cairo.create(surface));
}

CairoCanvas::CairoCanvas(CairoCanvas&& other) noexcept
    : cairo_(other.cairo_),
      surface_(std::exchange(other.surface_, nullptr)),
      context_(std::exchange(other.context_, nullptr)) {}

CairoCanvas::~CairoCanvas() {
  if (context_ != nullptr) cairo_->destroy(context_);
  if (surface_ != nullptr) cairo_->surface_destroy(surface_);
}

void CairoCanvas::fill_shape(const pictaro::trace::SvgShape& shape) const {
  for (const pictaro::trace::BezierSpline& spline : shape.outline) {
    // The writer leaves out anything that is not a whole chain of cubic segments.
    if (spline.size() < 4) continue;
    cairo_->move_to(context_, spline[0].x, spline[0].y);
    // With 7 points, k=0 draws through points 1–3 and k=1 through points 4–6; any points after the
    // last full triple are skipped.
    for (std::size_t k = 0; 3 * k + 3 < spline.size(); ++k) {
      const pictaro::trace::PlanePoint& a = spline[3 * k + 1];
      const pictaro::trace::PlanePoint& b = spline[3 * k + 2];
      const pictaro::trace::PlanePoint& c = spline[3 * k + 3];
      cairo_->curve_to(context_, a.x, a.y, b.x, b.y, c.x, c.y);
    }
    cairo_->close_path(context_);
  }
  cairo_->set_source_rgb(context_, shape.fill.r / 255.0, shape.fill.g / 255.0,
                         shape.fill.b / 255.0);
  cairo_->fill(context_);
}

CairoCanvas::Pixels CairoCanvas::finish() const {
  cairo_->surface_flush(surface_);
  return {cairo_->image_surface_get_data(surface_), cairo_->image_surface_get_stride(surface_)};
}

}  // namespace pictaro::convert
