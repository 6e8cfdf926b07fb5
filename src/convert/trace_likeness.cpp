/*
 * Makes two RGB pixel grids for comparing a traced SVG with its source picture, and scores them
 * with PSNR. likeness_reference shrinks the source with Lanczos-3 to fit a square and flattens its
 * transparency onto white. render_document draws the document's shapes on an opaque white Cairo
 * canvas at a given size. psnr pairs samples by index, so the score means something only when both
 * grids share a width and height.
 */
#include "convert/trace_likeness.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "convert/cairo_library.h"
#include "imaging/pixel_convert.h"
#include "imaging/resample.h"

namespace pictaro::convert {
namespace {

// Blends over white with rounding: value 0 at alpha 128 gives (0 + 32385 + 127) / 255 = 127.
std::uint8_t over_white(std::uint8_t value, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

}  // namespace

RgbPixels likeness_reference(const imaging::Image& picture, std::uint32_t longest_side) {
  imaging::Image reduced;
  const imaging::Image* source = &picture;
  // Only shrinks: a picture already within longest_side is used at its own size.
  if (std::max(picture.width(), picture.height()) > longest_side) {
    const imaging::FittedSize size =
        imaging::fit_within(picture.width(), picture.height(), longest_side, longest_side);
    reduced = imaging::resize_lanczos3(picture, size.width, size.height);
    source = &reduced;
  }
  const imaging::Image rgba = imaging::to_rgba8(*source);
  RgbPixels pixels;
  pixels.width = rgba.width();
  pixels.height = rgba.height();
  const auto samples = rgba.samples<std::uint8_t>();
  // Four RGBA bytes in, three RGB bytes out per pixel.
  pixels.samples.resize(samples.size() / 4 * 3);
  for (std::size_t i = 0, o = 0; i < samples.size(); i += 4, o += 3) {
    for (std::size_t c = 0; c < 3; ++c)
      pixels.samples[o + c] = over_white(samples[i + c], samples[i + 3]);
  }
  return pixels;
}

Result<RgbPixels> render_document(const pictaro::trace::SvgDocument& document, std::uint32_t width,
                                  std::uint32_t height) {
  RgbPixels pixels;
  pixels.width = width;
  pixels.height = height;
  // Prefilled white, so the early return below yields a blank white picture, or an empty one when
  // a side is zero.
  pixels.samples.assign(std::size_t{width} * height * 3, 255);
  // The shapes are drawn in the viewBox when the document has one.
  const std::uint64_t view_width = document.view_width != 0 ? document.view_width : document.width;
  const std::uint64_t view_height =
      document.view_height != 0 ? document.view_height : document.height;
  // Returning here avoids dividing by a zero viewBox side in the scale below.
  if (width == 0 || height == 0 || view_width == 0 || view_height == 0) return pixels;

  const Result<Cairo>& library = cairo_library();
  if (!library) return fail(library.error());
  const Cairo& cairo = *library;
  Result<CairoCanvas> canvas = CairoCanvas::create(cairo, CAIRO_FORMAT_RGB24, width, height);
  if (!canvas) return fail("Cannot trace: " + canvas.error());
  cairo_t* cr = canvas->context();
  // RGB24 has no alpha, so uncovered areas are painted white to match the white the reference is
  // flattened onto.
  cairo.set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo.paint(cr);
  cairo.scale(cr, static_cast<double>(width) / static_cast<double>(view_width),
              static_cast<double>(height) / static_cast<double>(view_height));
  cairo.set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  for (const pictaro::trace::SvgShape& shape : document.shapes) canvas->fill_shape(shape);

  const auto [data, stride] = canvas->finish();
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* out = pixels.samples.data() + std::size_t{y} * width * 3;
    for (std::size_t x = 0; x < width; ++x) {
      // Red, green and blue sit in bits 16 to 23, 8 to 15 and 0 to 7; the top byte is unused.
      out[3 * x] = static_cast<std::uint8_t>(row[x] >> 16);
      out[3 * x + 1] = static_cast<std::uint8_t>(row[x] >> 8);
      out[3 * x + 2] = static_cast<std::uint8_t>(row[x]);
    }
  }
  return pixels;
}

double psnr(const RgbPixels& a, const RgbPixels& b) {
  const std::size_t count = std::min(a.samples.size(), b.samples.size());
  // No samples or no difference gives infinity. Otherwise a mean squared error of 65.025 gives 10
  // · log10(65025 / 65.025) = 30 dB.
  if (count == 0) return std::numeric_limits<double>::infinity();
  std::uint64_t squares = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int difference = int{a.samples[i]} - int{b.samples[i]};
    squares += static_cast<std::uint64_t>(difference * difference);
  }
  if (squares == 0) return std::numeric_limits<double>::infinity();
  const double mean = static_cast<double>(squares) / static_cast<double>(count);
  return 10.0 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace pictaro::convert
